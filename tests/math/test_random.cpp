// ctest-process: shared
#include "math/mathlib.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <set>
#include <thread>

namespace {

// Keeps the global engine seed of one test from leaking into the next.
class EngineRandom : public ::testing::Test {
protected:
    void SetUp() override { m_saved = zadMath::randomSeed; }
    // Restoring here rather than at the end of a test body matters because an ASSERT_ returns from
    // the body early, while TearDown still runs.
    void TearDown() override { zadMath::randomSeed = m_saved; }

private:
    uint64 m_saved = 0;
};

// One step of the seed: the new state, then the three different values that Rand, RandByte and
// Rand32 make from that same state. A row starts from the seedAfter of the row above it, so rows
// cannot be reordered or removed singly.
struct StepCase {
    uint64 seedAfter;
    int32 rand15;
    int32 byte;
    uint32 tempered;
};

// The first six steps from seed 0 (computed independently in 64-bit arithmetic).
const StepCase kStepsFromZero[] = {
    {221297ull, 24695, 57, 2724548100u},
    {368354610222ull, 21539, 32, 3892707331u},
    {613135457579995847ull, 17464, 95, 971498399u},
    {13181650361644293772ull, 31493, 177, 1529053096u},
    {1977647321274234253ull, 8694, 3, 2111723796u},
    {3480746451574769306ull, 10077, 167, 451914530u},
};

TEST_F(EngineRandom, StepsAndFoldsFromSeedZero)
{
    uint64 before = 0;
    for (const StepCase& c : kStepsFromZero) {
        // The seed goes back before each call, so every function is checked from the same state
        // and must take exactly one step.
        zadMath::randomSeed = before;
        EXPECT_EQ(zadMath::Rand(), c.rand15);
        EXPECT_EQ(zadMath::randomSeed, c.seedAfter);

        zadMath::randomSeed = before;
        EXPECT_EQ(zadMath::RandByte(), c.byte);
        EXPECT_EQ(zadMath::randomSeed, c.seedAfter);

        zadMath::randomSeed = before;
        EXPECT_EQ(zadMath::Rand32(), c.tempered);
        EXPECT_EQ(zadMath::randomSeed, c.seedAfter);

        zadMath::randomSeed = before;
        // The 15-bit value over 32768 is exact in a float, so equality is fair. Row one gives
        // 24695 / 32768, about 0.7536.
        EXPECT_EQ(zadMath::RandFloat(), (float)c.rand15 * (1.0f / 32768.0f));
        zadMath::randomSeed = before;
        // Row one: 24695 % 20000 = 4695, less 10000 is -5305, which gives about -0.5305.
        EXPECT_EQ(zadMath::RandCFloat(), (float)((c.rand15 % 20000) - 10000) * 0.0001f);
        zadMath::randomSeed = before;
        // The fraction weighs the lower bound, so a larger draw gives a smaller result. Row one
        // has d = 0.4695 and yields 0.5305 * 6 + 0.4695 * 2 = 4.122. The expression keeps this
        // form because the comparison is exact.
        const float d = (float)(c.rand15 % 10000) * 0.0001f;
        EXPECT_EQ(zadMath::RandRange(2.0f, 6.0f), (1.0f - d) * 6.0f + d * 2.0f);
        zadMath::randomSeed = before;
        // The two limited draws fold different values: row one gives 24695 % 1000 = 695 here and
        // 2724548100 % 1000 = 100 for Rand32Max.
        EXPECT_EQ(zadMath::RandMax(1000), c.rand15 % 1000);
        zadMath::randomSeed = before;
        EXPECT_EQ(zadMath::Rand32Max(1000u), c.tempered % 1000u);

        before = c.seedAfter;
    }
}

TEST_F(EngineRandom, StepWrapsAt64Bits)
{
    zadMath::randomSeed = 0xFFFFFFFFFFFFFFFFull;
    zadMath::StepSeed();
    // All ones is -1 modulo 2^64, so the step gives 221297 - 1664525, wrapped. The two
    // expectations are one number written two ways.
    EXPECT_EQ(zadMath::randomSeed, 0xFFFFFFFFFFFFFFFFull * 1664525ull + 221297ull);
    EXPECT_EQ(zadMath::randomSeed, 221297ull - 1664525ull);
}

TEST_F(EngineRandom, SeedRandomWrapsIn32Bits)
{
    // The expected seed is seed * 138138 + 69069 kept to 32 bits. For 0x80000000 the even
    // multiplier makes the product a multiple of 2^32, so only 69069 is left, the same as for seed
    // 0.
    const struct {
        uint32 seed;
        uint64 expected;
    } cases[] = {
        {0u, 69069ull},
        {1u, 207207ull},
        {0x80000000u, 69069ull},
        {1234u, 170531361ull},
        {0xFFFFFFFFu, (uint64)(uint32)(0xFFFFFFFFu * 138138u + 69069u)},
    };
    for (const auto& c : cases) {
        // Both halves are filled beforehand, so a seeding that left the old upper 32 bits in place
        // would fail.
        zadMath::randomSeed = 0xDEADBEEFDEADBEEFull;
        zadMath::SeedRandom(c.seed);
        EXPECT_EQ(zadMath::randomSeed, c.expected) << c.seed;
    }
    zadMath::SeedRandom(1234u);
    const int32 expected[] = {3591, 9085, 20416, 22604, 23283, 16416, 2576, 28949};
    for (int32 value : expected) {
        EXPECT_EQ(zadMath::Rand(), value);
    }
}

TEST_F(EngineRandom, ZeroMaximumTakesNoStep)
{
    zadMath::randomSeed = 42;
    // A maximum of 0 has no remainder to take, so it must be answered before the modulo. The
    // unchanged seed shows that such a call does not shift later draws.
    EXPECT_EQ(zadMath::RandMax(0), 0);
    EXPECT_EQ(zadMath::Rand32Max(0u), 0u);
    EXPECT_EQ(zadMath::randomSeed, 42u);
}

TEST_F(EngineRandom, DrawsStayInTheirRanges)
{
    zadMath::randomSeed = 7;
    float maxFloat = 0.0f;
    float minC = 1.0f, maxC = -1.0f;
    std::set<int32> negativeMax;
    // All seven draws of a pass share one seed, so adding, removing or reordering a call changes
    // every later value and may move the extremes checked after the loop.
    for (int32 i = 0; i < 200000; ++i) {
        const int32 r = zadMath::Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        const int32 b = zadMath::RandByte();
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 255);
        const float f = zadMath::RandFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        // The result has to be a whole multiple of 1/32768, since only 15 bits go into it.
        ASSERT_EQ(f * 32768.0f, std::floor(f * 32768.0f));
        maxFloat = std::max(maxFloat, f);
        const float c = zadMath::RandCFloat();
        minC = std::min(minC, c);
        maxC = std::max(maxC, c);
        const float range = zadMath::RandRange(10.0f, 20.0f);
        // The lower bound itself is not reached: the fraction is at most 0.9999, giving 0.0001 *
        // 20 + 0.9999 * 10 = 10.001. The 1e-5 allows for rounding. A fraction of 0 gives the upper
        // bound.
        ASSERT_GE(range, 10.0f + 0.0001f * 10.0f - 1e-5f);
        ASSERT_LE(range, 20.0f);
        // In C++ the remainder takes the sign of the dividend, so a non-negative draw % -7 lies in
        // 0 to 6, just as for 7.
        const int32 m = zadMath::RandMax(-7);
        ASSERT_GE(m, 0);
        ASSERT_LT(m, 7);
        negativeMax.insert(m);
        ASSERT_LT(zadMath::Rand32Max(5u), 5u);
    }
    // The exact extremes need a draw of 32767 to turn up. With 200000 draws over 32768 values each
    // is expected about six times, and the fixed seed makes the outcome repeatable.
    EXPECT_EQ(maxFloat, 32767.0f / 32768.0f);
    EXPECT_EQ(minC, -1.0f);
    EXPECT_FLOAT_EQ(maxC, 0.9999f);
    EXPECT_EQ(negativeMax.size(), 7u);
}

