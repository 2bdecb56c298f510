// Level scripts: the directives of ProcessScript, the level module, the pending map-script calls
// with their delays, cancelling and unloading, puke, faults inside map scripts, the weak zActor,
// the trigger event RUNSCRIPT and alpha's own level script.
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/exception.h"
#include "game/actor.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathTrigger.h"
#include "game/level/triggerRunScript.h"
#include "script/scriptGame.h"
#include "support/folderInTheWay.h"
#include "support/scriptHelpers.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace scriptTest;

// This declaration has to stay outside the unnamed namespace below. Inside it, extern would
// declare a different variable with internal linkage, and the one the script manager reads would
// not be reached.
extern zadCvar g_dumpmapscripts;

namespace {

// Each text is loaded under this one path. The file's base name, "test", is the section name that
// appears in the expected warnings.
constexpr const char* kLevelPath = "levels/test/test.script";

class LevelScriptTest : public ScriptFixture {
protected:
    // The base fixture comes first, since Start and the manager depend on it. The call budget is
    // lowered to 0.05 seconds so that the endless loop among the fault scripts is stopped quickly.
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Start();
        manager().SetCallBudget(0.05);
    }
    // The level script is unloaded while the manager and the engine are still up, as suspended
    // calls hold contexts of that engine. The budget is put back because other tests may share the
    // process.
    void TearDown() override
    {
        manager().UnloadLevelScript();
        manager().SetCallBudget(zadScriptManagerLocal::kCallBudgetSeconds);
        ScriptFixture::TearDown();
    }
    // The text replaces whatever the pak held under the path, and loading it takes the place of
    // the former level script. The result is false when the script could not be loaded or built.
    bool Load(const std::string& text)
    {
        m_pak->Add(kLevelPath, text);
        return manager().LoadLevelScript(kLevelPath);
    }
    // Ticks until the log holds text; the tick it appeared on (0 when it never did in limit).
    int TicksUntil(const std::string& text, int limit = 200)
    {
        // One tick runs before the first look, so the smallest answer is 1, even for text that was
        // in the log beforehand. Callers clear the log first if they need the exact tick.
        for (int tick = 1; tick <= limit; ++tick) {
            manager().TickDelayedMapScripts();
            if (m_app.Contains(text)) {
                return tick;
            }
        }
        return 0;
    }
};

// One input for ProcessScript. The meaning of output depends on error: with error set it is a part
// of the exception's message, otherwise a part of the text produced. The section field is only
// checked for cases without an error.
struct ProcessCase {
    const char* name;
    const char* text;
    bool section;       // a section is added
    const char* output; // in the produced text, or the error
    bool error;
};

