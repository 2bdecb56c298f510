// Water: the WAT reader, the water object (fill and drain, the spring simulation, the surface
// trace, the saved form) and the level's water queries.
#include "game/level/corvathWater.h"

#include "core/archive.h"
#include "core/cvar.h"
#include "core/interpolants.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/containedName.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/playLoop.h"
#include "game/level/corvathLevel.h"
#include "game/model/modelDraw.h"
#include "game/model/worldPass.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

#include <cmath>
#include <cstring>

// Simulates, draws, loads and saves rectangular sheets of water whose surface rises, falls and
// ripples. LoadWATFromMemory parses the whole file into records, then fills in a water per record
// and calls Spawn, which derives the point grid, springs, bounds and mesh from the size. Tick
// moves the level and runs Simulate while m_bSettled is false; TraceSurface clears that flag when
// it pushes points down or up. The interpolant blends the simulated heights into the drawn ones,
// which CreateDrawCommand copies into a command that owns what it needs and touches the device
// later. A restored water takes the route Load, then InitTransientData, which puts it back into
// the level's list.
ZAD_IMPLEMENT_CLASS(zadCorvathWater, zadCorvathObject)

ZAD_CVAR_DEFINE_RANGE(r_water_showwireframe, "r_water_showwireframe", "0", "Display a wireframe on water meshes",
                      CVF_BOOL, 0.0f, 1.0f);

// The third number is the byte offset in zadCorvathWaterVertex: position 0, texture coordinate 12,
// gradient 20, normal 28, colour 40. The gradient lies before the normal although it is listed
// last, so a change to the struct's layout must be repeated here.
const zadRHIVertexAttribute kWaterVertexFormat[5] = {
    {0, RVF_FLOAT3, 0, 0},   // position
    {1, RVF_FLOAT2, 12, 0},  // texture coordinate
    {2, RVF_UBYTE4N, 40, 0}, // colour
    {3, RVF_FLOAT3, 28, 0},  // normal
    {4, RVF_FLOAT2, 20, 0},  // gradient
};

namespace {
// Distance between neighbouring grid points. Its inverse (0.03125) and its half (16) are written
// out in PointsFor, GridPoint and TraceSurface, so they must change together with it.
constexpr float kWaterSpacing = 32.0f;
// Divides the file's per-second rates, because Tick applies a speed once per tick.
constexpr float kWaterTicsPerSecond = 50.704227f;
// Compared with a squared length, so a spring starts to pull at a length of about 0.67.
constexpr float kWaterStretch = 0.45f;
constexpr float kWaterStiffness = 0.925f;
constexpr float kWaterDamping = 0.00001f;
constexpr float kWaterMaxDisplacement = 500.0f;

// The timer is a function-local static, so it is built on the first call and its parent statistic
// is fetched only then.
zadStatPerformanceTimer& WaterTimer()
{
    static zadStatPerformanceTimer timer("Dynamic Water Time", &PlayLoop_GetGameObjectTimeStat());
    return timer;
}
// Made at start-up, so that the statistic is listed before the first water ticks.
[[maybe_unused]] const bool sWaterTimerMade = (WaterTimer(), true);

// Approximates 1/sqrt(s) with a first guess from the float's bits and one Newton step, to within
// about 0.2 %. s must be positive; Simulate calls it only above kWaterStretch.
float WaterInvSqrt(float s)
{
    uint32 bits;
    std::memcpy(&bits, &s, 4);
    bits = 0x5F375A86u - (bits >> 1);
    float r;
    std::memcpy(&r, &bits, 4);
    return r * (1.5f - 0.5f * s * r * r);
}

// May be null when there is no level; the callers test for that.
zadCorvathLevel* WaterLevel()
{
    return zadCorvathGame::GetLevel().Get();
}
} // namespace

// ---- the mesh ---------------------------------------------------------------------------------------------

zadCorvathWaterMesh::~zadCorvathWaterMesh() = default;

// Runs inside the draw command, where the device is. Without a device or vertices, or with a
// buffer already made, it does nothing, so the first command for a new mesh has to carry vertices.
// The vertex buffer is dynamic because moving water rewrites it; the indices stay as they are.
void zadCorvathWaterMesh::Create(const zadCorvathWaterVertex* vertices)
{
    if (zadRHI::cState == nullptr || vertices == nullptr || m_pVertexBuffer.RefType() != nullptr) {
        return;
    }
    m_pVertexBuffer = zadRHI::cState->CreateVertexBuffer(vertices, int32(m_nVertices),
                                                         int32(sizeof(zadCorvathWaterVertex)), RBOU_DYNAMIC);
    m_pIndexBuffer = zadRHI::cState->CreateIndexBuffer(m_indices.Data(), int32(m_indices.Length()), 2, RBOU_STATIC);
}

// ---- the surface's interpolant --------------------------------------------------------------------------

void zadCorvathWaterInterpolant::Interpolate(float fraction)
{
    // Only the height is blended, since sideways displacement is not drawn. A point that went from
    // 2 to 6 is drawn at 3 for a fraction of 0.25. The simulated displacement itself stays
    // untouched.
    zadCorvathWaterPoint* points = m_pWater->m_points.Data();
    const uint64 count = m_pWater->m_points.Length();
    for (uint64 p = 0; p < count; ++p) {
        zadCorvathWaterPoint& point = points[p];
        point.m_fDrawZ = point.m_fPreviousZ + (point.m_displacement.z - point.m_fPreviousZ) * fraction;
    }
}

// Has to run before the tick moves the points: taken afterwards, the previous height would equal
// the new one and Interpolate would have nothing to blend.
void zadCorvathWaterInterpolant::StorePrevious()
{
    zadCorvathWaterPoint* points = m_pWater->m_points.Data();
    const uint64 count = m_pWater->m_points.Length();
    for (uint64 p = 0; p < count; ++p) {
        points[p].m_fPreviousZ = points[p].m_displacement.z;
    }
}

