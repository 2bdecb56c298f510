// The Crawl brain: an enemy that crawls over the level's surfaces from path node to path node. Each
// tic it moves straight toward the ground point of its node at its forward speed, is pressed onto
// the surface below it (along its room's down direction, kept 75 units off it) and turns its frame
// a little toward that surface. Its heading turns toward the node. Two crawlers that meet push
// apart, and the blocked one heads back to the node it came from for 30 to 60 tics.
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/enemyDef.h"
#include "game/enemy/corvathAIBrain.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "math/scalarMath.h"
#include "math/sphere.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadCorvathAIBrainCrawl, zadCorvathAIBrainCommon)

namespace {

constexpr float kCrawlDegToRad = 0.017453292f;
constexpr uint16 kCrawlNodeFlag = 0x1;

zadCorvathLevel* CrawlLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

bool CrawlGroupValid(const zadCorvathLevel* level, int32 group)
{
    return level != nullptr && level->m_bBSPLoaded && group >= 0 && uint32(group) < level->GroupCount();
}

float CrawlDistanceSq(const zadVec3& a, const zadVec3& b)
{
    const zadVec3 d = a - b;
    return d.Dot(d);
}

float CrawlTimer()
{
    return float((zadMath::Rand() & 0x7FFF) % 12) + 12.676057f;
}

} // namespace

void zadCorvathAIBrainCrawl::Start()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.FindNearestNode();
    owner.m_autoLevelFactor = 0.25f;
    owner.m_fHeading = Enemy_HeadingOf(owner);
    m_pPrevNode = nullptr;
    m_pNextNode = nullptr;
    m_fCrawlScale = 1.0f;
    m_bReachedNode = false;
    m_bPassingNode = false;
}

void zadCorvathAIBrainCrawl::Think()
{
    zadCorvathEnemy& owner = *m_pOwner;
    owner.m_dwControl = 0;
    RunMode();
    if (m_pOwner == nullptr || owner.IsRemoved()) {
        return;
    }
    if ((m_dwFlags & AISENSE_AWAKE) != 0) {
        const zadEnemyInfo& info = *owner.EnemyInfo();
        const uint32 c = owner.m_dwControl;
        const float a = c != 0 ? info.accelerationTurn * info.maxSpeedTurn : 0.0f;
        const float b = c != 0 ? info.accelerationMove * info.maxSpeedMove : 0.0f;
        // The rates close on the desired ones (a positive yaw turns toward the owner's right).
        if ((c & 0x40) != 0 && m_fDesiredYawRate > owner.m_fYawRate) {
            owner.m_fYawRate += a;
        }
        if ((c & 0x80) != 0 && owner.m_fYawRate > m_fDesiredYawRate) {
            owner.m_fYawRate -= a;
        }
        if ((c & 0x200) != 0 && owner.m_fPitchRate > m_fDesiredPitchRate) {
            owner.m_fPitchRate += a;
        }
        if ((c & 0x100) != 0 && m_fDesiredPitchRate > owner.m_fPitchRate) {
            owner.m_fPitchRate -= a;
        }
        if ((c & 0x1) != 0) {
            owner.m_thrust.y += b;
        }
        if ((c & 0x2) != 0) {
            owner.m_thrust.y -= b;
        }
        CrawlMove();
    }
    if (owner.m_shield <= 0.0f && owner.m_state != zadCorvathEnemy::STATE_DEAD) {
        owner.m_state = zadCorvathEnemy::STATE_DEAD;
    }
}