TEST_F(LevelScriptTest, ProcessScriptDirectives)
{
    const ProcessCase kCases[] = {
        {"only directives and comments", "$script 1\n// a comment\n   \n/* more */\n", false,
         "void mapscript_1_root(zActor @instigator)", false},
        {"blanks after the dollar", "$   script 2 { }\n", true, "void mapscript_2_root(zActor @instigator) { }", false},
        {"dollar before a line break", "$\nscript 1\n", false, "unknown script directive: \n", true},
        {"script and a word", "$script one { }\n", false, "one is not a number", true},
        {"restart without a semicolon", "$script 1 { $restart }\n", false, "Expected a semicolon, but found: }", true},
        {"an unknown directive", "$bogus 3\n", false, "unknown script directive: bogus", true},
        {"dollar in a comment", "// $script 9\nint a;\n", true, "int a;", false},
        {"dollar in a string", "void f() { App.Print(\"$script 5\"); }\n", true, "App.Print(\"$script 5\");", false},
        {"escaped quote in a string", "void f() { App.Print(\"a\\\"$restart\"); }\n", true, "\"a\\\"$restart\"", false},
    };
    for (const ProcessCase& c : kCases) {
        SCOPED_TRACE(c.name);
        m_pak->Add("levels/test/case.script", c.text);
        // GetScriptText holds the text of the scripts processed before as well, so the length is
        // noted here and only what comes after it is searched. Otherwise an earlier case could
        // satisfy this one.
        const size_t before = size_t(manager().GetScriptText().Length());
        // Each case gets a new, empty module, discarded at the end of the loop, so functions such
        // as f in two of the cases do not collide.
        asIScriptModule* module = manager().GetEngine()->GetModule("case", asGM_ALWAYS_CREATE);
        std::string error;
        bool section = false;
        try {
            // A bad directive is reported by an exception, not by the return value. False without
            // an exception means that nothing but directives, blanks and comments was found and so
            // no section was added, although the function header still appears in the text.
            section = manager().ProcessScript("levels/test/case.script", module, true);
        } catch (const zadException& e) {
            error = e.GetMessage();
        }
        if (c.error) {
            EXPECT_NE(error.find(c.output), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(section, c.section);
            const std::string produced = std::string(manager().GetScriptText().c_str()).substr(before);
            EXPECT_NE(produced.find(c.output), std::string::npos) << produced;
        }
        module->Discard();
    }
    EXPECT_TRUE(m_app.errors.empty());
    // A level script starts counting anew: a restart before any script names map script 0.
    ASSERT_TRUE(Load("$script 4 { }\n"));
    // The $restart here has no $script before it. The 4 from the previous load must not survive,
    // or the call would name mapscript_4_root, a function this level does not have.
    ASSERT_TRUE(Load("void f(zActor @instigator) { $restart; }\n"));
    EXPECT_NE(std::string(manager().GetScriptText().c_str())
                  .find("Game.CallDelayedMapScript(\"mapscript_0_root\", instigator, 0);"),
              std::string::npos);
}

const char* const kDelayScript = R"(
$script 1 { App.Print("one ran"); }
$script 11 { App.Print("eleven ran"); }
$script 2 { App.Print("two before"); delay(0.5); App.Print("two after"); }
)";

TEST_F(LevelScriptTest, DelaysRunOnTheirTic)
{
    ASSERT_TRUE(Load(kDelayScript));
    struct Case {
        float delay;
        int tick;
    };
    // A second has 60 tics, so 0.05 s is 3 and 0.5 s is 30. The 0.1 s and 1 s delays take one tic
    // more than the plain product, 7 and 61, and a delay of 0 still waits for the next tic. The
    // numbers are exact on purpose: a change in how the remaining time is counted shows up here.
    const Case kCases[] = {{0.0f, 1}, {0.05f, 3}, {0.1f, 7}, {0.5f, 30}, {1.0f, 61}};
    for (const Case& c : kCases) {
        m_app.log.clear();
        manager().CallDelayedMapScript("mapscript_1_root", nullptr, c.delay);
        EXPECT_EQ(TicksUntil("one ran"), c.tick) << c.delay;
    }
    m_app.log.clear();
    // RunMapScript starts at once, without a tick, and runs up to the delay, so only the first
    // line is in the log. The rest follows on the 30th tick after it.
    manager().RunMapScript(2, nullptr);
    EXPECT_EQ(m_app.log, "two before\n");
    EXPECT_EQ(TicksUntil("two after"), 30);
    // A call that ended during a tick stays in the list until the following one, hence one more
    // tick before the count is 0.
    manager().TickDelayedMapScripts();
    EXPECT_EQ(manager().GetPendingCallCount(), 0);
}

