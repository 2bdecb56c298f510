// One whole game tic in the first level "alpha" (the game instance's tic with the play loop:
// objects, game mode, trails, level and HUD; no renderer) beside the bare tic of the same game
// instance on a do-nothing state, in one run. The level is imported from data/maps at start-up
// and loaded through the real level loader with the rest of the game's data as the data build
// stages it (definitions, models, background objects, particles), so that alpha holds its enemies,
// pickups and doors as in the game; the pilot's ship is spawned at the first player start by the
// single-player mode and sits there or flies forward. Every run plays the same tics of the same
// world (support/ticBenchmark.h). "budget" is the share of a 60 Hz tic (16.7 ms) one tic takes.
#include "support/alphaLevel.h"
#include "support/importedLevels.h"
#include "support/ticBenchmark.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kTicBudgetNs = 1e9 / 60.0;

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    // The per-user folder, where the game's start makes "saves": the private base folder.
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = (zadTest::TestBaseFolder() + "/").c_str();
        return out;
    }
};

// The package with the staged data and the imported level "alpha", once. The staged data comes
// first (the import reads the definition tables, whose numbered blocks it lists); the private base
// folder the import writes into stays the base path and is the per-user folder.
struct Setup {
    Setup()
    {
        zadPlatform::cApp = &app;
        char pattern[] = "/tmp/zadbench-XXXXXX";
        base = mkdtemp(pattern) ? pattern : "/tmp";
        imported = zadTest::AddStagedData(pak.Get(), ZAD_DATA_STAGE_DIR) && zadTest::ImportMaps(pak.Get(), base);
        zadTest::UseBasePath(base);
    }
    ~Setup()
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    static Setup& Get()
    {
        static Setup setup;
        return setup;
    }
    QuietApp app;
    std::string base;
    bool imported = false;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
};

void ReportBudget(benchmark::State& state)
{
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// flying: the forward key is held, so the ship flies through the rooms and slides along their
// walls (the collision sweep runs every tic); otherwise the ship sits at the start.
void PlayLoopTic(benchmark::State& state, bool flying)
{
    Setup& setup = Setup::Get();
    if (!setup.imported) {
        state.SkipWithError("the import of alpha failed");
        return;
    }
    zadTest::GameScope game;
    const zadTest::FixedGameClocks clocks(*game);
    if (!zadTest::BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    const zadTest::HoldForward forward(flying);
    const zadVec3 start = game->m_players[0].GetPuppet()->m_origin;
    for (auto _ : state) {
        zadTest::TimedTic(*game);
    }
    ReportBudget(state);
    state.counters["objects"] = double(game->GetProcessedObjects());
    state.counters["distance_flown"] = double(game->m_players[0].GetPuppet()->m_origin.Distance(start));
}
void BM_PlayLoopTic_Alpha(benchmark::State& state)
{
    PlayLoopTic(state, false);
}
void BM_PlayLoopTic_AlphaFlying(benchmark::State& state)
{
    PlayLoopTic(state, true);
}
BENCHMARK(BM_PlayLoopTic_Alpha)->Unit(benchmark::kMicrosecond)->Iterations(zadTest::BenchmarkTics());
BENCHMARK(BM_PlayLoopTic_AlphaFlying)->Unit(benchmark::kMicrosecond)->Iterations(zadTest::BenchmarkTics());

// The floor: the same instance's tic on a state that does nothing.
void BM_BareGameTic(benchmark::State& state)
{
    Setup::Get();
    zadTest::GameScope game;
    game->m_pendingGameState = GS_NONE;
    game->ChangeGameState();
    for (auto _ : state) {
        game->Tick();
    }
    ReportBudget(state);
}
BENCHMARK(BM_BareGameTic)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
