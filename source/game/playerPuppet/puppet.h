// zadPuppet: the player's ship in the level, the object its zadPlayer steers.
//
// Created by the game mode: construct by class name, MoveToPlayerStart(id), AttachToPlayer(id),
// Spawn. Every tic (Tick) it turns its owner's command into turn, pitch, roll, bank and thrust
// through the handling of its skin (zadBikeModInfo; the move step is acceleration.move x
// maxSpeed.move, the turbo, turn limit, roll step and bank limit likewise), flies through the
// level with the collision sweep, meets water, external forces, trigger areas and teleporters,
// and keeps a ring of 256 breadcrumbs of safe positions to rescue itself when it ends up outside
// every group near it. The local axes are x right, y forward, z up.
//
// The ship is also its pilot's camera: SetupView aims a player's render view with idle bob,
// bank, the three view-kick springs and the rear view; Kick starts a kick, UpdateShake the jolt
// shake of external forces and explosions; the ship light, the bike-computer callouts and the
// "puppet" statistics group are here too.
//
// Two flag words: the object flag word of zadCorvathObject (0x1 cloaked, 0x4 boost sound started,
// 0x8/0x10 a weapon fired this tic, 0x80 under water, 0x100 invulnerability mark, 0x2000 mover
// mark, 0x4000 golden power pod) and m_dwPuppetFlags (PSF_ below). m_dwShipFlags mirrors the
// object flag word for the HUD's bars, which read it as a uint32.
//
// Damage, death and scatter are in puppetDamage.cpp (see the block below), the saved form in
// puppetSave.cpp and the drawing in puppetDraw.cpp. The weapons belong to the owner's record
// (zadPlayer, player/playerWeapons.h), which fires them from the ship. Game thread only.
#pragma once

#include "core/interpolants.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "game/corvathObject.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

class zadCorvathHudFlash;
class zadHudWidget;
class zadCorvathPickup;
class zadPacketBuffer;
class zadPlayer;
struct zadBikeModInfo;
struct zadCorvathPlayerSkinInfo;
class zadCorvathMXRenderResource;
class zadCorvathComponentedObject;
struct zadRenderView;

// Ship flags (zadPuppet::m_dwPuppetFlags).
enum zadPuppetStateFlags : uint32 {
    PSF_NOCLIP = 0x1,          // no sweep, no rescue
    PSF_KILLED = 0x4,          // dead
    PSF_INVULNERABLE = 0x8,    // god
    PSF_DEATHCAM = 0x20,       // detached camera (death camera or floatcam)
    PSF_BOOST = 0x40,          // boosting this tic
    PSF_SHIELDMSG = 0x80,      // shield-critical message given
    PSF_HULLMSG = 0x100,       // hull-critical message given
    PSF_HULL_KEPT = 0x200,     // demigod: the hull never drops below 1
    PSF_LIGHT = 0x400,         // ship light on
    PSF_SPAWNHOLD = 0x800,     // no steering
    PSF_INVULPOWERUP = 0x1000, // invulnerability power-up running
    PSF_AUTOMAP = 0x2000,      // the automap has been picked up
    PSF_RESET = 0x4000,        // just reset
    PSF_REARVIEW = 0x8000,     // rear view
};

// Object flag bits (zadCorvathObject::m_objectFlags) the ship uses.
enum zadPuppetShipFlags : uint32 {
    SHIPFLAG_STEALTH = 0x1,
    SHIPFLAG_BOOSTSOUND = 0x4,
    SHIPFLAG_FIREDPRIMARY = 0x8,
    SHIPFLAG_FIREDSECONDARY = 0x10,
    SHIPFLAG_UNDERWATER = 0x80,
    SHIPFLAG_INVULNERABLE = 0x100,
    SHIPFLAG_MOVER = 0x2000,
    SHIPFLAG_GOLDENPOWERPOD = 0x4000,
    SHIPFLAG_FIREDORBITALS = 0x10000,
};

// Actor flag of a hidden actor (zadPuppet::m_actorFlags).
constexpr int32 kActorFlagHidden = 0x1;

