// The brain base (senses, threats, search, aiming, line of sight, gun firing) and the Common brain
// (the 22 named modes and their switchers).
#include "game/enemy/corvathAIBrain.h"

#include "framework/assert.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/level/corvathCamera.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particleManager.h"
#include "game/player/playerWeapons.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

ZAD_IMPLEMENT_CLASS(zadCorvathAIBrain, zadObject)
ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainCommon, zadCorvathAIBrain)

namespace {

constexpr float kAIBrainRadToDeg = 57.29578f;
// The timers here count down by 1 per tic, so durations are multiples of this: 253.52113 is 5
// seconds, 1014.0845 is 20 and 12.676057 is a quarter.
constexpr float kAIBrainTicsPerSecond = 50.704227f;
const uint8 kAIBrainWhite[4] = {255, 255, 255, 255};

zadCorvathLevel* AIBrainLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

// The 15-bit draw of the game-wide generator.
int32 AIBrainDraw()
{
    // Gives 0 to 32767, so dividing by 32768 yields a fraction from 0 to just below 1.
    return zadMath::Rand() & 0x7FFF;
}

// slot: 0 to MAX_PLAYERS - 1 (the senses walk every slot each tic: the array is read directly).
zadPuppet* AIBrainShipOfSlot(int32 slot)
{
    zadPlayer& player = GameInstance().m_players[slot];
    return player.m_state == PLAYERSTATE_ACTIVE ? player.GetPuppet() : nullptr;
}

// An object that is not a ship, such as a defended objective, is never out of play by this test.
bool AIBrainShipOutOfPlay(const zadCorvathObject& object)
{
    const zadPuppet* ship = zadObject::Cast<zadPuppet>(&object);
    return ship != nullptr && (ship->m_dwPuppetFlags & PSF_KILLED) != 0;
}

} // namespace

// ---- iterators ------------------------------------------------------------------------------------------

zadCorvathNearbyObjectIterator::zadCorvathNearbyObjectIterator(int32 group)
{
    zadCorvathLevel* level = AIBrainLevel();
    // For a bad group nothing is set, and Next depends on m_pGroup still being null to end at
    // once.
    if (level == nullptr || group < 0 || uint32(group) >= level->GroupCount()) {
        return;
    }
    m_pLevel = level;
    m_pGroup = &level->m_groups[uint64(group)];
    m_pHead = &m_pGroup->m_objects;
    m_pNode = m_pGroup->m_objects.Next();
}

// Walks the objects of the starting group, then those of each group in its visibility list. The
// object lists are circular, so reaching the head again means the end of one. m_pGroup stays on
// the starting group throughout because its list drives the walk, and becoming null marks the end.
zadCorvathObject* zadCorvathNearbyObjectIterator::Next()
{
    const zadCorvathLevel* level = m_pLevel;
    while (m_pGroup != nullptr) {
        const auto* head = static_cast<const zadLinkList<zadCorvathObject>*>(m_pHead);
        auto* node = static_cast<const zadLinkList<zadCorvathObject>*>(m_pNode);
        if (node != nullptr && node != head) {
            // Advanced before the object is handed out, so the caller may unlink that object
            // without breaking the walk; unlinking the one after it would.
            m_pNode = node->Next();
            if (zadCorvathObject* object = node->Owner()) {
                return object;
            }
            continue;
        }
        // The next group of the visibility list (an empty list, or a number the level lacks, ends).
        ++m_iList;
        if (uint64(m_iList) >= m_pGroup->m_directVisibility.Length()) {
            m_pGroup = nullptr;
            return nullptr;
        }
        const uint32 g = m_pGroup->m_directVisibility[uint64(m_iList)];
        // The node still stands at the end of its list here, so the next pass skips this number
        // and tries the following entry.
        if (g >= level->GroupCount()) {
            continue;
        }
        const zadCorvathGroup& next = level->m_groups[uint64(g)];
        m_pHead = &next.m_objects;
        m_pNode = next.m_objects.Next();
    }
    return nullptr;
}

// ---- the base -----------------------------------------------------------------------------------------

zadCorvathAIBrain::zadCorvathAIBrain() = default;

zadCorvathAIBrain::~zadCorvathAIBrain()
{
    // A loaded brain deleted before the level resolved its node leaves no pending slot behind.
    Archive_DropPendingPathNodes(&m_pNode, &m_pNode + 1);
    m_foundObject.Release();
    SetOwner(nullptr);
    m_pMode = nullptr;
}

void zadCorvathAIBrain::SetOwner(zadCorvathEnemy* owner)
{
    if (owner == m_pOwner) {
        return;
    }
    m_pOwner = owner;
}

float zadCorvathAIBrain::DodgeFactor()
{
    static const float kDodge[4] = {0.25f, 1.0f, 1.75f, 2.75f};
    return kDodge[zadCorvathGame::GetDifficulty()];
}

bool zadCorvathAIBrain::PercentRoll(float p)
{
    const float c = std::fmax(0.0f, std::fmin(1.0f, p));
    // The draw is 0 to 99 and the comparison strict, so 0 never succeeds and 1 always does; 0.25
    // succeeds for the draws 0 to 24.
    return 100.0f * c > float(AIBrainDraw() % 100);
}

namespace {
uint32 AIBrainModeHash(const char* name)
{
    uint32 h = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        // The signed char cast makes the hash independent of the platform's plain char, and
        // overflow wraps as unsigned arithmetic does. "AB" gives 65 * 65599 + 66 = 4264001.
        h = h * 65599u + uint32(int32(static_cast<signed char>(*c)));
    }
    return h;
}
} // namespace

void zadCorvathAIModeTable::Push(zadArray<zadCorvathAIModeEntry>& list, const char* name,
                                 zadCorvathAIModeEntry::Function function)
{
    zadCorvathAIModeEntry entry;
    // The entry keeps the pointer, not a copy, so the name has to outlive the table; string
    // literals do.
    entry.m_szName = name;
    entry.m_hash = AIBrainModeHash(name);
    entry.m_function = function;
    list.Push(entry);
}

