// The enemy's guns (aimed and fired by the brain's FireGuns) and its own weapons (fired by the
// brains through FirePrimary, FireSecondary and FireAltSecondary). A shot is always a particle
// effect spawned through the particle manager.
#include "game/enemy/corvathEnemy.h"

#include "framework/assert.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/gameObjectHelper.h"
#include "game/model/corvathMX.h"
#include "game/particles/particleManager.h"
#include "math/scalarMath.h"

#include <cmath>

namespace {

constexpr float kEnemyGunPi = 3.14159265358979f;
constexpr float kEnemyGunDegToRad = 0.017453292f;
const uint8 kEnemyGunWhite[4] = {255, 255, 255, 255};

// An empty effect name or a missing particle manager drops the shot silently, while the callers
// still count it. The effect starts in the owner's group even when the fire point lies away from
// its origin.
void EnemyGunSpawn(const zadStr& effect, zadCorvathEnemy& owner, const zadVec3& position, const zadQuat& orientation,
                   uint32 flags)
{
    if (effect.Length() == 0 || zadGame::cParticles == nullptr) {
        return;
    }
    zadGame::cParticles->Spawn(effect, &owner, zadVec3(0.0f, 0.0f, 0.0f), position, orientation, owner.m_group, nullptr,
                               -1, flags, kEnemyGunWhite, PARTICLE_NET_DECIDE);
}

// The sides a fire type fires: 1 alternates by the shot counter, 0 the first side only, any other
// value both.
void EnemyGunSides(int32 fireType, uint8 shots, bool& first, bool& second)
{
    // Parity alone decides: counter 4 gives the first side, 5 the second. The 8-bit wrap from 255
    // to 0 goes from odd to even, so the alternation carries on unbroken.
    if (fireType == 1) {
        first = (shots & 1) == 0;
        second = !first;
    } else if (fireType == 0) {
        first = true;
        second = false;
    } else {
        first = second = true;
    }
}

} // namespace

// fmod keeps the sign of its first operand, so a remainder that is not positive is lifted by a
// full turn. Traced for -4: -0.858 after adding pi, 5.425 after the lift, 2.283 returned. An input
// of -pi is lifted too and comes back as pi.
float Enemy_WrapAngle(float angle)
{
    // NaN must stop here: UpdateTurret feeds the result back into the stored yaw and pitch, where
    // it would stay and fail every limit comparison.
    if (!std::isfinite(angle)) {
        return 0.0f;
    }
    float a = std::fmod(angle + kEnemyGunPi, 2.0f * kEnemyGunPi);
    if (a <= 0.0f) {
        a += 2.0f * kEnemyGunPi;
    }
    a -= kEnemyGunPi;
    return a > kEnemyGunPi ? kEnemyGunPi : a;
}

// ---- the gun -----------------------------------------------------------------------------------------

zadCorvathEnemyGun::zadCorvathEnemyGun() = default;

void zadCorvathEnemyGun::Init(zadCorvathEnemy* owner, uint32 index)
{
    const zadEnemyInfo* info = owner != nullptr ? owner->EnemyInfo() : nullptr;
    ZAD_ASSERT_MSG(info != nullptr, "pEnemyInfo");
    if (info == nullptr) {
        return;
    }
    // The slot is twice the index and the component getters halve it again, so gun 3 has slot 6
    // and uses entry 3 of the turret lists.
    m_slot = int32(index * 2);
    if (info->gun.Length() != 0) {
        const uint32 n = info->gun.Length();
        // An enemy with more guns than listed definitions reuses the last one: with two entries,
        // index 3 reads entry 1.
        m_pGunInfo = zadEnemyGunDefinition::FindResolved(info->gun[index < n ? index : n - 1].c_str());
    }
    if (const char* name = info->GetGunPositionDef(index)) {
        m_firePositionName = name;
        m_pFirePositions = zadFirePositionDefinition::Find(name);
    }
    m_owner = owner;
    m_ownerIndex = owner->m_spawn.index;
    m_fBurstDelay = 0.0f;
    m_burstShotsLeft = 0;
    m_firePosition = 0;
    m_fReloadTime = 0.0f;
    m_fBurstYaw = 0.0f;
}

