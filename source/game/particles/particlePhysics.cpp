// The moving and reacting half of a particle's tic: acceleration, sine motion, friction and
// gravity, following a leader or the owner, the traced move with its water, shot-area, reflect,
// proxy, surface and world-bounds steps, the bounce responses, homing, mines, gravity waves and
// the impact entries with their five event handlers.
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/level/corvathLevel.h"
#include "game/model/deferredDecals.h"
#include "game/trails/trail.h"
#include "game/bgObject/bgObject.h"
#include "game/particles/particle.h"
#include "game/particles/particleLinks.h"
#include "game/particles/particleManager.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>

namespace {

// Moves a particle by one step and turns what it meets into effects. Move adjusts the velocity,
// lets a leader override it, then adds it to the position or passes it to CollideMove, which
// traces the step. A hit goes on to CollideMoveHit for entries, bounce and removal; a step out of
// the room's interior goes to CollideMoveBounds. Impact entries can spawn an effect, play a sound
// and run an event handler. They may also change or remove the particle, so they have to fire
// before Remove and clear m_tickPlan. Homing, proximity and gravity waves search group objects and
// use world-only traces for line of sight.
constexpr float kParticlePhysicsPi = 3.14159265358979323846f;
// 5 degrees: a homing particle this close to its target's bearing is locked.
constexpr float kParticlePhysicsLockAngle = 0.08726646f;
// Object flags: not collided with, and hit as a solid surface.
constexpr int32 kParticlePhysicsNoCollision = 0x20000;
constexpr int32 kParticlePhysicsSolidObject = 0x100;

// +Y is the forward axis: orientations are built as rotations between a direction and this vector,
// and UpdateHoming reads its new direction back from the matching matrix row.
const zadVec3 kParticlePhysicsForward(0.0f, 1.0f, 0.0f);

// A zero vector comes back as zero instead of being divided by its length, so a caller may not
// count on a unit result.
zadVec3 ParticlePhysicsNormalised(const zadVec3& v)
{
    zadVec3 n = v;
    if (n.UnitSq() != 0.0f) {
        n.Normalize();
    }
    return n;
}

zadQuat ParticlePhysicsRotationBetween(const zadVec3& from, const zadVec3& to)
{
    zadQuat q;
    q.RotationBetween(from, to);
    return q;
}

// The damage of a primary weapon at a power level, with the level kept within the table.
float ParticlePhysicsPrimaryDamage(const zadPrimaryWeaponInfo& weapon, int32 powerLevel)
{
    const int32 level = powerLevel < 0 ? 0 : (powerLevel >= MAX_POWERLEVEL ? MAX_POWERLEVEL - 1 : powerLevel);
    return weapon.damage[level];
}

// The damage of the weapon that fired the particle: the secondary's, else the primary's at the
// particle's power level, else 0.
float ParticlePhysicsShotDamage(const zadParticle& particle)
{
    if ((particle.m_flags & PF_SECONDARY) != 0 && particle.m_pSecondaryWeapon != nullptr) {
        return particle.m_pSecondaryWeapon->damage;
    }
    if ((particle.m_flags & PF_PRIMARY) != 0 && particle.m_pPrimaryWeapon != nullptr) {
        return ParticlePhysicsPrimaryDamage(*particle.m_pPrimaryWeapon, particle.m_powerLevel);
    }
    return 0.0f;
}

// Null while no level exists; callers test for it before use.
zadCorvathLevel* ParticlePhysicsLevel()
{
    return zadCorvathGame::GetLevel().Get();
}

// Event 0.
void ParticleEvent_WeaponDamage(zadParticle& particle, zadCorvathObject* object, const zadParticleEventParams& p)
{
    // A particle fired by neither kind of weapon does nothing here, its blast included.
    if ((particle.m_flags & (PF_PRIMARY | PF_SECONDARY)) == 0) {
        return;
    }
    zadCorvathObject* instigator = zadObject::Cast<zadCorvathObject>(particle.m_owner.Get());
    // The blast comes before the tests for an object and for authority, so a shot into a wall
    // still blasts. The direct damage below needs both an object and the authoritative machine.
    if (p.params[0] > 0.0f && p.params[1] > 0.0f) {
        zadCorvathGame::ApplyBlastDamage(particle.m_origin, p.params[0], instigator, p.params[1], particle.m_group, 0,
                                         p.params[4] != 0.0f, false);
    }
    if (object == nullptr || !Particle_IsAuthoritative()) {
        return;
    }
    // A factor of 0 or less counts as 1, so an entry that leaves params[3] at 0 deals the plain
    // damage.
    const float m = p.params[3] > 0.0f ? p.params[3] : 1.0f;
    if ((particle.m_flags & PF_SECONDARY) != 0 && p.secondaryWeapon != nullptr) {
        if (p.params[6] > 0.0f) {
            object->Scatter();
        }
        object->TakeDamage(instigator, m * p.secondaryWeapon->damage, particle.m_origin, particle.m_direction,
                           p.secondaryWeapon->lookSpeed);
    } else if ((particle.m_flags & PF_PRIMARY) != 0 && p.primaryWeapon != nullptr) {
        float amount = ParticlePhysicsPrimaryDamage(*p.primaryWeapon, p.powerLevel);
        const float d = particle.m_origin.Distance(object->m_origin);
        if (p.primaryWeapon->bLaserBehavior) {
            if (zadObject::Cast<zadPuppet>(object) != nullptr) {
                // On a ship the laser weakens with distance: a factor of 1.25 at 0 units, 1.0 at
                // 1280, and 0.75 from 2560 on, where fmin stops the fall.
                amount *= 1.25f - std::fmin(d, 2560.0f) / 2560.0f * 0.5f;
            }
            // This applies to every laser target, ship or not, and keeps about 0.28 of the amount:
            // 100 becomes roughly 28.2.
            amount = amount * 0.33333334f / 1.1833333f;
        } else {
            if (p.charge != 0.0f) {
                // A charge replaces the table's damage instead of scaling it: charge 50 gives 144,
                // charge 100 gives 256, and a very small one about 32.
                amount = p.charge / 100.0f * 224.0f + 32.0f;
            }
            // A particle clearly outside the object's radius deals a tenth. With a radius of 19
            // that begins at a distance of about 21.05, since 21.05 * 0.95 is 20.
            if (d * 0.95f >= object->m_radius + 1.0f) {
                amount /= 10.0f;
            }
        }
        if (p.params[6] > 0.0f) {
            object->Scatter();
        }
        // A force of 0 in the entry means the particle's own speed is used.
        const float force = p.params[5] != 0.0f ? p.params[5] : particle.m_speed;
        object->TakeDamage(instigator, amount * m, particle.m_origin, particle.m_direction, force);
    }
}

// Event 1.
void ParticleEvent_Damage(zadParticle& particle, zadCorvathObject* object, const zadParticleEventParams& p)
{
    // Unlike the weapon event, this one takes damage and force from the entry alone, so it works
    // for particles without a weapon.
    if (object == nullptr) {
        return;
    }
    float amount = p.params[0];
    // Measured from the object's centre; with a radius of 19, a particle 20 or more units away
    // deals a tenth.
    if (particle.m_origin.Distance(object->m_origin) >= object->m_radius + 1.0f) {
        amount /= 10.0f;
    }
    object->TakeDamage(zadObject::Cast<zadCorvathObject>(particle.m_owner.Get()), amount, particle.m_origin,
                       particle.m_direction, p.params[1]);
}

// Event 2.
void ParticleEvent_BlastDamage(zadParticle& particle, zadCorvathObject* object, const zadParticleEventParams& p)
{
    float g = p.params[5];
    // Below 1, params[6] makes the particle grow with each firing and the blast follow its size.
    // With params[5] at 40 and a scale of 1, the scale becomes 9 and g becomes 72. From 1 on the
    // size stays and g is params[5] itself.
    if (p.params[6] < 1.0f) {
        particle.m_scale.z += p.params[5] / 40.0f * 8.0f;
        g = particle.m_scale.z * 0.125f * 64.0f;
    }
    zadCorvathGame::ApplyBlastDamage(particle.m_origin, g * p.params[0],
                                     zadObject::Cast<zadCorvathObject>(particle.m_owner.Get()), p.params[1],
                                     particle.m_group, 0, p.params[3] == 1.0f, p.params[4] == 1.0f);
}

// Whether any definition of the effect is a projectile. Only projectiles home and lock, so a
// lock-on effect that is one would fire lock-on effects of its own each tic it is locked: a
// seeker whose lock-on effect is its own weapon's shot would fill the pool within a second.
bool ParticleEffectHasProjectile(const zadStr& name)
{
    const zadParticleEffect* effect = zadGame::cParticles->Load(name);
    if (effect == nullptr) {
        return false;
    }
    for (int32 i = 0; i < effect->GetCount(); ++i) {
        // Both sets of definitions are searched, since the spawn may use either one depending on
        // the game mode.
        for (bool network : {false, true}) {
            const zadParticleDefinition* d = effect->GetDefinition(i, network);
            if (d != nullptr && d->bProjectile) {
                return true;
            }
        }
    }
    return false;
}

// Event 3. Effects that are projectiles are not made (see ParticleEffectHasProjectile).
void ParticleEvent_LockOnEffects(zadParticle& particle, zadCorvathObject* object, const zadParticleEventParams& p)
{
    if ((particle.m_flags & PF_LOCKED) == 0) {
        return;
    }
    // The weapon comes from the entry's own number, so it need not be the one that fired the
    // particle.
    const zadSecondaryWeaponInfo* weapon = zadSecondaryWeaponDefinition::FindByWeaponID(int32(p.params[0]));
    zadCorvathLevel* level = ParticlePhysicsLevel();
    // The negative group is ruled out before the cast, which would turn it into a huge index.
    // Nothing is made in a group no player sees.
    if (weapon == nullptr || level == nullptr || particle.m_group < 0 ||
        !level->IsGroupVisibleToAnyPlayer(uint32(particle.m_group))) {
        return;
    }
    static const uint8 kWhite[4] = {255, 255, 255, 255};
    const zadQuat orientation = ParticlePhysicsRotationBetween(particle.m_direction, kParticlePhysicsForward);
    const zadStr* effects[2] = {&weapon->particle_1, &weapon->particle_2};
    for (const zadStr* effect : effects) {
        if (effect->IsEmpty() || ParticleEffectHasProjectile(*effect)) {
            continue;
        }
        zadGame::cParticles->Spawn(*effect, particle.m_owner.Get(), zadVec3(), particle.m_origin, orientation,
                                   particle.m_group, nullptr, -1, 0x120, kWhite, PARTICLE_NET_DECIDE);
    }
}

// Event 4.
void ParticleEvent_ShakeLocalPlayers(zadParticle& particle, zadCorvathObject* object, const zadParticleEventParams& p)
{
    zadGameLocal* game = zadGame::cLocal;
    for (int32 slot = 0; slot < MAX_LOCALPLAYERS; ++slot) {
        if (!game->IsLocalPlayerActive(slot)) {
            continue;
        }
        const zadPlayer* player = game->GetLocalPlayer(slot);
        zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
        if (ship == nullptr) {
            continue;
        }
        const float d = particle.m_origin.Distance(ship->m_origin);
        // 0 at the particle and 1 at params[0] units or more. A params[0] of 0 would divide by
        // zero, so it counts as the far end.
        const float range = p.params[0] != 0.0f ? std::fmin(d / p.params[0], 1.0f) : 1.0f;
        const float span = p.params[3] - p.params[2];
        // params[2] and params[3] are the closeness values where the shake starts and where it is
        // full. Equal values leave no slope to divide by and give 0.
        float t = span != 0.0f ? (1.0f - range - p.params[2]) / span : 0.0f;
        t = std::fmin(1.0f, std::fmax(0.0f, t));
        // Assigned, not added, so a new shake replaces the one before. The time is set even for a
        // ship whose strength comes out as 0.
        ship->m_fShakeTime = 120.0f;
        // A smooth curve that is flat at both ends: with params[0] 1000, params[1] 2 and limits 0
        // and 1, a ship at 250 units has t 0.75 and gets a strength of 1.6875.
        ship->m_fShakeStrength = p.params[1] * (3.0f - 2.0f * t) * t * t;
    }
}

// The event ID is the index into this table, so the order is fixed by the numbers in the
// definitions; a new handler belongs at the end.
const zadParticleEventHandler kParticleEventHandlerTable[kParticleEventHandlers] = {
    ParticleEvent_WeaponDamage, ParticleEvent_Damage, ParticleEvent_BlastDamage, ParticleEvent_LockOnEffects,
    ParticleEvent_ShakeLocalPlayers,
};

} // namespace

