// Deferred decals: the settings, the resources of the decal pass, the pool and active list, and
// the add, age, gather and draw steps.
#include "game/model/deferredDecals.h"

#include "framework/lockFreeList.h"
#include "framework/stack.h"
#include "game/model/worldPass.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/debugDraw.h"
#include "renderer/image.h"
#include "renderer/renderResource.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/screenRect.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

ZAD_CVAR_DEFINE(r_showDeferredBloodDecals, "r_showDeferredBloodDecals", "1", "Allow rendering of deferred blood decals",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_deferredBloodDecalStencilThreshold, "r_deferredBloodDecalStencilThreshold", "4.0",
            "Controls a per-decal stencil pass that allows large decals in screen space to render faster based on a "
            "threshold in which that decal covers the screen. The stencil pass adds a lot of overhead so this should "
            "be adjusted for large decals only.",
                CVF_FLOAT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(r_debugDrawDeferredBloodDecals, "r_debugDrawDeferredBloodDecals", "0",
                "Display debugging information on deferred decals", CVF_BOOL);

void cUniformBufferDeferredDecalParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uVolumeMatrix", 3, 16, 4, 4, kDeferredDecalBatch});
    members.Push(zadRHIUniformMember{"uRotation", 3, 16, 4, 1, kDeferredDecalBatch});
    members.Push(zadRHIUniformMember{"uDirection", 3, 16, 4, 1, kDeferredDecalBatch});
    members.Push(zadRHIUniformMember{"uWindowDepth", 3, 8, 2, 1, 1});
}

