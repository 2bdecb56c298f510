// Particles beside what they are measured against, in one run:
//  - ParticleTic/N: one game tic of N bouncing particles (projectiles reflecting off every wall
//    and floor) spread over a generated 10 x 10-room level, beside BareTraceLoop/N: one TraceLine
//    and a position add per particle on plain structs. Both play a fixed number of tics
//    (ZAD_BENCH_TICS, support/ticBenchmark.h), each in a *TimedTic function of its own, so
//    `scripts/bench.sh --callgrind particles 'ParticleTic|BareTrace'` counts their instructions a
//    tic. Counters: "budget_ms" is 2 ms for 2 000 particles (12 % of a 16.7 ms frame),
//    "pool_high_water" the particle objects the pool made, "particle_bytes" sizeof(zadParticle);
//  - ParticleSpawn: 10 000 spawns of a three-definition effect after a warm-up (every 128 spawns
//    the particles go back to the pool, with the clock stopped), beside PlainDraws: the same
//    random draws per particle (life, offset, direction, scale, colour) written into a
//    preallocated array whose slots are used again every 128 spawns. "allocations"
//    counts this program's operator new calls per iteration, "pool_objects_made" the particle
//    objects made after the warm-up and "page_faults" the minor page faults per iteration;
//  - ParticlePreload: the game-start preload of the game's own effect files (data/particles)
//    by a fresh manager, beside LexEffectFiles: the same files opened through the preprocessor
//    and lexed, token by token, with nothing read into a definition;
//  - SpriteSortPack/N: the gather's draw records of N sprites (DrawParticleSprite) and the pass
//    that sorts and packs them (RenderParticles, instanced path, on the recording device),
//    beside StableSortCopy/N: std::stable_sort of the same records by distance and a copy of
//    their instance data;
//  - FindLensFlare: a flare looked up by name with 5 000 other files in the package, beside an
//    std::unordered_map lookup of the same name;
//  - TrailFrameData: the frame data 1 000 loop trails of 40 edges (a profile of 4 lines) take when
//    drawn in two sub-views (the gather's trail lists, the geometry and the commands), as the
//    counters "frame_data_bytes" and "frame_data_mib" (the target: within 16 MiB of the 64 MiB
//    block); the time is that of drawing them.
#include "support/memoryPak.h"
#include "support/quietApp.h"
#include "support/recordingRHI.h"
#include "support/screenPassFakes.h"
#include "support/ticBenchmark.h"
#include "support/worldLevels.h"

#include "core/cvar.h"
#include "core/parser.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particle.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleManagerLocal.h"
#include "game/particles/particleRender.h"
#include "game/trails/trail.h"
#include "game/trails/trailManager.h"
#include "game/model/worldPass.h"
#include "game/refCountLookup.h"
#include "math/scalarMath.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderResource.h"
#include "renderer/sprite.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
std::atomic<uint64_t> sParticleBenchAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sParticleBenchMalloc)(size_t) = std::malloc;
void (*volatile sParticleBenchFree)(void*) = std::free;
} // namespace

void* operator new(size_t size)
{
    sParticleBenchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sParticleBenchMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sParticleBenchFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sParticleBenchFree(p);
}

