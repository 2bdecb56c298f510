// The Fly brain (flyers that move freely through the rooms, patrol the path nodes, dogfight,
// retreat, fly in formation and choose how they die) and the escort (LittleGeek), a flyer that
// rides its leader until the leader is badly hurt.
//
// The owner's movement: its m_thrust is the local velocity the control bits change, its
// m_velocity the push velocity (friend avoidance, death pushes); Rotate turns the thrust into this
// tick's move, the push is added, the sweep cuts the move short, the origin follows.
#include "framework/selectionList.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/fixedEffects.h"
#include "math/scalarMath.h"

#include <cmath>

// Flies an enemy tick by tick: Think checks for death, runs the current mode, then has
// ApplyControls or ApplyPreciseControls turn the mode's control bits and desired rates into thrust
// and turning, which Move carries out. The steering modes share one pattern: an aim gives angles
// and steering bits, SteerToControl makes control bits of them, and the angles become the desired
// rates. Bit 0x20000 records a contact and is kept between ticks, so DeathStep can end a dying
// flight on it. FlyNodeToNode serves both chase and retreat. The escort's formation mode copies
// its leader's placement instead of steering.
ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainFly, zadCorvathAIBrainCommon)
ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainLittleGeek, zadCorvathAIBrainFly)

namespace {

constexpr float kFlyDegToRad = 0.017453292f;
constexpr float kFlyPi = 3.14159265358979f;

// Stops at exactly zero, which the tests for <= 0 rely on. DeathStep does not use it: there the
// timer has to pass below zero to end the mode.
float FlyCountDown(float t)
{
    return t - 1.0f > 0.0f ? t - 1.0f : 0.0f;
}

float FlyWrap(float a)
{
    return Enemy_WrapAngle(a);
}

// Gives null while no level exists, so Move and AvoidFriends test the result before using it.
zadCorvathLevel* FlyLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

float FlyDistance(const zadVec3& a, const zadVec3& b)
{
    const zadVec3 d = a - b;
    return std::sqrt(d.Dot(d));
}

} // namespace

// ---- set-up and the tick ---------------------------------------------------------------------------

void zadCorvathAIBrainFly::Start()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.FindNearestNode();
    owner.m_autoLevelFactor = 1.0f;
    m_fRestrictTime = 0.0f;
    m_bRetreating = false;
    // A flyer that starts at a disabled node waits there: ModeFollowPath steers nowhere until its
    // node is enabled, and then clears this flag.
    m_bWaitForNode = owner.m_pNearestNode != nullptr && owner.m_pNearestNode->IsDisabled();
}

void zadCorvathAIBrainFly::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    if ((info.aiFlags & AI_ALWAYSANIMATING) != 0 && !owner.m_bAnimating) {
        owner.SetAnimation(0);
    }
    // Cleared each tick and set again by ModeRetreat, so it tells whether the brain retreated in
    // its latest tick. Followers read it from their leader's brain in ModeFormation.
    m_bRetreating = false;
    CheckDeath();
    // Keeps the contact bit that the last Move may have set and drops all steering, so the mode
    // chooses its controls afresh. Clearing everything here would hide collisions from DeathStep.
    owner.m_dwControl &= 0x20000;
    RunMode();
    // The mode may have ended the owner's life in the game, in which case it must not be steered
    // or moved any more.
    if (m_pOwner == nullptr || owner.IsRemoved()) {
        return;
    }
    // A friend in the line of fire makes the owner sidestep for a while. The exact comparison
    // limits this to a tick where the think timer holds its full value, and a dodge already under
    // way is left alone. Aim yaw 10 and pitch -5 give 8 | 32, which is +x and -z thrust.
    if ((m_dwFlags & AISENSE_FRIENDINLINE) != 0 && m_fThinkTime == info.thinkTime && m_fEvadeTime <= 0.0f) {
        m_dwEvadeFlags = 0;
        if (m_fAimYaw > 0.0f) {
            m_dwEvadeFlags = 8;
        }
        if (m_fAimYaw < 0.0f) {
            m_dwEvadeFlags |= 4;
        }
        if (m_fAimPitch < 0.0f) {
            m_dwEvadeFlags |= 32;
        }
        if (m_fAimPitch > 0.0f) {
            m_dwEvadeFlags |= 16;
        }
        m_fEvadeTime = 15.0f;
    }
    // An owner that is not awake has run its mode but gets no thrust, turning or movement at all.
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        if ((info.aiFlags & AI_PRECISECONTROL) != 0) {
            ApplyPreciseControls();
            Move(false);
        } else {
            ApplyControls();
            Move(true);
        }
    }
}

// Steps the turn rates by a fixed amount and adds thrust along the local axes. A yaw step is taken
// while the rate is short of the wanted one, so it can overshoot by less than one step: wanted 10,
// rate 9 and step 2.5 give 11.5, and damping in Move brings it down.
void zadCorvathAIBrainFly::ApplyControls()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const uint32 c = owner.m_dwControl;
    const float a = c != 0 ? info.accelerationTurn * info.maxSpeedTurn : 0.0f;
    const float b = c != 0 ? info.accelerationMove * info.maxSpeedMove : 0.0f;
    if ((c & 0x40) != 0 && m_fDesiredYawRate > owner.m_fYawRate) {
        owner.m_fYawRate += a;
        // The bank leans against the yaw by pi / 800, or 0.225 degrees, for each step; Move limits
        // it and lets it fade once the turning stops.
        owner.m_fBank = FlyWrap(owner.m_fBank - kFlyPi / 800.0f);
    }
    if ((c & 0x80) != 0 && owner.m_fYawRate > m_fDesiredYawRate) {
        owner.m_fYawRate -= a;
        owner.m_fBank = FlyWrap(owner.m_fBank + kFlyPi / 800.0f);
    }
    if ((c & 0x200) != 0 && owner.m_fPitchRate > m_fDesiredPitchRate) {
        owner.m_fPitchRate += a;
    }
    if ((c & 0x100) != 0 && m_fDesiredPitchRate > owner.m_fPitchRate) {
        owner.m_fPitchRate -= a;
    }
    // Local y is forward, x is right and z is up. Opposite bits set together cancel out, which can
    // happen when dodge bits are added to a mode's own.
    zadVec3& v = owner.m_thrust;
    if ((c & 0x1) != 0) {
        v.y += b;
    }
    if ((c & 0x2) != 0) {
        v.y -= b;
    }
    if ((c & 0x4) != 0) {
        v.x -= b;
    }
    if ((c & 0x8) != 0) {
        v.x += b;
    }
    if ((c & 0x10) != 0) {
        v.z += b;
    }
    if ((c & 0x20) != 0) {
        v.z -= b;
    }
}

