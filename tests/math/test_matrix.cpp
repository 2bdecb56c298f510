// ctest-process: shared
#include "math/mathlib.h"
#include "support/mathHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using mathtest::MatrixNear;
using mathtest::QuatNear;
using mathtest::RandomUnitQuat;
using mathtest::RandomVec;
using mathtest::TimesMatrix;
using mathtest::VecNear;

zadMatrix FromRows(const float (&values)[16])
{
    zadMatrix m;
    for (int32 i = 0; i < 16; ++i) {
        m.m[i / 4][i % 4] = values[i];
    }
    return m;
}

zadMatrix Translation(float x, float y, float z)
{
    zadMatrix m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

TEST(Matrix, IdentityTransposeAndProduct)
{
    const zadMatrix id;
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            EXPECT_EQ(id.m[r][c], r == c ? 1.0f : 0.0f);
        }
    }
    const zadMatrix a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    zadMatrix t = a;
    t.Transpose();
    EXPECT_EQ(t.m[0][3], 13.0f);
    EXPECT_EQ(t.m[3][0], 4.0f);
    EXPECT_EQ(t.m[1][2], 10.0f);

    const zadMatrix b = FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1});
    const zadMatrix ab = a * b;
    EXPECT_TRUE(MatrixNear(ab, FromRows({6, 10, 16, 4, 18, 26, 36, 8, 30, 42, 56, 12, 42, 58, 76, 16}), 0.0f));
    EXPECT_TRUE(MatrixNear(zadMatrix::Multiply(a, b), ab, 0.0f));
    zadMatrix c = a;
    c *= b;
    EXPECT_TRUE(MatrixNear(c, ab, 0.0f));
    zadMatrix i2;
    i2.m[0][1] = 9.0f;
    EXPECT_TRUE(MatrixNear(i2.SetIdentity(), id, 0.0f));
}

TEST(Matrix, RowVectorConvention)
{
    // A * B applies A first: rotate a quarter about Z, then move.
    zadMatrix rotate;
    rotate.FromAxisAngle(zadMath::HALF_PI, 2);
    const zadMatrix m = rotate * Translation(10, 0, 0);
    zadVec4 p(1, 0, 0, 1);
    p *= m;
    EXPECT_NEAR(p.x, 10.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
    // Rows 0 to 2 are the images of the axes.
    EXPECT_TRUE(
        VecNear(TimesMatrix(zadVec3(0, 1, 0), rotate), zadVec3(rotate.m[1][0], rotate.m[1][1], rotate.m[1][2]), 0.0f));
}

TEST(Matrix, AffineProduct)
{
    const zadMatrix a = FromRows({1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 1, 2, 3, 9});
    const zadMatrix b = FromRows({1, 0, 0, 5, 0, 2, 0, 5, 0, 0, 3, 5, 10, 20, 30, 5});
    const zadMatrix r = zadMatrix::MultiplyAffine(a, b);
    EXPECT_TRUE(MatrixNear(r, FromRows({1, 4, 9, 0, 4, 10, 18, 0, 7, 16, 27, 0, 11, 24, 39, 1}), 0.0f));

    zadMatrix self = a;
    zadMatrix out;
    self.RotateAffine(b, out);
    EXPECT_TRUE(MatrixNear(self, r, 0.0f));
    EXPECT_TRUE(MatrixNear(out, r, 0.0f));
}

TEST(Matrix, AxisRotations)
{
    const float a = 0.4f;
    const float c = std::cos(a), s = std::sin(a);
    zadMatrix m;
    EXPECT_TRUE(MatrixNear(m.FromAxisAngle(a, 0), FromRows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromAxisAngle(a, 1), FromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromAxisAngle(a, 2), FromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromAxisAngle(a, 3), zadMatrix(), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromAxisAngle(a, -1), zadMatrix(), 0.0f));

    const zadVec3 axes[] = {zadVec3(1, 0, 0), zadVec3(0, 1, 0), zadVec3(0, 0, 1)};
    for (int32 i = 0; i < 3; ++i) {
        zadMatrix byInt, byVec;
        byInt.FromAxisAngle(a, i);
        byVec.FromAxisAngle(a, axes[i]);
        EXPECT_TRUE(MatrixNear(byVec, byInt, 1e-7f)) << i;

        const zadMatrix base = FromRows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9.5f, 0, 1, 2, 3, 1});
        zadMatrix turned = base;
        if (i == 0) {
            turned.RotateX(a);
        } else if (i == 1) {
            turned.RotateY(a);
        } else {
            turned.RotateZ(a);
        }
        EXPECT_TRUE(MatrixNear(turned, base * byInt, 0.0f)) << i;
        zadMatrix rotated = base;
        rotated.Rotate(a, axes[i]);
        EXPECT_TRUE(MatrixNear(rotated, base * byInt, 2e-6f)) << i;
    }

    // A general axis: the rotation keeps the axis and turns perpendicular vectors by the angle.
    const zadVec3 axis = zadVec3(1, 2, 2) * (1.0f / 3.0f);
    zadMatrix r;
    r.FromAxisAngle(1.0f, axis);
    EXPECT_TRUE(VecNear(TimesMatrix(axis, r), axis, 1e-6f));
    const zadVec3 perp = zadVec3(2, -1, 0) * (1.0f / std::sqrt(5.0f));
    EXPECT_NEAR(TimesMatrix(perp, r).Dot(perp), std::cos(1.0f), 1e-6f);
}