TEST_F(LevelScriptTest, CancelSparesOtherNumbersAndUnloadAbortsSuspendedCalls)
{
    ASSERT_TRUE(Load(kDelayScript));
    // Scripts 1 and 11 wait side by side because their function names begin alike. Cancelling has
    // to match the whole number: a search for "mapscript_1" would also catch "mapscript_11_root".
    manager().DelayMapScript(1, nullptr, 1.0f);
    manager().DelayMapScript(11, nullptr, 1.0f);
    manager().CancelMapScript(1);
    m_app.log.clear();
    EXPECT_EQ(TicksUntil("eleven ran"), 61);
    EXPECT_FALSE(m_app.Contains("one ran"));
    manager().TickDelayedMapScripts(); // the finished call leaves the list

    // Script 2 stops at its delay(0.5), so its context is suspended with the function still on its
    // stack. Unloading has to abort such a context before the module goes, and must take the
    // module out of the engine as well as clear the manager's pointer.
    manager().RunMapScript(2, nullptr);
    ASSERT_EQ(manager().GetPendingCallCount(), 1);
    const zadMapScriptCall* call = manager().GetFirstPendingCall();
    EXPECT_EQ(call->context->GetState(), asEXECUTION_SUSPENDED);
    manager().UnloadLevelScript();
    EXPECT_EQ(manager().GetPendingCallCount(), 0);
    EXPECT_EQ(manager().GetLevelModule(), nullptr);
    EXPECT_EQ(manager().GetEngine()->GetModule("levelScript", asGM_ONLY_IF_EXISTS), nullptr);
    // Nothing left to run or tick.
    manager().TickDelayedMapScripts();
    EXPECT_FALSE(m_app.Contains("two after"));
}

