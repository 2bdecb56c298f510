// ctest-process: shared
// The BSP queries (Trace, ContainsPoint) and the level's group queries: bounds, containment,
// visibility, sound distance, trigger-area walks and the operations by index.
#include "support/levelHelpers.h"

#include "game/bgObject/bgObject.h"
#include "game/corvathCollision.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <vector>

using namespace zadTest;

namespace {

// Loads generated levels through the helpers inherited from LevelFixtureTest and queries the
// result. Tree() looks the tree up in the level at each call, so a call made after another LoadMap
// gets the newly loaded tree.
class LevelQueriesTest : public LevelFixtureTest {
protected:
    // Loads the box with its tree for group 0 replaced by tree.
    void LoadBoxWithTree(const std::vector<BSPNodeRecord>& tree)
    {
        LevelFixture f = BoxLevel();
        // The rest of the box, such as its geometry, stays as BoxLevel makes it, so a test can
        // state a tree of a few nodes and still load a complete level.
        f.bsp.trees[0] = tree;
        Install(f);
        // ASSERT_TRUE returns from this helper alone: after a failed load the calling test is
        // marked failed but goes on with its next line.
        ASSERT_TRUE(LoadMap("levels/box/box"));
    }
    const zadCorvathBSPTree& Tree(uint32 group = 0) { return Level().m_bspTrees[group]; }
};

// A node in world terms: normal (x, y, z) in world axes is (x, z, y) in the file.
BSPNodeRecord WorldNode(float x, float y, float z, float d, int32_t front, int32_t back)
{
    // Exchanging y and z leaves d as it is, because the same exchange on the points gives the same
    // dot product. The plane is normal * p + d = 0 with the open side in front: WorldNode(0, -1,
    // 0, 50, 0, 0) stores the normal {0, 0, -1} and stands for a wall at world y = 50, open below
    // it. Child numbers are positions in the tree's list, and 0 means no child.
    BSPNodeRecord n;
    n.normal = {x, z, y};
    n.d = d;
    n.front = front;
    n.back = back;
    return n;
}

// The box's walls stand 100 units from the origin, so the expected hits can be read off the
// segments. An offset moves the surface towards the open side: with 10, the +x wall is hit at x =
// 90 instead of 100.
TEST_F(LevelQueriesTest, TraceFindsTheFirstSolidSurfaceOfTheBox)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    struct Case {
        const char* name;
        zadVec3 start, end;
        float offset;
        bool hit;
        zadVec3 at;
        // The m_id of the node whose plane is hit. The cases without a hit carry -1, which is not
        // compared.
        int32 node;
    };
    // Half of the 1/32 tolerance: an end at x = 100.015625 is past the wall's plane but still
    // counts as open, so that trace must report no hit.
    const float eps = 1.0f / 64.0f;
    for (const Case& c : {
             Case{"open", {0, 0, 0}, {50, 20, -30}, 0, false, {}, -1},
             Case{"into the +x wall", {0, 0, 0}, {150, 0, 0}, 0, true, {100, 0, 0}, 1},
             Case{"into the floor", {0, 0, 0}, {0, 0, -150}, 0, true, {0, 0, -100}, 2},
             Case{"into the +y wall", {10, 0, 10}, {10, 300, 10}, 0, true, {10, 100, 10}, 5},
             Case{"moved by the offset", {0, 0, 0}, {150, 0, 0}, 10, true, {90, 0, 0}, 1},
             Case{"starts in solid", {150, 0, 0}, {0, 0, 0}, 0, false, {}, -1},
             Case{"ends within 1/32 past a wall", {0, 0, 0}, {100 + eps, 0, 0}, 0, false, {}, -1},
         }) {
        SCOPED_TRACE(c.name);
        zadCorvathBSPTraceResult result;
        EXPECT_EQ(Tree().Trace(result, c.start, c.end, c.offset), c.hit);
        if (c.hit) {
            // ASSERT, not EXPECT, because the next line reads through the pointer.
            ASSERT_NE(result.m_pHitNode, nullptr);
            EXPECT_EQ(result.m_pHitNode->m_id, c.node);
            EXPECT_NEAR(result.m_hit.x, c.at.x, 1e-3f);
            EXPECT_NEAR(result.m_hit.y, c.at.y, 1e-3f);
            // The name is made a std::string because == on two char pointers would compare
            // addresses. The null node is demanded of the open segment alone; for the other two
            // misses the test makes no claim about the node.
            EXPECT_NEAR(result.m_hit.z, c.at.z, 1e-3f);
        } else if (std::string(c.name) == "open") {
            EXPECT_EQ(result.m_pHitNode, nullptr);
        }
    }
}

