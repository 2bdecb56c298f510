// ctest-process: shared 2
// The level import's geometric helpers: group placement, path-node links, sound distances
// (against a plain recursive transcription of the walk) and the saturating colour add.
#include "tools/importGeometry.h"

#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "game/level/corvathBSPCompiler.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "support/recordingApp.h"
#include "support/roomPolygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// Each test builds its input in code, calls the import helper directly and compares the result
// with a table of expected values or a second computation. The sound-distance tests compile
// generated room layouts, take one box per compiled group and require ComputeSoundDistances to
// match ReferenceWalk exactly, with and without visibility sets. Their fixture changes two
// process-wide settings, the platform app and jobs_enable, which TearDown must set again because
// other tests can share the process.
extern zadCvar jobs_enable;

namespace {

zadBBox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return zadBBox(zadVec3(x0, y0, z0), zadVec3(x1, y1, z1));
}

TEST(ImportGeometry, FindNearestGroupPlacesPointsInTheNearestNearBox)
{
    zadArray<zadBBox> boxes;
    boxes.Push(Box(0, 0, 0, 100, 100, 100));     // 0
    boxes.Push(Box(50, 0, 0, 150, 100, 100));    // 1: overlaps 0, centre x 100
    boxes.Push(Box(1000, 0, 0, 1100, 100, 100)); // 2
    boxes.Push(Box(0, 0, 0, 100, 100, 100));     // 3: the same as 0
    const struct {
        const char* what;
        float point[3];
        // 0 means both box 0 and no box near enough. The refusal rows therefore use points where a
        // wrong match would give another number: 1050, 50, 165 lies inside box 2 on x and y but 65
        // above it on z, so accepting it would give 2.
        uint16 group;
    } cases[] = {
        {"outside every box by more than 64", {500, 50, 50}, 0},
        {"beyond 64 on one axis only", {1050, 50, 165}, 0},
        {"in two boxes: the nearer centre", {90, 50, 50}, 1},
        {"in two boxes, nearer the first", {60, 50, 50}, 0},
        {"equally near two equal boxes: the first", {50, 50, 50}, 0},
        {"within 64 of a box", {1150, 50, 50}, 2},
        {"exactly 64 from a box", {1164, 50, 50}, 2},
        {"just beyond 64", {1164.01f, 50, 50}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindNearestGroup(c.point, boxes), c.group) << c.what;
    }
    zadArray<zadBBox> none;
    const float origin[3] = {0, 0, 0};
    // An empty list also gives 0, so the result alone does not prove that a group exists.
    EXPECT_EQ(FindNearestGroup(origin, none), 0);
}

std::vector<std::string> Links(const zadImportPathNode& node)
{
    std::vector<std::string> out;
    for (uint32 i = 0; i < node.links.Length(); ++i) {
        out.push_back(node.links[i].c_str());
    }
    return out;
}

TEST(ImportGeometry, LinkPathNodesLinksNearNodesOfOneNetworkInSight)
{
    const struct {
        const char* what;
        // The reach is eight times the sum of both radii, limit included: (10 + 10) * 8 = 160
        // links and 161 does not.
        float distance; // between the two nodes, along x
        // Two nodes share a network when their masks have a common bit: 3 & 2 is 2, so they may
        // link, while 1 & 2 is 0.
        int32 maskA, maskB;
        float radiusA, radiusB;
        bool wall; // a solid polygon across the segment
        bool linked;
    } cases[] = {
        {"radius 10 each, 160 apart", 160, 1, 1, 10, 10, false, true},
        {"radius 10 each, 161 apart", 161, 1, 1, 10, 10, false, false},
        {"radii 5 and 15 reach as far", 160, 1, 1, 5, 15, false, true},
        {"networks 1 and 2", 10, 1, 2, 10, 10, false, false},
        {"networks 3 and 2 share a bit", 10, 3, 2, 10, 10, false, true},
        {"a wall between them", 100, 1, 1, 10, 10, true, false},
    };
    for (const auto& c : cases) {
        zadImportPathNode a, b;
        a.name = "a";
        b.name = "b";
        a.origin = zadVec3(0, 0, 0);
        b.origin = zadVec3(c.distance, 0, 0);
        a.netMask = c.maskA;
        b.netMask = c.maskB;
        a.radius = c.radiusA;
        b.radius = c.radiusB;
        a.links.Push(zadStr("old"));
        // The array holds pointers to the two local nodes, so LinkPathNodes changes a and b in
        // place and both must outlive the call.
        zadArray<zadImportPathNode*> nodes;
        nodes.Push(&a);
        nodes.Push(&b);
        zadArray<zadPolygonPtr> solids;
        if (c.wall) {
            // Facing a, so the segment from a crosses it front to back; from b it is crossed
            // from behind, which a one-sided test does not see.
            const zadVec3 wall[4] = {{50, -20, -20}, {50, -20, 20}, {50, 20, 20}, {50, 20, -20}};
            zadPolygonPtr polygon(new zadPolygon());
            polygon->FromPoints(wall, 4);
            // The first two edges, (0, 0, 40) and (0, 40, 0), have a cross product with x = -1600,
            // so the normal points back towards a. Another corner order could turn the wall round,
            // and the row would no longer test a blocked view.
            ASSERT_LT(polygon->GetPlane().a, 0.0f);
            solids.Push(polygon);
        }
        LinkPathNodes(solids, nodes);
        // The old link is always gone; each node's list comes from its own scan.
        EXPECT_EQ(Links(a), c.linked ? std::vector<std::string>{"b"} : std::vector<std::string>{}) << c.what;
        if (!c.wall) {
            EXPECT_EQ(Links(b), c.linked ? std::vector<std::string>{"a"} : std::vector<std::string>{}) << c.what;
        }
    }
}

