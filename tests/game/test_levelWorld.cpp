// ctest-labels: threads
// Cameras, path nodes, team goals and water of the "tworooms" level: their readers (with malformed
// files), what they do, the ship's water handling and the trigger events that switch them.
#include "support/fileHelpers.h"
#include "support/importedLevels.h"
#include "support/particleFakes.h"
#include "support/puppetHelpers.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/cmd.h"
#include "game/defs/definitions.h"
#include "game/defs/pickupDef.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathPickup.h"
#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"
#include "game/level/corvathWater.h"
#include "game/level/corvathWorldEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

class RecordingMods : public zadCorvathTriggerServiceLocal {
public:
    void RunMods(zadCorvathLevel& level, uint16 mod) override { mods.push_back(mod); }
    std::vector<uint16> mods;
};

class RecordingReverb : public zadAudio {
public:
    void SetReverb(const zadReverbPreset* preset) override { presets.push_back(preset); }
    std::vector<const zadReverbPreset*> presets;
};

class GlowParticles : public RecordingParticles {
public:
    int32 GetTypeIDCount() override { return 117; }
    const zadStr* GetEffectName(int32 typeID) override { return &name; }
    zadStr name = "particles/goalGlow.fx";
};

class RecordingGoalMessages : public zadNetworkMessages {
public:
    void SendTeamGoals() override { ++sent; }
    int32 sent = 0;
};

class FlagPickups : public zadCorvathPickupService {
public:
    zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                   int32 group, const zadVec3& direction, float speed, bool bEffects, float lifeTime,
                                   zadCorvathRegenPoint* regenPoint) override
    {
        auto* pickup = new zadCorvathPickup(); // the object list deletes it
        pickup->m_pPickupInfo = pInfo;
        pickup->m_origin = position;
        pickup->m_group = group;
        made.push_back(std::string(pClass->GetName()));
        positions.push_back(position);
        return pickup;
    }
    std::vector<std::string> made;
    std::vector<zadVec3> positions;
};

void ReadFlagDefinitions()
{
    static const bool read = [] {
        zadPickupInfoDefinition& pickups = zadPickupInfoDefinition::Instance();
        Defs_ReadBlocksFromText(pickups.GetBlocks(), "Pickup", "defs/pickups.txt",
                                "Pickup 19 { class zadCorvathFlagRedPickup }\n"
                                "Pickup 20 { class zadCorvathFlagGreenPickup }\n");
        pickups.ApplyBlocks();
        return true;
    }();
    (void)read;
}

// Two rooms (group 0 x -100..100, group 1 x 100..300, level-file axes) with two cameras, three
// nodes (0 -> 1 -> 2, 2 -> 0), two box goals and a 100 x 100 water in group 0.
LevelFixture WorldLevel()
{
    LevelFixture f = TwoRoomsLevel();
    f.map = "world";
    f.extraFiles.push_back({"cam", WriteCAM({CAMCamera{0, {0, 50, 0}}, CAMCamera{1, {200, 0, 0}}})});
    NODNode a{0, {-50, 0, 0}, 1.5f, 1, 0, {1}};
    NODNode b{0, {50, 0, 0}, 0, 1, 0, {2}};
    NODNode c{1, {200, 0, 0}, 0, 1, 0, {0}};
    f.extraFiles.push_back({"nod", WriteNOD({a, b, c})});
    GOLGoal g0;
    g0.position = {-50, 0, 0};
    GOLGoal g1;
    g1.group = 1;
    g1.position = {250, 0, 0};
    f.extraFiles.push_back({"gol", WriteGOL({g0, g1})});
    WATWater w;
    w.drainDoneMod = 7;
    f.extraFiles.push_back({"wat", WriteWAT({w}, {WATGroup{0, {1, 2, 3, 4}}, WATGroup{2, {0, 0, 0, 0}}})});
    return f;
}

class LevelWorldTest : public PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        m_pOldTriggers = zadGame::cTriggerService;
        zadGame::cTriggerService = &m_mods;
    }
    void TearDown() override
    {
        zadGame::cTriggerService = m_pOldTriggers;
        PuppetTest::TearDown();
    }
    void LoadWorld()
    {
        Install(WorldLevel());
        ASSERT_TRUE(LoadMap("levels/world/world"));
    }
    zadCorvathWater& Water() { return *Level().m_pWaterObjectActors[0]; }
    // A ship of player 0 in group 0, so that the group counts as seen.
    zadPuppet* Watcher()
    {
        zadPuppet* ship = SpawnShip(0);
        Player(0).m_state = PLAYERSTATE_ACTIVE;
        return ship;
    }

    RecordingMods m_mods;
    zadCorvathTriggerService* m_pOldTriggers = nullptr;
};

// ---- readers ------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, TheWorldLevelLoadsCamerasNodesGoalsAndWater)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_cameras.Length(), 2u);
    EXPECT_EQ(level.m_cameras[1].m_group, 1);
    EXPECT_EQ(level.m_cameras[0].m_position.z, 50.0f); // file y is world z
    EXPECT_EQ(level.m_cameras[1].m_index, 1);
    EXPECT_EQ(level.m_pActiveCamera, nullptr);
    ASSERT_TRUE(level.m_nodeManager.m_bLoaded);
    ASSERT_EQ(level.m_nodeManager.m_nodes.Length(), 3u);
    EXPECT_EQ(level.m_nodeManager.m_nodes[0].m_fValue, 1.5f);
    EXPECT_TRUE(level.m_nodeManager.m_nodes[2].m_bValid);
    // The floor probe: 75 above the floor at world z -100.
    EXPECT_NEAR(level.m_nodeManager.m_nodes[0].m_floorPoint.z, -25.0f, 3.0f); // the trace stops short of walls
    // The group list runs in reverse file order.
    EXPECT_EQ(level.m_groups[0].m_pathNodes.Next()->Owner(), &level.m_nodeManager.m_nodes[1]);
    EXPECT_NEAR(level.m_nodeManager.Distance(0, 2), 250.0f, 0.5f);
    EXPECT_EQ(level.m_nodeManager.Distance(2, 2), 0.0f);
    ASSERT_EQ(level.m_goals->Length(), 2u);
    EXPECT_EQ(level.m_goals->m_goals[1].m_group, 1);
    EXPECT_EQ(level.m_goals->m_goals[0].m_boundsMin.x, -60.0f);
    ASSERT_EQ(level.m_pWaterObjectActors.Length(), 1u);
    EXPECT_EQ(Water().m_nXVerts, 4u);
    EXPECT_EQ(Water().m_fMaxLevel, 40.0f);
    EXPECT_EQ(Water().m_fMinLevel, -40.0f);
    EXPECT_NEAR(Water().m_fFillSpeed, 1.0f, 1e-6f);
    EXPECT_EQ(Water().m_colour[0], 50); // B, G, R, A in the file
    EXPECT_STREQ(Water().m_sTextureName.c_str(), "levels/world/textures/water.png");
    EXPECT_EQ(level.m_groups[0].m_waterColour, 0x04010203u);
    EXPECT_EQ(level.m_groups[1].m_waterType, 2);
    for (const char* reader : {"LoadCameras", "LoadPathNodes", "NodeManager", "LoadGoals", "LoadWAT"}) {
        EXPECT_FALSE(m_app.Contains(reader)) << m_app.log;
    }
}