TEST(Matrix, FromEulerRows)
{
    const float a1 = 0.3f, a2 = -0.6f, a3 = 1.2f;
    const float s1 = std::sin(a1), c1 = std::cos(a1), s2 = std::sin(a2), c2 = std::cos(a2);
    const float s3 = std::sin(a3), c3 = std::cos(a3);
    zadMatrix m;
    m.FromEuler(a1, a2, a3);
    const zadMatrix expected =
        FromRows({c3 * c2, s3 * c2, -s2, 0, s2 * s1 * c3 - s3 * c1, s2 * s1 * s3 + c3 * c1, c2 * s1, 0,
                  s2 * c1 * c3 + s3 * s1, s2 * c1 * s3 - c3 * s1, c2 * c1, 0, 0, 0, 0, 1});
    EXPECT_TRUE(MatrixNear(m, expected, 2e-7f));
}

TEST(Matrix, FromDirection)
{
    zadMatrix m, expected;
    EXPECT_TRUE(MatrixNear(m.FromDirection(zadVec3(0, 0, 5)), expected.FromAxisAngle(zadMath::HALF_PI, 0), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromDirection(zadVec3(0, 0, -1)), expected.FromAxisAngle(-zadMath::HALF_PI, 0), 0.0f));
    EXPECT_TRUE(MatrixNear(m.FromDirection(zadVec3(0, 3, 0)), zadMatrix(), 0.0f));

    std::mt19937 rng(29);
    for (int32 i = 0; i < 300; ++i) {
        const zadVec3 d = RandomVec(rng, 4.0f);
        m.FromDirection(d);
        const zadVec3 unit = d * (1.0f / std::sqrt(d.UnitSq()));
        ASSERT_TRUE(VecNear(zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]), unit, 1e-6f));
        ASSERT_EQ(m.m[0][2], 0.0f); // row 0 stays horizontal
        // An orthonormal, right-handed frame.
        zadMatrix product = m;
        zadMatrix transposed = m;
        transposed.Transpose();
        ASSERT_TRUE(MatrixNear(product * transposed, zadMatrix(), 1e-5f));
    }
}