// The ship's death sequence (zadPuppet::m_iDeathState).
enum zadPuppetDeathState : int32 {
    DEATHSTATE_FLYING = 0,
    DEATHSTATE_SPINNING = 1,
    DEATHSTATE_EXPLODED = 2,
    DEATHSTATE_WAITING = 3, // waits for the pilot to go on
    DEATHSTATE_RESPAWN = 4,
    DEATHSTATE_GAMEOVER = 5, // stays dead (single player, no lives left)
};

// Sound-shader reference numbers of the ship.
enum zadPuppetSound : int32 {
    PUPPETSOUND_BOOST = 48,
    PUPPETSOUND_UNCLOAK = 73,
    PUPPETSOUND_ENTERWATER = 75,
    PUPPETSOUND_LEAVEWATER = 76,
    PUPPETSOUND_RESCUE = 81,
    PUPPETSOUND_UNDERWATER = 88,
    PUPPETSOUND_IMPACT = 98,
};

// One view-kick spring.
struct zadPuppetKickSpring {
    float m_fAngle = 0.0f;
    float m_fImpulse = 0.0f;
    float m_fOutput = 0.0f;     // what the view and the model use
    float m_fDamping = 0.05f;   // output damping
    float m_fImpulseDiv = 2.0f; // impulse divisor
    float m_fFollowDiv = 2.0f;  // follow divisor

    // One tic: the impulse halves, the angle follows it halfway, the output is 95 % of itself
    // plus the angle.
    void Step();
    // Angle, impulse and output to 0 (damping and divisors stay).
    void Clear();
};

