#include "game/gameState/pendingStates.h"

ZAD_IMPLEMENT_CLASS(zadTitleScreen, zadGameState)
ZAD_IMPLEMENT_CLASS(zadLoadGameState, zadGameState)
ZAD_IMPLEMENT_CLASS(zadCorvathSignIn, zadGameState)
ZAD_IMPLEMENT_CLASS(zadCorvathCredits, zadGameState)
