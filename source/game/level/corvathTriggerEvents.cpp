// The table of trigger-event handlers by type (0-31) and the names the trigger dump gives them.
// Each handler gets the event's 64-byte parameter block. The handlers act on the level's objects
// (background objects, regeneration points, the world's objects, spot effects, lights, scripts).
#include "game/bgObject/bgObject.h"
#include "game/level/corvathRegenPoint.h"
#include "game/level/corvathTrigger.h"
#include "game/level/corvathWorldEvents.h"
#include "game/level/corvathRealTimeLight.h"
#include "game/level/corvathSpotFX.h"
#include "game/level/triggerRunScript.h"

namespace {
// One row per event type, so that each handler is set where its objects are built.
zadTriggerEventHandler sHandlers[kNumTriggerEventTypes] = {
    RegenPoint_EventActivate, //  0 PICKUP
    WorldEvent_Enemy,              //  1 ENEMY
    BGObject_EventOpenDoor, //  2 OPENDOOR
    BGObject_EventCloseDoor, //  3 CLOSEDOOR
    BGObject_EventLockDoor, //  4 LOCKDOOR
    BGObject_EventUnlockDoor, //  5 UNLOCKDOOR
    BGObject_EventStartAnim, //  6 STARTBGOANIM
    BGObject_EventStopAnim, //  7 STOPBGOANIM
    WorldEvent_StartTexAnim,       //  8 STARTTEXANIM
    WorldEvent_StopTexAnim,        //  9 STOPTEXANIM
    WorldEvent_StartExtForce,      // 10 STARTEXTFORCE
    WorldEvent_StopExtForce,       // 11 STOPEXTFORCE
    WorldEvent_EnableTeleport,     // 12 ENABLETELEPORT
    WorldEvent_DisableTeleport,    // 13 DISABLETELEPORT
    WorldEvent_WaterFill,          // 14 WATERFILL
    WorldEvent_WaterDrain,         // 15 WATERDRAIN
    Event_StartSpotFX, // 16 STARTSPOTFX
    Event_StopSpotFX, // 17 STOPSPOTFX
    WorldEvent_ShowMessage,        // 18 SHOWMESSAGE
    Event_LightEnable, // 19 LIGHTENABLE
    Event_LightDisable, // 20 LIGHTDISABLE
    WorldEvent_TriggerAreaEnable,  // 21 TRIGGERAREAENABLE
    WorldEvent_TriggerAreaDisable, // 22 TRIGGERAREADISABLE
    WorldEvent_CameraEnable,       // 23 CAMERAENABLE
    WorldEvent_CameraDisable,      // 24 CAMERADISABLE
    WorldEvent_NodeEnable,         // 25 NODEENABLE
    WorldEvent_NodeDisable,        // 26 NODEDISABLE
    WorldEvent_SetEnemyAnimSeq,    // 27 SETENEMYANIMSEQ
    WorldEvent_SetLevelEnd,        // 28 SETLEVELEND
    BGObject_EventSetDefendObjective, // 29 defend objective set
    BGObject_EventClearDefendObjective, // 30 defend objective cleared
    TriggerEvent_RunScript, // 31 RUNSCRIPT
};

// Types 29 and 30 have no name.
const char* const kDumpNames[32] = {
    "PICKUP",
    "ENEMY",
    "OPENDOOR",
    "CLOSEDOOR",
    "LOCKDOOR",
    "UNLOCKDOOR",
    "STARTBGOANIM",
    "STOPBGOANIM",
    "STARTTEXANIM",
    "STOPTEXANIM",
    "STARTEXTFORCE",
    "STOPEXTFORCE",
    "ENABLETELEPORT",
    "DISABLETELEPORT",
    "WATERFILL",
    "WATERDRAIN",
    "STARTSPOTFX",
    "STOPSPOTFX",
    "SHOWMESSAGE",
    "LIGHTENABLE",
    "LIGHTDISABLE",
    "TRIGGERAREAENABLE",
    "TRIGGERAREADISABLE",
    "CAMERAENABLE",
    "CAMERADISABLE",
    "NODEENABLE",
    "NODEDISABLE",
    "SETENEMYANIMSEQ",
    "SETLEVELEND",
    "",
    "",
    "RUNSCRIPT",
};
} // namespace

zadTriggerEventHandler TriggerEvent_GetHandler(uint32 type)
{
    return type < kNumTriggerEventTypes ? sHandlers[type] : nullptr;
}

zadTriggerEventHandler TriggerEvent_SetHandler(uint32 type, zadTriggerEventHandler handler)
{
    if (type >= kNumTriggerEventTypes) {
        return nullptr;
    }
    const zadTriggerEventHandler previous = sHandlers[type];
    sHandlers[type] = handler;
    return previous;
}

const char* TriggerEvent_DumpName(uint32 type)
{
    return type < 32 ? kDumpNames[type] : "";
}
