// ctest-process: shared 1
// ctest-processors: 2
// The alpha level as it is played: its files and rooms from the base package, its mission texts
// and triggers, the hall camera, the fade-in, lights and signals, the cistern's water, the doors,
// and damaged level geometry in a mod.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathStateHelpers.h"
#include "support/decodedImage.h"
#include "support/levelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Alpha's files, rooms, mission texts and hall camera

TEST_F(CorvathTest, MapAlphaLoadsTheImportedLevelFromTheBasePackage)
{
    // The base package holds levels/alpha/, imported at build time from data/maps/alpha.map: the
    // loader finds every file it asks for and the level's groups are there for the debug
    // commands. A name that is not a plain map name is refused before it becomes a path.
    const GameRun& run = SharedRunOf("alpha level", AlphaLevelPlan()).run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    std::vector<std::string> order = {"Running game session",
                                      "Archive key built ",
                                      "map: \"../secret\" is not a map name",
                                      "Wrote \"alpha_directvisibility.txt\"",
                                      "Saved Screenshot ",
                                      "Shutting down scripting system"};
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    EXPECT_EQ(CountLines(run.lines, "secret"), 1u);
    // Every file the loader asks for is there: none is reported missing or damaged.
    for (const char* missing : {"Unable to open", "Damaged", "Incompatible", "missing or damaged", "No trigger areas",
                                "no triggers", "No message info", "No SpotFX", "No real-time light actors"}) {
        EXPECT_EQ(CountLines(run.lines, missing), 0u) << missing << "\n" << run.log;
    }
    // Eight rooms, each seeing at least itself and the rooms behind its doorways.
    const std::string dump = ReadFile(run.work / "alpha_directvisibility.txt");
    size_t groups = 0;
    for (size_t at = dump.find("Group "); at != std::string::npos; at = dump.find("Group ", at + 1)) {
        ++groups;
    }
    EXPECT_EQ(groups, 8u) << dump;
}

// Alpha's mission texts and triggers: after "map alpha" the mission commands print the texts of
// levels/alpha/alpha.mis in green (the log has the words, the console's pixels the colour), a
// variable that a mod of the level changes is set from the console, and the trigger dump equals
// the one written by hand from the trigger records of data/maps/alpha.map.
TEST_F(CorvathTest, MapAlphaShowsItsMissionTextsInGreenAndDumpsItsTriggers)
{
    const SharedRun& alpha = SharedRunOf("alpha level", AlphaLevelPlan());
    const GameRun& run = alpha.run;
    const fs::path& base = alpha.base;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // "map" is a developer command: it notes the cheat before the level starts.
    EXPECT_TRUE(InOrder(run.lines, {"Cheats have been enabled. All achievements will be disabled.", "Alpha",
                                    "The first descent: fly through the alpha rooms and find the way out.",
                                    "Open the doors with the switches and look for the hidden places.",
                                    "No var named nothing was found"}))
        << run.log;
    EXPECT_NE(run.log.find("Var visits modified with 1 (op: 0)"), std::string::npos) << run.log;
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(base / "shot000.png", keep, fs::copy_options::overwrite_existing);
    }

    // The golden, written from the map text: the variables with the triggers that watch them, the
    // triggers with their conditions, the conditions with their events, and the mods (the
    // seeker's pickup sets doorKey, each of the two areas adds one visit, the hall and bend zones
    // set the switches of the hall light and of the bend's effects).
    std::ifstream goldenIn(std::string(ZAD_TEST_DATA_DIR) + "/alpha_triggers.golden");
    std::stringstream golden;
    golden << goldenIn.rdbuf();
    EXPECT_EQ(ReadFile(run.work / "alpha_triggers.txt"), golden.str());

    // The console (cleared before the mission commands) shows their lines in green: text pixels
    // in the panel's upper part whose green stands well above red and blue.
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const zadTest::DecodedImage picture = zadTest::DecodeImage(base / "shot000.png", scratch);
    ASSERT_EQ(picture.width, 640) << run.log;
    ASSERT_EQ(picture.height, 480);
    const size_t channels = picture.mode == "RGBA" ? 4 : 3;
    int green = 0;
    for (int y = 0; y < 330; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* c = &picture.pixels[(size_t(y) * 640 + size_t(x)) * channels];
            if (int(c[1]) > int(c[0]) + 80 && int(c[1]) > int(c[2]) + 80) {
                ++green;
            }
        }
    }
    EXPECT_GT(green, 300) << "no green text in the console";
}

// Alpha's hall camera: "testlevelcamera 0" shows it as an inset of the 640 x 480 window at (36, 64),
// 128 x 96; the picture changes there and not in the flat ceiling ("-1" before it changed nothing).
TEST_F(CorvathTest, MapAlphaShowsTheHallCameraInItsInset)
{
    const SharedRun& alpha = SharedRunOf("alpha level", AlphaLevelPlan());
    const GameRun& run = alpha.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    ExpectCleanRun(run);
    const fs::path scratch = m_root / "decodeCamera";
    fs::create_directories(scratch);
    const zadTest::DecodedImage before = zadTest::DecodeImage(alpha.base / "shot001.png", scratch);
    const zadTest::DecodedImage after = zadTest::DecodeImage(alpha.base / "shot002.png", scratch);
    ASSERT_EQ(before.width, 640) << run.log;
    ASSERT_EQ(after.width, 640);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(alpha.base / "shot001.png", std::string(keep) + ".before-camera.png",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(alpha.base / "shot002.png", std::string(keep) + ".camera.png",
                      fs::copy_options::overwrite_existing);
    }
    // The mean absolute change of the colour channels over a rectangle.
    const auto change = [&](int x0, int y0, int w, int h) { return MeanChange(before, after, x0, y0, x0 + w, y0 + h); };
    const double inset = change(36, 64, 128, 96);
    // The wall above the hall's doorway, between the ceiling's edge and the doorway's top: flat, so
    // the ship's slight drift between the two pictures (which moves the walls' edges by a pixel)
    // does not show there.
    const double elsewhere = change(250, 70, 128, 25);
    EXPECT_GT(inset, 10.0) << "the inset shows nothing new";
    EXPECT_LT(elsewhere, 2.0) << "the picture changed outside the inset";
}

// ----------------------------------------------------------------------------------------------
// The level as the ship flies through it

// Where alpha's start sees the gallery through the doorway, in percent of the picture's width and
// height: the gallery's ceiling and upper walls (above the signal, the pickups and the crosshair)
// and the signal on its far wall; and how much brighter the vertex lighting makes the gallery's
// ceiling and walls (0-255).
constexpr int kAlphaGalleryX0 = 30, kAlphaGalleryX1 = 70, kAlphaGalleryY0 = 25, kAlphaGalleryY1 = 40;

