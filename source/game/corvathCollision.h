// zadCorvathCollision: the game's collision queries against the loaded level.
//
// TraceLine follows a segment through the BSP tree of its start group; where it reaches solid
// space on the opening of a movement portal it passes into the group behind, and so on until it
// hits a wall or ends. In every group it passes it also tests the level objects of that group's
// object list (unless told not to): background objects through their componented model, active
// enemies through their own trace, player ships as spheres, and particle objects as spheres
// sized by a projectile's collision shape. The nearest hit along the whole segment wins.
//
// A wall hit is backed off along the segment so that the hit point ends 2.5 units from the wall,
// measured perpendicular to it (the start point when the wall is closer than that or parallel
// to the segment). The result's group is the group the trace entered last, also after the
// back-off, which can put the hit point back on the near side of the last portal crossed:
// callers that need the group of the backed-off point ask GroupAfterMove.
//
// SweepObject moves an object's m_move through the world with nine traced rays around the move
// and, when the move is cut short, turns the rest of it into a slide along the blocking surface
// and bounces the object's velocity off it. A slide that has no direction left (the stop point
// already on the slide point) gives a zero move.
//
// Lengths and normalisations use the fast inverse square root (zadMath::InvSqrt). Every query
// needs a loaded level; a level without its BSP answers TraceLine with false and leaves the
// result alone. Game thread only.
#pragma once

#include "framework/types.h"
#include "geometry/plane.h"
#include "math/vector.h"

#include <atomic>

class zadCorvathBSPNode;
class zadCorvathObject;

struct zadCorvathTraceResult {
    float m_distance = 0.0f;                       // from the start to m_hitPoint
    zadVec3 m_hitPoint;                            // where the trace stopped; the end point when nothing was hit
    const zadCorvathBSPNode* m_pHitNode = nullptr; // the wall's node; null for an object or nothing
    int32 m_hitGroup = 0;                          // the group entered last
    zadPlane m_hitPlane; // the wall's plane, the object's hit plane, or the last portal crossed
    zadCorvathObject* m_pHitObject = nullptr;
    bool m_bComponentHit = false; // a component of a componented model was hit
};

// A projectile's collision shape.
struct zadCorvathCollisionShape {
    int32 m_type = -1; // -1 none, 1 sphere, 2 one axis, 3 two axes
    float m_shapeRadius = 0.0f;
    zadVec3 m_axis;
};

struct zadCorvathSweepResult {
    zadPlane m_plane; // the blocking plane
    const zadCorvathBSPNode* m_pHitNode = nullptr;
    zadVec3 m_slidePoint;
    zadVec3 m_stopPoint;
    zadCorvathObject* m_pHitObject = nullptr;
};

class zadCorvathCollision {
public:
    // Trace flags.
    static constexpr int32 kTraceWorldOnly = 1;     // no object tests
    static constexpr int32 kTraceBGObjectsOnly = 2; // of the objects, background objects only

    // True when the world or an object was hit. ignore and shape may be null.
    static bool TraceLine(zadCorvathTraceResult& result, const zadVec3& start, const zadVec3& end, int32 startGroup,
                          const zadCorvathObject* ignore, int32 flags, const zadCorvathCollisionShape* shape);
    // The group reached by moving from start to end in group: the target of the first movement
    // portal the move crosses from its front to its back, else group.
    static int32 GroupAfterMove(const zadVec3& start, const zadVec3& end, int32 group);
    // GroupAfterMove(b, c, GroupAfterMove(a, b, group)) == expected.
    static bool PathEndsInGroup(const zadVec3& a, int32 group, const zadVec3& b, const zadVec3& c, int32 expected);
    // True when the object's move was cut short (also for a move of length 0).
    static bool SweepObject(zadCorvathSweepResult& result, zadCorvathObject& object, float radius, float pushFactor,
                            bool allObjects);
    // The reach of a collision shape seen from b toward a, added to base.
    static float ShapeRadiusAlong(const zadCorvathCollisionShape& shape, const zadVec3& a, const zadVec3& b,
                                  float base);

    // The calls of TraceLine (the sweeps' own rays included), SweepObject and GroupAfterMove since
    // the start, for the benchmarks that weigh a caller against the queries it makes.
    static std::atomic<uint64> cTraceLineCalls;
    static std::atomic<uint64> cSweepObjectCalls;
    static std::atomic<uint64> cGroupAfterMoveCalls;
};
