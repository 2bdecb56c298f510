// The world collision queries beside brute force, in one run, on rows of 10, 100 and 1000 rooms
// (RoomRowLevel, loaded by the real loader) with 0 or 50 ships per room:
//  - TraceLine: random segments one or two rooms long, from a random point of a random room;
//  - BruteForce: the same segments against every wall polygon of the level (axis-aligned
//    rectangles, the cheapest polygon test there is) and every ship's sphere when there are
//    ships, keeping the nearest hit: no BSP, no portals;
//  - SweepObject: an object moved along the same segments (nine traces and the response);
//  - LinkToGroups and FindTargetInCone in rooms of 100 ships.
#include "support/imageHelpers.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/recordingRHI.h"

#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "math/sphere.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <map>
#include <random>
#include <vector>

namespace {

class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

constexpr int kSegments = 4096;

struct Segment {
    zadVec3 start, end;
    int32 group;
};

// One loaded row of rooms with its ships, segments and the brute-force polygon list.
struct RowLevel {
    RowLevel(int rooms, int shipsPerRoom)
    {
        zadPlatform::cApp = &app;
        const zadTest::LevelFixture f = zadTest::RoomRowLevel(rooms);
        pak->Add("levels/row/row.mxv", zadTest::WriteMXV(f.mxv));
        pak->Add("levels/row/row.bsp", zadTest::WriteBSP(f.bsp));
        pak->Add("levels/row/row.PBS", zadTest::WritePBS(f.pbs));
        pak->Add("levels/row/textures/wall.png", zadTest::FlatPNG(8, 8, 128));
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.Load("levels/row/row");

        std::mt19937 random(1234);
        std::uniform_real_distribution<float> across(-90.0f, 90.0f);
        std::uniform_real_distribution<float> along(-90.0f, 90.0f);
        for (int g = 0; g < rooms; ++g) {
            for (int s = 0; s < shipsPerRoom; ++s) {
                zadPuppet* ship = new zadPuppet();
                ship->m_origin = zadVec3(float(g) * 200.0f + along(random), across(random), across(random));
                ship->m_group = g;
                ship->m_radius = 5.0f;
                ship->UpdateBounds();
                ship->LinkToGroups();
                ships.push_back(ship);
            }
        }
        std::uniform_int_distribution<int> room(0, rooms - 1);
        std::uniform_int_distribution<int> reach(1, 2);
        for (int i = 0; i < kSegments; ++i) {
            const int g = room(random);
            const int direction = (g + 2 < rooms) ? 1 : -1;
            const float length = float(reach(random)) * 200.0f * float(direction);
            const zadVec3 start(float(g) * 200.0f + along(random), across(random), across(random));
            segments.push_back({start, zadVec3(start.x + length, across(random), across(random)), g});
        }
        // The walls: per room floor, ceiling and the two y walls; the x walls solid at the ends
        // of the row, elsewhere four pieces around the opening.
        for (int g = 0; g < rooms; ++g) {
            const float x0 = float(g) * 200.0f - 100.0f, x1 = x0 + 200.0f;
            AddQuad({x0, -100, -100}, {x1, -100, -100}, {x1, 100, -100}, {x0, 100, -100});
            AddQuad({x0, -100, 100}, {x1, -100, 100}, {x1, 100, 100}, {x0, 100, 100});
            AddQuad({x0, -100, -100}, {x1, -100, -100}, {x1, -100, 100}, {x0, -100, 100});
            AddQuad({x0, 100, -100}, {x1, 100, -100}, {x1, 100, 100}, {x0, 100, 100});
            AddXWall(x0, g == 0);
        }
        AddXWall(float(rooms) * 200.0f - 100.0f, true);
    }
    ~RowLevel()
    {
        for (zadPuppet* ship : ships) {
            ship->Remove();
            delete ship;
        }
        zadCorvathGame::DestroyLevel();
    }

    // An axis-aligned wall rectangle from corner a to the opposite corner c (b and d lie on it).
    void AddQuad(const zadVec3& a, const zadVec3&, const zadVec3& c, const zadVec3&)
    {
        Wall wall;
        wall.axis = a.x == c.x ? 0 : (a.y == c.y ? 1 : 2);
        wall.at = a[wall.axis];
        wall.min = zadVec3(a.x < c.x ? a.x : c.x, a.y < c.y ? a.y : c.y, a.z < c.z ? a.z : c.z);
        wall.max = zadVec3(a.x > c.x ? a.x : c.x, a.y > c.y ? a.y : c.y, a.z > c.z ? a.z : c.z);
        walls.push_back(wall);
    }
    void AddXWall(float x, bool solid)
    {
        if (solid) {
            AddQuad({x, -100, -100}, {x, 100, -100}, {x, 100, 100}, {x, -100, 100});
            return;
        }
        AddQuad({x, -100, -100}, {x, 100, -100}, {x, 100, -50}, {x, -100, -50});
        AddQuad({x, -100, 50}, {x, 100, 50}, {x, 100, 100}, {x, -100, 100});
        AddQuad({x, -100, -50}, {x, -50, -50}, {x, -50, 50}, {x, -100, 50});
        AddQuad({x, 50, -50}, {x, 100, -50}, {x, 100, 50}, {x, 50, 50});
    }

