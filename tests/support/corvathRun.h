// The game executable as a player runs it, for the app tests (tests/app): the real corvath with the
// base package beside it, under a private X server (Xvfb, which each test executable starts with
// its global environment, XvfbEnvironment), in a temporary working directory with a temporary home
// (so the per-user folder is $XDG_DATA_HOME/Oxbeam Studios/Corvath TQ/). The fixture CorvathTest
// starts the game, types into it and waits on it; a test file derives its own fixtures from it.
//
// A run ends in one of two ways: "quit" in "autoexec.cfg" (executed during the game's start-up,
// before the window exists), or the console: once the game window exists the test focuses it
// and types into the drop-down console with xdotool (package xdotool), as a player would.
//
// A busy machine makes every step slower, so nothing here waits on a fixed clock alone: a game
// counts as hung only when its logs have not grown and its CPU time has not advanced for
// zadTest::kStallLimit (support/processWatch.h), a wait for the game fails at once when the game
// has ended, and every fixed deadline is scaled (zadTest::Scaled) by the slowness that the game's
// first start-up in this process measured.
#pragma once

#include "support/childProcess.h"
#include "support/decodedImage.h"
#include "support/gameTics.h"
#include "support/processWatch.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kCorvath = ZAD_CORVATH_EXE;
// Nothing in a run should take long on an idle machine (the deadlines are scaled by the
// machine's slowness); a run that takes longer while it still makes progress has not ended as
// it should, one that stops making progress has hung.
constexpr auto kRunTimeout = 60s;
// The start-up to the main loop on an idle machine, with room to spare.
constexpr auto kStartUpTimeout = 45s;
using zadTest::Scaled;
// The game's time (support/gameTics.h): what depends on it waits for its tics (WaitTics).
using zadTest::kTicLine;
using zadTest::kTicLogInterval;
using zadTest::kTicsPerSecond;
using zadTest::LastLoggedTic;
using zadTest::TicLines;

// ----------------------------------------------------------------------------------------------
// The X server

inline zadTest::Xvfb sXvfbServer;
inline std::string sDisplay;

// Each test executable of the game registers it as its global environment, once (every test file
// of tests/app that uses CorvathTest keeps an executable of its own).
class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sDisplay = sXvfbServer.Start("640x480x24");
        ASSERT_FALSE(sDisplay.empty()) << "Xvfb (package xvfb) is needed by these tests";
    }

    void TearDown() override { sXvfbServer.Stop(); }
};

// ----------------------------------------------------------------------------------------------
// Files

inline std::string ReadFile(const fs::path& path)
{
    return zadTest::ReadTextFile(path);
}

inline void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Whether a log line begins with the "hh:mm:ss: " time stamp.
inline bool HasStamp(const std::string& line)
{
    if (line.size() < 10) {
        return false;
    }
    for (size_t i : {0, 1, 3, 4, 6, 7}) {
        if (line[i] < '0' || line[i] > '9') {
            return false;
        }
    }
    return line[2] == ':' && line[5] == ':' && line[8] == ':' && line[9] == ' ';
}

// The lines of a log written to "stdout.txt", each without its time stamp, and without the
// game's tic lines.
inline std::vector<std::string> LogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string bare = HasStamp(line) ? line.substr(10) : line;
        if (bare.rfind(kTicLine, 0) == 0) {
            continue;
        }
        lines.push_back(std::move(bare));
    }
    return lines;
}

// The last tic the log shows before the first line that holds text (-1 when there is no tic line
// before it or no such line): the game had run at least this many tics when the line came, and
// fewer than this and cl_logTics more.
inline long LoggedTicBefore(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos) {
        return -1;
    }
    return LastLoggedTic(log.substr(0, at));
}

// Every print starts with a stamp. A print may hold several lines, so only lines that follow
// a line whose print ended there must carry one: here, every non-empty line.
inline bool HasStampOnEveryPrint(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && !HasStamp(line)) {
            return false;
        }
    }
    return true;
}

// Replaces the value of one "seta" line and drops the lines that contain drop.
inline std::string EditConfig(const std::string& config, const std::string& name, const std::string& value,
                              const std::string& drop)
{
    std::string out;
    size_t at = 0;
    while (at < config.size()) {
        size_t end = config.find('\n', at);
        end = end == std::string::npos ? config.size() : end + 1;
        const std::string line = config.substr(at, end - at);
        at = end;
        if (line.find(drop) != std::string::npos) {
            continue;
        }
        if (line.rfind("seta " + name + " ", 0) == 0) {
            out += "seta " + name + " \"" + value + "\"\r\n";
        } else {
            out += line;
        }
    }
    return out;
}

// Checks that each wanted text appears in a line of its own, in the given order, each after
// the one before. Returns the index of every match (or stops at the first one missing).
inline testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t from = 0;
    for (const std::string& text : wanted) {
        size_t i = from;
        while (i < lines.size() && lines[i].find(text) == std::string::npos) {
            ++i;
        }
        if (i == lines.size()) {
            std::ostringstream message;
            message << "\"" << text << "\" not found after line " << from << " of the log:\n";
            for (size_t n = 0; n < lines.size(); ++n) {
                message << "  " << n << ": " << lines[n] << "\n";
            }
            return testing::AssertionFailure() << message.str();
        }
        from = i + 1;
    }
    return testing::AssertionSuccess();
}

