// ctest-process: shared
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "platform/sdl/platformAppSDL.h"

#include <algorithm>
#include "support/folderInTheWay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Message boxes answer at once in every run of this program, also outside ctest.
const int sNonInteractive = setenv("ZAD_NONINTERACTIVE", "1", 1);

// Gives the whole file byte for byte, so checks on "\r\n" line ends hold. A file that cannot be
// opened gives an empty string rather than an error, and so shows up as a failed comparison in the
// calling test.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, so a test can name a nested path directly, and replaces a file
// that is already there. The unnamed stream closes at the end of its statement, so the text is in
// the file when the function returns.
void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Returns what fn writes to standard output. GoogleTest allows one stdout capture at a time, so fn
// must not call CaptureOut itself; a stderr capture may be open around it.
std::string CaptureOut(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Removes the "hh:mm:ss: " stamp at the start of every printed piece.
std::string Unstamped(const std::string& text)
{
    // The pattern is not anchored, so stamps go from the middle of the text as well as from its
    // start. A message that itself holds text of the form "12:34:56: " would lose it too.
    return std::regex_replace(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: "), "");
}

// A per-user folder and a base path of their own for each test.
class PlatformAppFiles : public testing::Test {
protected:
    // The order matters: XDG_DATA_HOME has to point into root before GetPrefPath is asked, because
    // the per-user folder is derived from it. Otherwise the tests would write into the real user's
    // configuration.
    void SetUp() override
    {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("zad_app_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is cleared before
        // use.
        fs::remove_all(root);
        fs::create_directories(root / "xdg");
        fs::create_directories(root / "base");
        setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        zadStr pref;
        zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        user = pref.c_str();
        // Copied into a string of its own, because the cvar is given another value on the next
        // line and TearDown needs the old one.
        savedBase = kf_basepath.GetString();
        kf_basepath.Set((root / "base").c_str());
    }
    void TearDown() override
    {
        // The base path is a global cvar that outlives the fixture. Without this, later tests in
        // the same process would search a deleted folder.
        kf_basepath.Set(savedBase.c_str());
        fs::remove_all(root);
    }

    fs::path root;
    // The per-user folder as the application itself reports it, not a path put together here.
    fs::path user;
    std::string savedBase;
};
} // namespace

// Serves as a marker: a configuration line such as "app_test_value base" sets it by name, so its
// value afterwards tells which file ran last, or that none did.
ZAD_CVAR_DEFINE(app_test_value, "app_test_value", "0", "Set by the configuration files of the tests", CVF_STRING);

// ---------------------------------------------------------------------------------------------
// Print family

TEST(PlatformAppPrint, LinesCarryTheTimeStampAndColourFamilyShareTheLog)
{
    // All three calls share one capture, and regex_match has to cover the entire text. The test
    // therefore also fails on a missing stamp, a changed order or any extra output.
    const std::string out = CaptureOut([] {
        zadPlatform::cApp->Print("value %d\n", 42);
        zadPlatform::cApp->Warning("warn %s\n", "x");
        zadPlatform::cApp->PrintColor(zadPlatformApp::kColorYellow, "colour\n");
    });
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: value 42\n"
                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2}: warn x\n"
                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2}: colour\n")))
        << out;
}

namespace {
// Kept at namespace scope because the console hook is a plain function pointer and cannot carry a
// capture.
std::vector<std::string> sConsoleLines;
// Stores one string per call, the colour as eight hex digits and then the text, so one comparison
// checks colour, text and order. Opaque yellow with "w\n" becomes "ffff00ff w\n".
void RecordConsoleLine(const uint8 rgba[4], const char* text)
{
    // Eight hex digits, a space and the terminator need 10 of the 16 bytes.
    char colour[16];
    std::snprintf(colour, sizeof(colour), "%02x%02x%02x%02x ", rgba[0], rgba[1], rgba[2], rgba[3]);
    sConsoleLines.push_back(colour + std::string(text));
}
} // namespace

TEST(PlatformAppPrint, EveryPrintReachesTheEngineConsoleInItsColour)
{
    const std::string saved = developer.GetString();
    // DevPrint stays silent while developer is 0, and the fourth expected entry would be missing.
    developer.Set("1");
    sConsoleLines.clear();
    PlatformApp_SetConsolePrint(RecordConsoleLine);
    const uint8 cyan[4] = {0x00, 0xff, 0xff, 0xff};
    CaptureOut([&] {
        zadPlatform::cApp->Print("p%d\n", 1);
        zadPlatform::cApp->Warning("w\n");
        zadPlatform::cApp->PrintColor(cyan, "c\n");
        zadPlatform::cApp->DevPrint("d\n");
    });
    // The hook is global, so it is taken out before the test ends; otherwise prints of later tests
    // would go on filling sConsoleLines.
    PlatformApp_SetConsolePrint(nullptr);
    developer.Set(saved.c_str());
    // The texts arrive without the time stamp that standard output gets. Print comes in white,
    // Warning in yellow, PrintColor in the colour it was given and DevPrint in light grey.
    const std::vector<std::string> expected = {"ffffffff p1\n", "ffff00ff w\n", "00ffffff c\n", "e0e0e0ff d\n"};
    EXPECT_EQ(sConsoleLines, expected);
}

// Runs the same call with developer at 0 and at 1, then puts back the value found at the start,
// since the cvar is shared with the other tests of the process.
TEST(PlatformAppPrint, DevPrintFollowsDeveloper)
{
    const std::string saved = developer.GetString();
    developer.Set("0");
    EXPECT_EQ(CaptureOut([] { zadPlatform::cApp->DevPrint("hidden\n"); }), "");
    developer.Set("1");
    EXPECT_EQ(Unstamped(CaptureOut([] { zadPlatform::cApp->DevPrint("shown %i\n", 3); })), "shown 3\n");
    developer.Set(saved.c_str());
}

TEST(PlatformAppPrint, LongTextIsCutAndTheStampedLineStaysWithinItsBuffer)
{
    const std::string longText(5000, 'a');
    const std::string out = CaptureOut([&] { zadPlatform::cApp->Print("%s", longText.c_str()); });
    // The limit covers the stamp as well: 10 characters of "hh:mm:ss: " and 1013 of the text make
    // 1023, and the rest of the 5000 is dropped.
    EXPECT_EQ(out.size(), 1023u);
    EXPECT_EQ(out.substr(10), std::string(1013, 'a'));
}

