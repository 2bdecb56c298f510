// The game's state as the app tests read it back: the ship's place from a bug report (and the wait
// until one has the ship), and the objects of a saved game (the ship, the enemies and the pickups
// of its level).
#pragma once

#include "support/corvathRun.h"
#include "support/saveWriter.h"

#include <chrono>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The pilot's place from a bug report ("bugitgo x y z group yaw pitch roll"): its first five
// numbers, or "" when the report has no ship.
inline std::string ShipPlace(const std::string& report)
{
    const size_t at = report.find("bugitgo ");
    if (at == std::string::npos) {
        return "";
    }
    std::istringstream in(report.substr(at + 8));
    std::string x, y, z, group;
    in >> x >> y >> z >> group;
    return x + " " + y + " " + z + " " + group;
}

// The numbers of a bug report's "bugitgo x y z group yaw pitch roll" line (empty without a ship).
inline std::vector<double> ShipNumbers(const std::string& report)
{
    std::vector<double> numbers;
    const size_t at = report.find("bugitgo ");
    if (at == std::string::npos) {
        return numbers;
    }
    std::istringstream in(report.substr(at + 8));
    in.imbue(std::locale::classic());
    double value = 0.0;
    while (numbers.size() < 7 && in >> value) {
        numbers.push_back(value);
    }
    return numbers.size() == 7 ? numbers : std::vector<double>{};
}

// The numbers of the ship's bug report (as ShipNumbers gives them) that a key bound to "bugit
// <name>" writes under the game's base path base, once the log in work names the report once more
// than before the key; empty when none came (a key pressed before the level is in writes no
// report). wait(done) waits until done() holds and says whether it did: the fixture's WaitUntil,
// which also gives up when the game ends or hangs.
template <typename Wait>
std::vector<double> ShipReportThrough(const std::string& key, const fs::path& work, const fs::path& base, Wait wait,
                                      const std::string& name = "where")
{
    const std::string file = name + ".txt";
    const size_t before = CountLines(LogLines(ReadFile(work / "stdout.txt")), file);
    if (!XdoTool({"key", key})) {
        ADD_FAILURE() << "xdotool could not press " << key;
        return {};
    }
    if (!wait([&] { return CountLines(LogLines(ReadFile(work / "stdout.txt")), file) > before; })) {
        return {};
    }
    return ShipNumbers(ReadFile(base / file));
}

// Asks where() for the ship's report (as ShipReportThrough gives it) until it has the ship, the
// level having begun, or the deadline has passed.
template <typename Where>
void WaitForTheShip(Where where, std::chrono::steady_clock::time_point deadline)
{
    while (where().size() != 7 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The 32-bit float or integer at the start of a block (or at an offset in it); 0 when the block
// is shorter.
inline float SavedFloat(const std::string& block, size_t at = 0)
{
    float value = 0.0f;
    if (block.size() >= at + 4) {
        std::memcpy(&value, block.data() + at, 4);
    }
    return value;
}

inline int32 SavedInt(const std::string& block)
{
    int32 value = 0;
    if (block.size() >= 4) {
        std::memcpy(&value, block.data(), 4);
    }
    return value;
}

// The records of a save's object section, each as its blocks (none when the bytes are no save).
// An object's record is its class name, its type id and the blocks its Save writes, base classes
// first: the game object's (origin at 2, yaw 4, pitch 5, ... held object at 12), the actor's (13,
// 14), the level object's (radius at 15, group 18, shield 21, hull 22, ... its two path nodes at 43
// and 44), then the class's own from 45 on.
inline std::vector<std::vector<std::string>> SavedObjectRecords(const zadTest::SaveFile& file)
{
    std::vector<std::vector<std::string>> records;
    const std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]);
    if (game.size() <= size_t(zadTest::kSaveWriterObjectSection)) {
        return records;
    }
    for (const std::string& record : zadTest::SaveWriterBlocks(game[zadTest::kSaveWriterObjectSection])) {
        records.push_back(zadTest::SaveWriterBlocks(record));
    }
    return records;
}

// An enemy as a saved game holds it. The enemy's own blocks begin with the spawn record (45, 13
// blocks, the file index last) and end with 13 after the brain (the five weapons, shots, rates,
// locked missile, last damage, animation index, voice time, cannot die); the brain comes after
// the guns and the animating flag, and the life state is the 25th block from the end. The brain's
// record is its class name, its type id, then its base block, whose first block is the mode's name.
struct SavedEnemy {
    int32 index = -1; // its record in the level's enemy file (-1: not found in the save)
    int32 type = 0;
    std::string brain; // the brain's class (empty: none)
    std::string mode;  // the brain's mode
    double x = 0.0, y = 0.0, z = 0.0;
    double yaw = 0.0, pitch = 0.0; // the heading (yaw 0 faces +y, -pi/2 +x)
    int32 state = -1;              // 0 waiting, 1 active, 2 appearing, 3 dying, 4 dead
    float shield = 0.0f;
    int32 animation = -1;
    struct Gun {
        float yaw = 0.0f;    // the gun's yaw (radians)
        float aimYaw = 0.0f; // the turn still wanted to the target, in the gun's frame (degrees)
        float aimPitch = 0.0f;
        float pitch = 0.0f; // the gun's pitch (radians)
    };
    std::vector<Gun> guns;
};

