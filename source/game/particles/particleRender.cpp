// Particle drawing: the sprite matrices, the draw records and the particle pass of the world pass.
#include "game/particles/particleRender.h"

#include "core/cvar.h"
#include "framework/hashTable.h"
#include "framework/stack.h"
#include "game/trails/trail.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/corvathMX.h"
#include "game/particles/particle.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particleLaser.h"
#include "game/particles/particleManager.h"
#include "math/quaternion.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

void cUniformBufferParticleParams::GetMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uDiffuseColor", 3, 16, 4, 1, 1});
    members.Push(zadRHIUniformMember{"uEnvironmentColor", 3, 16, 4, 1, 1});
    members.Push(zadRHIUniformMember{"uSoftness", 3, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uAdditive", 1, 4, 1, 1, 1});
    members.Push(zadRHIUniformMember{"uWindowDepth", 3, 8, 2, 1, 1});
}

namespace {

// ---- device resources ----

constexpr int32 kParticleRingSize = 16;

struct zadParticleQuadVertex {
    float x, y, z;
    float u, v;
};
constexpr zadParticleQuadVertex kParticleUnitQuad[4] = {
    {1.0f, 0.0f, -1.0f, 1.0f, 0.0f},
    {-1.0f, 0.0f, -1.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    {-1.0f, 0.0f, 1.0f, 0.0f, 1.0f},
};
constexpr uint16 kParticleQuadIndices[6] = {0, 1, 2, 2, 1, 3};

class zadParticleVertexBuffer : public zadVertexBuffer {
public:
    void OnRHIInit() override
    {
        m_pBuffer.Assign(zadRHI::cState->CreateVertexBuffer(kParticleUnitQuad, 4, int32(sizeof(zadParticleQuadVertex)),
                                                             RBOU_STATIC));
    }
};

class zadParticleIndexBuffer : public zadIndexBuffer {
public:
    void OnRHIInit() override
    {
        m_pBuffer.Assign(zadRHI::cState->CreateIndexBuffer(kParticleQuadIndices, 6, 2, RBOU_STATIC));
    }
};

// The instance buffers are made by the pass when it needs one; a restart drops them.
class zadParticleInstanceBuffer : public zadVertexBuffer {};

zadGlobalRenderResource<zadParticleVertexBuffer> sParticleQuads[kParticleRingSize];
zadGlobalRenderResource<zadParticleIndexBuffer> sParticleIndices[kParticleRingSize];
zadGlobalRenderResource<zadParticleInstanceBuffer> sParticleInstances[kParticleRingSize];
uint32 sParticleRingFrame = 0;

zadGlobalRenderResource<zadShader> sParticleShader("progs/particle");
// The immediate path's program for batches without a softness: "progs/particle" without the read
// of the scene's depth, the same picture for less work a pixel.
zadGlobalRenderResource<zadShader> sParticleHardShader("progs/particle_hard");
zadGlobalRenderResource<zadShader> sParticleInstancedShader("progs/particle_instanced");
// The instanced path's program for batches of sprites without a softness, the same picture for
// less work a pixel.
zadGlobalRenderResource<zadShader> sParticleInstancedHardShader("progs/particle_instanced_hard");
zadUniformBuffer<cUniformBufferParticleParams> sParticleParams("ParticleParams");

constexpr zadRHIVertexAttribute kParticleQuadLayout[2] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
};
constexpr zadRHIVertexAttribute kParticleInstanceLayout[9] = {
    {2, RVF_FLOAT1, 0, 1},   {3, RVF_UBYTE4N, 4, 1}, {4, RVF_FLOAT4, 8, 1},
    {5, RVF_FLOAT4, 24, 1},  {6, RVF_FLOAT4, 40, 1}, {7, RVF_FLOAT4, 56, 1},
    {8, RVF_FLOAT4, 72, 1},  {9, RVF_FLOAT4, 88, 1}, {10, RVF_INT1, 104, 1},
};

// The frame's sprites in gather order, and their sort keys (far to near, then gather order), the
// batch of each sorted record and the open-addressed table that finds a batch by its key: kept
// between frames, so a frame sorts eight-byte keys and copies each record once, into the buffer.
struct zadParticleSortScratch {
    zadStack<const zadParticleDrawRecord*> records{1024};
    zadStack<uint64> keys{1024};
    zadStack<const zadParticleDrawRecord*> sorted{1024};
    zadStack<const zadParticleDrawRecord*> batched{1024};
    zadStack<uint32> batchOf{1024};
    zadStack<const zadParticleDrawRecord*> batchLeads{64}; // the first record of each batch
    zadStack<uint32> batchStarts{64};
    zadStack<int32> table{2048}; // batch + 1, or 0 for an empty slot
};

zadParticleSortScratch& SortScratch()
{
    static zadParticleSortScratch scratch;
    return scratch;
}

// Definitions already warned about for a frame outside their sheet.
zadHashTable<const zadParticleDefinition*, bool>& WarnedFrames()
{
    static zadHashTable<const zadParticleDefinition*, bool> table;
    return table;
}

// ---- values of the frame ----

template <typename I, typename T>
T ParticleRenderCurrent(const I& interp, const T& live)
{
    return interp.m_pRefValue != nullptr ? interp.GetCurrent() : live;
}

zadVec3 ParticleRenderOrigin(const zadParticle& p)
{
    return ParticleRenderCurrent(p.m_originInterp, p.m_origin);
}

void ParticleRenderScaleRow(zadMatrix& m, int32 row, float s)
{
    for (int32 c = 0; c < 4; ++c) {
        m.m[row][c] *= s;
    }
}

zadVec3 ParticleRenderRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

bool ParticleRenderHasModel(const zadParticleDefinition& d)
{
    const zadCorvathMXRenderResource* model = d.model.Get();
    return model != nullptr && model->IsReady();
}

const zadMatrix& ParticleRenderFlatMatrix()
{
    static const zadMatrix flat = zadMatrix().FromAxisAngle(1.5707964f, 0);
    return flat;
}

} // namespace

// ---- matrices ---------------------------------------------------------------------------------------------

float Particle_GetViewScale(zadParticle& particle, const zadRenderView& view)
{
    float a = 1.0f;
    const zadParticleDefinition* d = particle.m_pInfo;
    if (d != nullptr && d->bUserScale) {
        const float dist = view.m_origin.Distance(ParticleRenderOrigin(particle));
        particle.m_nearestViewDist = dist;
        const float e = std::fmin(1.0f, std::fmax(0.0f, dist - 16.0f) / 2032.0f);
        a = (d->nearScale + (d->farScale - d->nearScale) * e) * dist * 0.002f;
    }
    const float f = view.m_fov;
    return ((47.5f - f) * 0.25f + f) / 47.5f * a * 0.1f;
}

zadMatrix Particle_GetOrientationMatrix(zadParticle& particle, const zadRenderView& view)
{
    zadMatrix m;
    switch (particle.m_alignment) {
    case -8:
    case -7:
    case -6: {
        m.FromDirection(ParticleRenderCurrent(particle.m_directionInterp, particle.m_direction));
        return m;
    }
    case -5:
        // Upright, turned to the camera's heading.
        m.FromQuat(view.m_rotation);
        {
            zadVec3 forward = ParticleRenderRow(m, 1);
            forward.z = 0.0f;
            if (forward.UnitSq() < 1e-12f) {
                forward = zadVec3(0.0f, 1.0f, 0.0f);
            }
            forward.Normalize();
            const zadVec3 right = forward.Cross(zadVec3(0.0f, 0.0f, 1.0f));
            m.SetIdentity();
            m.m[0][0] = right.x;
            m.m[0][1] = right.y;
            m.m[0][2] = right.z;
            m.m[1][0] = forward.x;
            m.m[1][1] = forward.y;
            m.m[1][2] = forward.z;
        }
        return m;
    case -4:
        return ParticleRenderFlatMatrix();
    case -3:
        // Facing the camera: the camera's own axes (right, ahead, up).
        m.FromQuat(view.m_rotation);
        return m;
    case -2: {
        zadQuat q;
        q.RotationBetween(zadVec3(particle.m_hitPlane.x, particle.m_hitPlane.y, particle.m_hitPlane.z),
                          zadVec3(0.0f, 1.0f, 0.0f));
        m.FromQuat(q);
        return m;
    }
    default:
        break;
    }
    const zadQuat& o = particle.m_orientation;
    const zadQuat& c = particle.m_matrixQuat;
    if (o.x != c.x || o.y != c.y || o.z != c.z || o.w != c.w) {
        particle.m_matrix.FromQuat(o);
        particle.m_matrixQuat = o;
    }
    return particle.m_matrix;
}

zadMatrix Particle_GetSpriteMatrix(zadParticle& particle, const zadRenderView& view)
{
    const zadParticleDefinition* d = particle.m_pInfo;
    const zadVec3 scale = ParticleRenderCurrent(particle.m_scaleInterp, particle.m_scale);
    const zadVec3 rotation = ParticleRenderCurrent(particle.m_rotationInterp, particle.m_rotation);
    const bool model = d != nullptr && ParticleRenderHasModel(*d);
    const float extra = d != nullptr ? d->extraScale : 1.0f;
    const int32 code = particle.m_alignment;

    // 1. Sizes.
    const float s = Particle_GetViewScale(particle, view);
    zadVec3 size(0.1f * s * scale.z * scale.x, s * scale.z, 0.1f * s * scale.z * scale.y);
    // 2. Offset.
    const float ox = model ? 0.0f : particle.m_rotation.x;
    const float oy = model ? 0.0f : particle.m_rotation.y;
    // 3. Bottom lift.
    float b = 0.0f;
    if (d != nullptr && d->bAlignOnBottom && scale.x != 0.0f) {
        float h = 0.0f;
        if (d->pSpriteSheet != nullptr && particle.m_frame >= 0 &&
            uint32(particle.m_frame) < d->pSpriteSheet->m_sprites.Length()) {
            h = float(d->pSpriteSheet->m_sprites[uint32(particle.m_frame)].height);
        }
        b = scale.y / scale.x * h * scale.z * s;
    }
    // 4. Position.
    zadVec3 p = ParticleRenderOrigin(particle);
    if (d != nullptr && d->bSineMoveModelOnly) {
        p += ParticleRenderCurrent(particle.m_sineOffsetInterp, particle.m_sineOffset);
    }
    // 5. Rotation.
    zadMatrix r;
    bool final = false;
    if (model && (code == -7 || code == -6)) {
        zadVec3 dir = ParticleRenderCurrent(particle.m_directionInterp, particle.m_direction);
        if (dir.UnitSq() > 0.0f) {
            dir.Normalize();
        }
        zadMatrix angles;
        angles.FromEuler(rotation.x - 1.5707964f, rotation.y, rotation.z + 3.1415927f);
        zadMatrix direction;
        direction.FromDirection(dir);
        r = angles * direction;
        final = true;
    } else if (model && code == -4) {
        r.FromAxisAngle(-1.5707964f, 0);
        const zadVec3 turned(size.x * r.m[0][0] + size.y * r.m[1][0] + size.z * r.m[2][0],
                             size.x * r.m[0][1] + size.y * r.m[1][1] + size.z * r.m[2][1],
                             size.x * r.m[0][2] + size.y * r.m[1][2] + size.z * r.m[2][2]);
        size = turned;
    } else if (model) {
        r.FromEuler(rotation.x + 1.5707964f, rotation.y, rotation.z + 3.1415927f);
    } else if (code == -7) {
        zadQuat q(rotation.x * 0.5f, rotation.y * 0.5f, rotation.z * 0.5f);
        q.Normalize();
        r.FromQuat(q);
    } else {
        r.FromAxisAngle(-rotation.z, 1);
        if (ox != 0.0f || oy != 0.0f) {
            for (int32 c = 0; c < 3; ++c) {
                r.m[3][c] = -ox * r.m[0][c] - oy * r.m[1][c];
            }
        }
    }
    // 6. The bottom lift.
    if (b != 0.0f) {
        for (int32 c = 0; c < 3; ++c) {
            r.m[3][c] += b * r.m[2][c];
        }
        r.m[3][2] -= b;
    }
    // 7. Forward push and lift.
    if (code == -8) {
        p += ParticleRenderCurrent(particle.m_directionInterp, particle.m_direction) * 5.12f;
    } else if (code == -5 || code == -3 || code == -1) {
        p.z += b;
    }
    // 8. Scale and orientation.
    ParticleRenderScaleRow(r, 0, size.x * extra);
    ParticleRenderScaleRow(r, 1, size.y * extra);
    ParticleRenderScaleRow(r, 2, size.z * extra);
    // The scale must not reach the translation.
    zadMatrix m = r;
    if (!final) {
        m = r * Particle_GetOrientationMatrix(particle, view);
    }
    // 9. Position.
    m.m[3][0] += p.x;
    m.m[3][1] += p.y;
    m.m[3][2] += p.z;
    // 10. Set back along the heading.
    if (d != nullptr && d->alignment == 4 && d->onCollideWall != 0) {
        zadMatrix heading;
        heading.FromQuat(particle.m_orientation);
        for (int32 c = 0; c < 3; ++c) {
            m.m[3][c] -= 5.12f * heading.m[1][c];
        }
    }
    // 11. The charging wobble.
    if ((particle.m_flags & PF_CHARGING) != 0 && particle.m_chargeWobble > 0.0f) {
        const float k = (particle.m_chargeWobble / 128.0f) * (particle.m_chargeWobble / 128.0f);
        const float degrees = 0.017453292f;
        const float a = k * 5.0f * degrees;
        const float angle1 = std::sin(k * 1080.0f * degrees) * a / 4.0f;
        const float angle2 = std::sin(k * 2520.0f * degrees) * a;
        const float pivot = d != nullptr ? d->stickDepth / 2.0f : 0.0f;
        zadMatrix toPivot;
        toPivot.m[3][1] = -pivot;
        zadMatrix back;
        back.m[3][1] = pivot;
        zadMatrix rz;
        rz.FromAxisAngle(angle1, 2);
        zadMatrix rx;
        rx.FromAxisAngle(angle2, 0);
        m = toPivot * rz * rx * back * m;
    }
    return m;
}

zadMatrix Particle_GetModelMatrix(zadParticle& particle, const zadRenderView& view)
{
    zadMatrix m = ParticleRenderFlatMatrix() * Particle_GetSpriteMatrix(particle, view);
    const float extra = particle.m_pInfo != nullptr ? particle.m_pInfo->extraScale : 1.0f;
    for (int32 row = 0; row < 3; ++row) {
        for (int32 c = 0; c < 3; ++c) {
            m.m[row][c] *= extra;
        }
    }
    return m;
}

// ---- gather -----------------------------------------------------------------------------------------------

void DrawParticleSprite(const zadRenderView& view, zadParticleSpriteList& sprites, zadParticle& particle)
{
    const zadParticleDefinition* d = particle.m_pInfo;
    if (d == nullptr) {
        return;
    }
    // 1. The frame of the sheet.
    const sprite_s* sheet = d->pSpriteSheet;
    const spriteInfo_s* frame = nullptr;
    if (sheet != nullptr) {
        if (particle.m_frame < 0 || uint32(particle.m_frame) >= sheet->m_sprites.Length()) {
            if (WarnedFrames().Find(d) == nullptr) {
                WarnedFrames().Add(d, true);
                zadPlatform::cApp->Warning("DrawParticleSprite: %s: frame %d is outside its sheet of %u; not drawn\n",
                                           d->sprite.c_str(), int32(particle.m_frame),
                                           uint32(sheet->m_sprites.Length()));
            }
            return;
        }
        frame = &sheet->m_sprites[uint32(particle.m_frame)];
    }
    const float w = frame != nullptr ? float(frame->width) : 1.0f;
    const float h = frame != nullptr ? float(frame->height) : 1.0f;
    // 2. The colour step.
    float t = particle.m_lifetime != 0.0f ? particle.m_startDelay / particle.m_lifetime : 0.0f;
    t = std::fmin(1.0f, std::fmax(0.0f, t));
    // 3. The alpha by distance.
    const float dist = view.m_origin.Distance(particle.m_origin);
    const float far = view.m_zFar;
    float a = ParticleRenderCurrent(particle.m_alpha1Interp, particle.m_color1.w);
    switch (d->visibilityType) {
    case 0:
        a *= std::fmin(1.0f, (far - dist) * 5.0f / far);
        break;
    case 1: {
        const float half = far / 2.0f;
        a = (half - std::fabs(half - dist)) * a / half;
        break;
    }
    case 2:
        a *= std::fmin(1.0f, (far - dist) * 10.0f / far);
        break;
    default:
        break;
    }
    const uint8 alpha = uint8(std::fmin(1.0f, std::fmax(0.0f, a)) * 255.0f);
    // 4. The matrix: the frame's size (width along the first row, height along the third) times the
    //    sprite matrix, that is its first row times the width and its third times the height.
    zadMatrix m = Particle_GetSpriteMatrix(particle, view);
    ParticleRenderScaleRow(m, 0, w);
    ParticleRenderScaleRow(m, 2, h);
    // 5. Toward the camera.
    if (d->bOffsetToCamera) {
        zadVec3 v(m.m[3][0] - view.m_origin.x, m.m[3][1] - view.m_origin.y, m.m[3][2] - view.m_origin.z);
        const float length = v.Unit();
        if (length > 0.0f) {
            const float move = length >= 238.0f ? 128.0f : std::fmax(length - 110.0f, 32.0f);
            v *= move / length;
            m.m[3][0] -= v.x;
            m.m[3][1] -= v.y;
            m.m[3][2] -= v.z;
        }
    }
    // 6. The record.
    if (!ParticleRender_HasFrameData(sizeof(zadParticleSpriteList::Node))) {
        return;
    }
    zadParticleDrawRecord* record = sprites.Add();
    if (record == nullptr) {
        return;
    }
    record->definition = d;
    record->depthTest = d->bDepthBuffer ? 1 : 0;
    zadParticleInstance& instance = record->instance;
    // (A definition without a softness, most of them, gives 0 without the power.)
    instance.softness = d->softness != 0.0f ? std::pow(std::fmax(dist / 10.0f, 64.0f) * d->softness, 1.5f) : 0.0f;
    const zadVec4& c1 = particle.m_color1;
    const zadVec4& c2 = particle.m_color2;
    const float c1v[3] = {c1.x, c1.y, c1.z};
    const float white[3] = {d->whiteColor2.x, d->whiteColor2.y, d->whiteColor2.z};
    const float c2v[3] = {c2.x, c2.y, c2.z};
    const float black[3] = {d->blackColor2.x, d->blackColor2.y, d->blackColor2.z};
    for (int32 i = 0; i < 3; ++i) {
        const float value = c1v[i] + (white[i] - c1v[i]) * t;
        instance.colour[i] = uint8(std::fmin(1.0f, std::fmax(0.0f, value)) * 255.0f);
        instance.envColour[i] = c2v[i] + (black[i] - c2v[i]) * t;
    }
    instance.colour[3] = alpha;
    instance.envColour[3] = c2.w;
    if (frame != nullptr) {
        instance.texRect[0] = frame->s1;
        instance.texRect[1] = frame->t1;
        instance.texRect[2] = frame->s0;
        instance.texRect[3] = frame->t0;
    } else {
        instance.texRect[0] = 1.0f;
        instance.texRect[1] = 1.0f;
        instance.texRect[2] = 0.0f;
        instance.texRect[3] = 0.0f;
    }
    std::memcpy(instance.matrix, &m.m[0][0], sizeof(instance.matrix));
    instance.additive = d->bAdditive ? 1 : 0;
}

bool ParticleRender_HasFrameData(uint64 size)
{
    if (Render_GetCommandList().HasFrameDataFor(size, kParticleFrameDataReserve)) {
        return true;
    }
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        zadPlatform::cApp->Warning("the frame data is short: effects past the first ones of a frame are not drawn\n");
    }
    return false;
}

