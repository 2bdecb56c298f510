// ctest-process: shared
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/array.h"
#include "framework/kstring.h"

#include "support/cvarFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

using cvartest::kCyan;
using cvartest::kGreen;

namespace {

using Args = std::vector<std::string>;

// Every run of the probe commands, with its arguments and input set.
std::vector<Args> gRuns;
// Runs parallel to gRuns: entry i is the input set of run i, so both must be cleared together.
std::vector<int> gInputSets;

// Copies the arguments into strings, because the command system reuses its buffers for the next
// command and clears the vector after the text.
void RecordRun()
{
    Args args;
    for (int i = 0; i < Cmd_Argc(); ++i) {
        args.push_back(Cmd_Argv(i));
    }
    gRuns.push_back(args);
    gInputSets.push_back(Cmd_InputSet());
}

// Executes its first argument as a command text.
void RunArgument()
{
    // Recording comes first, since the nested text replaces the current argument vector. The text
    // passed on lies in one of those argument buffers itself.
    RecordRun();
    Cmd_Execute(Cmd_Argv(1), Cmd_InputSet());
}

} // namespace

ZAD_CMD_DEFINE(cmdTp, "tp", RecordRun);
ZAD_CMD_DEFINE(cmdTq, "tq", RecordRun);
// Has no handler, so that a test can tell a known command that does nothing from an unknown one.
ZAD_CMD_DEFINE(cmdTnull, "tnull", nullptr);
ZAD_CMD_DEFINE(cmdTrun, "trun", RunArgument);
ZAD_CVAR_DEFINE(t_cmdVar, "t_cmdVar", "4", "a cvar for commands", CVF_INT);

namespace {

class CmdTest : public cvartest::ServicesFixture {
protected:
    // The base fixture goes first because it provides the services, and the log is cleared last so
    // that each test starts with an empty one.
    void SetUp() override
    {
        ServicesFixture::SetUp();
        gRuns.clear();
        gInputSets.clear();
        t_cmdVar.SetSilent("4");
        developer.SetSilent("0");
        app.Clear();
    }
    void TearDown() override
    {
        t_cmdVar.SetSilent("4");
        developer.SetSilent("0");
        // The engine's own test of action names, as the process starts with it (a test below
        // puts its own).
        Cmd_SetActionTest(Action_Exists);
        ServicesFixture::TearDown();
    }
};

// One command text with the runs it must produce, in order. An empty list means that no probe
// command ran.
struct TokenCase {
    const char* text;
    std::vector<Args> runs;
};

TEST_F(CmdTest, TokenizerSplitsCommandsAndArguments)
{
    // Quotes only switch splitting off and do not start a new argument, so a"b c"d joins to "ab
    // cd". An empty pair of quotes yields no argument. Tabs and bytes above 0x7F are dropped
    // without separating, which turns a, tab, b into "ab". Semicolons and line breaks end a
    // command.
    const TokenCase cases[] = {
        {"tp x \"say a;b\"", {{"tp", "x", "say a;b"}}},
        {"tp a;tq b", {{"tp", "a"}, {"tq", "b"}}},
        {"tp a\"b c\"d", {{"tp", "ab cd"}}},
        {"tp \"\" x \"\"", {{"tp", "x"}}},
        {"tp\tx", {}}, // "tpx" is no command
        {"tp a\tb", {{"tp", "ab"}}},
        {"   tp    a   ", {{"tp", "a"}}},
        {"tp \"  lead\" \"trail  \"", {{"tp", "  lead", "trail  "}}},
        {"tp a\r\ntq b\r\n", {{"tp", "a"}, {"tq", "b"}}},
        {"tp caf\xc3\xa9 \xe9t\xe9", {{"tp", "caf", "t"}}},
        {"tp ;;tq", {{"tp"}, {"tq"}}},
        {"TP Upper", {{"TP", "Upper"}}},
        {"tp // not a comment", {{"tp", "//", "not", "a", "comment"}}},
        {"tp a\"\"b", {{"tp", "ab"}}},
        {"tp \"a\nb\"", {}}, // incomplete quote at the line break
    };
    for (const TokenCase& c : cases) {
        gRuns.clear();
        Cmd_Execute(c.text, 0);
        EXPECT_EQ(gRuns, c.runs) << testing::PrintToString(std::string(c.text));
    }
    EXPECT_EQ(Cmd_Argc(), 0) << "the vector is cleared after the text";
}

TEST_F(CmdTest, EmptyTextsRunAndPrintNothing)
{
    for (const char* text : {"", ";;", "\n\n", "  ;  \n", "\"\"", "\t\r"}) {
        Cmd_Execute(text, 0);
    }
    // A null text is accepted like an empty one.
    Cmd_Execute(nullptr, 0);
    EXPECT_TRUE(gRuns.empty());
    EXPECT_EQ(app.log, "");
}

TEST_F(CmdTest, IncompleteQuoteStopsTheText)
{
    Cmd_Execute("tp \"abc", 0);
    EXPECT_TRUE(gRuns.empty());
    EXPECT_EQ(app.Warnings(), "Command contains incomplete quote\n");

    app.Clear();
    // Commands run as the text is read, so "tp a" has already been executed when the open quote is
    // found.
    Cmd_Execute("tp a;\"tq b", 0);
    EXPECT_EQ(gRuns, (std::vector<Args>{{"tp", "a"}}));
    EXPECT_EQ(app.Warnings(), "Command contains incomplete quote\n");

    gRuns.clear();
    app.Clear();
    // A line break does not close a quote. The quote counts as incomplete there, and the two
    // complete commands on later lines are lost with it.
    Cmd_Execute("tp \"a\ntq b\ntq c", 0);
    EXPECT_TRUE(gRuns.empty()) << "the rest of the text is not run";
    EXPECT_EQ(app.Warnings(), "Command contains incomplete quote\n");
}

TEST_F(CmdTest, CommandLengthLimit)
{
    // "tp" and the argument are stored; spaces between arguments are not.
    const std::string fits = "tp " + std::string(1021, 'x');    // 1023 stored
    // The limit includes a terminator: 2 + 1021 = 1023 characters pass, and 2 + 1022 = 1024 do
    // not.
    const std::string tooLong = "tp " + std::string(1022, 'x'); // 1024 stored
    Cmd_Execute(fits.c_str(), 0);
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gRuns[0][1].size(), 1021u);
    EXPECT_EQ(app.Warnings(), "");