const zadCorvathAIModeEntry* zadCorvathAIModeTable::Find(const zadArray<zadCorvathAIModeEntry>& list, const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    const uint32 hash = AIBrainModeHash(name);
    for (uint32 i = 0; i < list.Length(); ++i) {
        // The hash rules out most entries cheaply and strcmp settles collisions. The returned
        // pointer leads into the list, so the list must not grow while a brain holds it as its
        // mode.
        if (list[i].m_hash == hash && std::strcmp(list[i].m_szName, name) == 0) {
            return &list[i];
        }
    }
    return nullptr;
}

const zadCorvathAIModeEntry* zadCorvathAIBrain::FindMode(const char* name) const
{
    return m_pModes != nullptr ? m_pModes->FindMode(name) : nullptr;
}

// An unknown name, or a brain whose mode table is not set yet, leaves no mode at all: the old one
// is lost, false is returned and RunMode does nothing until a later switch succeeds.
bool zadCorvathAIBrain::SetMode(const char* name)
{
    m_pMode = FindMode(name);
    return m_pMode != nullptr;
}

const char* zadCorvathAIBrain::ModeName() const
{
    return m_pMode != nullptr ? m_pMode->m_szName : "";
}

// Calls the current mode's handler through its member pointer. A handler that switches modes only
// changes what the next call runs, as the new handler is not entered in the same call.
void zadCorvathAIBrain::RunMode()
{
    if (m_pMode != nullptr) {
        (this->*m_pMode->m_function)();
    }
}

// Runs an event handler from the same table without touching the current mode, unless the handler
// itself switches it. Events the table lacks are ignored.
void zadCorvathAIBrain::RaiseEvent(const char* name)
{
    if (const zadCorvathAIModeEntry* event = m_pModes != nullptr ? m_pModes->FindEvent(name) : nullptr) {
        (this->*event->m_function)();
    }
}

// Straight-line distance plus the level's distance between the two groups, so an object in another
// group can count as farther than it is. An offset of (300, 400, 0) with a group distance of 200
// gives 700. If either object has no group, only the straight line counts.
float zadCorvathAIBrain::DistanceTo(const zadCorvathObject& object) const
{
    const zadVec3 d = object.m_origin - m_pOwner->m_origin;
    float distance = std::sqrt(d.Dot(d));
    zadCorvathLevel* level = AIBrainLevel();
    if (level != nullptr && m_pOwner->m_group >= 0 && object.m_group >= 0) {
        distance += level->GetGroupSoundDistance(uint32(m_pOwner->m_group), uint32(object.m_group));
    }
    return distance;
}

// A provoked enemy counts as visible without a test. Otherwise either view is enough: the group of
// the first local player's ship, or that of the active camera, which may be elsewhere.
bool zadCorvathAIBrain::IsVisibleToLocalPlayer()
{
    if (m_fProvokedTime > 0.0f) {
        return true;
    }
    zadCorvathLevel* level = AIBrainLevel();
    if (level == nullptr || m_pOwner->m_group < 0) {
        return false;
    }
    zadPlayer* first = GameInstance().GetLocalPlayer(0);
    zadPuppet* ship = first != nullptr ? first->GetPuppet() : nullptr;
    if (ship != nullptr && ship->m_group >= 0 &&
        level->IsGroupVisible(uint32(ship->m_group), uint32(m_pOwner->m_group))) {
        return true;
    }
    const zadCorvathCamera* camera = level->m_pActiveCamera;
    return camera != nullptr && camera->m_group >= 0 &&
           level->IsGroupVisible(uint32(camera->m_group), uint32(m_pOwner->m_group));
}

// Wakes the brain if an active player's ship is within thinkRange or the enemy is visible locally.
// It returns the flag and not the last test, so an AISENSE_AWAKE bit that survived the caller's
// mask counts too.
bool zadCorvathAIBrain::WakeTest()
{
    const float range = m_pOwner->EnemyInfo()->thinkRange;
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        zadPuppet* ship = AIBrainShipOfSlot(i);
        if (ship != nullptr && DistanceTo(*ship) <= range) {
            m_dwFlags |= AISENSE_AWAKE;
            return true;
        }
    }
    if (IsVisibleToLocalPlayer()) {
        m_dwFlags |= AISENSE_AWAKE;
    }
    return (m_dwFlags & AISENSE_AWAKE) != 0;
}

