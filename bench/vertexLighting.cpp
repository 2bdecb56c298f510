// Real-time vertex lighting of one room: LightGroupVertices (the cells a light's bounds reach, one
// job per light) beside a bare loop that lights every vertex of the group with the same
// intensity function; and LightVisibleModels for 50 instances of one vertex-lit model under four
// lights (the model is lit once) beside a loop lighting every instance's vertices.
//
// The room: 512 units on a side, a cell grid of 64-unit cells (8 x 8 x 8), 32 768 vertices spread
// evenly; the light: radius 128 in its middle.
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDrawRecord.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "tools/modelBytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
std::atomic<uint64_t> sVertexLightingAllocations{0};
// The allocator behind the counting operators, called through a pointer so that the compiler
// does not pair it with the operators' built-in meaning.
void* (*volatile sVertexLightingMalloc)(size_t) = std::malloc;
void (*volatile sVertexLightingFree)(void*) = std::free;
} // namespace

// Every heap allocation of the program is counted: the rows report those a lit frame makes.
void* operator new(size_t size)
{
    sVertexLightingAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = sVertexLightingMalloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    sVertexLightingFree(p);
}
void operator delete(void* p, size_t) noexcept
{
    sVertexLightingFree(p);
}

namespace {

constexpr int kVertexLightingCells = 8;
constexpr float kVertexLightingCell = 64.0f;
constexpr int kVertexLightingPerCell = 64;

struct VertexLightingRoom {
    VertexLightingRoom()
    {
        jobtest::UseWorkers(2);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_groups.Init(1);
        zadCorvathGroup& group = level.m_groups[0];
        group.m_visibleGroups.Init(1);
        group.m_visibleGroups.Set(0);
        group.m_fCellSpacing = kVertexLightingCell;
        resource = new zadCorvathLevelRenderResource();
        group.m_renderResource.Assign(resource);
        const int cells = kVertexLightingCells * kVertexLightingCells * kVertexLightingCells;
        group.m_cells.Init(1);
        zadCorvathLightCell& grid = group.m_cells[0];
        grid.m_xCount = grid.m_yCount = grid.m_zCount = kVertexLightingCells;
        grid.m_values.Init(uint64(cells) * kVertexLightingPerCell);
        grid.m_grid.Init(uint64(cells) * 2);
        int32 v = 0;
        for (int z = 0; z < kVertexLightingCells; ++z) {
            for (int y = 0; y < kVertexLightingCells; ++y) {
                for (int x = 0; x < kVertexLightingCells; ++x) {
                    const int cell = x + (y + z * kVertexLightingCells) * kVertexLightingCells;
                    grid.m_grid[uint64(cell) * 2] = kVertexLightingPerCell;
                    grid.m_grid[uint64(cell) * 2 + 1] = v;
                    for (int k = 0; k < kVertexLightingPerCell; ++k, ++v) {
                        zadCorvathLevelVertex vertex{};
                        vertex.m_position[0] = (float(x) + float(k % 4) / 4.0f + 0.125f) * kVertexLightingCell;
                        vertex.m_position[1] = (float(y) + float((k / 4) % 4) / 4.0f + 0.125f) * kVertexLightingCell;
                        vertex.m_position[2] = (float(z) + float(k / 16) / 4.0f + 0.125f) * kVertexLightingCell;
                        vertex.m_normal[2] = 1.0f;
                        vertex.m_rgba[0] = vertex.m_rgba[1] = vertex.m_rgba[2] = 90;
                        vertex.m_rgba[3] = 255;
                        resource->m_vertices.Push(vertex);
                        uint32 rgba;
                        std::memcpy(&rgba, vertex.m_rgba, 4);
                        resource->m_baseColours.Push(rgba);
                        grid.m_values[uint64(v)] = v;
                    }
                }
            }
        }
        sums[0].resize(uint64(v));
        sums[1].resize(uint64(v));
        resource->m_lighting.m_pFirst = sums[0].data();
        resource->m_lighting.m_nCount = sums[0].size();
        resource->m_lightingExtra.m_pFirst = sums[1].data();
        resource->m_lightingExtra.m_nCount = sums[1].size();
        light = GetVertexLightPool().Take();
        const zadVec3 at(256.0f, 256.0f, 256.0f);
        light->m_position = at;
        light->m_radii = zadVec3(128.0f, 128.0f, 128.0f);
        light->m_fRange = 128.0f;
        light->m_fFalloff = 0.25f;
        light->m_bounds = zadBBox(at - zadVec3(128, 128, 128), at + zadVec3(128, 128, 128));
        light->m_colour[0] = light->m_colour[1] = light->m_colour[2] = 200;
        light->m_bVisible = true;
        light->UpdateVolumeMatrix();
    }
    ~VertexLightingRoom()
    {
        GetVertexLightPool().Release(light);
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
    }
    zadCorvathLevelRenderResource* resource = nullptr;
    std::vector<zadCorvathVec3Record> sums[2];
    zadVertexLight* light = nullptr;
};

void BM_LightGroupVertices(benchmark::State& state)
{
    VertexLightingRoom room;
    Render_GetCommandList().SwapFrameData();
    LightGroupVertices(0); // warm-up: the job buffers are made once
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = sVertexLightingAllocations.load(std::memory_order_relaxed);
        Render_GetCommandList().SwapFrameData();
        LightGroupVertices(0);
        allocations += sVertexLightingAllocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(room.resource->m_baseColours.Data());
    }
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    // The lit colours' copy for the device, as the world pass sends it (not timed).
    const uint64_t before = sVertexLightingAllocations.load(std::memory_order_relaxed);
    Render_GetCommandList().SwapFrameData();
    UpdateGroupVertexBuffer(zadCorvathGame::GetLevel()->m_groups[0].m_renderResource);
    state.counters["upload_allocations"] = double(sVertexLightingAllocations.load(std::memory_order_relaxed) - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(room.resource->m_vertices.Length()));
}
BENCHMARK(BM_LightGroupVertices)->Unit(benchmark::kMicrosecond);

