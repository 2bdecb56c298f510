// ctest-process: shared 1
// ctest-processors: 2
// The game's start-up and shutdown as a player runs it: the services it starts and ends in order,
// the configuration and console history one run leaves for the next (and ones too large to read),
// a missing base package or sound device, and the definition files read as the game starts.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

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

// A per-user folder that holds a settings file and a console history far larger than any the
// game writes (4 TiB each, sparse): the start-up refuses both by name without reading them, plays
// on with the default settings and bindings, and at its end writes both files afresh.
TEST_F(CorvathTest, HugeSettingsAndHistoryFilesAreRefusedAndTheGameStartsWithDefaults)
{
    for (const char* name : {"zadengine.cfg", "consoleHistory.txt"}) {
        WriteFile(m_user / name, "bind w \"backward\"\n");
        fs::resize_file(m_user / name, uintmax_t(4) << 40);
    }
    const GameRun run = RunAndType({"quit"});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_NE(run.log.find("Warning: " + (m_user / "zadengine.cfg").string() +
                           " is not read: a configuration file may hold at most 1048576 bytes"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("zadConsole::LoadConsoleHistoryFile: " + (m_user / "consoleHistory.txt").string() +
                           " is not read: a history file may hold at most 65536 bytes"),
              std::string::npos)
        << run.log;
    // The settings the game wrote at its end: the default bindings, not the refused file's.
    ASSERT_LT(fs::file_size(m_user / "zadengine.cfg"), uintmax_t(1) << 20);
    const std::string settings = ReadFile(m_user / "zadengine.cfg");
    EXPECT_NE(settings.find("bind w \"forward\""), std::string::npos) << settings;
    EXPECT_EQ(settings.find("bind w \"backward\""), std::string::npos) << settings;
    EXPECT_LT(fs::file_size(m_user / "consoleHistory.txt"), uintmax_t(1) << 16);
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

// ----------------------------------------------------------------------------------------------
// Definition tables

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

} // namespace