// Makes the previous, drawn and simulated heights equal, so the surface jumps to its present shape
// instead of sliding there.
void zadCorvathWaterInterpolant::Reset()
{
    zadCorvathWaterPoint* points = m_pWater->m_points.Data();
    const uint64 count = m_pWater->m_points.Length();
    for (uint64 p = 0; p < count; ++p) {
        points[p].m_fPreviousZ = points[p].m_fDrawZ = points[p].m_displacement.z;
    }
}

// ---- the object -----------------------------------------------------------------------------------------

zadCorvathWater::zadCorvathWater()
{
    // TraceWater and IsPointInGroupWater cast the owners in this kind's list to zadCorvathWater
    // without a check, so the kind given here must be the water kind.
    SetKindLinks(m_kindLinks, zadCorvathGroup::kKindWater);
}
zadCorvathWater::~zadCorvathWater() = default;

// One point per whole 32 units plus the starting one: 100 units give 3 + 1 = 4 points, which span
// 96 units. The size must have passed IsValidGrid, since a NaN or a huge value has no defined
// integer conversion.
uint32 zadCorvathWater::PointsFor(float size)
{
    return uint32(int64(size * 0.03125f)) + 1u;
}

bool zadCorvathWater::IsValidGrid(float sizeX, float sizeY)
{
    // Tested before PointsFor turns the sizes into integers. From 32 units up an axis has at least
    // 2 points, which the "count - 1" arithmetic of the mesh relies on.
    if (!Level_IsValue(sizeX) || !Level_IsValue(sizeY) || sizeX < kWaterSpacing || sizeY < kWaterSpacing) {
        return false; // fewer than 2 points on an axis
    }
    // Multiplied in 64 bits, because 65536 by 65536 points would wrap to 0 in 32 bits and pass.
    // CreateMesh stores vertex numbers as uint16, so kMaxPoints may not exceed 65536.
    const uint64 points = uint64(PointsFor(sizeX)) * uint64(PointsFor(sizeY));
    return points <= kMaxPoints;
}

// Centres the grid on the water's origin: with 5 points on an axis they lie at -64, -32, 0, 32 and
// 64. i runs along x and j along y.
zadVec3 zadCorvathWater::GridPoint(uint32 i, uint32 j) const
{
    return zadVec3(kWaterSpacing * float(i) - 16.0f * float(m_nXVerts - 1),
                   kWaterSpacing * float(j) - 16.0f * float(m_nYVerts - 1), 0.0f);
}

void zadCorvathWater::BuildSimulation()
{
    const uint64 count = uint64(m_nXVerts) * m_nYVerts;
    // The springs hold raw pointers into m_points, so the points are allocated first and may not
    // be reallocated without building the springs again.
    m_points.Init(count);
    // Four per point is an upper bound. A 3 by 3 grid has 36 slots and fills 20: four for each of
    // its 4 cells and one for each of the 4 pairs on the last row and column. Simulate skips slots
    // with null ends.
    m_springs.Init(count * 4);
    for (uint32 i = 0; i < m_nXVerts; ++i) {
        for (uint32 j = 0; j < m_nYVerts; ++j) {
            // The rim is held still, so ripples stay inside the rectangle and its edge keeps
            // meeting the surroundings.
            Point(i, j).m_bFixed = i == 0 || j == 0 || i == m_nXVerts - 1 || j == m_nYVerts - 1;
        }
    }
    m_interpolant.m_pWater = this;
    // Guards against entering the list twice, as Load may run this on a water that is already
    // registered.
    if (m_interpolant.m_node.IsEmpty() && count != 0) {
        m_interpolant.m_node.Add(InterpolantManagerLocal().m_interpolants);
    }
    uint64 n = 0;
    for (uint32 i = 0; i < m_nXVerts; ++i) {
        for (uint32 j = 0; j < m_nYVerts; ++j) {
            const bool down = j < m_nYVerts - 1, right = i < m_nXVerts - 1;
            // A point with both neighbours gets its two springs twice, which doubles their pull.
            // The single springs of the last row and column join rim points, which do not move
            // anyway.
            const int32 times = down && right ? 2 : 1;
            for (int32 t = 0; t < times; ++t) {
                if (down) {
                    m_springs[n++] = {&Point(i, j), &Point(i, j + 1)};
                }
                if (right) {
                    m_springs[n++] = {&Point(i, j), &Point(i + 1, j)};
                }
            }
        }
    }
}

// Origin, size, texture corners and group must be set before this call, since the counts, bounds,
// mesh and group links are derived from them. The counts come first because the steps after them
// allocate by them.
void zadCorvathWater::Spawn()
{
    m_fLevel = 0.0f;
    m_state = kStill;
    m_nXVerts = PointsFor(m_size[0]);
    m_nYVerts = PointsFor(m_size[1]);
    m_uvScale[0] = m_uv1[0] - m_uv0[0];
    m_uvScale[1] = m_uv1[1] - m_uv0[1];
    // A flat surface has nothing to simulate; TraceSurface clears this on the first disturbance.
    m_bSettled = true;
    BuildSimulation();
    UpdateBounds();
    CreateMesh();
    LinkToGroups();
    zadActor::Spawn();
}

