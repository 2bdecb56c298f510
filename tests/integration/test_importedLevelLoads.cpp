// ctest-process: shared
// ctest-labels: threads
// Levels made by the level import load through the real level loader: the compilers' room
// layouts, the fixture with every record kind (its animated face read back) and the game's first
// level "alpha" from data/maps.
#include "support/levelImportHelpers.h"
#include "support/roomPolygons.h"

#include "core/zpf.h"
#include "game/corvathCollision.h"
#include "game/defs/splashDef.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathRealTimeLight.h"
#include "game/level/corvathSpotFX.h"
#include "game/objectList.h"

#include <gtest/gtest.h>

using namespace importtest;

namespace {

// A file of the source tree (this folder has no data folder of its own).
fs::path SourcePath(const char* name)
{
    return (fs::path(ZAD_TEST_DATA_DIR) / "../../.." / name).lexically_normal();
}

const std::string kStart = "playerStart { origin 256 256 96 direction 1 0 0 upVector 0 0 1 }\n";

class ImportedLevelLoads : public ImportTest {
protected:
    // Imports, packs and loads the map; the loader reports no missing or damaged file of those
    // the import writes.
    void ImportAndLoad(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(Import(name, text)) << m_app.log;
        PackLevel(name);
        m_app.log.clear();
        ASSERT_TRUE(LoadMap(("levels/" + name + "/" + name).c_str())) << m_app.log;
    }
};

TEST_F(ImportedLevelLoads, TheRoomLayoutsLoadWithTheirPortalsAndVisibility)
{
    struct Case {
        const char* name;
        roomtest::RoomSet set;
        uint32 groups;
    };
    const Case cases[] = {
        {"box", roomtest::BoxRoom(), 1}, {"two", roomtest::TwoRooms(), 2}, {"lchain", roomtest::LChain(), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportAndLoad(c.name, roomtest::MapText(c.set, kStart));
        const zadCorvathLevel& level = Level();
        ASSERT_EQ(level.GroupCount(), c.groups);
        EXPECT_TRUE(level.m_bBSPLoaded);
        EXPECT_TRUE(level.m_bPortalsLoaded);
        ASSERT_EQ(level.m_playerStarts.Length(), 1u);
        EXPECT_EQ(level.m_playerStarts[0].m_group, 0);
        // Written in level-file axes, read back into the map's.
        EXPECT_EQ(level.m_playerStarts[0].m_position.y, 256.0f);
        EXPECT_EQ(level.m_playerStarts[0].m_position.z, 96.0f);
        EXPECT_TRUE(level.PointInGroup(zadVec3(256, 256, 96), 0));
        for (uint32 g = 0; g < c.groups; ++g) {
            EXPECT_TRUE(level.IsGroupVisible(g, g));
            EXPECT_EQ(level.m_groups[g].m_portals.Length() == 0, c.groups == 1) << g;
            EXPECT_EQ(level.m_groups[g].m_soundDistances[g], 0.0f);
        }
        if (c.groups > 1) {
            EXPECT_TRUE(level.IsGroupVisible(0, 1));
        }
        if (c.groups == 3) {
            EXPECT_FALSE(level.IsGroupVisible(0, 2)); // the corner of the L hides C from A
            EXPECT_GT(level.GetGroupSoundDistance(0, 2), 0.0f);
        }
    }
}

TEST_F(ImportedLevelLoads, TheAllActorsFixtureLoadsWithItsAnimatedFace)
{
    ImportAndLoad("all",
                  roomtest::MapText(roomtest::TwoRooms(), ReadBytes(SourcePath("tests/tools/data/allActors.map"))));
    EXPECT_FALSE(m_app.Contains("No trigger areas")) << m_app.log;
    EXPECT_FALSE(m_app.Contains("no triggers")) << m_app.log;
    EXPECT_FALSE(m_app.Contains("No message info")) << m_app.log;
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.GroupCount(), 3u);
    EXPECT_EQ(level.m_playerStarts.Length(), 2u);
    EXPECT_EQ(level.m_playerStarts[1].m_group, 1); // placed by its position
    const zadCorvathGroup& booth = level.m_groups[2];
    EXPECT_STREQ(booth.m_name.c_str(), "booth");
    EXPECT_EQ(booth.m_up.y, 1.0f); // its orientation, back in the map's axes
    ASSERT_EQ(level.m_animSequences.Length(), 1u);
    // Frame 0, a wait of 0.5 s (its code and 500 ms), frame 1.
    ASSERT_EQ(level.m_animSequences[0].Length(), 4u);
    EXPECT_EQ(level.m_animSequences[0][0], 0);
    EXPECT_EQ(level.m_animSequences[0][1], 32769);
    EXPECT_EQ(level.m_animSequences[0][2], 500);
    EXPECT_EQ(level.m_animSequences[0][3], 1);
    ASSERT_EQ(booth.m_texGroupList.Length(), 1u);
    ASSERT_EQ(booth.m_texGroupList[0].m_polyAnims.Length(), 1u);
    const zadCorvathPolyAnim& anim = booth.m_texGroupList[0].m_polyAnims[0];
    EXPECT_EQ(anim.m_nFrames, 2);
    ASSERT_EQ(anim.m_vertices.Length(), 4u);
    ASSERT_EQ(anim.m_frameValues.Length(), 16u);
    // Frame 1 (0.5, 0, 1, 0.5), vertex 0 (u 0, v 0): (0 + 0.5, 1 - 0 + 0).
    float u, v;
    std::memcpy(&u, &anim.m_frameValues[8], 4);
    std::memcpy(&v, &anim.m_frameValues[9], 4);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, 1.0f);
    ASSERT_EQ(level.m_polyAnimLinks.Length(), 1u);
    EXPECT_EQ(level.m_polyAnimLinks[0].m_group, 2u);
    EXPECT_EQ(level.m_polyAnimLinks[0].m_value, 1u); // the animation state
    EXPECT_EQ(anim.m_pAnimSequences, &level.m_animSequences);
}

