// The AI brains of the enemies. A brain is a zadObject made by class name (the definition's
// brainClass) and owned by its enemy; it acts only through the owner: it reads the owner's
// position and definition, chooses and drops the owner's target (the held object), writes the
// owner's control word and turn rates and fires its guns. Every tick the owner clears the desired
// rates, counts the provoked time down and calls Think.
//
// zadCorvathAIBrainCommon names the 22 modes ("MODE_Player" ... "MODE_Flock", virtual slots in
// that order) in its family's mode table; the current mode is the entry found under its name, and
// Think runs it once a tick. A derived brain gives a mode its behaviour by overriding the slot. A
// family's table (its modes and its events, each a name and a member function) is built once and
// shared by every brain of the family, so that spawning a brain allocates nothing for it. The family brains: Fly (and the escort, LittleGeek, that rides its
// leader), Jump, Spline and Turret.
//
// Game thread only.
#pragma once

#include "core/object.h"
#include "framework/array.h"
#include "framework/delegate.h"
#include "game/gameObject.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadArchive;
class zadCorvathAIBrain;
class zadCorvathAIModeTable;
class zadCorvathEnemy;
class zadCorvathObject;
class zadCorvathPathNode;
class zadCorvathGroup;
class zadCorvathLevel;
struct zadPrimaryWeaponInfo;
struct zadSecondaryWeaponInfo;

// Sense flags (zadCorvathAIBrain::m_dwFlags).
enum zadAISense : uint32 {
    AISENSE_DEATHMODE = 0x2,
    AISENSE_AWAKE = 0x4,
    AISENSE_SIGHTED = 0x8,
    AISENSE_HASSIGHTED = 0x10,
    AISENSE_FRIENDINLINE = 0x20,
    AISENSE_FACED = 0x40,
    AISENSE_INCONE = 0x80,
    AISENSE_HIT = 0x200,
    AISENSE_HEARD = 0x400,
    AISENSE_KNOWPRIMARY = 0x800,
    AISENSE_KNOWSECONDARY = 0x1000,
    AISENSE_LOCKEDON = 0x4000,
    AISENSE_INCOMING = 0x8000,
    AISENSE_DODGING = 0x10000,
    AISENSE_KEEP = 0x11890,
};

// Walks a group's own object list, then those of the groups of its direct-visibility list.
class zadCorvathNearbyObjectIterator {
public:
    explicit zadCorvathNearbyObjectIterator(int32 group);
    zadCorvathObject* Next();

private:
    const zadCorvathLevel* m_pLevel = nullptr; // the level of the construction
    const zadCorvathGroup* m_pGroup = nullptr;
    int64 m_iList = -1;
    const void* m_pHead = nullptr;
    const void* m_pNode = nullptr;
};

// A named member function of a brain family: a mode or an event.
struct zadCorvathAIModeEntry {
    typedef void (zadCorvathAIBrain::*Function)();
    const char* m_szName = nullptr;
    uint32 m_hash = 0;
    Function m_function = nullptr;
};

class zadCorvathAIBrain : public zadObject {
    ZAD_DECLARE_CLASS(zadCorvathAIBrain)
public:
    static constexpr int32 kKindPlayer = 4;
    static constexpr int32 kKindNode = 8;

    zadCorvathAIBrain();
    ~zadCorvathAIBrain() override;

    virtual void Init() {}
    virtual void Think() {}
    virtual void Start() {}
    virtual bool CanBeFrozen() { return true; }
    virtual void OnFire() {}

    // The saved brain: the base block (mode name, senses, timers, aim, the owner's heading, bank and
    // push velocity), then
    // each family's own block. Load runs before the owner and the modes are there: the mode is kept
    // by name until the enemy calls Restored, which enters it and gives the owner back what only the
    // brain keeps. A brain whose saved mode it does not have starts again (Start) instead.
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    // After Init and SetOwner of a loaded brain: false when its saved mode is not one of its modes.
    virtual bool Restored();