namespace {

zadGlobalRenderResource<zadShader> sDecalShader("progs/decalProjection");
zadUniformBuffer<cUniformBufferDeferredDecalParams> sDecalParams("DeferredDecalParams");
zadGlobalRenderResource<zadGlobalTexture> sDecalSplat07("textures/decals/decal_blood_splat07.png", RTW_CLAMP,
                                                         RTF_LINEAR);
zadGlobalRenderResource<zadGlobalTexture> sDecalSplat10("textures/decals/decal_blood_splat10.png", RTW_CLAMP,
                                                         RTF_LINEAR);
zadGlobalRenderResource<zadGlobalTexture> sDecalSplat11("textures/decals/decal_blood_splat11.png", RTW_CLAMP,
                                                         RTF_LINEAR);
zadGlobalRenderResource<zadGlobalTexture> sDecalSpray04("textures/decals/decal_blood_spray04.png", RTW_CLAMP,
                                                         RTF_LINEAR);
// In the order of the texture index.
zadGlobalTexture* const sDecalTextures[kDeferredDecalTextures] = {&sDecalSplat07, &sDecalSplat10, &sDecalSplat11,
                                                                  &sDecalSpray04};

typedef zadLockFreeList<zadDeferredDecal, &zadDeferredDecal::m_link> zadDeferredDecalPool;

// The pool's in-use list is the active list, in creation order. Made on first use and never
// destroyed: a decal still active when the process ends (no level end before the exit) must not
// trip the pool's checks.
zadDeferredDecalPool& DecalPool()
{
    static zadDeferredDecalPool* pool = new zadDeferredDecalPool();
    return *pool;
}

zadStack<zadDeferredDecal*>& ExpiredDecals()
{
    static zadStack<zadDeferredDecal*> stack(128);
    return stack;
}

zadStack<zadDeferredDecal*>& ClearedDecals()
{
    static zadStack<zadDeferredDecal*> stack(128);
    return stack;
}

int32 sActiveDecals = 0;

void DeferredDecalRelease(zadDeferredDecal* decal)
{
    DecalPool().Free(decal);
    --sActiveDecals;
}

zadVec3 DeferredDecalRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

float DeferredDecalVolume(const zadOrientedBox& box)
{
    // The three edges that meet at corner 3 (min, min, min of the local box).
    const zadVec3& c = box.corners[3];
    return (box.corners[0] - c).Unit() * (box.corners[7] - c).Unit() * (box.corners[2] - c).Unit();
}

// The world corners of the box the projector draws into: its clip space's unit cube, outside which
// the program gives white (no change). The projector is orthographic, so its matrix is affine:
// clip = p * A + t for the rows A of the upper 3 x 3 and t of row 3. False when it is not, or A is
// singular. extent scales the cube (1: the box itself).
bool DeferredDecalDrawnCorners(const zadMatrix& clip, zadVec3 out[8], float extent = 1.0f)
{
    if (clip.m[0][3] != 0.0f || clip.m[1][3] != 0.0f || clip.m[2][3] != 0.0f || clip.m[3][3] != 1.0f) {
        return false;
    }
    const zadVec3 r0 = DeferredDecalRow(clip, 0);
    const zadVec3 r1 = DeferredDecalRow(clip, 1);
    const zadVec3 r2 = DeferredDecalRow(clip, 2);
    const zadVec3 t = DeferredDecalRow(clip, 3);
    const zadVec3 c12 = r1.Cross(r2);
    const zadVec3 c20 = r2.Cross(r0);
    const zadVec3 c01 = r0.Cross(r1);
    const float det = r0.Dot(c12);
    if (!(std::fabs(det) > 0.0f) || !std::isfinite(det)) {
        return false;
    }
    for (int32 i = 0; i < 8; ++i) {
        const zadVec3 q =
            zadVec3((i & 1) != 0 ? extent : -extent, (i & 2) != 0 ? extent : -extent, (i & 4) != 0 ? extent : -extent) -
            t;
        // Cramer's rule: p = (q . (r1 x r2), q . (r2 x r0), q . (r0 x r1)) / det.
        out[i] = zadVec3(q.Dot(c12), q.Dot(c20), q.Dot(c01)) * (1.0f / det);
    }
    return true;
}

// Narrows a decal's screen rectangle (that of its volume's world box) to the rectangle of the box
// its projector draws into, when that box lies wholly in front of the view's near plane: the
// volume is twice the projector's width and height, and its world box grows further when the
// volume is turned, while only the projector's box can change a pixel.
void DeferredDecalNarrowRect(zadScreenRect& rect, const zadRenderView& view, const zadMatrix& projectorClip)
{
    zadVec3 corners[8];
    if (!DeferredDecalDrawnCorners(projectorClip, corners)) {
        return;
    }
    const zadPlane& nearPlane = view.m_planes[FRUSTUM_NEAR];
    float drawn[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    for (const zadVec3& corner : corners) {
        if (!(nearPlane.Distance(corner) > 0.0f)) {
            return;
        }
        float projected[3];
        view.ProjectPoint(projected, corner);
        drawn[0] = std::fmin(drawn[0], projected[0]);
        drawn[1] = std::fmin(drawn[1], projected[1]);
        drawn[2] = std::fmax(drawn[2], projected[0]);
        drawn[3] = std::fmax(drawn[3], projected[1]);
    }
    rect.minX = std::fmax(rect.minX, drawn[0]);
    rect.minY = std::fmax(rect.minY, drawn[1]);
    rect.maxX = std::fmin(rect.maxX, drawn[2]);
    rect.maxY = std::fmin(rect.maxY, drawn[3]);
}

} // namespace

// ---- the decal ----------------------------------------------------------------------------------------------

zadDeferredDecal::zadDeferredDecal()
{
    m_link.SetOwner(this);
}

void zadDeferredDecal::SetupProjector(zadDeferredDecal& out, const zadVec3& position, const zadQuat& orientation,
                                      float width, float height, float depth)
{
    // 1. A default view; no direction; empty boxes.
    out.m_projector = zadRenderView();
    out.m_direction = zadVec3();
    out.m_volume = zadOrientedBox();
    out.m_bounds = zadBBox();
    // 2. The view's values.
    zadRenderView& view = out.m_projector;
    view.m_origin = position;
    out.m_fWidth = width;
    out.m_fHeight = height;
    out.m_fDepth = depth;
    view.m_zFar = depth;
    view.m_aspect = height != 0.0f ? width / height : 1.0f;
    view.m_rotation = orientation;
    view.m_fov = 45.0f;
    view.m_fovTangent = std::tan(0.3926991f);
    view.m_tanHalfFovY = view.m_fovTangent;
    view.m_tanHalfFovX = view.m_fovTangent * view.m_aspect;
    // 3. The projection direction: the orientation's forward row.
    zadMatrix rotation;
    rotation.FromQuat(orientation);
    zadVec3 direction = DeferredDecalRow(rotation, 1);
    const float lengthSq = direction.UnitSq();
    if (lengthSq > 0.0f) {
        direction *= zadMath::InvSqrt(lengthSq);
    }
    out.m_direction = direction;
    // 4. The orthographic projection and the view's matrices.
    view.m_matrices.projection.SetIdentity();
    view.m_matrices.projection.Ortho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, 0.1f, depth);
    view.SetupViewMatrix();
    view.UpdateFrustum();
    // 5. The volume: the local box placed along the direction at the position.
    zadBBox local;
    local.min = zadVec3(-width, 0.0f, -height);
    local.max = zadVec3(width, depth, height);
    zadMatrix placement;
    placement.FromDirection(direction);
    placement.m[3][0] = position.x;
    placement.m[3][1] = position.y;
    placement.m[3][2] = position.z;
    out.m_volume.FromBBox(local);
    out.m_volume.Transform(placement);
    out.m_bounds = local.Transformed(placement);
}

void zadDeferredDecal::CopyProjector(const zadDeferredDecal& other)
{
    m_projector.Assign(other.m_projector);
    m_direction = other.m_direction;
    m_volume = other.m_volume;
    m_bounds = other.m_bounds;
    m_fWidth = other.m_fWidth;
    m_fHeight = other.m_fHeight;
    m_fDepth = other.m_fDepth;
}

// ---- game thread --------------------------------------------------------------------------------------------

