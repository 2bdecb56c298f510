// ctest-processors: 2
// The pilot's weapons on the HUD: the names of the current weapons, the reserve display and the
// count that firing lowers.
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
// The HUD's weapons

// The HUD's weapons in a 640 x 360 window (the 640 x 480 HUD screen scaled by 3/4 and widened by
// 106.7 units on each side): in style 0 the names of the current primary and secondary weapon in
// green below the bars; in style 1 the reserve display at (560, 204) with its counts 88 units to
// the right, where holding the fire button lowers the count of the primary weapon in use (the
// default "Pulse" draws one unit a shot from its full pool of 1000). The nitro bar shows the
// bike's start nitro.
TEST_F(CorvathTest, MapAlphaShowsTheWeaponsAndFiringLowersTheReserve)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "360", "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    auto green = HudGreen;
    auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 100; };
    // Only the digits' own pixels count: the level behind them may shift a little between the
    // pictures.
    auto changedDigits = [&](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        auto yellowAt = [&](const zadTest::DecodedImage& shot, int x, int y) {
            const size_t channels = shot.mode == "RGBA" ? 4 : 3;
            const uint8_t* c = &shot.pixels[(size_t(y) * size_t(shot.width) + size_t(x)) * channels];
            return yellow(int(c[0]), int(c[1]), int(c[2]));
        };
        if (a.width != 640 || a.height != 360 || b.width != 640 || b.height != 360) {
            return 0;
        }
        int changed = 0;
        for (int y = 152; y < 161; ++y) {
            for (int x = 566; x < 610; ++x) {
                changed += yellowAt(a, x, y) != yellowAt(b, x, y) ? 1 : 0;
            }
        }
        return changed;
    };
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(TypeIntoConsole({"map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    // Console closed for the pictures (F12 takes them). The first once the level's fade-in is
    // over (the nitro bar in its full colour), the second once the console is up off the reserve
    // display, the third once the count shown has changed after the fire button was held.
    fs::path paths[3];
    zadTest::DecodedImage shots[3];
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    shots[0] = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 326, 342, 366, 346, green) > 0.9; },
        &paths[0]);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"g_hudType 1"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    shots[1] = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 566, 152, 610, 161, yellow) > 0.02; },
        &paths[1]);
    EXPECT_TRUE(HoldFor("mouse1", 2 * kTicsPerSecond));
    shots[2] = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return changedDigits(shots[1], shot) > 4; },
        &paths[2]);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(paths[i], std::string(keep) + ".weapons" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(shots[i].width, 640);
        ASSERT_EQ(shots[i].height, 360);
    }
    // HUD x, y to pixels: ((x + 106.67) * 0.75, y * 0.75). Names centred on 64 and 576 at y 418.
    EXPECT_GT(ShareOfPixels(shots[0], 98, 312, 158, 322, green), 0.02) << "primary name";
    EXPECT_GT(ShareOfPixels(shots[0], 482, 312, 542, 322, green), 0.02) << "secondary name";
    // The nitro bar half full: its fill from HUD x 324 to 386 at y 454-462.
    EXPECT_GT(ShareOfPixels(shots[0], 326, 342, 366, 346, green), 0.9) << "nitro bar";
    // The reserve's first count (the primary weapon in use): yellow digits that change.
    EXPECT_GT(ShareOfPixels(shots[1], 566, 152, 610, 161, yellow), 0.02) << "reserve count";
    EXPECT_GT(changedDigits(shots[1], shots[2]), 4) << "the reserve count did not change";
}

} // namespace
