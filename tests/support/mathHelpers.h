// Shared helpers of the math tests: random rotations and tolerant comparisons.
#pragma once

#include "math/mathlib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace mathtest {

// Draws random rotations and vectors from a generator the caller owns and advances, and compares
// results component by component against an absolute tolerance. The comparisons return a gtest
// AssertionResult, so a failed check prints the values that differed.
inline zadQuat RandomUnitQuat(std::mt19937& rng)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    // Four independent normal draws have no preferred direction, so dividing by the length spreads
    // the rotations evenly; uniform draws would favour the corners of a cube.
    zadQuat q = zadQuat::FromComponents(n(rng), n(rng), n(rng), n(rng));
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return zadQuat::FromComponents(q.x / length, q.y / length, q.z / length, q.w / length);
}

inline zadVec3 RandomVec(std::mt19937& rng, float range)
{
    std::uniform_real_distribution<float> u(-range, range);
    return zadVec3(u(rng), u(rng), u(rng));
}

inline ::testing::AssertionResult MatrixNear(const zadMatrix& a, const zadMatrix& b, float tolerance)
{
    for (int32 r = 0; r < 4; ++r) {
        for (int32 c = 0; c < 4; ++c) {
            // Written as a negated <= so that a NaN difference fails; a plain > would let it pass.
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance)) {
                return ::testing::AssertionFailure()
                       << "m[" << r << "][" << c << "] " << a.m[r][c] << " vs " << b.m[r][c];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VecNear(const zadVec3& a, const zadVec3& b, float tolerance)
{
    // A NaN component makes its <= false and so ends in the failure below.
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Compares signs too: q and -q are the same rotation but do not match here.
inline ::testing::AssertionResult QuatNear(const zadQuat& a, const zadQuat& b, float tolerance)
{
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance &&
        std::fabs(a.w - b.w) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// Row vector (x, y, z, 0) times the matrix.
inline zadVec3 TimesMatrix(const zadVec3& v, const zadMatrix& m)
{
    // With w = 0 the row m[3] adds nothing; (1, 0, 0) gives m[0][0], m[0][1], m[0][2].
    return zadVec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

} // namespace mathtest
