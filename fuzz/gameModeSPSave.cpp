// Fuzz target: the single-player mode's block of a save game (lives, gold, the clocks, the enemy
// counter, the level statistics' nested archive and the level time), as zadGameModeSP::Load reads
// it from a file that came from elsewhere. A refused block must leave the mode and the level
// statistics as they were; a taken one changes nothing outside the mode until OnGameLoaded, and
// must then hold only finite clocks and no negative lives or gold. Any crash, overrun or leak is a
// finding.
#include "core/archive.h"
#include "game/game.h"
#include "game/gameMode/gameModeSP.h"
#include "game/gameMode/levelStats.h"
#include "game/hudWidgets/hud.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Refusals print warnings; the fuzzer does not need to see them.
class QuietApp : public zadPlatformApp {
public:
    void LogOutput(const char* text) override {}
};

QuietApp sQuiet;

double GameModeSPFuzzNow()
{
    return 1000.0;
}

// Writes a seed block when asked (ZAD_FUZZ_WRITE_SEED=path).
void WriteSeed(const char* path)
{
    zadGameModeSP mode;
    mode.m_nLives = 3;
    mode.m_nGold = 12;
    mode.m_nEnemies = 2;
    mode.m_fClock = 1800.0f;
    mode.m_bClockRunning = true;
    mode.m_bDiedInLevel = true;
    LevelStats().m_nKills = 4;
    zadGameModeSP::s_levelStartTime = 900.0;
    zadArchive save;
    save.Create();
    mode.Save(save);
    save.WriteToFile(path, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sInit = [] {
        zadPlatform::cApp = &sQuiet;
        zadGameModeSP::s_pfnNow = &GameModeSPFuzzNow;
        // No local player is active: the enemy counter a block turns on builds no widget (and
        // reads no font).
        for (bool& active : GameInstance().m_localPlayerActive) {
            active = false;
        }
        return true;
    }();
    (void)sInit;

    if (const char* seed = std::getenv("ZAD_FUZZ_WRITE_SEED")) {
        WriteSeed(seed);
    }
    if (size > 1 << 16) {
        return 0;
    }
    LevelStats() = zadLevelStats();
    LevelStats().m_nKills = 77;
    zadGameModeSP mode;
    mode.m_nLives = 5;
    void* copy = std::malloc(size);
    std::memcpy(copy, data, size);
    zadArchive archive(copy, int32(size));
    if (mode.LoadBlock(archive)) {
        // Until the whole save is accepted nothing outside the mode changes.
        if (LevelStats().m_nKills != 77) {
            std::abort();
        }
        mode.OnGameLoaded();
        if (mode.m_nLives < 0 || mode.m_nGold < 0 || !std::isfinite(mode.m_fClock) ||
            !std::isfinite(mode.m_fGameOverTime) || !std::isfinite(zadGameModeSP::s_levelStartTime)) {
            std::abort();
        }
    } else if (mode.m_nLives != 5 || LevelStats().m_nKills != 77) {
        std::abort(); // a refused block changed something
    }
    Hud_GetLocal().ClearWidgets();
    LevelStats() = zadLevelStats();
    std::free(copy);
    return 0;
}
