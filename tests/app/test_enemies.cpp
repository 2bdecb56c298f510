// ctest-process: shared 1
// ctest-processors: 2
// Enemies seen in play: alpha's crawlers, stalker, drones, escort, mines, vault turret and guard,
// and beta's two bosses, from pictures of the window and from the state in saved games.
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
// Drones

// The enemies of "alpha": the ship put into the bend (bugitgo), where a drone and its escort
// patrol, meets them; the drone (its red hull) comes into view and its shots lower the shield bar.
TEST_F(CorvathTest, MapAlphaDroneHuntsTheShipInTheBendAndItsShotsLowerTheShield)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"map alpha"}));
    const fs::path scratch = m_root / "decodeEnemy";
    fs::create_directories(scratch);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    // The level is in once the shield bar is drawn full.
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const zadTest::DecodedImage before = ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.5;
    });
    const double fullShield = ShareOfPixels(before, 124, 424, 244, 428, ShieldBlue);
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    // The drone's hull (red, darker than the hull bar's fill) in the view above the HUD.
    const auto droneRed = [](int r, int g, int b) { return r > 90 && r < 235 && r > 2 * g && r > 2 * b; };
    const zadTest::DecodedImage seen = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 0, 80, 639, 400, droneRed) > 0.002;
    });
    EXPECT_GT(ShareOfPixels(seen, 0, 80, 639, 400, droneRed), 0.002) << "no drone in view";
    const zadTest::DecodedImage hit = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) < fullShield - 0.05;
    });
    EXPECT_LT(ShareOfPixels(hit, 124, 424, 244, 428, ShieldBlue), fullShield - 0.05) << "the shield did not fall";
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    // The level's enemies all have their definitions, brains and models.
    for (const char* warning : {"zadCorvathEnemy::", "Incompatible NME file", "invalid AI brain class"}) {
        EXPECT_EQ(CountLines(run.lines, warning), 0u) << warning << "\n" << run.log;
    }
}

// ----------------------------------------------------------------------------------------------
// Enemies read back from saved games

// The enemy of the file index in a save (index -1 when it is not there).
SavedEnemy SavedEnemyOf(const std::vector<SavedEnemy>& enemies, int32 index)
{
    for (const SavedEnemy& enemy : enemies) {
        if (enemy.index == index) {
            return enemy;
        }
    }
    return SavedEnemy{};
}

// The yaw that faces from (x, y) to (tx, ty), as the report and the saves give it.
double YawToward(double x, double y, double tx, double ty)
{
    return std::atan2(-(tx - x), ty - y);
}

// Saves the game through key (bound to "testsave", which writes slot 0 of the per-user folder
// user) and reads its objects back; waitFor waits for the file to appear (the save is written to
// a temporary file and renamed: once there, it is whole). Nothing when no save came.
template <typename WaitFor>
SavedWorld SaveWorldThrough(const std::string& key, const fs::path& user, WaitFor waitFor)
{
    const fs::path slot = user / "saves" / "save_00.sav";
    std::error_code ignored;
    fs::remove(slot, ignored);
    if (!XdoTool({"key", key}) || !waitFor(slot)) {
        return {};
    }
    return SavedWorldOf(ReadFile(slot));
}

// ----------------------------------------------------------------------------------------------
// Enemies seen in play: alpha's crawlers, beta's two bosses. Each test binds its places
// ("bugitgo") and a bug report to keys, so the console stays closed while pictures are taken, and
// waits for what it looks for by taking pictures until it shows (or a scaled limit passes). The
// pictures are kept under ZAD_KEEP_SCREENSHOT for a look.

class CorvathEnemies : public CorvathTest {
protected:
    // Starts the game, types the binds and "map <map>" and waits until the level answers the bug
    // report (F8 is bound to "bugit where", F5 to "god": the ship is not to die while it watches).
    void Begin(const std::string& map, const std::vector<std::string>& binds)
    {
        m_base = PrivateBaseDirectory();
        m_scratch = m_root / "decodeEnemies";
        fs::create_directories(m_scratch);
        m_extraEnv["LP_NUM_THREADS"] = "2";
        m_pid = Start(
            {"-basepath", m_base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0", "+cl_idlebobbing", "0"});
        ASSERT_GT(m_pid, 0);
        std::vector<std::string> lines = {"bind f8 \"bugit where\"", "bind f5 god"};
        lines.insert(lines.end(), binds.begin(), binds.end());
        lines.push_back("map " + map);
        EXPECT_TRUE(TypeIntoConsole(lines));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        WaitForTheShip([this] { return Where(); }, std::chrono::steady_clock::now() + Scaled(90s) + m_extraTime);
        ASSERT_EQ(Where().size(), 7u) << "the level never answered the bug report";
        EXPECT_TRUE(XdoTool({"key", "F5"}));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the fade-in
    }

    // Quits from the console and checks the run ended cleanly without an enemy warning.
    void End()
    {
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({"quit"}));
        const GameRun run = Collect(m_pid);
        ASSERT_TRUE(run.exit.exited) << run.log;
        EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
        ExpectCleanRun(run);
        for (const char* warning : {"zadCorvathEnemy::", "Incompatible NME file", "invalid AI brain class"}) {
            EXPECT_EQ(CountLines(run.lines, warning), 0u) << warning << "\n" << run.log;
        }
    }

    // The ship's report: x y z group yaw pitch roll (empty when none came).
    std::vector<double> Where()
    {
        return ShipReportThrough("F8", m_work, m_base, [this](const std::function<bool()>& done) {
            return bool(WaitUntil(done, "the bug report", 20s));
        });
    }

    // Presses the key (bound to a "bugitgo" with that yaw: the report's angle, 0 faces +y, -pi/2
    // +x, where every start faces); should the report show the ship facing elsewhere, turns it
    // with the mouse and puts it down again. True when the report shows it there, facing that way;
    // else the failure holds every report.
    testing::AssertionResult PutDown(const char* key, double yaw, int group)
    {
        std::string reports;
        std::vector<double> at;
        for (int pass = 0; pass < 5; ++pass) {
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(30));
            at = Where();
            reports += "\n  report " + std::to_string(pass) + ":";
            for (double value : at) {
                char number[32];
                std::snprintf(number, sizeof(number), " %.1f", value);
                reports += number;
            }
            if (at.size() != 7) {
                continue;
            }
            const double off = std::remainder(at[4] - yaw, 2.0 * 3.14159265358979);
            if (std::fabs(off) < 0.08 && int(at[3]) == group) {
                return testing::AssertionSuccess();
            }
            // The mouse turns the ship by about 0.00256 radians a pixel, to the right for +x.
            const int pixels = int(std::lround(off / 0.00256));
            for (int step = 0; step < 10; ++step) {
                EXPECT_TRUE(XdoTool({"mousemove_relative", "--", std::to_string(pixels / 10), "0"}));
                std::this_thread::sleep_for(50ms);
            }
            EXPECT_TRUE(WaitTics(18));
        }
        return testing::AssertionFailure() << "the reports after " << key << " (x y z group yaw pitch roll):" << reports;
    }