namespace {

const uint8 kParticleBenchWhite[4] = {255, 255, 255, 255};
constexpr int kGridSide = 10;

// The world: a quiet application, a package in memory, the recording device, an object list and
// id table of the benchmark's own, and the 10 x 10-room level.
struct ParticleBenchWorld {
    ParticleBenchWorld()
    {
        zadPlatform::cApp = &app;
        helper.SetObjectList(&list);
        helper.SetObjectIdTable(&ids);
        zadTest::AddWorldLevelFiles(pak.Get(), zadTest::WorldGridLevel(kGridSide));
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        loaded = level.Load("levels/grid/grid");
        // Re-read effects take the type ids they had.
        ParticleDefs_SetConflictHandler([](int32, const char*, const char*) { return true; });
        pak->Add("particles/bench_bouncer.particle",
                 "fx [1] = { typeID = -1 { bProjectile = 1 probability = 100 instances = 1 frames = 1000000 "
                 "velocity = 8 airFriction = 1 onCollideWall = 4 onCollideFloor = 4 bounceEnergy = 1 } }\n");
        pak->Add("particles/bench_three.particle",
                 "fx [3] = { typeID = -1\n"
                 "{ probability = 100 instances = 1 frames = 30 framesRandom = 10 direction = { 0 1 0 } "
                 "directionRandom = { 0.5 0.5 0.5 } velocity = 4 velocityRandom = 2 scale = { 1 1 1 } "
                 "scaleRandom = { 0.5 0.5 0.5 } }\n"
                 "{ probability = 60 instances = 2 instancesRandom = 1 frames = 20 translationRandom = { 5 5 5 } "
                 "whiteColor1 = { 1 0.5 0 } hueRandom = 0.1 }\n"
                 "{ probability = 100 instances = 1 frames = 10 rotationRandom = { 0 0 3.14 } } }\n");
    }
    ~ParticleBenchWorld()
    {
        list.RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        ids.Clear();
    }

    zadTest::QuietApp app;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectListHost host;
    zadGameObjectList list{&host};
    zadGameObjectIdTable ids;
    bool loaded = false;
};

ParticleBenchWorld& World()
{
    static ParticleBenchWorld* world = new ParticleBenchWorld(); // left to the end of the process
    return *world;
}

// A point inside room r of the grid, away from its walls, and a direction 8 units long.
struct ParticleBenchStart {
    zadVec3 origin, velocity;
    int32 group;
};

std::vector<ParticleBenchStart> ParticleBenchStarts(int count)
{
    std::mt19937 random(4321);
    std::uniform_real_distribution<float> inside(40.0f, 360.0f);
    std::uniform_real_distribution<float> height(-80.0f, 80.0f);
    std::uniform_real_distribution<float> axis(-1.0f, 1.0f);
    std::vector<ParticleBenchStart> starts;
    for (int i = 0; i < count; ++i) {
        const int32 room = int32(i % (kGridSide * kGridSide));
        const float x0 = float(room % kGridSide) * 400.0f, y0 = float(room / kGridSide) * 400.0f;
        zadVec3 direction(axis(random), axis(random), axis(random) * 0.5f);
        if (direction.Unit() < 0.1f) {
            direction = zadVec3(1, 0, 0);
        }
        direction = direction * (8.0f / direction.Unit());
        starts.push_back({zadVec3(x0 + inside(random), y0 + inside(random), height(random)), direction, room});
    }
    return starts;
}

// One tic of the object loop (callgrind counts this function alone).
__attribute__((noinline)) void ParticleBenchTimedTic(zadGameObjectList& list)
{
    list.TickObjects();
}

void BM_ParticleTic(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    const zadStr effect("particles/bench_bouncer.particle");
    std::vector<zadParticle*> live;
    for (const ParticleBenchStart& s : ParticleBenchStarts(int(state.range(0)))) {
        zadParticle* p = zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), s.origin, zadQuat(), s.group, nullptr,
                                                    -1, 0, kParticleBenchWhite, PARTICLE_NET_NEVER);
        if (p == nullptr) {
            state.SkipWithError("a spawn was refused");
            return;
        }
        p->m_startDelay = 0.0f;
        p->m_velocity = s.velocity;
        p->m_direction = s.velocity * 0.125f;
        live.push_back(p);
    }
    for (auto _ : state) {
        ParticleBenchTimedTic(world.list);
    }
    int64_t alive = 0;
    for (zadParticle* p : live) {
        alive += p->IsRemoved() ? 0 : 1;
        if (!p->IsRemoved()) {
            p->Remove();
        }
    }
    world.list.TickObjects(); // the removed go back to the pool
    state.counters["alive_at_end"] = double(alive);
    state.counters["budget_ms"] = 2.0 * double(state.range(0)) / 2000.0;
    state.counters["pool_high_water"] = double(ParticleManagerLocal().GetObjectCount());
    state.counters["particle_bytes"] = double(sizeof(zadParticle));
}
BENCHMARK(BM_ParticleTic)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(zadTest::BenchmarkTics())
    ->Unit(benchmark::kMicrosecond);

