// ctest-process: shared
// The level's debug and export commands on the two-room fixture: the files they write (compared
// with goldens), their usage lines and their warnings.
#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/levelHelpers.h"

#include "core/cmd.h"
#include "game/level/corvathLevel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zadTest;

namespace {

// Runs the level's debug console commands on a small two-group level and compares the log and the
// written files with exact text. The commands write under bare file names, so the fixture makes a
// temporary folder the working directory before each test and reads the results back from there. A
// test loads the level, which also empties the log, then executes a command line and checks the
// log first and the file second. The working directory belongs to the whole process, so it is put
// back after each test.
class LevelDebugTest : public LevelFixtureTest {
protected:
    void SetUp() override
    {
        LevelFixtureTest::SetUp();
        Level_RegisterDebugCommands(); // as the game's start-up does
        m_savedDir = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
    }
    void TearDown() override
    {
        // Tests that share this process would otherwise start in this test's folder. It is put
        // back here because m_dir is destroyed only after TearDown.
        std::filesystem::current_path(m_savedDir);
        LevelFixtureTest::TearDown();
    }
    std::string Read(const char* name)
    {
        // Binary mode keeps line ends as written, so the goldens match byte for byte. A file that
        // cannot be opened reads as an empty string, which then fails against its golden.
        std::ifstream in(std::filesystem::path(m_dir.Path()) / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const char* name) { return std::filesystem::exists(std::filesystem::path(m_dir.Path()) / name); }
    void LoadTwoRooms(const LevelFixture& f = TwoRoomsLevel())
    {
        Install(f);
        ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
        // Drops whatever loading logged, so that tests can compare the whole log with a command's
        // own output.
        m_app.log.clear();
    }

    // googletest builds a new fixture object for each test, so no test sees files that another one
    // wrote.
    filetest::TempDir m_dir;
    std::filesystem::path m_savedDir;
};

TEST_F(LevelDebugTest, PrintBSPWritesTheGroupsTreeAndItsPortals)
{
    LoadTwoRooms();
    Cmd_Execute("printbsp 0");
    EXPECT_EQ(m_app.log, "Wrote \"bspoutput.txt\"\n");
    // Each line is a node number, then a plane as normal and distance, indented one space per
    // level of depth. The portal's tree starts at node 12, so numbering does not restart for each
    // tree.
    EXPECT_EQ(Read("bspoutput.txt"), "0: 1.000000 0.000000 0.000000 100.000000\n"
                                     " 1: -1.000000 0.000000 0.000000 100.000000\n"
                                     "  2: 0.000000 0.000000 1.000000 100.000000\n"
                                     "   3: 0.000000 0.000000 -1.000000 100.000000\n"
                                     "    4: 0.000000 1.000000 0.000000 100.000000\n"
                                     "     5: 0.000000 -1.000000 0.000000 100.000000\n"
                                     "\n"
                                     "Portal plane: -1.000000 0.000000 0.000000 100.000000\n"
                                     "BSP:\n"
                                     "12: 0.000000 0.000000 1.000000 50.000000\n"
                                     " 13: 0.000000 0.000000 -1.000000 50.000000\n"
                                     "  14: 0.000000 1.000000 0.000000 50.000000\n");
}

TEST_F(LevelDebugTest, PrintVisTreeWritesEachPortalsTree)
{
    LoadTwoRooms();
    Cmd_Execute("printvistree 1");
    EXPECT_EQ(m_app.log, "Wrote \"vistreeoutput.txt\"\n");
    EXPECT_EQ(Read("vistreeoutput.txt"), "---portal 0---\n"
                                         "0\n"
                                         " 0\n"
                                         "  0\n");
}

TEST_F(LevelDebugTest, TheDumpsWriteOneBlockPerGroup)
{
    LoadTwoRooms();
    Cmd_Execute("dumpgroupsounddistance");
    Cmd_Execute("dumpdirectvisibility");
    // The log is not cleared between the two commands, so both lines stand in it in order. These
    // files are named after the level, while printbsp and printvistree use fixed names.
    EXPECT_EQ(m_app.log, "Wrote \"tworooms_sounddistance.txt\"\nWrote \"tworooms_directvisibility.txt\"\n");
    const std::string rule = "----------------------------------------\n";
    // Each group lists all groups, itself included at distance 0, and the 200 between the two
    // rooms appears in both directions.
    EXPECT_EQ(Read("tworooms_sounddistance.txt"), "Group 00\n" + rule +
                                                      "    00: 0.000000\n"
                                                      "    01: 200.000000\n"
                                                      "\n"
                                                      "Group 01\n" +
                                                      rule +
                                                      "    00: 200.000000\n"
                                                      "    01: 0.000000\n"
                                                      "\n");
    // Unlike the distances, a group's own number is left out here: group 00 lists only 01.
    EXPECT_EQ(Read("tworooms_directvisibility.txt"),
              "Group 00\n" + rule + "    01\n\nGroup 01\n" + rule + "    00\n\n");
}

TEST_F(LevelDebugTest, ExportLevelToObjWritesTheMaterialsAndEveryGroup)
{
    LevelFixture f = TwoRoomsLevel();
    // A vertex that no triangle uses: the next group's faces still find their vertices.
    f.mxv.groups[0].cells[0].vertices.push_back(MXVVertex{{0, 0, 0}, 0xffffffffu, 0, 0});
    LoadTwoRooms(f);
    Cmd_Execute("exportleveltoobj");
    EXPECT_EQ(m_app.log, "");
    const std::string material = "Ka 1.000000 1.000000 1.000000\n"
                                 "Kd 0.640000 0.640000 0.640000\n"
                                 "Ks 0.500000 0.500000 0.500000\n"
                                 "Ke 0.000000 0.000000 0.000000\n"
                                 "Ni 1.000000\n"
                                 "d 1.000000\n";
    // The dot in "floor.metal" is part of the material's name: ".png" is added after it and does
    // not replace ".metal".
    EXPECT_EQ(Read("tworooms.mtl"), "newmtl wall\n" + material + "map_Kd textures/wall.png\n\n" +
                                        "newmtl floor.metal\n" + material + "map_Kd textures/floor.metal.png\n\n");
    const std::string obj = Read("tworooms.obj");
    // rfind from position 0 tests only the start of the text. The coordinate -0.390625 is -100 /
    // 256, which fits the planes at distance 100 that printbsp lists.
    EXPECT_EQ(obj.rfind("mtllib tworooms.mtl\n\no west\nv -0.390625 -0.390625 -0.390625\nvt ", 0), 0u) << obj;
    EXPECT_NE(obj.find("usemtl wall\nf 7/7/7 3/3/3 1/1/1\n"), std::string::npos);
    // Group 0 wrote 9 vertices, so group 1's first face starts at 10.
    EXPECT_NE(obj.find("\n\no east\n"), std::string::npos);
    // OBJ indices count from 1 through the whole file, so these are corners 7, 3 and 1 of the
    // other room moved on by 9. An offset that skipped the unused vertex would give 15, 11 and 9.
    EXPECT_NE(obj.find("usemtl floor.metal\nf 16/16/16 12/12/12 10/10/10\n"), std::string::npos);
    // Counts lines by their first characters. The leading newline ties a match to a line start,
    // and the space after "v" keeps "vt" and "vn" lines out of the "v" count.
    auto lines = [&obj](const char* start) {
        size_t n = 0;
        for (size_t at = obj.find(start); at != std::string::npos; at = obj.find(start, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(lines("\nf "), 24u);
    // 9 vertices from group 0, the unused one included, and 8 from group 1. Positions, texture
    // coordinates and normals share one index per corner, so their counts must agree.
    EXPECT_EQ(lines("\nv "), 17u);
    EXPECT_EQ(lines("\nvt "), 17u);
    EXPECT_EQ(lines("\nvn "), 17u);
}

// A dump whose file cannot take the old one's place (a folder put there once it was opened) warns
// that it was not written and never says it was.
TEST_F(LevelDebugTest, ADumpThatCannotBePutInPlaceWarns)
{
    LoadTwoRooms();
    // exportleveltoobj stands here twice because it writes two files, and each is blocked in its
    // own run.
    const struct {
        const char* command;
        const char* file;
    } cases[] = {
        {"printbsp 0", "bspoutput.txt"},
        {"printvistree 1", "vistreeoutput.txt"},
        {"dumpgroupsounddistance", "tworooms_sounddistance.txt"},
        {"dumpdirectvisibility", "tworooms_directvisibility.txt"},
        {"exportleveltoobj", "tworooms.mtl"},
        {"exportleveltoobj", "tworooms.obj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        m_app.log.clear();
        {
            FolderInTheWayFiles blocked(c.file);
            Cmd_Execute(c.command);
            // Shows that the command really met the blocked file, so the warning below has the
            // intended cause.
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_NE(m_app.log.find(std::string("Could not write \"") + c.file + "\"\n"), std::string::npos) << m_app.log;
        EXPECT_EQ(m_app.log.find("Wrote"), std::string::npos) << m_app.log;
        // Clears the name for the next case. A folder left at tworooms.mtl would also get in the
        // way of the last case, whose command writes that file too.
        std::filesystem::remove_all(std::filesystem::path(m_dir.Path()) / c.file);
    }
}

TEST_F(LevelDebugTest, UsageLinesAndWarnings)
{
    struct Case {
        const char* line;
        const char* log;
    };
    // Without a level.
    for (const Case& c :
         {Case{"printbsp", "printbsp group ID\n"}, Case{"printbsp 0", "warning: No level is loaded\n"},
          Case{"printvistree", "printvistree group ID\n"}, Case{"printvistree 0", "warning: No level is loaded\n"},
          Case{"exportleveltoobj", "warning: No level is loaded\n"},
          Case{"dumpgroupsounddistance", "warning: No level is loaded\n"},
          Case{"dumpdirectvisibility", "warning: No level is loaded\n"}}) {
        m_app.log.clear();
        Cmd_Execute(c.line);
        // A missing argument is reported before the missing level: "printbsp" alone gives its
        // usage line even though nothing is loaded.
        EXPECT_EQ(m_app.log, c.log) << c.line;
    }
    LoadTwoRooms();
    // The level has groups 0 and 1, so -1 and 2 are the nearest numbers outside the range on
    // either side.
    for (const Case& c : {Case{"printbsp -1", "warning: Group ID out of range\n"},
                          Case{"printbsp 2", "warning: Group ID out of range\n"},
                          Case{"printvistree -1", "warning: Group ID out of range\n"},
                          Case{"printvistree 2", "warning: Group ID out of range\n"}}) {
        m_app.log.clear();
        Cmd_Execute(c.line);
        EXPECT_EQ(m_app.log, c.log) << c.line;
    }
    // The level stays loaded and group 0 is valid, so the cleared flag is the only reason left to
    // refuse.
    Level().m_bBSPLoaded = false;
    m_app.log.clear();
    Cmd_Execute("printbsp 0");
    EXPECT_EQ(m_app.log, "warning: No BSP is loaded\n");
    // Covers every refused printbsp and printvistree above: none of them may leave a file behind,
    // not even an empty one.
    EXPECT_FALSE(Exists("bspoutput.txt"));
    EXPECT_FALSE(Exists("vistreeoutput.txt"));
}

} // namespace
