// Axis-aligned boxes (zadBBox) and boxes kept as eight corner points so that they stay exact
// under rotation (zadOrientedBox).
//
// Corner order of both: c0 (max.x, min.y, min.z), c1 (max.x, min.y, max.z),
// c2 (min.x, min.y, max.z), c3 (min.x, min.y, min.z), c4 (max.x, max.y, min.z),
// c5 (max.x, max.y, max.z), c6 (min.x, max.y, max.z), c7 (min.x, max.y, min.z).
#pragma once

#include "framework/types.h"
#include "geometry/plane.h"
#include "math/mathlib.h"

class zadBBox {
public:
    zadVec3 min;
    zadVec3 max;

    zadBBox() = default;
    zadBBox(const zadVec3& inMin, const zadVec3& inMax) : min(inMin), max(inMax) {}

    // min = +1e30 and max = -1e30, so that the first point added sets both.
    void Clear();
    void AddPoint(const zadVec3& p);

    // Radius of the sphere about the origin that holds the box.
    float Radius() const;

    void Expand(float x);
    zadBBox Expanded(float x) const;
    void Shrink(float x);
    zadBBox Shrunk(float x) const;
    void Translate(const zadVec3& v);
    zadBBox Translated(const zadVec3& v) const;
    void TranslateNegative(const zadVec3& v);
    zadBBox TranslatedNegative(const zadVec3& v) const;

    // Exact bounds of the eight transformed corners.
    void Transform(const zadMatrix& m);
    zadBBox Transformed(const zadMatrix& m) const;
    // The centre transformed as a point, the half extent through the absolute 3x3 part.
    void TransformByExtent(const zadMatrix& m);
    zadBBox TransformedByExtent(const zadMatrix& m) const;

    // Grows the box on the moving side of each axis by the velocity and a margin of 1.
    void ExtendByVelocity(const zadVec3& v);
    zadBBox ExtendedByVelocity(const zadVec3& v) const;

    void GetCorners(zadVec3 out[8]) const;
    // Outward faces: +Z, -Z, +Y, -Y, +X, -X.
    void ToPlanes(zadPlane out[6]) const;

    // Slab test of a segment. A start inside or on the box gives fraction 0. Only t < 1 is
    // required of a slab crossing, so a segment moving away from the box can report a
    // negative fraction. The slabs are tested in the order x, y, z (an axis along which the
    // segment does not move is passed over), each crossing within the box on the other two axes
    // in the order of the next axes; a miss leaves the last slab's fraction (1 when none).
    // Inline below: the traces of the game ask it for most objects of a room on every line.
    bool IntersectSegment(const zadVec3& start, const zadVec3& end, float* fraction) const;
    // A cheap test that is true only where IntersectSegment is false: on some axis the segment
    // moves toward the box and ends before it, with room for the rounding of a slab's crossing
    // point (start + (end - start) * t for any t < 1 stays before the box's face). A box crossed
    // only behind the start is never passed over here: IntersectSegment reports that crossing.
    bool IsPastSegmentEnd(const zadVec3& start, const zadVec3& end) const;
    // Separating-axis test of a segment against the box.
    bool SegmentOverlaps(const zadVec3& start, const zadVec3& end) const;

    // Distance of the box from the plane through the origin with that normal; 0 when the
    // plane passes through the box.
    float SignedDistance(const zadVec3& normal) const;
    // True when every corner k has a*k.x + b*k.y + c*k.z - d with its sign bit set. Note the
    // sign of d: it is the opposite of zadPlane::Distance.
    bool IsBehindPlane(const zadPlane& plane) const;
    // The smallest distance >= 0 of p from the six faces; 0 when p is inside.
    float NearestFaceDistance(const zadVec3& p) const;
};

static_assert(sizeof(zadBBox) == 24, "zadBBox is two vectors");

