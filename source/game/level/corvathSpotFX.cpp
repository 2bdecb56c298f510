// Spot effects: the FX reader, the emitter's phases, starting and stopping, the saved form (see
// corvathSpotFX.h).
#include "game/level/corvathSpotFX.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "framework/bufferStream.h"
#include "framework/containedName.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/spotFxDef.h"
#include "game/trails/trail.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particleManager.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

// Reads a level's FX file into emitters and runs each one tic by tic. LoadSpotFXFromMemory checks
// and converts the records, then builds one emitter per record, and Spawn turns the record into a
// starting phase and countdown. Tick moves the emitter between its phases and calls EmitTic while
// it is on; EmitTic decides from the type, the interval counter, group visibility and FXF_DONE
// whether particles or a sound go out. Start and Stop, reached by index through the level, only
// change the phase; FXF_ACTIVE is set in Spawn alone. The saved form holds the converted record
// and the running phase, and InitTransientData puts a restored emitter back in its slot of the
// level's list.
ZAD_IMPLEMENT_CLASS(zadCorvathSpotFX, zadCorvathObject)

namespace {
constexpr int32 kSpotFXVersion = 4;
// The file's times are in seconds while the phases count down by 1 per Tick, so on, off and delay
// times are multiplied by this once at loading: 2 seconds become about 101.4 tics.
constexpr float kSpotFXTicksPerSecond = 50.704227f;
// Type, group, colour, three vectors, two times, generation type, delay, two ids, the name's
// NUL, volume, pitch, sound mode.
constexpr uint64 kSpotFXMinRecord = 73;
// The power level whose weapon effects a type-8 effect shows (its keys say level 3).
constexpr int32 kSpotFXWeaponLevel = 2;

zadCorvathLevel* SpotFXLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

uint16 SpotFXEventIndex(const uint8* params)
{
    zadBufferStreamDirect stream(const_cast<uint8*>(params), 64);
    // The low byte is read in its own statement because the operands of | have no fixed order of
    // evaluation. The bytes 34 12 (hex) give index 0x1234.
    const uint8 low = stream.ReadByte();
    return uint16(low | (stream.ReadByte() << 8));
}

// Whether a sound name from a file stays inside "sounds/shaders/" (empty: no sound).
bool SpotFXSoundNameIsSafe(const zadStr& name)
{
    return name.IsEmpty() || Path_IsContainedName(name.c_str());
}

// The file's sound name as a shader path: cut at ".wav", then "sounds/shaders/<name>.zsnd".
zadStr SpotFXSoundPath(const zadStr& raw)
{
    // An empty name stays empty, so EmitTic's IsEmpty test still sees an effect without a sound
    // instead of a path made of prefix and extension alone.
    if (raw.IsEmpty()) {
        return raw;
    }
    zadStr name = raw;
    // "drip.wav" is cut at index 4 to "drip" and becomes "sounds/shaders/drip.zsnd"; a name
    // without ".wav" is used whole.
    const int32 wav = name.IndexOf(".wav");
    if (wav >= 0) {
        name.Assign(raw.c_str(), wav);
    }
    return zadStr("sounds/shaders/") + name + ".zsnd";
}

const char* SpotFXNameOf(const zadStr* name)
{
    // No weapon definition is saved as the empty string, which Load turns back into a null
    // pointer.
    return name != nullptr ? name->c_str() : "";
}
} // namespace

