// ctest-process: shared
// Portal visibility on the five-room world level: which groups a view sees and through which
// screen rectangle, against rectangles projected from the doorways themselves; the start-group
// correction, the distance limit behind a portal, the caps, see-all views and the clip rectangle
// of an object.
#include "support/worldPassHelpers.h"

#include "game/level/corvathLevel.h"
#include "renderer/screenRect.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace zadTest;

struct Rect {
    float l, t, r, b;
};

bool operator==(const Rect& a, const Rect& b)
{
    return a.l == b.l && a.t == b.t && a.r == b.r && a.b == b.b;
}

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "(" << r.l << ", " << r.t << ", " << r.r << ", " << r.b << ")";
}

Rect Of(const zadScreenRect& s)
{
    return Rect{s.minX, s.minY, s.maxX, s.maxY};
}

Rect Intersect(const Rect& a, const Rect& b)
{
    return Rect{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}

Rect Bound(const Rect& a, const Rect& b)
{
    return Rect{std::min(a.l, b.l), std::min(a.t, b.t), std::max(a.r, b.r), std::max(a.b, b.b)};
}

bool Overlaps(const Rect& a, const Rect& b)
{
    return !(a.l > b.r || b.l > a.r || a.t > b.b || b.t > a.b);
}

const Rect kFull{0, 0, 640, 360};

class WorldVisibility : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
    }

    // Group number -> rectangle, in list order.
    std::vector<std::pair<int32, Rect>> Visible(const zadVec3& eye, float heading, uint32 start, bool seeAll = false)
    {
        SetupWorldView(m_view, eye, heading);
        ComputeVisibleGroups(m_list, m_view, start, seeAll);
        std::vector<std::pair<int32, Rect>> out;
        m_list.ForEach([&](const zadCorvathVisibleGroup& g) { out.emplace_back(g.m_pGroup->m_number, Of(g.m_clip)); });
        return out;
    }
    std::vector<int32> Groups(const std::vector<std::pair<int32, Rect>>& visible)
    {
        std::vector<int32> out;
        for (const auto& v : visible) {
            out.push_back(v.first);
        }
        return out;
    }
    // The projected rectangle of the portal of group from that leads to group to.
    Rect Door(uint32 from, uint32 to)
    {
        const zadCorvathGroup& g = Level().m_groups[from];
        for (uint64 p = 0; p < g.m_portals.Length(); ++p) {
            if (g.m_portals[p].m_root.m_value == to) {
                zadBBox box;
                box.Clear();
                for (uint64 k = 0; k < g.m_portals[p].m_points.Length(); ++k) {
                    box.AddPoint(g.m_portals[p].m_points[k]);
                }
                zadScreenRect rect;
                Render_ProjectBoxToScreenRect(rect, m_view, box);
                return Of(rect);
            }
        }
        ADD_FAILURE() << "no portal " << from << " -> " << to;
        return Rect{};
    }

    zadRenderView m_view;
    zadVisibleGroupList m_list;
};

TEST_F(WorldVisibility, ThroughOneDoorwayTheRoomIsClippedToIt)
{
    const auto visible = Visible(zadVec3(-150, 0, 0), 0.0f, 0);
    std::map<int32, Rect> byGroup(visible.begin(), visible.end());
    ASSERT_EQ(visible.front().first, 0);
    EXPECT_EQ(visible.front().second, kFull);
    ASSERT_EQ(byGroup.count(1), 1u);
    EXPECT_EQ(byGroup[1], Intersect(Door(0, 1), kFull));
    EXPECT_LT(byGroup[1].r - byGroup[1].l, 200.0f) << "a doorway, not the screen";
    EXPECT_EQ(Level().m_groups[1].m_rendererFlag, 1);
    EXPECT_EQ(Level().m_groups[4].m_rendererFlag, 0) << "behind the eye";
}

TEST_F(WorldVisibility, RoomBehindTwoDoorwaysOfTwoPathsGetsTheBoundOfTheIntersections)
{
    // From the hall's south-west corner looking north-east, the far room shows through
    // hall -> east -> far and hall -> north -> far.
    const auto visible = Visible(zadVec3(-150, -150, 0), 45.0f, 0);
    std::map<int32, Rect> byGroup(visible.begin(), visible.end());
    ASSERT_EQ(visible.front().first, 0);
    ASSERT_TRUE(byGroup.count(1) && byGroup.count(2) && byGroup.count(3));
    const Rect viaEast = Intersect(Intersect(Door(0, 1), kFull), Door(1, 3));
    const Rect viaNorth = Intersect(Intersect(Door(0, 2), kFull), Door(2, 3));
    ASSERT_TRUE(Overlaps(Door(0, 1), Door(1, 3)) && Overlaps(Door(0, 2), Door(2, 3)));
    EXPECT_EQ(byGroup[3], Bound(viaEast, viaNorth));
    EXPECT_EQ(byGroup.count(4), 0u);
}

TEST_F(WorldVisibility, StaleStartGroupIsCorrectedThroughThePortalLinks)
{
    // The eye is 30 units into the east room, the caller still says the hall; looking back west.
    const auto visible = Visible(zadVec3(230, 0, 0), 180.0f, 0);
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible[0].first, 1) << "the walk starts in the room the eye is in";
    EXPECT_EQ(visible[0].second, kFull);
    const std::vector<int32> groups = Groups(visible);
    ASSERT_NE(std::find(groups.begin(), groups.end(), 0), groups.end()) << "the hall is found again";
    EXPECT_EQ(visible[1].second, Intersect(Door(1, 0), kFull));
}

