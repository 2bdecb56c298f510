// The loaded level and its loader.
//
// At most one zadCorvathLevel exists at a time, held by zadCorvathGame::GetLevel (corvathGame.h).
// The level-change state builds it and calls Load, which reads the map's files under
// "levels/<map>/<map>" in a fixed order: the geometry (".mxv", corvathLevelGeometry.cpp), the
// BSP trees and portals (".bsp" and ".PBS", corvathBSP.cpp), the trigger areas (".zon",
// corvathTriggerArea.cpp), the triggers (".trg", corvathTrigger.cpp), the mission text (".mis",
// corvathMissionInfo.cpp), the text and messages (".txt" and ".msg", corvathLevelText.cpp), then
// background objects, spot effects, water, cameras, path nodes, teleporters, enemies, external
// forces, pickups, restart points, real-time lights and goals.
// A geometry file that is missing or damaged ends the load through the game's error (a
// zadException); a missing or damaged BSP or portal file ends it with false and a warning, and
// play goes on without collision. Of the files after the messages, the background objects,
// teleporters, external forces, pickups, restart points, cameras (corvathCamera.cpp), path nodes
// (corvathPathNodes.cpp), water (corvathWater.cpp) and goals (corvathGoal.cpp) are read; the
// others' readers are stand-ins that ask for their file and report it missing as their reader will.
//
// Every level file is read whole from the package file system and checked before anything is
// kept: counts are bounded by the bytes that remain, every index is tested, trees are checked
// for cycles and depth. A damaged file is refused with a message that names it.
//
// The queries (corvathLevelQueries.cpp) answer from data prepared at load time; group numbers
// outside the level give false or a neutral value. Everything runs on the game thread.
#pragma once

#include "framework/array.h"
#include "framework/bitMask.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/refCount.h"
#include "framework/types.h"
#include "framework/uniquePtr.h"
#include "game/gameObject.h"
#include "game/level/corvathBSP.h"
#include "game/level/corvathCamera.h"
#include "game/level/corvathExternalForce.h"
#include "game/level/corvathGoal.h"
#include "game/level/corvathRegenPoint.h"
#include "game/level/corvathRestartPoint.h"
#include "game/level/corvathTeleport.h"
#include "game/level/corvathTrigger.h"
#include "game/saveManager.h"
#include "geometry/plane.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

#include <atomic>
#include <cmath>
#include <cstring>

class zadArchive;
class zadCorvathBGObject;
struct zadCorvathBGObjectInfo;
class zadCorvathSpotFX;
class zadCorvathWater;
class zadCorvathRealTimeLight;
class zadCorvathLevel;
class zadCorvathHudTriggerMsg;
class zadHudWidget;
class zadPlayer;
template <typename T>
class zadSharedPtr;

// ---- level files ------------------------------------------------------------------------------------

// One level file read whole from the package file system; the bytes are freed with the object.
class zadLevelFile {
public:
    zadLevelFile() = default;
    ~zadLevelFile();
    zadLevelFile(const zadLevelFile&) = delete;
    zadLevelFile& operator=(const zadLevelFile&) = delete;

    // False when the file cannot be found or read.
    bool Read(const char* path);
    // True when the file begins with "TYMO" and the little-endian int32 version.
    bool HasHeader(int32 version) const { return HasHeader(m_pData, m_size, version); }
    // The same for a file's bytes in memory.
    static bool HasHeader(const uint8* data, uint64 size, int32 version);

    uint8* m_pData = nullptr;
    uint64 m_size = 0;
};

// Raised by the level-file readers on a damaged file: the message says what is wrong.
struct zadLevelFormatError {
    zadStr m_message;
};

// Little-endian reads over a level file's bytes that refuse to run past the end: every read
// checks the bytes that remain and throws zadLevelFormatError instead. A run of fixed-size records
// is checked once with Take and decoded from its bytes with the Load functions.
class zadLevelReader {
public:
    zadLevelReader(const uint8* data, uint64 size) : m_pData(data), m_size(size) {}

    uint8 U8() { return *Take(1); }
    uint16 U16() { return LoadU16(Take(2)); }
    int16 S16() { return int16(U16()); }
    uint32 U32() { return LoadU32(Take(4)); }
    int32 S32() { return int32(U32()); }
    float F32() { return LoadF32(Take(4)); }
    zadVec3 Vec3() { return LoadVec3(Take(12)); }
    zadStr String();
    void Skip(uint64 n) { Take(n); }
    // The next n bytes, moving past them; throws when fewer remain.
    const uint8* Take(uint64 n)
    {
        if (m_size - m_offset < n) {
            EndsEarly();
        }
        const uint8* p = m_pData + m_offset;
        m_offset += n;
        return p;
    }
    // A count that needs at least minBytes per element in what remains; throws otherwise.
    uint32 Count(uint32 count, uint64 minBytes, const char* what);
    uint64 Remaining() const { return m_size - m_offset; }
    uint64 Offset() const { return m_offset; }
    // The bytes not read yet (Remaining() of them).
    const uint8* Here() const { return m_pData + m_offset; }
    [[noreturn]] static void Fail(const char* format, ...) ZAD_PRINTF_FMT(1, 2);

    static uint16 LoadU16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
    static uint32 LoadU32(const uint8* p)
    {
        return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
    }
    static float LoadF32(const uint8* p)
    {
        const uint32 bits = LoadU32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static zadVec3 LoadVec3(const uint8* p) { return zadVec3(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)); }

private:
    [[noreturn]] void EndsEarly() const;

    const uint8* m_pData;
    uint64 m_size;
    uint64 m_offset = 0;
};

// ---- the numbers of level files ---------------------------------------------------------------------

// The largest magnitude of a number that a level file may hold: positions, extents, plane values,
// texture coordinates, strengths and delays. Far beyond any level (floats there are 64 units
// apart), and small enough that what the game makes of such numbers stays finite: a product of
// four of them (1e36), a squared distance between two such points, a plane's value at one. A
// value that is not a number, an infinity or anything larger (3e38, whose first use overflows to
// an infinity) is refused, naming the file and the record.
constexpr float kLevelValueLimit = 1e9f;

// Whether v is finite and at most kLevelValueLimit in magnitude.
inline bool Level_IsValue(float v)
{
    return v <= kLevelValueLimit && v >= -kLevelValueLimit; // false for NaN
}
// The numbers of one record as the file holds them (level-file axes: the change of axes would
// turn an infinity into NaN), checked as they are added: the first that is not a level number is
// kept for the record's refusal.
class zadLevelValues {
public:
    zadLevelValues& operator<<(float v)
    {
        if (!m_bNonValue && !Level_IsValue(v)) {
            m_bNonValue = true;
            m_fNonValue = v;
        }
        return *this;
    }
    zadLevelValues& operator<<(const zadVec3& v) { return *this << v.x << v.y << v.z; }
    zadLevelValues& operator<<(const zadPlane& p) { return *this << p.a << p.b << p.c << p.d; }
    bool HasNonValue() const { return m_bNonValue; }
    float NonValue() const { return m_fNonValue; }

private:
    bool m_bNonValue = false;
    float m_fNonValue = 0.0f;
};

