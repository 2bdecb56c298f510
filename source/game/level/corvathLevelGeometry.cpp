// The geometry file (".mxv", version 3): the level's groups with their triangles, textures,
// bounds, portals and visibility trees, neighbour and visibility lists, sound distances, light
// cells, player starts, up vectors, polygon animations and colours. One render resource per
// group carries its vertex and index buffers.
//
// The reader trusts nothing in the file: counts are 16-bit values below 32768 and must fit in
// the bytes that remain, every index is tested against what it names, a group holds at most
// 65536 vertices (its indices are 16-bit), visibility trees are read to a bounded depth and every
// number (positions, texture coordinates, normals, bounds, planes, sound distances) must be a
// level number (Level_IsValue). A damaged file ends the load through the game's error, naming
// the file and what is wrong; nothing of it reaches the render side before it has been read
// whole.
#include "core/cvar.h"
#include "core/engine.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "geometry/color.h"
#include "math/matrix.h"
#include "platform/memoryPages.h"
#include "renderer/renderCommandList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {
constexpr int32 kMXVVersion = 3;
constexpr uint32 kMaxGroupVertices = 65536;
constexpr uint32 kMaxVisTreeDepth = 1024;

zadVec3 LevelDirection(zadVec3 v)
{
    zadCorvathGame::LevelVectorToWorld(v);
    return v;
}

// A count the format keeps below 32768: refused when negative as a signed 16-bit value.
uint32 SignedCount(zadLevelReader& in, uint64 minBytes, const char* what)
{
    const int16 count = in.S16();
    if (count < 0) {
        zadLevelReader::Fail("%s count %d is negative", what, int(count));
    }
    return in.Count(uint32(count), minBytes, what);
}

uint32 RGBAOfARGB(uint32 argb)
{
    const uint8 bytes[4] = {uint8(argb >> 16), uint8(argb >> 8), uint8(argb), uint8(argb >> 24)};
    uint32 rgba;
    std::memcpy(&rgba, bytes, 4);
    return rgba;
}

int32 FilterOfSetting()
{
    return r_nearestFiltering.GetBool() ? RTF_NEAREST : RTF_ANISOTROPIC;
}

} // namespace

namespace {
// The half-texel inset of one triangle for a texture of width x height texels (both above 0);
// du and dv are half a texel (0.5 / width, 0.5 / height), worked out once per texture group.
inline void FixTexCoords(zadCorvathLevelVertex* v[3], const float original[3][2], float width, float height, float du,
                         float dv)
{
    int32 narrowU = -1;
    int32 narrowV = -1;
    int32 countU = 0;
    int32 countV = 0;
    for (int32 e = 0; e < 3; ++e) {
        const zadCorvathLevelVertex* a = v[e];
        const zadCorvathLevelVertex* b = v[(e + 1) % 3];
        if (std::fabs((b->m_u - a->m_u) * width) < 2.0f) {
            narrowU = e;
            ++countU;
        }
        if (std::fabs((b->m_v - a->m_v) * height) < 2.0f) {
            narrowV = e;
            ++countV;
        }
    }
    if (countU != 1 || countV != 1) {
        return;
    }
    {
        const int32 a = narrowU, b = (narrowU + 1) % 3, third = (narrowU + 2) % 3;
        for (int32 corner : {a, b}) {
            const float step = v[third]->m_u > v[corner]->m_u ? du : -du;
            const float moved = v[corner]->m_u + step;
            if (std::fabs(moved - original[corner][0]) <= du) {
                v[corner]->m_u = moved;
            }
        }
    }
    {
        const int32 a = narrowV, b = (narrowV + 1) % 3, third = (narrowV + 2) % 3;
        for (int32 corner : {a, b}) {
            const float step = v[third]->m_v > v[corner]->m_v ? dv : -dv;
            const float moved = v[corner]->m_v + step;
            if (std::fabs(moved - original[corner][1]) <= dv) {
                v[corner]->m_v = moved;
            }
        }
    }
}
} // namespace

// The half-texel inset of one triangle; corners in index-list order.
void Level_FixTriangleTexCoords(zadCorvathLevelVertex* v[3], const float original[3][2], float width, float height)
{
    if (width <= 0.0f || height <= 0.0f) {
        return;
    }
    FixTexCoords(v, original, width, height, 0.5f / width, 0.5f / height);
}

