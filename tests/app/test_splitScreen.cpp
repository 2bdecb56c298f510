// ctest-processors: 2
// The multiplayer modes in split screen: four local players' views of one match, its clock, rank
// lines and board, and its end by the clock.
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
// Split screen

// The six multiplayer modes in split screen, in a 1280 x 720 window ("netmap alpha 4" after
// "sv_gamemode 1" ... "6"): each of the four 640 x 360 views shows the match clock counting down
// (red, at (448, 320) of the HUD screen fitted into the view) and the rank line and points in
// green at its top left; the board is up in every view as each match begins and has faded out a
// second later (screenshots taken at one tic a frame; ZAD_KEEP_SCREENSHOT keeps them);
// "scoreboard" brings the board up in the console's player's view only;
// "suicide" is refused; a 5-second match ends and returns to the title screen; and without a time
// limit no clock shows.
TEST_F(CorvathTest, MultiplayerModesPlayInSplitScreenAndEndByTheClock)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeModes";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Every blood decal is drawn through its stencil step (not only those large on screen).
    const pid_t pid = Start({"-basepath", base.string(), "-width", "1280", "-height", "720", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+r_deferredBloodDecalStencilThreshold", "1e30"});
    ASSERT_GT(pid, 0);
    auto red = [](int r, int g, int b) { return r > 160 && g < 80 && b < 80; };
    auto green = [](int r, int g, int b) { return g > 180 && g > r + 80 && g > b + 80; };
    // The views' top left corners; the HUD screen fills 480 x 360 of each view from x + 80.
    const int views[4][2] = {{0, 0}, {640, 0}, {0, 360}, {640, 360}};
    auto clockIn = [&](const zadTest::DecodedImage& shot, int v) {
        return ShareOfPixels(shot, views[v][0] + 410, views[v][1] + 230, views[v][0] + 520, views[v][1] + 262, red);
    };
    auto keep = [&](const fs::path& shot, const std::string& name) {
        if (const char* prefix = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shot, std::string(prefix) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
    };
    // A picture with the console up (closed, F12, opened again).
    const auto shoot = [] { return XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}) && XdoTool({"key", "grave"}); };

    auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; };
    auto boardIn = [&](const zadTest::DecodedImage& s, int v) {
        return ShareOfPixels(s, views[v][0] + 120, views[v][1] + 140, views[v][0] + 520, views[v][1] + 220, dark);
    };
    // The mean brightness of a box of a picture (0 for a picture that cannot be read).
    auto brightness = [](const zadTest::DecodedImage& s, int x0, int y0, int x1, int y1) {
        const size_t channels = s.mode == "RGBA" ? 4 : 3;
        const bool readable =
            (s.mode == "RGB" || s.mode == "RGBA") && s.pixels.size() >= size_t(s.width) * size_t(s.height) * channels;
        double sum = 0.0;
        int count = 0;
        for (int y = y0; y < y1 && readable && y < s.height; ++y) {
            const uint8_t* row = s.pixels.data() + size_t(y) * size_t(s.width) * channels;
            for (int x = x0; x < x1 && x < s.width; ++x) {
                const uint8_t* c = row + size_t(x) * channels;
                sum += double(c[0]) + double(c[1]) + double(c[2]);
                ++count;
            }
        }
        return count > 0 ? sum / (3.0 * double(count)) : 0.0;
    };
    // How dark the board's box of a view is against the bands above and below it. The level's
    // fade-in darkens the whole view alike, so this ratio is the board's own darkening; -1 while
    // the view is still (nearly) black.
    auto boardShade = [&](const zadTest::DecodedImage& s, int v) {
        const int x = views[v][0];
        const int y = views[v][1];
        const double around =
            brightness(s, x + 80, y + 10, x + 560, y + 90) + brightness(s, x + 80, y + 270, x + 560, y + 350);
        return around > 4.0 ? 2.0 * brightness(s, x + 120, y + 140, x + 520, y + 220) / around : -1.0;
    };

    EXPECT_TRUE(TypeIntoConsole({"sv_timelimit 600"}));

    // Player 0 dies in split screen: a single-player game of four views ("sv_gamemode 0"), where
    // "suicide" is allowed. The death camera's frames keep drawing the first view, and so do the
    // six matches after it (a decal's stencil step once left colour writes off for good: every
    // later frame was black).
    auto viewLit = [&](const zadTest::DecodedImage& s, int v) {
        return s.width == 1280 && brightness(s, views[v][0], views[v][1], views[v][0] + 640, views[v][1] + 360) > 12.0;
    };
    EXPECT_TRUE(TypeMore({"sv_gamemode 0", "netmap alpha 4", "deathfrom"}));
    EXPECT_TRUE(WaitForLog("Unknown command: deathfrom"));
    fs::path alivePath;
    const zadTest::DecodedImage alive = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return viewLit(s, 0); }, &alivePath);
    keep(alivePath, "splitAlive");
    EXPECT_TRUE(viewLit(alive, 0)) << alivePath;
    // The first takes the shield, the second the hull.
    // Pictures over 8 s of the game's time (at least four).
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    const long deathEndTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 8 * kTicsPerSecond;
    int deathPictures = 0;
    while (LastLoggedTic(ReadFile(m_work / "stdout.txt")) < deathEndTic || deathPictures < 4) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        fs::path deathPath;
        const zadTest::DecodedImage death = ShotWhen(
            m_work, scratch, shoot, [](const zadTest::DecodedImage&) { return true; }, &deathPath);
        keep(deathPath, "splitDeath" + std::to_string(deathPictures));
        EXPECT_TRUE(viewLit(death, 0)) << deathPath;
        ++deathPictures;
    }

    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE("sv_gamemode " + std::to_string(mode));
        {
            // The board is up when the match begins and fades out in its first second. One tic a
            // frame at most, so that llvmpipe's slow frames (and the frames that write a
            // screenshot) stretch that second over several screenshots: the level's first tics
            // are black (its fade-in), then the board shows, darkening every view's middle, and
            // once its fade is over (tic 90 and later) the views show their clocks and no board.
            // The word after "netmap" is no command: its line in the log comes once "netmap" has
            // run, so the pictures asked for after it show the frames after the level change.
            const std::string marker = "fadefrom" + std::to_string(mode);
            EXPECT_TRUE(
                TypeMore({"cl_maxlatetics 1", "sv_gamemode " + std::to_string(mode), "netmap alpha 4", marker}));
            EXPECT_TRUE(WaitForLog("Unknown command: " + marker));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            auto over = [&](const zadTest::DecodedImage& picture) {
                return picture.width == 1280 && clockIn(picture, 0) > 0.02 && clockIn(picture, 1) > 0.02 &&
                       clockIn(picture, 2) > 0.02 && clockIn(picture, 3) > 0.02 && boardIn(picture, 0) < 0.6 &&
                       boardIn(picture, 1) < 0.6 && boardIn(picture, 2) < 0.6 && boardIn(picture, 3) < 0.6;
            };
            // Screenshots a few tics of the game's time apart over its first two seconds, looked
            // at once they are all written (reading a picture back takes longer on a loaded
            // machine than the whole fade), then one at a time until the fade is over.
            const size_t burstFrom = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
            EXPECT_TRUE(PicturesOverTics([] { return XdoTool({"key", "F12"}); }, 2 * kTicsPerSecond, 4));
            std::vector<fs::path> burst = SavedScreenshots(ReadFile(m_work / "stdout.txt"));
            burst.erase(burst.begin(), burst.begin() + std::ptrdiff_t(std::min(burstFrom, burst.size())));
            fs::path overPath;
            const zadTest::DecodedImage after = ShotWhen(
                m_work, scratch,
                [] {
                    return XdoTool({"key", "F12"});
                },
                over, &overPath);
            ASSERT_TRUE(over(after)) << "the board did not fade out";
            double afterShade[4];
            for (int v = 0; v < 4; ++v) {
                afterShade[v] = boardShade(after, v);
            }
            // The first picture of the burst in which every view shows its board, a few decoded
            // at a time.
            size_t up = burst.size();
            for (size_t from = 0; from < burst.size() && up == burst.size(); from += 6) {
                const std::vector<fs::path> some(burst.begin() + std::ptrdiff_t(from),
                                                 burst.begin() + std::ptrdiff_t(std::min(from + 6, burst.size())));
                const std::vector<zadTest::DecodedImage> decoded = zadTest::DecodeImages(some, scratch);
                for (size_t i = 0; i < decoded.size() && up == burst.size(); ++i) {
                    bool everyView = decoded[i].width == 1280;
                    for (int v = 0; v < 4 && everyView; ++v) {
                        const double shade = boardShade(decoded[i], v);
                        everyView = shade >= 0.0 && shade < 0.7 * afterShade[v];
                    }
                    up = everyView ? from + i : up;
                }
            }
            ASSERT_LT(up, burst.size()) << "no picture shows the board in every view (" << burst.size() << " pictures)";
            keep(burst[up], "fadeBoardUp" + std::to_string(mode));
            keep(overPath, "fadeOver" + std::to_string(mode));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"cl_maxlatetics 16"}));
        }
        fs::path path;
        const zadTest::DecodedImage shot = ShotWhen(
            m_work, scratch, shoot,
            [&](const zadTest::DecodedImage& s) {
                return s.width == 1280 && clockIn(s, 0) > 0.02 && clockIn(s, 1) > 0.02 && clockIn(s, 2) > 0.02 &&
                       clockIn(s, 3) > 0.02;
            },
            &path);
        keep(path, "mode" + std::to_string(mode));
        ASSERT_EQ(shot.width, 1280);
        for (int v = 0; v < 4; ++v) {
            // Alpha's multiplayer starts lie away from its enemies and its water: no hit or water
            // tints a view over its clock and rank line.
            EXPECT_GT(clockIn(shot, v), 0.02) << "view " << v;
            EXPECT_GT(
                ShareOfPixels(shot, views[v][0] + 100, views[v][1] + 20, views[v][0] + 260, views[v][1] + 60, green),
                0.01)
                << "view " << v;
        }
    }

    // The board, asked for by the console's player (local player 0), darkens its view only.
    EXPECT_TRUE(TypeMore({"scoreboard"}));
    fs::path boardPath;
    const zadTest::DecodedImage board = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return s.width == 1280 && boardIn(s, 0) > 0.6; },
        &boardPath);
    keep(boardPath, "scoreboard");
    EXPECT_GT(boardIn(board, 0), 0.6);
    for (int v = 1; v < 4; ++v) {
        EXPECT_LT(boardIn(board, v), 0.6) << "view " << v;
    }
    EXPECT_TRUE(TypeMore({"suicide"}));
    EXPECT_TRUE(WaitForLog("Cheating has been disabled!"));

    // Without a time limit no clock shows.
    EXPECT_TRUE(TypeMore({"sv_timelimit 0", "netmap alpha 1"}));
    auto singleClock = [&](const zadTest::DecodedImage& s) { return ShareOfPixels(s, 820, 470, 990, 510, red); };
    auto barsShown = [](const zadTest::DecodedImage& s) {
        return s.width == 1280 && ShareOfPixels(s, 340, 630, 520, 640, ShieldBlue) > 0.5;
    };
    // A glowing effect near the start (the red and blue sparks a new ship meets) can cover the
    // clock's place for a while: the picture is one with the bars and nothing red there. A clock
    // never leaves, so with one the wait runs out on a red picture.
    fs::path noClockPath;
    const zadTest::DecodedImage noClock = ShotWhen(
        m_work, scratch, shoot, [&](const zadTest::DecodedImage& s) { return barsShown(s) && singleClock(s) < 0.005; },
        &noClockPath);
    keep(noClockPath, "noclock");
    EXPECT_TRUE(barsShown(noClock));
    EXPECT_LT(singleClock(noClock), 0.005);

    // A 5-second match ends, fades and returns to the title screen: the reports find the ship
    // once the level has begun, and then none.
    // Tried until the game has run a minute past the command (and at least the scaled wall time).
    EXPECT_TRUE(TypeMore({"sv_timelimit 5", "netmap alpha 1"}));
    bool begun = false;
    bool ended = false;
    const long endTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 60 * kTicsPerSecond;
    const auto deadline = std::chrono::steady_clock::now() + Scaled(120s);
    for (int attempt = 0; !ended && (std::chrono::steady_clock::now() < deadline ||
                                     LastLoggedTic(ReadFile(m_work / "stdout.txt")) < endTic);
         ++attempt) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        const std::string name = "matchend" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (!WaitForLog(name + ".txt", 10s)) {
            continue;
        }
        const std::string report = ReadFile(base / (name + ".txt"));
        begun = begun || !ShipPlace(report).empty();
        ended = begun && report.find("Error: player has no body!") != std::string::npos;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(begun) << "the match did not begin";
    EXPECT_TRUE(ended) << "the match did not end";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

} // namespace