    // A picture of the window (F12), decoded; kept as <ZAD_KEEP_SCREENSHOT>.<name>.png.
    zadTest::DecodedImage Picture(const std::string& name)
    {
        const size_t before = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        const GameSpan span = SpanOfGame(20s);
        std::vector<fs::path> saved;
        while ((saved = SavedScreenshots(ReadFile(m_work / "stdout.txt"))).size() == before &&
               WhySpanIsOver(span).empty()) {
            std::this_thread::sleep_for(50ms);
        }
        if (saved.size() == before) {
            ADD_FAILURE() << "no screenshot for " << name;
            return zadTest::DecodedImage{};
        }
        if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
            fs::copy_file(saved.back(), std::string(keep) + "." + name + ".png", fs::copy_options::overwrite_existing);
        }
        return zadTest::DecodeImage(saved.back(), m_scratch);
    }

    // The pixels of the view above the HUD (the top 85 %) that pick takes: their share, and the
    // mean of their columns and rows in percent of the picture (-1 with none).
    struct Blob {
        double share = 0.0;
        double x = -1.0;
        double y = -1.0;
    };
    template <typename Pick>
    static Blob Find(const zadTest::DecodedImage& picture, Pick pick)
    {
        Blob blob;
        if (picture.width <= 0) {
            return blob;
        }
        const std::vector<uint8_t> rgb = RGBPixels(picture);
        const int rows = picture.height * 85 / 100;
        double sx = 0.0, sy = 0.0;
        long hits = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const size_t at = (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
                if (pick(int(rgb[at]), int(rgb[at + 1]), int(rgb[at + 2]))) {
                    sx += x;
                    sy += y;
                    ++hits;
                }
            }
        }
        if (hits > 0) {
            blob.share = double(hits) / double(rows * picture.width);
            blob.x = 100.0 * sx / double(hits) / picture.width;
            blob.y = 100.0 * sy / double(hits) / rows;
        }
        return blob;
    }

    fs::path m_base, m_scratch;
    pid_t m_pid = -1;
};

// The crawlers' purple (8050c0), lit or in shade.
bool CrawlerPurple(int r, int g, int b)
{
    return b > 60 && b > g + 40 && r > g + 15 && b > r;
}

// "map alpha": in the annex the two crawlers of the far line walk toward each other along the
// floor and turn back where they meet, and the stalker on the near line heads for the ship. From
// the annex's west wall, facing +x, pictures a second apart: crawlers are seen,
// and they move (the purple pixels' middle and share change between pictures).
TEST_F(CorvathEnemies, MapAlphaCrawlersWalkTheAnnexFloorAndTheStalkerHeadsForTheShip)
{
    Begin("alpha", {"bind f2 \"bugitgo 24 720 130 7 -1.5707963 0 0\""});
    ASSERT_TRUE(PutDown("F2", -1.5708, 7)) << "the ship is not in the annex facing +x";
    std::vector<Blob> seen;
    for (int i = 0; i < 10; ++i) {
        seen.push_back(Find(Picture("crawlers" + std::to_string(i)), CrawlerPurple));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
    }
    End();
    double most = 0.0;
    int withCrawlers = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        std::printf("crawlers %zu: share %.4f at %.1f %% x %.1f %% y\n", i, seen[i].share, seen[i].x, seen[i].y);
        withCrawlers += seen[i].share > 0.0005 ? 1 : 0;
        if (i > 0 && seen[i].share > 0.0005 && seen[i - 1].share > 0.0005) {
            most = std::max(most, std::fabs(seen[i].x - seen[i - 1].x) + std::fabs(seen[i].y - seen[i - 1].y));
        }
    }
    EXPECT_GE(withCrawlers, 8) << "the crawlers are not in view";
    EXPECT_GT(most, 1.0) << "the crawlers did not move between the pictures";
}

// The Exogenon's steel blue (3c7890) and the Fleshmorph's pink (c06878), lit or in shade (the
// Fleshmorph's lit body reads a dark red).
bool ExogenonBlue(int r, int g, int b)
{
    return b > 70 && g > r + 25 && b > r + 40 && b >= g;
}

bool FleshmorphPink(int r, int g, int b)
{
    return r >= 45 && r > g + 20 && r > b + 15 && b + 4 >= g;
}

// "map beta": from the Exogenon hall's west side the boss rises at one spot, scans, fires, sinks
// and rises at another (its steel blue seen at two places of the picture); in the arena, facing the
// Fleshmorph from near the doorway, it waits at home, lunges (it grows in the picture) and comes
// home again (back to its size and place at home).
TEST_F(CorvathEnemies, MapBetaExogenonRisesAtTwoSpotsAndTheFleshmorphLungesAndComesHome)
{
    Begin("beta",
          {"bind f2 \"bugitgo 560 256 300 1 -1.5707963 0 0\"", "bind f3 \"bugitgo -120 256 200 2 1.5707963 0 0\""});
    ASSERT_TRUE(PutDown("F2", -1.5708, 1)) << "the ship is not in the hall facing +x";
    // Two sightings of the risen boss (a fair part of it in the picture) far apart across it.
    std::vector<Blob> boss;
    const auto twoSpots = [&boss]() {
        for (const Blob& a : boss) {
            for (const Blob& b : boss) {
                if (a.share > 0.001 && b.share > 0.001 && b.x - a.x > 20.0) {
                    return true;
                }
            }
        }
        return false;
    };
    const GameSpan hall = SpanOfGame(150s);
    for (int i = 0; !twoSpots() && WhySpanIsOver(hall).empty(); ++i) {
        // Its shots knock the ship about: it is put back before each picture.
        EXPECT_TRUE(PutDown("F2", -1.5708, 1));
        boss.push_back(Find(Picture("exogenon" + std::to_string(i)), ExogenonBlue));
    }
    ASSERT_TRUE(PutDown("F3", 1.5708, 2)) << "the ship is not in the arena facing -x";
    // A cycle: a picture at home (the boss seen at its smallest), a later one at least twice as large (the
    // lunge), and a later one back within a quarter of the first size and place. It may be on its
    // way already when the ship arrives (it sees the ship as soon as it faces it).
    std::vector<Blob> lunge;
    const auto cycle = [&lunge](size_t& home, size_t& back) {
        double smallest = 1.0;
        for (const Blob& b : lunge) {
            smallest = b.share > 0.0005 ? std::min(smallest, b.share) : smallest;
        }
        for (size_t i = 0; i < lunge.size(); ++i) {
            const Blob& a = lunge[i];
            bool grown = false;
            // At home it is seen at its smallest.
            for (size_t k = i + 1; a.share > 0.0005 && a.share < 1.5 * smallest && k < lunge.size(); ++k) {
                grown = grown || lunge[k].share > 2.0 * a.share;
                if (grown && std::fabs(lunge[k].share - a.share) < a.share / 4.0 && std::fabs(lunge[k].x - a.x) < 5.0) {
                    home = i;
                    back = k;
                    return true;
                }
            }
        }
        return false;
    };
    size_t home = 0, back = 0;
    const GameSpan arena = SpanOfGame(150s);
    for (int i = 0; !cycle(home, back) && WhySpanIsOver(arena).empty(); ++i) {
        // The barrages knock the ship about: it is put back before each picture.
        EXPECT_TRUE(PutDown("F3", 1.5708, 2));
        lunge.push_back(Find(Picture("fleshmorph" + std::to_string(i)), FleshmorphPink));
    }
    End();
    for (size_t i = 0; i < boss.size(); ++i) {
        std::printf("exogenon %zu: share %.4f at %.1f %% x %.1f %% y\n", i, boss[i].share, boss[i].x, boss[i].y);
    }
    for (size_t i = 0; i < lunge.size(); ++i) {
        std::printf("fleshmorph %zu: share %.4f at %.1f %% x %.1f %% y\n", i, lunge[i].share, lunge[i].x, lunge[i].y);
    }
    EXPECT_TRUE(twoSpots()) << "the Exogenon was not seen at two spots";
    EXPECT_TRUE(cycle(home, back)) << "the Fleshmorph was not seen at home, lunging and home again";
    std::printf("fleshmorph at home in picture %zu, home again in %zu\n", home, back);
}

// ----------------------------------------------------------------------------------------------
// A drone killed by held fire

