// The enemy in a save game. After the zadCorvathObject blocks, 35 blocks:
//
//   1 spawn record (13 blocks)   13 control                    25 alternative secondary weapon
//   2 MX model name or "-"       14 fade                       26 last primary weapon
//   3 its state (with a model)   15 animation time             27 last secondary weapon
//   4 COB name or "-"            16 animation speed            28 primary shots (1 byte)
//   5 its state (with a COB)     17 appear time                29 secondary shots (1 byte)
//   6 leader id                  18 reserved                   30 yaw and pitch rates
//   7 view-cone cosine           19 leader offset              31 locked missile
//   8 smoke time                 20 guns (one record each)     32 last damage (5 blocks)
//   9 generation time            21 animating                  33 animation index
//   10 pending generation time   22 brain (WriteObject, see        34 voice time
//   11 state                        corvathAIBrainSave.cpp), or  35 cannot die
//                                   an empty archive for none
//   12 reset component flags     23 primary weapon, 24 secondary weapon
//
// Gun record: gun name, fire-position name, owner id, control, desired yaw and pitch, muzzle,
// yaw, pitch, burst delay, burst shots left, fire position, reload time, burst yaw, matrix,
// inverse matrix and, in saves after 1.4.0, the owner's file index.
//
// A save is outside input: an enemy type without a definition, a spawn group the level lacks,
// more guns than the definition lists, a fire position or animation outside its list, a brain
// class that is no brain, or a float that is no finite number refuse the archive. A gun whose
// definition is gone loads without one and never fires.
#include "game/enemy/corvathEnemy.h"

#include "core/archive.h"
#include "game/corvathGame.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathCOB.h"
#include "game/model/corvathMX.h"
#include "game/refCountLookup.h"
#include "game/saveManager.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"

#include <cstring>

namespace {

// The comparison in Load is strictly greater, so a save of exactly this version is still read
// without the owner index.
constexpr int32 kEnemySaveGunOwnerIndexVersion = zadSaveManager::MakeVersion(1, 4, 0);

// The thirteen values travel as one block of the outer archive, in an order EnemySave_ReadSpawn
// repeats; a field added here must be added there at the same place.
void EnemySave_WriteSpawn(zadArchive& archive, const zadCorvathEnemySpawnRecord& r)
{
    zadArchive nested;
    nested.Create();
    nested << r.group << r.type << r.reserved << r.genType << r.origin << r.forward << r.up << r.deathTriggerMod
           << r.nodeMask << r.pickupType << r.leaderIndex << r.genDelay << r.index;
    archive << nested;
}

bool EnemySave_ReadSpawn(zadArchive& archive, zadCorvathEnemySpawnRecord& r)
{
    zadArchive nested;
    archive.ReadAttached(nested);
    nested >> r.group >> r.type >> r.reserved >> r.genType;
    // The float values go through ReadFinite, unlike the integers, so a NaN or infinity in the
    // file fails the record instead of reaching the enemy's placement.
    nested.ReadFinite(r.origin, "zadCorvathEnemy::Load: the spawn origin")
        .ReadFinite(r.forward, "zadCorvathEnemy::Load: the spawn forward axis")
        .ReadFinite(r.up, "zadCorvathEnemy::Load: the spawn up axis");
    nested >> r.deathTriggerMod >> r.nodeMask >> r.pickupType >> r.leaderIndex;
    nested.ReadFinite(r.genDelay, "zadCorvathEnemy::Load: the spawn generator delay");
    nested >> r.index;
    return !archive.HasFailed() && !nested.HasFailed();
}

// The slot, the resolved pointers and the current turn rates are not written: Load takes the slot
// from the gun's place in the list, looks the definition and fire positions up by name, and leaves
// the rates at 0, so a loaded turret starts from rest.
void EnemySave_WriteGun(zadArchive& archive, const zadCorvathEnemyGun& gun)
{
    zadArchive nested;
    nested.Create();
    nested << (gun.m_pGunInfo != nullptr ? gun.m_pGunInfo->name : zadStr()) << gun.m_firePositionName;
    // The owner is written as an id, since a pointer means nothing in another run; Load queues the
    // id to be resolved later.
    nested << Archive_ObjectRefId(gun.m_owner.Get()) << gun.m_dwControl;
    nested << zadVec2(gun.m_fDesiredYaw, gun.m_fDesiredPitch) << gun.m_vMuzzle << gun.m_fYaw << gun.m_fPitch
           << gun.m_fBurstDelay << gun.m_burstShotsLeft << gun.m_firePosition << gun.m_fReloadTime << gun.m_fBurstYaw
           << gun.m_matrix << gun.m_invMatrix << gun.m_ownerIndex;
    archive << nested;
}

} // namespace

