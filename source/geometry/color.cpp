/*
 * Converts colours between bytes and hue, saturation and value by dividing the hue circle into six
 * sectors of 60 degrees. One direction finds the place on the circle from the largest channel and
 * the distances of the others from it. The other picks the sector and blends the channels inside
 * it.
 */
#include "geometry/color.h"

#include <cmath>

namespace {

// Truncation toward zero; values outside the int32 range (and NaN) give the integer
// indefinite value INT32_MIN, as the processor's own conversion does.
inline int32 TruncateToInt(float x)
{
    // The range is checked first because casting an out-of-range float to an integer is undefined
    // in C++; NaN fails both comparisons.
    if (x > -2147483648.0f && x < 2147483648.0f) {
        return (int32)x;
    }
    return INT32_MIN;
}

inline uint8 ChannelToByte(float channel)
{
    // Fractions are cut off and only the low eight bits are kept, with no clamp: 0.5 gives 127,
    // but 1.1 gives 280, which wraps to 24.
    return (uint8)(uint32)TruncateToInt(channel * 255.0f);
}

} // namespace

void Color_RGBToHSV(const uint8* rgb, float* hue, float* saturation, float* value)
{
    uint8 maxByte = rgb[0];
    uint8 minByte = rgb[0];
    for (int32 i = 1; i < 3; ++i) {
        if (rgb[i] > maxByte) {
            maxByte = rgb[i];
        }
        if (rgb[i] < minByte) {
            minByte = rgb[i];
        }
    }
    const float maxC = (float)maxByte / 255.0f;
    const float minC = (float)minByte / 255.0f;
    const float range = maxC - minC;

    *value = maxC;
    if (std::fabs(*value) < 1e-5f) {
        *value = 0.0f;
        *saturation = 0.0f;
    } else {
        *saturation = range / maxC;
    }

    // Greys leave here, before the divisions by a range of 0.
    if (std::fabs(*saturation) < 1e-5f) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }

    const float r = (float)rgb[0] / 255.0f;
    const float g = (float)rgb[1] / 255.0f;
    const float b = (float)rgb[2] / 255.0f;
    // Each value is 0 for the largest channel and 1 for the smallest.
    const float rc = (maxC - r) / range;
    const float gc = (maxC - g) / range;
    const float bc = (maxC - b) / range;

    float h;
    if (std::fabs(maxC - r) < 1e-5f) {
        h = bc - gc;
    } else if (std::fabs(maxC - g) < 1e-5f) {
        h = 2.0f + rc - bc;
    } else if (std::fabs(maxC - b) < 1e-5f) {
        h = 4.0f + gc - rc;
    } else {
        h = 0.0f;
    }
    h *= 60.0f;
    // Red largest with more blue than green gives a negative angle: (255, 0, 128) comes to about
    // -30 and becomes 330.
    if (h < 0.0f) {
        h += 360.0f;
    }
    *hue = h / 360.0f;
}

void Color_HSVToRGB(uint8* rgb, float hue, float saturation, float value)
{
    float h = hue * 360.0f;
    if (h >= 360.0f) {
        h -= 360.0f;
    }

    float r, g, b;
    if (std::fabs(saturation) < 1e-5f) {
        r = g = b = value;
    } else {
        h /= 60.0f;
        // The whole part picks the sector and f is the place within it; p is the lowest channel, q
        // falls and t rises with f. A hue of 0.25 at full saturation and value gives 1.5, so
        // sector 1 and (0.5, 1, 0).
        const int32 sector = TruncateToInt(h);
        const float f = h - (float)sector;
        const float p = (1.0f - saturation) * value;
        const float q = (1.0f - f * saturation) * value;
        const float t = (1.0f - (1.0f - f) * saturation) * value;
        switch (sector) {
        case 0:
            r = value;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = value;
            b = p;
            break;
        case 2:
            r = p;
            g = value;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = value;
            break;
        case 4:
            r = t;
            g = p;
            b = value;
            break;
        case 5:
            r = value;
            g = p;
            b = q;
            break;
        default:
            r = g = b = 0.0f;
            break;
        }
    }

    rgb[0] = ChannelToByte(r);
    rgb[1] = ChannelToByte(g);
    rgb[2] = ChannelToByte(b);
}
