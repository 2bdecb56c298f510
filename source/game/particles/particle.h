// zadParticle: one live particle of an effect (a spark, a puff of smoke, a shot, a mine), and
// zadCorvathParticleObject, the proxy actor that lets a particle be shot, traced and targeted.
//
// The particle manager takes particles from its pool, fills in the spawn values (position,
// orientation, alignment code, flags, effect, definition, owner, parent, leader, group) and
// calls Spawn, which sets the particle up from its definition (particleInit.cpp). From then on
// the object loop ticks it once per tic: Tick moves the proxy, sends position updates from the
// authoritative side and runs Update, which waits out the start delay, runs the activity timer,
// the sprite animation, rotation, scale, fade, homing and the motion with its collisions
// (particlePhysics.cpp), counts the life down and ends the particle. An ended particle is not
// deleted: CanDelete hands it back to the pool and answers false.
//
// Times are counted in game tics (50.7 a second); the per-tic steps of the sine motion and the
// network timer are written for 1/60 s, as the effect files expect.
//
// Game thread only.
#pragma once

#include "core/interpolants.h"
#include "framework/linkList.h"
#include "game/corvathObject.h"
#include "game/gameObject.h"
#include "game/particles/particleDefs.h"

struct zadCorvathTraceResult;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;
class zadCorvathLevel;
class zadCorvathParticleObject;
class zadParticle;
class zadTrail;

// m_flags bits.
enum : uint16 {
    PF_PERMANENT = 0x1,
    PF_NOCOLLIDE = 0x2,
    PF_SILENT = 0x8,
    PF_INWATER = 0x10,
    PF_IMPACT = 0x20,
    PF_CHARGING = 0x40,
    PF_PRIMARY = 0x80,
    PF_SECONDARY = 0x100,
    PF_IMPACTCHILD = 0x200,
    PF_REWIND = 0x400,
    PF_LOCKED = 0x800,
};

// Impact entry numbers that are fired.
enum : int32 {
    PARTICLE_ENTRY_SURFACE = 0,
    PARTICLE_ENTRY_WATER = 1,
    PARTICLE_ENTRY_ACTOR = 6,
    PARTICLE_ENTRY_DEATH = 10,
    PARTICLE_ENTRY_ACTIVE = 11,
    PARTICLE_ENTRY_DEATH_WATER = 12,
    PARTICLE_ENTRY_ACTIVE_WATER = 13,
};

// m_tickPlan bits: which steps of the tic a particle needs, decided at its first tic and again
// after anything that may change what it needs (an impact, a bounce, a load, a return to the pool).
enum : uint8 {
    PTP_DECIDED = 0x1,  // the bits below are decided (0: decide at the next tic)
    PTP_PLAIN = 0x2,    // the definition and the spawn need only the plain steps (see TickPlain)
    PTP_NOTRACE = 0x4,  // plain, and the definition meets nothing: the move is not traced
    PTP_ROTATE = 0x8,   // the rotation step changes the rotation
    PTP_SCALE = 0x10,   // the scale step changes the scale
    PTP_SIZED = 0x20,   // the scale does not change and passes the end-of-life test (x and y >= 0)
    PTP_NOTIMER = 0x40, // the activity timer stays at +0 (no active delay)
};

// What an event handler gets.
struct zadParticleEventParams {
    const zadPrimaryWeaponInfo* primaryWeapon = nullptr;
    const zadSecondaryWeaponInfo* secondaryWeapon = nullptr;
    uint8 powerLevel = 0;
    float charge = 0.0f;
    float params[8] = {};
};

// The event handlers by eventID (0-4; other ids run nothing).
typedef void (*zadParticleEventHandler)(zadParticle& particle, zadCorvathObject* object,
                                        const zadParticleEventParams& params);
constexpr int32 kParticleEventHandlers = 5;
zadParticleEventHandler Particle_GetEventHandler(int32 eventID);
// Whether Particle_GetEventHandler gives a handler for eventID.
inline bool Particle_HasEventHandler(int32 eventID)
{
    return eventID >= 0 && eventID < kParticleEventHandlers;
}

class zadParticle : public zadGameObject {
    ZAD_DECLARE_CLASS(zadParticle)
public:
    zadParticle();
    ~zadParticle() override;