// Whether every coordinate is finite: for what is made of level numbers (bounds, orientations),
// which may lie beyond kLevelValueLimit.
inline bool Level_IsFinite(const zadVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Throws zadLevelFormatError with "<record> holds <value>, which is not a level number (...)"
// when values hold a number that is not one; the record is a printf text.
void Level_RequireValues(const zadLevelValues& values, const char* recordFormat, ...) ZAD_PRINTF_FMT(2, 3);
// The text "<value>, which is not a level number (finite, at most 1e+09 in size)".
zadStr Level_NonValueText(float value);

// ---- geometry -----------------------------------------------------------------------------------------

// The vertex the world renderer draws: 36 bytes.
struct zadCorvathLevelVertex {
    float m_position[3];
    float m_u, m_v;
    float m_normal[3];
    uint8 m_rgba[4];
};
static_assert(sizeof(zadCorvathLevelVertex) == 36, "the level vertex is 36 bytes");

struct zadCorvathVec3Record {
    float m_v[3];
};

// A run of elements that live in a store of their owner: one allocation for many runs.
template <typename T>
class zadCorvathRun {
public:
    uint64 Length() const { return m_nCount; }
    T& operator[](uint64 index)
    {
        ZAD_ASSERT(index < m_nCount);
        return m_pFirst[index];
    }
    const T& operator[](uint64 index) const
    {
        ZAD_ASSERT(index < m_nCount);
        return m_pFirst[index];
    }
    T* Data() const { return m_pFirst; }

    T* m_pFirst = nullptr;
    uint64 m_nCount = 0;
};

// The per-vertex lighting records of every group of a level, zero-filled, in one block: each
// group's two arrays are runs of it. The groups' render resources hold a count of it, so it lives
// as long as the last of them. The block comes from the system as zero pages that cost nothing
// until the lighting first writes them (most levels are loaded long before, or without, it).
class zadCorvathVertexLightingStore : public zadRefCountObject {
public:
    explicit zadCorvathVertexLightingStore(uint64 records);
    ~zadCorvathVertexLightingStore() override;
    zadCorvathVertexLightingStore(const zadCorvathVertexLightingStore&) = delete;
    zadCorvathVertexLightingStore& operator=(const zadCorvathVertexLightingStore&) = delete;

    zadCorvathVec3Record* Data() const { return m_pRecords; }
    uint64 Length() const { return m_nRecords; }

private:
    zadCorvathVec3Record* m_pRecords = nullptr;
    uint64 m_nRecords = 0;
};

// A run of one light cell's vertex list that real-time lights reached: the cell grid's index in its
// group, the first entry and the count.
struct zadCorvathLitRun {
    uint32 m_grid;
    uint32 m_first;
    uint32 m_count;
};

// The vertex and index buffers of one group.
class zadCorvathLevelRenderResource : public zadRenderResourceRefCounted<zadRenderResource> {
public:
    zadCorvathLevelRenderResource() = default;
    ~zadCorvathLevelRenderResource() override;
    // As the base's, but a command queued on the game thread holds a reference to the resource
    // until it has run: a level refused or destroyed before the render side ran the command
    // leaves no command behind that points at a freed resource.
    void BeginInitResource() override;
    // Creates the vertex buffer (stride 36, usage 1) and the 16-bit index buffer (usage 0).
    void OnRHIInit() override;
    void OnRHIRelease() override;

    zadArray<uint16> m_indices{64};
    zadArray<zadCorvathLevelVertex> m_vertices{64};
    zadArray<uint32> m_baseColours{64}; // R, G, B, A bytes
    // Two per-vertex arrays for the world renderer's lighting, sized to the vertex count and
    // zero at load: runs of the level's lighting store.
    zadCorvathRun<zadCorvathVec3Record> m_lighting;
    zadCorvathRun<zadCorvathVec3Record> m_lightingExtra;
    zadRefCountPtr<zadCorvathVertexLightingStore> m_pLightingStore;
    // The cell runs the last lighting of the group composed: the next one gives them their base
    // colours back before it composes its own, so that only reached vertices are touched.
    zadArray<zadCorvathLitRun> m_litRuns{64};
    zadStr m_name; // the MXV path
    zadRefCountPtr<zadRHIBuffer> m_pVertexBuffer;
    zadRefCountPtr<zadRHIBuffer> m_pIndexBuffer;
    uint64 m_qwReserved = 0;
    // Set when texture coordinates or colours changed; the world pass uploads them and clears it.
    bool m_bDirty = false;
};

// The texture of a run of triangles; follows r_nearestFiltering: the level's one connection to
// "OnFilterChange" calls OnFilterChange of every texture group it holds.
class zadCorvathTexGroup {
public:
    zadCorvathTexGroup() = default;
    zadCorvathTexGroup(const zadCorvathTexGroup&) = delete;
    zadCorvathTexGroup& operator=(const zadCorvathTexGroup&) = delete;

    // Sets the texture's sampler filter to nearest (2) or anisotropic (4) after r_nearestFiltering.
    void OnFilterChange();

    int32 m_iFirstIndex = 0;
    int32 m_nIndices = 0;
    zadTextureRef m_texture;
    int32 m_iTexture = -1;
    int32 m_iFlags = 0; // bit 0: translucent
};

// A polygon (vertex) animation of one cell. Its animation comes with the world renderer. A level's
// animations listen to "OnTick" of the global table: the level reader connects each on the game
// thread (ConnectTick), and destroying it disconnects it. An MX model's animations are made and
// written on the render side and never touch the table (the model connects on the game thread for
// them, see zadCorvathMXRenderResource::SyncOnGameThread).
class zadCorvathPolyAnim {
public:
    zadCorvathPolyAnim() = default;
    // Disconnects "OnTick" when connected.
    ~zadCorvathPolyAnim();
    zadCorvathPolyAnim(const zadCorvathPolyAnim&) = delete;
    zadCorvathPolyAnim& operator=(const zadCorvathPolyAnim&) = delete;

    // Game thread: connects OnTick to "OnTick" of the global table (once).
    void ConnectTick();

    // "OnTick" (polyAnim.cpp): counts the timer down and, each time it falls below 0, runs the
    // sequence program to its next frame. An animation whose program misbehaves (a sequence index
    // beyond the sequences, a jump or a counter outside the program, more than kMaxWordsPerStep
    // words without a frame) stops with a warning.
    void OnTick();
    // Runs the program from the saved position until it selects a frame (the position after it)
    // or ends (-1, state 0); -2 (state 0) when it was stopped for a fault.
    int32 RunSequence();

    static constexpr int32 kNumCounters = 8;
    static constexpr uint32 kMaxWordsPerStep = 65536;

    uint16 m_firstValue = 0; // the sequence index
    uint16 m_nFrames = 0;
    uint32 m_firstVertex = 0;
    zadFixedArray<uint16> m_vertices;
    zadFixedArray<uint32> m_frameValues; // two per frame and vertex
    const zadFixedArray<zadFixedArray<uint16>>* m_pAnimSequences = nullptr;
    uint32 m_cellIndex = 0;
    int32 m_iTriggerLink = -1; // the mod chain run when the program ends; -1 none
    int32 m_running = 0;       // the state: 1 playing, 0 stopped
    float m_fTimer = 0.0f;
    float m_fPeriod = 0.0f;
    int32 m_iProgramPosition = 0; // -1 once the program has ended
    int32 m_counters[kNumCounters] = {};
    // The frame shown (advanced by the animation's tick) and the frame last written into the
    // group's vertices by the world pass (-1: none yet).
    int32 m_iCurrentFrame = 0;
    std::atomic<int32> m_iLastWrittenFrame{-1};
    bool m_bTickConnected = false;
};

// A cell's texture groups: a run of its group's m_texGroupStore (one allocation per group, not
// one per cell).
using zadCorvathTexGroupRun = zadCorvathRun<zadCorvathTexGroup>;

// One geometry cell of a group: its texture groups and polygon animations.
class zadCorvathCellEntry {
public:
    zadCorvathTexGroupRun m_texGroups;
    zadFixedArray<zadCorvathPolyAnim> m_polyAnims;
    int32 m_flags = 0;        // bit 0: texture groups may be translucent
    uint32 m_firstVertex = 0; // the cell's first vertex in the group's vertex list
};

class zadCorvathLightCell {
public:
    zadVec3 m_origin;
    uint16 m_xCount = 0;
    uint16 m_yCount = 0;
    uint16 m_zCount = 0;
    uint32 m_firstVertex = 0;
    zadFixedArray<int32> m_values;
    zadFixedArray<int32> m_grid; // two per entry, x fastest, then y, then z
};

struct zadCorvathPortalPlane {
    int32 m_value = 0;
    zadPlane m_plane;
    float m_f[4] = {};
    int32 m_i[4] = {};
};

class zadCorvathGroupPortal;

class zadCorvathVisNode {
public:
    zadCorvathGroupPortal* m_pPortals = nullptr; // the root: its own portal; below: a group's portal array
    uint16 m_value = 0;
    zadFixedArray<zadCorvathVisNode> m_children;
};

class zadCorvathGroupPortal {
public:
    zadFixedArray<zadVec3> m_points; // world axes
    zadFixedArray<zadCorvathPortalPlane> m_planes;
    zadCorvathVisNode m_root;
    zadVec3 m_boundsMin{1e30f, 1e30f, 1e30f};
    zadVec3 m_boundsMax{-1e30f, -1e30f, -1e30f};
};

// ---- trigger areas ---------------------------------------------------------------------------------------

// A sphere (shape 0, radius m_size.x) or a convex plane volume of the level that runs mod chains
// when ships, enemies or shots move into, out of or within it.
class zadCorvathTriggerArea {
public:
    zadCorvathTriggerArea();

    // flags[0] entered, flags[1] left, flags[2] inside from start to end; whether any is set. A
    // point at exactly the radius of a sphere is outside.
    bool TestMove(bool flags[3], const zadVec3& start, const zadVec3& end) const;

    enum Role { kRoleShip, kRolePlayerShot, kRoleEnemy, kRoleOtherShot, kNumRoles };

    int32 m_iEnabled = 1;
    uint32 m_dwGroup = 0;
    uint32 m_dwStartDisabled = 0;
    float m_fEnableDelay = 0.0f;
    uint32 m_dwShape = 0;
    zadVec3 m_centre;
    zadVec3 m_size;
    zadVec3 m_boundsMin;
    zadVec3 m_boundsMax;
    zadCorvathPlaneVolume m_planes; // world axes; empty for a sphere
    uint16 m_shipInsideMod = 0xFFFF;
    uint16 m_shipEnteredMod = 0xFFFF;
    uint16 m_shipLeftMod = 0xFFFF;
    uint16 m_playerShotMod = 0xFFFF;
    int16 m_playerShotPrimaryFilter = 0;
    int16 m_playerShotSecondaryFilter = 0;
    uint16 m_enemyInsideMod = 0xFFFF;
    uint16 m_enemyEnteredMod = 0xFFFF;
    uint16 m_enemyLeftMod = 0xFFFF;
    uint16 m_otherShotMod = 0xFFFF;
    int16 m_otherShotPrimaryFilter = 0;
    int16 m_otherShotSecondaryFilter = 0;
    zadLinkList<zadCorvathTriggerArea> m_links[kNumRoles]; // in the group's list of each live role
};

// An area's saved form: one nested archive block. A damaged block is refused with a warning and
// false, and the area is left as it was; a save without planes keeps the area's planes.
void TriggerArea_Write(zadArchive& archive, const zadCorvathTriggerArea& area);
bool TriggerArea_Read(zadArchive& archive, zadCorvathTriggerArea& area);

// What the level asks of the trigger system and the trigger areas' crossing test. The defaults
// find no crossing and run nothing; the trigger system replaces them.
class zadCorvathTriggerService {
public:
    constexpr zadCorvathTriggerService() = default;
    virtual ~zadCorvathTriggerService() = default;
    zadCorvathTriggerService(const zadCorvathTriggerService&) = delete;
    zadCorvathTriggerService& operator=(const zadCorvathTriggerService&) = delete;

    // flags[0] entered, flags[1] left, flags[2] inside, for a move from start to end.
    virtual bool TestMove(const zadCorvathTriggerArea& area, bool flags[3], const zadVec3& start, const zadVec3& end)
    {
        return false;
    }
    // Runs the chain of mods that begins at mod (0xFFFF: none).
    virtual void RunMods(zadCorvathLevel& level, uint16 mod) {}
    virtual void ApplyTimeLimit(zadCorvathLevel& level) {}
    virtual void ProcessEvents(zadCorvathLevel& level) {}
};

// The service of the game: the areas' own crossing test and the level's trigger system.
class zadCorvathTriggerServiceLocal : public zadCorvathTriggerService {
public:
    constexpr zadCorvathTriggerServiceLocal() = default;

    bool TestMove(const zadCorvathTriggerArea& area, bool flags[3], const zadVec3& start, const zadVec3& end) override;
    void RunMods(zadCorvathLevel& level, uint16 mod) override;
    void ApplyTimeLimit(zadCorvathLevel& level) override;
    void ProcessEvents(zadCorvathLevel& level) override;
};

// ---- level text and messages ---------------------------------------------------------------------------------

// Languages of the level text: 0 English, 1 French, 2 German, 3 Italian, 4 Spanish.
constexpr int32 kNumLevelLanguages = 5;
// Sound-shader reference number of a shown level message.
constexpr int32 kLevelMessageSound = 39;

// One language's text file, split into its non-empty lines.
class zadCorvathLevelText {
public:
    zadFixedArray<char> m_buffer;       // the file and a zero byte; the separators zeroed
    zadArray<const char*> m_aLines{64}; // into m_buffer
};

struct zadCorvathLevelMessage {
    bool m_bShown = false;         // a once-only message has been shown
    int32 m_iFirstShownOrder = -1; // its place among first showings
    int32 m_iOnceOnly = 0;
    int32 m_iIndex = 0; // also its line in the text tables
};

// ---- groups -----------------------------------------------------------------------------------------

struct zadCorvathPlayerStart {
    zadVec3 m_position;
    zadVec3 m_direction;
    zadVec3 m_direction2;
    int16 m_group = 0;
    int16 m_value = 0;
};

struct zadCorvathPolyAnimLink {
    uint32 m_group = 0;
    uint32 m_cell = 0;
    uint32 m_anim = 0;
    uint32 m_value = 0;
};

class zadCorvathObject;
class zadCorvathPathNode;

// What the per-tic queries of moving objects (PointInGroupBounds, GroupAfterMove) read of a room,
// in a small record of its own: its bounds with the containment margin added, and where the
// planes of its movement portals stand in the level's m_portalPlanes (in the order of its portal
// list). A particle's room checks then touch this record and one run of planes instead of the
// large group and portal records.
//
// The interior is a box within the room's bounds that lies at least a unit in front of each of
// those planes (empty, its minimum above its maximum, when the room has no bounds of its own or
// its centre is not so placed): a move of the room that ends in it crosses no portal, so the
// room is the same and the end within its bounds, without a plane read.
struct zadCorvathRoomRecord {
    zadVec3 m_centre;
    zadVec3 m_reach; // the half extents plus the margin PointInGroupBounds allows
    uint32 m_firstPortalPlane = 0;
    uint32 m_portalPlaneCount = 0;
    zadVec3 m_interiorMin{1.0f, 1.0f, 1.0f};
    zadVec3 m_interiorMax{0.0f, 0.0f, 0.0f};
};

// One room of the level, named everywhere by its number.
class zadCorvathGroup {
public:
    zadCorvathGroup();
    ~zadCorvathGroup();
    zadCorvathGroup(const zadCorvathGroup&) = delete;
    zadCorvathGroup& operator=(const zadCorvathGroup&) = delete;

    zadFixedArray<zadCorvathCellEntry> m_texGroupList;
    zadFixedArray<zadCorvathTexGroup> m_texGroupStore; // the cells' texture groups, cell by cell
    zadFixedArray<zadCorvathLightCell> m_cells;
    zadFixedArray<uint32> m_colourGrid;
    zadFixedArray<zadCorvathGroupPortal> m_portals;
    zadFixedArray<uint16> m_neighbours;
    zadFixedArray<uint16> m_directVisibility;
    zadFixedArray<uint16> m_thirdList;
    zadStr m_name;
    zadVec3 m_centre;
    zadVec3 m_halfExtents;
    zadVec3 m_boundsMin{1e30f, 1e30f, 1e30f};
    zadVec3 m_boundsMax{-1e30f, -1e30f, -1e30f};
    uint32 m_debugColour = 0xff000000u;
    zadRenderResourceRef<zadCorvathLevelRenderResource> m_renderResource;
    float m_fCellSpacing = 0.0f;
    zadBitMask m_visibleGroups;
    zadFixedArray<float> m_soundDistances;
    zadVec3 m_up{0.0f, 0.0f, 1.0f};
    int32 m_number = 0;
    zadLinkList<zadCorvathObject> m_objects;
    // The water type and factor lie just before the water list, whose head comes first of the
    // kind lists: the in-water test of a moving object reads one small span of the group.
    int32 m_waterType = 0;
    float m_fWaterFactor = 0.0f;
    // The objects of m_objects of the kinds that per-tic queries look for (every water object,
    // every pickup, and every object a line trace can hit: background objects, enemies, ships and
    // particle objects), in the order m_objects holds them: an object of such a kind is linked
    // into both lists through the same group link (zadCorvathObject::LinkToGroups).
    static constexpr int32 kKindWater = 0;
    static constexpr int32 kKindPickups = 1;
    static constexpr int32 kKindTraced = 2;
    static constexpr int32 kNumKindLists = 3;
    zadLinkList<zadCorvathObject> m_kindLists[kNumKindLists];
    zadFixedArray<zadCorvathGroup*> m_directVisibilityGroups;
    uint32 m_groupColour = 0xff000000u;
    uint8 m_bVisited = 0;
    uint8 m_rendererFlag = 0;
    // Some real-time light reached one of the group's cells since its colours were last restored
    // (set by the lighting jobs, which only ever set it).
    bool m_bLightTouched = false;
    zadLinkList<zadCorvathTriggerArea> m_triggerAreas[zadCorvathTriggerArea::kNumRoles];
    zadLinkList<zadCorvathTeleporter> m_teleporters;             // the head: the teleporter loaded last
    zadLinkList<zadCorvathPathNode> m_pathNodes;                 // the head: the valid node read last
    zadLinkList<zadCorvathExternalForce> m_externalForces;       // the head: the force loaded last
    zadArray<const zadCorvathRestartPoint*> m_restartPoints{64}; // load order
    float m_fWaterLevel = -1e30f;
    uint32 m_waterColour = 0;
    uint8 m_lastByte = 0;
};

// ---- path nodes ---------------------------------------------------------------------------------------

// One node of the level's path network. Links point into the manager's node array. The queries
// answer null at once while the current level's node manager is not loaded; they consider only
// usable links: not disabled, and sharing a bit of their mask with the given mask.
class zadCorvathPathNode {
public:
    static constexpr uint16 kFlagDisabled = 0x20;
    static constexpr uint16 kFlagProbeObjects = 0x40; // the floor probe also hits objects

    zadCorvathPathNode() { m_groupLink.SetOwner(this); }
    zadCorvathPathNode(const zadCorvathPathNode&) = delete;
    zadCorvathPathNode& operator=(const zadCorvathPathNode&) = delete;

    bool IsDisabled() const { return (m_flags & kFlagDisabled) != 0; }
    bool IsUsable(int32 mask) const { return !IsDisabled() && (m_linkMask & mask) != 0; }

    // This node for a null target or this one; else the usable link nearest to target (by the
    // distance table, unreachable links passed over; the first on a tie), or null.
    zadCorvathPathNode* NextNodeToward(int32 mask, const zadCorvathPathNode* target);
    // This node for a null target or this one; else the link farthest from target among the
    // links that are not disabled, or null when that link's mask does not match.
    zadCorvathPathNode* NextNodeAwayFrom(int32 mask, const zadCorvathPathNode* target);
    // The first usable link other than exclude, or null.
    zadCorvathPathNode* FirstOtherLink(int32 mask, const zadCorvathPathNode* exclude);
    // The first usable link that is none of a-d; else the first usable link; else this node.
    zadCorvathPathNode* NextLinkAvoiding(int32 mask, const zadCorvathPathNode* a, const zadCorvathPathNode* b,
                                         const zadCorvathPathNode* c, const zadCorvathPathNode* d);
    // Each usable link that is none of a-c is taken when a draw of RandMax(links / 2) gives 0 (no
    // draw when links / 2 is 0); else as NextLinkAvoiding with a-c.
    zadCorvathPathNode* RandomLinkAvoiding(int32 mask, const zadCorvathPathNode* a, const zadCorvathPathNode* b,
                                           const zadCorvathPathNode* c);

    bool m_bValid = false; // the node lies in a group (its own or the one found for it)
    uint16 m_flags = 0;
    int32 m_group = 0;
    zadVec3 m_position;
    zadVec3 m_floorPoint; // 75 units above the floor below the node (the position without a floor)
    float m_fValue = 0.0f;
    int32 m_index = 0;    // position in the manager's array
    int32 m_linkMask = 0; // which movers may use the node
    zadArray<zadCorvathPathNode*> m_links{8};
    zadLinkList<zadCorvathPathNode> m_groupLink; // in its group's m_pathNodes
};

// The level's path nodes (the NOD file) and the table of shortest travel distances between every
// pair of them (-1: unreachable), built once at load with one Dijkstra search per node over the
// links whatever their flags and masks.
class zadCorvathNodeManager {
public:
    // The most nodes a NOD file may hold: their table takes N * N floats (64 MiB at this count).
    static constexpr uint32 kMaxNodes = 4096;

    zadCorvathNodeManager() = default;
    ~zadCorvathNodeManager() { Clear(); }
    zadCorvathNodeManager(const zadCorvathNodeManager&) = delete;
    zadCorvathNodeManager& operator=(const zadCorvathNodeManager&) = delete;

    // Not loaded, no nodes, no table (the nodes leave their group lists).
    void Clear();
    // The body of a NOD file (after its header) for level: throws zadLevelFormatError for a
    // damaged file; false without reading for a level without groups.
    bool LoadFromFile(zadLevelReader& in, zadCorvathLevel& level);
    // Rebuilds the distance table from the nodes' links.
    void BuildDistanceTable();
    // The node at index, or null outside the array.
    zadCorvathPathNode* Find(int32 index);
    // distances[from][to]; -1 outside the table.
    float Distance(int32 from, int32 to) const
    {
        if (from < 0 || to < 0 || uint64(from) >= m_distances.Length() ||
            uint64(to) >= m_distances[uint64(from)].Length()) {
            return -1.0f;
        }
        return m_distances[uint64(from)][uint64(to)];
    }
    // Sets or clears the disabled flag of the first node whose index is number; nothing while not
    // loaded or for a number no node has.
    void SetNodeDisabled(int32 number, bool disabled);
    // Points every slot that Archive_ReadPathNode left pending at its node of this manager and
    // empties the list. An index the manager does not have leaves its slot null; false then.
    bool ResolvePendingNodeRefs();

    bool m_bLoaded = false;
    zadFixedArray<zadCorvathPathNode> m_nodes;
    zadFixedArray<zadFixedArray<float>> m_distances;
};

// Save-game form of a node pointer: one block holding a nested archive with one int32 block, the
// node's index or -1 for none.
void Archive_WritePathNode(zadArchive& archive, const zadCorvathPathNode* node);
// Takes the saved index: -1 leaves node as it is; any other index is recorded as a pending
// reference of the slot, which zadCorvathNodeManager::ResolvePendingNodeRefs fills in (the level
// restore runs it once the level's nodes are back). A missing or damaged block fails the archive
// and leaves node alone.
void Archive_ReadPathNode(zadArchive& archive, zadCorvathPathNode*& node);
// Forgets the pending references of slots in [begin, end): their owner is going away.
void Archive_DropPendingPathNodes(const void* begin, const void* end);
// The number of pending references (tests).
uint32 Archive_PendingPathNodeCount();
// The manager's saved form (one block) and its reading; the links stay pending. False with the
// archive failed for a damaged block (the manager then holds nothing).
void Archive_WriteNodeManager(zadArchive& archive, const zadCorvathNodeManager& manager);
bool Archive_ReadNodeManager(zadArchive& archive, zadCorvathNodeManager& manager, zadCorvathLevel& level);

// ---- the level ----------------------------------------------------------------------------------------

class zadCorvathLevel {
public:
    zadCorvathLevel();
    ~zadCorvathLevel();
    zadCorvathLevel(const zadCorvathLevel&) = delete;
    zadCorvathLevel& operator=(const zadCorvathLevel&) = delete;

    // Loads the map at mapPath ("levels/<map>/<map>") through the level loader
    // (zadGame::cLevelLoader, which runs LoadFiles). Throws zadException when the geometry file
    // is missing or damaged; false when the BSP or portal file is.
    bool Load(const zadStr& mapPath);
    // The load driver: every file of the map in the fixed order.
    bool LoadFiles(const zadStr& mapPath);
    // The level's part of a save game: one nested archive block appended to archive (the level
    // loader's SaveState, by default WriteState).
    void SaveState(zadArchive& archive);
    // Rebuilds this new, empty level from the next block of archive (the level loader's
    // LoadState, by default ReadState): the files that never change in play are read again, the
    // rest comes from the save. saveVersion is the save's (zadSaveManager::MakeVersion): the
    // groups' visited flags and water come only from saves newer than 1.4.0.
    bool LoadState(zadArchive& archive, int32 saveVersion = zadSaveManager::kCurrentVersion);
    void WriteState(zadArchive& archive) const;
    // A save is outside input: a damaged or short block, a map name the level-change state would
    // not accept, a group count other than the level's or an index outside its array refuses the
    // restore with a warning and false; what the restore had put into the level is taken out
    // again. A map whose geometry file is missing raises the game's error, as a level change does.
    bool ReadState(zadArchive& archive, int32 saveVersion);
    // The level's work once per game tic, after the game objects.
    void Tick();
    void TickTriggerAreaDelays();

    // The geometry file; raises the game's error when it is missing or damaged.
    bool LoadLevel(const char* path, const char* mapName);
    // The BSP file, then the portal file (its path's extension replaced by ".PBS"); false with a
    // warning for a damaged file, false without one for a missing file.
    bool LoadBSP(const char* path);
    bool LoadPortals(const char* bspPath);

    // The ZON file into m_triggerAreas; false with a warning for a missing, mismatching or damaged
    // file (an area in a group the level does not have is damage), which leaves no areas. An area
    // whose numbers are not level numbers (Level_IsValue) is refused alone with a warning: it
    // keeps its index (triggers name areas by it) but is switched off and runs no mod.
    bool LoadTriggerAreas(const char* path);
    bool LoadTriggerAreasFromMemory(const uint8* data, uint64 size, const char* path);
    // The TRG file into m_triggerSystem (zadCorvathTriggerSystem::LoadTriggers).
    bool LoadTriggers(const char* path);
    // The title and description of the mission text cache's record for path.
    void LoadMissionText(const char* path);
    // The TXT file of each language (the English one at path, the others in the language folders
    // beside it) into m_levelText; a missing or empty file leaves its table empty. Whether the
    // English file was found.
    bool LoadLevelText(const char* path);
    // The MSG file into m_msgInfos; false with a warning for a missing, mismatching or damaged
    // file, which leaves no messages.
    bool LoadMsgInfo(const char* path);
    bool LoadMsgInfoFromMemory(const uint8* data, uint64 size, const char* path);

    // ---- level messages (corvathLevelText.cpp) ----
    // Shows message index to the local players in play, with sound 39 and a green console line;
    // a once-only message only the first time.
    void ShowLevelMessage(uint32 index);
    // The message's line in the language of g_language (English when that table is empty); "\n"
    // past the end of the table.
    const char* GetLevelMessageText(uint32 index) const;
    // Puts the text, key names filled in, on the trigger-message widget of every local player in
    // play (state 3, with a ship).
    static void ShowTextToLocalPlayers(const char* text);
    // The text in the engine's single-byte form with "$key_rear_view$", "$key_automap$" and
    // "$keys$" replaced by the bound keys' (or buttons') names.
    static zadStr SubstituteKeyBindings(const char* text);
    // The player's trigger-message widget, held by hold while it is used; null when the widget
    // is gone or of another class.
    static zadCorvathHudTriggerMsg* GetTriggerMsgWidget(const zadPlayer& player, zadSharedPtr<zadHudWidget>& hold);

    // The BGO file into m_bgObjectRecords and m_pBGObjectActors (bgObject.h): a missing file is a
    // level without them (true); a mismatching or damaged one warns and gives false.
    bool LoadBGObjects(const char* path);
    // The FX file (corvathSpotFX.cpp) into m_pSpotFXActors: false with a warning for a missing,
    // mismatching or damaged file, which leaves no spot effects.
    bool LoadSpotFX(const char* path);
    bool LoadSpotFXFromMemory(const uint8* data, uint64 size, const char* path);
    // The WAT file: the groups' water types and colours, then (unless restoring) the water
    // objects. A missing file is a level without water (true); a mismatching or damaged one (group
    // entries or water in groups beyond the level's, a grid of fewer than 2 points on an axis or
    // more than 65536 points, a number that is not a level number, a count beyond the bytes) warns,
    // changes nothing and gives false.
    bool LoadWAT(const char* path, bool restore);
    bool LoadWATFromMemory(const uint8* data, uint64 size, const char* path, bool restore);
    // The CAM file into m_cameras (no camera active): a missing file is a level without cameras
    // (true); a mismatching or damaged one (a count beyond the bytes, a group the level does not
    // have, a number that is not a level number) warns, leaves none and gives false.
    bool LoadCameras(const char* path);
    bool LoadCamerasFromMemory(const uint8* data, uint64 size, const char* path);
    // Switch camera index; nothing for an index the level does not have. Enabling makes it the
    // active camera (the secondary-weapon camera lets its projectile go).
    void EnableCamera(uint64 index);
    void DisableCamera(uint64 index);
    // The NOD file into m_nodeManager: a missing file is a level without nodes (true); a
    // mismatching or damaged one (a count beyond the bytes or above kMaxNodes, a link to a node
    // the file does not have) warns, leaves none and gives false.
    bool LoadPathNodes(const char* path);
    bool LoadPathNodesFromMemory(const uint8* data, uint64 size, const char* path);
    // The TEL, GF and STP files (corvathTeleport.cpp, corvathExternalForce.cpp,
    // corvathRestartPoint.cpp): a missing file is a level without them (true); a mismatching or
    // damaged one warns, leaves none and gives false.
    bool LoadTeleporters(const char* path);
    bool LoadTeleportersFromMemory(const uint8* data, uint64 size, const char* path);
    bool LoadEnemies(const char* path);
    bool LoadExternalForce(const char* path);
    bool LoadExternalForceFromMemory(const uint8* data, uint64 size, const char* path);
    bool LoadPickups(const char* path);

    // ---- multiplayer pickup placement (corvathRegenPoint.h) ----
    // The tic's step: the cool-down, the flag or bounty, then the oldest queued pickup a point
    // takes. Only on the authoritative side and in a multiplayer mode.
    void UpdatePickupPlacement();
    // Queues a pickup that left play for placement (nothing on a client or in single player).
    void QueuePickupPlacement(zadCorvathPickup* pickup);
    // Makes a pickup at a random free point; false when no point may take it now. True without
    // making one when the class or definition is missing (the record is dropped).
    bool PlacePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo);
    // PlacePickup with the definition and class of className; false when either is missing.
    bool PlacePickupByClassName(const zadStr& className);
    // Permutes the points' places with the process-wide Mersenne Twister.
    void ShuffleRegenPoints();
    bool LoadRestartPoints(const char* path);
    bool LoadRestartPointsFromMemory(const uint8* data, uint64 size, const char* path);

    // ---- teleporters, external forces, restart points ----
    // Moves object to a destination when its last move, from previousPosition, entered an
    // active teleporter of group; whether it did.
    bool TryTeleport(zadCorvathObject* object, const zadVec3& previousPosition, int32 group);
    // Switches teleporter index on or off; nothing for an index the level does not have.
    void EnableTeleporter(uint64 index);
    void DisableTeleporter(uint64 index);
    // Adds what the forces of group do to a move start -> end to push and damage; whether any
    // acted. Nothing for a group the level does not have.
    bool ApplyExternalForces(const zadVec3& start, const zadVec3& end, int32 group, zadVec3& push, float& damage);
    // Switches force index on or off; nothing for an index the level does not have.
    void SetExternalForceDisabled(uint64 index, bool disabled);
    // Empties the teleporters, forces and restart points (with the groups' lists).
    void ClearTeleporters();
    void ClearExternalForces();
    void ClearRestartPoints();
    // Puts the teleporters, forces and restart points into their groups' lists (the loaders and
    // the restore of a saved state); each record's group must be one the level has.
    void LinkTeleporters();
    void LinkExternalForces();
    void LinkRestartPoints();
    // The RTL file (corvathRealTimeLight.cpp) into m_cRTLights: false with a warning for a
    // missing, mismatching or damaged file, which leaves no lights.
    bool LoadRTLights(const char* path);
    // The GOL file into m_goals: a missing file is a level without goals (true); a mismatching or
    // damaged one (a count beyond the bytes, a group the level does not have, a number that is not
    // a level number) warns, leaves none and gives false. Clears the team counts and goals.
    bool LoadRTLightsFromMemory(const uint8* data, uint64 size, const char* path);
    bool LoadGoals(const char* path);
    bool LoadGoalsFromMemory(const uint8* data, uint64 size, const char* path);

    void LinkTriggerAreas();
    // Reports null entries of the four actor lists through the assertion handler.
    void CheckActorLists();
    // The first actor list with an entry that no actor filled (a refused background-object
    // record aside), or null: a restored level whose saved lengths ask for more actors than the
    // save restored.
    const char* MissingActorList() const;

    // ---- queries (corvathLevelQueries.cpp) ----
    uint32 GroupCount() const { return uint32(m_groups.Length()); }
    // Within the group's bounds widened by a margin of 25 units. Inline for the objects that ask
    // every tic: the room's compact record when it is made for these groups, else the group.
    bool PointInGroupBounds(const zadVec3& p, uint32 group) const
    {
        if (group < m_roomBoundsGroups && m_roomBoundsGroups == m_groups.Length()) {
            const zadCorvathRoomRecord& r = m_roomRecords[group];
            return std::fabs(p.x - r.m_centre.x) <= r.m_reach.x && std::fabs(p.y - r.m_centre.y) <= r.m_reach.y &&
                   std::fabs(p.z - r.m_centre.z) <= r.m_reach.z;
        }
        return PointInGroupOwnBounds(p, group);
    }
    // Within the interior of the group's compact record (see zadCorvathRoomRecord): a move of the
    // group ending at p stays in the group and within its bounds. False for groups outside the
    // level, and while the records are not made for the level's groups.
    bool PointInRoomInterior(const zadVec3& p, int32 group) const
    {
        if (uint32(group) >= m_roomBoundsGroups || m_roomBoundsGroups != m_groups.Length()) {
            return false;
        }
        // (There are at least m_roomBoundsGroups records.)
        const zadCorvathRoomRecord& r = m_roomRecords.Data()[uint32(group)];
        return p.x >= r.m_interiorMin.x && p.x <= r.m_interiorMax.x && p.y >= r.m_interiorMin.y &&
               p.y <= r.m_interiorMax.y && p.z >= r.m_interiorMin.z && p.z <= r.m_interiorMax.z;
    }
    // The same test on the group's own fields.
    bool PointInGroupOwnBounds(const zadVec3& p, uint32 group) const;
    bool PointInGroup(const zadVec3& p, uint32 group) const;
    uint32 FindGroupOfPoint(const zadVec3& p) const;
    bool IsGroupVisible(uint32 fromGroup, uint32 toGroup) const;
    bool IsGroupVisibleToAnyPlayer(uint32 group) const;
    bool IsGroupVisibleToLocalPlayers(uint32 group) const;
    // Water (corvathWater.cpp): whether the point is in water (a group of water type 2, or under
    // the surface of a water object of the group), its water factor or the water's damage added
    // to *factor; and the first crossing of a water surface of the group along move from start
    // (a strength above 0 pushes the surface). False for groups outside the level.
    bool IsPointInWater(const zadVec3& point, int32 group, float* factor = nullptr) const
    {
        // Most rooms hold no water: answered inline from the group's water fields.
        // (A negative group is a uint32 beyond every count.)
        if (uint64(uint32(group)) >= m_groups.Length()) {
            return false;
        }
        const zadCorvathGroup& g = m_groups.Data()[uint32(group)];
        if (g.m_waterType != 2 && g.m_kindLists[zadCorvathGroup::kKindWater].IsEmpty()) {
            return false;
        }
        return IsPointInGroupWater(point, g, factor);
    }
    bool IsPointInGroupWater(const zadVec3& point, const zadCorvathGroup& g, float* factor) const;
    bool TraceWater(const zadVec3& start, const zadVec3& move, int32 group, zadVec3& hitPoint, float strength);
    // Starts filling or draining water object index; nothing for an index the level does not have.
    void FillWater(uint64 index);
    void DrainWater(uint64 index);
    // 0 for groups outside the level.
    float GetGroupSoundDistance(uint32 fromGroup, uint32 toGroup) const;
    bool CheckShipTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group);
    bool CheckPlayerShotTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group, int32 weaponKind,
                                     int32 weaponNumber);
    bool CheckTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group);
    bool CheckOtherShotTriggerAreas(const zadVec3& start, const zadVec3& end, uint32 group, int32 weaponKind,
                                    int32 weaponNumber);
    void EnablePolyAnim(uint32 link);
    void DisablePolyAnim(uint32 link);
    // Switch spot effect or real-time light index; nothing for an index the level does not have.
    void StartSpotFX(uint32 index);
    void StopSpotFX(uint32 index);
    void EnableLight(uint32 index);
    void DisableLight(uint32 index);
    void EnableTriggerArea(uint32 index);
    void DisableTriggerArea(uint32 index);
    void StartBGObject(uint32 index);
    void StopBGObject(uint32 index);

    zadStr m_missionName;
    zadStr m_missionDescription;
    zadStr m_mapPath; // "levels/<map>/<map>", as the level-change state gave it
    zadFixedArray<zadCorvathGroup> m_groups;
    zadFixedArray<zadCorvathPlayerStart> m_playerStarts;
    zadStr m_mapName; // the map's name ("alpha"); only ever a name the level-change state accepts
    zadArray<zadStr> m_textureNames{64};
    zadFixedArray<zadFixedArray<uint16>> m_animSequences;
    zadFixedArray<zadCorvathPolyAnimLink> m_polyAnimLinks;
    bool m_bBSPLoaded = false;
    zadFixedArray<zadCorvathBSPTree> m_bspTrees;
    uint32 m_dwBSPNodeCount = 0;
    bool m_bPortalsLoaded = false;
    zadFixedArray<zadCorvathBSPPortalList> m_portals;
    // The rooms' compact records (one per group or portal list, whichever are more) and the
    // movement portals' planes, group by group. Made from m_groups and m_portals by
    // BuildRoomRecords, which the geometry and portal readers call whenever they change either;
    // m_roomBoundsGroups is the group count the bounds were taken from (the queries read the
    // groups themselves when it differs).
    zadFixedArray<zadCorvathRoomRecord> m_roomRecords;
    zadFixedArray<zadPlane> m_portalPlanes;
    uint64 m_roomBoundsGroups = 0;
    void BuildRoomRecords();
    // The BGO file's records (each object points at its own) and objects, both in file order; an
    // entry of a refused record is null.
    zadFixedArray<zadCorvathBGObjectInfo> m_bgObjectRecords;
    zadFixedArray<zadCorvathBGObject*> m_pBGObjectActors;
    // The background object the player must defend (trigger events 29 and 30), counted; the
    // defend tracker draws its shield, and the single-player mode ends the game when it is lost
    // and then drops it.
    zadGameObjectRef m_defendObjective;
    zadFixedArray<zadCorvathSpotFX*> m_pSpotFXActors;
    zadFixedArray<zadCorvathTriggerArea> m_triggerAreas;
    zadCorvathTriggerSystem m_triggerSystem;
    zadFixedArray<zadCorvathWater*> m_pWaterObjectActors;
    float m_fPickupPlacementTime = 0.0f;
    zadCorvathRegenPointList m_regenPoints; // the PIC file's points, in file order
    zadCorvathPickupPlacementList m_pickupPlacements; // pickups waiting for a point, oldest first
    zadFixedArray<zadCorvathRealTimeLight*> m_cRTLights;
    zadCorvathLevelText m_levelText[kNumLevelLanguages];
    zadFixedArray<zadCorvathLevelMessage> m_msgInfos;
    int32 m_iShownCount = 0;      // messages shown at least once
    int32 m_iHistoryPosition = 0; // the message history's place (no step moves it yet)
    int32 m_levelCompleted = 0;   // 1 once the level is completed
    zadCorvathNodeManager m_nodeManager;
    zadFixedArray<zadCorvathTeleporter> m_teleporters;
    zadFixedArray<zadCorvathExternalForce> m_externalForces;
    zadFixedArray<zadCorvathRestartPoint> m_restartPoints;
    zadFixedArray<zadCorvathCamera> m_cameras;
    zadCorvathCamera* m_pActiveCamera = nullptr; // the active picture-in-picture camera, not owned
    // The goal zones of the flag games; never null (an empty list until the goals are read).
    zadUniquePtr<zadCorvathGoalList> m_goals;
    zadCorvathTeamGoal m_teamGoals[4];

    // "OnFilterChange" (r_nearestFiltering): every texture group refilters its texture.
    // The value the game glue raised the event with; the texture groups read the cvar itself.
    void OnFilterChange(bool& nearest);

