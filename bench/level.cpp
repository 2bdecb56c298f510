// The level's readers and its trace beside their floors, in one run:
//  - Load: a generated level of 500 groups and about 200 000 triangles with its BSP and portal
//    files, read through LoadLevel and LoadBSP on the recording RHI, against the floor of reading
//    the same three files through the package file system and touching every byte once;
//  - Trace: one segment per call through a balanced tree of a room of N wall polygons (slabs
//    along x), against testing the segment against every polygon and keeping the nearest hit,
//    for N = 10^2 to 10^5.
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/recordingRHI.h"

#include "core/taggedMemory.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdarg>
#include <random>
#include <vector>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

struct LoadFixture {
    LoadFixture()
    {
        zadPlatform::cApp = &app;
        const zadTest::LevelFixture f = zadTest::GeneratedLevel(500, 400);
        pak->Add("levels/generated/generated.mxv", zadTest::WriteMXV(f.mxv));
        pak->Add("levels/generated/generated.bsp", zadTest::WriteBSP(f.bsp));
        pak->Add("levels/generated/generated.PBS", zadTest::WritePBS(f.pbs));
        pak->Add("levels/generated/textures/wall.png", zadTest::FlatPNG(64, 64, 128));
    }
    QuietApp app;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
};

LoadFixture& Load()
{
    static LoadFixture fixture;
    return fixture;
}

void BM_LevelLoad(benchmark::State& state)
{
    LoadFixture& fixture = Load();
    for (auto _ : state) {
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        bool ok = level.LoadLevel("levels/generated/generated.mxv", "generated");
        ok = level.LoadBSP("levels/generated/generated.bsp") && ok;
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        zadCorvathGame::DestroyLevel();
        fixture.rhi.log.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LevelLoad)->Unit(benchmark::kMillisecond);

void BM_LevelLoadFloor_ReadAndTouch(benchmark::State& state)
{
    Load();
    const char* const files[] = {"levels/generated/generated.mxv", "levels/generated/generated.bsp",
                                 "levels/generated/generated.PBS"};
    for (auto _ : state) {
        uint64 sum = 0;
        for (const char* file : files) {
            void* data = nullptr;
            const int64 size = zad::cPakFile->ReadFile(file, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
            const uint8* bytes = static_cast<const uint8*>(data);
            for (int64 i = 0; i < size; ++i) {
                sum += bytes[i];
            }
            ZAD_FREE(data);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LevelLoadFloor_ReadAndTouch)->Unit(benchmark::kMillisecond);

// ---- trace ------------------------------------------------------------------------------------------------

// A room of n walls across x at x = 1 .. n; the slab between walls 2k - 1 and 2k is solid.
struct SlabRoom {
    explicit SlabRoom(int n)
    {
        for (int i = 1; i <= n; ++i) {
            walls.push_back(float(i));
        }
        tree.m_nodes.Init(uint64(2 * n + 1));
        Build(0, n - 1);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> y(-900.0f, 900.0f);
        std::uniform_int_distribution<int> gap(0, n / 2 - 1);
        std::uniform_real_distribution<float> length(-30.0f, 30.0f);
        for (int i = 0; i < 1024; ++i) {
            const float x = float(2 * gap(random)) + 0.5f; // in an open gap
            segments.push_back({zadVec3(x, y(random), y(random)), zadVec3(x + length(random), y(random), y(random))});
        }
    }

    // Open at x when it lies in no slab.
    bool OpenAfter(int wall) const { return wall % 2 == 0; } // walls numbered from 0: 0 starts a slab

    zadCorvathBSPNode* Node(const zadPlane& plane)
    {
        zadCorvathBSPNode* node = &tree.m_nodes[used];
        node->m_plane = plane;
        node->m_id = node->m_index = int32(used++);
        return node;
    }

    // The subtree over walls lo .. hi; null when the range is empty (the caller's side decides).
    zadCorvathBSPNode* Build(int lo, int hi)
    {
        if (lo > hi) {
            return nullptr;
        }
        const int mid = (lo + hi) / 2;
        zadCorvathBSPNode* node = Node(zadPlane(1, 0, 0, -walls[size_t(mid)]));
        node->m_pFront = Build(mid + 1, hi);
        node->m_pBack = Build(lo, mid - 1);
        // Without a front child the front is open; make it solid where the slab after mid is.
        if (node->m_pFront == nullptr && !(mid % 2 == 1)) {
            node->m_pFront = Node(zadPlane(-1, 0, 0, walls[size_t(mid)]));
        }
        // Without a back child the back is solid; make it open where the gap before mid is.
        if (node->m_pBack == nullptr && mid % 2 == 0) {
            node->m_pBack = Node(zadPlane(1, 0, 0, 1e9f)); // everything in front: open
        }
        return node;
    }

    // The nearest wall that the segment crosses into a slab, by testing every wall.
    bool BruteForce(const zadVec3& s, const zadVec3& e, zadVec3& hit) const
    {
        float best = 2.0f;
        for (size_t i = 0; i < walls.size(); ++i) {
            const float dx = e.x - s.x;
            if (dx == 0.0f) {
                continue;
            }
            // Entering the slab: wall 2k going +x, or wall 2k + 1 going -x.
            if ((i % 2 == 0) != (dx > 0.0f)) {
                continue;
            }
            const float t = (walls[i] - s.x) / dx;
            if (t >= 0.0f && t <= 1.0f && t < best) {
                const zadVec3 p = s + (e - s) * t;
                if (std::fabs(p.y) <= 1000.0f && std::fabs(p.z) <= 1000.0f) {
                    best = t;
                    hit = p;
                }
            }
        }
        return best <= 1.0f;
    }

    std::vector<float> walls;
    zadCorvathBSPTree tree;
    uint64 used = 0;
    std::vector<std::pair<zadVec3, zadVec3>> segments;
};

void BM_Trace(benchmark::State& state)
{
    SlabRoom room(int(state.range(0)));
    zadCorvathLevel& level = zadCorvathGame::CreateLevel();
    level.m_bBSPLoaded = true;
    size_t i = 0;
    for (auto _ : state) {
        const auto& segment = room.segments[i++ & 1023];
        zadCorvathBSPTraceResult result;
        benchmark::DoNotOptimize(room.tree.Trace(result, segment.first, segment.second, 0.0f));
        benchmark::DoNotOptimize(result.m_hit);
    }
    zadCorvathGame::DestroyLevel();
}
BENCHMARK(BM_Trace)->RangeMultiplier(10)->Range(100, 100000);

void BM_TracePeer_BruteForce(benchmark::State& state)
{
    SlabRoom room(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const auto& segment = room.segments[i++ & 1023];
        zadVec3 hit;
        benchmark::DoNotOptimize(room.BruteForce(segment.first, segment.second, hit));
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_TracePeer_BruteForce)->RangeMultiplier(10)->Range(100, 100000);

} // namespace

BENCHMARK_MAIN();