TEST(ImportGeometry, AddColorSaturatedStopsAt255)
{
    uint8 dst[4] = {200, 100, 0, 255};
    const uint8 src[4] = {100, 100, 100, 1};
    // This compares addresses: the function writes into dst and returns that same pointer. 200 +
    // 100 stops at 255, where plain 8-bit addition would wrap to 44.
    EXPECT_EQ(AddColorSaturated(dst, src), dst);
    EXPECT_EQ(dst[0], 255);
    EXPECT_EQ(dst[1], 200);
    EXPECT_EQ(dst[2], 100);
    EXPECT_EQ(dst[3], 255);
}

// ---- sound distances --------------------------------------------------------------------------

zadVec3 Centre(const zadBBox& box)
{
    return (box.min + box.max) * 0.5f;
}

// With the centre moved to the origin first, the radius depends on the box's size and not on its
// place in the level.
float OwnRadius(const zadBBox& box)
{
    return box.TranslatedNegative(Centre(box)).Radius();
}

// The walk exactly as defined, recursive.
struct ReferenceWalk {
    const zadArray<zadBBox>& boxes;
    const zadCorvathBSPCompiler& compiler;
    // Null leaves visibility out, and then only s itself is given 0 outright.
    const zadFixedArray<zadVisCompiler::Group>* vis;
    uint32 s;
    // 0 also stands for "not reached yet", so every entry must start at 0.
    std::vector<float> out;
    std::vector<bool> mask;

    // Enters group c with factor a, first portal index b and running length p. p is a reference:
    // the call adds this group's share to the caller's variable, which the caller must then reset
    // before trying its next portal.
    void Walk(uint32 c, float a, uint32 b, float& p)
    {
        const float rc = OwnRadius(boxes[c]);
        const float rs = OwnRadius(boxes[s]);
        const float d = zadMath::Sqrt(Centre(boxes[c]).DistanceSq(Centre(boxes[s])));
        // A visible group costs nothing and leaves p alone, so length builds up only in groups
        // that s cannot see.
        if (c == s || (vis != nullptr && (*vis)[s].visibleGroups.Contains(c))) {
            out[c] = 0.0f;
        } else {
            // d is measured straight from c to s, not from the previous group. With p = 0, d =
            // 512, both radii 384 and a = 0.08, p becomes 512 + 0.33 * 384 = 638.72 and k is
            // (638.72 - 384) * 0.92, about 234.34.
            p = p + d + (a + 0.25f) * rs;
            const float k = std::max(p - rc, 0.0f) * (1.0f - a);
            if (out[c] <= 0.0f) {
                out[c] = k;
            } else if (k < out[c]) {
                out[c] = k;
            }
        }
        // The test comes after the distance update, so a group met again can still get a shorter
        // distance but is not expanded twice.
        if (mask[c]) {
            return;
        }
        mask[c] = true;
        float v = c == s ? 0.0f : p;
        // The factor goes 0, 0.08, 0.16 up to 0.72 and then stays at 0.75, so at least a quarter
        // of the length always counts.
        const float next = std::min(a + 0.08f, 0.75f);
        const zadArray<zadCorvathBSPCompiler::Portal>& portals = compiler.groupPortals[c];
        const uint32 m = portals.Length();
        // Each pass starts one portal later; with three portals and b = 0 the orders are 0 1 2, 1
        // 2 0 and 2 0 1. Order matters because the mask lets only the first arrival expand a
        // group.
        for (uint32 j = b; j < b + m; ++j) {
            for (uint32 i = 0; i < m; ++i) {
                const zadCorvathBSPCompiler::Portal& portal = portals[(j + i) % m];
                if (portal.pLinkedPortal == nullptr || portal.pLinkedPortal->nGroup == s) {
                    continue;
                }
                Walk(portal.pLinkedPortal->nGroup, next, j, v);
                // Portals back into s are skipped, so this holds only in the outermost call. Each
                // branch from s then starts with zero length and a clear mask, and out keeps the
                // results between branches.
                if (c == s) {
                    p = 0.0f;
                    v = 0.0f;
                    std::fill(mask.begin(), mask.end(), false);
                } else {
                    // Drops what the callee added, so the next neighbour starts from this group's
                    // own length.
                    v = p;
                }
            }
        }
    }
};

class SoundDistanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        // The visibility rays run inline: this test is about the walk.
        jobs_enable.SetInt(0);
        // The job manager stays initialised between tests, so only the first one in the process
        // calls Init.
        if (!ParallelJobManagerLocal().IsInit()) {
            ParallelJobManagerLocal().Init();
        }
    }
    void TearDown() override
    {
        jobs_enable.SetInt(1);
        zadPlatform::cApp = m_pPreviousApp;
    }

    // Call after Compile(). Box g belongs to group g, the same index that the portals' nGroup
    // uses.
    static zadArray<zadBBox> GroupBoxes(const zadCorvathBSPCompiler& compiler)
    {
        zadArray<zadBBox> boxes;
        for (uint32 g = 0; g < compiler.NumGroups(); ++g) {
            boxes.Push(compiler.groups[g].cBounds);
        }
        return boxes;
    }

    // cApp points here during a test, so the object must live until TearDown has put the previous
    // app back.
    RecordingApp m_app;
    zadPlatformApp* m_pPreviousApp = nullptr;
};

TEST_F(SoundDistanceTest, TheWalkGivesWhatTheRecursiveDefinitionGives)
{
    const struct {
        const char* what;
        roomtest::RoomSet set;
    } layouts[] = {
        {"L chain", roomtest::LChain()},
        {"2 x 2 grid", roomtest::Grid(2, 2)},
        {"3 x 3 grid", roomtest::Grid(3, 3)},
        {"4 x 2 grid", roomtest::Grid(4, 2)},
    };
    for (const auto& layout : layouts) {
        const uint32 n = layout.set.NumGroups();
        zadCorvathBSPCompiler compiler(static_cast<int32>(n));
        roomtest::AddToBSP(compiler, layout.set);
        compiler.Compile();
        zadVisCompiler vis(n);
        roomtest::AddToVis(vis, layout.set, compiler);
        vis.Compile();
        const zadArray<zadBBox> boxes = GroupBoxes(compiler);

        // The cast gives both list elements one pointer type; a bare nullptr would stop the list's
        // type from being deduced.
        for (const zadFixedArray<zadVisCompiler::Group>* visGroups : {(decltype(&vis.groups))nullptr, &vis.groups}) {
            for (uint32 s = 0; s < n; ++s) {
                ReferenceWalk reference{
                    boxes, compiler, visGroups, s, std::vector<float>(n, 0.0f), std::vector<bool>(n, false)};
                float running = 0.0f;
                reference.Walk(s, 0.0f, 0, running);

                zadArray<float> out;
                ComputeSoundDistances(out, s, boxes, compiler, visGroups, n);
                ASSERT_EQ(out.Length(), n);
                for (uint32 g = 0; g < n; ++g) {
                    // The comparison is exact, so even a reordering of the float arithmetic in
                    // either walk can fail it.
                    EXPECT_EQ(out[g], reference.out[g])
                        << layout.what << (visGroups ? " with vis" : "") << ": " << s << " -> " << g;
                }
                // These checks do not rely on ReferenceWalk, so they also catch a mistake that
                // both walks share.
                EXPECT_EQ(out[s], 0.0f);
                if (visGroups != nullptr) {
                    const zadVisCompiler::GroupSet& visible = vis.groups[s].visibleGroups;
                    for (uint32 i = 0; i < visible.Length(); ++i) {
                        EXPECT_EQ(out[visible[i]], 0.0f) << layout.what;
                    }
                }
            }
        }
    }
}

TEST_F(SoundDistanceTest, ALongChainIsWalkedWithoutRecursion)
{
    // 2 000 rooms in a row: the walk from one end goes 2 000 groups deep.
    const uint32 n = 2000;
    const roomtest::RoomSet set = roomtest::StraightChain(n);
    zadCorvathBSPCompiler compiler(static_cast<int32>(n));
    roomtest::AddToBSP(compiler, set);
    compiler.Compile();
    const zadArray<zadBBox> boxes = GroupBoxes(compiler);
    zadArray<float> out;
    // Without visibility sets no room but the first is set to 0 for being seen, which the check
    // for positive distances below relies on.
    ComputeSoundDistances(out, 0, boxes, compiler, nullptr, n);
    ASSERT_EQ(out.Length(), n);
    EXPECT_EQ(out[0], 0.0f);
    for (uint32 g = 1; g < n; ++g) {
        // ASSERT stops at the first bad room instead of reporting up to 1999 failures.
        ASSERT_GT(out[g], 0.0f) << g;
    }
    // Past the first rooms the walk's factor stops growing and distances grow with the rooms.
    EXPECT_GT(out[n - 1], out[n / 2]);
}

} // namespace
