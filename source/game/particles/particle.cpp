#include "game/particles/particle.h"

#include "core/networkState.h"
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathLevel.h"
#include "game/model/vertexLight.h"
#include "game/trails/trail.h"
#include "game/particles/particleManagerLocal.h"
#include "math/scalarMath.h"
#include "network/network.h"

#include <bit>
#include <cmath>

ZAD_IMPLEMENT_CLASS(zadParticle, zadGameObject)

namespace {

// Farther than this from the world's origin a particle ends silently.
constexpr float kParticleWorldLimit = 40000.0f;
// Seconds between two position messages of a moving networked particle, counted in steps of
// 1/60 s per tic (30 tics).
constexpr float kParticleNetSendPeriod = 0.5f;
constexpr float kParticleNetStep = 0.016666668f;

// std::fmin(cap, value) for a cap that is a number, without the library call: a NaN value gives the cap.
inline float ParticleCapScale(float cap, float value)
{
    return value < cap ? value : cap;
}

// Whether two floats have the same bits (a step that gives its value back leaves it so every tic).
inline bool ParticleSameBits(float a, float b)
{
    return std::bit_cast<uint32>(a) == std::bit_cast<uint32>(b);
}

// Whether an active entry is never fired (Update fires one that spawns, sounds or runs a handler).
inline bool ParticleEntryIdle(const zadParticleImpactInfo& entry)
{
    return entry.particle.IsEmpty() && entry.soundSfx < 0 && !Particle_HasEventHandler(entry.eventID);
}

} // namespace

bool Particle_IsAuthoritative()
{
    const int32 state = zad::cNetworkState->GetState();
    return state == NETSTATE_NONE || state == NETSTATE_HOSTING;
}

zadParticle::zadParticle()
{
    // No PreTick or SkipTick: the object loop calls Tick alone.
    m_bTickOnly = true;
    m_activeLink.SetOwner(this);
    m_trails.SetOwner(nullptr);
    m_tint[0] = m_tint[1] = m_tint[2] = 0;
    m_tint[3] = 255;
}

zadParticle::~zadParticle()
{
    ParticleManagerLocal().ForgetLoadedParticle(this);
    UnlinkInterpolation();
    m_activeLink.Remove();
    while (!m_trails.IsEmpty()) {
        m_trails.Next()->Remove();
    }
}

float zadParticle::GetAge() const
{
    return m_pInfo != nullptr ? float(m_pInfo->frames) - m_lifetime : 0.0f;
}

bool zadParticle::IsMine() const
{
    return m_pSecondaryWeapon != nullptr && m_pSecondaryWeapon->weaponClass == 1;
}

void zadParticle::StartInterpolation()
{
    zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
    m_originInterp.m_pRefValue = &m_origin;
    m_scaleInterp.m_pRefValue = &m_scale;
    m_directionInterp.m_pRefValue = &m_direction;
    m_rotationInterp.m_pRefValue = &m_rotation;
    m_alpha1Interp.m_pRefValue = &m_color1.w;
    m_alpha2Interp.m_pRefValue = &m_color2.w;
    m_sineOffsetInterp.m_pRefValue = &m_sineOffset;
    // Called on the members themselves, the resets bind directly (no virtual call).
    m_originInterp.Reset();
    m_scaleInterp.Reset();
    m_directionInterp.Reset();
    m_rotationInterp.Reset();
    m_alpha1Interp.Reset();
    m_alpha2Interp.Reset();
    m_sineOffsetInterp.Reset();
    zadInterpolantBase* all[7] = {&m_originInterp, &m_scaleInterp,  &m_directionInterp, &m_rotationInterp,
                                  &m_alpha1Interp, &m_alpha2Interp, &m_sineOffsetInterp};
    for (zadInterpolantBase* interp : all) {
        interp->m_node.Add(manager.m_interpolants);
    }
    m_bInterpolating = true;
}

void zadParticle::UnlinkInterpolation()
{
    if (!m_bInterpolating) {
        return;
    }
    m_originInterp.m_node.Remove();
    m_scaleInterp.m_node.Remove();
    m_directionInterp.m_node.Remove();
    m_rotationInterp.m_node.Remove();
    m_alpha1Interp.m_node.Remove();
    m_alpha2Interp.m_node.Remove();
    m_sineOffsetInterp.m_node.Remove();
    m_bInterpolating = false;
}