// The bend's drone killed by held fire: with the enemies frozen where they start and the ship put
// west of the pair (it keeps the start's heading, east), the fire button held takes the escort
// and then the drone; the pictures show the drone's red hull filling the view's middle. Its death
// is drawn at random (it blows up where it hovers, or flies or spins off first), and the
// ammunition box it drops flies off from there, at times into the ship ("noclip": the ship takes
// no pickup, so the box stays; the ship is put back before each picture, as the firing pushes it
// back and it would fly out through the wall). The saves ("testsave" on F6, taken while the fire
// is held) tell when the drone has died and where its box lies; once the box has come to rest,
// the ship is put 150 units from it (further when the box lies far above or below the ship's
// reach) facing it, and the picture shows the middle free of the drone's hull and the box (green)
// in it.
TEST_F(CorvathTest, MapAlphaDroneKilledByHeldFireLeavesItsPickup)
{
    const fs::path base = PrivateBaseDirectory();
    m_extraEnv["LP_NUM_THREADS"] = "2";
    const pid_t pid = Start({"-basepath", base.string(), "+g_showintromovie", "0", "+r_vertexLighting", "0"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(TypeIntoConsole({"bind f6 testsave", "bind f7 \"bugitgo 1040 672 160 3 -1.5707963 0 0\"",
                                 "bind j freezeEnemies", "map alpha"}));
    const fs::path scratch = m_root / "decodeDroneKill";
    fs::create_directories(scratch);
    const auto pressF12 = [] { return XdoTool({"key", "F12"}); };
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    ShotWhen(m_work, scratch, pressF12, [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue) > 0.5;
    });
    // Two seconds of the game's time for the drone to come toward the ship, then the freeze by its
    // key (the open console does not hold the game: a cheat typed there would land when the typing
    // ends); the commands typed after it come after it.
    EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
    EXPECT_TRUE(XdoTool({"key", "j"}));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"noclip", "god", "bugitgo 1040 672 160 3 -1.5707963 0 0"}));
    EXPECT_TRUE(WaitForLog("God mode enabled"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    const auto droneRed = [](int r, int g, int b) { return r > 90 && r < 235 && r > 2 * g && r > 2 * b; };
    const auto pickupGreen = [](int r, int g, int b) { return g > 80 && g < 170 && g > r + 40 && g > b + 40; };
    const zadTest::DecodedImage seen = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 0, 80, 639, 400, droneRed) > 0.002;
    });
    EXPECT_GT(ShareOfPixels(seen, 0, 80, 639, 400, droneRed), 0.002) << "no drone in view";
    // The drone is the level's first enemy (file index 0): its pickup is the one it dropped.
    const auto dronesPickup = [&]() {
        const SavedWorld world =
            SaveWorldThrough("F6", m_user, [this](const fs::path& slot) { return bool(WaitForFile(slot, 20s)); });
        for (const SavedPickup& pickup : world.pickups) {
            if (pickup.dropEnemy == 0) {
                return pickup;
            }
        }
        return SavedPickup{};
    };
    const size_t firstShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_TRUE(XdoTool({"mousedown", "1"}));
    SavedPickup pickup;
    // At most 100 pictures 18 tics apart: 30 s of the game's time, however slow the machine.
    for (int shot = 0; shot < 100 && pickup.dropEnemy != 0; ++shot) {
        // The firing pushes the ship back, and without collision it would leave the room.
        EXPECT_TRUE(XdoTool({"key", "F7"}));
        EXPECT_TRUE(pressF12());
        EXPECT_TRUE(WaitTics(18));
        if (shot % 5 == 4) {
            pickup = dronesPickup();
        }
    }
    EXPECT_TRUE(XdoTool({"mouseup", "1"}));
    const size_t lastShot = SavedScreenshots(ReadFile(m_work / "stdout.txt")).size();
    EXPECT_EQ(pickup.dropEnemy, 0) << "no save shows the drone's pickup";
    // The box flies off where the drone died and slows down: it has come to rest once two saves
    // half a second apart find it within a unit of one place.
    for (int look = 0; look < 30 && pickup.dropEnemy == 0; ++look) {
        EXPECT_TRUE(WaitTics(30));
        const SavedPickup now = dronesPickup();
        const bool still = now.dropEnemy == 0 && std::hypot(now.x - pickup.x, now.y - pickup.y, now.z - pickup.z) < 1.0;
        pickup = now;
        if (still) {
            break;
        }
    }
    std::printf("drone kill: the box (%s) at %.0f %.0f %.0f, room %d\n", pickup.cls.c_str(), pickup.x, pickup.y,
                pickup.z, int(pickup.group));
    zadTest::DecodedImage there;
    if (pickup.dropEnemy == 0) {
        // The bend (room 3) is x 1024-1536, y 512-1024, z 0-256, and the ship's sphere has a
        // radius of 75: the ship stands at least 80 units from its walls, toward the room's middle
        // from the box, at the box's height as far as it can, and 150 units away or as far as
        // keeps the box within 15 degrees of the view's middle.
        EXPECT_EQ(pickup.group, 3) << "the box left the bend";
        const double z = std::clamp(pickup.z, 80.0, 176.0);
        const double away = std::max(150.0, std::fabs(pickup.z - z) / std::tan(15.0 * 3.14159265358979 / 180.0));
        double dx = 1280.0 - pickup.x, dy = 768.0 - pickup.y;
        const double length = std::hypot(dx, dy);
        dx = length > 1.0 ? dx / length : -1.0;
        dy = length > 1.0 ? dy / length : 0.0;
        const double x = std::clamp(pickup.x + away * dx, 1104.0, 1456.0);
        const double y = std::clamp(pickup.y + away * dy, 592.0, 944.0);
        char line[160];
        std::snprintf(line, sizeof(line), "bugitgo %.1f %.1f %.1f 3 %.5f 0 0", x, y, z,
                      YawToward(x, y, pickup.x, pickup.y));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        there = ShotWhen(m_work, scratch, pressF12, [&](const zadTest::DecodedImage& shot) {
            return ShareOfPixels(shot, 160, 120, 480, 400, pickupGreen) > 0.0035;
        });
    }
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"quit"}));
    const GameRun run = Collect(pid);
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    const std::vector<fs::path> shots = SavedScreenshots(run.log);
    if (const char* keep = std::getenv("ZAD_KEEP_SCREENSHOT")) {
        for (size_t i = firstShot; i < shots.size(); ++i) {
            fs::copy_file(shots[i], std::string(keep) + ".droneKill" + std::to_string(i - firstShot) + ".png",
                          fs::copy_options::overwrite_existing);
        }
    }
    // The drone fills the middle of the view while the fire is held; the last picture, facing the
    // box, has the middle free of its hull and the box (green) in it.
    bool hullSeen = false;
    for (size_t i = firstShot; i < lastShot && i < shots.size() && !hullSeen; ++i) {
        hullSeen = ShareOfPixels(zadTest::DecodeImage(shots[i], scratch), 200, 160, 440, 320, droneRed) > 0.2;
    }
    EXPECT_TRUE(hullSeen) << "the drone never filled the view";
    EXPECT_LT(ShareOfPixels(there, 200, 160, 440, 320, droneRed), 0.05) << "the drone's hull is still there";
    EXPECT_GT(ShareOfPixels(there, 160, 120, 480, 400, pickupGreen), 0.0035)
        << "no picture shows the drone's pickup: " << (shots.empty() ? std::string() : shots.back().string());
}

// ----------------------------------------------------------------------------------------------
// Mines

// A proximity mine in alpha, in a 640 x 480 window without god mode (the enemies frozen).
//  - Dropped in the hall, the mine lies right behind the ship: the rear-view mirror (its 128 x 96
//    inset at 480, 64) shows its red glow while the shield bar stays full, for as long as its
//    owner's grace lasts (150 tics, about 3 s); then it goes off beside the ship: the mirror loses
//    it and the shield bar falls by about half (the blast's value 36 units away, 69 of 128). The
//    blast throws the ship forward at some 50 units a tic, here into the hall's east wall; from
//    the start's line of flight that throw would carry it through the shield pickup (+32) and on
//    into the pumps' fan.
//  - A second mine dropped in the hall, the ship put 400 units away in the gallery's doorway and
//    turned to face it: held Pulse fire brings it down (a bolt meets the mine's proxy on the
//    64-unit sphere traces test proxies with and does a tenth of its damage, 0.6 of the mine's
//    20, so it takes about 34 bolts, 6 s of fire), and neither the bolts nor its blast, 400
//    units away, change the shield bar. The ship then put where the mine lay is not harmed: the
//    mine is gone (shot down, as it was dropped less than its 3000 tics of life before).
class CorvathMines : public CorvathEnemies {};

