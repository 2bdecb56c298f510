// One whole game tic in the first level "alpha" (the game instance's tic with the play loop:
// objects, game mode, trails, level and HUD; no renderer) beside the bare tic of the same game
// instance on a do-nothing state, in one run. The level is imported from data/maps at start-up
// and loaded through the real level loader; the pilot's ship is spawned at the first player
// start by the single-player mode. "budget" is the share of a 60 Hz tic (16.7 ms) one tic takes.
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"
#include "tools/levelImport.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr double kTicBudgetNs = 1e9 / 60.0;

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

// The private base folder the import writes into (read while Setup is being made).
std::string& BaseFolder()
{
    static std::string folder;
    return folder;
}

// The package with the imported level "alpha", once.
struct Setup {
    Setup()
    {
        zadPlatform::cApp = &app;
        char pattern[] = "/tmp/zadbench-XXXXXX";
        base = mkdtemp(pattern) ? pattern : "/tmp";
        BaseFolder() = base;
        SetBasePathProvider([] { return BaseFolder().c_str(); });
        jobtest::UseWorkers(2);
        std::ifstream in(fs::path(ZAD_SOURCE_DIR) / "data/maps/alpha.map", std::ios::binary);
        pak->Add("maps/alpha.map", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        imported = Import_Level("maps/alpha.map", zadImportOptions());
        if (imported) {
            for (const auto& entry : fs::directory_iterator(fs::path(base) / "levels/alpha")) {
                pak->AddFile("levels/alpha/" + entry.path().filename().string(), entry.path());
            }
        }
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

// A game instance made current for its lifetime.
class GameScope {
public:
    GameScope() : m_game(std::make_unique<zadGameInstance>())
    {
        m_savedLocal = zadGame::cLocal;
        m_savedGame = zad::cGame;
        zadGame::cLocal = m_game.get();
        zad::cGame = m_game.get();
    }
    ~GameScope()
    {
        zadCorvathGame::DestroyLevel();
        m_game->m_pGameStateObject.Reset();
        m_game->RemoveAllGameObjects();
        m_game.reset();
        zadGame::cLocal = m_savedLocal;
        zad::cGame = m_savedGame;
    }
    zadGameInstance& operator*() { return *m_game; }
    zadGameInstance* operator->() { return m_game.get(); }

private:
    std::unique_ptr<zadGameInstance> m_game;
    zadGameLocal* m_savedLocal = nullptr;
    zadGameLoop* m_savedGame = nullptr;
};

void ReportBudget(benchmark::State& state)
{
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlayLoopTic_Alpha(benchmark::State& state)
{
    Setup& setup = Setup::Get();
    if (!setup.imported) {
        state.SkipWithError("the import of alpha failed");
        return;
    }
    GameScope game;
    game->Init();
    game->Start();
    zadChangeCorvathLevel::SetMapName("alpha", "bench");
    game->m_pendingGameState = GS_CHANGELEVEL;
    game->Tick(); // loads the level
    game->Tick(); // the play loop begins it
    if (game->m_gameState != GS_LEVEL || game->m_players[0].GetPuppet() == nullptr) {
        state.SkipWithError("the level did not begin");
        return;
    }
    for (int32 i = 0; i < 10; ++i) {
        game->Tick(); // past the five tics that hold the world
    }
    for (auto _ : state) {
        game->Tick();
    }
    ReportBudget(state);
    state.counters["objects"] = double(game->GetProcessedObjects());
}
BENCHMARK(BM_PlayLoopTic_Alpha)->Unit(benchmark::kMicrosecond);

// The floor: the same instance's tic on a state that does nothing.
void BM_BareGameTic(benchmark::State& state)
{
    Setup::Get();
    GameScope game;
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
