// ctest-process: shared
// The anti-aliasing passes of test_antialiasingGL.cpp on Vulkan (Mesa's lavapipe under a private X
// server, the validation layer on): the same edges through FXAA, fast FXAA and SMAA with the
// game's own programs compiled for Vulkan, held to the same checks and to the OpenGL pictures.
#define ZAD_PICTURES_ON_VULKAN 1
#include "test_antialiasingGL.cpp"
