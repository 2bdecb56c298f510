// ctest-process: shared
// The level loader: the order in which a map's files are asked for and the warnings for missing
// ones, the geometry file's contents and buffers, the BSP and portal files, and the refusal of
// every malformed file.
#include "support/levelHelpers.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "framework/exception.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace zadTest;

namespace {

// Adds nothing to LevelFixtureTest; it only gives these tests their own suite name. The tests
// share one pattern: build a fixture, Install it, call LoadMap, then look at Level() and at the
// recorders for file reads (m_pak), log text (m_app) and device calls (m_rhi). A test that loads
// more than once clears the recorder it is about to check.
class LevelLoadTest : public LevelFixtureTest {};

// The order is part of the test: these are expected to be asked for in exactly this sequence after
// the mxv, bsp and PBS files. "txt" keeps its place here although the loop below skips it.
const char* const kLaterExtensions[] = {"zon", "trg", "mis", "txt", "msg", "bgo", "fx",  "wat", "cam",
                                        "nod", "tel", "nme", "gf",  "pic", "stp", "rtl", "gol"};

TEST_F(LevelLoadTest, TheMapsFilesAreAskedForInTheirOrderWithTheMissingFileWarnings)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));

    std::vector<std::string> expected = {"levels/box/box.mxv", "levels/box/box.bsp", "levels/box/box.PBS"};
    for (const char* ext : kLaterExtensions) {
        // The text files are read only when the package has them.
        if (std::string(ext) != "txt") {
            expected.push_back(std::string("levels/box/box.") + ext);
        }
    }
    // The whole list is compared, so an extra, missing or swapped request fails.
    EXPECT_EQ(LevelFileReads(), expected);
    // The log is compared whole rather than searched, so one more warning or another order fails.
    // The five warnings belong to zon, trg, msg, fx and rtl; the requests for the other extensions
    // log nothing here.
    EXPECT_EQ(m_app.log, "warning: LoadTriggerAreas: No trigger areas for map 'levels/box/box.zon'\n"
                         "warning: LoadTriggers: no triggers for map 'levels/box/box.trg'\n"
                         "warning: LoadMsgInfo: No message info for map 'levels/box/box.msg'\n"
                         "warning: LoadSpotFX: No SpotFX for map 'levels/box/box.fx'\n"
                         "warning: LoadRTLights: No real-time light actors for map 'levels/box/box.rtl'\n");
    zadCorvathLevel& level = Level();
    EXPECT_STREQ(level.m_mapName.c_str(), "box");
    EXPECT_STREQ(level.m_missionName.c_str(), "box");
    // No txt file is read in this load, so the mission name is the map's name and the description
    // is this fixed string.
    EXPECT_STREQ(level.m_missionDescription.c_str(), "$no_desc_available");
    EXPECT_EQ(level.m_groups.Length(), 1u);
    EXPECT_TRUE(level.m_bBSPLoaded);
    EXPECT_TRUE(level.m_bPortalsLoaded);
    EXPECT_EQ(level.m_triggerAreas.Length(), 0u);
    EXPECT_EQ(level.m_pBGObjectActors.Length(), 0u);
}

TEST_F(LevelLoadTest, MapPathsGiveTheFilesOfTheLastFolder)
{
    struct Case {
        const char* path;
        bool loads;
    };
    Install(BoxLevel());
    // The last folder supplies both the folder and the file name, and whatever follows the last
    // slash is ignored: "levels/box/other" still reads levels/box/box.mxv. A bare "box" has no
    // folder to take a name from, and ".." is not accepted as one; both throw.
    for (const Case& c : {Case{"levels/box/box", true}, Case{"levels/box/", true}, Case{"levels/box/box.xyz", true},
                          Case{"levels/box/other", true}, Case{"box", false}, Case{"levels/../", false}}) {
        SCOPED_TRACE(c.path);
        // The read order builds up over loads. Without the clear, front() would keep returning the
        // first case's read and the later cases would prove nothing.
        m_pak->ClearReadOrder();
        if (c.loads) {
            ASSERT_TRUE(LoadMap(c.path));
            EXPECT_EQ(LevelFileReads().front(), "levels/box/box.mxv");
            EXPECT_STREQ(Level().m_mapName.c_str(), "box");
        } else {
            EXPECT_THROW(LoadMap(c.path), zadException);
        }
    }
}

