// ctest-process: shared 1
// ctest-processors: 2
// Scripts in the real game: those run at start-up and on alpha's triggers, and a broken level
// script in a mod.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathStateHelpers.h"
#include "support/decodedImage.h"
#include "support/zipWriter.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Scripts

// Light pixels (the top message's text) in the band across the top of the picture's middle.
double TopMessageShare(const zadTest::DecodedImage& shot)
{
    return ShareOfPixels(shot, shot.width / 4, 0, shot.width * 3 / 4, shot.height / 10,
                         [](int r, int g, int b) { return r > 110 && g > 110 && b > 110; });
}

TEST_F(CorvathTest, ScriptsRunAtStartUpAndInAlphaOnItsTriggers)
{
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForLog("Script System Initialized"));
    EXPECT_TRUE(TypeIntoConsole({"call selfcheck", "map alpha"}));
    EXPECT_TRUE(WaitForLog("selfcheck: hash=807794786 "));
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        const std::string name = "scriptwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        placed = WaitForLog(name + ".txt", 10s) && !ShipPlace(ReadFile(base / (name + ".txt"))).empty();
    }
    ASSERT_TRUE(placed) << "no ship reported";
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    // The pictures are taken with the console closed (F12), so that the band holds the HUD's
    // top message and none of the console's lines. The level fades in: the band is measured
    // once the HUD is up and the console has gone, before the greeting.
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(60));
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"clear", "settriggervar visits 2"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitForLog("units from the vault's centre"));
    EXPECT_TRUE(WaitForLog("The vault hums."));
    fs::path humShot;
    const zadTest::DecodedImage hum = ShotWhen(
        m_work, scratch, pressF12,
        [&before](const zadTest::DecodedImage& shot) { return TopMessageShare(shot) > TopMessageShare(before) + 0.01; },
        &humShot);
    EXPECT_GT(TopMessageShare(hum), TopMessageShare(before) + 0.01) << "no top message in " << humShot;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(humShot, std::string(keep) + ".hum.png", fs::copy_options::overwrite_existing);
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"settriggervar doorKey 1"}));
    EXPECT_TRUE(WaitForLog("Pump phase 1"));
    EXPECT_TRUE(WaitForLog("Pump phase 0"));
    EXPECT_TRUE(TypeMore({"puke 3"}));
    EXPECT_TRUE(WaitForLog("Glass pane normal 1.000000 0.000000 0.000000"));
    const size_t phases = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "Pump phase ");
    // Two more periods of the pumps: none turns over now.
    EXPECT_TRUE(WaitTics(5 * kTicsPerSecond));
    EXPECT_EQ(CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "Pump phase "), phases);
    // The level is torn down on a tic after the command: "puke 1" waits for a few.
    EXPECT_TRUE(TypeMore({"returntotitle"}));
    EXPECT_TRUE(WaitTics(10));
    EXPECT_TRUE(TypeMore({"puke 1", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Core scripts ready", "Script System Initialized",
                                    "selfcheck: ", "units from the vault's centre", "The vault hums.", "Pump phase 1",
                                    "Pump phase 0", "Glass pane normal", "Shutting down scripting system"}))
        << run.log;
    EXPECT_EQ(CountLines(run.lines, "The vault is greeted"), 0u) << run.log; // puke 1 outside a level
    EXPECT_EQ(run.log.find("Warning: The level script"), std::string::npos) << run.log;
}

// A mod whose "levels/alpha/alpha.script" does not build: the level loads, the warning names the
// file, row and column, and the level runs without its script.
TEST_F(CorvathTest, ABrokenLevelScriptInAModIsAWarningAndTheLevelRunsWithoutIt)
{
    const fs::path base = PrivateBaseDirectory();
    zadTest::ZipWriter mod;
    mod.AddStored("levels/alpha/alpha.script", "// broken\n$script 1\n{\n    undefinedCall();\n}\n");
    WriteFile(base / "mods" / "brokenscript.zpf", mod.Bytes());
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    EXPECT_TRUE(WaitForLog("The level script levels/alpha/alpha.script did not build"));
    bool placed = false;
    for (int attempt = 0; attempt < 20 && !placed; ++attempt) {
        const std::string name = "brokenwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        placed = WaitForLog(name + ".txt", 10s) && !ShipPlace(ReadFile(base / (name + ".txt"))).empty();
    }
    EXPECT_TRUE(placed) << "no ship reported";
    EXPECT_TRUE(TypeMore({"settriggervar visits 2", "puke 1"}));
    // The event runs on a later tic; its developer line shows once another line follows it.
    bool processed = false;
    for (int attempt = 0; attempt < 20 && !processed; ++attempt) {
        EXPECT_TRUE(TypeMore({"settriggervar nothing 1"}));
        processed = WaitForLog("Event 31 processed", 3s);
    }
    EXPECT_TRUE(processed);
    EXPECT_TRUE(TypeMore({"settriggervar nothing 1", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_NE(run.log.find("alpha (4, 5) : No matching symbol 'undefinedCall'"), std::string::npos) << run.log;
    // The RUNSCRIPT event is processed and play goes on (the developer lines share a log line).
    EXPECT_NE(run.log.find("Event 31 processed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("No var named nothing was found"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(run.lines, "units from the vault's centre"), 0u);
}

} // namespace