// One tic of the bare loop (callgrind counts this function alone).
__attribute__((noinline)) void BareTraceTimedTic(std::vector<ParticleBenchStart>& moving)
{
    for (ParticleBenchStart& s : moving) {
        zadCorvathTraceResult trace;
        const zadVec3 end = s.origin + s.velocity;
        if (zadCorvathCollision::TraceLine(trace, s.origin, end, s.group, nullptr,
                                           zadCorvathCollision::kTraceWorldOnly, nullptr)) {
            s.velocity = s.velocity * -1.0f;
        } else {
            s.origin = end;
        }
    }
    benchmark::ClobberMemory();
}

void BM_BareTraceLoop(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    std::vector<ParticleBenchStart> moving = ParticleBenchStarts(int(state.range(0)));
    for (auto _ : state) {
        BareTraceTimedTic(moving);
    }
    state.counters["budget_ms"] = 2.0 * double(state.range(0)) / 2000.0;
}
BENCHMARK(BM_BareTraceLoop)
    ->Arg(1000)
    ->Arg(5000)
    ->Iterations(zadTest::BenchmarkTics())
    ->Unit(benchmark::kMicrosecond);

constexpr int kSpawns = 10000;

// `spawns` spawns of the three-definition effect. Every 128 spawns the live particles end, so the
// per-definition limit is never met; with a state, the clock stops while they end and go back to
// the pool (the plain draws free nothing either).
void ParticleBenchSpawnRound(ParticleBenchWorld& world, int spawns, std::vector<zadParticle*>& made,
                             benchmark::State* state = nullptr)
{
    static const zadStr effect("particles/bench_three.particle");
    const zadVec3 at(200, 200, 0);
    for (int i = 0; i < spawns; ++i) {
        zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), at, zadQuat(), 0, nullptr, -1, 0, kParticleBenchWhite,
                                   PARTICLE_NET_NEVER);
        if ((i & 127) == 127) {
            if (state != nullptr) {
                state->PauseTiming();
            }
            made.clear();
            const zadLinkList<zadParticle>* head = ParticleManagerLocal().GetActiveParticles();
            for (const zadLinkList<zadParticle>* n = head->Next(); n != head; n = n->Next()) {
                made.push_back(n->Owner());
            }
            for (zadParticle* p : made) {
                if (!p->IsRemoved()) {
                    p->Remove();
                }
            }
            world.list.TickObjects();
            if (state != nullptr) {
                state->ResumeTiming();
            }
        }
    }
}

// The engine generator's draws one round of spawns makes (the spawn's order of draws: every spread
// draws, whatever its range), counted by stepping a copy of the generator from where the round
// started to where it left it. The colour jitter's draws from the system generator are not
// counted (one a particle of the second definition).
uint64_t ParticleBenchDrawsPerRound()
{
    static const uint64_t draws = [] {
        ParticleBenchWorld& world = World();
        std::vector<zadParticle*> made;
        made.reserve(4 * 384);
        zadMath::SeedRandom(7);
        ParticleBenchSpawnRound(world, kSpawns, made);
        const uint64 start = zadMath::randomSeed;
        ParticleBenchSpawnRound(world, kSpawns, made);
        const uint64 end = zadMath::randomSeed;
        uint64 seed = start;
        uint64_t steps = 0;
        while (seed != end && steps < (uint64_t(1) << 32)) {
            seed = seed * 1664525ull + 221297ull;
            ++steps;
        }
        return steps;
    }();
    return draws;
}

// The process's minor page faults so far.
int64_t ParticleBenchPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_minflt);
}