TEST_F(LevelWorldTest, MalformedFilesAreRefusedWithAWarningAndLeaveNothing)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    struct Kind {
        const char* name;
        std::vector<MalformedFile> files;
        std::function<bool(const std::string&)> load;
        std::function<uint64()> count;
    };
    auto bytes = [](const std::string& b) { return reinterpret_cast<const uint8*>(b.data()); };
    const std::vector<Kind> kinds = {
        {"CAM", MalformedCAM(),
         [&](const std::string& b) { return level.LoadCamerasFromMemory(bytes(b), b.size(), "x.cam"); },
         [&] { return level.m_cameras.Length(); }},
        {"NOD", MalformedNOD(),
         [&](const std::string& b) { return level.LoadPathNodesFromMemory(bytes(b), b.size(), "x.nod"); },
         [&] { return level.m_nodeManager.m_nodes.Length() + (level.m_groups[0].m_pathNodes.IsEmpty() ? 0 : 1); }},
        {"GOL", MalformedGOL(),
         [&](const std::string& b) { return level.LoadGoalsFromMemory(bytes(b), b.size(), "x.gol"); },
         [&] { return level.m_goals->Length(); }},
        {"WAT", MalformedWAT(),
         [&](const std::string& b) { return level.LoadWATFromMemory(bytes(b), b.size(), "x.wat", false); },
         [&] { return uint64(level.m_pWaterObjectActors.Length() == 1 ? 0 : 1); }},
    };
    for (const Kind& kind : kinds) {
        for (const MalformedFile& file : kind.files) {
            m_app.log.clear();
            EXPECT_FALSE(kind.load(file.bytes)) << kind.name << ": " << file.name;
            EXPECT_EQ(kind.count(), 0u) << kind.name << ": " << file.name;
            EXPECT_TRUE(m_app.Contains("warning")) << kind.name << ": " << file.name;
        }
    }
    EXPECT_FALSE(level.m_nodeManager.m_bLoaded);
    EXPECT_TRUE(level.LoadCameras("levels/world/none.cam"));
    EXPECT_TRUE(level.LoadPathNodes("levels/world/none.nod"));
    EXPECT_TRUE(level.LoadGoals("levels/world/none.gol"));
    EXPECT_TRUE(level.LoadWAT("levels/world/none.wat", false));
}

// ---- cameras ---------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, TheInsetFollowsTheViewportAndCamerasSwitch)
{
    struct Case {
        int32 w, h, x, y, width, height;
    };
    for (const Case& c : {Case{1920, 1080, 110, 144, 384, 288}, Case{1280, 720, 73, 96, 256, 192}}) {
        const zadCorvathCameraInset r = Camera_InsetRect(c.w, c.h);
        EXPECT_EQ(r.m_x, c.x);
        EXPECT_EQ(r.m_y, c.y);
        EXPECT_EQ(r.m_width, c.width);
        EXPECT_EQ(r.m_height, c.height);
    }
    LoadWorld();
    zadCorvathLevel& level = Level();
    level.EnableCamera(0);
    level.EnableCamera(1); // 2 while 1 is active: 2 shows, 1 stays enabled
    EXPECT_EQ(level.m_pActiveCamera, &level.m_cameras[1]);
    EXPECT_TRUE(level.m_cameras[0].m_bEnabled);
    level.DisableCamera(0); // not the active one
    EXPECT_EQ(level.m_pActiveCamera, &level.m_cameras[1]);
    level.EnableCamera(2); // beyond the array
    level.DisableCamera(uint64(int64(-1)));
    EXPECT_EQ(level.m_pActiveCamera, &level.m_cameras[1]);
    level.DisableCamera(1);
    EXPECT_EQ(level.m_pActiveCamera, nullptr);
    // A projectile camera does not take the inset from a level camera.
    level.EnableCamera(0);
    Camera_GetSecondaryWeaponCamera().Attach(nullptr);
    EXPECT_EQ(level.m_pActiveCamera, &level.m_cameras[0]);
}

// ---- path nodes ------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, NodesOutsideTheirGroupAreMovedOrLeftOut)
{
    LoadWorld();
    NODNode wrong{1, {-50, 0, 0}, 0, 1, 0, {}};
    NODNode nowhere{0, {5000, 0, 0}, 0, 1, 0, {}};
    const std::string b = WriteNOD({wrong, nowhere});
    m_app.log.clear();
    ASSERT_TRUE(Level().LoadPathNodesFromMemory(reinterpret_cast<const uint8*>(b.data()), b.size(), "x.nod"));
    EXPECT_TRUE(m_app.Contains("Node 0 is in the wrong group"));
    EXPECT_TRUE(m_app.Contains("Fixed group for node 0. It is now in group 0"));
    EXPECT_TRUE(m_app.Contains("Node 1 is not in any valid group"));
    EXPECT_EQ(Level().m_nodeManager.m_nodes[0].m_group, 0);
    EXPECT_FALSE(Level().m_nodeManager.m_nodes[1].m_bValid);
    EXPECT_TRUE(Level().m_groups[1].m_pathNodes.IsEmpty());
}