TEST_F(ImportedLevelLoads, AFreshImportLoadsAsLooseFilesInDeveloperMode)
{
    // The import writes ".pbs"; the loader asks for ".PBS", which the loose lookup finds without
    // regard to case.
    ASSERT_TRUE(Import("two", roomtest::MapText(roomtest::TwoRooms(), kStart))) << m_app.log;
    const std::string base = m_base.string();
    const char* argv[] = {"test", "-basepath", base.c_str()};
    PakFile_SetCommandLine(3, argv);
    static zadPakFileLocal sLoose;
    sLoose.Init();
    zadPakFile* saved = zad::cPakFile;
    zad::cPakFile = &sLoose;
    developer.SetInt(1);
    m_app.log.clear();
    const bool loaded = LoadMap("levels/two/two");
    developer.SetInt(0);
    zad::cPakFile = saved;
    PakFile_SetCommandLine(0, nullptr);
    ASSERT_TRUE(loaded) << m_app.log;
    EXPECT_EQ(Level().GroupCount(), 2u);
    EXPECT_TRUE(Level().m_bPortalsLoaded);
    EXPECT_TRUE(Level().IsGroupVisible(0, 1));
}

TEST_F(ImportedLevelLoads, AlphaLoadsWithItsEightRoomsAndStarts)
{
    ImportAndLoad("alpha", ReadBytes(SourcePath("data/maps/alpha.map")));
    for (const char* missing : {"No trigger areas", "no triggers", "No message info", "No SpotFX", "No real-time"}) {
        EXPECT_FALSE(m_app.Contains(missing)) << m_app.log;
    }
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.GroupCount(), 8u);
    ASSERT_EQ(level.m_playerStarts.Length(), 8u);
    // The multiplayer starts lie in the three rooms without enemies or water (hall, gallery,
    // pumps), each placed in its room by its position.
    const int16 startGroups[8] = {0, 1, 2, 0, 0, 1, 1, 2};
    for (uint32 i = 0; i < 8; ++i) {
        EXPECT_EQ(level.m_playerStarts[i].m_group, startGroups[i]) << i;
    }
    // A chain: every room has a doorway on each side it joins; the two ends have one.
    for (uint32 g = 0; g < 8; ++g) {
        const uint32 doorways = (g == 0 || g == 7) ? 1 : 2;
        EXPECT_EQ(level.m_groups[g].m_neighbours.Length(), doorways * 2) << g; // two triangles each
        EXPECT_TRUE(level.IsGroupVisible(g, g));
        if (g + 1 < 8) {
            EXPECT_TRUE(level.IsGroupVisible(g, g + 1)) << g;
        }
    }
    // The bends hide the far rooms.
    EXPECT_FALSE(level.IsGroupVisible(0, 4));
    EXPECT_FALSE(level.IsGroupVisible(0, 6));
    // The glasshouse has a see-through section; the cistern is flooded with caustics.
    EXPECT_EQ(level.m_groups[4].m_texGroupList.Length(), 2u);
    EXPECT_EQ(level.m_groups[1].m_texGroupList.Length(), 1u);
    // The splash demo after alpha is drawn from its camera's room: the camera stands inside the
    // hall (outside every room the view shows only what a room's wall lets through).
    zadDefFile splashes;
    Defs_ParseText("defs/splashInfo.txt", ReadBytes(SourcePath("data/defs/splashInfo.txt")).c_str(), splashes);
    zadSplashInfoDefinition::Instance().ReadDefinitions(splashes);
    const zadSplashInfo* splash = zadSplashInfoDefinition::Find("Splash_Alpha");
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(level.PointInGroupBounds(splash->fixedPosition, 0));
    EXPECT_TRUE(level.PointInGroup(splash->fixedPosition, 0));
    // The hall's tree: a point on the plane of its west wall (x = 0) but 512 units south of the
    // hall is outside it, as is one beyond its ceiling; the middle and a point on the wall inside.
    EXPECT_FALSE(level.PointInGroup(zadVec3(0.0f, -512.0f, 160.0f), 0));
    EXPECT_FALSE(level.PointInGroup(zadVec3(0.0f, 256.0f, 400.0f), 0));
    EXPECT_TRUE(level.PointInGroup(zadVec3(256.0f, 256.0f, 128.0f), 0));
    EXPECT_TRUE(level.PointInGroup(zadVec3(0.0f, 256.0f, 128.0f), 0));
    EXPECT_EQ(level.FindGroupOfPoint(zadVec3(256.0f, 256.0f, 128.0f)), 0u);
}

