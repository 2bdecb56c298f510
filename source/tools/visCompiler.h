// The visibility compiler of the level import: for every group (room) the set of groups that can
// be seen from it, worked out from the portals of the BSP and portal compiler.
//
// Sample points are scattered over every portal triangle (at least 64 units apart, corners
// always). From each portal of a group the compiler floods outward group by group: a further
// group is visible when some ray from a sample point of the starting portal reaches a sample
// point of a portal into that group, through that portal, unblocked by the faces of the groups
// already found visible. The floods of different groups run as parallel jobs.
//
// Use: construct with the group count; per group fill faces and cBounds, then InitPortals with
// the compiled zadCorvathBSPCompiler's portal list of that group (the BSP compiler must stay
// alive and unchanged until Compile returns); Compile; read visibleGroups and portalGroups.
// One Compile at a time in the program: the job list is shared.
#pragma once

#include "framework/array.h"
#include "framework/stack.h"
#include "framework/types.h"
#include "game/level/corvathBSPCompiler.h"
#include "geometry/boundingBox.h"
#include "geometry/plane.h"
#include "geometry/polygon.h"

#include <atomic>

class zadVisCompiler {
public:
    struct Face {
        zadPolygonPtr polygon;
        zadPlane cPlane;
    };

    struct PortalSamples {
        const zadCorvathBSPCompiler::Portal* portal;
        zadArray<zadVec3> points;
    };

    // A set of group indices kept in ascending order, so that what is written from it does not
    // depend on the order in which groups were found.
    class GroupSet {
    public:
        // False when the index was already in the set.
        bool Insert(uint32 group);
        bool Contains(uint32 group) const;
        uint32 Length() const { return m_aGroups.Length(); }
        uint32 operator[](uint32 index) const { return m_aGroups[index]; }
        void Clear() { m_aGroups.Clear(); }

    private:
        // The position of the first entry not below group.
        uint32 LowerBound(uint32 group) const;

        zadArray<uint32> m_aGroups;
    };

    struct Group {
        Group();
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

        // Takes the group's portals from the BSP compiler (all linked) and sets nGroup.
        void InitPortals(int32 index, const zadArray<zadCorvathBSPCompiler::Portal>& portalList);

        zadArray<Face> faces;
        zadFixedArray<PortalSamples> portals;
        zadArray<int16> portalGroups; // per portal, the group it leads into
        zadBBox cBounds;
        uint32 nGroup;
        GroupSet visibleGroups;
    };

    // The argument of one ray job.
    struct RayJob {
        const PortalSamples* start;
        const PortalSamples* target;
        const Group* source;
        const zadVisCompiler* compiler;
        zadVec3 point;
        std::atomic<bool>* found;
    };

    explicit zadVisCompiler(uint32 groupCount);
    ~zadVisCompiler() = default;
    zadVisCompiler(const zadVisCompiler&) = delete;
    zadVisCompiler& operator=(const zadVisCompiler&) = delete;

    // Fills every group's visibleGroups.
    void Compile();

    // The sample points of a polygon's fan triangles, appended to points.
    static void GenerateSamplePoints(zadArray<zadVec3>& points, const zadPolygon& polygon);

    zadFixedArray<Group> groups;
    uint64 nGroups;
    void (*progressCallback)();

private:
    // The work of one job: the floods from every portal of one group.
    struct FloodJob {
        zadVisCompiler* compiler;
        Group* group;
    };
    // A flood's queue of groups to go through, and which groups are on it.
    struct FloodState {
        explicit FloodState(uint64 groupCount);
        zadStack<Group*> openGroups;
        zadArray<uint8> onOpenGroups;
    };

    static void FloodGroup(void* data);
    void FloodPortal(Group& source, const PortalSamples& start, FloodState& state);
    // Tests the rays from one starting sample point to every sample point of the target portal.
    static void TraceRays(void* data);
};