TEST_F(LevelWorldTest, TheDistanceTableIsTheShortestChainOnRandomGraphs)
{
    LoadWorld();
    zadCorvathNodeManager& m = Level().m_nodeManager;
    std::mt19937 random(7);
    for (int32 round = 0; round < 5; ++round) {
        const uint32 n = 30 + round * 10;
        m.Clear();
        m.m_nodes.Init(n);
        for (uint32 i = 0; i < n; ++i) {
            m.m_nodes[i].m_index = int32(i);
            m.m_nodes[i].m_position = zadVec3(float(random() % 1000), float(random() % 1000), 0.0f);
        }
        for (uint32 i = 0; i < n; ++i) {
            for (int32 k = 0; k < 2; ++k) {
                if (random() % 3 != 0) { // one-way links; some nodes stay unreachable
                    m.m_nodes[i].m_links.Push(&m.m_nodes[random() % n]);
                }
            }
        }
        m.BuildDistanceTable();
        // Reference: Bellman-Ford relaxation with the same segment lengths.
        for (uint32 s = 0; s < n; ++s) {
            std::vector<float> d(n, -1.0f);
            d[s] = 0.0f;
            for (uint32 pass = 0; pass < n; ++pass) {
                for (uint32 i = 0; i < n; ++i) {
                    if (d[i] < 0.0f) {
                        continue;
                    }
                    for (uint32 k = 0; k < m.m_nodes[i].m_links.Length(); ++k) {
                        const zadCorvathPathNode* to = m.m_nodes[i].m_links[k];
                        const zadVec3 v = to->m_position - m.m_nodes[i].m_position;
                        const float sq = v.Dot(v);
                        const float len = sq > 0.0f ? sq * zadMath::InvSqrt(sq) : 0.0f;
                        const uint32 t = uint32(to->m_index);
                        if (t != s && (d[t] < 0.0f || d[i] + len < d[t])) {
                            d[t] = d[i] + len;
                        }
                    }
                }
            }
            for (uint32 t = 0; t < n; ++t) {
                ASSERT_NEAR(m.Distance(int32(s), int32(t)), d[t], 1e-2f) << s << " -> " << t;
            }
        }
    }
}

TEST_F(LevelWorldTest, NodeQueriesSkipDisabledAndOtherMasks)
{
    LoadWorld();
    zadCorvathNodeManager& m = Level().m_nodeManager;
    m.Clear();
    m.m_nodes.Init(5);
    const float xs[5] = {0, 10, 100, 50, 500};
    for (int32 i = 0; i < 5; ++i) {
        m.m_nodes[uint64(i)].m_index = i;
        m.m_nodes[uint64(i)].m_position = zadVec3(xs[i], 0, 0);
        m.m_nodes[uint64(i)].m_linkMask = 1;
    }
    zadCorvathPathNode* n = &m.m_nodes[0];
    n->m_links.Push(&m.m_nodes[1]);
    n->m_links.Push(&m.m_nodes[2]);
    m.m_nodes[1].m_links.Push(&m.m_nodes[3]);
    m.m_nodes[2].m_links.Push(&m.m_nodes[3]);
    zadCorvathPathNode* target = &m.m_nodes[3];
    EXPECT_EQ(n->NextNodeToward(1, target), nullptr); // not loaded
    m.BuildDistanceTable();
    m.m_bLoaded = true;
    // Distances from target: unreachable (-1) links are passed over.
    EXPECT_EQ(n->NextNodeToward(1, target), nullptr);
    m.m_nodes[3].m_links.Push(&m.m_nodes[1]);
    m.m_nodes[3].m_links.Push(&m.m_nodes[2]);
    m.BuildDistanceTable();
    EXPECT_EQ(n->NextNodeToward(1, target), &m.m_nodes[1]);
    EXPECT_EQ(n->NextNodeToward(1, nullptr), n);
    m.m_nodes[1].m_linkMask = 2; // the nearer link's mask does not match: the farther one
    EXPECT_EQ(n->NextNodeToward(1, target), &m.m_nodes[2]);
    // Away: the farthest link has the wrong mask: null although a nearer link matches.
    m.m_nodes[1].m_linkMask = 1;
    m.m_nodes[2].m_linkMask = 2;
    EXPECT_EQ(n->NextNodeAwayFrom(1, target), nullptr);
    m.m_nodes[2].m_linkMask = 1;
    EXPECT_EQ(n->NextNodeAwayFrom(1, target), &m.m_nodes[2]);
    EXPECT_EQ(n->FirstOtherLink(1, &m.m_nodes[1]), &m.m_nodes[2]);
    EXPECT_EQ(n->NextLinkAvoiding(1, &m.m_nodes[1], &m.m_nodes[2], nullptr, nullptr), &m.m_nodes[1]);
    // Disabling hides a node from the queries but leaves the table alone.
    const float before = m.Distance(3, 1);
    m.SetNodeDisabled(1, true);
    EXPECT_EQ(n->FirstOtherLink(1, nullptr), &m.m_nodes[2]);
    EXPECT_EQ(m.Distance(3, 1), before);
    m.SetNodeDisabled(2, true);
    EXPECT_EQ(n->NextLinkAvoiding(1, nullptr, nullptr, nullptr, nullptr), n);
    m.SetNodeDisabled(1, false);
    m.SetNodeDisabled(2, false);
    // One usable link: taken without a draw.
    zadCorvathPathNode* one = &m.m_nodes[1];
    zadMath::SeedRandom(3);
    const int32 next = zadMath::RandMax(1000);
    zadMath::SeedRandom(3);
    EXPECT_EQ(one->RandomLinkAvoiding(1, nullptr, nullptr, nullptr), &m.m_nodes[3]);
    EXPECT_EQ(zadMath::RandMax(1000), next);
}