// The segment runs along x = 0, so its distance to the root's plane is 0 at both ends and neither
// side can be ruled out. Both children have to be traced and their hits compared by distance; with
// walls at 80 in front and 50 behind, the back one at y = 50 wins.
TEST_F(LevelQueriesTest, ASegmentOnASplittingPlaneKeepsTheNearerHitAndTheFrontOnATie)
{
    // The root splits at x = 0; front and back children are walls across y at two distances.
    struct Case {
        const char* name;
        float frontWall, backWall;
        float expectY;
        int32 expectNode;
    };
    for (const Case& c :
         {Case{"front nearer", 50, 80, 50, 1}, Case{"back nearer", 80, 50, 50, 2}, Case{"tie", 50, 50, 50, 1}}) {
        SCOPED_TRACE(c.name);
        // The root's children 1 and 2 are the second and third records of this list, which is why
        // expectNode is compared with m_index. The wall (0, -1, 0, 50) has distance -y + 50,
        // positive at the segment's start and zero at y = 50.
        LoadBoxWithTree({WorldNode(1, 0, 0, 0, 1, 2), WorldNode(0, -1, 0, c.frontWall, 0, 0),
                         WorldNode(0, -1, 0, c.backWall, 0, 0)});
        zadCorvathBSPTraceResult result;
        ASSERT_TRUE(Tree().Trace(result, zadVec3(0, 0, 0), zadVec3(0, 100, 0), 0));
        EXPECT_NEAR(result.m_hit.y, c.expectY, 1e-3f);
        EXPECT_EQ(result.m_pHitNode->m_index, c.expectNode);
    }
}

// The tolerance is 1/32 = 0.03125: a point 1/64 = 0.015625 past the wall is still open, one 1/16 =
// 0.0625 past it is solid.
TEST_F(LevelQueriesTest, ContainsPointWithTheTolerance)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    // Belongs to the level loaded here. LoadBoxWithTree below loads another tree, so the later
    // checks ask for the root again instead of using this pointer.
    const zadCorvathBSPNode* root = Tree().Root();
    struct Case {
        zadVec3 p;
        bool open;
    };
    for (const Case& c : {Case{{0, 0, 0}, true}, Case{{150, 0, 0}, false}, Case{{100 + 1.0f / 64, 0, 0}, true},
                          Case{{100 + 1.0f / 16, 0, 0}, false}, Case{{0, 0, -101}, false},
                          // On a wall's plane: open within the box (an edge too), solid outside it.
                          Case{{100, 50, 0}, true}, Case{{100, 100, 0}, true}, Case{{100, 300, 0}, false},
                          Case{{-100, 0, 300}, false}, Case{{0, -100, -500}, false}}) {
        EXPECT_EQ(root->ContainsPoint(c.p), c.open) << c.p.ToString().c_str();
    }
    // A leaf (both children 0): open in front, solid behind, open within 1/32 of its plane.
    LoadBoxWithTree({WorldNode(1, 0, 0, 0, 0, 0)});
    // With the normal (1, 0, 0) and d = 0 the distance is x itself: 5 is in front, -5 behind, and
    // -1/64 behind but within the tolerance.
    EXPECT_TRUE(Tree().Root()->ContainsPoint(zadVec3(5, 0, 0)));
    EXPECT_FALSE(Tree().Root()->ContainsPoint(zadVec3(-5, 0, 0)));
    EXPECT_TRUE(Tree().Root()->ContainsPoint(zadVec3(-1.0f / 64, 0, 0)));
    // The file's child number 0 becomes a null pointer and not a link back to record 0, the root.
    EXPECT_EQ(Tree().Root()->m_pFront, nullptr);
    EXPECT_EQ(Tree().Root()->m_colour[0], 10);
}

