/*
 * Keeps the one statistics record of the running level, its nested save block, and the
 * single-player mode's work at both ends of a level. SetupHud empties the record and counts what
 * the level holds, so the level's objects must already exist by then. LevelEnded adds the time and
 * the secrets, passes the result to the profile, and copies it into the record the intermission
 * shows. Both ends work on the object returned by LevelStats().
 */
#include "game/gameMode/levelStats.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/corvathDemo.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/spLevelStats.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"

#include <cmath>
#include <cstdio>

namespace {
// Twelve counters plus the results flag. Save's list, Load's field table and this number have to
// change together.
constexpr int32 kLevelStatsBlocks = 13;
constexpr const char* kLevelStatsCrystal = "zadCorvathCrystalPickup";
constexpr const char* kLevelStatsGold = "zadCorvathGoldBarPickup";
} // namespace

zadLevelStats& LevelStats()
{
    static zadLevelStats stats;
    return stats;
}

zadLevelStats::zadLevelStats()
{
    m_levelName.EnsureCapacity(32, false);
}

zadLevelStats::~zadLevelStats() = default;

// The counters are copied and stay in the source, while the name and the unlocked list are emptied
// there. A new field has to be added here by hand, or SetupHud's reset and a loaded save would
// miss it.
zadLevelStats& zadLevelStats::operator=(zadLevelStats&& other)
{
    // Assigning the record to itself would otherwise end with its own name and unlocked list
    // cleared.
    if (this == &other) {
        return *this;
    }
    m_nKills = other.m_nKills;
    m_nEnemiesTotal = other.m_nEnemiesTotal;
    m_nSecretsFound = other.m_nSecretsFound;
    m_nSecretsTotal = other.m_nSecretsTotal;
    m_nGoldFound = other.m_nGoldFound;
    m_nGoldTotal = other.m_nGoldTotal;
    m_nCrystalsFound = other.m_nCrystalsFound;
    m_nCrystalsTotal = other.m_nCrystalsTotal;
    m_nHours = other.m_nHours;
    m_nMinutes = other.m_nMinutes;
    m_nSeconds = other.m_nSeconds;
    m_levelIndex = other.m_levelIndex;
    m_bShowResults = other.m_bShowResults;
    m_levelName = static_cast<zadStr&&>(other.m_levelName);
    other.m_levelName = zadStr();
    m_unlockedLevels = other.m_unlockedLevels;
    other.m_unlockedLevels.Clear();
    return *this;
}

// The values carry no names, so their order is the format. The level name and the unlocked levels
// are left out; LevelEnded sets both afresh.
void zadLevelStats::Save(zadArchive& archive) const
{
    zadArchive nested;
    nested.Create();
    nested << m_nKills << m_nEnemiesTotal << m_nSecretsFound << m_nSecretsTotal << m_nGoldFound << m_nGoldTotal
           << m_nCrystalsFound << m_nCrystalsTotal << m_nHours << m_nMinutes << m_nSeconds << m_levelIndex
           << int32(m_bShowResults ? 1 : 0);
    archive << nested;
}

// Everything is read into a local array first, so a false return leaves this record unchanged. A
// nested archive with more than 13 blocks is accepted and the extra ones are ignored.
bool zadLevelStats::Load(zadArchive& archive)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    if (archive.HasFailed() || nested.HasFailed() || nested.GetBlockCount() < kLevelStatsBlocks) {
        return false;
    }
    int32 values[kLevelStatsBlocks] = {};
    for (int32& value : values) {
        nested >> value;
    }
    if (nested.HasFailed()) {
        return false;
    }
    // Same order as the stream in Save. The flag, the thirteenth value, is handled apart because
    // it is a bool.
    int32* fields[kLevelStatsBlocks - 1] = {&m_nKills,     &m_nEnemiesTotal, &m_nSecretsFound,  &m_nSecretsTotal,
                                            &m_nGoldFound, &m_nGoldTotal,    &m_nCrystalsFound, &m_nCrystalsTotal,
                                            &m_nHours,     &m_nMinutes,      &m_nSeconds,       &m_levelIndex};
    for (int32 i = 0; i < kLevelStatsBlocks - 1; ++i) {
        *fields[i] = values[i];
    }
    m_bShowResults = values[kLevelStatsBlocks - 1] == 1;
    return true;
}

