// ctest-process: shared
// Debug drawing on the recording RHI: where each shape lands (its unit mesh pushed through the
// model-view matrix in force at the draw), the draw calls and the state they leave, the batch
// geometry of lines and quads, 3-D text placement, and the on-screen debug text stack (layout,
// growth, and its cap).
#include "renderer/debugDraw.h"

#include "geometry/boundingBox.h"
#include "math/vector.h"
#include "renderer/renderer.h"
#include "renderer/utilityMeshes.h"
#include "support/debugDrawHelpers.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A state that also remembers the vertex buffer and the model-view matrix of every draw.
class DrawWatchingState : public zadTest::RecordingState {
public:
    using zadTest::RecordingState::RecordingState;
    // The matrix is copied because the drawing code puts the caller's matrix back after a draw.
    // The buffer is a bare pointer and keeps nothing alive, so read it before the buffer is
    // released.
    struct Draw {
        int32 primitive;
        int32 count;
        zadRHIBuffer* buffer;
        zadMatrix modelView;
    };
    // Forwards first, so the log keeps its line for the call, then remembers the draw. Only the
    // first buffer of the first layout is kept and firstVertex is dropped, so a caller must pass
    // at least one layout with a buffer pointer array.
    void DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                    int32 firstVertex) override
    {
        zadTest::RecordingState::DrawArrays(primitive, layouts, layoutCount, vertexCount, firstVertex);
        draws.push_back(
            Draw{primitive, vertexCount, layouts[0].ppVertexBuffer[0], zadRender::cRenderer->GetModelViewMatrix()});
    }
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        zadTest::RecordingState::DrawIndexedVertexBuffer(primitive, vertexBuffer, indexBuffer, attributes,
                                                         attributeCount, indexCount, firstIndex);
        // For an indexed draw the count is the number of indices, not of vertices, and it is
        // stored as passed: the solid box arrives here as 0.
        draws.push_back(Draw{primitive, indexCount, vertexBuffer, zadRender::cRenderer->GetModelViewMatrix()});
    }
    std::vector<Draw> draws;
};

// Points are row vectors and the translation sits in row 3, so m[3][0] = 100 moves (1, 0, 0) to
// (101, 0, 0). No w is computed or divided by, which is right for affine matrices but not for a
// perspective one.
zadVec3 Transform(const zadMatrix& m, float x, float y, float z)
{
    return zadVec3(x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                   x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                   x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]);
}

// Compares bytes, not values within a tolerance: a matrix that was undone by arithmetic and came
// back slightly off, or with -0 in place of 0, does not pass. The tests use it to show that a
// saved matrix was put back exactly.
bool IsIdentity(const zadMatrix& m)
{
    const zadMatrix identity;
    return std::memcmp(&m, &identity, sizeof(zadMatrix)) == 0;
}