constexpr int kAlphaSignalX0 = 47, kAlphaSignalX1 = 53, kAlphaSignalY0 = 43, kAlphaSignalY1 = 51;

constexpr double kAlphaLitGain = 6.0; // 19 to 20 measured on llvmpipe

constexpr int kAlphaUnlitTolerance = 8;

// The share of pixels of two pictures of one size that differ by more than 24 in a channel.
double DifferingShare(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b)
{
    if (a.width != b.width || a.height != b.height || a.mode != b.mode || a.width == 0) {
        return 1.0;
    }
    return double(ChangedPixels(a, b, 24)) / (double(a.width) * double(a.height));
}

// A level mod whose geometry files are damaged after their groups (counts and group indices of
// the later sections, see DamagedCountMXV): each "map" of one is refused with its file named,
// the game goes on drawing (a screenshot after the last), and the sanitizer build reports
// nothing, so no render command was left pointing at what a refusal freed.
TEST_F(CorvathTest, DamagedLevelGeometryInAModIsRefusedAndTheGameGoesOn)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path staging = m_root / "staging";
    const std::vector<zadTest::MalformedFile> damaged = zadTest::DamagedCountMXV();
    for (size_t i = 0; i < damaged.size(); ++i) {
        const std::string map = "damaged" + std::to_string(i);
        WriteFile(staging / "levels" / map / (map + ".mxv"), damaged[i].bytes);
    }
    fs::create_directories(base / "mods");
    const std::string zip =
        "cd '" + staging.string() + "' && zip -q -r -X '" + (base / "mods" / "damaged.zpf").string() + "' levels";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({}));
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(damaged[i].name);
        const std::string map = "damaged" + std::to_string(i);
        EXPECT_TRUE(TypeMore({"map " + map}));
        // Each refusal is awaited, and then ten tics, so that a title screen's tic comes between
        // two (three refusals with none between end the run; on a loaded machine a command typed
        // just after a refusal can come before the title's first tic).
        const testing::AssertionResult refused = WaitForLog("Damaged MXV file levels/" + map + "/" + map + ".mxv: ");
        EXPECT_TRUE(refused);
        if (!refused || !WaitTics(10)) {
            break; // the game is gone
        }
    }
    EXPECT_TRUE(TypeMore({"screenshot"}));
    EXPECT_TRUE(WaitForLog("Saved Screenshot "));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(CountLines(run.lines, "zadCorvathLevel::LoadLevel - Damaged MXV file levels/damaged"), damaged.size())
        << run.log;
}

// The first level played as a player sees it: the screen fades in from black over the game's
// tics (pictures a few tics apart, each as bright as the tics the log shows for it allow), keys
// fly the ship through a doorway into the next room, and a roll and a strafe change the view. The
// console is closed before the level begins, so nothing covers the fade; F12 (bound to
// "screenshot" by default) and F8 (bound here to a bug report) take pictures and report the ship's
// place while it is closed.
TEST_F(CorvathTest, MapAlphaFadesInAndTheShipFliesThroughADoorway)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // Without the real-time lights, whose pulses would break the fade's steady brightening, and
    // without the idle bobbing, which moves the whole view up and down. At most two tics a frame,
    // so that the log tells each picture's tic within a few.
    constexpr int kFrameTics = 2;
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0",
                             "+cl_idlebobbing", "0", "+cl_maxlatetics", std::to_string(kFrameTics)});
    ASSERT_GT(pid, 0);
    // F7 starts the level and asks for a screenshot in one press, so the first picture is of the
    // frame the level comes in, whatever the machine's load.
    EXPECT_TRUE(TypeIntoConsole({"bind f8 \"bugit where\"", "bind f7 \"map alpha; screenshot\""}));
    // The console closes first. Then F12 pictures follow the fade, each a few tics of the game's
    // time after the one before, for two and a half seconds of it (the fade is over in 65 tics).
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    EXPECT_TRUE(PicturesOverTics([] { return XdoTool({"key", "F12"}); }, 150, 0));
    const size_t faded = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    // F8 writes "where.txt": its numbers, once the log says it was written anew.
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            const testing::AssertionResult reported = WaitUntil(done, "the bug report after F8", 20s);
            EXPECT_TRUE(reported);
            return bool(reported);
        });
    };
    // The picture once the fade is over: clear.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(faded + 1, 20s));
    const std::vector<double> start = where();
    ASSERT_EQ(start.size(), 7u);

    // Forward until the report puts the ship in another room, for at most 30 s of the game's time
    // (on a loaded machine the tics come late and the flight takes longer).
    std::vector<double> flown = start;
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    const GameSpan flight = SpanOfGame(30s);
    std::string trail;
    while (flown.size() == 7 && flown[3] == start[3] && WhySpanIsOver(flight).empty()) {
        flown = where();
        for (double v : flown) {
            trail += std::to_string(v) + " ";
        }
        trail += "\n";
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(flown.size(), 7u);
    EXPECT_NE(flown[3], start[3]) << "the ship stayed in its room:\n" << trail;
    EXPECT_GT(flown[0], 512.0) << "the doorway is the wall at x = 512";
    // The holds below are in the game's time, which a loaded machine stretches with its frames.
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    // A roll, then a strafe, each pictured while its key is held (the ship levels itself again
    // once the roll key is let go). The report's angles are not the flown orientation, so the
    // roll shows in the pictures only; the strafe also moves the reported place.
    EXPECT_TRUE(XdoTool({"keydown", "q"}));
    EXPECT_TRUE(WaitTics(42));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(faded + 3, 20s));
    EXPECT_TRUE(XdoTool({"keyup", "q"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const std::vector<double> beforeStrafe = where();
    EXPECT_TRUE(XdoTool({"keydown", "a"}));
    EXPECT_TRUE(WaitTics(42));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    const std::vector<double> strafed = where();
    EXPECT_TRUE(XdoTool({"keyup", "a"}));
    ASSERT_EQ(beforeStrafe.size(), 7u);
    ASSERT_EQ(strafed.size(), 7u);
    EXPECT_GT(std::hypot(strafed[0] - beforeStrafe[0], strafed[1] - beforeStrafe[1], strafed[2] - beforeStrafe[2]), 8.0)
        << "the strafe moved the ship";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);

    const std::vector<SavedShot> shots = SavedScreenshotTics(run.log, kFrameTics);
    ASSERT_EQ(shots.size(), faded + 4) << run.log;
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    std::vector<fs::path> paths;
    for (const SavedShot& shot : shots) {
        paths.push_back(shot.path);
    }
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(paths, scratch);
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_GT(pictures[i].width, 0) << paths[i];
    }
    // Fade: measured over the lower half's sides (the shield pickup straight ahead spins in the
    // middle half, and its faces alone change the half's brightness by more than the slack
    // below), each picture against the tics the log shows for it: dark at first, brighter by a
    // sixtieth of clear a tic, then clear. The first is the frame the level came in: after a long
    // load (a loaded machine) it may already be a tic or two into the fade.
    const int fromRow = pictures[0].height / 2;
    const auto sides = [&](const zadTest::DecodedImage& picture) {
        return MeanBrightness(picture, fromRow, picture.width / 4, picture.width * 3 / 4);
    };
    const double clear = sides(pictures[faded]);
    EXPECT_GT(clear, 20.0);
    EXPECT_LT(sides(pictures[0]), 0.1 * clear) << paths[0];
    std::vector<FadePicture> fade;
    for (size_t i = 0; i <= faded; ++i) {
        fade.push_back({paths[i].filename().string(), sides(pictures[i]), shots[i].first, shots[i].last});
    }
    // The hall's other pickups spin in view, so the picture keeps changing a little once clear too.
    EXPECT_TRUE(FollowsTheFade(fade, clear, kFadeHoldTics, kFadeTics, 1.0 + 0.02 * clear, 3));
    // Through the doorway, rolled, strafed: each view differs from the one before.
    for (size_t i = faded; i + 1 < shots.size(); ++i) {
        EXPECT_GT(DifferingShare(pictures[i], pictures[i + 1]), 0.05) << paths[i] << " / " << paths[i + 1];
    }
}

