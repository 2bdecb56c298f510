// Real-time vertex lighting of one room: LightGroupVertices (the cells a light's bounds reach, one
// job per light) beside a bare loop that lights every vertex of the group with the same
// intensity function; and LightVisibleModels for 50 instances of one vertex-lit model under four
// lights (the model is lit once) beside a loop lighting every instance's vertices.
//
// The room: 512 units on a side, a cell grid of 64-unit cells (8 x 8 x 8), 32 768 vertices spread
// evenly; the light: radius 128 in its middle.
#include "support/parallelJobsHelpers.h"

#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDrawRecord.h"
#include "game/model/vertexLight.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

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
    for (auto _ : state) {
        Render_GetCommandList().SwapFrameData();
        LightGroupVertices(0);
        benchmark::DoNotOptimize(room.resource->m_baseColours.Data());
    }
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

} // namespace

BENCHMARK_MAIN();
