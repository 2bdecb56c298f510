// ctest-process: shared 1
// ctest-processors: 2
// Particles and decals in the real game: the particle list and the pooled shots of two bursts of
// fire, and the blood decals of a ship's death on both back ends.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathPictureHelpers.h"
#include "support/corvathRun.h"
#include "support/corvathSoundHelpers.h"
#include "support/decodedImage.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Particles

// The times (seconds) at which a tone starts in a capture: 20 ms windows every 10 ms, a start where
// the level at hz rises above threshold after at least 60 ms below it.
std::vector<double> ToneOnsets(const std::vector<float>& samples, int rate, double hz, double threshold)
{
    std::vector<double> onsets;
    const size_t window = size_t(rate / 50), hop = size_t(rate / 100);
    int quiet = 6;
    for (size_t from = 0; hop > 0 && from + window <= samples.size(); from += hop) {
        if (ToneLevel(samples, from, window, hz, rate) > threshold) {
            if (quiet >= 6) {
                onsets.push_back(double(from) / double(rate));
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The fireball of "explosion_player": additive orange.
bool FireballOrange(int r, int g, int b)
{
    return r > 200 && g > 90 && g < 215 && b < 110 && r > b + 120;
}

// The blood splats a ship's death leaves (the debris of "explosion_player"): dark red.
bool SplatRed(int r, int g, int b)
{
    return r > 30 && r < 140 && g < 40 && b < 40 && r > 2 * g + 10;
}

// The yellow value pixels of one row of the statistics overlay (640 x 480, "stat corvath"): the
// values start at x 224, the rows are 20 pixels apart from y 74 (the group's first counter).
std::vector<uint8_t> StatValuePixels(const zadTest::DecodedImage& shot, int row)
{
    std::vector<uint8_t> mask;
    if (shot.width != 640 || shot.height != 480) {
        return mask;
    }
    const size_t channels = shot.mode == "RGBA" ? 4 : 3;
    const int y0 = 66 + 20 * row;
    for (int y = y0; y < y0 + 16; ++y) {
        for (int x = 222; x < 290; ++x) {
            const uint8_t* c = &shot.pixels[(size_t(y) * 640 + size_t(x)) * channels];
            mask.push_back(c[0] > 200 && c[1] > 200 && c[2] < 100 ? 1 : 0);
        }
    }
    return mask;
}

// The rows of "stat corvath" that the checks read. The overlay lists the group's counters in the
// order they were registered, at start-up by each unit's static objects, so the link order decides
// whether the particle counters (pool size, free) come before or after the trail counters (pool
// size, free, edge pool size, free edges): the rows are found by what they show. Counter rows hold
// a short yellow value; timing rows a long one ("Frame: ...") and an average at the right
// ("Avg: ...", x 464 on), which is where they are told apart: the middle of the picture behind
// the values (x 297-342, y 200-252) holds the gallery's signal, yellow in one of its colours. The
// trail block ends with the one label that runs into the values' column ("Free Trail Edges In
// Pool").
struct StatRows {
    int poolSize = -1, trailPool = -1, freeTrails = -1, freeTrailEdges = -1;
};

StatRows FindStatRows(const zadTest::DecodedImage& shot)
{
    StatRows rows;
    if (shot.width != 640 || shot.height != 480) {
        return rows;
    }
    const size_t channels = shot.mode == "RGBA" ? 4 : 3;
    const auto count = [&](int row, int x0, int x1, bool yellow) {
        int n = 0;
        for (int y = 66 + 20 * row; y < 66 + 20 * row + 16; ++y) {
            for (int x = x0; x < x1; ++x) {
                const uint8_t* c = &shot.pixels[(size_t(y) * 640 + size_t(x)) * channels];
                n += yellow ? (c[0] > 200 && c[1] > 200 && c[2] < 100 ? 1 : 0)
                            : (c[1] > 150 && c[0] < 120 && c[2] < 120 ? 1 : 0);
            }
        }
        return n;
    };
    std::vector<int> counters;
    for (int row = 0; row < 12; ++row) {
        if (count(row, 222, 290, true) > 10 && count(row, 464, 564, true) <= 10) {
            counters.push_back(row);
            if (rows.freeTrailEdges < 0 && row >= 3 && count(row, 222, 240, false) > 5) {
                rows.freeTrailEdges = row;
            }
        }
    }
    if (rows.freeTrailEdges < 0) {
        return rows;
    }
    rows.trailPool = rows.freeTrailEdges - 3;
    rows.freeTrails = rows.freeTrailEdges - 2;
    for (int row : counters) {
        if (row < rows.trailPool || row > rows.freeTrailEdges) {
            rows.poolSize = row;
            break;
        }
    }
    return rows;
}

// The particle list and the pools in the real game, with OpenAL Soft writing the mix to a WAV
// file. In "alpha" (its enemies frozen) the Pulse is fired for 2 s of game time (120 tics) at the
// hall's far wall, twice, with "stat corvath" shown (the values are compared as the overlay draws
// them, 3 s of game time after each burst). The game runs one tic a frame at most
// (cl_maxlatetics 1), so that the tics of a slow frame do not fire shots together, and every wait
// is counted in tics: a loaded machine stretches the run, not what it shows:
//  - the particle pool does not grow in the second burst (the shots and their sparks of the first
//    are given back and taken again); the trail pools
//    grow by 128 in the first burst and not in the second, and their free counts read the same
//    after each: every shot ended and gave its ribbon back. (The free particle count is not
//    compared: alpha's spot effects keep between 60 and 120 particles alive, varying by the
//    moment.)
//  - the shots' impacts are 1568 Hz zaps in the mix, in two bursts of about the same count;
//  - "listparticles" prints the type-id list (ids 0-116) in green, as the golden list has it;
//  - "suicide" (twice: shield, then hull) blows the ship up: pictures taken every 18 tics show the
//    fireball of "explosion_player" or the splats of the blood debris it throws on the floor.
TEST_F(CorvathTest, ListParticlesAndTwoFiringBurstsReuseThePooledShots)
{
    const fs::path base = PrivateBaseDirectory();
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    const fs::path wave = CaptureMixToWave(m_root, m_extraEnv);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    // The voices are silenced: their speech is not what this test listens for.
    const pid_t pid =
        Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0",
               "+g_bikeCompVolume", "0", "+g_voicevolume", "0", "+cl_maxlatetics", "1"});
    ASSERT_GT(pid, 0);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps).
    EXPECT_TRUE(TypeIntoConsole({"freezeEnemies", "map alpha", "bugit start"}));
    EXPECT_TRUE(WaitForLog("start.txt"));
    EXPECT_TRUE(TypeMore({"stat corvath"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The level is in once the shield bar is drawn full.
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.9;
    });
    // Two bursts; each shot's sparks are gone 3 s (of game time) after the fire button is let go.
    zadTest::DecodedImage after[2];
    for (int burst = 0; burst < 2; ++burst) {
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        EXPECT_TRUE(HoldFor("mouse1", 2 * kTicsPerSecond));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        after[burst] = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage&) { return true; });
    }
    // The list, on a cleared console (a screenshot of it open).
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const size_t consoleShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_TRUE(TypeMore({"stat corvath", "clear", "listparticles", "screenshot"}));
    EXPECT_TRUE(WaitForLog("(typeID: 116)"));
    EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The death spin, the fireball and the death camera pass quickly: 40 pictures 18 tics (300 ms
    // of game time) apart, looked at once the run is over.
    const size_t deathShots = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    for (int shot = 0; shot < 40; ++shot) {
        EXPECT_TRUE(pressF12());
        EXPECT_TRUE(WaitTics(18));
    }
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        const std::vector<fs::path> shots = SavedScreenshots(run.log);
        for (size_t i = 0; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".particles" + std::to_string(i) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }

    // The pools as the overlay shows them.
    const auto same = [](const zadTest::DecodedImage& a, const zadTest::DecodedImage& b, int row) {
        const std::vector<uint8_t> pa = StatValuePixels(a, row), pb = StatValuePixels(b, row);
        return !pa.empty() && std::count(pa.begin(), pa.end(), uint8_t(1)) > 10 && pa == pb;
    };
    const StatRows rows = FindStatRows(before);
    std::printf("stat rows: particle pool %d, trail pool %d, free trails %d, free trail edges %d\n", rows.poolSize,
                rows.trailPool, rows.freeTrails, rows.freeTrailEdges);
    ASSERT_GE(rows.poolSize, 0) << "the overlay's counters were not found";
    ASSERT_GE(rows.trailPool, 0) << "the overlay's trail counters were not found";
    // The particle pool may grow in the first burst (how many slots alpha's own effects made
    // before depends on its moving content); the second burst takes only from the free ones.
    EXPECT_TRUE(same(after[0], after[1], rows.poolSize)) << "the particle pool grew in the second burst";
    EXPECT_FALSE(same(before, after[0], rows.trailPool)) << "the trail pool did not grow in the first burst";
    EXPECT_TRUE(same(after[0], after[1], rows.trailPool)) << "the trail pool grew in the second burst";
    EXPECT_TRUE(same(after[0], after[1], rows.freeTrails));
    EXPECT_TRUE(same(after[0], after[1], rows.freeTrailEdges));

    // The impacts in the mix: two bursts of zaps one refire delay apart.
    int rate = 0;
    const std::vector<float> samples = WaveSamples(wave, rate);
    // A lone zap apart from the bursts (a late shot of the second burst landing far off, as seen
    // once on a loaded machine) is passed over: the bursts are the groups of several impacts.
    std::vector<std::vector<double>> bursts;
    for (std::vector<double>& group : Bursts(ToneOnsets(samples, rate, 1568.0, 0.01))) {
        if (group.size() > 1) {
            bursts.push_back(std::move(group));
        } else {
            std::printf("a lone impact at %.2f s passed over\n", group.front());
        }
    }
    EXPECT_EQ(bursts.size(), 2u);
    for (const std::vector<double>& b : bursts) {
        std::printf("a burst of %zu impacts over %.2f s\n", b.size(), b.back() - b.front());
        // A burst of 120 tics fires 12 shots (a tic or two more held may add one); zaps that the
        // mixer, starved on a loaded machine, starts together merge into one onset, so the counts
        // are bounded loosely here: the unit tests count one impact entry, and one sound, per hit.
        EXPECT_GE(b.size(), 4u);
    }
    if (bursts.size() == 2) {
        EXPECT_LE(std::abs(int(bursts[0].size()) - int(bursts[1].size())),
                  std::max(2, int(std::max(bursts[0].size(), bursts[1].size())) / 3));
    }

    // The list as the golden holds it, every line in green on the console.
    std::vector<std::string> listed;
    for (const std::string& line : run.lines) {
        if (line.find(" (typeID: ") != std::string::npos) {
            listed.push_back(line);
        }
    }
    std::ifstream goldenIn(std::string(ZAD_TEST_DATA_DIR) + "/listparticles.golden");
    std::vector<std::string> golden;
    for (std::string line; std::getline(goldenIn, line);) {
        golden.push_back(line);
    }
    EXPECT_EQ(golden.size(), 117u);
    EXPECT_EQ(listed, golden);
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    ASSERT_GT(shots.size(), consoleShot);
    const zadTest::DecodedImage console = zadTest::DecodeImage(shots[consoleShot], scratch);
    const auto green = [](int r, int g, int b) { return g > r + 80 && g > b + 80; };
    EXPECT_GT(ShareOfPixels(console, 0, 0, console.width, 300, green), 0.02) << "green lines";

    // The ship's death: the fireball, or the splats of its debris on the floor seen from above,
    // beyond the orange and dark red the hall shows anyway.
    const double orangeBefore = ShareOfPixels(before, 0, 60, before.width, 400, FireballOrange);
    const double splatsBefore = ShareOfPixels(before, 0, 60, before.width, before.height, SplatRed);
    double orange = 0.0, splats = 0.0;
    for (size_t i = deathShots; i < shots.size(); ++i) {
        const zadTest::DecodedImage shot = zadTest::DecodeImage(shots[i], scratch);
        orange = std::max(orange, ShareOfPixels(shot, 0, 60, shot.width, 400, FireballOrange));
        splats = std::max(splats, ShareOfPixels(shot, 0, 60, shot.width, shot.height, SplatRed));
    }
    std::printf("after the death: fireball orange %.5f (%.5f before), splat red %.5f (%.5f before)\n", orange,
                orangeBefore, splats, splatsBefore);
    EXPECT_TRUE(orange > orangeBefore + 0.005 || splats > splatsBefore + 0.0005) << "no fireball and no splats";
}

// ----------------------------------------------------------------------------------------------
// Decals

// A ship's death throws blood that leaves decals on the hall's floor and walls, on OpenGL and on
// Vulkan (lavapipe, validation layer on and silent). The decals' debug view outlines each
// gathered decal's screen rectangle in magenta; with r_showDeferredBloodDecals 0 none is gathered.
// The pictures are what the X server shows of the window, taken without a key press: a press
// reaches the game once the death camera has waited (after 250 tics), and there it respawns the
// ship far from its decals, so the shots wait on what they photograph, not on the death's timing.
// (That the decals multiply dark red into the picture was looked at in the screenshots; their
// ageing and the pass's stencil decisions are unit tests.)
TEST_F(CorvathTest, AShipsDeathLeavesBloodDecalsOnBothBackEnds)
{
    const fs::path scratch = m_root / "decode";
    fs::create_directories(scratch);
    m_extraEnv["LP_NUM_THREADS"] = "2";
    m_extraEnv["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    const auto magenta = [](int r, int g, int b) { return r > 230 && g < 40 && b > 230; };
    for (const char* family : {"opengl", "vulkan"}) {
        SCOPED_TRACE(family);
        const fs::path base = PrivateBaseDirectory();
        fs::remove(m_user / "zadengine.cfg");
        const pid_t pid = Start({"-basepath", base.string(), "-width", "640", "-height", "360", "+g_showintromovie", "0",
                                 "-setvar", "r_rhirenderfamily", family, "vk_enableDebugging", "1"});
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(TypeIntoConsole({"map alpha", "r_debugDrawDeferredBloodDecals 1", "bugit start"}));
        EXPECT_TRUE(WaitForLog("start.txt"));
        // The first suicide takes the shield, the second the hull; the console key that closes
        // the console is the console's.
        EXPECT_TRUE(TypeMore({"suicide", "suicide"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        int shots = 0;
        // Pictures of the window until one shows what is looked for (or the game has run a minute,
        // and a minute scaled by the machine's slowness has passed); the game sees no input
        // meanwhile.
        const auto captureUntil = [&](const char* what,
                                      const std::function<bool(const zadTest::DecodedImage&)>& ready) {
            zadTest::DecodedImage picture;
            const GameSpan span = SpanOfGame(60s);
            do {
                picture = CaptureWindow(m_window, scratch, std::string("decals.") + family + std::to_string(shots++));
                if (picture.width > 0 && ready(picture)) {
                    break;
                }
                std::this_thread::sleep_for(200ms);
            } while (WhySpanIsOver(span).empty());
            std::printf("%s %s: %d pictures\n", family, what, shots);
            return picture;
        };
        const zadTest::DecodedImage shown = captureUntil("decals outlined", [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 0, 0, shot.width, shot.height, magenta) > 0.002;
        });
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"r_showDeferredBloodDecals 0"}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const zadTest::DecodedImage hidden =
            captureUntil("decals switched off", [&](const zadTest::DecodedImage& shot) {
                return ShareOfPixels(shot, 0, 0, shot.width, shot.height, magenta) < 0.0005;
            });
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        if (std::string(family) == "vulkan") {
            EXPECT_TRUE(InOrder(run.lines, {"Vulkan Initialized", "Running game session"})) << run.log;
            EXPECT_EQ(run.log.find("VK Error"), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("VK Warning"), std::string::npos) << run.log;
        }
        EXPECT_GT(ShareOfPixels(shown, 0, 0, shown.width, shown.height, magenta), 0.002) << "no decal outlined";
        EXPECT_LT(ShareOfPixels(hidden, 0, 0, hidden.width, hidden.height, magenta), 0.0005)
            << "decals outlined while switched off";
        fs::remove_all(base);
    }
}

} // namespace
