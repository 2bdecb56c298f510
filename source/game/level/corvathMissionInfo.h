// The mission texts of every map: a title (the first line of the map's ".mis" file) and a
// description (the rest, '~' standing for a line break), kept for the whole run in one cache
// keyed by the file actually read. The menus ask for them long before a level loads, so the
// definitions' reader fills the cache for every map at game start (PreloadAll); the level load
// copies its map's texts. In a language other than English (g_language 1-4) the file in the
// language's folder beside the map's files is read when it exists. A missing or empty file gives
// the file's name as title and "$no_desc_available" as description. Game thread only.
#pragma once

#include "framework/hashTable.h"
#include "framework/kstring.h"

struct zadCorvathMissionInfo {
    zadStr m_sPath; // the file read (the language's variant when it exists)
    zadStr m_sTitle;
    zadStr m_sDescription;
};

class zadCorvathMissionInfoCache {
public:
    zadCorvathMissionInfoCache() = default;
    zadCorvathMissionInfoCache(const zadCorvathMissionInfoCache&) = delete;
    zadCorvathMissionInfoCache& operator=(const zadCorvathMissionInfoCache&) = delete;

    // The record of the ".mis" file at path for the current language, read on first use.
    const zadCorvathMissionInfo& Get(const char* path);
    // Get for "levels/<map>/<map>.mis".
    const zadCorvathMissionInfo& GetForMap(const char* map);
    // GetForMap for every single-player map, then every multiplayer map, of the map definitions.
    void PreloadAll();
    void GetTexts(const char* path, zadStr& title, zadStr& description);
    uint32 Count() const { return uint32(m_table.Count()); }
    // Forgets every record (tests).
    void Clear() { m_table.Clear(); }

private:
    zadHashTable<zadStr, zadCorvathMissionInfo> m_table;
};

// The one cache of the program.
zadCorvathMissionInfoCache& MissionInfo_Cache();
