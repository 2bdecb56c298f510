/*
 * Reads a level's files, links its trigger areas into its groups and runs its per-tic work.
 * zadLevelFile owns a file's bytes, and zadLevelReader walks them with bounds checks, reporting
 * damage by throwing zadLevelFormatError. LoadFiles needs the level and collision files and stops
 * without them; the results of the other loaders are not looked at. Trigger areas are linked after
 * they are read, and the actor lists are checked once everything is loaded. Load, SaveState and
 * LoadState pass through the cLevelLoader pointer, and trigger work through cTriggerService.
 */
#include "game/level/corvathLevel.h"

#include "game/game.h"

#include "core/archive.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "math/matrix.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathGame.h"
#include "game/gameState/gameState.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// constinit makes these ready before any run-time initialiser, so the pointers below can be used
// from other files' static objects.
constinit zadLevelLoader sLevelLoader;
constinit zadCorvathTriggerServiceLocal sTriggerService;
} // namespace

namespace zadGame {
constinit zadLevelLoader* cLevelLoader = &sLevelLoader;
constinit zadCorvathTriggerService* cTriggerService = &sTriggerService;
} // namespace zadGame

// ---- level files ------------------------------------------------------------------------------------

zadLevelFile::~zadLevelFile()
{
    if (m_pData != nullptr) {
        ZAD_FREE(m_pData);
    }
}

bool zadLevelFile::Read(const char* path)
{
    // An object can be used for several reads: the earlier buffer is freed first, and after a
    // failure the object is empty.
    if (m_pData != nullptr) {
        ZAD_FREE(m_pData);
        m_pData = nullptr;
    }
    m_size = 0;
    void* data = nullptr;
    const int64 size = zad::cPakFile->ReadFile(path, &data, &zadTaggedMemory::FileHeap, kPakFileMaxData);
    if (size < 0) {
        // A failed read may still have handed back a buffer, which nobody else would free.
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        return false;
    }
    // The buffer now belongs to this object until the next Read or the destructor. An empty file
    // also succeeds, with size 0, and is then refused by HasHeader.
    m_pData = static_cast<uint8*>(data);
    m_size = uint64(size);
    return true;
}

bool zadLevelFile::HasHeader(const uint8* data, uint64 size, int32 version)
{
    // The order of the tests keeps memcmp away from null or short data. Eight bytes are needed:
    // four of tag and four of version.
    if (data == nullptr || size < 8 || std::memcmp(data, "TYMO", 4) != 0) {
        return false;
    }
    zadLevelReader in(data + 4, 4);
    return in.S32() == version;
}

// Does not return: it throws, so callers need no code after it. The text is cut to 511 characters.
void zadLevelReader::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    throw zadLevelFormatError{zadStr(text)};
}

void zadLevelReader::EndsEarly() const
{
    Fail("ends early at byte %llu", static_cast<unsigned long long>(m_offset));
}

// Reads a zero-terminated name and steps over its terminator: "abc" at offset 10 has length 3 and
// leaves the offset at 14. An empty name moves it by one.
zadStr zadLevelReader::String()
{
    const uint8* start = m_pData + m_offset;
    // At the end of the data memchr is not called, and null leads to the same failure as a missing
    // terminator.
    const void* end = m_offset < m_size ? std::memchr(start, 0, size_t(m_size - m_offset)) : nullptr;
    if (end == nullptr) {
        Fail("ends inside a name at byte %llu", static_cast<unsigned long long>(m_offset));
    }
    const uint64 length = uint64(static_cast<const uint8*>(end) - start);
    zadStr s;
    s.Assign(reinterpret_cast<const char*>(start), int(length));
    m_offset += length + 1;
    return s;
}

