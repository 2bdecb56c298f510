/*
 * Builds, combines, inverts and takes apart 4x4 transforms that act on row vectors, so the left
 * factor of a product is applied first. The builders overwrite the matrix they are called on,
 * while the Rotate functions append a turn to what it already holds. Products are formed in a
 * separate result, so a matrix may be both operand and destination. Interpolate, ToQuat and
 * ToEulerAngles read rows 0 to 2 as an orthonormal rotation. A positive angle turns
 * counter-clockwise about its axis, but FromQuat turns a row vector the opposite way to
 * zadQuat::RotateVector.
 */
#include "math/matrix.h"

#include "math/quaternion.h"

#include <cmath>

namespace {

// Library-square-root normalisation; the zero vector stays zero.
zadVec3 NormalizedExact(const zadVec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) {
        return v;
    }
    const float inv = 1.0f / length;
    return zadVec3(v.x * inv, v.y * inv, v.z * inv);
}

// The builders here pass w = 0 for rows 0 to 2 and w = 1 for row 3, which makes the last column
// that of an affine transform.
void SetRow(zadMatrix& mat, int32 row, const zadVec3& v, float w)
{
    mat.m[row][0] = v.x;
    mat.m[row][1] = v.y;
    mat.m[row][2] = v.z;
    mat.m[row][3] = w;
}

// An exact test in which -0 also counts as zero: for the direction (0, 0, 1), FromDirection gets
// the side vector (0, -0, 0).
bool IsZero(const zadVec3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

} // namespace

zadMatrix& zadMatrix::SetIdentity()
{
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            m[r][c] = r == c ? 1.0f : 0.0f;
        }
    }
    return *this;
}

zadMatrix& zadMatrix::Transpose()
{
    for (int32 r = 0; r < 4; ++r) {
        // Starting at r + 1 visits each pair above the diagonal once; starting at 0 would swap
        // every pair twice and change nothing.
        for (int32 c = r + 1; c < 4; ++c) {
            const float t = m[r][c];
            m[r][c] = m[c][r];
            m[c][r] = t;
        }
    }
    return *this;
}

