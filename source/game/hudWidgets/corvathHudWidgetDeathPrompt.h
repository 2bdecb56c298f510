// The death prompt: once a ship's death sequence has run its course (death state 3) it asks the
// pilot, in cyan at (320, 360), to press a key (or a button while a game controller is active);
// when the single-player game has no lives left (death state 5) it shows the game-over title in
// green at (320, 240) and the no-lives line below. Drawn while its player's HUD is dead; shown in
// every style. What it shows is decided anew every frame from the ship's death state.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudDeathPrompt final : public zadHudWidget {
public:
    explicit zadCorvathHudDeathPrompt(zadPlayer* player);
    void Draw() override;

    zadPlayer* m_pPlayer;
    zadFont* m_pFont;
};