void BM_ParticleSpawn(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    // Warm-up: the effect read and the pool grown to what a round needs.
    std::vector<zadParticle*> made;
    made.reserve(4 * 384);
    ParticleBenchSpawnRound(world, kSpawns, made);
    uint64_t allocations = 0;
    const int32 objectsBefore = ParticleManagerLocal().GetObjectCount();
    const int64_t faultsBefore = ParticleBenchPageFaults();
    for (auto _ : state) {
        const uint64_t before = sParticleBenchAllocations.load(std::memory_order_relaxed);
        ParticleBenchSpawnRound(world, kSpawns, made, &state);
        allocations += sParticleBenchAllocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocations"] = double(allocations) / double(state.iterations());
    // Steady spawns: no particle object made and no page touched for the first time after the
    // warm-up (both 0 when the warm-up reached the pool's high-water mark).
    state.counters["pool_objects_made"] = double(ParticleManagerLocal().GetObjectCount() - objectsBefore);
    state.counters["page_faults"] = double(ParticleBenchPageFaults() - faultsBefore) / double(state.iterations());
    state.counters["draws_per_spawn"] = double(ParticleBenchDrawsPerRound()) / double(kSpawns);
}
BENCHMARK(BM_ParticleSpawn)->Unit(benchmark::kMillisecond);

// What a spawn draws for one particle, written into a preallocated slot: the same number of draws
// from the engine generator as the spawns make (measured above), spread over the spawns, and
// written into the fields of the particles a spawn makes. The slots are used again every 128
// spawns, as the spawns take the same pooled particles again after each 128: both columns write
// into memory they wrote a moment before (a fresh slot for each of the 10 000 spawns streamed
// 7.7 MB a round through the shared cache, and the column's time followed the other processes'
// use of it).
struct PlainParticle {
    float fields[48];
};

void BM_PlainDraws(benchmark::State& state)
{
    const uint64_t draws = ParticleBenchDrawsPerRound();
    if (draws == 0) {
        state.SkipWithError("no draws counted");
        return;
    }
    std::vector<PlainParticle> slots(size_t(128) * 5); // at most five particles a spawn
    zadMath::SeedRandom(7);
    const int64_t faultsBefore = ParticleBenchPageFaults();
    for (auto _ : state) {
        size_t n = 0;
        for (int i = 0; i < kSpawns; ++i) {
            const uint64_t count = draws * uint64_t(i + 1) / kSpawns - draws * uint64_t(i) / kSpawns;
            // One, then 60 % of the time one to three, then one particle, as the effect makes.
            const int particles = 2 + ((i % 5) < 3 ? 1 + i % 3 : 0);
            for (uint64_t k = 0; k < count; ++k) {
                PlainParticle& p = slots[n + size_t(k % uint64_t(particles))];
                p.fields[k % 48] = 30.0f + zadMath::RandFloat() * 10.0f;
            }
            n = (i & 127) == 127 ? 0 : n + size_t(particles);
        }
        benchmark::DoNotOptimize(slots.data());
        benchmark::ClobberMemory();
    }
    state.counters["page_faults"] = double(ParticleBenchPageFaults() - faultsBefore) / double(state.iterations());
    state.counters["draws_per_spawn"] = double(draws) / double(kSpawns);
}
BENCHMARK(BM_PlainDraws)->Unit(benchmark::kMillisecond);

// The game's own effect files, by package name and text.
const std::vector<std::pair<std::string, std::string>>& GameEffectFiles()
{
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        std::vector<std::pair<std::string, std::string>> out;
        const std::filesystem::path dir = std::filesystem::path(ZAD_SOURCE_DIR) / "data" / "particles";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().extension() != ".particle") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            out.emplace_back("particles/" + entry.path().filename().string(), text.str());
        }
        std::sort(out.begin(), out.end());
        return out;
    }();
    return files;
}

