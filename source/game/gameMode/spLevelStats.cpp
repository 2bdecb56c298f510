/*
 * Puts the process-wide results record back to its starting values and hands out that one
 * instance, constructed on the first call.
 */
#include "game/gameMode/spLevelStats.h"

void zadSPLevelStats::Reset()
{
    levelName = zadStr();
    hours = minutes = seconds = 0;
    enemiesKilled = enemiesTotal = secretsFound = secretsTotal = 0;
    goldFound = goldTotal = crystalsFound = crystalsTotal = 0;
    unlockedLevels.Clear();
    bShowIntermission = false;
    endedLevel = -1;
}

zadSPLevelStats& SPLevelStats()
{
    static zadSPLevelStats stats;
    return stats;
}
