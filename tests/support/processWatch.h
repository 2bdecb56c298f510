// Watching a child process that a test waits on (the game under Xvfb): whether it still makes
// progress, and how slow the machine is at the moment.
//
// A busy machine makes every step of a run slower, so a fixed clock is no measure of a hang.
// ProcessWatch counts a process as hung only when neither its log files have grown nor the CPU
// time of the process and every process below it (read from /proc) has advanced for a stated
// time (kStallLimit). Slowness keeps the factor by which a game's start-up took longer than it
// does on an idle machine, or longer than the CPU time it got (the share of a core the machine
// left it); the fixed deadlines of the tests (Scaled) grow by that factor.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace zadTest {

// How long a process may go without writing to its log and without using any CPU time before it
// counts as hung.
constexpr std::chrono::seconds kStallLimit{60};

// The game's start-up (from its start to "Running game session") on an idle machine in the
// sanitizer build (4.2 to 5.3 s on two idle cores); Slowness compares the measured start-ups
// with it.
constexpr std::chrono::milliseconds kIdleStartUp{4500};

// The longest a process is waited for even while it makes progress: a run that keeps drawing
// frames but never reaches what is waited for.
constexpr std::chrono::minutes kLongestWait{20};

// The slowness of the machine as the game's start-ups in this process measured it: 1 until one
// was measured; the first start-up sets it, a later slower one raises it (a load that has grown).
class Slowness {
public:
    static double Factor() { return Value(); }

    static bool Measured() { return MeasuredFlag(); }

    // Notes one start-up's time and the CPU time its processes used meanwhile.
    static void NoteStartUp(std::chrono::milliseconds startUp, double cpuSeconds)
    {
        const double seconds = double(startUp.count()) / 1000.0;
        const double factor = std::max({1.0, double(startUp.count()) / double(kIdleStartUp.count()),
                                        cpuSeconds > 0.0 ? seconds / cpuSeconds : 1.0});
        if (!MeasuredFlag() || factor > Value()) {
            std::printf("the game's start-up took %.1f s (%.1f s of CPU time): deadlines scaled by %.2f\n", seconds,
                        cpuSeconds, factor);
            // At once: the runner of a test process reads the factor for the process's time limit
            // (tests/support/testShard.sh --limit).
            std::fflush(stdout);
            Value() = factor;
            MeasuredFlag() = true;
        }
    }

private:
    static double& Value()
    {
        static double sFactor = 1.0;
        return sFactor;
    }
    static bool& MeasuredFlag()
    {
        static bool sMeasured = false;
        return sMeasured;
    }
};

// A fixed deadline of a test, scaled by the slowness measured so far.
template <typename Rep, typename Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time);
    return std::chrono::milliseconds(static_cast<long long>(double(ms.count()) * Slowness::Factor()));
}

// The CPU time (user and system, clock ticks) of a process, of the processes below it (a
// sanitizer's helper that stops the threads, a driver's child) and of its children it has
// waited for, from /proc/<pid>/stat. -1 when the process is gone.
inline long long ProcessTreeCpuTicks(pid_t root)
{
    struct Entry {
        pid_t parent = 0;
        long long ticks = 0;
    };
    std::map<pid_t, Entry> entries;
    DIR* dir = opendir("/proc");
    if (!dir) {
        return -1;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') {
            continue;
        }
        std::ifstream in(std::string("/proc/") + name + "/stat");
        std::string stat;
        if (!std::getline(in, stat)) {
            continue;
        }
        // The command name may hold spaces and parentheses: the fields follow its last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long long parent = 0;
        fields >> state >> parent;
        std::string skip;
        for (int i = 0; i < 9; ++i) {
            fields >> skip;
        }
        long long user = 0, system = 0, childUser = 0, childSystem = 0;
        fields >> user >> system >> childUser >> childSystem;
        if (fields) {
            entries[pid_t(std::atoll(name))] = {pid_t(parent), user + system + childUser + childSystem};
        }
    }
    closedir(dir);
    if (entries.find(root) == entries.end()) {
        return -1;
    }
    long long total = 0;
    for (const auto& [pid, entry] : entries) {
        // A process counts when root is among its ancestors (or it is root).
        pid_t at = pid;
        for (int depth = 0; depth < 64 && at > 1; ++depth) {
            if (at == root) {
                total += entry.ticks;
                break;
            }
            const auto up = entries.find(at);
            if (up == entries.end()) {
                break;
            }
            at = up->second.parent;
        }
    }
    return total;
}