// Called before an array is sized, so that a damaged count cannot ask for more records than the
// file could hold. A minBytes of 0 turns the check off.
uint32 zadLevelReader::Count(uint32 count, uint64 minBytes, const char* what)
{
    // The product is taken in 64 bits: 0x10000000 records of 64 bytes would wrap to 0 in 32 bits
    // and pass.
    if (minBytes != 0 && uint64(count) * minBytes > Remaining()) {
        Fail("%s count %u does not fit in the %llu bytes left", what, count,
             static_cast<unsigned long long>(Remaining()));
    }
    return count;
}

// The record's name is formatted only on failure, so callers can do this for each record at little
// cost. "goal %u" with 3 gives a message starting "goal 3 holds".
void Level_RequireValues(const zadLevelValues& values, const char* recordFormat, ...)
{
    if (!values.HasNonValue()) {
        return;
    }
    char record[256];
    va_list args;
    va_start(args, recordFormat);
    std::vsnprintf(record, sizeof(record), recordFormat, args);
    va_end(args);
    zadLevelReader::Fail("%s holds %s", record, Level_NonValueText(values.NonValue()).c_str());
}

zadStr Level_NonValueText(float value)
{
    // A NaN prints without its sign.
    const double shown = std::isnan(value) ? std::fabs(double(value)) : double(value);
    return zadStr(zadStr::Format("%g, which is not a level number (finite, at most %g in size)", shown,
                                 double(kLevelValueLimit)));
}

// ---- records ----------------------------------------------------------------------------------------

zadCorvathTriggerArea::zadCorvathTriggerArea()
{
    for (zadLinkList<zadCorvathTriggerArea>& link : m_links) {
        // A list node gives its object back through Owner(), so each role's link must know its
        // area before it is added to a group's list.
        link.SetOwner(this);
    }
}

zadCorvathGroup::zadCorvathGroup() = default;
zadCorvathGroup::~zadCorvathGroup() = default;

// Gives 104681, 209362, 314043 and so on, wrapping at 32 bits. The values 0 and 0xffffffff are
// stepped over and never returned.
uint32 Level_NextDebugColour()
{
    static uint32 sCounter = 104681u;
    const uint32 colour = sCounter;
    sCounter += 104681u;
    if (sCounter == 0 || sCounter == 0xffffffffu) {
        sCounter += 104681u;
    }
    return colour;
}

zadVec3 Level_ToWorldPoint(const zadVec3& p)
{
    return Level_ToWorldPoint(p, zadCorvathGame::GetLevelAxisMatrix());
}

zadPlane Level_ToWorldPlane(const zadVec3& normal, float d)
{
    // Only the normal is turned and d is kept, which is right as long as the axis matrix neither
    // scales nor shifts.
    const zadVec3 n = Level_ToWorldPoint(normal);
    return zadPlane(n.x, n.y, n.z, d);
}

// ---- paths --------------------------------------------------------------------------------------------

zadStr Level_MapNameOfPath(const char* mapPath)
{
    const char* end = nullptr;
    // Ends with end at the last separator. For "maps/foo/foo.mxv" that is the slash before the
    // file name, and the walk back below stops at the f of the directory "foo".
    for (const char* c = mapPath; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            end = c;
        }
    }
    if (end == nullptr) {
        return zadStr();
    }
    const char* begin = end;
    while (begin > mapPath && begin[-1] != '/' && begin[-1] != '\\') {
        --begin;
    }
    zadStr name;
    name.Assign(begin, int(end - begin));
    // An invalid name becomes an empty one, so callers have a single failure value to test.
    if (!zadChangeCorvathLevel::IsValidMapName(name.c_str())) {
        return zadStr();
    }
    return name;
}

zadStr Level_PortalPath(const char* bspPath)
{
    // Swaps the extension: "maps/foo/foo.bsp" becomes "maps/foo/foo.PBS". Without a dot the new
    // extension is simply added.
    const char* dot = std::strrchr(bspPath, '.');
    zadStr path;
    path.Assign(bspPath, dot != nullptr ? int(dot - bspPath) : int(std::strlen(bspPath)));
    path += ".PBS";
    return path;
}