zadMatrix zadMatrix::Multiply(const zadMatrix& a, const zadMatrix& b)
{
    zadMatrix result;
    for (int32 i = 0; i < 4; ++i) {
        for (int32 j = 0; j < 4; ++j) {
            result.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return result;
}

zadMatrix zadMatrix::operator*(const zadMatrix& b) const
{
    return Multiply(*this, b);
}

zadMatrix& zadMatrix::operator*=(const zadMatrix& b)
{
    *this = Multiply(*this, b);
    return *this;
}

// Treats a's w column as (0, 0, 0, 1) without reading it. Row 3 of a is first turned by b's 3x3
// part like the other rows, then b's translation is added, which is what a.m[3][3] = 1 would
// contribute in the full product.
zadMatrix zadMatrix::MultiplyAffine(const zadMatrix& a, const zadMatrix& b)
{
    zadMatrix result;
    for (int32 i = 0; i < 4; ++i) {
        for (int32 j = 0; j < 3; ++j) {
            result.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    for (int32 j = 0; j < 3; ++j) {
        result.m[3][j] += b.m[3][j];
    }
    result.m[0][3] = 0.0f;
    result.m[1][3] = 0.0f;
    result.m[2][3] = 0.0f;
    result.m[3][3] = 1.0f;
    return result;
}

void zadMatrix::RotateAffine(const zadMatrix& r, zadMatrix& out)
{
    *this = MultiplyAffine(*this, r);
    // Written last, after r has been read, so r and out may be the same matrix.
    out = *this;
}

// Expects a unit quaternion. Any other length scales the 3x3 part by the squared length: (0, 0, 0,
// 2) gives 4 on the first three diagonal entries. The coefficients are those of RotateVector, but
// used with a row vector they give the inverse turn.
zadMatrix& zadMatrix::FromQuat(const zadQuat& q)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    m[0][0] = ww + xx - yy - zz;
    m[0][1] = 2.0f * (xy - wz);
    m[0][2] = 2.0f * (xz + wy);
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (xy + wz);
    m[1][1] = ww - xx + yy - zz;
    m[1][2] = 2.0f * (yz - wx);
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (xz - wy);
    m[2][1] = 2.0f * (yz + wx);
    m[2][2] = ww - xx - yy + zz;
    m[2][3] = 0.0f;
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
    m[3][3] = 1.0f;
    return *this;
}

zadMatrix& zadMatrix::FromAxisAngle(float angle, int32 axis)
{
    // With the identity in place, each case needs to write just the four entries of the plane it
    // turns. A quarter turn about axis 2 makes row 0 (0, 1, 0), so X goes to Y.
    SetIdentity();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    switch (axis) {
    case 0:
        m[1][1] = c;
        m[1][2] = s;
        m[2][1] = -s;
        m[2][2] = c;
        break;
    case 1:
        m[0][0] = c;
        m[0][2] = -s;
        m[2][0] = s;
        m[2][2] = c;
        break;
    case 2:
        m[0][0] = c;
        m[0][1] = s;
        m[1][0] = -s;
        m[1][1] = c;
        break;
    default:
        break;
    }
    return *this;
}

zadMatrix& zadMatrix::FromAxisAngle(float angle, const zadVec3& axis)
{
    SetIdentity();
    return Rotate(angle, axis);
}

zadMatrix& zadMatrix::FromEuler(float a1, float a2, float a3)
{
    zadMatrix rx, ry, rz;
    rx.FromAxisAngle(a1, 0);
    ry.FromAxisAngle(a2, 1);
    // The leftmost factor acts first on a row vector. ToEulerAngles relies on this order: it makes
    // row 0 equal to (cosY cosZ, cosY sinZ, -sinY).
    rz.FromAxisAngle(a3, 2);
    *this = rx * ry * rz;
    return *this;
}

// Makes row 1 the direction, row 0 a horizontal side vector and row 2 the up vector at right
// angles to both. For (0, 5, 0) the side is (5, 0, 0) and side x dir points along +Z, so the
// result is the identity.
zadMatrix& zadMatrix::FromDirection(const zadVec3& dir)
{
    // dir x (0, 0, 1)
    zadVec3 side(dir.y, -dir.x, 0.0f);
    // A vertical direction has no horizontal side vector, so a quarter turn about X carries Y onto
    // +Z or -Z instead. The zero vector also lands here and takes the -Z case.
    if (IsZero(side) && dir.x * dir.x + dir.y * dir.y == 0.0f) {
        return FromAxisAngle(dir.z > 0.0f ? zadMath::HALF_PI : -zadMath::HALF_PI, 0);
    }
    side = NormalizedExact(side);
    const zadVec3 up = NormalizedExact(side.Cross(dir));
    SetRow(*this, 0, side, 0.0f);
    SetRow(*this, 1, NormalizedExact(dir), 0.0f);
    SetRow(*this, 2, up, 0.0f);
    SetRow(*this, 3, zadVec3(), 1.0f);
    return *this;
}

// Row 1 points from the target towards the eye, not the other way round. The given up need be
// neither of unit length nor at right angles to that line, since the up row is recomputed from
// side and d.
zadMatrix& zadMatrix::LookAt(const zadVec3& eye, const zadVec3& target, const zadVec3& up)
{
    const zadVec3 d = eye - target;
    const zadVec3 side = NormalizedExact(d.Cross(up));
    // Both conditions matter: with the eye straight above and up = (0, 1, 0), the side vector is
    // not zero and the ordinary path below still works. Eye equal to target also ends here, with
    // the negative angle.
    if (IsZero(side) && d.x * d.x + d.y * d.y == 0.0f) {
        // Eye straight above or below the target.
        return FromAxisAngle(d.z > 0.0f ? zadMath::HALF_PI : -zadMath::HALF_PI, 0);
    }
    const zadVec3 newUp = NormalizedExact(side.Cross(d));
    SetRow(*this, 0, side, 0.0f);
    SetRow(*this, 1, NormalizedExact(d), 0.0f);
    SetRow(*this, 2, newUp, 0.0f);
    // The eye is not put into the translation.
    SetRow(*this, 3, zadVec3(), 1.0f);
    return *this;
}

zadMatrix& zadMatrix::Perspective(float aspect, float fovY, float zNear, float zFar)
{
    // Degrees times PI / 360 is half the field of view in radians, so e is half the height of the
    // near plane. At 90 degrees e equals zNear and m[1][1] is 1; an aspect of 2 then makes m[0][0]
    // 0.5.
    const float e = std::tan(fovY * zadMath::PI / 360.0f) * zNear;
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            m[r][c] = 0.0f;
        }
    }
    m[0][0] = zNear / (e * aspect);
    m[1][1] = zNear / e;
    m[2][0] = 0.0f;
    m[2][1] = 0.0f;
    m[2][2] = -(zFar + zNear) / (zFar - zNear);
    // Puts -z into w, so the view looks down -Z. With zNear 1 and zFar 3, m[2][2] is -2 and
    // m[3][2] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * zFar * zNear / (zFar - zNear);
    return *this;
}

// zNear cancels out of the two scale terms, so the tangent alone is enough. A newly constructed
// matrix already has zeros in the four entries this leaves alone.
void zadMatrix::Perspective(zadMatrix& out, float aspect, float fovY, float zNear, float zFar)
{
    const float t = std::tan(fovY * zadMath::PI / 360.0f);
    out.m[0][0] = 1.0f / (t * aspect);
    out.m[0][1] = 0.0f;
    out.m[0][2] = 0.0f;
    out.m[0][3] = 0.0f;
    out.m[1][0] = 0.0f;
    out.m[1][1] = 1.0f / t;
    out.m[1][2] = 0.0f;
    out.m[2][2] = -(zFar + zNear) / (zFar - zNear);
    out.m[2][3] = -1.0f;
    out.m[3][0] = 0.0f;
    out.m[3][2] = -2.0f * zFar * zNear / (zFar - zNear);
    out.m[3][3] = 0.0f;
}

// Maps each range linearly onto -1 to 1, with z negated. With left 0 and right 640, m[0][0] is
// 0.003125 and m[3][0] is -1, so x = 640 gives 1. Call it on a matrix whose two untouched entries
// are zero, such as a new one.
zadMatrix& zadMatrix::Ortho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    m[0][0] = 2.0f / (right - left);
    m[0][1] = 0.0f;
    m[0][2] = 0.0f;
    m[0][3] = 0.0f;
    m[1][0] = 0.0f;
    m[1][1] = 2.0f / (top - bottom);
    m[1][2] = 0.0f;
    m[2][0] = 0.0f;
    m[2][2] = -2.0f / (zFar - zNear);
    m[2][3] = 0.0f;
    m[3][0] = -(right + left) / (right - left);
    m[3][1] = -(top + bottom) / (top - bottom);
    m[3][2] = -(zFar + zNear) / (zFar - zNear);
    m[3][3] = 1.0f;
    return *this;
}