TEST_F(LevelLoadTest, WithoutTheBSPOrPortalFileTheLoadStopsWithAVisibleWarning)
{
    LevelFixture f = BoxLevel();
    Install(f, kInstallMXV);
    // A missing BSP or portal file makes LoadMap return false, whereas a missing or malformed
    // geometry file throws. Callers have to handle both.
    EXPECT_FALSE(LoadMap("levels/box/box"));
    // The list ends at the bsp: once that file fails, the PBS is not asked for, nor is any later
    // file.
    EXPECT_EQ(LevelFileReads(), (std::vector<std::string>{"levels/box/box.mxv", "levels/box/box.bsp"}));
    EXPECT_TRUE(m_app.Contains("levels/box/box.bsp or levels/box/box.PBS is missing or damaged"));
    EXPECT_FALSE(Level().m_bBSPLoaded);
    EXPECT_TRUE(Level().PointInGroup(zadVec3(0, 0, 0), 0)); // the box test stands in

    // A good BSP file without its portal file: the trees stay, the load still stops.
    Install(f, kInstallMXV | kInstallBSP);
    m_pak->ClearReadOrder();
    EXPECT_FALSE(LoadMap("levels/box/box"));
    EXPECT_EQ(LevelFileReads().back(), "levels/box/box.PBS");
    EXPECT_TRUE(Level().m_bBSPLoaded);
    EXPECT_FALSE(Level().m_bPortalsLoaded);
    EXPECT_EQ(Level().m_bspTrees.Length(), 1u);
}

TEST_F(LevelLoadTest, TheGeometryOfTheBoxReachesTheGroupAndItsBuffers)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    const zadCorvathLevel& level = Level();
    const zadCorvathGroup& group = level.m_groups[0];
    const zadCorvathLevelRenderResource* resource = group.m_renderResource.Get();
    ASSERT_NE(resource, nullptr);
    // The box has 8 shared corners; 36 indices are 6 faces of 2 triangles with 3 corners each.
    EXPECT_EQ(resource->m_vertices.Length(), 8u);
    EXPECT_EQ(resource->m_indices.Length(), 36u);
    // The first triangle (0, 2, 6) is stored reversed.
    EXPECT_EQ(resource->m_indices[0], 6);
    EXPECT_EQ(resource->m_indices[1], 2);
    EXPECT_EQ(resource->m_indices[2], 0);
    EXPECT_STREQ(resource->m_name.c_str(), "levels/box/box.mxv");
    ASSERT_EQ(group.m_texGroupList.Length(), 1u);
    const zadCorvathTexGroup& texGroup = group.m_texGroupList[0].m_texGroups[0];
    // The only texture group covers the whole index buffer, from index 0 through all 36.
    EXPECT_EQ(texGroup.m_iFirstIndex, 0);
    EXPECT_EQ(texGroup.m_nIndices, 36);
    ASSERT_NE(texGroup.m_texture.Get(), nullptr);
    EXPECT_EQ(texGroup.m_texture->m_width, 64);
    EXPECT_STREQ(level.m_textureNames[0].c_str(), "wall.png");
    EXPECT_STREQ(group.m_name.c_str(), "box");
    EXPECT_EQ(group.m_boundsMin.x, -100.0f);
    EXPECT_FLOAT_EQ(group.m_boundsMax.z, 100.0f);
    EXPECT_EQ(group.m_up.z, 1.0f); // no up-vector section
    EXPECT_EQ(group.m_groupColour, 0xff000000u);
    // Level numbers are at most 1e9 in size, so this value lies below every position a level can
    // hold.
    EXPECT_EQ(group.m_fWaterLevel, -1e30f);
    EXPECT_EQ(group.m_debugColour >> 24, 64u);
    EXPECT_EQ(level.m_animSequences.Length(), 0u);
    EXPECT_EQ(group.m_cells.Length(), 0u);
    // The player start's y and z are exchanged.
    ASSERT_EQ(level.m_playerStarts.Length(), 1u);
    EXPECT_EQ(level.m_playerStarts[0].m_position.y, 20.0f);
    EXPECT_EQ(level.m_playerStarts[0].m_position.z, 10.0f);
    EXPECT_EQ(level.m_playerStarts[0].m_value, 7);

    // The buffers on the recording device: stride 36, 16-bit indices.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer"),
              (std::vector<std::string>{"state.CreateVertexBuffer(8,36,1)"}));
    EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer"),
              (std::vector<std::string>{"state.CreateIndexBuffer(36,2,0)"}));
    // The cast is unchecked and relies on the recording device having made the buffer. Reading its
    // bytes shows that the reversed winding reached the device as well as the array kept in
    // memory.
    auto* indices = static_cast<RecordingBuffer*>(resource->m_pIndexBuffer.RefType());
    ASSERT_NE(indices, nullptr);
    // The elements must be 16 bits wide to match the buffer's index size of 2; a wider type would
    // join neighbouring indices.
    uint16 first[3];
    std::memcpy(first, indices->m_bytes.data(), sizeof(first));
    EXPECT_EQ(first[0], 6);
    EXPECT_EQ(first[2], 0);
}