namespace {

// Sprite animation (Update step 9).
void ParticleAnimate(zadParticle& p)
{
    const zadParticleDefinition& d = *p.m_pInfo;
    float rate = 1.0f;
    if (d.groundFriction != 0.0f) {
        const float r = p.m_velocity.Unit() / d.groundFriction * 30.0f;
        rate = r < 1.0f ? r : 1.0f;
    }
    if (!p.m_bAnimating || d.animtype == 6) {
        return;
    }
    p.m_frameTimer += int32(rate * -15.0f);
    const int32 n = d.GetSpriteFrameCount();
    if (n <= 0 || p.m_frameTimer > 0) {
        return;
    }
    const bool atEnd = p.m_bAnimReverse ? p.m_frame < 1 : p.m_frame + 1 >= n;
    if (atEnd) {
        switch (d.animtype) {
        case 0:
            if ((p.m_flags & PF_PERMANENT) != 0) {
                p.m_frame = 0;
                p.m_frameTimer = d.animSpeed;
            } else {
                p.m_bAnimating = false;
                p.Remove();
            }
            break;
        case 1:
            p.m_bAnimating = false;
            break;
        case 2:
            p.m_frame = 0;
            p.m_frameTimer = d.animSpeed;
            break;
        case 3:
            p.m_bAnimReverse = !p.m_bAnimReverse;
            p.m_frameTimer = d.animSpeed;
            break;
        case 4:
            p.m_frame = zadMath::RandMax(n);
            p.m_frameTimer = d.animSpeed;
            break;
        case 5:
            p.m_frame = zadMath::RandMax(n);
            p.m_bAnimating = false;
            break;
        default:
            if (p.m_bRestart) {
                p.m_frame = 0;
                p.m_bRestart = false;
            }
            break;
        }
        return;
    }
    if (d.animtype == 3) {
        p.m_frame += p.m_bAnimReverse ? -1 : 1;
    } else if (d.animtype == 4) {
        p.m_frame = zadMath::RandMax(n);
    } else {
        ++p.m_frame;
    }
    p.m_frameTimer = d.animSpeed;
}

// Update's first steps, also the plain tic's: a particle beyond the world's limit is drawn back to
// it and removed; otherwise its start delay counts down a tic. True when the tic goes on (the
// particle stays and its delay has run out). Inlined into both Update and the plain tic.
[[gnu::always_inline]] inline bool ParticleLimitAndDelay(zadParticle& p)
{
    if (p.m_origin.UnitSq() > kParticleWorldLimit * kParticleWorldLimit) {
        p.m_origin.ClampLength(kParticleWorldLimit);
        p.Remove();
        return false;
    }
    p.m_startDelay -= 1.0f;
    if (p.m_startDelay > 0.0f) {
        return false;
    }
    return true;
}

// Update's scale step: the step added ten times over (z once) or multiplied in, each axis
// capped. Inlined into both Update and the plain tic.
[[gnu::always_inline]] inline void ParticleStepScale(zadParticle& p, const zadParticleDefinition& d)
{
    if (d.bScaleLerp) {
        p.m_scale.x = ParticleCapScale(4096.0f, p.m_scale.x + 10.0f * p.m_scaleStep.x);
        p.m_scale.y = ParticleCapScale(4096.0f, p.m_scale.y + 10.0f * p.m_scaleStep.y);
        p.m_scale.z = ParticleCapScale(400.0f, p.m_scale.z + p.m_scaleStep.z);
    } else {
        p.m_scale.x = ParticleCapScale(4096.0f, p.m_scale.x * p.m_scaleStep.x);
        p.m_scale.y = ParticleCapScale(4096.0f, p.m_scale.y * p.m_scaleStep.y);
        p.m_scale.z = ParticleCapScale(400.0f, p.m_scale.z * p.m_scaleStep.z);
    }
}

// Fade (Update step 12).
void ParticleFade(zadParticle& p)
{
    const zadParticleDefinition& d = *p.m_pInfo;
    if (!d.bFadeout) {
        return;
    }
    const float age = float(d.frames - int32(p.m_lifetime));
    int32 c;
    if (age < float(d.fadeInTime)) {
        const float in = float(d.fadeInTime > 1 ? d.fadeInTime : 1);
        const int32 v = int32(age / in * 255.0f);
        c = v < 255 ? v : 255;
    } else {
        c = int32(p.m_color1.w * 255.0f);
    }
    if (p.m_lifetime < float(d.fadeOutTime)) {
        // fadeOutTime + 1 is never 0 for the byte's values but -1; the fade then ends at once.
        const float span = float(int32(d.fadeOutTime) + 1);
        const int32 v = span != 0.0f ? int32(p.m_lifetime * 255.0f / span) : 0;
        c = v > 0 ? v : 0;
    }
    p.m_color1.w = float(c) / 255.0f;
    p.m_color2.w = float(c) / 255.0f;
}

} // namespace

