// The proxy actor of a particle that can be shot (a mine, an interceptable missile).
#include "game/enemy/corvathEnemy.h"
#include "game/particles/particle.h"
#include "game/particles/particleLinks.h"
#include "math/scalarMath.h"

ZAD_IMPLEMENT_CLASS(zadCorvathParticleObject, zadCorvathObject)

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
    m_pHeldObject.Release();
    zadCorvathObject::Remove();
}

void zadCorvathParticleObject::TakeDamage(zadCorvathObject* instigator, float damage, const zadVec3& point,
                                          const zadVec3& direction, float force)
{
    zadParticle* particle = GetParticle();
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
