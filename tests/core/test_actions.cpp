// ctest-process: shared
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Rgba = std::array<uint8, 4>;
// Drives the key and action code the way the program does and checks what comes out. A test binds
// texts through the bind command or Key_Bind, feeds events in through Press and Release, then
// compares three things: the console text caught by the capture app, the command runs collected in
// gRuns, and the action states it reads. Bindings, action states, gRuns and the installed app are
// shared by the whole process, so the fixture resets them around each test. The last tests write
// the configuration to a temporary folder, run it as a script and expect the same bytes when it is
// written again.
constexpr Rgba kGreen = {0, 255, 0, 255};
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kYellow = {255, 255, 0, 255};

// Records every printed text with its colour (warnings come in yellow).
class CaptureApp : public zadPlatformApp {
public:
    // Debug and log output is dropped, so `pieces` holds just what arrived through ConsoleOutput.
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}

    // One element per ConsoleOutput call, in print order. Tests clear it after their setup so that
    // earlier messages don't count.
    std::vector<std::pair<Rgba, std::string>> pieces;

    // Joins the pieces whose four colour bytes all match, so a message printed in several calls
    // still compares as one string. Gives an empty string when nothing was printed in that colour.
    std::string Text(const Rgba& colour) const
    {
        std::string out;
        for (const auto& p : pieces) {
            if (p.first == colour) {
                out += p.second;
            }
        }
        return out;
    }
    std::string Warnings() const { return Text(kYellow); }

protected:
    void ConsoleOutput(const uint8 rgba[4], const char* text) override
    {
        // Colour and text are copied here because the caller's pointers need not stay valid after
        // the call.
        pieces.emplace_back(Rgba{rgba[0], rgba[1], rgba[2], rgba[3]}, text);
    }
};

// Commands that bound keys run: each call is recorded as its arguments joined with spaces and
// the input set it ran with.
std::vector<std::pair<std::string, int>> gRuns;

// Argument 0 is the command's own name, so pressing a key bound to "*zoom" is recorded as "zoom
// 0". Quotes and the original spacing are gone by then: the arguments are joined with single
// spaces.
void RecordCommand()
{
    std::string line;
    for (int i = 0; i < Cmd_Argc(); ++i) {
        if (i) {
            line += ' ';
        }
        line += Cmd_Argv(i);
    }
    // The input set has to be read while the command runs, since it belongs to the event that
    // started it.
    gRuns.emplace_back(line, Cmd_InputSet());
}

ZAD_CMD_DEFINE(cmdTestZoom, "zoom", RecordCommand);
ZAD_CMD_DEFINE(cmdTestSay, "say", RecordCommand);
// Stands for a command smuggled in through a binding's text. The configuration tests put it inside
// such texts and expect that it is neither written as a line of its own nor run.
ZAD_CMD_DEFINE(cmdTestMarker, "bindtestmarker", RecordCommand);

// The archive flag is what brings these two variables into the "seta" lines of the written
// configuration. ConfigFileTest sets them back to their defaults, because they outlive a test.
ZAD_CVAR_DEFINE(test_bindArchivedText, "test_bindarchivedtext", "default text", "Archived text of the tests",
                CVF_STRING | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(test_bindArchivedInt, "test_bindarchivedint", "7", "Archived integer of the tests",
                CVF_INT | CVF_ARCHIVE);

// The game's fifteen actions, ids 0 .. 14, and two one-shot actions of the tests.
const char* const kGameActions[] = {"fireprimary", "firesecondary", "forward",       "backward",        "strafeleft",
                                    "straferight", "moveup",        "movedown",      "nitro",           "rollleft",
                                    "rollright",   "headlights",    "primaryselect", "secondaryselect", "rearview"};
// These ids are positions in kGameActions: "fireprimary" is entry 0 and "forward" entry 2.
// Reordering the table would break them.
constexpr int kFire = 0;
constexpr int kForward = 2;
// The two test actions follow the game's ids 0 to 14. Their leading '+' makes them one-shot: a
// press reads as down once, even while the key stays held.
constexpr int kPlusJump = 15;
constexpr int kPlusUse = 16;

void RegisterActionsOnce()
{
    // SetUp calls this before each test, but the registered actions stay for the life of the
    // process, so the flag lets the registration happen just once. The result is 17 actions, a
    // number the Action_ReadStates checks rely on.
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    for (int i = 0; i < 15; ++i) {
        Action_Register(uint8(i), kGameActions[i]);
    }
    Action_Register(15, "+jump");
    Action_Register(16, "+use");
}

// Gives each test an empty binding table, cleared action states, an empty gRuns and a console
// whose output it can read.
class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style gtest starts the test binary again for a death test, so the child process
        // goes through SetUp itself and doesn't inherit a half-used state.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RegisterActionsOnce();
        // Commands are checked against the actions' names (another test may have put in its own
        // check).
        Cmd_SetActionTest(Action_Exists);
        // The old app is kept for TearDown. The new one is a member of this fixture, so leaving it
        // installed would leave cApp dangling once the fixture is destroyed.
        m_pOldApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        Key_UnbindAll();
        Action_ClearStates();
        // gRuns is a global, so without this a test would also see the runs of the test before it.
        gRuns.clear();
    }
    // Empties the shared tables while the capture app is still installed, and only then puts the
    // old app back.
    void TearDown() override
    {
        Key_UnbindAll();
        Action_ClearStates();
        zadPlatform::cApp = m_pOldApp;
    }

    // The second argument of Key_HandleEvent says whether the key went up. The type decides how
    // `key` is read: with IE_KEYDOWN it is a key code, with IE_MOUSEDOWN or IE_JOYBUTTONDOWN a
    // button number, so Press(1, 0, IE_MOUSEDOWN) is the left mouse button, code 308.
    static void Press(int key, int set = 0, int type = IE_KEYDOWN) { Key_HandleEvent(key, false, type, set); }
    static void Release(int key, int set = 0, int type = IE_KEYUP) { Key_HandleEvent(key, true, type, set); }
    // Reading a state can change it, so the sequence matters and not just the last value. A held
    // one-shot action read three times gives {1, 0, 0}, a held ordinary one {1, 1, 1}.
    static std::vector<int> Reads(int id, int count, int set = 0)
    {
        std::vector<int> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Action_GetState(id, set));
        }
        return out;
    }
    static std::string Bindings()
    {
        zadStr text;
        Key_WriteBindingsToString(text);
        // The return value is a std::string built from the text, so it stays valid after the local
        // zadStr is gone.
        return text.c_str();
    }

    CaptureApp app;