    gRuns.clear();
    // An overlong command ends the whole text, so "tq after" does not run, while "tq first" was
    // executed before it.
    Cmd_Execute(("tq first;" + tooLong + ";tq after").c_str(), 0);
    EXPECT_EQ(gRuns, (std::vector<Args>{{"tq", "first"}}));
    EXPECT_EQ(app.Warnings(), "Command string is too long (1024 limit)\n");

    // The limit counts per command, and quoted spaces count.
    gRuns.clear();
    app.Clear();
    const std::string half(1000, 'y');
    // The text is over 3000 characters long, but its commands store 1002, 1002 and 1023
    // characters, each below the limit.
    Cmd_Execute(("tp " + half + ";tp " + half + "\ntp \"" + std::string(1021, ' ') + "\"").c_str(), 0);
    EXPECT_EQ(gRuns.size(), 3u);
    EXPECT_EQ(app.Warnings(), "");
    Cmd_Execute(("tp \"" + std::string(1022, ' ') + "\"").c_str(), 0);
    EXPECT_EQ(app.Warnings(), "Command string is too long (1024 limit)\n");
}

TEST_F(CmdTest, ArgumentsPastSixtyFourAreDroppedAndArgvIsBounded)
{
    std::string text = "tp";
    Args expected = {"tp"};
    // Builds "tp" and a1 to a79. The command name takes the first slot, so the last argument kept
    // is the one numbered kCmdMaxArgs - 1.
    for (int i = 1; i < 80; ++i) {
        text += " a" + std::to_string(i);
        if (i < kCmdMaxArgs) {
            expected.push_back("a" + std::to_string(i));
        }
    }
    // Dropped arguments do not end the text: the command after the semicolon still runs with a
    // fresh vector.
    Cmd_Execute((text + ";tq next").c_str(), 0);
    ASSERT_EQ(gRuns.size(), 2u);
    EXPECT_EQ(gRuns[0], expected);
    EXPECT_EQ(gRuns[1], (Args{"tq", "next"}));

    // Covers a negative index, the first one past the end, one far outside, and 5, which is in
    // range but empty after the text. All give an empty string, not null.
    for (int index : {-1, kCmdMaxArgs, 1000, 5}) {
        ASSERT_NE(Cmd_Argv(index), nullptr);
        EXPECT_STREQ(Cmd_Argv(index), "") << index;
    }
    // The arguments lie in one block of equal buffers, so the last slot is a fixed distance from
    // the first.
    EXPECT_EQ(Cmd_Argv(kCmdMaxArgs - 1), Cmd_Argv(0) + (kCmdMaxArgs - 1) * kCmdArgBufferSize);
}

