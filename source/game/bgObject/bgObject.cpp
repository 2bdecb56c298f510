/*
 * Turns a level's background-object file into live objects and carries them through play, saves
 * and trigger events. Six type descriptors register themselves at start-up; the loader reads each
 * record with the descriptor of its kind, gives the records to the level, then creates objects for
 * the records it did not refuse. Record and object share one index: slot n of the level's object
 * list belongs to record n, and trigger events, saves and the destructor rely on it. After a save
 * is loaded, InitTransientData must run to join each object to its record and slot again.
 */
#include "game/bgObject/bgObject.h"

#include "core/archive.h"
#include "framework/assert.h"
#include "game/bgObject/bgObjectKinds.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "game/model/modelDraw.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathBGObject, zadCorvathObject)

// ---- type descriptors ------------------------------------------------------------------------------

namespace {

// A record with no fields of its own: ReadRecord takes no bytes from the reader and sets both mods
// to -1, a negative index for which ResolveMod gives null.
class BGObjectTypeStatic : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeStatic() : zadCorvathBGObjectTypeBase(0, &zadCorvathBGObjectStatic::StaticClass()) {}
    void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& r) const override
    {
        r.m_nOpenedMod = -1;
        r.m_nClosedMod = -1;
    }
};

class BGObjectTypeDoor : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeDoor() : zadCorvathBGObjectTypeBase(1, &zadCorvathBGObjectDoor::StaticClass()) {}
    // Reads 18 bytes in file order: four 16-bit mods (8), the 32-bit m_nKeyPickup (4) and three
    // 16-bit words (6). Each read moves the reader on, so the order of these lines is the file's
    // layout.
    void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& r) const override
    {
        r.m_nOpenedMod = in.S16();
        r.m_nClosedMod = in.S16();
        r.m_nShotMod = in.S16();
        r.m_nBumpedMod = in.S16();
        r.m_nKeyPickup = in.S32();
        r.m_wActivation = in.U16();
        r.m_bLocked = in.U16() != 0;
        r.m_wDoorSfx = in.U16();
    }
};

// The shot, touch and end mods that the loop, multi-step and one-off records begin with.
void BGObjectReadHitMods(zadLevelReader& in, zadCorvathBGObjectInfo& r)
{
    r.m_nShotMod = in.S16();
    r.m_nBumpedMod = in.S16();
    r.m_nEndMod = in.S16();
}

// The loop's fields: the hit mods, the start mode and the start delay; the one-off's record goes
// on with its explode flag.
void BGObjectReadLoop(zadLevelReader& in, zadCorvathBGObjectInfo& r)
{
    BGObjectReadHitMods(in, r);
    // With the hit mods this makes 12 bytes: three mods and the start mode at 2 each, then a
    // 4-byte float.
    r.m_nStartMode = in.S16();
    r.m_fStartDelay = in.F32();
}

class BGObjectTypeAnimLoop : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeAnimLoop() : zadCorvathBGObjectTypeBase(2, &zadCorvathBGObjectAnimLoop::StaticClass()) {}
    void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& r) const override { BGObjectReadLoop(in, r); }
};

class BGObjectTypeAnimMultiStep : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeAnimMultiStep() : zadCorvathBGObjectTypeBase(3, &zadCorvathBGObjectAnimMultiStep::StaticClass()) {}
    void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& r) const override
    {
        // Takes 16 bytes: 6 for the hit mods, 6 for the flag, activation and step count, and 4 for
        // the float.
        BGObjectReadHitMods(in, r);
        r.m_bExplodeAtEnd = in.U16() != 0;
        r.m_wActivation = in.U16();
        r.m_wStepCount = in.U16();
        r.m_fDamagePerStep = in.F32();
    }
};

class BGObjectTypeAnimOneOff : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeAnimOneOff() : zadCorvathBGObjectTypeBase(4, &zadCorvathBGObjectAnimOneOff::StaticClass()) {}
    void ReadRecord(zadLevelReader& in, zadCorvathBGObjectInfo& r) const override
    {
        // The loop's 12 bytes come first and the 2-byte flag after them, 14 in all. A change to
        // BGObjectReadLoop therefore changes the layout of this kind too.
        BGObjectReadLoop(in, r);
        r.m_bExplodeAtEnd = in.U16() != 0;
    }
};

