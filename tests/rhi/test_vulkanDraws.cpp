// ctest-process: shared 2
// Draws of the Vulkan back end on a real window (Xvfb, lavapipe, the validation layer on) with its
// own shader manager compiling the game's default program and the RHI test programs at run time:
// the pictures, the caches that must stay flat, the stencil test, instancing with an instance
// offset, the uniform setters, the archive a running back end writes and archives whose programs
// declare arrays of resources. Every test ends with no validation message.
#include "core/archive.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/stats.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "support/vulkanWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
                                              tests / "broken.shader", tests / "unknownBlock.shader",
                                              tests / "largeBlock.shader"}))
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

// What the window shows: the presented picture read from the X server (ImageMagick's "import", rows
// from the top) is the back buffer turned over, in its own colours, from the first row to the last.
TEST_F(VulkanDraw, TheWindowShowsTheBackBufferTheRightWayUp)
{
    // The X server has no window manager: the window's pixels lie at its position on the screen.
    int windowX = 0, windowY = 0;
    SDL_GetWindowPosition(zadPlatform::cApp->GetWindow(), &windowX, &windowY);
    ClearTo(0.0f, 0.0f, 1.0f);
    BindWhiteTexture();
    m_shaders->BindDefaultShader();
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1.0f, -1.0f, 0.0f, 0.0f, red); // the lower left quarter
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    const uint8 green[4] = {0, 255, 0, 255};
    MakeQuad(-1.0f, -1.0f, 1.0f, -1.0f + 2.0f / kSize, green); // the bottom row
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    m_state->Present();
    m_state->BeginFrame();

    const fs::path file = fs::temp_directory_path() / ("vulkanWindow" + std::to_string(getpid()) + ".rgb");
    const std::string command = "import -window root -crop " + std::to_string(kSize) + "x" + std::to_string(kSize) +
                                "+" + std::to_string(windowX) + "+" + std::to_string(windowY) +
                                " -depth 8 'rgb:" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    ASSERT_EQ(rgb.size(), size_t(kSize * kSize * 3));
    auto at = [&](int x, int row) {
        const uint8* c = &rgb[size_t(row * kSize + x) * 3];
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
    };
    EXPECT_EQ(at(4, 60), "255,0,0") << "the lower left quarter is at the bottom of the window";
    EXPECT_EQ(at(4, 4), "0,0,255");
    EXPECT_EQ(at(40, 60), "0,0,255");
    EXPECT_EQ(at(40, kSize - 1), "0,255,0") << "the back buffer's first row is the window's last";
    EXPECT_EQ(at(40, kSize - 2), "0,0,255");
    EXPECT_EQ(at(40, 0), "0,0,255");
}

// The largest texture the context tells (the movie player refuses larger pictures) is the
// device's limit, at least the 4096 every Vulkan device holds.
TEST_F(VulkanDraw, TheLargestTextureIsTheDevicesLimit)
{
    EXPECT_GE(zadRHI::cCtx->GetMaxTextureSize(), 4096);
}

// A target asked for two samples gets a count the device has (lavapipe: four) for its colour and
// depth images alike; the pass and the pipeline take that count, so the draw is valid, and the
// resolved picture shows it.
TEST_F(VulkanDraw, AMultisampledTargetDrawsWithTheCountItsImagesGot)
{
    const int32 maximum = zadRHI::cCtx->GetMaxSampleCount();
    ASSERT_GE(maximum, 2);
    for (const int32 asked : {2, maximum}) {
        zadRefCountPtr<zadRHIRenderTarget> target(m_state->CreateRenderTarget(kSize, kSize, RCLEAR_DEPTH, asked));
        zadRefCountPtr<zadRHITexture> colour(m_state->Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8,
                                                                      RTA_RENDERTARGET, kSize, kSize, asked, 1));
        const zadVKTexture* vk = RHIVK_GetVKTexture(colour.RefType());
        EXPECT_GE(vk->m_pSurface->m_dwSamples, uint32(asked));
        EXPECT_LE(vk->m_pSurface->m_dwSamples, uint32(maximum));
        target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
        m_state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 1.0f, 1.0f, 15);
        BindWhiteTexture();
        m_shaders->BindDefaultShader();
        const uint8 red[4] = {255, 0, 0, 255};
        MakeQuad(-1.0f, -1.0f, 0.0f, 1.0f, red); // the left half
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        m_state->UnbindRenderTarget();
        void* pixels = nullptr;
        colour.RefType()->ReadPixels(&pixels);
        ASSERT_NE(pixels, nullptr);
        const std::vector<uint8> p(static_cast<uint8*>(pixels), static_cast<uint8*>(pixels) + kSize * kSize * 4);
        std::free(pixels);
        EXPECT_EQ(Pixel(p, 4, 32), "255,0,0,255") << asked;
        EXPECT_EQ(Pixel(p, 60, 32), "0,0,255,255") << asked;
    }
}

