// ctest-process: shared
// The unit meshes of debug drawing on the recording RHI: every shape's vertices as uploaded to
// its static buffer, the box indices, and the per-shape maps (one mesh per colour, the cone always
// green, emptied by a device release, growing past their first 53 buckets).
#include "renderer/utilityMeshes.h"

#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

namespace {

struct P3 {
    float x, y, z;
};

// Every map and the box index buffer drop their device side (the recording RHI goes away).
void ReleaseMeshes()
{
    // These objects are global and outlive each test, so a mesh left in them would keep a buffer
    // of a recording RHI that no longer exists.
    Render_GetBoxIndexBuffer().OnRHIRelease();
    Render_GetBoxMeshes().OnRHIRelease();
    Render_GetBoxLineMeshes().OnRHIRelease();
    Render_GetCylinderLineMeshes().OnRHIRelease();
    Render_GetCylinderMeshes().OnRHIRelease();
    Render_GetSphereLineMeshes().OnRHIRelease();
    Render_GetConeMeshes().OnRHIRelease();
    Render_GetArrowHeadMeshes().OnRHIRelease();
}

class UtilityMeshes : public testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so the recording RHI is still
    // there when the buffers are released.
    void TearDown() override { ReleaseMeshes(); }

    // The vertices in a mesh's device buffer.
    template <typename T>
    std::vector<zadBatchedVertex> Vertices(zadSharedPtr<T>* mesh)
    {
        // These checks are EXPECT because the ASSERT forms cannot be used in a function that
        // returns a value.
        EXPECT_NE(mesh, nullptr);
        auto* buffer = static_cast<zadTest::RecordingBuffer*>((*mesh)->m_pBuffer.RefType());
        EXPECT_NE(buffer, nullptr);
        // Three position floats, two texture floats and four colour bytes make 24 bytes a vertex.
        // The same size turns the byte count into a vertex count below.
        EXPECT_EQ(buffer->GetElementSize(), 24u);
        EXPECT_EQ(buffer->m_usageType, RBOU_STATIC);
        std::vector<zadBatchedVertex> out(buffer->m_bytes.size() / 24);
        std::memcpy(out.data(), buffer->m_bytes.data(), out.size() * 24);
        return out;
    }

    // The default tolerance of zero demands the very same float, so a caller using it must repeat
    // the arithmetic of the mesh code step by step. The index is asserted first, to keep a short
    // buffer from being read past its end.
    static void ExpectAt(const std::vector<zadBatchedVertex>& v, size_t i, P3 p, float tolerance = 0.0f)
    {
        ASSERT_LT(i, v.size());
        EXPECT_NEAR(v[i].x, p.x, tolerance) << "vertex " << i;
        EXPECT_NEAR(v[i].y, p.y, tolerance) << "vertex " << i;
        EXPECT_NEAR(v[i].z, p.z, tolerance) << "vertex " << i;
    }

    // Every vertex carries the colour and s = t = 0.
    static void ExpectColour(const std::vector<zadBatchedVertex>& v, const uint8 rgba[4])
    {
        for (size_t i = 0; i < v.size(); ++i) {
            // Compares all four colour bytes at once, starting at r, which relies on their lying
            // next to each other in the vertex.
            ASSERT_EQ(0, std::memcmp(&v[i].r, rgba, 4)) << "vertex " << i;
            ASSERT_EQ(v[i].s, 0.0f);
            ASSERT_EQ(v[i].t, 0.0f);
        }
    }

    // Declared before the scope that refers to it, and so destroyed after it.
    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    // Four different values, so that swapped channels would show.
    const uint8 m_colour[4] = {10, 20, 30, 40};
};