// Overrides no ReadRecord, so the base class's reader serves this kind.
class BGObjectTypeSequences : public zadCorvathBGObjectTypeBase {
public:
    BGObjectTypeSequences() : zadCorvathBGObjectTypeBase(5, &zadCorvathBGObjectSequences::StaticClass()) {}
};

// The type list keeps the addresses of these descriptors, so they must live as long as the list is
// used. They stand above the registration object because statics in one source file are
// constructed from top to bottom.
const BGObjectTypeStatic kBGObjectTypeStatic;
const BGObjectTypeDoor kBGObjectTypeDoor;
const BGObjectTypeAnimLoop kBGObjectTypeAnimLoop;
const BGObjectTypeAnimMultiStep kBGObjectTypeAnimMultiStep;
const BGObjectTypeAnimOneOff kBGObjectTypeAnimOneOff;
const BGObjectTypeSequences kBGObjectTypeSequences;

struct BGObjectTypeRegistration {
    BGObjectTypeRegistration()
    {
        RegisterBGObjectType(&kBGObjectTypeStatic);
        RegisterBGObjectType(&kBGObjectTypeDoor);
        RegisterBGObjectType(&kBGObjectTypeAnimLoop);
        RegisterBGObjectType(&kBGObjectTypeAnimMultiStep);
        RegisterBGObjectType(&kBGObjectTypeAnimOneOff);
        RegisterBGObjectType(&kBGObjectTypeSequences);
    }
};
// Exists for its constructor, which registers the six descriptors. A kind without a registered
// descriptor makes the loader refuse the whole file that uses it.
const BGObjectTypeRegistration sBGObjectTypeRegistration;

// Can give null, and each caller here tests for that before it touches the level.
zadCorvathLevel* BGObjectLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