// ---- the file ---------------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadSpotFX(const char* path)
{
    zadLevelFile file;
    if (!file.Read(path)) {
        zadPlatform::cApp->Warning("LoadSpotFX: No SpotFX for map '%s'\n", path);
        return false;
    }
    return LoadSpotFXFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadSpotFXFromMemory(const uint8* data, uint64 size, const char* path)
{
    // The old effects go before the first check, so a refused file leaves the level with an empty
    // list, not with the effects of an earlier load.
    m_pSpotFXActors.Clear();
    if (!zadLevelFile::HasHeader(data, size, kSpotFXVersion)) {
        zadPlatform::cApp->Warning("LoadSpotFX: Incompatible FX file %s\n", path);
        return false;
    }
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    zadLevelReader in(data, size);
    // Records are collected here first and effects are built only after the whole file has been
    // read, so damage in the last record leaves no half-filled list behind.
    zadArray<zadCorvathSpotFXRecord> records{16};
    try {
        // Steps over the 8 header bytes, the tag and the version, which HasHeader has just
        // checked.
        in.Skip(8);
        const uint32 count = in.Count(in.U32(), kSpotFXMinRecord, "spot effect");
        for (uint32 i = 0; i < count; ++i) {
            zadCorvathSpotFXRecord r;
            r.m_nType = in.U16();
            r.m_nGroup = in.U16();
            const uint8* colour = in.Take(4);
            // The file stores blue, green, red and an unused byte. The bytes 10 20 30 00 (hex)
            // become 0x302010, with red on top, which is the order Spawn unpacks.
            r.m_dwColour = (uint32(colour[2]) << 16) | (uint32(colour[1]) << 8) | uint32(colour[0]);
            const zadVec3 position = in.Vec3();
            const zadVec3 forward = in.Vec3();
            const zadVec3 up = in.Vec3();
            const float onTime = in.F32();
            const float offTime = in.F32();
            r.m_nGenType = in.U16();
            const float delay = in.F32();
            r.m_nPrimaryWeaponID = in.S16();
            r.m_nSecondaryWeaponID = in.S16();
            const zadStr sound = in.String();
            r.m_fVolume = in.F32();
            r.m_fPitch = in.F32();
            r.m_nSoundMode = in.U16();
            const zadLevelValues values = zadLevelValues() << position << forward << up << onTime << offTime << delay
                                                           << r.m_fVolume << r.m_fPitch;
            // The numbers are checked as the file gives them, before the scaling to tics and the
            // turn into world axes below.
            Level_RequireValues(values, "spot effect %u", i);
            if (r.m_nGroup >= GroupCount()) {
                zadLevelReader::Fail("spot effect %u is in group %u, which the level does not have", i, r.m_nGroup);
            }
            if (!SpotFXSoundNameIsSafe(sound)) {
                zadLevelReader::Fail("spot effect %u names the sound \"%s\", which is not under sounds/shaders/", i,
                                     sound.c_str());
            }
            r.m_fOnTime = onTime * kSpotFXTicksPerSecond;
            r.m_fOffTime = offTime * kSpotFXTicksPerSecond;
            r.m_fInitialDelay = delay * kSpotFXTicksPerSecond;
            // The record's place in the file is also its index in m_pSpotFXActors, because one bad
            // record refuses the whole file and none is left out singly. Trigger events and
            // InitTransientData rely on this match.
            r.m_nFxIndex = int32(i);
            r.m_vPosition = Level_ToWorldPoint(position, axes);
            r.m_vForward = Level_ToWorldPoint(forward, axes);
            r.m_vUp = Level_ToWorldPoint(up, axes);
            r.m_soundName = SpotFXSoundPath(sound);
            if (r.m_fPitch == 0.0f) {
                r.m_fPitch = 1.0f;
            }
            records.Push(r);
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("LoadSpotFX: Damaged FX file %s: %s\n", path, error.m_message.c_str());
        return false;
    }
    m_pSpotFXActors.Init(records.Length());
    for (uint32 i = 0; i < records.Length(); ++i) {
        zadCorvathSpotFX* effect = zadObject::ConstructObject<zadCorvathSpotFX>();
        m_pSpotFXActors[i] = effect;
        // The record has to be in place before Spawn, which takes group, position, axes, colour,
        // weapons and starting phase from it.
        effect->m_fxRecord = records[i];
        effect->Spawn();
    }
    return true;
}

void zadCorvathLevel::StartSpotFX(uint32 index)
{
    // The index comes from a trigger's parameter block, so one beyond the list, or an empty slot,
    // is ignored.
    if (index < m_pSpotFXActors.Length() && m_pSpotFXActors[index] != nullptr) {
        m_pSpotFXActors[index]->Start();
    }
}

void zadCorvathLevel::StopSpotFX(uint32 index)
{
    if (index < m_pSpotFXActors.Length() && m_pSpotFXActors[index] != nullptr) {
        m_pSpotFXActors[index]->Stop();
    }
}

void Event_StartSpotFX(const uint8* params)
{
    if (zadCorvathLevel* level = SpotFXLevel()) {
        level->StartSpotFX(SpotFXEventIndex(params));
    }
}

void Event_StopSpotFX(const uint8* params)
{
    if (zadCorvathLevel* level = SpotFXLevel()) {
        level->StopSpotFX(SpotFXEventIndex(params));
    }
}

// ---- the emitter ------------------------------------------------------------------------------------------

float zadCorvathSpotFX::IntervalOfTrailDetail(float detail)
{
    // The negated test catches negative numbers and NaN together; NaN then fails detail < 0 too
    // and becomes 10. Detail 10 gives 1 tic, 7 gives 4, and 0 or -3 gives 11. The result stays
    // within 1 to 11, so IntervalStep never divides by zero.
    if (!(detail >= 0.0f)) {
        detail = detail < 0.0f ? 0.0f : 10.0f;
    }
    if (detail > 10.0f) {
        detail = 10.0f;
    }
    return 11.0f - detail;
}

void zadCorvathSpotFX::Spawn()
{
    m_bAlive = true;
    LinkToGroups();
    zadActor::Spawn();
    const zadCorvathSpotFXRecord& r = m_fxRecord;
    m_group = int32(r.m_nGroup);
    m_origin = r.m_vPosition;
    m_pDefinition = zadCorvathSpotFXInfoDefinition::FindByType(r.m_nType);
    m_pPrimaryWeaponDef =
        r.m_nPrimaryWeaponID >= 0 ? zadPrimaryWeaponDefinition::FindByWeaponID(r.m_nPrimaryWeaponID) : nullptr;
    m_pSecondaryWeaponDef =
        r.m_nSecondaryWeaponID >= 0 ? zadSecondaryWeaponDefinition::FindByWeaponID(r.m_nSecondaryWeaponID) : nullptr;
    m_radius = 0.0f;
    SetOrientation(r.m_vForward.ToQuatWithUp(r.m_vUp));
    // Group, origin and orientation were set after the first LinkToGroups, so the effect is linked
    // again at its final place.
    LinkToGroups();
    m_objectFlags |= kFlagNoCollision;
    // Unpacks 0x00RRGGBB into red, green, blue and full alpha. EmitTic passes this colour for
    // effects that come from a definition; the weapon types are spawned in white.
    m_colour[0] = uint8(r.m_dwColour >> 16);
    m_colour[1] = uint8(r.m_dwColour >> 8);
    m_colour[2] = uint8(r.m_dwColour);
    m_colour[3] = 255;
    switch (r.m_nGenType) {
    // Type 0 is on from the first Tick and passes over the initial delay, which counts only for
    // type 1 here and for a later Start.
    case 0:
        m_dwFxFlags = FXF_ACTIVE;
        m_nFxState = FX_ON;
        m_fIntervalTime = 0.0f;
        m_fCountdown = r.m_fOnTime;
        break;
    case 1:
        m_dwFxFlags = FXF_ACTIVE;
        m_nFxState = FX_DELAYED;
        m_fCountdown = r.m_fInitialDelay;
        break;
    case 2:
        m_dwFxFlags = FXF_ACTIVE;
        // Active but idle: Tick does nothing for this state until Start moves it on.
        m_nFxState = FX_IDLE;
        m_fCountdown = 0.0f;
        break;
    default:
        zadPlatform::cApp->Warning("Unknown GenType %d for SpotFX\n", int32(r.m_nGenType));
        // Without FXF_ACTIVE, Tick returns before the phases, and since Start does not set that
        // flag, a trigger cannot wake this effect either.
        m_dwFxFlags = 0;
        break;
    }
    // The clearance is 512 units unless the line traced 16000 units along +z from the origin
    // reports a hit, whose distance then replaces it.
    m_fClearance = 512.0f;
    zadCorvathTraceResult trace;
    if (zadCorvathCollision::TraceLine(trace, m_origin, m_origin + zadVec3(0.0f, 0.0f, 16000.0f), m_group, nullptr, 0,
                                       nullptr)) {
        m_fClearance = trace.m_distance;
    }
}

void zadCorvathSpotFX::Start()
{
    // Clearing FXF_DONE lets an effect that emits once do so again. FXF_ACTIVE is left as it is,
    // so an effect that ended itself stays off.
    m_dwFxFlags &= ~FXF_DONE;
    m_fIntervalTime = 0.0f;
    if (m_fxRecord.m_fInitialDelay != 0.0f) {
        m_nFxState = FX_DELAYED;
        m_fCountdown = m_fxRecord.m_fInitialDelay;
    } else {
        m_nFxState = FX_ON;
        m_fCountdown = m_fxRecord.m_fOnTime;
    }
}

void zadCorvathSpotFX::Stop()
{
    m_fCountdown = 0.0f;
    // FXF_ACTIVE stays set, which is what allows a later Start to take effect.
    m_nFxState = FX_IDLE;
    m_loopSound.Stop();
}

bool zadCorvathSpotFX::GroupVisible() const
{
    const zadCorvathLevel* level = SpotFXLevel();
    // The group is compared with the level on each call because a record read from a save, unlike
    // one from the FX file, has not had its group checked against the level.
    return level != nullptr && m_fxRecord.m_nGroup < level->GroupCount() &&
           level->IsGroupVisibleToAnyPlayer(m_fxRecord.m_nGroup);
}

bool zadCorvathSpotFX::IntervalStep()
{
    m_fIntervalTime += 1.0f;
    if (m_fIntervalTime >= m_fInterval) {
        // Keeps the remainder, not zero, so the counter stays below the interval even when the
        // interval shrinks. With interval 4 the counter runs 1, 2, 3 and fires on the fourth call;
        // if it reaches 10 just as the interval drops from 11 to 4, it fires and goes on from 2.
        m_fIntervalTime = std::fmod(m_fIntervalTime, m_fInterval);
        return true;
    }
    return false;
}

bool zadCorvathSpotFX::VisibleIntervalStep()
{
    // Visibility is tested first, so the counter stands still while no player sees the group and
    // goes on from the same value afterwards.
    return GroupVisible() && IntervalStep();
}

void zadCorvathSpotFX::SpawnEffect(const zadStr& name, uint32 flags, const uint8 colour[4])
{
    // A definition may leave a particle name empty; nothing is spawned for it.
    if (name.IsEmpty()) {
        return;
    }
    zadGame::cParticles->Spawn(name, this, zadVec3(0.0f, 0.0f, 0.0f), m_origin, m_orientation, m_group, nullptr, -1,
                               flags, colour, PARTICLE_NET_DECIDE);
}

void zadCorvathSpotFX::Tick()
{
    zadCorvathObject::Tick();
    // The base class's Tick can remove the object, and a removed effect must not emit any more.
    if (IsRemoved()) {
        return;
    }
    // Read anew on every tic, so a changed trail detail counts at once, and set before EmitTic
    // because IntervalStep divides by it.
    m_fInterval = IntervalOfTrailDetail(cl_traildetail.GetFloat());
    if ((m_dwFxFlags & FXF_ACTIVE) == 0) {
        return;
    }
    const zadCorvathSpotFXRecord& r = m_fxRecord;
    switch (m_nFxState) {
    case FX_ON:
        EmitTic();
        m_fCountdown -= 1.0f;
        // The next phase's time is added to the remainder, so the overshoot carries over. With on
        // time 3 and off time 2 the countdown runs 2, 1, 0, -1, giving 4 tics on; -1 + 2 = 1 then
        // gives 2 tics off, and -1 + 3 = 2 gives 3 tics on from there.
        if (m_fCountdown < 0.0f) {
            if (r.m_fOffTime < 0.0f) {
                m_dwFxFlags &= ~FXF_ACTIVE;
                m_fIntervalTime = 0.0f;
                m_fCountdown += r.m_fOnTime;
            } else if (r.m_fOffTime == 0.0f) {
                m_fCountdown += r.m_fOnTime;
            } else {
                m_loopSound.Stop();
                m_fCountdown += r.m_fOffTime;
                m_nFxState = FX_OFF;
                m_fIntervalTime = 0.0f;
            }
        }
        break;
    case FX_OFF:
        m_fCountdown -= 1.0f;
        if (m_fCountdown < 0.0f) {
            m_fCountdown += r.m_fOnTime;
            m_nFxState = FX_ON;
            m_fIntervalTime = 0.0f;
            // Each new on phase may emit its one-time particles or sound again.
            m_dwFxFlags &= ~FXF_DONE;
        }
        break;
    case FX_DELAYED:
        m_fCountdown -= 1.0f;
        // Tests <= 0, unlike the other phases: a delay of 3 counts 2, 1, 0 and switches on in the
        // third tic, with the first EmitTic in the fourth.
        if (m_fCountdown <= 0.0f) {
            m_fCountdown += r.m_fOnTime;
            m_nFxState = FX_ON;
            m_fIntervalTime = 0.0f;
        }
        break;
    default:
        break;
    }
}

void zadCorvathSpotFX::EmitTic()
{
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    switch (m_fxRecord.m_nType) {
    case kTypePrimaryWeapon:
        // Tried on every tic without the interval, so the display appears on the first tic of the
        // on phase in which a player sees the group.
        if ((m_dwFxFlags & FXF_DONE) != 0 || !GroupVisible()) {
            return;
        }
        if (m_pPrimaryWeaponDef != nullptr) {
            SpawnEffect(m_pPrimaryWeaponDef->particle_1[kSpotFXWeaponLevel], 0xA0, kWhite);
            SpawnEffect(m_pPrimaryWeaponDef->particle_2[kSpotFXWeaponLevel], 0xA0, kWhite);
        }
        m_dwFxFlags |= FXF_DONE;
        return;
    case kTypeSecondaryWeapon:
        // The interval counter advances first, even when the effect is done. If the group is
        // unseen on the tic that fires, the next try comes a full interval later.
        if (!IntervalStep() || (m_dwFxFlags & FXF_DONE) != 0 || !GroupVisible()) {
            return;
        }
        if (m_pSecondaryWeaponDef != nullptr) {
            SpawnEffect(m_pSecondaryWeaponDef->particle_1, 0x120, kWhite);
            SpawnEffect(m_pSecondaryWeaponDef->particle_2, 0x120, kWhite);
        }
        m_dwFxFlags |= FXF_DONE;
        return;
    case kTypeSound:
        // Sounds do not ask for visibility; the shader is started once per on phase, after the
        // first full interval.
        if (!IntervalStep() || (m_dwFxFlags & FXF_DONE) != 0) {
            return;
        }
        if (!m_fxRecord.m_soundName.IsEmpty()) {
            m_loopSound.PlayNamed(m_fxRecord.m_soundName, m_fxRecord.m_fPitch, m_fxRecord.m_fVolume, SoundFlags());
        }
        m_dwFxFlags |= FXF_DONE;
        return;
    default:
        break;
    }
    const zadCorvathSpotFXInfo* def = m_pDefinition;
    if (def == nullptr) {
        return;
    }
    bool go = true;
    if (def->bTickIfVisible) {
        go = VisibleIntervalStep() && go;
    }
    if (def->bTickAlways) {
        go = IntervalStep() && go;
    }
    // A definition with neither tick flag never emits.
    if (!def->bTickIfVisible && !def->bTickAlways) {
        go = false;
    }
    if (!go) {
        return;
    }
    // This test comes after the counter, so an effect with bTickAlways keeps its beat while unseen
    // and only leaves out the emission.
    if (def->bVisibleToAnyPlayer && !GroupVisible()) {
        return;
    }
    // With bDoneOnce alone, particles and sound both go out once. With bDoneOnceSFXOnly as well,
    // this test lets the particles through on each step and the one after SpawnEffect holds back
    // only the sound.
    if (def->bDoneOnce && !def->bDoneOnceSFXOnly && (m_dwFxFlags & FXF_DONE) != 0) {
        return;
    }
    SpawnEffect(def->particle, 0, m_colour);
    if (def->bDoneOnce && def->bDoneOnceSFXOnly && (m_dwFxFlags & FXF_DONE) != 0) {
        return;
    }
    if (def->loopingSfx >= 0) {
        m_loopSound.Play(def->loopingSfx, def->loopSfxPitch, def->loopSfxVolume, SoundFlags());
    }
    if (def->bDoneOnce) {
        m_dwFxFlags |= FXF_DONE;
    }
}

void zadCorvathSpotFX::InitTransientData()
{
    // Effects made from the FX file already got their slot in LoadSpotFXFromMemory; only those
    // restored from a save have to enter themselves.
    if ((m_actorFlags & kFlagRestored) == 0) {
        return;
    }
    LinkToGroups();
    zadCorvathLevel* level = SpotFXLevel();
    const int32 index = m_fxRecord.m_nFxIndex;
    // The sign is tested before the cast, since -1 as uint64 would be a huge index. An effect left
    // out of the list cannot be reached by the start and stop events.
    if (level != nullptr && index >= 0 && uint64(index) < level->m_pSpotFXActors.Length()) {
        level->m_pSpotFXActors[uint64(index)] = this;
    } else {
        zadPlatform::cApp->Warning("zadCorvathSpotFX::InitTransientData: spot effect %d is not one of the level's; "
                                   "it stays out of the list\n",
                                   index);
    }
}

// ---- saved form -------------------------------------------------------------------------------------------

void Archive_WriteSpotFXRecord(zadArchive& archive, const zadCorvathSpotFXRecord& r)
{
    zadArchive nested;
    nested.Create();
    // The order must match Archive_ReadSpotFXRecord exactly. Times are saved in tics, vectors in
    // world axes and the sound as its full shader path, so reading converts nothing again.
    nested << r.m_nType << r.m_nGroup << r.m_dwColour << r.m_vPosition << r.m_vForward << r.m_vUp << r.m_fOnTime
           << r.m_fOffTime << r.m_nGenType << r.m_fInitialDelay << r.m_nPrimaryWeaponID << r.m_nSecondaryWeaponID
           << r.m_soundName << r.m_fVolume << r.m_fPitch << r.m_nSoundMode << r.m_nFxIndex;
    archive << nested;
}

bool Archive_ReadSpotFXRecord(zadArchive& archive, zadCorvathSpotFXRecord& out)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    if (archive.HasFailed()) {
        return false;
    }
    // Filled locally and copied to out only at the end, so a damaged record leaves the caller's
    // unchanged.
    zadCorvathSpotFXRecord r;
    nested >> r.m_nType >> r.m_nGroup >> r.m_dwColour;
    nested.ReadFinite(r.m_vPosition, "Archive_ReadSpotFXRecord: the position")
        .ReadFinite(r.m_vForward, "Archive_ReadSpotFXRecord: the forward axis")
        .ReadFinite(r.m_vUp, "Archive_ReadSpotFXRecord: the up axis")
        .ReadFinite(r.m_fOnTime, "Archive_ReadSpotFXRecord: the on time")
        .ReadFinite(r.m_fOffTime, "Archive_ReadSpotFXRecord: the off time");
    nested >> r.m_nGenType;
    nested.ReadFinite(r.m_fInitialDelay, "Archive_ReadSpotFXRecord: the initial delay");
    nested >> r.m_nPrimaryWeaponID >> r.m_nSecondaryWeaponID >> r.m_soundName;
    nested.ReadFinite(r.m_fVolume, "Archive_ReadSpotFXRecord: the volume")
        .ReadFinite(r.m_fPitch, "Archive_ReadSpotFXRecord: the pitch");
    nested >> r.m_nSoundMode >> r.m_nFxIndex;
    // The saved sound is already a full path, so besides the containment test it must begin with
    // the folder that SpotFXSoundPath puts in front. A failure of the nested archive is passed on
    // to the outer one through Refuse.
    if (nested.HasFailed() || !SpotFXSoundNameIsSafe(r.m_soundName) ||
        (!r.m_soundName.IsEmpty() && !r.m_soundName.StartsWith(zadStr("sounds/shaders/")))) {
        archive.Refuse("Archive_ReadSpotFXRecord: the spot-effect record is damaged\n");
        return false;
    }
    out = r;
    return true;
}

void zadCorvathSpotFX::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    Archive_WriteSpotFXRecord(archive, m_fxRecord);
    archive.AddBlock(m_colour, 4);
    archive << m_dwFxFlags << m_nFxState << m_fIntervalTime << m_fCountdown << m_fClearance << m_fInterval;
    // Pointers mean nothing in a later session, so the definition is saved by its type number, -1
    // for none, and the weapons by name.
    archive << int32(m_pDefinition != nullptr ? m_pDefinition->type : -1);
    archive << zadStr(SpotFXNameOf(m_pPrimaryWeaponDef != nullptr ? &m_pPrimaryWeaponDef->name : nullptr));
    archive << zadStr(SpotFXNameOf(m_pSecondaryWeaponDef != nullptr ? &m_pSecondaryWeaponDef->name : nullptr));
}