zadParticleEventHandler Particle_GetEventHandler(int32 eventID)
{
    // The ID is checked before it indexes the table; for one without a handler callers get null
    // and skip the event.
    return Particle_HasEventHandler(eventID) ? kParticleEventHandlerTable[eventID] : nullptr;
}

// The primary weapon decides when both are set. A secondary gives type 1 only with a collide
// radius above 0, and -1 means no weapon at all, which GravityWave treats as a case of its own.
int32 zadParticle::GetCollisionType() const
{
    if (m_pPrimaryWeapon != nullptr) {
        return m_pPrimaryWeapon->collisionType;
    }
    if (m_pSecondaryWeapon != nullptr) {
        return m_pSecondaryWeapon->collideRadius > 0.0f ? 1 : 0;
    }
    return -1;
}

// One step of movement. The order matters: velocity first, then the leader, who may overwrite it,
// then the move itself, then the owner's shift and the facing, both of which need the moved
// particle.
void zadParticle::Move()
{
    // A charging particle is left entirely as it is: neither velocity nor position changes.
    if ((m_flags & PF_CHARGING) != 0) {
        return;
    }
    const zadParticleDefinition& d = *m_pInfo;
    // A rewinding particle gets its velocity from its trail, so acceleration, sway, friction and
    // gravity are left out; the move below still carries it along.
    if ((m_flags & PF_REWIND) != 0) {
        Rewind();
        if (m_bRemoved) {
            return;
        }
    } else {
        // Most particles neither accelerate, sway nor follow a leader: the steps are called only
        // when their own first test would not return at once.
        if (d.acceleration != 0.0f) {
            Accelerate();
        }
        if (m_sineAmplitude.x > 0.0f || m_sineAmplitude.y > 0.0f || m_sineFreq.x != 0.0f || m_sineFreq.y != 0.0f) {
            UpdateSineMotion(1.0f);
        }
        const float f = IsInWater() ? d.waterFriction : d.airFriction;
        m_velocity.x *= f;
        m_velocity.y *= f;
        // Gravity is added after friction and so is not damped in the same step: with friction 0.9
        // and gravity -1, a z speed of -5 becomes -5.5, and the fall settles towards -10.
        m_velocity.z = m_velocity.z * f + m_gravity;
    }
    // This comes after the velocity steps because a leader that leads replaces position, direction
    // and velocity; the move below then applies the leader's velocity.
    if (m_leader.Get() != nullptr) {
        FollowLeader();
    }
    // FollowOwner needs the position from before the step to work out the group.
    const zadVec3 before = m_origin;
    if ((m_flags & PF_NOCOLLIDE) != 0) {
        m_origin += m_velocity;
    } else {
        CollideMove(m_velocity);
    }
    // The collision may have ended the particle, and a removed one should no longer be shifted or
    // turned.
    if (m_bRemoved) {
        return;
    }
    if (d.bSyncSourcePosition) {
        FollowOwner(before);
    }
    // Alignment -6 faces along the flight. Taken after the move, so a bounce in this step already
    // shows in the direction.
    if (m_alignment == -6) {
        m_direction = ParticlePhysicsNormalised(m_velocity);
    }
}

