// A 2D line segment with its direction and right-hand normal precomputed, and the free 2D
// segment tests.
#pragma once

#include "framework/types.h"
#include "math/mathlib.h"

class zadLine {
public:
    zadVec2 start;
    zadVec2 end;
    zadVec2 dir;        // end - start
    zadVec2 normal;     // (dir.y, -dir.x), not normalised
    zadVec2 unitNormal; // normal scaled by the fast inverse square root of its squared length

    zadLine() = default;
    zadLine(const zadVec2& inStart, const zadVec2& inEnd);
    zadLine(float x1, float y1, float x2, float y2);

    // The sign of (p - start) . normal: -1, 0 or 1.
    int32 PointSide(const zadVec2& p) const;

    // Where the other line crosses this one, as a fraction along the other line. False when
    // the lines are parallel; otherwise true when the fraction lies within [0, 1].
    bool IntersectFraction(const zadLine& other, float* t) const;

    // Tests a circle against the segment. distSq receives the squared distance of p from the
    // segment; for a one-sided line a point behind the line gets a negated distance and
    // always counts as touching.
    bool TestCircle(const zadVec2& p, float radius, float* distSq, bool twoSided) const;

    // Segment P Q against segment R S. P and Q must lie on different sides of R S (exactly on
    // the line counts as the positive side) and the crossing must lie within R S.
    static bool SegmentIntersection2D(const zadVec2& p, const zadVec2& q, const zadVec2& r, const zadVec2& s,
                                      zadVec2* out);

    // Quick rejection of a segment against an axis-aligned rectangle: false only when both end
    // points lie beyond the same side of the rectangle.
    static bool SegmentOverlapsBox2D(const zadVec2& segStart, const zadVec2& segEnd, const zadVec2& boxMin,
                                     const zadVec2& boxMax);

private:
    void Set(float x1, float y1, float x2, float y2);
};

static_assert(sizeof(zadLine) == 40, "zadLine is five float pairs");
