/*
 * Carries an actor through spawning, ticking, saving and loading, tied together by one flag. Load
 * marks the actor as restored, Spawn changes nothing while that mark is set, and the next Tick of
 * an actor not removed lifts it. A fresh Spawn resets the state first and calls InitTransientData
 * last, so overrides see the final flags.
 */
#include "game/actor.h"

#include "core/archive.h"
#include "framework/dict.h"

ZAD_IMPLEMENT_CLASS(zadActor, zadGameObject)

zadActor::zadActor() : m_actorTicks(0), m_pSpawnDict(nullptr), m_actorFlags(0) {}

zadActor::~zadActor() = default;

void zadActor::Save(zadArchive& archive)
{
    zadGameObject::Save(archive);
    archive << m_actorTicks << m_actorFlags;
}

void zadActor::Load(zadArchive& archive)
{
    zadGameObject::Load(archive);
    int32 flags = 0;
    archive >> m_actorTicks >> flags;
    // The bit is forced on whatever the saved flags hold, so that Spawn leaves the loaded state
    // alone.
    m_actorFlags = flags | kFlagRestored;
}

void zadActor::Tick()
{
    if (m_bRemoved) {
        return;
    }
    m_actorFlags &= ~kFlagRestored;
    if (m_origin.ClampLength(kWorldRadius)) {
        OnLeaveWorld();
    }
    // The count comes from saved games too: past the largest value it wraps instead of overflowing.
    m_actorTicks = int32(uint32(m_actorTicks) + 1u);
}

void zadActor::Spawn()
{
    if (m_actorFlags & kFlagRestored) {
        return;
    }
    m_bRemoved = false;
    m_actorTicks = 0;
    if (m_pSpawnDict) {
        ReadFlag(*m_pSpawnDict, "flags.hidden", m_actorFlags, kFlagHidden);
    }
    InitTransientData();
}

void zadActor::ReadFlag(const zadDict& dict, const char* key, int32& flags, int32 bit)
{
    int32 value = 0;
    if (!dict.GetInt(key, value)) {
        return;
    }
    if (value != 0) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
}

void zadActor::CopyPlacement(const zadActor& other)
{
    // Only the pointer is copied, so the dictionary must outlive both actors.
    m_pSpawnDict = other.m_pSpawnDict;
    m_origin = other.m_origin;
    m_scale = other.m_scale;
    m_yaw = other.m_yaw;
    m_pitch = other.m_pitch;
    m_roll = other.m_roll;
    SetHeldObject(other.GetHeldObject());
}