void zadParticle::Accelerate()
{
    const float a = m_pInfo->acceleration;
    if (a == 0.0f) {
        return;
    }
    // The step along the direction is twice the acceleration: 0.5 adds 1 unit of speed in one
    // call.
    m_velocity += m_direction * (2.0f * a);
    const float s = m_velocity.Unit();
    const float m = m_pInfo->minmaxVelocity;
    if ((a > 0.0f && s > m) || (a < 0.0f && s < m)) {
        m_velocity = m_direction * (2.0f * a * m);
    }
}

// Sways the particle across its direction on two axes. Each call adds the change of the sine since
// the last one, to the velocity, to m_sineOffset or to both, so the phases must advance here and
// nowhere else in between.
void zadParticle::UpdateSineMotion(float rate)
{
    const zadParticleDefinition& d = *m_pInfo;
    // Without amplitude and frequency (most particles) nothing moves and no phase advances.
    if (!(m_sineAmplitude.x > 0.0f) && !(m_sineAmplitude.y > 0.0f) && m_sineFreq.x == 0.0f && m_sineFreq.y == 0.0f) {
        return;
    }
    const float k = float(d.sineWaveFadeIn);
    const float age = GetAge();
    // The sway fades in with age: at age 5 of a fade of 20 the rate is a quarter. A fade of 0
    // leaves the rate alone and is not divided by.
    rate *= k > age ? age / k : 1.0f;
    float* phase[2] = {&m_sinePhase.x, &m_sinePhase.y};
    const float freq[2] = {m_sineFreq.x, m_sineFreq.y};
    const float amp[2] = {m_sineAmplitude.x, m_sineAmplitude.y};
    for (int32 i = 0; i < 2; ++i) {
        // An axis without amplitude still advances its phase, but adds no movement.
        if (!(amp[i] > 0.0f)) {
            *phase[i] += rate * freq[i];
            continue;
        }
        // The helper axis is z, or y when the direction runs mostly along z. A helper parallel to
        // the direction would make the cross product vanish and leave no sideways axis.
        const bool zMajor = std::fabs(m_direction.z) > std::fabs(m_direction.x) &&
                            std::fabs(m_direction.z) > std::fabs(m_direction.y);
        const zadVec3 h = zMajor ? zadVec3(0.0f, 1.0f, 0.0f) : zadVec3(0.0f, 0.0f, 1.0f);
        zadVec3 axis = h.Cross(m_direction);
        if (i == 1) {
            // The second axis stands at right angles to both the first one and the direction.
            axis = ParticlePhysicsNormalised(axis).Cross(m_direction);
        }
        const float old = std::sin(*phase[i]);
        *phase[i] += rate * freq[i];
        const float now = std::sin(*phase[i]);
        // Because differences are added, the sums cancel over a full wave at a steady rate and
        // direction. At rate 1, a phase going from 0 to 0.5 adds about 0.479 of the amplitude.
        const zadVec3 delta = axis * ((now - old) * rate * amp[i]);
        // With bSineMoveModelOnly the sway goes into the offset alone, and the path used for
        // collisions is not bent.
        if (!d.bSineMoveModelOnly) {
            m_velocity += delta;
        }
        m_sineOffset += delta;
        if (d.minmaxVelocity > 0.0f) {
            const float speed = m_velocity.Unit();
            // Above the limit velocity and offset shrink by one factor: a speed of 50 with a limit
            // of 40 gives 0.8. In the model-only case just the offset is scaled.
            if (speed > d.minmaxVelocity) {
                const float factor = d.minmaxVelocity / speed;
                if (!d.bSineMoveModelOnly) {
                    m_velocity *= factor;
                }
                m_sineOffset *= factor;
            }
        }
    }
}

// Puts a follower at its place beside the leader. Whether it follows is decided by the leader's
// definition, not by its own.
void zadParticle::FollowLeader()
{
    zadParticle* leader = m_leader.Get();
    if (leader == nullptr || leader->m_pInfo == nullptr || !leader->m_pInfo->bPropagateChildren) {
        return;
    }
    // A removed leader takes its follower along: the link is dropped and the lifetime set to 0,
    // instead of following a dead particle.
    if (leader->IsRemoved()) {
        if (!m_bRemoved) {
            m_leader.Release();
            m_lifetime = 0.0f;
        }
        return;
    }
    zadMatrix m;
    m.FromDirection(leader->m_direction);
    // m_offset is measured in the leader's frame. The matrix rows are that frame's axes, so the
    // follower swings round when the leader turns.
    m_origin = leader->m_origin + zadVec3(m.m[0][0], m.m[0][1], m.m[0][2]) * m_offset.x +
               zadVec3(m.m[1][0], m.m[1][1], m.m[1][2]) * m_offset.y +
               zadVec3(m.m[2][0], m.m[2][1], m.m[2][2]) * m_offset.z;
    m_group = leader->m_group;
    m_direction = leader->m_direction;
    m_velocity = leader->m_velocity;
}