TEST(Matrix, LookAtLeavesTheEyeOut)
{
    const zadVec3 eye(10, 20, 30);
    const zadVec3 target(10, 25, 30);
    zadMatrix m;
    m.LookAt(eye, target, zadVec3(0, 0, 1));
    // d = eye - target points backwards; row 1 is d normalised.
    EXPECT_TRUE(VecNear(zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]), zadVec3(0, -1, 0), 0.0f));
    EXPECT_TRUE(VecNear(zadVec3(m.m[0][0], m.m[0][1], m.m[0][2]), zadVec3(-1, 0, 0), 0.0f));
    EXPECT_TRUE(VecNear(zadVec3(m.m[2][0], m.m[2][1], m.m[2][2]), zadVec3(0, 0, 1), 0.0f));
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][1], 0.0f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);

    zadMatrix expected;
    EXPECT_TRUE(MatrixNear(m.LookAt(zadVec3(1, 2, 9), zadVec3(1, 2, 3), zadVec3(0, 0, 1)),
                           expected.FromAxisAngle(zadMath::HALF_PI, 0), 0.0f));
    EXPECT_TRUE(MatrixNear(m.LookAt(zadVec3(1, 2, -9), zadVec3(1, 2, 3), zadVec3(0, 0, 1)),
                           expected.FromAxisAngle(-zadMath::HALF_PI, 0), 0.0f));
    // Looking along the up direction, but not vertically: rows 0 and 2 come out zero.
    m.LookAt(zadVec3(0, 5, 0), zadVec3(0, 0, 0), zadVec3(0, 1, 0));
    EXPECT_TRUE(VecNear(zadVec3(m.m[0][0], m.m[0][1], m.m[0][2]), zadVec3(), 0.0f));
    EXPECT_TRUE(VecNear(zadVec3(m.m[2][0], m.m[2][1], m.m[2][2]), zadVec3(), 0.0f));
    EXPECT_TRUE(VecNear(zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]), zadVec3(0, 1, 0), 0.0f));
}

TEST(Matrix, GetScaleUsesTheFastSquareRoot)
{
    const zadMatrix m = FromRows({2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0.5f, 0, 7, 7, 7, 1});
    const zadVec3 s = m.GetScale();
    EXPECT_EQ(s.x, zadMath::Sqrt(4.0f));
    EXPECT_EQ(s.y, zadMath::Sqrt(25.0f));
    EXPECT_EQ(s.z, zadMath::Sqrt(0.25f));
}

TEST(Matrix, Invert)
{
    std::mt19937 rng(31);
    for (int32 i = 0; i < 500; ++i) {
        zadMatrix m;
        m.FromQuat(RandomUnitQuat(rng));
        const zadVec3 scale = RandomVec(rng, 1.0f) + zadVec3(2, 2, 2);
        for (int32 r = 0; r < 3; ++r) {
            for (int32 c = 0; c < 3; ++c) {
                m.m[r][c] *= scale[r];
            }
        }
        const zadVec3 t = RandomVec(rng, 50.0f);
        m.m[3][0] = t.x;
        m.m[3][1] = t.y;
        m.m[3][2] = t.z + 100.0f;
        ASSERT_TRUE(MatrixNear(m * m.Invert(), zadMatrix(), 1e-4f));
        ASSERT_TRUE(MatrixNear(m.Invert() * m, zadMatrix(), 1e-4f));
    }

    // Without translation the transpose comes back, also for a scaled matrix.
    const zadMatrix scaled = FromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    EXPECT_TRUE(MatrixNear(scaled.Invert(), scaled, 0.0f));
    const zadMatrix skew = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1});
    zadMatrix skewT = skew;
    skewT.Transpose();
    EXPECT_TRUE(MatrixNear(skew.Invert(), skewT, 0.0f));

    // With translation and a singular 3x3 part: a plain copy.
    const zadMatrix singular = FromRows({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 5, 5, 5, 1});
    EXPECT_TRUE(MatrixNear(singular.Invert(), singular, 0.0f));
}