TEST_F(LevelQueriesTest, TraceWithoutPortalsStillWorksAndWithoutTheBSPFindsNothing)
{
    // Without the portal file LoadMap reports failure, yet the tree that was read stays in the
    // level and can be traced.
    Install(BoxLevel(), kInstallMXV | kInstallBSP);
    EXPECT_FALSE(LoadMap("levels/box/box"));
    zadCorvathBSPTraceResult result;
    EXPECT_TRUE(Tree().Trace(result, zadVec3(0, 0, 0), zadVec3(150, 0, 0), 0));

    // The tree is left as it was and the level's flag alone is cleared, so the miss below comes
    // from Trace consulting the flag.
    const zadCorvathBSPTree tree = Tree();
    Level().m_bBSPLoaded = false;
    // result still holds the node hit by the trace above; without this reset the null check below
    // would see that old hit.
    result.m_pHitNode = nullptr;
    EXPECT_FALSE(tree.Trace(result, zadVec3(0, 0, 0), zadVec3(150, 0, 0), 0));
    EXPECT_EQ(result.m_pHitNode, nullptr);
}

// A group's bounds are its half extents widened by 25 on each axis, edges included: 100 + 25 puts
// x = 125 inside and 125.01 outside. A group number past the list is answered with false.
TEST_F(LevelQueriesTest, BoundsContainmentAndTheGroupOfAPoint)
{
    LevelFixture f = TwoRoomsLevel();
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    zadCorvathLevel& level = Level();
    EXPECT_TRUE(level.PointInGroupBounds(zadVec3(125, 0, 0), 0));
    EXPECT_FALSE(level.PointInGroupBounds(zadVec3(125.01f, 0, 0), 0));
    EXPECT_TRUE(level.PointInGroupBounds(zadVec3(0, -124.99f, 124.99f), 0));
    EXPECT_FALSE(level.PointInGroupBounds(zadVec3(0, 0, 0), 2));
    EXPECT_EQ(level.FindGroupOfPoint(zadVec3(200, 0, 0)), 1u);
    EXPECT_EQ(level.FindGroupOfPoint(zadVec3(0, 0, 0)), 0u);
    // A point in no group also gives 0, so the result by itself does not show that the point is in
    // group 0.
    EXPECT_EQ(level.FindGroupOfPoint(zadVec3(1000, 0, 0)), 0u);
    EXPECT_FALSE(level.PointInGroup(zadVec3(1000, 0, 0), 1));

    // A BSP file of one tree: every group number uses tree 0 (the west room).
    f.bsp.trees.resize(1);
    // The portal lists are cut down along with the trees: one list, and that one empty.
    f.pbs.lists.clear();
    f.pbs.lists.resize(1);
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    // Group 1 is answered from the west room's tree here, so the west point counts as inside it
    // and the east point does not. FindGroupOfPoint then finds no group for the east point and
    // falls back to 0.
    EXPECT_TRUE(Level().PointInGroup(zadVec3(0, 0, 0), 1));
    EXPECT_FALSE(Level().PointInGroup(zadVec3(200, 0, 0), 1));
    EXPECT_EQ(Level().FindGroupOfPoint(zadVec3(200, 0, 0)), 0u);

    // Without the BSP the widened boxes answer.
    Level().m_bBSPLoaded = false;
    EXPECT_TRUE(Level().PointInGroup(zadVec3(200, 0, 0), 1));
}

