// ctest-process: shared
// The model tools: importobj2mx on fixture OBJs (golden bytes, welding, winding, texture lists,
// the refusals that leave no file), exportmx2obj (golden text, normals, fire points and spot
// effects), the OBJ -> MX -> OBJ round trip, and the OBJ reader zadObjModel.
#include "support/hexLines.h"
#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include "core/cmd.h"
#include "game/model/corvathMX.h"
#include "game/model/corvathCOB.h"
#include "tools/cobText.h"
#include "tools/modelBytes.h"
#include "tools/modelTools.h"
#include "tools/objModel.h"
#include "tools/toolCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zadTest;

namespace {

const char* const kObj = "# two materials, shared corners, another normal index, a degenerate triangle\n"
                         "mtllib two.mtl\n"
                         "o thing\n"
                         "v 1 2 3\n"
                         "v 2 0 0\n"
                         "v 0 2 0\n"
                         "v 1 1 0\n"
                         "vt 0 0.25\n"
                         "vt 1 0\n"
                         "vt 0 1\n"
                         "vn 0 0 1\n"
                         "vn 0 1 0\n"
                         "usemtl red\n"
                         "s off\n"
                         "f 1/1/1 2/2/1 3/3/1\n"
                         "f 2/2/1 4/1/1 3/3/1\n"
                         "usemtl blue\n"
                         "f 1/1/1 2/2/1 4/1/2\n";

const char* const kMtl = "# materials\n"
                         "newmtl red\n"
                         "Kd 1 0 0\n"
                         "map_Kd textures/red.png\n"
                         "newmtl blue\n"
                         "map_Kd textures/blue.png\n";

// text against tests/tools/data/<name> (written there when ZAD_UPDATE_GOLDEN is set).
void ExpectGolden(const std::string& text, const char* name)
{
    const std::string path = std::string(ZAD_TEST_DATA_DIR) + "/" + name;
    if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, filetest::ReadFile(path)) << name;
}

float F32At(const std::string& bytes, size_t at)
{
    float f;
    std::memcpy(&f, bytes.data() + at, 4);
    return f;
}

uint16 U16At(const std::string& bytes, size_t at)
{
    return uint16(uint8(bytes[at]) | (uint8(bytes[at + 1]) << 8));
}

class ModelToolsTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        m_pak->Add("models/src/two.obj", kObj);
        m_pak->Add("models/src/two.mtl", kMtl);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_savedCwd.c_str()), 0);
        zadPlatform::cApp = m_savedApp;
    }
    std::string Output(const char* name) { return filetest::ReadFile(m_dir / name); }
    bool Exists(const char* name) { return std::filesystem::exists(m_dir / name); }
    // The files the tools left in the working directory.
    size_t FileCount()
    {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            (void)entry;
            ++n;
        }
        return n;
    }

    filetest::TempDir m_dir;
    ScopedMemoryPak m_pak;
    RecordingApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    std::string m_savedCwd;
};

