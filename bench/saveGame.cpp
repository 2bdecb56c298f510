// Saved games of the first level "alpha" (imported from data/maps at start-up) with the real game
// instance, play loop and save manager, no window, the per-user folder in a temporary folder.
// Side by side in one run:
//   - the quick save as the player's F5 makes it (the archive of the whole game built on the
//     game thread, the temporary file, its fsync and the rename on a thread of their own: the
//     time the game thread spends, with the write's own time until its end as a counter) beside
//     a plain fwrite and rename of the same bytes, against the 16.7 ms frame; the whole quick
//     save written on the calling thread beside the same fwrite with an fsync before the rename
//     (the file layer's replacing write forces the bytes to the disk, so that a crash leaves the
//     old save or the new one); the building of the save's archive is also timed alone;
//   - the quick load (GS_LOADGAME to the first restored tic) beside "map alpha" to its first
//     tic, with the verification (CheckSave's tests and the nested archives, the first stage of
//     every load) timed alone and given as its share of the load;
//   - 1,000 enemies of a generated level written as objects and read back (with their fix-ups),
//     per enemy, beside plain game objects saved and loaded the same way (bench/gameObjects.cpp's
//     figure), with the bytes each takes.
#include "support/alphaLevel.h"
#include "support/importedLevels.h"
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "core/defManager.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/refCountLookup.h"
#include "game/saveManager.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SaveBenchMs(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class SaveBenchApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void DevPrint(const char*, ...) override {}
    void PrintColor(const uint8*, const char*, ...) override {}
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = zadStr(user.c_str());
        return out;
    }
    std::string user;
};

// The package with the imported level "alpha", once; the per-user folder is "user/" in the base
// folder of the import.
struct SaveBenchSetup {
    SaveBenchSetup()
    {
        zadPlatform::cApp = &app;
        alpha.emplace();
        base = alpha->Base();
        app.user = base + "/user/";
        fs::create_directories(app.user);
        imported = alpha->Imported();
        zadSaveManagerLocal::Init();
    }
    static SaveBenchSetup& Get()
    {
        static SaveBenchSetup setup;
        return setup;
    }
    SaveBenchApp app;
    std::optional<zadTest::HeadlessLevels> alpha;
    std::string base;
    bool imported = false;
};

// The game with "alpha" begun, for the benchmarks that run in it; false, the benchmark skipped,
// when the level did not begin.
bool SaveBenchBeginAlpha(benchmark::State& state, zadTest::GameScope& game)
{
    if (!SaveBenchSetup::Get().imported || !zadTest::BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return false;
    }
    return true;
}

std::string SaveBenchRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The quick save of alpha as the player's F5 makes it: the time the game thread spends (the save
// built, its write handed to a thread of its own). The write's time until its end (temporary
// file, fsync, rename) is the counter write_ms; it ends before the next save is timed, as a
// player's F5 presses are further apart than a write takes.
void BM_QuickSave_Alpha(benchmark::State& state)
{
    SaveBenchSetup& setup = SaveBenchSetup::Get();
    zadTest::GameScope game;
    if (!SaveBenchBeginAlpha(state, game)) {
        return;
    }
    bool ok = true;
    double write = 0.0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        ok = zadGame::cSaveManager->StartQuickSave() && ok;
        state.PauseTiming();
        ok = zadSaveManagerLocal::FinishPendingSave() && ok;
        write += SaveBenchMs(Clock::now() - t0);
        state.ResumeTiming();
    }
    if (!ok) {
        state.SkipWithError("the quick save failed");
    }
    state.counters["write_ms"] = write / double(state.iterations());
    state.counters["bytes"] = double(fs::file_size(setup.app.user + "saves/quicksave.sav"));
    state.counters["budget_ms"] = 16.7;
}

// The whole quick save on the calling thread: built, written, forced to the disk and renamed.
void BM_QuickSaveOnTheCallingThread_Alpha(benchmark::State& state)
{
    zadTest::GameScope game;
    if (!SaveBenchBeginAlpha(state, game)) {
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        ok = zadGame::cSaveManager->QuickSave() && ok;
    }
    if (!ok) {
        state.SkipWithError("the quick save failed");
    }
}

