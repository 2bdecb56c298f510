// Save-game files for tests: a save's top-level blocks as a plain struct (the tag, architecture
// stamp, time, package hash and header version as values, the other blocks as their bytes),
// read from a file the game wrote and written back after a test changed it; the player record,
// an enemy's gun record and the level block as plain structs written by the save's layout for
// this build and older ones (1.4.0: 15-block guns, no group blocks; 1.3.6: no restart-point
// tracker in the player record); and the table of damaged variants a load must refuse, each
// with the reason it is refused for.
//
//     zadTest::SaveFile file;
//     zadTest::ParseSave(bytes, file);   // a save the game wrote
//     file.version[2] = 0;               // now a 1.4.0 save
//     std::string changed = zadTest::WriteSave(file);
#pragma once

#include "core/archive.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace zadTest {

struct SaveFile {
    std::string tag = "ZSAV";
    int32 stamp = 8;
    std::string time = "Tue Dec 15 19:01:15 2026\n";
    std::string hash;
    std::string engineName = "Zad Engine";
    std::string buildName = "Pelmor";
    int32 engineVersion[2] = {3, 6};
    std::string gameName = "Corvath TQ";
    int32 version[3] = {1, 4, 1};
    // Every top-level block as its bytes; blocks 0-4 are rebuilt from the fields above.
    std::vector<std::string> blocks;
};

inline std::string SaveWriterBytes(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    return std::string(static_cast<const char*>(data), size_t(size));
}

// Block i of an archive as its (padded) bytes.
inline std::string SaveWriterBlock(const zadArchive& archive, int32 block)
{
    int32 size = 0;
    const int32 offset = archive.GetBlock(block, &size);
    const void* data = nullptr;
    int32 total = 0;
    archive.GetData(&data, &total);
    return offset < 0 ? std::string() : std::string(static_cast<const char*>(data) + offset, size_t(size));
}

// An archive built from raw blocks.
inline std::string SaveWriterArchive(const std::vector<std::string>& blocks)
{
    zadArchive archive;
    archive.Create();
    for (const std::string& block : blocks) {
        archive.AddBlock(block.data(), int32(block.size()));
    }
    return SaveWriterBytes(archive);
}

// The blocks of an archive's bytes.
inline std::vector<std::string> SaveWriterBlocks(const std::string& bytes)
{
    std::string copy = bytes;
    zadArchive archive(copy.data(), int32(copy.size()));
    std::vector<std::string> blocks;
    for (int32 i = 0; i < archive.GetBlockCount(); ++i) {
        blocks.push_back(SaveWriterBlock(archive, i));
    }
    return blocks;
}

inline std::string SaveWriterText(const std::string& text)
{
    return std::string(text.c_str(), text.size() + 1);
}

inline std::string SaveWriterInt(int32 value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

inline std::string SaveWriterFloat(float value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

inline std::string SaveWriterByte(uint8 value)
{
    return std::string(1, char(value));
}

inline std::string SaveWriterFloats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values) {
        bytes += SaveWriterFloat(value);
    }
    return bytes;
}

// Blocks i ... end of an archive's bytes, each as its padded bytes (for the blocks a class writes
// after its base class's).
inline std::vector<std::string> SaveWriterTail(const std::string& bytes, size_t count)
{
    const std::vector<std::string> blocks = SaveWriterBlocks(bytes);
    return count > blocks.size() ? blocks : std::vector<std::string>(blocks.end() - std::ptrdiff_t(count), blocks.end());
}

// A block's bytes as one padded block of an archive (what a parser hands back).
inline std::string SaveWriterPadded(const std::string& bytes)
{
    return SaveWriterBlocks(SaveWriterArchive({bytes}))[0];
}

// ---------------------------------------------------------------------------------------------
// Records as plain values, written by the layouts of the save (not by the game's writers), for
// saves of this build and of older ones.

// A primary weapon slot of the player record (also an orbital's weapon part).
struct SavePrimaryRecord {
    bool owned = false;
    int32 local = 0;
    std::string name;
    float offset[3] = {};
    float charge = 0.0f;
    float heat = 0.0f;
    int32 overheated = 0;
    int32 variant = 0;
    int32 ammo = 0;
};

inline std::string WritePrimaryRecord(const SavePrimaryRecord& w)
{
    if (!w.owned) {
        return SaveWriterArchive({SaveWriterInt(0)});
    }
    return SaveWriterArchive({SaveWriterInt(1), SaveWriterInt(w.local), SaveWriterText(w.name),
                              SaveWriterFloats({w.offset[0], w.offset[1], w.offset[2]}), SaveWriterFloat(w.charge),
                              SaveWriterFloat(w.heat), SaveWriterInt(w.overheated), SaveWriterInt(w.variant),
                              SaveWriterInt(w.ammo)});
}