// The mine's red glow.
bool MineRed(int r, int g, int b)
{
    return r > 120 && r > 2 * g + 20 && r > 2 * b + 20;
}

TEST_F(CorvathMines, MapAlphaMineSparesItsShipThenLowersTheShieldAndPulseFireShootsOneDown)
{
    // The enemies are held from the level's first tic ("freezeEnemies" before the level, a cheat
    // flag that the level change keeps).
    Begin("alpha",
          {"bind f2 \"bugitgo 200 130 150 0 -1.5707963 0 0\"", "bind f3 \"bugitgo 160 256 110 0 -1.5707963 0 0\"",
           "bind f4 \"bugitgo 524 256 110 1 1.5707963 0 0\"", "freezeEnemies"});
    if (HasFatalFailure()) {
        return;
    }
    // Begin turned god mode on for the fade-in; off again, two mines given.
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    EXPECT_TRUE(TypeMore({"giveweapons", "giveweapons", "prevprimary", "prevprimary"}));
    EXPECT_TRUE(WaitForLog("Got weapons"));
    EXPECT_TRUE(XdoTool({"key", "grave"}));
    ASSERT_TRUE(PutDown("F2", -1.5707963, 0)) << "the ship is not in the hall facing +x";
    EXPECT_TRUE(WaitTics(kTicsPerSecond));
    const auto bar = [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 124, 424, 244, 428, ShieldBlue);
    };
    const auto mirrorMine = [](const zadTest::DecodedImage& shot) {
        return ShareOfPixels(shot, 484, 68, 604, 156, MineRed);
    };
    const zadTest::DecodedImage start = Picture("mineStart");
    const double full = bar(start);
    EXPECT_GT(full, 0.9) << "the shield bar is not full";
    EXPECT_EQ(mirrorMine(start), 0.0) << "red in the mirror before the drop";

    // The first mine: pictures, as fast as they come, until the bar falls, for at most a minute of
    // the game's time. The time since the drop is the game's: from the tic logged before the drop
    // to the first tic logged after each picture, so never less than the game ran between them
    // (and a few tics more at most), whenever the keys arrived.
    const long droppedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(XdoTool({"click", "3"}));
    struct Seen {
        size_t shot;
        double seconds, bar, mirror;
    };
    std::vector<Seen> seen;
    const GameSpan limit = SpanOfGame(60s);
    while (WhySpanIsOver(limit).empty()) {
        const zadTest::DecodedImage shot = Picture("mine" + std::to_string(seen.size()));
        seen.push_back({SavedScreenshots(ReadFile(m_work / "stdout.txt")).size() - 1, 0.0, bar(shot), mirrorMine(shot)});
        if (seen.back().bar < full - 0.3) {
            break;
        }
    }
    // The tic line after the last picture.
    EXPECT_TRUE(WaitTics(kTicLogInterval));
    // (The frame's first tic does not matter here, only its last: 16 tics a frame, the default.)
    const std::vector<SavedShot> shotTics = SavedScreenshotTics(ReadFile(m_work / "stdout.txt"), 16);
    for (Seen& s : seen) {
        s.seconds = s.shot < shotTics.size() && shotTics[s.shot].last != std::numeric_limits<long>::max()
                        ? double(shotTics[s.shot].last + 1 - droppedTic) / kTicsPerSecond
                        : -1.0;
    }
    std::string trace;
    for (const Seen& s : seen) {
        trace += std::to_string(s.seconds) + " s: bar " + std::to_string(s.bar) + ", mirror " +
                 std::to_string(s.mirror) + "\n";
    }
    ASSERT_FALSE(seen.empty());
    std::printf("the mine's blast seen %.2f s of game time after the drop, in picture %zu\n", seen.back().seconds,
                seen.size() - 1);
    EXPECT_LT(seen.back().bar, full - 0.3) << "the blast did not lower the shield clearly\n" << trace;
    EXPECT_GT(seen.back().bar, full - 0.7) << "the blast took more than its value\n" << trace;
    EXPECT_GT(seen.back().seconds, 2.5) << "the mine went off within its owner's grace\n" << trace;
    EXPECT_EQ(seen.back().mirror, 0.0) << "the mine is still in the mirror\n" << trace;
    size_t sparing = 0;
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_GT(seen[i].bar, full - 0.02) << i << "\n" << trace;
        sparing += seen[i].mirror > 0.0 ? 1 : 0;
    }
    EXPECT_GT(sparing, 0u) << "no picture shows the mine behind the ship with the shield full\n" << trace;
    const double afterBlast = seen.back().bar;

    // The second mine, shot down from 400 units.
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond)); // the throw slows down, the flash fades
    ASSERT_TRUE(PutDown("F3", -1.5707963, 0)) << "the ship is not in the hall facing +x";
    EXPECT_TRUE(XdoTool({"click", "3"}));
    const long secondDroppedTic = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
    EXPECT_TRUE(WaitTics(18));
    ASSERT_TRUE(PutDown("F4", 1.5707963, 1)) << "the ship is not in the doorway facing the mine";
    const zadTest::DecodedImage aimed = Picture("mineAimed");
    const double beforeShots = bar(aimed);
    EXPECT_NEAR(beforeShots, afterBlast, 0.02);
    EXPECT_TRUE(HoldFor("mouse1", 10 * kTicsPerSecond));
    // Where the mine lay: a mine still there would go off at once.
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    // (Of the game's time: from the tic logged before the drop to the last logged.)
    const double secondsSinceDrop =
        double(LastLoggedTic(ReadFile(m_work / "stdout.txt")) + kTicLogInterval - secondDroppedTic) / kTicsPerSecond;
    EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
    const std::vector<double> at = Where();
    ASSERT_EQ(at.size(), 7u);
    EXPECT_LT(std::fabs(at[0] - 160.0), 60.0) << "the ship is not where the mine lay";
    const zadTest::DecodedImage there = Picture("mineGone");
    EXPECT_NEAR(bar(there), beforeShots, 0.02) << "the mine was still there";
    // A mine lives 3000 tics (59 s of game time): it was shot down.
    EXPECT_LT(secondsSinceDrop, 59.0) << "the mine may have ended by its age";
    End();
}

// ----------------------------------------------------------------------------------------------
// Enemies seen in play, with their state from saved games: two crawlers meeting in alpha's annex,
// the escort breaking formation, the vault turret aiming and firing. Besides pictures, each test
// reads the enemies from "testsave" (bound to a key, so the console stays closed): every object of
// the level is in the save, the enemy with its place, shield, spawn record, guns and brain.

// The connected patches (8-neighbours) of the pixels that pick takes in the view above the HUD
// (the top 85 %), largest first: their pixel count and the mean of their columns and rows in
// percent of the picture.
struct Patch {
    long area = 0;
    double x = 0.0;
    double y = 0.0;
};

template <typename Pick>
std::vector<Patch> Patches(const zadTest::DecodedImage& picture, Pick pick)
{
    std::vector<Patch> patches;
    if (picture.width <= 0) {
        return patches;
    }
    const std::vector<uint8_t> rgb = RGBPixels(picture);
    const int width = picture.width;
    const int rows = picture.height * 85 / 100;
    std::vector<uint8_t> taken(size_t(width) * size_t(rows), 0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            taken[at] = pick(int(rgb[at * 3]), int(rgb[at * 3 + 1]), int(rgb[at * 3 + 2])) ? 1 : 0;
        }
    }
    std::vector<size_t> stack;
    for (size_t start = 0; start < taken.size(); ++start) {
        if (taken[start] != 1) {
            continue;
        }
        Patch patch;
        double sx = 0.0, sy = 0.0;
        taken[start] = 2;
        stack.push_back(start);
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            const int x = int(at % size_t(width));
            const int y = int(at / size_t(width));
            ++patch.area;
            sx += x;
            sy += y;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= rows) {
                        continue;
                    }
                    const size_t next = size_t(ny) * size_t(width) + size_t(nx);
                    if (taken[next] == 1) {
                        taken[next] = 2;
                        stack.push_back(next);
                    }
                }
            }
        }
        patch.x = 100.0 * sx / double(patch.area) / width;
        patch.y = 100.0 * sy / double(patch.area) / rows;
        patches.push_back(patch);
    }
    std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.area > b.area; });
    return patches;
}

