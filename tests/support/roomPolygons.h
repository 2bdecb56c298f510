// Polygon sets of small levels for the level compilers' tests and benchmarks: axis-aligned box
// rooms wound inward (every face's normal points into its room), with doorways that are portal
// quads. The two rooms of a doorway hold one portal quad each, coplanar and wound opposite ways.
//
// Layouts: one box room; two rooms sharing a doorway; an L-shaped chain A-B-C whose middle room
// bends round a corner, so that A and C cannot see each other; a straight chain of rooms with
// aligned doorways; an N x N grid of rooms with a doorway in every shared wall.
//
// Feed a set to zadCorvathBSPCompiler with AddToBSP (solids, and portals both as portals and as
// polygons, as the level import does) and the occluders to zadVisCompiler with AddToVis; MapText
// writes a set as level map text for the level import (groups "room0", "room1", ...; solid faces
// "wall.png", portal faces "door_portal.png").
#pragma once

#include "game/level/corvathBSPCompiler.h"
#include "geometry/polygon.h"
#include "tools/visCompiler.h"

#include <cstdio>
#include <string>
#include <vector>

namespace roomtest {

// Rooms are kRoomSize square and kRoomHeight high; doorways kDoorWidth wide and kDoorHeight high,
// standing on the floor in the middle of their wall.
constexpr float kRoomSize = 512.0f;
constexpr float kRoomHeight = 256.0f;
constexpr float kDoorWidth = 128.0f;
constexpr float kDoorHeight = 192.0f;

struct RoomSet {
    // Per group: solid polygons and portal polygons.
    std::vector<std::vector<zadPolygonPtr>> solids;
    std::vector<std::vector<zadPolygonPtr>> portals;