// A package of the game's effect files (and nothing else under "particles/").
struct ParticleBenchEffectPak {
    ParticleBenchEffectPak()
    {
        zadPlatform::cApp = &app;
        ParticleDefs_SetConflictHandler([](int32, const char*, const char*) { return true; });
        for (const auto& [name, text] : GameEffectFiles()) {
            pak->Add(name, text);
        }
    }
    zadTest::QuietApp app;
    zadTest::ScopedMemoryPak pak;
};

void BM_ParticlePreload(benchmark::State& state)
{
    ParticleBenchEffectPak files;
    if (GameEffectFiles().empty()) {
        state.SkipWithError("no effect files");
        return;
    }
    for (auto _ : state) {
        zadParticleManagerLocal manager;
        manager.Preload();
        benchmark::DoNotOptimize(&manager);
    }
    state.counters["files"] = double(GameEffectFiles().size());
}
BENCHMARK(BM_ParticlePreload)->Unit(benchmark::kMillisecond);

void BM_LexEffectFiles(benchmark::State& state)
{
    ParticleBenchEffectPak files;
    int64_t tokens = 0;
    for (auto _ : state) {
        for (const auto& file : GameEffectFiles()) {
            zadScopedParser parser;
            zadStr diagnostics;
            zadLexer* lexer = parser->OpenPreprocessed(file.first.c_str(), nullptr, &diagnostics);
            if (lexer == nullptr) {
                continue;
            }
            while (lexer->ReadToken()) {
                ++tokens;
            }
        }
    }
    state.counters["tokens"] = double(tokens) / double(state.iterations());
}
BENCHMARK(BM_LexEffectFiles)->Unit(benchmark::kMillisecond);

// N depth-tested sprites of 32 definitions (one texture: one batch) in front of a view in the grid's
// first room.
struct SpriteBenchScene {
    explicit SpriteBenchScene(int count)
    {
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        zadRenderResource::InitAll();
        for (int32 i = 0; i < 2; ++i) {
            sheet.m_sprites.Push(spriteInfo_s{i, 16 * i, 0, 16, 8, 0.5f * float(i), 0.5f * float(i + 1), 0.0f, 1.0f});
        }
        zadTest::SetupWorldView(view, zadVec3(20, 20, 0), 45.0f, 1280, 720);
        std::mt19937 random(99);
        std::uniform_real_distribution<float> inside(60.0f, 380.0f);
        std::uniform_real_distribution<float> height(-80.0f, 80.0f);
        // A definition has at most 384 live particles: 32 definitions hold 10 000.
        std::vector<std::string> kinds;
        for (int k = 0; k < 32; ++k) {
            kinds.push_back("particles/bench_sprite" + std::to_string(k) + ".particle");
            World().pak->Add(kinds.back(), "fx [1] = { typeID = -1 { probability = 100 instances = 1 "
                                           "frames = 1000000 bAdditive = 1 bDepthBuffer = 1 } }\n");
        }
        for (int i = 0; i < count; ++i) {
            zadParticle* p =
                zadGame::cParticles->Spawn(zadStr(kinds[size_t(i) % kinds.size()].c_str()), nullptr, zadVec3(),
                                           zadVec3(inside(random), inside(random), height(random)), zadQuat(), 0,
                                           nullptr, -1, 0, kParticleBenchWhite, PARTICLE_NET_NEVER);
            if (p != nullptr) {
                p->m_pInfo->pSpriteSheet = &sheet;
                p->m_startDelay = 0.0f;
                particles.push_back(p);
            }
        }
    }
    ~SpriteBenchScene()
    {
        for (zadParticle* p : particles) {
            p->Remove();
        }
        World().list.TickObjects();
        zadRenderResource::ReleaseAll();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
    }
    zadTest::ScopedRenderViewBlock block;
    sprite_s sheet;
    zadRenderView view;
    std::vector<zadParticle*> particles;
};

