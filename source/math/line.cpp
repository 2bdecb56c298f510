/*
 * Answers side, crossing and distance questions for directed segments in the xy plane. Both
 * constructors go through Set, which derives dir, normal and unitNormal from the end points; the
 * member tests read these, so they hold only while end points and derived fields agree. The static
 * tests work on bare points instead.
 */
#include "math/line.h"

namespace {

inline float Dot2(float ax, float ay, float bx, float by)
{
    return ax * bx + ay * by;
}

} // namespace

zadLine::zadLine(const zadVec2& inStart, const zadVec2& inEnd)
{
    Set(inStart.x, inStart.y, inEnd.x, inEnd.y);
}

zadLine::zadLine(float x1, float y1, float x2, float y2)
{
    Set(x1, y1, x2, y2);
}

void zadLine::Set(float x1, float y1, float x2, float y2)
{
    start.Set(x1, y1);
    end.Set(x2, y2);
    dir.Set(x2 - x1, y2 - y1);
    // dir turned clockwise with y up: dir (1, 0) gives (0, -1), so PointSide returns 1 on the
    // right of the direction of travel.
    normal.Set(dir.y, -dir.x);
    const float inv = zadMath::InvSqrt(normal.UnitSq());
    unitNormal.Set(normal.x * inv, normal.y * inv);
}

int32 zadLine::PointSide(const zadVec2& p) const
{
    const float side = Dot2(p.x - start.x, p.y - start.y, normal.x, normal.y);
    if (side > 0.0f) {
        return 1;
    }
    if (side < 0.0f) {
        return -1;
    }
    return 0;
}

// The fraction runs along other, not this line, and this line counts as endless. For (0,0) to
// (1,0) and other from (5,2) to (5,-2), *t is 0.5 and the result true. *t is also written for
// fractions outside 0 to 1, but not for parallel lines.
bool zadLine::IntersectFraction(const zadLine& other, float* t) const
{
    const float den = Dot2(other.dir.x, other.dir.y, normal.x, normal.y);
    if (den == 0.0f) {
        return false;
    }
    const float frac = -Dot2(other.start.x - start.x, other.start.y - start.y, normal.x, normal.y) / den;
    if (t) {
        *t = frac;
    }
    return frac >= 0.0f && frac <= 1.0f;
}

bool zadLine::TestCircle(const zadVec2& p, float radius, float* distSq, bool twoSided) const
{
    float localDistSq;
    float& dsq = distSq ? *distSq : localDistSq;
    const float radiusSq = radius * radius;

    const float f = Dot2(p.x - start.x, p.y - start.y, dir.x, dir.y);
    // The nearest point is the start. A segment of zero length ends here too, since f is then 0,
    // so den below is above zero.
    if (f <= 0.0f) {
        dsq = Dot2(p.x - start.x, p.y - start.y, p.x - start.x, p.y - start.y);
        return radiusSq >= dsq;
    }
    const float g = Dot2(end.x - p.x, end.y - p.y, dir.x, dir.y);
    if (g <= 0.0f) {
        dsq = Dot2(p.x - end.x, p.y - end.y, p.x - end.x, p.y - end.y);
        return radiusSq >= dsq;
    }

    const float den = dir.UnitSq();
    ZAD_ASSERT(den > 0);
    // f and g add up to den and weight the end points. For (0,0) to (4,0) and p (1,2), f = 4, g =
    // 12 and den = 16 give the foot (1, 0).
    const float cx = (g * start.x + f * end.x) / den;
    const float cy = (g * start.y + f * end.y) / den;
    dsq = Dot2(p.x - cx, p.y - cy, p.x - cx, p.y - cy);
    // A one-sided test marks a point behind the line's inner part by a negative distSq, which then
    // passes for any radius.
    if (!twoSided && Dot2(p.x - start.x, p.y - start.y, normal.x, normal.y) < 0.0f) {
        dsq = -dsq;
    }
    return radiusSq >= dsq;
}

bool zadLine::SegmentIntersection2D(const zadVec2& p, const zadVec2& q, const zadVec2& r, const zadVec2& s,
                                    zadVec2* out)
{
    if (r == s || p == q) {
        return false;
    }

    const float dx = s.x - r.x;
    const float dy = s.y - r.y;
    const float lenSq = dx * dx + dy * dy;
    const float inv = zadMath::InvSqrt(lenSq);
    const float ux = dx * inv;
    const float uy = dy * inv;
    const float len = lenSq * inv;

    const float px = p.x - r.x, py = p.y - r.y;
    const float qx = q.x - r.x, qy = q.y - r.y;
    const float sideP = ux * py - uy * px;
    const float sideQ = ux * qy - uy * qx;
    // Zero counts as the positive side, so collinear segments never meet and sideQ - sideP below
    // cannot be zero.
    if ((sideP < 0.0f && sideQ < 0.0f) || (sideP >= 0.0f && sideQ >= 0.0f)) {
        return false;
    }

    const float alongP = Dot2(ux, uy, px, py);
    const float alongQ = Dot2(ux, uy, qx, qy);
    // For r (0,0), s (4,0), p (1,1) and q (3,-1) this is 3 + (-2)(-1) / (-2) = 2, the point (2,
    // 0).
    const float along = alongQ + (alongP - alongQ) * sideQ / (sideQ - sideP);
    if (along < 0.0f || along > len) {
        return false;
    }
    if (out) {
        out->Set(r.x + ux * along, r.y + uy * along);
    }
    return true;
}

// Compares only the ranges in x and y, touching included. A diagonal passing a corner still gives
// true: (0,3) to (3,0) against the box (2,2) to (3,3).
bool zadLine::SegmentOverlapsBox2D(const zadVec2& segStart, const zadVec2& segEnd, const zadVec2& boxMin,
                                   const zadVec2& boxMax)
{
    if (segStart.x < boxMin.x && segEnd.x < boxMin.x) {
        return false;
    }
    if (segStart.x > boxMax.x && segEnd.x > boxMax.x) {
        return false;
    }
    if (segStart.y < boxMin.y && segEnd.y < boxMin.y) {
        return false;
    }
    if (segStart.y > boxMax.y && segEnd.y > boxMax.y) {
        return false;
    }
    return true;
}
