// The world pass on llvmpipe under Xvfb at 1280 x 720 (LP_NUM_THREADS fixed): a generated level
// of 100 rooms in a 10 x 10 grid (each room sees the rooms within three doorways), from five
// viewpoints inside rooms, with bare box rooms ("World", 24 to 36 triangles a room) and with
// furnished rooms ("Furnished", tiled faces, a column and crates: about 650 triangles a room, as
// a played level's rooms hold). Each frame row counts the groups and triangles it draws. Side by
// side in one run:
//   - the whole frame (gather, draw, glFinish) with portal culling, against the 16.7 ms budget;
//   - the same frames drawing every group (seeAll), what the pass would do without portals;
//   - in each frame row, the fixed cost of the frame (the same view drawn with no group: target
//     set-up and clear, composite, timer), timed between the measured frames, and the frame
//     minus it ("culled_part_ms": the gather and the surfaces, what culling decides), with the
//     CPU time of all the process's threads (llvmpipe's rasterisers included);
//   - in each frame row, the fragments one frame hands to the fragment stage and the samples that
//     pass the depth test, per window pixel (the device's queries, in an untimed frame): the fill
//     culling saves;
//   - the gather alone (BuildSubViews), its share of the frame, with the heap allocations it
//     makes (counted by this program's operator new) and the frame-data bytes it takes;
//   - the game's first level "alpha" (imported from data/maps at start-up) from five viewpoints,
//     one in each of its first five rooms, with portals and seeAll;
//   - a whole game frame in "alpha" in the window: the play loop's tic (the ship flying), its
//     drawing (gather, world pass, HUD, fade), the frame's end, present and glFinish, beside a
//     bare frame of the same window that only clears and presents. Its counters say where the
//     time goes: the tic with "Game Object Time", "Subview Time" (the gather), the world pass's
//     GPU time (its timer query) and the rest;
//   - the same game frame with the ship held at its start in the hall, its view drawn at the fixed
//     resolution scales 1.0, 0.99, 0.75 and 0.5 and stretched over the window (1.0 is drawn
//     straight into the window; 0.99 gives the cost of the scaled path, a target and the
//     stretch, at almost the whole size): a fixed number of frames (ZAD_BENCH_TICS), each
//     measured frame in a function of its own that `scripts/bench.sh --callgrind worldPass
//     AlphaScaled` counts. llvmpipe keeps the caller's LP_NUM_THREADS when it is set (2
//     otherwise); with LP_NUM_THREADS=0 it rasterises on the calling thread, inside the counted
//     frame.
#include "../tests/support/alphaLevel.h"
#include "../tests/support/cvarHelpers.h"
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/parallelJobsHelpers.h"
#include "../tests/support/recordingApp.h"
#include "../tests/support/ticBenchmark.h"
#include "../tests/support/worldLevels.h"
#include "core/cvar.h"
#include "core/stats.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/gameState/playLoop.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "game/model/worldSettings.h"
#include "game/playerPuppet/puppet.h"
#include "renderer/resolutionScale.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

extern zadCvar r_resolutionscale;
extern zadCvar r_resolutionscale_fixedscale;

namespace {
std::atomic<uint64_t> sAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sMalloc)(size_t) = std::malloc;
void (*volatile sFree)(void*) = std::free;
} // namespace

void* operator new(size_t size)
{
    sAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sFree(p);
}