// The turn is appended on the right, so it acts after the present transform and also swings the
// translation in row 3 about the origin. RotateY and RotateZ work alike.
zadMatrix& zadMatrix::RotateX(float angle)
{
    zadMatrix r;
    *this = *this * r.FromAxisAngle(angle, 0);
    return *this;
}

zadMatrix& zadMatrix::RotateY(float angle)
{
    zadMatrix r;
    *this = *this * r.FromAxisAngle(angle, 1);
    return *this;
}

zadMatrix& zadMatrix::RotateZ(float angle)
{
    zadMatrix r;
    *this = *this * r.FromAxisAngle(angle, 2);
    return *this;
}

// Rodrigues' formula laid out for row vectors. The axis is not normalised here, so a non-unit one
// distorts the result. For (0, 0, 1) the entries reduce to those of FromAxisAngle with axis 2.
zadMatrix& zadMatrix::Rotate(float angle, const zadVec3& axis)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float ic = 1.0f - c;
    const float ux = axis.x, uy = axis.y, uz = axis.z;
    zadMatrix r;
    r.m[0][0] = ic * ux * ux + c;
    r.m[0][1] = ic * ux * uy + s * uz;
    r.m[0][2] = ic * ux * uz - s * uy;
    r.m[1][0] = ic * ux * uy - s * uz;
    r.m[1][1] = ic * uy * uy + c;
    r.m[1][2] = ic * uy * uz + s * ux;
    r.m[2][0] = ic * ux * uz + s * uy;
    r.m[2][1] = ic * uy * uz - s * ux;
    r.m[2][2] = ic * uz * uz + c;
    *this = MultiplyAffine(*this, r);
    return *this;
}

