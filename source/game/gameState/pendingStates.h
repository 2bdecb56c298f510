// The game states whose own units come later: each is registered with the base state's
// do-nothing operations, so the state machine runs from start-up to the play loop. Each class
// moves to its own unit (and gains its operations) when its state is built.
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