TEST_F(ModelToolsTest, ImportWritesTheGoldenModelWhichTheReaderLoads)
{
    ASSERT_TRUE(Tools_ImportObj2MX("models/src/two.obj", "models/"));
    EXPECT_EQ(m_app.log, "");
    const std::string mx = Output("two.mx");
    ExpectGolden(HexLines(mx), "two.mx.golden");
    // Texture list: two names, each the map_Kd text after its first token.
    size_t at = 8;
    EXPECT_EQ(U16At(mx, at), 2);
    at += 2;
    EXPECT_STREQ(mx.c_str() + at, "/red.png");
    at += std::strlen("/red.png") + 1;
    EXPECT_STREQ(mx.c_str() + at, "/blue.png");
    at += std::strlen("/blue.png") + 1;
    EXPECT_EQ(U16At(mx, at), 1);     // groups
    EXPECT_EQ(U16At(mx, at + 2), 1); // lists
    at += 8;
    // Welded: 1/1/1 2/2/1 3/3/1 4/1/1 and 4/1/2 (another normal index).
    EXPECT_EQ(U16At(mx, at), 5);
    at += 2;
    // Vertex 0: (1, 2, 3) x 256 with y and z exchanged; v 0.25 written as 0.75.
    EXPECT_EQ(F32At(mx, at), 256.0f);
    EXPECT_EQ(F32At(mx, at + 4), 768.0f);
    EXPECT_EQ(F32At(mx, at + 8), 512.0f);
    EXPECT_EQ(uint8(mx[at + 16]), 255);
    EXPECT_EQ(F32At(mx, at + 24), 0.0f);
    EXPECT_EQ(F32At(mx, at + 28), 0.75f);
    at += 5 * 32;
    EXPECT_EQ(U16At(mx, at), 2); // texture groups
    at += 2 + 6;
    EXPECT_EQ(U16At(mx, at), 0);     // texture index
    EXPECT_EQ(U16At(mx, at + 2), 2); // triangles
    at += 4;
    // The first triangle 0, 1, 2 is written 2, 1, 0.
    EXPECT_EQ(U16At(mx, at), 2);
    EXPECT_EQ(U16At(mx, at + 4), 0);
    // The second (collinear corners 2, 4, 3) has the zero normal.
    EXPECT_EQ(F32At(mx, at + 20 + 8), 0.0f);
    EXPECT_EQ(F32At(mx, at + 20 + 12), 0.0f);
    EXPECT_EQ(F32At(mx, at + 20 + 16), 0.0f);
    at += 40 + 6;
    EXPECT_EQ(U16At(mx, at), 1); // the second group's texture index
    // The model reader takes it.
    zadRenderResourceRef<zadCorvathMXRenderResource> model(new zadCorvathMXRenderResource(zadStr("models/two.mx")));
    ASSERT_TRUE(model->ReadFromMemory(reinterpret_cast<const uint8*>(mx.data()), mx.size()));
    EXPECT_EQ(model->m_groups[0].m_vertices.Length(), 5u);
    EXPECT_EQ(model->m_groups[0].texGroupList[0].textureGroup.Length(), 2u);
    EXPECT_STREQ(model->m_textureNames[1].c_str(), "textures/blue.png");
}