inline bool zadParticle::IsPlainNow() const
{
    const uintptr_t links = reinterpret_cast<uintptr_t>(m_pLight) | reinterpret_cast<uintptr_t>(m_proxy.Get()) |
                            reinterpret_cast<uintptr_t>(m_owner.Get()) | reinterpret_cast<uintptr_t>(m_leader.Get()) |
                            reinterpret_cast<uintptr_t>(m_pSecondaryWeapon);
    return links == 0 && m_netID < 0 && (m_flags & (PF_CHARGING | PF_REWIND | PF_NOCOLLIDE)) == 0;
}

// Inlined into Tick, its only caller.
[[gnu::always_inline]] inline void zadParticle::TickPlain(zadCorvathLevel& level)
{
    // Tick: no light, proxy or network id.
    m_prevOrigin = m_origin;
    // Update.
    const zadParticleDefinition& d = *m_pInfo;
    if (!ParticleLimitAndDelay(*this)) {
        return;
    }
    uint16 flags = uint16(m_flags & ~PF_INWATER);
    if (level.IsPointInWater(m_origin, m_group)) {
        flags |= PF_INWATER;
    }
    m_flags = flags;
    if (m_tickAccum >= 1.0f) {
        // No active entry fires: only the timers run.
        m_tickAccum -= 1.0f;
        if ((m_tickPlan & PTP_NOTIMER) == 0) {
            if (m_activeTimer > 0.0f) {
                m_activeTimer = m_activeTimer - 1.0f > 0.0f ? m_activeTimer - 1.0f : 0.0f;
            } else {
                m_activeTimer = float(d.activeDelay);
            }
        }
    }
    // Not charging, not a mine, no animation step.
    if ((m_tickPlan & PTP_ROTATE) != 0) {
        m_rotation += m_rotationStep;
    }
    if ((m_tickPlan & PTP_SCALE) != 0) {
        ParticleStepScale(*this, d);
    }
    if (d.bFadeout) {
        ParticleFade(*this);
    }
    // Move: no owner (no homing), no charge, rewind, acceleration, sine motion or leader.
    const float f = (flags & PF_INWATER) != 0 ? d.waterFriction : d.airFriction;
    m_velocity.x *= f;
    m_velocity.y *= f;
    m_velocity.z = m_velocity.z * f + m_gravity;
    // CollideMove: no water test, no actor, no owner (no shot areas). The move starts at
    // m_prevOrigin (nothing has moved the particle this tic); the end is written to m_origin at
    // once and traced from there.
    m_origin = m_prevOrigin + m_velocity;
    zadCorvathTraceResult trace;
    const bool hit = (m_tickPlan & PTP_NOTRACE) == 0 &&
                     zadCorvathCollision::TraceLine(trace, m_prevOrigin, m_origin, m_group, nullptr,
                                                    zadCorvathCollision::kTraceWorldOnly, nullptr);
    if (hit) {
        // The hit is met from the start, as CollideMove meets it.
        const zadVec3 start = m_prevOrigin;
        const zadVec3 end = m_origin;
        m_origin = start;
        const bool ended = CollideMoveHit(start, end, trace);
        if (!ended && !m_bRemoved && !level.PointInRoomInterior(m_origin, m_group)) {
            CollideMoveBounds(start, level);
        }
        if (m_bRemoved) {
            return;
        }
    } else if (!level.PointInRoomInterior(m_origin, m_group)) {
        CollideMoveBounds(m_prevOrigin, level);
        if (m_bRemoved) {
            return;
        }
    }
    // The rest of Move and Update.
    m_lifetime -= 1.0f;
    const bool sized = (m_tickPlan & PTP_SIZED) != 0 || (m_scale.x >= 0.0f && m_scale.y >= 0.0f);
    if (!(sized && m_lifetime >= 0.0f) && EndOfLife()) {
        return;
    }
    m_tickAccum += 1.0f;
}

