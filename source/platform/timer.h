// The platform timer service: millisecond, microsecond and high-resolution counter time, and
// sleeping. The millisecond and second clocks are shared code of the interface itself.
#pragma once

#include "framework/types.h"

// Milliseconds since this clock's own first call (which returns 0).
int64 Timer_Milliseconds();
// Microseconds since this clock's own first call (which returns 0); an origin independent of
// Timer_Milliseconds.
int64 Timer_Microseconds();

class zadPlatformTimer {
public:
    constexpr zadPlatformTimer() = default;

    // Starts the timer back end; engine start-up calls it first.
    virtual void Init() {}
    virtual void Sleep(int ms) {}
    // Timer_Milliseconds.
    virtual int64 GetMilliseconds();
    // Timer_Microseconds in seconds.
    virtual double GetSeconds();
    virtual uint64 GetPerformanceCounter() { return 0; }
    virtual uint64 GetPerformanceFrequency() { return 0; }
    // Performance counter ticks in milliseconds.
    virtual double CounterToMilliseconds(uint64 ticks) { return 0.0; }

protected:
    // Trivial on purpose: threads still running at exit may reach the static service.
    ~zadPlatformTimer() = default;
};

namespace zadPlatform {
// The timer service. Constant-initialised, so it is usable from static initialisers.
extern zadPlatformTimer* cTimer;
} // namespace zadPlatform