// Works on rows, not columns, because a row holds the image of one axis; the translation and the w
// column play no part.
zadVec3 zadMatrix::GetScale() const
{
    return zadVec3(zadVec3(m[0][0], m[0][1], m[0][2]).Unit(), zadVec3(m[1][0], m[1][1], m[1][2]).Unit(),
                   zadVec3(m[2][0], m[2][1], m[2][2]).Unit());
}

zadMatrix zadMatrix::Invert() const
{
    if (m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f) {
        // Without translation the matrix is taken for a pure rotation: its transpose.
        zadMatrix result = *this;
        result.Transpose();
        return result;
    }

    const float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2];
    const float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2];
    const float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2];
    // c00, c01 and c02 are the cofactors of the first row. They give the determinant and then
    // serve again as the first column of the inverse.
    const float c00 = a11 * a22 - a12 * a21;
    const float c01 = a12 * a20 - a10 * a22;
    const float c02 = a10 * a21 - a11 * a20;
    const float det = a00 * c00 + a01 * c01 + a02 * c02;
    if (det == 0.0f) {
        // A singular matrix comes back unchanged, with no sign of failure to the caller.
        return *this;
    }
    const float inv = 1.0f / det;
    zadMatrix result;
    result.m[0][0] = c00 * inv;
    result.m[0][1] = (a02 * a21 - a01 * a22) * inv;
    result.m[0][2] = (a01 * a12 - a02 * a11) * inv;
    result.m[1][0] = c01 * inv;
    result.m[1][1] = (a00 * a22 - a02 * a20) * inv;
    result.m[1][2] = (a02 * a10 - a00 * a12) * inv;
    result.m[2][0] = c02 * inv;
    result.m[2][1] = (a01 * a20 - a00 * a21) * inv;
    result.m[2][2] = (a00 * a11 - a01 * a10) * inv;
    for (int32 j = 0; j < 3; ++j) {
        // The new translation is the old one negated and taken through the inverted 3x3 part, so
        // it must follow the nine entries above. With an identity 3x3 part, (1, 2, 3) becomes (-1,
        // -2, -3).
        result.m[3][j] = -(m[3][0] * result.m[0][j] + m[3][1] * result.m[1][j] + m[3][2] * result.m[2][j]);
    }
    result.m[0][3] = 0.0f;
    result.m[1][3] = 0.0f;
    result.m[2][3] = 0.0f;
    result.m[3][3] = 1.0f;
    return result;
}

