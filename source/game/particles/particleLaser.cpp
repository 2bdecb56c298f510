/*
 * Keeps a record for each running beam and turns the records into quads for each sub-view. AddBeam
 * takes a record from the free stack, or makes one, and links it into the active list; Tick and
 * RemoveAllBeams hand it back through Release, so a record sits in the list or on the stack, not
 * in both. Draw takes the firer's pose, traces for the end point if the record has none for the
 * current frame, and queues a command holding copies of its data. The frame counter advanced by
 * EndFrame is what lets several sub-views share one trace.
 */
#include "game/particles/particleLaser.h"

#include "game/corvathCollision.h"
#include "game/corvathObject.h"
#include "game/model/worldPass.h"
#include "game/particles/particle.h"
#include "math/matrix.h"
#include "math/scalarMath.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"

#include <cmath>

namespace {

constexpr float kLaserReach = 32768.0f;

// Treats p as a row vector: the rows of m are the axes and row 3 is added as an offset. Draw sends
// directions through it as well, which relies on row 3 being zero, as it is for a pure rotation.
zadVec3 LaserThrough(const zadMatrix& m, const zadVec3& p)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// What one beam's drawing step needs.
struct zadLaserBeamDraw {
    zadVec3 muzzle;
    // The firer's local X and Z axes in world space; each spans the width of one of the two quads.
    zadVec3 side;
    zadVec3 up;
    zadVec3 forward;
    float length;
    float halfWidth;
    // s runs across the beam and t along it, with t0 at the muzzle and t1 at the far end.
    float s0, s1, t0, t1;
};

} // namespace

// The connections are the last members of the class, so they are made after the list, the stack
// and the counters their handlers use, and are destroyed before them.
zadCorvathLaserManagerLocal::zadCorvathLaserManagerLocal()
    : m_tick(&zadDelegateTable::GetGlobal(), "OnTick", this, &zadCorvathLaserManagerLocal::Tick),
      m_shutdown(&zadDelegateTable::GetGlobal(), "OnShutdown", this, &zadCorvathLaserManagerLocal::RemoveAllBeams),
      m_stop(&zadDelegateTable::GetGlobal(), "OnGameStateStop", this, &zadCorvathLaserManagerLocal::RemoveAllBeams),
      m_draw(&zadDelegateTable::GetGlobal(), "OnDraw", this, &zadCorvathLaserManagerLocal::EndFrame)
{
}

zadCorvathLaserManagerLocal::~zadCorvathLaserManagerLocal()
{
    // The objects the beams refer to may be gone by now: the records are dropped without
    // touching their references.
    while (!m_active.IsEmpty()) {
        zadCorvathLaserBeam* beam = m_active.Next()->Owner();
        // Unlinking before the delete moves the loop on, since it takes the first record each
        // time, and keeps the list from pointing into freed memory.
        beam->link.Remove();
        beam->firer.Release();
        beam->particle.Release();
        delete beam;
    }
    for (uint32 i = 0; i < m_free.CurrentLength(); ++i) {
        delete m_free[i];
    }
}

// The manager is built at the first call, and its delegate connections with it, so its handlers do
// not run before something has asked for it.
zadCorvathLaserManagerLocal& LaserManagerLocal()
{
    static zadCorvathLaserManagerLocal manager;
    return manager;
}

// The returned record stays the manager's: Tick may put it back on the free stack as soon as the
// firer or the particle is gone.
zadCorvathLaserBeam* zadCorvathLaserManagerLocal::AddBeam(zadCorvathObject* firer, zadParticle* particle,
                                                          sprite_s* sheet)
{
    if (firer == nullptr || particle == nullptr || sheet == nullptr) {
        return nullptr;
    }
    zadCorvathLaserBeam* beam = nullptr;
    if (m_free.CurrentLength() > 0) {
        beam = m_free[m_free.CurrentLength() - 1];
        m_free.Pop();
    } else {
        beam = new zadCorvathLaserBeam();
    }
    ++m_nUsed;
    beam->link.Remove();
    beam->frame = 0;
    // The frame counter starts at 1 and counts up, so 0 marks a record as not yet traced. Without
    // this a reused record could draw to its former beam's hit point.
    beam->tracedFrame = 0;
    beam->hitPoint = zadVec3();
    beam->link.Add(m_active);
    beam->sheet = sheet;
    beam->firer.Assign(firer);
    beam->particle.Assign(particle);
    return beam;
}

