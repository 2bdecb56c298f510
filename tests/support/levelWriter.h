// The level files of the tests, benchmarks and fuzz seeds, written from plain structs: one
// function per file kind (WriteMXV, WriteBSP, WritePBS, WriteTRG, WriteZON, WriteMSG; the text
// files TXT and MIS are plain strings), the fixtures "box" and "two rooms" (the trigger kinds:
// DoorTriggers, BoxAreas, the messages and texts of LevelTexts), generators of large levels and
// trigger files, and per kind a table of malformed variants that a reader must refuse.
// Everything is in level-file axes (y and z exchanged against the world) and little-endian.
// STP, TEL and GF (restart points, teleporters, external forces) with the "flight" fixture; PIC
// (regeneration points) and BGO (background objects) with their malformed variants.
// Later level issues add their kinds here.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zadTest {

// ---- bytes ------------------------------------------------------------------------------------------

class LevelBytes {
public:
    // The other writers end here or append to m_bytes directly, so the string grows strictly in
    // call order and m_bytes.size() is always the offset of the next byte. WriteMXV relies on that
    // for its marks, and the damage tables rely on it for their fixed offsets.
    void U8(uint8_t v) { m_bytes.push_back(char(v)); }
    void U16(uint16_t v)
    {
        // The low byte goes first by shifting, not by copying memory, so the result is the same on
        // any host: 0x1234 becomes 34 12. U32 is built from two such halves, low half first, so
        // 0x11223344 becomes 44 33 22 11.
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void S16(int16_t v) { U16(uint16_t(v)); }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void S32(int32_t v) { U32(uint32_t(v)); }
    // The bits are copied unchanged, so NaN, the infinities and values such as 3e38 reach the file
    // exactly as set; the non-finite variants depend on this. 1.0f has the bits 0x3f800000 and is
    // written as 00 00 80 3f.
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Vec3(const std::array<float, 3>& v)
    {
        F32(v[0]);
        F32(v[1]);
        F32(v[2]);
    }
    // Writes the characters and one closing zero, with no length in front. An empty string
    // therefore still takes one byte, and "wall.png" takes nine; offsets computed by hand past a
    // string must count that byte.
    void String(const std::string& s)
    {
        m_bytes += s;
        U8(0);
    }
    void Zeros(size_t n) { m_bytes.append(n, '\0'); }
    void Header(int32_t version, const char* magic = "TYMO")
    {
        // Exactly four characters are taken, without a terminator, so magic must point to at least
        // four. With the version the header is 8 bytes long, which is why the record count stands
        // at offset 8 in the kinds whose count comes first and why the cuts and byte patches below
        // start there.
        m_bytes.append(magic, 4);
        S32(version);
    }
    std::string m_bytes;
};

typedef std::array<float, 3> LevelVec;

// ---- BSP and PBS --------------------------------------------------------------------------------------------

struct BSPNodeRecord {
    // One node takes 28 bytes: the normal (12), d (4), two child indices (8) and four colour
    // bytes. The plane is normal . p + d = 0, with the front side where the sum is positive.
    LevelVec normal{0, 0, 0};
    float d = 0;
    // front and back are indices into the same node list. Node 0 is the root and so can't be a
    // child, which leaves 0 free to mean that there is no child; the last node of a BoxTree chain
    // ends this way.
    int32_t front = 0;
    int32_t back = 0;
    std::array<uint8_t, 4> colour{10, 20, 30, 40};
};

struct BSPFile {
    int32_t version = 1;
    std::vector<std::vector<BSPNodeRecord>> trees; // one node list per group
};

struct PBSPortal {
    // target is the index of the group behind the portal. The plane uses the same form as the BSP
    // nodes, and the tree outlines the opening within that plane; it is written with
    // WriteNodeList, so its child indices follow the BSP rules.
    uint16_t target = 0;
    LevelVec normal{0, 0, 0};
    float d = 0;
    std::vector<BSPNodeRecord> tree;
};

struct PBSFile {
    int32_t version = 1;
    std::vector<std::vector<PBSPortal>> lists; // one portal list per group
};

inline void WriteNodeList(LevelBytes& out, const std::vector<BSPNodeRecord>& nodes)
{
    // The count is narrowed to 16 bits while the loop writes every node, so a list of more than
    // 65535 nodes would give a file whose count and contents disagree. An empty list writes just
    // the zero count, which the "tree without nodes" variants use.
    out.U16(uint16_t(nodes.size()));
    for (const BSPNodeRecord& n : nodes) {
        out.Vec3(n.normal);
        out.F32(n.d);
        out.S32(n.front);
        out.S32(n.back);
        for (uint8_t c : n.colour) {
            out.U8(c);
        }
    }
}

inline std::string WriteBSP(const BSPFile& bsp)
{
    LevelBytes out;
    out.Header(bsp.version);
    // The group count is signed and takes the bytes 8 and 9, so setting the top bit of byte 9
    // makes it negative; MalformedBSP does this. The first tree's node count follows at offset 10.
    out.S16(int16_t(bsp.trees.size()));
    for (const auto& tree : bsp.trees) {
        WriteNodeList(out, tree);
    }
    return out.m_bytes;
}

inline std::string WritePBS(const PBSFile& pbs)
{
    LevelBytes out;
    out.Header(pbs.version);
    // There is one list per group, and a group without portals still needs its empty list: it is
    // written as a zero count. That is why the fixtures without portals resize lists to the number
    // of groups instead of leaving it empty.
    out.S16(int16_t(pbs.lists.size()));
    for (const auto& list : pbs.lists) {
        out.U16(uint16_t(list.size()));
        for (const PBSPortal& p : list) {
            out.U16(p.target);
            out.Vec3(p.normal);
            out.F32(p.d);
            WriteNodeList(out, p.tree);
        }
    }
    return out.m_bytes;
}

// The six walls of the box min..max (file axes) as a chain of front children: inside is open.
inline std::vector<BSPNodeRecord> BoxTree(const LevelVec& min, const LevelVec& max)
{
    std::vector<BSPNodeRecord> nodes;
    // Each axis gives two planes that face into the box. For min -100 the low plane is x + 100,
    // which is 100 at x = 0 (in front) and -50 at x = -150 (behind). For max 100 the high plane is
    // -x + 100, again positive inside.
    for (int axis = 0; axis < 3; ++axis) {
        BSPNodeRecord low;
        low.normal[axis] = 1;
        low.d = -min[axis];
        BSPNodeRecord high;
        high.normal[axis] = -1;
        high.d = max[axis];
        nodes.push_back(low);
        nodes.push_back(high);
    }
    // Links node i to node i + 1 on the front side, stopping before the last, so the six nodes run
    // 0 to 5 and node 5 keeps front 0. Every back stays 0. A point in front of all six planes
    // passes down the whole chain.
    for (size_t i = 0; i + 1 < nodes.size(); ++i) {
        nodes[i].front = int32_t(i + 1);
    }
    return nodes;
}

// ---- MXV ----------------------------------------------------------------------------------------------------

struct MXVVertex {
    // In the file a vertex takes 32 bytes: position, four zero bytes, argb, four zero bytes, u and
    // v. The two gaps are put in by WriteMXV and have no field here.
    LevelVec position{0, 0, 0};
    uint32_t argb = 0xffffffffu;
    float u = 0, v = 0;
};

struct MXVTriangle {
    // The indices count within the triangle's own cell, not within the group: a box cell has the
    // vertices 0 to 7, so 8 is the first bad index. They are signed, which is what lets a variant
    // hold -2.
    std::array<int16_t, 3> index{0, 0, 0};
    LevelVec normal{0, 0, 1};
};

struct MXVTexGroup {
    int16_t texture = 0;
    std::vector<MXVTriangle> triangles;
};

struct MXVCell {
    uint16_t flags = 0;
    std::vector<MXVVertex> vertices;
    std::vector<MXVTexGroup> texGroups;
};

struct MXVVisNode {
    // The value is the index of the group the node stands for. The node owns its children by
    // value, so copying a portal copies its whole visibility tree.
    uint16_t value = 0;
    std::vector<MXVVisNode> children;
};

struct MXVPortalPlane {
    // After these 20 bytes WriteMXV adds four pairs of a float and an integer as filler, so a
    // plane takes 52 bytes in the file.
    uint32_t value = 0;
    LevelVec normal{0, 0, 0};
    float d = 0;
};

struct MXVPortal {
    std::vector<LevelVec> points;
    std::vector<MXVPortalPlane> planes;
    MXVVisNode tree;
};

struct MXVLightCell {
    LevelVec origin{0, 0, 0};
    // The grid's size in points along each axis. The writer puts x * y * z pairs of numbers after
    // the values, so these three fields alone decide how long the record is. A 2 by 1 by 1 grid
    // brings two pairs, or 8 bytes.
    uint16_t x = 1, y = 1, z = 1;
    std::vector<int16_t> values;
};

struct MXVPolyAnim {
    uint16_t firstValue = 0;
    // The number of frames times the number of vertices gives the pairs that follow in the file: 2
    // frames of 2 vertices are 4 pairs of 8 bytes, 32 bytes in all.
    uint16_t frames = 1;
    std::vector<uint16_t> vertices;
};

struct MXVGroup {
    std::string name;
    LevelVec centre{0, 0, 0};
    LevelVec half{0, 0, 0};
    std::vector<MXVCell> cells;
    std::vector<MXVPortal> portals;
    std::vector<uint16_t> neighbours;
    std::vector<uint16_t> visible;
    std::vector<uint16_t> third;
    // May be shorter than the number of groups: the writer fills the missing entries with 0, and
    // ignores entries past the last group, so the matrix in the file is always square.
    std::vector<float> soundDistances; // one per group
    std::vector<MXVLightCell> lightCells;
    LevelVec up{0, 1, 0}; // file axes
    uint32_t colour = 0xff204080u;
    std::vector<std::vector<MXVPolyAnim>> anims; // per cell, when the file has animations
};

struct MXVPlayerStart {
    LevelVec position{0, 0, 0};
    LevelVec direction{0, 0, 1};
    LevelVec direction2{0, 1, 0};
    int16_t group = 0;
    int16_t value = 0;
};

struct MXVLink {
    // group, cell and anim together name one animation, counted from 0 in each step. The malformed
    // variants expect a link to an absent animation, and a second link to the same one, to be
    // refused.
    uint16_t group = 0, cell = 0, anim = 0, value = 0, next = 0;
};

struct MXVFile {
    int32_t version = 3;
    std::vector<std::string> textures;
    std::vector<MXVGroup> groups;
    std::vector<MXVPlayerStart> starts;
    // Each of these switches writes a 16-bit 1 or 0, and the section's data follows only after a
    // 1. Filling lightCells, up, anims or linkRecords without setting its switch therefore has no
    // effect on the bytes.
    bool lightCells = false;
    float cellSpacing = 64;
    bool upVectors = false;
    bool anims = false;
    std::vector<std::vector<uint16_t>> sequences;
    bool colours = false;
    bool links = false;
    std::vector<MXVLink> linkRecords;
};

// Writes the node before its children, so the tree can be read back in one pass from the child
// counts alone. It calls itself once per level, so the stack depth is the depth of the tree: over
// a thousand calls for the "deep visibility tree" variant.
inline void WriteVisNode(LevelBytes& out, const MXVVisNode& node)
{
    out.Zeros(2);
    out.U16(node.value);
    out.U16(uint16_t(node.children.size()));
    for (const MXVVisNode& child : node.children) {
        WriteVisNode(out, child);
    }
}

// marks, when given, gets the offsets of the counts and indices the damage tables change, by
// name ("portal count 1": group 1's portal count; see DamagedCountMXV).
inline std::string WriteMXV(const MXVFile& mxv, std::map<std::string, size_t>* marks = nullptr)
{
    LevelBytes out;
    // Must be called right before the write whose place it records, since it stores the present
    // length of the output. emplace keeps the first entry of a name, so where a group has several
    // portals or neighbours the mark points at the first one.
    const auto mark = [&out, marks](const std::string& name) {
        if (marks != nullptr) {
            marks->emplace(name, out.m_bytes.size());
        }
    };
    out.Header(mxv.version);
    out.S16(int16_t(mxv.textures.size()));
    for (const std::string& t : mxv.textures) {
        out.String(t);
    }
    out.S16(int16_t(mxv.groups.size()));
    for (const MXVGroup& g : mxv.groups) {
        // The first pass over the groups writes only their cells; names, bounds and portals come
        // in a second pass after all geometry. Both passes must run over the same groups in the
        // same order, as the file holds no group number.
        out.U16(uint16_t(g.cells.size()));
        for (const MXVCell& c : g.cells) {
            out.Zeros(2);
            out.U16(c.flags);
            // The vertex count is a signed 16-bit number, so one cell can hold up to 32767
            // vertices before its count turns negative. A group can still pass 65536 vertices by
            // having several cells, as one of the malformed variants does.
            out.S16(int16_t(c.vertices.size()));
            for (const MXVVertex& v : c.vertices) {
                out.Vec3(v.position);
                out.Zeros(4);
                out.U32(v.argb);
                out.Zeros(4);
                out.F32(v.u);
                out.F32(v.v);
            }
            out.S16(int16_t(c.texGroups.size()));
            for (const MXVTexGroup& t : c.texGroups) {
                // A texture group starts with 10 bytes: six zeros, the texture index and the
                // triangle count. Each triangle then takes 20: three indices, two zero bytes and
                // the normal.
                out.Zeros(6);
                out.S16(t.texture);
                out.S16(int16_t(t.triangles.size()));
                for (const MXVTriangle& tri : t.triangles) {
                    for (int16_t i : tri.index) {
                        out.S16(i);
                    }
                    out.Zeros(2);
                    out.Vec3(tri.normal);
                }
            }
        }
    }
    out.Zeros(2);
    for (const MXVGroup& g : mxv.groups) {
        out.String(g.name);
        out.Vec3(g.centre);
        out.Vec3(g.half);
        // The loop variable is a reference into the vector, so its address minus data() is the
        // group's index. If the loop took the groups by value, this subtraction would be
        // meaningless and the mark names wrong.
        mark("portal count " + std::to_string(&g - mxv.groups.data()));
        out.S16(int16_t(g.portals.size()));
        for (const MXVPortal& p : g.portals) {
            out.U16(uint16_t(p.points.size()));
            for (const LevelVec& q : p.points) {
                out.Vec3(q);
            }
            out.U16(uint16_t(p.planes.size()));
            for (const MXVPortalPlane& pl : p.planes) {
                out.U32(pl.value);
                out.Vec3(pl.normal);
                out.F32(pl.d);
                for (int k = 0; k < 4; ++k) {
                    // Fixed filler in place of real data: the pairs are (0, 0), (1, 1), (2, 2) and
                    // (3, 3) for every plane.
                    out.F32(float(k));
                    out.U32(uint32_t(k));
                }
            }
        }
    }
    for (const MXVGroup& g : mxv.groups) {
        for (const MXVPortal& p : g.portals) {
            mark("visibility tree group " + std::to_string(&g - mxv.groups.data()));
            // The root is written here and not by WriteVisNode because it lacks the two zero bytes
            // that come before every deeper node. Using WriteVisNode for the root would shift the
            // rest of the file by two bytes per portal.
            out.U16(p.tree.value);
            mark("visibility node count " + std::to_string(&g - mxv.groups.data()));
            out.U16(uint16_t(p.tree.children.size()));
            for (const MXVVisNode& child : p.tree.children) {
                WriteVisNode(out, child);
            }
        }
    }
    // Pointers to members let one loop write the three group lists, which share a layout. The
    // order of this table is the order in the file, and listNames must stay in step with it, since
    // the damage table finds its places by names such as "third count 1".
    const std::vector<uint16_t> MXVGroup::*lists[3] = {&MXVGroup::neighbours, &MXVGroup::visible, &MXVGroup::third};
    const char* const listNames[3] = {"neighbour", "visibility", "third"};
    for (int l = 0; l < 3; ++l) {
        // Each of the three lists is preceded by a zero block of 16 bytes per group, written once
        // for the whole list and not per group: 32 bytes for the two rooms.
        out.Zeros(16 * mxv.groups.size());
        for (const MXVGroup& g : mxv.groups) {
            const std::string group = std::to_string(&g - mxv.groups.data());
            mark(std::string(listNames[l]) + " count " + group);
            out.U16(uint16_t((g.*lists[l]).size()));
            for (uint16_t v : g.*lists[l]) {
                mark(std::string(listNames[l]) + " index " + group);
                out.U16(v);
            }
        }
    }
    // A full matrix, one row per group with one distance to each group, itself included. No count
    // is written, as the size follows from the group count: two groups give 4 floats, or 16 bytes.
    for (const MXVGroup& g : mxv.groups) {
        for (size_t h = 0; h < mxv.groups.size(); ++h) {
            out.F32(h < g.soundDistances.size() ? g.soundDistances[h] : 0.0f);
        }
    }
    out.U16(mxv.lightCells ? 1 : 0);
    if (mxv.lightCells) {
        out.F32(mxv.cellSpacing);
        for (const MXVGroup& g : mxv.groups) {
            const std::string group = std::to_string(&g - mxv.groups.data());
            mark("light cell count " + group);
            out.U16(uint16_t(g.lightCells.size()));
            for (const MXVLightCell& c : g.lightCells) {
                out.Vec3(c.origin);
                mark("light grid size " + group);
                // The file wants the grid size in the order x, z, y, unlike the struct. The "light
                // grid size" mark before it points at x, so the "huge light grid" damage changes
                // the x size alone.
                out.U16(c.x);
                out.U16(c.z);
                out.U16(c.y);
                mark("light value count " + group);
                out.U16(uint16_t(c.values.size()));
                for (int16_t v : c.values) {
                    out.S16(v);
                }
                // Filler with one pair per grid point, i and -i, so that neighbouring points
                // differ. The count isn't written separately: it is the product of the three sizes
                // above.
                for (int i = 0; i < c.x * c.y * c.z; ++i) {
                    out.S16(int16_t(i));
                    out.S16(int16_t(-i));
                }
            }
            // The colours are written once per group, after all its light cells, and sized by the
            // first cell's grid only. A group without light cells has no such block, so the check
            // also keeps the access to element 0 valid.
            if (!g.lightCells.empty()) {
                const MXVLightCell& first = g.lightCells[0];
                for (int i = 0; i < first.x * first.y * first.z; ++i) {
                    out.U32(0x00000000u); // complemented: white, opaque
                }
            }
        }
    }
    mark("player start count");
    out.U16(uint16_t(mxv.starts.size()));
    for (const MXVPlayerStart& s : mxv.starts) {
        out.Vec3(s.position);
        out.Vec3(s.direction);
        out.Vec3(s.direction2);
        // Marks are numbered by player start here, not by group as in the sections above: "player
        // start group 1" is the group field of the second start.
        mark("player start group " + std::to_string(&s - mxv.starts.data()));
        out.S16(s.group);
        out.S16(s.value);
    }
    out.U16(mxv.upVectors ? 1 : 0);
    if (mxv.upVectors) {
        for (const MXVGroup& g : mxv.groups) {
            out.Vec3(g.up);
        }
    }
    out.U16(mxv.anims ? 1 : 0);
    if (mxv.anims) {
        // The sequences come before the animations of the cells and belong to the whole level.
        // Each has four zero bytes, a length and that many frame numbers; no sequences at all
        // still write a zero count.
        out.U16(uint16_t(mxv.sequences.size()));
        for (const auto& seq : mxv.sequences) {
            out.Zeros(4);
            out.U16(uint16_t(seq.size()));
            for (uint16_t f : seq) {
                out.U16(f);
            }
        }
        for (const MXVGroup& g : mxv.groups) {
            // The loop runs over the cells, not over anims, because the file needs an animation
            // count for every cell. A cell past the end of anims takes the empty list and writes
            // 0, so a fixture may fill in just the cells it cares about.
            for (size_t c = 0; c < g.cells.size(); ++c) {
                const std::vector<MXVPolyAnim> none;
                const std::vector<MXVPolyAnim>& anims = c < g.anims.size() ? g.anims[c] : none;
                out.U16(uint16_t(anims.size()));
                for (const MXVPolyAnim& a : anims) {
                    out.U16(a.firstValue);
                    out.U16(a.frames);
                    out.U16(uint16_t(a.vertices.size()));
                    for (uint16_t v : a.vertices) {
                        out.U16(v);
                    }
                    mark("animation frames " + std::to_string(&g - mxv.groups.data()));
                    // Filler pairs (0, 1), (1, 2), (2, 3) and so on, one per frame and vertex.
                    // Read as floats, such small integers are tiny finite numbers, so they pass as
                    // texture coordinates until a test overwrites one.
                    for (size_t i = 0; i < size_t(a.frames) * a.vertices.size(); ++i) {
                        out.U32(uint32_t(i));
                        out.U32(uint32_t(i + 1));
                    }
                }
            }
        }
    }
    out.U16(mxv.colours ? 1 : 0);
    if (mxv.colours) {
        for (const MXVGroup& g : mxv.groups) {
            out.U32(g.colour);
        }
    }
    out.U16(mxv.links ? 1 : 0);
    if (mxv.links) {
        out.U16(uint16_t(mxv.linkRecords.size()));
        for (const MXVLink& l : mxv.linkRecords) {
            out.U16(l.group);
            out.U16(l.cell);
            out.U16(l.anim);
            out.U16(l.value);
            out.U16(l.next);
        }
    }
    return out.m_bytes;
}

// ---- fixtures -------------------------------------------------------------------------------------------------

struct LevelFixture {
    std::string map;
    MXVFile mxv;
    BSPFile bsp;
    PBSFile pbs;
    // Further files of the map by extension ("stp", "tel", "gf"), written as they stand.
    std::vector<std::pair<std::string, std::string>> extraFiles;
};

// The eight corners and twelve triangles (two per face) of the box min..max in one cell.
inline MXVCell BoxCell(const LevelVec& min, const LevelVec& max, int16_t texture)
{
    MXVCell cell;
    // The bits of i pick the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is binary
    // 101, so it lies at max x, min y, max z. The texture coordinates reuse the x and y bits,
    // which gives corner 5 u = 1 and v = 0.
    for (int i = 0; i < 8; ++i) {
        MXVVertex v;
        v.position = {(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
        v.u = float(i & 1);
        v.v = float((i >> 1) & 1);
        cell.vertices.push_back(v);
    }
    // Faces as corner quads: -x, +x, -y, +y, -z, +z.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    // The normals point into the box, since the rooms are seen from inside. The corner order of
    // the faces agrees: for face -x, (corner 2 - corner 0) x (corner 6 - corner 0) points along
    // +x. Reversing a quad means reversing its normal as well.
    const LevelVec normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    MXVTexGroup group;
    group.texture = texture;
    // Each quad a, b, c, d is split along a-c into the triangles a, b, c and a, c, d. Face f
    // therefore owns the triangles 2f and 2f + 1; triangle 4, which one damaged variant changes,
    // is the first of face -y.
    for (int f = 0; f < 6; ++f) {
        group.triangles.push_back({{int16_t(faces[f][0]), int16_t(faces[f][1]), int16_t(faces[f][2])}, normals[f]});
        group.triangles.push_back({{int16_t(faces[f][0]), int16_t(faces[f][2]), int16_t(faces[f][3])}, normals[f]});
    }
    cell.texGroups.push_back(group);
    return cell;
}

// Derives the centre and half size from the two corners, so the bounds always fit the geometry:
// 100..300 gives centre 200 and half 100. Portals, lists and sound distances stay empty for the
// caller to fill in.
inline MXVGroup BoxGroup(const std::string& name, const LevelVec& min, const LevelVec& max, int16_t texture)
{
    MXVGroup g;
    g.name = name;
    for (int k = 0; k < 3; ++k) {
        g.centre[k] = (min[k] + max[k]) / 2;
        g.half[k] = (max[k] - min[k]) / 2;
    }
    g.cells.push_back(BoxCell(min, max, texture));
    return g;
}

// "box": one group from -100 to 100 on every axis, 12 triangles, a 6-node BSP chain, a portal
// file without portals and one player start.
inline LevelFixture BoxLevel()
{
    LevelFixture f;
    f.map = "box";
    f.mxv.textures = {"wall.png"};
    f.mxv.groups.push_back(BoxGroup("box", {-100, -100, -100}, {100, 100, 100}, 0));
    f.mxv.groups[0].soundDistances = {0};
    f.mxv.starts.push_back(MXVPlayerStart{{0, 10, 20}, {0, 0, 1}, {0, 1, 0}, 0, 7});
    f.bsp.trees.push_back(BoxTree({-100, -100, -100}, {100, 100, 100}));
    // One empty portal list for the one group, so that the portal file states as many groups as
    // the geometry and BSP files do.
    f.pbs.lists.resize(1);
    return f;
}

// "two rooms": group 0 spans x -100..100, group 1 x 100..300 (y, z -100..100); one portal each
// way at x = 100 with a 3-node outline tree; each sees the other; sound distance 200. A scale
// multiplies every length (player starts at x 0 and 200 times the scale).
inline LevelFixture TwoRoomsLevel(float scale = 1.0f)
{
    const float k = scale;
    LevelFixture f;
    f.map = "tworooms";
    f.mxv.textures = {"wall.png", "floor.metal.png"};
    f.mxv.groups.push_back(BoxGroup("west", {-100 * k, -100 * k, -100 * k}, {100 * k, 100 * k, 100 * k}, 0));
    f.mxv.groups.push_back(BoxGroup("east", {100 * k, -100 * k, -100 * k}, {300 * k, 100 * k, 100 * k}, 1));
    const std::vector<LevelVec> opening = {
        {100 * k, -50 * k, -50 * k}, {100 * k, 50 * k, -50 * k}, {100 * k, 50 * k, 50 * k}, {100 * k, -50 * k, 50 * k}};
    for (int g = 0; g < 2; ++g) {
        // Both portals share the opening, but each plane faces into its own room. From group 0 it
        // is -x + 100, positive for x < 100; from group 1 it is x - 100, positive for x > 100.
        MXVPortal portal;
        portal.points = opening;
        portal.planes.push_back(MXVPortalPlane{1, {g == 0 ? -1.0f : 1.0f, 0, 0}, g == 0 ? 100.0f * k : -100.0f * k});
        // With two groups, 1 - g is always the other one. The root of the tree names the group
        // behind the portal, and a child and a grandchild, both naming group 0, give the tree a
        // depth of three.
        portal.tree.value = uint16_t(1 - g);
        MXVVisNode child;
        child.value = 0;
        MXVVisNode grandChild;
        grandChild.value = 0;
        child.children.push_back(grandChild);
        portal.tree.children.push_back(child);
        f.mxv.groups[size_t(g)].portals.push_back(portal);
        f.mxv.groups[size_t(g)].neighbours = {uint16_t(1 - g)};
        f.mxv.groups[size_t(g)].visible = {uint16_t(1 - g)};
        f.mxv.groups[size_t(g)].soundDistances =
            g == 0 ? std::vector<float>{0, 200 * k} : std::vector<float>{200 * k, 0};
    }
    f.mxv.starts.push_back(MXVPlayerStart{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 0});
    f.mxv.starts.push_back(MXVPlayerStart{{200 * k, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0});
    f.bsp.trees.push_back(BoxTree({-100 * k, -100 * k, -100 * k}, {100 * k, 100 * k, 100 * k}));
    f.bsp.trees.push_back(BoxTree({100 * k, -100 * k, -100 * k}, {300 * k, 100 * k, 100 * k}));
    // The opening |y| <= 50 within the plane x = 100, outlined by three planes.
    std::vector<BSPNodeRecord> outline(3);
    // The planes bound y from both sides (y + 50 and -y + 50 are both positive for |y| < 50) and z
    // from below only. The third node keeps front 0 and ends the chain.
    outline[0].normal = {0, 1, 0};
    outline[0].d = 50 * k;
    outline[0].front = 1;
    outline[1].normal = {0, -1, 0};
    outline[1].d = 50 * k;
    outline[1].front = 2;
    outline[2].normal = {0, 0, 1};
    outline[2].d = 50 * k;
    f.pbs.lists.resize(2);
    // These movement portals repeat the planes of the group portals above, with the same signs and
    // scale. Moving the opening means changing both places, or the geometry file and the portal
    // file will disagree.
    f.pbs.lists[0].push_back(PBSPortal{1, {-1, 0, 0}, 100 * k, outline});
    f.pbs.lists[1].push_back(PBSPortal{0, {1, 0, 0}, -100 * k, outline});
    return f;
}

// "row": rooms boxes in a row along x, room g spanning x 200g - 100 .. 200g + 100 (y and z
// -100..100), joined by openings |y|, |z| <= 50 in the shared walls: a group portal with its
// bounds and a movement portal with a 4-plane outline tree each way. Every room sees itself and
// its neighbours (visibility list in that order: the room before, itself, the room after); the
// sound distance is 0 to itself and 200 per room further.
inline LevelFixture RoomRowLevel(int rooms)
{
    LevelFixture f;
    f.map = "row";
    f.mxv.textures = {"wall.png"};
    // Sized before the loop because each room adds its portals by index. rooms must be at least 1,
    // since the first player start always stands in group 0.
    f.pbs.lists.resize(size_t(rooms));
    // The opening within a plane x = const, in file axes (y and z exchanged; symmetric here).
    std::vector<BSPNodeRecord> outline(4);
    const LevelVec normals[4] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 4; ++i) {
        outline[size_t(i)].normal = normals[i];
        outline[size_t(i)].d = 50;
        // Chains the four planes as 0, 1, 2, 3; the last one gets front 0, which ends the chain,
        // instead of an index past the list.
        outline[size_t(i)].front = i < 3 ? i + 1 : 0;
    }
    for (int g = 0; g < rooms; ++g) {
        const float x0 = float(g) * 200.0f - 100.0f;
        MXVGroup group = BoxGroup("room" + std::to_string(g), {x0, -100, -100}, {x0 + 200, 100, 100}, 0);
        group.soundDistances.resize(size_t(rooms));
        for (int h = 0; h < rooms; ++h) {
            group.soundDistances[size_t(h)] = float(std::abs(h - g)) * 200.0f;
        }
        for (int side = 0; side < 2; ++side) {
            // Side 0 looks to the room before and side 1 to the room after. The first and the last
            // room skip the side that would leave the row, so they get one portal and one
            // neighbour, and a row of one room gets none.
            const int target = side == 0 ? g - 1 : g + 1;
            if (target < 0 || target >= rooms) {
                continue;
            }
            const float x = side == 0 ? x0 : x0 + 200;
            MXVPortal portal;
            portal.points = {{x, -50, -50}, {x, 50, -50}, {x, 50, 50}, {x, -50, 50}};
            // Facing into the room: the movement portal is crossed from its front to its back.
            const float nx = side == 0 ? 1.0f : -1.0f;
            // The distance -nx * x puts the plane on the wall. Room 1 spans 100..300: at its low
            // wall nx = 1 and d = -100, at its high wall nx = -1 and d = 300. The centre x = 200
            // gives 100 for both, so it lies in front of each.
            portal.planes.push_back(MXVPortalPlane{1, {nx, 0, 0}, -nx * x});
            portal.tree.value = uint16_t(target);
            group.portals.push_back(portal);
            group.neighbours.push_back(uint16_t(target));
            f.pbs.lists[size_t(g)].push_back(PBSPortal{uint16_t(target), {nx, 0, 0}, -nx * x, outline});
        }
        for (int h = g - 1; h <= g + 1; ++h) {
            if (h >= 0 && h < rooms) {
                group.visible.push_back(uint16_t(h));
            }
        }
        f.mxv.groups.push_back(group);
        f.bsp.trees.push_back(BoxTree({x0, -100, -100}, {x0 + 200, 100, 100}));
    }
    f.mxv.starts.push_back(MXVPlayerStart{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 0});
    // The second start stands in the middle of room 2, which spans 300..500, so it can be added
    // only when that room exists.
    if (rooms > 2) {
        f.mxv.starts.push_back(MXVPlayerStart{{400, 0, 0}, {0, 0, 1}, {0, 1, 0}, 2, 0});
    }
    return f;
}

// A level of groups rooms in a row, each a box of trianglesPerGroup / 12 boxes' worth of
// triangles (at least one box), with a box tree per group and a portal file without portals.
inline LevelFixture GeneratedLevel(int groups, int trianglesPerGroup)
{
    LevelFixture f;
    f.map = "generated";
    f.mxv.textures = {"wall.png"};
    // Rounds down to whole boxes of 12 triangles: 100 triangles ask for 8 boxes and give 96, and
    // anything below 24 gives one box.
    const int boxes = trianglesPerGroup / 12 > 0 ? trianglesPerGroup / 12 : 1;
    for (int g = 0; g < groups; ++g) {
        const float x0 = float(g) * 200.0f;
        // BoxGroup is used for the name and the room's bounds; its one large cell is then replaced
        // by the small boxes. Here the rooms start at x = 200g, not at 200g - 100 as in
        // RoomRowLevel.
        MXVGroup group = BoxGroup("room" + std::to_string(g), {x0, -100, -100}, {x0 + 200, 100, 100}, 0);
        group.cells.clear();
        for (int b = 0; b < boxes; ++b) {
            // The boxes have side 2 and step along the floor's diagonal by one unit each. After 50
            // they start again at the corner, so box 50 lies exactly on box 0, and all stay within
            // the room however many are asked for.
            const float s = float(b % 50);
            group.cells.push_back(BoxCell({x0 + s, -100 + s, -100}, {x0 + s + 2, -98 + s, -98}, 0));
        }
        // Each room sees the room before it, and room 0 sees itself, so the index is valid even
        // for a single group.
        group.visible = {uint16_t(g > 0 ? g - 1 : g)};
        group.soundDistances.assign(size_t(groups), 100.0f);
        f.mxv.groups.push_back(group);
        f.bsp.trees.push_back(BoxTree({x0, -100, -100}, {x0 + 200, 100, 100}));
    }
    f.mxv.starts.push_back(MXVPlayerStart{});
    f.pbs.lists.resize(size_t(groups));
    return f;
}

// ---- malformed variants -------------------------------------------------------------------------------------

struct MalformedFile {
    std::string name;
    std::string bytes;
};

// Cuts the file at every length up to its end would be too many; these lengths cover every
// section of the small fixtures.
inline std::vector<size_t> TruncationPoints(size_t size)
{
    // The first ten points don't depend on the size, so the file should be longer than 40 bytes: a
    // cut beyond the end would return the good file whole. The smaller MSG kind makes its own cuts
    // for this reason.
    std::vector<size_t> points = {0, 4, 7, 8, 9, 10, 11, 12, 20, 40};
    // The step grows with the size, so the loop adds no more than about two dozen points: a file
    // of 350 bytes is cut at 41, 56, 71 and so on. The last byte is then always cut off, which can
    // repeat a point: for 90 bytes the step is 4 and 89 comes up twice.
    for (size_t p = 41; p < size; p += (size / 24) + 1) {
        points.push_back(p);
    }
    points.push_back(size - 1);
    return points;
}

// The good file cut short at the truncation points past its header.
inline void AddTruncations(std::vector<MalformedFile>& out, const std::string& good)
{
    for (size_t cut : TruncationPoints(good.size())) {
        // Skips the cuts at 0, 4 and 7, which would damage the header itself. What remains has a
        // good header, so the refusal must come from the data behind it. A cut at exactly 8 leaves
        // the header alone, without any count.
        if (cut >= 8) {
            out.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
        }
    }
}

// "two rooms" with a light cell per cell: every optional section the damage below reaches.
inline LevelFixture LitTwoRoomsLevel()
{
    LevelFixture f = TwoRoomsLevel();
    f.mxv.lightCells = true;
    for (MXVGroup& g : f.mxv.groups) {
        // One light cell for the one geometry cell of each group, since a number that differs from
        // the cell count is itself a reason for refusal. The grid is 2 by 1 by 1 with a single
        // light value, so every light mark exists and has a valid value to start from.
        g.lightCells.push_back(MXVLightCell{{0, 0, 0}, 2, 1, 1, {3}});
    }
    return f;
}

// The lit two rooms, a count or an index of the geometry file changed after the file's groups
// and cells (which the reader has taken by then): huge and negative counts of portals,
// visibility-tree nodes, neighbours, visible groups, third-list groups, light cells, light-grid
// entries, light values and player starts; visibility-tree groups, neighbours and player-start
// groups beyond the level or negative. Each must be refused.
inline std::vector<MalformedFile> DamagedCountMXV()
{
    // mark is a name recorded by WriteMXV, value is what replaces the two bytes there, and name is
    // the label of the variant. Renaming a mark in WriteMXV needs the same change in this table.
    struct Damage {
        const char* mark;
        uint16_t value;
        const char* name;
    };
    const Damage damages[] = {
        {"portal count 1", 0x7fff, "huge portal count"},
        {"portal count 1", 0x8000, "negative portal count"},
        {"visibility node count 0", 0xffff, "huge visibility-tree node count"},
        {"neighbour count 1", 0xffff, "huge neighbour count"},
        {"visibility count 0", 0xfff0, "huge visibility count"},
        {"third count 1", 0x7fff, "huge third-list count"},
        {"light cell count 1", 0xffff, "huge light-cell count"},
        {"light grid size 0", 0xffff, "huge light grid"},
        {"light value count 1", 0xfffe, "huge light-value count"},
        {"player start count", 0xffff, "huge player-start count"},
        {"visibility tree group 1", 2, "visibility tree of a group beyond the level"},
        {"visibility tree group 0", 0xffff, "visibility tree of a negative group"},
        {"neighbour index 0", 2, "neighbour beyond the level"},
        {"neighbour index 1", 0xffff, "negative neighbour"},
        {"player start group 1", 2, "player start in a group beyond the level"},
        {"player start group 0", 0xffff, "player start in a negative group"},
    };
    std::map<std::string, size_t> marks;
    // The good file is written once and copied for each entry, so each variant differs from it in
    // one 16-bit number and keeps its length.
    const std::string good = WriteMXV(LitTwoRoomsLevel().mxv, &marks);
    std::vector<MalformedFile> out;
    for (const Damage& d : damages) {
        std::string bytes = good;
        // at() throws for a name that was not marked, so a spelling that has gone out of step
        // stops the test and does not silently patch offset 0, as operator[] would.
        const size_t at = marks.at(d.mark);
        // Both bytes are replaced, low byte first, to match LevelBytes: 0x7fff is stored as ff 7f
        // and reads as 32767, while 0x8000 is stored as 00 80 and reads as -32768 in a signed
        // field.
        bytes[at] = char(d.value & 0xff);
        bytes[at + 1] = char(d.value >> 8);
        out.push_back({d.name, bytes});
    }
    return out;
}

// A geometry file with a number that is not a level number (not finite, or beyond 1e9 in size)
// and the record its refusal names.
struct NonValueFile {
    std::string name;
    std::string bytes;
    std::string record;
};

// The lit two rooms with one number of each kind of geometry record made NaN, an infinity, 3e38
// or -2e9: vertex positions and texture coordinates, triangle normals, group bounds, portal
// points and planes, sound distances, the light-cell spacing and origins, player starts and up
// vectors.
inline std::vector<NonValueFile> NonValueMXV()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<NonValueFile> out;
    auto variant = [&out](const std::string& name, const std::string& record,
                          const std::function<void(MXVFile&)>& change) {
        // Every variant starts from a fresh fixture, so one change can't leak into the next. The
        // up vectors are switched on for all of them, so that section is present when its own
        // variant damages it.
        LevelFixture f = LitTwoRoomsLevel();
        f.mxv.upVectors = true;
        change(f.mxv);
        out.push_back({name, WriteMXV(f.mxv), record});
    };
    // The record text counts from 0 in the same way as the indices in the change beside it, so the
    // two must be edited together: groups[1].cells[0].vertices[5] is "group 1 cell 0 vertex 5".
    variant("vertex position NaN", "group 1 cell 0 vertex 5",
            [nan](MXVFile& m) { m.groups[1].cells[0].vertices[5].position[1] = nan; });
    variant("vertex position 3e38", "group 0 cell 0 vertex 0",
            [](MXVFile& m) { m.groups[0].cells[0].vertices[0].position[0] = 3e38f; });
    variant("vertex u infinite", "group 0 cell 0 vertex 7",
            [inf](MXVFile& m) { m.groups[0].cells[0].vertices[7].u = -inf; });
    variant("vertex v NaN", "group 1 cell 0 vertex 2", [nan](MXVFile& m) { m.groups[1].cells[0].vertices[2].v = nan; });
    variant("triangle normal NaN", "group 0 cell 0 triangle 4's normal",
            [nan](MXVFile& m) { m.groups[0].cells[0].texGroups[0].triangles[4].normal[2] = nan; });
    variant("group centre infinite", "group 1's bounds", [inf](MXVFile& m) { m.groups[1].centre[0] = inf; });
    variant("group extent -2e9", "group 0's bounds", [](MXVFile& m) { m.groups[0].half[2] = -2e9f; });
    variant("portal point NaN", "group 0 portal 0 point 3",
            [nan](MXVFile& m) { m.groups[0].portals[0].points[3][1] = nan; });
    variant("portal plane normal infinite", "group 1 portal 0 plane 0",
            [inf](MXVFile& m) { m.groups[1].portals[0].planes[0].normal[0] = inf; });
    variant("portal plane distance 3e38", "group 0 portal 0 plane 0",
            [](MXVFile& m) { m.groups[0].portals[0].planes[0].d = 3e38f; });
    variant("sound distance NaN", "group 1's sound distance to group 0",
            [nan](MXVFile& m) { m.groups[1].soundDistances[0] = nan; });
    variant("light-cell spacing infinite", "the light-cell spacing", [inf](MXVFile& m) { m.cellSpacing = inf; });
    variant("light-cell origin NaN", "group 1 light cell 0",
            [nan](MXVFile& m) { m.groups[1].lightCells[0].origin[2] = nan; });
    variant("player start position 3e38", "player start 1", [](MXVFile& m) { m.starts[1].position[0] = -3e38f; });
    variant("player start direction NaN", "player start 0", [nan](MXVFile& m) { m.starts[0].direction2[1] = nan; });
    variant("up vector infinite", "group 1's up vector", [inf](MXVFile& m) { m.groups[1].up[1] = inf; });
    {
        // An animated texture coordinate (the frames' values are u and v as float bits).
        LevelFixture f = LitTwoRoomsLevel();
        f.mxv.anims = true;
        // One cell with one animation of 2 frames and 2 vertices, which makes 4 pairs or 8 numbers
        // of 4 bytes. The filler can't be set through the structs, so this variant patches the
        // finished bytes instead.
        f.mxv.groups[1].anims = {{MXVPolyAnim{0, 2, {0, 1}}}};
        std::map<std::string, size_t> marks;
        std::string bytes = WriteMXV(f.mxv, &marks);
        uint32_t bits;
        std::memcpy(&bits, &nan, 4);
        for (int k = 0; k < 4; ++k) {
            // Number 5 of the 8, counted from 0, is the second of the third pair, hence the offset
            // of 20 bytes. The NaN's bits are stored low byte first, as F32 would store them.
            bytes[marks.at("animation frames 1") + 4 * 5 + size_t(k)] = char(bits >> (8 * k));
        }
        out.push_back({"animated texture coordinate NaN", bytes, "group 1 cell 0 animation 0's frames"});
    }
    return out;
}

inline std::vector<MalformedFile> MalformedMXV()
{
    std::vector<MalformedFile> out;
    auto variant = [&out](const std::string& name, const std::function<void(MXVFile&)>& change) {
        // A fresh two-room level for each variant. It has no light cells, animations or links, so
        // a variant that needs one of those sections switches it on itself.
        LevelFixture f = TwoRoomsLevel();
        change(f.mxv);
        out.push_back({name, WriteMXV(f.mxv)});
    };
    variant("negative texture count", [](MXVFile& m) {
        m.textures.assign(1, "x");
        // 32769 is 0x8001, which reads back as -32767 in the signed count. The names are really
        // written, so the file is long enough and the count's sign is the thing that is wrong.
        m.textures.resize(0x8001 & 0xffff, "t"); // 32769 names: the count's high bit
    });
    variant("texture index out of range", [](MXVFile& m) { m.groups[0].cells[0].texGroups[0].texture = 5; });
    variant("negative texture index", [](MXVFile& m) { m.groups[0].cells[0].texGroups[0].texture = -1; });
    variant("texture name leaves the folder", [](MXVFile& m) { m.textures[0] = "../../../etc/passwd"; });
    // The cell has 8 vertices, so 8 is the first index past the end and catches a comparison that
    // is off by one.
    variant("vertex index beyond the cell",
            [](MXVFile& m) { m.groups[1].cells[0].texGroups[0].triangles[3].index[1] = 8; });
    variant("negative vertex index", [](MXVFile& m) { m.groups[0].cells[0].texGroups[0].triangles[0].index[0] = -2; });
    variant("cell without vertices", [](MXVFile& m) {
        m.groups[0].cells[0].vertices.clear();
        m.groups[0].cells[0].texGroups.clear();
    });
    variant("neighbour outside the level", [](MXVFile& m) { m.groups[0].neighbours = {2}; });
    variant("visible group outside the level", [](MXVFile& m) { m.groups[1].visible = {0, 9}; });
    variant("visibility tree of a missing group", [](MXVFile& m) { m.groups[0].portals[0].tree.value = 2; });
    variant("player start outside the level", [](MXVFile& m) { m.starts[1].group = 2; });
    // Each group has one cell. Group 0 gets two light cells and is wrong, while group 1 gets one
    // and is right.
    variant("light cells that do not match the cells", [](MXVFile& m) {
        m.lightCells = true;
        m.groups[0].lightCells.resize(2);
        m.groups[1].lightCells.resize(1);
    });
    // The animation section is switched on but left empty, so the link to animation 0 of group 0,
    // cell 0 has nothing to refer to.
    variant("animation link to a missing animation", [](MXVFile& m) {
        m.anims = true;
        m.links = true;
        m.linkRecords.push_back(MXVLink{0, 0, 0, 1, 0});
    });
    variant("animation linked twice", [](MXVFile& m) {
        m.anims = true;
        m.groups[0].anims = {{MXVPolyAnim{0, 1, {0, 1}}}};
        m.links = true;
        m.linkRecords = {MXVLink{0, 0, 0, 1, 0}, MXVLink{0, 0, 0, 2, 0}};
    });
    // The animation names vertex 8 of a group that has the vertices 0 to 7. Its frame count and
    // its data are otherwise complete.
    variant("animation moves a vertex outside the group", [](MXVFile& m) {
        m.anims = true;
        m.groups[0].anims = {{MXVPolyAnim{0, 1, {8}}}};
    });
    variant("deep visibility tree", [](MXVFile& m) {
        // Follows the last child downwards and adds one node per step, 1100 in all. The pointer
        // stays valid because a node's child list isn't changed again after the pointer has moved
        // into it. The new nodes name group 0, which exists, so the depth is the one thing wrong.
        MXVVisNode* node = &m.groups[0].portals[0].tree;
        for (int i = 0; i < 1100; ++i) {
            node->children.push_back(MXVVisNode{});
            node = &node->children.back();
        }
    });
    {
        // A group of more than 65536 vertices: three cells of 30000.
        LevelFixture f = BoxLevel();
        MXVCell big;
        // Three times 30000 is 90000 and passes 65536, while each cell's own count stays below
        // 32768 and so remains positive in its signed field.
        big.vertices.resize(30000);
        f.mxv.groups[0].cells = {big, big, big};
        out.push_back({"group of more than 65536 vertices", WriteMXV(f.mxv)});
    }
    {
        const std::string good = WriteMXV(TwoRoomsLevel().mxv);
        AddTruncations(out, good);
        std::string groups = good;
        // The group count follows the texture names: a count with the high bit set.
        const size_t groupCount =
            8 + 2 + std::string("wall.png").size() + 1 + std::string("floor.metal.png").size() + 1;
        // The offset is 8 for the header, 2 for the texture count, 9 for "wall.png" and 16 for
        // "floor.metal.png", each with its closing zero: 35. Byte 36 is the high byte, so the
        // count 2 becomes 0x8002, or -32766. New texture names in TwoRoomsLevel must be repeated
        // here.
        groups[groupCount + 1] = char(0x80);
        out.push_back({"group count with the high bit set", groups});
    }
    for (MalformedFile& damaged : DamagedCountMXV()) {
        out.push_back(std::move(damaged));
    }
    for (NonValueFile& damaged : NonValueMXV()) {
        // Only the name and the bytes are passed on; tests that also check which record is named
        // take NonValueMXV directly.
        out.push_back({damaged.name, std::move(damaged.bytes)});
    }
    return out;
}

inline std::vector<MalformedFile> MalformedBSP()
{
    std::vector<MalformedFile> out;
    auto variant = [&out](const std::string& name, const std::function<void(BSPFile&)>& change) {
        LevelFixture f = TwoRoomsLevel();
        change(f.bsp);
        out.push_back({name, WriteBSP(f.bsp)});
    };
    variant("no groups", [](BSPFile& b) { b.trees.clear(); });
    variant("tree without nodes", [](BSPFile& b) { b.trees[1].clear(); });
    // The tree has the nodes 0 to 5, so 6 is the first index past the end.
    variant("child beyond the list", [](BSPFile& b) { b.trees[0][2].front = 6; });
    variant("negative child", [](BSPFile& b) { b.trees[0][2].back = -1; });
    // This and the next two variants keep all indices in range but break the shape of the tree:
    // node 3 is its own child, node 4 leads back up to node 1, and node 2 gets two parents, as
    // node 1 already has it in front.
    variant("child pointing at itself", [](BSPFile& b) { b.trees[0][3].back = 3; });
    variant("child pointing back up", [](BSPFile& b) { b.trees[0][4].back = 1; });
    variant("node named by two nodes", [](BSPFile& b) { b.trees[1][0].back = 2; });
    variant("plane normal that is not a number",
            [](BSPFile& b) { b.trees[0][2].normal[1] = std::numeric_limits<float>::quiet_NaN(); });
    variant("infinite plane distance", [](BSPFile& b) { b.trees[1][5].d = std::numeric_limits<float>::infinity(); });
    variant("plane distance of 3e38", [](BSPFile& b) { b.trees[1][0].d = 3e38f; });
    variant("deep tree", [](BSPFile& b) {
        // Keeps the six box nodes and adds default ones up to 3000, then links all of them into a
        // single front chain. Each index is valid and each node has one parent, so the list is a
        // proper tree whose depth is the reason for refusal.
        b.trees[0].resize(3000);
        for (size_t i = 0; i + 1 < b.trees[0].size(); ++i) {
            b.trees[0][i].front = int32_t(i + 1);
        }
    });
    {
        std::string bytes = WriteBSP(TwoRoomsLevel().bsp);
        // Byte 9 is the high byte of the signed group count: 2 becomes 0x8002, or -32766. The
        // trees behind it are left as they were.
        bytes[9] = char(0x80); // group count with the high bit set
        out.push_back({"negative group count", bytes});
        const std::string good = WriteBSP(TwoRoomsLevel().bsp);
        AddTruncations(out, good);
    }
    return out;
}

inline std::vector<MalformedFile> MalformedPBS()
{
    std::vector<MalformedFile> out;
    auto variant = [&out](const std::string& name, const std::function<void(PBSFile&)>& change) {
        LevelFixture f = TwoRoomsLevel();
        change(f.pbs);
        out.push_back({name, WritePBS(f.pbs)});
    };
    variant("portal into a missing group", [](PBSFile& p) { p.lists[0][0].target = 2; });
    variant("portal tree without nodes", [](PBSFile& p) { p.lists[1][0].tree.clear(); });
    // The portal's outline has the nodes 0 to 2, so 3 is just past the end.
    variant("portal tree child beyond the list", [](PBSFile& p) { p.lists[0][0].tree[1].back = 3; });
    // Node 1 already leads to node 2, so this closes the loop 1, 2, 1. Following front children
    // would never end.
    variant("portal tree cycle", [](PBSFile& p) { p.lists[0][0].tree[2].front = 1; });
    variant("portal plane that is not a number",
            [](PBSFile& p) { p.lists[1][0].normal[0] = std::numeric_limits<float>::quiet_NaN(); });
    variant("portal plane distance of -3e38", [](PBSFile& p) { p.lists[0][0].d = -3e38f; });
    variant("portal tree plane that is infinite",
            [](PBSFile& p) { p.lists[0][0].tree[1].normal[2] = -std::numeric_limits<float>::infinity(); });
    {
        std::string bytes = WritePBS(TwoRoomsLevel().pbs);
        // The group count 2 becomes 0xff02, which is -254 as a signed number.
        bytes[9] = char(0xff);
        out.push_back({"negative group count", bytes});
        const std::string good = WritePBS(TwoRoomsLevel().pbs);
        AddTruncations(out, good);
    }
    return out;
}

// ---- TRG ----------------------------------------------------------------------------------------------------

struct TRGVar {
    std::string name;
    int32_t value = 0;
    // Indices of the triggers that watch this variable. The same link is stored from the other
    // side in TRGTrigger::var, and a fixture must keep the two in agreement by hand, as the writer
    // copies both without comparing them.
    std::vector<uint32_t> triggers;
};

struct TRGTrigger {
    uint8_t type = 0;
    uint32_t var = 0;
    int32_t value = 0;
    // Indices of the conditions this trigger takes part in; TRGCondition::triggers holds the
    // reverse link.
    std::vector<uint32_t> conditions;
};

// Marks the end of a mod chain. 0 can't serve for that, because mod 0 is a valid next mod.
constexpr uint32_t kTRGEnd = 0xFFFFFFFFu;

struct TRGMod {
    uint32_t op = 0;
    uint32_t var = 0;
    int32_t operand = 0;
    float delay = 0; // seconds
    uint32_t next = kTRGEnd;
};

struct TRGEvent {
    uint8_t type = 0;
    // Always written in full, so an event takes 65 bytes with its type, whatever part of the
    // parameters that type uses. The rest stays zero.
    std::array<uint8_t, 64> params{};
};

struct TRGCondition {
    std::vector<uint32_t> triggers;
    std::vector<uint32_t> events;
};

struct TRGFile {
    int32_t version = 1;
    std::vector<TRGVar> vars;
    std::vector<TRGTrigger> triggers;
    std::vector<TRGMod> mods;
    std::vector<TRGEvent> events;
    std::vector<TRGCondition> conditions;
};

inline std::string WriteTRG(const TRGFile& trg)
{
    LevelBytes out;
    out.Header(trg.version);
    // All five counts stand together after the header, so the variables begin at offset 28. With
    // the totals known first, a reader can check an index such as a variable's trigger before it
    // has reached the triggers themselves.
    out.U32(uint32_t(trg.vars.size()));
    out.U32(uint32_t(trg.triggers.size()));
    out.U32(uint32_t(trg.mods.size()));
    out.U32(uint32_t(trg.events.size()));
    out.U32(uint32_t(trg.conditions.size()));
    for (const TRGVar& v : trg.vars) {
        std::string name = v.name;
        // The name is a fixed field of 32 bytes: shorter names are padded with zeros, longer ones
        // are cut. A name of 32 characters or more therefore has no closing zero in the file.
        name.resize(32, '\0');
        out.m_bytes += name;
        out.S32(v.value);
        out.U32(uint32_t(v.triggers.size()));
        for (uint32_t t : v.triggers) {
            out.U32(t);
        }
    }
    for (const TRGTrigger& t : trg.triggers) {
        out.U8(t.type);
        out.U32(t.var);
        out.S32(t.value);
        out.U32(uint32_t(t.conditions.size()));
        for (uint32_t c : t.conditions) {
            out.U32(c);
        }
    }
    for (const TRGMod& m : trg.mods) {
        out.U32(m.op);
        out.U32(m.var);
        out.S32(m.operand);
        out.F32(m.delay);
        out.U32(m.next);
    }
    for (const TRGEvent& e : trg.events) {
        out.U8(e.type);
        for (uint8_t b : e.params) {
            out.U8(b);
        }
    }
    for (const TRGCondition& c : trg.conditions) {
        out.U32(uint32_t(c.triggers.size()));
        for (uint32_t t : c.triggers) {
            out.U32(t);
        }
        out.U32(uint32_t(c.events.size()));
        for (uint32_t e : c.events) {
            out.U32(e);
        }
    }
    return out.m_bytes;
}

inline TRGEvent MakeEvent(uint8_t type, uint16_t first)
{
    TRGEvent e;
    e.type = type;
    // Stores the number in the first two parameter bytes, low byte first: 7 gives 07 00, and
    // 0x0102 gives 02 01. The other 62 bytes remain zero.
    e.params[0] = uint8_t(first);
    e.params[1] = uint8_t(first >> 8);
    return e;
}

// A door and a secret: "door_switch" (trigger 0: == 1) opens door 3 and shows message 0 when
// set; "secret_room" (trigger 1: != 0) shows message 1; "power" (triggers 2: >= 2 and 3: |== 1)
// fires condition 2 (both) with events 5 and 28; LEVEL_END and Timelimit are bound. Mod 0 is the
// chain door_switch = 1, secret_room += 1 after 2 s, power |= 1; mod 3 sets LEVEL_END.
inline TRGFile DoorTriggers()
{
    TRGFile f;
    f.vars = {{"door_switch", 0, {0}},
              {"secret_room", 0, {1}},
              {"power", 0, {2, 3}},
              {"LEVEL_END", 0, {}},
              {"Timelimit", 0, {}}};
    // Each entry is type, variable, value and conditions: {5, 2, 2, {2}} has type 5 (>=), watches
    // variable 2 ("power"), compares with 2 and feeds condition 2.
    f.triggers = {{0, 0, 1, {0}}, {1, 1, 0, {1}}, {5, 2, 2, {2}}, {6, 2, 1, {2}}};
    // Each entry is operation, variable, operand, delay and next. The chain runs 0, 1, 2 and ends;
    // mod 3 is a chain of its own. Several variants in MalformedTRG count on exactly these links.
    f.mods = {{0, 0, 1, 0.0f, 1}, {2, 1, 1, 2.0f, 2}, {4, 2, 1, 0.0f, kTRGEnd}, {0, 3, 1, 0.0f, kTRGEnd}};
    // Conditions refer to events by their place in this list and not by type: condition 2 names
    // the places 3 and 4, which hold the events of type 5 and 28.
    f.events = {MakeEvent(2, 3), MakeEvent(18, 0), MakeEvent(18, 1), MakeEvent(5, 7), MakeEvent(28, 0)};
    f.conditions = {{{0}, {0, 1}}, {{1}, {2}}, {{2, 3}, {3, 4}}};
    return f;
}

// A trigger file of vars variables and triggers triggers (spread over the variables, one condition
// each with one event), and one mod per variable (op cycling 0-7), chains of four.
inline TRGFile GeneratedTriggers(uint32_t vars, uint32_t triggers)
{
    TRGFile f;
    f.vars.resize(vars);
    for (uint32_t v = 0; v < vars; ++v) {
        f.vars[v].name = "var" + std::to_string(v);
    }
    f.triggers.resize(triggers);
    f.conditions.resize(triggers);
    f.events.resize(triggers);
    for (uint32_t t = 0; t < triggers; ++t) {
        // Deals the triggers out in turn: with 3 variables, the triggers 0, 3 and 6 go to variable
        // 0. vars must not be 0 when there are triggers, because of the division. The trigger is
        // also entered in its variable's list, so both directions agree.
        const uint32_t v = t % vars;
        f.triggers[t] = TRGTrigger{uint8_t(t % 8), v, int32_t(t % 13), {t}};
        f.vars[v].triggers.push_back(t);
        // Trigger t, condition t and event t belong together one to one, so all the indices are
        // valid by construction.
        f.conditions[t] = TRGCondition{{t}, {t}};
        f.events[t] = MakeEvent(uint8_t(t % 31), uint16_t(t));
    }
    f.mods.resize(vars);
    for (uint32_t m = 0; m < vars; ++m) {
        // Every fourth mod ends its chain, and so does the last mod, which has no successor. With
        // 6 variables the chains are 0, 1, 2, 3 and 4, 5. The operand runs from 1 to 5 and is
        // never 0.
        f.mods[m] = TRGMod{m % 8, m, int32_t(m % 5) + 1, 0.0f, (m % 4 != 3 && m + 1 < vars) ? m + 1 : kTRGEnd};
    }
    return f;
}

// Each entry: the file and the warning its reader gives (the whole text); warnings of damaged
// files that the reader words itself hold only their start.
struct MalformedTRGFile {
    std::string name;
    std::string bytes;
    std::string warning;
};

inline std::vector<MalformedTRGFile> MalformedTRG()
{
    std::vector<MalformedTRGFile> out;
    // The files are loaded as levels/door/door.trg; a refusal names the file before the
    // reader's words.
    const std::string kRefused = "LoadTriggers: damaged TRG file levels/door/door.trg: ";
    auto variant = [&out](const std::string& name, const std::string& warning,
                          const std::function<void(TRGFile&)>& change) {
        // Each variant changes one thing in the door fixture, which has 5 variables, 4 triggers, 4
        // mods, 5 events and 3 conditions. The first invalid index of each kind is therefore its
        // count, and most of the warnings below quote that number; growing the fixture means
        // changing them.
        TRGFile f = DoorTriggers();
        change(f);
        out.push_back({name, WriteTRG(f), warning});
    };
    variant("variable's trigger out of range", kRefused + "ReadTriggerVars: invalid trigger variable trigger index 4\n",
            [](TRGFile& f) { f.vars[2].triggers[1] = 4; });
    variant("trigger type 8", kRefused + "ReadTriggers: invalid trigger type 8\n",
            [](TRGFile& f) { f.triggers[1].type = 8; });
    variant("trigger's variable out of range", kRefused + "ReadTriggers: invalid trigger triggervar index 5\n",
            [](TRGFile& f) { f.triggers[0].var = 5; });
    variant("trigger's condition out of range", kRefused + "ReadTriggers: invalid trigger condition reference 3\n",
            [](TRGFile& f) { f.triggers[3].conditions = {3}; });
    variant("mod operation 12", kRefused + "ReadTriggerMods: invalid trigger mod opcode 12\n",
            [](TRGFile& f) { f.mods[2].op = 12; });
    variant("mod's variable out of range", kRefused + "ReadTriggerMods: invalid triggermod triggervar reference 9\n",
            [](TRGFile& f) { f.mods[1].var = 9; });
    variant("mod's next out of range", kRefused + "ReadTriggerMods: invalid triggermod next reference 4\n",
            [](TRGFile& f) { f.mods[3].next = 4; });
    variant("condition's trigger out of range", kRefused + "ReadConditions: invalid condition trigger reference 4\n",
            [](TRGFile& f) { f.conditions[2].triggers[1] = 4; });
    variant("condition's event out of range", kRefused + "ReadConditions: invalid condition event reference 5\n",
            [](TRGFile& f) { f.conditions[0].events[1] = 5; });
    // Mod 2 normally ends the chain 0, 1, 2; leading it back to 0 closes the loop. All indices
    // remain valid, so a range check alone would let the file pass.
    variant("mod chain that loops", kRefused + "ReadTriggerMods: the chain of trigger mod 0 never ends\n",
            [](TRGFile& f) { f.mods[2].next = 0; });
    variant("mod that is its own next", kRefused + "ReadTriggerMods: the chain of trigger mod 3 never ends\n",
            [](TRGFile& f) { f.mods[3].next = 3; });
    // The links of the chain are untouched and it does end, yet the expected warning is the one
    // for an endless chain, and it names mod 1, which holds the delay, not mod 0 at the head of
    // the chain.
    variant("delay that is not a number", kRefused + "ReadTriggerMods: the chain of trigger mod 1 never ends\n",
            [](TRGFile& f) { f.mods[1].delay = std::numeric_limits<float>::quiet_NaN(); });
    variant("version 2", "LoadTriggers - Incompatible TRG file ", [](TRGFile& f) { f.version = 2; });
    {
        std::string bytes = WriteTRG(DoorTriggers());
        bytes[0] = 'X';
        out.push_back({"bad magic", bytes, "LoadTriggers - Incompatible TRG file "});
        bytes = WriteTRG(DoorTriggers());
        // Byte 11 is the top byte of the 32-bit variable count at offset 8. The count becomes far
        // larger than the file could hold.
        bytes[8 + 3] = char(0xff); // 0xff000005 variables
        out.push_back({"huge variable count", bytes, "LoadTriggers: damaged TRG file "});
        const std::string good = WriteTRG(DoorTriggers());
        // Makes the cuts itself, with the same lower limit of 8 bytes, because AddTruncations has
        // no place for the expected warning.
        for (size_t cut : TruncationPoints(good.size())) {
            if (cut >= 8) {
                out.push_back(
                    {"cut at " + std::to_string(cut), good.substr(0, cut), "LoadTriggers: damaged TRG file "});
            }
        }
    }
    return out;
}

// ---- ZON ----------------------------------------------------------------------------------------------------

struct ZONPlane {
    LevelVec normal{0, 0, 0};
    float d = 0;
};

struct ZONArea {
    uint16_t group = 0;
    // Stored as a 16-bit number, with 1 for an area that starts disabled; enableDelay is then
    // counted in tics, not in seconds as the delays of the trigger mods are.
    uint16_t startDisabled = 0;
    float enableDelay = 0;
    uint16_t shape = 0;
    LevelVec centre{0, 0, 0};
    LevelVec size{0, 0, 0};
    std::vector<ZONPlane> planes; // written when shape is not 0
    // ship inside, ship entered, ship left, player shot, enemy inside, enemy entered, enemy left,
    // other shot
    std::array<uint16_t, 8> mods{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // player shot primary, secondary; other shot primary, secondary
    std::array<int16_t, 4> filters{0, 0, 0, 0};
};

struct ZONFile {
    int32_t version = 2;
    std::vector<ZONArea> areas;
};

inline std::string WriteZON(const ZONFile& zon)
{
    LevelBytes out;
    out.Header(zon.version);
    out.U16(uint16_t(zon.areas.size()));
    for (const ZONArea& a : zon.areas) {
        out.U16(a.group);
        out.U16(a.startDisabled);
        out.F32(a.enableDelay);
        out.U16(a.shape);
        out.Vec3(a.centre);
        out.Vec3(a.size);
        // The plane count and the planes exist in the file only for a shape other than 0; planes
        // set on an area of shape 0 are dropped. Without planes a record takes 58 bytes: 34 up to
        // this point and 24 after it.
        if (a.shape != 0) {
            out.U16(uint16_t(a.planes.size()));
            for (const ZONPlane& p : a.planes) {
                out.Vec3(p.normal);
                out.F32(p.d);
            }
        }
        // The eight mods aren't written in one run. The first four are followed by the two player
        // filters, and the last four by the two filters for other shots, so the order in the file
        // differs from that of the struct.
        for (int i = 0; i < 4; ++i) {
            out.U16(a.mods[size_t(i)]);
        }
        out.S16(a.filters[0]);
        out.S16(a.filters[1]);
        for (int i = 4; i < 8; ++i) {
            out.U16(a.mods[size_t(i)]);
        }
        out.S16(a.filters[2]);
        out.S16(a.filters[3]);
    }
    return out.m_bytes;
}

// The six planes of the box min..max (file axes), normals out, in the order -x, +x, -y, +y, -z, +z.
inline std::vector<ZONPlane> BoxPlanes(const LevelVec& min, const LevelVec& max)
{
    std::vector<ZONPlane> planes;
    // The normals point outwards here, the opposite of BoxTree, so inside is where all the sums
    // are negative. For -60..-40 the planes are -x - 60 and x + 40; at x = -50 both give -10.
    for (int axis = 0; axis < 3; ++axis) {
        ZONPlane low;
        low.normal[size_t(axis)] = -1;
        low.d = min[size_t(axis)];
        ZONPlane high;
        high.normal[size_t(axis)] = 1;
        high.d = -max[size_t(axis)];
        planes.push_back(low);
        planes.push_back(high);
    }
    return planes;
}

// Areas of the "box" level: a sphere of radius 20 at file (50, 0, 0) whose ship chains are mods
// 0, 1, 2 (inside, entered, left), and a plane volume from (-60, -10, -10) to (-40, 10, 10) that
// starts disabled with an enable delay of 2.5 tics, for player shots (mod 3, primary filter 3)
// and enemies (entered mod 1).
inline ZONFile BoxAreas()
{
    ZONFile f;
    // The shape stays 0, so no planes are written and the size gives the radius. Mods that aren't
    // set keep 0xFFFF, which is no mod index.
    ZONArea sphere;
    sphere.centre = {50, 0, 0};
    sphere.size = {20, 20, 20};
    sphere.mods[0] = 0;
    sphere.mods[1] = 1;
    sphere.mods[2] = 2;
    ZONArea volume;
    volume.shape = 1;
    volume.startDisabled = 1;
    volume.enableDelay = 2.5f;
    volume.centre = {-50, 0, 0};
    volume.size = {10, 10, 10};
    volume.planes = BoxPlanes({-60, -10, -10}, {-40, 10, 10});
    volume.mods[3] = 3;
    volume.filters[0] = 3;
    volume.mods[5] = 1;
    f.areas = {sphere, volume};
    return f;
}

inline std::vector<MalformedFile> MalformedZON()
{
    std::vector<MalformedFile> out;
    const std::string good = WriteZON(BoxAreas());
    AddTruncations(out, good);
    std::string bytes = good;
    // The low byte of the area count changes from 2 to 255, while the file still holds two areas.
    bytes[8] = char(0xff); // 0x00ff areas
    out.push_back({"area count beyond the file", bytes});
    ZONFile planes = BoxAreas();
    planes.areas[1].planes.resize(3);
    bytes = WriteZON(planes);
    // Offset 102 is where the volume's plane count starts: 10 bytes for header and area count, 58
    // for the sphere, 34 for the volume's fields before its planes. Adding 1 reaches the high
    // byte, so 3 becomes 0x4003. A change to the record layout moves this place.
    bytes[8 + 2 + 58 + 34 + 1] = char(0x40); // the volume's plane count: 0x4003
    out.push_back({"plane count beyond the file", bytes});
    ZONFile outside = BoxAreas();
    outside.areas[1].group = 1; // the box has one group
    out.push_back({"area in a group the level does not have", WriteZON(outside)});
    return out;
}

// ---- MSG, TXT and MIS ----------------------------------------------------------------------------------------

struct MSGFile {
    int32_t version = 1;
    std::vector<int16_t> onceOnly; // one flag per message
};

inline std::string WriteMSG(const MSGFile& msg)
{
    LevelBytes out;
    out.Header(msg.version);
    out.U16(uint16_t(msg.onceOnly.size()));
    for (int16_t flag : msg.onceOnly) {
        out.S16(flag);
    }
    return out.m_bytes;
}

inline std::vector<MalformedFile> MalformedMSG()
{
    std::vector<MalformedFile> out;
    MSGFile f;
    f.onceOnly = {0, 1, -2};
    const std::string good = WriteMSG(f);
    // The file is just 16 bytes long, so every length from the bare header to one byte short is
    // tried, 8 cuts in all.
    for (size_t cut = 8; cut < good.size(); ++cut) {
        out.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    }
    std::string bytes = good;
    // The high byte of the count: 3 messages become 0x8003, or 32771, with three flags behind it.
    // The count is written unsigned, so this is too many and not negative.
    bytes[9] = char(0x80); // 0x8003 messages
    out.push_back({"message count beyond the file", bytes});
    return out;
}

// The level texts of a map, by path under "levels/<map>/": the messages, the TXT files (English
// with blank lines and CR LF endings, German) and the mission files (English with CR LF and '~',
// German with LF).
inline std::vector<std::pair<std::string, std::string>> LevelTexts(const std::string& map)
{
    MSGFile msg;
    // Four messages, of which the second (index 1) is marked to be shown once.
    msg.onceOnly = {0, 1, 0, 0};
    const std::string base = "levels/" + map + "/";
    return {
        {base + map + ".msg", WriteMSG(msg)},
        {base + map + ".txt", "Open the door\n\n\nPress $key_rear_view$ to look back\r\nUse your $keys$\n"},
        {base + "de/" + map + ".txt", "Tuer oeffnen\nDruecke $key_rear_view$\n"},
        {base + map + ".mis", "Into the Depths\r\nFind the core.~Get out alive."},
        {base + "de/" + map + ".mis", "In die Tiefe\nFinde den Kern.~Komm lebend heraus."},
    };
}

// ---- STP, TEL, GF ---------------------------------------------------------------------------------------------

struct STPPoint {
    LevelVec position{0, 0, 0};
    LevelVec forward{0, 0, 1};
    LevelVec up{0, 1, 0};
    uint16_t group = 0;
    uint16_t reserved = 0;
};

inline std::string WriteSTP(const std::vector<STPPoint>& points, int32_t version = 1)
{
    LevelBytes out;
    out.Header(version);
    // The count is 16 bits wide at offset 8, and each point takes 40 bytes, so a file of two
    // points has 90 bytes.
    out.U16(uint16_t(points.size()));
    for (const STPPoint& p : points) {
        out.Vec3(p.position);
        out.Vec3(p.forward);
        out.Vec3(p.up);
        out.U16(p.group);
        out.U16(p.reserved);
    }
    return out.m_bytes;
}

struct LevelPlaneRecord {
    LevelVec normal{0, 0, 0};
    float d = 0;
};

struct TELTeleporter {
    uint16_t group = 0;
    uint16_t disabled = 0;
    // Destinations as indices into the same teleporter list, and so valid up to one less than the
    // number of teleporters written.
    std::vector<uint16_t> links;
    LevelVec position{0, 0, 0};
    LevelVec forward{0, 0, 1};
    LevelVec up{0, 1, 0};
    LevelVec half{50, 50, 50};
    uint16_t shape = 0;
    std::vector<LevelPlaneRecord> planes;
};

inline std::string WriteTEL(const std::vector<TELTeleporter>& teleporters, int32_t version = 2)
{
    LevelBytes out;
    out.Header(version);
    // The count is signed, so setting the top bit of byte 9 makes it negative; MalformedTEL does
    // that.
    out.S16(int16_t(teleporters.size()));
    for (const TELTeleporter& t : teleporters) {
        out.U16(t.group);
        out.U16(t.disabled);
        out.U16(uint16_t(t.links.size()));
        for (uint16_t link : t.links) {
            out.U16(link);
        }
        out.Vec3(t.position);
        out.Vec3(t.forward);
        out.Vec3(t.up);
        out.Vec3(t.half);
        out.U16(t.shape);
        // As in the area file, the planes follow only for a shape other than 0, and the count is
        // left out together with them. A reader has to check the shape before it reads on.
        if (t.shape != 0) {
            out.U16(uint16_t(t.planes.size()));
            for (const LevelPlaneRecord& p : t.planes) {
                out.Vec3(p.normal);
                out.F32(p.d);
            }
        }
    }
    return out.m_bytes;
}

struct GFForce {
    uint16_t disabled = 0;
    uint16_t kind = 0; // 0 push, 1 damage, 2 shake
    uint16_t group = 0;
    LevelVec position{0, 0, 0};
    LevelVec direction{0, 0, 0};
    LevelVec third{0, 0, 0};
    // The strength at the edge and at the centre of the force's range. A damage force with
    // negative strengths heals, as the last force of FlightLevel does.
    float edge = 0;
    float centre = 0;
    float extraA = 0;
    float extraB = 0;
    float range = 100;
    uint16_t shape = 0;
    LevelVec boxCentre{0, 0, 0};
    LevelVec boxExtents{50, 50, 50};
    std::vector<LevelPlaneRecord> planes;
};

inline std::string WriteGF(const std::vector<GFForce>& forces, int32_t version = 2)
{
    LevelBytes out;
    out.Header(version);
    // Here the count has 32 bits, unlike in STP and TEL, so the first record starts at offset 12
    // and the highest count byte is byte 11. A force of shape 0 takes 88 bytes.
    out.U32(uint32_t(forces.size()));
    for (const GFForce& f : forces) {
        out.U16(f.disabled);
        out.U16(f.kind);
        out.U16(f.group);
        out.Vec3(f.position);
        out.Vec3(f.direction);
        out.Vec3(f.third);
        out.F32(f.edge);
        out.F32(f.centre);
        out.F32(f.extraA);
        out.F32(f.extraB);
        out.F32(f.range);
        out.U16(f.shape);
        out.Vec3(f.boxCentre);
        out.Vec3(f.boxExtents);
        if (f.shape != 0) {
            out.U16(uint16_t(f.planes.size()));
            for (const LevelPlaneRecord& p : f.planes) {
                out.Vec3(p.normal);
                out.F32(p.d);
            }
        }
    }
    return out.m_bytes;
}

// "flight": the two rooms at 20 times their size (group 0 x -2000..2000, group 1 x 2000..6000,
// y and z -2000..2000; the opening |y|, |z| <= 1000 at x = 2000), with
// - restart points 0 in group 0 at (-1500, 0, 0), 1 and 2 in group 1 at (3000, 0, 0) and
//   (3100, 0, 0);
// - a teleporter pair: 0 in group 1, a box of half-size 200 at (5000, 0, 0) sending to 1; 1 in
//   group 0, a box of half-size 200 at (-1000, 0, -1500) sending to 0;
// - forces in group 0: 0 a push along file y (world z) of centre strength 10 and edge 10 in the
//   box around (0, 1500, 0) of extents 400; 1 damage 5 (edge 2, range 400) around
//   (1000, -1500, 0); 2 a shake of strength 30 around (-1500, 1500, 1500); 3 a disabled push
//   around (0, 0, 0) of extents 100. Force 4 in group 1 heals (-3) around (4000, -1500, 0).
// All positions in level-file axes (world y and z exchanged).
inline LevelFixture FlightLevel()
{
    LevelFixture f = TwoRoomsLevel(20.0f);
    f.map = "flight";
    // The extra files are turned into bytes at once, so later changes to the level don't reach
    // them. The third point has a reserved word that isn't zero, while the other two have 0 there.
    f.extraFiles.push_back({"stp", WriteSTP({STPPoint{{-1500, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 0},
                                             STPPoint{{3000, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0},
                                             STPPoint{{3100, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0xBEEF}})});
    TELTeleporter a;
    a.group = 1;
    a.links = {1};
    a.position = {5000, 0, 0};
    a.forward = {-1, 0, 0};
    a.half = {200, 200, 200};
    TELTeleporter b;
    b.group = 0;
    b.links = {0};
    b.position = {-1000, 0, -1500};
    b.forward = {0, 0, 1};
    b.half = {200, 200, 200};
    f.extraFiles.push_back({"tel", WriteTEL({a, b})});
    // Puts the force's position and the centre of its box at the same place, with equal extents on
    // all axes. The direction, the strengths, the range and the disabled mark keep their defaults
    // until the lines below set them.
    auto box = [](uint16_t kind, uint16_t group, const LevelVec& at, float extent) {
        GFForce force;
        force.kind = kind;
        force.group = group;
        force.position = at;
        force.boxCentre = at;
        force.boxExtents = {extent, extent, extent};
        return force;
    };
    GFForce push = box(0, 0, {0, 1500, 0}, 400);
    push.direction = {0, 1, 0};
    push.centre = push.edge = 10;
    push.range = 400;
    GFForce damage = box(1, 0, {1000, -1500, 0}, 400);
    damage.centre = 5;
    damage.edge = 2;
    damage.range = 400;
    GFForce shake = box(2, 0, {-1500, 1500, 1500}, 400);
    // The range isn't set for the shake, so it keeps the default of 100 although its box has
    // extents of 400. The same goes for the healing force below.
    shake.centre = shake.edge = 30;
    GFForce off = box(0, 0, {0, 0, 0}, 100);
    off.disabled = 1;
    off.direction = {1, 0, 0};
    off.centre = off.edge = 50;
    GFForce heal = box(1, 1, {4000, -1500, 0}, 400);
    heal.centre = heal.edge = -3;
    f.extraFiles.push_back({"gf", WriteGF({push, damage, shake, off, heal})});
    return f;
}

// Malformed STP, TEL and GF files against the flight level (two groups): wrong header, counts
// beyond the file, groups and destinations the level does not have, a bad force kind, and cuts.
inline std::vector<MalformedFile> MalformedSTP()
{
    std::vector<MalformedFile> out;
    const std::string good = WriteSTP({STPPoint{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 0}, STPPoint{}});
    out.push_back({"version 2", WriteSTP({STPPoint{}}, 2)});
    out.push_back({"group 2", WriteSTP({STPPoint{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 2, 0}})});
    std::string more = good;
    // The count is raised from 2 to 3 while the records stay as they are, so reading the third one
    // runs past the end.
    more[8] = char(3);
    out.push_back({"count 3 of 2", more});
    AddTruncations(out, good);
    return out;
}

inline std::vector<MalformedFile> MalformedTEL()
{
    std::vector<MalformedFile> out;
    TELTeleporter t;
    t.links = {1};
    TELTeleporter u;
    u.group = 1;
    u.links = {0};
    u.shape = 1;
    // The second teleporter has a shape with one plane, so the cuts made from the good file also
    // fall into a plane list.
    u.planes = {LevelPlaneRecord{{1, 0, 0}, -10}};
    const std::string good = WriteTEL({t, u});
    out.push_back({"version 1", WriteTEL({t}, 1)});
    TELTeleporter badGroup = t;
    badGroup.group = 7;
    out.push_back({"group 7", WriteTEL({badGroup, u})});
    TELTeleporter badLink = t;
    badLink.links = {5};
    out.push_back({"destination 5 of 2", WriteTEL({badLink, u})});
    // Byte 9 is the high byte of the signed count: 2 becomes 0x8002, or -32766.
    std::string negative = good;
    negative[9] = char(0x80);
    out.push_back({"negative count", negative});
    AddTruncations(out, good);
    return out;
}

inline std::vector<MalformedFile> MalformedGF()
{
    std::vector<MalformedFile> out;
    GFForce a;
    a.shape = 1;
    a.planes = {LevelPlaneRecord{{0, 1, 0}, -5}, LevelPlaneRecord{{0, -1, 0}, -5}};
    GFForce b;
    b.group = 1;
    b.kind = 2;
    const std::string good = WriteGF({a, b});
    out.push_back({"version 1", WriteGF({b}, 1)});
    GFForce badKind = b;
    badKind.kind = 3;
    out.push_back({"kind 3", WriteGF({a, badKind})});
    GFForce badGroup = b;
    badGroup.group = 2;
    out.push_back({"group 2", WriteGF({badGroup})});
    std::string many = good;
    // Byte 11 is the top byte of the 32-bit count, so 2 becomes 0x10000002, far more forces than
    // the bytes can hold.
    many[11] = char(0x10);
    out.push_back({"count beyond the file", many});
    AddTruncations(out, good);
    return out;
}

// ---- PIC (regeneration points) ----------------------------------------------------------------------

struct PICRecord {
    uint16_t spawnType = 0;
    uint16_t regenMode = 0;
    float delay = 0;
    float lifeTime = 0;
    LevelVec position{0, 0, 0}; // level axes (y up)
    uint16_t group = 0;
    uint16_t type = 0;
    // The first mod of the chain to start, as an index; -1 is below every valid index.
    int16_t firstMod = -1;
};

// kPICRealCount: the records' number; otherwise the count written (a lying count).
constexpr int32_t kPICRealCount = std::numeric_limits<int32_t>::min();
inline std::string WritePIC(const std::vector<PICRecord>& records, int32_t version = 1, int32_t count = kPICRealCount)
{
    LevelBytes out;
    out.Header(version);
    // The smallest 32-bit number can't be a real 16-bit count, so it is free to mean "count the
    // records", while negative counts such as -5 can still be asked for. The result is narrowed to
    // 16 bits: -5 is written as 0xfffb.
    out.S16(int16_t(count == kPICRealCount ? int32_t(records.size()) : count));
    for (const PICRecord& r : records) {
        out.U16(r.spawnType);
        out.U16(r.regenMode);
        out.F32(r.delay);
        out.F32(r.lifeTime);
        out.Vec3(r.position);
        out.U16(r.group);
        out.U16(r.type);
        out.S16(r.firstMod);
    }
    return out.m_bytes;
}

// Malformed PIC files, each refused whole by the reader: name, bytes.
inline std::vector<std::pair<std::string, std::string>> MalformedPICFiles()
{
    const PICRecord one;
    std::string shortFile = WritePIC({one, one});
    // Drops one byte from two complete records of 30 bytes, so the first can be read whole and the
    // second fails at its very last field.
    shortFile.resize(shortFile.size() - 1);
    return {
        {"version 2", WritePIC({one}, 2)},
        {"other magic",
         [] {
             LevelBytes b;
             b.Header(1, "OMYT");
             b.S16(0);
             return b.m_bytes;
         }()},
        {"header only", WritePIC({}).substr(0, 8)},
        {"count beyond the records", WritePIC({one}, 1, 2)},
        {"negative count", WritePIC({}, 1, -5)},
        {"last record cut", shortFile},
    };
}

// ---- BGO (background objects) -------------------------------------------------------------------------

struct BGORecord {
    // Written with its closing zero and no length, so the size of a record depends on it; one
    // variant ends the file inside the name to leave that zero out.
    std::string name = "door.cob";
    uint16_t kind = 1;
    uint16_t group = 0;
    LevelVec position{0, 0, 0};
    LevelVec forward{0, 0, 1};
    LevelVec up{0, 1, 0};
    // Door: opened, closed, shot, touch mods; loop and one-off: shot, touch, end mods and the start
    // mode (fourth); multi-step: shot, touch, end mods.
    int16_t mods[4] = {-1, -1, -1, -1};
    int32_t keyPickup = -1;
    uint16_t activation = 1;
    uint16_t locked = 0;
    uint16_t doorSfx = 0;
    float startDelay = 0;
    uint16_t explode = 0;
    uint16_t steps = 0;
    float damagePerStep = 0;
};

// kBGORealCount: the records' number; otherwise the count written (a lying count).
constexpr int32_t kBGORealCount = std::numeric_limits<int32_t>::min();
inline std::string WriteBGO(const std::vector<BGORecord>& records, int32_t version = 3, int32_t count = kBGORealCount)
{
    LevelBytes out;
    out.Header(version);
    out.S16(int16_t(count == kBGORealCount ? int32_t(records.size()) : count));
    for (const BGORecord& r : records) {
        out.String(r.name);
        out.U16(r.kind);
        out.U16(r.group);
        out.Vec3(r.position);
        out.Vec3(r.forward);
        out.Vec3(r.up);
        // The fields after the common part depend on the kind: 18 bytes for kind 1, 12 for kind 2,
        // 16 for kind 3 and 14 for kind 4. Fields that a kind doesn't use are dropped, so setting
        // startDelay on kind 1, for instance, changes nothing in the file.
        switch (r.kind) {
        case 1:
            for (int16_t m : r.mods) {
                out.S16(m);
            }
            out.S32(r.keyPickup);
            out.U16(r.activation);
            out.U16(r.locked);
            out.U16(r.doorSfx);
            break;
        case 2:
            out.S16(r.mods[0]);
            out.S16(r.mods[1]);
            out.S16(r.mods[2]);
            out.S16(r.mods[3]);
            out.F32(r.startDelay);
            break;
        case 3:
            out.S16(r.mods[0]);
            out.S16(r.mods[1]);
            out.S16(r.mods[2]);
            out.U16(r.explode);
            out.U16(r.activation);
            out.U16(r.steps);
            out.F32(r.damagePerStep);
            break;
        case 4:
            out.S16(r.mods[0]);
            out.S16(r.mods[1]);
            out.S16(r.mods[2]);
            out.S16(r.mods[3]);
            out.F32(r.startDelay);
            out.U16(r.explode);
            break;
        default:
            // Any other kind gets the common part and nothing more, which is what the "kind 6"
            // variant writes.
            break;
        }
    }
    return out.m_bytes;
}

// Malformed BGO files, each refused whole by the reader (no object is made): name, bytes.
inline std::vector<std::pair<std::string, std::string>> MalformedBGOFiles()
{
    const BGORecord one;
    std::string shortFile = WriteBGO({one, one});
    shortFile.resize(shortFile.size() - 1);
    BGORecord kind6;
    // The bad record stands between two good ones in its variant, so the reader has already taken
    // a valid object when it meets the bad kind, and must still make none.
    kind6.kind = 6;
    return {
        {"version 2", WriteBGO({one}, 2)},
        {"other magic",
         [] {
             LevelBytes b;
             b.Header(3, "OMYT");
             b.S16(1);
             return b.m_bytes;
         }()},
        {"header only", WriteBGO({}).substr(0, 8)},
        {"count beyond the records", WriteBGO({one}, 3, 2)},
        {"last record cut", shortFile},
        {"name without its end", WriteBGO({}, 3, 1) + "door.cob"},
        {"kind 6", WriteBGO({one, kind6, one})},
    };
}

// BGO records that the reader refuses alone (the level keeps the others): name, record.
inline std::vector<std::pair<std::string, BGORecord>> RefusedBGORecords()
{
    std::vector<std::pair<std::string, BGORecord>> out;
    // r is set back to a default record before each further case, so each one has a single fault.
    // The files around these records are otherwise in order, which is what separates them from the
    // files refused whole.
    BGORecord r;
    r.name = "../door.cob";
    out.push_back({"name leaving its folder", r});
    r = BGORecord();
    r.name = "/door.cob";
    out.push_back({"absolute name", r});
    r = BGORecord();
    r.group = 999;
    out.push_back({"group the level lacks", r});
    r = BGORecord();
    r.position[1] = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"position not a number", r});
    r = BGORecord();
    // The kind has to change as well: the default kind 1 doesn't write startDelay, so the infinity
    // would never reach the file. The last case sets kind 3 for the same reason, as only that kind
    // writes damagePerStep.
    r.kind = 2;
    r.startDelay = std::numeric_limits<float>::infinity();
    out.push_back({"infinite start delay", r});
    r = BGORecord();
    r.kind = 3;
    r.steps = 4;
    r.damagePerStep = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"damage per step not a number", r});
    return out;
}

// ---- CAM, GOL, NOD, WAT (cameras, goals, path nodes, water) ----------------------------------------------

struct CAMCamera {
    uint16_t group = 0;
    LevelVec position{0, 0, 0};
    LevelVec forward{1, 0, 0};
    LevelVec up{0, 1, 0};
};

inline std::string WriteCAM(const std::vector<CAMCamera>& cameras, int32_t version = 1)
{
    LevelBytes out;
    out.Header(version);
    // A 32-bit count, followed by 38 bytes per camera.
    out.U32(uint32_t(cameras.size()));
    for (const CAMCamera& c : cameras) {
        out.U16(c.group);
        out.Vec3(c.position);
        out.Vec3(c.forward);
        out.Vec3(c.up);
    }
    return out.m_bytes;
}

struct GOLGoal {
    uint16_t group = 0;
    uint16_t kind = 0;
    LevelVec position{0, 0, 0};
    LevelVec extents{10, 10, 10};
    LevelVec direction{1, 0, 0};
    LevelVec up{0, 1, 0};
    LevelVec spread{20, 20, 20};
    std::vector<LevelPlaneRecord> planes; // kind != 0
};

inline std::string WriteGOL(const std::vector<GOLGoal>& goals, int32_t version = 1)
{
    LevelBytes out;
    out.Header(version);
    out.S16(int16_t(goals.size()));
    for (const GOLGoal& g : goals) {
        out.U16(g.group);
        out.U16(g.kind);
        out.Vec3(g.position);
        out.Vec3(g.extents);
        out.Vec3(g.direction);
        out.Vec3(g.up);
        out.Vec3(g.spread);
        // Here the kind decides whether planes follow, the part that shape plays for areas,
        // teleporters and forces. A goal of kind 0 takes 64 bytes, and planes set on it are not
        // written.
        if (g.kind != 0) {
            out.U16(uint16_t(g.planes.size()));
            for (const LevelPlaneRecord& p : g.planes) {
                out.Vec3(p.normal);
                out.F32(p.d);
            }
        }
    }
    return out.m_bytes;
}

struct NODNode {
    uint16_t group = 0;
    LevelVec position{0, 0, 0};
    float value = 0;
    int32_t mask = 1;
    uint16_t flags = 0;
    // Indices into the same node list. They are signed and 32 bits wide, so a test can write -1 as
    // well as an index past the end.
    std::vector<int32_t> links;
};

inline std::string WriteNOD(const std::vector<NODNode>& nodes, int32_t version = 1)
{
    LevelBytes out;
    out.Header(version);
    out.U32(uint32_t(nodes.size()));
    for (const NODNode& n : nodes) {
        out.U16(n.group);
        out.Vec3(n.position);
        out.F32(n.value);
        out.S32(n.mask);
        out.U16(n.flags);
        out.U16(uint16_t(n.links.size()));
        for (int32_t l : n.links) {
            out.S32(l);
        }
    }
    return out.m_bytes;
}

struct WATGroup {
    // There is one entry for each group of the level, not for each water; a table of three entries
    // is refused against the two rooms.
    int16_t type = 0;
    std::array<uint8_t, 4> bgra{0, 0, 0, 255};
};

struct WATWater {
    uint16_t group = 0;
    LevelVec origin{0, 0, 0};
    float size[2] = {100, 100};
    float uv0[2] = {0, 0};
    float uv1[2] = {1, 1};
    std::array<uint8_t, 4> bgra{200, 100, 50, 255};
    float maxLevel = 40;
    float minLevel = -40;
    float fillSpeed = 50.704227f; // one unit a tic
    float drainSpeed = 50.704227f;
    float spareA = 0;
    float spareB = 0;
    uint16_t fillDoneMod = 0xFFFF;
    uint16_t drainDoneMod = 0xFFFF;
    int16_t damage = 0;
};

// The record as the level reader takes it: maxLevel at offset 42, minLevel at 46.
inline std::string WriteWAT(const std::vector<WATWater>& waters, const std::vector<WATGroup>& groups,
                            const std::string& texture = "water.png", int32_t version = 1)
{
    LevelBytes out;
    out.Header(version);
    // The water count comes before the texture name, and the waters themselves come after the
    // group table. The name has no fixed length, so the offsets of what follows depend on it; the
    // first water starts at offset 34 for "water.png" and two groups.
    out.U16(uint16_t(waters.size()));
    out.String(texture);
    out.U16(uint16_t(groups.size()));
    for (const WATGroup& g : groups) {
        out.S16(g.type);
        for (uint8_t b : g.bgra) {
            out.U8(b);
        }
    }
    for (const WATWater& w : waters) {
        out.U16(w.group);
        out.Vec3(w.origin);
        // Each of the three arrays decays to a pointer to its first element, so the loop writes
        // two floats from each: size, uv0, uv1. With the group, the origin and the colour this
        // makes the 42 bytes in front of maxLevel.
        for (const float* pair : {w.size, w.uv0, w.uv1}) {
            out.F32(pair[0]);
            out.F32(pair[1]);
        }
        for (uint8_t b : w.bgra) {
            out.U8(b);
        }
        for (float f : {w.maxLevel, w.minLevel, w.fillSpeed, w.drainSpeed, w.spareA, w.spareB}) {
            out.F32(f);
        }
        out.U16(w.fillDoneMod);
        out.U16(w.drainDoneMod);
        out.S16(w.damage);
    }
    return out.m_bytes;
}

// Malformed CAM, GOL, NOD and WAT files against the two-room level (two groups).
inline std::vector<MalformedFile> MalformedCAM()
{
    std::vector<MalformedFile> out;
    const std::string good = WriteCAM({CAMCamera{}, CAMCamera{1, {200, 0, 0}}});
    out.push_back({"version 2", WriteCAM({CAMCamera{}}, 2)});
    out.push_back({"group 2", WriteCAM({CAMCamera{2}})});
    CAMCamera nan;
    nan.position[0] = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"a NaN position", WriteCAM({nan})});
    std::string many = good;
    // The top byte of the 32-bit count: 2 cameras become 0x40000002.
    many[11] = char(0x40);
    out.push_back({"count beyond the file", many});
    AddTruncations(out, good);
    return out;
}

