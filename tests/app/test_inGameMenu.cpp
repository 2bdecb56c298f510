// ctest-processors: 2
// The in-game menu over a level, and the languages of the game's texts: the menu takes the keys,
// pauses the game, shows the mission and quits to the title; the HUD draws its words in the
// language chosen.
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
// The in-game menu and the languages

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
    auto green = HudGreen;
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
    const zadTest::DecodedImage mission = PollPictures(
        capture,
        [&](const zadTest::DecodedImage& p) { return ShareOfPixels(p, 64, 100, 576, 380, cyan) > menuCyan + 0.002; },
        30s);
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

} // namespace