// The records are made during the load: a room has its centre, its widened reach and a range
// (first index and count) in one plane list shared by the rooms. They are copies, so a later
// change to groups or portals shows in them after BuildRoomRecords.
TEST_F(LevelQueriesTest, RoomRecordsFollowTheGroupsAndPortalsTheyAreMadeFrom)
{
    LevelFixture f = TwoRoomsLevel();
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    ASSERT_EQ(Level().m_roomRecords.Length(), 2u);
    ASSERT_EQ(Level().m_portalPlanes.Length(), 2u);
    for (uint32 g = 0; g < 2; ++g) {
        const zadCorvathGroup& group = Level().m_groups[g];
        const zadCorvathRoomRecord& room = Level().m_roomRecords[g];
        const zadVec3 reach = group.m_halfExtents + zadVec3(25, 25, 25);
        // Exact comparison is meant: the record has to hold the very values the group's own fields
        // give, not near ones.
        EXPECT_TRUE(room.m_centre.x == group.m_centre.x && room.m_centre.y == group.m_centre.y &&
                    room.m_centre.z == group.m_centre.z)
            << g;
        EXPECT_TRUE(room.m_reach.x == reach.x && room.m_reach.y == reach.y && room.m_reach.z == reach.z) << g;
        ASSERT_EQ(room.m_portalPlaneCount, 1u);
        const zadPlane& plane = Level().m_portalPlanes[room.m_firstPortalPlane];
        const zadPlane& portal = Level().m_portals[g].m_portals[0].m_plane;
        EXPECT_TRUE(plane.a == portal.a && plane.b == portal.b && plane.c == portal.c && plane.d == portal.d) << g;
    }
    const zadVec3 west(50, 0, 0), east(150, 0, 0);
    // The move goes from x = 50 to x = 150 and so crosses the portal's plane at x = 100; the way
    // back crosses it the other way and returns to room 0.
    EXPECT_EQ(zadCorvathCollision::GroupAfterMove(west, east, 0), 1);
    EXPECT_EQ(zadCorvathCollision::GroupAfterMove(east, west, 1), 0);

    // Read again with a portal file without portals: the records lose their planes, and a move
    // through the opening stays in its room.
    f.pbs.lists.clear();
    // Two empty lists, one for each group, so the file still matches the level and loads.
    f.pbs.lists.resize(2);
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_EQ(Level().m_portalPlanes.Length(), 0u);
    EXPECT_EQ(Level().m_roomRecords[0].m_portalPlaneCount, 0u);
    EXPECT_EQ(zadCorvathCollision::GroupAfterMove(west, east, 0), 0);

    // Groups made by hand after the load have no records: their own bounds answer, until the
    // records are made again.
    zadCorvathLevel& level = Level();
    level.m_groups.Init(3);
    level.m_groups[2].m_centre = zadVec3(1000, 0, 0);
    level.m_groups[2].m_halfExtents = zadVec3(10, 10, 10);
    // The first pass runs with three groups but records for two, the second after the records are
    // made again; both must give the same answers. Group 2 reaches 10 + 25 = 35 units from x =
    // 1000, so 1035 is inside and 1035.01 is not.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(level.PointInGroupBounds(zadVec3(1035, 0, 0), 2)) << pass;
        EXPECT_FALSE(level.PointInGroupBounds(zadVec3(1035.01f, 0, 0), 2)) << pass;
        EXPECT_FALSE(level.PointInGroupBounds(zadVec3(150, 0, 0), 0)) << pass;
        level.BuildRoomRecords();
        EXPECT_EQ(level.m_roomRecords.Length(), 3u);
    }
}

// The corners of a room's interior, each in front of every portal plane of the room by a unit or
// more and within the room's bounds; false when the interior is empty.
bool RoomInteriorHolds(const zadCorvathLevel& level, uint32 g)
{
    const zadCorvathRoomRecord& room = level.m_roomRecords[g];
    const zadVec3& lo = room.m_interiorMin;
    const zadVec3& hi = room.m_interiorMax;
    // An interior is empty as soon as its minimum exceeds its maximum on one axis. Written as a
    // negated test, this also treats NaN bounds as empty.
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) {
        return false;
    }
    // The bits of corner choose the high side on x, y and z: corner 5 is binary 101 and gives
    // hi.x, lo.y, hi.z. The eight corners stand for the whole box, since a plane's distance is
    // linear and has its smallest value over a box at a corner.
    for (int corner = 0; corner < 8; ++corner) {
        const zadVec3 p((corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y,
                        (corner & 4) != 0 ? hi.z : lo.z);
        EXPECT_TRUE(level.PointInRoomInterior(p, int32(g))) << g << " " << corner;
        EXPECT_TRUE(level.PointInGroupBounds(p, g)) << g << " " << corner;
        for (uint32 k = 0; k < room.m_portalPlaneCount; ++k) {
            EXPECT_GE(level.m_portalPlanes[room.m_firstPortalPlane + k].Distance(p), 1.0f) << g << " " << corner;
        }
    }
    // True says that the interior is not empty. A failed EXPECT above fails the test but does not
    // change this answer.
    return true;
}