TEST_F(CmdTest, DispatchIgnoresCaseAndFirstMatchWins)
{
    EXPECT_FALSE(Cmd_Dispatch()) << "no arguments";
    Cmd_Execute("TNULL x;  tNuLl", 0);
    EXPECT_EQ(app.log, "") << "a record without handler still counts as a command";
    // The input set given to Cmd_Execute is what the handler sees through Cmd_InputSet.
    Cmd_Execute("Tp a", 7);
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gInputSets[0], 7);
}

TEST_F(CmdTest, CvarFallbackAndUnknownCommands)
{
    Cmd_Execute("developer", 0);
    EXPECT_EQ(app.log, "developer: 0 (0) - Developer mode\n");
    app.Clear();
    // A cvar name followed by arguments sets the cvar to the first of them and ignores the rest.
    // Without arguments it prints the value, the default in brackets and the description.
    Cmd_Execute("DEVELOPER 1 2", 0);
    EXPECT_STREQ(developer.value, "1");
    Cmd_Execute("t_cmdVar 5000;t_cmdVar", 0);
    EXPECT_EQ(app.log, "t_cmdVar: 5000 (4) - a cvar for commands\n");

    app.Clear();
    Cmd_Execute("nosuch a b;tp c", 0);
    EXPECT_EQ(app.Warnings(), "Unknown command: nosuch\n");
    EXPECT_EQ(gRuns, (std::vector<Args>{{"tp", "c"}})) << "the next command still runs";
}

TEST_F(CmdTest, HandlerMayExecuteItsOwnArgument)
{
    // The quotes keep the semicolon inside one argument, so three runs are recorded: trun itself
    // and then the two commands it executes, with the input set 3 passed down.
    Cmd_Execute("trun \"tp z;tq y\"", 3);
    ASSERT_EQ(gRuns.size(), 3u);
    EXPECT_EQ(gRuns[1], (Args{"tp", "z"}));
    EXPECT_EQ(gRuns[2], (Args{"tq", "y"}));
    EXPECT_EQ(gInputSets[2], 3);
}

bool IsTestAction(const char* name)
{
    return std::strcmp(name, "t_action") == 0;
}

int gAddedRuns = 0;
void AddedCommand()
{
    ++gAddedRuns;
}

TEST_F(CmdTest, AddCommandChecksDuplicatesAndShutdownDeletesIt)
{
    Cmd_SetActionTest(IsTestAction);
    // The cvar check ignores case. Four names are refused here but just three warnings appear,
    // because a null name is turned down silently.
    EXPECT_FALSE(Cmd_AddCommand("DEVELOPER", AddedCommand));
    EXPECT_FALSE(Cmd_AddCommand("tp", AddedCommand));
    EXPECT_FALSE(Cmd_AddCommand("t_action", AddedCommand));
    EXPECT_FALSE(Cmd_AddCommand(nullptr, AddedCommand));
    EXPECT_EQ(app.Warnings(), "Cmd_AddCommand: DEVELOPER already defined as a var\n"
                              "Cmd_AddCommand: tp already defined\n"
                              "t_action is already added as an action\n");

    app.Clear();
    // The record keeps this pointer and does not copy the text, so the name must live as long as
    // the command does.
    static const char kName[] = "t_added";
    ASSERT_TRUE(Cmd_AddCommand(kName, AddedCommand));
    EXPECT_TRUE(Cmd_AddCommand("TP", AddedCommand)) << "the command check is case-sensitive";
    // Stops at the next-to-last record, because "TP" was added after kName and is now the tail.
    zadCmd* last = Cmd_GetList();
    while (last->next != nullptr && last->next->next != nullptr) {
        last = last->next;
    }
    EXPECT_EQ(last->name, kName) << "linked at the tail, name kept";
    EXPECT_TRUE(last->allocated);
    // The added "TP" would match "tp x" too, as dispatch ignores case. The run is recorded by
    // RecordRun because the static record is met first.
    Cmd_Execute("t_added; tp x", 0);
    EXPECT_EQ(gAddedRuns, 1);
    EXPECT_EQ(gRuns.size(), 1u) << "the static tp comes first in the list";

    // Shutdown removes the allocated records and leaves the static ones linked, which is why the
    // loop below finds none marked allocated.
    Cmd_Shutdown();
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        EXPECT_FALSE(cmd->allocated) << cmd->name;
    }
    Cmd_Execute("t_added", 0);
    EXPECT_EQ(app.Warnings(), "Unknown command: t_added\n");
    EXPECT_TRUE(Cmd_AddCommand("t_added", AddedCommand)) << "the list stays usable";
    Cmd_Shutdown();
}

