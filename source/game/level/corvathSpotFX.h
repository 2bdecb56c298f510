// Spot effects: invisible emitters of a level (steam, sparks, drips, ambient sounds, weapon
// displays). Each is a zadCorvathSpotFX that, while switched on, spawns particle effects and plays
// sounds at its place in on and off phases: what it spawns comes from the "SpotFX" definition of
// its type, or for types 8, 9 and 17 from a primary weapon, a secondary weapon or a sound shader.
// Trigger events 16 and 17 (STARTSPOTFX, STOPSPOTFX) switch them by index.
//
// FX file (little-endian): "TYMO", int32 version 4, uint32 count, then per record: uint16 type,
// uint16 group, 4 colour bytes (blue, green, red, unused), 3 float position, 3 float forward,
// 3 float up (level-file axes), float on time, float off time (seconds; a negative off time ends
// the effect after its first on phase), uint16 generation type (0 on at once, 1 after the
// initial delay, 2 on a trigger), float initial delay, int16 primary and secondary weapon ids,
// the sound name (NUL-terminated; ".wav" and what follows are cut, then it becomes
// "sounds/shaders/<name>.zsnd"), float volume, float pitch (0 becomes 1), uint16 sound mode.
// The file is outside input: a count beyond the bytes left, a group the level does not have, a
// number that is not a level number, a sound name that would leave "sounds/shaders/" (absolute,
// a drive, a ".." component; Path_IsContainedName) or a file that ends early refuses the file with a
// warning that names it, and the level has no spot effects.
//
// Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"
#include "game/corvathObject.h"
#include "math/vector.h"

struct zadCorvathSpotFXInfo;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

struct zadCorvathSpotFXRecord {
    uint32 m_nType = 0;
    uint32 m_nGroup = 0;
    uint32 m_dwColour = 0; // 0x00RRGGBB
    zadVec3 m_vPosition;
    zadVec3 m_vForward;
    zadVec3 m_vUp;
    float m_fOnTime = 0.0f; // tics
    float m_fOffTime = 0.0f;
    uint32 m_nGenType = 0;
    float m_fInitialDelay = 0.0f;
    int32 m_nPrimaryWeaponID = -1;
    int32 m_nSecondaryWeaponID = -1;
    zadStr m_soundName;
    float m_fVolume = 0.0f;
    float m_fPitch = 1.0f;
    uint32 m_nSoundMode = 0;
    int32 m_nFxIndex = 0;
};

// The record as one nested block of 17 blocks. Reading gives false (the archive failed) for a
// damaged block.
void Archive_WriteSpotFXRecord(zadArchive& archive, const zadCorvathSpotFXRecord& record);
bool Archive_ReadSpotFXRecord(zadArchive& archive, zadCorvathSpotFXRecord& record);

class zadCorvathSpotFX : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathSpotFX)
public:
    static constexpr uint32 FXF_ACTIVE = 1;
    static constexpr uint32 FXF_DONE = 2;
    enum State { FX_ON = 0, FX_OFF = 1, FX_DELAYED = 2, FX_IDLE = 3 };
    static constexpr uint32 kTypePrimaryWeapon = 8;
    static constexpr uint32 kTypeSecondaryWeapon = 9;
    static constexpr uint32 kTypeSound = 17;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Spawn() override;
    void InitTransientData() override;

    // Restarts the phases (not an effect that ended itself or never ran).
    void Start();
    // Idle until started again; the looping sound stops.
    void Stop();

    // The interval in tics at a trail detail: 11 - detail, the detail clamped to 0-10 (a value
    // that is not a number counts as 10).
    static float IntervalOfTrailDetail(float detail);

    zadCorvathSpotFXRecord m_fxRecord;
    uint8 m_colour[4] = {0, 0, 0, 255};
    uint32 m_dwFxFlags = 0;
    int32 m_nFxState = FX_IDLE;
    float m_fIntervalTime = 0.0f;
    float m_fCountdown = 0.0f;
    float m_fClearance = 512.0f;
    float m_fInterval = 1.0f;
    const zadCorvathSpotFXInfo* m_pDefinition = nullptr;
    const zadPrimaryWeaponInfo* m_pPrimaryWeaponDef = nullptr;
    const zadSecondaryWeaponInfo* m_pSecondaryWeaponDef = nullptr;

private:
    void EmitTic();
    bool IntervalStep();
    bool VisibleIntervalStep();
    bool GroupVisible() const;
    void SpawnEffect(const zadStr& name, uint32 flags, const uint8 colour[4]);
    int32 SoundFlags() const { return m_fxRecord.m_nSoundMode == 1 ? 4 : 0; }
};

// The trigger events STARTSPOTFX (16) and STOPSPOTFX (17): the uint16 index of the parameter
// block, through zadCorvathLevel::StartSpotFX / StopSpotFX.
void Event_StartSpotFX(const uint8* params);
void Event_StopSpotFX(const uint8* params);