TEST_F(LevelLoadTest, TwoRoomsCarryPortalsVisibilityAndSoundDistances)
{
    Install(TwoRoomsLevel());
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_groups.Length(), 2u);
    const zadCorvathGroup& west = level.m_groups[0];
    const zadCorvathGroup& east = level.m_groups[1];
    EXPECT_TRUE(west.m_visibleGroups.Test(0));
    EXPECT_TRUE(west.m_visibleGroups.Test(1));
    // The size is 8 although the level has two groups, so it must not be used as the group count.
    EXPECT_EQ(west.m_visibleGroups.Size(), 8u);
    // The list holds pointers to elements of level.m_groups, so that array must not move once the
    // groups are linked. Its positions are not group numbers: group 1 is at position 0 here.
    EXPECT_EQ(west.m_directVisibilityGroups[0], &east);
    // Sound distances, by contrast, are indexed by group number: this is the distance from the
    // second group to group 0.
    EXPECT_EQ(east.m_soundDistances[0], 200.0f);
    ASSERT_EQ(west.m_portals.Length(), 1u);
    const zadCorvathGroupPortal& portal = west.m_portals[0];
    // The root of a portal's tree points back at the portal that contains it, and its child points
    // at the first portal of the neighbouring group. Both are addresses into the groups' portal
    // arrays, so moving or copying those arrays would leave the trees pointing at the old places.
    EXPECT_EQ(portal.m_root.m_pPortals, &portal);
    EXPECT_EQ(portal.m_root.m_value, 1);
    ASSERT_EQ(portal.m_root.m_children.Length(), 1u);
    EXPECT_EQ(portal.m_root.m_children[0].m_pPortals, east.m_portals.Data());
    EXPECT_EQ(portal.m_boundsMin.x, 100.0f);
    EXPECT_EQ(portal.m_boundsMax.z, 50.0f);
    // The second group's indices start at its own vertices: its cell's first vertex is 0.
    EXPECT_EQ(east.m_renderResource->m_indices[2], 0);
    // Node ids run on from the BSP file's 12 nodes into the portal trees.
    EXPECT_EQ(level.m_dwBSPNodeCount, 12u + 6u);
    EXPECT_EQ(level.m_portals[0].m_portals[0].m_tree.m_nodes[0].m_id, 12);
    EXPECT_EQ(level.m_portals[1].m_portals[0].m_tree.m_nodes[2].m_id, 17);
    EXPECT_EQ(level.m_portals[0].m_portals[0].m_targetGroup, 1);
    // Plane normals turn into world axes, d stays.
    EXPECT_EQ(level.m_portals[0].m_portals[0].m_tree.m_nodes[2].m_plane.b, 1.0f);
    EXPECT_EQ(level.m_portals[0].m_portals[0].m_tree.m_nodes[2].m_plane.d, 50.0f);
}

// Each group's two lighting arrays: its vertex count of zero records, apart from every other
// group's, and kept while anything still holds the group's buffers after the level is gone.
TEST_F(LevelLoadTest, LightingArraysAreZeroPerVertexAndLiveWithTheGroupsBuffers)
{
    Install(TwoRoomsLevel());
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_groups.Length(), 2u);
    // One half-open range, begin and end, for each lighting array: two groups with two arrays give
    // four ranges and six pairs to compare.
    std::vector<std::pair<const zadCorvathVec3Record*, const zadCorvathVec3Record*>> ranges;
    for (uint64 g = 0; g < level.m_groups.Length(); ++g) {
        const zadCorvathLevelRenderResource& resource = *level.m_groups[g].m_renderResource.Get();
        for (const zadCorvathRun<zadCorvathVec3Record>* run : {&resource.m_lighting, &resource.m_lightingExtra}) {
            ASSERT_EQ(run->Length(), resource.m_vertices.Length());
            ASSERT_NE(run->Data(), nullptr);
            for (uint64 i = 0; i < run->Length(); ++i) {
                const zadCorvathVec3Record& record = (*run)[i];
                EXPECT_EQ(record.m_v[0], 0.0f);
                EXPECT_EQ(record.m_v[1], 0.0f);
                EXPECT_EQ(record.m_v[2], 0.0f);
            }
            ranges.emplace_back(run->Data(), run->Data() + run->Length());
        }
    }
    for (size_t a = 0; a < ranges.size(); ++a) {
        for (size_t b = a + 1; b < ranges.size(); ++b) {
            // Two ranges are apart when one ends at or before the start of the other. Arrays that
            // merely touch pass, so they may be cut from one block of memory.
            EXPECT_TRUE(ranges[a].second <= ranges[b].first || ranges[b].second <= ranges[a].first)
                << "arrays " << a << " and " << b << " overlap";
        }
    }

    // This second reference keeps the group's resource alive through DestroyLevel. After that call
    // the level reference above is dangling, and only kept may be used.
    const zadRenderResourceRef<zadCorvathLevelRenderResource> kept = level.m_groups[1].m_renderResource;
    zadCorvathGame::DestroyLevel();
    zadCorvathLevelRenderResource& resource = *kept.Get();
    for (uint64 i = 0; i < resource.m_lighting.Length(); ++i) {
        // Adding instead of assigning lets the checks below also show that the zeros outlived the
        // level: 0 + 1 gives exactly 1. Every record is written, so an array that ended with the
        // level would show up under a memory checker.
        resource.m_lighting[i].m_v[0] += 1.0f;
        resource.m_lightingExtra[i].m_v[2] += 2.0f;
    }
    EXPECT_EQ(resource.m_lighting[0].m_v[0], 1.0f);
    EXPECT_EQ(resource.m_lightingExtra[resource.m_lightingExtra.Length() - 1].m_v[2], 2.0f);
}