// 1 hour, 2 minutes and 3 seconds give "01:02:03". Two digits are a minimum, so 100 hours print in
// full. Three int32 values of at most 11 characters, two colons and the terminator need 36 bytes,
// which fits in the buffer.
zadStr zadLevelStats::FormatTime() const
{
    char text[48];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", m_nHours, m_nMinutes, m_nSeconds);
    return zadStr(text);
}

// ---- level begin and level end (the single-player mode's part) ----------------------------------------------

namespace {
// The class name of a pickup definition id, or null.
const char* LevelStatsPickupClass(int32 id)
{
    // Must come before the cast, which would turn -1 into 4294967295 and look that up as a type.
    if (id < 0) {
        return nullptr;
    }
    const zadPickupInfo* info = zadPickupInfoDefinition::FindByType(uint32(id));
    return info != nullptr ? info->className.c_str() : nullptr;
}

// Only adds to the counters, so the caller has to pass an empty record. Crystals the profile
// already has count as found from the start: with three in the level and two collected earlier,
// play begins at 2 of 3. Gold has no such memory and raises only its total.
void LevelStatsCountLevelBegin(zadLevelStats& stats)
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const zadMapInfo* map = level != nullptr ? zadMapInfoDefinition::FindSPLevel(level->m_mapName.c_str()) : nullptr;
    const zadRuntimeClass* enemyClass = zadRuntimeClass::Find("zadCorvathEnemy");
    zadLinkList<zadGameObject>& head = *zadGameObjectHelperLocal::Get().GetObjectList();
    // The list is a ring whose head is no object itself, so the walk ends on coming back to the
    // head.
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head; node = node->Next()) {
        zadGameObject* object = node->Owner();
        // The class test is what makes the static_cast below valid. If the enemy class is not
        // registered, no enemies are counted.
        if (object == nullptr || enemyClass == nullptr || !object->IsA(&zadActor::StaticClass()) ||
            !object->IsA(enemyClass)) {
            continue;
        }
        // Counted before the pickup is looked at, so an enemy that carries nothing still adds to
        // the total.
        ++stats.m_nEnemiesTotal;
        const zadCorvathEnemy* enemy = static_cast<const zadCorvathEnemy*>(object);
        const char* cls = LevelStatsPickupClass(enemy->m_nPickupId);
        if (cls == nullptr) {
            continue;
        }
        // Differs returns 0 for equal strings.
        if (zadStr::Differs(cls, kLevelStatsCrystal) == 0) {
            ++stats.m_nCrystalsTotal;
            if (map != nullptr && zadGame::cProfile->IsCrystalCollectedFromNME(map->index, enemy->m_nCrystalNumber)) {
                ++stats.m_nCrystalsFound;
            }
        } else if (zadStr::Differs(cls, kLevelStatsGold) == 0) {
            ++stats.m_nGoldTotal;
        }
    }
    if (level == nullptr) {
        return;
    }
    for (uint64 i = 0; i < level->m_regenPoints.Length(); ++i) {
        const zadCorvathRegenPoint* point = level->m_regenPoints[i];
        const char* cls = point != nullptr && point->m_pInfo != nullptr ? point->m_pInfo->className.c_str() : nullptr;
        if (cls == nullptr) {
            continue;
        }
        if (zadStr::Differs(cls, kLevelStatsCrystal) == 0) {
            ++stats.m_nCrystalsTotal;
            // Crystals at regeneration points are looked up by the point's index, those carried by
            // enemies by their crystal number, each through its own profile query.
            if (map != nullptr && zadGame::cProfile->IsCrystalCollectedFromPickup(map->index, point->m_nIndex)) {
                ++stats.m_nCrystalsFound;
            }
        } else if (zadStr::Differs(cls, kLevelStatsGold) == 0) {
            ++stats.m_nGoldTotal;
        }
    }
}
} // namespace

// Resetting the fields after BuildHud is harmless because the widgets hold their addresses, not
// their values. Lives and gold are not reset here, since they carry over between levels.
void zadGameModeSP::SetupHud()
{
    BuildHud();
    m_bClockRunning = false;
    m_bEnemyCount = false;
    m_bDiedInLevel = false;
    m_fClock = 0.0f;
    m_fGameOverTime = 0.0f;
    m_fHeat = 0.0f;
    m_fHeatShown = 0.0f;
    zadLevelStats& stats = LevelStats();
    stats = zadLevelStats();
    LevelStatsCountLevelBegin(stats);
}

