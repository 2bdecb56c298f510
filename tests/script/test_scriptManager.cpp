// The script manager: start-up and the core build (its prompt, its fatal errors), the main
// context, the console commands call, callfile, scriptmem and statscripts, and the time budget
// and call-stack bound of a call.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "renderer/renderer.h"
#include "support/scriptHelpers.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace scriptTest;

namespace {

// Starts nothing by itself, unlike the bindings fixture: each test sets its cvars, environment,
// prompt answers and pak files first and then calls StartWith with its own core script. Start-up
// is the thing under test here, so it has to happen inside the test body, where a FatalError can
// be expected.
class ScriptManagerTest : public ScriptFixture {
protected:
    std::string CoreScript() const override { return m_core; }
    // Left empty on purpose, so that no core script is built before the test has chosen one.
    void SetUp() override {}
    void StartWith(const std::string& core)
    {
        // CoreScript returns this member, so it must be set before Start, as must the pak file.
        m_core = core;
        m_pak->Add("scripts/main.txt", core);
        Start();
    }
    std::string m_core;
};

TEST_F(ScriptManagerTest, ACoreScriptWithoutMainStartsQuietly)
{
    // A global is enough for a core script. Having no main is not an error, and the module is
    // kept.
    StartWith("int counter = 3;\n");
    EXPECT_TRUE(m_app.Contains("Script System Initialized\n"));
    EXPECT_TRUE(m_app.errors.empty());
    EXPECT_NE(manager().GetModule(), nullptr);
}

TEST_F(ScriptManagerTest, IncludesAndMacrosOfTheCoreScriptWork)
{
    // The header has to be in the pak before the build. The include names only "core.h", yet finds
    // scripts/core.h, next to main.txt.
    m_pak->Add("scripts/core.h", "#define GREETING \"from the header\"\n");
    StartWith("#include \"core.h\"\nvoid main(void) { App.Print(GREETING); }\n");
    EXPECT_TRUE(m_app.Contains("from the header\n"));
}

TEST_F(ScriptManagerTest, ACompileErrorOutsideDeveloperModeEndsTheRunNamingThePlace)
{
    ScopedCvarValue dev(developer, "0");
    EXPECT_THROW(StartWith("void main(void)\n{\n    undefinedCall();\n}\n"), FatalError);
    ASSERT_EQ(m_app.errors.size(), 1u);
    EXPECT_NE(m_app.errors[0].find("main (3, 5) : No matching symbol 'undefinedCall'"), std::string::npos)
        << m_app.errors[0];
    EXPECT_TRUE(m_app.boxes.empty());
}

TEST_F(ScriptManagerTest, TheRecompilePromptRebuildsOnYesAndEndsOnNo)
{
    ScopedCvarValue dev(developer, "1");
    // The prompt is skipped when this variable is set, so a value inherited from the shell must
    // not reach the test.
    unsetenv("ZAD_NONINTERACTIVE");
    // The answers are used in order: 0 is Yes and rebuilds, 1 is No and ends the run. The source
    // does not change in between, so the second build fails as well and brings up the second box.
    m_app.answers = {0, 1};
    // A warning fails the build (warnings count as errors).
    StartWith("void main(void)\n{\n    int a = 1.5f;\n}\n");
    ASSERT_EQ(m_app.boxes.size(), 2u);
    const std::string& box = m_app.boxes[0];
    EXPECT_EQ(box.rfind("Info|", 0), 0u);
    // The warning's line, then the error that follows it.
    const size_t warning = box.find("main (3, ");
    ASSERT_NE(warning, std::string::npos) << box;
    EXPECT_NE(box.find(" : ", warning), std::string::npos) << box;
    // The first newline after the warning must not be the one that opens the prompt, which shows
    // that another message stands between them.
    EXPECT_NE(box.find("\n", warning), box.size() - std::strlen("\n\nRecompile?")) << box;
    EXPECT_EQ(box.substr(box.size() - std::strlen("\n\nRecompile?")), "\n\nRecompile?");
    EXPECT_EQ(m_pak->Reads("scripts/main.txt"), 2); // read anew after Yes
    // Answering No ends the run through the application's shutdown and throws no FatalError, so
    // StartWith returns normally and the checks below can run.
    EXPECT_EQ(m_app.shutdowns, 1);
    EXPECT_EQ(manager().GetModule(), nullptr);
    EXPECT_FALSE(m_app.Contains("Script System Initialized"));
}

TEST_F(ScriptManagerTest, WithoutAUserThePromptEndsTheRun)
{
    ScopedCvarValue dev(developer, "1");
    setenv("ZAD_NONINTERACTIVE", "1", 1);
    EXPECT_THROW(StartWith("void main(void) { nothing(); }\n"), FatalError);
    // The environment belongs to the whole process, so the variable is removed before later tests
    // run. EXPECT_THROW does not leave the test on failure, so this line is reached either way.
    unsetenv("ZAD_NONINTERACTIVE");
    EXPECT_TRUE(m_app.boxes.empty());
    ASSERT_EQ(m_app.errors.size(), 1u);
    // The text that the box would have shown goes into the fatal error instead, question included.
    EXPECT_NE(m_app.errors[0].find("\n\nRecompile?"), std::string::npos);
}

TEST_F(ScriptManagerTest, AnExceptionInMainAtStartUpIsFatal)
{
    EXPECT_THROW(StartWith("void main(void)\n{\n    array<int> a;\n    a[3] = 1;\n}\n"), FatalError);
    ASSERT_EQ(m_app.errors.size(), 1u);
    EXPECT_EQ(m_app.errors[0],
              "Script exception has occured:\nException: Index out of bounds\nFunction: main\nLine: 4\n"
              "Column: 5\nSection: main");
}

// The global calls lives as long as the core module, so the number hello prints shows whether the
// module has survived between commands. The other functions each fail or linger in their own way:
// a bad index, an endless loop, endless recursion and a delay.
const char* const kCallScript = R"(
int calls = 0;
void main(void) {}
void hello(void) { App.Print(zStr("hello ") + (++calls)); }
void thrower(void) { array<int> a; a[1] = 2; }
void runaway(void) { int n = 0; while (true) { n++; } }
int deep(int n) { return deep(n + 1) + 1; }
void recurse(void) { deep(0); }
void usesDelay(void) { delay(5.0f); App.Print("delay did nothing here"); }
)";

