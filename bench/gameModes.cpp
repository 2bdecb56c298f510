// The multiplayer modes in the first level "alpha", imported from data/maps at start-up and
// loaded through the real loader (no renderer: the recording RHI) with the rest of the game's data
// as the data build stages it (definitions, models, background objects, particles, scripts), so
// that alpha holds its enemies, pickups and doors as in the game; each beside its reference in one
// run:
//  - a whole game tic of a team match with 16 ships in play and 4 local players, beside the
//    single-player tic of the same level, with its one ship and with the same 16 ships in play
//    ("budget": the share of the 1 ms tic budget);
//  - the HUD's tic and draw of 8 local players in capture the flag, beside the same HUD without
//    the scoreboards (whose lists are rebuilt and sorted every tic);
//  - ChooseSpawnPoint with 16 live ships, 64 starts and 100 mines, beside a bare loop of the same
//    visibility and distance tests.
#include "support/alphaLevel.h"
#include "support/importedLevels.h"
#include "support/ticBenchmark.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/gameModeMatch.h"
#include "game/hudWidgets/corvathMultiplayerHudWidgets.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathPickup.h"
#include "game/particles/particle.h"
#include "game/particles/particleManager.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kMatchTicBudgetNs = 1e6; // 1 ms

class GameModesQuietApp : public zadPlatformApp {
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
struct GameModesSetup {
    GameModesSetup()
    {
        zadPlatform::cApp = &app;
        char pattern[] = "/tmp/zadbench-XXXXXX";
        base = mkdtemp(pattern) ? pattern : "/tmp";
        imported = zadTest::AddStagedData(pak.Get(), ZAD_DATA_STAGE_DIR) && zadTest::ImportMaps(pak.Get(), base);
        zadTest::UseBasePath(base);
    }
    ~GameModesSetup()
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    static GameModesSetup& Get()
    {
        static GameModesSetup setup;
        return setup;
    }
    GameModesQuietApp app;
    std::string base;
    bool imported = false;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
};

// "netmap alpha <locals>" in mode with every one of the 16 player slots in the game.
bool BeginMatch(zadGameInstance& game, int32 mode, int32 locals)
{
    game.Init();
    game.Start();
    game.m_gameMode = mode;
    g_desiredlocalplayers.SetInt(locals);
    game.SetupLocalPlayers();
    for (zadPlayer& player : game.m_players) {
        player.m_bInGame = true;
    }
    zadChangeCorvathLevel::SetMapName("alpha", "bench");
    game.m_pendingGameState = GS_CHANGELEVEL;
    game.Tick();
    game.Tick();
    if (game.m_gameState != GS_LEVEL || game.m_players[15].GetPuppet() == nullptr) {
        return false;
    }
    for (int32 i = 0; i < 10; ++i) {
        game.Tick();
    }
    return true;
}

void ReportMatchBudget(benchmark::State& state)
{
    state.counters["budget"] = benchmark::Counter(double(state.iterations()) * kMatchTicBudgetNs * 1e-9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What the tic ran on: the objects ticked by the last tic, the level's enemies and pickups in
// play and the players' ships in play.
void ReportContent(benchmark::State& state, zadGameInstance& game)
{
    int32 enemies = 0;
    int32 pickups = 0;
    zadLinkList<zadGameObject>& head = game.m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* n = head.Next(); n != &head; n = n->Next()) {
        const zadGameObject* object = n->Owner();
        if (object->IsRemoved()) {
            continue;
        }
        enemies += object->IsA(&zadCorvathEnemy::StaticClass()) ? 1 : 0;
        pickups += object->IsA(&zadCorvathPickup::StaticClass()) ? 1 : 0;
    }
    int32 ships = 0;
    for (const zadPlayer& player : game.m_players) {
        ships += player.GetPuppet() != nullptr && player.m_state == PLAYERSTATE_ACTIVE ? 1 : 0;
    }
    state.counters["objects"] = double(game.GetProcessedObjects());
    state.counters["enemies"] = double(enemies);
    state.counters["pickups"] = double(pickups);
    state.counters["ships"] = double(ships);
}

void BM_MatchTic_Alpha16Ships4Local(benchmark::State& state)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    const zadTest::FixedGameClocks clocks(*game);
    // The clock runs, but the match must not end (and fall to the title screen) within a long
    // run: 10:00 lasts only 36 000 tics.
    const float timeLimit = sv_timelimit.GetFloat();
    sv_timelimit.SetFloat(1e7f);
    const bool begun = setup.imported && BeginMatch(*game, GAMEMODE_TEAMDEATHMATCH, 4);
    sv_timelimit.SetFloat(timeLimit);
    if (!begun) {
        state.SkipWithError("the match did not begin");
        return;
    }
    for (auto _ : state) {
        zadTest::TimedTic(*game);
    }
    ReportMatchBudget(state);
    state.counters["in_level"] = game->m_gameState == GS_LEVEL ? 1.0 : 0.0;
    ReportContent(state, *game);
}
BENCHMARK(BM_MatchTic_Alpha16Ships4Local)->Unit(benchmark::kMicrosecond)->Iterations(zadTest::BenchmarkTics());

void BM_SinglePlayerTic_Alpha(benchmark::State& state)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    const zadTest::FixedGameClocks clocks(*game);
    if (!setup.imported || !zadTest::BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    for (auto _ : state) {
        zadTest::TimedTic(*game);
    }
    ReportMatchBudget(state);
    ReportContent(state, *game);
}
BENCHMARK(BM_SinglePlayerTic_Alpha)->Unit(benchmark::kMicrosecond)->Iterations(zadTest::BenchmarkTics());

// The single-player tic of the same level with the match's 16 ships in play: ships 1-15 stand at
// the level's starts as the match's do and fly with no input, like the match's other players. Its
// ratio to the match tic is the match's own work (the mode, its clock and scoring, four local
// players' HUDs and views) on top of the ships that both tics move.
void BM_SinglePlayerTic_Alpha16Ships(benchmark::State& state)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    const zadTest::FixedGameClocks clocks(*game);
    if (!setup.imported || !zadTest::BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find("zadPuppet");
    const int32 starts = int32(zadCorvathGame::GetLevel()->m_playerStarts.Length());
    for (int32 id = 1; id < MAX_PLAYERS && cls != nullptr && starts > 0; ++id) {
        zadPuppet* ship = zadObject::Cast<zadPuppet>(cls->Create());
        if (ship == nullptr) {
            break;
        }
        game->m_players[id].m_bInGame = true;
        game->m_players[id].m_state = PLAYERSTATE_ACTIVE;
        ship->MoveToPlayerStart(id % starts);
        ship->AttachToPlayer(id);
        ship->Spawn();
    }
    for (int32 i = 0; i < 10; ++i) {
        game->Tick();
    }
    for (auto _ : state) {
        zadTest::TimedTic(*game);
    }
    ReportMatchBudget(state);
    ReportContent(state, *game);
}
BENCHMARK(BM_SinglePlayerTic_Alpha16Ships)->Unit(benchmark::kMicrosecond)->Iterations(zadTest::BenchmarkTics());

// The HUD of 8 local players in capture the flag; withBoard false takes the scoreboards out.
void HudOfEight(benchmark::State& state, bool withBoard)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    if (!setup.imported || !BeginMatch(*game, GAMEMODE_CAPTURETHEFLAG, 8)) {
        state.SkipWithError("the match did not begin");
        return;
    }
    zadHudLocal& hud = Hud_GetLocal();
    if (!withBoard) {
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            auto& widgets = const_cast<zadHudPlayerEntry&>(hud.GetEntry(i)).m_aWidgets;
            for (uint32 w = widgets.Length(); w-- > 0;) {
                if (dynamic_cast<zadCorvathHudScoreboard*>(widgets[w].Get()) != nullptr) {
                    widgets.RemoveIndex(w);
                }
            }
        }
    }
    for (auto _ : state) {
        hud.Tick();
        hud.Draw();
    }
    state.counters["widgets_player0"] = double(hud.GetEntry(0).m_aWidgets.Length());
}
void BM_HudCTF8_WithScoreboard(benchmark::State& state)
{
    HudOfEight(state, true);
}
void BM_HudCTF8_WithoutScoreboard(benchmark::State& state)
{
    HudOfEight(state, false);
}
BENCHMARK(BM_HudCTF8_WithScoreboard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudCTF8_WithoutScoreboard)->Unit(benchmark::kMicrosecond);

