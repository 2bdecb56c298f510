// The BSP trees of a level's groups and the portals between groups, read from the map's ".bsp"
// and ".PBS" files by zadCorvathLevel::LoadBSP and LoadPortals (corvathLevel.h).
//
// Every group has one tree that separates its open space from solid: the front of a node's plane
// is open unless a front child refines it, the back is solid unless a back child does. A portal
// has a plane, the group on its other side and a small tree that outlines the opening within the
// plane. Node ids count across the whole level, the group trees first and then the portal trees.
// Trees are checked when they are read (children in range, each node the child of at most one
// node, depth bounded), so the queries below never loop or run off a tree.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "geometry/plane.h"
#include "math/vector.h"

class zadCorvathBSPNode {
public:
    // True when p lies in open space of the subtree under this node; points within 1/32 of a
    // plane count as open when either side is.
    bool ContainsPoint(const zadVec3& p) const;

    zadPlane m_plane; // world axes; the side of p is dot(normal, p) + d
    uint8 m_colour[4] = {0, 0, 0, 255};
    zadCorvathBSPNode* m_pParent = nullptr;
    zadCorvathBSPNode* m_pFront = nullptr; // null: open in front
    zadCorvathBSPNode* m_pBack = nullptr;  // null: solid behind
    int32 m_group = 0;
    int32 m_id = 0;
    int32 m_index = 0;
};

// What Trace found; the caller owns it.
struct zadCorvathBSPTraceResult {
    zadVec3 m_start;
    zadVec3 m_end;
    zadVec3 m_delta;
    zadVec3 m_hit;                                 // start until a plane is crossed
    const zadCorvathBSPNode* m_pHitNode = nullptr; // the node whose plane holds m_hit
    float m_offset = 0.0f;                         // every plane moved along its normal by this
};

class zadCorvathBSPTree {
public:
    // True when the segment runs from open space into solid across a plane of the tree; result
    // then holds the crossing point and its node. False without a loaded BSP, for a segment in
    // open space and for one that starts in solid.
    bool Trace(zadCorvathBSPTraceResult& result, const zadVec3& start, const zadVec3& end, float offset) const;
    const zadCorvathBSPNode* Root() const { return m_nodes.Length() != 0 ? &m_nodes[0] : nullptr; }

    zadFixedArray<zadCorvathBSPNode> m_nodes; // node 0 is the root
    int32 m_group = 0;
};

class zadCorvathBSPPortal {
public:
    uint16 m_targetGroup = 0;
    zadPlane m_plane; // world axes
    zadCorvathBSPTree m_tree;
    int32 m_index = 0;
};

class zadCorvathBSPPortalList {
public:
    zadFixedArray<zadCorvathBSPPortal> m_portals;
    int32 m_group = 0;
};

// The deepest tree a file may hold: the queries recurse once per level.
constexpr uint32 kMaxBSPTreeDepth = 2048;
