/*
 * Supplies the runtime class record that the state table uses for GS_LOADGAME.
 */
#include "game/gameState/pendingStates.h"

ZAD_IMPLEMENT_CLASS(zadLoadGameState, zadGameState)