inline size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// ----------------------------------------------------------------------------------------------
// Child processes

// Starts a program with the given environment additions; standard streams go to files (or
// /dev/null), the working directory is dir (support/childProcess.h).
inline pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const fs::path& dir, const fs::path& out, const fs::path& err)
{
    return zadTest::SpawnProcess(args, env, dir, out, err);
}

struct Exit {
    bool exited = false; // ended by itself (not killed by us for hanging)
    int code = -1;       // exit code when it exited normally
    int signal = 0;      // signal that ended it, if any
};

// Waits for the process; kills it when it runs past the time-out (scaled by the machine's
// slowness).
inline Exit WaitFor(pid_t pid, std::chrono::milliseconds timeout)
{
    Exit result;
    const auto end = std::chrono::steady_clock::now() + Scaled(timeout);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result.exited = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            return result;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (WIFEXITED(status)) {
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Runs xdotool against the test's X server; true when it succeeded.
inline bool XdoTool(const std::vector<std::string>& args, std::string* output = nullptr, const fs::path& scratch = {})
{
    std::vector<std::string> full = {"xdotool"};
    full.insert(full.end(), args.begin(), args.end());
    const fs::path out = scratch.empty() ? fs::path() : scratch / "xdotool.out";
    const pid_t pid = Spawn(full, {{"DISPLAY", sDisplay}}, {}, out, {});
    if (pid < 0) {
        return false;
    }
    const Exit e = WaitFor(pid, 20s);
    if (output && !out.empty()) {
        *output = ReadFile(out);
    }
    return e.exited && e.code == 0;
}

// Clicks into a window, which gives it the keyboard focus. The server takes the pointer's move
// and the click in the order sent, so nothing is waited for between them; "--sync" would wait
// for the pointer to be seen away from where it was, which a game that warps the pointer back
// (a hostile setting grabs the mouse) can keep from happening until xdotool gives up (15 s).
inline bool ClickWindow(const std::string& window)
{
    return XdoTool({"mousemove", "--window", window, "20", "20", "click", "1"});
}

// ----------------------------------------------------------------------------------------------
// The fixture: a temporary working directory, home and base directory per test.

struct GameRun {
    Exit exit;
    std::string log;                // stdout.txt
    std::vector<std::string> lines; // its lines without time stamps
    std::string errors;             // stderr.txt
    std::string console;            // what reached the inherited standard error before the redirect
    fs::path work;                  // the working directory it ran in
};

// A run of the game that several tests look at, each for what it checks, with the folders it
// ran in.
struct SharedRun {
    GameRun run;
    fs::path root, user, base;
    std::map<std::string, std::string> env; // the game's further environment
    std::string maker;                      // the test that made it
};

// The files a run's log reports as saved screenshots, in order.
inline std::vector<fs::path> SavedScreenshots(const std::string& log)
{
    std::vector<fs::path> paths;
    const std::string marker = "Saved Screenshot ";
    for (const std::string& line : LogLines(log)) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) {
            paths.emplace_back(line.substr(at + marker.size()));
        }
    }
    return paths;
}

// A screenshot the log reports as saved, with the game tics its frame may show: the frame is
// drawn after a tic, first to last. Every tic line up to that tic comes before the report; the
// report is written while the game runs the next frame's tics (at most maxFrameTics of them, the
// run's cl_maxlatetics), whose lines may come before it too. So however late the key or command
// that asked for it arrived, the log says at which moment of the game's time the picture is.
struct SavedShot {
    fs::path path;
    long first = 0;
    long last = 0;
};

inline std::vector<SavedShot> SavedScreenshotTics(const std::string& log, int maxFrameTics)
{
    std::vector<SavedShot> shots;
    const std::string marker = "Saved Screenshot ";
    size_t waiting = 0; // the shots from here on have not seen a tic line after them yet
    long lastTic = -1;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::string bare = HasStamp(line) ? line.substr(10) : line;
        if (bare.rfind(kTicLine, 0) == 0) {
            lastTic = std::strtol(bare.c_str() + std::strlen(kTicLine), nullptr, 10);
            for (; waiting < shots.size(); ++waiting) {
                shots[waiting].last = std::min(shots[waiting].last, lastTic - 1);
            }
            continue;
        }
        if (const size_t at = bare.find(marker); at != std::string::npos) {
            SavedShot shot;
            shot.path = bare.substr(at + marker.size());
            shot.first = std::max(0L, lastTic - long(maxFrameTics));
            shot.last = lastTic < 0 ? std::numeric_limits<long>::max() : lastTic + kTicLogInterval - 1;
            shots.push_back(std::move(shot));
        }
    }
    return shots;
}

class CorvathTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sDisplay.empty());
        ASSERT_EQ(access(kCorvath, X_OK), 0) << kCorvath;
        ASSERT_TRUE(MakeFolders());
    }

    // A temporary working directory, home and per-user folder.
    bool MakeFolders()
    {
        char pattern[] = "/tmp/corvath_app_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return false;
        }
        m_root = pattern;
        m_work = m_root / "work";
        m_home = m_root / "home";
        m_dataHome = m_home / ".local" / "share";
        m_user = m_dataHome / "Oxbeam Studios" / "Corvath TQ";
        fs::create_directories(m_work);
        fs::create_directories(m_user);
        return true;
    }

    // The files of a failed run are kept for a look, and those of every run when ZAD_KEEP_RUNS
    // is set.
    void TearDown() override
    {
        std::error_code ignored;
        if (!HasFailure() && !std::getenv("ZAD_KEEP_RUNS")) {
            fs::remove_all(m_root, ignored);
        } else {
            std::printf("kept the run's files in %s\n", m_root.c_str());
        }
        sSharedFailed = sSharedFailed || (HasFailure() && m_usedShared);
    }

    // The shared runs' folders go with the suite, unless a test that looked at them failed.
    static void TearDownTestSuite()
    {
        for (const auto& [key, shared] : sSharedRuns) {
            std::error_code ignored;
            if (!sSharedFailed && !std::getenv("ZAD_KEEP_RUNS")) {
                fs::remove_all(shared.root, ignored);
            } else {
                std::printf("kept the files of the shared run \"%s\" in %s\n", key.c_str(), shared.root.c_str());
            }
        }
        sSharedRuns.clear();
        sSharedFailed = false;
    }

    // What makes a shared run: the files written into its folders before the start (prepare; the
    // run's base directory is set when it has a private one), the game's arguments beyond the base
    // path, and what is done while it runs (play; by default the lines are typed into the console).
    // The last thing typed should end the run ("quit").
    using Prepare = std::function<void(SharedRun&)>;
    using Play = std::function<void(const SharedRun&)>;
    struct RunPlan {
        std::vector<std::string> lines;
        bool privateBase = false;
        Prepare prepare;
        std::vector<std::string> args;
        Play play;
    };

    // The run that RunAndType(lines) makes in fresh folders (with a private base directory when
    // privateBase is set; prepare writes files into the folders first), made once in this process
    // for the key and kept: the tests that check different things of one run start the game once
    // between them.
    const SharedRun& SharedRunAndType(const std::string& key, const std::vector<std::string>& lines, bool privateBase,
                                      const Prepare& prepare = {})
    {
        RunPlan plan;
        plan.lines = lines;
        plan.privateBase = privateBase;
        plan.prepare = prepare;
        return SharedRunOf(key, plan);
    }

    // The run of the plan, made once in this process for the key (see SharedRunAndType). While it
    // is made, the fixture's folders are the run's own, so play may use TypeMore, WaitForLog and
    // m_work as a test's own run does.
    const SharedRun& SharedRunOf(const std::string& key, const RunPlan& plan)
    {
        m_usedShared = true;
        if (const auto found = sSharedRuns.find(key); found != sSharedRuns.end()) {
            std::printf("looks at the run \"%s\" that %s made (in %s)\n", key.c_str(), found->second.maker.c_str(),
                        found->second.root.c_str());
            return found->second;
        }
        const fs::path root = m_root, work = m_work, home = m_home, dataHome = m_dataHome, user = m_user;
        const std::map<std::string, std::string> extraEnv = m_extraEnv;
        const std::string window = m_window;
        const GameWatch game = m_game;
        SharedRun shared;
        const testing::TestInfo* maker = testing::UnitTest::GetInstance()->current_test_info();
        shared.maker = std::string(maker->test_suite_name()) + "." + maker->name();
        if (MakeFolders()) {
            shared.root = m_root;
            shared.user = m_user;
            std::vector<std::string> args;
            if (plan.privateBase) {
                shared.base = PrivateBaseDirectory();
                args = {"-basepath", shared.base.string()};
            }
            args.insert(args.end(), plan.args.begin(), plan.args.end());
            if (plan.prepare) {
                plan.prepare(shared);
            }
            m_extraEnv = shared.env;
            const pid_t pid = Start(args);
            EXPECT_GT(pid, 0);
            if (pid > 0) {
                if (plan.play) {
                    plan.play(shared);
                } else {
                    EXPECT_TRUE(TypeIntoConsole(plan.lines));
                }
                shared.run = Collect(pid);
            }
        } else {
            ADD_FAILURE() << "no folders for the shared run \"" << key << "\"";
        }
        m_root = root;
        m_work = work;
        m_home = home;
        m_dataHome = dataHome;
        m_user = user;
        m_extraEnv = extraEnv;
        m_window = window;
        m_game = game;
        return sSharedRuns.emplace(key, std::move(shared)).first->second;
    }

    // "map alpha" with developer on under a private base directory, then the level's debug dumps,
    // its mission texts and trigger variables from a cleared console and a screenshot: checked by
    // MapAlphaLoadsTheImportedLevelFromTheBasePackage for the level's files and rooms and by
    // MapAlphaShowsItsMissionTextsInGreenAndDumpsItsTriggers for its texts and triggers. A name
    // that is not a plain map name is typed first, to be refused before it becomes a path.
    RunPlan AlphaLevelPlan()
    {
        RunPlan plan;
        plan.privateBase = true;
        // Without the real-time lights: the pulsing and flickering ones change the pictures that
        // are compared.
        plan.args = {"-setvar", "developer", "1", "+r_vertexLighting", "0"};
        plan.play = [this](const SharedRun&) {
            EXPECT_TRUE(TypeIntoConsole({"map ../secret", "map alpha"}));
            // The level change happens on a later game tic than the command: the dump is asked
            // for until the level answers.
            bool dumped = false;
            const auto deadline = std::chrono::steady_clock::now() + Scaled(90s + m_extraTime);
            while (!dumped && std::chrono::steady_clock::now() < deadline) {
                EXPECT_TRUE(TypeMore({"dumpdirectvisibility"}));
                dumped = WaitForLog("Wrote \"alpha_directvisibility.txt\"", 3s);
            }
            EXPECT_TRUE(dumped);
            // The level fades in from black over its first second of game time: the pictures
            // below are taken once it is over, however few tics a fast machine needed for the
            // commands.
            EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
            EXPECT_TRUE(TypeMore({"dumpleveltriggertofile"}));
            EXPECT_TRUE(WaitForFile(m_work / "alpha_triggers.txt"));
            // The developer line of a changed variable has no line end: the log shows it once the
            // next line is written.
            EXPECT_TRUE(TypeMore(
                {"clear", "g_missionname", "g_missiondesc", "settriggervar visits 1", "settriggervar nothing 1"}));
            EXPECT_TRUE(WaitForLog("No var named nothing was found"));
            EXPECT_TRUE(TypeMore({"screenshot"}));
            EXPECT_TRUE(WaitForLog("Saved Screenshot "));
            // The hall camera's inset: the view with the console closed (F12 takes a screenshot),
            // then "testlevelcamera 0" ("-1" first, which changes nothing) and the view again.
            EXPECT_TRUE(TypeMore({"clear", "testlevelcamera -1"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}));
            EXPECT_TRUE(WaitForLog("shot001"));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"testlevelcamera 0"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}));
            EXPECT_TRUE(WaitForLog("shot002"));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"quit"}));
        };
        return plan;
    }

    // A base directory of its own that holds (a link to) the build's base package, so that
    // files the game writes under its base path land in the test's folder.
    fs::path PrivateBaseDirectory()
    {
        const fs::path base = m_root / "base";
        fs::create_directories(base);
        const fs::path package = fs::path(kCorvath).parent_path() / "CorvathTQ.zpf";
        fs::create_symlink(package, base / "CorvathTQ.zpf");
        return base;
    }

    pid_t Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> full = {kCorvath};
        full.insert(full.end(), args.begin(), args.end());
        // The tic count in the log, every kTicLogInterval tics (see WaitTics); first, as an
        // argument that takes a list ("-file") takes the words after it up to the next option.
        if (std::find(args.begin(), args.end(), "+cl_logTics") == args.end()) {
            full.insert(full.begin() + 1, {"+cl_logTics", std::to_string(kTicLogInterval)});
        }
        // The start-up movies take the first keys typed (they skip them); a run that does not ask
        // for them goes straight to the game.
        if (std::find(args.begin(), args.end(), "g_showintromovie") == args.end() &&
            std::find(args.begin(), args.end(), "+g_showintromovie") == args.end()) {
            full.insert(full.end(), {"+g_showintromovie", "0"});
        }
        std::map<std::string, std::string> env = {
            {"DISPLAY", sDisplay},      {"HOME", m_home.string()},   {"XDG_DATA_HOME", m_dataHome.string()},
            {"SDL_VIDEODRIVER", "x11"}, {"ZAD_NONINTERACTIVE", "1"},
        };
        env.insert(m_extraEnv.begin(), m_extraEnv.end());
        // Remove what an earlier run left in the working directory.
        std::error_code ignored;
        fs::remove(m_work / "stdout.txt", ignored);
        fs::remove(m_work / "stderr.txt", ignored);
        const pid_t pid = Spawn(full, env, m_work, m_root / "inherited.out", m_root / "inherited.err");
        m_game = GameWatch{};
        if (pid > 0) {
            m_game.progress = zadTest::ProcessWatch(pid, {m_work / "stdout.txt", m_work / "stderr.txt",
                                                          m_root / "inherited.out", m_root / "inherited.err"});
            m_game.started = std::chrono::steady_clock::now();
            // A start-up that compiles every program says nothing about the machine.
            m_game.startUpNoted = m_extraTime.count() > 0;
        }
        return pid;
    }

    // Waits for the game to end and reads what it left. It is killed when it has hung (no log
    // output and no CPU time for zadTest::kStallLimit) or when, still making progress, it has not
    // ended kRunTimeout (plus m_extraTime) after the wait began, scaled by the machine's slowness
    // (before a start-up has measured that, only a hang or zadTest::kLongestWait ends the wait).
    GameRun Collect(pid_t pid)
    {
        GameRun run;
        run.exit = WaitForGame(pid);
        run.work = m_work;
        run.log = ReadFile(m_work / "stdout.txt");
        run.lines = LogLines(run.log);
        run.errors = ReadFile(m_work / "stderr.txt");
        run.console = ReadFile(m_root / "inherited.err");
        return run;
    }

    // Runs the game until it ends by itself.
    GameRun RunToEnd(const std::vector<std::string>& args = {})
    {
        const pid_t pid = Start(args);
        EXPECT_GT(pid, 0);
        return pid > 0 ? Collect(pid) : GameRun{};
    }

    Exit WaitForGame(pid_t pid)
    {
        zadTest::ProcessWatch progress =
            m_game.progress.Pid() == pid ? m_game.progress : zadTest::ProcessWatch(pid, {});
        const auto begin = std::chrono::steady_clock::now();
        const std::chrono::milliseconds limit =
            zadTest::Slowness::Measured() ? Scaled(kRunTimeout + m_extraTime) : zadTest::kLongestWait;
        Exit result;
        int status = 0;
        for (;;) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                result.exited = true;
                break;
            }
            if (r < 0 && errno != EINTR) {
                return result;
            }
            std::string why;
            if (!progress.Progressing()) {
                why = "the game hung: " + progress.Report();
            } else if (std::chrono::steady_clock::now() - begin > limit) {
                why = "the game was still running " + std::to_string(limit.count() / 1000) +
                      " s after it should have ended; its threads:\n" + zadTest::DescribeThreads(pid) +
                      zadTest::ThreadBacktraces(pid);
            }
            if (!why.empty()) {
                ADD_FAILURE() << why << LastLogLines();
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (WIFEXITED(status)) {
            result.code = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        return result;
    }

    // The last lines of the game's log, for a report.
    std::string LastLogLines() const
    {
        const std::vector<std::string> lines = LogLines(ReadFile(m_work / "stdout.txt"));
        std::string text = "\nthe log's last lines:\n";
        for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) {
            text += "  " + lines[i] + "\n";
        }
        return text;
    }

    // The game's start-up, once its log shows the main loop, measures the machine's slowness.
    void NoteStartUp(const std::string& log)
    {
        if (!m_game.startUpNoted && m_game.progress.Pid() > 0 &&
            log.find("Running game session") != std::string::npos) {
            m_game.startUpNoted = true;
            const long long ticks = zadTest::ProcessTreeCpuTicks(m_game.progress.Pid());
            zadTest::Slowness::NoteStartUp(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - m_game.started),
                                           ticks > 0 ? double(ticks) / double(sysconf(_SC_CLK_TCK)) : 0.0);
        }
    }

    // Why a wait for the game should stop (empty while it should go on): the game has ended, it
    // has hung, or the deadline has passed.
    std::string WhyStopWaiting(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit)
    {
        if (m_game.progress.Pid() > 0) {
            if (zadTest::ProcessEnded(m_game.progress.Pid())) {
                return "the game ended" + LastLogLines();
            }
            if (!m_game.progress.Progressing()) {
                return "the game hung: " + m_game.progress.Report() + LastLogLines();
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            char factor[32];
            std::snprintf(factor, sizeof(factor), "%.2f", zadTest::Slowness::Factor());
            return "not within " + std::to_string(limit.count() / 1000) + " s (the machine's slowness: " + factor + ")";
        }
        return {};
    }

    // Waits until "stdout.txt" holds the text (the log is line-buffered), for at most the
    // timeout scaled by the machine's slowness, and no longer than the game runs and makes
    // progress.
    testing::AssertionResult WaitForLog(const std::string& text, std::chrono::milliseconds timeout = 45s)
    {
        return WaitForLogWithin(text, Scaled(timeout));
    }

    // WaitForLog with a limit that is not scaled.
    testing::AssertionResult WaitForLogWithin(const std::string& text, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string log = ReadFile(m_work / "stdout.txt");
            NoteStartUp(log);
            if (log.find(text) != std::string::npos) {
                return testing::AssertionSuccess();
            }
            if (const std::string why = WhyStopWaiting(deadline, limit); !why.empty()) {
                // The last lines may have come just before the end.
                if (ReadFile(m_work / "stdout.txt").find(text) != std::string::npos) {
                    return testing::AssertionSuccess();
                }
                return testing::AssertionFailure() << "\"" << text << "\" never appeared in stdout.txt: " << why;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // Waits until the game has started its main loop ("Running game session"). The first start-up
    // measures the machine's slowness, so until one has, only the game's progress counts; after
    // that the start-up has kStartUpTimeout (plus m_extraTime) scaled by the slowness.
    testing::AssertionResult WaitForStartUp()
    {
        return WaitForLogWithin("Running game session", zadTest::Slowness::Measured()
                                                            ? Scaled(kStartUpTimeout + m_extraTime)
                                                            : std::chrono::milliseconds(zadTest::kLongestWait));
    }

    // Waits until the game has run at least the given number of tics more (counted by the tic
    // lines its log gains, so a count that a loaded save sets back does not matter): the game's
    // own time, which a loaded machine stretches. As WaitForLog, the wait ends when the game ends
    // or hangs. Its limit is the timeout scaled by the machine's slowness, and it starts again
    // with every tic line the log gains: a game that goes on counting tics is waited for however
    // much busier the machine has become since the start-up measured it, one that stops counting
    // (paused, stuck in a menu) fails. kLongestWait is the backstop.
    testing::AssertionResult WaitTics(int tics, std::chrono::milliseconds timeout = 30s)
    {
        size_t seen = TicLines(ReadFile(m_work / "stdout.txt"));
        const size_t from = seen;
        const size_t wanted = zadTest::TicLinesAfter(from, tics);
        const std::chrono::milliseconds limit = Scaled(timeout);
        const auto backstop = std::chrono::steady_clock::now() + zadTest::kLongestWait;
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string log = ReadFile(m_work / "stdout.txt");
            const size_t now = TicLines(log);
            if (now >= wanted) {
                return testing::AssertionSuccess();
            }
            if (now > seen) {
                seen = now;
                deadline = std::min(backstop, std::chrono::steady_clock::now() + limit);
            }
            if (const std::string why = WhyStopWaiting(deadline, limit); !why.empty()) {
                return testing::AssertionFailure()
                       << "the game did not run " << tics << " tics (from the log's tic " << LastLoggedTic(log) << ", "
                       << (now - from) * kTicLogInterval << " counted): " << why;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    // A wait for what the game shows that stands for a span of the game's time: it goes on until
    // the game has run the span's tics and the span (scaled by the machine's slowness) has passed
    // on the clock, so that a loaded machine, which runs fewer tics a second, waits longer. It ends
    // early when the game ends or hangs (the process watch); kLongestWait is only a backstop for a
    // game that runs without counting tics.
    struct GameSpan {
        size_t ticLines = 0; // the count of the log's tic lines at the span's end
        std::chrono::milliseconds time{0};
        std::chrono::steady_clock::time_point deadline{};
        std::chrono::steady_clock::time_point backstop{};
    };

    GameSpan SpanOfGame(std::chrono::milliseconds time)
    {
        const long long tics = time.count() * kTicsPerSecond / 1000;
        const auto now = std::chrono::steady_clock::now();
        return {TicLines(ReadFile(m_work / "stdout.txt")) + size_t((tics + kTicLogInterval - 1) / kTicLogInterval),
                time, now + Scaled(time), now + zadTest::kLongestWait};
    }

    // Why a wait over the span should stop: empty while it goes on.
    std::string WhySpanIsOver(const GameSpan& span)
    {
        if (std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            return why;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now > span.backstop) {
            return "the game did not run " + std::to_string(span.time.count() / 1000) + " s of its tics within " +
                   std::to_string(zadTest::kLongestWait.count()) + " minutes" + LastLogLines();
        }
        if (now > span.deadline) {
            const std::string log = ReadFile(m_work / "stdout.txt");
            if (TicLines(log) >= span.ticLines) {
                char factor[32];
                std::snprintf(factor, sizeof(factor), "%.2f", zadTest::Slowness::Factor());
                return "not within " + std::to_string(span.time.count() / 1000) + " s of the game's tics (to its tic " +
                       std::to_string(LastLoggedTic(log)) + ") and of the clock (the machine's slowness: " + factor +
                       ")";
            }
        }
        return {};
    }

    // Waits until the log reports count saved screenshots in all, for at most the game's time
    // given (a span of its tics and of the scaled clock); whether they were.
    bool ScreenshotsSaved(size_t count, std::chrono::milliseconds time)
    {
        const GameSpan span = SpanOfGame(time);
        while (SavedScreenshots(ReadFile(m_work / "stdout.txt")).size() < count) {
            if (const std::string why = WhySpanIsOver(span); !why.empty()) {
                std::printf("the screenshots were not all saved: %s\n", why.c_str());
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Pictures spread over the game's time: take asks for a screenshot, and once it is saved and
    // the game has run spacing tics more (at least to its next tic line), for the next, until the
    // game has run the given tics since the first was asked for. A slow machine takes fewer of
    // them, each a little further apart; SavedScreenshotTics says at which tics they are. Whether
    // every one was saved.
    testing::AssertionResult PicturesOverTics(const std::function<bool()>& take, int tics, int spacing)
    {
        const long from = std::max(0L, LastLoggedTic(ReadFile(m_work / "stdout.txt")));
        size_t saved = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        while (LastLoggedTic(ReadFile(m_work / "stdout.txt")) - from < tics) {
            if (!take()) {
                return testing::AssertionFailure() << "no picture could be asked for";
            }
            ++saved;
            // Looked for often: the game runs on while the test waits.
            const GameSpan span = SpanOfGame(30s);
            while (SavedScreenshots(ReadFile(m_work / "stdout.txt")).size() < saved) {
                if (const std::string why = WhySpanIsOver(span); !why.empty()) {
                    return testing::AssertionFailure() << "picture " << saved << " was not saved: " << why;
                }
                std::this_thread::sleep_for(10ms);
            }
            if (testing::AssertionResult waited = WaitTics(spacing); !waited) {
                return waited;
            }
        }
        return testing::AssertionSuccess();
    }

    // Takes screenshots (take asks for one) until one shows what ready looks for, or until the
    // game has run a minute (and a minute, scaled by the machine's slowness, has passed); returns
    // the last one, decoded, and its file in path. So a picture of what the game animates (the
    // level's fade-in, the console going up, a count shown anew) is taken once the animation is
    // over, however slow the machine; when it never is, the last picture fails the test's checks.
    template <typename Take, typename Ready>
    zadTest::DecodedImage ShotWhen(const fs::path& work, const fs::path& scratch, Take take, Ready ready,
                                   fs::path* path = nullptr)
    {
        zadTest::DecodedImage picture;
        const GameSpan span = SpanOfGame(60s);
        std::string why;
        do {
            const size_t before = SavedScreenshots(ReadFile(work / "stdout.txt")).size();
            EXPECT_TRUE(take());
            // The main loop saves the screenshot; it has 30 s of the game's time for that.
            const GameSpan shotSpan = SpanOfGame(30s);
            std::vector<fs::path> saved;
            std::string shotWhy;
            while ((saved = SavedScreenshots(ReadFile(work / "stdout.txt"))).size() == before &&
                   (shotWhy = WhySpanIsOver(shotSpan)).empty()) {
                std::this_thread::sleep_for(100ms);
            }
            if (saved.size() == before) {
                ADD_FAILURE() << "no screenshot was saved: " << shotWhy;
                return picture;
            }
            picture = zadTest::DecodeImage(saved.back(), scratch);
            if (path) {
                *path = saved.back();
            }
        } while (!ready(picture) && (why = WhySpanIsOver(span)).empty());
        return picture;
    }

    // Takes pictures with capture, 300 ms apart, until one meets the condition or the game has
    // run the given time (and that time, scaled by the machine's slowness, has passed on the
    // clock); the last picture, whose checks fail the test when the condition was not met (the
    // output says why the wait ended). A met condition is followed by settleTics of the game's
    // time, for a screen that takes keys only a little after it shows.
    zadTest::DecodedImage PollPictures(const std::function<zadTest::DecodedImage()>& capture,
                                       const std::function<bool(const zadTest::DecodedImage&)>& condition,
                                       std::chrono::milliseconds time, int settleTics = 0)
    {
        zadTest::DecodedImage picture;
        const GameSpan span = SpanOfGame(time);
        for (;;) {
            picture = capture();
            if (condition(picture)) {
                if (settleTics > 0) {
                    EXPECT_TRUE(WaitTics(settleTics));
                }
                return picture;
            }
            if (const std::string why = WhySpanIsOver(span); !why.empty()) {
                std::printf("the picture waited for did not come: %s\n", why.c_str());
                return picture;
            }
            std::this_thread::sleep_for(300ms);
        }
    }

    // Holds a key (xdotool's name) or, for "mouse1" to "mouse3", a mouse button down for the
    // given number of the game's tics.
    testing::AssertionResult HoldFor(const std::string& key, int tics)
    {
        const bool button = key.rfind("mouse", 0) == 0;
        const std::string which = button ? key.substr(5) : key;
        if (!XdoTool({button ? "mousedown" : "keydown", which})) {
            return testing::AssertionFailure() << "xdotool could not press " << key;
        }
        testing::AssertionResult waited = WaitTics(tics);
        if (!XdoTool({button ? "mouseup" : "keyup", which})) {
            return testing::AssertionFailure() << "xdotool could not let go of " << key;
        }
        return waited;
    }

    // Waits until the file exists (as WaitForLog waits).
    testing::AssertionResult WaitForFile(const fs::path& file, std::chrono::milliseconds timeout = 45s)
    {
        return WaitUntil([&] { return fs::exists(file); }, file.string(), timeout);
    }

    // Waits until done() holds (as WaitForLog waits: for at most the timeout scaled by the
    // machine's slowness, and no longer than the game runs and makes progress); what names the
    // wait in a failure.
    testing::AssertionResult WaitUntil(const std::function<bool()>& done, const std::string& what,
                                       std::chrono::milliseconds timeout = 45s)
    {
        const std::chrono::milliseconds limit = Scaled(timeout);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (const std::string why = WhyStopWaiting(deadline, limit); !why.empty()) {
                return done() ? testing::AssertionSuccess()
                              : testing::AssertionFailure() << what << " did not come: " << why;
            }
            std::this_thread::sleep_for(50ms);
        }
        return testing::AssertionSuccess();
    }

    // Types more lines into the console that TypeIntoConsole opened.
    testing::AssertionResult TypeMore(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            if (!XdoTool({"type", "--delay", "5", line}) || !XdoTool({"key", "Return"})) {
                return testing::AssertionFailure() << "xdotool could not type \"" << line << "\"";
            }
        }
        return testing::AssertionSuccess();
    }

    // Waits for the game window to be shown and types each line into the drop-down console (opened with
    // the back-quote key), then Return. The keys wait in the window's event queue until the
    // main loop polls it, after the console has started.
    testing::AssertionResult TypeIntoConsole(const std::vector<std::string>& lines)
    {
        // The window appears once the engine's start-up reached the video step, and a back end
        // that falls back makes it anew: type only into the window of the running game.
        if (testing::AssertionResult running = WaitForStartUp(); !running) {
            return running;
        }
        // On a loaded machine the window can take a while to show, so the search is repeated
        // rather than trusted once.
        std::string ids;
        const auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
        while (!XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root) || ids.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::string all;
                XdoTool({"search", "--name", "."}, &all, m_root);
                return testing::AssertionFailure()
                       << "xdotool (package xdotool) found no game window; windows: " << all;
            }
            std::this_thread::sleep_for(200ms);
        }
        const std::string window = ids.substr(0, ids.find('\n'));
        // The click gives the window the keyboard focus.
        if (!ClickWindow(window)) {
            return testing::AssertionFailure() << "xdotool could not click the game window";
        }
        m_window = window;
        if (!XdoTool({"key", "grave"})) {
            return testing::AssertionFailure() << "xdotool could not press the console key";
        }
        for (const std::string& line : lines) {
            if (!XdoTool({"type", "--delay", "5", line}) || !XdoTool({"key", "Return"})) {
                return testing::AssertionFailure() << "xdotool could not type \"" << line << "\"";
            }
        }
        return testing::AssertionSuccess();
    }

    // Passes the sign-in screen of a fresh per-user folder as a player does (Return, repeated
    // until the screen takes it), so that the profile is read (its defaults) and will be saved;
    // leaves the console open. A level begun from the console before this has no profile.
    testing::AssertionResult PassTheSignIn()
    {
        if (testing::AssertionResult typed = TypeIntoConsole({}); !typed) {
            return typed;
        }
        XdoTool({"key", "grave"});
        const auto deadline = std::chrono::steady_clock::now() + Scaled(60s);
        bool passed = false;
        while (!passed && std::chrono::steady_clock::now() < deadline) {
            XdoTool({"key", "Return"});
            passed = WaitForLog("zadCorvathSignIn::Stop: ", 3s);
        }
        if (!passed) {
            return testing::AssertionFailure() << "the sign-in screen did not end";
        }
        return XdoTool({"key", "grave"}) ? testing::AssertionSuccess()
                                         : testing::AssertionFailure() << "xdotool could not press the console key";
    }

    // Runs the game into its main loop, types the lines into the console and waits for the end.
    // The last line should end the run ("quit").
    GameRun RunAndType(const std::vector<std::string>& lines, const std::vector<std::string>& args = {})
    {
        const pid_t pid = Start(args);
        EXPECT_GT(pid, 0);
        if (pid <= 0) {
            return GameRun{};
        }
        EXPECT_TRUE(TypeIntoConsole(lines));
        return Collect(pid);
    }

    // Further environment of the game's runs.
    std::map<std::string, std::string> m_extraEnv;
    // Time a run may take beyond the usual, for a start-up or command that compiles every program.
    std::chrono::seconds m_extraTime{0};

    // The game started last: its progress, and when it started (for the start-up's time).
    struct GameWatch {
        zadTest::ProcessWatch progress;
        std::chrono::steady_clock::time_point started{};
        bool startUpNoted = false;
    };
    GameWatch m_game;

    // No sanitizer report, no crash log, no assertion report.
    void ExpectCleanRun(const GameRun& run)
    {
        EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
        EXPECT_EQ(run.console.find("AddressSanitizer"), std::string::npos) << run.console;
        EXPECT_FALSE(fs::exists(run.work / "CRASHLOG.TXT"));
        EXPECT_FALSE(fs::exists(run.work / "assert_0000.txt"));
    }

    // After a video restart: waits for a visible game window other than the one typed into before
    // and gives it the keyboard focus (the console keeps its state, so it is not toggled).
    testing::AssertionResult FocusNewWindow()
    {
        // A back end that falls back makes a window and replaces it: a window found can be gone by
        // the time it is clicked, so the search is repeated until a click succeeds.
        const auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
        for (;;) {
            std::string ids;
            std::string window;
            if (XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root)) {
                std::istringstream list(ids);
                for (std::string id; std::getline(list, id);) {
                    if (!id.empty() && id != m_window) {
                        window = id;
                    }
                }
            }
            if (!window.empty() && ClickWindow(window)) {
                m_window = window;
                return testing::AssertionSuccess();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return testing::AssertionFailure() << "no new game window could be clicked";
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    fs::path m_root, m_work, m_home, m_dataHome, m_user;
    std::string m_window;
    bool m_usedShared = false;

    static inline std::map<std::string, SharedRun> sSharedRuns;
    static inline bool sSharedFailed = false;
};

// The engine's start-up as it prints, up to the executed configuration files.
const std::vector<std::string> kStartUpToConfig = {
    "Cvar System Initialized",
    "Runtime Object Initialized",
    "File System Initialized",
    "Warning: zadengine.cfg not found",
    "zadPakFileLocal::LoadZipFile: Loading ",
};

// The shutdown as it prints.
const std::vector<std::string> kShutdown = {
    "Shutting down job manager system", "Shutting down renderer", "Shutting down file system",
    "Shutting down cvar system",        "Shutting down SDL",
};

// ----------------------------------------------------------------------------------------------
// The developer run that the start-up and the back-end tests share

// A default program for both back ends (read as a loose file with `developer` on).
const char* const kDefaultProgram = R"(#ifdef HLSL
#ifdef SHADER_VERTEX
float4 main(float3 pos : ATTRIB0) : SV_Position { return float4(pos, 1.0); }
#endif
#ifdef SHADER_PIXEL
float4 main() : SV_Target { return float4(1.0, 1.0, 1.0, 1.0); }
#endif
#else
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
void main() { gl_Position = vec4(attrib0, 1.0); }
#endif
#ifdef SHADER_PIXEL
void main() { outFragment0 = vec4(1.0); }
#endif
#endif
)";

// A run with developer on (from autoexec.cfg) and a loose default program under its private base
// directory, "buildVKShaderArchive" and "quit" typed into the console: checked by
// DefinitionSetLoadsWhenTheGameStarts for the definitions, by
// Direct3D11WithoutAnAdapterFallsBackToOpenGLAndTheChoiceIsKept for the back end and by
// TheArchiveCommandWritesWhatTheBuildPacked for the archive command under OpenGL.
const std::vector<std::string> kDeveloperRunLines = {"buildVKShaderArchive", "quit"};

inline void PrepareDeveloperRun(const SharedRun& run)
{
    WriteFile(run.base / "progs" / "default.shader", kDefaultProgram);
    WriteFile(run.user / "autoexec.cfg", "developer 1\n");
}
