// The player profile: the local player's progress between runs. Which single-player levels are
// unlocked and played, the best gold, crystal, secret and time results per level, every crystal
// collected, the unlocked pilots and the enemy gallery, the level totals the menus compare
// against, and the running gold and lives of the single-player campaign. It is a flat table of text
// statistics ("stat.<...>" keys), read from and written to "profile.zdict" in the user's
// preference folder.
//
// zadCorvathProfile is the interface the game and the menus use (zadGame::cProfile). Its bodies
// answer as a fresh profile that is never written (5 lives, 0 gold, nothing collected or played,
// the levels unlocked whose definition says so), so that tests can stand in for the few operations they watch; the one in use is
// zadCorvathProfileLocal. Game thread only.
//
// File format ("profile.zdict"):
//     profile
//     {
//         stat.skin_1 "1"
//         stat.alpha.bUnlocked "1"
//     }
// Keys are bare words, values quoted strings without escapes; neither may hold a quote, a blank or
// a control character (such statistics are not written, with a warning). A file that cannot be
// read as such is moved aside as "profile.zdict.bad" with a warning naming its line, and the
// defaults are used (and saved). Save writes "profile.zdict.tmp" and renames it over the file.
#pragma once

#include "framework/dict.h"
#include "framework/kstring.h"
#include "framework/types.h"

template <typename T>
class zadArray;
struct zadMapInfo;

class zadCorvathProfile {
public:
    constexpr zadCorvathProfile() = default;
    virtual ~zadCorvathProfile() = default;
    zadCorvathProfile(const zadCorvathProfile&) = delete;
    zadCorvathProfile& operator=(const zadCorvathProfile&) = delete;

    // Whether the profile was read (or there was none to read) and may be saved.
    virtual bool GetStatus() { return false; }
    // The defaults in memory: skins 1-3, the level totals, 0 gold and 5 lives.
    virtual void Reset() {}
    // Writes the file; false when the profile may not be saved or a write failed.
    virtual bool Save() { return false; }
    // Reads the file, then refreshes the level totals; false when no profile was read.
    virtual bool Load() { return false; }

    virtual void SetStatFloat(const char* key, float value) {}
    virtual void SetStatInt(const char* key, int32 value) {}
    virtual void IncrementStatFloat(const char* key, float n) {}
    virtual void IncrementStatInt(const char* key, int32 n) {}
    virtual void DecrementStatFloat(const char* key, float n) {}
    virtual void DecrementStatInt(const char* key, int32 n) {}
    // Sets the value "0"; the key stays.
    virtual void ClearStat(const char* key) {}
    // atoi / atof of the value, 0 when absent. The fresh profile holds 5 lives.
    virtual int32 GetStatInt(const char* key);
    virtual float GetStatFloat(const char* key) { return float(GetStatInt(key)); }

    // The highest "SP_Level" number + 1, 0 without single-player levels.
    virtual int32 GetNumSPLevels() { return 0; }
    // The end of a single-player level: best results and time, totals, unlocks. levelIndex is set
    // to the level's number (the last completed level) and the mission titles of levels it
    // unlocked are appended to unlockedLevels.
    virtual void UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal, int32 crystalsFound,
                                     int32 crystalsTotal, int32 secretsFound, int32 secretsTotal, float hours,
                                     float minutes, float seconds, int32& levelIndex, zadArray<zadStr>& unlockedLevels)
    {
    }
    // The fresh profile: a level is unlocked when its definition says so (bUnlocked).
    virtual bool IsLevelUnlocked(const zadMapInfo* level);
    virtual bool IsLevelUnlockedByIndex(uint32 level);
    virtual bool IsLevelPlayed(uint32 level) { return false; }
    virtual void UnlockLevel(const zadMapInfo* level) {}
    // The best time of the level; false (outs 0) when none is stored.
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
    // The first other single-player level whose required completion is this one; -1 for none.
    virtual int32 GetLevelUnlockedBy(uint32 level);
    virtual int32 GetTotalCrystalsCollected() { return 0; }

    // The crystal of regeneration point index (the level's pickup file) / of enemy index (the
    // level's enemy file) of single-player level number level.
    virtual bool CollectCrystalFromPickup(int32 level, int32 index) { return false; }
    virtual bool CollectCrystalFromNME(int32 level, int32 enemyId) { return false; }
    virtual bool IsCrystalCollectedFromPickup(int32 level, int32 index) { return false; }
    virtual bool IsCrystalCollectedFromNME(int32 level, int32 enemyId) { return false; }

    static constexpr const char* kStatLives = "stat.player.totallives";
    static constexpr const char* kStatGold = "stat.player.totalgold";
    static constexpr int32 kNewProfileLives = 5;
};

