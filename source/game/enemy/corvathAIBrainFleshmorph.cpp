// The Fleshmorph boss brain: a creature that waits at home until a ship comes into view, then lunges
// along its facing, stops and shoots, backs off and comes home, spraying barrages at its target
// while it moves. It moves itself (thrust along its forward axis, damping, integration) and never
// turns. Home keeps the room it began in, so the snap back home relinks it there.
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particleManager.h"
#include "math/scalarMath.h"

#include <cmath>

// Each tick Think clears the control bits, lets the current mode set 0x1 (forward) or 0x2 (back),
// then turns those bits into thrust, damps it and moves the owner. Init's table ties the names
// given to SetMode to the mode methods, which share m_fModeTime as their countdown and set it
// afresh at each change. The cycle runs idle, forward, stop, backward, stop, then forward again
// while the owner is awake, or back to idle. Barrage and ModeStopForward share
// m_fSecondaryFireTime, so a shot in one delays the next in the other.
ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainFleshmorph, zadCorvathAIBrain)

namespace {

constexpr float kFleshTics = 50.704227f;
constexpr uint8 kFleshWhite[4] = {255, 255, 255, 255};

// Takes one tick off a timer and stops at exactly zero: 0.4 gives 0, not -0.6. A wait of one
// kFleshTics, 50.7, therefore takes 51 calls.
float FleshCountDown(float t)
{
    return t - 1.0f > 0.0f ? t - 1.0f : 0.0f;
}

zadVec3 FleshAxis(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

} // namespace

void zadCorvathAIBrainFleshmorph::Init()
{
    // Built once, on the first Init, and shared by the brains of this class. Being static it stays
    // in place, so the raw pointer in m_pModes remains valid after Init returns.
    static const zadCorvathAIModeTable kTable = [] {
        zadCorvathAIModeTable table;
        table.AddEvent("OnBeginLevel", &zadCorvathAIBrainFleshmorph::BeginLevel);
        table.AddMode("MODE_Idle", &zadCorvathAIBrainFleshmorph::ModeIdle);
        table.AddMode("MODE_MoveForward", &zadCorvathAIBrainFleshmorph::ModeMoveForward);
        table.AddMode("MODE_StopForward", &zadCorvathAIBrainFleshmorph::ModeStopForward);
        table.AddMode("MODE_MoveBackward", &zadCorvathAIBrainFleshmorph::ModeMoveBackward);
        table.AddMode("MODE_StopBackward", &zadCorvathAIBrainFleshmorph::ModeStopBackward);
        return table;
    }();
    m_pModes = &kTable;
}

void zadCorvathAIBrainFleshmorph::Start()
{
    m_pOwner->FindNearestNode();
    m_pOwner->m_bResetComponentFlags = true;
    // Home until the level begins (a brain started in a running level has no begin event).
    m_vHome = m_pOwner->m_origin;
    m_homeGroup = m_pOwner->m_group;
}

void zadCorvathAIBrainFleshmorph::BeginLevel()
{
    m_vHome = m_pOwner->m_origin;
    m_homeGroup = m_pOwner->m_group;
    m_fModeTime = 4.0f * kFleshTics;
}

// Splits the time left into units of 50.7 ticks and coasts in each fourth one. From 16 units the
// first tick leaves 15.98, and 15 % 4 = 3 thrusts; units 12, 8, 4 and 0 coast, so a run ends on
// damping alone.
bool zadCorvathAIBrainFleshmorph::ThrustsWith(float ticsLeft)
{
    return int32(ticsLeft / kFleshTics) % 4 != 0;
}

// Origin and group are restored first, because the links and bounds are then renewed for that
// place. A negative home group is not a usable index, so the present group is kept.
void zadCorvathAIBrainFleshmorph::GoHome()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_origin = m_vHome;
    if (m_homeGroup >= 0) {
        owner.m_group = m_homeGroup;
    }
    owner.LinkToGroups();
    owner.UpdateBounds();
}