// Runs the per-tic part (leader, threats, cloak, timers) and, when the think timer runs out or
// forceThink is set, rebuilds the sense flags. Between thinks the flags of the last one stay in
// force. Each early return in the think part leaves only the flags gathered so far, so a brain
// without a target can be awake but has sighted nothing.
void zadCorvathAIBrain::UpdateSenses(bool forceThink, bool wakeOnly)
{
    ZAD_ASSERT_MSG(m_pOwner != nullptr && m_pOwner->EnemyInfo() != nullptr, "m_pOwner && m_pOwner->EnemyInfo()");
    if (m_pOwner == nullptr || m_pOwner->EnemyInfo() == nullptr) {
        return;
    }
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    // A follower takes over whatever its living leader holds as target, including none. Once the
    // leader is dead or removed the link is cut and the follower chooses for itself.
    if (zadCorvathEnemy* leader = owner.Leader()) {
        if (leader->m_bAlive && !leader->IsRemoved()) {
            if (leader->GetHeldObject() != owner.GetHeldObject()) {
                owner.SetHeldObject(leader->GetHeldObject());
            }
        } else {
            owner.DropLeader();
        }
    }
    if (wakeOnly) {
        m_dwFlags &= AISENSE_KEEP;
        WakeTest();
        return;
    }
    // Has to come before the flags are cleared below: it reads the sighted and faced bits that the
    // previous think left.
    UpdateThreats();
    if ((info.aiFlags & AI_CLOAK) != 0) {
        m_fCloakTime -= 1.0f;
        if (m_fCloakTime < 0.0f) {
            // Alternates between 5 seconds uncloaked and 20 seconds cloaked, with a sound at each
            // change.
            if ((owner.m_objectFlags & zadCorvathEnemy::kFlagCloaked) != 0) {
                owner.m_objectFlags &= ~zadCorvathEnemy::kFlagCloaked;
                m_fCloakTime = 253.52113f;
                owner.PlaySound(73, false, -1.0f);
            } else {
                owner.m_objectFlags |= zadCorvathEnemy::kFlagCloaked;
                m_fCloakTime = 1014.0845f;
                owner.PlaySound(74, false, -1.0f);
            }
        }
    }
    m_fThinkTime -= 1.0f;
    if (!forceThink && m_fThinkTime > 0.0f) {
        return;
    }
    m_fThinkTime = info.thinkTime;
    // Drops what the last think found, apart from the bits in AISENSE_KEEP, so each sense has to
    // be proved again.
    m_dwFlags &= AISENSE_KEEP;
    if (info.thinkRange <= 0.0f) {
        return;
    }
    if (!WakeTest()) {
        return;
    }
    zadCorvathObject* target = owner.Target();
    if (target == nullptr) {
        return;
    }
    if (!target->m_bAlive || target->IsRemoved() || AIBrainShipOutOfPlay(*target)) {
        owner.DropTarget();
        return;
    }
    const float d = DistanceTo(*target);
    m_fTargetDistance = d;
    // Being provoked lifts the range limit. The target itself is kept when out of range; only its
    // senses are skipped.
    if (!(d <= info.thinkRange || m_fProvokedTime > 0.0f)) {
        return;
    }
    m_dwFlags |= AISENSE_AWAKE;
    zadCorvathLevel* level = AIBrainLevel();
    if (level != nullptr && level->m_defendObjective.Get() == target) {
        // The defended objective counts as heard wherever it lies, which replaces the view cone
        // test below but not the line of sight.
        m_dwFlags |= AISENSE_HEARD;
    }
    const bool inSight = (m_dwFlags & AISENSE_HEARD) != 0 || owner.IsInViewCone(target->m_origin, owner.m_fViewConeCos);
    // 0.70710677 is the cosine of 45 degrees: the target faces the owner if the owner lies within
    // 45 degrees of its forward axis.
    const bool facing = target->IsInViewCone(owner.m_origin, 0.70710677f);
    // A hidden target cannot be sighted, yet it can still be noticed as facing the owner.
    // FindPlayer skips ships with the same two bits.
    const bool hidden = (target->m_objectFlags & (0x1 | 0x1000)) != 0;
    if (inSight || facing) {
        if (HasClearLOS(target->m_origin)) {
            if (inSight && !hidden) {
                m_dwFlags |= AISENSE_SIGHTED | AISENSE_HASSIGHTED;
            }
            if (facing) {
                m_dwFlags |= AISENSE_FACED;
            }
            if ((m_dwFlags & 0x418) == 0 && m_fProvokedTime > 0.0f) {
                m_dwFlags |= 0x418;
            }
        }
    } else if (m_fProvokedTime > 0.0f && !hidden) {
        // A provoked enemy gets these bits with neither cone nor trace, as long as the target is
        // not hidden.
        m_dwFlags |= 0x418;
    }
    if ((info.aiFlags & AI_NOFRIENDLYFIRE) != 0 && IsFriendInLineOfFire()) {
        m_dwFlags |= AISENSE_FRIENDINLINE;
    }
}

// Decides on evasion in three steps: a missile locked on the owner, a reported projectile, then
// the target's own aim. The reports are used up before the third step, which relies on the flags
// and m_fTargetDistance of the last think. An evasion in progress blocks new ones from the first
// two steps, while the third may replace it.
void zadCorvathAIBrain::UpdateThreats()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    // Clamped to exactly 0 so that the comparisons with 0.0f below hold once the time is up.
    m_fEvadeTime = std::fmax(m_fEvadeTime - 1.0f, 0.0f);
    // Halving a positive cosine widens the cone: 0.707 (45 degrees) becomes 0.354, about 69
    // degrees.
    if ((m_dwFlags & AISENSE_LOCKEDON) != 0 && m_fEvadeTime == 0.0f &&
        owner.IsInViewCone(owner.m_vLockedMissile, 0.5f * owner.m_fViewConeCos)) {
        if (PercentRoll(DodgeFactor() * info.avoidSecondary)) {
            m_fEvadeTime = kAIBrainTicsPerSecond;
            // Picks one of two opposite directions at random, and in about a third of the cases
            // one of the other pair as well. The direction bits are those used for the target's
            // aim at the end.
            m_dwEvadeFlags = (AIBrainDraw() & 1) != 0 ? 8u : 4u;
            if (AIBrainDraw() % 3 == 0) {
                m_dwEvadeFlags |= (AIBrainDraw() & 1) != 0 ? 16u : 32u;
            }
            const zadVec3 d = owner.m_vLockedMissile - owner.m_origin;
            // Compares squares to save the root; the extra bit is set for a missile more than 640
            // units away.
            if (d.Dot(d) > 640.0f * 640.0f) {
                m_dwEvadeFlags |= 1u;
            }
        }
    }
    // No dice here: an enemy with either mine flag always reacts to a reported projectile in its
    // cone, and the empty direction bits mean that AISENSE_DODGING alone carries the reaction.
    if ((m_dwFlags & AISENSE_INCOMING) != 0 && m_fEvadeTime == 0.0f &&
        (info.aiFlags & (AI_ATTACKMINES | AI_AVOIDMINES)) != 0 &&
        owner.IsInViewCone(m_vIncoming, owner.m_fViewConeCos)) {
        m_fEvadeTime = kAIBrainTicsPerSecond;
        m_dwFlags |= AISENSE_DODGING;
        m_dwEvadeFlags = 0;
    }
    // Used up for this tic. A threat that persists has to be reported again before the next call.
    m_dwFlags &= ~uint32(AISENSE_INCONE | AISENSE_LOCKEDON | AISENSE_INCOMING);
    zadCorvathObject* target = owner.Target();
    if (target == nullptr) {
        return;
    }
    zadPuppet* ship = zadObject::Cast<zadPuppet>(target);
    if ((m_dwFlags & AISENSE_SIGHTED) != 0 && (info.aiFlags & AI_WEAPONKNOWLEDGE) != 0 && ship != nullptr &&
        ship->m_pOwner != nullptr) {
        // While the ship fires a weapon the brain learns it: its accuracy narrows the cone the
        // dodge below fears, its minAIDistance moves the Fly brain's distance band.
        const zadCorvathPrimaryWeapon* primary = ship->m_pOwner->CurrentPrimary();
        if ((ship->m_objectFlags & 0x8) != 0 && primary != nullptr && primary->WeaponInfo() != nullptr) {
            m_dwFlags |= AISENSE_KNOWPRIMARY;
            m_pTargetPrimary = primary->WeaponInfo();
        }
        const zadCorvathSecondaryWeapon* secondary = ship->m_pOwner->CurrentSecondary();
        if ((ship->m_objectFlags & 0x10) != 0 && secondary != nullptr && secondary->WeaponInfo() != nullptr) {
            m_dwFlags |= AISENSE_KNOWSECONDARY;
            m_pTargetSecondary = secondary->WeaponInfo();
        }
    }
    if ((m_dwFlags & AISENSE_FACED) == 0) {
        return;
    }
    float c = 10.0f;
    if ((m_dwFlags & AISENSE_KNOWPRIMARY) != 0 && (info.aiFlags & AI_WEAPONKNOWLEDGE) != 0 &&
        m_pTargetPrimary != nullptr) {
        c = m_pTargetPrimary->accuracyAngle;
    }
    // Width in degrees of the cone the owner fears, shrinking with distance: with the default 10
    // it is 20 at 512 units, 10 at 1024 and 5 at 2048. It stays between 1 and 90, and the cosine
    // below takes half of it as the angle off the axis.
    const float e = m_fTargetDistance > 0.0f ? std::fmax(1024.0f / m_fTargetDistance * c, 1.0f) : 90.0f;
    if (!target->IsInViewCone(owner.m_origin, std::cos(std::fmin(e, 90.0f) * 0.017453292f * 0.5f))) {
        return;
    }
    m_dwFlags |= AISENSE_INCONE;
    if ((target->m_objectFlags & (0x8 | 0x10 | 0x10000)) == 0) {
        return;
    }
    // AimAt writes its results into the brain's steering fields. It is borrowed here to see the
    // owner from the target's side, so the brain's own steering has to be put back.
    const uint32 steer = m_dwSteer;
    const float savedYaw = m_fAimYaw;
    const float savedPitch = m_fAimPitch;
    const float pitch = AimAt(target->m_invRotation, target->m_origin, owner.m_origin);
    const float yaw = m_fAimYaw;
    m_dwSteer = steer;
    m_fAimYaw = savedYaw;
    m_fAimPitch = savedPitch;
    // The chances for both kinds of fire add up: 0.2 and 0.3 at difficulty 2 give 0.35 + 0.525 =
    // 0.875.
    float p = 0.0f;
    if ((target->m_objectFlags & (0x8 | 0x10000)) != 0) {
        p = DodgeFactor() * info.avoidPrimary;
    }
    if ((target->m_objectFlags & 0x10) != 0) {
        p += DodgeFactor() * info.avoidSecondary;
    }
    if (PercentRoll(p)) {
        m_fEvadeTime = 15.0f;
        // The side follows from where the owner sits relative to the target's aim. Yaw has no dead
        // zone, while a pitch within 1 degree adds no bit, so an owner exactly on the axis gets an
        // evasion without direction.
        m_dwEvadeFlags = 0;
        if (yaw > 0.0f) {
            m_dwEvadeFlags = 8;
        }
        if (yaw < 0.0f) {
            m_dwEvadeFlags |= 4;
        }
        if (pitch < -1.0f) {
            m_dwEvadeFlags |= 16;
        }
        if (pitch > 1.0f) {
            m_dwEvadeFlags |= 32;
        }
    }
}

