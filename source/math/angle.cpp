/*
 * Implements angle arithmetic on top of Wrap, which brings a value into [-pi, pi]. Operators that
 * return a new angle leave the final wrap to the constructor, while the compound ones write
 * m_value directly and wrap it themselves. Plain float operands are wrapped before use, so a large
 * one does not swallow the small stored value.
 */
#include "math/angle.h"

#include <cmath>

void zadAngle::Wrap(float& x)
{
    // Far outside a few turns, stepping by two pi would take too long (or, once two pi is
    // below the float spacing, for ever): reduce by the remainder first. Infinities become NaN.
    if (!(std::fabs(x) <= 4096.0f)) {
        x = std::fmod(x, zadMath::TWO_PI);
    }
    // Both ends are kept, so pi and -pi stay distinct values. NaN fails both comparisons and
    // passes through.
    while (x < -zadMath::PI) {
        x += zadMath::TWO_PI;
    }
    while (x > zadMath::PI) {
        x -= zadMath::TWO_PI;
    }
}

static float Wrapped(float x)
{
    zadAngle::Wrap(x);
    return x;
}

zadAngle zadAngle::operator+(float f) const
{
    return zadAngle(m_value + Wrapped(f));
}
zadAngle zadAngle::operator-(float f) const
{
    return zadAngle(m_value - Wrapped(f));
}

zadAngle& zadAngle::operator+=(float f)
{
    m_value = Wrapped(m_value + Wrapped(f));
    return *this;
}

zadAngle& zadAngle::operator-=(float f)
{
    m_value = Wrapped(m_value - Wrapped(f));
    return *this;
}

zadAngle zadAngle::operator+(const zadAngle& a) const
{
    return zadAngle(m_value + a.m_value);
}
zadAngle zadAngle::operator-(const zadAngle& a) const
{
    return zadAngle(m_value - a.m_value);
}

zadAngle& zadAngle::operator+=(const zadAngle& a)
{
    m_value = Wrapped(m_value + a.m_value);
    return *this;
}

zadAngle& zadAngle::operator-=(const zadAngle& a)
{
    m_value = Wrapped(m_value - a.m_value);
    return *this;
}

zadAngle zadAngle::operator-() const
{
    return zadAngle(-m_value);
}

float zadAngle::Diff(float other) const
{
    // Gives the signed shorter turn: 3 minus -3 is 6, which wraps to about -0.283.
    return Wrapped(m_value - Wrapped(other));
}

float zadAngle::Diff(const zadAngle& other) const
{
    return Wrapped(m_value - Wrapped(other.m_value));
}

zadAngle zadAngle::Interpolate(float to, float t) const
{
    const float a = m_value;
    Wrap(to);
    float alternative;
    float direct;
    float wrapped;
    if (a > to) {
        alternative = to + zadMath::TWO_PI;
        direct = a - to;
        wrapped = alternative - a;
    } else {
        alternative = to - zadMath::TWO_PI;
        direct = to - a;
        wrapped = a - alternative;
    }
    // A tie takes the direct way. From 3 to -3 the direct way is 6 and the wrapped one 0.283, so
    // the target becomes 3.283 and t = 0.25 gives about 3.071.
    const float target = direct > wrapped ? alternative : to;
    return zadAngle(a + (target - a) * t);
}

float zadAngle::ToDegrees360() const
{
    float v = Wrapped(m_value);
    // Shifts the lower half up by a turn: -pi / 2 becomes 270 degrees.
    if (!(v > 0.0f)) {
        v += zadMath::TWO_PI;
    }
    return v * 360.0f / zadMath::TWO_PI;
}
