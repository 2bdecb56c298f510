// ctest-process: shared
#include "math/mathlib.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

TEST(ScalarMath, Constants)
{
    // Exact comparison pins each constant to its last bit, so results that other tests compare
    // exactly against PI and HALF_PI stay the same.
    EXPECT_EQ(zadMath::PI, 3.1415927f);
    EXPECT_EQ(zadMath::TWO_PI, 6.2831855f);
    EXPECT_EQ(zadMath::HALF_PI, 1.5707964f);
    EXPECT_EQ(zadMath::Deg2Rad(2.0f), 2.0f * 0.017453292f);
    EXPECT_EQ(zadMath::Rad2Deg(2.0f), 2.0f * 57.295776f);
}

TEST(ScalarMath, FastInverseSquareRootPinnedBits)
{
    // Outputs of the 0x5F375A86 guess plus one Newton step, worked out bit by bit.
    const struct {
        // Sqrt is x times InvSqrt(x), so both carry the same relative error. For 1 both give
        // 0x3f7f911f, about 0.9983; for 4 the inverse is about 0.4992 and the root about 1.9966.
        // Code that needs exact roots cannot use these.
        float x;
        uint32 invBits;
        uint32 sqrtBits;
    } cases[] = {
        {1.0f, 0x3f7f911fu, 0x3f7f911fu},  {2.0f, 0x3f34f957u, 0x3fb4f957u},   {4.0f, 0x3eff911fu, 0x3fff911fu},
        {0.25f, 0x3fff911fu, 0x3eff911fu}, {100.0f, 0x3dcc7b69u, 0x411fc06au}, {3.0f, 0x3f13ac30u, 0x3fdd8248u},
        {1e-6f, 0x4479cd83u, 0x3a82f7f6u},
    };
    for (const auto& c : cases) {
        // Comparing bits catches a change in the order of the float operations that a tolerance
        // would hide.
        EXPECT_EQ(std::bit_cast<uint32>(zadMath::InvSqrt(c.x)), c.invBits) << c.x;
        EXPECT_EQ(std::bit_cast<uint32>(zadMath::Sqrt(c.x)), c.sqrtBits) << c.x;
    }
    // The guess for 0 is large but finite, so 0 times it stays 0.
    EXPECT_TRUE(std::isfinite(zadMath::InvSqrt(0.0f)));
    // An exact inverse root of 0 would be infinite, and 0 times infinity is NaN.
    EXPECT_EQ(zadMath::Sqrt(0.0f), 0.0f);
}

TEST(ScalarMath, FastInverseSquareRootStaysWithinItsError)
{
    // Growing x by a factor covers ten decades evenly. The error repeats with every factor of 4,
    // and each such period gets about 107 samples.
    for (float x = 1e-4f; x < 1e6f; x *= 1.013f) {
        const double exact = 1.0 / std::sqrt((double)x);
        ASSERT_LT(std::fabs(zadMath::InvSqrt(x) - exact) / exact, 0.002) << x;
        ASSERT_LT(std::fabs(zadMath::Sqrt(x) - std::sqrt((double)x)) / std::sqrt((double)x), 0.002) << x;
    }
}

TEST(ScalarMath, AcosTableHoldsArcCosines)
{
    const float* table = zadMath::acosTable.acos;
    for (int32 i = 0; i < 1024; ++i) {
        // The table covers only arguments from 0 to 1, at steps of 1/1023. Entries are computed in
        // double and rounded once, so equality holds.
        ASSERT_EQ(table[i], (float)std::acos((double)i / 1023.0)) << i;
    }
    EXPECT_EQ(table[0], zadMath::HALF_PI);
    EXPECT_EQ(table[1023], 0.0f);
    // The next-axis table follows the 1024 entries directly.
    EXPECT_EQ(offsetof(zadMath::AcosTable, nextAxis), 1024 * sizeof(float));
    // Each entry names the axis after its index, wrapping from 2 to 0.
    EXPECT_EQ(zadMath::acosTable.nextAxis[0], 1);
    EXPECT_EQ(zadMath::acosTable.nextAxis[1], 2);
    EXPECT_EQ(zadMath::acosTable.nextAxis[2], 0);
}