    // The saved state (particleSave.cpp): after the game object's blocks, 54 blocks of the
    // particle. A particle whose effect, definition or room the game does not have is dropped
    // with a warning (it loads removed); the rest of the save loads.
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void OnRemove() override;
    void Remove() override;
    // Returns the particle to the pool; always false.
    bool CanDelete() override;
    // The spawn set-up (particleInit.cpp); m_group and the spawn values are set by the manager.
    void Spawn() override;

    // Ends the particle with its death entry.
    void Kill();
    // The box the view tests: the position widened by the drawn size.
    zadBBox& GetBounds(zadBBox& out) const;
    // Binds and links the seven interpolants (origin, scale, direction, rotation, both alphas,
    // sine offset); UnlinkInterpolation takes them out again.
    void StartInterpolation();
    void UnlinkInterpolation();

    // Ticks lived: the definition's frames minus the life left.
    float GetAge() const;
    bool IsInWater() const { return (m_flags & PF_INWATER) != 0; }
    int32 GetDeathEntry() const { return IsInWater() ? PARTICLE_ENTRY_DEATH_WATER : PARTICLE_ENTRY_DEATH; }
    // A mine: a particle whose secondary weapon has weaponClass 1.
    bool IsMine() const;
    zadGameObject* GetOwner() const { return m_owner.Get(); }
    zadParticle* GetParent() const { return m_parent.Get(); }
    zadParticle* GetLeader() const { return m_leader.Get(); }
    zadCorvathParticleObject* GetProxy() const { return m_proxy.Get(); }

    // The update of one tic (the part of Tick after the proxy and network steps).
    void Update();

    // Set-up (particleInit.cpp).
    void Initialise();
    void SetupOffset(const zadMatrix& spawnFrame);
    // Takes the particle's real-time light from the vertex-light pool (none when the pool gives
    // none) and colours and places it.
    void SpawnLight();
    // Moves the light (when there is one) to the particle's position and group.
    void PlaceLight();
    // The last step of the set-up: the laser beam from the firer's muzzle and the light its
    // definition asks for. A spawn runs it at the end of Initialise, a load (which saves neither)
    // from the manager's FinishLoad.
    void StartLaserAndLight();
    // The weapon camera follows the particle when its definition asks and its owner is a local
    // player's ship (zadCorvathSecondaryWeaponCamera::Attach decides).
    void AttachWeaponCamera();

    // Motion, collision and events (particlePhysics.cpp).
    void Move();
    void Accelerate();
    void UpdateSineMotion(float rate);
    void FollowLeader();
    void FollowOwner(const zadVec3& previousOrigin);
    void Rewind();
    void CollideMove(const zadVec3& move);
    // CollideMove's answer to a trace that hit: the reflect window, a proxy, an object or a surface
    // with its entries and bounce. True when the move ends there (CollideMove returns at once).
    bool CollideMoveHit(const zadVec3& start, const zadVec3& end, const zadCorvathTraceResult& trace);
    // CollideMove's last step for a move that did not end in its room's interior: the room the
    // particle is in now, else the death entry and removal.
    void CollideMoveBounds(const zadVec3& start, zadCorvathLevel& level);
    void Bounce(int32 response, const zadVec3& normal, const zadVec3& hitPoint, bool noDecal);
    void UpdateHoming();
    void UpdateProximity();
    void GravityWave(float radius, float strength, int32 group, int32 collisionType, zadGameObject* owner);
    int32 GetCollisionType() const;
    void FireImpactEntry(int32 entry);
    void FireImpactEntryAt(zadGameObject* hitObject, int32 entry, const zadQuat& orientation, int32 alignment);
    zadParticle* SpawnImpactParticle(const zadStr& effect, const zadQuat& orientation, uint16 flags, int32 alignment,
                                     int32 netMode);