void AddDeferredDecal(const zadVec3& position, const zadQuat& orientation, float rotation, float width, float height,
                      float depth)
{
    if (!r_showDeferredBloodDecals.GetBool()) {
        return;
    }
    zadDeferredDecal projector;
    zadDeferredDecal::SetupProjector(projector, position, orientation, width, height, depth);
    // At the cap the oldest decal makes room.
    zadLinkList<zadDeferredDecal>& active = DecalPool().InUse();
    if (sActiveDecals >= kMaxDeferredDecals && !active.IsEmpty()) {
        DeferredDecalRelease(active.Next()->Owner());
    }
    zadDeferredDecal* decal = DecalPool().Alloc();
    ++sActiveDecals;
    decal->CopyProjector(projector);
    decal->m_pTexture = sDecalTextures[zadMath::SysRandRange(0, 32767) % kDeferredDecalTextures];
    decal->m_fRotation = rotation;
    decal->m_fLifetime = 10.0f + 40.0f * zadMath::SysRandCanonical();
    decal->m_fFade = 1.0f;
    decal->m_fAge = 0.0f;
    decal->m_bExpires = decal->m_fLifetime > 0.0f;
}

void TickDeferredDecals()
{
    zadStack<zadDeferredDecal*>& expired = ExpiredDecals();
    expired.Reset();
    zadLinkList<zadDeferredDecal>& active = DecalPool().InUse();
    for (zadLinkList<zadDeferredDecal>* link = active.Next(); link != &active; link = link->Next()) {
        zadDeferredDecal* decal = link->Owner();
        if (decal->m_bExpires && decal->m_fLifetime <= 0.0f && decal->m_fFade <= 0.0f) {
            expired.Push(decal);
        }
        decal->m_fAge += kDeferredDecalStep;
        if (decal->m_bExpires) {
            decal->m_fLifetime = std::fmax(0.0f, decal->m_fLifetime - kDeferredDecalStep);
            if (decal->m_fLifetime <= 0.0f) {
                decal->m_fFade -= kDeferredDecalStep;
            }
        }
    }
    for (uint32 i = 0; i < expired.CurrentLength(); ++i) {
        DeferredDecalRelease(expired[i]);
    }
    expired.Reset();
}

void ClearDeferredDecals()
{
    zadStack<zadDeferredDecal*>& cleared = ClearedDecals();
    cleared.Reset();
    zadLinkList<zadDeferredDecal>& active = DecalPool().InUse();
    for (zadLinkList<zadDeferredDecal>* link = active.Next(); link != &active; link = link->Next()) {
        cleared.Push(link->Owner());
    }
    for (uint32 i = 0; i < cleared.CurrentLength(); ++i) {
        DeferredDecalRelease(cleared[i]);
    }
    cleared.Reset();
}

void GatherDeferredDecals(zadCorvathLocalSubView& subView)
{
    if (!r_showDeferredBloodDecals.GetBool()) {
        return;
    }
    const zadRenderView& view = subView.m_view;
    const float screenWidth = float(zadPlatform::cApp->m_width);
    const float screenHeight = float(zadPlatform::cApp->m_height);
    zadLinkList<zadDeferredDecal>& active = DecalPool().InUse();
    for (zadLinkList<zadDeferredDecal>* link = active.Next(); link != &active; link = link->Next()) {
        const zadDeferredDecal* decal = link->Owner();
        if (!view.TestBoxCorners(decal->m_volume.corners) ||
            !(view.m_origin.DistanceSq(decal->m_projector.m_origin) < kDeferredDecalMaxDistanceSq)) {
            continue;
        }
        zadDeferredDecalDrawRecord* record = subView.m_decals.Add();
        if (record == nullptr) {
            return;
        }
        record->m_projector.Assign(decal->m_projector);
        record->m_direction = decal->m_direction;
        record->m_volume = decal->m_volume;
        record->m_bounds = decal->m_bounds;
        record->m_fFade = decal->m_fFade;
        record->m_fRotation = decal->m_fRotation;
        record->m_pTexture = decal->m_pTexture;
        zadScreenRect rect;
        Render_ProjectBoxToScreenRect(rect, view, decal->m_bounds);
        DeferredDecalNarrowRect(rect, view, decal->m_projector.m_matrices.clip);
        record->m_rect[0] = rect.minX;
        record->m_rect[1] = rect.minY;
        record->m_rect[2] = rect.maxX;
        record->m_rect[3] = rect.maxY;
        record->m_fScreenWidth = screenWidth;
        record->m_fScreenHeight = screenHeight;
    }
}

zadLinkList<zadDeferredDecal>& DeferredDecal_ActiveList()
{
    return DecalPool().InUse();
}

int32 DeferredDecal_ActiveCount()
{
    return sActiveDecals;
}

int32 DeferredDecal_PoolUsed()
{
    return DecalPool().UsedCount();
}

int32 DeferredDecal_PoolFree()
{
    return DecalPool().FreeCount();
}

zadGlobalTexture* DeferredDecal_GetTexture(int32 index)
{
    return index >= 0 && index < kDeferredDecalTextures ? sDecalTextures[index] : nullptr;
}

