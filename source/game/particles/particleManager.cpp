#include "game/particles/particleManager.h"

namespace {
constinit zadParticleManager sParticles;
} // namespace

namespace zadGame {
constinit zadParticleManager* cParticles = &sParticles;
} // namespace zadGame
