// The draw record of one queued particle sprite: what the sub-view's sprite list holds and the
// particle pass draws (game/particles/particleRender.h). Kept apart so that the world pass can
// hold the list without the particle code.
#pragma once

#include "framework/types.h"

struct zadParticleDefinition;

// The per-instance data of one sprite, exactly as the instanced program's second stream reads it.
struct zadParticleInstance {
    float softness;      // 0
    uint8 colour[4];     // 4: diffuse colour and the faded alpha
    float envColour[4];  // 8: the colour of the texture's black, and the black alpha
    float texRect[4];    // 24: u at local x = -1, v at z = -1, u at x = +1, v at z = +1
    float matrix[16];    // 40: the quad's world matrix, rows in order
    int32 additive;      // 104
};
static_assert(sizeof(zadParticleInstance) == 108, "a particle instance is 108 bytes");

// One queued sprite.
struct zadParticleDrawRecord {
    const zadParticleDefinition* definition;
    uint8 depthTest;
    zadParticleInstance instance;
};

