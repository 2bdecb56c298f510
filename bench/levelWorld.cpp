// The level's world objects beside their plain alternatives, in one run:
//  - NodeTable: the path nodes' distance table of N = 500 and 2 000 nodes (about three one-way
//    links each, some nodes unreachable) against a per-source Dijkstra on std::priority_queue
//    with std::vector, the same segment lengths; the counter "tableMiB" is the table's N * N floats;
//  - WaterSpring: one spring step of a 128 x 128 water surface against a plain loop with the same
//    arithmetic over flat arrays (displacements, velocities, forces, spring index pairs);
//  - WaterInterpolate: a drawn frame's interpolation of the same surface's points (the
//    interpolant manager's Update with no worker and with two; the surface is one interpolant that
//    moves all its points' heights) against a bare loop over the same points on one thread,
//    previous + (live - previous) * fraction, and against the heights alone in flat arrays; the
//    manager's frame with nothing registered gives the job list's fixed cost a frame. Their CPU
//    time is the whole process's, so a worker's share and a waiting thread's count too (run with
//    --benchmark_repetitions=5 for medians).
#include "support/parallelJobsHelpers.h"

#include "core/interpolants.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathWater.h"
#include "math/scalarMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <vector>

namespace {

struct Graph {
    std::vector<zadVec3> positions;
    std::vector<std::vector<int>> links;
};

Graph MakeGraph(int n)
{
    std::mt19937 random(11);
    Graph g;
    g.positions.resize(size_t(n));
    g.links.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        g.positions[size_t(i)] = zadVec3(float(random() % 4000), float(random() % 4000), float(random() % 400));
        for (int k = 0; k < 3; ++k) {
            if (random() % 8 != 0) {
                g.links[size_t(i)].push_back(int(random() % uint32(n)));
            }
        }
    }
    return g;
}

float SegmentLength(const zadVec3& a, const zadVec3& b)
{
    const zadVec3 v = b - a;
    const float sq = v.x * v.x + v.y * v.y + v.z * v.z;
    return sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
}

void BM_NodeTable_Ours(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Graph g = MakeGraph(n);
    zadCorvathNodeManager manager;
    manager.m_nodes.Init(uint64(n));
    for (int i = 0; i < n; ++i) {
        manager.m_nodes[uint64(i)].m_index = i;
        manager.m_nodes[uint64(i)].m_position = g.positions[size_t(i)];
        for (int l : g.links[size_t(i)]) {
            manager.m_nodes[uint64(i)].m_links.Push(&manager.m_nodes[uint64(l)]);
        }
    }
    for (auto _ : state) {
        manager.BuildDistanceTable();
        benchmark::DoNotOptimize(manager.m_distances[0][uint64(n - 1)]);
    }
    state.counters["tableMiB"] = double(n) * n * sizeof(float) / (1024.0 * 1024.0);
}

void BM_NodeTable_StdDijkstra(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Graph g = MakeGraph(n);
    std::vector<std::vector<float>> table(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n)));
    typedef std::pair<float, int> Entry;
    for (auto _ : state) {
        for (int s = 0; s < n; ++s) {
            std::vector<float>& row = table[size_t(s)];
            std::fill(row.begin(), row.end(), -1.0f);
            row[size_t(s)] = 0.0f;
            std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
            queue.push({0.0f, s});
            while (!queue.empty()) {
                const Entry e = queue.top();
                queue.pop();
                if (e.first > row[size_t(e.second)]) {
                    continue;
                }
                for (int t : g.links[size_t(e.second)]) {
                    const float d = e.first + SegmentLength(g.positions[size_t(e.second)], g.positions[size_t(t)]);
                    if (t != s && (row[size_t(t)] == -1.0f || d < row[size_t(t)])) {
                        row[size_t(t)] = d;
                        queue.push({d, t});
                    }
                }
            }
        }
        benchmark::DoNotOptimize(table[0][size_t(n - 1)]);
    }
    state.counters["tableMiB"] = double(n) * n * sizeof(float) / (1024.0 * 1024.0);
}

