// The OpenGL device of the world-pass picture tests (the level and the models): Mesa's llvmpipe
// under the shared private X server, started once per test executable by a global environment,
// with the game's programs and every global render resource made on them; stopped at the end with
// the caches and resources released first.
#pragma once

#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"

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

    void SetUp() override
    {
        s_bStarted = StartGameProgramDevice(m_width, m_height);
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
        SharedOpenGLDevice().Stop();
    }

private:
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