inline std::vector<MalformedFile> MalformedGOL()
{
    std::vector<MalformedFile> out;
    GOLGoal box;
    GOLGoal planes;
    planes.group = 1;
    planes.kind = 1;
    // The good file has one goal without planes and one with a plane, so the cuts reach both forms
    // of the record.
    planes.planes = {LevelPlaneRecord{{1, 0, 0}, -150}};
    const std::string good = WriteGOL({box, planes});
    out.push_back({"version 2", WriteGOL({box}, 2)});
    GOLGoal badGroup = box;
    badGroup.group = 2;
    out.push_back({"group 2", WriteGOL({badGroup})});
    GOLGoal infinite = box;
    infinite.extents[1] = std::numeric_limits<float>::infinity();
    out.push_back({"infinite extents", WriteGOL({infinite})});
    std::string negative = good;
    negative[9] = char(0x80);
    out.push_back({"negative count", negative});
    AddTruncations(out, good);
    return out;
}

inline std::vector<MalformedFile> MalformedNOD()
{
    std::vector<MalformedFile> out;
    NODNode a;
    a.links = {1};
    NODNode b;
    b.group = 1;
    b.position = {200, 0, 0};
    b.links = {0};
    const std::string good = WriteNOD({a, b});
    out.push_back({"version 2", WriteNOD({a}, 2)});
    NODNode badLink = a;
    badLink.links = {2};
    out.push_back({"link 2 of 2", WriteNOD({badLink, b})});
    NODNode negativeLink = a;
    negativeLink.links = {-1};
    out.push_back({"link -1", WriteNOD({negativeLink, b})});
    // All 4097 records are complete and have no links, so the number of nodes is the one reason to
    // refuse this file.
    out.push_back({"4097 nodes", WriteNOD(std::vector<NODNode>(4097))});
    std::string many = good;
    many[11] = char(0x10);
    out.push_back({"count beyond the file", many});
    AddTruncations(out, good);
    return out;
}