// The write order is the format: Load reads the blocks back by position, so a value added, removed
// or moved here shifts the blocks after it unless Load changes too.
void zadCorvathEnemy::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    EnemySave_WriteSpawn(archive, m_spawn);
    // The name tells Load whether a state block follows: the "-" stands alone, a real name is
    // followed by the state.
    if (m_model) {
        archive << m_model->m_sFileName;
        m_model->SaveState(archive);
    } else {
        archive << "-";
    }
    // The object's name comes from the definition, so without a definition the object cannot be
    // named and is saved as absent.
    if (m_pComponentedObject != nullptr && m_pEnemyInfo != nullptr) {
        archive << m_pEnemyInfo->model;
        m_pComponentedObject->SaveState(archive);
    } else {
        archive << "-";
    }
    archive << Archive_ObjectRefId(m_leader.Get());
    archive << m_fViewConeCos << m_fSmokeTime << m_fGenTime << m_fPendingGenTime << m_state
            << int32(m_bResetComponentFlags ? 1 : 0) << m_dwControl << m_fFade << m_fAnimTime << m_fAnimSpeed
            << m_fAppearTime << m_fReserved << m_vLeaderOffset;
    zadArchive guns;
    guns.Create();
    for (uint32 i = 0; i < m_guns.Length(); ++i) {
        EnemySave_WriteGun(guns, m_guns[i]);
    }
    archive << guns;
    archive << int32(m_bAnimating ? 1 : 0);
    if (m_pBrain != nullptr) {
        archive.WriteObject(m_pBrain);
    } else {
        zadArchive none; // no brain: an empty marker keeps the blocks after it in place
        none.Create();
        archive << none;
    }
    Defs_WritePrimaryWeapon(archive, m_pPrimaryWeapon);
    Defs_WriteSecondaryWeapon(archive, m_pSecondaryWeapon);
    Defs_WriteSecondaryWeapon(archive, m_pAltSecondaryWeapon);
    Defs_WritePrimaryWeapon(archive, m_pLastPrimary);
    Defs_WriteSecondaryWeapon(archive, m_pLastSecondary);
    archive << m_primaryShots << m_secondaryShots << zadVec2(m_fYawRate, m_fPitchRate) << m_vLockedMissile;
    zadArchive damage;
    damage.Create();
    damage << m_lastDamage.vOrigin << m_lastDamage.vDirection << m_lastDamage.vHitPoint << m_lastDamage.fAmount
           << m_lastDamage.fForce;
    archive << damage;
    archive << m_animIndex << m_fVoiceTime << int32(m_bCannotDie ? 1 : 0);
}

