// The world pass's debug views: the zone-mesh caches (growth on the hash table, emptied by a
// state change), steps that run at once during shutdown, the BSP debugger's commands and plane
// polygons, the faces of convex zones, and an overlay drawn only in the sub-view that recorded it.
#include "support/recordingApp.h"
#include "support/recordingRHI.h"
#include "support/worldPassHelpers.h"

#include "core/cmd.h"
#include "framework/delegate.h"
#include "game/defs/firePositionDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathBSP.h"
#include "game/level/corvathSpotFX.h"
#include "game/level/corvathLevel.h"
#include "game/model/bspDebugger.h"
#include "game/model/corvathCOB.h"
#include "game/model/debugCommands.h"
#include "game/model/debugMeshCache.h"
#include "game/model/debugOverlays.h"
#include "renderer/batchedVertices.h"
#include "renderer/resolutionScale.h"
#include "support/cvarHelpers.h"
#include "tools/cobText.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zadTest;

// The keys of every chain, bucket by bucket.
std::vector<std::vector<uint64>> DebugViewsChains(const DebugMeshCache& cache)
{
    std::vector<std::vector<uint64>> chains(cache.BucketCount());
    for (uint64 b = 0; b < cache.BucketCount(); ++b) {
        for (const DebugMeshCache::Entry* e = cache.GetTable().Bucket(b); e != nullptr; e = e->next) {
            chains[b].push_back(e->key);
        }
    }
    return chains;
}

TEST(DebugMeshCache, TheFortyFirstInsertGrowsTo97KeepingChainOrderAndTheLastSizeNeverGrows)
{
    DebugMeshCache cache;
    for (uint64 i = 0; i < 40; ++i) {
        cache.Insert(0x10000 + i * 48, zadPolygonBuffers());
    }
    ASSERT_EQ(cache.BucketCount(), 53u);
    const std::vector<std::vector<uint64>> before = DebugViewsChains(cache);
    cache.Insert(0x90000, zadPolygonBuffers());
    ASSERT_EQ(cache.BucketCount(), 97u);
    EXPECT_EQ(cache.Count(), 41u);
    // Moved old bucket by old bucket to the tails: in every new chain, the old entries keep the
    // order of a walk of the old buckets.
    std::map<uint64, uint64> rank;
    uint64 next = 0;
    for (const auto& chain : before) {
        for (uint64 key : chain) {
            rank[key] = next++;
        }
    }
    for (const auto& chain : DebugViewsChains(cache)) {
        uint64 last = 0;
        bool first = true;
        for (uint64 key : chain) {
            if (key == 0x90000) {
                continue;
            }
            EXPECT_TRUE(first || rank[key] > last) << "key " << key;
            last = rank[key];
            first = false;
        }
    }
    for (uint64 i = 0; i < 40; ++i) {
        ASSERT_NE(cache.Find(0x10000 + i * 48), nullptr);
    }
    EXPECT_EQ(cache.Find(0x12345678), nullptr);

    DebugMeshCache big;
    uint64 key = 0;
    while (big.BucketCount() < 98317) {
        big.Insert(++key * 16, zadPolygonBuffers());
    }
    while (big.Count() < 80000) {
        big.Insert(++key * 16, zadPolygonBuffers());
    }
    EXPECT_EQ(big.BucketCount(), 98317u);
    EXPECT_GT(big.LoadFactor(), 0.75f);
}

TEST(DebugMeshCache, AStateChangeEmptiesBothCachesAndClearsTheBSPSelection)
{
    DebugMeshCache_GetCollisionZones().Insert(64, zadPolygonBuffers());
    DebugMeshCache_GetTriggerZones().Insert(128, zadPolygonBuffers());
    zadCorvathBSPNode node;
    zadCorvathBSPDebuggerLocal& debugger = BSPDebugger_Get();
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadCorvathLevel level;
    level.m_bspTrees.Init(1);
    level.m_bspTrees[0].m_nodes.Init(1);
    level.m_bspTrees[0].m_nodes[0].m_id = 3;
    debugger.SelectNodeIn(level, 3, -1);
    ASSERT_NE(debugger.m_pSelected, nullptr);
    zadDelegateTable::GetGlobal().Execute("OnStateChange");
    zadPlatform::cApp = saved;
    EXPECT_EQ(DebugMeshCache_GetCollisionZones().Count(), 0u);
    EXPECT_EQ(DebugMeshCache_GetTriggerZones().Count(), 0u);
    EXPECT_EQ(debugger.m_pSelected, nullptr);
}

