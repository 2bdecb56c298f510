/*
 * Builds, multiplies, blends and applies rotation quaternions, and holds the zadVec3 functions
 * that turn vectors or derive orientations from directions. RotationBetween is the base of the
 * direction functions, whose result is a rotation carrying the vector onto +Y. RotateVector and
 * vector * quaternion share coefficients but turn in opposite senses; the Euler angles and
 * matrices, which go through zadMatrix::FromQuat, follow the second sense.
 */
#include "math/quaternion.h"

#include "framework/kstring.h"
#include "math/matrix.h"

#include <cmath>
#include <cstdio>

// This constructor takes an angle and an axis, not components: sin(0) clears the vector part and
// cos(0) gives w = 1.
const zadQuat zadQuat::identity(0.0f, 0.0f, 0.0f, 1.0f);

namespace {

// Scales all four components to unit length with the library square root; a zero
// quaternion is left as it is.
void NormalizeExact(zadQuat& q)
{
    const float lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float length = std::sqrt(lengthSq);
    if (length != 0.0f) {
        const float inv = 1.0f / length;
        q.x *= inv;
        q.y *= inv;
        q.z *= inv;
        q.w *= inv;
    }
}

// Library-square-root normalisation of a direction; the zero vector stays zero.
zadVec3 QuatNormalizedExact(const zadVec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) {
        return v;
    }
    const float inv = 1.0f / length;
    return zadVec3(v.x * inv, v.y * inv, v.z * inv);
}

} // namespace

zadQuat::zadQuat(float angle, float ax, float ay, float az)
{
    const float s = std::sin(angle * 0.5f);
    x = ax * s;
    y = ay * s;
    z = az * s;
    w = std::cos(angle * 0.5f);
}

zadQuat::zadQuat(float angle, const zadVec3& axis) : zadQuat(angle, axis.x, axis.y, axis.z) {}

zadQuat::zadQuat(float a, float b, float c)
{
    const float sa = std::sin(a * 0.5f), ca = std::cos(a * 0.5f);
    const float sb = std::sin(b * 0.5f), cb = std::cos(b * 0.5f);
    const float sc = std::sin(c * 0.5f), cc = std::cos(c * 0.5f);
    x = cb * sa * cc - sb * ca * sc;
    y = sb * ca * cc - cb * sa * sc;
    z = cb * ca * sc - sb * sa * cc;
    w = sb * sa * sc + cb * ca * cc;
    NormalizeExact(*this);
}

