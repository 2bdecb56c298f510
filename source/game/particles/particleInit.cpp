// The spawn set-up of a particle: the definition's keys turned into its starting state, with
// every random draw in a fixed order (the shared generator makes the order part of the result),
// the placement at its spawn offset with the world check, and the weapon link (the definition's
// weapon, else the owner's: a ship's pilot's current weapons, an enemy's or a spot effect's
// weapons) and proxy actor.
#include "game/corvathCollision.h"
#include "game/corvathGame.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/game.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathSpotFX.h"
#include "game/model/vertexLight.h"
#include "game/trails/trailManager.h"
#include "game/particles/particle.h"
#include "game/particles/particleLaser.h"
#include "game/particles/particleLinks.h"
#include "game/enemy/corvathEnemy.h"
#include "game/particles/particleManagerLocal.h"
#include "game/player/player.h"
#include "game/player/playerWeapons.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kParticleInitTwoPi = 6.28318530717958647692f;

// The rotation matrix of a spawn orientation. A spawn's instances share their orientation, so the
// matrix of the last one asked for is kept (game thread only) and given back for the same bits:
// the same matrix FromQuat makes, without making it again.
const zadMatrix& ParticleInitFrameOf(const zadQuat& orientation)
{
    static zadQuat sLastOrientation;
    static zadMatrix sLastFrame;
    static bool sHaveFrame = false;
    if (!sHaveFrame || std::memcmp(&sLastOrientation, &orientation, sizeof(zadQuat)) != 0) {
        sLastFrame.FromQuat(orientation);
        sLastOrientation = orientation;
        sHaveFrame = true;
    }
    return sLastFrame;
}

// The engine generator's draws, stepped here as zadMath::RandFloat and zadMath::Rand step it (the
// same values in the same order): inline, a set-up's run of some thirty draws keeps the seed in a
// register instead of calling out and going through memory for each.
inline float ParticleInitRandFloat()
{
    return float(zadMath::Fold15(zadMath::StepSeed())) * (1.0f / 32768.0f);
}

inline int32 ParticleInitRand()
{
    return int32(zadMath::Fold15(zadMath::StepSeed()));
}

[[gnu::always_inline]] inline float ParticleInitSpread(float base, float range)
{
    return base + ParticleInitRandFloat() * range;
}

[[gnu::always_inline]] inline zadVec3 ParticleInitSpread(const zadVec3& base, const zadVec3& range)
{
    zadVec3 v;
    v.x = ParticleInitSpread(base.x, range.x);
    v.y = ParticleInitSpread(base.y, range.y);
    v.z = ParticleInitSpread(base.z, range.z);
    return v;
}

[[gnu::always_inline]] inline zadVec2 ParticleInitSpread(const zadVec2& base, const zadVec2& range)
{
    zadVec2 v;
    v.x = ParticleInitSpread(base.x, range.x);
    v.y = ParticleInitSpread(base.y, range.y);
    return v;
}

// base + 0..range (range > 0) or 0..range (range <= 0), in 64 bits so that no range overflows;
// the result is kept within int32.
int32 ParticleInitIntSpread(int32 base, int32 range)
{
    // The draw is below 32 768: a wider span leaves it as it is, a narrower one takes a 32-bit
    // remainder (the value of the 64-bit one).
    const uint32 v = uint32(ParticleInitRand());
    const int64 span = range > 0 ? int64(range) + 1 : 1 - int64(range);
    const int64 m = span > 0x7FFF ? int64(v) : int64(v % uint32(span));
    int64 r = range > 0 ? m : -m;
    int64 result = int64(base) + r;
    if (result > INT32_MAX) {
        result = INT32_MAX;
    } else if (result < INT32_MIN) {
        result = INT32_MIN;
    }
    return int32(result);
}