// Prepares only the counts and indices in memory. The device buffers are made by the first draw
// command that finds none.
void zadCorvathWater::CreateMesh()
{
    ReleaseMesh();
    zadRefCountPtr<zadCorvathWaterMesh> mesh(new zadCorvathWaterMesh());
    mesh.RefType()->m_nVertices = m_nXVerts * m_nYVerts;
    // Two triangles per cell: 4 by 3 points make 3 * 2 cells and 36 indices. A count of 0 would
    // wrap here, which IsValidGrid rules out beforehand.
    mesh.RefType()->m_indices.Init(uint64(m_nXVerts - 1) * (m_nYVerts - 1) * 6);
    uint64 n = 0;
    for (uint32 i = 0; i + 1 < m_nXVerts; ++i) {
        for (uint32 j = 0; j + 1 < m_nYVerts; ++j) {
            const uint32 c = i * m_nYVerts + j;
            // With 3 points along y, the cell at 0, 0 gives the triangles 4, 3, 0 and 1, 4, 0. The
            // numbering i * m_nYVerts + j must match the order in which WriteVertices writes.
            const uint32 tri[6] = {c + m_nYVerts + 1, c + m_nYVerts, c, c + 1, c + m_nYVerts + 1, c};
            for (uint32 k : tri) {
                mesh.RefType()->m_indices[n++] = uint16(k);
            }
        }
    }
    m_pMesh = mesh;
    // The new mesh has no vertex buffer and Create refuses null vertices, so the next draw must
    // send a copy even if the surface is settled.
    m_bVerticesSent = false;
}

void zadCorvathWater::ReleaseMesh()
{
    // Makes a second call harmless: CreateMesh calls this before building and Remove calls it at
    // the end of the water's life.
    if (m_pMesh.RefType() == nullptr) {
        return;
    }
    // The last reference goes where the device buffers live.
    zadRefCountPtr<zadCorvathWaterMesh> mesh = m_pMesh;
    m_pMesh.Reset();
    Render_GetCommandList().Record([mesh]() { (void)mesh; });
}

// Must follow a change of level or origin, because Water_AddToSubView culls by this box. It
// reaches 10 units above and below the flat surface: origin 100 and level -20 give 70 to 90.
// Ripples do not widen it.
void zadCorvathWater::UpdateBounds()
{
    const zadVec3 a = GridPoint(0, 0) + m_origin;
    const zadVec3 b = GridPoint(m_nXVerts > 0 ? m_nXVerts - 1 : 0, m_nYVerts > 0 ? m_nYVerts - 1 : 0) + m_origin;
    const float surface = m_origin.z + m_fLevel;
    m_bounds.min = zadVec3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, surface - 10.0f);
    m_bounds.max = zadVec3(a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, surface + 10.0f);
}

void zadCorvathWater::Tick()
{
    zadCorvathObject::Tick();
    zadStatPerformanceTimer& timer = WaterTimer();
    timer.Start();
    zadCorvathLevel* level = WaterLevel();
    if (m_state == kDraining) {
        m_fLevel -= m_fDrainSpeed;
        if (m_fLevel <= m_fMinLevel) {
            m_fLevel = m_fMinLevel;
            // The state is set before the mods run, so a mod that starts this water filling again
            // is not overwritten by kStill.
            m_state = kStill;
            if (m_drainDoneMod != kNoMod && level != nullptr) {
                zadGame::cTriggerService->RunMods(*level, m_drainDoneMod);
            }
        }
        UpdateBounds();
    } else if (m_state == kFilling) {
        m_fLevel += m_fFillSpeed;
        // Reaching the limit exactly counts as done, and an overshoot is cut back: level 9 with
        // speed 2 and maximum 10 ends at 10, not 11.
        if (m_fLevel >= m_fMaxLevel) {
            m_fLevel = m_fMaxLevel;
            m_state = kStill;
            if (m_fillDoneMod != kNoMod && level != nullptr) {
                zadGame::cTriggerService->RunMods(*level, m_fillDoneMod);
            }
        }
        UpdateBounds();
    }
    if (level != nullptr && m_group >= 0 && uint32(m_group) < level->GroupCount()) {
        // Published on each tick, whether the water moves or not, and 32 units above the surface
        // height that TraceSurface uses: origin 100 and level -20 give 112.
        level->m_groups[uint64(m_group)].m_fWaterLevel = m_fLevel + m_origin.z + 32.0f;
        // Ripples freeze while no local player sees the group. m_bSettled stays false meanwhile,
        // so they go on from the same shape once the group is visible.
        if (!m_bSettled && level->IsGroupVisibleToLocalPlayers(uint32(m_group))) {
            Simulate();
        }
    }
    timer.Stop();
}

// One explicit step: spring forces are summed over the whole grid first and the points moved
// afterwards, so the result does not depend on the order of the points.
void zadCorvathWater::Simulate()
{
    for (uint64 p = 0; p < m_points.Length(); ++p) {
        m_points[p].m_force = zadVec3(0.0f, 0.0f, 0.0f);
    }
    bool stretched = false;
    for (uint64 k = 0; k < m_springs.Length(); ++k) {
        zadCorvathWaterSpring& spring = m_springs[k];
        if (spring.m_pA == nullptr || spring.m_pB == nullptr) {
            continue;
        }
        zadCorvathWaterPoint& a = *spring.m_pA;
        zadCorvathWaterPoint& b = *spring.m_pB;
        // The spring works on the difference of displacements, not of positions, so a flat surface
        // has no force whatever the grid spacing.
        const zadVec3 d = a.m_displacement - b.m_displacement;
        const float s = d.x * d.x + d.y * d.y + d.z * d.z;
        // Small differences exert no force, which lets the surface come to rest instead of
        // trembling on. The negated form also skips a NaN.
        if (!(s > kWaterStretch)) {
            continue;
        }
        // s times 1/sqrt(s) is the length. It cannot be 0 here, so the division by len below is
        // defined.
        const float len = s * WaterInvSqrt(s);
        const zadVec3 dv = a.m_velocity - b.m_velocity;
        const float relative = (dv.x * d.x + dv.y * d.y + dv.z * d.z) / (len > 1.0f ? len : 1.0f);
        // A spring stretched by 10 between points at rest gives f of about -9.25: the higher end
        // is pulled down by that much and the lower one up, so the pair gains no net force.
        const float f = -(kWaterStiffness * len + kWaterDamping * relative);
        const zadVec3 push = (d / len) * f;
        a.m_force += push;
        b.m_force -= push;
        stretched = true;
    }
    // The points still move below on the tick that finds no stretched spring. After it Tick stops
    // calling, and small leftover displacements and velocities stay until TraceSurface wakes the
    // surface.
    m_bSettled = !stretched;
    for (uint64 p = 0; p < m_points.Length(); ++p) {
        zadCorvathWaterPoint& point = m_points[p];
        if (point.m_bFixed) {
            continue;
        }
        point.m_previousForce = point.m_force;
        // An inner point 10 above four level neighbours feels eight springs of -9.25, so -74. From
        // rest its velocity becomes -3.7 and its height 10 - 0.925 = 9.075, which the pull of 0.5
        // % towards zero turns into about 9.03.
        point.m_velocity += point.m_force * 0.05f;
        const zadVec3 t = point.m_displacement + point.m_velocity * 0.25f;
        point.m_displacement = t + (zadVec3(0.0f, 0.0f, 0.0f) - t) * 0.005f;
        const float l2 = point.m_displacement.Dot(point.m_displacement);
        // Keeps a runaway point within 500 units of rest. Its velocity is dropped as well, or it
        // would carry the point straight out again on the next step.
        if (l2 > kWaterMaxDisplacement * kWaterMaxDisplacement) {
            point.m_displacement *= kWaterMaxDisplacement / std::sqrt(l2);
            point.m_velocity = zadVec3(0.0f, 0.0f, 0.0f);
        }
    }
}