TEST_F(UtilityMeshes, TheBoxHasItsEightCornersAndThirtySixIndices)
{
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetBoxMeshes().FindOrCreate(m_colour));
    // Corners 0 to 3 lie at y = -1, and corner i + 4 is corner i moved to y = 1.
    const P3 corners[8] = {{1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1},
                           {1, 1, -1},  {1, 1, 1},  {-1, 1, 1},  {-1, 1, -1}};
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        ExpectAt(v, i, corners[i]);
    }
    ExpectColour(v, m_colour);

    // The index buffer is one object shared by the boxes of every colour, and is initialised on
    // its own, apart from the map.
    Render_GetBoxIndexBuffer().OnRHIInit();
    auto* indices = static_cast<zadTest::RecordingBuffer*>(Render_GetBoxIndexBuffer().m_pBuffer.RefType());
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetElementSize(), 2u);
    EXPECT_EQ(indices->m_usageType, RBOU_STATIC);
    // Twelve triangles, two for each face. The first six cover one half of each face and the last
    // six the other halves: 0 1 3 and 1 2 3 together fill the face at y = -1.
    const uint16 expected[36] = {0, 1, 3, 4, 7, 5, 0, 4, 1, 1, 5, 6, 2, 6, 7, 4, 0, 3,
                                 1, 2, 3, 7, 6, 5, 2, 1, 6, 3, 2, 7, 7, 4, 3, 4, 5, 1};
    ASSERT_EQ(indices->m_bytes.size(), sizeof(expected));
    EXPECT_EQ(0, std::memcmp(indices->m_bytes.data(), expected, sizeof(expected)));
}

TEST_F(UtilityMeshes, TheBoxEdgesAreTheTwelveCubeEdgesInOrder)
{
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetBoxLineMeshes().FindOrCreate(m_colour));
    const P3 ends[24] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1},  {-1, -1, 1},  {-1, -1, -1}, {-1, 1, -1},
                         {-1, 1, 1},   {-1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1},  {1, 1, -1},
                         {1, 1, 1},    {-1, 1, 1},  {-1, 1, 1},  {-1, 1, -1},  {1, -1, -1},  {1, 1, -1},
                         {1, 1, -1},   {1, 1, 1},   {1, 1, 1},   {1, -1, 1},   {1, -1, 1},   {1, -1, -1}};
    ASSERT_EQ(v.size(), 24u);
    // Holds each edge as its two end points, so that a repeated edge adds nothing to the count.
    std::set<std::tuple<float, float, float, float, float, float>> edges;
    for (size_t i = 0; i < 24; ++i) {
        ExpectAt(v, i, ends[i]);
    }
    for (size_t i = 0; i < 24; i += 2) {
        // Each line joins two corners that differ in exactly one coordinate.
        const int differing = (v[i].x != v[i + 1].x) + (v[i].y != v[i + 1].y) + (v[i].z != v[i + 1].z);
        EXPECT_EQ(differing, 1) << "line " << i / 2;
        auto a = std::make_tuple(v[i].x, v[i].y, v[i].z);
        auto b = std::make_tuple(v[i + 1].x, v[i + 1].y, v[i + 1].z);
        // The smaller end goes first, so an edge drawn once in each direction would still count as
        // one.
        if (b < a) {
            std::swap(a, b);
        }
        edges.insert(std::tuple_cat(a, b));
    }
    // Twelve different edges, each along one axis between corners of the cube, can only be all the
    // edges it has.
    EXPECT_EQ(edges.size(), 12u) << "no edge twice";
    ExpectColour(v, m_colour);
}