TEST_F(LevelLoadTest, OptionalSectionsLoadWhenPresent)
{
    LevelFixture f = BoxLevel();
    f.mxv.lightCells = true;
    f.mxv.groups[0].lightCells.push_back(MXVLightCell{{1, 2, 3}, 2, 3, 4, {5, -6}});
    f.mxv.upVectors = true;
    f.mxv.groups[0].up = {0, 0, 1};
    f.mxv.anims = true;
    f.mxv.sequences = {{1, 2, 3}};
    f.mxv.groups[0].anims = {{MXVPolyAnim{4, 2, {0, 7}}}};
    f.mxv.colours = true;
    f.mxv.groups[0].colour = 0x80112233u;
    f.mxv.links = true;
    f.mxv.linkRecords = {MXVLink{0, 0, 0, 9, 11}};
    Install(f);
    ASSERT_TRUE(LoadMap("levels/box/box"));
    zadCorvathLevel& level = Level();
    const zadCorvathGroup& group = level.m_groups[0];
    ASSERT_EQ(group.m_cells.Length(), 1u);
    EXPECT_EQ(group.m_cells[0].m_xCount, 2);
    EXPECT_EQ(group.m_cells[0].m_yCount, 3);
    EXPECT_EQ(group.m_cells[0].m_zCount, 4);
    EXPECT_EQ(group.m_cells[0].m_values[1], -6);
    // The cell has 2 x 3 x 4 = 24 grid points. This grid holds two entries for each point, 48 in
    // all, while the colour grid holds one for each point.
    EXPECT_EQ(group.m_cells[0].m_grid.Length(), 2u * 3u * 4u * 2u);
    EXPECT_EQ(group.m_colourGrid.Length(), 24u);
    EXPECT_EQ(group.m_colourGrid[0], 0xffffffffu); // complemented zeros: opaque white
    // The file's up vector (0, 0, 1) has its y and z exchanged on loading, so the 1 arrives in y.
    EXPECT_EQ(group.m_up.y, 1.0f);
    // The file holds 0x80112233 as A, R, G, B. Red 0x11 and blue 0x33 trade places, while alpha
    // 0x80 and green 0x22 stay where they are.
    EXPECT_EQ(group.m_groupColour, 0x80332211u); // bytes R, G, B, A
    const zadCorvathPolyAnim& anim = group.m_texGroupList[0].m_polyAnims[0];
    EXPECT_EQ(anim.m_nFrames, 2);
    EXPECT_EQ(anim.m_vertices[1], 7);
    EXPECT_EQ(anim.m_frameValues.Length(), 2u * 2u * 2u);
    // The animation points at the level's own sequence list and does not copy it, so it must not
    // be used after the level is gone.
    EXPECT_EQ(anim.m_pAnimSequences, &level.m_animSequences);
    EXPECT_EQ(anim.m_running, 9);       // the link's value is the state
    EXPECT_EQ(anim.m_iTriggerLink, 11); // and the next its mod chain
    // The argument is the number of a link, not of an animation. Enabling replaces whatever state
    // the link gave, here 9, with 1.
    level.EnablePolyAnim(0);
    EXPECT_EQ(anim.m_running, 1);
    level.DisablePolyAnim(0x10000); // taken as 16 bits: link 0
    EXPECT_EQ(anim.m_running, 0);
    // The level has one link, so number 1 is just past the end; the call must change nothing, and
    // the state stays 0.
    level.EnablePolyAnim(1); // no such link
    EXPECT_EQ(anim.m_running, 0);
}