// Building the quick save alone: the whole archive of the game in memory, nothing written.
void BM_QuickSaveBuild_Alpha(benchmark::State& state)
{
    zadTest::GameScope game;
    if (!SaveBenchBeginAlpha(state, game)) {
        return;
    }
    bool ok = true;
    int32 bytes = 0;
    for (auto _ : state) {
        zadArchive save;
        ok = zadSaveManagerLocal::BuildSave(save) && ok;
        bytes = save.GetTotalSize();
    }
    if (!ok) {
        state.SkipWithError("the save could not be built");
    }
    state.counters["bytes"] = double(bytes);
}

// The peers: the same bytes written with fwrite to a temporary file renamed over the save, and
// the same with the bytes forced to the disk before the rename (fsync), as every replacing write
// of the engine's file layer does so that a crash leaves the old save or the new one.
void SaveBenchPlainWrite(benchmark::State& state, const char* name, bool sync)
{
    SaveBenchSetup& setup = SaveBenchSetup::Get();
    const std::string bytes = SaveBenchRead(setup.app.user + "saves/quicksave.sav");
    if (bytes.empty()) {
        state.SkipWithError("no quick save to copy (run BM_QuickSave_Alpha first)");
        return;
    }
    const std::string temporary = setup.base + "/" + name + ".sav.tmp";
    const std::string target = setup.base + "/" + name + ".sav";
    for (auto _ : state) {
        FILE* file = std::fopen(temporary.c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("fopen failed");
            return;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        if (sync) {
            std::fflush(file);
            fsync(fileno(file));
        }
        std::fclose(file);
        std::rename(temporary.c_str(), target.c_str());
    }
    state.counters["bytes"] = double(bytes.size());
}

void BM_FwriteRename_SameBytes(benchmark::State& state)
{
    SaveBenchPlainWrite(state, "plain", false);
}

void BM_FwriteFsyncRename_SameBytes(benchmark::State& state)
{
    SaveBenchPlainWrite(state, "synced", true);
}

// The quick load of alpha: from StartQuickLoad to the first tic of the restored game; the
// verification alone is timed on the same bytes between the timed loads.
void BM_QuickLoad_Alpha(benchmark::State& state)
{
    SaveBenchSetup& setup = SaveBenchSetup::Get();
    zadTest::GameScope game;
    if (!SaveBenchBeginAlpha(state, game)) {
        return;
    }
    if (!zadGame::cSaveManager->QuickSave()) {
        state.SkipWithError("no quick save of alpha");
        return;
    }
    const std::string bytes = SaveBenchRead(setup.app.user + "saves/quicksave.sav");
    double verify = 0.0;
    bool ok = true;
    for (auto _ : state) {
        zadGame::cSaveManager->StartQuickLoad();
        ok = ok && game->m_pendingGameState == GS_LOADGAME;
        (*game).Tick(); // the play loop stops and the load-game state loads the save
        (*game).Tick(); // the first tic of the restored game
        ok = ok && game->m_gameState == GS_LEVEL && game->m_players[0].GetPuppet() != nullptr;
        state.PauseTiming();
        const Clock::time_point t0 = Clock::now();
        const char* refused =
            zadSaveManagerLocal::VerifySave(reinterpret_cast<const uint8*>(bytes.data()), int64(bytes.size()));
        verify += SaveBenchMs(Clock::now() - t0);
        ok = ok && refused == nullptr;
        state.ResumeTiming();
    }
    if (!ok) {
        state.SkipWithError("the load failed");
        return;
    }
    state.counters["verify_ms"] = verify / double(state.iterations());
    state.counters["bytes"] = double(bytes.size());
}

// The peer: "map alpha" from the change of level to its first tic.
void BM_MapAlpha_FirstTic(benchmark::State& state)
{
    zadTest::GameScope game;
    if (!SaveBenchBeginAlpha(state, game)) {
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        zadChangeCorvathLevel::SetMapName("alpha", "bench");
        game->m_pendingGameState = GS_CHANGELEVEL;
        (*game).Tick(); // loads the level
        (*game).Tick(); // the play loop begins it: the first tic
        ok = ok && game->m_gameState == GS_LEVEL && game->m_players[0].GetPuppet() != nullptr;
    }
    if (!ok) {
        state.SkipWithError("the level did not begin");
    }
}

// The game objects of the flight level with 1,000 enemies (a generated NME file), or none.
class SaveBenchEnemies : public zadTest::PuppetTest {
public:
    void TestBody() override {}
    bool Begin(int32 enemies)
    {
        SetUp();
        zadDefBlockTable blocks;
        Defs_ReadBlocksFromText(blocks, "Enemy", "defs/enemies.txt",
                                "Enemy 1 { brainClass zadCorvathAIBrainFly initialMode MODE_Idle shield 40 radius 20 "
                                "viewCone 70 maxSpeed.move 2 acceleration.move 0.1 ai.thinkTime 12 ai.thinkRange "
                                "2500 ai.idleTime 120 ai.scanTime 120 }\n");
        zadEnemyInfoDefinition::Instance().ApplyBlocks(blocks);
        std::vector<zadTest::NMERecord> records(static_cast<size_t>(enemies));
        for (int32 i = 0; i < enemies; ++i) {
            records[size_t(i)].origin = {float(i % 40) * 30.0f - 600.0f, float(i / 40) * 30.0f - 400.0f, 0.0f};
            records[size_t(i)].leaderIndex = i > 0 && i % 10 != 0 ? i - 1 : -1;
        }
        zadTest::LevelFixture f = zadTest::FlightLevel();
        f.extraFiles.push_back({"nme", zadTest::WriteNME(records)});
        Install(f);
        return LoadMap("levels/flight/flight");
    }
    void End() { TearDown(); }
    zadGameObjectList& Objects() { return m_list; }
};

// Every game object of the level written as an object (WriteObject) and read back, then the
// fix-ups, per enemy.
void BM_SaveLoad_1000Enemies(benchmark::State& state)
{
    SaveBenchApp quiet;
    zadPlatformApp* oldApp = zadPlatform::cApp;
    zadPlatform::cApp = &quiet;
    constexpr int32 kEnemies = 1000;
    SaveBenchEnemies level;
    if (!level.Begin(kEnemies)) {
        state.SkipWithError("the level did not load");
        zadPlatform::cApp = oldApp;
        return;
    }
    std::vector<zadCorvathEnemy*> enemies;
    for (int32 i = 0; i < kEnemies; ++i) {
        if (zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(i)) {
            enemies.push_back(e);
        }
    }
    if (enemies.size() != size_t(kEnemies)) {
        state.SkipWithError("the enemies were not spawned");
        level.End();
        zadPlatform::cApp = oldApp;
        return;
    }
    zadGameObjectList& objects = level.Objects();
    zadGameObjectIdTable& ids = zadGameObjectHelperLocal::Get().GetIdTable();
    int32 bytes = 0;
    bool ok = true;
    for (auto _ : state) {
        zadArchive save;
        save.Create();
        objects.SaveObjects(save);
        const uint32 counter = zadGameObject::GetObjectCounter();
        bytes = save.GetTotalSize();
        objects.RemoveAllGameObjects();
        zadArchive reader(save);
        ok = ok && objects.LoadObjects(reader, counter);
        zadRefCountLookupBase::RestoreAll(ids);
        ids.Clear();
        if (!ok) {
            break;
        }
    }
    if (!ok) {
        state.SkipWithError("the load failed");
    }
    state.counters["bytes_per_enemy"] = double(bytes) / kEnemies;
    state.counters["enemies"] = kEnemies;
    state.counters["per_enemy"] =
        benchmark::Counter(double(state.iterations()) * kEnemies, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ms"] = 50.0;
    level.End();
    zadPlatform::cApp = oldApp;
}

} // namespace

BENCHMARK(BM_QuickSave_Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickSaveOnTheCallingThread_Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickSaveBuild_Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteRename_SameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwriteFsyncRename_SameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuickLoad_Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MapAlpha_FirstTic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveLoad_1000Enemies)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
