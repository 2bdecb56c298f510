// ctest-process: shared 1
// ctest-processors: 2
// Mod packages at start-up: damaged ones beside the base package are left out with their reason,
// and the game starts on the base package.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Damaged mod packages

// A mod download cut short and a file that is no zip at all, in the mods folder of a base
// directory of the run's own: each is named with the reason, and the game reaches its main loop
// on the base package.
TEST_F(CorvathTest, DamagedModPackagesAreLeftOutAndTheGameStarts)
{
    const fs::path base = PrivateBaseDirectory();
    const std::string package = ReadFile(fs::path(kCorvath).parent_path() / "CorvathTQ.zpf");
    WriteFile(base / "mods" / "cut.zpf", package.substr(0, package.size() / 2));
    WriteFile(base / "mods" / "garbage.zpf", std::string(3000, 'x'));
    const GameRun run = RunAndType({"quit"}, {"-basepath", base.string()});
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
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

} // namespace
