// ctest-process: shared
#include "platform/timerSDL.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The interface alone.
struct BareTimer : zadPlatformTimer {};

zadPlatformTimerSDL& SDLTimer()
{
    static zadPlatformTimerSDL timer;
    // A function-local static runs its initialiser once, so Init is called on the first use only.
    // The comma expression discards its result and yields true.
    static bool initialised = (timer.Init(), true);
    (void)initialised;
    return timer;
}

} // namespace

// The first calls of the free clocks must be the first in the process, so these run in a
// freshly started copy of the test program.
TEST(TimerFirstCallDeathTest, ClocksCountFromTheirOwnFirstCall)
{
    // The "fast" style forks the running process, and the child would inherit clocks already
    // started by earlier tests. "threadsafe" executes the program again instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations failing in the child would not reach the parent, so each failed check adds one
    // to the count and the exit code carries it: 0 means all held.
    EXPECT_EXIT(
        {
            int failures = 0;
            failures += Timer_Milliseconds() != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // The microsecond clock has an origin of its own: its first call is 0 as well.
            failures += zadPlatform::cTimer->GetSeconds() != 0.0;
            const int64 ms = Timer_Milliseconds();
            failures += ms < 25;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int64 us = Timer_Microseconds();
            failures += us < 10000;
            failures += Timer_Milliseconds() < ms + 10;
            std::exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TimerFirstCallDeathTest, GetMillisecondsIsTheFreeClock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // GetMilliseconds makes the first call here, and Timer_Milliseconds must already count from it
    // after the sleep. The microsecond clock still reads 0, since nothing has called it yet.
    EXPECT_EXIT(
        {
            int failures = 0;
            failures += zadPlatform::cTimer->GetMilliseconds() != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            failures += Timer_Milliseconds() < 20;
            failures += Timer_Microseconds() != 0;
            std::exit(failures);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Timer, FreeClocksNeverRunBackwardsAndAgreeWithElapsedTime)
{
    // Start both clocks now, so the test does not depend on whether an earlier one did.
    Timer_Milliseconds();
    Timer_Microseconds();
    const auto outerStart = Clock::now();
    const int64 ms0 = Timer_Milliseconds();
    const int64 us0 = Timer_Microseconds();
    const double s0 = zadPlatform::cTimer->GetSeconds();
    const auto innerStart = Clock::now();
    int64 lastMs = ms0;
    int64 lastUs = us0;
    // Neighbouring readings may be equal, as many fit within one unit, so only a decrease fails.
    for (int i = 0; i < 1000; ++i) {
        const int64 ms = Timer_Milliseconds();
        const int64 us = Timer_Microseconds();
        EXPECT_GE(ms, lastMs);
        EXPECT_GE(us, lastUs);
        lastMs = ms;
        lastUs = us;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto innerEnd = Clock::now();
    const int64 ms1 = Timer_Milliseconds();
    const int64 us1 = Timer_Microseconds();
    const double s1 = zadPlatform::cTimer->GetSeconds();
    const auto outerEnd = Clock::now();
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    const int64 innerUs = duration_cast<microseconds>(innerEnd - innerStart).count();
    const int64 outerUs = duration_cast<microseconds>(outerEnd - outerStart).count();
    // Bracketed by the reference clock, allowing one unit of truncation.
    EXPECT_GE(ms1 - ms0, innerUs / 1000 - 1);
    // Each reading is cut to whole units: from 10.95 ms to 51.85 ms, 40.9 ms pass but the readings
    // 10 and 51 differ by 41.
    EXPECT_LE(ms1 - ms0, outerUs / 1000 + 1);
    EXPECT_GE(us1 - us0, innerUs - 1);
    EXPECT_LE(us1 - us0, outerUs + 1);
    EXPECT_GE(s1 - s0, 0.040);
}

TEST(Timer, InterfaceDefaults)
{
    BareTimer bare;
    bare.Init();
    // Taken as milliseconds, this would stall the test for almost 17 minutes.
    bare.Sleep(1000000); // does nothing
    EXPECT_EQ(bare.GetPerformanceCounter(), 0u);
    EXPECT_EQ(bare.GetPerformanceFrequency(), 0u);
    // The frequency is 0 here, so the result must be a plain 0 and not a division by it.
    EXPECT_EQ(bare.CounterToMilliseconds(12345), 0.0);
    const int64 before = Timer_Milliseconds();
    EXPECT_GE(bare.GetMilliseconds(), before);
    EXPECT_GE(bare.GetSeconds(), 0.0);
}

TEST(TimerSDL, CounterToMillisecondsUsesPerformanceFrequency)
{
    zadPlatformTimerSDL& timer = SDLTimer();
    const uint64 frequency = timer.GetPerformanceFrequency();
    // Fatal, because the last check divides by the frequency.
    ASSERT_GT(frequency, 0u);
    EXPECT_EQ(timer.CounterToMilliseconds(frequency), 1000.0);
    EXPECT_EQ(timer.CounterToMilliseconds(0), 0.0);
    EXPECT_EQ(timer.CounterToMilliseconds(frequency * 3), 3000.0);
    // Integer halving drops the remainder of an odd frequency, so the expected value starts from
    // the halved count: for 5 it is 2 ticks, 400 ms and not 500.
    EXPECT_DOUBLE_EQ(timer.CounterToMilliseconds(frequency / 2), double(frequency / 2) * 1000.0 / double(frequency));
}

TEST(TimerSDL, CounterAdvancesAcrossSleep)
{
    zadPlatformTimerSDL& timer = SDLTimer();
    // Read before the reference clock starts and again after the sleep, so the counter's span
    // encloses the whole wait.
    const uint64 c0 = timer.GetPerformanceCounter();
    const auto start = Clock::now();
    timer.Sleep(30);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    const uint64 c1 = timer.GetPerformanceCounter();
    EXPECT_GE(timer.CounterToMilliseconds(c1 - c0), 30.0 - 1e-6);
}

TEST(TimerSDL, NegativeAndZeroSleepReturn)
{
    zadPlatformTimerSDL& timer = SDLTimer();
    const auto start = Clock::now();
    timer.Sleep(0);
    timer.Sleep(-1);
    timer.Sleep(-100000);
    // Read as an unsigned 32-bit count, -1 would mean a wait of about 49 days. The wide limit
    // leaves room for a slow machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
}

TEST(TimerSDL, ServiceIsTheSDLTimer)
{
    // The cast also gives null when no service is set, so this covers both cases before the calls
    // below.
    EXPECT_NE(dynamic_cast<zadPlatformTimerSDL*>(zadPlatform::cTimer), nullptr);
    zadPlatform::cTimer->Init();
    EXPECT_GT(zadPlatform::cTimer->GetPerformanceFrequency(), 0u);
}
