// zadCorvathEnemy: an enemy of the level. One per record of the level's enemy file (".nme", read by
// zadCorvathLevel::LoadEnemies): it carries a componented object or an MX model, its entry of the
// enemy definitions, its guns, the pickup it drops and a brain (corvathAIBrain.h) that decides what
// it does. The enemy supplies the mechanics (appearance, timers, animation, damage, drops, death,
// drawing, collision); the brain's Think, run from Tick, supplies the behaviour.
//
// Life states (m_state): 0 waiting to be generated, 1 active, 2 appearing, 3 dying (set by the
// brains), 4 dead (Kill on the next tick). Bit 0 (states 1 and 3) makes the enemy a target and a
// collision candidate.
//
// Enemy file (little-endian): "TYMO", version int32 3, count int16, then count records of 56
// bytes: group u16, type u16, genType u16, origin, forward and up (3 x f32 each, level axes),
// deathTriggerMod i16, nodeMask u32, pickupType i16, leaderIndex i16, genDelay f32. The file is
// outside input: a count that is negative or larger than the bytes hold refuses the file whole
// ("Incompatible NME file", nothing made); a record whose group the level lacks or whose vectors
// are not finite or give no frame is skipped with a warning (its index stays in use); a leader
// index outside the file gives no leader, with a warning.
//
// Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "game/corvathObject.h"
#include "game/model/corvathCOB.h"
#include "game/player/player.h"
#include "renderer/renderResource.h"

class zadCorvathAIBrain;
class zadCorvathComponent;
class zadCorvathEnemy;
class zadCorvathLevel;
class zadCorvathMXRenderResource;
class zadCorvathTriggerMod;
struct zadCorvathCollisionShape;
struct zadEnemyGunInfo;
struct zadEnemyInfo;
struct zadFirePosition;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;
struct zadAnimSeq;

// The record of the enemy file, kept unchanged after the load.
struct zadCorvathEnemySpawnRecord {
    int32 group = 0;
    int32 type = 0;
    int32 reserved = 0;
    int32 genType = 0;
    zadVec3 origin;
    zadVec3 forward;
    zadVec3 up;
    int32 deathTriggerMod = -1;
    uint32 nodeMask = 0;
    int32 pickupType = -1;
    int32 leaderIndex = -1;
    float genDelay = 0.0f;
    int32 index = 0;
};

// One gun of an enemy (the definition's gun list), aimed and fired by the brain's FireGuns.
class zadCorvathEnemyGun {
public:
    zadCorvathEnemyGun();

    void Init(zadCorvathEnemy* owner, uint32 index);
    // Reload and burst timers, the owner (found again by its file index when lost), the gun frame.
    void Tick();
    // Turns the turret by the steering bits and desired rates; poses the turret components.
    void UpdateTurret();
    zadCorvathComponent* GetTurretGunComponent() const;
    zadCorvathComponent* GetTurretBaseComponent() const;
    const zadFixedArray<zadFirePosition>* FirePositions() const { return m_pFirePositions; }

    zadGameObjectRefT<zadCorvathEnemy> m_owner;
    uint32 m_dwControl = 0;
    float m_fDesiredYaw = 0.0f;
    float m_fDesiredPitch = 0.0f;
    float m_fYawRate = 0.0f;
    float m_fPitchRate = 0.0f;
    zadVec3 m_vMuzzle;
    float m_fYaw = 0.0f;
    float m_fPitch = 0.0f;
    float m_fBurstDelay = 0.0f;
    int32 m_burstShotsLeft = 0;
    uint32 m_firePosition = 0;
    float m_fReloadTime = 0.0f;
    float m_fBurstYaw = 0.0f;
    int32 m_slot = 0;
    zadEnemyGunInfo* m_pGunInfo = nullptr;
    zadMatrix m_matrix;
    zadMatrix m_invMatrix;
    zadFixedArray<zadFirePosition>* m_pFirePositions = nullptr;
    zadStr m_firePositionName;
    int32 m_ownerIndex = -1;
};

