// ctest-process: shared
// The vertex-normal tool: normals across a seam between groups, positions that are only close,
// a flat quad, an untouched vertex, the index against the all-faces scan and jobs on and off
// (identical bytes), the refusals of damaged geometry, and the two commands.
#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/levelWriter.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingApp.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "core/engine.h"
#include "game/corvathGame.h"
#include "tools/toolCommands.h"
#include "tools/vnlTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace zadTest;

namespace {

MXVVertex VNLTestVertex(float x, float y, float z)
{
    MXVVertex v;
    v.position = {x, y, z};
    return v;
}

// Two groups. Group 0: a flat quad (file axes, y up) from x = 0 to 1 facing up, and one vertex no
// triangle uses. Group 1: a quad from x = 1 to 2 rising to y = 1 (its own normal), sharing the
// seam at x = 1, and a vertex 1e-4 beside the seam.
MXVFile VNLTestLevel()
{
    MXVFile mxv;
    mxv.textures = {"a.png"};
    MXVGroup g0;
    MXVCell c0;
    c0.vertices = {VNLTestVertex(0, 0, 0), VNLTestVertex(1, 0, 0), VNLTestVertex(1, 0, 1), VNLTestVertex(0, 0, 1),
                   VNLTestVertex(5, 5, 5)};
    MXVTexGroup t0;
    t0.triangles = {MXVTriangle{{0, 1, 2}, {0, 1, 0}}, MXVTriangle{{0, 2, 3}, {0, 1, 0}}};
    c0.texGroups = {t0};
    g0.cells = {c0};
    MXVGroup g1;
    MXVCell c1;
    const float s = 1.0f / std::sqrt(2.0f);
    c1.vertices = {VNLTestVertex(1, 0, 0), VNLTestVertex(2, 1, 0), VNLTestVertex(2, 1, 1), VNLTestVertex(1, 0, 1),
                   VNLTestVertex(1.0001f, 0, 0.5f)};
    MXVTexGroup t1;
    t1.triangles = {MXVTriangle{{0, 1, 2}, {-s, s, 0}}, MXVTriangle{{0, 2, 3}, {-s, s, 0}},
                    MXVTriangle{{4, 1, 2}, {-s, s, 0}}};
    c1.texGroups = {t1};
    // A second cell: its indices count from its own first vertex.
    MXVCell c2;
    c2.vertices = {VNLTestVertex(9, 0, 0), VNLTestVertex(9, 0, 1), VNLTestVertex(8, 0, 0)};
    MXVTexGroup t2;
    t2.triangles = {MXVTriangle{{0, 1, 2}, {0, 1, 0}}};
    c2.texGroups = {t2};
    g1.cells = {c1, c2};
    mxv.groups = {g0, g1};
    return mxv;
}

zadVNLLevel VNLTestRead(const std::string& bytes)
{
    zadVNLLevel level;
    zadStr error;
    EXPECT_TRUE(VNL_ReadGeometry(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), level, error))
        << error.c_str();
    return level;
}

void ExpectSame(const zadVec3& a, const zadVec3& b, const char* what)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(zadVec3)), 0) << what << ": (" << a.x << ", " << a.y << ", " << a.z
                                                       << ") against (" << b.x << ", " << b.y << ", " << b.z << ")";
}