// Sets the turn rates outright instead of stepping them, limited to half the turning speed: with
// maxSpeedTurn 4, a wanted 10 becomes 2. Move(false) zeroes them after use, so no turn carries
// over into the next tick.
void zadCorvathAIBrainFly::ApplyPreciseControls()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const float limit = info.maxSpeedTurn * 0.5f;
    m_fDesiredYawRate = std::fmax(-limit, std::fmin(limit, m_fDesiredYawRate));
    m_fDesiredPitchRate = std::fmax(-limit, std::fmin(limit, m_fDesiredPitchRate));
    owner.m_fYawRate = m_fDesiredYawRate;
    // The owner's pitch rate has the opposite sign to the wanted pitch; without the minus the nose
    // would turn away from the aim point.
    owner.m_fPitchRate = -m_fDesiredPitchRate;
    const uint32 c = owner.m_dwControl;
    const float b = c != 0 ? info.accelerationMove * info.maxSpeedMove : 0.0f;
    zadVec3& v = owner.m_thrust;
    v.y += ((c & 0x1) != 0 ? b : 0.0f) - ((c & 0x2) != 0 ? b : 0.0f);
    v.x += ((c & 0x8) != 0 ? b : 0.0f) - ((c & 0x4) != 0 ? b : 0.0f);
    v.z += ((c & 0x10) != 0 ? b : 0.0f) - ((c & 0x20) != 0 ? b : 0.0f);
}

// Carries out one tick of movement in a fixed order: turn, push, limit, sweep, then the new place
// and its links, then triggers and teleports, and damping last. Ordinary control damps the turn
// rates before use, while precise control clears them afterward.
void zadCorvathAIBrainFly::Move(bool ordinary)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    zadCorvathLevel* level = FlyLevel();
    // The limit is 30 degrees either way, in radians, unlike the yaw and pitch rates, which are in
    // degrees and converted at the Rotate call.
    owner.m_fBank = std::fmax(-0.5235988f, std::fmin(0.5235988f, owner.m_fBank));
    if (ordinary) {
        // Yaw is damped twice as hard as pitch: with deaccelerationTurn at 0.1, yaw keeps 80
        // percent of its rate and pitch 90.
        owner.m_fYawRate *= 1.0f - 2.0f * info.deaccelerationTurn;
        owner.m_fPitchRate *= 1.0f - info.deaccelerationTurn;
    }
    if ((info.aiFlags & AI_CANNOTPITCH) == 0) {
        owner.m_fBank *= 0.97f;
        owner.Rotate(owner.m_fYawRate * kFlyDegToRad, owner.m_fPitchRate * kFlyDegToRad, owner.m_fBank);
    } else {
        owner.Rotate(owner.m_fYawRate * kFlyDegToRad, 0.0f, 0.0f);
    }
    m_fRestrictTime -= 1.0f;
    if (m_fRestrictTime <= 0.0f) {
        m_fRestrictTime = info.moveRestrictClearTime;
    }
    // Has to come before m_velocity is added to the move, so that pushes from close friends
    // already act in this tick.
    AvoidFriends();
    owner.m_move = owner.m_move + owner.m_velocity;
    // Thrust and push together may reach twice the normal top speed, which leaves room for a push
    // on an owner already flying at full speed.
    owner.m_move.ClampLength(2.0f * info.maxSpeedMove);
    // The hit object is read below even when no sweep runs, so a fresh result has to start out
    // with none.
    zadCorvathSweepResult sweep;
    if (level != nullptr && level->m_bBSPLoaded && owner.m_group >= 0 && uint32(owner.m_group) < level->GroupCount()) {
        if (zadCorvathCollision::SweepObject(sweep, owner, owner.m_radius, 0.0f, true) &&
            (sweep.m_pHitNode != nullptr || sweep.m_pHitObject != nullptr)) {
            owner.m_dwControl |= 0x20000;
        }
    }
    owner.m_move.ClampLength(2.0f * info.maxSpeedMove);
    const zadVec3 before = owner.m_origin;
    const int32 groupBefore = owner.m_group;
    int32 group = owner.m_group;
    // Found from the old origin and the full move, so it must run before the origin changes. A
    // group outside the level's range is left as it is.
    if (level != nullptr && group >= 0 && uint32(group) < level->GroupCount()) {
        group = zadCorvathCollision::GroupAfterMove(owner.m_origin, owner.m_origin + owner.m_move, group);
    }
    owner.m_origin = owner.m_origin + owner.m_move;
    owner.UpdateBounds();
    owner.m_group = group;
    zadCorvathBGObject* const hit = zadObject::Cast<zadCorvathBGObject>(sweep.m_pHitObject);
    // Linking may be put off to the animation, but after striking a background object it is done
    // at once, before OnHit is told. The order of the conditions also keeps DeferLinkToAnimation
    // from being called in that case.
    if (hit != nullptr || level == nullptr || !owner.DeferLinkToAnimation(*level, group)) {
        owner.LinkToGroups();
    }
    if (zadCorvathBGObject* bg = hit) {
        bg->OnHit(&owner, 1, 0.0f);
    }
    if (level != nullptr && group >= 0 && uint32(group) < level->GroupCount()) {
        // Triggers and teleports need the whole path of this tick, hence the saved origin; the
        // teleport also gets the group the owner was in before moving.
        level->CheckTriggerAreas(before, owner.m_origin, uint32(group));
        level->TryTeleport(&owner, before, groupBefore);
    }
    // Damping comes after the move, so held thrust settles at step / d: a step of 1 with
    // deaccelerationMove 0.1 gives 10. Pushes fade at the same rate instead of stopping dead.
    owner.m_thrust = owner.m_thrust * (1.0f - info.deaccelerationMove);
    owner.m_velocity = owner.m_velocity * (1.0f - info.deaccelerationMove);
    if (!ordinary) {
        owner.m_fYawRate = 0.0f;
        owner.m_fPitchRate = 0.0f;
    }
}

