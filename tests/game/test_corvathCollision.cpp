// ctest-process: shared
// The world collision queries: TraceLine through groups and portals and against objects,
// GroupAfterMove, PathEndsInGroup, SweepObject and ShapeRadiusAlong, on levels of rooms in a row
// loaded by the real loader.
#include "support/corvathObjectHelpers.h"

#include "game/corvathGame.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/particles/particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zadTest;

namespace {

class CollisionTest : public LevelObjectTest {};

void ExpectVec(const zadVec3& v, float x, float y, float z, float eps = 0.05f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

TEST_F(CollisionTest, TraceThroughPortalsAndIntoWalls)
{
    LoadRow(3);
    struct Case {
        const char* name;
        zadVec3 start, end;
        int32 group;
        bool hit;
        zadVec3 point;
        int32 resultGroup;
        zadVec3 normal; // plane normal of the result
    };
    for (const Case& c : {
             // Into open space of room 1 through the portal at x = 100: the portal's plane.
             Case{"portal into open space", {0, 0, 0}, {150, 0, 0}, 0, false, {150, 0, 0}, 1, {-1, 0, 0}},
             // Two portals, ending in room 2.
             Case{"two portals", {0, 10, 0}, {350, 10, 0}, 0, false, {350, 10, 0}, 2, {-1, 0, 0}},
             // A wall of room 1 after a crossing: backed off 2.5 perpendicular to the wall.
             // Through the opening at z = 48, then into the ceiling of room 1 at x = 208.33.
             Case{"wall after a portal", {0, 0, 0}, {250, 0, 120}, 0, true, {203.125f, 0, 97.5f}, 1, {0, 0, -1}},
             // Straight into the floor of room 0.
             Case{"floor", {0, 0, 0}, {0, 0, -200}, 0, true, {0, 0, -97.5f}, 0, {0, 0, 1}},
             // The wall beside the opening.
             Case{"wall beside the opening", {0, 80, 0}, {200, 80, 0}, 0, true, {97.5f, 80, 0}, 0, {-1, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        zadCorvathTraceResult result;
        EXPECT_EQ(zadCorvathCollision::TraceLine(result, c.start, c.end, c.group, nullptr, 0, nullptr), c.hit);
        ExpectVec(result.m_hitPoint, c.point.x, c.point.y, c.point.z);
        EXPECT_EQ(result.m_hitGroup, c.resultGroup);
        ExpectVec(result.m_hitPlane.Normal(), c.normal.x, c.normal.y, c.normal.z, 1e-5f);
        EXPECT_EQ(result.m_pHitNode != nullptr, c.hit);
        EXPECT_NEAR(result.m_distance, (result.m_hitPoint - c.start).Unit(), 0.05f);
    }
}

TEST_F(CollisionTest, WallBackOffCornerCases)
{
    LoadRow(1);
    zadCorvathTraceResult result;
    // Closer to the wall than the back-off: the start point.
    EXPECT_TRUE(zadCorvathCollision::TraceLine(result, {98, 0, 0}, {150, 0, 0}, 0, nullptr, 0, nullptr));
    ExpectVec(result.m_hitPoint, 98, 0, 0, 0);
    // A wall parallel to the trace: the start point. A tree trace reports such a wall when the
    // segment grazes it within the tree's 1/32 tolerance: the start rounds to just inside the
    // tolerance and the end (4, -6, 0) further on to just outside, while the wall's normal
    // (0.75, 0.5, 0) is exactly perpendicular to the move. The root of room 0 becomes that wall,
    // open in front and solid behind.
    {
        const zadVec3 start(-0x1.c28f5cp+3f, 0x1.33332p+0f, 0.0f);
        const zadVec3 end(-0x1.428f5cp+3f, -0x1.333338p+2f, 0.0f);
        zadCorvathBSPNode& root = Level().m_bspTrees[0].m_nodes[0];
        const zadCorvathBSPNode saved = root;
        root.m_plane = zadPlane(0.75f, 0.5f, 0.0f, 0x1.3db854p+3f);
        root.m_pFront = nullptr;
        root.m_pBack = nullptr;
        ASSERT_EQ(root.m_plane.Dot(end - start), 0.0f);
        EXPECT_TRUE(zadCorvathCollision::TraceLine(result, start, end, 0, nullptr, 0, nullptr));
        EXPECT_EQ(result.m_pHitNode, &root);
        EXPECT_EQ(result.m_hitPoint.x, start.x);
        EXPECT_EQ(result.m_hitPoint.y, start.y);
        EXPECT_EQ(result.m_hitPoint.z, start.z);
        EXPECT_EQ(result.m_distance, 0.0f);
        root = saved;
    }
    // Without a BSP nothing is touched.
    Level().m_bBSPLoaded = false;
    result.m_hitGroup = 77;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(result, {0, 0, 0}, {500, 0, 0}, 0, nullptr, 0, nullptr));
    EXPECT_EQ(result.m_hitGroup, 77);
}

TEST_F(CollisionTest, ObjectHitsFlagsAndListOrder)
{
    LoadRow(3);
    zadCorvathObject* ignored = Make<zadPuppet>({20, 0, 0}, 0, 10.0f);
    zadPuppet* ship = Make<zadPuppet>({60, 0, 0}, 0, 10.0f);
    ScriptedEnemy* enemy = Make<ScriptedEnemy>({160, 0, 0}, 1, 10.0f);
    enemy->point = zadVec3(150, 0, 0);
    enemy->m_state = zadCorvathEnemy::STATE_ACTIVE;
    ScriptedBGObject* scripted = Make<ScriptedBGObject>({40, 0, 0}, 0, 10.0f);
    zadCorvathBGObject* bg = scripted;
    ScriptedModel& model = scripted->model;

    zadCorvathTraceResult r;
    // Flags 1: no objects at all.
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 1, nullptr));
    // Every class: the ship sphere is nearest (the background object's model misses).
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 0, nullptr));
    EXPECT_EQ(r.m_pHitObject, ship);
    ExpectVec(r.m_hitPoint, 50, 0, 0);
    ExpectVec(r.m_hitPlane.Normal(), -1, 0, 0);
    EXPECT_NEAR(r.m_hitPlane.d, 50.0f, 0.1f);
    EXPECT_EQ(r.m_pHitNode, nullptr);
    EXPECT_FALSE(r.m_bComponentHit);
    // The background object's model hits nearer, on a component with clear flag bytes.
    model.hit = true;
    model.answer.m_fraction = 0.12f;
    model.answer.m_point = zadVec3(30, 0, 0);
    model.answer.m_normal = zadVec3(-1, 0, 0);
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 0, nullptr));
    EXPECT_EQ(r.m_pHitObject, bg);
    EXPECT_TRUE(r.m_bComponentHit);
    model.plane.m_bFlag = true;
    model.answer.m_pPlane = &model.plane;
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 0, nullptr));
    EXPECT_FALSE(r.m_bComponentHit);
    // Flags 2: only background objects.
    model.hit = false;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 2, nullptr));
    // Without the ship the enemy in room 1 is hit, flag cleared by its trace: component hit.
    ship->m_objectFlags |= zadCorvathObject::kFlagNoCollision;
    enemy->flagOut = false;
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 0, nullptr));
    EXPECT_EQ(r.m_pHitObject, enemy);
    EXPECT_TRUE(r.m_bComponentHit);
    EXPECT_EQ(r.m_hitGroup, 1);
    // An inactive enemy is not tested.
    enemy->m_state = zadCorvathEnemy::STATE_WAITING;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {250, 0, 0}, 0, ignored, 0, nullptr));
    // A trace of length 0 tests no objects.
    ship->m_objectFlags &= ~zadCorvathObject::kFlagNoCollision;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {60, 0, 0}, {60, 0, 0}, 0, nullptr, 0, nullptr));
    // A removed object ends the walk of its group's list: the ship (listed after it) is hidden.
    // (Remove unlinks an object, so only a forged flag makes one; a line can hit the blocker's
    // class, and the removed flag alone decides.)
    zadPuppet* blocker = Make<zadPuppet>({-50, 0, 0}, 0);
    ship->LinkToGroups();
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {90, 0, 0}, 0, ignored, 0, nullptr));
    blocker->m_bRemoved = true;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {90, 0, 0}, 0, ignored, 0, nullptr));
}

