// The Jump brain: an enemy that stands on the floor and jumps from path node to path node. Every jump
// takes 75 tics whatever its length; the arc rises by the target node's height above its landing
// point. Between jumps the enemy rests, crouches, takes off and lands (animation sequences 0 to 4).
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"

#include <cmath>

// Moves an enemy between path nodes by scripted arcs instead of thrust. Think runs the current
// mode first, then moves the owner by JumpStep while m_bJumping is set and by GroundStep
// otherwise. ModeFollowPath steps through the animation sequences; the crouch ends in StartJump,
// which picks a node and fixes both ends of the arc, and JumpStep ends the flight by setting the
// landing sequence. m_pJumpNode is the node last jumped to, so it is also where the next choice of
// link begins. Start must run first, since it finds the nearest node and takes the heading from
// the owner's rotation.
ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainJump, zadCorvathAIBrainCommon)

namespace {

zadCorvathLevel* JumpLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

// A true result also means that level is not null, which lets JumpStep use the pointer without a
// test of its own.
bool JumpGroupValid(const zadCorvathLevel* level, int32 group)
{
    return level != nullptr && level->m_bBSPLoaded && group >= 0 && uint32(group) < level->GroupCount();
}

// A trace of 1000 units straight down from start: true with its result when it hit the world or an
// object.
bool JumpTraceDown(zadCorvathTraceResult& result, const zadVec3& start, int32 group, const zadCorvathObject* ignore)
{
    if (!JumpGroupValid(JumpLevel(), group)) {
        return false;
    }
    const zadVec3 end(start.x, start.y, start.z - 1000.0f);
    return zadCorvathCollision::TraceLine(result, start, end, group, ignore, zadCorvathCollision::kTraceBGObjectsOnly,
                                          nullptr) &&
           (result.m_pHitNode != nullptr || result.m_pHitObject != nullptr);
}

} // namespace

// The owner's frame from its heading about the local up axis and the surface orientation q.
void Enemy_SetSurfaceFrame(zadCorvathEnemy& owner, const zadQuat& q)
{
    const float s = std::sin(owner.m_fHeading);
    const float c = std::cos(owner.m_fHeading);
    zadMatrix heading;
    heading.m[0][0] = c;
    heading.m[0][1] = s;
    heading.m[1][0] = -s;
    heading.m[1][1] = c;
    zadMatrix surface;
    surface.FromQuat(q);
    // The heading stands on the left, so it turns the owner about the surface's own up axis. In
    // the other order it would turn about the world's z and tilt the owner off a slope.
    owner.m_rotation = heading * surface;
    // The inverse, the quaternion and the angles are all derived from m_rotation and must be
    // refreshed whenever it changes.
    owner.m_invRotation = owner.m_rotation.Invert();
    owner.m_orientation = owner.m_rotation.ToQuat();
    owner.m_rotation.ToEulerAngles(&owner.m_yaw, &owner.m_pitch, nullptr);
}

// The heading that gives the owner's present forward axis (its row 1) on the ground plane.
float Enemy_HeadingOf(const zadCorvathEnemy& owner)
{
    const float fx = owner.m_rotation.m[1][0];
    const float fy = owner.m_rotation.m[1][1];
    // A forward axis that points straight up or down has no direction on the ground, so the
    // heading falls back to 0. The negated test also catches a NaN.
    if (!(fx * fx + fy * fy > 1e-12f)) {
        return 0.0f;
    }
    // Row 1 of the heading matrix is (-sin, cos), hence the minus sign: a heading of 90 degrees
    // gives (-1, 0), and atan2(1, 0) returns 90 degrees again.
    return std::atan2(-fx, fy);
}

void zadCorvathAIBrainJump::Start()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.FindNearestNode();
    owner.m_autoLevelFactor = 0.0f;
    owner.m_fHeading = Enemy_HeadingOf(owner);
    m_fModeTime = 0.0f;
    m_fJumpTime = 0.0f;
    m_bJumping = false;
    m_pPrevNode = nullptr;
    m_pJumpNode = nullptr;
    owner.SetAnimation(0);
    for (uint32 i = 0; i < owner.m_guns.Length(); ++i) {
        zadCorvathEnemyGun& gun = owner.m_guns[i];
        if (gun.m_pGunInfo != nullptr) {
            gun.m_fBurstDelay = gun.m_pGunInfo->burstMasterTime;
        }
    }
}

void zadCorvathAIBrainJump::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_dwControl = 0;
    RunMode();
    // The mode may have cost the brain its owner, so this test must come before the movement.
    if (m_pOwner == nullptr || owner.IsRemoved()) {
        return;
    }
    if (m_bJumping) {
        JumpStep();
    } else {
        GroundStep();
    }
    if (owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
    }
}

// Sets the owner on the floor below it at once but tilts it to the slope gradually. When the trace
// finds nothing, the height and the last surface target stay as they are.
void zadCorvathAIBrainJump::GroundStep()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathTraceResult hit;
    if (JumpTraceDown(hit, owner.m_origin, owner.m_group, &owner)) {
        owner.m_origin.z = hit.m_hitPoint.z;
        const zadVec3 normal(hit.m_hitPlane.a, hit.m_hitPlane.b, hit.m_hitPlane.c);
        // A plane without a usable normal gives no orientation, so the previous target is kept.
        if (normal.Dot(normal) > 1e-12f) {
            m_qSurfaceTarget = zadVec3(0.0f, 1.0f, 0.0f).ToQuatWithUp(normal);
        }
    }
    // Each tic closes a twentieth of the remaining angle: about half of it is left after 14 tics.
    m_qSurface = m_qSurface.Slerp(m_qSurfaceTarget, 0.05f);
    Enemy_SetSurfaceFrame(owner, m_qSurface);
}

