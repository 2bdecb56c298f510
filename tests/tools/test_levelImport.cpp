// ctest-process: shared
// ctest-labels: threads
// The level import: its options and level names, the set of files each map writes, the object
// files' cross-references, the refusals that keep the previous set, and the replacement of an
// earlier import. The job threads run the visibility compiler.
#include "support/levelImportHelpers.h"
#include "support/roomPolygons.h"

#include "game/level/corvathBSPCompiler.h"
#include "game/level/corvathLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace importtest;

namespace {

std::string AllActors()
{
    return roomtest::MapText(roomtest::TwoRooms(), ReadBytes(fs::path(ZAD_TEST_DATA_DIR) / "allActors.map"));
}

const std::string kStart = "playerStart { origin 256 256 96 direction 1 0 0 upVector 0 0 1 }\n";

using Strings = std::vector<std::string>;

TEST(LevelImportOptions, OptionsAreMatchedExactlyAndTakeTheirValues)
{
    struct Case {
        Strings args;
        bool noVis, bspOnly, actorsOnly;
        int32 split;
        float thickness, distance;
    };
    const Case cases[] = {
        {{}, false, false, false, 0, 0.125f, 0.125f},
        {{"novis", "bsponly", "actorsonly"}, true, true, true, 0, 0.125f, 0.125f},
        {{"NOVIS", "extra"}, false, false, false, 0, 0.125f, 0.125f},
        {{"forcesplitsize", "12", "polygonsplitthickness", "0.5", "minplanedistance", "2"},
         false,
         false,
         false,
         12,
         0.5f,
         2.0f},
        {{"polygonsplitthickness", "word"}, false, false, false, 0, 0.0f, 0.125f},
        {{"forcesplitsize"}, false, false, false, 0, 0.125f, 0.125f},
    };
    for (const Case& c : cases) {
        zadArray<zadStr> args;
        std::string trace;
        for (const std::string& a : c.args) {
            args.Push(zadStr(a.c_str()));
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        const zadImportOptions o = Import_ParseOptions(args);
        EXPECT_EQ(o.bNoVis, c.noVis);
        EXPECT_EQ(o.bBSPOnly, c.bspOnly);
        EXPECT_EQ(o.bActorsOnly, c.actorsOnly);
        EXPECT_EQ(o.iForceSplitSize, c.split);
        EXPECT_EQ(o.fPolygonSplitThickness, c.thickness);
        EXPECT_EQ(o.fMinPlaneDistance, c.distance);
    }
}

TEST(LevelImportOptions, TheLevelNameIsTheFileNameLessItsExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"maps/abc.rl2", "abc"},   {"abc", "abc"},         {"a/dir.x/abc", "dir"}, {"maps\\Level_2-b.map", "Level_2-b"},
        {"maps/bad name.map", ""}, {"maps/../x.map", "x"}, {"maps/.map", ""},      {"maps/a;rm.map", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Import_LevelName(c.first).c_str(), c.second) << c.first;
    }
}

class LevelImportTest : public ImportTest {};