// Finds where the segment crosses the flat surface, ignoring ripples, and pushes the nearest
// points when strength is not 0. hit may have been written even when the result is false, so it
// counts only on true.
bool zadCorvathWater::TraceSurface(const zadVec3& start, const zadVec3& delta, zadVec3& hit, float strength)
{
    zadCorvathLevel* level = WaterLevel();
    if (level == nullptr || m_group < 0 || !level->IsGroupVisibleToLocalPlayers(uint32(m_group))) {
        return false;
    }
    const float h = m_origin.z + m_fLevel;
    const zadVec3 end = start + delta;
    // Signed heights of both ends over the surface. A downward move with v = 30 and u = -10
    // crosses at w = 30 / 40 = 0.75. A move lying within the surface (u equal to v) hits nothing.
    const float v = start.z - h, u = end.z - h;
    if (v >= 0.0f && u <= 0.0f && u < v) {
        const float w = v / (v - u);
        if (!(w >= 0.0f && w <= 1.0f)) {
            return false;
        }
        hit = start + (end - start) * w;
    } else if (u >= 0.0f && v <= 0.0f && v < u) {
        // For an upward move the fraction is measured from the end, so the crossing is again
        // computed from the end above the surface.
        const float w = u / (u - v);
        if (!(w >= 0.0f && w <= 1.0f)) {
            return false;
        }
        hit = end + (start - end) * w;
    } else {
        return false;
    }
    // Picks the nearest grid point, the inverse of GridPoint. With 5 points, an offset of -64
    // gives (80 - 64) / 32 = 0.5 and so index 0. Hits up to 16 units beyond the outermost points
    // still count.
    const float fi = std::floor((16.0f * float(m_nXVerts) + (hit.x - m_origin.x)) * 0.03125f);
    const float fj = std::floor((16.0f * float(m_nYVerts) + (hit.y - m_origin.y)) * 0.03125f);
    // Tested as floats before the conversion to int, so a NaN or a far-off hit never becomes an
    // index.
    if (!(fi >= 0.0f && fi < float(m_nXVerts) && fj >= 0.0f && fj < float(m_nYVerts))) {
        return false;
    }
    // Strength 0 makes this a pure query: the hit is reported and the surface is left alone.
    if (strength == 0.0f) {
        return true;
    }
    const int32 i = int32(fi), j = int32(fj);
    const float side = m_size[0] < m_size[1] ? m_size[0] : m_size[1];
    const float scaled = strength * 0.03125f;
    // Grows with the shorter side, with a floor for weak hits. A side of 256 and strength 32 give
    // -32; strength 10 scales to 0.3125, is raised to 0.75 and gives -24.
    float push = -(side * 0.125f * (scaled > 0.75f ? scaled : 0.75f));
    // Something coming up from below lifts the surface instead, with three quarters of the force:
    // -32 becomes 24.
    if (hit.z > start.z) {
        push *= -0.75f;
    }
    for (int32 di = -1; di <= 1; ++di) {
        for (int32 dj = -1; dj <= 1; ++dj) {
            const int32 pi = i + di, pj = j + dj;
            if (pi < 0 || pj < 0 || pi >= int32(m_nXVerts) || pj >= int32(m_nYVerts)) {
                continue;
            }
            zadCorvathWaterPoint& point = Point(uint32(pi), uint32(pj));
            if (point.m_bFixed) {
                continue;
            }
            const int32 ring = (di != 0 ? 1 : 0) + (dj != 0 ? 1 : 0);
            // The dent fades outwards: -32 at the centre, -16 at the four sides, -8 at the
            // corners.
            point.m_displacement.z += ring == 0 ? push : (ring == 1 ? push * 0.5f : push * 0.25f);
        }
    }
    m_bSettled = false;
    return true;
}

