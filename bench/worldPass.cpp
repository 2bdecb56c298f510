// The world pass on llvmpipe under Xvfb at 1280 x 720 (LP_NUM_THREADS fixed): a generated level
// of 100 rooms in a 10 x 10 grid (each room sees the rooms within three doorways), from five
// viewpoints inside rooms. Side by side in one run:
//   - the whole frame (gather, draw, glFinish) with portal culling, against the 16.7 ms budget;
//   - the same frames drawing every group (seeAll), what the pass would do without portals;
//   - the gather alone (BuildSubViews), its share of the frame, with the heap allocations it
//     makes (counted by this program's operator new) and the frame-data bytes it takes.
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/recordingApp.h"
#include "../tests/support/worldLevels.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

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
};

World& Setup()
{
    static World world;
    static bool started = [] {
        OpenGLDevice& device = SharedOpenGLDevice();
        if (!device.Start(kWidth, kHeight) || !InstallGamePrograms()) {
            std::fprintf(stderr, "no OpenGL device: %s\n", device.Error().c_str());
            return false;
        }
        zadRenderResource::InitAll();
        Render_CreateGlobalTextures();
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
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        if (!level.Load("levels/grid/grid")) {
            std::fprintf(stderr, "the grid level did not load\n");
            return false;
        }
        r_drawinterlaced.Set("0");
        return true;
    }();
    world.ok = started;
    return world;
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

// One frame: a new frame block, the gather, the draw and the device's finish.
void Frame(const Viewpoint& v, bool seeAll)
{
    Render_GetCommandList().SwapFrameData();
    AddView(v, seeAll);
    SubView_GetList().BuildSubViews();
    SubView_GetList().DrawSubViews();
    zadGL::glFinish();
}

void BM_WorldFrame(benchmark::State& state, bool seeAll)
{
    if (!Setup().ok) {
        state.SkipWithError("no device");
        return;
    }
    const Viewpoint v = ViewpointAt(int(state.range(0)));
    Frame(v, seeAll); // the render targets and textures of this size, made once
    for (auto _ : state) {
        Frame(v, seeAll);
    }
    state.counters["budget_ms"] = 16.7;
}

void BM_WorldFramePortals(benchmark::State& state)
{
    BM_WorldFrame(state, false);
}
void BM_WorldFrameSeeAll(benchmark::State& state)
{
    BM_WorldFrame(state, true);
}

// The gather alone; the sub-view is destroyed undrawn after each one.
void BM_WorldGather(benchmark::State& state)
{
    if (!Setup().ok) {
        state.SkipWithError("no device");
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

BENCHMARK(BM_WorldFramePortals)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldFrameSeeAll)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldGather)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