// Tests the owner's line of fire against other active enemies. It casts along the owner's forward
// axis and not towards the target, and returns true at the first one hit.
bool zadCorvathAIBrain::IsFriendInLineOfFire()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = AIBrainLevel();
    if (level == nullptr || owner.m_group < 0 || uint32(owner.m_group) >= level->GroupCount() ||
        level->m_groups[uint64(owner.m_group)].m_directVisibility.Length() == 0) {
        return false;
    }
    zadVec3 forward(owner.m_rotation.m[1][0], owner.m_rotation.m[1][1], owner.m_rotation.m[1][2]);
    const float len = forward.Unit();
    // Written as a negation so that a NaN length is refused along with a zero one before the
    // division.
    if (!(len > 1e-6f)) {
        return false;
    }
    forward = forward * (1.0f / len);
    const zadVec3 end = owner.m_origin + forward * 10000.0f;
    zadCorvathGroupObjectIterator it(level->m_groups[uint64(owner.m_group)]);
    while (zadCorvathObject* object = it.Next()) {
        zadCorvathEnemy* other = zadObject::Cast<zadCorvathEnemy>(object);
        // A group distance other than 0 puts the other enemy in a place the line is not taken to
        // reach.
        if (other == nullptr || other == &owner || !other->IsActive() || other->m_group < 0 ||
            level->GetGroupSoundDistance(uint32(owner.m_group), uint32(other->m_group)) != 0.0f) {
            continue;
        }
        const zadVec3 d = other->m_origin - owner.m_origin;
        // An enemy farther away than the target does not stand in the way of the shot.
        if (std::sqrt(d.Dot(d)) >= m_fTargetDistance) {
            continue;
        }
        zadVec3 point, normal;
        bool flag = false;
        if (other->Trace(owner.m_origin, end, point, normal, flag, nullptr)) {
            return true;
        }
    }
    return false;
}

// Takes the nearest ship that is neither hidden nor killed, by straight-line distance, then
// considers the level's defended objective. While provoked the enemy goes for ships only. No line
// of sight is tested here; LookForTarget does that.
void zadCorvathAIBrain::FindPlayer()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadPuppet* best = nullptr;
    float bestDistance = 1e30f;
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        zadPuppet* ship = AIBrainShipOfSlot(i);
        if (ship == nullptr || (ship->m_objectFlags & (0x1 | 0x1000)) != 0 ||
            (ship->m_dwPuppetFlags & PSF_KILLED) != 0) {
            continue;
        }
        const zadVec3 d = ship->m_origin - owner.m_origin;
        const float distance = std::sqrt(d.Dot(d));
        if (distance < bestDistance) {
            best = ship;
            bestDistance = distance;
        }
    }
    if (best != nullptr) {
        m_foundObject.Assign(best);
        m_fSearchBest = bestDistance;
    }
    zadCorvathLevel* level = AIBrainLevel();
    zadCorvathObject* objective =
        level != nullptr ? zadObject::Cast<zadCorvathObject>(level->m_defendObjective.Get()) : nullptr;
    if (objective == nullptr || m_fProvokedTime > 0.0f) {
        return;
    }
    if (best != nullptr) {
        static const float kPreference[4] = {0.5f, 0.7f, 0.75f, 0.8f};
        const float r = float(AIBrainDraw()) / 32768.0f;
        // With a ship found, the objective wins with a chance of about 0.5, 0.7, 0.75 or 0.8 by
        // difficulty: at difficulty 1 a draw of 0.6 takes the objective and 0.9 keeps the ship.
        // Without a ship the objective is taken with no roll.
        if (kPreference[zadCorvathGame::GetDifficulty()] < r) {
            return;
        }
    }
    m_foundObject.Assign(objective);
    const zadVec3 d = objective->m_origin - owner.m_origin;
    m_fSearchBest = std::sqrt(d.Dot(d));
}