// The reader, on the game thread, connects each of the level's animations to "OnTick"; the
// level's end disconnects them.
TEST_F(LevelLoadTest, PolygonAnimationsListenToTheTickWhileTheLevelLasts)
{
    LevelFixture f = BoxLevel();
    f.mxv.anims = true;
    f.mxv.sequences = {{1, 2, 3}};
    f.mxv.groups[0].anims = {{MXVPolyAnim{4, 2, {0, 7}}, MXVPolyAnim{0, 1, {1}}}};
    Install(f);
    // The owners of the "OnTick" callbacks, first to last.
    auto tickOwners = [] {
        std::vector<void*> owners;
        // Covers an event with no callbacks, where Find returns null, as well as the end of the
        // chain, where m_pNext is no longer valid.
        for (zadDelegateCallbackBase* cb = zadDelegateTable::GetGlobal().Find("OnTick"); cb != nullptr;
             cb = cb->m_pNext.IsValid() ? cb->m_pNext.Get() : nullptr) {
            owners.push_back(cb->GetOwner());
        }
        return owners;
    };
    // Other objects in the process may already listen to the tick, so the test compares with this
    // list instead of expecting an empty one.
    const std::vector<void*> before = tickOwners();
    ASSERT_TRUE(LoadMap("levels/box/box"));
    const zadFixedArray<zadCorvathPolyAnim>& anims = Level().m_groups[0].m_texGroupList[0].m_polyAnims;
    ASSERT_EQ(anims.Length(), 2u);
    std::vector<void*> expected = before;
    // The animations are added in array order behind the callbacks already there. The casts only
    // allow a comparison of addresses; nothing is written through them.
    expected.push_back(const_cast<zadCorvathPolyAnim*>(&anims[0]));
    expected.push_back(const_cast<zadCorvathPolyAnim*>(&anims[1]));
    EXPECT_EQ(tickOwners(), expected);
    // The animations are freed here, so the anims reference must not be used below. A callback
    // left connected would call into freed memory on the next tick.
    zadCorvathGame::DestroyLevel();
    EXPECT_EQ(tickOwners(), before);
}

TEST_F(LevelLoadTest, TheHalfTexelInsetMovesNarrowEdgesOnly)
{
    LevelFixture f = BoxLevel();
    MXVCell cell;
    // Corners in index-list order (i2, i1, i0): (0,0), (0,1), (1,1).
    cell.vertices = {MXVVertex{{0, 0, 0}, 0xffffffffu, 1, 1}, MXVVertex{{0, 0, 1}, 0xffffffffu, 0, 1},
                     MXVVertex{{1, 0, 0}, 0xffffffffu, 0, 0}};
    // Far apart in both u and v on every edge: untouched.
    cell.vertices.push_back(MXVVertex{{0, 1, 0}, 0xffffffffu, 0.0f, 0.0f});
    cell.vertices.push_back(MXVVertex{{0, 2, 0}, 0xffffffffu, 0.5f, 0.25f});
    cell.vertices.push_back(MXVVertex{{0, 3, 0}, 0xffffffffu, 0.25f, 0.75f});
    // In the second triangle the closest two corners get in either coordinate is 0.25, which is 16
    // texels of a 64-texel texture, far from narrow.
    cell.texGroups.push_back(MXVTexGroup{0, {MXVTriangle{{0, 1, 2}, {0, 0, 1}}, MXVTriangle{{3, 4, 5}, {0, 0, 1}}}});
    f.mxv.groups[0].cells = {cell};
    Install(f);
    ASSERT_TRUE(LoadMap("levels/box/box"));
    const auto& v = Level().m_groups[0].m_renderResource->m_vertices;
    // Half a texel of a texture 64 texels wide. Vertices 2 and 1 share u = 0, so both move to u =
    // 1/128. Vertices 1 and 0 share v = 1, so both move to v = 127/128. The edge from 0 to 2 spans
    // the whole texture in u and v and moves nothing.
    const float t = 1.0f / 128.0f;
    EXPECT_EQ(v[2].m_u, t);        // corner 0: moved towards the third corner's u
    EXPECT_EQ(v[2].m_v, 0.0f);     // not on the narrow-in-v edge
    EXPECT_EQ(v[1].m_u, t);        // corner 1
    EXPECT_EQ(v[1].m_v, 1.0f - t); // corner 1 is on both narrow edges
    EXPECT_EQ(v[0].m_u, 1.0f);
    EXPECT_EQ(v[0].m_v, 1.0f - t);
    EXPECT_EQ(v[3].m_u, 0.0f);
    EXPECT_EQ(v[4].m_u, 0.5f);
    EXPECT_EQ(v[5].m_v, 0.75f);
}