void zadCorvathAIBrainFleshmorph::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    owner.m_dwControl = 0;
    RunMode();
    if (m_pOwner == nullptr || owner.IsRemoved()) {
        return;
    }
    if ((m_dwFlags & AISENSE_HIT) != 0) {
        m_dwFlags &= ~uint32(AISENSE_HIT);
        // One roll per flagged hit, as the flag is already cleared: 16 to 19 out of 0 to 19 plays
        // the sound, about one hit in five.
        if ((zadMath::Rand() & 0x7FFF) % 20 > 15) {
            owner.PlaySound(28, false, 1.0f);
        }
    }
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        const float step = info.accelerationMove * 1.1833333f * info.maxSpeedMove;
        if ((owner.m_dwControl & 0x1) != 0) {
            owner.m_thrust.y += step;
        }
        if ((owner.m_dwControl & 0x2) != 0) {
            owner.m_thrust.y -= step;
        }
        // Damping follows the thrust, so a held bit settles at step * (1 - d) / d: a step of 1
        // with d = 0.1 gives a speed of 9.
        owner.m_thrust = owner.m_thrust * (1.0f - info.deaccelerationMove);
        // The angles are zero, but the call is still needed: Rotate makes this tick's m_move from
        // the local thrust, and the lines below add that move to the origin.
        owner.Rotate(0.0f, 0.0f, 0.0f);
        const zadVec3 before = owner.m_origin;
        owner.m_origin = owner.m_origin + owner.m_move;
        zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        if (level != nullptr && level->m_bBSPLoaded && owner.m_group >= 0 &&
            uint32(owner.m_group) < level->GroupCount()) {
            owner.m_group = zadCorvathCollision::GroupAfterMove(before, owner.m_origin, owner.m_group);
        }
        owner.LinkToGroups();
        owner.UpdateBounds();
    }
    // Runs asleep or awake. The state goes straight to dead, and testing it first keeps the sound
    // from playing again on later ticks.
    if (owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
        owner.PlaySound(25, false, 1.0f);
    }
}

void zadCorvathAIBrainFleshmorph::ModeIdle()
{
    zadCorvathEnemy& owner = *m_pOwner;
    GoHome();
    if (m_fModeTime > 0.0f) {
        m_fModeTime = FleshCountDown(m_fModeTime);
        return;
    }
    UpdateSenses(true, true);
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        owner.SetAnimation(0);
        m_searchKinds = kKindPlayer;
        Search();
        zadCorvathObject* found = zadObject::Cast<zadCorvathObject>(m_foundObject.Get());
        // A player must be found, inside the view cone and in clear sight before it is held as the
        // target. If any of these fails, the next look comes one unit, 51 ticks, later.
        if (m_foundKind == kKindPlayer && found != nullptr &&
            owner.IsInViewCone(found->m_origin, owner.m_fViewConeCos) && HasClearLOS(found->m_origin)) {
            m_dwFlags |= AISENSE_SIGHTED;
            owner.SetHeldObject(found);
            SetMode("MODE_MoveForward");
            m_fModeTime = 16.0f * kFleshTics;
            return;
        }
    }
    m_fModeTime = kFleshTics;
}

void zadCorvathAIBrainFleshmorph::ModeMoveForward()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (!owner.m_bAnimating) {
        owner.SetAnimation(1);
    }
    Barrage();
    if (m_fModeTime > 0.0f) {
        m_fModeTime = FleshCountDown(m_fModeTime);
        // Tested again after the countdown, so the tick that reaches zero changes mode at once
        // instead of thrusting once more.
        if (m_fModeTime > 0.0f) {
            if (ThrustsWith(m_fModeTime)) {
                owner.m_dwControl |= 0x1;
            }
            return;
        }
    }
    SetMode("MODE_StopForward");
    m_fModeTime = 15.0f * kFleshTics;
}

void zadCorvathAIBrainFleshmorph::ModeStopForward()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    if (!owner.m_bAnimating) {
        owner.SetAnimation(1);
    }
    // This mode sets no control bit, so the damping in Think slows the owner while it shoots.
    if (m_fModeTime <= 0.0f) {
        SetMode("MODE_MoveBackward");
        m_fModeTime = 16.0f * kFleshTics;
        return;
    }
    m_fModeTime = FleshCountDown(m_fModeTime);
    m_fPrimaryFireTime = FleshCountDown(m_fPrimaryFireTime);
    m_fSecondaryFireTime = FleshCountDown(m_fSecondaryFireTime);
    if (m_fPrimaryFireTime <= 0.0f && owner.m_pPrimaryWeapon != nullptr) {
        // A negative float must not be converted to unsigned, and a rate below 1 truncates to 0,
        // which skips the random part of the wait.
        const uint32 rate = info.primaryFireRate > 0.0f ? uint32(info.primaryFireRate) : 0u;
        m_fPrimaryFireTime = float(rate != 0 ? zadMath::Rand32Max(rate) : 0u) + info.primaryFireRate;
        owner.FirePrimary();
    }
    if (m_fSecondaryFireTime <= 0.0f && owner.m_pSecondaryWeapon != nullptr) {
        m_fSecondaryFireTime = info.secondaryFireRate;
        owner.FireSecondary();
    }
}