// Adds a push away from each nearby enemy that overlaps the owner. The cheap distance test sits
// here, and PushAwayFrom makes the exact one along with the class and group tests.
void zadCorvathAIBrainFly::AvoidFriends()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = FlyLevel();
    const float radius = owner.m_radius;
    if (!(radius > 0.0f) || level == nullptr || owner.m_group < 0 || uint32(owner.m_group) >= level->GroupCount()) {
        return;
    }
    // The objects of the owner's group, then those of each group of its visibility list in list
    // order (the walk of zadCorvathNearbyObjectIterator, written out as one loop: nearly every
    // object is ruled out by its distance alone, and the walk is most of the cost). The pushes add
    // up in that order; an object linked into two of those groups pushes twice. A push changes
    // neither the owner's origin nor its radius. Only enemies push, and every enemy is a traced
    // object: the groups' lists of traced objects hold them in the same order with fewer others.
    const zadCorvathGroup* const groups = level->m_groups.Data();
    const uint32 groupCount = level->GroupCount();
    const zadCorvathGroup& own = groups[owner.m_group];
    const uint16* const visible = own.m_directVisibility.Data();
    const uint64 visibleCount = own.m_directVisibility.Length();
    const zadVec3 origin = owner.m_origin;
    uint64 next = 0;
    constexpr int32 kFriends = zadCorvathGroup::kKindTraced;
    const zadLinkList<zadCorvathObject>* head = &own.m_kindLists[kFriends];
    for (;;) {
        // The list is a ring whose head carries no object, so the walk ends on coming back to it.
        // Nothing done in the loop may relink an object, as the next link is read afterward.
        for (const zadLinkList<zadCorvathObject>* n = head->Next(); n != head; n = n->Next()) {
            zadCorvathObject* object = n->Owner();
            if (object == nullptr || object == &owner) {
                continue;
            }
            // The distance first (squared, with a margin over the rounding of the root taken
            // below): it rules out nearly every object around before the class tests.
            const float otherRadius = object->m_radius;
            const zadVec3 away = origin - object->m_origin;
            const float reach = radius + otherRadius;
            // Radii 40 and 60 give a reach of 100, and distances up to about 100.5 pass on to the
            // exact test. An object with no radius is skipped, which covers an escort riding its
            // leader.
            if (!(otherRadius > 0.0f) || away.Dot(away) >= reach * reach * 1.01f) {
                continue;
            }
            PushAwayFrom(*level, *object, away, reach);
        }
        // Starting from a number out of range makes the loop below fetch at least one entry; the
        // function ends when the visibility list is used up.
        uint32 g = groupCount;
        while (g >= groupCount) { // a number the level lacks is passed over
            if (next >= visibleCount) {
                return;
            }
            g = visible[next++];
        }
        head = &groups[g].m_kindLists[kFriends];
    }
}

// Expects the owner's group to be a valid index, which AvoidFriends has checked. The enemies must
// be in groups at sound distance zero from each other, so one behind a wall in a farther group
// does not push.
void zadCorvathAIBrainFly::PushAwayFrom(const zadCorvathLevel& level, zadCorvathObject& object, zadVec3 away,
                                        float reach)
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathEnemy* other = zadObject::Cast<zadCorvathEnemy>(&object);
    if (other == nullptr || !other->IsActive() || other->m_group < 0 ||
        level.GetGroupSoundDistance(uint32(owner.m_group), uint32(other->m_group)) != 0.0f) {
        return;
    }
    const float d = away.Unit();
    if (d >= reach) {
        return;
    }
    // Two enemies on one point give no direction to part along: no push.
    if (d > 1e-6f) {
        const zadEnemyInfo& info = *owner.EnemyInfo();
        // The enemy with the lower spawn index is pushed a little less, 1.9 against 2.1. Each
        // brain works out its own push, so an otherwise equal pair does not mirror itself exactly.
        const float k = owner.m_spawn.index < other->m_spawn.index ? 1.9f : 2.1f;
        owner.m_velocity = owner.m_velocity + away * (k * info.accelerationMove * info.maxSpeedMove / d);
    }
    // Counts as a contact even when no push was possible, so touching another enemy also ends a
    // dying flight.
    owner.m_dwControl |= 0x20000;
}

// Turns a used-up shield into one of four deaths, once: the dying state set here stops later calls
// at the first test. Owners with a radius above 100 are offered choice 0 alone and go straight to
// dead, without a dying flight.
void zadCorvathAIBrainFly::CheckDeath()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (owner.m_shield > 0.0f || owner.m_state == zadCorvathEnemy::STATE_DYING ||
        owner.m_state == zadCorvathEnemy::STATE_DEAD) {
        return;
    }
    zadSelectionList<int32> choices;
    choices.Add(0, 120);
    if (owner.m_radius <= 100.0f) {
        choices.Add(1, 180);
        choices.Add(2, 90);
        choices.Add(3, 100);
    }
    // The number passed runs from 1 down to 0.0001 and so is never zero.
    const int32 choice = choices.Select(1.0f - float((zadMath::Rand() & 0x7FFF) % 10000) / 10000.0f);
    owner.m_state = zadCorvathEnemy::STATE_DYING;
    // Forgets contacts from before the death. Left set, the bit would make DeathStep finish the
    // dying flight on its first tick.
    owner.m_dwControl &= ~0x20000u;
    switch (choice) {
    case 1:
        EnterDeathCrashBurn();
        // Set after the Enter call, so this length stands whatever that call stored. The death
        // modes scale their effects by the same lengths, so a change here needs a change of their
        // factors too.
        m_fModeTime = 152.11269f;
        break;
    case 2:
        EnterDeathPingOff();
        m_fModeTime = 152.11269f;
        break;
    case 3:
        EnterDeathPsycho();
        owner.PlaySound(15, false, -1.0f);
        m_fModeTime = 76.05634f;
        break;
    default:
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
        break;
    }
}

