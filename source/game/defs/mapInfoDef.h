// Levels: map name, music track, unlock rules and end splash demo of every level, from the
// "SP_Level" (single player, numbered from 0) and "MP_Level" (multiplayer, numbered from 200)
// blocks of the files under "defs/". Both kinds land in one table keyed by level number; a
// running level finds its entry by map name, searched through the kept blocks of each kind.
//
//   SP_Level 0 { filename alpha musictrack 1 bUnlocked 1 requiredMapCompletion -1 minCrystals -1 }
//   MP_Level 200 { filename alpha musictrack 2 }
//
// After reading, the level service is asked to preload every level's mission text.
#pragma once

#include "game/defs/definitions.h"

struct zadMapInfo {
    zadStr filename;
    int32 musictrack = 0;
    bool bUnlocked = false;
    int32 requiredMapCompletion = 0;
    int32 minCrystals = 0;
    int32 index = 0;
    zadStr endSplashDemo;
};

class zadMapInfoDefinition {
public:
    static constexpr const char* kSPBlockName = "SP_Level";
    static constexpr const char* kMPBlockName = "MP_Level";
    // The first multiplayer level number.
    static constexpr uint32 kFirstMPLevel = 200;

    static zadMapInfoDefinition& Instance();

    static zadMapInfo* FindByIndex(uint32 index) { return Instance().Lookup(index); }
    // The entry of the first single-player block whose filename equals mapName ignoring the case
    // of A-Z; then the same over the multiplayer blocks.
    static zadMapInfo* FindLevel(const char* mapName);
    static zadMapInfo* FindSPLevel(const char* mapName)
    {
        return Instance().FindInBlocks(Instance().m_spLevelBlocks, mapName);
    }
    static zadMapInfo* FindMPLevel(const char* mapName)
    {
        return Instance().FindInBlocks(Instance().m_mpLevelBlocks, mapName);
    }
    // Append the entries numbered 0, 1, 2 ... (200, 201 ...) up to the first missing number.
    static void GetSPLevels(zadArray<zadMapInfo*>& levels) { Instance().AppendRun(0, levels); }
    static void GetMPLevels(zadArray<zadMapInfo*>& levels) { Instance().AppendRun(kFirstMPLevel, levels); }

    zadMapInfo* Lookup(uint32 index) const { return Defs_FindByNumber(m_levels, index); }
    zadMapInfo* FindInBlocks(const zadDefBlockTable& blocks, const char* mapName) const;
    void AppendRun(uint32 first, zadArray<zadMapInfo*>& levels) const;

    // The reader on its own: gathers both block kinds, then applies them.
    void Read();
    // Applies the kept blocks and preloads the mission texts.
    void ApplyBlocks();
    zadDefBlockTable& GetSPLevelBlocks() { return m_spLevelBlocks; }
    // Forgets every block and entry (tests).
    void Clear()
    {
        m_spLevelBlocks.Clear();
        m_mpLevelBlocks.Clear();
        m_levels.Clear();
    }
    zadDefBlockTable& GetMPLevelBlocks() { return m_mpLevelBlocks; }

private:
    zadDefBlockTable m_spLevelBlocks;
    zadDefBlockTable m_mpLevelBlocks;
    zadDefNumberTable<zadMapInfo> m_levels;
};