// Of two objects hit at the same fraction the one listed first in the room's object list is
// kept, whatever lies between them in that list (objects no line can hit: a plain level object,
// a pickup-like prop), as the objects link again (to the end of the list), move, are hidden and
// leave; background objects alone with flags 2.
TEST_F(CollisionTest, EqualHitsKeepTheFirstInTheObjectListsOrder)
{
    LoadRow(2);
    const zadVec3 start(0, 0, 0), end(90, 0, 0);
    Make<zadCorvathObject>({35, 0, 0}, 0, 30.0f);
    ScriptedEnemy* a = Make<ScriptedEnemy>({50, 0, 0}, 0, 10.0f);
    Make<DamageRecorder>({45, 0, 0}, 0, 30.0f);
    ScriptedEnemy* b = Make<ScriptedEnemy>({52, 0, 0}, 0, 10.0f);
    Make<zadCorvathObject>({40, 0, 0}, 0, 30.0f);
    for (ScriptedEnemy* e : {a, b}) {
        e->point = zadVec3(40, 0, 0);
        e->m_state = zadCorvathEnemy::STATE_ACTIVE;
    }
    zadCorvathTraceResult r;
    // The fraction both enemies hit at, as the trace works it out: the hit's distance over the
    // distance to the end.
    ASSERT_FALSE(zadCorvathCollision::TraceLine(r, start, end, 0, a, 1, nullptr));
    const float length = r.m_distance;
    ASSERT_TRUE(zadCorvathCollision::TraceLine(r, start, end, 0, b, 0, nullptr));
    ASSERT_EQ(r.m_pHitObject, a);
    const float tie = r.m_distance / length;
    ScriptedBGObject* bg = nullptr;

    struct Case {
        const char* what;
        std::function<void()> step;
        int32 flags;
        std::function<zadCorvathObject*()> expected;
    };
    const Case cases[] = {
        {"both enemies: the first listed", [] {}, 0, [&] { return a; }},
        {"the first links again, to the end of the list", [&] { a->LinkToGroups(); }, 0, [&] { return b; }},
        {"a background object at the same fraction, listed last",
         [&] {
             bg = Make<ScriptedBGObject>({60, 0, 0}, 0, 10.0f);
             bg->model.hit = true;
             bg->model.answer.m_fraction = tie;
             bg->model.answer.m_point = zadVec3(40, 0, 0);
             bg->model.answer.m_normal = zadVec3(-1, 0, 0);
         },
         0, [&] { return b; }},
        {"flags 2: background objects alone", [] {}, 2, [&] { return bg; }},
        {"the first listed enemy passed over (no collision)",
         [&] { b->m_objectFlags |= zadCorvathObject::kFlagNoCollision; }, 0, [&] { return a; }},
        {"the background object links again, still last", [&] { bg->LinkToGroups(); }, 0, [&] { return a; }},
        {"the enemy leaves the room's lists", [&] { a->UnlinkGroups(); }, 0, [&] { return bg; }},
        {"the enemy comes back, after the background object", [&] { a->LinkToGroups(); }, 0, [&] { return bg; }},
        {"the background object hidden", [&] { bg->m_actorFlags |= zadActor::kFlagHidden; }, 0, [&] { return a; }},
        {"the other enemy hits nearer, though listed first of the two",
         [&] {
             b->m_objectFlags &= ~zadCorvathObject::kFlagNoCollision;
             b->point = zadVec3(39, 0, 0);
         },
         0, [&] { return b; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        ASSERT_TRUE(zadCorvathCollision::TraceLine(r, start, end, 0, nullptr, c.flags, nullptr));
        EXPECT_EQ(r.m_pHitObject, c.expected());
    }
}

TEST_F(CollisionTest, ParticleObjectsUseTheShapeAndTheirRoom)
{
    LoadRow(2);
    zadCorvathParticleObject* p = Make<zadCorvathParticleObject>({80, 0, 0}, 0, 10.0f);
    zadCorvathObject* shooter = Make<zadCorvathObject>({-80, 0, 0}, 0);
    zadCorvathCollisionShape shape;
    zadCorvathTraceResult r;
    // No shape, or a shape of type -1: not tested.
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, nullptr));
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, &shape));
    shape.m_type = 1;
    shape.m_shapeRadius = 6.0f;
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, &shape));
    EXPECT_EQ(r.m_pHitObject, p);
    ExpectVec(r.m_hitPoint, 10, 0, 0, 0.1f); // radius 64 + 6
    // Held by a particle of the shooter: only a mine's may be hit by its own instigator.
    zadParticle* particle = new zadParticle();
    particle->m_owner.Assign(shooter);
    p->SetHeldObject(particle);
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, &shape));
    zadSecondaryWeaponInfo mine;
    mine.weaponClass = 1;
    particle->m_pSecondaryWeapon = &mine;
    EXPECT_TRUE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, &shape));
    // The hit must lie in the object's own room.
    p->m_group = 1;
    EXPECT_FALSE(zadCorvathCollision::TraceLine(r, {0, 0, 0}, {95, 0, 0}, 0, shooter, 0, &shape));
    p->SetHeldObject(nullptr);
    particle->m_owner.Release();
}

