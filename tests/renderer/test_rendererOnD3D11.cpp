// ctest-process: shared
// The renderer core driven through the "d3d11" back end on the layer's reference device (the same
// renderer code the recording-RHI tests follow, on a device that keeps real objects and bytes):
// start-up, video restart and shutdown leave no device object behind; the render-target cache
// reuses, ages out and empties its entries and a steady frame creates nothing; the vertex batch
// writes and draws only each draw's own range.
#include "framework/delegate.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderer.h"
#include "support/d3d11Device.h"
#include "support/globalTextureScope.h"
#include "support/recordingApp.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The reference device asks for a native window and draws into a swap chain of this size.
class WindowApp : public RecordingApp {
public:
    WindowApp()
    {
        m_width = 640;
        m_height = 480;
        m_windowed = true;
        m_inversePixelCount = 1.0f / (640.0f * 480.0f);
    }
    void* GetNativeWindowHandle() override { return this; }
};

class RendererOnD3D11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start()) << m_device.Error() << "\n" << m_app.log;
        m_state = RHID3D11_GetState();
        // The immediate batch starts empty on this device, whatever an earlier test left in it.
        Render_GetImmediateBatch().OnRestart();
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        // The back end's own objects (the back buffer's target and texture).
        m_ownTargets = RHI_CountResources(m_state->m_renderTargets);
        m_ownTextures = RHI_CountResources(m_state->m_textures);
    }
    void TearDown() override
    {
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        Render_GetImmediateBatch().OnRestart();
        m_globalTextures.Restore();
        m_device.Stop();
        EXPECT_EQ(m_device.LeftAlive(), 0) << "objects of the device outlive the back end";
    }

    static void Age(int32 steps)
    {
        for (int32 i = 0; i < steps; ++i) {
            RTCache_AgeAll();
        }
    }

    WindowApp m_app;
    TestEngine m_engine;
    ScopedServices m_services{&m_app, &m_engine, nullptr, nullptr, nullptr};
    zadTest::ReferenceD3D11Device m_device;
    zadRHIStateD3D11* m_state = nullptr;
    int32 m_ownTargets = 0;
    int32 m_ownTextures = 0;
    // The renderer's start-up and shut-down make and delete the global textures.
    zadTest::GlobalTextureScope m_globalTextures;
};

TEST_F(RendererOnD3D11, InitRestartShutdownRecreateEveryResourceAndLeaveNoDeviceObject)
{
    Render_Init();
    const int32 baseVertexBuffers = RHI_CountResources(m_state->m_vertexBuffers);
    const int32 baseIndexBuffers = RHI_CountResources(m_state->m_indexBuffers);
    EXPECT_GT(baseVertexBuffers, 0) << "the global buffers (the console panel's among them) have device buffers";
    // The frame's caches and batch add device objects of their own.
    RTCache_GetTexture(16, 16, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    RTCache_GetRenderTarget(16, 16, RCLEAR_COLOR | RCLEAR_DEPTH);
    zadRHI::cShaders->BindDefaultShader();
    const uint8 white[4] = {255, 255, 255, 255};
    Render_GetImmediateBatch().AddQuad(0, 0, 1, 1, white);
    Render_GetImmediateBatch().DrawTriangles();
    ASSERT_NE(Render_GetImmediateBatch().GetVertexBuffer(), nullptr);
    Render_EndFrame();
    const UINT buffersMade = zadD3D11Reference::CallCount(zadD3D11Call::CreateBuffer);

    // A video restart: every device object goes, then every initialised resource makes new ones.
    zadRenderResource::ReleaseAll();
    Render_Restart();
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
    EXPECT_EQ(RTCache_GetRenderTargetCache().GetEntryCount(), 0u);
    EXPECT_EQ(Render_GetImmediateBatch().GetVertexBuffer(), nullptr);
    EXPECT_EQ(RHI_CountResources(m_state->m_vertexBuffers), baseVertexBuffers);
    EXPECT_EQ(RHI_CountResources(m_state->m_indexBuffers), baseIndexBuffers);
    EXPECT_GT(zadD3D11Reference::CallCount(zadD3D11Call::CreateBuffer), buffersMade)
        << "the listed buffers were made anew on the device";
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets);

    // The game draws on after the restart.
    zadRHI::cShaders->BindDefaultShader();
    const UINT draws = zadD3D11Reference::DrawCount();
    Render_GetImmediateBatch().AddQuad(0, 0, 1, 1, white);
    Render_GetImmediateBatch().DrawTriangles();
    EXPECT_EQ(zadD3D11Reference::DrawCount(), draws + 1);

    Render_Shutdown();
    Render_GetImmediateBatch().OnRestart();
    EXPECT_EQ(RHI_CountResources(m_state->m_vertexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_state->m_indexBuffers), 0);
    EXPECT_EQ(RHI_CountResources(m_state->m_textures), m_ownTextures);
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets);
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
}