// ---- draw side ----------------------------------------------------------------------------------------------

namespace {

// The view's target, or the window when the view is drawn straight into it (no target).
void DeferredDecal_BindTarget(zadRHIRenderTarget* target, uint32 attachmentMask)
{
    if (target != nullptr) {
        zadRHI::cState->BindRenderTarget(target, attachmentMask);
    } else {
        zadRHI::cState->UnbindRenderTarget();
    }
}

} // namespace

void DeferredDecal_EyeVolumeMatrix(zadMatrix& out, const zadMatrix& clip, const zadVec3& eye)
{
    // (eye + v) * clip = v * out: the translation row takes in the eye.
    out = clip;
    for (int32 j = 0; j < 4; ++j) {
        out.m[3][j] = eye.x * clip.m[0][j] + eye.y * clip.m[1][j] + eye.z * clip.m[2][j] + clip.m[3][j];
    }
}

int32 DeferredDecal_Outline(const zadRenderView& view, const zadMatrix& projectorClip, const int32 pixels[4],
                            float out[kDeferredDecalOutlineMost][2])
{
    // The corners of the box the projector draws into, in front of the near plane, in pixels as
    // zadRenderView::ProjectPoint gives them (not held to the viewport).
    zadVec3 corners[8];
    if (!DeferredDecalDrawnCorners(projectorClip, corners)) {
        return 0;
    }
    const zadPlane& nearPlane = view.m_planes[FRUSTUM_NEAR];
    const zadMatrix& m = view.m_matrices.clip;
    float points[8][2];
    for (int32 i = 0; i < 8; ++i) {
        const zadVec3& p = corners[i];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        if (!(nearPlane.Distance(p) > 0.0f) || !(w > 0.0f)) {
            return 0;
        }
        const float x = (p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) / w;
        const float y = (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) / w;
        points[i][0] = (x * 0.5f + 0.5f) * view.m_viewportWidth;
        points[i][1] = (0.5f - y * 0.5f) * view.m_viewportHeight;
        if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1])) {
            return 0;
        }
    }
    // Their convex hull (monotone chain), counter-clockwise in x and y (on the screen, with y down,
    // it turns the other way).
    int32 order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::sort(std::begin(order), std::end(order), [&points](int32 a, int32 b) {
        return points[a][0] < points[b][0] || (points[a][0] == points[b][0] && points[a][1] < points[b][1]);
    });
    const auto cross = [&points](int32 o, int32 a, int32 b) {
        return (points[a][0] - points[o][0]) * (points[b][1] - points[o][1]) -
               (points[a][1] - points[o][1]) * (points[b][0] - points[o][0]);
    };
    int32 hull[16];
    int32 count = 0;
    for (int32 i = 0; i < 8; ++i) {
        while (count >= 2 && cross(hull[count - 2], hull[count - 1], order[i]) <= 0.0f) {
            --count;
        }
        hull[count++] = order[i];
    }
    for (int32 i = 6, lower = count + 1; i >= 0; --i) {
        while (count >= lower && cross(hull[count - 2], hull[count - 1], order[i]) <= 0.0f) {
            --count;
        }
        hull[count++] = order[i];
    }
    --count; // the first point again
    if (count < 3) {
        return 0;
    }
    // Each edge a pixel outward (the pixels whose centre the box covers, and a margin for
    // rounding): a corner moves to where its two edges' moved lines meet.
    float polygon[kDeferredDecalOutlineMost][2];
    int32 n = 0;
    for (int32 i = 0; i < count; ++i) {
        const float* prev = points[hull[(i + count - 1) % count]];
        const float* at = points[hull[i]];
        const float* next = points[hull[(i + 1) % count]];
        float normals[2][2];
        const float* ends[2][2] = {{prev, at}, {at, next}};
        for (int32 e = 0; e < 2; ++e) {
            const float dx = ends[e][1][0] - ends[e][0][0];
            const float dy = ends[e][1][1] - ends[e][0][1];
            const float length = std::sqrt(dx * dx + dy * dy);
            if (!(length > 1e-3f)) {
                return 0;
            }
            // Counter-clockwise in x and y: the outside is on the right of the way round.
            normals[e][0] = dy / length;
            normals[e][1] = -dx / length;
        }
        const float dot = normals[0][0] * normals[1][0] + normals[0][1] * normals[1][1];
        if (!(1.0f + dot > 0.05f)) {
            return 0;
        }
        const float scale = 1.0f / (1.0f + dot);
        polygon[n][0] = at[0] + (normals[0][0] + normals[1][0]) * scale;
        polygon[n][1] = at[1] + (normals[0][1] + normals[1][1]) * scale;
        ++n;
    }
    // Cut to the record's pixels (its rectangle's), one side at a time.
    for (int32 side = 0; side < 4 && n > 0; ++side) {
        const int32 axis = side & 1;
        const float edge = float(pixels[side]);
        const bool keepAbove = side < 2; // left and top keep what is past them; right and bottom what is before
        const auto inside = [&](const float* p) { return keepAbove ? p[axis] >= edge : p[axis] <= edge; };
        float cut[kDeferredDecalOutlineMost][2];
        int32 kept = 0;
        for (int32 i = 0; i < n; ++i) {
            const float* a = polygon[i];
            const float* b = polygon[(i + 1) % n];
            if (inside(a) && kept < kDeferredDecalOutlineMost) {
                cut[kept][0] = a[0];
                cut[kept][1] = a[1];
                ++kept;
            }
            if (inside(a) != inside(b) && kept < kDeferredDecalOutlineMost) {
                const float t = (edge - a[axis]) / (b[axis] - a[axis]);
                cut[kept][axis] = edge;
                cut[kept][1 - axis] = a[1 - axis] + (b[1 - axis] - a[1 - axis]) * t;
                ++kept;
            }
        }
        n = kept;
        std::memcpy(polygon, cut, sizeof(float) * 2 * size_t(n));
    }
    if (n < 3) {
        return 0;
    }
    std::memcpy(out, polygon, sizeof(float) * 2 * size_t(n));
    return n;
}