struct SaveSecondaryRecord {
    bool owned = false;
    int32 local = 0;
    std::string name;
    int32 count = 0;
    int32 variant = 0;
};

// The first local player's record (block 9 of a save).
struct SavePlayerRecord {
    int32 state = 0;
    uint32 shipId = 0;
    int32 id = 0;
    std::string name;
    std::string skin;
    uint8 powerLevel = 0;
    std::vector<int32> pickupCounts;
    uint32 fireLock = 0;
    int32 voiceSound = -1;
    uint32 voiceSource = 0;
    float nitro = 0.0f;
    float nitroReserve = 0.0f;
    uint8 podPowerLevel = 0;
    float podTime = 0.0f;
    int32 podOrbitalAmmo[8] = {};
    std::vector<SavePrimaryRecord> primaries;
    std::vector<SaveSecondaryRecord> secondaries;
    int32 inGame = 1;
    // The restart-point tracker's block (saves after 1.3.6 only), as its bytes.
    std::string tracker;
    int32 currentPrimary = -1;
    int32 currentSecondary = -1;
};

// 19 blocks, or 18 for a save of 1.3.6 or older (no tracker).
inline std::string WritePlayerRecord(const SavePlayerRecord& p, int32 version)
{
    std::vector<std::string> counters;
    for (int32 count : p.pickupCounts) {
        counters.push_back(SaveWriterInt(count));
    }
    std::vector<std::string> pod = {SaveWriterByte(p.podPowerLevel), SaveWriterFloat(p.podTime)};
    for (int32 ammo : p.podOrbitalAmmo) {
        pod.push_back(SaveWriterInt(ammo));
    }
    std::vector<std::string> primaries;
    for (const SavePrimaryRecord& w : p.primaries) {
        primaries.push_back(WritePrimaryRecord(w));
    }
    std::vector<std::string> secondaries;
    for (const SaveSecondaryRecord& w : p.secondaries) {
        secondaries.push_back(w.owned ? SaveWriterArchive({SaveWriterInt(1), SaveWriterInt(w.local),
                                                           SaveWriterText(w.name), SaveWriterInt(w.count),
                                                           SaveWriterInt(w.variant)})
                                      : SaveWriterArchive({SaveWriterInt(0)}));
    }
    std::vector<std::string> blocks = {SaveWriterInt(p.state),
                                       SaveWriterInt(int32(p.shipId)),
                                       SaveWriterInt(p.id),
                                       SaveWriterText(p.name),
                                       SaveWriterText(p.skin),
                                       SaveWriterByte(p.powerLevel),
                                       SaveWriterArchive(counters),
                                       SaveWriterInt(int32(p.fireLock)),
                                       SaveWriterArchive({SaveWriterInt(p.voiceSound), SaveWriterInt(int32(p.voiceSource))}),
                                       SaveWriterFloat(p.nitro),
                                       SaveWriterFloat(p.nitroReserve),
                                       SaveWriterArchive(pod),
                                       SaveWriterArchive(primaries),
                                       SaveWriterArchive(secondaries),
                                       SaveWriterArchive({}),
                                       SaveWriterInt(p.inGame)};
    if (version > (1 << 16 | 3 << 8 | 6)) {
        blocks.push_back(p.tracker);
    }
    blocks.push_back(SaveWriterInt(p.currentPrimary));
    blocks.push_back(SaveWriterInt(p.currentSecondary));
    return SaveWriterArchive(blocks);
}

// An enemy's gun record: 16 blocks, or 15 in a save of 1.4.0 or older (no owner index).
struct SaveGunRecord {
    std::string name;
    std::string position;
    uint32 ownerId = 0;
    uint32 control = 0;
    float desiredYaw = 0.0f;
    float desiredPitch = 0.0f;
    float muzzle[3] = {};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float burstDelay = 0.0f;
    int32 burstShotsLeft = 0;
    uint32 firePosition = 0;
    float reloadTime = 0.0f;
    float burstYaw = 0.0f;
    float matrix[16] = {};
    float invMatrix[16] = {};
    int32 ownerIndex = -1;
};

inline std::string WriteGunRecord(const SaveGunRecord& g, int32 version)
{
    std::string matrix;
    std::string inverse;
    for (int32 i = 0; i < 16; ++i) {
        matrix += SaveWriterFloat(g.matrix[i]);
        inverse += SaveWriterFloat(g.invMatrix[i]);
    }
    std::vector<std::string> blocks = {SaveWriterText(g.name),
                                       SaveWriterText(g.position),
                                       SaveWriterInt(int32(g.ownerId)),
                                       SaveWriterInt(int32(g.control)),
                                       SaveWriterFloats({g.desiredYaw, g.desiredPitch}),
                                       SaveWriterFloats({g.muzzle[0], g.muzzle[1], g.muzzle[2]}),
                                       SaveWriterFloat(g.yaw),
                                       SaveWriterFloat(g.pitch),
                                       SaveWriterFloat(g.burstDelay),
                                       SaveWriterInt(g.burstShotsLeft),
                                       SaveWriterInt(int32(g.firePosition)),
                                       SaveWriterFloat(g.reloadTime),
                                       SaveWriterFloat(g.burstYaw),
                                       matrix,
                                       inverse};
    if (version > (1 << 16 | 4 << 8 | 0)) {
        blocks.push_back(SaveWriterInt(g.ownerIndex));
    }
    return SaveWriterArchive(blocks);
}

