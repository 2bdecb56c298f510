/*
 * Implements two kinds of box for bounds and segment queries: an axis-aligned one held as min and
 * max, and one held as eight corners that can be turned. GetCorners joins them, because its corner
 * order is the one the face table indexes. The oriented box stores no planes: its queries derive
 * them from the current corners, through pointers that must lead into the same object. Its segment
 * queries hand one fraction from face to face, so that the nearest crossing wins.
 */
#include "geometry/boundingBox.h"

#include "framework/assert.h"

#include <cmath>

namespace {

constexpr float BIG = 1e30f;

inline zadVec3 TransformPoint(const zadVec3& p, const zadMatrix& m)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

inline float Larger(float x, float y)
{
    return x > y ? x : y;
}

inline float Smaller(float x, float y)
{
    return x < y ? x : y;
}

// Corner indices of each face, in the order the face table holds them.
constexpr int32 FACE_CORNERS[6][4] = {
    {6, 5, 2, 1}, // +Z
    {3, 0, 7, 4}, // -Z
    {2, 1, 3, 0}, // -Y
    {5, 6, 4, 7}, // +Y
    {1, 5, 0, 4}, // +X
    {6, 2, 7, 3}, // -X
};

// The two triangles of a face, as entries of its table.
constexpr int32 FACE_TRIANGLES[2][3] = {{0, 2, 1}, {1, 2, 3}};

} // namespace

// ---------------------------------------------------------------------------------------------
// zadBBox

void zadBBox::Clear()
{
    min.Set(BIG, BIG, BIG);
    max.Set(-BIG, -BIG, -BIG);
}

void zadBBox::AddPoint(const zadVec3& p)
{
    // Both comparisons run on each axis, with no else, because the first point after Clear has to
    // replace min as well as max.
    for (int32 i = 0; i < 3; ++i) {
        if (p[i] < min[i]) {
            min[i] = p[i];
        }
        if (p[i] > max[i]) {
            max[i] = p[i];
        }
    }
}

float zadBBox::Radius() const
{
    // The farther face on each axis leads to the corner farthest from the origin. A box from (-3,
    // 0, 0) to (1, 4, 0) sums 9 + 16 and gives 5.
    float sum = 0.0f;
    for (int32 i = 0; i < 3; ++i) {
        const float lo = min[i];
        const float hi = max[i];
        sum += std::fabs(lo) > std::fabs(hi) ? lo * lo : hi * hi;
    }
    return zadMath::Sqrt(sum);
}

void zadBBox::Expand(float x)
{
    min -= zadVec3(x, x, x);
    max += zadVec3(x, x, x);
}

zadBBox zadBBox::Expanded(float x) const
{
    zadBBox box(*this);
    box.Expand(x);
    return box;
}

// There is no clamp: an x above half the box's length on an axis leaves min greater than max
// there.
void zadBBox::Shrink(float x)
{
    min += zadVec3(x, x, x);
    max -= zadVec3(x, x, x);
}

zadBBox zadBBox::Shrunk(float x) const
{
    zadBBox box(*this);
    box.Shrink(x);
    return box;
}

void zadBBox::Translate(const zadVec3& v)
{
    min += v;
    max += v;
}

zadBBox zadBBox::Translated(const zadVec3& v) const
{
    return zadBBox(min + v, max + v);
}

void zadBBox::TranslateNegative(const zadVec3& v)
{
    min -= v;
    max -= v;
}

zadBBox zadBBox::TranslatedNegative(const zadVec3& v) const
{
    return zadBBox(min - v, max - v);
}

void zadBBox::Transform(const zadMatrix& m)
{
    *this = Transformed(m);
}

// Each output axis starts at the translation, then each input axis adds its smaller product to min
// and its larger to max. A scale of -2 on a side from 1 to 3 gives -6 and -2, in the right order.
// The box must already hold a point, since the inverted limits left by Clear would be sorted into
// a huge box.
zadBBox zadBBox::Transformed(const zadMatrix& m) const
{
    zadBBox out;
    out.min.Set(m.m[3][0], m.m[3][1], m.m[3][2]);
    out.max = out.min;
    for (int32 i = 0; i < 3; ++i) {
        for (int32 j = 0; j < 3; ++j) {
            const float u = m.m[j][i] * min[j];
            const float w = m.m[j][i] * max[j];
            out.min[i] += Smaller(u, w);
            out.max[i] += Larger(u, w);
        }
    }
    return out;
}

