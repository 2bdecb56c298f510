// The proxy actor of a particle that can be shot (a mine, an interceptable missile).
#include "core/archive.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/enemy/corvathEnemy.h"
#include "game/level/corvathLevel.h"
#include "game/particles/particle.h"
#include "game/particles/particleLinks.h"
#include "math/scalarMath.h"

// Gives a shootable particle a body in the level: an object with health that holds the particle as
// its held object. Damage lowers the health; at 0 the particle gets a lifetime of 1 and is let go,
// and the next tic finds no health and removes the proxy. The health is saved after the base data,
// and a record without it is completed in InitTransientData, so Load must have run first.
ZAD_IMPLEMENT_CLASS(zadCorvathParticleObject, zadCorvathObject)

zadCorvathParticleObject::zadCorvathParticleObject()
{
    SetKindLinks(m_traceLinks, zadCorvathGroup::kKindTraced);
}

zadParticle* zadCorvathParticleObject::GetParticle() const
{
    return zadObject::Cast<zadParticle>(GetHeldObject());
}

void zadCorvathParticleObject::Tick()
{
    if (IsRemoved()) {
        return;
    }
    zadParticle* particle = GetParticle();
    if (m_health <= 0.0f || particle == nullptr || particle->IsRemoved()) {
        Remove();
    }
    zadCorvathObject::Tick();
}

void zadCorvathParticleObject::Remove()
{
    // Let go before the base removal, so the removed proxy no longer refers to its particle.
    m_pHeldObject.Release();
    zadCorvathObject::Remove();
}

void zadCorvathParticleObject::Save(zadArchive& archive)
{
    zadCorvathObject::Save(archive);
    archive << m_health;
}

void zadCorvathParticleObject::Load(zadArchive& archive)
{
    zadCorvathObject::Load(archive);
    // -1 marks a health not read; InitTransientData replaces it, while a saved 0 stays 0 and
    // removes the proxy on its next tic.
    m_health = -1.0f;
    if (archive.GetCursor() + 1 < archive.GetBlockCount()) {
        archive.ReadFinite(m_health, "zadCorvathParticleObject::Load: the health");
    }
}

void zadCorvathParticleObject::InitTransientData()
{
    zadCorvathObject::InitTransientData();
    if (m_health >= 0.0f) {
        return;
    }
    // A record without the health: the full health the particle's weapon gives its proxy.
    const zadParticle* particle = GetParticle();
    const zadSecondaryWeaponInfo* weapon = particle != nullptr ? particle->m_pSecondaryWeapon : nullptr;
    // A shield of 50 gives 50; a shield of 1 or less, or no weapon, gives 1, because Tick takes 0
    // as dead.
    m_health = weapon != nullptr && weapon->shield > 1.0f ? weapon->shield : 1.0f;
}

void zadCorvathParticleObject::TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point,
                                          const zadVec3& direction, float force)
{
    zadParticle* particle = GetParticle();
    // The particle's own damage leaves its proxy alone.
    if (particle != nullptr && static_cast<zadGameObject*>(instigator) == static_cast<zadGameObject*>(particle)) {
        return;
    }
    m_health = m_health - damage > 0.0f ? m_health - damage : 0.0f;
    if (m_health > 0.0f || particle == nullptr) {
        return;
    }
    // The lunging boss may drop its general ammunition where its mine was shot down.
    zadCorvathEnemy* enemy = zadObject::Cast<zadCorvathEnemy>(particle->m_owner.Get());
    if (enemy != nullptr && zadGame::cEnemyParticleLinks->IsLungingBoss(*enemy) && zadMath::RandByte() <= 96) {
        const zadVec3 origin = enemy->m_origin;
        const int32 group = enemy->m_group;
        // The boss stands at the proxy's place and group just for the drop call; LinkToGroups
        // follows each change so the links match the group.
        enemy->m_origin = m_origin;
        enemy->m_group = m_group;
        enemy->LinkToGroups();
        zadGame::cEnemyParticleLinks->DropGeneralAmmo(*enemy);
        enemy->m_origin = origin;
        enemy->m_group = group;
        enemy->LinkToGroups();
    }
    particle->m_lifetime = 1.0f;
    m_pHeldObject.Release();
}