// Every setter reaches the program's generated blocks (the uniforms of both stages, an array laid
// out with its 16-byte stride); a name the program does not use changes nothing.
TEST_F(VulkanDraw, EveryUniformSetterReachesTheProgram)
{
    ClearTo(0, 0, 0);
    const uint8 white[4] = {255, 255, 255, 255};
    MakeQuad(-1, -1, 1, 1, white);
    zadRHIShader* program = m_shaders->FindShader("progs/uniformSetters");
    ASSERT_FALSE(program->m_bError);
    ASSERT_NE(program, m_shaders->GetDefaultShader());
    program->Bind();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float v2[2] = {0, 0.25f};
    const float v3[3] = {0, 0, 0.25f};
    const float v4[4] = {0, 0, 0, 0.25f};
    const float floats[3] = {0, 0.5f, 9.0f}; // one element more than declared: left out
    program->SetUniformMatrix4("uMatrix", identity, false);
    program->SetUniformFloat("uFloat", 0.25f);
    program->SetUniformFloatArray("uFloats", floats, 3);
    program->SetUniformVec2("uVec2", v2);
    program->SetUniformVec3("uVec3", v3);
    program->SetUniformVec4("uVec4", v4);
    program->SetUniformInt("uInt", 2);
    program->SetUniformInt("uNotThere", 7);
    const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
    const std::string pixel = Pixel(ReadBack(), 32, 32);
    EXPECT_TRUE(pixel == "191,128,128,255" || pixel == "191,127,127,255") << pixel;
    // A program that does not compile answers the default program, again without compiling.
    EXPECT_EQ(m_shaders->FindShader("progs/broken"), m_shaders->GetDefaultShader());
    EXPECT_EQ(m_shaders->FindShader("progs/broken"), m_shaders->GetDefaultShader());
    EXPECT_EQ(m_shaders->FindShader("progs/../secret"), m_shaders->GetDefaultShader());
}

