// The particle manager: the loaded effects (particleDefs.h), the list of live particles, the
// pool that recycles particle objects, and the spawning of an effect's particles by name, by
// type id or from a received spawn message.
//
// A spawn walks the effect's definitions (the network ones when the game mode asks for them)
// and, for each, decides whether it is networked and whether this machine makes it, skips it
// for a room nobody sees, for blood, for its alignment, probability, distance to the local
// views or one-per-owner rule, then makes its instances: each is taken from the pool, given the
// spawn values and set up by its own Spawn. Every refusal is silent and returns null, except
// the safety limits: at most 384 particles of one definition per call and live (projectiles
// have no live limit, but their count per call is capped all the same) and at most 16 384
// particle objects in all; past those a spawn makes nothing, with one warning per effect.
//
// The statistics "Particle Pool Size" (the pool's allocated slots) and "Free Particles In Pool"
// live in the play loop's group. The console command `listparticles` prints the type-id list.
//
// The interface has harmless defaults (nothing loaded, nothing spawned); zadGame::cParticles
// points at the implementation from start-up. Game thread only.
#pragma once

#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/types.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadGameObject;
class zadParticle;
struct zadParticleEffect;

// netMode of Spawn.
enum : int32 {
    PARTICLE_NET_DECIDE = 0, // from the definition
    PARTICLE_NET_ALWAYS = 1,
    PARTICLE_NET_NEVER = 2,
};

class zadParticleManager {
public:
    // Per definition: instances made by one call, and particles alive (projectiles excepted).
    static constexpr int32 kMaxLivePerDefinition = 384;
    // Particle objects in all (live and pooled).
    static constexpr int32 kMaxParticleObjects = 16384;

    constexpr zadParticleManager() = default;
    virtual ~zadParticleManager() = default;
    zadParticleManager(const zadParticleManager&) = delete;
    zadParticleManager& operator=(const zadParticleManager&) = delete;

    // Spawns the particles of the effect named effectName (its file path); the last particle
    // made, or null. velocity is added where the definition asks for it; alignment -1 is no
    // alignment of the caller's; flags become the particles' flags (PF_IMPACT allows blood);
    // colour tints unless all four bytes are 255; netMode is a PARTICLE_NET_ value.
    virtual zadParticle* Spawn(const zadStr& effectName, zadGameObject* owner, const zadVec3& velocity,
                               const zadVec3& position, const zadQuat& orientation, int32 group, zadParticle* parent,
                               int32 alignment, uint32 flags, const uint8 colour[4], int32 netMode)
    {
        return nullptr;
    }
    // The effect whose name stands at typeID of the type-id list, at the owner's position (the
    // origin without one), unrotated, untinted; null outside the list.
    virtual zadParticle* SpawnIndexed(int32 typeID, zadGameObject* owner, int32 group) { return nullptr; }
    // Exactly one particle of a received spawn message; null for a type id or definition index
    // outside the lists, a group outside the level, or at a limit.
    virtual zadParticle* SpawnFromNetwork(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject* owner,
                                          const zadVec3& velocity, const zadVec3& position,
                                          const zadQuat& orientation, int32 group, zadParticle* parent,
                                          int32 alignment, uint32 flags, const uint8 colour[4], float charge)
    {
        return nullptr;
    }
    // The effect of that name, read on first use; null only from the default.
    virtual zadParticleEffect* Load(const zadStr& name) { return nullptr; }
    // Length of the type-id list, and the effect name at typeID (empty for an unclaimed id; null
    // outside the list).
    virtual int32 GetTypeIDCount() { return 0; }
    virtual const zadStr* GetEffectName(int32 typeID) { return nullptr; }
    // The head of the list of active particles (zadParticle::m_activeLink); null when none.
    virtual const zadLinkList<zadParticle>* GetActiveParticles() { return nullptr; }
    // A particle read from a saved game waits here for FinishLoad.
    virtual void AddLoadedParticle(zadParticle* particle) {}
    // After a saved game was read: starts the restored particles.
    virtual void FinishLoad() {}
};

namespace zadGame {
// The particle manager.
extern zadParticleManager* cParticles;
} // namespace zadGame
