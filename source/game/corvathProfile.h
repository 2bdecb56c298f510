// The player profile as the game sees it: the single-player crystal bookkeeping (which
// regeneration point's or which enemy's crystal of a level was taken), the persistent statistics
// (lives and gold of the campaign) and the record of completed levels. The profile itself comes
// with the front end; the default is a new profile that is never written: it has seen no crystal,
// holds 5 lives and 0 gold, and records nothing. Game thread only.
#pragma once

#include "framework/types.h"

class zadStr;
struct zadMapInfo;
template <typename T>
class zadArray;

class zadCorvathProfile {
public:
    constexpr zadCorvathProfile() = default;
    virtual ~zadCorvathProfile() = default;
    zadCorvathProfile(const zadCorvathProfile&) = delete;
    zadCorvathProfile& operator=(const zadCorvathProfile&) = delete;

    // Whether the crystal of regeneration point index of single-player level number was taken.
    virtual bool IsCrystalCollectedFromPickup(int32 level, int32 index) { return false; }
    virtual void CollectCrystalFromPickup(int32 level, int32 index) {}
    // The crystal dropped by enemy id of the level.
    virtual void CollectCrystalFromNME(int32 level, int32 enemyId) {}
    virtual bool IsCrystalCollectedFromNME(int32 level, int32 enemyId) { return false; }

    // A persistent statistic ("stat.player.totallives", "stat.player.totalgold"); 0 when absent.
    // The default answers as a new profile: 5 lives, 0 gold.
    virtual int32 GetStat(const char* key);
    virtual void SetStat(const char* key, int32 value) {}
    // Reads the profile file again / writes it.
    virtual void Load() {}
    virtual void Save() {}
    // A completed single-player level: records the best values and the time, sets levelIndex
    // to the level's index and appends the names of newly unlocked levels.
    virtual void UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal, int32 crystalsFound,
                                     int32 crystalsTotal, int32 secretsFound, int32 secretsTotal, float hours,
                                     float minutes, float seconds, int32& levelIndex, zadArray<zadStr>& unlockedLevels)
    {
    }

    // The single-player levels as the menus show them. The default answers as a new profile: a
    // level is unlocked when its definition says so (bUnlocked), none was played, and every
    // result reads 0.
    virtual bool IsLevelUnlocked(const zadMapInfo* level);
    virtual bool IsLevelUnlockedByIndex(uint32 level);
    virtual bool IsLevelPlayed(uint32 level) { return false; }
    // The best play time; false (outputs 0) when the level was never finished.
    virtual bool GetLevelPlayTime(uint32 level, int32& hours, int32& minutes, int32& seconds)
    {
        hours = minutes = seconds = 0;
        return false;
    }
    virtual void GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals, int32& totalCrystals,
                                int32& secrets, int32& totalSecrets)
    {
        gold = totalGold = crystals = totalCrystals = secrets = totalSecrets = 0;
    }
    // The first other single-player level (ascending) whose requiredMapCompletion is this level;
    // -1 when none or when the level has no definition.
    virtual int32 GetLevelUnlockedBy(uint32 level);

    static constexpr const char* kStatLives = "stat.player.totallives";
    static constexpr const char* kStatGold = "stat.player.totalgold";
    static constexpr int32 kNewProfileLives = 5;
};

namespace zadGame {
extern zadCorvathProfile* cProfile;
} // namespace zadGame