namespace {

// Four floats in one register (GCC's and clang's vector extension): lane by lane, the same
// single-precision operations in the same order as the scalar code, so the same bits.
typedef float LevelGeomFloat4 __attribute__((vector_size(16)));
typedef int32 LevelGeomInt4 __attribute__((vector_size(16)));

// Lanes of all ones where the lane is a level number (Level_IsValue), zero elsewhere.
inline LevelGeomInt4 LevelGeomValueLanes(LevelGeomFloat4 v)
{
    const LevelGeomFloat4 limit = {kLevelValueLimit, kLevelValueLimit, kLevelValueLimit, kLevelValueLimit};
    return (v <= limit) & (v >= -limit);
}

inline bool LevelGeomAllLanes(LevelGeomInt4 lanes)
{
    return (lanes[0] & lanes[1] & lanes[2] & lanes[3]) != 0;
}

// The level axis matrix's twelve values that move a point (Level_ToWorldPoint), for the decoding
// loops, held as the matrix's rows with a zero fourth lane. The loops take it by value: a copy
// that nothing points to stays in registers, where the loops' stores could otherwise alias the
// matrix and make it be read again.
struct AxisValues {
    explicit AxisValues(const zadMatrix& m)
    {
        for (int32 r = 0; r < 4; ++r) {
            rows[r] = LevelGeomFloat4{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
        }
    }
    // Level_ToWorldPoint, every lane: x * m[0] + y * m[1] + z * m[2] + m[3], added left to
    // right as the scalar expression is. The fourth lane is of no use.
    LevelGeomFloat4 Point(const uint8* p) const
    {
        const float x = zadLevelReader::LoadF32(p);
        const float y = zadLevelReader::LoadF32(p + 4);
        const float z = zadLevelReader::LoadF32(p + 8);
        return LevelGeomFloat4{x, x, x, x} * rows[0] + LevelGeomFloat4{y, y, y, y} * rows[1] +
               LevelGeomFloat4{z, z, z, z} * rows[2] + rows[3];
    }
    LevelGeomFloat4 rows[4];
};

// A cell's vertex records (32 bytes each: position, 4 bytes, ARGB colour, 4 bytes, u, v) into
// the group's vertices and base colours; the normals stay zero until a triangle gives them.
// Whether every position, u and v is a level number (the vertices are written either way).
bool DecodeVertices(const uint8* record, uint32 count, AxisValues axes, zadCorvathLevelVertex* out, uint32* colours)
{
    LevelGeomInt4 valid = {-1, -1, -1, -1};
    static_assert(offsetof(zadCorvathLevelVertex, m_u) == 12 && offsetof(zadCorvathLevelVertex, m_v) == 16 &&
                  offsetof(zadCorvathLevelVertex, m_normal) == 20 && offsetof(zadCorvathLevelVertex, m_rgba) == 32);
    for (uint32 i = 0; i < count; ++i, record += 32) {
        // Everything is read before anything is written (the stores may alias the file). The
        // vertex is written as two 16-byte stores (position and u; v and the zero normal) and its
        // colour: stores from registers, never a record built in memory and copied.
        LevelGeomFloat4 positionU = axes.Point(record);
        positionU[3] = zadLevelReader::LoadF32(record + 24);
        const LevelGeomFloat4 vNormal{zadLevelReader::LoadF32(record + 28), 0.0f, 0.0f, 0.0f};
        valid &= LevelGeomValueLanes(positionU) & LevelGeomValueLanes(vNormal);
        // ARGB, little-endian: B, G, R, A in the file; R, G, B, A in the vertex.
        const uint8 rgba[4] = {record[18], record[17], record[16], record[19]};
        uint8* const vertex = reinterpret_cast<uint8*>(out + i);
        std::memcpy(vertex, &positionU, 16);
        std::memcpy(vertex + 16, &vNormal, 16);
        std::memcpy(vertex + 32, rgba, 4);
        std::memcpy(&colours[i], rgba, 4);
    }
    return LevelGeomAllLanes(valid);
}

// A texture's size as the half-texel inset uses it, worked out once per texture of the file.
struct TextureInset {
    bool m_bInset = false; // the texture has a size in both directions
    float m_fWidth = 0.0f;
    float m_fHeight = 0.0f;
    float m_fDu = 0.0f; // half a texel: 0.5 / width
    float m_fDv = 0.0f;
};

TextureInset InsetOf(const zadTextureRenderResource* texture)
{
    TextureInset inset;
    if (texture != nullptr) {
        // What the texture published: its creation may be running on the main thread.
        const zadTextureRenderResource::zadPublishedSizes sizes = texture->GetPublishedSizes();
        inset.m_fWidth = float(sizes.m_iWidth);
        inset.m_fHeight = float(sizes.m_iHeight);
    }
    inset.m_bInset = inset.m_fWidth > 0.0f && inset.m_fHeight > 0.0f;
    if (inset.m_bInset) {
        inset.m_fDu = 0.5f / inset.m_fWidth;
        inset.m_fDv = 0.5f / inset.m_fHeight;
    }
    return inset;
}

// One texture group's run of triangles within its cell.
struct TriangleRun {
    const uint8* m_pCellRecords = nullptr;        // the cell's vertex records in the file
    zadCorvathLevelVertex* m_pVertices = nullptr; // the cell's first vertex in the group
    uint32 m_nVertices = 0;
    uint32 m_base = 0; // the cell's first vertex number in the group
    uint32 m_group = 0;
    uint32 m_cell = 0;
    TextureInset m_inset;
};

// The inset's move of the narrow edge from corner kEdge to the next, in u (or in v): its two
// corners move half a texel (half) towards the third corner, each only as far as half a texel
// from where the file has it. The corners are different vertices, so moving one changes nothing
// the other reads. value: the corners' u (or v) before the move.
template <int32 kEdge, bool kV>
inline void InsetNarrowEdge(zadCorvathLevelVertex* const v[3], const float value[3], const uint8* const file[3],
                            float half)
{
    constexpr int32 kThird = (kEdge + 2) % 3;
    for (const int32 corner : {kEdge, (kEdge + 1) % 3}) {
        const float moved = value[corner] + (value[kThird] > value[corner] ? half : -half);
        const float original = zadLevelReader::LoadF32(file[corner] + (kV ? 28 : 24));
        if (std::fabs(moved - original) <= half) {
            (kV ? v[corner]->m_v : v[corner]->m_u) = moved;
        }
    }
}

// InsetNarrowEdge of the one narrow edge, by its bit (1, 2 or 4).
template <bool kV>
inline void InsetTheNarrowEdge(uint32 narrow, zadCorvathLevelVertex* const v[3], const float value[3],
                               const uint8* const file[3], float half)
{
    switch (narrow) {
    case 1:
        InsetNarrowEdge<0, kV>(v, value, file, half);
        break;
    case 2:
        InsetNarrowEdge<1, kV>(v, value, file, half);
        break;
    default:
        InsetNarrowEdge<2, kV>(v, value, file, half);
        break;
    }
}

// The half-texel inset of one triangle whose three corners are three different vertices,
// FixTexCoords' result with the corners' u and v read once.
inline void FixDistinctTexCoords(zadCorvathLevelVertex* const v[3], const uint8* const file[3],
                                 const TextureInset& inset)
{
    const float width = inset.m_fWidth;
    const float height = inset.m_fHeight;
    const float u[3] = {v[0]->m_u, v[1]->m_u, v[2]->m_u};
    const float t[3] = {v[0]->m_v, v[1]->m_v, v[2]->m_v};
    // The narrow edges (from corner e to corner e + 1) in u and in v as bits; the inset needs
    // exactly one of each. The loads of u and v may wait for the moves of the triangle before
    // (a shared vertex), so the way from them to the test is kept short: plain compares.
    const uint32 narrowU = uint32(std::fabs((u[1] - u[0]) * width) < 2.0f) |
                           uint32(std::fabs((u[2] - u[1]) * width) < 2.0f) << 1 |
                           uint32(std::fabs((u[0] - u[2]) * width) < 2.0f) << 2;
    const uint32 narrowV = uint32(std::fabs((t[1] - t[0]) * height) < 2.0f) |
                           uint32(std::fabs((t[2] - t[1]) * height) < 2.0f) << 1 |
                           uint32(std::fabs((t[0] - t[2]) * height) < 2.0f) << 2;
    // Exactly one bit of three: 1, 2 or 4, a bit of 0b10110. (std::has_single_bit counts the
    // bits through a library call on processors the build cannot assume to have popcnt.)
    if (((0x16u >> narrowU) & (0x16u >> narrowV) & 1u) == 0) {
        return;
    }
    // The edge is chosen by a branch, not by a computed index: the moves then depend on the
    // loads alone, and a triangle that shares a vertex with this one waits for less.
    InsetTheNarrowEdge<false>(narrowU, v, u, file, inset.m_fDu);
    InsetTheNarrowEdge<true>(narrowV, v, t, file, inset.m_fDv);
}

[[noreturn]] void FailTriangleIndex(const TriangleRun& run, const uint8* triangle)
{
    for (int32 k = 0; k < 3; ++k) {
        const uint32 index = zadLevelReader::LoadU16(triangle + 2 * k);
        if (index >= run.m_nVertices) {
            zadLevelReader::Fail("group %u cell %u names vertex %d of %u", run.m_group, run.m_cell, int(int16(index)),
                                 run.m_nVertices);
        }
    }
    zadLevelReader::Fail("group %u cell %u: a triangle is damaged", run.m_group, run.m_cell);
}

// The run's triangle records (20 bytes each: three vertex indices, 2 bytes, the face normal)
// into count * 3 indices in reversed winding, each corner given the face normal, with the
// half-texel inset where the texture has a size. Throws on an index outside the cell. Whether a
// corner is not opaque, when translucency is asked for.
// normalsValid: cleared when a normal is not made of level numbers.
bool DecodeTriangles(const TriangleRun& run, const uint8* triangle, uint32 count, uint16* indices, AxisValues axes,
                     bool askTranslucent, bool& normalsValid)
{
    LevelGeomInt4 valid = {-1, -1, -1, -1};
    const TextureInset inset = run.m_inset;
    const uint32 nVertices = run.m_nVertices;
    const uint32 base = run.m_base;
    zadCorvathLevelVertex* const vertices = run.m_pVertices;
    const uint8* const records = run.m_pCellRecords;
    bool translucent = false;
    for (uint32 t = 0; t < count; ++t, triangle += 20, indices += 3) {
        // Reversed winding: the file's third index is the first corner. A negative index reads as
        // 32768 or more, beyond every cell.
        const uint32 corner[3] = {zadLevelReader::LoadU16(triangle + 4), zadLevelReader::LoadU16(triangle + 2),
                                  zadLevelReader::LoadU16(triangle)};
        if ((corner[0] >= nVertices) | (corner[1] >= nVertices) | (corner[2] >= nVertices)) {
            FailTriangleIndex(run, triangle);
        }
        const LevelGeomFloat4 normal = axes.Point(triangle + 8);
        valid &= LevelGeomValueLanes(normal);
        zadCorvathLevelVertex* const v[3] = {vertices + corner[0], vertices + corner[1], vertices + corner[2]};
        for (int32 k = 0; k < 3; ++k) {
            indices[k] = uint16(base + corner[k]);
            v[k]->m_normal[0] = normal[0];
            v[k]->m_normal[1] = normal[1];
            v[k]->m_normal[2] = normal[2];
        }
        if (askTranslucent && !translucent) {
            translucent = v[0]->m_rgba[3] != 255 || v[1]->m_rgba[3] != 255 || v[2]->m_rgba[3] != 255;
        }
        if (!inset.m_bInset) {
            continue;
        }
        const uint8* const file[3] = {records + 32 * corner[0], records + 32 * corner[1], records + 32 * corner[2]};
        if (corner[0] != corner[1] && corner[1] != corner[2] && corner[0] != corner[2]) {
            FixDistinctTexCoords(v, file, inset);
        } else {
            // Corners that share a vertex see each other's moves: the general form.
            zadCorvathLevelVertex* shared[3] = {v[0], v[1], v[2]};
            float original[3][2]; // the corners' u and v as the file has them
            for (int32 k = 0; k < 3; ++k) {
                original[k][0] = zadLevelReader::LoadF32(file[k] + 24);
                original[k][1] = zadLevelReader::LoadF32(file[k] + 28);
            }
            FixTexCoords(shared, original, inset.m_fWidth, inset.m_fHeight, inset.m_fDu, inset.m_fDv);
        }
    }
    normalsValid = normalsValid && LevelGeomAllLanes(valid);
    return translucent;
}

// The first vertex record of a cell whose position, u or v is not a level number, named.
[[noreturn]] void FailVertexValues(const uint8* records, uint32 count, uint32 group, uint32 cell)
{
    for (uint32 i = 0; i < count; ++i) {
        const uint8* record = records + 32ull * i;
        const zadLevelValues values = zadLevelValues()
                                      << zadLevelReader::LoadVec3(record) << zadLevelReader::LoadF32(record + 24)
                                      << zadLevelReader::LoadF32(record + 28);
        Level_RequireValues(values, "group %u cell %u vertex %u", group, cell, i);
    }
    zadLevelReader::Fail("group %u cell %u: a vertex holds a number that is not a level number", group, cell);
}

// The first triangle record whose normal is not made of level numbers, named.
[[noreturn]] void FailNormalValues(const uint8* records, uint32 count, uint32 group, uint32 cell)
{
    for (uint32 i = 0; i < count; ++i) {
        const zadLevelValues values = zadLevelValues() << zadLevelReader::LoadVec3(records + 20ull * i + 8);
        Level_RequireValues(values, "group %u cell %u triangle %u's normal", group, cell, i);
    }
    zadLevelReader::Fail("group %u cell %u: a triangle's normal is not made of level numbers", group, cell);
}

void ReadVisNode(zadLevelReader& in, zadCorvathVisNode& node, zadCorvathGroupPortal* portals, uint32 depth)
{
    if (depth > kMaxVisTreeDepth) {
        zadLevelReader::Fail("a visibility tree is deeper than %u", kMaxVisTreeDepth);
    }
    in.Skip(2);
    node.m_pPortals = portals;
    node.m_value = in.U16();
    const uint32 count = in.Count(in.U16(), 6, "visibility node");
    node.m_children.Init(count);
    for (uint32 i = 0; i < count; ++i) {
        ReadVisNode(in, node.m_children[i], portals, depth + 1);
    }
}

void ReadGroupList(zadLevelReader& in, zadFixedArray<uint16>& list, uint32 groupCount, const char* what, bool check)
{
    const uint32 count = in.Count(in.U16(), 2, what);
    list.Init(count);
    for (uint32 i = 0; i < count; ++i) {
        list[i] = in.U16();
        if (check && list[i] >= groupCount) {
            zadLevelReader::Fail("%s names group %u of %u", what, unsigned(list[i]), groupCount);
        }
    }
}

// Room for more elements without growing step by step.
template <typename T>
void Reserve(zadArray<T>& array, uint32 more)
{
    const uint32 needed = array.Length() + more + 1;
    if (needed > array.Size()) {
        array.Resize(needed);
    }
}

// The vertex, index and texture-group counts of a group's cells, read ahead of the group without
// moving in, so that its lists are allocated once at their final size. Where the file is damaged
// the count stops (the reading pass reports the damage).
uint64 CountGroupCells(const zadLevelReader& in, uint32 cellCount, uint32& vertices, uint32& indices,
                       uint32& texGroupCount)
{
    const uint8* p = in.Here();
    uint64 left = in.Remaining();
    uint64 v = 0;
    uint64 i = 0;
    uint64 texGroupsCounted = 0;
    for (uint32 c = 0; c < cellCount; ++c) {
        if (left < 6) {
            break;
        }
        const int16 nVerts = int16(zadLevelReader::LoadU16(p + 4));
        if (nVerts <= 0 || left - 6 < 32ull * uint64(nVerts) + 2) {
            break;
        }
        v += uint64(nVerts);
        p += 6 + 32ull * uint64(nVerts);
        left -= 6 + 32ull * uint64(nVerts);
        const int16 texGroups = int16(zadLevelReader::LoadU16(p));
        p += 2;
        left -= 2;
        bool damaged = texGroups < 0;
        texGroupsCounted += texGroups > 0 ? uint64(texGroups) : 0;
        for (int32 t = 0; t < texGroups && !damaged; ++t) {
            if (left < 10) {
                damaged = true;
                break;
            }
            const int16 triangles = int16(zadLevelReader::LoadU16(p + 8));
            if (triangles < 0 || left - 10 < 20ull * uint64(triangles)) {
                damaged = true;
                break;
            }
            i += 3ull * uint64(triangles);
            p += 10 + 20ull * uint64(triangles);
            left -= 10 + 20ull * uint64(triangles);
        }
        if (damaged) {
            break;
        }
    }
    vertices = uint32(v < kMaxGroupVertices ? v : kMaxGroupVertices);
    indices = uint32(i);
    texGroupCount = uint32(texGroupsCounted);
    return uint64(p - in.Here());
}

// The texture references of a group's texture groups, taken after the group's cells rather than
// one by one among them: an atomic count waits for every store before it, and the cells' stores
// are many. A load that stops part-way still takes the references of the texture groups it
// reached (the level's clean-up gives them back).
class PendingTextureRefs {
public:
    PendingTextureRefs() = default;
    PendingTextureRefs(const PendingTextureRefs&) = delete;
    PendingTextureRefs& operator=(const PendingTextureRefs&) = delete;
    ~PendingTextureRefs() { Flush(); }

