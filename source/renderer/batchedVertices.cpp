/*
 * Collects vertices and indices in two CPU arrays and draws them range by range through a pair of
 * dynamic device buffers. An add runs CheckNewFrame, tests the room, then writes and moves the
 * counts on. Draw has Upload copy what lies between the pending marks and the counts, issues the
 * indexed draw and moves the marks up. Stored indices are absolute positions in the vertex array,
 * so ranges share one buffer without a base vertex. A refused add sets the overflow flag, which
 * the next frame change turns into larger arrays.
 */
#include "renderer/batchedVertices.h"

#include "geometry/boundingBox.h"
#include "math/vector.h"
#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cstring>

// The third number is the byte offset in zadBatchedVertex: three floats take 12 bytes, two more
// end at 20, and the four colour bytes close the vertex at 24. A change to the struct must be
// matched here and in the 24s in Upload.
const zadRHIVertexAttribute zadBatchedVertices::VertexLayout[3] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 20, 0},
};

zadBatchedVertices::zadBatchedVertices()
    : m_restart(&zadDelegateTable::GetRender(), "OnRestart", this, &zadBatchedVertices::OnRestart),
      m_shutdown(&zadDelegateTable::GetRender(), "OnShutdown", this, &zadBatchedVertices::OnRestart)
{
    Allocate();
}

zadBatchedVertices::~zadBatchedVertices()
{
    Reset();
    m_pIndexBuffer.Reset();
    m_pVertexBuffer.Reset();
    Free();
}

void zadBatchedVertices::Allocate()
{
    // The index room is formed in 64 bits, so no doubling can wrap it.
    m_indexCapacity = uint64(m_maxVertices) * 3 / 2;
    // At the starting 32768 vertices the capacity is 49152 indices. The trailing parentheses zero
    // the array, because Upload may hand the whole of it to the buffer creation.
    m_pIndices = new uint32[m_indexCapacity]();
    m_vertexCapacity = m_maxVertices;
    m_pVertices = new zadBatchedVertex[m_vertexCapacity]();
}

void zadBatchedVertices::Free()
{
    delete[] m_pIndices;
    m_pIndices = nullptr;
    delete[] m_pVertices;
    m_pVertices = nullptr;
    m_indexCapacity = 0;
    m_vertexCapacity = 0;
}

void zadBatchedVertices::Reset()
{
    m_vertexCount = 0;
    m_indexCount = 0;
    m_firstPendingVertex = 0;
    m_firstPendingIndex = 0;
    m_lastDrawCount = 0;
    m_lastDrawFirst = 0;
}

void zadBatchedVertices::CheckNewFrame()
{
    // With no RHI state the frame reads as 0, which is also the starting m_frameNumber, so a batch
    // used before the renderer starts keeps collecting in one frame.
    const uint64 frame = zadRHI::cState != nullptr ? zadRHI::cState->GetFrameCounter() : 0;
    if (frame == m_frameNumber) {
        return;
    }
    m_frameNumber = frame;
    // Emptied before a possible growth: the old arrays are freed without copying, so no count may
    // still refer to them.
    Reset();
    if (!m_bOverflow) {
        return;
    }
    m_bOverflow = false;
    if (m_maxVertices >= kMaxVertexLimit) {
        if (!m_bWarnedLimit) {
            m_bWarnedLimit = true;
            zadPlatform::cApp->Warning("zadBatchedVertices: the batch stays at %u vertices; adds beyond that are "
                                       "dropped\n",
                                       m_maxVertices);
        }
        return;
    }
    // 32768 becomes 65536 and so on, reaching kMaxVertexLimit exactly after six doublings. Upload
    // later sees that the device buffers' element counts no longer match and makes new ones.
    m_maxVertices *= 2;
    Free();
    Allocate();
}

bool zadBatchedVertices::Refuse()
{
    // Growing at once would discard what the frame has already added, so the overflow is just
    // noted here. The constant true lets Fits return the negation as its own failure.
    m_bOverflow = true;
    return true;
}