// A level with one group tree: 0 (x = 0) with front 1 (y = 0) and back 2 (z = 0); ids 10, 11, 12.
class BSPDebuggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_level.m_groups.Init(1);
        m_level.m_groups[0].m_boundsMin = zadVec3(-100.0f, -100.0f, -100.0f);
        m_level.m_groups[0].m_boundsMax = zadVec3(100.0f, 100.0f, 100.0f);
        m_level.m_bspTrees.Init(1);
        zadFixedArray<zadCorvathBSPNode>& nodes = m_level.m_bspTrees[0].m_nodes;
        nodes.Init(3);
        nodes[0].m_plane = zadPlane(1.0f, 0.0f, 0.0f, 0.0f);
        nodes[1].m_plane = zadPlane(0.0f, 1.0f, 0.0f, 0.0f);
        nodes[2].m_plane = zadPlane(0.0f, 0.0f, 1.0f, 0.0f);
        nodes[0].m_pFront = &nodes[1];
        nodes[0].m_pBack = &nodes[2];
        nodes[1].m_pParent = nodes[2].m_pParent = &nodes[0];
        for (uint32 i = 0; i < 3; ++i) {
            nodes[i].m_id = int32(10 + i);
        }
        BSPDebugger_Get().ClearSelection();
    }
    void TearDown() override
    {
        BSPDebugger_Get().ClearSelection();
        zadPlatform::cApp = m_saved;
    }

    RecordingApp m_app;
    zadPlatformApp* m_saved = nullptr;
    zadCorvathLevel m_level;
};

TEST_F(BSPDebuggerTest, CommandsSelectMoveAndSayWhereTheyCannotGo)
{
    zadCorvathBSPDebuggerLocal& debugger = BSPDebugger_Get();
    debugger.SelectNodeIn(m_level, 12345, -1);
    EXPECT_EQ(debugger.m_pSelected, nullptr);
    EXPECT_EQ(m_app.log, "") << "an unknown number selects and prints nothing";

    struct Step {
        const char* action;
        const char* printed;
        int32 selected; // id afterwards
    };
    const Step steps[] = {
        {"select -1", "Node 10 selected\n", 10}, // the ship's group's root
        {"back", "Node 12 selected\n", 12},      {"back", "No back node\n", 12},
        {"front", "No front node\n", 12},        {"up", "Node 10 selected\n", 10},
        {"up", "No parent node\n", 10},          {"select 11", "Node 11 selected\n", 11},
    };
    for (const Step& step : steps) {
        m_app.log.clear();
        const std::string action = step.action;
        if (action == "select -1") {
            debugger.SelectNodeIn(m_level, -1, 0);
        } else if (action == "select 11") {
            debugger.SelectNodeIn(m_level, 11, 0);
        } else {
            debugger.Move(action == "front"  ? zadCorvathBSPDebugger::kFront
                          : action == "back" ? zadCorvathBSPDebugger::kBack
                                             : zadCorvathBSPDebugger::kUp);
        }
        EXPECT_EQ(m_app.log, step.printed) << action;
        ASSERT_NE(debugger.m_pSelected, nullptr) << action;
        EXPECT_EQ(debugger.m_pSelected->m_id, step.selected) << action;
    }
    EXPECT_FLOAT_EQ(debugger.m_boxMax[0], 100.0f);

    // Outside a level the command only clears.
    Cmd_Execute("bspselect 11");
    EXPECT_EQ(debugger.m_pSelected, nullptr);
}

