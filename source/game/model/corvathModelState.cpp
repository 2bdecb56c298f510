// The saved state of MX models and componented objects: one nested block each, block by block in
// the order of the record (see the save layout in the headers' Save comments below).
//
// Booleans are written as 4-byte integers (1 or 0), strings with their NUL, vectors as three
// floats, matrices as sixteen floats in row order. A save is outside input: a block that runs
// short or is missing fails the archive with a message; a component tree deeper or larger than
// its limits, a component count other than the saved tree's, a model index outside the saved model
// list, a file name or sound path with ".." or an absolute path, and a float that is no finite
// number are refused. Nothing is read outside the archive.
#include "core/archive.h"
#include "game/corvathObject.h"
#include "game/model/corvathCOB.h"
#include "game/refCountLookup.h"
#include "core/engine.h"
#include "renderer/renderCommandList.h"

#include <cstring>
#include <mutex>

namespace {

// Pairs with ReadBool, so a change of width here has to be made there too. All the flags in the
// nested blocks go through these two.
void WriteBool(zadArchive& archive, bool value)
{
    archive << int32(value ? 1 : 0);
}

// Any nonzero integer counts as true: a saved 2 loads as true and would be written again as 1.
bool ReadBool(zadArchive& archive)
{
    int32 value = 0;
    archive >> value;
    return value != 0;
}

// Matrix, inverse and position share one nested block, and ReadPose takes them back in the same
// order. The inverse is stored rather than worked out again on loading.
void WritePose(zadArchive& archive, const zadCorvathComponentPose& pose)
{
    zadArchive nested;
    nested.Create();
    nested << pose.m_matrix << pose.Inverse() << pose.m_position;
    archive << nested;
}

// Fills the pose from the next block of the archive. Values may already be in the pose when damage
// is noticed, so a caller has to look at the archive's failure before using it.
void ReadPose(zadArchive& archive, zadCorvathComponentPose& pose)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    zadMatrix inverse;
    nested.ReadFinite(pose.m_matrix, "a component pose's matrix")
        .ReadFinite(inverse, "a component pose's inverse")
        .ReadFinite(pose.m_position, "a component pose's position");
    pose.SetInverse(inverse);
    // The numbers were read from the nested archive, so a failure there is passed on to the
    // caller's archive, which is the one the callers test.
    if (nested.HasFailed()) {
        archive.Refuse("a component pose is damaged");
    }
}

// A key is one block: type, start and duration first, then four nested blocks for translation,
// rotation, frame and event. All four are written whatever the key's type, so ReadKey needs no
// branch on the type and each part has a fixed place.
void WriteKey(zadArchive& archive, const zadCorvathComponentKey& key)
{
    zadArchive block;
    block.Create();
    block << key.m_type << key.m_fStart << key.m_fDuration;
    zadArchive translation;
    translation.Create();
    translation << key.m_translation;
    WriteBool(translation, key.m_bTranslationFlag);
    block << translation;
    zadArchive rotation;
    rotation.Create();
    rotation << key.m_axis << key.m_pivot << key.m_fAngle;
    WriteBool(rotation, key.m_bLocalAxis);
    block << rotation;
    zadArchive frame;
    frame.Create();
    frame << key.m_frame;
    block << frame;
    zadArchive event;
    event.Create();
    event << key.m_eventKind << key.m_eventValue << key.m_iSoundIndex;
    block << event;
    archive << block;
}

// Mirrors WriteKey step by step. Only the floating-point values go through ReadFinite; the type,
// frame, event and sound index are taken as saved, with no range check here.
void ReadKey(zadArchive& archive, zadCorvathComponentKey& key)
{
    zadArchive block;
    archive.ReadAttached(block);
    block >> key.m_type;
    block.ReadFinite(key.m_fStart, "a key frame's start").ReadFinite(key.m_fDuration, "a key frame's duration");
    zadArchive translation, rotation, frame, event;
    block.ReadAttached(translation);
    translation.ReadFinite(key.m_translation, "a key frame's translation");
    key.m_bTranslationFlag = ReadBool(translation);
    block.ReadAttached(rotation);
    rotation.ReadFinite(key.m_axis, "a key frame's axis")
        .ReadFinite(key.m_pivot, "a key frame's pivot")
        .ReadFinite(key.m_fAngle, "a key frame's angle");
    key.m_bLocalAxis = ReadBool(rotation);
    block.ReadAttached(frame);
    frame >> key.m_frame;
    block.ReadAttached(event);
    event >> key.m_eventKind >> key.m_eventValue >> key.m_iSoundIndex;
    // Each nested archive is tested by itself, then one refusal is put on the archive that holds
    // the key. For a component's keys that is its key list, which ComponentReader::Read tests at
    // its end.
    if (block.HasFailed() || translation.HasFailed() || rotation.HasFailed() || frame.HasFailed() ||
        event.HasFailed()) {
        archive.Refuse("a key frame is damaged");
    }
}