TEST(VNLTool, NormalsAreSharedAcrossTheSeamOnlyByExactlyEqualPositions)
{
    zadVNLLevel level = VNLTestRead(WriteMXV(VNLTestLevel()));
    ASSERT_EQ(level.groups.Length(), 2u);
    ASSERT_EQ(level.groups[1].positions.Length(), 8u) << "both cells of the group";
    VNL_ComputeNormals(level, false);
    const zadVNLGroup& g0 = level.groups[0];
    const zadVNLGroup& g1 = level.groups[1];
    // The seam: group 0's vertices 1 and 2 are group 1's 0 and 3.
    ExpectSame(g0.normals[1], g1.normals[0], "seam, first corner");
    ExpectSame(g0.normals[2], g1.normals[3], "seam, second corner");
    // World axes are (x, z, y): the flat quad faces +z.
    const zadVec3 up(0.0f, 0.0f, 1.0f);
    // One refinement of the fast inverse square root leaves lengths within 0.2 % of 1.
    for (uint32 v : {0u, 3u}) {
        EXPECT_NEAR(g0.normals[v].x, up.x, 2e-3f);
        EXPECT_NEAR(g0.normals[v].y, up.y, 2e-3f);
        EXPECT_NEAR(g0.normals[v].z, up.z, 2e-3f);
    }
    EXPECT_LT(g0.normals[1].x, -0.1f) << "the seam leans towards the rising quad's normal";
    // The vertex beside the seam takes only its own face.
    EXPECT_NEAR(g1.normals[4].x, -0.7071f, 2e-3f);
    EXPECT_NEAR(g1.normals[4].z, 0.7071f, 2e-3f);
    // No triangle touches group 0's vertex 4.
    ExpectSame(g0.normals[4], zadVec3(0.0f, 0.0f, 0.0f), "untouched");
    // The second cell's indices are its own.
    EXPECT_NEAR(g1.normals[5].z, 1.0f, 2e-3f);
}

TEST(VNLTool, TheIndexJobsAndTheScanWriteIdenticalBytes)
{
    // A level with many shared corners: the 4 x 4-room grid of the benchmarks is larger; the
    // two-group level and a copy of it shifted onto itself make every position shared.
    MXVFile mxv = VNLTestLevel();
    mxv.groups.push_back(mxv.groups[1]);
    mxv.groups.push_back(mxv.groups[0]);
    const std::string bytes = WriteMXV(mxv);
    zadArray<uint8> scanned, indexed, jobbed;
    zadVNLLevel a = VNLTestRead(bytes);
    VNL_ComputeNormalsByScan(a);
    VNL_Write(a, scanned);
    zadVNLLevel b = VNLTestRead(bytes);
    VNL_ComputeNormals(b, false);
    VNL_Write(b, indexed);
    jobtest::UseWorkers(2);
    zadVNLLevel c = VNLTestRead(bytes);
    VNL_ComputeNormals(c, true);
    VNL_Write(c, jobbed);
    ASSERT_EQ(scanned.Length(), indexed.Length());
    EXPECT_EQ(std::memcmp(&scanned[0], &indexed[0], scanned.Length()), 0);
    ASSERT_EQ(indexed.Length(), jobbed.Length());
    EXPECT_EQ(std::memcmp(&indexed[0], &jobbed[0], indexed.Length()), 0);
    // Header: "TYMO", 1, four groups, then group 0's five vertices.
    const uint8 header[16] = {'T', 'Y', 'M', 'O', 1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&scanned[0], header, 16), 0);
    EXPECT_EQ(scanned.Length(), 12u + 4u * 4u + 12u * (5u + 8u + 8u + 5u));
}

TEST(VNLTool, DamagedGeometryIsRefused)
{
    std::string good = WriteMXV(VNLTestLevel());
    // The geometry ends where the group descriptions begin; every cut before that is refused.
    zadVNLLevel level;
    zadStr error;
    size_t geometryEnd = 0;
    for (size_t cut = 8; cut < good.size(); ++cut) {
        if (VNL_ReadGeometry(reinterpret_cast<const uint8*>(good.data()), cut, level, error)) {
            geometryEnd = cut;
            break;
        }
        EXPECT_EQ(level.groups.Length(), 0u);
    }
    EXPECT_GT(geometryEnd, 100u);

    struct Damage {
        const char* what;
        void (*change)(MXVFile&);
        const char* message;
    };
    const Damage damages[] = {
        {"index past the cell's vertices",
         [](MXVFile& f) { f.groups[1].cells[1].texGroups[0].triangles[0].index[2] = 3; }, "names vertex 3 of 3"},
        {"negative triangle count", nullptr, "negative"},
        {"a position that is not a number",
         [](MXVFile& f) { f.groups[0].cells[0].vertices[0].position[0] = std::nanf(""); }, "not a number"},
        {"a normal that is not a number",
         [](MXVFile& f) { f.groups[0].cells[0].texGroups[0].triangles[0].normal[1] = INFINITY; }, "not a number"},
    };
    for (const Damage& d : damages) {
        MXVFile f = VNLTestLevel();
        std::string bytes;
        if (d.change != nullptr) {
            d.change(f);
            bytes = WriteMXV(f);
        } else {
            bytes = good;
            // Group 0's triangle count: after the header, texture list, group count, cell count,
            // cell header, five vertices, texture-group count and its 8 bytes.
            const size_t at = 8 + 2 + 6 + 2 + 2 + 6 + 5 * 32 + 2 + 8;
            bytes[at + 1] = char(0x80);
        }
        EXPECT_FALSE(VNL_ReadGeometry(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), level, error))
            << d.what;
        EXPECT_NE(std::string(error.c_str()).find(d.message), std::string::npos) << d.what << ": " << error.c_str();
    }
}