// The doorway between the first two rooms (the wall at x = 512) lets a ship through: a ship's
// sweep casts lines up to its collision radius (75) beside and above and below its centre, and
// from the middle of the opening every such line passes into the next room; the wall beside the
// opening stops a line.
TEST_F(ImportedLevelLoads, AlphaFirstDoorwayLetsAShipThroughIntoTheNextRoom)
{
    ImportAndLoad("alpha", ReadBytes(SourcePath("data/maps/alpha.map")));
    constexpr float kRadius = 75.0f;
    for (float dy : {-kRadius, 0.0f, kRadius}) {
        for (float dz : {-kRadius, 0.0f, kRadius}) {
            SCOPED_TRACE(testing::Message() << "offset " << dy << " " << dz);
            const zadVec3 from(400.0f, 256.0f + dy, 96.0f + dz), to(620.0f, 256.0f + dy, 96.0f + dz);
            EXPECT_EQ(zadCorvathCollision::GroupAfterMove(from, to, 0), 1);
            zadCorvathTraceResult through;
            EXPECT_FALSE(zadCorvathCollision::TraceLine(through, from, to, 0, nullptr,
                                                        zadCorvathCollision::kTraceWorldOnly, nullptr));
            EXPECT_EQ(through.m_hitGroup, 1);
        }
    }
    zadCorvathTraceResult wall;
    EXPECT_TRUE(zadCorvathCollision::TraceLine(wall, zadVec3(400.0f, 64.0f, 96.0f), zadVec3(620.0f, 64.0f, 96.0f), 0,
                                               nullptr, zadCorvathCollision::kTraceWorldOnly, nullptr));
    EXPECT_EQ(wall.m_hitGroup, 0);
}

// Alpha's real-time lights, spot effects and animated signal come through the import: the kinds
// in map order, the hall light off until its zone switches it on, the effects with their
// generation types, and the gallery's signal running from the start. The objects live in a list
// of the test's own, emptied before the level goes.
TEST_F(ImportedLevelLoads, AlphaHasItsLightsSpotEffectsAndSignal)
{
    zadGameObjectList list;
    zadGameObjectIdTable ids;
    zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
    zadGameObjectList* oldList = helper.SetObjectList(&list);
    zadGameObjectIdTable* oldIds = helper.SetObjectIdTable(&ids);
    ImportAndLoad("alpha", ReadBytes(SourcePath("data/maps/alpha.map")));
    const zadCorvathLevel& level = Level();
    EXPECT_FALSE(m_app.Contains("LoadRTLights")) << m_app.log;
    EXPECT_FALSE(m_app.Contains("LoadSpotFX")) << m_app.log;
    ASSERT_EQ(level.m_cRTLights.Length(), 5u);
    const int32 kinds[] = {1, 0, 2, 3, 3}; // gallery, hall, pumps, glasshouse spin and still
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(level.m_cRTLights[i]->m_nType, kinds[i]) << i;
        EXPECT_EQ(level.m_cRTLights[i]->m_nIndex, int32(i));
    }
    EXPECT_EQ(level.m_cRTLights[1]->m_nStartMode, 2); // the hall light waits for its zone
    EXPECT_EQ(level.m_cRTLights[0]->m_group, 1);
    EXPECT_GT(zadObject::Cast<zadCorvathSpotLight>(level.m_cRTLights[3])->m_fAngularSpeed, 0.0f);
    ASSERT_EQ(level.m_pSpotFXActors.Length(), 3u);
    EXPECT_EQ(level.m_pSpotFXActors[1]->m_fxRecord.m_nType, 17u);
    EXPECT_STREQ(level.m_pSpotFXActors[1]->m_fxRecord.m_soundName.c_str(), "sounds/shaders/spot_hum.zsnd");
    EXPECT_EQ(level.m_pSpotFXActors[2]->m_nFxState, zadCorvathSpotFX::FX_IDLE);
    ASSERT_EQ(level.m_polyAnimLinks.Length(), 1u);
    const zadCorvathPolyAnimLink& link = level.m_polyAnimLinks[0];
    const zadCorvathPolyAnim& signal =
        level.m_groups[link.m_group].m_texGroupList[link.m_cell].m_polyAnims[link.m_anim];
    EXPECT_EQ(link.m_group, 1u);
    EXPECT_EQ(signal.m_running, 1);
    EXPECT_EQ(signal.m_nFrames, 4);
    list.RemoveAllGameObjects();
    ids.Clear();
    helper.SetObjectList(oldList);
    helper.SetObjectIdTable(oldIds);
}

} // namespace