private:
    zadPlatformApp* m_pOldApp = nullptr;
};

// --- key codes and names ---

TEST_F(BindingsTest, EveryNamedCodeRoundTripsThroughItsNameAndOnlyTheTablesCodesHaveNames)
{
    int named = 0;
    std::set<std::string> names;
    for (int code = 0; code < K_NUM_KEYS; ++code) {
        const char* name = Key_GetName(code);
        if (!name) {
            // A code without a name must not have a display name either, otherwise a menu could
            // show a key that can't be written to the configuration.
            EXPECT_EQ(Key_GetDisplayName(code), nullptr) << code;
            continue;
        }
        ++named;
        names.insert(name);
        // The written configuration holds names, not codes, so each name has to lead back to its
        // own code.
        EXPECT_EQ(Key_FromName(name), code) << name;
        EXPECT_NE(Key_GetDisplayName(code), nullptr) << code;
    }
    EXPECT_EQ(K_NUM_KEYS, 348);
    EXPECT_EQ(named, kKeyboardKeyNameCount + kMouseKeyNameCount + kJoystickKeyNameCount);
    EXPECT_EQ(named, 146);
    // The set drops duplicates, so equal counts prove that no two codes share a name.
    EXPECT_EQ(names.size(), 146u) << "names are unique";
    // These codes are inside the range but have no name. 96 is the backquote, which the bind
    // command refuses for the same reason.
    for (int unnamed : {0, 96, 307, 255, 64, 123}) {
        EXPECT_EQ(Key_GetName(unnamed), nullptr) << unnamed;
    }
    // Valid codes run from 0 to 347, so 348 is the first one past the end. The extreme integers
    // show that the range is checked before a table is indexed.
    for (int outside : {-1, 348, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(Key_GetName(outside), nullptr) << outside;
        EXPECT_EQ(Key_GetDisplayName(outside), nullptr) << outside;
    }
    EXPECT_EQ(Key_FromName(nullptr), -1);
    EXPECT_EQ(Key_FromName(""), -1);
    // Joystick names end at "joy_31", which is code 347, the last one.
    EXPECT_EQ(Key_FromName("joy_32"), -1);
}

// The name is what bind accepts and the configuration stores; the display name is for showing to
// the player. Where the tables have no nicer text the two are equal, as for "f12" or "joy_17".
TEST_F(BindingsTest, NamesAndDisplayNamesFollowTheTables)
{
    struct Row {
        int code;
        const char* name;
        const char* display;
    };
    const Row rows[] = {
        {K_BACKSPACE, "backspace", "backspace"},
        {'\'', "quote", "quote"},
        {'0', "0", "0"},
        {'?', "question mark", "question mark"},
        {'[', "left brack", "Left Bracket"},
        {'\\', "backslash", "backslash"},
        {']', "right brack", "Right Bracket"},
        {'z', "z", "z"},
        {K_CAPSLOCK, "caps_lock", "Caps Lock"},
        {K_F12, "f12", "f12"},
        {K_PRINTSCREEN, "prnscreen", "Print Screen"},
        {K_PAUSE, "pause", "pause"},
        {K_UPARROW, "up", "up"},
        {K_KP_MULTIPLY, "kp_mul", "NumPad Multiply"},
        {K_KP_ENTER, "kp_enter", "NumPad Enter"},
        {K_KP_1, "kp_1", "NumPad 1"},
        {K_KP_0, "kp_0", "NumPad 0"},
        {K_KP_PERIOD, "kp_period", "NumPad Period"},
        {K_RALT, "ralt", "Right Alt"},
        {K_ISOKEY2, "isokey2", "ISO Key 2"},
        {K_MOUSE_LEFT, "mouse_left", "Mouse Left"},
        {K_MOUSE_WHEEL_DOWN, "mouse_wheel_down", "Mouse Wheel Down"},
        {K_MOUSE_MISC3, "mouse_misc3", "Mouse X3"},
        {K_JOY_BASE, "joy_0", "Gamepad A"},
        {K_JOY_BASE + 16, "joy_16", "Right Trigger"},
        {K_JOY_BASE + 17, "joy_17", "joy_17"},
        {K_JOY_LAST, "joy_31", "joy_31"},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(Key_GetName(r.code), r.name) << r.code;
        EXPECT_STREQ(Key_GetDisplayName(r.code), r.display) << r.code;
    }
    // Names match ignoring case.
    EXPECT_EQ(Key_FromName("MOUSE_LEFT"), 308);
    // Ignoring case applies to key names only. Action names must match exactly, as other tests
    // here show.
    EXPECT_EQ(Key_FromName("Kp_Enter"), 287);
    EXPECT_EQ(Key_FromName("LEFT BRACK"), 91);
}

// Mouse buttons 1 to 8 become codes 308 to 315 (307 plus the button), joystick buttons 0 to 31
// become 316 to 347 (316 plus the button). Other button numbers give -1.
TEST_F(BindingsTest, ButtonAndKeyboardLookupsAcceptOnlyNamedCodes)
{
    EXPECT_EQ(Key_FromMouseButton(1), 308);
    EXPECT_EQ(Key_FromMouseButton(8), 315);
    EXPECT_EQ(Key_FromJoyButton(0), 316);
    EXPECT_EQ(Key_FromJoyButton(31), 347);
    for (int bad : {0, 9, -1, 40, INT_MAX, INT_MIN}) {
        EXPECT_EQ(Key_FromMouseButton(bad), -1) << bad;
    }
    // Button 40 is missing from this list on purpose of the arithmetic: 307 + 40 is 347, which has
    // a name. 41 gives 348, the first code out of range, and 0 gives 307, a code without a name.
    for (int bad : {0, -1, 41, INT_MAX, INT_MIN}) {
        EXPECT_EQ(Key_GetMouseButtonName(bad), nullptr) << bad;
    }
    // The name lookup is plain code arithmetic: button 9 is code 316.
    EXPECT_STREQ(Key_GetMouseButtonName(9), "joy_0");
    for (int bad : {-1, 32, INT_MAX, INT_MIN}) {
        EXPECT_EQ(Key_FromJoyButton(bad), -1) << bad;
        EXPECT_EQ(Key_GetJoyButtonName(bad), nullptr) << bad;
    }
    EXPECT_STREQ(Key_GetMouseButtonName(4), "mouse_wheel_up");
    EXPECT_STREQ(Key_GetJoyButtonName(15), "joy_15");
    EXPECT_EQ(Key_ValidateKeyboardKey('a'), 'a');
    EXPECT_EQ(Key_ValidateKeyboardKey(K_ISOKEY1), K_ISOKEY1);
    // Returns the code itself for a named keyboard key and -1 otherwise. 96 fails for want of a
    // name, K_MOUSE_LEFT because it is named but is no keyboard key.
    EXPECT_EQ(Key_ValidateKeyboardKey(96), -1);
    EXPECT_EQ(Key_ValidateKeyboardKey(K_MOUSE_LEFT), -1);
    EXPECT_EQ(Key_ValidateKeyboardKey(-3), -1);
}

TEST(InputEvent, RecordIsSixInt32Fields)
{
    zadInputEvent e{IE_MOUSEDOWN, MOUSE_BUTTON_WHEEL_UP, 10, 20, 0, -1};
    // Six 4-byte fields without padding. The numeric checks below pin enumerator values, so
    // inserting one in the middle of the enum would be noticed.
    EXPECT_EQ(sizeof(e), 24u);
    EXPECT_EQ(e.type, 3);
    EXPECT_EQ(IE_CHAR, 8);
    EXPECT_EQ(IE_JOYBUTTONDOWN, 7);
    EXPECT_EQ(int(K_MOUSE_BASE) + int(MOUSE_BUTTON_WHEEL_UP), int(K_MOUSE_WHEEL_UP));
}

// --- the bind, unbind and listbinds commands ---

TEST_F(BindingsTest, BindCommandMakesActionBindingsOnlyForExactActionNames)
{
    // Three texts that look alike: the exact action name, another casing, and the name followed by
    // an argument. All three are stored without complaint; whether a text is an action depends on
    // the whole text matching exactly.
    Cmd_Execute("bind MOUSE_LEFT fireprimary");
    Cmd_Execute("bind f FirePrimary");
    Cmd_Execute("bind g fireprimary now");
    EXPECT_TRUE(Key_IsBoundTo(308, "fireprimary"));
    EXPECT_TRUE(Key_IsBoundTo('f', "FirePrimary"));
    EXPECT_TRUE(Key_IsBoundTo('g', "fireprimary now"));
    EXPECT_FALSE(Key_IsBoundTo('f', "fireprimary")) << "Key_IsBoundTo is case-sensitive";
    EXPECT_EQ(app.Warnings(), "");

    // Only the mouse button drives the action; the other two run as (unknown) commands.
    zadArray<zadStr> names;
    Key_GetBoundKeyNamesForAction(names, kFire);
    ASSERT_EQ(names.Length(), 1u);
    EXPECT_STREQ(names[0].c_str(), "Mouse Left");

    Press('f');
    Press('g');
    EXPECT_EQ(Action_GetState(kFire, 0), 0);
    // The complaint comes on the press, not on the bind, and names just the first word, because
    // "fireprimary now" is run as a command with one argument.
    EXPECT_EQ(app.Warnings(), "Unknown command: FirePrimary\nUnknown command: fireprimary\n");
    Press(1, 0, IE_MOUSEDOWN);
    EXPECT_EQ(Action_GetState(kFire, 0), 1);
}

// Usage lines come in white and errors in yellow, and each case also expects the other colour to
// be empty. bind joins all the words after the key, while unbind takes exactly one text, so
// "unbind a say hi" without quotes only prints the usage.
TEST_F(BindingsTest, BindAndUnbindCommandErrors)
{
    struct Case {
        const char* line;
        const char* print;
        const char* warning;
    };
    const Case cases[] = {
        {"bind", "bind <key> <command>\n", ""},
        {"bind a", "bind <key> <command>\n", ""},
        {"bind nokey say hi", "", "\"nokey\" isn't a valid key\n"},
        {"bind ` say hi", "", "\"`\" isn't a valid key\n"},
        {"unbind", "unbind <key> <command>\n", ""},
        {"unbind a", "unbind <key> <command>\n", ""},
        {"unbind a say hi", "unbind <key> <command>\n", ""},
        {"unbind nokey x", "", "\"nokey\" isn't a valid key\n"},
    };
    for (const Case& c : cases) {
        // Without clearing, the output of earlier cases would be joined to this one's.
        app.pieces.clear();
        Cmd_Execute(c.line);
        EXPECT_EQ(app.Text(kWhite), c.print) << c.line;
        EXPECT_EQ(app.Warnings(), c.warning) << c.line;
    }
    EXPECT_EQ(Bindings(), "");
}

// The duplicate check minds the case of the text, so "say HI" is added beside "say hi". Unbinding
// ignores it, so a single "SAY HI" removes both. The key name in the warning is the one that was
// typed, here "A".
TEST_F(BindingsTest, BindingTheSameTextTwiceWarnsAndUnbindIgnoresCase)
{
    Cmd_Execute("bind a say hi");
    Cmd_Execute("bind A \"say hi\"");
    EXPECT_EQ(app.Warnings(), "\"A\" is already binded to say hi\n");
    Cmd_Execute("bind a say HI");
    EXPECT_EQ(Bindings(), "bind a \"say hi\"\nbind a \"say HI\"\n");

    app.pieces.clear();
    Cmd_Execute("unbind a \"never bound\"");
    EXPECT_EQ(app.pieces.size(), 0u) << "unbinding an unknown text is silent";
    Cmd_Execute("unbind a \"SAY HI\"");
    EXPECT_EQ(Bindings(), "") << "every binding equal ignoring case goes";

    // Direct calls skip the key name lookup of the commands, so the functions must reject bad
    // codes on their own: below zero, one past the end, and 96, which is in range but unnamed.
    Key_Unbind(-1, "x");
    Key_Unbind(K_NUM_KEYS, "x");
    Key_Bind(K_NUM_KEYS, "x");
    Key_Bind(-5, "x");
    Key_Bind(96, "x");
    EXPECT_EQ(Bindings(), "") << "codes outside the range or without a name are ignored";
}

TEST_F(BindingsTest, BindJoinsArgumentsWithinItsBufferAndRefusesLongerTexts)
{
    // 62 text arguments (the most a command carries) of 16 characters: 992 characters stored,
    // 1053 once joined - more than the 1023 the join buffer holds.
    std::string tooLong = "bind a";
    // Sixty words of 16 characters, two single characters and 61 spaces: 960 + 2 + 61 = 1023,
    // exactly what the buffer holds.
    std::string fits = "bind a";
    std::string fitsText;
    for (int i = 0; i < 62; ++i) {
        const std::string word(16, char('a' + i % 26));
        tooLong += " " + word;
        const std::string shortWord = i < 60 ? word : std::string(1, 'z');
        fits += " " + shortWord;
        fitsText += (i ? " " : "") + shortWord;
    }
    // The test proves something about the limit only if the text has exactly this length, so a
    // wrong length stops it here.
    ASSERT_EQ(fitsText.size(), 1023u);
    Cmd_Execute(tooLong.c_str());
    EXPECT_EQ(app.Warnings(), "bind: the command text is longer than 1023 characters\n");
    // A text that is too long is refused as a whole; no shortened version is bound.
    EXPECT_EQ(Bindings(), "");

    app.pieces.clear();
    Cmd_Execute(fits.c_str());
    EXPECT_EQ(app.Warnings(), "");
    EXPECT_TRUE(Key_IsBoundTo('a', fitsText.c_str()));
}

TEST_F(BindingsTest, ListBindsShowsEveryBindingOfEveryNamedCodeInGreen)
{
    Cmd_Execute("bind mouse_left fireprimary");
    Cmd_Execute("bind a \"say a;b\"");
    Cmd_Execute("bind a forward");
    Cmd_Execute("bind \"left brack\" *zoom");
    Cmd_Execute("bind joy_31 +jump");
    // Drops whatever the bind commands printed, so that pieces[0] is the first output of
    // listbinds.
    app.pieces.clear();
    Cmd_Execute("listbinds");
    ASSERT_FALSE(app.pieces.empty());
    EXPECT_EQ(app.pieces[0], std::make_pair(kWhite, std::string("\n")));
    // Sorted by key code, not by the order of binding: '[' is 91, 'a' 97, the left mouse button
    // 308 and joy_31 347. Bindings of the same key keep the order in which they were made.
    EXPECT_EQ(app.Text(kGreen), "left brack : \"*zoom\"\n"
                                "a : \"say a;b\"\n"
                                "a : \"forward\"\n"
                                "mouse_left : \"fireprimary\"\n"
                                "joy_31 : \"+jump\"\n");
}

// --- events ---

TEST_F(BindingsTest, CommandBindingsRunOnPressStarBindingsOnBothEdgesInBindingOrder)
{
    // One binding of each sort on one key. A plain command runs on the press only, a '*' command
    // on both edges with 0 or 1 appended, and an action name changes a state without running a
    // command.
    Cmd_Execute("bind z say first");
    Cmd_Execute("bind z *zoom");
    Cmd_Execute("bind z forward");
    Press('z', 3);
    Release('z', 3);
    // The press gives "say first" and "zoom 0", the release just "zoom 1". Each run carries input
    // set 3, the set of the event.
    const std::vector<std::pair<std::string, int>> expected = {{"say first", 3}, {"zoom 0", 3}, {"zoom 1", 3}};
    EXPECT_EQ(gRuns, expected);
    EXPECT_EQ(Action_GetState(kForward, 3), 1) << "pressed and released unread: read once";
    EXPECT_EQ(Action_GetState(kForward, 3), 0);
}

// The same number means different keys for different event types: 15 as a joystick button is
// K_JOY_BASE + 15, not key code 15.
TEST_F(BindingsTest, EventTypesMapButtonsToTheirCodes)
{
    Key_Bind(K_MOUSE_RIGHT, "say mouse");
    Key_Bind(K_JOY_BASE + 15, "say trigger");
    Key_Bind('c', "say key");
    Press(MOUSE_BUTTON_RIGHT, 0, IE_MOUSEDOWN);
    Press(15, 0, IE_JOYBUTTONDOWN);
    Press('c', 0, IE_KEYDOWN);
    // A button number that is no code's, and key codes outside the range, do nothing.
    Press(0, 0, IE_MOUSEDOWN);
    Press(99, 0, IE_JOYBUTTONDOWN);
    Press(-1);
    Press(K_NUM_KEYS);
    Press(INT_MAX, 0, IE_MOUSEDOWN);
    const std::vector<std::pair<std::string, int>> expected = {{"say mouse", 0}, {"say trigger", 0}, {"say key", 0}};
    // Comparing the whole list also shows that none of the bad numbers ran a command.
    EXPECT_EQ(gRuns, expected);
}

TEST_F(BindingsTest, ActionStatesFollowPressesPerInputSet)
{
    Key_Bind('w', "forward");
    Press('w', 1);
    EXPECT_EQ(Reads(kForward, 3, 1), (std::vector<int>{1, 1, 1})) << "held";
    EXPECT_EQ(Action_GetState(kForward, 0), 0) << "other sets are untouched";
    Release('w', 1);
    EXPECT_EQ(Reads(kForward, 2, 1), (std::vector<int>{0, 0}));

    // The key is still held in the highest input set when the states are cleared, so clearing
    // reaches all the way up and doesn't wait for a release.
    Press('w', 7);
    Action_ClearStates();
    EXPECT_EQ(Action_GetState(kForward, 7), 0);
}

// The first read uses up the press. Holding the key longer doesn't bring it back, and the later
// release adds nothing.
TEST_F(BindingsTest, OneShotActionReadsOnceWhileHeld)
{
    Key_Bind(K_SPACE, "+jump");
    Press(K_SPACE);
    EXPECT_EQ(Reads(kPlusJump, 3), (std::vector<int>{1, 0, 0}));
    Release(K_SPACE);
    EXPECT_EQ(Action_GetState(kPlusJump, 0), 0);
}

// A quick tap can go down and up between two samples. The press is then kept for one read, so the
// tap isn't lost, and that read clears it.
TEST_F(BindingsTest, PressReleasedBeforeSamplingIsReadOnce)
{
    Key_Bind(K_SPACE, "+jump");
    Key_Bind('w', "forward");
    // The second round shows that the kept press is armed again after it has been read.
    for (int round = 0; round < 2; ++round) {
        Press(K_SPACE);
        Press('w');
        Release(K_SPACE);
        Release('w');
        EXPECT_EQ(Reads(kPlusJump, 2), (std::vector<int>{1, 0})) << round;
        EXPECT_EQ(Reads(kForward, 2), (std::vector<int>{1, 0})) << round;
    }
    // A press that was read and then released is simply up.
    Press('w');
    EXPECT_EQ(Action_GetState(kForward, 0), 1);
    Release('w');
    EXPECT_EQ(Action_GetState(kForward, 0), 0);
}

TEST_F(BindingsTest, ReadingAllStatesAtOnceReadsAsOneGetStateEachInOrder)
{
    // Held, one-shot held, pressed and released unread, a wheel notch, and up: the same events in
    // input sets 1 (read at once) and 2 (read one action at a time).
    Key_Bind('w', "forward");
    Key_Bind(K_SPACE, "+jump");
    Key_Bind('s', "backward");
    Cmd_Execute("bind mouse_wheel_up +use");
    // The same events go to two input sets because reading uses up states: the two ways of reading
    // could not be compared on one set.
    const auto events = [](int set) {
        Press('w', set);
        Press(K_SPACE, set);
        Press('s', set);
        Release('s', set);
        Press(MOUSE_BUTTON_WHEEL_UP, set, IE_MOUSEDOWN);
    };
    events(1);
    events(2);
    // Builds the same mask as Action_ReadStates, with bit `id` set when that action reads as down.
    // The ids stay below 17, so the shift fits in 32 bits.
    const auto oneByOne = [](int count, int set) {
        uint32 bits = 0;
        for (int id = 0; id < count; ++id) {
            bits |= Action_GetState(id, set) != 0 ? 1u << id : 0u;
        }
        return bits;
    };
    // Bits 2, 3, 15 and 16: held "forward", "backward" tapped and unread (the literal 3), held
    // "+jump", and "+use" from the wheel notch.
    const uint32 down = (1u << kForward) | (1u << 3) | (1u << kPlusJump) | (1u << kPlusUse);
    EXPECT_EQ(Action_ReadStates(17, 1), down);
    EXPECT_EQ(oneByOne(17, 2), down);
    // The second read: only the held action is still down, in both sets.
    EXPECT_EQ(Action_ReadStates(17, 1), 1u << kForward);
    EXPECT_EQ(oneByOne(17, 2), 1u << kForward);

    // Only the actions counted are read: the one-shot beyond them stays unread. Counts beyond the
    // registered actions (17) or 32 read the registered ones.
    Press(K_SPACE, 3);
    Press('w', 3);
    // A count of 3 covers ids 0 to 2, so "+jump" with id 15 is not used up. That is why it still
    // appears in the read with count 40 and is gone in the one after.
    EXPECT_EQ(Action_ReadStates(3, 3), 1u << kForward);
    EXPECT_EQ(Action_ReadStates(0, 3), 0u);
    EXPECT_EQ(Action_ReadStates(-4, 3), 0u);
    EXPECT_EQ(Action_ReadStates(40, 3), (1u << kForward) | (1u << kPlusJump));
    EXPECT_EQ(Action_ReadStates(40, 3), 1u << kForward);
    EXPECT_EQ(Action_ReadStates(17, 4), 0u) << "a set without presses";
}

// A notch is sent as a press without a release. Even the ordinary action "forward" therefore reads
// as down once and then drops by itself; otherwise it would stay held for good.
TEST_F(BindingsTest, MouseWheelNotchIsReadOnceAndReleasesItsAction)
{
    Cmd_Execute("bind mouse_wheel_up forward");
    Cmd_Execute("bind mouse_wheel_down +use");
    Press(MOUSE_BUTTON_WHEEL_UP, 2, IE_MOUSEDOWN);
    Press(MOUSE_BUTTON_WHEEL_DOWN, 2, IE_MOUSEDOWN);
    EXPECT_EQ(Reads(kForward, 3, 2), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(Reads(kPlusUse, 3, 2), (std::vector<int>{1, 0, 0}));
    Press(MOUSE_BUTTON_WHEEL_UP, 2, IE_MOUSEDOWN);
    EXPECT_EQ(Reads(kForward, 2, 2), (std::vector<int>{1, 0})) << "every notch is read";
}

TEST_F(BindingsTest, BoundCommandThatUnbindsItsOwnKeyIsSafe)
{
    // Bound through Key_Bind because the text contains quotes, which the command executor would
    // strip. The ';' splits it into two commands when it runs.
    Key_Bind('x', "unbind x \"say one\"; say two");
    Key_Bind('x', "say one");
    Press('x');
    // The first text removes the second binding while the list is being walked; the walk works
    // on a copy taken before anything ran, so both texts of this press still run.
    const std::vector<std::pair<std::string, int>> expected = {{"say two", 0}, {"say one", 0}};
    EXPECT_EQ(gRuns, expected);
    EXPECT_TRUE(Key_IsBoundTo('x', "unbind x \"say one\"; say two"));
    EXPECT_FALSE(Key_IsBoundTo('x', "say one"));
}

using BindingsDeathTest = BindingsTest;

// A failed assertion ends the child process with code 3 and prints its condition, which is matched
// here. The input sets tried lie just outside both ends of the range. Action 200 fails the array's
// own index check, as only 17 actions exist.
TEST_F(BindingsDeathTest, InputSetOutsideRangeAndUnknownActionAssert)
{
    EXPECT_EXIT(Key_HandleEvent('a', false, IE_KEYDOWN, MAX_SETS), ::testing::ExitedWithCode(3),
                "device >= 0 && device < MAX_SETS");
    EXPECT_EXIT(Key_HandleEvent('a', false, IE_KEYDOWN, -1), ::testing::ExitedWithCode(3),
                "device >= 0 && device < MAX_SETS");
    EXPECT_EXIT(Action_GetState(0, 8), ::testing::ExitedWithCode(3), "device >= 0 && device < MAX_SETS");
    EXPECT_EXIT(Action_GetState(200, 0), ::testing::ExitedWithCode(3), "index < m_dwSize");
    EXPECT_EXIT(Action_ReadStates(15, MAX_SETS), ::testing::ExitedWithCode(3), "device >= 0 && device < MAX_SETS");
}

// --- queries ---

TEST_F(BindingsTest, QueriesFindKeysByTextAndByAction)
{
    Key_Bind('[', "say hello");
    Key_Bind('[', "say hello"); // a second copy on the same key still counts once
    Key_Bind(K_KP_ENTER, "SAY HELLO");
    Key_Bind(K_JOY_BASE + 2, "say hello");
    Key_Bind('w', "forward");
    Key_Bind(K_JOY_BASE + 11, "forward");

    // The lowest key code wins, here '[' with 91. With `true` the keyboard match is passed over
    // and the gamepad one is returned.
    EXPECT_STREQ(Key_FindBoundKeyName("say hello", false), "Left Bracket");
    EXPECT_STREQ(Key_FindBoundKeyName("say hello", true), "Gamepad X");
    EXPECT_EQ(Key_FindBoundKeyName("say nothing", false), nullptr);
    EXPECT_EQ(Key_FindBoundKeyName(nullptr, false), nullptr);

    zadArray<zadStr> names;
    // Collecting ignores case, so "SAY HELLO" on kp_enter is found too. The last argument chooses
    // display names over plain names. Results come in code order: 91, 287, 318.
    Key_GetBoundKeyNames(names, "Say Hello", false);
    ASSERT_EQ(names.Length(), 3u);
    EXPECT_STREQ(names[0].c_str(), "left brack");
    EXPECT_STREQ(names[1].c_str(), "kp_enter");
    EXPECT_STREQ(names[2].c_str(), "joy_2");
    zadArray<zadStr> display;
    Key_GetBoundKeyNames(display, "say hello", true);
    ASSERT_EQ(display.Length(), 3u);
    EXPECT_STREQ(display[0].c_str(), "Left Bracket");
    EXPECT_STREQ(display[1].c_str(), "NumPad Enter");
    EXPECT_STREQ(display[2].c_str(), "Gamepad X");

    zadArray<zadStr> forKeys;
    Key_GetBoundKeyNamesForAction(forKeys, kForward);
    ASSERT_EQ(forKeys.Length(), 2u);
    EXPECT_STREQ(forKeys[0].c_str(), "w");
    EXPECT_STREQ(forKeys[1].c_str(), "D-Pad Up");
    EXPECT_STREQ(Key_FindKeyNameForAction(kForward, false), "w");
    EXPECT_STREQ(Key_FindKeyNameForAction(kForward, true), "D-Pad Up");
    EXPECT_EQ(Key_FindKeyNameForAction(kFire, false), nullptr);
    // For an id that isn't registered these queries return nothing, unlike Action_GetState, which
    // asserts.
    EXPECT_EQ(Key_FindKeyNameForAction(9999, false), nullptr);
    zadArray<zadStr> none;
    Key_GetBoundKeyNamesForAction(none, 9999);
    EXPECT_EQ(none.Length(), 0u);
}

TEST_F(BindingsTest, ActionsAreFoundByExactName)
{
    EXPECT_EQ(Action_FindId("fireprimary"), 0);
    EXPECT_EQ(Action_FindId("rearview"), 14);
    EXPECT_EQ(Action_FindId("+jump"), 15);
    EXPECT_EQ(Action_FindId("FirePrimary"), -1);
    EXPECT_EQ(Action_FindId(nullptr), -1);
    EXPECT_TRUE(Action_Exists("nitro"));
    EXPECT_FALSE(Action_Exists("nitro "));
    // A run-time command may not take an action's name.
    EXPECT_FALSE(Cmd_AddCommand("nitro", RecordCommand));
    EXPECT_EQ(app.Warnings(), "nitro is already added as an action\n");
}

// --- writing the configuration ---

TEST_F(BindingsTest, WritersListEveryBindingInCodeOrderWithActionNames)
{
    Cmd_Execute("bind mouse_left fireprimary");
    Cmd_Execute("bind a \"say a;b\"");
    Cmd_Execute("bind a forward");
    Cmd_Execute("bind \"question mark\" *zoom");
    Cmd_Execute("bind kp_0 +use");
    // Command texts are always written in quotes, so a ';' inside one doesn't end the line when it
    // is read back. Key names get quotes when they contain a space.
    const std::string expected = "bind \"question mark\" \"*zoom\"\n"
                                 "bind a \"say a;b\"\n"
                                 "bind a \"forward\"\n"
                                 "bind kp_0 \"+use\"\n"
                                 "bind mouse_left \"fireprimary\"\n";
    EXPECT_EQ(Bindings(), expected);
    // The writer appends to the string it is given and keeps what was there.
    zadStr appended("# before\n");
    Key_WriteBindingsToString(appended);
    EXPECT_EQ(std::string(appended.c_str()), "# before\n" + expected);
}

TEST_F(BindingsTest, TextsTheExecutorCannotReadBackAreLeftOutOfTheFile)
{
    // Such texts can only come from code (the executor strips quotes and ends commands at line
    // breaks); written in quotes they would become extra commands on the next start.
    const char* const hostile[] = {
        "say \"; bindtestmarker; \"", "say hi\nbindtestmarker", "say hi\rbindtestmarker", "say \xe9t\xe9", "",
    };
    for (const char* text : hostile) {
        // Key_Bind stores all of these, even the empty text. The filtering happens on writing.
        Key_Bind('h', text);
    }
    Key_Bind('h', "say safe; bindtestmarker"); // ';' inside quotes is stored, not a separator
    EXPECT_EQ(Bindings(), "bind h \"say safe; bindtestmarker\"\n");
    std::string expected;
    for (size_t i = 0; i < std::size(hostile); ++i) {
        // One warning for each text left out, so five equal lines.
        expected += "Key_WriteBindings: left out a binding of h that the configuration file can't hold\n";
    }
    EXPECT_EQ(app.Warnings(), expected);
}

// Adds a private temporary folder for the written files and puts the two archived variables back
// afterwards.
class ConfigFileTest : public BindingsTest {
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/zadbinds-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code doesn't throw, so the rest of the cleanup still runs if
        // the folder can't be removed.
        std::filesystem::remove_all(m_dir, ec);
        test_bindArchivedText.Set(test_bindArchivedText.defaultValue);
        test_bindArchivedInt.Set(test_bindArchivedInt.defaultValue);
        BindingsTest::TearDown();
    }

    // Writes the configuration as the application does: the bindings, then the "seta" lines.
    std::string WriteConfig(const std::string& name)
    {
        const std::string path = m_dir + "/" + name;
        zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
        EXPECT_NE(file, nullptr);
        if (!file) {
            return "";
        }
        Key_WriteBindings(file);
        Cvar_WriteArchived(file);
        // The writer is gone before the file is opened for reading, so the read doesn't depend on
        // data an open handle may still hold.
        delete file;
        // Binary mode keeps the "\r\n" line ends, which the byte comparison needs.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(ConfigFileTest, ExecutingTheWrittenConfigurationWritesItAgainByteForByte)
{
    Cmd_Execute("bind mouse_left fireprimary");
    Cmd_Execute("bind mouse_wheel_up +use");
    Cmd_Execute("bind a \"say a;b\"");
    Cmd_Execute("bind a forward");
    Cmd_Execute("bind \"left brack\" *zoom");
    // This text and the next check that quoting preserves runs of spaces, and that "//" inside
    // quotes doesn't start a comment.
    Cmd_Execute("bind \"right brack\" \"say   spaced   out\"");
    Cmd_Execute("bind joy_16 \"say //not a comment\"");
    Cmd_Execute("bind kp_enter FirePrimary");
    Key_Bind('q', "say \"; bindtestmarker; \""); // left out, with a warning
    test_bindArchivedText.Set("a;b c");
    test_bindArchivedInt.Set("42");

    const std::string first = WriteConfig("first.cfg");
    // In the file the lines end in "\r\n", whereas Key_WriteBindingsToString uses "\n".
    EXPECT_NE(first.find("bind a \"say a;b\"\r\nbind a \"forward\"\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("bind \"left brack\" \"*zoom\"\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("seta test_bindarchivedtext \"a;b c\"\r\n"), std::string::npos) << first;
    // The last bind line stands before the first seta line, so the two groups don't mix.
    EXPECT_LT(first.rfind("bind "), first.find("seta ")) << "bind lines come first";
    EXPECT_EQ(first.find("bindtestmarker"), std::string::npos);

    // The next start: fresh state, then the file runs as a command script.
    Key_UnbindAll();
    // Values that differ from both the defaults and the saved ones, so a match afterwards can only
    // come from running the file.
    test_bindArchivedText.Set("other");
    test_bindArchivedInt.Set("1");
    // Forgets the warning about the binding left out by the first write; running the file must not
    // print any.
    app.pieces.clear();
    Cmd_Execute(first.c_str());
    EXPECT_EQ(app.Warnings(), "");
    EXPECT_TRUE(gRuns.empty()) << "running the configuration runs no bound command";

    const std::string second = WriteConfig("second.cfg");
    EXPECT_EQ(second, first);
    EXPECT_STREQ(test_bindArchivedText.GetString(), "a;b c");
}

} // namespace
