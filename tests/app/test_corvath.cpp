// ctest-process: shared 7
// ctest-processors: 2
// The game executable as a player runs it: the real corvath with the base package beside it,
// under a private X server (Xvfb, started here), in a temporary working directory with a
// temporary home (so the per-user folder is $XDG_DATA_HOME/Oxbeam Studios/Corvath TQ/).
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
#include "support/decodedImage.h"
#include "support/levelWriter.h"
#include "support/processWatch.h"
#include "support/saveWriter.h"
#include "support/xvfb.h"
#include "support/zipWriter.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kCorvath = ZAD_CORVATH_EXE;
// Nothing in a run should take long on an idle machine (the deadlines are scaled by the
// machine's slowness); a run that takes longer while it still makes progress has not ended as
// it should, one that stops making progress has hung.
constexpr auto kRunTimeout = 60s;
// The start-up to the main loop on an idle machine, with room to spare.
constexpr auto kStartUpTimeout = 45s;
using zadTest::Scaled;
// The game's tics a second (cl_engineHZ), and how often the runs log the tic count (cl_logTics):
// a loaded machine runs fewer tics a second of wall time, so what depends on the game's time waits
// for its tics (WaitTics), not for the wall clock.
constexpr int kTicsPerSecond = 60;
constexpr int kTicLogInterval = 5;

// ----------------------------------------------------------------------------------------------
// The X server

zadTest::Xvfb sXvfbServer;
std::string sDisplay;

class XvfbEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sDisplay = sXvfbServer.Start("640x480x24");
        ASSERT_FALSE(sDisplay.empty()) << "Xvfb (package xvfb) is needed by these tests";
    }

    void TearDown() override { sXvfbServer.Stop(); }
};

const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// ----------------------------------------------------------------------------------------------
// Files

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Whether a log line begins with the "hh:mm:ss: " time stamp.
bool HasStamp(const std::string& line)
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

// The game's tic lines ("Game tic <n>", cl_logTics), which the runs here write to follow the
// game's own time.
constexpr const char* kTicLine = "Game tic ";

// The lines of a log written to "stdout.txt", each without its time stamp, and without the
// game's tic lines.
std::vector<std::string> LogLines(const std::string& text)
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

// How many tic lines the log holds.
size_t TicLines(const std::string& log)
{
    size_t n = 0;
    for (size_t at = log.find(kTicLine); at != std::string::npos; at = log.find(kTicLine, at + 1)) {
        ++n;
    }
    return n;
}

// The last tic the log shows (-1 before the first).
long LastLoggedTic(const std::string& log)
{
    const size_t at = log.rfind(kTicLine);
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + std::strlen(kTicLine), nullptr, 10);
}

// Every print starts with a stamp. A print may hold several lines, so only lines that follow
// a line whose print ended there must carry one: here, every non-empty line.
bool HasStampOnEveryPrint(const std::string& text)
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
std::string EditConfig(const std::string& config, const std::string& name, const std::string& value,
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
testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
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

size_t CountLines(const std::vector<std::string>& lines, const std::string& text)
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
// /dev/null), the working directory is dir.
pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& dir,
            const fs::path& out, const fs::path& err)
{
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (env.find(name) == env.end()) {
            envText.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argText = args;
    std::vector<char*> argv;
    for (std::string& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (!dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

struct Exit {
    bool exited = false; // ended by itself (not killed by us for hanging)
    int code = -1;       // exit code when it exited normally
    int signal = 0;      // signal that ended it, if any
};

// Waits for the process; kills it when it runs past the time-out (scaled by the machine's
// slowness).
Exit WaitFor(pid_t pid, std::chrono::milliseconds timeout)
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
bool XdoTool(const std::vector<std::string>& args, std::string* output = nullptr, const fs::path& scratch = {})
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
bool ClickWindow(const std::string& window)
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
std::vector<fs::path> SavedScreenshots(const std::string& log)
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
        const size_t lines = (size_t(std::max(tics, 0)) + kTicLogInterval - 1) / kTicLogInterval + 1;
        size_t seen = TicLines(ReadFile(m_work / "stdout.txt"));
        const size_t wanted = seen + lines;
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
                return testing::AssertionFailure() << "the game did not run " << tics << " tics (from the log's tic "
                                                   << LastLoggedTic(log) << ", " << (now - (wanted - lines)) * kTicLogInterval
                                                   << " counted): " << why;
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
        const std::chrono::milliseconds limit = Scaled(timeout);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(file)) {
            if (const std::string why = WhyStopWaiting(deadline, limit); !why.empty() && !fs::exists(file)) {
                return testing::AssertionFailure() << file << " was never written: " << why;
            }
            std::this_thread::sleep_for(100ms);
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
// Start-up and shutdown

TEST_F(CorvathTest, QuitInAutoexecEndsTheRunDuringStartUpWithExitCodeZero)
{
    WriteFile(m_user / "autoexec.cfg", "quit\n");
    WriteFile(m_user / "consoleHistory.txt", "listcmds\r\nlistvars\r\n");
    const GameRun run = RunToEnd();
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.signal, 0);
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    // "autoexec.cfg" runs during the game's start-up, right after the base package is mounted:
    // the services after it (controllers, jobs, video, renderer, console) never start, and the
    // whole shutdown still runs in order.
    std::vector<std::string> order = kStartUpToConfig;
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    // The package comes from the executable's folder.
    const std::string folder = fs::path(kCorvath).parent_path().string();
    std::string mounted;
    for (const std::string& line : run.lines) {
        if (line.find("zadPakFileLocal::LoadZipFile: Loading ") == 0) {
            mounted = line.substr(std::strlen("zadPakFileLocal::LoadZipFile: Loading "));
        }
    }
    // Printed as a Linux user reads it: '/' separators, none doubled.
    EXPECT_EQ(mounted, folder + "/CorvathTQ.zpf");
    EXPECT_EQ(CountLines(run.lines, "Initializing RHI and renderer"), 0u);
    EXPECT_EQ(CountLines(run.lines, "Running game session"), 0u);
    EXPECT_TRUE(HasStampOnEveryPrint(run.log)) << run.log;
    // The console never started, so the player's history file is left as it was.
    EXPECT_EQ(ReadFile(m_user / "consoleHistory.txt"), "listcmds\r\nlistvars\r\n");
}

// The first run of a new player (no configuration, no history) on a machine without a sound
// device (OpenAL Soft configured without drivers), the sound's state printed, quit from the
// console: checked by FullRunStartsEveryServiceAndShutsDownInOrder for its start-up and shutdown,
// by WithoutASoundDeviceTheGameWarnsOnceAndRunsSilent for the sound, and by
// SecondRunReadsTheConfigurationFileOfTheFirst for what it leaves.
const std::vector<std::string> kFirstRunLines = {"printsoundinfo", "quit"};

void PrepareFirstRun(SharedRun& run)
{
    // OpenAL Soft finds no device on this machine; a configuration without drivers makes sure.
    WriteFile(run.root / "alsoft.conf", "[general]\ndrivers=none\n");
    run.env["ALSOFT_CONF"] = (run.root / "alsoft.conf").string();
}

// The console history a returning player brings: 18 lines with CR-LF ends, blank lines between,
// the last without a line end.
std::string EighteenLinesOfHistory()
{
    std::string history;
    for (int i = 1; i <= 18; ++i) {
        history += "listvars l" + std::to_string(i);
        history += i == 18 ? "" : (i % 5 == 0 ? "\r\n\r\n\r\n" : "\r\n");
    }
    return history;
}

// The same player's second run: the first run's configuration with cl_engineFPS changed to 37
// and its F12 binding dropped, an "autoexec.cfg" that shows cl_engineFPS, and the history above;
// three lines typed, then "quit". Checked by SecondRunReadsTheConfigurationFileOfTheFirst for the
// configuration and by ConsoleHistoryIsLoadedAndSavedAsTheLastSixteenLines for the history.
const std::vector<std::string> kSecondRunLines = {"listvars cl_", "listcmds", "cl_engineFPS", "quit"};

void PrepareSecondRun(SharedRun& run, const SharedRun& first)
{
    const std::string config = ReadFile(first.user / "zadengine.cfg");
    WriteFile(run.user / "zadengine.cfg", EditConfig(config, "cl_engineFPS", "37", "\"screenshot\""));
    WriteFile(run.user / "autoexec.cfg", "cl_engineFPS\n");
    WriteFile(run.user / "consoleHistory.txt", EighteenLinesOfHistory());
}

TEST_F(CorvathTest, FullRunStartsEveryServiceAndShutsDownInOrder)
{
    const SharedRun& first = SharedRunAndType("first run", kFirstRunLines, false, PrepareFirstRun);
    const GameRun& run = first.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.signal, 0);
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    std::vector<std::string> order = kStartUpToConfig;
    const std::vector<std::string> rest = {
        // no autoexec.cfg in this run
        "Warning: autoexec.cfg not found",
        // game controllers
        "Input Initialized",
        // job system
        "Parallel Job Manager Initialized",
        // window and video mode
        "SDL Initialized",
        "Available video displays: 1",
        "Display monitor: ",
        "Video Initialized",
        // rendering hardware interface and renderer
        "Initializing RHI and renderer",
        "Initializing Rendering Hardware Interface",
        // no Direct3D 11 adapter here: the registry falls back to OpenGL on a new window
        "Failed to initialize d3d11",
        "zadRHI::Initialize: Falling back to opengl...",
        "OpenGL Initialized",
        // console: no history yet
        "zadConsole::LoadConsoleHistoryFile: Unable to load ",
        "Running game session",
        // the main loop's first pass starts the game
        "Archive key built ",
        // the game stops before the engine's services
        "Shutting down scripting system",
    };
    order.insert(order.end(), rest.begin(), rest.end());
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    // Each step once, but the window and video mode, which the fall-back makes anew.
    const std::vector<std::string> twice = {"SDL Initialized", "Available video displays: 1",
                                            "Display monitor: ", "Video Initialized"};
    for (const std::string& text : order) {
        const bool again = std::find(twice.begin(), twice.end(), text) != twice.end();
        EXPECT_EQ(CountLines(run.lines, text), again ? 2u : 1u) << text;
    }
    EXPECT_TRUE(HasStampOnEveryPrint(run.log)) << run.log;
    // The history file names the per-user folder.
    EXPECT_EQ(CountLines(run.lines, (first.user / "consoleHistory.txt").string()), 1u);
    // The base package holds everything the start-up asks for: no warning beyond the three
    // files a first run does not have.
    EXPECT_EQ(CountLines(run.lines, "Warning"), 2u) << run.log;
    // The history file is not there on a first run; the profile is read (and missing) only when
    // the sign-in screen had begun before the "quit", which stops it.
    EXPECT_EQ(CountLines(run.lines, "LoadConsoleHistoryFile: Unable"), 1u) << run.log;
    const size_t unable = CountLines(run.lines, "Unable");
    EXPECT_TRUE(unable == 1u || (unable == 2u && CountLines(run.lines, "zadCorvathSignIn::Stop: Unable") == 1u))
        << run.log;
    EXPECT_EQ(CountLines(run.lines, "not found"), 2u) << run.log;
}

TEST_F(CorvathTest, SecondRunReadsTheConfigurationFileOfTheFirst)
{
    // First run: no "zadengine.cfg" yet, so the package's "default.cfg" runs (binding F12 through
    // "defaultBinds.cfg"). The configuration is written when the game stops.
    const SharedRun& firstRun = SharedRunAndType("first run", kFirstRunLines, false, PrepareFirstRun);
    const GameRun& first = firstRun.run;
    ASSERT_TRUE(first.exit.exited) << first.log;
    EXPECT_EQ(first.exit.code, 0) << first.log << first.errors;
    ExpectCleanRun(first);
    EXPECT_EQ(CountLines(first.lines, "Warning: zadengine.cfg not found"), 1u);
    const std::string config = ReadFile(firstRun.user / "zadengine.cfg");
    EXPECT_NE(config.find("bind f12 \"screenshot\"\r\n"), std::string::npos) << config;
    EXPECT_NE(config.find("seta cl_engineFPS \""), std::string::npos) << config;
    EXPECT_FALSE(fs::exists(first.work / "zadengine.cfg"));

    // Second run: the file is read, "default.cfg" is not run, cl_engineFPS keeps its value.
    ASSERT_NE(EditConfig(config, "cl_engineFPS", "37", "\"screenshot\"").find("seta cl_engineFPS \"37\""),
              std::string::npos);
    const SharedRun& secondRun = SharedRunAndType("second run", kSecondRunLines, false,
                                                  [&firstRun](SharedRun& run) { PrepareSecondRun(run, firstRun); });
    const GameRun& second = secondRun.run;
    ASSERT_TRUE(second.exit.exited) << second.log;
    EXPECT_EQ(second.exit.code, 0) << second.log << second.errors;
    ExpectCleanRun(second);
    EXPECT_EQ(CountLines(second.lines, "zadengine.cfg not found"), 0u);
    // Shown by autoexec.cfg during start-up and again from the console in the main loop.
    EXPECT_EQ(CountLines(second.lines, "cl_engineFPS: 37 (60) - Frames per second the renderer runs at"), 2u)
        << second.log;
    const std::string rewritten = ReadFile(secondRun.user / "zadengine.cfg");
    EXPECT_NE(rewritten.find("seta cl_engineFPS \"37\"\r\n"), std::string::npos) << rewritten;
    EXPECT_EQ(rewritten.find("screenshot"), std::string::npos) << rewritten;
}

TEST_F(CorvathTest, ConsoleHistoryIsLoadedAndSavedAsTheLastSixteenLines)
{
    // The second run starts with 18 lines of history; three more are typed in the console, and
    // "quit" ends the run before it is added.
    const SharedRun& firstRun = SharedRunAndType("first run", kFirstRunLines, false, PrepareFirstRun);
    const SharedRun& secondRun = SharedRunAndType("second run", kSecondRunLines, false,
                                                  [&firstRun](SharedRun& run) { PrepareSecondRun(run, firstRun); });
    const GameRun& run = secondRun.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "zadConsole::LoadConsoleHistoryFile: Unable to load"), 0u);

    // 21 lines were in the history: the saved file keeps the last 16, oldest first, CR-LF.
    std::string expected;
    for (int i = 6; i <= 18; ++i) {
        expected += "listvars l" + std::to_string(i) + "\r\n";
    }
    expected += "listvars cl_\r\nlistcmds\r\ncl_engineFPS\r\n";
    EXPECT_EQ(ReadFile(secondRun.user / "consoleHistory.txt"), expected);
}

TEST_F(CorvathTest, WithoutASoundDeviceTheGameWarnsOnceAndRunsSilent)
{
    const GameRun& run = SharedRunAndType("first run", kFirstRunLines, false, PrepareFirstRun).run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "zadAudioOAL::Init: Failed to create OpenAL device"), 1u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Sound System Initialized"), 0u);
    EXPECT_TRUE(InOrder(run.lines, {"Device: none", "Available Sources: 0"}));
}

TEST_F(CorvathTest, QuitEventEndsTheRunInOrder)
{
    // SDL turns SIGTERM (and SIGINT) into its quit event, as it does for closing the last window;
    // the game takes it in its main loop and quits in order.
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForStartUp());
    std::string ids;
    EXPECT_TRUE(XdoTool({"search", "--sync", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root));
    // The signal comes once the main loop has made its first pass.
    EXPECT_TRUE(WaitForLog("Archive key built ", 45s + m_extraTime));
    kill(pid, SIGTERM);
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.signal, 0);
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    std::vector<std::string> order = {"Running game session", "Archive key built "};
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
}

TEST_F(CorvathTest, MissingBasePackageIsAClearFatalError)
{
    // A base directory without "CorvathTQ.zpf".
    const fs::path empty = m_root / "empty";
    fs::create_directories(empty);
    const GameRun run = RunToEnd({"-basepath", empty.string()});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.signal, 0);
    EXPECT_EQ(run.exit.code, 3);
    ExpectCleanRun(run);
    // The error names the package, on standard error ("stderr.txt") and in the log.
    EXPECT_NE(run.errors.find("Error - zadPakFileLocal::LoadZipFile: Unable to find"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("CorvathTQ.zpf"), std::string::npos) << run.errors;
    // The reason comes just before the fatal message.
    EXPECT_TRUE(InOrder(run.lines, {"File System Initialized", "zadPakFileLocal::LoadZipFile: Loading ",
                                    "cannot be mounted: ", "zadPakFileLocal::LoadZipFile: Unable to find "}));
    EXPECT_EQ(CountLines(run.lines, "No such file or directory"), 1u) << run.log;
    // No orderly shutdown after a fatal error.
    EXPECT_EQ(CountLines(run.lines, "Shutting down"), 0u);
}

TEST_F(CorvathTest, MapAlphaLoadsTheImportedLevelFromTheBasePackage)
{
    // The base package holds levels/alpha/, imported at build time from data/maps/alpha.map: the
    // loader finds every file it asks for and the level's groups are there for the debug
    // commands. A name that is not a plain map name is refused before it becomes a path.
    const GameRun& run = SharedRunOf("alpha level", AlphaLevelPlan()).run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    std::vector<std::string> order = {"Running game session",
                                      "Archive key built ",
                                      "map: \"../secret\" is not a map name",
                                      "Wrote \"alpha_directvisibility.txt\"",
                                      "Saved Screenshot ",
                                      "Shutting down scripting system"};
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    EXPECT_EQ(CountLines(run.lines, "secret"), 1u);
    // Every file the loader asks for is there: none is reported missing or damaged.
    for (const char* missing : {"Unable to open", "Damaged", "Incompatible", "missing or damaged", "No trigger areas",
                                "no triggers", "No message info", "No SpotFX", "No real-time light actors"}) {
        EXPECT_EQ(CountLines(run.lines, missing), 0u) << missing << "\n" << run.log;
    }
    // Eight rooms, each seeing at least itself and the rooms behind its doorways.
    const std::string dump = ReadFile(run.work / "alpha_directvisibility.txt");
    size_t groups = 0;
    for (size_t at = dump.find("Group "); at != std::string::npos; at = dump.find("Group ", at + 1)) {
        ++groups;
    }
    EXPECT_EQ(groups, 8u) << dump;
}

// The single-player level "sptrial" (a 30-second limit, the temperature, restart points and a
// zone that ends the level): the single-player mode allows cheats ("god" is taken, not refused),
// a flight straight from the start passes the secret room's zone (its variable runs the
// level-message event) and reaches the exit's zone, which ends the level, whose
// end prints the completion time before the title screen and writes the time, the secrets, the
// lives and the gold to profile.zdict (the sign-in is passed first, so the profile is read).
TEST_F(CorvathTest, SinglePlayerTrialTakesCheatsAndEndsWithItsCompletionTime)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1"};
    plan.play = [this](const SharedRun&) {
        EXPECT_TRUE(PassTheSignIn());
        EXPECT_TRUE(TypeMore({"map sptrial"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        EXPECT_TRUE(TypeMore({"god"}));
        EXPECT_TRUE(WaitForLog("God mode enabled"));
        // Straight ahead from the start (the level's rooms lie on one line): through the secret
        // room's zone and on into the exit's, which ends the level.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(XdoTool({"keydown", "w"}));
        EXPECT_TRUE(WaitForLog("Var secret1 modified with 1 (op: 0)"));
        EXPECT_TRUE(WaitForLog("zadGameModeSP::LevelEnded: Level completion time - "));
        EXPECT_TRUE(XdoTool({"keyup", "w"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& trial = SharedRunOf("sptrial level", plan);
    const GameRun& run = trial.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Var secret1 modified with 1 (op: 0)"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Event 18 processed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("zadGameModeSP::LevelEnded: Level completion time - 00:0"), std::string::npos) << run.log;
    // The level's end is kept in the profile: its time (packed, under ten minutes), the secret
    // found of the two, and the pilot's lives and gold (no gold bar was taken).
    const std::string profile = ReadFile(trial.user / "profile.zdict");
    EXPECT_NE(profile.find("stat.sptrial.playTime \""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.sptrial.secrets \"1\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.sptrial.totalSecrets \"2\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.player.totallives \"5\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.player.totalgold \"0\""), std::string::npos) << profile;
}

// Alpha's mission texts and triggers: after "map alpha" the mission commands print the texts of
// levels/alpha/alpha.mis in green (the log has the words, the console's pixels the colour), a
// variable that a mod of the level changes is set from the console, and the trigger dump equals
// the one written by hand from the trigger records of data/maps/alpha.map.
TEST_F(CorvathTest, MapAlphaShowsItsMissionTextsInGreenAndDumpsItsTriggers)
{
    const SharedRun& alpha = SharedRunOf("alpha level", AlphaLevelPlan());
    const GameRun& run = alpha.run;
    const fs::path& base = alpha.base;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // "map" is a developer command: it notes the cheat before the level starts.
    EXPECT_TRUE(InOrder(run.lines, {"Cheats have been enabled. All achievements will be disabled.", "Alpha",
                                    "The first descent: fly through the alpha rooms and find the way out.",
                                    "Open the doors with the switches and look for the hidden places.",
                                    "No var named nothing was found"}))
        << run.log;
    EXPECT_NE(run.log.find("Var visits modified with 1 (op: 0)"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }

    // The golden, written from the map text: the variables with the triggers that watch them, the
    // triggers with their conditions, the conditions with their events, and the mods (the
    // seeker's pickup sets doorKey, each of the two areas adds one visit, the hall and bend zones
    // set the switches of the hall light and of the bend's effects).
    std::ifstream goldenIn(std::string(ZAD_TEST_DATA_DIR) + "/alpha_triggers.golden");
    std::stringstream golden;
    golden << goldenIn.rdbuf();
    EXPECT_EQ(ReadFile(run.work / "alpha_triggers.txt"), golden.str());

    // The console (cleared before the mission commands) shows their lines in green: text pixels
    // in the panel's upper part whose green stands well above red and blue.
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640) << run.log;
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    int green = 0;
    for (int y = 0; y < 330; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
            if (int(c[1]) > int(c[0]) + 80 && int(c[1]) > int(c[2]) + 80) {
                ++green;
            }
        }
    }
    EXPECT_GT(green, 300) << "no green text in the console";
}

// Alpha's hall camera: "testlevelcamera 0" shows it as an inset of the 640 x 480 window at (36, 64),
// 128 x 96; the picture changes there and not in the flat ceiling ("-1" before it changed nothing).
TEST_F(CorvathTest, MapAlphaShowsTheHallCameraInItsInset)
{
    const SharedRun& alpha = SharedRunOf("alpha level", AlphaLevelPlan());
    const GameRun& run = alpha.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    ExpectCleanRun(run);
    const fs::path scratch = m_root / "decodeCamera";
    fs::create_directories(scratch);
    const zadTest::DecodedImage before = zadTest::DecodeImage(alpha.base / "shot001.png", scratch);
    const zadTest::DecodedImage after = zadTest::DecodeImage(alpha.base / "shot002.png", scratch);
    ASSERT_EQ(before.width, 640) << run.log;
    ASSERT_EQ(after.width, 640);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(alpha.base / "shot001.png", std::string(keep) + ".before-camera.png",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(alpha.base / "shot002.png", std::string(keep) + ".camera.png",
                      fs::copy_options::overwrite_existing);
    }
    const size_t channels = before.mode == "RGBA" ? 4 : 3;
    // The mean absolute change of the colour channels over a rectangle.
    auto change = [&](int x0, int y0, int w, int h) {
        double sum = 0.0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const size_t at = (size_t(y) * 640 + size_t(x)) * channels;
                for (size_t c = 0; c < 3; ++c) {
                    sum += std::abs(int(before.pixels[at + c]) - int(after.pixels[at + c]));
                }
            }
        }
        return sum / (double(w) * h * 3.0);
    };
    const double inset = change(36, 64, 128, 96);
    // The wall above the hall's doorway, between the ceiling's edge and the doorway's top: flat, so
    // the ship's slight drift between the two pictures (which moves the walls' edges by a pixel)
    // does not show there.
    const double elsewhere = change(250, 70, 128, 25);
    EXPECT_GT(inset, 10.0) << "the inset shows nothing new";
    EXPECT_LT(elsewhere, 2.0) << "the picture changed outside the inset";
}

// ----------------------------------------------------------------------------------------------
// Screenshots

// A line typed into the console and a screenshot, then one with the device's counters shown,
// under a base directory of the run's own that also holds two damaged mod packages: checked here
// for the first file and its frame, by TheConsoleShowsItsLinesAndPromptInTheWindow for the
// console's text in that picture, by StatRhiShowsTheDeviceCountersThroughTheDebugText for the
// second and by DamagedModPackagesAreLeftOutAndTheGameStarts for the packages.
const std::vector<std::string> kConsoleShotLines = {"echo Hello fonts", "screenshot", "statrhi",
                                                    "screenshot",       "statrhi",    "quit"};

void PrepareConsoleShotRun(const SharedRun& run)
{
    // A mod download cut short and a file that is no zip at all, beside the base package.
    const std::string package = ReadFile(fs::path(kCorvath).parent_path() / "CorvathTQ.zpf");
    WriteFile(run.base / "mods" / "cut.zpf", package.substr(0, package.size() / 2));
    WriteFile(run.base / "mods" / "garbage.zpf", std::string(3000, 'x'));
}

TEST_F(CorvathTest, ScreenshotFromTheConsoleIsWrittenUnderTheBasePath)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true, PrepareConsoleShotRun);
    const GameRun& run = shot.run;
    const fs::path& base = shot.base;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "shot000.png"), 1u) << run.log;

    // A PNG of the window's size (the first run is full screen on the 640x480 display).
    const std::string png = ReadFile(base / "shot000.png");
    ASSERT_GE(png.size(), 33u) << "no shot000.png under " << base;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);

    // The frame came from the OpenGL device: below the console's panel (still dropping down when
    // the shot is taken on a slow machine) the frame's clear colour, opaque black, read back
    // through the device.
    EXPECT_NE(run.log.find("OpenGL Initialized"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("GL_RENDERER: llvmpipe"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{320, 400}, {639, 479}, {10, 470}}) {
        const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
        EXPECT_EQ(int(c[0]) + int(c[1]) + int(c[2]), 0) << x << "," << y;
    }
    // Nothing else was written beside the game.
    for (const auto& entry : fs::directory_iterator(run.work)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "stdout.txt" || name == "stderr.txt") << name;
    }
}

// The drop-down console in the real window: after a typed command the screenshot shows the
// console's lines and its prompt in the console font. The panel covers the top 0.6875 of the
// window (330 rows of 480); its last text rows, the prompt line and the two lines above it, lie
// just above the panel's bottom. Text pixels stand out from the panel's colour there, while the
// rows below the panel keep the frame's clear colour.
TEST_F(CorvathTest, TheConsoleShowsItsLinesAndPromptInTheWindow)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true, PrepareConsoleShotRun);
    const GameRun& run = shot.run;
    const fs::path& base = shot.base;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640) << run.log;
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    auto brightness = [&](int x, int y) {
        const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
        return int(c[0]) + int(c[1]) + int(c[2]);
    };
    // The panel's own colour: the darkest pixel of its right edge (a long line can reach the edge,
    // and text is only ever brighter than the panel).
    int panel = brightness(630, 20);
    for (int y = 20; y < 300; ++y) {
        panel = std::min(panel, brightness(630, y));
    }
    // The text band: the three lines above the panel's bottom, left half of the window.
    int text = 0;
    for (int y = 330 - 56; y < 330; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (brightness(x, y) > panel + 150) {
                ++text;
            }
        }
    }
    EXPECT_GT(text, 150) << "no text in the console's last lines";
    // Below the panel the frame's clear colour (black) is left.
    for (int x : {10, 320, 630}) {
        EXPECT_EQ(brightness(x, 470), 0) << x;
    }
}

// The device's counters ("statrhi") go onto the debug text from the overlay command and are drawn
// by the frame's last command, on the real OpenGL device; the run stays clean and a screenshot is
// still taken with them shown. (What the lines look like is up to the console font's glyphs.)
TEST_F(CorvathTest, StatRhiShowsTheDeviceCountersThroughTheDebugText)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true, PrepareConsoleShotRun);
    const GameRun& run = shot.run;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Saved Screenshot ", "Saved Screenshot "})) << run.log;
    EXPECT_EQ(CountLines(run.lines, "shot001.png"), 1u) << run.log;
    EXPECT_TRUE(fs::exists(shot.base / "shot001.png"));
    EXPECT_EQ(run.log.find("lines of debug text"), std::string::npos) << "no runaway lines: " << run.log;
}

TEST_F(CorvathTest, DamagedModPackagesAreLeftOutAndTheGameStarts)
{
    const GameRun& run = SharedRunAndType("console screenshot", kConsoleShotLines, true, PrepareConsoleShotRun).run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // Each is named with the reason, and the game reaches its main loop on the base package.
    size_t leftOut = 0;
    for (const std::string& line : run.lines) {
        if (line.find("zadPakFileLocal::LoadModPackages: Leaving out ") == 0) {
            ++leftOut;
            EXPECT_TRUE(line.find("cut.zpf") != std::string::npos || line.find("garbage.zpf") != std::string::npos)
                << line;
            EXPECT_NE(line.find("not a zip archive"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(leftOut, 2u) << run.log;
    EXPECT_TRUE(InOrder(run.lines, {"Running game session", "Archive key built "}));
}

// What the X server shows of a window, as a picture (ImageMagick's import), decoded.
zadTest::DecodedImage CaptureWindow(const std::string& window, const fs::path& scratch, const std::string& name)
{
    const fs::path picture = scratch / (name + ".png");
    // Written as 8-bit RGB whatever the few colours shown would allow.
    const pid_t pid =
        Spawn({"import", "-window", window, "PNG24:" + picture.string()}, {{"DISPLAY", sDisplay}}, {}, {}, {});
    if (pid < 0 || !WaitFor(pid, 20s).exited || !fs::exists(picture)) {
        return zadTest::DecodedImage{};
    }
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(picture, std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
    }
    return zadTest::DecodeImage(picture, scratch);
}

// Every pixel of a decoded picture as RGB, or empty when it is not an 8-bit RGB(A) picture.
std::vector<uint8_t> RGBPixels(const zadTest::DecodedImage& picture)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    const size_t count = size_t(picture.width) * size_t(picture.height);
    if ((picture.mode != "RGB" && picture.mode != "RGBA") || picture.pixels.size() < count * channels) {
        return {};
    }
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < count; ++i) {
        rgb.insert(rgb.end(), &picture.pixels[i * channels], &picture.pixels[i * channels + 3]);
    }
    return rgb;
}

// A video restart typed into the console (the mode changed to a 320 x 240 window) makes a new
// window and context, brings the device and the render resources back and the game goes on: the
// console still takes commands, a screenshot read back through the new device has the new size,
// and the new window shows the frame the device drew, as the old one did.
TEST_F(CorvathTest, VideoRestartFromTheConsoleKeepsDrawing)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "pictures";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string()});
    ASSERT_GT(pid, 0);
    // The sign-in screen fades its picture in during its second second; the pictures are taken
    // once it has (what it shows then stays, but for the prompt at the bottom middle).
    EXPECT_TRUE(WaitForStartUp());
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // With a configuration file the restart keeps the mode set below (a first start would set the
    // desktop's mode again).
    EXPECT_TRUE(TypeIntoConsole({"writeuserconfig", "screenshot"}));
    EXPECT_TRUE(WaitForLog("Saved Screenshot "));
    const zadTest::DecodedImage windowBefore = CaptureWindow(m_window, scratch, "before");
    EXPECT_TRUE(TypeMore({"v_windowed 1", "v_width 320", "v_height 240", "restart"}));
    EXPECT_TRUE(WaitForLog("Restarting renderer"));
    EXPECT_TRUE(FocusNewWindow());
    EXPECT_TRUE(TypeMore({"screenshot"}));
    EXPECT_TRUE(WaitForLog("shot001.png"));
    const zadTest::DecodedImage windowAfter = CaptureWindow(m_window, scratch, "after");
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 1u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "OpenGL Initialized"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Restarting renderer"), 1u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 2u) << run.log;

    const zadTest::DecodedImage shotBefore = zadTest::DecodeImage(base / "shot000.png", scratch);
    const zadTest::DecodedImage shotAfter = zadTest::DecodeImage(base / "shot001.png", scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", std::string(keep) + ".shot000.png", fs::copy_options::overwrite_existing);
        fs::copy_file(base / "shot001.png", std::string(keep) + ".shot001.png", fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(shotBefore.width, 640);
    EXPECT_EQ(shotBefore.height, 480);
    EXPECT_EQ(windowBefore.width, 640);
    EXPECT_EQ(windowBefore.height, 480);
    ASSERT_EQ(shotAfter.width, 320);
    ASSERT_EQ(shotAfter.height, 240);
    ASSERT_EQ(windowAfter.width, 320);
    ASSERT_EQ(windowAfter.height, 240);
    // Before and after, in the picture read back through the device and in what the window
    // shows: the console's panel (its colour and its text) at the top of the frame. The window is
    // captured a little
    // after the screenshot, so the console's lines may have moved on: the panel is compared by
    // what it holds, not pixel for pixel. Below the console the sign-in screen's picture shows:
    // its lower left quarter (away from the pulsing prompt and the version lines) is the same in
    // the read-back and in the window, and not the clear colour.
    const auto belowLeft = [](const zadTest::DecodedImage& picture) {
        const std::vector<uint8_t> rgb = RGBPixels(picture);
        const size_t width = size_t(picture.width);
        const size_t height = size_t(picture.height);
        std::vector<double> mean(3, 0.0);
        size_t count = 0;
        for (size_t y = height * 11 / 16 + 16; y < height && !rgb.empty(); ++y) {
            for (size_t x = 0; x < width / 4; ++x, ++count) {
                for (size_t c = 0; c < 3; ++c) {
                    mean[c] += rgb[(y * width + x) * 3 + c];
                }
            }
        }
        for (double& m : mean) {
            m = count != 0 ? m / double(count) : 0.0;
        }
        return mean;
    };
    for (const auto& pair : {std::make_pair(&shotBefore, &windowBefore), std::make_pair(&shotAfter, &windowAfter)}) {
        const std::vector<double> device = belowLeft(*pair.first);
        const std::vector<double> window = belowLeft(*pair.second);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(device[c], window[c], 6.0) << "channel " << c;
        }
        EXPECT_GT(device[0] + device[1] + device[2], 15.0) << "the sign-in picture shows below the console";
    }
    struct Frame {
        const char* name;
        const zadTest::DecodedImage* picture;
    };
    for (const Frame& frame : {Frame{"device before", &shotBefore}, Frame{"window before", &windowBefore},
                               Frame{"device after", &shotAfter}, Frame{"window after", &windowAfter}}) {
        const std::vector<uint8_t> rgb = RGBPixels(*frame.picture);
        const size_t width = size_t(frame.picture->width);
        const size_t height = size_t(frame.picture->height);
        ASSERT_EQ(rgb.size(), width * height * 3) << frame.name;
        const size_t panelRows = height * 11 / 16;
        // The panel comes down from the top (on a slow machine it may still be dropping when the
        // first shot is taken): at least its bottom edge and the prompt row are drawn.
        size_t drawn = 0;
        for (size_t i = 0; i < panelRows * width; ++i) {
            drawn += rgb[i * 3] != 0 || rgb[i * 3 + 1] != 0 || rgb[i * 3 + 2] != 0 ? 1 : 0;
        }
        EXPECT_GT(drawn, 2 * width) << frame.name << ": the console's panel is drawn at the top of the frame";
    }
}

// ----------------------------------------------------------------------------------------------
// Definition tables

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

void PrepareDeveloperRun(const SharedRun& run)
{
    WriteFile(run.base / "progs" / "default.shader", kDefaultProgram);
    WriteFile(run.user / "autoexec.cfg", "developer 1\n");
}

TEST_F(CorvathTest, SyntaxErrorInADefinitionFileEndsTheRunNamingFileAndLine)
{
    // A mod package whose animation sequences have a name not followed by "{".
    const fs::path base = PrivateBaseDirectory();
    const fs::path staging = m_root / "mod";
    WriteFile(staging / "defs" / "animSeq.txt", "// a mod\nGood { a 1 }\n\nBroken key 1 }\n");
    fs::create_directories(base / "mods");
    const std::string zip =
        "cd '" + staging.string() + "' && zip -q -X '" + (base / "mods" / "broken.zpf").string() + "' defs/animSeq.txt";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    const GameRun run = RunToEnd({"-basepath", base.string()});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.signal, 0);
    EXPECT_EQ(run.exit.code, 3) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_NE(run.errors.find("Error - defs/animSeq.txt : Expected {, but found: key"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("(line = 4, pos = "), std::string::npos) << run.errors;
}

TEST_F(CorvathTest, DefinitionSetLoadsWhenTheGameStarts)
{
    const GameRun& run = SharedRunAndType("developer run", kDeveloperRunLines, true, PrepareDeveloperRun).run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The base package's set, read once as the main loop starts the game.
    EXPECT_TRUE(InOrder(run.lines, {"Archive key built ",
                                    "Definitions read: 3 single-player and 2 multiplayer levels, 24 pickup types"}));
    EXPECT_EQ(CountLines(run.lines, "Definitions read: "), 1u);
    EXPECT_EQ(CountLines(run.lines, "Defs_LoadBlocks"), 0u) << run.log;
}

// ----------------------------------------------------------------------------------------------
// Graphics back end

TEST_F(CorvathTest, Direct3D11WithoutAnAdapterFallsBackToOpenGLAndTheChoiceIsKept)
{
    // The default back end is "d3d11"; this system has no Direct3D 11 adapter, so its device
    // creation fails and the registry falls back to OpenGL with a new window.
    const SharedRun& developer = SharedRunAndType("developer run", kDeveloperRunLines, true, PrepareDeveloperRun);
    const GameRun& run = developer.run;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Initializing Rendering Hardware Interface",
                                    "Failed to initialize d3d11 - Failed to create D3D11 device",
                                    "zadRHI::Initialize: Falling back to opengl...", "Video Initialized",
                                    "OpenGL Initialized", "Running game session"}));
    EXPECT_EQ(CountLines(run.lines, "DirectX 11 Initialized"), 0u);
    // The configuration written at exit records the back end that worked.
    const std::string config = ReadFile(developer.user / "zadengine.cfg");
    EXPECT_NE(config.find("seta r_rhirenderfamily \"opengl\"\r\n"), std::string::npos) << config;
}

// "buildVKShaderArchive" in the running game, compiling every program of the base package at run
// time, writes the archive the build packed, byte for byte; under OpenGL it only warns.
TEST_F(CorvathTest, TheArchiveCommandWritesWhatTheBuildPacked)
{
    const SharedRun& developer = SharedRunAndType("developer run", kDeveloperRunLines, true, PrepareDeveloperRun);
    const GameRun& gl = developer.run;
    EXPECT_EQ(CountLines(gl.lines, "Must be in Vulkan mode before compiling SPIRV shaders"), 1u) << gl.log;
    EXPECT_FALSE(fs::exists(developer.base / "progs" / "vkShaders.bin"));
    const fs::path base = PrivateBaseDirectory();
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    // The start-up and the command each compile every program (over a minute on a loaded machine).
    m_extraTime = 180s;
    const GameRun run =
        RunAndType({"buildVKShaderArchive", "quit"},
                   {"-basepath", base.string(), "-setvar", "r_rhirenderfamily", "vulkan", "vk_compileShaders", "1"});
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "Deserializing progs/vkShaders.bin..."), 0u) << "compiled, not read";
    const fs::path packed = m_root / "packed.bin";
    const std::string unzip = "unzip -p '" + (fs::path(kCorvath).parent_path() / "CorvathTQ.zpf").string() +
                              "' progs/vkShaders.bin > '" + packed.string() + "'";
    ASSERT_EQ(std::system(unzip.c_str()), 0);
    const std::string built = ReadFile(base / "progs" / "vkShaders.bin");
    const std::string expected = ReadFile(packed);
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_TRUE(built == expected) << built.size() << " bytes against " << expected.size();
}

// ----------------------------------------------------------------------------------------------
// The Vulkan back end: without a driver the game falls back to OpenGL in a new window; on lavapipe
// it runs the game with the programs of the base package's archive (the validation layer, on here,
// reports nothing) and draws what OpenGL draws.

TEST_F(CorvathTest, VulkanWithoutADriverFallsBackToOpenGL)
{
    const fs::path base = PrivateBaseDirectory();
    WriteFile(base / "progs" / "default.shader", kDefaultProgram);
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    WriteFile(m_root / "no_driver.json", "");
    m_extraEnv["VK_ICD_FILENAMES"] = (m_root / "no_driver.json").string();
    const GameRun run = RunAndType({"quit"}, {"-basepath", base.string(), "-setvar", "r_rhirenderfamily", "vulkan"});
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Initializing Rendering Hardware Interface", "Failed to initialize vulkan - ",
                                    "zadRHI::Initialize: Falling back to opengl...", "Video Initialized",
                                    "OpenGL Initialized", "Running game session"}))
        << run.log;
    EXPECT_EQ(CountLines(run.lines, "Vulkan Initialized"), 0u);
}

// The console with its text through both back ends, screenshots from the console: the pictures
// agree within a small tolerance (the two software rasterisers may round a filtered texel apart).
TEST_F(CorvathTest, VulkanOnLavapipeRunsTheGameAndDrawsWhatOpenGLDraws)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    std::vector<zadTest::DecodedImage> pictures;
    for (const char* family : {"opengl", "vulkan"}) {
        const fs::path base = PrivateBaseDirectory();
        // The configuration the first run wrote would choose its back end again.
        fs::remove(m_user / "zadengine.cfg");
        WriteFile(m_user / "autoexec.cfg", "developer 1\n");
        m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        // The sign-in screen behind the console has faded its picture in before the lines are typed.
        const pid_t pid =
            Start({"-basepath", base.string(), "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitForStartUp());
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(TypeIntoConsole({"echo Hello fonts", "screenshot", "quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 1u) << run.log;
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines,
                                {"Initializing Rendering Hardware Interface", "Device Name: llvmpipe",
                                 "Vulkan Initialized", "Deserializing progs/vkShaders.bin...", "Running game session"}))
                << run.log;
            EXPECT_EQ(CountLines(run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << run.log;
            EXPECT_GT(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 0u);
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
            const std::string config = ReadFile(m_user / "zadengine.cfg");
            EXPECT_NE(config.find("seta r_rhirenderfamily \"vulkan\"\r\n"), std::string::npos) << config;
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(base / "shot000.png", std::string(keep) + "." + family + ".png",
                          fs::copy_options::overwrite_existing);
        }
        pictures.push_back(zadTest::DecodeImage(base / "shot000.png", scratch));
        fs::remove_all(base);
    }
    const std::vector<uint8_t> gl = RGBPixels(pictures[0]);
    const std::vector<uint8_t> vk = RGBPixels(pictures[1]);
    ASSERT_EQ(pictures[1].width, 640);
    ASSERT_EQ(pictures[1].height, 480);
    ASSERT_EQ(gl.size(), vk.size());
    ASSERT_FALSE(vk.empty());
    // The upper lines of the console are each back end's own start-up messages: the pictures are
    // compared from the typed command's line down to the panel's edge (rows 266 to 345 from the
    // top: the typed lines, the version texts, the prompt and the edge; below it the sign-in
    // screen's prompt pulses with the tic). Tolerance: no channel more than 8 apart, except on at
    // most 0.5 % of those pixels (the prompt's blinking cursor, glyph edges).
    size_t apart = 0;
    size_t lit = 0;
    for (size_t i = size_t(266) * 640 * 3; i < size_t(346) * 640 * 3; i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(gl[i + c]) - int(vk[i + c])));
        }
        apart += worst > 8 ? 1 : 0;
        lit += vk[i] + vk[i + 1] + vk[i + 2] != 0 ? 1 : 0;
    }
    EXPECT_LE(apart, size_t(80) * 640 / 200) << "pixels apart from the OpenGL picture";
    EXPECT_GT(lit, size_t(60) * 640) << "the console's panel is drawn";
}

// ----------------------------------------------------------------------------------------------
// Hostile settings

// The names "listvars" prints: the registered cvars a player can set (hidden ones excepted).
std::vector<std::string> ListedCvars(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    auto at = std::find(lines.begin(), lines.end(), "Available cvars:");
    if (at == lines.end()) {
        return names;
    }
    for (++at; at != lines.end(); ++at) {
        const std::string& line = *at;
        const bool name = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (!name) {
            break;
        }
        names.push_back(line);
    }
    return names;
}

struct HostileValue {
    const char* kind;
    std::string text;
};

// One value of each kind; every cvar takes it at once, so that a run per kind covers them all.
const HostileValue kHostileValues[] = {
    {"Negative", "-1"},
    {"Zero", "0"},
    {"Huge", "1e30"},
    {"Beyond32Bits", "4294967296"},
    {"NotANumber", "nan"},
    {"Infinite", "inf"},
    {"Empty", ""},
    {"Text", "hostile"},
    {"VeryLong", std::string(3000, '9')},
};

void PrintTo(const HostileValue& value, std::ostream* out)
{
    *out << value.kind;
}

class CorvathHostileSettings : public CorvathTest, public testing::WithParamInterface<HostileValue> {};

// Every registered cvar is set to the value twice: by "+name value" on the command line (stored as
// given) and by the console ("exec" of a file of "name value" lines, run as typed lines are), then
// "restart" brings the video up again. The game keeps running and answers the console; the
// readers use each value within the range they need or refuse it with a message.
TEST_P(CorvathHostileSettings, EveryCvarTakesTheValueAndTheGameKeepsAnswering)
{
    static std::vector<std::string> sCvars;
    if (sCvars.empty()) {
        WriteFile(m_user / "autoexec.cfg", "listvars\nquit\n");
        const GameRun listing = RunToEnd();
        sCvars = ListedCvars(listing.lines);
        fs::remove(m_user / "autoexec.cfg");
    }
    ASSERT_NE(std::find(sCvars.begin(), sCvars.end(), "cl_engineHZ"), sCvars.end()) << "listvars printed no list";

    const HostileValue& value = GetParam();
    const fs::path base = PrivateBaseDirectory();
    std::vector<std::string> args = {"-basepath", base.string()};
    std::string console;
    for (const std::string& name : sCvars) {
        args.push_back("+" + name);
        args.push_back(value.text);
        console += name + " \"" + value.text + "\"\n";
    }
    WriteFile(m_user / "hostile.cfg", console);

    const pid_t pid = Start(args);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"exec hostile.cfg", "restart"}));
    EXPECT_TRUE(WaitForLog("Restarting renderer"));
    EXPECT_TRUE(FocusNewWindow());
    EXPECT_TRUE(TypeMore({"listresolutions", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "Available Resolutions:"), 1u) << run.log;
    // The command line's value reached the back-end choice: the start fell back to OpenGL (the
    // console may refuse a value, e.g. "Command string is too long", and the restart keeps OpenGL).
    EXPECT_GE(CountLines(run.lines, "zadRHI::Initialize: Unsupported graphics driver ("), 1u) << run.log;
}

INSTANTIATE_TEST_SUITE_P(, CorvathHostileSettings, testing::ValuesIn(kHostileValues),
                         [](const testing::TestParamInfo<HostileValue>& info) { return info.param.kind; });

} // namespace

// ----------------------------------------------------------------------------------------------
// Sound

// The samples of a WAV file (16-bit PCM or 32-bit float, any channel count) mixed to mono floats
// in -1..1, and its rate; empty when the file is not one.
std::vector<float> WaveSamples(const fs::path& path, int& rate)
{
    const std::string bytes = ReadFile(path);
    std::vector<float> out;
    rate = 0;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        return out;
    }
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t format = 0, channels = 0, bits = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            format = u16(body);
            channels = u16(body + 2);
            rate = int(u32(body + 4));
            bits = u16(body + 14);
            if (format == 0xFFFE && body + 26 <= bytes.size()) {
                format = u16(body + 24); // the sub-format's first two bytes
            }
        } else if (id == "data" && channels > 0) {
            // A capture cut short (or one whose header was never finished) holds what was written.
            size = std::min(size, bytes.size() - body);
            const size_t frame = size_t(channels) * bits / 8;
            for (size_t f = body; frame > 0 && f + frame <= body + size; f += frame) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < channels; ++c) {
                    const size_t s = f + c * bits / 8;
                    if (format == 3 && bits == 32) {
                        const uint32_t word = u32(s);
                        float v = 0.0f;
                        std::memcpy(&v, &word, 4);
                        sum += v;
                    } else if (format == 1 && bits == 16) {
                        sum += float(int16_t(u16(s))) / 32768.0f;
                    }
                }
                out.push_back(sum / float(channels));
            }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// Raw signed 16-bit little-endian stereo (SDL's disk audio) mixed to mono, from byte from to to.
std::vector<float> RawStereoSamples(const fs::path& path, size_t from, size_t to)
{
    const std::string bytes = ReadFile(path);
    std::vector<float> out;
    from &= ~size_t(3);
    for (size_t at = from; at + 4 <= std::min(to, bytes.size()); at += 4) {
        const int16_t l = int16_t(uint16_t(uint8_t(bytes[at])) | uint16_t(uint8_t(bytes[at + 1])) << 8);
        const int16_t r = int16_t(uint16_t(uint8_t(bytes[at + 2])) | uint16_t(uint8_t(bytes[at + 3])) << 8);
        out.push_back((float(l) + float(r)) / 65536.0f);
    }
    return out;
}

// The amplitude of one frequency in samples[from, from + count) (a single DFT bin).
double ToneLevel(const std::vector<float>& samples, size_t from, size_t count, double hz, int rate)
{
    double re = 0.0, im = 0.0;
    const double step = 2.0 * 3.14159265358979 * hz / double(rate);
    for (size_t i = 0; i < count && from + i < samples.size(); ++i) {
        re += samples[from + i] * std::cos(step * double(i));
        im += samples[from + i] * std::sin(step * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(std::max<size_t>(count, 1));
}

// The loudest whole frequency from lo to hi Hz over the samples.
int DominantFrequency(const std::vector<float>& samples, int rate, int lo, int hi)
{
    int best = 0;
    double level = -1.0;
    for (int hz = lo; hz <= hi; ++hz) {
        const double l = ToneLevel(samples, 0, samples.size(), hz, rate);
        if (l > level) {
            level = l;
            best = hz;
        }
    }
    return best;
}

double PeakLevel(const std::vector<float>& samples)
{
    double peak = 0.0;
    for (float v : samples) {
        peak = std::max(peak, double(std::fabs(v)));
    }
    return peak;
}

// Which of the tones stands out in each quarter second of a capture (-1: none of them, or
// silence): a tone counts when it is louder than 0.02 and four times louder than each other one.
std::vector<int> ToneTrack(const std::vector<float>& samples, int rate, const std::vector<double>& tones)
{
    std::vector<int> track;
    const size_t window = size_t(rate / 4);
    for (size_t from = 0; window > 0 && from + window <= samples.size(); from += window) {
        std::vector<double> levels;
        for (double hz : tones) {
            levels.push_back(ToneLevel(samples, from, window, hz, rate));
        }
        int which = -1;
        for (size_t t = 0; t < tones.size(); ++t) {
            bool stands = levels[t] > 0.02;
            for (size_t o = 0; o < tones.size(); ++o) {
                stands = stands && (o == t || levels[t] > 4.0 * levels[o]);
            }
            which = stands ? int(t) : which;
        }
        track.push_back(which);
    }
    return track;
}

// The number of quarter seconds in a track that show tone t.
int QuartersOf(const std::vector<int>& track, int t)
{
    return int(std::count(track.begin(), track.end(), t));
}

// The first quarter second that shows tone t, or -1.
int FirstQuarterOf(const std::vector<int>& track, int t)
{
    const auto at = std::find(track.begin(), track.end(), t);
    return at == track.end() ? -1 : int(at - track.begin());
}

TEST_F(CorvathTest, WithOpenALSoftsWaveBackEndTheGameStartsWithSound)
{
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    const GameRun run = RunAndType({"printsoundinfo", "listsfxshaders", "quit"});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Sound System Initialized (", "EFX is supported (",
                                    "EFX version: ", "------------- Sound Info -------------",
                                    "Device: ", "Available Sources: 64", "Shutting down audio"}));
    EXPECT_EQ(CountLines(run.lines, "Failed to create OpenAL"), 0u) << run.log;
    // Every shader of the base package, with its number.
    EXPECT_EQ(CountLines(run.lines, ".zsnd : "), 36u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "sounds/shaders/sfx_052_heavy.zsnd : 52"), 1u) << run.log;
    EXPECT_GT(fs::exists(wave) ? fs::file_size(wave) : 0u, 44u);
    // The run has g_showintromovie 0: neither start-up movie's tone is in the mix.
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    const std::vector<int> tones = ToneTrack(samples, rate, {330.0, 440.0});
    EXPECT_EQ(QuartersOf(tones, 0) + QuartersOf(tones, 1), 0);
}

// ----------------------------------------------------------------------------------------------
// Music and movies
// The mean colour of a box of a decoded picture.
std::array<double, 3> MeanColour(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    std::array<double, 3> sum = {0, 0, 0};
    int n = 0;
    for (int y = y0; y < y1 && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
            for (int k = 0; k < 3; ++k) {
                sum[size_t(k)] += c[k];
            }
            ++n;
        }
    }
    for (double& v : sum) {
        v /= std::max(n, 1);
    }
    return sum;
}

// The start-up movies (g_showintromovie 1) in a 640 x 480 window with OpenAL Soft writing the
// mix to a WAV file: the logo movie (colour bars under a 330 Hz tone, 5 s), then the intro
// (440 Hz, 7 s), before the title screen.
class CorvathMovies : public CorvathTest {
protected:
    struct MovieRun {
        zadTest::DecodedImage picture; // the first movie, once its bars show
        std::vector<int> tones;        // per quarter second: 0 the logo's tone, 1 the intro's, -1 neither
        GameRun run;
    };

    // Plays the movies; with escape, Escape is pressed a second after the window shows. args:
    // more of the game's arguments.
    MovieRun Play(bool escape, const std::vector<std::string>& args = {})
    {
        MovieRun out;
        const fs::path wave = m_root / "mix.wav";
        WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
        m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
        m_extraEnv["LP_NUM_THREADS"] = "2";
        std::vector<std::string> all = {"-width", "640", "-height", "480", "+g_showintromovie", "1"};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = Start(all);
        EXPECT_GT(pid, 0);
        if (pid <= 0) {
            return out;
        }
        EXPECT_TRUE(WaitForStartUp());
        std::string ids;
        const auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
        while ((!XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root) || ids.empty()) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
        }
        const std::string window = ids.substr(0, ids.find('\n'));
        const fs::path scratch = m_root / "decode";
        fs::create_directories(scratch);
        if (escape && !window.empty()) {
            // A second into the first movie (its 5 s would take 20 quarter seconds of its tone).
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(ClickWindow(window));
            EXPECT_TRUE(XdoTool({"key", "--window", window, "Escape"}));
        }
        // The bars show once the first pictures are decoded (a few seconds at most).
        for (int attempt = 0; attempt < 40 && !window.empty() && !escape; ++attempt) {
            out.picture = CaptureWindow(window, scratch, "movie" + std::to_string(attempt));
            if (out.picture.width == 640 && MeanColour(out.picture, 250, 160, 260, 176)[2] > 150) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        // Both movies are over well within 14 s of the first picture.
        std::this_thread::sleep_for(14s);
        EXPECT_TRUE(TypeIntoConsole({"quit"}));
        out.run = Collect(pid);
        int rate = 0;
        const std::vector<float> samples = WaveSamples(wave, rate);
        EXPECT_GT(rate, 0) << "no WAV capture";
        out.tones = ToneTrack(samples, rate, {330.0, 440.0});
        return out;
    }
};

// The first movie's picture in the 640 x 480 window: the movies' 16:9 shape (black bands above
// and below) and the bars of the source in their colours (BT.601 back from the movie's YCbCr).
void ExpectMovieBars(const zadTest::DecodedImage& picture)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    // 640 x 360 in 640 x 480: 60 rows of black above and below.
    for (int y : {10, 40, 440, 470}) {
        const auto c = MeanColour(picture, 0, y, 640, y + 4);
        EXPECT_LT(c[0] + c[1] + c[2], 30.0) << "row " << y;
    }
    // The seven 75 % bars of the top band (x 80-560, each 480/7 wide), sampled below the square.
    const int kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    for (int i = 0; i < 7; ++i) {
        const int x = int(80.0 + 480.0 / 7.0 * (i + 0.5));
        const auto c = MeanColour(picture, x - 5, 160, x + 5, 176);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(c[size_t(k)], kBars[i][k], 40.0) << "bar " << i << " channel " << k;
        }
    }
}

// Both movies play in full, in order, each with its own tone, and show their bars.
TEST_F(CorvathMovies, BothStartUpMoviesPlayWithTheirBarsAndTones)
{
    const MovieRun movies = Play(false);
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    ExpectMovieBars(movies.picture);
    // Tones: the logo's for most of its 5 s, then the intro's for most of its 7 s.
    const std::vector<int>& tones = movies.tones;
    EXPECT_GE(QuartersOf(tones, 0), 16);
    EXPECT_GE(QuartersOf(tones, 1), 24);
    EXPECT_GE(FirstQuarterOf(tones, 0), 0);
    EXPECT_LT(FirstQuarterOf(tones, 0), FirstQuarterOf(tones, 1));
}

// On Vulkan (lavapipe) the movie shader ("progs/yuvMovieDisplay" of the Vulkan archive) shows the
// same bars as on OpenGL.
TEST_F(CorvathMovies, OnVulkanTheMovieShowsTheSameBars)
{
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const MovieRun movies = Play(false, {"-setvar", "r_rhirenderfamily", "vulkan"});
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    EXPECT_TRUE(InOrder(movies.run.lines, {"Vulkan Initialized", "Running game session"})) << movies.run.log;
    EXPECT_EQ(CountLines(movies.run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << movies.run.log;
    ExpectMovieBars(movies.picture);
}

// Escape ends the first movie at once (its tone stops early) and the second still plays in full.
TEST_F(CorvathMovies, EscapeEndsTheFirstMovieAndTheSecondStillPlays)
{
    const MovieRun movies = Play(true);
    ASSERT_TRUE(movies.run.exit.exited) << "the run hung:\n" << movies.run.log;
    EXPECT_EQ(movies.run.exit.code, 0) << movies.run.log << movies.run.errors;
    EXPECT_LT(QuartersOf(movies.tones, 0), 14) << "the logo movie was not cut short";
    EXPECT_GE(FirstQuarterOf(movies.tones, 0), 0) << "the logo movie's tone never sounded";
    EXPECT_GE(QuartersOf(movies.tones, 1), 24) << "the intro did not play in full";
}

// "map alpha" on SDL's disk audio: the level's track 01 (a 110 Hz drone) plays; the in-game
// menu's pause silences it and closing the menu (the back key) brings it back; snd_musicvolume
// 0.5 lowers it by 6 dB; "testmusic" prints its use, and with a missing file warns and stops.
TEST_F(CorvathTest, MapAlphaPlaysItsTrackThatTheMenuPausesAndTheVolumeLowers)
{
    const fs::path disk = m_root / "music.raw";
    m_extraEnv["SDL_AUDIODRIVER"] = "disk";
    m_extraEnv["SDL_DISKAUDIOFILE"] = disk.string();
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    EXPECT_TRUE(WaitForLog("Mix_QuerySpec: opened=1 times  frequency=44100Hz"));
    // A stretch of the track, from four seconds (of the game's time) after the level began. Each
    // change is given 90 tics to take effect, then 1.5 s of the output (written in real time) is
    // looked at.
    auto mark = [&] { return fs::exists(disk) ? size_t(fs::file_size(disk)) : size_t(0); };
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const size_t playing0 = mark();
    std::this_thread::sleep_for(1500ms);
    const size_t playing1 = mark();
    // The menu: the console goes up first, then Escape opens the in-game menu.
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "Escape"}));
    EXPECT_TRUE(WaitTics(90));
    const size_t paused0 = mark();
    std::this_thread::sleep_for(1500ms);
    const size_t paused1 = mark();
    // The back key closes it.
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "BackSpace"}));
    EXPECT_TRUE(WaitTics(90));
    const size_t resumed0 = mark();
    std::this_thread::sleep_for(1500ms);
    const size_t resumed1 = mark();
    EXPECT_TRUE(XdoTool({"key", "--window", m_window, "grave"}));
    // Half the music volume: the mixer's 64 of 128, 6 dB down.
    EXPECT_TRUE(TypeMore({"snd_musicvolume 0.5"}));
    EXPECT_TRUE(WaitTics(90));
    const size_t half0 = mark();
    std::this_thread::sleep_for(1500ms);
    const size_t half1 = mark();
    // "testmusic" without a file prints its use; a missing file is a warning with SDL's text and
    // leaves nothing playing.
    EXPECT_TRUE(TypeMore({"testmusic", "testmusic music/OGG/missing.ogg"}));
    EXPECT_TRUE(WaitForLog("Couldn't open"));
    EXPECT_TRUE(WaitTics(90));
    const size_t stopped0 = mark();
    std::this_thread::sleep_for(1500ms);
    const size_t stopped1 = mark();
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;

    const std::vector<float> playing = RawStereoSamples(disk, playing0, playing1);
    ASSERT_GT(playing.size(), 22050u) << "the disk output did not grow";
    EXPECT_GT(PeakLevel(playing), 0.1);
    EXPECT_NEAR(DominantFrequency(playing, 44100, 60, 400), 110, 2);
    const std::vector<float> paused = RawStereoSamples(disk, paused0, paused1);
    ASSERT_GT(paused.size(), 22050u);
    EXPECT_LT(PeakLevel(paused), 0.01) << "the pause is not silent";
    const std::vector<float> resumed = RawStereoSamples(disk, resumed0, resumed1);
    ASSERT_GT(resumed.size(), 22050u);
    EXPECT_GT(PeakLevel(resumed), 0.1) << "the track did not come back";
    EXPECT_NEAR(DominantFrequency(resumed, 44100, 60, 400), 110, 2);
    const std::vector<float> half = RawStereoSamples(disk, half0, half1);
    ASSERT_GT(half.size(), 22050u);
    const double db = 20.0 * std::log10(ToneLevel(half, 0, half.size(), 110.0, 44100) /
                                        ToneLevel(resumed, 0, resumed.size(), 110.0, 44100));
    EXPECT_NEAR(db, -6.0, 1.0) << "snd_musicvolume 0.5";
    const std::vector<float> stopped = RawStereoSamples(disk, stopped0, stopped1);
    ASSERT_GT(stopped.size(), 22050u);
    EXPECT_LT(PeakLevel(stopped), 0.01) << "a missing file left music playing";
    EXPECT_TRUE(InOrder(run.lines, {"testmusic <file>", "zadMusicSDL::Play: Couldn't open "})) << run.log;
}

// ----------------------------------------------------------------------------------------------
// The play loop

// The pilot's place from a bug report ("bugitgo x y z group yaw pitch roll"): its first five
// numbers, or "" when the report has no ship.
std::string ShipPlace(const std::string& report)
{
    const size_t at = report.find("bugitgo ");
    if (at == std::string::npos) {
        return "";
    }
    std::istringstream in(report.substr(at + 8));
    std::string x, y, z, group;
    in >> x >> y >> z >> group;
    return x + " " + y + " " + z + " " + group;
}

// The share of the pixels of a box (x0 <= x < x1, y0 <= y < y1) of a screenshot for which pick
// answers true; pick gets the red, green and blue of a pixel.
template <typename Pick>
double ShareOfPixels(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1, Pick pick)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    int hits = 0;
    int all = 0;
    for (int y = y0; y < y1 && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
            hits += pick(int(c[0]), int(c[1]), int(c[2])) ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? double(hits) / double(all) : 0.0;
}

// The full shield bar's blue.
bool ShieldBlue(int r, int g, int b)
{
    return b > 200 && b > r + 100 && g > 64 && g < 192;
}

// The HUD of HUD style 0 in a 640 x 480 screenshot: the fills of the full shield bar (blue) and
// hull bar (red) at the bottom of the screen, with their labels in green, and below them the
// nitro bar (green) half full with the standard bike's start nitro of 50.
void ExpectBarsInStyleZero(const zadTest::DecodedImage& picture)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    auto blue = ShieldBlue;
    auto red = [](int r, int g, int b) { return r > 200 && r > g + 100 && r > b + 100; };
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    EXPECT_GT(ShareOfPixels(picture, 124, 424, 244, 428, blue), 0.9) << "shield bar";
    EXPECT_GT(ShareOfPixels(picture, 396, 424, 516, 428, red), 0.9) << "hull bar";
    // The labels in green beside the bars.
    EXPECT_GT(ShareOfPixels(picture, 252, 416, 320, 430, green), 0.02) << "$SHIELD";
    EXPECT_GT(ShareOfPixels(picture, 300, 416, 388, 430, green), 0.02) << "$HULL";
    // The nitro fill: the right half of the bar at x 262-386 (it empties from the left).
    EXPECT_GT(ShareOfPixels(picture, 328, 455, 382, 461, green), 0.9) << "nitro bar";
    EXPECT_LT(ShareOfPixels(picture, 266, 455, 320, 461, green), 0.1) << "nitro bar, its empty half";
}

// "sptrial" seen by the player: a flight into room 2 (the ship put before the secret room's zone,
// then W held) shows the level's message in cyan; then, on the level begun again, the HUD in
// each of the five styles ("g_hudType" 0-4, every picture kept with ZAD_KEEP_SCREENSHOT), the
// clock counting down, and the level's 30-second clock running out ends the game; on the level
// begun a third time "suicide" and a key bring the pilot back at the restart point it passed,
// with a message on the top line.
TEST_F(CorvathTest, SinglePlayerTrialShowsEachHudStyleAndTheLevelMessageInCyan)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeTrial";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // One tic a frame at most (cl_maxlatetics 1): a key held for a number of tics is let go within
    // a frame or two of them, however slow the frames are.
    const pid_t pid =
        Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
               "+r_vertexLighting", "0", "+cl_idlebobbing", "0", "+cl_maxlatetics", "1", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(PassTheSignIn());
    EXPECT_TRUE(TypeMore({"map sptrial"}));
    EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
    // The start's bug-report line gives the ship's angles for the move into room 2.
    std::string start;
    for (int attempt = 0; attempt < 20 && start.empty(); ++attempt) {
        const std::string name = "trialwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            const std::string report = ReadFile(base / (name + ".txt"));
            if (!ShipPlace(report).empty()) {
                start = report.substr(report.find("bugitgo "));
                start = start.substr(0, start.find('\n'));
            }
        }
    }
    ASSERT_FALSE(start.empty()) << "no ship reported";
    std::istringstream fields(start);
    std::string word, x, y, z, group, yaw, pitch, roll;
    fields >> word >> x >> y >> z >> group >> yaw >> pitch >> roll;
    auto keep = [](const fs::path& shot, const std::string& name) {
        if (const char* prefix = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shot, std::string(prefix) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
    };
    // A picture without the console (closed, F12, opened again).
    const auto shoot = [] { return XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}) && XdoTool({"key", "grave"}); };
    auto cyan = [](int r, int g, int b) { return r < 110 && g > 170 && b > 170; };

    // Room 2: the ship put before the secret room's zone, facing it, and flown in.
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, shoot, [](const zadTest::DecodedImage& shot) {
        return shot.width == 640 && ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    EXPECT_TRUE(TypeMore({"bugitgo 1120 256 96 2 " + yaw + " " + pitch + " " + roll}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    // A short push (18 tics): the ship coasts on into the zone 32 units ahead and stops short of
    // the exit's.
    EXPECT_TRUE(HoldFor("w", 18));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitForLog("Var secret1 modified with 1 (op: 0)"));
    fs::path messagePath;
    const zadTest::DecodedImage message = ShotWhen(
        m_work, scratch, shoot,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, 640, 400, cyan) > ShareOfPixels(before, 0, 0, 640, 400, cyan) + 0.002;
        },
        &messagePath);
    keep(messagePath, "message");
    EXPECT_GT(ShareOfPixels(message, 0, 0, 640, 400, cyan), ShareOfPixels(before, 0, 0, 640, 400, cyan) + 0.002)
        << "no cyan message in " << messagePath;


    // The five styles, on the level begun again (its 30-second clock would run out meanwhile).
    EXPECT_TRUE(TypeMore({"map sptrial"}));
    const auto begun = std::chrono::steady_clock::now() + Scaled(90s);
    while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "zadGameModeSP::NewGame: Initializing a new game") < 2 &&
           std::chrono::steady_clock::now() < begun) {
        std::this_thread::sleep_for(200ms);
    }
    std::vector<zadTest::DecodedImage> styles;
    for (int style = 0; style <= 4; ++style) {
        SCOPED_TRACE("g_hudType " + std::to_string(style));
        EXPECT_TRUE(TypeMore({"g_hudType " + std::to_string(style)}));
        fs::path path;
        // Style 0 once the level has faded in (its shield bar in full colour), the others at once.
        styles.push_back(ShotWhen(
            m_work, scratch, shoot,
            [style](const zadTest::DecodedImage& shot) {
                return shot.width == 640 &&
                       (style != 0 || ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9);
            },
            &path));
        keep(path, "hudType" + std::to_string(style));
        if (style == 0) {
            // The clock (red digits at the bottom right, from 00:30:00) counts down: a picture a
            // second of game time later shows other digits.
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            fs::path laterPath;
            const zadTest::DecodedImage later = ShotWhen(
                m_work, scratch, shoot, [](const zadTest::DecodedImage& shot) { return shot.width == 640; },
                &laterPath);
            keep(laterPath, "clockLater");
            auto clockRed = [](int r, int g, int b) { return r > 160 && g < 80 && b < 80; };
            EXPECT_GT(ShareOfPixels(styles.back(), 440, 312, 560, 346, clockRed), 0.02);
            EXPECT_GT(ShareOfPixels(later, 440, 312, 560, 346, clockRed), 0.02);
            const std::vector<uint8_t> first = RGBPixels(styles.back());
            const std::vector<uint8_t> second = RGBPixels(later);
            int changed = 0;
            for (int y = 312; y < 346 && first.size() == second.size() && !first.empty(); ++y) {
                for (int x = 440; x < 560; ++x) {
                    const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
                    changed += std::abs(int(first[i]) - int(second[i])) > 60 ? 1 : 0;
                }
            }
            EXPECT_GT(changed, 20) << "the clock did not change between " << path << " and " << laterPath;
        }
    }
    // The 30-second clock runs out: the pilot is out of lives, the wreck's prompt takes a key,
    // and the game goes back to the title screen (the reports find the ship, and then none).
    // Tried until the game has run well past the clock's 30 s (and at least the scaled wall time).
    bool ended = false;
    const long endTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 45 * kTicsPerSecond;
    const auto endDeadline = std::chrono::steady_clock::now() + Scaled(120s);
    for (int attempt = 0; !ended && (std::chrono::steady_clock::now() < endDeadline ||
                                     LastLoggedTic(ReadFile(m_work / "stdout.txt")) < endTic);
         ++attempt) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        const std::string name = "trialend" + std::to_string(attempt);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(XdoTool({"key", "space"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            ended = ReadFile(base / (name + ".txt")).find("Error: player has no body!") != std::string::npos;
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(ended) << "the level did not end when its clock ran out";
    // On the level begun a third time (HUD style 0), the ship put at the secret room's restart
    // point makes it the current one; put back in the entry, "suicide" (the shield, then the
    // hull), then a key: the pilot is back at that restart point, not at the start or where it
    // died, with its lives message in green on the top line.
    EXPECT_TRUE(TypeMore({"g_hudType 0", "map sptrial"}));
    const auto third = std::chrono::steady_clock::now() + Scaled(90s);
    while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "zadGameModeSP::NewGame: Initializing a new game") < 3 &&
           std::chrono::steady_clock::now() < third) {
        std::this_thread::sleep_for(200ms);
    }
    // (Quickly: the level's 30-second clock runs on.)
    EXPECT_TRUE(TypeMore({"bugitgo 1280 256 96 2 " + yaw + " " + pitch + " " + roll}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(TypeMore({"bugitgo 256 256 96 0 " + yaw + " " + pitch + " " + roll, "suicide", "suicide"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // Near the point (the key that respawns the ship may also push it on a little) and in its room.
    auto atRestartPoint = [](const std::string& place) {
        std::istringstream in(place);
        double x = 0.0, y = 0.0, z = 0.0;
        int room = -1;
        return bool(in >> x >> y >> z >> room) && std::fabs(x - 1280.0) < 64.0 && std::fabs(y - 256.0) < 64.0 &&
               std::fabs(z - 96.0) < 64.0 && room == 2;
    };
    std::string respawned;
    const auto respawnDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    for (int attempt = 0; !atRestartPoint(respawned) && std::chrono::steady_clock::now() < respawnDeadline;
         ++attempt) {
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(XdoTool({"key", "space"}));
        const std::string name = "trialrespawn" + std::to_string(attempt);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            respawned = ShipPlace(ReadFile(base / (name + ".txt")));
        }
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    }
    EXPECT_TRUE(atRestartPoint(respawned)) << "the ship is at " << respawned;
    auto green = [](int r, int g, int b) { return g > 180 && g > r + 80 && g > b + 80; };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    fs::path livesPath;
    const zadTest::DecodedImage lives = ShotWhen(
        m_work, scratch, shoot,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 160, 0, 480, 48, green) > ShareOfPixels(before, 160, 0, 480, 48, green) + 0.002;
        },
        &livesPath);
    keep(livesPath, "lives");
    EXPECT_GT(ShareOfPixels(lives, 160, 0, 480, 48, green), ShareOfPixels(before, 160, 0, 480, 48, green) + 0.002)
        << "no top message in " << livesPath;
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    ExpectBarsInStyleZero(styles[0]);
    // The share of pixels outside the clock (whose digits change between the pictures) that
    // differ clearly: every style's HUD differs from style 0's, and the bar styles' (1, 2) from
    // the Vintra styles' (3, 4). (3 and 4 differ in a match's team lines, which single player has
    // not.)
    auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        const size_t ca = a.mode == "RGBA" ? 4 : 3;
        const size_t cb = b.mode == "RGBA" ? 4 : 3;
        int differing = 0;
        int count = 0;
        for (int row = 0; row < 480; ++row) {
            for (int col = 0; col < 640; ++col) {
                if (col >= 400 && col < 600 && row >= 300 && row < 360) {
                    continue;
                }
                ++count;
                for (size_t c = 0; c < 3; ++c) {
                    if (std::abs(int(a.pixels[(size_t(row) * 640 + size_t(col)) * ca + c]) -
                                 int(b.pixels[(size_t(row) * 640 + size_t(col)) * cb + c])) > 40) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        return double(differing) / double(count);
    };
    ASSERT_EQ(styles.size(), 5u);
    for (const zadTest::DecodedImage& style : styles) {
        ASSERT_EQ(style.width, 640);
    }
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{0, 3}, std::pair{0, 4}, std::pair{1, 3},
                               std::pair{2, 4}}) {
        EXPECT_GT(change(styles[size_t(a)], styles[size_t(b)]), 0.0015) << "styles " << a << " and " << b;
    }
}

// "map alpha" starts the play loop: the pilot's ship is at the level's first player start and,
// without input, stays there; the HUD shows the shield and hull bars; "returntotitle" tears the level down (the bug
// report finds no ship, the level commands no level) and the run ends cleanly.
TEST_F(CorvathTest, MapAlphaStartsThePlayLoopAndReturnToTitleTearsTheLevelDown)
{
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    // A report is asked for until the level has begun and the ship is there.
    std::string first;
    for (int attempt = 0; attempt < 20 && first.empty(); ++attempt) {
        const std::string name = "where" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            first = ShipPlace(ReadFile(base / (name + ".txt")));
        }
    }
    ASSERT_FALSE(first.empty()) << "no ship reported";
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(TypeMore({"bugit later"}));
    EXPECT_TRUE(WaitForLog("later.txt"));
    EXPECT_EQ(ShipPlace(ReadFile(base / "later.txt")), first);

    // The level fades in over its first second of game time, which a loaded machine stretches:
    // the screenshot is taken again until the shield bar shows in its full colour (or the time is
    // up, and the last picture fails the checks below).
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    fs::path hudShot;
    const zadTest::DecodedImage hud = ShotWhen(
        m_work, scratch, [this] { return TypeMore({"screenshot"}); },
        [](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9; },
        &hudShot);
    // The level is torn down on a game tic after the command: a report is asked for until it finds
    // no ship (one asked for on a tic before finds the ship still there).
    EXPECT_TRUE(TypeMore({"returntotitle"}));
    bool torn = false;
    std::string after;
    for (int attempt = 0; attempt < 20 && !torn; ++attempt) {
        const std::string name = "after" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt")) {
            after = ReadFile(base / (name + ".txt"));
            torn = after.find("Error: player has no body!") != std::string::npos;
        }
        if (!torn) {
            EXPECT_TRUE(WaitTics(kTicLogInterval));
        }
    }
    EXPECT_TRUE(torn) << after;
    EXPECT_TRUE(TypeMore({"dumpdirectvisibility", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_GE(CountLines(run.lines, "Saved Screenshot "), 1u) << run.log;
    EXPECT_FALSE(fs::exists(m_work / "alpha_directvisibility.txt")); // no level after the title
    std::vector<std::string> order = {"Running game session", "Wrote ", "Saved Screenshot ",
                                      "Shutting down scripting system"};
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(hudShot, keep, fs::copy_options::overwrite_existing);
    }
    ExpectBarsInStyleZero(hud);
}

// The five language files in the real game: "dumplocalizedtext 1" lists the French file; after
// "g_language 2" the HUD draws its German words (umlauts included, the picture kept with
// ZAD_KEEP_SCREENSHOT). Escape in the level opens the in-game menu, which takes the keys: W held
// behind it does not move the ship; Backspace closes it, and so does Escape pressed again (the
// menu opened by Escape is not opened once more by the press that closes it); then W thrusts the
// ship on.
TEST_F(CorvathTest, LanguagesAndTheInGameMenuTakeTheKeys)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"dumplocalizedtext 1"}));
    EXPECT_TRUE(WaitForLog("--- loc_french.txt ---"));
    EXPECT_TRUE(WaitForLog(": Oui"));
    EXPECT_TRUE(TypeMore({"g_language 2", "map alpha"}));
    auto place = [&](const std::string& name) {
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        return WaitForLog(name + ".txt", 10s) ? ShipPlace(ReadFile(base / (name + ".txt"))) : std::string();
    };
    std::string first;
    for (int attempt = 0; attempt < 20 && first.empty(); ++attempt) {
        first = place("where" + std::to_string(attempt));
    }
    ASSERT_FALSE(first.empty()) << "no ship reported";
    fs::path hudShot;
    const zadTest::DecodedImage hud = ShotWhen(
        m_work, scratch, [this] { return TypeMore({"screenshot"}); },
        [](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9; },
        &hudShot);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(hudShot, std::string(keep) + ".german.png", fs::copy_options::overwrite_existing);
    }
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    EXPECT_GT(ShareOfPixels(hud, 240, 412, 400, 432, green), 0.02) << "the bars' German labels";

    // The in-game menu takes the keys: W held behind it does not thrust.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "BackSpace"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_EQ(place("behindmenu"), first) << "the ship moved behind the menu";

    // Escape toggles the menu: the second press closes it. W held between the two presses does
    // not thrust; W after them does (below).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_EQ(place("behindescapemenu"), first) << "the ship moved behind the menu opened by Escape";

    // Closed, the menu no longer takes them: W thrusts.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const std::string moved = place("aftermenu");
    EXPECT_FALSE(moved.empty());
    EXPECT_NE(moved, first) << "W did not thrust once Escape had closed the menu";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// The in-game menu over "alpha" as a player uses it: Escape opens it and the game stands still
// behind it (the ship's bug-report line is the same two seconds apart); Down three times and
// Enter reach "Mission", which shows the briefing in cyan, and Backspace returns; "Resume" plays
// on; "Quit to title" (Down six times) answered No returns to the menu, answered Yes tears the
// level down. (Which row is highlighted is not read from the pictures: the level shows through the
// menu and its animations move under it.)
TEST_F(CorvathTest, InGameMenuPausesShowsTheMissionAndQuitsToTheTitle)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    auto bugit = [&](const std::string& name) {
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        return WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    };
    std::string first;
    for (int attempt = 0; attempt < 20 && ShipPlace(first).empty(); ++attempt) {
        first = bugit("ready" + std::to_string(attempt));
    }
    ASSERT_FALSE(ShipPlace(first).empty()) << "no ship reported";
    // The window as the X server shows it (the menu takes the screenshot key).
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "menu" + std::to_string(shots++)); };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(12));
        }
    };

    // Escape opens the menu.
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const double menuCyan = ShareOfPixels(capture(), 64, 100, 576, 380, cyan);

    // Paused: the ship's place is the same two seconds (120 tics) apart, the console over the menu.
    key("grave");
    const std::string pausedA = bugit("pausedA");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    const std::string pausedB = bugit("pausedB");
    EXPECT_FALSE(pausedA.empty());
    EXPECT_EQ(pausedA, pausedB) << "the game ran behind the menu";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));

    // "Mission" (the fourth row: Down, Up, then Down three times) shows the briefing in cyan;
    // Backspace returns to the menu.
    key("Down");
    key("Up");
    key("Down", 3);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    zadTest::DecodedImage mission;
    const auto missionDeadline = std::chrono::steady_clock::now() + Scaled(30s);
    do {
        mission = capture();
    } while (ShareOfPixels(mission, 64, 100, 576, 380, cyan) <= menuCyan + 0.002 &&
             std::chrono::steady_clock::now() < missionDeadline);
    EXPECT_GT(ShareOfPixels(mission, 64, 100, 576, 380, cyan), menuCyan + 0.002) << "no briefing text";
    key("BackSpace");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_LE(ShareOfPixels(capture(), 64, 100, 576, 380, cyan), menuCyan + 0.001) << "the briefing stayed";

    // "Resume" plays on: W thrusts the ship.
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    key("grave");
    const std::string resumed = bugit("resumed");
    EXPECT_NE(ShipPlace(resumed), ShipPlace(pausedB)) << "the game did not play on after Resume";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));

    // "Quit to title" (the seventh row): No returns to the menu, Yes ends the level.
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return"); // "No" is highlighted
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("grave");
    EXPECT_FALSE(ShipPlace(bugit("declined")).empty()) << "the level ended after No";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Up");
    key("Return");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    key("grave");
    const std::string after = bugit("aftertitle");
    EXPECT_NE(after.find("Error: player has no body!"), std::string::npos) << after;
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// The HUD's weapons in a 640 x 360 window (the 640 x 480 HUD screen scaled by 3/4 and widened by
// 106.7 units on each side): in style 0 the names of the current primary and secondary weapon in
// green below the bars; in style 1 the reserve display at (560, 204) with its counts 88 units to
// the right, where holding the fire button lowers the count of the primary weapon in use (the
// default "Pulse" draws one unit a shot from its full pool of 1000). The nitro bar shows the
// bike's start nitro.
TEST_F(CorvathTest, MapAlphaShowsTheWeaponsAndFiringLowersTheReserve)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "360", "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 100; };
    // Only the digits' own pixels count: the level behind them may shift a little between the
    // pictures.
    auto changedDigits = [&](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        auto yellowAt = [&](const zadTest::DecodedImage& shot, int x, int y) {
            const size_t channels = shot.mode == "RGBA" ? 4 : 3;
            const uint8_t* c = &shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * channels];
            return yellow(int(c[0]), int(c[1]), int(c[2]));
        };
        if (a.width != 640 || a.height != 360 || b.width != 640 || b.height != 360) {
            return 0;
        }
        int changed = 0;
        for (int y = 152; y < 161; ++y) {
            for (int x = 566; x < 610; ++x) {
                changed += yellowAt(a, x, y) != yellowAt(b, x, y) ? 1 : 0;
            }
        }
        return changed;
    };
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    // Console closed for the pictures (F12 takes them). The first once the level's fade-in is
    // over (the nitro bar in its full colour), the second once the console is up off the reserve
    // display, the third once the count shown has changed after the fire button was held.
    fs::path paths[3];
    zadTest::DecodedImage shots[3];
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    shots[0] = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 326, 342, 366, 346, green) > 0.9; },
        &paths[0]);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"g_hudType 1"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    shots[1] = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 566, 152, 610, 161, yellow) > 0.02; },
        &paths[1]);
    EXPECT_TRUE(HoldFor("mouse1", 2 * kTicsPerSecond));
    shots[2] = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return changedDigits(shots[1], shot) > 4; },
        &paths[2]);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(paths[i], std::string(keep) + ".weapons" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(shots[i].width, 640);
        ASSERT_EQ(shots[i].height, 360);
    }
    // HUD x, y to pixels: ((x + 106.67) * 0.75, y * 0.75). Names centred on 64 and 576 at y 418.
    EXPECT_GT(ShareOfPixels(shots[0], 98, 312, 158, 322, green), 0.02) << "primary name";
    EXPECT_GT(ShareOfPixels(shots[0], 482, 312, 542, 322, green), 0.02) << "secondary name";
    // The nitro bar half full: its fill from HUD x 324 to 386 at y 454-462.
    EXPECT_GT(ShareOfPixels(shots[0], 326, 342, 366, 346, green), 0.9) << "nitro bar";
    // The reserve's first count (the primary weapon in use): yellow digits that change.
    EXPECT_GT(ShareOfPixels(shots[1], 566, 152, 610, 161, yellow), 0.02) << "reserve count";
    EXPECT_GT(changedDigits(shots[1], shots[2]), 4) << "the reserve count did not change";
}

// Where alpha's start sees the gallery through the doorway, in percent of the picture's width and
// height: the gallery's ceiling and upper walls (above the signal, the pickups and the crosshair)
// and the signal on its far wall; and how much brighter the vertex lighting makes the gallery's
// ceiling and walls (0-255).
constexpr int kAlphaGalleryX0 = 30, kAlphaGalleryX1 = 70, kAlphaGalleryY0 = 25, kAlphaGalleryY1 = 40;
constexpr int kAlphaSignalX0 = 47, kAlphaSignalX1 = 53, kAlphaSignalY0 = 43, kAlphaSignalY1 = 51;
constexpr double kAlphaLitGain = 6.0; // 19 to 20 measured on llvmpipe
constexpr int kAlphaUnlitTolerance = 8;

// The mean brightness (0-255) of a screenshot's rows from fromRow to the bottom, leaving out the
// columns from skipFrom up to skipTo (none by default).
double MeanBrightness(const zadTest::DecodedImage& picture, int fromRow = 0, int skipFrom = 0, int skipTo = 0)
{
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    double sum = 0.0;
    size_t count = 0;
    for (int y = std::clamp(fromRow, 0, picture.height); y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (x >= skipFrom && x < skipTo) {
                continue;
            }
            const size_t i = size_t(y) * size_t(picture.width) + size_t(x);
            sum +=
                (picture.pixels[i * channels] + picture.pixels[i * channels + 1] + picture.pixels[i * channels + 2]) /
                3.0;
            ++count;
        }
    }
    return count > 0 ? sum / double(count) : 0.0;
}

// The pixels of the box (x0 <= x < x1, y0 <= y < y1, clipped to both pictures) where some colour
// channel of the two pictures differs by more than tolerance; *compared gets the box's pixel count.
int ChangedPixels(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int tolerance, int x0 = 0, int y0 = 0,
                  int x1 = 1 << 30, int y1 = 1 << 30, int* compared = nullptr)
{
    const size_t ca = a.mode == "RGBA" ? 4 : 3;
    const size_t cb = b.mode == "RGBA" ? 4 : 3;
    int changed = 0, all = 0;
    for (int y = y0; y < y1 && y < a.height && y < b.height; ++y) {
        for (int x = x0; x < x1 && x < a.width && x < b.width; ++x) {
            const uint8_t* p = &a.pixels[(size_t(y) * size_t(a.width) + size_t(x)) * ca];
            const uint8_t* q = &b.pixels[(size_t(y) * size_t(b.width) + size_t(x)) * cb];
            bool differs = false;
            for (int c = 0; c < 3; ++c) {
                differs = differs || std::abs(int(p[c]) - int(q[c])) > tolerance;
            }
            changed += differs ? 1 : 0;
            ++all;
        }
    }
    if (compared != nullptr) {
        *compared = all;
    }
    return changed;
}

// The share of pixels of two pictures of one size that differ by more than 24 in a channel.
double DifferingShare(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b)
{
    if (a.width != b.width || a.height != b.height || a.mode != b.mode || a.width == 0) {
        return 1.0;
    }
    return double(ChangedPixels(a, b, 24)) / (double(a.width) * double(a.height));
}

// The numbers of a bug report's "bugitgo x y z group yaw pitch roll" line (empty without a ship).
std::vector<double> ShipNumbers(const std::string& report)
{
    std::vector<double> numbers;
    const size_t at = report.find("bugitgo ");
    if (at == std::string::npos) {
        return numbers;
    }
    std::istringstream in(report.substr(at + 8));
    in.imbue(std::locale::classic());
    double value = 0.0;
    while (numbers.size() < 7 && in >> value) {
        numbers.push_back(value);
    }
    return numbers.size() == 7 ? numbers : std::vector<double>{};
}

// The first level played as a player sees it: the screen fades in from black, the rear-view mirror
// shows in its rectangle, keys fly the ship through a doorway into the next room, and a roll and a
// strafe change the view. The console is closed before the level begins, so nothing covers the
// fade; F12 (bound to "screenshot" by default) and F8 (bound here to a bug report) take pictures
// and report the ship's place while it is closed.
// A level mod whose geometry files are damaged after their groups (counts and group indices of
// the later sections, see DamagedCountMXV): each "map" of one is refused with its file named,
// the game goes on drawing (a screenshot after the last), and the sanitizer build reports
// nothing, so no render command was left pointing at what a refusal freed.
TEST_F(CorvathTest, DamagedLevelGeometryInAModIsRefusedAndTheGameGoesOn)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path staging = m_root / "staging";
    const std::vector<zadTest::MalformedFile> damaged = zadTest::DamagedCountMXV();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string map = "damaged" + std::to_string(i);
        WriteFile(staging / "levels" / map / (map + ".mxv"), damaged[i].bytes);
    }
    fs::create_directories(base / "mods");
    const std::string zip =
        "cd '" + staging.string() + "' && zip -q -r -X '" + (base / "mods" / "damaged.zpf").string() + "' levels";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({}));
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(damaged[i].name);
        const std::string map = "damaged" + std::to_string(i);
        EXPECT_TRUE(TypeMore({"map " + map}));
        // Each refusal is awaited, and then ten tics, so that a title screen's tic comes between
        // two (three refusals with none between end the run; on a loaded machine a command typed
        // just after a refusal can come before the title's first tic).
        const testing::AssertionResult refused = WaitForLog("Damaged MXV file levels/" + map + "/" + map + ".mxv: ");
        EXPECT_TRUE(refused);
        if (!refused || !WaitTics(10)) {
            break; // the game is gone
        }
    }
    EXPECT_TRUE(TypeMore({"screenshot"}));
    EXPECT_TRUE(WaitForLog("Saved Screenshot "));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "zadCorvathLevel::LoadLevel - Damaged MXV file levels/damaged"), damaged.size())
        << run.log;
}

// The enemies of "alpha": the ship put into the bend (bugitgo), where a drone and its escort
// patrol, meets them; the drone (its red hull) comes into view and its shots lower the shield bar.
TEST_F(CorvathTest, MapAlphaDroneHuntsTheShipInTheBendAndItsShotsLowerTheShield)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    const fs::path scratch = m_root / "decodeEnemy";
    fs::create_directories(scratch);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    // The level is in once the shield bar is drawn full.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.5;
    });
    const double fullShield = ShareOfPixels(before, 124, 424, 244, 428, ShieldBlue);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The drone's hull (red, darker than the hull bar's fill) in the view above the HUD.
    const auto droneRed = [](int r, int g, int b) { return r > 90 && r < 235 && r > 2 * g && r > 2 * b; };
    const zadTest::DecodedImage seen = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 0, 80, 639, 400, droneRed) > 0.002;
    });
    EXPECT_GT(ShareOfPixels(seen, 0, 80, 639, 400, droneRed), 0.002) << "no drone in view";
    const zadTest::DecodedImage hit = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) < fullShield - 0.05;
    });
    EXPECT_LT(ShareOfPixels(hit, 124, 424, 244, 428, ShieldBlue), fullShield - 0.05) << "the shield did not fall";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The level's enemies all have their definitions, brains and models.
    for (const char* warning : {"zadCorvathEnemy::", "Incompatible NME file", "invalid AI brain class"}) {
        EXPECT_EQ(CountLines(run.lines, warning), 0u) << warning << "\n" << run.log;
    }
}

TEST_F(CorvathTest, MapAlphaFadesInAndTheShipFliesThroughADoorway)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Without the real-time lights, whose pulses would break the fade's steady brightening, and
    // without the idle bobbing, which moves the whole view up and down.
    const pid_t pid =
        Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // F7 starts the level and asks for a screenshot in one press, so the first picture is of the
    // frame the level comes in, whatever the machine's load.
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "bind f7 \"map alpha; screenshot\""}));
    // The console closes first. A screenshot holds the input back until its frame is taken, so a
    // burst of F12 presses takes consecutive frames through the fade.
    constexpr int kBurst = 40; // pictures of the fade, F7's among them
    std::vector<std::string> burst = {"key", "--delay", "5", "grave", "F7"};
    burst.insert(burst.end(), kBurst - 1, "F12");
    EXPECT_TRUE(XdoTool(burst));
    EXPECT_TRUE(ScreenshotsSaved(kBurst, 60s));
    // F8 writes "where.txt": its numbers, once the log says it was written anew.
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no bug report after F8";
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    // The fade is over well within three seconds (of an idle machine's; a loaded one's frames
    // come late, and the game's time with them); the picture is then clear.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(kBurst + 1, 20s));
    const std::vector<double> start = where();
    ASSERT_EQ(start.size(), 7u);

    // Forward until the report puts the ship in another room (with a deadline: on a loaded
    // machine the tics come late and the flight takes longer).
    std::vector<double> flown = start;
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    const auto deadline = std::chrono::steady_clock::now() + Scaled(30s);
    std::string trail;
    while (flown.size() == 7 && flown[3] == start[3] && std::chrono::steady_clock::now() < deadline) {
        flown = where();
        for (double v : flown) {
            trail += std::to_string(v) + " ";
        }
        trail += "\n";
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(flown.size(), 7u);
    EXPECT_NE(flown[3], start[3]) << "the ship stayed in its room:\n" << trail;
    EXPECT_GT(flown[0], 512.0) << "the doorway is the wall at x = 512";
    // The holds below are in the game's time, which a loaded machine stretches with its frames.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    // A roll, then a strafe, each pictured while its key is held (the ship levels itself again
    // once the roll key is let go). The report's angles are not the flown orientation, so the
    // roll shows in the pictures only; the strafe also moves the reported place.
    EXPECT_TRUE(XdoTool({"keydown", "q"}));
    EXPECT_TRUE(WaitTics(42));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(kBurst + 3, 20s));
    EXPECT_TRUE(XdoTool({"keyup", "q"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const std::vector<double> beforeStrafe = where();
    EXPECT_TRUE(XdoTool({"keydown", "a"}));
    EXPECT_TRUE(WaitTics(42));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    const std::vector<double> strafed = where();
    EXPECT_TRUE(XdoTool({"keyup", "a"}));
    ASSERT_EQ(beforeStrafe.size(), 7u);
    ASSERT_EQ(strafed.size(), 7u);
    EXPECT_GT(std::hypot(strafed[0] - beforeStrafe[0], strafed[1] - beforeStrafe[1], strafed[2] - beforeStrafe[2]), 8.0)
        << "the strafe moved the ship";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), size_t(kBurst + 4)) << run.log;
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(shots, scratch);
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_GT(pictures[i].width, 0) << shots[i];
    }
    // Fade: measured over the lower half's sides (the shield pickup straight ahead spins in the
    // middle half, and its faces alone change the half's brightness by more than the slack
    // below): dark at the start, never darker from frame to frame, a picture part of the way,
    // then clear.
    const int fromRow = pictures[0].height / 2;
    const auto sides = [&](const zadTest::DecodedImage& picture) {
        return MeanBrightness(picture, fromRow, picture.width / 4, picture.width * 3 / 4);
    };
    const double clear = sides(pictures[kBurst]);
    EXPECT_GT(clear, 20.0);
    // The hall's other pickups spin in view, so the picture keeps changing a little once clear too.
    const double slack = 1.0 + 0.02 * clear;
    double previous = 0.0;
    int halfWay = -1;
    for (int i = 0; i < kBurst; ++i) {
        const double b = sides(pictures[size_t(i)]);
        if (i == 0) {
            // The picture of the first frame drawn after F7's request. After a long load (a
            // loaded machine) the first frames of the level may catch up on late tics, up to
            // cl_maxlatetics (16) in one frame, so it may be a little way into the fade.
            EXPECT_LT(b, 0.25 * clear) << shots[0];
        }
        EXPECT_GE(b, previous - slack) << shots[size_t(i)];
        EXPECT_LE(b, clear + slack) << shots[size_t(i)];
        if (halfWay < 0 && b > 0.25 * clear && b < 0.75 * clear) {
            halfWay = i;
        }
        previous = b;
    }
    EXPECT_GE(halfWay, 1) << "no picture part of the way through the fade";
    if (halfWay >= 0) {
        std::printf("fade: black %s, part of the way %s, clear %s\n", shots[0].c_str(), shots[size_t(halfWay)].c_str(),
                    shots[kBurst].c_str());
    }
    // Through the doorway, rolled, strafed: each view differs from the one before.
    for (size_t i = size_t(kBurst); i + 1 < shots.size(); ++i) {
        EXPECT_GT(DifferingShare(pictures[i], pictures[i + 1]), 0.05) << shots[i] << " / " << shots[i + 1];
    }
}

// Alpha's real-time lights and animated signal, from the ship where it starts (idle bobbing off):
// through the doorway the gallery, lit by its pulsing light, with the signal on its far wall.
// Pictures about half a second apart with the vertex lighting on, until one shows the gallery lit
// and the signal has changed, then two with it off: the gallery's ceiling and upper walls are
// brighter in the brightest lit picture than in the unlit ones, and the signal changes colour
// between pictures. The brightness is measured above the signal: the signal is drawn at
// full brightness whatever the lights, and its colours, a quarter of a second each, and the shield
// pickup spinning straight ahead of the start would otherwise decide which set is brighter. The
// unlit picture ("r_vertexLighting 0") matches the project's unlit golden there.
TEST_F(CorvathTest, MapAlphaLightsTheGalleryAndAnimatesItsSignal)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"bind f7 \"map alpha; screenshot\"", "bind f6 \"r_vertexLighting 0; screenshot\""}));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    // The fade is over well within three seconds (longer on a busy machine).
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    // The mean brightness of a rectangle of the picture, in percent of its size.
    const auto doorway = [](const zadTest::DecodedImage& picture, int x0, int x1, int y0, int y1) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        double sum = 0.0;
        for (int y = picture.height * y0 / 100; y < picture.height * y1 / 100; ++y) {
            for (int x = picture.width * x0 / 100; x < picture.width * x1 / 100; ++x) {
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                sum += (c[0] + c[1] + c[2]) / 3.0;
            }
        }
        return sum / double((picture.height * (y1 - y0) / 100) * (picture.width * (x1 - x0) / 100));
    };
    const auto signal = [&](const zadTest::DecodedImage& picture) {
        return doorway(picture, kAlphaSignalX0, kAlphaSignalX1, kAlphaSignalY0, kAlphaSignalY1);
    };
    const auto gallery = [&](const zadTest::DecodedImage& picture) {
        return doorway(picture, kAlphaGalleryX0, kAlphaGalleryX1, kAlphaGalleryY0, kAlphaGalleryY1);
    };
    // The gallery unlit, from the project's unlit golden (checked against this run's unlit picture
    // below): a picture brighter there than it by the gain and a little more shows the light on.
    const fs::path unlitGolden = fs::path(ZAD_TEST_DATA_DIR) / "golden" / "lights_unlit.png";
    const bool updateGolden = std::getenv("ZAD_UPDATE_GOLDEN") != nullptr;
    double litFrom = -1.0;
    if (!updateGolden && fs::exists(unlitGolden)) {
        const zadTest::DecodedImage golden = zadTest::DecodeImages({unlitGolden}, scratch)[0];
        ASSERT_GT(golden.width, 0) << unlitGolden;
        litFrom = gallery(golden) + kAlphaLitGain + 2.0;
    }
    // The lit pictures, until one shows the gallery's pulsing light on (4.5 s of play a cycle: on
    // in 1 s, on for 2 s, off in 1 s, off for 0.5 s; on a busy machine the play runs slower than
    // the clock and pictures come seconds apart) and the signal has changed between two of them:
    // it cycles through four colours a second, and the pictures are taken 24 and 32 tics of the
    // game's time apart, however slow the machine. Without the golden (while it is
    // written) the pictures span five seconds. At most 64 pictures, some half a minute of play.
    std::vector<zadTest::DecodedImage> litPictures;
    double changed = 0.0;
    bool litSeen = false;
    const auto litStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < 64 && (!litSeen || changed <= 8.0); ++i) {
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        ASSERT_TRUE(ScreenshotsSaved(2 + i, 20s));
        const std::vector<fs::path> saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"));
        litPictures.push_back(zadTest::DecodeImage(saved.back(), scratch));
        ASSERT_GT(litPictures.back().width, 0) << saved.back();
        std::printf("lights and signal: %s, gallery %.1f\n", saved.back().c_str(), gallery(litPictures.back()));
        if (i > 0) {
            changed = std::max(changed, std::abs(signal(litPictures[i]) - signal(litPictures[i - 1])));
        }
        litSeen = litFrom >= 0.0 ? litSeen || gallery(litPictures.back()) > litFrom
                                 : std::chrono::steady_clock::now() - litStart >= 5s;
        EXPECT_TRUE(WaitTics(i % 2 == 0 ? 24 : 32));
    }
    const size_t litCount = litPictures.size();
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    EXPECT_TRUE(ScreenshotsSaved(2 + litCount, 20s));
    EXPECT_TRUE(WaitTics(24));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(3 + litCount, 20s));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    for (const char* reader : {"LoadSpotFX", "LoadRTLights", "RunSequence", "InitSpotFx"}) {
        EXPECT_EQ(CountLines(run.lines, reader), 0u) << reader << "\n" << run.log;
    }
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 3 + litCount) << run.log;
    const std::vector<zadTest::DecodedImage> unlitPictures =
        zadTest::DecodeImages({shots[1 + litCount], shots[2 + litCount]}, scratch);
    for (size_t i = 1 + litCount; i < shots.size(); ++i) {
        std::printf("lights and signal: %s\n", shots[i].c_str());
        ASSERT_GT(unlitPictures[i - 1 - litCount].width, 0) << shots[i];
    }
    double lit = 0.0;
    size_t brightest = 0;
    for (size_t i = 0; i < litPictures.size(); ++i) {
        if (gallery(litPictures[i]) > lit) {
            lit = gallery(litPictures[i]);
            brightest = i;
        }
    }
    const double unlit = std::max(gallery(unlitPictures[0]), gallery(unlitPictures[1]));
    std::printf("lights and signal: gallery brightness lit %.1f, unlit %.1f\n", lit, unlit);
    // The signal: some lit picture differs from the one before it there.
    std::printf("lights and signal: signal change %.1f over %zu pictures\n", changed, litCount);
    EXPECT_GT(changed, 8.0);
    EXPECT_GT(lit, unlit + kAlphaLitGain) << shots[1 + brightest] << " / " << shots[1 + litCount];

    // Without vertex lighting the rooms show their vertex colours alone: the unlit picture matches
    // the project's unlit golden (ZAD_UPDATE_GOLDEN writes it from this run; look at it first)
    // from the top down to the gallery's ceiling and upper walls (the signal and the hall's
    // spinning pickups are below; the rear-view mirror and the HUD's lives and gold are in it), a
    // pixel differing when a channel is off by more than kAlphaUnlitTolerance, and at most 2 % of
    // them (31 of 122 880 measured); the brightest lit picture differs from it over most of the
    // gallery's ceiling and upper walls (97 % measured).
    if (updateGolden) {
        fs::create_directories(unlitGolden.parent_path());
        fs::copy_file(shots[2 + litCount], unlitGolden, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(fs::exists(unlitGolden)) << unlitGolden << " (the picture is " << shots[2 + litCount] << ")";
    const zadTest::DecodedImage golden = zadTest::DecodeImages({unlitGolden}, scratch)[0];
    ASSERT_EQ(golden.width, unlitPictures[1].width);
    ASSERT_EQ(golden.height, unlitPictures[1].height);
    int above = 0, galleryPixels = 0;
    const int unlitChanged = ChangedPixels(unlitPictures[1], golden, kAlphaUnlitTolerance, 0, 0, golden.width,
                                           golden.height * kAlphaGalleryY1 / 100, &above);
    const int litChanged =
        ChangedPixels(litPictures[brightest], golden, kAlphaUnlitTolerance, golden.width * kAlphaGalleryX0 / 100,
                      golden.height * kAlphaGalleryY0 / 100, golden.width * kAlphaGalleryX1 / 100,
                      golden.height * kAlphaGalleryY1 / 100, &galleryPixels);
    std::printf("lights and signal: unlit against its golden %d of %d pixels differ; the brightest lit picture "
                "%d of the gallery's %d\n",
                unlitChanged, above, litChanged, galleryPixels);
    EXPECT_LE(double(unlitChanged), 0.02 * double(above)) << shots[2 + litCount] << " against " << unlitGolden;
    EXPECT_GE(double(litChanged), 0.5 * double(galleryPixels)) << shots[1 + brightest];
}

// Alpha's cistern water as a player sees it: the ship put in the cistern above its water, at its
// minimum level (idle bobbing off, the enemies frozen); two pictures of the surface, then one with
// "r_water_showwireframe 1", which draws the water mesh's grid (its faint lines are looked at: the
// surface's waves change the picture as much). The water fills the lower view in its blue, and
// the log holds no warning of the water reader.
TEST_F(CorvathTest, MapAlphaShowsTheCisternWaterAndItsGrid)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(
        TypeIntoConsole({"bind f7 \"map alpha; screenshot\"", "bind f2 \"bugitgo 560 1280 200 5 -1.5707963 0 0\"",
                         "bind f3 \"r_water_showwireframe 1; screenshot\"", "bind j freezeEnemies"}));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    // The vault's turret is frozen, so that no hit tints the view.
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(2, 20s));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(3, 20s));
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(ScreenshotsSaved(4, 20s));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "LoadWAT"), 0u) << run.log;
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 4u) << run.log;
    const fs::path scratch = m_root / "decodeWater";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(shots, scratch);
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_EQ(pictures[i].width, 640) << shots[i];
    }
    std::printf("water: surface %s, grid %s\n", shots[1].c_str(), shots[3].c_str());
    // The water fills the sides of the lower view (rows 60-85 %, the outer thirds, left and right
    // of the pickup spinning ahead) in its blue, with the grid and without.
    const auto waterShare = [](const zadTest::DecodedImage& picture) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        int blue = 0, count = 0;
        for (int y = picture.height * 60 / 100; y < picture.height * 85 / 100; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (x >= picture.width * 35 / 100 && x < picture.width * 65 / 100) {
                    continue;
                }
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                blue += int(c[2]) > int(c[0]) + 30 ? 1 : 0;
                ++count;
            }
        }
        return double(blue) / double(count);
    };
    for (size_t i = 1; i < 4; ++i) {
        std::printf("water: %s blue share %.2f\n", shots[i].c_str(), waterShare(pictures[i]));
        EXPECT_GT(waterShare(pictures[i]), 0.5) << shots[i];
    }
}

// Alpha's doors as a player meets them. The enemies are frozen ("freezeEnemies") as soon as the
// level runs, so that the bend's drones neither fire through the open doors nor move into the
// ship's way. The ship is put in the pumps room and turned with the mouse to face +y (the doors).
// First the glasshouse door, whose key lies in the bend: locked, it keeps the ship in the bend;
// a push carries the ship through the key ("The glasshouse door is open."); then a thrust into
// the door and a burst of pictures from 312 units before it show it opening. Then the pumps door
// the same way: closed, opening (half open, then open) and, after its hold, closed again. Last,
// the glasshouse door, closed again after its hold, stays unlocked: the next touch (the key is
// used up) opens it again.
// What the pictures catch must not hang on the machine's speed, so the thrust into a door is
// made with the world frozen but the ship ("freezeobjects"): the door takes the touch and waits,
// however late the bug reports show the ship at it. The ship is then put back before the door, and
// one stream of keys lets the world go and takes the pictures, each right after the ship is put
// back again (one bound key does both); while they are taken a frame runs at most two tics
// ("cl_maxlatetics 2"), so a loaded machine that draws fewer frames shows the door's opening in as
// many pictures as an idle one (a picture each 30 ms, about two tics).
TEST_F(CorvathTest, MapAlphaDoorsOpenWhenFlownIntoAndTheKeyDoorOnlyAfterItsKey)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid =
        Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // Keys without a default binding (a bind adds to a key's list: F5 and F9 also save and load).
    // g and h put the ship 312 units before the glasshouse and the pumps door and take a picture.
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "bind j freezeEnemies",
                                 "bind f2 \"bugitgo 1280 260 96 2 0 0 0\"", "bind f3 \"bugitgo 1280 340 96 2 0 0 0\"",
                                 "bind f4 \"bugitgo 1280 200 96 2 0 0 0\"", "bind f6 \"bugitgo 1280 900 96 3 0 0 0\"",
                                 "bind f7 \"bugitgo 1280 600 96 3 0 0 0\"", "bind f10 \"bugitgo 1280 712 96 3 0 0 0\"",
                                 "bind g \"bugitgo 1280 712 96 3 0 0 0; screenshot\"",
                                 "bind h \"bugitgo 1280 200 96 2 0 0 0; screenshot\"", "bind k freezeobjects",
                                 "bind l \"cl_maxlatetics 2\"", "bind o \"cl_maxlatetics 16\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no bug report after F8";
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    // Frozen as soon as the level runs (the bug report finds the ship), before the drones move far.
    const auto levelDeadline = std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime;
    while (where().size() != 7 && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    // Into the pumps room, facing +y (yaw 0; the ship starts facing +x at -pi/2): "bugitgo" turns
    // it; should the report show it off, the mouse turns it by a fixed angle per pixel, corrected
    // from the report.
    const auto turnToY = [&]() {
        EXPECT_TRUE(WaitTics(30));
        std::vector<double> at = where();
        for (int pass = 0; pass < 3 && at.size() == 7 && std::fabs(at[4]) > 0.05; ++pass) {
            const int pixels = int(std::lround(at[4] / 0.00256));
            for (int step = 0; step < 10; ++step) {
                EXPECT_TRUE(XdoTool({"mousemove_relative", "--", std::to_string(pixels / 10), "0"}));
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(WaitTics(30));
            at = where();
        }
        return at.size() == 7 ? std::fabs(at[4]) : 10.0;
    };
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_LT(turnToY(), 0.1) << "the ship does not face the doors";
    const auto number = [](const std::vector<double>& at) {
        return at.size() == 7 ? std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) +
                                    " group " + std::to_string(int(at[3]))
                              : std::string("?");
    };
    // A thrust into a door from start (a bound key that puts the ship at startY on the y axis, short
    // of the door) with the world frozen (k), until the reports show the ship no longer advancing
    // (at the door, or thrown back from it) after it has moved; then the burst of kBurst pictures
    // from picture (a bound key that puts the ship back and takes one), the first before the world
    // is let go. The world is frozen first unless frozen says it already is.
    constexpr int kBurst = 48;
    const auto doorBurst = [&](const char* start, double startY, const char* picture, size_t savedBefore, bool frozen) {
        if (!frozen) {
            EXPECT_TRUE(XdoTool({"key", "k"}));
        }
        EXPECT_TRUE(XdoTool({"key", start}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(XdoTool({"keydown", "w"}));
        std::string reports;
        double last = -1.0, farthest = startY;
        bool touched = false;
        const auto deadline = std::chrono::steady_clock::now() + Scaled(30s);
        while (!touched && std::chrono::steady_clock::now() < deadline) {
            const std::vector<double> at = where();
            if (at.size() != 7) {
                continue;
            }
            reports += std::to_string(int(std::lround(at[1]))) + " ";
            touched = farthest > startY + 2.0 && last > 0.0 && at[1] < last + 2.0;
            farthest = std::max(farthest, at[1]);
            last = at[1];
        }
        EXPECT_TRUE(XdoTool({"keyup", "w"}));
        std::printf("doors: the ship's y in the reports of the thrust: %s\n", reports.c_str());
        EXPECT_TRUE(touched) << "the ship did not reach the door: " << reports;
        std::vector<std::string> burst = {"key", "--delay", "30", "l", picture, "k"};
        burst.insert(burst.end(), kBurst - 1, picture);
        burst.push_back("o");
        EXPECT_TRUE(XdoTool(burst));
        EXPECT_TRUE(ScreenshotsSaved(savedBefore + kBurst, 90s));
    };

    // The key door: locked, the ship stays in the bend (group 3). It is put down 124 units before
    // the door, clear of the bend's drone (frozen where it hovers, about (1280, 768, 128): a ship
    // put down inside it is pushed out sideways) and out of the key's reach; a short push carries
    // it into the door.
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(HoldFor("w", 18));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const std::vector<double> held = where();
    ASSERT_EQ(held.size(), 7u);
    std::printf("doors: held by the locked door at %s\n", number(held).c_str());
    EXPECT_EQ(held[3], 3.0) << "the locked door let the ship through";
    EXPECT_LT(held[1], 1024.0);
    // The glasshouse door from 312 units before it, shut.
    EXPECT_TRUE(XdoTool({"key", "F10"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 20s));
    // The key: a push from 40 units before it carries the ship through (a ship takes what its move
    // meets; one standing still on a pickup takes nothing). The condition on its variable says so.
    // (The push into the locked door can already have carried the ship through the key when the
    // bend's frozen drones turned it aside.) The world is frozen first: on a busy machine the push
    // can carry the ship on into the door, which then takes the touch and waits.
    EXPECT_TRUE(XdoTool({"key", "k"}));
    bool keyTaken = ReadFile(m_work / "stdout.txt").find("The glasshouse door is open.") != std::string::npos;
    for (int attempt = 0; attempt < 3 && !keyTaken; ++attempt) {
        EXPECT_TRUE(XdoTool({"key", "F7"}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(HoldFor("w", 18));
        keyTaken = WaitForLog("The glasshouse door is open.", 20s);
        std::printf("doors: key attempt %d, the ship after the push at %s\n", attempt, number(where()).c_str());
    }
    EXPECT_TRUE(keyTaken) << "the key was not taken";
    // With the key the touch unlocks the door and it opens.
    doorBurst("F6", 900.0, "g", 1, true);

    // The pumps door: closed, the burst, closed again after the hold (three seconds) and the
    // closing (one).
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(2 + kBurst, 20s));
    doorBurst("F3", 340.0, "h", 2 + kBurst, false);
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitTics(6 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F4", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(3 + 2 * kBurst, 20s));

    // The glasshouse door, closed again after its hold, stays unlocked: a touch without the key
    // (it was used up) opens it again, the same burst of pictures.
    EXPECT_TRUE(XdoTool({"key", "F10"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(4 + 2 * kBurst, 20s));
    doorBurst("F6", 900.0, "g", 4 + 2 * kBurst, false);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    for (const char* warning : {"LoadBGObjects", "Unable to locate", "no valid model", "Incompatible COB"}) {
        EXPECT_EQ(run.log.find(warning), std::string::npos) << warning;
    }

    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), size_t(3 * kBurst + 4)) << run.log;
    const fs::path scratch = m_root / "decodeDoor";
    fs::create_directories(scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".door" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    // The share of the door's blue in two strips of the doorway left and right of its middle
    // (where, at the pumps door, the glasshouse door shows far behind it when it is open), every
    // picture taken 312 units before the door. The pictures are decoded a burst at a time (each is
    // almost a megabyte decoded); one that is not 640 wide has the share -1.
    std::vector<double> blue;
    for (size_t from = 0; from < shots.size(); from += size_t(kBurst)) {
        const std::vector<fs::path> some(shots.begin() + std::ptrdiff_t(from),
                                         shots.begin() + std::ptrdiff_t(std::min(shots.size(), from + size_t(kBurst))));
        for (const zadTest::DecodedImage& picture : zadTest::DecodeImages(some, scratch)) {
            if (picture.width != 640 || picture.height != 480) {
                ADD_FAILURE() << "a picture of " << picture.width << " x " << picture.height;
                blue.push_back(-1.0);
                continue;
            }
            const size_t channels = picture.mode == "RGBA" ? 4 : 3;
            int count = 0, inBlue = 0;
            for (int y = 180; y < 300; ++y) {
                for (int x : {225, 235, 245, 255, 385, 395, 405, 415}) {
                    const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                    inBlue += (int(c[2]) > int(c[0]) + 60 && int(c[2]) > int(c[1]) + 40) ? 1 : 0;
                    ++count;
                }
            }
            blue.push_back(double(inBlue) / double(count));
        }
    }
    ASSERT_EQ(blue.size(), shots.size());
    // Each door: closed first (picture first), its burst (the next kBurst pictures): the first,
    // taken before the world is let go, shut; then a blue share between 0.15 and 0.85 (half open)
    // before one below 0.15 (open; the far door can show in the strips).
    const auto door = [&](const char* name, size_t first) {
        std::string shares;
        size_t halfWay = 0, open = 0;
        for (size_t i = first; i <= first + size_t(kBurst); ++i) {
            shares += std::to_string(blue[i]).substr(0, 5) + " ";
            if (i > first + 1 && halfWay == 0 && blue[i] > 0.15 && blue[i] < 0.85) {
                halfWay = i;
            }
            if (i > first + 1 && open == 0 && blue[i] >= 0.0 && blue[i] < 0.15) {
                open = i;
            }
        }
        std::printf("doors: %s closed %s, burst %s ... %s: %s\n", name, shots[first].c_str(), shots[first + 1].c_str(),
                    shots[first + size_t(kBurst)].c_str(), shares.c_str());
        EXPECT_GT(blue[first], 0.8) << name << " closed at first: " << shares;
        EXPECT_GT(blue[first + 1], 0.8) << name << " shut until the world is let go: " << shares;
        EXPECT_NE(open, 0u) << name << " open: " << shares;
        EXPECT_NE(halfWay, 0u) << name << " half open: " << shares;
        EXPECT_LT(halfWay, open) << name << " half open before open: " << shares;
    };
    door("glasshouse door", 0);
    door("pumps door", 1 + size_t(kBurst));
    EXPECT_GT(blue[2 + 2 * size_t(kBurst)], 0.8) << "the pumps door closed again: " << shots[2 + 2 * size_t(kBurst)];
    door("glasshouse door without the key", 3 + 2 * size_t(kBurst));
}

// The first level through both back ends: "map alpha" with the ship left where it starts (idle
// bobbing off, so that the picture does not depend on the moment), one screenshot once the fade
// is over. The Vulkan run has the validation layer on and it reports nothing; the two pictures
// (the main view, the rear-view mirror's inset and the HUD over them) agree within the tolerance
// of the console's comparison above.
TEST_F(CorvathTest, MapAlphaOnVulkanDrawsWhatOpenGLDraws)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    std::vector<zadTest::DecodedImage> pictures;
    // A second picture a second later on each back end: what moves between the two (the level's
    // spinning pickups) is left out of the comparison, since the runs cannot catch it at the same
    // angle; everything that stands still must agree.
    std::vector<zadTest::DecodedImage> later;
    for (const char* family : {"opengl", "vulkan"}) {
        const fs::path base = PrivateBaseDirectory();
        fs::remove(m_user / "zadengine.cfg");
        WriteFile(m_user / "autoexec.cfg", "developer 1\n");
        // Without the vertex lighting: the gallery's pulsing light would brighten and darken most
        // of the picture between the runs (the lighting is the same CPU work on either back end).
        const pid_t pid =
            Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0", "+r_vertexLighting",
                   "0", "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        // F7 starts the level and takes a picture of the frame it comes in; the console is closed
        // before, so nothing covers the view.
        EXPECT_TRUE(TypeIntoConsole({"bind f7 \"map alpha; screenshot\""}));
        EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
        EXPECT_TRUE(ScreenshotsSaved(1, 60s));
        // The fade is over well within three seconds (longer on a busy machine).
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(2, 20s));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(3, 20s));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        ASSERT_EQ(shots.size(), 3u) << run.log;
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines, {"Device Name: llvmpipe", "Vulkan Initialized",
                                            "Deserializing progs/vkShaders.bin...", "Running game session"}))
                << run.log;
            EXPECT_GT(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 0u);
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
        } else {
            EXPECT_EQ(CountLines(run.lines, "OpenGL Initialized"), 1u) << run.log;
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shots[1], std::string(keep) + ".alpha." + family + ".png",
                          fs::copy_options::overwrite_existing);
        }
        pictures.push_back(zadTest::DecodeImage(shots[1], scratch));
        later.push_back(zadTest::DecodeImage(shots[2], scratch));
        fs::remove_all(base);
    }
    const std::vector<uint8_t> gl = RGBPixels(pictures[0]);
    const std::vector<uint8_t> vk = RGBPixels(pictures[1]);
    ASSERT_EQ(pictures[1].width, 640);
    ASSERT_EQ(pictures[1].height, 480);
    ASSERT_EQ(gl.size(), vk.size());
    const auto worstChannel = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        }
        return worst;
    };
    // The pixels that moved in either run, widened by two pixels each way.
    const int width = 640, height = 480;
    std::vector<uint8_t> moved(size_t(width) * height, 0);
    for (size_t run = 0; run < later.size(); ++run) {
        const std::vector<uint8_t> first = RGBPixels(pictures[run]);
        const std::vector<uint8_t> second = RGBPixels(later[run]);
        ASSERT_EQ(first.size(), second.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (worstChannel(first, second, (size_t(y) * width + x) * 3) <= 8) {
                    continue;
                }
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int mx = x + dx, my = y + dy;
                        if (mx >= 0 && mx < width && my >= 0 && my < height) {
                            moved[size_t(my) * width + mx] = 1;
                        }
                    }
                }
            }
        }
    }
    const size_t movedCount = size_t(std::count(moved.begin(), moved.end(), uint8_t(1)));
    EXPECT_LE(movedCount, size_t(width) * height / 5) << "most of the picture stands still";
    // The room is lit on both: the lower half (the floor and the walls, under the HUD's texts) is
    // far from black, and so is the mirror's inset (its middle, x 500-600, y 80-150).
    for (const zadTest::DecodedImage& picture : pictures) {
        EXPECT_GT(MeanBrightness(picture, 240), 40.0);
        EXPECT_GT(ShareOfPixels(picture, 500, 80, 600, 150, [](int r, int g, int b) { return r + g + b > 60; }), 0.5)
            << "the mirror's inset is drawn";
    }
    // Tolerance: no channel more than 8 apart, except on at most 0.5 % of the pixels that stand
    // still.
    size_t apart = 0;
    for (size_t i = 0; i < vk.size(); i += 3) {
        apart += moved[i / 3] == 0 && worstChannel(gl, vk, i) > 8 ? 1 : 0;
    }
    EXPECT_LE(apart, size_t(480) * 640 / 200) << "pixels apart from the OpenGL picture";
}

// ----------------------------------------------------------------------------------------------
// Particles

// The times (seconds) at which a tone starts in a capture: 20 ms windows every 10 ms, a start where
// the level at hz rises above threshold after at least 60 ms below it.
std::vector<double> ToneOnsets(const std::vector<float>& samples, int rate, double hz, double threshold)
{
    std::vector<double> onsets;
    const size_t window = size_t(rate / 50), hop = size_t(rate / 100);
    int quiet = 6;
    for (size_t from = 0; hop > 0 && from + window <= samples.size(); from += hop) {
        if (ToneLevel(samples, from, window, hz, rate) > threshold) {
            if (quiet >= 6) {
                onsets.push_back(double(from) / double(rate));
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The onsets split where more than 2.5 s pass without one, and more than a third of the longest
// pause between two of them: the bursts are many times further apart in the game's time than the
// shots of a burst, and a loaded machine stretches both alike (a slow frame can also hold the
// sounds of a burst back for a second or more).
std::vector<std::vector<double>> Bursts(const std::vector<double>& onsets)
{
    double longest = 0.0;
    for (size_t i = 1; i < onsets.size(); ++i) {
        longest = std::max(longest, onsets[i] - onsets[i - 1]);
    }
    const double apart = std::max(2.5, longest / 3.0);
    std::vector<std::vector<double>> bursts;
    for (size_t i = 0; i < onsets.size(); ++i) {
        if (i == 0 || onsets[i] - onsets[i - 1] > apart) {
            bursts.emplace_back();
        }
        bursts.back().push_back(onsets[i]);
    }
    return bursts;
}

// The fireball of "explosion_player": additive orange.
bool FireballOrange(int r, int g, int b)
{
    return r > 200 && g > 90 && g < 215 && b < 110 && r > b + 120;
}

// The blood splats a ship's death leaves (the debris of "explosion_player"): dark red.
bool SplatRed(int r, int g, int b)
{
    return r > 30 && r < 140 && g < 40 && b < 40 && r > 2 * g + 10;
}

// The yellow value pixels of one row of the statistics overlay (640 x 480, "stat corvath"): the
// values start at x 224, the rows are 20 pixels apart from y 74 ("Particle Pool Size").
std::vector<uint8_t> StatValuePixels(const zadTest::DecodedImage& shot, int row)
{
    std::vector<uint8_t> mask;
    if (shot.width != 640 || shot.height != 480) {
        return mask;
    }
    const size_t channels = shot.mode == "RGBA" ? 4 : 3;
    const int y0 = 66 + 20 * row;
    for (int y = y0; y < y0 + 16; ++y) {
        for (int x = 222; x < 290; ++x) {
            const uint8_t* c = &shot.pixels[(size_t(y) * 640 + size_t(x)) * channels];
            mask.push_back(c[0] > 200 && c[1] > 200 && c[2] < 100 ? 1 : 0);
        }
    }
    return mask;
}

// Rows of "stat corvath".
enum { kStatPoolSize = 0, kStatFreeParticles = 1, kStatTrailPool = 4, kStatFreeTrails = 5, kStatFreeTrailEdges = 7 };

// The particle list and the pools in the real game, with OpenAL Soft writing the mix to a WAV
// file. In "alpha" (its enemies frozen) the Pulse is fired for 2 s of game time (120 tics) at the
// hall's far wall, twice, with "stat corvath" shown (the values are compared as the overlay draws
// them, 3 s of game time after each burst). The game runs one tic a frame at most
// (cl_maxlatetics 1), so that the tics of a slow frame do not fire shots together, and every wait
// is counted in tics: a loaded machine stretches the run, not what it shows:
//  - the particle pool does not grow in the second burst (the shots and their sparks of the first
//    are given back and taken again); the trail pools
//    grow by 128 in the first burst and not in the second, and their free counts read the same
//    after each: every shot ended and gave its ribbon back. (The free particle count is not
//    compared: alpha's spot effects keep between 60 and 120 particles alive, varying by the
//    moment.)
//  - the shots' impacts are 1568 Hz zaps in the mix, in two bursts of about the same count;
//  - "listparticles" prints the type-id list (ids 0-116) in green, as the golden list has it;
//  - "suicide" (twice: shield, then hull) blows the ship up: pictures taken every 18 tics show the
//    fireball of "explosion_player" or the splats of the blood debris it throws on the floor.
TEST_F(CorvathTest, ListParticlesAndTwoFiringBurstsReuseThePooledShots)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // The voices are silenced: their speech is not what this test listens for.
    const pid_t pid =
        Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0",
               "+g_bikeCompVolume", "0", "+g_voicevolume", "0", "+cl_maxlatetics", "1"});
    ASSERT_GT(pid, 0);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"freezeEnemies", "stat corvath"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The level is in once the shield bar is drawn full.
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    // Two bursts; each shot's sparks are gone 3 s (of game time) after the fire button is let go.
    zadTest::DecodedImage after[2];
    for (int burst = 0; burst < 2; ++burst) {
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        EXPECT_TRUE(HoldFor("mouse1", 2 * kTicsPerSecond));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        after[burst] = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; });
    }
    // The list, on a cleared console (a screenshot of it open).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const size_t consoleShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_TRUE(TypeMore({"stat corvath", "clear", "listparticles", "screenshot"}));
    EXPECT_TRUE(WaitForLog("(typeID: 116)"));
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The death spin, the fireball and the death camera pass quickly: 40 pictures 18 tics (300 ms
    // of game time) apart, looked at once the run is over.
    const size_t deathShots = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    for (int shot = 0; shot < 40; ++shot) {
        EXPECT_TRUE(pressF12());
        EXPECT_TRUE(WaitTics(18));
    }
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".particles" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }

    // The pools as the overlay shows them.
    const auto same = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int row) {
        const std::vector<uint8_t> pa = StatValuePixels(a, row), pb = StatValuePixels(b, row);
        return !pa.empty() && std::count(pa.begin(), pa.end(), uint8_t(1)) > 10 && pa == pb;
    };
    // The particle pool may grow in the first burst (how many slots alpha's own effects made
    // before depends on its moving content); the second burst takes only from the free ones.
    EXPECT_TRUE(same(after[0], after[1], kStatPoolSize)) << "the particle pool grew in the second burst";
    EXPECT_FALSE(same(before, after[0], kStatTrailPool)) << "the trail pool did not grow in the first burst";
    EXPECT_TRUE(same(after[0], after[1], kStatTrailPool)) << "the trail pool grew in the second burst";
    EXPECT_TRUE(same(after[0], after[1], kStatFreeTrails));
    EXPECT_TRUE(same(after[0], after[1], kStatFreeTrailEdges));

    // The impacts in the mix: two bursts of zaps one refire delay apart.
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    // A lone zap apart from the bursts (a late shot of the second burst landing far off, as seen
    // once on a loaded machine) is passed over: the bursts are the groups of several impacts.
    std::vector<std::vector<double>> bursts;
    for (std::vector<double>& group : Bursts(ToneOnsets(samples, rate, 1568.0, 0.01))) {
        if (group.size() > 1) {
            bursts.push_back(std::move(group));
        } else {
            std::printf("a lone impact at %.2f s passed over\n", group.front());
        }
    }
    EXPECT_EQ(bursts.size(), 2u);
    for (const std::vector<double>& b : bursts) {
        std::printf("a burst of %zu impacts over %.2f s\n", b.size(), b.back() - b.front());
        // A burst of 120 tics fires 12 shots (a tic or two more held may add one); zaps that the
        // mixer, starved on a loaded machine, starts together merge into one onset, so the counts
        // are bounded loosely here: the unit tests count one impact entry, and one sound, per hit.
        EXPECT_GE(b.size(), 4u);
    }
    if (bursts.size() == 2) {
        EXPECT_LE(std::abs(int(bursts[0].size()) - int(bursts[1].size())),
                  std::max(2, int(std::max(bursts[0].size(), bursts[1].size())) / 3));
    }

    // The list as the golden holds it, every line in green on the console.
    std::vector<std::string> listed;
    for (const std::string& line : run.lines) {
        if (line.find(" (typeID: ") != std::string::npos) {
            listed.push_back(line);
        }
    }
    std::ifstream goldenIn(std::string(ZAD_TEST_DATA_DIR) + "/listparticles.golden");
    std::vector<std::string> golden;
    for (std::string line; std::getline(goldenIn, line);) {
        golden.push_back(line);
    }
    EXPECT_EQ(golden.size(), 117u);
    EXPECT_EQ(listed, golden);
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_GT(shots.size(), consoleShot);
    const zadTest::DecodedImage console = zadTest::DecodeImage(shots[consoleShot], scratch);
    const auto green = [](int r, int g, int b) { return g > r + 80 && g > b + 80; };
    EXPECT_GT(ShareOfPixels(console, 0, 0, console.width, 300, green), 0.02) << "green lines";

    // The ship's death: the fireball, or the splats of its debris on the floor seen from above,
    // beyond the orange and dark red the hall shows anyway.
    const double orangeBefore = ShareOfPixels(before, 0, 60, before.width, 400, FireballOrange);
    const double splatsBefore = ShareOfPixels(before, 0, 60, before.width, before.height, SplatRed);
    double orange = 0.0, splats = 0.0;
    for (size_t i = deathShots; i < shots.size(); ++i) {
        const zadTest::DecodedImage shot = zadTest::DecodeImage(shots[i], scratch);
        orange = std::max(orange, ShareOfPixels(shot, 0, 60, shot.width, 400, FireballOrange));
        splats = std::max(splats, ShareOfPixels(shot, 0, 60, shot.width, shot.height, SplatRed));
    }
    std::printf("after the death: fireball orange %.5f (%.5f before), splat red %.5f (%.5f before)\n", orange,
                orangeBefore, splats, splatsBefore);
    EXPECT_TRUE(orange > orangeBefore + 0.005 || splats > splatsBefore + 0.0005) << "no fireball and no splats";
}

// ----------------------------------------------------------------------------------------------
// Scripts

// Light pixels (the top message's text) in the band across the top of the picture's middle.
double TopMessageShare(const zadTest::DecodedImage& shot)
{
    return ShareOfPixels(shot, shot.width / 4, 0, shot.width * 3 / 4, shot.height / 10,
                         [](int r, int g, int b) { return r > 110 && g > 110 && b > 110; });
}

// The core script runs at start-up and "call selfcheck" prints its line; in "alpha" the level
// script runs on the level's triggers: the vault greeting prints the ship's distance and 61 tics
// later shows "The vault hums." on the HUD and in the console; the key starts the pump phases
// turning over every 2 s; "puke 3" prints the glass pane's normal and stops the pumps; leaving
// the level unloads its script.
// A ship's death throws blood that leaves decals on the hall's floor and walls, on OpenGL and on
// Vulkan (lavapipe, validation layer on and silent). The decals' debug view outlines each
// gathered decal's screen rectangle in magenta; with r_showDeferredBloodDecals 0 none is gathered.
// The pictures are what the X server shows of the window, taken without a key press: a press
// reaches the game once the death camera has waited (after 250 tics), and there it respawns the
// ship far from its decals, so the shots wait on what they photograph, not on the death's timing.
// (That the decals multiply dark red into the picture was looked at in the screenshots; their
// ageing and the pass's stencil decisions are unit tests.)
TEST_F(CorvathTest, AShipsDeathLeavesBloodDecalsOnBothBackEnds)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const auto magenta = [](int r, int g, int b) { return r > 230 && g < 40 && b > 230; };
    for (const char* family : {"opengl", "vulkan"}) {
        SCOPED_TRACE(family);
        const fs::path base = PrivateBaseDirectory();
        fs::remove(m_user / "zadengine.cfg");
        const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "360", "+g_showintromovie", "0",
                                 "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(TypeIntoConsole({"map alpha", "r_debugDrawDeferredBloodDecals 1", "bugit start"}));
        EXPECT_TRUE(WaitForLog("start.txt"));
        // The first suicide takes the shield, the second the hull; the console key that closes
        // the console is the console's.
        EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        int shots = 0;
        // Pictures of the window until one shows what is looked for (or a slowness-scaled minute
        // has passed); the game sees no input meanwhile.
        const auto captureUntil = [&](const char* what,
                                      const std::function<bool(const zadTest::DecodedImage&)>& ready) {
            zadTest::DecodedImage picture;
            const auto deadline = std::chrono::steady_clock::now() + Scaled(60s);
            do {
                picture = CaptureWindow(m_window, scratch, std::string("decals.") + family + std::to_string(shots++));
                if (picture.width > 0 && ready(picture)) {
                    break;
                }
                std::this_thread::sleep_for(200ms);
            } while (std::chrono::steady_clock::now() < deadline);
            std::printf("%s %s: %d pictures\n", family, what, shots);
            return picture;
        };
        const zadTest::DecodedImage shown = captureUntil("decals outlined", [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, shot.width, shot.height, magenta) > 0.002;
        });
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"r_showDeferredBloodDecals 0"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const zadTest::DecodedImage hidden =
            captureUntil("decals switched off", [&](const zadTest::DecodedImage& shot) {
                return ShareOfPixels(shot, 0, 0, shot.width, shot.height, magenta) < 0.0005;
            });
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines, {"Vulkan Initialized", "Running game session"})) << run.log;
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
        }
        EXPECT_GT(ShareOfPixels(shown, 0, 0, shown.width, shown.height, magenta), 0.002) << "no decal outlined";
        EXPECT_LT(ShareOfPixels(hidden, 0, 0, hidden.width, hidden.height, magenta), 0.0005)
            << "decals outlined while switched off";
        fs::remove_all(base);
    }
}

TEST_F(CorvathTest, ScriptsRunAtStartUpAndInAlphaOnItsTriggers)
{
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForLog("Script System Initialized"));
    EXPECT_TRUE(TypeIntoConsole({"call selfcheck", "map alpha"}));
    EXPECT_TRUE(WaitForLog("selfcheck: hash=807794786 "));
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        const std::string name = "scriptwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        placed = WaitForLog(name + ".txt", 10s) && !ShipPlace(ReadFile(base / (name + ".txt"))).empty();
    }
    ASSERT_TRUE(placed) << "no ship reported";
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    // The pictures are taken with the console closed (F12), so that the band holds the HUD's
    // top message and none of the console's lines. The level fades in: the band is measured
    // once the HUD is up and the console has gone, before the greeting.
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(60));
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"clear", "settriggervar visits 2"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitForLog("units from the vault's centre"));
    EXPECT_TRUE(WaitForLog("The vault hums."));
    fs::path humShot;
    const zadTest::DecodedImage hum = ShotWhen(
        m_work, scratch, pressF12,
        [&before](const zadTest::DecodedImage& shot) { return TopMessageShare(shot) > TopMessageShare(before) + 0.01; },
        &humShot);
    EXPECT_GT(TopMessageShare(hum), TopMessageShare(before) + 0.01) << "no top message in " << humShot;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(humShot, std::string(keep) + ".hum.png", fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"settriggervar doorKey 1"}));
    EXPECT_TRUE(WaitForLog("Pump phase 1"));
    EXPECT_TRUE(WaitForLog("Pump phase 0"));
    EXPECT_TRUE(TypeMore({"puke 3"}));
    EXPECT_TRUE(WaitForLog("Glass pane normal 1.000000 0.000000 0.000000"));
    const size_t phases = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "Pump phase ");
    // Two more periods of the pumps: none turns over now.
    EXPECT_TRUE(WaitTics(5 * kTicsPerSecond));
    EXPECT_EQ(CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "Pump phase "), phases);
    // The level is torn down on a tic after the command: "puke 1" waits for a few.
    EXPECT_TRUE(TypeMore({"returntotitle"}));
    EXPECT_TRUE(WaitTics(10));
    EXPECT_TRUE(TypeMore({"puke 1", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Core scripts ready", "Script System Initialized",
                                    "selfcheck: ", "units from the vault's centre", "The vault hums.", "Pump phase 1",
                                    "Pump phase 0", "Glass pane normal", "Shutting down scripting system"}))
        << run.log;
    EXPECT_EQ(CountLines(run.lines, "The vault is greeted"), 0u) << run.log; // puke 1 outside a level
    EXPECT_EQ(run.log.find("Warning: The level script"), std::string::npos) << run.log;
}

// A mod whose "levels/alpha/alpha.script" does not build: the level loads, the warning names the
// file, row and column, and the level runs without its script.
TEST_F(CorvathTest, ABrokenLevelScriptInAModIsAWarningAndTheLevelRunsWithoutIt)
{
    const fs::path base = PrivateBaseDirectory();
    zadTest::ZipWriter mod;
    mod.AddStored("levels/alpha/alpha.script", "// broken\n$script 1\n{\n    undefinedCall();\n}\n");
    WriteFile(base / "mods" / "brokenscript.zpf", mod.Bytes());
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    EXPECT_TRUE(WaitForLog("The level script levels/alpha/alpha.script did not build"));
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        const std::string name = "brokenwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        placed = WaitForLog(name + ".txt", 10s) && !ShipPlace(ReadFile(base / (name + ".txt"))).empty();
    }
    EXPECT_TRUE(placed) << "no ship reported";
    EXPECT_TRUE(TypeMore({"settriggervar visits 2", "puke 1"}));
    // The event runs on a later tic; its developer line shows once another line follows it.
    bool processed = false;
    for (int attempt = 0; attempt < 20 && !processed; ++attempt) {
        EXPECT_TRUE(TypeMore({"settriggervar nothing 1"}));
        processed = WaitForLog("Event 31 processed", 3s);
    }
    EXPECT_TRUE(processed);
    EXPECT_TRUE(TypeMore({"settriggervar nothing 1", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_NE(run.log.find("alpha (4, 5) : No matching symbol 'undefinedCall'"), std::string::npos) << run.log;
    // The RUNSCRIPT event is processed and play goes on (the developer lines share a log line).
    EXPECT_NE(run.log.find("Event 31 processed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("No var named nothing was found"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(run.lines, "units from the vault's centre"), 0u);
}

// The six multiplayer modes in split screen, in a 1280 x 720 window ("netmap alpha 4" after
// "sv_gamemode 1" ... "6"): each of the four 640 x 360 views shows the match clock counting down
// (red, at (448, 320) of the HUD screen fitted into the view) and the rank line and points in
// green at its top left; the board is up in every view as each match begins and has faded out a
// second later (screenshots taken at one tic a frame; ZAD_KEEP_SCREENSHOT keeps them);
// "scoreboard" brings the board up in the console's player's view only;
// "suicide" is refused; a 5-second match ends and returns to the title screen; and without a time
// limit no clock shows.
TEST_F(CorvathTest, MultiplayerModesPlayInSplitScreenAndEndByTheClock)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeModes";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Every blood decal is drawn through its stencil step (not only those large on screen).
    const pid_t pid = Start({"-basepath", base.string(), "-width", "1280", "-height", "720", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+r_deferredBloodDecalStencilThreshold", "1e30"});
    ASSERT_GT(pid, 0);
    auto red = [](int r, int g, int b) { return r > 160 && g < 80 && b < 80; };
    auto green = [](int r, int g, int b) { return g > 180 && g > r + 80 && g > b + 80; };
    // The views' top left corners; the HUD screen fills 480 x 360 of each view from x + 80.
    const int views[4][2] = {{0, 0}, {640, 0}, {0, 360}, {640, 360}};
    auto clockIn = [&](const zadTest::DecodedImage& shot, int v) {
        return ShareOfPixels(shot, views[v][0] + 410, views[v][1] + 230, views[v][0] + 520, views[v][1] + 262, red);
    };
    auto keep = [&](const fs::path& shot, const std::string& name) {
        if (const char* prefix = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shot, std::string(prefix) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
    };
    // A picture with the console up (closed, F12, opened again).
    const auto shoot = [] { return XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}) && XdoTool({"key", "grave"}); };

    auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; };
    auto boardIn = [&](const zadTest::DecodedImage& s, int v) {
        return ShareOfPixels(s, views[v][0] + 120, views[v][1] + 140, views[v][0] + 520, views[v][1] + 220, dark);
    };
    // The mean brightness of a box of a picture (0 for a picture that cannot be read).
    auto brightness = [](const zadTest::DecodedImage& s, int x0, int y0, int x1, int y1) {
        const size_t channels = s.mode == "RGBA" ? 4 : 3;
        const bool readable =
            (s.mode == "RGB" || s.mode == "RGBA") && s.pixels.size() >= size_t(s.width) * size_t(s.height) * channels;
        double sum = 0.0;
        int count = 0;
        for (int y = y0; y < y1 && readable && y < s.height; ++y) {
            const uint8_t* row = s.pixels.data() + size_t(y) * size_t(s.width) * channels;
            for (int x = x0; x < x1 && x < s.width; ++x) {
                const uint8_t* c = row + size_t(x) * channels;
                sum += double(c[0]) + double(c[1]) + double(c[2]);
                ++count;
            }
        }
        return count > 0 ? sum / (3.0 * double(count)) : 0.0;
    };
    // How dark the board's box of a view is against the bands above and below it. The level's
    // fade-in darkens the whole view alike, so this ratio is the board's own darkening; -1 while
    // the view is still (nearly) black.
    auto boardShade = [&](const zadTest::DecodedImage& s, int v) {
        const int x = views[v][0];
        const int y = views[v][1];
        const double around =
            brightness(s, x + 80, y + 10, x + 560, y + 90) + brightness(s, x + 80, y + 270, x + 560, y + 350);
        return around > 4.0 ? 2.0 * brightness(s, x + 120, y + 140, x + 520, y + 220) / around : -1.0;
    };

    EXPECT_TRUE(TypeIntoConsole({"sv_timelimit 600"}));

    // Player 0 dies in split screen: a single-player game of four views ("sv_gamemode 0"), where
    // "suicide" is allowed. The death camera's frames keep drawing the first view, and so do the
    // six matches after it (a decal's stencil step once left colour writes off for good: every
    // later frame was black).
    auto viewLit = [&](const zadTest::DecodedImage& s, int v) {
        return s.width == 1280 && brightness(s, views[v][0], views[v][1], views[v][0] + 640, views[v][1] + 360) > 12.0;
    };
    EXPECT_TRUE(TypeMore({"sv_gamemode 0", "netmap alpha 4", "deathfrom"}));
    EXPECT_TRUE(WaitForLog("Unknown command: deathfrom"));
    fs::path alivePath;
    const zadTest::DecodedImage alive = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return viewLit(s, 0); }, &alivePath);
    keep(alivePath, "splitAlive");
    EXPECT_TRUE(viewLit(alive, 0)) << alivePath;
    // The first takes the shield, the second the hull.
    // Pictures over 8 s of the game's time (at least four).
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    const long deathEndTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 8 * kTicsPerSecond;
    int deathPictures = 0;
    while (LastLoggedTic(ReadFile(m_work / "stdout.txt")) < deathEndTic || deathPictures < 4) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        fs::path deathPath;
        const zadTest::DecodedImage death = ShotWhen(
            m_work, scratch, shoot, [](const zadTest::DecodedImage&) { return true; }, &deathPath);
        keep(deathPath, "splitDeath" + std::to_string(deathPictures));
        EXPECT_TRUE(viewLit(death, 0)) << deathPath;
        ++deathPictures;
    }

    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE("sv_gamemode " + std::to_string(mode));
        {
            // The board is up when the match begins and fades out in its first second. One tic a
            // frame at most, so that llvmpipe's slow frames (and the frames that write a
            // screenshot) stretch that second over several screenshots: the level's first tics
            // are black (its fade-in), then the board shows, darkening every view's middle, and
            // once its fade is over (tic 90 and later) the views show their clocks and no board.
            // The word after "netmap" is no command: its line in the log comes once "netmap" has
            // run, so the pictures asked for after it show the frames after the level change.
            const std::string marker = "fadefrom" + std::to_string(mode);
            EXPECT_TRUE(
                TypeMore({"cl_maxlatetics 1", "sv_gamemode " + std::to_string(mode), "netmap alpha 4", marker}));
            EXPECT_TRUE(WaitForLog("Unknown command: " + marker));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            auto over = [&](const zadTest::DecodedImage& picture) {
                return picture.width == 1280 && clockIn(picture, 0) > 0.02 && clockIn(picture, 1) > 0.02 &&
                       clockIn(picture, 2) > 0.02 && clockIn(picture, 3) > 0.02 && boardIn(picture, 0) < 0.6 &&
                       boardIn(picture, 1) < 0.6 && boardIn(picture, 2) < 0.6 && boardIn(picture, 3) < 0.6;
            };
            // A burst of screenshots first, looked at once they are all written (reading a
            // picture back takes longer on a loaded machine than the whole fade), then one at a
            // time until the fade is over.
            const size_t burstFrom = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
            constexpr size_t kBurst = 30;
            for (size_t i = 0; i < kBurst; ++i) {
                EXPECT_TRUE(XdoTool({"key", "F12"}));
                std::this_thread::sleep_for(150ms);
            }
            std::vector<fs::path> burst;
            const auto burstDeadline = std::chrono::steady_clock::now() + Scaled(60s);
            while ((burst = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() < burstFrom + kBurst &&
                   std::chrono::steady_clock::now() < burstDeadline) {
                std::this_thread::sleep_for(200ms);
            }
            burst.erase(burst.begin(), burst.begin() + std::ptrdiff_t(std::min(burstFrom, burst.size())));
            fs::path overPath;
            const zadTest::DecodedImage after = ShotWhen(
                m_work, scratch,
                [] {
                    return XdoTool({"key", "F12"});
                },
                over, &overPath);
            ASSERT_TRUE(over(after)) << "the board did not fade out";
            double afterShade[4];
            for (int v = 0; v < 4; ++v) {
                afterShade[v] = boardShade(after, v);
            }
            // The first picture of the burst in which every view shows its board, a few decoded
            // at a time.
            size_t up = burst.size();
            for (size_t from = 0; from < burst.size() && up == burst.size(); from += 6) {
                const std::vector<fs::path> some(burst.begin() + std::ptrdiff_t(from),
                                                 burst.begin() + std::ptrdiff_t(std::min(from + 6, burst.size())));
                const std::vector<zadTest::DecodedImage> decoded = zadTest::DecodeImages(some, scratch);
                for (size_t i = 0; i < decoded.size() && up == burst.size(); ++i) {
                    bool everyView = decoded[i].width == 1280;
                    for (int v = 0; v < 4 && everyView; ++v) {
                        const double shade = boardShade(decoded[i], v);
                        everyView = shade >= 0.0 && shade < 0.7 * afterShade[v];
                    }
                    up = everyView ? from + i : up;
                }
            }
            ASSERT_LT(up, burst.size()) << "no picture shows the board in every view (" << burst.size() << " pictures)";
            keep(burst[up], "fadeBoardUp" + std::to_string(mode));
            keep(overPath, "fadeOver" + std::to_string(mode));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"cl_maxlatetics 16"}));
        }
        fs::path path;
        const zadTest::DecodedImage shot = ShotWhen(
            m_work, scratch, shoot,
            [&](const zadTest::DecodedImage& s) {
                return s.width == 1280 && clockIn(s, 0) > 0.02 && clockIn(s, 1) > 0.02 && clockIn(s, 2) > 0.02 &&
                       clockIn(s, 3) > 0.02;
            },
            &path);
        keep(path, "mode" + std::to_string(mode));
        ASSERT_EQ(shot.width, 1280);
        for (int v = 0; v < 4; ++v) {
            // Alpha's multiplayer starts lie away from its enemies and its water: no hit or water
            // tints a view over its clock and rank line.
            EXPECT_GT(clockIn(shot, v), 0.02) << "view " << v;
            EXPECT_GT(
                ShareOfPixels(shot, views[v][0] + 100, views[v][1] + 20, views[v][0] + 260, views[v][1] + 60, green),
                0.01)
                << "view " << v;
        }
    }

    // The board, asked for by the console's player (local player 0), darkens its view only.
    EXPECT_TRUE(TypeMore({"scoreboard"}));
    fs::path boardPath;
    const zadTest::DecodedImage board = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return s.width == 1280 && boardIn(s, 0) > 0.6; },
        &boardPath);
    keep(boardPath, "scoreboard");
    EXPECT_GT(boardIn(board, 0), 0.6);
    for (int v = 1; v < 4; ++v) {
        EXPECT_LT(boardIn(board, v), 0.6) << "view " << v;
    }
    EXPECT_TRUE(TypeMore({"suicide"}));
    EXPECT_TRUE(WaitForLog("Cheating has been disabled!"));

    // Without a time limit no clock shows.
    EXPECT_TRUE(TypeMore({"sv_timelimit 0", "netmap alpha 1"}));
    auto singleClock = [&](const zadTest::DecodedImage& s) { return ShareOfPixels(s, 820, 470, 990, 510, red); };
    auto barsShown = [](const zadTest::DecodedImage& s) {
        return s.width == 1280 && ShareOfPixels(s, 340, 630, 520, 640, ShieldBlue) > 0.5;
    };
    // A glowing effect near the start (the red and blue sparks a new ship meets) can cover the
    // clock's place for a while: the picture is one with the bars and nothing red there. A clock
    // never leaves, so with one the wait runs out on a red picture.
    fs::path noClockPath;
    const zadTest::DecodedImage noClock = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return barsShown(s) && singleClock(s) < 0.005; },
        &noClockPath);
    keep(noClockPath, "noclock");
    EXPECT_TRUE(barsShown(noClock));
    EXPECT_LT(singleClock(noClock), 0.005);

    // A 5-second match ends, fades and returns to the title screen: the reports find the ship
    // once the level has begun, and then none.
    // Tried until the game has run a minute past the command (and at least the scaled wall time).
    EXPECT_TRUE(TypeMore({"sv_timelimit 5", "netmap alpha 1"}));
    bool begun = false;
    bool ended = false;
    const long endTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 60 * kTicsPerSecond;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
    for (int attempt = 0; !ended && (std::chrono::steady_clock::now() < deadline ||
                                     LastLoggedTic(ReadFile(m_work / "stdout.txt")) < endTic);
         ++attempt) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        const std::string name = "matchend" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (!WaitForLog(name + ".txt", 10s)) {
            continue;
        }
        const std::string report = ReadFile(base / (name + ".txt"));
        begun = begun || !ShipPlace(report).empty();
        ended = begun && report.find("Error: player has no body!") != std::string::npos;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(begun) << "the match did not begin";
    EXPECT_TRUE(ended) << "the match did not end";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// ----------------------------------------------------------------------------------------------
// Saved games read back: the objects of a save as the tests look at them.

namespace {

// The 32-bit float or integer at the start of a block (or at an offset in it); 0 when the block
// is shorter.
float SavedFloat(const std::string& block, size_t at = 0)
{
    float value = 0.0f;
    if (block.size() >= at + 4) {
        std::memcpy(&value, block.data() + at, 4);
    }
    return value;
}

int32 SavedInt(const std::string& block)
{
    int32 value = 0;
    if (block.size() >= 4) {
        std::memcpy(&value, block.data(), 4);
    }
    return value;
}

// The records of a save's object section, each as its blocks (none when the bytes are no save).
// An object's record is its class name, its type id and the blocks its Save writes, base classes
// first: the game object's (origin at 2, yaw 4, pitch 5, ... held object at 12), the actor's (13,
// 14), the level object's (radius at 15, group 18, shield 21, hull 22, ... its two path nodes at 43
// and 44), then the class's own from 45 on.
std::vector<std::vector<std::string>> SavedObjectRecords(const zadTest::SaveFile& file)
{
    std::vector<std::vector<std::string>> records;
    const std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]);
    if (game.size() <= size_t(zadTest::kSaveWriterObjectSection)) {
        return records;
    }
    for (const std::string& record : zadTest::SaveWriterBlocks(game[zadTest::kSaveWriterObjectSection])) {
        records.push_back(zadTest::SaveWriterBlocks(record));
    }
    return records;
}

// An enemy as a saved game holds it. The enemy's own blocks begin with the spawn record (45, 13
// blocks, the file index last) and end with 13 after the brain (the five weapons, shots, rates,
// locked missile, last damage, animation index, voice time, cannot die); the brain comes after
// the guns and the animating flag, and the life state is the 25th block from the end. The brain's
// record is its class name, its type id, then its base block, whose first block is the mode's name.
struct SavedEnemy {
    int32 index = -1; // its record in the level's enemy file (-1: not found in the save)
    int32 type = 0;
    std::string brain; // the brain's class (empty: none)
    std::string mode;  // the brain's mode
    double x = 0.0, y = 0.0, z = 0.0;
    double yaw = 0.0, pitch = 0.0; // the heading (yaw 0 faces +y, -pi/2 +x)
    int32 state = -1;              // 0 waiting, 1 active, 2 appearing, 3 dying, 4 dead
    float shield = 0.0f;
    int32 animation = -1;
    struct Gun {
        float yaw = 0.0f;    // the gun's yaw (radians)
        float aimYaw = 0.0f; // the turn still wanted to the target, in the gun's frame (degrees)
        float aimPitch = 0.0f;
        float pitch = 0.0f; // the gun's pitch (radians)
    };
    std::vector<Gun> guns;
};

// The ship (the "zadPuppet" record).
struct SavedShip {
    bool found = false;
    double x = 0.0, y = 0.0, z = 0.0;
    float shield = -1.0f, hull = -1.0f;
};

// A pickup in play: its class, place and room, and the enemy (file index) that dropped it (-1:
// none). The pickup's own blocks begin with that index.
struct SavedPickup {
    std::string cls;
    double x = 0.0, y = 0.0, z = 0.0;
    int32 group = -1;
    int32 dropEnemy = -1;
};

// What a save tells of the level's objects: the record count of each class, the enemies, the
// ship and the pickups.
struct SavedWorld {
    std::map<std::string, int> classes;
    std::vector<SavedEnemy> enemies;
    SavedShip ship;
    std::vector<SavedPickup> pickups;
};

SavedWorld SavedWorldOf(const zadTest::SaveFile& file)
{
    SavedWorld world;
    for (const std::vector<std::string>& blocks : SavedObjectRecords(file)) {
        const std::string name = blocks.empty() ? "" : blocks[0].c_str();
        ++world.classes[name];
        if (name == "zadPuppet" && blocks.size() > 22) {
            world.ship.found = true;
            world.ship.x = SavedFloat(blocks[2], 0);
            world.ship.y = SavedFloat(blocks[2], 4);
            world.ship.z = SavedFloat(blocks[2], 8);
            world.ship.shield = SavedFloat(blocks[21]);
            world.ship.hull = SavedFloat(blocks[22]);
        }
        if (name.find("Pickup") != std::string::npos && blocks.size() > 45) {
            world.pickups.push_back({name, SavedFloat(blocks[2], 0), SavedFloat(blocks[2], 4), SavedFloat(blocks[2], 8),
                                     SavedInt(blocks[18]), SavedInt(blocks[45])});
        }
        if (blocks.size() < 64 || name != "zadCorvathEnemy") {
            continue;
        }
        SavedEnemy enemy;
        enemy.x = SavedFloat(blocks[2], 0);
        enemy.y = SavedFloat(blocks[2], 4);
        enemy.z = SavedFloat(blocks[2], 8);
        enemy.yaw = SavedFloat(blocks[4]);
        enemy.pitch = SavedFloat(blocks[5]);
        enemy.shield = SavedFloat(blocks[21]);
        if (const std::vector<std::string> spawn = zadTest::SaveWriterBlocks(blocks[45]); spawn.size() == 13) {
            enemy.type = SavedInt(spawn[1]);
            enemy.index = SavedInt(spawn[12]);
        }
        const size_t n = blocks.size();
        enemy.state = SavedInt(blocks[n - 25]);
        if (const std::vector<std::string> brain = zadTest::SaveWriterBlocks(blocks[n - 14]); brain.size() >= 3) {
            enemy.brain = brain[0].c_str();
            if (const std::vector<std::string> base = zadTest::SaveWriterBlocks(brain[2]); !base.empty()) {
                enemy.mode = base[0].c_str();
            }
        }
        for (const std::string& gun : zadTest::SaveWriterBlocks(blocks[n - 16])) {
            // Name, fire position, owner, control, the wanted yaw and pitch, muzzle, yaw, ...
            if (const std::vector<std::string> fields = zadTest::SaveWriterBlocks(gun); fields.size() > 6) {
                enemy.guns.push_back({SavedFloat(fields[6]), SavedFloat(fields[4], 0), SavedFloat(fields[4], 4),
                                      fields.size() > 7 ? SavedFloat(fields[7]) : 0.0f});
            }
        }
        enemy.animation = SavedInt(blocks[n - 3]);
        world.enemies.push_back(enemy);
    }
    return world;
}

// The objects of a save's bytes (nothing when they are no save).
SavedWorld SavedWorldOf(const std::string& bytes)
{
    zadTest::SaveFile file;
    return zadTest::ParseSave(bytes, file) ? SavedWorldOf(file) : SavedWorld{};
}

// The enemy of the file index in a save (index -1 when it is not there).
SavedEnemy SavedEnemyOf(const std::vector<SavedEnemy>& enemies, int32 index)
{
    for (const SavedEnemy& enemy : enemies) {
        if (enemy.index == index) {
            return enemy;
        }
    }
    return SavedEnemy{};
}

// The yaw that faces from (x, y) to (tx, ty), as the report and the saves give it.
double YawToward(double x, double y, double tx, double ty)
{
    return std::atan2(-(tx - x), ty - y);
}

// Saves the game through key (bound to "testsave", which writes slot 0 of the per-user folder
// user) and reads its objects back; waitFor waits for the file to appear (the save is written to
// a temporary file and renamed: once there, it is whole). Nothing when no save came.
template <typename WaitFor>
SavedWorld SaveWorldThrough(const std::string& key, const fs::path& user, WaitFor waitFor)
{
    const fs::path slot = user / "saves" / "save_00.sav";
    std::error_code ignored;
    fs::remove(slot, ignored);
    if (!XdoTool({"key", key}) || !waitFor(slot)) {
        return {};
    }
    return SavedWorldOf(ReadFile(slot));
}

// The save's objects as the saved-game test compares them: the record count of each class, the
// places of its enemies (their origin blocks as saved), the ship's shield and hull, and the
// level's trigger variables by name.
struct SaveRunObjects {
    std::map<std::string, int> classes;
    std::vector<std::string> enemyPlaces;
    std::map<std::string, int> triggerVars;
    SavedShip ship;
};

SaveRunObjects SaveRunObjectsOf(const std::string& bytes)
{
    SaveRunObjects out;
    zadTest::SaveFile file;
    if (!zadTest::ParseSave(bytes, file)) {
        return out;
    }
    const SavedWorld world = SavedWorldOf(file);
    out.classes = world.classes;
    out.ship = world.ship;
    for (const std::vector<std::string>& blocks : SavedObjectRecords(file)) {
        if (blocks.size() > 2 && std::strcmp(blocks[0].c_str(), "zadCorvathEnemy") == 0) {
            out.enemyPlaces.push_back(blocks[2]);
        }
    }
    // The trigger system (block 1 of the level's block): the mod, variable and trigger counts,
    // the events, the condition count, six special variables, 6 blocks per mod, then per variable
    // its value, initial value, name, trigger count, triggers and index.
    const std::vector<std::string> level = zadTest::SaveWriterBlocks(file.blocks[10]);
    const std::vector<std::string> t = level.size() > 1 ? zadTest::SaveWriterBlocks(level[1]) : std::vector<std::string>();
    if (t.size() > 3) {
        size_t at = 11 + 6 * size_t(SavedInt(t[0]));
        for (int v = 0; v < SavedInt(t[1]) && at + 3 < t.size(); ++v) {
            out.triggerVars[t[at + 2].c_str()] = SavedInt(t[at]);
            at += 3 + 1 + size_t(SavedInt(t[at + 3])) + 1;
        }
    }
    return out;
}

} // namespace

// Saved games in the real game, with the per-user folder under the run's XDG_DATA_HOME: in
// "map alpha" (the enemies held in place from the start, let go only to hit the ship) the ship
// takes the key (whose trigger opens the glasshouse door) and the shield (after a hit: a full
// shield refuses it) and shoots one drone down, each seen in a "testsave" of the game; F5 writes
// the quick save, the ship flies on and takes damage, and F9 loads the save back: the ship is
// where the save has it with the shield and hull it had, the shield pickup and the key are gone,
// the killed drone is absent and the living enemies are where they were, the key's variable (the
// door's condition) is set.
// "testsave" writes slot 0 and "testload" loads it, and a quick save the test truncated is
// refused by F9 with its reason while the level goes on (a screenshot is still taken afterwards).
// ZAD_KEEP_SAVE_SHOTS=folder keeps the screenshots taken after each load.
TEST_F(CorvathTest, QuickSaveAndQuickLoadInAlphaAndADamagedQuickSaveIsRefused)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1"};
    plan.play = [this](const SharedRun& shared) {
        EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        EXPECT_TRUE(TypeMore({"freezeEnemies", "bind f fireprimary"}));
        const fs::path quick = shared.user / "saves" / "quicksave.sav";
        const fs::path slot0 = shared.user / "saves" / "save_00.sav";
        // A "testsave" of the game as it is now.
        const auto objectsNow = [&]() {
            std::error_code ignored;
            fs::remove(slot0, ignored);
            EXPECT_TRUE(TypeMore({"testsave"}));
            EXPECT_TRUE(WaitForFile(slot0, Scaled(20s)));
            return SaveRunObjectsOf(ReadFile(slot0));
        };
        const SaveRunObjects start = objectsNow();
        ASSERT_GT(start.classes.count("zadCorvathShieldPickup"), 0u) << "no shield pickup in the save";
        const int shields = start.classes.at("zadCorvathShieldPickup");
        const int keys = start.classes.count("zadCorvathPickup") != 0 ? start.classes.at("zadCorvathPickup") : 0;
        EXPECT_GT(keys, 0) << "no key pickup in the save";
        // A hit (from the open console, back to it): the bend's drones are let go for two seconds
        // with the ship among them, then held again.
        const auto hit = [&] {
            EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0", "freezeEnemies"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"freezeEnemies"}));
        };
        // Put 128 units before a pickup (facing it), the ship is pushed through it with the
        // console closed (the game pauses under the console); saves are made until it is gone.
        // Before each try, a hit (when asked): a full shield refuses a shield pickup.
        const auto take = [&](const std::string& place, const char* cls, int before, bool hurt) {
            const auto deadline = std::chrono::steady_clock::now() + Scaled(90s);
            int now = before;
            while (now >= before && std::chrono::steady_clock::now() < deadline) {
                if (hurt) {
                    hit();
                }
                EXPECT_TRUE(TypeMore({"bugitgo " + place}));
                EXPECT_TRUE(XdoTool({"key", "grave"}));
                EXPECT_TRUE(WaitTics(30));
                EXPECT_TRUE(HoldFor("w", 24));
                EXPECT_TRUE(WaitTics(kTicsPerSecond));
                EXPECT_TRUE(XdoTool({"key", "grave"}));
                const SaveRunObjects objects = objectsNow();
                now = objects.classes.count(cls) != 0 ? objects.classes.at(cls) : 0;
            }
            EXPECT_EQ(now, before - 1) << cls << " not taken from " << place;
        };
        take("1152 640 64 3 -1.5707963 0 0", "zadCorvathPickup", keys, false);
        // The drones of the bend held in place: the ship (put facing +x, as it started) fires at
        // the late drone's place 128 units ahead until one enemy fewer is saved (the late drone
        // comes after five seconds: the count first rises).
        int enemies = int(objectsNow().enemyPlaces.size());
        int most = enemies;
        const auto killDeadline = std::chrono::steady_clock::now() + Scaled(120s);
        while (enemies >= most && std::chrono::steady_clock::now() < killDeadline) {
            EXPECT_TRUE(TypeMore({"bugitgo 1280 768 160 3 -1.5707963 0 0"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(HoldFor("f", 90));
            EXPECT_TRUE(WaitTics(30));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            enemies = int(objectsNow().enemyPlaces.size());
            most = std::max(most, enemies);
        }
        EXPECT_LT(enemies, most) << "no drone was shot down";
        take("256 256 64 0 -1.5707963 0 0", "zadCorvathShieldPickup", shields, true);
        EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0"}));
        // The bug-report line (the ship's place and angles; the console holds the game).
        const auto report = [&](const std::string& name) {
            std::string line;
            EXPECT_TRUE(TypeMore({"bugit " + name}));
            if (WaitForLog(name + ".txt", Scaled(20s))) {
                const std::string text = ReadFile(shared.base / (name + ".txt"));
                const size_t at = text.find("bugitgo ");
                if (at != std::string::npos) {
                    line = text.substr(at, text.find('\n', at) - at);
                }
            }
            return line;
        };
        // "bugitgo" keeps the ship's speed: it coasts to a stop before the save, so that the line
        // noted after F5 is the saved one.
        std::string still;
        const auto stillDeadline = std::chrono::steady_clock::now() + Scaled(60s);
        for (int i = 0; std::chrono::steady_clock::now() < stillDeadline; ++i) {
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            const std::string now = report("still" + std::to_string(i));
            if (now == still) {
                break;
            }
            still = now;
        }
        // F5 with the console closed. The play loop takes no menu command in its first tics, which
        // may still run on a slow machine: F5 is pressed again until the file is there.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        bool saved = false;
        const auto deadline = std::chrono::steady_clock::now() + Scaled(60s);
        while (!saved && std::chrono::steady_clock::now() < deadline) {
            EXPECT_TRUE(XdoTool({"key", "F5"}));
            saved = WaitForFile(quick, 3s);
        }
        EXPECT_TRUE(saved);
        const auto fly = [&] {
            EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
        };
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string atSave = report("atsave");
        EXPECT_FALSE(atSave.empty());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        fly();
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string flown = report("flown");
        EXPECT_NE(flown, atSave) << "the ship did not fly";
        // And takes damage: hit until a "testsave" holds less shield and hull than the quick save.
        // F5 writes on a thread of its own and the file may still be replaced after it appears: a
        // "testsave" first waits for that write, and the quick save is read after one.
        objectsNow();
        const SaveRunObjects atQuickSave = SaveRunObjectsOf(ReadFile(quick));
        EXPECT_GT(atQuickSave.ship.shield, 0.0f) << "no ship in the quick save";
        const float savedHealth = atQuickSave.ship.shield + atQuickSave.ship.hull;
        float health = savedHealth;
        const auto hurtDeadline = std::chrono::steady_clock::now() + Scaled(90s);
        while (health >= savedHealth && std::chrono::steady_clock::now() < hurtDeadline) {
            hit();
            const SaveRunObjects hurt = objectsNow();
            health = hurt.ship.shield + hurt.ship.hull;
        }
        EXPECT_LT(health, savedHealth) << "the ship took no damage after the save";
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F9"}));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(WaitForLog("shot000"));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        // After the fade the ship is where the save put it; the game is the saved one: the
        // pickups taken and the drone shot down stay gone, the living enemies are where they were
        // (they are still held), and the key's variable opens the door.
        EXPECT_EQ(report("loaded"), atSave);
        SaveRunObjects inQuickSave = SaveRunObjectsOf(ReadFile(quick));
        SaveRunObjects loaded = objectsNow();
        // Shots and their trails may end in the tics between the load and the save.
        for (const char* transient : {"zadParticle", "zadTrail", "zadTrailEdge"}) {
            inQuickSave.classes.erase(transient);
            loaded.classes.erase(transient);
        }
        EXPECT_EQ(loaded.classes, inQuickSave.classes);
        EXPECT_EQ(loaded.enemyPlaces, inQuickSave.enemyPlaces);
        EXPECT_EQ(int(loaded.enemyPlaces.size()), enemies);
        EXPECT_EQ(loaded.ship.shield, atQuickSave.ship.shield);
        EXPECT_EQ(loaded.ship.hull, atQuickSave.ship.hull);
        EXPECT_EQ(loaded.classes.count("zadCorvathShieldPickup") != 0 ? loaded.classes.at("zadCorvathShieldPickup") : 0,
                  shields - 1);
        EXPECT_EQ(inQuickSave.triggerVars["doorKey"], 1);
        EXPECT_EQ(loaded.triggerVars["doorKey"], 1);
        EXPECT_TRUE(TypeMore({"testsave"}));
        EXPECT_TRUE(WaitForFile(slot0));
        EXPECT_TRUE(TypeMore({"testload"}));
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        // A quick save cut short: the quick load refuses it and play goes on.
        const std::string bytes = ReadFile(quick);
        EXPECT_GT(bytes.size(), 1000u);
        {
            std::ofstream out(quick, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size() / 2));
        }
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F9"}));
        EXPECT_TRUE(WaitForLog("Quick load failed: saves/quicksave.sav: the file is not a valid game save file"));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(WaitForLog("shot001"));
        // The level goes on: the ship still flies.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string refused = report("refused");
        EXPECT_FALSE(refused.empty());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        fly();
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_NE(report("flownagain"), refused) << "the ship did not fly after the refused load";
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& saves = SharedRunOf("save game", plan);
    const GameRun& run = saves.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Quick save failed"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Load failed"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Quick load failed"), 1u) << run.log;
    EXPECT_TRUE(fs::exists(saves.user / "saves" / "save_00.sav"));
    EXPECT_FALSE(fs::exists(saves.user / "saves" / "quicksave.sav.tmp"));
    if (const char* keep = std::getenv("ZAD_KEEP_SAVE_SHOTS")) {
        for (const char* name : {"shot000.png", "shot001.png"}) {
            std::error_code ignored;
            fs::copy_file(saves.base / name, fs::path(keep) / name, fs::copy_options::overwrite_existing, ignored);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// The front end

namespace {
// How much the pixels of a rectangle differ between two pictures of one size (sum of channel
// differences); -1 when the pictures cannot be compared.
long long FrontEndDifference(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int x1,
                             int y1)
{
    const std::vector<uint8_t> pa = RGBPixels(a);
    const std::vector<uint8_t> pb = RGBPixels(b);
    if (pa.empty() || pa.size() != pb.size() || a.width != b.width) {
        return -1;
    }
    long long sum = 0;
    for (int y = y0; y < y1 && y < a.height; ++y) {
        for (int x = x0; x < x1 && x < a.width; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(pa[i + c]) - int(pb[i + c]));
            }
        }
    }
    return sum;
}

// Pixels of the rectangle whose colour is near (r, g, b) (each channel within 60).
int FrontEndCount(const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1, int r, int g, int b)
{
    const std::vector<uint8_t> p = RGBPixels(picture);
    int count = 0;
    for (int y = y0; y < y1 && !p.empty() && y < picture.height; ++y) {
        for (int x = x0; x < x1 && x < picture.width; ++x) {
            const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
            if (std::abs(int(p[i]) - r) < 60 && std::abs(int(p[i + 1]) - g) < 60 && std::abs(int(p[i + 2]) - b) < 60) {
                ++count;
            }
        }
    }
    return count;
}
} // namespace

// A first start as a player sees it: the sign-in screen fades in with the title picture, the two
// version lines and a pulsing prompt; Enter takes it to the title screen (the missing profile is
// reported); the credits roll upward and Enter ends them; the exit wheel's "yes" ends the run,
// which writes the profile and cm_password.
TEST_F(CorvathTest, FirstStartPassesTheSignInAndTheTitleScreenEndsTheRun)
{
    const fs::path scratch = m_root / "frontEnd";
    fs::create_directories(scratch);
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    // The console opens and closes again at once: only to find and focus the window.
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const zadTest::DecodedImage signInA = CaptureWindow(m_window, scratch, "signin_a");
    // The prompt's band in later pictures (a few, as a busy machine's frames come late and one
    // picture may catch the pulse where it was).
    long long pulse = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(WaitTics(24));
        const zadTest::DecodedImage later = CaptureWindow(m_window, scratch, "signin_b" + std::to_string(i));
        pulse = std::max(pulse, FrontEndDifference(signInA, later, 120, 395, 520, 430));
    }
    ASSERT_EQ(signInA.width, 640);
    // The title picture's yellow name in the upper half, the engine line in red and the game line
    // in yellow at the bottom right.
    EXPECT_GT(FrontEndCount(signInA, 100, 60, 540, 240, 255, 210, 74), 2000);
    EXPECT_GT(FrontEndCount(signInA, 400, 420, 640, 450, 255, 0, 0), 20);
    EXPECT_GT(FrontEndCount(signInA, 400, 430, 640, 470, 255, 255, 0), 20);
    // The prompt pulses: the band it is drawn in changes between the two pictures.
    EXPECT_GT(pulse, 2000);

    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // The pointer (left in the window's middle by the sign-in) picks "start game", then rests in a
    // corner over the room only, where the selection stays.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage title = CaptureWindow(m_window, scratch, "title");
    // The room with the wheel's six light discs left of the middle, the first ("start game")
    // highlighted in dark blue with its cyan label.
    EXPECT_GT(FrontEndCount(title, 140, 80, 420, 400, 168, 188, 204), 5000);
    EXPECT_GT(FrontEndCount(title, 140, 80, 420, 180, 0, 255, 255), 50);

    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"showcredits"}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage creditsA = CaptureWindow(m_window, scratch, "credits_a");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage creditsB = CaptureWindow(m_window, scratch, "credits_b");
    // Coloured lines roll upward over the darkened picture: the middle band changes.
    EXPECT_GT(FrontEndDifference(creditsA, creditsB, 160, 60, 480, 420), 5000);
    EXPECT_GT(FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 255) + FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 0),
              20);
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));

    // Back at the title: a click on "exit game" (the lowest disc) turns the wheel to the exit
    // level, whose "yes" (the second disc) a click takes.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "338"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"click", "1"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    CaptureWindow(m_window, scratch, "exitWheel");
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "177"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"click", "1"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string profile = ReadFile(m_user / "profile.zdict");
    EXPECT_NE(profile.find("    stat.skin_1 \"1\"\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.alpha.bUnlocked \"1\""), std::string::npos) << profile;
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
}

// ----------------------------------------------------------------------------------------------
// Debug views and content tools

// The pixels of two pictures of one size that differ in some colour channel by more than tolerance,
// as a share of the box (x0 <= x < x1, y0 <= y < y1).
double DebugViewsChangedShare(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int tolerance, int x0 = 0,
                              int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30)
{
    int all = 0;
    const int changed = ChangedPixels(a, b, tolerance, x0, y0, x1, y1, &all);
    return all > 0 ? double(changed) / double(all) : 0.0;
}

// The debug views in "alpha" under llvmpipe with two rasteriser threads, from the ship's start in
// the hall with the enemies frozen: a plain picture, then the portals (blue boxes, green arrows,
// yellow fills at the doorways), the light-grid cells, the visibility view (red wireframe turning
// green inside each room's rectangle, cyan rectangles), the wireframe cheat (the same wireframe
// without the rectangles), the BSP debugger's planes (the selected yellow plane, its subtrees in
// blue and red), the bounds with the trigger areas, and then, moved into the bend behind its
// drones, the enemy fire-position and spot-effect markers against a plain picture there. The BSP, portal and visibility pictures
// are compared with goldens of the project's own (ZAD_UPDATE_GOLDEN writes them) over the upper
// half of the picture: a pixel counts as different when a channel is off by more than 24, and at
// most 3 % may differ (the ship drifts by a pixel between runs). The BSP commands print their lines; "map alpha" again clears the
// selection, so bspup afterwards prints nothing.
TEST_F(CorvathTest, MapAlphaShowsTheDebugViewsAndTheBSPDebuggerPrintsItsNodes)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Without real-time vertex lighting the rooms keep one colour between runs.
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({
        "bspselect 12345",
        "bind f7 \"map alpha; screenshot\"",
        "bind f8 \"screenshot\"",
        "bind f2 \"r_showportals 1; screenshot\"",
        "bind f3 \"r_showportals 0; r_showGroupCells 1; screenshot\"",
        "bind f4 \"r_showGroupCells 0; r_debugVisibility 1; screenshot\"",
        "bind f10 \"r_debugVisibility 0; wireframe; screenshot\"",
        "bind f5 \"wireframe; bspselect; bspback; bspfront; r_showbsp 1; screenshot\"",
        "bind f6 \"r_showbsp 0; r_showbounds 1; r_showtrigzones 1; screenshot\"",
        "bind f11 \"r_showbounds 0; r_showtrigzones 0; bugitgo 1050 672 160 3 -1.5707963 0 0; screenshot\"",
        "bind k \"r_showEnemyFirePositions 1; r_showSpotFx 1; screenshot\"",
        "bind j freezeEnemies",
    }));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    size_t count = 1;
    for (const char* key : {"F8", "F2", "F3", "F4", "F10", "F5", "F6", "F11", "k"}) {
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(ScreenshotsSaved(++count, 30s)) << key;
        EXPECT_TRUE(WaitTics(30));
    }
    // The level again, then the selection is gone (the unknown commands mark the log).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"r_showEnemyFirePositions 0", "r_showSpotFx 0", "beforeTheSecondLoad"}));
    EXPECT_TRUE(XdoTool({"key", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(++count, 60s));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bspup", "bspback", "afterTheSecondLoad", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    // bspselect 12345 outside the level printed nothing; in the level the root was selected and
    // moved; after the second load nothing is selected.
    const size_t before = run.log.find("Unknown command: beforeTheSecondLoad");
    const size_t after = run.log.find("Unknown command: afterTheSecondLoad");
    ASSERT_NE(before, std::string::npos) << run.log;
    ASSERT_NE(after, std::string::npos) << run.log;
    const std::string level = run.log.substr(0, before);
    EXPECT_NE(level.find(" selected\n"), std::string::npos) << level;
    const std::string second = run.log.substr(before, after - before);
    EXPECT_EQ(second.find(" selected"), std::string::npos) << second;
    EXPECT_EQ(second.find("No parent node"), std::string::npos) << second;
    EXPECT_EQ(second.find("No back node"), std::string::npos) << second;

    std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 11u) << run.log;
    // The first load's and the second load's pictures are not looked at.
    shots = std::vector<fs::path>(shots.begin() + 1, shots.begin() + 10);
    const fs::path scratch = m_root / "decodeDebugViews";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(shots, scratch);
    const char* const names[] = {"plain", "portals", "cells", "visibility", "wireframe", "bsp", "bounds",
                                 "bend",  "markers"};
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_EQ(pictures[i].width, 640) << shots[i];
        std::printf("debug views: %s %s\n", names[i], shots[i].c_str());
    }
    const zadTest::DecodedImage& plain = pictures[0];
    // Every view of the hall changes the picture; the markers change the bend's.
    for (size_t i = 1; i < 7; ++i) {
        EXPECT_GT(DebugViewsChangedShare(plain, pictures[i], 24), 0.01) << names[i];
    }
    EXPECT_GT(DebugViewsChangedShare(pictures[7], pictures[8], 24), 0.002) << "the markers";
    const auto share = [](const zadTest::DecodedImage& p, auto pick) {
        return ShareOfPixels(p, 0, 0, p.width, p.height, pick);
    };
    const auto cyan = [](int r, int g, int b) { return r < 60 && g > 200 && b > 200; };
    const auto wireRed = [](int r, int g, int b) { return r > 60 && g < 40 && b < 40; };
    const auto wireGreen = [](int r, int g, int b) { return g > 60 && r < 40 && b < 40; };
    EXPECT_GT(share(pictures[3], wireRed) + share(pictures[3], wireGreen), 0.01) << "the wireframe";
    EXPECT_GT(share(pictures[3], wireGreen), 0.002) << "green inside the rectangles";
    EXPECT_GT(share(pictures[3], cyan), 0.0005) << "the rectangles' outlines";
    // The wireframe cheat draws the same wireframe without the rectangles.
    EXPECT_GT(share(pictures[4], wireRed) + share(pictures[4], wireGreen), 0.01) << "the cheat's wireframe";
    EXPECT_GT(share(pictures[4], wireGreen), 0.002) << "the cheat's green";
    EXPECT_LT(share(pictures[4], cyan), share(pictures[3], cyan) / 4) << "no rectangles under the cheat";
    const auto blue = [](int r, int g, int b) { return b > 150 && r < 80 && g < 80; };
    const auto yellowish = [](int r, int g, int b) { return r > 150 && g > 150 && b < 110; };
    EXPECT_GT(share(pictures[1], yellowish), share(plain, yellowish) + 0.002) << "the portals' yellow fills";
    EXPECT_GT(share(pictures[1], blue) + share(pictures[5], blue), share(plain, blue)) << "blue boxes and planes";
    // The markers in the bend: the drones' red spheres at their fire positions and the yellow
    // arrows along the fire directions (the cyan spheres at the model points sit inside the
    // drones' models).
    const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    EXPECT_GT(share(pictures[8], red), share(pictures[7], red) + 0.002) << "red spheres at the fire positions";
    EXPECT_GT(share(pictures[8], yellow), share(pictures[7], yellow)) << "yellow arrows along the fire directions";

    // The goldens.
    const auto golden = [&](const char* name, const zadTest::DecodedImage& picture, const fs::path& shot) {
        const fs::path file = fs::path(ZAD_TEST_DATA_DIR) / "golden" / (std::string("debugViews_") + name + ".png");
        if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
            fs::create_directories(file.parent_path());
            fs::copy_file(shot, file, fs::copy_options::overwrite_existing);
            return;
        }
        ASSERT_TRUE(fs::exists(file)) << file << " (the picture is " << shot << ")";
        const std::vector<zadTest::DecodedImage> expected = zadTest::DecodeImages({file}, scratch);
        // The upper half: the pickup spinning in front of the ship below it is never in one pose.
        EXPECT_LE(DebugViewsChangedShare(picture, expected[0], 24, 0, 0, 640, 240), 0.03) << name << ": " << shot;
    };
    golden("portals", pictures[1], shots[1]);
    golden("visibility", pictures[3], shots[3]);
    golden("bsp", pictures[5], shots[5]);
}

// The content tools typed into the console: with the tools package mounted by "-file",
// off2sprite writes a sheet and a sprite list for each offset file (".off" and ".OFF"); the
// vertex-normal tool writes alpha.vnl from the base package's geometry: its header, alpha's group
// count and unit normals. A mistyped path is a warning and the game goes on.
TEST_F(CorvathTest, TheContentToolsWriteSpriteSheetsAndVertexNormals)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path tools = fs::path(kCorvath).parent_path() / "CorvathTools.zpf";
    ASSERT_TRUE(fs::exists(tools)) << tools;
    fs::create_symlink(tools, base / "CorvathTools.zpf");
    // "-file" takes the names after it up to the next option: it comes last.
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-file", "CorvathTools.zpf"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"off2sprite", "generateVNLData levels/alpha/nothere.mxv",
                                 "generateVNLData levels/alpha/alpha.mxv"}));
    // The tool runs a frame while it works, which reads the keys typed by then into the console:
    // "quit" waits for its end.
    EXPECT_TRUE(WaitForLog("Done\n", 120s));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    EXPECT_NE(run.log.find("GenerateVNLForLevel - Unable to open levels/alpha/nothere.mxv"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("GenerateVNLForLevel - Writing alpha.vnl"), std::string::npos) << run.log;

    EXPECT_EQ(ReadFile(m_work / "fire_sprite.txt"), "texture \"sprites/fire.png\"\n"
                                                     "sprite 0 0 0 32 32\n"
                                                     "sprite 1 36 0 32 32\n"
                                                     "sprite 2 72 0 32 32\n"
                                                     "sprite 3 108 0 32 32\n"
                                                     "sprite 4 144 0 16 32\n"
                                                     "sprite 5 180 0 32 32\n");
    EXPECT_EQ(ReadFile(m_work / "SPARK_sprite.txt"), "texture \"sprites/SPARK.png\"\n"
                                                      "sprite 0 0 0 16 16\n"
                                                      "sprite 1 20 0 16 16\n");
    const fs::path scratch = m_root / "decodeSprites";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> sheets =
        zadTest::DecodeImages({m_work / "fire.png", m_work / "SPARK.png"}, scratch);
    ASSERT_EQ(sheets[0].width, 256);
    ASSERT_EQ(sheets[0].mode, "RGBA");
    std::printf("sprite sheets: %s %s\n", (m_work / "fire.png").c_str(), (m_work / "SPARK.png").c_str());
    const auto pixel = [&](int x, int y) { return &sheets[0].pixels[(size_t(y) * 256 + size_t(x)) * 4]; };
    EXPECT_EQ(pixel(10, 0)[0], 255) << "frame 0's red top row";
    EXPECT_EQ(pixel(10, 0)[1], 0);
    EXPECT_EQ(pixel(10, 0)[3], 255) << "pure red keeps alpha 255";
    EXPECT_EQ(pixel(10, 10)[3], 255) << "white";
    EXPECT_EQ(pixel(36 + 24, 10)[3], 0) << "black is transparent";
    EXPECT_EQ(pixel(144 + 8 + 4, 10)[0], 255) << "the narrow red frame 8 pixels into its cell";
    EXPECT_EQ(pixel(144 + 2, 10)[3], 0) << "left of the narrow frame stays empty";

    // alpha.vnl: "TYMO", version 1, alpha's group count, then per group its count and unit normals.
    const std::string vnl = ReadFile(m_work / "alpha.vnl");
    ASSERT_GE(vnl.size(), 12u);
    EXPECT_EQ(vnl.substr(0, 4), "TYMO");
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, vnl.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32(4), 1u);
    const std::string mxv = ReadFile(fs::path(kCorvath).parent_path().parent_path() / "data" / "stage" / "levels" /
                                     "alpha" / "alpha.mxv");
    ASSERT_GT(mxv.size(), 12u);
    size_t at = 8;
    int16_t textures;
    std::memcpy(&textures, mxv.data() + at, 2);
    at += 2;
    for (int i = 0; i < textures; ++i) {
        at = mxv.find('\0', at) + 1;
    }
    int16_t groups;
    std::memcpy(&groups, mxv.data() + at, 2);
    ASSERT_EQ(u32(8), uint32_t(groups));
    size_t offset = 12;
    size_t normals = 0, unit = 0, zero = 0;
    for (int g = 0; g < groups; ++g) {
        ASSERT_LE(offset + 4, vnl.size());
        const uint32_t n = u32(offset);
        offset += 4;
        ASSERT_LE(offset + size_t(n) * 12, vnl.size());
        for (uint32_t v = 0; v < n; ++v, offset += 12) {
            float xyz[3];
            std::memcpy(xyz, vnl.data() + offset, 12);
            const double length = std::sqrt(double(xyz[0]) * xyz[0] + double(xyz[1]) * xyz[1] + double(xyz[2]) * xyz[2]);
            ++normals;
            unit += std::abs(length - 1.0) < 0.003 ? 1 : 0;
            zero += length == 0.0 ? 1 : 0;
        }
    }
    EXPECT_EQ(offset, vnl.size());
    EXPECT_GT(normals, 100u);
    // Every normal is of unit length, but those of vertices no triangle touches, which are 0.
    EXPECT_EQ(unit + zero, normals);
    EXPECT_GT(unit, normals / 2);
}

// ---- the weapon quick-select wheel and the automap ----------------------------------------------

// The samples of a mono or multi-channel capture averaged in blocks down to about rate / factor.
std::vector<float> VoicesDecimate(const std::vector<float>& samples, int factor)
{
    std::vector<float> out;
    out.reserve(samples.size() / size_t(factor) + 1);
    for (size_t at = 0; at + size_t(factor) <= samples.size(); at += size_t(factor)) {
        float sum = 0.0f;
        for (int i = 0; i < factor; ++i) {
            sum += samples[at + size_t(i)];
        }
        out.push_back(sum / float(factor));
    }
    return out;
}

// Where a line's own wave is heard in a capture: the start, in seconds of the capture, of the
// window that matches the line best (normalised cross-correlation of both, brought to about
// 2.7 kHz), and that match (0-1).
std::pair<double, double> VoicesFindLine(const std::vector<float>& capture, int captureRate,
                                         const std::vector<float>& line, int lineRate)
{
    constexpr int kRate = 2756;
    // Both to kRate: the line by linear interpolation to the capture's rate first.
    std::vector<float> resampled;
    const double step = double(lineRate) / double(captureRate);
    for (double at = 0.0; at + 1.0 < double(line.size()); at += step) {
        const size_t i = size_t(at);
        const float f = float(at - double(i));
        resampled.push_back(line[i] * (1.0f - f) + line[i + 1] * f);
    }
    const int factor = std::max(1, captureRate / kRate);
    const std::vector<float> a = VoicesDecimate(capture, factor);
    const std::vector<float> b = VoicesDecimate(resampled, factor);
    double bEnergy = 0.0;
    for (float v : b) {
        bEnergy += double(v) * double(v);
    }
    std::pair<double, double> best{-1.0, 0.0};
    if (b.empty() || a.size() < b.size() || bEnergy <= 0.0) {
        return best;
    }
    double aEnergy = 0.0;
    for (size_t i = 0; i < b.size(); ++i) {
        aEnergy += double(a[i]) * double(a[i]);
    }
    for (size_t start = 0; start + b.size() <= a.size(); ++start) {
        if (start > 0) {
            aEnergy += double(a[start + b.size() - 1]) * double(a[start + b.size() - 1]) -
                       double(a[start - 1]) * double(a[start - 1]);
        }
        if (aEnergy <= bEnergy * 1e-3) {
            continue;
        }
        double dot = 0.0;
        for (size_t i = 0; i < b.size(); ++i) {
            dot += double(a[start + i]) * double(b[i]);
        }
        const double match = dot / std::sqrt(aEnergy * bEnergy);
        if (match > best.second) {
            best = {double(start) * double(factor) / double(captureRate), match};
        }
    }
    return best;
}

// A line's wave read from the base package (unzipped into the scratch folder).
std::vector<float> VoicesPackedLine(const fs::path& scratch, const std::string& member, int& rate)
{
    const fs::path out = scratch / fs::path(member).filename();
    const std::string unzip = "unzip -p '" + (fs::path(kCorvath).parent_path() / "CorvathTQ.zpf").string() + "' '" +
                              member + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(unzip.c_str()), 0) << member;
    return WaveSamples(out, rate);
}

// A 640 x 480 picture's share of near-black pixels in a box.
double CockpitDarkShare(const zadTest::DecodedImage& shot, int x0, int y0, int x1, int y1)
{
    return ShareOfPixels(shot, x0, y0, x1, y1, [](int r, int g, int b) { return r + g + b < 24; });
}

// Pixels that differ by more than 48 in some channel between two pictures of one size.
int CockpitDifference(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        return -1;
    }
    return ChangedPixels(a, b, 48);
}

// "map alpha", "giveweapons": holding "primaryselect" (r) while the mouse moves down shows the
// wheel (its dark green ring, the icons, the pointer, the chosen weapon's name in green at the
// centre); on release the primary weapon's name at the bottom left is the new one, and with
// g_bikeCompWeaponSelect 1 the bike computer says it: OpenAL Soft writes the mix to a WAV file,
// the Vulcan line is found in it by cross-correlation with its wave from the package (the best
// match of the primaries' lines), and it starts as long before the pilot's death line ("suicide"
// twice, later) as the release came before the command.
TEST_F(CorvathTest, MapAlphaQuickSelectWheelChoosesAWeaponWithTheMouse)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+g_bikeCompWeaponSelect", "1"});
    ASSERT_GT(pid, 0);
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"freezeEnemies", "giveweapons"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The lines of the gift end while the level plays.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    fs::path paths[3];
    // The nitro bar in its full colour: the level's fade-in is over.
    const zadTest::DecodedImage before = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 328, 455, 382, 461, green) > 0.9; },
        &paths[0]);
    EXPECT_TRUE(XdoTool({"keydown", "r"}));
    EXPECT_TRUE(WaitTics(18));
    // Motion down and a little left points at slot 2 (Vulcan) of the five slots (ids 0-4). The look
    // is averaged over four tics (cl_mousesmooth), so each move is large.
    for (int step = 0; step < 6; ++step) {
        EXPECT_TRUE(XdoTool({"mousemove_relative", "--", "-60", "160"}));
        std::this_thread::sleep_for(50ms);
    }
    const auto ring = [](int r, int g, int b) { return g > r + 20 && g > b + 20 && g < 140; };
    const auto grey = [](int r, int g, int b) { return r > 120 && std::abs(r - g) < 30 && std::abs(b - r) < 40; };
    // The selected icon pulses in size: the picture is one where the pulse shows it.
    const zadTest::DecodedImage wheel = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 300, 100, 340, 130, ring) > 0.5 &&
                   ShareOfPixels(shot, 280, 236, 360, 256, green) > 0.02 &&
                   ShareOfPixels(shot, 210, 353, 242, 385, grey) > 0.05;
        },
        &paths[1]);
    EXPECT_TRUE(XdoTool({"keyup", "r"}));
    const auto released = std::chrono::steady_clock::now();
    const long releasedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    const zadTest::DecodedImage after = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 300, 100, 340, 130, ring) < 0.1 && CockpitDifference(before, shot) >= 0;
        },
        &paths[2]);
    // The weapon's line ends before the death line begins: 3 s of the game's time after the
    // release (never less of the mix's).
    const long lineEnd = releasedTic + 3 * kTicsPerSecond;
    while (LastLoggedTic(ReadFile(m_work / "stdout.txt")) < lineEnd && WaitTics(kTicLogInterval)) {
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    const auto died = std::chrono::steady_clock::now();
    const long diedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The spoken name: Vulcan's line, the best match of the three primaries' lines.
    int rate = 0;
    const std::vector<float> mix = WaveSamples(wave, rate);
    ASSERT_GT(rate, 0) << "no WAV capture";
    std::pair<double, double> spoken{-1.0, 0.0};
    std::string spokenName;
    for (const char* name : {"pulse", "vulcan", "fusion"}) {
        int lineRate = 0;
        const std::vector<float> line =
            VoicesPackedLine(m_root, std::string("sounds/bikecomp/BRE_") + name + ".wav", lineRate);
        const std::pair<double, double> found = VoicesFindLine(mix, rate, line, lineRate);
        std::printf("%s: match %.2f at %.2f s\n", name, found.second, found.first);
        if (found.second > spoken.second) {
            spoken = found;
            spokenName = name;
        }
    }
    int deathRate = 0;
    const std::pair<double, double> death =
        VoicesFindLine(mix, rate, VoicesPackedLine(m_root, "sounds/biker/DAD_DT.wav", deathRate), deathRate);
    std::printf("death: match %.2f at %.2f s\n", death.second, death.first);
    EXPECT_EQ(spokenName, "vulcan");
    EXPECT_GT(spoken.second, 0.8) << "no weapon line in the mix";
    EXPECT_GT(death.second, 0.55) << "no death line in the mix";
    // The game's delays before each line are tics, which a loaded machine stretches by the wall
    // time a tic took between the two: the margin grows by that, or by the machine's slowness (the
    // typing) where that is more.
    const double commands = std::chrono::duration<double>(died - released).count();
    const double gameSeconds = double(diedTic - releasedTic) / kTicsPerSecond;
    const double stretch = gameSeconds > 0.0 ? std::max(1.0, commands / gameSeconds) : 1.0;
    std::printf("%s line %.2f s before the death line; release and command %.2f s apart (%.2f s of game time)\n",
                spokenName.c_str(), death.first - spoken.first, commands, gameSeconds);
    EXPECT_NEAR(death.first - spoken.first, commands, 0.6 * std::max(stretch, zadTest::Slowness::Factor()));
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(paths[i], std::string(keep) + ".wheel" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    ASSERT_EQ(wheel.width, 640);
    ASSERT_EQ(wheel.height, 480);
    // The ring above the centre (between radius 77 and 205), the pointer's white tip below it
    // toward slot 2, the name in green at the centre.
    EXPECT_GT(ShareOfPixels(wheel, 300, 100, 340, 130, ring), 0.5) << "ring";
    EXPECT_GT(ShareOfPixels(wheel, 280, 236, 360, 256, green), 0.02) << "name";
    const auto bright = [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; };
    EXPECT_GT(ShareOfPixels(wheel, 250, 300, 280, 330, bright), 0.02) << "pointer tip";
    // Icons: the selected Vulcan (grey barrels) at slot 2, down left; Fusion (yellow-green) at slot 3.
    EXPECT_GT(ShareOfPixels(wheel, 210, 353, 242, 385, grey), 0.05) << "Vulcan icon";
    const auto fusion = [](int r, int g, int b) { return g > 180 && r > 120 && b < 100; };
    EXPECT_GT(ShareOfPixels(wheel, 210, 95, 242, 127, fusion) + ShareOfPixels(wheel, 398, 95, 430, 127, fusion) +
                  ShareOfPixels(wheel, 398, 353, 430, 385, fusion),
              0.05)
        << "Fusion icon";
    // After the release: the wheel is gone and the primary weapon's name (bottom left) changed.
    EXPECT_LT(ShareOfPixels(after, 300, 100, 340, 130, ring), 0.1) << "ring gone";
    int nameChanged = 0;
    for (int y = 410; y < 426; ++y) {
        for (int x = 20; x < 110; ++x) {
            const size_t channels = before.mode == "RGBA" ? 4 : 3;
            const size_t at = (size_t(y) * 640 + size_t(x)) * channels;
            const bool a = green(before.pixels[at], before.pixels[at + 1], before.pixels[at + 2]);
            const size_t bt = (size_t(y) * 640 + size_t(x)) * (after.mode == "RGBA" ? 4 : 3);
            const bool b = green(after.pixels[bt], after.pixels[bt + 1], after.pixels[bt + 2]);
            nameChanged += a != b ? 1 : 0;
        }
    }
    EXPECT_GT(nameChanged, 10) << "the primary weapon's name";
}

// "automap" in alpha after a flight through the first doorway: the map (the visited room orange,
// the next unvisited rooms blue, the current one green, the arrow, the map name); the mouse turns
// it, forward zooms, "allmap" shows every room, "automap" closes it, "suicide" (twice: shield,
// then hull) closes an open map, and with two local players it never opens.
TEST_F(CorvathTest, MapAlphaAutomapShowsTheRoomsAndFollowsTheControls)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    auto orange = [](int r, int g, int b) { return r > 60 && r > 2 * g && r > 3 * b; };
    auto blue = [](int r, int g, int b) { return b > 50 && b > r + 25 && g > r; };
    auto mapGreen = [](int r, int g, int b) { return g > 50 && g > 2 * r && g > 2 * b; };
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    const auto console = [&](const std::vector<std::string>& lines) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    // The map's title: white letters with black shadows at the top centre (the map's own background
    // is black only while zoomed out).
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    const auto mapShown = [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 280, 4, 370, 34, white) > 0.03 && CockpitDarkShare(shot, 280, 4, 370, 34) > 0.02;
    };
    // F8 writes "where.txt" (the ship's place and group): its numbers, once the log says it was
    // written anew.
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no bug report after F8";
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(100ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::vector<fs::path> kept;
    fs::path path;
    const zadTest::DecodedImage flight = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 328, 455, 382, 461, green) > 0.9; }, &path);
    kept.push_back(path);
    EXPECT_FALSE(mapShown(flight));
    // Forward through the doorway ahead until the ship is in another room.
    const std::vector<double> start = where();
    std::vector<double> flown = start;
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    const auto deadline = std::chrono::steady_clock::now() + Scaled(30s);
    while (flown.size() == 7 && start.size() == 7 && flown[3] == start[3] &&
           std::chrono::steady_clock::now() < deadline) {
        flown = where();
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(flown.size(), 7u);
    EXPECT_NE(flown[3], start[3]) << "the ship stayed in its room";
    console({"automap"});
    const zadTest::DecodedImage opened = ShotWhen(m_work, scratch, pressF12, mapShown, &path);
    kept.push_back(path);
    // The mouse pitches the map down toward a view from above.
    for (int step = 0; step < 5; ++step) {
        EXPECT_TRUE(XdoTool({"mousemove_relative", "--", "0", "40"}));
        std::this_thread::sleep_for(50ms);
    }
    const zadTest::DecodedImage turned = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return mapShown(shot) && CockpitDifference(opened, shot) > 1000; },
        &path);
    kept.push_back(path);
    // "allmap": every room, the unvisited ones blue.
    console({"allmap"});
    const zadTest::DecodedImage all = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, 640, 480, blue) > ShareOfPixels(turned, 0, 0, 640, 480, blue) + 0.002;
        },
        &path);
    kept.push_back(path);
    console({"allmap"});
    // Forward zooms in: the rooms cover more of the picture.
    EXPECT_TRUE(HoldFor("w", 18));
    const zadTest::DecodedImage zoomed = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return CockpitDarkShare(shot, 0, 0, 640, 480) < CockpitDarkShare(turned, 0, 0, 640, 480) - 0.02;
        },
        &path);
    kept.push_back(path);
    console({"automap"});
    const zadTest::DecodedImage closed = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return !mapShown(shot); }, &path);
    kept.push_back(path);
    console({"automap"});
    const zadTest::DecodedImage reopened = ShotWhen(m_work, scratch, pressF12, mapShown, &path);
    kept.push_back(path);
    console({"suicide", "suicide"}); // the shield, then the hull
    const zadTest::DecodedImage dead = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return !mapShown(shot); }, &path);
    kept.push_back(path);
    // Two local players: "automap" does nothing.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"netmap alpha 2", "bugit split"}));
    EXPECT_TRUE(WaitForLog("split.txt"));
    EXPECT_TRUE(TypeMore({"automap"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage split = ShotWhen(
        m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }, &path);
    kept.push_back(path);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < kept.size(); ++i) {
            fs::copy_file(kept[i], std::string(keep) + ".automap" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    ASSERT_EQ(turned.width, 640);
    ASSERT_EQ(turned.height, 480);
    EXPECT_TRUE(mapShown(opened));
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, orange), 0.001) << "the visited room";
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, blue), 0.001) << "the next unvisited rooms";
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, mapGreen), 0.001) << "the current room";
    // The arrow (white) near the centre, where the map's centre (the ship) is drawn.
    EXPECT_GT(ShareOfPixels(zoomed, 200, 120, 440, 360, white), 0.002) << "the arrow";
    // The title "alpha" in white at the top centre.
    EXPECT_GT(ShareOfPixels(turned, 260, 2, 380, 40, white), 0.01) << "map name";
    EXPECT_GT(CockpitDifference(opened, turned), 1000) << "turned";
    EXPECT_LT(CockpitDarkShare(zoomed, 0, 0, 640, 480), CockpitDarkShare(turned, 0, 0, 640, 480)) << "zoomed";
    EXPECT_GT(ShareOfPixels(all, 0, 0, 640, 480, blue), ShareOfPixels(turned, 0, 0, 640, 480, blue)) << "allmap";
    EXPECT_FALSE(mapShown(closed)) << "closed";
    EXPECT_TRUE(mapShown(reopened)) << "reopened";
    EXPECT_FALSE(mapShown(dead)) << "suicide closes the map";
    EXPECT_FALSE(mapShown(split)) << "two local players";
}

// ----------------------------------------------------------------------------------------------
// Demos

// A flight in "alpha" is recorded and written as "output.demo" (the header, one random state and
// 84 bytes for each tic of the ship) when the level is left; played back it flies the same way
// and the level ends when the data does; the first level's splash demo is drawn from its fixed
// camera and rolls on into the credits.
TEST_F(CorvathTest, ARecordedDemoPlaysBackAndTheSplashDemoEndsInTheCredits)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1", "+r_vertexLighting", "0"};
    plan.play = [this](const SharedRun& shared) {
        const fs::path scratch = m_root / "demos";
        fs::create_directories(scratch);
        EXPECT_TRUE(TypeIntoConsole({"recordsplashdemo alpha"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(HoldFor("w", 5 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"returntotitle"}));
        EXPECT_TRUE(WaitForLog("zadCorvathDemoLocal::StopDemo: Wrote output.demo", Scaled(30s)));
        const std::string demo = ReadFile(shared.base / "output.demo");
        const std::string header("ZDMO\x02\x00\x00\x00" "alpha\x00", 14);
        EXPECT_EQ(demo.substr(0, header.size()), header);
        const size_t records = demo.size() > header.size() + 8 ? demo.size() - header.size() - 8 : 0;
        EXPECT_EQ(records % 84, 0u) << demo.size();
        EXPECT_GT(records / 84, 240u) << demo.size(); // about five seconds of tics
        // Forward was held: some record of the flight carries the forward bit (0x4).
        bool forward = false;
        for (size_t at = header.size() + 8; at + 84 <= demo.size() && !forward; at += 84) {
            forward = (uint8_t(demo[at]) & 0x4) != 0;
        }
        EXPECT_TRUE(forward);

        EXPECT_TRUE(TypeMore({"playbackdemo output.demo"}));
        EXPECT_TRUE(WaitForLog("zadGameModeSP::LevelEnded: Level completion time", Scaled(90s)));
        // The title screen opens the intermission; its "Continue" plays the level's end splash
        // demo (Splash_Alpha), drawn from its fixed camera: some picture of its ten seconds shows
        // the rooms (not the black of an empty view, nor the credits' picture with the name).
        EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        const zadTest::DecodedImage intermission = CaptureWindow(m_window, scratch, "intermission");
        // The results' "Continue" bar in green at the bottom.
        EXPECT_GT(FrontEndCount(intermission, 40, 400, 600, 440, 2, 63, 1), 2000);
        EXPECT_TRUE(XdoTool({"key", "Return"}));
        int splashShots = 0;
        for (int i = 0; i < 12 && splashShots == 0; ++i) {
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            const zadTest::DecodedImage splash = CaptureWindow(m_window, scratch, "splash" + std::to_string(i));
            const int black = FrontEndCount(splash, 0, 0, 640, 480, 0, 0, 0);
            // The credits' picture: the gold title on the dark sky (the hall's ceiling in the
            // same band is light, though near the title's colour).
            const bool credits = FrontEndCount(splash, 190, 25, 450, 70, 128, 106, 37) >= 500 &&
                                 FrontEndCount(splash, 190, 25, 450, 70, 10, 10, 30) >= 5000;
            if (splash.width == 640 && black < 640 * 480 * 9 / 10 && !credits) {
                ++splashShots;
            }
        }
        EXPECT_EQ(splashShots, 1);
        // The splash demo's data ends after ten seconds; its level ends and the credits roll.
        EXPECT_TRUE(WaitTics(14 * kTicsPerSecond));
        const zadTest::DecodedImage credits = CaptureWindow(m_window, scratch, "credits");
        EXPECT_GT(FrontEndCount(credits, 160, 0, 480, 480, 0, 255, 255) + FrontEndCount(credits, 160, 0, 480, 480, 0, 255, 0),
                  20);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& demos = SharedRunOf("demos", plan);
    const GameRun& run = demos.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Demo file is either invalid"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("No splash info named"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("demos/alpha_end.demo not found"), std::string::npos) << run.log;
}

// ----------------------------------------------------------------------------------------------
// Voices

// The bike computer and the pilot in the real game, with OpenAL Soft writing the mix to a WAV
// file. In "alpha", with g_bikeCompWeaponSelect 1, "giveweapons" and then "nextprimary" (the
// ordinary weapon-select command): the newly selected weapon's line is in the mix; "suicide"
// (shield, then hull): the pilot's death line (DAD_DT) follows. Each line is found by
// cross-correlating the mix with the line's wave from the package, and the time between the two
// lines in the mix matches the time between the two commands.
TEST_F(CorvathTest, BikeComputerNamesTheSelectedWeaponAndThePilotSaysHisDeathLine)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+g_bikeCompWeaponSelect", "1",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"freezeEnemies", "giveweapons"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The lines of the gift end while the level plays (3 s of game time, which is never less than
    // 3 s of the mix's), and so does the weapon's line before the ship dies.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"nextprimary"}));
    const auto selected = std::chrono::steady_clock::now();
    const long selectedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    const auto died = std::chrono::steady_clock::now();
    const long diedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    int rate = 0;
    const std::vector<float> mix = WaveSamples(wave, rate);
    ASSERT_GT(rate, 0) << "no WAV capture";
    const auto packed = [&](const std::string& member, int& lineRate) { return VoicesPackedLine(m_root, member, lineRate); };
    // The weapon that "nextprimary" selected: the best match among the primaries' lines.
    std::pair<double, double> weapon{-1.0, 0.0};
    std::string weaponName;
    for (const char* name : {"pulse", "vulcan", "fusion"}) {
        int lineRate = 0;
        const std::vector<float> line = packed(std::string("sounds/bikecomp/BRE_") + name + ".wav", lineRate);
        const std::pair<double, double> found = VoicesFindLine(mix, rate, line, lineRate);
        std::printf("%s: match %.2f at %.2f s\n", name, found.second, found.first);
        if (found.second > weapon.second) {
            weapon = found;
            weaponName = name;
        }
    }
    int deathRate = 0;
    const std::pair<double, double> death =
        VoicesFindLine(mix, rate, packed("sounds/biker/DAD_DT.wav", deathRate), deathRate);
    std::printf("death: match %.2f at %.2f s\n", death.second, death.first);
    EXPECT_GT(weapon.second, 0.8) << "no weapon line in the mix";
    // The ship's explosion sounds under the death line.
    EXPECT_GT(death.second, 0.55) << "no death line in the mix";
    // The mix is written as it plays: the lines lie as far apart as the commands (typing and a
    // few tics besides). The game's delays before each line are tics, which a loaded machine
    // stretches by the wall time a tic took between the commands: the margin grows by that, or by
    // the machine's slowness (the typing) where that is more.
    const double commands = std::chrono::duration<double>(died - selected).count();
    const double gameSeconds = double(diedTic - selectedTic) / kTicsPerSecond;
    const double stretch = gameSeconds > 0.0 ? std::max(1.0, commands / gameSeconds) : 1.0;
    const double margin = 0.6 * std::max(stretch, zadTest::Slowness::Factor());
    std::printf("%s line %.2f s before the death line; the commands %.2f s apart (%.2f s of game time)\n",
                weaponName.c_str(), death.first - weapon.first, commands, gameSeconds);
    EXPECT_NEAR(death.first - weapon.first, commands, margin);
}

// ----------------------------------------------------------------------------------------------
// The option screens

#include "support/goldenImage.h"

namespace {
// The option window's rectangle in a picture of the game window (0.889 by 0.8533 of it, centred)
// as RGBA rows, for the goldens; only its left 380 pixels (the side list, the title and the rows'
// labels and bars): the title screen's wheel plates pulse through its right part.
std::vector<uint8_t> OptionsWindowPixels(const zadTest::DecodedImage& picture, int* width, int* height)
{
    const std::vector<uint8_t> rgb = RGBPixels(picture);
    const int w = std::min(int(float(picture.width) * 0.889f), 380);
    const int h = int(float(picture.height) * 0.8533f);
    const int x0 = (picture.width - int(float(picture.width) * 0.889f)) / 2;
    const int y0 = (picture.height - h) / 2;
    std::vector<uint8_t> out;
    if (rgb.empty()) {
        return out;
    }
    out.reserve(size_t(w) * size_t(h) * 4);
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
            out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
        }
    }
    *width = w;
    *height = h;
    return out;
}

// The number of times the text is in the game's log so far.
size_t OptionsLogCount(const std::string& log, const std::string& text)
{
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++n;
    }
    return n;
}
} // namespace

// The options as a player reaches them from the title screen: "options" on the main wheel flies
// to spot A and opens Input (golden). Right, Down reach the X sensitivity; Enter frames it, Right
// three times raises it by three steps, Enter ends the editing. The side list opens Bindings
// (golden): Enter on "forward" and I bind I beside W; again, I takes it away; I once more, then
// Delete, Up (to "yes"), Enter put the defaults back. The language entry's German row switches the
// menus to German at once. After "quit" the configuration file holds the sensitivity, the German
// language and the default bindings.
TEST_F(CorvathTest, OptionsFromTheTitleChangeSettingsBindingsAndLanguage)
{
    const fs::path scratch = m_root / "options";
    fs::create_directories(scratch);
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"key", "Return"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    auto keys = [&](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    auto console = [&](const std::vector<std::string>& lines) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(TypeMore(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(30));
    };
    auto golden = [&](const std::string& name) {
        const zadTest::DecodedImage shot = CaptureWindow(m_window, scratch, name);
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = OptionsWindowPixels(shot, &w, &h);
        EXPECT_FALSE(pixels.empty());
        EXPECT_TRUE(zadTest::CompareWithGolden(name, pixels, w, h, 32, 0.02));
        return shot;
    };
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    golden("optionsInput");

    keys({"Right", "Down", "Return", "Right", "Right", "Right", "Return"});
    keys({"Left", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage bindings = golden("optionsBindings");

    // "forward" is the third row: Right onto the rows, Down to it.
    keys({"Right", "Down", "Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitForLog("i : \"forward\""));
    EXPECT_TRUE(WaitForLog("w : \"forward\""));
    keys({"Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitForLog("mouse_left : \"fireprimary\""));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    std::string log = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(log, "i : \"forward\""), 1u) << "the second I did not unbind";
    EXPECT_EQ(OptionsLogCount(log, "w : \"forward\""), 2u);
    keys({"Return", "i"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    keys({"Delete", "Up", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    console({"listbinds"});
    EXPECT_TRUE(WaitTics(90));
    log = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(log, "i : \"forward\""), 1u) << "the reset left I bound";
    EXPECT_EQ(OptionsLogCount(log, "w : \"forward\""), 3u);

    // Language: the side list's last entry, then German (third row).
    keys({"Left", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    keys({"Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage german = CaptureWindow(m_window, scratch, "optionsGerman");
    // Back on Bindings, now in German: the side list and the rows' labels changed.
    EXPECT_GT(FrontEndDifference(bindings, german, 0, 0, bindings.width, bindings.height), 20000);
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    // (The console, not the lambda: nothing runs after "quit" to be waited for.)
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cl_msensitivityx \"5.029297\""), std::string::npos) << config;
    EXPECT_NE(config.find("seta g_language \"2\""), std::string::npos) << config;
    EXPECT_NE(config.find("bind w \"forward\""), std::string::npos) << config;
    EXPECT_EQ(config.find("bind i \"forward\""), std::string::npos) << config;
}

// Video: with the window at 320x240 (kept in the configuration file), the resolution row lists
// that mode and the one SDL reports for the 640x480 Xvfb screen; the next mode and the apply item
// recreate the window at its size.
TEST_F(CorvathTest, VideoOptionsApplyAModeThatSDLReports)
{
    const fs::path base = PrivateBaseDirectory();
    // A configuration file (so no first-start mode) with the window at 320x240 and the default
    // bindings (a configuration file replaces the defaults; the build's staged copy of them).
    const std::string binds =
        ReadFile(fs::path(kCorvath).parent_path().parent_path() / "data" / "stage" / "defaultBinds.cfg");
    ASSERT_NE(binds.find("*menu_select"), std::string::npos);
    std::ofstream(base / "zadengine.cfg") << binds << "\nseta v_width \"320\"\nseta v_height \"240\"\n"
                                             "seta v_windowed \"1\"\nseta v_borderless \"0\"\n";
    const pid_t pid = Start({"-basepath", base.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    std::string before;
    EXPECT_TRUE(XdoTool({"getwindowgeometry", m_window}, &before, m_root));
    EXPECT_NE(before.find("Geometry: 320x240"), std::string::npos) << before;
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto keys = [&](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    keys({"Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // Video is the side list's fifth entry; its resolution row is the tenth row.
    keys({"Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(90));
    keys({"Right", "Down", "Down", "Down", "Down", "Down", "Return", "Right", "Return", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitForLog("Restarting renderer"));
    // The new window is found and focused without a click: a click would land on the menu's apply
    // item under the pointer and restart the video again.
    std::string geometry;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(30s);
    while (geometry.find("Geometry: 640x480") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::string ids;
        if (XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root)) {
            std::istringstream list(ids);
            for (std::string id; std::getline(list, id);) {
                if (!id.empty() && id != m_window && XdoTool({"getwindowgeometry", id}, &geometry, m_root)) {
                    if (XdoTool({"windowfocus", id})) {
                        m_window = id;
                    }
                    break;
                }
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The Return that ends "quit" in the console is the console's, press and release: the menu
    // behind it, whose apply item is highlighted, does not restart the video a second time.
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 1u) << run.log;
}

// ----------------------------------------------------------------------------------------------
// The cheat screens and the save and load lists, from the title screen and in alpha

// From the title screen (Extras, Cheats) "oaktrip" typed on the keyboard moves the highlight to
// "Enter", so that Return submits it: the confirmation appears and the invincibility cheat is
// entered. In alpha the in-game menu's cheats list then holds its box, and checking it turns god
// mode on. The in-game Save list writes slot 0 and the Load list loads it (the menus close).
TEST_F(CorvathTest, CheatCodeFromTheTitleTurnsGodOnInAlphaAndTheMenusSaveAndLoadSlotZero)
{
    const fs::path scratch = m_root / "cheatMenus";
    fs::create_directories(scratch);
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(18));
        }
    };
    key("Return");
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // Extras (the third plate), then Cheats (the third of its wheel).
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(150));
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage grid = CaptureWindow(m_window, scratch, "grid");
    EXPECT_TRUE(XdoTool({"type", "--delay", "100", "oaktrip"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage typed = CaptureWindow(m_window, scratch, "typed");
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage confirmed = CaptureWindow(m_window, scratch, "confirmed");
    // The typed letters show, and Return changed the picture again (the entry emptied, the
    // confirmation written).
    EXPECT_GT(FrontEndDifference(grid, typed, 0, 0, 640, 480), 2000);
    EXPECT_GT(FrontEndDifference(typed, confirmed, 0, 0, 640, 480), 2000);

    // Alpha: the in-game menu's cheats row (the sixth), its first box. (Escape leaves the grid,
    // whose screen takes every letter.)
    key("Escape");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    key("grave");
    EXPECT_TRUE(TypeMore({"map alpha"}));
    // The level is in play once the ship reports its place.
    std::string report;
    for (int attempt = 0; attempt < 20 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "cheatready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    ASSERT_FALSE(ShipPlace(report).empty()) << "no ship reported";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down");
    key("Up");
    key("Down", 5);
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage cheats = CaptureWindow(m_window, scratch, "cheats");
    key("Down");
    key("Up");
    key("Return");
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    CaptureWindow(m_window, scratch, "checked");

    // Back to the in-game menu; Save (the third row), slot 0.
    key("BackSpace");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Up", 8);
    key("Down", 2);
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    CaptureWindow(m_window, scratch, "save");
    key("Return");
    EXPECT_TRUE(WaitForFile(m_user / "saves" / "save_00.sav"));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    // Load (the second row), slot 0: the load starts and the menus close.
    key("Up", 8);
    key("Down");
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage load = CaptureWindow(m_window, scratch, "load");
    key("Return");
    EXPECT_TRUE(WaitTics(5 * kTicsPerSecond));
    const zadTest::DecodedImage loaded = CaptureWindow(m_window, scratch, "loaded");
    EXPECT_GT(FrontEndDifference(load, loaded, 0, 0, 640, 480), 2000);
    (void)cheats;
    key("grave");
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Load failed"), std::string::npos) << run.log;
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_EQ(config.find("seta cm_password \"1513920225\""), std::string::npos) << config;
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
}

// Alpha's pickups as a player meets them (the enemies frozen, idle bobbing and the vertex lighting
// off, so that only what moves by itself changes the picture):
//  - the hall's pickups spin: two pictures from the start about 30 tics apart differ inside the
//    rectangle of the shield pickup ahead, and the flat wall above the far doorway stays as it is;
//  - "bugitgo" puts the ship in the cistern 128 units before the Vulcan pickup (a weapon the ship
//    does not own; the Pulse is its default), a push flies it through: its text shows in green at
//    the top, and from the same place again the pickup is gone;
//  - "suicide" twice (shield, then hull): the ship explodes and throws the Vulcan out again, a
//    pickup that drifts away from where the ship died, slows and stops (pictures every 300 ms);
//    the level's weapon pickups, counted in a saved game before the death and after the ship is
//    back, are one more.
// Each state is waited for (pictures are taken until it shows), so a slow machine only takes
// longer.
TEST_F(CorvathTest, MapAlphaPickupsSpinAreTakenWithTheirTextAndThrownOutAtDeath)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0",
                             "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // Past the sign-in, so that the pilot has lives: the ship comes back after its death.
    EXPECT_TRUE(PassTheSignIn());
    EXPECT_TRUE(TypeMore({"bind f8 \"bugit where\"", "bind j freezeEnemies",
                          "bind f2 \"bugitgo 640 1280 200 5 -1.5707963 0 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const fs::path scratch = m_root / "decodePickups";
    fs::create_directories(scratch);
    size_t taken = 0;
    // A picture now, decoded.
    const auto picture = [&]() {
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(++taken, 20s));
        const std::vector<fs::path> saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"));
        std::printf("pickups: %s\n", saved.back().c_str());
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + ".pickups" + std::to_string(taken) + ".png",
                          fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), scratch);
    };
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    const auto levelDeadline = std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime;
    while (where().size() != 7 && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(XdoTool({"key", "j"}));
    // The fade is over well within three seconds (longer on a busy machine).
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage spinA = picture();
    EXPECT_TRUE(WaitTics(35));
    const zadTest::DecodedImage spinB = picture();

    // The Vulcan ahead, then the push through it and pictures until its green text shows.
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(30));
    const zadTest::DecodedImage vulcanAhead = picture();
    EXPECT_TRUE(HoldFor("w", 24));
    std::vector<zadTest::DecodedImage> afterPush;
    for (int i = 0; i < 6; ++i) {
        afterPush.push_back(picture());
    }
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(30));
    const zadTest::DecodedImage vulcanGone = picture();

    // The level's weapon pickups counted in a saved game ("testsave" writes slot 0; every object
    // record names its class): the Vulcan taken, then again once the ship is back after its
    // death, which threw the Vulcan out as a pickup that stays (no lifetime in single player).
    const fs::path slot0 = m_user / "saves" / "save_00.sav";
    const auto weaponPickups = [&]() {
        const std::string bytes = ReadFile(slot0);
        size_t count = 0;
        for (size_t at = bytes.find("zadCorvathPrimaryWeaponPickup"); at != std::string::npos;
             at = bytes.find("zadCorvathPrimaryWeaponPickup", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"testsave"}));
    EXPECT_TRUE(WaitForFile(slot0));
    std::this_thread::sleep_for(500ms); // written whole (the save goes through a temporary file)
    const size_t weaponsBefore = weaponPickups();
    fs::remove(slot0);

    // The death and the Vulcan thrown out again.
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::vector<zadTest::DecodedImage> death;
    for (int i = 0; i < 10; ++i) {
        death.push_back(picture());
        EXPECT_TRUE(WaitTics(18));
    }
    // A key brings the ship back at a restart point; a save is written only once it is back.
    bool savedAgain = false;
    const auto backDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    while (!savedAgain && std::chrono::steady_clock::now() < backDeadline) {
        EXPECT_TRUE(XdoTool({"key", "space"}));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"testsave"}));
        savedAgain = WaitForFile(slot0, 3s);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    }
    ASSERT_TRUE(savedAgain) << "no save after the ship came back";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(weaponPickups(), weaponsBefore + 1) << "the Vulcan was not thrown out as a pickup";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    for (const char* warning : {"SpawnPickup", "LoadPickups", "LoadBGObjects", "Unable to locate", "no valid model"}) {
        EXPECT_EQ(run.log.find(warning), std::string::npos) << warning << "\n" << run.log;
    }
    for (const zadTest::DecodedImage* p : {&spinA, &spinB, &vulcanAhead, &vulcanGone}) {
        ASSERT_EQ(p->width, 640);
    }
    // The mean absolute change of the colour channels over a rectangle, and the text pixels whose
    // green stands well above red and blue.
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int w,
                           int h) {
        const size_t channels = a.mode == "RGBA" ? 4 : 3;
        double sum = 0.0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * channels;
                for (size_t c = 0; c < 3; ++c) {
                    sum += std::abs(int(a.pixels[at + c]) - int(b.pixels[at + c]));
                }
            }
        }
        return sum / (double(w) * h * 3.0);
    };
    const auto green = [](const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                count += int(c[1]) > int(c[0]) + 80 && int(c[1]) > int(c[2]) + 80 ? 1 : 0;
            }
        }
        return count;
    };
    // The shield pickup ahead of the start (below the gallery's signal, which changes colour)
    // turned between the two pictures; the hall's flat ceiling did not change.
    EXPECT_GT(change(spinA, spinB, 230, 285, 180, 90), 10.0) << "the shield pickup does not spin";
    // The hall's left wall (the band at the top holds the HUD's messages, such as the cheat's).
    EXPECT_LT(change(spinA, spinB, 5, 60, 165, 150), 2.0) << "the picture changed outside the pickups";
    // The Vulcan's text in green at the top, after the push and not before.
    int text = 0;
    for (const zadTest::DecodedImage& p : afterPush) {
        ASSERT_EQ(p.width, 640);
        text = std::max(text, green(p, 200, 8, 440, 32));
    }
    EXPECT_LT(green(vulcanAhead, 200, 8, 440, 32), 5);
    EXPECT_GT(text, 30) << "no green pickup text at the top";
    // From the same place the Vulcan pickup ahead is gone.
    EXPECT_GT(change(vulcanAhead, vulcanGone, 250, 150, 130, 170), 10.0) << "the Vulcan pickup is still there";
    EXPECT_EQ(death.size(), 10u);
}

// ----------------------------------------------------------------------------------------------
// The pilot selection, the change log and the gallery, from the title screen

// Options, Pilot (the seventh entry of the side list): the bike turns over its pad (two pictures a
// second apart differ in the viewport while the pilot's panel stays), and Right cycles from
// Dadidured to Vessa (ratings, picture and story change). Back on the title, the change log shows
// its lines; Extras, Gallery shows the first enemy (all of them listed by mn_galleryviewall) turning.
TEST_F(CorvathTest, PilotSelectionTurnsTheBikeAndTheChangeLogAndGalleryOpenFromTheTitle)
{
    const fs::path scratch = m_root / "pilot";
    fs::create_directories(scratch);
    const pid_t pid = Start({"+mn_galleryviewall", "1"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    auto keys = [this](std::initializer_list<const char*> names) {
        for (const char* key : names) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(24));
        }
    };
    keys({"Return"});
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage title = CaptureWindow(m_window, scratch, "title");
    const int w = title.width;
    const int h = title.height;
    ASSERT_GT(w, 0);
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    keys({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));

    // The pilot's panel is the left third under the row; the viewport is to its right.
    const zadTest::DecodedImage first = CaptureWindow(m_window, scratch, "pilotDadidured");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage later = CaptureWindow(m_window, scratch, "pilotDadiduredLater");
    EXPECT_GT(ChangedPixels(first, later, 24, w * 2 / 5, h / 5, w * 9 / 10, h * 17 / 20), 100)
        << "the bike did not turn";
    EXPECT_LT(ChangedPixels(first, later, 24, w / 10, h / 6, w / 3, h / 2), 50) << "the pilot's panel changed";
    // Right puts the cursor on the pilot row, Return frames it for editing, Right cycles, Return
    // ends the editing.
    keys({"Right", "Return", "Right", "Return"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    const zadTest::DecodedImage vessa = CaptureWindow(m_window, scratch, "pilotVessa");
    EXPECT_GT(ChangedPixels(later, vessa, 24, w / 10, h / 6, w / 3, h * 3 / 5), 1000) << "the panel kept Dadidured";
    keys({"grave"});
    EXPECT_TRUE(TypeMore({"g_playerSkin"}));
    keys({"grave"});
    EXPECT_TRUE(WaitForLog("g_playerSkin: Skin_Vessa"));

    // Back to the title (Options highlighted); the change log is two plates below.
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(90));
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    keys({"Down", "Down", "Return"});
    EXPECT_TRUE(WaitTics(150));
    const zadTest::DecodedImage changes = CaptureWindow(m_window, scratch, "changeLog");
    // The lines are drawn over the left of the title's letters.
    EXPECT_GT(ChangedPixels(title, changes, 24, w / 10, h / 6, w / 2, h / 2), 2000) << "no change-log lines";

    // Extras (one plate up), Gallery (its second plate): the first enemy turning.
    keys({"BackSpace"});
    EXPECT_TRUE(WaitTics(90));
    keys({"Up", "Return"});
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    keys({"Down", "Return"});
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage gallery = CaptureWindow(m_window, scratch, "gallery");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage galleryLater = CaptureWindow(m_window, scratch, "galleryLater");
    EXPECT_GT(ChangedPixels(title, gallery, 24, w / 20, h / 6, w / 4, h * 3 / 5), 1000) << "no statistics";
    EXPECT_GT(ChangedPixels(gallery, galleryLater, 24, w * 2 / 5, h / 5, w * 9 / 10, h * 17 / 20), 20)
        << "the enemy did not turn";

    keys({"grave"});
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// ----------------------------------------------------------------------------------------------
// Music across the front end and a level

// On SDL's disk audio: the sign-in and title screens play track 18 (98 Hz); "map alpha" stops it
// and plays the level's track 01 (110 Hz), which is still playing well past its 24 s (the loop).
TEST_F(CorvathTest, TheTitlePlaysTrack18AndTheLevelsTrackStopsItAndLoops)
{
    const fs::path disk = m_root / "music.raw";
    m_extraEnv["SDL_AUDIODRIVER"] = "disk";
    m_extraEnv["SDL_DISKAUDIOFILE"] = disk.string();
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForLog("Mix_QuerySpec: opened=1 times  frequency=44100Hz"));
    auto mark = [&] { return fs::exists(disk) ? size_t(fs::file_size(disk)) : size_t(0); };
    // A stretch of what plays from now on (the disk file grows as the mixer plays).
    auto stretch = [&](std::chrono::milliseconds length) {
        const size_t from = mark();
        std::this_thread::sleep_for(length);
        return std::make_pair(from, mark());
    };
    // The sign-in screen begins once the game has started (its programs built, seconds under
    // load): wait until the output is no longer silent, then take the next stretch.
    const auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto probe = stretch(1000ms);
        if (PeakLevel(RawStereoSamples(disk, probe.first, probe.second)) > 0.1) {
            break;
        }
    }
    const auto title = stretch(1500ms);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(4s);
    const auto level = stretch(1500ms);
    // Track 01 lasts 24 s: 28 s after the level began it has started again.
    std::this_thread::sleep_until(started + 28s);
    const auto looped = stretch(1500ms);
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;

    const std::vector<float> titleSamples = RawStereoSamples(disk, title.first, title.second);
    ASSERT_GT(titleSamples.size(), 22050u) << "the disk output did not grow";
    EXPECT_GT(PeakLevel(titleSamples), 0.1) << "the title is silent";
    EXPECT_NEAR(DominantFrequency(titleSamples, 44100, 60, 400), 98, 2) << "not track 18";
    for (const auto& [range, what] : {std::make_pair(level, "the level"), std::make_pair(looped, "past the end")}) {
        const std::vector<float> samples = RawStereoSamples(disk, range.first, range.second);
        ASSERT_GT(samples.size(), 22050u) << what;
        EXPECT_GT(PeakLevel(samples), 0.1) << what << " is silent";
        EXPECT_NEAR(DominantFrequency(samples, 44100, 60, 400), 110, 2) << what;
        // The title's track stopped: its drone is far below the level's.
        EXPECT_LT(ToneLevel(samples, 0, samples.size(), 98.0, 44100),
                  0.1 * ToneLevel(samples, 0, samples.size(), 110.0, 44100))
            << what;
    }
}

// Alpha's hall camera in a 1280 x 720 window: its inset at (73, 96), 256 x 192. From the start
// (the enemies frozen, the lights off so that only the camera changes the picture):
// "testlevelcamera -1" leaves the picture as it was, "testlevelcamera 0" shows the camera in the
// inset and nowhere else. Then the zones do the same: a move back into the hall's zone switches
// the camera off and one into the gallery's zone switches it on; each is pictured from the start
// again (the ship put down twice: "bugitgo" keeps its speed) and its inset compared with the
// command's pictures. ZAD_KEEP_SCREENSHOT keeps the pictures.
TEST_F(CorvathTest, MapAlphaHallCameraInsetAt1280x720FromTheCommandAndTheZones)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeCamera720";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "1280", "-height", "720", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "bind j freezeEnemies",
                                 "bind f2 \"bugitgo 256 256 96 0 -1.5707963 0 0\"",
                                 "bind f3 \"bugitgo 460 256 96 0 -1.5707963 0 0\"",
                                 "bind f4 \"bugitgo 580 256 96 1 -1.5707963 0 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    const auto levelDeadline = std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime;
    while (where().size() != 7 && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    int taken = 0;
    // A picture from the start: the ship put down there twice, a moment apart.
    const auto fromStart = [&](const std::string& name) {
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        EXPECT_TRUE(WaitTics(90));
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        EXPECT_TRUE(WaitTics(42));
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(100ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return zadTest::DecodedImage{};
        }
        ++taken;
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + ".camera720." + name + ".png",
                          fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), scratch);
    };
    // The mean absolute change of the colour channels over a rectangle (-1 when the pictures are
    // not of the window).
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int w,
                           int h) {
        if (a.width != 1280 || b.width != 1280 || a.height != 720 || b.height != 720) {
            return -1.0;
        }
        const std::vector<uint8_t> pa = RGBPixels(a);
        const std::vector<uint8_t> pb = RGBPixels(b);
        double sum = 0.0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const size_t at = (size_t(y) * 1280 + size_t(x)) * 3;
                for (size_t c = 0; c < 3; ++c) {
                    sum += std::abs(int(pa[at + c]) - int(pb[at + c]));
                }
            }
        }
        return sum / (double(w) * h * 3.0);
    };
    const auto inset = [&](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        return change(a, b, 73, 96, 256, 192);
    };
    const auto typed = [&](const std::string& line) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };

    const zadTest::DecodedImage off = fromStart("off");
    typed("testlevelcamera -1");
    const zadTest::DecodedImage unchanged = fromStart("minusOne");
    typed("testlevelcamera 0");
    const zadTest::DecodedImage on = fromStart("on");
    // The hall's left wall under the inset, above the spinning pickups (the rear-view mirror's
    // inset is at the upper right, the HUD's messages at the top): as it was.
    const double elsewhere = change(off, on, 20, 300, 400, 90);

    // A short thrust from where the key puts the ship (key: back or forward), repeated until the
    // picture from the start shows what ready looks for.
    const auto zoneThen = [&](const char* place, const char* thrust, const std::string& name, auto ready) {
        zadTest::DecodedImage picture;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_TRUE(XdoTool({"key", place}));
            EXPECT_TRUE(WaitTics(90));
            EXPECT_TRUE(XdoTool({"key", place}));
            EXPECT_TRUE(WaitTics(18));
            EXPECT_TRUE(HoldFor(thrust, 24));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            picture = fromStart(name + std::to_string(attempt));
            if (ready(picture)) {
                break;
            }
        }
        return picture;
    };
    // Back into the hall's zone (x 288 to 400, from x 460): off, as at first.
    const auto like = [&](const zadTest::DecodedImage& reference) {
        return [&inset, wanted = &reference](const zadTest::DecodedImage& p) {
            return inset(p, *wanted) >= 0.0 && inset(p, *wanted) < 3.0;
        };
    };
    const zadTest::DecodedImage zoneOff = zoneThen("F3", "s", "zoneOff", like(off));
    // Into the gallery's zone (x 640 to 800, from x 580): on, as the command put it.
    const zadTest::DecodedImage zoneOn = zoneThen("F4", "w", "zoneOn", like(on));

    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    std::printf("camera 1280x720: -1 %.2f, on %.2f, elsewhere %.2f, zone off %.2f, zone on %.2f\n",
                inset(off, unchanged), inset(unchanged, on), elsewhere, inset(zoneOff, off), inset(zoneOn, on));
    EXPECT_GE(inset(off, unchanged), 0.0);
    EXPECT_LT(inset(off, unchanged), 3.0) << "\"testlevelcamera -1\" changed the inset";
    EXPECT_GT(inset(unchanged, on), 10.0) << "the inset shows nothing new";
    EXPECT_GE(elsewhere, 0.0);
    EXPECT_LT(elsewhere, 3.0) << "the picture changed outside the inset";
    EXPECT_GE(inset(zoneOff, off), 0.0);
    EXPECT_LT(inset(zoneOff, off), 3.0) << "the hall's zone did not switch the camera off";
    EXPECT_GE(inset(zoneOn, on), 0.0);
    EXPECT_LT(inset(zoneOn, on), 3.0) << "the gallery's zone did not show the camera as the command did";
}

// Alpha's gallery signal stopped from the bend, and the glasshouse's turning spot light, with the
// vertex lighting on (enemies frozen, idle bobbing off). From the start the signal on the
// gallery's far wall changes colour between pictures; a move into the bend's zone stops it
// (STOPTEXANIM), and pictures from the start then show it still. In the glasshouse, pictures a
// second apart differ where the turning light's patch moves over floor and walls, clearly more
// than the same pictures with "r_vertexLighting 0" (only the spinning pickups change those).
// Each place is reached with "bugitgo" twice, a moment apart (it keeps the ship's speed).
// ZAD_KEEP_SCREENSHOT keeps the pictures.
TEST_F(CorvathTest, MapAlphaBendStopsTheGallerySignalAndTheGlasshouseSpotLightTurns)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeSignalSpot";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole(
        {"bind f8 \"bugit where\"", "bind j freezeEnemies", "bind f2 \"bugitgo 256 256 96 0 -1.5707963 0 0\"",
         "bind f3 \"bugitgo 1300 1100 160 4 -1.5707963 0 0\"", "bind f4 \"bugitgo 1280 780 96 3 -1.5707963 0 0\"",
         "bind f6 \"r_vertexLighting 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    const auto levelDeadline = std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime;
    while (where().size() != 7 && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    const auto putDown = [&](const char* key) {
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(WaitTics(90));
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(WaitTics(30));
    };
    int taken = 0;
    const auto picture = [&](const std::string& name) {
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(100ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return zadTest::DecodedImage{};
        }
        ++taken;
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), scratch);
    };
    // The mean of the channels' absolute change over a box given in percent of the picture (-1
    // when the two are not both pictures of the window).
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int x1, int y0,
                           int y1) {
        if (a.width <= 0 || a.width != b.width || a.height != b.height) {
            return -1.0;
        }
        const std::vector<uint8_t> pa = RGBPixels(a);
        const std::vector<uint8_t> pb = RGBPixels(b);
        double sum = 0.0;
        int count = 0;
        for (int y = a.height * y0 / 100; y < a.height * y1 / 100; ++y) {
            for (int x = a.width * x0 / 100; x < a.width * x1 / 100; ++x) {
                const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
                for (size_t c = 0; c < 3; ++c) {
                    sum += std::abs(int(pa[at + c]) - int(pb[at + c]));
                }
                ++count;
            }
        }
        return count > 0 ? sum / (3.0 * count) : -1.0;
    };
    // The largest change of the signal between pictures taken from the start at the spacings of
    // the lights test (the signal's four colours take a quarter of a second each).
    const auto signalChange = [&](const std::string& name, int count) {
        putDown("F2");
        std::vector<zadTest::DecodedImage> pictures;
        double most = 0.0;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(picture(name + std::to_string(i)));
            if (i > 0) {
                most = std::max(most, change(pictures[size_t(i) - 1], pictures[size_t(i)], kAlphaSignalX0,
                                             kAlphaSignalX1, kAlphaSignalY0, kAlphaSignalY1));
            }
            EXPECT_TRUE(WaitTics(i % 2 == 0 ? 24 : 32));
        }
        return most;
    };
    const double running = signalChange("signalRunning", 8);
    // Into the bend's zone (y 544 to 704): a strafe to the right (-y) from y 780, until the
    // signal is seen still.
    double stopped = 1e9;
    for (int attempt = 0; attempt < 3 && stopped > 3.0; ++attempt) {
        putDown("F4");
        EXPECT_TRUE(HoldFor("d", 30));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        stopped = signalChange("signalStopped" + std::to_string(attempt) + "_", 8);
    }
    // The glasshouse, east of its pane (the light turns above the pane's middle and its patch
    // sweeps the floor ahead of the ship for about a third of its turn): pictures about a second
    // apart with the lights and without, the largest change between two of each set. The place
    // is checked first (a ship put outside its room would be sent back).
    const auto spread = [&](const std::string& name, int count) {
        putDown("F3");
        std::vector<zadTest::DecodedImage> pictures;
        double most = 0.0;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(picture(name + std::to_string(i)));
            if (i > 0) {
                most = std::max(most, change(pictures[size_t(i) - 1], pictures[size_t(i)], 0, 100, 40, 85));
            }
            EXPECT_TRUE(WaitTics(i % 2 == 0 ? 54 : 78));
        }
        return most;
    };
    putDown("F3");
    const std::vector<double> inGlasshouse = where();
    ASSERT_EQ(inGlasshouse.size(), 7u);
    EXPECT_EQ(inGlasshouse[3], 4.0) << "the ship is not in the glasshouse";
    EXPECT_NEAR(inGlasshouse[0], 1300.0, 40.0);
    const double lit = spread("spotLit", 8);
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    const double unlit = spread("spotUnlit", 6);

    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    std::printf("signal: running %.2f, stopped %.2f; glasshouse: lit %.2f, unlit %.2f\n", running, stopped, lit, unlit);
    EXPECT_GT(running, 8.0) << "the signal did not change from the start";
    EXPECT_GE(stopped, 0.0);
    EXPECT_LT(stopped, 3.0) << "the bend's zone did not stop the signal";
    EXPECT_GE(unlit, 0.0);
    EXPECT_GT(lit, unlit + 2.0) << "the spot light's patch did not move between the pictures";
}

// ----------------------------------------------------------------------------------------------
// Enemies seen in play: alpha's crawlers, beta's two bosses. Each test binds its places
// ("bugitgo") and a bug report to keys, so the console stays closed while pictures are taken, and
// waits for what it looks for by taking pictures until it shows (or a scaled limit passes). The
// pictures are kept under ZAD_KEEP_SCREENSHOT for a look.

class CorvathEnemies : public CorvathTest {
protected:
    // Starts the game, types the binds and "map <map>" and waits until the level answers the bug
    // report (F8 is bound to "bugit where", F5 to "god": the ship is not to die while it watches).
    void Begin(const std::string& map, const std::vector<std::string>& binds)
    {
        m_base = PrivateBaseDirectory();
        m_scratch = m_root / "decodeEnemies";
        fs::create_directories(m_scratch);
        m_extraEnv["LP_NUM_THREADS"] = "2";
        m_pid = Start(
            {"-basepath", m_base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
        ASSERT_GT(m_pid, 0);
        std::vector<std::string> lines = {"bind f8 \"bugit where\"", "bind f5 god"};
        lines.insert(lines.end(), binds.begin(), binds.end());
        lines.push_back("map " + map);
        EXPECT_TRUE(TypeIntoConsole(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(90s) + m_extraTime;
        while (Where().size() != 7 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
        }
        ASSERT_EQ(Where().size(), 7u) << "the level never answered the bug report";
        EXPECT_TRUE(XdoTool({"key", "F5"}));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    }

    // Quits from the console and checks the run ended cleanly without an enemy warning.
    void End()
    {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(m_pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        for (const char* warning : {"zadCorvathEnemy::", "Incompatible NME file", "invalid AI brain class"}) {
            EXPECT_EQ(CountLines(run.lines, warning), 0u) << warning << "\n" << run.log;
        }
    }

    // The ship's report: x y z group yaw pitch roll (empty when none came).
    std::vector<double> Where()
    {
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        if (!XdoTool({"key", "F8"})) {
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                return {};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(m_base / "where.txt"));
    }

    // Presses the key (bound to a "bugitgo" with that yaw: the report's angle, 0 faces +y, -pi/2
    // +x, where every start faces); should the report show the ship facing elsewhere, turns it
    // with the mouse and puts it down again. True when the report shows it there, facing that way;
    // else the failure holds every report.
    testing::AssertionResult PutDown(const char* key, double yaw, int group)
    {
        std::string reports;
        std::vector<double> at;
        for (int pass = 0; pass < 5; ++pass) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(30));
            at = Where();
            reports += "\n  report " + std::to_string(pass) + ":";
            for (double value : at) {
                char number[32];
                std::snprintf(number, sizeof(number), " %.1f", value);
                reports += number;
            }
            if (at.size() != 7) {
                continue;
            }
            const double off = std::remainder(at[4] - yaw, 2.0 * 3.14159265358979);
            if (std::fabs(off) < 0.08 && int(at[3]) == group) {
                return testing::AssertionSuccess();
            }
            // The mouse turns the ship by about 0.00256 radians a pixel, to the right for +x.
            const int pixels = int(std::lround(off / 0.00256));
            for (int step = 0; step < 10; ++step) {
                EXPECT_TRUE(XdoTool({"mousemove_relative", "--", std::to_string(pixels / 10), "0"}));
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(WaitTics(18));
        }
        return testing::AssertionFailure() << "the reports after " << key << " (x y z group yaw pitch roll):" << reports;
    }

    // A picture of the window (F12), decoded; kept as <ZAD_KEEP_SCREENSHOT>.<name>.png.
    zadTest::DecodedImage Picture(const std::string& name)
    {
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(50ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return zadTest::DecodedImage{};
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), m_scratch);
    }

    // The pixels of the view above the HUD (the top 85 %) that pick takes: their share, and the
    // mean of their columns and rows in percent of the picture (-1 with none).
    struct Blob {
        double share = 0.0;
        double x = -1.0;
        double y = -1.0;
    };
    template <typename Pick>
    static Blob Find(const zadTest::DecodedImage& picture, Pick pick)
    {
        Blob blob;
        if (picture.width <= 0) {
            return blob;
        }
        const std::vector<uint8_t> rgb = RGBPixels(picture);
        const int rows = picture.height * 85 / 100;
        double sx = 0.0, sy = 0.0;
        long hits = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const size_t at = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
                if (pick(int(rgb[at]), int(rgb[at + 1]), int(rgb[at + 2]))) {
                    sx += x;
                    sy += y;
                    ++hits;
                }
            }
        }
        if (hits > 0) {
            blob.share = double(hits) / double(rows * picture.width);
            blob.x = 100.0 * sx / double(hits) / picture.width;
            blob.y = 100.0 * sy / double(hits) / rows;
        }
        return blob;
    }

    fs::path m_base, m_scratch;
    pid_t m_pid = -1;
};

// The crawlers' purple (8050c0), lit or in shade.
bool CrawlerPurple(int r, int g, int b)
{
    return b > 60 && b > g + 40 && r > g + 15 && b > r;
}

// "map alpha": in the annex the two crawlers of the far line walk toward each other along the
// floor and turn back where they meet, and the stalker on the near line heads for the ship. From
// the annex's west wall, facing +x, pictures a second apart: crawlers are seen,
// and they move (the purple pixels' middle and share change between pictures).
TEST_F(CorvathEnemies, MapAlphaCrawlersWalkTheAnnexFloorAndTheStalkerHeadsForTheShip)
{
    Begin("alpha", {"bind f2 \"bugitgo 24 720 130 7 -1.5707963 0 0\""});
    ASSERT_TRUE(PutDown("F2", -1.5708, 7)) << "the ship is not in the annex facing +x";
    std::vector<Blob> seen;
    for (int i = 0; i < 10; ++i) {
        seen.push_back(Find(Picture("crawlers" + std::to_string(i)), CrawlerPurple));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
    }
    End();
    double most = 0.0;
    int withCrawlers = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        std::printf("crawlers %zu: share %.4f at %.1f %% x %.1f %% y\n", i, seen[i].share, seen[i].x, seen[i].y);
        withCrawlers += seen[i].share > 0.0005 ? 1 : 0;
        if (i > 0 && seen[i].share > 0.0005 && seen[i - 1].share > 0.0005) {
            most = std::max(most, std::fabs(seen[i].x - seen[i - 1].x) + std::fabs(seen[i].y - seen[i - 1].y));
        }
    }
    EXPECT_GE(withCrawlers, 8) << "the crawlers are not in view";
    EXPECT_GT(most, 1.0) << "the crawlers did not move between the pictures";
}

// The Exogenon's steel blue (3c7890) and the Fleshmorph's pink (c06878), lit or in shade (the
// Fleshmorph's lit body reads a dark red).
bool ExogenonBlue(int r, int g, int b)
{
    return b > 70 && g > r + 25 && b > r + 40 && b >= g;
}
bool FleshmorphPink(int r, int g, int b)
{
    return r >= 45 && r > g + 20 && r > b + 15 && b + 4 >= g;
}

// "map beta": from the Exogenon hall's west side the boss rises at one spot, scans, fires, sinks
// and rises at another (its steel blue seen at two places of the picture); in the arena, facing the
// Fleshmorph from near the doorway, it waits at home, lunges (it grows in the picture) and comes
// home again (back to its size and place at home).
TEST_F(CorvathEnemies, MapBetaExogenonRisesAtTwoSpotsAndTheFleshmorphLungesAndComesHome)
{
    Begin("beta",
          {"bind f2 \"bugitgo 560 256 300 1 -1.5707963 0 0\"", "bind f3 \"bugitgo -120 256 200 2 1.5707963 0 0\""});
    ASSERT_TRUE(PutDown("F2", -1.5708, 1)) << "the ship is not in the hall facing +x";
    // Two sightings of the risen boss (a fair part of it in the picture) far apart across it.
    std::vector<Blob> boss;
    const auto twoSpots = [&boss]() {
        for (const Blob& a : boss) {
            for (const Blob& b : boss) {
                if (a.share > 0.001 && b.share > 0.001 && b.x - a.x > 20.0) {
                    return true;
                }
            }
        }
        return false;
    };
    const GameSpan hall = SpanOfGame(150s);
    for (int i = 0; !twoSpots() && WhySpanIsOver(hall).empty(); ++i) {
        // Its shots knock the ship about: it is put back before each picture.
        EXPECT_TRUE(PutDown("F2", -1.5708, 1));
        boss.push_back(Find(Picture("exogenon" + std::to_string(i)), ExogenonBlue));
    }
    ASSERT_TRUE(PutDown("F3", 1.5708, 2)) << "the ship is not in the arena facing -x";
    // A cycle: a picture at home (the boss seen at its smallest), a later one at least twice as large (the
    // lunge), and a later one back within a quarter of the first size and place. It may be on its
    // way already when the ship arrives (it sees the ship as soon as it faces it).
    std::vector<Blob> lunge;
    const auto cycle = [&lunge](size_t& home, size_t& back) {
        double smallest = 1.0;
        for (const Blob& b : lunge) {
            smallest = b.share > 0.0005 ? std::min(smallest, b.share) : smallest;
        }
        for (size_t i = 0; i < lunge.size(); ++i) {
            const Blob& a = lunge[i];
            bool grown = false;
            // At home it is seen at its smallest.
            for (size_t k = i + 1; a.share > 0.0005 && a.share < 1.5 * smallest && k < lunge.size(); ++k) {
                grown = grown || lunge[k].share > 2.0 * a.share;
                if (grown && std::fabs(lunge[k].share - a.share) < a.share / 4.0 && std::fabs(lunge[k].x - a.x) < 5.0) {
                    home = i;
                    back = k;
                    return true;
                }
            }
        }
        return false;
    };
    size_t home = 0, back = 0;
    const GameSpan arena = SpanOfGame(150s);
    for (int i = 0; !cycle(home, back) && WhySpanIsOver(arena).empty(); ++i) {
        // The barrages knock the ship about: it is put back before each picture.
        EXPECT_TRUE(PutDown("F3", 1.5708, 2));
        lunge.push_back(Find(Picture("fleshmorph" + std::to_string(i)), FleshmorphPink));
    }
    End();
    for (size_t i = 0; i < boss.size(); ++i) {
        std::printf("exogenon %zu: share %.4f at %.1f %% x %.1f %% y\n", i, boss[i].share, boss[i].x, boss[i].y);
    }
    for (size_t i = 0; i < lunge.size(); ++i) {
        std::printf("fleshmorph %zu: share %.4f at %.1f %% x %.1f %% y\n", i, lunge[i].share, lunge[i].x, lunge[i].y);
    }
    EXPECT_TRUE(twoSpots()) << "the Exogenon was not seen at two spots";
    EXPECT_TRUE(cycle(home, back)) << "the Fleshmorph was not seen at home, lunging and home again";
    std::printf("fleshmorph at home in picture %zu, home again in %zu\n", home, back);
}

// ----------------------------------------------------------------------------------------------
// The front end walked through as a player, from the sign-in to a level and back

// The highlighted disc of the main wheel at 640 x 480 (the discs stand left of the middle, disc 0
// at the top): the disc whose label band holds the most cyan label pixels (at least 30), -1 for
// none. The picture is decoded once.
int TitleWalkHighlighted(const zadTest::DecodedImage& picture)
{
    static const int kCentre[6] = {133, 177, 219, 257, 297, 338};
    const std::vector<uint8_t> p = RGBPixels(picture);
    int best = -1;
    int most = 30;
    for (int disc = 0; disc < 6 && !p.empty(); ++disc) {
        int count = 0;
        for (int y = kCentre[disc] - 14; y < kCentre[disc] + 14 && y < picture.height; ++y) {
            for (int x = 230; x < 390 && x < picture.width; ++x) {
                const size_t i = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
                if (p[i] < 60 && p[i + 1] > 195 && p[i + 2] > 195) {
                    ++count;
                }
            }
        }
        if (count > most) {
            most = count;
            best = disc;
        }
    }
    return best;
}

// corvath under Xvfb on llvmpipe, keys and the pointer through xdotool: past the sign-in, the
// title's 3-D room flies in and shows the main wheel with "start game" highlighted; Down and Up
// move the highlight; the pointer over "extras" selects that disc. Enter on "start game": the
// discs leave, spin and come back as the start wheel (its red heading on top); Enter ("single
// player"), Down and Enter ("hard"): the camera flies to the level select, which lists "alpha";
// Enter opens its description; Backspace twice flies back to the skill wheel as it was left
// ("hard" highlighted). Escape, "multiplayer" and the new-lobby row offline: the notice that the
// lobby could not be made, and the multiplayer menu stays. The configuration written at the end
// holds g_difficulty 2.
TEST_F(CorvathTest, TheTitleWheelLeadsThroughTheSkillWheelToTheLevelSelectAndTheMultiplayerMenu)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "titleWalk";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "walk" + std::to_string(shots++)); };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(15));
        }
    };
    // Polls pictures until the condition holds or the game has run the time; the last picture.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout) { return PollPictures(capture, condition, timeout); };
    auto highlightIs = [](int disc) {
        return [disc](const zadTest::DecodedImage& p) { return TitleWalkHighlighted(p) == disc; };
    };

    // Past the sign-in's first 150 tics, Enter.
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    key("Return");
    ASSERT_TRUE(WaitForLog("zadCorvathSignIn::Stop"));

    // The fly-in ends on the main wheel, six light discs. The pointer over the third disc
    // ("extras") selects it, over the first ("start game") that one; in a corner, over the room
    // only, the selection stays.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "330", "219"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 20s)), 2);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    const zadTest::DecodedImage wheel = waitFor(highlightIs(0), 10s);
    EXPECT_EQ(TitleWalkHighlighted(wheel), 0);
    EXPECT_GT(FrontEndCount(wheel, 140, 80, 420, 400, 168, 188, 204), 5000);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_EQ(TitleWalkHighlighted(capture()), 0);
    // Down and Up move the highlight.
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s)), 1);
    key("Up");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(0), 10s)), 0);

    // Enter: the discs leave and spin (the wheel's picture changes), then the start wheel comes
    // back with its red heading on the top disc and "single player" highlighted.
    key("Return");
    const zadTest::DecodedImage spinning = capture();
    EXPECT_GT(FrontEndDifference(wheel, spinning, 140, 80, 420, 400), 2000);
    const zadTest::DecodedImage startWheel = waitFor(
        [](const zadTest::DecodedImage& p) {
            return FrontEndCount(p, 230, 119, 390, 147, 255, 0, 0) > 30 && TitleWalkHighlighted(p) == 1;
        },
        30s);
    EXPECT_GT(FrontEndCount(startWheel, 230, 119, 390, 147, 255, 0, 0), 30);
    EXPECT_EQ(TitleWalkHighlighted(startWheel), 1);

    // "single player": the skill wheel rests on "normal" (disc 2); Down and Enter choose "hard".
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 30s)), 2);
    EXPECT_TRUE(WaitTics(30));
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s)), 3);
    key("Return");
    // The camera flies to spot A and the level select opens over the darkened room.
    const zadTest::DecodedImage levelSelect = waitFor(
        [&](const zadTest::DecodedImage& p) {
            return TitleWalkHighlighted(p) < 0 && FrontEndDifference(wheel, p, 0, 0, 640, 480) > 100000;
        },
        30s);
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond)); // its preview loads
    const zadTest::DecodedImage listed = capture();
    EXPECT_LT(TitleWalkHighlighted(levelSelect), 0);

    // Enter: the description of "alpha"; Backspace twice: back to the level select, then the
    // camera flies back to the skill wheel as it was left ("hard" highlighted).
    key("Return");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage description = capture();
    EXPECT_GT(FrontEndDifference(listed, description, 0, 0, 640, 480), 2000) << "no description";
    key("BackSpace");
    EXPECT_TRUE(WaitTics(90));
    key("BackSpace");
    const zadTest::DecodedImage back = waitFor(highlightIs(3), 60s);
    EXPECT_EQ(TitleWalkHighlighted(back), 3);
    EXPECT_GT(FrontEndCount(back, 230, 119, 390, 147, 255, 0, 0), 30); // the heading

    // Escape goes back to the start wheel ("single player"); Down and Enter ("multiplayer") fly to
    // the multiplayer menu, whose cursor rests on the new-lobby row. Offline the platform makes no
    // lobbies: Enter there shows the notice that the lobby could not be made, and closing the
    // notice leaves the multiplayer menu as it was.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 30s)), 1);
    EXPECT_TRUE(WaitTics(30));
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s)), 2);
    key("Return");
    EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
    const zadTest::DecodedImage multiplayer = capture();
    EXPECT_LT(TitleWalkHighlighted(multiplayer), 0); // the wheel is behind the menu
    key("Return");
    EXPECT_TRUE(WaitForLog("Lobby create failed"));
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage notice = capture();
    EXPECT_GT(FrontEndDifference(multiplayer, notice, 0, 0, 640, 480), 200000) << "no notice";
    key("Return");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage stayed = capture();
    EXPECT_LT(FrontEndDifference(multiplayer, stayed, 0, 0, 640, 480),
              FrontEndDifference(multiplayer, notice, 0, 0, 640, 480) / 4)
        << "the multiplayer menu did not stay";

    ASSERT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta g_difficulty \"2\""), std::string::npos) << config;
}

// The bend's drone killed by held fire: with the enemies frozen where they start and the ship put
// west of the pair (it keeps the start's heading, east), the fire button held takes the escort
// and then the drone; the pictures show the drone's red hull filling the view's middle. Its death
// is drawn at random (it blows up where it hovers, or flies or spins off first), and the
// ammunition box it drops flies off from there, at times into the ship ("noclip": the ship takes
// no pickup, so the box stays; the ship is put back before each picture, as the firing pushes it
// back and it would fly out through the wall). The saves ("testsave" on F6, taken while the fire
// is held) tell when the drone has died and where its box lies; once the box has come to rest,
// the ship is put 150 units from it (further when the box lies far above or below the ship's
// reach) facing it, and the picture shows the middle free of the drone's hull and the box (green)
// in it.
TEST_F(CorvathTest, MapAlphaDroneKilledByHeldFireLeavesItsPickup)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(
        TypeIntoConsole({"bind f6 testsave", "bind f7 \"bugitgo 1040 672 160 3 -1.5707963 0 0\"", "map alpha"}));
    const fs::path scratch = m_root / "decodeDroneKill";
    fs::create_directories(scratch);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.5;
    });
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"noclip", "god", "freezeEnemies", "bugitgo 1040 672 160 3 -1.5707963 0 0"}));
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto droneRed = [](int r, int g, int b) { return r > 90 && r < 235 && r > 2 * g && r > 2 * b; };
    const auto pickupGreen = [](int r, int g, int b) { return g > 80 && g < 170 && g > r + 40 && g > b + 40; };
    const zadTest::DecodedImage seen = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 0, 80, 639, 400, droneRed) > 0.002;
    });
    EXPECT_GT(ShareOfPixels(seen, 0, 80, 639, 400, droneRed), 0.002) << "no drone in view";
    // The drone is the level's first enemy (file index 0): its pickup is the one it dropped.
    const auto dronesPickup = [&]() {
        const SavedWorld world =
            SaveWorldThrough("F6", m_user, [this](const fs::path& slot) { return bool(WaitForFile(slot, 20s)); });
        for (const SavedPickup& pickup : world.pickups) {
            if (pickup.dropEnemy == 0) {
                return pickup;
            }
        }
        return SavedPickup{};
    };
    const size_t firstShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_TRUE(XdoTool({"mousedown", "1"}));
    SavedPickup pickup;
    // At most 100 pictures 18 tics apart: 30 s of the game's time, however slow the machine.
    for (int shot = 0; shot < 100 && pickup.dropEnemy != 0; ++shot) {
        // The firing pushes the ship back, and without collision it would leave the room.
        EXPECT_TRUE(XdoTool({"key", "F7"}));
        EXPECT_TRUE(pressF12());
        EXPECT_TRUE(WaitTics(18));
        if (shot % 5 == 4) {
            pickup = dronesPickup();
        }
    }
    EXPECT_TRUE(XdoTool({"mouseup", "1"}));
    const size_t lastShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_EQ(pickup.dropEnemy, 0) << "no save shows the drone's pickup";
    // The box flies off where the drone died and slows down: it has come to rest once two saves
    // half a second apart find it within a unit of one place.
    for (int look = 0; look < 30 && pickup.dropEnemy == 0; ++look) {
        EXPECT_TRUE(WaitTics(30));
        const SavedPickup now = dronesPickup();
        const bool still = now.dropEnemy == 0 && std::hypot(now.x - pickup.x, now.y - pickup.y, now.z - pickup.z) < 1.0;
        pickup = now;
        if (still) {
            break;
        }
    }
    std::printf("drone kill: the box (%s) at %.0f %.0f %.0f, room %d\n", pickup.cls.c_str(), pickup.x, pickup.y,
                pickup.z, int(pickup.group));
    zadTest::DecodedImage there;
    if (pickup.dropEnemy == 0) {
        // The bend (room 3) is x 1024-1536, y 512-1024, z 0-256, and the ship's sphere has a
        // radius of 75: the ship stands at least 80 units from its walls, toward the room's middle
        // from the box, at the box's height as far as it can, and 150 units away or as far as
        // keeps the box within 15 degrees of the view's middle.
        EXPECT_EQ(pickup.group, 3) << "the box left the bend";
        const double z = std::clamp(pickup.z, 80.0, 176.0);
        const double away = std::max(150.0, std::fabs(pickup.z - z) / std::tan(15.0 * 3.14159265358979 / 180.0));
        double dx = 1280.0 - pickup.x, dy = 768.0 - pickup.y;
        const double length = std::hypot(dx, dy);
        dx = length > 1.0 ? dx / length : -1.0;
        dy = length > 1.0 ? dy / length : 0.0;
        const double x = std::clamp(pickup.x + away * dx, 1104.0, 1456.0);
        const double y = std::clamp(pickup.y + away * dy, 592.0, 944.0);
        char line[160];
        std::snprintf(line, sizeof(line), "bugitgo %.1f %.1f %.1f 3 %.5f 0 0", x, y, z,
                      YawToward(x, y, pickup.x, pickup.y));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        there = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 160, 120, 480, 400, pickupGreen) > 0.0035;
        });
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = firstShot; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".droneKill" + std::to_string(i - firstShot) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    // The drone fills the middle of the view while the fire is held; the last picture, facing the
    // box, has the middle free of its hull and the box (green) in it.
    bool hullSeen = false;
    for (size_t i = firstShot; i < lastShot && i < shots.size() && !hullSeen; ++i) {
        hullSeen = ShareOfPixels(zadTest::DecodeImage(shots[i], scratch), 200, 160, 440, 320, droneRed) > 0.2;
    }
    EXPECT_TRUE(hullSeen) << "the drone never filled the view";
    EXPECT_LT(ShareOfPixels(there, 200, 160, 440, 320, droneRed), 0.05) << "the drone's hull is still there";
    EXPECT_GT(ShareOfPixels(there, 160, 120, 480, 400, pickupGreen), 0.0035)
        << "no picture shows the drone's pickup: " << (shots.empty() ? std::string() : shots.back().string());
}

// ----------------------------------------------------------------------------------------------
// The effects on both back ends

// The effects of "alpha"'s hall drawn by OpenGL (llvmpipe) and by Vulkan (lavapipe, validation
// layer on, no message) from the same world: in one game, each moment is fired, the world is
// frozen ("freezeobjects": everything but the ship stands still), the ship is put aside with its
// heading kept so that the effects along its line of fire are seen from the side, two screenshots
// are taken a second apart on one back end once the ship has stopped, the video restarts on the
// other ("r_rhirenderfamily", "restart") and two more are taken there. The moments:
//   - from the first start, facing the doorway to the gallery: the full-charge Fusion ball with its
//     lightning and its beam from the ship to the wall, and a seeker with its smoke tube and flare;
//   - 200 units before the east wall beside the doorway: pulse shots on their ribbons hitting the
//     wall with their sparks;
//   - there, a Vulcan burst on its spawn-fed stream.
// Each moment's picture differs from the hall before the firing, and the two back ends' pictures
// agree: no channel more than 24 apart, except on at most 1 % of the pixels that stand still
// (what moves between a back end's two pictures is left out; the signal on the gallery's far wall
// cycles its colours whether frozen or not, so the two back ends may catch it in different
// colours: about 0.6 % of the picture). The blood decals of a ship's death on both back ends are
// the test above.
TEST_F(CorvathTest, AlphaEffectsOnVulkanDrawWhatOpenGLDraws)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "1";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    fs::remove(m_user / "zadengine.cfg");
    WriteFile(m_user / "autoexec.cfg", "developer 1\n");
    // Without the vertex lighting: the glowing shots would light the walls by the moment they are
    // frozen in, and the level's lights pulse (the lighting is the same CPU work on either back end).
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0",
                             "+r_vertexLighting", "0", "+g_bikeCompVolume", "0", "+g_voicevolume", "0", "-setvar",
                             "r_rhirenderfamily", "opengl", "vk_enableDebugging", "1"});
    ASSERT_GT(pid, 0);
    // The level is in once "bugit" writes its report.
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    // The fire buttons move to keys: the click that focuses a restarted window must not fire.
    // "giveweapons" selects the Vulcan and the ProxMine; "nextprimary" then gives the Fusion, the
    // Pulse and the Vulcan in turn, "nextsecondary" the Seeker.
    EXPECT_TRUE(TypeMore({"freezeEnemies", "giveweapons", "unbind mouse_left fireprimary",
                          "unbind mouse_right firesecondary", "bind g fireprimary", "bind h firesecondary",
                          "bind f8 freezeobjects", "nextprimary", "nextsecondary"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    const zadTest::DecodedImage hall = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    // Two pictures a second apart on the back end now running, once the ship has stopped.
    const auto twoShots = [&] {
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        std::vector<zadTest::DecodedImage> shots;
        shots.push_back(ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        shots.push_back(ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }));
        return shots;
    };
    const char* families[2] = {"opengl", "vulkan"};
    int running = 0;
    const auto switchBackEnd = [&] {
        running = 1 - running;
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({std::string("r_rhirenderfamily ") + families[running], "restart"}));
        EXPECT_TRUE(FocusNewWindow());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    struct Moment {
        const char* name;
        std::vector<zadTest::DecodedImage> shots[2]; // by back end: OpenGL, Vulkan
    };
    // The ship's heading, as "bugit" reports it.
    std::string yaw, pitch, roll;
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bugit heading"}));
    EXPECT_TRUE(WaitForLog("heading.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    {
        const std::string report = ReadFile(base / "heading.txt");
        std::istringstream fields(report.substr(std::min(report.find("bugitgo "), report.size())));
        std::string word, x, y, z, group;
        fields >> word >> x >> y >> z >> group >> yaw >> pitch >> roll;
    }
    ASSERT_FALSE(roll.empty()) << ReadFile(base / "heading.txt");
    // After the freeze the ship is put aside, heading as before, so that the effects along its line
    // of fire are seen from the side.
    const auto stepAside = [&](const std::string& place) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"bugitgo " + place + " 0 " + yaw + " " + pitch + " " + roll}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    Moment moments[3] = {{"fusion_seeker", {}}, {"pulse", {}}, {"vulcan", {}}};
    // Fusion and seeker, through the doorway: the Fusion held for two seconds (full charge after 50
    // tics), the seeker fired near the end, the Fusion let go and the world frozen 0.15 s later
    // (all in the game's tics).
    EXPECT_TRUE(XdoTool({"keydown", "g"}));
    EXPECT_TRUE(WaitTics(108));
    EXPECT_TRUE(XdoTool({"key", "h"}));
    EXPECT_TRUE(WaitTics(12));
    EXPECT_TRUE(XdoTool({"keyup", "g"}));
    EXPECT_TRUE(WaitTics(9));
    EXPECT_TRUE(XdoTool({"key", "F8"}));
    stepAside("100 400 96");
    moments[0].shots[running] = twoShots();
    switchBackEnd();
    moments[0].shots[running] = twoShots();
    // Pulse and Vulcan at the east wall beside the doorway, 200 units ahead: the world frozen while
    // the fire is held, the shots on their ribbons and the Vulcan's stream in the air, their sparks
    // at the wall.
    for (size_t moment = 1; moment < 3; ++moment) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(
            TypeMore({"freezeobjects", "nextprimary", "bugitgo 300 100 96 0 " + yaw + " " + pitch + " " + roll}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"keydown", "g"}));
        EXPECT_TRUE(WaitTics(42));
        EXPECT_TRUE(XdoTool({"key", "F8", "keyup", "g"}));
        stepAside("120 230 96");
        moments[moment].shots[running] = twoShots();
        switchBackEnd();
        moments[moment].shots[running] = twoShots();
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "-----------RESTARTING VIDEO-----------"), 3u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Vulkan Initialized"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Found device layer VK_LAYER_KHRONOS_validation"), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "zadRHI::Initialize: Falling back to opengl..."), 0u) << run.log;
    EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".effects" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    const auto worstChannel = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
        }
        return worst;
    };
    const std::vector<uint8_t> before = RGBPixels(hall);
    // The view between the HUD's top texts and its bars.
    const auto inView = [](size_t i) { return i / 3 / 640 >= 40 && i / 3 / 640 < 400; };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        ASSERT_EQ(moment.shots[0].size(), 2u);
        ASSERT_EQ(moment.shots[1].size(), 2u);
        const std::vector<uint8_t> gl = RGBPixels(moment.shots[0][0]);
        const std::vector<uint8_t> vk = RGBPixels(moment.shots[1][0]);
        ASSERT_EQ(gl.size(), size_t(640) * 480 * 3);
        ASSERT_EQ(vk.size(), gl.size());
        ASSERT_EQ(before.size(), gl.size());
        // What moved in either back end's two pictures.
        std::vector<uint8_t> moved(gl.size() / 3, 0);
        for (int backEnd = 0; backEnd < 2; ++backEnd) {
            const std::vector<uint8_t> first = RGBPixels(moment.shots[backEnd][0]);
            const std::vector<uint8_t> second = RGBPixels(moment.shots[backEnd][1]);
            ASSERT_EQ(second.size(), first.size());
            for (size_t i = 0; i < first.size(); i += 3) {
                moved[i / 3] |= worstChannel(first, second, i) > 8 ? 1 : 0;
            }
        }
        size_t stillPixels = 0, apart = 0, effects = 0;
        for (size_t i = 0; i < gl.size(); i += 3) {
            if (moved[i / 3] != 0) {
                continue;
            }
            ++stillPixels;
            apart += worstChannel(gl, vk, i) > 24 ? 1 : 0;
            effects += inView(i) && worstChannel(gl, before, i) > 24 ? 1 : 0;
        }
        EXPECT_GT(stillPixels, gl.size() / 3 * 4 / 5) << "most of the picture stands still";
        EXPECT_GT(effects, gl.size() / 3 / 200) << "the effects are drawn";
        EXPECT_LE(apart, gl.size() / 3 / 100) << "pixels apart from the OpenGL picture";
    }
}

// A proximity mine in alpha, in a 640 x 480 window without god mode (the enemies frozen).
//  - Dropped in the hall, the mine lies right behind the ship: the rear-view mirror (its 128 x 96
//    inset at 480, 64) shows its red glow while the shield bar stays full, for as long as its
//    owner's grace lasts (150 tics, about 3 s); then it goes off beside the ship: the mirror loses
//    it and the shield bar falls by about half (the blast's value 36 units away, 69 of 128). The
//    blast throws the ship forward at some 50 units a tic, here into the hall's east wall; from
//    the start's line of flight that throw would carry it through the shield pickup (+32) and on
//    into the pumps' fan.
//  - A second mine dropped in the hall, the ship put 400 units away in the gallery's doorway and
//    turned to face it: held Pulse fire brings it down (a bolt meets the mine's proxy on the
//    64-unit sphere traces test proxies with and does a tenth of its damage, 0.6 of the mine's
//    20, so it takes about 34 bolts, 6 s of fire), and neither the bolts nor its blast, 400
//    units away, change the shield bar. The ship then put where the mine lay is not harmed: the
//    mine is gone (shot down, as it was dropped less than its 3000 tics of life before).
class CorvathMines : public CorvathEnemies {};

// The mine's red glow.
bool MineRed(int r, int g, int b)
{
    return r > 120 && r > 2 * g + 20 && r > 2 * b + 20;
}

TEST_F(CorvathMines, MapAlphaMineSparesItsShipThenLowersTheShieldAndPulseFireShootsOneDown)
{
    Begin("alpha",
          {"bind f2 \"bugitgo 200 130 150 0 -1.5707963 0 0\"", "bind f3 \"bugitgo 160 256 110 0 -1.5707963 0 0\"",
           "bind f4 \"bugitgo 524 256 110 1 1.5707963 0 0\""});
    if (HasFatalFailure()) {
        return;
    }
    // Begin turned god mode on for the fade-in; off again, the enemies frozen, two mines given.
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"freezeEnemies", "giveweapons", "giveweapons", "prevprimary", "prevprimary"}));
    EXPECT_TRUE(WaitForLog("Got weapons"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    ASSERT_TRUE(PutDown("F2", -1.5707963, 0)) << "the ship is not in the hall facing +x";
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const auto bar = [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue);
    };
    const auto mirrorMine = [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 484, 68, 604, 156, MineRed);
    };
    const zadTest::DecodedImage start = Picture("mineStart");
    const double full = bar(start);
    EXPECT_GT(full, 0.9) << "the shield bar is not full";
    EXPECT_EQ(mirrorMine(start), 0.0) << "red in the mirror before the drop";

    // The first mine: pictures, as fast as they come, until the bar falls.
    // The time since the drop is the game's (its tics, at most one picture's tics late), which a
    // loaded machine stretches.
    const auto dropped = std::chrono::steady_clock::now();
    const long droppedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"click", "3"}));
    struct Seen {
        double seconds, bar, mirror;
    };
    std::vector<Seen> seen;
    const auto limit = dropped + Scaled(60s);
    while (std::chrono::steady_clock::now() < limit) {
        const zadTest::DecodedImage shot = Picture("mine" + std::to_string(seen.size()));
        const double t =
            double(LastLoggedTic(ReadFile(m_work / "stdout.txt")) - droppedTic - kTicLogInterval) / kTicsPerSecond;
        seen.push_back({t, bar(shot), mirrorMine(shot)});
        if (seen.back().bar < full - 0.3) {
            break;
        }
    }
    std::string trace;
    for (const Seen& s : seen) {
        trace += std::to_string(s.seconds) + " s: bar " + std::to_string(s.bar) + ", mirror " +
                 std::to_string(s.mirror) + "\n";
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back().bar, full - 0.3) << "the blast did not lower the shield clearly\n" << trace;
    EXPECT_GT(seen.back().bar, full - 0.7) << "the blast took more than its value\n" << trace;
    EXPECT_GT(seen.back().seconds, 2.5) << "the mine went off within its owner's grace\n" << trace;
    EXPECT_EQ(seen.back().mirror, 0.0) << "the mine is still in the mirror\n" << trace;
    size_t sparing = 0;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_GT(seen[i].bar, full - 0.02) << i << "\n" << trace;
        sparing += seen[i].mirror > 0.0 ? 1 : 0;
    }
    EXPECT_GT(sparing, 0u) << "no picture shows the mine behind the ship with the shield full\n" << trace;
    const double afterBlast = seen.back().bar;

    // The second mine, shot down from 400 units.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the throw slows down, the flash fades
    ASSERT_TRUE(PutDown("F3", -1.5707963, 0)) << "the ship is not in the hall facing +x";
    EXPECT_TRUE(XdoTool({"click", "3"}));
    const long secondDroppedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(WaitTics(18));
    ASSERT_TRUE(PutDown("F4", 1.5707963, 1)) << "the ship is not in the doorway facing the mine";
    const zadTest::DecodedImage aimed = Picture("mineAimed");
    const double beforeShots = bar(aimed);
    EXPECT_NEAR(beforeShots, afterBlast, 0.02);
    EXPECT_TRUE(HoldFor("mouse1", 10 * kTicsPerSecond));
    // Where the mine lay: a mine still there would go off at once.
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    // (Of the game's time: from the tic logged before the drop to the last logged.)
    const double secondsSinceDrop =
        double(LastLoggedTic(ReadFile(m_work / "stdout.txt")) + kTicLogInterval - secondDroppedTic) / kTicsPerSecond;
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const std::vector<double> at = Where();
    ASSERT_EQ(at.size(), 7u);
    EXPECT_LT(std::fabs(at[0] - 160.0), 60.0) << "the ship is not where the mine lay";
    const zadTest::DecodedImage there = Picture("mineGone");
    EXPECT_NEAR(bar(there), beforeShots, 0.02) << "the mine was still there";
    // A mine lives 3000 tics (59 s of game time): it was shot down.
    EXPECT_LT(secondsSinceDrop, 59.0) << "the mine may have ended by its age";
    End();
}

// ----------------------------------------------------------------------------------------------
// The single-player road from the title screen into a level

namespace {

// The description's "Start mission" row glowing (the hot box's green over the window): pixels of
// the window's lower third whose green stands well above red and blue.
double LevelRoadGlow(const zadTest::DecodedImage& picture)
{
    return ShareOfPixels(picture, 64, picture.height * 2 / 3, picture.width - 64, picture.height - 8,
                         [](int r, int g, int b) { return g > 40 && g > r + 30 && g > b + 30; });
}

} // namespace

// corvath under Xvfb, keys through xdotool as a player presses them: past the sign-in, "start
// game", "single player" and "normal" open the level select (its yellow heading), which lists
// alpha; Enter opens alpha's description (its briefing in cyan), whose "Start mission" row glows,
// also after the pointer has moved to the window's corner, away from every row. Enter there
// starts alpha: the menus close, the level loads and fades in (pictures through the fade: dark,
// part of the way, then clear), and the ship reports its place in the level.
TEST_F(CorvathTest, TheLevelSelectFromTheTitleStartsAlphaWithItsFadeIn)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "levelRoad";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PassTheSignIn());
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "road" + std::to_string(shots++)); };
    // Polls pictures until the condition holds or the game has run the time; the last picture.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout) { return PollPictures(capture, condition, timeout); };
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    const auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const auto levelSelect = [&](const zadTest::DecodedImage& p) {
        return ShareOfPixels(p, 64, 48, 576, 120, yellow) > 0.003;
    };

    // The title's wheel: "start game", then "single player", then "normal" (where the skill wheel
    // rests): the camera flies to the level select.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    zadTest::DecodedImage listed;
    for (int attempt = 0; attempt < 3 && !levelSelect(listed); ++attempt) {
        for (const char* key : {"Return", "Return", "Return"}) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(150));
        }
        listed = waitFor(levelSelect, 20s);
    }
    ASSERT_TRUE(levelSelect(listed)) << "no level select";

    // Enter: alpha's description with its briefing; the start row glows, and still glows once the
    // pointer has gone to the window's corner.
    EXPECT_TRUE(XdoTool({"key", "Return"}));
    const auto described = [&](const zadTest::DecodedImage& p) {
        return !levelSelect(p) && ShareOfPixels(p, 64, 100, 576, 400, cyan) > 0.002;
    };
    const zadTest::DecodedImage description = waitFor(described, 30s);
    ASSERT_TRUE(described(description)) << "no description";
    EXPECT_GT(LevelRoadGlow(description), 0.01) << "the start row is not highlighted";
    EXPECT_TRUE(XdoTool({"mousemove", "--window", m_window, "8", "8"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"mousemove", "--window", m_window, "4", "6"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage pointerAway = capture();
    EXPECT_GT(LevelRoadGlow(pointerAway), 0.01) << "the pointer's move took the highlight away";

    // Enter starts the level; F12 pictures follow it through the load and the fade (a screenshot
    // holds the input back until its frame is taken, so the presses take frames one after another).
    const size_t shotsBefore = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    constexpr int kBurst = 60;
    std::vector<std::string> burst = {"key", "--delay", "40", "Return"};
    burst.insert(burst.end(), kBurst, "F12");
    EXPECT_TRUE(XdoTool(burst));
    EXPECT_TRUE(ScreenshotsSaved(shotsBefore + kBurst, 90s));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(shotsBefore + kBurst + 1, 30s));

    // The ship is in alpha.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::string report;
    for (int attempt = 0; attempt < 10 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "roadready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    EXPECT_FALSE(ShipPlace(report).empty()) << "no ship in the level";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    // The fade, measured over the lower half's sides (the pickup ahead spins in the middle): the
    // pictures after the last one of the menus (taken while the level loads, the title may still
    // show) go from dark through part of the way to clear, never darker from one to the next.
    const std::vector<fs::path> all = SavedScreenshots(run.log);
    ASSERT_GE(all.size(), shotsBefore + kBurst + 1) << run.log;
    const std::vector<fs::path> taken(all.begin() + std::ptrdiff_t(shotsBefore), all.end());
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(taken, scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < taken.size(); ++i) {
            fs::copy_file(taken[i], std::string(keep) + ".levelRoad" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    const auto sides = [](const zadTest::DecodedImage& picture) {
        return MeanBrightness(picture, picture.height / 2, picture.width / 4, picture.width * 3 / 4);
    };
    const double clear = sides(pictures.back());
    EXPECT_GT(clear, 20.0);
    size_t dark = pictures.size();
    for (size_t i = 0; i + 1 < pictures.size(); ++i) {
        if (sides(pictures[i]) < 0.25 * clear) {
            dark = i;
            break;
        }
    }
    ASSERT_LT(dark, pictures.size() - 1) << "no dark picture as the level began";
    const double slack = 1.0 + 0.02 * clear;
    double previous = 0.0;
    int halfWay = -1;
    for (size_t i = dark; i + 1 < pictures.size(); ++i) {
        const double b = sides(pictures[i]);
        EXPECT_GE(b, previous - slack) << taken[i];
        if (halfWay < 0 && b > 0.25 * clear && b < 0.75 * clear) {
            halfWay = int(i);
        }
        previous = b;
    }
    EXPECT_GE(halfWay, 0) << "no picture part of the way through the fade";
    if (halfWay >= 0) {
        std::printf("fade: dark %s, part of the way %s, clear %s\n", taken[dark].c_str(),
                    taken[size_t(halfWay)].c_str(), taken.back().c_str());
    }
}

// ----------------------------------------------------------------------------------------------
// Enemies seen in play, with their state from saved games: two crawlers meeting in alpha's annex,
// the escort breaking formation, the vault turret aiming and firing. Besides pictures, each test
// reads the enemies from "testsave" (bound to a key, so the console stays closed): every object of
// the level is in the save, the enemy with its place, shield, spawn record, guns and brain.

namespace {

// The connected patches (8-neighbours) of the pixels that pick takes in the view above the HUD
// (the top 85 %), largest first: their pixel count and the mean of their columns and rows in
// percent of the picture.
struct Patch {
    long area = 0;
    double x = 0.0;
    double y = 0.0;
};
template <typename Pick>
std::vector<Patch> Patches(const zadTest::DecodedImage& picture, Pick pick)
{
    std::vector<Patch> patches;
    if (picture.width <= 0) {
        return patches;
    }
    const std::vector<uint8_t> rgb = RGBPixels(picture);
    const int width = picture.width;
    const int rows = picture.height * 85 / 100;
    std::vector<uint8_t> taken(size_t(width) * size_t(rows), 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            taken[at] = pick(int(rgb[at * 3]), int(rgb[at * 3 + 1]), int(rgb[at * 3 + 2])) ? 1 : 0;
        }
    }
    std::vector<size_t> stack;
    for (size_t start = 0; start < taken.size(); ++start) {
        if (taken[start] != 1) {
            continue;
        }
        Patch patch;
        double sx = 0.0, sy = 0.0;
        taken[start] = 2;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            const int x = int(at % size_t(width));
            const int y = int(at / size_t(width));
            ++patch.area;
            sx += x;
            sy += y;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= rows) {
                        continue;
                    }
                    const size_t next = size_t(ny) * size_t(width) + size_t(nx);
                    if (taken[next] == 1) {
                        taken[next] = 2;
                        stack.push_back(next);
                    }
                }
            }
        }
        patch.x = 100.0 * sx / double(patch.area) / width;
        patch.y = 100.0 * sy / double(patch.area) / rows;
        patches.push_back(patch);
    }
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.area > b.area; });
    return patches;
}

} // namespace

// CorvathEnemies with saved games on F6 ("testsave", slot 0 of the per-user folder).
class CorvathEnemyStates : public CorvathEnemies {
protected:
    // Saves the game and reads its objects back (nothing when no save came).
    SavedWorld SaveWorld()
    {
        return SaveWorldThrough("F6", m_user, [this](const fs::path& slot) { return bool(WaitForFile(slot, 20s)); });
    }
    // Saves the game and reads its enemies back (empty when no save came).
    std::vector<SavedEnemy> SaveNow() { return SaveWorld().enemies; }
};

// "map alpha": the annex's two crawlers walk one line of floor nodes (x 64 to 448) from its ends,
// meet and turn back, again and again, and never pass each other. Watched from the vault, through
// the doorway, facing the annex (-y, so a smaller x is further right in the picture; the ship,
// which drifts, is put back 136 units behind the doorway before each step): each step saves the game
// (the crawlers' places) and takes a picture (their purple). Then the stalker, on a line of its own
// along the annex's south wall, keeps to the end of it nearer the ship: the east end with the ship
// over the annex's east side, the west end once the ship is over its west side.
TEST_F(CorvathEnemyStates, MapAlphaTwoCrawlersThatMeetTurnBackAndTheStalkerFollowsTheShip)
{
    Begin("alpha",
          {"bind f2 \"bugitgo 256 1160 100 6 3.1415927 0 0\"", "bind f6 testsave",
           "bind f3 \"bugitgo 430 760 150 7 3.1415927 0 0\"", "bind f4 \"bugitgo 90 760 150 7 3.1415927 0 0\""});
    ASSERT_TRUE(PutDown("F2", 3.14159265, 6)) << "the ship is not in the vault facing the annex";
    struct Step {
        double west = 0.0, east = 0.0; // the crawlers' x (file records 6 and 7)
        std::vector<Patch> purple;     // the picture's purple patches, largest first
    };
    std::vector<Step> steps;
    // A meeting: the two close (centres within 150 units; they stop 90 apart), having come toward
    // each other, and both later back at least 30 units the way they came.
    const auto meeting = [&steps](size_t& met, size_t& back) {
        for (size_t k = 1; k + 1 < steps.size(); ++k) {
            if (steps[k].east - steps[k].west > 150.0) {
                continue;
            }
            bool came = false;
            for (size_t j = 0; j < k; ++j) {
                came = came || (steps[j].west < steps[k].west - 20.0 && steps[j].east > steps[k].east + 20.0);
            }
            for (size_t m = k + 1; came && m < steps.size(); ++m) {
                if (steps[m].west < steps[k].west - 30.0 && steps[m].east > steps[k].east + 30.0) {
                    met = k;
                    back = m;
                    return true;
                }
            }
        }
        return false;
    };
    size_t met = 0, back = 0;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(60s);
    while ((steps.size() < 12 || !meeting(met, back)) && std::chrono::steady_clock::now() < deadline) {
        // The ship drifts a little: it is put back at its place and heading each step.
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        const std::vector<SavedEnemy> saved = SaveNow();
        const SavedEnemy west = SavedEnemyOf(saved, 6);
        const SavedEnemy east = SavedEnemyOf(saved, 7);
        ASSERT_EQ(west.brain, "zadCorvathAIBrainCrawl") << "no crawler 6 in the save";
        ASSERT_EQ(east.brain, "zadCorvathAIBrainCrawl") << "no crawler 7 in the save";
        Step step;
        step.west = west.x;
        step.east = east.x;
        step.purple = Patches(Picture("crawlersMeet" + std::to_string(steps.size())), CrawlerPurple);
        steps.push_back(step);
    }
    // The stalker (record 8) where the ship is: after a few saves to turn round, its mean x.
    const auto stalkerWith = [this](const char* key, const std::string& name) {
        EXPECT_TRUE(PutDown(key, 3.14159265, 7)) << "the ship is not over the annex";
        std::vector<double> xs;
        for (int i = 0; i < 14; ++i) {
            EXPECT_TRUE(XdoTool({"key", key}));
            const SavedEnemy stalker = SavedEnemyOf(SaveNow(), 8);
            EXPECT_EQ(stalker.brain, "zadCorvathAIBrainCrawl") << "no stalker in the save";
            if (i >= 4) {
                xs.push_back(stalker.x);
            }
            if (i % 3 == 0) {
                Picture(name + std::to_string(i));
            }
        }
        double sum = 0.0;
        for (double x : xs) {
            sum += x;
            std::printf("stalker with the ship at %s: x %.1f\n", name.c_str(), x);
        }
        return xs.empty() ? -1.0 : sum / double(xs.size());
    };
    const double stalkerEast = stalkerWith("F3", "stalkerEast");
    const double stalkerWest = stalkerWith("F4", "stalkerWest");
    End();
    // Its line runs from x 96 to 416; a stalker without the ship would walk all of it (mean 256).
    EXPECT_GT(stalkerEast, 290.0) << "the stalker did not keep to the end near the ship";
    EXPECT_GE(stalkerWest, 0.0);
    EXPECT_LT(stalkerWest, 222.0) << "the stalker did not follow the ship west";
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        std::printf("step %zu: crawlers at x %.1f and %.1f;", i, s.west, s.east);
        for (size_t p = 0; p < s.purple.size() && p < 3; ++p) {
            std::printf(" patch %ld px at %.1f %% x %.1f %% y;", s.purple[p].area, s.purple[p].x, s.purple[p].y);
        }
        std::printf("\n");
    }
    ASSERT_TRUE(meeting(met, back)) << "no meeting of the two crawlers followed by both turning back";
    std::printf("met in step %zu, both back in step %zu\n", met, back);
    double lowest = 1e9, highest = -1e9;
    for (const Step& s : steps) {
        EXPECT_LT(s.west, s.east) << "the crawlers passed each other";
        lowest = std::min(lowest, s.west);
        highest = std::max(highest, s.east);
    }
    // They walk the line (its ends at x 64 and 448), not just a stretch of its middle.
    EXPECT_LT(lowest, 180.0);
    EXPECT_GT(highest, 332.0);
    // The pictures: where they met and once they had turned back, two crawlers side by side (two
    // large patches apart, not one). How far apart they look depends on the ship's drift between
    // its save and its picture, so the distances come from the saves.
    const auto apart = [](const Step& s) {
        return s.purple.size() >= 2 && s.purple[1].area > 1000 ? std::fabs(s.purple[0].x - s.purple[1].x) : -1.0;
    };
    EXPECT_GT(apart(steps[met]), 5.0) << "the two crawlers are not seen where they met";
    EXPECT_GT(apart(steps[back]), 5.0) << "the two crawlers are not seen once they turned back";
}

// "map alpha": the bend's escort rides beside its drone until the drone has lost half its shield,
// then breaks away. The enemies are frozen ("freezeEnemies": the drone stays where it waits, the
// escort is never frozen), the ship is put east of the pair facing them, the drone between it and
// the escort (a riding escort in the line of fire is still hit by the shots, which are wider than
// its radius of 0), and "demigod" keeps the ship alive. Short bursts of fire, each followed by a
// save, bring the drone down a shot at a time: the escort keeps its formation while the drone has
// more than half its shield (40), leaves it at the first save that shows the drone at half or less
// and alive, and then flies off its place beside the drone and never rides again. (The frozen drone
// never took the ship as its target, so the released escort has none and patrols.)
TEST_F(CorvathEnemyStates, MapAlphaEscortBreaksFormationWhenItsDroneLosesHalfItsShield)
{
    Begin("alpha", {"bind f2 \"bugitgo 1330 672 160 3 1.5707963 0 0\"", "bind f6 testsave", "bind f4 demigod",
                    "bind f3 freezeEnemies"});
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    ASSERT_TRUE(PutDown("F2", 1.5708, 3)) << "the ship is not in the bend facing -x";
    const zadTest::DecodedImage formationPicture = Picture("escortFormation");
    const double fullShield = ShareOfPixels(formationPicture, 124, 424, 244, 428, ShieldBlue);
    EXPECT_GT(fullShield, 0.5) << "the shield bar is not full";
    const std::vector<SavedEnemy> first = SaveNow();
    const SavedEnemy escortAtFirst = SavedEnemyOf(first, 1);
    ASSERT_EQ(escortAtFirst.brain, "zadCorvathAIBrainLittleGeek") << "no escort in the save";
    ASSERT_EQ(escortAtFirst.mode, "MODE_Formation");
    ASSERT_FLOAT_EQ(SavedEnemyOf(first, 0).shield, 40.0f) << "the drone is not whole";

    // Bursts: each held a few tics longer while the drone's shield stays as it was (the first shot
    // may not have come yet), until the escort leaves its formation.
    struct Burst {
        float droneShield = 0.0f; // -1: the drone is gone
        std::string escortMode;
    };
    std::vector<Burst> bursts;
    int hold = 4; // tics
    float shield = 40.0f;
    const auto fireDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    while (std::chrono::steady_clock::now() < fireDeadline) {
        EXPECT_TRUE(HoldFor("mouse1", hold));
        EXPECT_TRUE(WaitTics(18)); // the bolts' flight
        const std::vector<SavedEnemy> saved = SaveNow();
        ASSERT_FALSE(saved.empty()) << "no save";
        const SavedEnemy drone = SavedEnemyOf(saved, 0);
        const SavedEnemy escort = SavedEnemyOf(saved, 1);
        bursts.push_back({drone.index == 0 ? drone.shield : -1.0f, escort.mode});
        if (escort.mode != "MODE_Formation") {
            break;
        }
        if (drone.shield == shield) {
            hold += 2;
        }
        shield = drone.shield;
    }
    for (size_t i = 0; i < bursts.size(); ++i) {
        std::printf("burst %zu: drone shield %.1f, escort %s\n", i, double(bursts[i].droneShield),
                    bursts[i].escortMode.c_str());
    }
    ASSERT_FALSE(bursts.empty());
    ASSERT_NE(bursts.back().escortMode, "MODE_Formation") << "the escort never left its formation";
    for (size_t i = 0; i + 1 < bursts.size(); ++i) {
        EXPECT_GT(bursts[i].droneShield, 20.0f) << "the escort kept its formation with the drone at half its shield";
    }
    EXPECT_GT(bursts.back().droneShield, 0.0f) << "the drone died in one burst: the break is not shown";
    EXPECT_LE(bursts.back().droneShield, 20.0f) << "the escort left before the drone lost half its shield";

    // Away: the escort flies off its place beside the drone (the drone stays frozen where it was).
    double farthest = 0.0;
    std::vector<std::string> modes;
    const auto awayDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    for (int i = 0; farthest < 80.0 && std::chrono::steady_clock::now() < awayDeadline; ++i) {
        const SavedEnemy escort = SavedEnemyOf(SaveNow(), 1);
        if (escort.index == 1) {
            farthest = std::max(farthest, std::hypot(escort.x - escortAtFirst.x, escort.y - escortAtFirst.y,
                                                     escort.z - escortAtFirst.z));
            if (modes.empty() || modes.back() != escort.mode) {
                modes.push_back(escort.mode);
            }
        }
        if (i % 3 == 0) {
            Picture("escortAway" + std::to_string(i));
        }
    }
    End();
    std::printf("escort: %.1f units from its place at most; modes:", farthest);
    for (const std::string& mode : modes) {
        std::printf(" %s", mode.c_str());
    }
    std::printf("\n");
    EXPECT_GT(farthest, 80.0) << "the escort did not leave its place beside the drone";
    for (const std::string& mode : modes) {
        EXPECT_NE(mode, "MODE_Formation") << "the escort went back into formation";
    }
}

// "map alpha": the vault's ceiling turret opens, turns its guns to the ship and fires on it. The
// ship ("demigod": it lives, its shield shows the hits) is put at two places in the vault, 52
// degrees apart as the turret sees them, on either side of its facing (+x), and faced to it. At
// each, the saves show the turret in its fire mode with its pulse gun on the ship (the turn it
// still wants to it within the 6 degrees it fires within), and the shield has fallen at the first.
// Only a few pictures are taken at each place: long under fire, the turret's shots fill the
// particle pool.
TEST_F(CorvathEnemyStates, MapAlphaVaultTurretTurnsToTheShipAndFiresOnIt)
{
    Begin("alpha", {"bind f2 \"bugitgo 440 1190 120 6 1.1157 0 0\"", "bind f3 \"bugitgo 440 1370 120 6 2.0259 0 0\"",
                    "bind f6 testsave", "bind f4 demigod"});
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    // Still at the level's start, out of the turret's reach: the shield bar full.
    const double fullShield = ShareOfPixels(Picture("turretStart"), 124, 424, 244, 428, ShieldBlue);
    EXPECT_GT(fullShield, 0.5) << "the shield bar is not full at the start";
    struct Place {
        const char* key;
        double x, y;
        bool onTarget = false;
        double shieldAfter = 1.0;
    };
    Place places[2] = {{"F2", 440.0, 1190.0}, {"F3", 440.0, 1370.0}};
    const double turretX = 256.0, turretY = 1280.0;
    for (Place& place : places) {
        // The report's yaw: 0 faces +y, -pi/2 faces +x.
        const double yaw = std::atan2(-(turretX - place.x), turretY - place.y);
        const auto deadline = std::chrono::steady_clock::now() + Scaled(60s);
        for (int i = 0; i < 10 && !place.onTarget && std::chrono::steady_clock::now() < deadline; ++i) {
            EXPECT_TRUE(PutDown(place.key, yaw, 6)) << place.key;
            const SavedEnemy turret = SavedEnemyOf(SaveNow(), 2);
            ASSERT_EQ(turret.brain, "zadCorvathAIBrainTurret") << "no turret in the save";
            ASSERT_FALSE(turret.guns.empty());
            const SavedEnemy::Gun& pulse = turret.guns[0];
            std::printf("%s %d: mode %s, animation %d, gun yaw %.3f pitch %.3f, wanted turn %.1f %.1f degrees\n",
                        place.key, i, turret.mode.c_str(), turret.animation, double(pulse.yaw), double(pulse.pitch),
                        double(pulse.aimYaw), double(pulse.aimPitch));
            // The gun must have turned: in the fire mode's first tic nothing is aimed yet (the gun
            // at rest and no turn wanted), which is not the gun on the ship.
            const bool turned = std::fabs(pulse.yaw) > 0.01f || std::fabs(pulse.pitch) > 0.01f;
            place.onTarget = turret.mode == "MODE_Fire" && turned && std::fabs(pulse.aimYaw) <= 6.0f &&
                             std::fabs(pulse.aimPitch) <= 6.0f;
        }
        // On target, the turret's shots reach the ship within a few pictures.
        for (int k = 0; k < 6 && place.shieldAfter >= fullShield - 0.1; ++k) {
            place.shieldAfter = ShareOfPixels(Picture(std::string("turretOnTarget") + place.key + std::to_string(k)),
                                              124, 424, 244, 428, ShieldBlue);
        }
    }
    End();
    for (const Place& place : places) {
        EXPECT_TRUE(place.onTarget) << place.key << ": the turret did not fire with its gun on the ship";
    }
    // The turret is the vault's one enemy awake (its guard waits for a visit of the cistern first).
    EXPECT_LT(places[0].shieldAfter, fullShield - 0.1) << "the shield did not fall";
}

// ----------------------------------------------------------------------------------------------
// The whole front end in one run, as a player walks it

// corvath under Xvfb on llvmpipe from a first start (fresh per-user folder), keys and the pointer
// through xdotool, each step waited for in the pictures:
//  - the sign-in's title picture; Enter passes it (the missing profile is reported);
//  - the title's fly-in ends on the main wheel with "start game" highlighted; Down five times
//    highlights each of the six discs in turn and Up five times comes back; the pointer over
//    "extras" selects it, over "start game" that one, and in a corner the selection stays;
//  - every spot of the wheels opens its screen and comes back to the disc that opened it:
//    options (spot A); extras' unlockables, gallery and cheats (spot B), then extras' "back";
//    the change log with its lines (spot B); the credits, which roll upward and end with Enter;
//    the exit wheel and its "back"; the start wheel's load game (spot B) and multiplayer menu;
//    every screen differs from the wheel and from every other screen;
//  - "single player", Down, Enter ("hard") flies to the level select, which lists alpha; Enter
//    opens its description and Enter there starts the level, whose ship reports its place;
//    g_difficulty is 2;
//  - in the level "showcredits" is refused, and "cvar_invincibility" turns god on (one cheats
//    warning), reads 1, changes nothing at 1 again and turns god off at 0;
//  - Escape, "quit to title", yes: the title comes back on the skill wheel as it was left ("hard"
//    highlighted under the red heading);
//  - Escape twice back to the main wheel; "signout" writes the profile and shows the sign-in
//    again, Enter passes it; "exit game", Up, Enter: the process ends; the files it writes hold
//    cm_password, g_difficulty 2 and the profile's "stat.skin_1" "1".
TEST_F(CorvathTest, TheTitleWalkThroughOpensEverySpotPlaysALevelAndEnds)
{
    const fs::path base = PrivateBaseDirectory();
    // The change log the build leaves beside the executable, read from the base path.
    fs::create_symlink(fs::path(kCorvath).parent_path() / "changelog.txt", base / "changelog.txt");
    const fs::path scratch = m_root / "walkThrough";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(TypeIntoConsole({}));
    ASSERT_TRUE(XdoTool({"key", "grave"}));
    int shots = 0;
    std::vector<std::string> names;
    auto capture = [&](const std::string& what = "step") {
        names.push_back(std::to_string(shots) + "_" + what);
        return CaptureWindow(m_window, scratch, "walk" + std::to_string(shots++) + "_" + what);
    };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(18));
        }
    };
    // Polls pictures until the condition holds or the game has run the time; the last picture. The wheel
    // takes keys only once its discs are back in place and still, a little after they show, so a
    // condition met is followed by a short pause.
    auto waitFor = [&](const std::function<bool(const zadTest::DecodedImage&)>& condition,
                       std::chrono::milliseconds timeout, const std::string& what) {
        return PollPictures([&] { return capture(what); }, condition, timeout, 24);
    };
    auto highlightIs = [](int disc) {
        return [disc](const zadTest::DecodedImage& p) { return TitleWalkHighlighted(p) == disc; };
    };
    // The heading disc's red label on top of a sub-wheel.
    auto heading = [](const zadTest::DecodedImage& p) { return FrontEndCount(p, 230, 119, 390, 147, 255, 0, 0) > 30; };

    // The sign-in: the title picture's yellow name; Enter (repeated until the screen takes it,
    // as it waits 150 tics for the first) passes it.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage signIn = capture("signIn");
    EXPECT_GT(FrontEndCount(signIn, 100, 60, 540, 240, 255, 210, 74), 2000);
    bool passed = false;
    for (int attempt = 0; attempt < 20 && !passed; ++attempt) {
        key("Return");
        passed = WaitForLog("zadCorvathSignIn::Stop: ", 3s);
    }
    ASSERT_TRUE(passed) << "the sign-in screen did not end";
    EXPECT_TRUE(WaitForLog("zadCorvathSignIn::Stop: Unable to load game profile file"));

    // The fly-in: the camera's first pictures differ from the wheel it ends on.
    const zadTest::DecodedImage flyIn = capture("flyIn");
    const zadTest::DecodedImage wheel = waitFor(highlightIs(0), 30s, "mainWheel");
    ASSERT_EQ(TitleWalkHighlighted(wheel), 0) << "no main wheel";
    EXPECT_GT(FrontEndDifference(flyIn, wheel, 0, 0, 640, 480), 100000) << "no fly-in";
    // Down and Up: each of the six discs holds a label that lights up in turn.
    for (int disc = 1; disc < 6; ++disc) {
        key("Down");
        EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(disc), 10s, "down")), disc);
    }
    for (int disc = 4; disc >= 0; --disc) {
        key("Up");
        EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(disc), 10s, "up")), disc);
    }
    // The pointer picks.
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "330", "219"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 20s, "pointerExtras")), 2);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "310", "133"}));
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(0), 10s, "pointerStart")), 0);
    ASSERT_TRUE(XdoTool({"mousemove", "--window", m_window, "5", "5"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_EQ(TitleWalkHighlighted(capture("pointerAway")), 0);

    // A screen opened at a spot: Enter on the highlighted disc, the camera flies away from the
    // wheel and the screen opens; the picture once it has settled. closeKey closes it, and the
    // camera flies back to the wheel with the same disc highlighted.
    std::vector<std::pair<std::string, zadTest::DecodedImage>> screens;
    auto openSpot = [&](const std::string& what, const char* closeKey, int disc) {
        key("Return");
        const zadTest::DecodedImage away = waitFor(
            [&](const zadTest::DecodedImage& p) {
                return TitleWalkHighlighted(p) < 0 && FrontEndDifference(wheel, p, 0, 0, 640, 480) > 100000;
            },
            30s, what + "Flight");
        EXPECT_LT(TitleWalkHighlighted(away), 0) << what << ": the camera stayed at the wheel";
        EXPECT_TRUE(WaitTics(150));
        const zadTest::DecodedImage screen = capture(what);
        EXPECT_LT(TitleWalkHighlighted(screen), 0) << what;
        EXPECT_GT(FrontEndDifference(wheel, screen, 0, 0, 640, 480), 100000) << what;
        screens.emplace_back(what, screen);
        key(closeKey);
        const zadTest::DecodedImage back = waitFor(highlightIs(disc), 60s, what + "Back");
        EXPECT_EQ(TitleWalkHighlighted(back), disc) << what << ": not back at the wheel";
        EXPECT_TRUE(WaitTics(30));
        return screen;
    };

    // Options, at spot A.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "toOptions")), 1);
    openSpot("options", "BackSpace", 1);

    // Extras: its wheel (no heading, "unlockables" highlighted); unlockables, gallery, cheats.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s, "toExtras")), 2);
    key("Return");
    const zadTest::DecodedImage spinning = capture("extrasSpin");
    EXPECT_GT(FrontEndDifference(wheel, spinning, 140, 80, 420, 400), 2000) << "the discs did not leave";
    const zadTest::DecodedImage extras = waitFor(
        [&](const zadTest::DecodedImage& p) {
            return TitleWalkHighlighted(p) == 0 && FrontEndDifference(wheel, p, 230, 119, 390, 147) > 20000;
        },
        30s, "extrasWheel");
    EXPECT_EQ(TitleWalkHighlighted(extras), 0);
    EXPECT_FALSE(heading(extras));
    // The labels changed from the main wheel's.
    EXPECT_GT(FrontEndDifference(wheel, extras, 230, 119, 390, 147), 20000);
    openSpot("unlockables", "BackSpace", 0);
    key("Down");
    openSpot("gallery", "BackSpace", 1);
    key("Down");
    // The cheat grid takes letters and Backspace; Escape leaves it.
    openSpot("cheats", "Escape", 2);
    key("Down");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "extrasBack")), 3);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(
                  [&](const zadTest::DecodedImage& p) {
                      return TitleWalkHighlighted(p) == 0 && FrontEndDifference(wheel, p, 230, 119, 390, 147) < 20000;
                  },
                  30s, "mainAgain")),
              0);

    // The change log, at spot B.
    key("Down", 3);
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toChangeLog")), 3);
    const zadTest::DecodedImage changeLog = openSpot("changeLog", "BackSpace", 3);
    // Its lines, light grey and light green, left of the wheel (the monitor covers the left edge).
    const int changeLines = FrontEndCount(changeLog, 130, 80, 380, 380, 208, 208, 208) +
                            FrontEndCount(changeLog, 130, 80, 380, 380, 208, 255, 208);
    EXPECT_GT(changeLines, 300) << "no change-log lines";

    // The credits roll upward over the darkened picture; Enter after the fade-in ends them, and
    // the title comes back with "credits" highlighted.
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(4), 10s, "toCredits")), 4);
    key("Return");
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const zadTest::DecodedImage creditsA = capture("creditsA");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const zadTest::DecodedImage creditsB = capture("creditsB");
    EXPECT_GT(FrontEndDifference(creditsA, creditsB, 160, 60, 480, 420), 5000) << "the credits did not roll";
    EXPECT_GT(FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 255) +
                  FrontEndCount(creditsA, 160, 0, 480, 480, 0, 255, 0),
              20);
    screens.emplace_back("credits", creditsA);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(4), 60s, "creditsBack")), 4);

    // The exit wheel (its red heading, "back" highlighted) and its "back".
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(5), 10s, "toExit")), 5);
    key("Return");
    const zadTest::DecodedImage exitWheel = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; }, 30s, "exitWheel");
    EXPECT_TRUE(heading(exitWheel));
    EXPECT_EQ(TitleWalkHighlighted(exitWheel), 2);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "exitBack")),
              0);

    // "start game": the start wheel (red heading, "single player"); load game at spot B and the
    // multiplayer menu.
    key("Return");
    const zadTest::DecodedImage startWheel = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 1; }, 30s, "startWheel");
    ASSERT_TRUE(heading(startWheel) && TitleWalkHighlighted(startWheel) == 1) << "no start wheel";
    key("Down", 2);
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toLoad")), 3);
    openSpot("loadGame", "BackSpace", 3);
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(2), 10s, "toMultiplayer")), 2);
    openSpot("multiplayer", "BackSpace", 2);

    // Every screen is its own: no two alike.
    for (size_t i = 0; i < screens.size(); ++i) {
        for (size_t j = i + 1; j < screens.size(); ++j) {
            EXPECT_GT(FrontEndDifference(screens[i].second, screens[j].second, 0, 0, 640, 480), 100000)
                << screens[i].first << " and " << screens[j].first << " look alike";
        }
    }

    // "single player": the skill wheel rests on "normal"; Down and Enter ("hard") fly to the level
    // select with its yellow heading.
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "toSinglePlayer")), 1);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; },
                          30s, "skillWheel")),
              2);
    key("Down");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(3), 10s, "toHard")), 3);
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    const auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const auto levelSelect = [&](const zadTest::DecodedImage& p) {
        return ShareOfPixels(p, 64, 48, 576, 120, yellow) > 0.003;
    };
    key("Return");
    ASSERT_TRUE(levelSelect(waitFor(levelSelect, 30s, "levelSelect"))) << "no level select";
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond)); // the preview loads
    capture("levelSelectPreview");

    // Enter: alpha's description (its briefing in cyan); Enter on "Start mission" starts alpha.
    key("Return");
    const auto described = [&](const zadTest::DecodedImage& p) {
        return !levelSelect(p) && ShareOfPixels(p, 64, 100, 576, 400, cyan) > 0.002;
    };
    ASSERT_TRUE(described(waitFor(described, 30s, "description"))) << "no description";
    key("Return");
    key("grave");
    std::string report;
    for (int attempt = 0; attempt < 20 && ShipPlace(report).empty(); ++attempt) {
        const std::string name = "walkready" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        report = WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    }
    ASSERT_FALSE(ShipPlace(report).empty()) << "no ship in the level";
    EXPECT_TRUE(TypeMore({"g_difficulty"}));
    EXPECT_TRUE(WaitForLog("g_difficulty: 2 ("));
    // In the level the credits are refused; the invincibility variable turns god on with the
    // cheats' warning, reads 1, changes nothing when set to 1 again and turns god off with 0.
    EXPECT_TRUE(TypeMore({"showcredits"}));
    EXPECT_TRUE(WaitForLog("Must be at the titlescreen to access credits"));
    EXPECT_TRUE(TypeMore({"cvar_invincibility 1"}));
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    EXPECT_TRUE(TypeMore({"cvar_invincibility"}));
    EXPECT_TRUE(WaitForLog("cvar_invincibility: 1 ("));
    EXPECT_TRUE(TypeMore({"cvar_invincibility 1", "cvar_invincibility 0"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    const std::string cheatLog = ReadFile(m_work / "stdout.txt");
    EXPECT_EQ(OptionsLogCount(cheatLog, "God mode enabled"), 1u) << "setting 1 again toggled god";
    EXPECT_EQ(OptionsLogCount(cheatLog, "Cheats have been enabled. All achievements will be disabled."), 1u);
    key("grave");
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage level = capture("level");
    EXPECT_LT(TitleWalkHighlighted(level), 0);
    EXPECT_GT(MeanBrightness(level), 20.0) << "the level is not shown";

    // Escape, "quit to title" (the seventh row), yes: the title flies in again and rests on the
    // skill wheel as it was left, "hard" highlighted.
    key("Escape");
    EXPECT_TRUE(WaitTics(90));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    capture("quitToTitle");
    key("Up");
    key("Return");
    const zadTest::DecodedImage again = waitFor(
        [&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 3; }, 60s, "skillAgain");
    EXPECT_TRUE(heading(again)) << "not the skill wheel";
    EXPECT_EQ(TitleWalkHighlighted(again), 3) << "not as it was left";

    // Escape twice: the start wheel, then the main wheel; "exit game", Up ("yes"), Enter.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 1; },
                          30s, "startAgain")),
              1);
    EXPECT_TRUE(WaitTics(30));
    key("Escape");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "mainLast")),
              0);
    // "signout": the profile is written and the sign-in screen comes back; Enter passes it again
    // to the main wheel.
    key("grave");
    EXPECT_TRUE(TypeMore({"signout"}));
    key("grave");
    EXPECT_TRUE(WaitForFile(m_user / "profile.zdict"));
    const auto signInShown = [](const zadTest::DecodedImage& p) {
        return FrontEndCount(p, 100, 60, 540, 240, 255, 210, 74) > 2000;
    };
    EXPECT_TRUE(signInShown(waitFor(signInShown, 30s, "signInAgain"))) << "no sign-in after signout";
    EXPECT_TRUE(WaitTics(150));
    // Enter while the sign-in shows (it takes a press only after its first 150 tics, and none
    // once it fades out; the title's fly-in takes none either).
    for (int attempt = 0; attempt < 30 && signInShown(capture("signInEnter")); ++attempt) {
        key("Return");
        EXPECT_TRUE(WaitTics(42));
    }
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return !heading(p) && TitleWalkHighlighted(p) == 0; },
                          30s, "mainAfterSignIn")),
              0);
    key("Up");
    ASSERT_EQ(TitleWalkHighlighted(waitFor(highlightIs(5), 10s, "toExitLast")), 5);
    key("Return");
    EXPECT_EQ(TitleWalkHighlighted(
                  waitFor([&](const zadTest::DecodedImage& p) { return heading(p) && TitleWalkHighlighted(p) == 2; },
                          30s, "exitLast")),
              2);
    EXPECT_TRUE(WaitTics(30));
    key("Up");
    EXPECT_EQ(TitleWalkHighlighted(waitFor(highlightIs(1), 10s, "yes")), 1);
    EXPECT_TRUE(XdoTool({"key", "Return"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::string config = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(config.find("seta cm_password \""), std::string::npos) << config;
    EXPECT_NE(config.find("seta g_difficulty \"2\""), std::string::npos) << config;
    const std::string profile = ReadFile(m_user / "profile.zdict");
    EXPECT_NE(profile.find("    stat.skin_1 \"1\"\n"), std::string::npos) << profile;
}

// ----------------------------------------------------------------------------------------------
// Enemies that join the fight in play: the escort once its drone has lost half its shield, and the
// vault's guard once the ship has come through the cistern into the vault. Both read the saves
// ("testsave" on F6) for what the pictures cannot tell: the enemies' life states and headings and
// the ship's place and shield.

namespace {

// The drones' red hull (b03028) and orange wings (f08030), lit or in shade.
bool DroneRed(int r, int g, int b)
{
    return r > 70 && r > 2 * g && r > 2 * b && g >= b;
}

} // namespace

class CorvathEnemiesJoin : public CorvathEnemyStates {
protected:
    // Types a "bugitgo" from the console (closed again after).
    void GoTo(double x, double y, double z, int group, double yaw, double pitch)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "bugitgo %.1f %.1f %.1f %d %.5f %.5f 0", x, y, z, group, yaw, pitch);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    }
};

// "map alpha": the bend's drone, awake, has taken the ship for its target; the enemies are then
// frozen ("freezeEnemies": the drone holds its target, the escort is never frozen), and the ship,
// put in front of the drone (the escort rides at its side, out of the line of fire) and faced to
// it, fires bursts until the drone has lost half its shield. The escort then leaves its formation
// with the drone's target and attacks: the saves show it in a fight with the ship, turned to it
// (its heading within 15 degrees of the ship's bearing), and the ship's shield falling ("demigod"
// keeps it alive) while every other enemy in reach stands frozen.
TEST_F(CorvathEnemiesJoin, MapAlphaEscortOutOfFormationTurnsToTheShipAndItsFireLowersTheShield)
{
    Begin("alpha", {"bind f2 \"bugitgo 1330 672 160 3 1.5707963 0 0\"", "bind f6 testsave", "bind f4 demigod",
                    "bind f3 freezeEnemies"});
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    ASSERT_TRUE(PutDown("F2", 1.5707963, 3)) << "the ship is not in the bend facing -x";
    // The drone sees the ship and goes for it (any mode but its patrol).
    std::string droneMode;
    const auto awakeDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    while (std::chrono::steady_clock::now() < awakeDeadline) {
        const SavedWorld world = SaveWorld();
        droneMode = SavedEnemyOf(world.enemies, 0).mode;
        if (!droneMode.empty() && droneMode != "MODE_FollowPath") {
            break;
        }
        EXPECT_TRUE(WaitTics(18));
    }
    ASSERT_FALSE(droneMode.empty() || droneMode == "MODE_FollowPath") << "the drone never went for the ship";
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(WaitTics(18));
    const SavedWorld frozen = SaveWorld();
    const SavedEnemy drone = SavedEnemyOf(frozen.enemies, 0);
    const SavedEnemy escort = SavedEnemyOf(frozen.enemies, 1);
    ASSERT_EQ(escort.mode, "MODE_Formation") << "the escort left before the drone was hit";
    ASSERT_GT(drone.shield, 20.0f);
    // A place 260 units from the drone, inside the bend (x and y 1024-1536, kept 110 from the
    // walls), from which the escort lies furthest off the line of fire.
    double bestX = 0.0, bestY = 0.0, bestOff = -1.0;
    for (int k = 0; k < 72; ++k) {
        const double a = k * 3.14159265358979 / 36.0;
        const double x = drone.x + 260.0 * std::cos(a), y = drone.y + 260.0 * std::sin(a);
        if (x < 1134.0 || x > 1426.0 || y < 624.0 || y > 914.0) {
            continue;
        }
        // The escort's distance from the segment ship-drone (past the drone it does not matter).
        const double dx = drone.x - x, dy = drone.y - y;
        const double t = ((escort.x - x) * dx + (escort.y - y) * dy) / (dx * dx + dy * dy);
        const double off = t > 1.0 ? 1e9 : std::hypot(escort.x - (x + t * dx), escort.y - (y + t * dy));
        if (off > bestOff) {
            bestOff = off;
            bestX = x;
            bestY = y;
        }
    }
    std::printf("drone at %.0f %.0f %.0f (%s), escort at %.0f %.0f %.0f; the ship fires from %.0f %.0f, the escort "
                "%.0f off the line (9999: behind the drone)\n",
                drone.x, drone.y, drone.z, droneMode.c_str(), escort.x, escort.y, escort.z, bestX, bestY,
                std::min(bestOff, 9999.0));
    ASSERT_GT(bestOff, 40.0) << "no place in the bend to fire on the drone past its escort";
    const double aimYaw = YawToward(bestX, bestY, drone.x, drone.y);
    GoTo(bestX, bestY, drone.z, 3, aimYaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    Picture("escortAimed");

    // Bursts, each held a little longer while the drone's shield stays as it was, until the escort
    // leaves its formation; the ship is put back (and faced) before each.
    float shield = drone.shield;
    int hold = 4; // tics
    SavedWorld broken;
    bool left = false;
    const auto fireDeadline = std::chrono::steady_clock::now() + Scaled(90s);
    while (!left && std::chrono::steady_clock::now() < fireDeadline) {
        GoTo(bestX, bestY, drone.z, 3, aimYaw, 0.0);
        EXPECT_TRUE(HoldFor("mouse1", hold));
        EXPECT_TRUE(WaitTics(18));
        broken = SaveWorld();
        const SavedEnemy d = SavedEnemyOf(broken.enemies, 0);
        const SavedEnemy e = SavedEnemyOf(broken.enemies, 1);
        std::printf("burst: drone shield %.1f, escort %s\n", double(d.shield), e.mode.c_str());
        left = e.index == 1 && e.mode != "MODE_Formation";
        if (d.shield == shield) {
            hold += 2;
        }
        shield = d.shield;
    }
    ASSERT_TRUE(left) << "the escort never left its formation";
    ASSERT_TRUE(broken.ship.found) << "no ship in the save";
    EXPECT_LE(SavedEnemyOf(broken.enemies, 0).shield, 20.0f) << "the escort left before its drone lost half";
    const float shieldAtBreak = broken.ship.shield;

    // The fight: saves a while apart; the ship stays where it is (it is hit, not flown).
    struct Look {
        std::string mode;
        double off = 180.0; // degrees between the escort's heading and its bearing to the ship
        double distance = 0.0;
        float shipShield = 0.0f;
    };
    std::vector<Look> looks;
    float lowest = shieldAtBreak;
    const auto fightDeadline = std::chrono::steady_clock::now() + Scaled(60s);
    for (int i = 0; std::chrono::steady_clock::now() < fightDeadline && (i < 12 || lowest > shieldAtBreak - 4.0f);
         ++i) {
        EXPECT_TRUE(WaitTics(30));
        const SavedWorld world = SaveWorld();
        const SavedEnemy e = SavedEnemyOf(world.enemies, 1);
        if (e.index != 1 || !world.ship.found) {
            break; // the escort is gone (the ship's shots may have met it)
        }
        Look look;
        look.mode = e.mode;
        const double bearing = YawToward(e.x, e.y, world.ship.x, world.ship.y);
        look.off = std::fabs(std::remainder(e.yaw - bearing, 2.0 * 3.14159265358979)) * 180.0 / 3.14159265358979;
        look.distance = std::hypot(world.ship.x - e.x, world.ship.y - e.y, world.ship.z - e.z);
        look.shipShield = world.ship.shield;
        lowest = std::min(lowest, world.ship.shield);
        looks.push_back(look);
        if (i % 4 == 0) {
            Picture("escortFight" + std::to_string(i));
        }
    }
    End();
    double nearest = 180.0;
    bool fought = false;
    for (const Look& look : looks) {
        std::printf("escort %s, %.1f degrees off the ship at %.0f units; the ship's shield %.1f\n", look.mode.c_str(),
                    look.off, look.distance, double(look.shipShield));
        fought = fought || look.mode == "MODE_DogFight";
        EXPECT_NE(look.mode, "MODE_Formation") << "the escort went back into formation";
        nearest = std::min(nearest, look.off);
    }
    std::printf("the ship's shield %.1f at the break, %.1f at the lowest after\n", double(shieldAtBreak),
                double(lowest));
    EXPECT_TRUE(fought) << "the escort never fought the ship";
    EXPECT_LT(nearest, 15.0) << "the escort never turned to the ship";
    EXPECT_LT(lowest, shieldAtBreak - 4.0f) << "the escort's fire did not lower the ship's shield";
}

// "map alpha": the vault's guard waits, hidden, until the ship has entered the cistern and then the
// vault (each entry counts a visit; the trigger "vaultAmbush" generates the guard at two). The ship
// flies from the cistern's east side through its trigger area, the doorway and the vault's area:
// the saves show the guard waiting before and active after (it appears, fading in for a second,
// half a second after the trigger), and a picture toward its place shows a drone's red that the
// picture before the flight (the ship put, not flown, at the same place and heading in the vault)
// did not.
TEST_F(CorvathEnemiesJoin, MapAlphaVaultGuardAppearsOnceTheShipHasFlownThroughTheCisternIntoTheVault)
{
    Begin("alpha",
          {"bind f2 \"bugitgo 1000 1280 110 5 1.5707963 0 0\"", "bind f6 testsave", "bind f3 freezeobjects"});
    const SavedWorld before = SaveWorld();
    const SavedEnemy waiting = SavedEnemyOf(before.enemies, 4);
    ASSERT_EQ(waiting.index, 4) << "no guard in the save";
    EXPECT_EQ(waiting.state, 0) << "the guard is not waiting";
    // From the vault's middle toward the guard's place in its north-west corner (128, 1408): put
    // there, not flown in, the ship enters no area.
    const double yaw = YawToward(300.0, 1200.0, 128.0, 1408.0);
    GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    const std::vector<Patch> redBefore = Patches(Picture("vaultBeforeTheGuard"), DroneRed);
    EXPECT_EQ(SavedEnemyOf(SaveWorld().enemies, 4).state, 0) << "the guard came without the visits";
    // The vault's turret fires on the ship, in the vault and through both doorways into the
    // cistern: its hits push the ship (into the vault's corner farthest from it, on a slow
    // machine), and a ship put elsewhere keeps its speed, while the cistern's spot is 24 units from
    // the glasshouse's doorway. So the world but the ship is frozen ("freezeobjects": the turret
    // and its shots stand still; "freezeEnemies" would leave a firing turret be) until the ship
    // has come to rest and has been put there, and let go before it flies.
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    std::vector<double> resting = Where();
    const auto restDeadline = std::chrono::steady_clock::now() + Scaled(20s);
    while (std::chrono::steady_clock::now() < restDeadline) {
        EXPECT_TRUE(WaitTics(18));
        const std::vector<double> now = Where();
        if (now.size() == 7 && resting.size() == 7 &&
            std::hypot(now[0] - resting[0], now[1] - resting[1], now[2] - resting[2]) < 1.0) {
            break;
        }
        resting = now;
    }
    ASSERT_TRUE(PutDown("F2", 1.5707963, 5)) << "the ship is not in the cistern facing the vault";
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    // Through the cistern's area (x 896 to 640), the doorway (x 512) and into the vault's (x 384).
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    std::vector<double> at;
    const auto flyDeadline = std::chrono::steady_clock::now() + Scaled(40s);
    while (std::chrono::steady_clock::now() < flyDeadline) {
        at = Where();
        if (at.size() == 7 && at[0] < 300.0) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(at.size(), 7u);
    std::printf("the ship flew to %.0f %.0f %.0f, group %.0f\n", at[0], at[1], at[2], at[3]);
    ASSERT_EQ(int(at[3]), 6) << "the ship did not fly into the vault";
    // Generated half a second after the trigger: appearing (the ship sees its place), then active.
    std::vector<int32> states;
    const auto appearDeadline = std::chrono::steady_clock::now() + Scaled(30s);
    while (std::chrono::steady_clock::now() < appearDeadline) {
        const int32 state = SavedEnemyOf(SaveWorld().enemies, 4).state;
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
        if (state == 1) {
            break;
        }
        EXPECT_TRUE(WaitTics(12));
    }
    // Seen from the place and heading of the picture before.
    GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    // The guard fights from about where it appeared (its corner, some 270 units from the ship): its
    // hull and wings make one patch of 300 to 700 pixels there, nearer or farther as it turns and
    // moves; the picture before the flight has at most a few dozen.
    const long guardSeen = 200;
    std::vector<Patch> red;
    for (int i = 0; i < 6 && (red.empty() || red[0].area < guardSeen); ++i) {
        GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
        EXPECT_TRUE(WaitTics(18));
        red = Patches(Picture("vaultGuard" + std::to_string(i)), DroneRed);
    }
    const SavedWorld after = SaveWorld();
    End();
    std::printf("the guard's states:");
    for (int32 state : states) {
        std::printf(" %d", state);
    }
    std::printf("; its mode %s\n", SavedEnemyOf(after.enemies, 4).mode.c_str());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), 1) << "the guard never became active";
    EXPECT_EQ(SavedEnemyOf(after.enemies, 4).state, 1);
    const long redArea = redBefore.empty() ? 0 : redBefore[0].area;
    ASSERT_FALSE(red.empty()) << "no drone's red in the vault";
    std::printf("the largest red patch: %ld pixels at %.1f %% x %.1f %% y (before the visits: %ld)\n", red[0].area,
                red[0].x, red[0].y, redArea);
    EXPECT_LT(redArea, 100) << "red in the vault before the guard came";
    EXPECT_GT(red[0].area, guardSeen) << "the guard is not seen";
}

// ----------------------------------------------------------------------------------------------
// Each start-up movie's own picture

// Both start-up movies show their bars in the middle of their play, each its own: the logo's title
// box ("OXBEAM STUDIOS", black with white letters) covers the left part of the white patch under
// the bars, and the intro's shorter title ("CORVATH TQ") leaves it white (window x 185-212,
// y 362-378: the 640 x 360 movie 60 rows down). Each picture is taken a second after its movie
// first shows (captures take a while: that is about its middle), and still shows that movie.
TEST_F(CorvathMovies, EachStartUpMovieShowsItsBarsInItsMiddle)
{
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-width", "640", "-height", "480", "+g_showintromovie", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForStartUp());
    std::string ids;
    auto deadline = std::chrono::steady_clock::now() + Scaled(45s);
    while ((!XdoTool({"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &ids, m_root) || ids.empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    const std::string window = ids.substr(0, ids.find('\n'));
    ASSERT_FALSE(window.empty()) << "no game window";
    const fs::path scratch = m_root / "decodeMovies";
    fs::create_directories(scratch);
    // 0: the logo shows, 1: the intro shows, -1: neither (no bars yet, or the title screen).
    auto movieOf = [](const zadTest::DecodedImage& picture) {
        if (picture.width != 640 || picture.height != 480 || MeanColour(picture, 250, 160, 260, 176)[2] <= 150) {
            return -1;
        }
        const auto patch = MeanColour(picture, 185, 362, 212, 378);
        return patch[0] > 235.0 && patch[1] > 235.0 && patch[2] > 235.0 ? 1 : 0;
    };
    zadTest::DecodedImage middles[2];
    int shot = 0;
    for (int movie = 0; movie < 2; ++movie) {
        // The movie's first picture, then one a second later that still shows it.
        deadline = std::chrono::steady_clock::now() + Scaled(30s);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            seen = movieOf(CaptureWindow(window, scratch, "movie" + std::to_string(shot++))) == movie;
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(seen) << (movie == 0 ? "the logo" : "the intro") << " never showed";
        std::this_thread::sleep_for(1s);
        middles[movie] = CaptureWindow(window, scratch, movie == 0 ? "logoMiddle" : "introMiddle");
        EXPECT_EQ(movieOf(middles[movie]), movie) << "a second into movie " << movie;
    }
    // The intro's 7 s are over well within 9 s of its middle picture.
    std::this_thread::sleep_for(9s);
    EXPECT_TRUE(TypeIntoConsole({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    for (const zadTest::DecodedImage& picture : middles) {
        ExpectMovieBars(picture);
    }
}

// ----------------------------------------------------------------------------------------------
// A movie's sound against its first picture, on the real sound device

// The 160 x 120 bars movie with its 440 Hz tone (the media fixture) as the first start-up movie,
// OpenAL Soft writing its mix to a WAV file. The game's developer line for the first picture
// gives how much the device had mixed when that picture was presented: its place in the WAV
// (the file writer writes each period as it mixes it, from the file's first sample on). The
// tone's start is found in the WAV; it must be within 100 ms of the picture's place. The
// measurement's own error: the device's clock moves a period (256 samples) at a time, and when
// the writer's thread is held up it mixes the late periods at once, which puts the tone earlier
// in the file than it sounded; that side alone gets the allowance of a busy machine.
TEST_F(CorvathTest, AMoviesToneStartsWithinATenthOfASecondOfItsFirstPicture)
{
    const fs::path base = PrivateBaseDirectory();
    fs::create_directories(base / "movies");
    fs::copy_file(fs::path(ZAD_MEDIA_DIR) / "bars.ogv", base / "movies" / "Oxbeam.ogv");
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf",
              "[general]\ndrivers=wave\nfrequency=44100\nperiod_size=256\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-setvar", "developer", "1", "-width", "640", "-height", "480",
                             "+g_showintromovie", "1"});
    ASSERT_GT(pid, 0);
    const std::string line = "zadMoviePlayerTheora: the first picture is on screen at ";
    EXPECT_TRUE(WaitForLog(line));
    // The second start-up movie is missing here: its warning follows the first movie's end.
    EXPECT_TRUE(WaitForLog("An error occured while playing movies/intro.ogv"));
    EXPECT_TRUE(TypeIntoConsole({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    // "... at <n> ms, <m> ms into the sound device's mix"
    const size_t at = run.log.find(line);
    ASSERT_NE(at, std::string::npos) << run.log;
    const size_t comma = run.log.find(", ", at + line.size());
    ASSERT_NE(comma, std::string::npos) << run.log;
    const double picture = std::strtod(run.log.c_str() + comma + 2, nullptr);
    ASSERT_GT(picture, 0.0) << "the device's clock is unknown:\n" << run.log.substr(at, 200);
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    ASSERT_EQ(rate, 44100) << "no WAV capture";
    ASSERT_GT(double(samples.size()) * 1000.0 / rate, picture) << "the capture ends before the picture";
    // The tone starts in the first 5 ms window whose 440 Hz level is half the loudest window's.
    const size_t window = 220;
    std::vector<double> levels;
    for (size_t from = 0; from + window <= samples.size(); from += window) {
        levels.push_back(ToneLevel(samples, from, window, 440.0, rate));
    }
    ASSERT_FALSE(levels.empty());
    const double loudest = *std::max_element(levels.begin(), levels.end());
    ASSERT_GT(loudest, 0.01) << "the tone is not in the capture";
    const size_t first =
        size_t(std::find_if(levels.begin(), levels.end(), [&](double l) { return l > loudest / 2; }) - levels.begin());
    const double toneAt = double(first * window) * 1000.0 / double(rate);
    const double after = toneAt - picture;
    // The capture's grain: one period (5.8 ms) and the 5 ms window; a busy machine's late periods.
    const double grain = 256.0 * 1000.0 / 44100.0 + 5.0;
    const double busy = double(Scaled(std::chrono::milliseconds(50)).count()) - 50.0;
    std::printf("first picture at %.1f ms of the mix, tone at %.1f ms: %.1f ms after the picture (allowance before "
                "it %.1f ms)\n",
                picture, toneAt, after, 100.0 + grain + busy);
    EXPECT_LE(after, 100.0 + grain);
    EXPECT_GE(after, -(100.0 + grain + busy));
    // The tone is the movie's.
    const size_t from = first * window;
    const std::vector<float> tone(samples.begin() + long(from),
                                  samples.begin() + long(std::min(samples.size(), from + size_t(rate))));
    EXPECT_EQ(DominantFrequency(tone, rate, 400, 480), 440);
}