void BM_SpriteSortPack(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    const std::string saved = r_rhirenderfamily.GetString();
    r_rhirenderfamily.Set("vulkan");
    SpriteBenchScene scene(int(state.range(0)));
    zadRenderCommandList& commands = Render_GetCommandList();
    int64_t records = 0;
    const auto frame = [&] {
        commands.SwapFrameData();
        zadParticleSpriteList sprites;
        for (zadParticle* p : scene.particles) {
            DrawParticleSprite(scene.view, sprites, *p);
        }
        RenderParticles(scene.view, sprites, nullptr);
        return sprites.Count();
    };
    const auto execute = [&] {
        world.rhi.log.Clear();
        commands.ExecuteCommands(commands.m_current.load());
    };
    // Warm-up: every buffer of the ring of 16 made and the sort's storage grown, as in a running game.
    for (int i = 0; i < 2 * 16; ++i) {
        frame();
        execute();
    }
    for (auto _ : state) {
        records += frame();
        state.PauseTiming();
        execute();
        state.ResumeTiming();
    }
    r_rhirenderfamily.Set(saved.c_str());
    state.counters["records"] = double(records) / double(state.iterations());
}
BENCHMARK(BM_SpriteSortPack)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_StableSortCopy(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    std::vector<zadParticleDrawRecord> gathered;
    {
        SpriteBenchScene scene(int(state.range(0)));
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.SwapFrameData();
        zadParticleSpriteList sprites;
        for (zadParticle* p : scene.particles) {
            DrawParticleSprite(scene.view, sprites, *p);
        }
        for (auto* node = sprites.Head(); node != nullptr; node = node->pNext) {
            gathered.push_back(node->payload);
        }
        commands.ExecuteCommands(commands.m_current.load());
    }
    const zadVec3 eye(20, 20, 0);
    std::vector<zadParticleDrawRecord> records(gathered.size());
    std::vector<decltype(zadParticleDrawRecord::instance)> packed(gathered.size());
    for (auto _ : state) {
        std::copy(gathered.begin(), gathered.end(), records.begin());
        std::stable_sort(records.begin(), records.end(),
                         [&eye](const zadParticleDrawRecord& a, const zadParticleDrawRecord& b) {
                             const zadVec3 pa(a.instance.matrix[12], a.instance.matrix[13], a.instance.matrix[14]);
                             const zadVec3 pb(b.instance.matrix[12], b.instance.matrix[13], b.instance.matrix[14]);
                             return pa.DistanceSq(eye) > pb.DistanceSq(eye);
                         });
        for (size_t i = 0; i < records.size(); ++i) {
            packed[i] = records[i].instance;
        }
        benchmark::DoNotOptimize(packed.data());
        benchmark::ClobberMemory();
    }
    state.counters["records"] = double(records.size());
}
BENCHMARK(BM_StableSortCopy)->Arg(10000)->Unit(benchmark::kMicrosecond);

// 5 000 files in the package besides the flare.
struct FlareBenchPak {
    FlareBenchPak()
    {
        zadPlatform::cApp = &app;
        for (int i = 0; i < 5000; ++i) {
            pak->Add("textures/bench/file" + std::to_string(i) + ".png", "x");
        }
        pak->Add("lensflares/bench.zlf",
                 "numlensflares 1 {\n    { spriteindex 0 scale 12 offset 0 color 255 190 120 }\n}\n");
    }
    zadTest::QuietApp app;
    zadTest::ScopedMemoryPak pak;
};

void BM_FindLensFlare(benchmark::State& state)
{
    FlareBenchPak files;
    const zadStr name("lensflares/bench.zlf");
    LensFlareManager().LoadLensFlares();
    int64_t found = 0;
    for (auto _ : state) {
        found += LensFlareManager().FindLensFlare(name) != nullptr ? 1 : 0;
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_FindLensFlare);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<std::string, int> flares;
    for (int i = 0; i < 5000; ++i) {
        flares.emplace("textures/bench/file" + std::to_string(i) + ".png", i);
    }
    flares.emplace("lensflares/bench.zlf", -1);
    const std::string name("lensflares/bench.zlf");
    int64_t found = 0;
    for (auto _ : state) {
        auto it = flares.find(name);
        found += it != flares.end() ? 1 : 0;
        benchmark::DoNotOptimize(it);
    }
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookup);

} // namespace