// Each axis is checked on its own, so the tolerance is a box around the point, not a radius. A NaN
// coordinate fails its comparison and therefore reports a failure.
testing::AssertionResult Near(const zadVec3& v, float x, float y, float z, float tolerance)
{
    if (std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not (" << x << ", " << y
                                       << ", " << z << ") within " << tolerance;
}

float Distance(const zadVec3& a, const zadVec3& b)
{
    const zadVec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Draws go to m_state, which writes to the same log as m_rhi. A test can therefore check the text
// of the calls through m_rhi.log and the buffers and matrices of the same draws through
// m_state.draws.
class DebugDraw : public testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs after the members are constructed, so this assignment is the one in force
        // during the test body. Without it m_state.draws would stay empty.
        zadRHI::cState = &m_state;
        m_rhi.state.Present();
        m_state.Present();
        m_state.SetWindowSize(640, 480);
    }
    void TearDown() override
    {
        // The meshes and the index buffer are reached through global accessors and outlive the
        // fixture, while their device buffers belong to this test's recording RHI. They are
        // released here because the members, m_rhi among them, are destroyed only after TearDown.
        // The base class pointers let maps of different types share one loop.
        for (zadRenderResource* map : std::initializer_list<zadRenderResource*>{
                 &Render_GetBoxIndexBuffer(), &Render_GetBoxMeshes(), &Render_GetBoxLineMeshes(),
                 &Render_GetCylinderLineMeshes(), &Render_GetCylinderMeshes(), &Render_GetSphereLineMeshes(),
                 &Render_GetConeMeshes(), &Render_GetArrowHeadMeshes()}) {
            map->OnRHIRelease();
        }
        Render_GetImmediateBatch().OnRestart();
        Render_ClearDebugText();
        // The fonts are locals of the test bodies and already destroyed here, so the global
        // pointer must not survive into the next test.
        Render_SetDebugTextFont(nullptr);
    }

    // The mesh vertices of a draw, as the model-view matrix places them.
    std::vector<zadVec3> Placed(const DrawWatchingState::Draw& draw)
    {
        // The cast holds because each buffer in these tests was made by the recording RHI.
        // Vertices are 24 bytes apart with the position in the first 12. The whole buffer is
        // returned in storage order, whatever the draw's count or indices, so the results are
        // indexed by mesh vertex and not by drawn vertex.
        auto* buffer = static_cast<zadTest::RecordingBuffer*>(draw.buffer);
        std::vector<zadVec3> out;
        for (size_t i = 0; i + 24 <= buffer->m_bytes.size(); i += 24) {
            float p[3];
            std::memcpy(p, buffer->m_bytes.data() + i, 12);
            out.push_back(Transform(draw.modelView, p[0], p[1], p[2]));
        }
        return out;
    }

    // The order of these members matters: m_state is built on m_rhi.log and each scope on the
    // object before it. Destruction runs the other way, so nothing outlives what it refers to.
    zadTest::RecordingRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    DrawWatchingState m_state{m_rhi.log};
    zadTest::ViewMatrixRenderer m_renderer;
    zadTest::ScopedRenderer m_rendererScope{m_renderer};
    const uint8 m_colour[4] = {200, 100, 50, 255};
};

TEST_F(DebugDraw, BoxesAreTheUnitMeshesScaledAndMovedOntoTheBox)
{
    Render_DrawBoxLines(zadBBox(zadVec3(0, 0, 0), zadVec3(2, 4, 6)), m_colour);
    ASSERT_EQ(m_state.draws.size(), 1u);
    EXPECT_EQ(m_state.draws[0].primitive, RPT_LINES);
    // Twelve edges with two ends each. The unit mesh is scaled by the box's size and moved to its
    // minimum, so the unit corner (1, 1, 1) lands on (2, 4, 6).
    EXPECT_EQ(m_state.draws[0].count, 24);
    const std::vector<zadVec3> edges = Placed(m_state.draws[0]);
    EXPECT_TRUE(Near(edges[0], 0, 0, 0, 1e-6f));
    EXPECT_TRUE(Near(edges[1], 2, 0, 0, 1e-6f));
    EXPECT_TRUE(Near(edges[12], 2, 4, 6, 1e-6f));

    // The solid box: the shared 36 indices, all of them (count 0).
    Render_GetBoxIndexBuffer().OnRHIInit();
    Render_DrawBox(zadBBox(zadVec3(-1, -1, -1), zadVec3(3, 1, 1)), m_colour);
    ASSERT_EQ(m_state.draws.size(), 2u);
    EXPECT_EQ(m_state.draws[1].primitive, RPT_TRIANGLES);
    EXPECT_EQ(m_state.draws[1].count, 0);
    const std::vector<zadVec3> corners = Placed(m_state.draws[1]);
    // The box is 4 by 2 by 2 from (-1, -1, -1), so the unit corner (1, 0, 0) becomes (1 * 4 - 1,
    // -1, -1) = (3, -1, -1). A minimum away from the origin shows that the move is not itself
    // scaled.
    EXPECT_TRUE(Near(corners[0], 3, -1, -1, 1e-6f));
    EXPECT_TRUE(Near(corners[6], -1, 1, 1, 1e-6f));
    EXPECT_EQ(m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
    // The caller's matrix is back afterwards.
    EXPECT_TRUE(IsIdentity(m_renderer.m_modelView));
}

TEST_F(DebugDraw, ShapesArePlacedInTheCallersFrame)
{
    // The caller's model-view moves everything by (100, 0, 0): the placement comes first.
    zadMatrix caller;
    // Row 3 holds the translation. With the caller's shift in place, a shape that replaced the
    // model-view matrix instead of combining with it would land 100 units off in x.
    caller.m[3][0] = 100.0f;
    m_renderer.SetModelViewMatrix(caller);

    Render_DrawSphereLines(1, 2, 3, 5, m_colour);
    Render_DrawCylinderLines(0, 0, 10, 2, 4, m_colour);
    Render_DrawCone(zadVec3(0, 0, 5), 0.0f, 0.0f, 1.0f, 3.0f);
    // Pitch a quarter turn lays the cylinder's axis along -y; yaw a quarter turn then turns it to +x.
    Render_DrawCylinder(zadVec3(1, 1, 1), zadMath::HALF_PI, zadMath::HALF_PI, 1.0f, 10.0f, m_colour, false);
    ASSERT_EQ(m_state.draws.size(), 4u);

    const std::vector<zadVec3> sphere = Placed(m_state.draws[0]);
    EXPECT_EQ(m_state.draws[0].primitive, RPT_LINES);
    EXPECT_EQ(m_state.draws[0].count, 2304);
    // The centre (1, 2, 3) is shifted to (101, 2, 3), and the pole lies one radius above it: 3 + 5
    // = 8.
    EXPECT_TRUE(Near(sphere[3], 101, 2, 8, 1e-5f)) << "the north pole";
    // Checking the distance of every vertex catches an uneven scale, which the pole alone would
    // not show. The tolerance is wider here because floats near 100 are only spaced about 0.000008
    // apart.
    for (const zadVec3& p : sphere) {
        ASSERT_NEAR(Distance(p, zadVec3(101, 2, 3)), 5.0f, 1e-4f);
    }

    const std::vector<zadVec3> cylinder = Placed(m_state.draws[1]);
    EXPECT_EQ(m_state.draws[1].count, 192);
    // The arguments put the base at z = 10 with radius 2 and height 4, so vertices 0 and 1 are the
    // two ends of one upright line, at z = 10 and z = 14.
    EXPECT_TRUE(Near(cylinder[0], 100, 2, 10, 1e-6f));
    EXPECT_TRUE(Near(cylinder[1], 100, 2, 14, 1e-6f));

    const std::vector<zadVec3> cone = Placed(m_state.draws[2]);
    EXPECT_EQ(m_state.draws[2].primitive, RPT_TRIANGLES);
    EXPECT_EQ(m_state.draws[2].count, 195);
    EXPECT_TRUE(Near(cone[1], 100, 1, 5, 1e-6f)) << "the base circle lies in the origin's plane";
    EXPECT_TRUE(Near(cone[2], 100, 0, 8, 1e-6f)) << "the apex is length above the origin";

    const std::vector<zadVec3> turned = Placed(m_state.draws[3]);
    EXPECT_EQ(m_state.draws[3].primitive, RPT_TRIANGLESTRIP);
    // A strip of 65 pairs, each a base point followed by the top point above it, which is why
    // vertices 0 and 1 below are compared as one side line.
    EXPECT_EQ(m_state.draws[3].count, 130);
    // Base point at angle 0 is (0, 1, 0): pitched to (0, 0, 1), yawed stays; the top one is 10 along +x.
    EXPECT_TRUE(Near(turned[0], 101, 1, 2, 1e-5f));
    EXPECT_TRUE(Near(turned[1], 111, 1, 2, 1e-5f));
    EXPECT_TRUE(m_rhi.log.Matching("state.SetPolygonMode").empty());
    EXPECT_EQ(m_renderer.m_modelView.m[3][0], 100.0f);
}

TEST_F(DebugDraw, AWireframeCylinderDrawsAsLinesAndLeavesFillMode)
{
    Render_DrawCylinder(zadVec3(0, 0, 0), 0.0f, 0.0f, 1.0f, 1.0f, m_colour, true);
    std::vector<std::string> calls;
    // Walks the whole log because the order between two kinds of call is the point of the test,
    // and Matching looks for one at a time. Here rfind with position 0 is a prefix test.
    for (const std::string& call : m_rhi.log.Calls()) {
        if (call.rfind("state.SetPolygonMode", 0) == 0 || call.rfind("state.DrawArrays", 0) == 0) {
            calls.push_back(call);
        }
    }
    // The 130 vertices are those of the filled cylinder too; only the polygon mode around the draw
    // differs. The mode must be back at 0 afterwards, or later shapes would also come out as
    // lines.
    EXPECT_EQ(calls, (std::vector<std::string>{"state.SetPolygonMode(1)", "state.DrawArrays(2,1,130,0)",
                                               "state.SetPolygonMode(0)"}));
}

TEST_F(DebugDraw, AnArrowIsAShaftAndAHeadWhoseTipIsTheTarget)
{
    Render_DrawArrow(zadVec3(0, 0, 0), zadVec3(10, 0, 0), 2, m_colour);
    // The shaft through the batch, then the head from its mesh.
    const std::vector<std::string> shaft = m_rhi.log.Matching("state.DrawIndexedVertexBuffer");
    ASSERT_EQ(shaft.size(), 1u);
    EXPECT_EQ(shaft[0].substr(0, 30), "state.DrawIndexedVertexBuffer(");
    // The prefix is 30 characters long, so character 30 is the first one of the primitive
    // argument, and 1 is the value for lines.
    EXPECT_EQ(shaft[0][30], '1') << shaft[0];
    // The batch keeps its vertices in memory after a draw, so the shaft's two ends can still be
    // read here.
    const zadBatchedVertex* line = Render_GetImmediateBatch().GetVertices();
    EXPECT_EQ(line[0].x, 0.0f);
    EXPECT_EQ(line[1].x, 10.0f);
    ASSERT_EQ(m_state.draws.size(), 2u);
    const std::vector<zadVec3> head = Placed(m_state.draws[1]);
    ASSERT_EQ(head.size(), 24u);
    EXPECT_TRUE(Near(head[1], 10, 0, 0, 1e-5f)) << "the apex";
    zadVec3 centre(0, 0, 0);
    // The head has six groups of four vertices, and the first of each group lies on the base ring.
    // Their average is the ring's centre, which must be the head size back from the target: 10 - 2
    // = 8.
    for (int k = 0; k < 6; ++k) {
        centre += head[size_t(4 * k)];
    }
    centre *= 1.0f / 6.0f;
    EXPECT_TRUE(Near(centre, 8, 0, 0, 1e-5f));
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(Distance(head[size_t(4 * k)], centre), 0.9983082f, 1e-5f);
    }
}

TEST_F(DebugDraw, AxesLieInFrontAndPutTheirStateBack)
{
    Render_DrawAxes(1, 2, 3, 10);
    std::vector<std::string> calls;
    for (const std::string& call : m_rhi.log.Calls()) {
        if (call.rfind("state.SetDepthRange", 0) == 0 || call.rfind("state.SetLineWidth", 0) == 0) {
            calls.push_back(call);
        } else if (call.rfind("state.DrawIndexedVertexBuffer(1,", 0) == 0) {
            // A fixed word replaces the call's text, so the comparison depends on where the draw
            // falls in the order and not on its buffers, count or first index.
            calls.push_back("lines drawn");
        }
    }
    // A depth range of (0, 0) puts the lines at the nearest depth, so scene geometry does not hide
    // them. The batch must be drawn before the width and range are put back, since a draw uses the
    // state in force when it is issued.
    EXPECT_EQ(calls, (std::vector<std::string>{"state.SetDepthRange(0,0)", "state.SetLineWidth(2)", "lines drawn",
                                               "state.SetLineWidth(1)", "state.SetDepthRange(0,1)"}));
    const zadBatchedVertex* v = Render_GetImmediateBatch().GetVertices();
    const float ends[3][3] = {{11, 2, 3}, {1, 12, 3}, {1, 2, 13}};
    const uint8 colours[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    // Each axis has two vertices of its own, the origin at 2 * i and the end at 2 * i + 1, so the
    // three colours do not blend at the shared origin. For y the end is 2 + 10 = 12.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v[2 * i].x, 1.0f);
        EXPECT_EQ(v[2 * i + 1].x, ends[i][0]);
        EXPECT_EQ(v[2 * i + 1].y, ends[i][1]);
        EXPECT_EQ(v[2 * i + 1].z, ends[i][2]);
        EXPECT_EQ(0, std::memcmp(&v[2 * i].r, colours[i], 4));
    }
}

TEST_F(DebugDraw, QuadsGoThroughTheBatchWithTheirTextureCoordinatesAndTriangles)
{
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<std::array<float, 5>> vertices; // x, y, z, s, t
        std::vector<uint32> indices;
    };
    const zadVec3 p[4] = {zadVec3(0, 0, 0), zadVec3(1, 0, 0), zadVec3(0, 1, 0), zadVec3(1, 1, 0)};
    const float a[2] = {0, 0};
    const float b[2] = {4, 3};
    // The wall takes two ends in x and y plus a low and a high z, and stores both low corners
    // before the high ones. Both shapes are split along the diagonal from vertex 1 to vertex 2,
    // but the wall's triangles wind the other way.
    const Case cases[] = {
        {"quad",
         [&] { Render_DrawQuad(p[0], p[1], p[2], p[3], m_colour); },
         {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}},
         {0, 2, 1, 1, 2, 3}},
        {"wall",
         [&] { Render_DrawWallQuadUntextured(a, b, 1, 5, m_colour); },
         {{0, 0, 1, 0, 0}, {4, 3, 1, 1, 0}, {0, 0, 5, 0, 1}, {4, 3, 5, 1, 1}},
         {0, 1, 2, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in the same frame, so without this the wall's vertices would follow the
        // quad's and v[0] would still belong to the quad. The log is cleared after it, so only the
        // calls of this case are counted.
        Render_GetImmediateBatch().OnRestart();
        m_rhi.log.Clear();
        c.draw();
        EXPECT_EQ(m_rhi.log.Matching("state.DrawIndexedVertexBuffer(0,").size(), 1u);
        const zadBatchedVertex* v = Render_GetImmediateBatch().GetVertices();
        ASSERT_EQ(Render_GetImmediateBatch().GetVertexCount(), c.vertices.size());
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            EXPECT_EQ(v[i].x, c.vertices[i][0]) << i;
            EXPECT_EQ(v[i].y, c.vertices[i][1]) << i;
            EXPECT_EQ(v[i].z, c.vertices[i][2]) << i;
            EXPECT_EQ(v[i].s, c.vertices[i][3]) << i;
            EXPECT_EQ(v[i].t, c.vertices[i][4]) << i;
            // The four colour bytes lie in a row starting at r, so one comparison covers them all.
            EXPECT_EQ(0, std::memcmp(&v[i].r, m_colour, 4));
        }
        EXPECT_EQ(std::vector<uint32>(Render_GetImmediateBatch().GetIndices(),
                                      Render_GetImmediateBatch().GetIndices() + c.indices.size()),
                  c.indices);
    }
}