// The load insets a run of triangles that share corners (each sees the moves of those before it),
// as do triangles whose corners repeat a vertex: the result is the one-triangle form applied in
// file order to the file's vertices.
TEST_F(LevelLoadTest, TheInsetOfSharedAndRepeatedCornersFollowsFileOrder)
{
    LevelFixture f = BoxLevel();
    MXVCell cell;
    // A 4 x 4 grid of vertices a texel or two apart, so that many edges are narrow.
    for (int i = 0; i < 16; ++i) {
        // The changing factors mix narrow and wide edges. Counted in texels, vertex 6 has u = 2 x
        // 1 and v = 1 x 1, while vertex 5 has u = 1 x 3 and v = 1 x 40.
        const float u = float(i % 4) * (i % 3 == 0 ? 1.0f : 3.0f) / 64.0f;
        const float v = float(i / 4) * (i % 2 == 0 ? 1.0f : 40.0f) / 64.0f;
        cell.vertices.push_back(MXVVertex{{float(i), 0, 0}, 0xffffffffu, u, v});
    }
    MXVTexGroup group{0, {}};
    uint32 state = 7;
    for (int k = 0; k < 400; ++k) {
        std::array<int16_t, 3> index;
        for (int16_t& corner : index) {
            // A fixed seed and wrapping unsigned arithmetic give the same 400 triangles on every
            // run. The upper bits are used because the low bits of such a generator repeat after a
            // few steps; the remainder keeps each index within the 16 vertices.
            state = state * 1103515245u + 12345u;
            corner = int16_t((state >> 16) % 16);
        }
        if (k % 7 == 0) {
            index[1] = index[0]; // a corner repeated
        }
        // Comes after the repeat above so that it wins when both apply, as at k = 0 and k = 161:
        // all three corners are then the same vertex.
        if (k % 23 == 0) {
            index = {3, 3, 3};
        }
        group.triangles.push_back(MXVTriangle{index, {0, 0, 1}});
    }
    cell.texGroups.push_back(group);
    f.mxv.groups[0].cells = {cell};
    Install(f);
    ASSERT_TRUE(LoadMap("levels/box/box"));

    // Starts from the file's coordinates and is shared by all the triangles, so a move made by one
    // is seen by the later ones that use the same vertex.
    std::vector<zadCorvathLevelVertex> expected(cell.vertices.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        expected[i].m_u = cell.vertices[i].u;
        expected[i].m_v = cell.vertices[i].v;
    }
    int moved = 0;
    for (const MXVTriangle& triangle : group.triangles) {
        zadCorvathLevelVertex* corners[3];
        // The coordinates as the file has them, taken from the cell and not from expected. They
        // stay fixed while the corners collect the moves of earlier triangles, and the inset
        // function takes both.
        float original[3][2];
        for (int k = 0; k < 3; ++k) {
            const size_t index = size_t(triangle.index[size_t(2 - k)]); // reversed winding
            corners[k] = &expected[index];
            original[k][0] = cell.vertices[index].u;
            original[k][1] = cell.vertices[index].v;
        }
        // Only three of the six coordinates are watched, so moved may miss some changes. That is
        // enough for a lower bound.
        const float before[3] = {corners[0]->m_u, corners[1]->m_u, corners[2]->m_v};
        Level_FixTriangleTexCoords(corners, original, 64.0f, 64.0f);
        moved += before[0] != corners[0]->m_u || before[1] != corners[1]->m_u || before[2] != corners[2]->m_v;
    }
    EXPECT_GT(moved, 20); // the table reaches the inset, not only its early way out
    const auto& v = Level().m_groups[0].m_renderResource->m_vertices;
    ASSERT_EQ(v.Length(), expected.size());
    for (uint32 i = 0; i < v.Length(); ++i) {
        // Exact equality is intended: the same operations in the same order give the same bits,
        // while a different triangle order would add up to different values.
        EXPECT_EQ(v[i].m_u, expected[i].m_u) << "vertex " << i;
        EXPECT_EQ(v[i].m_v, expected[i].m_v) << "vertex " << i;
    }
}

TEST_F(LevelLoadTest, TranslucentVerticesMarkTheirTextureGroupInACellThatAllowsIt)
{
    LevelFixture f = BoxLevel();
    f.mxv.groups[0].cells[0].vertices[3].argb = 0x80ffffffu;
    Install(f);
    ASSERT_TRUE(LoadMap("levels/box/box"));
    // A vertex alpha of 0x80 alone does not mark the group, because the cell's flags do not allow
    // it.
    EXPECT_EQ(Level().m_groups[0].m_texGroupList[0].m_texGroups[0].m_iFlags, 0);
    // The one change between the two loads, so the mark that follows can only come from this flag.
    // The fixture has to be installed again for the change to reach the files.
    f.mxv.groups[0].cells[0].flags = 1;
    Install(f);
    ASSERT_TRUE(LoadMap("levels/box/box"));
    EXPECT_EQ(Level().m_groups[0].m_texGroupList[0].m_texGroups[0].m_iFlags, 1);
    const uint32 colour = Level().m_groups[0].m_renderResource->m_baseColours[3];
    EXPECT_EQ(colour >> 24, 0x80u); // A is the fourth byte
}

TEST_F(LevelLoadTest, NearestFilteringRefiltersTheLevelsTextures)
{
    Install(BoxLevel());
    ASSERT_TRUE(LoadMap("levels/box/box"));
    zadTextureRenderResource* texture = Level().m_groups[0].m_texGroupList[0].m_texGroups[0].m_texture.Get();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_filter, RTF_ANISOTROPIC);
    // Changing the variable refilters the texture already loaded; no new load is needed.
    r_nearestFiltering.SetInt(1);
    EXPECT_EQ(texture->m_filter, RTF_NEAREST);
    r_nearestFiltering.SetInt(0);
    EXPECT_EQ(texture->m_filter, RTF_ANISOTROPIC);
    // A destroyed level no longer listens.
    zadCorvathGame::DestroyLevel();
    // Nothing is expected here beyond getting through both changes: a listener left behind would
    // work on freed textures. The last call also leaves the variable at 0 for later tests in the
    // same process.
    r_nearestFiltering.SetInt(1);
    r_nearestFiltering.SetInt(0);
}