// Each segment has three lines, so 32 x 3 x 2 = 192 vertices: the upright at angle a, then the
// bottom and the top chord from a to b.
TEST_F(UtilityMeshes, TheWireCylinderHasThirtyTwoSegmentsClosingOnAngleZero)
{
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetCylinderLineMeshes().FindOrCreate(m_colour));
    ASSERT_EQ(v.size(), 192u);
    const float step = 0.19634955f;
    for (int i = 0; i < 32; ++i) {
        const float a = float(i) * step;
        // The remainder turns index 32 into 0, so the last segment ends on the exact starting
        // point and not on a rounded 2 pi.
        const float b = float((i + 1) % 32) * step;
        const P3 expected[6] = {{std::sin(a), std::cos(a), 0}, {std::sin(a), std::cos(a), 1},
                                {std::sin(a), std::cos(a), 0}, {std::sin(b), std::cos(b), 0},
                                {std::sin(a), std::cos(a), 1}, {std::sin(b), std::cos(b), 1}};
        for (int k = 0; k < 6; ++k) {
            // With zero tolerance, the angle has to be the index times the step. Adding the step
            // up 32 times would round differently.
            ExpectAt(v, size_t(6 * i + k), expected[k]);
        }
    }
    // The last segment ends exactly on angle 0.
    ExpectAt(v, 189, {0, 1, 0});
    // Segment 31 starts at vertex 186; its bottom chord ends at 186 + 3 = 189 and its top chord at
    // 186 + 5 = 191.
    ExpectAt(v, 191, {0, 1, 1});
    ExpectAt(v, 186, {std::sin(31 * step), std::cos(31 * step), 0});
    EXPECT_NEAR(v[186].x, -0.19509032f, 1e-6f);
    ExpectColour(v, m_colour);
}

// The strip has 65 pairs of vertices, bottom then top, for 64 steps of 0.09817477, hence 130
// vertices.
TEST_F(UtilityMeshes, TheSolidCylinderIsAStripThatStopsAHairShortOfTwoPi)
{
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetCylinderMeshes().FindOrCreate(m_colour));
    ASSERT_EQ(v.size(), 130u);
    ExpectAt(v, 0, {0, 1, 0});
    ExpectAt(v, 1, {0, 1, 1});
    float theta = 0.0f;
    for (int i = 0; i < 65; ++i) {
        ExpectAt(v, size_t(2 * i), {std::sin(theta), std::cos(theta), 0});
        ExpectAt(v, size_t(2 * i + 1), {std::sin(theta), std::cos(theta), 1});
        // The angle is summed, not multiplied, because the comparison is exact and the rounding of
        // each addition is part of the expected result.
        theta += 0.09817477f;
    }
    // Accumulated in single precision: the last pair lies at 6.2831817, not on the first pair.
    EXPECT_NEAR(v[128].x, -3.6e-6f, 0.2e-6f);
    // The strip therefore does not close on the same float; code that looks for a shared first and
    // last vertex would not find one.
    EXPECT_NE(v[128].x, v[0].x);
    ExpectColour(v, m_colour);
}

// There are 24 rings of 24 longitudes with four vertices each, 2304 in all: a piece of the ring,
// then a line back to the previous ring. Both angles go in steps of 15 degrees, so vertex 0 has z
// = cos 15 = 0.9659258 and y = sin 15 = 0.258819.
TEST_F(UtilityMeshes, TheWireSphereRetracesTwentyFourRingsFromThePole)
{
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetSphereLineMeshes().FindOrCreate(m_colour));
    ASSERT_EQ(v.size(), 2304u);
    ExpectAt(v, 0, {0, 0.258819f, 0.9659258f}, 1e-6f);
    ExpectAt(v, 1, {0.0669873f, 0.25f, 0.9659258f}, 1e-6f);
    ExpectAt(v, 2, {0, 0.258819f, 0.9659258f}, 1e-6f);
    // Ring 0 has no ring before it, so its meridian lines end on the pole itself.
    ExpectAt(v, 3, {0, 0, 1});
    // The ring segment of ring b, longitude k, starts at vertex 96 * ring + 4 * k; the rings at
    // 180 and 360 degrees (ring 11 and 23) collapse onto the poles.
    for (int k = 0; k < 24; ++k) {
        // Only the first three vertices of each group lie on the ring; the fourth belongs to the
        // ring before and is not at a pole.
        for (int e = 0; e < 3; ++e) {
            ExpectAt(v, size_t(96 * 11 + 4 * k + e), {0, 0, -1}, 1e-6f);
            ExpectAt(v, size_t(96 * 23 + 4 * k + e), {0, 0, 1}, 1e-6f);
        }
    }
    // Every vertex lies on the unit sphere; each meridian segment starts where the ring segment
    // of the same longitude started, and ends where the previous ring's did.
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_NEAR(v[i].x * v[i].x + v[i].y * v[i].y + v[i].z * v[i].z, 1.0f, 1e-5f) << i;
    }
    // Starts at 1 because ring 0 joins to the pole. For ring 1, longitude 0, vertex 96 + 3 = 99
    // must repeat vertex 0.
    for (int ring = 1; ring < 24; ++ring) {
        for (int k = 0; k < 24; ++k) {
            const size_t i = size_t(96 * ring + 4 * k);
            const size_t previous = size_t(96 * (ring - 1) + 4 * k);
            EXPECT_EQ(v[i + 2].x, v[i].x);
            EXPECT_EQ(v[i + 3].x, v[previous].x);
            EXPECT_EQ(v[i + 3].z, v[previous].z);
        }
    }
    ExpectColour(v, m_colour);
}