TEST_F(LevelScriptTest, FaultsInMapScriptsAreWarningsAndPlayGoesOn)
{
    ASSERT_TRUE(Load(R"(
$script 1 { App.Print("one ran"); }
$script 4 { array<int> a; a[2] = 1; }
$script 5 { int n = 0; while (true) { n++; } }
$script 6 { delay(Math::Pow(10.0f, 100.0f)); App.Print("six after"); }
$script 7 { delay(-3.0f); App.Print("seven after"); }
)"));
    struct Case {
        int number;
        const char* warning;
    };
    // Columns refer to the produced text, not to the source. The header "void
    // mapscript_4_root(zActor @instigator)" has 41 characters, " { " brings it to 44 and
    // "array<int> a; " to 58, so a[2] begins at column 59. In the source it stands at column 27.
    // For script 6, Pow(10, 100) exceeds the range of a float and gives inf.
    const Case kCases[] = {
        {4, "warning: mapscript_4_root (test, 3, 59): Index out of bounds\n"},
        {5, "warning: Script function mapscript_5_root ran longer than its time budget and was stopped\n"},
        {6, "warning: mapscript_6_root: the delay inf is not a time in seconds; 0 is used\n"},
        {7, "warning: mapscript_7_root: the delay -3 is not a time in seconds; 0 is used\n"},
    };
    for (const Case& c : kCases) {
        m_app.log.clear();
        manager().RunMapScript(c.number, nullptr);
        EXPECT_TRUE(m_app.Contains(c.warning)) << c.number << ": " << m_app.log;
    }
    // Scripts 6 and 7 had their bad delays replaced by 0, so both are suspended and go on at the
    // first tick. The log was last cleared before script 7 started, and both lines come after
    // that.
    EXPECT_EQ(TicksUntil("seven after", 2), 1);
    EXPECT_TRUE(m_app.Contains("six after"));
    m_app.log.clear();
    // The array fault and the stopped loop must leave the manager able to run another script of
    // the same level.
    manager().RunMapScript(1, nullptr);
    EXPECT_EQ(m_app.log, "one ran\n");
    EXPECT_TRUE(m_app.errors.empty());
    // A map script whose number the level does not have is dropped quietly.
    m_app.log.clear();
    manager().RunMapScript(99, nullptr);
    manager().TickDelayedMapScripts();
    EXPECT_EQ(m_app.log, "");
    EXPECT_EQ(manager().GetPendingCallCount(), 0);
}

TEST_F(LevelScriptTest, BrokenLevelScriptsWarnAndLeaveNoModule)
{
    struct Case {
        const char* text;
        const char* warning;
    };
    // The cases cover the stages at which loading can fail: the compiler's own errors, malformed
    // directives and a missing include. Play goes on without a level script in each of them, so
    // they appear as warnings and the error list stays empty.
    const Case kCases[] = {
        {"$script 1 { undefinedCall(); }\n",
         "The level script levels/test/test.script did not build; the level runs without it:\ntest (1, "},
        {"$script x\n", "The level script levels/test/test.script was not loaded: "},
        {"$script 1 { $restart }\n", "Expected a semicolon"},
        {"$nonsense\n", "unknown script directive: nonsense"},
        {"#include \"missing.h\"\n$script 1 { }\n", "The level script levels/test/test.script was not loaded: "},
    };
    for (const Case& c : kCases) {
        m_app.log.clear();
        // A failed load must not leave a half-built module or the one of an earlier level behind,
        // as GetLevelModule is how others see whether there is a script.
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_TRUE(m_app.Contains(c.warning)) << c.text << m_app.log;
        EXPECT_EQ(manager().GetLevelModule(), nullptr);
    }
    // The script library ends the process on a type name of 100 characters: refused first (in
    // comments and strings such a word is harmless).
    const std::string longName(100, 'a');
    m_app.log.clear();
    EXPECT_FALSE(Load("class " + longName + " {}\n"));
    EXPECT_TRUE(m_app.Contains("warning: Script test holds a name of 100 characters or more; it is not built\n"))
        << m_app.log;
    // The limit is exact: substr(1) leaves 99 characters, and a class of that name builds, while
    // the 100-character word stands beside it only in a comment and a string.
    EXPECT_TRUE(Load("// " + longName + "\nvoid f() { App.Print(\"" + longName + "\"); }\nclass " + longName.substr(1) +
                     " {}\n"));
    EXPECT_TRUE(m_app.errors.empty());
    // It also ends the process building a class named with a class modifier's word before a base
    // list: refused first, wherever it stands; in comments and strings it is harmless.
    const struct {
        const char* text;
        const char* word;
    } kModifierNames[] = {
        {"interface I {}\nclass shared : I {}\n", "shared"},
        {"interface I {}\nfinal class abstract:I{}\n", "abstract"},
        {"interface I {}\nnamespace N { class external /* base */ : I {} }\n", "external"},
        {"class A {}\nclass final\n : A {}\n", "final"},
    };
    // The word has to be recognised in each spelling: with a blank or none before the colon, after
    // a modifier in front of class, inside a namespace, and with a comment or a line break in
    // between.
    for (const auto& c : kModifierNames) {
        m_app.log.clear();
        EXPECT_FALSE(Load(c.text)) << c.text;
        EXPECT_TRUE(m_app.Contains(std::string("warning: Script test names a class \"") + c.word +
                                   "\" before its base list; it is not built\n"))
            << m_app.log;
    }
    // The check is case-sensitive, so a class named Shared with a base list builds. The refused
    // form appears here only in a comment and a string.
    EXPECT_TRUE(Load("interface I {}\n// class shared : I\nclass Shared : I {}\n"
                     "void f() { App.Print(\"class final : I\"); }\n"));
    EXPECT_TRUE(m_app.errors.empty());
    // A level without a script file and an empty path both return false, and neither is an error
    // for the caller.
    EXPECT_FALSE(manager().LoadLevelScript("levels/none/none.script"));
    EXPECT_FALSE(manager().LoadLevelScript(""));
}

TEST_F(LevelScriptTest, PukeOnlyInALevel)
{
    ASSERT_TRUE(Load(kDelayScript));
    zadGameLocal& game = *zadGame::cLocal;
    const int32 saved = game.m_gameState;
    // Outside a level the command does nothing at all, not even print its usage line, so three
    // different calls leave the log empty.
    game.m_gameState = GS_TITLE;
    m_app.log.clear();
    Cmd_Execute("puke\npuke 1\npuke 1 2\n");
    EXPECT_EQ(m_app.log, "");
    // In a level, no argument and two arguments both give the usage line. Exactly one number is
    // needed, and script 11 then runs at once, without a tick.
    game.m_gameState = GS_LEVEL;
    Cmd_Execute("puke\npuke 1 2\n");
    EXPECT_EQ(m_app.log, "puke <script number>\npuke <script number>\n");
    m_app.log.clear();
    Cmd_Execute("puke 11\n");
    EXPECT_EQ(m_app.log, "eleven ran\n");
    game.m_gameState = saved;
}

TEST_F(LevelScriptTest, TheDumpHoldsTheWholeText)
{
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scriptDump" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The provider is a lambda without captures, so it can only reach a variable with static
    // storage. It hands out a pointer into the string, which therefore has to outlive the call.
    static std::string sDumpBase;
    sDumpBase = dir.string();
    SetBasePathProvider([] { return sDumpBase.c_str(); });
    ScopedCvarValue dump(g_dumpmapscripts, "1");
    ASSERT_TRUE(Load(kDelayScript));
    // The provider is taken away before the checks, so later tests do not write below a folder
    // that is removed at the end.
    SetBasePathProvider(nullptr);
    // Binary mode keeps line ends as they were written, since the file is compared with the
    // manager's text byte for byte.
    std::ifstream in(dir / "scriptout.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), manager().GetScriptText().c_str());
    EXPECT_NE(text.str().find("void mapscript_2_root(zActor @instigator) { App.Print(\"two before\");"),
              std::string::npos);
    EXPECT_EQ(text.str().back(), '\n');
    std::filesystem::remove_all(dir);
}

// A dump that can be put in place neither under the base path nor in the user's folder (a folder
// takes its name there once it was opened) warns that it was not written.
TEST_F(LevelScriptTest, ADumpThatCannotBePutInPlaceWarns)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("scriptDumpBlocked" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "base");
    std::filesystem::create_directories(dir / "user");
    static std::string sBlockedBase;
    sBlockedBase = (dir / "base").string();
    SetBasePathProvider([] { return sBlockedBase.c_str(); });
    // The user's folder is the second place a dump is tried, so it is pointed at the test's own
    // folder and put back before the checks. The trailing slash is needed because the file name is
    // appended directly.
    const std::string savedPref = m_app.prefPath;
    m_app.prefPath = (dir / "user").string() + "/";
    ScopedCvarValue dump(g_dumpmapscripts, "1");
    {
        // The blocker lives only for this block, so its effect covers the load and nothing after
        // it. The load itself must succeed: a dump that cannot be written costs a warning, not the
        // level script. The count of 2 shows that both places were tried.
        zadTest::FolderInTheWayFiles blocked("scriptout.txt");
        ASSERT_TRUE(Load(kDelayScript));
        EXPECT_EQ(blocked.Blocked(), 2) << "the base path, then the user's folder";
    }
    SetBasePathProvider(nullptr);
    m_app.prefPath = savedPref;
    EXPECT_NE(m_app.log.find("Could not write scriptout.txt\n"), std::string::npos) << m_app.log;
    std::filesystem::remove_all(dir);
}

TEST_F(LevelScriptTest, TheInstigatorIsAWeakReference)
{
    ASSERT_TRUE(Load(R"(
$script 7 {
    App.Print(zStr("now ") + instigator.IsValid() + " " + instigator.GetOrigin().x);
    delay(0.1);
    App.Print(zStr("later ") + instigator.IsValid() + " " + instigator.GetOrigin().x + " " + instigator.GetRotation().w);
}
$script 8 { Game.CallDelayedMapScript("mapscript_9_root", instigator, 0); }
$script 9 { App.Print(zStr("nine ") + (instigator is null)); }
)"));
    // The test owns the actor, and script 7 is started with it as instigator. The zActor given to
    // the script refers to it without keeping it alive, and ScriptGame_LiveActorCount counts those
    // script objects, not the game's actors.
    zadActor* actor = new zadActor();
    actor->m_origin = zadVec3(12, 0, 0);
    m_app.log.clear();
    manager().RunMapScript(7, actor);
    EXPECT_EQ(m_app.log, "now true 12.000000\n");
    EXPECT_EQ(ScriptGame_LiveActorCount(), 1);
    // Script 7 is waiting in its delay when the actor is removed. When it goes on, IsValid is
    // false and the getters return zeros, even for the rotation's w, so a script holding a stale
    // reference gets harmless values.
    actor->Remove();
    EXPECT_GT(TicksUntil("later"), 0);
    EXPECT_TRUE(m_app.Contains("later false 0.000000 0.000000\n")) << m_app.log;
    actor->OnRemove();
    delete actor;
    // No instigator at all is a different case from a removed one. Script 8 hands on null, and
    // script 9 must see a null handle, not a zActor that is merely invalid.
    manager().RunMapScript(8, nullptr);
    EXPECT_EQ(TicksUntil("nine"), 1);
    EXPECT_TRUE(m_app.Contains("nine true\n"));
    manager().UnloadLevelScript();
    EXPECT_EQ(ScriptGame_LiveActorCount(), 0);
}

// Map scripts that hand their instigator on, restart, wait and cancel: every zActor they make is
// gone once their calls are (the sanitizer's leak and use-after-free checks watch the same runs).
const char* const kActorCallsScript = R"(
$script 1 { delay(0.1); App.Print("one waited"); }
$script 2 { App.Print(zStr("pump ") + instigator.IsValid()); delay(0.1); $restart; }
$script 3 { Game.CallDelayedMapScript("mapscript_1_root", instigator, 0); }
$script 4 { Game.CancelMapScript(2); Game.CancelMapScript(1); }
$script 5 { Game.CancelMapScript(5); delay(0.1); App.Print("five after its cancel"); }
$script 6 { App.Print("six"); $restart; Game.CancelMapScript(6); }
class Pump {
    zActor @m_ship;
    Pump(zActor @ship) { @m_ship = ship; }
    ~Pump() { App.Print("pump gone"); Game.CallDelayedMapScript("mapscript_1_root", m_ship, 0); }
}
$script 7 { Pump pump(instigator); delay(0.1); App.Print("seven waited"); }
)";

TEST_F(LevelScriptTest, HandedOnRestartedAndCancelledCallsLeaveNoActorBehind)
{
    ASSERT_TRUE(Load(kActorCallsScript));
    struct Case {
        const char* name;
        std::function<void(zadActor*)> run;
        int pendingAfter;           // calls still pending before the unload
        const char* log;            // the whole log of the run
        const char* unloadLog = ""; // what the unload adds to it
    };
    // Ten ticks are enough for one 0.1 s delay: a queued script starts on the first tick, its
    // delay runs out seven later, and the finished call leaves the list on the one after that.
    auto ticks = [this](int n) {
        for (int i = 0; i < n; ++i) {
            manager().TickDelayedMapScripts();
        }
    };
    const Case kCases[] = {
        {"restarts itself and is unloaded while the restart waits",
         [&](zadActor* a) {
             // The restart is queued when the delay ends on tick 7, and the new run prints on tick
             // 8 and waits again. After ten ticks there are two lines and one call pending.
             manager().RunMapScript(2, a);
             ticks(10);
         },
         1, "pump true\npump true\n"},
        {"hands its instigator to another script, which waits and ends",
         [&](zadActor* a) {
             // Script 3 ends at once, so the zActor it handed over is held by the queued call
             // alone until script 1 has finished.
             manager().RunMapScript(3, a);
             ticks(10);
         },
         0, "one waited\n"},
        {"waits and is cancelled from a script a trigger runs",
         [&](zadActor* a) {
             manager().RunMapScript(1, a);
             ticks(2);
             // Script 4 cancels 2 and 1 while script 1 is suspended, so the line after the delay
             // must not appear.
             manager().RunMapScript(4, a);
             ticks(10);
         },
         0, ""},
        {"restarts itself and is cancelled while the restart waits",
         [&](zadActor* a) {
             manager().RunMapScript(2, a);
             ticks(10);
             manager().RunMapScript(4, a);
             ticks(20);
         },
         0, "pump true\npump true\n"},
        {"is cancelled before it starts",
         [&](zadActor* a) {
             // This call has no context at work yet, as its 0.5 s have not run out. Forty ticks,
             // well over the 30 it would need, show that it does not start later.
             manager().CallDelayedMapScript("mapscript_1_root", a, 0.5f);
             manager().RunMapScript(4, a);
             ticks(40);
         },
         0, ""},
        {"cancels itself and then waits",
         [&](zadActor* a) {
             // The call cannot be torn down while its own code is running. It is dropped when it
             // reaches the delay, and the line after that is not printed.
             manager().RunMapScript(5, a);
             ticks(10);
         },
         0, ""},
        {"cancels its own restart while it runs",
         [&](zadActor* a) {
             // The restart queued a second call to script 6, and the cancel that follows in the
             // same run has to find that one too. A single "six" shows that it did.
             manager().RunMapScript(6, a);
             ticks(10);
         },
         0, "six\n"},
        {"is cancelled while it waits, and its local queues a call as it goes",
         [&](zadActor* a) {
             // Aborting the suspended call destroys its local Pump, whose destructor queues script
             // 1 while the cancel is still working on the list. That new call has another number,
             // so it survives and prints after its own delay.
             manager().RunMapScript(7, a);
             manager().CancelMapScript(7);
             ticks(10);
         },
         0, "pump gone\none waited\n"},
        {"waits at the unload, and its local queues a call as it goes",
         [&](zadActor* a) {
             // Here the destructor runs during the unload and queues a call into the list being
             // emptied. It must be dropped with the rest, or it would name a function of a module
             // that no longer exists.
             manager().RunMapScript(7, a);
             ticks(2);
         },
         1, "", "pump gone\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Counts are compared with this value and not with 0, so a case is judged only by the
        // objects it makes itself.
        const int32 before = ScriptGame_LiveActorCount();
        zadActor* actor = new zadActor();
        m_app.log.clear();
        c.run(actor);
        EXPECT_EQ(m_app.log, c.log);
        EXPECT_EQ(manager().GetPendingCallCount(), c.pendingAfter);
        // Still read through the calls that wait: one zActor for the ship, however often it was
        // handed on.
        EXPECT_EQ(ScriptGame_LiveActorCount() - before, c.pendingAfter > 0 ? 1 : 0);
        m_app.log.clear();
        manager().UnloadLevelScript();
        EXPECT_EQ(m_app.log, c.unloadLog);
        EXPECT_EQ(ScriptGame_LiveActorCount(), before);
        EXPECT_EQ(manager().GetPendingCallCount(), 0);
        // The actor is taken down after the unload, when no call can hold a reference to it any
        // more.
        actor->OnRemove();
        delete actor;
        // The unload ended the level script, so the next case needs it loaded again.
        ASSERT_TRUE(Load(kActorCallsScript));
    }
    EXPECT_TRUE(m_app.errors.empty());
}

// RUNSCRIPT on a manager that records what it is asked.
class RecordingScriptManager : public zadScriptManager {
public:
    // Both overrides write the call down as text, with "ship" or "none" for the instigator, so a
    // whole sequence can be compared with plain strings.
    void RunMapScript(int32 number, zadActor* instigator) override
    {
        calls.push_back("run " + std::to_string(number) + (instigator != nullptr ? " ship" : " none"));
    }
    void DelayMapScript(int32 number, zadActor* instigator, float delay) override
    {
        calls.push_back("delay " + std::to_string(number) + " " + std::to_string(delay) +
                        (instigator != nullptr ? " ship" : " none"));
    }
    std::vector<std::string> calls;
};

TEST(RunScriptEvent, NumberAndDelayFromTheParameters)
{
    RecordingScriptManager recorder;
    // The event handler reaches the manager through this global pointer, so the recorder is put in
    // its place for the time of the loop.
    zadScriptManager* saved = zad::cScriptManager;
    zad::cScriptManager = &recorder;
    struct Case {
        uint16 number;
        uint16 tics;
        const char* call;
    };
    // Zero tics lead to a direct run, and any other value to a delay in seconds, tics divided by
    // 60: 30 gives 0.5. The number 65535 shows that the field is read as unsigned, as it would
    // otherwise come out as -1.
    const Case kCases[] = {
        {1, 0, "run 1 none"},
        {2, 30, "delay 2 0.500000 none"},
        {999, 0, "run 999 none"},
        {65535, 60, "delay 65535 1.000000 none"},
    };
    for (const Case& c : kCases) {
        uint8 params[64] = {};
        // The parameter block starts with the script number in bytes 0 and 1 and the tics in bytes
        // 2 and 3. memcpy is used because a byte array need not be aligned for a uint16.
        std::memcpy(params, &c.number, 2);
        std::memcpy(params + 2, &c.tics, 2);
        TriggerEvent_GetHandler(31)(params);
    }
    // The pointer is restored before the first ASSERT, which leaves the test on failure and would
    // otherwise leave it aimed at a destroyed local object.
    zad::cScriptManager = saved;
    ASSERT_EQ(recorder.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.calls[i], kCases[i].call);
    }
    EXPECT_STREQ(TriggerEvent_DumpName(31), "RUNSCRIPT");
}

// This reads from the source tree, so the test runs the script the game really uses and not a
// copy. A missing file gives an empty string, and the ASSERT on the load follows it.
std::string LevelTestReadSource(const char* relative)
{
    std::ifstream in(std::string(ZAD_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(LevelScriptTest, AlphasScriptThroughRunScript)
{
    m_pak->Add("levels/alpha/alpha.script", LevelTestReadSource("data/levels/alpha/alpha.script"));
    ASSERT_TRUE(manager().LoadLevelScript("levels/alpha/alpha.script")) << m_app.log;
    // The lambda builds the same parameter block as a trigger would and calls the RUNSCRIPT
    // handler directly. The event carries no instigator, which is why the greeting says there is
    // no ship.
    auto fire = [](uint16 number, uint16 tics) {
        uint8 params[64] = {};
        std::memcpy(params, &number, 2);
        std::memcpy(params + 2, &tics, 2);
        TriggerEvent_RunScript(params);
    };
    m_app.log.clear();
    fire(1, 0);
    EXPECT_EQ(m_app.log, "The vault is greeted without a ship\n");
    // The greeting is printed before the script's delay, so one call is left waiting for the hum.
    EXPECT_EQ(manager().GetPendingCallCount(), 1);
    m_app.log.clear();
    fire(2, 0);
    EXPECT_EQ(m_app.log, "Pump phase 1\n");
    m_app.log.clear();
    // The delay of 2 s runs out on the 121st tic; the restarted script runs on the next (without
    // a level the variable reads 0 each time). The vault hummed a second after its greeting.
    EXPECT_EQ(TicksUntil("Pump phase 1\n", 200), 122);
    EXPECT_TRUE(m_app.Contains("The vault hums.\n"));
    m_app.log.clear();
    fire(3, 30);
    // The 30 tics become 0.5 s, which runs out on the 30th tick, in line with the delay table
    // further up.
    EXPECT_EQ(TicksUntil("Glass pane normal"), 30);
    EXPECT_TRUE(m_app.Contains("Glass pane normal 1.000000 0.000000 0.000000\n")) << m_app.log;
    m_app.log.clear();
    // One round of the pump takes 122 tics, so 300 would hold two more if it were still restarting
    // itself. None appears after script 3, and no call is left pending.
    for (int i = 0; i < 300; ++i) {
        manager().TickDelayedMapScripts();
    }
    EXPECT_FALSE(m_app.Contains("Pump phase"));
    EXPECT_EQ(manager().GetPendingCallCount(), 0);
    EXPECT_TRUE(m_app.errors.empty());
}

} // namespace