zadMatrix& zadMatrix::Interpolate(const zadMatrix& to, float t)
{
    // The rotation that takes this orientation to the target one.
    zadMatrix inverseRotation;
    for (int32 r = 0; r < 3; ++r) {
        for (int32 c = 0; c < 3; ++c) {
            inverseRotation.m[r][c] = m[c][r];
        }
    }
    // The transpose undoes this rotation, so this rotation times rel is the target's. Row 3 of rel
    // holds the target's translation, which is not used from here.
    const zadMatrix rel = inverseRotation * to;

    // For a rotation matrix these differences are 2 sin(angle) times the axis components z, y and
    // x, so their direction gives the axis.
    const float dxy = rel.m[0][1] - rel.m[1][0];
    const float dzx = rel.m[2][0] - rel.m[0][2];
    const float dyz = rel.m[1][2] - rel.m[2][1];

    float angle;
    zadVec3 axis;
    if (std::fabs(dxy) >= 0.01f || std::fabs(dzx) >= 0.01f || std::fabs(dyz) >= 0.01f) {
        float n = std::sqrt(dxy * dxy + dzx * dzx + dyz * dyz);
        if (std::fabs(n) < 0.001f) {
            n = 1.0f;
        }
        // The trace of a rotation is 1 + 2 cos(angle): a quarter turn has trace 1, giving the arc
        // cosine of 0.
        angle = zadMath::ACos((rel.m[0][0] + rel.m[1][1] + rel.m[2][2] - 1.0f) * 0.5f);
        axis = zadVec3(dyz / n, dzx / n, dxy / n);
    } else if (std::fabs(dxy) < 0.1f && std::fabs(dzx) < 0.1f && std::fabs(dyz) < 0.1f) {
        angle = 0.0f;
        axis = zadVec3(1.0f, 0.0f, 0.0f);
    } else {
        // A half turn: the axis comes from the diagonal.
        angle = zadMath::PI;
        const float xx = (rel.m[0][0] + 1.0f) / 2.0f;
        const float yy = (rel.m[1][1] + 1.0f) / 2.0f;
        const float zz = (rel.m[2][2] + 1.0f) / 2.0f;
        const float xy = (rel.m[0][1] + rel.m[1][0]) / 4.0f;
        const float xz = (rel.m[2][0] + rel.m[0][2]) / 4.0f;
        const float yz = (rel.m[2][1] + rel.m[1][2]) / 4.0f;
        if (xx > yy && xx > zz) {
            if (xx < 0.01f) {
                axis = zadVec3(0.0f, 0.70710677f, 0.70710677f);
            } else {
                const float ax = std::sqrt(xx);
                axis = zadVec3(ax, xy / ax, xz / ax);
            }
        } else if (yy > zz) {
            if (yy < 0.01f) {
                axis = zadVec3(0.70710677f, 0.0f, 0.70710677f);
            } else {
                const float ay = std::sqrt(yy);
                axis = zadVec3(xy / ay, ay, yz / ay);
            }
        } else {
            if (zz < 0.01f) {
                axis = zadVec3(0.70710677f, 0.70710677f, 0.0f);
            } else {
                const float az = std::sqrt(zz);
                axis = zadVec3(xz / az, yz / az, az);
            }
        }
    }
    axis = NormalizedExact(axis);

    // Read before the product below, because multiplying by step also turns row 3; the blended
    // translation then replaces that turned one.
    const zadVec3 fromTranslation(m[3][0], m[3][1], m[3][2]);
    const zadVec3 toTranslation(to.m[3][0], to.m[3][1], to.m[3][2]);
    zadMatrix step;
    step.Rotate(t * angle, axis);
    *this = *this * step;
    const zadVec3 translation = fromTranslation.Lerp(toTranslation, t);
    m[3][0] = translation.x;
    m[3][1] = translation.y;
    m[3][2] = translation.z;
    return *this;
}

// Undoes FromQuat up to sign, choosing the sign that makes the component taken from the square
// root negative. The identity has trace 3, so g is -0.25 and the result is (0, 0, 0, -1), the same
// rotation as (0, 0, 0, 1).
zadQuat zadMatrix::ToQuat() const
{
    float q[4];
    const float tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0f) {
        // tr + 1 is four times w squared and exceeds 1 here, so the root stays well away from
        // zero.
        const float g = -0.5f * zadMath::InvSqrt(tr + 1.0f);
        q[0] = (m[2][1] - m[1][2]) * g;
        q[1] = (m[0][2] - m[2][0]) * g;
        q[2] = (m[1][0] - m[0][1]) * g;
        q[3] = g * (tr + 1.0f);
    } else {
        const int32* next = zadMath::acosTable.nextAxis;
        int32 i = 0;
        // With a small w, the largest diagonal entry marks the largest vector component. Solving
        // for that one first keeps s at 1 or more for a rotation matrix, apart from rounding.
        if (m[1][1] > m[0][0]) {
            i = 1;
        }
        if (m[2][2] > m[i][i]) {
            i = 2;
        }
        // The formulas need j and k to follow i in cyclic order: for i = 1 they must be 2 and 0,
        // so that m[0][2] - m[2][0] is 4wy.
        const int32 j = next[i];
        const int32 k = next[j];
        const float s = m[i][i] - (m[j][j] + m[k][k]) + 1.0f;
        const float g = -0.5f * zadMath::InvSqrt(s);
        q[i] = g * s;
        q[3] = (m[k][j] - m[j][k]) * g;
        q[j] = (m[i][j] + m[j][i]) * g;
        q[k] = (m[i][k] + m[k][i]) * g;
    }
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length != 0.0f) {
        const float inv = 1.0f / length;
        for (float& c : q) {
            c *= inv;
        }
    }
    return zadQuat::FromComponents(q[0], q[1], q[2], q[3]);
}