bool DeferredDecal_PixelRect(const float rect[4], int32 width, int32 height, int32 out[4])
{
    // Each edge held within 2^24 pixels before it becomes an integer (a NaN edge counts as 0), as
    // the scissor did.
    const auto pixel = [](float edge) {
        constexpr float kLimit = 16777216.0f;
        if (edge != edge) {
            return int32(0);
        }
        return int32(edge < -kLimit ? -kLimit : (edge > kLimit ? kLimit : edge));
    };
    const auto clamp = [](int32 v, int32 high) { return v < 0 ? 0 : (v > high ? high : v); };
    out[0] = clamp(pixel(rect[0]) - 1, width);
    out[1] = clamp(pixel(rect[1]) - 1, height);
    out[2] = clamp(pixel(rect[2]) + 1, width);
    out[3] = clamp(pixel(rect[3]) + 1, height);
    return out[0] < out[2] && out[1] < out[3];
}

namespace {

bool DeferredDecalRectsMeet(const int32 a[4], const int32 b[4])
{
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// A draw being filled: its items are chained through next[] from head to tail; bounds holds
// them all.
struct zadDeferredDecalOpenDraw {
    const void* texture;
    int32 head;
    int32 tail;
    int32 count;
    int32 bounds[4];
};

} // namespace

void DeferredDecal_PlanDraws(const zadDeferredDecalPlanItem* items, int32 count, std::vector<int32>& order,
                             std::vector<zadDeferredDecalDraw>& draws)
{
    // Kept between passes (main thread): no allocation once they have grown.
    static std::vector<zadDeferredDecalOpenDraw> open;
    static std::vector<int32> next;
    order.clear();
    draws.clear();
    open.clear();
    if (items == nullptr || count <= 0) {
        return;
    }
    next.assign(size_t(count), -1);
    const auto flush = [&] {
        for (const zadDeferredDecalOpenDraw& draw : open) {
            draws.push_back(zadDeferredDecalDraw{int32(order.size()), draw.count, false});
            for (int32 i = draw.head; i >= 0; i = next[size_t(i)]) {
                order.push_back(i);
            }
        }
        open.clear();
    };
    for (int32 i = 0; i < count; ++i) {
        const zadDeferredDecalPlanItem& item = items[i];
        if (item.masked) {
            flush();
            draws.push_back(zadDeferredDecalDraw{int32(order.size()), 1, true});
            order.push_back(i);
            continue;
        }
        // The last draw of the texture, if the item may join it: not full, and no item drawn
        // after it (in a draw begun later) overlaps this one.
        int32 join = -1;
        for (int32 d = int32(open.size()) - 1; d >= 0; --d) {
            if (open[size_t(d)].texture == item.texture) {
                join = open[size_t(d)].count < kDeferredDecalBatch ? d : -1;
                break;
            }
        }
        for (int32 d = join + 1; join >= 0 && d < int32(open.size()); ++d) {
            const zadDeferredDecalOpenDraw& later = open[size_t(d)];
            if (!DeferredDecalRectsMeet(later.bounds, item.rect)) {
                continue;
            }
            for (int32 k = later.head; k >= 0; k = next[size_t(k)]) {
                if (DeferredDecalRectsMeet(items[k].rect, item.rect)) {
                    join = -1;
                    break;
                }
            }
        }
        if (join < 0) {
            open.push_back(zadDeferredDecalOpenDraw{
                item.texture, i, i, 1, {item.rect[0], item.rect[1], item.rect[2], item.rect[3]}});
            continue;
        }
        zadDeferredDecalOpenDraw& draw = open[size_t(join)];
        next[size_t(draw.tail)] = i;
        draw.tail = i;
        ++draw.count;
        draw.bounds[0] = std::min(draw.bounds[0], item.rect[0]);
        draw.bounds[1] = std::min(draw.bounds[1], item.rect[1]);
        draw.bounds[2] = std::max(draw.bounds[2], item.rect[2]);
        draw.bounds[3] = std::max(draw.bounds[3], item.rect[3]);
    }
    flush();
}

void DeferredDecal_StencilBox(zadVec3 out[8], const zadDeferredDecalDrawRecord& record)
{
    // zadBBox::GetCorners's order of the clip cube's corners (bit 0: +x, bit 1: +y, bit 2: +z).
    static const int32 kBoxOrder[8] = {1, 5, 4, 0, 3, 7, 6, 2};
    // 2 % larger than the box: where the box's faces, rasterised, and the program's own test of a
    // pixel's position disagree by a rounding at its edge, the mark still covers the pixel (the
    // program leaves the marked pixels outside the box as they are).
    constexpr float kStencilBoxExtent = 1.02f;
    zadVec3 drawn[8];
    if (!DeferredDecalDrawnCorners(record.m_projector.m_matrices.clip, drawn, kStencilBoxExtent)) {
        for (int32 i = 0; i < 8; ++i) {
            out[i] = record.m_volume.corners[i];
        }
        return;
    }
    for (int32 i = 0; i < 8; ++i) {
        out[i] = drawn[kBoxOrder[i]];
    }
}

float DeferredDecal_ScreenArea(const zadDeferredDecalDrawRecord& record)
{
    const float* r = record.m_rect;
    const float area = (r[3] - r[1]) * (r[2] - r[0]);
    if (r[2] < r[0] || r[3] < r[1] || !(area > 0.0f)) {
        return 1e30f;
    }
    return area;
}

bool DeferredDecal_NeedsStencil(const zadRenderView& view, const zadDeferredDecalDrawRecord& record, float area)
{
    const float ratio = DeferredDecalVolume(record.m_volume) / area;
    if (ratio > r_deferredBloodDecalStencilThreshold.GetFloat()) {
        return false;
    }
    return !record.m_volume.ContainsPoint(view.m_origin, 0.0f);
}

void SetupDeferredDecalStencil(const zadRenderView& view, const zadDeferredDecalDrawRecord& record, float area,
                               bool& stencilReady)
{
    zadRHIState& state = *zadRHI::cState;
    if (!DeferredDecal_NeedsStencil(view, record, area)) {
        state.EnableStencilTest(false);
        return;
    }
    // The box's mask: the faces whose depth test fails behind the front faces and in front of the
    // back faces leave the pixels where the box holds a scene surface at other than 128. The box is
    // the one the projector draws into (a quarter of the volume's cross-section): only its pixels
    // can change, so the multiply runs on those alone (the test counts depth failures only, so
    // the box's winding does not matter). The
    // stencil is 128 everywhere between records: the pass clears it once, each box marks only
    // inside its record's scissor rectangle, and the multiply, which covers that rectangle, puts
    // every mark back to 128 (the program never discards a fragment).
    state.EnableStencilTest(true);
    state.SetStencilMask(255);
    if (!stencilReady) {
        state.SetClearStencil(128);
        state.EnableScissorTest(false);
        state.Clear(RCLEAR_STENCIL);
        stencilReady = true;
    }
    // The box is drawn with the view's matrices; the multiplies draw with the window's (see
    // DrawDeferredDecals), which the caller loads back after the box.
    Render_LoadProjectionMatrix(view.m_matrices.projection);
    Render_LoadModelViewMatrix(view.m_matrices.view);
    state.EnableScissorTest(true);
    Render_SetViewportScissor(record.m_rect);
    state.SetColorMask(0);
    state.SetDepthMask(0);
    state.EnableDepthTest(true);
    state.EnableCull(false);
    zadRHI::cShaders->BindDefaultShader();
    state.SetCullFace(RCULL_FRONT);
    state.SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 128, 255, RSO_KEEP, RSO_DECR, RSO_KEEP, RSO_KEEP, RSO_INCR,
                           RSO_KEEP);
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    zadVec3 box[8];
    DeferredDecal_StencilBox(box, record);
    Render_DrawQuadBox(box, kWhite);
    // 1 is "every channel written" on every back end (OpenGL takes any other value as none).
    state.SetColorMask(1);
    state.SetDepthMask(1);
    state.EnableDepthTest(false);
    state.SetStencilFuncOp(RCF_NOTEQUAL, RCF_NOTEQUAL, 128, 255, RSO_KEEP, RSO_KEEP, RSO_REPLACE, RSO_KEEP, RSO_KEEP,
                           RSO_REPLACE);
}