    // The texture groups from store on, count of them at most.
    void Begin(zadCorvathTexGroup* store, uint32 count)
    {
        Flush();
        if (m_textures.Length() < count) {
            m_textures.Init(2ull * count);
        }
        m_pStore = store;
    }
    // The next texture group's texture (null for none).
    void Add(zadTextureRenderResource* texture) { m_textures[m_nAdded++] = texture; }
    void Flush()
    {
        for (uint32 i = 0; i < m_nAdded; ++i) {
            m_pStore[i].m_texture.Assign(m_textures[i]);
        }
        m_nAdded = 0;
    }

private:
    zadFixedArray<zadTextureRenderResource*> m_textures;
    zadCorvathTexGroup* m_pStore = nullptr;
    uint32 m_nAdded = 0;
};

bool IsSafeTextureName(const zadStr& name)
{
    const char* s = name.c_str();
    if (s[0] == '/' || s[0] == '\\' || std::strchr(s, ':') != nullptr) {
        return false;
    }
    // No ".." component.
    for (const char* c = s; *c != '\0'; ++c) {
        if (c[0] == '.' && c[1] == '.' && (c == s || c[-1] == '/' || c[-1] == '\\') &&
            (c[2] == '\0' || c[2] == '/' || c[2] == '\\')) {
            return false;
        }
    }
    return true;
}
} // namespace

// ---- render resource and texture groups -----------------------------------------------------------------

zadCorvathLevelRenderResource::~zadCorvathLevelRenderResource()
{
    if (m_bInitialized && zadRHI::IsContextUp()) {
        OnRHIRelease();
        m_bInitialized = false;
    }
}

void zadCorvathLevelRenderResource::BeginInitResource()
{
    if (!zad::cEngine->InGameThread()) {
        InitResource();
        return;
    }
    // The last reference may be the command's: dropped on the render side once it has run (the
    // resource is initialised by then, so it is destroyed there).
    const zadRenderResourceRef<zadCorvathLevelRenderResource> held(this);
    Render_GetCommandList().Record([held]() { held->InitResource(); });
}

void zadCorvathLevelRenderResource::OnRHIInit()
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    m_pVertexBuffer.Reset();
    m_pIndexBuffer.Reset();
    m_pVertexBuffer = zadRHI::cState->CreateVertexBuffer(m_vertices.Data(), int32(m_vertices.Length()),
                                                         int32(sizeof(zadCorvathLevelVertex)), RBOU_DYNAMIC);
    m_pIndexBuffer = zadRHI::cState->CreateIndexBuffer(m_indices.Data(), int32(m_indices.Length()), 2, RBOU_STATIC);
}

