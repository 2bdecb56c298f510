// The enemies' benchmarks, each beside its plain peer in one run:
//   - one whole game tic of the level "beta" with both bosses active (the ship held in the arena
//     before the Fleshmorph, which lunges at it, while the Exogenon cycles through its hall) beside
//     the same tic with the level's enemies removed: the difference is what the bosses cost. The
//     level is imported from data/maps at start-up, with the models the data build made and the
//     game's definition tables from data/defs. "budget" is the share of a 60 Hz tic (16.7 ms) one
//     tic takes. The same for "alpha" with all its enemies (the ship in the drone's room);
//   - "AI Time" of one tic of 100 awake flyers (drone.cob, one in every room of a generated 10 x 10
//     grid with a ring of four path nodes in each room, a ship in the middle room) beside a plain
//     loop making as many SweepObject and TraceLine calls as the tic made (counted in the run), with
//     the heap allocations (this program's operator new) of a tic and of a gathered frame;
//   - "AI Time" of one tic of 50 crawlers awake in one room of such a grid, beside a plain loop of
//     the same number of 1000-unit downward TraceLine, GroupAfterMove and LinkToGroups calls;
//   - the enemy file of 1000 records (56,000 bytes): read, beside a plain loop decoding the same
//     bytes into the same records, and read with the spawns.
#include "support/alphaLevel.h"
#include "support/importedLevels.h"
#include "support/levelWriter.h"
#include "support/worldLevels.h"

#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameObjectHelper.h"
#include "game/refCountLookup.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {
std::atomic<uint64_t> sEnemiesAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sEnemiesMalloc)(size_t) = std::malloc;
void (*volatile sEnemiesFree)(void*) = std::free;
} // namespace

void* operator new(size_t size)
{
    sEnemiesAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sEnemiesMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sEnemiesFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sEnemiesFree(p);
}

namespace {

namespace fs = std::filesystem;

constexpr double kEnemiesTicBudgetNs = 1e9 / 60.0;

std::string& EnemiesBaseFolder();

class EnemiesQuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    // The per-user folder, where the game's start makes "saves": the private base folder.
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = (EnemiesBaseFolder() + "/").c_str();
        return out;
    }
};

std::string& EnemiesBaseFolder()
{
    static std::string folder;
    return folder;
}

// The package with the imported levels "beta" and "alpha" and the built models, once; the base
// folder of the import is the per-user folder.
struct EnemiesSetup {
    EnemiesSetup()
    {
        zadPlatform::cApp = &app;
        levels.emplace(std::initializer_list<const char*>{"beta", "alpha"});
        EnemiesBaseFolder() = levels->Base();
        imported = levels->Imported();
        levels->AddFolders(ZAD_DATA_STAGE_DIR, {"models", "textures"}, zadTest::kTopFilesOnly);
    }
    static EnemiesSetup& Get()
    {
        static EnemiesSetup setup;
        return setup;
    }
    EnemiesQuietApp app;
    std::optional<zadTest::HeadlessLevels> levels;
    bool imported = false;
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
    // With the grid's flyer (31: the drone awake over the whole grid, without guns: the tic is the
    // brain's) and crawler (32).
    text << "\nEnemy 31 { model \"drone.cob\" brainClass zadCorvathAIBrainFly initialMode MODE_FollowPath "
            "animSeqDefinition Anim_Drone maxSpeed.move 2 acceleration.move 0.12 deacceleration.move 0.1 "
            "maxSpeed.turn 3 acceleration.turn 0.25 deacceleration.turn 0.2 moveRestrictClearTime 60 viewCone 70 "
            "minRange 300 maxRange 1200 shield 40 radius 28 ai.bAttackOnSite 1 ai.bAttackFind 1 ai.idleTime 120 "
            "ai.scanTime 180 ai.thinkTime 12 ai.thinkRange 20000 ai.hearRange 800 }\n"
            "Enemy 32 { model \"crawler.cob\" brainClass zadCorvathAIBrainCrawl initialMode MODE_FollowPath "
            "animSeqDefinition Anim_Crawler maxSpeed.move 2 acceleration.move 0.3 deacceleration.move 0.15 "
            "maxSpeed.turn 4 acceleration.turn 0.4 deacceleration.turn 0.2 viewCone 90 maxRange 800 shield 45 "
            "radius 30 ai.idleTime 60 ai.scanTime 90 ai.thinkTime 12 ai.thinkRange 20000 ai.hearRange 800 }\n";
    zadDefBlockTable enemies;
    Defs_ReadBlocksFromText(enemies, "Enemy", "defs/enemies.txt", text.str().c_str());
    zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);
}