zadCorvathComponent* zadCorvathEnemyGun::GetTurretGunComponent() const
{
    const zadCorvathEnemy* owner = m_owner.Get();
    const uint32 i = uint32(m_slot / 2);
    return owner != nullptr && i < owner->m_turretGun.Length() ? owner->m_turretGun[i] : nullptr;
}

zadCorvathComponent* zadCorvathEnemyGun::GetTurretBaseComponent() const
{
    const zadCorvathEnemy* owner = m_owner.Get();
    const uint32 i = uint32(m_slot / 2);
    return owner != nullptr && i < owner->m_turretBase.Length() ? owner->m_turretBase[i] : nullptr;
}

// The steering bits are cleared here, so they have to be set after this call and before
// UpdateTurret to have an effect. The timers run down by one per call and stop at 0, even while
// the gun has no owner.
void zadCorvathEnemyGun::Tick()
{
    m_dwControl = 0;
    m_fReloadTime = std::fmax(m_fReloadTime - 1.0f, 0.0f);
    m_fBurstDelay = std::fmax(m_fBurstDelay - 1.0f, 0.0f);
    zadCorvathEnemy* owner = m_owner.Get();
    if (owner == nullptr) {
        if (m_ownerIndex == -1) {
            return;
        }
        owner = zadCorvathEnemy::FindByIndex(m_ownerIndex);
        if (owner == nullptr) {
            // A failed search sets the index to -1, so later ticks return early instead of
            // searching the objects again.
            m_ownerIndex = -1;
            return;
        }
        m_owner = owner;
    }
    zadCorvathComponent* component = nullptr;
    if (owner->m_pComponentedObject != nullptr) {
        component = GetTurretGunComponent();
        if (component == nullptr) {
            component = GetTurretBaseComponent();
        }
    }
    if (component != nullptr) {
        m_matrix = component->m_current.m_matrix;
        m_invMatrix = m_matrix.Invert();
        m_vMuzzle = component->m_current.m_position;
    } else {
        m_matrix = owner->m_rotation;
        m_invMatrix = owner->m_invRotation;
        m_vMuzzle = owner->m_origin;
    }
}