namespace {

using namespace zadTest;

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;
constexpr int kSide = 10;

struct Viewpoint {
    zadVec3 eye;
    float heading;
    uint32 group;
};

// Five rooms of the grid, each looked at from its south-west corner towards the grid's inside.
Viewpoint ViewpointAt(int i)
{
    const int cells[5][2] = {{0, 0}, {4, 4}, {2, 7}, {8, 1}, {6, 6}};
    const float x = float(cells[i][0]) * 400.0f + 60.0f;
    const float y = float(cells[i][1]) * 400.0f + 60.0f;
    return Viewpoint{zadVec3(x, y, 0.0f), 40.0f + 5.0f * float(i), uint32(cells[i][1] * kSide + cells[i][0])};
}

struct World {
    std::unique_ptr<ScopedMemoryPak> pak; // after the device: the device reads its programs from disk
    RecordingApp app;
    bool ok = false;
    bool alpha = false; // "alpha" was imported
};

World& Setup()
{
    static World world;
    static bool started = [] {
        if (std::getenv("LP_NUM_THREADS") != nullptr) {
            SharedOpenGLDevice().KeepCallersLavapipeThreads();
        }
        if (!StartGameProgramDevice(kWidth, kHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", SharedOpenGLDevice().Error().c_str());
            return false;
        }
        world.app.m_width = kWidth;
        world.app.m_height = kHeight;
        zadPlatform::cApp = &world.app;
        Render_GetCommandList().Init();
        // Commands run at once: each frame's sub-views are drawn in that frame (SwapFrameData
        // takes the requested mode over).
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        world.pak = std::make_unique<ScopedMemoryPak>();
        AddWorldLevelFiles(world.pak->Get(), WorldGridLevel(kSide));
        AddWorldLevelFiles(world.pak->Get(), WorldGridLevel(kSide, true));
        jobtest::UseWorkers(2);
        world.alpha = AddAlphaLevel(world.pak->Get(), kf_basepath.GetString());
        r_drawinterlaced.Set("0");
        return true;
    }();
    world.ok = started;
    return world;
}

// The level loaded as the current one: "grid" or "alpha" (loaded again when another one was).
std::string& LoadedLevel()
{
    static std::string name;
    return name;
}

bool UseLevel(const std::string& name)
{
    if (!Setup().ok || (name == "alpha" && !Setup().alpha)) {
        return false;
    }
    if (LoadedLevel() == name && zadCorvathGame::GetLevel().Get() != nullptr) {
        return true;
    }
    zadCorvathGame::DestroyLevel();
    LoadedLevel().clear();
    zadCorvathLevel& level = zadCorvathGame::CreateLevel();
    if (!level.Load(("levels/" + name + "/" + name).c_str())) {
        std::fprintf(stderr, "the level %s did not load\n", name.c_str());
        return false;
    }
    LoadedLevel() = name;
    return true;
}

void AddView(const Viewpoint& v, bool seeAll)
{
    zadCorvathLocalSubView* view = SubView_GetList().Add(0, int32(v.group));
    SetupWorldView(view->m_view, v.eye, v.heading, kWidth, kHeight);
    view->m_view.m_previousMatrices = view->m_view.m_matrices;
    view->m_width = kWidth;
    view->m_height = kHeight;
    view->m_bSeeAll = seeAll;
}

// One frame: a new frame block, the gather, the draw and the device's finish. Without the gather
// the view holds no group: what a frame costs whatever culling decides (the target's set-up and
// clear, the composite onto the window, the pass's timer and uniforms).
void Frame(const Viewpoint& v, bool seeAll, bool gather = true)
{
    Render_GetCommandList().SwapFrameData();
    AddView(v, seeAll);
    if (gather) {
        SubView_GetList().BuildSubViews();
    }
    SubView_GetList().DrawSubViews();
    zadGL::glFinish();
}

// What one gathered frame draws: its visible groups and the triangles of their surfaces.
void CountDrawn(benchmark::State& state, const Viewpoint& v, bool seeAll)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.SwapFrameData();
    const int32 block = commands.m_current.load();
    AddView(v, seeAll);
    SubView_GetList().BuildSubViews();
    double groups = 0.0;
    double triangles = 0.0;
    for (auto* view = SubView_GetList().List(block).Head(); view != nullptr; view = view->pNext) {
        groups += double(view->payload.m_visibleGroups.Count());
        for (auto* s = view->payload.m_surfaces.Head(); s != nullptr; s = s->pNext) {
            triangles += double(s->payload.m_nIndices / 3);
        }
    }
    SubView_GetList().DestroyBuffer(block);
    commands.ExecuteCommands(block);
    state.counters["groups_drawn"] = groups;
    state.counters["triangles_drawn"] = triangles;
}

// What one drawn frame asks of the rasteriser, counted by the device's queries around the draw
// (an untimed frame), per pixel of the window: the fragments handed to the fragment stage
// ("fragments_shaded") and the samples that passed the depth test ("samples_passed"; above 1 where
// a nearer surface was drawn over a farther one).
void CountFragments(benchmark::State& state, const Viewpoint& v, bool seeAll)
{
    GLuint queries[2] = {0, 0};
    zadGL::glGenQueries(2, queries);
    Render_GetCommandList().SwapFrameData();
    AddView(v, seeAll);
    SubView_GetList().BuildSubViews();
    zadGL::glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS, queries[0]);
    zadGL::glBeginQuery(GL_SAMPLES_PASSED, queries[1]);
    SubView_GetList().DrawSubViews();
    zadGL::glEndQuery(GL_SAMPLES_PASSED);
    zadGL::glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS);
    GLuint64 shaded = 0;
    GLuint64 passed = 0;
    zadGL::glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &shaded);
    zadGL::glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &passed);
    zadGL::glDeleteQueries(2, queries);
    const double pixels = double(kWidth) * double(kHeight);
    state.counters["fragments_shaded_per_pixel"] = double(shaded) / pixels;
    state.counters["samples_passed_per_pixel"] = double(passed) / pixels;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU time of every thread of this process (the caller's and llvmpipe's rasteriser threads):