// ---- the level ----------------------------------------------------------------------------------------

zadCorvathLevel::zadCorvathLevel()
{
    // LoadGoals uses m_goals without a null test, so the list object must exist from the start,
    // even for a level without goals.
    m_goals.Reset(new zadCorvathGoalList());
}
zadCorvathLevel::~zadCorvathLevel()
{
    // The render table must not keep a handler for a level that is gone.
    if (m_bFilterConnected) {
        zadDelegateTable::GetRender().Remove("OnFilterChange", this);
    }
    // The players' restart points were this level's (indices saved for a load stay pending).
    if (zadGame::cLocal != nullptr) {
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_restartPoints.Clear();
        }
    }
}

bool zadCorvathLevel::Load(const zadStr& mapPath)
{
    m_mapPath = mapPath;
    m_mapName = Level_MapNameOfPath(mapPath.c_str());
    return zadGame::cLevelLoader->Load(*this, mapPath);
}

bool zadCorvathLevel::LoadFiles(const zadStr& mapPath)
{
    // The files are the map's directory plus the name of its last directory.
    const zadStr name = Level_MapNameOfPath(mapPath.c_str());
    const int slash = zadStr(mapPath).LastIndexOfAny("/\\");
    zadStr base;
    if (slash >= 0 && !name.IsEmpty()) {
        // slash + 1 keeps the separator: "maps/foo/foo.mxv" gives "maps/foo/", then "maps/foo/foo"
        // once the name is added, and file("zon") makes "maps/foo/foo.zon".
        base.Assign(mapPath.c_str(), slash + 1);
    }
    base += name;
    auto file = [&base](const char* extension) { return base + "." + extension; };

    if (!LoadLevel(file("mxv").c_str(), name.c_str())) {
        return false;
    }
    if (!LoadBSP(file("bsp").c_str())) {
        zadPlatform::cApp->Warning("zadCorvathLevel::Load - %s or %s is missing or damaged: the level has no "
                                   "collision\n",
                                   file("bsp").c_str(), Level_PortalPath(file("bsp").c_str()).c_str());
        return false;
    }
    LoadTriggerAreas(file("zon").c_str());
    // Needs both the groups and the areas just read. The links are nodes inside the areas, so the
    // area array must not be replaced afterwards without linking again.
    LinkTriggerAreas();
    LoadTriggers(file("trg").c_str());
    LoadMissionText(file("mis").c_str());
    LoadLevelText(file("txt").c_str());
    LoadMsgInfo(file("msg").c_str());
    LoadBGObjects(file("bgo").c_str());
    LoadSpotFX(file("fx").c_str());
    LoadWAT(file("wat").c_str(), false);
    LoadCameras(file("cam").c_str());
    LoadPathNodes(file("nod").c_str());
    LoadTeleporters(file("tel").c_str());
    LoadEnemies(file("nme").c_str());
    LoadExternalForce(file("gf").c_str());
    LoadPickups(file("pic").c_str());
    m_fPickupPlacementTime = 0.0f;
    LoadRestartPoints(file("stp").c_str());
    LoadRTLights(file("rtl").c_str());
    LoadGoals(file("gol").c_str());
    // Must stay last, after every actor list it looks at has been filled.
    CheckActorLists();
    return true;
}

// ---- trigger areas and actor lists ---------------------------------------------------------------------

