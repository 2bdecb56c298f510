// The meshes the debug views build for convex zones (the collision zones of componented objects
// for r_showcolzones, the trigger areas for r_showtrigzones): the polygons of a zone become one
// vertex buffer and one index buffer on the device, built once and kept in one of two caches
// keyed by the address of the zone's plane data.
//
// The caches are game-thread objects; the last reference to a buffer pair ends it on the render
// side. Both caches are emptied on "OnStateChange", so a level that reuses an address never finds
// the meshes of the level before it.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/types.h"
#include "geometry/polygon.h"
#include "renderer/renderResource.h"

class zadPlane;

// The polygons' vertices, concatenated, as batch vertices (position, texture coordinates, one
// colour for all). The polygon copies are dropped once the device buffer exists.
class zadPolygonVertexBuffer : public zadRenderResourceRefCounted<zadVertexBuffer> {
public:
    zadPolygonVertexBuffer(const zadArray<zadPolygonPtr>& polygons, const uint8 rgba[4]);
    void OnRHIInit() override;

    zadArray<zadPolygonPtr> m_polygons;
    uint8 m_colour[4] = {};
    uint32 m_nVertices = 0;
};

// Per polygon of n vertices from vertex b: the triangles (b, b + k + 1, b + k + 2), k = 0 .. n - 3,
// as 16-bit indices. Vertices beyond 16 bits are left out with their triangles.
class zadPolygonIndexBuffer : public zadRenderResourceRefCounted<zadIndexBuffer> {
public:
    explicit zadPolygonIndexBuffer(const zadArray<zadPolygonPtr>& polygons);
    void OnRHIInit() override;
    // The indices of the polygons (what OnRHIInit uploads).
    static void BuildIndices(const zadArray<zadPolygonPtr>& polygons, zadArray<uint16>& out);

    zadArray<zadPolygonPtr> m_polygons;
    uint32 m_nIndices = 0;
};

// The pair built from one polygon array. Its members end in reverse order: the index buffer's
// reference is released before the vertex buffer's.
struct zadPolygonBuffers {
    zadPolygonBuffers() = default;
    // Makes both resources and initialises them (at once when the device is up).
    zadPolygonBuffers(const zadArray<zadPolygonPtr>& polygons, const uint8 rgba[4]);

    zadRenderResourceRef<zadPolygonVertexBuffer> m_vertices;
    zadRenderResourceRef<zadPolygonIndexBuffer> m_indices;
    uint32 m_nIndices = 0;
};

// One cache: the foundation's chained table with its 64-bit key mix, 53 buckets growing through
// 97 .. 98317 past a load of 0.75 before an insertion, chain order kept by growth.
class DebugMeshCache {
public:
    typedef zadHashTable<uint64, zadPolygonBuffers> Table;
    typedef Table::Node Entry;

    Entry* Find(uint64 key) const { return m_table.Find(key); }
    // Adds an entry holding a reference to each buffer, even when key is there already.
    Entry* Insert(uint64 key, const zadPolygonBuffers& buffers) { return m_table.Add(key, buffers); }
    // Releases every entry's references (index buffer, then vertex buffer) and the buckets.
    void Destroy() { m_table.FreeBuckets(); }
    // Releases every entry; the buckets stay.
    void Clear() { m_table.Clear(); }

    uint64 Count() const { return m_table.Count(); }
    uint64 BucketCount() const { return m_table.BucketCount(); }
    float LoadFactor() const { return m_table.LoadFactor(); }
    const Table& GetTable() const { return m_table; }

private:
    Table m_table;
};

// The two caches of the process, made on first use and ended at exit.
DebugMeshCache& DebugMeshCache_GetCollisionZones();
DebugMeshCache& DebugMeshCache_GetTriggerZones();
// Empties both ("OnStateChange" does this).
void DebugMeshCache_ClearAll();

// The faces of a convex zone: for every usable plane, a square of half size 100000 on it clipped
// by every other usable plane, keeping the part behind it. A plane with a NaN or infinite value,
// or one whose usable flag (when usable is given) is false, takes no part. Faces clipped away
// entirely are left out.
void DebugZone_BuildPolygons(const zadPlane* planes, const bool* usable, uint32 count, zadArray<zadPolygonPtr>& out);