void zadCorvathLevelRenderResource::OnRHIRelease()
{
    m_pVertexBuffer.Reset();
    m_pIndexBuffer.Reset();
}

zadCorvathVertexLightingStore::zadCorvathVertexLightingStore(uint64 records)
{
    if (records == 0) {
        return;
    }
    m_pRecords =
        static_cast<zadCorvathVec3Record*>(zadPlatform::AllocateZeroedPages(records * sizeof(zadCorvathVec3Record)));
    if (m_pRecords == nullptr) {
        zadGame::cLocal->Error("zadCorvathLevel::LoadLevel - Out of memory for %llu lighting records\n",
                               static_cast<unsigned long long>(records));
    }
    m_nRecords = records;
}

zadCorvathVertexLightingStore::~zadCorvathVertexLightingStore()
{
    zadPlatform::FreeZeroedPages(m_pRecords, m_nRecords * sizeof(zadCorvathVec3Record));
}

void zadCorvathTexGroup::OnFilterChange()
{
    zadTextureRenderResource* texture = m_texture.Get();
    if (texture == nullptr) {
        return;
    }
    texture->m_filter = FilterOfSetting();
    if (texture->m_pTexture.RefType() != nullptr) {
        texture->m_pTexture.RefType()->SetSampling(texture->m_wrap, texture->m_filter);
    }
}

