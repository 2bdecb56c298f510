// The load-game state (GS_LOADGAME), the state a saved game is loaded in. Its Start is in
// game/saveManager.cpp beside the loader it calls: it stops the music and loads the game's
// pending load slot, whose saved state then replaces this one (a load that fails goes to the
// title screen). Its other operations are the base state's.
#pragma once

#include "game/gameState/frontEndStates.h"
#include "game/gameState/gameState.h"

// GS_LOADGAME
class zadLoadGameState : public zadGameState {
    ZAD_DECLARE_CLASS(zadLoadGameState)
public:
    // Stops the music and loads the pending load slot (game/saveManager.cpp).
    void Start() override;
};