zadVec3 ParticleInitRow(const zadMatrix& m, int32 row)
{
    return zadVec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// p times the rotation and translation rows of m.
zadVec3 ParticleInitTransform(const zadMatrix& m, const zadVec3& p)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// std::fmax and std::fmin (a NaN gives way to the other value), written out so that they compile
// inline rather than as library calls.
float ParticleInitMax(float a, float b)
{
    if (std::isnan(b)) {
        return a;
    }
    if (std::isnan(a)) {
        return b;
    }
    return a < b ? b : a;
}

float ParticleInitMin(float a, float b)
{
    if (std::isnan(b)) {
        return a;
    }
    if (std::isnan(a)) {
        return b;
    }
    return b < a ? b : a;
}

int32 ParticleInitClampByte(int32 v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The colour jitter with the particle's three amounts (signed bytes), not all 0.
zadVec3 ParticleInitJitter(const zadVec3& colour, int32 hue, int32 sat, int32 bri)
{
    // Black (the default second colour) stays black: with any amount not 0, every step below
    // turns a zero component (either sign) into +0.
    if (colour.x == 0.0f && colour.y == 0.0f && colour.z == 0.0f) {
        return zadVec3();
    }
    float c[3] = {colour.x * 255.0f, colour.y * 255.0f, colour.z * 255.0f};
    if (hue != 0) {
        const int32 a = hue;
        const float s = float(85 - std::abs(a) > 0 ? 85 - std::abs(a) : 0) * 100.0f / 85.0f;
        const float n = float(a < -85 ? 170 + a : (a <= 0 ? -a : 0)) * 100.0f / 85.0f;
        const float p = float(a > 85 ? 170 - a : (a >= 0 ? a : 0)) * 100.0f / 85.0f;
        const float r = s * c[0] + p * c[1] + n * c[2];
        const float g = s * c[1] + n * c[0] + p * c[2];
        const float b = s * c[2] + n * c[1] + p * c[0];
        const float newMax = ParticleInitMax(r, ParticleInitMax(g, b));
        const float oldMax = ParticleInitMax(c[0], ParticleInitMax(c[1], c[2]));
        if (newMax != 0.0f) {
            const float k = oldMax / newMax;
            c[0] = r * k;
            c[1] = g * k;
            c[2] = b * k;
        }
        for (float& v : c) {
            v = ParticleInitMin(255.0f, ParticleInitMax(0.0f, v));
        }
    }
    if (sat != 0) {
        const int32 m = int32(ParticleInitMax(c[0], ParticleInitMax(c[1], c[2])));
        for (float& v : c) {
            v = float(ParticleInitClampByte((int32(v) * (100 - sat) + m * sat) / 100));
        }
    }
    if (bri != 0) {
        for (float& v : c) {
            v = float(ParticleInitClampByte((int32(v) * (100 - bri)) / 100));
        }
    }
    return zadVec3(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
}

// ParticleInitJitter with all three amounts 0: the same arithmetic, inline.
inline zadVec3 ParticleInitUnjittered(const zadVec3& colour)
{
    return zadVec3(colour.x * 255.0f / 255.0f, colour.y * 255.0f / 255.0f, colour.z * 255.0f / 255.0f);
}

int32 ParticleInitSignedByte(int32 v)
{
    return int32(int8(uint8(uint32(v) & 0xFFu)));
}

void ParticleInitWeaponLink(zadParticle& p)
{
    const zadParticleDefinition& d = *p.m_pInfo;
    if (d.primaryWeaponID >= 0) {
        p.m_pPrimaryWeapon = zadPrimaryWeaponDefinition::FindByWeaponID(d.primaryWeaponID);
        if (p.m_pPrimaryWeapon != nullptr) {
            p.m_flags |= PF_PRIMARY;
        }
    } else if (d.secondaryWeaponID >= 0) {
        p.m_pSecondaryWeapon = zadSecondaryWeaponDefinition::FindByWeaponID(d.secondaryWeaponID);
        if (p.m_pSecondaryWeapon != nullptr) {
            p.m_flags |= PF_SECONDARY;
        }
    }
    zadGameObject* owner = p.m_owner.Get();
    if (owner == nullptr || (p.m_flags & (PF_PRIMARY | PF_SECONDARY)) == 0) {
        return;
    }
    if (d.onCollideWall == 0 && d.onCollideFloor == 0 && d.onCollideActor == 0) {
        p.m_flags &= uint16(~(PF_PRIMARY | PF_SECONDARY));
        return;
    }
    if (p.m_pPrimaryWeapon != nullptr || p.m_pSecondaryWeapon != nullptr) {
        return;
    }
    if (zadPuppet* ship = zadObject::Cast<zadPuppet>(owner)) {
        zadPlayer* player = ship->m_pOwner;
        if (player == nullptr) {
            return;
        }
        int32 level = player->m_byPowerLevel;
        if (level >= 3) {
            static bool sWarned = false;
            if (!sWarned) {
                sWarned = true;
                zadPlatform::cApp->Warning("zadParticle::Spawn: power level %d is above 2; 2 is used\n", level);
            }
            level = 2;
        }
        p.m_powerLevel = uint8(level);
        if ((p.m_flags & PF_PRIMARY) != 0) {
            if (zadCorvathPrimaryWeapon* weapon = player->CurrentPrimary()) {
                p.m_pPrimaryWeapon = weapon->WeaponInfo();
                if (d.bPropagateWeaponCharge) {
                    p.m_weaponCharge = weapon->m_fCharge;
                }
            }
        }
        if ((p.m_flags & PF_SECONDARY) != 0) {
            if (zadCorvathSecondaryWeapon* weapon = player->CurrentSecondary()) {
                p.m_pSecondaryWeapon = weapon->WeaponInfo();
            }
        }
    } else if (zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(owner)) {
        // An enemy's shots and a spot effect's weapon display carry the owner's weapon of the
        // kind they were fired with, as a ship's carry its pilot's.
        if ((p.m_flags & PF_PRIMARY) != 0) {
            p.m_pPrimaryWeapon = enemy->m_pPrimaryWeapon;
        }
        if ((p.m_flags & PF_SECONDARY) != 0) {
            p.m_pSecondaryWeapon = enemy->m_pSecondaryWeapon;
        }
    } else if (zadCorvathSpotFX* spot = zadObject::Cast<zadCorvathSpotFX>(owner)) {
        if ((p.m_flags & PF_PRIMARY) != 0) {
            p.m_pPrimaryWeapon = spot->m_pPrimaryWeaponDef;
        }
        if ((p.m_flags & PF_SECONDARY) != 0) {
            p.m_pSecondaryWeapon = spot->m_pSecondaryWeaponDef;
        }
    }
}

void ParticleInitProxy(zadParticle& p)
{
    const zadSecondaryWeaponInfo* weapon = p.m_pSecondaryWeapon;
    if (weapon == nullptr || (weapon->flags & SECONDARY_CANBESHOT) == 0 || (p.m_flags & PF_NOCOLLIDE) != 0 ||
        p.m_pInfo->onCollideActor == 0) {
        return;
    }
    zadObject* object = zadCorvathParticleObject::StaticClass().Create();
    zadCorvathParticleObject* proxy = zadObject::Cast<zadCorvathParticleObject>(object);
    if (proxy == nullptr) {
        zadPlatform::cApp->Error("zadObject::ConstructObject: could not construct object (\"%s\")\n",
                                 "zadCorvathParticleObject");
    }
    proxy->m_origin = p.m_origin;
    proxy->m_radius = weapon->weaponClass == 1 ? 32.0f : 37.5f;
    proxy->m_health = weapon->shield > 1.0f ? weapon->shield : 1.0f;
    proxy->UpdateBounds();
    proxy->m_group = p.m_group;
    proxy->LinkToGroups();
    proxy->Spawn();
    proxy->SetHeldObject(&p);
    p.m_proxy = proxy;
}

// The aim of a projectile or a redirected particle.
zadVec3 ParticleInitAim(zadParticle& p)
{
    const zadParticleDefinition& d = *p.m_pInfo;
    const zadVec3 forward = ParticleInitRow(ParticleInitFrameOf(p.m_orientation), 1);
    zadGameObject* owner = p.m_owner.Get();
    zadVec3 aim = forward;
    if (d.bRedirectTargetAim) {
        zadCorvathObject* shooter = zadObject::Cast<zadCorvathObject>(owner);
        if (shooter != nullptr) {
            zadVec3 toward;
            zadCorvathObject* target =
                shooter->FindTargetInCone(p.m_group, p.m_origin, forward, d.maxAngleChangePerFrame, &toward);
            if (target != nullptr) {
                aim = toward;
                if (zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(target)) {
                    zadGame::cEnemyParticleLinks->OnMissileLocked(*enemy, p.m_origin);
                }
            }
        }
    } else if (owner != nullptr) {
        if (zadGameObject* target = owner->GetHeldObject()) {
            aim = target->m_origin - p.m_origin;
            if (zadPuppet* ship = zadObject::Cast<zadPuppet>(target)) {
                if (p.m_pSecondaryWeapon != nullptr && (p.m_pSecondaryWeapon->flags & SECONDARY_NOINCOMING) == 0) {
                    ship->AnnounceIncoming();
                }
            }
        }
    }
    // Without an owner a projectile flies along its spawn orientation.
    if (aim.UnitSq() != 0.0f) {
        aim.Normalize();
    }
    return aim;
}

} // namespace

void zadParticle::Spawn()
{
    m_bRemoved = false;
    Initialise();
    StartInterpolation();
    if (m_pInfo != nullptr) {
        if (!m_pInfo->trail_1.IsEmpty()) {
            zadGame::cTrails->SpawnTrail(m_pInfo->trail_1, this);
        }
        if (!m_pInfo->trail_2.IsEmpty()) {
            zadGame::cTrails->SpawnTrail(m_pInfo->trail_2, this);
        }
    }
    m_nearestViewDist = ParticleManagerLocal().NearestViewDistance(m_origin);
    m_activeLink.AddAfter(ParticleManagerLocal().GetActiveList());
    m_bNetMoving = false;
    m_netSendTimer = 0.0f;
    m_netSentOrigin = m_origin;
    AttachWeaponCamera();
}

void zadParticle::StartLaserAndLight()
{
    if (m_pInfo == nullptr) {
        return;
    }
    if (m_pInfo->pLaserSheet != nullptr) {
        zadCorvathObject* firer = zadObject::Cast<zadCorvathObject>(static_cast<zadObject*>(m_owner.Get()));
        LaserManagerLocal().AddBeam(firer, this, m_pInfo->pLaserSheet);
    }
    if (m_pInfo->bSpawnLight) {
        SpawnLight();
    }
}

void zadParticle::AttachWeaponCamera()
{
    if (m_pInfo != nullptr && m_pInfo->bSetCamera) {
        Camera_GetSecondaryWeaponCamera().Attach(this);
    }
}

void zadParticle::Initialise()
{
    const zadParticleDefinition& d = *m_pInfo;
    zadGameObject* owner = m_owner.Get();
    zadParticle* parent = m_parent.Get();
    // 1. Reset. Only what the steps below may leave as it is: the velocity, start delay,
    // direction, scale and its step, rotation and its step, speed, sine motion, instances, life,
    // frame timer and bounces are all written below, and nothing before reads them.
    m_ownerLastOrigin = zadVec3();
    m_sineOffset = zadVec3();
    m_frame = 0;
    m_chargeWobble = 0.0f;
    m_bAnimReverse = false;
    m_activeTimer = 0.0f;
    m_powerLevel = 0;
    m_pPrimaryWeapon = nullptr;
    m_pSecondaryWeapon = nullptr;
    m_weaponCharge = 0.0f;
    m_pLight = nullptr;
    m_prevOrigin = m_origin;
    if (m_alignment == -2 && parent != nullptr) {
        m_hitPlane = parent->m_hitPlane;
    }
    if (d.bPermanent) {
        m_flags |= PF_PERMANENT;
    }
    m_swooshOwnerId = d.bForwardPropSwoosh && owner != nullptr ? int32(owner->GetObjectID()) : 0;
    // 2. Weapon link.
    ParticleInitWeaponLink(*this);
    // Proxy actor.
    ParticleInitProxy(*this);
    // 3. Spawn sound.
    if (d.spawnSound >= 0) {
        if (zadCorvathObject* source = zadObject::Cast<zadCorvathObject>(owner)) {
            source->PlaySound(d.spawnSound, false, -1.0f);
        }
    }
    // 4. Owner sync.
    if (d.bSyncSourcePosition && owner != nullptr) {
        m_ownerLastOrigin = owner->m_origin;
        if (parent != nullptr && parent->m_pInfo != nullptr && parent->m_pInfo->bSyncSourcePosition) {
            const zadVec3 old = m_origin;
            m_origin += owner->m_origin - parent->m_ownerLastOrigin;
            m_group = zadCorvathCollision::GroupAfterMove(old, m_origin, m_group);
        }
    }
    // 5. Spawn frame.
    zadMatrix frame;
    if (d.bUseSourceOrientation && owner != nullptr) {
        if (zadCorvathObject* object = zadObject::Cast<zadCorvathObject>(owner)) {
            frame = object->m_rotation;
            m_group = object->m_group;
        } else {
            frame.FromQuat(owner->GetRotation());
        }
    } else if (d.bNoDirection) {
        if (m_alignment == -8) {
            frame = ParticleInitFrameOf(m_orientation);
        }
    } else if (d.bProjectile || d.bRedirectTargetAim) {
        frame.FromDirection(ParticleInitAim(*this));
    } else {
        frame = ParticleInitFrameOf(m_orientation);
    }
    // 6. Animation.
    m_bAnimating = d.GetSpriteFrameCount() > 1;
    m_bRestart = false;
    m_frameTimer = d.animSpeed;
    m_instances = d.instances;
    // 7. Start delay.
    if (d.maxDelay < 0) {
        m_startDelay = -float(d.maxDelay);
    } else {
        const uint32 v = uint32(ParticleInitRand());
        m_startDelay = float(v % (uint32(d.maxDelay) + 1u));
    }
    // 8. Life.
    m_lifetime = float(ParticleInitIntSpread(d.frames, d.framesRandom));
    m_tickAccum = 1.0f;
    // 9-13.
    m_scale = ParticleInitSpread(d.scale, d.scaleRandom);
    m_scaleStep = ParticleInitSpread(d.scaleInc, d.scaleIncRandom);
    m_speed = ParticleInitSpread(d.velocity, d.velocityRandom);
    m_bouncesLeft = ParticleInitIntSpread(d.maxBounces, d.maxBouncesRandom);
    m_rotation = ParticleInitSpread(d.rotation, d.rotationRandom);
    m_rotationStep = ParticleInitSpread(d.rotationInc, d.rotationIncRandom);
    m_gravity = ParticleInitSpread(d.gravity, d.gravityRandom);
    // 14. Sine motion.
    m_sinePhase = ParticleInitSpread(d.phase, d.phaseRandom);
    m_sinePhase.x *= kParticleInitTwoPi;
    m_sinePhase.y *= kParticleInitTwoPi;
    m_sineAmplitude = ParticleInitSpread(d.amplitude, d.amplitudeRandom);
    m_sineFreq = ParticleInitSpread(d.frequency, d.frequencyRandom);
    m_sineFreq.x = m_sineFreq.x * kParticleInitTwoPi / 60.0f;
    m_sineFreq.y = m_sineFreq.y * kParticleInitTwoPi / 60.0f;
    // 15. Direction.
    zadVec3 direction = ParticleInitSpread(d.direction, d.directionRandom);
    if (direction.UnitSq() != 0.0f) {
        direction.Normalize();
        m_direction = ParticleInitTransform(frame, direction);
    } else {
        m_direction = zadVec3();
    }
    // 16. Offset.
    SetupOffset(frame);
    // 17, 18. Colours.
    const int32 hueAmount = int32(uint8(d.hueRandom * 255.0f));
    const int32 satAmount = int32(uint8(d.saturationRandom * 255.0f));
    const int32 briAmount = int32(uint8(d.brightnessRandom * 255.0f));
    const int32 hue =
        hueAmount != 0 ? ParticleInitSignedByte(int32(uint32(zadMath::SysRand()) % uint32(2 * hueAmount)) - hueAmount)
                       : 0;
    const int32 sat =
        satAmount != 0 ? ParticleInitSignedByte(int32(uint32(zadMath::SysRand()) % uint32(satAmount))) : 0;
    const int32 bri =
        briAmount != 0 ? ParticleInitSignedByte(int32(uint32(zadMath::SysRand()) % uint32(briAmount))) : 0;
    zadVec3 white, black;
    if (hue == 0 && sat == 0 && bri == 0) {
        // No jitter (most definitions): what ParticleInitJitter gives, the colours through bytes.
        white = ParticleInitUnjittered(d.whiteColor1);
        black = ParticleInitUnjittered(d.blackColor1);
    } else {
        white = ParticleInitJitter(d.whiteColor1, hue, sat, bri);
        black = ParticleInitJitter(d.blackColor1, hue, sat, bri);
    }
    const float alpha = d.fadeInTime != 0 ? 0.0f : 1.0f;
    m_color1 = zadVec4(white.x, white.y, white.z, alpha);
    m_color2 = zadVec4(black.x, black.y, black.z, alpha);
    // 19. Owner scale.
    if (d.bScaleToOwner && owner != nullptr) {
        if (zadCorvathObject* object = zadObject::Cast<zadCorvathObject>(owner)) {
            object->UpdateBounds();
            zadBBox box = object->m_bounds;
            box.min -= object->m_origin;
            box.max -= object->m_origin;
            m_scale.z *= box.Radius() * 0.0625f;
        } else {
            m_scale.z *= owner->m_scale.Unit();
        }
    }
    // 20. Weapon charge.
    if (m_weaponCharge != 0.0f) {
        const float factor = m_weaponCharge > 20.0f ? m_weaponCharge : 20.0f;
        m_rotationStep *= factor;
        m_scale.z *= factor;
    }
    // 21. The laser beam from the firer's muzzle, then the light (the weapon camera follows at the
    // end of Spawn).
    StartLaserAndLight();
}

void zadParticle::SpawnLight()
{
    const zadParticleDefinition& d = *m_pInfo;
    if (m_pLight != nullptr) {
        GetVertexLightPool().Release(m_pLight);
        m_pLight = nullptr;
    }
    zadVertexLight* light = GetVertexLightPool().Take();
    if (light == nullptr) {
        return;
    }
    m_pLight = light;
    light->m_position = m_origin;
    light->m_radii = zadVec3(d.light_scale, d.light_scale, d.light_scale);
    const float colour[3] = {m_color1.x * d.light_color.x, m_color1.y * d.light_color.y, m_color1.z * d.light_color.z};
    for (int32 c = 0; c < 3; ++c) {
        light->m_colour[c] = uint8(std::fmin(1.0f, std::fmax(0.0f, colour[c])) * 255.0f);
    }
    light->m_colour[3] = 255;
    light->m_fFalloff = d.light_falloff;
    light->m_fMinimum = 0.0f;
    light->m_fCone = 0.0f;
    light->m_bVisible = false;
    light->m_fRange = light->m_radii.Unit();
    light->m_group = m_group;
    light->m_type = zadVertexLight::kTypeOmni;
    light->m_orientation = m_orientation;
    PlaceLight();
}

void zadParticle::PlaceLight()
{
    zadVertexLight* light = m_pLight;
    if (light == nullptr) {
        return;
    }
    const float r = light->m_fRange;
    light->m_position = m_origin;
    light->m_bounds.min = m_origin - zadVec3(r, r, r);
    light->m_bounds.max = m_origin + zadVec3(r, r, r);
    light->m_group = m_group;
}

void zadParticle::SetupOffset(const zadMatrix& spawnFrame)
{
    const zadParticleDefinition& d = *m_pInfo;
    m_offset = ParticleInitSpread(d.translation, d.translationRandom);
    const zadVec3 p0 = m_origin;
    const int32 g0 = m_group;
    if (m_offset.x != 0.0f || m_offset.y != 0.0f || m_offset.z != 0.0f) {
        const zadVec3 p1 = ParticleInitTransform(spawnFrame, m_offset);
        const zadVec3 moved = p0 + p1;
        m_group = zadCorvathCollision::GroupAfterMove(p0, moved, g0);
        m_origin = moved;
    }
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level != nullptr) {
        auto inside = [&]() { return m_group >= 0 && level->PointInGroupBounds(m_origin, uint32(m_group)); };
        bool placed = inside();
        if (!placed && g0 >= 0 && level->PointInGroupBounds(p0, uint32(g0))) {
            m_origin = p0;
            m_group = g0;
            placed = true;
        }
        zadCorvathObject* owner = zadObject::Cast<zadCorvathObject>(m_owner.Get());
        if (!placed && owner != nullptr) {
            m_group = zadCorvathCollision::GroupAfterMove(owner->m_origin, m_origin, m_group);
            placed = inside();
            if (!placed) {
                m_origin = owner->m_origin;
                m_group = owner->m_group;
                placed = inside();
            }
        }
        zadParticle* parent = m_parent.Get();
        if (!placed && parent != nullptr) {
            m_group = zadCorvathCollision::GroupAfterMove(parent->m_origin, m_origin, m_group);
            placed = inside();
            if (!placed) {
                m_origin = parent->m_origin;
                m_group = parent->m_group;
                placed = inside();
            }
        }
        if (!placed) {
            zadPlatform::cApp->Warning(
                "zadParticle::SetupOffset: Particle %u went outside the world (pos = %s, group = %i)\n", GetObjectID(),
                m_origin.ToString().c_str(), m_group);
        }
    }
    m_velocity = m_direction * m_speed;
    m_impactVelocity = m_velocity;
}