// Runs in two phases. Values are first read into locals and checked, and only then assigned, so a
// refusal in the first phase leaves this class's fields as they were, though the base class part
// is loaded by then. The model states are the exception: they are applied, and can be refused, in
// the second phase.
void zadCorvathEnemy::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    zadCorvathEnemySpawnRecord spawn;
    if (archive.HasFailed() || !EnemySave_ReadSpawn(archive, spawn)) {
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: the spawn record is damaged\n", m_objectID);
        return;
    }
    // Looked up this early because the definition bounds what follows: its gun list limits the gun
    // count and its animation list the animation index.
    zadEnemyInfo* info = zadEnemyInfoDefinition::FindByType(uint32(spawn.type));
    if (info == nullptr) {
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: the enemy type %d has no definition\n", m_objectID,
                       int(spawn.type));
        return;
    }
    // The spawn group indexes the level's groups (the Exogenon rises there again): the level file
    // gives no enemy a group the level lacks, and neither may a save.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || spawn.group < 0 || uint32(spawn.group) >= level->GroupCount()) {
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: the spawn group %d is not a group of the level\n", m_objectID,
                       int(spawn.group));
        return;
    }

    // The models: names first, then their states.
    zadStr modelName;
    // The state is only held here, as the model it belongs to is made after the checks of the
    // first phase have passed.
    zadArchive modelState;
    archive >> modelName;
    const bool hasModel = std::strcmp(modelName.c_str(), "-") != 0;
    if (hasModel) {
        archive >> modelState;
    }
    zadStr objectName;
    zadArchive objectState;
    archive >> objectName;
    const bool hasObject = std::strcmp(objectName.c_str(), "-") != 0;
    if (hasObject) {
        archive >> objectState;
    }
    // Checked before any use, because names from the file are used to load models; the marker for
    // no model skips the test.
    if ((hasModel && !Model_IsSafeName(modelName.c_str())) || (hasObject && !Model_IsSafeName(objectName.c_str()))) {
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: a model name leaves its folder\n", m_objectID);
        return;
    }

    uint32 leaderId = 0;
    // The array order is the block order and is unpacked by index further down, so names, reads
    // and assignments must change together.
    float values[4] = {};
    int32 state = 0;
    int32 resetFlags = 0;
    uint32 control = 0;
    float anim[5] = {};
    zadVec3 leaderOffset;
    archive >> leaderId;
    const char* const valueNames[] = {"view cone", "smoke time", "generator time", "pending generator time"};
    for (int32 i = 0; i < 4; ++i) {
        archive.ReadFinite(values[i], "zadCorvathEnemy::Load: enemy %u: the %s", m_objectID, valueNames[i]);
    }
    archive >> state >> resetFlags >> control;
    const char* const animNames[] = {"fade", "animation time", "animation speed", "appear time", "reserved value"};
    for (int32 i = 0; i < 5; ++i) {
        archive.ReadFinite(anim[i], "zadCorvathEnemy::Load: enemy %u: the %s", m_objectID, animNames[i]);
    }
    archive.ReadFinite(leaderOffset, "zadCorvathEnemy::Load: enemy %u: the leader offset", m_objectID);

    // Guns.
    zadArchive gunList;
    archive.ReadAttached(gunList);
    const int32 gunCount = gunList.HasFailed() ? 0 : gunList.GetBlockCount();
    // Cast to unsigned, a negative count becomes huge and is refused by the same test: -1 compares
    // as 4294967295.
    if (uint32(gunCount) > info->gun.Length()) {
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: %d guns, its definition has %u\n", m_objectID, int(gunCount),
                       info->gun.Length());
        return;
    }
    // Keeps the owner id beside its gun until the gun has its final place in m_guns; the reference
    // there can be queued only then.
    struct SavedGun {
        zadCorvathEnemyGun gun;
        uint32 ownerId = 0;
    };
    zadArray<SavedGun> guns(4);
    const bool withOwnerIndex = zadSaveManager::GetSaveVersion() > kEnemySaveGunOwnerIndexVersion;
    for (int32 i = 0; i < gunCount && !archive.HasFailed(); ++i) {
        zadArchive record;
        gunList.ReadAttached(record);
        SavedGun saved;
        zadCorvathEnemyGun& gun = saved.gun;
        zadStr gunName;
        zadVec2 desired;
        record >> gunName >> gun.m_firePositionName >> saved.ownerId >> gun.m_dwControl;
        record.ReadFinite(desired, "zadCorvathEnemy::Load: enemy %u: gun %d's desired aim", m_objectID, int(i))
            .ReadFinite(gun.m_vMuzzle, "zadCorvathEnemy::Load: enemy %u: gun %d's muzzle", m_objectID, int(i))
            .ReadFinite(gun.m_fYaw, "zadCorvathEnemy::Load: enemy %u: gun %d's yaw", m_objectID, int(i))
            .ReadFinite(gun.m_fPitch, "zadCorvathEnemy::Load: enemy %u: gun %d's pitch", m_objectID, int(i))
            .ReadFinite(gun.m_fBurstDelay, "zadCorvathEnemy::Load: enemy %u: gun %d's burst delay", m_objectID, int(i));
        record >> gun.m_burstShotsLeft >> gun.m_firePosition;
        record
            .ReadFinite(gun.m_fReloadTime, "zadCorvathEnemy::Load: enemy %u: gun %d's reload time", m_objectID, int(i))
            .ReadFinite(gun.m_fBurstYaw, "zadCorvathEnemy::Load: enemy %u: gun %d's burst yaw", m_objectID, int(i))
            .ReadFinite(gun.m_matrix, "zadCorvathEnemy::Load: enemy %u: gun %d's matrix", m_objectID, int(i))
            .ReadFinite(gun.m_invMatrix, "zadCorvathEnemy::Load: enemy %u: gun %d's inverse matrix", m_objectID,
                        int(i));
        // The value for older saves: with -1 and an empty owner reference, Tick returns without
        // searching.
        gun.m_ownerIndex = -1;
        if (withOwnerIndex) {
            record >> gun.m_ownerIndex;
        }
        // Checked for each gun before its names are looked up, because the loop condition asks
        // only the outer archive and not the list or the record.
        if (gunList.HasFailed() || record.HasFailed()) {
            archive.Refuse("zadCorvathEnemy::Load: enemy %u: gun %d is damaged\n", m_objectID, int(i));
            return;
        }
        gun.m_fDesiredYaw = desired.x;
        gun.m_fDesiredPitch = desired.y;
        // Rebuilt from the list position as in Init: the gun at index 2 gets slot 4, which the
        // component getters halve back to 2.
        gun.m_slot = i * 2;
        gun.m_pGunInfo = zadEnemyGunDefinition::FindResolved(gunName.c_str());
        // The gun stays in the list without a definition, so the guns after it keep their slots
        // and turret components; UpdateTurret returns early for it.
        if (gun.m_pGunInfo == nullptr) {
            zadPlatform::cApp->Warning("zadCorvathEnemy::Load: enemy %u: gun '%s' has no definition; it does not "
                                       "fire\n",
                                       m_objectID, gunName.c_str());
        }
        gun.m_pFirePositions = gun.m_firePositionName.Length() != 0
                                   ? zadFirePositionDefinition::Find(gun.m_firePositionName.c_str())
                                   : nullptr;
        const uint32 positions = gun.m_pFirePositions != nullptr ? uint32(gun.m_pFirePositions->Length()) : 0;
        // 0 is the starting value and is accepted even without a list. With four positions 0 to 3
        // pass and 4 is refused; with none, only 0 passes.
        if (gun.m_firePosition != 0 && gun.m_firePosition >= positions) {
            archive.Refuse("zadCorvathEnemy::Load: enemy %u: gun %d's fire position %u is outside its list\n",
                           m_objectID, int(i), gun.m_firePosition);
            return;
        }
        guns.Push(saved);
    }

    int32 animating = 0;
    archive >> animating;
    // The brain: its class is checked before anything is made.
    zadCorvathAIBrain* brain = nullptr;
    if (!archive.HasFailed()) {
        int32 size = 0;
        // Looks at the next block without consuming it, since ReadObject must still find it unread
        // if a brain is there.
        const int32 next = archive.GetCursor() + 1;
        const int32 offset = next < archive.GetBlockCount() ? archive.GetBlock(next, &size) : -1;
        const void* base = nullptr;
        int32 total = 0;
        archive.GetData(&base, &total);
        // -1 stands for no readable count: a missing or too short block then goes to ReadObject
        // and is refused when no brain comes out, instead of being taken for an enemy without a
        // brain.
        int32 blocks = -1;
        if (offset >= 0 && size >= 4) {
            std::memcpy(&blocks, static_cast<const uint8*>(base) + offset, 4);
        }
        if (blocks == 0) {
            // The marker is itself a block and must be stepped over, or the weapons would be read
            // one block too early.
            archive.NextBlock();
        } else {
            archive.ReadObject(brain);
            // From here the local pointer owns the brain until it is handed to m_pBrain, so a
            // refusal in between has to delete it.
            if (brain == nullptr) {
                archive.Refuse("zadCorvathEnemy::Load: enemy %u: the saved brain is not a brain\n", m_objectID);
                return;
            }
        }
    }
    zadPrimaryWeaponInfo* primary = nullptr;
    zadSecondaryWeaponInfo* secondary = nullptr;
    zadSecondaryWeaponInfo* altSecondary = nullptr;
    zadPrimaryWeaponInfo* lastPrimary = nullptr;
    zadSecondaryWeaponInfo* lastSecondary = nullptr;
    // The order follows Save: the three carried weapons, then the two last fired. Failures are not
    // tested one by one but collected by the check after the last block.
    Defs_ReadPrimaryWeapon(archive, primary);
    Defs_ReadSecondaryWeapon(archive, secondary);
    Defs_ReadSecondaryWeapon(archive, altSecondary);
    Defs_ReadPrimaryWeapon(archive, lastPrimary);
    Defs_ReadSecondaryWeapon(archive, lastSecondary);
    uint8 primaryShots = 0;
    uint8 secondaryShots = 0;
    zadVec2 rates;
    zadVec3 lockedMissile;
    archive >> primaryShots >> secondaryShots;
    archive.ReadFinite(rates, "zadCorvathEnemy::Load: enemy %u: the turn rates", m_objectID)
        .ReadFinite(lockedMissile, "zadCorvathEnemy::Load: enemy %u: the locked missile's place", m_objectID);
    zadArchive damage;
    archive.ReadAttached(damage);
    LastDamage lastDamage;
    damage.ReadFinite(lastDamage.vOrigin, "zadCorvathEnemy::Load: enemy %u: the last damage's origin", m_objectID)
        .ReadFinite(lastDamage.vDirection, "zadCorvathEnemy::Load: enemy %u: the last damage's direction", m_objectID)
        .ReadFinite(lastDamage.vHitPoint, "zadCorvathEnemy::Load: enemy %u: the last damage's hit point", m_objectID)
        .ReadFinite(lastDamage.fAmount, "zadCorvathEnemy::Load: enemy %u: the last damage's amount", m_objectID)
        .ReadFinite(lastDamage.fForce, "zadCorvathEnemy::Load: enemy %u: the last damage's force", m_objectID);
    int32 animIndex = -1;
    float voiceTime = 0.0f;
    int32 cannotDie = 0;
    archive >> animIndex;
    archive.ReadFinite(voiceTime, "zadCorvathEnemy::Load: enemy %u: the voice time", m_objectID);
    archive >> cannotDie;
    zadFixedArray<zadAnimSeq>* animSeq =
        info->animSeqDefinition.Length() != 0 ? zadAnimSeqDefinition::Find(info->animSeqDefinition.c_str()) : nullptr;
    const int64 animCount = animSeq != nullptr ? int64(animSeq->Length()) : 0;
    const char* refused = nullptr;
    // The last damage sits in an archive of its own, so its failure has to be asked for
    // separately.
    if (archive.HasFailed() || damage.HasFailed()) {
        refused = "a block is missing or short";
    } else if (state < STATE_WAITING || state > STATE_DEAD) {
        refused = "the state is out of range";
    } else if (animIndex < -1 || int64(animIndex) >= (animCount > 0 ? animCount : 1)) {
        refused = "the animation is outside its list";
    }
    if (refused != nullptr) {
        delete brain;
        archive.Refuse("zadCorvathEnemy::Load: enemy %u: %s\n", m_objectID, refused);
        return;
    }

    // Everything was read: the enemy takes it.
    m_spawn = spawn;
    m_pEnemyInfo = info;
    m_pAnimSeq = animSeq;
    // Taken from the spawn record, as are the pickup and the file index below, so that they agree
    // with it whatever the object blocks held.
    m_nodeMask = int32(spawn.nodeMask);
    m_nPickupId = spawn.pickupType;
    m_nCrystalNumber = spawn.index;
    m_model.Reset();
    if (hasModel) {
        m_model.Assign(new zadCorvathMXRenderResource(modelName));
        // The flag is set before BeginInitResource, so it is in place when initialisation begins.
        m_model->m_dwFlags |= zadCorvathMXRenderResource::kFlagVertexLit;
        m_model->BeginInitResource();
        zadRenderCommandList& commands = Render_GetCommandList();
        if (commands.IsRecording()) {
            commands.FlushCommands();
        }
        if (modelState.GetBlockCount() > 0) {
            // LoadState takes the state as a block inside an archive, the way SaveState wrote it,
            // so the block held since the first phase is wrapped again.
            zadArchive outer;
            outer.Create();
            outer << modelState;
            if (!m_model->LoadState(outer)) {
                // No return after this refusal: the brain is still in the local pointer and would
                // be lost, so the assignments run on to the end.
                archive.Refuse("zadCorvathEnemy::Load: enemy %u: the model state is damaged\n", m_objectID);
            }
        }
    }
    if (m_pComponentedObject != nullptr) {
        // The old object's reference to its owner is released before the delete, so its destructor
        // runs without an owner.
        m_pComponentedObject->m_pOwner.Release();
        delete m_pComponentedObject;
        m_pComponentedObject = nullptr;
    }
    if (hasObject) {
        m_pComponentedObject = new zadCorvathComponentedObject();
        m_pComponentedObject->LoadFromFile(zadStr("models/") + objectName, zadStr("models/"), this);
        zadArchive outer;
        outer.Create();
        outer << objectState;
        if (!m_pComponentedObject->LoadState(outer)) {
            archive.Refuse("zadCorvathEnemy::Load: enemy %u: the object state is damaged\n", m_objectID);
        }
    }
    if (leaderId != 0) {
        // The leader may be loaded after this enemy, so the id is queued with the address of the
        // reference to fill; 0 means no leader.
        zadRefCountLookup<zadCorvathEnemy>::Get().AddPending(&m_leader, leaderId);
    }
    m_fViewConeCos = values[0];
    m_fSmokeTime = values[1];
    m_fGenTime = values[2];
    m_fPendingGenTime = values[3];
    m_state = state;
    m_bResetComponentFlags = resetFlags == 1;
    m_dwControl = control;
    m_fFade = anim[0];
    m_fAnimTime = anim[1];
    m_fAnimSpeed = anim[2];
    m_fAppearTime = anim[3];
    m_fReserved = anim[4];
    m_vLeaderOffset = leaderOffset;
    if (guns.Length() != 0) {
        m_guns.Clear();
        // All guns are pushed before an address is taken: a push may grow the array and move the
        // guns, which would leave a queued pointer aimed at the old storage.
        for (uint32 i = 0; i < guns.Length(); ++i) {
            m_guns.Push(guns[i].gun);
        }
        // The slots stay where they are from here on: their owners are queued.
        for (uint32 i = 0; i < guns.Length(); ++i) {
            if (guns[i].ownerId != 0) {
                zadRefCountLookup<zadCorvathEnemy>::Get().AddPending(&m_guns[i].m_owner, guns[i].ownerId);
            }
        }
    }
    m_bAnimating = animating == 1;
    // Called whether or not the save has a brain, so that an enemy saved without one does not keep
    // the brain it had.
    DeleteBrain();
    if (brain != nullptr) {
        // The brain's modes are registered as at its spawn; it enters its saved mode, or, without
        // one it has, starts again in the definition's initial mode.
        m_pBrain = brain;
        m_pBrain->Init();
        m_pBrain->SetOwner(this);
        if (!m_pBrain->Restored()) {
            // Only a brain that did not come back in its saved mode is started over; doing so for
            // a restored one would replace that mode with the initial one.
            m_pBrain->Start();
            m_pBrain->SetMode(info->initialMode.c_str());
        }
    }
    m_pPrimaryWeapon = primary;
    m_pSecondaryWeapon = secondary;
    m_pAltSecondaryWeapon = altSecondary;
    m_pLastPrimary = lastPrimary;
    m_pLastSecondary = lastSecondary;
    m_primaryShots = primaryShots;
    m_secondaryShots = secondaryShots;
    m_fYawRate = rates.x;
    m_fPitchRate = rates.y;
    m_vLockedMissile = lockedMissile;
    m_lastDamage = lastDamage;
    // Assigned directly, not through SetAnimation: the animation time and speed restored above
    // belong to this index and must stay with it.
    m_animIndex = animIndex;
    m_fVoiceTime = voiceTime;
    m_bCannotDie = cannotDie == 1;
}