// Alpha's real-time lights and animated signal, from the ship where it starts (idle bobbing off):
// through the doorway the gallery, lit by its pulsing light, with the signal on its far wall.
// Pictures about half a second apart with the vertex lighting on, until one shows the gallery lit
// and the signal has changed, then two with it off: the gallery's ceiling and upper walls are
// brighter in the brightest lit picture than in the unlit ones, and the signal changes colour
// between pictures. The brightness is measured above the signal: the signal is drawn at
// full brightness whatever the lights, and its colours, a quarter of a second each, and the shield
// pickup spinning straight ahead of the start would otherwise decide which set is brighter. The
// unlit picture ("r_vertexLighting 0") matches the project's unlit golden there.
TEST_F(CorvathTest, MapAlphaLightsTheGalleryAndAnimatesItsSignal)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"bind f7 \"map alpha; screenshot\"", "bind f6 \"r_vertexLighting 0; screenshot\""}));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    // The fade is over well within three seconds (longer on a busy machine).
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    // The mean brightness of a rectangle of the picture, in percent of its size.
    const auto doorway = [](const zadTest::DecodedImage& picture, int x0, int x1, int y0, int y1) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        double sum = 0.0;
        for (int y = picture.height * y0 / 100; y < picture.height * y1 / 100; ++y) {
            for (int x = picture.width * x0 / 100; x < picture.width * x1 / 100; ++x) {
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                sum += (c[0] + c[1] + c[2]) / 3.0;
            }
        }
        return sum / double((picture.height * (y1 - y0) / 100) * (picture.width * (x1 - x0) / 100));
    };
    const auto signal = [&](const zadTest::DecodedImage& picture) {
        return doorway(picture, kAlphaSignalX0, kAlphaSignalX1, kAlphaSignalY0, kAlphaSignalY1);
    };
    const auto gallery = [&](const zadTest::DecodedImage& picture) {
        return doorway(picture, kAlphaGalleryX0, kAlphaGalleryX1, kAlphaGalleryY0, kAlphaGalleryY1);
    };
    // The gallery unlit, from the project's unlit golden (checked against this run's unlit picture
    // below): a picture brighter there than it by the gain and a little more shows the light on.
    const fs::path unlitGolden = fs::path(ZAD_TEST_DATA_DIR) / "golden" / "lights_unlit.png";
    const bool updateGolden = std::getenv("ZAD_UPDATE_GOLDEN") != nullptr;
    double litFrom = -1.0;
    if (!updateGolden && fs::exists(unlitGolden)) {
        const zadTest::DecodedImage golden = zadTest::DecodeImages({unlitGolden}, scratch)[0];
        ASSERT_GT(golden.width, 0) << unlitGolden;
        litFrom = gallery(golden) + kAlphaLitGain + 2.0;
    }
    // The lit pictures, until one shows the gallery's pulsing light on (4.5 s of play a cycle: on
    // in 1 s, on for 2 s, off in 1 s, off for 0.5 s; on a busy machine the play runs slower than
    // the clock and pictures come seconds apart) and the signal has changed between two of them:
    // it cycles through four colours a second, and the pictures are taken 24 and 32 tics of the
    // game's time apart, however slow the machine. Without the golden (while it is
    // written) the pictures span five seconds. At most 64 pictures, some half a minute of play.
    std::vector<zadTest::DecodedImage> litPictures;
    double changed = 0.0;
    bool litSeen = false;
    const auto litStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < 64 && (!litSeen || changed <= 8.0); ++i) {
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        ASSERT_TRUE(ScreenshotsSaved(2 + i, 20s));
        const std::vector<fs::path> saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"));
        litPictures.push_back(zadTest::DecodeImage(saved.back(), scratch));
        ASSERT_GT(litPictures.back().width, 0) << saved.back();
        std::printf("lights and signal: %s, gallery %.1f\n", saved.back().c_str(), gallery(litPictures.back()));
        if (i > 0) {
            changed = std::max(changed, std::abs(signal(litPictures[i]) - signal(litPictures[i - 1])));
        }
        litSeen = litFrom >= 0.0 ? litSeen || gallery(litPictures.back()) > litFrom
                                 : std::chrono::steady_clock::now() - litStart >= 5s;
        EXPECT_TRUE(WaitTics(i % 2 == 0 ? 24 : 32));
    }
    const size_t litCount = litPictures.size();
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    EXPECT_TRUE(ScreenshotsSaved(2 + litCount, 20s));
    EXPECT_TRUE(WaitTics(24));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(3 + litCount, 20s));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    for (const char* reader : {"LoadSpotFX", "LoadRTLights", "RunSequence", "InitSpotFx"}) {
        EXPECT_EQ(CountLines(run.lines, reader), 0u) << reader << "\n" << run.log;
    }
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 3 + litCount) << run.log;
    const std::vector<zadTest::DecodedImage> unlitPictures =
        zadTest::DecodeImages({shots[1 + litCount], shots[2 + litCount]}, scratch);
    for (size_t i = 1 + litCount; i < shots.size(); ++i) {
        std::printf("lights and signal: %s\n", shots[i].c_str());
        ASSERT_GT(unlitPictures[i - 1 - litCount].width, 0) << shots[i];
    }
    double lit = 0.0;
    size_t brightest = 0;
    for (size_t i = 0; i < litPictures.size(); ++i) {
        if (gallery(litPictures[i]) > lit) {
            lit = gallery(litPictures[i]);
            brightest = i;
        }
    }
    const double unlit = std::max(gallery(unlitPictures[0]), gallery(unlitPictures[1]));
    std::printf("lights and signal: gallery brightness lit %.1f, unlit %.1f\n", lit, unlit);
    // The signal: some lit picture differs from the one before it there.
    std::printf("lights and signal: signal change %.1f over %zu pictures\n", changed, litCount);
    EXPECT_GT(changed, 8.0);
    EXPECT_GT(lit, unlit + kAlphaLitGain) << shots[1 + brightest] << " / " << shots[1 + litCount];

    // Without vertex lighting the rooms show their vertex colours alone: the unlit picture matches
    // the project's unlit golden (ZAD_UPDATE_GOLDEN writes it from this run; look at it first)
    // from the top down to the gallery's ceiling and upper walls (the signal and the hall's
    // spinning pickups are below; the rear-view mirror and the HUD's lives and gold are in it), a
    // pixel differing when a channel is off by more than kAlphaUnlitTolerance, and at most 2 % of
    // them (31 of 122 880 measured); the brightest lit picture differs from it over most of the
    // gallery's ceiling and upper walls (97 % measured).
    if (updateGolden) {
        fs::create_directories(unlitGolden.parent_path());
        fs::copy_file(shots[2 + litCount], unlitGolden, fs::copy_options::overwrite_existing);
        return;
    }
    ASSERT_TRUE(fs::exists(unlitGolden)) << unlitGolden << " (the picture is " << shots[2 + litCount] << ")";
    const zadTest::DecodedImage golden = zadTest::DecodeImages({unlitGolden}, scratch)[0];
    ASSERT_EQ(golden.width, unlitPictures[1].width);
    ASSERT_EQ(golden.height, unlitPictures[1].height);
    int above = 0, galleryPixels = 0;
    const int unlitChanged = ChangedPixels(unlitPictures[1], golden, kAlphaUnlitTolerance, 0, 0, golden.width,
                                           golden.height * kAlphaGalleryY1 / 100, &above);
    const int litChanged =
        ChangedPixels(litPictures[brightest], golden, kAlphaUnlitTolerance, golden.width * kAlphaGalleryX0 / 100,
                      golden.height * kAlphaGalleryY0 / 100, golden.width * kAlphaGalleryX1 / 100,
                      golden.height * kAlphaGalleryY1 / 100, &galleryPixels);
    std::printf("lights and signal: unlit against its golden %d of %d pixels differ; the brightest lit picture "
                "%d of the gallery's %d\n",
                unlitChanged, above, litChanged, galleryPixels);
    EXPECT_LE(double(unlitChanged), 0.02 * double(above)) << shots[2 + litCount] << " against " << unlitGolden;
    EXPECT_GE(double(litChanged), 0.5 * double(galleryPixels)) << shots[1 + brightest];
}