    uint32 NumGroups() const { return static_cast<uint32>(solids.size()); }
    void Resize(uint32 groups)
    {
        solids.resize(groups);
        portals.resize(groups);
    }
};

// The six sides of a box, in the order the builders add them: x = min, x = max, y = min,
// y = max, floor (z = min), ceiling (z = max).
enum Side { kWestSide, kEastSide, kSouthSide, kNorthSide, kFloor, kCeiling };

// What fills a side: a solid wall, or a wall with a rectangular hole that is a portal (a
// doorway) or is left open (the box joins another box of the same room there).
struct WallShape {
    enum Kind { kSolid, kDoorway, kOpen } kind = kSolid;
    // The hole, in world coordinates; the coordinate along the side's normal is ignored.
    zadVec3 holeMin, holeMax;
};

namespace detail {

// The side's plane axis, and tangent axes u, v with u x v the inward normal.
inline void SideAxes(Side side, int32& axis, int32& u, int32& v)
{
    static const int32 table[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    axis = table[side][0];
    u = table[side][1];
    v = table[side][2];
}

inline zadPolygonPtr Quad(int32 axis, float at, int32 u, int32 v, float u0, float u1, float v0, float v1)
{
    zadVec3 points[4];
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    for (int32 i = 0; i < 4; ++i) {
        points[i][axis] = at;
        points[i][u] = us[i];
        points[i][v] = vs[i];
    }
    zadPolygonPtr polygon(new zadPolygon());
    polygon->FromPoints(points, 4);
    return polygon;
}

} // namespace detail

// Adds a box to a group. sides[i] fills side i (all solid when null).
inline void AddBox(RoomSet& set, uint32 group, const zadVec3& min, const zadVec3& max, const WallShape* sides = nullptr)
{
    for (int32 s = 0; s < 6; ++s) {
        const Side side = static_cast<Side>(s);
        int32 axis, u, v;
        detail::SideAxes(side, axis, u, v);
        const float at = (s % 2 == 0) ? min[axis] : max[axis];
        const WallShape wall = sides ? sides[s] : WallShape();
        if (wall.kind == WallShape::kSolid) {
            set.solids[group].push_back(detail::Quad(axis, at, u, v, min[u], max[u], min[v], max[v]));
            continue;
        }
        const float h0u = wall.holeMin[u], h1u = wall.holeMax[u], h0v = wall.holeMin[v], h1v = wall.holeMax[v];
        const float pieces[4][4] = {{min[u], h0u, min[v], max[v]},
                                    {h1u, max[u], min[v], max[v]},
                                    {h0u, h1u, min[v], h0v},
                                    {h0u, h1u, h1v, max[v]}};
        for (const auto& p : pieces) {
            if (p[1] > p[0] && p[3] > p[2]) {
                set.solids[group].push_back(detail::Quad(axis, at, u, v, p[0], p[1], p[2], p[3]));
            }
        }
        if (wall.kind == WallShape::kDoorway) {
            set.portals[group].push_back(detail::Quad(axis, at, u, v, h0u, h1u, h0v, h1v));
        }
    }
}

// A doorway in the middle of a wall of the box min..max: the hole on the side's plane.
inline WallShape Doorway(Side side, const zadVec3& min, const zadVec3& max)
{
    int32 axis, u, v;
    detail::SideAxes(side, axis, u, v);
    const int32 across = axis == 0 ? 1 : 0;
    WallShape wall;
    wall.kind = WallShape::kDoorway;
    const float middle = (min[across] + max[across]) * 0.5f;
    wall.holeMin = min;
    wall.holeMax = max;
    wall.holeMin[across] = middle - kDoorWidth * 0.5f;
    wall.holeMax[across] = middle + kDoorWidth * 0.5f;
    wall.holeMin[2] = min[2];
    wall.holeMax[2] = min[2] + kDoorHeight;
    return wall;
}

// One closed box room: six inward quads, in side order.
inline RoomSet BoxRoom(const zadVec3& min = zadVec3(0.0f, 0.0f, 0.0f),
                       const zadVec3& max = zadVec3(kRoomSize, kRoomSize, kRoomHeight))
{
    RoomSet set;
    set.Resize(1);
    AddBox(set, 0, min, max);
    return set;
}

// An N x M grid of rooms (group = y * columns + x) with a doorway in every shared wall. A
// straight chain is a grid of one row.
inline RoomSet Grid(uint32 columns, uint32 rows)
{
    RoomSet set;
    set.Resize(columns * rows);
    for (uint32 y = 0; y < rows; ++y) {
        for (uint32 x = 0; x < columns; ++x) {
            const zadVec3 min(x * kRoomSize, y * kRoomSize, 0.0f);
            const zadVec3 max(min.x + kRoomSize, min.y + kRoomSize, kRoomHeight);
            WallShape sides[6];
            if (x > 0) {
                sides[kWestSide] = Doorway(kWestSide, min, max);
            }
            if (x + 1 < columns) {
                sides[kEastSide] = Doorway(kEastSide, min, max);
            }
            if (y > 0) {
                sides[kSouthSide] = Doorway(kSouthSide, min, max);
            }
            if (y + 1 < rows) {
                sides[kNorthSide] = Doorway(kNorthSide, min, max);
            }
            AddBox(set, y * columns + x, min, max, sides);
        }
    }
    return set;
}

inline RoomSet TwoRooms()
{
    return Grid(2, 1);
}

inline RoomSet StraightChain(uint32 rooms)
{
    return Grid(rooms, 1);
}

// Rooms A (group 0), B (1) and C (2). B is an L: a corridor running east from A's doorway, then
// north to C's doorway; its inner corner hides C from A.
inline RoomSet LChain()
{
    RoomSet set;
    set.Resize(3);
    const float s = kRoomSize, h = kRoomHeight;
    const zadVec3 aMin(0, 0, 0), aMax(s, s, h);
    const zadVec3 b1Min(s, 0, 0), b1Max(3 * s, s / 2, h);
    const zadVec3 b2Min(2.5f * s, s / 2, 0), b2Max(3 * s, 2 * s, h);
    const zadVec3 cMin(2.25f * s, 2 * s, 0), cMax(3.25f * s, 3 * s, h);

    WallShape a[6];
    a[kEastSide] = Doorway(kEastSide, b1Min, b1Max);
    AddBox(set, 0, aMin, aMax, a);

    WallShape b1[6];
    b1[kWestSide] = Doorway(kWestSide, b1Min, b1Max);
    b1[kNorthSide].kind = WallShape::kOpen;
    b1[kNorthSide].holeMin = zadVec3(b2Min.x, b1Max.y, 0);
    b1[kNorthSide].holeMax = zadVec3(b2Max.x, b1Max.y, h);
    AddBox(set, 1, b1Min, b1Max, b1);

    WallShape b2[6];
    b2[kSouthSide].kind = WallShape::kOpen;
    b2[kSouthSide].holeMin = zadVec3(b2Min.x, b2Min.y, 0);
    b2[kSouthSide].holeMax = zadVec3(b2Max.x, b2Min.y, h);
    b2[kNorthSide] = Doorway(kNorthSide, b2Min, b2Max);
    AddBox(set, 1, b2Min, b2Max, b2);

    WallShape c[6];
    c[kSouthSide] = Doorway(kSouthSide, b2Min, b2Max);
    c[kSouthSide].holeMin.y = c[kSouthSide].holeMax.y = cMin.y;
    AddBox(set, 2, cMin, cMax, c);
    return set;
}

// Feeds the set to a BSP compiler the way the level import does: solids as polygons, portals
// both as portals and as polygons.
inline void AddToBSP(zadCorvathBSPCompiler& compiler, const RoomSet& set)
{
    for (uint32 g = 0; g < set.NumGroups(); ++g) {
        for (const zadPolygonPtr& p : set.solids[g]) {
            compiler.AddPolygon(g, p);
        }
        for (const zadPolygonPtr& p : set.portals[g]) {
            compiler.AddPortal(g, p);
            compiler.AddPolygon(g, p);
        }
    }
}

// Fills a visibility compiler's groups from the set (solids occlude) and the compiled BSP
// compiler's portals.
inline void AddToVis(zadVisCompiler& vis, const RoomSet& set, const zadCorvathBSPCompiler& compiler)
{
    for (uint32 g = 0; g < set.NumGroups(); ++g) {
        zadVisCompiler::Group& group = vis.groups[g];
        for (const zadPolygonPtr& p : set.solids[g]) {
            group.faces.Push(zadVisCompiler::Face{p, p->GetPlane()});
            const zadBBox box = p->GetBounds();
            group.cBounds.AddPoint(box.min);
            group.cBounds.AddPoint(box.max);
        }
        group.InitPortals(static_cast<int32>(g), compiler.groupPortals[g]);
    }
}

// The set as level map text: one group per room, then extra (object records) as it is.
inline std::string MapText(const RoomSet& set, const std::string& extra = std::string())
{
    std::string text;
    char line[160];
    const auto face = [&](const zadPolygon& polygon, const char* texture) {
        std::snprintf(line, sizeof(line), "face %u \"textures/%s\" 0 0 \"\" {\n", polygon.NumPoints(), texture);
        text += line;
        for (uint32 i = 0; i < polygon.NumPoints(); ++i) {
            const zadVec3& p = polygon[i].point;
            std::snprintf(line, sizeof(line), "    %g %g %g %g %g 180 170 160\n", double(p.x), double(p.y), double(p.z),
                          double((p.x + p.y) / 128.0f), double(p.z / 128.0f));
            text += line;
        }
        text += "}\n";
    };
    for (uint32 g = 0; g < set.NumGroups(); ++g) {
        text += "group \"room" + std::to_string(g) + "\"\n";
        for (const zadPolygonPtr& p : set.solids[g]) {
            face(*p, "wall.png");
        }
        for (const zadPolygonPtr& p : set.portals[g]) {
            face(*p, "door_portal.png");
        }
    }
    return text + extra;
}

} // namespace roomtest