// The ship (the "zadPuppet" record).
struct SavedShip {
    bool found = false;
    double x = 0.0, y = 0.0, z = 0.0;
    float shield = -1.0f, hull = -1.0f;
};

// A pickup in play: its class, place and room, and the enemy (file index) that dropped it (-1:
// none). The pickup's own blocks begin with that index.
struct SavedPickup {
    std::string cls;
    double x = 0.0, y = 0.0, z = 0.0;
    int32 group = -1;
    int32 dropEnemy = -1;
};

// What a save tells of the level's objects: the record count of each class, the enemies, the
// ship and the pickups, and the game's tic count when it was saved (the moment the objects are
// seen at, whenever the save's key arrived).
struct SavedWorld {
    int32 tick = -1; // -1: no save
    std::map<std::string, int> classes;
    std::vector<SavedEnemy> enemies;
    SavedShip ship;
    std::vector<SavedPickup> pickups;
};

inline SavedWorld SavedWorldOf(const zadTest::SaveFile& file)
{
    SavedWorld world;
    // The game's own blocks begin with its tic count.
    if (const std::vector<std::string> game = zadTest::SaveWriterBlocks(file.blocks[7]); !game.empty()) {
        world.tick = SavedInt(game[0]);
    }
    for (const std::vector<std::string>& blocks : SavedObjectRecords(file)) {
        const std::string name = blocks.empty() ? "" : blocks[0].c_str();
        ++world.classes[name];
        if (name == "zadPuppet" && blocks.size() > 22) {
            world.ship.found = true;
            world.ship.x = SavedFloat(blocks[2], 0);
            world.ship.y = SavedFloat(blocks[2], 4);
            world.ship.z = SavedFloat(blocks[2], 8);
            world.ship.shield = SavedFloat(blocks[21]);
            world.ship.hull = SavedFloat(blocks[22]);
        }
        if (name.find("Pickup") != std::string::npos && blocks.size() > 45) {
            world.pickups.push_back({name, SavedFloat(blocks[2], 0), SavedFloat(blocks[2], 4), SavedFloat(blocks[2], 8),
                                     SavedInt(blocks[18]), SavedInt(blocks[45])});
        }
        if (blocks.size() < 64 || name != "zadCorvathEnemy") {
            continue;
        }
        SavedEnemy enemy;
        enemy.x = SavedFloat(blocks[2], 0);
        enemy.y = SavedFloat(blocks[2], 4);
        enemy.z = SavedFloat(blocks[2], 8);
        enemy.yaw = SavedFloat(blocks[4]);
        enemy.pitch = SavedFloat(blocks[5]);
        enemy.shield = SavedFloat(blocks[21]);
        if (const std::vector<std::string> spawn = zadTest::SaveWriterBlocks(blocks[45]); spawn.size() == 13) {
            enemy.type = SavedInt(spawn[1]);
            enemy.index = SavedInt(spawn[12]);
        }
        const size_t n = blocks.size();
        enemy.state = SavedInt(blocks[n - 25]);
        if (const std::vector<std::string> brain = zadTest::SaveWriterBlocks(blocks[n - 14]); brain.size() >= 3) {
            enemy.brain = brain[0].c_str();
            if (const std::vector<std::string> base = zadTest::SaveWriterBlocks(brain[2]); !base.empty()) {
                enemy.mode = base[0].c_str();
            }
        }
        for (const std::string& gun : zadTest::SaveWriterBlocks(blocks[n - 16])) {
            // Name, fire position, owner, control, the wanted yaw and pitch, muzzle, yaw, ...
            if (const std::vector<std::string> fields = zadTest::SaveWriterBlocks(gun); fields.size() > 6) {
                enemy.guns.push_back({SavedFloat(fields[6]), SavedFloat(fields[4], 0), SavedFloat(fields[4], 4),
                                      fields.size() > 7 ? SavedFloat(fields[7]) : 0.0f});
            }
        }
        enemy.animation = SavedInt(blocks[n - 3]);
        world.enemies.push_back(enemy);
    }
    return world;
}

// The objects of a save's bytes (nothing when they are no save).
inline SavedWorld SavedWorldOf(const std::string& bytes)
{
    zadTest::SaveFile file;
    return zadTest::ParseSave(bytes, file) ? SavedWorldOf(file) : SavedWorld{};
}