TEST(PlatformAppPrint, TheBaseInterfacePrintsWithoutConsole)
{
    // The interface's defaults, as every other implementation inherits them.
    struct Bare : zadPlatformApp {};
    // Nothing is overridden, so the calls below reach the defaults of zadPlatformApp and not those
    // of the implementation behind zadPlatform::cApp.
    Bare bare;
    EXPECT_EQ(Unstamped(CaptureOut([&] { bare.Print("x%d\n", 1); })), "x1\n");
    // The default has no box to show and answers -1, which differs from the 0 for yes and from the
    // -2 that the application's own ShowMessageBox gives without a window.
    EXPECT_EQ(bare.MessageBox("q"), -1);
    EXPECT_EQ(bare.ShowMessageBox(zadPlatformMessageBox{}), -1);
    EXPECT_STREQ(bare.GetPlatformName(), "Standard PC Platform");
    EXPECT_STREQ(bare.GetLocale(), "en-US");
    zadStr pref;
    EXPECT_STREQ(bare.GetPrefPath(pref, "a", "b").c_str(), "./");
    EXPECT_GT(bare.GetCPUCount(), 0);
    EXPECT_EQ(bare.GetWindow(), nullptr);
    // 0 stands for "not found", which works as a result because index 0 is the program name and
    // not a parameter.
    EXPECT_EQ(bare.CheckParam("-window"), 0);
}

// ---------------------------------------------------------------------------------------------
// Fatal errors and message boxes

TEST(PlatformAppDeathTest, ErrorWritesTheTextShowsTheBoxAndEndsWithTheFatalCode)
{
    // The call runs in a child process, since it ends the process. The last argument is a pattern
    // searched in the child's stderr: first the log line "Error - bad 7", then the box written as
    // text, title before message.
    EXPECT_EXIT(zadPlatform::cApp->Error("bad %d", 7), testing::ExitedWithCode(3), "Error - bad 7\nError\nbad 7\n");
    struct Bare : zadPlatformApp {};
    EXPECT_EXIT(Bare().Error("bare %d", 8), testing::ExitedWithCode(3), "Error - bare 8");
}

TEST(PlatformAppDeathTest, AssertionReportsConditionFileAndLine)
{
    // The pattern leaves the folder in front of the file name and the line number open, so the
    // test holds wherever the sources lie and when lines move.
    EXPECT_EXIT(ZAD_ASSERT(1 == 2), testing::ExitedWithCode(3),
                "Condition: 1 == 2\nFile: .*test_platformApp.cpp\nLine: [0-9]+");
}

TEST(PlatformAppDeathTest, TestErrorCommandShowsItsArgumentOrTheDefaultText)
{
    EXPECT_EXIT(Cmd_Execute("testerror\n"), testing::ExitedWithCode(3), "Error - Test error\nError\nTest error\n");
    // The quotes make the two words one argument, and the command shows that argument whole.
    EXPECT_EXIT(Cmd_Execute("testerror \"my words\"\n"), testing::ExitedWithCode(3), "Error - my words\n");
}

TEST(PlatformAppMessageBox, InformationBoxAnswersYesWithoutAUser)
{
    // Both streams are captured at once because the answer leaves traces in both, and the two are
    // compared separately below.
    testing::internal::CaptureStderr();
    const std::string out = CaptureOut([] { EXPECT_EQ(zadPlatform::cApp->MessageBox("Keep %s?", "going"), 0); });
    const std::string err = testing::internal::GetCapturedStderr();
    // stderr gets the "Info - " line, then the title and the message of the box that nobody could
    // answer. Standard output gets the bare message with no line end added.
    EXPECT_EQ(err, "Info - Keep going?\nInfo\nKeep going?\n");
    EXPECT_EQ(Unstamped(out), "Keep going?");
}