TEST_F(CmdTest, CompletionIsCaseSensitiveAndUsesTheGivenLength)
{
    zadArray<zadStr> out;
    EXPECT_FALSE(Cmd_Complete("TP", out, 2));
    EXPECT_TRUE(app.pieces.empty());

    // Just the first two characters take part, so "tpxyz" completes as "tp".
    EXPECT_TRUE(Cmd_Complete("tpxyz", out, 2));
    ASSERT_EQ(out.Length(), 1u);
    EXPECT_STREQ(out[0].c_str(), "tp");
    ASSERT_EQ(app.pieces.size(), 2u);
    EXPECT_EQ(app.pieces[0], std::make_pair(kCyan, std::string("\nCommands:\n")));
    EXPECT_EQ(app.pieces[1], std::make_pair(kGreen, std::string("tp\n")));

    out.Clear();
    app.Clear();
    // A length beyond the end of the text does no harm: the prefix is still "t" and matches longer
    // names.
    EXPECT_TRUE(Cmd_Complete("t", out, 99));
    // Other units register commands starting with 't' too: look at this test's own ones.
    const std::vector<std::string> own{"tp", "tq", "tnull", "trun"};
    std::vector<std::string> names;
    for (uint32 i = 0; i < out.Length(); ++i) {
        if (std::find(own.begin(), own.end(), out[i].c_str()) != own.end()) {
            names.push_back(out[i].c_str());
        }
    }
    // The comparison includes the order, which is that of the definitions above.
    EXPECT_EQ(names, own);
}

TEST_F(CmdTest, ListcmdsAndHelp)
{
    Cmd_Execute("LISTCMDS", 0);
    ASSERT_GE(app.pieces.size(), 3u);
    EXPECT_EQ(app.pieces.front(), std::make_pair(kGreen, std::string("Available commands:\n")));
    int count = 0;
    // Piece 0 is the heading, so command number count is found at count + 1. With the closing
    // line, the total is count + 2 pieces.
    for (zadCmd* cmd = Cmd_GetList(); cmd != nullptr; cmd = cmd->next) {
        ASSERT_LT(static_cast<size_t>(count + 1), app.pieces.size());
        EXPECT_EQ(app.pieces[count + 1], std::make_pair(kCyan, std::string(cmd->name) + "\n"));
        ++count;
    }
    EXPECT_EQ(app.pieces.back(), std::make_pair(kGreen, std::to_string(count) + " commands\n"));
    EXPECT_EQ(app.pieces.size(), static_cast<size_t>(count + 2));
    // Kept so that "help" can be checked as the two lists joined by an empty line, whatever
    // commands other units register.
    const std::string listcmds = app.log;

    app.Clear();
    Cmd_Execute("listvars", 0);
    const std::string listvars = app.log;

    app.Clear();
    Cmd_Execute("listcmds   ", 0);
    EXPECT_EQ(app.log, listcmds) << "trailing spaces";

    app.Clear();
    Cmd_Execute("help", 0);
    EXPECT_EQ(app.log, listcmds + "\n" + listvars);
}

} // namespace