inline std::vector<MalformedFile> MalformedWAT()
{
    std::vector<MalformedFile> out;
    // Two entries to match the two groups of the level; the table is valid in all the variants but
    // the one that tests its length.
    const std::vector<WATGroup> groups(2);
    WATWater w;
    const std::string good = WriteWAT({w}, groups);
    out.push_back({"version 2", WriteWAT({w}, groups, "water.png", 2)});
    out.push_back({"three group entries", WriteWAT({w}, std::vector<WATGroup>(3))});
    WATWater badGroup = w;
    badGroup.group = 2;
    out.push_back({"group 2", WriteWAT({badGroup}, groups)});
    WATWater thin = w;
    // The width along x keeps its default of 100, so y alone is too small here. The next variant
    // goes the other way and makes both sides so large that the points no longer fit 16-bit
    // indices.
    thin.size[1] = 31;
    out.push_back({"one point along y", WriteWAT({thin}, groups)});
    WATWater huge = w;
    huge.size[0] = huge.size[1] = 8192;
    out.push_back({"more than 65536 points", WriteWAT({huge}, groups)});
    WATWater nan = w;
    nan.size[0] = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"a NaN size", WriteWAT({nan}, groups)});
    // Paths that leave the level's texture folder in different ways: straight up, from the root,
    // up after first going down, and with a backslash. The third one shows that looking at the
    // start of the name isn't enough.
    for (const char* texture : {"../../secret.png", "/etc/water.png", "a/../../water.png", "..\\water.png"}) {
        out.push_back({std::string("texture ") + texture, WriteWAT({w}, groups, texture)});
    }
    AddTruncations(out, good);
    return out;
}