// One whole tic of map with the ship held at a spot, with the level's enemies or with them removed.
void LevelTic(benchmark::State& state, const char* map, bool withEnemies, const zadVec3& shipOrigin, int32 shipGroup)
{
    EnemiesSetup& setup = EnemiesSetup::Get();
    if (!setup.imported) {
        state.SkipWithError("the import of the levels failed");
        return;
    }
    zadTest::GameScope game;
    game->Init();
    game->Start();
    EnemiesReadBlocks();
    zadChangeCorvathLevel::SetMapName(map, "bench");
    game->m_pendingGameState = GS_CHANGELEVEL;
    game->Tick();
    game->Tick();
    if (game->m_gameState != GS_LEVEL || game->m_players[0].GetPuppet() == nullptr) {
        state.SkipWithError("the level did not begin");
        return;
    }
    int32 enemies = 0;
    for (int32 index = 0; index < 64; ++index) {
        zadCorvathEnemy* e = zadCorvathEnemy::FindByIndex(index);
        if (e != nullptr && !e->IsRemoved()) {
            ++enemies;
            if (!withEnemies) {
                e->Remove();
            }
        }
    }
    zadPuppet* ship = game->m_players[0].GetPuppet();
    const auto hold = [&] {
        ship->m_origin = shipOrigin;
        ship->m_group = shipGroup;
        ship->m_velocity = zadVec3(0, 0, 0);
        ship->m_thrust = zadVec3(0, 0, 0);
        ship->LinkToGroups();
    };
    // Past the Fleshmorph's wait at home in beta (it lunges), past the waits of alpha's enemies.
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
    state.counters["enemies"] = withEnemies ? double(enemies) : 0.0;
}
void BM_BetaTic_BothBosses(benchmark::State& state)
{
    LevelTic(state, "beta", true, zadVec3(-200, 256, 160), 2);
}
void BM_BetaTic_NoEnemies(benchmark::State& state)
{
    LevelTic(state, "beta", false, zadVec3(-200, 256, 160), 2);
}
BENCHMARK(BM_BetaTic_BothBosses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BetaTic_NoEnemies)->Unit(benchmark::kMicrosecond);

// Alpha's enemies (the ship held in the pumps room before the drone and its escort): the difference
// of the two is the enemies' "AI Time" in a played level.
void BM_AlphaTic_Enemies(benchmark::State& state)
{
    LevelTic(state, "alpha", true, zadVec3(1280, 768, 128), 3);
}
void BM_AlphaTic_NoEnemies(benchmark::State& state)
{
    LevelTic(state, "alpha", false, zadVec3(1280, 768, 128), 3);
}
BENCHMARK(BM_AlphaTic_Enemies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlphaTic_NoEnemies)->Unit(benchmark::kMicrosecond);

// ---- enemies on a generated grid -------------------------------------------------------------------

constexpr int kEnemiesGridSide = 10;
constexpr float kEnemiesRoom = 400.0f; // the grid's rooms: 400 x 400, from -100 to 100 high

