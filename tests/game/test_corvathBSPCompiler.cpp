// ctest-process: shared 2
// The BSP and portal compiler: trees worked out by hand, its edge cases, portal links, and the
// "bsp", "pbs" and "bspinfo.txt" files against goldens (ZAD_UPDATE_GOLDEN=1 rewrites them).
#include "game/level/corvathBSPCompiler.h"

#include "platform/platformApp.h"
#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/recordingApp.h"
#include "support/roomPolygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using filetest::ReadFile;
using filetest::TempDir;
using filetest::WriteFile;
using Compiler = zadCorvathBSPCompiler;

const std::string kDataDir = ZAD_TEST_DATA_DIR;

zadPolygonPtr Poly(std::initializer_list<zadVec3> points)
{
    std::vector<zadVec3> p(points);
    zadPolygonPtr polygon(new zadPolygon());
    polygon->FromPoints(p.data(), static_cast<uint32>(p.size()));
    return polygon;
}

// A regular n-gon of radius r about c in the plane z = c.z, wound counter-clockwise seen from +z.
zadPolygonPtr NGon(uint32 n, float r, const zadVec3& c = zadVec3(0, 0, 0))
{
    std::vector<zadVec3> p;
    for (uint32 i = 0; i < n; ++i) {
        const double angle = 2.0 * 3.14159265358979 * i / n;
        p.push_back(zadVec3(c.x + (float)(r * std::cos(angle)), c.y + (float)(r * std::sin(angle)), c.z));
    }
    zadPolygonPtr polygon(new zadPolygon());
    polygon->FromPoints(p.data(), n);
    return polygon;
}

void ExpectPlane(const zadPlane& plane, float a, float b, float c, float d, const char* what)
{
    EXPECT_NEAR(plane.a, a, 1e-6f) << what;
    EXPECT_NEAR(plane.b, b, 1e-6f) << what;
    EXPECT_NEAR(plane.c, c, 1e-6f) << what;
    EXPECT_NEAR(plane.d, d, 1e-3f) << what;
}

// Runs in a temporary directory (bspinfo.txt goes to the working directory) with warnings
// recorded, and the colour stamp counter at its program-start value.
class BSPCompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        ASSERT_NE(getcwd(m_oldDir, sizeof(m_oldDir)), nullptr);
        ASSERT_EQ(chdir(m_dir.Path().c_str()), 0);
        Compiler::SetColorStamp();
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(m_oldDir), 0);
        zadPlatform::cApp = m_pPreviousApp;
    }

    std::string Path(const char* name) const { return m_dir / name; }

    // Compares a file the compiler wrote with a golden in the test data.
    void ExpectGolden(const std::string& written, const char* golden)
    {
        const std::string goldenPath = kDataDir + "/" + golden;
        const std::string bytes = ReadFile(written);
        if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
            WriteFile(goldenPath, bytes);
        }
        EXPECT_EQ(bytes, ReadFile(goldenPath)) << golden;
    }

    RecordingApp m_app;
    zadPlatformApp* m_pPreviousApp = nullptr;
    TempDir m_dir;
    char m_oldDir[4096] = {};
};

// Little-endian reading of the written files.
struct Bytes {
    std::string data;
    size_t at = 0;

