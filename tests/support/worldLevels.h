// Levels for the world pass's tests and benchmarks, written with the level fixture writer: box
// rooms (world axes, z up) joined by rectangular doorways cut into their walls, with group
// portals, movement portals and BSP boxes, checkered textures of the project's own, a tint per
// room, an optional translucent panel and an optional surface animation.
//
// WorldLevel(): five rooms, 400 x 400 x 200 units each:
//   0 "hall"  x -200..200, y -200..200   doorways: east to 1, north to 2, west to 4
//   1 "east"  x  200..600, y -200..200   doorways: west to 0, north to 3 (a water surface)
//   2 "north" x -200..200, y  200..600   doorways: south to 0, east to 3 (under water)
//   3 "far"   x  200..600, y  200..600   doorways: from 1 and from 2 (two into one room); a
//                                        translucent panel across the room at y = 400
//   4 "west"  x -600..-200, y -200..200  doorway: east to 0
// z runs -100..100 everywhere; doorways are 120 wide and from z -80 to 60. Every room sees every
// other. Room 2 has a surface animation of two frames over its first four vertices. Water types
// and levels are not part of the files: tests set them on the loaded groups (WorldLevel_SetWater).
//
// WorldGridLevel(side): side x side rooms of the same size in a grid, doorways between all
// horizontal and vertical neighbours; each room sees the rooms within three doorways. Bare box
// rooms of 24 to 36 triangles, or, furnished, rooms of about 650 triangles as a played level's
// rooms hold: walls, floor and ceiling split into tiles of at most 50 units (as a level compiler
// splits them), a column in the middle from floor to ceiling and three crates.
#pragma once

#include "support/imageHelpers.h"
#include "support/levelWriter.h"

#include "game/level/corvathLevel.h"
#include "game/model/renderView.h"
#include "renderer/image.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zadTest {

struct WorldDoor {
    int a = 0, b = 0; // the rooms it joins; a is on the lower side of the wall
    int axis = 0;     // 0: the wall x = at, 1: the wall y = at
    float at = 0;
    float u0 = 0, u1 = 0; // along the other horizontal axis
    float z0 = -80, z1 = 60;
};

struct WorldRoom {
    std::string name;
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    uint32_t argb = 0xffffffffu;
    int16_t texture = 0;
    bool translucentPanel = false;
    bool animation = false;
};

struct WorldLayout {
    std::string map = "world";
    std::vector<WorldRoom> rooms;
    std::vector<WorldDoor> doors;
    int visibleDoorways = 1000; // rooms further than this many doorways are not in the mask
    bool furnished = false;     // tiled faces, a column and crates in every room
};

// A 32 x 32 checkerboard of 8-pixel squares in two shades of grey, as a PNG file.
inline std::string CheckerPNG(uint8_t light, uint8_t dark)
{
    zadImage image;
    image.m_width = image.m_pictureWidth = 32;
    image.m_height = image.m_pictureHeight = 32;
    image.Allocate();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const uint8_t v = ((x / 8 + y / 8) & 1) != 0 ? light : dark;
            uint8_t* p = image.m_pData + (y * 32 + x) * 4;
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return PNGBytes(image);
}

namespace worldDetail {

// World (x, y, z) -> file (x, z, y).
inline LevelVec File(float x, float y, float z)
{
    return {x, z, y};
}

inline uint32_t Shade(uint32_t argb, float factor, uint32_t alpha)
{
    uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = float((argb >> shift) & 0xff) * factor;
        out |= uint32_t(c > 255.0f ? 255.0f : c) << shift;
    }
    return out;
}

// Appends the quad p0 p1 p2 p3 (world axes, counter-clockwise seen from the side it faces) with
// texture coordinates st (per corner) and the file normal.
inline void AddQuad(MXVCell& cell, MXVTexGroup& group, const float p[4][3], const float st[4][2], uint32_t argb,
                    const LevelVec& normal)
{
    const int16_t base = int16_t(cell.vertices.size());
    for (int i = 0; i < 4; ++i) {
        MXVVertex v;
        v.position = File(p[i][0], p[i][1], p[i][2]);
        v.argb = argb;
        v.u = st[i][0];
        v.v = st[i][1];
        cell.vertices.push_back(v);
    }
    // The loader reverses the winding: the file lists each triangle clockwise.
    group.triangles.push_back({{int16_t(base + 2), int16_t(base + 1), base}, normal});
    group.triangles.push_back({{int16_t(base + 3), int16_t(base + 2), base}, normal});
}