void zadCorvathEnemyGun::UpdateTurret()
{
    const zadEnemyGunInfo* info = m_pGunInfo;
    zadCorvathEnemy* owner = m_owner.Get();
    if (info == nullptr || owner == nullptr) {
        return;
    }
    if (info->bPreciseRotation) {
        // Precise guns take the wanted turn at once, within half of maxSpeedTurn either way: with
        // 6, a desired yaw of 10 becomes 3 degrees for this call. Pitch enters with its sign
        // turned.
        const float limit = info->maxSpeedTurn * 0.5f;
        m_fDesiredYaw = std::fmax(-limit, std::fmin(limit, m_fDesiredYaw));
        m_fDesiredPitch = std::fmax(-limit, std::fmin(limit, m_fDesiredPitch));
        m_fYawRate = m_fDesiredYaw;
        m_fPitchRate = -m_fDesiredPitch;
    } else {
        // Without any of the four steering bits the step is 0 and the rates only decay. With
        // accelerationTurn 0.2 and maxSpeedTurn 10 a step is 2 degrees per call.
        const float step = (m_dwControl & 0x3C0) != 0 ? info->accelerationTurn * info->maxSpeedTurn : 0.0f;
        if ((m_dwControl & 0x40) != 0 && m_fYawRate < m_fDesiredYaw) {
            m_fYawRate += step;
        }
        if ((m_dwControl & 0x80) != 0 && m_fYawRate > m_fDesiredYaw) {
            m_fYawRate -= step;
        }
        if ((m_dwControl & 0x200) != 0 && m_fPitchRate > m_fDesiredPitch) {
            m_fPitchRate += step;
        }
        if ((m_dwControl & 0x100) != 0 && m_fPitchRate < m_fDesiredPitch) {
            m_fPitchRate -= step;
        }
    }
    // Rates are in degrees per call, the stored angles in radians, wrapped into the range the
    // limits below are compared with.
    m_fYaw = Enemy_WrapAngle(m_fYaw + Enemy_WrapAngle(m_fYawRate * kEnemyGunDegToRad));
    m_fPitch = Enemy_WrapAngle(m_fPitch + Enemy_WrapAngle(m_fPitchRate * kEnemyGunDegToRad));
    // Two zero limits mean free rotation. Otherwise they are degrees, and passing one also stops
    // the rate: with xRotMax 45, a yaw of 0.9 becomes 0.785.
    if (info->xRotMin != 0.0f || info->xRotMax != 0.0f) {
        if (m_fYaw < info->xRotMin * kEnemyGunDegToRad) {
            m_fYaw = info->xRotMin * kEnemyGunDegToRad;
            m_fYawRate = 0.0f;
        }
        if (m_fYaw > info->xRotMax * kEnemyGunDegToRad) {
            m_fYaw = info->xRotMax * kEnemyGunDegToRad;
            m_fYawRate = 0.0f;
        }
    }
    if (info->yRotMin != 0.0f || info->yRotMax != 0.0f) {
        if (m_fPitch < info->yRotMin * kEnemyGunDegToRad) {
            m_fPitch = info->yRotMin * kEnemyGunDegToRad;
            m_fPitchRate = 0.0f;
        }
        if (m_fPitch > info->yRotMax * kEnemyGunDegToRad) {
            m_fPitch = info->yRotMax * kEnemyGunDegToRad;
            m_fPitchRate = 0.0f;
        }
    }
    // A precise rate was the demand of this call alone, so nothing carries over. Otherwise it
    // fades: with deaccelerationTurn 0.1 a rate of 5 goes on as 4.5.
    if (info->bPreciseRotation) {
        m_fYawRate = 0.0f;
        m_fPitchRate = 0.0f;
    } else {
        m_fYawRate *= 1.0f - info->deaccelerationTurn;
        m_fPitchRate *= 1.0f - info->deaccelerationTurn;
    }
    if (zadCorvathComponent* base = GetTurretBaseComponent()) {
        // The components turn opposite to the stored angles. Adding the offset, in radians, can
        // leave the range, hence the second wrap.
        base->m_fManualAngle = Enemy_WrapAngle(Enemy_WrapAngle(-m_fYaw) + info->baseAngleOffset);
    }
    if (zadCorvathComponent* gun = GetTurretGunComponent()) {
        gun->m_fManualAngle = Enemy_WrapAngle(Enemy_WrapAngle(-m_fPitch) + info->turretAngleOffset);
    }
}

// ---- the enemy's own weapons -----------------------------------------------------------------------

void zadCorvathEnemy::ShotFrame(zadVec3& position, zadQuat& orientation)
{
    position = m_origin;
    orientation = m_orientation;
    zadCorvathObject* target = Target();
    // With AI_NOTURN and a target, the shot is aimed along the line to the target instead of the
    // body's facing. A target at the same place gives no direction, so the body's orientation
    // stays.
    if (m_pEnemyInfo != nullptr && (m_pEnemyInfo->aiFlags & AI_NOTURN) != 0 && target != nullptr) {
        zadVec3 to = target->m_origin - m_origin;
        const float len = to.Unit();
        if (len > 1e-6f) {
            to = to * (1.0f / len);
            orientation.RotationBetween(to, zadVec3(0.0f, 1.0f, 0.0f));
        }
    }
    zadCorvathMXRenderResource* model = m_model.Get();
    if (model != nullptr && model->IsReady() && model->m_firePoints.Length() != 0) {
        // One fire point is drawn at random per call. Its position turns with the body, but its
        // direction is applied on top of the orientation chosen above.
        const zadCorvathMXFirePoint& point =
            model->m_firePoints[uint32(zadMath::RandMax(int32(model->m_firePoints.Length())))];
        position = Enemy_TransformPoint(point.m_position, m_rotation) + m_origin;
        const zadQuat local = point.m_direction.ToQuatWithUp(point.m_up);
        orientation = orientation * local;
    }
}