// The grid's files in the package under map, once each: a flyer (type 31) and a ring of four path
// nodes in every room, or 50 crawlers (type 32) on a ring of eight crawl nodes in room 0.
bool EnemiesAddGrid(const char* map, bool crawlers)
{
    EnemiesSetup& setup = EnemiesSetup::Get();
    zadTest::LevelFixture f = zadTest::WorldGridLevel(kEnemiesGridSide);
    f.map = map;
    std::vector<zadTest::NMERecord> records;
    std::vector<zadTest::NODNode> nodes;
    const auto ring = [&](int room, int count, float radius, float height, uint16_t flags) {
        const float cx = float(room % kEnemiesGridSide) * kEnemiesRoom + kEnemiesRoom * 0.5f;
        const float cy = float(room / kEnemiesGridSide) * kEnemiesRoom + kEnemiesRoom * 0.5f;
        const int32_t first = int32_t(nodes.size());
        for (int i = 0; i < count; ++i) {
            const float a = 6.2831853f * float(i) / float(count);
            zadTest::NODNode n;
            n.group = uint16_t(room);
            n.position = zadTest::worldDetail::File(cx + radius * std::cos(a), cy + radius * std::sin(a), height);
            n.flags = flags;
            n.links = {first + (i + 1) % count, first + (i + count - 1) % count};
            nodes.push_back(n);
        }
    };
    if (crawlers) {
        ring(0, 8, 150.0f, -25.0f, 1);
        for (int i = 0; i < 50; ++i) {
            zadTest::NMERecord r;
            r.type = 32;
            r.group = 0;
            const float a = 6.2831853f * float(i) / 50.0f;
            const float radius = 40.0f + float(i % 5) * 30.0f;
            r.origin = zadTest::worldDetail::File(200.0f + radius * std::cos(a), 200.0f + radius * std::sin(a), -25.0f);
            r.forward = zadTest::worldDetail::File(-std::sin(a), std::cos(a), 0.0f);
            r.up = zadTest::worldDetail::File(0.0f, 0.0f, 1.0f);
            records.push_back(r);
        }
    } else {
        for (int room = 0; room < kEnemiesGridSide * kEnemiesGridSide; ++room) {
            ring(room, 4, 120.0f, 0.0f, 0);
            zadTest::NMERecord r;
            r.type = 31;
            r.group = uint16_t(room);
            r.origin = zadTest::worldDetail::File(float(room % kEnemiesGridSide) * kEnemiesRoom + 200.0f,
                                     float(room / kEnemiesGridSide) * kEnemiesRoom + 200.0f, 0.0f);
            r.forward = zadTest::worldDetail::File(1.0f, 0.0f, 0.0f);
            r.up = zadTest::worldDetail::File(0.0f, 0.0f, 1.0f);
            records.push_back(r);
        }
    }
    f.extraFiles.push_back({"nme", zadTest::WriteNME(records)});
    f.extraFiles.push_back({"nod", zadTest::WriteNOD(nodes)});
    zadTest::AddWorldLevelFiles(setup.levels->Pak(), f);
    const std::string base = std::string("levels/") + map + "/" + map + ".";
    for (const auto& extra : f.extraFiles) {
        setup.levels->Pak().Add(base + extra.first, extra.second);
    }
    return true;
}

// A game with the grid level loaded and a ship in the middle room (player 0's, active).
struct EnemiesGridRun {
    explicit EnemiesGridRun(const char* map, bool crawlers)
    {
        static const bool flyers = EnemiesAddGrid("enemygrid", false);
        static const bool crawling = EnemiesAddGrid("crawlgrid", true);
        (void)flyers;
        (void)crawling;
        game->Init();
        game->Start();
        EnemiesReadBlocks();
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        ok = level.Load(zadStr((std::string("levels/") + map + "/" + map).c_str()));
        ship = new zadPuppet();
        ship->m_origin = crawlers ? zadVec3(300, 300, 0) : zadVec3(4 * kEnemiesRoom + 300, 4 * kEnemiesRoom + 300, 0);
        ship->m_group = crawlers ? 0 : 44;
        ship->m_radius = 10.0f;
        ship->UpdateBounds();
        ship->LinkToGroups();
        ship->AttachToPlayer(0);
        game->m_players[0].m_state = PLAYERSTATE_ACTIVE;
        zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
        for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
            if (zadCorvathEnemy* e = zadObject::Cast<zadCorvathEnemy>(n->Owner())) {
                if (!e->IsRemoved()) {
                    enemies.push_back(e);
                }
            }
        }
    }
    ~EnemiesGridRun()
    {
        game->m_players[0].m_state = PLAYERSTATE_NONE;
        game->m_players[0].m_pActor = nullptr;
        ship->Remove();
        delete ship;
    }
    // One tic of the enemies (each Tick is what the game times into "AI Time"), the ship held still.
    void Tic()
    {
        ship->m_velocity = zadVec3(0, 0, 0);
        ship->m_thrust = zadVec3(0, 0, 0);
        for (zadCorvathEnemy* e : enemies) {
            if (!e->IsRemoved()) {
                e->Tick();
            }
        }
    }
    int32 Awake() const
    {
        int32 awake = 0;
        for (zadCorvathEnemy* e : enemies) {
            const zadCorvathAIBrain* b = e->IsRemoved() ? nullptr : e->Brain();
            awake += b != nullptr && (b->m_dwFlags & AISENSE_AWAKE) != 0 ? 1 : 0;
        }
        return awake;
    }

    zadTest::GameScope game;
    zadPuppet* ship = nullptr;
    std::vector<zadCorvathEnemy*> enemies;
    bool ok = false;
};