// The result is not renormalised, so rounding errors build up over long chains of products.
zadQuat zadQuat::operator*(const zadQuat& b) const
{
    const zadQuat& a = *this;
    return FromComponents(a.x * b.w - a.y * b.z + a.z * b.y + a.w * b.x, a.x * b.z + a.y * b.w - a.z * b.x + a.w * b.y,
                          -a.x * b.y + a.y * b.x + a.z * b.w + a.w * b.z,
                          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Unlike NormalizeExact this does not test for zero length, so the quaternion must not be all
// zeros.
zadQuat& zadQuat::Normalize()
{
    const float inv = zadMath::InvSqrt(x * x + y * y + z * z + w * w);
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
    return *this;
}

zadQuat zadQuat::Slerp(const zadQuat& toIn, float t) const
{
    const zadQuat& from = *this;
    zadQuat to = toIn;
    float cosine = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // A quaternion and its negative are the same rotation, so the one nearer to from is used and
    // the blend takes the shorter way round.
    const float negated = from.x * -to.x + from.y * -to.y + from.z * -to.z + from.w * -to.w;
    if (negated > cosine) {
        to = -to;
        cosine = negated;
    }

    // The angle here is between the quaternions, half of that between the rotations. s is the
    // squared sine, at least 0.5 in this branch, so inv stays small. With cosine 0.5 and t 0.5 the
    // angle is 60 degrees and both weights are about 0.577.
    if (cosine <= 0.70710677f) {
        // 45 degrees or more apart: spherical interpolation with the fast polynomials.
        const float s = 1.0f - cosine * cosine;
        const float inv = zadMath::InvSqrt(s);
        const float angle = zadMath::FastATan(inv * s, cosine);
        const float k0 = zadMath::FastSin((1.0f - t) * angle) * inv;
        const float k1 = zadMath::FastSin(t * angle) * inv;
        return FromComponents(from.x * k0 + to.x * k1, from.y * k0 + to.y * k1, from.z * k0 + to.z * k1,
                              from.w * k0 + to.w * k1);
    }

    zadQuat result = FromComponents(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                                    from.z + (to.z - from.z) * t, from.w + (to.w - from.w) * t);
    // A straight blend cuts inside the unit sphere: for cosine 0.8 the midpoint has length 0.949,
    // which this restores to 1.
    NormalizeExact(result);
    return result;
}

zadQuat& zadQuat::RotationBetween(const zadVec3& fromIn, const zadVec3& toIn)
{
    const zadVec3 from = QuatNormalizedExact(fromIn);
    const zadVec3 to = QuatNormalizedExact(toIn);
    zadVec3 axis = from.Cross(to);
    const float axisLength = std::sqrt(axis.UnitSq());
    // Rounding can push the length just above 1, where asin would give NaN. The arc sine reaches
    // only 90 degrees, so a negative dot product selects the obtuse angle: 135 degrees first comes
    // out as 45.
    float angle = std::asin(axisLength < 1.0f ? axisLength : 1.0f);
    if (from.Dot(to) < 0.0f) {
        angle = zadMath::PI - angle;
    }
    // Parallel directions leave no usable axis. A zero input vector also arrives here with angle 0
    // and gives the identity.
    if (angle < 1e-7f) {
        *this = zadQuat();
        return *this;
    }
    if (zadMath::PI - angle < 1e-7f) {
        // Opposite directions: any axis at right angles to from will do.
        axis = zadVec3(0.0f, from.z, -from.y);
        // This axis vanishes when from lies along X, and Y then serves: (1, 0, 0) to (-1, 0, 0)
        // becomes a half turn about Y.
        if (axis.UnitSq() < 1e-7f) {
            axis = zadVec3(0.0f, 1.0f, 0.0f);
        }
    }
    axis = QuatNormalizedExact(axis);
    const float s = std::sin(angle * 0.5f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = std::cos(angle * 0.5f);
    return *this;
}

// Applies the FromQuat coefficients to a column vector. A quarter turn about +Z takes (1, 0, 0) to
// (0, 1, 0), while (1, 0, 0) * q gives (0, -1, 0).
zadVec3 zadQuat::RotateVector(const zadVec3& v) const
{
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    return zadVec3((ww + xx - yy - zz) * v.x + 2.0f * (xy - wz) * v.y + 2.0f * (xz + wy) * v.z,
                   2.0f * (xy + wz) * v.x + (ww - xx + yy - zz) * v.y + 2.0f * (yz - wx) * v.z,
                   2.0f * (xz - wy) * v.x + 2.0f * (yz + wx) * v.y + (ww - xx - yy + zz) * v.z);
}

// The angles are those of the FromQuat matrix, so a quaternion built with +90 degrees about Z
// reports -90 in out1.
void zadQuat::ToEulerAngles(float* out1, float* out2, float* out3) const
{
    zadMatrix mat;
    mat.FromQuat(*this);
    mat.ToEulerAngles(out1, out2, out3);
}

zadStr zadQuat::ToString() const
{
    char text[256];
    std::snprintf(text, sizeof(text), "%f %f %f %f", (double)x, (double)y, (double)z, (double)w);
    return zadStr(text);
}

// ---- zadVec3 rotations ----

zadVec3 zadVec3::operator*(const zadQuat& q) const
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return zadVec3((ww + xx - yy - zz) * x + 2.0f * (xy + wz) * y + 2.0f * (xz - wy) * z,
                   2.0f * (xy - wz) * x + (ww - xx + yy - zz) * y + 2.0f * (yz + wx) * z,
                   2.0f * (xz + wy) * x + 2.0f * (yz - wx) * y + (ww - xx - yy + zz) * z);
}

zadVec3& zadVec3::operator*=(const zadQuat& q)
{
    *this = *this * q;
    return *this;
}

zadQuat zadVec3::ToQuaternion() const
{
    zadQuat q;
    q.RotationBetween(*this, zadVec3(0.0f, 1.0f, 0.0f));
    return q;
}

// FromQuat turns row vectors by the inverse, so +Y is carried onto this vector's direction, which
// therefore forms row 1.
zadMatrix zadVec3::ToMatrix() const
{
    zadMatrix mat;
    mat.FromQuat(ToQuaternion());
    return mat;
}

zadQuat zadVec3::ToQuatWithUp(const zadVec3& upIn) const
{
    const zadVec3 forward = QuatNormalizedExact(*this);
    const zadVec3 up = QuatNormalizedExact(upIn);
    zadQuat q1;
    q1.RotationBetween(forward, zadVec3(0.0f, 1.0f, 0.0f));
    zadMatrix mat;
    mat.FromQuat(q1);
    // Row 2 is the direction that q1 turns onto +Z, still expressed in the space of the inputs.
    const zadVec3 rotatedUp = QuatNormalizedExact(zadVec3(mat.m[2][0], mat.m[2][1], mat.m[2][2]));
    zadQuat q2;
    q2.RotationBetween(up, rotatedUp);
    // The left factor acts first: q2 takes up onto rotatedUp, then q1 takes that onto +Z. Swapping
    // them would apply q2 in the wrong space. For q2 to turn about forward, and so leave it in
    // place, up must be at right angles to forward.
    zadQuat result = q2 * q1;
    NormalizeExact(result);
    return result;
}