void zadCorvathAIBrainFly::AimAtTarget(const zadCorvathObject& target)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    zadVec3 point = target.m_origin;
    if (owner.m_pPrimaryWeapon != nullptr) {
        // Led by the speed of the owner's primary shots at its power level.
        const int32 level = info.powerLevel < 0 ? 0 : (info.powerLevel > 2 ? 2 : info.powerLevel);
        point = LeadTarget(info.anticipateMove, target, target.m_origin, owner.m_origin,
                           owner.m_pPrimaryWeapon->lookSpeed[level]);
    }
    AimAt(owner.m_invRotation, point, owner.m_origin);
}

// Expects the caller to have counted both fire timers down and to have aimed, since the aim yaw
// decides which secondary weapon is used.
void zadCorvathAIBrainFly::FireWeapons()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    if (m_fPrimaryFireTime <= 0.0f && owner.m_pPrimaryWeapon != nullptr) {
        // Wait is the fire rate plus a random part, so a group does not fire in step. The tests
        // keep a negative float from being converted to unsigned and zero from reaching Rand32Max.
        const uint32 rate = info.primaryFireRate > 0.0f ? uint32(info.primaryFireRate) : 0u;
        m_fPrimaryFireTime = float(rate != 0 ? zadMath::Rand32Max(rate) : 0u) + info.primaryFireRate;
        owner.FirePrimary();
    }
    const bool ready =
        m_fSecondaryFireTime <= 0.0f && ((info.aiFlags & AI_FIREWHENNOTANIMATING) == 0 || !owner.m_bAnimating);
    if (!ready || (owner.m_pSecondaryWeapon == nullptr && owner.m_pAltSecondaryWeapon == nullptr)) {
        return;
    }
    if (std::fabs(m_fAimYaw) < 45.0f) {
        const uint32 rate = info.secondaryFireRate > 0.0f ? uint32(info.secondaryFireRate) : 0u;
        m_fSecondaryFireTime = float(rate != 0 ? zadMath::Rand32Max(rate) : 0u) + info.secondaryFireRate;
        owner.FireSecondary();
    } else if (owner.m_pAltSecondaryWeapon != nullptr) {
        m_fSecondaryFireTime = info.secondaryFireRate;
        owner.FireAltSecondary(m_fAimYaw <= 0.0f);
    }
}

// Turns the last aim into control bits, so an AimAt has to come first. Pass true to fly toward the
// aim point; the fighting modes pass false and choose their own thrust.
void zadCorvathAIBrainFly::SteerToControl(bool forward)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const bool dontStop = (info.aiFlags & AI_DONTSTOPANDTURN) != 0;
    // Without AI_DONTSTOPANDTURN the owner turns on the spot until it roughly faces the point. At
    // yaw 10 and pitch 5 a pitching flyer already moves forward, while one that cannot pitch waits
    // for a yaw below 3.
    const bool small = std::fabs(m_fAimYaw) < 15.0f && std::fabs(m_fAimPitch) < 15.0f;
    if ((info.aiFlags & AI_CANNOTPITCH) == 0) {
        owner.m_dwControl |= m_dwSteer & 0x3C0;
        if (forward && (dontStop || small)) {
            owner.m_dwControl |= 0x1;
        }
        return;
    }
    // Bit 0x80 can be set every time, because ApplyControls acts on it only while the yaw rate is
    // above the wanted one. The pitch bits become up and down thrust, the only way such a flyer
    // can change height.
    owner.m_dwControl |= 0x80 | (m_dwSteer & 0x40);
    if ((m_dwSteer & 0x100) != 0) {
        owner.m_dwControl |= 0x10;
    } else if ((m_dwSteer & 0x200) != 0) {
        owner.m_dwControl |= 0x20;
    }
    if (forward && (dontStop || (small && std::fabs(m_fAimYaw) < 3.0f))) {
        owner.m_dwControl |= 0x1;
    }
}

void zadCorvathAIBrainFly::MoveTo(const zadVec3& point)
{
    AimAt(m_pOwner->m_invRotation, point, m_pOwner->m_origin);
    SteerToControl(true);
    m_fDesiredYawRate = m_fAimYaw;
    m_fDesiredPitchRate = m_fAimPitch;
}

// ---- modes ---------------------------------------------------------------------------------------

