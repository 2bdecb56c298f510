// ctest-process: shared
// ctest-labels: threads
// The visibility compiler: sample points, what the room layouts see, and the same answer
// whether the rays run on the job threads or inline, on any number of threads.
#include "tools/visCompiler.h"

#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "platform/platformApp.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingApp.h"
#include "support/roomPolygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Checks sample point generation on single polygons, then compiles small room sets and compares
// which groups see each other. The fixture takes a room set through the BSP compiler, feeds the
// result to the visibility compiler and reads the sets back as vectors or text. The job switch,
// the worker count and the platform app are process-wide state, so the fixture sets them before
// each test.
extern zadCvar jobs_enable;

namespace {

using jobtest::UseWorkers;

class VisCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        jobs_enable.SetInt(1);
        // The last test leaves eight workers behind, so the count is set here and not assumed.
        UseWorkers(2);
    }
    void TearDown() override
    {
        jobs_enable.SetInt(1);
        // The fixture object is destroyed after this, and the global must not keep pointing at its
        // member.
        zadPlatform::cApp = m_pPreviousApp;
    }

    // Compiles the set's BSP and portals, then its visibility.
    struct Compiled {
        // Members are destroyed in reverse order, so vis goes before the BSP it was filled from.
        std::unique_ptr<zadCorvathBSPCompiler> bsp;
        std::unique_ptr<zadVisCompiler> vis;
    };
    static Compiled Compile(const roomtest::RoomSet& set)
    {
        Compiled c;
        c.bsp = std::make_unique<zadCorvathBSPCompiler>(static_cast<int32>(set.NumGroups()));
        roomtest::AddToBSP(*c.bsp, set);
        // Must come before AddToVis, which is handed the compiled BSP along with the rooms.
        c.bsp->Compile();
        c.vis = std::make_unique<zadVisCompiler>(set.NumGroups());
        roomtest::AddToVis(*c.vis, set, *c.bsp);
        c.vis->Compile();
        return c;
    }

    // Copies the set in its stored order without sorting, so comparing with an ascending list
    // checks the order too.
    static std::vector<uint32> Visible(const zadVisCompiler& vis, uint32 group)
    {
        std::vector<uint32> out;
        const zadVisCompiler::GroupSet& set = vis.groups[group].visibleGroups;
        for (uint32 i = 0; i < set.Length(); ++i) {
            out.push_back(set[i]);
        }
        return out;
    }

    // The visible sets and portal targets, in the order the geometry file lists them.
    static std::string Listing(const zadVisCompiler& vis)
    {
        // A group with one portal to group 1 that sees 0 and 1 gives the line "portals 1; visible
        // 0 1".
        std::string out;
        for (uint64 g = 0; g < vis.nGroups; ++g) {
            out += "portals";
            for (uint32 k = 0; k < vis.groups[g].portalGroups.Length(); ++k) {
                out += " " + std::to_string(vis.groups[g].portalGroups[k]);
            }
            out += "; visible";
            for (uint32 v : Visible(vis, static_cast<uint32>(g))) {
                out += " " + std::to_string(v);
            }
            out += "\n";
        }
        return out;
    }

    RecordingApp m_app;
    zadPlatformApp* m_pPreviousApp = nullptr;
};

zadPolygonPtr Triangle(const zadVec3& a, const zadVec3& b, const zadVec3& c)
{
    const zadVec3 points[3] = {a, b, c};
    zadPolygonPtr polygon(new zadPolygon());
    polygon->FromPoints(points, 3);
    return polygon;
}