void Particles_GatherSubView(zadCorvathLocalSubView& subView)
{
    const zadLinkList<zadParticle>* head = zadGame::cParticles->GetActiveParticles();
    zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (head == nullptr || level == nullptr) {
        return;
    }
    const uint32 groups = uint32(level->m_groups.Length());
    const uint32 start = uint32(uint16(subView.m_iStartGroup));
    // The sub-view's flares go into as few late commands as their textures allow.
    zadLensFlareRun flares;
    for (const zadLinkList<zadParticle>* link = head->Next(); link != head; link = link->Next()) {
        zadParticle* particle = link->Owner();
        if (particle == nullptr) {
            continue;
        }
        const uint32 group = uint32(particle->m_group);
        if (group >= groups || start >= groups || !level->IsGroupVisible(start, group) ||
            !SubView_IsGroupVisible(subView.m_visibleGroups, int32(group))) {
            continue;
        }
        zadBBox bounds;
        if (subView.m_view.TestBox(particle->GetBounds(bounds)) == 0) {
            continue;
        }
        zadParticleDefinition* d = particle->m_pInfo;
        if (!particle->IsRemoved()) {
            particle->PlaceLight();
        }
        if (!particle->IsRemoved() && d != nullptr && ParticleRenderHasModel(*d)) {
            const zadMatrix world = Particle_GetModelMatrix(*particle, subView.m_view);
            zadModelDrawRecord* record = Model_AddDrawRecord(subView, d->model.Get(), world,
                                                             particle->m_prevModelMatrix, int32(group),
                                                             ParticleRenderOrigin(*particle));
            if (record != nullptr) {
                record->m_fAmbientColor[0] *= particle->m_color1.x;
                record->m_fAmbientColor[1] *= particle->m_color1.y;
                record->m_fAmbientColor[2] *= particle->m_color1.z;
            }
        }
        if (d != nullptr && particle->m_startDelay <= 0.0f) {
            for (zadLinkList<zadTrail>* t = particle->m_trails.Next(); t != &particle->m_trails; t = t->Next()) {
                if (!ParticleRender_HasFrameData(sizeof(zadFrameDataList<zadTrail*>::Node))) {
                    break;
                }
                if (zadTrail** slot = subView.m_trails.Add()) {
                    *slot = t->Owner();
                }
            }
            if (!particle->IsRemoved() && d->visibilityType != 3) {
                DrawParticleSprite(subView.m_view, subView.m_sprites, *particle);
            }
        }
        LensFlareManager().DrawParticleFlare(subView, particle, &flares);
    }
}

