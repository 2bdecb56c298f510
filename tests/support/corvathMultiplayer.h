// What the app tests of several game processes share (tests/app/test_multiplayer.cpp,
// test_multiplayerAdmission.cpp, the lobby's test_platformLobby.cpp): a child started with its
// output in files (support/childProcess.h), the X server the games share and xdotool run on it, a
// wait for a text in a log, a game child that ends with its object and counts its own time in its
// log's tic lines, and MultiplayerGame, the one driver of a game process that the multiplayer
// tests type into. Each game runs in folders of its own; the waits are scaled by the machine's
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

// The end of a log (its last 1500 characters), without its tic lines and the lines that hold one of
// the texts of skip, for a report.
inline std::string LogTailWithoutTics(const std::string& log, const std::vector<std::string>& skip = {})
{
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const bool skipped = line.find(kTicLine) != std::string::npos ||
                             std::any_of(skip.begin(), skip.end(), [&line](const std::string& text) {
                                 return line.find(text) != std::string::npos;
                             });
        if (!skipped) {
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

#ifdef ZAD_CORVATH_EXE
// One game process of a test of several (the game the test's build made), with folders of its own
// under root/name (work, the working folder with its log; home; base, the base package linked in),
// its window placed at x on the shared X server, and driven by typing into its console. What
// depends on the game's time waits for its tics; the rest (a window to appear, a log line that
// follows a command at once) waits by the clock, scaled by the machine's slowness.
class MultiplayerGame {
public:
    // A game that logs no tic line for this long (scaled) has stopped counting its time: a wait in
    // its tics ends.
    static constexpr std::chrono::seconds kTicStall{30};

    MultiplayerGame(const std::filesystem::path& root, const std::string& name, int x)
        : m_root(root / name), m_name(name), m_x(x)
    {
        m_work = m_root / "work";
        m_home = m_root / "home";
        m_base = m_root / "base";
        std::filesystem::create_directories(m_work);
        std::filesystem::create_directories(m_home / ".local" / "share" / "Oxbeam Studios" / "Corvath TQ");
        std::filesystem::create_directories(m_base);
        std::filesystem::create_symlink(std::filesystem::path(ZAD_CORVATH_EXE).parent_path() / "CorvathTQ.zpf",
                                        m_base / "CorvathTQ.zpf");
    }
    ~MultiplayerGame() { Kill(); }
    MultiplayerGame(const MultiplayerGame&) = delete;
    MultiplayerGame& operator=(const MultiplayerGame&) = delete;

    const std::filesystem::path& Base() const { return m_base; }
    pid_t Pid() const { return m_pid; }
    int X() const { return m_x; }
    const std::string& Name() const { return m_name; }

    // Lines that hold the text are left out of this game's reports (a flood of one line would
    // hide the rest).
    void SkipInReports(const std::string& text) { m_skipInReports.push_back(text); }

    bool Start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {ZAD_CORVATH_EXE,
                                         "-basepath",
                                         m_base.string(),
                                         "+g_showintromovie",
                                         "0",
                                         "+cl_logTics",
                                         std::to_string(kTicLogInterval)};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::map<std::string, std::string> env = {
            {"DISPLAY", sMultiplayerDisplay},
            {"HOME", m_home.string()},
            {"XDG_DATA_HOME", (m_home / ".local" / "share").string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"ZAD_NONINTERACTIVE", "1"},
        };
        m_pid = SpawnProcess(args, env, m_work, m_root / "inherited.out", m_root / "inherited.err");
        m_started = std::chrono::steady_clock::now();
        return m_pid > 0;
    }

    // Starts the game with a settings file of its own (a window of width x height) instead of a
    // first run's desktop-sized window; its autoexec runs the default bindings a first run would,
    // then the lines given.
    bool StartWindowed(int width, int height, const std::vector<std::string>& extra, const std::string& autoexec = "")
    {
        const std::filesystem::path user = m_home / ".local" / "share" / "Oxbeam Studios" / "Corvath TQ";
        std::filesystem::create_directories(user);
        std::ofstream(user / "zadengine.cfg", std::ios::binary)
            << "seta v_windowed \"1\"\nseta v_width \"" << width << "\"\nseta v_height \"" << height << "\"\n";
        std::ofstream(user / "autoexec.cfg", std::ios::binary) << "exec default.cfg\n" << autoexec;
        return Start(extra);
    }

    std::string Log() const { return ReadTextFile(m_work / "stdout.txt"); }
    std::string Errors() const { return ReadTextFile(m_work / "stderr.txt") + ReadTextFile(m_root / "inherited.err"); }
    size_t Count(const std::string& text) const { return CountInLog(Log(), text); }

    // The end of a log, without its tic lines.
    static std::string Tail(const std::string& log) { return LogTailWithoutTics(log); }
    // The end of this game's log for a report: without its tic lines and the lines SkipInReports
    // named.
    std::string Report() const { return LogTailWithoutTics(Log(), m_skipInReports); }

    // Waits until the log holds the text count times (the timeout scaled by the machine's
    // slowness).
    testing::AssertionResult WaitForLog(const std::string& text,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(45), size_t count = 1)
    {
        return WaitForLogText([this] { return Log(); }, text, timeout, count, m_pid, m_name,
                              [this](const std::string& log) { return LogTailWithoutTics(log, m_skipInReports); });
    }

    // Finds the game's window, moves it to its place on the screen and opens the console.
    testing::AssertionResult OpenConsole()
    {
        // The first start-up measures the machine's slowness (support/processWatch.h), by which
        // every deadline here is scaled; until one has, only the game's end limits the wait.
        const bool measured = Slowness::Measured();
        if (testing::AssertionResult up = WaitForLog("Running game session",
                                                     measured ? std::chrono::milliseconds(std::chrono::seconds(90))
                                                              : std::chrono::milliseconds(kLongestWait));
            !up) {
            return up;
        }
        if (!measured) {
            const long long ticks = ProcessTreeCpuTicks(m_pid);
            Slowness::NoteStartUp(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started),
                ticks > 0 ? double(ticks) / double(sysconf(_SC_CLK_TCK)) : 0.0);
        }
        const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(45));
        std::string ids;
        while (!Xdo({"search", "--all", "--onlyvisible", "--pid", std::to_string(m_pid), "--name", "^Corvath TQ - "},
                    &ids, m_root) ||
               ids.empty()) {
            if (std::chrono::steady_clock::now() > end) {
                return testing::AssertionFailure() << m_name << ": no game window";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // A back end that falls back replaces the first window: the newest one is the game's.
        std::istringstream list(ids);
        for (std::string id; std::getline(list, id);) {
            if (!id.empty()) {
                m_window = id;
            }
        }
        Xdo({"windowmove", m_window, std::to_string(m_x), "0"});
        if (!Focus() || !Xdo({"key", "grave"})) {
            return testing::AssertionFailure() << m_name << ": could not open the console";
        }
        return testing::AssertionSuccess();
    }

    // Raises the window, gives it the keyboard focus (no window manager runs) and clicks into it.
    bool Focus()
    {
        return Xdo({"windowraise", m_window}) && Xdo({"windowfocus", "--sync", m_window}) &&
               Xdo({"mousemove", "--window", m_window, "20", "20", "click", "1"});
    }

    // Types the lines into the open console, each followed by Return.
    testing::AssertionResult Type(const std::vector<std::string>& lines)
    {
        if (!Focus()) {
            return testing::AssertionFailure() << m_name << ": could not focus the window";
        }
        for (const std::string& line : lines) {
            if (!Xdo({"type", "--delay", "5", line}) || !Xdo({"key", "Return"})) {
                return testing::AssertionFailure() << m_name << ": could not type \"" << line << "\"";
            }
            // A command that changes the game's state (returntotitle) runs its change on the
            // next frames; the next line waits for them, half a second of the game's time (a game
            // that has ended, after "quit", ends the wait at once).
            (void)WaitTics(kTicsPerSecond / 2);
        }
        return testing::AssertionSuccess();
    }

    // Gives the window the keyboard focus without touching the mouse (which would turn a ship in
    // flight) and sends the xdotool key actions.
    bool Keys(const std::vector<std::string>& actions)
    {
        return Xdo({"windowfocus", "--sync", m_window}) && Xdo(actions);
    }

    // Types the line until the log holds expect once more than before it (keys typed on a loaded
    // machine can be lost): at most tries times, each waiting up to timeout of the game's time (a
    // game that runs slowly runs the command late, and is not typed at again meanwhile).
    testing::AssertionResult Command(const std::string& line, const std::string& expect,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30), int tries = 3)
    {
        const size_t before = Count(expect);
        const int tics = int(timeout.count() * kTicsPerSecond / 1000);
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (!Type({line})) {
                continue;
            }
            if (WithinTics(tics, [&] { return Count(expect) > before; })) {
                return testing::AssertionSuccess();
            }
            if (ProcessEnded(m_pid)) {
                break;
            }
        }
        return testing::AssertionFailure() << m_name << ": \"" << line << "\" never gave \"" << expect
                                           << "\"; the log ends:\n"
                                           << Report();
    }

    // A mark of the game's own time: the count of its log's tic lines so far.
    size_t TicMark() const { return Count(kTicLine); }

    // Whether the game has run at least the given tics since the mark.
    bool RanSince(size_t mark, int tics) const { return TicMark() >= TicLinesAfter(mark, tics); }

    // Waits until ready says so, for at most the given tics of the game's time from now, running
    // step between looks (a short sleep when there is none). It ends early, failing, when the
    // game has ended or has logged no tic line for kTicStall (scaled): a game that goes on
    // counting its tics is waited for however busy the machine has become; kLongestWait is the
    // backstop.
    testing::AssertionResult WithinTics(int tics, const std::function<bool()>& ready,
                                        const std::function<void()>& step = {})
    {
        return AwaitTics(tics, ready, step);
    }

    // Waits until the game has run the given tics more (step runs between looks).
    testing::AssertionResult WaitTics(int tics, const std::function<void()>& step = {})
    {
        return AwaitTics(tics, {}, step);
    }

    // The ship report of "bugit name" (console open), "" when it never came.
    std::string BugReport(const std::string& name)
    {
        if (!Command("bugit " + name, name + ".txt", std::chrono::seconds(15), 2)) {
            return "";
        }
        // The game logs the file's name once it has written it.
        return ReadTextFile(m_base / (name + ".txt"));
    }

    // Waits until "bugit" reports a ship of the console's player (the level has begun), asking
    // once a second of the game's time, for at most the given time of it.
    testing::AssertionResult WaitForShip(const std::string& tag,
                                         std::chrono::seconds timeout = std::chrono::seconds(90))
    {
        const size_t mark = TicMark();
        for (int attempt = 0; !RanSince(mark, int(timeout.count()) * kTicsPerSecond); ++attempt) {
            const std::string report = BugReport(tag + "_ship" + std::to_string(attempt));
            if (report.find("bugitgo ") != std::string::npos) {
                return testing::AssertionSuccess();
            }
            if (ProcessEnded(m_pid) || !WaitTics(kTicsPerSecond)) {
                break;
            }
        }
        return testing::AssertionFailure() << m_name << ": no ship; the log ends:\n" << Report();
    }

    // Types "quit" and waits for the end; the exit code (-1 when it had to be killed).
    int Quit()
    {
        if (m_pid <= 0) {
            return -1;
        }
        const size_t unknown = Count("Unknown command: ");
        Type({"quit"});
        const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(30));
        while (!ProcessEnded(m_pid) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!ProcessEnded(m_pid)) {
            // An open console whose line held keys typed while it was meant to be closed ran
            // "<keys>quit" as an unknown command: its line is empty now. A console that was
            // closed took the line as keys of the game: open it. Then quit again.
            if (Count("Unknown command: ") == unknown) {
                Keys({"key", "grave"});
            }
            Type({"quit"});
        }
        const int code = WaitForHelper(m_pid, std::chrono::seconds(60));
        m_pid = -1;
        return code;
    }

    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    // The port the hosted game took, from "Server spawned on port N" (0 when not there).
    int HostPort() const
    {
        const std::string log = Log();
        const size_t at = log.find("Server spawned on port ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 23);
    }

    // The package hash the game built, from "Archive key built <hash>" ("" when not there).
    std::string PackageHash() const
    {
        const std::string log = Log();
        const size_t at = log.find("Archive key built ");
        return at == std::string::npos ? std::string() : log.substr(at + 18, log.find_first_of("\r\n", at) - at - 18);
    }

private:
    bool Xdo(const std::vector<std::string>& args, std::string* output = nullptr,
             const std::filesystem::path& scratch = {})
    {
        return RunXdotool(sMultiplayerDisplay, args, output, scratch);
    }

    // WithinTics (ready given: true once it says so) and WaitTics (no ready: true once the tics
    // have run).
    testing::AssertionResult AwaitTics(int tics, const std::function<bool()>& ready, const std::function<void()>& step)
    {
        const size_t mark = TicMark();
        size_t seen = mark;
        const auto backstop = std::chrono::steady_clock::now() + kLongestWait;
        auto deadline = std::chrono::steady_clock::now() + Scaled(kTicStall);
        for (;;) {
            if (ready && ready()) {
                return testing::AssertionSuccess();
            }
            if (RanSince(mark, tics)) {
                if (!ready) {
                    return testing::AssertionSuccess();
                }
                return testing::AssertionFailure() << m_name << ": not within " << tics
                                                   << " tics of the game (to its tic " << LastLoggedTic(Log())
                                                   << "); the log ends:\n"
                                                   << Report();
            }
            const auto now = std::chrono::steady_clock::now();
            if (const size_t lines = TicMark(); lines > seen) {
                seen = lines;
                deadline = std::min(backstop, now + Scaled(kTicStall));
            }
            if (ProcessEnded(m_pid) || now > deadline) {
                return testing::AssertionFailure()
                       << m_name << (ProcessEnded(m_pid) ? " ended" : " stopped counting its tics") << " after "
                       << (seen - mark) * kTicLogInterval << " of " << tics << " tics; the log ends:\n"
                       << Report();
            }
            if (step) {
                step();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    std::filesystem::path m_root, m_work, m_home, m_base;
    std::string m_name;
    int m_x;
    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_started{};
    std::string m_window;
    std::vector<std::string> m_skipInReports;
};
#endif

} // namespace zadTest