namespace {
// The intermission's record from the ended level's statistics; the title screen then opens it.
void LevelStatsFillIntermission(const zadLevelStats& stats, int32 levelNumber)
{
    zadSPLevelStats& shown = SPLevelStats();
    shown.Reset();
    shown.levelName = stats.m_levelName;
    shown.hours = stats.m_nHours;
    shown.minutes = stats.m_nMinutes;
    shown.seconds = stats.m_nSeconds;
    shown.enemiesKilled = stats.m_nKills;
    shown.enemiesTotal = stats.m_nEnemiesTotal;
    shown.secretsFound = stats.m_nSecretsFound;
    shown.secretsTotal = stats.m_nSecretsTotal;
    shown.goldFound = stats.m_nGoldFound;
    shown.goldTotal = stats.m_nGoldTotal;
    shown.crystalsFound = stats.m_nCrystalsFound;
    shown.crystalsTotal = stats.m_nCrystalsTotal;
    for (uint32 i = 0; i < stats.m_unlockedLevels.Length(); ++i) {
        shown.unlockedLevels.Push(stats.m_unlockedLevels[i]);
    }
    shown.endedLevel = levelNumber;
    shown.bShowIntermission = true;
}
} // namespace

void zadGameModeSP::LevelEnded()
{
    zadGameInstance& game = GameInstance();
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // Results are made only when the game is over, the next state is the title screen and no
    // splash demo is playing. Any other way out of a level leaves the statistics and the profile
    // alone.
    if (level == nullptr || !IsGameOver() || zadGame::cDemo->GetPlayingSplash() != nullptr ||
        game.m_pendingGameState != GS_TITLE) {
        return;
    }
    zadLevelStats& stats = LevelStats();
    // 3725.5 seconds give 1 hour, 2 minutes and 5 seconds: 3725.5 / 3600 is 1.03, 62.09 minutes
    // modulo 60 is 2.09, and 3725.5 modulo 60 is 5.5. The int32 casts drop the fractions.
    const float elapsed = float(s_pfnNow() - s_levelStartTime);
    const float seconds = std::fmod(elapsed, 60.0f);
    const float minutes = std::fmod(elapsed / 60.0f, 60.0f);
    const float hours = elapsed / 3600.0f;
    zadPlatform::cApp->Print("zadGameModeSP::LevelEnded: Level completion time - %02d:%02d:%02d\n", int32(hours),
                             int32(minutes), int32(seconds));
    stats.m_nHours = int32(hours);
    stats.m_nMinutes = int32(minutes);
    stats.m_nSeconds = int32(seconds);
    level->m_triggerSystem.CountSecrets(stats.m_nSecretsTotal, stats.m_nSecretsFound);
    stats.m_bShowResults = true;
    stats.m_levelIndex = -1;
    stats.m_unlockedLevels.Clear();
    stats.m_levelName = level->m_mapName;

    const zadMapInfo* map = zadMapInfoDefinition::FindSPLevel(level->m_mapName.c_str());
    // A level that is not a campaign map keeps its results in the global record but reaches
    // neither the profile nor the intermission.
    if (map == nullptr) {
        return;
    }
    // A demo's run shows its results, but it is not the player's: no best values, unlocks, lives,
    // gold or achievements come of it.
    if (zadGame::cDemo->IsPlaying()) {
        LevelStatsFillIntermission(stats, map->index);
        return;
    }
    // Runs before LevelStatsFillIntermission, which copies the unlocked list handed over here.
    // Lives and gold are set before Save so that they are written with the level's status.
    zadGame::cProfile->UpdateSPLevelStatus(map->index, true, stats.m_nGoldFound, stats.m_nGoldTotal,
                                           stats.m_nCrystalsFound, stats.m_nCrystalsTotal, stats.m_nSecretsFound,
                                           stats.m_nSecretsTotal, hours, minutes, seconds, stats.m_levelIndex,
                                           stats.m_unlockedLevels);
    zadGame::cProfile->SetStatInt(zadCorvathProfile::kStatLives, m_nLives);
    zadGame::cProfile->SetStatInt(zadCorvathProfile::kStatGold, m_nGold);
    zadGame::cProfile->Save();
    LevelStatsFillIntermission(stats, map->index);
    // SetupHud clears the death flag at level begin and a loaded game restores the saved one, so a
    // death recorded in the save still rules the achievement out.
    if (!m_bDiedInLevel && g_difficulty.GetInt() == 3 && map->index == 24 &&
        !zad::cAchievements->IsUnlocked("ACH_FISHYNODEATH")) {
        zad::cAchievements->Unlock("ACH_FISHYNODEATH");
    }
}