void zadParticle::Tick()
{
    // The object loop fetches the first two cache lines of the next object while this one ticks.
    // A particle's tic reads its fields up to 288 bytes into the record (the hot fields at the top
    // of the class): the next object's other lines are fetched here, ahead of its turn as well.
    // (A prefetch never faults, whatever the next object is.)
    const char* next = reinterpret_cast<const char*>(m_link.Next());
    __builtin_prefetch(next + 128);
    __builtin_prefetch(next + 192);
    __builtin_prefetch(next + 256);
    __builtin_prefetch(next + 279);
    if (m_bRemoved) {
        return;
    }
    if (m_tickPlan == 0) {
        DecideTickPlan();
    }
    if ((m_tickPlan & PTP_PLAIN) != 0 && IsPlainNow()) {
        if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
            TickPlain(*level);
            return;
        }
    }
    // Like every light owner, the tic clears the light's visible flag; the views of the next
    // frame set it again.
    if (m_pLight != nullptr) {
        m_pLight->m_bVisible = false;
    }
    // Only a particle with a proxy or a network id asks the network state (most have neither).
    if (zadCorvathParticleObject* proxy = m_proxy.Get()) {
        if (proxy->IsRemoved() || proxy->m_health <= 0.0f) {
            if (m_netID >= 0 && !Particle_IsAuthoritative()) {
                return;
            }
            Kill();
            return;
        }
        proxy->m_origin = m_origin;
        proxy->UpdateBounds();
        proxy->m_group = zadCorvathCollision::GroupAfterMove(m_prevOrigin, m_origin, proxy->m_group);
        proxy->LinkToGroups();
    }
    m_prevOrigin = m_origin;
    if (m_netID >= 0 && Particle_IsAuthoritative()) {
        if (!m_bNetMoving) {
            if (m_origin.x != m_netSentOrigin.x || m_origin.y != m_netSentOrigin.y || m_origin.z != m_netSentOrigin.z) {
                m_bNetMoving = true;
                m_netSendTimer = 0.0f;
            }
        } else {
            m_netSendTimer += kParticleNetStep;
            if (m_netSendTimer >= kParticleNetSendPeriod) {
                m_netSendTimer = 0.0f;
                m_netSentOrigin = m_origin;
                m_bNetMoving = false;
                zadGame::cNetworkMessages->SendUpdatePosition(m_netID, m_origin, m_group);
            }
        }
    }
    Update();
}