void zadCorvathAIBrainFly::ModeFollowPath()
{
    // Patrols from node to node, and leaves the path for a target, a mine or a lost way. The order
    // matters: targets are dealt with first, then mines, then the choice of node and the steering.
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    if ((m_dwFlags & AISENSE_AWAKE) == 0) {
        return;
    }
    if ((info.aiFlags & AI_ATTACKONSITE) != 0) {
        m_searchKinds = kKindPlayer;
        Search();
        // Finding no player also drops the held target, so with AI_ATTACKONSITE the target lasts
        // only as long as the search confirms it.
        owner.SetHeldObject(m_foundKind == kKindPlayer ? m_foundObject.Get() : nullptr);
    }
    if (zadCorvathObject* target = owner.Target()) {
        if ((info.aiFlags & AI_ATTACKFIND) != 0) {
            if ((m_dwFlags & AISENSE_SIGHTED) != 0) {
                EnterDogFight();
                return;
            }
            if ((m_dwFlags & AISENSE_HEARD) != 0) {
                EnterMoveToTarget();
                return;
            }
        } else {
            m_fPrimaryFireTime = FlyCountDown(m_fPrimaryFireTime);
            m_fSecondaryFireTime = FlyCountDown(m_fSecondaryFireTime);
            if ((m_dwFlags & AISENSE_SIGHTED) != 0 && m_pNode != nullptr && !m_pNode->IsDisabled()) {
                AimAtTarget(*target);
                FireWeapons();
                FireGuns();
            }
        }
    }
    if ((m_dwFlags & AISENSE_DODGING) != 0 && (info.aiFlags & AI_ATTACKMINES) != 0) {
        // Clearing the dodge makes ModeKillMine take its shooting branch instead of evading.
        m_fEvadeTime = 0.0f;
        EnterKillMine();
        return;
    }
    zadCorvathPathNode* current = owner.m_pNearestNode;
    if (m_pNode != nullptr && !m_pNode->IsDisabled()) {
        m_bWaitForNode = false;
    } else if (m_pNode == nullptr) {
        m_pNode = current;
        return;
    } else {
        // A disabled node is traded for the nearest one. If that is a different node, flying there
        // starts next tick; if it is the same one and the owner is not waiting, it goes on toward
        // it.
        const zadCorvathPathNode* disabled = m_pNode;
        m_pNode = current;
        if (m_bWaitForNode || disabled != current) {
            return;
        }
    }
    if (m_pNode == nullptr) {
        return;
    }
    // A node off the owner's mask (where a chase left it): back toward the path goal, the last
    // node of its mask it left, over any node; with no way there it looks around instead.
    zadCorvathPathNode* const goal = owner.m_pPrevNode;
    if ((m_pNode->m_linkMask & owner.m_nodeMask) == 0 && goal != nullptr) {
        zadCorvathPathNode* const next = current != nullptr ? current->NextNodeToward(1, goal) : nullptr;
        if (next == nullptr) {
            EnterScan();
            return;
        }
        m_pNode = CanMoveTo(next->m_position, owner.m_radius) ? next : current;
    }
    MoveTo(m_pNode->m_position);
    // Within 64 units the node counts as reached and the search names the next. If it finds none,
    // m_pNode is null and the next tick starts again from the nearest node.
    if (FlyDistance(owner.m_origin, m_pNode->m_position) < 64.0f) {
        m_searchKinds = kKindNode;
        Search();
        m_pNode = m_pFoundNode;
    }
    if ((m_dwFlags & AISENSE_DODGING) != 0 && (info.aiFlags & AI_AVOIDMINES) != 0) {
        zadCorvathPathNode* node = m_pNode;
        if (current != nullptr) {
            node = current->FirstOtherLink(owner.m_nodeMask, m_pNode);
        }
        // One warning causes one change of course: the flag is cleared, another link is taken if
        // there is a nearest node, and the forward bit MoveTo may have set is removed for this
        // tick.
        m_dwFlags &= ~uint32(AISENSE_DODGING);
        m_pNode = node;
        owner.m_dwControl &= ~0x1u;
    }
}

// Idle and scan alternate: each pause ends in one look around, and a look that finds nothing leads
// back here.
void zadCorvathAIBrainFly::ModeIdle()
{
    if (m_fModeTime <= 0.0f) {
        EnterScan();
        return;
    }
    m_fModeTime = FlyCountDown(m_fModeTime);
}

void zadCorvathAIBrainFly::ModeScan()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_searchKinds = kKindPlayer;
    Search();
    zadCorvathObject* found = zadObject::Cast<zadCorvathObject>(m_foundObject.Get());
    if (found != nullptr) {
        const float d = DistanceTo(*found);
        const float noise = 0.0f;
        if (owner.IsInViewCone(found->m_origin, owner.m_fViewConeCos) ||
            (d <= owner.EnemyInfo()->hearRange && noise > 0.0f)) {
            if (HasClearLOS(found->m_origin)) {
                owner.SetHeldObject(found);
                EnterMoveToTarget();
                return;
            }
            // Without a clear line the chase goes on only for an owner that already had a target,
            // and only if both have a nearest node, because FlyNodeToNode finds its way between
            // those nodes.
            if (owner.Target() != nullptr && found->m_pNearestNode != nullptr && owner.m_pNearestNode != nullptr) {
                owner.SetHeldObject(found);
                EnterMoveToTarget();
                return;
            }
        }
    }
    EnterIdle();
}

// Follows a target it cannot see along the nodes. Seeing it again switches to the dogfight, and
// losing it altogether returns the owner to its path.
void zadCorvathAIBrainFly::ModeMoveToTarget()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    zadCorvathObject* target = owner.Target();
    if (target == nullptr) {
        EnterFollowPath();
        return;
    }
    m_fModeTime = FlyCountDown(m_fModeTime);
    if ((m_dwFlags & AISENSE_SIGHTED) != 0) {
        EnterDogFight();
        return;
    }
    FlyNodeToNode(*target, info.blindSearchTime, true);
}

// Flies along the nodes toward or away from the target's nearest node until the time runs out. A
// null m_pNode starts a new run: it takes the nearest node and a full clock.
void zadCorvathAIBrainFly::FlyNodeToNode(const zadCorvathObject& target, float time, bool toward)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    if (m_pNode == nullptr) {
        m_pNode = owner.m_pNearestNode;
        m_fModeTime = time;
    }
    FireGuns();
    if (m_pNode != nullptr) {
        if (m_fModeTime <= 0.0f) {
            EnterFollowPath();
            return;
        }
        MoveTo(m_pNode->m_position);
        if (FlyDistance(owner.m_origin, m_pNode->m_position) < 64.0f) {
            const bool nodeInMask = (m_pNode->m_linkMask & owner.m_nodeMask) != 0;
            const bool leave = (info.aiFlags & AI_LEAVENETWORK) != 0;
            zadCorvathPathNode* const current = owner.m_pNearestNode;
            if (toward && !nodeInMask && current != nullptr && (current->m_linkMask & owner.m_nodeMask) != 0) {
                // Leaving its own nodes after the target: the way back starts here.
                owner.m_pPrevNode = current;
            }
            // The next lookup starts from the node just reached. Without this the owner could be
            // sent on from a node it has already passed.
            owner.m_pNearestNode = m_pNode;
            const int32 mask = leave ? 1 : owner.m_nodeMask;
            zadCorvathPathNode* next = nullptr;
            if (toward) {
                next = m_pNode->NextNodeToward(mask, target.m_pNearestNode);
            } else if (nodeInMask || owner.m_pPrevNode == nullptr || leave) {
                next = m_pNode->NextNodeAwayFrom(mask, target.m_pNearestNode);
            } else {
                // Off its own nodes: retreat toward the path goal; with no way there the goal is
                // given up and this tic steers nowhere.
                next = m_pNode->NextNodeToward(1, owner.m_pPrevNode);
                if (next == nullptr) {
                    owner.m_pPrevNode = nullptr;
                    m_fDesiredYawRate = 0.0f;
                    m_fDesiredPitchRate = 0.0f;
                    return;
                }
            }
            if (!toward) {
                if (next != nullptr && CanMoveTo(next->m_position, owner.m_radius)) {
                    m_pNode = next;
                }
            } else if (next == m_pNode && m_fModeTime > 507.04227f) {
                // At the node nearest the target: a few more seconds of searching.
                m_fModeTime = 507.04227f;
            } else if (next == nullptr) {
                m_pNode = owner.m_pNearestNode;
            } else if (CanMoveTo(next->m_position, owner.m_radius)) {
                m_pNode = next;
            } else {
                // The way is blocked, so the chase is given up: on the next tick the spent time
                // sends the owner back to its path.
                m_fModeTime = 0.0f;
            }
        }
    } else {
        m_pNode = owner.m_pNearestNode;
    }
    m_fDesiredYawRate = m_fAimYaw;
    m_fDesiredPitchRate = m_fAimPitch;
}