void zadCorvathSpotFX::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    zadCorvathSpotFXRecord record;
    if (!Archive_ReadSpotFXRecord(archive, record)) {
        return;
    }
    int32 size = 0;
    const void* colour = archive.NextBlock(&size);
    uint32 flags = 0;
    int32 state = 0, definition = -1;
    float intervalTime = 0.0f, countdown = 0.0f, clearance = 0.0f, interval = 0.0f;
    zadStr primary, secondary;
    archive >> flags >> state;
    archive.ReadFinite(intervalTime, "zadCorvathSpotFX::Load: spot effect %u: the interval time", m_objectID)
        .ReadFinite(countdown, "zadCorvathSpotFX::Load: spot effect %u: the countdown", m_objectID)
        .ReadFinite(clearance, "zadCorvathSpotFX::Load: spot effect %u: the clearance", m_objectID)
        .ReadFinite(interval, "zadCorvathSpotFX::Load: spot effect %u: the interval", m_objectID);
    archive >> definition >> primary >> secondary;
    // All values are read into locals and checked together before the first member below is set,
    // so a damaged save leaves this class's own fields as they were. The state must be one of the
    // four phases and the colour block must hold the 4 bytes copied from it.
    if (archive.HasFailed() || colour == nullptr || size < 4 || state < FX_ON || state > FX_IDLE) {
        archive.Refuse("zadCorvathSpotFX::Load: spot effect %u: the save is damaged\n", m_objectID);
        return;
    }
    m_fxRecord = record;
    std::memcpy(m_colour, colour, 4);
    m_dwFxFlags = flags;
    m_nFxState = state;
    m_fIntervalTime = intervalTime;
    m_fCountdown = countdown;
    m_fClearance = clearance;
    // Tick works the interval out again before IntervalStep uses it, so a saved 0 never becomes a
    // divisor.
    m_fInterval = interval;
    // A lookup that finds nothing leaves null, which EmitTic accepts: it then spawns no particles
    // for that definition.
    m_pDefinition = definition >= 0 ? zadCorvathSpotFXInfoDefinition::FindByType(uint32(definition)) : nullptr;
    m_pPrimaryWeaponDef = !primary.IsEmpty() ? zadPrimaryWeaponDefinition::Find(primary.c_str()) : nullptr;
    m_pSecondaryWeaponDef = !secondary.IsEmpty() ? zadSecondaryWeaponDefinition::Find(secondary.c_str()) : nullptr;
}