std::vector<zadCorvathEnemy*> EnemiesAll()
{
    std::vector<zadCorvathEnemy*> out;
    zadLinkList<zadGameObject>* head = zadGameObjectHelperLocal::Get().GetObjectList();
    for (zadLinkList<zadGameObject>* n = head->Next(); n != head; n = n->Next()) {
        if (zadCorvathEnemy* e = zadObject::Cast<zadCorvathEnemy>(n->Owner())) {
            out.push_back(e);
        }
    }
    return out;
}

// The queries one tic of the enemies made, counted in their run, for the plain loops beside them.
struct EnemiesQueries {
    double traces = 0.0;
    double sweeps = 0.0;
    double groupMoves = 0.0;
};
EnemiesQueries& EnemiesFlyerQueries()
{
    static EnemiesQueries queries;
    return queries;
}
EnemiesQueries& EnemiesCrawlerQueries()
{
    static EnemiesQueries queries;
    return queries;
}

struct EnemiesCounts {
    uint64_t traces = zadCorvathCollision::cTraceLineCalls.load();
    uint64_t sweeps = zadCorvathCollision::cSweepObjectCalls.load();
    uint64_t groupMoves = zadCorvathCollision::cGroupAfterMoveCalls.load();
    uint64_t allocations = sEnemiesAllocations.load();
};

// The heap allocations of one gathered frame (BuildSubViews) from the ship's room, after warm-up.
double EnemiesFrameAllocations(const zadVec3& eye, int32 group)
{
    static const bool commands = [] {
        // Commands run at once: each frame's sub-views are gathered in that frame.
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        return true;
    }();
    (void)commands;
    double counted = 0.0;
    for (int32 frame = 0; frame < 8; ++frame) {
        const uint64_t before = sEnemiesAllocations.load();
        zadCorvathLocalSubView* view = SubView_GetList().Add(0, group);
        zadTest::SetupWorldView(view->m_view, eye, 45.0f);
        view->m_width = 640;
        view->m_height = 360;
        view->m_iLocalPlayer = -1;
        SubView_GetList().BuildSubViews();
        SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
        if (frame >= 4) {
            counted += double(sEnemiesAllocations.load() - before);
        }
    }
    return counted / 4.0;
}

void BM_GridFlyers_AITic(benchmark::State& state)
{
    EnemiesGridRun run("enemygrid", false);
    if (!run.ok || run.enemies.size() != 100) {
        state.SkipWithError("the grid did not load its 100 flyers");
        return;
    }
    for (int32 i = 0; i < 240; ++i) {
        run.Tic();
    }
    const EnemiesCounts start;
    for (auto _ : state) {
        run.Tic();
    }
    const EnemiesCounts end;
    const double n = double(state.iterations());
    EnemiesQueries& q = EnemiesFlyerQueries();
    q.traces = double(end.traces - start.traces) / n;
    q.sweeps = double(end.sweeps - start.sweeps) / n;
    state.counters["traces"] = q.traces;
    state.counters["sweeps"] = q.sweeps;
    state.counters["awake"] = double(run.Awake());
    state.counters["allocs_per_tic"] = double(end.allocations - start.allocations) / n;
    const double withEnemies = EnemiesFrameAllocations(run.ship->m_origin - zadVec3(150, 150, 0), run.ship->m_group);
    state.counters["allocs_per_frame"] = withEnemies;
    for (zadCorvathEnemy* e : run.enemies) {
        e->m_actorFlags |= zadActor::kFlagHidden;
    }
    state.counters["allocs_per_frame_hidden"] =
        EnemiesFrameAllocations(run.ship->m_origin - zadVec3(150, 150, 0), run.ship->m_group);
}

