// ctest-process: shared
// The lines of text of test_fontPicture.cpp on Vulkan (Mesa's lavapipe under a private X server,
// the validation layer on): the console font drawn with the game's default and distance-field
// programs compiled for Vulkan, against the same golden pictures.
#define ZAD_PICTURES_ON_VULKAN 1
#include "test_fontPicture.cpp"