// Alpha's cistern water as a player sees it: the ship put in the cistern above its water, at its
// minimum level (idle bobbing off, the enemies frozen); two pictures of the surface, then one with
// "r_water_showwireframe 1", which draws the water mesh's grid (its faint lines are looked at: the
// surface's waves change the picture as much). The water fills the lower view in its blue, and
// the log holds no warning of the water reader.
TEST_F(CorvathTest, MapAlphaShowsTheCisternWaterAndItsGrid)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps): the vault's turret never fires, so no hit tints the view.
    EXPECT_TRUE(TypeIntoConsole({"freezeEnemies", "bind f7 \"map alpha; screenshot\"",
                                 "bind f2 \"bugitgo 560 1280 200 5 -1.5707963 0 0\"",
                                 "bind f3 \"r_water_showwireframe 1; screenshot\""}));
    EXPECT_TRUE(XdoTool({"key", "--delay", "5", "grave", "F7"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 60s));
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(2, 20s));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(3, 20s));
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(ScreenshotsSaved(4, 20s));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << "\"freezeEnemies\" was refused";
    EXPECT_EQ(CountLines(run.lines, "LoadWAT"), 0u) << run.log;
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), 4u) << run.log;
    const fs::path scratch = m_root / "decodeWater";
    fs::create_directories(scratch);
    const std::vector<zadTest::DecodedImage> pictures = zadTest::DecodeImages(shots, scratch);
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_EQ(pictures[i].width, 640) << shots[i];
    }
    std::printf("water: surface %s, grid %s\n", shots[1].c_str(), shots[3].c_str());
    // The water fills the sides of the lower view (rows 60-85 %, the outer thirds, left and right
    // of the pickup spinning ahead) in its blue, with the grid and without.
    const auto waterShare = [](const zadTest::DecodedImage& picture) {
        const size_t channels = picture.mode == "RGBA" ? 4 : 3;
        int blue = 0, count = 0;
        for (int y = picture.height * 60 / 100; y < picture.height * 85 / 100; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (x >= picture.width * 35 / 100 && x < picture.width * 65 / 100) {
                    continue;
                }
                const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                blue += int(c[2]) > int(c[0]) + 30 ? 1 : 0;
                ++count;
            }
        }
        return double(blue) / double(count);
    };
    for (size_t i = 1; i < 4; ++i) {
        std::printf("water: %s blue share %.2f\n", shots[i].c_str(), waterShare(pictures[i]));
        EXPECT_GT(waterShare(pictures[i]), 0.5) << shots[i];
    }
}

