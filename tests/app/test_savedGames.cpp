// ctest-process: shared 1
// ctest-processors: 2
// Saved games: quick save and quick load in alpha, and a damaged quick save refused.
// The game runs as a player runs it, under the private X server of this executable
// (support/corvathRun.h).
#include "support/corvathRun.h"
#include "support/corvathStateHelpers.h"
#include "support/saveWriter.h"

#include <gtest/gtest.h>

// The X server the games of these tests show their windows on.
const testing::Environment* const sXvfb = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

namespace {

// ----------------------------------------------------------------------------------------------
// Quick save and quick load

// The save's objects as the saved-game test compares them: the record count of each class, the
// places of its enemies (their origin blocks as saved), the ship's shield and hull, and the
// level's trigger variables by name.
struct SaveRunObjects {
    std::map<std::string, int> classes;
    std::vector<std::string> enemyPlaces;
    std::map<std::string, int> triggerVars;
    SavedShip ship;
};

SaveRunObjects SaveRunObjectsOf(const std::string& bytes)
{
    SaveRunObjects out;
    zadTest::SaveFile file;
    if (!zadTest::ParseSave(bytes, file)) {
        return out;
    }
    const SavedWorld world = SavedWorldOf(file);
    out.classes = world.classes;
    out.ship = world.ship;
    for (const std::vector<std::string>& blocks : SavedObjectRecords(file)) {
        if (blocks.size() > 2 && std::strcmp(blocks[0].c_str(), "zadCorvathEnemy") == 0) {
            out.enemyPlaces.push_back(blocks[2]);
        }
    }
    // The trigger system (block 1 of the level's block): the mod, variable and trigger counts,
    // the events, the condition count, six special variables, 6 blocks per mod, then per variable
    // its value, initial value, name, trigger count, triggers and index.
    const std::vector<std::string> level = zadTest::SaveWriterBlocks(file.blocks[10]);
    const std::vector<std::string> t = level.size() > 1 ? zadTest::SaveWriterBlocks(level[1]) : std::vector<std::string>();
    if (t.size() > 3) {
        size_t at = 11 + 6 * size_t(SavedInt(t[0]));
        for (int v = 0; v < SavedInt(t[1]) && at + 3 < t.size(); ++v) {
            out.triggerVars[t[at + 2].c_str()] = SavedInt(t[at]);
            at += 3 + 1 + size_t(SavedInt(t[at + 3])) + 1;
        }
    }
    return out;
}

// Saved games in the real game, with the per-user folder under the run's XDG_DATA_HOME: in
// "map alpha" (the enemies held in place from its first tic, let go only to hit the ship) the ship
// takes the key (whose trigger opens the glasshouse door) and the shield (after a hit: a full
// shield refuses it) and shoots one drone down, each seen in a "testsave" of the game; F5 writes
// the quick save, the ship flies on and takes damage, and F9 loads the save back: the ship is
// where the save has it with the shield and hull it had, the shield pickup and the key are gone,
// the killed drone is absent and the living enemies are where they were, the key's variable (the
// door's condition) is set.
// "testsave" writes slot 0 and "testload" loads it, and a quick save the test truncated is
// refused by F9 with its reason while the level goes on (a screenshot is still taken afterwards).
// ZAD_KEEP_SAVE_SHOTS=folder keeps the screenshots taken after each load.
TEST_F(CorvathTest, QuickSaveAndQuickLoadInAlphaAndADamagedQuickSaveIsRefused)
{
    RunPlan plan;
    plan.privateBase = true;
    plan.args = {"-setvar", "developer", "1"};
    plan.play = [this](const SharedRun& shared) {
        // The enemies are held from the level's first tic ("freezeEnemies" before the level, a
        // cheat flag that the level change keeps); j lets them go and holds them again.
        EXPECT_TRUE(TypeIntoConsole({"freezeEnemies", "bind f fireprimary", "bind j freezeEnemies", "map alpha"}));
        EXPECT_TRUE(WaitForLog("-----zadGameModeSP::NewGame: Initializing a new game-----", Scaled(90s)));
        const fs::path quick = shared.user / "saves" / "quicksave.sav";
        const fs::path slot0 = shared.user / "saves" / "save_00.sav";
        // A "testsave" of the game as it is now.
        const auto objectsNow = [&]() {
            std::error_code ignored;
            fs::remove(slot0, ignored);
            EXPECT_TRUE(TypeMore({"testsave"}));
            EXPECT_TRUE(WaitForFile(slot0, Scaled(20s)));
            return SaveRunObjectsOf(ReadFile(slot0));
        };
        const SaveRunObjects start = objectsNow();
        ASSERT_GT(start.classes.count("zadCorvathShieldPickup"), 0u) << "no shield pickup in the save";
        const int shields = start.classes.at("zadCorvathShieldPickup");
        const int keys = start.classes.count("zadCorvathPickup") != 0 ? start.classes.at("zadCorvathPickup") : 0;
        EXPECT_GT(keys, 0) << "no key pickup in the save";
        // A hit (from the open console, back to it): the ship put among the bend's drones, which
        // are let go for two seconds of the game's time by their key (the console closed: the
        // open console does not hold the game, and a cheat typed there would land when the typing
        // ends), then held again.
        const auto hit = [&] {
            EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(XdoTool({"key", "j"}));
            EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
            EXPECT_TRUE(XdoTool({"key", "j"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
        };
        // Put 128 units before a pickup (facing it), the ship is pushed through it with the
        // console closed (the keys of the flight reach the ship only then); saves are made until
        // it is gone. Before each try, a hit (when asked): a full shield refuses a shield pickup.
        const auto take = [&](const std::string& place, const char* cls, int before, bool hurt) {
            const GameSpan span = SpanOfGame(90s);
            int now = before;
            while (now >= before && WhySpanIsOver(span).empty()) {
                if (hurt) {
                    hit();
                }
                EXPECT_TRUE(TypeMore({"bugitgo " + place}));
                EXPECT_TRUE(XdoTool({"key", "grave"}));
                EXPECT_TRUE(WaitTics(30));
                EXPECT_TRUE(HoldFor("w", 24));
                EXPECT_TRUE(WaitTics(kTicsPerSecond));
                EXPECT_TRUE(XdoTool({"key", "grave"}));
                const SaveRunObjects objects = objectsNow();
                now = objects.classes.count(cls) != 0 ? objects.classes.at(cls) : 0;
            }
            EXPECT_EQ(now, before - 1) << cls << " not taken from " << place;
        };
        take("1152 640 64 3 -1.5707963 0 0", "zadCorvathPickup", keys, false);
        // The drones of the bend held in place: the ship (put facing +x, as it started) fires at
        // the late drone's place 128 units ahead until one enemy fewer is saved (the late drone
        // comes after five seconds: the count first rises).
        int enemies = int(objectsNow().enemyPlaces.size());
        int most = enemies;
        const GameSpan killing = SpanOfGame(120s);
        while (enemies >= most && WhySpanIsOver(killing).empty()) {
            EXPECT_TRUE(TypeMore({"bugitgo 1280 768 160 3 -1.5707963 0 0"}));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(HoldFor("f", 90));
            EXPECT_TRUE(WaitTics(30));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            enemies = int(objectsNow().enemyPlaces.size());
            most = std::max(most, enemies);
        }
        EXPECT_LT(enemies, most) << "no drone was shot down";
        take("256 256 64 0 -1.5707963 0 0", "zadCorvathShieldPickup", shields, true);
        EXPECT_TRUE(TypeMore({"bugitgo 1280 768 128 3 -1.5707963 0 0"}));
        // The bug-report line (the ship's place and angles when the line is typed: the game runs
        // on under the open console, so it is asked for only once the ship is still).
        const auto report = [&](const std::string& name) {
            std::string line;
            EXPECT_TRUE(TypeMore({"bugit " + name}));
            if (WaitForLog(name + ".txt", Scaled(20s))) {
                const std::string text = ReadFile(shared.base / (name + ".txt"));
                const size_t at = text.find("bugitgo ");
                if (at != std::string::npos) {
                    line = text.substr(at, text.find('\n', at) - at);
                }
            }
            return line;
        };
        // "bugitgo" keeps the ship's speed: it coasts to a stop before the save, so that the line
        // noted after F5 is the saved one.
        std::string still;
        const GameSpan coasting = SpanOfGame(60s);
        for (int i = 0; WhySpanIsOver(coasting).empty(); ++i) {
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
            EXPECT_TRUE(XdoTool({"key", "grave"}));
            const std::string now = report("still" + std::to_string(i));
            if (now == still) {
                break;
            }
            still = now;
        }
        // F5 with the console closed. The play loop takes no menu command in its first tics, which
        // may still run on a slow machine: F5 is pressed again until the file is there.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        bool saved = false;
        const GameSpan saving = SpanOfGame(60s);
        while (!saved && WhySpanIsOver(saving).empty()) {
            EXPECT_TRUE(XdoTool({"key", "F5"}));
            saved = WaitForFile(quick, 3s);
        }
        EXPECT_TRUE(saved);
        const auto fly = [&] {
            EXPECT_TRUE(HoldFor("w", 2 * kTicsPerSecond));
            EXPECT_TRUE(WaitTics(kTicsPerSecond));
        };
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string atSave = report("atsave");
        EXPECT_FALSE(atSave.empty());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        fly();
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string flown = report("flown");
        EXPECT_NE(flown, atSave) << "the ship did not fly";
        // And takes damage: hit until a "testsave" holds less shield and hull than the quick save.
        // F5 writes on a thread of its own and the file may still be replaced after it appears: a
        // "testsave" first waits for that write, and the quick save is read after one.
        objectsNow();
        const SaveRunObjects atQuickSave = SaveRunObjectsOf(ReadFile(quick));
        EXPECT_GT(atQuickSave.ship.shield, 0.0f) << "no ship in the quick save";
        const float savedHealth = atQuickSave.ship.shield + atQuickSave.ship.hull;
        float health = savedHealth;
        const GameSpan hurting = SpanOfGame(90s);
        while (health >= savedHealth && WhySpanIsOver(hurting).empty()) {
            hit();
            const SaveRunObjects hurt = objectsNow();
            health = hurt.ship.shield + hurt.ship.hull;
        }
        EXPECT_LT(health, savedHealth) << "the ship took no damage after the save";
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F9"}));
        EXPECT_TRUE(WaitTics(3 * kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(WaitForLog("shot000"));
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        // After the fade the ship is where the save put it; the game is the saved one: the
        // pickups taken and the drone shot down stay gone, the living enemies are where they were
        // (they are still held), and the key's variable opens the door.
        EXPECT_EQ(report("loaded"), atSave);
        SaveRunObjects inQuickSave = SaveRunObjectsOf(ReadFile(quick));
        SaveRunObjects loaded = objectsNow();
        // Shots and their trails may end in the tics between the load and the save.
        for (const char* transient : {"zadParticle", "zadTrail", "zadTrailEdge"}) {
            inQuickSave.classes.erase(transient);
            loaded.classes.erase(transient);
        }
        EXPECT_EQ(loaded.classes, inQuickSave.classes);
        EXPECT_EQ(loaded.enemyPlaces, inQuickSave.enemyPlaces);
        EXPECT_EQ(int(loaded.enemyPlaces.size()), enemies);
        EXPECT_EQ(loaded.ship.shield, atQuickSave.ship.shield);
        EXPECT_EQ(loaded.ship.hull, atQuickSave.ship.hull);
        EXPECT_EQ(loaded.classes.count("zadCorvathShieldPickup") != 0 ? loaded.classes.at("zadCorvathShieldPickup") : 0,
                  shields - 1);
        EXPECT_EQ(inQuickSave.triggerVars["doorKey"], 1);
        EXPECT_EQ(loaded.triggerVars["doorKey"], 1);
        EXPECT_TRUE(TypeMore({"testsave"}));
        EXPECT_TRUE(WaitForFile(slot0));
        EXPECT_TRUE(TypeMore({"testload"}));
        EXPECT_TRUE(WaitTics(2 * kTicsPerSecond));
        // A quick save cut short: the quick load refuses it and play goes on.
        const std::string bytes = ReadFile(quick);
        EXPECT_GT(bytes.size(), 1000u);
        {
            std::ofstream out(quick, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size() / 2));
        }
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_TRUE(WaitTics(kTicsPerSecond));
        EXPECT_TRUE(XdoTool({"key", "F9"}));
        EXPECT_TRUE(WaitForLog("Quick load failed: saves/quicksave.sav: the file is not a valid game save file"));
        EXPECT_TRUE(XdoTool({"key", "F12"}));
        EXPECT_TRUE(WaitForLog("shot001"));
        // The level goes on: the ship still flies.
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        const std::string refused = report("refused");
        EXPECT_FALSE(refused.empty());
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        fly();
        EXPECT_TRUE(XdoTool({"key", "grave"}));
        EXPECT_NE(report("flownagain"), refused) << "the ship did not fly after the refused load";
        EXPECT_TRUE(TypeMore({"quit"}));
    };
    const SharedRun& saves = SharedRunOf("save game", plan);
    const GameRun& run = saves.run;
    ASSERT_TRUE(run.exit.exited) << "the run hung:\n" << run.log;
    EXPECT_EQ(run.exit.code, 0) << run.log << run.errors;
    ExpectCleanRun(run);
    EXPECT_EQ(run.log.find("Quick save failed"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Load failed"), std::string::npos) << run.log;
    EXPECT_EQ(CountLines(run.lines, "Quick load failed"), 1u) << run.log;
    EXPECT_TRUE(fs::exists(saves.user / "saves" / "save_00.sav"));
    EXPECT_FALSE(fs::exists(saves.user / "saves" / "quicksave.sav.tmp"));
    if (const char* keep = std::getenv("ZAD_KEEP_SAVE_SHOTS")) {
        for (const char* name : {"shot000.png", "shot001.png"}) {
            std::error_code ignored;
            fs::copy_file(saves.base / name, fs::path(keep) / name, fs::copy_options::overwrite_existing, ignored);
        }
    }
}

} // namespace