// the work a frame costs, which a busy machine stretches less than the wall-clock time.
double ProcessCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void RunFrames(benchmark::State& state, const Viewpoint& v, bool seeAll)
{
    CountDrawn(state, v, seeAll);
    Frame(v, seeAll); // the render targets and textures of this size, made once
    CountFragments(state, v, seeAll);
    Frame(v, seeAll, false);
    // Each measured frame is followed by an untimed frame of the same view with no group, timed
    // apart: the frame minus that fixed cost is what culling decides (the gather and the
    // surfaces drawn), measured in the same moments as the frame on a busy machine.
    double frameCpu = 0.0;
    double frameMs = 0.0;
    double fixedMs = 0.0;
    for (auto _ : state) {
        const double cpuBefore = ProcessCpuMilliseconds();
        const Clock::time_point start = Clock::now();
        Frame(v, seeAll);
        frameMs += Milliseconds(Clock::now() - start);
        frameCpu += ProcessCpuMilliseconds() - cpuBefore;
        state.PauseTiming();
        const Clock::time_point t0 = Clock::now();
        Frame(v, seeAll, false);
        fixedMs += Milliseconds(Clock::now() - t0);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["process_cpu_ms"] = frameCpu / n;
    state.counters["fixed_frame_ms"] = fixedMs / n;
    state.counters["culled_part_ms"] = (frameMs - fixedMs) / n;
    state.counters["budget_ms"] = 16.7;
}

// The gather alone; the sub-view is destroyed undrawn after each one.
void BM_WorldGather(benchmark::State& state)
{
    if (!UseLevel("grid")) {
        state.SkipWithError("no device or no level");
        return;
    }
    const Viewpoint v = ViewpointAt(int(state.range(0)));
    zadRenderCommandList& commands = Render_GetCommandList();
    uint64_t allocations = 0;
    uint64_t bytes = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        commands.SwapFrameData();
        const int32 block = commands.m_current.load();
        const uint64 start = commands.GetOffset(block);
        AddView(v, false);
        const uint64_t before = sAllocations.load(std::memory_order_relaxed);
        SubView_GetList().BuildSubViews();
        allocations += sAllocations.load(std::memory_order_relaxed) - before;
        bytes += commands.GetOffset(block) - start;
        ++frames;
        state.PauseTiming();
        SubView_GetList().DestroyBuffer(block);
        commands.ExecuteCommands(block);
        state.ResumeTiming();
    }
    state.counters["heap_allocations_per_gather"] = double(allocations) / double(frames);
    state.counters["frame_data_bytes"] = double(bytes) / double(frames);
    state.counters["frame_data_block_share"] =
        double(bytes) / double(frames) / double(zadRenderCommandList::kBlockSize);
}

// "alpha": one viewpoint in each of the first five rooms (hall, gallery, pumps, bend, glasshouse)
// at the rooms' player starts, looking the way the start faces (heading 180 is +x, 90 is +y).
Viewpoint AlphaViewpointAt(int i)
{
    const Viewpoint points[5] = {
        {zadVec3(256.0f, 256.0f, 96.0f), 180.0f, 0}, {zadVec3(768.0f, 160.0f, 96.0f), 180.0f, 1},
        {zadVec3(1280.0f, 256.0f, 96.0f), 90.0f, 2}, {zadVec3(1280.0f, 768.0f, 96.0f), 90.0f, 3},
        {zadVec3(1400.0f, 1280.0f, 96.0f), 0.0f, 4},
    };
    return points[i];
}

// Frames of the level ("grid", "furnished" or "alpha") from its viewpoint state.range(0), with
// portals or drawing every group.
void BM_Frame(benchmark::State& state, const char* level, bool seeAll)
{
    if (!UseLevel(level)) {
        state.SkipWithError("no device or no level");
        return;
    }
    const int i = int(state.range(0));
    RunFrames(state, std::string(level) == "alpha" ? AlphaViewpointAt(i) : ViewpointAt(i), seeAll);
}

