// ctest-process: shared 1
// ctest-processors: 2
// Demos: a recorded demo played back, and the splash demo that ends in the credits.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Demos

// A flight in "alpha" is recorded and written as "output.demo" (the header, one random state and
// 84 bytes for each tic of the ship) when the level is left; played back it flies the same way
// and the level ends when the data does; the first level's splash demo is drawn from its fixed
// camera and rolls on into the credits.
TEST_F(CorvathTest, ARecordedDemoPlaysBackAndTheSplashDemoEndsInTheCredits)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1", "+r_vertexLighting", "0"};
    plan.play = [this](const SharedRun& shared) {
        const fs::path scratch = m_root / "demos";
        fs::create_directories(scratch);
        EXPECT_TRUE(TypeIntoConsole({"recordsplashdemo alpha"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(HoldFor("w", 5 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"returntotitle"}));
        EXPECT_TRUE(WaitForLog("zadCorvathDemoLocal::StopDemo: Wrote output.demo", Scaled(30s)));
        const std::string demo = ReadFile(shared.base / "output.demo");
        const std::string header("ZDMO\x02\x00\x00\x00" "alpha\x00", 14);
        EXPECT_EQ(demo.substr(0, header.size()), header);
        const size_t records = demo.size() > header.size() + 8 ? demo.size() - header.size() - 8 : 0;
        EXPECT_EQ(records % 84, 0u) << demo.size();
        EXPECT_GT(records / 84, 240u) << demo.size(); // about five seconds of tics
        // Forward was held: some record of the flight carries the forward bit (0x4).
        bool forward = false;
        for (size_t at = header.size() + 8; at + 84 <= demo.size() && !forward; at += 84) {
            forward = (uint8_t(demo[at]) & 0x4) != 0;
        }
        EXPECT_TRUE(forward);

        EXPECT_TRUE(TypeMore({"playbackdemo output.demo"}));
        EXPECT_TRUE(WaitForLog("zadGameModeSP::LevelEnded: Level completion time", Scaled(90s)));
        // The title screen opens the intermission; its "Continue" plays the level's end splash
        // demo (Splash_Alpha), drawn from its fixed camera: some picture of its ten seconds shows
        // the rooms (not the black of an empty view, nor the credits' picture with the name).
        EXPECT_TRUE(WaitTics(4 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        const zadTest::DecodedImage intermission = CaptureWindow(m_window, scratch, "intermission");
        // The results' "Continue" bar in green at the bottom.
        EXPECT_GT(FrontEndCount(intermission, 40, 400, 600, 440, 2, 63, 1), 2000);
        EXPECT_TRUE(XdoTool({"key", "Return"}));
        int splashShots = 0;
        for (int i = 0; i < 12 && splashShots == 0; ++i) {
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            const zadTest::DecodedImage splash = CaptureWindow(m_window, scratch, "splash" + std::to_string(i));
            const int black = FrontEndCount(splash, 0, 0, 640, 480, 0, 0, 0);
            // The credits' picture: the gold title on the dark sky (the hall's ceiling in the
            // same band is light, though near the title's colour).
            const bool credits = FrontEndCount(splash, 190, 25, 450, 70, 128, 106, 37) >= 500 &&
                                 FrontEndCount(splash, 190, 25, 450, 70, 10, 10, 30) >= 5000;
            if (splash.width == 640 && black < 640 * 480 * 9 / 10 && !credits) {
                ++splashShots;
            }
        }
        EXPECT_EQ(splashShots, 1);
        // The splash demo's data ends after ten seconds; its level ends and the credits roll.
        EXPECT_TRUE(WaitTics(14 * kTicsPerSecond));
        const zadTest::DecodedImage credits = CaptureWindow(m_window, scratch, "credits");
        EXPECT_GT(FrontEndCount(credits, 160, 0, 480, 480, 0, 255, 255) + FrontEndCount(credits, 160, 0, 480, 480, 0, 255, 0),
                  20);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& demos = SharedRunOf("demos", plan);
    const GameRun& run = demos.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Demo file is either invalid"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("No splash info named"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("demos/alpha_end.demo not found"), std::string::npos) << run.log;
}

} // namespace
