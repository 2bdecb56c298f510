// ctest-processors: 2
// The automap: the rooms seen and not yet seen, the controls that turn and zoom it, the cheat that
// shows every room, and when it closes or never opens.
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
// The automap

// "automap" in alpha after a flight through the first doorway: the map (the visited room orange,
// the next unvisited rooms blue, the current one green, the arrow, the map name); the mouse turns
// it, forward zooms, "allmap" shows every room, "automap" closes it, "suicide" (twice: shield,
// then hull) closes an open map, and with two local players it never opens.
TEST_F(CorvathTest, MapAlphaAutomapShowsTheRoomsAndFollowsTheControls)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    auto green = HudGreen;
    auto orange = [](int r, int g, int b) { return r > 60 && r > 2 * g && r > 3 * b; };
    auto blue = [](int r, int g, int b) { return b > 50 && b > r + 25 && g > r; };
    auto mapGreen = [](int r, int g, int b) { return g > 50 && g > 2 * r && g > 2 * b; };
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    const auto console = [&](const std::vector<std::string>& lines) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };
    // The map's title: white letters with black shadows at the top centre (the map's own background
    // is black only while zoomed out).
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    const auto mapShown = [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 280, 4, 370, 34, white) > 0.03 && CockpitDarkShare(shot, 280, 4, 370, 34) > 0.02;
    };
    // F8 writes "where.txt" (the ship's place and group): its numbers, once the log says it was
    // written anew.
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            const testing::AssertionResult reported = WaitUntil(done, "the bug report after F8", 20s);
            EXPECT_TRUE(reported);
            return bool(reported);
        });
    };
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    std::vector<fs::path> kept;
    fs::path path;
    const zadTest::DecodedImage flight = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 328, 455, 382, 461, green) > 0.9; }, &path);
    kept.push_back(path);
    EXPECT_FALSE(mapShown(flight));
    // Forward through the doorway ahead until the ship is in another room.
    const std::vector<double> start = where();
    std::vector<double> flown = start;
    // For at most 30 s of the game's time (a loaded machine's tics come late).
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    const GameSpan flightSpan = SpanOfGame(30s);
    while (flown.size() == 7 && start.size() == 7 && flown[3] == start[3] && WhySpanIsOver(flightSpan).empty()) {
        flown = where();
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(flown.size(), 7u);
    EXPECT_NE(flown[3], start[3]) << "the ship stayed in its room";
    console({"automap"});
    const zadTest::DecodedImage opened = ShotWhen(m_work, scratch, pressF12, mapShown, &path);
    kept.push_back(path);
    // The mouse pitches the map down toward a view from above.
    for (int step = 0; step < 5; ++step) {
        EXPECT_TRUE(XdoTool({"mousemove_relative", "--", "0", "40"}));
        std::this_thread::sleep_for(50ms);
    }
    const zadTest::DecodedImage turned = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) { return mapShown(shot) && CockpitDifference(opened, shot) > 1000; },
        &path);
    kept.push_back(path);
    // "allmap": every room, the unvisited ones blue.
    console({"allmap"});
    const zadTest::DecodedImage all = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, 640, 480, blue) > ShareOfPixels(turned, 0, 0, 640, 480, blue) + 0.002;
        },
        &path);
    kept.push_back(path);
    console({"allmap"});
    // Forward zooms in: the rooms cover more of the picture.
    EXPECT_TRUE(HoldFor("w", 18));
    const zadTest::DecodedImage zoomed = ShotWhen(
        m_work, scratch, pressF12,
        [&](const zadTest::DecodedImage& shot) {
            return CockpitDarkShare(shot, 0, 0, 640, 480) < CockpitDarkShare(turned, 0, 0, 640, 480) - 0.02;
        },
        &path);
    kept.push_back(path);
    console({"automap"});
    const zadTest::DecodedImage closed = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return !mapShown(shot); }, &path);
    kept.push_back(path);
    console({"automap"});
    const zadTest::DecodedImage reopened = ShotWhen(m_work, scratch, pressF12, mapShown, &path);
    kept.push_back(path);
    console({"suicide", "suicide"}); // the shield, then the hull
    const zadTest::DecodedImage dead = ShotWhen(
        m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) { return !mapShown(shot); }, &path);
    kept.push_back(path);
    // Two local players: "automap" does nothing.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"netmap alpha 2", "bugit split"}));
    EXPECT_TRUE(WaitForLog("split.txt"));
    EXPECT_TRUE(TypeMore({"automap"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(90));
    const zadTest::DecodedImage split = ShotWhen(
        m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; }, &path);
    kept.push_back(path);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < kept.size(); ++i) {
            fs::copy_file(kept[i], std::string(keep) + ".automap" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    ASSERT_EQ(turned.width, 640);
    ASSERT_EQ(turned.height, 480);
    EXPECT_TRUE(mapShown(opened));
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, orange), 0.001) << "the visited room";
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, blue), 0.001) << "the next unvisited rooms";
    EXPECT_GT(ShareOfPixels(turned, 0, 0, 640, 480, mapGreen), 0.001) << "the current room";
    // The arrow (white) near the centre, where the map's centre (the ship) is drawn.
    EXPECT_GT(ShareOfPixels(zoomed, 200, 120, 440, 360, white), 0.002) << "the arrow";
    // The title "alpha" in white at the top centre.
    EXPECT_GT(ShareOfPixels(turned, 260, 2, 380, 40, white), 0.01) << "map name";
    EXPECT_GT(CockpitDifference(opened, turned), 1000) << "turned";
    EXPECT_LT(CockpitDarkShare(zoomed, 0, 0, 640, 480), CockpitDarkShare(turned, 0, 0, 640, 480)) << "zoomed";
    EXPECT_GT(ShareOfPixels(all, 0, 0, 640, 480, blue), ShareOfPixels(turned, 0, 0, 640, 480, blue)) << "allmap";
    EXPECT_FALSE(mapShown(closed)) << "closed";
    EXPECT_TRUE(mapShown(reopened)) << "reopened";
    EXPECT_FALSE(mapShown(dead)) << "suicide closes the map";
    EXPECT_FALSE(mapShown(split)) << "two local players";
}

} // namespace