void zadParticle::Update()
{
    if (m_bRemoved || m_pInfo == nullptr) {
        return;
    }
    const zadParticleDefinition& d = *m_pInfo;
    if (!ParticleLimitAndDelay(*this)) {
        return;
    }
    m_flags &= uint16(~PF_INWATER);
    if (const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
        if (level->IsPointInWater(m_origin, m_group)) {
            m_flags |= PF_INWATER;
        }
    }
    if (d.bGravityWave) {
        const float w = m_pSecondaryWeapon != nullptr && m_pSecondaryWeapon->collideRadius > 0.0f
                            ? m_pSecondaryWeapon->collideRadius
                            : 0.0f;
        const float radius = (d.model.Get() != nullptr ? 0.25f : 1.0f) * m_scale.z * (w + 64.0f);
        GravityWave(radius, 10.0f, m_group, GetCollisionType(), m_owner.Get());
    }
    if (m_tickAccum >= 1.0f) {
        m_tickAccum -= 1.0f;
        if (m_activeTimer > 0.0f) {
            m_activeTimer = m_activeTimer - 1.0f > 0.0f ? m_activeTimer - 1.0f : 0.0f;
        } else {
            const zadParticleImpactInfo& water = d.onImpact[PARTICLE_ENTRY_ACTIVE_WATER];
            const bool waterEntry = water.eventID != -1 || !water.particle.IsEmpty() || water.soundSfx != -1;
            const int32 entry = IsInWater() && waterEntry ? PARTICLE_ENTRY_ACTIVE_WATER : PARTICLE_ENTRY_ACTIVE;
            // Most definitions have no active entry: one that spawns, sounds and runs nothing is
            // not fired (FireImpactEntry would do nothing with it).
            const zadParticleImpactInfo& active = d.onImpact[entry];
            if (!active.particle.IsEmpty() || active.soundSfx >= 0 || Particle_HasEventHandler(active.eventID)) {
                FireImpactEntry(entry);
            }
            m_activeTimer = float(d.activeDelay);
        }
    }
    if (m_bRemoved) {
        return;
    }
    if ((m_flags & PF_CHARGING) != 0) {
        m_chargeWobble = m_chargeWobble - 6.0f > 0.0f ? m_chargeWobble - 6.0f : 0.0f;
    }
    if (IsMine()) {
        UpdateProximity();
    }
    ParticleAnimate(*this);
    if (m_bRemoved) {
        return;
    }
    m_rotation += m_rotationStep;
    ParticleStepScale(*this, d);
    ParticleFade(*this);
    // Homing needs an owner (its first test).
    if (m_owner.Get() != nullptr) {
        UpdateHoming();
    }
    Move();
    if (m_bRemoved) {
        return;
    }
    m_lifetime -= 1.0f;
    if (!(m_scale.x >= 0.0f && m_scale.y >= 0.0f && m_lifetime >= 0.0f) && EndOfLife()) {
        return;
    }
    m_tickAccum += 1.0f;
}

bool zadParticle::EndOfLife()
{
    const zadParticleDefinition& d = *m_pInfo;
    zadGameObject* owner = m_owner.Get();
    if (((!d.bNoForcedRestart && m_bRestart) || d.bPermanent) && owner != nullptr && !owner->IsRemoved()) {
        m_bRestart = false;
        m_lifetime = float(d.frames);
    } else if (d.onCollideWall == 8 || d.onCollideFloor == 8 || d.onCollideActor == 8) {
        m_flags |= PF_REWIND;
    } else if (Particle_IsAuthoritative() || m_netID < 0) {
        Kill();
        return true;
    }
    return false;
}

void zadParticle::DecideTickPlan()
{
    uint8 plan = PTP_DECIDED;
    const zadParticleDefinition* d = m_pInfo;
    // Plain: no gravity wave, no active entry that fires, no animation step, no acceleration or
    // sine motion, no following of the owner, no direction taken from the velocity, and a move
    // that meets no actor and no water.
    if (d != nullptr && !d->bGravityWave && ParticleEntryIdle(d->onImpact[PARTICLE_ENTRY_ACTIVE]) &&
        ParticleEntryIdle(d->onImpact[PARTICLE_ENTRY_ACTIVE_WATER]) && (!m_bAnimating || d->animtype == 6) &&
        d->acceleration == 0.0f && !(m_sineAmplitude.x > 0.0f) && !(m_sineAmplitude.y > 0.0f) &&
        m_sineFreq.x == 0.0f && m_sineFreq.y == 0.0f && !d->bSyncSourcePosition && m_alignment != -6 &&
        d->onCollideActor == 0 && !d->bCollideWater && !d->bDestroyOnWater) {
        plan |= PTP_PLAIN;
        if (d->onCollideWall == 0 && d->onCollideFloor == 0) {
            plan |= PTP_NOTRACE;
        }
        // A step whose result has the bits of its value is left out: it would give the same
        // value every tic. (The same expressions as Update's.)
        const zadVec3 rotation = m_rotation + m_rotationStep;
        if (!ParticleSameBits(rotation.x, m_rotation.x) || !ParticleSameBits(rotation.y, m_rotation.y) ||
            !ParticleSameBits(rotation.z, m_rotation.z)) {
            plan |= PTP_ROTATE;
        }
        zadVec3 scale;
        if (d->bScaleLerp) {
            scale.x = ParticleCapScale(4096.0f, m_scale.x + 10.0f * m_scaleStep.x);
            scale.y = ParticleCapScale(4096.0f, m_scale.y + 10.0f * m_scaleStep.y);
            scale.z = ParticleCapScale(400.0f, m_scale.z + m_scaleStep.z);
        } else {
            scale.x = ParticleCapScale(4096.0f, m_scale.x * m_scaleStep.x);
            scale.y = ParticleCapScale(4096.0f, m_scale.y * m_scaleStep.y);
            scale.z = ParticleCapScale(400.0f, m_scale.z * m_scaleStep.z);
        }
        if (!ParticleSameBits(scale.x, m_scale.x) || !ParticleSameBits(scale.y, m_scale.y) ||
            !ParticleSameBits(scale.z, m_scale.z)) {
            plan |= PTP_SCALE;
        } else if (m_scale.x >= 0.0f && m_scale.y >= 0.0f) {
            plan |= PTP_SIZED;
        }
        // With no active delay a timer at +0 is set to +0 again whenever it runs.
        if (d->activeDelay == 0 && ParticleSameBits(m_activeTimer, 0.0f)) {
            plan |= PTP_NOTIMER;
        }
    }
    m_tickPlan = plan;
}

