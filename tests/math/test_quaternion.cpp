// ctest-process: shared
#include "math/mathlib.h"
#include "support/mathHelpers.h"

#include "framework/kstring.h"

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

TEST(Quat, Construction)
{
    const zadQuat id;
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.y, 0.0f);
    EXPECT_EQ(id.z, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
    EXPECT_TRUE(QuatNear(zadQuat::identity, id, 0.0f));

    const zadQuat q(1.0f, 0.0f, 0.0f, 2.0f); // the axis is not normalised
    EXPECT_EQ(q.z, 2.0f * std::sin(0.5f));
    EXPECT_EQ(q.w, std::cos(0.5f));
    const zadQuat fromVec(1.0f, zadVec3(0.0f, 0.0f, 2.0f));
    EXPECT_TRUE(QuatNear(fromVec, q, 0.0f));

    // Three angles: a single angle is a plain rotation about its axis.
    EXPECT_TRUE(QuatNear(zadQuat(0.8f, 0.0f, 0.0f), zadQuat(0.8f, 1.0f, 0.0f, 0.0f), 1e-7f));
    EXPECT_TRUE(QuatNear(zadQuat(0.0f, 0.8f, 0.0f), zadQuat(0.8f, 0.0f, 1.0f, 0.0f), 1e-7f));
    EXPECT_TRUE(QuatNear(zadQuat(0.0f, 0.0f, 0.8f), zadQuat(0.8f, 0.0f, 0.0f, 1.0f), 1e-7f));
    // and the combined form follows its own formula, normalised.
    const float a = 0.3f, b = -0.7f, c = 1.1f;
    const float sa = std::sin(a / 2), ca = std::cos(a / 2), sb = std::sin(b / 2), cb = std::cos(b / 2);
    const float sc = std::sin(c / 2), cc = std::cos(c / 2);
    const zadQuat raw = zadQuat::FromComponents(cb * sa * cc - sb * ca * sc, sb * ca * cc - cb * sa * sc,
                                                cb * ca * sc - sb * sa * cc, sb * sa * sc + cb * ca * cc);
    const float length = std::sqrt(raw.x * raw.x + raw.y * raw.y + raw.z * raw.z + raw.w * raw.w);
    EXPECT_TRUE(QuatNear(zadQuat(a, b, c), raw * (1.0f / length), 1e-7f));

    zadQuat indexed;
    indexed[2] = 5.0f;
    EXPECT_EQ(indexed.z, 5.0f);
    EXPECT_EQ(indexed[3], 1.0f);
}

TEST(Quat, ComponentArithmetic)
{
    const zadQuat a = zadQuat::FromComponents(1, 2, 3, 4);
    const zadQuat b = zadQuat::FromComponents(0.5f, -1, 2, 8);
    EXPECT_TRUE(QuatNear(a + b, zadQuat::FromComponents(1.5f, 1, 5, 12), 0.0f));
    EXPECT_TRUE(QuatNear(a - b, zadQuat::FromComponents(0.5f, 3, 1, -4), 0.0f));
    EXPECT_TRUE(QuatNear(a * 2.0f, zadQuat::FromComponents(2, 4, 6, 8), 0.0f));
    EXPECT_TRUE(QuatNear(-a, zadQuat::FromComponents(-1, -2, -3, -4), 0.0f));

    zadQuat n = zadQuat::FromComponents(0, 3, 0, 4);
    const float inv = zadMath::InvSqrt(25.0f);
    EXPECT_TRUE(QuatNear(n.Normalize(), zadQuat::FromComponents(0, 3 * inv, 0, 4 * inv), 0.0f));
}