// One face of a room: fixed axis k at value c, facing the room's inside along sign; the face's
// rectangle a0..a1 (axis ka) x b0..b1 (axis kb), with an optional hole, as up to four quads.
struct Face {
    int k, ka, kb;
    float c, sign;
    float a0, a1, b0, b1;
};

// tile > 0 splits each quad into tiles of at most tile x tile units (the texture runs on across
// them).
inline void AddFace(MXVCell& cell, MXVTexGroup& group, const Face& f, const float* hole, uint32_t argb,
                    float tile = 0.0f)
{
    std::vector<std::array<float, 4>> pieces; // a0, a1, b0, b1
    if (hole == nullptr) {
        pieces.push_back({f.a0, f.a1, f.b0, f.b1});
    } else {
        pieces.push_back({f.a0, hole[0], f.b0, f.b1});
        pieces.push_back({hole[1], f.a1, f.b0, f.b1});
        pieces.push_back({hole[0], hole[1], f.b0, hole[2]});
        pieces.push_back({hole[0], hole[1], hole[3], f.b1});
    }
    std::vector<std::array<float, 4>> rects;
    for (const auto& r : pieces) {
        const int na = tile > 0.0f ? int(std::ceil((r[1] - r[0]) / tile)) : 1;
        const int nb = tile > 0.0f ? int(std::ceil((r[3] - r[2]) / tile)) : 1;
        for (int i = 0; i < na; ++i) {
            for (int j = 0; j < nb; ++j) {
                const float a0 = r[0] + (r[1] - r[0]) * float(i) / float(na);
                const float a1 = i + 1 == na ? r[1] : r[0] + (r[1] - r[0]) * float(i + 1) / float(na);
                const float b0 = r[2] + (r[3] - r[2]) * float(j) / float(nb);
                const float b1 = j + 1 == nb ? r[3] : r[2] + (r[3] - r[2]) * float(j + 1) / float(nb);
                rects.push_back({a0, a1, b0, b1});
            }
        }
    }
    float n[3] = {0, 0, 0};
    n[f.k] = f.sign;
    const LevelVec normal = File(n[0], n[1], n[2]);
    for (const auto& r : rects) {
        if (r[1] <= r[0] || r[3] <= r[2]) {
            continue;
        }
        float p[4][3];
        float st[4][2];
        const float corners[4][2] = {{r[0], r[2]}, {r[1], r[2]}, {r[1], r[3]}, {r[0], r[3]}};
        for (int i = 0; i < 4; ++i) {
            // The corner order that makes the quad counter-clockwise seen from the room's inside:
            // axes ka, kb in cyclic order after k span the face with normal +k.
            const bool cyclic = f.ka == (f.k + 1) % 3;
            const int j = (f.sign > 0) == cyclic ? i : 3 - i;
            p[i][f.k] = f.c;
            p[i][f.ka] = corners[j][0];
            p[i][f.kb] = corners[j][1];
            st[i][0] = (corners[j][0] - f.a0) / (f.a1 - f.a0);
            st[i][1] = (corners[j][1] - f.b0) / (f.b1 - f.b0);
        }
        AddQuad(cell, group, p, st, argb, normal);
    }
}

// The five outward faces of a box standing on the floor (no bottom face), tiled.
inline void AddBox(MXVCell& cell, MXVTexGroup& group, const float mn[3], const float mx[3], uint32_t argb, float tile)
{
    const Face faces[5] = {
        {0, 1, 2, mn[0], -1, mn[1], mx[1], mn[2], mx[2]}, {0, 1, 2, mx[0], 1, mn[1], mx[1], mn[2], mx[2]},
        {1, 0, 2, mn[1], -1, mn[0], mx[0], mn[2], mx[2]}, {1, 0, 2, mx[1], 1, mn[0], mx[0], mn[2], mx[2]},
        {2, 0, 1, mx[2], 1, mn[0], mx[0], mn[1], mx[1]},
    };
    const float shades[5] = {0.75f, 0.65f, 0.7f, 0.6f, 0.8f};
    for (int i = 0; i < 5; ++i) {
        AddFace(cell, group, faces[i], nullptr, Shade(argb, shades[i], 255), tile);
    }
}

// A room's furniture: a column in the middle from floor to ceiling and three crates away from the
// south-west corner.
inline void AddFurniture(MXVCell& cell, MXVTexGroup& group, const float mn[3], const float mx[3], uint32_t argb)
{
    const float cx = (mn[0] + mx[0]) / 2, cy = (mn[1] + mx[1]) / 2;
    const float column[2][3] = {{cx - 20, cy - 20, mn[2]}, {cx + 20, cy + 20, mx[2]}};
    AddBox(cell, group, column[0], column[1], argb, 50.0f);
    const float crates[3][2] = {{mx[0] - 120, mn[1] + 60}, {mn[0] + 60, mx[1] - 120}, {mx[0] - 120, mx[1] - 120}};
    for (const auto& c : crates) {
        const float lo[3] = {c[0], c[1], mn[2]};
        const float hi[3] = {c[0] + 60, c[1] + 60, mn[2] + 60};
        AddBox(cell, group, lo, hi, argb, 30.0f);
    }
}

} // namespace worldDetail

