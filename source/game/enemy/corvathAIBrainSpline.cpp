// The Spline brain: an enemy that glides along a Catmull-Rom curve through the path nodes, covering
// 0.65 x "maxSpeed.move" units a tic, turning slowly toward its direction of travel and firing its
// guns whether or not it sees its target. The curve's segment runs from P1 to P2; P0 and P3 shape
// it. Reaching a node with flag 0x10 kills the enemy.
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainSpline, zadCorvathAIBrainCommon)

namespace {

// Below this a segment or a step has no length to divide by or direction to turn toward.
constexpr float kSplineTiny = 1e-6f;

float SplineLength(const zadVec3& v)
{
    return std::sqrt(v.Dot(v));
}

float SplineSegmentLength(zadCorvathPathNode* const nodes[4])
{
    return SplineLength(nodes[1]->m_position - nodes[2]->m_position);
}

} // namespace

void zadCorvathAIBrainSpline::Start()
{
    m_pOwner->FindNearestNode();
    for (zadCorvathPathNode*& node : m_pSplineNodes) {
        node = nullptr;
    }
    m_fSplineT = 0.0f;
}

void zadCorvathAIBrainSpline::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_dwControl = 0;
    RunMode();
    if (m_pOwner == nullptr || owner.IsRemoved()) {
        return;
    }
    if (owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
    }
}

zadVec3 zadCorvathAIBrainSpline::CurvePoint(float t) const
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    const zadVec3 p0 = m_pSplineNodes[0]->m_position;
    const zadVec3 p1 = m_pSplineNodes[1]->m_position;
    const zadVec3 p2 = m_pSplineNodes[2]->m_position;
    const zadVec3 p3 = m_pSplineNodes[3]->m_position;
    return (p0 * (-t3 + 2.0f * t2 - t) + p1 * (3.0f * t3 - 5.0f * t2 + 2.0f) + p2 * (-3.0f * t3 + 4.0f * t2 + t) +
            p3 * (t3 - t2)) *
           0.5f;
}

void zadCorvathAIBrainSpline::FollowSpline()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr || !level->m_nodeManager.m_bLoaded || level->m_nodeManager.m_nodes.Length() == 0) {
        return;
    }
    const int32 mask = owner.m_nodeMask;
    zadCorvathPathNode** p = m_pSplineNodes;
    if (p[0] == nullptr) {
        if (owner.m_pNearestNode == nullptr) {
            return;
        }
        p[0] = p[1] = owner.m_pNearestNode;
        p[2] = p[0]->NextLinkAvoiding(mask, p[0], p[0], nullptr, nullptr);
        p[3] = p[2]->NextLinkAvoiding(mask, p[0], p[1], p[2], nullptr);
        m_fSplineT = 0.0f;
    }
    const zadVec3 start = owner.m_origin;
    const float s = 0.65f * owner.EnemyInfo()->maxSpeedMove;
    float length = SplineSegmentLength(p);
    if (length < kSplineTiny) {
        // A segment from a node to itself (a node without a usable link): the glider holds this
        // tic and starts on the next segment.
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = p[2]->RandomLinkAvoiding(mask, p[0], p[1], p[2]);
        m_fSplineT = 0.0f;
        if ((p[2]->m_flags & kFlagEndOfFlight) != 0) {
            owner.Kill();
        }
        return;
    }
    float dt = s / length * 0.1f;
    float travelled = 0.0f;
    for (int32 i = 0; i < 100 && travelled < s; ++i) {
        const zadVec3 before = owner.m_origin;
        float t = m_fSplineT + dt;
        if (t >= 1.0f) {
            p[0] = p[1];
            p[1] = p[2];
            p[2] = p[3];
            const float next = SplineSegmentLength(p);
            m_fSplineT = next >= kSplineTiny ? (t - 1.0f) * length / next : 0.0f;
            travelled = next;
            p[3] = p[2]->RandomLinkAvoiding(mask, p[0], p[1], p[2]);
            dt = next >= kSplineTiny ? s / next * 0.1f : 0.0f;
            length = next;
            if ((p[2]->m_flags & kFlagEndOfFlight) != 0) {
                owner.Kill();
                return;
            }
        } else {
            m_fSplineT = t;
        }
        owner.m_origin = CurvePoint(m_fSplineT);
        travelled += SplineLength(owner.m_origin - before);
        if (dt == 0.0f) {
            break;
        }
    }

    UpdateSenses(true, true);
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        m_fPrimaryFireTime = std::fmax(m_fPrimaryFireTime - 1.0f, 0.0f);
        if (m_fPrimaryFireTime == 0.0f) {
            if (owner.Target() == nullptr) {
                LookForTarget();
            }
            m_fPrimaryFireTime = zadMath::RandRange(0.0f, 15.0f) + 15.0f;
        }
    }
    FireGuns();

    const zadVec3 step = owner.m_origin - start;
    const float stepLength = SplineLength(step);
    if (stepLength >= kSplineTiny) {
        zadMatrix toward;
        toward.FromDirection(step * (1.0f / stepLength));
        owner.m_rotation.Interpolate(toward, 0.025f);
        owner.m_invRotation = owner.m_rotation.Invert();
        owner.m_orientation = owner.m_rotation.ToQuat();
        owner.m_rotation.ToEulerAngles(&owner.m_yaw, &owner.m_pitch, nullptr);
    }
    owner.UpdateBounds();
    if (level->m_bBSPLoaded && owner.m_group >= 0 && uint32(owner.m_group) < level->GroupCount()) {
        owner.m_group = zadCorvathCollision::GroupAfterMove(start, owner.m_origin, owner.m_group);
    }
    owner.LinkToGroups();
}
