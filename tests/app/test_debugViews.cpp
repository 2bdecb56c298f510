// ctest-process: shared 1
// ctest-processors: 2
// Debug views: alpha's debug views and the BSP debugger.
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
// Debug views

// The pixels of two pictures of one size that differ in some colour channel by more than tolerance,
// as a share of the box (x0 <= x < x1, y0 <= y < y1).
double DebugViewsChangedShare(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int tolerance, int x0 = 0,
                              int y0 = 0, int x1 = 1 << 30, int y1 = 1 << 30)
{
    int all = 0;
    const int changed = ChangedPixels(a, b, tolerance, x0, y0, x1, y1, &all);
    return all > 0 ? double(changed) / double(all) : 0.0;
}

// The debug views in "alpha" under llvmpipe with two rasteriser threads, from the ship's start in
// the hall with every other object frozen from the level's first tic: a plain picture, then the
// portals (blue boxes, green arrows, yellow fills at the doorways), the light-grid cells, the
// visibility view (red wireframe turning
// green inside each room's rectangle, cyan rectangles), the wireframe cheat (the same wireframe
// without the rectangles), the BSP debugger's planes (the selected yellow plane, its subtrees in
// blue and red), the bounds with the trigger areas, and then, moved into the bend behind its
// drones, the enemy fire-position and spot-effect markers against a plain picture there. The BSP, portal and visibility
// pictures are compared with goldens of the project's own (ZAD_UPDATE_GOLDEN writes them) over the upper half of the
// picture but the gallery's signal, seen through the doorway ahead: it cycles its four colours a quarter of a second
// each in a frozen world too, so a picture shows whichever colour the moment of its key caught. A pixel counts as
// different when a channel is off by more than 24, and at most 3 % may differ (the ship drifts by a pixel between
// runs). The BSP commands print their lines; "map alpha" again clears the selection, so bspup afterwards prints
// nothing.
TEST_F(CorvathTest, MapAlphaShowsTheDebugViewsAndTheBSPDebuggerPrintsItsNodes)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Without real-time vertex lighting the rooms keep one colour between runs.
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    // Every object but the ship stands still from the level's first tic ("freezeobjects", which
    // the level change keeps): the pictures show the same game whenever their keys arrive.
    EXPECT_TRUE(TypeIntoConsole({
        "freezeobjects",
        "bspselect 12345",
        "bind f7 \"map alpha; screenshot\"",
        "bind f8 \"screenshot\"",
        "bind f2 \"r_showportals 1; screenshot\"",
        "bind f3 \"r_showportals 0; r_showGroupCells 1; screenshot\"",
        "bind f4 \"r_showGroupCells 0; r_debugVisibility 1; screenshot\"",
        "bind f10 \"r_debugVisibility 0; wireframe; screenshot\"",
        "bind f5 \"wireframe; bspselect; bspback; bspfront; r_showbsp 1; screenshot\"",
        "bind f6 \"r_showbsp 0; r_showbounds 1; r_showtrigzones 1; screenshot\"",
        "bind f11 \"r_showbounds 0; r_showtrigzones 0; bugitgo 1050 672 160 3 -1.5707963 0 0; screenshot\"",
        "bind k \"r_showEnemyFirePositions 1; r_showSpotFx 1; screenshot\"",
    }));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    // The fade-in is over well within three seconds of the game's time.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    size_t count = 1;
    for (const char* key : {"F8", "F2", "F3", "F4", "F10", "F5", "F6", "F11", "k"}) {
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(ScreenshotsSaved(++count, 30s)) << key;
        EXPECT_TRUE(WaitTics(30));
    }
    // The level again, then the selection is gone (the unknown commands mark the log).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"r_showEnemyFirePositions 0", "r_showSpotFx 0", "beforeTheSecondLoad"}));
    EXPECT_TRUE(XdoTool({"key", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(++count, 60s));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bspup", "bspback", "afterTheSecondLoad", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    // bspselect 12345 outside the level printed nothing; in the level the root was selected and
    // moved; after the second load nothing is selected.
    const size_t before = run.log.find("Unknown command: beforeTheSecondLoad");
    const size_t after = run.log.find("Unknown command: afterTheSecondLoad");
    ASSERT_NE(before, std::string::npos) << run.log;
    ASSERT_NE(after, std::string::npos) << run.log;
    const std::string level = run.log.substr(0, before);
    EXPECT_NE(level.find(" selected\n"), std::string::npos) << level;
    const std::string second = run.log.substr(before, after - before);
    EXPECT_EQ(second.find(" selected"), std::string::npos) << second;
    EXPECT_EQ(second.find("No parent node"), std::string::npos) << second;
    EXPECT_EQ(second.find("No back node"), std::string::npos) << second;

    std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 11u) << run.log;
    // The first load's and the second load's pictures are not looked at.
    shots = std::vector<fs::path>(shots.begin() + 1, shots.begin() + 10);
    const fs::path scratch = m_root / "decodeDebugViews";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(shots, scratch);
    const char* const names[] = {"plain", "portals", "cells", "visibility", "wireframe", "bsp", "bounds",
                                 "bend",  "markers"};
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_EQ(pictures[i].width, 640) << shots[i];
        std::printf("debug views: %s %s\n", names[i], shots[i].c_str());
    }
    const zadTest::DecodedImage& plain = pictures[0];
    // Every view of the hall changes the picture; the markers change the bend's.
    for (size_t i = 1; i < 7; ++i) {
        EXPECT_GT(DebugViewsChangedShare(plain, pictures[i], 24), 0.01) << names[i];
    }
    EXPECT_GT(DebugViewsChangedShare(pictures[7], pictures[8], 24), 0.002) << "the markers";
    const auto share = [](const zadTest::DecodedImage& p, auto pick) {
        return ShareOfPixels(p, 0, 0, p.width, p.height, pick);
    };
    const auto cyan = [](int r, int g, int b) { return r < 60 && g > 200 && b > 200; };
    const auto wireRed = [](int r, int g, int b) { return r > 60 && g < 40 && b < 40; };
    const auto wireGreen = [](int r, int g, int b) { return g > 60 && r < 40 && b < 40; };
    EXPECT_GT(share(pictures[3], wireRed) + share(pictures[3], wireGreen), 0.01) << "the wireframe";
    EXPECT_GT(share(pictures[3], wireGreen), 0.002) << "green inside the rectangles";
    EXPECT_GT(share(pictures[3], cyan), 0.0005) << "the rectangles' outlines";
    // The wireframe cheat draws the same wireframe without the rectangles.
    EXPECT_GT(share(pictures[4], wireRed) + share(pictures[4], wireGreen), 0.01) << "the cheat's wireframe";
    EXPECT_GT(share(pictures[4], wireGreen), 0.002) << "the cheat's green";
    EXPECT_LT(share(pictures[4], cyan), share(pictures[3], cyan) / 4) << "no rectangles under the cheat";
    const auto blue = [](int r, int g, int b) { return b > 150 && r < 80 && g < 80; };
    const auto yellowish = [](int r, int g, int b) { return r > 150 && g > 150 && b < 110; };
    EXPECT_GT(share(pictures[1], yellowish), share(plain, yellowish) + 0.002) << "the portals' yellow fills";
    EXPECT_GT(share(pictures[1], blue) + share(pictures[5], blue), share(plain, blue)) << "blue boxes and planes";
    // The markers in the bend: the drones' red spheres at their fire positions and the yellow
    // arrows along the fire directions (the cyan spheres at the model points sit inside the
    // drones' models).
    const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    const auto yellow = [](int r, int g, int b) { return r > 200 && g > 200 && b < 80; };
    EXPECT_GT(share(pictures[8], red), share(pictures[7], red) + 0.002) << "red spheres at the fire positions";
    EXPECT_GT(share(pictures[8], yellow), share(pictures[7], yellow)) << "yellow arrows along the fire directions";

    // The goldens.
    const auto golden = [&](const char* name, const zadTest::DecodedImage& picture, const fs::path& shot) {
        const fs::path file = fs::path(ZAD_TEST_DATA_DIR) / "golden" / (std::string("debugViews_") + name + ".png");
        if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
            fs::create_directories(file.parent_path());
            fs::copy_file(shot, file, fs::copy_options::overwrite_existing);
            return;
        }
        ASSERT_TRUE(fs::exists(file)) << file << " (the picture is " << shot << ")";
        const std::vector<zadTest::DecodedImage> expected = zadTest::DecodeImages({file}, scratch);
        // The upper half (the pickup spinning in front of the ship below it is never in one pose)
        // without the signal's face (x 297-342, y 200-252) and a margin.
        int all = 0, signal = 0;
        const int changed = ChangedPixels(picture, expected[0], 24, 0, 0, 640, 240, &all) -
                            ChangedPixels(picture, expected[0], 24, 291, 194, 349, 240, &signal);
        ASSERT_GT(all - signal, 0) << name << ": " << shot;
        EXPECT_LE(double(changed) / double(all - signal), 0.03) << name << ": " << shot;
    };
    golden("portals", pictures[1], shots[1]);
    golden("visibility", pictures[3], shots[3]);
    golden("bsp", pictures[5], shots[5]);
}

} // namespace
