/*
 * Starts particle effects by fixed type id. All the spawners end in SpawnEntry, which turns the id
 * into an effect name through the particle manager and then spawns by that name. The callers get
 * no result, so an effect that could not start goes unreported.
 */
#include "game/sfx/fixedEffects.h"

#include "game/particles/particleManager.h"

namespace {

const uint8 kFixedEffectsWhite[4] = {255, 255, 255, 255};

// Type id entry at object: zero velocity, no parent, alignment -1, network mode 0. Nothing while
// the type-id list holds entry or fewer effects.
void SpawnEntry(int32 entry, uint32 flags, zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                const uint8 colour[4], int32 group)
{
    // The manager is looked up on each call, so a spawner may run while there is none. The count
    // is tested before the name is asked for: entry 53 needs a list of at least 54.
    zadParticleManager* particles = zadGame::cParticles;
    if (particles == nullptr || particles->GetTypeIDCount() <= entry) {
        return;
    }
    const zadStr* name = particles->GetEffectName(entry);
    if (name == nullptr) {
        return;
    }
    particles->Spawn(*name, object, zadVec3(0.0f, 0.0f, 0.0f), position, orientation, group, nullptr, -1, flags,
                     colour, 0);
}

} // namespace

// The number is both pasted into the function's name and passed as the id, so the two cannot drift
// apart. A new line here also needs its declaration in the header.
#define ZAD_COLOURED_SPAWNER(entry, flags)                                                                  \
    void SFX_SpawnEffect##entry(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, \
                                const uint8 colour[4], int32 group)                                         \
    {                                                                                                       \
        SpawnEntry(entry, flags, object, position, orientation, colour, group);                             \
    }

ZAD_COLOURED_SPAWNER(19, 0)
ZAD_COLOURED_SPAWNER(21, 0)
ZAD_COLOURED_SPAWNER(32, 0)
ZAD_COLOURED_SPAWNER(48, 0)
ZAD_COLOURED_SPAWNER(49, 0)
ZAD_COLOURED_SPAWNER(50, 0)
ZAD_COLOURED_SPAWNER(53, 128)

void SpawnCrashBurnParticles(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group)
{
    SpawnEntry(20, 0, object, position, orientation, kFixedEffectsWhite, group);
}

void SFX_SpawnEffect30(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group)
{
    SpawnEntry(30, 0, object, position, orientation, kFixedEffectsWhite, group);
}

void SFX_SpawnEffect31(zadGameObject* object, const zadVec3& position, const zadQuat& orientation, int32 group)
{
    SpawnEntry(31, 0, object, position, orientation, kFixedEffectsWhite, group);
}
