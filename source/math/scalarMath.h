// Scalar math helpers and the two random sources of the engine, all static members of zadMath.
// Angles are in radians. Lengths and normalisation across the math library use the fast
// inverse square root below, not the library square root.
#pragma once

#include "framework/types.h"

#include <cstring>

class zadVec2;
class zadVec3;

// A caller-held pair of float bounds for SysRandUniform.
struct zadRandRange {
    float a;
    float b;
};

class zadMath {
public:
    static constexpr float PI = 3.1415927f;
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr float HALF_PI = 1.5707964f;
    static constexpr float RAD2DEG = 57.295776f;
    static constexpr float DEG2RAD = 0.017453292f;

    // Bit-level inverse square root with one Newton step (relative error about 0.2 %).
    static inline float InvSqrt(float x)
    {
        uint32 bits;
        std::memcpy(&bits, &x, sizeof(bits));
        bits = 0x5F375A86u - (bits >> 1);
        float y;
        std::memcpy(&y, &bits, sizeof(y));
        return y * (1.5f - y * y * (0.5f * x));
    }
    static inline float Sqrt(float x) { return InvSqrt(x) * x; }

    static float Sin(float x);
    static float Cos(float x);
    static float Tan(float x);
    static float ATan(float x);
    static float ATan2(float y, float x);
    static float Pow(float base, float exponent);
    static float Log(float x);
    static float Log2(float x);
    static float Hypot(float x, float y);
    static float Ceil(float x);
    static float Floor(float x);
    static float Fabs(float x);
    // The same absolute value, computed in double precision and converted back.
    static float Fabs(double x);

    // 1 when the sign bit is set (negative values and -0), else 0; NotSignBit the opposite.
    static inline int32 SignBit(float x)
    {
        uint32 bits;
        std::memcpy(&bits, &x, sizeof(bits));
        return (int32)(bits >> 31);
    }
    static inline int32 NotSignBit(float x) { return SignBit(x) ^ 1; }

    static int32 Abs(int32 x);

    // Arc cosine from a 1024-entry table with linear interpolation.
    static float ACos(float x);
    // Odd polynomial sine, meant for arguments in [0, pi/2].
    static inline float FastSin(float x)
    {
        const float s = x * x;
        return (((((-2.39e-8f * s + 2.7526e-6f) * s - 1.98409e-4f) * s + 0.008333332f) * s - 0.16666667f) * s + 1.0f) *
               x;
    }
    // Polynomial arc tangent of y / x for y, x >= 0.
    static inline float FastATan(float y, float x)
    {
        float c;
        float offset;
        if (y > x) {
            c = -(x / y);
            offset = HALF_PI;
        } else {
            c = y / x;
            offset = 0.0f;
        }
        const float s = c * c;
        const float p =
            ((((((((0.0028662258f * s - 0.016165737f) * s + 0.042909615f) * s - 0.07528964f) * s + 0.10656264f) * s -
                0.142089f) *
                   s +
               0.19993551f) *
                  s -
              0.33333147f) *
                 s +
             1.0f);
        return p * c + offset;
    }

    static inline float Deg2Rad(float x) { return x * DEG2RAD; }
    static inline float Rad2Deg(float x) { return x * RAD2DEG; }

    // Raises value to min when below it, then lowers it to max when above it.
    static void Clamp(float& value, float min, float max);
    static inline float Lerp(float a, float b, float t) { return (b - a) * t + a; }
    static float IncMax(float value, float step, float target);
    static float NLerp(float value, float fraction, float target);
    static float Accelerate(float speed, float acceleration, float limit);
    static float SmoothStep(float edge0, float edge1, float x);
    static float HermiteBlend(float a, float b, float t);
    static float CosTween(float t);
    static float CosArc(float t);
    static float SnapToStep(float x, float step);
    static int32 NextPowerOfTwo(int32 n);
    static void ForwardFromAngles(float yaw, float pitch, zadVec3* out);
    static float AngleBetween2D(const zadVec2& origin, const zadVec2& a, const zadVec2& b);