TEST(Matrix, Interpolate)
{
    zadMatrix from;
    from.m[3][0] = 2.0f;
    zadMatrix to;
    to.FromAxisAngle(zadMath::HALF_PI, 2);
    to.m[3][0] = 6.0f;
    to.m[3][2] = 4.0f;

    zadMatrix half = from;
    half.Interpolate(to, 0.5f);
    zadMatrix expected;
    expected.FromAxisAngle(zadMath::HALF_PI * 0.5f, 2);
    expected.m[3][0] = 4.0f;
    expected.m[3][2] = 2.0f;
    EXPECT_TRUE(MatrixNear(half, expected, 2e-6f));

    std::mt19937 rng(37);
    for (int32 i = 0; i < 300; ++i) {
        zadMatrix a, b;
        a.FromQuat(RandomUnitQuat(rng));
        b.FromQuat(RandomUnitQuat(rng));
        zadMatrix atZero = a;
        atZero.Interpolate(b, 0.0f);
        ASSERT_TRUE(MatrixNear(atZero, a, 1e-6f));
        // The table arc cosine limits the accuracy of the end point.
        zadMatrix atOne = a;
        atOne.Interpolate(b, 1.0f);
        ASSERT_TRUE(MatrixNear(atOne, b, 0.03f));
    }

    // A half turn relative to the start shows no off-diagonal difference: it is taken as no
    // rotation at all, while the translation still moves.
    zadMatrix start;
    zadMatrix halfTurn;
    halfTurn.FromAxisAngle(zadMath::PI, 0);
    halfTurn.m[3][1] = 8.0f;
    start.Interpolate(halfTurn, 0.5f);
    zadMatrix moved;
    moved.m[3][1] = 4.0f;
    EXPECT_TRUE(MatrixNear(start, moved, 1e-6f));
}

TEST(Matrix, ToQuatNegatesTheUsualQuaternion)
{
    const zadQuat fromIdentity = zadMatrix().ToQuat();
    EXPECT_TRUE(QuatNear(fromIdentity, zadQuat::FromComponents(0, 0, 0, -1), 0.0f));

    // Half turns about each axis take the diagonal branch with each pivot.
    const zadVec3 axes[] = {zadVec3(1, 0, 0), zadVec3(0, 1, 0), zadVec3(0, 0, 1)};
    for (const zadVec3& axis : axes) {
        const zadQuat q(zadMath::PI, axis);
        zadMatrix m;
        m.FromQuat(q);
        EXPECT_TRUE(QuatNear(m.ToQuat(), -q, 1e-6f)) << axis.x << axis.y << axis.z;
    }

    // The converter's pivot component always comes out negative: for quaternions with
    // w > 0.5 (positive trace) that is w, and the result is exactly the negation. Otherwise
    // it is the same rotation with one of the two signs.
    std::mt19937 rng(41);
    int32 negated = 0;
    for (int32 i = 0; i < 2000; ++i) {
        const zadQuat q = RandomUnitQuat(rng);
        zadMatrix m;
        m.FromQuat(q);
        const zadQuat back = m.ToQuat();
        if (q.w > 0.5f) {
            ASSERT_TRUE(QuatNear(back, -q, 2e-5f)) << i;
            ++negated;
        } else if (q.w < -0.5f) {
            ASSERT_TRUE(QuatNear(back, q, 2e-5f)) << i;
        } else {
            ASSERT_TRUE(QuatNear(back, -q, 2e-5f) || QuatNear(back, q, 2e-5f)) << i;
        }
    }
    EXPECT_GT(negated, 300);
}

TEST(Matrix, EulerAngles)
{
    zadMatrix m;
    m.FromEuler(0.1f, 0.2f, 0.3f);
    float out1 = 0, out2 = 0, out3 = 0;
    m.ToEulerAngles(&out1, &out2, &out3);
    EXPECT_NEAR(out1, 0.3f, 1e-6f);
    EXPECT_NEAR(out2, 0.1f, 1e-6f);
    EXPECT_NEAR(out3, 0.2f, 1e-6f);
    m.ToEulerAngles(nullptr, &out2, nullptr);
    EXPECT_NEAR(out2, 0.1f, 1e-6f);

    // Straight up (the second angle a quarter turn): the third angle folds into the first.
    m.FromEuler(0.5f, zadMath::HALF_PI, 0.0f);
    m.ToEulerAngles(&out1, &out2, &out3);
    EXPECT_EQ(out1, 0.0f);
    EXPECT_NEAR(out3, zadMath::HALF_PI, 1e-3f);
    zadMatrix back;
    back.FromEuler(out2, out3, out1);
    EXPECT_TRUE(MatrixNear(back, m, 2e-3f));

    // The solution with the smaller sum of magnitudes is chosen: (3, 0.2, -3) comes back as
    // the equivalent (3 - pi, pi - 0.2, pi - 3).
    m.FromEuler(3.0f, 0.2f, -3.0f);
    m.ToEulerAngles(&out1, &out2, &out3);
    EXPECT_NEAR(out2, 3.0f - zadMath::PI, 1e-5f);
    EXPECT_NEAR(out3, zadMath::PI - 0.2f, 1e-5f);
    EXPECT_NEAR(out1, zadMath::PI - 3.0f, 1e-5f);
}