void zadMatrix::ToEulerAngles(float* out1, float* out2, float* out3) const
{
    constexpr float kLimit = 1.9073486e-6f;
    // |(m00, m01)| is asked only whether it passes the limit: a sum of squares (exact enough in
    // double) well above it answers without the library's hypot, which runs only near the limit,
    // for NaN, or when the Y angle is asked for.
    constexpr double kWellAboveSq = double(kLimit) * double(kLimit) * 1.25;
    const double sq = double(m[0][0]) * double(m[0][0]) + double(m[0][1]) * double(m[0][1]);
    const bool wellAbove = sq > kWellAboveSq;
    const float h = wellAbove && out3 == nullptr ? 0.0f : std::hypot(m[0][0], m[0][1]);
    if (wellAbove || h > kLimit) {
        // Each angle of the second solution has the magnitude pi minus the first's (to a few
        // rounding steps), so its sum is about 3 pi minus the first's. The Y angle is at most
        // pi / 2 in magnitude: when the X and Z angles leave it room below 1.5 pi by a wide margin,
        // the first solution is the one chosen below, and the second need not be computed.
        constexpr float kFirstSurelyChosen = 3.1405926f; // pi - 1e-3
        const float x = std::atan2(m[1][2], m[2][2]);
        const float z = std::atan2(m[0][1], m[0][0]);
        if (std::fabs(x) + std::fabs(z) < kFirstSurelyChosen) {
            if (out1 != nullptr) {
                *out1 = z;
            }
            if (out2 != nullptr) {
                *out2 = x;
            }
            if (out3 != nullptr) {
                *out3 = std::atan2(-m[0][2], h);
            }
            return;
        }
    }
    float first[3];
    float second[3];
    if (wellAbove || h > kLimit) {
        // h was left at 0 when the Y angle was not asked for, but the sums below need all three
        // angles, so the length is computed now.
        const float length = wellAbove && out3 == nullptr ? std::hypot(m[0][0], m[0][1]) : h;
        first[0] = std::atan2(m[1][2], m[2][2]);
        first[1] = std::atan2(-m[0][2], length);
        first[2] = std::atan2(m[0][1], m[0][0]);
        // Negating both arguments moves X and Z by half a turn and turns Y into pi minus Y, which
        // describes the same rotation.
        second[0] = std::atan2(-m[1][2], -m[2][2]);
        second[1] = std::atan2(-m[0][2], -length);
        second[2] = std::atan2(-m[0][1], -m[0][0]);
    } else {
        // Here cos Y is practically zero, so X and Z turn about the same line and cannot be told
        // apart. Z is set to 0 and X carries the whole turn.
        first[0] = second[0] = std::atan2(-m[2][1], m[1][1]);
        first[1] = second[1] = std::atan2(-m[0][2], h);
        first[2] = second[2] = 0.0f;
    }
    const float firstSum = std::fabs(first[0]) + std::fabs(first[1]) + std::fabs(first[2]);
    const float secondSum = std::fabs(second[0]) + std::fabs(second[1]) + std::fabs(second[2]);
    // The smaller total wins and a tie keeps the first. A first solution of X = 3.14, Y = 0.2, Z =
    // 3.14 sums to 6.48 and loses to 0, 2.94, 0.
    const float* chosen = firstSum > secondSum ? second : first;
    if (out1 != nullptr) {
        *out1 = chosen[2];
    }
    if (out2 != nullptr) {
        *out2 = chosen[0];
    }
    if (out3 != nullptr) {
        *out3 = chosen[1];
    }
}