// As many SweepObject calls (a flyer's move from each flyer's spot) and TraceLine calls (sight lines
// to the ship; the sweeps' own rays count toward them) as one tic of the flyers made.
void BM_GridFlyers_PlainQueries(benchmark::State& state)
{
    EnemiesGridRun run("enemygrid", false);
    const EnemiesQueries q = EnemiesFlyerQueries();
    if (!run.ok || q.traces == 0.0) {
        state.SkipWithError("no flyer run to match");
        return;
    }
    std::vector<std::pair<zadVec3, int32>> spots;
    for (zadCorvathEnemy* e : run.enemies) {
        spots.emplace_back(e->m_origin, e->m_group); // left in place: the queries meet them as the tic's do
    }
    zadCorvathObject mover;
    mover.m_link.Remove();
    mover.m_autoLevelFactor = 0.0f;
    const uint64_t sweeps = uint64_t(q.sweeps + 0.5);
    const uint64_t traces = uint64_t(q.traces + 0.5);
    for (auto _ : state) {
        const uint64_t first = zadCorvathCollision::cTraceLineCalls.load();
        for (uint64_t i = 0; i < sweeps; ++i) {
            const auto& spot = spots[i % spots.size()];
            mover.m_origin = spot.first;
            mover.m_group = spot.second;
            mover.m_move = zadVec3(2.0f, 1.0f, 0.0f);
            zadCorvathSweepResult result;
            benchmark::DoNotOptimize(zadCorvathCollision::SweepObject(result, mover, 28.0f, 1.0f, true));
        }
        for (uint64_t i = 0; zadCorvathCollision::cTraceLineCalls.load() - first < traces; ++i) {
            const auto& spot = spots[i % spots.size()];
            zadCorvathTraceResult result;
            benchmark::DoNotOptimize(zadCorvathCollision::TraceLine(result, spot.first, run.ship->m_origin, spot.second,
                                                                    run.enemies[i % run.enemies.size()], 0, nullptr));
        }
    }
    state.counters["traces"] = double(traces);
    state.counters["sweeps"] = double(sweeps);
}

void BM_GridCrawlers_AITic(benchmark::State& state)
{
    EnemiesGridRun run("crawlgrid", true);
    if (!run.ok || run.enemies.size() != 50) {
        state.SkipWithError("the grid did not load its 50 crawlers");
        return;
    }
    for (int32 i = 0; i < 240; ++i) {
        run.Tic();
    }
    const EnemiesCounts start;
    for (auto _ : state) {
        run.Tic();
    }
    const EnemiesCounts end;
    const double n = double(state.iterations());
    EnemiesQueries& q = EnemiesCrawlerQueries();
    q.traces = double(end.traces - start.traces) / n;
    q.groupMoves = double(end.groupMoves - start.groupMoves) / n;
    state.counters["traces"] = q.traces;
    state.counters["group_moves"] = q.groupMoves;
    state.counters["awake"] = double(run.Awake());
    state.counters["allocs_per_tic"] = double(end.allocations - start.allocations) / n;
}

// As many 1000-unit downward TraceLine calls from the crawlers' spots, and GroupAfterMove and
// LinkToGroups calls, as one tic of the crawlers made.
void BM_GridCrawlers_PlainQueries(benchmark::State& state)
{
    EnemiesGridRun run("crawlgrid", true);
    const EnemiesQueries q = EnemiesCrawlerQueries();
    if (!run.ok || q.traces == 0.0) {
        state.SkipWithError("no crawler run to match");
        return;
    }
    std::vector<std::pair<zadVec3, int32>> spots;
    for (zadCorvathEnemy* e : run.enemies) {
        spots.emplace_back(e->m_origin, e->m_group); // left in place: the queries meet them as the tic's do
    }
    zadCorvathObject mover;
    mover.m_link.Remove();
    mover.m_radius = 30.0f;
    const uint64_t traces = uint64_t(q.traces + 0.5);
    const uint64_t groupMoves = uint64_t(q.groupMoves + 0.5);
    for (auto _ : state) {
        for (uint64_t i = 0; i < traces; ++i) {
            const auto& spot = spots[i % spots.size()];
            zadCorvathTraceResult result;
            benchmark::DoNotOptimize(zadCorvathCollision::TraceLine(result, spot.first, spot.first - zadVec3(0, 0, 1000),
                                                                    spot.second, run.enemies[i % run.enemies.size()],
                                                                    0, nullptr));
        }
        for (uint64_t i = 0; i < groupMoves; ++i) {
            const auto& spot = spots[i % spots.size()];
            mover.m_origin = spot.first + zadVec3(1.5f, 0.5f, 0.0f);
            mover.m_group = zadCorvathCollision::GroupAfterMove(spot.first, mover.m_origin, spot.second);
            mover.UpdateBounds();
            mover.LinkToGroups();
        }
    }
    mover.UnlinkGroups();
    state.counters["traces"] = double(traces);
    state.counters["group_moves"] = double(groupMoves);
}

// The flyers' ratio is read from the medians of the CPU times of five repetitions each (single runs
// on a loaded machine varied up to 3x).
BENCHMARK(BM_GridFlyers_AITic)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridFlyers_PlainQueries)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridCrawlers_AITic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridCrawlers_PlainQueries)->Unit(benchmark::kMicrosecond);

