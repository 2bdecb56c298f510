// ctest-process: shared
// The debug drawing scenes of test_debugDrawGL.cpp on Vulkan (Mesa's lavapipe under a private X
// server, the validation layer on), compared with the same golden pictures.
#define ZAD_PICTURES_ON_VULKAN 1
#include "test_debugDrawGL.cpp"