void zadBatchedVertices::Put(float x, float y, float z, float s, float t, const uint8 rgba[4])
{
    ZAD_ASSERT(m_vertexCount < m_vertexCapacity);
    zadBatchedVertex& v = m_pVertices[m_vertexCount++];
    v.x = x;
    v.y = y;
    v.z = z;
    v.s = s;
    v.t = t;
    v.r = rgba[0];
    v.g = rgba[1];
    v.b = rgba[2];
    v.a = rgba[3];
}

void zadBatchedVertices::PutIndex(uint32 index)
{
    ZAD_ASSERT(m_indexCount < m_indexCapacity);
    m_pIndices[m_indexCount++] = index;
}

void zadBatchedVertices::AddVertex(float x, float y, float z, float s, float t, const uint8 rgba[4])
{
    CheckNewFrame();
    if (m_vertexCount >= m_vertexCapacity) {
        Refuse();
        return;
    }
    Put(x, y, z, s, t, rgba);
}

void zadBatchedVertices::AddVertex(const zadVec3& position, float s, float t, const uint8 rgba[4])
{
    AddVertex(position.x, position.y, position.z, s, t, rgba);
}

void zadBatchedVertices::AddVertexRGBA(float x, float y, float z, float s, float t, uint8 r, uint8 g, uint8 b, uint8 a)
{
    const uint8 rgba[4] = {r, g, b, a};
    AddVertex(x, y, z, s, t, rgba);
}

bool zadBatchedVertices::Fits(uint32 vertices, uint32 indices)
{
    // Nothing is reserved, so the caller has to make its adds before other code uses the batch.
    // With indices at 0 the index room is not tested.
    CheckNewFrame();
    // The same rooms as AddVertex and AddTriangle ask for.
    if (uint64(m_vertexCount) + vertices > m_vertexCapacity ||
        (indices != 0 && uint64(m_indexCount) + indices >= m_indexCapacity)) {
        return !Refuse();
    }
    return true;
}

void zadBatchedVertices::AddTriangle(int i0, int i1, int i2)
{
    CheckNewFrame();
    // The sum has to stay below the capacity: with room for 49152 indices, 49146 + 3 goes in and
    // 49149 + 3 is refused.
    if (uint64(m_indexCount) + 3 >= m_indexCapacity) {
        Refuse();
        return;
    }
    // Makes the caller's index absolute: if the last draw ended at vertex 40, an i0 of 2 is stored
    // as 42.
    PutIndex(m_firstPendingVertex + uint32(i0));
    PutIndex(m_firstPendingVertex + uint32(i1));
    PutIndex(m_firstPendingVertex + uint32(i2));
}

bool zadBatchedVertices::AddMesh(const zadBatchedVertex* vertices, uint32 vertexCount, const int32* indices,
                                 uint32 indexCount)
{
    if (vertexCount == 0 || vertices == nullptr || (indexCount != 0 && indices == nullptr) ||
        !Fits(vertexCount, indexCount)) {
        return false;
    }
    // Indices are written past the current count and checked as they go. A bad one returns with
    // the counts untouched, so the entries already written lie outside the batch and later adds
    // overwrite them.
    uint32* out = m_pIndices + m_indexCount;
    for (uint32 i = 0; i < indexCount; ++i) {
        const int32 index = indices[i];
        if (index < 0 || uint32(index) >= vertexCount) {
            return false;
        }
        // The base is m_vertexCount, not the first pending vertex as in AddTriangle, because the
        // mesh's vertices are about to go there. Several meshes can therefore share one draw.
        out[i] = m_vertexCount + uint32(index);
    }
    std::memcpy(m_pVertices + m_vertexCount, vertices, sizeof(zadBatchedVertex) * size_t(vertexCount));
    m_vertexCount += vertexCount;
    m_indexCount += indexCount;
    return true;
}

void zadBatchedVertices::AddLine(float x1, float y1, float z1, float x2, float y2, float z2, const uint8 rgba1[4],
                                 const uint8 rgba2[4])
{
    CheckNewFrame();
    if (uint64(m_indexCount) + 2 >= m_indexCapacity || uint64(m_vertexCount) + 2 >= m_vertexCapacity) {
        Refuse();
        return;
    }
    // The index goes in first: m_vertexCount is then the slot that the following Put fills.
    PutIndex(m_vertexCount);
    Put(x1, y1, z1, 0.0f, 0.0f, rgba1);
    PutIndex(m_vertexCount);
    Put(x2, y2, z2, 0.0f, 0.0f, rgba2);
}

