// ctest-process: shared
// The app tests' watch over the game (support/processWatch.h), on real child processes: CPU time
// and log output count as progress, for the process and the processes below it; a process that
// does neither for the stall limit has hung and the report says what its threads wait on; an
// ended process is seen without being reaped; the measured slowness only grows and scales the
// deadlines, and the time limit of an app-test process (tests/support/testShard.sh --limit) with it.
#include "support/processWatch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A child running a shell command in a process group of its own; the group is killed and the
// shell reaped when the test ends.
class ProcessWatchShell {
public:
    explicit ProcessWatchShell(const std::string& command)
    {
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&m_pid, "sh", nullptr, &attributes, const_cast<char* const*>(argv), environ) != 0) {
            m_pid = -1;
        }
        posix_spawnattr_destroy(&attributes);
    }
    ~ProcessWatchShell()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ProcessWatchShell(const ProcessWatchShell&) = delete;
    ProcessWatchShell& operator=(const ProcessWatchShell&) = delete;

    pid_t Pid() const { return m_pid; }
    void Reaped() { m_pid = -1; }

private:
    pid_t m_pid = -1;
};

// Calls Progressing every 100 ms for the time; returns whether it was true at every call.
bool ProgressingThroughout(zadTest::ProcessWatch& watch, std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    bool always = true;
    while (std::chrono::steady_clock::now() < end) {
        always = watch.Progressing() && always;
        std::this_thread::sleep_for(100ms);
    }
    return always;
}

// Calls Progressing until it answers false or the time is up; returns whether it did.
bool StallsWithin(zadTest::ProcessWatch& watch, std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (!watch.Progressing()) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

constexpr std::chrono::milliseconds kProcessWatchStall = 3s;

// What counts as progress: CPU time of the process itself, CPU time of a process below a shell
// that only waits for it, and a log that grows while the process itself sleeps.
TEST(ProcessWatch, CpuTimeOfTheTreeAndLogOutputCountAsProgress)
{
    char folder[] = "/tmp/processWatch_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path log = fs::path(folder) / "log.txt";
    struct Case {
        const char* name;
        std::string command;
    };
    const Case cases[] = {
        {"busy", "while :; do :; done"},
        {"busy child", "sh -c 'while :; do :; done' & wait"},
        {"log", "while :; do echo line >> '" + log.string() + "'; sleep 1; done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessWatchShell shell(c.command);
        ASSERT_GT(shell.Pid(), 0);
        zadTest::ProcessWatch watch(shell.Pid(), {log}, kProcessWatchStall);
        EXPECT_TRUE(ProgressingThroughout(watch, 4s));
        EXPECT_GE(zadTest::ProcessTreeCpuTicks(shell.Pid()), 0);
        EXPECT_FALSE(zadTest::ProcessEnded(shell.Pid()));
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A process that only waits (itself and the child it waits for) has hung after the stall
// limit, and the report names the time and each thread's state.
TEST(ProcessWatch, AProcessThatNeitherRunsNorWritesHasHung)
{
    ProcessWatchShell shell("sleep 60 & wait");
    ASSERT_GT(shell.Pid(), 0);
    zadTest::ProcessWatch watch(shell.Pid(), {}, kProcessWatchStall);
    EXPECT_TRUE(StallsWithin(watch, 3 * kProcessWatchStall));
    EXPECT_GE(watch.SinceProgress(), kProcessWatchStall);
    const std::string report = watch.Report();
    EXPECT_NE(report.find("no log output and no CPU time for "), std::string::npos) << report;
    EXPECT_NE(report.find("\"sh\" state S"), std::string::npos) << report;
}

// An ended process is seen as ended, and its exit status is still there for waitpid.
TEST(ProcessWatch, AnEndedProcessIsSeenWithoutBeingReaped)
{
    ProcessWatchShell shell("exit 7");
    ASSERT_GT(shell.Pid(), 0);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!zadTest::ProcessEnded(shell.Pid()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(zadTest::ProcessEnded(shell.Pid()));
    int status = 0;
    ASSERT_EQ(waitpid(shell.Pid(), &status, 0), shell.Pid());
    shell.Reaped();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(zadTest::ProcessTreeCpuTicks(999999999), -1);
}

// The slowness is the larger of a start-up's time over the idle start-up and over the CPU time
// it got; it grows with a slower start-up, never shrinks, and scales the deadlines.
TEST(ProcessWatch, TheMeasuredSlownessOnlyGrowsAndScalesTheDeadlines)
{
    const double before = zadTest::Slowness::Factor();
    const double big = before * 4.0 + 10.0;
    const auto idle = zadTest::kIdleStartUp;
    zadTest::Slowness::NoteStartUp(std::chrono::milliseconds(static_cast<long long>(double(idle.count()) * big)),
                                   1000.0);
    EXPECT_TRUE(zadTest::Slowness::Measured());
    EXPECT_NEAR(zadTest::Slowness::Factor(), big, 0.01);
    // Against its CPU time: 10 s of wall time with 0.25 s of CPU is a slowness of 40 (if larger).
    zadTest::Slowness::NoteStartUp(10s, 10.0 / (big + 2.0));
    EXPECT_NEAR(zadTest::Slowness::Factor(), big + 2.0, 0.01);
    // A fast start-up keeps what was measured.
    zadTest::Slowness::NoteStartUp(idle / 2, 1.0);
    EXPECT_NEAR(zadTest::Slowness::Factor(), big + 2.0, 0.01);
    EXPECT_NEAR(double(zadTest::Scaled(10s).count()), 10000.0 * (big + 2.0), 1.0);
}

// testShard.sh --limit <s> --whole <command>: the command as one test, its output passed on, its
// status kept; past <s> times the largest slowness it printed ("deadlines scaled by"), it and
// what it started are ended and the status is 124. A table of commands under a limit of 1 s.
TEST(ProcessWatch, TheShareRunnersLimitFollowsThePrintedSlowness)
{
    const std::string runner = std::string(ZAD_TEST_DATA_DIR) + "/../../support/testShard.sh";
    char folder[] = "/tmp/zad_shardlimit_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path child = fs::path(folder) / "child.pid";
    struct Case {
        const char* name;
        std::string command;
        int status;         // the runner's exit status
        const char* output; // a line the output holds
    };
    const Case cases[] = {
        // Allowed 20 s by the slowness it printed: runs its 3 s and keeps its status.
        {"slow but within its scaled limit", "echo 'deadlines scaled by 20.00'; sleep 3; exit 3", 3,
         "deadlines scaled by 20.00"},
        // Allowed 1 s: ended with the child it left sleeping (the command goes through a shell in
        // double quotes, hence the escaped "$!").
        {"past its limit", "sleep 60 & echo \\$! > '" + child.string() + "'; wait", 124, "testShard: share 1 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto began = std::chrono::steady_clock::now();
        const std::string line = "bash '" + runner + "' --limit 1 --whole sh -c \"" + c.command + "\" 2>&1";
        FILE* pipe = popen(line.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            output += buffer;
        }
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        // Nowhere near the 60 s the second command would sleep.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 40s) << output;
    }
    std::ifstream in(child);
    pid_t sleeper = 0;
    ASSERT_TRUE(in >> sleeper) << "the second command did not start its child";
    // Its child went with the process group (a moment for its new parent to reap it).
    const auto deadline = std::chrono::steady_clock::now() + zadTest::Scaled(10s);
    while (kill(sleeper, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(kill(sleeper, 0), 0) << "the child " << sleeper << " outlived the limit";
    fs::remove_all(folder);
}

} // namespace