TEST_F(DebugDraw, AQuadBoxDrawsSixFacesInOneDraw)
{
    zadVec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // The x coordinate is the corner's own number, so a batch vertex tells which corner it was
        // copied from. The points need not form a real box.
        corners[i] = zadVec3(float(i), float(10 * i), 0);
    }
    Render_DrawQuadBox(corners, m_colour);
    EXPECT_EQ(m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
    EXPECT_TRUE(m_rhi.log.Matching("state.BindTexture").empty()) << "the caller's texture is used";
    const zadBatchedVertices& batch = Render_GetImmediateBatch();
    // Six faces with four vertices each: corners are not shared, because a corner's texture
    // coordinates depend on the face. Corner 2 has (0, 0) in the first face and (0, 1) in the
    // third.
    ASSERT_EQ(batch.GetVertexCount(), 24u);
    ASSERT_EQ(batch.GetIndexCount(), 36u);
    const int faces[6][4] = {{2, 1, 3, 0}, {5, 6, 4, 7}, {6, 5, 2, 1}, {3, 0, 7, 4}, {1, 5, 0, 4}, {6, 2, 7, 3}};
    const zadBatchedVertex* v = Render_GetImmediateBatch().GetVertices();
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[4 * k + i].x, float(faces[k][i])) << k << "," << i;
            EXPECT_EQ(v[4 * k + i].s, float(i % 2));
            EXPECT_EQ(v[4 * k + i].t, float(i / 2));
        }
        const uint32* idx = batch.GetIndices() + 6 * k;
        // Each face's indices start from its own first vertex: for face 1 the base is 4 and the
        // indices are 4, 6, 5, 5, 6, 7.
        const uint32 base = uint32(4 * k);
        EXPECT_EQ(std::vector<uint32>(idx, idx + 6),
                  (std::vector<uint32>{base, base + 2, base + 1, base + 1, base + 2, base + 3}));
    }
}

