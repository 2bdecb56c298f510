// What the app tests of several game processes share (tests/app/test_multiplayer.cpp,
// test_multiplayerAdmission.cpp, the lobby's test_platformLobby.cpp): a child started with its
// output in files (support/childProcess.h), the X server the games share and xdotool run on it, a
// wait for a text in a log, and a game child that ends with its object and counts its own time in
// its log's tic lines. Each game runs in folders of its own; the waits are scaled by the machine's
// slowness (support/processWatch.h), which a game's start-up measures once its log shows the main
// loop.
#pragma once

#include "support/childProcess.h"
#include "support/gameTics.h"
#include "support/processWatch.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zadTest {

// The X server the games of a test file share, wide enough for three windows side by side. A test
// file that uses it registers MultiplayerXvfbEnvironment as its global environment, once.
inline Xvfb sMultiplayerXvfb;
inline std::string sMultiplayerDisplay;

class MultiplayerXvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sMultiplayerDisplay = sMultiplayerXvfb.Start("1600x560x24");
        ASSERT_FALSE(sMultiplayerDisplay.empty()) << "Xvfb (package xvfb) is needed by these tests";
    }
    void TearDown() override { sMultiplayerXvfb.Stop(); }
};

// How often the text stands in the log.
inline size_t CountInLog(const std::string& log, const std::string& text)
{
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++found;
    }
    return found;
}

// The end of a log (its last 1500 characters), without its tic lines, for a report.
inline std::string LogTailWithoutTics(const std::string& log)
{
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(kTicLine) == std::string::npos) {
            lines += line + "\n";
        }
    }
    const size_t from = lines.size() > 1500 ? lines.size() - 1500 : 0;
    return lines.substr(from);
}

// Waits for a helper process (xdotool, import); kills it past the time-out (scaled by the
// machine's slowness). Its exit code, or -1.
inline int WaitForHelper(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if ((r < 0 && errno != EINTR) || std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs xdotool with the arguments on the display; with output, what it printed (through the file
// xdotool.out in scratch). True when it succeeded.
inline bool RunXdotool(const std::string& display, const std::vector<std::string>& args, std::string* output = nullptr,
                       const std::filesystem::path& scratch = {})
{
    std::vector<std::string> full = {"xdotool"};
    full.insert(full.end(), args.begin(), args.end());
    const std::filesystem::path out = scratch.empty() ? std::filesystem::path() : scratch / "xdotool.out";
    const pid_t pid = SpawnProcess(full, {{"DISPLAY", display}}, {}, out, {});
    if (pid < 0) {
        return false;
    }
    const int code = WaitForHelper(pid, std::chrono::seconds(20));
    if (output != nullptr && !out.empty()) {
        *output = ReadTextFile(out);
    }
    return code == 0;
}

// Waits until the log that read returns holds the text count times, for at most the timeout
// scaled by the machine's slowness; a process pid that ends first ends the wait (its last lines
// are looked at once more). name names the game in a failure, whose report ends with what tail
// makes of the log (LogTailWithoutTics when none is given).
inline testing::AssertionResult WaitForLogText(const std::function<std::string()>& read, const std::string& text,
                                               std::chrono::milliseconds timeout, size_t count, pid_t pid,
                                               const std::string& name,
                                               const std::function<std::string(const std::string&)>& tail = {})
{
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    for (;;) {
        const bool ended = ProcessEnded(pid);
        const std::string log = read();
        if (CountInLog(log, text) >= count) {
            return testing::AssertionSuccess();
        }
        if (ended || std::chrono::steady_clock::now() > end) {
            return testing::AssertionFailure() << name << ": \"" << text << "\" never appeared; the log ends:\n"
                                               << (tail ? tail(log) : LogTailWithoutTics(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A child process in a folder of its own, its output in stdout.txt and stderr.txt there; ended
// (SIGTERM, then SIGKILL) with the object.
class GameChild {
public:
    GameChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
              const std::filesystem::path& dir)
        : m_out(dir / "stdout.txt"), m_err(dir / "stderr.txt"), m_started(std::chrono::steady_clock::now())
    {
        m_pid = SpawnProcess(args, env, dir, m_out, m_err);
    }
    ~GameChild()
    {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    GameChild(const GameChild&) = delete;
    GameChild& operator=(const GameChild&) = delete;

    bool Alive() const
    {
        int status = 0;
        return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
    }

    // The output so far. Once a game's shows its main loop, its start-up's time and the CPU time
    // it took measure the machine's slowness, which scales the waits of the tests.
    std::string Out() const
    {
        std::string text = ReadTextFile(m_out) + ReadTextFile(m_err);
        if (!m_startUpNoted && m_pid > 0 && text.find("Running game session") != std::string::npos) {
            m_startUpNoted = true;
            const long long ticks = ProcessTreeCpuTicks(m_pid);
            Slowness::NoteStartUp(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started),
                ticks > 0 ? double(ticks) / double(sysconf(_SC_CLK_TCK)) : 0.0);
        }
        return text;
    }

    // The count of the tic lines in the output so far: a mark of the game's own time.
    size_t TicLines() const { return zadTest::TicLines(Out()); }

    // Waits until the game has run the given tics more, running step between looks (a short sleep
    // when there is none). It ends early, false, when the game has ended or has logged no tic line
    // for 30 s (scaled by the machine's slowness): a game that goes on counting is waited for
    // however busy the machine has become; kLongestWait is the backstop.
    bool WaitTics(int tics, const std::function<void()>& step = {}) const
    {
        const size_t mark = TicLines();
        const size_t wanted = TicLinesAfter(mark, tics);
        size_t seen = mark;
        const auto backstop = std::chrono::steady_clock::now() + kLongestWait;
        auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(30));
        for (;;) {
            const size_t lines = TicLines();
            if (lines >= wanted) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (lines > seen) {
                seen = lines;
                deadline = std::min(backstop, now + Scaled(std::chrono::seconds(30)));
            }
            if (!Alive() || now > deadline) {
                std::printf("the game did not run %d tics (%zu of its tic lines came)\n", tics, seen - mark);
                return false;
            }
            if (step) {
                step();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_out;
    std::filesystem::path m_err;
    std::chrono::steady_clock::time_point m_started;
    mutable bool m_startUpNoted = false;
};

} // namespace zadTest
