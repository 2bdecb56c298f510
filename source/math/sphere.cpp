/*
 * Pushes points out of circles and spheres and finds where segments hit spheres and upright
 * cylinders. The segment tests share an in/out fraction that a nearer hit lowers, so one variable
 * can be carried across several shapes. IntersectCylinder tries its caps, then passes the side
 * wall to IntersectSegment2D, which flattens the segment and calls IntersectSegment. Lengths come
 * from InvSqrt and are approximate.
 */
#include "math/sphere.h"

#include "framework/assert.h"

void zadCircle::PushPointOut(zadVec2& p) const
{
    const float dx = p.x - x;
    const float dy = p.y - y;
    const float lenSq = dx * dx + dy * dy;
    if (lenSq > radius * radius) {
        return;
    }
    // With radius 5 and p 3 to the right of the centre, len is about 3 and push about 2/3, moving
    // p right by 2. A point at the centre has no direction and stays.
    const float inv = zadMath::InvSqrt(lenSq);
    const float len = lenSq * inv;
    const float push = inv * (radius - len);
    p.x += dx * push;
    p.y += dy * push;
}

void zadSphere::PushPointOut(zadVec3& p) const
{
    const zadVec3 delta = p - center;
    const float lenSq = delta.UnitSq();
    if (lenSq > radius * radius) {
        return;
    }
    const float inv = zadMath::InvSqrt(lenSq);
    const float len = lenSq * inv;
    p += delta * (inv * (radius - len));
}

// Projects the centre onto the line, then steps back by half the chord. From x = 0 to 10 with the
// centre at 5 and radius 2, t = (5 - 2) / 10 = 0.3.
bool zadSphere::IntersectSegment(const zadVec3& start, const zadVec3& end, float* fraction, zadVec3* normal,
                                 zadVec3* hitPoint, bool allowStartInside) const
{
    const float fInOutFrac = *fraction;
    ZAD_ASSERT_MSG(fInOutFrac >= -1 && fInOutFrac <= 1, "fInOutFrac >= -1 && fInOutFrac <= 1");

    const float radiusSq = radius * radius;
    const zadVec3 dir = end - start;
    const zadVec3 toCenter = center - start;
    bool startedInside = false;
    if (dir.Dot(toCenter) < 0.0f) {
        // Moving away from the centre: only a start inside the sphere can still count.
        if (!allowStartInside || toCenter.UnitSq() > radiusSq) {
            return false;
        }
        startedInside = true;
    }

    const float lenSq = dir.UnitSq();
    const float inv = zadMath::InvSqrt(lenSq);
    const float len = lenSq * inv;
    // A segment of zero length has no direction, and len divides below.
    if (len == 0.0f) {
        return false;
    }

    const zadVec3 unitDir = dir * inv;
    const float proj = toCenter.Dot(unitDir);
    const float distSq = (toCenter - unitDir * proj).UnitSq();
    // A negative difference means the line passes outside the sphere and has no root.
    if (radiusSq - distSq < 0.0f) {
        return false;
    }

    const float t = (proj - zadMath::Sqrt(radiusSq - distSq)) / len;
    // Written so that a NaN t is rejected. There is no lower bound: a start inside gives a
    // negative t.
    if (!(t <= 1.0f && t < *fraction)) {
        return false;
    }

    const zadVec3 hit = start + dir * t;
    if (normal) {
        if (startedInside) {
            *normal = unitDir;
        } else {
            *normal = hit - center;
            normal->Normalize();
        }
    }
    if (hitPoint) {
        *hitPoint = hit;
    }
    *fraction = t;
    return true;
}

bool zadSphere::IntersectSegment2D(const zadVec3& start, const zadVec3& end, float* fraction, zadVec3* normal,
                                   bool allowStartInside) const
{
    // Dropping z keeps the fraction valid for the full segment, as z changes linearly with it. A
    // vertical segment shrinks to a point and misses.
    const zadVec3 flatStart(start.x, start.y, 0.0f);
    const zadVec3 flatEnd(end.x, end.y, 0.0f);
    if (!IntersectSegment(flatStart, flatEnd, fraction, normal, nullptr, allowStartInside)) {
        return false;
    }
    if (normal && normal->z != 0.0f) {
        normal->z = 0.0f;
        normal->Normalize();
    }
    return true;
}

bool zadSphere::IntersectCylinder(const zadCylinder& cylinder, const zadVec3& base, const zadVec3& start,
                                  const zadVec3& end, float* fraction, zadVec3* normal, bool resetFraction,
                                  bool allowStartInside)
{
    // Without the reset, a hit from an earlier shape still limits this one.
    if (resetFraction) {
        *fraction = 1.0f;
    }
    const float radiusSq = cylinder.radius * cylinder.radius;
    const zadVec3 dir = end - start;

    // A cap is crossed at t; the hit counts when it is nearer and strictly inside the rim.
    auto capHit = [&](float t) {
        if (!(*fraction > t)) {
            return false;
        }
        const float dx = start.x + dir.x * t - base.x;
        const float dy = start.y + dir.y * t - base.y;
        return dx * dx + dy * dy < radiusSq;
    };

    // Rising through the bottom.
    if (base.z >= start.z && base.z < end.z) {
        // The condition makes end.z - start.z positive. From z = -1 to 3 through base 0, t = 1/4.
        const float t = (base.z - start.z) / (end.z - start.z);
        if (capHit(t)) {
            *fraction = t;
            if (normal) {
                normal->Set(0.0f, 0.0f, -1.0f);
            }
            return true;
        }
    }

    // Falling through the top.
    const float top = base.z + cylinder.height;
    if (start.z >= top && end.z < top) {
        const float t = (top - start.z) / (end.z - start.z);
        if (capHit(t)) {
            *fraction = t;
            if (normal) {
                normal->Set(0.0f, 0.0f, 1.0f);
            }
            return true;
        }
    }

    // Centred at z = 0, as IntersectSegment2D needs.
    const zadSphere wall(cylinder.radius, zadVec3(base.x, base.y, 0.0f));
    return wall.IntersectSegment2D(start, end, fraction, normal, allowStartInside);
}