// ---- FX and RTL (spot effects, real-time lights) -------------------------------------------------------------

struct FXRecord {
    uint16_t type = 5;
    uint16_t group = 0;
    std::array<uint8_t, 4> colour{10, 20, 30, 0}; // blue, green, red, unused
    LevelVec position{0, 0, 0};
    LevelVec forward{0, 1, 0};
    LevelVec up{0, 0, 1};
    float onTime = 1.0f; // seconds
    float offTime = 0.0f;
    uint16_t genType = 0;
    float delay = 0.0f;
    int16_t primary = -1;
    int16_t secondary = -1;
    std::string sound;
    float volume = 1.0f;
    float pitch = 0.0f;
    uint16_t soundMode = 0;
};

// count < 0: the records' number.
inline std::string WriteFX(const std::vector<FXRecord>& records, int32_t version = 4, int64_t count = -1)
{
    LevelBytes out;
    out.Header(version);
    // count has 64 bits so that it can hold the largest 32-bit number as well as the -1 that means
    // "count the records"; 0xFFFFFFFF would not fit a signed 32-bit parameter.
    out.U32(uint32_t(count < 0 ? int64_t(records.size()) : count));
    for (const FXRecord& r : records) {
        out.U16(r.type);
        out.U16(r.group);
        for (uint8_t c : r.colour) {
            out.U8(c);
        }
        out.Vec3(r.position);
        out.Vec3(r.forward);
        out.Vec3(r.up);
        out.F32(r.onTime);
        out.F32(r.offTime);
        out.U16(r.genType);
        out.F32(r.delay);
        out.S16(r.primary);
        out.S16(r.secondary);
        // Written even when empty, as a single zero byte. A record with no sound name takes 73
        // bytes.
        out.String(r.sound);
        out.F32(r.volume);
        out.F32(r.pitch);
        out.U16(r.soundMode);
    }
    return out.m_bytes;
}