    // What every tic of a moving particle reads or writes (Tick, Update, Move, CollideMove, the
    // animation) comes first and together, right after the game object's placement: 188 bytes,
    // so that with the object's own fields a tic touches five cache lines of the record. What only
    // some particles or some tics need (charging, sine motion, trails, the network timer, a
    // bounce) follows.
    zadParticleDefinition* m_pInfo = nullptr;
    zadGameObjectRefT<zadGameObject> m_owner;
    zadGameObjectRefT<zadCorvathParticleObject> m_proxy;
    zadGameObjectRefT<zadParticle> m_leader;
    const zadPrimaryWeaponInfo* m_pPrimaryWeapon = nullptr;
    const zadSecondaryWeaponInfo* m_pSecondaryWeapon = nullptr;
    zadVertexLight* m_pLight = nullptr;
    float m_startDelay = 0.0f;
    float m_tickAccum = 0.0f;
    float m_activeTimer = 0.0f;
    float m_gravity = 0.0f;
    float m_lifetime = 0.0f;
    int32 m_group = 0;
    int32 m_frame = 0;
    int32 m_frameTimer = 0;
    uint16 m_flags = 0;
    int8 m_alignment = 0;
    bool m_bAnimating = false;
    bool m_bAnimReverse = false;
    bool m_bRestart = false;
    bool m_bNetMoving = false;
    uint8 m_powerLevel = 0;
    uint8 m_tickPlan = 0; // PTP_* bits
    zadVec3 m_velocity;
    zadVec3 m_direction;
    zadVec3 m_prevOrigin;
    zadVec3 m_scaleStep;
    zadVec3 m_rotation;
    zadVec3 m_rotationStep;
    zadVec2 m_sineFreq;
    zadVec2 m_sineAmplitude;

    float m_chargeWobble = 0.0f;
    int32 m_bouncesLeft = 0;
    float m_netSendTimer = 0.0f;
    float m_weaponCharge = 0.0f;
    zadVec2 m_sinePhase;
    zadVec3 m_sineOffset;
    zadLinkList<zadTrail> m_trails; // the trails attached to the particle

    zadLinkList<zadParticle> m_activeLink; // in the manager's list of active particles
    zadGameObjectRefT<zadParticle> m_parent;
    zadParticleEffect* m_pFile = nullptr;
    zadVec3 m_ownerLastOrigin;
    float m_speed = 0.0f;
    zadQuat m_orientation;
    zadVec3 m_offset;
    zadVec4 m_color1;
    zadVec4 m_color2;
    zadMatrix m_matrix;
    zadVec4 m_hitPlane;
    zadQuat m_matrixQuat;
    int32 m_instances = 0;
    float m_nearestViewDist = 0.0f;
    zadVec3 m_reserved;
    zadVec3 m_impactVelocity;
    zadInterpolant<zadVec3> m_originInterp;
    zadInterpolant<zadVec3> m_scaleInterp;
    zadInterpolant<zadVec3> m_directionInterp;
    zadInterpolant<zadVec3> m_rotationInterp;
    zadInterpolant<float> m_alpha1Interp;
    zadInterpolant<float> m_alpha2Interp;
    zadInterpolant<zadVec3> m_sineOffsetInterp;
    int32 m_swooshOwnerId = 0;
    uint8 m_tint[4] = {0, 0, 0, 255};
    zadMatrix m_prevModelMatrix;
    zadVec3 m_netSentOrigin;

private:
    // Decides m_tickPlan from the definition and the spawn values.
    void DecideTickPlan();
    // Whether the particle takes the plain tic now: its plan is plain and it has no light, proxy,
    // owner, leader, secondary weapon or network id, and is neither charging, rewinding nor
    // uncollided.
    bool IsPlainNow() const;
    // The tic of a plain particle: the steps of Tick, Update, Move and CollideMove it needs, in
    // their order and with the same arithmetic as the full tic.
    void TickPlain(zadCorvathLevel& level);
    // The end of life (Update's last step): a restart, rewinding or Kill. True when the particle
    // was killed.
    bool EndOfLife();

    bool m_bInterpolating = false;
};

// The proxy actor: stands where its particle is, is linked into the rooms, can be targeted and
// takes damage; when its health is used up its particle ends at its next tic. Saved games keep
// its health (one block after the level object's); a record without it (a save made before the
// health was kept) gives the proxy its particle's full health once the load has found the
// particle.
class zadCorvathParticleObject : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathParticleObject)
public:
    zadCorvathParticleObject();
    void Tick() override;
    void Remove() override;
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void InitTransientData() override;
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override;
    bool IsTargetable() override { return true; }
    zadParticle* GetParticle() const;

    float m_health = 0.0f;

private:
    // The links into the groups' lists of traced objects (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_traceLinks[kMaxGroupLinks];
};

// The authoritative side of the network (a local game or the server).
bool Particle_IsAuthoritative();
