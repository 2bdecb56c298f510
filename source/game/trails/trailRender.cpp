// Trail drawing: the camera-facing basis, one vertex per profile line per edge, quads between
// consecutive edges (closed into a tube with loop) and the program "progs/trail".
//
// The geometry is built on the game thread while the sub-view is gathered, each trail's vertices
// and triangles in frame data. The trails of the same parameters, texture and culling then become
// one render command that, where render commands run, binds those, adds every trail of the set to
// the immediate batch and draws them in one call (a thousand long trails fit in the frame block).
#include "game/trails/trail.h"

#include "core/cvar.h"
#include "game/model/worldPass.h"
#include "game/particles/particle.h"
#include "game/particles/particleRender.h"
#include "math/scalarMath.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderView.h"

#include <cmath>
#include <cstring>

void cUniformBufferTrailParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uDiffuseColor", 3, 16, 4, 1, 1});
    members.Push(zadRHIUniformMember{"uEnvironmentColor", 3, 16, 4, 1, 1});
}

namespace {

zadGlobalRenderResource<zadShader> sTrailShader("progs/trail");
zadUniformBuffer<cUniformBufferTrailParams> sTrailParams("TrailParams");

// One trail's geometry, in frame data.
struct zadTrailGeometry {
    zadBatchedVertex* vertices;
    int32 vertexCount;
    int32* indices; // triangles, relative to the trail's first vertex
    int32 indexCount;
};

// A built trail while the pass sorts the trails into sets of one draw.
struct zadTrailDrawn {
    zadTrailGeometry geometry;
    const zadTrailDef* def;
    int32 batch; // the first trail of its set, or -1 while it has none
};

// Whether two trails' definitions draw in one call: the same program parameters, texture and culling.
bool TrailRenderSameBatch(const zadTrailDef& a, const zadTrailDef& b)
{
    if (&a == &b) {
        return true;
    }
    return a.culling == b.culling && a.texture.Get() == b.texture.Get() && a.whiteColor.x == b.whiteColor.x &&
           a.whiteColor.y == b.whiteColor.y && a.whiteColor.z == b.whiteColor.z && a.blackColor.x == b.blackColor.x &&
           a.blackColor.y == b.blackColor.y && a.blackColor.z == b.blackColor.z;
}

zadVec3 TrailRenderRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

zadVec3 TrailRenderUnit(const zadVec3& v)
{
    const float sq = v.UnitSq();
    return sq > 0.0f ? v * zadMath::InvSqrt(sq) : v;
}

void TrailRenderSetRow(zadMatrix& m, int32 row, const zadVec3& v)
{
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

// The basis of a camera-facing edge from the pair (a, b).
void TrailRenderCameraBasis(zadMatrix& out, const zadRenderView& view, const zadTrailEdge& a, const zadTrailEdge& b)
{
    const zadVec3 third = TrailRenderUnit(a.m_origin - view.m_origin);
    zadVec3 second = TrailRenderUnit(a.m_origin - b.m_origin);
    second = TrailRenderUnit(second - third * second.Dot(third));
    const zadVec3 first = TrailRenderUnit(third.Cross(second));
    TrailRenderSetRow(out, 0, first * a.m_scale.x);
    TrailRenderSetRow(out, 1, second * a.m_scale.y);
    TrailRenderSetRow(out, 2, third * a.m_scale.z);
    TrailRenderSetRow(out, 3, a.m_origin);
}

// Appends the n vertices of edge e.
void TrailRenderEmitEdge(const zadTrail& trail, const zadTrailEdge& e, zadBatchedVertex* out)
{
    const zadTrailDef& def = *trail.m_pDef;
    const float a = e.GetDrawAge();
    float youth = def.edgeTime != 0.0f ? 0.5f - 0.5f * std::cos(3.1415927f * a / def.edgeTime) : 0.0f;
    if (def.timeToFadeOut >= trail.m_remainingTime && def.timeToFadeOut != 0.0f) {
        youth *= 0.5f - 0.5f * std::cos(3.1415927f * trail.m_remainingTime / def.timeToFadeOut);
    }
    const float u = 1.0f - youth;
    const uint32 n = def.edges.Length();
    const zadMatrix& m = e.m_transform;
    for (uint32 i = 0; i < n; ++i) {
        const zadTrailDefEdge& line = def.edges[i];
        const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        const float c1[4] = {line.color1.x, line.color1.y, line.color1.z, line.color1.w};
        const float c2[4] = {line.color2.x, line.color2.y, line.color2.z, line.color2.w};
        uint8 colour[4];
        for (int32 k = 0; k < 4; ++k) {
            const float value = c1[k] + (c2[k] - c1[k]) * u;
            colour[k] = uint8(value <= 0.0f ? 0.0f : value >= 255.0f ? 255.0f : value);
        }
        const zadVec3 start = line.point1 * (def.startScale * 50.0f);
        const zadVec3 end = line.point2 * (def.endScale * 50.0f);
        const zadVec3 p = start + (end - start) * u;
        zadBatchedVertex& v = out[i];
        v.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        v.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        v.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        v.s = float(def.segments) * e.m_texCoord;
        v.t = float(def.repeats) * t;
        v.r = colour[0];
        v.g = colour[1];
        v.b = colour[2];
        v.a = colour[3];
    }
}

// Builds the trail's geometry into frame data; false when it draws nothing.
bool TrailRenderBuild(zadTrail& trail, const zadRenderView& view, zadTrailGeometry& out)
{
    const zadTrailDef& def = *trail.m_pDef;
    const int32 n = int32(def.edges.Length());
    const int32 edges = trail.CountEdges();
    if (edges < 2 || n < 2) {
        return false;
    }
    const int32 quads = n - 1 + (def.loop ? 1 : 0);
    const int32 pairs = edges - 1;
    zadRenderCommandList& commands = Render_GetCommandList();
    const uint64 vertexBytes = sizeof(zadBatchedVertex) * uint64(edges) * uint64(n);
    const uint64 indexBytes = sizeof(int32) * uint64(pairs) * uint64(quads) * 6;
    // Both arrays and the trail's command, each rounded up to whole slots.
    if (!ParticleRender_HasFrameData(vertexBytes + indexBytes + 2 * zadRenderCommandList::kAlignment + 1024)) {
        out.vertices = nullptr;
        out.indices = nullptr;
        out.vertexCount = 0;
        out.indexCount = 0;
        return false;
    }
    // Each edge's vertices are written once and shared by the two segments it joins (the walk
    // goes from the newest edge to the oldest, so a segment's newer edge is the older edge of the
    // segment drawn just before, when that one was drawn).
    out.vertices = static_cast<zadBatchedVertex*>(
        commands.AllocateFromFrameData(sizeof(zadBatchedVertex) * size_t(edges) * size_t(n)));
    out.indices = static_cast<int32*>(commands.AllocateFromFrameData(sizeof(int32) * size_t(pairs) * size_t(quads) * 6));
    out.vertexCount = 0;
    out.indexCount = 0;
    if (out.vertices == nullptr || out.indices == nullptr) {
        return false;
    }
    const float radius = def.startScale + 128.0f;
    zadTrailEdge* newest = trail.GetNewestEdge();
    zadTrailEdge* e2 = newest;
    zadLinkList<zadTrailEdge>* link = e2 != nullptr ? e2->m_trailLink.Prev() : nullptr;
    zadTrailEdge* e1 = link != nullptr && link != &trail.m_edges ? link->Owner() : nullptr;
    const zadTrailEdge* written = nullptr; // the edge whose vertices were written last
    int32 writtenBase = 0;
    while (e1 != nullptr && e2->GetDrawAge() > 0.0f && e1->GetDrawAge() > 0.0f) {
        const bool visible = view.TestSphere(e2->m_origin, radius) || view.TestSphere(e1->m_origin, radius);
        if (!e2->IsRemoved() && visible) {
            if (e2 == newest && trail.GetOwnerParticle() != nullptr && (trail.m_flags & TRAIL_SPAWN_FED) == 0) {
                zadMatrix m;
                trail.GetOwnerMatrix(m, true);
                if ((trail.m_flags & TRAIL_CAMERA_FACING) != 0) {
                    TrailRenderSetRow(e2->m_transform, 3, TrailRenderRow(m, 3));
                } else {
                    e2->m_transform = m;
                }
            }
            int32 b2 = writtenBase;
            if (written != e2) {
                b2 = out.vertexCount;
                TrailRenderEmitEdge(trail, *e2, out.vertices + b2);
                out.vertexCount += n;
            }
            const int32 b1 = out.vertexCount;
            TrailRenderEmitEdge(trail, *e1, out.vertices + b1);
            out.vertexCount += n;
            written = e1;
            writtenBase = b1;
            int32* idx = out.indices + out.indexCount;
            for (int32 j = 0; j < n - 1; ++j) {
                const int32 tri[6] = {b2 + j, b1 + j, b1 + j + 1, b2 + j, b1 + j + 1, b2 + j + 1};
                std::memcpy(idx, tri, sizeof(tri));
                idx += 6;
            }
            if (def.loop) {
                const int32 tri[6] = {b2 + n - 1, b1 + n - 1, b1, b2 + n - 1, b1, b2};
                std::memcpy(idx, tri, sizeof(tri));
                idx += 6;
            }
            out.indexCount = int32(idx - out.indices);
        }
        e2 = e1;
        link = e1->m_trailLink.Prev();
        e1 = link != &trail.m_edges ? link->Owner() : nullptr;
    }
    return out.vertexCount > 0;
}

} // namespace

void zadTrail::FaceCamera(const zadRenderView& view)
{
    // Fewer than two edges: nothing to face (two links looked at, not the whole list counted).
    if (m_edges.Next() == &m_edges || m_edges.Next()->Next() == &m_edges) {
        return;
    }
    zadLinkList<zadTrailEdge>* last = m_edges.Prev();
    for (zadLinkList<zadTrailEdge>* link = m_edges.Next(); link != last; link = link->Next()) {
        zadTrailEdge* e = link->Owner();
        bool found = false;
        for (zadLinkList<zadTrailEdge>* a = link; a != last; a = a->Next()) {
            zadTrailEdge* ea = a->Owner();
            zadTrailEdge* eb = a->Next()->Owner();
            if (ea->m_origin.x != eb->m_origin.x || ea->m_origin.y != eb->m_origin.y ||
                ea->m_origin.z != eb->m_origin.z) {
                TrailRenderCameraBasis(e->m_transform, view, *ea, *eb);
                found = true;
                break;
            }
        }
        if (!found) {
            TrailRenderSetRow(e->m_transform, 3, e->m_origin);
        }
    }
    zadTrailEdge* newest = last->Owner();
    zadMatrix& m = newest->m_transform;
    for (int32 c = 0; c < 3; ++c) {
        m.m[0][c] *= newest->m_scale.x;
        m.m[1][c] *= newest->m_scale.y;
        m.m[2][c] *= newest->m_scale.z;
    }
    TrailRenderSetRow(m, 3, newest->m_origin);
}

void DrawTrails(zadCorvathLocalSubView& subView)
{
    if (subView.m_trails.Head() == nullptr) {
        return;
    }
    const zadViewMatrices matrices = subView.m_view.m_matrices;
    // Begin.
    SubView_AddCommand(subView.m_commands, [matrices]() {
        if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
            block->Update(&matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
            block->Update(&matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
        }
        zadRHIState& state = *zadRHI::cState;
        state.EnableBlend(true);
        state.SetDepthMask(0);
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        state.SetCullFace(RCULL_BACK);
    });
    // Every trail's geometry first, in frame data.
    const int32 listed = subView.m_trails.Count();
    zadRenderCommandList& commands = Render_GetCommandList();
    const uint64 listBytes = sizeof(zadTrailDrawn) * uint64(listed);
    zadTrailDrawn* drawn = nullptr;
    if (listed > 0 && ParticleRender_HasFrameData(listBytes + zadRenderCommandList::kAlignment)) {
        drawn = static_cast<zadTrailDrawn*>(commands.AllocateFromFrameData(size_t(listBytes)));
    }
    int32 built = 0;
    for (auto* node = subView.m_trails.Head(); node != nullptr && drawn != nullptr; node = node->pNext) {
        zadTrail* trail = node->payload;
        if (trail == nullptr) {
            break;
        }
        zadParticle* owner = trail->GetOwnerParticle();
        if (trail->IsRemoved() || owner == nullptr || owner->IsRemoved() || trail->m_pDef == nullptr) {
            continue;
        }
        if ((trail->m_flags & TRAIL_SPAWN_FED) != 0) {
            trail->FollowSpawnedParticles();
        }
        if ((trail->m_flags & TRAIL_CAMERA_FACING) != 0) {
            trail->FaceCamera(subView.m_view);
        }
        zadTrailDrawn& d = drawn[built];
        if (!TrailRenderBuild(*trail, subView.m_view, d.geometry)) {
            continue;
        }
        d.def = trail->m_pDef;
        d.batch = -1;
        ++built;
    }
    // Then one command for each set of trails of the same parameters, texture and culling: trails
    // add to what is behind them and write no depth, so the order they draw in does not change the
    // picture, and a set is drawn in one call. Each set holds its trails in the order listed.
    for (int32 i = 0; i < built; ++i) {
        if (drawn[i].batch >= 0) {
            continue;
        }
        const zadTrailDef& def = *drawn[i].def;
        int32 count = 0;
        for (int32 k = i; k < built; ++k) {
            if (drawn[k].batch < 0 && TrailRenderSameBatch(def, *drawn[k].def)) {
                drawn[k].batch = i;
                ++count;
            }
        }
        if (!ParticleRender_HasFrameData(sizeof(zadTrailGeometry) * uint64(count) + 1024)) {
            break;
        }
        zadTrailGeometry* set =
            static_cast<zadTrailGeometry*>(commands.AllocateFromFrameData(sizeof(zadTrailGeometry) * size_t(count)));
        if (set == nullptr) {
            break;
        }
        int32 at = 0;
        for (int32 k = i; k < built; ++k) {
            if (drawn[k].batch == i) {
                set[at++] = drawn[k].geometry;
            }
        }
        const bool culling = def.culling;
        const zadVec3 white = def.whiteColor;
        const zadVec3 black = def.blackColor;
        zadTextureRef texture = def.texture;
        SubView_AddCommand(subView.m_commands, [set, count, culling, white, black, texture]() {
            // The parameters.
            if (!sTrailShader.IsUsable()) {
                return;
            }
            zadRHIState& state = *zadRHI::cState;
            state.EnableCull(culling);
            sTrailShader.m_pShader->Bind();
            if (sTrailParams.m_pBuffer.IsValid()) {
                const cUniformBufferTrailParams params = {
                    {white.x / 255.0f, white.y / 255.0f, white.z / 255.0f, 1.0f},
                    {black.x / 255.0f, black.y / 255.0f, black.z / 255.0f, 1.0f}};
                sTrailParams.m_pBuffer->Update(&params, 0, 0);
            }
            state.SetActiveTextureUnit(0);
            // A trail without a texture of its own is drawn with the white texture.
            zadTextureRenderResource* bound = texture.Get() != nullptr ? texture.Get() : Render_GetWhiteTexture();
            if (bound != nullptr) {
                bound->Bind();
            }
            // The set's trails, whole ones only, and one draw.
            zadBatchedVertices& batch = Render_GetImmediateBatch();
            for (int32 t = 0; t < count; ++t) {
                const zadTrailGeometry& geometry = set[t];
                batch.AddMesh(geometry.vertices, uint32(geometry.vertexCount), geometry.indices,
                              uint32(geometry.indexCount));
            }
            if (batch.GetPendingVertexCount() > 0) {
                batch.DrawTriangles();
            }
        });
    }
    // End.
    SubView_AddCommand(subView.m_commands, []() {
        zadRHIState& state = *zadRHI::cState;
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        state.SetDepthMask(1);
    });
}