    void UpdateSenses(bool forceThink, bool wakeOnly);
    void UpdateThreats();
    bool IsFriendInLineOfFire();
    bool IsVisibleToLocalPlayer();
    float DistanceTo(const zadCorvathObject& object) const;
    void Search();
    void LookForTarget();
    float AimAt(const zadMatrix& matrix, const zadVec3& point, const zadVec3& from);
    float AimAt(const zadVec3& point);
    zadVec3 LeadTarget(float factor, const zadCorvathObject& object, const zadVec3& point, const zadVec3& from,
                       float speed) const;
    bool HasClearLOS(const zadVec3& point);
    bool CanMoveTo(const zadVec3& point, float radius);
    void FireGuns();
    void ReportIncomingProjectile(const zadVec3& position, float distanceSquared);

    // Modes by name: the entry under name in the family's table (none when it has no such mode).
    bool SetMode(const char* name);
    const char* ModeName() const;
    void RunMode();
    // Calls the family's handler of the event name ("OnBeginLevel", "InitTransientData"), if any.
    void RaiseEvent(const char* name);
    // The family's mode of that name, or null.
    const zadCorvathAIModeEntry* FindMode(const char* name) const;

    // g_difficulty clamped to 0-3.
    static float DodgeFactor();
    // A percent roll with chance p (clamped to 0-1) against one draw.
    static bool PercentRoll(float p);

    uint32 m_dwFlags = 0;
    uint32 m_dwEvadeFlags = 0;
    float m_fModeTime = 1.0f;
    const zadCorvathAIModeTable* m_pModes = nullptr; // the family's, set by Init
    const zadCorvathAIModeEntry* m_pMode = nullptr;
    zadCorvathEnemy* m_pOwner = nullptr; // one count on the owner while set
    zadCorvathPathNode* m_pNode = nullptr;
    zadVec3 m_vSearchOrigin;
    int32 m_searchGroup = 0;
    float m_fSearchBest = 1e30f;
    uint32 m_searchKinds = 0;
    int32 m_foundKind = 0;
    zadGameObjectRef m_foundObject;
    zadCorvathPathNode* m_pFoundNode = nullptr;
    uint32 m_dwSteer = 0;
    float m_fAimYaw = 0.0f;
    float m_fAimPitch = 0.0f;
    float m_fTargetDistance = 0.0f;
    float m_fProvokedTime = 0.0f;
    float m_fCloakTime = 0.0f;
    float m_fThinkTime = 0.0f;
    float m_fEvadeTime = 0.0f;
    float m_fPrimaryFireTime = 0.0f;
    float m_fSecondaryFireTime = 0.0f;
    float m_fBrainTime = 0.0f;
    float m_fIncomingDistance = 0.0f;
    zadVec3 m_vIncoming;
    float m_fDesiredYawRate = 0.0f;
    float m_fDesiredPitchRate = 0.0f;
    zadPrimaryWeaponInfo* m_pTargetPrimary = nullptr;
    zadSecondaryWeaponInfo* m_pTargetSecondary = nullptr;
    bool m_bWarnedLOS = false;
    // Read by Load, used by Restored.
    zadStr m_loadedMode;
    float m_fLoadedHeading = 0.0f;
    float m_fLoadedBank = 0.0f;
    zadVec3 m_vLoadedPush;

    void SetOwner(zadCorvathEnemy* owner);

protected:
    void FindPlayer();
    void FindNodeAhead();
    bool WakeTest();
};

