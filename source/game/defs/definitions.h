// The game's definition tables: what the fourteen readers of the files under "defs/" share.
//
// Every table is one object reached through its class's static functions (zadEnemyInfoDefinition::
// FindByType, zadPrimaryWeaponDefinition::Find ...), constructed on first use and kept until the
// process ends. Entries are never removed, so a pointer to an entry stays valid for the whole
// run. The tables are filled once, when the game starts ("OnGameStart"), by Defs_LoadAll, which
// runs the readers one after another in the fixed order of Defs_LoadAll's list; nothing is
// registered by static initialisation.
//
// Two kinds of source:
// - whole files ("defs/animSeq.txt" ...): named definitions "name { key value ... }", read with
//   Defs_ReadWholeFile into a zadDefFile; the last definition of a name wins whole;
// - numbered blocks ("Enemy 3 { ... }") of every ".txt" file under "defs/", gathered by the
//   engine's Defs_LoadBlocks into block tables. Defs_LoadAll preprocesses and scans every file
//   once for all six block kinds and hands each reader its table.
//
// Reading keys follows one set of rules (zadDict's typed getters): numbers and bools are set to
// their default before each lookup, strings are replaced only when present, lists are appended
// to; unconvertible values read as 0.
#pragma once

#include "core/defManager.h"
#include "framework/array.h"
#include "framework/dict.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

class zadLexer;

// Weapon and AI timings count in units of which this many pass per game tic.
inline constexpr float kDefTimeUnitsPerTic = 1.1833333f;
// Degrees to radians, as the definitions convert angles.
inline constexpr float kDefDegreesToRadians = 0.017453292f;

// Entry tables keyed by definition name (byte-exact) and by block number.
template <typename T>
using zadDefNameTable = zadHashTable<zadStr, T>;
template <typename T>
using zadDefNumberTable = zadHashTable<int32, T>;

// The entry of key, inserted default-constructed when there is none.
template <typename K, typename T>
T& Defs_FindOrAdd(zadHashTable<K, T>& table, const K& key)
{
    typename zadHashTable<K, T>::Node* node = table.Find(key);
    if (!node) {
        node = table.Add(key, T());
    }
    return node->value;
}

// The entry of key, or null. A null name is looked up as the empty name.
template <typename T>
T* Defs_FindByName(const zadDefNameTable<T>& table, const char* name)
{
    typename zadDefNameTable<T>::Node* node = table.Find(zadStr(name ? name : ""));
    return node ? &node->value : nullptr;
}

template <typename T>
T* Defs_FindByNumber(const zadDefNumberTable<T>& table, uint32 number)
{
    typename zadDefNumberTable<T>::Node* node = table.Find(static_cast<int32>(number));
    return node ? &node->value : nullptr;
}

// Calls visit(entry) for every entry in table order.
template <typename K, typename T, typename Visit>
void Defs_ForEachEntry(const zadHashTable<K, T>& table, Visit visit)
{
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (auto* node = table.Bucket(b); node; node = node->next) {
            visit(node->value);
        }
    }
}

// The first entry, in table order, for which match(entry) holds, or null.
template <typename K, typename T, typename Match>
T* Defs_FindFirst(const zadHashTable<K, T>& table, Match match)
{
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (auto* node = table.Bucket(b); node; node = node->next) {
            if (match(node->value)) {
                return &node->value;
            }
        }
    }
    return nullptr;
}

// The named definitions of one whole file, in reading order.
class zadDefFile {
public:
    zadDefFile() : m_names(64) {}
    zadDefFile(const zadDefFile&) = delete;
    zadDefFile& operator=(const zadDefFile&) = delete;

    // Reads every definition of the lexer's text: a name (identifier or string) and its block;
    // other tokens where a name is expected pass silently.
    void Parse(zadLexer* lexer);
    // Every name in reading order, a repeated name as often as it occurs.
    const zadArray<zadStr>& GetNames() const { return m_names; }
    // The newest definition of name; null when none.
    const zadDict* GetEntry(const zadStr& name) const;

private:
    zadHashTable<zadStr, zadSharedPtr<zadDict>> m_definitions;
    zadArray<zadStr> m_names;
};

// Reads a definition file through the package file system and the preprocessor into file.
// Whether text came back (an absent file reads nothing). A syntax error is the parser's error.
bool Defs_ReadWholeFile(const char* fileName, zadDefFile& file);
// Parses text held in memory (no preprocessing) under fileName, for tools and tests.
void Defs_ParseText(const char* fileName, const char* text, zadDefFile& file);
// Gathers the numbered blocks of text held in memory, as Defs_LoadBlocks does for one file.
void Defs_ReadBlocksFromText(zadDefBlockTable& table, const char* blockName, const char* fileName, const char* text);

// Calls apply(name, dict) for every name of file in reading order with the newest definition of
// that name, so the last definition of a name is applied (as often as the name occurs).
template <typename Apply>
void Defs_ForEachDefinition(const zadDefFile& file, Apply apply)
{
    const zadArray<zadStr>& names = file.GetNames();
    for (uint32 i = 0; i < names.Length(); ++i) {
        if (const zadDict* dict = file.GetEntry(names[i])) {
            apply(names[i], *dict);
        }
    }
}

// Calls apply(number, blocks) for every number of a block table in table order.
template <typename Apply>
void Defs_ForEachNumber(const zadDefBlockTable& table, Apply apply)
{
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        for (const zadDefBlockTable::Node* node = table.Bucket(b); node; node = node->next) {
            apply(node->key, node->value);
        }
    }
}

// The line of the first block header "<blockName> <number>" in a definition file, for messages;
// 0 when it cannot be found. sourceFile receives the file the header is written in (an included
// file names itself), or fileName when it is not found.
int32 Defs_FindBlockLine(const char* fileName, const char* blockName, int32 number, zadStr& sourceFile);

// What the tables need of the rest of the game: the player records and the level service. Each
// operation has a harmless default, used until the game installs its own.
class zadDefinitionHooks {
public:
    virtual ~zadDefinitionHooks() = default;
    // Every player record's pickup counters become count zeroed counters.
    virtual void ResizePickupCounts(uint32 count) {}
    // The level service loads the mission text of every level of zadMapInfoDefinition::
    // GetSPLevels, then of GetMPLevels, into its mission-text cache.
    virtual void PreloadMissionTexts() {}
};

namespace zad {
// Never null; points at the harmless defaults until the game sets its own.
extern zadDefinitionHooks* cDefinitionHooks;
} // namespace zad

// Reads every definition table, in this order: animation sequences, bike computer voices, bike
// mods, door sounds, enemy guns, enemies, fire positions, levels, pickups, player skins, primary
// weapons and ammunition, secondary weapons, splash demos, spot effects. The block files are
// preprocessed once for all block kinds.
void Defs_LoadAll();
// Connects Defs_LoadAll to "OnGameStart" on the global event table, unless it is connected there
// already. The game instance calls it during its start-up.
void Defs_RegisterForGameStart();