void zadBatchedVertices::AddLine(float x1, float y1, float z1, float x2, float y2, float z2, const uint8 rgba[4])
{
    AddLine(x1, y1, z1, x2, y2, z2, rgba, rgba);
}

void zadBatchedVertices::AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1,
                                 float t1, const uint8 rgba[4])
{
    CheckNewFrame();
    if (uint64(m_vertexCount) + 4 >= m_vertexCapacity || uint64(m_indexCount) + 6 >= m_indexCapacity) {
        Refuse();
        return;
    }
    const uint32 n = m_vertexCount;
    Put(x, y, z, s0, t0, rgba);
    Put(x + width, y, z, s1, t0, rgba);
    Put(x, y + height, z, s0, t1, rgba);
    Put(x + width, y + height, z, s1, t1, rgba);
    // Corners 1 and 2 form the shared diagonal. For n = 8 the triangles are 8, 10, 9 and 9, 10,
    // 11.
    PutIndex(n);
    PutIndex(n + 2);
    PutIndex(n + 1);
    PutIndex(n + 1);
    PutIndex(n + 2);
    PutIndex(n + 3);
}

void zadBatchedVertices::AddQuad(float x, float y, float z, float width, float height, const uint8 rgba[4])
{
    AddQuad(x, y, z, width, height, 0.0f, 0.0f, 1.0f, 1.0f, rgba);
}

void zadBatchedVertices::AddQuad(float x, float y, float width, float height, const uint8 rgba[4])
{
    AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, rgba);
}

