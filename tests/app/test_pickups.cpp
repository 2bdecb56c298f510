// ctest-processors: 2
// The level's pickups as a player meets them: they spin, are taken with their text, and a weapon
// is thrown out again at the pilot's death.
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
// Pickups

// Alpha's pickups as a player meets them (the enemies frozen, idle bobbing and the vertex lighting
// off, so that only what moves by itself changes the picture):
//  - the hall's pickups spin: two pictures from the start 30 to 65 tics apart (by the log's tics)
//    differ inside the rectangle of the shield pickup ahead, and the flat wall above the far
//    doorway stays as it is;
//  - "bugitgo" puts the ship in the cistern 128 units before the Vulcan pickup (a weapon the ship
//    does not own; the Pulse is its default), a push flies it through: its text shows in green at
//    the top, and from the same place again the pickup is gone;
//  - "suicide" twice (shield, then hull): the ship explodes and throws the Vulcan out again, a
//    pickup that drifts away from where the ship died, slows and stops (ten pictures 18 tics apart);
//    the level's weapon pickups, counted in a saved game before the death and after the ship is
//    back, are one more.
// Each state is waited for (pictures are taken until it shows), so a slow machine only takes
// longer.
TEST_F(CorvathTest, MapAlphaPickupsSpinAreTakenWithTheirTextAndThrownOutAtDeath)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // At most two tics a frame, so that the log tells each picture's tic within a few.
    constexpr int kFrameTics = 2;
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0",
                             "+cl_idlebobbing", "0", "+cl_maxlatetics", std::to_string(kFrameTics)});
    ASSERT_GT(pid, 0);
    // Past the sign-in, so that the pilot has lives: the ship comes back after its death.
    EXPECT_TRUE(PassTheSignIn());
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps).
    EXPECT_TRUE(TypeMore({"freezeEnemies", "bind f8 \"bugit where\"",
                          "bind f2 \"bugitgo 640 1280 200 5 -1.5707963 0 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const fs::path scratch = m_root / "decodePickups";
    fs::create_directories(scratch);
    size_t taken = 0;
    // A picture now, decoded.
    const auto picture = [&]() {
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(ScreenshotsSaved(++taken, 20s));
        const std::vector<fs::path> saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"));
        std::printf("pickups: %s\n", saved.back().c_str());
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + ".pickups" + std::to_string(taken) + ".png",
                          fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), scratch);
    };
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            return bool(WaitUntil(done, "the bug report", 20s));
        });
    };
    WaitForTheShip(where, std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime);
    // The fade is over well within three seconds (longer on a busy machine).
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    // Two pictures 30 to 65 tics of the game's time apart, as the log's tics show them (a pair
    // further apart, a key that came late, is taken again): a pickup turns by about 1.7 degrees a
    // tic, so by 50 to 110 degrees between them, never by a whole or a half turn. The second is
    // asked for once the log shows the game past the first's last possible tic by 30 and a
    // frame's tics, so it cannot come too soon however fast the machine; only a late key can
    // make a pair too far apart.
    zadTest::DecodedImage spinA, spinB;
    long spinFrom = 0, spinTo = 0;
    for (int attempt = 0; attempt < 4 && !(spinFrom >= 30 && spinTo <= 65); ++attempt) {
        spinA = picture();
        // The first picture's tics are known once a tic line has followed its report.
        EXPECT_TRUE(WaitTics(kTicLogInterval));
        const std::vector<SavedShot> firstShots = SavedScreenshotTics(ReadFile(m_work / "stdout.txt"), kFrameTics);
        ASSERT_FALSE(firstShots.empty());
        const long secondFrom = firstShots.back().last + 30 + kFrameTics;
        EXPECT_TRUE(WaitUntil([&] { return LastLoggedTic(ReadFile(m_work / "stdout.txt")) >= secondFrom; },
                              "the tic " + std::to_string(secondFrom)));
        spinB = picture();
        const std::vector<SavedShot> shots = SavedScreenshotTics(ReadFile(m_work / "stdout.txt"), kFrameTics);
        ASSERT_GE(shots.size(), 2u);
        spinFrom = shots.back().first - shots[shots.size() - 2].last;
        spinTo = shots.back().last - shots[shots.size() - 2].first;
        std::printf("pickups: the spin's pictures %ld to %ld tics apart\n", spinFrom, spinTo);
    }
    EXPECT_TRUE(spinFrom >= 30 && spinTo <= 65) << "no two pictures 30 to 65 tics apart";

    // The pixels of a box whose green stands well above red and blue (the pickup's text).
    const auto green = [](const zadTest::DecodedImage& picture, int x0, int y0, int x1, int y1) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                count += int(c[1]) > int(c[0]) + 80 && int(c[1]) > int(c[2]) + 80 ? 1 : 0;
            }
        }
        return count;
    };
    // The Vulcan ahead, then the push through it and pictures until its green text shows.
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(30));
    const zadTest::DecodedImage vulcanAhead = picture();
    EXPECT_TRUE(HoldFor("w", 24));
    // Pictures until the text shows, for at most three seconds of the game's time after the push
    // (however many pictures a fast or a slow machine takes in them).
    std::vector<zadTest::DecodedImage> afterPush;
    const GameSpan pushSpan = SpanOfGame(3s);
    do {
        afterPush.push_back(picture());
    } while (afterPush.back().width == 640 && green(afterPush.back(), 200, 8, 440, 32) <= 30 &&
             WhySpanIsOver(pushSpan).empty());
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(30));
    const zadTest::DecodedImage vulcanGone = picture();

    // The level's weapon pickups counted in a saved game ("testsave" writes slot 0; every object
    // record names its class): the Vulcan taken, then again once the ship is back after its
    // death, which threw the Vulcan out as a pickup that stays (no lifetime in single player).
    const fs::path slot0 = m_user / "saves" / "save_00.sav";
    const auto weaponPickups = [&]() {
        const std::string bytes = ReadFile(slot0);
        size_t count = 0;
        for (size_t at = bytes.find("zadCorvathPrimaryWeaponPickup"); at != std::string::npos;
             at = bytes.find("zadCorvathPrimaryWeaponPickup", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"testsave"}));
    EXPECT_TRUE(WaitForFile(slot0));
    std::this_thread::sleep_for(500ms); // written whole (the save goes through a temporary file)
    const size_t weaponsBefore = weaponPickups();
    fs::remove(slot0);

    // The death and the Vulcan thrown out again.
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::vector<zadTest::DecodedImage> death;
    for (int i = 0; i < 10; ++i) {
        death.push_back(picture());
        EXPECT_TRUE(WaitTics(18));
    }
    // A key brings the ship back at a restart point; a save is written only once it is back.
    bool savedAgain = false;
    const GameSpan back = SpanOfGame(60s);
    while (!savedAgain && WhySpanIsOver(back).empty()) {
        EXPECT_TRUE(XdoTool({"key", "space"}));
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"testsave"}));
        savedAgain = WaitForFile(slot0, 3s);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    }
    ASSERT_TRUE(savedAgain) << "no save after the ship came back";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(weaponPickups(), weaponsBefore + 1) << "the Vulcan was not thrown out as a pickup";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << "\"freezeEnemies\" was refused";
    for (const char* warning : {"SpawnPickup", "LoadPickups", "LoadBGObjects", "Unable to locate", "no valid model"}) {
        EXPECT_EQ(run.log.find(warning), std::string::npos) << warning << "\n" << run.log;
    }
    const zadTest::DecodedImage* const looked[] = {&spinA, &spinB, &vulcanAhead, &vulcanGone};
    for (const zadTest::DecodedImage* p : looked) {
        ASSERT_EQ(p->width, 640);
    }
    // The mean absolute change of the colour channels over a rectangle.
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int w,
                           int h) { return MeanChange(a, b, x0, y0, x0 + w, y0 + h); };
    // The shield pickup ahead of the start (below the gallery's signal, which changes colour)
    // turned between the two pictures; the hall's flat ceiling did not change.
    EXPECT_GT(change(spinA, spinB, 230, 285, 180, 90), 10.0) << "the shield pickup does not spin";
    // The hall's left wall (the band at the top holds the HUD's messages, such as the cheat's).
    EXPECT_LT(change(spinA, spinB, 5, 60, 165, 150), 2.0) << "the picture changed outside the pickups";
    // The Vulcan's text in green at the top, after the push and not before.
    int text = 0;
    for (const zadTest::DecodedImage& p : afterPush) {
        ASSERT_EQ(p.width, 640);
        text = std::max(text, green(p, 200, 8, 440, 32));
    }
    EXPECT_LT(green(vulcanAhead, 200, 8, 440, 32), 5);
    EXPECT_GT(text, 30) << "no green pickup text at the top";
    // From the same place the Vulcan pickup ahead is gone.
    EXPECT_GT(change(vulcanAhead, vulcanGone, 250, 150, 130, 170), 10.0) << "the Vulcan pickup is still there";
    EXPECT_EQ(death.size(), 10u);
}

} // namespace