TEST_F(ScriptManagerTest, CallRunsCoreFunctionsAndSurvivesTheirFaults)
{
    StartWith(kCallScript);
    manager().SetCallBudget(0.05);
    m_app.log.clear();
    Cmd_Execute("call\n");
    EXPECT_EQ(m_app.log, "Usage: call <\"function name\">\n");
    m_app.log.clear();
    Cmd_Execute("call nosuchfunction\n");
    // An unknown function name is ignored without a message.
    EXPECT_EQ(m_app.log, "");
    Cmd_Execute("call hello\ncall hello\n");
    EXPECT_EQ(m_app.log, "hello 1\nhello 2\n");
    struct Case {
        const char* command;
        // A part of the text expected in the log. In the last row it is ordinary output and not a
        // warning, because delay does not hold up a function run by call.
        const char* warning;
        double budget;
    };
    // The recursion gets a budget of 30 so that the bound on the call stack stops it before time
    // runs out. The endless loop has only the budget to stop it, so that one is kept small.
    const Case kCases[] = {
        {"call thrower\n", "warning: Script exception has occured:\nException: Index out of bounds\nFunction: thrower",
         0.05},
        {"call runaway\n", "warning: Script function void runaway() ran longer than its time budget and was stopped\n",
         0.05},
        {"call recurse\n", "Exception: Stack overflow", 30.0},
        {"call usesDelay\n", "delay did nothing here\n", 0.05},
    };
    for (const Case& c : kCases) {
        manager().SetCallBudget(c.budget);
        m_app.log.clear();
        Cmd_Execute(c.command);
        EXPECT_TRUE(m_app.Contains(c.warning)) << c.command << m_app.log;
        EXPECT_TRUE(m_app.errors.empty());
    }
    m_app.log.clear();
    Cmd_Execute("call hello\n");
    // The count goes on from 2 to 3, so none of the faults reset the module or left the context
    // unusable.
    EXPECT_EQ(m_app.log, "hello 3\n");
}

