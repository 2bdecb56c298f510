// ctest-processors: 2
// The weapon quick-select wheel: held open with its key, a weapon chosen with the mouse, and the
// bike computer naming it.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathSoundHelpers.h"
#include "support/corvathStateHelpers.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// The weapon quick-select wheel

// "map alpha", "giveweapons": holding "primaryselect" (r) while the mouse moves down shows the
// wheel (its dark green ring, the icons, the pointer, the chosen weapon's name in green at the
// centre); on release the primary weapon's name at the bottom left is the new one, and with
// g_bikeCompWeaponSelect 1 the bike computer says it: OpenAL Soft writes the mix to a WAV file,
// the Vulcan line is found in it by cross-correlation with its wave from the package (the best
// match of the primaries' lines), and it starts as long before the pilot's death line ("suicide"
// twice, later) as the release came before the command.
TEST_F(CorvathTest, MapAlphaQuickSelectWheelChoosesAWeaponWithTheMouse)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+g_bikeCompWeaponSelect", "1"});
    ASSERT_GT(pid, 0);
    auto green = HudGreen;
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    // Every object but the ship stands still from the level's first tic ("freezeobjects" before
    // the level): no enemy comes near while the test types, however long the typing takes.
    EXPECT_TRUE(TypeIntoConsole({"freezeobjects", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"giveweapons"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The lines of the gift end while the level plays.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    fs::path paths[3];
    // The nitro bar in its full colour: the level's fade-in is over.
    const zadTest::DecodedImage before = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 328, 455, 382, 461, green) > 0.9; },
        &paths[0]);
    EXPECT_TRUE(XdoTool({"keydown", "r"}));
    EXPECT_TRUE(WaitTics(18));
    // Motion down and a little left points at slot 2 (Vulcan) of the five slots (ids 0-4). The look
    // is averaged over four tics (cl_mousesmooth), so each move is large.
    for (int step = 0; step < 6; ++step) {
        EXPECT_TRUE(XdoTool({"mousemove_relative", "--", "-60", "160"}));
        std::this_thread::sleep_for(50ms);
    }
    const auto ring = [](int r, int g, int b) { return g > r + 20 && g > b + 20 && g < 140; };
    const auto grey = [](int r, int g, int b) { return r > 120 && std::abs(r - g) < 30 && std::abs(b - r) < 40; };
    // The selected icon pulses in size: the picture is one where the pulse shows it.
    const zadTest::DecodedImage wheel = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 300, 100, 340, 130, ring) > 0.5 &&
                   ShareOfPixels(shot, 280, 236, 360, 256, green) > 0.02 &&
                   ShareOfPixels(shot, 210, 353, 242, 385, grey) > 0.05;
        },
        &paths[1]);
    EXPECT_TRUE(XdoTool({"keyup", "r"}));
    const auto released = std::chrono::steady_clock::now();
    const long releasedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    const zadTest::DecodedImage after = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 300, 100, 340, 130, ring) < 0.1 && CockpitDifference(before, shot) >= 0;
        },
        &paths[2]);
    // The weapon's line ends before the death line begins: 3 s of the game's time after the
    // release (never less of the mix's).
    const long lineEnd = releasedTic + 3 * kTicsPerSecond;
    while (LastLoggedTic(ReadFile(m_work / "stdout.txt")) < lineEnd && WaitTics(kTicLogInterval)) {
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    const auto died = std::chrono::steady_clock::now();
    const long diedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The spoken name: Vulcan's line, the best match of the three primaries' lines.
    int rate = 0;
    const std::vector<float> mix = WaveSamples(wave, rate);
    ASSERT_GT(rate, 0) << "no WAV capture";
    std::string spokenName;
    const std::pair<double, double> spoken = VoicesPrimaryWeaponLine(mix, rate, m_root, spokenName);
    const std::pair<double, double> death = VoicesDeathLine(mix, rate, m_root);
    EXPECT_EQ(spokenName, "vulcan");
    EXPECT_GT(spoken.second, 0.8) << "no weapon line in the mix";
    EXPECT_GT(death.second, 0.55) << "no death line in the mix";
    // Where the lines lie in the mix, bounded by what is known of the two moments whenever the key
    // and the command landed. The game took the release after the log's tic releasedTic and the
    // command after its tic lineEnd, so the lines are at least those tics apart in the game's
    // time, which the mix (played on the clock) never holds in less, but for the late tics a
    // frame catches up (cl_maxlatetics) and a mixer that mixes late periods at once. Both moments
    // lie between the release's key and the end of the command's typing, so the lines are no
    // further apart than that on the clock, but for the frame that takes the command.
    const double commands = std::chrono::duration<double>(died - released).count();
    const double gameSeconds = double(lineEnd - releasedTic - 2 * kTicLogInterval) / kTicsPerSecond;
    const double margin = 0.6 * zadTest::Slowness::Factor();
    std::printf("%s line %.2f s before the death line; release and command %.2f s apart (tics %ld and %ld)\n",
                spokenName.c_str(), death.first - spoken.first, commands, releasedTic, diedTic);
    EXPECT_GT(death.first - spoken.first, gameSeconds - margin) << "the lines are closer than the game's time";
    EXPECT_LT(death.first - spoken.first, commands + margin) << "the lines are further apart than their moments";
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (int i = 0; i < 3; ++i) {
            fs::copy_file(paths[i], std::string(keep) + ".wheel" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    ASSERT_EQ(wheel.width, 640);
    ASSERT_EQ(wheel.height, 480);
    // The ring above the centre (between radius 77 and 205), the pointer's white tip below it
    // toward slot 2, the name in green at the centre.
    EXPECT_GT(ShareOfPixels(wheel, 300, 100, 340, 130, ring), 0.5) << "ring";
    EXPECT_GT(ShareOfPixels(wheel, 280, 236, 360, 256, green), 0.02) << "name";
    const auto bright = [](int r, int g, int b) { return r > 180 && g > 180 && b > 180; };
    EXPECT_GT(ShareOfPixels(wheel, 250, 300, 280, 330, bright), 0.02) << "pointer tip";
    // Icons: the selected Vulcan (grey barrels) at slot 2, down left; Fusion (yellow-green) at slot 3.
    EXPECT_GT(ShareOfPixels(wheel, 210, 353, 242, 385, grey), 0.05) << "Vulcan icon";
    const auto fusion = [](int r, int g, int b) { return g > 180 && r > 120 && b < 100; };
    EXPECT_GT(ShareOfPixels(wheel, 210, 95, 242, 127, fusion) + ShareOfPixels(wheel, 398, 95, 430, 127, fusion) +
                  ShareOfPixels(wheel, 398, 353, 430, 385, fusion),
              0.05)
        << "Fusion icon";
    // After the release: the wheel is gone and the primary weapon's name (bottom left) changed.
    EXPECT_LT(ShareOfPixels(after, 300, 100, 340, 130, ring), 0.1) << "ring gone";
    int nameChanged = 0;
    for (int y = 410; y < 426; ++y) {
        for (int x = 20; x < 110; ++x) {
            const size_t channels = before.mode == "RGBA" ? 4 : 3;
            const size_t at = (size_t(y) * 640 + size_t(x)) * channels;
            const bool a = green(before.pixels[at], before.pixels[at + 1], before.pixels[at + 2]);
            const size_t bt = (size_t(y) * 640 + size_t(x)) * (after.mode == "RGBA" ? 4 : 3);
            const bool b = green(after.pixels[bt], after.pixels[bt + 1], after.pixels[bt + 2]);
            nameChanged += a != b ? 1 : 0;
        }
    }
    EXPECT_GT(nameChanged, 10) << "the primary weapon's name";
}

} // namespace
