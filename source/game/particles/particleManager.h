// The particle manager as the rest of the game reaches it: its table of effects (in load order)
// and the spawning of one effect's particles. The interface has harmless defaults (no effects,
// nothing spawned) until the particle system brings its implementation.
#pragma once

#include "framework/linkList.h"
#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadGameObject;
class zadParticle;
class zadParticleEffect;

class zadParticleManager {
public:
    constexpr zadParticleManager() = default;
    virtual ~zadParticleManager() = default;
    zadParticleManager(const zadParticleManager&) = delete;
    zadParticleManager& operator=(const zadParticleManager&) = delete;

    // Number of effects in the table.
    virtual int32 GetEffectCount() { return 0; }
    // The table's effect at index; null outside the table.
    virtual const zadParticleEffect* GetEffect(int32 index) { return nullptr; }
    // Spawns the particles of effect. netMode 1 networks it, 2 never.
    virtual zadParticle* Spawn(const zadParticleEffect* effect, zadGameObject* attachTo, const zadVec3& offset,
                               const zadVec3& position, const zadQuat& orientation, int32 group,
                               zadParticle* instigator, int32 powerLevel, uint32 flags, const uint8 colour[4],
                               int32 netMode)
    {
        return nullptr;
    }
    // The same for the effect of that name (a weapon's projectiles).
    virtual zadParticle* SpawnByName(const char* effectName, zadGameObject* attachTo, const zadVec3& offset,
                                     const zadVec3& position, const zadQuat& orientation, int32 group,
                                     zadParticle* instigator, int32 powerLevel, uint32 flags, const uint8 colour[4],
                                     int32 netMode)
    {
        return nullptr;
    }
    // Spawns effect number typeId of the table at the owner (unrotated, untinted, not networked)
    // and returns the particle object (an orbital's orbiting object); null outside the table.
    virtual zadParticle* SpawnIndexed(int32 typeId, zadGameObject* owner, int32 group) { return nullptr; }
    // The head of the list of active particles (zadParticle::m_activeLink); null when there are
    // none.
    virtual const zadLinkList<zadParticle>* GetActiveParticles() { return nullptr; }
};

namespace zadGame {
// The particle manager.
extern zadParticleManager* cParticles;
} // namespace zadGame