// Gives callfile a real directory as its base path. The provider is set before start-up and reset
// only after the base TearDown, and the directory is deleted last, so the path stays valid for as
// long as the script system may ask for it.
class CallFileTest : public ScriptManagerTest {
protected:
    void SetUp() override
    {
        // The process id keeps test runs that go on at the same time out of each other's files.
        m_dir = std::filesystem::temp_directory_path() / ("scriptCallFile" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "tools");
        sCallFileBase = m_dir.string();
        // The lambda captures nothing, so the path has to come from a static member. That also
        // keeps the returned pointer valid after the call.
        SetBasePathProvider([] { return sCallFileBase.c_str(); });
        StartWith(kCallScript);
    }
    void TearDown() override
    {
        ScriptManagerTest::TearDown();
        SetBasePathProvider(nullptr);
        std::filesystem::remove_all(m_dir);
    }
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the next command reads it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }
    bool ModuleExists(const char* name)
    {
        // This flag makes the engine look without creating, so the question does not itself bring
        // the module into being.
        return manager().GetEngine()->GetModule(name, asGM_ONLY_IF_EXISTS) != nullptr;
    }

    static inline std::string sCallFileBase;
    std::filesystem::path m_dir;
};

// Follows one module through its life. It is named after the file without directory and extension,
// is thrown away after a finished call, and stays when the function asked for is not found.
TEST_F(CallFileTest, OutcomesAndModuleReuse)
{
    ScopedCvarValue dev(developer, "1");
    Write("tools/test.txt", "void ok(void) { App.Print(\"first text\"); }\n");
    m_app.log.clear();
    Cmd_Execute("callfile tools/test.txt\n");
    EXPECT_EQ(m_app.log, "Usage: callfile <\"file name\"> <\"function name\">\n");
    m_app.log.clear();
    Cmd_Execute("callfile tools/test.txt ok\n");
    EXPECT_EQ(m_app.log, "first text\n");
    EXPECT_FALSE(ModuleExists("test")); // finished: discarded
    m_app.log.clear();
    Cmd_Execute("callfile tools/test.txt missing\n");
    EXPECT_EQ(m_app.log, "warning: No function declared as void missing(void)\n");
    EXPECT_TRUE(ModuleExists("test"));
    // The kept module is used again: the edited file is not read.
    Write("tools/test.txt", "void ok(void) { App.Print(\"second text\"); }\n");
    m_app.log.clear();
    Cmd_Execute("callfile tools/test.txt ok\n");
    EXPECT_EQ(m_app.log, "first text\n");
    // The finished call has now discarded the old module as well, so the edited text would be read
    // the next time.
    EXPECT_FALSE(ModuleExists("test"));
    m_app.log.clear();
    Cmd_Execute("callfile tools/none.txt ok\n");
    EXPECT_EQ(m_app.log, "warning: No file named tools/none.txt\n");
}

TEST_F(CallFileTest, BrokenOrForbiddenFilesAreWarnings)
{
    ScopedCvarValue dev(developer, "1");
    manager().SetCallBudget(0.05);
    Write("tools/broken.txt", "void ok(void) { App.Print(\"x\") }\n");
    Write("tools/loop.txt", "void ok(void) { for (;;) {} }\n");
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case kCases[] = {
        {"callfile tools/broken.txt ok\n", "warning: tools/broken.txt did not build:\nexternalSection (1, "},
        {"callfile tools/loop.txt ok\n", "warning: Execution of void ok(void) did not finish\n"},
        {"callfile ../etc/passwd ok\n", "is not a relative path below the base path"},
        {"callfile /etc/passwd ok\n", "is not a relative path below the base path"},
    };
    for (const Case& c : kCases) {
        m_app.log.clear();
        Cmd_Execute(c.command);
        EXPECT_TRUE(m_app.Contains(c.expected)) << c.command << m_app.log;
    }
    // A failed build must not leave its module behind, or the next callfile would take it for a
    // kept one and not read the corrected file.
    EXPECT_FALSE(ModuleExists("broken"));
    EXPECT_TRUE(m_app.errors.empty());
}

