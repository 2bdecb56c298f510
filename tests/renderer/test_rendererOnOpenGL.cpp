// ctest-process: shared
// The renderer's lifecycle on the OpenGL back end (llvmpipe under a private Xvfb): start-up, a
// video restart and shutdown give every render resource its device objects again and leave none
// behind, and the batch draws the right pixels before and after the restart.
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderer.h"
#include "rhi/opengl/rhiStateGL.h"
#include "support/globalTextureScope.h"
#include "support/openGLDevice.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

constexpr int32 kSize = 64;

// The pixel at (x, y) of the window (bottom-left origin) as "r,g,b".
std::string WindowPixel(int32 x, int32 y)
{
    std::vector<uint8> pixels(size_t(kSize) * kSize * 4, 0);
    void* out = pixels.data();
    zadRHI::cState->Finish();
    zadRHI::cState->ReadPixels(&out);
    const uint8* c = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// A quad over the left half of the window (clip space) through the batch, in the given colour.
void DrawLeftHalf(const uint8 rgba[4])
{
    zadRHI::cShaders->BindDefaultShader();
    zadRHI::cState->EnableBlend(false);
    zadRHI::cState->EnableDepthTest(false);
    zadRHI::cState->EnableCull(false);
    Render_GetImmediateBatch().AddQuad(-1.0f, -1.0f, 0.0f, 1.0f, 2.0f, rgba);
    Render_GetImmediateBatch().DrawTriangles();
}

TEST(RendererOnOpenGL, InitRestartShutdownRecreateEveryResourceAndKeepDrawing)
{
    TestEngine engine;
    zadEngine* savedEngine = zad::cEngine;
    zad::cEngine = &engine;
    zadTest::OpenGLDevice device;
    ASSERT_TRUE(device.Start(kSize, kSize)) << device.Error();
    // The renderer's start-up and shut-down make and delete the global textures.
    zadTest::GlobalTextureScope globalTextures;
    zadRHIStateGL* state = RHIGL_GetState();
    const int32 ownTextures = RHI_CountResources(state->m_textures);
    const int32 ownTargets = RHI_CountResources(state->m_renderTargets);

    Render_Init();
    const int32 vertexBuffers = RHI_CountResources(state->m_vertexBuffers);
    const int32 indexBuffers = RHI_CountResources(state->m_indexBuffers);
    const int32 textures = RHI_CountResources(state->m_textures);
    EXPECT_GT(vertexBuffers, 0);
    EXPECT_GT(textures, ownTextures) << "the global textures have device textures";
    RTCache_GetTexture(16, 16, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    RTCache_GetRenderTarget(16, 16, RCLEAR_COLOR);
    const uint8 red[4] = {255, 0, 0, 255};
    zadRHI::cState->SetClearColor(0, 0, 1, 1);
    zadRHI::cState->Clear(RCLEAR_ALL);
    DrawLeftHalf(red);
    EXPECT_EQ(WindowPixel(8, 32), "255,0,0");
    EXPECT_EQ(WindowPixel(56, 32), "0,0,255");

    // A video restart of the device: every resource lets its device objects go (the batch's and
    // the caches' go with "OnRestart"), then every initialised one makes new ones.
    zadRenderResource::ReleaseAll();
    EXPECT_EQ(RHI_CountResources(state->m_indexBuffers), 1) << "only the batch's is left";
    Render_Restart();
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
    EXPECT_EQ(RTCache_GetRenderTargetCache().GetEntryCount(), 0u);
    EXPECT_EQ(Render_GetImmediateBatch().GetVertexBuffer(), nullptr);
    EXPECT_EQ(RHI_CountResources(state->m_vertexBuffers), vertexBuffers);
    EXPECT_EQ(RHI_CountResources(state->m_indexBuffers), indexBuffers);
    EXPECT_EQ(RHI_CountResources(state->m_textures), textures);
    EXPECT_EQ(RHI_CountResources(state->m_renderTargets), ownTargets);

    // The next frame draws as before.
    zadRHI::cState->Present();
    const uint8 green[4] = {0, 255, 0, 255};
    zadRHI::cState->SetClearColor(0, 0, 1, 1);
    zadRHI::cState->Clear(RCLEAR_ALL);
    DrawLeftHalf(green);
    EXPECT_EQ(WindowPixel(8, 32), "0,255,0");
    EXPECT_EQ(WindowPixel(56, 32), "0,0,255");

    Render_Shutdown();
    Render_GetImmediateBatch().OnRestart();
    EXPECT_EQ(RHI_CountResources(state->m_vertexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(state->m_indexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(state->m_textures), ownTextures);
    EXPECT_EQ(RHI_CountResources(state->m_renderTargets), ownTargets);
    device.Stop();
    zad::cEngine = savedEngine;
}

} // namespace