// A group's values in the level block (saves after 1.4.0 only).
struct SaveGroupRecord {
    int32 visited = 0;
    float waterLevel = 0.0f;
    int32 waterType = 0;
};

// The level's block: the map name, the records' blocks 1-8 as their bytes, the four actor-list
// lengths and, after 1.4.0, the group count and three blocks per group.
struct SaveLevelRecord {
    std::string mapName;
    std::vector<std::string> records; // blocks 1-8
    int32 actorLists[4] = {};
    std::vector<SaveGroupRecord> groups;
};

inline std::string WriteLevelRecord(const SaveLevelRecord& l, int32 version)
{
    std::vector<std::string> blocks = {SaveWriterText(l.mapName)};
    blocks.insert(blocks.end(), l.records.begin(), l.records.end());
    for (int32 length : l.actorLists) {
        blocks.push_back(SaveWriterInt(length));
    }
    if (version > (1 << 16 | 4 << 8 | 0)) {
        blocks.push_back(SaveWriterInt(int32(l.groups.size())));
        for (const SaveGroupRecord& g : l.groups) {
            blocks.push_back(SaveWriterInt(g.visited));
            blocks.push_back(SaveWriterFloat(g.waterLevel));
            blocks.push_back(SaveWriterInt(g.waterType));
        }
    }
    return SaveWriterArchive(blocks);
}

// The trigger system's block (level block 1) as a save of 1.4.0 has it: every trigger without
// its last block, the satisfied flag. The flat layout: mod, variable and trigger counts, the
// events, the condition count, six special variables, then the mods (6 blocks), variables (value,
// initial value, name, n, n triggers, index), triggers (type, variable, value, n, n conditions,
// index, satisfied), conditions and the pending and delayed lists as they are.
inline std::string TriggerSystemWithoutSatisfiedFlags(const std::string& bytes)
{
    const std::vector<std::string> in = SaveWriterBlocks(bytes);
    const auto count = [&](size_t at) {
        int32 value = 0;
        std::memcpy(&value, in.at(at).data(), 4);
        return size_t(value);
    };
    const size_t mods = count(0);
    const size_t vars = count(1);
    const size_t triggers = count(2);
    size_t at = 3 + 1 + 1 + 6 + 6 * mods;
    for (size_t i = 0; i < vars; ++i) {
        at += 3;
        at += 1 + count(at) + 1;
    }
    std::vector<std::string> out(in.begin(), in.begin() + std::ptrdiff_t(at));
    for (size_t i = 0; i < triggers; ++i) {
        const size_t length = 3 + 1 + count(at + 3) + 1;
        out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.begin() + std::ptrdiff_t(at + length));
        at += length + 1; // the satisfied flag is left out
    }
    out.insert(out.end(), in.begin() + std::ptrdiff_t(at), in.end());
    return SaveWriterArchive(out);
}

inline bool ParseSave(const std::string& bytes, SaveFile& out)
{
    out.blocks = SaveWriterBlocks(bytes);
    if (out.blocks.size() < 11) {
        return false;
    }
    out.tag = out.blocks[0].c_str();
    std::memcpy(&out.stamp, out.blocks[1].data(), 4);
    out.time = out.blocks[2].c_str();
    out.hash = out.blocks[3].c_str();
    const std::vector<std::string> header = SaveWriterBlocks(out.blocks[4]);
    if (header.size() != 8) {
        return false;
    }
    out.engineName = header[0].c_str();
    out.buildName = header[1].c_str();
    std::memcpy(&out.engineVersion[0], header[2].data(), 4);
    std::memcpy(&out.engineVersion[1], header[3].data(), 4);
    out.gameName = header[4].c_str();
    for (int32 i = 0; i < 3; ++i) {
        std::memcpy(&out.version[i], header[size_t(5 + i)].data(), 4);
    }
    return true;
}

