#include "game/gameState/gameState.h"

#include "game/gameState/pendingStates.h"
#include "game/gameState/playLoop.h"

ZAD_IMPLEMENT_CLASS(zadGameState, zadObject)

namespace {
// Built here, in one place, on first use: no unit's static initialiser fills it, so it never
// depends on the order in which units are initialised.
const zadRuntimeClass** StateTable()
{
    static const zadRuntimeClass* table[GS_COUNT] = {
        &zadGameState::StaticClass(),          // GS_NONE
        &zadTitleScreen::StaticClass(),        // GS_TITLE
        &zadPlayLoop::StaticClass(),           // GS_LEVEL
        &zadChangeCorvathLevel::StaticClass(), // GS_CHANGELEVEL
        &zadLoadGameState::StaticClass(),      // GS_LOADGAME
        nullptr,                               // 5: no state
        &zadCorvathSignIn::StaticClass(),      // GS_SIGNIN
        &zadCorvathCredits::StaticClass(),     // GS_CREDITS
    };
    return table;
}
} // namespace

const zadRuntimeClass* GameState_GetClass(int32 id)
{
    if (id < 0 || id >= GS_COUNT) {
        return nullptr;
    }
    return StateTable()[id];
}

const zadRuntimeClass* GameState_ReplaceClass(int32 id, const zadRuntimeClass* cls)
{
    if (id < 0 || id >= GS_COUNT) {
        return nullptr;
    }
    const zadRuntimeClass* previous = StateTable()[id];
    StateTable()[id] = cls;
    return previous;
}

bool GameState_IsRequestable(int32 id)
{
    return id != GS_NONE && GameState_GetClass(id) != nullptr;
}
