// ctest-process: shared
// The "RenderView" block of test_renderViewOpenGL.cpp on Vulkan (Mesa's lavapipe under a private X
// server, the validation layer on): the probe quad lands where ProjectPoint says, coloured by the
// block's tail members.
#define ZAD_PICTURES_ON_VULKAN 1
#include "test_renderViewOpenGL.cpp"