// One bad component is enough to fail the vector: NaN and both infinities are turned down.
bool BGObjectIsFinite(const zadVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

void RegisterBGObjectType(const zadCorvathBGObjectTypeBase* type)
{
    GetBGObjectTypes().Push(type);
}

zadArray<const zadCorvathBGObjectTypeBase*>& GetBGObjectTypes()
{
    // A function-local static is built on first use, so a registration that runs during static
    // initialisation finds the list ready, whatever the order in which source files are
    // initialised.
    static zadArray<const zadCorvathBGObjectTypeBase*> types(64);
    return types;
}

// Searches in order of registration, so of two descriptors with the same kind the first one wins.
// Kinds outside 0 to 5 give null even if a descriptor was registered for them; a new kind needs
// this limit raised, and the same limit in Archive_ReadBGObjectInfo.
const zadCorvathBGObjectTypeBase* FindBGObjectType(int32 kind)
{
    if (kind < 0 || kind > 5) {
        return nullptr;
    }
    zadArray<const zadCorvathBGObjectTypeBase*>& types = GetBGObjectTypes();
    for (uint32 i = 0; i < types.Length(); ++i) {
        if (types[i]->m_nKind == kind) {
            return types[i];
        }
    }
    return nullptr;
}

// ---- the BGO file --------------------------------------------------------------------------------------

zadStr BGObject_LevelDir(const char* path)
{
    // A path without a dot counts as the folder itself and comes back unchanged. Otherwise the
    // text up to and including the last slash is kept: in levels/one/one.bgo that slash is at 10,
    // so the first 11 characters, levels/one/, remain. A plain one.bgo gives an empty folder.
    const zadStr name(path);
    if (name.IndexOf(".") < 0) {
        return name;
    }
    const int slash = name.LastIndexOfAny("/\\");
    zadStr dir;
    if (slash >= 0) {
        dir.Assign(path, slash + 1);
    }
    return dir;
}

// Works in two passes. The first reads the records into local arrays, so a damaged file or an
// unknown kind returns false with the level unchanged; the second hands the records over and
// creates the objects. A refused record does not fail the load: it keeps its slot, without an
// object.
bool BGObject_LoadBGO(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path)
{
    if (!zadLevelFile::HasHeader(data, size, 3)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - Incompatible BGO file %s\n", path);
        return false;
    }
    zadLevelReader in(data + 8, size - 8);
    const zadStr levelDir = BGObject_LevelDir(path);
    const zadStr modelDir = levelDir + "bgobjects/";
    zadFixedArray<zadCorvathBGObjectInfo> records;
    zadFixedArray<bool> refused;
    int32 badKind = -1;
    try {
        const int16 count = in.S16();
        // A count of zero or less is accepted as a file with nothing in it: the level is left as
        // it was and the load succeeds.
        if (count <= 0) {
            return true;
        }
        // Every record takes at least 42 bytes (an empty name, kind, group and three vectors).
        records.Init(in.Count(uint32(count), 42, "background object"));
        refused.Init(records.Length());
        for (uint32 n = 0; n < records.Length(); ++n) {
            zadCorvathBGObjectInfo& r = records[n];
            refused[n] = false;
            const zadStr name = in.String();
            r.m_modelPath = modelDir + name;
            r.m_levelDir = levelDir;
            r.m_wKind = in.U16();
            r.m_wGroup = in.U16();
            r.m_vPosition = in.Vec3();
            r.m_vForward = in.Vec3();
            r.m_vUp = in.Vec3();
            // The index is the record's place in the file, counted from 0. Refused records stay in
            // the array so that the indices of the records after them do not shift.
            r.m_nObjectIndex = int32(n);
            const zadCorvathBGObjectTypeBase* type = FindBGObjectType(r.m_wKind);
            if (type == nullptr) {
                // The length of a record depends on its kind, so after an unknown kind the start
                // of the next record cannot be found and reading has to stop.
                badKind = int32(n);
                break;
            }
            // The kind's fields are read before the checks that can refuse the record: its bytes
            // must be consumed for the next record to start in the right place.
            type->ReadRecord(in, r);
            r.m_vPosition = Level_ToWorldPoint(r.m_vPosition);
            r.m_vForward = Level_ToWorldPoint(r.m_vForward);
            r.m_vUp = Level_ToWorldPoint(r.m_vUp);
            // The checks form one chain, so a record gets at most one warning, for the first check
            // it fails.
            if (!Model_IsSafeName(name.c_str())) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - BG Object #%i names the model '%s', "
                                           "which leaves its folder; refused\n",
                                           int32(n), name.c_str());
                refused[n] = true;
                r.m_modelPath.Clear(); // no path that leaves its folder is kept, nor saved

            } else if (uint32(r.m_wGroup) >= level.GroupCount()) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - BG Object #%i lies in group %i, which "
                                           "the level does not have; refused\n",
                                           int32(n), int32(r.m_wGroup));
                refused[n] = true;
            } else if (!BGObjectIsFinite(r.m_vPosition) || !BGObjectIsFinite(r.m_vForward) ||
                       !BGObjectIsFinite(r.m_vUp) || !std::isfinite(r.m_fStartDelay) ||
                       !std::isfinite(r.m_fDamagePerStep)) {
                zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - BG Object #%i has a value that is not "
                                           "a finite number; refused\n",
                                           int32(n));
                refused[n] = true;
            }
        }
    } catch (const zadLevelFormatError& error) {
        // A format error in any read above ends here. The records read so far are locals and
        // vanish with this return.
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - Incompatible BGO file %s\n", path);
        zadPlatform::cApp->DevPrint("%s: %s\n", path, error.m_message.c_str());
        return false;
    }
    if (badKind >= 0) {
        // The file is refused whole: the level keeps no half-read records.
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadBGObjects - BG Object #%i has invalid type (%i)\n", badKind,
                                   int32(records[uint64(badKind)].m_wKind));
        return false;
    }
    // From here on objects point into this array through m_pBGOInfo, so its elements must stay
    // where they are for as long as those objects live.
    level.m_bgObjectRecords.Swap(records);
    level.m_pBGObjectActors.Init(level.m_bgObjectRecords.Length());
    // The slots are all set to null before the first object spawns, so code that runs during a
    // Spawn finds either an object or null in them. The refusal marks move into the records, where
    // the next loop and the saves read them.
    for (uint64 i = 0; i < level.m_pBGObjectActors.Length(); ++i) {
        level.m_pBGObjectActors[i] = nullptr;
        level.m_bgObjectRecords[i].m_bRefused = refused[i];
    }
    for (uint64 i = 0; i < level.m_bgObjectRecords.Length(); ++i) {
        zadCorvathBGObjectInfo& r = level.m_bgObjectRecords[i];
        if (r.m_bRefused) {
            continue;
        }
        const zadCorvathBGObjectTypeBase* type = FindBGObjectType(r.m_wKind);
        ZAD_ASSERT_MSG(type != nullptr, "pBGOType");
        zadObject* created = type != nullptr ? type->m_pObjectClass->Create() : nullptr;
        if (created == nullptr) {
            continue;
        }
        // The cast is unchecked: the class named by a registered descriptor must derive from
        // zadCorvathBGObject.
        zadCorvathBGObject* object = static_cast<zadCorvathBGObject*>(created);
        level.m_pBGObjectActors[i] = object;
        // Slot and record are joined before Spawn, which takes the position, model path and index
        // from m_pBGOInfo.
        object->m_pBGOInfo = &r;
        object->Spawn();
    }
    return true;
}