TEST_F(DebugDraw, WorldTextIsTurnedUprightAndPlacedAtItsPosition)
{
    zadTest::BlockFont font;
    Render_SetDebugTextFont(&font);
    zadMatrix caller;
    caller.m[3][2] = -50.0f;
    m_renderer.SetModelViewMatrix(caller);
    Render_DrawWorldText(zadMatrix(), 0.5f, zadVec3(10, 20, 30), m_colour, "%s %d", "hp", 42);
    ASSERT_EQ(font.m_calls.size(), 1u);
    const zadTest::BlockFont::Call& call = font.m_calls[0];
    EXPECT_EQ(call.text, "hp 42");
    EXPECT_EQ(call.x, 0.0f);
    EXPECT_EQ(call.y, 0.0f);
    // The scale is handed to the font and is not part of the matrix: below, 8 units along the text
    // still move the point by 8, from x = 10 to x = 2.
    EXPECT_EQ(call.scale, 0.5f);
    EXPECT_FALSE(call.centre);
    // The string's x axis reads along -x, its y (down the page) goes down z.
    EXPECT_TRUE(Near(Transform(call.modelView, 0, 0, 0), 10, 20, -20, 1e-5f));
    EXPECT_TRUE(Near(Transform(call.modelView, 8, 0, 0), 2, 20, -20, 1e-5f));
    EXPECT_TRUE(Near(Transform(call.modelView, 0, 10, 0), 10, 20, -30, 1e-5f));
    EXPECT_EQ(m_renderer.m_modelView.m[3][2], -50.0f) << "restored";

    // A rotation turns the text about its position; long texts are cut at 1023 characters.
    zadMatrix yaw;
    // Axis 2 is z. Eight units along the text first become (-8, 0, 0) when it is turned upright,
    // and the quarter turn then takes that to (0, -8, 0).
    yaw.FromAxisAngle(zadMath::HALF_PI, 2);
    m_renderer.SetModelViewMatrix(zadMatrix());
    const std::string longText(2000, 'x');
    Render_DrawWorldText(yaw, 1.0f, zadVec3(0, 0, 0), m_colour, "%s", longText.c_str());
    ASSERT_EQ(font.m_calls.size(), 2u);
    EXPECT_EQ(font.m_calls[1].text.size(), 1023u);
    EXPECT_TRUE(Near(Transform(font.m_calls[1].modelView, 8, 0, 0), 0, -8, 0, 1e-5f));
}