void DrawDeferredDecals(zadCorvathLocalSubView& subView)
{
    // 1. Anything to draw.
    if (!r_showDeferredBloodDecals.GetBool() || subView.m_decals.Head() == nullptr) {
        return;
    }
    zadRHIState& state = *zadRHI::cState;
    // 2. The program.
    state.SetDepthFunc(RCF_LEQUAL);
    if (!sDecalShader.IsUsable()) {
        return;
    }
    // 3. The scene's linear depth.
    state.UnbindRenderTarget();
    zadRefCountPtr<zadRHITexture> depth(subView.GetSceneDepthTexture());
    zadRHIRenderTarget* target = subView.m_pRenderTarget.RefType();
    float depthUnpack[2] = {0.0f, 0.0f};
    subView.GetSceneDepthUnpack(depthUnpack);
    // 4. The debug view.
    if (r_debugDrawDeferredBloodDecals.GetBool()) {
        DrawDeferredDecalDebug(subView);
    }
    // 5. The multiply pass over colour attachment 0 (or the window, drawn into directly).
    DeferredDecal_BindTarget(target, 1);
    state.EnableDepthTest(false);
    state.EnableBlend(true);
    state.SetDepthMask(1);
    state.EnableCull(false);
    state.EnableScissorTest(true);
    state.SetBlendFunc(RBF_COLOR, RBF_ZERO, RBF_ZERO, RBF_ZERO);
    state.SetActiveTextureUnit(1);
    if (depth.RefType() != nullptr) {
        state.BindTexture(depth.RefType());
    } else if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
    state.SetActiveTextureUnit(0);
    // 6. The records, in the draws the plan orders: each draw a quad over each of its records'
    // pixels, drawn with the window's matrices, loaded once for the pass (and the view's put back
    // at its end); only a masked record's box, drawn with the view's matrices, makes them load
    // again. An unmasked draw needs no scissor: its quads cover their records' pixels alone.
    zadScopedProjectionMatrix windowProjection(zadMatrix{});
    zadScopedModelViewMatrix windowModelView(Render_FullscreenQuadModelView());
    const zadMatrix windowMatrix = Render_FullscreenQuadModelView();
    const float windowWidth = float(zadPlatform::cApp->m_width);
    const float windowHeight = float(zadPlatform::cApp->m_height);
    const zadRHIViewport* viewport = state.GetViewport();
    const int32 viewportWidth = viewport != nullptr ? viewport->width : int32(windowWidth);
    const int32 viewportHeight = viewport != nullptr ? viewport->height : int32(windowHeight);
    // Kept between passes (main thread): no allocation once they have grown.
    static std::vector<zadDeferredDecalPlanItem> items;
    static std::vector<const zadDeferredDecalDrawRecord*> records;
    static std::vector<int32> order;
    static std::vector<zadDeferredDecalDraw> draws;
    items.clear();
    records.clear();
    for (auto* node = subView.m_decals.Head(); node != nullptr; node = node->pNext) {
        const zadDeferredDecalDrawRecord& record = node->payload;
        zadGlobalTexture* texture = record.m_pTexture;
        zadDeferredDecalPlanItem item;
        if (texture == nullptr || texture->GetTexture() == nullptr ||
            !DeferredDecal_PixelRect(record.m_rect, viewportWidth, viewportHeight, item.rect)) {
            continue;
        }
        item.texture = texture;
        item.masked = DeferredDecal_NeedsStencil(subView.m_view, record, DeferredDecal_ScreenArea(record));
        items.push_back(item);
        records.push_back(&record);
    }
    DeferredDecal_PlanDraws(items.data(), int32(items.size()), order, draws);
    static cUniformBufferDeferredDecalParams params;
    params.uWindowDepth[0] = depthUnpack[0];
    params.uWindowDepth[1] = depthUnpack[1];
    const float toQuadX = viewportWidth > 0 ? windowWidth / float(viewportWidth) : 0.0f;
    const float toQuadY = viewportHeight > 0 ? windowHeight / float(viewportHeight) : 0.0f;
    zadBatchedVertex vertices[kDeferredDecalBatch * kDeferredDecalOutlineMost];
    int32 indices[kDeferredDecalBatch * (kDeferredDecalOutlineMost - 2) * 3];
    const zadGlobalTexture* bound = nullptr;
    bool stencilReady = false;
    for (const zadDeferredDecalDraw& draw : draws) {
        const zadDeferredDecalDrawRecord& first = *records[size_t(order[size_t(draw.first)])];
        if (draw.masked) {
            SetupDeferredDecalStencil(subView.m_view, first, DeferredDecal_ScreenArea(first), stencilReady);
            Render_LoadProjectionMatrix(zadMatrix{});
            Render_LoadModelViewMatrix(windowMatrix);
        } else {
            state.EnableStencilTest(false);
            state.EnableScissorTest(false);
        }
        sDecalShader.m_pShader->Bind();
        uint32 vertexCount = 0;
        uint32 indexCount = 0;
        for (int32 k = 0; k < draw.count; ++k) {
            const int32 index = order[size_t(draw.first + k)];
            const zadDeferredDecalDrawRecord& record = *records[size_t(index)];
            DeferredDecal_EyeVolumeMatrix(params.uVolumeMatrix[k], record.m_projector.m_matrices.clip,
                                          subView.m_view.m_origin);
            params.uRotation[k][0] = record.m_fRotation;
            params.uRotation[k][1] = std::cos(record.m_fRotation);
            params.uRotation[k][2] = std::sin(record.m_fRotation);
            params.uRotation[k][3] = record.m_fFade;
            params.uDirection[k][0] = record.m_direction.x;
            params.uDirection[k][1] = record.m_direction.y;
            params.uDirection[k][2] = record.m_direction.z;
            params.uDirection[k][3] = 1.0f;
            // The quad's corners (top left, top right, bottom left, bottom right) in the window
            // quad's units, their texture coordinates their place in the viewport, the red byte of
            // their colour the decal's index in the draw. A masked record's quad covers the
            // viewport, cut by the scissor its box was marked under: the multiply puts back every
            // mark the box left.
            // An unmasked record's quad is cut to the outline of its projector's box where it has
            // one (the pixels outside it would multiply by white).
            const int32 whole[4] = {0, 0, viewportWidth, viewportHeight};
            const int32* r = draw.masked ? whole : items[size_t(index)].rect;
            float outline[kDeferredDecalOutlineMost][2];
            int32 corners = draw.masked ? 0
                                        : DeferredDecal_Outline(subView.m_view, record.m_projector.m_matrices.clip, r,
                                                                outline);
            if (corners == 0) {
                // The rectangle, round its corners.
                const int32 round[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
                for (int32 c = 0; c < 4; ++c) {
                    outline[c][0] = float(round[c][0]);
                    outline[c][1] = float(round[c][1]);
                }
                corners = 4;
            }
            const uint32 first = vertexCount;
            for (int32 c = 0; c < corners; ++c) {
                const float x = outline[c][0];
                const float y = outline[c][1];
                vertices[vertexCount++] = zadBatchedVertex{x * toQuadX,
                                                           y * toQuadY,
                                                           0.0f,
                                                           x / float(viewportWidth),
                                                           y / float(viewportHeight),
                                                           uint8(k),
                                                           0,
                                                           0,
                                                           255};
            }
            for (int32 c = 1; c + 1 < corners; ++c) {
                indices[indexCount++] = int32(first);
                indices[indexCount++] = int32(first) + c;
                indices[indexCount++] = int32(first) + c + 1;
            }
        }
        zadSharedPtr<zadRHIUniformBuffer>& buffer = sDecalParams.m_pBuffer;
        ZAD_ASSERT(buffer.IsValid());
        if (buffer.IsValid()) {
            buffer->Update(&params, 0, 0);
        }
        zadGlobalTexture* texture = records[size_t(order[size_t(draw.first)])]->m_pTexture;
        if (texture != bound) {
            texture->Bind();
            bound = texture;
        }
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        if (batch.AddMesh(vertices, vertexCount, indices, indexCount)) {
            state.SetDepthMask(0);
            batch.DrawTriangles();
            state.SetDepthMask(1);
        }
    }
    // 7. Back to the surfaces' state.
    state.UnbindRenderTarget();
    state.EnableCull(true);
    state.SetCullFace(RCULL_BACK);
    state.EnableDepthTest(true);
    state.EnableStencilTest(false);
    state.EnableScissorTest(true);
    state.ResetScissorRect();
    DeferredDecal_BindTarget(target, 15);
    state.EnableBlend(false);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    depth.Reset();
}

void DrawDeferredDecalDebug(zadCorvathLocalSubView& subView)
{
    zadRHIState& state = *zadRHI::cState;
    static const uint8 kFaces[4] = {255, 255, 255, 64};
    static const uint8 kEdges[4] = {255, 0, 255, 255};
    DeferredDecal_BindTarget(subView.m_pRenderTarget.RefType(), 1);
    zadRHI::cShaders->BindDefaultShader();
    state.EnableBlend(true);
    state.SetDepthMask(0);
    state.EnableDepthTest(true);
    state.EnableStencilTest(false);
    state.EnableScissorTest(false);
    state.SetActiveTextureUnit(0);
    if (zadTextureRenderResource* white = Render_GetWhiteTexture()) {
        white->Bind();
    }
    const zadRenderView& view = subView.m_view;
    for (auto* node = subView.m_decals.Head(); node != nullptr; node = node->pNext) {
        const zadDeferredDecalDrawRecord& record = node->payload;
        if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
            block->Update(&view.m_matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
            block->Update(&view.m_matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
        }
        Render_DrawQuadBox(record.m_volume.corners, kFaces);
        const zadRHIViewport* viewport = state.GetViewport();
        if (viewport == nullptr) {
            continue;
        }
        Render_SetOrtho(0.0f, 0.0f, float(viewport->width), float(viewport->height));
        const float* r = record.m_rect;
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddLine(r[0], r[1], 0.0f, r[2], r[1], 0.0f, kEdges);
        batch.AddLine(r[2], r[1], 0.0f, r[2], r[3], 0.0f, kEdges);
        batch.AddLine(r[2], r[3], 0.0f, r[0], r[3], 0.0f, kEdges);
        batch.AddLine(r[0], r[3], 0.0f, r[0], r[1], 0.0f, kEdges);
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawLines();
        }
    }
    state.SetDepthMask(1);
    // The surfaces' matrices back for what follows.
    if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
        block->Update(&view.m_matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
        block->Update(&view.m_matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
    }
}
