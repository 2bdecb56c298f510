// What the game-tic benchmarks share so that two runs of one binary play the same world and can be
// compared tic for tic:
//  - clocks that follow the game, not the machine (the game seeds its random numbers from the date,
//    and sound channels start after a delay on the millisecond clock), so every run and
//    repetition draws the same numbers;
//  - a fixed number of tics per run (ZAD_BENCH_TICS, default 3000) instead of the library's
//    choice, which grows with the speed of the machine and so changes the world a run ends in;
//  - the timed tic as a function of its own, TimedTic, which callgrind counts alone
//    (`scripts/bench.sh --callgrind` divides its instructions by the tics).
//
//     BENCHMARK(BM_X)->Iterations(zadTest::BenchmarkTics());
//     const zadTest::FixedGameClocks clocks(*game); // before the game starts
//     for (auto _ : state) { zadTest::TimedTic(*game); }
#pragma once

#include "game/game.h"
#include "platform/timer.h"

#include <cstdlib>
#include <ctime>

namespace zadTest {

// The tics each run of a tic benchmark plays: ZAD_BENCH_TICS when set to a positive count.
inline int64_t BenchmarkTics()
{
    const char* text = std::getenv("ZAD_BENCH_TICS");
    if (text != nullptr) {
        char* end = nullptr;
        const long long tics = std::strtoll(text, &end, 10);
        if (end != text && *end == '\0' && tics > 0) {
            return int64_t(tics);
        }
    }
    return 3000;
}

// For its lifetime the game's clocks follow the game instead of the machine: its date reads one
// fixed day (2026-01-01 00:00 UTC), from which zadGameInstance::Start seeds the random numbers,
// and the platform's millisecond clock, which the sound channels' start delays read (a channel
// that starts draws random numbers), advances 1000 / 60 ms with each tic of the game.
class FixedGameClocks {
public:
    explicit FixedGameClocks(const zadGameInstance& game)
        : m_pSavedNow(zadGameInstance_Now), m_pSavedTimer(zadPlatform::cTimer), m_timer(game)
    {
        zadGameInstance_Now = &FixedNow;
        zadPlatform::cTimer = &m_timer;
    }
    ~FixedGameClocks()
    {
        zadGameInstance_Now = m_pSavedNow;
        zadPlatform::cTimer = m_pSavedTimer;
    }
    FixedGameClocks(const FixedGameClocks&) = delete;
    FixedGameClocks& operator=(const FixedGameClocks&) = delete;

private:
    static time_t FixedNow(time_t* out)
    {
        const time_t fixed = 1767225600;
        if (out != nullptr) {
            *out = fixed;
        }
        return fixed;
    }
    class TicTimer final : public zadPlatformTimer {
    public:
        explicit TicTimer(const zadGameInstance& game) : m_game(game) {}
        int64 GetMilliseconds() override { return int64(m_game.m_tickCount) * 1000 / 60; }
        double GetSeconds() override { return double(m_game.m_tickCount) / 60.0; }

    private:
        const zadGameInstance& m_game;
    };
    time_t (*m_pSavedNow)(time_t*);
    zadPlatformTimer* m_pSavedTimer;
    TicTimer m_timer;
};

// One timed tic: not inlined, so that callgrind can count it alone
// (--collect-atstart=no --toggle-collect='*TimedTic*').
[[gnu::noinline]] inline void TimedTic(zadGameInstance& game)
{
    game.Tick();
}

} // namespace zadTest
