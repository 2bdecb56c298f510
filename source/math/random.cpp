// The engine generator (a 64-bit LCG) and the system generator (MT19937).
#include "math/scalarMath.h"

#include <time.h>

uint64 zadMath::randomSeed = 0;

namespace {

// Default-seeded (5489) at compile time, so it is ready before any static initialiser runs.
constinit zadMersenneTwister g_sysTwister;

constexpr uint32 kSysRandMin = 0;
constexpr uint32 kSysRandMax = 32767;
constexpr zadRandRange kUnitRange = {0.0f, 1.0f};
constexpr zadRandRange kCenteredRange = {-1.0f, 1.0f};

} // namespace

// ---- MT19937 ----

void zadMersenneTwister::Twist()
{
    constexpr uint32 kUpper = 0x80000000u;
    constexpr uint32 kLower = 0x7FFFFFFFu;
    constexpr uint32 kMatrixA = 0x9908B0DFu;
    constexpr int32 kShift = 397;
    for (int32 i = 0; i < STATE_SIZE; ++i) {
        const uint32 y = (m_state[i] & kUpper) | (m_state[(i + 1) % STATE_SIZE] & kLower);
        uint32 next = m_state[(i + kShift) % STATE_SIZE] ^ (y >> 1);
        if (y & 1u) {
            next ^= kMatrixA;
        }
        m_state[i] = next;
    }
    m_index = 0;
}

uint32 zadMersenneTwister::Next()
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

uint32 zadMersenneTwister::NextUpTo(uint32 range)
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

// ---- Engine generator ----

int64 zadMath::NowNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64 counter = (uint64)ts.tv_sec * 1000000000ull + (uint64)ts.tv_nsec;
    constexpr uint64 kFrequency = 1000000000ull;
    return (int64)(counter / kFrequency * 1000000000ull + (counter % kFrequency) * 1000000000ull / kFrequency);
}

void zadMath::SeedRandom(uint32 seed)
{
    randomSeed = (uint64)(uint32)(seed * 138138u + 69069u);
    // The clock at the first call is the origin (initialised once, thread-safe), so the first
    // call seeds the twister with the small time between the two readings.
    static const int64 origin = NowNanoseconds();
    const int64 reading = NowNanoseconds();
    g_sysTwister.Seed((uint32)(uint64)(reading - origin));
}

int32 zadMath::Rand()
{
    return (int32)Fold15(StepSeed());
}

int32 zadMath::RandByte()
{
    return (int32)Fold8(StepSeed());
}

int32 zadMath::RandMax(int32 max)
{
    if (max == 0) {
        return 0;
    }
    const int32 value = (int32)Fold15(StepSeed());
    return value % max;
}

uint32 zadMath::Rand32()
{
    return Temper(StepSeed());
}

uint32 zadMath::Rand32Max(uint32 max)
{
    if (max == 0) {
        return 0;
    }
    return Temper(StepSeed()) % max;
}

float zadMath::RandFloat()
{
    return (float)Fold15(StepSeed()) * (1.0f / 32768.0f);
}

float zadMath::RandCFloat()
{
    const int32 value = (int32)Fold15(StepSeed());
    return (float)((value % 20000) - 10000) * 0.0001f;
}

float zadMath::RandRange(float a, float b)
{
    const int32 value = (int32)Fold15(StepSeed());
    const float d = (float)(value % 10000) * 0.0001f;
    return (1.0f - d) * b + d * a;
}

// ---- System generator ----

int32 zadMath::SysRand()
{
    return (int32)(kSysRandMin + g_sysTwister.NextUpTo(kSysRandMax - kSysRandMin));
}

uint32 zadMath::SysRandRange(uint32 min, uint32 max)
{
    // An empty range (min above max) gives min without drawing.
    if (min > max) {
        return min;
    }
    return min + g_sysTwister.NextUpTo(max - min);
}

float zadMath::SysRandCanonical()
{
    return zadMersenneTwister::Canonical(g_sysTwister.Next());
}

float zadMath::SysRandFloat()
{
    return SysRandCanonical() * (kUnitRange.b - kUnitRange.a) + kUnitRange.a;
}

float zadMath::SysRandCFloat()
{
    return SysRandCanonical() * (kCenteredRange.b - kCenteredRange.a) + kCenteredRange.a;
}

float zadMath::SysRandFloat(float min, float max)
{
    return SysRandFloat() * (max - min) + min;
}

float zadMath::SysRandUniform(const zadRandRange& range)
{
    return SysRandCanonical() * (range.b - range.a) + range.a;
}
