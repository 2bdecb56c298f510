// Particles as the game framework reads them: the particle game object with its instigator and
// definition, and the particle object (a level object that stands for a particle in the
// collision queries). The particle system brings their behaviour; until then they do nothing.
#pragma once

#include "framework/linkList.h"
#include "game/corvathObject.h"
#include "game/gameObject.h"

// The part of a particle definition the game framework reads.
struct zadParticleDefinition {
    // 1: a mine; a particle of such a definition may be hit by traces of its own instigator.
    int32 m_typeId = 0;
};

class zadParticle : public zadGameObject {
    ZAD_DECLARE_CLASS(zadParticle)
public:
    zadParticle() { m_activeLink.SetOwner(this); }
    void Tick() override {}

    zadGameObject* m_pInstigator = nullptr;
    const zadParticleDefinition* m_pDefinition = nullptr;
    zadLinkList<zadParticle> m_activeLink; // in the manager's list of active particles
    // The direction and group of an object that follows another (an orbital's orbiting object,
    // whose origin is set with them every tic).
    zadVec3 m_vDirection;
    int32 m_group = -1;
};

// A level object that the collision trace tests with a projectile's collision shape; its held
// object may be a zadParticle.
class zadCorvathParticleObject : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathParticleObject)
};