// Keeps the owner turned to its target while it holds a distance, fires and dodges. Dodging takes
// the place of distance keeping while m_fEvadeTime runs.
void zadCorvathAIBrainFly::ModeDogFight()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const bool wasHit = (m_dwFlags & AISENSE_HIT) != 0;
    UpdateSenses(false, false);
    // Puts the hit flag back if UpdateSenses dropped it, since the dodge roll near the end of this
    // method still needs it.
    if (wasHit) {
        m_dwFlags |= AISENSE_HIT;
    }
    zadCorvathObject* target = owner.Target();
    if (target == nullptr) {
        EnterFollowPath();
        return;
    }
    m_fModeTime = FlyCountDown(m_fModeTime);
    m_fSecondaryFireTime = FlyCountDown(m_fSecondaryFireTime);
    m_fPrimaryFireTime = FlyCountDown(m_fPrimaryFireTime);
    AimAtTarget(*target);
    if ((m_dwFlags & (AISENSE_SIGHTED | AISENSE_HEARD)) == 0) {
        EnterMoveToTarget();
        return;
    }
    // Forgets the node, so that a later chase starts from the node nearest at that time with a
    // fresh clock.
    m_pNode = nullptr;
    if ((owner.m_objectFlags & zadCorvathEnemy::kFlagScattered) != 0) {
        EnterRetreat();
        return;
    }
    // One comparison asks for two things: the target is sighted and no friend stands in the line
    // of fire.
    if ((m_dwFlags & (AISENSE_SIGHTED | AISENSE_FRIENDINLINE)) == AISENSE_SIGHTED) {
        FireWeapons();
    }
    // Kept from this aim, so the dodge and the wanted rates at the end use it even if a call in
    // between aims anew.
    const float yaw = m_fAimYaw;
    const float pitch = m_fAimPitch;
    FireGuns();
    SteerToControl(false);
    if (m_fEvadeTime > 0.0f) {
        if ((m_dwFlags & AISENSE_DODGING) != 0) {
            m_fEvadeTime = 0.0f;
            m_dwEvadeFlags = 0;
            EnterKillMine();
            return;
        }
        owner.m_dwControl |= m_dwEvadeFlags;
    } else {
        const zadVec3 d3 = target->m_origin - owner.m_origin;
        const float d = std::sqrt(d3.Dot(d3));
        float nearRange = info.minRange;
        float farRange = info.maxRange;
        // Shifts the preferred distances by what is known of the target's weapon. With a range of
        // 200 to 500, a weapon minimum of 100 gives 75 to 100, inside its reach, and one of 400
        // gives 400 to 700, keeping the width of 300.
        if ((m_dwFlags & AISENSE_KNOWPRIMARY) != 0 && (info.aiFlags & AI_WEAPONKNOWLEDGE) != 0 &&
            m_pTargetPrimary != nullptr && m_pTargetPrimary->minAIDistance > 0.0f) {
            const float m = m_pTargetPrimary->minAIDistance;
            if (nearRange > m) {
                farRange = m;
                nearRange = std::fmax(m - (info.maxRange - info.minRange), 75.0f);
            } else if (nearRange < m) {
                farRange = info.maxRange - info.minRange + m;
                nearRange = m;
            }
        }
        if (d < nearRange) {
            owner.m_dwControl |= 0x2;
        } else if (d > farRange || std::fabs(yaw) >= 15.0f || std::fabs(pitch) >= 15.0f) {
            owner.m_dwControl |= 0x1;
        }
    }
    if ((m_dwFlags & AISENSE_HIT) != 0) {
        m_dwFlags &= ~uint32(AISENSE_HIT);
        static const int32 kChance[4] = {30, 60, 75, 100};
        // The difficulty indexes four entries and so must be 0 to 3. The chance to dodge a hit
        // grows from 30 to 100 percent, where the roll of 0 to 99 always succeeds.
        if ((zadMath::Rand() & 0x7FFF) % 100 < kChance[zadCorvathGame::GetDifficulty()]) {
            m_fEvadeTime = zadMath::RandRange(10.0f, 30.0f);
            m_fProvokedTime = 0.0f;
            m_dwEvadeFlags = 0;
            if (yaw > 0.0f) {
                m_dwEvadeFlags = 8;
            }
            if (yaw < 0.0f) {
                m_dwEvadeFlags |= 4;
            }
            // The vertical dodge goes the opposite way to the one in Think for the same pitch, and
            // a pitch within one degree gives none.
            if (pitch < -1.0f) {
                m_dwEvadeFlags |= 16;
            }
            if (pitch > 1.0f) {
                m_dwEvadeFlags |= 32;
            }
        }
    }
    m_fDesiredYawRate = yaw;
    m_fDesiredPitchRate = pitch;
}

