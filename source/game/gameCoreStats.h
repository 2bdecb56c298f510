// The game's statistics group "Game Core" (short name "gamecore") and its five counters, each
// made on first use and appended to the group in this order: "Active Sounds", "Processed
// Objects", "Current Game State", "Active Players", "Ticks". A static initialiser touches the
// group and every counter, so all six exist before the engine starts. The game instance and the
// object loop write the counters; the statistics overlay draws them while the group is shown
// ("stat gamecore").
#pragma once

#include "core/stats.h"

zadStatGroup* GetGameCoreStatGroup();
zadStatSimpleCounter* GetGameCoreActiveSoundsStat();
zadStatSimpleCounter* GetGameCoreProcessedObjectsStat();
zadStatSimpleCounter* GetGameCoreCurrentGameStateStat();
zadStatSimpleCounter* GetGameCoreActivePlayersStat();
zadStatSimpleCounter* GetGameCoreTicksStat();