TEST_F(LevelImportTest, EachMapWritesItsFilesAndTheOptionsChooseWhich)
{
    struct Case {
        const char* name;
        std::string text;
        Strings options;
        Strings files;
    };
    const Strings all = {"bgo", "bsp", "cam", "fx",  "gf",  "msg", "mxv", "nme", "nod",
                         "pbs", "pic", "rtl", "stp", "trg", "txt", "wat", "zon"};
    const Strings actors = {"bgo", "cam", "fx",  "gf",  "msg", "nme", "nod",
                            "pic", "rtl", "stp", "trg", "txt", "wat", "zon"};
    const Case cases[] = {
        {"box", roomtest::MapText(roomtest::BoxRoom(), kStart), {}, {"bsp", "mxv", "pbs"}},
        {"two", roomtest::MapText(roomtest::TwoRooms(), kStart), {"novis"}, {"bsp", "mxv", "pbs"}},
        {"all", AllActors(), {}, all},
        {"abc", AllActors(), {"bsponly"}, {"bsp", "pbs"}},
        {"actors", AllActors(), {"actorsonly"}, actors},
        {"both", AllActors(), {"actorsonly", "bsponly"}, {"bsp", "pbs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Import(c.name, c.text, c.options)) << m_app.log;
        EXPECT_EQ(WrittenExtensions(c.name), c.files);
    }
    // Nothing is left beside the level folders.
    Strings folders;
    for (const auto& entry : fs::directory_iterator(m_base / "levels")) {
        folders.push_back(entry.path().filename().string());
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (Strings{"abc", "actors", "all", "both", "box", "two"}));
}

TEST_F(LevelImportTest, TheBoxAndTwoRoomsWriteTheirGoldenBytes)
{
    // Byte goldens of every file (ZAD_UPDATE_GOLDEN=1 rewrites them), the colour stamp counter
    // reset first so the BSP nodes' stamps are the same in every run.
    const std::pair<const char*, roomtest::RoomSet> cases[] = {{"box", roomtest::BoxRoom()},
                                                               {"two", roomtest::TwoRooms()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        zadCorvathBSPCompiler::SetColorStamp();
        ASSERT_TRUE(Import(c.first, roomtest::MapText(c.second, kStart)));
        for (const char* ext : {"mxv", "bsp", "pbs"}) {
            const fs::path golden = fs::path(ZAD_TEST_DATA_DIR) / "golden" / (std::string(c.first) + "." + ext);
            const std::string bytes = Written(c.first, ext);
            if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
                fs::create_directories(golden.parent_path());
                std::ofstream(golden, std::ios::binary) << bytes;
            }
            EXPECT_TRUE(bytes == ReadBytes(golden)) << golden;
        }
    }
}

TEST_F(LevelImportTest, NoVisListsEveryGroupAndTheSecondSectionIsSeeThrough)
{
    const std::string glass = "face 3 \"textures/glass.png\" 0 1 \"\" { 100 100 10 0 0 1 2 3  200 100 10 1 0 1 2 3  "
                              "200 200 10 1 1 1 2 3 }\n";
    ASSERT_TRUE(Import("lchain", roomtest::MapText(roomtest::LChain(), glass + kStart), {"novis"})) << m_app.log;
    PackLevel("lchain");
    ASSERT_TRUE(LoadMap("levels/lchain/lchain"));
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_groups.Length(), 3u);
    for (uint32 g = 0; g < 3; ++g) {
        EXPECT_EQ(level.m_groups[g].m_directVisibility.Length(), 3u) << g;
    }
    // The glass face (after the group room2's faces) makes room2 a group of two sections.
    const zadCorvathGroup& room2 = level.m_groups[2];
    ASSERT_EQ(room2.m_texGroupList.Length(), 2u);
    EXPECT_EQ(room2.m_texGroupList[0].m_flags, 0);
    EXPECT_EQ(room2.m_texGroupList[1].m_flags, 1);
    const zadCorvathLevelRenderResource* resource = room2.m_renderResource.Get();
    const uint32 first = room2.m_texGroupList[1].m_firstVertex;
    ASSERT_EQ(resource->m_vertices.Length(), first + 3);
    for (uint32 v = first; v < first + 3; ++v) {
        EXPECT_EQ(resource->m_vertices[v].m_rgba[3], 127);
    }
    EXPECT_EQ(resource->m_vertices[0].m_rgba[3], 255);
    EXPECT_EQ(room2.m_texGroupList[1].m_texGroups[0].m_nIndices, 3);
}

// Faces the BSP compiler cannot use (collinear points, fewer than 3 vertices) are left out of the
// visibility too: a collinear triangle in room 0 of a straight chain blocked every ray from its
// doorway, and a face without vertices stretched room 0's visibility box to +-1e30. One warning
// for the map names the first such face.
TEST_F(LevelImportTest, UnusableFacesAreLeftOutOfBothCompilersWithOneWarning)
{
    const roomtest::RoomSet chain = roomtest::StraightChain(4);
    std::string text = roomtest::MapText(chain, kStart);
    const auto addFaces = [&](const std::string& group, const std::string& faces) {
        const size_t at = text.find("group \"" + group + "\"\n");
        ASSERT_NE(at, std::string::npos);
        text.insert(text.find('\n', at) + 1, faces);
    };
    const std::string collinear = "face 3 \"textures/wall.png\" 0 0 \"\" { 100 200 50 0 0 1 2 3  200 200 50 0 0 1 2 3  "
                                  "300 200 50 0 0 1 2 3 }\n";
    const std::string line = "face 2 \"textures/wall.png\" 0 0 \"\" { 100 200 60 0 0 1 2 3  -900 200 60 0 0 1 2 3 }\n";
    const std::string empty = "face 0 \"textures/wall.png\" 0 0 \"\" { }\n";
    addFaces("room0", collinear + line + empty);
    addFaces("room2", empty);
    ASSERT_TRUE(Import("chain", text)) << m_app.log;

    // Room 0's own faces follow its group line, before the faces of the set.
    const std::string warning = "importrl2tomxl: maps/chain.map: face 0 of group 0 (\"room0\") is left out of the BSP "
                                "and the visibility";
    EXPECT_TRUE(m_app.Contains(warning)) << m_app.log;
    EXPECT_TRUE(m_app.Contains("; 4 such faces in all\n")) << m_app.log;
    EXPECT_EQ(m_app.log.find("importrl2tomxl: maps/chain.map: face"),
              m_app.log.rfind("importrl2tomxl: maps/chain.map: face"))
        << "one warning for the map";

    const zadArray<zadBBox>& boxes = Import_LastVisibilityBounds();
    ASSERT_EQ(boxes.Length(), 4u);
    const auto corners = [](const zadBBox& box) {
        return std::vector<float>{box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    };
    const float size = roomtest::kRoomSize, height = roomtest::kRoomHeight;
    EXPECT_EQ(corners(boxes[0]), (std::vector<float>{0, 0, 0, size, size, height}));
    EXPECT_EQ(corners(boxes[2]), (std::vector<float>{2 * size, 0, 0, 3 * size, size, height}));

    PackLevel("chain");
    ASSERT_TRUE(LoadMap("levels/chain/chain")) << m_app.log;
    const zadCorvathLevel& level = Level();
    ASSERT_EQ(level.m_groups.Length(), 4u);
    for (uint32 g = 0; g < 4; ++g) {
        const zadFixedArray<uint16>& visible = level.m_groups[g].m_directVisibility;
        std::vector<uint16> seen(visible.Data(), visible.Data() + visible.Length());
        EXPECT_EQ(seen, (std::vector<uint16>{0, 1, 2, 3})) << "room " << g;
    }
}

TEST_F(LevelImportTest, TheLightGridIndexesEverySectionVertexOnce)
{
    // The box (512 x 512 x 256, 24 vertices) spans 3 x 2 x 3 cells of 256 in level-file axes
    // (y and z exchanged); vertices on a cell boundary go to the first cell visited.
    ASSERT_TRUE(Import("box", roomtest::MapText(roomtest::BoxRoom(), kStart)));
    PackLevel("box");
    ASSERT_TRUE(LoadMap("levels/box/box"));
    const zadCorvathGroup& group = Level().m_groups[0];
    ASSERT_EQ(group.m_cells.Length(), 1u);
    const zadCorvathLightCell& cell = group.m_cells[0];
    EXPECT_EQ(cell.m_xCount, 3);
    EXPECT_EQ(cell.m_zCount, 2); // the loader reads the file's y count into z
    EXPECT_EQ(cell.m_yCount, 3);
    ASSERT_EQ(cell.m_values.Length(), 24u);
    std::vector<int32> seen(cell.m_values.Data(), cell.m_values.Data() + 24);
    std::sort(seen.begin(), seen.end());
    for (int32 i = 0; i < 24; ++i) {
        EXPECT_EQ(seen[size_t(i)], i);
    }
    // The first cell (0, 0, 0) takes the corners (0, 0, 0) and (0, 256, 0) of the three faces
    // that meet at each: the second one lies on the boundary of the cell above.
    EXPECT_EQ(cell.m_grid[0], 6);
    EXPECT_EQ(cell.m_grid[1], 0);
    EXPECT_EQ(group.m_colourGrid.Length(), 18u);
    EXPECT_EQ(Level().m_groups[0].m_fCellSpacing, 256.0f);
}

TEST_F(LevelImportTest, TheObjectFilesCarryTheirCrossReferences)
{
    ASSERT_TRUE(Import("all", AllActors())) << m_app.log;
    EXPECT_TRUE(m_app.Contains("No object named 'ghost' was found"));
    EXPECT_TRUE(m_app.Contains("No object named 'nobody' was found"));

    Bytes trg(Written("all", "trg"));
    EXPECT_EQ(trg.Header(), 1);
    EXPECT_EQ(trg.U32(), 2u); // variables
    EXPECT_EQ(trg.U32(), 2u); // triggers
    EXPECT_EQ(trg.U32(), 4u); // mods: pickup, door (2), zone
    EXPECT_EQ(trg.U32(), 14u);
    EXPECT_EQ(trg.U32(), 1u);
    // Variable 0: "count", triggered by trigger 0.
    std::string name;
    for (int i = 0; i < 32; ++i) {
        name += char(trg.U8());
    }
    EXPECT_EQ(name, std::string("count") + std::string(27, '\0'));
    EXPECT_EQ(trg.S32(), 0);
    EXPECT_EQ(trg.U32(), 1u);
    EXPECT_EQ(trg.S32(), 0);
    name.clear();
    for (int i = 0; i < 32; ++i) {
        name += char(trg.U8());
    }
    EXPECT_EQ(name, "a_variable_name_longer_than_thir"); // cut at 32
    EXPECT_EQ(trg.S32(), 7);
    EXPECT_EQ(trg.U32(), 0u);
    // Trigger 0: compare 2, variable 0, value 3, conditions go and "" (-1).
    EXPECT_EQ(trg.U8(), 2);
    EXPECT_EQ(trg.S32(), 0);
    EXPECT_EQ(trg.S32(), 3);
    EXPECT_EQ(trg.U32(), 2u);
    EXPECT_EQ(trg.S32(), 0);
    EXPECT_EQ(trg.S32(), -1);
    // Trigger 1: its variable names nothing.
    EXPECT_EQ(trg.U8(), 1);
    EXPECT_EQ(trg.S32(), -1);
    trg.Skip(4 + 4 + 4);
    // Mods: the pickup's, then the door's two (linked), then the zone's.
    const int32 next[4] = {-1, 2, -1, -1};
    const int32 operands[4] = {1, 0, 0, 2};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(trg.S32(), operands[m]) << m;
        trg.Skip(4 + 4 + 4);
        EXPECT_EQ(trg.S32(), next[m]) << m;
    }
    // Events: code, then the first parameter as the table gives it.
    struct Event {
        uint8 code;
        int16 p0, p1, p2;
    };
    const Event events[] = {{0, 0, 0, 0},   {0, -1, 0, 0},
                            {1, 0, 5, 6},   {2, 0, 0, 0},
                            {8, 0, 0, 0},   {9, 0, 0, 0},
                            {10, 0, 0, 0},  {16, 0, 0, 0},
                            {18, 0, 0, 0},  {18, 1, 0, 0},
                            {19, 0, 0, 0},  {21, 0, 0, 0},
                            {27, 0, 4, 30}, {30, 12, -1, int16(70000 & 0xFFFF)}};
    for (const Event& e : events) {
        SCOPED_TRACE(int(e.code));
        EXPECT_EQ(trg.U8(), e.code);
        EXPECT_EQ(trg.S16(), e.p0);
        EXPECT_EQ(trg.S16(), e.p1);
        EXPECT_EQ(trg.S16(), e.p2);
        trg.Skip(2 * 29);
    }
    // The condition: triggers 0 and -1, events 0 to 13.
    EXPECT_EQ(trg.U32(), 2u);
    EXPECT_EQ(trg.S32(), 0);
    EXPECT_EQ(trg.S32(), -1);
    EXPECT_EQ(trg.U32(), 14u);
    for (int32 i = 0; i < 14; ++i) {
        EXPECT_EQ(trg.S32(), i);
    }
    EXPECT_TRUE(trg.AtEnd());

    EXPECT_EQ(Written("all", "txt"), "Hello\r\n\r\n");
    Bytes msg(Written("all", "msg"));
    EXPECT_EQ(msg.Header(), 1);
    EXPECT_EQ(msg.U16(), 2);
    EXPECT_EQ(msg.U32(), 0u);
    EXPECT_TRUE(msg.AtEnd());

    // The pickup: its mod is the first; group room0 found by position.
    Bytes pic(Written("all", "pic"));
    EXPECT_EQ(pic.Header(), 1);
    EXPECT_EQ(pic.U16(), 1);
    EXPECT_EQ(pic.U16(), 1);      // generation type
    EXPECT_EQ(pic.U16(), 2);      // regeneration type
    EXPECT_EQ(pic.F32(), 3.0f);   // generation delay
    EXPECT_EQ(pic.F32(), 4.0f);   // life span
    EXPECT_EQ(pic.F32(), 100.0f); // origin x
    EXPECT_EQ(pic.F32(), 50.0f);  // y and z exchanged
    EXPECT_EQ(pic.F32(), 100.0f);
    EXPECT_EQ(pic.U16(), 0); // group
    EXPECT_EQ(pic.U16(), 0); // type
    EXPECT_EQ(pic.U16(), 0); // mod
    EXPECT_TRUE(pic.AtEnd());

    // The door: slots 0 to 3, slot 1 holds mods 1 and 2.
    Bytes bgo(Written("all", "bgo"));
    EXPECT_EQ(bgo.Header(), 3);
    EXPECT_EQ(bgo.U16(), 1);
    EXPECT_EQ(bgo.Text(), "models/door.mx");
    EXPECT_EQ(bgo.U16(), 1);
    EXPECT_EQ(bgo.U16(), 0); // room0's box reaches x = 512
    bgo.Skip(36);
    EXPECT_EQ(bgo.U16(), 0xFFFF);
    EXPECT_EQ(bgo.U16(), 1);
    EXPECT_EQ(bgo.U16(), 0xFFFF);
    EXPECT_EQ(bgo.U16(), 0xFFFF);
    EXPECT_EQ(bgo.S32(), -1); // requirePickup
    EXPECT_EQ(bgo.U16(), 3);  // openedBy
    EXPECT_EQ(bgo.U16(), 1);  // locked
    EXPECT_EQ(bgo.U16(), 0);
    EXPECT_TRUE(bgo.AtEnd());

    // Enemies: the wingman's formation link is the pilot.
    Bytes nme(Written("all", "nme"));
    EXPECT_EQ(nme.Header(), 3);
    EXPECT_EQ(nme.U16(), 2);
    EXPECT_EQ(nme.U16(), 1); // room1 by name
    nme.Skip(2 + 2 + 36 + 2 + 4 + 2);
    EXPECT_EQ(nme.S16(), -1);
    nme.Skip(4);
    EXPECT_EQ(nme.U16(), 1); // by position
    nme.Skip(2 + 2 + 36 + 2 + 4 + 2);
    EXPECT_EQ(nme.S16(), 0);

    // Water: two records, the first texture, fill rate and damage per second times 60.
    Bytes wat(Written("all", "wat"));
    EXPECT_EQ(wat.Header(), 1);
    EXPECT_EQ(wat.U16(), 2);
    EXPECT_EQ(wat.Text(), "water.png");
    EXPECT_EQ(wat.U16(), 3); // groups
    wat.Skip(3 * 6);
    EXPECT_EQ(wat.U16(), 1);
    wat.Skip(12 + 24);
    EXPECT_EQ(wat.U8(), 0); // blue
    EXPECT_EQ(wat.U8(), 127);
    EXPECT_EQ(wat.U8(), 255);
    EXPECT_EQ(wat.U8(), 255);
    wat.Skip(8);
    EXPECT_EQ(wat.F32(), 30.0f);
    wat.Skip(12);
    EXPECT_EQ(wat.U16(), 0xFFFF);
    EXPECT_EQ(wat.U16(), 0xFFFF);
    EXPECT_EQ(wat.U16(), 6);

    // Path nodes: p0 and p1 (same network, 512 apart within the reach of (40 + 40) x 8, seeing each
    // other through the doorway) link each other; p2 keeps its own link.
    Bytes nod(Written("all", "nod"));
    EXPECT_EQ(nod.Header(), 1);
    EXPECT_EQ(nod.U32(), 3u);
    const int32 links[3] = {1, 0, 0};
    for (int n = 0; n < 3; ++n) {
        nod.Skip(2 + 12 + 4 + 4 + 2);
        const uint16 count = nod.U16();
        ASSERT_EQ(count, 1) << n;
        for (uint16 k = 0; k < count; ++k) {
            EXPECT_EQ(nod.S32(), links[n]);
        }
    }
}

TEST_F(LevelImportTest, WithoutAConditionNoTriggerFileIsWrittenAndModsAreEmpty)
{
    std::string text = AllActors();
    text.replace(text.find("condition {"), 9, "noCondition");
    ASSERT_TRUE(Import("nocond", text)) << m_app.log;
    EXPECT_FALSE(Exists("nocond", "trg"));
    EXPECT_FALSE(Exists("nocond", "txt"));
    Bytes pic(Written("nocond", "pic"));
    pic.Header();
    pic.Skip(2 + 2 + 2 + 8 + 12 + 2 + 2);
    EXPECT_EQ(pic.U16(), 0xFFFF);
}

TEST_F(LevelImportTest, RefusedMapsChangeNothingOnDisk)
{
    ASSERT_TRUE(Import("keep", AllActors()));
    const std::string mxv = Written("keep", "mxv");
    struct Case {
        std::string text;
        const char* message;
    };
    const std::string portalOnly =
        "group \"hole\"\nface 4 \"textures/x_portal.png\" 0 0 \"\" { 0 0 0 0 0 1 1 1 1 0 0 0 0 1 1 1 1 1 0 0 0 1 1 "
        "1 0 1 0 0 0 1 1 1 }\n";
    const std::string glassOnly =
        "group \"pane\"\nface 3 \"textures/glass.png\" 0 1 \"\" { 0 0 0 0 0 1 1 1 1 0 0 0 0 1 1 1 1 1 0 0 0 1 1 1 }\n";
    std::string bigAnimated = AllActors();
    bigAnimated.replace(bigAnimated.find("face 4 \"textures/screen.png\""), 6, "face 5");
    bigAnimated.replace(bigAnimated.find("2064 0 0 1 0 200 200 200 }"), 26,
                        "2064 0 0 1 0 200 200 200  2032 0 0 0.5 0 200 200 200 }");
    const Case cases[] = {
        {AllActors() + "\npickup { type x }", "maps/keep.map : x is not a number\n(line = "},
        {roomtest::MapText(roomtest::BoxRoom()) + portalOnly, "group \"hole\" has nothing to draw"},
        {roomtest::MapText(roomtest::BoxRoom()) + glassOnly, "group \"pane\" has nothing to draw"},
        {bigAnimated, "has 5 vertices; an animated face may have at most 4"},
        {"// no group", "holds no group"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_app.log.clear();
        EXPECT_FALSE(Import("keep", c.text));
        EXPECT_TRUE(m_app.Contains(c.message)) << m_app.log;
        EXPECT_EQ(Written("keep", "mxv"), mxv);
        EXPECT_EQ(WrittenExtensions("keep").size(), 17u);
        EXPECT_FALSE(fs::exists(m_base / "levels" / ".keep.new"));
    }
    // A good import of another map takes the place of the whole set: no stale files.
    ASSERT_TRUE(Import("keep", roomtest::MapText(roomtest::BoxRoom(), kStart)));
    EXPECT_EQ(WrittenExtensions("keep"), (Strings{"bsp", "mxv", "pbs"}));
    EXPECT_FALSE(fs::exists(m_base / "levels" / ".keep.old"));
}

TEST_F(LevelImportTest, AFolderThatCannotBeMadeFailsWithItsName)
{
    // "levels" is a file: no folder can be made under it.
    std::ofstream(m_base / "levels") << "x";
    EXPECT_FALSE(Import("box", roomtest::MapText(roomtest::BoxRoom(), kStart)));
    EXPECT_TRUE(m_app.Contains("importrl2tomxl: Unable to create")) << m_app.log;
}

} // namespace