private:
    // Connected to "OnFilterChange" while the level has texture groups.
    bool m_bFilterConnected = false;

    void ReadGeometry(zadLevelReader& in, const char* path, const char* mapName);
    // The saved blocks after the map name (ReadState); what is damaged, or null.
    const char* ReadSavedRecords(zadArchive& state, int32 saveVersion);
    void ReadBSPTree(zadLevelReader& in, zadCorvathBSPTree& tree, int32 group);
};

// Every zadCorvathObject linked into the groups of a group's direct-visibility list, group by
// group in list order and each group's object list in order; Next gives null at the end. Links
// without an owner are passed over. The lists must not change during the walk.
class zadCorvathGroupObjectIterator {
public:
    // Every object of the groups group sees; with a kind (zadCorvathGroup::kKindPickups, ...) only
    // the objects of that kind, in the same order.
    explicit zadCorvathGroupObjectIterator(const zadCorvathGroup& group, int32 kind = -1)
        : m_group(group), m_kind(kind >= 0 && kind < zadCorvathGroup::kNumKindLists ? kind : -1)
    {
    }
    // Inline: per-tic walks (a ship's pickups) pass most objects over after one distance test.
    zadCorvathObject* Next()
    {
        for (;;) {
            if (m_pHead != nullptr) {
                m_pNode = m_pNode->Next();
                if (m_pNode != m_pHead) {
                    if (m_pNode->Owner() != nullptr) {
                        return m_pNode->Owner();
                    }
                    continue;
                }
                m_pHead = nullptr;
                ++m_iList;
            }
            if (m_iList >= m_group.m_directVisibilityGroups.Length()) {
                return nullptr;
            }
            const zadCorvathGroup& next = *m_group.m_directVisibilityGroups[m_iList];
            m_pHead = m_kind < 0 ? &next.m_objects : &next.m_kindLists[m_kind];
            m_pNode = m_pHead;
        }
    }

private:
    const zadCorvathGroup& m_group;
    int32 m_kind = -1;
    uint64 m_iList = 0;
    const zadLinkList<zadCorvathObject>* m_pHead = nullptr;
    const zadLinkList<zadCorvathObject>* m_pNode = nullptr;
};