TEST_F(EngineRandom, RandCFloatFavoursTheLowerRange)
{
    // 15-bit values below 12768 and from 20000 up share a result, so results up to 0.2767
    // come out about twice as often per value as those above.
    zadMath::randomSeed = 99;
    int32 low = 0, high = 0;
    const int32 draws = 300000;
    for (int32 i = 0; i < draws; ++i) {
        const float c = zadMath::RandCFloat();
        // This window holds remainders of about 4000 to 4999, reached from those draws and from
        // 24000 to 24999. The upper window holds about 15000 to 15999, whose second source would
        // start at 35000, beyond 15 bits.
        if (c < -0.5f && c >= -0.6f) {
            ++low;
        } else if (c >= 0.5f && c < 0.6f) {
            ++high;
        }
    }
    const double ratio = (double)low / (double)high;
    EXPECT_NEAR(ratio, 2.0, 0.15);
}

TEST(MersenneTwister, MatchesThePublishedGenerator)
{
    const uint32 seeds[] = {zadMersenneTwister::DEFAULT_SEED, 0u, 1u, 12345u, 0xFFFFFFFFu};
    for (uint32 seed : seeds) {
        zadMersenneTwister ours(seed);
        std::mt19937 reference(seed);
        // 2000 draws run past the generator's 624-word state several times, so the regeneration of
        // the state is compared as well as the seeding.
        for (int32 i = 0; i < 2000; ++i) {
            ASSERT_EQ(ours.Next(), reference()) << "seed " << seed << " draw " << i;
        }
    }
    // The standard's check value: the 10000th output from the default seed.
    zadMersenneTwister fresh;
    uint32 value = 0;
    for (int32 i = 0; i < 10000; ++i) {
        value = fresh.Next();
    }
    EXPECT_EQ(value, 4123659995u);
}