constexpr int kBenchTrails = 1000;
constexpr int kBenchTrailEdges = 40;

void BM_TrailFrameData(benchmark::State& state)
{
    ParticleBenchWorld& world = World();
    if (!world.loaded) {
        state.SkipWithError("the level did not load");
        return;
    }
    zadTest::ScopedWindowSize window(640, 360);
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    const bool threaded = commands.m_bThreaded;
    commands.m_bThreaded = false;
    zadRenderResource::InitAll();
    world.pak->Add("trails/bench_loop.trail",
                   "trail { totalTime = 100000 edgeTime = 1000 loop = 1 edges [4] = { { point1 = { 4 0 0 } } "
                   "{ point1 = { 0 4 0 } } { point1 = { -4 0 0 } } { point1 = { 0 -4 0 } } } }\n");
    world.pak->Add("particles/bench_trailed.particle",
                   "fx [1] = { typeID = -1 { bProjectile = 1 probability = 100 instances = 1 frames = 1000000 "
                   "trail_1 = \"trails/bench_loop.trail\" } }\n");
    const zadStr effect("particles/bench_trailed.particle");
    std::vector<zadParticle*> live;
    std::vector<zadTrail*> trails;
    for (const ParticleBenchStart& s : ParticleBenchStarts(kBenchTrails)) {
        zadParticle* p = zadGame::cParticles->Spawn(effect, nullptr, zadVec3(), s.origin, zadQuat(), s.group, nullptr,
                                                    -1, 0, kParticleBenchWhite, PARTICLE_NET_NEVER);
        if (p == nullptr || p->m_trails.Next() == &p->m_trails) {
            state.SkipWithError("a trailed particle was refused");
            return;
        }
        live.push_back(p);
        trails.push_back(p->m_trails.Next()->Owner());
    }
    // Two edges at the spawn, then one a tic while the particles move.
    for (int tic = 2; tic < kBenchTrailEdges; ++tic) {
        for (zadParticle* p : live) {
            p->m_origin += p->m_direction * 0.125f + zadVec3(0.5f, 0.5f, 0.0f);
        }
        zadGame::cTrails->UpdateTrails();
    }
    int64_t edges = 0;
    for (zadTrail* t : trails) {
        edges += t->CountEdges();
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        const int32 block = commands.m_current.load();
        const uint64_t before = commands.GetOffset(block);
        zadCorvathLocalSubView* views[2] = {SubView_GetList().Add(0, 0), SubView_GetList().Add(0, 55)};
        zadTest::SetupWorldView(views[0]->m_view, zadVec3(2000, 2000, 0), 45.0f);
        zadTest::SetupWorldView(views[1]->m_view, zadVec3(2200, 2200, 50), 225.0f);
        for (zadCorvathLocalSubView* view : views) {
            view->m_width = 640;
            view->m_height = 360;
            for (zadTrail* t : trails) {
                *view->m_trails.Add() = t;
            }
            DrawTrails(*view);
        }
        bytes = commands.GetOffset(block) - before;
        state.PauseTiming();
        SubView_GetList().DestroyBuffer(block);
        commands.SwapFrameData();
        commands.SwapFrameData();
        state.ResumeTiming();
    }
    for (zadParticle* p : live) {
        p->Remove();
    }
    world.list.TickObjects();
    zadGame::cTrails->UpdateTrails();
    zadRenderResource::ReleaseAll();
    commands.Shutdown();
    commands.m_bThreaded = threaded;
    state.counters["frame_data_bytes"] = double(bytes);
    state.counters["frame_data_mib"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["edges_per_trail"] = double(edges) / double(kBenchTrails);
}
BENCHMARK(BM_TrailFrameData)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
