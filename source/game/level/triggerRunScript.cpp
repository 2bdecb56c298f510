/*
 * Unpacks a trigger's two parameters and has the script manager run the script now or later.
 */
#include "game/level/triggerRunScript.h"

#include "game/game.h"
#include "game/player/player.h"
#include "script/scriptManager.h"

#include <cstring>

void TriggerEvent_RunScript(const uint8* params)
{
    uint16 number = 0;
    uint16 tics = 0;
    // Copied bytewise because params carries no promise of uint16 alignment.
    std::memcpy(&number, params, sizeof(number));
    std::memcpy(&tics, params + sizeof(number), sizeof(tics));
    zadActor* instigator = nullptr;
    if (zadPlayer* player = zadGame::cLocal->GetLocalPlayer(0)) {
        instigator = player->GetPuppet();
    }
    if (tics == 0) {
        zad::cScriptManager->RunMapScript(int32(number), instigator);
    } else {
        // Tics scale by 1/60: 90 passes 1.5.
        zad::cScriptManager->DelayMapScript(int32(number), instigator, float(tics) * (1.0f / 60.0f));
    }
}
