// The background objects of a level (doors and animated props), as far as the level reaches
// them: trigger events start and stop them by their index in the level's list, and the collision
// queries trace their componented model. The objects themselves and their BGO file come later;
// until then Start and Stop do nothing and an object without a model is never hit.
#pragma once

#include "framework/types.h"
#include "game/corvathObject.h"

class zadCorvathComponentedObject;

class zadCorvathBGObject : public zadCorvathObject {
    ZAD_DECLARE_CLASS(zadCorvathBGObject)
public:
    zadCorvathBGObject() = default;

    virtual void Start(int32 a, int32 b) {}
    virtual void Stop(int32 a, int32 b) {}

    zadCorvathComponentedObject* m_pModel = nullptr; // not owned
};
