// zadCorvathPickup: an item that floats in a level until a ship takes it (weapons, ammunition,
// power-ups, the single-player collectibles, the flags of the flag games, the bounty), and its
// kinds, which only decide what taking one grants and when it is refused.
//
// Every pickup is made by CreatePickup: the regeneration points, the multiplayer placement, a
// dropping enemy, a scattered ship and the network's create-pickup message all go through it
// (through the pickup service zadGame::cPickups, which tests may replace by a recording one).
//
// Life of a pickup: made with effects it is hidden and untakable for 32 tics (state 0), then
// present (state 1); a positive lifetime counts down while present and then the pickup vanishes
// (state 2, hidden) and is taken out of play 286 tics later. Taking it (PickUp, from the ship's
// collection test) grants, counts, runs its regeneration point's trigger mods, gives the feedback
// and takes it out of play (Despawn); the next Tick removes the object. It spins a degree about
// each axis per tic and drifts along its push, which slows by 0.95 per tic and by 0.75 at each
// contact with the world; once stopped it reports its position once.
//
// The authoritative side (a local game or the server) decides collection, lifetime and removal
// and sends messages 13-16 and 23; a client mirrors them through the Receive steps below.
//
// Saved form (after the zadCorvathObject blocks; nothing for a pickup without definition): drop
// enemy, regeneration point index, definition type, the 16 reject entries, state, lifetime, fade,
// duration, collected, despawned, position dirty (4 bytes each), then the model's state as one
// nested block. A save is outside input: a type without definition or a regeneration point index
// the level does not have fails the archive with a warning naming the block.
//
// Game thread only.
#pragma once

#include "game/corvathObject.h"
#include "renderer/renderResource.h"

class zadCorvathMXRenderResource;
class zadCorvathRegenPoint;
class zadPlayer;
struct zadPickupInfo;

class zadCorvathPickup : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathPickup)
public:
    static constexpr int32 kMaxReject = 16;
    // Pickup states (m_pickupState).
    static constexpr int32 kStateAppearing = 0;
    static constexpr int32 kStatePresent = 1;
    static constexpr int32 kStateVanishing = 2;
    static constexpr float kFadeTics = 32.0f;
    // Below this fade count a vanishing pickup is taken out of play (286 tics after Vanish).
    static constexpr float kVanishEnd = -253.52113f;
    // The ship's collection sphere about every pickup.
    static constexpr float kCollectRadius = 112.5f;
    static constexpr int32 kSoundAppear = 60;
    static constexpr int32 kSoundVanish = 32;
    static constexpr int32 kSoundBeep = 52;
    static constexpr int32 kSoundGeneral = 999;
    static constexpr int32 kEffectAppear = 104;
    static constexpr float kDefaultDuration = 1800.0f;
    static constexpr int32 kMessageTics = 300;
    // zadCorvathObject flag: moving background objects push the object.
    static constexpr int32 kFlagPushedByMovers = 0x2000;

    zadCorvathPickup();
    ~zadCorvathPickup() override;

    // A pickup of class pClass (zadCorvathPickup or a kind of it) and definition pInfo, neither
    // null, at position in group, pushed along direction at speed; with bEffects it fades in.
    // lifeTime in tics, not above 0 for unlimited. Null when none was made.
    static zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                          int32 group, const zadVec3& direction, float speed, bool bEffects,
                                          float lifeTime, zadCorvathRegenPoint* regenPoint);
    // What the default service does for CreatePickup.
    static zadCorvathPickup* MakePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                        int32 group, const zadVec3& direction, float speed, bool bEffects,
                                        float lifeTime, zadCorvathRegenPoint* regenPoint);

    void Save(zadArchive& archive) override;
    void Load(zadArchive& archive) override;
    void Tick() override;
    void Remove() override;
    void Spawn() override;
    void InitTransientData() override;
    void UpdateBounds() override;
    bool IsDrawable() override { return true; }
    void Draw(zadCorvathLocalSubView& subView) override;

    // A player takes the pickup: the kinds grant or refuse; the base counts it, runs the point's
    // trigger mods, gives the feedback and takes it out of play. Nothing unless present and not
    // collected.
    virtual void PickUp(zadPlayer* player);
    virtual void ShowPickupFeedback(zadPlayer* player);
    virtual void ShowRejectFeedback(zadPlayer* player);
    virtual void OnVanished() {}

    // Takes the pickup out of play (hidden; the next Tick removes it); releases its point.
    void Despawn();
    // how 0: Despawn; how 1: the vanishing phase.
    void Vanish(int32 how);
    // Clears the player's reject entry once his ship no longer overlaps the pickup.
    void UpdateRejectTouch(zadPlayer& player);
    // The pickup's bounds without the light's widening.
    zadBBox GetTouchBounds() const;
    bool IsTakable() const;

    // ---- a network client's steps for messages 13-16 and 23 ----
    // Message 13: a pickup of the definition type, with the network id; null when the type has no
    // definition, its class does not exist or the group is not the level's.
    static zadCorvathPickup* ReceiveCreate(int32 type, int32 netId, const zadVec3& position, int32 group,
                                           const zadVec3& direction, float speed, bool bEffects, float lifeTime);
    void ReceiveCollected(zadPlayer* player);
    void ReceiveVanish() { Vanish(1); }
    void ReceiveRemove();
    void ReceivePosition(const zadVec3& position, int32 group);

    int32 m_nDropEnemyId = -1;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_model;
    zadCorvathRegenPoint* m_pRegenPoint = nullptr;
    zadPickupInfo* m_pPickupInfo = nullptr;
    bool m_rejectShown[kMaxReject] = {};
    int32 m_pickupState = kStatePresent;
    float m_fLifeTime = -1.0f; // tics until it vanishes; not above 0: unlimited
    float m_fFadeTime = 0.0f;
    float m_fDuration = 0.0f; // the timed power-up's tics; not above 0: 1800
    bool m_bCollected = false;
    bool m_bDespawned = false; // Despawn ran; the next Tick removes the object
    int32 m_nRegenPointIndex = -1;
    bool m_bPositionDirty = false;
    zadMatrix m_mPrevDrawWorld;