bool zadCorvathLevel::LoadBGObjects(const char* path)
{
    ZAD_ASSERT_MSG(zadCorvathGame::GetLevel().Get() != nullptr, "zadCorvathGame::GetLevel().IsValid()");
    zadLevelFile file;
    if (!file.Read(path)) {
        return true; // a level without background objects
    }
    // The path is still needed although the bytes are in memory: the model folders are derived
    // from it.
    return BGObject_LoadBGO(*this, file.m_pData, file.m_size, path);
}

// ---- saved records -----------------------------------------------------------------------------------

void Archive_WriteBGObjectInfo(zadArchive& archive, const zadCorvathBGObjectInfo& r)
{
    // The record goes into an archive of its own, attached to the save as a unit, so that the
    // reader can tell from its block count whether the last field is present.
    zadArchive block;
    block.Create();
    block << r.m_modelPath << r.m_levelDir << r.m_wKind << r.m_nOpenedMod << r.m_nClosedMod << r.m_nShotMod
          << r.m_nBumpedMod << r.m_nEndMod << r.m_nKeyPickup << r.m_wActivation << int32(r.m_bLocked ? 1 : 0)
          << int32(r.m_bExplodeAtEnd ? 1 : 0) << r.m_nStartMode << r.m_fStartDelay << r.m_wGroup << r.m_vPosition
          << r.m_vForward << r.m_vUp << r.m_wStepCount << r.m_fDamagePerStep << r.m_wDoorSfx << r.m_nObjectIndex;
    // Last, so that a record written before it was kept reads as before: whether the level's
    // reader refused the record (its slot has no object).
    block << int32(r.m_bRefused ? 1 : 0);
    archive << block;
}