// Expects a beam that is on the active list. Releasing one twice would push the same pointer
// twice, and AddBeam could then give one record to two particles.
void zadCorvathLaserManagerLocal::Release(zadCorvathLaserBeam* beam)
{
    beam->link.Remove();
    beam->firer.Release();
    beam->particle.Release();
    beam->sheet = nullptr;
    --m_nUsed;
    m_free.Push(beam);
}

// Walks the whole list; m_nUsed is the same number as kept by AddBeam and Release.
int32 zadCorvathLaserManagerLocal::GetActiveCount() const
{
    int32 n = 0;
    for (const zadLinkList<zadCorvathLaserBeam>* l = m_active.Next(); l != &m_active; l = l->Next()) {
        ++n;
    }
    return n;
}

void zadCorvathLaserManagerLocal::Tick()
{
    // Release unlinks the record the walk stands on, so the records are collected first and
    // released afterwards. The stack is static and has to be emptied at each call.
    static zadStack<zadCorvathLaserBeam*> gone(128);
    gone.Reset();
    for (zadLinkList<zadCorvathLaserBeam>* l = m_active.Next(); l != &m_active; l = l->Next()) {
        zadCorvathLaserBeam* beam = l->Owner();
        zadGameObject* particle = beam->particle.Get();
        zadGameObject* firer = beam->firer.Get();
        if (particle == nullptr || particle->IsRemoved() || firer == nullptr || firer->IsRemoved()) {
            gone.Push(beam);
        }
    }
    for (uint32 i = 0; i < gone.CurrentLength(); ++i) {
        Release(gone[i]);
    }
}

void zadCorvathLaserManagerLocal::RemoveAllBeams()
{
    while (!m_active.IsEmpty()) {
        Release(m_active.Next()->Owner());
    }
}

