// The background objects of a level: props with a componented model of their own that may move
// (doors, looping and one-off machinery, objects that break apart step by step under fire, static
// scenery). They come from the level's BGO file, read by zadCorvathLevel::LoadBGObjects: each
// object leaves a record (zadCorvathBGObjectInfo) in the level's m_bgObjectRecords and its actor in
// m_pBGObjectActors, both at the object's index in file order; trigger events address them by
// that index. The kinds are in bgObjectKinds.h.
//
// BGO file (little-endian): "TYMO", version int32 3, count int16 (0 or negative: no objects), then
// count records: name (NUL-terminated), kind u16, group u16, position, forward and up (3 x f32
// each, level axes), then the kind's own fields (static and sequences none; door 18 bytes: opened,
// closed, shot and touch mods i16, key pickup i32, activation u16, locked u16, door sound u16;
// loop 12: shot, touch and end mods, start mode i16, start delay f32; multi-step 16: shot, touch
// and end mods, explode u16, activation u16, steps u16, damage per step f32; one-off 14: shot,
// touch and end mods, start mode i16, start delay f32, explode u16).
//
// The file is outside input: a file that ends before its last record is refused whole
// ("Incompatible BGO file"); a record whose name would leave the "bgobjects/" folder, whose group
// the level does not have or whose numbers are not finite is refused with a warning naming its
// index (its record stays, its actor is not made, so indices keep matching the file).
//
// The object holds its componented object embedded; the componented object holds a counted
// reference to its owner, which keeps the object alive until Remove releases it. Every moving
// kind poses its model from one animation time in tics; hits (OnHit: kind 0 shot, 1 touched)
// come from shots, ships and enemies. The level's defend objective is the one background object
// that takes damage.
//
// Saved form of an object (after the zadCorvathObject blocks): its index, the componented
// object's state (one nested block), 1 when it is the level's defend objective else 0; the kinds
// append theirs. A record is saved as one nested block of 23 blocks (WriteBGObjectInfo), the last
// its refused mark; a record of an older save has 22 and reads as not refused.
//
// Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/corvathObject.h"
#include "game/model/corvathCOB.h"
#include "math/vector.h"

class zadArchive;
class zadCorvathLevel;
class zadCorvathTriggerMod;
class zadLevelReader;
struct zadCorvathComponentTrace;

struct zadCorvathBGObjectInfo {
    zadStr m_modelPath;
    zadStr m_levelDir;
    uint16 m_wKind = 0;
    int16 m_nOpenedMod = 0;
    int16 m_nClosedMod = 0;
    int16 m_nShotMod = 0;
    int16 m_nBumpedMod = 0;
    int16 m_nEndMod = 0;
    int32 m_nKeyPickup = 0;
    uint16 m_wActivation = 0;
    bool m_bLocked = false;
    bool m_bExplodeAtEnd = false;
    int32 m_nStartMode = 0;
    float m_fStartDelay = 0.0f;
    uint16 m_wGroup = 0;
    zadVec3 m_vPosition = zadVec3(0.0f, 0.0f, 0.0f);
    zadVec3 m_vForward = zadVec3(0.0f, 0.0f, 0.0f);
    zadVec3 m_vUp = zadVec3(0.0f, 0.0f, 0.0f);
    uint16 m_wStepCount = 0;
    float m_fDamagePerStep = 0.0f;
    uint16 m_wDoorSfx = 0;
    int32 m_nObjectIndex = 0;
    // The loader refused the record (its actor was not made); saved with the record, so that a
    // restored level excuses the empty slot as the level did.
    bool m_bRefused = false;
};

// Activation flags (m_wActivation).
constexpr uint16 kBGOActivatePlayerTouch = 1;
constexpr uint16 kBGOActivatePlayerShot = 2;
constexpr uint16 kBGOActivateOtherTouch = 4;
constexpr uint16 kBGOActivateOtherShot = 8;

// What one kind reads of its record and which class it makes.
class zadCorvathBGObjectTypeBase {
public:
    zadCorvathBGObjectTypeBase(int32 kind, const zadRuntimeClass* objectClass)
        : m_nKind(kind), m_pObjectClass(objectClass)
    {
    }
    virtual ~zadCorvathBGObjectTypeBase() = default;
    // Reads the kind's own fields, right after the common part of the record.
    virtual void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& record) const {}

    int32 m_nKind;
    const zadRuntimeClass* m_pObjectClass;
};

