// ctest-process: shared 2
// ctest-processors: 2
// The play loop: the single-player trial and its HUD styles, the in-game menu, languages, weapons,
// the quick-select wheel, the automap, pickups, and the multiplayer modes in split screen.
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
// The single-player trial

// The single-player level "sptrial" (a 30-second limit, the temperature, restart points and a
// zone that ends the level): the single-player mode allows cheats ("god" is taken, not refused),
// a flight straight from the start passes the secret room's zone (its variable runs the
// level-message event) and reaches the exit's zone, which ends the level, whose
// end prints the completion time before the title screen and writes the time, the secrets, the
// lives and the gold to profile.zdict (the sign-in is passed first, so the profile is read).
TEST_F(CorvathTest, SinglePlayerTrialTakesCheatsAndEndsWithItsCompletionTime)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1"};
    plan.play = [this](const SharedRun&) {
        EXPECT_TRUE(PassTheSignIn());
        EXPECT_TRUE(TypeMore({"map sptrial"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        EXPECT_TRUE(TypeMore({"god"}));
        EXPECT_TRUE(WaitForLog("God mode enabled"));
        // Straight ahead from the start (the level's rooms lie on one line): through the secret
        // room's zone and on into the exit's, which ends the level.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(XdoTool({"keydown", "w"}));
        EXPECT_TRUE(WaitForLog("Var secret1 modified with 1 (op: 0)"));
        EXPECT_TRUE(WaitForLog("zadGameModeSP::LevelEnded: Level completion time - "));
        EXPECT_TRUE(XdoTool({"keyup", "w"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& trial = SharedRunOf("sptrial level", plan);
    const GameRun& run = trial.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    EXPECT_EQ(run.log.find("Cheating has been disabled!"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Var secret1 modified with 1 (op: 0)"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Event 18 processed"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("zadGameModeSP::LevelEnded: Level completion time - 00:0"), std::string::npos) << run.log;
    // The level's end is kept in the profile: its time (packed, under ten minutes), the secret
    // found of the two, and the pilot's lives and gold (no gold bar was taken).
    const std::string profile = ReadFile(trial.user / "profile.zdict");
    EXPECT_NE(profile.find("stat.sptrial.playTime \""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.sptrial.secrets \"1\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.sptrial.totalSecrets \"2\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.player.totallives \"5\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("stat.player.totalgold \"0\""), std::string::npos) << profile;
}

// ----------------------------------------------------------------------------------------------
// The play loop

// The HUD of HUD style 0 in a 640 x 480 screenshot: the fills of the full shield bar (blue) and
// hull bar (red) at the bottom of the screen, with their labels in green, and below them the
// nitro bar (green) half full with the standard bike's start nitro of 50.
void ExpectBarsInStyleZero(const zadTest::DecodedImage& picture)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    auto blue = ShieldBlue;
    auto red = [](int r, int g, int b) { return r > 200 && r > g + 100 && r > b + 100; };
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    EXPECT_GT(ShareOfPixels(picture, 124, 424, 244, 428, blue), 0.9) << "shield bar";
    EXPECT_GT(ShareOfPixels(picture, 396, 424, 516, 428, red), 0.9) << "hull bar";
    // The labels in green beside the bars.
    EXPECT_GT(ShareOfPixels(picture, 252, 416, 320, 430, green), 0.02) << "$SHIELD";
    EXPECT_GT(ShareOfPixels(picture, 300, 416, 388, 430, green), 0.02) << "$HULL";
    // The nitro fill: the right half of the bar at x 262-386 (it empties from the left).
    EXPECT_GT(ShareOfPixels(picture, 328, 455, 382, 461, green), 0.9) << "nitro bar";
    EXPECT_LT(ShareOfPixels(picture, 266, 455, 320, 461, green), 0.1) << "nitro bar, its empty half";
}

// "sptrial" seen by the player: a flight into room 2's zone (the ship put past it in the room and
// turned back, then W held) shows the level's message in cyan; then, on the level begun again, the HUD in
// each of the five styles ("g_hudType" 0-4, every picture kept with ZAD_KEEP_SCREENSHOT), the
// clock counting down, and the level's 30-second clock running out ends the game; on the level
// begun a third time "suicide" and a key bring the pilot back at the restart point it passed,
// with a message on the top line.
TEST_F(CorvathTest, SinglePlayerTrialShowsEachHudStyleAndTheLevelMessageInCyan)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decodeTrial";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // One tic a frame at most (cl_maxlatetics 1): a key held for a number of tics is let go within
    // a frame or two of them, however slow the frames are.
    const pid_t pid =
        Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
               "+r_vertexLighting", "0", "+cl_idlebobbing", "0", "+cl_maxlatetics", "1", "-setvar", "developer", "1"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(PassTheSignIn());
    EXPECT_TRUE(TypeMore({"map sptrial"}));
    EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
    // The start's bug-report line gives the ship's angles for the move into room 2.
    std::string start;
    for (int attempt = 0; attempt < 20 && start.empty(); ++attempt) {
        const std::string name = "trialwhere" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            const std::string report = ReadFile(base / (name + ".txt"));
            if (!ShipPlace(report).empty()) {
                start = report.substr(report.find("bugitgo "));
                start = start.substr(0, start.find('\n'));
            }
        }
    }
    ASSERT_FALSE(start.empty()) << "no ship reported";
    std::istringstream fields(start);
    std::string word, x, y, z, group, yaw, pitch, roll;
    fields >> word >> x >> y >> z >> group >> yaw >> pitch >> roll;
    auto keep = [](const fs::path& shot, const std::string& name) {
        if (const char* prefix = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(shot, std::string(prefix) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
    };
    // A picture without the console (closed, F12, opened again).
    const auto shoot = [] { return XdoTool({"key", "grave"}) && XdoTool({"key", "F12"}) && XdoTool({"key", "grave"}); };
    auto cyan = [](int r, int g, int b) { return r < 110 && g > 170 && b > 170; };

    // Room 2: the ship put past the secret room's zone (a sphere of radius 128 about x 1280),
    // still in the room, turned back toward it and flown in. The exit lies behind the ship, so
    // however long the push lasts on a slow machine it only carries the ship on through the zone
    // toward the rooms before, never into the exit's zone.
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, shoot, [](const zadTest::DecodedImage& shot) {
        return shot.width == 640 && ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    char backYaw[32];
    std::snprintf(backYaw, sizeof(backYaw), "%.7f", std::strtod(yaw.c_str(), nullptr) + 3.14159265358979);
    EXPECT_TRUE(TypeMore({"bugitgo 1440 256 96 2 " + std::string(backYaw) + " " + pitch + " " + roll}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 18));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitForLog("Var secret1 modified with 1 (op: 0)"));
    fs::path messagePath;
    const zadTest::DecodedImage message = ShotWhen(
        m_work, scratch, shoot,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, 640, 400, cyan) > ShareOfPixels(before, 0, 0, 640, 400, cyan) + 0.002;
        },
        &messagePath);
    keep(messagePath, "message");
    EXPECT_GT(ShareOfPixels(message, 0, 0, 640, 400, cyan), ShareOfPixels(before, 0, 0, 640, 400, cyan) + 0.002)
        << "no cyan message in " << messagePath;

    // The level begun again ("map sptrial" typed into the open console): the log's tic at which
    // its new game began. Its 30-second clock counts the game's tics from there, typing or not.
    const auto beginTrial = [&]() {
        const auto count = [&] {
            return CountLines(LogLines(ReadFile(m_work / "stdout.txt")),
                              "zadGameModeSP::NewGame: Initializing a new game");
        };
        const size_t begunBefore = count();
        EXPECT_TRUE(TypeMore({"map sptrial"}));
        EXPECT_TRUE(WaitUntil([&] { return count() > begunBefore; }, "the level begun again", 90s));
        return LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    };
    // What the test does on a level takes it well inside the clock on an idle machine; a slower
    // one spends more of the clock on the typing and the pictures, so the level is begun again
    // before a step that would otherwise find it running out.
    constexpr long kTrialClockTics = 30 * kTicsPerSecond;
    constexpr long kTrialStepTics = 15 * kTicsPerSecond;
    const auto clockLeft = [&](long begunAt) {
        return begunAt + kTrialClockTics - LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    };

    // The five styles, on the level begun again (its 30-second clock would run out meanwhile).
    long trialBegun = beginTrial();
    std::vector<zadTest::DecodedImage> styles;
    for (int style = 0; style <= 4; ++style) {
        SCOPED_TRACE("g_hudType " + std::to_string(style));
        if (clockLeft(trialBegun) < kTrialStepTics) {
            std::printf("the trial's clock is low before style %d: the level is begun again\n", style);
            trialBegun = beginTrial();
            // Past the level's fade-in, which the other styles' pictures do not wait for.
            EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        }
        EXPECT_TRUE(TypeMore({"g_hudType " + std::to_string(style)}));
        fs::path path;
        // Style 0 once the level has faded in (its shield bar in full colour), the others at once.
        styles.push_back(ShotWhen(
            m_work, scratch, shoot,
            [style](const zadTest::DecodedImage& shot) {
                return shot.width == 640 &&
                       (style != 0 || ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9);
            },
            &path));
        keep(path, "hudType" + std::to_string(style));
        if (style == 0) {
            // The clock (red digits at the bottom right, from 00:30:00) counts down: a picture a
            // second of game time later shows other digits.
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            fs::path laterPath;
            const zadTest::DecodedImage later = ShotWhen(
                m_work, scratch, shoot, [](const zadTest::DecodedImage& shot) { return shot.width == 640; },
                &laterPath);
            keep(laterPath, "clockLater");
            auto clockRed = [](int r, int g, int b) { return r > 160 && g < 80 && b < 80; };
            EXPECT_GT(ShareOfPixels(styles.back(), 440, 312, 560, 346, clockRed), 0.02);
            EXPECT_GT(ShareOfPixels(later, 440, 312, 560, 346, clockRed), 0.02);
            const std::vector<uint8_t> first = RGBPixels(styles.back());
            const std::vector<uint8_t> second = RGBPixels(later);
            int changed = 0;
            for (int y = 312; y < 346 && first.size() == second.size() && !first.empty(); ++y) {
                for (int x = 440; x < 560; ++x) {
                    const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
                    changed += std::abs(int(first[i]) - int(second[i])) > 60 ? 1 : 0;
                }
            }
            EXPECT_GT(changed, 20) << "the clock did not change between " << path << " and " << laterPath;
        }
    }
    // The 30-second clock runs out: the pilot is out of lives, the wreck's prompt takes a key,
    // and the game goes back to the title screen (the reports find the ship, and then none).
    // Tried until the game has run well past the clock's 30 s (and at least the scaled wall time).
    bool ended = false;
    const long endTic = LastLoggedTic(ReadFile(m_work / "stdout.txt")) + 45 * kTicsPerSecond;
    const auto endDeadline = std::chrono::steady_clock::now() + Scaled(120s);
    for (int attempt = 0; !ended && (std::chrono::steady_clock::now() < endDeadline ||
                                     LastLoggedTic(ReadFile(m_work / "stdout.txt")) < endTic);
         ++attempt) {
        if (const std::string why = WhyStopWaiting(std::chrono::steady_clock::time_point::max(), 0ms); !why.empty()) {
            ADD_FAILURE() << why;
            break;
        }
        const std::string name = "trialend" + std::to_string(attempt);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(XdoTool({"key", "space"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            ended = ReadFile(base / (name + ".txt")).find("Error: player has no body!") != std::string::npos;
        }
        std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(ended) << "the level did not end when its clock ran out";
    // On the level begun a third time (HUD style 0), the ship put at the secret room's restart
    // point makes it the current one; put back in the entry, "suicide" (the shield, then the
    // hull), then a key: the pilot is back at that restart point, not at the start or where it
    // died, with its lives message in green on the top line. A level whose clock runs out before
    // the ship is seen back (a slow machine's typing) is begun again, up to three times.
    EXPECT_TRUE(TypeMore({"g_hudType 0"}));
    // Near the point (the key that respawns the ship may also push it on a little) and in its room.
    auto atRestartPoint = [](const std::string& place) {
        std::istringstream in(place);
        double x = 0.0, y = 0.0, z = 0.0;
        int room = -1;
        return bool(in >> x >> y >> z >> room) && std::fabs(x - 1280.0) < 64.0 && std::fabs(y - 256.0) < 64.0 &&
               std::fabs(z - 96.0) < 64.0 && room == 2;
    };
    std::string respawned;
    for (int level = 0; level < 3 && !atRestartPoint(respawned); ++level) {
        trialBegun = beginTrial();
        EXPECT_TRUE(TypeMore({"bugitgo 1280 256 96 2 " + yaw + " " + pitch + " " + roll}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(TypeMore({"bugitgo 256 256 96 0 " + yaw + " " + pitch + " " + roll, "suicide", "suicide"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const GameSpan respawn = SpanOfGame(60s);
        for (int attempt = 0; !atRestartPoint(respawned) && WhySpanIsOver(respawn).empty() && clockLeft(trialBegun) > 0;
             ++attempt) {
            std::this_thread::sleep_for(500ms);
            EXPECT_TRUE(XdoTool({"key", "space"}));
            const std::string name = "trialrespawn" + std::to_string(level) + "_" + std::to_string(attempt);
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(TypeMore({"bugit " + name}));
            if (WaitForLog(name + ".txt", 10s)) {
                respawned = ShipPlace(ReadFile(base / (name + ".txt")));
            }
            EXPECT_TRUE(XdoTool({"key", "grave"}));
        }
        if (!atRestartPoint(respawned)) {
            std::printf("the ship was not seen back before the trial's clock ran out: the level is begun again\n");
            EXPECT_TRUE(XdoTool({"key", "grave"}));
        }
    }
    EXPECT_TRUE(atRestartPoint(respawned)) << "the ship is at " << respawned;
    auto green = [](int r, int g, int b) { return g > 180 && g > r + 80 && g > b + 80; };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    fs::path livesPath;
    const zadTest::DecodedImage lives = ShotWhen(
        m_work, scratch, shoot,
        [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 160, 0, 480, 48, green) > ShareOfPixels(before, 160, 0, 480, 48, green) + 0.002;
        },
        &livesPath);
    keep(livesPath, "lives");
    EXPECT_GT(ShareOfPixels(lives, 160, 0, 480, 48, green), ShareOfPixels(before, 160, 0, 480, 48, green) + 0.002)
        << "no top message in " << livesPath;
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    ExpectBarsInStyleZero(styles[0]);
    // The share of pixels outside the clock (whose digits change between the pictures) that
    // differ clearly: every style's HUD differs from style 0's, and the bar styles' (1, 2) from
    // the Vintra styles' (3, 4). (3 and 4 differ in a match's team lines, which single player has
    // not.)
    auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b) {
        const size_t ca = a.mode == "RGBA" ? 4 : 3;
        const size_t cb = b.mode == "RGBA" ? 4 : 3;
        int differing = 0;
        int count = 0;
        for (int row = 0; row < 480; ++row) {
            for (int col = 0; col < 640; ++col) {
                if (col >= 400 && col < 600 && row >= 300 && row < 360) {
                    continue;
                }
                ++count;
                for (size_t c = 0; c < 3; ++c) {
                    if (std::abs(int(a.pixels[(size_t(row) * 640 + size_t(col)) * ca + c]) -
                                 int(b.pixels[(size_t(row) * 640 + size_t(col)) * cb + c])) > 40) {
                        ++differing;
                        break;
                    }
                }
            }
        }
        return double(differing) / double(count);
    };
    ASSERT_EQ(styles.size(), 5u);
    for (const zadTest::DecodedImage& style : styles) {
        ASSERT_EQ(style.width, 640);
    }
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{0, 3}, std::pair{0, 4}, std::pair{1, 3},
                               std::pair{2, 4}}) {
        EXPECT_GT(change(styles[size_t(a)], styles[size_t(b)]), 0.0015) << "styles " << a << " and " << b;
    }
}

// "map alpha" starts the play loop: the pilot's ship is at the level's first player start and,
// without input, stays there; the HUD shows the shield and hull bars; "returntotitle" tears the level down (the bug
// report finds no ship, the level commands no level) and the run ends cleanly.
TEST_F(CorvathTest, MapAlphaStartsThePlayLoopAndReturnToTitleTearsTheLevelDown)
{
    const fs::path base = PrivateBaseDirectory();
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    // A report is asked for until the level has begun and the ship is there.
    std::string first;
    for (int attempt = 0; attempt < 20 && first.empty(); ++attempt) {
        const std::string name = "where" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt", 10s)) {
            first = ShipPlace(ReadFile(base / (name + ".txt")));
        }
    }
    ASSERT_FALSE(first.empty()) << "no ship reported";
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(TypeMore({"bugit later"}));
    EXPECT_TRUE(WaitForLog("later.txt"));
    EXPECT_EQ(ShipPlace(ReadFile(base / "later.txt")), first);

    // The level fades in over its first second of game time, which a loaded machine stretches:
    // the screenshot is taken again until the shield bar shows in its full colour (or the time is
    // up, and the last picture fails the checks below).
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    fs::path hudShot;
    const zadTest::DecodedImage hud = ShotWhen(
        m_work, scratch, [this] { return TypeMore({"screenshot"}); },
        [](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9; },
        &hudShot);
    // The level is torn down on a game tic after the command: a report is asked for until it finds
    // no ship (one asked for on a tic before finds the ship still there).
    EXPECT_TRUE(TypeMore({"returntotitle"}));
    bool torn = false;
    std::string after;
    for (int attempt = 0; attempt < 20 && !torn; ++attempt) {
        const std::string name = "after" + std::to_string(attempt);
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        if (WaitForLog(name + ".txt")) {
            after = ReadFile(base / (name + ".txt"));
            torn = after.find("Error: player has no body!") != std::string::npos;
        }
        if (!torn) {
            EXPECT_TRUE(WaitTics(kTicLogInterval));
        }
    }
    EXPECT_TRUE(torn) << after;
    EXPECT_TRUE(TypeMore({"dumpdirectvisibility", "quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_GE(CountLines(run.lines, "Saved Screenshot "), 1u) << run.log;
    EXPECT_FALSE(fs::exists(m_work / "alpha_directvisibility.txt")); // no level after the title
    std::vector<std::string> order = {"Running game session", "Wrote ", "Saved Screenshot ",
                                      "Shutting down scripting system"};
    order.insert(order.end(), kShutdown.begin(), kShutdown.end());
    EXPECT_TRUE(InOrder(run.lines, order));
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(hudShot, keep, fs::copy_options::overwrite_existing);
    }
    ExpectBarsInStyleZero(hud);
}

// The five language files in the real game: "dumplocalizedtext 1" lists the French file; after
// "g_language 2" the HUD draws its German words (umlauts included, the picture kept with
// ZAD_KEEP_SCREENSHOT). Escape in the level opens the in-game menu, which takes the keys: W held
// behind it does not move the ship; Backspace closes it, and so does Escape pressed again (the
// menu opened by Escape is not opened once more by the press that closes it); then W thrusts the
// ship on.
TEST_F(CorvathTest, LanguagesAndTheInGameMenuTakeTheKeys)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"dumplocalizedtext 1"}));
    EXPECT_TRUE(WaitForLog("--- loc_french.txt ---"));
    EXPECT_TRUE(WaitForLog(": Oui"));
    EXPECT_TRUE(TypeMore({"g_language 2", "map alpha"}));
    auto place = [&](const std::string& name) {
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        return WaitForLog(name + ".txt", 10s) ? ShipPlace(ReadFile(base / (name + ".txt"))) : std::string();
    };
    std::string first;
    for (int attempt = 0; attempt < 20 && first.empty(); ++attempt) {
        first = place("where" + std::to_string(attempt));
    }
    ASSERT_FALSE(first.empty()) << "no ship reported";
    fs::path hudShot;
    const zadTest::DecodedImage hud = ShotWhen(
        m_work, scratch, [this] { return TypeMore({"screenshot"}); },
        [](const zadTest::DecodedImage& shot) { return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9; },
        &hudShot);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        fs::copy_file(hudShot, std::string(keep) + ".german.png", fs::copy_options::overwrite_existing);
    }
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
    EXPECT_GT(ShareOfPixels(hud, 240, 412, 400, 432, green), 0.02) << "the bars' German labels";

    // The in-game menu takes the keys: W held behind it does not thrust.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "BackSpace"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_EQ(place("behindmenu"), first) << "the ship moved behind the menu";

    // Escape toggles the menu: the second press closes it. W held between the two presses does
    // not thrust; W after them does (below).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "Escape"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_EQ(place("behindescapemenu"), first) << "the ship moved behind the menu opened by Escape";

    // Closed, the menu no longer takes them: W thrusts.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const std::string moved = place("aftermenu");
    EXPECT_FALSE(moved.empty());
    EXPECT_NE(moved, first) << "W did not thrust once Escape had closed the menu";
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

// The in-game menu over "alpha" as a player uses it: Escape opens it and the game stands still
// behind it (the ship's bug-report line is the same two seconds apart); Down three times and
// Enter reach "Mission", which shows the briefing in cyan, and Backspace returns; "Resume" plays
// on; "Quit to title" (Down six times) answered No returns to the menu, answered Yes tears the
// level down. (Which row is highlighted is not read from the pictures: the level shows through the
// menu and its animations move under it.)
TEST_F(CorvathTest, InGameMenuPausesShowsTheMissionAndQuitsToTheTitle)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    auto bugit = [&](const std::string& name) {
        EXPECT_TRUE(TypeMore({"bugit " + name}));
        return WaitForLog(name + ".txt", 10s) ? ReadFile(base / (name + ".txt")) : std::string();
    };
    std::string first;
    for (int attempt = 0; attempt < 20 && ShipPlace(first).empty(); ++attempt) {
        first = bugit("ready" + std::to_string(attempt));
    }
    ASSERT_FALSE(ShipPlace(first).empty()) << "no ship reported";
    // The window as the X server shows it (the menu takes the screenshot key).
    int shots = 0;
    auto capture = [&] { return CaptureWindow(m_window, scratch, "menu" + std::to_string(shots++)); };
    auto key = [this](const char* name, int times = 1) {
        for (int i = 0; i < times; ++i) {
            EXPECT_TRUE(XdoTool({"key", name}));
            EXPECT_TRUE(WaitTics(12));
        }
    };

    // Escape opens the menu.
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    auto cyan = [](int r, int g, int b) { return r < 80 && g > 200 && b > 200; };
    const double menuCyan = ShareOfPixels(capture(), 64, 100, 576, 380, cyan);

    // Paused: the ship's place is the same two seconds (120 tics) apart, the console over the menu.
    key("grave");
    const std::string pausedA = bugit("pausedA");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    const std::string pausedB = bugit("pausedB");
    EXPECT_FALSE(pausedA.empty());
    EXPECT_EQ(pausedA, pausedB) << "the game ran behind the menu";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));

    // "Mission" (the fourth row: Down, Up, then Down three times) shows the briefing in cyan;
    // Backspace returns to the menu.
    key("Down");
    key("Up");
    key("Down", 3);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    const zadTest::DecodedImage mission = PollPictures(
        capture,
        [&](const zadTest::DecodedImage& p) { return ShareOfPixels(p, 64, 100, 576, 380, cyan) > menuCyan + 0.002; },
        30s);
    EXPECT_GT(ShareOfPixels(mission, 64, 100, 576, 380, cyan), menuCyan + 0.002) << "no briefing text";
    key("BackSpace");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_LE(ShareOfPixels(capture(), 64, 100, 576, 380, cyan), menuCyan + 0.001) << "the briefing stayed";

    // "Resume" plays on: W thrusts the ship.
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
    key("grave");
    const std::string resumed = bugit("resumed");
    EXPECT_NE(ShipPlace(resumed), ShipPlace(pausedB)) << "the game did not play on after Resume";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));

    // "Quit to title" (the seventh row): No returns to the menu, Yes ends the level.
    key("Escape");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return"); // "No" is highlighted
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("grave");
    EXPECT_FALSE(ShipPlace(bugit("declined")).empty()) << "the level ended after No";
    key("grave");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Down", 6);
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Return");
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    key("Up");
    key("Return");
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    key("grave");
    const std::string after = bugit("aftertitle");
    EXPECT_NE(after.find("Error: player has no body!"), std::string::npos) << after;
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
}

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
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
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