TEST_F(BSPDebuggerTest, PlanesAreClippedToTheBoxAndChoppedByAncestors)
{
    const zadFixedArray<zadCorvathBSPNode>& nodes = m_level.m_bspTrees[0].m_nodes;
    const float lo[3] = {-100.0f, -100.0f, -100.0f};
    const float hi[3] = {100.0f, 100.0f, 100.0f};
    const zadPolygonPtr root = BSPDebugger_BuildNodePolygon(nodes[0], lo, hi, false);
    ASSERT_TRUE(root.IsValid());
    const zadBBox rootBox = root->GetBounds();
    EXPECT_NEAR(rootBox.min.y, -100.0f, 0.05f);
    EXPECT_NEAR(rootBox.max.z, 100.0f, 0.05f);
    // The front child (y = 0) chopped by its parent keeps the parent's front: x >= 0.
    const zadPolygonPtr front = BSPDebugger_BuildNodePolygon(nodes[1], lo, hi, true);
    ASSERT_TRUE(front.IsValid());
    EXPECT_NEAR(front->GetBounds().min.x, 0.0f, 0.05f);
    EXPECT_NEAR(front->GetBounds().max.x, 100.0f, 0.05f);
    // The back child (z = 0) keeps the parent's back: x <= 0.
    const zadPolygonPtr back = BSPDebugger_BuildNodePolygon(nodes[2], lo, hi, true);
    ASSERT_TRUE(back.IsValid());
    EXPECT_NEAR(back->GetBounds().max.x, 0.0f, 0.05f);
    // The root chopped down its chains: its front child (no back child) splits it along y = 0, so
    // the front part y >= 0 stays; its back child (no front child) keeps z <= 0.
    const zadPolygonPtr chopped = BSPDebugger_BuildNodePolygon(nodes[0], lo, hi, true);
    ASSERT_TRUE(chopped.IsValid());
    EXPECT_NEAR(chopped->GetBounds().min.y, 0.0f, 0.05f);
    EXPECT_NEAR(chopped->GetBounds().max.z, 0.0f, 0.05f);

    zadArray<const zadCorvathBSPNode*> order;
    BSPDebugger_CollectSubtree(&nodes[0], order);
    ASSERT_EQ(order.Length(), 3u);
    EXPECT_EQ(order[0], &nodes[0]);
    EXPECT_EQ(order[1], &nodes[1]) << "a node, then its front subtree, then down the back chain";
    EXPECT_EQ(order[2], &nodes[2]);
}

TEST(DebugZones, ABoxZoneGivesSixSquareFacesAndAnInvalidPlaneIsLeftOut)
{
    // The unit box from -8 to 8: the inside is behind every plane.
    zadPlane planes[6] = {
        zadPlane(1, 0, 0, -8), zadPlane(-1, 0, 0, -8), zadPlane(0, 1, 0, -8),
        zadPlane(0, -1, 0, -8), zadPlane(0, 0, 1, -8), zadPlane(0, 0, -1, -8),
    };
    zadArray<zadPolygonPtr> faces;
    DebugZone_BuildPolygons(planes, nullptr, 6, faces);
    ASSERT_EQ(faces.Length(), 6u);
    for (uint32 f = 0; f < faces.Length(); ++f) {
        ASSERT_EQ(faces[f]->NumPoints(), 4u);
        for (uint32 k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(std::fabs((*faces[f])[k].point[i]), 8.0f, 1e-3f);
            }
        }
    }
    zadArray<uint16> indices;
    zadPolygonIndexBuffer::BuildIndices(faces, indices);
    ASSERT_EQ(indices.Length(), 36u);
    EXPECT_EQ(indices[6], 4);
    EXPECT_EQ(indices[7], 5);
    EXPECT_EQ(indices[8], 6);

    // A NaN distance (and a plane flagged unusable) takes no part: no NaN reaches a vertex.
    planes[1].d = std::numeric_limits<float>::quiet_NaN();
    const bool usable[6] = {true, true, true, true, true, false};
    faces.Clear();
    DebugZone_BuildPolygons(planes, usable, 6, faces);
    ASSERT_EQ(faces.Length(), 4u);
    for (uint32 f = 0; f < faces.Length(); ++f) {
        for (uint32 k = 0; k < faces[f]->NumPoints(); ++k) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(std::isfinite((*faces[f])[k].point[i]));
            }
        }
    }
}

class DebugOverlayTest : public WorldPassTest {};