// CorvathEnemies with saved games on F6 ("testsave", slot 0 of the per-user folder).
class CorvathEnemyStates : public CorvathEnemies {
protected:
    // Saves the game and reads its objects back (nothing when no save came).
    SavedWorld SaveWorld()
    {
        return SaveWorldThrough("F6", m_user, [this](const fs::path& slot) { return bool(WaitForFile(slot, 20s)); });
    }
    // Saves the game and reads its enemies back (empty when no save came).
    std::vector<SavedEnemy> SaveNow() { return SaveWorld().enemies; }
};

// "map alpha": the annex's two crawlers walk one line of floor nodes (x 64 to 448) from its ends,
// meet and turn back, again and again, and never pass each other. Watched from the vault, through
// the doorway, facing the annex (-y, so a smaller x is further right in the picture; the ship,
// which drifts, is put back 136 units behind the doorway before each step): each step saves the game
// (the crawlers' places) and takes a picture (their purple). Then the stalker, on a line of its own
// along the annex's south wall, keeps to the end of it nearer the ship: the east end with the ship
// over the annex's east side, the west end once the ship is over its west side.
TEST_F(CorvathEnemyStates, MapAlphaTwoCrawlersThatMeetTurnBackAndTheStalkerFollowsTheShip)
{
    Begin("alpha",
          {"bind f2 \"bugitgo 256 1160 100 6 3.1415927 0 0\"", "bind f6 testsave",
           "bind f3 \"bugitgo 430 760 150 7 3.1415927 0 0\"", "bind f4 \"bugitgo 90 760 150 7 3.1415927 0 0\""});
    ASSERT_TRUE(PutDown("F2", 3.14159265, 6)) << "the ship is not in the vault facing the annex";
    struct Step {
        double west = 0.0, east = 0.0; // the crawlers' x (file records 6 and 7)
        std::vector<Patch> purple;     // the picture's purple patches, largest first
    };
    std::vector<Step> steps;
    // A meeting: the two close (centres within 150 units; they stop 90 apart), having come toward
    // each other, and both later back at least 30 units the way they came.
    const auto meeting = [&steps](size_t& met, size_t& back) {
        for (size_t k = 1; k + 1 < steps.size(); ++k) {
            if (steps[k].east - steps[k].west > 150.0) {
                continue;
            }
            bool came = false;
            for (size_t j = 0; j < k; ++j) {
                came = came || (steps[j].west < steps[k].west - 20.0 && steps[j].east > steps[k].east + 20.0);
            }
            for (size_t m = k + 1; came && m < steps.size(); ++m) {
                if (steps[m].west < steps[k].west - 30.0 && steps[m].east > steps[k].east + 30.0) {
                    met = k;
                    back = m;
                    return true;
                }
            }
        }
        return false;
    };
    size_t met = 0, back = 0;
    // The steps are at least a quarter of a second of game time apart (the crawlers walk 2 units a
    // tic), and they go on for at most a minute of it, however many a fast machine takes.
    const GameSpan span = SpanOfGame(60s);
    while ((steps.size() < 12 || !meeting(met, back)) && WhySpanIsOver(span).empty()) {
        // The ship drifts a little: it is put back at its place and heading each step.
        EXPECT_TRUE(XdoTool({"key", "F2"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond / 4));
        const std::vector<SavedEnemy> saved = SaveNow();
        const SavedEnemy west = SavedEnemyOf(saved, 6);
        const SavedEnemy east = SavedEnemyOf(saved, 7);
        ASSERT_EQ(west.brain, "zadCorvathAIBrainCrawl") << "no crawler 6 in the save";
        ASSERT_EQ(east.brain, "zadCorvathAIBrainCrawl") << "no crawler 7 in the save";
        Step step;
        step.west = west.x;
        step.east = east.x;
        step.purple = Patches(Picture("crawlersMeet" + std::to_string(steps.size())), CrawlerPurple);
        steps.push_back(step);
    }
    // The stalker (record 8) where the ship is: its mean x over ten saves spread over the two
    // seconds of game time that follow its first four seconds there (at 2.5 units a tic it
    // walks its whole line in about two, and thinks every 12 tics). The moments are the saves'
    // own tic counts, not how many saves were taken, so a fast machine samples the same game.
    const auto stalkerWith = [this](const char* key, const std::string& name) {
        constexpr int kTurnTics = 4 * kTicsPerSecond;
        constexpr int kSpacingTics = 12;
        constexpr size_t kSamples = 10;
        EXPECT_TRUE(PutDown(key, 3.14159265, 7)) << "the ship is not over the annex";
        const int32 there = SaveWorld().tick;
        EXPECT_GE(there, 0) << "no save with the ship over the annex";
        const long thereInLog = LastLoggedTic(ReadFile(m_work / "stdout.txt"));
        std::vector<double> xs;
        int32 last = there;
        for (int i = 0; xs.size() < kSamples && i < 100; ++i) {
            // The ship drifts a little: it is put back at its place and heading each step.
            EXPECT_TRUE(XdoTool({"key", key}));
            EXPECT_TRUE(WaitTics(kSpacingTics));
            if (i % 6 == 0) {
                Picture(name + std::to_string(i));
            }
            // No save is needed while the stalker turns round (the log's tic count tells).
            if (LastLoggedTic(ReadFile(m_work / "stdout.txt")) - thereInLog < kTurnTics) {
                continue;
            }
            const SavedWorld world = SaveWorld();
            const SavedEnemy stalker = SavedEnemyOf(world.enemies, 8);
            EXPECT_EQ(stalker.brain, "zadCorvathAIBrainCrawl") << "no stalker in the save";
            EXPECT_GT(world.tick, last) << "the game's tic count did not advance between two saves";
            last = world.tick;
            if (world.tick - there >= kTurnTics) {
                xs.push_back(stalker.x);
                std::printf("stalker with the ship at %s, %d tics on: x %.1f\n", name.c_str(), int(world.tick - there),
                            stalker.x);
            }
        }
        EXPECT_EQ(xs.size(), kSamples) << "the saves never came " << kTurnTics << " tics after the ship";
        double sum = 0.0;
        for (double x : xs) {
            sum += x;
        }
        return xs.empty() ? -1.0 : sum / double(xs.size());
    };
    const double stalkerEast = stalkerWith("F3", "stalkerEast");
    const double stalkerWest = stalkerWith("F4", "stalkerWest");
    End();
    // Its line runs from x 96 to 416; a stalker without the ship would walk all of it (mean 256).
    EXPECT_GT(stalkerEast, 290.0) << "the stalker did not keep to the end near the ship";
    EXPECT_GE(stalkerWest, 0.0);
    EXPECT_LT(stalkerWest, 222.0) << "the stalker did not follow the ship west";
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        std::printf("step %zu: crawlers at x %.1f and %.1f;", i, s.west, s.east);
        for (size_t p = 0; p < s.purple.size() && p < 3; ++p) {
            std::printf(" patch %ld px at %.1f %% x %.1f %% y;", s.purple[p].area, s.purple[p].x, s.purple[p].y);
        }
        std::printf("\n");
    }
    ASSERT_TRUE(meeting(met, back)) << "no meeting of the two crawlers followed by both turning back";
    std::printf("met in step %zu, both back in step %zu\n", met, back);
    double lowest = 1e9, highest = -1e9;
    for (const Step& s : steps) {
        EXPECT_LT(s.west, s.east) << "the crawlers passed each other";
        lowest = std::min(lowest, s.west);
        highest = std::max(highest, s.east);
    }
    // They walk the line (its ends at x 64 and 448), not just a stretch of its middle.
    EXPECT_LT(lowest, 180.0);
    EXPECT_GT(highest, 332.0);
    // The pictures: where they met and once they had turned back, two crawlers side by side (two
    // large patches apart, not one). How far apart they look depends on the ship's drift between
    // its save and its picture, so the distances come from the saves.
    const auto apart = [](const Step& s) {
        return s.purple.size() >= 2 && s.purple[1].area > 1000 ? std::fabs(s.purple[0].x - s.purple[1].x) : -1.0;
    };
    EXPECT_GT(apart(steps[met]), 5.0) << "the two crawlers are not seen where they met";
    EXPECT_GT(apart(steps[back]), 5.0) << "the two crawlers are not seen once they turned back";
}