void zadCorvathWater::WriteVertices(zadCorvathWaterVertex* out) const
{
    // Rim points bypass the blended height, since the simulation never moves them.
    auto height = [this](uint32 i, uint32 j) {
        const zadCorvathWaterPoint& point = m_points[uint64(i) * m_nYVerts + j];
        return point.m_bFixed ? point.m_displacement.z : point.m_fDrawZ;
    };
    uint8 rgb[3];
    for (int32 c = 0; c < 3; ++c) {
        // Draws the colour a quarter of the way towards mid grey: 255 becomes 223 and 0 becomes
        // 32.
        rgb[c] = uint8(int32(128.0f + (float(m_colour[c]) - 128.0f) * 0.75f));
    }
    // out must have room for m_nXVerts * m_nYVerts vertices, and the order (j fastest) is the one
    // CreateMesh's indices assume.
    for (uint32 i = 0; i < m_nXVerts; ++i) {
        for (uint32 j = 0; j < m_nYVerts; ++j) {
            zadCorvathWaterVertex& v = *out++;
            const zadVec3 p = GridPoint(i, j);
            v.m_position[0] = p.x;
            v.m_position[1] = p.y;
            v.m_position[2] = height(i, j) + m_fLevel;
            float gx = 0.0f, gy = 0.0f;
            // Rim points lack a neighbour on one side, so their gradient stays 0. Inside,
            // neighbours at heights 8 and 0 give a gradient of 2.
            if (i > 0 && j > 0 && i < m_nXVerts - 1 && j < m_nYVerts - 1) {
                gx = (height(i + 1, j) - height(i - 1, j)) * 0.25f;
                gy = (height(i, j + 1) - height(i, j - 1)) * 0.25f;
            }
            v.m_gradient[0] = gx;
            v.m_gradient[1] = gy;
            // The gradient shifts the texture to suggest refraction: 2 at column 3 of 8 samples at
            // 3.5 / 8 instead of 3 / 8 of the range. The second coordinate is flipped, so j = 0
            // lies at m_uv1.
            v.m_uv[0] = ((gx * 0.25f + float(i)) / float(m_nXVerts)) * m_uvScale[0] + m_uv0[0];
            v.m_uv[1] = (1.0f - (gy * 0.25f + float(j)) / float(m_nYVerts)) * m_uvScale[1] + m_uv0[1];
            v.m_normal[0] = 0.0f;
            v.m_normal[1] = 0.0f;
            v.m_normal[2] = 1.0f;
            v.m_rgba[0] = rgb[0];
            v.m_rgba[1] = rgb[1];
            v.m_rgba[2] = rgb[2];
            // The opacity is fixed here; the fourth byte of m_colour is not used for drawing.
            v.m_rgba[3] = 96;
        }
    }
}

void zadCorvathWater::Remove()
{
    // The interpolant holds a raw pointer to this water, so it has to leave the manager's list
    // before the water goes away.
    m_interpolant.m_node.Remove();
    ReleaseMesh();
    m_pTexture.Reset();
    zadCorvathObject::Remove();
}

bool zadCorvathWater::CreateDrawCommand(zadCorvathLocalSubView& subView)
{
    if (m_pTexture.Get() == nullptr && zadRender::cTextureManager != nullptr && !m_sTextureName.IsEmpty()) {
        // Repeat, not clamp: the water program scrolls the texture coordinates past 0..1 over
        // time, and a clamped texture would smear its edge texels over the whole surface.
        m_pTexture = zadTextureRef(zadRender::cTextureManager->LoadTexture(m_sTextureName, RTW_REPEAT, RTF_LINEAR));
    }
    if ((m_actorFlags & kFlagRestored) != 0 || IsRemoved() || m_pMesh.RefType() == nullptr) {
        return false;
    }
    zadMatrix translation;
    translation.m[3][0] = m_origin.x;
    translation.m[3][1] = m_origin.y;
    translation.m[3][2] = m_origin.z;
    const zadMatrix modelView = zadMatrix::Multiply(translation, subView.m_view.m_matrices.view);
    const int32 tics = GameInstance().m_tickCount;
    zadRefCountPtr<zadCorvathWaterVertexCopy> copy;
    // A settled surface whose vertices were already sent queues no copy, and the command draws
    // what the buffer holds.
    if (!m_bSettled || !m_bVerticesSent) {
        // The heights of this frame, taken now: the draw side runs a frame later.
        copy = new zadCorvathWaterVertexCopy();
        copy.RefType()->m_vertices.Init(uint64(m_nXVerts) * m_nYVerts);
        WriteVertices(copy.RefType()->m_vertices.Data());
        m_bVerticesSent = true;
    }
    // The command captures references and values, not this, so the water may be removed before it
    // runs. Keep it that way when adding state to the draw.
    zadRefCountPtr<zadCorvathWaterMesh> mesh = m_pMesh;
    const zadTextureRef texture = m_pTexture;
    const bool wireframe = r_water_showwireframe.GetBool();
    SubView_AddCommand(subView.m_water, [mesh, copy, modelView, tics, texture, wireframe]() {
        zadRHIState* state = zadRHI::cState;
        zadCorvathWaterMesh& m = *mesh.RefType();
        if (state == nullptr) {
            return;
        }
        const zadCorvathWaterVertex* vertices = copy.RefType() != nullptr ? copy.RefType()->m_vertices.Data() : nullptr;
        // The first command creates the buffer from its copy; later ones overwrite the contents.
        // If Map returns null the old heights are drawn again.
        if (m.m_pVertexBuffer.RefType() == nullptr) {
            m.Create(vertices);
        } else if (vertices != nullptr) {
            const uint32 bytes = m.m_nVertices * uint32(sizeof(zadCorvathWaterVertex));
            if (void* out = m.m_pVertexBuffer.RefType()->Map(RBOA_WRITE, true, bytes, 0)) {
                std::memcpy(out, vertices, bytes);
                m.m_pVertexBuffer.RefType()->Unmap();
            }
        }
        // Create may have done nothing, for example without vertices, so the buffer is tested
        // again before it is drawn.
        if (m.m_pVertexBuffer.RefType() == nullptr || zadRHI::cShaders == nullptr) {
            return;
        }
        zadRHIShader* program = zadRHI::cShaders->FindShader("progs/waterMesh");
        if (program == nullptr || program->m_bError) {
            return;
        }
        zadScopedModelViewMatrix scoped(modelView);
        program->Bind();
        if (texture.Get() != nullptr) {
            texture->Bind();
        }
        program->SetUniformInt("uTime", tics);
        const int32 indices = int32(m.m_indices.Length());
        state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m.m_pVertexBuffer.RefType(), m.m_pIndexBuffer.RefType(),
                                       kWaterVertexFormat, 5, indices, 0);
        // Draws the same triangles again as white lines. The fill mode is put back afterwards,
        // because it is device state that later draws would inherit.
        if (wireframe) {
            state->SetPolygonMode(RPM_LINE);
            zadRHI::cShaders->BindDefaultShader();
            if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
                white->Bind();
            }
            state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m.m_pVertexBuffer.RefType(), m.m_pIndexBuffer.RefType(),
                                           kWaterVertexFormat, 5, indices, 0);
            state->SetPolygonMode(RPM_FILL);
        }
    });
    return true;
}

