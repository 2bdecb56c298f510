// ctest-process: shared
// Teleporters, external forces and restart points of the "flight" level: their readers (with
// malformed files), what they do to a ship, and their saved forms.
#include "support/puppetHelpers.h"

#include "core/archive.h"
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

class RecordingTopMsg : public zadCorvathHudTopMsg {
public:
    RecordingTopMsg() : zadCorvathHudTopMsg(nullptr) {}
    void AddMessage(const char* text, const uint8 rgba[4], int32 tics) override
    {
        lines.push_back(std::string(text) + " " + std::to_string(rgba[1]) + " " + std::to_string(tics));
    }
    std::vector<std::string> lines;
};

// A reader over a copy of what writer holds, its cursor at the start.
class ArchiveReader {
public:
    explicit ArchiveReader(const zadArchive& writer)
    {
        const void* base = nullptr;
        int32 total = 0;
        writer.GetData(&base, &total);
        m_bytes.assign(static_cast<const char*>(base), static_cast<const char*>(base) + total);
        m_archive = std::make_unique<zadArchive>(m_bytes.data(), int32(m_bytes.size()));
    }
    zadArchive& operator*() { return *m_archive; }

private:
    std::vector<char> m_bytes;
    std::unique_ptr<zadArchive> m_archive;
};

class FlightObjectsTest : public PuppetTest {
protected:
    // The world position of a level-file position.
    static zadVec3 W(float x, float y, float z) { return zadVec3(x, z, y); }
};

// ---- readers ----------------------------------------------------------------------------------------------

TEST_F(FlightObjectsTest, TheFlightLevelLoadsItsTeleportersForcesAndRestartPoints)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_teleporters.Length(), 2u);
    ASSERT_EQ(level.m_externalForces.Length(), 5u);
    ASSERT_EQ(level.m_restartPoints.Length(), 3u);
    const zadCorvathTeleporter& a = level.m_teleporters[0];
    EXPECT_EQ(a.m_group, 1);
    EXPECT_EQ(a.m_box.min.x, 4800.0f);
    EXPECT_EQ(a.m_forward.x, -1.0f);
    EXPECT_EQ(level.m_teleporters[1].m_position.y, -1500.0f); // file z
    // Group lists run in reverse load order.
    EXPECT_EQ(level.m_groups[0].m_externalForces.Next()->Owner(), &level.m_externalForces[3]);
    EXPECT_EQ(level.m_groups[1].m_restartPoints.Length(), 2u);
    EXPECT_EQ(level.m_restartPoints[2].m_index, 2);
    EXPECT_EQ(level.m_externalForces[0].m_direction.z, 1.0f); // file y is world z
    EXPECT_FALSE(m_app.Contains("LoadTeleporters"));
    EXPECT_FALSE(m_app.Contains("LoadExternalForce"));
    EXPECT_FALSE(m_app.Contains("LoadRestartPoints"));
}

TEST_F(FlightObjectsTest, MalformedFilesAreRefusedWithAWarningAndLeaveNothing)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    struct Kind {
        const char* name;
        std::vector<MalformedFile> files;
        std::function<bool(const std::string&)> load;
        std::function<uint64()> count;
    };
    const std::vector<Kind> kinds = {
        {"STP", MalformedSTP(),
         [&level](const std::string& b) {
             return level.LoadRestartPointsFromMemory(reinterpret_cast<const uint8*>(b.data()), b.size(), "x.stp");
         },
         [&level] { return level.m_restartPoints.Length() + level.m_groups[1].m_restartPoints.Length(); }},
        {"TEL", MalformedTEL(),
         [&level](const std::string& b) {
             return level.LoadTeleportersFromMemory(reinterpret_cast<const uint8*>(b.data()), b.size(), "x.tel");
         },
         [&level] { return level.m_teleporters.Length() + (level.m_groups[0].m_teleporters.IsEmpty() ? 0 : 1); }},
        {"GF", MalformedGF(),
         [&level](const std::string& b) {
             return level.LoadExternalForceFromMemory(reinterpret_cast<const uint8*>(b.data()), b.size(), "x.gf");
         },
         [&level] { return level.m_externalForces.Length() + (level.m_groups[0].m_externalForces.IsEmpty() ? 0 : 1); }},
    };
    for (const Kind& kind : kinds) {
        for (const MalformedFile& file : kind.files) {
            m_app.log.clear();
            EXPECT_FALSE(kind.load(file.bytes)) << kind.name << ": " << file.name;
            EXPECT_EQ(kind.count(), 0u) << kind.name << ": " << file.name;
            EXPECT_TRUE(m_app.Contains("warning")) << kind.name << ": " << file.name;
        }
    }
    // A missing file is a level without them.
    EXPECT_TRUE(level.LoadTeleporters("levels/flight/none.tel"));
    EXPECT_TRUE(level.LoadExternalForce("levels/flight/none.gf"));
    EXPECT_TRUE(level.LoadRestartPoints("levels/flight/none.stp"));
}

