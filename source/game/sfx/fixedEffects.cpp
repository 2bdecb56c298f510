#include "game/sfx/fixedEffects.h"

#include "game/particles/particleManager.h"

namespace {

const uint8 kFixedEffectsWhite[4] = {255, 255, 255, 255};

// Entry of the table at object: offset zero, no instigator, power level -1, network mode 0.
void SpawnEntry(int32 entry, uint32 flags, zadGameObject* object, const zadVec3& position, const zadQuat& orientation,
                const uint8 colour[4], int32 group)
{
    zadParticleManager* particles = zadGame::cParticles;
    if (particles == nullptr || particles->GetEffectCount() <= entry) {
        return;
    }
    particles->Spawn(particles->GetEffect(entry), object, zadVec3(0.0f, 0.0f, 0.0f), position, orientation, group,
                     nullptr, -1, flags, colour, 0);
}

} // namespace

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
