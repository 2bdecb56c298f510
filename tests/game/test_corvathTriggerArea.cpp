// ctest-process: shared
// Trigger areas: the ZON reader, the crossing tests of spheres and plane volumes, the level's four
// role queries running real mod chains, switching areas on and off, and an area's saved form.
#include "support/levelHelpers.h"
#include "support/triggerFakes.h"

#include "core/archive.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathTrigger.h"
#include "math/scalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zadTest;

namespace {

class TriggerAreaTest : public LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        zadPlatform::cApp = &m_fakes.app;
        Install(BoxLevel());
        m_pak->Add("levels/box/box.zon", WriteZON(BoxAreas()));
        m_pak->Add("levels/box/box.trg", WriteTRG(AreaTriggers()));
        ASSERT_TRUE(LoadMap("levels/box/box"));
        m_fakes.app.log.clear();
    }

    // Four counters: mod i adds 1 to variable i.
    static TRGFile AreaTriggers()
    {
        TRGFile f;
        for (uint32 i = 0; i < 4; ++i) {
            f.vars.push_back({"count" + std::to_string(i), 0, {}});
            f.mods.push_back({2, i, 1, 0.0f, kTRGEnd});
        }
        return f;
    }
    std::vector<int32> Counts()
    {
        std::vector<int32> out;
        for (uint64 i = 0; i < Level().m_triggerSystem.m_vars.Length(); ++i) {
            out.push_back(Level().m_triggerSystem.m_vars[i].m_iValue);
        }
        return out;
    }

    ScopedTriggerFakes m_fakes;
};

std::string Text(const zadVec3& v)
{
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

std::string Flags(const bool flags[3])
{
    return std::string(flags[0] ? "E" : "-") + (flags[1] ? "L" : "-") + (flags[2] ? "I" : "-");
}

} // namespace

TEST_F(TriggerAreaTest, TheFileLoadsInWorldAxes)
{
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_triggerAreas.Length(), 2u);
    const zadCorvathTriggerArea& sphere = level.m_triggerAreas[0];
    EXPECT_EQ(sphere.m_iEnabled, 1);
    EXPECT_EQ(sphere.m_dwShape, 0u);
    EXPECT_EQ(Text(sphere.m_centre), Text(zadVec3(50, 0, 0)));
    EXPECT_EQ(Text(sphere.m_boundsMax), Text(zadVec3(70, 20, 20)));
    EXPECT_EQ(sphere.m_shipEnteredMod, 1);
    EXPECT_EQ(sphere.m_playerShotMod, 0xFFFF);
    const zadCorvathTriggerArea& volume = level.m_triggerAreas[1];
    EXPECT_EQ(volume.m_iEnabled, 0);
    EXPECT_EQ(volume.m_fEnableDelay, 2.5f);
    ASSERT_EQ(volume.m_planes.m_planes.Length(), 6u);
    // The file's -y plane is the world's -z plane.
    EXPECT_EQ(volume.m_planes.m_planes[2].c, -1.0f);
    EXPECT_EQ(volume.m_planes.m_planes[2].b, 0.0f);
    EXPECT_EQ(volume.m_playerShotPrimaryFilter, 3);
    EXPECT_EQ(volume.m_enemyEnteredMod, 1);
    // Linked in their group per live role.
    EXPECT_FALSE(sphere.m_links[zadCorvathTriggerArea::kRoleShip].IsEmpty());
    EXPECT_TRUE(sphere.m_links[zadCorvathTriggerArea::kRolePlayerShot].IsEmpty());
    EXPECT_FALSE(volume.m_links[zadCorvathTriggerArea::kRolePlayerShot].IsEmpty());
    EXPECT_FALSE(volume.m_links[zadCorvathTriggerArea::kRoleEnemy].IsEmpty());
    EXPECT_TRUE(volume.m_links[zadCorvathTriggerArea::kRoleOtherShot].IsEmpty());
}