// Lists the memory package's names for the tools, as the package file system does.
class VNLTestPak : public MemoryPak {
public:
    void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) override { GetMatchingFiles(out, dir, 1); }
};

// Counts the frames the tool lets the engine run.
class VNLFrameEngine : public zadEngine {
public:
    void RunSingleFrame() override { ++frames; }
    int frames = 0;
};

class VNLCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_savedPak = zad::cPakFile;
        zad::cPakFile = &m_pak;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        Tools_RegisterCommands();
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_savedCwd.c_str()), 0);
        zad::cPakFile = m_savedPak;
        zadPlatform::cApp = m_savedApp;
        zad::cEngine = m_savedEngine;
    }
    size_t Count(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = m_app.log.find(text); at != std::string::npos; at = m_app.log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    filetest::TempDir m_dir;
    VNLFrameEngine m_engine;
    zadEngine* m_savedEngine = nullptr;
    VNLTestPak m_pak;
    RecordingApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    zadPakFile* m_savedPak = nullptr;
    std::string m_savedCwd;
};

TEST_F(VNLCommandTest, OneLevelIsWrittenAndBadInputEndsOnlyTheCommandLeavingTheOldFile)
{
    m_pak.Add("levels/two/two.mxv", WriteMXV(VNLTestLevel()));
    Cmd_Execute("generateVNLData levels/two/two.mxv");
    EXPECT_EQ(m_app.log, "GenerateVNLForLevel - Writing two.vnl\nDone\n");
    EXPECT_EQ(m_engine.frames, 1) << "one frame shows the line before the work";
    const std::string written = filetest::ReadFile(m_dir / "two.vnl");
    zadArray<uint8> expected;
    zadVNLLevel level = VNLTestRead(WriteMXV(VNLTestLevel()));
    VNL_ComputeNormalsByScan(level);
    VNL_Write(level, expected);
    ASSERT_EQ(written.size(), expected.Length());
    EXPECT_EQ(std::memcmp(written.data(), &expected[0], written.size()), 0);

    std::string damaged = WriteMXV(VNLTestLevel());
    damaged.resize(200);
    m_pak.Add("levels/two/two.mxv", damaged);
    m_pak.Add("levels/foreign/two.mxv", "XXXX\x03\0\0\0");
    const struct {
        const char* command;
        const char* warning;
    } refusals[] = {
        {"generateVNLData levels/none/none.mxv", "GenerateVNLForLevel - Unable to open levels/none/none.mxv\n"},
        {"generateVNLData levels/foreign/two.mxv",
         "GenerateVNLForLevel - Incompatible MXV file levels/foreign/two.mxv\n"},
        {"generateVNLData levels/two/two.mxv", "GenerateVNLForLevel - Damaged MXV file levels/two/two.mxv"},
    };
    for (const auto& r : refusals) {
        m_app.log.clear();
        Cmd_Execute(r.command);
        EXPECT_EQ(m_app.log.rfind(r.warning, 0), 0u) << r.command << ": " << m_app.log;
        EXPECT_EQ(filetest::ReadFile(m_dir / "two.vnl"), written) << "the old output stays: " << r.command;
    }
}

