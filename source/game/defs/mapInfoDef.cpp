/*
 * Merges two kinds of numbered blocks into one level table and finds levels by number or by map
 * name. A name search walks the kept blocks of one kind, since an entry does not record its kind,
 * and then uses the block's number to fetch the entry. Name lookups therefore need the block
 * tables to stay filled and ApplyBlocks to have run.
 */
#include "game/defs/mapInfoDef.h"

namespace {

// Equal length and equal characters once A-Z are lower-cased.
bool SameMapName(const char* a, const char* b)
{
    // A shorter name ends in a mismatch against its terminator, so neither pointer runs past its
    // end: "alpha" and "alpha2" part at the sixth character.
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z') {
            ca = static_cast<char>(ca - 'A' + 'a');
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb = static_cast<char>(cb - 'A' + 'a');
        }
        if (ca != cb) {
            return false;
        }
        if (ca == '\0') {
            return true;
        }
    }
}

} // namespace

zadMapInfoDefinition& zadMapInfoDefinition::Instance()
{
    static zadMapInfoDefinition instance;
    return instance;
}

zadMapInfo* zadMapInfoDefinition::FindLevel(const char* mapName)
{
    zadMapInfo* level = FindSPLevel(mapName);
    return level ? level : FindMPLevel(mapName);
}

zadMapInfo* zadMapInfoDefinition::FindInBlocks(const zadDefBlockTable& table, const char* mapName) const
{
    // SameMapName reads through its pointers at once, so a null name must be replaced first.
    const char* wanted = mapName ? mapName : "";
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (const zadDefBlockTable::Node* node = table.Bucket(b); node; node = node->next) {
            // Each block of a number is compared, so a filename that a later block replaced still
            // leads to the entry.
            for (uint32 i = 0; i < node->value.Length(); ++i) {
                zadStr filename;
                if (node->value[i].m_dictionary->GetString("filename", filename) &&
                    SameMapName(filename.c_str(), wanted)) {
                    return Lookup(static_cast<uint32>(node->key));
                }
            }
        }
    }
    return nullptr;
}

void zadMapInfoDefinition::AppendRun(uint32 first, zadArray<zadMapInfo*>& levels) const
{
    // The first gap ends the run: levels 0, 1 and 3 give two entries. Single-player numbers need a
    // gap below 200, or the run would go on into the multiplayer levels. The array is not emptied
    // first.
    for (uint32 n = first; zadMapInfo* level = Lookup(n); ++n) {
        levels.Push(level);
    }
}

void zadMapInfoDefinition::Read()
{
    Defs_LoadBlocks(m_spLevelBlocks, kSPBlockName);
    Defs_LoadBlocks(m_mpLevelBlocks, kMPBlockName);
    ApplyBlocks();
}

void zadMapInfoDefinition::ApplyBlocks()
{
    Defs_ForEachNumber(m_spLevelBlocks, [this](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadMapInfo& level = Defs_FindOrAdd(m_levels, number);
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            const zadDict& dict = *blocks[i].m_dictionary;
            dict.GetString("filename", level.filename);
            dict.GetString("endSplashDemo", level.endSplashDemo);
            dict.GetInt("musictrack", level.musictrack);
            dict.GetInt("requiredMapCompletion", level.requiredMapCompletion, -1);
            dict.GetInt("minCrystals", level.minCrystals, -1);
            dict.GetBool("bUnlocked", level.bUnlocked);
            level.index = number;
        }
    });
    // Runs second, so a number used by both kinds shares one entry and takes its filename from
    // here. An entry with multiplayer blocks alone keeps the struct's 0 for requiredMapCompletion
    // and minCrystals, not -1.
    Defs_ForEachNumber(m_mpLevelBlocks, [this](int32 number, const zadArray<zadDefBlock>& blocks) {
        zadMapInfo& level = Defs_FindOrAdd(m_levels, number);
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            const zadDict& dict = *blocks[i].m_dictionary;
            dict.GetString("filename", level.filename);
            dict.GetInt("musictrack", level.musictrack);
            level.index = number;
        }
    });
    // Comes last because the table must hold both kinds of level by then.
    zad::cDefinitionHooks->PreloadMissionTexts();
}