// The modes and events of one brain family, built once (a function-local static of the family's
// Init) and read by every brain of it. Lookups hash the name (h = h * 65599 + signed byte) and
// compare it exactly.
class zadCorvathAIModeTable {
public:
    template <typename Brain>
    void AddMode(const char* name, void (Brain::*function)())
    {
        Push(m_modes, name, static_cast<zadCorvathAIModeEntry::Function>(function));
    }
    template <typename Brain>
    void AddEvent(const char* name, void (Brain::*function)())
    {
        Push(m_events, name, static_cast<zadCorvathAIModeEntry::Function>(function));
    }
    const zadCorvathAIModeEntry* FindMode(const char* name) const { return Find(m_modes, name); }
    const zadCorvathAIModeEntry* FindEvent(const char* name) const { return Find(m_events, name); }

private:
    static void Push(zadArray<zadCorvathAIModeEntry>& list, const char* name, zadCorvathAIModeEntry::Function function);
    static const zadCorvathAIModeEntry* Find(const zadArray<zadCorvathAIModeEntry>& list, const char* name);

    zadArray<zadCorvathAIModeEntry> m_modes{32};
    zadArray<zadCorvathAIModeEntry> m_events{4};
};

class zadCorvathAIBrainCommon : public zadCorvathAIBrain {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainCommon)
public:
    static constexpr int32 kModeCount = 22;
    // The mode names in slot order (9-30).
    static const char* const kModeNames[kModeCount];

    void Init() override;

    virtual void ModePlayer() {}
    virtual void ModeFollowPath() {}
    virtual void ModeIdle() {}
    virtual void ModeScan() {}
    virtual void ModeMoveToTarget() {}
    virtual void ModeFire() {}
    virtual void ModeDogFight() {}
    virtual void ModeKillMine() {}
    virtual void ModeRetreat() {}
    virtual void ModeFormation() {}
    virtual void ModeDeathCrashBurn() {}
    virtual void ModeDeathPingOff() {}
    virtual void ModeDeathPsycho() {}
    virtual void ModeDeadInWater() {}
    virtual void ModeStrafe() {}
    virtual void ModeGetBehind() {}
    virtual void ModeAvoidHoming() {}
    virtual void ModeFindCover() {}
    virtual void ModeUnload() {}
    virtual void ModeBackOff() {}
    virtual void ModeStalk() {}
    virtual void ModeFlock() {}

    void OnBeginLevelEvent();

    void EnterFollowPath();
    void EnterIdle();
    void EnterScan();
    void EnterMoveToTarget();
    void EnterFire();
    void EnterDogFight();
    void EnterKillMine();
    void EnterRetreat();
    void EnterFormation();
    void EnterDeathCrashBurn();
    void EnterDeathPingOff();
    void EnterDeathPsycho();

protected:
    float RolledTime(float base);
    float ShortTime();
};

class zadCorvathAIBrainFly : public zadCorvathAIBrainCommon {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainFly)
public:
    void Think() override;
    void Start() override;
    void ModeFollowPath() override;
    void ModeIdle() override;
    void ModeScan() override;
    void ModeMoveToTarget() override;
    void ModeDogFight() override;
    void ModeKillMine() override;
    void ModeRetreat() override;
    void ModeFormation() override;
    void ModeDeathCrashBurn() override;
    void ModeDeathPingOff() override;
    void ModeDeathPsycho() override;

    void ApplyControls();
    void ApplyPreciseControls();
    void Move(bool ordinary);
    void AvoidFriends();
    void CheckDeath();
    void AimAtTarget(const zadCorvathObject& target);
    void FireWeapons();
    // The steering bits of the last AimAt into the owner's control word (forward when asked).
    void SteerToControl(bool forward);
    void MoveTo(const zadVec3& point);
    // MoveToTarget's blind search (toward) and Retreat (away): from node to node toward or away from
    // the target's nearest node, for time tics from the first node; then back to FollowPath.
    void FlyNodeToNode(const zadCorvathObject& target, float time, bool toward);
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;

    float m_fRestrictTime = 0.0f;
    bool m_bRetreating = false;
    bool m_bWaitForNode = false;

protected:
    bool DeathStep();

private:
    // AvoidFriends' push from one object within reach of the owner.
    void PushAwayFrom(const zadCorvathLevel& level, zadCorvathObject& object, zadVec3 away, float reach);
};