TEST_F(CollisionTest, GroupAfterMoveAndPathEndsInGroup)
{
    LoadRow(3);
    struct Case {
        zadVec3 start, end;
        int32 group, expected;
    };
    for (const Case& c : {Case{{0, 0, 0}, {150, 0, 0}, 0, 1}, Case{{0, 0, 0}, {50, 0, 0}, 0, 0},
                          Case{{150, 0, 0}, {0, 0, 0}, 1, 0}, Case{{0, 80, 0}, {150, 80, 0}, 0, 0},
                          Case{{0, 0, 0}, {450, 0, 0}, 0, 1}, Case{{150, 0, 0}, {50, 0, 0}, 0, 0}}) {
        EXPECT_EQ(zadCorvathCollision::GroupAfterMove(c.start, c.end, c.group), c.expected);
    }
    EXPECT_TRUE(zadCorvathCollision::PathEndsInGroup({0, 0, 0}, 0, {150, 0, 0}, {350, 0, 0}, 2));
    EXPECT_FALSE(zadCorvathCollision::PathEndsInGroup({0, 0, 0}, 0, {50, 0, 0}, {350, 0, 0}, 2));
}

TEST_F(CollisionTest, SweepStopsSlidesBouncesAndPushes)
{
    LoadRow(1);
    zadCorvathSweepResult result;
    zadCorvathObject* o = Make<zadCorvathObject>({0, 0, 0}, 0);
    o->m_autoLevelFactor = 0.0f;
    // A zero move is "cut short" and changes nothing.
    EXPECT_TRUE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 1.0f, true));
    ExpectVec(o->m_move, 0, 0, 0, 0);
    // A free move.
    o->m_move = zadVec3(20, 0, 0);
    EXPECT_FALSE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 1.0f, true));
    ExpectVec(o->m_move, 20, 0, 0);
    // A surface behind the move (the -x wall) is free even when a ray touches it.
    o->m_origin = zadVec3(-85, 0, 0);
    o->m_move = zadVec3(20, 0, 0);
    EXPECT_FALSE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 1.0f, true));
    // Into the +x wall at an angle: the wall hit is backed off 2.5, so the plane pushed out by the
    // radius lies at x = 87.5; the move stops 0.1 short of it, slides
    // along it at the thrust's speed, bounces and is pushed.
    o->m_origin = zadVec3(70, 0, 0);
    o->m_move = zadVec3(30, 10, 0);
    o->m_thrust = zadVec3(0, 5, 0);
    o->m_velocity = zadVec3(4, 0, 0);
    EXPECT_TRUE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 2.0f, true));
    EXPECT_NE(result.m_pHitNode, nullptr);
    ExpectVec(result.m_plane.Normal(), -1, 0, 0, 1e-5f);
    const float e = (87.5f - 70.0f) * std::sqrt(1000.0f) / 30.0f - 0.1f; // along dir to x = 87.5
    EXPECT_NEAR((result.m_stopPoint - o->m_origin).Unit(), e, 0.05f);
    ExpectVec(result.m_slidePoint, 87.5f, 10, 0, 0.05f);
    ExpectVec(zadVec3(o->m_move).Normalize(), 0, 1, 0, 0.03f);
    EXPECT_NEAR(o->m_move.Unit(), 5.0f, 0.02f);
    ExpectVec(o->m_thrust, 0, 5, 0, 0.15f);
    ExpectVec(o->m_velocity, 4 - 1.9f * 4 - 0.5f * 5 * 2.0f, 0, 0, 0.02f);
    // The 0.1 margin: a stop 0.05 short of the pushed-out plane stops at distance 0.
    o->m_origin = zadVec3(87.45f, 0, 0);
    o->m_move = zadVec3(10, 0, 0);
    o->m_thrust = zadVec3(0, 0, 0);
    EXPECT_TRUE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 0.0f, true));
    ExpectVec(result.m_stopPoint, 87.45f, 0, 0, 1e-4f);
    // Straight on from the pushed-out plane itself: no slide left, a zero move, never NaN.
    o->m_origin = zadVec3(87.5f, 0, 0);
    o->m_move = zadVec3(10, 0, 0);
    o->m_thrust = zadVec3(0, 3, 0);
    EXPECT_TRUE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 0.0f, true));
    EXPECT_FALSE(std::isnan(o->m_move.x));
    EXPECT_LT(o->m_move.Unit(), 1e-3f);
}

