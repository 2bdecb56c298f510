// zadCorvathEnemy: an enemy as the game framework's queries see it. Bit 0 of its state word
// makes it a target and a collision candidate. The enemy itself (definitions, model, guns,
// brain) comes with the enemy subsystem; until then its trace hits nothing.
#pragma once

#include "game/corvathObject.h"

struct zadCorvathCollisionShape;

class zadCorvathEnemy : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathEnemy)
public:
    static constexpr uint32 kStateActive = 0x1;

    // The segment against the enemy's model or sphere: true on a hit, with the hit point, the
    // normal and flag (cleared when a component of the model was hit). False while inactive.
    virtual bool Trace(const zadVec3& start, const zadVec3& end, zadVec3& hitPoint, zadVec3& hitNormal, bool& flag,
                       const zadCorvathCollisionShape* shape)
    {
        return false;
    }
    // The name of the enemy's definition (what a boss bar shows); null or empty without one.
    virtual const char* GetDefinitionName() const { return nullptr; }

    uint32 m_stateFlags = 0;
    // The pickup definition the enemy drops (-1 none) and, for a crystal, its number in the level.
    int32 m_nPickupId = -1;
    int32 m_nCrystalNumber = 0;
};