// The multiplayer callouts' record.
struct zadPuppetCallouts {
    bool m_bArmed = false;
    int32 m_nRing = 0; // next kill entry, 0-7
    int32 m_nKillTics[8] = {};
    int32 m_nKillScores[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32 m_nCampTic = 0;
    zadVec3 m_vCampPosition;
    bool m_bCampValid = false;
    int32 m_nBestScore = 0;
    class zadPuppet* m_pShip = nullptr;

    // Kills and camping forgotten; the best score seen stays.
    void Clear();
};

struct zadPuppetBreadcrumb {
    zadVec3 m_vPosition;
    int32 m_nGroup = 0;
};

class zadPuppet : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadPuppet)
public:
    static constexpr int32 kNumBreadcrumbs = 256;
    // Seconds to tics and back.
    static constexpr float kTicsPerSecond = 50.704227f;
    // Rotate takes the rates times this.
    static constexpr float kRateToRadians = 0.021126762f;

    zadPuppet();
    ~zadPuppet() override;

    void Tick() override;
    void PreTick() override {}
    void Remove() override;
    void Spawn() override;
    bool SkipTick() override;
    void InitTransientData() override;
    // Saved games (puppetSave.cpp): the object's blocks, then flags, player start, rates, bank,
    // bob, speed, boost zoom, camera, the death and timer values, the skin's and handling's
    // names, the three kick springs, the owner's local number, the skin model's name ("-" for
    // none) and, with a model, its state.
    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    static void SaveKickSpring(zadArchive& archive, const zadPuppetKickSpring& spring);
    static bool LoadKickSpring(zadArchive& archive, zadPuppetKickSpring& spring);
    bool IsTargetable() override { return true; }
    float GetMaxShield() const override;
    float GetMaxHull() const override;
    float GetOpacity() override;
    void UpdateBounds() override;
    void UpdateNearestNode() override;
    bool IsDrawable() override { return true; }

    // ---- creation ----
    // Puts the ship at player start index: false (and m_nPlayerStart -1) when the level has no
    // such start.
    bool MoveToPlayerStart(int32 index);
    // Links the ship and player record id.
    void AttachToPlayer(int32 id);
    // A client's reported position, group and orientation (outside input): only finite values
    // are taken, the quaternion is normalised, and a group the level does not have keeps the
    // ship's group (with a developer warning) while position and orientation still apply.
    void ApplyRemotePosition(const zadVec3& origin, int32 group, const zadQuat& orientation);
    // The respawn reset: spawn hold 15 tics, invulnerability mark 60, shield and hull from the
    // handling, breadcrumbs, springs and callouts cleared, the owner's start nitro.
    void ResetState();
    // Raises the owner's nitro gauge to the handling's startNitro (a gauge already above it, such
    // as the full one of the infinite-nitro cheat, stays). Spawn (not for a restored ship) and
    // ResetState call it.
    void GiveStartNitro();

    // ---- flight ----
    void Steer(const zadPlayer& owner);
    // The authoritative side's collection test: every takable pickup of the groups the ship's group
    // sees directly whose collection sphere this tic's move meets, with no wall in between, is
    // taken by the owner. Nothing while dead, without collision or during the pickup delay.
    void CollectPickups();
    // One pickup of that test within reach: taken when takable and met, unless the move's world
    // trace (made once, kept in blocked: -1 not yet, 0 clear, 1 blocked) is blocked, which ends the
    // test (false).
    bool CollectPickup(zadCorvathPickup* pickup, const zadVec3& start, const zadVec3& end, int32& blocked);
    void RecordBreadcrumb();
    void ResetBreadcrumbs();
    // Puts a ship outside its group and that group's neighbours back on its newest breadcrumb
    // that lies inside its recorded group, else at the level's first player start; false when
    // the ship was inside.
    bool RescueIfOutside();
    void GiveStealth(float tics);
    void GiveInvulnerability(float tics);

    // ---- water: the level's water volumes; under water the skin's in-water handling ----
    void UpdateWaterState();
    void EnterWater();
    void LeaveWater();

    // ---- skin ----
    // Takes the skin of that name. An unknown name keeps the ship's skin with a warning; a ship
    // without a skin falls back to the default skin, and only a package without the default
    // skin is the game's error.
    void SetSkin(const char* skinName);
    // The skin's model (its alternative while cheat bit 0x100 is set and it has one): ".mx" in
    // the name (any case) makes an MX model, else ".cob" a componented one, else none.
    void LoadSkinModel();
    void ReleaseSkinModel();
    // The nitro afterburner effects of the skin: its MX model's, or every model's of the
    // componented skin.
    void SpawnSkinAfterBurnerFx(const zadMatrix& matrix, const zadVec3& origin, int32 group);
    // The file name of the MX model or of the componented object; empty without either.
    zadStr GetSkinModelName() const;
    // The kind of the skin model: 0 none, 1 MX, 2 componented.
    int32 GetSkinModelKind() const;

    // ---- view and pilot feedback ----
    void SetupView(zadRenderView& view);
    void Kick(const zadVec3& direction, float strength);
    void UpdateShake();
    void CreateShipLight();
    void AnnounceIncoming();
    void UpdateCallouts();
    int32 GetViewGroup() const;
    // The vertical field of view: r_fov + boost zoom, within 8 to 179 degrees.
    static float ViewFov(float rFov, float boostZoom);

    // Whether the ship belongs to one of the game instance's active local players.
    bool IsLocal() const;
    // Mirrors the object flag word into m_dwShipFlags.
    void SyncShipFlags() { m_dwShipFlags = uint32(m_objectFlags); }

    // ---- damage, death and scatter (puppetDamage.cpp) ----
    // A hit: only the authority applies damage (a network client ignores it). Nothing between
    // team mates in a team game, nor from the ship to itself there; a dead ship takes nothing.
    // God mode (PSF_INVULNERABLE), and the invulnerability mark (object flag 0x100) against
    // anything but the ship's own damage, keep shield and hull and only kick. Enemy damage is
    // scaled by the difficulty; the shield takes the whole hit while it lasts, then the hull
    // (demigod keeps the hull at 1). An impulse (0 < force <= 64 and a direction) pushes.
    void TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point, const zadVec3& direction,
                    float force) override;
    // Stores the results of a hit and gives its feedback: push, kick, sounds, screen flash, the
    // shield and hull warnings, the kill, and the damage message to the clients.
    void ApplyDamage(zadCorvathObject* instigator, float amount, float newShield, float newHull,
                     const zadVec3& direction, float impulse);
    // Starts the death (state 1, flag 0x4); the game mode scores it. A dead ship is left alone.
    void Kill(zadCorvathObject* killer);
    // A scatter weapon's hit: the weapons are thrown out as pickups, a full kick, and 60 tics in
    // which the ship picks nothing up. Nothing while cheat bit 0x2 is set.
    void Scatter() override;
    // The end of the death spin: hidden wreck, weapons thrown out, the skin's explosion effect.
    void Explode();
    // The death states' tic (Tick calls them): spin (state 1), wait (states 2 and 3) and the
    // orbiting death camera, 375 units out, pulled in by what stands in the way.
    void DeathSpin(zadPlayer& owner);
    void DeathWait(zadPlayer& owner);
    void UpdateDeathCamera(zadPlayer& owner);
    // The flag modes' goal test (modes 2 and 6) for the move from previousPosition.
    void CheckGoals(const zadVec3& previousPosition);

    static constexpr int32 kDeathSpinTics = 120;
    static constexpr int32 kDeathWaitTics = 250;
    static constexpr float kDeathCamDistance = 375.0f;
    static constexpr float kScatterPickupDelay = 60.0f;

    // ---- own fields ----
    zadPlayer* m_pOwner = nullptr;
    uint32 m_dwPuppetFlags = 0; // zadPuppetStateFlags
    int16 m_nPlayerStart = -1;
    const zadBikeModInfo* m_pHandling = nullptr; // null: no handling, no steering
    float m_fYawRate = 0.0f;
    float m_fPitchRate = 0.0f;
    float m_fRollRate = 0.0f;
    float m_fBank = 0.0f;
    float m_fBobPhase = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fBobAmount = 0.0f;
    float m_fBoostZoom = 0.0f; // 0-45 degrees
    zadInterpolant<zadQuat> m_orientationInterp;
    zadInterpolant<float> m_bankInterp;
    zadInterpolant<float> m_bobInterp;
    float m_fCobTime = 0.0f;
    const zadCorvathPlayerSkinInfo* m_pSkin = nullptr;
    zadMatrix m_mCamera;
    zadVec3 m_vCameraOrigin;
    int32 m_nCameraGroup = 0;
    float m_fDeathCamAngle = 0.0f;
    float m_fDeathTime = 0.0f;
    float m_fSpawnHold = 0.0f;
    float m_fInvulnerableTime = 0.0f;
    float m_fFireGlow = 0.0f;
    int32 m_iDeathState = 0; // zadPuppetDeathState
    zadPuppetKickSpring m_kick[3];
    float m_fShakeTime = 0.0f;
    float m_fShakeStrength = 0.0f;
    float m_fShakeDelay = 0.0f;
    float m_fStealthTime = 0.0f;
    float m_fIncomingDelay = 0.0f; // seconds
    float m_fPickupDelay = 0.0f;
    zadVec3 m_vTurnPercent;
    float m_fBankPercent = 0.0f;
    zadVec3 m_vSpeedPercent;
    zadPuppetBreadcrumb m_breadcrumbs[kNumBreadcrumbs];
    uint32 m_dwBreadcrumbWrite = 0;
    zadPuppetCallouts m_callouts;

    // ---- what the HUD reads ----
    uint32 m_dwShipFlags = 0;    // the object flag word, as of the last tic
    float m_fScatterTime = 0.0f; // tics of the scatter power-up left

