// The timer service over SDL2.
#pragma once

#include "platform/timer.h"

class zadPlatformTimerSDL : public zadPlatformTimer {
public:
    constexpr zadPlatformTimerSDL() = default;

    void Init() override;
    // Negative times sleep for 0 ms.
    void Sleep(int ms) override;
    uint64 GetPerformanceCounter() override;
    uint64 GetPerformanceFrequency() override;
    double CounterToMilliseconds(uint64 ticks) override;
};