inline bool zadBBox::IntersectSegment(const zadVec3& start, const zadVec3& end, float* fraction) const
{
    if (start.x >= min.x && start.x <= max.x && start.y >= min.y && start.y <= max.y && start.z >= min.z &&
        start.z <= max.z) {
        *fraction = 0.0f;
        return true;
    }
    // One slab per axis, written out; the crossing point must lie within the box on the other two
    // axes.
    float t = 1.0f;
    if (start.x != end.x) {
        t = start.x < end.x ? (min.x - start.x) / (end.x - start.x) : (start.x - max.x) / (start.x - end.x);
        if (t < 1.0f) {
            const float py = start.y + (end.y - start.y) * t;
            const float pz = start.z + (end.z - start.z) * t;
            if (py >= min.y && py <= max.y && pz >= min.z && pz <= max.z) {
                *fraction = t;
                return true;
            }
        }
    }
    if (start.y != end.y) {
        t = start.y < end.y ? (min.y - start.y) / (end.y - start.y) : (start.y - max.y) / (start.y - end.y);
        if (t < 1.0f) {
            const float pz = start.z + (end.z - start.z) * t;
            const float px = start.x + (end.x - start.x) * t;
            if (pz >= min.z && pz <= max.z && px >= min.x && px <= max.x) {
                *fraction = t;
                return true;
            }
        }
    }
    if (start.z != end.z) {
        t = start.z < end.z ? (min.z - start.z) / (end.z - start.z) : (start.z - max.z) / (start.z - end.z);
        if (t < 1.0f) {
            const float px = start.x + (end.x - start.x) * t;
            const float py = start.y + (end.y - start.y) * t;
            if (px >= min.x && px <= max.x && py >= min.y && py <= max.y) {
                *fraction = t;
                return true;
            }
        }
    }
    *fraction = t;
    return false;
}

// Along an axis the segment moves from s toward a box face at f (the near face: min moving up,
// max moving down) and ends at e before it; no point start + (end - start) * t of a slab with
// t < 1 reaches f either, since the product is rounded toward at most the whole step and the
// sum at most to s + (e - s), which is checked too. Then the axis's own slab has t >= 1 and
// every other slab's crossing lies outside the box on this axis.
inline bool zadBBox::IsPastSegmentEnd(const zadVec3& start, const zadVec3& end) const
{
    return (start.x < end.x && end.x < min.x && start.x + (end.x - start.x) < min.x) ||
           (start.x > end.x && end.x > max.x && start.x + (end.x - start.x) > max.x) ||
           (start.y < end.y && end.y < min.y && start.y + (end.y - start.y) < min.y) ||
           (start.y > end.y && end.y > max.y && start.y + (end.y - start.y) > max.y) ||
           (start.z < end.z && end.z < min.z && start.z + (end.z - start.z) < min.z) ||
           (start.z > end.z && end.z > max.z && start.z + (end.z - start.z) > max.z);
}

// The triangle test shared by the oriented box and the polygon segment tests: does the point h,
// lying on the (possibly shifted) plane of the triangle v0 v1 v2 with normal n, fall inside the
// triangle? With a margin, points slightly outside an edge or a corner still count.
bool TriangleCrossingTest(const zadVec3& h, const zadVec3& v0, const zadVec3& v1, const zadVec3& v2, const zadVec3& n,
                          float margin);

class zadOrientedBox {
public:
    static constexpr int32 NUM_CORNERS = 8;
    static constexpr int32 NUM_FACES = 6;

    zadVec3 corners[NUM_CORNERS];

    // A box with all corners at the origin.
    zadOrientedBox();
    explicit zadOrientedBox(const zadBBox& box);
    zadOrientedBox(const zadOrientedBox& other);
    zadOrientedBox& operator=(const zadOrientedBox& other);

    void FromBBox(const zadBBox& box);
    // Rebuilds the face table from the own corners.
    void LinkFaces();

    // The corner behind entry `entry` (0-3) of face `face` (0-5).
    const zadVec3& FaceCorner(int32 face, int32 entry) const;

    zadPlane GetFacePlane(int32 face) const;
    bool IsBehindFace(int32 face, const zadVec3& p) const;
    bool CrossesFace(int32 face, const zadVec3& a, const zadVec3& b) const;
    bool ContainsPoint(const zadVec3& p, float margin) const;
    // The same test over the four side faces only.
    bool ContainsPointSides(const zadVec3& p, float margin) const;
    // Whether p, projected onto the face's plane, falls within the face.
    bool PointOverFace(int32 face, const zadVec3& p) const;

    bool SegmentCrossesFace(int32 face, const zadVec3& start, const zadVec3& end, float* fraction, float margin) const;
    bool SegmentCrosses(const zadVec3& start, const zadVec3& end, float* fraction, bool resetFraction,
                        float margin) const;

    // Moves every face outward by x along its normal.
    void Expand(float x);

    void Translate(const zadVec3& v);
    zadOrientedBox Translated(const zadVec3& v) const;
    void TranslateNegative(const zadVec3& v);
    zadOrientedBox TranslatedNegative(const zadVec3& v) const;
    void Transform(const zadMatrix& m);
    zadOrientedBox Transformed(const zadMatrix& m) const;

private:
    // Four corner references per face, pointing into the own corners.
    zadVec3* m_pFaceCorners[NUM_FACES][4];
};
