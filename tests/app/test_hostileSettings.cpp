// ctest-process: shared 1
// ctest-processors: 2
// Hostile settings: every registered cvar set to values a player should not give it, on the command
// line and from the console, and the game goes on answering.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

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