// Queues a water only if its group is in the subview's visible list and its box passes the view
// test. The cheaper group test comes first.
void Water_AddToSubView(zadCorvathLocalSubView& subView, zadCorvathLevel& level)
{
    for (uint64 i = 0; i < level.m_pWaterObjectActors.Length(); ++i) {
        zadCorvathWater* water = level.m_pWaterObjectActors[i];
        if (water == nullptr || water->m_group < 0 || uint32(water->m_group) >= level.GroupCount()) {
            continue;
        }
        const zadCorvathGroup* group = &level.m_groups[uint64(water->m_group)];
        bool visible = false;
        for (auto* node = subView.m_visibleGroups.Head(); node != nullptr && !visible; node = node->pNext) {
            visible = node->payload.m_pGroup == group;
        }
        if (visible && subView.m_view.TestBox(water->m_bounds) != 0) {
            water->CreateDrawCommand(subView);
        }
    }
}

void zadCorvathWater::InitTransientData()
{
    zadCorvathObject::InitTransientData();
    // Only a restored water has to enter itself in the list; a new one is placed there by
    // LoadWATFromMemory.
    if ((m_actorFlags & kFlagRestored) == 0) {
        return;
    }
    zadCorvathLevel* level = WaterLevel();
    // Load can reject only a negative index; the upper bound is checked here against the level's
    // list, which must already have its full length.
    if (level == nullptr || m_iIndex < 0 || uint64(m_iIndex) >= level->m_pWaterObjectActors.Length()) {
        zadPlatform::cApp->Warning("zadCorvathWater::InitTransientData: water %i has no place in the level's list\n",
                                   m_iIndex);
        return;
    }
    level->m_pWaterObjectActors[uint64(m_iIndex)] = this;
}

// ---- the saved form -------------------------------------------------------------------------------------------

void zadCorvathWater::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    const uint32 colour =
        uint32(m_colour[0]) | (uint32(m_colour[1]) << 8) | (uint32(m_colour[2]) << 16) | (uint32(m_colour[3]) << 24);
    // The order is the format: Load extracts the same fields in the same order, so both must
    // change together. Wave heights and velocities are not written.
    archive << m_fLevel << m_state << zadVec2(m_size[0], m_size[1]) << zadVec2(m_uv0[0], m_uv0[1])
            << zadVec2(m_uv1[0], m_uv1[1]) << zadVec2(m_uvScale[0], m_uvScale[1]) << m_nXVerts << m_nYVerts << colour
            << m_fMaxLevel << m_fMinLevel << m_fFillSpeed << m_fDrainSpeed << m_fSpareA << m_fSpareB << m_fillDoneMod
            << m_drainDoneMod << m_fDamage << m_sTextureName << int32(m_bSettled ? 1 : 0) << m_iIndex;
}

// Reads into locals and checks them before assigning, so a refused archive leaves this class's own
// fields as they were.
void zadCorvathWater::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    if (archive.HasFailed()) {
        return;
    }
    float level = 0.0f, maxLevel = 0.0f, minLevel = 0.0f, fill = 0.0f, drain = 0.0f, spareA = 0.0f, spareB = 0.0f,
          damage = 0.0f;
    int32 state = 0, settled = 0, index = 0;
    zadVec2 size, uv0, uv1, uvScale;
    uint32 xVerts = 0, yVerts = 0, colour = 0;
    uint16 fillMod = kNoMod, drainMod = kNoMod;
    zadStr texture;
    archive >> level >> state >> size >> uv0 >> uv1 >> uvScale >> xVerts >> yVerts >> colour >> maxLevel >> minLevel >>
        fill >> drain >> spareA >> spareB >> fillMod >> drainMod >> damage >> texture >> settled >> index;
    if (archive.HasFailed()) {
        return;
    }
    const float numbers[] = {level,  maxLevel, minLevel, fill,  drain, spareA,    spareB,
                             damage, uv0.x,    uv0.y,    uv1.x, uv1.y, uvScale.x, uvScale.y};
    bool values = true;
    for (float v : numbers) {
        values = values && Level_IsValue(v);
    }
    // The texture is a package path: one that climbs out of the package's folders is damage.
    const bool textureContained = texture.IsEmpty() || Path_IsContainedName(texture.c_str());
    // BuildSimulation and CreateMesh allocate by the counts, so the saved ones must equal what
    // PointsFor gives for the saved size: 100 units must come with 4 points.
    if (!values || !IsValidGrid(size.x, size.y) || xVerts != PointsFor(size.x) || yVerts != PointsFor(size.y) ||
        state < kStill || state > kFilling || index < 0 || !textureContained) {
        archive.Refuse("zadCorvathWater::Load: the saved water is damaged\n");
        return;
    }
    m_fLevel = level;
    m_state = state;
    m_size[0] = size.x;
    m_size[1] = size.y;
    m_uv0[0] = uv0.x;
    m_uv0[1] = uv0.y;
    m_uv1[0] = uv1.x;
    m_uv1[1] = uv1.y;
    m_uvScale[0] = uvScale.x;
    m_uvScale[1] = uvScale.y;
    m_nXVerts = xVerts;
    m_nYVerts = yVerts;
    for (int32 c = 0; c < 4; ++c) {
        m_colour[c] = uint8(colour >> (8 * c));
    }
    m_fMaxLevel = maxLevel;
    m_fMinLevel = minLevel;
    m_fFillSpeed = fill;
    m_fDrainSpeed = drain;
    m_fSpareA = spareA;
    m_fSpareB = spareB;
    m_fillDoneMod = fillMod;
    m_drainDoneMod = drainMod;
    m_fDamage = damage;
    m_sTextureName = texture;
    m_bSettled = settled == 1;
    m_iIndex = index;
    // The points and springs are not in the archive and are rebuilt from the counts, which
    // therefore have to be assigned first.
    BuildSimulation();
    UpdateBounds();
    CreateMesh();
}