// "map alpha": the bend's escort rides beside its drone until the drone has lost half its shield,
// then breaks away. The enemies are frozen ("freezeEnemies": the drone stays where it waits, the
// escort is never frozen), the ship is put east of the pair facing them, the drone between it and
// the escort (a riding escort in the line of fire is still hit by the shots, which are wider than
// its radius of 0), and "demigod" keeps the ship alive. Single shots (a click each), each followed
// by a save, bring the drone down a shot at a time: the escort keeps its formation while the drone
// has more than half its shield (40), leaves it at the first save that shows the drone at half or
// less and alive, and then flies off its place beside the drone and never rides again. (The frozen
// drone never took the ship as its target, so the released escort has none and patrols.)
TEST_F(CorvathEnemyStates, MapAlphaEscortBreaksFormationWhenItsDroneLosesHalfItsShield)
{
    Begin("alpha", {"bind f2 \"bugitgo 1330 672 160 3 1.5707963 0 0\"", "bind f6 testsave", "bind f4 demigod",
                    "bind f3 freezeEnemies"});
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    ASSERT_TRUE(PutDown("F2", 1.5708, 3)) << "the ship is not in the bend facing -x";
    const zadTest::DecodedImage formationPicture = Picture("escortFormation");
    const double fullShield = ShareOfPixels(formationPicture, 124, 424, 244, 428, ShieldBlue);
    EXPECT_GT(fullShield, 0.5) << "the shield bar is not full";
    const std::vector<SavedEnemy> first = SaveNow();
    const SavedEnemy escortAtFirst = SavedEnemyOf(first, 1);
    ASSERT_EQ(escortAtFirst.brain, "zadCorvathAIBrainLittleGeek") << "no escort in the save";
    ASSERT_EQ(escortAtFirst.mode, "MODE_Formation");
    ASSERT_FLOAT_EQ(SavedEnemyOf(first, 0).shield, 40.0f) << "the drone is not whole";

    // Shots, one a click, until the escort leaves its formation. A click fires for one tic of the
    // game (a press let go before the game reads it still counts once), so each takes off one
    // shot's damage however late the button's release lands; a burst held for some tics would
    // last as long as the wait for the release, which a busy machine stretches.
    struct Burst {
        float droneShield = 0.0f; // -1: the drone is gone
        std::string escortMode;
    };
    std::vector<Burst> bursts;
    const GameSpan fire = SpanOfGame(60s);
    while (WhySpanIsOver(fire).empty()) {
        EXPECT_TRUE(XdoTool({"click", "1"}));
        EXPECT_TRUE(WaitTics(18)); // the bolt's flight
        const std::vector<SavedEnemy> saved = SaveNow();
        ASSERT_FALSE(saved.empty()) << "no save";
        const SavedEnemy drone = SavedEnemyOf(saved, 0);
        const SavedEnemy escort = SavedEnemyOf(saved, 1);
        bursts.push_back({drone.index == 0 ? drone.shield : -1.0f, escort.mode});
        if (escort.mode != "MODE_Formation") {
            break;
        }
    }
    for (size_t i = 0; i < bursts.size(); ++i) {
        std::printf("burst %zu: drone shield %.1f, escort %s\n", i, double(bursts[i].droneShield),
                    bursts[i].escortMode.c_str());
    }
    ASSERT_FALSE(bursts.empty());
    ASSERT_NE(bursts.back().escortMode, "MODE_Formation") << "the escort never left its formation";
    for (size_t i = 0; i + 1 < bursts.size(); ++i) {
        EXPECT_GT(bursts[i].droneShield, 20.0f) << "the escort kept its formation with the drone at half its shield";
    }
    EXPECT_GT(bursts.back().droneShield, 0.0f) << "the drone died in one burst: the break is not shown";
    EXPECT_LE(bursts.back().droneShield, 20.0f) << "the escort left before the drone lost half its shield";

    // Away: the escort flies off its place beside the drone (the drone stays frozen where it was),
    // seen in saves a fifth of a second of game time apart, for at most a minute of it.
    double farthest = 0.0;
    std::vector<std::string> modes;
    const GameSpan away = SpanOfGame(60s);
    for (int i = 0; farthest < 80.0 && WhySpanIsOver(away).empty(); ++i) {
        EXPECT_TRUE(WaitTics(12));
        const SavedEnemy escort = SavedEnemyOf(SaveNow(), 1);
        if (escort.index == 1) {
            farthest = std::max(farthest, std::hypot(escort.x - escortAtFirst.x, escort.y - escortAtFirst.y,
                                                     escort.z - escortAtFirst.z));
            if (modes.empty() || modes.back() != escort.mode) {
                modes.push_back(escort.mode);
            }
        }
        if (i % 3 == 0) {
            Picture("escortAway" + std::to_string(i));
        }
    }
    End();
    std::printf("escort: %.1f units from its place at most; modes:", farthest);
    for (const std::string& mode : modes) {
        std::printf(" %s", mode.c_str());
    }
    std::printf("\n");
    EXPECT_GT(farthest, 80.0) << "the escort did not leave its place beside the drone";
    for (const std::string& mode : modes) {
        EXPECT_NE(mode, "MODE_Formation") << "the escort went back into formation";
    }
}

