// The debug views' zone meshes and their two caches.
#include "game/model/debugMeshCache.h"

#include "core/engine.h"
#include "framework/delegate.h"
#include "geometry/plane.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"

#include <cmath>

namespace {

// The split tolerance of the zone faces.
constexpr float kDebugZoneEpsilon = 1.1920929e-07f;

// A NaN or infinite value would spread through every face clipped by the plane, and a zero normal
// gives no direction to build a square on. So (0, 0, 0, 5) is refused and (0, 0, 1, 5) is
// accepted.
bool DebugMeshCache_IsUsablePlane(const zadPlane& plane)
{
    return std::isfinite(plane.a) && std::isfinite(plane.b) && std::isfinite(plane.c) && std::isfinite(plane.d) &&
           (plane.a != 0.0f || plane.b != 0.0f || plane.c != 0.0f);
}

} // namespace

// ---- the buffers ----------------------------------------------------------------------------------------------

zadPolygonVertexBuffer::zadPolygonVertexBuffer(const zadArray<zadPolygonPtr>& polygons, const uint8 rgba[4])
    : m_polygons(polygons)
{
    for (int i = 0; i < 4; ++i) {
        m_colour[i] = rgba[i];
    }
    // Counting here makes m_nVertices valid before the device buffer exists. A null polygon counts
    // as zero vertices, in step with OnRHIInit, which skips it.
    for (uint32 p = 0; p < m_polygons.Length(); ++p) {
        m_nVertices += m_polygons[p].IsValid() ? m_polygons[p]->NumPoints() : 0;
    }
}

void zadPolygonVertexBuffer::OnRHIInit()
{
    zadArray<zadBatchedVertex> vertices;
    for (uint32 p = 0; p < m_polygons.Length(); ++p) {
        if (!m_polygons[p].IsValid()) {
            continue;
        }
        const zadPolygon& polygon = *m_polygons[p];
        for (uint32 k = 0; k < polygon.NumPoints(); ++k) {
            const zadPolygonVertex& v = polygon[k];
            vertices.Push(zadBatchedVertex{v.point.x, v.point.y, v.point.z, v.s, v.t, m_colour[0], m_colour[1],
                                           m_colour[2], m_colour[3]});
        }
    }
    m_nVertices = vertices.Length();
    // With no vertices or no rendering state nothing is created, so whoever draws must test
    // m_pBuffer first.
    if (vertices.Length() != 0 && zadRHI::cState != nullptr) {
        m_pBuffer.Assign(zadRHI::cState->CreateVertexBuffer(&vertices[0], int32(vertices.Length()),
                                                            int32(sizeof(zadBatchedVertex)), RBOU_STATIC));
    }
    m_polygons.Clear();
}

zadPolygonIndexBuffer::zadPolygonIndexBuffer(const zadArray<zadPolygonPtr>& polygons) : m_polygons(polygons)
{
    // The indices are built here just for their number, which zadPolygonBuffers reads before any
    // init has run.
    zadArray<uint16> indices;
    BuildIndices(m_polygons, indices);
    m_nIndices = indices.Length();
}

void zadPolygonIndexBuffer::BuildIndices(const zadArray<zadPolygonPtr>& polygons, zadArray<uint16>& out)
{
    out.Clear();
    uint32 base = 0;
    for (uint32 p = 0; p < polygons.Length(); ++p) {
        // A null polygon leaves base where it is because the vertex buffer holds nothing for it;
        // otherwise the indices of the polygons after it would be shifted.
        const uint32 n = polygons[p].IsValid() ? polygons[p]->NumPoints() : 0;
        // Indices reach 65535 at most. With base 65532 a polygon of four vertices still fits
        // (65536 is not above the limit), one of five does not, and the loop then ends for the
        // later polygons too.
        if (base + n > 0x10000u) {
            break;
        }
        // A fan around the polygon's first vertex: base 10 and n 4 give (10, 11, 12) and (10, 12,
        // 13). Adding to k instead of subtracting from n keeps an n of 0 or 1 from wrapping round.
        for (uint32 k = 0; k + 2 < n; ++k) {
            out.Push(uint16(base));
            out.Push(uint16(base + k + 1));
            out.Push(uint16(base + k + 2));
        }
        base += n;
    }
}

