// Plain value vectors of 32-bit floats. No virtual operations, no allocation (except ToString).
#pragma once

#include "framework/assert.h"
#include "framework/types.h"
#include "math/scalarMath.h"

// Declarations are enough here, since these types appear just in signatures; code that calls those
// methods needs the full definitions.
class zadQuat;
class zadMatrix;
class zadStr;

class zadVec2 {
public:
    float x, y;

    constexpr zadVec2() : x(0.0f), y(0.0f) {}
    constexpr zadVec2(float inX, float inY) : x(inX), y(inY) {}
    constexpr zadVec2(const zadVec2&) = default;
    zadVec2& operator=(const zadVec2&) = default;

    void Set(float inX, float inY)
    {
        x = inX;
        y = inY;
    }
    void Clear() { x = y = 0.0f; }
    float UnitSq() const { return x * x + y * y; }
    zadVec2& operator-=(const zadVec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // Changes this vector. t is not clamped, so values outside 0 to 1 extrapolate.
    zadVec2& Lerp(const zadVec2& to, float t)
    {
        x = x + (to.x - x) * t;
        y = y + (to.y - y) * t;
        return *this;
    }
    // Exact comparison without tolerance; a NaN component makes the result false.
    bool operator==(const zadVec2& v) const { return x == v.x && y == v.y; }

    zadStr ToString() const;
};

// Three packed floats in x, y, z order, which the index operators rely on. Operators that take
// another zadVec3 work per component; Dot and Cross are the geometric products. Lengths and
// Normalize go through the fast inverse square root, so exact comparisons with 1 or a known length
// can fail.
class zadVec3 {
public:
    float x, y, z;

    constexpr zadVec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr zadVec3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    constexpr zadVec3(const zadVec3&) = default;
    zadVec3& operator=(const zadVec3&) = default;

    void Set(float inX, float inY, float inZ)
    {
        x = inX;
        y = inY;
        z = inZ;
    }
    void Clear() { x = y = z = 0.0f; }

    // Counts from the address of x, so 0, 1 and 2 reach x, y and z. The returned reference allows
    // writing.
    float& operator[](int32 index)
    {
        ZAD_ASSERT(index >= 0 && index < 3);
        return (&x)[index];
    }
    float operator[](int32 index) const
    {
        ZAD_ASSERT(index >= 0 && index < 3);
        return (&x)[index];
    }