void zadCorvathAIBrainFly::ModeKillMine()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    m_fModeTime = FlyCountDown(m_fModeTime);
    m_fPrimaryFireTime = FlyCountDown(m_fPrimaryFireTime);
    if ((m_dwFlags & AISENSE_DODGING) == 0) {
        m_dwFlags &= ~uint32(AISENSE_INCOMING | AISENSE_DODGING);
        EnterFollowPath();
        return;
    }
    // Cleared after the test, so the mode goes on only while the senses raise the flag again;
    // otherwise the next tick returns to the path.
    m_dwFlags &= ~uint32(AISENSE_DODGING);
    FireGuns();
    AimAt(owner.m_invRotation, m_vIncoming, owner.m_origin);
    SteerToControl(false);
    if (m_fEvadeTime != 0.0f && (m_dwSteer & 0x3C0) != 0) {
        m_dwEvadeFlags = m_dwSteer;
    } else {
        m_fEvadeTime = 0.0f;
        if ((owner.m_objectFlags & zadCorvathEnemy::kFlagScattered) == 0 && m_fPrimaryFireTime <= 0.0f &&
            owner.m_pPrimaryWeapon != nullptr) {
            const uint32 rate = info.primaryFireRate > 0.0f ? uint32(info.primaryFireRate) : 0u;
            m_fPrimaryFireTime = float(rate != 0 ? zadMath::Rand32Max(rate) : 0u) + info.primaryFireRate;
            owner.FirePrimary();
        }
    }
    m_fDesiredYawRate = m_fAimYaw;
    m_fDesiredPitchRate = m_fAimPitch;
}

void zadCorvathAIBrainFly::ModeRetreat()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    // Tells followers that their leader is fleeing, which breaks up the formation. Set before the
    // target test, so it holds for this tick even if the retreat ends here.
    m_bRetreating = true;
    zadCorvathObject* target = owner.Target();
    if (target == nullptr) {
        EnterFollowPath();
        return;
    }
    m_fModeTime = FlyCountDown(m_fModeTime);
    FlyNodeToNode(*target, info.retreatTime, false);
}

void zadCorvathAIBrainFly::ModeFormation()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    zadCorvathEnemy* leader = owner.Leader();
    zadCorvathAIBrainFly* leaderBrain =
        leader != nullptr && !leader->IsRemoved() ? zadObject::Cast<zadCorvathAIBrainFly>(leader->Brain()) : nullptr;
    // The formation holds while the leader exists, has a brain and is not retreating. A leader
    // with a brain of another kind has no retreat flag and is taken as steady.
    if (leader != nullptr && !leader->IsRemoved() && leader->Brain() != nullptr &&
        (leaderBrain == nullptr || !leaderBrain->m_bRetreating)) {
        zadCorvathObject* target = owner.Target();
        m_fModeTime = FlyCountDown(m_fModeTime);
        m_fPrimaryFireTime = FlyCountDown(m_fPrimaryFireTime);
        m_fSecondaryFireTime = FlyCountDown(m_fSecondaryFireTime);
        const bool sighted = (m_dwFlags & AISENSE_SIGHTED) != 0;
        if ((m_dwFlags & (AISENSE_SIGHTED | AISENSE_HEARD)) != 0) {
            m_pNode = nullptr;
            if ((owner.m_objectFlags & zadCorvathEnemy::kFlagScattered) == 0 && sighted &&
                (m_dwFlags & AISENSE_FRIENDINLINE) == 0) {
                if (m_fPrimaryFireTime <= 0.0f && owner.m_pPrimaryWeapon != nullptr) {
                    const uint32 rate = info.primaryFireRate > 0.0f ? uint32(info.primaryFireRate) : 0u;
                    m_fPrimaryFireTime = float(rate != 0 ? zadMath::Rand32Max(rate) : 0u) + info.primaryFireRate;
                    owner.FirePrimary();
                }
                if (m_fSecondaryFireTime <= 0.0f && owner.m_pSecondaryWeapon != nullptr) {
                    const int32 rate = info.secondaryFireRate > 0.0f ? int32(info.secondaryFireRate) : 0;
                    m_fSecondaryFireTime = float(rate != 0 ? zadMath::RandMax(rate) : 0) + info.secondaryFireRate;
                    owner.FireSecondary();
                }
            }
        }
        FireGuns();
        if (target != nullptr && sighted) {
            AimAtTarget(*target);
        } else {
            const zadVec3 forward(leader->m_rotation.m[1][0], leader->m_rotation.m[1][1], leader->m_rotation.m[1][2]);
            // With nothing in sight the owner aims at a point 1280 units ahead of the leader, so
            // it faces nearly the same way as the leader from any slot.
            AimAt(owner.m_invRotation, leader->m_origin + forward * 1280.0f, owner.m_origin);
        }
        SteerToControl(false);
        m_fDesiredYawRate = m_fAimYaw;
        m_fDesiredPitchRate = m_fAimPitch;
        if (m_fEvadeTime > 0.0f) {
            // Assigned, not added: the dodge replaces the turning bits set above, and the owner
            // does not hold its slot meanwhile.
            owner.m_dwControl = m_dwEvadeFlags;
            return;
        }
        const zadVec3 slot = Enemy_TransformVector(owner.m_vLeaderOffset, leader->m_rotation) + leader->m_origin;
        const zadVec3 delta = slot - owner.m_origin;
        // Leaves a dead zone, so the owner does not twitch around its slot. With radius 40 the
        // limit is 30, and a local offset of (50, -10, 0) sets only bit 0x8.
        const float r = owner.m_radius * 0.75f;
        if (std::sqrt(delta.Dot(delta)) > r) {
            const zadVec3 local = Enemy_TransformVector(delta, owner.m_invRotation);
            if (local.x < -r) {
                owner.m_dwControl |= 0x4;
            } else if (local.x > r) {
                owner.m_dwControl |= 0x8;
            }
            if (local.y < -r) {
                owner.m_dwControl |= 0x2;
            } else if (local.y > r) {
                owner.m_dwControl |= 0x1;
            }
            if (local.z < -r) {
                owner.m_dwControl |= 0x20;
            } else if (local.z > r) {
                owner.m_dwControl |= 0x10;
            }
        }
        return;
    }
    // A leader that is merely retreating is kept; only a removed one is dropped.
    if (leader != nullptr && leader->IsRemoved()) {
        owner.DropLeader();
    }
    if ((m_dwFlags & (AISENSE_SIGHTED | AISENSE_HEARD)) != 0) {
        EnterDogFight();
    } else {
        EnterFollowPath();
    }
}

