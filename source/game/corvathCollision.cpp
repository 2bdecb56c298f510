// The world collision queries. See corvathCollision.h.
#include "game/corvathCollision.h"

#include "framework/assert.h"
#include "game/bgObject/bgObject.h"
#include "game/corvathGame.h"
#include "game/corvathObject.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathCOB.h"
#include "game/particles/particle.h"
#include "game/player/player.h"
#include "math/matrix.h"
#include "math/scalarMath.h"
#include "math/sphere.h"

#include <cmath>

namespace {

constexpr float kPortalEpsilon = 0.03125f;
constexpr float kPortalPlaneTolerance = 0.1f;
constexpr float kWallBackOff = 2.5f;
constexpr float kFacingLimit = -0.001f;
constexpr float kSweepMargin = 0.1f;
constexpr float kSweepReach = 1.25f;
constexpr float kShapeBase = 64.0f;
// A trace passes through at most this many portals (a guard against portal data that loops).
constexpr int32 kMaxPasses = 4096;

float FastLength(const zadVec3& v)
{
    const float sq = v.Dot(v);
    return sq * zadMath::InvSqrt(sq);
}

zadVec3 FastNormalized(const zadVec3& v)
{
    return v * zadMath::InvSqrt(v.Dot(v));
}

zadVec3 Row(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

zadCorvathLevel& CurrentLevel()
{
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    ZAD_ASSERT_MSG(level != nullptr, "pLevel != nullptr");
    return *level;
}

// The movement portals of group; null when the level has none for it.
const zadCorvathBSPPortalList* MovementPortals(const zadCorvathLevel& level, int32 group)
{
    if (!level.m_bPortalsLoaded || group < 0 || uint64(group) >= level.m_portals.Length()) {
        return nullptr;
    }
    return &level.m_portals[uint64(group)];
}

// Whether p lies inside the opening of the portal (its polygon tree).
bool InsidePortal(const zadCorvathBSPPortal& portal, const zadVec3& p)
{
    const zadCorvathBSPNode* root = portal.m_tree.Root();
    ZAD_ASSERT_MSG(root != nullptr, "portal.m_tree.m_nodes.Length() != 0");
    if (root == nullptr) {
        return false;
    }
    const float s = root->m_plane.Distance(p);
    const zadCorvathBSPNode* front = root->m_pFront;
    const zadCorvathBSPNode* back = root->m_pBack;
    if (s > kPortalEpsilon) {
        return front == nullptr || front->ContainsPoint(p);
    }
    if (s < -kPortalEpsilon) {
        return back != nullptr && back->ContainsPoint(p);
    }
    // On the plane: within the opening when either side is (no back child: outside, as off it).
    return front == nullptr || front->ContainsPoint(p) || (back != nullptr && back->ContainsPoint(p));
}

// The kinds of object a trace tests, found in one walk up a class's records (a class is walked
// once for all the kinds, and then known by its type id).
enum class TraceObjectKind : uint8 { kOther, kBGObject, kEnemy, kPuppet, kParticleObject };

struct TraceKindClasses {
    int32 bgObject = zadCorvathBGObject::StaticClass().GetTypeId();
    int32 enemy = zadCorvathEnemy::StaticClass().GetTypeId();
    int32 puppet = zadPuppet::StaticClass().GetTypeId();
    int32 particleObject = zadCorvathParticleObject::StaticClass().GetTypeId();
};

// The kind of a class, in the order the tests take them: a background object first, then an
// enemy, a ship and a particle object.
TraceObjectKind KindOfClass(const zadRuntimeClass* cls)
{
    static const TraceKindClasses kClasses;
    bool bg = false, enemy = false, puppet = false, particle = false;
    for (const zadRuntimeClass* record = cls; record != nullptr; record = record->GetParent()) {
        const int32 id = record->GetTypeId();
        bg = bg || id == kClasses.bgObject;
        enemy = enemy || id == kClasses.enemy;
        puppet = puppet || id == kClasses.puppet;
        particle = particle || id == kClasses.particleObject;
    }
    return bg         ? TraceObjectKind::kBGObject
           : enemy    ? TraceObjectKind::kEnemy
           : puppet   ? TraceObjectKind::kPuppet
           : particle ? TraceObjectKind::kParticleObject
                      : TraceObjectKind::kOther;
}

// The kinds of the classes met so far, by type id: 0 not yet known, else the kind + 1. Type ids
// count the registered classes from 1, so they are small; a class beyond the table is walked each
// time. Relaxed atomics: two threads that meet a class at once store the same value.
constexpr int32 kKnownKindCount = 4096;
std::atomic<uint8> gKnownKinds[kKnownKindCount];

// The kind of object. A class's ancestry never changes, so it is walked once and then read; the
// object keeps its kind too.
TraceObjectKind KindOfClassOf(const zadCorvathObject& object)
{
    const zadRuntimeClass* cls = object.GetClass();
    const int32 id = cls != nullptr ? cls->GetTypeId() : 0;
    if (id <= 0 || id >= kKnownKindCount) {
        return KindOfClass(cls);
    }
    const uint8 known = gKnownKinds[id].load(std::memory_order_relaxed);
    if (known != 0) {
        return TraceObjectKind(known - 1);
    }
    const TraceObjectKind kind = KindOfClass(cls);
    gKnownKinds[id].store(uint8(uint8(kind) + 1), std::memory_order_relaxed);
    return kind;
}

TraceObjectKind KindOfTracedObject(const zadCorvathObject& object)
{
    const uint8 kept = object.m_traceKind.load(std::memory_order_relaxed);
    if (kept != 0) {
        return TraceObjectKind(kept - 1);
    }
    const TraceObjectKind kind = KindOfClassOf(object);
    const_cast<zadCorvathObject&>(object).m_traceKind.store(uint8(uint8(kind) + 1), std::memory_order_relaxed);
    return kind;
}

// The state of one TraceLine while it walks the groups.
struct TraceWalk {
    zadCorvathTraceResult& result;
    const zadVec3& start;
    const zadVec3& end;
    int32 startGroup;
    const zadCorvathObject* ignore;
    int32 flags;
    const zadCorvathCollisionShape* shape;
    float length;
    bool hit = false;

    // The fraction of the segment at which the result point lies now.
    float CurrentFraction() const { return FastLength(result.m_hitPoint - start) / length; }

    void TakeObjectHit(zadCorvathObject* object, const zadVec3& point, const zadVec3& normal)
    {
        result.m_hitPlane = zadPlane(normal.x, normal.y, normal.z, -normal.Dot(point));
        result.m_hitPoint = point;
        result.m_pHitNode = nullptr;
        result.m_pHitObject = object;
        hit = true;
    }

    void TestBGObject(zadCorvathBGObject& object)
    {
        zadCorvathComponentTrace trace;
        if (!object.TraceModel(start, end, 0.0f, trace) || !(trace.m_fraction < CurrentFraction())) {
            return;
        }
        TakeObjectHit(&object, trace.m_point, trace.m_normal);
        // The flags of the hit zone and of the hit plane.
        const bool zoneFlag = trace.m_pZone != nullptr && trace.m_pZone->m_bFlag;
        const bool planeFlag = trace.m_pPlane != nullptr && trace.m_pPlane->m_bFlag;
        result.m_bComponentHit = !zoneFlag && !planeFlag;
    }

    void TestEnemy(zadCorvathEnemy& enemy)
    {
        if ((uint32(enemy.m_state) & zadCorvathEnemy::kStateActive) == 0) {
            return;
        }
        zadVec3 point, normal;
        bool flag = false;
        if (!enemy.Trace(start, end, point, normal, flag, shape) ||
            !(FastLength(point - start) / length < CurrentFraction())) {
            return;
        }
        TakeObjectHit(&enemy, point, normal);
        result.m_bComponentHit = !flag;
    }

    void TestSphere(zadCorvathObject& object, float radius, bool sameRoomOnly)
    {
        float fraction = 1.0f;
        zadVec3 normal, point;
        const zadSphere sphere(radius, object.m_origin);
        if (!sphere.IntersectSegment(start, end, &fraction, &normal, &point, false) ||
            !(fraction < CurrentFraction())) {
            return;
        }
        if (sameRoomOnly) {
            const int32 room = zadCorvathCollision::GroupAfterMove(
                point, object.m_origin, zadCorvathCollision::GroupAfterMove(start, point, startGroup));
            if (room != object.m_group) {
                return;
            }
        }
        TakeObjectHit(&object, point, normal);
    }

    void TestParticleObject(zadCorvathParticleObject& object)
    {
        if (shape == nullptr || shape->m_type == -1) {
            return;
        }
        const zadParticle* particle = zadObject::Cast<zadParticle>(object.GetHeldObject());
        if (particle != nullptr && ignore != nullptr && particle->GetOwner() == ignore && !particle->IsMine()) {
            return;
        }
        const float radius = zadCorvathCollision::ShapeRadiusAlong(*shape, object.m_origin, start, kShapeBase);
        TestSphere(object, radius, true);
    }

    // The group's traced objects (background objects, enemies, ships, particle objects): the
    // objects of its object list that a line can hit, in that list's order, so that of two hits
    // at one fraction the same one is kept. An object of any other class is never hit, and none
    // is linked while removed (Remove unlinks it first; a save holds no removed object).
    void TestObjects(const zadCorvathGroup& group)
    {
        const zadLinkList<zadCorvathObject>& head = group.m_kindLists[zadCorvathGroup::kKindTraced];
        for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
            zadCorvathObject* object = n->Owner();
            if (object == nullptr) {
                continue;
            }
            if (object->IsRemoved()) {
                break;
            }
            if (object == ignore || (object->m_objectFlags & zadCorvathObject::kFlagNoCollision) != 0 ||
                object->IsHidden()) {
                continue;
            }
            const TraceObjectKind kind = KindOfTracedObject(*object);
            if (kind == TraceObjectKind::kBGObject) {
                TestBGObject(*static_cast<zadCorvathBGObject*>(object));
                continue;
            }
            if ((flags & zadCorvathCollision::kTraceBGObjectsOnly) != 0) {
                continue;
            }
            switch (kind) {
            case TraceObjectKind::kEnemy:
                TestEnemy(*static_cast<zadCorvathEnemy*>(object));
                break;
            case TraceObjectKind::kPuppet:
                TestSphere(*object, object->m_radius, false);
                break;
            case TraceObjectKind::kParticleObject:
                TestParticleObject(*static_cast<zadCorvathParticleObject*>(object));
                break;
            default:
                break;
            }
        }
    }
};

} // namespace