void zadCorvathLevel::LinkTriggerAreas()
{
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        zadCorvathGroup& group = m_groups[g];
        for (uint64 a = 0; a < m_triggerAreas.Length(); ++a) {
            zadCorvathTriggerArea& area = m_triggerAreas[a];
            // Matches the group's own number, not its place in the array. An area whose group is
            // not found ends up in no list.
            if (area.m_dwGroup != uint32(group.m_number)) {
                continue;
            }
            // 0xFFFF means that no mod is set. The entries follow the order of the roles in
            // m_links: an area with only m_playerShotMod set is live for role 1 alone.
            const bool live[zadCorvathTriggerArea::kNumRoles] = {
                area.m_shipInsideMod != 0xFFFF || area.m_shipEnteredMod != 0xFFFF || area.m_shipLeftMod != 0xFFFF,
                area.m_playerShotMod != 0xFFFF,
                area.m_enemyInsideMod != 0xFFFF || area.m_enemyEnteredMod != 0xFFFF || area.m_enemyLeftMod != 0xFFFF,
                area.m_otherShotMod != 0xFFFF,
            };
            for (int32 role = 0; role < zadCorvathTriggerArea::kNumRoles; ++role) {
                if (live[role]) {
                    // Each role has its own link, so one area can be in several lists of its group
                    // at once.
                    area.m_links[role].Add(group.m_triggerAreas[role]);
                }
            }
        }
    }
}

namespace {
template <typename T>
bool HasNull(const zadFixedArray<T*>& list)
{
    for (uint64 i = 0; i < list.Length(); ++i) {
        if (list[i] == nullptr) {
            return true;
        }
    }
    return false;
}
} // namespace

void zadCorvathLevel::CheckActorLists()
{
    const char* missing = MissingActorList();
    ZAD_ASSERT_MSG(missing == nullptr, missing);
}

// Returns the text of the first failed check, or null when all lists are complete. The texts are
// literals, so CheckActorLists can hand the pointer straight to the assert.
const char* zadCorvathLevel::MissingActorList() const
{
    for (uint64 i = 0; i < m_pBGObjectActors.Length(); ++i) {
        // A refused record has no object by design.
        const bool refused = i < m_bgObjectRecords.Length() && m_bgObjectRecords[i].m_bRefused;
        // An actor beyond the end of the record list counts as not refused, so a null there is
        // reported.
        if (m_pBGObjectActors[i] == nullptr && !refused) {
            return "!m_pBGObjectActors.Contains(nullptr)";
        }
    }
    if (HasNull(m_pSpotFXActors)) {
        return "!m_pSpotFXActors.Contains(nullptr)";
    }
    if (HasNull(m_pWaterObjectActors)) {
        return "!m_pWaterObjectActors.Contains(nullptr)";
    }
    if (HasNull(m_cRTLights)) {
        return "!m_cRTLights.Contains(nullptr)";
    }
    return nullptr;
}

// ---- per tic --------------------------------------------------------------------------------------------

void zadCorvathLevel::Tick()
{
    UpdatePickupPlacement();
    zadGame::cTriggerService->ApplyTimeLimit(*this);
    zadGame::cTriggerService->ProcessEvents(*this);
    // Runs after ProcessEvents, so an area enabled here is not yet enabled for this tic's events.
    TickTriggerAreaDelays();
}

void zadCorvathLevel::TickTriggerAreaDelays()
{
    for (uint64 i = 0; i < m_triggerAreas.Length(); ++i) {
        zadCorvathTriggerArea& area = m_triggerAreas[i];
        // Counts one per tic: a delay of 2.5 goes to 1.5, 0.5 and -0.5, and the area is enabled on
        // the third tic. A delay that starts at 0 never enables it here, and a used-up delay does
        // not enable it again if it is switched off later.
        if (area.m_iEnabled == 0 && area.m_dwStartDisabled == 1 && area.m_fEnableDelay > 0.0f) {
            area.m_fEnableDelay -= 1.0f;
            if (area.m_fEnableDelay <= 0.0f) {
                area.m_iEnabled = 1;
            }
        }
    }
}

// ---- save games ------------------------------------------------------------------------------------------

void zadCorvathLevel::SaveState(zadArchive& archive)
{
    zadGame::cLevelLoader->SaveState(*this, archive);
}

bool zadCorvathLevel::LoadState(zadArchive& archive, int32 saveVersion)
{
    // The loader's result is returned as it is, so a refused save reaches the caller.
    return zadGame::cLevelLoader->LoadState(*this, archive, saveVersion);
}
