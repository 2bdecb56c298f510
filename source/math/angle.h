// An angle in radians that every operator keeps wrapped into [-pi, pi].
#pragma once

#include "framework/types.h"
#include "math/scalarMath.h"

class zadAngle {
public:
    zadAngle() : m_value(0.0f) {}
    zadAngle(float radians) : m_value(radians) { Wrap(m_value); }
    zadAngle(const zadAngle&) = default;
    zadAngle& operator=(const zadAngle&) = default;

    zadAngle& operator=(float radians)
    {
        m_value = radians;
        Wrap(m_value);
        return *this;
    }

    zadAngle operator+(float f) const;
    zadAngle operator-(float f) const;
    zadAngle& operator+=(float f);
    zadAngle& operator-=(float f);
    zadAngle operator+(const zadAngle& a) const;
    zadAngle operator-(const zadAngle& a) const;
    zadAngle& operator+=(const zadAngle& a);
    zadAngle& operator-=(const zadAngle& a);
    zadAngle operator-() const;

    operator float() const { return m_value; }

    // this - other, the other wrapped first and the result wrapped.
    float Diff(float other) const;
    float Diff(const zadAngle& other) const;

    // Turns from this angle toward `to` by the fraction t along the shorter way.
    zadAngle Interpolate(float to, float t) const;

    // The value mapped to degrees in (0, 360]; 0 gives 360.
    float ToDegrees360() const;

    // Adds two pi while below -pi, then subtracts two pi while above pi.
    static void Wrap(float& x);

private:
    float m_value;
};

static_assert(sizeof(zadAngle) == 4, "zadAngle is one float");
