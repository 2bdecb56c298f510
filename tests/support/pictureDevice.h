// The device of the renderer's picture tests, one back end per test program, so that the same
// scenes and the same checks run on both: OpenGL on Mesa's llvmpipe (openGLDevice.h), or, where
// the test file defines ZAD_PICTURES_ON_VULKAN before including this header, Vulkan on Mesa's
// lavapipe with the validation layer on (vulkanWindow.h), compiling the programs of the base
// folder at run time with glslangValidator (vk_compileShaders 1). A Vulkan picture test is the
// OpenGL test's file included by a file that defines the switch:
//
//     #define ZAD_PICTURES_ON_VULKAN 1
//     #include "test_screenPassesGL.cpp"
//
// Uniform blocks: OpenGL runs each scene with real and with emulated blocks; Vulkan has only
// real ones (UniformBlockModes). DeviceErrors counts OpenGL errors, or validation messages since
// Start on Vulkan.
#pragma once

#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"

#if ZAD_PICTURES_ON_VULKAN
#include "support/vulkanWindow.h"
#else
#include "rhi/opengl/glFuncs.h"
#endif

#include <filesystem>
#include <string>
#include <vector>

namespace zadTest {

#if ZAD_PICTURES_ON_VULKAN
constexpr bool kPicturesOnVulkan = true;
#else
constexpr bool kPicturesOnVulkan = false;
#endif

// What the X client libraries and the drivers keep for the life of the process, for a test's
// __lsan_default_suppressions.
inline const char* PictureLeakSuppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:swrast_dri.so\n"
           "leak:libvulkan.so\nleak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n";
}

class PictureDevice {
public:
    // Opens a width x height window and brings the back end up with its default program; false
    // (with the reason in Error()) when any step fails.
    bool Start(int32 width, int32 height)
    {
#if ZAD_PICTURES_ON_VULKAN
        // The game's default program, which has the Vulkan branch.
        if (!m_window.OpenWithPrograms(width, height,
                                       {std::filesystem::path(ZAD_SOURCE_DIR) / "data/progs/default.shader"})) {
            m_error = m_window.Error();
            return false;
        }
        if (zadRHI::cCtx == nullptr || zadRHI::cState == nullptr) {
            m_error = "the Vulkan back end did not start";
            return false;
        }
        m_iMessages = RHIVK_GetValidationMessageCount();
        return true;
#else
        if (!m_device.Start(width, height)) {
            m_error = m_device.Error();
            return false;
        }
        return true;
#endif
    }

    void Stop()
    {
#if ZAD_PICTURES_ON_VULKAN
        m_window.Close();
#else
        m_device.Stop();
#endif
    }

    const std::string& Error() const
    {
        return m_error;
    }
    // The base folder the device reads programs from (a test may add its own .shader files).
    std::filesystem::path BasePath() const
    {
        return std::filesystem::path(kf_basepath.GetString());
    }

    // OpenGL errors, or validation messages since Start.
    int32 DeviceErrors() const
    {
#if ZAD_PICTURES_ON_VULKAN
        return RHIVK_GetValidationMessageCount() - m_iMessages;
#else
        int32 errors = 0;
        while (zadGL::glGetError() != GLenum(GL_NO_ERROR) && errors < 100) {
            ++errors;
        }
        return errors;
#endif
    }

    // Real (true) and emulated (false) uniform blocks where the back end has both.
    static std::vector<bool> UniformBlockModes()
    {
        return kPicturesOnVulkan ? std::vector<bool>{true} : std::vector<bool>{true, false};
    }

private:
#if ZAD_PICTURES_ON_VULKAN
    VulkanWindow m_window;
    int32 m_iMessages = 0;
#else
    OpenGLDevice m_device;
#endif
    std::string m_error;
};

// The name a picture got is written under: <name>.<opengl|vulkan>.
inline std::string PictureName(const std::string& name)
{
    return name + (kPicturesOnVulkan ? ".vulkan" : ".opengl");
}

// A picture read from the device (bottom row first) against the golden made from the OpenGL
// run: the back ends may differ by channelTolerance on at most maxDifferentFraction of the pixels.
// The picture got is written as <temporary folder>/<name>.<opengl|vulkan>.png.
inline testing::AssertionResult MatchesOpenGLPicture(const std::string& name, const std::vector<uint8>& bottomUp,
                                                     int32 width, int32 height, int channelTolerance,
                                                     double maxDifferentFraction)
{
    return CompareWithGolden(name, FlipRows(bottomUp, width, height), width, height, channelTolerance,
                             maxDifferentFraction, PictureName(name));
}

// One device for the whole program (SDL keeps its display connection for the life of the
// process).
inline PictureDevice& SharedPictureDevice()
{
    static PictureDevice device;
    return device;
}

} // namespace zadTest
