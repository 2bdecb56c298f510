/*
 * Builds planes from points or a normal and answers side, facing and crossing queries. The
 * constructors set d to minus the dot product of the normal and a point on the plane, and the side
 * and crossing tests both rest on Distance.
 */
#include "geometry/plane.h"

#include <cmath>

void zadPlane::NormalFromPoints(zadVec3& out, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3)
{
    // Points running counterclockwise as seen from the front give a normal toward the viewer.
    // Points on one line leave a zero normal.
    out = (p2 - p1).Cross(p3 - p2);
    const float len = std::sqrt(out.UnitSq());
    if (len != 0.0f) {
        out = out * (1.0f / len);
    }
}

zadPlane::zadPlane(const zadVec3& p1, const zadVec3& p2, const zadVec3& p3)
{
    zadVec3 n;
    NormalFromPoints(n, p1, p2, p3);
    a = n.x;
    b = n.y;
    c = n.z;
    d = -n.Dot(p1);
}

zadPlane::zadPlane(const zadVec3& normal, const zadVec3& point)
    : a(normal.x), b(normal.y), c(normal.z), d(-normal.Dot(point))
{
}

EnumPlaneSide zadPlane::PointOnSide(const zadVec3& p) const
{
    const float dist = Distance(p);
    if (dist > 0.0f) {
        return PSIDE_FRONT;
    }
    if (dist < 0.0f) {
        return PSIDE_BACK;
    }
    return PSIDE_ON;
}

float zadPlane::ToYaw() const
{
    return Normal().ToYaw();
}

bool zadPlane::IsFacing(float yaw) const
{
    // The direction of yaw is (sin, cos) in x and y, and c plays no part. At yaw 0 a normal of (0,
    // -1, 0) gives 1, so it is facing.
    return -(zadMath::Cos(yaw) * b + zadMath::Sin(yaw) * a) >= 0.0f;
}

bool zadPlane::SegmentCross(const zadVec3& start, const zadVec3& end, float* fraction, float offset) const
{
    *fraction = 1.0f;
    const float e = Distance(start) - offset;
    const float f = Distance(end) - offset;
    // Only a crossing from front to back counts. Distances of 3 and -1 give 0.75; a miss here
    // leaves the fraction at 1.
    if (!(f < e && e >= 0.0f && f <= 0.0f)) {
        return false;
    }
    *fraction = e / (e - f);
    return *fraction >= 0.0f && *fraction <= 1.0f;
}

void zadPlane::Transformed(const zadMatrix& m, zadPlane& out) const
{
    // A point along the normal, transformed with the translation.
    const zadVec3 p(d * a, d * b, d * c);
    const zadVec3 moved(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                        p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                        p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);

    // The normal goes through the inverse, taken as a column.
    const zadMatrix inv = m.Invert();
    // The inverse keeps the normal perpendicular under uneven scaling. Its length is not restored:
    // a uniform scale of 2 halves it.
    const zadVec3 n(inv.m[0][0] * a + inv.m[0][1] * b + inv.m[0][2] * c,
                    inv.m[1][0] * a + inv.m[1][1] * b + inv.m[1][2] * c,
                    inv.m[2][0] * a + inv.m[2][1] * b + inv.m[2][2] * c);

    out.a = n.x;
    out.b = n.y;
    out.c = n.z;
    out.d = moved.Dot(n);
}

void zadPlane::Transform(const zadMatrix& m)
{
    zadPlane out;
    Transformed(m, out);
    *this = out;
}