// Malformed FX files against a level of two groups: each is refused whole.
inline std::vector<MalformedFile> MalformedFX()
{
    std::vector<MalformedFile> out;
    const FXRecord one;
    const std::string good = WriteFX({one, one});
    out.push_back({"version 3", WriteFX({one}, 3)});
    out.push_back({"count beyond the bytes", WriteFX({one}, 4, 2)});
    // No records follow this count. A reader that multiplied it by a record size in 32 bits, or
    // reserved memory for it before checking, would go wrong here.
    out.push_back({"count of 2^32 - 1", WriteFX({}, 4, 0xFFFFFFFFll)});
    FXRecord group = one;
    group.group = 2;
    out.push_back({"group 2", WriteFX({group})});
    // Names that climb out of the folder, start at the root, climb after going down, name a drive,
    // or use backslashes. Each must be refused on its own, together with the file that holds it.
    for (const char* name : {"../x", "/etc/x", "a/../../b", "c:x", "a\\..\\b"}) {
        FXRecord sound = one;
        sound.sound = name;
        out.push_back({std::string("sound ") + name, WriteFX({sound})});
    }
    FXRecord inf = one;
    inf.position[1] = std::numeric_limits<float>::infinity();
    out.push_back({"infinite position", WriteFX({inf})});
    FXRecord nan = one;
    nan.onTime = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"NaN on time", WriteFX({nan})});
    AddTruncations(out, good);
    return out;
}

