// The plane: a unit normal (a, b, c) and an offset d. The signed distance of a point p is
// a*p.x + b*p.y + c*p.z + d, positive in front of the plane.
#pragma once

#include "framework/types.h"
#include "math/mathlib.h"

enum EnumPlaneSide { PSIDE_FRONT = 0, PSIDE_BACK = 1, PSIDE_ON = 2 };

class zadPlane {
public:
    float a, b, c, d;

    zadPlane() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
    zadPlane(float inA, float inB, float inC, float inD) : a(inA), b(inB), c(inC), d(inD) {}
    // Through three points; the normal is (p2 - p1) x (p3 - p2), normalised when not zero.
    zadPlane(const zadVec3& p1, const zadVec3& p2, const zadVec3& p3);
    // From a normal (copied as it is) and a point on the plane.
    zadPlane(const zadVec3& normal, const zadVec3& point);
    zadPlane(const zadPlane&) = default;
    zadPlane& operator=(const zadPlane&) = default;

    // PSIDE_ON only for a distance of exactly zero.
    EnumPlaneSide PointOnSide(const zadVec3& p) const;
    float Distance(const zadVec3& p) const { return a * p.x + b * p.y + c * p.z + d; }

    float Dot(const zadVec3& v) const { return a * v.x + b * v.y + c * v.z; }
    // The product of the two normals.
    float Dot(const zadPlane& p) const { return a * p.a + b * p.b + c * p.c; }
    float Dot4(const zadPlane& p) const { return a * p.a + b * p.b + c * p.c + d * p.d; }

    zadVec3 Normal() const { return zadVec3(a, b, c); }
    float ToYaw() const;

    // True when the horizontal part of the normal does not point along the direction of yaw.
    bool IsFacing(float yaw) const;

    void Transform(const zadMatrix& m);
    void Transformed(const zadMatrix& m, zadPlane& out) const;

    // Tests a segment going from the front to the back of the plane shifted by offset along
    // its normal. *fraction is set to 1 first, then to the crossing fraction when the segment
    // goes from front to back.
    bool SegmentCross(const zadVec3& start, const zadVec3& end, float* fraction, float offset) const;

    // out = (p2 - p1) x (p3 - p2), normalised with the library square root when not zero.
    static void NormalFromPoints(zadVec3& out, const zadVec3& p1, const zadVec3& p2, const zadVec3& p3);
};

static_assert(sizeof(zadPlane) == 16, "zadPlane is four floats");
