// Save-game files for tests: a save's top-level blocks as a plain struct (the tag, architecture
// stamp, time, package hash and header version as values, the other blocks as their bytes),
// read from a file the game wrote and written back after a test changed it, and the table of
// damaged variants a load must refuse, each with the reason it is refused for.
//
//     zadTest::SaveFile file;
//     zadTest::ParseSave(bytes, file);   // a save the game wrote
//     file.version[2] = 0;               // now a 1.4.0 save
//     std::string changed = zadTest::WriteSave(file);
#pragma once

#include "core/archive.h"

#include <cstring>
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