// Alpha's doors as a player meets them. The enemies are frozen from the level's first tic
// ("freezeEnemies" before the level), so that the bend's drones neither fire through the open
// doors nor move into the ship's way, and each stays where the level puts it on any machine. The
// ship is put in the pumps room and turned with the mouse to face +y (the doors).
// First the glasshouse door, whose key lies in the bend: locked, it keeps the ship in the bend;
// a push carries the ship through the key ("The glasshouse door is open."); then a thrust into
// the door and a burst of pictures from 312 units before it show it opening. Then the pumps door
// the same way: closed, opening (half open, then open) and, after its hold, closed again. Last,
// the glasshouse door, closed again after its hold, stays unlocked: the next touch (the key is
// used up) opens it again.
// What the pictures catch must not hang on the machine's speed, so the thrust into a door is
// made with the world frozen but the ship ("freezeobjects"): the door takes the touch and waits,
// however late the bug reports show the ship at it. The ship is then put back before the door, and
// one stream of keys lets the world go and takes the pictures, each right after the ship is put
// back again (one bound key does both); while they are taken a frame runs at most two tics
// ("cl_maxlatetics 2"), so a loaded machine that draws fewer frames shows the door's opening in as
// many pictures as an idle one (a picture each 30 ms, about two tics). A burst that has not covered
// kDoorTics of the game's time by its last picture (the tics the log puts around each "Saved
// Screenshot" line say) goes on, a picture each tic line, until it has: so the opening is pictured
// to its end on a machine whose frames come late, whatever their speed.
TEST_F(CorvathTest, MapAlphaDoorsOpenWhenFlownIntoAndTheKeyDoorOnlyAfterItsKey)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid =
        Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // Keys without a default binding (a bind adds to a key's list: F5 and F9 also save and load).
    // g and h put the ship 312 units before the glasshouse and the pumps door and take a picture.
    EXPECT_TRUE(TypeIntoConsole({"freezeEnemies", "bind f8 \"bugit where\"", "bind f2 \"bugitgo 1280 260 96 2 0 0 0\"",
                                 "bind f3 \"bugitgo 1280 340 96 2 0 0 0\"", "bind f4 \"bugitgo 1280 200 96 2 0 0 0\"",
                                 "bind f6 \"bugitgo 1280 900 96 3 0 0 0\"", "bind f7 \"bugitgo 1280 600 96 3 0 0 0\"",
                                 "bind f10 \"bugitgo 1280 712 96 3 0 0 0\"",
                                 "bind g \"bugitgo 1280 712 96 3 0 0 0; screenshot\"",
                                 "bind h \"bugitgo 1280 200 96 2 0 0 0; screenshot\"", "bind k freezeobjects",
                                 "bind l \"cl_maxlatetics 2\"", "bind o \"cl_maxlatetics 16\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            const testing::AssertionResult reported = WaitUntil(done, "the bug report after F8", 20s);
            EXPECT_TRUE(reported);
            return bool(reported);
        });
    };
    WaitForTheShip(where, std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    // Into the pumps room, facing +y (yaw 0; the ship starts facing +x at -pi/2): "bugitgo" turns
    // it; should the report show it off, the mouse turns it by a fixed angle per pixel, corrected
    // from the report.
    const auto turnToY = [&]() {
        EXPECT_TRUE(WaitTics(30));
        std::vector<double> at = where();
        for (int pass = 0; pass < 3 && at.size() == 7 && std::fabs(at[4]) > 0.05; ++pass) {
            const int pixels = int(std::lround(at[4] / 0.00256));
            for (int step = 0; step < 10; ++step) {
                EXPECT_TRUE(XdoTool({"mousemove_relative", "--", std::to_string(pixels / 10), "0"}));
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(WaitTics(30));
            at = where();
        }
        return at.size() == 7 ? std::fabs(at[4]) : 10.0;
    };
    EXPECT_TRUE(XdoTool({"key", "F2"}));
    EXPECT_LT(turnToY(), 0.1) << "the ship does not face the doors";
    const auto number = [](const std::vector<double>& at) {
        return at.size() == 7 ? std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) +
                                    " group " + std::to_string(int(at[3]))
                              : std::string("?");
    };
    // A thrust into a door from start (a bound key that puts the ship at startY on the y axis, short
    // of the door) with the world frozen (k), until the reports show the ship no longer advancing
    // (at the door, or thrown back from it) after it has moved; then the burst of kBurst pictures
    // from picture (a bound key that puts the ship back and takes one), the first before the world
    // is let go. The world is frozen first unless frozen says it already is.
    constexpr int kBurst = 48;
    constexpr long kDoorTics = 90;
    // The pictures of each door's burst: the index of the picture before it (the door shut) and
    // the count after that one.
    std::vector<std::pair<size_t, size_t>> bursts;
    const auto doorBurst = [&](const char* start, double startY, const char* picture, size_t savedBefore, bool frozen) {
        if (!frozen) {
            EXPECT_TRUE(XdoTool({"key", "k"}));
        }
        EXPECT_TRUE(XdoTool({"key", start}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(XdoTool({"keydown", "w"}));
        std::string reports;
        double last = -1.0, farthest = startY;
        bool touched = false;
        // For at most 30 s of the game's time (a loaded machine's tics come late).
        const GameSpan thrust = SpanOfGame(30s);
        while (!touched && WhySpanIsOver(thrust).empty()) {
            const std::vector<double> at = where();
            if (at.size() != 7) {
                continue;
            }
            reports += std::to_string(int(std::lround(at[1]))) + " ";
            touched = farthest > startY + 2.0 && last > 0.0 && at[1] < last + 2.0;
            farthest = std::max(farthest, at[1]);
            last = at[1];
        }
        EXPECT_TRUE(XdoTool({"keyup", "w"}));
        std::printf("doors: the ship's y in the reports of the thrust: %s\n", reports.c_str());
        EXPECT_TRUE(touched) << "the ship did not reach the door: " << reports;
        std::vector<std::string> burst = {"key", "--delay", "30", "l", picture, "k"};
        burst.insert(burst.end(), kBurst - 1, picture);
        burst.push_back("o");
        EXPECT_TRUE(XdoTool(burst));
        size_t taken = savedBefore + kBurst;
        EXPECT_TRUE(ScreenshotsSaved(taken, 90s));
        // The game's time the burst covers at least: from the last tic the picture before the
        // release may show to the first the last one may.
        const auto covered = [&] {
            EXPECT_TRUE(WaitTics(kTicLogInterval));
            const std::vector<SavedShot> tics = SavedScreenshotTics(ReadFile(m_work / "stdout.txt"), 16);
            return tics.size() == taken ? tics.back().first - tics[savedBefore].last : 0L;
        };
        const GameSpan more = SpanOfGame(30s);
        for (long tics = covered(); tics < kDoorTics && WhySpanIsOver(more).empty(); tics = covered()) {
            EXPECT_TRUE(XdoTool({"key", picture}));
            EXPECT_TRUE(ScreenshotsSaved(++taken, 20s));
        }
        std::printf("doors: the burst of %zu pictures covers %ld tics at least\n", taken - savedBefore, covered());
        bursts.push_back({savedBefore - 1, taken - savedBefore});
        return taken;
    };

    // The key door: locked, the ship stays in the bend (group 3). It is put down 124 units before
    // the door, clear of the bend's drone (frozen from the level's first tic where the level puts
    // it, at (1184, 672, 160) with its escort beside it: a ship put down inside it would be pushed
    // out sideways) and out of the key's reach; a short push carries it into the door.
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(HoldFor("w", 18));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const std::vector<double> held = where();
    ASSERT_EQ(held.size(), 7u);
    std::printf("doors: held by the locked door at %s\n", number(held).c_str());
    EXPECT_EQ(held[3], 3.0) << "the locked door let the ship through";
    EXPECT_LT(held[1], 1024.0);
    // The glasshouse door from 312 units before it, shut.
    EXPECT_TRUE(XdoTool({"key", "F10"}));
    EXPECT_TRUE(WaitTics(30));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(1, 20s));
    // The key: a push from 40 units before it carries the ship through (a ship takes what its move
    // meets; one standing still on a pickup takes nothing). The condition on its variable says so.
    // (The push into the locked door can already have carried the ship through the key when the
    // bend's frozen drones turned it aside.) The world is frozen first: on a busy machine the push
    // can carry the ship on into the door, which then takes the touch and waits.
    EXPECT_TRUE(XdoTool({"key", "k"}));
    bool keyTaken = ReadFile(m_work / "stdout.txt").find("The glasshouse door is open.") != std::string::npos;
    for (int attempt = 0; attempt < 3 && !keyTaken; ++attempt) {
        EXPECT_TRUE(XdoTool({"key", "F7"}));
        EXPECT_TRUE(WaitTics(30));
        EXPECT_TRUE(HoldFor("w", 18));
        keyTaken = WaitForLog("The glasshouse door is open.", 20s);
        std::printf("doors: key attempt %d, the ship after the push at %s\n", attempt, number(where()).c_str());
    }
    EXPECT_TRUE(keyTaken) << "the key was not taken";
    // With the key the touch unlocks the door and it opens.
    size_t saved = doorBurst("F6", 900.0, "g", 1, true);

    // The pumps door: closed, the burst, closed again after the hold (three seconds) and the
    // closing (one).
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(++saved, 20s));
    saved = doorBurst("F3", 340.0, "h", saved, false);
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitTics(6 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F4", "F12"}));
    const size_t closedAgain = saved;
    EXPECT_TRUE(ScreenshotsSaved(++saved, 20s));

    // The glasshouse door, closed again after its hold, stays unlocked: a touch without the key
    // (it was used up) opens it again, the same burst of pictures.
    EXPECT_TRUE(XdoTool({"key", "F10"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "F12"}));
    EXPECT_TRUE(ScreenshotsSaved(++saved, 20s));
    saved = doorBurst("F6", 900.0, "g", saved, false);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << "\"freezeEnemies\" was refused";
    for (const char* warning : {"LoadBGObjects", "Unable to locate", "no valid model", "Incompatible COB"}) {
        EXPECT_EQ(run.log.find(warning), std::string::npos) << warning;
    }

    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_EQ(shots.size(), saved) << run.log;
    ASSERT_EQ(bursts.size(), 3u);
    const fs::path scratch = m_root / "decodeDoor";
    fs::create_directories(scratch);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".door" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    // The share of the door's blue in two strips of the doorway left and right of its middle
    // (where, at the pumps door, the glasshouse door shows far behind it when it is open), every
    // picture taken 312 units before the door. The pictures are decoded a burst at a time (each is
    // almost a megabyte decoded); one that is not 640 wide has the share -1.
    std::vector<double> blue;
    for (size_t from = 0; from < shots.size(); from += size_t(kBurst)) {
        const std::vector<fs::path> some(shots.begin() + std::ptrdiff_t(from),
                                         shots.begin() + std::ptrdiff_t(std::min(shots.size(), from + size_t(kBurst))));
        for (const zadTest::DecodedImage& picture : zadTest::DecodeImages(some, scratch)) {
            if (picture.width != 640 || picture.height != 480) {
                ADD_FAILURE() << "a picture of " << picture.width << " x " << picture.height;
                blue.push_back(-1.0);
                continue;
            }
            const size_t channels = picture.mode == "RGBA" ? 4 : 3;
            int count = 0, inBlue = 0;
            for (int y = 180; y < 300; ++y) {
                for (int x : {225, 235, 245, 255, 385, 395, 405, 415}) {
                    const uint8_t* c = &picture.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * channels];
                    inBlue += (int(c[2]) > int(c[0]) + 60 && int(c[2]) > int(c[1]) + 40) ? 1 : 0;
                    ++count;
                }
            }
            blue.push_back(double(inBlue) / double(count));
        }
    }
    ASSERT_EQ(blue.size(), shots.size());
    // Each door: closed first (picture first), its burst (the next count pictures): the first,
    // taken before the world is let go, shut; then a blue share between 0.15 and 0.85 (half open)
    // before one below 0.15 (open; the far door can show in the strips).
    const auto door = [&](const char* name, const std::pair<size_t, size_t>& burst) {
        const auto [first, count] = burst;
        std::string shares;
        size_t halfWay = 0, open = 0;
        for (size_t i = first; i <= first + count; ++i) {
            shares += std::to_string(blue[i]).substr(0, 5) + " ";
            if (i > first + 1 && halfWay == 0 && blue[i] > 0.15 && blue[i] < 0.85) {
                halfWay = i;
            }
            if (i > first + 1 && open == 0 && blue[i] >= 0.0 && blue[i] < 0.15) {
                open = i;
            }
        }
        std::printf("doors: %s closed %s, burst %s ... %s: %s\n", name, shots[first].c_str(), shots[first + 1].c_str(),
                    shots[first + count].c_str(), shares.c_str());
        EXPECT_GT(blue[first], 0.8) << name << " closed at first: " << shares;
        EXPECT_GT(blue[first + 1], 0.8) << name << " shut until the world is let go: " << shares;
        EXPECT_NE(open, 0u) << name << " open: " << shares;
        EXPECT_NE(halfWay, 0u) << name << " half open: " << shares;
        EXPECT_LT(halfWay, open) << name << " half open before open: " << shares;
    };
    door("glasshouse door", bursts[0]);
    door("pumps door", bursts[1]);
    EXPECT_GT(blue[closedAgain], 0.8) << "the pumps door closed again: " << shots[closedAgain];
    door("glasshouse door without the key", bursts[2]);
}