    struct Wall {
        int32 axis;
        float at;
        zadVec3 min, max;
    };

    QuietApp app;
    zadTest::ScopedMemoryPak pak;
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI rhiScope{rhi};
    std::vector<zadPuppet*> ships;
    std::vector<Segment> segments;
    std::vector<Wall> walls;
};

// One level at a time: building another destroys the one before. The last one is left to the
// end of the process (the object heap its ships live in goes first).
RowLevel& Level(int rooms, int ships)
{
    static RowLevel* current = nullptr;
    static int currentRooms = -1, currentShips = -1;
    if (rooms != currentRooms || ships != currentShips) {
        delete current;
        current = nullptr;
        current = new RowLevel(rooms, ships);
        currentRooms = rooms;
        currentShips = ships;
    }
    return *current;
}

void BM_TraceLine(benchmark::State& state)
{
    RowLevel& level = Level(int(state.range(0)), int(state.range(1)));
    size_t i = 0;
    int64 hits = 0;
    for (auto _ : state) {
        const Segment& s = level.segments[i++ % level.segments.size()];
        zadCorvathTraceResult result;
        hits += zadCorvathCollision::TraceLine(result, s.start, s.end, s.group, nullptr, 0, nullptr) ? 1 : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

void BM_BruteForce(benchmark::State& state)
{
    RowLevel& level = Level(int(state.range(0)), int(state.range(1)));
    size_t i = 0;
    int64 hits = 0;
    for (auto _ : state) {
        const Segment& s = level.segments[i++ % level.segments.size()];
        float nearest = 1.0f;
        bool hit = false;
        const zadVec3 delta = s.end - s.start;
        for (const RowLevel::Wall& wall : level.walls) {
            const float d = delta[wall.axis];
            if (d == 0.0f) {
                continue;
            }
            const float t = (wall.at - s.start[wall.axis]) / d;
            if (!(t >= 0.0f && t < nearest)) {
                continue;
            }
            const zadVec3 p = s.start + delta * t;
            bool inside = true;
            for (int32 k = 0; k < 3; ++k) {
                inside = inside && (k == wall.axis || (p[k] >= wall.min[k] && p[k] <= wall.max[k]));
            }
            if (inside) {
                nearest = t;
                hit = true;
            }
        }
        for (const zadPuppet* ship : level.ships) {
            zadVec3 normal, point;
            const zadSphere sphere(ship->m_radius, ship->m_origin);
            hit = sphere.IntersectSegment(s.start, s.end, &nearest, &normal, &point, false) || hit;
        }
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(nearest);
    }
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}

void BM_SweepObject(benchmark::State& state)
{
    RowLevel& level = Level(int(state.range(0)), int(state.range(1)));
    zadCorvathObject mover;
    mover.m_link.Remove();
    mover.m_autoLevelFactor = 0.0f;
    size_t i = 0;
    for (auto _ : state) {
        const Segment& s = level.segments[i++ % level.segments.size()];
        mover.m_origin = s.start;
        mover.m_group = s.group;
        mover.m_move = s.end - s.start;
        mover.m_thrust = zadVec3(0.0f, 10.0f, 0.0f);
        zadCorvathSweepResult result;
        benchmark::DoNotOptimize(zadCorvathCollision::SweepObject(result, mover, 10.0f, 1.0f, true));
    }
}

void RowArgs(benchmark::internal::Benchmark* b)
{
    for (int rooms : {10, 100, 1000}) {
        for (int ships : {0, 50}) {
            b->Args({rooms, ships});
        }
    }
}

BENCHMARK(BM_TraceLine)->Apply(RowArgs);
BENCHMARK(BM_BruteForce)->Apply(RowArgs);
BENCHMARK(BM_SweepObject)->Apply(RowArgs);

void BM_LinkToGroups(benchmark::State& state)
{
    RowLevel& level = Level(10, 100);
    zadPuppet* ship = level.ships[450]; // room 4
    for (auto _ : state) {
        ship->LinkToGroups();
    }
}
BENCHMARK(BM_LinkToGroups);

void BM_FindTargetInCone(benchmark::State& state)
{
    RowLevel& level = Level(10, 100);
    zadPuppet* seeker = level.ships[450];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            seeker->FindTargetInCone(seeker->m_group, seeker->m_origin, zadVec3(1.0f, 0.0f, 0.0f), 1.0f, nullptr));
    }
}
BENCHMARK(BM_FindTargetInCone);

} // namespace

BENCHMARK_MAIN();
