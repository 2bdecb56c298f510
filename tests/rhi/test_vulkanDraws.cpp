// Draws of the Vulkan back end on a real window (Xvfb, lavapipe, the validation layer on) with its
// own shader manager compiling the game's default program and the RHI test programs at run time:
// the pictures, the caches that must stay flat, the stencil test, instancing with an instance
// offset, the uniform setters and the archive a running back end writes. Every test ends with no
// validation message.
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/stats.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "support/vulkanWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libvulkan.so\n"
           "leak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n";
}

namespace {

constexpr int32 kSize = 64;

zadTest::VulkanWindow sWindow;

class VulkanEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const fs::path tests = fs::path(ZAD_TEST_DATA_DIR) / "progs";
        ASSERT_TRUE(sWindow.OpenWithPrograms(kSize, kSize,
                                             {fs::path(ZAD_SOURCE_DIR) / "data/progs/default.shader",
                                              tests / "vertexColor.shader", tests / "uniformSetters.shader",
                                              tests / "broken.shader"}))
            << sWindow.Error();
    }
    void TearDown() override { sWindow.Close(); }
};

[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new VulkanEnvironment());

struct Vertex {
    float x, y, z, u, v;
    uint8 rgba[4];
};

const zadRHIVertexAttribute kBatchLayout[3] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 20, 0},
};

// The RenderView block as the renderer lays it out (std140; 13 matrices, then the scalars).
constexpr uint32 kRenderViewSize = 13 * 64 + 16 + 16 + 16 + 64;

void AddRenderViewMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

class VulkanDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_messages = RHIVK_GetValidationMessageCount();
        m_state = static_cast<zadRHIStateVK*>(zadRHI::cState);
        m_shaders = RHIVK_GetShaderManager();
        ASSERT_NE(m_shaders, nullptr);
        m_state->CreateUniformBuffer(m_view, "RenderView", kRenderViewSize, RBOU_DYNAMIC, &AddRenderViewMembers);
        ASSERT_TRUE(m_view.Get());
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_view->Update(identity, 0, 64);
        m_view->Update(identity, 64, 64);
        m_state->BeginFrame();
        m_state->SetViewportToWindow();
    }
    void TearDown() override
    {
        m_state->Present();
        m_state->UnbindAllTextures();
        m_white.Reset();
        m_vertices.Reset();
        m_indices.Reset();
        m_view = nullptr;
        EXPECT_EQ(RHIVK_GetValidationMessageCount(), m_messages) << "validation messages";
    }

    void BindWhiteTexture()
    {
        const uint8 white[4] = {255, 255, 255, 255};
        m_white = m_state->Create2DTexture(white, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 1, 1, 1, 1);
        m_state->SetActiveTextureUnit(0);
        m_state->BindTexture(m_white.RefType());
    }

    void MakeQuad(float x0, float y0, float x1, float y1, const uint8 rgba[4])
    {
        const Vertex v[4] = {{x0, y0, 0, 0, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                             {x1, y0, 0, 1, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                             {x0, y1, 0, 0, 1, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                             {x1, y1, 0, 1, 1, {rgba[0], rgba[1], rgba[2], rgba[3]}}};
        const uint16 indices[6] = {0, 1, 2, 2, 1, 3};
        m_vertices = m_state->CreateVertexBuffer(v, 4, sizeof(Vertex), RBOU_STATIC);
        m_indices = m_state->CreateIndexBuffer(indices, 6, 2, RBOU_STATIC);
    }

    std::vector<uint8> ReadBack()
    {
        void* out = nullptr;
        m_state->ReadPixels(&out);
        std::vector<uint8> pixels(static_cast<uint8*>(out), static_cast<uint8*>(out) + kSize * kSize * 4);
        std::free(out);
        return pixels;
    }

    static std::string Pixel(const std::vector<uint8>& p, int x, int y)
    {
        const uint8* c = &p[size_t(y * kSize + x) * 4];
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
               std::to_string(c[3]);
    }

    void ClearTo(float r, float g, float b)
    {
        m_state->SetClearColor(r, g, b, 1.0f);
        m_state->Clear(RCLEAR_ALL);
    }

    zadRHIStateVK* m_state = nullptr;
    zadRHIShaderManagerVK* m_shaders = nullptr;
    zadSharedPtr<zadRHIUniformBuffer> m_view;
    zadRefCountPtr<zadRHITexture> m_white;
    zadRefCountPtr<zadRHIBuffer> m_vertices;
    zadRefCountPtr<zadRHIBuffer> m_indices;
    int32 m_messages = 0;
};

} // namespace

// The default program draws texture x colour through the RenderView matrices; rows count from the
// bottom as in the other back ends.
TEST_F(VulkanDraw, TheDefaultProgramDrawsIndexedGeometry)
{
    ClearTo(0.0f, 0.0f, 1.0f);
    BindWhiteTexture();
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1.0f, -1.0f, 0.0f, 0.0f, red);
    // Scaled to the left half of the lower half by the model-view matrix.
    const float half[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
    m_view->Update(half, 64, 64);
    m_shaders->BindDefaultShader();
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    const std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 4, 4), "255,0,0,255");
    EXPECT_EQ(Pixel(p, 4, 60), "0,0,255,255") << "the upper half is not drawn";
    EXPECT_EQ(Pixel(p, 30, 4), "0,0,255,255");
    EXPECT_EQ(RHIVK_GetDrawCallsStat()->Get(), 1);
}