TEST(Quat, ProductOrderAndRotationSenses)
{
    // Quarter turn about Z: RotateVector takes +X to +Y, v * q takes +X to -Y.
    const zadQuat quarter(zadMath::HALF_PI, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(VecNear(quarter.RotateVector(zadVec3(1, 0, 0)), zadVec3(0, 1, 0), 1e-6f));
    EXPECT_TRUE(VecNear(zadVec3(1, 0, 0) * quarter, zadVec3(0, -1, 0), 1e-6f));

    // a * b turns by a first, then by b.
    const zadQuat aboutX(zadMath::HALF_PI, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(VecNear((quarter * aboutX).RotateVector(zadVec3(1, 0, 0)), zadVec3(0, 0, 1), 1e-6f));

    std::mt19937 rng(11);
    for (int32 i = 0; i < 500; ++i) {
        const zadQuat a = RandomUnitQuat(rng);
        const zadQuat b = RandomUnitQuat(rng);
        const zadVec3 v = RandomVec(rng, 10.0f);
        const zadQuat ab = a * b;
        ASSERT_TRUE(VecNear(ab.RotateVector(v), b.RotateVector(a.RotateVector(v)), 2e-5f));
        ASSERT_TRUE(VecNear(v * ab, (v * b) * a, 2e-5f));
        zadMatrix fa, fb, fab;
        fa.FromQuat(a);
        fb.FromQuat(b);
        fab.FromQuat(ab);
        ASSERT_TRUE(MatrixNear(fab, fb * fa, 2e-6f));
        // v * q is the row vector times FromQuat(q) and undoes RotateVector.
        ASSERT_TRUE(VecNear(v * a, TimesMatrix(v, fa), 1e-5f));
        ASSERT_TRUE(VecNear(a.RotateVector(v) * a, v, 2e-5f));
        // The in-place form gives bit-identical results.
        zadVec3 inPlace = v;
        inPlace *= a;
        const zadVec3 product = v * a;
        ASSERT_EQ(inPlace.x, product.x);
        ASSERT_EQ(inPlace.y, product.y);
        ASSERT_EQ(inPlace.z, product.z);
    }
}

// Reference spherical interpolation in double precision.
zadQuat ReferenceSlerp(const zadQuat& from, zadQuat to, double t)
{
    double d = (double)from.x * to.x + (double)from.y * to.y + (double)from.z * to.z + (double)from.w * to.w;
    if (d < 0.0) {
        to = -to;
        d = -d;
    }
    const double angle = std::acos(std::min(1.0, d));
    const double s = std::sin(angle);
    const double k0 = std::sin((1.0 - t) * angle) / s;
    const double k1 = std::sin(t * angle) / s;
    return zadQuat::FromComponents((float)(from.x * k0 + to.x * k1), (float)(from.y * k0 + to.y * k1),
                                   (float)(from.z * k0 + to.z * k1), (float)(from.w * k0 + to.w * k1));
}

TEST(Quat, SlerpBranches)
{
    std::mt19937 rng(3);
    for (int32 i = 0; i < 1000; ++i) {
        const zadQuat a = RandomUnitQuat(rng);
        const zadQuat b = RandomUnitQuat(rng);
        const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        const float t = (float)(i % 11) / 10.0f;
        const zadQuat s = a.Slerp(b, t);
        if (d <= 0.70710677f) {
            // Spherical with the fast polynomials and the fast inverse square root (0.2 %),
            // not normalised afterwards.
            ASSERT_TRUE(QuatNear(s, ReferenceSlerp(a, b, t), 3e-3f)) << "t " << t;
        } else {
            // Linear and normalised: the same direction as nlerp, close to the true slerp.
            ASSERT_NEAR(std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w), 1.0f, 1e-6f);
            ASSERT_TRUE(QuatNear(s, ReferenceSlerp(a, b, t), 0.02f));
        }
    }

    // Against the negation the start comes back (angle 0, linear branch).
    const zadQuat q = RandomUnitQuat(rng);
    EXPECT_TRUE(QuatNear(q.Slerp(-q, 0.3f), q, 1e-6f));

    // At a cosine of exactly 0.70710677 the spherical branch is taken, just above it the
    // linear one; at t = 0.25 they differ by about 0.008 in the angle.
    const float c = 0.70710677f;
    const zadQuat id;
    const zadQuat at = zadQuat::FromComponents(std::sqrt(1.0f - c * c), 0.0f, 0.0f, c);
    const zadQuat spherical = id.Slerp(at, 0.25f);
    EXPECT_NEAR(std::atan2(spherical.x, spherical.w), 0.25f * std::atan2(at.x, at.w), 1e-3f);
    EXPECT_GT(std::fabs(std::atan2(spherical.x, spherical.w) - std::atan2(0.25f * at.x, 0.75f + 0.25f * at.w)), 0.005f);

    const float above = std::nextafter(c, 1.0f);
    const zadQuat justAbove = zadQuat::FromComponents(std::sqrt(1.0f - above * above), 0.0f, 0.0f, above);
    const zadQuat linear = id.Slerp(justAbove, 0.25f);
    const float nlerpAngle = std::atan2(0.25f * justAbove.x, 0.75f + 0.25f * justAbove.w);
    EXPECT_NEAR(std::atan2(linear.x, linear.w), nlerpAngle, 2e-6f);
    EXPECT_GT(std::fabs(nlerpAngle - 0.25f * std::atan2(justAbove.x, justAbove.w)), 0.005f);
}

TEST(Quat, SlerpBeyondTheEndsKeepsTheChosenTarget)
{
    // Past t = 1 the spherical branch goes on along the same arc, also when the target was
    // negated to take the shorter way.
    const zadQuat from;
    const zadQuat to = -zadQuat(2.0f, 1.0f, 0.0f, 0.0f);
    const zadQuat beyond = from.Slerp(to, 1.5f);
    EXPECT_NEAR(2.0f * std::atan2(beyond.x, beyond.w), 3.0f, 5e-3f);
    const zadQuat before = from.Slerp(to, -0.5f);
    EXPECT_NEAR(2.0f * std::atan2(before.x, before.w), -1.0f, 5e-3f);
}

TEST(Quat, RotationBetween)
{
    zadQuat q;
    q.RotationBetween(zadVec3(1, 2, 3), zadVec3(2, 4, 6));
    EXPECT_TRUE(QuatNear(q, zadQuat(), 0.0f));

    q.RotationBetween(zadVec3(0, 0, 1), zadVec3(0, 0, -1));
    EXPECT_NEAR(q.x, 0.0f, 1e-7f);
    EXPECT_NEAR(q.y, 1.0f, 1e-7f);
    EXPECT_NEAR(q.z, 0.0f, 1e-7f);
    EXPECT_NEAR(q.w, 0.0f, 1e-7f);

    // from x (1, 0, 0) is zero here: the axis falls back to +Y.
    q.RotationBetween(zadVec3(1, 0, 0), zadVec3(-3, 0, 0));
    EXPECT_NEAR(q.y, 1.0f, 1e-7f);
    EXPECT_TRUE(VecNear(q.RotateVector(zadVec3(1, 0, 0)), zadVec3(-1, 0, 0), 1e-6f));

    // Zero vectors give the identity.
    q.RotationBetween(zadVec3(), zadVec3(0, 1, 0));
    EXPECT_TRUE(QuatNear(q, zadQuat(), 0.0f));

    std::mt19937 rng(17);
    for (int32 i = 0; i < 1000; ++i) {
        const zadVec3 a = RandomVec(rng, 5.0f);
        const zadVec3 b = RandomVec(rng, 5.0f);
        q.RotationBetween(a, b);
        const zadVec3 an = a * (1.0f / std::sqrt(a.UnitSq()));
        const zadVec3 bn = b * (1.0f / std::sqrt(b.UnitSq()));
        ASSERT_TRUE(VecNear(q.RotateVector(an), bn, 2e-4f));
        ASSERT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }
}

TEST(Quat, DirectionToOrientation)
{
    std::mt19937 rng(23);
    for (int32 i = 0; i < 500; ++i) {
        const zadVec3 dir = RandomVec(rng, 3.0f);
        const zadVec3 unit = dir * (1.0f / std::sqrt(dir.UnitSq()));
        // In the usual sense the orientation turns the direction onto +Y, so its matrix has
        // the direction as row 1.
        const zadMatrix m = dir.ToMatrix();
        ASSERT_TRUE(VecNear(zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]), unit, 1e-4f));
        ASSERT_TRUE(VecNear(dir.ToQuaternion().RotateVector(unit), zadVec3(0, 1, 0), 1e-4f));
    }

    // Forward +Y with up +Z is the identity orientation; forward +X turns a quarter about Z.
    EXPECT_TRUE(QuatNear(zadVec3(0, 5, 0).ToQuatWithUp(zadVec3(0, 0, 2)), zadQuat(), 1e-6f));
    const zadQuat side = zadVec3(1, 0, 0).ToQuatWithUp(zadVec3(0, 0, 1));
    EXPECT_TRUE(QuatNear(side, zadQuat(zadMath::HALF_PI, 0.0f, 0.0f, 1.0f), 1e-6f));
    for (int32 i = 0; i < 200; ++i) {
        const zadQuat q = RandomVec(rng, 2.0f).ToQuatWithUp(RandomVec(rng, 2.0f));
        ASSERT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }
}

TEST(Quat, TextForm)
{
    EXPECT_STREQ(zadQuat().ToString().c_str(), "0.000000 0.000000 0.000000 1.000000");
    EXPECT_STREQ(zadQuat::FromComponents(0.5f, -0.25f, 2.0f, -1.0f).ToString().c_str(),
                 "0.500000 -0.250000 2.000000 -1.000000");
}

TEST(QuatDeath, IndexIsChecked)
{
    zadQuat q;
    EXPECT_EXIT(q[4] = 0.0f, ::testing::ExitedWithCode(3), "Condition: index >= 0 && index < 4");
}

} // namespace