    uint16 U16()
    {
        uint16 v = (uint8)data[at] | ((uint8)data[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32 U32()
    {
        uint32 v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | (uint8)data[at + i];
        }
        at += 4;
        return v;
    }
    float F32()
    {
        const uint32 bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string Magic()
    {
        std::string m = data.substr(at, 4);
        at += 4;
        return m;
    }
};

struct FileNode {
    float a, b, c, d;
    int32 front, back;
    uint32 colour;
};

FileNode ReadNode(Bytes& in)
{
    FileNode n;
    n.a = in.F32();
    n.b = in.F32();
    n.c = in.F32();
    n.d = in.F32();
    n.front = (int32)in.U32();
    n.back = (int32)in.U32();
    n.colour = in.U32();
    return n;
}

// ---- trees ------------------------------------------------------------------------------------

TEST_F(BSPCompilerTest, BoxRoomIsAChainOfSixFrontNodes)
{
    // Every face of an inward box lies in front of every other; all score alike, so the first
    // face splits, and its coplanar twin (the quad's second triangle) is dropped there.
    const roomtest::RoomSet room = roomtest::BoxRoom();
    Compiler compiler(1);
    roomtest::AddToBSP(compiler, room);
    EXPECT_EQ(compiler.groups[0].pRoot->faces.Length(), 12u);
    compiler.Compile();

    const float s = roomtest::kRoomSize, h = roomtest::kRoomHeight;
    const struct {
        float a, b, c, d;
    } expected[6] = {{1, 0, 0, 0}, {-1, 0, 0, s}, {0, 1, 0, 0}, {0, -1, 0, s}, {0, 0, 1, 0}, {0, 0, -1, h}};
    const zadArray<Compiler::Node*>& nodes = compiler.groupNodes[0];
    ASSERT_EQ(nodes.Length(), 6u);
    for (uint32 i = 0; i < 6; ++i) {
        const Compiler::Node* node = nodes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(node->nIndex, i);
        ExpectPlane(node->cPlane, expected[i].a, expected[i].b, expected[i].c, expected[i].d, "node plane");
        EXPECT_EQ(node->pBack, nullptr);
        EXPECT_EQ(node->pFront, i + 1 < 6 ? nodes[i + 1] : nullptr);
        EXPECT_EQ(node->pParent, i > 0 ? nodes[i - 1] : nullptr);
        // Two triangles per remaining side reach the node, one fewer side each step.
        EXPECT_EQ(node->faces.Length(), 12u - 2u * i) << "faces";
    }
    EXPECT_FLOAT_EQ(compiler.groups[0].cBounds.max.x, s);
    EXPECT_FLOAT_EQ(compiler.groups[0].cBounds.max.z, h);

    ASSERT_TRUE(compiler.WriteBSP(Path("box.bsp").c_str()));
    ASSERT_TRUE(compiler.WriteInfo());
    ExpectGolden(Path("box.bsp"), "boxRoom.bsp");
    ExpectGolden(Path("bspinfo.txt"), "boxRoomInfo.txt");

    // The file: header, one group of six nodes; planes in level-file axes (y and z exchanged),
    // d kept; children as indices; one colour stamp per node in counter order.
    Bytes in{ReadFile(Path("box.bsp"))};
    EXPECT_EQ(in.Magic(), "TYMO");
    EXPECT_EQ(in.U32(), 1u);
    EXPECT_EQ(in.U16(), 1u);
    EXPECT_EQ(in.U16(), 6u);
    for (uint32 i = 0; i < 6; ++i) {
        const FileNode n = ReadNode(in);
        EXPECT_FLOAT_EQ(n.a, expected[i].a);
        EXPECT_FLOAT_EQ(n.b, expected[i].c);
        EXPECT_FLOAT_EQ(n.c, expected[i].b);
        EXPECT_FLOAT_EQ(n.d, expected[i].d);
        EXPECT_EQ(n.front, i + 1 < 6 ? (int32)(i + 1) : 0);
        EXPECT_EQ(n.back, 0);
        EXPECT_EQ(n.colour, Compiler::kColorStampStep * (i + 1));
    }
    EXPECT_EQ(in.at, in.data.size());
}

TEST_F(BSPCompilerTest, PolygonsThatCannotBeUsedAreDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        zadPolygonPtr polygon;
        uint32 faces;
    } cases[] = {
        {"quad: triangles (0,1,2) and (0,2,3)", Poly({{0, 0, 0}, {64, 0, 0}, {64, 64, 0}, {0, 64, 0}}), 2},
        {"pentagon: three fan triangles", NGon(5, 100), 3},
        {"edges of 0.5 or less are tiny", Poly({{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}}), 0},
        {"two edges longer than 0.5 are still tiny", Poly({{0, 0, 0}, {10, 0, 0}, {10, 0.4f, 0}}), 0},
        {"collinear points have no normal", Poly({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), 0},
        {"two points", Poly({{0, 0, 0}, {10, 0, 0}}), 0},
        {"a NaN coordinate", Poly({{0, 0, 0}, {64, nan, 0}, {64, 64, 0}}), 0},
        {"an infinite coordinate", Poly({{0, 0, 0}, {64, 0, 0}, {inf, 64, 0}}), 0},
    };
    for (const auto& c : cases) {
        Compiler compiler(1);
        compiler.AddPolygon(0, c.polygon);
        EXPECT_EQ(compiler.groups[0].pRoot->faces.Length(), c.faces) << c.what;
        compiler.AddPortal(0, c.polygon);
        EXPECT_EQ(compiler.groupPortals[0].Length(), c.faces) << c.what;
    }

    // The fan of a quad, vertex for vertex.
    Compiler compiler(1);
    compiler.AddPolygon(0, cases[0].polygon);
    const zadArray<Compiler::Face>& faces = compiler.groups[0].pRoot->faces;
    const uint32 order[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (uint32 f = 0; f < 2; ++f) {
        for (uint32 k = 0; k < 3; ++k) {
            const zadVec3& got = (*faces[f].polygon)[k].point;
            const zadVec3& want = (*cases[0].polygon)[order[f][k]].point;
            EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z) << f << " " << k;
        }
        EXPECT_EQ(faces[f].cPlane.c, 1.0f);
    }
}

TEST_F(BSPCompilerTest, EmptyGroupsAndSingleFacesAreLeaves)
{
    Compiler compiler(2);
    const zadPolygonPtr triangle = Poly({{0, 0, 5}, {64, 0, 5}, {0, 64, 5}});
    compiler.AddPolygon(1, triangle);
    compiler.Compile();
    ASSERT_EQ(compiler.groupNodes[0].Length(), 1u);
    ExpectPlane(compiler.groupNodes[0][0]->cPlane, 0, 0, 0, 0, "empty group");
    ASSERT_EQ(compiler.groupNodes[1].Length(), 1u);
    ExpectPlane(compiler.groupNodes[1][0]->cPlane, 0, 0, 1, -5, "one face");

    ASSERT_TRUE(compiler.WriteBSP(Path("two.bsp").c_str()));
    Bytes in{ReadFile(Path("two.bsp"))};
    in.at = 8;
    EXPECT_EQ(in.U16(), 2u);
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(in.U16(), 1u);
        const FileNode n = ReadNode(in);
        EXPECT_EQ(n.front, 0);
        EXPECT_EQ(n.back, 0);
        // The plane z = 5 is y = 5 in level-file axes.
        EXPECT_EQ(n.a, 0.0f);
        EXPECT_EQ(n.b, g == 0 ? 0.0f : 1.0f);
        EXPECT_EQ(n.c, 0.0f);
        EXPECT_EQ(n.d, g == 0 ? 0.0f : -5.0f);
    }
}

TEST_F(BSPCompilerTest, CoplanarFacesFacingAwayGoToTheFront)
{
    // The floor splits first (it scores best); the ceiling-like face lying in the same plane
    // but facing down goes to the front child; the floor's twin facing up stays in the node.
    Compiler compiler(1);
    const zadPolygonPtr up = Poly({{0, 0, 0}, {64, 0, 0}, {0, 64, 0}});
    const zadPolygonPtr upTwin = Poly({{100, 0, 0}, {164, 0, 0}, {100, 64, 0}});
    const zadPolygonPtr down = Poly({{0, 0, 0}, {0, 64, 0}, {64, 0, 0}});
    compiler.AddPolygon(0, up);
    compiler.AddPolygon(0, upTwin);
    compiler.AddPolygon(0, down);
    compiler.Compile();
    const zadArray<Compiler::Node*>& nodes = compiler.groupNodes[0];
    ASSERT_EQ(nodes.Length(), 2u);
    ExpectPlane(nodes[0]->cPlane, 0, 0, 1, 0, "root");
    EXPECT_EQ(nodes[0]->pFront, nodes[1]);
    EXPECT_EQ(nodes[0]->pBack, nullptr);
    ASSERT_EQ(nodes[1]->faces.Length(), 1u);
    ExpectPlane(nodes[1]->cPlane, 0, 0, -1, 0, "front child");
}

TEST_F(BSPCompilerTest, ForcedSplitsFollowTheGrid)
{
    const struct {
        float width;
        float plane; // x of the first split
    } cases[] = {{600, 512}, {400, 256}, {1300, 768}};
    for (const auto& c : cases) {
        Compiler compiler(1);
        compiler.forceSplitSize = 1;
        compiler.AddPolygon(0, Poly({{0, 0, 0}, {c.width, 0, 0}, {c.width, 64, 0}}));
        compiler.AddPolygon(0, Poly({{0, 0, 32}, {c.width, 0, 32}, {c.width, 64, 32}}));
        compiler.Compile();
        SCOPED_TRACE(c.width);
        ExpectPlane(compiler.groupNodes[0][0]->cPlane, 1, 0, 0, -c.plane, "forced split");
        // Both faces span the plane: each child gets a piece of each.
        ASSERT_NE(compiler.groupNodes[0][0]->pFront, nullptr);
        ASSERT_NE(compiler.groupNodes[0][0]->pBack, nullptr);
        EXPECT_EQ(compiler.groupNodes[0][0]->pFront->faces.Length(), 2u);
        EXPECT_EQ(compiler.groupNodes[0][0]->pBack->faces.Length(), 2u);
    }
}

TEST_F(BSPCompilerTest, PortalPolygonsBecomeEdgeChains)
{
    for (uint32 n : {3u, 4u, 7u}) {
        Compiler compiler(1);
        compiler.AddPortal(0, NGon(n, 100, zadVec3(0, 0, 10)));
        compiler.Compile();
        const zadArray<Compiler::Portal>& portals = compiler.groupPortals[0];
        ASSERT_EQ(portals.Length(), n - 2) << n;
        for (uint32 p = 0; p < portals.Length(); ++p) {
            const Compiler::Portal& portal = portals[p];
            ASSERT_EQ(portal.nodes.Length(), 3u);
            EXPECT_EQ(portal.pNode, portal.nodes[0]);
            for (uint32 k = 0; k < 3; ++k) {
                const Compiler::Node* node = portal.nodes[k];
                EXPECT_EQ(node->pFront, k < 2 ? portal.nodes[k + 1] : nullptr);
                EXPECT_EQ(node->pBack, nullptr);
                EXPECT_EQ(node->nPortal, (int32)p);
                // Edge k's plane holds both ends of edge k and has the third corner in front.
                const zadPolygon& t = *portal.polygon;
                EXPECT_NEAR(node->cPlane.Distance(t[k].point), 0.0f, 1e-3f);
                EXPECT_NEAR(node->cPlane.Distance(t[(k + 1) % 3].point), 0.0f, 1e-3f);
                EXPECT_GT(node->cPlane.Distance(t[(k + 2) % 3].point), 1.0f);
            }
            // Unpartnered: leads into its own group.
            EXPECT_EQ(portal.pLinkedPortal, &portal);
        }
    }
}

TEST_F(BSPCompilerTest, ColourStampsSkipZeroAndAllOnes)
{
    const uint32 step = Compiler::kColorStampStep;
    const struct {
        uint32 start;
        uint32 second; // the value handed out after start
    } cases[] = {
        {step, 2 * step},
        {0u - step, step},          // the sum wraps to exactly 0: one more step
        {0xFFFFFFFFu - step, step}, // the sum has all bits set: taken as 0, one more step
        {0u - step + 5, 5},         // wraps past 0 to a value that is kept
    };
    for (const auto& c : cases) {
        Compiler::SetColorStamp(c.start);
        EXPECT_EQ(Compiler::NextColorStamp(), c.start);
        EXPECT_EQ(Compiler::NextColorStamp(), c.second) << c.start;
    }
}

TEST_F(BSPCompilerTest, DeepTreesAreBuiltAndListedOnASmallStack)
{
    // The inside of a 300-sided prism: every wall lies in front of every other, so the tree is a
    // chain 300 nodes deep. Built and listed on a thread with a 128 KiB stack.
    const uint32 sides = 300;
    Compiler compiler(1);
    for (uint32 i = 0; i < sides; ++i) {
        const double a0 = 2.0 * 3.14159265358979 * i / sides, a1 = 2.0 * 3.14159265358979 * (i + 1) / sides;
        const zadVec3 p0((float)(3000 * std::cos(a0)), (float)(3000 * std::sin(a0)), 0);
        const zadVec3 p1((float)(3000 * std::cos(a1)), (float)(3000 * std::sin(a1)), 0);
        // Wound so that the normal points to the axis of the prism.
        compiler.AddPolygon(0, Poly({p0, zadVec3(p0.x, p0.y, 256), zadVec3(p1.x, p1.y, 256), p1}));
    }
    struct Run {
        Compiler* compiler;
        bool written;
    } run{&compiler, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* data) -> void* {
                      Run* r = static_cast<Run*>(data);
                      r->compiler->Compile();
                      r->written = r->compiler->WriteInfo();
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(run.written);
    uint32 depth = 0;
    for (const Compiler::Node* node = compiler.groups[0].pRoot; node != nullptr; node = node->pFront) {
        ++depth;
        EXPECT_EQ(node->pBack, nullptr);
    }
    EXPECT_EQ(depth, sides);
    EXPECT_EQ(compiler.groupNodes[0].Length(), sides);
}

// ---- portals and the portal file ----------------------------------------------------------------

TEST_F(BSPCompilerTest, TwoRoomsLinkTheirPortalsBothWays)
{
    const roomtest::RoomSet rooms = roomtest::TwoRooms();
    Compiler compiler(2);
    roomtest::AddToBSP(compiler, rooms);
    compiler.Compile();
    EXPECT_FALSE(m_app.Contains("unable to link")) << m_app.log;

    ASSERT_EQ(compiler.groupPortals[0].Length(), 2u);
    ASSERT_EQ(compiler.groupPortals[1].Length(), 2u);
    for (uint32 g = 0; g < 2; ++g) {
        for (uint32 p = 0; p < 2; ++p) {
            const Compiler::Portal& portal = compiler.groupPortals[g][p];
            ASSERT_NE(portal.pLinkedPortal, nullptr);
            EXPECT_EQ(portal.pLinkedPortal->nGroup, 1 - g);
            EXPECT_LE(portal.cPlane.Dot(portal.pLinkedPortal->cPlane), -0.99f);
        }
    }
    // The doorway's two triangles are wound the opposite ways; each links to the first of the
    // other room's that lies in its plane, facing it.
    EXPECT_EQ(compiler.groupPortals[0][0].pLinkedPortal, &compiler.groupPortals[1][0]);
    EXPECT_EQ(compiler.groupPortals[1][0].pLinkedPortal, &compiler.groupPortals[0][0]);

    ASSERT_TRUE(compiler.WritePortals(Path("two.pbs").c_str()));
    ASSERT_TRUE(compiler.WriteBSP(Path("two.bsp").c_str()));
    ASSERT_TRUE(compiler.WriteInfo());
    ExpectGolden(Path("two.pbs"), "twoRooms.pbs");
    ExpectGolden(Path("two.bsp"), "twoRooms.bsp");
    ExpectGolden(Path("bspinfo.txt"), "twoRoomsInfo.txt");

    // Planes in the file: y and z exchanged, d kept; in bspinfo.txt as the compiler holds them.
    Bytes in{ReadFile(Path("two.pbs"))};
    EXPECT_EQ(in.Magic(), "TYMO");
    EXPECT_EQ(in.U32(), 1u);
    EXPECT_EQ(in.U16(), 2u);
    const std::string info = ReadFile(Path("bspinfo.txt"));
    for (uint32 g = 0; g < 2; ++g) {
        EXPECT_EQ(in.U16(), 2u);
        for (uint32 p = 0; p < 2; ++p) {
            const Compiler::Portal& portal = compiler.groupPortals[g][p];
            EXPECT_EQ(in.U16(), 1 - g);
            EXPECT_FLOAT_EQ(in.F32(), portal.cPlane.a);
            EXPECT_FLOAT_EQ(in.F32(), portal.cPlane.c);
            EXPECT_FLOAT_EQ(in.F32(), portal.cPlane.b);
            EXPECT_FLOAT_EQ(in.F32(), portal.cPlane.d);
            EXPECT_EQ(in.U16(), 3u);
            for (uint32 k = 0; k < 3; ++k) {
                const FileNode n = ReadNode(in);
                const zadPlane& plane = portal.nodes[k]->cPlane;
                EXPECT_NEAR(n.a, plane.a, 1e-6f);
                EXPECT_NEAR(n.b, plane.c, 1e-6f);
                EXPECT_NEAR(n.c, plane.b, 1e-6f);
                EXPECT_EQ(n.d, plane.d);
                EXPECT_EQ(n.front, k < 2 ? (int32)k + 1 : 0);
                EXPECT_EQ(n.back, 0);
            }
            const std::string line = std::string("\nPortal plane: ") + portal.cPlane.Normal().ToString().c_str() + " " +
                                     zadStr::Format("%f", (double)portal.cPlane.d) + "\n";
            EXPECT_NE(info.find(line), std::string::npos) << line;
        }
    }
    EXPECT_EQ(in.at, in.data.size());
}

TEST_F(BSPCompilerTest, APortalWithoutPartnerLeadsIntoItsOwnGroup)
{
    roomtest::RoomSet rooms = roomtest::TwoRooms();
    rooms.portals[1].clear();
    Compiler compiler(2);
    roomtest::AddToBSP(compiler, rooms);
    compiler.Compile();
    // Once per portal triangle, naming the group and the triangle's centre.
    const std::string warning = "zadCorvathBSPCompiler::LinkPortals: Portal in group 0 (";
    size_t first = m_app.log.find(warning);
    ASSERT_NE(first, std::string::npos) << m_app.log;
    EXPECT_NE(m_app.log.find(warning, first + 1), std::string::npos);
    EXPECT_EQ(m_app.log.find("Portal in group 1"), std::string::npos);
    const zadBBox& box = compiler.groupPortals[0][0].cBounds;
    const zadVec3 centre = (box.min + box.max) * 0.5f;
    EXPECT_TRUE(
        m_app.Contains(std::string("(") + centre.ToString().c_str() + ") was unable to link to another portal\n"))
        << m_app.log;
    for (uint32 p = 0; p < 2; ++p) {
        EXPECT_EQ(compiler.groupPortals[0][p].pLinkedPortal, &compiler.groupPortals[0][p]);
    }
    ASSERT_TRUE(compiler.WritePortals(Path("own.pbs").c_str()));
    Bytes in{ReadFile(Path("own.pbs"))};
    in.at = 10;
    EXPECT_EQ(in.U16(), 2u);
    EXPECT_EQ(in.U16(), 0u); // target: its own group
}

// ---- failures ---------------------------------------------------------------------------------

TEST_F(BSPCompilerTest, FilesThatCannotBeWrittenAreReportedAndLeftAlone)
{
    Compiler compiler(1);
    roomtest::AddToBSP(compiler, roomtest::BoxRoom());
    compiler.Compile();

    const std::string missing = Path("no/such/dir/level.bsp");
    EXPECT_FALSE(compiler.WriteBSP(missing.c_str()));
    EXPECT_TRUE(m_app.Contains("Unable to write " + missing + "\n")) << m_app.log;
    EXPECT_FALSE(compiler.WritePortals(missing.c_str()));

    // A directory in the way of bspinfo.txt.
    ASSERT_EQ(mkdir(Path("bspinfo.txt").c_str(), 0755), 0);
    m_app.log.clear();
    EXPECT_FALSE(compiler.WriteInfo());
    EXPECT_TRUE(m_app.Contains("Unable to write bspinfo.txt\n")) << m_app.log;

    // An existing file that cannot be replaced keeps its bytes.
    const std::string old = Path("old.bsp");
    WriteFile(old, "previous");
    ASSERT_EQ(chmod(m_dir.Path().c_str(), 0555), 0);
    const bool written = compiler.WriteBSP(old.c_str());
    chmod(m_dir.Path().c_str(), 0755);
    if (geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadFile(old), "previous");
    }

    // A file that cannot take the old one's place when it is finished (a folder put there once it
    // was opened) is reported as not written.
    const struct {
        const char* name;
        std::function<bool()> write;
    } writers[] = {
        {"level.bsp", [&] { return compiler.WriteBSP(Path("level.bsp").c_str()); }},
        {"level.pbs", [&] { return compiler.WritePortals(Path("level.pbs").c_str()); }},
        {"bspinfo.txt", [&] { return compiler.WriteInfo(); }},
    };
    rmdir(Path("bspinfo.txt").c_str());
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        m_app.log.clear();
        {
            zadTest::FolderInTheWayFiles blocked(w.name);
            EXPECT_FALSE(w.write());
            EXPECT_EQ(blocked.Blocked(), 1);
        }
        EXPECT_TRUE(m_app.Contains("Unable to write ")) << m_app.log;
        EXPECT_TRUE(std::filesystem::is_directory(Path(w.name)));
    }
}

TEST_F(BSPCompilerTest, GroupsWithTooManyNodesAreRefused)
{
    // A floor of 129 x 128 cells of 256 units, each two triangles, split on the grid: 33 023
    // nodes, more than a uint16 count without its high bit holds. The build takes no recursion.
    Compiler compiler(1);
    compiler.forceSplitSize = 1;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 129; ++x) {
            const float x0 = x * 256.0f, y0 = y * 256.0f;
            compiler.AddPolygon(0, Poly({{x0, y0, 0}, {x0 + 256, y0, 0}, {x0 + 256, y0 + 256, 0}, {x0, y0 + 256, 0}}));
        }
    }
    compiler.Compile();
    EXPECT_EQ(compiler.groupNodes[0].Length(), 2u * 129u * 128u - 1u);
    const std::string path = Path("big.bsp");
    WriteFile(path, "previous");
    EXPECT_FALSE(compiler.WriteBSP(path.c_str()));
    EXPECT_TRUE(m_app.Contains("zadCorvathBSPCompiler::WriteBSP: group 0 has 33023 nodes")) << m_app.log;
    EXPECT_EQ(ReadFile(path), "previous");
}

TEST_F(BSPCompilerTest, GroupsWithTooManyPortalsAreRefused)
{
    // 32 768 portal triangles in one group (a 32 770-gon).
    Compiler portals(1);
    portals.AddPortal(0, NGon(32770, 20000.0f));
    ASSERT_EQ(portals.groupPortals[0].Length(), 32768u);
    EXPECT_FALSE(portals.WritePortals(Path("big.pbs").c_str()));
    EXPECT_TRUE(m_app.Contains("zadCorvathBSPCompiler::WritePortals: group 0 has 32768 portals")) << m_app.log;
    EXPECT_NE(access(Path("big.pbs").c_str(), F_OK), 0);
}

} // namespace