// Chooses, among the linked neighbours of the nearest node that the owner's node mask allows, the
// one needing the smallest turn. The measure is yaw squared plus pitch squared: 3 and 4 degrees
// give 25 and beat 10 and 5 with 125.
void zadCorvathAIBrain::FindNodeAhead()
{
    zadCorvathLevel* level = AIBrainLevel();
    zadCorvathPathNode* current = m_pOwner->m_pNearestNode;
    if (level == nullptr || !level->m_nodeManager.m_bLoaded || current == nullptr) {
        return;
    }
    float best = 0.0f;
    for (uint32 i = 0; i < current->m_links.Length(); ++i) {
        zadCorvathPathNode* node = current->m_links[i];
        if (node == nullptr || (node->m_linkMask & m_pOwner->m_nodeMask) == 0) {
            continue;
        }
        const uint32 steer = m_dwSteer;
        const float pitch = AimAt(node->m_position);
        const float f = m_fAimYaw * m_fAimYaw + pitch * pitch;
        m_dwSteer = steer;
        // The first usable node is taken whatever its flags, so a lone neighbour is always found.
        // This needs m_pFoundNode to be null on entry, which Search sees to.
        if (m_pFoundNode == nullptr) {
            m_pFoundNode = node;
            best = f;
            continue;
        }
        // A node with flag bit 1 is considered in about half of the draws only, which makes it a
        // less frequent choice.
        const bool ignoreFlag = (AIBrainDraw() & 1) != 0;
        if (f < best && (ignoreFlag || (node->m_flags & 1) == 0)) {
            m_pFoundNode = node;
            best = f;
        }
    }
}

// Looks for the kinds asked for in m_searchKinds, players before nodes, and stops at a player
// within thinkRange. Callers must go by m_foundKind, which is 0 if nothing was found:
// m_foundObject can still hold a player that was out of range.
void zadCorvathAIBrain::Search()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_vSearchOrigin = owner.m_origin;
    m_searchGroup = owner.m_group;
    m_fSearchBest = 1e30f;
    m_foundKind = 0;
    m_foundObject.Release();
    m_pFoundNode = nullptr;
    if ((m_searchKinds & kKindPlayer) != 0) {
        FindPlayer();
        if (zadCorvathObject* found = zadObject::Cast<zadCorvathObject>(m_foundObject.Get())) {
            zadCorvathLevel* level = AIBrainLevel();
            float groupDistance = 0.0f;
            if (level != nullptr && owner.m_group >= 0 && found->m_group >= 0) {
                groupDistance = level->GetGroupSoundDistance(uint32(owner.m_group), uint32(found->m_group));
            }
            // FindPlayer measured the straight line only; adding the group distance makes the
            // result comparable with DistanceTo. It is stored even when the range test then fails.
            m_fTargetDistance = groupDistance + m_fSearchBest;
            if (m_fTargetDistance <= owner.EnemyInfo()->thinkRange) {
                m_foundKind = kKindPlayer;
                return;
            }
        }
    }
    if ((m_searchKinds & kKindNode) != 0) {
        FindNodeAhead();
        if (m_pFoundNode != nullptr) {
            m_foundKind = kKindNode;
        }
    }
}

void zadCorvathAIBrain::LookForTarget()
{
    zadCorvathEnemy& owner = *m_pOwner;
    m_searchKinds = kKindPlayer;
    Search();
    if (m_foundKind != kKindPlayer) {
        return;
    }
    zadCorvathObject* found = zadObject::Cast<zadCorvathObject>(m_foundObject.Get());
    if (found == nullptr) {
        return;
    }
    zadCorvathLevel* level = AIBrainLevel();
    // Serves only as a yes or no below: the defended objective can be heard within hearRange,
    // other objects have to be in the view cone. A clear line is required in both cases.
    const float noise = level != nullptr && level->m_defendObjective.Get() == found ? 40000.0f : 0.0f;
    if ((owner.IsInViewCone(found->m_origin, owner.m_fViewConeCos) ||
         (owner.EnemyInfo()->hearRange >= m_fTargetDistance && noise > 0.0f)) &&
        HasClearLOS(found->m_origin)) {
        owner.SetHeldObject(found);
    }
}

// Turns a point into yaw and pitch, in degrees, relative to the axes of matrix, an inverse
// rotation with y as forward. Pitch is returned, yaw is left in m_fAimYaw, and both steering
// fields and m_dwSteer are overwritten, so a caller that only wants the angles has to save them.
float zadCorvathAIBrain::AimAt(const zadMatrix& matrix, const zadVec3& point, const zadVec3& from)
{
    m_dwSteer = 0;
    m_fAimYaw = 0.0f;
    m_fAimPitch = 0.0f;
    zadVec3 v = Enemy_TransformVector(point - from, matrix);
    const float len = v.Unit();
    if (len > 0.0f) {
        v = v * (1.0f / len);
    }
    const float yaw = (v.x == 0.0f && v.y == 0.0f) ? 0.0f : std::atan2(v.x, v.y) * kAIBrainRadToDeg;
    const float pitch = len > 0.0f ? v.ToPitch() * kAIBrainRadToDeg : 0.0f;
    m_fAimYaw = yaw;
    m_fAimPitch = pitch;
    // Steering bits are set only beyond 3 degrees, which keeps a nearly aligned aimer still. A
    // local direction of (1, 1, 0) has a yaw of 45 and sets 0x40.
    if (yaw > 3.0f) {
        m_dwSteer |= 0x40;
    }
    if (yaw < -3.0f) {
        m_dwSteer |= 0x80;
    }
    if (pitch > 3.0f) {
        m_dwSteer |= 0x100;
    }
    if (pitch < -3.0f) {
        m_dwSteer |= 0x200;
    }
    return pitch;
}

