// The table of trigger-event handlers by type (0-31) and the names the trigger dump gives them.
// Each handler gets the event's 64-byte parameter block. The handlers act on the level's objects
// once those objects exist; until then every type has a handler that does nothing.
#include "game/level/corvathTrigger.h"
#include "game/level/triggerRunScript.h"

namespace {
void Event_None(const uint8* params) {}

// One row per event type, so that each handler is set where its objects are built.
zadTriggerEventHandler sHandlers[kNumTriggerEventTypes] = {
    Event_None, //  0 PICKUP
    Event_None, //  1 ENEMY
    Event_None, //  2 OPENDOOR
    Event_None, //  3 CLOSEDOOR
    Event_None, //  4 LOCKDOOR
    Event_None, //  5 UNLOCKDOOR
    Event_None, //  6 STARTBGOANIM
    Event_None, //  7 STOPBGOANIM
    Event_None, //  8 STARTTEXANIM
    Event_None, //  9 STOPTEXANIM
    Event_None, // 10 STARTEXTFORCE
    Event_None, // 11 STOPEXTFORCE
    Event_None, // 12 ENABLETELEPORT
    Event_None, // 13 DISABLETELEPORT
    Event_None, // 14 WATERFILL
    Event_None, // 15 WATERDRAIN
    Event_None, // 16 STARTSPOTFX
    Event_None, // 17 STOPSPOTFX
    Event_None, // 18 SHOWMESSAGE
    Event_None, // 19 LIGHTENABLE
    Event_None, // 20 LIGHTDISABLE
    Event_None, // 21 TRIGGERAREAENABLE
    Event_None, // 22 TRIGGERAREADISABLE
    Event_None, // 23 CAMERAENABLE
    Event_None, // 24 CAMERADISABLE
    Event_None, // 25 NODEENABLE
    Event_None, // 26 NODEDISABLE
    Event_None, // 27 SETENEMYANIMSEQ
    Event_None, // 28 SETLEVELEND
    Event_None, // 29 defend objective set
    Event_None, // 30 defend objective cleared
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
