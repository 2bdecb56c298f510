// Trigger event 31, RUNSCRIPT: runs a map script of the level script. Its parameters are the map
// script's number and a delay in game tics (map text param1 "number;tics"). A delay of 0 runs
// the script at once, any other queues it for that many tics; the instigator is the ship of
// local player 0 (none without one).
#pragma once

#include "framework/types.h"

void TriggerEvent_RunScript(const uint8* params);
