// The multiplayer pickup placement's shuffle beside its plain alternative, in one run:
//  - ShufflePlaces: the places (group, position) of 32 767 regeneration points permuted by
//    RegenPoint_ShufflePlaces (a forward Fisher-Yates shuffle drawing from the Mersenne Twister by
//    rejection) against std::shuffle with std::mt19937 over a std::vector of the same records;
//  - PICReader: a PIC file of 32 767 regeneration points (shields that wait for their trigger
//    event, so that none spawns) read into a level's points by RegenPoint_LoadPIC (header and
//    count checks, the points made in one block, the records, the definitions looked up, the list
//    connected to "OnTick"; the previous read's points are removed outside the measurement) against
//    copying the same bytes into an array of plain structs.
#include "support/levelWriter.h"

#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/pickupDef.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathRegenPoint.h"
#include "math/scalarMath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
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

// The PIC file of kPoints shields waiting for their trigger event, spread over the level's group.
std::string PickupPlacementPIC()
{
    std::vector<zadTest::PICRecord> records(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        zadTest::PICRecord& r = records[size_t(i)];
        r.spawnType = 2;
        r.delay = 1.0f;
        r.position = {float(i % 181) * 8.0f, 64.0f, float(i / 181) * 8.0f};
        r.type = 0;
    }
    return zadTest::WritePIC(records);
}

void BM_PICReader_Ours(benchmark::State& state)
{
    static const bool defs = [] {
        zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
        Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt",
                                "Pickup 0 { class zadCorvathShieldPickup model none }\n");
        pickups.ApplyBlocks();
        return true;
    }();
    (void)defs;
    zadCorvathLevel& level = zadCorvathGame::CreateLevel();
    level.m_groups.Init(1);
    const std::string file = PickupPlacementPIC();
    const auto* bytes = reinterpret_cast<const uint8*>(file.data());
    for (auto _ : state) {
        // The previous read's points go outside the measurement (a level reads its file once).
        state.PauseTiming();
        level.m_regenPoints.Clear();
        state.ResumeTiming();
        RegenPoint_LoadPIC(level, bytes, file.size(), "levels/bench/bench.pic", 0);
        benchmark::DoNotOptimize(level.m_regenPoints[0]);
    }
    level.m_regenPoints.Clear();
    zadCorvathGame::DestroyLevel();
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PICReader_CopyIntoStructs(benchmark::State& state)
{
    struct Record {
        uint16 spawnType, regenMode;
        float delay, lifeTime;
        float position[3];
        uint16 group, type;
        int16 firstMod;
    };
    const std::string file = PickupPlacementPIC();
    std::vector<Record> records;
    for (auto _ : state) {
        const auto* p = reinterpret_cast<const uint8*>(file.data()) + 8;
        int16 count;
        std::memcpy(&count, p, 2);
        p += 2;
        records.assign(size_t(count), Record{});
        for (int16 i = 0; i < count; ++i, p += 30) {
            Record& r = records[size_t(i)];
            std::memcpy(&r.spawnType, p, 2);
            std::memcpy(&r.regenMode, p + 2, 2);
            std::memcpy(&r.delay, p + 4, 4);
            std::memcpy(&r.lifeTime, p + 8, 4);
            std::memcpy(r.position, p + 12, 12);
            std::memcpy(&r.group, p + 24, 2);
            std::memcpy(&r.type, p + 26, 2);
            std::memcpy(&r.firstMod, p + 28, 2);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

} // namespace

BENCHMARK(BM_ShufflePlaces_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShufflePlaces_StdShuffle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PICReader_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PICReader_CopyIntoStructs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