// Around the limit where the second solution may win (X and Z angles together near pi, the Y
// angle anywhere): the angles give the rotation back and the chosen solution is never the longer
// one (the other solution's magnitudes are pi minus these, so the chosen sum is at most 1.5 pi).
TEST(Matrix, EulerAnglesNearTheLimitOfTheFirstSolution)
{
    for (const float sum : {3.0f, 3.1405f, 3.1406f, 3.1416f, 3.2f, 4.0f}) {
        for (const float second : {-1.5f, -0.7f, 0.0f, 0.7f, 1.5f}) {
            for (const float share : {0.1f, 0.5f, 0.9f}) {
                zadMatrix m;
                m.FromEuler(sum * share, second, sum * (1.0f - share));
                float z = 0, x = 0, y = 0;
                m.ToEulerAngles(&z, &x, &y);
                zadMatrix again;
                again.FromEuler(x, y, z);
                EXPECT_TRUE(MatrixNear(again, m, 2e-4f)) << sum << " " << second << " " << share;
                EXPECT_LE(std::fabs(x) + std::fabs(y) + std::fabs(z), 1.5f * zadMath::PI + 1e-5f)
                    << sum << " " << second << " " << share;
            }
        }
    }
}

// Near straight up or down the first row's (m00, m01) length decides between the general angles
// and the folded ones (third angle 0), at 1.9073486e-6: on either side of it, and whether or not
// the Y angle is asked for, the same branch is taken.
TEST(Matrix, EulerAnglesAtTheFoldLimit)
{
    constexpr float kLimit = 1.9073486e-6f;
    for (const float scale : {0.5f, 0.9999f, 1.0f, 1.0001f, 1.1f, 1.118f, 1.1181f, 1.2f, 2.0f, 1000.0f}) {
        for (const float turn : {0.0f, 0.6f, 2.5f}) {
            zadMatrix m;
            m.FromEuler(0.3f, 0.0f, 0.0f);
            const float length = kLimit * scale;
            m.m[0][0] = length * std::cos(turn);
            m.m[0][1] = length * std::sin(turn);
            const bool general = std::hypot(m.m[0][0], m.m[0][1]) > kLimit;
            float z = 9, x = 9, y = 9;
            m.ToEulerAngles(&z, &x, &y);
            float z2 = 9, x2 = 9;
            m.ToEulerAngles(&z2, &x2, nullptr);
            EXPECT_EQ(z, z2) << scale << " " << turn;
            EXPECT_EQ(x, x2) << scale << " " << turn;
            EXPECT_EQ(z, general ? std::atan2(m.m[0][1], m.m[0][0]) : 0.0f) << scale << " " << turn;
            EXPECT_EQ(x, general ? std::atan2(m.m[1][2], m.m[2][2]) : std::atan2(-m.m[2][1], m.m[1][1]))
                << scale << " " << turn;
        }
    }
}