// The profile kept in "profile.zdict" under the preference folder of "Oxbeam Studios"/"Corvath TQ".
class zadCorvathProfileLocal : public zadCorvathProfile {
public:
    zadCorvathProfileLocal();

    bool GetStatus() override { return m_bStatus; }
    void Reset() override;
    bool Save() override;
    bool Load() override;
    void SetStatFloat(const char* key, float value) override;
    void SetStatInt(const char* key, int32 value) override;
    void IncrementStatFloat(const char* key, float n) override;
    void IncrementStatInt(const char* key, int32 n) override;
    void DecrementStatFloat(const char* key, float n) override;
    void DecrementStatInt(const char* key, int32 n) override;
    void ClearStat(const char* key) override;
    int32 GetStatInt(const char* key) override;
    float GetStatFloat(const char* key) override;
    int32 GetNumSPLevels() override;
    void UpdateSPLevelStatus(int32 level, bool completed, int32 goldFound, int32 goldTotal, int32 crystalsFound,
                             int32 crystalsTotal, int32 secretsFound, int32 secretsTotal, float hours, float minutes,
                             float seconds, int32& levelIndex, zadArray<zadStr>& unlockedLevels) override;
    bool IsLevelUnlocked(const zadMapInfo* level) override;
    bool IsLevelUnlockedByIndex(uint32 level) override;
    bool IsLevelPlayed(uint32 level) override;
    void UnlockLevel(const zadMapInfo* level) override;
    bool GetLevelPlayTime(uint32 level, int32& hours, int32& minutes, int32& seconds) override;
    void GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals, int32& totalCrystals,
                        int32& secrets, int32& totalSecrets) override;
    int32 GetLevelUnlockedBy(uint32 level) override;
    int32 GetTotalCrystalsCollected() override;
    bool CollectCrystalFromPickup(int32 level, int32 index) override;
    bool CollectCrystalFromNME(int32 level, int32 enemyId) override;
    bool IsCrystalCollectedFromPickup(int32 level, int32 index) override;
    bool IsCrystalCollectedFromNME(int32 level, int32 enemyId) override;

    // Reads the file into m_stats (defaults when it is missing or damaged); true when a profile
    // was read.
    bool ReadProfileFile();
    // Unlocks the levels whose definition says so and stores the crystal and secret totals counted
    // from each single-player level's files.
    void RefreshLevelTotals();
    // Crystals the level offers: crystal pickups in its ".pic" file plus enemies of its ".nme" file
    // carrying one.
    int32 GetTotalCrystalsInLevel(const char* map);
    // Triggers of the level's ".trg" file whose name begins with "secret" (any case).
    int32 CountSecretsInLevel(const char* map);
    bool AllSecretsFound();
    bool AllCrystalsFound();
    bool AllBonusLevelsCompleted();

    // "OnShutdown" (connected by the game's start-up hooks): the profile is written as the game ends.
    void OnShutdown() { Save(); }

    // The file's path; tests point it elsewhere (empty: the preference folder's "profile.zdict").
    zadStr GetFilePath();
    zadStr m_pathOverride;

    // The parser of the file's text: true with out holding its "profile" block; false with a
    // message naming the line (out may then hold part of the block).
    static bool ParseProfileText(const char* text, size_t length, zadDict& out, zadStr& error);
    // The file's text for a table; statistics that cannot be written are left out (their keys
    // appended to skipped).
    static zadStr BuildProfileText(const zadDict& stats, zadArray<zadStr>* skipped);

    zadDict m_stats;
    bool m_bStatus = false;
};

// The one profile the game uses.
zadCorvathProfileLocal& Profile_GetLocal();
// Values of the packed play time: seconds from bit 12, minutes bits 6-11, hours bits 0-5.
int32 Profile_PackPlayTime(int32 hours, int32 minutes, int32 seconds);

namespace zadGame {
extern zadCorvathProfile* cProfile;
} // namespace zadGame

// The crystals counted in a ".pic" (version 1, 30-byte records) or ".nme" (version 3, 56-byte
// records) file's bytes; only records wholly present count. path names the file in messages.
int32 Profile_CountCrystalPickups(const uint8* data, uint64 size, const char* path);
int32 Profile_CountCrystalEnemies(const uint8* data, uint64 size, const char* path);