TEST_F(TriggerAreaTest, MissingMismatchingAndDamagedFilesLeaveNoAreas)
{
    zadCorvathLevel& level = Level();
    EXPECT_FALSE(level.LoadTriggerAreas("levels/box/none.zon"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadTriggerAreas: No trigger areas for map 'levels/box/none.zon'\n");
    ZONFile v3 = BoxAreas();
    v3.version = 3;
    m_pak->Add("levels/box/v3.zon", WriteZON(v3));
    m_fakes.app.log.clear();
    EXPECT_FALSE(level.LoadTriggerAreas("levels/box/v3.zon"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadTriggerAreas: Incompatible ZON file levels/box/v3.zon\n");
    EXPECT_EQ(level.m_triggerAreas.Length(), 0u);
    for (const MalformedFile& bad : MalformedZON()) {
        ASSERT_TRUE(level.LoadTriggerAreas("levels/box/box.zon"));
        m_fakes.app.log.clear();
        EXPECT_FALSE(level.LoadTriggerAreasFromMemory(reinterpret_cast<const uint8*>(bad.bytes.data()),
                                                      bad.bytes.size(), "bad.zon"))
            << bad.name;
        EXPECT_EQ(m_fakes.app.log.rfind("warning: LoadTriggerAreas: damaged ZON file bad.zon: ", 0), 0u)
            << bad.name << ": " << m_fakes.app.log;
        EXPECT_EQ(level.m_triggerAreas.Length(), 0u) << bad.name;
    }
}

// An area holding a number that is not a level number is refused alone: it keeps its index (the
// triggers switch areas by it) but joins no group's list and runs nothing, even switched on.
TEST_F(TriggerAreaTest, AnAreaWithNumbersThatAreNotLevelNumbersIsRefusedAlone)
{
    zadCorvathLevel& level = Level();
    ZONFile f = BoxAreas();
    f.areas.insert(f.areas.begin(), f.areas[0]);
    f.areas[0].centre[1] = std::numeric_limits<float>::quiet_NaN();
    f.areas[2].planes[3].d = 3e38f;
    m_pak->Add("levels/box/box.zon", WriteZON(f));
    ASSERT_TRUE(level.LoadTriggerAreas("levels/box/box.zon"));
    EXPECT_EQ(m_fakes.app.log, "warning: LoadTriggerAreas: ZON file levels/box/box.zon: trigger area 0 holds nan, "
                               "which is not a level number (finite, at most 1e+09 in size); the area is refused\n"
                               "warning: LoadTriggerAreas: ZON file levels/box/box.zon: trigger area 2 holds 3e+38, "
                               "which is not a level number (finite, at most 1e+09 in size); the area is refused\n");
    ASSERT_EQ(level.m_triggerAreas.Length(), 3u);
    level.LinkTriggerAreas();
    for (uint64 a : {0u, 2u}) {
        const zadCorvathTriggerArea& area = level.m_triggerAreas[a];
        EXPECT_EQ(area.m_iEnabled, 0);
        EXPECT_EQ(area.m_shipEnteredMod, 0xFFFF);
        EXPECT_EQ(area.m_planes.m_planes.Length(), 0u);
        for (const auto& link : area.m_links) {
            EXPECT_TRUE(link.IsEmpty());
        }
    }
    EXPECT_FALSE(level.m_triggerAreas[1].m_links[zadCorvathTriggerArea::kRoleShip].IsEmpty());
    // The refused area switched on: a ship flying through it runs nothing.
    level.EnableTriggerArea(0);
    level.EnableTriggerArea(2);
    EXPECT_TRUE(level.CheckShipTriggerAreas(zadVec3(0, 0, 0), zadVec3(50, 0, 0), 0));
    EXPECT_EQ(Counts(), (std::vector<int32>{0, 1, 0, 0})); // the good sphere's only
    level.CheckPlayerShotTriggerAreas(zadVec3(-80, 0, 0), zadVec3(-50, 0, 0), 0, 0, 3);
    EXPECT_EQ(Counts(), (std::vector<int32>{0, 1, 0, 0}));
}

TEST(TriggerAreaMoves, SpheresCountTheirRadiusAsOutside)
{
    zadCorvathTriggerArea sphere;
    sphere.m_centre = zadVec3(0, 0, 0);
    // The radius the distance of a point 4 away computes to.
    sphere.m_size = zadVec3(zadMath::Sqrt(16.0f), 0, 0);
    struct Case {
        zadVec3 start, end;
        const char* flags;
    };
    const Case cases[] = {
        {{10, 0, 0}, {1, 0, 0}, "E--"}, {{1, 0, 0}, {0, 10, 0}, "-L-"},
        {{1, 0, 0}, {0, 2, 0}, "--I"},  {{10, 0, 0}, {-10, 0, 0}, "---"}, // through in one move: neither end inside
        {{4, 0, 0}, {0, -4, 0}, "---"},                                   // at the radius both times
        {{4, 0, 0}, {0, 1, 0}, "E--"},  {{0, 0, 4}, {0, 0, 9}, "---"},
    };
    for (const Case& c : cases) {
        bool flags[3] = {true, true, true};
        EXPECT_EQ(sphere.TestMove(flags, c.start, c.end), std::string(c.flags) != "---");
        EXPECT_EQ(Flags(flags), c.flags) << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y;
    }
}

TEST(TriggerAreaMoves, PlaneVolumesSeeEnteringLeavingInsideAndThrough)
{
    zadCorvathTriggerArea box;
    box.m_dwShape = 1;
    box.m_planes.m_planes.Init(6);
    for (int axis = 0; axis < 3; ++axis) {
        zadVec3 n(0, 0, 0);
        (&n.x)[axis] = -1;
        box.m_planes.m_planes[uint64(2 * axis)] = zadPlane(n.x, n.y, n.z, -10.0f);
        box.m_planes.m_planes[uint64(2 * axis + 1)] = zadPlane(-n.x, -n.y, -n.z, -10.0f);
    }
    struct Case {
        zadVec3 start, end;
        const char* flags;
    };
    const Case cases[] = {
        {{-20, 0, 0}, {0, 0, 0}, "E--"},   // enters through one face
        {{0, 0, 0}, {0, 30, 0}, "-L-"},    // leaves
        {{1, 1, 1}, {-2, 3, 4}, "--I"},    // stays inside
        {{-20, 0, 0}, {20, 0, 0}, "EL-"},  // straight through
        {{-10, 0, 0}, {0, 0, 0}, "---"},   // starts on a face and goes in
        {{-20, 50, 0}, {0, 50, 0}, "---"}, // beside the volume
        {{-30, 0, 0}, {-20, 0, 0}, "---"}, // outside all along
        // At rest: inside, on a face, on an edge, just outside (within any rounding margin),
        // outside, and a position that is no number.
        {{1, 1, 1}, {1, 1, 1}, "--I"},
        {{-10, 0, 0}, {-10, 0, 0}, "--I"},
        {{10, -10, 3}, {10, -10, 3}, "--I"},
        {{0, std::nextafter(10.0f, 11.0f), 0}, {0, std::nextafter(10.0f, 11.0f), 0}, "---"},
        {{-20, 50, 0}, {-20, 50, 0}, "---"},
        {{std::nanf(""), 0, 0}, {std::nanf(""), 0, 0}, "---"},
    };
    for (const Case& c : cases) {
        bool flags[3] = {true, true, true};
        EXPECT_EQ(box.TestMove(flags, c.start, c.end), std::string(c.flags) != "---");
        EXPECT_EQ(Flags(flags), c.flags) << c.start.x << "," << c.start.y << " -> " << c.end.x << "," << c.end.y;
    }
    EXPECT_TRUE(box.m_planes.ContainsPointExcept(zadVec3(50, 0, 0), 1));
    EXPECT_FALSE(box.m_planes.ContainsPointExcept(zadVec3(50, 0, 0), 0));
}

TEST_F(TriggerAreaTest, RoleQueriesRunTheChainsOfEnabledAreas)
{
    zadCorvathLevel& level = Level();
    // The sphere in world axes: centre (50, 0, 0), radius 20; its chains add to counters 0-2.
    EXPECT_TRUE(level.CheckShipTriggerAreas(zadVec3(0, 0, 0), zadVec3(50, 0, 0), 0));
    EXPECT_EQ(Counts(), (std::vector<int32>{0, 1, 0, 0}));
    level.CheckShipTriggerAreas(zadVec3(50, 0, 0), zadVec3(55, 0, 0), 0);
    level.CheckShipTriggerAreas(zadVec3(55, 0, 0), zadVec3(0, 0, 0), 0);
    EXPECT_EQ(Counts(), (std::vector<int32>{1, 1, 1, 0}));
    // Enemies: the volume is disabled until its delay runs out (2.5: the third level tic).
    const zadVec3 out(-80, 0, 0), in(-50, 0, 0);
    level.CheckTriggerAreas(out, in, 0);
    EXPECT_EQ(Counts(), (std::vector<int32>{1, 1, 1, 0}));
    level.TickTriggerAreaDelays();
    level.TickTriggerAreaDelays();
    EXPECT_EQ(level.m_triggerAreas[1].m_iEnabled, 0);
    level.TickTriggerAreaDelays();
    EXPECT_EQ(level.m_triggerAreas[1].m_iEnabled, 1);
    level.CheckTriggerAreas(out, in, 0);
    EXPECT_EQ(Counts(), (std::vector<int32>{1, 2, 1, 0}));
    // Player shots: primary filter 3, no secondary filter; kind 2 has no filter.
    struct Shot {
        int32 kind, number;
        int32 expected;
    };
    const Shot shots[] = {{0, 3, 1}, {0, 2, 1}, {1, 7, 2}, {2, 9, 3}};
    for (const Shot& s : shots) {
        level.CheckPlayerShotTriggerAreas(out, in, 0, s.kind, s.number);
        EXPECT_EQ(Counts()[3], s.expected) << s.kind << " " << s.number;
    }
    // Filters of 0 or below let everything through.
    level.m_triggerAreas[1].m_playerShotPrimaryFilter = -1;
    level.CheckPlayerShotTriggerAreas(out, in, 0, 0, 5);
    EXPECT_EQ(Counts()[3], 4);
    // Event 22 and 21 switch an area; 2 is not "enabled".
    level.DisableTriggerArea(1);
    level.CheckTriggerAreas(out, in, 0);
    level.m_triggerAreas[1].m_iEnabled = 2;
    level.CheckTriggerAreas(out, in, 0);
    EXPECT_EQ(Counts()[1], 2);
    level.EnableTriggerArea(1);
    level.CheckTriggerAreas(out, in, 0);
    EXPECT_EQ(Counts()[1], 3);
    // Other shots: the volume has no such role.
    EXPECT_TRUE(level.CheckOtherShotTriggerAreas(out, in, 0, 0, 1));
    EXPECT_EQ(Counts(), (std::vector<int32>{1, 3, 1, 4}));
}

TEST_F(TriggerAreaTest, TheSavedFormKeepsItsBlockOrderAndRoundTrips)
{
    zadCorvathTriggerArea& volume = Level().m_triggerAreas[1];
    volume.m_otherShotMod = 9;
    volume.m_otherShotSecondaryFilter = -4;
    zadArchive archive;
    archive.Create();
    TriggerArea_Write(archive, volume);
    zadArchive nested;
    archive >> nested;
    ASSERT_EQ(nested.GetBlockCount(), 5 + 3 + 1 + 12);
    int32 head[5];
    for (int32& h : head) {
        nested >> h;
    }
    EXPECT_EQ(head[0], 0); // enabled
    EXPECT_EQ(head[2], 1); // start disabled
    zadVec3 centre, size;
    nested >> centre >> size;
    EXPECT_EQ(Text(centre), Text(zadVec3(-50, 0, 0)));
    nested.NextBlock();
    zadArchive planes;
    nested >> planes;
    EXPECT_EQ(planes.GetBlockCount(), 6);
    uint16 fields[12];
    for (uint16& f : fields) {
        nested >> f;
    }
    EXPECT_EQ(fields[3], 3); // player shot
    EXPECT_EQ(fields[7], 9); // other shot
    EXPECT_EQ(fields[8], 3); // player shot primary filter
    EXPECT_EQ(int16(fields[11]), -4);

    zadCorvathTriggerArea restored;
    zadArchive again;
    again.Create();
    TriggerArea_Write(again, volume);
    ASSERT_TRUE(TriggerArea_Read(again, restored));
    EXPECT_EQ(restored.m_fEnableDelay, 2.5f);
    EXPECT_EQ(restored.m_dwShape, 1u);
    EXPECT_EQ(restored.m_planes.m_planes.Length(), 6u);
    EXPECT_EQ(restored.m_otherShotSecondaryFilter, -4);
    EXPECT_EQ(Text(restored.m_boundsMin), Text(volume.m_boundsMin));
    // A save without planes keeps the area's own; a damaged one changes nothing.
    zadCorvathTriggerArea sphere;
    zadArchive noPlanes;
    noPlanes.Create();
    TriggerArea_Write(noPlanes, sphere);
    ASSERT_TRUE(TriggerArea_Read(noPlanes, restored));
    EXPECT_EQ(restored.m_planes.m_planes.Length(), 6u);
    EXPECT_EQ(restored.m_dwShape, 0u);
    zadArchive damaged;
    damaged.Create();
    zadArchive inner;
    inner.Create();
    inner << int32(1) << int32(0);
    damaged << inner;
    m_fakes.app.log.clear();
    EXPECT_FALSE(TriggerArea_Read(damaged, restored));
    const std::string refusal = "warning: ReadTriggerArea: the saved trigger area is damaged; it is not restored\n";
    ASSERT_GE(m_fakes.app.log.size(), refusal.size());
    EXPECT_EQ(m_fakes.app.log.substr(m_fakes.app.log.size() - refusal.size()), refusal) << m_fakes.app.log;
    EXPECT_EQ(restored.m_planes.m_planes.Length(), 6u);
}