// ----------------------------------------------------------------------------------------------
// The hall camera at 1280 x 720, the gallery signal and the glasshouse spot light

// Alpha's hall camera in a 1280 x 720 window: its inset at (73, 96), 256 x 192. From the start
// (the enemies frozen, the lights off so that only the camera changes the picture):
// "testlevelcamera -1" leaves the picture as it was, "testlevelcamera 0" shows the camera in the
// inset and nowhere else. Then the zones do the same: a move back into the hall's zone switches
// the camera off and one into the gallery's zone switches it on; each is pictured from the start
// again (the ship put down twice: "bugitgo" keeps its speed) and its inset compared with the
// command's pictures. ZAD_KEEP_SCREENSHOT keeps the pictures.
TEST_F(CorvathTest, MapAlphaHallCameraInsetAt1280x720FromTheCommandAndTheZones)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeCamera720";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "1280", "-height", "720", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
    ASSERT_GT(pid, 0);
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps).
    EXPECT_TRUE(
        TypeIntoConsole({"freezeEnemies", "bind f8 \"bugit where\"", "bind f2 \"bugitgo 256 256 96 0 -1.5707963 0 0\"",
                         "bind f3 \"bugitgo 460 256 96 0 -1.5707963 0 0\"",
                         "bind f4 \"bugitgo 580 256 96 1 -1.5707963 0 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            return bool(WaitUntil(done, "the bug report", 20s));
        });
    };
    WaitForTheShip(where, std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime);
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    int taken = 0;
    // A picture from the start: the ship put down there twice, a moment apart.
    const auto fromStart = [&](const std::string& name) {
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        EXPECT_TRUE(WaitTics(90));
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        EXPECT_TRUE(WaitTics(42));
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(100ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return zadTest::DecodedImage{};
        }
        ++taken;
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + ".camera720." + name + ".png",
                          fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), scratch);
    };
    // The mean absolute change of the colour channels over a rectangle (-1 when the pictures are
    // not of the window).
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int w,
                           int h) {
        return a.width == 1280 && a.height == 720 ? MeanChange(a, b, x0, y0, x0 + w, y0 + h) : -1.0;
    };
    const auto inset = [&](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        return change(a, b, 73, 96, 256, 192);
    };
    const auto typed = [&](const std::string& line) {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    };

    const zadTest::DecodedImage off = fromStart("off");
    typed("testlevelcamera -1");
    const zadTest::DecodedImage unchanged = fromStart("minusOne");
    typed("testlevelcamera 0");
    const zadTest::DecodedImage on = fromStart("on");
    // The hall's left wall under the inset, above the spinning pickups (the rear-view mirror's
    // inset is at the upper right, the HUD's messages at the top): as it was.
    const double elsewhere = change(off, on, 20, 300, 400, 90);

    // A short thrust from where the key puts the ship (key: back or forward), repeated until the
    // picture from the start shows what ready looks for.
    const auto zoneThen = [&](const char* place, const char* thrust, const std::string& name, auto ready) {
        zadTest::DecodedImage picture;
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_TRUE(XdoTool({"key", place}));
            EXPECT_TRUE(WaitTics(90));
            EXPECT_TRUE(XdoTool({"key", place}));
            EXPECT_TRUE(WaitTics(18));
            EXPECT_TRUE(HoldFor(thrust, 24));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            picture = fromStart(name + std::to_string(attempt));
            if (ready(picture)) {
                break;
            }
        }
        return picture;
    };
    // Back into the hall's zone (x 288 to 400, from x 460): off, as at first.
    const auto like = [&](const zadTest::DecodedImage& reference) {
        return [&inset, wanted = &reference](const zadTest::DecodedImage& p) {
            return inset(p, *wanted) >= 0.0 && inset(p, *wanted) < 3.0;
        };
    };
    const zadTest::DecodedImage zoneOff = zoneThen("F3", "s", "zoneOff", like(off));
    // Into the gallery's zone (x 640 to 800, from x 580): on, as the command put it.
    const zadTest::DecodedImage zoneOn = zoneThen("F4", "w", "zoneOn", like(on));

    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << "\"freezeEnemies\" was refused";
    std::printf("camera 1280x720: -1 %.2f, on %.2f, elsewhere %.2f, zone off %.2f, zone on %.2f\n",
                inset(off, unchanged), inset(unchanged, on), elsewhere, inset(zoneOff, off), inset(zoneOn, on));
    EXPECT_GE(inset(off, unchanged), 0.0);
    EXPECT_LT(inset(off, unchanged), 3.0) << "\"testlevelcamera -1\" changed the inset";
    EXPECT_GT(inset(unchanged, on), 10.0) << "the inset shows nothing new";
    EXPECT_GE(elsewhere, 0.0);
    EXPECT_LT(elsewhere, 3.0) << "the picture changed outside the inset";
    EXPECT_GE(inset(zoneOff, off), 0.0);
    EXPECT_LT(inset(zoneOff, off), 3.0) << "the hall's zone did not switch the camera off";
    EXPECT_GE(inset(zoneOn, on), 0.0);
    EXPECT_LT(inset(zoneOn, on), 3.0) << "the gallery's zone did not show the camera as the command did";
}

