// Demos as the play loop drives them: the random seed at level start, the splash demo that may be
// playing (and its definition) and the end of a demo when the level ends. The default records and
// plays nothing until the demo system is built.
#pragma once

#include "framework/types.h"

struct zadSplashInfo;

class zadCorvathDemo {
public:
    constexpr zadCorvathDemo() = default;
    virtual ~zadCorvathDemo() = default;
    zadCorvathDemo(const zadCorvathDemo&) = delete;
    zadCorvathDemo& operator=(const zadCorvathDemo&) = delete;

    // A recording demo stores the random state, a playing one restores it.
    virtual void RecordOrPlaySeed() {}
    // The definition of the splash demo that plays; null when none plays or its definition is
    // not known.
    virtual zadSplashInfo* GetPlayingSplash() { return nullptr; }
    // Starts the playback of a splash demo's demo file.
    virtual void StartSplashDemo(zadSplashInfo* splash) {}
    virtual void StopDemo() {}
};

namespace zadGame {
extern zadCorvathDemo* cDemo;
} // namespace zadGame