TEST_F(LevelWorldTest, TheManagerRoundTripsAndPendingReferencesResolve)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    level.m_nodeManager.SetNodeDisabled(2, true);
    zadArchive saved;
    saved.Create();
    Archive_WriteNodeManager(saved, level.m_nodeManager);
    Archive_WritePathNode(saved, nullptr);
    const void* base = nullptr;
    int32 total = 0;
    saved.GetData(&base, &total);
    std::vector<char> copy(static_cast<const char*>(base), static_cast<const char*>(base) + total);
    zadArchive reader(copy.data(), total);
    zadCorvathNodeManager back;
    ASSERT_TRUE(Archive_ReadNodeManager(reader, back, level));
    zadCorvathPathNode* slot = &back.m_nodes[0];
    Archive_ReadPathNode(reader, slot); // -1 leaves the slot alone
    EXPECT_EQ(slot, &back.m_nodes[0]);
    EXPECT_EQ(Archive_PendingPathNodeCount(), 3u); // the three links
    EXPECT_TRUE(back.ResolvePendingNodeRefs());
    EXPECT_EQ(back.m_nodes[1].m_links[0], &back.m_nodes[2]);
    EXPECT_TRUE(back.m_nodes[2].IsDisabled());
    EXPECT_EQ(back.Distance(0, 2), level.m_nodeManager.Distance(0, 2));
    EXPECT_EQ(back.m_nodes[0].m_floorPoint.z, level.m_nodeManager.m_nodes[0].m_floorPoint.z);
    back.Clear();
    EXPECT_EQ(Archive_PendingPathNodeCount(), 0u);
}

// ---- goals -------------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, GoalsArePickedTestedAndGlow)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    zadCorvathGoalList& goals = *level.m_goals.Get();
    // The first team: a random free goal; the second: the farthest free one.
    zadCorvathGoal* first = goals.PickGoal(0);
    ASSERT_NE(first, nullptr);
    level.m_teamGoals[0].m_pGoal = first;
    Goal_TeamPlayerCounts()[0] = 1;
    goals.ApplyTeamGoals();
    EXPECT_EQ(first->m_team, 0);
    EXPECT_EQ(first->m_active, 1);
    zadCorvathGoal* second = goals.PickGoal(1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(goals.PickGoal(0), first);
    // Box goal 0 around world (-50, 0, 0) of extents 10: entering, staying, another team's, faces.
    zadCorvathGoal& g = goals.m_goals[0];
    g.m_team = 0;
    g.m_active = 1;
    EXPECT_EQ(goals.TestSegment({-80, 0, 0}, {-50, 0, 0}, 0, 0), 1);
    EXPECT_EQ(goals.TestSegment({-80, 0, 0}, {-50, 0, 0}, 0, 1), -1);
    EXPECT_EQ(goals.TestSegment({-50, 0, 0}, {-45, 0, 0}, 0, 1), 0);
    EXPECT_EQ(goals.TestSegment({-80, 0, 0}, {-60, 0, 0}, 0, 0), 1); // on the face
    EXPECT_EQ(goals.TestSegment({-80, 0, 0}, {-50, 0, 0}, 1, 0), 0); // another group
    g.m_active = 0;
    EXPECT_EQ(goals.TestSegment({-80, 0, 0}, {-50, 0, 0}, 0, 0), 0);
    // Five glow particles a tic once the manager has effect 116.
    RecordingParticles particles;
    zadParticleManager* old = zadGame::cParticles;
    zadGame::cParticles = &particles;
    g.SpawnGlow(Goal_TeamColour(0));
    EXPECT_EQ(particles.count, 0); // no type ids
    zadGame::cParticles = old;
}

TEST_F(LevelWorldTest, CaptureTheFlagGivesGoalsGlowsAndPlacesFlags)
{
    ReadFlagDefinitions();
    LoadWorld();
    zadCorvathLevel& level = Level();
    GlowParticles particles;
    RecordingGoalMessages messages;
    FlagPickups pickups;
    zadParticleManager* oldParticles = zadGame::cParticles;
    zadNetworkMessages* oldMessages = zadGame::cNetworkMessages;
    zadCorvathPickupService* oldPickups = zadGame::cPickups;
    zadGame::cParticles = &particles;
    zadGame::cNetworkMessages = &messages;
    zadGame::cPickups = &pickups;
    GameInstance().m_gameMode = GAMEMODE_CAPTURETHEFLAG;
    zadPuppet* ship = SpawnShip(0);
    Player(0).m_nTeam = 0;
    level.m_goals->UpdateTeams();
    zadCorvathGoal* red = level.m_teamGoals[0].m_pGoal;
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->m_team, 0);
    EXPECT_EQ(red->m_active, 1);
    EXPECT_EQ(messages.sent, 1);
    EXPECT_EQ(particles.spawns.size(), 5u); // five glow particles a tic, in red
    EXPECT_EQ(particles.spawns[0].colour[1], 64);
    EXPECT_EQ(particles.spawns[0].group, red->m_group);
    ASSERT_EQ(pickups.made, std::vector<std::string>{"zadCorvathFlagRedPickup"});
    // The flag is in the world now: no second one; no new goal message.
    level.m_goals->UpdateTeams();
    EXPECT_EQ(pickups.made.size(), 1u);
    EXPECT_EQ(messages.sent, 1);
    // The team empties: its goal stays but turns inactive; the flag and the carried bit go.
    ship->m_objectFlags |= int32(Goal_TeamFlagBit(0));
    Player(0).m_nTeam = 1;
    level.m_goals->UpdateTeams();
    EXPECT_EQ(red->m_team, 0);
    EXPECT_EQ(red->m_active, 0);
    EXPECT_EQ(ship->m_objectFlags & int32(Goal_TeamFlagBit(0)), 0);
    EXPECT_FALSE(IsPickupClassInWorld("zadCorvathFlagRedPickup"));
    // Team 1 got the other goal.
    ASSERT_NE(level.m_teamGoals[1].m_pGoal, nullptr);
    EXPECT_NE(level.m_teamGoals[1].m_pGoal, red);
    zadGame::cParticles = oldParticles;
    zadGame::cNetworkMessages = oldMessages;
    zadGame::cPickups = oldPickups;
}

// ---- the inset view and the command ----------------------------------------------------------------------