// A program that reads a uniform block nobody made reads zeros from a stand-in buffer, not an
// unwritten descriptor (the validation layer stays silent), and the block is named in one warning
// however often it is drawn.
TEST_F(VulkanDraw, AnUnknownUniformBlockReadsZerosWithOneWarning)
{
    ClearTo(0, 0, 0);
    const uint8 white[4] = {255, 255, 255, 255};
    MakeQuad(-1, -1, 1, 1, white);
    zadRHIShader* program = m_shaders->FindShader("progs/unknownBlock");
    ASSERT_NE(program, m_shaders->GetDefaultShader());
    ASSERT_FALSE(program->m_bError);
    program->Bind();
    const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
    }
    const std::vector<uint8> p = ReadBack();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string pixel = Pixel(p, 32, 32);
    EXPECT_TRUE(pixel == "64,64,64,255" || pixel == "63,63,63,255") << pixel;
    size_t warnings = 0;
    for (size_t at = out.find("NoSuchBlock"); at != std::string::npos; at = out.find("NoSuchBlock", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << out;
}

// A program that declares a state block larger than the state's buffer (RenderView with 1024 bytes
// more) is refused, with a message naming it and the block: an archive holding it is not loaded,
// and the compiled program draws nothing and is answered by the default program from then on. The
// validation layer stays silent.
TEST_F(VulkanDraw, AProgramDeclaringAStateBlockLargerThanItsBufferIsRefused)
{
    ClearTo(0, 0, 0);
    const uint8 white[4] = {255, 255, 255, 255};
    MakeQuad(-1, -1, 1, 1, white);
    zadRHIShader* program = m_shaders->FindShader("progs/largeBlock");
    ASSERT_NE(program, m_shaders->GetDefaultShader());
    ASSERT_FALSE(program->m_bError);

    zadArchive archive;
    m_shaders->WriteArchive(archive);
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    zadStr error;
    EXPECT_FALSE(m_shaders->LoadShaderArchiveBytes(data, size, error));
    EXPECT_NE(std::strstr(error.c_str(), "progs/largeBlock"), nullptr) << error.c_str();
    EXPECT_NE(std::strstr(error.c_str(), "block RenderView"), nullptr) << error.c_str();
    ASSERT_EQ(m_shaders->FindShader("progs/largeBlock"), program) << "a refused archive changes nothing";

    program->Bind();
    const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
    testing::internal::CaptureStdout();
    for (int i = 0; i < 2; ++i) {
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
    }
    const std::vector<uint8> p = ReadBack();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Pixel(p, 32, 32), "0,0,0,255");
    EXPECT_NE(out.find("program progs/largeBlock is refused: it reads uniform block RenderView"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("largeBlock", out.find("largeBlock") + 1), std::string::npos) << "one warning: " << out;
    EXPECT_TRUE(program->m_bError);
    EXPECT_EQ(m_shaders->FindShader("progs/largeBlock"), m_shaders->GetDefaultShader());
    m_shaders->BindDefaultShader();
}

// The stencil test follows the recorded flag: a quad written only into the stencil buffer masks a
// later full-window draw, as in OpenGL.
TEST_F(VulkanDraw, StencilMasksLaterDraws)
{
    ClearTo(0, 0, 0);
    BindWhiteTexture();
    m_shaders->BindDefaultShader();
    const uint8 green[4] = {0, 255, 0, 255};
    MakeQuad(-1, -1, 0, 1, green);
    m_state->EnableStencilTest(true);
    m_state->SetStencilMask(0xFF);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 0xFF, RSO_KEEP, RSO_KEEP, RSO_REPLACE, RSO_KEEP, RSO_KEEP,
                              RSO_REPLACE);
    m_state->SetColorMask(0);
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1, -1, 1, 1, red);
    m_state->SetColorMask(1);
    m_state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, 1, 0xFF, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP,
                              RSO_KEEP);
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    m_state->EnableStencilTest(false);
    const std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 10, 32), "255,0,0,255");
    EXPECT_EQ(Pixel(p, 54, 32), "0,0,0,255") << "outside the stencilled half nothing is drawn";
}

// A target of float depth with stencil (D32_SFLOAT_S8_UINT, which lavapipe draws into): a stencil
// cleared to 128 and marked by one draw masks the next, as the decals' box mask does (reference
// 128, not-equal). (The bind's own clear takes depth 1 and stencil 0, whatever the state's clear
// values.)
TEST_F(VulkanDraw, AFloatDepthStencilTargetMasksByItsStencil)
{
    zadRefCountPtr<zadRHIRenderTarget> target(
        m_state->CreateRenderTarget(kSize, kSize, RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL | RTARGET_DEPTH32F8, 1));
    auto* vkTarget = static_cast<zadRHIRenderTargetVK*>(target.RefType());
    ASSERT_NE(vkTarget->m_pDepthSurface, nullptr);
    EXPECT_EQ(vkTarget->m_pDepthSurface->m_pSurface->m_cFormat, VK_FORMAT_D32_SFLOAT_S8_UINT);
    zadRefCountPtr<zadRHITexture> colour(
        m_state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, kSize, kSize, 1, 1));
    target.RefType()->AttachColor(0, colour.RefType(), RPF_RGBA8, 0);
    m_state->BindRenderTargetAndClear(target.RefType(), 0.0f, 0.0f, 1.0f, 1.0f, 15);
    m_state->SetStencilMask(0xFF);
    m_state->SetClearStencil(128);
    m_state->Clear(RCLEAR_STENCIL);
    m_state->SetClearStencil(0);
    BindWhiteTexture();
    m_shaders->BindDefaultShader();
    m_state->EnableDepthTest(false);
    m_state->EnableStencilTest(true);
    const uint8 green[4] = {0, 255, 0, 255};
    MakeQuad(-1, -1, 0, 1, green);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 0xFF, RSO_KEEP, RSO_KEEP, RSO_REPLACE, RSO_KEEP, RSO_KEEP,
                              RSO_REPLACE);
    m_state->SetColorMask(0);
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1, -1, 1, 1, red);
    m_state->SetColorMask(1);
    m_state->SetStencilFuncOp(RCF_NOTEQUAL, RCF_NOTEQUAL, 128, 0xFF, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP, RSO_KEEP,
                              RSO_KEEP);
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    m_state->EnableStencilTest(false);
    m_state->EnableDepthTest(true);
    m_state->UnbindRenderTarget();
    void* pixels = nullptr;
    colour.RefType()->ReadPixels(&pixels);
    ASSERT_NE(pixels, nullptr);
    const std::vector<uint8> p(static_cast<uint8*>(pixels), static_cast<uint8*>(pixels) + kSize * kSize * 4);
    std::free(pixels);
    EXPECT_EQ(Pixel(p, 10, 32), "255,0,0,255");
    EXPECT_EQ(Pixel(p, 54, 32), "0,0,255,255") << "outside the marked half nothing is drawn";
}

