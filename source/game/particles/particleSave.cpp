// A particle's block in save games and its load: references are queued for the fix-up after the
// whole save was read, and the particle waits in the manager's list of loaded particles for
// FinishLoad. A save is outside input: a particle whose effect, definition or room does not fit
// loads as removed (the object loop hands it to the pool at once) with one warning, and the
// rest of the save loads; a value that is no finite number refuses the record.
#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/level/corvathLevel.h"
#include "game/trails/trail.h"
#include "game/particles/particle.h"
#include "game/particles/particleManagerLocal.h"
#include "game/refCountLookup.h"
#include "platform/platformApp.h"

namespace {

// A weapon as a nested archive holding its name ("" for none).
void ParticleSaveWriteWeapon(zadArchive& archive, const zadStr* name)
{
    // The nested archive takes the name as its single block, so a missing weapon and a weapon with
    // an empty name are written alike.
    zadArchive nested;
    nested.Create();
    nested << (name != nullptr ? *name : zadStr());
    archive << nested;
}

zadStr ParticleSaveReadWeapon(zadArchive& archive)
{
    // The name is returned only when the nested archive read cleanly. Otherwise the result is
    // empty, which Load takes as no weapon, so a damaged name costs the particle its weapon and
    // nothing more at this point.
    zadArchive nested;
    archive.ReadAttached(nested);
    zadStr name;
    nested >> name;
    return nested.HasFailed() ? zadStr() : name;
}

} // namespace

// Blocks are written without names or tags, so their order here is the format, and Load has to
// read them in the same order and with the same types. A new value belongs at the very end, as the
// bounce count shows, because one inserted earlier would shift each later read of an existing
// save.
void zadParticle::Save(zadArchive& archive)
{
    zadGameObject::Save(archive);
    Archive_WriteObjectRef(archive, m_parent);
    Archive_WriteObjectRef(archive, m_leader);
    Archive_WriteObjectRef(archive, m_owner);
    // The definition is stored as its place in the effect plus the effect's name, since a pointer
    // means nothing in another run. Without an effect or definition, -1 and an empty name go out,
    // and Load drops such a particle. The index also stays -1 when the effect no longer lists the
    // definition.
    int32 index = -1;
    zadStr effectName;
    if (m_pFile != nullptr && m_pInfo != nullptr) {
        effectName = m_pFile->name;
        for (int32 i = 0; i < m_pFile->GetCount(); ++i) {
            // Both variants of a definition share one index, so a match on either ends the search.
            // The variant itself is not saved.
            if (m_pFile->GetDefinition(i, false) == m_pInfo || m_pFile->GetDefinition(i, true) == m_pInfo) {
                index = i;
                break;
            }
        }
    }
    archive << index << effectName;
    archive << int32(m_bAnimating ? 1 : 0) << int32(m_bRestart ? 1 : 0) << m_startDelay << m_direction << m_scaleStep
            << m_rotation << m_rotationStep << m_ownerLastOrigin << m_speed << m_orientation << m_offset << m_color1
            << m_color2 << m_matrix << m_hitPlane << m_matrixQuat << m_velocity << m_sinePhase << m_sineFreq
            << m_sineAmplitude << m_instances << m_lifetime << m_frame << m_frameTimer << m_nearestViewDist
            << m_tickAccum << m_chargeWobble << m_gravity << int32(m_alignment) << m_flags << m_reserved
            << m_prevOrigin << m_impactVelocity << m_swooshOwnerId << m_activeTimer;
    // One byte per tint component, the first in the lowest bits: 0x11, 0x22, 0x33, 0x44 become
    // 0x44332211. Each byte is widened to uint32 before its shift, which keeps the top one out of
    // the sign bit of an int.
    archive << uint32(uint32(m_tint[0]) | uint32(m_tint[1]) << 8 | uint32(m_tint[2]) << 16 | uint32(m_tint[3]) << 24);
    archive << int32(m_bAnimReverse ? 1 : 0) << m_prevModelMatrix << m_sineOffset << m_group;
    ParticleSaveWriteWeapon(archive, m_pPrimaryWeapon != nullptr ? &m_pPrimaryWeapon->name : nullptr);
    ParticleSaveWriteWeapon(archive, m_pSecondaryWeapon != nullptr ? &m_pSecondaryWeapon->name : nullptr);
    archive << m_powerLevel << m_weaponCharge;
    Archive_WriteObjectRef(archive, m_proxy);
    archive << int32(m_bNetMoving ? 1 : 0) << m_netSendTimer << m_netSentOrigin;
    // The trails' ids.
    zadArchive trails;
    trails.Create();
    // The list is a ring closed by m_trails itself. When the particle has no trails the head's
    // next link is the head, and an empty archive is written, which still holds the block's place
    // for Load.
    for (zadLinkList<zadTrail>* link = m_trails.Next(); link != &m_trails; link = link->Next()) {
        trails << link->Owner()->GetObjectID();
    }
    archive << trails;
    // The bounces left, after the trails: a save made before they were kept has no such block.
    archive << m_bouncesLeft;
}