// Carries the particle along with its owner while keeping its own motion.
void zadParticle::FollowOwner(const zadVec3& previousOrigin)
{
    zadGameObject* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    // Just the owner's movement since the last call is added: an owner going from x 10 to x 13
    // shifts the particle and its trails by 3.
    const zadVec3 delta = owner->m_origin - m_ownerLastOrigin;
    m_origin += delta;
    for (zadLinkList<zadTrail>* link = m_trails.Next(); link != &m_trails; link = link->Next()) {
        link->Owner()->Translate(delta);
    }
    // The group is followed from the position before the whole step, so the particle's own move
    // and the owner's shift are both covered.
    m_group = zadCorvathCollision::GroupAfterMove(previousOrigin, m_origin, m_group);
    // Must be renewed on each call, or the same shift would be added again next time.
    m_ownerLastOrigin = owner->m_origin;
}

// Flies back along the first trail, one edge per call. The gap to the newest edge becomes the
// velocity, and Move then applies it and lands on that edge.
void zadParticle::Rewind()
{
    if (!m_trails.IsEmpty()) {
        zadTrail* trail = m_trails.Next()->Owner();
        trail->m_flags |= TRAIL_REWINDING;
        if (zadTrailEdge* edge = trail->GetNewestEdge()) {
            m_velocity = edge->m_origin - m_origin;
            // Points away from the edge, so the particle backs along its path without turning
            // round.
            m_direction = ParticlePhysicsNormalised(m_origin - edge->m_origin);
            edge->Remove();
            // Taken off the trail at once, so the next call finds another edge instead of staying
            // on this one.
            edge->m_trailLink.Remove();
            return;
        }
    }
    // No trail, or no edge left: the way back is done. The entry goes first, because a removed
    // particle fires none.
    FireImpactEntry(PARTICLE_ENTRY_DEATH);
    Remove();
}

// Traces one step and settles what it meets, in order: water, the world and objects, shot areas,
// the hit response and the world's bounds. The particle may be removed when this returns.
void zadParticle::CollideMove(const zadVec3& move)
{
    const zadParticleDefinition& d = *m_pInfo;
    const zadVec3 start = m_origin;
    zadVec3 end = start + move;
    zadCorvathLevel* level = ParticlePhysicsLevel();
    bool finished = false;
    // With nothing to react to, the step is taken without a trace. finished skips only the traces;
    // the world-bounds test below still runs when there is a level.
    if ((m_flags & (PF_NOCOLLIDE | PF_REWIND)) != 0 ||
        (d.onCollideActor == 0 && d.onCollideWall == 0 && d.onCollideFloor == 0) || level == nullptr) {
        m_origin = end;
        finished = true;
    }
    if (!finished && (d.bCollideWater || d.bDestroyOnWater)) {
        zadVec3 hit;
        if (level->TraceWater(start, move, m_group, hit, d.bCollideWater ? 4.0f : 0.0f)) {
            const zadQuat up = ParticlePhysicsRotationBetween(zadVec3(0.0f, 0.0f, 1.0f), kParticlePhysicsForward);
            // The particle stands at the water only while the entry fires, so that its effect
            // appears there. It then goes back to the start, because the rest of the step is still
            // to be traced.
            m_origin = hit;
            FireImpactEntryAt(nullptr, PARTICLE_ENTRY_WATER, up, -9);
            m_origin = start;
            // A particle that ends on water fires the surface entry as well, before it is removed.
            if (d.bDestroyOnWater) {
                FireImpactEntryAt(nullptr, PARTICLE_ENTRY_SURFACE, up, -9);
                Remove();
                return;
            }
        }
    }
    if (!finished) {
        zadCorvathCollisionShape shape;
        const zadCorvathCollisionShape* extra = nullptr;
        // Just a particle that reacts to objects gives the trace its own shape; otherwise the
        // trace is told to test the world alone.
        if (d.onCollideActor != 0) {
            shape.m_type = GetCollisionType();
            // The radius when neither weapon has one above 0; a secondary's radius goes before a
            // primary's.
            float radius = 1.0f;
            if (m_pSecondaryWeapon != nullptr && m_pSecondaryWeapon->collideRadius > 0.0f) {
                radius = m_pSecondaryWeapon->collideRadius;
            } else if (m_pPrimaryWeapon != nullptr && m_pPrimaryWeapon->collisionRadius > 0.0f) {
                radius = m_pPrimaryWeapon->collisionRadius;
            }
            shape.m_shapeRadius = radius;
            shape.m_axis = ParticlePhysicsNormalised(move);
            extra = &shape;
        }
        zadCorvathObject* ignore = zadObject::Cast<zadCorvathObject>(m_owner.Get());
        zadCorvathTraceResult trace;
        bool hit = zadCorvathCollision::TraceLine(trace, start, end, m_group, ignore,
                                                  d.onCollideActor == 0 ? zadCorvathCollision::kTraceWorldOnly : 0,
                                                  extra);
        if (hit && trace.m_pHitObject != nullptr && trace.m_pHitObject == m_proxy.Get()) {
            // A particle never hits its own proxy: the world alone decides its move.
            hit = zadCorvathCollision::TraceLine(trace, start, end, m_group, ignore,
                                                 zadCorvathCollision::kTraceWorldOnly, nullptr);
        }
        // Done before the hit is handled, because that may remove the particle.
        zadGameObject* owner = m_owner.Get();
        if ((m_flags & (PF_PRIMARY | PF_SECONDARY)) != 0 && owner != nullptr && m_group >= 0) {
            // The areas are tested along the way really flown: a shot stopped by a wall does not
            // set off an area behind it.
            const zadVec3 traceEnd = hit ? trace.m_hitPoint : end;
            const bool primary = (m_flags & PF_PRIMARY) != 0;
            const int32 weaponID = primary ? (m_pPrimaryWeapon != nullptr ? m_pPrimaryWeapon->weaponID : 0)
                                           : (m_pSecondaryWeapon != nullptr ? m_pSecondaryWeapon->weaponID : 0);
            if (zadObject::Cast<zadPuppet>(owner) != nullptr) {
                level->CheckPlayerShotTriggerAreas(start, traceEnd, uint32(m_group), primary ? 0 : 1, weaponID);
            } else {
                level->CheckOtherShotTriggerAreas(start, traceEnd, uint32(m_group), primary ? 0 : 1, weaponID);
            }
        }
        if (!hit) {
            m_origin = end;
        } else if (CollideMoveHit(start, end, trace)) {
            return;
        }
    }
    if (m_bRemoved || level == nullptr) {
        return;
    }
    // World bounds. A move that ends in its room's interior stays in the room, within its bounds
    // (what the tests of CollideMoveBounds would answer).
    if (level->PointInRoomInterior(m_origin, m_group)) {
        return;
    }
    CollideMoveBounds(start, *level);
}

