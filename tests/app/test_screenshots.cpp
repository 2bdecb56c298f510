// ctest-process: shared 1
// ctest-processors: 2
// Screenshots and the console in the window: a screenshot typed into the console, the console's
// text and prompt in that picture, and the device counters of "statrhi".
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
// Screenshots

// The sign-in screen the game starts on is black for its first second of the game's tics, fades the
// title picture in over the next and stands still from its tic 120 on, but for its prompt (below
// the console's panel, about the window's middle column and row 416), which pulses from tic 150.
// The game's first tics are the sign-in's.
constexpr long kSignInStandsStill = 120;
constexpr long kConsoleShotTic = 150;
struct ScreenshotsBox {
    int x0, y0, x1, y1;
};
constexpr ScreenshotsBox kSignInPrompt = {192, 404, 448, 448};
// The rows the console leaves to the frame under it: the panel covers the top 330 and its bottom
// line the next five, and the input line's cursor, which blinks, reaches row 338.
constexpr int kBelowThePanel = 340;

// Screenshots of the console over the sign-in screen, under a base directory of the run's own.
class CorvathScreenshots : public CorvathTest {
protected:
    // Once the sign-in screen stands still (from kConsoleShotTic: a frame of the most late tics the
    // game runs at once, cl_maxlatetics' 16, is then past the fade), a line typed into the console
    // and a screenshot; once it is saved, the window with the console closed as the X server shows
    // it ("window.png" in the run's root); then, in the console again, a screenshot with the
    // device's counters shown. Checked by ScreenshotFromTheConsoleIsWrittenUnderTheBasePath for the
    // first file and its frame, by TheConsoleShowsItsLinesAndPromptInTheWindow for the console's
    // text in that picture and by StatRhiShowsTheDeviceCountersThroughTheDebugText for the second.
    const SharedRun& ConsoleShotRun()
    {
        RunPlan plan;
        plan.privateBase = true;
        plan.play = [this](const SharedRun& shared) {
            EXPECT_TRUE(TypeIntoConsole({}));
            EXPECT_TRUE(WaitUntil([&] { return LastLoggedTic(ReadFile(m_work / "stdout.txt")) >= kConsoleShotTic; },
                                  "the sign-in screen's tic " + std::to_string(kConsoleShotTic)));
            EXPECT_TRUE(TypeMore({"echo Hello fonts", "screenshot"}));
            EXPECT_TRUE(WaitForLog("Saved Screenshot "));
            // The console closes at once; a second of the game's tics later the window shows
            // frames without it.
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            const zadTest::DecodedImage window = CaptureWindow(m_window, shared.root, "window");
            EXPECT_EQ(window.width, 640) << "the window could not be captured";
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"statrhi", "screenshot", "statrhi", "quit"}));
        };
        return SharedRunOf("console screenshot", plan);
    }
};

TEST_F(CorvathScreenshots, ScreenshotFromTheConsoleIsWrittenUnderTheBasePath)
{
    const SharedRun& shot = ConsoleShotRun();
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

    // The frame came from the OpenGL device, read back as the window shows it: the shot was taken
    // once the sign-in screen stood still, and below the console's panel (drawn at its full height
    // from the frame it opens in) it holds the title picture pixel for pixel as the X server showed
    // it after the shot (but for the prompt's pulsing box), right way up, its colours in their
    // channels.
    EXPECT_NE(run.log.find("OpenGL Initialized"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("GL_RENDERER: llvmpipe"), std::string::npos) << run.log;
    const std::vector<SavedShot> tics = SavedScreenshotTics(run.log, 16);
    ASSERT_EQ(tics.size(), 2u) << run.log;
    EXPECT_GE(tics[0].first, kSignInStandsStill) << "the picture may show the sign-in's fade";
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    const zadTest::DecodedImage window = zadTest::DecodeImage(shot.root / "window.png", scratch);
    ASSERT_EQ(window.width, 640) << "no capture of the window";
    ASSERT_EQ(window.height, 480);
    const ScreenshotsBox& prompt = kSignInPrompt;
    for (const ScreenshotsBox& box :
         {ScreenshotsBox{0, kBelowThePanel, prompt.x0, 480}, ScreenshotsBox{prompt.x1, kBelowThePanel, 640, 480},
          ScreenshotsBox{prompt.x0, kBelowThePanel, prompt.x1, prompt.y0},
          ScreenshotsBox{prompt.x0, prompt.y1, prompt.x1, 480}}) {
        int compared = 0;
        EXPECT_EQ(ChangedPixels(picture, window, 0, box.x0, box.y0, box.x1, box.y1, &compared), 0)
            << "box " << box.x0 << "," << box.y0 << " to " << box.x1 << "," << box.y1;
        EXPECT_EQ(compared, (box.x1 - box.x0) * (box.y1 - box.y0));
    }
    // The picture is there to compare: the title, not the black of the fade's start.
    EXPECT_GT(MeanBrightness(picture, kBelowThePanel), 20.0);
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
// rows below the panel show the sign-in screen as the window does without the console.
TEST_F(CorvathScreenshots, TheConsoleShowsItsLinesAndPromptInTheWindow)
{
    const SharedRun& shot = ConsoleShotRun();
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
    // The panel covers what it should and no more: against the window with the console closed, the
    // screenshot differs on (nearly) every pixel of the panel's last rows, whatever text they hold,
    // and on none of the rows below it.
    const zadTest::DecodedImage window = zadTest::DecodeImage(shot.root / "window.png", scratch);
    ASSERT_EQ(window.width, 640) << "no capture of the window";
    int compared = 0;
    const int darkened = ChangedPixels(picture, window, 0, 0, 330 - 56, 640, 330, &compared);
    EXPECT_GT(darkened, compared * 9 / 10) << "the panel is drawn to its bottom";
    EXPECT_EQ(ChangedPixels(picture, window, 0, 0, kBelowThePanel, 640, kSignInPrompt.y0), 0);
}

// The device's counters ("statrhi") go onto the debug text from the overlay command and are drawn
// by the frame's last command, on the real OpenGL device; the run stays clean and a screenshot is
// still taken with them shown. (What the lines look like is up to the console font's glyphs.)
TEST_F(CorvathScreenshots, StatRhiShowsTheDeviceCountersThroughTheDebugText)
{
    const SharedRun& shot = ConsoleShotRun();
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