float zadCorvathAIBrain::AimAt(const zadVec3& point)
{
    return AimAt(m_pOwner->m_invRotation, point, m_pOwner->m_origin);
}

zadVec3 zadCorvathAIBrain::LeadTarget(float factor, const zadCorvathObject& object, const zadVec3& point,
                                      const zadVec3& from, float speed) const
{
    // No lead wanted or no known shot speed: the point itself is the aim, and the division below
    // is avoided.
    if (factor == 0.0f || speed == 0.0f) {
        return point;
    }
    // The object's local velocity (its thrust) in world axes.
    const zadVec3 velocity = Enemy_TransformVector(object.m_thrust, object.m_rotation);
    const zadVec3 d = point - from;
    // Distance over speed is the flight time. At 1000 units and speed 100 it is 10, so a target
    // moving by 5 is led by 50, or by 25 with a factor of 0.5.
    return point + velocity * (std::sqrt(d.Dot(d)) / speed * factor);
}

bool zadCorvathAIBrain::HasClearLOS(const zadVec3& point)
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = AIBrainLevel();
    if (level == nullptr) {
        return false;
    }
    zadCorvathTraceResult trace;
    if (zadCorvathCollision::TraceLine(trace, owner.m_origin, point, owner.m_group, &owner,
                                       zadCorvathCollision::kTraceBGObjectsOnly, nullptr)) {
        // Hitting the defended objective does not block the view, since it may be the very thing
        // looked at.
        if (trace.m_pHitObject == nullptr || trace.m_pHitObject != level->m_defendObjective.Get()) {
            return false;
        }
    }
    // A trace that ends in another group is accepted as it is. One that ends in the owner's group
    // must also end inside that group's bounds.
    if (trace.m_hitGroup != owner.m_group) {
        return true;
    }
    if (owner.m_group >= 0 && level->PointInGroupBounds(trace.m_hitPoint, uint32(owner.m_group))) {
        return true;
    }
    if (!m_bWarnedLOS) {
        // Once per enemy: the same inconsistency repeats every think while it lasts.
        m_bWarnedLOS = true;
        zadPlatform::cApp->Warning("zadCorvathAIBrain::HasClearLOS: Enemy(%i) has clear line of sight but target "
                                   "position is not in the expected group (%i)\n",
                                   owner.m_spawn.index, owner.m_group);
    }
    return false;
}

// Tries the move by sweeping the owner itself over the whole way, then puts its state back. Any
// obstacle, be it a cut sweep, a node or an object, means false.
bool zadCorvathAIBrain::CanMoveTo(const zadVec3& point, float radius)
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadVec3 origin = owner.m_origin;
    const int32 group = owner.m_group;
    const zadVec3 velocity = owner.m_velocity;
    const zadVec3 move = owner.m_move;
    owner.m_move = point - origin;
    owner.m_velocity = point - origin;
    zadCorvathSweepResult sweep;
    const bool cut = zadCorvathCollision::SweepObject(sweep, owner, radius, 0.0f, true);
    owner.m_origin = origin;
    owner.m_group = group;
    owner.m_velocity = velocity;
    owner.m_move = move;
    // Links the owner anew from the restored origin and group, so it has to come after both.
    owner.LinkToGroups();
    return !cut && sweep.m_pHitNode == nullptr && sweep.m_pHitObject == nullptr;
}