// ---- the level's water -----------------------------------------------------------------------------------------

bool zadCorvathLevel::TraceWater(const zadVec3& start, const zadVec3& delta, int32 group, zadVec3& hit, float strength)
{
    if (group < 0 || uint32(group) >= GroupCount()) {
        return false;
    }
    // The group's water list holds only water objects.
    const zadLinkList<zadCorvathObject>& head = m_groups[uint64(group)].m_kindLists[zadCorvathGroup::kKindWater];
    // The list is circular, so the walk ends on returning to the head. The first water hit in list
    // order wins, not the nearest one.
    for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
        zadCorvathWater* water = static_cast<zadCorvathWater*>(n->Owner());
        if (water != nullptr && water->TraceSurface(start, delta, hit, strength)) {
            return true;
        }
    }
    return false;
}

bool zadCorvathLevel::IsPointInGroupWater(const zadVec3& point, const zadCorvathGroup& g, float* factor) const
{
    // Type 2 puts the entire group under water, whatever the point's height. The factor is added
    // to, not set, so the caller must initialise it.
    if (g.m_waterType == 2) {
        if (factor != nullptr) {
            *factor += g.m_fWaterFactor;
        }
        return true;
    }
    const zadLinkList<zadCorvathObject>& head = g.m_kindLists[zadCorvathGroup::kKindWater];
    for (const zadLinkList<zadCorvathObject>* n = head.Next(); n != &head; n = n->Next()) {
        const zadCorvathWater* water = static_cast<const zadCorvathWater*>(n->Owner());
        // Only the height is compared: a point below the surface counts anywhere in the group,
        // even beside the rectangle, while a point exactly at the surface does not. The first
        // match ends the search, so overlapping waters do not add up.
        if (water != nullptr && water->m_origin.z + water->m_fLevel > point.z) {
            if (factor != nullptr) {
                *factor += water->m_fDamage;
            }
            return true;
        }
    }
    return false;
}

void zadCorvathLevel::FillWater(uint64 index)
{
    // An index beyond the list or an empty slot is ignored, so an event may name a water that is
    // not there. DrainWater does the same.
    if (index < m_pWaterObjectActors.Length() && m_pWaterObjectActors[index] != nullptr) {
        m_pWaterObjectActors[index]->StartFilling();
    }
}

void zadCorvathLevel::DrainWater(uint64 index)
{
    if (index < m_pWaterObjectActors.Length() && m_pWaterObjectActors[index] != nullptr) {
        m_pWaterObjectActors[index]->StartDraining();
    }
}

// ---- the WAT file ------------------------------------------------------------------------------------------------

namespace {
// Takes 6 bytes in the file. It is read field by field, so padding in memory does not matter.
struct zadWaterGroupEntry {
    int16 m_type;
    uint8 m_bgra[4];
};
// Holds a water as the file gives it: origin in file axes, rates per second, colour bytes in file
// order. Conversion waits until the whole file has been accepted.
struct zadWaterRecord {
    uint16 m_group;
    zadVec3 m_origin;
    float m_size[2], m_uv0[2], m_uv1[2];
    uint8 m_bgra[4];
    float m_maxLevel, m_minLevel, m_fill, m_drain, m_spareA, m_spareB;
    uint16 m_fillMod, m_drainMod;
    int16 m_damage;
};
} // namespace

bool zadCorvathLevel::LoadWAT(const char* path, bool restore)
{
    zadLevelFile file;
    if (!file.Read(path)) {
        // A level without a water file is valid, so a failed read is a success; false is kept for
        // a wrong header or damaged contents.
        return true;
    }
    return LoadWATFromMemory(file.m_pData, file.m_size, path, restore);
}