// The interior is the part of a room that keeps clear of its portal planes. Having it must not
// change what GroupAfterMove returns, so the same moves are run with the interiors and again with
// them emptied.
TEST_F(LevelQueriesTest, RoomInteriorsAnswerMovesAsThePortalPlanesDo)
{
    Install(TwoRoomsLevel());
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    zadCorvathLevel& level = Level();
    for (uint32 g = 0; g < 2; ++g) {
        EXPECT_TRUE(RoomInteriorHolds(level, g)) << g;
    }
    // The shared wall x = 100 is the portal's plane: not in either interior, nor is a point a
    // tenth of a unit inside it.
    for (const float x : {100.0f, 99.9f, 100.1f}) {
        EXPECT_FALSE(level.PointInRoomInterior(zadVec3(x, 0, 0), 0)) << x;
        EXPECT_FALSE(level.PointInRoomInterior(zadVec3(x, 0, 0), 1)) << x;
    }
    EXPECT_TRUE(level.PointInRoomInterior(zadVec3(0, 0, 0), 0));
    // Numbers below 0 and past the last room belong to no room and give false.
    EXPECT_FALSE(level.PointInRoomInterior(zadVec3(0, 0, 0), -1));
    EXPECT_FALSE(level.PointInRoomInterior(zadVec3(0, 0, 0), 2));

    // Random moves in and between the rooms, through the opening and into the walls: the room
    // after each is the same with the interiors as without them.
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> x(-140.0f, 340.0f), yz(-120.0f, 120.0f), step(-30.0f, 30.0f);
    std::vector<std::array<float, 7>> moves;
    for (int i = 0; i < 4000; ++i) {
        // Every fourth move starts within 3 units of the portal's plane (a step of up to 30 times
        // 0.1), which makes crossings frequent. The starting room follows from the side: x = 99
        // gives room 0, x = 101 room 1.
        const float sx = i % 4 == 0 ? 100.0f + step(random) * 0.1f : x(random);
        // A braced list is evaluated from left to right, so the random draws are taken in a fixed
        // order.
        moves.push_back({sx, yz(random) * 0.5f, yz(random) * 0.5f, step(random), step(random) * 0.2f,
                         step(random) * 0.2f, float(sx < 100.0f ? 0 : 1)});
    }
    // Reads the level's records at the time of the call, so the second call below sees the emptied
    // interiors.
    const auto rooms = [&] {
        std::vector<int32> out;
        for (const auto& m : moves) {
            const zadVec3 a(m[0], m[1], m[2]);
            out.push_back(zadCorvathCollision::GroupAfterMove(a, a + zadVec3(m[3], m[4], m[5]), int32(m[6])));
        }
        return out;
    };
    const std::vector<int32> withInteriors = rooms();
    for (uint64 g = 0; g < level.m_roomRecords.Length(); ++g) {
        // A minimum above the maximum holds no point, which leaves every move to the portal
        // planes.
        level.m_roomRecords[g].m_interiorMin = zadVec3(1, 1, 1);
        level.m_roomRecords[g].m_interiorMax = zadVec3(0, 0, 0);
    }
    EXPECT_EQ(withInteriors, rooms());
    int crossings = 0;
    for (size_t i = 0; i < moves.size(); ++i) {
        crossings += withInteriors[i] != int32(moves[i][6]) ? 1 : 0;
    }
    // Guards the comparison above: two equal lists would show little if hardly a move had changed
    // rooms.
    EXPECT_GT(crossings, 50);

    // A slanted portal plane 50 units in front of the room's centre shrinks the interior about
    // it; one the centre stands behind leaves the room without an interior.
    zadPlane& plane = level.m_portals[0].m_portals[0].m_plane;
    // At the centre (0, 0, 0) the distance is 50, but at (100, 100, 0) it is -60 - 80 + 50 = -90,
    // so that corner of the room has to be cut off. The plane further down is the same one facing
    // the other way and gives -50 at the centre.
    plane = zadPlane(-0.6f, -0.8f, 0.0f, 50.0f);
    level.BuildRoomRecords();
    EXPECT_TRUE(RoomInteriorHolds(level, 0));
    EXPECT_TRUE(RoomInteriorHolds(level, 1));
    plane = zadPlane(0.6f, 0.8f, 0.0f, -50.0f);
    level.BuildRoomRecords();
    EXPECT_FALSE(RoomInteriorHolds(level, 0));
    EXPECT_FALSE(level.PointInRoomInterior(zadVec3(0, 0, 0), 0));
    EXPECT_TRUE(RoomInteriorHolds(level, 1));
}