// A written file whose rename over the old one fails (a folder takes its name once it was opened)
// is reported, and the command says it wrote nothing; the walk over every level goes on past it.
TEST_F(VNLCommandTest, AFileThatCannotBePutInPlaceIsReportedAsNotWritten)
{
    m_pak.Add("levels/two/two.mxv", WriteMXV(VNLTestLevel()));
    m_pak.Add("levels/three/three.mxv", WriteMXV(VNLTestLevel()));
    zadTest::FolderInTheWayFiles blocked("two.vnl");
    EXPECT_FALSE(Tools_GenerateVNLForLevel("levels/two/two.mxv"));
    EXPECT_EQ(m_app.log, "GenerateVNLForLevel - Writing two.vnl\nGenerateVNLForLevel - Could not write two.vnl\n");
    m_app.log.clear();
    std::filesystem::remove_all(m_dir / "two.vnl");
    Cmd_Execute("generateVNLDataForAllLevels");
    EXPECT_EQ(blocked.Blocked(), 2);
    EXPECT_EQ(Count("GenerateVNLForLevel - Could not write two.vnl\n"), 1u) << m_app.log;
    EXPECT_EQ(Count("Done\n"), 1u) << m_app.log;
    EXPECT_TRUE(std::filesystem::is_regular_file(m_dir / "three.vnl"));
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "two.vnl"));
}

// Through the real package file system, base and mod packages made by zip and a loose copy of a
// level on disk: the walk takes every geometry file under "levels/" (".MXV" too, nothing else) as
// the listing gives it. In developer mode the loose file and both packages' copies of a level are
// one name, written once; without it the loose file is not listed and a level in two packages is
// listed, and written, once per package.
TEST_F(VNLCommandTest, AllLevelsWritesEachGeometryFileAsOftenAsThePackageListingNamesIt)
{
    filetest::TempDir base;
    filetest::TempDir staging;
    const std::string level = WriteMXV(VNLTestLevel());
    auto stage = [&](const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(staging / name).parent_path());
        std::ofstream(staging / name, std::ios::binary) << bytes;
    };
    auto zip = [&](const std::string& package, const std::string& members) {
        const std::string command = "cd '" + staging.Path() + "' && zip -q -X '" + package + "' " + members;
        return std::system(command.c_str()) == 0;
    };
    stage("levels/two/two.mxv", level);
    stage("levels/big/BIG.MXV", level);
    stage("levels/two/two.bsp", "not geometry");
    ASSERT_TRUE(zip(base / "CorvathTQ.zpf", "levels/two/two.mxv levels/big/BIG.MXV levels/two/two.bsp"));
    std::filesystem::create_directories(base / "mods");
    ASSERT_TRUE(zip(base / "mods/mod.zpf", "levels/two/two.mxv"));
    std::filesystem::create_directories(base / "levels/two");
    std::ofstream(base / "levels/two/two.mxv", std::ios::binary) << level;

    const std::string savedDeveloper = developer.GetString();
    zad::cPakFile = m_savedPak; // the game's package file system
    const char* arguments[] = {"corvath", "-basepath", base.Path().c_str()};
    const struct {
        const char* developer;
        size_t two;
    } cases[] = {{"1", 1}, {"0", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.developer);
        developer.Set(c.developer);
        PakFile_SetCommandLine(3, arguments);
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile(zadPakFileLocal::kBasePackageName, true);
        zad::cPakFile->LoadModPackages();
        m_app.log.clear();
        m_engine.frames = 0;
        Cmd_Execute("generateVNLDataForAllLevels");
        zad::cPakFile->Shutdown();
        EXPECT_EQ(Count("Writing two.vnl\n"), c.two) << m_app.log;
        EXPECT_EQ(Count("Writing BIG.vnl\n"), 1u) << m_app.log;
        EXPECT_EQ(Count("Writing"), c.two + 1) << m_app.log;
        EXPECT_EQ(m_engine.frames, int(2 * (c.two + 1))) << "one before each level's work and one after it";
        EXPECT_TRUE(std::filesystem::exists(m_dir / "BIG.vnl"));
        EXPECT_FALSE(std::filesystem::exists(m_dir / "two.bsp.vnl"));
    }
    developer.Set(savedDeveloper.c_str());
    PakFile_SetCommandLine(0, nullptr);
    zad::cPakFile = &m_pak;
}

} // namespace