TEST_F(RendererOnD3D11, TheCacheReusesAgesOutAndEmptiesAndASteadyFrameCreatesNothing)
{
    zadRHITexture* first = RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1), first) << "a free entry is reused";
    zadRefCountPtr<zadRHITexture> held(first);
    EXPECT_NE(RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1), first) << "a held one is not";
    held.Reset();

    // A pass's targets, frame after frame: after the first frame nothing is created.
    UINT textures = 0;
    for (int32 frame = 0; frame < 5; ++frame) {
        zadRHIRenderTarget* target = RTCache_GetRenderTarget(128, 64, RCLEAR_COLOR | RCLEAR_DEPTH);
        zadRHITexture* colour = RTCache_GetTargetTexture(target, RPF_RGBA8, RTF_LINEAR, 1);
        target->AttachColor(0, colour, RPF_RGBA8, 0);
        RTCache_GetTexture(32, 32, 1, RPF_RGBA16F, RTF_NEAREST, RTW_CLAMP, 1);
        RTCache_AgeAll();
        if (frame == 0) {
            textures = zadD3D11Reference::CallCount(zadD3D11Call::CreateTexture2D);
        }
    }
    EXPECT_EQ(zadD3D11Reference::CallCount(zadD3D11Call::CreateTexture2D), textures);

    // Unused, a texture goes on the 60th ageing step and a target on the 80th, with their device
    // objects.
    RTCache_GetTextureCache().Flush();
    RTCache_GetRenderTargetCache().Flush();
    ASSERT_EQ(RHI_CountResources(m_state->m_textures), m_ownTextures);
    RTCache_GetRenderTarget(32, 32, RCLEAR_COLOR);
    RTCache_GetTexture(32, 32, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    const UINT liveObjects = zadD3D11Reference::LiveObjectCount();
    Age(59);
    EXPECT_EQ(RHI_CountResources(m_state->m_textures), m_ownTextures + 1);
    Age(1);
    EXPECT_EQ(RHI_CountResources(m_state->m_textures), m_ownTextures);
    EXPECT_LT(zadD3D11Reference::LiveObjectCount(), liveObjects) << "the device texture went with it";
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets + 1);
    Age(19);
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets + 1);
    Age(1);
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets);

    // "OnRestart" empties both caches.
    RTCache_GetTexture(8, 8, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
    RTCache_GetRenderTarget(8, 8, RCLEAR_COLOR);
    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_EQ(RTCache_GetTextureCache().GetEntryCount(), 0u);
    EXPECT_EQ(RTCache_GetRenderTargetCache().GetEntryCount(), 0u);
    EXPECT_EQ(RHI_CountResources(m_state->m_textures), m_ownTextures);
    EXPECT_EQ(RHI_CountResources(m_state->m_renderTargets), m_ownTargets);
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
}

TEST_F(RendererOnD3D11, TheBatchWritesAndDrawsOnlyEachDrawsOwnRange)
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    zadRHI::cShaders->BindDefaultShader();
    const uint8 red[4] = {255, 0, 0, 255};
    const uint8 blue[4] = {0, 0, 255, 255};
    const UINT drawsBefore = zadD3D11Reference::DrawCount();
    batch.AddQuad(0, 0, 10, 10, red);
    batch.AddQuad(20, 0, 10, 10, red);
    batch.DrawTriangles();
    batch.AddQuad(40, 0, 10, 10, blue);
    batch.DrawTriangles();
    ASSERT_EQ(zadD3D11Reference::DrawCount(), drawsBefore + 2);

    auto* vertices = static_cast<zadD3D11Buffer*>(batch.GetVertexBuffer());
    auto* indices = static_cast<zadD3D11Buffer*>(batch.GetIndexBuffer());
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    struct Expected {
        UINT indexCount;
        UINT startIndex;
    };
    const Expected expected[2] = {{12, 0}, {6, 12}};
    for (UINT i = 0; i < 2; ++i) {
        const zadD3D11DrawRecord& draw = zadD3D11Reference::Draw(drawsBefore + i);
        EXPECT_EQ(draw.call, zadD3D11Call::DrawIndexed) << i;
        EXPECT_EQ(draw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) << i;
        EXPECT_EQ(draw.indexCount, expected[i].indexCount) << i;
        EXPECT_EQ(draw.startIndex, expected[i].startIndex) << i;
        EXPECT_EQ(draw.vertexBuffers[0], vertices->Buffer()) << i;
        EXPECT_EQ(draw.strides[0], 24u) << i;
        EXPECT_EQ(draw.indexBuffer, indices->Buffer()) << i;
        EXPECT_EQ(draw.indexFormat, DXGI_FORMAT_R32_UINT) << i;
    }

    // The device buffers hold each draw's vertices and indices where its draw reads them.
    UINT size = 0;
    const uint8* vertexBytes = zadD3D11Reference::SubresourceBytes(vertices->Buffer(), 0, nullptr, &size);
    ASSERT_NE(vertexBytes, nullptr);
    ASSERT_GE(size, 12u * 24u);
    for (UINT v = 0; v < 12; ++v) {
        zadBatchedVertex vertex;
        std::memcpy(&vertex, vertexBytes + v * 24, sizeof(vertex));
        EXPECT_EQ(vertex.x, float(v / 4 * 20 + (v % 2 == 1 ? 10 : 0))) << v;
        EXPECT_EQ(vertex.r, v < 8 ? 255 : 0) << v;
        EXPECT_EQ(vertex.b, v < 8 ? 0 : 255) << v;
    }
    const uint8* indexBytes = zadD3D11Reference::SubresourceBytes(indices->Buffer(), 0, nullptr, &size);
    ASSERT_NE(indexBytes, nullptr);
    uint32 written[18];
    std::memcpy(written, indexBytes, sizeof(written));
    const uint32 quads[18] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11};
    for (int32 k = 0; k < 18; ++k) {
        EXPECT_EQ(written[k], quads[k]) << k;
    }
    EXPECT_EQ(zadD3D11Reference::MessageCount(), 0u) << zadD3D11Reference::Message(0);
}

} // namespace