// "map alpha": the vault's ceiling turret opens, turns its guns to the ship and fires on it. The
// ship ("demigod": it lives, its shield shows the hits) is put at two places in the vault, 52
// degrees apart as the turret sees them, on either side of its facing (+x), and faced to it. At
// each, the saves show the turret in its fire mode with its pulse gun on the ship (the turn it
// still wants to it within the 6 degrees it fires within), and the shield has fallen at the first.
// Only a few pictures are taken at each place: long under fire, the turret's shots fill the
// particle pool.
TEST_F(CorvathEnemyStates, MapAlphaVaultTurretTurnsToTheShipAndFiresOnIt)
{
    Begin("alpha", {"bind f2 \"bugitgo 440 1190 120 6 1.1157 0 0\"", "bind f3 \"bugitgo 440 1370 120 6 2.0259 0 0\"",
                    "bind f6 testsave", "bind f4 demigod"});
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    // Still at the level's start, out of the turret's reach: the shield bar full.
    const double fullShield = ShareOfPixels(Picture("turretStart"), 124, 424, 244, 428, ShieldBlue);
    EXPECT_GT(fullShield, 0.5) << "the shield bar is not full at the start";
    struct Place {
        const char* key;
        double x, y;
        bool onTarget = false;
        double shieldAfter = 1.0;
    };
    Place places[2] = {{"F2", 440.0, 1190.0}, {"F3", 440.0, 1370.0}};
    const double turretX = 256.0, turretY = 1280.0;
    for (Place& place : places) {
        // The report's yaw: 0 faces +y, -pi/2 faces +x.
        const double yaw = std::atan2(-(turretX - place.x), turretY - place.y);
        const GameSpan aiming = SpanOfGame(60s);
        for (int i = 0; i < 10 && !place.onTarget && WhySpanIsOver(aiming).empty(); ++i) {
            EXPECT_TRUE(PutDown(place.key, yaw, 6)) << place.key;
            const SavedEnemy turret = SavedEnemyOf(SaveNow(), 2);
            ASSERT_EQ(turret.brain, "zadCorvathAIBrainTurret") << "no turret in the save";
            ASSERT_FALSE(turret.guns.empty());
            const SavedEnemy::Gun& pulse = turret.guns[0];
            std::printf("%s %d: mode %s, animation %d, gun yaw %.3f pitch %.3f, wanted turn %.1f %.1f degrees\n",
                        place.key, i, turret.mode.c_str(), turret.animation, double(pulse.yaw), double(pulse.pitch),
                        double(pulse.aimYaw), double(pulse.aimPitch));
            // The gun must have turned: in the fire mode's first tic nothing is aimed yet (the gun
            // at rest and no turn wanted), which is not the gun on the ship.
            const bool turned = std::fabs(pulse.yaw) > 0.01f || std::fabs(pulse.pitch) > 0.01f;
            place.onTarget = turret.mode == "MODE_Fire" && turned && std::fabs(pulse.aimYaw) <= 6.0f &&
                             std::fabs(pulse.aimPitch) <= 6.0f;
        }
        // On target, the turret's shots reach the ship within a few pictures, a fifth of a second
        // of game time apart.
        for (int k = 0; k < 6 && place.shieldAfter >= fullShield - 0.1; ++k) {
            EXPECT_TRUE(WaitTics(12));
            place.shieldAfter = ShareOfPixels(Picture(std::string("turretOnTarget") + place.key + std::to_string(k)),
                                              124, 424, 244, 428, ShieldBlue);
        }
    }
    End();
    for (const Place& place : places) {
        EXPECT_TRUE(place.onTarget) << place.key << ": the turret did not fire with its gun on the ship";
    }
    // The turret is the vault's one enemy awake (its guard waits for a visit of the cistern first).
    EXPECT_LT(places[0].shieldAfter, fullShield - 0.1) << "the shield did not fall";
}

// ----------------------------------------------------------------------------------------------
// Enemies that join the fight in play: the escort once its drone has lost half its shield, and the
// vault's guard once the ship has come through the cistern into the vault. Both read the saves
// ("testsave" on F6) for what the pictures cannot tell: the enemies' life states and headings and
// the ship's place and shield.

// The drones' red hull (b03028) and orange wings (f08030), lit or in shade.
bool DroneRed(int r, int g, int b)
{
    return r > 70 && r > 2 * g && r > 2 * b && g >= b;
}

class CorvathEnemiesJoin : public CorvathEnemyStates {
protected:
    // Types a "bugitgo" from the console (closed again after).
    void GoTo(double x, double y, double z, int group, double yaw, double pitch)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "bugitgo %.1f %.1f %.1f %d %.5f %.5f 0", x, y, z, group, yaw, pitch);
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(TypeMore({line}));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
    }
};

