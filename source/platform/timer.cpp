// The free clocks and the timer service over SDL2.
#include "platform/timerSDL.h"

#include <SDL.h>

#include <atomic>
#include <ctime>

namespace {

// Nanoseconds of the operating system's steady counter. The counter is split by its frequency
// before scaling so that large counts cannot overflow.
int64 SteadyNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64 frequency = 1000000000ull;
    const uint64 counter = uint64(now.tv_sec) * frequency + uint64(now.tv_nsec);
    return int64((counter / frequency) * 1000000000ull + ((counter % frequency) * 1000000000ull) / frequency);
}

// One clock with its own origin, set by its first call. A first call racing with another call
// of the same clock is not guarded; the atomics only keep such a race well-defined.
struct FreeClock {
    std::atomic<bool> firstCall{true};
    std::atomic<int64> origin{0};

    int64 ElapsedNanoseconds(bool& first)
    {
        const int64 now = SteadyNanoseconds();
        if (firstCall.load(std::memory_order_relaxed)) {
            firstCall.store(false, std::memory_order_relaxed);
            origin.store(now, std::memory_order_relaxed);
            first = true;
            return 0;
        }
        first = false;
        return now - origin.load(std::memory_order_relaxed);
    }
};

constinit FreeClock sMillisecondClock;
constinit FreeClock sMicrosecondClock;

} // namespace

int64 Timer_Milliseconds()
{
    bool first;
    const int64 elapsed = sMillisecondClock.ElapsedNanoseconds(first);
    return first ? 0 : elapsed / 1000000;
}

int64 Timer_Microseconds()
{
    bool first;
    const int64 elapsed = sMicrosecondClock.ElapsedNanoseconds(first);
    return first ? 0 : elapsed / 1000;
}

int64 zadPlatformTimer::GetMilliseconds()
{
    return Timer_Milliseconds();
}

double zadPlatformTimer::GetSeconds()
{
    return double(Timer_Microseconds()) / 1000000.0;
}

void zadPlatformTimerSDL::Init()
{
    SDL_Init(SDL_INIT_TIMER);
}

void zadPlatformTimerSDL::Sleep(int ms)
{
    SDL_Delay(ms > 0 ? Uint32(ms) : 0);
}

uint64 zadPlatformTimerSDL::GetPerformanceCounter()
{
    return SDL_GetPerformanceCounter();
}

uint64 zadPlatformTimerSDL::GetPerformanceFrequency()
{
    return SDL_GetPerformanceFrequency();
}

double zadPlatformTimerSDL::CounterToMilliseconds(uint64 ticks)
{
    return double(ticks) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

namespace {
constinit zadPlatformTimerSDL sSDLTimer;
} // namespace

namespace zadPlatform {
constinit zadPlatformTimer* cTimer = &sSDLTimer;
} // namespace zadPlatform