    // The acos table and, directly behind it, the next-axis table {1, 2, 0}.
    struct AcosTable {
        float acos[1024];
        int32 nextAxis[3];
    };
    static const AcosTable acosTable;

    // ---- Engine generator: a 64-bit LCG with one global seed (game thread, unlocked). ----
    // The seed is public: call sites step it inline and save games store and restore it.
    static uint64 randomSeed;

    static inline uint64 StepSeed()
    {
        randomSeed = randomSeed * 1664525ull + 221297ull;
        return randomSeed;
    }
    static inline uint32 Fold15(uint64 seed)
    {
        const uint64 a = (seed >> 31) + ((seed >> 15) & 0x7FFF) + (seed & 0x7FFF);
        return (uint32)((a + (a >> 15)) & 0x7FFF);
    }
    static inline uint32 Fold8(uint64 seed)
    {
        const uint64 a = (seed >> 15) + ((seed >> 7) & 0xFF) + (seed & 0xFF);
        return (uint32)((a + (a >> 7)) & 0xFF);
    }
    static inline uint32 Temper(uint64 seed)
    {
        uint64 y = seed ^ (seed >> 11);
        y ^= (y & 0x13A58ADull) << 7;
        y ^= (y & 0x1DF8Cull) << 15;
        return (uint32)(y ^ (y >> 18));
    }

    static void SeedRandom(uint32 seed);
    static int32 Rand();
    static int32 RandByte();
    static int32 RandMax(int32 max);
    static uint32 Rand32();
    static uint32 Rand32Max(uint32 max);
    static float RandFloat();
    static float RandCFloat();
    static float RandRange(float a, float b);

    // ---- System generator: a global MT19937 for values that need no reproducibility. ----
    static int32 SysRand();
    static uint32 SysRandRange(uint32 min, uint32 max);
    static float SysRandCanonical();
    static float SysRandFloat();
    static float SysRandCFloat();
    static float SysRandFloat(float min, float max);
    static float SysRandUniform(const zadRandRange& range);

    // The high-resolution counter in nanoseconds.
    static int64 NowNanoseconds();
};

// The standard 32-bit Mersenne twister (MT19937) with its published parameters and tempering.
class zadMersenneTwister {
public:
    static constexpr uint32 DEFAULT_SEED = 5489u;
    static constexpr int32 STATE_SIZE = 624;

    constexpr zadMersenneTwister() : m_state(), m_index(STATE_SIZE) { Seed(DEFAULT_SEED); }
    constexpr explicit zadMersenneTwister(uint32 seed) : m_state(), m_index(STATE_SIZE) { Seed(seed); }

    constexpr void Seed(uint32 seed)
    {
        m_state[0] = seed;
        for (int32 i = 1; i < STATE_SIZE; ++i) {
            m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + (uint32)i;
        }
        m_index = STATE_SIZE;
    }

    // Defined here so that loops drawing many numbers (shuffles) inline them.
    uint32 Next()
    {
        if (m_index >= STATE_SIZE) {
            Twist();
        }
        uint32 y = m_state[m_index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
    // Uniform integer in [0, range]: the multiply-and-reject method (the standard library's
    // uniform integer distribution over a full 32-bit generator makes the same draws).
    uint32 NextUpTo(uint32 range)
    {
        if (range == 0xFFFFFFFFu) {
            return Next();
        }
        const uint32 span = range + 1;
        uint64 product = (uint64)Next() * span;
        uint32 low = (uint32)product;
        if (low < span) {
            const uint32 threshold = (0u - span) % span;
            while (low < threshold) {
                product = (uint64)Next() * span;
                low = (uint32)product;
            }
        }
        return (uint32)(product >> 32);
    }
    // The canonical float of one draw: the draw converted to float, divided by 2^32. Draws of
    // 2^32 - 128 and above round up to 2^32 on conversion, so 1.0 itself can come out.
    static float Canonical(uint32 draw) { return (float)draw / 4294967296.0f; }

private:
    void Twist();

    uint32 m_state[STATE_SIZE];
    int32 m_index;
};