// 64 starts spread over alpha's rooms, 100 mines, 16 live ships.
class SpawnWorld : public zadParticleManager {
public:
    const zadLinkList<zadParticle>* GetActiveParticles() override { return &active; }
    zadLinkList<zadParticle> active;
};

struct SpawnScene {
    SpawnWorld world;
    zadSecondaryWeaponInfo mine;
    std::vector<zadParticle*> mines;
    zadParticleManager* saved = nullptr;
};

bool MakeSpawnScene(zadGameInstance& game, SpawnScene& scene)
{
    if (!BeginMatch(game, GAMEMODE_FREEFORALL, 1)) {
        return false;
    }
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    const uint32 groups = level.GroupCount();
    zadFixedArray<zadCorvathPlayerStart> old = level.m_playerStarts;
    level.m_playerStarts.Init(64);
    for (uint32 i = 0; i < 64; ++i) {
        zadCorvathPlayerStart& start = level.m_playerStarts[i];
        start = old[i % old.Length()];
        start.m_position = start.m_position + zadVec3(float(i % 5) * 40.0f, float(i % 7) * 30.0f, 0.0f);
    }
    scene.mine.weaponClass = 1;
    for (int32 m = 0; m < 100; ++m) {
        zadParticle* particle = new zadParticle();
        particle->m_pSecondaryWeapon = &scene.mine;
        particle->m_origin = zadVec3(float(m * 97 % 3000) - 1500.0f, float(m * 61 % 3000) - 1500.0f, 0.0f);
        particle->m_activeLink.Add(scene.world.active);
        scene.mines.push_back(particle);
    }
    scene.saved = zadGame::cParticles;
    zadGame::cParticles = &scene.world;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPuppet* ship = game.m_players[id].GetPuppet();
        ship->m_bAlive = true;
        ship->m_hull = 100.0f;
        ship->m_origin = level.m_playerStarts[uint32(id * 3) % 64].m_position + zadVec3(5.0f, 0.0f, 0.0f);
        ship->m_group = level.m_playerStarts[uint32(id * 3) % 64].m_group % int32(groups);
    }
    return true;
}

