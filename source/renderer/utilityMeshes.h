// Utility meshes: the shared unit shapes that debug drawing places with a model-view matrix
// (boxes, wire cylinders, a solid cylinder side, wire spheres, a cone side and an arrow head).
// Each mesh is a static vertex buffer of zadBatchedVertex in one colour, made the first time a
// shape is asked for in that colour and cached in the shape's map, keyed by the colour's four
// bytes. The maps are global render resources: the renderer's release of device objects
// (shutdown, video restart) empties them, and the next request builds the mesh again.
//
// Usage, on the thread that owns the graphics device:
//     zadSharedPtr<zadBoundingBoxLineVertexBuffer>* mesh = Render_GetBoxLineMeshes().FindOrCreate(rgba);
//     ... draw (*mesh)->m_pBuffer with zadBatchedVertices::VertexLayout ...
// The pointer is valid until the map's next release; callers never keep it.
//
// Every shape is given in its own unit frame, z up: a cube with corners at ±1, a cylinder of
// radius 1 about the z axis from z = 0 to 1, a sphere of radius 1, a cone on the unit circle of
// z = 0 with its apex at (0, 0, 1), and a six-sided wire pyramid with its apex at the origin and
// its base ring at y = 1. Angles on circles start on +y and grow towards +x.
#pragma once

#include "framework/hashTable.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"

#include <type_traits>

// A mesh of one colour; the constructor builds it (OnRHIInit) at once.
class zadUtilityVertexBuffer : public zadVertexBuffer {
public:
    explicit zadUtilityVertexBuffer(const uint8 rgba[4]) : m_color{rgba[0], rgba[1], rgba[2], rgba[3]} {}

    // Vertices of the buffer the mesh holds (0 without one).
    int32 GetVertexCount() const;

    uint8 m_color[4];

protected:
    // Uploads the vertices as a static buffer that replaces the held one.
    void Upload(const zadBatchedVertex* vertices, int32 count);
    // One vertex in the mesh's colour (s = t = 0).
    zadBatchedVertex Vertex(float x, float y, float z) const;
};

// Solid cube, 8 corners, drawn as triangles through the shared box index buffer.
class zadBoundingBoxVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_TRIANGLES;
    explicit zadBoundingBoxVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// The cube's twelve edges as lines (24 vertices).
class zadBoundingBoxLineVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_LINES;
    explicit zadBoundingBoxLineVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// Wire cylinder of 32 segments as lines (192 vertices).
class zadCylinderLineVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_LINES;
    explicit zadCylinderLineVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// Open side of the cylinder, 64 segments, one triangle strip (130 vertices).
class zadCylinderVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_TRIANGLESTRIP;
    explicit zadCylinderVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// Wire sphere in steps of 15 degrees as lines (2304 vertices).
class zadSphereLineVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_LINES;
    explicit zadSphereLineVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// Cone side as triangles (195 vertices); always opaque green.
class zadConeVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_TRIANGLES;
    static const uint8 kGreen[4];
    zadConeVertexBuffer() : zadUtilityVertexBuffer(kGreen) { OnRHIInit(); }
    explicit zadConeVertexBuffer(const uint8*) : zadConeVertexBuffer() {}
    void OnRHIInit() override;
};

// Six-sided wire pyramid as lines (24 vertices).
class zadArrowHeadVertexBuffer : public zadUtilityVertexBuffer {
public:
    static constexpr int32 kPrimitive = RPT_LINES;
    // The base ring's radius: half of what the engine's fast reciprocal square root gives for 1.
    static const float kRingRadius;
    explicit zadArrowHeadVertexBuffer(const uint8 rgba[4]) : zadUtilityVertexBuffer(rgba) { OnRHIInit(); }
    void OnRHIInit() override;
};

// The 36 16-bit indices of the solid cube's twelve triangles; one global instance.
class zadBoundingBoxIndexBuffer : public zadIndexBuffer {
public:
    static const uint16 kIndices[36];
    void OnRHIInit() override;
};

// The colour key of a mesh: the four bytes read as a little-endian uint32.
inline uint32 Render_MeshColorKey(const uint8 rgba[4])
{
    return uint32(rgba[0]) | uint32(rgba[1]) << 8 | uint32(rgba[2]) << 16 | uint32(rgba[3]) << 24;
}

// The meshes of one shape by colour. It owns them (one strong reference each).
template <typename T>
class zadVertexBufferUtilMap : public zadRenderResource {
public:
    typedef zadHashTable<uint32, zadSharedPtr<T>> Table;

    // The mesh of the colour, built on the first request; never null once built.
    zadSharedPtr<T>* FindOrCreate(const uint8 rgba[4])
    {
        const uint32 key = KeyOf(rgba);
        if (typename Table::Node* node = m_table.Find(key)) {
            return &node->value;
        }
        const uint8 color[4] = {uint8(key), uint8(key >> 8), uint8(key >> 16), uint8(key >> 24)};
        zadSharedPtr<T> mesh(new T(color));
        return &m_table.Add(key, mesh)->value;
    }
    // Destroys every mesh (their buffers go with them); the buckets stay.
    void OnRHIRelease() override { m_table.Clear(); }

    const Table& GetTable() const { return m_table; }

private:
    static uint32 KeyOf(const uint8 rgba[4])
    {
        if constexpr (std::is_same_v<T, zadConeVertexBuffer>) {
            return Render_MeshColorKey(zadConeVertexBuffer::kGreen);
        } else {
            return Render_MeshColorKey(rgba);
        }
    }

    Table m_table;
};

// The global box index buffer and the seven maps.
zadBoundingBoxIndexBuffer& Render_GetBoxIndexBuffer();
zadVertexBufferUtilMap<zadBoundingBoxVertexBuffer>& Render_GetBoxMeshes();
zadVertexBufferUtilMap<zadBoundingBoxLineVertexBuffer>& Render_GetBoxLineMeshes();
zadVertexBufferUtilMap<zadCylinderLineVertexBuffer>& Render_GetCylinderLineMeshes();
zadVertexBufferUtilMap<zadCylinderVertexBuffer>& Render_GetCylinderMeshes();
zadVertexBufferUtilMap<zadSphereLineVertexBuffer>& Render_GetSphereLineMeshes();
zadVertexBufferUtilMap<zadConeVertexBuffer>& Render_GetConeMeshes();
zadVertexBufferUtilMap<zadArrowHeadVertexBuffer>& Render_GetArrowHeadMeshes();