// ----------------------------------------------------------------------------------------------
// The weapon quick-select wheel and the automap

// A 640 x 480 picture's share of near-black pixels in a box.
double CockpitDarkShare(const zadTest::DecodedImage& shot, int x0, int y0, int x1, int y1)
{
    return ShareOfPixels(shot, x0, y0, x1, y1, [](int r, int g, int b) { return r + g + b < 24; });
}

// Pixels that differ by more than 48 in some channel between two pictures of one size.
int CockpitDifference(const zadTest::DecodedImage& a, const zadTest::DecodedImage& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        return -1;
    }
    return ChangedPixels(a, b, 48);
}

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
    const fs::path wave = m_root / "mix.wav";
    WriteFile(m_root / "alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wave.string() + "\n");
    m_extraEnv["ALSOFT_CONF"] = (m_root / "alsoft.conf").string();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "480", "+g_showintromovie", "0",
                             "+g_bikeCompWeaponSelect", "1"});
    ASSERT_GT(pid, 0);
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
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
    std::pair<double, double> spoken{-1.0, 0.0};
    std::string spokenName;
    for (const char* name : {"pulse", "vulcan", "fusion"}) {
        int lineRate = 0;
        const std::vector<float> line =
            VoicesPackedLine(m_root, std::string("sounds/bikecomp/BRE_") + name + ".wav", lineRate);
        const std::pair<double, double> found = VoicesFindLine(mix, rate, line, lineRate);
        std::printf("%s: match %.2f at %.2f s\n", name, found.second, found.first);
        if (found.second > spoken.second) {
            spoken = found;
            spokenName = name;
        }
    }
    // The line is read before its rate is passed on (the order in which a call's arguments are
    // worked out is the compiler's).
    int deathRate = 0;
    const std::vector<float> deathLine = VoicesPackedLine(m_root, "sounds/biker/DAD_DT.wav", deathRate);
    const std::pair<double, double> death = VoicesFindLine(mix, rate, deathLine, deathRate);
    std::printf("death: match %.2f at %.2f s\n", death.second, death.first);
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
    auto green = [](int r, int g, int b) { return g > 200 && g > r + 100 && g > b + 100; };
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
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no bug report after F8";
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(100ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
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
    EXPECT_TRUE(TypeMore({"bind f8 \"bugit where\"", "bind j freezeEnemies",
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
        const size_t before = CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt");
        EXPECT_TRUE(XdoTool({"key", "F8"}));
        const auto deadline = std::chrono::steady_clock::now() + Scaled(20s);
        while (CountLines(LogLines(ReadFile(m_work / "stdout.txt")), "where.txt") == before) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::vector<double>{};
            }
            std::this_thread::sleep_for(50ms);
        }
        return ShipNumbers(ReadFile(base / "where.txt"));
    };
    const auto levelDeadline = std::chrono::steady_clock::now() + Scaled(60s) + m_extraTime;
    while (where().size() != 7 && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_TRUE(XdoTool({"key", "j"}));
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
    for (const char* warning : {"SpawnPickup", "LoadPickups", "LoadBGObjects", "Unable to locate", "no valid model"}) {
        EXPECT_EQ(run.log.find(warning), std::string::npos) << warning << "\n" << run.log;
    }
    const zadTest::DecodedImage* const looked[] = {&spinA, &spinB, &vulcanAhead, &vulcanGone};
    for (const zadTest::DecodedImage* p : looked) {
        ASSERT_EQ(p->width, 640);
    }
    // The mean absolute change of the colour channels over a rectangle.
    const auto change = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int x0, int y0, int w,
                           int h) {
        const size_t channels = a.mode == "RGBA" ? 4 : 3;
        double sum = 0.0;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                const size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * channels;
                for (size_t c = 0; c < 3; ++c) {
                    sum += std::abs(int(a.pixels[at + c]) - int(b.pixels[at + c]));
                }
            }
        }
        return sum / (double(w) * h * 3.0);
    };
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
