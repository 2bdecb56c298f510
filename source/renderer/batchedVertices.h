// The immediate vertex batch: the renderer's one buffer for geometry built on the CPU and drawn
// at once (glyph and HUD quads, menu pictures, lines of debug drawing). Drawing code adds
// vertices and indices, then draws; each draw uploads only what was added since the previous
// draw into one pair of dynamic RHI buffers and draws exactly that range, so ranges drawn earlier
// in the frame are never overwritten.
//
// The batch empties itself at the first add of every frame (the RHI state's frame counter moved
// on). An add that does not fit is dropped whole and the next frame starts with twice the room,
// up to kMaxVertexLimit vertices (a warning is printed once when that limit refuses to grow).
// The device buffers are dropped on "OnRestart" and "OnShutdown", and whenever the RHI state is
// not the one that made them (a renderer started again on another device), and made again by the
// next draw. Main thread only.
#pragma once

#include "framework/delegate.h"
#include "framework/refCount.h"
#include "framework/types.h"
#include "rhi/rhi.h"

class zadVec3;
class zadBBox;

// The vertex the shaders read: position, texture coordinate, colour (24 bytes).
struct zadBatchedVertex {
    float x, y, z;
    float s, t;
    uint8 r, g, b, a;
};
static_assert(sizeof(zadBatchedVertex) == 24, "the batch's vertex is 24 bytes");

class zadBatchedVertices {
public:
    static constexpr uint32 kInitialMaxVertices = 32768;
    // Growth stops here: at 24 + 6 bytes a vertex, about 60 MiB of arrays.
    static constexpr uint32 kMaxVertexLimit = 2097152;
    // The attribute layout of zadBatchedVertex: position, texture coordinate, normalised colour.
    static const zadRHIVertexAttribute VertexLayout[3];

    zadBatchedVertices();
    ~zadBatchedVertices();
    zadBatchedVertices(const zadBatchedVertices&) = delete;
    zadBatchedVertices& operator=(const zadBatchedVertices&) = delete;

    // Starts a new frame when the RHI's frame counter moved on: empties the batch and, after a
    // frame that overflowed, doubles the room. Every add runs it first.
    void CheckNewFrame();

    void AddVertex(float x, float y, float z, float s, float t, const uint8 rgba[4]);
    void AddVertex(const zadVec3& position, float s, float t, const uint8 rgba[4]);
    void AddVertexRGBA(float x, float y, float z, float s, float t, uint8 r, uint8 g, uint8 b, uint8 a);
    // Whether that many more vertices and indices fit in the frame's room, so that a shape made of
    // several adds goes in whole or not at all. When they do not fit, the batch counts as
    // overflowed (the next frame starts with twice the room). Runs CheckNewFrame first.
    bool Fits(uint32 vertices, uint32 indices);
    // Three indices counted from the first vertex added since the last draw.
    void AddTriangle(int i0, int i1, int i2);
    // A whole indexed mesh in one add: its vertices, and its indices counted from its own first
    // vertex. All of it goes in, or (when it does not fit, or an index names no vertex of it)
    // nothing, and false is returned.
    bool AddMesh(const zadBatchedVertex* vertices, uint32 vertexCount, const int32* indices, uint32 indexCount);
    void AddLine(float x1, float y1, float z1, float x2, float y2, float z2, const uint8 rgba1[4],
                 const uint8 rgba2[4]);
    void AddLine(float x1, float y1, float z1, float x2, float y2, float z2, const uint8 rgba[4]);
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]);
    void AddQuad(float x, float y, float z, float width, float height, const uint8 rgba[4]);
    void AddQuad(float x, float y, float width, float height, const uint8 rgba[4]);
    void AddBox(const zadBBox& box, const uint8 rgba[4]);

    // Draw the pending range (or, with nothing pending, the last one again).
    void DrawTriangles();
    void DrawLines();
    // Copies the pending range into the device buffers, creating them when needed.
    void Upload();
    void Reset();
    void OnRestart();

    zadBatchedVertex* GetVertices() { return m_pVertices; }
    const uint32* GetIndices() const { return m_pIndices; }
    uint32 GetVertexCount() const { return m_vertexCount; }
    uint32 GetIndexCount() const { return m_indexCount; }
    uint32 GetFirstPendingVertex() const { return m_firstPendingVertex; }
    uint32 GetFirstPendingIndex() const { return m_firstPendingIndex; }
    uint64 GetVertexCapacity() const { return m_vertexCapacity; }
    uint64 GetIndexCapacity() const { return m_indexCapacity; }
    uint32 GetMaxVertices() const { return m_maxVertices; }
    bool HasOverflowed() const { return m_bOverflow; }
    zadRHIBuffer* GetVertexBuffer() const { return m_pVertexBuffer.RefType(); }
    zadRHIBuffer* GetIndexBuffer() const { return m_pIndexBuffer.RefType(); }
    int32 GetPendingVertexCount() const { return int32(m_vertexCount - m_firstPendingVertex); }

private:
    void Allocate();
    void Free();
    void Draw(int32 primitive, uint32 minimum);
    bool Refuse();
    void Put(float x, float y, float z, float s, float t, const uint8 rgba[4]);
    void PutIndex(uint32 index);

    zadBatchedVertex* m_pVertices = nullptr;
    uint64 m_vertexCapacity = 0;
    uint32* m_pIndices = nullptr;
    uint64 m_indexCapacity = 0;
    uint32 m_vertexCount = 0;
    uint32 m_indexCount = 0;
    uint32 m_firstPendingVertex = 0;
    uint32 m_firstPendingIndex = 0;
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
    // The state that made the two buffers: another back end's buffers must never reach a draw.
    const zadRHIState* m_pBufferState = nullptr;
    uint32 m_lastDrawCount = 0;
    uint32 m_lastDrawFirst = 0;
    uint64 m_frameNumber = 0;
    uint32 m_maxVertices = kInitialMaxVertices;
    bool m_bOverflow = false;
    bool m_bWarnedLimit = false;
    zadDelegateConnection m_restart;
    zadDelegateConnection m_shutdown;
};

// The process's one batch.
zadBatchedVertices& Render_GetImmediateBatch();
