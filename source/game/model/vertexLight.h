// Real-time vertex lights as level objects hold them: a record taken from the process-wide pool,
// placed and coloured by its owner and given back when the owner lets it go. The pool's
// implementation comes with the world renderer; until then it keeps nothing.
#pragma once

#include "framework/linkList.h"
#include "framework/types.h"
#include "math/vector.h"

struct zadVertexLight {
    zadLinkList<zadVertexLight> m_link; // in the list of lights of its owner's kind
    zadVec3 m_position;
    zadVec3 m_radii;
    uint8 m_colour[4] = {255, 255, 255, 255};
    float m_intensity = 1.0f;
    int32 m_group = 0;
    int32 m_type = 0;
    uint8 m_bUpdate = 0; // set when the lighting must be computed again
};

class zadVertexLightPool {
public:
    constexpr zadVertexLightPool() = default;
    virtual ~zadVertexLightPool() = default;
    zadVertexLightPool(const zadVertexLightPool&) = delete;
    zadVertexLightPool& operator=(const zadVertexLightPool&) = delete;

    // A record for a new light; null when the pool has none.
    virtual zadVertexLight* Take() { return nullptr; }
    // Gives a record back (its owner unlinked it first).
    virtual void Release(zadVertexLight* light) {}
};

namespace zadGame {
extern zadVertexLightPool* cVertexLightPool;
} // namespace zadGame

inline zadVertexLightPool& GetVertexLightPool()
{
    return *zadGame::cVertexLightPool;
}
