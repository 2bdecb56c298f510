// The vertex-light record, its intensity functions and the process-wide pool (see vertexLight.h).
#include "game/model/vertexLight.h"

#include "core/cvar.h"
#include "framework/lockFreeList.h"
#include "game/level/corvathLevel.h"

#include <atomic>
#include <cstring>
#include <new>

// Computes how strongly a real-time light reaches a vertex and hands out the light records.
// UpdateVolumeMatrix must run after a light's position, radii or orientation changes and before
// its omni intensity is asked for, since OmniIntensity reads the stored matrix; the spot path
// works from those fields directly. Intensity picks the function by type for single vertices,
// while AddToSums picks it once for a whole run and adds the resulting colour shares to sums that
// several jobs may be writing. The pool methods all forward to one shared list.
ZAD_CVAR_DEFINE_RANGE(g_rtlightfalloff, "g_rtlightfalloff", "0.25", "Controls falloff factor for real-time lights",
                      CVF_FLOAT, 0.0625f, 2.0f);

namespace {
// Constant initialisation makes the pool usable from static constructors elsewhere, whatever order
// they run in. The object itself holds no records; the list behind VertexLightList does.
constinit zadVertexLightPoolLocal sVertexLightPool;

typedef zadLockFreeList<zadVertexLight, &zadVertexLight::m_link> zadVertexLightList;

zadVertexLightList& VertexLightList()
{
    // Made on first use and never destroyed (see zadVertexLightPoolLocal).
    static zadVertexLightList* list = new zadVertexLightList();
    return *list;
}

// The middle zone of a spot light ends this far from it: within it the cone opens to a half-space.
constexpr float kSpotNearDistance = 384.0f;

// The inverse of an affine matrix (its 3x3 part scaled), whatever its translation.
zadMatrix VertexLightInvert(const zadMatrix& m)
{
    const float a00 = m.m[0][0], a01 = m.m[0][1], a02 = m.m[0][2];
    const float a10 = m.m[1][0], a11 = m.m[1][1], a12 = m.m[1][2];
    const float a20 = m.m[2][0], a21 = m.m[2][1], a22 = m.m[2][2];
    // The cofactors of the first row serve twice: for the determinant and as the first column of
    // the inverse.
    const float c00 = a11 * a22 - a12 * a21;
    const float c01 = a12 * a20 - a10 * a22;
    const float c02 = a10 * a21 - a11 * a20;
    const float det = a00 * c00 + a01 * c01 + a02 * c02;
    zadMatrix r;
    if (det == 0.0f) {
        // A flat volume (a radius of 0): every point maps outside the unit sphere.
        for (int32 i = 0; i < 3; ++i) {
            for (int32 j = 0; j < 3; ++j) {
                r.m[i][j] = 0.0f;
            }
            r.m[3][i] = 2.0f;
        }
        return r;
    }
    const float inv = 1.0f / det;
    r.m[0][0] = c00 * inv;
    r.m[0][1] = (a02 * a21 - a01 * a22) * inv;
    r.m[0][2] = (a01 * a12 - a02 * a11) * inv;
    r.m[1][0] = c01 * inv;
    r.m[1][1] = (a00 * a22 - a02 * a20) * inv;
    r.m[1][2] = (a02 * a10 - a00 * a12) * inv;
    r.m[2][0] = c02 * inv;
    r.m[2][1] = (a01 * a20 - a00 * a21) * inv;
    r.m[2][2] = (a00 * a11 - a01 * a10) * inv;
    // Points are row vectors, so the new translation is minus the old one times the inverted 3x3
    // part. This has to follow the lines above, which fill that part, and it makes the light's
    // centre map to 0.
    for (int32 j = 0; j < 3; ++j) {
        r.m[3][j] = -(m.m[3][0] * r.m[0][j] + m.m[3][1] * r.m[1][j] + m.m[3][2] * r.m[2][j]);
        r.m[j][3] = 0.0f;
    }
    r.m[3][3] = 1.0f;
    return r;
}

float VertexLightClamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

namespace zadGame {
constinit zadVertexLightPool* cVertexLightPool = &sVertexLightPool;
} // namespace zadGame

float VertexLight_RSqrt(float x)
{
    // The bits are copied with memcpy because reading a float through an integer pointer would
    // break the aliasing rules. For x = 1 the first guess is about 0.9663 and the Newton step
    // brings it to about 0.9983. For x = 0 the result is a huge finite number, not infinity, so
    // callers test for zero first.
    uint32 bits;
    std::memcpy(&bits, &x, 4);
    bits = 0x5F375A86u - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, 4);
    return y * (1.5f - 0.5f * x * y * y);
}

// ---- the record -------------------------------------------------------------------------------------------

zadVertexLight::zadVertexLight()
{
    m_colour[0] = m_colour[1] = m_colour[2] = 0;
    m_colour[3] = 255;
    m_orientation = zadQuat::FromComponents(0.0f, 0.0f, 0.0f, 1.0f);
    m_bounds.Clear();
    m_volumeMatrix.SetIdentity();
    m_link.SetOwner(this);
}