TEST_F(LevelLoadTest, GeometryFilesOfAnotherVersionOrMissingEndTheLoad)
{
    LevelFixture f = BoxLevel();
    for (int32 version : {2, 4}) {
        f.mxv.version = version;
        Install(f);
        try {
            LoadMap("levels/box/box");
            // Needed because a load that does not throw would otherwise pass unnoticed. The try
            // block is used instead of EXPECT_THROW so that the message can be compared too.
            ADD_FAILURE() << "version " << version << " loaded";
        } catch (const zadException& e) {
            EXPECT_STREQ(e.GetMessage(), "zadCorvathLevel::LoadLevel - Incompatible MXV file levels/box/box.mxv\n");
        }
    }
    try {
        LoadMap("levels/nothing/nothing");
        ADD_FAILURE() << "a missing map loaded";
    } catch (const zadException& e) {
        // This message carries only the map's name, "nothing", and not the path that was asked
        // for.
        EXPECT_STREQ(e.GetMessage(), "zadCorvathLevel::LoadLevel - Unable to open nothing\n");
    }
}

TEST_F(LevelLoadTest, EveryMalformedGeometryFileIsRefusedNamingTheFile)
{
    const LevelFixture good = TwoRoomsLevel();
    for (const MalformedFile& bad : MalformedMXV()) {
        SCOPED_TRACE(bad.name);
        // Restores the whole good set for every case, so the geometry file replaced on the next
        // line is the only bad one. The order matters: installing afterwards would put the good
        // file back.
        Install(good);
        m_pak->Add("levels/tworooms/tworooms.mxv", bad.bytes);
        try {
            LoadMap("levels/tworooms/tworooms");
            ADD_FAILURE() << "loaded";
        } catch (const zadException& e) {
            EXPECT_NE(std::string(e.GetMessage()).find("levels/tworooms/tworooms.mxv"), std::string::npos)
                << e.GetMessage();
        }
    }
}

// Damage found late in the file (after the groups' geometry) refuses the file before anything
// reached the device: no buffer is made for a group the refusal frees.
TEST_F(LevelLoadTest, ARefusedGeometryFileHandsNothingToTheRenderSide)
{
    const LevelFixture lit = LitTwoRoomsLevel();
    Install(lit);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    // The control for the loop below: an undamaged file makes one vertex buffer for each of the
    // two groups, so an empty list later means the refusal came first and not that nothing is ever
    // recorded.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 2u);
    zadCorvathGame::DestroyLevel();
    for (const MalformedFile& bad : DamagedCountMXV()) {
        SCOPED_TRACE(bad.name);
        m_pak->Add("levels/tworooms/tworooms.mxv", bad.bytes);
        // Drops the calls recorded by the good load and by earlier cases, which would otherwise be
        // counted against this one.
        m_rhi.log.Clear();
        try {
            LoadMap("levels/tworooms/tworooms");
            ADD_FAILURE() << "loaded";
        } catch (const zadException& e) {
            // A search backwards that may start only at position 0 tests whether the message
            // begins with this text. What follows the colon differs from case to case.
            EXPECT_EQ(std::string(e.GetMessage())
                          .rfind("zadCorvathLevel::LoadLevel - Damaged MXV file "
                                 "levels/tworooms/tworooms.mxv: ",
                                 0),
                      0u)
                << e.GetMessage();
        }
        EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer"), std::vector<std::string>{});
        EXPECT_EQ(m_rhi.log.Matching("state.CreateIndexBuffer"), std::vector<std::string>{});
        // A level object still exists after the refusal, but without groups: none of the partly
        // read geometry is left in it.
        EXPECT_EQ(Level().m_groups.Length(), 0u);
    }
}