// ---- draw -------------------------------------------------------------------------------------------------

namespace {

zadTextureRenderResource* ParticleRenderTexture(const zadParticleDefinition* d)
{
    if (d != nullptr && d->pSpriteSheet != nullptr && d->pSpriteSheet->m_texture.Get() != nullptr) {
        return d->pSpriteSheet->m_texture.Get();
    }
    return Render_GetDefaultTexture();
}

// Whether a record fades near the scene's depth (a softness above 0).
bool ParticleRenderSoft(const zadParticleDrawRecord& r)
{
    return r.instance.softness > 0.0f;
}

// Whether two records draw in one batch: the same texture and depth test; on the instanced path
// both soft or both not (a batch of hard sprites draws with the program that reads no depth);
// on the immediate path (whose batch takes its environment colour, softness and additive flag
// from the block) the same values of those.
bool ParticleRenderSameBatch(const zadParticleDrawRecord& a, const zadParticleDrawRecord& b, bool immediate)
{
    if (a.depthTest != b.depthTest || ParticleRenderTexture(a.definition) != ParticleRenderTexture(b.definition)) {
        return false;
    }
    if (!immediate) {
        return ParticleRenderSoft(a) == ParticleRenderSoft(b);
    }
    return a.instance.additive == b.instance.additive &&
           std::memcmp(&a.instance.softness, &b.instance.softness, sizeof(float)) == 0 &&
           std::memcmp(a.instance.envColour, b.instance.envColour, sizeof(a.instance.envColour)) == 0;
}

uint64 ParticleRenderBatchHash(const zadParticleDrawRecord& r, bool immediate)
{
    uint64 h = uint64(reinterpret_cast<uintptr_t>(ParticleRenderTexture(r.definition))) * 0x9E3779B97F4A7C15ull;
    h ^= uint64(r.depthTest) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    if (immediate) {
        uint32 words[6];
        std::memcpy(&words[0], &r.instance.softness, 4);
        std::memcpy(&words[1], r.instance.envColour, 16);
        words[5] = uint32(r.instance.additive);
        for (uint32 w : words) {
            h ^= uint64(w) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        }
    } else {
        h ^= uint64(ParticleRenderSoft(r)) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return h ^ (h >> 29);
}

// Puts the back-to-front records into batches: every sprite blends by adding to what is behind it
// and writes no depth, so the order of the sprites does not change the picture, and one batch can
// hold every record of its texture and depth test (and, on the immediate path, of its block values).
// The batches come in the order of their farthest record, and each keeps its records back to
// front. Fills scratch.batched and scratch.batchStarts (one past the last: n).
void ParticleRenderGroupBatches(zadParticleSortScratch& scratch, const zadParticleDrawRecord* const* sorted, int32 n,
                                bool immediate)
{
    scratch.batchLeads.Reset();
    scratch.batchOf.Reset();
    scratch.batchStarts.Reset();
    scratch.batched.Reset();
    uint32 size = 16;
    while (size < uint32(n) * 2) {
        size *= 2;
    }
    scratch.table.Reset();
    for (uint32 i = 0; i < size; ++i) {
        *scratch.table.Push() = 0;
    }
    const uint32 mask = size - 1;
    for (int32 i = 0; i < n; ++i) {
        const zadParticleDrawRecord& record = *sorted[i];
        uint32 slot = uint32(ParticleRenderBatchHash(record, immediate)) & mask;
        int32 batch = -1;
        while (scratch.table[slot] != 0) {
            const int32 candidate = scratch.table[slot] - 1;
            if (ParticleRenderSameBatch(*scratch.batchLeads[uint32(candidate)], record, immediate)) {
                batch = candidate;
                break;
            }
            slot = (slot + 1) & mask;
        }
        if (batch < 0) {
            batch = int32(scratch.batchLeads.CurrentLength());
            *scratch.batchLeads.Push() = &record;
            *scratch.batchStarts.Push() = 0;
            scratch.table[slot] = batch + 1;
        }
        *scratch.batchOf.Push() = uint32(batch);
        ++scratch.batchStarts[uint32(batch)];
    }
    // Counts to starts, then each record into its place (stable).
    uint32 start = 0;
    const uint32 batches = scratch.batchStarts.CurrentLength();
    for (uint32 b = 0; b < batches; ++b) {
        const uint32 count = scratch.batchStarts[b];
        scratch.batchStarts[b] = start;
        start += count;
    }
    *scratch.batchStarts.Push() = start;
    for (int32 i = 0; i < n; ++i) {
        *scratch.batched.Push() = nullptr;
    }
    for (int32 i = 0; i < n; ++i) {
        uint32& at = scratch.batchStarts[scratch.batchOf[uint32(i)]];
        scratch.batched[at++] = sorted[i];
    }
    // The starts moved to each batch's end: back by one batch.
    for (uint32 b = batches; b > 0; --b) {
        scratch.batchStarts[b] = scratch.batchStarts[b - 1];
    }
    scratch.batchStarts[0] = 0;
}

void ParticleRenderBindTexture(const zadParticleDrawRecord& record)
{
    if (zadTextureRenderResource* texture = ParticleRenderTexture(record.definition)) {
        texture->Bind();
    }
}

void ParticleRenderInstanced(const zadParticleDrawRecord* const* records, int32 n, const uint32* starts, uint32 batches,
                             uint32 ring)
{
    zadRHIState& state = *zadRHI::cState;
    zadParticleInstanceBuffer& instances = sParticleInstances[ring];
    zadRHIBuffer* buffer = instances.m_pBuffer.RefType();
    if (buffer == nullptr || buffer->GetSize() / buffer->GetElementSize() < uint32(n)) {
        instances.m_pBuffer.Assign(
            state.CreateVertexBuffer(nullptr, n, int32(sizeof(zadParticleInstance)), RBOU_DYNAMIC));
        buffer = instances.m_pBuffer.RefType();
    }
    zadRHIBuffer* quad = sParticleQuads[ring].m_pBuffer.RefType();
    zadRHIBuffer* indices = sParticleIndices[ring].m_pBuffer.RefType();
    if (buffer == nullptr || quad == nullptr || indices == nullptr) {
        return;
    }
    void* mapped = buffer->Map(RBOA_WRITE, true, uint32(n) * uint32(sizeof(zadParticleInstance)), 0);
    if (mapped == nullptr) {
        return;
    }
    uint8* out = static_cast<uint8*>(mapped);
    for (int32 i = 0; i < n; ++i) {
        std::memcpy(out + size_t(i) * sizeof(zadParticleInstance), &records[i]->instance, sizeof(zadParticleInstance));
    }
    buffer->Unmap();
    zadRHIBuffer* const quadBuffers[1] = {quad};
    zadRHIBuffer* const instanceBuffers[1] = {buffer};
    const zadRHIVertexLayout layouts[2] = {
        {kParticleQuadLayout, quadBuffers, 2},
        {kParticleInstanceLayout, instanceBuffers, 9},
    };
    // Every record of a batch is soft or every one hard: a hard batch takes the program without the
    // soft fade (the other gives the same picture for it, and stands in when that one failed).
    const zadShader* bound = nullptr;
    for (uint32 b = 0; b < batches; ++b) {
        const int32 first = int32(starts[b]);
        const int32 end = int32(starts[b + 1]);
        zadShader& program = ParticleRenderSoft(*records[first]) || !sParticleInstancedHardShader.IsUsable()
                                 ? static_cast<zadShader&>(sParticleInstancedShader)
                                 : static_cast<zadShader&>(sParticleInstancedHardShader);
        if (&program != bound) {
            program.m_pShader->Bind();
            bound = &program;
        }
        ParticleRenderBindTexture(*records[first]);
        state.EnableDepthTest(records[first]->depthTest != 0);
        state.DrawInstancedGeometry(RPT_TRIANGLES, layouts, 2, indices, end - first, 6, 0, first);
    }
}

void ParticleRenderImmediate(const zadParticleDrawRecord* const* records, const uint32* starts, uint32 batches,
                             const float* windowDepth)
{
    zadRHIState& state = *zadRHI::cState;
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // A batch's program and block values are set only where they differ from the batch before.
    const zadShader* bound = nullptr;
    cUniformBufferParticleParams uploaded{};
    bool anyUploaded = false;
    for (uint32 b = 0; b < batches; ++b) {
        const int32 first = int32(starts[b]);
        const int32 end = int32(starts[b + 1]);
        const zadParticleInstance& lead = records[first]->instance;
        // Every record of a batch has the lead's softness: a batch with none takes the program
        // without the soft fade (the other program gives the same picture for it, and stands in
        // when that one failed).
        zadShader& program =
            lead.softness > 0.0f || !sParticleHardShader.IsUsable() ? static_cast<zadShader&>(sParticleShader)
                                                                   : static_cast<zadShader&>(sParticleHardShader);
        if (&program != bound) {
            program.m_pShader->Bind();
            bound = &program;
        }
        if (sParticleParams.m_pBuffer.IsValid()) {
            cUniformBufferParticleParams params{};
            std::memcpy(params.uEnvironmentColor, lead.envColour, sizeof(params.uEnvironmentColor));
            params.uSoftness = lead.softness;
            params.uAdditive = lead.additive;
            if (windowDepth != nullptr) {
                params.uWindowDepth[0] = windowDepth[0];
                params.uWindowDepth[1] = windowDepth[1];
            }
            if (!anyUploaded || std::memcmp(&params, &uploaded, sizeof(params)) != 0) {
                sParticleParams.m_pBuffer->Update(&params, 0, 0);
                uploaded = params;
                anyUploaded = true;
            }
        }
        // Whole sprites only, each in one add of its four corners and two triangles: one that does
        // not fit in the frame's room is left out (the batch grows for the next frame) instead of
        // leaving triangles over corners never written.
        static constexpr int32 kSpriteTriangles[6] = {0, 1, 2, 2, 1, 3};
        for (int32 i = first; i < end; ++i) {
            const zadParticleInstance& instance = records[i]->instance;
            const float(*m)[4] = reinterpret_cast<const float(*)[4]>(instance.matrix);
            zadBatchedVertex corners[4];
            for (int32 v = 0; v < 4; ++v) {
                const zadParticleQuadVertex& q = kParticleUnitQuad[v];
                zadBatchedVertex& out = corners[v];
                out.x = q.x * m[0][0] + q.z * m[2][0] + m[3][0];
                out.y = q.x * m[0][1] + q.z * m[2][1] + m[3][1];
                out.z = q.x * m[0][2] + q.z * m[2][2] + m[3][2];
                out.s = q.x < 0.0f ? instance.texRect[0] : instance.texRect[2];
                out.t = q.z < 0.0f ? instance.texRect[1] : instance.texRect[3];
                out.r = instance.colour[0];
                out.g = instance.colour[1];
                out.b = instance.colour[2];
                out.a = instance.colour[3];
            }
            batch.AddMesh(corners, 4, kSpriteTriangles, 6);
        }
        ParticleRenderBindTexture(*records[first]);
        state.EnableDepthTest(records[first]->depthTest != 0);
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
    }
}

} // namespace

void RenderParticles(const zadRenderView& view, zadParticleSpriteList& sprites, zadRHITexture* depth,
                     const float* windowDepth)
{
    if (sprites.Head() == nullptr) {
        return;
    }
    zadRHIState& state = *zadRHI::cState;
    // 2. States.
    state.EnableBlend(true);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
    state.SetDepthMask(0);
    state.EnableDepthTest(true);
    state.EnableCull(false);
    state.SetCullFace(RCULL_BACK);
    // 3. The path.
    const bool instanced = std::strcmp(r_rhirenderfamily.GetString(), "opengl") != 0;
    // 4. The view's matrices.
    if (zadRHIUniformBuffer* block = Render_GetRenderViewBuffer()) {
        block->Update(&view.m_matrices.projection, RENDERVIEW_PROJECTION_OFFSET, 64);
        block->Update(&view.m_matrices.view, RENDERVIEW_MODELVIEW_OFFSET, 64);
    }
    // 5. The depth on unit 1.
    state.SetActiveTextureUnit(1);
    if (depth != nullptr) {
        state.BindTexture(depth);
    } else if (zadTextureRenderResource* fallback = Render_GetWhiteTexture()) {
        fallback->Bind();
    }
    state.SetActiveTextureUnit(0);
    // 6. The program.
    zadShader& shader = instanced ? static_cast<zadShader&>(sParticleInstancedShader)
                                  : static_cast<zadShader&>(sParticleShader);
    if (shader.IsUsable()) {
        // (Both paths bind their programs batch by batch.)
        // 7. Back to front; equal distances keep their gather order.
        //    The key is the squared distance's bits inverted (a non-negative float orders as its bits)
        //    above the gather index: one total order, the same as a stable sort on the distance.
        zadParticleSortScratch& scratch = SortScratch();
        scratch.records.Reset();
        scratch.keys.Reset();
        const zadVec3 eye = view.m_origin;
        for (auto* node = sprites.Head(); node != nullptr; node = node->pNext) {
            const zadParticleDrawRecord& record = node->payload;
            const zadVec3 at(record.instance.matrix[12], record.instance.matrix[13], record.instance.matrix[14]);
            uint32 bits = 0;
            const float distanceSq = at.DistanceSq(eye);
            std::memcpy(&bits, &distanceSq, sizeof(bits));
            *scratch.keys.Push() = (uint64(~bits) << 32) | uint64(scratch.records.CurrentLength());
            *scratch.records.Push() = &record;
        }
        const int32 n = int32(scratch.keys.CurrentLength());
        uint64* keys = &scratch.keys[0];
        std::sort(keys, keys + n);
        scratch.sorted.Reset();
        for (int32 i = 0; i < n; ++i) {
            *scratch.sorted.Push() = scratch.records[uint32(keys[i] & 0xffffffffu)];
        }
        // 8. The batches.
        ParticleRenderGroupBatches(scratch, &scratch.sorted[0], n, !instanced);
        const zadParticleDrawRecord* const* batched = &scratch.batched[0];
        const uint32* starts = &scratch.batchStarts[0];
        const uint32 batches = scratch.batchStarts.CurrentLength() - 1;
        if (instanced) {
            ParticleRenderInstanced(batched, n, starts, batches, sParticleRingFrame & (kParticleRingSize - 1));
        } else {
            ParticleRenderImmediate(batched, starts, batches, windowDepth);
        }
    }
    // 11. Restore.
    state.EnableDepthTest(true);
    state.SetDepthMask(1);
    state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    ++sParticleRingFrame;
}

// ---- clients ----------------------------------------------------------------------------------------------

void zadParticleWorldPassClients::AddParticles(zadCorvathLocalSubView& subView)
{
    Particles_GatherSubView(subView);
}

void zadParticleWorldPassClients::DrawTrails(zadCorvathLocalSubView& subView)
{
    ::DrawTrails(subView);
}

void zadParticleWorldPassClients::DrawLasers(zadCorvathLocalSubView& subView)
{
    LaserManagerLocal().Draw(subView);
}

void zadParticleWorldPassClients::RenderParticles(zadCorvathLocalSubView& subView, zadRHITexture* depth)
{
    float windowDepth[2] = {0.0f, 0.0f};
    subView.GetSceneDepthUnpack(windowDepth);
    ::RenderParticles(subView.m_view, subView.m_sprites, depth, windowDepth);
}