// Each death mode calls this first and must stop when it returns false, as the owner is then dead.
// From 152.11 it allows 152 ticks and ends on the next, or sooner if the last move recorded a
// contact.
bool zadCorvathAIBrainFly::DeathStep()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_dwFlags |= AISENSE_DEATHMODE;
    m_fModeTime -= 1.0f;
    if (m_fModeTime >= 0.0f && (owner.m_dwControl & 0x20000) == 0) {
        return true;
    }
    m_fModeTime = 0.0f;
    owner.m_state = zadCorvathEnemy::STATE_DEAD;
    return false;
}

void zadCorvathAIBrainFly::ModeDeathCrashBurn()
{
    if (!DeathStep()) {
        return;
    }
    zadCorvathEnemy& owner = *m_pOwner;
    const zadVec3 up = owner.GetGroup().m_up;
    // The pull adds up from tick to tick while Move damps it, so the fall gathers speed toward a
    // steady rate.
    owner.m_velocity = owner.m_velocity - up * 0.55f;
    // Aiming at a point just below itself makes the owner turn its nose down as it falls.
    AimAt(owner.m_invRotation, owner.m_origin - up * (0.75f * owner.m_radius), owner.m_origin);
    owner.m_dwControl |= m_dwSteer & 0x3C0;
    m_fDesiredYawRate = m_fAimYaw;
    m_fDesiredPitchRate = m_fAimPitch;
    SpawnCrashBurnParticles(&owner, owner.m_origin, owner.m_orientation, owner.m_group);
}

void zadCorvathAIBrainFly::ModeDeathPingOff()
{
    if (!DeathStep()) {
        return;
    }
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const auto& hit = owner.m_lastDamage;
    // The factor is 1 / 152.11, the length of this death, so the push from the last hit fades from
    // nearly 1 to 0 while the downward pull stays constant.
    const float t = m_fModeTime * 0.006574074f;
    owner.m_velocity = owner.m_velocity + hit.vDirection * (info.accelerationMove * hit.fForce * t);
    owner.m_velocity = owner.m_velocity - owner.GetGroup().m_up * 0.25f;
    zadVec3 n = hit.vOrigin - hit.vHitPoint;
    const float nLen = n.Unit();
    if (nLen < 1e-6f) {
        return; // a blast at the centre gives no lever: no spin
    }
    n = n * (1.0f / nLen);
    zadVec3 axis = hit.vDirection.Cross(n);
    const float axisLen = axis.Unit();
    // A hit straight through the centre has its direction along the lever, so the cross product
    // vanishes and there is no axis to spin about.
    if (axisLen < 1e-6f) {
        return;
    }
    axis = axis * (1.0f / axisLen);
    const zadVec3 leverPoint = hit.vDirection * hit.vDirection.Dot(n) + hit.vHitPoint - hit.vOrigin;
    const float lever = leverPoint.Unit();
    // Used as a half angle below, so the turn is twice this. Lever 20, damage 40 and radius 40
    // give 0.0436 radians, a turn of 5 degrees. The radius is held to at least 1 to keep the
    // division finite.
    const float a = lever * (hit.fAmount * kFlyDegToRad) / std::fmax(owner.m_radius, 1.0f) * 0.125f;
    const float s = std::sin(a);
    zadQuat q = zadQuat::FromComponents(axis.x * s, axis.y * s, axis.z * s, std::cos(a));
    q.Normalize();
    const zadQuat& p = owner.m_pendingRotation;
    // The quaternion product p * q, which adds this tick's spin to the rotation still pending. The
    // order of the factors matters, and all four sums are worked out before the member that p
    // refers to is overwritten.
    owner.m_pendingRotation = zadQuat::FromComponents(
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

void zadCorvathAIBrainFly::ModeDeathPsycho()
{
    if (!DeathStep()) {
        return;
    }
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    // The factor is 1 / 76.06, the length of this death, so the added spin grows from almost
    // nothing: halfway through, yaw gains 1.5 a tick and pitch 0.25.
    const float t = m_fModeTime * 0.013148148f;
    owner.m_fYawRate += 3.0f - t * 3.0f;
    owner.m_fPitchRate += 0.5f - t * 0.5f;
    m_fPrimaryFireTime = FlyCountDown(m_fPrimaryFireTime);
    if ((owner.m_objectFlags & zadCorvathEnemy::kFlagScattered) == 0 && m_fPrimaryFireTime <= 0.0f &&
        owner.m_pPrimaryWeapon != nullptr) {
        // Half the usual wait and no random part, so the dying owner fires faster than in a fight.
        m_fPrimaryFireTime = info.primaryFireRate * 0.5f;
        owner.FirePrimary();
    }
}

// ---- the escort ---------------------------------------------------------------------------------------

void zadCorvathAIBrainLittleGeek::ModeFormation()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    zadCorvathEnemy* leader = owner.Leader();
    // Rides only while the leader's shield is above half its defined value: with 200, a shield of
    // 100 already sends the escort off. A missing or removed leader does the same.
    if (leader != nullptr && !leader->IsRemoved() && leader->EnemyInfo() != nullptr &&
        leader->m_shield > float(leader->EnemyInfo()->shield / 2)) {
        owner.SetAnimation(0);
        owner.m_origin = Enemy_TransformVector(owner.m_vLeaderOffset, leader->m_rotation) + leader->m_origin;
        // Without a radius the escort neither pushes nor is pushed in AvoidFriends, although it
        // sits right beside its leader.
        owner.m_radius = 0.0f;
        // All three forms of the rotation are copied together so that they agree. The placement is
        // written again every tick, so whatever Move adds afterward does not build up.
        owner.m_rotation = leader->m_rotation;
        owner.m_invRotation = leader->m_invRotation;
        owner.m_orientation = leader->m_orientation;
        owner.m_group = leader->m_group;
        owner.UpdateBounds();
        owner.LinkToGroups();
        return;
    }
    // The radius given up while riding has to come back before the escort fights alone, or it
    // would fly on without size.
    owner.m_radius = info.radius;
    EnterDogFight();
    owner.DropLeader();
    owner.SetAnimation(1);
    owner.m_fAnimSpeed = 0.5f;
}