BENCHMARK(BM_NodeTable_Ours)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeTable_StdDijkstra)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

constexpr uint32 kWaterSide = 128;

// Displacements of a disturbed surface, the same for both.
float WaterStart(uint32 i, uint32 j)
{
    return (i == 0 || j == 0 || i == kWaterSide - 1 || j == kWaterSide - 1) ? 0.0f
                                                                            : 8.0f * std::sin(float(i * 7 + j * 3));
}

void BM_WaterSpring_Ours(benchmark::State& state)
{
    zadCorvathWater* water = new zadCorvathWater();
    water->m_nXVerts = water->m_nYVerts = kWaterSide;
    water->BuildSimulation();
    for (uint32 i = 0; i < kWaterSide; ++i) {
        for (uint32 j = 0; j < kWaterSide; ++j) {
            water->Point(i, j).m_displacement.z = WaterStart(i, j);
        }
    }
    for (auto _ : state) {
        water->Simulate();
        benchmark::DoNotOptimize(water->Point(64, 64).m_displacement.z);
    }
    delete water;
}

void BM_WaterSpring_PlainLoop(benchmark::State& state)
{
    const uint32 n = kWaterSide * kWaterSide;
    std::vector<float> disp(n * 3, 0.0f), vel(n * 3, 0.0f), force(n * 3, 0.0f), prev(n * 3, 0.0f);
    std::vector<uint8_t> fixed(n, 0);
    std::vector<uint32_t> a, b;
    for (uint32 i = 0; i < kWaterSide; ++i) {
        for (uint32 j = 0; j < kWaterSide; ++j) {
            const uint32 p = i * kWaterSide + j;
            disp[p * 3 + 2] = WaterStart(i, j);
            fixed[p] = (i == 0 || j == 0 || i == kWaterSide - 1 || j == kWaterSide - 1) ? 1 : 0;
            const bool down = j < kWaterSide - 1, right = i < kWaterSide - 1;
            for (int t = 0; t < (down && right ? 2 : 1); ++t) {
                if (down) {
                    a.push_back(p);
                    b.push_back(p + 1);
                }
                if (right) {
                    a.push_back(p);
                    b.push_back(p + kWaterSide);
                }
            }
        }
    }
    for (auto _ : state) {
        std::fill(force.begin(), force.end(), 0.0f);
        for (size_t k = 0; k < a.size(); ++k) {
            float* pa = &disp[a[k] * 3];
            float* pb = &disp[b[k] * 3];
            const float d[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
            const float s = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (!(s > 0.45f)) {
                continue;
            }
            const float len = s * zadMath::InvSqrt(s);
            const float* va = &vel[a[k] * 3];
            const float* vb = &vel[b[k] * 3];
            const float rel =
                ((va[0] - vb[0]) * d[0] + (va[1] - vb[1]) * d[1] + (va[2] - vb[2]) * d[2]) / (len > 1.0f ? len : 1.0f);
            const float f = -(0.925f * len + 0.00001f * rel);
            for (int c = 0; c < 3; ++c) {
                const float push = d[c] / len * f;
                force[a[k] * 3 + c] += push;
                force[b[k] * 3 + c] -= push;
            }
        }
        for (uint32 p = 0; p < n; ++p) {
            if (fixed[p] != 0) {
                continue;
            }
            float sq = 0.0f;
            for (int c = 0; c < 3; ++c) {
                prev[p * 3 + c] = force[p * 3 + c];
                vel[p * 3 + c] += force[p * 3 + c] * 0.05f;
                const float t = disp[p * 3 + c] + vel[p * 3 + c] * 0.25f;
                disp[p * 3 + c] = t + (0.0f - t) * 0.005f;
                sq += disp[p * 3 + c] * disp[p * 3 + c];
            }
            if (sq > 500.0f * 500.0f) {
                const float scale = 500.0f / std::sqrt(sq);
                for (int c = 0; c < 3; ++c) {
                    disp[p * 3 + c] *= scale;
                    vel[p * 3 + c] = 0.0f;
                }
            }
        }
        benchmark::DoNotOptimize(disp[(64 * kWaterSide + 64) * 3 + 2]);
    }
}

BENCHMARK(BM_WaterSpring_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterSpring_PlainLoop)->Unit(benchmark::kMicrosecond);

void BM_WaterInterpolate_Ours(benchmark::State& state)
{
    jobtest::UseWorkers(int32(state.range(0)));
    zadCorvathWater* water = new zadCorvathWater();
    water->m_nXVerts = water->m_nYVerts = kWaterSide;
    water->BuildSimulation();
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    manager.StorePreviousValues(); // the tic begins at rest
    for (uint32 i = 0; i < kWaterSide; ++i) {
        for (uint32 j = 0; j < kWaterSide; ++j) {
            water->Point(i, j).m_displacement.z = WaterStart(i, j);
        }
    }
    manager.SetTickRate(60.0f);
    manager.BeginTick();
    for (auto _ : state) {
        manager.Update();
        benchmark::DoNotOptimize(water->Point(64, 64).m_fDrawZ);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWaterSide * kWaterSide));
    delete water;
}