//--------------------------------------------------------------------------------------------
// The debug text stack
//--------------------------------------------------------------------------------------------

TEST_F(DebugDraw, DebugTextIsDrawnInWindowPixelsAndValuesMoveRightOfLongLabels)
{
    zadTest::BlockFont font;
    Render_SetDebugTextFont(&font);
    Render_ClearDebugText();
    Render_PrintDebugText("fifteen chars..", "a");
    // A line with neither label nor value draws nothing but still takes its place: the next line
    // is at y = 64, not 48.
    Render_PrintDebugText(nullptr, nullptr);
    Render_PrintDebugText("twenty-five characters...", "b");
    Render_PrintDebugText("a label of exactly forty characters.....", "c");
    Render_PrintDebugBlankLine();
    Render_PrintDebugText(nullptr, "%d", 7);
    Render_DrawDebugText();
    // Lines are 16 pixels apart from y = 32. Values start 160 pixels right of the label's x of 32
    // and move on by another 160 for longer labels: 192 after 15 characters, 352 after 25 and 512
    // after 40. A value without a label uses the first column.
    EXPECT_EQ(font.Placements(), (std::vector<std::string>{
                                     "fifteen chars..@32,32", "a@192,32", "twenty-five characters...@32,64", "b@352,64",
                                     "a label of exactly forty characters.....@32,80", "c@512,80", "7@192,112"}));
    // Projection identity, model-view O(0, 0, 640, 480): pixel (0, 0) is clip (-1, 1), (640, 480) is (1, -1).
    const zadTest::BlockFont::Call& call = font.m_calls[0];
    EXPECT_TRUE(IsIdentity(call.projection));
    EXPECT_TRUE(Near(Transform(call.modelView, 0, 0, 0.5f), -1, 1, -0.5f, 1e-6f));
    EXPECT_TRUE(Near(Transform(call.modelView, 640, 480, 0), 1, -1, 0, 1e-6f));
    EXPECT_TRUE(IsIdentity(m_renderer.m_modelView)) << "restored";
    EXPECT_EQ(Render_GetDebugTextCount(), 6) << "the lines stay until the next frame clears them";
}

