// ctest-processors: 2
// The play loop: a level begun from the console, its ship, its HUD and its teardown. The play
// loop's other subjects have files of their own: test_singlePlayerTrial, test_inGameMenu,
// test_weapons, test_weaponWheel, test_automap, test_pickups and test_splitScreen.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathStateHelpers.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// The play loop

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

} // namespace