// A number that is not finite, or so large that its use overflows, refuses the geometry file,
// naming the file and the record; the largest level numbers load.
TEST_F(LevelLoadTest, GeometryNumbersThatAreNotLevelNumbersRefuseTheFileNamingTheRecord)
{
    Install(LitTwoRoomsLevel());
    for (const NonValueFile& bad : NonValueMXV()) {
        SCOPED_TRACE(bad.name);
        m_pak->Add("levels/tworooms/tworooms.mxv", bad.bytes);
        try {
            LoadMap("levels/tworooms/tworooms");
            ADD_FAILURE() << "loaded";
        } catch (const zadException& e) {
            const std::string message = e.GetMessage();
            EXPECT_EQ(message.rfind("zadCorvathLevel::LoadLevel - Damaged MXV file levels/tworooms/tworooms.mxv: " +
                                        bad.record + " holds ",
                                    0),
                      0u)
                << message;
            EXPECT_NE(message.find(", which is not a level number (finite, at most 1e+09 in size)"), std::string::npos)
                << message;
        }
    }
    LevelFixture edge = LitTwoRoomsLevel();
    // Exactly 1e9 is accepted in either sign, since the limit is "at most". Vertex, sound distance
    // and player start are each tried at the limit.
    edge.mxv.groups[0].cells[0].vertices[0].position = {1e9f, -1e9f, 0.0f};
    edge.mxv.groups[1].soundDistances[0] = 1e9f;
    edge.mxv.starts[0].position = {-1e9f, 0, 0};
    Install(edge);
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_EQ(Level().m_groups[0].m_renderResource->m_vertices[0].m_position[0], 1e9f);
}

// The same for the planes of the BSP and portal files: refused with the file and the record.
TEST_F(LevelLoadTest, PlaneNumbersThatAreNotLevelNumbersRefuseTheBSPOrPortalFile)
{
    LevelFixture f = TwoRoomsLevel();
    // Tree 1, node 3 is what the warning must name as group 1 and node 3: both count from 0.
    f.bsp.trees[1][3].normal[1] = std::numeric_limits<float>::quiet_NaN();
    Install(f);
    m_app.log.clear();
    EXPECT_FALSE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_TRUE(m_app.Contains("warning: LoadBSP - Damaged BSP file levels/tworooms/tworooms.bsp: the tree of group 1 "
                               "node 3's plane holds nan, which is not a level number"))
        << m_app.log;
    f = TwoRoomsLevel();
    // Still a finite float, whose largest value is about 3.4e38, so this is refused for its size
    // where the case above is refused for not being a number.
    f.pbs.lists[1][0].d = 3e38f;
    Install(f);
    m_app.log.clear();
    EXPECT_FALSE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_TRUE(m_app.Contains("warning: LoadPortals - Damaged PBS file levels/tworooms/tworooms.PBS: group 1 portal "
                               "0's plane holds 3e+38, which is not a level number"))
        << m_app.log;
    EXPECT_FALSE(Level().m_bPortalsLoaded);
}

TEST_F(LevelLoadTest, EveryMalformedBSPOrPortalFileIsRefusedWithAWarning)
{
    const LevelFixture good = TwoRoomsLevel();
    struct Kind {
        std::vector<MalformedFile> files;
        const char* path;
        const char* warning;
    };
    for (const Kind& kind : {Kind{MalformedBSP(), "levels/tworooms/tworooms.bsp",
                                  "LoadBSP - Damaged BSP file levels/tworooms/tworooms.bsp"},
                             Kind{MalformedPBS(), "levels/tworooms/tworooms.PBS",
                                  "LoadPortals - Damaged PBS file levels/tworooms/tworooms.PBS"}}) {
        for (const MalformedFile& bad : kind.files) {
            SCOPED_TRACE(std::string(kind.path) + ": " + bad.name);
            Install(good);
            m_pak->Add(kind.path, bad.bytes);
            m_app.log.clear();
            EXPECT_FALSE(LoadMap("levels/tworooms/tworooms"));
            EXPECT_TRUE(m_app.Contains(kind.warning)) << m_app.log;
            // Holds for both kinds: a damaged BSP file stops the load before the portals, and a
            // damaged portal file is itself refused.
            EXPECT_FALSE(Level().m_bPortalsLoaded);
        }
    }
    // Wrong headers.
    LevelFixture f = TwoRoomsLevel();
    // A wrong version is reported as "Incompatible", apart from the "Damaged" warning for bad
    // contents, so the two must not be merged.
    f.bsp.version = 2;
    Install(f);
    m_app.log.clear();
    EXPECT_FALSE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_TRUE(m_app.Contains("warning: LoadBSP - Incompatible BSP file levels/tworooms/tworooms.bsp\n"));
    f = TwoRoomsLevel();
    f.pbs.version = 0;
    Install(f);
    m_app.log.clear();
    EXPECT_FALSE(LoadMap("levels/tworooms/tworooms"));
    EXPECT_TRUE(m_app.Contains("warning: LoadPortals - Incompatible PBS file levels/tworooms/tworooms.PBS\n"));
}

TEST_F(LevelLoadTest, ALevelChangeDestroysTheOldLevelFirst)
{
    Install(TwoRoomsLevel());
    ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
    // This event is kept in the render table, not in the global one that holds "OnTick". Checking
    // that it has a listener first gives the null result after DestroyLevel its meaning.
    ASSERT_NE(zadDelegateTable::GetRender().Find("OnFilterChange"), nullptr);
    zadCorvathGame::DestroyLevel();
    EXPECT_EQ(zadDelegateTable::GetRender().Find("OnFilterChange"), nullptr);
}

} // namespace