// Alpha's gallery signal stopped from the bend, and the glasshouse's turning spot light, with the
// vertex lighting on (enemies frozen, idle bobbing off). From the start the signal on the
// gallery's far wall changes colour between pictures; a move into the bend's zone stops it
// (STOPTEXANIM), and pictures from the start then show it still. In the glasshouse, pictures over
// a whole turn of the light differ where its patch moves over floor and walls, clearly more than
// the same pictures with "r_vertexLighting 0" (only the spinning pickups change those). Each set
// of pictures covers a whole cycle of what changes, by the tics the log gives each picture.
// Each place is reached with "bugitgo" twice, a moment apart (it keeps the ship's speed).
// ZAD_KEEP_SCREENSHOT keeps the pictures.
TEST_F(CorvathTest, MapAlphaBendStopsTheGallerySignalAndTheGlasshouseSpotLightTurns)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeSignalSpot";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // At most two tics a frame, so that the log tells each picture's tic within a few.
    constexpr int kFrameTics = 2;
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+cl_idlebobbing", "0",
                             "+cl_maxlatetics", std::to_string(kFrameTics)});
    ASSERT_GT(pid, 0);
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps).
    EXPECT_TRUE(TypeIntoConsole(
        {"freezeEnemies", "bind f8 \"bugit where\"", "bind f2 \"bugitgo 256 256 96 0 -1.5707963 0 0\"",
         "bind f3 \"bugitgo 1300 1100 160 4 -1.5707963 0 0\"", "bind f4 \"bugitgo 1280 780 96 3 -1.5707963 0 0\"",
         "bind f6 \"r_vertexLighting 0\"", "map alpha"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto where = [&]() {
        return ShipReportThrough("F8", m_work, base, [this](const std::function<bool()>& done) {
            return bool(WaitUntil(done, "the bug report", 20s));
        });
    };
    WaitForTheShip(where, std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime);
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    const auto putDown = [&](const char* key) {
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(WaitTics(90));
        EXPECT_TRUE(XdoTool({"key", key}));
        EXPECT_TRUE(WaitTics(30));
    };
    // A picture now, decoded, with the game tic its frame shows (the middle of the tics the log
    // puts around its "Saved Screenshot" line, known once a tic line has followed it).
    struct Picture {
        zadTest::DecodedImage image;
        double tic = -1.0;
    };
    const auto picture = [&](const std::string& name) {
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(100ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return Picture{};
        }
        EXPECT_TRUE(WaitTics(kTicLogInterval));
        const std::vector<SavedShot> shots = SavedScreenshotTics(ReadFile(m_work / "stdout.txt"), kFrameTics);
        if (shots.size() != saved.size()) {
            ADD_FAILURE() << "the log does not tell the tics of " << name;
            return Picture{};
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
        return Picture{zadTest::DecodeImage(saved.back(), scratch),
                       0.5 * double(shots.back().first + shots.back().last)};
    };
    // Pictures of one place over a whole cycle of what changes there (period tics of the game's
    // time): the first at once, each next one asked for at the tic from which it should fall in
    // the middle of the widest stretch of the cycle that no picture shows yet (the tics between a
    // key and its picture taken from the pictures before), until no stretch is wider than widest
    // tics or most pictures are taken. However late the keys land, the pictures then show every
    // part of the cycle: the tics each picture shows, not the moment of its key, place it there.
    const auto overACycle = [&](const std::string& name, double period, double widest, int most) {
        std::vector<Picture> pictures;
        std::vector<double> delays;
        std::string phases;
        double gap = period;
        long asked = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
        for (int i = 0; i < most; ++i) {
            pictures.push_back(picture(name + std::to_string(i)));
            if (pictures.back().tic < 0.0) {
                break;
            }
            delays.push_back(pictures.back().tic - double(asked));
            std::vector<double> at;
            for (const Picture& p : pictures) {
                at.push_back(std::fmod(p.tic, period));
            }
            std::sort(at.begin(), at.end());
            // The widest stretch without a picture, round the cycle: from its start, gap tics long.
            double start = at.back();
            gap = at.front() + period - at.back();
            for (size_t k = 1; k < at.size(); ++k) {
                if (at[k] - at[k - 1] > gap) {
                    gap = at[k] - at[k - 1];
                    start = at[k - 1];
                }
            }
            phases += std::to_string(int(std::lround(std::fmod(pictures.back().tic, period)))) + " ";
            if (gap <= widest) {
                break;
            }
            std::vector<double> sorted = delays;
            std::sort(sorted.begin(), sorted.end());
            const double delay = sorted[sorted.size() / 2];
            const long now = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
            double wait = std::fmod(start + gap / 2.0 - (double(now) + delay), period);
            wait = wait < 0.0 ? wait + period : wait;
            const long from = now + std::lround(wait);
            EXPECT_TRUE(WaitUntil([&] { return LastLoggedTic(ReadFile(m_work / "stdout.txt")) >= from; },
                                  "the tic " + std::to_string(from)));
            asked = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
        }
        std::vector<double> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s: %zu pictures at tics %sof a cycle of %.1f (%.0f to %.0f tics after their keys), widest "
                    "stretch without one %.1f\n",
                    name.c_str(), pictures.size(), phases.c_str(), period, sorted.empty() ? 0.0 : sorted.front(),
                    sorted.empty() ? 0.0 : sorted.back(), gap);
        EXPECT_LE(gap, widest) << name << ": the pictures do not cover the cycle (tics " << phases << ")";
        return pictures;
    };
    // The mean of the channels' absolute change over a box given in percent of the picture (-1
    // when the two are not both pictures of the window).
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int x1, int y0,
                           int y1) {
        return MeanChange(a, b, a.width * x0 / 100, a.height * y0 / 100, a.width * x1 / 100, a.height * y1 / 100);
    };
    // The largest change over the box between any two of the pictures.
    const auto largestChange = [&](const std::vector<Picture>& pictures, int x0, int x1, int y0, int y1) {
        double most = 0.0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            for (size_t j = i + 1; j < pictures.size(); ++j) {
                most = std::max(most, change(pictures[i].image, pictures[j].image, x0, x1, y0, y1));
            }
        }
        return most;
    };
    // The signal's four colours take 15 tics each: pictures from the start over its 60 tics, none
    // of its colours left out (no stretch of the cycle without a picture wider than a colour).
    const auto signalChange = [&](const std::string& name) {
        putDown("F2");
        return largestChange(overACycle(name, 60.0, 15.0, 12), kAlphaSignalX0, kAlphaSignalX1, kAlphaSignalY0,
                             kAlphaSignalY1);
    };
    const double running = signalChange("signalRunning");
    // Into the bend's zone (y 544 to 704): a strafe to the right (-y) from y 780, until the
    // signal is seen still.
    double stopped = 1e9;
    for (int attempt = 0; attempt < 3 && stopped > 3.0; ++attempt) {
        putDown("F4");
        EXPECT_TRUE(HoldFor("d", 30));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        stopped = signalChange("signalStopped" + std::to_string(attempt) + "_");
    }
    // The glasshouse, east of its pane (the light turns above the pane's middle, once in 4 s of
    // its time, 202.8 tics, and its patch sweeps the floor ahead of the ship for about a third of
    // the turn): pictures over a whole turn (no stretch of it without one wider than a sixth) with
    // the lights and without, the largest change between two of each set. The place is checked
    // first (a ship put outside its room would be sent back).
    constexpr double kTurnTics = 4.0 * 50.704227;
    const auto spread = [&](const std::string& name) {
        putDown("F3");
        return largestChange(overACycle(name, kTurnTics, kTurnTics / 6.0, 16), 0, 100, 40, 85);
    };
    putDown("F3");
    const std::vector<double> inGlasshouse = where();
    ASSERT_EQ(inGlasshouse.size(), 7u);
    EXPECT_EQ(inGlasshouse[3], 4.0) << "the ship is not in the glasshouse";
    EXPECT_NEAR(inGlasshouse[0], 1300.0, 40.0);
    const double lit = spread("spotLit");
    EXPECT_TRUE(XdoTool({"key", "F6"}));
    const double unlit = spread("spotUnlit");

    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << "\"freezeEnemies\" was refused";
    std::printf("signal: running %.2f, stopped %.2f; glasshouse: lit %.2f, unlit %.2f\n", running, stopped, lit, unlit);
    EXPECT_GT(running, 8.0) << "the signal did not change from the start";
    EXPECT_GE(stopped, 0.0);
    EXPECT_LT(stopped, 3.0) << "the bend's zone did not stop the signal";
    EXPECT_GE(unlit, 0.0);
    EXPECT_GT(lit, unlit + 2.0) << "the spot light's patch did not move between the pictures";
}

} // namespace