// Builds the matrix that takes the unit sphere to the light's volume and stores its inverse. With
// the identity orientation, radii of 100 and a centre at x = 50, a point at x = 100 on the same
// axis maps to 0.5.
void zadVertexLight::UpdateVolumeMatrix()
{
    zadMatrix r;
    r.FromQuat(m_orientation);
    const float radii[3] = {m_radii.x, m_radii.y, m_radii.z};
    zadMatrix n;
    for (int32 i = 0; i < 3; ++i) {
        for (int32 j = 0; j < 3; ++j) {
            n.m[i][j] = r.m[j][i] * radii[j];
        }
        n.m[i][3] = 0.0f;
    }
    n.m[3][0] = m_position.x;
    n.m[3][1] = m_position.y;
    n.m[3][2] = m_position.z;
    n.m[3][3] = 1.0f;
    m_volumeMatrix = VertexLightInvert(n);
}

bool zadVertexLight::OmniIntensity(const zadVec3& p, const zadVec3& n, float& intensity) const
{
    const zadMatrix& m = m_volumeMatrix;
    const float q[3] = {
        p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
        p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
        p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
    };
    // Written so that NaN counts as outside.
    if (!(q[0] < 1.0f && q[0] > -1.0f && q[1] < 1.0f && q[1] > -1.0f && q[2] < 1.0f && q[2] > -1.0f)) {
        return false;
    }
    const float qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    if (!(qq <= 1.0f)) {
        return false;
    }
    // Since qq is already squared, the two roots give the square root of the distance, which holds
    // the light near full strength for longer. With a falloff of 0.25 the fade starts at d = 0.75,
    // a distance of 0.5625; at a distance of 0.9, d is about 0.949 and the strength about 0.21.
    const float d = VertexLightClamp01(std::sqrt(std::sqrt(qq)));
    const float e = 1.0f - d;
    // The clamp keeps e at 0 or more, so a falloff of 0 takes the other branch and is never
    // divided by.
    const float a = m_fFalloff > e ? e / m_fFalloff : 1.0f;
    const zadVec3 dir = p - m_position;
    const float dd = dir.Dot(dir);
    // The direction runs from the light to the vertex, so a positive value means the surface faces
    // away. Surfaces facing the light stay at 0 and get the full share, as does a vertex exactly
    // at the light. With a minimum of 0.25, a value of 0.5 gives 0.625.
    float facing = 0.0f;
    if (dd > 0.0f) {
        const zadVec3 unit = dir * VertexLight_RSqrt(dd);
        facing = unit.Dot(n);
        if (!(facing > 0.0f)) {
            facing = 0.0f;
        }
    }
    const float value = a * ((1.0f - m_fMinimum) * (1.0f - facing) + m_fMinimum);
    intensity = value > 0.0f ? value : 0.0f;
    return true;
}

bool zadVertexLight::SpotIntensity(const zadVec3& p, const zadVec3& n, float& intensity) const
{
    const zadVec3 dir = p - m_position;
    const float d2 = dir.Dot(dir);
    const float r2 = m_radii.x * m_radii.x + m_radii.y * m_radii.y + m_radii.z * m_radii.z;
    if (!(d2 < 0.6f * r2)) {
        return false;
    }
    float dist = 0.0f;
    zadVec3 unit(0.0f, 0.0f, 0.0f);
    if (d2 > 0.0f) {
        dist = d2 * VertexLight_RSqrt(d2);
        unit = dir / dist;
    }
    // The reach is 0.6 times the length of the radii vector, shorter than the cut-off above, which
    // applies 0.6 to the squares. A vertex between the two that lies within the cone gets a
    // negative value, clamped to 0, and still returns true.
    const float reach = r2 * VertexLight_RSqrt(r2) * 0.6f;
    const float half = reach * 0.5f;
    zadMatrix rotation;
    rotation.FromQuat(m_orientation);
    const zadVec3 axis(rotation.m[1][0], rotation.m[1][1], rotation.m[1][2]);
    const float t = axis.Dot(unit);
    float value;
    if (dist > half) {
        // A cone of 1 or more, or no falloff, leaves the far zone dark.
        if (m_fCone >= t || m_fCone >= 1.0f || m_fFalloff == 0.0f) {
            return false;
        }
        // Fades with distance and with the angle from the axis. With a reach of 1000, a falloff of
        // 0.5 and a cone of 0.5, a vertex at 750 with t = 0.75 gets 0.5 * 0.5 = 0.25.
        value = (reach - dist) / (reach * m_fFalloff) * (t - m_fCone) / (1.0f - m_fCone);
    } else if (dist > kSpotNearDistance) {
        // This zone exists only when half is above 384, because the far zone is tested first, so
        // both divisors here are positive. The cone cosine slides from m_fCone at half down to 0
        // at 384, which meets the half-space of the near zone.
        const float c = (1.0f - (half - dist) / (half - kSpotNearDistance)) * m_fCone;
        if (c >= t || c >= 1.0f) {
            return false;
        }
        value = (t - c) / (1.0f - c) * (reach - dist) / (reach - kSpotNearDistance);
    } else {
        // Full strength in front; behind, it drops with the angle, so t = -0.25 gives 0.75 and
        // straight behind gives 0.
        value = t > 0.0f ? 1.0f : t + 1.0f;
    }
    intensity = VertexLightClamp01(value);
    return true;
}

