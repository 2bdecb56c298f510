/*
 * Implements the longer vector operations: text output, randomising, curves, angles, length
 * capping, axis tests and the matrix product. Randomize and the curve methods overwrite the start
 * vector they are called on, so sampling a curve at several t values needs a fresh copy of the
 * start.
 */
#include "math/vector.h"

#include "framework/kstring.h"
#include "math/matrix.h"

#include <cmath>
#include <cstdio>

zadStr zadVec2::ToString() const
{
    char text[128];
    // A finite float takes at most 47 characters with %f, so two and a space fit.
    std::snprintf(text, sizeof(text), "%f %f", (double)x, (double)y);
    return zadStr(text);
}

zadStr zadVec3::ToString() const
{
    char text[192];
    std::snprintf(text, sizeof(text), "%f %f %f", (double)x, (double)y, (double)z);
    return zadStr(text);
}

zadVec3& zadVec3::Randomize(float amount)
{
    // Three draws from the engine generator, in the order z, y, x.
    zadVec3 r;
    // The draw order fixes which vector a given seed produces.
    r.z = zadMath::RandCFloat();
    r.y = zadMath::RandCFloat();
    r.x = zadMath::RandCFloat();
    const float inv = zadMath::InvSqrt(r.UnitSq());
    // amount 0 keeps the vector and 1 replaces it with the random direction, about unit length.
    x = (r.x * inv - x) * amount + x;
    y = (r.y * inv - y) * amount + y;
    z = (r.z * inv - z) * amount + z;
    return *this;
}

zadVec3& zadVec3::CubicCurve(const zadVec3& end, float t, const zadVec3& control)
{
    // Quadratic Bezier point between this vector and end.
    const float u = 1.0f - t;
    // The weights sum to 1; t = 0.5 gives 0.25, 0.5 and 0.25.
    const float w0 = std::pow(u, 2.0f);
    const float w1 = 2.0f * u * t;
    const float w2 = std::pow(t, 2.0f);
    x = w0 * x + w1 * control.x + w2 * end.x;
    y = w0 * y + w1 * control.y + w2 * end.y;
    z = w0 * z + w1 * control.z + w2 * end.z;
    return *this;
}

zadVec3& zadVec3::QuadraticCurve(const zadVec3& end, float t, const zadVec3& control1, const zadVec3& control2)
{
    // Cubic Bezier point between this vector and end.
    const float u = 1.0f - t;
    // At t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125.
    const float w0 = std::pow(u, 3.0f);
    const float w1 = 3.0f * std::pow(u, 2.0f) * t;
    const float w2 = 3.0f * u * std::pow(t, 2.0f);
    const float w3 = std::pow(t, 3.0f);
    x = w0 * x + w1 * control1.x + w2 * control2.x + w3 * end.x;
    y = w0 * y + w1 * control1.y + w2 * control2.y + w3 * end.y;
    z = w0 * z + w1 * control1.z + w2 * control2.z + w3 * end.z;
    return *this;
}

// Measured from +y towards +x, matching ForwardFromAngles: x = 1, y = 0 gives PI / 2.
float zadVec3::ToYaw() const
{
    if (x == 0.0f && y == 0.0f) {
        return 0.0f;
    }
    return std::atan2(x, y);
}

float zadVec3::ToPitch() const
{
    const float flatSq = x * x + y * y;
    if (flatSq == 0.0f) {
        // Straight up or down; the zero vector also gives -PI / 2.
        return z > 0.0f ? zadMath::HALF_PI : -zadMath::HALF_PI;
    }
    return std::atan2(z, zadMath::Sqrt(flatSq));
}

// Returns true when the vector was shortened: (3, 4, 0) with maxLength 2 scales by about 2/5.
bool zadVec3::ClampLength(float maxLength)
{
    if (UnitSq() > maxLength * maxLength) {
        const float length = Unit();
        if (length != 0.0f) {
            *this *= maxLength / length;
            return true;
        }
    }
    return false;
}

int32 zadVec3::MajorAxis() const
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float az = std::fabs(z);
    // Ties go to the earlier axis: (2, 2, 1) gives 0.
    if (ax >= ay && ax >= az) {
        return 0;
    }
    return ay >= az ? 1 : 2;
}

// Needs exactly one component beyond tolerance, so the zero vector is not axial.
bool zadVec3::IsAxial(float tolerance) const
{
    int32 count = 0;
    count += std::fabs(x) > tolerance ? 1 : 0;
    count += std::fabs(y) > tolerance ? 1 : 0;
    count += std::fabs(z) > tolerance ? 1 : 0;
    return count == 1;
}

zadVec4& zadVec4::operator*=(const zadMatrix& mat)
{
    // Each output needs the four old inputs, so they are copied first.
    const float ix = x, iy = y, iz = z, iw = w;
    x = ix * mat.m[0][0] + iy * mat.m[1][0] + iz * mat.m[2][0] + iw * mat.m[3][0];
    y = ix * mat.m[0][1] + iy * mat.m[1][1] + iz * mat.m[2][1] + iw * mat.m[3][1];
    z = ix * mat.m[0][2] + iy * mat.m[1][2] + iz * mat.m[2][2] + iw * mat.m[3][2];
    w = ix * mat.m[0][3] + iy * mat.m[1][3] + iz * mat.m[2][3] + iw * mat.m[3][3];
    return *this;
}