protected:
    void Think();
    // Whether this node decides collection, lifetime and removal (a local game or the server).
    static bool IsAuthoritative();
    // The pickup's world matrix from its interpolated pose.
    zadMatrix GetDrawMatrix() const;
    // UpdateBounds with the model's bounds when they were already read this tic (else null).
    void UpdateBoundsWith(const zadBBox* modelBounds);
    // The voice name and message sound of a prefix/sound pair: the prefix when set (no sound).
    static void GetVoice(const zadStr& prefix, int32 sfx, const char*& voice, int32& sound);

private:
    // The links into the groups' pickup lists (zadCorvathObject::SetKindLinks).
    zadLinkList<zadCorvathObject> m_kindLinks[kMaxGroupLinks];
};

// The making of pickups behind zadCorvathPickup::CreatePickup. The interface's default makes
// none; the game's service (zadCorvathPickupServiceLocal) makes real ones.
class zadCorvathPickupService {
public:
    constexpr zadCorvathPickupService() = default;
    virtual ~zadCorvathPickupService() = default;
    zadCorvathPickupService(const zadCorvathPickupService&) = delete;
    zadCorvathPickupService& operator=(const zadCorvathPickupService&) = delete;

    virtual zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                           int32 group, const zadVec3& direction, float speed, bool bEffects,
                                           float lifeTime, zadCorvathRegenPoint* regenPoint)
    {
        return nullptr;
    }
};

class zadCorvathPickupServiceLocal : public zadCorvathPickupService {
public:
    constexpr zadCorvathPickupServiceLocal() = default;
    zadCorvathPickup* CreatePickup(const zadRuntimeClass* pClass, zadPickupInfo* pInfo, const zadVec3& position,
                                   int32 group, const zadVec3& direction, float speed, bool bEffects, float lifeTime,
                                   zadCorvathRegenPoint* regenPoint) override
    {
        return zadCorvathPickup::MakePickup(pClass, pInfo, position, group, direction, speed, bEffects, lifeTime,
                                            regenPoint);
    }
};

namespace zadGame {
extern zadCorvathPickupService* cPickups;
} // namespace zadGame

// ---- the kinds -----------------------------------------------------------------------------------------------

class zadCorvathPrimaryWeaponPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathPrimaryWeaponPickup)
public:
    void InitTransientData() override;
    void PickUp(zadPlayer* player) override;
    zadStr m_weaponName;
};

class zadCorvathSecondaryWeaponPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathSecondaryWeaponPickup)
public:
    void InitTransientData() override;
    void PickUp(zadPlayer* player) override;
    zadStr m_weaponName;
    int32 m_nGiveAmount = 1;
};

class zadCorvathPowerPod : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathPowerPod)
public:
    void InitTransientData() override;
    void PickUp(zadPlayer* player) override;
    void ShowPickupFeedback(zadPlayer* player) override;
    zadStr m_messageFull;
};

class zadCorvathOrbitPulsarPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathOrbitPulsarPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathAmmoPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathAmmoPickup)
public:
    void InitTransientData() override;
    void PickUp(zadPlayer* player) override;
    zadStr m_ammoName;
    int32 m_nGiveAmount = 0;
};

class zadCorvathNitroPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathNitroPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathGoldBarPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathGoldBarPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathShieldPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathShieldPickup)
public:
    void InitTransientData() override;
    void PickUp(zadPlayer* player) override;
    float m_fGiveAmount = 1.0f;
};

class zadCorvathExtraLifePickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathExtraLifePickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathGoldenPowerPodPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathGoldenPowerPodPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathStealthPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathStealthPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathInvulnerabilityPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathInvulnerabilityPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathCrystalPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathCrystalPickup)
public:
    void PickUp(zadPlayer* player) override;
};

class zadCorvathAutomapPickup : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathAutomapPickup)
public:
    void PickUp(zadPlayer* player) override;
};

// The flags and the bounty: taking one marks the carrier's ship with m_dwFlagBit; a new one
// clears that bit on every ship. The flag model waves through its 10 frames every 9.375 s.
class zadCorvathFlagPickupBase : public zadCorvathPickup {
    ZAD_DECLARE_CLASS(zadCorvathFlagPickupBase)
public:
    void Spawn() override;
    void Draw(zadCorvathLocalSubView& subView) override;
    void PickUp(zadPlayer* player) override;
    // The frames of the wave at m_fAnimTime seconds.
    static void GetAnimationFrames(float animTime, int32& frame, int32& next, float& blend);
    void UpdateAnimation();
    float m_fAnimTime = 0.0f;
    uint32 m_dwFlagBit = 0;
};

class zadCorvathFlagPickup : public zadCorvathFlagPickupBase {
    ZAD_DECLARE_CLASS(zadCorvathFlagPickup)
public:
    zadCorvathFlagPickup() { m_dwFlagBit = 0x80000; }
    void PickUp(zadPlayer* player) override;
};

class zadCorvathBountyPickup : public zadCorvathFlagPickupBase {
    ZAD_DECLARE_CLASS(zadCorvathBountyPickup)
public:
    zadCorvathBountyPickup() { m_dwFlagBit = 0x40000; }
    void PickUp(zadPlayer* player) override;
};

class zadCorvathFlagTeamPickup : public zadCorvathFlagPickupBase {
    ZAD_DECLARE_CLASS(zadCorvathFlagTeamPickup)
public:
    void PickUp(zadPlayer* player) override;
    int32 m_nFlagTeam = 0;
};

class zadCorvathFlagRedPickup : public zadCorvathFlagTeamPickup {
    ZAD_DECLARE_CLASS(zadCorvathFlagRedPickup)
public:
    zadCorvathFlagRedPickup()
    {
        m_dwFlagBit = 0x100000;
        m_nFlagTeam = 0;
    }
};

class zadCorvathFlagGreenPickup : public zadCorvathFlagTeamPickup {
    ZAD_DECLARE_CLASS(zadCorvathFlagGreenPickup)
public:
    zadCorvathFlagGreenPickup()
    {
        m_dwFlagBit = 0x200000;
        m_nFlagTeam = 1;
    }
};

class zadCorvathFlagBluePickup : public zadCorvathFlagTeamPickup {
    ZAD_DECLARE_CLASS(zadCorvathFlagBluePickup)
public:
    zadCorvathFlagBluePickup()
    {
        m_dwFlagBit = 0x400000;
        m_nFlagTeam = 2;
    }
};

class zadCorvathFlagYellowPickup : public zadCorvathFlagTeamPickup {
    ZAD_DECLARE_CLASS(zadCorvathFlagYellowPickup)
public:
    zadCorvathFlagYellowPickup()
    {
        m_dwFlagBit = 0x800000;
        m_nFlagTeam = 3;
    }
};
