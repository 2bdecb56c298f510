// zadSPLevelStats: the results of the single-player level that just ended, as the intermission
// shows them. The single-player mode fills it at the level's end and sets bShowIntermission; the
// title screen then opens the intermission. One record for the process (SPLevelStats()).
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"

struct zadSPLevelStats {
    zadStr levelName;
    int32 hours = 0;
    int32 minutes = 0;
    int32 seconds = 0;
    int32 enemiesKilled = 0;
    int32 enemiesTotal = 0;
    int32 secretsFound = 0;
    int32 secretsTotal = 0;
    int32 goldFound = 0;
    int32 goldTotal = 0;
    int32 crystalsFound = 0;
    int32 crystalsTotal = 0;
    // The names of the levels this level unlocked.
    zadArray<zadStr> unlockedLevels{8};
    // Set at the level's end: the title screen opens the intermission.
    bool bShowIntermission = false;
    // The number of the level that ended; -1 until the profile's level-end update sets it.
    int32 endedLevel = -1;

    void Reset();
};

zadSPLevelStats& SPLevelStats();