void zadCorvathAIBrainCrawl::CrawlMove()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    zadCorvathLevel* level = CrawlLevel();
    owner.m_fYawRate *= 1.0f - info.deaccelerationTurn;
    owner.m_fPitchRate *= 1.0f - info.deaccelerationTurn;
    owner.m_thrust = owner.m_thrust * (1.0f - info.deaccelerationMove);

    zadVec3 dir(0.0f, 0.0f, 0.0f);
    if (m_pNode != nullptr) {
        const zadVec3 toward = m_pNode->m_floorPoint - owner.m_origin;
        const float length = std::sqrt(toward.Dot(toward));
        // On the ground point itself there is no direction to move in.
        if (length > 1e-6f) {
            dir = toward * (1.0f / length);
        }
        if (length <= kReach) {
            m_bReachedNode = true;
            if (m_pNextNode != nullptr && m_pNextNode != m_pNode) {
                m_bPassingNode = true;
            }
        } else {
            m_bPassingNode = false;
        }
    }
    const zadVec3 before = owner.m_origin;
    const int32 groupBefore = owner.m_group;
    const zadVec3 p = owner.m_origin + dir * owner.m_thrust.y;
    const bool blocked = IsBlockedByCrawler(p);
    if (!blocked) {
        owner.m_origin = p;
        if (CrawlGroupValid(level, owner.m_group)) {
            owner.m_group = zadCorvathCollision::GroupAfterMove(before, owner.m_origin, owner.m_group);
        }
        owner.LinkToGroups();
    }
    owner.UpdateBounds();

    if (CrawlGroupValid(level, owner.m_group)) {
        const zadVec3 up = owner.GetGroup().m_up;
        zadCorvathTraceResult hit;
        if (zadCorvathCollision::TraceLine(hit, owner.m_origin, owner.m_origin - up * 1000.0f, owner.m_group, &owner,
                                           zadCorvathCollision::kTraceBGObjectsOnly, nullptr)) {
            const bool world = hit.m_pHitNode != nullptr && (info.aiFlags & AI_NOTRACKBSP) == 0;
            const bool object = hit.m_pHitObject != nullptr && (info.aiFlags & AI_NOTRACKBGOBJECTS) == 0;
            if (world || object) {
                const float ax = std::fabs(up.x);
                const float ay = std::fabs(up.y);
                const float az = std::fabs(up.z);
                const int32 k = (ax >= ay && ax >= az) ? 0 : (ay >= ax && ay >= az) ? 1 : 2;
                const float u[3] = {up.x, up.y, up.z};
                const float h[3] = {hit.m_hitPoint.x, hit.m_hitPoint.y, hit.m_hitPoint.z};
                const float snapped = h[k] + kReach * (u[k] < 0.0f ? -1.0f : 1.0f);
                (k == 0 ? owner.m_origin.x : k == 1 ? owner.m_origin.y : owner.m_origin.z) = snapped;
                owner.m_group = zadCorvathCollision::GroupAfterMove(before, owner.m_origin, groupBefore);
                owner.LinkToGroups();
                const zadVec3 normal(hit.m_hitPlane.a, hit.m_hitPlane.b, hit.m_hitPlane.c);
                if (normal.Dot(normal) > 1e-12f) {
                    m_qSurfaceTarget = zadVec3(0.0f, 1.0f, 0.0f).ToQuatWithUp(normal);
                }
            }
        }
    }

    owner.m_fHeading = Enemy_WrapAngle(owner.m_fHeading - Enemy_WrapAngle(owner.m_fYawRate * kCrawlDegToRad));
    m_qSurface = m_qSurface.Slerp(m_qSurfaceTarget, 0.05f);
    Enemy_SetSurfaceFrame(owner, m_qSurface);

    if (!blocked && CrawlGroupValid(level, owner.m_group)) {
        level->CheckTriggerAreas(before, owner.m_origin, uint32(owner.m_group));
        if (owner.m_group != groupBefore && CrawlGroupValid(level, groupBefore)) {
            level->CheckTriggerAreas(before, owner.m_origin, uint32(groupBefore));
        }
    }

    if (m_fBrainTime != 0.0f) {
        m_fBrainTime = std::fmax(m_fBrainTime - 1.0f, 0.0f);
    } else if (blocked) {
        zadCorvathPathNode* node = m_pNode;
        m_pNode = m_pPrevNode;
        m_pPrevNode = node;
        m_pNextNode = nullptr;
        const float q = float((zadMath::Rand() & 0x7FFF) % 10000) * 0.0001f;
        m_fBrainTime = (1.0f - q) * 60.0f + q * 30.0f;
    }
}

bool zadCorvathAIBrainCrawl::IsBlockedByCrawler(const zadVec3& point)
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = CrawlLevel();
    if (level == nullptr || owner.m_group < 0 || uint32(owner.m_group) >= level->GroupCount()) {
        return false;
    }
    zadCorvathNearbyObjectIterator it(owner.m_group);
    while (zadCorvathObject* object = it.Next()) {
        // The distance first: it rules out nearly every object of the room at the cost of a few
        // multiplications, before the class tests.
        const float d = 1.5f * (object->m_radius + owner.m_radius);
        if (object == &owner || CrawlDistanceSq(object->m_origin, point) > d * d) {
            continue;
        }
        zadCorvathEnemy* other = zadObject::Cast<zadCorvathEnemy>(object);
        if (other == nullptr || !other->IsActive() || other->m_group < 0 ||
            zadObject::Cast<zadCorvathAIBrainCrawl>(other->Brain()) == nullptr ||
            level->GetGroupSoundDistance(uint32(owner.m_group), uint32(other->m_group)) != 0.0f) {
            continue;
        }
        const zadVec3 away = owner.m_origin - other->m_origin;
        if (away.Dot(away) > 1e-12f) {
            zadSphere(d, other->m_origin).PushPointOut(owner.m_origin);
        } else {
            // Two crawlers on one point: apart along the owner's right axis.
            owner.m_origin = other->m_origin + zadVec3(owner.m_rotation.m[0][0], owner.m_rotation.m[0][1],
                                                       owner.m_rotation.m[0][2]) *
                                                   d;
        }
        return true;
    }
    return false;
}