// v as a point (translation row included) and as a direction, turned by the rows of m.
inline zadVec3 Enemy_TransformPoint(const zadVec3& v, const zadMatrix& m)
{
    return zadVec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]);
}
inline zadVec3 Enemy_TransformVector(const zadVec3& v, const zadMatrix& m)
{
    return zadVec3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

// An angle in radians brought into (-pi, pi] by a remainder; a value that is not finite gives 0.
float Enemy_WrapAngle(float angle);

class zadCorvathEnemy : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathEnemy)
public:
    static constexpr uint32 kStateActive = 0x1;
    enum : int32 {
        STATE_WAITING = 0,
        STATE_ACTIVE = 1,
        STATE_APPEARING = 2,
        STATE_DYING = 3,
        STATE_DEAD = 4,
    };
    // Object flag bits.
    static constexpr int32 kFlagCloaked = 0x1;
    static constexpr int32 kFlagInvulnerable = 0x100;
    static constexpr int32 kFlagScattered = 0x200;
    static constexpr int32 kFlagSpawned = 0x2000;
    static constexpr float kTicsPerSecond = 50.704227f;

    zadCorvathEnemy();
    ~zadCorvathEnemy() override;

    void Tick() override;
    void Remove() override;
    void Spawn() override;
    void OnBeginLevel() override;
    void OnEndLevel() override;
    void InitTransientData() override;
    // Saved games (corvathEnemySave.cpp): the object's blocks, then the spawn record, models,
    // leader, timers, state, guns, brain (as an object; an empty block without one), weapons,
    // shots, rates, the last damage, the animation and the voice time.
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override;
    bool IsTargetable() override { return true; }
    void Scatter() override;
    float GetMaxShield() const override;
    float GetOpacity() override { return m_fFade > 0.0f ? 1.0f - 0.65f * m_fFade : 1.0f; }
    void UpdateBounds() override;
    bool IsDrawable() override { return true; }
    void Draw(zadCorvathLocalSubView& subView) override;

    // The segment against the enemy's model or sphere: true on a hit, with the hit point, the
    // normal and flag (cleared when a component of the model was hit). False unless state bit 0.
    virtual bool Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
                       const zadCorvathCollisionShape* shape);
    // The brain's move left the room links to the model's animation later this tic (which links
    // the enemy again from the pose it takes). True, with nothing linked, only where nothing before
    // then can look at the room lists: a model without sound or detaching keys, and a room without
    // enemy trigger areas or teleporters. Otherwise false: the caller links now.
    bool DeferLinkToAnimation(const zadCorvathLevel& level, int32 group);

    // The name of the enemy's definition (what a boss bar shows); null or empty without one.
    virtual const char* GetDefinitionName() const;

    void Generate();
    bool IsSeenByAnyPlayer();
    void SetAnimation(int32 index);
    void InitComponents();
    bool IsFrozen();
    void Kill();
    void DropGeneralAmmo();
    void SpitOutPickup(int32 pickupType);
    void FirePrimary();
    void FireSecondary();
    void FireAltSecondary(bool right);
    const zadEnemyInfo* EnemyInfo() const { return m_pEnemyInfo; }
    bool IsNamed() const;
    bool IsActive() const { return (uint32(m_state) & kStateActive) != 0; }
    int32 CurrentAnimation() const { return m_animIndex; }
    zadCorvathAIBrain* Brain() const { return m_pBrain; }
    zadCorvathEnemy* Leader() const { return m_leader.Get(); }
    void DropLeader() { m_leader.Release(); }
    // The target the enemy holds, when it is a level object.
    zadCorvathObject* Target() const;
    void SetTarget(zadCorvathObject* target) { SetHeldObject(target); }
    void DropTarget() { SetHeldObject(nullptr); }

    // The first enemy of the game-object list with that file index, or null.
    static zadCorvathEnemy* FindByIndex(int32 index);
    static void GenerateEnemyByIndex(int32 index);
    static void SetEnemyAnimation(int32 index, int32 animation, float speed);
    // Connects the trigger events that name enemies (once).
    static void ConnectTriggers();

    zadCorvathEnemySpawnRecord m_spawn;
    zadCorvathComponentedObject* m_pComponentedObject = nullptr;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_model;
    zadEnemyInfo* m_pEnemyInfo = nullptr;
    zadGameObjectRefT<zadCorvathEnemy> m_leader;
    float m_fViewConeCos = 0.0f;
    float m_fSmokeTime = 0.0f;
    float m_fGenTime = 0.0f;
    float m_fPendingGenTime = 0.0f;
    int32 m_state = 0;
    bool m_bResetComponentFlags = false;
    uint32 m_dwControl = 0;
    zadCorvathTriggerMod* m_pDeathTriggerMod = nullptr;
    float m_fFade = 0.0f;
    float m_fAnimTime = 0.0f;
    float m_fAnimSpeed = 1.0f;
    float m_fAppearTime = 0.0f;
    float m_fReserved = 0.0f;
    zadVec3 m_vLeaderOffset;
    zadArray<zadCorvathEnemyGun> m_guns{4};
    bool m_bAnimating = false;
    zadCorvathAIBrain* m_pBrain = nullptr;
    zadPrimaryWeaponInfo* m_pPrimaryWeapon = nullptr;
    zadSecondaryWeaponInfo* m_pSecondaryWeapon = nullptr;
    zadSecondaryWeaponInfo* m_pAltSecondaryWeapon = nullptr;
    zadPrimaryWeaponInfo* m_pLastPrimary = nullptr;
    zadSecondaryWeaponInfo* m_pLastSecondary = nullptr;
    uint8 m_primaryShots = 0;
    uint8 m_secondaryShots = 0;
    float m_fYawRate = 0.0f;
    float m_fPitchRate = 0.0f;
    float m_fBank = 0.0f;
    float m_fHeading = 0.0f; // radians about the local up axis (the crawling and jumping brains)
    zadVec3 m_vPushVelocity;
    zadVec3 m_vLockedMissile;
    struct LastDamage {
        zadVec3 vOrigin;
        zadVec3 vDirection;
        zadVec3 vHitPoint;
        float fAmount = 0.0f;
        float fForce = 0.0f;
    } m_lastDamage;
    zadFixedArray<zadAnimSeq>* m_pAnimSeq = nullptr;
    int32 m_animIndex = -1;
    zadFixedArray<zadFirePosition>* m_pFirePositions = nullptr;
    zadFixedArray<zadFirePosition>* m_pAltFirePositionsLeft = nullptr;
    zadFixedArray<zadFirePosition>* m_pAltFirePositionsRight = nullptr;
    zadArray<zadCorvathComponent*> m_turretBase{4};
    zadArray<zadCorvathComponent*> m_turretGun{4};
    zadCorvathBikerVoice m_voice;
    float m_fVoiceTime = 0.0f;
    bool m_bCannotDie = false;
    zadMatrix m_prevDrawWorld;

    // The pickup definition the enemy drops (-1 none) and its file index, as the level statistics
    // read them.
    int32 m_nPickupId = -1;
    int32 m_nCrystalNumber = 0;