// Refuses the archive and returns false for damaged data, an unsafe path or a kind above 5. The
// record is read into a local copy and assigned at the end, so a failed call leaves the caller's
// record untouched.
bool Archive_ReadBGObjectInfo(zadArchive& archive, zadCorvathBGObjectInfo& record)
{
    zadArchive block;
    archive.ReadAttached(block);
    zadCorvathBGObjectInfo r;
    int32 locked = 0, explode = 0;
    block >> r.m_modelPath >> r.m_levelDir >> r.m_wKind >> r.m_nOpenedMod >> r.m_nClosedMod >> r.m_nShotMod >>
        r.m_nBumpedMod >> r.m_nEndMod >> r.m_nKeyPickup >> r.m_wActivation >> locked >> explode >> r.m_nStartMode >>
        r.m_fStartDelay >> r.m_wGroup >> r.m_vPosition >> r.m_vForward >> r.m_vUp >> r.m_wStepCount >>
        r.m_fDamagePerStep >> r.m_wDoorSfx >> r.m_nObjectIndex;
    int32 refused = 0;
    // A record that ends with the object index has nothing left at this point, and refused stays
    // 0. The test keeps the read from running past the end of such a record.
    if (!block.HasFailed() && block.GetCursor() + 1 < block.GetBlockCount()) {
        block >> refused;
    }
    if (archive.HasFailed() || block.HasFailed()) {
        archive.Refuse("Archive_ReadBGObjectInfo: a background-object record is damaged\n");
        return false;
    }
    // The model path becomes a package path again: it must stay inside its folder.
    const bool pathsSafe = (r.m_modelPath.Length() == 0 || Model_IsSafeName(r.m_modelPath.c_str())) &&
                           (r.m_levelDir.Length() == 0 || Model_IsSafeName(r.m_levelDir.c_str()));
    // Empty paths pass the test above because the loader itself clears the model path of a record
    // whose name it refused.
    if (!pathsSafe || r.m_wKind > 5) {
        archive.Refuse("Archive_ReadBGObjectInfo: background object %d names the model '%s' of kind %u; refused\n",
                       r.m_nObjectIndex, r.m_modelPath.c_str(), uint32(r.m_wKind));
        return false;
    }
    // Only a saved 1 counts as true; other numbers read as false.
    r.m_bLocked = locked == 1;
    r.m_bExplodeAtEnd = explode == 1;
    r.m_bRefused = refused == 1;
    record = r;
    return true;
}

// ---- the object ----------------------------------------------------------------------------------------

zadCorvathBGObject::zadCorvathBGObject()
{
    SetKindLinks(m_traceLinks, zadCorvathGroup::kKindTraced);
}

zadCorvathBGObject::~zadCorvathBGObject()
{
    // The level's counted reference and its list entry must not outlive the object.
    if (zadCorvathLevel* level = BGObjectLevel()) {
        if (level->m_defendObjective.Get() == this) {
            level->m_defendObjective.Release();
        }
        // The slot is cleared only while it still holds this object: if another object has taken
        // the index, its entry must stay. The range test covers an object that never got an index
        // in the level's list.
        if (m_nObjectIndex >= 0 && uint64(m_nObjectIndex) < level->m_pBGObjectActors.Length() &&
            level->m_pBGObjectActors[uint64(m_nObjectIndex)] == this) {
            level->m_pBGObjectActors[uint64(m_nObjectIndex)] = nullptr;
        }
    }
}

// Places the object from its record and loads its model. m_pBGOInfo must be set beforehand;
// without it the object is still linked and marked alive, but it gets no index and no model.
void zadCorvathBGObject::Spawn()
{
    ZAD_ASSERT_MSG(m_pBGOInfo != nullptr, "m_pBGOInfo");
    if (m_pBGOInfo != nullptr) {
        m_group = m_pBGOInfo->m_wGroup;
        m_origin = m_pBGOInfo->m_vPosition;
    }
    m_bAlive = true;
    LinkToGroups();
    // Ends by calling InitTransientData, which returns at once for an object that was not restored
    // from a save.
    zadActor::Spawn();
    if (m_pBGOInfo == nullptr) {
        return;
    }
    const zadCorvathBGObjectInfo& info = *m_pBGOInfo;
    m_group = info.m_wGroup;
    m_origin = info.m_vPosition;
    // The destructor finds the object's slot through this index, so it must equal the record's
    // place in the level's arrays.
    m_nObjectIndex = info.m_nObjectIndex;
    m_hull = 0.0f;
    m_autoLevelRoll = 0.0f;
    m_autoLevelFactor = 0.0f;
    SetOrientation(info.m_vForward.ToQuatWithUp(info.m_vUp));
    m_componentedObject.LoadFromFile(info.m_modelPath, info.m_levelDir + "models/", this);
    // The bounds are gathered from the components, so this must follow LoadFromFile. The groups
    // are then linked a second time, with the final position, orientation and bounds in place.
    UpdateBounds();
    LinkToGroups();
    for (uint32 i = 0; i < m_componentedObject.m_models.Length(); ++i) {
        if (!m_componentedObject.m_models[i]) {
            continue;
        }
        m_componentedObject.m_models[i]->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
        // The closure carries its own reference to the resource, so the recorded command can still
        // use the model if Remove clears the model list first.
        zadRenderResourceRef<zadCorvathMXRenderResource> held(m_componentedObject.m_models[i]);
        Render_GetCommandList().Record([held]() { held->InitSpotFx(); });
    }
    Model_FinishInitForGame();
}