std::atomic<uint64> zadCorvathCollision::cTraceLineCalls{0};
std::atomic<uint64> zadCorvathCollision::cSweepObjectCalls{0};
std::atomic<uint64> zadCorvathCollision::cGroupAfterMoveCalls{0};

namespace {

// Counts a query. A relaxed load and store, not a locked add: the counters only weigh a caller's
// queries in the benchmarks, and a locked add cost as much as a short portal test in these
// per-particle queries. Calls made at the same moment on two threads may count once.
void CorvathCollisionCountQuery(std::atomic<uint64>& counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

} // namespace

bool zadCorvathCollision::TraceLine(zadCorvathTraceResult& result, const zadVec3& start, const zadVec3& end,
                                    int32 startGroup, const zadCorvathObject* ignore, int32 flags,
                                    const zadCorvathCollisionShape* shape)
{
    CorvathCollisionCountQuery(cTraceLineCalls);
    zadCorvathLevel& level = CurrentLevel();
    if (!level.m_bBSPLoaded || level.m_bspTrees.Length() == 0) {
        return false;
    }
    result.m_distance = 0.0f;
    result.m_hitPoint = end;
    result.m_pHitNode = nullptr;
    result.m_hitGroup = startGroup;
    result.m_pHitObject = nullptr;
    result.m_bComponentHit = false;
    TraceWalk walk{result, start, end, startGroup, ignore, flags, shape, FastLength(end - start)};

    zadVec3 cur = start;
    zadVec3 delta = end - start;
    int32 g = startGroup;
    for (int32 pass = 0; pass < kMaxPasses; ++pass) {
        ZAD_ASSERT_MSG(g >= 0 && uint64(g) < level.m_groups.Length(), "index < m_dwLength");
        if (g < 0 || uint64(g) >= level.m_groups.Length()) {
            break;
        }
        bool crossed = false;
        int32 next = g;
        zadCorvathBSPTraceResult bsp;
        const zadCorvathBSPTree& tree = level.m_bspTrees[uint64(g) % level.m_bspTrees.Length()];
        if (tree.Trace(bsp, cur, cur + delta, 0.0f)) {
            const zadVec3 h = bsp.m_hit;
            result.m_pHitNode = bsp.m_pHitNode;
            if (const zadCorvathBSPPortalList* portals = MovementPortals(level, g)) {
                for (uint64 p = 0; p < portals->m_portals.Length() && !crossed; ++p) {
                    const zadCorvathBSPPortal& portal = portals->m_portals[p];
                    if (!(portal.m_plane.Dot(delta) < 0.0f) ||
                        !(std::fabs(portal.m_plane.Distance(h)) < kPortalPlaneTolerance) ||
                        int32(portal.m_targetGroup) == g || !InsidePortal(portal, h)) {
                        continue;
                    }
                    result.m_hitPlane = portal.m_plane;
                    result.m_pHitNode = nullptr;
                    next = int32(portal.m_targetGroup);
                    cur = h;
                    delta = end - h;
                    crossed = true;
                }
            }
            if (!crossed) {
                const zadVec3 dir = FastNormalized(delta);
                const float u = FastLength(h - start);
                const zadPlane& wall = bsp.m_pHitNode->m_plane;
                const float m = -wall.Dot(dir);
                const float b = m != 0.0f ? kWallBackOff / m : 2.0f * u;
                result.m_hitPoint = u > b ? h - dir * b : start;
                result.m_hitPlane = wall;
                result.m_pHitObject = nullptr;
                walk.hit = true;
            }
        }
        if (walk.length != 0.0f && (flags & kTraceWorldOnly) == 0) {
            walk.TestObjects(level.m_groups[uint64(g)]);
        }
        if (!crossed || walk.hit) {
            break;
        }
        g = next;
        result.m_hitGroup = g;
    }
    result.m_distance = FastLength(result.m_hitPoint - start);
    return walk.hit;
}

int32 zadCorvathCollision::GroupAfterMove(const zadVec3& start, const zadVec3& end, int32 group)
{
    CorvathCollisionCountQuery(cGroupAfterMoveCalls);
    const zadCorvathLevel& level = CurrentLevel();
    // A move that ends in the room's interior crosses none of its portals.
    if (level.PointInRoomInterior(end, group)) {
        return group;
    }
    const zadCorvathBSPPortalList* portals = MovementPortals(level, group);
    if (portals == nullptr) {
        return group;
    }
    // The planes come from the room's compact record (copies of the portals' planes, in their
    // order, made whenever the portals are read), so a move inside a room reads one short run of
    // planes; a portal's own record is read only when the move crosses its plane.
    const zadPlane* planes = nullptr;
    uint64 count = 0;
    if (uint64(group) < level.m_roomRecords.Length()) {
        const zadCorvathRoomRecord& room = level.m_roomRecords[uint64(group)];
        count = room.m_portalPlaneCount;
        planes = count != 0 ? &level.m_portalPlanes[room.m_firstPortalPlane] : nullptr;
    } else {
        count = portals->m_portals.Length();
    }
    for (uint64 p = 0; p < count; ++p) {
        const zadPlane& plane = planes != nullptr ? planes[p] : portals->m_portals[p].m_plane;
        // The end behind the plane first: for a move inside a room it is almost never so, which the
        // branch learns (the other two tests go either way from move to move).
        const float de = plane.Distance(end);
        if (!(de <= 0.0f)) {
            continue;
        }
        const float ds = plane.Distance(start);
        if (!(ds > de) || !(ds >= 0.0f)) {
            continue;
        }
        const float t = ds / (ds - de);
        if (t < 0.0f || t > 1.0f) {
            continue;
        }
        const zadCorvathBSPPortal& portal = portals->m_portals[p];
        if (InsidePortal(portal, start + (end - start) * t)) {
            return int32(portal.m_targetGroup);
        }
    }
    return group;
}

bool zadCorvathCollision::PathEndsInGroup(const zadVec3& a, int32 group, const zadVec3& b, const zadVec3& c,
                                          int32 expected)
{
    return GroupAfterMove(b, c, GroupAfterMove(a, b, group)) == expected;
}

bool zadCorvathCollision::SweepObject(zadCorvathSweepResult& result, zadCorvathObject& object, float radius,
                                      float pushFactor, bool allObjects)
{
    CorvathCollisionCountQuery(cSweepObjectCalls);
    const zadVec3 origin = object.m_origin;
    const zadVec3 v = object.m_move;
    const zadVec3 dir = FastNormalized(v);
    const zadVec3 end = origin + v;
    result.m_pHitNode = nullptr;
    result.m_pHitObject = nullptr;
    result.m_slidePoint = end;
    result.m_stopPoint = end;
    result.m_plane = zadPlane(dir.x, dir.y, dir.z, -end.Dot(dir));
    const float len = FastLength(end - origin);
    if (!(len > 0.0f)) {
        return true;
    }

    zadMatrix frame;
    frame.FromDirection(dir);
    const zadVec3 right = Row(frame, 0) * radius;
    const zadVec3 up = Row(frame, 2) * radius;
    const zadVec3 reach = dir * (radius * kSweepReach + len);
    const zadVec3 tip = origin + reach;
    const zadVec3 rays[9][2] = {
        {origin, tip},
        {origin, tip + (up - right)},
        {origin, tip - (right + up)},
        {origin, tip + (right - up)},
        {origin, tip + (up + right)},
        {origin + up, tip - up},
        {origin - up, tip + up},
        {origin - right, tip + right},
        {origin + right, tip - right},
    };

    float best = len;
    const int32 flags = allObjects ? 0 : kTraceBGObjectsOnly;
    for (int32 r = 0; r < 9; ++r) {
        const zadVec3* ray = rays[r];
        zadCorvathTraceResult trace;
        // The first five rays start at the origin itself: a move of length 0 stays in its group.
        const int32 group = r < 5 ? object.m_group : GroupAfterMove(origin, ray[0], object.m_group);
        TraceLine(trace, ray[0], ray[1], group, &object, flags, nullptr);
        const zadVec3 n = trace.m_hitPlane.Normal();
        if (!(n.Dot(dir) < kFacingLimit) || (trace.m_pHitNode == nullptr && trace.m_pHitObject == nullptr)) {
            continue;
        }
        const float f = -n.Dot(trace.m_hitPoint) - radius;
        float e = -(n.Dot(origin) + f) / n.Dot(dir);
        e = e > kSweepMargin ? e - kSweepMargin : 0.0f;
        if (e < best) {
            result.m_pHitNode = trace.m_pHitNode;
            result.m_plane = zadPlane(n.x, n.y, n.z, trace.m_hitPlane.d);
            result.m_pHitObject = trace.m_pHitObject;
            result.m_slidePoint = end - n * (n.Dot(end) + f);
            result.m_stopPoint = origin + dir * e;
            best = e;
        }
    }

    object.m_move = result.m_stopPoint - origin;
    if (!(best < len)) {
        return false;
    }

    // Slide along the blocking surface and bounce off it.
    const float s = FastLength(object.m_thrust);
    const zadVec3 slide = result.m_slidePoint - result.m_stopPoint;
    const float slideSq = slide.Dot(slide);
    object.m_move = slideSq > 0.0f ? slide * (zadMath::InvSqrt(slideSq) * s) : zadVec3(0.0f, 0.0f, 0.0f);
    const zadMatrix& inv = object.m_invRotation;
    const zadVec3& m = object.m_move;
    object.m_thrust = zadVec3(m.x * inv.m[0][0] + m.y * inv.m[1][0] + m.z * inv.m[2][0],
                              m.x * inv.m[0][1] + m.y * inv.m[1][1] + m.z * inv.m[2][1],
                              m.x * inv.m[0][2] + m.y * inv.m[1][2] + m.z * inv.m[2][2]);
    const zadVec3 n = result.m_plane.Normal();
    const float k = object.m_velocity.Dot(n);
    if (k < 0.0f) {
        object.m_velocity -= n * (1.9f * k);
    }
    object.m_velocity += n * (0.5f * s * pushFactor);
    return true;
}

float zadCorvathCollision::ShapeRadiusAlong(const zadCorvathCollisionShape& shape, const zadVec3& a, const zadVec3& b,
                                            float base)
{
    const zadVec3 dir = FastNormalized(a - b);
    switch (shape.m_type) {
    case 1:
        return base + shape.m_shapeRadius;
    case 2:
        return base + shape.m_shapeRadius * (1.0f - std::fabs(dir.Dot(shape.m_axis)));
    case 3: {
        zadMatrix frame;
        frame.FromDirection(shape.m_axis);
        const zadVec3 axis2 = Row(frame, 2);
        return base +
               shape.m_shapeRadius * (1.0f - std::fabs(dir.Dot(shape.m_axis))) * (1.0f - std::fabs(dir.Dot(axis2)));
    }
    default:
        return base;
    }
}