void zadParticle::Kill()
{
    if (m_netID >= 0) {
        if (Particle_IsAuthoritative()) {
            zadGame::cNetworkMessages->SendKillParticle(m_netID);
        }
        zad::cNetwork->NetObjReleaseID(this);
        m_netID = -1;
    }
    FireImpactEntry(GetDeathEntry());
    Remove();
    m_parent.Release();
}

void zadParticle::Remove()
{
    const bool authoritative = Particle_IsAuthoritative();
    if (m_netID >= 0) {
        if (!authoritative) {
            return;
        }
        zadGame::cNetworkMessages->SendRemoveParticle(m_netID);
        zad::cNetwork->NetObjReleaseID(this);
        m_netID = -1;
    }
    zadParticle* parent = m_parent.Get();
    if (parent != nullptr && (m_flags & PF_CHARGING) != 0 && (parent->m_flags & PF_CHARGING) != 0 &&
        !parent->IsRemoved()) {
        parent->Remove();
    }
    m_pHeldObject.Release();
    m_parent.Release();
    m_owner.Release();
    if (zadCorvathParticleObject* proxy = m_proxy.Get()) {
        proxy->Remove();
        m_proxy.Release();
    }
    if (m_pLight != nullptr) {
        GetVertexLightPool().Release(m_pLight);
        m_pLight = nullptr;
    }
    m_bRemoved = true;
    Camera_GetSecondaryWeaponCamera().OnParticleRemoved(this);
}

void zadParticle::OnRemove()
{
    if (m_pInfo != nullptr && m_pInfo->liveCount > 0) {
        --m_pInfo->liveCount;
    }
    for (zadLinkList<zadTrail>* link = m_trails.Next(); link != &m_trails; link = link->Next()) {
        link->Owner()->Remove();
    }
    while (!m_trails.IsEmpty()) {
        m_trails.Next()->Remove();
    }
    m_activeLink.Remove();
    m_parent.Release();
    m_owner.Release();
    m_leader.Release();
    m_proxy.Release();
    zadGameObject::OnRemove();
}

bool zadParticle::CanDelete()
{
    m_tickPlan = 0;
    UnlinkInterpolation();
    // A particle a refused load read waits in the loaded list: back in the pool, it is idle, and
    // the next load's FinishLoad must not start it.
    zadParticleManagerLocal& manager = ParticleManagerLocal();
    manager.ForgetLoadedParticle(this);
    manager.PoolReturn(this);
    return false;
}

zadBBox& zadParticle::GetBounds(zadBBox& out) const
{
    float h = m_scale.z;
    h = std::fmax(h, m_scale.z * m_scale.x);
    h = std::fmax(h, m_scale.z * m_scale.y);
    h *= 1.4142135f;
    out.min = m_origin - zadVec3(h, h, h);
    out.max = m_origin + zadVec3(h, h, h);
    for (const zadLinkList<zadTrail>* link = m_trails.Next(); link != &m_trails; link = link->Next()) {
        out.AddPoint(link->Owner()->m_origin);
    }
    return out;
}
