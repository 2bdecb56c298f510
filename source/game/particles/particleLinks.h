// What particles ask of neighbours that answer them later: the enemies' brains (a homing missile
// locked on an enemy, a projectile passing close to one, the lunging boss's ammunition drop where
// its mine was shot); the incoming-missile beep of the local ships is
// zadGame::cIncomingBeep (game/hudWidgets/corvathIncomingBeep.h). Every default does nothing; the
// enemy subsystem replaces the service object.
#pragma once

#include "framework/types.h"
#include "game/hudWidgets/corvathIncomingBeep.h"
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

namespace zadGame {
extern zadEnemyParticleLinks* cEnemyParticleLinks;
} // namespace zadGame