// Handles each gun in turn: finds the muzzle and shot direction, turns the gun towards a led aim
// point, decides whether to fire, spawns the weapon's particles and sets the reload time. Guns
// lacking data or fire positions are skipped. The reload and burst delays are only read and set
// here, so they have to be counted down elsewhere.
void zadCorvathAIBrain::FireGuns()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathObject* target = owner.Target();
    if (target == nullptr || !target->m_bAlive) {
        return;
    }
    const zadEnemyInfo& info = *owner.EnemyInfo();
    const bool spline = zadObject::Cast<zadCorvathAIBrainSpline>(this) != nullptr;
    for (uint32 g = 0; g < owner.m_guns.Length(); ++g) {
        zadCorvathEnemyGun& gun = owner.m_guns[g];
        const zadFixedArray<zadFirePosition>* positions = gun.m_pFirePositions;
        if (positions == nullptr || positions->Length() == 0 || gun.m_pGunInfo == nullptr) {
            continue;
        }
        // Guns wait for a sighted target, except on a spline brain, which fires without one.
        if ((m_dwFlags & AISENSE_SIGHTED) == 0 && !spline) {
            continue;
        }
        const zadEnemyGunInfo& gi = *gun.m_pGunInfo;
        if (gun.m_firePosition >= positions->Length()) {
            gun.m_firePosition = 0;
        }
        const zadFirePosition& fp = (*positions)[gun.m_firePosition];
        const zadVec3 muzzle = Enemy_TransformVector(fp.pos, gun.m_matrix) + gun.m_vMuzzle;
        zadVec3 shot;
        // An auto-aiming gun shoots straight at the target from any angle; otherwise the shot
        // follows the gun's present orientation. The lead computed below turns the gun but does
        // not bend this shot.
        if (gi.bAutoAim) {
            shot = target->m_origin - muzzle;
        } else {
            shot = Enemy_TransformVector(fp.dir, gun.m_matrix);
        }
        const float shotLen = shot.Unit();
        shot = shotLen > 1e-6f ? shot * (1.0f / shotLen) : zadVec3(0.0f, 1.0f, 0.0f);
        // Two neighbouring slots share an aim position: slots 0 and 1 use entry 0, slots 2 and 3
        // entry 1. A slot past the list aims from the owner's origin.
        const uint32 aimIndex = uint32(gun.m_slot / 2);
        const zadVec3 aimOffset =
            aimIndex < info.gunAimPositions.Length() ? info.gunAimPositions[aimIndex] : zadVec3(0.0f, 0.0f, 0.0f);
        const zadVec3 gunPoint = Enemy_TransformVector(aimOffset, gun.m_matrix) + owner.m_origin;
        // Led by the speed of the gun's projectile (its secondary weapon's, else its primary
        // weapon's at the gun's power level); a gun without a weapon aims at the target itself.
        const int32 gunLevel = gi.powerLevel < 0 ? 0 : (gi.powerLevel > 2 ? 2 : gi.powerLevel);
        const float shotSpeed = gi.secondaryWeapon != nullptr ? gi.secondaryWeapon->lookSpeed
                                : gi.primaryWeapon != nullptr ? gi.primaryWeapon->lookSpeed[gunLevel]
                                                              : 0.0f;
        const zadVec3 aimPoint = LeadTarget(info.anticipateMove, *target, target->m_origin, gunPoint, shotSpeed);
        // Stores the wanted angles and steering bits in the gun, then restores the brain's own
        // steering, which AimAt has overwritten.
        const auto aimGun = [&](float& yaw, float& pitch) {
            const uint32 steer = m_dwSteer;
            const float savedYaw = m_fAimYaw;
            const float savedPitch = m_fAimPitch;
            pitch = AimAt(gun.m_invMatrix, aimPoint, gunPoint);
            yaw = m_fAimYaw;
            gun.m_fDesiredYaw = yaw;
            gun.m_fDesiredPitch = pitch;
            gun.m_dwControl |= m_dwSteer;
            m_dwSteer = steer;
            m_fAimYaw = savedYaw;
            m_fAimPitch = savedPitch;
        };
        float yaw = 0.0f, pitch = 0.0f;
        aimGun(yaw, pitch);
        const bool scattered = (owner.m_objectFlags & zadCorvathEnemy::kFlagScattered) != 0;
        bool fire = false;
        if (gi.burstMasterCount != 0) {
            if (gun.m_burstShotsLeft > 0) {
                // During a burst the yaw bits from aimGun are replaced by the side noted when the
                // burst began, so the gun keeps turning one way while it fires.
                gun.m_dwControl = (gun.m_dwControl & ~0xC0u) | (gun.m_fBurstYaw < 0.0f ? 0x80u : 0x40u);
                fire = !scattered && gun.m_fReloadTime <= 0.0f;
            }
        } else {
            const zadVec3 d = target->m_origin - owner.m_origin;
            // A gun without bursts needs to be reloaded and within burstAngle on both axes. A
            // range of 0 means no limit.
            fire = gun.m_fReloadTime <= 0.0f && gi.burstAngle >= std::fabs(yaw) && gi.burstAngle >= std::fabs(pitch) &&
                   !scattered && (gi.range == 0.0f || gi.range > std::sqrt(d.Dot(d)));
        }
        if (fire) {
            zadQuat orientation;
            orientation.RotationBetween(shot, zadVec3(0.0f, 1.0f, 0.0f));
            OnFire();
            if (gi.primaryWeapon != nullptr) {
                owner.m_pLastPrimary = gi.primaryWeapon;
                const zadStr* names[2] = {&gi.primaryWeapon->particle_1[gunLevel],
                                          &gi.primaryWeapon->particle_2[gunLevel]};
                for (const zadStr* name : names) {
                    if (name->Length() != 0 && zadGame::cParticles != nullptr) {
                        zadGame::cParticles->Spawn(*name, &owner, zadVec3(0.0f, 0.0f, 0.0f), muzzle, orientation,
                                                   owner.m_group, nullptr, -1, 160, kAIBrainWhite, PARTICLE_NET_DECIDE);
                    }
                }
            } else if (gi.secondaryWeapon != nullptr) {
                owner.m_pLastSecondary = gi.secondaryWeapon;
                const zadStr* names[2] = {&gi.secondaryWeapon->particle_1, &gi.secondaryWeapon->particle_2};
                for (const zadStr* name : names) {
                    if (name->Length() != 0 && zadGame::cParticles != nullptr) {
                        zadGame::cParticles->Spawn(*name, &owner, zadVec3(0.0f, 0.0f, 0.0f), muzzle, orientation,
                                                   owner.m_group, nullptr, -1, 288, kAIBrainWhite, PARTICLE_NET_DECIDE);
                    }
                }
            }
            // Moves on to the next barrel: with three positions the order is 0, 1, 2, 0.
            gun.m_firePosition = gun.m_firePosition + 1 >= positions->Length() ? 0 : gun.m_firePosition + 1;
            gun.m_fReloadTime = gi.reloadTime;
            if (gi.burstMasterCount != 0) {
                --gun.m_burstShotsLeft;
            }
        }
        // Arms the next burst once the last is spent, but its first shot comes in a later call.
        // The delay starts when the burst is armed and not after its last shot, so the firing time
        // is part of it. With a count of 3, this call arms and the next three ready calls fire.
        if (gi.burstMasterCount != 0 && gun.m_burstShotsLeft < 1) {
            aimGun(yaw, pitch);
            if (gun.m_fBurstDelay <= 0.0f && gi.burstAngle >= std::fabs(yaw) && gi.burstAngle >= std::fabs(pitch)) {
                gun.m_burstShotsLeft = gi.burstMasterCount;
                gun.m_fBurstYaw = yaw;
                gun.m_fBurstDelay = gi.burstMasterTime;
            }
        }
    }
}

// Keeps the nearest projectile reported since UpdateThreats last cleared the flag. After that the
// first report is taken whatever its distance, because the stored one is out of date.
void zadCorvathAIBrain::ReportIncomingProjectile(const zadVec3& position, float distanceSquared)
{
    if ((m_dwFlags & AISENSE_INCOMING) != 0 && m_fIncomingDistance * m_fIncomingDistance < distanceSquared) {
        return;
    }
    m_dwFlags |= AISENSE_INCOMING;
    m_fIncomingDistance = std::sqrt(std::fmax(distanceSquared, 0.0f));
    m_vIncoming = position;
}

// ---- the Common brain -------------------------------------------------------------------------------

const char* const zadCorvathAIBrainCommon::kModeNames[kModeCount] = {
    "MODE_Player",         "MODE_FollowPath",   "MODE_Idle",        "MODE_Scan",        "MODE_MoveToTarget",
    "MODE_Fire",           "MODE_DogFight",     "MODE_KillMine",    "MODE_Retreat",     "MODE_Formation",
    "MODE_DeathCrashBurn", "MODE_DeathPingOff", "MODE_DeathPsycho", "MODE_DeadInWater", "MODE_Strafe",
    "MODE_GetBehind",      "MODE_AvoidHoming",  "MODE_FindCover",   "MODE_Unload",      "MODE_BackOff",
    "MODE_Stalk",          "MODE_Flock",
};