// Places the owner by elapsed time alone. The surface frame is not touched in the air, so the
// owner keeps its take-off orientation until GroundStep runs again.
void zadCorvathAIBrainJump::JumpStep()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadVec3 before = owner.m_origin;
    const int32 groupBefore = owner.m_group;
    m_fJumpTime += 1.0f;
    if (m_fJumpTime < kJumpTics) {
        const float u = m_fJumpTime / kJumpTics;
        const zadVec3 line = m_vJumpStart + (m_vJumpEnd - m_vJumpStart) * u;
        const float rise = m_pJumpNode != nullptr ? m_pJumpNode->m_position.z - m_vJumpEnd.z : 0.0f;
        // The parabola is 0 at both ends and 1 at the middle. With a node 40 units above the
        // landing point, the owner is 30 above the straight line at u = 0.25 and 40 above it at u
        // = 0.5.
        owner.m_origin = zadVec3(line.x, line.y, line.z + rise * 4.0f * (u - u * u));
    } else {
        m_bJumping = false;
        owner.SetAnimation(4);
    }
    zadCorvathLevel* level = JumpLevel();
    int32 group = owner.m_group;
    if (JumpGroupValid(level, group)) {
        group = zadCorvathCollision::GroupAfterMove(before, owner.m_origin, group);
    }
    // The new group must be stored before the owner is linked and its triggers are checked.
    owner.m_group = group;
    owner.LinkToGroups();
    owner.UpdateBounds();
    if (JumpGroupValid(level, group)) {
        level->CheckTriggerAreas(before, owner.m_origin, uint32(group));
        // A move that crosses into another group can touch trigger areas on either side, so the
        // group it left is checked as well.
        if (group != groupBefore && JumpGroupValid(level, groupBefore)) {
            level->CheckTriggerAreas(before, owner.m_origin, uint32(groupBefore));
        }
    }
}

void zadCorvathAIBrainJump::PickJumpNode()
{
    zadCorvathEnemy& owner = *m_pOwner;
    if (m_pJumpNode == nullptr) {
        m_pJumpNode = owner.m_pNearestNode;
    }
    zadCorvathLevel* level = JumpLevel();
    zadCorvathPathNode* node = m_pJumpNode;
    if (level == nullptr || !level->m_nodeManager.m_bLoaded || node == nullptr) {
        return;
    }
    const uint32 count = node->m_links.Length();
    // At a dead end the one link is the way back, so it is taken without the test against
    // m_pPrevNode that would rule it out.
    if (count == 1) {
        m_pPrevNode = node;
        m_pJumpNode = node->m_links[0];
        return;
    }
    zadCorvathPathNode* choice = nullptr;
    for (uint32 i = 0; i < count; ++i) {
        zadCorvathPathNode* link = node->m_links[i];
        if (link == nullptr || link->IsDisabled() || (link->m_linkMask & owner.m_nodeMask) == 0 ||
            link == m_pPrevNode || link == node) {
            continue;
        }
        // The first link that passes is always taken, so the random draw can replace a choice but
        // never leave none.
        if (choice == nullptr || zadMath::RandMax(int32(count / 2)) != 0) {
            choice = link;
        }
    }
    // Without a choice m_pJumpNode stays, and StartJump jumps to the same node again.
    if (choice != nullptr) {
        m_pPrevNode = node;
        m_pJumpNode = choice;
    }
}

void zadCorvathAIBrainJump::StartJump()
{
    zadCorvathEnemy& owner = *m_pOwner;
    PickJumpNode();
    // With no node to go to, the enemy rests for another idle time before it crouches and tries
    // again.
    if (m_pJumpNode == nullptr) {
        owner.SetAnimation(0);
        m_fModeTime = owner.EnemyInfo()->idleTime;
        return;
    }
    m_fJumpTime = 0.0f;
    m_bJumping = true;
    owner.SetAnimation(2);
    m_vJumpStart = owner.m_origin;
    // The stored floor point serves as the landing point when the trace below finds nothing.
    m_vJumpEnd = m_pJumpNode->m_floorPoint;
    zadCorvathTraceResult hit;
    if (JumpTraceDown(hit, m_pJumpNode->m_floorPoint, m_pJumpNode->m_group, nullptr)) {
        m_vJumpEnd = hit.m_hitPoint;
    }
}

void zadCorvathAIBrainJump::ModeFollowPath()
{
    zadCorvathEnemy& owner = *m_pOwner;
    UpdateSenses(false, false);
    FireGuns();
    // A sleeping enemy stops here, so its rest timer and sequences stand still; a jump under way
    // still finishes, because Think calls JumpStep itself.
    if ((m_dwFlags & AISENSE_AWAKE) == 0) {
        return;
    }
    if ((m_dwFlags & AISENSE_SIGHTED) == 0 && owner.Target() == nullptr) {
        LookForTarget();
    }
    m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
    // A sequence gives way to the next when the timer has run out and its animation has ended. An
    // idle time of 30 holds the rest for 29 calls and lets the 30th go on.
    if (m_fModeTime > 0.0f || owner.m_bAnimating) {
        return;
    }
    switch (owner.CurrentAnimation()) {
    case 0:
        owner.SetAnimation(1);
        break;
    case 1:
        StartJump();
        break;
    case 2:
        owner.SetAnimation(3);
        break;
    case 4:
        owner.SetAnimation(0);
        m_fModeTime = owner.EnemyInfo()->idleTime;
        break;
    // Sequence 3 lasts as long as the flight: JumpStep replaces it with 4 on landing.
    default:
        break;
    }
}
