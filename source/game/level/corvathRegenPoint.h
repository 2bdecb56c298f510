// Regeneration points: the places of a level's pickups, read from its PIC file. Each point has a
// pickup type and rules for when its pickup appears: at the level's start (spawn type 0), after a
// delay (1) or when a trigger event activates it (2). While its pickup exists the point is taken;
// when the pickup leaves play the point is released (free again in modes 0 and 1, after a
// cool-down of five delay units; kept taken in mode 2). Single player never refills a free point;
// the multiplayer placement does.
//
// PIC file (little-endian): "TYMO", version int32 1, count int16 (0-32767), then count records of
// 30 bytes: spawn type u16, regeneration mode u16, delay f32 (seconds), lifetime f32 (tics),
// position 3 x f32 (level axes), group u16, pickup type u16, first trigger mod i16 (negative:
// none). The file is outside input: a record whose group the level does not have, or whose delay
// or lifetime is not finite, is refused with a warning naming its index (the point stays in the
// array without definition, so indices keep matching the file); a file shorter than its count
// says is refused whole.
//
// The points of a level lie in one array (one allocation for the whole file). The list is
// connected to the global "OnTick" event by one callback while it holds points; each tic it runs
// OnTick of every connected point (those that passed the load's filters, and every restored
// one) in file order, and it disconnects before its points are deleted. Reading a file of many
// points thus makes no heap object and no table entry per point.
//
// Saved form of a point: one nested block of eleven blocks (spawn type, mode, delay, lifetime,
// position (12 bytes), group, pickup type, index, state, timer, first mod index or -1).
//
// Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/assert.h"
#include "framework/types.h"
#include "math/vector.h"

#include <new>

class zadArchive;
class zadCorvathLevel;
class zadCorvathPickup;
class zadCorvathTriggerMod;
class zadMersenneTwister;
class zadRuntimeClass;
struct zadPickupInfo;

class zadCorvathRegenPoint {
public:
    // Spawn types (m_spawnType).
    static constexpr int32 kSpawnAtStart = 0;
    static constexpr int32 kSpawnDelayed = 1;
    static constexpr int32 kSpawnTriggered = 2;
    // States (m_regenState).
    static constexpr int32 kStateFree = 0;
    static constexpr int32 kStateTaken = 1;
    static constexpr int32 kStateWaiting = 2;
    static constexpr int32 kStateWaitingTrigger = 3;
    // Tics per delay unit (3600 / 71).
    static constexpr float kTicsPerSecond = 50.704227f;
    // The cool-down after a release: five delay units.
    static constexpr float kReleaseCoolDown = 253.52113f;
    static constexpr uint32 kRecordSize = 30;

    zadCorvathRegenPoint() = default;
    zadCorvathRegenPoint(const zadCorvathRegenPoint&) = delete;
    zadCorvathRegenPoint& operator=(const zadCorvathRegenPoint&) = delete;

    bool SpawnPickup();
    // Single player: a crystal this point gave before (the profile says) is not spawned again;
    // the definition's spawnIfHave pickup takes its place.
    void CheckDespawnCrystal(zadCorvathPickup* crystal, bool bEffects);
    void OnTick();
    // Starts a point waiting for a trigger event (state 3 only).
    void Activate();
    // The point's pickup left play.
    void Release();
    // Whether the point ticks: its list's "OnTick" callback runs OnTick of connected points only.
    void Connect() { m_bConnected = true; }
    void Disconnect() { m_bConnected = false; }
    bool IsConnected() const { return m_bConnected; }

    void Save(zadArchive& archive) const;
    // The point at place of the level's list: false (the archive refused with a warning) for a
    // damaged block, a group the level does not have or an index other than place; the point is
    // then unchanged and not connected.
    bool Load(zadArchive& archive, zadCorvathLevel& level, uint32 place);

    zadCorvathTriggerMod* m_pFirstMod = nullptr;
    int32 m_spawnType = 0;
    int32 m_regenMode = 0;
    float m_fDelay = 0.0f;
    float m_fLifeTimeOfPickup = 0.0f;
    zadVec3 m_position = zadVec3(0.0f, 0.0f, 0.0f);
    int32 m_nGroup = 0;
    int32 m_nPickupType = 0;
    int32 m_nIndex = 0;
    int32 m_regenState = kStateFree;
    float m_fTimer = 0.0f;
    zadPickupInfo* m_pInfo = nullptr;

private:
    bool m_bConnected = false;
};

// The level's points, held in one block. While it holds points the list is connected to the
// global "OnTick" event by one callback, which ticks its connected points in order.
class zadCorvathRegenPointList {
public:
    zadCorvathRegenPointList() = default;
    ~zadCorvathRegenPointList() { Clear(); }
    zadCorvathRegenPointList(const zadCorvathRegenPointList&) = delete;
    zadCorvathRegenPointList& operator=(const zadCorvathRegenPointList&) = delete;