void zadCorvathAIBrainCrawl::ChooseNextNode()
{
    zadCorvathEnemy& owner = *m_pOwner;
    zadCorvathLevel* level = CrawlLevel();
    zadCorvathPathNode* current = owner.m_pNearestNode;
    if (level == nullptr || current == nullptr) {
        return;
    }
    const int32 mask = owner.m_nodeMask;
    zadCorvathObject* target = owner.Target();
    if ((owner.EnemyInfo()->aiFlags & AI_CRAWLFOLLOWTARGET) != 0 && target != nullptr) {
        zadCorvathPathNode* best = nullptr;
        float bestDistance = 0.0f;
        const int32 groups[2] = {owner.m_group, target->m_group};
        for (int32 g : groups) {
            if (g < 0 || uint32(g) >= level->GroupCount()) {
                continue;
            }
            zadLinkList<zadCorvathPathNode>& head = level->m_groups[uint64(g)].m_pathNodes;
            for (zadLinkList<zadCorvathPathNode>* n = head.Next(); n != &head; n = n->Next()) {
                zadCorvathPathNode* node = n->Owner();
                if (node == nullptr || (node->m_flags & kCrawlNodeFlag) == 0 || node->IsDisabled() ||
                    (node->m_linkMask & mask) == 0) {
                    continue;
                }
                const float d = CrawlDistanceSq(node->m_floorPoint, target->m_origin);
                if (best == nullptr || d < bestDistance) {
                    best = node;
                    bestDistance = d;
                }
            }
        }
        if (best != nullptr) {
            zadCorvathPathNode* choice = nullptr;
            float choiceDistance = 0.0f;
            for (uint32 i = 0; i < current->m_links.Length(); ++i) {
                zadCorvathPathNode* link = current->m_links[i];
                if (link == nullptr || !link->IsUsable(mask)) {
                    continue;
                }
                const float d = CrawlDistanceSq(link->m_floorPoint, best->m_floorPoint);
                if (choice == nullptr || d < choiceDistance) {
                    choice = link;
                    choiceDistance = d;
                }
            }
            if (choice != nullptr) {
                m_pNextNode = choice;
            }
            return;
        }
    }
    m_pNextNode = current->NextLinkAvoiding(mask, current, m_pPrevNode, m_pNextNode, m_pNode);
}

void zadCorvathAIBrainCrawl::ModeFollowPath()
{
    zadCorvathEnemy& owner = *m_pOwner;
    const zadEnemyInfo& info = *owner.EnemyInfo();
    UpdateSenses(false, false);
    if ((m_dwFlags & AISENSE_AWAKE) == 0) {
        return;
    }
    m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
    if (m_fModeTime == 0.0f) {
        if ((m_dwFlags & AISENSE_SIGHTED) == 0 && owner.Target() == nullptr) {
            LookForTarget();
        }
        m_fModeTime = CrawlTimer();
    }
    FireGuns();
    if (!owner.m_bAnimating) {
        owner.SetAnimation(owner.CurrentAnimation() == 1 ? 2 : 0);
    }
    // A definition without a top speed walks its animation at half speed.
    const float top = info.maxSpeedMove > 0.0f ? info.maxSpeedMove : 0.0f;
    owner.m_fAnimSpeed = top > 0.0f ? owner.m_thrust.y / top * 2.0f + 0.5f : 0.5f;
    if (m_pNode == nullptr) {
        m_pNode = owner.m_pNearestNode;
        m_pNextNode = nullptr;
        return;
    }
    if (m_pNode->IsDisabled()) {
        m_bReachedNode = true;
    } else if ((info.aiFlags & AI_NOTURN) != 0) {
        owner.m_dwControl |= 0x1;
    } else {
        AimAt(owner.m_invRotation, m_pNode->m_floorPoint, owner.m_origin);
        owner.m_dwControl |= 0x3C0;
        m_fDesiredYawRate = m_fAimYaw;
        m_fDesiredPitchRate = m_fAimPitch;
        if ((info.aiFlags & AI_DONTSTOPANDTURN) != 0 || std::fabs(m_fAimYaw) < 10.0f) {
            owner.m_dwControl |= 0x1;
        }
    }
    if (m_bReachedNode) {
        m_bReachedNode = false;
        m_pPrevNode = m_pNode;
        owner.SetAnimation(1);
        if (m_pNextNode == nullptr) {
            owner.m_pNearestNode = m_pNode;
            ChooseNextNode();
        }
        m_pNode = m_pNextNode;
        if (m_pNode != nullptr) {
            owner.m_pNearestNode = m_pNode;
            ChooseNextNode();
        }
    }
}

void zadCorvathAIBrainCrawl::ModeIdle()
{
    if (m_pOwner->m_bAnimating) {
        return;
    }
    if (m_fModeTime > 0.0f) {
        m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
        return;
    }
    EnterScan();
    m_fModeTime = CrawlTimer();
}

void zadCorvathAIBrainCrawl::ModeScan()
{
    if (m_pOwner->m_bAnimating || !(m_fModeTime > 0.0f)) {
        return;
    }
    m_fModeTime = std::fmax(m_fModeTime - 1.0f, 0.0f);
    if (m_fModeTime == 0.0f) {
        EnterIdle();
    }
}