// A record holding a number that is not a level number (NaN, an infinity, 3e38) is refused alone
// with a warning naming the file and the record: a teleporter or a force keeps its index (triggers
// name them by it) but does nothing, a restart point is left out.
TEST_F(FlightObjectsTest, RecordsWithNumbersThatAreNotLevelNumbersAreRefusedOneByOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LevelFixture f = FlightLevel();
    TELTeleporter a;
    a.group = 1;
    a.links = {1, 2};
    a.position = {5000, 0, 0};
    a.half = {200, 200, 200};
    TELTeleporter b = a;
    b.group = 0;
    b.links = {0};
    b.position = {-1000, 0, -1500};
    b.forward = {0, nan, 1};
    TELTeleporter c = a;
    c.group = 0;
    c.links = {0};
    c.position = {-1000, 0, 1500};
    c.shape = 1;
    c.planes = {LevelPlaneRecord{{1, 0, 0}, 3e38f}};
    GFForce push;
    push.boxExtents = {400, 400, 400};
    push.direction = {0, 1, 0};
    push.centre = push.edge = 10;
    GFForce far = push;
    far.position = {0, std::numeric_limits<float>::infinity(), 0};
    GFForce tiny = push;
    tiny.range = 1e-30f; // its inverse overflows
    f.extraFiles = {{"stp", WriteSTP({STPPoint{{-1500, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 0},
                                      STPPoint{{3000, -3e38f, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0},
                                      STPPoint{{3100, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0}})},
                    {"tel", WriteTEL({a, b, c})},
                    {"gf", WriteGF({push, far, tiny})}};
    Install(f);
    ASSERT_TRUE(LoadMap("levels/flight/flight"));
    zadCorvathLevel& level = Level();
    EXPECT_TRUE(m_app.Contains("warning: zadCorvathLevel::LoadTeleporters: TEL file levels/flight/flight.tel: "
                               "teleporter 1 holds nan, which is not a level number (finite, at most 1e+09 in size); "
                               "the teleporter is refused\n"))
        << m_app.log;
    EXPECT_TRUE(m_app.Contains("teleporter 2 holds 3e+38, which is not a level number")) << m_app.log;
    EXPECT_TRUE(m_app.Contains("warning: zadCorvathLevel::LoadTeleporters: TEL file levels/flight/flight.tel: "
                               "teleporter 0's link to the refused teleporter 1 is dropped\n"))
        << m_app.log;
    EXPECT_TRUE(m_app.Contains("warning: zadCorvathLevel::LoadExternalForce: GF file levels/flight/flight.gf: external "
                               "force 1 holds inf, which is not a level number"))
        << m_app.log;
    EXPECT_TRUE(m_app.Contains("external force 2 holds 1e+30, which is not a level number")) << m_app.log;
    EXPECT_TRUE(m_app.Contains("warning: zadCorvathLevel::LoadRestartPoints: STP file levels/flight/flight.stp: "
                               "restart point 1 holds -3e+38, which is not a level number (finite, at most 1e+09 in "
                               "size); the point is refused\n"))
        << m_app.log;

    // The teleporters keep their places; the refused ones have no links and nothing sends to them.
    ASSERT_EQ(level.m_teleporters.Length(), 3u);
    EXPECT_EQ(level.m_teleporters[0].m_links.Length(), 0u);
    EXPECT_EQ(level.m_teleporters[1].m_links.Length(), 0u);
    EXPECT_EQ(level.m_teleporters[2].m_links.Length(), 0u);
    EXPECT_EQ(level.m_teleporters[2].m_planes.m_planes.Length(), 0u);
    // The forces keep their places; switched on, the refused ones do nothing.
    ASSERT_EQ(level.m_externalForces.Length(), 3u);
    level.SetExternalForceDisabled(1, false);
    level.SetExternalForceDisabled(2, false);
    for (const zadVec3& at : {zadVec3(0, 0, 0), zadVec3(0, 0, 1e30f)}) {
        zadVec3 push(0, 0, 0);
        float damage = 0.0f;
        level.ApplyExternalForces(at, at, 0, push, damage);
        EXPECT_EQ(push.z, at.z == 0.0f ? 10.0f * zadCorvathExternalForce::kPushScale : 0.0f);
        EXPECT_EQ(push.x, 0.0f);
    }
    // The refused point is left out and the last one moves up.
    ASSERT_EQ(level.m_restartPoints.Length(), 2u);
    EXPECT_EQ(level.m_restartPoints[1].m_position.x, 3100.0f);
    EXPECT_EQ(level.m_restartPoints[1].m_index, 1);
    EXPECT_EQ(level.m_groups[1].m_restartPoints.Length(), 1u);
}

// ---- teleporters ------------------------------------------------------------------------------------------

TEST_F(FlightObjectsTest, TeleportersSendWhatEntersNotWhatPassesThrough)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    zadPuppet* ship = SpawnShip(0);
    ship->m_group = 1;
    ship->LinkToGroups();
    const zadVec3 velocity(3.0f, 0.0f, 0.0f);
    ship->m_move = velocity;
    // Passing through the box between two outside points: nothing.
    ship->m_origin = zadVec3(5300.0f, 0.0f, 0.0f);
    EXPECT_FALSE(level.TryTeleport(ship, zadVec3(4700.0f, 0.0f, 0.0f), 1));
    // Ending on the face counts as inside: entered.
    ship->m_origin = zadVec3(4800.0f, 0.0f, 0.0f);
    m_sfx.calls.clear();
    EXPECT_TRUE(level.TryTeleport(ship, zadVec3(4700.0f, 0.0f, 0.0f), 1));
    EXPECT_EQ(ship->m_group, 0);
    EXPECT_EQ(ship->m_origin.x, -1000.0f);
    EXPECT_EQ(ship->m_origin.y, -1500.0f);
    EXPECT_EQ(m_sfx.calls, std::vector<std::string>{"play 81 flags 0 owned"});
    // The ship faces the destination's forward; its move is not turned.
    EXPECT_NEAR(ship->m_rotation.m[1][1], 1.0f, 1e-5f);
    // Arrived inside the destination: the next move starts inside and is not sent on.
    const zadVec3 arrived = ship->m_origin;
    ship->m_origin = arrived + zadVec3(10.0f, 0.0f, 0.0f);
    EXPECT_FALSE(level.TryTeleport(ship, arrived, 0));

    // Disabled: skipped until enabled again; indices past the end change nothing.
    level.DisableTeleporter(1);
    ship->m_origin = zadVec3(-1000.0f, -1500.0f, 0.0f);
    EXPECT_FALSE(level.TryTeleport(ship, zadVec3(-1500.0f, -1500.0f, 0.0f), 0));
    level.EnableTeleporter(7);
    level.DisableTeleporter(7);
    level.EnableTeleporter(1);
    EXPECT_TRUE(level.TryTeleport(ship, zadVec3(-1500.0f, -1500.0f, 0.0f), 0));
    EXPECT_EQ(ship->m_group, 1);
    EXPECT_EQ(ship->m_origin.x, 5000.0f);
}

TEST_F(FlightObjectsTest, TheLaterTeleporterWinsAndDestinationsComeFromTheSeed)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    // Three overlapping teleporters in group 0; the last loaded (2) wins, and it has three
    // destinations drawn from the engine's generator.
    auto make = [](std::vector<uint16_t> links, LevelVec at) {
        TELTeleporter t;
        t.links = std::move(links);
        t.position = at;
        t.half = {100, 100, 100};
        return t;
    };
    const std::string tel =
        WriteTEL({make({3}, {0, 0, 0}), make({3}, {10, 0, 0}), make({3, 4, 5}, {20, 0, 0}), make({0}, {-1500, 0, 0}),
                  make({0}, {-1500, 500, 0}), make({0}, {-1500, -500, 0})});
    ASSERT_TRUE(level.LoadTeleportersFromMemory(reinterpret_cast<const uint8*>(tel.data()), tel.size(), "t.tel"));
    zadPuppet* ship = SpawnShip(0);
    std::vector<float> arrivals;
    zadMath::SeedRandom(7);
    for (int i = 0; i < 6; ++i) {
        ship->m_group = 0;
        ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
        ASSERT_TRUE(level.TryTeleport(ship, zadVec3(0.0f, -500.0f, 0.0f), 0));
        arrivals.push_back(ship->m_origin.z);
    }
    // The same seed draws the same destinations.
    zadMath::SeedRandom(7);
    for (float arrival : arrivals) {
        const uint32 pick = zadMath::Rand32Max(3);
        EXPECT_EQ(arrival, (std::vector<float>{0.0f, 500.0f, -500.0f})[pick]);
    }
    // A plane-volume teleporter without planes never reports entered.
    TELTeleporter empty = make({0}, {0, 0, 0});
    empty.shape = 1;
    const std::string none = WriteTEL({empty});
    ASSERT_TRUE(level.LoadTeleportersFromMemory(reinterpret_cast<const uint8*>(none.data()), none.size(), "t.tel"));
    ship->m_origin = zadVec3(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(level.TryTeleport(ship, zadVec3(0.0f, -500.0f, 0.0f), 0));
}

// ---- external forces ---------------------------------------------------------------------------------------

TEST_F(FlightObjectsTest, ForcesPushDamageHealShakeAndFallOff)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    zadPuppet* ship = SpawnShip(0);
    zadVec3 push(0.0f, 0.0f, 0.0f);
    float damage = 0.0f;
    // The push: unit direction, strength 10 -> 10.5; a move that starts inside and leaves still
    // feels it.
    EXPECT_TRUE(level.ApplyExternalForces(W(0, 1500, 0), W(0, 1000, 0), 0, push, damage));
    EXPECT_FLOAT_EQ(push.z, 10.5f);
    EXPECT_EQ(damage, 0.0f);
    // Passing through a box without a point inside: nothing.
    push = zadVec3(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(level.ApplyExternalForces(W(-600, 1500, 0), W(600, 1500, 0), 0, push, damage));
    // Damage falls from 5 at the centre to the edge strength 2 at the range.
    EXPECT_TRUE(level.ApplyExternalForces(W(1000, -1500, 0), W(1000, -1500, 0), 0, push, damage));
    EXPECT_NEAR(damage, 5.0f, 1e-3f);
    damage = 0.0f;
    level.ApplyExternalForces(W(1000, -1500, 0), W(1000, -1500, 399), 0, push, damage);
    EXPECT_NEAR(damage, 2.0f + 3.0f * (1.0f - 399.0f / 400.0f), 0.01f);
    damage = 0.0f;
    level.ApplyExternalForces(W(1000, -1500, 0), W(1000, -1100, 0), 0, push, damage); // at the range
    EXPECT_NEAR(damage, 2.0f, 0.01f);
    // Healing in group 1 is negative damage.
    damage = 0.0f;
    EXPECT_TRUE(level.ApplyExternalForces(W(4000, -1500, 0), W(4000, -1500, 0), 1, push, damage));
    EXPECT_EQ(damage, -3.0f);
    // The shake reaches the first local player's ship.
    EXPECT_TRUE(level.ApplyExternalForces(W(-1500, 1500, 1500), W(-1500, 1500, 1500), 0, push, damage));
    EXPECT_EQ(ship->m_fShakeStrength, 30.0f);
    EXPECT_EQ(ship->m_fShakeTime, 120.0f);
    // The disabled force at the centre does nothing until switched on.
    push = zadVec3(0.0f, 0.0f, 0.0f);
    EXPECT_FALSE(level.ApplyExternalForces(W(0, 0, 0), W(1, 0, 0), 0, push, damage));
    level.SetExternalForceDisabled(3, false);
    level.SetExternalForceDisabled(99, false);
    EXPECT_TRUE(level.ApplyExternalForces(W(0, 0, 0), W(1, 0, 0), 0, push, damage));
    EXPECT_NEAR(push.x, 52.5f, 1e-3f);
    // A group the level does not have: nothing.
    EXPECT_FALSE(level.ApplyExternalForces(W(0, 0, 0), W(1, 0, 0), 9, push, damage));
}

TEST_F(FlightObjectsTest, ARangeOfZeroGivesTheEdgeStrength)
{
    LoadFlight();
    GFForce f;
    f.kind = 1;
    f.centre = 9;
    f.edge = 4;
    f.range = 0;
    f.boxExtents = {100, 100, 100};
    const std::string gf = WriteGF({f});
    zadCorvathLevel& level = Level();
    ASSERT_TRUE(level.LoadExternalForceFromMemory(reinterpret_cast<const uint8*>(gf.data()), gf.size(), "f.gf"));
    zadVec3 push(0.0f, 0.0f, 0.0f);
    float damage = 0.0f;
    level.ApplyExternalForces(W(0, 0, 0), W(0, 0, 0), 0, push, damage);
    EXPECT_EQ(damage, 4.0f);
}

// ---- restart points ------------------------------------------------------------------------------------------

TEST_F(FlightObjectsTest, RestartPointsActivateWithinReachOncePerGroup)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    SpawnShip(0);
    RecordingTopMsg* topMsgWidget = new RecordingTopMsg();
    zadSharedPtr<zadHudWidget> hold(topMsgWidget);
    RecordingTopMsg& topMsg = *topMsgWidget;
    player.m_hudTopMsg = hold;
    zadCorvathRestartPointTracker& tracker = player.m_restartPoints;
    tracker.Reset();
    EXPECT_EQ(tracker.GetCurrent(), &Level().m_restartPoints[0]);

    // 300.01 away on one axis: nothing; 300 on every axis: point 1 (the first in the group).
    const zadVec3 p1 = Level().m_restartPoints[1].m_position;
    m_sfx.calls.clear();
    tracker.CheckActivation(player, p1 + zadVec3(-300.01f, 0.0f, 0.0f), 1);
    EXPECT_EQ(tracker.m_current, 0);
    tracker.CheckActivation(player, p1 + zadVec3(-300.0f, 300.0f, -300.0f), 1);
    EXPECT_EQ(tracker.m_current, 1);
    EXPECT_EQ(tracker.m_previous, 0);
    EXPECT_EQ(m_sfx.calls, std::vector<std::string>{"play 61 flags 0 unowned"});
    EXPECT_EQ(topMsg.lines, std::vector<std::string>{"$RESTART_ACTIVATED 255 300"});
    // Point 2 lies in the group of the current point: never.
    tracker.CheckActivation(player, Level().m_restartPoints[2].m_position, 1);
    EXPECT_EQ(tracker.m_current, 1);
    // Out of play: the point changes, the message does not come.
    player.m_state = PLAYERSTATE_PRESENT;
    tracker.CheckActivation(player, Level().m_restartPoints[0].m_position, 0);
    EXPECT_EQ(tracker.m_current, 0);
    EXPECT_EQ(topMsg.lines.size(), 1u);
    // Another game mode: nothing.
    GameInstance().m_gameMode = 2;
    tracker.CheckActivation(player, p1, 1);
    EXPECT_EQ(tracker.m_current, 0);
    GameInstance().m_gameMode = 0;

    // The ship moves to the current point.
    tracker.MoveShipToCurrent(player);
    EXPECT_EQ(player.m_pActor->m_origin.x, Level().m_restartPoints[0].m_position.x);
    player.m_hudTopMsg.Reset();
}

TEST_F(FlightObjectsTest, PendingIndicesAreCheckedAgainstTheLevelAndTheLevelEndClearsTheTracker)
{
    LoadFlight();
    zadPlayer& player = Player(0);
    SpawnShip(0);
    zadCorvathRestartPointTracker& tracker = player.m_restartPoints;
    tracker.m_current = 1;
    zadArchive archive;
    archive.Create();
    Archive_WriteRestartPointTracker(archive, tracker);
    zadCorvathRestartPointTracker loaded;
    ArchiveReader reader(archive);
    zadArchive& in = *reader;
    Archive_ReadRestartPointTracker(in, loaded);
    EXPECT_FALSE(in.HasFailed());
    EXPECT_EQ(loaded.m_pendingCurrent, 1);
    EXPECT_EQ(loaded.m_pendingPrevious, -1);
    EXPECT_EQ(loaded.m_current, -1);
    // Reset in between does not matter: the first activation check takes the pending point.
    player.m_restartPoints = loaded;
    tracker.Reset();
    tracker.CheckActivation(player, zadVec3(0.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(tracker.m_current, 1);
    // An index the level does not have counts as none.
    tracker.m_pendingCurrent = 40;
    tracker.ResolvePending();
    EXPECT_EQ(tracker.m_current, -1);
    tracker.m_current = 2;
    zadCorvathGame::DestroyLevel();
    EXPECT_EQ(tracker.m_current, -1);
    EXPECT_EQ(tracker.GetCurrent(), nullptr);
}

// ---- saved forms -----------------------------------------------------------------------------------------------

TEST_F(FlightObjectsTest, SavedFormsRoundTrip)
{
    LoadFlight();
    zadCorvathLevel& level = Level();
    level.m_teleporters[1].m_disabled = 1;
    level.m_externalForces[2].m_disabled = 1;
    zadArchive archive;
    archive.Create();
    Archive_WriteTeleporter(archive, level.m_teleporters[1]);
    Archive_WriteExternalForce(archive, level.m_externalForces[0]);
    Archive_WriteExternalForce(archive, level.m_externalForces[2]);
    Archive_WriteRestartPoint(archive, level.m_restartPoints[2]);

    ArchiveReader reader(archive);
    zadArchive& in = *reader;
    zadCorvathTeleporter t;
    ASSERT_TRUE(Archive_ReadTeleporter(in, t, level.GroupCount(), uint32(level.m_teleporters.Length())));
    EXPECT_EQ(t.m_disabled, 1);
    EXPECT_EQ(t.m_group, 0);
    EXPECT_EQ(t.m_links.Length(), 1u);
    EXPECT_EQ(t.m_links[0], 0);
    EXPECT_EQ(t.m_box.max.x, level.m_teleporters[1].m_box.max.x);
    EXPECT_EQ(t.m_index, 1);
    zadCorvathExternalForce push, shake;
    ASSERT_TRUE(Archive_ReadExternalForce(in, push, level.GroupCount()));
    ASSERT_TRUE(Archive_ReadExternalForce(in, shake, level.GroupCount()));
    EXPECT_EQ(push.m_direction.z, 1.0f);
    EXPECT_EQ(push.m_fInvRange, level.m_externalForces[0].m_fInvRange);
    EXPECT_EQ(push.m_boundsMax.z, level.m_externalForces[0].m_boundsMax.z);
    EXPECT_EQ(shake.m_kind, 2);
    EXPECT_EQ(shake.m_disabled, 1);
    zadCorvathRestartPoint p;
    ASSERT_TRUE(Archive_ReadRestartPoint(in, p));
    EXPECT_EQ(p.m_index, 2);
    EXPECT_EQ(p.m_group, 1);
    EXPECT_EQ(p.m_position.x, 3100.0f);
    EXPECT_FALSE(in.HasFailed());

    // A saved group or destination the level does not have is refused.
    zadArchive badArchive;
    badArchive.Create();
    level.m_teleporters[0].m_group = 5;
    Archive_WriteTeleporter(badArchive, level.m_teleporters[0]);
    level.m_teleporters[0].m_group = 1;
    ArchiveReader badReader(badArchive);
    EXPECT_FALSE(Archive_ReadTeleporter(*badReader, t, level.GroupCount(), 2));
    EXPECT_TRUE((*badReader).HasFailed());
    zadArchive linkArchive;
    linkArchive.Create();
    Archive_WriteTeleporter(linkArchive, level.m_teleporters[0]);
    ArchiveReader linkReader(linkArchive);
    EXPECT_FALSE(Archive_ReadTeleporter(*linkReader, t, level.GroupCount(), 1));
}

} // namespace
