/*
 * Reads a map's mission title and description from its .mis file and keeps them in a table for the
 * rest of the run. Requests by map name, for preloading or for a loading level all end in Get,
 * which picks the language's file, looks it up in the table and parses it only on a miss. The
 * level takes its own copies of both texts, and two console commands print those copies while a
 * level is being played.
 */
#include "game/level/corvathMissionInfo.h"

#include "core/cmd.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/defs/mapInfoDef.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {
const uint8 kMissionGreen[4] = {0, 255, 0, 255};
const char* const kNoDescription = "$no_desc_available";

// The file's name without folders and extension.
zadStr FileStem(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // Searched in the name alone, so a dot in a folder is not taken for the extension:
    // "levels/v1.2/map" gives "map".
    const char* dot = std::strrchr(name, '.');
    zadStr stem;
    stem.Assign(name, dot != nullptr ? int(dot - name) : int(std::strlen(name)));
    return stem;
}

// The title and description of a mission file's text (up to its first zero byte).
void ParseMission(const char* text, size_t length, zadCorvathMissionInfo& out)
{
    length = strnlen(text, length);
    size_t lineEnd = 0;
    while (lineEnd < length && text[lineEnd] != '\r' && text[lineEnd] != '\n') {
        ++lineEnd;
    }
    // Replaces the default title even when the first line is empty. A text without a line end is
    // all title, and the description keeps its default.
    out.m_sTitle.Assign(text, int(lineEnd));
    if (lineEnd == length) {
        return;
    }
    size_t rest = lineEnd + 1;
    // Takes "\r\n" as one line end, so the description doesn't start with a stray line feed.
    // "Title\r\nOne~Two" gives the title "Title" and the description "One" and "Two" on separate
    // lines.
    if (text[lineEnd] == '\r' && rest < length && text[rest] == '\n') {
        ++rest;
    }
    out.m_sDescription.Assign(text + rest, int(length - rest));
    out.m_sDescription.ReplaceChars("~", '\n');
}
} // namespace

zadCorvathMissionInfoCache& MissionInfo_Cache()
{
    // Constructed on the first call, so it is ready whenever a caller asks.
    static zadCorvathMissionInfoCache sCache;
    return sCache;
}

const zadCorvathMissionInfo& zadCorvathMissionInfoCache::Get(const char* path)
{
    zadStr chosen(path);
    const int32 language = Level_Language();
    if (language != 0) {
        const zadStr variant = Level_LanguagePath(path, language);
        if (zad::cPakFile->FileExists(variant.c_str())) {
            chosen = variant;
        }
    }
    // The key is the path after the language choice. After a change of language, a map with a
    // translated file gets a second entry, and one without shares the entry of the plain path.
    if (auto* node = m_table.Find(chosen)) {
        return node->value;
    }
    zadCorvathMissionInfo record;
    record.m_sPath = chosen;
    // Defaults for a file that is missing or empty. Such a record is stored as well, so the file
    // is not tried again.
    record.m_sTitle = FileStem(chosen.c_str());
    record.m_sDescription = kNoDescription;
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(chosen.c_str(), &data, &zadTaggedMemory::FileHeap, kPakFileMaxText);
    if (size > 0 && data != nullptr) {
        ParseMission(static_cast<const char*>(data), size_t(size), record);
    }
    if (data != nullptr) {
        ZAD_FREE(data);
    }
    return m_table.Add(chosen, record)->value;
}

const zadCorvathMissionInfo& zadCorvathMissionInfoCache::GetForMap(const char* map)
{
    // "levels/<map>/<map>" with its file name replaced by its last folder's name.
    const zadStr base = zadStr("levels/") + map + "/" + map;
    // For the map "a", base is "levels/a/a", folders "levels/a" and lastFolder "a", which gives
    // "levels/a/a.mis".
    const int slash = base.LastIndexOf('/');
    const zadStr folders = base.Left(uint(slash));
    const int previous = folders.LastIndexOf('/');
    const zadStr lastFolder = folders.Substr(uint(previous + 1));
    return Get((base.Left(uint(slash + 1)) + lastFolder + ".mis").c_str());
}

void zadCorvathMissionInfoCache::PreloadAll()
{
    zadArray<zadMapInfo*> maps(64);
    zadMapInfoDefinition::GetSPLevels(maps);
    zadMapInfoDefinition::GetMPLevels(maps);
    for (uint32 i = 0; i < maps.Length(); ++i) {
        // The reference is dropped; the call only fills the table, for the language set at this
        // moment. A map listed twice is read once.
        GetForMap(maps[i]->filename.c_str());
    }
}

void zadCorvathMissionInfoCache::GetTexts(const char* path, zadStr& title, zadStr& description)
{
    const zadCorvathMissionInfo& record = Get(path);
    title = record.m_sTitle;
    description = record.m_sDescription;
}

void zadCorvathLevel::LoadMissionText(const char* path)
{
    // These are copies, so a later change of language doesn't alter them until the level's mission
    // text is loaded again.
    MissionInfo_Cache().GetTexts(path, m_missionName, m_missionDescription);
}

namespace {
// The loaded level while one is being played; null otherwise.
const zadCorvathLevel* PlayedLevel()
{
    if (GameInstance().m_gameState != GS_LEVEL) {
        return nullptr;
    }
    return zadCorvathGame::GetLevel().Get();
}

void MissionInfo_MissionName_f()
{
    // Outside a played level the command prints nothing.
    if (const zadCorvathLevel* level = PlayedLevel()) {
        zadPlatform::cApp->PrintColor(kMissionGreen, "%s\n", level->m_missionName.c_str());
    }
}

void MissionInfo_MissionDesc_f()
{
    if (const zadCorvathLevel* level = PlayedLevel()) {
        zadPlatform::cApp->PrintColor(kMissionGreen, "%s\n", level->m_missionDescription.c_str());
    }
}
} // namespace

ZAD_CMD_DEFINE(cmdMissionName, "g_missionname", MissionInfo_MissionName_f);
ZAD_CMD_DEFINE(cmdMissionDesc, "g_missiondesc", MissionInfo_MissionDesc_f);
