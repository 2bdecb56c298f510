// The OpenGL device of the world-pass picture tests (the level and the models): Mesa's llvmpipe
// under the shared private X server, started once per test executable by a global environment,
// with the game's programs and every global render resource made on them; stopped at the end with
// the caches and resources released first.
#pragma once

#include "support/gameProgramHelpers.h"

#include "renderer/batchedVertices.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

namespace zadTest {

class WorldPassDeviceEnvironment : public testing::Environment {
public:
    WorldPassDeviceEnvironment(int32 width, int32 height) : m_width(width), m_height(height) {}

    // Whether the device started with the game's programs.
    static bool Started() { return s_bStarted; }

    void SetUp() override
    {
        s_bStarted = SharedOpenGLDevice().Start(m_width, m_height) && InstallGamePrograms();
        if (s_bStarted) {
            // Every global resource (programs, uniform blocks, lookup textures) on the new programs.
            zadRenderResource::InitAll();
            Render_CreateGlobalTextures();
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

} // namespace zadTest