inline LevelFixture BuildWorldLevel(const WorldLayout& layout)
{
    using namespace worldDetail;
    LevelFixture f;
    f.map = layout.map;
    f.mxv.textures = {"checker.png", "panel.png"};
    const size_t n = layout.rooms.size();
    f.pbs.lists.resize(n);
    std::vector<std::vector<int>> links(n);
    for (const WorldDoor& d : layout.doors) {
        links[size_t(d.a)].push_back(d.b);
        links[size_t(d.b)].push_back(d.a);
    }
    bool anims = false;
    for (size_t r = 0; r < n; ++r) {
        const WorldRoom& room = layout.rooms[r];
        MXVGroup g;
        g.name = room.name;
        for (int k = 0; k < 3; ++k) {
            const float a = room.min[k], b = room.max[k];
            const int fk = k == 0 ? 0 : (k == 1 ? 2 : 1);
            g.centre[size_t(fk)] = (a + b) / 2;
            g.half[size_t(fk)] = (b - a) / 2;
        }
        MXVCell cell;
        MXVTexGroup walls;
        walls.texture = room.texture;
        // Faces: -x, +x, -y, +y (walls), -z (floor), +z (ceiling); each faces inwards.
        const float* mn = room.min;
        const float* mx = room.max;
        const Face faces[6] = {
            {0, 1, 2, mn[0], 1, mn[1], mx[1], mn[2], mx[2]}, {0, 1, 2, mx[0], -1, mn[1], mx[1], mn[2], mx[2]},
            {1, 0, 2, mn[1], 1, mn[0], mx[0], mn[2], mx[2]}, {1, 0, 2, mx[1], -1, mn[0], mx[0], mn[2], mx[2]},
            {2, 0, 1, mn[2], 1, mn[0], mx[0], mn[1], mx[1]}, {2, 0, 1, mx[2], -1, mn[0], mx[0], mn[1], mx[1]},
        };
        const float shades[6] = {0.95f, 0.85f, 0.9f, 0.8f, 0.6f, 0.7f};
        for (int fi = 0; fi < 6; ++fi) {
            const Face& face = faces[fi];
            float hole[4];
            const float* holePtr = nullptr;
            for (const WorldDoor& d : layout.doors) {
                if ((d.a == int(r) || d.b == int(r)) && face.k == d.axis && face.c == d.at) {
                    hole[0] = d.u0;
                    hole[1] = d.u1;
                    hole[2] = d.z0;
                    hole[3] = d.z1;
                    holePtr = hole;
                }
            }
            AddFace(cell, walls, face, holePtr, Shade(room.argb, shades[fi], 255), layout.furnished ? 50.0f : 0.0f);
        }
        if (layout.furnished) {
            AddFurniture(cell, walls, mn, mx, room.argb);
        }
        cell.texGroups.push_back(walls);
        g.cells.push_back(cell);
        if (room.translucentPanel) {
            MXVCell panelCell;
            panelCell.flags = 1;
            MXVTexGroup panel;
            panel.texture = 1;
            const float y = (mn[1] + mx[1]) / 2;
            const Face front{1, 0, 2, y, -1, mn[0] + 40, mx[0] - 40, mn[2] + 20, mx[2] - 60};
            const Face back{1, 0, 2, y, 1, mn[0] + 40, mx[0] - 40, mn[2] + 20, mx[2] - 60};
            AddFace(panelCell, panel, front, nullptr, 0x80ff8040u);
            AddFace(panelCell, panel, back, nullptr, 0x80ff8040u);
            panelCell.texGroups.push_back(panel);
            g.cells.push_back(panelCell);
        }
        if (room.animation) {
            MXVPolyAnim anim;
            anim.frames = 2;
            anim.vertices = {0, 1, 2, 3};
            g.anims.push_back({anim});
            anims = true;
        }
        // Group portals and movement portals of the room's doorways.
        for (const WorldDoor& d : layout.doors) {
            if (d.a != int(r) && d.b != int(r)) {
                continue;
            }
            const int target = d.a == int(r) ? d.b : d.a;
            // The portal's plane faces into this room: for the lower room (a) the inside is below.
            const float sign = d.a == int(r) ? -1.0f : 1.0f;
            float nrm[3] = {0, 0, 0};
            nrm[d.axis] = sign;
            const LevelVec normal = File(nrm[0], nrm[1], nrm[2]);
            MXVPortal portal;
            for (int i = 0; i < 4; ++i) {
                const float u = (i == 1 || i == 2) ? d.u1 : d.u0;
                const float z = i >= 2 ? d.z1 : d.z0;
                portal.points.push_back(d.axis == 0 ? File(d.at, u, z) : File(u, d.at, z));
            }
            portal.planes.push_back(MXVPortalPlane{1, normal, -sign * d.at});
            portal.tree.value = uint16_t(target);
            g.portals.push_back(portal);
            g.neighbours.push_back(uint16_t(target));
            std::vector<BSPNodeRecord> outline(4);
            const int ku = d.axis == 0 ? 1 : 0;
            const float lows[2] = {d.u0, d.z0};
            const float highs[2] = {d.u1, d.z1};
            for (int i = 0; i < 4; ++i) {
                float v[3] = {0, 0, 0};
                const int axis = i < 2 ? ku : 2;
                v[axis] = (i & 1) == 0 ? 1.0f : -1.0f;
                outline[size_t(i)].normal = File(v[0], v[1], v[2]);
                outline[size_t(i)].d = (i & 1) == 0 ? -lows[i / 2] : highs[i / 2];
                outline[size_t(i)].front = i < 3 ? i + 1 : 0;
            }
            f.pbs.lists[r].push_back(PBSPortal{uint16_t(target), normal, -sign * d.at, outline});
        }
        // Visibility by doorway distance (breadth-first).
        std::vector<int> dist(n, -1);
        std::vector<int> queue{int(r)};
        dist[r] = 0;
        for (size_t q = 0; q < queue.size(); ++q) {
            for (int next : links[size_t(queue[q])]) {
                if (dist[size_t(next)] < 0) {
                    dist[size_t(next)] = dist[size_t(queue[q])] + 1;
                    queue.push_back(next);
                }
            }
        }
        g.soundDistances.resize(n);
        for (size_t h = 0; h < n; ++h) {
            if (h != r && dist[h] >= 0 && dist[h] <= layout.visibleDoorways) {
                g.visible.push_back(uint16_t(h));
            }
            g.soundDistances[h] = dist[h] < 0 ? 10000.0f : float(dist[h]) * 400.0f;
        }
        f.mxv.groups.push_back(g);
        f.bsp.trees.push_back(BoxTree(File(mn[0], mn[1], mn[2]), File(mx[0], mx[1], mx[2])));
    }
    if (anims) {
        f.mxv.anims = true;
        f.mxv.sequences = {{0, 1}};
    }
    f.mxv.starts.push_back(MXVPlayerStart{File(0, 0, 0), {0, 0, 1}, {0, 1, 0}, 0, 0});
    return f;
}