void EndSpawnScene(SpawnScene& scene)
{
    zadGame::cParticles = scene.saved;
    for (zadParticle* particle : scene.mines) {
        particle->m_activeLink.Remove();
    }
}

void BM_ChooseSpawnPoint_16Ships64Starts100Mines(benchmark::State& state)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    SpawnScene scene;
    if (!setup.imported || !MakeSpawnScene(*game, scene)) {
        state.SkipWithError("the match did not begin");
        return;
    }
    auto* mode = static_cast<zadGameModeMatch*>(game->GetGameModeObject());
    int32 sum = 0;
    for (auto _ : state) {
        sum += mode->ChooseSpawnPoint(&game->m_players[0]);
    }
    benchmark::DoNotOptimize(sum);
    EndSpawnScene(scene);
}
BENCHMARK(BM_ChooseSpawnPoint_16Ships64Starts100Mines)->Unit(benchmark::kMicrosecond);

// The same tests in a bare loop: every start against every other ship (group visibility and
// distance) and every mine, then the farthest start by squared distance.
void BM_BareSpawnLoop_16Ships64Starts100Mines(benchmark::State& state)
{
    GameModesSetup& setup = GameModesSetup::Get();
    zadTest::GameScope game;
    SpawnScene scene;
    if (!setup.imported || !MakeSpawnScene(*game, scene)) {
        state.SkipWithError("the match did not begin");
        return;
    }
    const zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    int32 sum = 0;
    for (auto _ : state) {
        int32 seen = 0;
        for (uint32 k = 0; k < 64; ++k) {
            const zadCorvathPlayerStart& start = level.m_playerStarts[k];
            for (int32 id = 1; id < MAX_PLAYERS; ++id) {
                const zadPuppet* ship = game->m_players[id].GetPuppet();
                seen += level.IsGroupVisible(uint32(ship->m_group), uint32(uint16(start.m_group))) ? 1 : 0;
                const zadVec3 d = ship->m_origin - start.m_position;
                seen += d.Dot(d) < 1536.0f * 1536.0f ? 1 : 0;
            }
            for (const zadParticle* mine : scene.mines) {
                const zadVec3 d = mine->m_origin - start.m_position;
                seen += mine->IsMine() && d.Dot(d) < 1536.0f * 1536.0f ? 1 : 0;
            }
        }
        sum += seen;
    }
    benchmark::DoNotOptimize(sum);
    EndSpawnScene(scene);
}
BENCHMARK(BM_BareSpawnLoop_16Ships64Starts100Mines)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
