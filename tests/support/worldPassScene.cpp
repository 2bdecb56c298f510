// Linked into the world-pass scene tests (worldPassScene.h): the leak suppressions of their
// process, for what the X, D-Bus, OpenGL and Vulkan client libraries keep for its life. It does
// not include the fixture's header: the device there is chosen by the test file's switch.
namespace zadTest {

const char* WorldPassLeakSuppressions();

const char* WorldPassLeakSuppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\nleak:libvulkan.so\nleak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\n"
           "leak:libLLVM\n";
}

} // namespace zadTest

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::WorldPassLeakSuppressions();
}