inline WorldRoom MakeRoom(const std::string& name, float x0, float y0, uint32_t argb)
{
    WorldRoom room;
    room.name = name;
    room.min[0] = x0;
    room.min[1] = y0;
    room.min[2] = -100;
    room.max[0] = x0 + 400;
    room.max[1] = y0 + 400;
    room.max[2] = 100;
    room.argb = argb;
    return room;
}

inline WorldLayout WorldLevelLayout()
{
    WorldLayout layout;
    layout.rooms.push_back(MakeRoom("hall", -200, -200, 0xffffffffu));
    layout.rooms.push_back(MakeRoom("east", 200, -200, 0xffc0ffc0u));
    layout.rooms.push_back(MakeRoom("north", -200, 200, 0xffc0c0ffu));
    layout.rooms.push_back(MakeRoom("far", 200, 200, 0xffffe0a0u));
    layout.rooms.push_back(MakeRoom("west", -600, -200, 0xffffc0c0u));
    layout.rooms[3].translucentPanel = true;
    layout.rooms[2].animation = true;
    layout.doors.push_back(WorldDoor{0, 1, 0, 200, -60, 60});
    layout.doors.push_back(WorldDoor{0, 2, 1, 200, -60, 60});
    layout.doors.push_back(WorldDoor{1, 3, 1, 200, 340, 460});
    layout.doors.push_back(WorldDoor{2, 3, 0, 200, 340, 460});
    layout.doors.push_back(WorldDoor{4, 0, 0, -200, -60, 60});
    return layout;
}

inline LevelFixture WorldLevel()
{
    return BuildWorldLevel(WorldLevelLayout());
}