// "map alpha": the bend's drone, awake, has taken the ship for its target; the enemies are then
// frozen ("freezeEnemies": the drone holds its target, the escort is never frozen), and the ship,
// put in front of the drone (the escort rides at its side, out of the line of fire) and faced to
// it, fires single shots until the drone has lost half its shield. The escort then leaves its
// formation with the drone's target and attacks: the saves show it in a fight with the ship, turned
// to it (its heading within 15 degrees of the ship's bearing), and the ship's shield falling
// ("demigod" keeps it alive) while every other enemy in reach stands frozen.
TEST_F(CorvathEnemiesJoin, MapAlphaEscortOutOfFormationTurnsToTheShipAndItsFireLowersTheShield)
{
    Begin("alpha", {"bind f2 \"bugitgo 1330 672 160 3 1.5707963 0 0\"", "bind f6 testsave", "bind f4 demigod",
                    "bind f3 freezeEnemies"});
    EXPECT_TRUE(XdoTool({"key", "F5"}));
    EXPECT_TRUE(WaitForLog("God mode disabled"));
    EXPECT_TRUE(XdoTool({"key", "F4"}));
    EXPECT_TRUE(WaitForLog("Demigod mode enabled"));
    ASSERT_TRUE(PutDown("F2", 1.5707963, 3)) << "the ship is not in the bend facing -x";
    // The drone sees the ship and goes for it (any mode but its patrol).
    std::string droneMode;
    const GameSpan awake = SpanOfGame(60s);
    while (WhySpanIsOver(awake).empty()) {
        const SavedWorld world = SaveWorld();
        droneMode = SavedEnemyOf(world.enemies, 0).mode;
        if (!droneMode.empty() && droneMode != "MODE_FollowPath") {
            break;
        }
        EXPECT_TRUE(WaitTics(18));
    }
    ASSERT_FALSE(droneMode.empty() || droneMode == "MODE_FollowPath") << "the drone never went for the ship";
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    EXPECT_TRUE(WaitTics(18));
    const SavedWorld frozen = SaveWorld();
    const SavedEnemy drone = SavedEnemyOf(frozen.enemies, 0);
    const SavedEnemy escort = SavedEnemyOf(frozen.enemies, 1);
    ASSERT_EQ(escort.mode, "MODE_Formation") << "the escort left before the drone was hit";
    ASSERT_GT(drone.shield, 20.0f);
    // A place 260 units from the drone, inside the bend (x and y 1024-1536, kept 110 from the
    // walls), from which the escort lies furthest off the line of fire.
    double bestX = 0.0, bestY = 0.0, bestOff = -1.0;
    for (int k = 0; k < 72; ++k) {
        const double a = k * 3.14159265358979 / 36.0;
        const double x = drone.x + 260.0 * std::cos(a), y = drone.y + 260.0 * std::sin(a);
        if (x < 1134.0 || x > 1426.0 || y < 624.0 || y > 914.0) {
            continue;
        }
        // The escort's distance from the segment ship-drone (past the drone it does not matter).
        const double dx = drone.x - x, dy = drone.y - y;
        const double t = ((escort.x - x) * dx + (escort.y - y) * dy) / (dx * dx + dy * dy);
        const double off = t > 1.0 ? 1e9 : std::hypot(escort.x - (x + t * dx), escort.y - (y + t * dy));
        if (off > bestOff) {
            bestOff = off;
            bestX = x;
            bestY = y;
        }
    }
    std::printf("drone at %.0f %.0f %.0f (%s), escort at %.0f %.0f %.0f; the ship fires from %.0f %.0f, the escort "
                "%.0f off the line (9999: behind the drone)\n",
                drone.x, drone.y, drone.z, droneMode.c_str(), escort.x, escort.y, escort.z, bestX, bestY,
                std::min(bestOff, 9999.0));
    ASSERT_GT(bestOff, 40.0) << "no place in the bend to fire on the drone past its escort";
    const double aimYaw = YawToward(bestX, bestY, drone.x, drone.y);
    GoTo(bestX, bestY, drone.z, 3, aimYaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    Picture("escortAimed");

    // Shots, one a click (one tic of fire, as in the test above), until the escort leaves its
    // formation; the ship is put back (and faced) before each.
    SavedWorld broken;
    bool left = false;
    const GameSpan fire = SpanOfGame(90s);
    while (!left && WhySpanIsOver(fire).empty()) {
        GoTo(bestX, bestY, drone.z, 3, aimYaw, 0.0);
        EXPECT_TRUE(XdoTool({"click", "1"}));
        EXPECT_TRUE(WaitTics(18));
        broken = SaveWorld();
        const SavedEnemy d = SavedEnemyOf(broken.enemies, 0);
        const SavedEnemy e = SavedEnemyOf(broken.enemies, 1);
        std::printf("burst: drone shield %.1f, escort %s\n", double(d.shield), e.mode.c_str());
        left = e.index == 1 && e.mode != "MODE_Formation";
    }
    ASSERT_TRUE(left) << "the escort never left its formation";
    ASSERT_TRUE(broken.ship.found) << "no ship in the save";
    EXPECT_LE(SavedEnemyOf(broken.enemies, 0).shield, 20.0f) << "the escort left before its drone lost half";
    const float shieldAtBreak = broken.ship.shield;

    // The fight: saves a while apart; the ship stays where it is (it is hit, not flown).
    struct Look {
        std::string mode;
        double off = 180.0; // degrees between the escort's heading and its bearing to the ship
        double distance = 0.0;
        float shipShield = 0.0f;
    };
    std::vector<Look> looks;
    float lowest = shieldAtBreak;
    const GameSpan fight = SpanOfGame(60s);
    for (int i = 0; WhySpanIsOver(fight).empty() && (i < 12 || lowest > shieldAtBreak - 4.0f); ++i) {
        EXPECT_TRUE(WaitTics(30));
        const SavedWorld world = SaveWorld();
        const SavedEnemy e = SavedEnemyOf(world.enemies, 1);
        if (e.index != 1 || !world.ship.found) {
            break; // the escort is gone (the ship's shots may have met it)
        }
        Look look;
        look.mode = e.mode;
        const double bearing = YawToward(e.x, e.y, world.ship.x, world.ship.y);
        look.off = std::fabs(std::remainder(e.yaw - bearing, 2.0 * 3.14159265358979)) * 180.0 / 3.14159265358979;
        look.distance = std::hypot(world.ship.x - e.x, world.ship.y - e.y, world.ship.z - e.z);
        look.shipShield = world.ship.shield;
        lowest = std::min(lowest, world.ship.shield);
        looks.push_back(look);
        if (i % 4 == 0) {
            Picture("escortFight" + std::to_string(i));
        }
    }
    End();
    double nearest = 180.0;
    bool fought = false;
    for (const Look& look : looks) {
        std::printf("escort %s, %.1f degrees off the ship at %.0f units; the ship's shield %.1f\n", look.mode.c_str(),
                    look.off, look.distance, double(look.shipShield));
        fought = fought || look.mode == "MODE_DogFight";
        EXPECT_NE(look.mode, "MODE_Formation") << "the escort went back into formation";
        nearest = std::min(nearest, look.off);
    }
    std::printf("the ship's shield %.1f at the break, %.1f at the lowest after\n", double(shieldAtBreak),
                double(lowest));
    EXPECT_TRUE(fought) << "the escort never fought the ship";
    EXPECT_LT(nearest, 15.0) << "the escort never turned to the ship";
    EXPECT_LT(lowest, shieldAtBreak - 4.0f) << "the escort's fire did not lower the ship's shield";
}

// "map alpha": the vault's guard waits, hidden, until the ship has entered the cistern and then the
// vault (each entry counts a visit; the trigger "vaultAmbush" generates the guard at two). The ship
// flies from the cistern's east side through its trigger area, the doorway and the vault's area:
// the saves show the guard waiting before and active after (it appears, fading in for a second,
// half a second after the trigger), and a picture toward its place shows a drone's red that the
// picture before the flight (the ship put, not flown, at the same place and heading in the vault)
// did not.
TEST_F(CorvathEnemiesJoin, MapAlphaVaultGuardAppearsOnceTheShipHasFlownThroughTheCisternIntoTheVault)
{
    Begin("alpha",
          {"bind f2 \"bugitgo 1000 1280 110 5 1.5707963 0 0\"", "bind f6 testsave", "bind f3 freezeobjects"});
    const SavedWorld before = SaveWorld();
    const SavedEnemy waiting = SavedEnemyOf(before.enemies, 4);
    ASSERT_EQ(waiting.index, 4) << "no guard in the save";
    EXPECT_EQ(waiting.state, 0) << "the guard is not waiting";
    // From the vault's middle toward the guard's place in its north-west corner (128, 1408): put
    // there, not flown in, the ship enters no area.
    const double yaw = YawToward(300.0, 1200.0, 128.0, 1408.0);
    GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    const std::vector<Patch> redBefore = Patches(Picture("vaultBeforeTheGuard"), DroneRed);
    EXPECT_EQ(SavedEnemyOf(SaveWorld().enemies, 4).state, 0) << "the guard came without the visits";
    // The vault's turret fires on the ship, in the vault and through both doorways into the
    // cistern: its hits push the ship (into the vault's corner farthest from it, on a slow
    // machine), and a ship put elsewhere keeps its speed, while the cistern's spot is 24 units from
    // the glasshouse's doorway. So the world but the ship is frozen ("freezeobjects": the turret
    // and its shots stand still; "freezeEnemies" would leave a firing turret be) until the ship
    // has come to rest and has been put there, and let go before it flies.
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    std::vector<double> resting = Where();
    const GameSpan rest = SpanOfGame(20s);
    while (WhySpanIsOver(rest).empty()) {
        EXPECT_TRUE(WaitTics(18));
        const std::vector<double> now = Where();
        if (now.size() == 7 && resting.size() == 7 &&
            std::hypot(now[0] - resting[0], now[1] - resting[1], now[2] - resting[2]) < 1.0) {
            break;
        }
        resting = now;
    }
    ASSERT_TRUE(PutDown("F2", 1.5707963, 5)) << "the ship is not in the cistern facing the vault";
    EXPECT_TRUE(XdoTool({"key", "F3"}));
    // Through the cistern's area (x 896 to 640), the doorway (x 512) and into the vault's (x 384).
    EXPECT_TRUE(XdoTool({"keydown", "w"}));
    std::vector<double> at;
    const GameSpan fly = SpanOfGame(40s);
    while (WhySpanIsOver(fly).empty()) {
        at = Where();
        if (at.size() == 7 && at[0] < 300.0) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(XdoTool({"keyup", "w"}));
    ASSERT_EQ(at.size(), 7u);
    std::printf("the ship flew to %.0f %.0f %.0f, group %.0f\n", at[0], at[1], at[2], at[3]);
    ASSERT_EQ(int(at[3]), 6) << "the ship did not fly into the vault";
    // Generated half a second after the trigger: appearing (the ship sees its place), then active.
    std::vector<int32> states;
    const GameSpan appearing = SpanOfGame(30s);
    while (WhySpanIsOver(appearing).empty()) {
        const int32 state = SavedEnemyOf(SaveWorld().enemies, 4).state;
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
        if (state == 1) {
            break;
        }
        EXPECT_TRUE(WaitTics(12));
    }
    // Seen from the place and heading of the picture before.
    GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
    EXPECT_TRUE(WaitTics(30));
    // The guard fights from about where it appeared (its corner, some 270 units from the ship): its
    // hull and wings make one patch of 300 to 700 pixels there, nearer or farther as it turns and
    // moves; the picture before the flight has at most a few dozen.
    const long guardSeen = 200;
    std::vector<Patch> red;
    for (int i = 0; i < 6 && (red.empty() || red[0].area < guardSeen); ++i) {
        GoTo(300.0, 1200.0, 150.0, 6, yaw, 0.0);
        EXPECT_TRUE(WaitTics(18));
        red = Patches(Picture("vaultGuard" + std::to_string(i)), DroneRed);
    }
    const SavedWorld after = SaveWorld();
    End();
    std::printf("the guard's states:");
    for (int32 state : states) {
        std::printf(" %d", state);
    }
    std::printf("; its mode %s\n", SavedEnemyOf(after.enemies, 4).mode.c_str());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), 1) << "the guard never became active";
    EXPECT_EQ(SavedEnemyOf(after.enemies, 4).state, 1);
    const long redArea = redBefore.empty() ? 0 : redBefore[0].area;
    ASSERT_FALSE(red.empty()) << "no drone's red in the vault";
    std::printf("the largest red patch: %ld pixels at %.1f %% x %.1f %% y (before the visits: %ld)\n", red[0].area,
                red[0].x, red[0].y, redArea);
    EXPECT_LT(redArea, 100) << "red in the vault before the guard came";
    EXPECT_GT(red[0].area, guardSeen) << "the guard is not seen";
}

} // namespace