void zadCorvathEnemy::FirePrimary()
{
    zadPrimaryWeaponInfo* weapon = m_pPrimaryWeapon;
    if (weapon == nullptr || m_pEnemyInfo == nullptr) {
        return;
    }
    m_pLastPrimary = weapon;
    // powerLevel is clamped to 0..2 before it indexes the per-level arrays: -1 reads entry 0, 5
    // reads entry 2.
    const int32 level = m_pEnemyInfo->powerLevel < 2 ? (m_pEnemyInfo->powerLevel < 0 ? 0 : m_pEnemyInfo->powerLevel) : 2;
    bool first = false, second = false;
    EnemyGunSides(weapon->fireType[level], m_primaryShots, first, second);
    zadVec3 position;
    zadQuat orientation;
    // Called once, so both sides of a double shot leave from the same fire point.
    ShotFrame(position, orientation);
    if (first) {
        EnemyGunSpawn(weapon->particle_1[level], *this, position, orientation, 0xA0);
    }
    if (second) {
        EnemyGunSpawn(weapon->particle_2[level], *this, position, orientation, 0xA0);
    }
    ++m_primaryShots;
}

void zadCorvathEnemy::FireSecondaryWeapon(zadSecondaryWeaponInfo* weapon, zadFixedArray<zadFirePosition>* positions)
{
    if (weapon == nullptr || m_pEnemyInfo == nullptr) {
        return;
    }
    m_pLastSecondary = weapon;
    bool first = false, second = false;
    EnemyGunSides(weapon->fireType, m_secondaryShots, first, second);
    const bool randomise = (m_pEnemyInfo->aiFlags & AI_RANDOMIZESECONDARYFIREPOSITION) != 0;
    const uint64 count = positions != nullptr ? positions->Length() : 0;
    // Without positions one shot leaves from ShotFrame, with the random flag one from a random
    // position, otherwise one from each. Four positions and a weapon firing both sides make eight
    // effects.
    const uint64 shots = count == 0 || randomise ? 1 : count;
    for (uint64 k = 0; k < shots; ++k) {
        zadVec3 position;
        zadQuat orientation;
        if (count == 0) {
            ShotFrame(position, orientation);
        } else {
            const uint64 index = randomise ? uint64(zadMath::RandMax(int32(count))) : k;
            const zadFirePosition& fp = (*positions)[index < count ? index : 0];
            position = m_origin + Enemy_TransformVector(fp.pos, m_rotation);
            const zadVec3 up(m_rotation.m[2][0] + m_rotation.m[3][0], m_rotation.m[2][1] + m_rotation.m[3][1],
                             m_rotation.m[2][2] + m_rotation.m[3][2]);
            orientation = Enemy_TransformVector(fp.dir, m_rotation).ToQuatWithUp(up);
        }
        if (first) {
            EnemyGunSpawn(weapon->particle_1, *this, position, orientation, 0x120);
        }
        if (second) {
            EnemyGunSpawn(weapon->particle_2, *this, position, orientation, 0x120);
        }
    }
    // Counted once per call, after the loop, so all positions of a salvo use the same side.
    // FireSecondary and FireAltSecondary share this counter.
    ++m_secondaryShots;
}

void zadCorvathEnemy::FireSecondary()
{
    FireSecondaryWeapon(m_pSecondaryWeapon, m_pFirePositions);
}

void zadCorvathEnemy::FireAltSecondary(bool right)
{
    FireSecondaryWeapon(m_pAltSecondaryWeapon, right ? m_pAltFirePositionsRight : m_pAltFirePositionsLeft);
}