// The requested colour is replaced before the lookup, so red and m_colour lead to the same entry
// and only one mesh is made.
TEST_F(UtilityMeshes, TheConeIsOneGreenMeshWhateverColourIsAskedFor)
{
    const uint8 red[4] = {255, 0, 0, 255};
    auto* first = Render_GetConeMeshes().FindOrCreate(red);
    auto* second = Render_GetConeMeshes().FindOrCreate(m_colour);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Render_GetConeMeshes().GetTable().Count(), 1u);
    // The key has red in its lowest byte and alpha in its highest, so opaque green {0, 255, 0,
    // 255} reads 0xFF00FF00.
    EXPECT_NE(Render_GetConeMeshes().GetTable().Find(0xFF00FF00u), nullptr);
    const std::vector<zadBatchedVertex> v = Vertices(first);
    ASSERT_EQ(v.size(), 195u);
    const uint8 green[4] = {0, 255, 0, 255};
    ExpectColour(v, green);
    const float step = 0.09817477f;
    ExpectAt(v, 0, {std::sin(step), std::cos(step), 0});
    ExpectAt(v, 1, {0, 1, 0});
    ExpectAt(v, 2, {0, 0, 1});
    // The first triangle spans angle 0 to one step, so theta starts a step ahead while previous
    // holds the point at angle 0. It is summed for the same exact comparison as in the solid
    // cylinder.
    float theta = step;
    P3 previous{0, 1, 0};
    for (int i = 0; i < 65; ++i) {
        const P3 p{std::sin(theta), std::cos(theta), 0};
        ExpectAt(v, size_t(3 * i), p);
        ExpectAt(v, size_t(3 * i + 1), previous);
        ExpectAt(v, size_t(3 * i + 2), {0, 0, 1});
        previous = p;
        theta += step;
    }
    // The 65th triangle runs past 2 pi and overlaps the first.
    EXPECT_GT(v[192].x, 0.0f);
}

// Each of the six sides has four vertices, read in pairs: from the base point to the tip at the
// origin, then from the base point to the next one. The base lies at y = 1, so the head points
// along -y.
TEST_F(UtilityMeshes, TheArrowHeadIsASixSidedPyramidOfRadiusPoint4991541)
{
    EXPECT_FLOAT_EQ(zadArrowHeadVertexBuffer::kRingRadius, 0.4991541f);
    const std::vector<zadBatchedVertex> v = Vertices(Render_GetArrowHeadMeshes().FindOrCreate(m_colour));
    ASSERT_EQ(v.size(), 24u);
    ExpectAt(v, 0, {-0.4991541f, 1, 0}, 1e-6f);
    for (int k = 0; k < 6; ++k) {
        const float a = float(k) * 60.0f * 0.017453292f;
        // Wraps from 6 to 0, so the last base line returns to the first base point.
        const float b = float((k + 1) % 6) * 60.0f * 0.017453292f;
        const P3 base{-0.4991541f * std::cos(a), 1, -0.4991541f * std::sin(a)};
        const P3 next{-0.4991541f * std::cos(b), 1, -0.4991541f * std::sin(b)};
        ExpectAt(v, size_t(4 * k), base, 1e-6f);
        ExpectAt(v, size_t(4 * k + 1), {0, 0, 0});
        ExpectAt(v, size_t(4 * k + 2), base, 1e-6f);
        ExpectAt(v, size_t(4 * k + 3), next, 1e-6f);
    }
    ExpectColour(v, m_colour);
}