void zadCorvathLevel::OnFilterChange(bool& nearest)
{
    for (uint64 g = 0; g < m_groups.Length(); ++g) {
        zadCorvathGroup& group = m_groups[g];
        for (uint64 c = 0; c < group.m_texGroupList.Length(); ++c) {
            zadCorvathCellEntry& cell = group.m_texGroupList[c];
            for (uint64 t = 0; t < cell.m_texGroups.Length(); ++t) {
                cell.m_texGroups[t].OnFilterChange();
            }
        }
    }
}

void zadCorvathPolyAnim::ConnectTick()
{
    if (!m_bTickConnected) {
        zadDelegateTable::GetGlobal().Add("OnTick", this, &zadCorvathPolyAnim::OnTick);
        m_bTickConnected = true;
    }
}

zadCorvathPolyAnim::~zadCorvathPolyAnim()
{
    if (m_bTickConnected) {
        zadDelegateTable::GetGlobal().Remove("OnTick", this);
    }
}

// ---- the reader ------------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadLevel(const char* path, const char* mapName)
{
    zadLevelFile file;
    if (!file.Read(path)) {
        zadGame::cLocal->Error("zadCorvathLevel::LoadLevel - Unable to open %s\n", mapName);
    }
    if (!file.HasHeader(kMXVVersion)) {
        zadGame::cLocal->Error("zadCorvathLevel::LoadLevel - Incompatible MXV file %s\n", path);
    }
    if (!zadChangeCorvathLevel::IsValidMapName(mapName)) {
        zadGame::cLocal->Error("zadCorvathLevel::LoadLevel - Unable to open %s\n", mapName);
    }
    zadLevelReader in(file.m_pData, file.m_size);
    try {
        in.Skip(8);
        ReadGeometry(in, path, mapName);
    } catch (const zadLevelFormatError& error) {
        m_groups.Clear();
        m_playerStarts.Clear();
        m_textureNames.Clear();
        m_polyAnimLinks.Clear();
        m_animSequences.Clear();
        zadGame::cLocal->Error("zadCorvathLevel::LoadLevel - Damaged MXV file %s: %s\n", path, error.m_message.c_str());
    }
    BuildRoomRecords();
    m_mapName = mapName;
    return true;
}

