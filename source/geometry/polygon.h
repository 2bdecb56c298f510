// A planar, convex, wound polygon with texture coordinates per vertex. The winding defines the
// face: the plane from the vertices in order, (v1 - v0) x (v2 - v1), points to the front.
#pragma once

#include "framework/array.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "geometry/plane.h"
#include "math/mathlib.h"

// Side code of a polygon with vertices on both sides of a plane (after the EnumPlaneSide codes).
constexpr int32 PSIDE_CROSS = 3;

struct zadPolygonVertex {
    zadVec3 point;
    float s, t;
};

static_assert(sizeof(zadPolygonVertex) == 20, "zadPolygonVertex is a point and two floats");

class zadPolygon;
typedef zadSharedPtr<zadPolygon> zadPolygonPtr;

class zadPolygon {
public:
    static constexpr uint32 GRANULARITY = 64;
    // Half size of the square that stands for a whole plane.
    static constexpr float PLANE_SIZE = 100000.0f;

    zadPolygon();
    // count zeroed vertices.
    explicit zadPolygon(uint32 count);
    explicit zadPolygon(const zadArray<zadVec3>& points);
    zadPolygon(const zadVec3* points, uint32 count);
    explicit zadPolygon(const zadArray<zadPolygonVertex>& vertices);
    // A large square on the plane (FromPlane with PLANE_SIZE).
    explicit zadPolygon(const zadPlane& plane);
    zadPolygon(const zadVec3& normal, float distance);
    zadPolygon(const zadPolygon& other);
    zadPolygon& operator=(const zadPolygon& other);

    uint32 NumPoints() const { return m_vertices.Length(); }
    zadPolygonVertex& operator[](uint32 index);
    const zadPolygonVertex& operator[](uint32 index) const;

    // Replaces the vertices by the points, each with s = t = 0.
    void FromPoints(const zadVec3* points, uint32 count);

    // Appends a vertex and returns the new one.
    zadPolygonVertex& AddVertex(const zadPolygonVertex& vertex);
    // Removes one vertex, moving the later ones down; nothing when there are no vertices.
    void RemoveVertex(uint32 index);
    // New vertices are zeroed.
    void SetNumPoints(uint32 count);
    // Reverses the vertex order, flipping the face.
    void Reverse();

    // Replaces the vertices by a square of half-size size on the plane, wound to face along
    // the plane's normal.
    void FromPlane(const zadPlane& plane, float size);
    // The zero plane with fewer than three vertices.
    zadPlane GetPlane() const;
    zadBBox GetBounds() const;
    // The average of the vertices; the polygon must have at least one.
    zadVec3 Center() const;

    // PSIDE_FRONT, PSIDE_BACK, PSIDE_ON or PSIDE_CROSS, with vertices within epsilon of the
    // plane counting as on it.
    int32 PlaneSide(const zadPlane& plane, float epsilon) const;
    // 0 when the polygon spans the plane; otherwise the signed distance of its nearest vertex.
    float DistanceToPlane(const zadPlane& plane) const;

    // Splits the polygon by the plane into new polygons in front and back (both are released
    // first). Returns PSIDE_FRONT, PSIDE_BACK (the whole polygon copied to that side) or
    // PSIDE_CROSS.
    int32 Split(const zadPlane& plane, zadPolygonPtr& front, zadPolygonPtr& back, float epsilon) const;
    // Keeps the front part in place. Returns this polygon, or null when all of it lies behind
    // (the vertices are then left as they were and the caller drops the polygon).
    zadPolygon* Clip(const zadPlane& plane, float epsilon);

    // True when fewer than three edges are longer than minEdge.
    bool IsTiny(float minEdge) const;
    bool IsConvex() const;
    bool IsWarped(float tolerance) const;
    void RemoveShortEdges(float minLength);
    void RemoveCollinear(const zadVec3& normal, float tolerance);

    // Joins this polygon and other along a shared edge (opposite in direction) when the result
    // stays convex. Returns a new polygon that the caller owns (delete), or null.
    zadPolygon* Merge(const zadPolygon& other, const zadVec3& normal, bool keepCollinear) const;

    // Tests the segment against the polygon's fan triangles, their planes shifted out by margin.
    // traceFraction is the first member of the caller's trace record; it is lowered to a nearer
    // hit, and the result is true when it was.
    bool IntersectSegment(const zadVec3& start, const zadVec3& end, float* traceFraction, float margin) const;

    // Whether p, projected onto the polygon's plane, lies inside the polygon. Points on an edge
    // count as inside.
    bool ContainsPoint(const zadVec3& p) const;

private:
    zadArray<zadPolygonVertex> m_vertices;
};
