// The game's own time as the app tests follow it: its tics a second (cl_engineHZ) and the tic
// lines ("Game tic <n>") the runs have it log every kTicLogInterval tics (cl_logTics). What
// depends on the game's time waits for these lines, not for the wall clock, which a loaded
// machine stretches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zadTest {

constexpr int kTicsPerSecond = 60;
constexpr int kTicLogInterval = 5;
constexpr const char* kTicLine = "Game tic ";

// How many tic lines the log holds.
inline size_t TicLines(const std::string& log)
{
    size_t n = 0;
    for (size_t at = log.find(kTicLine); at != std::string::npos; at = log.find(kTicLine, at + 1)) {
        ++n;
    }
    return n;
}

// The last tic the log shows (-1 before the first).
inline long LastLoggedTic(const std::string& log)
{
    const size_t at = log.rfind(kTicLine);
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + std::strlen(kTicLine), nullptr, 10);
}

// The tic lines that come once the game has run the given tics past a log of mark lines: a line
// every kTicLogInterval tics, and one more than the tics make is sure to follow them all.
inline size_t TicLinesAfter(size_t mark, int tics)
{
    return mark + size_t((std::max(tics, 0) + kTicLogInterval - 1) / kTicLogInterval) + 1;
}

} // namespace zadTest