private:
    void ActiveUpdate();
    void RunDeathMods();
    void DeleteBrain();
    void FireSecondaryWeapon(zadSecondaryWeaponInfo* weapon, zadFixedArray<zadFirePosition>* positions);
    void ShotFrame(zadVec3& position, zadQuat& orientation);
    // Links the enemy when its link was left to the animation that does not come.
    void LinkDeferred();
    int32 m_thinkDepth = 0;
    bool m_bDeleteBrain = false;
    bool m_bLinkDeferred = false;
    // The links into the groups' lists of traced objects (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_traceLinks[kMaxGroupLinks];
};

// The records of enemy-file bytes, in world axes. False with "Incompatible NME file" for a bad
// header or a count the bytes do not hold.
bool Enemy_ReadNME(const uint8* data, uint64 size, const char* path,
                   zadFixedArray<zadCorvathEnemySpawnRecord>& records);
// Reads enemy-file bytes and spawns the enemies into the current level (level must be the current
// one); false as Enemy_ReadNME.
bool Enemy_LoadNME(zadCorvathLevel& level, const uint8* data, uint64 size, const char* path);

namespace zadGame {
// The game-wide kills of the single-player game (Kill adds one per enemy killed there).
extern int32 cSinglePlayerKills;
} // namespace zadGame