bool zadVertexLight::Intensity(const zadVec3& p, const zadVec3& n, float& intensity) const
{
    if (m_type == kTypeOmni) {
        return OmniIntensity(p, n, intensity);
    }
    if (m_type == kTypeSpot) {
        return SpotIntensity(p, n, intensity);
    }
    return false;
}

bool zadVertexLight::AddToColor(const zadCorvathLevelVertex& vertex, uint8 colour[4]) const
{
    const zadVec3 p(vertex.m_position[0], vertex.m_position[1], vertex.m_position[2]);
    const zadVec3 n(vertex.m_normal[0], vertex.m_normal[1], vertex.m_normal[2]);
    float intensity = 0.0f;
    if (!Intensity(p, n, intensity)) {
        return false;
    }
    for (int32 c = 0; c < 3; ++c) {
        // A channel of 255 at intensity 0.5 adds 127, the fraction being dropped; on top of 200
        // that makes 327, stored as 255. Alpha is left alone.
        const int32 sum = int32(colour[c]) + int32(float(m_colour[c]) / 255.0f * intensity * 255.0f);
        colour[c] = uint8(sum > 255 ? 255 : sum);
    }
    return true;
}

void zadVertexLight::AddToSums(const zadCorvathLevelVertex* vertices, uint64 vertexCount, uint64 firstVertex,
                               const int32* indices, uint64 count, zadCorvathVec3Record* sums, bool bAtomic) const
{
    // The light's type is decided once for the run, so that the intensity inlines into the loop.
    const auto run = [&](auto intensityAt) {
        for (uint64 j = 0; j < count; ++j) {
            // Going through uint32 turns a negative index into a large positive one, -1 into
            // 4294967295, so the bound check below also catches it when the vertex count is
            // smaller than that.
            const uint64 v = firstVertex + uint64(uint32(indices[j]));
            if (v >= vertexCount) {
                continue;
            }
            const zadCorvathLevelVertex& vertex = vertices[v];
            const zadVec3 p(vertex.m_position[0], vertex.m_position[1], vertex.m_position[2]);
            const zadVec3 n(vertex.m_normal[0], vertex.m_normal[1], vertex.m_normal[2]);
            float intensity = 0.0f;
            if (!intensityAt(p, n, intensity)) {
                continue;
            }
            zadCorvathVec3Record& sum = sums[v];
            for (int32 c = 0; c < 3; ++c) {
                // AddToColor from black: the share, saturated at 255.
                const int32 share = int32(float(m_colour[c]) / 255.0f * intensity * 255.0f);
                // The limit comes before the narrowing, otherwise 300 would wrap to 44. Each share
                // is a whole number, so the float sums stay exact up to 2^24 and do not depend on
                // the order in which jobs add.
                const float add = float(share > 255 ? 255 : uint8(share));
                if (bAtomic) {
                    // Relaxed order is enough because the adds need only be indivisible;
                    // LightGroupVertices reads the sums after waiting for the jobs.
                    std::atomic_ref<float>(sum.m_v[c]).fetch_add(add, std::memory_order_relaxed);
                } else {
                    sum.m_v[c] += add;
                }
            }
        }
    };
    if (m_type == kTypeOmni) {
        run([this](const zadVec3& p, const zadVec3& n, float& intensity) { return OmniIntensity(p, n, intensity); });
    } else if (m_type == kTypeSpot) {
        run([this](const zadVec3& p, const zadVec3& n, float& intensity) { return SpotIntensity(p, n, intensity); });
    }
}

// ---- the pool ---------------------------------------------------------------------------------------------

zadVertexLight* zadVertexLightPoolLocal::Take()
{
    return VertexLightList().Alloc();
}

void zadVertexLightPoolLocal::Release(zadVertexLight* light)
{
    VertexLightList().Free(light);
}

zadLinkList<zadVertexLight>* zadVertexLightPoolLocal::InUse()
{
    // The head is a marker without a light: walks start at its Next and stop on coming back to it.
    return &VertexLightList().InUse();
}

int32 zadVertexLightPoolLocal::UsedCount() const
{
    return VertexLightList().UsedCount();
}

int32 zadVertexLightPoolLocal::FreeCount() const
{
    return VertexLightList().FreeCount();
}