// The box and the planes sit together in a volume block, one nested block to a plane. No plane
// count is written: ReadZone takes it from the number of blocks.
void WriteZone(zadArchive& archive, const zadCorvathComponentZone& zone)
{
    zadArchive block;
    block.Create();
    block << zone.m_type;
    WriteBool(block, zone.m_bFlag);
    block << zone.m_fDamage;
    zadArchive volume;
    volume.Create();
    volume << zone.m_box;
    zadArchive planes;
    planes.Create();
    for (uint64 p = 0; p < zone.m_planes.Length(); ++p) {
        const zadCorvathComponentPlane& plane = zone.m_planes[p];
        zadArchive one;
        one.Create();
        const float values[4] = {plane.m_plane.a, plane.m_plane.b, plane.m_plane.c, plane.m_plane.d};
        // The four floats of the plane go in as one block of 4 x 4 = 16 bytes, in the order a, b,
        // c, d. ReadZone takes them back as one zadVec4, so a becomes x and d becomes w.
        one.AddBlock(values, 16);
        WriteBool(one, plane.m_bFlag);
        WriteBool(one, plane.m_bValid);
        one << plane.m_fDamage;
        planes << one;
    }
    volume << planes;
    block << volume;
    block.AddBlock(zone.m_debugColour, 4);
    archive << block;
}

// Reads into a zone the caller has already given a debug colour. Damage in a single plane is
// reported on the caller's archive at once; damage in the zone's other parts is gathered in the
// test at the end.
void ReadZone(zadArchive& archive, zadCorvathComponentZone& zone)
{
    zadArchive block;
    archive.ReadAttached(block);
    block >> zone.m_type;
    zone.m_bFlag = ReadBool(block);
    block.ReadFinite(zone.m_fDamage, "a zone's damage");
    zadArchive volume, planes;
    block.ReadAttached(volume);
    volume.ReadFinite(zone.m_box, "a zone's box");
    volume.ReadAttached(planes);
    // A failed plane list counts as empty, so nothing is allocated for it; the closing test still
    // refuses the zone.
    const int32 nPlanes = planes.HasFailed() ? 0 : planes.GetBlockCount();
    if (nPlanes > 0) {
        zone.m_planes.Init(uint64(nPlanes));
        for (int32 p = 0; p < nPlanes; ++p) {
            zadCorvathComponentPlane& plane = zone.m_planes[uint64(p)];
            zadArchive one;
            planes.ReadAttached(one);
            // The numbers are read without a finite check because the flag that decides whether
            // they need one comes later in the same block. The check follows once m_bValid is
            // known.
            zadVec4 v;
            one >> v;
            plane.m_plane = zadPlane(v.x, v.y, v.z, v.w);
            plane.m_bFlag = ReadBool(one);
            plane.m_bValid = ReadBool(one);
            one.ReadFinite(plane.m_fDamage, "a zone plane's damage");
            // A plane the file marks unused keeps its mark, a NaN distance (see the COB reader), and
            // is never used; the numbers of a used one are finite.
            const float numbers[4] = {v.x, v.y, v.z, v.w};
            if (plane.m_bValid) {
                one.CheckFinite(numbers, 4, "a used zone plane");
            }
            if (one.HasFailed()) {
                archive.Refuse("a zone plane is damaged");
            }
        }
    }
    int32 size = 0;
    const void* colour = block.NextBlock(&size);
    // The saved colour replaces the one already in the zone only when the block holds at least
    // four bytes, so the copy never reads past its end.
    if (colour != nullptr && size >= 4) {
        std::memcpy(zone.m_debugColour, colour, 4);
    }
    if (block.HasFailed() || volume.HasFailed() || planes.HasFailed()) {
        archive.Refuse("a zone is damaged");
    }
}