inline LevelFixture WorldGridLevel(int side, bool furnished = false)
{
    WorldLayout layout;
    layout.map = furnished ? "furnished" : "grid";
    layout.furnished = furnished;
    layout.visibleDoorways = 3;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const uint32_t tint = 0xff000000u | (uint32_t(128 + (x * 37) % 128) << 16) |
                                  (uint32_t(128 + (y * 53) % 128) << 8) | uint32_t(128 + ((x + y) * 29) % 128);
            layout.rooms.push_back(
                MakeRoom("room" + std::to_string(y * side + x), float(x) * 400.0f, float(y) * 400.0f, tint));
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int r = y * side + x;
            if (x + 1 < side) {
                const float cy = float(y) * 400.0f + 200.0f;
                layout.doors.push_back(WorldDoor{r, r + 1, 0, float(x + 1) * 400.0f, cy - 60, cy + 60});
            }
            if (y + 1 < side) {
                const float cx = float(x) * 400.0f + 200.0f;
                layout.doors.push_back(WorldDoor{r, r + side, 1, float(y + 1) * 400.0f, cx - 60, cx + 60});
            }
        }
    }
    return BuildWorldLevel(layout);
}

// Puts the level's files and its two textures into the package.
template <typename Pak>
void AddWorldLevelFiles(Pak& pak, const LevelFixture& f)
{
    const std::string base = "levels/" + f.map + "/" + f.map;
    pak.Add(base + ".mxv", WriteMXV(f.mxv));
    pak.Add(base + ".bsp", WriteBSP(f.bsp));
    pak.Add(base + ".PBS", WritePBS(f.pbs));
    pak.Add("levels/" + f.map + "/textures/checker.png", CheckerPNG(230, 150));
    pak.Add("levels/" + f.map + "/textures/panel.png", CheckerPNG(255, 200));
}

// A view at eye looking along the heading (degrees, 0 = +x, 90 = +y, level), of width x height.
inline void SetupWorldView(zadRenderView& view, const zadVec3& eye, float headingDegrees, int32 width = 640,
                           int32 height = 360)
{
    // The camera looks along +y before rotation; the quaternion turns it by 90 - heading about +z.
    const float radians = (90.0f - headingDegrees) * 3.14159265f / 180.0f;
    view.m_origin = eye;
    view.m_rotation = zadQuat(radians, 0.0f, 0.0f, 1.0f);
    view.SetViewport(width, height);
    view.SetFov(74.0f);
    view.m_zNear = 1.0f;
    view.m_zFar = 10000.0f;
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// Water of the loaded level: room 1 a surface at z = -40 (blue-green), room 2 wholly under water.
inline void WorldLevel_SetWater(zadCorvathLevel& level)
{
    level.m_groups[1].m_waterType = 1;
    level.m_groups[1].m_fWaterLevel = -40.0f;
    level.m_groups[1].m_waterColour = 0xffa06020u; // R 0x20, G 0x60, B 0xa0, A 0xff
    level.m_groups[2].m_waterType = 2;
    level.m_groups[2].m_waterColour = 0xff804010u;
}

// The spawn choice's fixture, for a level loaded from RoomRowLevel(4) (levelWriter.h: four rooms
// in a row, each seeing itself and its neighbours only): player starts given with their rooms,
// and mine positions. SpawnFixtureStarts(n) spreads 1, 3 or 12 starts over the rooms: 1 in room
// 0; 3 in rooms 0, 2 and 3, 600 units apart; 12 as three in each room, 60 units apart across it.
struct SpawnStart {
    zadVec3 position;
    int16 group = 0;
};

inline std::vector<SpawnStart> SpawnFixtureStarts(int count)
{
    std::vector<SpawnStart> starts;
    if (count == 1) {
        starts.push_back({zadVec3(0, 0, 0), 0});
    } else if (count == 3) {
        starts = {{zadVec3(0, 0, 0), 0}, {zadVec3(600, 0, 0), 2}, {zadVec3(1200, 0, 0), 3}};
    } else {
        for (int16 room = 0; room < 4; ++room) {
            for (int k = -1; k <= 1; ++k) {
                starts.push_back({zadVec3(200.0f * room, 60.0f * k, 0), room});
            }
        }
    }
    return starts;
}

// Replaces the level's player starts (facing +y, up +z).
inline void SpawnFixture_SetStarts(zadCorvathLevel& level, const std::vector<SpawnStart>& starts)
{
    level.m_playerStarts.Init(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        zadCorvathPlayerStart& start = level.m_playerStarts[i];
        start.m_position = starts[i].position;
        start.m_direction = zadVec3(0, 1, 0);
        start.m_direction2 = zadVec3(0, 0, 1);
        start.m_group = starts[i].group;
    }
}

} // namespace zadTest