void zadCorvathAIBrainCommon::Init()
{
    typedef void (zadCorvathAIBrainCommon::*Handler)();
    // Paired with kModeNames by index, so both lists have to keep the same order; a swapped pair
    // would run the wrong handler under a valid name.
    static const Handler kHandlers[kModeCount] = {
        &zadCorvathAIBrainCommon::ModePlayer,         &zadCorvathAIBrainCommon::ModeFollowPath,
        &zadCorvathAIBrainCommon::ModeIdle,           &zadCorvathAIBrainCommon::ModeScan,
        &zadCorvathAIBrainCommon::ModeMoveToTarget,   &zadCorvathAIBrainCommon::ModeFire,
        &zadCorvathAIBrainCommon::ModeDogFight,       &zadCorvathAIBrainCommon::ModeKillMine,
        &zadCorvathAIBrainCommon::ModeRetreat,        &zadCorvathAIBrainCommon::ModeFormation,
        &zadCorvathAIBrainCommon::ModeDeathCrashBurn, &zadCorvathAIBrainCommon::ModeDeathPingOff,
        &zadCorvathAIBrainCommon::ModeDeathPsycho,    &zadCorvathAIBrainCommon::ModeDeadInWater,
        &zadCorvathAIBrainCommon::ModeStrafe,         &zadCorvathAIBrainCommon::ModeGetBehind,
        &zadCorvathAIBrainCommon::ModeAvoidHoming,    &zadCorvathAIBrainCommon::ModeFindCover,
        &zadCorvathAIBrainCommon::ModeUnload,         &zadCorvathAIBrainCommon::ModeBackOff,
        &zadCorvathAIBrainCommon::ModeStalk,          &zadCorvathAIBrainCommon::ModeFlock,
    };
    // Built once, at the first Init, and shared by the brains that call it. Being static and
    // const, it keeps the entry pointers held in m_pMode valid.
    static const zadCorvathAIModeTable kTable = [] {
        zadCorvathAIModeTable table;
        table.AddEvent("OnBeginLevel", &zadCorvathAIBrainCommon::OnBeginLevelEvent);
        for (int32 i = 0; i < kModeCount; ++i) {
            table.AddMode(kModeNames[i], kHandlers[i]);
        }
        return table;
    }();
    m_pModes = &kTable;
}

// Enemies that start the level with a leader go into formation; the others keep the mode they
// have.
void zadCorvathAIBrainCommon::OnBeginLevelEvent()
{
    if (m_pOwner != nullptr && m_pOwner->Leader() != nullptr) {
        EnterFormation();
    }
}

float zadCorvathAIBrainCommon::RolledTime(float base)
{
    // Gives base up to just under twice base, so enemies of one kind do not switch in step: with
    // base 100 a draw of 16384 gives 150.
    return base + base * float(AIBrainDraw()) / 32768.0f;
}

float zadCorvathAIBrainCommon::ShortTime()
{
    // 12.7 to 23.7 tics, roughly a quarter to half a second, in whole-tic steps.
    return float(AIBrainDraw() % 12) + 12.676057f;
}

// Giving up the target makes the enemy search afresh while it travels. The time comes from
// scanTime, as in EnterScan.
void zadCorvathAIBrainCommon::EnterFollowPath()
{
    SetMode("MODE_FollowPath");
    m_pOwner->DropTarget();
    m_fModeTime = RolledTime(m_pOwner->EnemyInfo()->scanTime);
}

void zadCorvathAIBrainCommon::EnterIdle()
{
    SetMode("MODE_Idle");
    m_pOwner->DropTarget();
    m_fModeTime = RolledTime(m_pOwner->EnemyInfo()->idleTime);
}

void zadCorvathAIBrainCommon::EnterScan()
{
    SetMode("MODE_Scan");
    m_pOwner->DropTarget();
    m_fModeTime = RolledTime(m_pOwner->EnemyInfo()->scanTime);
}

void zadCorvathAIBrainCommon::EnterMoveToTarget()
{
    SetMode("MODE_MoveToTarget");
    // Forgets earlier sightings, so AISENSE_HASSIGHTED tells from here on whether the target was
    // seen during this approach. The target is kept, and the old path node is dropped.
    m_dwFlags &= ~uint32(AISENSE_HASSIGHTED);
    m_pNode = nullptr;
}

// Only the mode changes; target, node and mode time carry over from the mode before.
void zadCorvathAIBrainCommon::EnterFire()
{
    SetMode("MODE_Fire");
}

void zadCorvathAIBrainCommon::EnterDogFight()
{
    SetMode("MODE_DogFight");
    // A node left from following a path would not fit free movement around the target.
    m_pNode = nullptr;
    m_fModeTime = ShortTime();
}

void zadCorvathAIBrainCommon::EnterKillMine()
{
    SetMode("MODE_KillMine");
    m_fModeTime = ShortTime();
}

void zadCorvathAIBrainCommon::EnterRetreat()
{
    SetMode("MODE_Retreat");
}

void zadCorvathAIBrainCommon::EnterFormation()
{
    SetMode("MODE_Formation");
    m_fModeTime = ShortTime();
}

void zadCorvathAIBrainCommon::EnterDeathCrashBurn()
{
    SetMode("MODE_DeathCrashBurn");
}

void zadCorvathAIBrainCommon::EnterDeathPingOff()
{
    SetMode("MODE_DeathPingOff");
}

void zadCorvathAIBrainCommon::EnterDeathPsycho()
{
    SetMode("MODE_DeathPsycho");
}

// A brain class whose registration nothing else refers to has to be added to this list, or a
// static link may leave it out and it cannot be created by name.
void AIBrain_LinkClasses()
{
    // Naming the records keeps their registrations in a static link.
    static const zadRuntimeClass* const kClasses[] = {
        &zadCorvathAIBrain::StaticClass(),         &zadCorvathAIBrainCommon::StaticClass(),
        &zadCorvathAIBrainFly::StaticClass(),      &zadCorvathAIBrainLittleGeek::StaticClass(),
        &zadCorvathAIBrainTurret::StaticClass(),   &zadCorvathAIBrainJump::StaticClass(),
        &zadCorvathAIBrainSpline::StaticClass(),   &zadCorvathAIBrainCrawl::StaticClass(),
        &zadCorvathAIBrainExogenon::StaticClass(), &zadCorvathAIBrainFleshmorph::StaticClass(),
    };
    (void)kClasses;
}