// Finds the group for a particle that left its room's interior, from the likeliest place to the
// least likely: the group the move leads to, that group's neighbours, then the whole level. A
// group of -1 goes straight to the last search.
void zadParticle::CollideMoveBounds(const zadVec3& start, zadCorvathLevel& levelRef)
{
    zadCorvathLevel* level = &levelRef;
    m_group = zadCorvathCollision::GroupAfterMove(start, m_origin, m_group);
    if (m_group >= 0 && level->PointInGroupBounds(m_origin, uint32(m_group))) {
        return;
    }
    if (m_group >= 0 && uint32(m_group) < level->GroupCount()) {
        const zadCorvathGroup& group = level->m_groups[uint64(m_group)];
        for (uint64 i = 0; i < group.m_neighbours.Length(); ++i) {
            if (level->PointInGroupBounds(m_origin, group.m_neighbours[i])) {
                m_group = int32(group.m_neighbours[i]);
                return;
            }
        }
    }
    for (uint32 g = 0; g < level->GroupCount(); ++g) {
        if (level->PointInGroupBounds(m_origin, g)) {
            m_group = int32(g);
            return;
        }
    }
    // No group contains the position, so the particle has left the world. The death entry has to
    // fire before the removal.
    FireImpactEntry(PARTICLE_ENTRY_DEATH);
    Remove();
    m_parent.Release();
}