// The map name of a map path: the name of its last directory ("levels/alpha/alpha" and
// "levels/alpha/" give "alpha"); empty when the path has no directory or the name is not one the
// level-change state accepts.
zadStr Level_MapNameOfPath(const char* mapPath);
// The portal file's path: from the BSP path's last '.' on replaced by ".PBS" (appended when the
// path has no '.').
zadStr Level_PortalPath(const char* bspPath);
// A position of a level file in world axes: p times the level axis matrix, (x, z, y).
zadVec3 Level_ToWorldPoint(const zadVec3& p);
// The same with the matrix given (zadCorvathGame::GetLevelAxisMatrix), for readers of many points.
inline zadVec3 Level_ToWorldPoint(const zadVec3& p, const zadMatrix& m)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}
// A plane of a level file in world axes: the normal through the level axis matrix, d as read.
zadPlane Level_ToWorldPlane(const zadVec3& normal, float d);
// P = a uint16 count and P planes of four float32 (normal in level-file axes, d) into volume;
// throws zadLevelFormatError when the file is shorter than its count says.
// The planes' numbers go to values as the file holds them.
void Level_ReadPlanes(zadLevelReader& in, zadCorvathPlaneVolume& volume, const char* what, zadLevelValues& values);
// A plane volume's saved form: one nested archive with one 16-byte block per plane. Reading gives
// the saved planes in out (empty for none); false (the archive failed) for a damaged block.
void Archive_WritePlanes(zadArchive& archive, const zadCorvathPlaneVolume& volume);
bool Archive_ReadPlanes(zadArchive& archive, zadFixedArray<zadPlane>& out);
// The language of the level texts: g_language when it is 0-4, else 0 (English).
int32 Level_Language();
// path with the folder of language (1 "fr", 2 "de", 3 "it", 4 "es") put before its file name;
// path itself for language 0 and values outside 0-4.
zadStr Level_LanguagePath(const char* path, int32 language);
// Appends the level's debug commands (corvathLevelDebug.cpp) to the command list; once per
// process. The game's start-up calls it: nothing registers them statically, since a program keeps
// only the units of a static library that it calls.
void Level_RegisterDebugCommands();
// The counter behind the groups' debug colours; starts at 104681.
uint32 Level_NextDebugColour();
// The texel fix-up of one triangle (the level's and the models'): corners v in index-list order,
// original their u and v as the file has them, the texture's width and height; thin triangles
// whose edges span fewer than 2 texels are inset by half a texel.
void Level_FixTriangleTexCoords(zadCorvathLevelVertex* v[3], const float original[3][2], float width, float height);

// What loads, saves, restores and ticks the level record. The default runs the level's own
// driver; tests replace it.
class zadLevelLoader {
public:
    constexpr zadLevelLoader() = default;
    virtual ~zadLevelLoader() = default;
    zadLevelLoader(const zadLevelLoader&) = delete;
    zadLevelLoader& operator=(const zadLevelLoader&) = delete;

    virtual bool Load(zadCorvathLevel& level, const zadStr& mapPath) { return level.LoadFiles(mapPath); }
    virtual void SaveState(zadCorvathLevel& level, zadArchive& archive) { level.WriteState(archive); }
    virtual bool LoadState(zadCorvathLevel& level, zadArchive& archive, int32 saveVersion)
    {
        return level.ReadState(archive, saveVersion);
    }
    virtual void Tick(zadCorvathLevel& level) { level.Tick(); }
};

struct zadCvar;
// "Language Localization": -1 (the default) to 4; 0-4 choose the language of the level texts.
extern zadCvar g_language;

namespace zadGame {
extern zadLevelLoader* cLevelLoader;
extern zadCorvathTriggerService* cTriggerService;
} // namespace zadGame