float sWaterFraction = 0.5f;

// The same points (the same water object, built the same way) moved by a bare loop on the
// benchmark's thread: what the manager's job adds.
void BM_WaterInterpolate_BareLoop(benchmark::State& state)
{
    zadCorvathWater* water = new zadCorvathWater();
    water->m_nXVerts = water->m_nYVerts = kWaterSide;
    water->BuildSimulation();
    water->m_interpolant.m_node.Remove(); // not in the manager's list
    for (uint32 i = 0; i < kWaterSide; ++i) {
        for (uint32 j = 0; j < kWaterSide; ++j) {
            water->Point(i, j).m_displacement.z = WaterStart(i, j);
        }
    }
    zadCorvathWaterPoint* points = water->m_points.Data();
    const uint64 n = water->m_points.Length();
    for (auto _ : state) {
        const float f = *static_cast<volatile float*>(&sWaterFraction);
        for (uint64 p = 0; p < n; ++p) {
            points[p].m_fDrawZ = points[p].m_fPreviousZ + (points[p].m_displacement.z - points[p].m_fPreviousZ) * f;
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    delete water;
}

// The heights alone in flat arrays: the least any layout of the points could cost.
void BM_WaterInterpolate_FlatArrays(benchmark::State& state)
{
    const uint32 n = kWaterSide * kWaterSide;
    std::vector<float> previous(n, 0.0f), live(n, 0.0f), current(n, 0.0f);
    for (uint32 i = 0; i < kWaterSide; ++i) {
        for (uint32 j = 0; j < kWaterSide; ++j) {
            live[i * kWaterSide + j] = WaterStart(i, j);
        }
    }
    for (auto _ : state) {
        const float f = *static_cast<volatile float*>(&sWaterFraction);
        for (uint32 p = 0; p < n; ++p) {
            current[p] = previous[p] + (live[p] - previous[p]) * f;
        }
        benchmark::DoNotOptimize(current.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The manager's frame with nothing registered: the job list's fixed cost, paid once a frame
// for all of the game's interpolants whether or not a water surface is among them.
void BM_WaterInterpolate_ManagerAlone(benchmark::State& state)
{
    jobtest::UseWorkers(int32(state.range(0)));
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    manager.SetTickRate(60.0f);
    manager.BeginTick();
    for (auto _ : state) {
        manager.Update();
    }
}

// The CPU column is the whole process's (the workers' time and the waiting thread's included).
BENCHMARK(BM_WaterInterpolate_Ours)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WaterInterpolate_ManagerAlone)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_WaterInterpolate_BareLoop)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WaterInterpolate_FlatArrays)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