void zadBatchedVertices::AddBox(const zadBBox& box, const uint8 rgba[4])
{
    CheckNewFrame();
    if (uint64(m_vertexCount) + 8 >= m_vertexCapacity || uint64(m_indexCount) + 36 >= m_indexCapacity) {
        Refuse();
        return;
    }
    const float x0 = box.min.x, y0 = box.min.y, z0 = box.min.z;
    const float x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    // Corners 0 to 3 go round the min.y side, and k + 4 is corner k at max.y. Both take texture
    // coordinate k % 4, so it does not change along y.
    const float corners[8][3] = {{x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, {x0, y0, z0},
                                 {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}};
    static const float kST[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const uint8 kIndices[36] = {0, 1, 3, 4, 7, 5, 0, 4, 1, 1, 5, 6, 2, 6, 7, 4, 0, 3,
                                       1, 2, 3, 7, 6, 5, 2, 1, 6, 3, 2, 7, 7, 4, 3, 4, 5, 1};
    const uint32 n = m_vertexCount;
    for (int32 k = 0; k < 8; ++k) {
        Put(corners[k][0], corners[k][1], corners[k][2], kST[k % 4][0], kST[k % 4][1], rgba);
    }
    for (uint8 index : kIndices) {
        PutIndex(n + index);
    }
}

void zadBatchedVertices::Upload()
{
    if (m_vertexCount == m_firstPendingVertex && m_indexCount == m_firstPendingIndex) {
        return;
    }
    zadRHIState* state = zadRHI::cState;
    if (state == nullptr) {
        return;
    }
    if (m_pBufferState != state) {
        // Buffers of another device (or none yet): made anew on this one. The earlier ranges of
        // the frame are not in the new buffers, so the last draw cannot be repeated.
        m_pVertexBuffer.Reset();
        m_pIndexBuffer.Reset();
        m_lastDrawCount = 0;
        m_lastDrawFirst = 0;
        m_pBufferState = state;
    }
    // A differing element count gives away a buffer made before the arrays grew; it is dropped and
    // made again at the new capacity.
    if (m_pVertexBuffer.RefType() != nullptr &&
        m_pVertexBuffer.RefType()->GetSize() / m_pVertexBuffer.RefType()->GetElementSize() != m_vertexCapacity) {
        m_pVertexBuffer.Reset();
    }
    if (m_pVertexBuffer.RefType() == nullptr) {
        m_pVertexBuffer = state->CreateVertexBuffer(m_pVertices, int32(m_vertexCapacity), 24, RBOU_DYNAMIC);
    }
    if (m_pIndexBuffer.RefType() != nullptr &&
        m_pIndexBuffer.RefType()->GetSize() / m_pIndexBuffer.RefType()->GetElementSize() != m_indexCapacity) {
        m_pIndexBuffer.Reset();
    }
    if (m_pIndexBuffer.RefType() == nullptr) {
        m_pIndexBuffer = state->CreateIndexBuffer(m_pIndices, int32(m_indexCapacity), 4, RBOU_DYNAMIC);
    }
    if (zadRHIBuffer* buffer = m_pVertexBuffer.RefType()) {
        const uint32 count = m_vertexCount - m_firstPendingVertex;
        if (count > 0) {
            // Size and offset are in bytes: 4 vertices pending after 4 drawn ones map 96 bytes at
            // offset 96. The earlier bytes are left out because draws already issued may still
            // read them.
            if (void* p = buffer->Map(RBOA_WRITE, true, count * 24, m_firstPendingVertex * 24)) {
                std::memcpy(p, m_pVertices + m_firstPendingVertex, size_t(count) * 24);
                buffer->Unmap();
            }
        }
    }
    if (zadRHIBuffer* buffer = m_pIndexBuffer.RefType()) {
        const uint32 count = m_indexCount - m_firstPendingIndex;
        if (count > 0) {
            if (void* p = buffer->Map(RBOA_WRITE, true, count * 4, m_firstPendingIndex * 4)) {
                std::memcpy(p, m_pIndices + m_firstPendingIndex, size_t(count) * 4);
                buffer->Unmap();
            }
        }
    }
}

void zadBatchedVertices::Draw(int32 primitive, uint32 minimum)
{
    const uint32 pendingVertices = m_vertexCount - m_firstPendingVertex;
    const uint32 pendingIndices = m_indexCount - m_firstPendingIndex;
    // A pending range too small for one primitive stays pending, so later adds can complete it.
    if ((pendingVertices != 0 && pendingVertices < minimum) || (pendingIndices != 0 && pendingIndices < minimum)) {
        return;
    }
    Upload();
    uint32 count = pendingIndices;
    uint32 first = m_firstPendingIndex;
    // With no new indices the previous range is repeated. After Reset its count is 0, so nothing
    // is drawn.
    if (count == 0) {
        count = m_lastDrawCount;
        first = m_lastDrawFirst;
    }
    if (count == 0) {
        return;
    }
    if (zadRHI::cState != nullptr && zadRHI::cState == m_pBufferState && m_pVertexBuffer.RefType() != nullptr &&
        m_pIndexBuffer.RefType() != nullptr) {
        zadRHI::cState->DrawIndexedVertexBuffer(primitive, m_pVertexBuffer.RefType(), m_pIndexBuffer.RefType(),
                                                VertexLayout, 3, int32(count), int32(first));
    }
    m_firstPendingVertex = m_vertexCount;
    m_firstPendingIndex = m_indexCount;
    m_lastDrawCount = count;
    m_lastDrawFirst = first;
}

void zadBatchedVertices::DrawTriangles()
{
    Draw(RPT_TRIANGLES, 3);
}

void zadBatchedVertices::DrawLines()
{
    Draw(RPT_LINES, 2);
}

void zadBatchedVertices::OnRestart()
{
    m_pVertexBuffer.Reset();
    m_pIndexBuffer.Reset();
    m_pBufferState = nullptr;
    Reset();
    // Frame 0 makes the next add start a new frame if the counter is nonzero. The overflow flag
    // survives OnRestart, so growth asked for earlier still happens then.
    m_frameNumber = 0;
}

zadBatchedVertices& Render_GetImmediateBatch()
{
    // Built by the first call, so static initialisers elsewhere can use it whatever order they run
    // in.
    static zadBatchedVertices batch;
    return batch;
}

namespace {
// The batch exists (and listens on "OnRestart") before the program's entry point.
[[maybe_unused]] const bool sBatchBuilt = (Render_GetImmediateBatch(), true);
} // namespace