void RegisterBGObjectType(const zadCorvathBGObjectTypeBase* type);
zadArray<const zadCorvathBGObjectTypeBase*>& GetBGObjectTypes();
// The descriptor of kind, or null (above 5 or not registered).
const zadCorvathBGObjectTypeBase* FindBGObjectType(int32 kind);

class zadCorvathBGObject : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObject)
public:
    // Tics per second of the file's delays.
    static constexpr float kTicsPerSecond = 50.704227f;

    zadCorvathBGObject();
    ~zadCorvathBGObject() override;

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Remove() override;
    void Spawn() override;
    void InitTransientData() override;
    void UpdateBounds() override;
    bool IsDrawable() override { return true; }
    void Draw(zadCorvathLocalSubView& subView) override;

    // The operations of trigger events and hits (empty here; the kinds override them).
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Open() {}
    virtual void Close() {}
    virtual void RevertMove() {}
    virtual void SetLocked(bool locked) {}
    // kind 0 shot, 1 touched; the base damages the level's defend objective.
    virtual void OnHit(zadCorvathObject* instigator, int32 kind, float amount);
    // The collision queries' trace of the model (a test may script it).
    virtual bool TraceModel(const zadVec3& start, const zadVec3& end, float radius, zadCorvathComponentTrace& result);

    // Pushes and hurts the objects the moved model overlaps; the last one touched, or null.
    zadCorvathObject* CollidePush();
    // Runs a resolved trigger mod (nothing for null).
    static void RunMod(zadCorvathTriggerMod* mod);
    // The level's mod at a record's index, or null.
    static zadCorvathTriggerMod* ResolveMod(int32 index);
    // Whether the world bounds hold something (maximum above minimum on every axis).
    bool HasValidBounds() const;

    zadCorvathBGObjectInfo* m_pBGOInfo = nullptr;
    zadCorvathTriggerMod* m_pOpenedMod = nullptr;
    zadCorvathTriggerMod* m_pClosedMod = nullptr;
    zadCorvathTriggerMod* m_pShotMod = nullptr;
    zadCorvathTriggerMod* m_pBumpedMod = nullptr;
    zadCorvathTriggerMod* m_pEndMod = nullptr;
    zadCorvathComponentedObject m_componentedObject;
    int32 m_nObjectIndex = 0;
    bool m_bDefendObjective = false;

protected:
    // Runs the model's spot effects, then zadCorvathObject::Tick.
    void FinishTick();

private:
    // The links into the groups' lists of traced objects (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_traceLinks[kMaxGroupLinks];
};

// Reads BGO bytes into the level's records and actors (spawned). False with a warning for a bad
// header, a file that ends early or a kind without descriptor (then no actor is made).
bool BGObject_LoadBGO(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path);
// The model folder of a BGO file name: cut after its last '/' or '\' (when the name holds a '.').
zadStr BGObject_LevelDir(const char* path);
// One record as one nested block of the archive, and back (false, the archive failed, for a
// damaged block, a path that leaves its folder or a kind above 5).
void Archive_WriteBGObjectInfo(zadArchive& archive, const zadCorvathBGObjectInfo& record);
bool Archive_ReadBGObjectInfo(zadArchive& archive, zadCorvathBGObjectInfo& record);
// The trigger events that address background objects by index (nothing outside the list).
void BGObject_Event(uint32 index, int32 what);
// The trigger-event handlers (64-byte parameter block, index in bytes 0-1): 2 OPENDOOR,
// 3 CLOSEDOOR, 4 LOCKDOOR, 5 UNLOCKDOOR, 6 STARTBGOANIM, 7 STOPBGOANIM, 29 the defend objective
// set, 30 cleared.
void BGObject_EventOpenDoor(const uint8* params);
void BGObject_EventCloseDoor(const uint8* params);
void BGObject_EventLockDoor(const uint8* params);
void BGObject_EventUnlockDoor(const uint8* params);
void BGObject_EventStartAnim(const uint8* params);
void BGObject_EventStopAnim(const uint8* params);
void BGObject_EventSetDefendObjective(const uint8* params);
void BGObject_EventClearDefendObjective(const uint8* params);