TEST_F(DebugDraw, TheDebugTextStackGrowsByOneHundredTwentyEightAndIsCappedWithOneWarningAFrame)
{
    RecordingApp app;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadTest::BlockFont font;
    Render_SetDebugTextFont(&font);
    Render_ClearDebugText();

    // The stack keeps its storage for the life of the process, so it starts here with the room
    // the tests before it made (none, or a multiple of 128): one line more than the room (at
    // least 129 lines) makes 128 lines more room. A stack another test filled to its cap of 1024
    // cannot grow any more; then only the cap is looked at.
    const uint32 room = std::max(Render_GetDebugTextCapacity(), 128u);
    if (room < 1024u) {
        // The bound is inclusive, so with room for 128 this pushes 129 lines and the last one
        // forces the growth to 256.
        for (uint32 i = 0; i <= room; ++i) {
            Render_PrintDebugText("line", "%u", i);
        }
        EXPECT_EQ(Render_GetDebugTextCount(), int32(room + 1));
        EXPECT_EQ(Render_GetDebugTextCapacity(), room + 128u);
        Render_DrawDebugText();
        // Each line makes two font calls, one for the label and one for the value. With room 128
        // the last value is "128", at y = 32 + 128 * 16 = 2080.
        ASSERT_EQ(font.m_calls.size(), 2u * (room + 1u));
        EXPECT_EQ(font.m_calls.back().text, std::to_string(room));
        EXPECT_EQ(font.m_calls.back().y, 32.0f + float(room) * 16.0f);
    }

    // A caller pushing in a loop stops at the cap: one warning, nothing more kept.
    for (int frame = 0; frame < 2; ++frame) {
        Render_ClearDebugText();
        app.log.clear();
        for (int i = 0; i < 5000; ++i) {
            Render_PrintDebugText("spam", "%d", i);
        }
        // Adding through the other entry point at the cap must neither store a line nor add a
        // second warning.
        Render_AddDebugText("more");
        EXPECT_EQ(Render_GetDebugTextCount(), 1024);
        EXPECT_EQ(Render_GetDebugTextCapacity(), 1024u);
        // The last slot holds the value of the 1024th push, so the earliest lines are kept and the
        // later ones dropped, not the other way round.
        EXPECT_STREQ(Render_GetDebugTextValue(1023), "1023");
        size_t warnings = 0;
        // Counts the warnings by the function name in the application's log; searching again from
        // at + 1 keeps the loop moving forward.
        for (size_t at = app.log.find("Render_PrintDebugText"); at != std::string::npos;
             at = app.log.find("Render_PrintDebugText", at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, 1u) << "one warning in each frame";
    }
    Render_ClearDebugText();
    EXPECT_EQ(Render_GetDebugTextCapacity(), 1024u) << "clearing keeps the storage";
    // The application object is a local, so the global pointer has to go back before the test
    // returns.
    zadPlatform::cApp = savedApp;
}

TEST_F(DebugDraw, WithoutAFontOrLinesNothingIsDrawn)
{
    Render_ClearDebugText();
    Render_PrintDebugText("a", "b");
    // Comparing the number of matrix sets is stricter than checking that no text came out: without
    // a font, neither call may touch the model-view matrix, even though a line is waiting.
    const int32 sets = m_renderer.m_modelViewSets;
    Render_DrawDebugText();
    Render_DrawWorldText(zadMatrix(), 1.0f, zadVec3(0, 0, 0), m_colour, "x");
    EXPECT_EQ(m_renderer.m_modelViewSets, sets);

    // A window of no size gives no infinite matrix.
    zadTest::BlockFont font;
    Render_SetDebugTextFont(&font);
    // The pixel matrix divides by the window's width and height, so zero would put infinities into
    // it unless it is guarded.
    m_state.SetWindowSize(0, 0);
    Render_DrawDebugText();
    // The line printed before the font was set is still on the stack, since drawing does not clear
    // it, and it now gives its label and its value.
    ASSERT_EQ(font.m_calls.size(), 2u);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(std::isfinite(font.m_calls[0].modelView.m[r][c]));
        }
    }
}

} // namespace