TEST_F(UtilityMeshes, MapsKeepOneMeshPerColourUntilTheDeviceIsReleased)
{
    auto& map = Render_GetBoxLineMeshes();
    auto* a = map.FindOrCreate(m_colour);
    auto* again = map.FindOrCreate(m_colour);
    EXPECT_EQ(a, again);
    // Two requests for one colour uploaded a single buffer.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer")[0], "state.CreateVertexBuffer(24,24,0)");
    EXPECT_FALSE((*a)->m_bInitialized) << "the map alone owns a mesh";
    // The pointer returned is the address of the map's own shared pointer, not a copy, so holding
    // it does not keep the mesh alive.
    EXPECT_EQ(a->StrongCount(), 1);

    // Differs from m_colour in alpha alone, which is enough for a mesh of its own.
    const uint8 otherAlpha[4] = {10, 20, 30, 41};
    auto* b = map.FindOrCreate(otherAlpha);
    EXPECT_NE((*a).Get(), (*b).Get());
    EXPECT_EQ(map.GetTable().Count(), 2u);
    EXPECT_NE(map.GetTable().Find(Render_MeshColorKey(m_colour)), nullptr);
    // Byte by byte from the lowest: 10 is 0x0A, 20 is 0x14, 30 is 0x1E and 40 is 0x28.
    EXPECT_EQ(Render_MeshColorKey(m_colour), 0x281E140Au);

    // A device release (shutdown, video restart) destroys the meshes and their buffers.
    const uint32 oldHandle = (*a)->m_pBuffer.RefType()->m_handle;
    map.OnRHIRelease();
    EXPECT_EQ(map.GetTable().Count(), 0u);
    // Emptying the table leaves it at its initial bucket count.
    EXPECT_EQ(map.GetTable().BucketCount(), 53u);
    EXPECT_TRUE(m_rhi.state.m_vertexBuffers.IsEmpty()) << "the device buffers went with the meshes";
    auto* rebuilt = map.FindOrCreate(m_colour);
    EXPECT_NE((*rebuilt)->m_pBuffer.RefType()->m_handle, oldHandle);
    // One creation for each of the two colours, and one for the rebuilt mesh.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateVertexBuffer").size(), 3u);
}

TEST_F(UtilityMeshes, ManyColoursGrowTheMapAndAllAreFoundAgain)
{
    auto& map = Render_GetArrowHeadMeshes();
    // Keeps the addresses of the meshes themselves, not of the map's entries, so the comparison
    // does not depend on where a grown table stores them.
    std::vector<const void*> meshes;
    for (int i = 0; i < 200; ++i) {
        // The first byte alone makes the 200 colours different. The second wraps past 255: i = 40
        // gives 280, stored as 24.
        const uint8 colour[4] = {uint8(i), uint8(i * 7), 0, 255};
        meshes.push_back(map.FindOrCreate(colour)->Get());
    }
    EXPECT_EQ(map.GetTable().Count(), 200u);
    EXPECT_GT(map.GetTable().BucketCount(), 53u);
    for (int i = 0; i < 200; ++i) {
        const uint8 colour[4] = {uint8(i), uint8(i * 7), 0, 255};
        ASSERT_EQ(map.FindOrCreate(colour)->Get(), meshes[size_t(i)]) << i;
    }
    // The second round found every mesh and added none.
    EXPECT_EQ(map.GetTable().Count(), 200u);
}

} // namespace
