// The background objects of a level (doors and animated props), as far as the level reaches
// them: trigger events start and stop them by their index in the level's list. The objects
// themselves and their BGO file come later; until then every operation does nothing.
#pragma once

#include "framework/types.h"

class zadCorvathBGObject {
public:
    zadCorvathBGObject() = default;
    virtual ~zadCorvathBGObject() = default;
    zadCorvathBGObject(const zadCorvathBGObject&) = delete;
    zadCorvathBGObject& operator=(const zadCorvathBGObject&) = delete;

    virtual void Start(int32 a, int32 b) {}
    virtual void Stop(int32 a, int32 b) {}
};