TEST_F(LevelWorldTest, TheActiveCameraQueuesItsInsetAndTheCommandSwitchesIt)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    Player(0).m_nViewWidth = 1920;
    Player(0).m_nViewHeight = 1080;
    Camera_RegisterCommands();
    Cmd_Execute("testlevelcamera 1\n");
    ASSERT_EQ(level.m_pActiveCamera, &level.m_cameras[1]);
    Cmd_Execute("testlevelcamera -1\n");
    EXPECT_EQ(level.m_pActiveCamera, &level.m_cameras[1]);
    m_app.log.clear();
    Cmd_Execute("testlevelcamera\n");
    EXPECT_TRUE(m_app.Contains("testlevelcamera <index>"));
    // The inset in the player's view: 1920 x 1080 and 1280 x 720.
    struct Case {
        int32 w, h, x, y, width, height;
    };
    for (const Case& c : {Case{1920, 1080, 110, 144, 384, 288}, Case{1280, 720, 73, 96, 256, 192}}) {
        SCOPED_TRACE(c.w);
        Player(0).m_nViewWidth = c.w;
        Player(0).m_nViewHeight = c.h;
        Render_GetCommandList().Init();
        level.m_pActiveCamera->QueueView();
        zadFrameDataList<zadCorvathLocalSubView>& list =
            SubView_GetList().List(zadCorvathLocalSubViewList::CurrentBuffer());
        ASSERT_NE(list.Head(), nullptr);
        const zadCorvathLocalSubView& view = list.Head()->payload;
        EXPECT_EQ(view.m_iKind, zadCorvathLocalSubView::kExtraView);
        EXPECT_EQ(view.m_iStartGroup, 1);
        EXPECT_EQ(view.m_x, c.x);
        EXPECT_EQ(view.m_y, c.y);
        EXPECT_EQ(view.m_width, c.width);
        EXPECT_EQ(view.m_height, c.height);
        EXPECT_EQ(view.m_view.m_viewportWidth, float(c.width));
        EXPECT_FLOAT_EQ(view.m_view.m_aspect, float(c.width) / float(c.height));
        EXPECT_EQ(view.m_view.m_origin.x, 200.0f);
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        Render_GetCommandList().Shutdown();
    }
    zadCorvathGame::DestroyLevel();
    m_app.log.clear();
    Cmd_Execute("testlevelcamera 0\n");
    EXPECT_TRUE(m_app.Contains("no level is loaded"));
}

// ---- the ship's nearest node -------------------------------------------------------------------------------

TEST_F(LevelWorldTest, TheShipAdoptsLinksIntoOtherGroupsAndTheNearestNodeOfItsGroup)
{
    LoadWorld();
    zadCorvathNodeManager& m = Level().m_nodeManager;
    zadPuppet* ship = SpawnShip(0);
    ship->m_origin = zadVec3(60, 0, 0);
    ship->m_group = 0;
    ship->m_nodeMask = 1;
    // Rule 2: node 1 (x 50) of the ship's group is nearer than node 0 (x -50).
    ship->m_pNearestNode = &m.m_nodes[0];
    ship->UpdateNearestNode();
    EXPECT_EQ(ship->m_pNearestNode, &m.m_nodes[1]);
    // Rule 1: from node 1 its link 2 (group 1, x 200) is adopted when nearer; then rule 2 finds
    // nothing nearer than node 2 in the ship's group.
    ship->m_origin = zadVec3(95, 0, 0);
    m.m_nodes[2].m_position = zadVec3(110, 0, 0);
    ship->m_pNearestNode = &m.m_nodes[1];
    ship->UpdateNearestNode();
    EXPECT_EQ(ship->m_pNearestNode, &m.m_nodes[2]);
    // Another mask: nothing is adopted.
    ship->m_nodeMask = 2;
    ship->m_pNearestNode = &m.m_nodes[0];
    ship->UpdateNearestNode();
    EXPECT_EQ(ship->m_pNearestNode, &m.m_nodes[0]);
}

// ---- water --------------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, WaterGridTracesAndPushes)
{
    LoadWorld();
    zadCorvathWater& w = Water();
    EXPECT_EQ(w.GridPoint(0, 0).x, -48.0f);
    EXPECT_EQ(w.GridPoint(3, 0).x, 48.0f);
    zadVec3 hit;
    // Nobody sees the group: no hit.
    EXPECT_FALSE(w.TraceSurface({0, 0, 10}, {0, 0, -20}, hit, 0.0f));
    Watcher();
    EXPECT_TRUE(w.TraceSurface({0, 0, 10}, {0, 0, -20}, hit, 0.0f));
    EXPECT_EQ(hit.z, 0.0f);
    EXPECT_TRUE(w.m_bSettled);                                         // strength 0 leaves it settled
    EXPECT_FALSE(w.TraceSurface({0, 0, 10}, {0, 0, 5}, hit, 1.0f));    // above the surface
    EXPECT_FALSE(w.TraceSurface({90, 0, 10}, {0, 0, -20}, hit, 1.0f)); // outside the grid
    // A push at the corner moves only (1, 1), by a quarter.
    ASSERT_TRUE(w.TraceSurface({-48, -48, 10}, {0, 0, -20}, hit, 32.0f));
    EXPECT_FALSE(w.m_bSettled);
    const float push = -(100.0f * 0.125f * 1.0f);
    for (uint32 i = 0; i < 4; ++i) {
        for (uint32 j = 0; j < 4; ++j) {
            EXPECT_EQ(w.Point(i, j).m_displacement.z, i == 1 && j == 1 ? push * 0.25f : 0.0f) << i << j;
        }
    }
    // In water: under the surface; a type-2 group everywhere.
    float factor = 0.0f;
    EXPECT_TRUE(Level().IsPointInWater({0, 0, -5}, 0, &factor));
    EXPECT_FALSE(Level().IsPointInWater({0, 0, 5}, 0, &factor));
    EXPECT_TRUE(Level().IsPointInWater({200, 0, 500}, 1, &factor));
    // The simulation settles again.
    for (int32 t = 0; t < 2000 && !w.m_bSettled; ++t) {
        w.Simulate();
    }
    EXPECT_TRUE(w.m_bSettled);
}