// A player runs a script file under the base path without developer mode.
TEST_F(CallFileTest, RunsOutsideDeveloperMode)
{
    ScopedCvarValue dev(developer, "0");
    Write("tools/player.txt", "void ok(void) { App.Print(\"player text\"); }\n");
    m_app.log.clear();
    Cmd_Execute("callfile tools/player.txt ok\n");
    EXPECT_EQ(m_app.log, "player text\n");
    EXPECT_FALSE(ModuleExists("player"));
}

TEST_F(ScriptManagerTest, StatScriptsTogglesTheCollectorRows)
{
    StartWith(kCallScript);
    // Rows drawn earlier would spoil the counts below.
    Render_ClearDebugText();
    manager().PrintGCStatistics();
    EXPECT_EQ(Render_GetDebugTextCount(), 0);
    Cmd_Execute("statscripts\n");
    manager().PrintGCStatistics();
    // Five labelled rows and one blank row. ASSERT stops the test here, since the loop below reads
    // all six.
    ASSERT_EQ(Render_GetDebugTextCount(), 6);
    const char* const kLabels[] = {
        "CurrentSize:", "Total Destroyed:", "Total Detected:", "New Objects:", "Total New Destroyed:", ""};
    for (int32 i = 0; i < 6; ++i) {
        EXPECT_STREQ(Render_GetDebugText(i) != nullptr ? Render_GetDebugText(i) : "", kLabels[i]) << i;
    }
    EXPECT_EQ(std::string(Render_GetDebugTextValue(0)).rfind(": ", 0), 0u);
    Cmd_Execute("statscripts\n");
    // The rows drawn while the statistics were on stay until cleared, so without this the count
    // would still be 6.
    Render_ClearDebugText();
    manager().PrintGCStatistics();
    EXPECT_EQ(Render_GetDebugTextCount(), 0);
}

// Reads a file from the source tree, in binary so that line endings stay as they are. A file that
// cannot be opened gives an empty string, which the caller notices because the ready message is
// then absent.
std::string ManagerTestReadSource(const char* relative)
{
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ScriptManagerTest, TheGamesCoreScriptChecksEveryType)
{
    m_pak->Add("scripts/core.h", ManagerTestReadSource("data/scripts/core.h"));
    StartWith(ManagerTestReadSource("data/scripts/main.txt"));
    EXPECT_TRUE(m_app.Contains("Core scripts ready\n"));
    m_app.log.clear();
    Cmd_Execute("call selfcheck\n");
    // The hash is that of "abc" and the angle is 4 minus a full turn, the same figures the
    // bindings tests check.
    EXPECT_EQ(m_app.log, "selfcheck: hash=807794786 select=7 cross=1.000000 distance=4.992238 angle=-2.283185 side=0 "
                         "quat=1.000000 cast=true\n");
}

TEST_F(ScriptManagerTest, ScriptMemPrintsTheHeapInKilobytes)
{
    // Before start-up the script heap holds only this block.
    void* block = zadTaggedMemory::Malloc(1536, zadTaggedMemory::ScriptHeap, __FILE__, __LINE__);
    m_app.log.clear();
    Cmd_Execute("scriptmem\n");
    zadTaggedMemory::Free(block, __FILE__, __LINE__);
    EXPECT_EQ(m_app.log, "Script Memory Usage:\n1kb\n");
}

TEST_F(ScriptManagerTest, ShutdownReleasesTheScriptHeap)
{
    StartWith(kCallScript);
    EXPECT_GT(zadTaggedMemory::GetScriptMemoryUsage(), 0);
    manager().Shutdown();
    // The test has shut the manager down itself, so the fixture's flag is brought into line by
    // hand before the second start.
    m_bStarted = false;
    // Exactly zero is required, so one script block left unfreed fails the test.
    EXPECT_EQ(zadTaggedMemory::GetScriptMemoryUsage(), 0);
    EXPECT_TRUE(m_app.Contains("Shutting down scripting system\n"));
    // And it starts again.
    StartWith(kCallScript);
    m_app.log.clear();
    Cmd_Execute("call hello\n");
    // The count begins at 1 again, because the second start builds a new module with fresh
    // globals.
    EXPECT_EQ(m_app.log, "hello 1\n");
}

} // namespace