TEST_F(DebugOverlayTest, StepsRunAtOnceDuringShutdownAndOverlaysDrawOnlyInTheirSubView)
{
    RecordingRHI rhi;
    ScopedRecordingRHI scope(rhi);
    LoadWorld();
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    zadCorvathLocalSubView* a = AddView(0, zadVec3(0, 0, 0), 0.0f);
    zadCorvathLocalSubView* b = AddView(0, zadVec3(0, 0, 0), 0.0f);

    int32 runs = 0;
    Debug_AddCommand(a->m_lateCommands, [&runs]() { ++runs; });
    EXPECT_EQ(runs, 0) << "recorded, not run";
    zadPlatformApp* app = zadPlatform::cApp;
    const bool quitting = app->m_quitting;
    app->m_quitting = true;
    Debug_AddCommand(a->m_lateCommands, [&runs]() { runs += 10; });
    app->m_quitting = quitting;
    EXPECT_EQ(runs, 10) << "run at once while shutting down";
    ASSERT_EQ(a->m_lateCommands.Head()->pNext->payload, nullptr) << "a null entry in its place";
    SubView_ExecuteCommands(a->m_lateCommands);
    EXPECT_EQ(runs, 11);

    ASSERT_GT(level.m_groups[0].m_portals.Length(), 0u);
    DebugOverlay_AddPortals(*a, level, level.m_groups[0]);
    EXPECT_NE(a->m_lateCommands.Head(), nullptr);
    EXPECT_EQ(b->m_lateCommands.Head(), nullptr);
    rhi.log.Clear();
    SubView_ExecuteCommands(a->m_lateCommands);
    std::string calls;
    for (const std::string& call : rhi.log.Calls()) {
        calls += call + "\n";
    }
    EXPECT_NE(calls.find("SetPolygonMode(1)"), std::string::npos) << calls;
    EXPECT_NE(calls.find("state.DrawIndexedVertexBuffer(0,"), std::string::npos) << "the fills: " << calls;
    SubView_ExecuteCommands(b->m_lateCommands);
}