TEST_F(LevelWorldTest, DrainingLandsOnTheMinimumAndRunsItsModOnce)
{
    LoadWorld();
    zadCorvathWater& w = Water();
    w.m_fDrainSpeed = 30.0f;
    Level().DrainWater(0);
    EXPECT_EQ(w.m_state, zadCorvathWater::kDraining);
    for (int32 t = 0; t < 4; ++t) {
        w.Tick();
    }
    EXPECT_EQ(w.m_fLevel, -40.0f);
    EXPECT_EQ(w.m_state, zadCorvathWater::kStill);
    EXPECT_EQ(m_mods.mods, std::vector<uint16>{7});
    EXPECT_EQ(Level().m_groups[0].m_fWaterLevel, -40.0f + 32.0f);
    EXPECT_EQ(w.m_bounds.max.z, -30.0f);
    // Filling: no done mod (0xFFFF).
    Level().FillWater(0);
    for (int32 t = 0; t < 100; ++t) {
        w.Tick();
    }
    EXPECT_EQ(w.m_fLevel, 40.0f);
    EXPECT_EQ(m_mods.mods.size(), 1u);
}

TEST_F(LevelWorldTest, WaterSavesAndALoadRefusesADamagedGrid)
{
    LoadWorld();
    zadCorvathWater& w = Water();
    w.m_fLevel = 12.0f;
    zadArchive saved;
    saved.Create();
    w.Save(saved);
    const void* base = nullptr;
    int32 total = 0;
    saved.GetData(&base, &total);
    std::vector<char> copy(static_cast<const char*>(base), static_cast<const char*>(base) + total);
    zadCorvathWater* back = new zadCorvathWater();
    zadArchive reader(copy.data(), total);
    back->Load(reader);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(back->m_fLevel, 12.0f);
    EXPECT_EQ(back->m_nYVerts, 4u);
    EXPECT_EQ(back->m_drainDoneMod, 7);
    EXPECT_EQ(back->m_points.Length(), 16u);
    back->Remove();
    // The render vertices: stride 44, colour toward grey, alpha 96.
    std::vector<zadCorvathWaterVertex> vertices(16);
    w.WriteVertices(vertices.data());
    EXPECT_EQ(vertices[0].m_position[2], 12.0f);
    EXPECT_EQ(vertices[0].m_rgba[0], uint8(128 + (50 - 128) * 0.75f));
    EXPECT_EQ(vertices[0].m_rgba[3], 96);
    // A grid of one point along x in the save, and texture paths that leave the package's folders.
    const float sizeX = w.m_size[0];
    const struct {
        const char* what;
        float sizeX;
        const char* texture;
    } damaged[] = {
        {"one point along x", 10.0f, "levels/world/textures/water.png"},
        {"climbing texture", sizeX, "levels/../../secret.png"},
        {"absolute texture", sizeX, "/etc/water.png"},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        w.m_size[0] = d.sizeX;
        w.m_sTextureName = d.texture;
        zadArchive bad;
        bad.Create();
        w.Save(bad);
        bad.GetData(&base, &total);
        copy.assign(static_cast<const char*>(base), static_cast<const char*>(base) + total);
        zadCorvathWater* refused = new zadCorvathWater();
        zadArchive badReader(copy.data(), total);
        refused->Load(badReader);
        EXPECT_TRUE(badReader.HasFailed());
        refused->Remove();
    }
}

