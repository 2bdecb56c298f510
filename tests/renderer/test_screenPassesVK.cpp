// ctest-process: shared
// The screen-space passes of test_screenPassesGL.cpp on Vulkan (Mesa's lavapipe under a private X
// server, the validation layer on): the same scenes drawn with the game's own programs compiled
// for Vulkan, held to the same checks as on OpenGL, with no validation message.
#define ZAD_PICTURES_ON_VULKAN 1
#include "test_screenPassesGL.cpp"