TEST(MersenneTwister, ReseedingRestartsTheSequence)
{
    zadMersenneTwister twister(77u);
    const uint32 first = twister.Next();
    // With the first draw this makes 701, past one 624-word block, so Seed must reset the read
    // position as well as the words.
    for (int32 i = 0; i < 700; ++i) {
        twister.Next();
    }
    twister.Seed(77u);
    EXPECT_EQ(twister.Next(), first);
}

TEST(MersenneTwister, UniformIntegersMatchTheStandardDistribution)
{
    // The edges are a single value (0) and the full width, where range + 1 wraps to 0 in 32 bits.
    const uint32 ranges[] = {0u, 1u, 2u, 6u, 32767u, 1000000u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32 range : ranges) {
        zadMersenneTwister ours(2024u);
        std::mt19937 engine(2024u);
        std::uniform_int_distribution<uint32> dist(0u, range);
        for (int32 i = 0; i < 3000; ++i) {
            // Draw-for-draw equality also requires both sides to reject the same engine outputs,
            // otherwise the two engines fall out of step. The standard leaves the distribution's
            // algorithm to the library, so the match is with the library this test is built
            // against.
            ASSERT_EQ(ours.NextUpTo(range), dist(engine)) << "range " << range << " draw " << i;
        }
    }
}

TEST(MersenneTwister, CanonicalCanReachOne)
{
    EXPECT_EQ(zadMersenneTwister::Canonical(0u), 0.0f);
    EXPECT_EQ(zadMersenneTwister::Canonical(0x80000000u), 0.5f);
    // 2^32 - 129 is nearer to 2^32 - 256 than to 2^32, so it converts downwards and gives 1 -
    // 2^-24, the largest float below 1.
    EXPECT_LT(zadMersenneTwister::Canonical(0xFFFFFF7Fu), 1.0f);
    // Draws of 2^32 - 128 and above round to 2^32 when converted to float.
    EXPECT_EQ(zadMersenneTwister::Canonical(0xFFFFFF80u), 1.0f);
    EXPECT_EQ(zadMersenneTwister::Canonical(0xFFFFFFFFu), 1.0f);
}

TEST_F(EngineRandom, SystemDrawsStayInTheirRanges)
{
    zadMath::SeedRandom(5u);
    std::set<uint32> seen;
    const zadRandRange range = {-3.0f, 5.0f};
    for (int32 i = 0; i < 50000; ++i) {
        const int32 r = zadMath::SysRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        // Both bounds are included, so 10 to 13 has four possible results, and the set must end
        // with all four.
        const uint32 inRange = zadMath::SysRandRange(10u, 13u);
        ASSERT_GE(inRange, 10u);
        ASSERT_LE(inRange, 13u);
        seen.insert(inRange);
        const float canonical = zadMath::SysRandCanonical();
        ASSERT_GE(canonical, 0.0f);
        // The upper end is allowed here, unlike RandFloat, which stays below 1. Callers that scale
        // this to an index must allow for exactly 1.
        ASSERT_LE(canonical, 1.0f);
        const float f = zadMath::SysRandFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        const float c = zadMath::SysRandCFloat();
        ASSERT_GE(c, -1.0f);
        ASSERT_LE(c, 1.0f);
        const float between = zadMath::SysRandFloat(2.0f, 4.0f);
        ASSERT_GE(between, 2.0f);
        ASSERT_LE(between, 4.0f);
        const float uniform = zadMath::SysRandUniform(range);
        ASSERT_GE(uniform, -3.0f);
        ASSERT_LE(uniform, 5.0f);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(zadMath::SysRandRange(9u, 9u), 9u);
    EXPECT_LE(zadMath::SysRandRange(0u, 0xFFFFFFFFu), 0xFFFFFFFFu);
    // An empty range gives its lower bound.
    EXPECT_EQ(zadMath::SysRandRange(20u, 10u), 20u);
}

TEST(SystemRandom, NanosecondClockAdvances)
{
    const int64 a = zadMath::NowNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64 b = zadMath::NowNanoseconds();
    // The sleep lasts at least 5 ms; the bound of 4 ms leaves room for clock granularity. A clock
    // counting microseconds would show only about 5000. The upper bound of 5 s tolerates a loaded
    // machine.
    EXPECT_GE(b - a, 4000000);
    EXPECT_LT(b - a, 5000000000ll);
}

} // namespace