inline std::string WriteSave(const SaveFile& file)
{
    std::vector<std::string> blocks = file.blocks;
    blocks.resize(blocks.size() < 5 ? 5 : blocks.size());
    blocks[0] = SaveWriterText(file.tag);
    blocks[1] = SaveWriterInt(file.stamp);
    blocks[2] = SaveWriterText(file.time);
    blocks[3] = SaveWriterText(file.hash);
    blocks[4] = SaveWriterArchive({SaveWriterText(file.engineName), SaveWriterText(file.buildName),
                                   SaveWriterInt(file.engineVersion[0]), SaveWriterInt(file.engineVersion[1]),
                                   SaveWriterText(file.gameName), SaveWriterInt(file.version[0]),
                                   SaveWriterInt(file.version[1]), SaveWriterInt(file.version[2])});
    return SaveWriterArchive(blocks);
}

// One damaged variant of a good save and the reason a load gives for it.
struct SaveDamage {
    const char* name;
    const char* reason;
    std::string (*make)(const SaveFile& good, const std::string& bytes);
};

// Block index within block 7 (the game instance's 21 blocks) of the object section.
constexpr int32 kSaveWriterObjectSection = 20;

inline std::string SaveWriterWithObject(SaveFile file, const char* className)
{
    std::vector<std::string> game = SaveWriterBlocks(file.blocks[7]);
    game[kSaveWriterObjectSection] =
        SaveWriterArchive({SaveWriterArchive({SaveWriterText(className), SaveWriterInt(0)})});
    file.blocks[7] = SaveWriterArchive(game);
    return WriteSave(file);
}

inline std::string SaveWriterWithMap(SaveFile file, const char* map)
{
    std::vector<std::string> level = SaveWriterBlocks(file.blocks[10]);
    level[0] = SaveWriterText(map);
    file.blocks[10] = SaveWriterArchive(level);
    return WriteSave(file);
}

inline const std::vector<SaveDamage>& SaveDamages()
{
    static const std::vector<SaveDamage> damages = {
        {"empty file", "the file cannot be read", [](const SaveFile&, const std::string&) { return std::string(); }},
        {"truncated to half", "the file is not a valid game save file",
         [](const SaveFile&, const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }},
        {"truncated by 8 bytes", "the file is not a valid game save file",
         [](const SaveFile&, const std::string& bytes) { return bytes.substr(0, bytes.size() - 8); }},
        {"not an archive", "the file is not a valid game save file",
         [](const SaveFile&, const std::string&) { return std::string("ZSAV plain text"); }},
        {"another tag", "the file is not a valid game save file",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             file.tag = "ZSAX";
             return WriteSave(file);
         }},
        {"another architecture", "the save is not compatible with this architecture",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             file.stamp = 0x08000000;
             return WriteSave(file);
         }},
        {"version 1.3.6", "the save's version is not compatible with this version of the game",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             file.version[1] = 3;
             file.version[2] = 6;
             return WriteSave(file);
         }},
        {"header of 7 blocks", "the save's version is not compatible with this version of the game",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             std::vector<std::string> header = SaveWriterBlocks(WriteSave(file));
             std::vector<std::string> fields = SaveWriterBlocks(header[4]);
             fields.pop_back();
             header[4] = SaveWriterArchive(fields);
             return SaveWriterArchive(header);
         }},
        {"level block missing", "blocks are missing",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             file.blocks.resize(10);
             return WriteSave(file);
         }},
        {"engine block not an archive", "the engine's block is damaged",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             file.blocks[6] = SaveWriterInt(7);
             return WriteSave(file);
         }},
        {"archives nested 17 deep", "archives are nested too deep",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             std::string nested = SaveWriterArchive({SaveWriterInt(1)});
             for (int32 i = 0; i < 17; ++i) {
                 nested = SaveWriterArchive({nested});
             }
             file.blocks[6] = nested;
             return WriteSave(file);
         }},
        {"game block of 20 blocks", "the game's block is damaged",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             std::vector<std::string> game = SaveWriterBlocks(file.blocks[7]);
             game.pop_back();
             file.blocks[7] = SaveWriterArchive(game);
             return WriteSave(file);
         }},
        {"an object of an unknown class", "an object's class is not a game object",
         [](const SaveFile& good, const std::string&) { return SaveWriterWithObject(good, "zadNoSuchClass"); }},
        {"an object of a class that is no game object", "an object's class is not a game object",
         [](const SaveFile& good, const std::string&) { return SaveWriterWithObject(good, "zadGameState"); }},
        {"player block of 18 blocks", "the player's block is damaged",
         [](const SaveFile& good, const std::string&) {
             SaveFile file = good;
             std::vector<std::string> player = SaveWriterBlocks(file.blocks[9]);
             player.pop_back();
             file.blocks[9] = SaveWriterArchive(player);
             return WriteSave(file);
         }},
        {"map name leaving its folder", "the saved map name is not a map name",
         [](const SaveFile& good, const std::string&) { return SaveWriterWithMap(good, "../alpha"); }},
        {"map without level files", "the saved level's files do not exist",
         [](const SaveFile& good, const std::string&) { return SaveWriterWithMap(good, "nosuchmap"); }},
    };
    return damages;
}

} // namespace zadTest