// Unlinks nothing: a beam that lacks something it needs is passed over and left to Tick, so the
// walk stays valid.
void zadCorvathLaserManagerLocal::Draw(zadCorvathLocalSubView& subView)
{
    bool any = false;
    for (zadLinkList<zadCorvathLaserBeam>* l = m_active.Next(); l != &m_active; l = l->Next()) {
        zadCorvathLaserBeam* beam = l->Owner();
        // 1.
        zadParticle* particle = static_cast<zadParticle*>(beam->particle.Get());
        zadCorvathObject* firer = static_cast<zadCorvathObject*>(beam->firer.Get());
        if (particle == nullptr || firer == nullptr || firer->IsRemoved() || particle->m_pInfo == nullptr) {
            continue;
        }
        // 2.
        zadMatrix m;
        // With an interpolant attached the beam follows the interpolated pose; otherwise it takes
        // the object's own rotation and origin.
        if (firer->m_rotationInterpolant.m_pRefValue != nullptr) {
            m = firer->m_rotationInterpolant.GetCurrent();
        } else {
            m.FromQuat(firer->GetRotation());
        }
        // The definition's translation is turned by m and then added to p: with no rotation, p
        // (10, 0, 0) and translation (0, 5, 0) put the muzzle at (10, 5, 0).
        const zadVec3 p = firer->m_originInterpolant.m_pRefValue != nullptr ? firer->m_originInterpolant.GetCurrent()
                                                                            : firer->m_origin;
        // 3.
        const zadVec3 muzzle = LaserThrough(m, particle->m_pInfo->translation) + p;
        const zadVec3 forward = LaserThrough(m, zadVec3(0.0f, 1.0f, 0.0f));
        // 4.
        if (beam->tracedFrame != m_frameCounter) {
            // The muzzle may lie in another room than the firer's origin, so the group is followed
            // from p to the muzzle before it serves the visibility test and the trace.
            const int32 group = zadCorvathCollision::GroupAfterMove(p, muzzle, firer->m_group);
            if (!SubView_IsGroupVisible(subView.m_visibleGroups, group)) {
                // tracedFrame is left alone, so a later sub-view that does see the muzzle can
                // still trace in this frame.
                continue;
            }
            zadCorvathTraceResult trace;
            const zadVec3 end = muzzle + forward * kLaserReach;
            // Preset to the end of the ray, so a trace that writes no hit point leaves the beam at
            // full reach.
            trace.m_hitPoint = end;
            zadCorvathCollision::TraceLine(trace, muzzle, end, group, firer, zadCorvathCollision::kTraceWorldOnly,
                                           nullptr);
            beam->hitPoint = trace.m_hitPoint;
            beam->tracedFrame = m_frameCounter;
        }
        // 5. The frame over the particle's life; a definition of 0 frames shows the first.
        const sprite_s* sheet = beam->sheet;
        // An empty sheet has to stop here: count is unsigned, and count - 1 below would wrap
        // around.
        const uint32 count = sheet != nullptr ? sheet->m_sprites.Length() : 0;
        if (count == 0) {
            continue;
        }
        const int32 frames = particle->m_pInfo->frames;
        uint32 f = 0;
        if (frames != 0) {
            // With 8 sprites and 40 frames, a lifetime of 40 gives sprite 0, 10 gives 6, and 0
            // gives 8, which is cut to 7 below.
            const float value = (1.0f - particle->m_lifetime / float(frames)) * float(count);
            // A lifetime above the definition's frames makes the value negative. That shows the
            // last sprite and is tested before the cast, as converting a float of -1 or less to
            // unsigned is undefined.
            f = value < 0.0f ? count - 1 : uint32(value);
        }
        if (f > count - 1) {
            f = count - 1;
        }
        beam->frame = f;
        // 6-7.
        const zadVec3& s = particle->m_scale;
        // Scale z is the base size, and x or y can only enlarge it: z 10, x 1 and y 2 give 20 *
        // 0.7071, a half width of about 14.1.
        const float w = std::fmax(s.z, std::fmax(s.z * s.x, s.z * s.y)) * 1.4142135f * 0.5f;
        const float length = zadMath::Sqrt(beam->hitPoint.DistanceSq(muzzle));
        // 8.
        const spriteInfo_s& sprite = sheet->m_sprites[f];
        const zadLaserBeamDraw draw{muzzle,   LaserThrough(m, zadVec3(1, 0, 0)), LaserThrough(m, zadVec3(0, 0, 1)),
                                    forward,  length,                            w,
                                    sprite.s0, sprite.s1,                        sprite.t0,
                                    sprite.t1};
        zadTextureRef texture = sheet->m_texture;
        const zadViewMatrices matrices = subView.m_view.m_matrices;
        // Everything is captured by value, because the record and the sub-view may have changed by
        // the time the command runs.
        SubView_AddCommand(subView.m_lateCommands, [draw, texture, matrices]() {
            if (texture.Get() == nullptr) {
                return;
            }
            zadRHIState& state = *zadRHI::cState;
            zadRHI::cShaders->BindDefaultShader();
            // The view's matrices: the passes before may have drawn on the screen's.
            if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
                block->Update(&matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
                block->Update(&matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
            }
            state.SetActiveTextureUnit(0);
            texture.Get()->Bind();
            state.EnableBlend(true);
            state.EnableDepthTest(true);
            // Depth is tested but not written: walls hide the beam, while the beam does not cut
            // off its own second quad or whatever is drawn after it.
            state.SetDepthMask(0);
            const uint8 colour[4] = {255, 255, 255, 128};
            zadBatchedVertices& batch = Render_GetImmediateBatch();
            const zadVec3 axes[2] = {draw.side, draw.up};
            // Side comes first, so vertices 0 to 3 are its quad and 4 to 7 the one along up; the
            // fixed indices below depend on that order and on a batch that starts empty.
            for (const zadVec3& axis : axes) {
                const zadVec3 a = draw.muzzle + axis * draw.halfWidth;
                const zadVec3 b = draw.muzzle - axis * draw.halfWidth;
                const zadVec3 ahead = draw.forward * draw.length;
                batch.AddVertex(a, draw.s1, draw.t0, colour);
                batch.AddVertex(b, draw.s0, draw.t0, colour);
                batch.AddVertex(a + ahead, draw.s1, draw.t1, colour);
                batch.AddVertex(b + ahead, draw.s0, draw.t1, colour);
            }
            batch.AddTriangle(0, 1, 2);
            batch.AddTriangle(1, 2, 3);
            batch.AddTriangle(4, 5, 6);
            batch.AddTriangle(5, 6, 7);
            batch.DrawTriangles();
        });
        any = true;
    }
    // One command after the last beam restores blending and depth writes for the passes that
    // follow; with no beam queued the state was not touched.
    if (any) {
        SubView_AddCommand(subView.m_lateCommands, []() {
            zadRHIState& state = *zadRHI::cState;
            state.EnableBlend(false);
            state.SetDepthMask(1);
        });
    }
}