void zadBBox::TransformByExtent(const zadMatrix& m)
{
    *this = TransformedByExtent(m);
}

// Absolute matrix entries give the farthest reach of the half extent on each output axis: a
// quarter turn about z takes (2, 1, 3) to (1, 2, 3).
zadBBox zadBBox::TransformedByExtent(const zadMatrix& m) const
{
    const zadVec3 center = (min + max) / 2.0f;
    const zadVec3 extent = max - center;
    const zadVec3 movedCenter = TransformPoint(center, m);
    zadVec3 movedExtent;
    for (int32 i = 0; i < 3; ++i) {
        movedExtent[i] =
            std::fabs(m.m[0][i]) * extent.x + std::fabs(m.m[1][i]) * extent.y + std::fabs(m.m[2][i]) * extent.z;
    }
    return zadBBox(movedCenter - movedExtent, movedCenter + movedExtent);
}

// A component of -5 moves min by -6 and leaves max alone. A component of 0 takes the else branch,
// so max still grows by 1.
void zadBBox::ExtendByVelocity(const zadVec3& v)
{
    for (int32 i = 0; i < 3; ++i) {
        if (v[i] < 0.0f) {
            min[i] += v[i] - 1.0f;
        } else {
            max[i] += v[i] + 1.0f;
        }
    }
}

zadBBox zadBBox::ExtendedByVelocity(const zadVec3& v) const
{
    zadBBox box(*this);
    box.ExtendByVelocity(v);
    return box;
}

// FACE_CORNERS depends on this order; changing one without the other would twist the faces of an
// oriented box.
void zadBBox::GetCorners(zadVec3 out[8]) const
{
    out[0].Set(max.x, min.y, min.z);
    out[1].Set(max.x, min.y, max.z);
    out[2].Set(min.x, min.y, max.z);
    out[3].Set(min.x, min.y, min.z);
    out[4].Set(max.x, max.y, min.z);
    out[5].Set(max.x, max.y, max.z);
    out[6].Set(min.x, max.y, max.z);
    out[7].Set(min.x, max.y, min.z);
}

// Each d makes normal times point plus d equal 0 on the face. The Y faces come in the opposite
// order to the face numbers of zadOrientedBox.
void zadBBox::ToPlanes(zadPlane out[6]) const
{
    out[0] = zadPlane(0.0f, 0.0f, 1.0f, -max.z);
    out[1] = zadPlane(0.0f, 0.0f, -1.0f, min.z);
    out[2] = zadPlane(0.0f, 1.0f, 0.0f, -max.y);
    out[3] = zadPlane(0.0f, -1.0f, 0.0f, min.y);
    out[4] = zadPlane(1.0f, 0.0f, 0.0f, -max.x);
    out[5] = zadPlane(-1.0f, 0.0f, 0.0f, min.x);
}

// Looks for an axis that separates the two, first among the box's own axes. The comparisons are
// strict, so mere touching counts as overlap.
bool zadBBox::SegmentOverlaps(const zadVec3& start, const zadVec3& end) const
{
    const zadVec3 center = (min + max) / 2.0f;
    const zadVec3 extent = max - center;
    const zadVec3 mid = (start + end) / 2.0f - center;
    const zadVec3 half = (end - start) / 2.0f;
    const zadVec3 absHalf(std::fabs(half.x), std::fabs(half.y), std::fabs(half.z));

    if (std::fabs(mid.x) > absHalf.x + extent.x) {
        return false;
    }
    if (std::fabs(mid.y) > absHalf.y + extent.y) {
        return false;
    }
    if (std::fabs(mid.z) > absHalf.z + extent.z) {
        return false;
    }
    // The last three axes are cross products of the segment with the box axes; they catch a
    // segment passing an edge diagonally.
    if (std::fabs(mid.z * half.y - half.z * mid.y) > absHalf.y * extent.z + absHalf.z * extent.y) {
        return false;
    }
    if (std::fabs(half.z * mid.x - mid.z * half.x) > absHalf.x * extent.z + absHalf.z * extent.x) {
        return false;
    }
    if (std::fabs(mid.y * half.x - half.y * mid.x) > absHalf.x * extent.y + absHalf.y * extent.x) {
        return false;
    }
    return true;
}