    // Disconnects the list's callback, then deletes every point.
    void Clear();
    // Clear, then count new zeroed (unconnected) points.
    void Reset(uint64 count);
    // Clear, then room for count points of which none is made yet: the caller makes each one with
    // Make before anything reads or ticks it (a reader fills every point in one pass).
    void Allocate(uint64 count);
    zadCorvathRegenPoint& Make(uint64 i)
    {
        ZAD_ASSERT(i < m_count);
        return *new (m_pPoints + i) zadCorvathRegenPoint();
    }
    uint64 Length() const { return m_count; }
    zadCorvathRegenPoint* operator[](uint64 i) const
    {
        ZAD_ASSERT(i < m_count);
        return m_pPoints + i;
    }
    // Clear, then takes over other's points, leaving other empty; no point moves in memory.
    void Adopt(zadCorvathRegenPointList& other);
    // The point at index, or null outside the list.
    zadCorvathRegenPoint* Get(int64 index) const
    {
        return index >= 0 && uint64(index) < m_count ? m_pPoints + index : nullptr;
    }
    // The "OnTick" callback: OnTick of every connected point, first to last.
    void OnTick();

private:
    void ConnectList();

    zadCorvathRegenPoint* m_pPoints = nullptr; // one malloc block of m_count points
    uint64 m_count = 0;
    bool m_bListConnected = false;
};

// Reads PIC bytes into the level's points, filtered for gameMode, and spawns the start pickups.
// False with a warning (and no points) for a wrong header or a file shorter than its count.
bool RegenPoint_LoadPIC(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path, int32 gameMode);
// The index of mod in the level's trigger system, or -1 (null or not one of its mods).
int32 RegenPoint_ModIndex(const zadCorvathLevel& level, const zadCorvathTriggerMod* mod);
// The level's points saved as one nested block (count, then one block per point), and read back:
// on failure (a damaged block, a point refused) the level's points are left as they were.
void RegenPoint_WriteAll(zadArchive& archive, const zadCorvathLevel& level);
bool RegenPoint_ReadAll(zadArchive& archive, zadCorvathLevel& level);
// Trigger event 0 (PICKUP): activates the level's point at the index in bytes 0-1 of the 64-byte
// parameter block; nothing for an index the level does not have.
void RegenPoint_EventActivate(const uint8* params);

// ---- multiplayer placement -------------------------------------------------------------------------
// In the multiplayer modes a taken pickup does not come back where it was: its class and
// definition wait in the level's queue (zadCorvathLevel::m_pickupPlacements, oldest first) until a
// free point whose cool-down is over takes them, at most one placement per cool-down
// (kPlacementCoolDown, half a delay unit). A point of regeneration mode 1 whose own type is the
// pickup's is preferred; otherwise a point is drawn at random only while at least five are free.
// The flag of flag chase and the bounty of the bounty modes are placed whenever nobody carries one
// and none lies in the level. Only the authoritative side places; single player never does.

// One queued pickup: its class and its definition.
struct zadCorvathPickupPlacement {
    const zadRuntimeClass* m_pClass = nullptr;
    zadPickupInfo* m_pInfo = nullptr;
};

// The level's queue of placements, each record owned by its entry.
class zadCorvathPickupPlacementList {
public:
    zadCorvathPickupPlacementList() = default;
    ~zadCorvathPickupPlacementList() { Clear(); }
    zadCorvathPickupPlacementList(const zadCorvathPickupPlacementList&) = delete;
    zadCorvathPickupPlacementList& operator=(const zadCorvathPickupPlacementList&) = delete;

    void Clear();
    void Push(const zadRuntimeClass* pClass, zadPickupInfo* pInfo);
    // Frees the record at index and closes the gap (the others keep their order).
    void RemoveAt(uint64 index);
    uint64 Length() const { return m_records.Length(); }
    const zadCorvathPickupPlacement& operator[](uint64 i) const { return *m_records[i]; }

private:
    zadArray<zadCorvathPickupPlacement*> m_records{64};
};

// Tics between two placements.
constexpr float kPlacementCoolDown = 25.352114f;

// Whether a flag (bounty) may be placed: no ship of a player in the game carries one (object flag
// 0x80000, 0x40000) and no flag (bounty) pickup is in the game's object list.
bool CanPlaceFlagPickup();
bool CanPlaceBountyPickup();
// Removes every pickup of the definition type from the game (no message, no point released).
// The victims are gathered first in a queue whose nodes come from a lock-free pool.
void RemovePickupsOfType(uint32 type);
// The records of that pool in use (0 between calls) and free.
int32 RemovePickupsOfType_UsedNodes();
// The points' places (group, position) permuted by a forward Fisher-Yates shuffle: for each i
// from 1 an unbiased draw of j in 0..i (rejection sampling) from random, or from the process-wide
// Mersenne Twister when null; nothing for fewer than two points. Every point keeps everything else.
void RegenPoint_ShufflePlaces(zadCorvathRegenPointList& points, zadMersenneTwister* random);