void zadPolygonIndexBuffer::OnRHIInit()
{
    zadArray<uint16> indices;
    BuildIndices(m_polygons, indices);
    m_nIndices = indices.Length();
    if (indices.Length() != 0 && zadRHI::cState != nullptr) {
        m_pBuffer.Assign(zadRHI::cState->CreateIndexBuffer(&indices[0], int32(indices.Length()), 2, RBOU_STATIC));
    }
    m_polygons.Clear();
}

zadPolygonBuffers::zadPolygonBuffers(const zadArray<zadPolygonPtr>& polygons, const uint8 rgba[4])
{
    zadPolygonVertexBuffer* vertices = new zadPolygonVertexBuffer(polygons, rgba);
    zadPolygonIndexBuffer* indices = new zadPolygonIndexBuffer(polygons);
    m_nIndices = indices->m_nIndices;
    m_vertices.Assign(vertices);
    m_indices.Assign(indices);
    // The device buffers are made where render commands run; the command holds its own
    // references, so a cache emptied before it runs frees nothing under it.
    if (zad::cEngine != nullptr && zad::cEngine->InGameThread()) {
        const zadRenderResourceRef<zadPolygonVertexBuffer> heldVertices(vertices);
        const zadRenderResourceRef<zadPolygonIndexBuffer> heldIndices(indices);
        Render_GetCommandList().Record([heldVertices, heldIndices]() {
            heldVertices->InitResource();
            heldIndices->InitResource();
        });
        return;
    }
    // Without an engine, or off the game thread, the resources are initialised here, in the same
    // order as in the command.
    vertices->InitResource();
    indices->InitResource();
}

// ---- the caches -----------------------------------------------------------------------------------------------

namespace {

// Empties both caches when the game state changes.
class zadDebugMeshCacheClearer {
public:
    zadDebugMeshCacheClearer()
        : m_stateChange(&zadDelegateTable::GetGlobal(), "OnStateChange", this, &zadDebugMeshCacheClearer::Clear)
    {
    }
    void Clear() { DebugMeshCache_ClearAll(); }

private:
    zadDelegateConnection m_stateChange;
};

void DebugMeshCache_ConnectClearer()
{
    // A function-local static is constructed on the first call alone, so either getter may be the
    // one that makes the connection and later calls add no second one.
    static zadDebugMeshCacheClearer clearer;
}

} // namespace

DebugMeshCache& DebugMeshCache_GetCollisionZones()
{
    static DebugMeshCache cache;
    DebugMeshCache_ConnectClearer();
    return cache;
}

DebugMeshCache& DebugMeshCache_GetTriggerZones()
{
    static DebugMeshCache cache;
    DebugMeshCache_ConnectClearer();
    return cache;
}

void DebugMeshCache_ClearAll()
{
    DebugMeshCache_GetCollisionZones().Clear();
    DebugMeshCache_GetTriggerZones().Clear();
}

void DebugZone_BuildPolygons(const zadPlane* planes, const bool* usable, uint32 count, zadArray<zadPolygonPtr>& out)
{
    // A null usable array accepts every plane that passes the value check.
    auto take = [&](uint32 i) { return (usable == nullptr || usable[i]) && DebugMeshCache_IsUsablePlane(planes[i]); };
    for (uint32 i = 0; i < count; ++i) {
        if (!take(i)) {
            continue;
        }
        zadPolygonPtr face(new zadPolygon(planes[i]));
        bool gone = false;
        // The loop ends once the face is gone, since further clipping cannot bring any of it back.
        for (uint32 j = 0; j < count && !gone; ++j) {
            if (j == i || !take(j)) {
                continue;
            }
            // Negating all four values keeps the same points on the plane but swaps its front and
            // back: (0, 0, 1, -8) becomes (0, 0, -1, 8). Clipping by the turned plane keeps what
            // lies behind planes[j], the inside of the zone.
            const zadPlane behind(-planes[j].a, -planes[j].b, -planes[j].c, -planes[j].d);
            gone = face->Clip(behind, kDebugZoneEpsilon) == nullptr || face->NumPoints() < 3;
        }
        if (!gone) {
            out.Push(face);
        }
    }
}
