// What particles ask of neighbours that answer them later: the enemies' brains (a homing missile
// locked on an enemy, a projectile passing close to one, the lunging boss's ammunition drop where
// its mine was shot) and the incoming-missile beep of the local ships. Every default does
// nothing; the enemy subsystem and the HUD replace the service objects.
#pragma once

#include "framework/types.h"
#include "math/vector.h"

class zadCorvathEnemy;
class zadParticle;

class zadEnemyParticleLinks {
public:
    constexpr zadEnemyParticleLinks() = default;
    virtual ~zadEnemyParticleLinks() = default;
    zadEnemyParticleLinks(const zadEnemyParticleLinks&) = delete;
    zadEnemyParticleLinks& operator=(const zadEnemyParticleLinks&) = delete;

    // A homing missile steers at the enemy: its brain's lock flag (0x4000) and the missile's
    // position (m_vLockedMissile).
    virtual void OnMissileLocked(zadCorvathEnemy& enemy, const zadVec3& missile) {}
    // A projectile passed within reach of the enemy this think (its brain keeps the nearest).
    virtual void ReportIncomingProjectile(zadCorvathEnemy& enemy, zadParticle& projectile, float distanceSq) {}
    // Whether the enemy's brain is the lunging boss's, which may drop ammunition where one of its
    // mines was shot down.
    virtual bool IsLungingBoss(const zadCorvathEnemy& enemy) { return false; }
    // The enemy drops its general ammunition where it stands.
    virtual void DropGeneralAmmo(zadCorvathEnemy& enemy) {}
};

class zadCorvathIncomingBeep {
public:
    constexpr zadCorvathIncomingBeep() = default;
    virtual ~zadCorvathIncomingBeep() = default;
    zadCorvathIncomingBeep(const zadCorvathIncomingBeep&) = delete;
    zadCorvathIncomingBeep& operator=(const zadCorvathIncomingBeep&) = delete;

    // How far a homing missile aimed at a local ship is; the beep keeps the nearest of a tic.
    virtual void ReportDistance(float distance) {}
};

namespace zadGame {
extern zadEnemyParticleLinks* cEnemyParticleLinks;
extern zadCorvathIncomingBeep* cIncomingBeep;
} // namespace zadGame