void zadCorvathBGObject::Remove()
{
    // Drops the models and the component's link back to its owner, which is this object, before
    // the base class removes the object.
    m_componentedObject.m_models.Clear();
    m_componentedObject.m_pOwner.Release();
    zadCorvathObject::Remove();
}

// Joins an object restored from a save to the level again, using m_nObjectIndex to find its record
// and slot. A fresh object returns at once, since the loader has already set both.
void zadCorvathBGObject::InitTransientData()
{
    if ((m_actorFlags & kFlagRestored) == 0) {
        return;
    }
    zadCorvathLevel* level = BGObjectLevel();
    if (m_componentedObject.GetOwner() != this) {
        m_componentedObject.SetOwner(this);
    }
    if (level == nullptr || m_nObjectIndex < 0 || uint64(m_nObjectIndex) >= level->m_bgObjectRecords.Length() ||
        uint64(m_nObjectIndex) >= level->m_pBGObjectActors.Length()) {
        // A save's index the level does not have: the object stays out of play.
        zadPlatform::cApp->Warning("zadCorvathBGObject::InitTransientData: background object %d is not one of the "
                                   "level's; it is left out\n",
                                   m_nObjectIndex);
        m_pBGOInfo = nullptr;
        m_actorFlags |= kFlagHidden;
        return;
    }
    // The level's records must be in place before this runs; the index has been checked against
    // both arrays above.
    m_pBGOInfo = &level->m_bgObjectRecords[uint64(m_nObjectIndex)];
    level->m_pBGObjectActors[uint64(m_nObjectIndex)] = this;
    // Load only notes that this object was the defend objective. The level's reference is set here
    // and the note is cleared, so a later call does not claim the objective again.
    if (m_bDefendObjective) {
        level->m_defendObjective.Assign(this);
        m_bDefendObjective = false;
    }
    LinkToGroups();
}

void zadCorvathBGObject::Tick()
{
    FinishTick();
}

void zadCorvathBGObject::FinishTick()
{
    m_componentedObject.UpdateSpotFx();
    zadCorvathObject::Tick();
}

void zadCorvathBGObject::UpdateBounds()
{
    // Starts with an inside-out box for the components to stretch. If nothing is added, min stays
    // at 1e30 and max at -1e30, and HasValidBounds returns false.
    m_bounds.min = zadVec3(1e30f, 1e30f, 1e30f);
    m_bounds.max = zadVec3(-1e30f, -1e30f, -1e30f);
    m_componentedObject.AddComponentBounds(m_componentedObject.m_root);
}

bool zadCorvathBGObject::HasValidBounds() const
{
    // A box without thickness on one axis fails too, because equal values do not pass: x from 2 to
    // 2 is not valid.
    return m_bounds.max.x > m_bounds.min.x && m_bounds.max.y > m_bounds.min.y && m_bounds.max.z > m_bounds.min.z;
}

void zadCorvathBGObject::Draw(zadCorvathLocalSubView& subView)
{
    const uint8 colour[4] = {0, 0, 0, 255};
    DrawComponentedObject(subView, m_componentedObject, m_group, colour);
}

bool zadCorvathBGObject::TraceModel(const zadVec3& start, const zadVec3& end, float radius,
                                    zadCorvathComponentTrace& result)
{
    // The member is a componented object itself, never a subclass: its own trace, box front inline.
    return m_componentedObject.zadCorvathComponentedObject::Trace(start, end, radius, result);
}