// Every vertex of the group through the same intensity function, one thread.
void BM_BareLoopOverTheGroup(benchmark::State& state)
{
    VertexLightingRoom room;
    std::vector<uint32> out(room.resource->m_vertices.Length());
    for (auto _ : state) {
        for (uint64 i = 0; i < room.resource->m_vertices.Length(); ++i) {
            uint8 colour[4] = {0, 0, 0, 255};
            room.light->AddToColor(room.resource->m_vertices[i], colour);
            std::memcpy(&out[i], colour, 4);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(room.resource->m_vertices.Length()));
}
BENCHMARK(BM_BareLoopOverTheGroup)->Unit(benchmark::kMicrosecond);

// ---- vertex-lit models ----------------------------------------------------------------------------------

constexpr int kLitModelSide = 32; // a 32 x 32 grid of vertices: 1 024, 1 922 triangles
constexpr int kLitModelInstances = 50;
constexpr int kLitModelLights = 4;

// One vertex-lit model (a rippled sheet 240 units across, grey) drawn 50 times in a 10 x 5 block
// of a 600 x 300 room, under four omni lights of radius 300 that are all visible.
struct LitModelScene {
    LitModelScene()
    {
        jobtest::UseWorkers(2);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        zadModelBytes b;
        b.Header();
        b.S16(0);
        b.S16(1);
        b.S16(1);
        b.MXList(0, int16(kLitModelSide * kLitModelSide));
        const uint8 grey[4] = {120, 120, 120, 255};
        for (int y = 0; y < kLitModelSide; ++y) {
            for (int x = 0; x < kLitModelSide; ++x) {
                const float fx = float(x) / float(kLitModelSide - 1);
                const float fy = float(y) / float(kLitModelSide - 1);
                b.MXVertex(fx * 240.0f - 120.0f, 10.0f * std::sin(fx * 9.0f) * std::cos(fy * 7.0f),
                           fy * 240.0f - 120.0f, grey, fx, fy);
            }
        }
        b.S16(1);
        b.MXTexGroup(0, int16(2 * (kLitModelSide - 1) * (kLitModelSide - 1)));
        for (int y = 0; y + 1 < kLitModelSide; ++y) {
            for (int x = 0; x + 1 < kLitModelSide; ++x) {
                const int16 i = int16(y * kLitModelSide + x);
                b.MXTriangle(i, int16(i + 1), int16(i + kLitModelSide), 0, 1, 0);
                b.MXTriangle(int16(i + 1), int16(i + kLitModelSide + 1), int16(i + kLitModelSide), 0, 1, 0);
            }
        }
        b.S16(0);
        b.S16(0);
        b.U16(0);
        model = zadRenderResourceRef<zadCorvathMXRenderResource>(new zadCorvathMXRenderResource(zadStr("sheet.mx")));
        ok = model->ReadFromMemory(b.Data(), b.Size()) && model->IsReady();
        model->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
        NewFrame();
        for (int l = 0; l < kLitModelLights; ++l) {
            zadVertexLight* light = GetVertexLightPool().Take();
            const zadVec3 at(150.0f + 300.0f * float(l % 2), 75.0f + 150.0f * float(l / 2), 60.0f);
            light->m_position = at;
            light->m_radii = zadVec3(300.0f, 300.0f, 300.0f);
            light->m_fRange = 300.0f;
            light->m_fFalloff = 0.25f;
            light->m_bounds = zadBBox(at - zadVec3(300, 300, 300), at + zadVec3(300, 300, 300));
            light->m_colour[0] = light->m_colour[1] = light->m_colour[2] = 160;
            light->m_bVisible = true;
            light->UpdateVolumeMatrix();
            lights.push_back(light);
        }
    }
    // A new frame: the frame data starts again and the view gets the 50 draw records (they live
    // in the frame data), as the gather gives them.
    void NewFrame()
    {
        Render_GetCommandList().SwapFrameData();
        delete view;
        view = new zadCorvathLocalSubView();
        records.clear();
        for (int i = 0; i < kLitModelInstances; ++i) {
            zadModelDrawRecord* record = new (view->m_models.Add()) zadModelDrawRecord();
            record->SetModel(model.Get());
            record->m_world.m[3][0] = float(i % 10) * 60.0f;
            record->m_world.m[3][1] = float(i / 10) * 60.0f;
            record->m_world.m[3][2] = 0.0f;
            for (int c = 0; c < 4; ++c) {
                record->m_fAmbientColor[c] = 1.0f;
            }
            records.push_back(record);
        }
    }
    ~LitModelScene()
    {
        delete view;
        for (zadVertexLight* light : lights) {
            GetVertexLightPool().Release(light);
        }
        model = zadRenderResourceRef<zadCorvathMXRenderResource>();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
    }
    zadTest::ScopedMemoryPak pak; // the model reader's file system
    zadRenderResourceRef<zadCorvathMXRenderResource> model;
    zadCorvathLocalSubView* view = nullptr;
    std::vector<zadModelDrawRecord*> records;
    std::vector<zadVertexLight*> lights;
    bool ok = false;
};

// LightVisibleModels over the 50 records: the first lights the model (a job per vertex group and
// light), the other 49 find it lit this frame.
void BM_LightVisibleModels(benchmark::State& state)
{
    LitModelScene scene;
    if (!scene.ok) {
        state.SkipWithError("the model did not load");
        return;
    }
    int64_t litOnce = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        scene.NewFrame(); // not timed: the gather's work
        for (int i = 1; i < kLitModelInstances; ++i) {
            scene.records[size_t(i)]->m_fAmbientColor[0] = 0.5f; // a tint that lighting would take
        }
        const uint64_t before = sVertexLightingAllocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        LightVisibleModels(*scene.view);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        allocations += sVertexLightingAllocations.load(std::memory_order_relaxed) - before;
        litOnce += (scene.model->m_dwFlags & zadCorvathMXRenderResource::kFlagLitThisFrame) != 0 &&
                   scene.records[0]->m_fAmbientColor[0] == 1.0f && scene.records[1]->m_fAmbientColor[0] == 0.5f;
        benchmark::DoNotOptimize(scene.model->m_groupStates[0].m_lighting[0].Data());
    }
    state.counters["lit_once"] = double(litOnce) / double(state.iterations());
    state.counters["allocations_per_frame"] = double(allocations) / double(state.iterations());
    state.counters["vertices"] = double(scene.model->m_groups[0].m_vertices.Length());
    state.counters["budget_ms"] = 0.5;
}
BENCHMARK(BM_LightVisibleModels)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Every instance's vertices lit by every light with the same per-vertex arithmetic (the colour
// tint of strongly coloured bases left out), one thread: what lighting each instance would cost.
void BM_BareLoopOverEveryInstance(benchmark::State& state)
{
    LitModelScene scene;
    if (!scene.ok) {
        state.SkipWithError("the model did not load");
        return;
    }
    zadCorvathMXGroup& group = scene.model->m_groups[0];
    std::vector<zadCorvathVec3Record> sums(group.m_vertices.Length());
    for (auto _ : state) {
        for (const zadModelDrawRecord* record : scene.records) {
            std::fill(sums.begin(), sums.end(), zadCorvathVec3Record{});
            zadMatrix rotation = record->m_world;
            rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
            const zadMatrix& o = record->m_world;
            for (const zadVertexLight* light : scene.lights) {
                for (uint64 i = 0; i < sums.size(); ++i) {
                    const zadCorvathMXVertex& v = group.m_vertices[i];
                    const float* p = v.m_position;
                    const float* n = v.m_normal;
                    const zadMatrix& r = rotation;
                    const zadVec3 world(p[0] * o.m[0][0] + p[1] * o.m[1][0] + p[2] * o.m[2][0] + o.m[3][0],
                                        p[0] * o.m[0][1] + p[1] * o.m[1][1] + p[2] * o.m[2][1] + o.m[3][1],
                                        p[0] * o.m[0][2] + p[1] * o.m[1][2] + p[2] * o.m[2][2] + o.m[3][2]);
                    const zadVec3 normal(n[0] * r.m[0][0] + n[1] * r.m[1][0] + n[2] * r.m[2][0],
                                         n[0] * r.m[0][1] + n[1] * r.m[1][1] + n[2] * r.m[2][1],
                                         n[0] * r.m[0][2] + n[1] * r.m[1][2] + n[2] * r.m[2][2]);
                    float intensity = 0.0f;
                    if (light->Intensity(world, normal, intensity)) {
                        for (int ch = 0; ch < 3; ++ch) {
                            const int32 share = int32(float(light->m_colour[ch]) / 255.0f * intensity * 255.0f);
                            sums[i].m_v[ch] += float(share > 255 ? 255 : share);
                        }
                    }
                }
            }
            benchmark::DoNotOptimize(sums.data());
        }
    }
}
BENCHMARK(BM_BareLoopOverEveryInstance)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