struct RTLLight {
    uint16_t type = 0; // 0 fixed, 1 pulsing, 2 flickering, 3 spot
    uint16_t group = 0;
    LevelVec position{0, 0, 0};
    float radius = 256.0f;
    LevelVec colour{1.0f, 0.5f, 0.25f}; // 0-1
    uint16_t startMode = 0;
    float startDelay = 0.0f;
    // fixed: fade-in curve, fade-out curve; pulsing: the curve.
    uint16_t curveIn = 1;
    uint16_t curveOut = 1;
    // fixed: fade-in, fade-out; pulsing: fade-in, hold, fade-out, pause; flickering: off chance,
    // on chance, minimum on, minimum off; spot: cone angle, rotation period (in values[0..1]).
    std::array<float, 4> values{0, 0, 0, 0};
    LevelVec direction{0, 1, 0}; // spot
    LevelVec axis{0, 1, 0};      // spot (level-file axes: file y is world z)
};

// count < 0: the lights' number.
inline std::string WriteRTL(const std::vector<RTLLight>& lights, int32_t version = 2, int32_t count = -1)
{
    LevelBytes out;
    out.Header(version);
    // A count of 0 or more is written as given, even when it doesn't match the lights; any
    // negative number means the true count. The field has 16 bits, so the first light starts at
    // offset 10.
    out.U16(uint16_t(count < 0 ? int32_t(lights.size()) : count));
    for (const RTLLight& l : lights) {
        out.U16(l.type);
        out.U16(l.group);
        out.Vec3(l.position);
        out.F32(l.radius);
        out.Vec3(l.colour);
        out.U16(l.startMode);
        out.F32(l.startDelay);
        // All lights share the first 38 bytes, and the type decides what follows: 12 bytes for a
        // fixed light, 18 for a pulsing one, 16 for a flickering one and 32 for a spot.
        switch (l.type) {
        case 0:
            out.U16(l.curveIn);
            out.U16(l.curveOut);
            out.F32(l.values[0]);
            out.F32(l.values[1]);
            break;
        case 1:
            out.U16(l.curveIn);
            for (float v : l.values) {
                out.F32(v);
            }
            break;
        case 2:
            for (float v : l.values) {
                out.F32(v);
            }
            break;
        default:
            // Spots and unknown types both end up here. The variants with type 4 and type 65535
            // therefore carry a complete spot record, so the type number is what is wrong and not
            // the length.
            out.Vec3(l.direction);
            out.Vec3(l.axis);
            out.F32(l.values[0]);
            out.F32(l.values[1]);
            break;
        }
    }
    return out.m_bytes;
}

