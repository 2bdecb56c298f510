// The single-player mode's block of a save game: eight int32 blocks (lives, gold, enemies, game
// over, clock bits, clock running, enemy count, game-over time bits), the level statistics as one
// nested archive, then the seconds played in the level (double) and the died-in-level flag
// (int32). A save without the last two counts the level's time from the load and counts the
// level as one with a death, so no best time or no-death record comes from a partial record.
#include "core/archive.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

namespace {
int32 GameModeSPSaveFloatBits(float value)
{
    int32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float GameModeSPSaveBitsFloat(int32 bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

void zadGameModeSP::Save(zadArchive& archive)
{
    archive << m_nLives << m_nGold << m_nEnemies << int32(m_bGameOver ? 1 : 0) << GameModeSPSaveFloatBits(m_fClock)
            << int32(m_bClockRunning ? 1 : 0) << int32(m_bEnemyCount ? 1 : 0)
            << GameModeSPSaveFloatBits(m_fGameOverTime);
    LevelStats().Save(archive);
    archive << (s_pfnNow() - s_levelStartTime) << int32(m_bDiedInLevel ? 1 : 0);
}

void zadGameModeSP::Load(zadArchive& archive)
{
    LoadBlock(archive);
}

bool zadGameModeSP::LoadBlock(zadArchive& archive)
{
    int32 values[8] = {};
    for (int32& value : values) {
        archive >> value;
    }
    if (archive.HasFailed()) {
        zadPlatform::cApp->Warning("zadGameModeSP::Load: the single-player block is short or missing\n");
        return false;
    }
    const float clock = GameModeSPSaveBitsFloat(values[4]);
    const float gameOverTime = GameModeSPSaveBitsFloat(values[7]);
    if (!std::isfinite(clock) || !std::isfinite(gameOverTime)) {
        archive.Refuse("zadGameModeSP::Load: the saved clock is not a number\n");
        return false;
    }
    zadLevelStats stats;
    if (!stats.Load(archive)) {
        archive.Refuse("zadGameModeSP::Load: the level statistics are short or missing\n");
        return false;
    }
    // The two later blocks; a save written before them has neither.
    double elapsed = 0.0;
    int32 died = 1;
    const int32 cursor = archive.GetCursor();
    if (cursor + 2 < archive.GetBlockCount()) {
        archive >> elapsed >> died;
        if (archive.HasFailed() || !std::isfinite(elapsed) || elapsed < 0.0) {
            archive.Refuse("zadGameModeSP::Load: the level time is damaged\n");
            return false;
        }
    }

    m_nLives = values[0] > 0 ? values[0] : 0;
    m_nGold = values[1] > 0 ? values[1] : 0;
    m_nEnemies = values[2];
    m_bGameOver = values[3] == 1;
    m_fClock = clock;
    m_bClockRunning = values[5] == 1;
    m_fGameOverTime = gameOverTime;
    m_bDiedInLevel = died != 0;
    // The counter's widgets come with the rest of the HUD in OnGameLoaded.
    m_bEnemyCount = values[6] == 1;
    m_fHeat = 0.0f;
    m_fHeatShown = 0.0f;
    m_loadedStats = static_cast<zadLevelStats&&>(stats);
    m_fLoadedElapsed = elapsed;
    m_bLoadPending = true;
    return true;
}

void zadGameModeSP::OnGameLoaded()
{
    if (m_bLoadPending) {
        m_bLoadPending = false;
        LevelStats() = static_cast<zadLevelStats&&>(m_loadedStats);
        s_levelStartTime = s_pfnNow() - m_fLoadedElapsed;
    }
    if (m_bEnemyCount) {
        AddEnemyCounterWidgets();
    }
    BuildHud();
}