// Writes a component and, by recursion, the whole tree below it. Children come first, then keys,
// zones and the component's own values. Lists without entries are still written as empty blocks: a
// leaf with two keys gives a child list of 0 blocks and a key list of 2, and the reader finds each
// list at its usual place.
void WriteComponent(zadArchive& archive, const zadCorvathComponent& c)
{
    zadArchive block;
    block.Create();
    zadArchive children;
    children.Create();
    for (uint64 i = 0; i < c.m_children.Length(); ++i) {
        WriteComponent(children, c.m_children[i]);
    }
    block << children;
    zadArchive keys;
    keys.Create();
    for (uint64 i = 0; i < c.m_keys.Length(); ++i) {
        WriteKey(keys, c.m_keys[i]);
    }
    block << keys;
    zadArchive zones;
    zones.Create();
    for (uint64 i = 0; i < c.m_zones.Length(); ++i) {
        WriteZone(zones, c.m_zones[i]);
    }
    block << zones;
    block << c.m_flags << c.m_modelIndex << c.m_localMatrix << c.m_baseMatrix;
    // The three poses carry no label and are told apart by order alone: current, previous, before.
    WritePose(block, c.m_current);
    WritePose(block, c.m_previous);
    WritePose(block, c.m_before);
    block << c.m_orientation << c.m_fTime << c.m_fPreviousTime;
    // The number of vectors is not saved. Writer and reader both loop over m_vectors itself, so
    // changing its size changes the save layout.
    for (const zadVec3& v : c.m_vectors) {
        block << v;
    }
    block << c.m_reserved1;
    WriteBool(block, c.m_bManualRotation);
    // The manual angle is written twice and ComponentReader reads it twice. Dropping one on a
    // single side would shift m_reserved2, m_id and m_fLastBlend by one value.
    block << c.m_frameA << c.m_frameB << c.m_fBlend << c.m_manualAxis << c.m_manualPivot << c.m_fManualAngle
          << c.m_fManualAngle << c.m_reserved2 << c.m_id << c.m_fLastBlend;
    archive << block;
}

// Reads a component tree depth first and carries what the recursion shares: the object the
// components belong to and the running count. One reader serves one tree, since the count is not
// reset.
struct ComponentReader {
    zadCorvathComponentedObject* object;
    // Components met so far, the root included. LoadState compares it with the saved component
    // count once the tree has been read.
    int32 count = 0;