// ---- the enemy file --------------------------------------------------------------------------------

// 1000 flyers' records over the grid's rooms.
const std::string& EnemiesThousandRecords()
{
    static const std::string bytes = [] {
        std::vector<zadTest::NMERecord> records;
        for (int i = 0; i < 1000; ++i) {
            zadTest::NMERecord r;
            r.type = 31;
            const int room = i % (kEnemiesGridSide * kEnemiesGridSide);
            r.group = uint16_t(room);
            r.origin = zadTest::worldDetail::File(float(room % kEnemiesGridSide) * kEnemiesRoom + 40.0f + float(i / 100) * 30.0f,
                                     float(room / kEnemiesGridSide) * kEnemiesRoom + 200.0f, 0.0f);
            r.forward = zadTest::worldDetail::File(1.0f, 0.0f, 0.0f);
            r.up = zadTest::worldDetail::File(0.0f, 0.0f, 1.0f);
            r.pickupType = 5;
            records.push_back(r);
        }
        return zadTest::WriteNME(records);
    }();
    return bytes;
}

void BM_NME_Read(benchmark::State& state)
{
    const std::string& bytes = EnemiesThousandRecords();
    for (auto _ : state) {
        zadFixedArray<zadCorvathEnemySpawnRecord> records;
        benchmark::DoNotOptimize(Enemy_ReadNME(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                               "levels/bench/bench.nme", records));
        benchmark::DoNotOptimize(records.Length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same bytes decoded by a plain loop: the fields copied out little-endian, the vectors' axes
// swapped into the world's (file y and z trade places).
void BM_NME_PlainDecode(benchmark::State& state)
{
    const std::string& bytes = EnemiesThousandRecords();
    const uint8* data = reinterpret_cast<const uint8*>(bytes.data());
    for (auto _ : state) {
        int16 count = 0;
        std::memcpy(&count, data + 8, 2);
        std::vector<zadCorvathEnemySpawnRecord> records(size_t(count > 0 ? count : 0));
        const uint8* p = data + 10;
        const auto u16 = [&p] {
            uint16 v;
            std::memcpy(&v, p, 2);
            p += 2;
            return v;
        };
        const auto f32 = [&p] {
            float v;
            std::memcpy(&v, p, 4);
            p += 4;
            return v;
        };
        const auto vec = [&f32] {
            const float x = f32(), y = f32(), z = f32();
            return zadVec3(x, z, y);
        };
        for (size_t n = 0; n < records.size(); ++n) {
            zadCorvathEnemySpawnRecord& r = records[n];
            r.group = u16();
            r.type = u16();
            r.genType = u16();
            r.origin = vec();
            r.forward = vec();
            r.up = vec();
            r.deathTriggerMod = int16(u16());
            uint32 mask;
            std::memcpy(&mask, p, 4);
            p += 4;
            r.nodeMask = mask;
            r.pickupType = int16(u16());
            r.leaderIndex = int16(u16());
            r.genDelay = f32();
            r.index = int32(n);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Read with the spawns into the loaded grid (the spawned enemies removed and freed outside the timing).
void BM_NME_ReadAndSpawn(benchmark::State& state)
{
    EnemiesGridRun run("enemygrid", false);
    if (!run.ok) {
        state.SkipWithError("the grid did not load");
        return;
    }
    const std::string& bytes = EnemiesThousandRecords();
    const std::vector<zadCorvathEnemy*> before = EnemiesAll();
    size_t spawned = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Enemy_LoadNME(*zadCorvathGame::GetLevel().Get(),
                                               reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                               "levels/bench/bench.nme"));
        state.PauseTiming();
        std::vector<zadCorvathEnemy*> made;
        for (zadCorvathEnemy* e : EnemiesAll()) {
            if (std::find(before.begin(), before.end(), e) == before.end()) {
                made.push_back(e);
            }
        }
        spawned = made.size();
        for (zadCorvathEnemy* e : made) {
            if (!e->IsRemoved()) {
                e->Remove();
            }
        }
        for (zadCorvathEnemy* e : made) {
            e->OnRemove();
            delete e;
        }
        zadRefCountLookupBase::DiscardAllPending();
        state.ResumeTiming();
    }
    state.counters["spawned"] = double(spawned);
}

BENCHMARK(BM_NME_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NME_PlainDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NME_ReadAndSpawn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
