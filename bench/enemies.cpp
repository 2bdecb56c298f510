// One whole game tic of the level "beta" with both bosses active (the ship held in the arena before
// the Fleshmorph, which lunges at it, while the Exogenon cycles through its hall) beside the same
// tic with the level's enemies removed, in one run: the difference is what the bosses cost. The
// level is imported from data/maps at start-up, with the models the data build made and the game's
// definition tables from data/defs. "budget" is the share of a 60 Hz tic (16.7 ms) one tic takes.
#include "support/alphaLevel.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"

#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kEnemiesTicBudgetNs = 1e9 / 60.0;

class EnemiesQuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

std::string& EnemiesBaseFolder()
{
    static std::string folder;
    return folder;
}

// The package with the imported level "beta" and the built models, once.
struct EnemiesSetup {
    EnemiesSetup()
    {
        zadPlatform::cApp = &app;
        char pattern[] = "/tmp/zadbench-XXXXXX";
        base = mkdtemp(pattern) ? pattern : "/tmp";
        EnemiesBaseFolder() = base;
        SetBasePathProvider([] { return EnemiesBaseFolder().c_str(); });
        jobtest::UseWorkers(2);
        imported = zadTest::AddMapLevel(pak.Get(), base, "beta");
        SetBasePathProvider(nullptr);
        for (const char* folder : {"models", "textures"}) {
            const fs::path from = fs::path(ZAD_DATA_STAGE_DIR) / folder;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(from, error)) {
                if (entry.is_regular_file()) {
                    pak->AddFile(std::string(folder) + "/" + entry.path().filename().string(), entry.path());
                }
            }
        }
    }
    ~EnemiesSetup()
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    static EnemiesSetup& Get()
    {
        static EnemiesSetup setup;
        return setup;
    }
    EnemiesQuietApp app;
    std::string base;
    bool imported = false;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
};

// The numbered enemy blocks, read from their text once (the package serves the whole-file tables).
void EnemiesReadBlocks()
{
    static bool read = false;
    if (read) {
        return;
    }
    read = true;
    std::ifstream in(fs::path(ZAD_SOURCE_DIR) / "data/defs/enemies.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    zadDefBlockTable enemies;
    Defs_ReadBlocksFromText(enemies, "Enemy", "defs/enemies.txt", text.str().c_str());
    zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);
}

void BetaTic(benchmark::State& state, bool bosses)
{
    EnemiesSetup& setup = EnemiesSetup::Get();
    if (!setup.imported) {
        state.SkipWithError("the import of beta failed");
        return;
    }
    zadTest::GameScope game;
    game->Init();
    game->Start();
    EnemiesReadBlocks();
    zadChangeCorvathLevel::SetMapName("beta", "bench");
    game->m_pendingGameState = GS_CHANGELEVEL;
    game->Tick();
    game->Tick();
    if (game->m_gameState != GS_LEVEL || game->m_players[0].GetPuppet() == nullptr) {
        state.SkipWithError("the level did not begin");
        return;
    }
    int32 enemies = 0;
    for (int32 index = 0; index < 4; ++index) {
        zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
        if (e != nullptr && !e->IsRemoved()) {
            ++enemies;
            if (!bosses) {
                e->Remove();
            }
        }
    }
    zadPuppet* ship = game->m_players[0].GetPuppet();
    const auto hold = [&] {
        ship->m_origin = zadVec3(-200, 256, 160);
        ship->m_group = 2;
        ship->m_velocity = zadVec3(0, 0, 0);
        ship->m_thrust = zadVec3(0, 0, 0);
        ship->LinkToGroups();
    };
    // Past the Fleshmorph's wait at home: it lunges.
    for (int32 i = 0; i < 300; ++i) {
        hold();
        game->Tick();
    }
    for (auto _ : state) {
        hold();
        game->Tick();
    }
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kEnemiesTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["enemies"] = bosses ? double(enemies) : 0.0;
}
void BM_BetaTic_BothBosses(benchmark::State& state)
{
    BetaTic(state, true);
}
void BM_BetaTic_NoEnemies(benchmark::State& state)
{
    BetaTic(state, false);
}
BENCHMARK(BM_BetaTic_BothBosses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BetaTic_NoEnemies)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