// Instancing with an instance offset: only the instances from the offset on are drawn.
TEST_F(VulkanDraw, InstancedDrawStartsAtTheInstanceOffset)
{
    ClearTo(0, 0, 0);
    const uint8 yellow[4] = {255, 255, 0, 255};
    MakeQuad(0, 0, 0.5f, 0.5f, yellow);
    const float offsets[6] = {0, 0, -1, -1, -1, 0};
    zadRefCountPtr<zadRHIBuffer> instances(m_state->CreateVertexBuffer(offsets, 3, 8, RBOU_STATIC));
    zadRHIBuffer* vb = m_vertices.RefType();
    zadRHIBuffer* ib = instances.RefType();
    const zadRHIVertexAttribute perVertex[2] = {{0, RVF_FLOAT3, 0, 0}, {2, RVF_UBYTE4N, 20, 0}};
    const zadRHIVertexAttribute perInstance[1] = {{3, RVF_FLOAT2, 0, 1}};
    const zadRHIVertexLayout layouts[2] = {{perVertex, &vb, 2}, {perInstance, &ib, 1}};
    m_shaders->FindShader("progs/vertexColor")->Bind();
    m_state->DrawInstancedGeometry(RPT_TRIANGLES, layouts, 2, m_indices.RefType(), 2, 0, 0, 1);
    const std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 40, 40), "0,0,0,255") << "instance 0 is skipped";
    EXPECT_EQ(Pixel(p, 8, 8), "255,255,0,255") << "instance 1";
    EXPECT_EQ(Pixel(p, 8, 40), "255,255,0,255") << "instance 2";
}