// The escort: a Fly brain that rides its leader until the leader falls below half its shield.
class zadCorvathAIBrainLittleGeek : public zadCorvathAIBrainFly {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainLittleGeek)
public:
    bool CanBeFrozen() override { return false; }
    void ModeFormation() override;
};

// An enemy that crawls over floors, walls and ceilings from path node to path node: it moves straight
// toward its node's ground point, presses itself onto the surface below it and turns its frame
// smoothly to that surface. Two crawlers that meet push apart; the blocked one turns back to its
// previous node for 30 to 60 tics (m_fBrainTime).
class zadCorvathAIBrainCrawl : public zadCorvathAIBrainCommon {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainCrawl)
public:
    // Within this of a node's ground point the node is reached; the surface snap keeps this height.
    static constexpr float kReach = 75.0f;

    void Think() override;
    void Start() override;
    void ModeFollowPath() override;
    void ModeIdle() override;
    void ModeScan() override;

    void CrawlMove();
    bool IsBlockedByCrawler(const zadVec3& point);
    void ChooseNextNode();
    ~zadCorvathAIBrainCrawl() override;
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;

    bool m_bReachedNode = false;
    bool m_bPassingNode = false;
    float m_fCrawlScale = 1.0f;
    zadCorvathPathNode* m_pPrevNode = nullptr;
    zadCorvathPathNode* m_pNextNode = nullptr;
    zadVec3 m_vCrawlSpare;
    zadQuat m_qSurface;
    zadQuat m_qSurfaceTarget;
};

// A floor enemy that jumps from path node to path node: rest (animation 0, "ai.idleTime"), crouch (1),
// take-off (2) with a 75-tic arc, in the air (3), landing (4).
class zadCorvathAIBrainJump : public zadCorvathAIBrainCommon {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainJump)
public:
    static constexpr float kJumpTics = 75.0f;

    void Think() override;
    void Start() override;
    void ModeFollowPath() override;

    // Keeps the owner on the floor below it and turns it toward the floor's slope.
    void GroundStep();
    // One tic of the arc from m_vJumpStart to m_vJumpEnd.
    void JumpStep();
    void PickJumpNode();
    void StartJump();
    ~zadCorvathAIBrainJump() override;
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;

    float m_fJumpTime = 0.0f;
    bool m_bJumping = false;
    zadVec3 m_vJumpStart;
    zadVec3 m_vJumpEnd;
    zadCorvathPathNode* m_pPrevNode = nullptr;
    zadCorvathPathNode* m_pJumpNode = nullptr;
    zadVec3 m_vJumpSpare;
    zadQuat m_qSurface;
    zadQuat m_qSurfaceTarget;
};

// An enemy that glides at a constant speed along a Catmull-Rom curve through the path nodes and
// fires its guns whether or not it sees its target. A node with flag 0x10 ends its flight.
class zadCorvathAIBrainSpline : public zadCorvathAIBrainCommon {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainSpline)
public:
    static constexpr uint16 kFlagEndOfFlight = 0x10;

    void Think() override;
    void Start() override;
    void ModeFollowPath() override { FollowSpline(); }
    void ModeIdle() override { FollowSpline(); }
    void ModeScan() override { FollowSpline(); }
    void ModeMoveToTarget() override { FollowSpline(); }
    void ModeFire() override { FollowSpline(); }
    void ModeDogFight() override { FollowSpline(); }
    void ModeKillMine() override { FollowSpline(); }
    void ModeRetreat() override { FollowSpline(); }
    void ModeFormation() override { FollowSpline(); }

    void FollowSpline();
    ~zadCorvathAIBrainSpline() override;
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    // The curve point of the current segment at t (0 at P1, 1 at P2).
    zadVec3 CurvePoint(float t) const;

    zadCorvathPathNode* m_pSplineNodes[4] = {nullptr, nullptr, nullptr, nullptr};
    float m_fSplineT = 0.0f;
};

