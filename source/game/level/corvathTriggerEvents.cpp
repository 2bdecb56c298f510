// The table of trigger-event handlers by type (0-30) and the names the trigger dump gives them.
// Each handler gets the event's 64-byte parameter block. The handlers act on the level's objects
// once those objects exist; until then every type has a handler that does nothing.
#include "game/level/corvathTrigger.h"

namespace {
void Event_None(const uint8* params) {}

zadTriggerEventHandler sHandlers[kNumTriggerEventTypes] = {
    Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None,
    Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None,
    Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None,
    Event_None, Event_None, Event_None, Event_None, Event_None, Event_None, Event_None,
};

// Types 29-31 have no name.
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
    "",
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
