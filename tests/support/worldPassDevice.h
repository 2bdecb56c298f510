// The device of the world-pass picture tests (the level, the models, the particle scenes), started
// once per test executable by a global environment with the game's programs and every global
// render resource made on them, and stopped at the end with the caches and resources released
// first. It is OpenGL on Mesa's llvmpipe under the shared private X server, or, where the test
// file defines ZAD_PICTURES_ON_VULKAN before including this header (as pictureDevice.h reads it),
// Vulkan on Mesa's lavapipe with the validation layer on, running the game's Vulkan programs from
// the archive the data build compiles ("progs/vkShaders.bin", as the game reads it).
#pragma once

#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"

#if ZAD_PICTURES_ON_VULKAN
#include "support/vulkanWindow.h"
#endif

#include "renderer/batchedVertices.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zadTest {

class WorldPassDeviceEnvironment : public testing::Environment {
public:
    WorldPassDeviceEnvironment(int32 width, int32 height) : m_width(width), m_height(height) {}

    // Whether the device started with the game's programs.
    static bool Started() { return s_bStarted; }
    // Why it did not.
    static std::string Error()
    {
#if ZAD_PICTURES_ON_VULKAN
        return s_error;
#else
        return SharedOpenGLDevice().Error();
#endif
    }
    // The validation layer's messages since the start (Vulkan; 0 on OpenGL).
    static int32 ValidationMessages()
    {
#if ZAD_PICTURES_ON_VULKAN
        return RHIVK_GetValidationMessageCount() - s_iMessagesAtStart;
#else
        return 0;
#endif
    }

    void SetUp() override
    {
#if ZAD_PICTURES_ON_VULKAN
        s_bStarted = StartVulkan();
#else
        s_bStarted = StartGameProgramDevice(m_width, m_height);
#endif
        if (s_bStarted) {
            Render_GetWhiteTexture()->OnRHIInit();
        }
    }
    void TearDown() override
    {
        if (s_bStarted) {
            DeinterleaveHistory_Clear();
            RTCache_GetTextureCache().Flush();
            RTCache_GetRenderTargetCache().Flush();
            Render_DestroyGlobalTextures();
            zadRenderResource::ReleaseAll();
            Render_GetImmediateBatch().OnRestart();
        }
#if ZAD_PICTURES_ON_VULKAN
        Window().Close();
#else
        SharedOpenGLDevice().Stop();
#endif
    }

private:
#if ZAD_PICTURES_ON_VULKAN
    static VulkanWindow& Window()
    {
        static VulkanWindow window;
        return window;
    }
    // The window with the back end's own shader manager reading the data build's archive of the
    // game's Vulkan programs, then the global render resources.
    bool StartVulkan()
    {
        const std::filesystem::path archive = std::filesystem::path(ZAD_DATA_STAGE_DIR) / "progs" / "vkShaders.bin";
        if (!std::filesystem::exists(archive)) {
            s_error = "no " + archive.string() + " (the data build makes it)";
            return false;
        }
        if (!Window().OpenWithArchive(m_width, m_height, archive)) {
            s_error = Window().Error();
            return false;
        }
        if (zadRHI::cCtx == nullptr || zadRHI::cState == nullptr || zadRHI::cShaders == nullptr ||
            zadRHI::cShaders->GetDefaultShader() == nullptr) {
            s_error = "the Vulkan back end did not start with the game's programs";
            return false;
        }
        s_iMessagesAtStart = RHIVK_GetValidationMessageCount();
        zadRenderResource::InitAll();
        Render_CreateGlobalTextures();
        return true;
    }
    static inline std::string s_error;
    static inline int32 s_iMessagesAtStart = 0;
#endif
    int32 m_width;
    int32 m_height;
    static inline bool s_bStarted = false;
};

// The window's pixels (RGBA, top row first) after the frame was drawn into it.
inline std::vector<uint8_t> WorldPass_ReadWindow(int32 width, int32 height)
{
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    void* out = pixels.data();
    zadRHI::cState->UnbindRenderTarget();
    zadRHI::cState->SetViewportToWindow();
    zadRHI::cState->ReadPixels(&out);
    return FlipRows(pixels, width, height);
}

// Writes the picture as <temporary folder>/<name>.png, to be looked at.
inline void WorldPass_SavePicture(const std::string& name, const std::vector<uint8_t>& pixels, int32 width,
                                  int32 height)
{
    WriteRGBAPng((std::filesystem::temp_directory_path() / (name + ".png")).string(), pixels, width, height);
}

// Pixels whose colour differs by more than tolerance in a channel.
inline size_t WorldPass_DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > tolerance) {
                ++n;
                break;
            }
        }
    }
    return n;
}

} // namespace zadTest