    zadVec3 operator+(const zadVec3& v) const { return zadVec3(x + v.x, y + v.y, z + v.z); }
    zadVec3 operator-(const zadVec3& v) const { return zadVec3(x - v.x, y - v.y, z - v.z); }
    zadVec3 operator*(const zadVec3& v) const { return zadVec3(x * v.x, y * v.y, z * v.z); }
    // No zero test: a zero component in v gives infinity or NaN.
    zadVec3 operator/(const zadVec3& v) const { return zadVec3(x / v.x, y / v.y, z / v.z); }
    zadVec3& operator+=(const zadVec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    zadVec3& operator-=(const zadVec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    zadVec3& operator*=(const zadVec3& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    zadVec3& operator/=(const zadVec3& v)
    {
        x /= v.x;
        y /= v.y;
        z /= v.z;
        return *this;
    }
    zadVec3 operator*(float f) const { return zadVec3(x * f, y * f, z * f); }
    zadVec3 operator/(float f) const { return zadVec3(x / f, y / f, z / f); }
    zadVec3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    zadVec3 operator-() const { return zadVec3(-x, -y, -z); }

    // Negative when the two vectors are more than 90 degrees apart; IntersectSegment uses this to
    // detect motion away from a centre.
    float Dot(const zadVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    // this x v
    zadVec3 Cross(const zadVec3& v) const { return zadVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    // Writes a x b into this vector.
    zadVec3& Cross(const zadVec3& a, const zadVec3& b)
    {
        // Kept in locals so that a or b may be this vector itself.
        const float cx = a.y * b.z - a.z * b.y;
        const float cy = a.z * b.x - a.x * b.z;
        const float cz = a.x * b.y - a.y * b.x;
        x = cx;
        y = cy;
        z = cz;
        return *this;
    }

    // Needs no root; range tests compare it with a squared limit, as ClampLength does.
    float UnitSq() const { return x * x + y * y + z * z; }
    float Unit() const { return zadMath::Sqrt(UnitSq()); }
    float DistanceSq(const zadVec3& v) const
    {
        const float dx = x - v.x, dy = y - v.y, dz = z - v.z;
        return dx * dx + dy * dy + dz * dz;
    }
    float Distance(const zadVec3& v) const { return zadMath::Sqrt(DistanceSq(v)); }

    // No zero test: the zero vector stays zero since the inverse square root of 0 is finite.
    zadVec3& Normalize()
    {
        // (3, 4, 0) becomes about (0.6, 0.8, 0).
        const float inv = zadMath::InvSqrt(UnitSq());
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }

    // Picked for a non-const vector, which it modifies even when the caller wants just the result.
    zadVec3& Lerp(const zadVec3& to, float t)
    {
        x = x + (to.x - x) * t;
        y = y + (to.y - y) * t;
        z = z + (to.z - z) * t;
        return *this;
    }
    // Picked for a const vector; returns the blend and leaves this one alone.
    zadVec3 Lerp(const zadVec3& to, float t) const
    {
        return zadVec3(x + (to.x - x) * t, y + (to.y - y) * t, z + (to.z - z) * t);
    }

    // Removes the part along normal, which must have unit length. With scale 1, (3, 0, -4) and
    // normal (0, 0, 1) give (3, 0, 0).
    zadVec3& Project(const zadVec3& normal, float scale)
    {
        *this -= normal * (Dot(normal) * scale);
        return *this;
    }
    // With a unit normal, bounce 1 mirrors the vector and 0 slides it along the surface: (3, 0,
    // -4) on normal (0, 0, 1) becomes (3, 0, 4) or (3, 0, 0).
    zadVec3& Reflect(const zadVec3& normal, float bounce)
    {
        *this -= normal * (Dot(normal) * (bounce + 1.0f));
        return *this;
    }

    zadVec3& Randomize(float amount);
    zadVec3& CubicCurve(const zadVec3& end, float t, const zadVec3& control);
    zadVec3& QuadraticCurve(const zadVec3& end, float t, const zadVec3& control1, const zadVec3& control2);

    float ToYaw() const;
    float ToPitch() const;
    bool ClampLength(float maxLength);
    int32 MajorAxis() const;
    bool IsAxial(float tolerance) const;

    zadStr ToString() const;

    // Rotations (defined with the quaternions and matrices).
    zadVec3 operator*(const zadQuat& q) const;
    zadVec3& operator*=(const zadQuat& q);
    zadQuat ToQuaternion() const;
    zadMatrix ToMatrix() const;
    zadQuat ToQuatWithUp(const zadVec3& up) const;
};

// w also starts at 0, so a default vector takes nothing from row 3 of a matrix in operator*=; w =
// 1 adds that row in full.
class zadVec4 {
public:
    float x, y, z, w;

    constexpr zadVec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr zadVec4(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}
    constexpr zadVec4(const zadVec4&) = default;
    zadVec4& operator=(const zadVec4&) = default;

    void Set(float inX, float inY, float inZ, float inW)
    {
        x = inX;
        y = inY;
        z = inZ;
        w = inW;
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

    // Row vector times matrix.
    zadVec4& operator*=(const zadMatrix& m);
};

// The index operators of zadVec3 and zadVec4 step through memory from x; a further float member or
// a virtual method would change these sizes and stop the build here.
static_assert(sizeof(zadVec2) == 8, "zadVec2 is two floats");
static_assert(sizeof(zadVec3) == 12, "zadVec3 is three floats");
static_assert(sizeof(zadVec4) == 16, "zadVec4 is four floats");
