/*
 * Wraps the C++ math library in single precision and adds helpers for capped stepping, easing,
 * snapping and angles. Nothing here keeps state; ACos reads the constant acosTable. AngleBetween2D
 * normalises with InvSqrt and then calls ACos, so it carries the error of both.
 */
#include "math/scalarMath.h"

#include "math/vector.h"

#include <cmath>

float zadMath::Sin(float x)
{
    return std::sin(x);
}
float zadMath::Cos(float x)
{
    return std::cos(x);
}
float zadMath::Tan(float x)
{
    return std::tan(x);
}
float zadMath::ATan(float x)
{
    return std::atan(x);
}
float zadMath::ATan2(float y, float x)
{
    return std::atan2(y, x);
}
float zadMath::Pow(float base, float exponent)
{
    return std::pow(base, exponent);
}
float zadMath::Log(float x)
{
    return std::log(x);
}
float zadMath::Log2(float x)
{
    return std::log2(x);
}
float zadMath::Hypot(float x, float y)
{
    return std::hypot(x, y);
}
float zadMath::Ceil(float x)
{
    return std::ceil(x);
}
float zadMath::Floor(float x)
{
    return std::floor(x);
}
float zadMath::Fabs(float x)
{
    return std::fabs(x);
}
float zadMath::Fabs(double x)
{
    return (float)std::fabs(x);
}

int32 zadMath::Abs(int32 x)
{
    // Computed unsigned so that the most negative value does not overflow (it stays itself).
    return x < 0 ? (int32)(0u - (uint32)x) : x;
}

// Blends two neighbouring table entries: 0.5 gives a = 511.5, halfway between entries 511 and 512.
// Negative x uses acos(-x) = PI - acos(x).
float zadMath::ACos(float x)
{
    const float a = std::fabs(x * 1023.0f);
    // |x| >= 1 and NaN both end up past the last interpolation interval.
    if (!(a < 1023.0f)) {
        return x < 0.0f ? PI : 0.0f;
    }
    const int32 i = (int32)a;
    if (i > 1022) {
        return x < 0.0f ? PI : 0.0f;
    }
    const float* table = acosTable.acos;
    const float v = table[i] + (table[i + 1] - table[i]) * (a - (float)i);
    return x < 0.0f ? PI - v : v;
}

// With min above max, max wins because it is applied last; NaN stays.
void zadMath::Clamp(float& value, float min, float max)
{
    if (min > value) {
        value = min;
    }
    if (value > max) {
        value = max;
    }
}

// step is a magnitude; comparing value with target gives the direction. 9 with step 4 towards 10
// stops at 10.
float zadMath::IncMax(float value, float step, float target)
{
    if (target > value) {
        const float v = value + step;
        return v < target ? v : target;
    }
    if (value > target) {
        const float v = value - step;
        return v > target ? v : target;
    }
    return value;
}

float zadMath::NLerp(float value, float fraction, float target)
{
    // Avoids the rounding left by value + (target - value).
    if (fraction == 1.0f) {
        return target;
    }
    const float d = (target - value) * fraction;
    if (target > value) {
        const float v = value + d;
        return v < target ? v : target;
    }
    if (value > target) {
        const float v = value + d;
        return v > target ? v : target;
    }
    return value;
}

float zadMath::Accelerate(float speed, float acceleration, float limit)
{
    if (acceleration < 0.0f && speed <= -limit) {
        return -limit;
    }
    if (acceleration > 0.0f && speed >= limit) {
        return limit;
    }
    // Braking and reversing are faster than speeding up.
    if ((speed < 0.0f && acceleration > 0.0f) || (speed > 0.0f && acceleration < 0.0f)) {
        // Speed 4 with acceleration -2 uses -3 and gives 1.
        acceleration *= 1.5f;
    }
    const float next = speed + acceleration;
    if (acceleration < 0.0f) {
        return -limit > next ? -limit : next;
    }
    return limit < next ? limit : next;
}

float zadMath::SmoothStep(float edge0, float edge1, float x)
{
    float t = (x - edge0) / (edge1 - edge0);
    Clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Runs from 0 to 1 with slope a at t = 0 and slope b at t = 1; a = b = 0 equals SmoothStep's
// curve.
float zadMath::HermiteBlend(float a, float b, float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (3.0f - b - 2.0f * a) * t2 + (b - 2.0f + a) * t3 + a * t;
}

float zadMath::CosTween(float t)
{
    return 0.5f - std::cos(t * PI) * 0.5f;
}

// A full cosine period: 0 at t = 0, 1 at 0.5, 0 again at 1.
float zadMath::CosArc(float t)
{
    return (1.0f - std::cos(t * 360.0f * DEG2RAD)) * 0.5f;
}

// Steps count from floor(x), not zero: x = 2.6 with step 0.25 compares 2.5 and 2.75 and gives 2.5.
// Ties go up.
float zadMath::SnapToStep(float x, float step)
{
    const float base = std::floor(x);
    if (!(step > 0.0f)) {
        return base;
    }
    float k = 0.0f;
    float previous = 0.0f;
    // Bounded walk: a step too small to move base + k, or a non-finite x, ends the search
    // instead of looping for ever.
    for (int32 guard = 0; base + k < x && guard < 1 << 20; ++guard) {
        previous = k;
        const float nextK = k + step;
        if (nextK == k) {
            break;
        }
        k = nextK;
    }
    const float upper = base + k;
    const float lower = base + previous;
    return (upper - x) <= (x - lower) ? upper : lower;
}

// 5 gives 8 and 0 gives 1. The last candidate tried is 2^29; a larger n comes back unchanged.
int32 zadMath::NextPowerOfTwo(int32 n)
{
    // Compared unsigned: a negative n never fits below a candidate and comes back unchanged.
    const uint32 target = (uint32)n;
    uint32 candidate = 1;
    while (candidate < (1u << 30)) {
        if (candidate >= target) {
            return (int32)candidate;
        }
        candidate <<= 1;
    }
    return n;
}

// Yaw 0 faces +y and turns towards +x. Positive pitch points down, the opposite sign of
// zadVec3::ToPitch.
void zadMath::ForwardFromAngles(float yaw, float pitch, zadVec3* out)
{
    if (out == nullptr) {
        return;
    }
    const float cp = std::cos(pitch);
    out->x = cp * std::sin(yaw);
    out->y = cp * std::cos(yaw);
    out->z = -std::sin(pitch);
}

float zadMath::AngleBetween2D(const zadVec2& origin, const zadVec2& a, const zadVec2& b)
{
    zadVec2 ua = a;
    ua -= origin;
    zadVec2 ub = b;
    ub -= origin;
    const float ia = InvSqrt(ua.UnitSq());
    ua.x *= ia;
    ua.y *= ia;
    const float ib = InvSqrt(ub.UnitSq());
    ub.x *= ib;
    ub.y *= ib;
    const float c = ua.x * ub.x + ua.y * ub.y;
    // Approximate unit vectors leave c slightly off 1, where ACos is steep: 0.998 means about
    // 0.063 radians. Points on one axis-parallel line, on the same side of origin, therefore give
    // exactly 0.
    if (c >= 0.99f && ((origin.x == a.x && a.x == b.x) || (origin.y == a.y && a.y == b.y))) {
        return 0.0f;
    }
    const float w = ACos(c);
    // A negative cross product puts b clockwise of a, so the angle is counted the long way: a =
    // (1, 0), b = (0, -1) about (0, 0) gives about 3/2 PI.
    if (ua.x * ub.y - ua.y * ub.x < 0.0f) {
        return TWO_PI - w;
    }
    return w;
}