// Malformed RTL files against a level of two groups: each is refused whole.
inline std::vector<MalformedFile> MalformedRTL()
{
    std::vector<MalformedFile> out;
    RTLLight fixed;
    RTLLight spot;
    spot.type = 3;
    // A cone angle of 45 and a rotation period of 1. The good file joins a fixed light and a spot,
    // the shortest and the longest record, so the cuts fall into both.
    spot.values = {45, 1, 0, 0};
    const std::string good = WriteRTL({fixed, spot});
    out.push_back({"version 1", WriteRTL({fixed}, 1)});
    out.push_back({"count beyond the bytes", WriteRTL({fixed}, 2, 3)});
    RTLLight four = fixed;
    four.type = 4;
    out.push_back({"type 4", WriteRTL({four})});
    RTLLight big = fixed;
    big.type = 0xFFFF;
    out.push_back({"type 65535", WriteRTL({big})});
    RTLLight group = fixed;
    group.group = 2;
    out.push_back({"group 2", WriteRTL({group})});
    RTLLight nan = fixed;
    nan.radius = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"NaN radius", WriteRTL({nan})});
    // Starts from the spot because direction is not written for a fixed light.
    RTLLight inf = spot;
    inf.direction[0] = std::numeric_limits<float>::infinity();
    out.push_back({"infinite spot direction", WriteRTL({inf})});
    AddTruncations(out, good);
    return out;
}

