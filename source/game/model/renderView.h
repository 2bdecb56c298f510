// A player's render view as the game framework reads it: where the view looks from. The world
// renderer's view record grows here when that subsystem is built.
#pragma once

#include "math/vector.h"

struct zadRenderView {
    // The view's position in world space.
    zadVec3 m_origin;
};