// Only the level's defend objective loses shield; hits on other background objects are ignored.
// The loss is amount * scale / r: with difficulty 0, an amount of 10 and r = 150 it is 10 * 30 /
// 150 = 2.
void zadCorvathBGObject::OnHit(zadCorvathObject* instigator, int32 kind, float amount)
{
    zadCorvathLevel* level = BGObjectLevel();
    if (level == nullptr || level->m_defendObjective.Get() != this) {
        return;
    }
    static const float kScale[4] = {30.0f, 24.0f, 23.0f, 22.0f};
    const float scale = kScale[zadCorvathGame::GetDifficulty()];
    const float r = m_bounds.Radius();
    // A model without bounds gives no radius to share the damage over: no damage.
    if (!(r > 0.0f) || !std::isfinite(r)) {
        return;
    }
    const float d = amount * scale / r;
    // The shield moves towards 0 from either side and stops there: with d = 2, 5 becomes 3, -5
    // becomes -3, and 1 or -1 becomes 0. A shield of exactly 0 is left alone.
    if (m_shield > 0.0f) {
        m_shield = m_shield - d > 0.0f ? m_shield - d : 0.0f;
    } else if (m_shield < 0.0f) {
        m_shield = m_shield + d < 0.0f ? m_shield + d : 0.0f;
    }
}

// Pushes away objects that touch this model and deals them the damage CollideSphere reports. Only
// the groups this object is linked to are searched. Returns the last object touched, or null when
// there was none.
zadCorvathObject* zadCorvathBGObject::CollidePush()
{
    zadCorvathLevel* level = BGObjectLevel();
    if (level == nullptr) {
        return nullptr;
    }
    const zadVec3 c = (m_bounds.min + m_bounds.max) * 0.5f;
    const float r = m_bounds.Translated(c * -1.0f).Radius();
    zadCorvathObject* touched = nullptr;
    for (int32 link = 0; link < kMaxGroupLinks; ++link) {
        const int32 g = m_groupNumbers[link];
        // A link entry may name no group of the level; such entries are passed over.
        if (g < 0 || uint64(g) >= level->m_groups.Length()) {
            continue;
        }
        const zadLinkList<zadCorvathObject>& head = level->m_groups[uint64(g)].m_objects;
        // The list is a ring whose head stands for the end, so the walk stops on coming back to
        // it. The step to the next node is taken before the object is handled, so damage that
        // unlinks this object does not break the walk.
        for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head;) {
            zadCorvathObject* object = n->Owner();
            n = n->Next();
            // The cheap field tests first: they turn most objects away before the class walk.
            if (object == nullptr || object == this || object->m_radius <= 0.0f ||
                (object->m_objectFlags & 0x2000) == 0 || object->IsA(&zadCorvathBGObject::StaticClass()) ||
                std::sqrt((object->m_origin - c).Dot(object->m_origin - c)) > r + 150.0f) {
                // Other background objects are passed over, and so are objects too far away: with
                // r = 200, an origin more than 350 from the centre c is skipped.
                continue;
            }
            // The sphere is given as radius, x, y, z. Its radius is a fixed 75, whatever the
            // object's own m_radius.
            const float sphere[4] = {75.0f, object->m_origin.x, object->m_origin.y, object->m_origin.z};
            zadVec3 pushOut(0.0f, 0.0f, 0.0f);
            float damage = 0.0f;
            if (!m_componentedObject.CollideSphere(sphere, pushOut, damage)) {
                continue;
            }
            touched = object;
            // The push goes into the velocity; the object's position is not changed here.
            object->m_velocity = object->m_velocity + pushOut;
            if (damage != 0.0f) {
                object->TakeDamage(this, damage, object->m_origin, pushOut, 0.0f);
            }
        }
    }
    return touched;
}

// A negative index, such as the -1 set for static objects, gives null. RunMod accepts null, so the
// result can be passed to it without a test.
zadCorvathTriggerMod* zadCorvathBGObject::ResolveMod(int32 index)
{
    zadCorvathLevel* level = BGObjectLevel();
    if (level == nullptr || index < 0) {
        return nullptr;
    }
    return level->m_triggerSystem.GetMod(uint32(index));
}

