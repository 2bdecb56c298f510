/*
 * Generates the vertices of the debug shapes in code and hands them to the RHI as static buffers.
 * A getter at the end returns a shape's map; its FindOrCreate constructs a mesh for a new colour,
 * and that constructor runs OnRHIInit. OnRHIInit computes positions, passes each through Vertex to
 * add the colour, and ends in Upload, which stores the buffer in m_pBuffer. The solid cube alone
 * also needs the shared index buffer, whose indices depend on the order of the cube's corners.
 * Creating buffers requires zadRHI::cState to be set.
 */
#include "renderer/utilityMeshes.h"

#include "framework/stack.h"
#include "math/scalarMath.h"

#include <cmath>

namespace {

// Meshes built in a loop collect their vertices here, growing by this many.
constexpr uint32 kVertexStackStep = 128;

// A point of the unit circle at angle a (0 on +y, growing towards +x) at height z.
void CirclePoint(float a, float z, float out[3])
{
    out[0] = std::sin(a);
    out[1] = std::cos(a);
    out[2] = z;
}

} // namespace

//--------------------------------------------------------------------------------------------
// Shared parts of the meshes
//--------------------------------------------------------------------------------------------

const uint8 zadConeVertexBuffer::kGreen[4] = {0, 255, 0, 255};
// Defined above the global maps so that, within this file, it is initialised before they are
// constructed.
const float zadArrowHeadVertexBuffer::kRingRadius = 0.5f * zadMath::InvSqrt(1.0f);
// Two triangles per face, each counter-clockwise seen from outside in right-handed axes. For 0, 1,
// 3 the edges from corner 0 are (0, 0, 2) and (-2, 0, 0); their cross product (0, -4, 0) points
// out of the y = -1 face. Keep the order within a triple, or culling treats that triangle
// differently from the rest.
const uint16 zadBoundingBoxIndexBuffer::kIndices[36] = {0, 1, 3, 4, 7, 5, 0, 4, 1, 1, 5, 6, 2, 6, 7, 4, 0, 3,
                                                        1, 2, 3, 7, 6, 5, 2, 1, 6, 3, 2, 7, 7, 4, 3, 4, 5, 1};

int32 zadUtilityVertexBuffer::GetVertexCount() const
{
    const zadRHIBuffer* buffer = m_pBuffer.RefType();
    // The element size is tested as well because it is the divisor below.
    if (buffer == nullptr || buffer->GetElementSize() == 0) {
        return 0;
    }
    return int32(buffer->GetSize() / buffer->GetElementSize());
}

void zadUtilityVertexBuffer::Upload(const zadBatchedVertex* vertices, int32 count)
{
    // Without a render state the mesh keeps whatever buffer it held.
    if (zadRHI::cState == nullptr) {
        return;
    }
    zadRHIBuffer* buffer =
        zadRHI::cState->CreateVertexBuffer(vertices, count, int32(sizeof(zadBatchedVertex)), RBOU_STATIC);
    // A null result differs from a held buffer too, so it replaces that buffer and GetVertexCount
    // then returns 0.
    if (buffer != m_pBuffer.RefType()) {
        m_pBuffer = buffer;
    }
}

// The colour is copied into every vertex, so changing m_color later has no effect until OnRHIInit
// runs again. The initialiser is positional and relies on the member order of zadBatchedVertex:
// position, s and t, then colour.
zadBatchedVertex zadUtilityVertexBuffer::Vertex(float x, float y, float z) const
{
    return zadBatchedVertex{x, y, z, 0.0f, 0.0f, m_color[0], m_color[1], m_color[2], m_color[3]};
}

//--------------------------------------------------------------------------------------------
// The shapes
//--------------------------------------------------------------------------------------------

void zadBoundingBoxVertexBuffer::OnRHIInit()
{
    // kIndices refers to these positions, so the order is fixed. Corners 0 to 3 lie at y = -1, and
    // corner i + 4 is corner i moved to y = 1.
    static const float kCorners[8][3] = {{1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, -1, -1},
                                         {1, 1, -1},  {1, 1, 1},  {-1, 1, 1},  {-1, 1, -1}};
    zadBatchedVertex vertices[8];
    for (int32 i = 0; i < 8; ++i) {
        vertices[i] = Vertex(kCorners[i][0], kCorners[i][1], kCorners[i][2]);
    }
    Upload(vertices, 8);
}

void zadBoundingBoxLineVertexBuffer::OnRHIInit()
{
    // Consecutive pairs form one edge each, four along every axis. There are no indices, so each
    // corner appears three times.
    static const float kEnds[24][3] = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1},  {-1, -1, 1},  {-1, -1, -1}, {-1, 1, -1},
                                       {-1, 1, 1},   {-1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1},  {1, 1, -1},
                                       {1, 1, 1},    {-1, 1, 1},  {-1, 1, 1},  {-1, 1, -1},  {1, -1, -1},  {1, 1, -1},
                                       {1, 1, -1},   {1, 1, 1},   {1, 1, 1},   {1, -1, 1},   {1, -1, 1},   {1, -1, -1}};
    zadBatchedVertex vertices[24];
    for (int32 i = 0; i < 24; ++i) {
        vertices[i] = Vertex(kEnds[i][0], kEnds[i][1], kEnds[i][2]);
    }
    Upload(vertices, 24);
}

