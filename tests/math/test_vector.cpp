// ctest-process: shared
#include "math/mathlib.h"

#include "framework/kstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Components are compared without tolerance, so callers pick inputs whose results are exact in a
// float or repeat the same float expression. EXPECT_ rather than ASSERT_ reports all three
// components of a wrong vector.
void ExpectVec(const zadVec3& v, float x, float y, float z)
{
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(Vec3, ConstructionAndAssignment)
{
    ExpectVec(zadVec3(), 0.0f, 0.0f, 0.0f);
    zadVec3 v(1.0f, 2.0f, 3.0f);
    zadVec3 copy(v);
    ExpectVec(copy, 1.0f, 2.0f, 3.0f);
    v.Set(4.0f, 5.0f, 6.0f);
    ExpectVec(v, 4.0f, 5.0f, 6.0f);
    v.Clear();
    ExpectVec(v, 0.0f, 0.0f, 0.0f);
    // Indexing yields a reference into the vector, so this write changes y.
    v[1] = 8.0f;
    EXPECT_EQ(v[1], 8.0f);
    const zadVec3 c(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(c[0] + c[1] + c[2], 6.0f);
}

TEST(Vec3, Arithmetic)
{
    const zadVec3 a(1.0f, 2.0f, 3.0f);
    // The divisors are powers of two, so quotients are exact and the divide after the multiply
    // below returns precisely to the start.
    const zadVec3 b(4.0f, -8.0f, 0.5f);
    ExpectVec(a + b, 5.0f, -6.0f, 3.5f);
    ExpectVec(a - b, -3.0f, 10.0f, 2.5f);
    ExpectVec(a * b, 4.0f, -16.0f, 1.5f);
    ExpectVec(a / b, 0.25f, -0.25f, 6.0f);
    ExpectVec(a * 2.0f, 2.0f, 4.0f, 6.0f);
    ExpectVec(a / 2.0f, 0.5f, 1.0f, 1.5f);
    ExpectVec(-a, -1.0f, -2.0f, -3.0f);

    zadVec3 v = a;
    // The lines from here work on one vector, each starting from the result of the one before.
    // Passing the expression itself to ExpectVec also checks that the operator returns the updated
    // vector.
    ExpectVec(v += b, 5.0f, -6.0f, 3.5f);
    ExpectVec(v -= b, 1.0f, 2.0f, 3.0f);
    ExpectVec(v *= b, 4.0f, -16.0f, 1.5f);
    ExpectVec(v /= b, 1.0f, 2.0f, 3.0f);
    ExpectVec(v *= 3.0f, 3.0f, 6.0f, 9.0f);

    EXPECT_EQ(a.Dot(b), 4.0f - 16.0f + 1.5f);
    ExpectVec(zadVec3(1, 0, 0).Cross(zadVec3(0, 1, 0)), 0.0f, 0.0f, 1.0f);
    ExpectVec(a.Cross(b), 2.0f * 0.5f - 3.0f * -8.0f, 3.0f * 4.0f - 1.0f * 0.5f, 1.0f * -8.0f - 2.0f * 4.0f);
    // The two-argument form writes a x b into the vector, also when it is one of the inputs.
    zadVec3 w = a;
    // Storing x before the others are computed would spoil them: y would become 3 * 4 - 25 * 0.5 =
    // -0.5 instead of 11.5.
    w.Cross(w, b);
    ExpectVec(w, 25.0f, 11.5f, -16.0f);
}

TEST(Vec3, LengthsUseTheFastSquareRoot)
{
    const zadVec3 v(3.0f, 4.0f, 12.0f);
    EXPECT_EQ(v.UnitSq(), 169.0f);
    EXPECT_EQ(v.Unit(), zadMath::Sqrt(169.0f));
    // This inequality shows that the approximate root is in use; replacing it by an exact one
    // would change results elsewhere that are compared bit for bit.
    EXPECT_NE(v.Unit(), 13.0f);
    EXPECT_NEAR(v.Unit(), 13.0f, 13.0f * 0.002f);
    const zadVec3 o(1.0f, 1.0f, 1.0f);
    // The differences are 2, 3 and 11.
    EXPECT_EQ(v.DistanceSq(o), 4.0f + 9.0f + 121.0f);
    EXPECT_EQ(v.Distance(o), zadMath::Sqrt(134.0f));

    zadVec3 zero;
    EXPECT_EQ(zero.Unit(), 0.0f);
    // No length check is needed for this result: InvSqrt(0) is finite, so 0 times it is 0 rather
    // than NaN.
    ExpectVec(zero.Normalize(), 0.0f, 0.0f, 0.0f);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (int32 i = 0; i < 2000; ++i) {
        zadVec3 r(dist(rng), dist(rng), dist(rng));
        // The factor is taken before Normalize overwrites r, from the same squared length that
        // Normalize sees.
        const float inv = zadMath::InvSqrt(r.UnitSq());
        const zadVec3 expected(r.x * inv, r.y * inv, r.z * inv);
        r.Normalize();
        ExpectVec(r, expected.x, expected.y, expected.z);
        // The true length after Normalize is within 0.2 percent of 1, not equal to 1, so later
        // code cannot rely on exact unit length.
        ASSERT_NEAR(std::sqrt((double)r.UnitSq()), 1.0, 0.002);
    }
}

TEST(Vec3, LerpProjectReflect)
{
    const zadVec3 from(0.0f, 2.0f, 4.0f);
    const zadVec3 to(4.0f, 2.0f, 0.0f);
    // Constness chooses the overload: the same call on a non-const vector changes that vector, as
    // the in-place case below shows.
    ExpectVec(from.Lerp(to, 0.25f), 1.0f, 2.0f, 3.0f); // const form: new vector
    ExpectVec(from, 0.0f, 2.0f, 4.0f);
    zadVec3 v = from;
    zadVec3& same = v.Lerp(to, 0.5f); // in place
    EXPECT_EQ(&same, &v);
    ExpectVec(v, 2.0f, 2.0f, 2.0f);

    const zadVec3 up(0.0f, 0.0f, 1.0f);
    zadVec3 p(1.0f, 2.0f, 3.0f);
    // The part along the normal is reduced by the second argument's share: 1 removes it all, and
    // 0.5 turns a z of 4 into 2. The normal has unit length here.
    ExpectVec(p.Project(up, 1.0f), 1.0f, 2.0f, 0.0f);
    zadVec3 half(1.0f, 2.0f, 4.0f);
    ExpectVec(half.Project(up, 0.5f), 1.0f, 2.0f, 2.0f);
    zadVec3 r(1.0f, 2.0f, -3.0f);
    // The part along the normal is reversed and scaled by the second argument, so -3 becomes 3,
    // and -4 with 0.5 becomes 2. The part across the normal is kept.
    ExpectVec(r.Reflect(up, 1.0f), 1.0f, 2.0f, 3.0f);
    zadVec3 d(1.0f, 2.0f, -4.0f);
    ExpectVec(d.Reflect(up, 0.5f), 1.0f, 2.0f, 2.0f);
}

TEST(Vec3, RandomizeDrawsZThenYThenX)
{
    // This test has no fixture to put the shared seed back, so it saves the seed itself and
    // restores it on its last line.
    const uint64 saved = zadMath::randomSeed;
    zadMath::randomSeed = 12345;
    // Separate statements fix the order of the draws. As arguments of one constructor call they
    // could be evaluated in any order, and each draw moves the seed.
    const float rz = zadMath::RandCFloat();
    const float ry = zadMath::RandCFloat();
    const float rx = zadMath::RandCFloat();
    const float inv = zadMath::InvSqrt(rx * rx + ry * ry + rz * rz);

    zadMath::randomSeed = 12345;
    zadVec3 v(1.0f, 2.0f, 3.0f);
    v.Randomize(0.25f);
    // The vector moves a quarter of the way towards the normalized random direction. The
    // expectation repeats the subtract, scale, add order because the comparison is exact.
    ExpectVec(v, (rx * inv - 1.0f) * 0.25f + 1.0f, (ry * inv - 2.0f) * 0.25f + 2.0f, (rz * inv - 3.0f) * 0.25f + 3.0f);
    const uint64 afterThree = zadMath::randomSeed;

    zadMath::randomSeed = 12345;
    zadVec3 still(1.0f, 2.0f, 3.0f);
    ExpectVec(still.Randomize(0.0f), 1.0f, 2.0f, 3.0f);
    // An amount of 0 leaves the vector alone but still consumes three draws, so the random
    // sequence afterwards does not depend on the amount.
    EXPECT_EQ(zadMath::randomSeed, afterThree);

    zadMath::randomSeed = 777;
    for (int32 i = 0; i < 500; ++i) {
        // Each pass needs a new vector, though an amount of 1 replaces the start value almost
        // entirely, leaving only the direction.
        zadVec3 direction;
        direction.Randomize(1.0f);
        ASSERT_NEAR(std::sqrt((double)direction.UnitSq()), 1.0, 0.002);
    }
    zadMath::randomSeed = saved;
}

TEST(Vec3, BezierCurves)
{
    const zadVec3 start(0.0f, 0.0f, 0.0f);
    const zadVec3 control(2.0f, 4.0f, 0.0f);
    const zadVec3 end(4.0f, 0.0f, 8.0f);
    // The curve calls overwrite the vector that supplies the start point, so every evaluation gets
    // a fresh copy.
    zadVec3 a = start;
    ExpectVec(a.CubicCurve(end, 0.0f, control), 0.0f, 0.0f, 0.0f);
    zadVec3 b = start;
    ExpectVec(b.CubicCurve(end, 1.0f, control), 4.0f, 0.0f, 8.0f);
    zadVec3 c = start;
    // One control point gives a curve of degree two, with weights 1/4, 1/2 and 1/4 at the middle:
    // x is 0.5 * 2 + 0.25 * 4 = 2.
    ExpectVec(c.CubicCurve(end, 0.5f, control), 2.0f, 2.0f, 2.0f);

    const zadVec3 c1(0.0f, 8.0f, 0.0f);
    const zadVec3 c2(8.0f, 8.0f, 0.0f);
    zadVec3 d = start;
    // Two control points give degree three, with middle weights 1/8, 3/8, 3/8 and 1/8: y is 2 *
    // 3/8 * 8 = 6.
    ExpectVec(d.QuadraticCurve(zadVec3(8.0f, 0.0f, 0.0f), 0.5f, c1, c2), 4.0f, 6.0f, 0.0f);
    zadVec3 e = start;
    ExpectVec(e.QuadraticCurve(zadVec3(8.0f, 0.0f, 16.0f), 1.0f, c1, c2), 8.0f, 0.0f, 16.0f);
}

TEST(Vec3, YawAndPitch)
{
    EXPECT_EQ(zadVec3(0.0f, 1.0f, 0.0f).ToYaw(), 0.0f);
    // Yaw is atan2(x, y), with x first, so it is 0 along +y and grows towards +x.
    EXPECT_EQ(zadVec3(1.0f, 0.0f, 0.0f).ToYaw(), zadMath::HALF_PI);
    EXPECT_EQ(zadVec3(-1.0f, -1.0f, 0.0f).ToYaw(), std::atan2(-1.0f, -1.0f));
    EXPECT_EQ(zadVec3(0.0f, 0.0f, 5.0f).ToYaw(), 0.0f);
    // atan2 of two negative zeros is -pi, so a vertical vector has to be caught before the call.
    EXPECT_EQ(zadVec3(-0.0f, -0.0f, 5.0f).ToYaw(), 0.0f);

    // Without a horizontal part only a z above 0 counts as up; the zero vector therefore looks
    // straight down.
    EXPECT_EQ(zadVec3(0.0f, 0.0f, 0.0f).ToPitch(), -zadMath::HALF_PI);
    EXPECT_EQ(zadVec3(0.0f, 0.0f, 1.0f).ToPitch(), zadMath::HALF_PI);
    EXPECT_EQ(zadVec3(0.0f, 0.0f, -1.0f).ToPitch(), -zadMath::HALF_PI);
    // The horizontal length comes from the approximate root, so the pitch differs slightly from
    // the true angle.
    EXPECT_EQ(zadVec3(3.0f, 4.0f, 5.0f).ToPitch(), std::atan2(5.0f, zadMath::Sqrt(25.0f)));
    EXPECT_EQ(zadVec3(0.0f, 1.0f, 0.0f).ToPitch(), 0.0f);
}

TEST(Vec3, ClampLength)
{
    zadVec3 shortVec(1.0f, 0.0f, 0.0f);
    // The result tells whether the vector was changed; one already within the limit keeps its
    // exact components.
    EXPECT_FALSE(shortVec.ClampLength(2.0f));
    ExpectVec(shortVec, 1.0f, 0.0f, 0.0f);

    zadVec3 longVec(0.0f, 30.0f, 40.0f);
    EXPECT_TRUE(longVec.ClampLength(5.0f));
    // 30 and 40 give a squared length of 2500. The scale uses the approximate root, so the clamped
    // length is only near 5.
    const float length = zadMath::Sqrt(2500.0f);
    ExpectVec(longVec, 0.0f, 30.0f * (5.0f / length), 40.0f * (5.0f / length));
    EXPECT_NEAR(std::sqrt((double)longVec.UnitSq()), 5.0, 0.01);

    zadVec3 zero;
    // A length of 0 exceeds a limit of -1, yet the vector is left alone, which avoids dividing by
    // its zero length.
    EXPECT_FALSE(zero.ClampLength(-1.0f));
}

TEST(Vec3, MajorAxisAndAxial)
{
    // Magnitudes are compared, and a tie goes to the lower index: (2, -2, 2) gives 0 and (0, 3,
    // -3) gives 1. The zero vector gives 0.
    const struct {
        zadVec3 v;
        int32 axis;
    } major[] = {
        {zadVec3(1, 2, 3), 2},  {zadVec3(-5, 2, 3), 0}, {zadVec3(1, -4, 3), 1},
        {zadVec3(2, -2, 2), 0}, {zadVec3(0, 3, -3), 1}, {zadVec3(0, 0, 0), 0},
    };
    for (const auto& c : major) {
        EXPECT_EQ(c.v.MajorAxis(), c.axis) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
    // Exactly two components must lie within the tolerance, its edge included. The zero vector has
    // three and is not axial, and (1, 1, 0) has only one.
    const struct {
        zadVec3 v;
        bool axial;
    } axial[] = {
        {zadVec3(0, 5, 0.005f), true}, {zadVec3(1, 1, 0), false}, {zadVec3(0, 0, 0), false},
        {zadVec3(0, 0, -2), true},     {zadVec3(1, 1, 1), false}, {zadVec3(0.01f, 3, 0), true},
    };
    for (const auto& c : axial) {
        EXPECT_EQ(c.v.IsAxial(0.01f), c.axial) << c.v.x << " " << c.v.y << " " << c.v.z;
    }
}

TEST(Vec3, TextForm)
{
    EXPECT_STREQ(zadVec3(1.0f, -2.5f, 0.0f).ToString().c_str(), "1.000000 -2.500000 0.000000");
    // Six decimals are printed, so 1e-7 becomes zero and the text cannot restore every value.
    EXPECT_STREQ(zadVec3(1e-7f, 123456.5f, -0.125f).ToString().c_str(), "0.000000 123456.500000 -0.125000");
    EXPECT_STREQ(zadVec2(3.0f, 0.5f).ToString().c_str(), "3.000000 0.500000");
    // The largest floats still fit.
    const zadStr big = zadVec3(-3.4e38f, 3.4e38f, -3.4e38f).ToString();
    EXPECT_STREQ(big.c_str(), "-339999995214436424907732413799364296704.000000 "
                              "339999995214436424907732413799364296704.000000 "
                              "-339999995214436424907732413799364296704.000000");
}

TEST(Vec3Death, IndexIsChecked)
{
    zadVec3 v;
    // The statement runs in a child process, so the failed check ends only that child, and the
    // test goes on to the next index. The exit code and the condition text are both part of what
    // is checked.
    EXPECT_EXIT(v[3] = 1.0f, ::testing::ExitedWithCode(3), "Condition: index >= 0 && index < 3");
    EXPECT_EXIT((void)v[-1], ::testing::ExitedWithCode(3), "Condition: index >= 0 && index < 3");
    zadVec4 w;
    EXPECT_EXIT(w[4] = 1.0f, ::testing::ExitedWithCode(3), "Condition: index >= 0 && index < 4");
}

TEST(Vec2, Operations)
{
    zadVec2 v;
    EXPECT_EQ(v.x, 0.0f);
    v.Set(3.0f, 4.0f);
    EXPECT_EQ(v.UnitSq(), 25.0f);
    zadVec2 copy(v);
    EXPECT_TRUE(copy == v);
    copy -= zadVec2(1.0f, 1.0f);
    EXPECT_TRUE(copy == zadVec2(2.0f, 3.0f));
    EXPECT_FALSE(copy == v);
    // The two-component Lerp works in place here: halfway from (2, 3) to (4, 5) is (3, 4).
    copy.Lerp(zadVec2(4.0f, 5.0f), 0.5f);
    EXPECT_TRUE(copy == zadVec2(3.0f, 4.0f));
    copy.Clear();
    EXPECT_TRUE(copy == zadVec2(0.0f, 0.0f));
}

TEST(Vec4, SetIndexAndMatrix)
{
    zadVec4 v;
    v.Set(1.0f, 2.0f, 3.0f, 1.0f);
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 7.0f);
    v[3] = 1.0f;
    // A new matrix serves as the identity here, so only the translation is filled in. It lies in
    // row 3 because the vector is a row on the left: x is 1 * 1 + 1 * 10 = 11, and w = 1 brings
    // row 3 in.
    zadMatrix translate;
    translate.m[3][0] = 10.0f;
    translate.m[3][1] = 20.0f;
    translate.m[3][2] = 30.0f;
    v *= translate;
    EXPECT_EQ(v.x, 11.0f);
    EXPECT_EQ(v.y, 22.0f);
    EXPECT_EQ(v.z, 33.0f);
    EXPECT_EQ(v.w, 1.0f);
    // A direction (w = 0) is not moved; the row vector picks up the matrix rows.
    zadVec4 d(1.0f, 0.0f, 0.0f, 0.0f);
    zadMatrix rot;
    rot.FromAxisAngle(zadMath::HALF_PI, 2);
    d *= rot;
    // Multiplying the row (1, 0, 0, 0) picks out row 0 of the matrix. Comparing with its entries
    // rather than with 0 and 1 avoids depending on how exactly the rotation was computed.
    EXPECT_EQ(d.x, rot.m[0][0]);
    EXPECT_EQ(d.y, rot.m[0][1]);
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_EQ(d.w, 0.0f);
}

} // namespace