// Parses and checks everything before touching the level, so a damaged file leaves its groups and
// waters as they were.
bool zadCorvathLevel::LoadWATFromMemory(const uint8* data, uint64 size, const char* path, bool restore)
{
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadWAT - Incompatible WAT file %s\n", path);
        return false;
    }
    zadFixedArray<zadWaterGroupEntry> groups;
    zadFixedArray<zadWaterRecord> records;
    zadStr textureName;
    try {
        zadLevelReader in(data + 8, size - 8);
        // The water count stands at the front, but the records themselves follow only after the
        // texture name and the group entries.
        const uint16 count = in.U16();
        textureName = in.String();
        // The name is joined to the level's "textures/" folder.
        if (!textureName.IsEmpty() && !Path_IsContainedName(textureName.c_str())) {
            zadLevelReader::Fail("the water texture \"%s\" leaves the level's folder", textureName.c_str());
        }
        const uint16 groupCount = in.U16();
        // The entries are applied to m_groups by index below, so there may not be more of them
        // than groups. Fewer are accepted, and the remaining groups keep their values.
        if (groupCount > GroupCount()) {
            zadLevelReader::Fail("%u group entries for the %u groups of the level", uint32(groupCount), GroupCount());
        }
        groups.Init(in.Count(groupCount, 6, "group entry"));
        for (uint32 g = 0; g < groups.Length(); ++g) {
            groups[g].m_type = in.S16();
            std::memcpy(groups[g].m_bgra, in.Take(4), 4);
        }
        records.Init(in.Count(count, kWaterRecordSize, "water"));
        for (uint32 i = 0; i < records.Length(); ++i) {
            zadWaterRecord& r = records[i];
            r.m_group = in.U16();
            r.m_origin = in.Vec3();
            for (float* pair : {r.m_size, r.m_uv0, r.m_uv1}) {
                pair[0] = in.F32();
                pair[1] = in.F32();
            }
            std::memcpy(r.m_bgra, in.Take(4), 4);
            r.m_maxLevel = in.F32();
            r.m_minLevel = in.F32();
            r.m_fill = in.F32();
            r.m_drain = in.F32();
            r.m_spareA = in.F32();
            r.m_spareB = in.F32();
            r.m_fillMod = in.U16();
            r.m_drainMod = in.U16();
            r.m_damage = in.S16();
            zadLevelValues values;
            values << r.m_origin << r.m_size[0] << r.m_size[1] << r.m_uv0[0] << r.m_uv0[1] << r.m_uv1[0] << r.m_uv1[1]
                   << r.m_maxLevel << r.m_minLevel << r.m_fill << r.m_drain << r.m_spareA << r.m_spareB;
            Level_RequireValues(values, "water %u", i);
            if (r.m_group >= GroupCount()) {
                zadLevelReader::Fail("water %u is in group %u of %u", i, uint32(r.m_group), GroupCount());
            }
            // Spawn computes the grid from the size without a check of its own, so a bad size has
            // to be stopped here.
            if (!zadCorvathWater::IsValidGrid(r.m_size[0], r.m_size[1])) {
                zadLevelReader::Fail("water %u of %g x %g units is not a grid of 2 to %u points a side and at most "
                                     "%u in all",
                                     i, double(r.m_size[0]), double(r.m_size[1]), zadCorvathWater::kMaxPoints,
                                     zadCorvathWater::kMaxPoints);
            }
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("zadCorvathLevel::LoadWAT - %s is damaged: %s\n", path, error.m_message.c_str());
        return false;
    }
    for (uint32 g = 0; g < groups.Length(); ++g) {
        zadCorvathGroup& group = m_groups[g];
        const uint8* c = groups[g].m_bgra;
        group.m_waterType = groups[g].m_type;
        // Swaps the first and third bytes: file bytes 10 20 30 40 (hex) become 0x40102030, with
        // the third one lowest.
        group.m_waterColour = uint32(c[2]) | (uint32(c[1]) << 8) | (uint32(c[0]) << 16) | (uint32(c[3]) << 24);
        group.m_fWaterFactor = 0.0f;
    }
    // On a restore only the group values come from the file. The water objects come from the save,
    // so the existing list must not be replaced here.
    if (restore) {
        return true;
    }
    zadStr texturePath = path;
    const int slash = texturePath.LastIndexOfAny("/\\");
    // Keeps the folder with its slash: "maps/a/b.wat" leads to "maps/a/textures/" followed by the
    // name.
    texturePath.Assign(path, slash + 1);
    texturePath += "textures/";
    texturePath += textureName;

    // The old waters are removed while the list still points to them, since Init replaces its
    // contents. Those already removed are skipped.
    for (uint64 i = 0; i < m_pWaterObjectActors.Length(); ++i) {
        if (m_pWaterObjectActors[i] != nullptr && !m_pWaterObjectActors[i]->IsRemoved()) {
            m_pWaterObjectActors[i]->Remove();
        }
    }
    m_pWaterObjectActors.Init(records.Length());
    const zadMatrix& axes = zadCorvathGame::GetLevelAxisMatrix();
    for (uint32 i = 0; i < records.Length(); ++i) {
        const zadWaterRecord& r = records[i];
        zadCorvathWater* water = new zadCorvathWater();
        water->m_group = r.m_group;
        water->m_origin = Level_ToWorldPoint(r.m_origin, axes);
        for (int32 k = 0; k < 2; ++k) {
            water->m_size[k] = r.m_size[k];
            water->m_uv0[k] = r.m_uv0[k];
            water->m_uv1[k] = r.m_uv1[k];
        }
        water->m_colour[0] = r.m_bgra[2];
        water->m_colour[1] = r.m_bgra[1];
        water->m_colour[2] = r.m_bgra[0];
        water->m_colour[3] = r.m_bgra[3];
        water->m_fMaxLevel = r.m_maxLevel;
        water->m_fMinLevel = r.m_minLevel;
        // Per second to per tick: a rate of 50.704227 becomes 1 unit a tick.
        water->m_fFillSpeed = r.m_fill / kWaterTicsPerSecond;
        water->m_fDrainSpeed = r.m_drain / kWaterTicsPerSecond;
        water->m_fSpareA = r.m_spareA;
        water->m_fSpareB = r.m_spareB;
        water->m_fillDoneMod = r.m_fillMod;
        water->m_drainDoneMod = r.m_drainMod;
        // Converted like the speeds, so 100 in the file adds about 1.97 per query in
        // IsPointInGroupWater.
        water->m_fDamage = float(r.m_damage) / kWaterTicsPerSecond;
        water->m_sTextureName = texturePath;
        water->Spawn();
        // The slot number is what a save carries and what InitTransientData uses to find the place
        // again, so it must equal the position in the list.
        water->m_iIndex = int32(i);
        m_pWaterObjectActors[i] = water;
    }
    return true;
}

void zadModelWorldPassClients::AddWater(zadCorvathLocalSubView& subView, zadCorvathLevel& level)
{
    Water_AddToSubView(subView, level);
}