TEST_F(ModelToolsTest, RefusedInputLeavesNoFile)
{
    struct Case {
        const char* what;
        const char* obj;
        const char* mtl;
        const char* message;
    };
    const Case cases[] = {
        {"missing library", "mtllib none.mtl\nv 0 0 0\n", nullptr, "none.mtl not found\n"},
        {"face before usemtl", "mtllib x.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",
         "newmtl a\nmap_Kd t/a.png\n", "before the first usemtl"},
        {"index outside", "mtllib x.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\nusemtl a\nf 1/1/1 2/1/1 1/1/1\n",
         "newmtl a\nmap_Kd t/a.png\n", "outside"},
        {"negative index", "mtllib x.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\nusemtl a\nf 1/1/1 -1/1/1 1/1/1\n",
         "newmtl a\nmap_Kd t/a.png\n", "outside"},
        {"material without map_Kd", "mtllib x.mtl\nv 0 0 0\nvt 0 0\nvn 0 0 1\nusemtl a\nf 1/1/1 1/1/1 1/1/1\n",
         "newmtl a\nnewmtl b\nmap_Kd t/b.png\n", "map_Kd"},
        {"corner without separators", "mtllib x.mtl\nv 0 0 0\nusemtl a\nf 1 1 1\n", "newmtl a\nmap_Kd t/a.png\n",
         "Invalid token"},
        {"malformed number", "mtllib x.mtl\nv 0 zero 0\n", "newmtl a\nmap_Kd t/a.png\n", "is not a float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.log.clear();
        m_pak->Add("bad/x.obj", c.obj);
        if (c.mtl != nullptr) {
            m_pak->Add("bad/x.mtl", c.mtl);
        } else {
            m_pak->Remove("bad/x.mtl");
        }
        EXPECT_FALSE(Tools_ImportObj2MX("bad/x.obj", "models/"));
        EXPECT_NE(m_app.log.find(c.message), std::string::npos) << m_app.log;
        EXPECT_EQ(FileCount(), 0u);
    }
    m_app.log.clear();
    EXPECT_FALSE(Tools_ImportObj2MX("bad/missing.obj", "models/"));
    EXPECT_EQ(FileCount(), 0u);
    EXPECT_FALSE(Tools_ImportObj2MX("models/src/two.obj", ""));
    EXPECT_EQ(FileCount(), 0u);
}

// Two groups; the first with two texture groups in one list, sharing a vertex whose faces have
// the normals (0, 0, 1) and (0, 1, 0) (file axes); the second continues the vertex numbering. A
// fire point without a link and a spot effect with speed 0 and no sound.
std::string ExportFixture()
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str("a.png");
    b.Str("b.tga");
    b.S16(2);
    b.S16(1);
    b.MXList(0, 4);
    b.MXVertex(0, 0, 0, white, 0, 0.25f);
    b.MXVertex(1, 0, 0, white, 1, 0);
    b.MXVertex(0, 1, 0, white, 0, 1);
    b.MXVertex(0, 0, 1, white, 1, 1);
    b.S16(2);
    b.MXTexGroup(0, 1);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.MXTexGroup(1, 1);
    b.MXTriangle(0, 3, 1, 0, 1, 0);
    b.S16(1);
    b.MXList(0, 3);
    b.MXVertex(5, 0, 0, white, 0, 0);
    b.MXVertex(6, 0, 0, white, 0, 0);
    b.MXVertex(5, 1, 0, white, 0, 0);
    b.S16(1);
    b.MXTexGroup(7, 1);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.S16(0);
    b.S16(0);
    b.U16(1);
    b.S16(1);
    const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0}, u[3] = {0, 0, 1};
    b.MXFirePoint(false, 0, 4, p, d, u);
    b.U16(1);
    const uint8 bgra[4] = {10, 20, 30, 40};
    b.MXSpotFx(3, p, d, u, 1, 0.5f, 0.25f, 0x1FF, 2, bgra, "", 0.5f, 0.0f);
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// The build's translucent mark on an imported model: the list's flag and the alpha of exactly the
// vertices the group's triangles use; a model whose counts or vertex numbers run past its bytes is
// refused and left as it was.
TEST_F(ModelToolsTest, MarkingAGroupTranslucentChecksEveryCountAgainstTheBytes)
{
    ASSERT_TRUE(Tools_ImportObj2MX("models/src/two.obj", "models/"));
    const std::string mx = Output("two.mx");
    size_t at = 10;
    for (uint16 t = U16At(mx, 8); t > 0; --t) {
        at = mx.find('\0', at) + 1;
    }
    const size_t flagsAt = at + 6;
    const size_t countAt = at + 8;
    const uint16 nVerts = U16At(mx, countAt);
    const size_t groupsAt = countAt + 2 + 32 * size_t(nVerts);
    ASSERT_EQ(U16At(mx, groupsAt), 2);
    const size_t firstTrianglesAt = groupsAt + 2 + 10;
    const uint16 firstTris = U16At(mx, groupsAt + 2 + 8);
    const size_t secondAt = firstTrianglesAt + 20 * size_t(firstTris);
    std::vector<bool> used(nVerts, false);
    for (uint16 tri = 0; tri < U16At(mx, secondAt + 8); ++tri) {
        for (size_t k = 0; k < 3; ++k) {
            used[U16At(mx, secondAt + 10 + 20 * size_t(tri) + 2 * k)] = true;
        }
    }

    std::string marked = mx;
    ASSERT_TRUE(Tools_MarkMXTranslucent(reinterpret_cast<uint8*>(marked.data()), marked.size(), 1, 77));
    EXPECT_EQ(uint8(marked[flagsAt]), uint8(mx[flagsAt]) | 1);
    for (uint16 v = 0; v < nVerts; ++v) {
        const size_t alphaAt = countAt + 2 + 32 * size_t(v) + 19;
        EXPECT_EQ(uint8(marked[alphaAt]), used[v] ? 77 : uint8(mx[alphaAt])) << v;
        marked[alphaAt] = mx[alphaAt];
    }
    marked[flagsAt] = mx[flagsAt];
    EXPECT_EQ(marked, mx); // nothing else changed

    auto put16 = [](std::string& b, size_t where, uint16 value) {
        b[where] = char(value & 0xff);
        b[where + 1] = char(value >> 8);
    };
    const struct {
        const char* what;
        uint32 group;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"group 2 of 2", 2, [](std::string&) {}},
        {"texture names without their end", 0, [](std::string& b) { b.resize(12); }},
        {"more texture names than bytes", 0, [&](std::string& b) { put16(b, 8, 0xffff); }},
        {"cut before the vertex count", 0, [&](std::string& b) { b.resize(countAt + 1); }},
        {"more vertices than bytes", 0, [&](std::string& b) { put16(b, countAt, 0xffff); }},
        {"cut inside a group's header", 1, [&](std::string& b) { b.resize(secondAt + 5); }},
        {"more triangles than bytes", 0, [&](std::string& b) { put16(b, groupsAt + 2 + 8, 0xffff); }},
        {"a vertex number past the list", 0, [&](std::string& b) { put16(b, firstTrianglesAt + 2, nVerts); }},
        {"a vertex number past the list in another group", 1,
         [&](std::string& b) { put16(b, firstTrianglesAt, 0xfffe); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = mx;
        c.damage(damaged);
        // Exactly as long as its bytes: a read or write past them is the sanitizer's to catch.
        std::vector<uint8> bytes(damaged.begin(), damaged.end());
        const std::vector<uint8> before = bytes;
        EXPECT_FALSE(Tools_MarkMXTranslucent(bytes.data(), bytes.size(), c.group, 77));
        EXPECT_EQ(bytes, before);
    }
}

TEST_F(ModelToolsTest, ExportWritesTheGoldenText)
{
    m_pak->Add("models/fixture.mx", ExportFixture());
    ASSERT_TRUE(Tools_ExportMX2Obj("models/fixture.mx"));
    EXPECT_EQ(m_app.log, "");
    ExpectGolden(Output("fixture.mtl"), "fixture.mtl.golden");
    ExpectGolden(Output("fixture.obj"), "fixture.obj.golden");
    ExpectGolden(Output("fixture_firepoints.txt"), "fixture_firepoints.golden");
    ExpectGolden(Output("fixture_spotfx.txt"), "fixture_spotfx.golden");
    const std::string obj = Output("fixture.obj");
    // Vertex 0 is shared by normals (0, 0, 1) and (0, 1, 0) of the file: close to (0, 0.7071, 0.7071).
    EXPECT_NE(obj.find("vn 0.000000 0.70"), std::string::npos) << obj;
    EXPECT_NE(obj.find("vt 0.000000 0.750000"), std::string::npos);
    // Stored corners come back in the opposite order; the second group's numbers continue.
    EXPECT_NE(obj.find("o section_0_0_1\nusemtl b\nf 2/2/2 4/4/4 1/1/1\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("f 7/7/7 6/6/6 5/5/5"), std::string::npos) << obj;
    EXPECT_NE(Output("fixture_firepoints.txt").find("type = -1"), std::string::npos);
    const std::string fx = Output("fixture_spotfx.txt");
    EXPECT_NE(fx.find("sfxSpeed = 1.000000"), std::string::npos);
    EXPECT_EQ(fx.find("sfxFile"), std::string::npos);
    EXPECT_NE(fx.find("primary = -1"), std::string::npos);
    EXPECT_NE(fx.find("startDelay = 60.000000"), std::string::npos);
}

// A group's vertices are numbered over all its lists (each list's indices are relative to the
// vertex after the highest the lists before it used), so a group of three lists reaches past 65 535:
// list 0 holds vertices 0-32766, list 1 32767-65533, list 2 65534-65537.
TEST_F(ModelToolsTest, ExportNumbersVerticesOfLargeGroupsPastSixteenBits)
{
    const uint8 white[4] = {255, 255, 255, 255};
    zadModelBytes b;
    b.Header();
    b.S16(1);
    b.Str("a.png");
    b.S16(1);
    b.S16(3);
    const int16 counts[3] = {32767, 32767, 4};
    for (int16 count : counts) {
        b.MXList(0, count);
        for (int16 v = 0; v < count; ++v) {
            b.MXVertex(float(v), 0, 0, white, 0, 0);
        }
        b.S16(1);
        b.MXTexGroup(0, 1);
        b.MXTriangle(int16(count - 3), int16(count - 2), int16(count - 1), 0, 0, 1);
    }
    b.S16(0);
    b.S16(0);
    b.U16(0);
    m_pak->Add("models/large.mx", std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size())));
    ASSERT_TRUE(Tools_ExportMX2Obj("models/large.mx"));
    EXPECT_EQ(m_app.log, "");
    const std::string obj = Output("large.obj");
    // OBJ numbers from 1; stored corners come back in the opposite order.
    EXPECT_NE(obj.find("o section_0_0_0\nusemtl a\nf 32767/32767/32767 32766/32766/32766 32765/32765/32765\n"),
              std::string::npos);
    EXPECT_NE(obj.find("o section_0_1_0\nusemtl a\nf 65534/65534/65534 65533/65533/65533 65532/65532/65532\n"),
              std::string::npos);
    EXPECT_NE(obj.find("o section_0_2_0\nusemtl a\nf 65538/65538/65538 65537/65537/65537 65536/65536/65536\n"),
              std::string::npos)
        << obj.substr(obj.rfind("##list 2"));
}

// Each of the export's files that cannot take the old one's place (a folder put there once it was
// opened) fails the export with a warning that names it; the files written before it stay.
TEST_F(ModelToolsTest, AnExportFileThatCannotBePutInPlaceFailsTheExport)
{
    m_pak->Add("models/fixture.mx", ExportFixture());
    const char* const outputs[] = {"fixture.mtl", "fixture.obj", "fixture_firepoints.txt", "fixture_spotfx.txt"};
    for (const char* blockedName : outputs) {
        SCOPED_TRACE(blockedName);
        for (const char* name : outputs) {
            std::filesystem::remove_all(m_dir / name);
        }
        m_app.log.clear();
        {
            FolderInTheWayFiles blocked(blockedName);
            EXPECT_FALSE(Tools_ExportMX2Obj("models/fixture.mx"));
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_EQ(m_app.log, std::string("Could not write ") + blockedName + "\n");
        EXPECT_TRUE(std::filesystem::is_directory(m_dir / blockedName));
        bool before = true;
        for (const char* name : outputs) {
            if (std::strcmp(name, blockedName) == 0) {
                before = false;
            } else {
                EXPECT_EQ(Exists(name), before) << name;
            }
        }
    }
}

TEST_F(ModelToolsTest, ExportRefusesMissingForeignAndDamagedModels)
{
    m_pak->Add("models/foreign.mx", "XXXX\2\0\0\0");
    std::string damaged = ExportFixture();
    damaged.resize(60);
    m_pak->Add("models/damaged.mx", damaged);
    std::string noTextures = ExportFixture();
    noTextures[8] = 0; // no texture names: the group's texture index has nothing to name
    noTextures.erase(10, 12);
    m_pak->Add("models/notextures.mx", noTextures);
    const std::pair<const char*, const char*> cases[] = {
        {"models/none.mx", "exportmx2obj - Unable to open models/none.mx\n"},
        {"models/foreign.mx", "exportmx2obj - Incompatible MX file models/foreign.mx\n"},
        {"models/damaged.mx", "exportmx2obj - models/damaged.mx is damaged"},
        {"models/notextures.mx", "exportmx2obj - models/notextures.mx is damaged"},
    };
    for (const auto& c : cases) {
        m_app.log.clear();
        EXPECT_FALSE(Tools_ExportMX2Obj(c.first));
        EXPECT_EQ(m_app.log.rfind(c.second, 0), 0u) << m_app.log;
    }
    EXPECT_EQ(FileCount(), 0u);
}

TEST_F(ModelToolsTest, ObjToMXToObjKeepsTheCornersScaledBy256)
{
    ASSERT_TRUE(Tools_ImportObj2MX("models/src/two.obj", "models/"));
    m_pak->AddFile("models/two.mx", m_dir / "two.mx");
    ASSERT_TRUE(Tools_ExportMX2Obj("models/two.mx"));
    const std::string obj = Output("two.obj");
    // Positions x 256 in the OBJ's axes, v restored, the corners in the OBJ's order.
    EXPECT_NE(obj.find("v 256.000000 512.000000 768.000000\nvt 0.000000 0.250000\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("usemtl /red\nf 1/1/1 2/2/2 3/3/3\nf 2/2/2 4/4/4 3/3/3\n"), std::string::npos) << obj;
    EXPECT_NE(obj.find("usemtl /blue\nf 1/1/1 2/2/2 5/5/5\n"), std::string::npos) << obj;
    EXPECT_NE(Output("two.mtl").find("map_Kd textures//red.png"), std::string::npos);
}

TEST_F(ModelToolsTest, ObjModelTable)
{
    m_pak->Add("o/a.obj", "mtllib a.mtl\n"
                          "v 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                          "vt 0 0\nvt 1 0\nvt 0 1\n"
                          "vn 0 0 1\n"
                          "f 1/1/1 2/2/1 3/3/1\n"
                          "usemtl m\n"
                          "f 1/1/1 2/2/1 3/3/1 4/3/1\n"
                          "o first\n"
                          "f 1/1/1 2/2/1 3/3/1\n"
                          "o second\n"
                          "f 1/1/1 2/2/1 3/3/1\n"
                          "o first\n"
                          "f 2/2/1 3/3/1 4/3/1\n");
    m_pak->Add("o/a.mtl", "newmtl m\nmap_Kd tex/m.png\nnewmtl n\n");
    zadObjModel model("o/a.obj");
    EXPECT_TRUE(model.IsValid());
    EXPECT_EQ(model.numVertices, 4u);
    EXPECT_EQ(model.numTexCoords, 3u);
    EXPECT_EQ(model.numNormals, 1u);
    EXPECT_EQ(model.numFaces, 5u);
    ASSERT_NE(model.FindMaterial(zadStr("m")), nullptr);
    EXPECT_STREQ(model.FindMaterial(zadStr("m"))->diffuseMap.c_str(), "tex/m.png");
    // The first face: after the library the last "newmtl" (n) is current.
    ASSERT_EQ(model.meshes.Length(), 4u);
    EXPECT_EQ(model.meshes[0]->material, model.FindMaterial(zadStr("n")));
    EXPECT_NE(model.meshTable.Find(zadStr("n_defaultObject")), nullptr);
    // A four-cornered face stays one polygon; positions are scaled.
    const zadObjMesh* mDefault = &model.meshTable.Find(zadStr("m_defaultObject"))->value;
    ASSERT_EQ(mDefault->polygons.Length(), 1u);
    EXPECT_EQ(mDefault->polygons[0]->NumPoints(), 4u);
    EXPECT_EQ((*mDefault->polygons[0])[0].point.z, 768.0f);
    // Two "o first" lines continue one group; the default group is not listed.
    ASSERT_EQ(model.groups.Length(), 2u);
    EXPECT_STREQ(model.groups[0]->name.c_str(), "first");
    EXPECT_EQ(model.groups[0]->meshes.Length(), 1u);
    EXPECT_EQ(model.meshTable.Find(zadStr("mfirst"))->value.polygons.Length(), 2u);
    EXPECT_EQ(model.usedMaterials.Length(), 2u);

    // Without materials: "_nomaterial" and a null material; an index outside is refused.
    m_pak->Add("o/b.obj", "v 0 0 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\nf 1/1/1 9/1/1 1/1/1\n");
    zadObjModel plain("o/b.obj");
    EXPECT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.numFaces, 1u);
    ASSERT_NE(plain.meshTable.Find(zadStr("_nomaterial_defaultObject")), nullptr);
    EXPECT_EQ(plain.usedMaterials[0], nullptr);
    EXPECT_NE(m_app.log.find("position index 9 outside"), std::string::npos) << m_app.log;
    // A missing library is a warning; a missing file leaves the model empty.
    m_app.log.clear();
    m_pak->Add("o/c.obj", "mtllib gone.mtl\nv 0 0 0\n");
    zadObjModel noLibrary("o/c.obj");
    EXPECT_NE(m_app.log.find("o/gone.mtl not found"), std::string::npos) << m_app.log;
    zadObjModel none("o/none.obj");
    EXPECT_FALSE(none.IsValid());
}

TEST_F(ModelToolsTest, TheCommandsRunTheToolsAndNameMatchesIgnoreCase)
{
    Tools_RegisterCommands();
    Cmd_Execute("IMPORTOBJ2MX models/src/two.obj models/");
    EXPECT_TRUE(Exists("two.mx"));
    m_pak->Add("models/fixture.mx", ExportFixture());
    Cmd_Execute("ExportMX2OBJ models/fixture.mx");
    EXPECT_TRUE(Exists("fixture.obj"));
    m_app.log.clear();
    Cmd_Execute("exportmx2obj");
    EXPECT_EQ(m_app.log, "exportmx2obj <file.mx>\n");
}

} // namespace

// ---- the COB text ------------------------------------------------------------------------------------------

namespace {

// An import whose model cannot be put in place (a folder takes its name once it was opened) is
// reported as not written.
TEST_F(ModelToolsTest, AModelThatCannotBePutInPlaceIsReportedAsNotWritten)
{
    FolderInTheWayFiles blocked("two.mx");
    EXPECT_FALSE(Tools_ImportObj2MX("models/src/two.obj", "models/"));
    EXPECT_EQ(blocked.Blocked(), 1);
    EXPECT_EQ(m_app.log, "Could not write two.mx\n");
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "two.mx"));
    EXPECT_EQ(FileCount(), 1u) << "no temporary file is left";
}

// The build's importModel program on the project's flag model (data/models), run as the build
// runs it, in a folder of its own.
class ImportModelProgram : public testing::Test {
protected:
    // Runs importModel on models/flag.obj of m_base with the options; what it printed goes to m_log. A
    // fileSizeLimit other than 0 is the largest file it may write (a write past it ends the
    // program with SIGXFSZ, as a killed build would cut a write short). The exit code, or 128 +
    // the signal that ended it.
    int Run(const std::vector<std::string>& options, rlim_t fileSizeLimit = 0)
    {
        std::vector<std::string> args = {ZAD_IMPORT_MODEL_EXE, m_base, m_out.Path(), "models/flag.obj"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string log = m_scratch / "log.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fileSizeLimit != 0) {
                rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::signal(SIGXFSZ, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        m_log = filetest::ReadFile(log);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Model() { return filetest::ReadFile(m_out / "flag.mx"); }
    // The names in the output folder, sorted.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_out.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string ProjectData() { return std::string(ZAD_TEST_DATA_DIR) + "/../../../data"; }

    // The base folder the OBJ is read from: the project's data unless a test makes its own.
    std::string m_base = ProjectData();
    filetest::TempDir m_out;
    filetest::TempDir m_scratch;
    std::string m_log;
};

// A framed model that cannot be written whole (the process may write no file larger than the
// imported model and a little more, which ends a writer that goes on writing with SIGXFSZ) fails
// the program with its reason and leaves the previous model as it was, and no temporary file.
TEST_F(ImportModelProgram, AFramesWriteThatFailsLeavesNoTruncatedModel)
{
    ASSERT_EQ(Run({}), 0) << m_log;
    const size_t imported = Model().size();
    ASSERT_GT(imported, 100u);
    ASSERT_EQ(Run({"frames", "10"}), 0) << m_log;
    const std::string framed = Model();
    ASSERT_GT(framed.size(), imported + 4096) << "ten frames add to the model";

    EXPECT_EQ(Run({"frames", "10"}, imported + 1024), 1) << m_log;
    EXPECT_NE(m_log.find("importModel: flag.mx was not written"), std::string::npos) << m_log;
    EXPECT_EQ(Model(), framed) << "the previous model stays whole";
    EXPECT_EQ(Entries(), std::vector<std::string>{"flag.mx"});
}

// A failure in any step after the import (a frame count the wave refuses, a texture group the
// model lacks) keeps the previous model as it was: no step deletes
// it, and no model without its frames stands under its name.
TEST_F(ImportModelProgram, AFailedStepKeepsThePreviousModel)
{
    ASSERT_EQ(Run({"frames", "10"}), 0) << m_log;
    const std::string framed = Model();
    const struct {
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {{"frames", "1"}, "importModel: cannot give flag.mx 1 frames"},
        {{"translucent", "99", "128"}, "importModel: cannot mark texture group 99 of flag.mx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(Run(c.options), 1) << m_log;
        EXPECT_NE(m_log.find(c.reason), std::string::npos) << m_log;
        EXPECT_EQ(Model(), framed);
        EXPECT_EQ(Entries(), std::vector<std::string>{"flag.mx"});
    }
}

// An OBJ without a face, as a file emptied or cut short by an interrupted copy is, fails the
// program with a message that names it and leaves the previous model as it was: the import would
// write a model with nothing in it.
TEST_F(ImportModelProgram, AnObjWithoutAFaceFailsAndKeepsThePreviousModel)
{
    ASSERT_EQ(Run({}), 0) << m_log;
    const std::string previous = Model();
    ASSERT_GT(previous.size(), 100u);

    const std::string obj = filetest::ReadFile(ProjectData() + "/models/flag.obj");
    const size_t firstFace = obj.find("\nf ");
    ASSERT_NE(firstFace, std::string::npos);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"an empty file", ""},
        {"only vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"},
        {"cut short after whole lines before any face", obj.substr(0, firstFace + 1)},
    };
    m_base = m_scratch / "base";
    std::filesystem::create_directories(m_base + "/models");
    std::filesystem::copy_file(ProjectData() + "/models/flag.mtl", m_base + "/models/flag.mtl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        filetest::WriteFile(m_base + "/models/flag.obj", c.text);
        EXPECT_NE(Run({}), 0) << m_log;
        EXPECT_NE(m_log.find("models/flag.obj has no faces"), std::string::npos) << m_log;
        const std::string model = Model();
        EXPECT_EQ(model.size(), previous.size());
        EXPECT_TRUE(model == previous) << "the previous model stays byte for byte";
        EXPECT_EQ(Entries(), std::vector<std::string>{"flag.mx"});
    }
}

// A folder of the model's name, which the import cannot replace, ends the program with a failure
// whatever the options.
TEST_F(ImportModelProgram, AFolderInTheWayOfTheModelFailsTheProgram)
{
    const std::vector<std::string> options[] = {{}, {"frames", "10"}, {"translucent", "0", "128"}};
    std::filesystem::create_directories(m_out / "flag.mx/in the way");
    for (const std::vector<std::string>& o : options) {
        SCOPED_TRACE(o.empty() ? "no options" : o[0]);
        EXPECT_EQ(Run(o), 1) << m_log;
        EXPECT_NE(m_log.find("importModel: flag.mx was not written"), std::string::npos) << m_log;
        EXPECT_TRUE(std::filesystem::is_directory(m_out / "flag.mx/in the way"));
    }
}

TEST(COBText, TheProjectsDescriptionsWriteFilesTheReaderTakes)
{
    ScopedMemoryPak pak;
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    const std::string dir = std::string(ZAD_TEST_DATA_DIR) + "/../../../data/models/";
    for (const char* name : {"door", "alpha/door", "dadidured", "vessa", "vessa_alt"}) {
        zadModelBytes bytes;
        zadStr error;
        ASSERT_TRUE(Tools_WriteCOB(filetest::ReadFile(dir + name + ".cobtext").c_str(), bytes, error))
            << name << ": " << error.c_str();
        zadCorvathComponentedObject object;
        EXPECT_TRUE(object.LoadFromMemory(bytes.Data(), bytes.Size(), zadStr(name), zadStr("models/"), nullptr));
        EXPECT_GT(object.m_nComponents, 1) << name;
    }
    // The door: a state event 1 at 1 s (open at the end of its first second), the sound key, a sliding and a turning
    // leaf with zones.
    zadModelBytes door;
    zadStr error;
    ASSERT_TRUE(Tools_WriteCOB(filetest::ReadFile(dir + "door.cobtext").c_str(), door, error));
    zadCorvathComponentedObject object;
    ASSERT_TRUE(object.LoadFromMemory(door.Data(), door.Size(), zadStr("door.cob"), zadStr("models/"), nullptr));
    EXPECT_FLOAT_EQ(object.m_fMidTime, 1.0f * kCOBTicksPerSecond);
    ASSERT_EQ(object.m_root.m_children.Length(), 2u);
    EXPECT_EQ(object.m_root.m_children[0].m_keys[0].m_type, zadCorvathComponentKey::kTranslation);
    EXPECT_EQ(object.m_root.m_children[1].m_keys[0].m_type, zadCorvathComponentKey::kRotation);
    EXPECT_EQ(object.m_root.m_children[1].m_zones[0].m_planes.Length(), 6u);
    EXPECT_EQ(object.m_root.m_keys[1].m_eventKind, 1);
    EXPECT_EQ(app.log, "");
    zadPlatform::cApp = saved;
}

TEST(COBText, MistakesAreNamedWithTheirLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"models a.mx\ncomponent 0\nwobble 1\nend\n", "line 3: unknown keyword wobble"},
        {"models a.mx\ncomponent 1\nend\n", "line 2: model 1 is not in the model list"},
        {"component -1\ntranslate 0 1 x 0 0 0\nend\n", "line 2: x is not a number"},
        {"component -1\nplane 1 0 0 0 0 0\nend\n", "line 2: a plane before any zone"},
        {"component -1\n", "a component is not closed"},
        {"component -1\nend\ncomponent -1\nend\n", "line 3: a second root component"},
        {"# nothing\n", "no root component"},
        {"translate 0 1 0 0 0 0\n", "line 1: translate outside a component"},
    };
    for (const auto& c : cases) {
        zadModelBytes bytes;
        zadStr error;
        EXPECT_FALSE(Tools_WriteCOB(c.first, bytes, error)) << c.first;
        EXPECT_STREQ(error.c_str(), c.second) << c.first;
    }
}

} // namespace