    // Reads one component from the next block of the archive. A refusal inside a child marks the
    // child list, and the parent hands it on to its own archive, so damage several levels down
    // climbs level by level to the object's block, where LoadState finds it.
    void Read(zadArchive& archive, zadCorvathComponent& c, uint32 depth)
    {
        // The root is at depth 0, so a component at exactly kMaxDepth is still accepted. The test
        // comes before any reading, which bounds the recursion whatever the save holds.
        if (depth > zadCorvathComponentedObject::kMaxDepth) {
            archive.Refuse("the component tree is deeper than %u", zadCorvathComponentedObject::kMaxDepth);
            return;
        }
        // Counted before the block is read, so every component attempted adds to the total across
        // all branches. Exactly kMaxComponents are allowed; the next one is refused.
        if (++count > zadCorvathComponentedObject::kMaxComponents) {
            archive.Refuse("more than %d components", zadCorvathComponentedObject::kMaxComponents);
            return;
        }
        zadArchive block;
        archive.ReadAttached(block);
        if (block.HasFailed()) {
            archive.Refuse("a component block is damaged");
            return;
        }
        c.m_pCOBOwner = object;
        zadArchive children, keys, zones;
        block.ReadAttached(children);
        const int32 nChildren = children.HasFailed() ? 0 : children.GetBlockCount();
        if (nChildren > 0) {
            c.m_children.Init(uint64(nChildren));
            // The loop stops after the first child that fails, because the refusal below marks the
            // archive tested here. Further siblings are not read.
            for (int32 i = 0; i < nChildren && !archive.HasFailed(); ++i) {
                Read(children, c.m_children[uint64(i)], depth + 1);
                if (children.HasFailed()) {
                    archive.Refuse("a child component is damaged");
                }
            }
        }
        block.ReadAttached(keys);
        const int32 nKeys = keys.HasFailed() ? 0 : keys.GetBlockCount();
        if (nKeys > 0) {
            c.m_keys.Init(uint64(nKeys));
            for (int32 i = 0; i < nKeys; ++i) {
                ReadKey(keys, c.m_keys[uint64(i)]);
            }
        }
        // Called once the keys are in place, and also for a component without any.
        c.KeysChanged();
        block.ReadAttached(zones);
        const int32 nZones = zones.HasFailed() ? 0 : zones.GetBlockCount();
        if (nZones > 0) {
            c.m_zones.Init(uint64(nZones));
            for (int32 i = 0; i < nZones; ++i) {
                zadCorvathComponentZone& zone = c.m_zones[uint64(i)];
                // Gives the zone a colour before reading. ReadZone replaces it with the saved one,
                // so this stays only if the saved colour block is absent or shorter than four
                // bytes.
                const uint32 colour = Level_NextDebugColour();
                std::memcpy(zone.m_debugColour, &colour, 4);
                ReadZone(zones, zone);
            }
        }
        block >> c.m_flags >> c.m_modelIndex;
        block.ReadFinite(c.m_localMatrix, "a component's local matrix")
            .ReadFinite(c.m_baseMatrix, "a component's base matrix");
        ReadPose(block, c.m_current);
        ReadPose(block, c.m_previous);
        ReadPose(block, c.m_before);
        block.ReadFinite(c.m_orientation, "a component's orientation")
            .ReadFinite(c.m_fTime, "a component's time")
            .ReadFinite(c.m_fPreviousTime, "a component's previous time");
        // Follows the writer's loop over the same member, so the values after the vectors stay in
        // step.
        for (zadVec3& v : c.m_vectors) {
            block.ReadFinite(v, "a component's vector");
        }
        block >> c.m_reserved1;
        c.m_bManualRotation = ReadBool(block);
        block >> c.m_frameA >> c.m_frameB;
        block.ReadFinite(c.m_fBlend, "a component's blend")
            .ReadFinite(c.m_manualAxis, "a component's manual axis")
            .ReadFinite(c.m_manualPivot, "a component's manual pivot")
            .ReadFinite(c.m_fManualAngle, "a component's manual angle")
            .ReadFinite(c.m_fManualAngle, "a component's manual angle");
        block >> c.m_reserved2 >> c.m_id;
        block.ReadFinite(c.m_fLastBlend, "a component's last blend");
        // ReadKey and ReadZone put their refusals on the key and zone lists, not on this
        // component's block, so the lists have to be tested here as well or their damage would go
        // unnoticed.
        if (block.HasFailed() || children.HasFailed() || keys.HasFailed() || zones.HasFailed()) {
            archive.Refuse("a component is damaged");
        }
    }
};