private:
    // Whether the ship's origin is in water in its group (zadCorvathLevel::IsPointInWater).
    bool IsInWater() const;
    void FlyAndCollide(zadPlayer& owner);
    // Forgets what the tic kept of its pure steps (ForgetRest): the turn of the last rates, the
    // place last found inside its group and the nearest-node answer. Each is also keyed on every
    // input it was made from, compared bit for bit, so a ship that moves, turns or changes its
    // node simply makes them again; forgetting covers a new level or a restored ship.
    void ForgetRest();
    // UpdateNearestNode's search from current: a nearer node in sight, through current's links
    // into other groups, then in the ship's own group.
    void FindNearerNode(zadCorvathLevel& level, zadCorvathPathNode* current);

    // The turn of the last rates (TurnOf of those angles).
    float m_fTurnOfAngles[3] = {};
    zadQuat m_turnOf;
    bool m_bTurnOfKept = false;
    // The last place RescueIfOutside found inside its own group (the level's rooms are fixed
    // once it is loaded).
    const zadCorvathLevel* m_pInsideLevel = nullptr;
    zadVec3 m_vInsideAt;
    int32 m_nInsideGroup = -1;
    // UpdateNearestNode's last answer and what it was made from: the level (whose nodes, links
    // and world traces are fixed once it is loaded), the place, the group, the node it started
    // from and the mask.
    const zadCorvathLevel* m_pNodeLevel = nullptr;
    zadVec3 m_vNodeAt;
    int32 m_nNodeGroup = -1;
    int32 m_nNodeMaskOf = 0;
    zadCorvathPathNode* m_pNodeFrom = nullptr;
    zadCorvathPathNode* m_pNodeFound = nullptr;

    // ---- skin model and drawing (puppetDraw.cpp) ----