// After ten warm-up frames of a repeated scene the caches stay flat for 1000 frames and every
// frame counts the same draws and descriptor updates.
TEST_F(VulkanDraw, CachesStayFlatOverAThousandFrames)
{
    BindWhiteTexture();
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1, -1, 0, 0, red);
    const Vertex quad[4] = {{0, 0, 0, 0, 0, {0, 0, 255, 255}},
                            {1, 0, 0, 0, 0, {0, 0, 255, 255}},
                            {0, 1, 0, 0, 0, {0, 0, 255, 255}},
                            {1, 1, 0, 0, 0, {0, 0, 255, 255}}};
    zadRefCountPtr<zadRHIBuffer> second(m_state->CreateVertexBuffer(quad, 4, sizeof(Vertex), RBOU_STATIC));
    const zadRHIVertexAttribute perVertex[2] = {{0, RVF_FLOAT3, 0, 0}, {2, RVF_UBYTE4N, 20, 0}};
    zadRHIShader* colour = m_shaders->FindShader("progs/vertexColor");
    const float offset[2] = {0, 0};
    zadRefCountPtr<zadRHIBuffer> instance(m_state->CreateVertexBuffer(offset, 1, 8, RBOU_STATIC));
    zadRHIBuffer* vb = second.RefType();
    zadRHIBuffer* ib = instance.RefType();
    const zadRHIVertexAttribute perInstance[1] = {{3, RVF_FLOAT2, 0, 1}};
    const zadRHIVertexLayout layouts[2] = {{perVertex, &vb, 2}, {perInstance, &ib, 1}};
    auto frame = [&](int32& draws, int32& updates) {
        ClearTo(0, 0, 0);
        m_shaders->BindDefaultShader();
        m_state->EnableBlend(false);
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        m_state->EnableBlend(true);
        colour->Bind();
        m_state->DrawInstancedGeometry(RPT_TRIANGLES, layouts, 2, m_indices.RefType(), 1, 0, 0, 0);
        draws = RHIVK_GetDrawCallsStat()->Get();
        updates = RHIVK_GetDescriptorUpdatesStat()->Get();
        m_state->Present();
        m_state->BeginFrame();
        m_state->SetViewportToWindow();
    };
    zadStatSimpleCounter* const flat[] = {RHIVK_GetPipelinesStat(),      RHIVK_GetDescriptorLayoutsStat(),
                                          RHIVK_GetDescriptorSetsStat(), RHIVK_GetRenderPassesStat(),
                                          RHIVK_GetFrameBuffersStat(),   RHIVK_GetSamplersStat()};
    int32 draws = 0, updates = 0;
    for (int i = 0; i < 10; ++i) {
        frame(draws, updates);
    }
    int32 before[6];
    for (int i = 0; i < 6; ++i) {
        before[i] = flat[i]->Get();
    }
    const int32 firstDraws = draws, firstUpdates = updates;
    EXPECT_EQ(firstDraws, 2);
    for (int f = 0; f < 1000; ++f) {
        frame(draws, updates);
        ASSERT_EQ(draws, firstDraws) << "frame " << f;
        ASSERT_EQ(updates, firstUpdates) << "frame " << f;
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(flat[i]->Get(), before[i]) << flat[i]->GetName().c_str();
    }
    EXPECT_GE(before[0], 2) << "two pipelines";
    m_state->EnableBlend(false);
}

// An occlusion query over a visible and a hidden quad answers a positive count and zero; a timer
// query answers a positive time.
TEST_F(VulkanDraw, OcclusionAndTimerQueriesAnswer)
{
    ClearTo(0, 0, 0);
    BindWhiteTexture();
    m_shaders->BindDefaultShader();
    zadRefCountPtr<zadRHIOcclusionQuery> visible(m_state->CreateOcclusionQuery());
    zadRefCountPtr<zadRHIOcclusionQuery> hidden(m_state->CreateOcclusionQuery());
    zadRefCountPtr<zadRHITimerQuery> timer(m_state->CreateTimerQuery());
    ASSERT_TRUE(visible.RefType() && hidden.RefType() && timer.RefType());
    EXPECT_TRUE(visible.RefType()->IsSupported());
    // A frame has passed since the queries were made (a first begin in frame 0 would be the same
    // frame as their start).
    m_state->Present();
    m_state->BeginFrame();
    m_state->SetViewportToWindow();
    ClearTo(0, 0, 0);
    timer.RefType()->BeginQuery();
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1, -1, 1, 1, red);
    visible.RefType()->BeginQuery();
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    visible.RefType()->EndQuery();
    // Entirely behind the first quad's depth: no sample passes.
    m_state->EnableDepthTest(true);
    m_state->SetDepthFunc(RCF_LESS);
    const Vertex behind[4] = {{-1, -1, 0.5f, 0, 0, {0, 255, 0, 255}},
                              {1, -1, 0.5f, 1, 0, {0, 255, 0, 255}},
                              {-1, 1, 0.5f, 0, 1, {0, 255, 0, 255}},
                              {1, 1, 0.5f, 1, 1, {0, 255, 0, 255}}};
    zadRefCountPtr<zadRHIBuffer> far(m_state->CreateVertexBuffer(behind, 4, sizeof(Vertex), RBOU_STATIC));
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    hidden.RefType()->BeginQuery();
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, far.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    hidden.RefType()->EndQuery();
    m_state->EnableDepthTest(false);
    timer.RefType()->EndQuery();
    EXPECT_FALSE(visible.RefType()->CheckOccluded(0, true));
    EXPECT_GT(visible.RefType()->m_lastSampleCount, 0u);
    EXPECT_LT(visible.RefType()->m_lastSampleCount, zadRHIOcclusionQuery::kUnknownSamples);
    EXPECT_TRUE(hidden.RefType()->CheckOccluded(0, true));
    EXPECT_EQ(hidden.RefType()->m_lastSampleCount, 0u);
    m_state->Finish();
    EXPECT_GT(timer.RefType()->GetElapsedTime(), 0.0);
    EXPECT_FALSE(timer.RefType()->IsResultPending());
    // The same query begun again in one frame is refused with a warning, and answers as before.
    visible.RefType()->BeginQuery();
    visible.RefType()->EndQuery();
    m_state->Present();
    m_state->BeginFrame();
    m_state->SetViewportToWindow();
    for (int frame = 0; frame < 4; ++frame) {
        visible.RefType()->BeginQuery();
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        visible.RefType()->EndQuery();
        EXPECT_FALSE(visible.RefType()->CheckOccluded(0, true)) << frame;
        m_state->Present();
        m_state->BeginFrame();
        m_state->SetViewportToWindow();
    }
}