TEST(PlatformAppMessageBox, ShowMessageBoxDeclinesBeforeThereIsAWindow)
{
    const zadPlatformMessageBoxButton buttons[1] = {{1, 5, "OK"}};
    const zadPlatformMessageBox box = {PLATFORM_MESSAGEBOX_INFORMATION, "T", "M", 1, buttons};
    testing::internal::CaptureStderr();
    // -2 says the box was not shown because there is no window yet. Unlike MessageBox, this call
    // writes no text version to stderr, as the next line checks.
    EXPECT_EQ(zadPlatform::cApp->ShowMessageBox(box), -2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---------------------------------------------------------------------------------------------
// Command line

TEST(PlatformAppCommandLine, CheckParamFindsTheFirstMatchWithoutRegardToCase)
{
    zadPlatformApp* app = zadPlatform::cApp;
    char arg0[] = "game", arg1[] = "-WIDTH", arg2[] = "800", arg3[] = "-window", arg4[] = "-width";
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
    // The application is a global object, and m_argv is about to point at local arrays. Both
    // fields have to be put back before the function returns, or they would refer to dead stack
    // memory.
    const int32 savedArgc = app->m_argc;
    char** savedArgv = app->m_argv;
    // The closing null pointer of argv is not counted.
    app->m_argc = 5;
    app->m_argv = argv;
    struct Case {
        const char* name;
        int32 index;
    };
    // "-width" matches "-WIDTH" at 1 and not the later one at 4. "game" stands at index 0 and
    // gives 0, the same as no match. "800" shows that an entry needs no leading dash, and an empty
    // name matches nothing.
    const Case cases[] = {{"-width", 1}, {"-Window", 3}, {"-height", 0}, {"game", 0}, {"800", 2}, {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(app->CheckParam(c.name), c.index) << c.name;
    }
    app->m_argc = savedArgc;
    app->m_argv = savedArgv;
}

// ---------------------------------------------------------------------------------------------
// Video-mode cvars and the display-mode list

TEST(PlatformAppCvars, VideoModeCvarsAreRegisteredWithTheirDefaults)
{
    // Checks the registered defaults, not the current values, so a test that has set v_width does
    // not disturb this one. v_displayrestart is the one entry without CVF_ARCHIVE, and is
    // therefore left out of a written configuration.
    struct Case {
        const char* name;
        const char* value;
        int32 kind;
        bool archived;
    };
    const Case cases[] = {
        {"v_width", "1024", CVF_INT, true},       {"v_height", "768", CVF_INT, true},
        {"v_windowed", "0", CVF_BOOL, true},      {"v_borderless", "0", CVF_BOOL, true},
        {"v_refresh", "60", CVF_INT, true},       {"v_vsync", "1", CVF_INT, true},
        {"v_displaymonitor", "0", CVF_INT, true}, {"v_displayrestart", "-1", CVF_INT, false},
    };
    for (const Case& c : cases) {
        zadCvar* cvar = Cvar_Find(c.name);
        // An assertion that ends the test, because the checks after it read through the pointer.
        ASSERT_NE(cvar, nullptr) << c.name;
        EXPECT_STREQ(cvar->defaultValue, c.value) << c.name;
        EXPECT_TRUE(cvar->flags & c.kind) << c.name;
        EXPECT_EQ((cvar->flags & CVF_ARCHIVE) != 0, c.archived) << c.name;
        EXPECT_FALSE(cvar->hasRange) << c.name;
    }
    EXPECT_STREQ(v_width.description, "Video resoultion width");
}

// The display's list comes in largest first and goes out smallest first, with repeats dropped and
// the configured mode put in its place by size and then by refresh rate.
TEST(PlatformAppDisplayModes, MergeIsAscendingWithoutDuplicatesAndHoldsTheConfiguredMode)
{
    struct Case {
        const char* what;
        std::vector<zadDisplayMode> display; // largest first, as SDL lists them
        zadDisplayMode configured;
        std::vector<std::string> expected;
    };
    // The configured mode is added only ahead of a larger one: 1000x700 goes before 1024x768, but
    // 1920x1080 is left out, as nothing listed is larger. For the same reason an empty list stays
    // empty. At equal size the refresh rate decides, so 70 Hz lands between 60 and 75.
    const Case cases[] = {
        {"configured between two modes",
         {{1024, 768, 60, 0}, {800, 600, 60, 0}},
         {1000, 700, 60, 0},
         {"800x600@60", "1000x700@60", "1024x768@60"}},
        {"configured offered by the display",
         {{1024, 768, 60, 0}, {1024, 768, 60, 0}, {800, 600, 60, 0}},
         {1024, 768, 60, 0},
         {"800x600@60", "1024x768@60"}},
        {"configured larger than every mode",
         {{1024, 768, 60, 0}, {800, 600, 60, 0}},
         {1920, 1080, 60, 0},
         {"800x600@60", "1024x768@60"}},
        {"same size, higher refresh comes after the configured one",
         {{1024, 768, 75, 0}, {1024, 768, 60, 0}},
         {1024, 768, 70, 0},
         {"1024x768@60", "1024x768@70", "1024x768@75"}},
        {"no modes", {}, {1024, 768, 60, 0}, {}},
    };
    for (const Case& c : cases) {
        zadArray<zadDisplayMode> out;
        PlatformApp_MergeDisplayModes(c.display.data(), int32(c.display.size()), c.configured, out);
        std::vector<std::string> got;
        for (uint32 i = 0; i < out.Length(); ++i) {
            got.push_back(std::to_string(out[i].width) + "x" + std::to_string(out[i].height) + "@" +
                          std::to_string(out[i].refreshRate));
            // The modes go in with an aspect of 0, so a correct value here shows that the merge
            // works it out itself, for example 1024 / 768 = 1.333.
            EXPECT_FLOAT_EQ(out[i].aspect, float(out[i].width) / float(out[i].height));
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration files

TEST_F(PlatformAppFiles, ExecSearchesUserFolderThenBasePathThenPackages)
{
    zadPlatformApp* app = zadPlatform::cApp;
    // The same name lies in both folders with different values, so the value afterwards tells
    // which of the two was chosen.
    WriteText(root / "base" / "both.cfg", "app_test_value base\n");
    WriteText(user / "both.cfg", "app_test_value user\n");
    EXPECT_TRUE(app->ExecConfigFile("both.cfg"));
    EXPECT_STREQ(app_test_value.GetString(), "user");
    EXPECT_TRUE(app->ConfigFileExists("both.cfg"));

    WriteText(root / "base" / "sub" / "baseonly.cfg", "app_test_value baseonly\n");
    EXPECT_TRUE(app->ExecConfigFile("sub/baseonly.cfg"));
    EXPECT_STREQ(app_test_value.GetString(), "baseonly");
    // A backslash counts as a folder separator here too, although on Linux it could be part of a
    // file name.
    EXPECT_TRUE(app->ConfigFileExists("sub\\baseonly.cfg"));

    // An empty file in the per-user folder ends the search.
    WriteText(user / "empty.cfg", "");
    WriteText(root / "base" / "empty.cfg", "app_test_value notreached\n");
    // The base path holds a usable file of this name, yet the result is false and the value stays
    // "baseonly": the empty file was taken as the match, and nothing was run.
    EXPECT_FALSE(app->ExecConfigFile("empty.cfg"));
    EXPECT_STREQ(app_test_value.GetString(), "baseonly");

    // Packages come last.
    const fs::path zipDir = root / "zip";
    WriteText(zipDir / "packed.cfg", "app_test_value packed\n");
    // zip runs inside zipDir so that the entry is called "packed.cfg" with no folder in front. The
    // test needs a shell and the zip program on the machine.
    ASSERT_EQ(std::system(("cd '" + zipDir.string() + "' && zip -q ../pack.zpf packed.cfg").c_str()), 0);
    CaptureOut([&] {
        zad::cPakFile->Init();
        // Set again after Init, so the searches below use this test's folder whatever Init does to
        // the cvar.
        kf_basepath.Set((root / "base").c_str());
        zad::cPakFile->LoadZipFile((root / "pack.zpf").c_str(), false);
    });
    EXPECT_TRUE(app->ExecConfigFile("packed.cfg"));
    EXPECT_STREQ(app_test_value.GetString(), "packed");
    // ExecConfigFile has just run this file from the package, but ConfigFileExists does not count
    // packages. A false answer therefore does not mean that an exec would fail.
    EXPECT_FALSE(app->ConfigFileExists("packed.cfg"));
    CaptureOut([] { zad::cPakFile->Shutdown(); });

    EXPECT_FALSE(app->ConfigFileExists("missing.cfg"));
    // Starts as true, so the false expected below can come only from the call.
    bool result = true;
    const std::string out = CaptureOut([&] { result = app->ExecConfigFile("missing.cfg"); });
    EXPECT_FALSE(result);
    EXPECT_EQ(Unstamped(out), "Warning: missing.cfg not found\n");
}

TEST_F(PlatformAppFiles, ExecCommandRefusesNamesOutsideTheConfigurationFolders)
{
    // Lies directly in root, one level above the base path, so "../outside.cfg" would really reach
    // it. A name let through by mistake would set the cvar to "escaped".
    WriteText(root / "outside.cfg", "app_test_value escaped\n");
    WriteText(root / "base" / "inside.cfg", "app_test_value inside\n");
    app_test_value.Set("start");
    // The names cover both separators, because the search treats a backslash as a slash.
    // "sub/../../outside.cfg" goes down one level and up two, so a check of the first part alone
    // would miss it.
    const std::string escapes[] = {
        (root / "outside.cfg").string(),                  // absolute
        "../outside.cfg",                                 // climbs out of the base path
        "sub/../../outside.cfg",                          // climbs out further down
        "..\\outside.cfg",                                // with the other separator
        "\\" + (root / "outside.cfg").string().substr(1), // absolute with a backslash
        "C:\\outside.cfg",                                // a volume
    };
    for (const std::string& name : escapes) {
        const std::string out = CaptureOut([&] { Cmd_Execute(("exec \"" + name + "\"\n").c_str()); });
        EXPECT_NE(out.find("refusing to execute"), std::string::npos) << name << ": " << out;
        // The refusal has to come before anything runs: a warning printed after execution would
        // pass the check above but fail this one.
        EXPECT_STREQ(app_test_value.GetString(), "start") << name;
    }
    // Names that merely contain dots are fine.
    WriteText(root / "base" / "my..settings.cfg", "app_test_value dots\n");
    // Two dots are refused only as a whole part of the path; inside a file name they have no
    // special meaning.
    CaptureOut([] { Cmd_Execute("exec my..settings.cfg\n"); });
    EXPECT_STREQ(app_test_value.GetString(), "dots");
    CaptureOut([] { Cmd_Execute("exec inside.cfg\n"); });
    EXPECT_STREQ(app_test_value.GetString(), "inside");
    EXPECT_EQ(Unstamped(CaptureOut([] { Cmd_Execute("exec\n"); })), "exec <file.cfg>\n");
}

namespace {
// Counts the runs of "app_test_count": how many times configuration files reached it.
int32 sExecCount = 0;
void AppTestCount_f()
{
    ++sExecCount;
}
// Called at the start of each test that counts. The local static adds the command once per process
// however many tests call this, while the counter goes back to zero every time.
void RegisterCountCommand()
{
    static const bool registered = Cmd_AddCommand("app_test_count", AppTestCount_f);
    (void)registered;
    sExecCount = 0;
}
// Counts how often part occurs in text. The tests use it to tell one warning from several, which a
// plain find cannot do.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}
} // namespace

TEST_F(PlatformAppFiles, ExecRefusesAFileThatIsAlreadyBeingExecuted)
{
    RegisterCountCommand();
    // A file that executes itself (however the name is spelled), two that execute each other, and
    // the file of three self-executions that once ran 3^16 files: each runs once, every repeat
    // is refused by name, and the commands around a refused exec still run.
    WriteText(user / "self.cfg", "app_test_count\nexec self.cfg\napp_test_value self\n");
    // Has its commands on one line, parted by semicolons: a refused exec must not throw away the
    // rest of the line, so three refusals are expected from one run.
    WriteText(user / "thrice.cfg", "app_test_count;exec thrice.cfg;exec thrice.cfg;exec thrice.cfg\n");
    WriteText(user / "ping.cfg", "app_test_count\nexec pong.cfg\n");
    WriteText(user / "pong.cfg", "app_test_count\nexec ping.cfg\napp_test_value pingpong\n");
    // Both spellings mean this same file. They are recognised despite "./", the doubled slash, the
    // other case and the backslash, so the comparison cannot be on the name as typed.
    WriteText(user / "sub" / "spelled.cfg", "app_test_count\nexec ./SUB//Spelled.CFG\nexec sub\\spelled.cfg\n");
    // For each starting file: how many files run, the name quoted in the refusal and the number of
    // refusals. ping.cfg runs ping and pong, and the second ping is refused, so it has 2 runs and
    // 1 refusal. The message quotes the name as it was written in the exec line.
    struct Case {
        const char* file;
        int32 runs;
        const char* refused;
        size_t refusals;
    } cases[] = {
        {"self.cfg", 1, "self.cfg", 1},
        {"thrice.cfg", 1, "thrice.cfg", 3},
        {"ping.cfg", 2, "ping.cfg", 1},
        {"sub/spelled.cfg", 1, "./SUB//Spelled.CFG", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        app_test_value.Set("start");
        sExecCount = 0;
        bool result = false;
        const std::string out = CaptureOut([&] { result = zadPlatform::cApp->ExecConfigFile(c.file); });
        // A refusal further in does not make the outer call fail: the file asked for was found and
        // run.
        EXPECT_TRUE(result);
        EXPECT_EQ(sExecCount, c.runs);
        EXPECT_NE(out.find(std::string("refusing to execute \"") + c.refused + "\": it is already being executed"),
                  std::string::npos)
            << out;
        EXPECT_EQ(Count(out, "refusing to execute"), c.refusals) << out;
    }
    // The last case does not set the cvar, so it still holds "start". That gives the next call a
    // known value to change to "self", which happens only if the line after the refused exec still
    // runs.
    EXPECT_STREQ(app_test_value.GetString(), "start");
    CaptureOut([] { zadPlatform::cApp->ExecConfigFile("self.cfg"); });
    EXPECT_STREQ(app_test_value.GetString(), "self");

    // The same file executed one after another (not inside itself) runs each time.
    WriteText(user / "plain.cfg", "app_test_count\n");
    // Once a file has ended it no longer counts as being executed, so the second exec of plain.cfg
    // is allowed. The empty output below shows that nothing was refused.
    WriteText(user / "twice.cfg", "exec plain.cfg;exec plain.cfg\n");
    sExecCount = 0;
    const std::string out = CaptureOut([] { zadPlatform::cApp->ExecConfigFile("twice.cfg"); });
    EXPECT_EQ(sExecCount, 2) << out;
    EXPECT_EQ(out, "");
}

TEST_F(PlatformAppFiles, ExecNestingIsLimitedAndTheDeeperExecIsRefusedByName)
{
    RegisterCountCommand();
    // Seventeen different files, each executing the next.
    for (int i = 0; i < 17; ++i) {
        // n0 to n15 each end by executing the next, and n16 executes nothing. Started from n0, n15
        // is the sixteenth level and n16 would be the seventeenth.
        WriteText(user / ("n" + std::to_string(i) + ".cfg"),
                  "app_test_count\n" + (i < 16 ? "exec n" + std::to_string(i + 1) + ".cfg\n" : std::string()));
    }
    bool result = false;
    const std::string out = CaptureOut([&] { result = zadPlatform::cApp->ExecConfigFile("n0.cfg"); });
    EXPECT_TRUE(result);
    // n0 to n15 ran. The refusal stops only n16, and the call as a whole still succeeds.
    EXPECT_EQ(sExecCount, 16);
    EXPECT_NE(out.find("refusing to execute \"n16.cfg\": configuration files are nested more than 16 deep"),
              std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "one refusal: " << out;
    // The depth is back to zero afterwards: the deepest file runs on its own.
    EXPECT_TRUE(zadPlatform::cApp->ExecConfigFile("n16.cfg"));
}

TEST_F(PlatformAppFiles, OneExecRunsABoundedNumberOfFiles)
{
    RegisterCountCommand();
    // Ten levels of files each executing the next level twice: 1023 files without a bound.
    for (int i = 0; i < 10; ++i) {
        // Level i is reached 2^i times, so the files would add up to 1 + 2 + 4 + ... + 512 = 1023.
        // Ten levels stay below the nesting limit of 16, and no file executes itself, so only the
        // bound on the number of files can stop the run.
        const std::string next = "exec t" + std::to_string(i + 1) + ".cfg\n";
        WriteText(user / ("t" + std::to_string(i) + ".cfg"), "app_test_count\n" + (i < 9 ? next + next : ""));
    }
    struct Case {
        const char* how;
        // The bound has to hold for a direct call as well as for the console command.
        std::function<void()> run;
    } cases[] = {
        {"ExecConfigFile", [] { zadPlatform::cApp->ExecConfigFile("t0.cfg"); }},
        {"the exec command", [] { Cmd_Execute("exec t0.cfg\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        sExecCount = 0;
        const std::string out = CaptureOut(c.run);
        EXPECT_EQ(sExecCount, 256);
        EXPECT_NE(out.find("and any further file: one exec has already run 256 configuration files"), std::string::npos)
            << out;
        // Hundreds of execs are skipped after the 256th file, but they share one warning, so the
        // log is not flooded.
        EXPECT_EQ(Count(out, "refusing to execute"), 1u) << "one warning for the whole exec: " << out;
    }
    // A small exec after it runs in full.
    sExecCount = 0;
    CaptureOut([] { zadPlatform::cApp->ExecConfigFile("t7.cfg"); });
    // t7 runs once, t8 twice and t9 four times, 7 in all. The count of files starts afresh with
    // each outer exec; if it carried over, this one would be refused at once.
    EXPECT_EQ(sExecCount, 7);
}

// A configuration file in the per-user folder far longer than any configuration (4 TiB, sparse) is
// refused by name without being read, and the search goes on as if it were not there: the base
// path's copy runs, and with no other copy the caller's defaults follow.
TEST_F(PlatformAppFiles, AHugeUserConfigurationIsRefusedByNameAndTheSearchGoesOn)
{
    zadPlatformApp* app = zadPlatform::cApp;
    for (const char* name : {"huge.cfg", "alone.cfg"}) {
        WriteText(user / name, "app_test_value huge\n");
        // Growing the file this way writes no data, so it takes hardly any disk space. Its first
        // line is still a valid command, so if the file were read the cvar would become "huge".
        // The cast is needed because 4 << 40 does not fit in an int.
        fs::resize_file(user / name, uintmax_t(4) << 40);
    }
    WriteText(root / "base" / "huge.cfg", "app_test_value base\n");
    const std::string refused = "is not read: a configuration file may hold at most 1048576 bytes\n";
    // The search ends in the packages (none mounted here).
    CaptureOut([&] {
        zad::cPakFile->Init();
        // Set after Init, so that the base path's copy of huge.cfg is found in this test's folder.
        kf_basepath.Set((root / "base").c_str());
    });
    struct Case {
        const char* name;
        bool ran;
        const char* value;
    } cases[] = {{"huge.cfg", true, "base"}, {"alone.cfg", false, "start"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_test_value.Set("start");
        // Starts as the opposite of what is expected, so the check passes only if the call really
        // gives the right answer.
        bool result = !c.ran;
        const std::string out = Unstamped(CaptureOut([&] { result = app->ExecConfigFile(c.name); }));
        EXPECT_EQ(result, c.ran);
        EXPECT_STREQ(app_test_value.GetString(), c.value);
        // The warning gives the full path, which tells the player which of several files with this
        // name was passed over.
        EXPECT_NE(out.find("Warning: " + (user / c.name).string() + " " + refused), std::string::npos) << out;

        // ReadConfigFile follows the same search as ExecConfigFile. When it finds nothing it
        // leaves the caller's text as it was, so defaults put there beforehand survive.
        zadStr text("unchanged");
        const std::string readOut = Unstamped(CaptureOut([&] { result = app->ReadConfigFile(c.name, text); }));
        EXPECT_EQ(result, c.ran);
        EXPECT_STREQ(text.c_str(), c.ran ? "app_test_value base\n" : "unchanged");
        EXPECT_NE(readOut.find((user / c.name).string() + " " + refused), std::string::npos) << readOut;
    }
    CaptureOut([] { zad::cPakFile->Shutdown(); });
}

TEST_F(PlatformAppFiles, ExecTellsAFileThatCannotBeReadFromOneThatIsMissing)
{
    // A package whose copy of damaged.cfg fails its CRC-32 check: the warning says why, and never
    // "not found".
    const fs::path zipDir = root / "zip";
    const std::string content = "app_test_value damaged\n";
    WriteText(zipDir / "damaged.cfg", content);
    // -0 stores the file without compression, so its text stands unchanged in the archive and can
    // be found and altered below.
    ASSERT_EQ(std::system(("cd '" + zipDir.string() + "' && zip -q -0 ../pack.zpf damaged.cfg").c_str()), 0);
    std::string bytes = ReadText(root / "pack.zpf");
    const size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // Turns the fifth character, the first "t" of "app_test_value", into "T". The length stays the
    // same and the archive's structure is untouched, so only the checksum disagrees.
    bytes[at + 4] ^= 0x20;
    WriteText(root / "pack.zpf", bytes);
    CaptureOut([&] {
        zad::cPakFile->Init();
        kf_basepath.Set((root / "base").c_str());
        zad::cPakFile->LoadZipFile((root / "pack.zpf").c_str(), false);
    });
    app_test_value.Set("start");
    bool result = true;
    const std::string out = Unstamped(CaptureOut([&] { result = zadPlatform::cApp->ExecConfigFile("damaged.cfg"); }));
    CaptureOut([] { zad::cPakFile->Shutdown(); });
    EXPECT_FALSE(result);
    // The damaged text must not be run even in part.
    EXPECT_STREQ(app_test_value.GetString(), "start");
    // The warning names the configuration file and the package it came from, so that the broken
    // archive can be found.
    EXPECT_NE(out.find("Warning: damaged.cfg cannot be read: damaged.cfg in " + (root / "pack.zpf").string() + ": "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("fails its CRC-32 check"), std::string::npos) << out;
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
}

TEST_F(PlatformAppFiles, WriteUserConfigWritesBindingsThenArchivedCvarsIntoTheUserFolder)
{
    // An existing file, so the test also shows that writing replaces the old contents and does not
    // add to them.
    WriteText(user / "zadengine.cfg", "old contents\n");
    Key_Bind(Key_FromName("F7"), "echo hello");
    v_width.Set("1111");
    CaptureOut([] { Cmd_Execute("writeuserconfig\n"); });
    const std::string text = ReadText(user / "zadengine.cfg");
    // The key is bound as "F7" and written in lower case. Lines end in "\r\n", which ReadText
    // keeps because it reads in binary mode.
    const size_t bind = text.find("bind f7 \"echo hello\"\r\n");
    const size_t seta = text.find("seta v_width \"1111\"\r\n");
    EXPECT_NE(bind, std::string::npos) << text;
    EXPECT_NE(seta, std::string::npos) << text;
    EXPECT_LT(bind, seta);
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    // v_displayrestart has no CVF_ARCHIVE flag, so it must not be saved.
    EXPECT_EQ(text.find("v_displayrestart"), std::string::npos);
    // The last binding stands before the first cvar, so the two groups do not mix.
    EXPECT_LT(text.rfind("bind "), text.find("seta "));
    // Only the finished file is left in the folder.
    int files = 0;
    // A temporary file left behind would raise the count to 2. The folder is new for this test, so
    // nothing else can be in it.
    for (const auto& entry : fs::directory_iterator(user)) {
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(zadPlatform::cApp->ConfigFileExists("zadengine.cfg"));
    // Bindings and cvars outlive the fixture, so both are put back for the tests that follow.
    Key_Unbind(Key_FromName("F7"), "echo hello");
    v_width.Set(v_width.defaultValue);
}

TEST_F(PlatformAppFiles, WriteConfigFallsBackToTheBasePathAndWarnsWhenNothingIsWritable)
{
    // The per-user folder is replaced by a plain file, so nothing can be created inside it.
    fs::remove_all(user);
    // When the path ends in a slash, as SDL's preference path does, parent_path is the folder
    // itself without the slash. The plain file thus takes the name of the folder just removed.
    WriteText(user.parent_path(), "not a folder");
    zadPlatform::cApp->WriteConfigFile("fallback.cfg");
    EXPECT_NE(ReadText(root / "base" / "fallback.cfg").find("seta v_width"), std::string::npos);

    // With the per-user folder still blocked, the second place now lies in folders that do not
    // exist. They are not created for it, so both attempts fail and the warning is the only
    // output.
    kf_basepath.Set((root / "nowhere" / "deeper").c_str());
    const std::string out = CaptureOut([] { zadPlatform::cApp->WriteConfigFile("fallback.cfg"); });
    EXPECT_EQ(Unstamped(out), "zadPlatformApp::WriteConfigFile - Unable to write configuration file\n");
}

// A configuration written whole whose rename over the old file fails is not written: the player is
// told, as when no folder takes it.
TEST_F(PlatformAppFiles, AConfigurationThatCannotBePutInPlaceWarns)
{
    zadTest::FolderInTheWayFiles files("zadengine.cfg");
    const std::string out = CaptureOut([] { zadPlatform::cApp->WriteConfigFile("zadengine.cfg"); });
    EXPECT_EQ(files.Blocked(), 1);
    EXPECT_EQ(Unstamped(out), "zadPlatformApp::WriteConfigFile - Unable to write configuration file\n");
    // The folder that stood in the way is still there: a failed rename must not remove what holds
    // the name.
    EXPECT_TRUE(fs::is_directory(user / "zadengine.cfg"));
}

// ---------------------------------------------------------------------------------------------
// Main

namespace {
// Throws from Init, which Main calls, so that each catch branch can be reached: kind 0 a standard
// exception, 1 the engine's own type, any other value an int.
struct ThrowingEngine : zadEngine {
    int kind = 0;
    bool Init() override
    {
        if (kind == 0) {
            throw std::runtime_error("boom");
        }
        if (kind == 1) {
            throw zadException("game broke");
        }
        // An int matches neither exception type, so only a catch-all handler can take it.
        throw 5;
    }
};

// Gets through Init and ends the process in Run, so control never comes back to Main and no window
// or game loop is needed.
struct RecordingEngine : zadEngine {
    bool Init() override
    {
        zadPlatform::cApp->Print("engine init\n");
        return true;
    }
    void Run() override
    {
        std::fprintf(stderr, "to stderr\n");
        // _Exit does not flush stdio buffers, so both streams are flushed by hand; otherwise the
        // files could be empty when the parent reads them.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
};

// Prints during Run and then ends the process at once, as a hang that gets killed would.
struct AbruptEngine : zadEngine {
    // Leaves out the flush that RecordingEngine does. The line reaches the file only if Print has
    // already written it out by then.
    void Run() override
    {
        zadPlatform::cApp->Print("last words\n");
        std::_Exit(0);
    }
};

// Prints a long run's worth of numbered lines during Run, then ends the process.
struct FloodingEngine : zadEngine {
    bool Init() override
    {
        zadPlatform::cApp->Print("engine init\n");
        return true;
    }
    void Run() override
    {
        for (int i = 0; i < kLines; ++i) {
            // The number has a fixed width, so every line has 28 bytes: 10 of stamp, 17 of text
            // and the line end. 20000 lines make 560000 bytes, more than eight times the 65536 the
            // tests allow per file.
            zadPlatform::cApp->Print("flood line %06d\n", i);
        }
        std::fflush(stdout);
        std::_Exit(0);
    }
    static constexpr int kLines = 20000;
};

// Runs Main in the working directory dir (a child process runs this).
void RunMainIn(const fs::path& dir, zadEngine* engine)
{
    // The exit codes tell failures apart: 9 means the folder could not be entered, 8 at the end
    // means Main returned. Neither is a code the tests expect.
    if (chdir(dir.c_str()) != 0) {
        std::_Exit(9);
    }
    // Changes the global engine in the child only; the test process that started it keeps its own.
    zad::cEngine = engine;
    // The splash window looks for its picture in the package file system.
    zad::cPakFile->Init();
    // Static, so the arguments stay valid until the process ends, whatever keeps a pointer to
    // them.
    static char arg0[] = "game";
    static char* argv[] = {arg0, nullptr};
    zadPlatform::cApp->Main(1, argv);
    std::_Exit(8);
}
} // namespace

TEST_F(PlatformAppFiles, MainRedirectsTheStandardStreamsIntoTheWorkingDirectory)
{
    RecordingEngine engine;
    // The empty pattern accepts any stderr, because Main sends that stream to a file, which is
    // read below.
    EXPECT_EXIT(RunMainIn(root, &engine), testing::ExitedWithCode(0), "");
    const std::string out = ReadText(root / "stdout.txt");
    // The match covers the entire file: Init's line comes first, then the note that the session
    // runs, and nothing else.
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: engine init\n"
                                                 "[0-9]{2}:[0-9]{2}:[0-9]{2}: Running game session\n")))
        << out;
    EXPECT_EQ(ReadText(root / "stderr.txt"), "to stderr\n");
}

// Shows that printed lines are in the file even though the process ends without flushing or
// closing it.
TEST_F(PlatformAppFiles, TheLogKeepsEveryLinePrintedBeforeAnAbruptEnd)
{
    AbruptEngine engine;
    EXPECT_EXIT(RunMainIn(root, &engine), testing::ExitedWithCode(0), "");
    const std::string out = ReadText(root / "stdout.txt");
    EXPECT_NE(out.find("Running game session\n"), std::string::npos) << out;
    EXPECT_NE(out.find("last words\n"), std::string::npos) << out;
}

// A log that outgrows its limit is moved aside to one older copy, and each new file begins with the
// session's first lines: two files of at most the limit, however long the run, and the lines
// go on from one file to the next.
TEST_F(PlatformAppFiles, TheLogFileIsBoundedAndKeepsTheSessionsFirstLines)
{
    // 64 << 10 is 65536, the number that the note in the log has to show.
    constexpr uint64 kLimit = 64 << 10;
    FloodingEngine engine;
    EXPECT_EXIT(
        {
            zadPlatform::cApp->m_qwLogFileLimit = kLimit;
            RunMainIn(root, &engine);
        },
        testing::ExitedWithCode(0), "");
    std::vector<fs::path> logs;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        // rfind with start position 0 tests for a prefix. It collects every log file by name, so a
        // third copy would be noticed.
        if (entry.path().filename().string().rfind("stdout", 0) == 0) {
            logs.push_back(entry.path().filename());
        }
    }
    // A directory listing has no fixed order. Sorted, "stdout.1.txt" comes first, since "1" sorts
    // before "t".
    std::sort(logs.begin(), logs.end());
    ASSERT_EQ(logs, (std::vector<fs::path>{"stdout.1.txt", "stdout.txt"}));

    // The numbers of the flood lines of a file after its note, in order.
    const auto numbersAfterNote = [](const std::string& text) {
        std::vector<int> numbers;
        // The lines above the note are the repeated beginning of the session and must stay out of
        // the count. The older copy has a note as well, because the flood fills the limit several
        // times and that copy was itself begun after a move.
        const size_t note = text.find("The log reached 65536 bytes: the lines before this one are in stdout.1.txt\n");
        EXPECT_NE(note, std::string::npos);
        // substr throws for npos, so a missing note falls back to the start of the text; the
        // failed check above has already reported it.
        std::istringstream in(text.substr(note == std::string::npos ? 0 : note));
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("flood line ");
            if (at != std::string::npos) {
                // 11 is the length of "flood line ", and atoi reads the padded digits as decimal,
                // "000123" as 123.
                numbers.push_back(std::atoi(line.c_str() + at + 11));
            }
        }
        return numbers;
    };
    const std::string older = ReadText(root / "stdout.1.txt");
    const std::string newer = ReadText(root / "stdout.txt");
    const std::vector<int> olderNumbers = numbersAfterNote(older);
    const std::vector<int> newerNumbers = numbersAfterNote(newer);
    for (const std::string* text : {&older, &newer}) {
        EXPECT_LE(text->size(), kLimit);
        // The session's first lines, then its first flood lines, begin the file.
        EXPECT_TRUE(std::regex_search(*text, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2}: engine init\n"
                                                        "[0-9]{2}:[0-9]{2}:[0-9]{2}: Running game session\n"
                                                        "[0-9]{2}:[0-9]{2}:[0-9]{2}: flood line 000000\n")))
            << text->substr(0, 200);
    }
    // The older copy was full when it was moved aside.
    EXPECT_GT(older.size(), kLimit - 100);
    // The comparisons below call front and back, which must not be used on an empty vector.
    ASSERT_FALSE(olderNumbers.empty());
    ASSERT_FALSE(newerNumbers.empty());
    for (const std::vector<int>* numbers : {&olderNumbers, &newerNumbers}) {
        for (size_t i = 1; i < numbers->size(); ++i) {
            // Within one file the numbers rise by exactly one, so no line was dropped or written
            // twice.
            ASSERT_EQ((*numbers)[i], (*numbers)[i - 1] + 1);
        }
    }
    // No line lost between the two files, and the last line printed is in the newer.
    EXPECT_EQ(newerNumbers.front(), olderNumbers.back() + 1);
    // The newest line is number 19999, because counting starts at 0.
    EXPECT_EQ(newerNumbers.back(), FloodingEngine::kLines - 1);
}

// Where the full log cannot be moved aside (a folder holds its older copy's name), the file is
// begun again all the same, and says that the lines before are lost: the log stays bounded.
TEST_F(PlatformAppFiles, ALogThatCannotBeMovedAsideIsBegunAgain)
{
    constexpr uint64 kLimit = 64 << 10;
    // WriteText makes stdout.1.txt a folder with a file in it. A plain file cannot be renamed over
    // a folder, so moving the log aside fails.
    WriteText(root / "stdout.1.txt" / "kept.txt", "kept");
    FloodingEngine engine;
    EXPECT_EXIT(
        {
            zadPlatform::cApp->m_qwLogFileLimit = kLimit;
            RunMainIn(root, &engine);
        },
        testing::ExitedWithCode(0), "");
    const std::string log = ReadText(root / "stdout.txt");
    EXPECT_LE(log.size(), kLimit);
    // The stamp "hh:mm:ss" takes positions 0 to 7, so the match has to begin at 8. Searching
    // backwards from 16 keeps later lines out, and the file is thus shown to begin with the
    // session's first line.
    EXPECT_EQ(log.rfind(": engine init\n", 16), 8u) << log.substr(0, 200);
    EXPECT_NE(log.find("The log reached 65536 bytes: the lines before this one are lost (it could not be moved "
                       "aside)\n"),
              std::string::npos);
    EXPECT_NE(log.find("flood line 019999\n"), std::string::npos);
    // The folder in the way and its contents are left alone.
    EXPECT_EQ(ReadText(root / "stdout.1.txt" / "kept.txt"), "kept");
}

TEST_F(PlatformAppFiles, MainTurnsEveryExceptionIntoAFatalError)
{
    struct Case {
        int kind;
        const char* text;
    };
    // kind 2 stands for the int that ThrowingEngine throws; its message carries no detail, because
    // a catch-all handler has no object to ask.
    const Case cases[] = {
        {0, "Error - Standard exception caught in zadPlatformApp::Main: boom\n"},
        {1, "Error - Game-specific exception caught in zadPlatformApp::Main: game broke\n"},
        {2, "Error - Unknown C++ exception caught in zadPlatformApp::Main\n"},
    };
    for (const Case& c : cases) {
        ThrowingEngine engine;
        engine.kind = c.kind;
        EXPECT_EXIT(RunMainIn(root, &engine), testing::ExitedWithCode(3), "");
        const std::string err = ReadText(root / "stderr.txt");
        // The text has to stand at the very start of the file. The cases share one folder, so this
        // also shows that a new run replaces stderr.txt and does not append to it.
        EXPECT_EQ(err.rfind(c.text, 0), 0u) << err;
        // Skips the 8 characters of "Error - ": the log in stdout.txt holds the message without
        // that prefix.
        EXPECT_NE(ReadText(root / "stdout.txt").find(std::string(c.text).substr(8)), std::string::npos);
    }
}

// ---------------------------------------------------------------------------------------------
// Operating-system services

TEST(PlatformAppLinux, LocaleComesFromTheEnvironment)
{
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* expected;
    };
    // LC_ALL goes before LANG, but an empty LC_ALL counts as not set. The part from "." or "@" on
    // is cut and "_" becomes "-", so "pt_BR@x" gives "pt-BR". "C", no value at all and a name not
    // of the form xx_YY all give "en-US".
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", "de-DE"}, {"fr_CA", "de_DE.UTF-8", "fr-CA"}, {nullptr, "C", "en-US"},
        {nullptr, nullptr, "en-US"},       {"pt_BR@x", nullptr, "pt-BR"},     {nullptr, "english_long", "en-US"},
        {"", "sv_SE.UTF-8", "sv-SE"},
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedLang = std::getenv("LANG");
    // Copied at once, because setenv and unsetenv may invalidate the pointers that getenv
    // returned. After the loop those pointers are used only to tell set from not set.
    const std::string all = savedAll ? savedAll : "", lang = savedLang ? savedLang : "";
    for (const Case& c : cases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_STREQ(zadPlatform::cApp->GetLocale(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
    savedAll ? setenv("LC_ALL", all.c_str(), 1) : unsetenv("LC_ALL");
    savedLang ? setenv("LANG", lang.c_str(), 1) : unsetenv("LANG");
}

TEST(PlatformAppLinux, LocalTimeAndPathsAndLibraries)
{
    zadPlatformApp* app = zadPlatform::cApp;
    zadLocalTime t;
    app->GetLocalTime(t);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Both sides follow the C library's tm: years count from 1900 and months from 0.
    EXPECT_EQ(t.year, tm.tm_year);
    EXPECT_EQ(t.month, tm.tm_mon);
    EXPECT_GE(t.day, 1);
    // Counts the line end, which is part of the text: 24 visible characters and "\n".
    EXPECT_EQ(t.text.Length(), 25); // "Sun Dec 13 19:31:08 2026\n"

    const char* base = app->GetBasePath();
    ASSERT_NE(base, nullptr);
    // Compares pointers, not text: the second call has to return the same stored string.
    EXPECT_EQ(base, app->GetBasePath()); // asked once
    // The closing slash lets callers append a file name directly, as the next line does.
    EXPECT_EQ(base[std::strlen(base) - 1], '/');
    // Looks for a file of this name in the base path, so the name here has to follow if the test
    // program is renamed.
    EXPECT_TRUE(fs::exists(std::string(base) + "platform_test_platformApp"));

    EXPECT_EQ(app->GetCPUCount(), int32(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_STREQ(app->GetPlatformName(), "Standard PC Platform");

    // Needs zlib's runtime library on the machine, found by name through the loader's usual
    // search.
    void* lib = app->LoadLibrary("libz.so.1");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(app->GetLibraryFunction(lib, "zlibVersion"), nullptr);
    // An unknown function gives null and leaves the library usable, and a library that cannot be
    // loaded also gives null. Callers have to check both results.
    EXPECT_EQ(app->GetLibraryFunction(lib, "noSuchFunction"), nullptr);
    app->UnloadLibrary(lib);
    EXPECT_EQ(app->LoadLibrary("/no/such/library.so"), nullptr);
}

TEST(PlatformAppLinux, ScriptsReadTheWindowSize)
{
    zadPlatformApp* app = zadPlatform::cApp;
    // Sets the fields directly, as no window is opened here. The script functions have to read
    // them from the application at the time of the call.
    app->m_width = 640;
    app->m_height = 480;
    EXPECT_EQ(App_VideoWidth(), 640);
    EXPECT_EQ(App_VideoHeight(), 480);
    // Back to 0, so that later tests do not see a window size that no window has.
    app->m_width = 0;
    app->m_height = 0;
}