TEST(ScalarMath, TableArcCosine)
{
    EXPECT_EQ(zadMath::ACos(1.0f), 0.0f);
    EXPECT_EQ(zadMath::ACos(-1.0f), zadMath::PI);
    EXPECT_EQ(zadMath::ACos(0.0f), zadMath::HALF_PI);
    // Values outside -1 to 1 count as the nearer end, and NaN counts as 1. This has to be settled
    // before a table index is formed, because converting NaN or a huge float to an integer is
    // undefined.
    EXPECT_EQ(zadMath::ACos(2.0f), 0.0f);
    EXPECT_EQ(zadMath::ACos(-7.5f), zadMath::PI);
    EXPECT_EQ(zadMath::ACos(1e30f), 0.0f);
    EXPECT_EQ(zadMath::ACos(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(zadMath::ACos(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(zadMath::ACos(-std::numeric_limits<float>::infinity()), zadMath::PI);
    // Linear interpolation between neighbouring entries; odd symmetry about pi/2.
    const float x = 0.5f / 1023.0f * 3.0f;
    const float a = x * 1023.0f;
    const float* t = zadMath::acosTable.acos;
    EXPECT_EQ(zadMath::ACos(x), t[1] + (t[2] - t[1]) * (a - 1.0f));
    EXPECT_EQ(zadMath::ACos(-x), zadMath::PI - zadMath::ACos(x));
    for (float v = -1.0f; v <= 1.0f; v += 0.0007f) {
        const double exact = std::acos((double)v);
        // Near 1 the curve is too steep for straight segments. The last one runs from about 0.0442
        // to 0, and halfway to a quarter of that, about 0.011, is lost inside it, hence the wide
        // tolerance from 0.9 on.
        ASSERT_NEAR(zadMath::ACos(v), exact, std::fabs(v) < 0.9f ? 2e-6 : 0.012) << v;
    }
}

TEST(ScalarMath, FastPolynomials)
{
    // The accuracy is checked only from 0 to pi/2; the only negative argument is the sign check
    // below.
    for (float x = 0.0f; x <= zadMath::HALF_PI; x += 0.001f) {
        ASSERT_NEAR(zadMath::FastSin(x), std::sin((double)x), 3e-7) << x;
    }
    EXPECT_EQ(zadMath::FastSin(0.0f), 0.0f);
    EXPECT_EQ(zadMath::FastSin(-0.5f), -zadMath::FastSin(0.5f));
    for (float y = 0.0f; y <= 10.0f; y += 0.037f) {
        // The ratio y / x runs from 0 to 1000, so arguments on both sides of 45 degrees are
        // covered, within the first quadrant.
        for (float x = 0.01f; x <= 10.0f; x += 0.091f) {
            ASSERT_NEAR(zadMath::FastATan(y, x), std::atan2((double)y, (double)x), 3e-7) << y << " " << x;
        }
    }
    EXPECT_EQ(zadMath::FastATan(0.0f, 1.0f), 0.0f);
    // A zero x must give exactly pi/2 without upsetting the result through a division by zero.
    EXPECT_EQ(zadMath::FastATan(1.0f, 0.0f), zadMath::HALF_PI);
}

TEST(ScalarMath, LibraryFunctions)
{
    EXPECT_EQ(zadMath::Sin(0.5f), std::sin(0.5f));
    EXPECT_EQ(zadMath::Cos(0.5f), std::cos(0.5f));
    EXPECT_EQ(zadMath::Tan(0.5f), std::tan(0.5f));
    EXPECT_EQ(zadMath::ATan(0.5f), std::atan(0.5f));
    EXPECT_EQ(zadMath::ATan2(1.0f, -1.0f), std::atan2(1.0f, -1.0f));
    EXPECT_EQ(zadMath::Pow(2.0f, 10.0f), 1024.0f);
    EXPECT_EQ(zadMath::Log2(8.0f), 3.0f);
    EXPECT_EQ(zadMath::Log(1.0f), 0.0f);
    EXPECT_EQ(zadMath::Hypot(3.0f, 4.0f), 5.0f);
    EXPECT_EQ(zadMath::Ceil(1.2f), 2.0f);
    EXPECT_EQ(zadMath::Floor(-1.2f), -2.0f);
    EXPECT_EQ(zadMath::Fabs(-3.5f), 3.5f);
    EXPECT_EQ(zadMath::Fabs(-3.5), 3.5f);
    EXPECT_EQ(zadMath::Abs(-5), 5);
    EXPECT_EQ(zadMath::Abs(7), 7);
    // The positive counterpart of INT_MIN does not fit an int32, so it comes back negative.
    // Callers cannot take the result as non-negative without excluding it.
    EXPECT_EQ(zadMath::Abs(INT_MIN), INT_MIN);
}

TEST(ScalarMath, SignBits)
{
    // The sign is that of the bit pattern, so -0.0 counts as negative although it compares equal
    // to 0.
    const struct {
        float x;
        int32 sign;
    } cases[] = {{1.0f, 0},    {0.0f, 0},  {-0.0f, 1},
                 {-1e-30f, 1}, {-5.0f, 1}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(zadMath::SignBit(c.x), c.sign) << c.x;
        EXPECT_EQ(zadMath::NotSignBit(c.x), 1 - c.sign) << c.x;
    }
}

TEST(ScalarMath, ClampRaisesThenLowers)
{
    // The order shows only when min is above max: 1 is raised to 8, then lowered to 3. Lowering
    // first would end at 8.
    const struct {
        float value, min, max, expected;
    } cases[] = {
        {5.0f, 0.0f, 10.0f, 5.0f},   {-1.0f, 0.0f, 10.0f, 0.0f},
        {11.0f, 0.0f, 10.0f, 10.0f}, {5.0f, 8.0f, 3.0f, 3.0f}, // min above max: ends at max
        {1.0f, 8.0f, 3.0f, 3.0f},
    };
    for (const auto& c : cases) {
        float v = c.value;
        zadMath::Clamp(v, c.min, c.max);
        EXPECT_EQ(v, c.expected) << c.value << " " << c.min << " " << c.max;
    }
}

TEST(ScalarMath, StepToward)
{
    // The step goes towards the target from either side and stops on it: 10 with step 3 and target
    // 4 gives 7, while 5 with the same step would reach 2 and is held at 4.
    const struct {
        float value, step, target, expected;
    } incMax[] = {{3, 5, 4, 4}, {4, 1, 4, 4}, {0, 1, 4, 1}, {10, 3, 4, 7}, {5, 3, 4, 4}};
    for (const auto& c : incMax) {
        EXPECT_EQ(zadMath::IncMax(c.value, c.step, c.target), c.expected) << c.value << " " << c.step;
    }
    // The value moves by a fraction of the remaining distance, without passing the target: from 0
    // to 10 a fraction of 2 would reach 20 and ends at 10.
    const struct {
        float value, fraction, target, expected;
    } nlerp[] = {{10, 0.5f, 0, 5}, {0, 0.5f, 10, 5}, {3, 1, 7.25f, 7.25f},
                 {0, 2, 10, 10},   {10, 2, 0, 0},    {4, 0.5f, 4, 4}};
    for (const auto& c : nlerp) {
        EXPECT_EQ(zadMath::NLerp(c.value, c.fraction, c.target), c.expected) << c.value << " " << c.fraction;
    }
    EXPECT_EQ(zadMath::Lerp(2.0f, 6.0f, 0.25f), 3.0f);
}

TEST(ScalarMath, Accelerate)
{
    // Acceleration against the current direction counts one and a half times: 2 with -1 gives 0.5,
    // and 6 with -1 gives 4.5. Otherwise it is added as it is, and the result is held within the
    // limit on both sides, so -4 with -3 ends at -5.
    const struct {
        float speed, acceleration, limit, expected;
    } cases[] = {
        {-5, -1, 5, -5},   {5, 1, 5, 5}, {2, -1, 5, 0.5f}, {-4, -3, 5, -5},
        {-2, 1, 5, -0.5f}, {0, 1, 5, 1}, {4.5f, 1, 5, 5},  {6, -1, 5, 4.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zadMath::Accelerate(c.speed, c.acceleration, c.limit), c.expected)
            << c.speed << " " << c.acceleration;
    }
}

TEST(ScalarMath, BlendCurves)
{
    EXPECT_EQ(zadMath::SmoothStep(0.0f, 1.0f, -1.0f), 0.0f);
    EXPECT_EQ(zadMath::SmoothStep(0.0f, 1.0f, 2.0f), 1.0f);
    EXPECT_EQ(zadMath::SmoothStep(2.0f, 4.0f, 3.0f), 0.5f);
    // The input is first scaled to t = 0.25; t * t * (3 - 2t) is then 0.0625 * 2.5 = 0.15625.
    EXPECT_EQ(zadMath::SmoothStep(0.0f, 4.0f, 1.0f), 0.25f * 0.25f * 2.5f);

    EXPECT_EQ(zadMath::HermiteBlend(0.0f, 0.0f, 0.5f), 3.0f * 0.25f - 2.0f * 0.125f);
    // With 1 for both leading arguments the square and cube terms cancel and t comes back
    // unchanged; with 0 for both the curve is 3t^2 - 2t^3.
    EXPECT_EQ(zadMath::HermiteBlend(1.0f, 1.0f, 0.5f), 0.0f * 0.25f + 0.0f * 0.125f + 0.5f);
    EXPECT_EQ(zadMath::HermiteBlend(0.0f, 0.0f, 1.0f), 1.0f);

    EXPECT_EQ(zadMath::CosTween(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(zadMath::CosTween(1.0f), 1.0f);
    EXPECT_NEAR(zadMath::CosTween(0.5f), 0.5f, 1e-7f);
    // CosTween rises from 0 to 1 over the range, while CosArc rises to 1 at the middle and returns
    // to 0. The far ends need a tolerance because pi is rounded in a float.
    EXPECT_EQ(zadMath::CosArc(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(zadMath::CosArc(0.5f), 1.0f);
    EXPECT_NEAR(zadMath::CosArc(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(zadMath::CosArc(0.25f), 0.5f, 1e-6f);
}

TEST(ScalarMath, SnapToStep)
{
    // The result is the nearest multiple of the step, and a tie goes up: 2.375 lies midway between
    // 2.25 and 2.5 and gives 2.5. A step of zero or less cuts 2.3 to 2.
    const struct {
        float x, step, expected;
    } cases[] = {
        {2.3f, 0.25f, 2.25f}, {2.375f, 0.25f, 2.5f}, {2.3f, 0.0f, 2.0f},     {2.3f, -1.0f, 2.0f},
        {2.0f, 0.25f, 2.0f},  {2.9f, 0.25f, 3.0f},   {-0.3f, 0.25f, -0.25f}, {7.6f, 0.5f, 7.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zadMath::SnapToStep(c.x, c.step), c.expected) << c.x << " " << c.step;
    }
    // Steps too small to make progress and non-finite input end without hanging.
    EXPECT_TRUE(std::isfinite(zadMath::SnapToStep(2.5f, 1e-30f)));
    EXPECT_TRUE(std::isnan(zadMath::SnapToStep(std::numeric_limits<float>::quiet_NaN(), 0.25f)));
}

TEST(ScalarMath, NextPowerOfTwo)
{
    // Rounding up stops at 2^29: larger values come back as they are, and so do negative ones. The
    // result is therefore a power of two only for inputs from 0 to 2^29.
    const struct {
        int32 n, expected;
    } cases[] = {
        {0, 1},
        {1, 1},
        {2, 2},
        {3, 4},
        {1024, 1024},
        {1025, 2048},
        {(1 << 29) - 1, 1 << 29},
        {1 << 29, 1 << 29},
        {(1 << 29) + 1, (1 << 29) + 1},
        {INT_MAX, INT_MAX},
        {-5, -5},
        {INT_MIN, INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zadMath::NextPowerOfTwo(c.n), c.expected) << c.n;
    }
}

TEST(ScalarMath, ForwardFromAngles)
{
    zadVec3 out(9.0f, 9.0f, 9.0f);
    // Yaw is measured from +y towards +x: 0 points along y, and pi/2 along x.
    zadMath::ForwardFromAngles(0.0f, 0.0f, &out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 1.0f);
    EXPECT_EQ(out.z, -0.0f);
    zadMath::ForwardFromAngles(zadMath::HALF_PI, 0.0f, &out);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_NEAR(out.y, 0.0f, 1e-7f);
    // A positive pitch gives a negative z.
    zadMath::ForwardFromAngles(0.0f, 0.5f, &out);
    EXPECT_EQ(out.z, -std::sin(0.5f));
    EXPECT_EQ(out.y, std::cos(0.5f));
    // A null output is accepted; the call only has to return.
    zadMath::ForwardFromAngles(1.0f, 1.0f, nullptr);
}

TEST(ScalarMath, AngleBetween2D)
{
    const zadVec2 o(1.0f, 1.0f);
    EXPECT_NEAR(zadMath::AngleBetween2D(o, zadVec2(2, 1), zadVec2(1, 2)), zadMath::HALF_PI, 2e-5f);
    // The cosine is 0 here as in the line above, so it cannot tell the two apart. The side on
    // which the second point lies does, and the angle runs counter-clockwise over the whole turn.
    EXPECT_NEAR(zadMath::AngleBetween2D(o, zadVec2(2, 1), zadVec2(1, 0)), 3.0f * zadMath::HALF_PI, 2e-5f);
    // The fast inverse square root leaves unit vectors slightly short, so opposite directions
    // give a cosine of about -0.9966 and an angle visibly below pi.
    const float inv = zadMath::InvSqrt(1.0f);
    // Both arms have length 1, so each is scaled by exactly InvSqrt(1), and the expected cosine
    // can be formed without tolerance.
    EXPECT_EQ(zadMath::AngleBetween2D(o, zadVec2(2, 1), zadVec2(0, 1)), zadMath::ACos(-(inv * inv)));
    EXPECT_NEAR(zadMath::AngleBetween2D(o, zadVec2(2, 1), zadVec2(0, 1)), zadMath::PI - 0.082f, 0.002f);
    // Same row or same column and nearly the same direction: exactly 0.
    EXPECT_EQ(zadMath::AngleBetween2D(o, zadVec2(2, 1), zadVec2(5, 1)), 0.0f);
    EXPECT_EQ(zadMath::AngleBetween2D(o, zadVec2(1, 3), zadVec2(1, 9)), 0.0f);
    // Nearly the same direction off the axes goes through the table: small but not forced.
    const float small = zadMath::AngleBetween2D(o, zadVec2(2, 2), zadVec2(3, 3.01f));
    EXPECT_GT(small, 0.0f);
    EXPECT_LT(small, 0.1f);
}

} // namespace