// An occlusion query open while its pass ends stays valid and counts what is drawn on either side
// of the break (the left half, then the right half of the window). Two things end the pass between
// the draws: a texture last drawn into moving to its sampling layout for the second draw, and a
// read-back of a texture, which also sends the recording to the device and goes on in a new one.
TEST_F(VulkanDraw, AnOcclusionQueryCountsAcrossTheEndOfItsPass)
{
    zadRefCountPtr<zadRHIRenderTarget> target(m_state->CreateRenderTarget(kSize, kSize, RCLEAR_DEPTH, 0));
    zadRefCountPtr<zadRHITexture> drawn(
        m_state->Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, RTA_RENDERTARGET, kSize, kSize, 1, 1));
    target.RefType()->AttachColor(0, drawn.RefType(), RPF_RGBA8, 0);
    zadRefCountPtr<zadRHIOcclusionQuery> query(m_state->CreateOcclusionQuery());
    ASSERT_TRUE(query.RefType());
    // A frame has passed since the query was made.
    m_state->Present();
    m_state->BeginFrame();
    for (const char* between : {"layout", "read-back", "layout", "read-back"}) {
        // Drawn into, then left for the back buffer without a move to the sampling layout.
        m_state->BindRenderTargetAndClear(target.RefType(), 1.0f, 1.0f, 1.0f, 1.0f, 15);
        m_state->BindRenderTarget(nullptr, 15);
        m_state->SetViewportToWindow();
        ClearTo(0, 0, 0);
        BindWhiteTexture();
        m_shaders->BindDefaultShader();
        const uint8 white[4] = {255, 255, 255, 255};
        MakeQuad(-1, -1, 0, 1, white);
        query.RefType()->BeginQuery();
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        MakeQuad(0, -1, 1, 1, white);
        if (std::strcmp(between, "layout") == 0) {
            m_state->SetActiveTextureUnit(0);
            m_state->BindTexture(drawn.RefType());
        } else {
            void* pixels = nullptr;
            m_white.RefType()->ReadPixels(&pixels);
            std::free(pixels);
        }
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        query.RefType()->EndQuery();
        EXPECT_FALSE(query.RefType()->CheckOccluded(0, true)) << between;
        EXPECT_EQ(query.RefType()->m_lastSampleCount, uint64(kSize) * kSize) << between;
        const std::vector<uint8> p = ReadBack();
        EXPECT_EQ(Pixel(p, 10, 32), "255,255,255,255") << between;
        EXPECT_EQ(Pixel(p, 54, 32), "255,255,255,255") << between;
        m_state->UnbindAllTextures();
        m_state->Present();
        m_state->BeginFrame();
    }
    m_state->SetViewportToWindow();
}

