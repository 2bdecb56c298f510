// zadGameModeCTF: the multiplayer mode "Capture The Flag" (two teams carry the other team's flag home). A shell so far:
// Init sets its display name and clears both mode flags (no pause in the menu, no cheats); it is a team game.
#pragma once

#include "game/gameMode/gameMode.h"

class zadGameModeCTF : public zadGameMode {
    ZAD_DECLARE_CLASS(zadGameModeCTF)
public:
    // Both flags until Init clears them.
    zadGameModeCTF() { m_flags = GMF_PAUSE_IN_MENU | GMF_CHEATS; }
    void Init() override;
    bool IsTeamGame() override { return true; }
    // The level's goal list assigns goals, glows and places flags every tic.
    void Tick() override { GameMode_UpdateGoalTeams(); }
};
