// zadLevelStats: the statistics of the single-player level being played, one record for the whole
// process (LevelStats()). The single-player mode resets and counts it at level begin (enemies,
// gold bars and crystals in the level), enemies and pickups add to it during play (kills, gold
// taken, crystals taken), and the level's end completes it (time, secrets, name, unlocked
// levels) and raises m_bShowResults for the title screen, which shows it and clears the flag.
// It is saved with the mode as one nested archive of thirteen int32 blocks. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadArchive;

class zadLevelStats {
public:
    zadLevelStats();
    ~zadLevelStats();
    zadLevelStats(const zadLevelStats&) = delete;
    zadLevelStats& operator=(const zadLevelStats&) = delete;
    // Copies the counters and the flag, takes over the other's name and unlocked levels and leaves
    // the other's empty.
    zadLevelStats& operator=(zadLevelStats&& other);

    // Appends one block holding the nested archive of the thirteen counters.
    void Save(zadArchive& archive) const;
    // Reads that block back; false (the record unchanged) for a missing or short block.
    bool Load(zadArchive& archive);

    // The time as "%02d:%02d:%02d" of hours, minutes and seconds.
    zadStr FormatTime() const;

    int32 m_nKills = 0;
    int32 m_nEnemiesTotal = 0;
    int32 m_nSecretsFound = 0;
    int32 m_nSecretsTotal = 0;
    int32 m_nGoldFound = 0;
    int32 m_nGoldTotal = 0;
    int32 m_nCrystalsFound = 0;
    int32 m_nCrystalsTotal = 0;
    int32 m_nHours = 0;
    int32 m_nMinutes = 0;
    int32 m_nSeconds = 0;
    int32 m_levelIndex = 0;
    bool m_bShowResults = false;
    zadStr m_levelName;
    zadArray<zadStr> m_unlockedLevels{64};
};

// The one record.
zadLevelStats& LevelStats();