// Frames drawn with the programs read from the archive are the frames the compiled programs
// draw, bit for bit; ReloadShaders leaves every program working.
TEST_F(VulkanDraw, ArchiveProgramsDrawWhatCompiledOnesDrawAndReloadKeepsThemWorking)
{
    auto scene = [&]() {
        ClearTo(0, 0, 0.5f);
        BindWhiteTexture();
        const uint8 red[4] = {255, 128, 0, 255};
        MakeQuad(-0.8f, -0.6f, 0.4f, 0.7f, red);
        m_shaders->BindDefaultShader();
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        zadRHIShader* program = m_shaders->FindShader("progs/uniformSetters");
        program->Bind();
        const float identity[16] = {0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        program->SetUniformMatrix4("uMatrix", identity, false);
        program->SetUniformFloat("uFloat", 0.5f);
        const float zeros[4] = {0, 0, 0, 0};
        const float half[4] = {0, 0.5f, 0.5f, 0.5f};
        program->SetUniformFloatArray("uFloats", half, 2);
        program->SetUniformVec2("uVec2", zeros);
        program->SetUniformVec3("uVec3", half);
        program->SetUniformVec4("uVec4", half);
        program->SetUniformInt("uInt", 1);
        const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
        return ReadBack();
    };
    const std::vector<uint8> compiled = scene();
    m_shaders->FindShader("progs/vertexColor");
    zadArchive archive;
    m_shaders->WriteArchive(archive);
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    std::vector<uint8> bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);

    // The archive alone: compilation off, a fresh table.
    m_state->UnbindAllTextures();
    m_shaders->Shutdown();
    vk_compileShaders.Set("0");
    zadStr error;
    ASSERT_TRUE(m_shaders->LoadShaderArchiveBytes(bytes.data(), int32(bytes.size()), error)) << error.c_str();
    const std::vector<uint8> loaded = scene();
    EXPECT_TRUE(compiled == loaded) << "the archive's programs draw the same frame";
    // Damaged archives are refused whole, with a reason, and the table stays as it was.
    std::vector<uint8> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
    EXPECT_FALSE(m_shaders->LoadShaderArchiveBytes(cut.data(), int32(cut.size()), error));
    std::vector<uint8> magic = bytes;
    magic[magic.size() > 40 ? 40 : 0] ^= 0x5A;
    zadStr why;
    m_shaders->LoadShaderArchiveBytes(magic.data(), int32(magic.size()), why);
    EXPECT_EQ(scene(), loaded) << "a refused archive changes nothing";

    // Back to compilation, and a reload of everything.
    vk_compileShaders.Set("1");
    m_shaders->ReloadShaders();
    EXPECT_EQ(m_shaders->BindedShader(), m_shaders->GetDefaultShader());
    EXPECT_FALSE(m_shaders->FindShader("progs/uniformSetters")->m_bError);
    EXPECT_TRUE(scene() == compiled) << "reloaded programs draw the same frame";
}