TEST(VisSamplePoints, CornersAlwaysSubdivisionOnlyWhenFarEnough)
{
    // Height of the apex over the 100 base: sqrt(3600 - 2500), about 33.2, which puts it 60 from
    // both ends.
    const float h = std::sqrt(60.0f * 60.0f - 50.0f * 50.0f);
    const struct {
        const char* what;
        zadPolygonPtr polygon;
        uint32 points;
    } cases[] = {
        {"edges of 64 or less: the three corners", Triangle({0, 0, 0}, {64, 0, 0}, {0, 64, 0}), 3},
        {"edges 100, 60, 60: split once, the midpoint 50 from both ends", Triangle({0, 0, 0}, {100, 0, 0}, {50, h, 0}),
         3},
        // Two fan triangles: the corners of each, the shared ones twice.
        {"a small quad", nullptr, 6},
    };
    for (const auto& c : cases) {
        zadPolygonPtr polygon = c.polygon;
        // A null polygon marks the quad row. Its diagonal is about 70.7 long, but the midpoint
        // lies only about 35 from the corners, under the 64 spacing, so the count stays at two
        // triangles times three corners.
        if (!polygon.IsValid()) {
            const zadVec3 quad[4] = {{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}};
            polygon = zadPolygonPtr(new zadPolygon());
            polygon->FromPoints(quad, 4);
        }
        zadArray<zadVec3> points;
        zadVisCompiler::GenerateSamplePoints(points, *polygon);
        EXPECT_EQ(points.Length(), c.points) << c.what;
    }

    // A large triangle: its corners first, then points that keep 64 units from every point
    // before them, and at least one of them.
    zadArray<zadVec3> points;
    zadVisCompiler::GenerateSamplePoints(points, *Triangle({0, 0, 0}, {400, 0, 0}, {0, 300, 0}));
    ASSERT_GT(points.Length(), 3u);
    // Starts at 3 because the corners are exempt from the spacing; 4096 is 64 squared.
    for (uint32 i = 3; i < points.Length(); ++i) {
        for (uint32 j = 0; j < i; ++j) {
            EXPECT_GE(points[i].DistanceSq(points[j]), 4096.0f) << i << " " << j;
        }
    }
    // A fan triangle's corner 20 units from an earlier sample point is listed all the same.
    const zadVec3 fan[4] = {{0, 0, 0}, {400, 0, 0}, {400, 300, 0}, {380, 300, 0}};
    // The fan's second triangle is corners 0, 2 and 3. Corner 3 belongs to that triangle alone, so
    // it is expected once, where a shared corner would be listed twice.
    zadPolygon polygon;
    polygon.FromPoints(fan, 4);
    zadArray<zadVec3> both;
    zadVisCompiler::GenerateSamplePoints(both, polygon);
    uint32 corners = 0;
    for (uint32 i = 0; i < both.Length(); ++i) {
        corners += both[i].DistanceSq(fan[3]) == 0.0f ? 1 : 0;
    }
    EXPECT_EQ(corners, 1u);
}

TEST_F(VisCompilerTest, TheLChainHidesItsEndsFromEachOther)
{
    const Compiled c = Compile(roomtest::LChain());
    EXPECT_EQ(Visible(*c.vis, 0), (std::vector<uint32>{0, 1}));
    EXPECT_EQ(Visible(*c.vis, 1), (std::vector<uint32>{0, 1, 2}));
    EXPECT_EQ(Visible(*c.vis, 2), (std::vector<uint32>{1, 2}));
    // One contiguous match, so the progress lines must come in group order even with two workers
    // running.
    EXPECT_TRUE(m_app.Contains("Building vis for 3 groups\n0 done\n1 done\n2 done\n")) << m_app.log;
}

TEST_F(VisCompilerTest, AStraightChainSeesEveryRoom)
{
    const Compiled c = Compile(roomtest::StraightChain(4));
    for (uint32 g = 0; g < 4; ++g) {
        EXPECT_EQ(Visible(*c.vis, g), (std::vector<uint32>{0, 1, 2, 3})) << g;
    }
}

TEST_F(VisCompilerTest, AGroupWithoutPortalsSeesOnlyItself)
{
    roomtest::RoomSet set = roomtest::TwoRooms();
    // The set needs its third group before the box is added, and both compilers are sized from
    // this count. The box starts at y = 4096, apart from the two rooms, so no portal reaches it.
    set.Resize(3);
    roomtest::AddBox(set, 2, zadVec3(0, 4096, 0), zadVec3(512, 4608, 256));
    const Compiled c = Compile(set);
    EXPECT_EQ(Visible(*c.vis, 2), (std::vector<uint32>{2}));
    EXPECT_EQ(Visible(*c.vis, 0), (std::vector<uint32>{0, 1}));
    EXPECT_EQ(c.vis->groups[2].portals.Length(), 0u);
}

TEST_F(VisCompilerTest, JobsOnOrOffAndAnyThreadCountGiveTheSameSets)
{
    for (uint32 n : {2u, 3u}) {
        const roomtest::RoomSet set = roomtest::Grid(n, n);
        jobs_enable.SetInt(0);
        // The inline result is the reference. The temporary Compiled lives until the end of the
        // statement, long enough for Listing to copy what it needs into the string.
        const std::string inline_ = Listing(*Compile(set).vis);
        jobs_enable.SetInt(1);
        // Eight workers are more than the four groups of the 2 x 2 grid, and one worker is the
        // smallest pool.
        for (int32 workers : {1, 2, 8}) {
            UseWorkers(workers);
            EXPECT_EQ(Listing(*Compile(set).vis), inline_) << n << " x " << n << " on " << workers << " workers";
        }
        // Every group sees itself and its neighbours.
        const Compiled c = Compile(set);
        // Equal listings alone would also pass if each run were wrong in the same way, so this
        // sets a floor: a group must see itself and the group behind each of its portals.
        for (uint32 g = 0; g < n * n; ++g) {
            const std::vector<uint32> visible = Visible(*c.vis, g);
            EXPECT_TRUE(std::find(visible.begin(), visible.end(), g) != visible.end());
            for (uint32 k = 0; k < c.vis->groups[g].portalGroups.Length(); ++k) {
                const uint32 target = static_cast<uint32>(c.vis->groups[g].portalGroups[k]);
                EXPECT_TRUE(std::find(visible.begin(), visible.end(), target) != visible.end()) << g;
            }
        }
    }
}

} // namespace
