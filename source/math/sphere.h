// Spheres, 2D circles and vertical cylinders, and the collision tests between them and
// moving segments.
#pragma once

#include "framework/types.h"
#include "math/mathlib.h"

// A circle in the xy plane.
class zadCircle {
public:
    float radius;
    float x, y; // centre

    zadCircle() : radius(0.0f), x(0.0f), y(0.0f) {}
    zadCircle(float inRadius, float inX, float inY) : radius(inRadius), x(inX), y(inY) {}

    // Moves a point inside or on the circle radially onto it; a point outside stays.
    void PushPointOut(zadVec2& p) const;
};

// A vertical cylinder standing on a base centre given with each test; it reaches height
// above the base.
class zadCylinder {
public:
    float radius;
    float height;

    zadCylinder() : radius(0.0f), height(0.0f) {}
    zadCylinder(float inRadius, float inHeight) : radius(inRadius), height(inHeight) {}
};

class zadSphere {
public:
    float radius;
    zadVec3 center;

    zadSphere() : radius(0.0f) {}
    zadSphere(float inRadius, const zadVec3& inCenter) : radius(inRadius), center(inCenter) {}

    // Moves a point inside or on the sphere radially onto its surface; a point outside stays.
    void PushPointOut(zadVec3& p) const;

    // Where the segment start -> end first enters the sphere. *fraction (in [-1, 1]) holds the
    // nearest hit so far and is lowered on a nearer hit. With allowStartInside, a segment that
    // starts inside and moves outward reports a negative fraction and the direction of motion
    // as its normal.
    bool IntersectSegment(const zadVec3& start, const zadVec3& end, float* fraction, zadVec3* normal, zadVec3* hitPoint,
                          bool allowStartInside) const;

    // The same test in the xy plane; the sphere's centre must have z = 0. A returned normal is
    // flattened into the xy plane.
    bool IntersectSegment2D(const zadVec3& start, const zadVec3& end, float* fraction, zadVec3* normal,
                            bool allowStartInside) const;

    // A segment against a vertical cylinder standing on base: the caps are tested for segments
    // passing through them, then the side wall (without a height check).
    static bool IntersectCylinder(const zadCylinder& cylinder, const zadVec3& base, const zadVec3& start,
                                  const zadVec3& end, float* fraction, zadVec3* normal, bool resetFraction,
                                  bool allowStartInside);
};
