// The multiplayer pickup placement's shuffle beside its plain alternative, in one run:
//  - ShufflePlaces: the places (group, position) of 32 767 regeneration points permuted by
//    RegenPoint_ShufflePlaces (a forward Fisher-Yates shuffle drawing from the Mersenne Twister by
//    rejection) against std::shuffle with std::mt19937 over a std::vector of the same records.
#include "game/level/corvathRegenPoint.h"
#include "math/scalarMath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kPoints = 32767;

void BM_ShufflePlaces_Ours(benchmark::State& state)
{
    zadCorvathRegenPointList points;
    points.Reset(kPoints);
    for (uint64 i = 0; i < points.Length(); ++i) {
        points[i]->m_nGroup = int32(i % 64);
        points[i]->m_position = zadVec3(float(i), float(i * 2), float(i * 3));
    }
    zadMersenneTwister random(7);
    for (auto _ : state) {
        RegenPoint_ShufflePlaces(points, &random);
        benchmark::DoNotOptimize(points[0]->m_position.x);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_ShufflePlaces_StdShuffle(benchmark::State& state)
{
    struct Place {
        int32 group;
        float x, y, z;
    };
    // The same work as ours: the places copied out, permuted and written back.
    std::vector<zadVec3> positions(kPoints);
    std::vector<int32> groups(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        groups[size_t(i)] = i % 64;
        positions[size_t(i)] = zadVec3(float(i), float(i * 2), float(i * 3));
    }
    std::vector<Place> places(kPoints);
    std::mt19937 random(7);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            places[size_t(i)] = {groups[size_t(i)], positions[size_t(i)].x, positions[size_t(i)].y,
                                 positions[size_t(i)].z};
        }
        std::shuffle(places.begin(), places.end(), random);
        for (int i = 0; i < kPoints; ++i) {
            groups[size_t(i)] = places[size_t(i)].group;
            positions[size_t(i)] = zadVec3(places[size_t(i)].x, places[size_t(i)].y, places[size_t(i)].z);
        }
        benchmark::DoNotOptimize(positions[0].x);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

} // namespace

BENCHMARK(BM_ShufflePlaces_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShufflePlaces_StdShuffle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