// Whether every component's model index names a slot of a list of count models (or none).
bool ModelIndicesFit(const zadCorvathComponent& c, uint32 count)
{
    // An index of -1 stands for no model. With a count of 3, the values -1, 0, 1 and 2 pass while
    // -2 and 3 fail; with a count of 0 only -1 passes. The cast to unsigned is reached only for
    // values of 0 or more.
    if (c.m_modelIndex < -1 || (c.m_modelIndex >= 0 && uint32(c.m_modelIndex) >= count)) {
        return false;
    }
    for (uint64 i = 0; i < c.m_children.Length(); ++i) {
        if (!ModelIndicesFit(c.m_children[i], count)) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- MX models --------------------------------------------------------------------------------------------

void zadCorvathMXRenderResource::SaveState(zadArchive& archive) const
{
    // Name and flags come first, then the list of effects and the list of their states. LoadState
    // reads in this order and works out both lengths from the block counts.
    zadArchive block;
    block.Create();
    block << m_sFileName << m_dwFlags;
    // The spot effects and their states as they stand between reads (a read of the file may still
    // be under way on the render side).
    const std::lock_guard<std::mutex> readLock(m_polyAnimMutex);
    zadArchive effects;
    effects.Create();
    for (uint32 i = 0; i < m_spotFx.Length(); ++i) {
        const zadCorvathMXSpotFx& fx = m_spotFx[i];
        zadArchive one;
        one.Create();
        one.AddBlock(fx.m_colour, 4);
        // The weapon ids are widened to 4-byte integers for the save, and LoadState narrows them
        // again.
        one << fx.m_iFlags << fx.m_iSoundHandle << fx.m_fOnTime << fx.m_fOffTime << fx.m_fSoundParameter
            << fx.m_fSoundVolume << fx.m_fDelay << fx.m_reserved << int32(fx.m_primaryWeaponId)
            << int32(fx.m_secondaryWeaponId) << fx.m_type << fx.m_sSoundPath << fx.m_direction << fx.m_position
            << fx.m_up;
        effects << one;
    }
    block << effects;
    zadArchive states;
    states.Create();
    for (uint32 i = 0; i < m_spotFxStates.Length(); ++i) {
        zadArchive one;
        one.Create();
        one << m_spotFxStates[i].m_iState << m_spotFxStates[i].m_fTimer;
        states << one;
    }
    block << states;
    archive << block;
}

// Reads and checks everything into locals first. The members change only after both lists have
// been read without damage, so a refused block leaves the resource as it was. Returns false after
// a refusal, which is also put on the archive.
bool zadCorvathMXRenderResource::LoadState(zadArchive& archive)
{
    zadArchive block;
    archive.ReadAttached(block);
    zadStr fileName;
    uint32 flags = 0;
    block >> fileName >> flags;
    if (block.HasFailed()) {
        archive.Refuse("zadCorvathMXRenderResource::LoadState - the model block is damaged");
        return false;
    }
    // The name is checked before anything is done with it, as it may become m_sFileName, from
    // which the model file is opened.
    if (!Model_IsSafeName(fileName.c_str())) {
        archive.Refuse("zadCorvathMXRenderResource::LoadState - refused model name '%s'", fileName.c_str());
        return false;
    }
    zadArchive effects, states;
    block.ReadAttached(effects);
    block.ReadAttached(states);
    if (block.HasFailed()) {
        archive.Refuse("zadCorvathMXRenderResource::LoadState - the spot effects of %s are damaged", fileName.c_str());
        return false;
    }
    zadArray<zadCorvathMXSpotFx> newEffects(64);
    for (int32 i = 0; i < effects.GetBlockCount(); ++i) {
        zadArchive one;
        effects.ReadAttached(one);
        zadCorvathMXSpotFx fx;
        int32 size = 0;
        const void* colour = one.NextBlock(&size);
        // A colour block shorter than four bytes leaves the colour of a newly made effect.
        if (colour != nullptr && size >= 4) {
            std::memcpy(fx.m_colour, colour, 4);
        }
        int32 primary = 0, secondary = 0;
        one >> fx.m_iFlags >> fx.m_iSoundHandle;
        one.ReadFinite(fx.m_fOnTime, "zadCorvathMXRenderResource::LoadState - the on time of spot effect %d of %s",
                       int(i), fileName.c_str())
            .ReadFinite(fx.m_fOffTime, "zadCorvathMXRenderResource::LoadState - the off time of spot effect %d of %s",
                        int(i), fileName.c_str())
            .ReadFinite(fx.m_fSoundParameter,
                        "zadCorvathMXRenderResource::LoadState - the sound parameter of spot effect %d of %s", int(i),
                        fileName.c_str())
            .ReadFinite(fx.m_fSoundVolume,
                        "zadCorvathMXRenderResource::LoadState - the sound volume of spot effect %d of %s", int(i),
                        fileName.c_str())
            .ReadFinite(fx.m_fDelay, "zadCorvathMXRenderResource::LoadState - the delay of spot effect %d of %s",
                        int(i), fileName.c_str());
        one >> fx.m_reserved >> primary >> secondary >> fx.m_type >> fx.m_sSoundPath;
        one.ReadFinite(fx.m_direction, "zadCorvathMXRenderResource::LoadState - the direction of spot effect %d of %s",
                       int(i), fileName.c_str())
            .ReadFinite(fx.m_position, "zadCorvathMXRenderResource::LoadState - the position of spot effect %d of %s",
                        int(i), fileName.c_str())
            .ReadFinite(fx.m_up, "zadCorvathMXRenderResource::LoadState - the up vector of spot effect %d of %s",
                        int(i), fileName.c_str());
        // Only the low byte is kept. Ids from 0 to 255 come through unchanged, while a saved 300
        // would become 300 - 256 = 44.
        fx.m_primaryWeaponId = uint8(primary);
        fx.m_secondaryWeaponId = uint8(secondary);
        if (one.HasFailed() || effects.HasFailed()) {
            archive.Refuse("zadCorvathMXRenderResource::LoadState - a spot effect of %s is damaged", fileName.c_str());
            return false;
        }
        // An empty path is accepted as it stands. Any other has to pass the same name test as the
        // model file, and one bad path refuses the whole model.
        if (fx.m_sSoundPath.Length() != 0 && !Model_IsSafeName(fx.m_sSoundPath.c_str())) {
            archive.Refuse("zadCorvathMXRenderResource::LoadState - refused sound path '%s' of %s",
                           fx.m_sSoundPath.c_str(), fileName.c_str());
            return false;
        }
        newEffects.Push(fx);
    }
    zadArray<zadCorvathMXSpotFxState> newStates(64);
    for (int32 i = 0; i < states.GetBlockCount(); ++i) {
        zadArchive one;
        states.ReadAttached(one);
        zadCorvathMXSpotFxState state;
        one >> state.m_iState;
        one.ReadFinite(state.m_fTimer, "zadCorvathMXRenderResource::LoadState - the timer of spot effect %d of %s",
                       int(i), fileName.c_str());
        if (one.HasFailed() || states.HasFailed()) {
            archive.Refuse("zadCorvathMXRenderResource::LoadState - a spot-effect state of %s is damaged",
                           fileName.c_str());
            return false;
        }
        newStates.Push(state);
    }
    // The name is the render side's too (its read opens the file): a save the game wrote names
    // the file the model was made for, which is left alone.
    if (m_sFileName.Differs(fileName)) {
        m_sFileName = fileName;
    }
    m_dwFlags = flags;
    // Taken only now, so the parsing above does not hold up another user of the mutex. It covers
    // the exchange of both lists and the lookup after it; SaveState holds the same mutex while it
    // copies them out.
    const std::lock_guard<std::mutex> readLock(m_polyAnimMutex);
    // An empty saved list does not clear the present one: with 3 effects here and 0 in the save,
    // the 3 stay. The states below follow the same rule on their own.
    if (newEffects.Length() != 0) {
        m_spotFx = newEffects;
    }
    if (newStates.Length() != 0) {
        m_spotFxStates = newStates;
    }
    // Runs over whichever list now stands, loaded or kept, and after the exchange, since the
    // effects just read hold only the saved values.
    for (uint64 i = 0; i < m_spotFx.Length(); ++i) {
        m_spotFx[i].LookUpDefinitions();
    }
    return true;
}

// ---- componented objects ----------------------------------------------------------------------------------

void zadCorvathComponentedObject::SaveState(zadArchive& archive) const
{
    zadArchive block;
    block.Create();
    const zadCorvathObject* owner = GetOwner();
    // An owner that is missing or already removed is saved as id 0, which LoadState takes as no
    // owner to look up.
    const int32 ownerId = owner != nullptr && !owner->IsRemoved() ? int32(owner->GetObjectID()) : 0;
    block << m_fLength << m_fMidTime << ownerId;
    WriteComponent(block, m_root);
    block << m_orientation;
    WriteBool(block, m_bHasZones);
    block << m_nComponents << m_sFileName << m_sModelPath << int32(m_models.Length());
    for (uint32 i = 0; i < m_models.Length(); ++i) {
        const zadCorvathMXRenderResource* model = m_models[i].Get();
        if (model == nullptr) {
            // An empty slot is written too, because components name their models by position. Its
            // "-" and 0 take the place of a name and a model block, so each slot has two entries.
            block << "-" << int32(0);
        } else {
            block << model->m_sFileName;
            model->SaveState(block);
        }
    }
    archive << block;
}

// Reads the object's values, the component tree, then the models, and checks the tree's model
// indices last. Members are filled along the way, so after a false return the object may hold part
// of the save and should not be used as loaded.
bool zadCorvathComponentedObject::LoadState(zadArchive& archive)
{
    zadArchive block;
    archive.ReadAttached(block);
    float length = 0.0f, midTime = 0.0f;
    int32 ownerId = 0;
    block.ReadFinite(length, "zadCorvathComponentedObject::LoadState - the length")
        .ReadFinite(midTime, "zadCorvathComponentedObject::LoadState - the mid time");
    block >> ownerId;
    if (block.HasFailed()) {
        archive.Refuse("zadCorvathComponentedObject::LoadState - the object block is damaged");
        return false;
    }
    m_fLength = length;
    m_fMidTime = midTime;
    if (ownerId != 0) {
        // The owner is not set here. The address of m_pOwner is registered under the saved id, so
        // this object has to stay where it is until the lookup has dealt with the entry.
        zadRefCountLookup<zadCorvathObject>::Get().AddPending(&m_pOwner, uint32(ownerId));
    }
    ComponentReader reader{this};
    // Read returns nothing: its refusals land on the object's block and are caught by the
    // HasFailed test below.
    reader.Read(block, m_root, 0);
    block.ReadFinite(m_orientation, "zadCorvathComponentedObject::LoadState - the orientation");
    m_bHasZones = ReadBool(block);
    int32 nModels = 0;
    int32 componentCount = 0;
    block >> componentCount >> m_sFileName >> m_sModelPath >> nModels;
    // The model count is a plain saved number, unlike the lists counted by their blocks, so it is
    // bounded before the loop uses it. A negative count or one above kMaxComponents is refused.
    if (block.HasFailed() || nModels < 0 || nModels > kMaxComponents) {
        archive.Refuse("zadCorvathComponentedObject::LoadState - the tree of %s is damaged", m_sFileName.c_str());
        return false;
    }
    // The count sizes the drawing's walk of the tree: it is the number of components the file
    // made, so it must be the saved tree's (0 for an object that never read a file).
    if (componentCount != reader.count && !(componentCount == 0 && reader.count == 1)) {
        archive.Refuse("zadCorvathComponentedObject::LoadState - %s counts %d components for a tree of %d",
                       m_sFileName.c_str(), componentCount, reader.count);
        return false;
    }
    m_nComponents = componentCount;
    // The list has to be empty before the loop, so that saved model 0 lands in slot 0 and the
    // components' indices still point to the right models.
    m_models.Clear();
    ForgetKeptBounds();
    for (int32 i = 0; i < nModels; ++i) {
        zadStr name;
        block >> name;
        // The slot is added before the name is examined, so an empty one takes up its index too.
        // Saved as "a", "-", "b", the third model stays at index 2.
        zadRenderResourceRef<zadCorvathMXRenderResource>* slot = m_models.Push({});
        if (block.HasFailed()) {
            // No refusal is needed here: the block has failed, and the test after the loop refuses
            // the object.
            break;
        }
        if (std::strcmp(name.c_str(), "-") == 0) {
            int32 empty = 0;
            // Takes the 0 that follows "-", so that the next turn starts at a name.
            block >> empty;
            continue;
        }
        if (!Model_IsSafeName(name.c_str())) {
            archive.Refuse("zadCorvathComponentedObject::LoadState - refused model name '%s'", name.c_str());
            return false;
        }
        slot->Assign(new zadCorvathMXRenderResource(name));
        slot->Get()->BeginInitResource();
        // The resource is started first, the waiting commands are flushed when on the game thread,
        // and only then does LoadState lay the saved state over it. On another thread there is no
        // flush, and the mutex inside LoadState guards the spot effects.
        if (zad::cEngine->InGameThread()) {
            Render_GetCommandList().FlushCommands();
        }
        if (!slot->Get()->LoadState(block)) {
            archive.Refuse("zadCorvathComponentedObject::LoadState - model %d of %s is damaged", i,
                           m_sFileName.c_str());
            return false;
        }
    }
    // The indices can be checked only now, as the tree comes before the model list in the save.
    // The failure test goes first, so the recursive check runs only on a tree that was read within
    // its limits.
    if (block.HasFailed() || !ModelIndicesFit(m_root, m_models.Length())) {
        archive.Refuse("zadCorvathComponentedObject::LoadState - the models of %s are damaged", m_sFileName.c_str());
        return false;
    }
    // Reached only when the whole object has been read and its indices fit.
    m_root.SetOwner(this);
    return true;
}