// The collision-zone hook on the base package's door (data/models/door.cobtext): with
// r_showcolzones on, each plane zone of a component becomes one cached mesh, built once however
// often it is drawn, and drawn with the component's matrix in the sub-view that recorded it.
TEST_F(DebugOverlayTest, CollisionZonesOfTheDoorAreBuiltOnceAndDrawnWithTheirMatrix)
{
    RecordingRHI rhi;
    ScopedRecordingRHI scope(rhi);
    std::ifstream in(std::string(ZAD_TEST_DATA_DIR) + "/../../../data/models/door.cobtext");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    zadModelBytes bytes;
    zadStr error;
    ASSERT_TRUE(Tools_WriteCOB(text.c_str(), bytes, error)) << error.c_str();
    zadCorvathComponentedObject door;
    ASSERT_TRUE(door.LoadFromMemory(bytes.Data(), bytes.Size(), zadStr("door.cob"), zadStr("models/"), nullptr));
    std::vector<zadCorvathComponent*> components;
    const std::function<void(zadCorvathComponent&)> walk = [&](zadCorvathComponent& c) {
        if (c.m_zones.Length() != 0) {
            components.push_back(&c);
        }
        for (uint64 i = 0; i < c.m_children.Length(); ++i) {
            walk(c.m_children[i]);
        }
    };
    walk(door.m_root);
    ASSERT_FALSE(components.empty());
    DebugMeshCache_ClearAll();
    zadCorvathLocalSubView* a = AddView(0, zadVec3(0, 0, 0), 0.0f);
    zadCorvathLocalSubView* b = AddView(0, zadVec3(0, 0, 0), 0.0f);
    zadDebugWorldPassClients clients;
    zadMatrix matrix;
    matrix.m[3][0] = 100.0f;
    clients.AddCollisionZoneOverlay(*a, *components[0], matrix);
    EXPECT_EQ(a->m_lateCommands.Head(), nullptr) << "nothing while r_showcolzones is off";
    {
        ScopedCvar on(r_showcolzones, "1");
        for (int frame = 0; frame < 2; ++frame) {
            for (zadCorvathComponent* c : components) {
                clients.AddCollisionZoneOverlay(*a, *c, matrix);
            }
        }
    }
    uint64 zones = 0;
    for (zadCorvathComponent* c : components) {
        for (uint64 z = 0; z < c->m_zones.Length(); ++z) {
            zones += c->m_zones[z].m_planes.Length() != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(DebugMeshCache_GetCollisionZones().Count(), zones) << "one mesh per zone";
    EXPECT_EQ(b->m_lateCommands.Head(), nullptr);
    rhi.log.Clear();
    SubView_ExecuteCommands(a->m_lateCommands);
    size_t draws = 0;
    for (const std::string& call : rhi.log.Calls()) {
        draws += call.rfind("state.DrawIndexedVertexBuffer(0,", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(draws, 2 * zones) << "each zone drawn in each of the two frames";
    DebugMeshCache_ClearAll();
}

// The enemy fire-position and spot-effect markers over the world level: the hall sees itself and
// the east room; an enemy or effect in the far room, a hidden one and a removed one give none.
// Fire positions of the enemy's own list and of a gun are turned by its rotation from its origin.
TEST_F(DebugOverlayTest, FirePositionAndSpotEffectMarkersShowWhatTheStartGroupSees)
{
    RecordingRHI rhi;
    ScopedRecordingRHI scope(rhi);
    LoadWorld();
    zadCorvathLevel& level = *zadCorvathGame::GetLevel().Get();
    zadCorvathGroup& hall = level.m_groups[0];
    hall.m_directVisibilityGroups.Init(2);
    hall.m_directVisibilityGroups[0] = &hall;
    hall.m_directVisibilityGroups[1] = &level.m_groups[1];

    zadFirePositionList own;
    own.Init(2);
    own[0] = zadFirePosition{zadVec3(10, 0, 0), zadVec3(1, 0, 0)};
    own[1] = zadFirePosition{zadVec3(0, 0, 5), zadVec3(0, 1, 0)};
    zadFirePositionList gun;
    gun.Init(1);
    gun[0] = zadFirePosition{zadVec3(0, 20, 0), zadVec3(0, 0, 1)};
    // A quarter turn about z: x goes to y, y to -x.
    zadMatrix quarter;
    quarter.m[0][0] = 0.0f;
    quarter.m[0][1] = 1.0f;
    quarter.m[1][0] = -1.0f;
    quarter.m[1][1] = 0.0f;
    const auto enemy = [&](const zadVec3& at, int32 group) {
        zadCorvathEnemy* e = Make<zadCorvathEnemy>(at, group, 30.0f);
        e->m_rotation = quarter;
        e->m_pFirePositions = &own;
        return e;
    };
    zadCorvathEnemy* seen = enemy(zadVec3(400, 0, 0), 1);
    seen->m_guns.Push(zadCorvathEnemyGun());
    seen->m_guns[0].m_pFirePositions = &gun;
    enemy(zadVec3(400, 400, 0), 3);                                         // a room the hall does not see
    enemy(zadVec3(0, 50, 0), 0)->m_actorFlags |= zadActor::kFlagHidden;    // hidden
    zadCorvathEnemy* removed = enemy(zadVec3(0, -50, 0), 0);
    removed->m_bRemoved = true; // still in the lists: the flag alone leaves it out
    const auto effect = [&](const zadVec3& at, int32 group) {
        zadCorvathSpotFX* fx = Make<zadCorvathSpotFX>(at, group);
        fx->m_rotation = quarter;
        return fx;
    };
    effect(zadVec3(-50, 0, 0), 0);
    effect(zadVec3(400, 400, 0), 3);
    effect(zadVec3(50, 0, 0), 0)->m_actorFlags |= zadActor::kFlagHidden;

    zadArray<zadDebugFirePositionMarker> fire;
    DebugOverlay_FindFirePositions(hall, fire);
    struct Expected {
        zadVec3 position, ahead;
    };
    const Expected expected[] = {
        {zadVec3(400, 10, 0), zadVec3(400, 42, 0)},  // own 0: +x turned to +y, 32 along +y
        {zadVec3(400, 0, 5), zadVec3(368, 0, 5)},    // own 1: direction +y turned to -x
        {zadVec3(380, 0, 0), zadVec3(380, 0, 32)},   // the gun's: +y turned to -x, direction +z
    };
    ASSERT_EQ(fire.Length(), std::size(expected));
    for (uint32 i = 0; i < fire.Length(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(fire[i].position[k], expected[i].position[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(fire[i].ahead[k], expected[i].ahead[k]) << i << " " << k;
            EXPECT_FLOAT_EQ(fire[i].modelPoint[k], seen->m_origin[k]) << i << " " << k;
        }
    }
    zadArray<zadDebugSpotEffectMarker> spots;
    DebugOverlay_FindSpotEffects(hall, spots);
    ASSERT_EQ(spots.Length(), 1u);
    EXPECT_FLOAT_EQ(spots[0].position.x, -50.0f);
    EXPECT_FLOAT_EQ(spots[0].second.x, -1.0f) << "the rotation's second row";
    EXPECT_FLOAT_EQ(spots[0].third.z, 1.0f) << "the rotation's third row";

    // Recorded into the sub-view that asked, and drawn: per fire position two spheres and two
    // arrows, per effect a box and two arrows (each a mesh draw), then the restoring step.
    zadCorvathLocalSubView* a = AddView(0, zadVec3(0, 0, 0), 0.0f);
    zadCorvathLocalSubView* b = AddView(0, zadVec3(0, 0, 0), 0.0f);
    const auto meshDraws = [&](zadCorvathLocalSubView& view) {
        rhi.log.Clear();
        SubView_ExecuteCommands(view.m_lateCommands);
        size_t draws = 0;
        for (const std::string& call : rhi.log.Calls()) {
            draws += call.rfind("state.Draw", 0) == 0 ? 1 : 0;
        }
        return draws;
    };
    DebugOverlay_AddEnemyFirePositions(a->m_lateCommands, hall);
    EXPECT_GE(meshDraws(*a), 4 * fire.Length()) << "two spheres and two arrows each";
    DebugOverlay_AddSpotEffects(a->m_lateCommands, hall);
    EXPECT_GE(meshDraws(*a), 3u) << "a box and two arrows";
    EXPECT_EQ(b->m_lateCommands.Head(), nullptr);
    removed->m_bRemoved = false; // the fixture's teardown removes it with the others
}

// The light-grid cells of a group: however many cells, one draw of their solid boxes and one of
// their edges (a draw per box and per edge set made the view cost a frame on llvmpipe).
TEST_F(DebugOverlayTest, GroupCellsDrawAsOneBatchOfBoxesAndOneOfEdges)
{
    RecordingRHI rhi;
    ScopedRecordingRHI scope(rhi);
    LoadWorld();
    zadCorvathGroup& hall = zadCorvathGame::GetLevel().Get()->m_groups[0];
    hall.m_fCellSpacing = 64.0f;
    hall.m_cells.Init(2);
    hall.m_cells[0].m_origin = zadVec3(0, 0, 0);
    hall.m_cells[0].m_xCount = 2;
    hall.m_cells[0].m_yCount = 2;
    hall.m_cells[0].m_zCount = 1;
    hall.m_cells[1].m_origin = zadVec3(512, 0, 0);
    hall.m_cells[1].m_xCount = 1;
    hall.m_cells[1].m_yCount = 1;
    hall.m_cells[1].m_zCount = 1;
    zadCorvathLocalSubView* view = AddView(0, zadVec3(0, 0, 0), 0.0f);
    DebugOverlay_AddGroupCells(*view, hall);
    rhi.log.Clear();
    SubView_ExecuteCommands(view->m_lateCommands);
    std::vector<std::string> draws;
    for (const std::string& call : rhi.log.Calls()) {
        if (call.rfind("state.Draw", 0) == 0) {
            draws.push_back(call);
        }
    }
    // Five boxes: 36 indices each as triangles (primitive 0), then 12 edges of 2 as lines (1).
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].rfind("state.DrawIndexedVertexBuffer(0,", 0), 0u) << draws[0];
    EXPECT_NE(draws[0].find(",3,180,"), std::string::npos) << draws[0];
    EXPECT_EQ(draws[1].rfind("state.DrawIndexedVertexBuffer(1,", 0), 0u) << draws[1];
    EXPECT_NE(draws[1].find(",3,120,"), std::string::npos) << draws[1];
    hall.m_cells.Init(0);
    hall.m_fCellSpacing = 0.0f;
}

// A timer query whose result is pending for the first pendingPolls polls after each end.
class DebugViewsTimerQuery final : public zadRHITimerQuery {
public:
    explicit DebugViewsTimerQuery(zadRHIResourceList& list, std::vector<std::string>& calls)
        : zadRHITimerQuery(list), m_calls(calls)
    {
    }
    void BeginQuery() override { m_calls.push_back("begin"); }
    void EndQuery() override
    {
        m_calls.push_back("end");
        m_polls = 0;
    }
    bool IsResultPending() override
    {
        m_calls.push_back("poll");
        return m_polls++ < pendingPolls;
    }
    double GetElapsedTime() override
    {
        m_calls.push_back("read");
        return 4.25;
    }
    int pendingPolls = 1;

private:
    std::vector<std::string>& m_calls;
    int m_polls = 0;
};

class DebugViewsTimerState : public RecordingState {
public:
    using RecordingState::RecordingState;
    zadRHITimerQuery* CreateTimerQuery() override
    {
        made = new DebugViewsTimerQuery(m_timerQueries, calls);
        return made;
    }
    std::vector<std::string> calls;
    DebugViewsTimerQuery* made = nullptr;
};

struct DebugViewsTimerRHI {
    RHICallLog log;
    RecordingContext ctx{log};
    DebugViewsTimerState state{log};
    RecordingShaders shaders{log};
};

TEST_F(DebugOverlayTest, TheWorldPassTimesItselfWithTheGlobalQueryAndNeverWaitsForIt)
{
    DebugViewsTimerRHI rhi;
    ScopedRecordingRHI scope(rhi);
    zadGPUTimerQuery& timer = Debug_GetGPUTimerQuery();
    timer.OnRHIInit();
    ASSERT_NE(rhi.state.made, nullptr);
    EXPECT_EQ(GetGPUFrameTimerQuery(), rhi.state.made);
    g_resolutionScaleDrawTime = 0.0;
    SubView_GetList().m_gpuTimeMs = 0.0;
    // Frame 1: measured, the device not asked yet; frame 2: no new measurement while one is
    // pending, the result not ready; frame 3: read once ready; frame 4 measures again.
    SubView_GetList().DrawSubViews();
    EXPECT_EQ(rhi.state.calls, (std::vector<std::string>{"begin", "end"}));
    rhi.state.calls.clear();
    SubView_GetList().DrawSubViews();
    EXPECT_EQ(rhi.state.calls, (std::vector<std::string>{"poll"}));
    EXPECT_EQ(SubView_GetList().m_gpuTimeMs, 0.0);
    rhi.state.calls.clear();
    SubView_GetList().DrawSubViews();
    EXPECT_EQ(rhi.state.calls, (std::vector<std::string>{"poll", "read"}));
    EXPECT_EQ(SubView_GetList().m_gpuTimeMs, 4.25);
    EXPECT_EQ(g_resolutionScaleDrawTime, 4.25) << "the resolution scale gets the time";
    rhi.state.calls.clear();
    SubView_GetList().DrawSubViews();
    EXPECT_EQ(rhi.state.calls, (std::vector<std::string>{"begin", "end"}));
    // A device restart makes a new query; the pending state of the old one is forgotten.
    timer.OnRHIRelease();
    EXPECT_EQ(GetGPUFrameTimerQuery(), nullptr);
    rhi.state.calls.clear();
    SubView_GetList().DrawSubViews();
    EXPECT_TRUE(rhi.state.calls.empty()) << "no query, nothing measured";
    timer.OnRHIInit();
    rhi.state.calls.clear();
    SubView_GetList().DrawSubViews();
    EXPECT_EQ(rhi.state.calls, (std::vector<std::string>{"begin", "end"}));
    timer.OnRHIRelease();
}

} // namespace
