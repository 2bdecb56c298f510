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
    // Three runs instead of an index modulo the state size on every word: the words whose
    // partner 397 on still lies ahead, those whose partner wrapped round, and the last word.
    const auto twisted = [](uint32 word, uint32 following, uint32 partner) {
        const uint32 y = (word & kUpper) | (following & kLower);
        return partner ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrixA : 0u);
    };
    int32 i = 0;
    for (; i < STATE_SIZE - kShift; ++i) {
        m_state[i] = twisted(m_state[i], m_state[i + 1], m_state[i + kShift]);
    }
    for (; i < STATE_SIZE - 1; ++i) {
        m_state[i] = twisted(m_state[i], m_state[i + 1], m_state[i + kShift - STATE_SIZE]);
    }
    m_state[STATE_SIZE - 1] = twisted(m_state[STATE_SIZE - 1], m_state[0], m_state[kShift - 1]);
    m_index = 0;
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