void zadCorvathAIBrainFleshmorph::ModeMoveBackward()
{
    zadCorvathEnemy& owner = *m_pOwner;
    Barrage();
    if (m_fModeTime > 0.0f) {
        m_fModeTime = FleshCountDown(m_fModeTime);
        if (m_fModeTime > 0.0f) {
            if (ThrustsWith(m_fModeTime)) {
                owner.m_dwControl |= 0x2;
            }
            if (!owner.m_bAnimating) {
                owner.SetAnimation(1);
            }
            return;
        }
    }
    // Out of time, the owner goes on firing barrages without thrust until its animation ends;
    // animation 2 starts after that.
    if (owner.m_bAnimating) {
        return;
    }
    owner.SetAnimation(2);
    SetMode("MODE_StopBackward");
    m_fModeTime = 5.0f * kFleshTics;
}

void zadCorvathAIBrainFleshmorph::ModeStopBackward()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (!owner.m_bAnimating) {
        owner.SetAnimation(1);
    }
    if (m_fModeTime > 0.0f) {
        m_fModeTime = FleshCountDown(m_fModeTime);
        return;
    }
    GoHome();
    UpdateSenses(true, true);
    // Still awake, it lunges again without a new search, so the target held since idle stays in
    // use.
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        SetMode("MODE_MoveForward");
        m_fModeTime = 16.0f * kFleshTics;
    } else {
        m_fModeTime = kFleshTics;
        SetMode("MODE_Idle");
    }
}

void zadCorvathAIBrainFleshmorph::Barrage()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_fSecondaryFireTime = FleshCountDown(m_fSecondaryFireTime);
    zadCorvathObject* target = owner.Target();
    if (m_fSecondaryFireTime > 0.0f || target == nullptr) {
        return;
    }
    m_fSecondaryFireTime = zadMath::RandFloat() * 152.11269f + 76.05634f;
    const zadVec3 right = FleshAxis(owner.m_rotation, 0);
    const zadVec3 forward = FleshAxis(owner.m_rotation, 1);
    const zadVec3 up = FleshAxis(owner.m_rotation, 2);
    // A roll of 6 to 19 out of 0 to 19, about 70 percent, fires four shots along the facing; the
    // rest spray nine toward the target from a raised point.
    const bool straight = (zadMath::Rand() & 0x7FFF) % 20 > 5;
    const int32 effect = straight ? kForwardBarrage : kSprayBarrage;
    const int32 shots = straight ? 4 : 9;
    zadVec3 base = forward;
    zadVec3 from = owner.m_origin;
    if (!straight) {
        const zadVec3 toward = target->m_origin - owner.m_origin;
        const float length = std::sqrt(toward.Dot(toward));
        // A target on the boss's own origin gives no direction: along its facing then.
        base = length > 1e-6f ? toward * (1.0f / length) : forward;
        from = owner.m_origin + right * 87.5f + forward * 150.0f + up * 300.0f;
    }
    zadParticleManager* particles = zadGame::cParticles;
    const zadStr* name = particles != nullptr && particles->GetTypeIDCount() > effect ? particles->GetEffectName(effect)
                                                                                       : nullptr;
    for (int32 i = 0; i < shots; ++i) {
        zadVec3 direction = base;
        // Up to 0.4 is added on each axis of a unit vector, then the length is restored. A base of
        // (0, 1, 0) with 0.4 on x becomes (0.37, 0.93, 0), about 22 degrees off.
        if (!straight) {
            direction.x += zadMath::RandRange(-0.4f, 0.4f);
            direction.y += zadMath::RandRange(-0.4f, 0.4f);
            direction.z += zadMath::RandRange(-0.4f, 0.4f);
        }
        const float length = std::sqrt(direction.Dot(direction));
        direction = length > 1e-6f ? direction * (1.0f / length) : forward;
        zadQuat orientation;
        orientation.RotationBetween(direction, zadVec3(0.0f, 1.0f, 0.0f));
        if (name != nullptr && name->Length() != 0) {
            particles->Spawn(*name, &owner, zadVec3(0.0f, 0.0f, 0.0f), from, orientation, owner.m_group, nullptr, -1,
                             0x120, kFleshWhite, PARTICLE_NET_DECIDE);
        }
    }
}