TEST_F(LevelQueriesTest, VisibilityAndSoundDistance)
{
    LevelFixture f = TwoRoomsLevel();
    // Empties the list of the group looking out, the first argument of IsGroupVisible. Group 1
    // then no longer sees group 0, while it still sees itself and group 0 still sees it.
    f.mxv.groups[1].visible.clear();
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    const zadCorvathLevel& level = Level();
    EXPECT_TRUE(level.IsGroupVisible(0, 0));
    EXPECT_TRUE(level.IsGroupVisible(1, 1));
    EXPECT_TRUE(level.IsGroupVisible(0, 1));
    EXPECT_FALSE(level.IsGroupVisible(1, 0)); // not symmetric
    EXPECT_FALSE(level.IsGroupVisible(0, 2));
    EXPECT_FALSE(level.IsGroupVisible(7, 0));
    EXPECT_FALSE(level.IsGroupVisibleToAnyPlayer(0)); // no player in the level yet
    EXPECT_FALSE(level.IsGroupVisibleToLocalPlayers(0));
    EXPECT_EQ(level.GetGroupSoundDistance(0, 1), 200.0f);
    EXPECT_EQ(level.GetGroupSoundDistance(1, 1), 0.0f);
    // An unknown group number gives 0, the same value as for a group and itself.
    EXPECT_EQ(level.GetGroupSoundDistance(0, 9), 0.0f);
    EXPECT_EQ(level.GetGroupSoundDistance(9, 0), 0.0f);
}

// Crossing flags per area (by centre x) and the chains run.
class RecordingTriggers : public zadCorvathTriggerService {
public:
    // Reports the same crossing for whichever area it is given and ignores the segment, so the
    // areas listed in tested show how the level itself chose them by group, role and enabled
    // state. The flags stand for entered, inside and left, in that order.
    bool TestMove(const zadCorvathTriggerArea& area, bool flags[3], const zadVec3& start, const zadVec3& end) override
    {
        tested.push_back(int(area.m_centre.x));
        for (int i = 0; i < 3; ++i) {
            flags[i] = crossing[i];
        }
        return crossing[0] || crossing[1] || crossing[2];
    }
    void RunMods(zadCorvathLevel& level, uint16 mod) override { ran.push_back(mod); }
    bool crossing[3] = {true, true, true};
    std::vector<int> tested;
    std::vector<int> ran;
};

// Puts a trigger service in the global slot and restores the former one when it goes out of scope.
// The service must outlive this object, so it is declared first.
class ScopedTriggers {
public:
    explicit ScopedTriggers(zadCorvathTriggerService& s) : m_saved(zadGame::cTriggerService)
    {
        zadGame::cTriggerService = &s;
    }
    ~ScopedTriggers() { zadGame::cTriggerService = m_saved; }

private:
    zadCorvathTriggerService* m_saved;
};