// Handles the hit of one step. True means the particle was removed; on false it lives on, with
// position, group and velocity already settled.
bool zadParticle::CollideMoveHit(const zadVec3& start, const zadVec3& end, const zadCorvathTraceResult& trace)
{
    // What the particle needs may change from here on (its rotation step, a bounce, the entries).
    m_tickPlan = 0;
    const zadParticleDefinition& d = *m_pInfo;
    // A particle younger than minReflectLifeTime is mirrored instead of reacting: no entry fires
    // and no bounce is counted.
    if (d.minReflectLifeTime > 0.0f && GetAge() < d.minReflectLifeTime) {
        const zadVec3 n = trace.m_hitPlane.Normal();
        // Mirrors the velocity: (0, 3, -4) against a normal of (0, 0, 1) becomes (0, 3, 4).
        m_velocity -= n * (2.0f * m_velocity.Dot(n));
        m_direction -= n * (2.0f * m_direction.Dot(n));
        m_direction = ParticlePhysicsNormalised(m_direction);
        m_origin = end;
    } else {
        zadCorvathParticleObject* hitProxy = zadObject::Cast<zadCorvathParticleObject>(trace.m_pHitObject);
        zadCorvathObject* actor = nullptr;
        bool proxyHit = false;
        zadVec3 hitPoint = trace.m_hitPoint;
        if (hitProxy != nullptr && trace.m_pHitObject != hitProxy) {
            hitProxy = nullptr;
        }
        // When the trace ends beyond the proxy's centre, the particle went through the proxy: the
        // hit is taken at the end of the step and, further down, the flight direction stands in
        // for the surface normal. Squared distances are enough for the comparison.
        if (hitProxy != nullptr && trace.m_hitPoint.DistanceSq(start) > hitProxy->m_origin.DistanceSq(start)) {
            actor = hitProxy;
            proxyHit = true;
            hitPoint = end;
            m_group = zadCorvathCollision::GroupAfterMove(start, end, m_group);
        } else {
            m_group = zadCorvathCollision::GroupAfterMove(start, trace.m_hitPoint, m_group);
            m_origin = trace.m_hitPoint;
            // From here a null actor means the hit is treated as a wall or floor. That holds for
            // the world itself, solid objects and flagged background parts.
            zadCorvathBGObject* background = zadObject::Cast<zadCorvathBGObject>(trace.m_pHitObject);
            zadCorvathObject* shooter = zadObject::Cast<zadCorvathObject>(m_owner.Get());
            if (background != nullptr && !trace.m_bComponentHit && shooter != nullptr) {
                // A shot into a flagged part of a background object: the object takes the
                // weapon's damage, and the particle meets it as a wall or a floor.
                background->OnHit(shooter, 0, ParticlePhysicsShotDamage(*this));
            } else if (trace.m_pHitObject != nullptr &&
                       (trace.m_pHitObject->m_objectFlags & kParticlePhysicsSolidObject) == 0) {
                // An object hit; a hit on a component of its model fires the surface entry.
                actor = trace.m_pHitObject;
            }
        }
        if (actor != nullptr) {
            zadVec3 n = proxyHit ? ParticlePhysicsNormalised(end - start) : trace.m_hitPlane.Normal();
            m_rotationStep *= d.groundFriction;
            if (proxyHit) {
                // No surface plane fits a pass through the proxy, so the plane is laid through its
                // origin.
                m_hitPlane = zadVec4(n.x, n.y, n.z, -n.Dot(actor->m_origin));
            } else {
                m_hitPlane = zadVec4(n.x, n.y, n.z, trace.m_hitPlane.d);
            }
            zadQuat orientation;
            if (d.bReflectChildParticles) {
                // The factor is 3 where a mirror uses 2: a speed of -4 along the normal becomes
                // +8, so the children lean closer to the normal than a true reflection.
                zadVec3 r = m_velocity - n * (3.0f * m_velocity.Dot(n));
                orientation = ParticlePhysicsRotationBetween(ParticlePhysicsNormalised(r), kParticlePhysicsForward);
            } else {
                orientation = ParticlePhysicsRotationBetween(n, kParticlePhysicsForward);
            }
            // Response 1 ends the particle on the hit. For a background object the wall response
            // is asked, for other objects the actor response.
            const bool die = zadObject::Cast<zadCorvathBGObject>(actor) != nullptr ? d.onCollideWall == 1
                                                                                   : d.onCollideActor == 1;
            // A dying particle is moved first, so its entries take place at the hit point. After a
            // pass through a proxy it still stands at its old position here.
            if (die) {
                m_origin = hitPoint;
            }
            // The entry fires before Bounce, while the velocity is still the incoming one, and
            // before Remove, after which nothing would fire.
            FireImpactEntryAt(actor, trace.m_bComponentHit ? PARTICLE_ENTRY_SURFACE : PARTICLE_ENTRY_ACTOR,
                              orientation, -2);
            Bounce(d.onCollideActor, n, hitPoint, true);
            if (die) {
                Remove();
                return true;
            }
            // Bounce may have removed the particle itself, on its last bounce or for being too
            // slow.
            if (m_bRemoved) {
                return true;
            }
            m_origin = hitPoint;
        } else {
            const zadVec3 n = trace.m_hitPlane.Normal();
            // A normal that leans most along z takes the floor's settings, any other the wall's.
            const bool floor = n.MajorAxis() == 2;
            const bool quiet = floor ? d.bNoGroundSpawn : d.bNoWallSpawn;
            // A quiet surface skips the whole reaction: no entry, no bounce, and no removal even
            // for response 1.
            if (!quiet) {
                const int32 response = floor ? d.onCollideFloor : d.onCollideWall;
                m_rotationStep *= d.groundFriction;
                m_hitPlane = zadVec4(n.x, n.y, n.z, trace.m_hitPlane.d);
                zadQuat orientation;
                if (d.bReflectChildParticles) {
                    zadVec3 r = m_velocity - n * (3.0f * m_velocity.Dot(n));
                    orientation =
                        ParticlePhysicsRotationBetween(ParticlePhysicsNormalised(r), kParticlePhysicsForward);
                } else {
                    orientation = ParticlePhysicsRotationBetween(ParticlePhysicsNormalised(n),
                                                                 kParticlePhysicsForward);
                }
                FireImpactEntryAt(nullptr, PARTICLE_ENTRY_SURFACE, orientation, -2);
                Bounce(response, n, trace.m_hitPoint, false);
                if (response == 1) {
                    Remove();
                    return true;
                }
                if (m_bRemoved) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Changes the velocity by the response: 2 and 5 slide with friction, 4 slides at full speed, 3 and
// 6 bounce, 7 leaves it alone, 8 stops and starts the rewind, and the others stop. It may remove
// the particle, so callers test for that afterwards.
void zadParticle::Bounce(int32 response, const zadVec3& normal, const zadVec3& hitPoint, bool noDecal)
{
    const zadParticleDefinition& d = *m_pInfo;
    const zadVec3 start = m_prevOrigin;
    // The splat below needs the incoming velocity, which the switch is about to change.
    m_impactVelocity = m_velocity;
    const float f = normal.MajorAxis() == 2 ? d.groundFriction : d.airFriction;
    float e = d.bounceEnergy;
    if (d.bounceEnergyRandom != 0.0f) {
        e += zadMath::RandFloat() * d.bounceEnergyRandom;
    }
    // A slow particle, below about 4.1 units per step, ends here instead of bouncing ever lower.
    // Response 6 has no such test, nor does a bounce energy of 1 or more.
    if (response == 3 && e < 1.0f && m_velocity.UnitSq() < 16.777218f) {
        FireImpactEntry(PARTICLE_ENTRY_DEATH);
        Remove();
        return;
    }
    zadVec3& v = m_velocity;
    switch (response) {
    case 2:
    case 5:
        // Removes slightly more than the part going into the surface, which leaves a small push
        // away from it: with normal z, a z speed of -5 becomes 0.12 before friction.
        v = (v - normal * (1.024f * v.Dot(normal))) * f;
        break;
    case 4: {
        const zadVec3 t = v - normal * (1.001f * v.Dot(normal));
        const float tl = t.Unit();
        if (tl != 0.0f) {
            // The slide gets the full speed back: (3, 0, -4) on a floor keeps mostly its x part,
            // stretched from 3 to 5. Without any slide there is nothing to stretch.
            v = t * (v.Unit() / tl);
        }
        break;
    }
    case 3:
    case 6:
        // With an energy of 0.5, a speed of -4 along the normal comes back as +2; an energy of 1
        // is a full mirror and 0 leaves no rebound.
        v = v - normal * ((e + 1.0f) * v.Dot(normal));
        // A bounce that leaves no speed keeps its direction.
        if (v.UnitSq() != 0.0f) {
            m_direction = ParticlePhysicsNormalised(v);
        }
        // Friction comes after the direction is taken, so a friction of 0 stops the particle
        // without losing its facing.
        v = v * f;
        // A count of 1 ends the particle at this bounce; 0 or less is not counted down and bounces
        // without limit.
        if (m_bouncesLeft >= 1) {
            --m_bouncesLeft;
            if (m_bouncesLeft == 0) {
                // Removed, but the last bounce still leaves its splat.
                FireImpactEntry(PARTICLE_ENTRY_DEATH);
                Remove();
            }
        }
        break;
    case 7:
        break;
    case 8:
        v = zadVec3();
        // From the next step on, this flag makes Move call Rewind.
        m_flags |= PF_REWIND;
        break;
    default:
        // Response 1 comes here too: the particle stops, and CollideMoveHit removes it afterwards.
        v = zadVec3();
        break;
    }
    // A blood splat where the step would have gone at least 4 units into the surface.
    if (!d.bMakeBloodSplats || noDecal || normal.Dot(start + m_impactVelocity) - normal.Dot(hitPoint) > -4.0f) {
        return;
    }
    zadVec3 into = m_impactVelocity;
    const float lengthSq = into.UnitSq();
    if (lengthSq > 0.0f) {
        into *= 1.0f / std::sqrt(lengthSq);
    }
    zadQuat q;
    q.RotationBetween(into, zadVec3(0.0f, 1.0f, 0.0f));
    const float w = 2.0f * m_scale.z * m_scale.x;
    const float h = 2.0f * m_scale.z * m_scale.y;
    // The diagonal of the splat is the lift off the surface, and twice that is the depth handed
    // over: a splat of 6 by 8 gives 10 and 20.
    const float depth = std::sqrt(w * w + h * h);
    // A random turn in 10000 steps, from half a turn one way to just short of half a turn the
    // other way. The unsigned cast keeps the remainder from being negative.
    const float spin = float(uint32(zadMath::Rand()) % 10000u) * 0.0001f;
    AddDeferredDecal(hitPoint + normal * depth, q, 3.1415927f * (1.0f - 2.0f * spin), w, h, 2.0f * depth);
}

// Turns a seeker towards its target by a limited angle per call. The target is the owner's held
// object or, failing that, one found in the particle's group.
void zadParticle::UpdateHoming()
{
    const zadParticleDefinition& d = *m_pInfo;
    zadGameObject* owner = m_owner.Get();
    if (owner == nullptr || !d.bProjectile || d.maxAngleChangePerFrame == 0.0f || GetAge() < d.delayBeforeAiming) {
        return;
    }
    // The lock is decided anew on each call that gets this far; without a target the particle
    // stays unlocked.
    m_flags &= uint16(~PF_LOCKED);
    zadCorvathObject* target = nullptr;
    // A held object is the target outright, without search, cone or line of sight. If it is of the
    // wrong kind the particle flies straight on instead of searching.
    if (zadGameObject* held = owner->GetHeldObject()) {
        target = zadObject::Cast<zadCorvathObject>(held);
        if (target == nullptr) {
            return;
        }
    } else if (zadCorvathObject* shooter = zadObject::Cast<zadCorvathObject>(owner)) {
        zadCorvathLevel* level = ParticlePhysicsLevel();
        if (level == nullptr || m_group < 0 || uint32(m_group) >= level->GroupCount()) {
            return;
        }
        // viewCone is in degrees to either side of the flight direction: 45 accepts a cosine from
        // about 0.707. Without a secondary weapon the half angle is pi and the cosine -1, so every
        // bearing passes.
        const float cone = m_pSecondaryWeapon != nullptr ? float(m_pSecondaryWeapon->viewCone) * kParticlePhysicsPi / 180.0f
                                                         : kParticlePhysicsPi;
        const float c = std::cos(cone);
        zadPuppet* ownerShip = zadObject::Cast<zadPuppet>(shooter);
        zadGameMode* mode = GameInstance().GetGameModeObject();
        const bool team = ownerShip != nullptr && mode != nullptr && mode->IsTeamGame();
        float bestDot = -1e30f;
        float bestDist = 1e30f;
        zadCorvathGroupObjectIterator it(level->m_groups[uint64(m_group)]);
        while (zadCorvathObject* object = it.Next()) {
            // Its own proxy is left out, or the particle would chase itself.
            if (object == shooter || object == m_proxy.Get() || object->IsRemoved() ||
                (object->m_objectFlags & (kParticlePhysicsNoCollision | kParticlePhysicsSolidObject)) != 0) {
                continue;
            }
            zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(object);
            zadPuppet* ship = zadObject::Cast<zadPuppet>(object);
            zadCorvathParticleObject* proxy = zadObject::Cast<zadCorvathParticleObject>(object);
            if (enemy == nullptr && ship == nullptr && proxy == nullptr) {
                continue;
            }
            if (team && ship != nullptr && ship->m_pOwner != nullptr && ownerShip->m_pOwner != nullptr &&
                ship->m_pOwner->m_nTeam == ownerShip->m_pOwner->m_nTeam) {
                continue;
            }
            // Enemies are targets only for shots owned by a ship, so an enemy's seeker does not
            // turn on other enemies.
            if (enemy != nullptr && (!enemy->IsTargetable() || ownerShip == nullptr)) {
                continue;
            }
            if (proxy != nullptr && proxy->GetParticle() != nullptr) {
                continue;
            }
            const zadVec3 to = object->m_origin - m_origin;
            const float dot = m_direction.Dot(ParticlePhysicsNormalised(to));
            const float dist = to.Unit();
            // A candidate replaces the best one only when it is both closer to the flight
            // direction and nearer. A cone of 0 degrees has a cosine of 1 and sets no limit. The
            // trace comes last, for those who pass.
            if ((c == 1.0f || dot >= c) && dot > bestDot && dist < bestDist) {
                zadCorvathTraceResult trace;
                if (!zadCorvathCollision::TraceLine(trace, m_origin, object->m_origin, m_group, nullptr,
                                                    zadCorvathCollision::kTraceWorldOnly, nullptr)) {
                    target = object;
                    bestDot = dot;
                    bestDist = dist;
                }
            }
        }
    }
    if (target == nullptr) {
        return;
    }
    // The incoming-missile beep of a local ship.
    if (m_pSecondaryWeapon != nullptr && (m_pSecondaryWeapon->flags & SECONDARY_NOINCOMING) == 0) {
        zadPuppet* ship = zadObject::Cast<zadPuppet>(target);
        if (ship != nullptr && GameInstance().IsLocalPuppet(ship)) {
            zadGame::cIncomingBeep->ReportIncoming(m_origin.Distance(target->m_origin));
        }
    }
    const zadVec3 t = ParticlePhysicsNormalised(target->m_origin - m_origin);
    float cosine = m_direction.Dot(t);
    // Rounding can bring the product of two unit vectors just past 1, where acos has no result.
    cosine = std::fmin(1.0f, std::fmax(-1.0f, cosine));
    const float angle = std::acos(cosine);
    if (std::fabs(angle) <= kParticlePhysicsLockAngle) {
        m_flags |= PF_LOCKED;
    }
    if (zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(target)) {
        zadGame::cEnemyParticleLinks->OnMissileLocked(*enemy, m_origin);
    }
    const float m = d.maxAngleChangePerFrame;
    const zadQuat from = ParticlePhysicsRotationBetween(m_direction, kParticlePhysicsForward);
    const zadQuat to = ParticlePhysicsRotationBetween(t, kParticlePhysicsForward);
    // Takes the share of the turn that the limit allows: an angle of 0.5 with a limit of 0.1 goes
    // a fifth of the way. Within the limit the turn is completed, and an angle of 0 is not divided
    // by.
    const zadQuat q = from.Slerp(to, angle > m ? m / angle : 1.0f);
    zadMatrix rot;
    rot.FromQuat(q);
    m_direction = zadVec3(rot.m[1][0], rot.m[1][1], rot.m[1][2]);
    // The speed is set back to the definition's, so changes from friction or gravity do not last
    // in a particle that is steering.
    m_velocity = m_direction * d.velocity;
}

// Sets off a mine when something living comes near in plain view, and tells the nearest enemy
// about it. Decided on the authoritative machine alone.
void zadParticle::UpdateProximity()
{
    zadCorvathLevel* level = ParticlePhysicsLevel();
    if (!Particle_IsAuthoritative() || level == nullptr || m_group < 0 || uint32(m_group) >= level->GroupCount()) {
        return;
    }
    zadGameObject* owner = m_owner.Get();
    zadCorvathParticleObject* ownProxy = m_proxy.Get();
    const float age = GetAge();
    bool triggered = false;
    zadCorvathEnemy* nearest = nullptr;
    float nearestSq = 1e30f;
    zadCorvathGroupObjectIterator it(level->m_groups[uint64(m_group)]);
    while (zadCorvathObject* object = it.Next()) {
        if (object->IsRemoved() || !object->IsTargetable() || (object->m_objectFlags & 0x20100) != 0 ||
            !object->m_bAlive || object == ownProxy || zadObject::Cast<zadCorvathParticleObject>(object) != nullptr) {
            continue;
        }
        // Counts just objects in groups at a sound distance of 0 from the particle's own group.
        if (object->m_group < 0 || level->GetGroupSoundDistance(uint32(m_group), uint32(object->m_group)) != 0.0f) {
            continue;
        }
        // The owner does not set off its own particle until it has reached an age of 150.
        if (object == owner && age < 150.0f) {
            continue;
        }
        const float distanceSq = object->m_origin.DistanceSq(m_origin);
        // 200 units squared.
        if (distanceSq > 40000.0f) {
            continue;
        }
        if (zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(object)) {
            // Noted before the sight trace, so the nearest enemy is told of the particle even with
            // a wall between them.
            if (distanceSq < nearestSq) {
                nearest = enemy;
                nearestSq = distanceSq;
            }
        }
        zadCorvathTraceResult trace;
        if (!zadCorvathCollision::TraceLine(trace, m_origin, object->m_origin, m_group, ownProxy,
                                            zadCorvathCollision::kTraceWorldOnly, nullptr)) {
            // The loop goes on after a trigger, because a nearer enemy may still follow.
            triggered = true;
        }
    }
    if (nearest != nullptr) {
        const float radius = (nearest->m_bounds.max - nearest->m_bounds.min).Unit() * 0.5f;
        const float reach = radius * 2.0f + 200.0f;
        if (nearestSq <= reach * reach) {
            zadGame::cEnemyParticleLinks->ReportIncomingProjectile(*nearest, *this, nearestSq);
        }
    }
    if (triggered) {
        // The particle is not removed here; it is left to end through its lifetime.
        m_lifetime = -1.0f;
    }
}

// Changes the velocity of ships and targetable enemies in a ring around the particle: a positive
// strength draws them in, a negative one pushes them away.
void zadParticle::GravityWave(float radius, float strength, int32 group, int32 collisionType, zadGameObject* owner)
{
    zadCorvathLevel* level = ParticlePhysicsLevel();
    if (level == nullptr || group < 0 || uint32(group) >= level->GroupCount()) {
        return;
    }
    zadCorvathGroupObjectIterator it(level->m_groups[uint64(group)]);
    while (zadCorvathObject* object = it.Next()) {
        if ((object->m_objectFlags & kParticlePhysicsNoCollision) != 0 || object->IsRemoved()) {
            continue;
        }
        if (object->m_group < 0 || level->GetGroupSoundDistance(uint32(group), uint32(object->m_group)) != 0.0f) {
            continue;
        }
        zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(object);
        if (enemy == nullptr && zadObject::Cast<zadPuppet>(object) == nullptr) {
            continue;
        }
        // The owner is spared unless collisionType is -1, the value GetCollisionType gives a
        // particle without a weapon.
        if ((collisionType != -1 && object == owner) || (enemy != nullptr && !enemy->IsTargetable())) {
            continue;
        }
        const zadVec3 to = object->m_origin - m_origin;
        const float d = to.Unit();
        // The ring for a radius of 800 runs from 175 to 875 units. The inner edge leaves out
        // objects close to the centre, and with a radius of 0 or more keeps the division by d away
        // from zero.
        if (d >= radius + 75.0f || d <= radius * 0.125f + 75.0f) {
            continue;
        }
        zadCorvathTraceResult trace;
        if (zadCorvathCollision::TraceLine(trace, m_origin, object->m_origin, group, nullptr,
                                           zadCorvathCollision::kTraceWorldOnly, nullptr)) {
            continue;
        }
        // The pull fades towards the outer edge: with strength 40, radius 925 and an object 500
        // units away, each call adds 5 units of speed towards the particle.
        object->m_velocity -= (to / d) * (0.25f * strength * (1.0f - d / (radius + 75.0f)));
    }
}

// Fires an entry that has no surface to take its orientation from, using the flight direction
// instead. Does nothing for a removed particle, so callers fire before they remove.
void zadParticle::FireImpactEntry(int32 entry)
{
    if (m_bRemoved || m_pInfo == nullptr || entry < 0 || entry >= kParticleImpactEntries) {
        return;
    }
    // The orientation only turns the entry's effect: an entry without one (most active entries, fired
    // every tic) skips the trigonometry, and an entry with nothing at all does nothing.
    const zadParticleImpactInfo& info = m_pInfo->onImpact[entry];
    if (info.particle.IsEmpty()) {
        if (info.soundSfx >= 0 || Particle_GetEventHandler(info.eventID) != nullptr) {
            FireImpactEntryAt(nullptr, entry, zadQuat(), -9);
        }
        return;
    }
    float yaw = 0.0f;
    // A vertical direction has no heading, so the yaw stays 0.
    if (m_direction.x != 0.0f || m_direction.y != 0.0f) {
        yaw = std::atan2(m_direction.x, m_direction.y);
    }
    const float pitch = m_direction.ToPitch();
    // Half angles, as a quaternion needs them; the components below combine the pitch and yaw
    // turns into one rotation.
    const float s = std::sin(-pitch / 2.0f);
    const float c = std::cos(-pitch / 2.0f);
    const float sy = std::sin(yaw / 2.0f);
    const float cy = std::cos(yaw / 2.0f);
    zadQuat q = zadQuat::FromComponents(s * cy, -s * sy, c * sy, c * cy);
    q.Normalize();
    // -9 stands for the particle's own alignment.
    FireImpactEntryAt(nullptr, entry, q, -9);
}

void zadParticle::FireImpactEntryAt(zadGameObject* hitObject, int32 entry, const zadQuat& orientation, int32 alignment)
{
    // An entry's event may change the particle (the blast grows its size): its tic plan is decided
    // again.
    m_tickPlan = 0;
    // Tested again because the collision code calls this directly, without going through
    // FireImpactEntry.
    if (m_bRemoved || m_pInfo == nullptr || entry < 0 || entry >= kParticleImpactEntries) {
        return;
    }
    zadCorvathObject* eventObject = zadObject::Cast<zadCorvathObject>(hitObject);
    // A hit on a ship shows and sounds like the surface entry, while the event further down still
    // comes from the entry asked for, so the damage is not swapped.
    const int32 used = zadObject::Cast<zadPuppet>(hitObject) != nullptr ? PARTICLE_ENTRY_SURFACE : entry;
    const zadParticleImpactInfo& info = m_pInfo->onImpact[used];
    if (!info.particle.IsEmpty()) {
        // Effects of the active entry are never networked; those of other entries leave that to
        // their definitions.
        SpawnImpactParticle(info.particle, orientation, uint16((m_flags & 0x198) | PF_IMPACT),
                            alignment == -9 ? m_alignment : alignment,
                            used == PARTICLE_ENTRY_ACTIVE ? PARTICLE_NET_NEVER : PARTICLE_NET_DECIDE);
    }
    // PF_SILENT mutes the sound alone; the effect and the event still happen.
    if (info.soundSfx >= 0 && (m_flags & PF_SILENT) == 0) {
        zadGame::cSFX->PlaySound(info.soundSfx, 1.0f, nullptr, &m_origin, 0, -1.0f);
    }
    const zadParticleImpactInfo& event = m_pInfo->onImpact[entry];
    if (zadParticleEventHandler handler = Particle_GetEventHandler(event.eventID)) {
        zadParticleEventParams params;
        params.primaryWeapon = m_pPrimaryWeapon;
        params.secondaryWeapon = m_pSecondaryWeapon;
        params.powerLevel = m_powerLevel;
        params.charge = m_weaponCharge;
        for (int32 i = 0; i < 8; ++i) {
            params.params[i] = event.params[i];
        }
        // The handler runs last, since it may change the particle that the effect and sound were
        // made from.
        handler(*this, eventObject, params);
    }
}

zadParticle* zadParticle::SpawnImpactParticle(const zadStr& effect, const zadQuat& orientation, uint16 flags,
                                              int32 alignment, int32 netMode)
{
    // The sprite's own offset: a sprite drawn turned by its rotation stands off its position.
    float dx = 0.0f;
    float dy = 0.0f;
    // Only a sprite has this offset; with a model both parts stay 0 and the effect starts at the
    // particle's origin.
    if (m_pInfo->model.Get() == nullptr) {
        dx = m_rotation.y;
        dy = m_rotation.x;
    }
    const float r = m_rotation.z;
    // Turns the offset by the sprite's roll: without roll, a dx of 2 and a dy of 3 give (0, -2,
    // -3) in the particle's frame.
    const zadVec3 local(dy * std::sin(-r), -dx, -dy * std::cos(-r));
    zadMatrix m;
    m.FromQuat(m_orientation);
    // The rows of the orientation matrix carry the local offset into the world.
    const zadVec3 point = m_origin + zadVec3(local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0],
                                             local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1],
                                             local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2]);
    // The new effect takes over owner, velocity, group and tint, and has this particle as its
    // parent.
    return zadGame::cParticles->Spawn(effect, m_owner.Get(), m_velocity, point, orientation, m_group, this, alignment,
                                      uint32(flags | (m_flags & 0x198) | PF_IMPACTCHILD), m_tint, netMode);
}