float zadBBox::SignedDistance(const zadVec3& normal) const
{
    const zadVec3 center = (min + max) / 2.0f;
    const zadVec3 extent = max - center;
    const float m = normal.Dot(center);
    // Along the normal the box covers m - r to m + r. For x from 2 to 4, the normal (1, 0, 0)
    // gives 2 and (-1, 0, 0) gives -2. The result is a true distance only for a unit normal.
    const float r = std::fabs(extent.x * normal.x) + std::fabs(extent.y * normal.y) + std::fabs(extent.z * normal.z);
    if (m - r > 0.0f) {
        return m - r;
    }
    if (m + r < 0.0f) {
        return m + r;
    }
    return 0.0f;
}

bool zadBBox::IsBehindPlane(const zadPlane& plane) const
{
    zadVec3 corners[8];
    GetCorners(corners);
    for (const zadVec3& k : corners) {
        if (!zadMath::SignBit(plane.a * k.x + plane.b * k.y + plane.c * k.z - plane.d)) {
            return false;
        }
    }
    return true;
}

float zadBBox::NearestFaceDistance(const zadVec3& p) const
{
    zadPlane planes[6];
    ToPlanes(planes);
    float nearest = BIG;
    for (const zadPlane& plane : planes) {
        const float dist = plane.Distance(p);
        // Faces that p lies behind are skipped. A point 2 beyond +X and 1 beyond +Y gives 1, not
        // its distance from the box's edge.
        if (dist >= 0.0f && dist < nearest) {
            nearest = dist;
        }
    }
    return nearest < BIG ? nearest : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Triangle test with margin

bool TriangleCrossingTest(const zadVec3& h, const zadVec3& v0, const zadVec3& v1, const zadVec3& v2, const zadVec3& n,
                          float margin)
{
    const zadVec3* verts[3] = {&v0, &v1, &v2};
    const float marginSq = margin * margin;
    for (int32 i = 0; i < 3; ++i) {
        const zadVec3& p = *verts[i];
        const zadVec3& q = *verts[(i + 1) % 3];
        const zadVec3& r = *verts[(i + 2) % 3];
        const zadVec3 toP = p - h;
        const zadVec3 toQ = q - h;
        const zadVec3 c = toP.Cross(toQ);
        // c points along n while h is on the inner side of the edge, provided the corners run
        // counterclockwise as seen from the tip of n. A point on the edge's line gives 0 and
        // passes.
        if (c.Dot(n) >= 0.0f) {
            continue;
        }
        if (margin == 0.0f) {
            return false;
        }
        // Farther from the edge's line than the edge is long.
        const float edgeSq = (p - q).UnitSq();
        if (c.UnitSq() > edgeSq * edgeSq) {
            return false;
        }
        // s locates h along the edge: 0 at p and edgeSq at q. With p at 0 and q at 4 on x, an h at
        // -1 gives -4, and an h at 5 gives 20, above the edgeSq of 16.
        const float s = (p - q).Dot(toP);
        if (s < 0.0f) {
            // Beyond p.
            if ((p - r).Dot(toP) < 0.0f && toP.UnitSq() > marginSq) {
                return false;
            }
        } else if (s > edgeSq) {
            // Beyond q.
            if ((q - r).Dot(toQ) < 0.0f && toQ.UnitSq() > marginSq) {
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// zadOrientedBox

zadOrientedBox::zadOrientedBox()
{
    LinkFaces();
}

zadOrientedBox::zadOrientedBox(const zadBBox& box)
{
    FromBBox(box);
}

zadOrientedBox::zadOrientedBox(const zadOrientedBox& other)
{
    for (int32 i = 0; i < NUM_CORNERS; ++i) {
        corners[i] = other.corners[i];
    }
    // The pointers are rebuilt rather than copied, since copies would lead into the corners of the
    // other box.
    LinkFaces();
}

zadOrientedBox& zadOrientedBox::operator=(const zadOrientedBox& other)
{
    if (this != &other) {
        for (int32 i = 0; i < NUM_CORNERS; ++i) {
            corners[i] = other.corners[i];
        }
        LinkFaces();
    }
    return *this;
}

void zadOrientedBox::FromBBox(const zadBBox& box)
{
    box.GetCorners(corners);
    LinkFaces();
}

void zadOrientedBox::LinkFaces()
{
    for (int32 face = 0; face < NUM_FACES; ++face) {
        for (int32 entry = 0; entry < 4; ++entry) {
            m_pFaceCorners[face][entry] = &corners[FACE_CORNERS[face][entry]];
        }
    }
}

// GCC 12 at -O2 reports the checked subscripts below as outside the table once the function is
// inlined into a caller that passes a loop index (a known false positive of -Warray-bounds).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
const zadVec3& zadOrientedBox::FaceCorner(int32 face, int32 entry) const
{
    ZAD_ASSERT(face >= 0 && face < NUM_FACES);
    ZAD_ASSERT(entry >= 0 && entry < 4);
    return *m_pFaceCorners[face][entry];
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Computed from three corners at each call, so it follows changes to the box. A face without area
// keeps a zero normal, which avoids a division by zero.
zadPlane zadOrientedBox::GetFacePlane(int32 face) const
{
    const zadVec3& e0 = FaceCorner(face, 0);
    const zadVec3& e1 = FaceCorner(face, 1);
    const zadVec3& e2 = FaceCorner(face, 2);
    zadVec3 n = (e2 - e0).Cross(e1 - e2);
    const float len = std::sqrt(n.UnitSq());
    if (len != 0.0f) {
        n = n * (1.0f / len);
    }
    return zadPlane(n.x, n.y, n.z, -n.Dot(e0));
}

bool zadOrientedBox::IsBehindFace(int32 face, const zadVec3& p) const
{
    const zadPlane plane = GetFacePlane(face);
    return (p - FaceCorner(face, 0)).Dot(plane.Normal()) < 0.0f;
}

bool zadOrientedBox::CrossesFace(int32 face, const zadVec3& a, const zadVec3& b) const
{
    return IsBehindFace(face, a) != IsBehindFace(face, b);
}

bool zadOrientedBox::ContainsPoint(const zadVec3& p, float margin) const
{
    for (int32 face = 0; face < NUM_FACES; ++face) {
        const zadPlane plane = GetFacePlane(face);
        // The margin pushes the face outward. With a margin of 0 a point on the face is outside,
        // and the negated comparison makes a NaN coordinate fail.
        if (!((p - FaceCorner(face, 0)).Dot(plane.Normal()) < margin)) {
            return false;
        }
    }
    return true;
}

bool zadOrientedBox::ContainsPointSides(const zadVec3& p, float margin) const
{
    // Starts at 2 to pass over the +Z and -Z faces.
    for (int32 face = 2; face < NUM_FACES; ++face) {
        const zadPlane plane = GetFacePlane(face);
        if (!((p - FaceCorner(face, 0)).Dot(plane.Normal()) < margin)) {
            return false;
        }
    }
    return true;
}

bool zadOrientedBox::PointOverFace(int32 face, const zadVec3& p) const
{
    const zadPlane plane = GetFacePlane(face);
    const zadVec3 n = plane.Normal();
    const zadVec3 projected = p - n * plane.Distance(p);
    for (const auto& tri : FACE_TRIANGLES) {
        const zadVec3* verts[3] = {&FaceCorner(face, tri[0]), &FaceCorner(face, tri[1]), &FaceCorner(face, tri[2])};
        bool inside = true;
        for (int32 i = 0; i < 3 && inside; ++i) {
            const zadVec3 toP = *verts[i] - projected;
            const zadVec3 toQ = *verts[(i + 1) % 3] - projected;
            inside = toP.Cross(toQ).Dot(n) >= 0.0f;
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

bool zadOrientedBox::SegmentCrossesFace(int32 face, const zadVec3& start, const zadVec3& end, float* fraction,
                                        float margin) const
{
    const zadPlane plane = GetFacePlane(face);
    const zadVec3 n = plane.Normal();
    const zadVec3 delta = end - start;
    // Only a segment running against the outward normal counts; leaving through the face or
    // sliding along it does not.
    if (n.Dot(delta) >= 0.0f) {
        return false;
    }

    // e and f are the distances of both ends from the plane moved out by margin. With e = 3 and f
    // = -1 the crossing is at t = 0.75. A start behind that plane has a negative e and is refused.
    const float e = n.Dot(start) + plane.d - margin;
    const float f = n.Dot(end) + plane.d - margin;
    if (!(f < e && e >= 0.0f && f <= 0.0f)) {
        return false;
    }
    const float t = e / (e - f);
    if (!(t >= 0.0f && t <= 1.0f)) {
        return false;
    }
    const zadVec3 hit = start + delta * t;

    for (const auto& tri : FACE_TRIANGLES) {
        // The fraction is read as well as written: a hit at or beyond its current value is not
        // reported, so it must be set beforehand.
        if (TriangleCrossingTest(hit, FaceCorner(face, tri[0]), FaceCorner(face, tri[1]), FaceCorner(face, tri[2]), n,
                                 margin) &&
            *fraction > t) {
            *fraction = t;
            return true;
        }
    }
    return false;
}

// Goes on after a hit because a later face may be crossed sooner. Without a reset the fraction can
// run on through several boxes, and true then means this box was hit nearer. After a reset, a
// crossing exactly at t = 1 does not count, since 1 is not above 1.
bool zadOrientedBox::SegmentCrosses(const zadVec3& start, const zadVec3& end, float* fraction, bool resetFraction,
                                    float margin) const
{
    if (resetFraction) {
        *fraction = 1.0f;
    }
    bool hit = false;
    for (int32 face = 0; face < NUM_FACES; ++face) {
        if (SegmentCrossesFace(face, start, end, fraction, margin)) {
            hit = true;
        }
    }
    return hit;
}

void zadOrientedBox::Expand(float x)
{
    // Each corner belongs to three faces and moves once for each, so growing a cube from -1 to 1
    // by 1 takes the corner (1, 1, 1) to (2, 2, 2). On a rectangular box these moves leave the
    // other faces' normals unchanged.
    for (int32 face = 0; face < NUM_FACES; ++face) {
        const zadVec3 move = GetFacePlane(face).Normal() * x;
        for (int32 entry = 0; entry < 4; ++entry) {
            *m_pFaceCorners[face][entry] += move;
        }
    }
}

void zadOrientedBox::Translate(const zadVec3& v)
{
    for (zadVec3& corner : corners) {
        corner += v;
    }
    LinkFaces();
}

zadOrientedBox zadOrientedBox::Translated(const zadVec3& v) const
{
    zadOrientedBox box(*this);
    box.Translate(v);
    return box;
}

void zadOrientedBox::TranslateNegative(const zadVec3& v)
{
    for (zadVec3& corner : corners) {
        corner -= v;
    }
    LinkFaces();
}

zadOrientedBox zadOrientedBox::TranslatedNegative(const zadVec3& v) const
{
    zadOrientedBox box(*this);
    box.TranslateNegative(v);
    return box;
}

// Moving each corner by itself keeps the box tight under rotation. A mirroring matrix would
// reverse the winding and make the face normals point inward.
void zadOrientedBox::Transform(const zadMatrix& m)
{
    for (zadVec3& corner : corners) {
        corner = TransformPoint(corner, m);
    }
    LinkFaces();
}

zadOrientedBox zadOrientedBox::Transformed(const zadMatrix& m) const
{
    zadOrientedBox box(*this);
    box.Transform(m);
    return box;
}