TEST_F(CollisionTest, SweepNineRaysCatchAnEdgeTheCentreMisses)
{
    // The centre ray passes through the opening into room 1, a side ray hits the wall beside it.
    LoadRow(2);
    zadCorvathSweepResult result;
    zadCorvathObject* o = Make<zadCorvathObject>({60, 45, 0}, 0);
    o->m_move = zadVec3(60, 0, 0);
    EXPECT_TRUE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 0.0f, true));
    EXPECT_NE(result.m_pHitNode, nullptr);
    EXPECT_LT(result.m_stopPoint.x, 100.0f);
    // Through the middle of the opening the move is free.
    o->m_origin = zadVec3(60, 0, 0);
    o->m_move = zadVec3(60, 0, 0);
    EXPECT_FALSE(zadCorvathCollision::SweepObject(result, *o, 10.0f, 0.0f, true));
}

TEST_F(CollisionTest, ShapeRadiusAlongTypes)
{
    zadCorvathCollisionShape shape;
    shape.m_shapeRadius = 10.0f;
    shape.m_axis = zadVec3(1, 0, 0);
    struct Case {
        int32 type;
        zadVec3 a;
        float expected;
    };
    for (const Case& c :
         {Case{1, {0, 5, 0}, 74}, Case{2, {5, 0, 0}, 64}, Case{2, {0, 5, 0}, 74}, Case{3, {5, 0, 0}, 64},
          Case{3, {0, 5, 0}, 74}, Case{3, {0, 0, 5}, 64}, Case{-1, {0, 5, 0}, 64}}) {
        SCOPED_TRACE(c.type);
        shape.m_type = c.type;
        EXPECT_NEAR(zadCorvathCollision::ShapeRadiusAlong(shape, c.a, {0, 0, 0}, 64.0f), c.expected, 0.03f);
    }
}

} // namespace
