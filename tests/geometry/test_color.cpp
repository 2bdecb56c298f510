// ctest-process: shared
// RGB bytes to hue, saturation and value and back.
#include "geometry/color.h"

#include "support/geometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Color, RGBToHSV)
{
    struct Case {
        uint8 r, g, b;
        float h, s, v;
    };
    const Case cases[] = {
        {255, 0, 0, 0.0f, 1.0f, 1.0f},
        {0, 0, 0, 0.0f, 0.0f, 0.0f},
        {0, 255, 0, 1.0f / 3.0f, 1.0f, 1.0f},
        {0, 0, 255, 2.0f / 3.0f, 1.0f, 1.0f},
        {255, 255, 0, 1.0f / 6.0f, 1.0f, 1.0f},
        {0, 255, 255, 0.5f, 1.0f, 1.0f},
        {255, 0, 255, 5.0f / 6.0f, 1.0f, 1.0f}, // a negative hue wraps up by 360 degrees
        {128, 128, 128, 0.0f, 0.0f, 128.0f / 255.0f},
        {255, 255, 255, 0.0f, 0.0f, 1.0f},
        {100, 50, 0, 30.0f / 360.0f, 1.0f, 100.0f / 255.0f},
        {51, 102, 204, 220.0f / 360.0f, 0.75f, 0.8f},
    };
    for (const Case& c : cases) {
        const uint8 rgb[3] = {c.r, c.g, c.b};
        float h = -1, s = -1, v = -1;
        Color_RGBToHSV(rgb, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-6f) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_NEAR(s, c.s, 1e-6f) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_NEAR(v, c.v, 1e-6f) << int(c.r) << " " << int(c.g) << " " << int(c.b);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
    }
}

TEST(Color, HSVToRGB)
{
    struct Case {
        float h, s, v;
        uint8 r, g, b;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 255, 0, 0},
        {1.0f, 1.0f, 1.0f, 255, 0, 0}, // hue 1 is hue 0
        {1.0f / 3.0f, 1.0f, 1.0f, 0, 255, 0},
        {2.0f / 3.0f, 1.0f, 1.0f, 0, 0, 255},
        {0.5f, 0.5f, 1.0f, 127, 255, 255},
        // q = 0.4 comes out a hair below and is truncated to 101, not rounded to 102.
        {220.0f / 360.0f, 0.75f, 0.8f, 51, 101, 204},
        // Saturation 0 gives grey, each channel truncated toward zero (127.5 -> 127).
        {0.3f, 0.0f, 0.5f, 127, 127, 127},
        {0.7f, 0.0f, 1.0f, 255, 255, 255},
        // Hues outside the six sectors give black.
        {2.0f, 1.0f, 1.0f, 0, 0, 0},
        {2.5f, 0.5f, 1.0f, 0, 0, 0},
        {-1.0f / 6.0f, 1.0f, 1.0f, 0, 0, 0},
        {-3.0f, 1.0f, 1.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8 rgb[3] = {1, 2, 3};
        Color_HSVToRGB(rgb, c.h, c.s, c.v);
        EXPECT_EQ(int(rgb[0]), int(c.r)) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(int(rgb[1]), int(c.g)) << c.h << " " << c.s << " " << c.v;
        EXPECT_EQ(int(rgb[2]), int(c.b)) << c.h << " " << c.s << " " << c.v;
    }
}

TEST(Color, HSVToRGBSurvivesWildInput)
{
    // Not-a-number and huge values give a defined result instead of undefined conversions.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[][3] = {
        {nan, 1.0f, 1.0f}, {1e30f, 1.0f, 1.0f}, {-1e30f, 1.0f, 1.0f}, {0.0f, 0.0f, 1e30f},
        {0.0f, 0.0f, nan}, {0.1f, nan, 1.0f},   {0.1f, 1.0f, -1e30f},
    };
    for (const auto& hsv : values) {
        uint8 rgb[3] = {7, 7, 7};
        Color_HSVToRGB(rgb, hsv[0], hsv[1], hsv[2]);
        uint8 again[3] = {9, 9, 9};
        Color_HSVToRGB(again, hsv[0], hsv[1], hsv[2]);
        EXPECT_EQ(rgb[0], again[0]);
        EXPECT_EQ(rgb[1], again[1]);
        EXPECT_EQ(rgb[2], again[2]);
    }
    uint8 rgb[3] = {7, 7, 7};
    Color_HSVToRGB(rgb, nan, 1.0f, 1.0f);
    EXPECT_EQ(int(rgb[0]) + int(rgb[1]) + int(rgb[2]), 0);
}

TEST(Color, EveryRGBSurvivesTheRoundTripWithinOneStep)
{
    // Channels come back truncated toward zero, so each one is the original or one below it.
    int32 exact = 0;
    for (int32 r = 0; r < 256; ++r) {
        for (int32 g = 0; g < 256; ++g) {
            for (int32 b = 0; b < 256; ++b) {
                const uint8 in[3] = {(uint8)r, (uint8)g, (uint8)b};
                float h, s, v;
                Color_RGBToHSV(in, &h, &s, &v);
                uint8 out[3];
                Color_HSVToRGB(out, h, s, v);
                bool same = true;
                for (int32 i = 0; i < 3; ++i) {
                    const int32 diff = int32(in[i]) - int32(out[i]);
                    if (diff != 0 && diff != 1) {
                        FAIL() << r << " " << g << " " << b << " channel " << i << " came back " << int(out[i]);
                    }
                    same = same && diff == 0;
                }
                exact += same ? 1 : 0;
            }
        }
    }
    // Pure primaries and greys that are multiples of 255's factors come back exactly.
    EXPECT_GT(exact, 1000);
}

TEST(Color, RandomHSVSurvivesTheRoundTrip)
{
    geotest::Random rng(3);
    for (int32 iter = 0; iter < 20000; ++iter) {
        const float h = rng.Uniform(0.0f, 1.0f);
        const float s = rng.Uniform(0.0f, 1.0f);
        const float v = rng.Uniform(0.0f, 1.0f);
        uint8 rgb[3];
        Color_HSVToRGB(rgb, h, s, v);
        float h2, s2, v2;
        Color_RGBToHSV(rgb, &h2, &s2, &v2);

        // One byte step of quantisation on every channel.
        const float step = 1.0f / 255.0f;
        EXPECT_NEAR(v2, v, step + 1e-6f) << h << " " << s << " " << v;
        if (v > 0.1f) {
            EXPECT_NEAR(s2, s, 2.0f * step / v + 1e-5f) << h << " " << s << " " << v;
        }
        if (s * v > 0.1f) {
            float dh = std::fabs(h2 - h);
            dh = std::fmin(dh, 1.0f - dh); // hue is circular
            EXPECT_LT(dh, 2.0f * step / (6.0f * s * v) + 1e-5f) << h << " " << s << " " << v;
        }
    }
}
