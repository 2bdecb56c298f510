// ctest-process: shared 1
// ctest-processors: 2
// Screenshots and the console in the window: a screenshot typed into the console, the console's
// text and prompt in that picture, and the device counters of "statrhi".
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Screenshots

// A line typed into the console and a screenshot, then one with the device's counters shown,
// under a base directory of the run's own: checked here for the first file and its frame, by
// TheConsoleShowsItsLinesAndPromptInTheWindow for the console's text in that picture and by
// StatRhiShowsTheDeviceCountersThroughTheDebugText for the second.
const std::vector<std::string> kConsoleShotLines = {"echo Hello fonts", "screenshot", "statrhi",
                                                    "screenshot",       "statrhi",    "quit"};

TEST_F(CorvathTest, ScreenshotFromTheConsoleIsWrittenUnderTheBasePath)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true);
    const GameRun& run = shot.run;
    const fs::path& base = shot.base;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "Saved Screenshot "), 2u) << run.log;
    EXPECT_EQ(CountLines(run.lines, "shot000.png"), 1u) << run.log;

    // A PNG of the window's size (the first run is full screen on the 640x480 display).
    const std::string png = ReadFile(base / "shot000.png");
    ASSERT_GE(png.size(), 33u) << "no shot000.png under " << base;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);

    // The frame came from the OpenGL device: below the console's panel (drawn at its full height
    // from the frame it opens in) the frame's clear colour, opaque black, read back through the
    // device.
    EXPECT_NE(run.log.find("OpenGL Initialized"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("GL_RENDERER: llvmpipe"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{320, 400}, {639, 479}, {10, 470}}) {
        const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
        EXPECT_EQ(int(c[0]) + int(c[1]) + int(c[2]), 0) << x << "," << y;
    }
    // Nothing else was written beside the game.
    for (const auto& entry : fs::directory_iterator(run.work)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "stdout.txt" || name == "stderr.txt") << name;
    }
}

// The drop-down console in the real window: after a typed command the screenshot shows the
// console's lines and its prompt in the console font. The panel covers the top 0.6875 of the
// window (330 rows of 480); its last text rows, the prompt line and the two lines above it, lie
// just above the panel's bottom. Text pixels stand out from the panel's colour there, while the
// rows below the panel keep the frame's clear colour.
TEST_F(CorvathTest, TheConsoleShowsItsLinesAndPromptInTheWindow)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true);
    const GameRun& run = shot.run;
    const fs::path& base = shot.base;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640) << run.log;
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    auto brightness = [&](int x, int y) {
        const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
        return int(c[0]) + int(c[1]) + int(c[2]);
    };
    // The panel's own colour: the darkest pixel of its right edge (a long line can reach the edge,
    // and text is only ever brighter than the panel).
    int panel = brightness(630, 20);
    for (int y = 20; y < 300; ++y) {
        panel = std::min(panel, brightness(630, y));
    }
    // The text band: the three lines above the panel's bottom, left half of the window.
    int text = 0;
    for (int y = 330 - 56; y < 330; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (brightness(x, y) > panel + 150) {
                ++text;
            }
        }
    }
    EXPECT_GT(text, 150) << "no text in the console's last lines";
    // Below the panel the frame's clear colour (black) is left.
    for (int x : {10, 320, 630}) {
        EXPECT_EQ(brightness(x, 470), 0) << x;
    }
}

// The device's counters ("statrhi") go onto the debug text from the overlay command and are drawn
// by the frame's last command, on the real OpenGL device; the run stays clean and a screenshot is
// still taken with them shown. (What the lines look like is up to the console font's glyphs.)
TEST_F(CorvathTest, StatRhiShowsTheDeviceCountersThroughTheDebugText)
{
    const SharedRun& shot = SharedRunAndType("console screenshot", kConsoleShotLines, true);
    const GameRun& run = shot.run;
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_TRUE(InOrder(run.lines, {"Saved Screenshot ", "Saved Screenshot "})) << run.log;
    EXPECT_EQ(CountLines(run.lines, "shot001.png"), 1u) << run.log;
    EXPECT_TRUE(fs::exists(shot.base / "shot001.png"));
    EXPECT_EQ(run.log.find("lines of debug text"), std::string::npos) << "no runaway lines: " << run.log;
}

} // namespace