void zadParticle::Load(zadArchive& archive)
{
    // The loaded values decide the steps of the next tic.
    m_tickPlan = 0;
    zadGameObject::Load(archive);
    Archive_ReadObjectRef(archive, m_parent);
    Archive_ReadObjectRef(archive, m_leader);
    Archive_ReadObjectRef(archive, m_owner);
    int32 index = -1;
    zadStr effectName;
    archive >> index >> effectName;
    // These go through locals because the saved types are wider than the members. They reach the
    // members only after the failure test further down.
    int32 animating = 0, restart = 0, alignment = 0, reverse = 0, netMoving = 0;
    uint32 tint = 0;
    archive >> animating >> restart;
    archive.ReadFinite(m_startDelay, "zadParticle::Load: the start delay")
        .ReadFinite(m_direction, "zadParticle::Load: the direction")
        .ReadFinite(m_scaleStep, "zadParticle::Load: the scale step")
        .ReadFinite(m_rotation, "zadParticle::Load: the rotation")
        .ReadFinite(m_rotationStep, "zadParticle::Load: the rotation step")
        .ReadFinite(m_ownerLastOrigin, "zadParticle::Load: the owner's last origin")
        .ReadFinite(m_speed, "zadParticle::Load: the speed")
        .ReadFinite(m_orientation, "zadParticle::Load: the orientation")
        .ReadFinite(m_offset, "zadParticle::Load: the offset")
        .ReadFinite(m_color1, "zadParticle::Load: the first colour")
        .ReadFinite(m_color2, "zadParticle::Load: the second colour")
        .ReadFinite(m_matrix, "zadParticle::Load: the matrix")
        .ReadFinite(m_hitPlane, "zadParticle::Load: the hit plane")
        .ReadFinite(m_matrixQuat, "zadParticle::Load: the matrix's rotation")
        .ReadFinite(m_velocity, "zadParticle::Load: the velocity")
        .ReadFinite(m_sinePhase, "zadParticle::Load: the sine phase")
        .ReadFinite(m_sineFreq, "zadParticle::Load: the sine frequency")
        .ReadFinite(m_sineAmplitude, "zadParticle::Load: the sine amplitude");
    // Plain and checked reads alternate because each block has to be taken at the place Save gave
    // it; gathering the checked ones into a single chain would break the order.
    archive >> m_instances;
    archive.ReadFinite(m_lifetime, "zadParticle::Load: the lifetime");
    archive >> m_frame >> m_frameTimer;
    archive.ReadFinite(m_nearestViewDist, "zadParticle::Load: the nearest view distance")
        .ReadFinite(m_tickAccum, "zadParticle::Load: the tick accumulator")
        .ReadFinite(m_chargeWobble, "zadParticle::Load: the charge wobble")
        .ReadFinite(m_gravity, "zadParticle::Load: the gravity");
    archive >> alignment >> m_flags;
    archive.ReadFinite(m_reserved, "zadParticle::Load: the reserved vector")
        .ReadFinite(m_prevOrigin, "zadParticle::Load: the previous origin")
        .ReadFinite(m_impactVelocity, "zadParticle::Load: the impact velocity");
    archive >> m_swooshOwnerId;
    archive.ReadFinite(m_activeTimer, "zadParticle::Load: the active timer");
    archive >> tint >> reverse;
    archive.ReadFinite(m_prevModelMatrix, "zadParticle::Load: the previous model matrix")
        .ReadFinite(m_sineOffset, "zadParticle::Load: the sine offset");
    archive >> m_group;
    const zadStr primary = ParticleSaveReadWeapon(archive);
    const zadStr secondary = ParticleSaveReadWeapon(archive);
    archive >> m_powerLevel;
    archive.ReadFinite(m_weaponCharge, "zadParticle::Load: the weapon charge");
    Archive_ReadObjectRef(archive, m_proxy);
    archive >> netMoving;
    archive.ReadFinite(m_netSendTimer, "zadParticle::Load: the network send timer")
        .ReadFinite(m_netSentOrigin, "zadParticle::Load: the network sent origin");
    zadArchive trails;
    archive.ReadAttached(trails);
    bool bouncesSaved = false;
    int32 bouncesLeft = 0;
    // The count is read only while the cursor plus one is still below the number of blocks.
    // Otherwise bouncesSaved stays false and the definition's count is used at the end, so that a
    // save lacking the block does not fail the archive.
    if (!archive.HasFailed() && archive.GetCursor() + 1 < archive.GetBlockCount()) {
        archive >> bouncesLeft;
        bouncesSaved = true;
    }
    // One test covers the reads above. After a failure no trail links are recorded, no names are
    // looked up, and the particle does not enter the manager's list.
    if (archive.HasFailed()) {
        return;
    }
    // Only the trails' ids are known here, so they are handed over together with the particle to
    // be linked by the trail manager.
    if (trails.GetBlockCount() > 0) {
        zadGame::cTrails->RecordTrailLinks(this, trails);
    }
    // Only an exact 1 counts as true, so a damaged value such as 7 reads as false.
    m_bAnimating = animating == 1;
    m_bRestart = restart == 1;
    // Keeps the low byte and takes it as signed: a saved -1 arrives as 0xFFFFFFFF, is cut to 0xFF
    // and becomes -1 again.
    m_alignment = int8(uint8(uint32(alignment) & 0xFFu));
    for (int32 i = 0; i < 4; ++i) {
        // Undoes the packing in Save: for 0x44332211 and i = 2 the shift by 16 leaves 0x4433, and
        // the cast keeps 0x33.
        m_tint[i] = uint8(tint >> (8 * i));
    }
    m_bAnimReverse = reverse == 1;
    m_bNetMoving = netMoving == 1;
    m_pPrimaryWeapon = primary.IsEmpty() ? nullptr : zadPrimaryWeaponDefinition::Find(primary.c_str());
    m_pSecondaryWeapon = secondary.IsEmpty() ? nullptr : zadSecondaryWeaponDefinition::Find(secondary.c_str());
    if (m_powerLevel >= MAX_POWERLEVEL) {
        m_powerLevel = MAX_POWERLEVEL - 1;
    }
    // Cleared before the checks, so a particle dropped below keeps no effect or definition from an
    // earlier use.
    m_bouncesLeft = -1;
    m_pFile = nullptr;
    m_pInfo = nullptr;

    // What the particle needs of the game: its effect and definition, and a room of the level.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    const char* problem = nullptr;
    // An empty name skips the loading, and the null effect is then reported like any other effect
    // that cannot be had.
    zadParticleEffect* effect = effectName.IsEmpty() ? nullptr : zadGame::cParticles->Load(effectName);
    if (effect == nullptr || index < 0 || index >= effect->GetCount()) {
        problem = "its effect or definition";
    } else if (m_group < 0 || (level != nullptr && uint32(m_group) >= level->GroupCount())) {
        // Without a level only a negative room is refused. With one, the room must lie below the
        // group count: of 12 groups, 0 to 11 pass. The negative test comes first, which makes the
        // unsigned comparison valid.
        problem = "its room";
    }
    if (problem != nullptr) {
        zadPlatform::cApp->Warning("zadParticle::Load: particle %u (%s, definition %d): the game does not have %s; "
                                   "the particle is dropped\n",
                                   GetObjectID(), effectName.c_str(), index, problem);
        // A removed particle must not hold on to other objects, so its four references are let go.
        // The return also keeps it out of the list that waits for FinishLoad.
        m_parent.Release();
        m_leader.Release();
        m_owner.Release();
        m_proxy.Release();
        m_bRemoved = true;
        return;
    }
    m_pFile = effect;
    // The index was checked against the effect's count above. A particle saved with the other
    // variant also comes back with this one.
    m_pInfo = effect->GetDefinition(index, false);
    // A save without the count (made before it was kept) gives the definition's own count.
    m_bouncesLeft = bouncesSaved ? bouncesLeft : (m_pInfo != nullptr ? m_pInfo->maxBounces : -1);
    ParticleManagerLocal().AddLoadedParticle(this);
}