void zadCylinderLineVertexBuffer::OnRHIInit()
{
    // 2π / 32, one segment in radians.
    const float step = 0.19634955f;
    zadStack<zadBatchedVertex> vertices(kVertexStackStep);
    float a0[3], a1[3], b0[3], b1[3];
    for (int32 i = 0; i < 32; ++i) {
        const float a = float(i) * step;
        // The modulo makes the last segment end at exactly angle 0, so the circle closes without a
        // rounding gap.
        const float b = float((i + 1) % 32) * step;
        CirclePoint(a, 0.0f, a0);
        CirclePoint(a, 1.0f, a1);
        CirclePoint(b, 0.0f, b0);
        CirclePoint(b, 1.0f, b1);
        // Three lines per segment: the upright a0-a1, the bottom edge a0-b0 and the top edge
        // a1-b1. That gives 32 * 6 = 192 vertices.
        for (const float* p : {a0, a1, a0, b0, a1, b1}) {
            vertices.Push(Vertex(p[0], p[1], p[2]));
        }
    }
    // The address is taken only after the last Push, since growing the stack may move its storage.
    Upload(&vertices[0], int32(vertices.CurrentLength()));
}

void zadCylinderVertexBuffer::OnRHIInit()
{
    zadBatchedVertex vertices[130];
    float theta = 0.0f;
    float p[3];
    // 65 bottom and top pairs bound 64 segments; the last pair, at 64 steps of 2π / 64, falls back
    // on the first up to rounding. Bottom before top makes the strip's triangles face outwards.
    for (int32 i = 0; i < 65; ++i) {
        CirclePoint(theta, 0.0f, p);
        vertices[2 * i] = Vertex(p[0], p[1], p[2]);
        CirclePoint(theta, 1.0f, p);
        vertices[2 * i + 1] = Vertex(p[0], p[1], p[2]);
        theta += 0.09817477f;
    }
    Upload(vertices, 130);
}

void zadSphereLineVertexBuffer::OnRHIInit()
{
    const float toRadians = 0.017453292f;
    // bDegrees is the angle down from +z and fDegrees the longitude from +y towards +x.
    auto point = [toRadians](int32 bDegrees, int32 fDegrees, float out[3]) {
        const float b = float(bDegrees) * toRadians;
        const float f = float(fDegrees) * toRadians;
        out[0] = std::sin(f) * std::sin(b);
        out[1] = std::cos(f) * std::sin(b);
        out[2] = std::cos(b);
    };
    // The previous ring's point at each longitude, the pole to begin with.
    float ring[24][3];
    for (float* slot : ring) {
        slot[0] = 0.0f;
        slot[1] = 0.0f;
        slot[2] = 1.0f;
    }
    zadStack<zadBatchedVertex> vertices(kVertexStackStep);
    // Rings past 180 degrees run over the sphere's lines a second time.
    for (int32 b = 15; b <= 360; b += 15) {
        float prev[3];
        point(b, 0, prev);
        // Each step adds a line along the ring and one back to the previous ring at the same
        // longitude, so 24 rings * 24 steps * 4 gives 2304 vertices. At b = 15 the second line
        // runs to the pole.
        for (int32 k = 0; k < 24; ++k) {
            float cur[3];
            point(b, 15 * (k + 1), cur);
            vertices.Push(Vertex(prev[0], prev[1], prev[2]));
            vertices.Push(Vertex(cur[0], cur[1], cur[2]));
            vertices.Push(Vertex(prev[0], prev[1], prev[2]));
            vertices.Push(Vertex(ring[k][0], ring[k][1], ring[k][2]));
            for (int32 c = 0; c < 3; ++c) {
                // ring[k] may be overwritten only after its old value was pushed above, and must
                // take prev before prev moves on to cur.
                ring[k][c] = prev[c];
                prev[c] = cur[c];
            }
        }
    }
    Upload(&vertices[0], int32(vertices.CurrentLength()));
}

void zadConeVertexBuffer::OnRHIInit()
{
    zadBatchedVertex vertices[195];
    // Angle 0 in CirclePoint's layout, sine first; theta therefore starts one step further on.
    float previous[2] = {std::sin(0.0f), std::cos(0.0f)};
    float theta = 0.09817477f;
    float p[3];
    // Triangle i spans steps i to i + 1. The first 64 close the circle, and the 65th covers the
    // first one's span again.
    for (int32 i = 0; i < 65; ++i) {
        CirclePoint(theta, 0.0f, p);
        vertices[3 * i] = Vertex(p[0], p[1], p[2]);
        vertices[3 * i + 1] = Vertex(previous[0], previous[1], 0.0f);
        vertices[3 * i + 2] = Vertex(0.0f, 0.0f, 1.0f);
        previous[0] = p[0];
        previous[1] = p[1];
        theta += 0.09817477f;
    }
    Upload(vertices, 195);
}