// The surface is drawn between its last two tics: its one interpolant is in the manager's list,
// a tic's start keeps the heights, a frame draws each point between them and the live height
// (fixed points at rest), and Remove takes the interpolant out of the list.
TEST_F(LevelWorldTest, TheWaterDrawsItsPointsInterpolatedBetweenTics)
{
    LoadWorld();
    zadCorvathWater& w = Water();
    ASSERT_EQ(w.m_points.Length(), 16u);
    zadLinkList<zadInterpolantBase>& list = InterpolantManagerLocal().m_interpolants;
    auto listed = [&list](const zadInterpolantBase* interpolant) {
        uint64 n = 0;
        for (zadLinkList<zadInterpolantBase>* node = list.Next(); node != &list; node = node->Next()) {
            n += node->Owner() == interpolant ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(listed(&w.m_interpolant), 1u);
    w.m_fLevel = 0.0f;
    w.Point(1, 2).m_displacement.z = 4.0f;
    w.m_interpolant.StorePrevious();        // a tic begins
    w.Point(1, 2).m_displacement.z = 12.0f; // the tic moves the point
    w.m_interpolant.Interpolate(0.25f);     // a frame a quarter into the next tic
    std::vector<zadCorvathWaterVertex> vertices(16);
    w.WriteVertices(vertices.data());
    EXPECT_EQ(vertices[1 * 4 + 2].m_position[2], 6.0f);
    EXPECT_EQ(vertices[1 * 4 + 1].m_position[2], 0.0f);
    EXPECT_EQ(vertices[0].m_position[2], 0.0f); // fixed
    // Interpolation off: the live height.
    w.m_interpolant.Reset();
    w.WriteVertices(vertices.data());
    EXPECT_EQ(vertices[1 * 4 + 2].m_position[2], 12.0f);
    // A 3 x 3 surface of its own, listed once until Remove.
    zadCorvathWater* other = new zadCorvathWater();
    other->m_nXVerts = other->m_nYVerts = 3;
    other->BuildSimulation();
    other->BuildSimulation(); // built again (a restore): still once
    EXPECT_EQ(listed(&other->m_interpolant), 1u);
    const zadInterpolantBase* gone = &other->m_interpolant;
    other->Remove();
    EXPECT_EQ(listed(gone), 0u);
}

TEST_F(LevelWorldTest, TheWaterDrawRecordsItsMeshProgramTimeAndWireframe)
{
    LoadWorld();
    zadCorvathWater& w = Water();
    Render_GetCommandList().Init();
    auto calls = [this](const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& c : m_rhi.log.Calls()) {
            if (c.rfind(prefix, 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    };
    auto draw = [&w]() {
        zadCorvathLocalSubView* sub = SubView_GetList().Add(zadCorvathLocalSubView::kExtraView, 0);
        EXPECT_TRUE(w.CreateDrawCommand(*sub));
        SubView_ExecuteCommands(sub->m_water);
    };
    GameInstance().m_tickCount = 123;
    m_rhi.log.Clear();
    draw();
    // The first draw makes the buffers: 16 vertices of 44 bytes (dynamic), 9 cells of 6 indices.
    EXPECT_EQ(calls("state.CreateVertexBuffer"), std::vector<std::string>{"state.CreateVertexBuffer(16,44,1)"});
    EXPECT_EQ(calls("state.CreateIndexBuffer").size(), 1u);
    EXPECT_EQ(calls("shaders.FindShader"), std::vector<std::string>{"shaders.FindShader(progs/waterMesh)"});
    EXPECT_EQ(calls("shader.SetUniformInt"), std::vector<std::string>{"shader.SetUniformInt(uTime,123)"});
    ASSERT_EQ(calls("state.DrawIndexedVertexBuffer").size(), 1u);
    EXPECT_TRUE(calls("state.SetPolygonMode").empty());
    // The wireframe draws the grid again in lines.
    r_water_showwireframe.Set("1");
    m_rhi.log.Clear();
    draw();
    EXPECT_TRUE(calls("state.CreateVertexBuffer").empty());
    EXPECT_EQ(calls("state.DrawIndexedVertexBuffer").size(), 2u);
    EXPECT_EQ(calls("state.SetPolygonMode"),
              (std::vector<std::string>{"state.SetPolygonMode(1)", "state.SetPolygonMode(0)"}));
    EXPECT_EQ(calls("shaders.BindDefaultShader").size(), 1u);
    r_water_showwireframe.Set("0");
    // A restored object is not drawn until its first tick.
    w.m_actorFlags |= zadActor::kFlagRestored;
    zadCorvathLocalSubView* sub = SubView_GetList().Add(zadCorvathLocalSubView::kExtraView, 0);
    EXPECT_FALSE(w.CreateDrawCommand(*sub));
    w.m_actorFlags &= ~zadActor::kFlagRestored;
    SubView_GetList().DestroyBuffer(0);
    SubView_GetList().DestroyBuffer(1);
    Render_GetCommandList().Shutdown();
}

// ---- the ship in water ----------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, TheShipEntersAndLeavesWater)
{
    LoadWorld();
    RecordingReverb audio;
    zadAudio* old = zad::cAudio;
    zad::cAudio = &audio;
    zadPuppet* ship = Watcher();
    ship->m_origin = zadVec3(0, 0, 10);
    ship->UpdateBounds();
    ship->LinkToGroups();
    m_sfx.calls.clear();
    ship->EnterWater();
    EXPECT_NE(ship->m_objectFlags & 0x80, 0);
    ship->EnterWater(); // once
    ship->LeaveWater();
    EXPECT_EQ(ship->m_objectFlags & 0x80, 0);
    EXPECT_EQ(m_sfx.calls.front(), "play 75 flags 0 owned");
    EXPECT_NE(std::find(m_sfx.calls.begin(), m_sfx.calls.end(), "play 76 flags 0 owned"), m_sfx.calls.end());
    ASSERT_EQ(audio.presets.size(), 2u);
    EXPECT_EQ(audio.presets[0], &kReverbUnderwater);
    EXPECT_EQ(audio.presets[1], nullptr);
    zad::cAudio = old;
}

// ---- events ----------------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, WorldEventsActOnTheirObjectsAndIgnoreIndicesPastTheEnd)
{
    LoadWorld();
    zadCorvathLevel& level = Level();
    auto run = [](uint32 type, uint16 a) {
        uint8 block[64] = {};
        block[0] = uint8(a);
        block[1] = uint8(a >> 8);
        TriggerEvent_GetHandler(type)(block);
    };
    struct Case {
        uint32 type;
        uint16 index;
        std::function<bool()> changed;
    };
    const std::vector<Case> cases = {
        {14, 0, [&] { return Water().m_state == zadCorvathWater::kFilling; }},
        {15, 0, [&] { return Water().m_state == zadCorvathWater::kDraining; }},
        {23, 1, [&] { return level.m_pActiveCamera == &level.m_cameras[1]; }},
        {24, 1, [&] { return level.m_pActiveCamera == nullptr; }},
        {26, 2, [&] { return level.m_nodeManager.m_nodes[2].IsDisabled(); }},
        {25, 2, [&] { return !level.m_nodeManager.m_nodes[2].IsDisabled(); }},
    };
    for (const Case& c : cases) {
        run(c.type, c.index);
        EXPECT_TRUE(c.changed()) << "event " << c.type;
    }
    // One past the end does nothing.
    m_app.log.clear();
    run(23, 2);
    EXPECT_EQ(level.m_pActiveCamera, nullptr);
    run(14, 1);
    EXPECT_EQ(Water().m_state, zadCorvathWater::kDraining);
    run(26, 3);
    run(18, 999);
    run(1, 5);
    run(27, 5);
    run(28, 0);
    EXPECT_FALSE(m_app.Contains("warning"));
}

// ---- alpha ------------------------------------------------------------------------------------------------------

TEST_F(LevelWorldTest, AlphaLoadsItsCameraNodesAndCisternWaterWithoutWarnings)
{
    static filetest::TempDir base;
    ASSERT_TRUE(ImportMaps(m_pak.Get(), base.Path()));
    // The goal file, written by the data build's generator from alpha's goal text.
    const std::string source = ZAD_SOURCE_DIR;
    const std::string gol = base / "alpha.gol";
    const std::string command =
        "python3 " + source + "/data/tools/makeGoals.py " + source + "/data/maps/alpha.goals " + gol;
    ASSERT_EQ(std::system(command.c_str()), 0);
    m_pak->AddFile("levels/alpha/alpha.gol", gol);
    m_app.log.clear();
    ASSERT_TRUE(LoadMap("levels/alpha/alpha"));
    zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_cameras.Length(), 1u); // "hallCam"
    EXPECT_EQ(level.m_cameras[0].m_group, 0);
    ASSERT_TRUE(level.m_nodeManager.m_bLoaded);
    // One a room, the bend ring of the drones, the hopper's three and the crawlers' five in the annex
    // and the glider's loop of four in the glasshouse.
    EXPECT_EQ(level.m_nodeManager.m_nodes.Length(), 24u);
    for (uint64 i = 0; i < level.m_nodeManager.m_nodes.Length(); ++i) {
        EXPECT_TRUE(level.m_nodeManager.m_nodes[i].m_bValid) << i;
    }
    // The import's water, read back: the maximum and the minimum where the reader takes them.
    ASSERT_EQ(level.m_pWaterObjectActors.Length(), 1u);
    const zadCorvathWater& water = *level.m_pWaterObjectActors[0];
    EXPECT_EQ(water.m_fMaxLevel, 48.0f);
    EXPECT_EQ(water.m_fMinLevel, 0.0f);
    EXPECT_EQ(water.m_nXVerts, 17u);
    for (const char* reader : {"LoadCameras", "LoadPathNodes", "NodeManager", "LoadGoals", "LoadWAT"}) {
        EXPECT_FALSE(m_app.Contains(reader)) << m_app.log;
    }
    // Single player begins at the first restart point: the hall's, far from the background
    // objects; the pumps door stands in its doorway at the map's place (world axes are the map's).
    ASSERT_GE(level.m_restartPoints.Length(), 1u);
    const zadCorvathRestartPoint& start = level.m_restartPoints[0];
    EXPECT_EQ(start.m_group, 0);
    ASSERT_EQ(level.m_bgObjectRecords.Length(), 5u);
    for (uint64 i = 0; i < level.m_bgObjectRecords.Length(); ++i) {
        const zadVec3 d = level.m_bgObjectRecords[i].m_vPosition - start.m_position;
        EXPECT_GT(std::sqrt(d.Dot(d)), 600.0f) << i;
    }
    const zadCorvathBGObjectInfo& pumpsDoor = level.m_bgObjectRecords[1];
    EXPECT_EQ(pumpsDoor.m_wKind, 1);
    EXPECT_EQ(pumpsDoor.m_vPosition.x, 1280.0f);
    EXPECT_EQ(pumpsDoor.m_vPosition.y, 512.0f);
    EXPECT_EQ(pumpsDoor.m_vPosition.z, 96.0f);

    // Capture the flag, player 0 on team 0: after one tic the red flag lies at one of the four
    // goals and the teams' goals were sent.
    ASSERT_EQ(level.m_goals->Length(), 4u);
    RecordingGoalMessages messages;
    FlagPickups pickups;
    zadNetworkMessages* oldMessages = zadGame::cNetworkMessages;
    zadCorvathPickupService* oldPickups = zadGame::cPickups;
    zadGame::cNetworkMessages = &messages;
    zadGame::cPickups = &pickups;
    ReadFlagDefinitions();
    ASSERT_NE(zadPickupInfoDefinition::FindByClass(zadStr("zadCorvathFlagRedPickup")), nullptr);
    GameInstance().m_gameMode = GAMEMODE_CAPTURETHEFLAG;
    SpawnShip(0);
    Player(0).m_nTeam = 0;
    level.m_goals->UpdateTeams();
    EXPECT_EQ(messages.sent, 1);
    ASSERT_EQ(pickups.made, std::vector<std::string>{"zadCorvathFlagRedPickup"});
    const zadCorvathGoal* red = level.m_teamGoals[0].m_pGoal;
    ASSERT_NE(red, nullptr);
    EXPECT_TRUE(red->InBox(pickups.positions[0]));
    zadGame::cNetworkMessages = oldMessages;
    zadGame::cPickups = oldPickups;
}

// Alpha's zones as the ship meets them. Every box zone is entered by a move from beside it to its
// centre (the box's faces must face out of it, whatever way round the map's polygons are walked);
// then the real ship flown from the hall's start point through "hallSwitch" sets "hallLight".
TEST_F(LevelWorldTest, AlphaZonesAreEnteredByTheShipAndTheHallSwitchSetsItsVariable)
{
    static filetest::TempDir base;
    ASSERT_TRUE(ImportMaps(m_pak.Get(), base.Path()));
    ASSERT_TRUE(LoadMap("levels/alpha/alpha"));
    zadCorvathLevel& level = Level();

    int32 boxes = 0;
    for (uint64 a = 0; a < level.m_triggerAreas.Length(); ++a) {
        const zadCorvathTriggerArea& area = level.m_triggerAreas[a];
        if (area.m_dwShape == 0 || area.m_iEnabled != 1 || area.m_shipEnteredMod == 0xFFFF) {
            continue;
        }
        ++boxes;
        const zadVec3 beside = area.m_centre - zadVec3(area.m_size.x + 16.0f, 0.0f, 0.0f);
        bool flags[3] = {false, false, false};
        EXPECT_TRUE(area.TestMove(flags, beside, area.m_centre)) << "area " << a;
        EXPECT_TRUE(flags[0]) << "area " << a;
        EXPECT_TRUE(area.m_planes.ContainsPointExcept(area.m_centre, ~0ull)) << "area " << a;
        m_mods.mods.clear();
        level.CheckShipTriggerAreas(beside, area.m_centre, area.m_dwGroup);
        EXPECT_NE(std::find(m_mods.mods.begin(), m_mods.mods.end(), area.m_shipEnteredMod), m_mods.mods.end())
            << "area " << a;
    }
    EXPECT_GE(boxes, 4); // the hall switch, the hall camera's two, the cistern's water

    // The real trigger service: the ship flies along +x from the hall's start point, 7 a tic (no
    // tic ends on the zone's face, where a move begins without counting as entering).
    zadGame::cTriggerService = m_pOldTriggers;
    zadCorvathTriggerVar* light = level.m_triggerSystem.FindModVariable("hallLight");
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(light->m_iValue, 0);
    zadPuppet* ship = SpawnShip(0);
    ASSERT_LT(ship->m_origin.x, 320.0f);
    const int32 hall = ship->m_group;
    for (int32 tic = 0; tic < 60 && ship->m_origin.x < 440.0f; ++tic) {
        ship->m_velocity = zadVec3(7.0f, 0.0f, 0.0f);
        Tic(Player(0), 0);
    }
    EXPECT_GE(ship->m_origin.x, 440.0f);
    EXPECT_EQ(ship->m_group, hall);
    EXPECT_EQ(light->m_iValue, 1);
}

} // namespace