// ---- NME (enemies) -------------------------------------------------------------------------------------

struct NMERecord {
    uint16_t group = 0;
    uint16_t type = 1;
    uint16_t genType = 0;
    LevelVec origin{0, 0, 0};
    LevelVec forward{0, 0, 1}; // level-file axes: z is world y (forward)
    LevelVec up{0, 1, 0};
    int16_t deathTriggerMod = -1;
    uint32_t nodeMask = 1;
    int16_t pickupType = -1;
    // Index of another record in the same file, the leader; -1 stands for none.
    int16_t leaderIndex = -1;
    float genDelay = 0;
};

// kNMERealCount: the records' number; otherwise the count written (a lying count).
constexpr int32_t kNMERealCount = std::numeric_limits<int32_t>::min();
inline std::string WriteNME(const std::vector<NMERecord>& records, int32_t version = 3, int32_t count = kNMERealCount)
{
    LevelBytes out;
    out.Header(version);
    // The default count can't collide with a count a test asks for: -32768 is the smallest number
    // the field can hold and is written as 0x8000, while kNMERealCount lies far below it. Each
    // record behind the count takes 56 bytes.
    out.S16(int16_t(count == kNMERealCount ? int32_t(records.size()) : count));
    for (const NMERecord& r : records) {
        out.U16(r.group);
        out.U16(r.type);
        out.U16(r.genType);
        out.Vec3(r.origin);
        out.Vec3(r.forward);
        out.Vec3(r.up);
        out.S16(r.deathTriggerMod);
        out.U32(r.nodeMask);
        out.S16(r.pickupType);
        out.S16(r.leaderIndex);
        out.F32(r.genDelay);
    }
    return out.m_bytes;
}

// Enemy files the reader refuses whole (no enemy is made): name, bytes.
inline std::vector<std::pair<std::string, std::string>> MalformedNMEFiles()
{
    const NMERecord one;
    std::string shortFile = WriteNME({one, one});
    // Two records make 122 bytes; the file keeps 121, so the last field of the second enemy is
    // incomplete and neither enemy may be made.
    shortFile.resize(shortFile.size() - 1);
    // The versions on both sides of 3 are refused, so a reader must compare for equality and not
    // for a minimum. The variant with the other magic has the right version and a count of 1, but
    // no record behind it.
    return {
        {"version 2", WriteNME({one}, 2)},
        {"version 4", WriteNME({one}, 4)},
        {"other magic",
         [] {
             LevelBytes b;
             b.Header(3, "OMYT");
             b.S16(1);
             return b.m_bytes;
         }()},
        {"header only", WriteNME({}).substr(0, 8)},
        {"count beyond the records", WriteNME({one}, 3, 2)},
        {"count 0x8000", WriteNME({one}, 3, -32768)},
        {"last record cut", shortFile},
    };
}

} // namespace zadTest