TEST_F(WorldVisibility, PortalsAreConsideredUpTo16UnitsBehindTheEye)
{
    // Without BSP the group test is the bounds widened by 25 units, so the east room keeps the
    // eye while it stands behind its west doorway's plane, looking east at the doorway's back.
    Level().m_bBSPLoaded = false;
    const struct {
        float x;
        bool hallVisible;
    } cases[] = {{195, true}, {190, true}, {184.5f, true}, {183.5f, false}, {180, false}};
    for (const auto& c : cases) {
        const auto visible = Visible(zadVec3(c.x, 0, 0), 0.0f, 1);
        const std::vector<int32> groups = Groups(visible);
        ASSERT_EQ(groups.front(), 1) << c.x;
        EXPECT_EQ(std::find(groups.begin(), groups.end(), 0) != groups.end(), c.hallVisible) << "eye x " << c.x;
    }
}

TEST_F(WorldVisibility, StartGroupIsNeverReenteredAndEveryGroupHasOneRecord)
{
    for (float heading = 0.0f; heading < 360.0f; heading += 30.0f) {
        const auto visible = Visible(zadVec3(300, 300, 0), heading, 3);
        std::vector<int32> groups = Groups(visible);
        ASSERT_EQ(groups.front(), 3);
        EXPECT_EQ(visible.front().second, kFull) << heading;
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end()) << heading;
    }
}

TEST_F(WorldVisibility, SeeAllGivesEveryGroupTheFullRectangle)
{
    const auto visible = Visible(zadVec3(5000, 5000, 5000), 0.0f, 0, true);
    ASSERT_EQ(Groups(visible), (std::vector<int32>{0, 1, 2, 3, 4}));
    for (const auto& v : visible) {
        EXPECT_EQ(v.second, kFull);
        EXPECT_EQ(Level().m_groups[uint64(v.first)].m_rendererFlag, 1);
    }
}

TEST_F(WorldVisibility, ObjectClipRectCoversBothRoomsOrNothing)
{
    const auto visible = Visible(zadVec3(-150, -150, 0), 45.0f, 0);
    std::map<int32, Rect> byGroup(visible.begin(), visible.end());
    ASSERT_TRUE(byGroup.count(1) && byGroup.count(3));
    // An object of the far room reaching through its doorway into the east room.
    zadBBox across;
    across.Clear();
    across.AddPoint(zadVec3(380, 180, -20));
    across.AddPoint(zadVec3(420, 220, 20));
    zadScreenRect out;
    SubView_GetObjectClipRect(m_list, out, across, 3);
    EXPECT_EQ(Of(out), Bound(byGroup[3], byGroup[1]));
    // Inside the far room only: its own rectangle.
    zadBBox inside;
    inside.Clear();
    inside.AddPoint(zadVec3(380, 380, -20));
    inside.AddPoint(zadVec3(420, 420, 20));
    SubView_GetObjectClipRect(m_list, out, inside, 3);
    EXPECT_EQ(Of(out), byGroup[3]);
    // An object of the west room, which is not visible.
    SubView_GetObjectClipRect(m_list, out, inside, 4);
    EXPECT_TRUE(out.IsEmpty());
}

// More portal hits than groups: the candidates and the queue stop at N entries (ASan watches).
class WorldVisibilityCaps : public WorldPassTest {};

TEST_F(WorldVisibilityCaps, CandidatesAndQueueStopAtTheGroupCount)
{
    LevelFixture f = TwoRoomsLevel();
    // Twelve copies of the doorway in the west room, of slightly different sizes, so that every
    // copy grows the east room's rectangle and queues it again.
    MXVPortal base = f.mxv.groups[0].portals[0];
    for (int i = 1; i <= 12; ++i) {
        MXVPortal copy = base;
        for (LevelVec& p : copy.points) {
            p[1] *= 1.0f + 0.05f * float(i);
            p[2] *= 1.0f + 0.05f * float(i);
        }
        f.mxv.groups[0].portals.push_back(copy);
    }
    Install(f);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    zadRenderView view;
    SetupWorldView(view, zadVec3(-90, 0, 0), 0.0f);
    zadVisibleGroupList list;
    ComputeVisibleGroups(list, view, 0, false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Head()->pNext->payload.m_pGroup->m_number, 1);
}

// Rectangles lie in the view's own viewport: the same 640 x 360 view in a window twice its size
// (a mirror or an inset) or half its size (a view scaled up) sees the same groups through the
// same rectangles.
TEST_F(WorldVisibility, RectanglesLieInTheViewsViewportWhateverTheWindowSize)
{
    struct Case {
        zadVec3 eye;
        float heading;
        uint32 start;
    };
    const Case cases[] = {
        {zadVec3(-150, 0, 0), 0.0f, 0}, {zadVec3(-150, -150, 0), 45.0f, 0}, {zadVec3(230, 0, 0), 180.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading);
        const auto inItsWindow = Visible(c.eye, c.heading, c.start);
        ASSERT_GT(inItsWindow.size(), 1u);
        for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{320, 180}}) {
            ScopedWindowSize window(width, height);
            EXPECT_EQ(Visible(c.eye, c.heading, c.start), inItsWindow) << "window " << width << " x " << height;
        }
    }
}

} // namespace
