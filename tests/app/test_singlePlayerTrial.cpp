// ctest-processors: 2
// The single-player trial "sptrial": cheats, its secret and exit zones, its completion time kept in
// the profile, the level's message, the HUD in each of its styles, its 30-second clock and its
// restart points.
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

// "sptrial" seen by the player: a flight into room 2's zone (the ship put past it in the room and
// turned back, then W held) shows the level's message in cyan; then, on the level begun again,
// the HUD in each of the five styles ("g_hudType" 0-4, every picture kept with
// ZAD_KEEP_SCREENSHOT), the clock counting down, and the level's 30-second clock running out ends
// the game; on the level begun a third time "suicide" and a key bring the pilot back at the
// restart point it passed, with a message on the top line. The clock counts the game's tics while
// the test types, so a level with too little of it left for the next step is begun again.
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
                return shot.width == 640 && (style != 0 || ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9);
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
    for (const auto& [a, b] :
         {std::pair{0, 1}, std::pair{0, 2}, std::pair{0, 3}, std::pair{0, 4}, std::pair{1, 3}, std::pair{2, 4}}) {
        EXPECT_GT(change(styles[size_t(a)], styles[size_t(b)]), 0.0015) << "styles " << a << " and " << b;
    }
}

} // namespace
