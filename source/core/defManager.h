// Definition files: the game's tuning data as named blocks of key/value pairs.
//
// A definition is a name followed by a block: "{", pairs of tokens (key, then value), "}".
// Blocks do not nest (the first "}" ends one), a key without a value before the "}" is dropped,
// and any token serves as key or value; a value holding spaces or symbols must be a string.
// Files are read through the package file system and preprocessed (includes, macros,
// conditionals).
//
// - zadDefManager reads whole files of named blocks into a table from block name to dictionary.
// - Defs_LoadBlocks gathers the numbered blocks of one kind ("Enemy 3 { ... }") from every text
//   file under "defs/".
//
// Neither takes a lock: a manager or a block table is used by one thread at a time, and every
// load takes its own parser.
#pragma once

#include "framework/array.h"
#include "framework/dict.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

class zadLexer;

class zadDefManager {
public:
    // The file name under which ParseBuffer parses.
    static constexpr const char* kBufferFileName = "profile.zdict";

    zadDefManager();
    ~zadDefManager();
    zadDefManager(const zadDefManager&) = delete;
    zadDefManager& operator=(const zadDefManager&) = delete;

    // Reads every definition of the lexer's text into the table.
    virtual void Parse(zadLexer* lexer);

    // Opens the file preprocessed through the package file system, or with fromDisk the host
    // path as it is (not preprocessed), and parses it. Whether the file was opened.
    bool LoadFile(const char* fileName, bool fromDisk = false);
    // Loads every listed file whose name contains extension (".txt" when null), in list order.
    // With fromDisk the list is the host directory under the base path alone; otherwise the
    // loose files (while `developer` is on) and then the packages' entries under directory.
    // Every file is read through the package file system with preprocessing.
    void LoadFilesInDirectory(const char* directory, const char* extension = nullptr, bool fromDisk = false);
    // The dictionary of the block of exactly that name added last; null when none. Valid while
    // the manager holds the block.
    zadDict* GetEntry(const char* name) const;
    // The same block's dictionary shared: it stays valid for its holder after the manager is gone.
    zadSharedPtr<zadDict> GetSharedEntry(const char* name) const;
    // Every parsed block counts, a repeated name as often as it occurs.
    uint32 EntryCount() const { return m_names.Length(); }
    // The name of block i in reading order.
    const zadStr& EntryName(uint32 i) const { return m_names[i]; }
    // Parses a text held in memory as kBufferFileName. buffer is a tagged block that is taken
    // over and freed here.
    void ParseBuffer(char* buffer, int64 size);

private:
    zadHashTable<zadStr, zadSharedPtr<zadDict>> m_definitions;
    zadArray<zadStr> m_names;
};

// One numbered block found by Defs_LoadBlocks.
struct zadDefBlock {
    zadSharedPtr<zadDict> m_dictionary; // the block's pairs
    zadStr m_fileName;                  // the file it came from, as listed ("defs/...")
};

// Block number to the blocks of that number in reading order; owned by the caller.
typedef zadHashTable<int32, zadArray<zadDefBlock>> zadDefBlockTable;

// Adds every block "<blockName> <number> { ... }" of every ".txt" file under "defs/" to table:
// table[N] lists the blocks numbered N in reading order (files in list order, blocks in text
// order); repeated numbers all stay. An identifier that is not followed by a block is reported
// with its file and line and passed over.
void Defs_LoadBlocks(zadDefBlockTable& table, const char* blockName);
// The same for several block names at once: every file is listed, preprocessed and read once,
// and tables[i] receives exactly what Defs_LoadBlocks(*tables[i], blockNames[i]) would add.
void Defs_LoadBlocks(zadDefBlockTable* const* tables, const char* const* blockNames, int32 count);
// The step of Defs_LoadBlocks for one file: the numbered blocks of the lexer's text, recorded
// with fileName.
void Defs_ReadBlocks(zadDefBlockTable& table, const char* blockName, zadLexer* lexer, const zadStr& fileName);
// Reads one block, from its "{" to its "}", into dict.
void Defs_ReadKeyValues(zadDict& dict, zadLexer* lexer);