public:
    // Queues the ship into the sub-view: its light follows the sub-view's camera; the ship itself
    // is not drawn in its pilot's own view (unless the detached camera is on).
    void Draw(zadCorvathLocalSubView& subView) override;
    // The skin model's animation of one tic: a componented skin advances and is posed.
    void AnimateSkinModel();
    // The MX skin model (null when the skin is componented or has no model).
    zadCorvathMXRenderResource* GetSkinModel() const { return m_skinModel.Get(); }
    zadCorvathComponentedObject* GetSkinCob() const { return m_pSkinCob; }
    // The drawn model matrix: the interpolated orientation rolled by minus the bank, tilted by
    // the kick springs, at the interpolated origin.
    zadMatrix GetDrawMatrix() const;

    // Team tints of the ship (RGBA); grey for the invulnerability mark.
    static void GetTeamTint(int32 team, bool invulnerable, uint8 out[4]);

private:
    zadRenderResourceRef<zadCorvathMXRenderResource> m_skinModel;
    zadCorvathComponentedObject* m_pSkinCob = nullptr; // owned
    zadMatrix m_mPrevDrawWorld;                        // the previous frame's drawn model matrix
    // The links into the groups' lists of traced objects (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_traceLinks[kMaxGroupLinks];
};

// Whether team's flag pickup lies in its own goal: false for a team outside 0-3, while a ship
// carries that flag, and when the flag's definition or pickup does not exist.
bool IsTeamFlagAtHome(int32 team);
// The player's screen-flash widget behind its weak reference, or null; the lock holds it.
struct zadHudFlashLock {
    zadSharedPtr<zadHudWidget> m_strong;
    zadCorvathHudFlash* m_pWidget = nullptr;
};
zadHudFlashLock LockHudFlash(const zadWeakPtr<zadHudWidget>& ref);
// The carried-flag bit of team 0-3 in the ship's object flags (0x100000 << team); 0 outside.
uint32 Puppet_TeamFlagBit(int32 team);
constexpr uint32 kShipFlagFlagChase = 0x80000;
constexpr uint32 kShipFlagBounty = 0x40000;

// The damage game message (command 11): player id (one byte), the instigator's network id
// (big-endian 16 bits, 0xFFFF none), amount, new shield, new hull, direction (three floats) and
// impulse, each float as its 32-bit pattern. Read is outside input: false for a short message, a
// player id outside 0-15 or any value that is not finite.
struct zadPuppetDamageMessage {
    static constexpr int32 kSize = 31;
    uint8 m_byPlayer = 0;
    uint16 m_wInstigator = 0xFFFF;
    float m_fAmount = 0.0f;
    float m_fShield = 0.0f;
    float m_fHull = 0.0f;
    zadVec3 m_vDirection;
    float m_fImpulse = 0.0f;

    bool Write(zadPacketBuffer& out) const;
    bool Read(zadPacketBuffer& in);
};
// A client's handling of the damage message: the ship of that player takes the server's values
// (ApplyDamage, the instigator found by network id); false, with nothing applied, for a message
// Read refuses or a player without a ship.
bool Puppet_DoDamageMessage(zadPacketBuffer& in);

// The statistics group "puppet" ("Corvath Player Actor Info") the ships publish their state in.
class zadStatGroup;
zadStatGroup& Puppet_GetStatGroup();