// Whether the process has ended (it is not reaped: the caller's waitpid still gets its status).
inline bool ProcessEnded(pid_t pid)
{
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return true; // not a child of ours (any more)
    }
    return info.si_pid == pid;
}

// What the threads of a process are doing, one line each (name, state, kernel wait channel and
// the system call it is in), and the kernel stacks where they can be read: for the report of a
// run that counts as hung.
inline std::string DescribeThreads(pid_t pid)
{
    namespace fs = std::filesystem;
    auto read = [](const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) {
            s.pop_back();
        }
        return s;
    };
    std::ostringstream out;
    std::error_code error;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const std::string stat = read(task.path() / "stat");
        const size_t close = stat.rfind(')');
        const std::string state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
        out << "  thread " << task.path().filename().string() << " \"" << read(task.path() / "comm") << "\" state "
            << state << ", waits in " << read(task.path() / "wchan") << ", system call "
            << read(task.path() / "syscall") << "\n";
        const std::string stack = read(task.path() / "stack");
        if (!stack.empty()) {
            std::istringstream lines(stack);
            for (std::string line; std::getline(lines, line);) {
                out << "      " << line << "\n";
            }
        }
    }
    return out.str();
}

// The user-space stacks of every thread of a process, from gdb (package gdb) where it is
// installed (at most two minutes), for the report of a run that counts as hung.
inline std::string ThreadBacktraces(pid_t pid)
{
    if (std::system("command -v gdb >/dev/null 2>&1") != 0) {
        return "(no gdb for the threads' stacks)\n";
    }
    const std::string command = "timeout 120 gdb -nx -batch -p " + std::to_string(pid) +
                                " -ex 'set pagination off' -ex 'thread apply all bt 24' 2>&1";
    std::string text;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0) {
            text.append(buffer, n);
        }
        pclose(out);
    }
    // Only the stacks: gdb's own chatter before the first thread goes.
    const size_t first = text.find("\nThread ");
    return first == std::string::npos ? text : text.substr(first + 1);
}

// The progress of one process: its log files' sizes and its tree's CPU time, sampled by
// Progressing (at most once a second; cheap enough to call in a polling loop).
class ProcessWatch {
public:
    ProcessWatch() = default;
    ProcessWatch(pid_t pid, std::vector<std::filesystem::path> logs, std::chrono::milliseconds stallLimit = kStallLimit)
        : m_pid(pid), m_logs(std::move(logs)), m_stallLimit(stallLimit)
    {
        m_lastProgress = std::chrono::steady_clock::now();
        m_lastSample = m_lastProgress - std::chrono::seconds(1);
        Sample();
    }

    pid_t Pid() const { return m_pid; }

    // False once the process has gone its stall limit (kStallLimit) without log output and
    // without CPU time.
    bool Progressing()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastSample >= std::chrono::seconds(1)) {
            Sample();
        }
        return now - m_lastProgress < m_stallLimit;
    }

    // The time since the process last made progress.
    std::chrono::milliseconds SinceProgress() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastProgress);
    }

    // A report of the stall: how long, the CPU time used, and what each thread waits on.
    std::string Report() const
    {
        std::ostringstream out;
        out << "no log output and no CPU time for " << SinceProgress().count() / 1000
            << " s (CPU time used: " << double(m_ticks) / double(sysconf(_SC_CLK_TCK)) << " s, logs " << m_logBytes
            << " bytes); its threads:\n"
            << DescribeThreads(m_pid) << ThreadBacktraces(m_pid);
        return out.str();
    }

private:
    void Sample()
    {
        m_lastSample = std::chrono::steady_clock::now();
        long long bytes = 0;
        for (const std::filesystem::path& log : m_logs) {
            std::error_code error;
            const auto size = std::filesystem::file_size(log, error);
            bytes += error ? 0 : static_cast<long long>(size);
        }
        const long long ticks = ProcessTreeCpuTicks(m_pid);
        if (bytes != m_logBytes || ticks != m_ticks) {
            m_lastProgress = m_lastSample;
        }
        m_logBytes = bytes;
        m_ticks = ticks;
    }

    pid_t m_pid = -1;
    std::vector<std::filesystem::path> m_logs;
    std::chrono::milliseconds m_stallLimit = kStallLimit;
    long long m_logBytes = -1;
    long long m_ticks = -1;
    std::chrono::steady_clock::time_point m_lastProgress{};
    std::chrono::steady_clock::time_point m_lastSample{};
};

} // namespace zadTest