namespace {

// A stage record as the archive writer lays it out, for code without generated uniforms.
void WriteRawStageVK(zadArchive& parent, const zadArray<uint8>& code)
{
    zadArchive record, variables, members;
    record.Create();
    variables.Create();
    members.Create();
    record << variables << int32(-1) << int32(0) << members << uint32(code.Length());
    record.AddBlock(code.Data(), int32(code.Length()));
    parent << record;
}

// An archive of one program "progs/arrayProbe" made of the two compiled stages.
std::vector<uint8> ArchiveOfStagesVK(const zadArray<uint8>& vertex, const zadArray<uint8>& fragment)
{
    zadArchive out, names, programs, stages, empty;
    out.Create();
    names.Create();
    programs.Create();
    stages.Create();
    empty.Create();
    names << zadStr("progs/arrayProbe");
    WriteRawStageVK(stages, vertex);
    WriteRawStageVK(stages, fragment);
    stages << empty << empty;
    programs << stages;
    uint8 head[12];
    std::memcpy(head, kVKShaderArchiveMagic, 8);
    for (int i = 0; i < 4; ++i) {
        head[8 + i] = uint8(uint32(kVKShaderArchiveVersion) >> (8 * i));
    }
    out.AddBlock(head, 12);
    out << names << programs;
    const void* data = nullptr;
    int32 size = 0;
    out.GetData(&data, &size);
    return std::vector<uint8>(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
}

} // namespace

// The back end binds one descriptor per binding: an archive whose program declares an array of
// samplers or of uniform blocks, in either stage, is refused with a message naming the program and
// the resource, rather than drawing with array elements nothing wrote. The same program with one
// sampler loads and draws the texture of unit 0; the validation layer stays silent throughout.
TEST_F(VulkanDraw, AnArchiveProgramDeclaringAnArrayOfResourcesIsRefused)
{
    const std::string vertexHead = "#version 450\nlayout(location = 0) in vec3 attrib0;\n";
    const std::string plainVertex = vertexHead + "void main() { gl_Position = vec4(attrib0, 1.0); }\n";
    const std::string fragmentHead = "#version 450\nlayout(location = 0) out vec4 outFragment0;\n";
    struct Case {
        const char* what;
        std::string vertex;
        std::string fragment;
        const char* message; // empty: the archive loads
    };
    const Case cases[] = {
        {"one sampler", plainVertex,
         fragmentHead + "layout(set = 1, binding = 0) uniform sampler2D uDiffuse;\n"
                        "void main() { outFragment0 = texture(uDiffuse, vec2(0.5)); }\n",
         ""},
        {"an array of samplers", plainVertex,
         fragmentHead + "layout(set = 1, binding = 0) uniform sampler2D uTextures[8];\n"
                        "void main() { outFragment0 = texture(uTextures[3], vec2(0.5)); }\n",
         "sampler uTextures (set 1, binding 0) as an array of 8"},
        {"an array sized by a specialisation constant", plainVertex,
         fragmentHead + "layout(constant_id = 0) const int kCount = 4;\n"
                        "layout(set = 1, binding = 2) uniform sampler2D uSized[kCount];\n"
                        "void main() { outFragment0 = texture(uSized[1], vec2(0.5)); }\n",
         "sampler uSized (set 1, binding 2) as an array sized by a specialisation constant"},
        {"an array of uniform blocks", plainVertex,
         fragmentHead + "layout(set = 1, binding = 0) uniform Lights { vec4 colour; } uLights[4];\n"
                        "void main() { outFragment0 = uLights[2].colour; }\n",
         "uniform block uLights (set 1, binding 0) as an array of 4"},
        {"an array of samplers in the vertex stage",
         vertexHead + "layout(set = 0, binding = 0) uniform sampler2D uHeights[2];\n"
                      "void main() { gl_Position = vec4(attrib0, 1.0) + textureLod(uHeights[1], vec2(0.5), 0.0); }\n",
         fragmentHead + "void main() { outFragment0 = vec4(1.0); }\n",
         "sampler uHeights (set 0, binding 0) as an array of 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zadArray<uint8> vertex, fragment;
        zadStr error;
        ASSERT_TRUE(RHIVK_CompileGLSL("arrayProbe", RSS_VERTEX, zadStr(c.vertex.c_str()), vertex, error))
            << error.c_str();
        ASSERT_TRUE(RHIVK_CompileGLSL("arrayProbe", RSS_FRAGMENT, zadStr(c.fragment.c_str()), fragment, error))
            << error.c_str();
        const std::vector<uint8> bytes = ArchiveOfStagesVK(vertex, fragment);
        const bool loaded = m_shaders->LoadShaderArchiveBytes(bytes.data(), int32(bytes.size()), error);
        if (c.message[0] != '\0') {
            EXPECT_FALSE(loaded);
            EXPECT_NE(std::strstr(error.c_str(), "program progs/arrayProbe"), nullptr) << error.c_str();
            EXPECT_NE(std::strstr(error.c_str(), c.message), nullptr) << error.c_str();
            continue;
        }
        ASSERT_TRUE(loaded) << error.c_str();
        ClearTo(0, 0, 0);
        BindWhiteTexture();
        const uint8 white[4] = {255, 255, 255, 255};
        MakeQuad(-1, -1, 1, 1, white);
        zadRHIShader* program = m_shaders->FindShader("progs/arrayProbe");
        ASSERT_NE(program, m_shaders->GetDefaultShader());
        program->Bind();
        const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
        EXPECT_EQ(Pixel(ReadBack(), 32, 32), "255,255,255,255");
        m_shaders->BindDefaultShader();
    }
}