void zadArrowHeadVertexBuffer::OnRHIInit()
{
    // cos and sin of 0, 60, ..., 300 degrees, the first repeated at the end.
    static float sTable[7][2];
    // The table does not depend on the colour, so the first arrow head fills it for all later
    // ones. The flag has no lock and relies on meshes being built on one thread.
    static bool sTableBuilt = false;
    if (!sTableBuilt) {
        float degrees = 0.0f;
        for (int32 k = 0; k < 6; ++k) {
            sTable[k][0] = std::cos(degrees * 0.017453292f);
            sTable[k][1] = std::sin(degrees * 0.017453292f);
            degrees += 60.0f;
        }
        // Lets the loop below read entry k + 1 at k = 5, and closes the ring exactly.
        sTable[6][0] = sTable[0][0];
        sTable[6][1] = sTable[0][1];
        sTableBuilt = true;
    }
    const float r = kRingRadius;
    zadStack<zadBatchedVertex> vertices(kVertexStackStep);
    for (int32 k = 0; k < 6; ++k) {
        // The minus signs start the ring on -x: k = 0 gives (-r, 1, 0) and k = 1 about (-0.5r, 1,
        // -0.87r). Each side adds a line to the apex and one along the base, 6 * 4 = 24 vertices.
        const zadBatchedVertex base = Vertex(-r * sTable[k][0], 1.0f, -r * sTable[k][1]);
        const zadBatchedVertex next = Vertex(-r * sTable[k + 1][0], 1.0f, -r * sTable[k + 1][1]);
        vertices.Push(base);
        vertices.Push(Vertex(0.0f, 0.0f, 0.0f));
        vertices.Push(base);
        vertices.Push(next);
    }
    Upload(&vertices[0], int32(vertices.CurrentLength()));
}

// The class has no constructor that calls this, unlike the meshes, so the buffer exists only once
// something else has called OnRHIInit.
void zadBoundingBoxIndexBuffer::OnRHIInit()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    // The 2 is the byte size of one uint16 index and must follow the type of kIndices.
    zadRHIBuffer* buffer = zadRHI::cState->CreateIndexBuffer(kIndices, 36, 2, RBOU_STATIC);
    if (buffer != m_pBuffer.RefType()) {
        m_pBuffer = buffer;
    }
}

//--------------------------------------------------------------------------------------------
// The global resources, constructed in this order before the program's entry point
//--------------------------------------------------------------------------------------------

namespace {
zadGlobalRenderResource<zadBoundingBoxIndexBuffer> sBoxIndices;
// The maps start out empty; vertex buffers are first created by FindOrCreate, not during static
// construction.
zadGlobalRenderResource<zadVertexBufferUtilMap<zadBoundingBoxVertexBuffer>> sBoxMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadBoundingBoxLineVertexBuffer>> sBoxLineMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadCylinderLineVertexBuffer>> sCylinderLineMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadCylinderVertexBuffer>> sCylinderMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadSphereLineVertexBuffer>> sSphereLineMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadConeVertexBuffer>> sConeMeshes;
zadGlobalRenderResource<zadVertexBufferUtilMap<zadArrowHeadVertexBuffer>> sArrowHeadMeshes;
} // namespace

// The getters return objects with static storage, so initialisers of globals in other source files
// must not rely on them being constructed yet.
zadBoundingBoxIndexBuffer& Render_GetBoxIndexBuffer()
{
    return sBoxIndices;
}
zadVertexBufferUtilMap<zadBoundingBoxVertexBuffer>& Render_GetBoxMeshes()
{
    return sBoxMeshes;
}
zadVertexBufferUtilMap<zadBoundingBoxLineVertexBuffer>& Render_GetBoxLineMeshes()
{
    return sBoxLineMeshes;
}
zadVertexBufferUtilMap<zadCylinderLineVertexBuffer>& Render_GetCylinderLineMeshes()
{
    return sCylinderLineMeshes;
}
zadVertexBufferUtilMap<zadCylinderVertexBuffer>& Render_GetCylinderMeshes()
{
    return sCylinderMeshes;
}
zadVertexBufferUtilMap<zadSphereLineVertexBuffer>& Render_GetSphereLineMeshes()
{
    return sSphereLineMeshes;
}
// This map replaces any requested colour with the key of kGreen, so it holds at most one mesh.
zadVertexBufferUtilMap<zadConeVertexBuffer>& Render_GetConeMeshes()
{
    return sConeMeshes;
}
zadVertexBufferUtilMap<zadArrowHeadVertexBuffer>& Render_GetArrowHeadMeshes()
{
    return sArrowHeadMeshes;
}