void zadCorvathLevel::ReadGeometry(zadLevelReader& in, const char* path, const char* mapName)
{
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    const AxisValues axisValues(axes);
    // 2. Textures.
    const uint32 textureCount = SignedCount(in, 1, "texture");
    m_textureNames.Clear();
    zadArray<zadStr> texturePaths(64);
    for (uint32 i = 0; i < textureCount; ++i) {
        zadStr name = in.String();
        if (!IsSafeTextureName(name)) {
            zadLevelReader::Fail("texture %u has the name \"%s\", which leaves the level's folder", i, name.c_str());
        }
        m_textureNames.Push(name);
        texturePaths.Push(zadStr("levels/") + mapName + "/textures/" + name);
    }
    // Render commands run on a thread of their own: what was recorded before the level runs now.
    if (Render_GetCommandList().IsRecording()) {
        Render_GetCommandList().FlushCommands();
    }

    // 3. Groups.
    const uint32 groupCount = SignedCount(in, 2, "group");
    m_groups.Init(groupCount);
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_number = int32(g);
        group.m_bVisited = 0;
        group.m_rendererFlag = 0;
        group.m_lastByte = 0;
        group.m_fWaterLevel = -1e30f;
        group.m_debugColour = (Level_NextDebugColour() & 0x00ffffffu) | (64u << 24);
    }

    // The texture groups follow r_nearestFiltering through one connection of the level (one per
    // texture group would cost an allocation and a table entry for each of thousands).
    if (!m_bFilterConnected) {
        zadDelegateTable::GetRender().Add("OnFilterChange", this, &zadCorvathLevel::OnFilterChange);
        m_bFilterConnected = true;
    }

    // 4. Geometry.
    zadFixedArray<zadTextureRenderResource*> textures(textureCount);
    zadFixedArray<TextureInset> textureInsets(textureCount); // set with textures[i]
    PendingTextureRefs pendingTextures;
    const int32 filter = FilterOfSetting();
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        const uint32 cellCount = in.Count(in.U16(), 6, "cell");
        zadCorvathLevelRenderResource* resource = new zadCorvathLevelRenderResource();
        resource->m_name = path;
        group.m_renderResource.Assign(resource);
        group.m_texGroupList.Init(cellCount);
        uint32 groupVertices = 0;
        uint32 groupIndices = 0;
        uint32 groupTexGroups = 0;
        const uint64 groupBytes = CountGroupCells(in, cellCount, groupVertices, groupIndices, groupTexGroups);
        // The count of the next group hops from cell header to cell header, each a cache miss
        // of its own: while this group decodes, its bytes are asked for ahead, about as far
        // past this group's end as the decode is past its start (a guess that costs nothing
        // when wrong).
        const uint8* const fileStart = in.Here() - in.Offset();
        uint64 prefetched = in.Offset() + groupBytes; // offsets in the file
        group.m_texGroupStore.Init(groupTexGroups);
        pendingTextures.Begin(group.m_texGroupStore.Data(), groupTexGroups);
        uint32 texGroupsUsed = 0;
        Reserve(resource->m_vertices, groupVertices);
        Reserve(resource->m_baseColours, groupVertices);
        Reserve(resource->m_indices, groupIndices);
        for (uint32 c = 0; c < cellCount; ++c) {
            zadCorvathCellEntry& cell = group.m_texGroupList[c];
            {
                const uint64 until = in.Offset() + std::min(in.Remaining(), groupBytes + 1024);
                for (; prefetched < until; prefetched += 64) {
                    __builtin_prefetch(fileStart + prefetched);
                }
            }
            in.Skip(2);
            cell.m_flags = in.U16();
            const int16 nVerts = in.S16();
            if (nVerts <= 0) {
                zadLevelReader::Fail("group %u cell %u has %d vertices", g, c, int(nVerts));
            }
            in.Count(uint32(nVerts), 32, "vertex");
            const uint32 base = resource->m_vertices.Length();
            if (base + uint32(nVerts) > kMaxGroupVertices) {
                zadLevelReader::Fail("group %u has more than %u vertices", g, kMaxGroupVertices);
            }
            cell.m_firstVertex = base;
            // 32 bytes a vertex: position, 4 bytes, colour, 4 bytes, u, v.
            const uint8* const cellRecords = in.Take(32ull * uint32(nVerts));
            zadCorvathLevelVertex* const cellVertices = resource->m_vertices.PushSlots(uint32(nVerts));
            if (!DecodeVertices(cellRecords, uint32(nVerts), axisValues, cellVertices,
                                resource->m_baseColours.PushSlots(uint32(nVerts)))) {
                FailVertexValues(cellRecords, uint32(nVerts), g, c);
            }
            const uint32 texGroupCount = SignedCount(in, 10, "texture group");
            // The count ahead saw the same cells; a file that differs from it is damaged.
            if (texGroupCount > group.m_texGroupStore.Length() - texGroupsUsed) {
                zadLevelReader::Fail("group %u cell %u has more texture groups than the group", g, c);
            }
            cell.m_texGroups.m_pFirst = group.m_texGroupStore.Data() + texGroupsUsed;
            cell.m_texGroups.m_nCount = texGroupCount;
            texGroupsUsed += texGroupCount;
            for (uint32 t = 0; t < texGroupCount; ++t) {
                zadCorvathTexGroup& texGroup = cell.m_texGroups[t];
                in.Skip(6);
                const int16 texture = in.S16();
                if (texture < 0 || uint32(texture) >= textureCount) {
                    zadLevelReader::Fail("group %u cell %u names texture %d of %u", g, c, int(texture), textureCount);
                }
                texGroup.m_iTexture = texture;
                // Each texture is asked of the manager once per file.
                zadTextureRenderResource*& loaded = textures[uint32(texture)];
                if (loaded == nullptr && zadRender::cTextureManager != nullptr) {
                    loaded = zadRender::cTextureManager->LoadTexture(texturePaths[uint32(texture)], RTW_CLAMP, filter);
                    textureInsets[uint32(texture)] = InsetOf(loaded);
                }
                pendingTextures.Add(loaded);
                const uint32 triangles = SignedCount(in, 20, "triangle");
                texGroup.m_iFirstIndex = int32(resource->m_indices.Length());
                texGroup.m_nIndices = int32(triangles * 3);
                const TriangleRun run{.m_pCellRecords = cellRecords,
                                      .m_pVertices = cellVertices,
                                      .m_nVertices = uint32(nVerts),
                                      .m_base = base,
                                      .m_group = g,
                                      .m_cell = c,
                                      .m_inset = textureInsets[uint32(texture)]};
                // 20 bytes a triangle: three vertex indices, 2 bytes, the face normal.
                const uint8* const records = in.Take(20ull * triangles);
                uint16* const indices = resource->m_indices.PushSlots(triangles * 3);
                bool normalsValid = true;
                const bool translucent = DecodeTriangles(run, records, triangles, indices, axisValues,
                                                         (cell.m_flags & 1) != 0, normalsValid);
                if (!normalsValid) {
                    FailNormalValues(records, triangles, g, c);
                }
                if (translucent) {
                    texGroup.m_iFlags |= 1;
                }
            }
        }
        pendingTextures.Flush();
    }

    // The groups' two per-vertex lighting arrays, zero, from one block of the level.
    uint64 levelVertices = 0;
    for (uint32 g = 0; g < groupCount; ++g) {
        levelVertices += m_groups[g].m_renderResource->m_vertices.Length();
    }
    const zadRefCountPtr<zadCorvathVertexLightingStore> lighting(new zadCorvathVertexLightingStore(2 * levelVertices));
    zadCorvathVec3Record* nextRecord = lighting.RefType()->Data();
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathLevelRenderResource& resource = *m_groups[g].m_renderResource.Get();
        const uint32 vertices = resource.m_vertices.Length();
        resource.m_pLightingStore.AssignPtr(lighting);
        resource.m_lighting = {nextRecord, vertices};
        resource.m_lightingExtra = {nextRecord + vertices, vertices};
        nextRecord += 2ull * vertices;
    }

    // 6.
    in.Skip(2);

    // 7. Group descriptions.
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_name = in.String();
        const zadVec3 centre = in.Vec3();
        const zadVec3 halfExtents = in.Vec3();
        const zadLevelValues bounds = zadLevelValues() << centre << halfExtents;
        Level_RequireValues(bounds, "group %u's bounds", g);
        group.m_centre = Level_ToWorldPoint(centre, axes);
        group.m_halfExtents = LevelDirection(halfExtents);
        group.m_boundsMin = group.m_centre - group.m_halfExtents;
        group.m_boundsMax = group.m_centre + group.m_halfExtents;
        const uint32 portalCount = SignedCount(in, 4, "portal");
        group.m_portals.Init(portalCount);
        for (uint32 p = 0; p < portalCount; ++p) {
            zadCorvathGroupPortal& portal = group.m_portals[p];
            const uint32 points = in.Count(in.U16(), 12, "portal point");
            portal.m_points.Init(points);
            for (uint32 i = 0; i < points; ++i) {
                const zadVec3 point = in.Vec3();
                const zadLevelValues values = zadLevelValues() << point;
                Level_RequireValues(values, "group %u portal %u point %u", g, p, i);
                portal.m_points[i] = Level_ToWorldPoint(point, axes);
            }
            const uint32 planes = in.Count(in.U16(), 52, "portal plane");
            portal.m_planes.Init(planes);
            for (uint32 i = 0; i < planes; ++i) {
                zadCorvathPortalPlane& plane = portal.m_planes[i];
                plane.m_value = in.S32();
                const zadVec3 normal = in.Vec3();
                const float d = in.F32();
                zadLevelValues values = zadLevelValues() << normal << d;
                plane.m_plane = Level_ToWorldPlane(normal, d);
                for (int32 k = 0; k < 4; ++k) {
                    plane.m_f[k] = in.F32();
                    plane.m_i[k] = in.S32();
                    values << plane.m_f[k];
                }
                Level_RequireValues(values, "group %u portal %u plane %u", g, p, i);
            }
        }
    }

    // 8. Visibility trees.
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        for (uint64 p = 0; p < group.m_portals.Length(); ++p) {
            zadCorvathGroupPortal& portal = group.m_portals[p];
            zadCorvathVisNode& root = portal.m_root;
            root.m_pPortals = &portal;
            root.m_value = in.U16();
            if (root.m_value >= groupCount) {
                zadLevelReader::Fail("group %u portal %u: visibility tree of group %u of %u", g, unsigned(p),
                                     unsigned(root.m_value), groupCount);
            }
            zadCorvathGroupPortal* target = m_groups[root.m_value].m_portals.Data();
            const uint32 count = in.Count(in.U16(), 6, "visibility node");
            root.m_children.Init(count);
            for (uint32 i = 0; i < count; ++i) {
                ReadVisNode(in, root.m_children[i], target, 1);
            }
            for (uint64 i = 0; i < portal.m_points.Length(); ++i) {
                const zadVec3& q = portal.m_points[i];
                for (int32 k = 0; k < 3; ++k) {
                    portal.m_boundsMin[k] = q[k] < portal.m_boundsMin[k] ? q[k] : portal.m_boundsMin[k];
                    portal.m_boundsMax[k] = q[k] > portal.m_boundsMax[k] ? q[k] : portal.m_boundsMax[k];
                }
            }
        }
    }

    // 9-11. Neighbour, direct-visibility and third lists, each after 16 bytes per group.
    in.Skip(16ull * groupCount);
    for (uint32 g = 0; g < groupCount; ++g) {
        ReadGroupList(in, m_groups[g].m_neighbours, groupCount, "neighbour list", true);
    }
    in.Skip(16ull * groupCount);
    for (uint32 g = 0; g < groupCount; ++g) {
        ReadGroupList(in, m_groups[g].m_directVisibility, groupCount, "visibility list", true);
    }
    in.Skip(16ull * groupCount);
    for (uint32 g = 0; g < groupCount; ++g) {
        ReadGroupList(in, m_groups[g].m_thirdList, groupCount, "third list", false);
    }

    // 12. Sound distances.
    in.Count(groupCount, 4ull * groupCount, "sound distance row");
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_soundDistances.Init(groupCount);
        // The rows fit (counted above): one row of bytes at a time.
        const uint8* row = in.Take(4ull * groupCount);
        for (uint32 h = 0; h < groupCount; ++h) {
            if (!Level_IsValue(zadLevelReader::LoadF32(row + 4ull * h))) {
                const float value = zadLevelReader::LoadF32(row + 4ull * h);
                Level_RequireValues(zadLevelValues() << value, "group %u's sound distance to group %u", g, h);
            }
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (groupCount != 0) {
                std::memcpy(group.m_soundDistances.Data(), row, 4ull * groupCount);
            }
        } else {
            for (uint32 h = 0; h < groupCount; ++h) {
                group.m_soundDistances[h] = zadLevelReader::LoadF32(row + 4ull * h);
            }
        }
    }

    // 13. Visible-group masks.
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_visibleGroups.Init((uint64(groupCount) + 63) / 64 * 8);
        group.m_visibleGroups.Set(g);
        for (uint64 i = 0; i < group.m_directVisibility.Length(); ++i) {
            group.m_visibleGroups.Set(group.m_directVisibility[i]);
        }
    }

    // 14. Light cells.
    if (in.U16() != 0) {
        const float spacing = in.F32();
        Level_RequireValues(zadLevelValues() << spacing, "the light-cell spacing");
        for (uint32 g = 0; g < groupCount; ++g) {
            zadCorvathGroup& group = m_groups[g];
            group.m_fCellSpacing = spacing;
            const uint32 cellCount = in.U16();
            if (cellCount != group.m_texGroupList.Length()) {
                zadLevelReader::Fail("group %u has %u light cells for %u geometry cells", g, cellCount,
                                     unsigned(group.m_texGroupList.Length()));
            }
            group.m_cells.Init(cellCount);
            for (uint32 c = 0; c < cellCount; ++c) {
                zadCorvathLightCell& cell = group.m_cells[c];
                const zadVec3 origin = in.Vec3();
                const zadLevelValues originValues = zadLevelValues() << origin;
                Level_RequireValues(originValues, "group %u light cell %u", g, c);
                cell.m_origin = Level_ToWorldPoint(origin, axes);
                cell.m_xCount = in.U16();
                cell.m_zCount = in.U16();
                cell.m_yCount = in.U16();
                cell.m_firstVertex = group.m_texGroupList[c].m_firstVertex;
                const uint32 values = in.Count(in.U16(), 2, "light-cell value");
                cell.m_values.Init(values);
                for (uint32 i = 0; i < values; ++i) {
                    cell.m_values[i] = in.S16();
                }
                const uint64 x = cell.m_xCount, y = cell.m_yCount, z = cell.m_zCount;
                const uint64 entries = x * y * z;
                if (entries * 4 > in.Remaining()) {
                    zadLevelReader::Fail("group %u cell %u: a light grid of %llu entries does not fit", g, c,
                                         static_cast<unsigned long long>(entries));
                }
                cell.m_grid.Init(entries * 2);
                for (uint64 iy = 0; iy < y; ++iy) {
                    for (uint64 iz = 0; iz < z; ++iz) {
                        for (uint64 ix = 0; ix < x; ++ix) {
                            const uint64 at = (ix + x * (iy + y * iz)) * 2;
                            cell.m_grid[at] = in.S16();
                            cell.m_grid[at + 1] = in.S16();
                        }
                    }
                }
            }
            if (cellCount == 0) {
                continue; // no first cell to size the colour grid by
            }
            const zadCorvathLightCell& first = group.m_cells[0];
            const uint64 entries = uint64(first.m_xCount) * first.m_yCount * first.m_zCount;
            if (entries * 4 > in.Remaining()) {
                zadLevelReader::Fail("group %u: a colour grid of %llu entries does not fit", g,
                                     static_cast<unsigned long long>(entries));
            }
            group.m_colourGrid.Init(entries);
            for (uint64 i = 0; i < entries; ++i) {
                uint8 rgb[3];
                rgb[2] = uint8(~in.U8());
                rgb[1] = uint8(~in.U8());
                rgb[0] = uint8(~in.U8());
                const uint8 alpha = uint8(~in.U8());
                float hue, saturation, value;
                Color_RGBToHSV(rgb, &hue, &saturation, &value);
                Color_HSVToRGB(rgb, hue, saturation, std::pow(value, 0.25f));
                const uint8 bytes[4] = {rgb[0], rgb[1], rgb[2], alpha};
                std::memcpy(&group.m_colourGrid[i], bytes, 4);
            }
        }
    }

    // 15. Direct-visibility pointers.
    for (uint32 g = 0; g < groupCount; ++g) {
        zadCorvathGroup& group = m_groups[g];
        group.m_directVisibilityGroups.Init(group.m_directVisibility.Length());
        for (uint64 i = 0; i < group.m_directVisibility.Length(); ++i) {
            group.m_directVisibilityGroups[i] = &m_groups[group.m_directVisibility[i]];
        }
    }

    // 16. Player starts.
    const uint32 starts = in.Count(in.U16(), 40, "player start");
    m_playerStarts.Init(starts);
    for (uint32 i = 0; i < starts; ++i) {
        zadCorvathPlayerStart& start = m_playerStarts[i];
        const zadVec3 position = in.Vec3();
        const zadVec3 direction = in.Vec3();
        const zadVec3 direction2 = in.Vec3();
        const zadLevelValues values = zadLevelValues() << position << direction << direction2;
        Level_RequireValues(values, "player start %u", i);
        start.m_position = Level_ToWorldPoint(position, axes);
        start.m_direction = Level_ToWorldPoint(direction, axes);
        start.m_direction2 = Level_ToWorldPoint(direction2, axes);
        start.m_group = in.S16();
        start.m_value = in.S16();
        if (start.m_group < 0 || uint32(start.m_group) >= groupCount) {
            zadLevelReader::Fail("player start %u is in group %d of %u", i, int(start.m_group), groupCount);
        }
    }

    // 17. Up vectors.
    if (in.U16() != 0) {
        for (uint32 g = 0; g < groupCount; ++g) {
            const zadVec3 up = in.Vec3();
            const zadLevelValues values = zadLevelValues() << up;
            Level_RequireValues(values, "group %u's up vector", g);
            m_groups[g].m_up = Level_ToWorldPoint(up, axes);
        }
    }

    // 18. Polygon animations.
    if (in.U16() != 0) {
        const uint32 sequences = in.Count(in.U16(), 6, "animation sequence");
        m_animSequences.Init(sequences);
        for (uint32 s = 0; s < sequences; ++s) {
            in.Skip(4);
            const uint32 frames = in.Count(in.U16(), 2, "sequence frame");
            m_animSequences[s].Init(frames);
            for (uint32 f = 0; f < frames; ++f) {
                m_animSequences[s][f] = in.U16();
            }
        }
        for (uint32 g = 0; g < groupCount; ++g) {
            zadCorvathGroup& group = m_groups[g];
            const uint32 groupVertices = group.m_renderResource->m_vertices.Length();
            for (uint64 c = 0; c < group.m_texGroupList.Length(); ++c) {
                zadCorvathCellEntry& cell = group.m_texGroupList[c];
                const uint32 anims = in.Count(in.U16(), 6, "polygon animation");
                if (anims == 0) {
                    continue;
                }
                cell.m_polyAnims.Init(anims);
                for (uint32 a = 0; a < anims; ++a) {
                    zadCorvathPolyAnim& anim = cell.m_polyAnims[a];
                    anim.ConnectTick();
                    anim.m_firstValue = in.U16();
                    anim.m_nFrames = in.U16();
                    anim.m_firstVertex = cell.m_firstVertex;
                    const uint32 vertices = in.Count(in.U16(), 2, "animated vertex");
                    anim.m_vertices.Init(vertices);
                    for (uint32 i = 0; i < vertices; ++i) {
                        anim.m_vertices[i] = in.U16();
                        if (anim.m_firstVertex + anim.m_vertices[i] >= groupVertices) {
                            zadLevelReader::Fail("group %u cell %u: an animation moves vertex %u of %u", g, unsigned(c),
                                                 anim.m_firstVertex + anim.m_vertices[i], groupVertices);
                        }
                    }
                    const uint64 values = uint64(anim.m_nFrames) * vertices * 2;
                    if (values * 4 > in.Remaining()) {
                        zadLevelReader::Fail("group %u cell %u: animation frames do not fit", g, unsigned(c));
                    }
                    anim.m_frameValues.Init(values);
                    // The values are texture coordinates (u, v per vertex and frame).
                    zadLevelValues coordinates;
                    for (uint64 i = 0; i < values; ++i) {
                        anim.m_frameValues[i] = in.U32();
                        float coordinate;
                        std::memcpy(&coordinate, &anim.m_frameValues[i], 4);
                        coordinates << coordinate;
                    }
                    Level_RequireValues(coordinates, "group %u cell %u animation %u's frames", g, unsigned(c), a);
                }
            }
        }
    }

    // 19. Group colours.
    if (in.U16() != 0) {
        for (uint32 g = 0; g < groupCount; ++g) {
            m_groups[g].m_groupColour = RGBAOfARGB(in.U32());
        }
    }

    // 20. Polygon-animation links.
    if (in.U16() != 0) {
        const uint32 links = in.Count(in.U16(), 10, "animation link");
        m_polyAnimLinks.Init(links);
        for (uint32 i = 0; i < links; ++i) {
            zadCorvathPolyAnimLink& link = m_polyAnimLinks[i];
            link.m_group = in.U16();
            link.m_cell = in.U16();
            link.m_anim = in.U16();
            link.m_value = in.U16();
            const uint16 next = in.U16();
            if (link.m_group >= groupCount || link.m_cell >= m_groups[link.m_group].m_texGroupList.Length() ||
                link.m_anim >= m_groups[link.m_group].m_texGroupList[link.m_cell].m_polyAnims.Length()) {
                zadLevelReader::Fail("animation link %u names group %u cell %u animation %u, which is not there", i,
                                     link.m_group, link.m_cell, link.m_anim);
            }
            zadCorvathPolyAnim& anim = m_groups[link.m_group].m_texGroupList[link.m_cell].m_polyAnims[link.m_anim];
            if (anim.m_pAnimSequences != nullptr) {
                zadLevelReader::Fail("animation link %u links an animation a second time", i);
            }
            // The link gives the animation its state (1 plays from the start) and the mod chain
            // its end runs.
            anim.m_running = int32(link.m_value);
            anim.m_iTriggerLink = next == 0xFFFF ? -1 : int32(next);
            anim.m_pAnimSequences = &m_animSequences;
            anim.m_cellIndex = link.m_cell;
        }
    }

    // 5. The buffers go to the device, once the whole file has been read and checked: a refused
    // file hands nothing to the render side, so no queued command can outlive the groups that the
    // refusal frees.
    for (uint32 g = 0; g < groupCount; ++g) {
        m_groups[g].m_renderResource->BeginInitResource();
    }
}