class zadCorvathAIBrainTurret : public zadCorvathAIBrainCommon {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainTurret)
public:
    void Think() override;
    void Start() override;
    bool CanBeFrozen() override;
    void OnFire() override;
    void ModeIdle() override;
    void ModeScan() override;
    void ModeFire() override;
};

// The owner's frame from its heading about the local up axis and the surface orientation q (its
// rotation, inverse and orientation quaternion).
void Enemy_SetSurfaceFrame(zadCorvathEnemy& owner, const zadQuat& q);
// The heading that gives the owner's present forward axis on the ground plane.
float Enemy_HeadingOf(const zadCorvathEnemy& owner);

// The Exogenon boss: a stationary gun that rises at one of its level's spots (the spawn places of
// every Exogenon enemy of the level, kept in one shared list), scans for the ship, fires a sweep,
// sinks and rises elsewhere. The first one spawned is the boss; the others only mark spots and wait
// hidden. Its modes are its own: MODE_Idle, MODE_MoveDown, MODE_Scan, MODE_Fire, MODE_Sweep and
// MODE_MoveUp (animations 0 rise, 1 scan, 2 fire, 3 sink, 4 hidden).
class zadCorvathAIBrainExogenon : public zadCorvathAIBrain {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainExogenon)
public:
    // Hidden, the boss waits this far above its first spot.
    static constexpr float kParkHeight = 2560.0f;
    // It rises at a spot at least this far from the ship when there is one.
    static constexpr float kMinSpotDistance = 225.0f;

    struct Spot {
        zadVec3 position;
        int32 group = 0;
        uint32 generation = 0;
    };

    ~zadCorvathAIBrainExogenon() override;
    void Init() override;
    void Think() override;
    void Start() override;
    bool CanBeFrozen() override { return false; }

    void RegisterSpot();
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void ModeIdle();
    void ModeMoveDown();
    void ModeScan();
    void ModeFire();
    void ModeSweep();
    void ModeMoveUp();
    void OnBeginLevelEvent() {}
    // False without the first local player's ship (then nothing is aimed).
    bool AimAtPlayer();
    void FireAtPlayer();
    void FireSideMissiles();
    // Puts the owner at spot i with the spot's group.
    void PlaceAt(uint32 i);

    // The level's spots (process-wide). A level's end empties it.
    static zadArray<Spot>& Spots();
    static void ClearSpots();

    uint32 m_dwSavedSteer = 0;
    float m_fSavedYaw = 0.0f;
    float m_fSavedPitch = 0.0f;
    bool m_bFiring = false;

private:
    bool m_bRegistered = false;
    uint32 m_generation = 0;
};

// The Fleshmorph boss: waits at home until a ship comes into view, lunges along its facing (16 s,
// thrusting three seconds in four, firing barrages), stops and shoots (15 s), backs off (16 s),
// recoils, rests (5 s) and is home again. Modes: MODE_Idle, MODE_MoveForward, MODE_StopForward,
// MODE_MoveBackward, MODE_StopBackward (animations 0 idle, 1 moving, 2 recoil).
class zadCorvathAIBrainFleshmorph : public zadCorvathAIBrain {
    ZAD_DECLARE_CLASS(zadCorvathAIBrainFleshmorph)
public:
    static constexpr int32 kForwardBarrage = 82;
    static constexpr int32 kSprayBarrage = 80;

    void Init() override;
    void Think() override;
    void Start() override;
    bool CanBeFrozen() override { return false; }

    void BeginLevel();
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void ModeIdle();
    void ModeMoveForward();
    void ModeStopForward();
    void ModeMoveBackward();
    void ModeStopBackward();
    void Barrage();
    // Puts the owner back home, in the room it began in.
    void GoHome();
    // Thrust in the tics whose whole seconds left are not a multiple of 4.
    static bool ThrustsWith(float ticsLeft);

    zadVec3 m_vHome;
    int32 m_homeGroup = -1;
};

// Links the brain classes' records (called once by the enemy code before it makes a brain).
void AIBrain_LinkClasses();