TEST_F(LevelQueriesTest, TriggerAreasAreLinkedPerRoleAndWalkedForTheirMover)
{
    Install(TwoRoomsLevel());
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    zadCorvathLevel& level = Level();
    level.m_triggerAreas.Init(4);
    zadCorvathTriggerArea& ship = level.m_triggerAreas[0];
    ship.m_centre.x = 0;
    ship.m_shipEnteredMod = 1;
    ship.m_shipInsideMod = 2;
    ship.m_shipLeftMod = 3;
    zadCorvathTriggerArea& off = level.m_triggerAreas[1];
    off.m_centre.x = 1;
    off.m_iEnabled = 2; // only exactly 1 counts
    off.m_shipEnteredMod = 9;
    zadCorvathTriggerArea& all = level.m_triggerAreas[2];
    all.m_centre.x = 2;
    all.m_dwGroup = 1;
    all.m_shipLeftMod = 4;
    all.m_playerShotMod = 5;
    all.m_playerShotPrimaryFilter = 3;
    all.m_enemyInsideMod = 6;
    all.m_otherShotMod = 7;
    zadCorvathTriggerArea& nowhere = level.m_triggerAreas[3];
    nowhere.m_dwGroup = 2; // no such group
    nowhere.m_shipEnteredMod = 8;
    // Comes after the fields are set, because linking depends on them: an area joins the list of a
    // role it has a mod for, in the group it names. The area called all has one for every role,
    // while ship has none for enemies and stays out of that list.
    level.LinkTriggerAreas();
    for (int role = 0; role < zadCorvathTriggerArea::kNumRoles; ++role) {
        EXPECT_FALSE(all.m_links[role].IsEmpty()) << role;
    }
    EXPECT_TRUE(nowhere.m_links[0].IsEmpty());
    EXPECT_TRUE(ship.m_links[zadCorvathTriggerArea::kRoleEnemy].IsEmpty());

    RecordingTriggers triggers;
    ScopedTriggers scope(triggers);
    const zadVec3 a(0, 0, 0), b(10, 0, 0);
    EXPECT_TRUE(level.CheckShipTriggerAreas(a, b, 0));
    // The disabled area also has a ship mod, but it is passed over before TestMove is asked.
    EXPECT_EQ(triggers.tested, (std::vector<int>{0}));
    EXPECT_EQ(triggers.ran, (std::vector<int>{1, 2, 3})); // entered, inside, left
    triggers.ran.clear();
    EXPECT_FALSE(level.CheckShipTriggerAreas(a, b, 2));
    EXPECT_TRUE(level.CheckTriggerAreas(a, b, 1));
    // This walk serves the enemy role. All three crossing flags are set, so the two mods not given
    // above reach RunMods too, as 0xFFFF.
    EXPECT_EQ(triggers.ran, (std::vector<int>{0xFFFF, 6, 0xFFFF}));

    struct Shot {
        int32 kind, number;
        bool runs;
    };
    // The filter of 3 applies to kind 0: number 3 runs the mod and 4 does not. Kinds 1 and 2 run
    // it whatever their number here, as no filter was set for them.
    for (const Shot& s : {Shot{0, 3, true}, Shot{0, 4, false}, Shot{1, 4, true}, Shot{2, 99, true}}) {
        triggers.ran.clear();
        // True even when the filter holds the mod back: the result tells of the crossing, not of a
        // mod having run.
        EXPECT_TRUE(level.CheckPlayerShotTriggerAreas(a, b, 1, s.kind, s.number));
        EXPECT_EQ(triggers.ran, s.runs ? std::vector<int>{5} : std::vector<int>{}) << s.kind << " " << s.number;
    }
    triggers.ran.clear();
    // With entered off, inside and left are still reported, so the walk returns true; a shot's mod
    // runs on entering alone, so nothing is run.
    triggers.crossing[0] = false;
    EXPECT_TRUE(level.CheckOtherShotTriggerAreas(a, b, 1, 0, 0));
    EXPECT_TRUE(triggers.ran.empty());
    EXPECT_FALSE(level.CheckOtherShotTriggerAreas(a, b, 5, 0, 0));

    level.DisableTriggerArea(0);
    EXPECT_EQ(ship.m_iEnabled, 0);
    level.EnableTriggerArea(0);
    EXPECT_EQ(ship.m_iEnabled, 1);
    level.EnableTriggerArea(4); // beyond the list: nothing
}

TEST_F(LevelQueriesTest, DisabledAreasEnableThemselvesAfterTheirDelay)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    zadCorvathLevel& level = Level();
    level.m_triggerAreas.Init(2);
    for (uint32 i = 0; i < 2; ++i) {
        level.m_triggerAreas[i].m_dwStartDisabled = 1;
        level.m_triggerAreas[i].m_iEnabled = 0;
    }
    level.m_triggerAreas[0].m_fEnableDelay = 2.5f;
    // A delay of 0 means that the area does not enable itself; it stays off through all four tics.
    level.m_triggerAreas[1].m_fEnableDelay = 0.0f;
    std::vector<int32> enabled;
    for (int tic = 0; tic < 4; ++tic) {
        level.Tick();
        enabled.push_back(level.m_triggerAreas[0].m_iEnabled);
        EXPECT_EQ(level.m_triggerAreas[1].m_iEnabled, 0);
    }
    // The delay of 2.5 has not run out after two tics and has after the third, and the area then
    // stays enabled.
    EXPECT_EQ(enabled, (std::vector<int32>{0, 0, 1, 1}));
}

// Start and Stop write to one list, so their order is checked as well as their number.
class RecordingBGObject : public zadCorvathBGObject {
public:
    void Start() override { calls.push_back("start"); }
    void Stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

TEST_F(LevelQueriesTest, BackgroundObjectsAreStartedAndStoppedByIndex)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    zadCorvathLevel& level = Level();
    level.StartBGObject(0); // empty list: nothing
    RecordingBGObject object;
    level.m_pBGObjectActors.Init(1);
    // The level holds a plain pointer to an object on this test's stack.
    level.m_pBGObjectActors[0] = &object;
    level.StartBGObject(0);
    level.StopBGObject(0);
    // One past the single entry: ignored, so calls gains no second stop.
    level.StopBGObject(1);
    EXPECT_EQ(object.calls, (std::vector<std::string>{"start", "stop"}));
    // Takes the pointer out before object is destroyed at the end of the test, while the level is
    // still there.
    level.m_pBGObjectActors.Clear();
}

} // namespace