// Euler angles -> matrix -> Euler angles, quaternion -> matrix -> quaternion and
// matrix -> quaternion -> matrix, over many random values.
TEST(Matrix, RoundTrips)
{
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> angle(-zadMath::PI, zadMath::PI);
    std::uniform_real_distribution<float> limited(-1.5f, 1.5f);
    for (int32 i = 0; i < 3000; ++i) {
        // Angles inside the first solution's range come back themselves.
        const float a1 = limited(rng), a2 = limited(rng), a3 = limited(rng);
        zadMatrix m;
        m.FromEuler(a1, a2, a3);
        float z = 0, x = 0, y = 0;
        m.ToEulerAngles(&z, &x, &y);
        ASSERT_NEAR(x, a1, 2e-4f) << i;
        ASSERT_NEAR(y, a2, 2e-4f) << i;
        ASSERT_NEAR(z, a3, 2e-4f) << i;

        // Any angles give the same rotation back.
        const float b1 = angle(rng), b2 = angle(rng), b3 = angle(rng);
        m.FromEuler(b1, b2, b3);
        m.ToEulerAngles(&z, &x, &y);
        zadMatrix again;
        again.FromEuler(x, y, z);
        ASSERT_TRUE(MatrixNear(again, m, 2e-4f)) << i;

        // Quaternion -> matrix -> quaternion gives the same rotation (the negation for w > 0.5);
        // matrix -> quaternion -> matrix the same matrix.
        const zadQuat q = RandomUnitQuat(rng);
        zadMatrix fq;
        fq.FromQuat(q);
        const zadQuat back = fq.ToQuat();
        ASSERT_TRUE(QuatNear(back, -q, 2e-5f) || QuatNear(back, q, 2e-5f)) << i;
        if (q.w > 0.5f) {
            ASSERT_TRUE(QuatNear(back, -q, 2e-5f)) << i;
        }
        zadMatrix fback;
        fback.FromQuat(back);
        ASSERT_TRUE(MatrixNear(fback, fq, 2e-5f)) << i;

        // Quaternion -> Euler angles -> matrix.
        q.ToEulerAngles(&z, &x, &y);
        again.FromEuler(x, y, z);
        ASSERT_TRUE(MatrixNear(again, fq, 2e-4f)) << i;

        // Euler angles -> quaternion (through the matrix) -> Euler angles.
        m.FromEuler(a1, a2, a3);
        m.ToQuat().ToEulerAngles(&z, &x, &y);
        ASSERT_NEAR(x, a1, 2e-4f) << i;
        ASSERT_NEAR(y, a2, 2e-4f) << i;
        ASSERT_NEAR(z, a3, 2e-4f) << i;
    }
}

TEST(Matrix, Projections)
{
    zadMatrix p;
    p.m[1][3] = 7.0f;
    p.Perspective(1.0f, 90.0f, 1.0f, 100.0f);
    EXPECT_NEAR(p.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[2][2], -101.0f / 99.0f);
    EXPECT_EQ(p.m[2][3], -1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -200.0f / 99.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_EQ(p.m[1][3], 0.0f);
    EXPECT_EQ(p.m[2][0], 0.0f);
    EXPECT_EQ(p.m[0][1], 0.0f);

    // The second form writes the same values but leaves four entries alone.
    zadMatrix q = FromRows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    zadMatrix::Perspective(q, 1.5f, 60.0f, 0.5f, 200.0f);
    zadMatrix full;
    full.Perspective(1.5f, 60.0f, 0.5f, 200.0f);
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            const bool untouched = (r == 1 && c == 3) || (r == 2 && c == 0) || (r == 2 && c == 1) || (r == 3 && c == 1);
            if (untouched) {
                EXPECT_EQ(q.m[r][c], 7.0f) << r << c;
            } else {
                EXPECT_NEAR(q.m[r][c], full.m[r][c], 1e-5f * std::fabs(full.m[r][c]) + 1e-7f) << r << c;
            }
        }
    }

    zadMatrix o = FromRows({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
    o.Ortho(-2.0f, 2.0f, -1.0f, 3.0f, 1.0f, 11.0f);
    EXPECT_TRUE(MatrixNear(o, FromRows({0.5f, 0, 0, 0, 0, 0.5f, 0, 7, 0, 7, -0.2f, 0, 0, -0.5f, -1.2f, 1}), 1e-7f));
}

} // namespace