void zadCorvathBGObject::RunMod(zadCorvathTriggerMod* mod)
{
    zadCorvathLevel* level = BGObjectLevel();
    if (mod != nullptr && level != nullptr) {
        level->m_triggerSystem.RunMods(mod);
    }
}

// Load must read in this same order: the base class's data, the index, the component state, then
// the defend mark. The level record is not part of it; only the index that leads back to the
// record is saved.
void zadCorvathBGObject::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    zadCorvathLevel* level = BGObjectLevel();
    archive << m_nObjectIndex;
    m_componentedObject.SaveState(archive);
    archive << int32(level != nullptr && level->m_defendObjective.Get() == this ? 1 : 0);
}

// The index and the defend mark are stored only after everything has been read and checked, so a
// refused save leaves both unchanged. InitTransientData later checks the index against the level's
// own records.
void zadCorvathBGObject::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    int32 index = -1;
    archive >> index;
    if (archive.HasFailed() || !m_componentedObject.LoadState(archive)) {
        archive.Refuse("zadCorvathBGObject::Load: background object %u: the save is damaged\n", m_objectID);
        return;
    }
    int32 defend = 0;
    archive >> defend;
    // No BGO file holds more objects than an int16 count.
    if (archive.HasFailed() || index < 0 || index > 32767) {
        archive.Refuse("zadCorvathBGObject::Load: background object %u: index %d or its block is damaged\n", m_objectID,
                       index);
        return;
    }
    m_nObjectIndex = index;
    m_bDefendObjective = defend == 1;
}

// ---- trigger events ----------------------------------------------------------------------------------

void BGObject_Event(uint32 index, int32 what)
{
    // The index comes from trigger parameters, so it may lie past the list or name an empty slot,
    // as left by a refused record or a destroyed object. The event is then ignored.
    zadCorvathLevel* level = BGObjectLevel();
    if (level == nullptr || index >= level->m_pBGObjectActors.Length() || level->m_pBGObjectActors[index] == nullptr) {
        return;
    }
    zadCorvathBGObject* object = level->m_pBGObjectActors[index];
    switch (what) {
    case 2:
        object->Open();
        break;
    case 3:
        object->Close();
        break;
    case 4:
        object->SetLocked(true);
        break;
    case 5:
        object->SetLocked(false);
        break;
    case 6:
        object->Start();
        break;
    case 7:
        object->Stop();
        break;
    case 29:
        // The reference is assigned only when the objective changes, but FindNearestNode runs each
        // time the event arrives.
        if (level->m_defendObjective.Get() != object) {
            level->m_defendObjective.Assign(object);
        }
        object->FindNearestNode();
        break;
    default:
        break;
    }
}

namespace {
// Reads the index low byte first: 0x2C and 0x01 give 44 + 256 = 300. params must point to at least
// two bytes. The result, 0 to 65535, may name no object, which BGObject_Event checks.
uint32 BGObjectEventIndex(const uint8* params)
{
    return uint32(params[0]) | (uint32(params[1]) << 8);
}
} // namespace

// This handler and the next six differ only in the event code they pass on; the codes must match
// the cases in BGObject_Event.
void BGObject_EventOpenDoor(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 2);
}

void BGObject_EventCloseDoor(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 3);
}

void BGObject_EventLockDoor(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 4);
}

void BGObject_EventUnlockDoor(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 5);
}

void BGObject_EventStartAnim(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 6);
}

void BGObject_EventStopAnim(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 7);
}

void BGObject_EventSetDefendObjective(const uint8* params)
{
    BGObject_Event(BGObjectEventIndex(params), 29);
}

// Drops the level's reference whichever object is the objective; params is not read, so no index
// is needed.
void BGObject_EventClearDefendObjective(const uint8* params)
{
    if (zadCorvathLevel* level = BGObjectLevel()) {
        level->m_defendObjective.Release();
    }
}