constexpr uint32 kClearAll = 7; // colour, depth and stencil, as the main loop clears

// One measured game frame: not inlined, so that callgrind can count it alone (its name holds the
// "TimedTic" that `scripts/bench.sh --callgrind` collects in).
template <typename Frame>
[[gnu::noinline]] void TimedTicFrame(const Frame& frame)
{
    frame(true);
}

// A whole game frame in "alpha" as the main loop makes it with render commands run at once: the
// frame's begin and clear, one tic (the ship flies forward through the rooms), the game's drawing,
// the frame's end and present, and glFinish so that the device's work is in the frame's time.
// With lights > 0 the ship stays at its start in the hall and that many omni lights (radius
// 160) stand in a ring in front of it, all visible, lighting the hall's vertices and the models
// in view; the rows then report "Realtime Vertex Lighting Time", the lights seen and the heap
// allocations (operator new) a measured frame makes. With scale > 0 the ship also stays at its
// start, and the world is drawn at that fixed resolution scale (r_resolutionscale 1) and stretched
// over the window; the rows report the size of the ship's view ("view_width", "view_height").
void GameFrameAlpha(benchmark::State& state, int lights, float scale = 0.0f)
{
    if (!Setup().ok || !Setup().alpha) {
        state.SkipWithError("no device or no level");
        return;
    }
    zadCorvathGame::DestroyLevel();
    LoadedLevel().clear();
    GameScope game;
    if (!BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    const HoldForward forward(lights == 0 && scale <= 0.0f);
    const ScopedCvar lighting(r_vertexLighting, "1");
    std::optional<ScopedCvar> scaling, fixedScale;
    if (scale > 0.0f) {
        scaling.emplace(r_resolutionscale, "1");
        fixedScale.emplace(r_resolutionscale_fixedscale, std::to_string(scale).c_str());
    }
    ResolutionScale_Reset();
    std::vector<zadVertexLight*> added;
    if (lights > 0) {
        const zadPuppet* ship = game->m_players[0].GetPuppet();
        const zadMatrix& axes = ship->m_rotation;
        const zadVec3 ahead(axes.m[1][0], axes.m[1][1], axes.m[1][2]); // the ship's forward row
        for (int i = 0; i < lights; ++i) {
            zadVertexLight* light = GetVertexLightPool().Take();
            if (light == nullptr) {
                break;
            }
            const float a = (float(i) / float(lights) - 0.5f) * 1.6f;
            const zadVec3 side(-ahead.y, ahead.x, 0.0f);
            const zadVec3 at = ship->m_origin + ahead * (200.0f + 60.0f * float(i % 2)) + side * (180.0f * a) +
                               zadVec3(0.0f, 0.0f, float(i % 3) * 30.0f - 30.0f);
            light->m_position = at;
            light->m_radii = zadVec3(160.0f, 160.0f, 160.0f);
            light->m_fRange = 160.0f;
            light->m_fFalloff = 0.25f;
            light->m_bounds = zadBBox(at - zadVec3(160, 160, 160), at + zadVec3(160, 160, 160));
            light->m_colour[0] = uint8(120 + 16 * i);
            light->m_colour[1] = 140;
            light->m_colour[2] = uint8(250 - 16 * i);
            light->m_group = ship->m_group;
            light->UpdateVolumeMatrix();
            added.push_back(light);
        }
    }
    PlayLoop_GetStatGroup().SetShown(1);
    WorldPass_GetStatGroup().SetShown(1);
    double tic = 0.0, draw = 0.0, end = 0.0, objects = 0.0, gather = 0.0, gpu = 0.0, vertexLighting = 0.0;
    int64_t gpuFrames = 0, seen = 0;
    uint64_t allocations = 0;
    const auto frame = [&](bool measured) {
        const uint64_t allocationsBefore = sAllocations.load(std::memory_order_relaxed);
        const Clock::time_point t0 = Clock::now();
        Render_GetCommandList().SwapFrameData();
        zadRHI::cState->BeginFrame();
        zadRHI::cState->Clear(kClearAll);
        game->Tick();
        for (zadVertexLight* light : added) {
            light->m_bVisible = false; // as its owner's tic clears it
        }
        const Clock::time_point t1 = Clock::now();
        g_resolutionScaleDrawTime = -1.0;
        game->Draw();
        const Clock::time_point t2 = Clock::now();
        zadRHI::cState->EndFrame();
        zadRHI::cState->Present();
        zadGL::glFinish();
        const Clock::time_point t3 = Clock::now();
        const double objectMs = PlayLoop_GetGameObjectTimeStat().EndFrame();
        const double gatherMs = WorldPass_GetTimer(zadWorldPassTimer::kSubview).EndFrame();
        const double lightingMs = WorldPass_GetTimer(zadWorldPassTimer::kVertexLighting).EndFrame();
        if (measured) {
            allocations += sAllocations.load(std::memory_order_relaxed) - allocationsBefore;
            tic += Milliseconds(t1 - t0);
            draw += Milliseconds(t2 - t1);
            end += Milliseconds(t3 - t2);
            objects += objectMs;
            gather += gatherMs;
            vertexLighting += lightingMs;
            for (const zadVertexLight* light : added) {
                seen += light->m_bVisible ? 1 : 0;
            }
            if (g_resolutionScaleDrawTime >= 0.0) {
                gpu += g_resolutionScaleDrawTime;
                ++gpuFrames;
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        frame(false); // the render targets of this size, made once
    }
    for (auto _ : state) {
        TimedTicFrame(frame);
    }
    PlayLoop_GetStatGroup().SetShown(0);
    WorldPass_GetStatGroup().SetShown(0);
    for (zadVertexLight* light : added) {
        GetVertexLightPool().Release(light);
    }
    if (scale > 0.0f) {
        float width = 1.0f, height = 1.0f;
        ResolutionScale_GetPercentages(width, height);
        state.counters["view_width"] = std::round(float(kWidth) * width);
        state.counters["view_height"] = std::round(float(kHeight) * height);
    }
    scaling.reset();
    fixedScale.reset();
    ResolutionScale_Reset();
    const double n = double(state.iterations());
    if (lights > 0) {
        state.counters["vertex_lighting_ms"] = vertexLighting / n;
        state.counters["lights_seen"] = double(seen) / n;
        state.counters["allocations_per_frame"] = double(allocations) / n;
    }
    state.counters["tic_ms"] = tic / n;
    state.counters["game_object_ms"] = objects / n;
    state.counters["draw_ms"] = draw / n;
    state.counters["subview_ms"] = gather / n;
    state.counters["world_gpu_ms"] = gpuFrames > 0 ? gpu / double(gpuFrames) : -1.0;
    state.counters["end_present_finish_ms"] = end / n;
    state.counters["budget_ms"] = 16.7;
}

void BM_GameFrame_Alpha(benchmark::State& state)
{
    GameFrameAlpha(state, 0);
}

void BM_GameFrame_AlphaEightLights(benchmark::State& state)
{
    GameFrameAlpha(state, 8);
}

// The same frame of the hall at the fixed scale state.range(0) percent, side by side.
void BM_GameFrame_AlphaScaled(benchmark::State& state)
{
    GameFrameAlpha(state, 0, float(state.range(0)) / 100.0f);
}

// The automap's passes timed by its pass marks: each mark waits for the device (glFinish) and
// adds the time since the last one to its pass.
struct AutomapPassTimes {
    Clock::time_point last;
    double ms[4] = {0.0, 0.0, 0.0, 0.0}; // rooms, resolve, FXAA, then the arrow and the title
    bool marking = false;
};
AutomapPassTimes sAutomapPassTimes;

void AutomapPassMark(int32 pass)
{
    zadGL::glFinish();
    const Clock::time_point now = Clock::now();
    if (pass >= 0 && pass < 4) {
        sAutomapPassTimes.ms[pass] += Milliseconds(now - sAutomapPassTimes.last);
    }
    sAutomapPassTimes.last = now;
}

// The automap of "alpha" over the same window: the map opened on the pilot's ship with every room
// shown ("allmap"), then whole frames as the main loop makes them (the automap's tic, its rooms
// pass, resolve, FXAA, arrow and title, the frame's end, present and glFinish). state.range(0)
// picks the camera: 0 as the map opens (zoom 1024: the level small in the middle of the window),
// 1 zoomed in as far as it goes (zoom 100: the rooms fill the window, the passes' worst case).
// Its counters split the frame into the game side's drawing (room choice and recording, the
// passes running at once) and the end; "rooms" counts the level's rooms. After the timed frames,
// ten more frames with a mark after each pass give each pass's time ("*_pass_ms"; "arrow_title_ms"
// for the arrow and the title together; the marks wait for the device, so these frames are not
// timed as a whole) and the number of edges the full resolve and FXAA ran along ("edges", -1 for
// the whole rectangle) and the runs of tiles near them.
void BM_AutomapFrame_Alpha(benchmark::State& state)
{
    if (!Setup().ok || !Setup().alpha) {
        state.SkipWithError("no device or no level");
        return;
    }
    zadCorvathGame::DestroyLevel();
    LoadedLevel().clear();
    GameScope game;
    if (!BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    zadCorvathAutomapLocal& automap = Automap_GetLocal();
    game->m_cheatFlags |= 0x400;
    automap.m_fZoom = state.range(0) == 0 ? zadCorvathAutomapLocal::kStartZoom : 100.0f;
    automap.SetOpen(true);
    if (!automap.IsOpen()) {
        state.SkipWithError("the automap did not open");
        return;
    }
    double draw = 0.0, end = 0.0;
    const auto frame = [&](bool measured) {
        Render_GetCommandList().SwapFrameData();
        zadRHI::cState->BeginFrame();
        zadRHI::cState->Clear(kClearAll);
        game->Tick();
        const Clock::time_point t1 = Clock::now();
        sAutomapPassTimes.last = t1;
        game->Draw();
        if (sAutomapPassTimes.marking) {
            AutomapPassMark(3);
        }
        const Clock::time_point t2 = Clock::now();
        zadRHI::cState->EndFrame();
        zadRHI::cState->Present();
        zadGL::glFinish();
        const Clock::time_point t3 = Clock::now();
        if (measured) {
            draw += Milliseconds(t2 - t1);
            end += Milliseconds(t3 - t2);
        }
    };
    for (int i = 0; i < 3; ++i) {
        frame(false);
    }
    for (auto _ : state) {
        frame(true);
    }
    constexpr int kMarkedFrames = 10;
    sAutomapPassTimes = AutomapPassTimes{};
    sAutomapPassTimes.marking = true;
    Automap_SetPassMark(AutomapPassMark);
    for (int i = 0; i < kMarkedFrames; ++i) {
        frame(false);
    }
    Automap_SetPassMark(nullptr);
    sAutomapPassTimes.marking = false;
    automap.SetOpen(false);
    automap.m_fZoom = zadCorvathAutomapLocal::kStartZoom;
    game->m_cheatFlags &= ~0x400u;
    const double n = double(state.iterations());
    state.counters["draw_ms"] = draw / n;
    state.counters["end_present_finish_ms"] = end / n;
    state.counters["rooms_pass_ms"] = sAutomapPassTimes.ms[kAutomapPassRooms] / kMarkedFrames;
    state.counters["resolve_pass_ms"] = sAutomapPassTimes.ms[kAutomapPassResolve] / kMarkedFrames;
    state.counters["fxaa_pass_ms"] = sAutomapPassTimes.ms[kAutomapPassFXAA] / kMarkedFrames;
    state.counters["arrow_title_ms"] = sAutomapPassTimes.ms[3] / kMarkedFrames;
    state.counters["edges"] = Automap_EdgeCount();
    state.counters["edge_tile_runs"] = Automap_EdgeTileRuns();
    state.counters["rooms"] =
        double(zadCorvathGame::GetLevel().Get() != nullptr ? zadCorvathGame::GetLevel()->GroupCount() : 0);
    state.counters["budget_ms"] = 16.7;
}

// The floor: the same window's frame that only clears and presents.
void BM_BareFrame(benchmark::State& state)
{
    if (!Setup().ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        Render_GetCommandList().SwapFrameData();
        zadRHI::cState->BeginFrame();
        zadRHI::cState->Clear(kClearAll);
        zadRHI::cState->EndFrame();
        zadRHI::cState->Present();
        zadGL::glFinish();
    }
    state.counters["budget_ms"] = 16.7;
}

BENCHMARK_CAPTURE(BM_Frame, WorldPortals, "grid", false)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, WorldSeeAll, "grid", true)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, FurnishedPortals, "furnished", false)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, FurnishedSeeAll, "furnished", true)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WorldGather)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, AlphaPortals, "alpha", false)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Frame, AlphaSeeAll, "alpha", true)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GameFrame_Alpha)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GameFrame_AlphaEightLights)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GameFrame_AlphaScaled)
    ->Arg(100)
    ->Arg(99)
    ->Arg(75)
    ->Arg(50)
    ->Iterations(BenchmarkTics())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AutomapFrame_Alpha)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
