// ctest-process: shared
#include "math/mathlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks a radian angle type that keeps its value between -pi and pi, both ends included.
// Construction, assignment and arithmetic are tried first, then the wrapping step they depend on
// is fed plain, huge and non-finite floats. The later tests cover what builds on that range:
// signed difference, interpolation and conversion to degrees.
const float kPi = zadMath::PI;

TEST(Angle, WrapsOnEveryOperation)
{
    EXPECT_EQ((float)zadAngle(), 0.0f);
    EXPECT_EQ((float)zadAngle(kPi), kPi);
    EXPECT_EQ((float)zadAngle(-kPi), -kPi);
    EXPECT_FLOAT_EQ((float)zadAngle(1.5f * kPi), -0.5f * kPi);
    EXPECT_FLOAT_EQ((float)zadAngle(-1.5f * kPi), 0.5f * kPi);
    EXPECT_FLOAT_EQ((float)(zadAngle(0.75f * kPi) + 0.5f * kPi), -0.75f * kPi);

    zadAngle a;
    a = 5.0f * kPi;
    EXPECT_NEAR((float)a, kPi, 2e-6f);
    a = 0.5f;
    a += 2.0f * zadMath::TWO_PI + 0.25f; // the float is wrapped first
    EXPECT_NEAR((float)a, 0.75f, 2e-6f);
    a -= 3.0f;
    EXPECT_NEAR((float)a, -2.25f, 2e-6f);
    a -= 2.0f;
    // -2.25 - 2 = -4.25 falls below -pi, so one full turn is added, giving about 2.03.
    EXPECT_NEAR((float)a, -4.25f + zadMath::TWO_PI, 2e-6f);
    EXPECT_NEAR((float)(a - 4.0f), -4.25f + zadMath::TWO_PI - 4.0f, 2e-6f);

    const zadAngle b(3.0f);
    const zadAngle c(1.0f);
    EXPECT_NEAR((float)(b + c), 4.0f - zadMath::TWO_PI, 2e-6f);
    EXPECT_EQ((float)(b - c), 2.0f);
    zadAngle d = b;
    d += c;
    EXPECT_NEAR((float)d, 4.0f - zadMath::TWO_PI, 2e-6f);
    // d holds about -2.28 here; taking 1 off leaves the range at the lower end and wraps back to
    // 3.
    d -= c;
    EXPECT_NEAR((float)d, 3.0f, 2e-6f);
    EXPECT_EQ((float)(-b), -3.0f);
    EXPECT_EQ((float)(-zadAngle(-kPi)), kPi);
}

TEST(Angle, WrapRule)
{
    // The comparison is exact, so 20 has TWO_PI taken off three times in a row: each float
    // subtraction rounds, and a single 3 * TWO_PI could differ in the last bit.
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},
        {kPi, kPi},
        {-kPi, -kPi},
        {kPi + 0.5f, kPi + 0.5f - zadMath::TWO_PI},
        {-7.0f, -7.0f + zadMath::TWO_PI},
        {20.0f, 20.0f - zadMath::TWO_PI - zadMath::TWO_PI - zadMath::TWO_PI},
    };
    for (const auto& c : cases) {
        float x = c.in;
        zadAngle::Wrap(x);
        EXPECT_EQ(x, c.out) << c.in;
    }
    // Huge and infinite values end instead of stepping for ever.
    const float big[] = {1e10f, -3e38f, 123456.75f};
    // Near 1e10 adjacent floats are 1024 apart, so subtracting one turn would change nothing. Only
    // the range is checked, not the value.
    for (float v : big) {
        float x = v;
        zadAngle::Wrap(x);
        EXPECT_GE(x, -kPi) << v;
        EXPECT_LE(x, kPi) << v;
    }
    float inf = std::numeric_limits<float>::infinity();
    zadAngle::Wrap(inf);
    EXPECT_TRUE(std::isnan(inf));
    float nan = std::numeric_limits<float>::quiet_NaN();
    zadAngle::Wrap(nan);
    EXPECT_TRUE(std::isnan(nan));
}

TEST(Angle, Diff)
{
    const zadAngle a(3.0f);
    // The result is this angle minus the argument, wrapped: 3 - (-3) = 6 becomes about -0.28.
    EXPECT_NEAR(a.Diff(-3.0f), 6.0f - zadMath::TWO_PI, 2e-6f);
    EXPECT_NEAR(a.Diff(zadAngle(-3.0f)), 6.0f - zadMath::TWO_PI, 2e-6f);
    EXPECT_EQ(a.Diff(1.0f), 2.0f);
    EXPECT_NEAR(a.Diff(1.0f + zadMath::TWO_PI), 2.0f, 2e-6f);
}

TEST(Angle, InterpolateTakesTheShorterWay)
{
    const float deg = zadMath::DEG2RAD;
    const zadAngle from(170.0f * deg);
    const float half = from.Interpolate(-170.0f * deg, 0.5f);
    // The midpoint lies on the seam, where rounding may give either pi or -pi, hence the
    // magnitude.
    EXPECT_NEAR(std::fabs(half), kPi, 2e-6f);
    EXPECT_NEAR((float)from.Interpolate(-170.0f * deg, 0.25f), 175.0f * deg, 2e-6f);
    EXPECT_NEAR((float)zadAngle(-170.0f * deg).Interpolate(170.0f * deg, 0.25f), -175.0f * deg, 2e-6f);
    EXPECT_NEAR((float)zadAngle(0.2f).Interpolate(0.6f, 0.5f), 0.4f, 2e-6f);
    EXPECT_NEAR((float)zadAngle(0.6f).Interpolate(0.2f + zadMath::TWO_PI, 0.5f), 0.4f, 2e-6f);
    // Exactly opposite angles take the direct way.
    EXPECT_NEAR((float)zadAngle(0.0f).Interpolate(kPi, 0.5f), 0.5f * kPi, 2e-6f);
    EXPECT_EQ((float)zadAngle(1.0f).Interpolate(2.0f, 0.0f), 1.0f);
    EXPECT_EQ((float)zadAngle(1.0f).Interpolate(2.0f, 1.0f), 2.0f);
}

TEST(Angle, Degrees360)
{
    // Results lie above 0 and up to 360, so a zero angle reads 360 and both pi and -pi read 180.
    const struct {
        float radians, degrees;
    } cases[] = {
        {0.0f, 360.0f}, {-0.5f * kPi, 270.0f}, {0.5f * kPi, 90.0f}, {kPi, 180.0f}, {-kPi, 180.0f}, {2.5f * kPi, 90.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(zadAngle(c.radians).ToDegrees360(), c.degrees, 1e-4f) << c.radians;
    }
    EXPECT_EQ(zadAngle(0.0f).ToDegrees360(), 360.0f);
}

} // namespace
