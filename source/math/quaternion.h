// Rotation quaternions. (x, y, z) is the vector part and w the scalar part; a rotation by
// angle a about the unit axis u is (u * sin(a/2), cos(a/2)).
//
// The product a * b is the Hamilton product b (x) a, so RotateVector with a * b turns by a
// first and then by b. A vector times a quaternion (v * q) is the row vector times the matrix
// FromQuat(q), which turns the vector by the inverse of RotateVector.
#pragma once

#include "framework/assert.h"
#include "framework/types.h"
#include "math/scalarMath.h"
#include "math/vector.h"

class zadStr;

class zadQuat {
public:
    float x, y, z, w;

    // The identity (0, 0, 0, 1), built at start-up from angle 0 about +Z.
    static const zadQuat identity;

    zadQuat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    // Rotation of angle about the axis (ax, ay, az); the axis is not normalised.
    zadQuat(float angle, float ax, float ay, float az);
    zadQuat(float angle, const zadVec3& axis);
    // From three angles about X, Y and Z, normalised.
    zadQuat(float a, float b, float c);
    zadQuat(const zadQuat&) = default;
    zadQuat& operator=(const zadQuat&) = default;

    // Direct component assignment (no rotation involved).
    static zadQuat FromComponents(float inX, float inY, float inZ, float inW)
    {
        zadQuat q;
        q.x = inX;
        q.y = inY;
        q.z = inZ;
        q.w = inW;
        return q;
    }

    float& operator[](int32 index)
    {
        ZAD_ASSERT(index >= 0 && index < 4);
        return (&x)[index];
    }
    float operator[](int32 index) const
    {
        ZAD_ASSERT(index >= 0 && index < 4);
        return (&x)[index];
    }

    zadQuat operator+(const zadQuat& q) const { return FromComponents(x + q.x, y + q.y, z + q.z, w + q.w); }
    zadQuat operator-(const zadQuat& q) const { return FromComponents(x - q.x, y - q.y, z - q.z, w - q.w); }
    zadQuat operator*(float f) const { return FromComponents(x * f, y * f, z * f, w * f); }
    zadQuat operator-() const { return FromComponents(-x, -y, -z, -w); }
    // Hamilton product q (x) this: turns by this first, then by q.
    zadQuat operator*(const zadQuat& q) const;

    zadQuat& Normalize();
    zadQuat Slerp(const zadQuat& to, float t) const;
    // Writes the shortest rotation from one direction onto another into this quaternion.
    zadQuat& RotationBetween(const zadVec3& from, const zadVec3& to);
    // v rotated in the usual sense (q v q^-1).
    zadVec3 RotateVector(const zadVec3& v) const;
    // out1 = Z angle, out2 = X angle, out3 = Y angle; each output may be null.
    void ToEulerAngles(float* out1, float* out2, float* out3) const;

    zadStr ToString() const;
};

static_assert(sizeof(zadQuat) == 16, "zadQuat is four floats");
