// The particle scenes of test_particleScenesGL.cpp on Vulkan (Mesa's lavapipe under a private X
// server, the validation layer on): the same world pass with the game's Vulkan programs (the data
// build's archive), the same scenes held to the same goldens and tolerance, and no validation
// message. The fixture takes its Vulkan name, so that the two programs' tests are told apart.
#define ZAD_PICTURES_ON_VULKAN 1
#define ParticleScenesGL ParticleScenesVK
#include "test_particleScenesGL.cpp"
