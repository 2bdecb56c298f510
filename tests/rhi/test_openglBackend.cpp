// ctest-process: shared
// The OpenGL back end on a real window: Xvfb (started here) with Mesa's llvmpipe, the window and
// context made by the platform layer, programs compiled from .shader files of a base folder
// through the preprocessor, and pixels read back from the device.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/preprocess.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiOpenGLBuffers.h"
#include "rhi/opengl/rhiShadersGL.h"
#include "rhi/opengl/rhiStateGL.h"
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"
#include "support/openGLWindow.h"
#include "support/mountedPackage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

zadTest::OpenGLWindow sWindow;

// One counter of the state's statistics.
std::string Stat(zadRHIState* state, const char* name)
{
    zadStr value;
    state->GetStatistics()->GetString(name, value);
    return value.c_str();
}

struct Vertex {
    float x, y, z, u, v;
    uint8 rgba[4];
};

const zadRHIVertexAttribute kBatchLayout[3] = {
    {0, RVF_FLOAT3, 0, 0},
    {1, RVF_FLOAT2, 12, 0},
    {2, RVF_UBYTE4N, 20, 0},
};

void AddRenderViewMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

void AddOtherMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uOther", 3, 16, 4, 1, 1});
}

// One X server, window, context and base folder for the whole program: SDL keeps its display
// connection for the life of the process.
class OpenGLEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "1", 1);
        const fs::path testPrograms = fs::path(ZAD_TEST_DATA_DIR) / "progs";
        ASSERT_TRUE(
            sWindow.Open(64, 64,
                         {fs::path(ZAD_SOURCE_DIR) / "data/progs/default.shader", testPrograms / "vertexColor.shader",
                          testPrograms / "uniformSetters.shader", testPrograms / "broken.shader"}))
            << sWindow.Error();
    }
    void TearDown() override { sWindow.Close(); }
};

const ::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new OpenGLEnvironment);

class OpenGLBackend : public ::testing::Test {
protected:
    void SetUp() override { Start(true); }
    void TearDown() override
    {
        m_view = nullptr;
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
    }

    void Start(bool uniformBuffers)
    {
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        r_gl_useUniformBuffers.Set(uniformBuffers ? "1" : "0");
        zadRHI::SetRegistry(nullptr);
        zadRHI::Initialize();
        ASSERT_TRUE(zadRHI::IsContextUp());
        m_state = static_cast<zadRHIStateGL*>(zadRHI::cState);
        m_shaders = static_cast<zadRHIShaderManagerGL*>(zadRHI::cShaders);
        m_state->CreateUniformBuffer(m_view, "RenderView", 128, RBOU_DYNAMIC, &AddRenderViewMembers);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_view->Update(identity, 0, 64);
        m_view->Update(identity, 64, 64);
    }

    // A 1x1 white texture of the device on unit 0.
    void BindWhiteTexture()
    {
        using namespace zadGL;
        if (m_white == 0) {
            glGenTextures(1, &m_white);
            glBindTexture(GL_TEXTURE_2D, m_white);
            const uint8 white[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        m_texture =
            std::make_unique<zadRHI2DTexture>(m_textures, nullptr, RTW_CLAMP, RTF_NEAREST, RPF_RGBA8, 0, 1, 1, 1, 1);
        m_texture->m_handle = m_white;
        m_state->UnbindAllTextures();
        m_state->BindTexture(m_texture.get());
    }

    // A quad from (x0, y0) to (x1, y1) in clip space, one colour.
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
        std::vector<uint8> pixels(64 * 64 * 4, 0);
        void* out = pixels.data();
        m_state->SetViewportToWindow();
        m_state->ReadPixels(&out);
        return pixels;
    }

    static std::string Pixel(const std::vector<uint8>& p, int x, int y)
    {
        const uint8* c = &p[size_t(y * 64 + x) * 4];
        return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
               std::to_string(c[3]);
    }

    void ClearTo(float r, float g, float b)
    {
        m_state->SetClearColor(r, g, b, 1.0f);
        m_state->Clear(RCLEAR_ALL);
    }

    const fs::path& sRoot = sWindow.Root();
    zadRHIStateGL* m_state = nullptr;
    zadRHIShaderManagerGL* m_shaders = nullptr;
    zadSharedPtr<zadRHIUniformBuffer> m_view;
    zadRHIResourceList m_textures;
    std::unique_ptr<zadRHI2DTexture> m_texture;
    uint32 m_white = 0;
    zadRefCountPtr<zadRHIBuffer> m_vertices;
    zadRefCountPtr<zadRHIBuffer> m_indices;
};

class OpenGLDraw : public OpenGLBackend, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start(GetParam()); }
};

// The default program from the package folder draws texture x colour through the RenderView
// matrices, with real and with emulated uniform buffers.
TEST_P(OpenGLDraw, TheDefaultProgramDrawsIndexedGeometry)
{
    EXPECT_EQ(zadRHI::cCtx->SupportsUniformBuffers(), GetParam());
    EXPECT_TRUE(zadRHI::cCtx->HasBottomLeftOrigin());
    ClearTo(0.0f, 0.0f, 1.0f);
    BindWhiteTexture();
    const uint8 red[4] = {255, 0, 0, 255};
    MakeQuad(-1.0f, -1.0f, 0.0f, 1.0f, red);
    // Scale the quad to the left quarter with the model-view matrix.
    const float half[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
    m_view->Update(half, 64, 64);
    m_shaders->BindDefaultShader();
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    const std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 4, 32), "255,0,0,255");
    EXPECT_EQ(Pixel(p, 30, 32), "0,0,255,255");
    EXPECT_EQ(Pixel(p, 60, 32), "0,0,255,255");
    EXPECT_EQ(Stat(m_state, "Draw Calls"), "1");
    const uint64 frames = m_state->GetFrameCounter();
    m_state->Present();
    EXPECT_EQ(m_state->GetFrameCounter(), frames + 1);
    EXPECT_EQ(Stat(m_state, "Draw Calls"), "0");
}

INSTANTIATE_TEST_SUITE_P(UniformBuffers, OpenGLDraw, ::testing::Values(true, false));

TEST_F(OpenGLBackend, RedundantSettersAreFilteredAndCounted)
{
    m_state->Present();
    auto changes = [&] { return std::atoi(Stat(m_state, "State Changes").c_str()); };
    m_state->EnableBlend(true);
    m_state->EnableBlend(true);
    EXPECT_EQ(changes(), 1);
    m_state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    EXPECT_EQ(changes(), 1);
    m_state->SetScissorRect(1, 1, 2, 2); // scissor test off: ignored
    EXPECT_EQ(m_state->m_scissor.width, 64);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 1, 0xFF, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(changes(), 3);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 3, 0xFF, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(changes(), 5);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 3, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(changes(), 7);
    // Reference and mask are compared each on its own: 5 & 0 equals 3 & 0, yet the test differs.
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 5, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(changes(), 9);
    m_state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 5, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(changes(), 9);
    m_state->SetActiveTextureUnit(4);
    m_state->SetActiveTextureUnit(-1);
    EXPECT_EQ(m_state->m_currentUnit, 0);
    m_state->SetClearDepth(std::nanf(""));
    m_state->SetClearDepth(std::nanf(""));
    EXPECT_EQ(changes(), 11);
    // A clear with the scissor test off covers the whole target and leaves the test off.
    ClearTo(0, 1, 0);
    EXPECT_FALSE(m_state->m_bScissorTest);
    EXPECT_EQ(Pixel(ReadBack(), 63, 63), "0,255,0,255");
}

// Binding an anisotropic texture sets its anisotropy once for each value of r_rhimaxanisotropic:
// 0 (the default, meaning 1), a value above the device's limit and a value within it.
int sAnisotropyCalls = 0;
PFNGLTEXPARAMETERFPROC sRealTexParameterf = nullptr;

void APIENTRY CountingTexParameterf(GLenum target, GLenum name, GLfloat value)
{
    if (name == 0x84FE) {
        ++sAnisotropyCalls;
    }
    sRealTexParameterf(target, name, value);
}

TEST_F(OpenGLBackend, RebindingAnAnisotropicTextureSetsNothing)
{
    const std::string saved = r_rhimaxanisotropic.GetString();
    zadRefCountPtr<zadRHI2DTexture> a(
        m_state->Create2DTexture(nullptr, RTW_CLAMP, RTF_ANISOTROPIC, RPF_RGBA8, 0, 4, 4, 1, 1));
    zadRefCountPtr<zadRHI2DTexture> b(
        m_state->Create2DTexture(nullptr, RTW_CLAMP, RTF_ANISOTROPIC, RPF_RGBA8, 0, 4, 4, 1, 1));
    ASSERT_TRUE(a.RefType() != nullptr && b.RefType() != nullptr);
    sRealTexParameterf = zadGL::glTexParameterf;
    zadGL::glTexParameterf = &CountingTexParameterf;
    for (const char* setting : {"0", "1000", "2"}) {
        r_rhimaxanisotropic.Set(setting);
        sAnisotropyCalls = 0;
        for (int32 i = 0; i < 4; ++i) {
            m_state->BindTexture(a.RefType());
            m_state->BindTexture(b.RefType());
        }
        EXPECT_LE(sAnisotropyCalls, 2) << setting;
    }
    zadGL::glTexParameterf = sRealTexParameterf;
    r_rhimaxanisotropic.Set(saved.c_str());
    m_state->UnbindAllTextures();
}

// A program that the preprocessor refuses or cannot finish (an include by macro, a carriage
// return hiding one, an unclosed #if, macros that double forty times) fails like any other broken
// program, and the draw uses the default one: the game goes on.
TEST_F(OpenGLBackend, ProgramsThePreprocessorRefusesDrawWithTheDefaultOne)
{
    std::string doubling = "#define HB0 x\n";
    for (int i = 1; i <= 40; ++i) {
        doubling +=
            "#define HB" + std::to_string(i) + " HB" + std::to_string(i - 1) + " HB" + std::to_string(i - 1) + "\n";
    }
    doubling += "HB40\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"fileinclude", "#include __FILE__\n"},
        {"crinclude", "#inc\rlude __FILE__\n"},
        {"unclosed", "#if 0\nvoid main() {}\n"},
        {"doubling", doubling},
    };
    // A small bound on macro replacement keeps the doubling short under the sanitizers.
    Parser_SetPreprocessorExpansionLimit(64);
    ClearTo(0, 0, 0);
    BindWhiteTexture();
    const uint8 green[4] = {0, 255, 0, 255};
    MakeQuad(-1, -1, 1, 1, green);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(sWindow.Root() / "base" / "progs" / (std::string(c.name) + ".shader"), std::ios::binary)
            << c.text;
        zadRHIShader* program = m_shaders->FindShader((std::string("progs/") + c.name).c_str());
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->m_bError);
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0,
                                         0);
        EXPECT_EQ(Pixel(ReadBack(), 32, 32), "0,255,0,255");
        EXPECT_EQ(m_shaders->BindedShader(), m_shaders->GetDefaultShader());
    }
    Parser_SetPreprocessorExpansionLimit(0);
}

TEST_F(OpenGLBackend, FailingAndMissingProgramsDrawWithTheDefaultOne)
{
    ClearTo(0, 0, 0);
    BindWhiteTexture();
    const uint8 green[4] = {0, 255, 0, 255};
    MakeQuad(-1, -1, 1, 1, green);

    zadRHIShader* broken = m_shaders->FindShader("progs/broken");
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->m_bError);
    EXPECT_EQ(m_shaders->FindShader("progs/broken"), broken) << "compiled once, then found";
    EXPECT_EQ(m_shaders->BindedShader(), nullptr) << "a failed link leaves no program bound";
    // The draw binds the default program in its place.
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), kBatchLayout, 3, 0, 0);
    EXPECT_EQ(Pixel(ReadBack(), 32, 32), "0,255,0,255");
    EXPECT_EQ(m_shaders->BindedShader(), m_shaders->GetDefaultShader());

    auto* missing = static_cast<zadRHIShaderGL*>(m_shaders->FindShader("progs/nothing"));
    auto* fallback = static_cast<zadRHIShaderGL*>(m_shaders->GetDefaultShader());
    EXPECT_EQ(missing->m_programID, fallback->m_programID);
    EXPECT_FALSE(missing->OwnsObjects());
    // Reloading and shutting down release every GL object once: no GL error on the way.
    m_shaders->ReloadShaders();
    EXPECT_EQ(m_shaders->BindedShader(), m_shaders->GetDefaultShader());
    const uint32 program = static_cast<zadRHIShaderGL*>(m_shaders->GetDefaultShader())->m_programID;
    m_shaders->Shutdown();
    EXPECT_EQ(zadGL::glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(zadGL::glIsProgram(program), GL_FALSE);
}

TEST_F(OpenGLBackend, EveryUniformSetterReachesTheProgram)
{
    ClearTo(0, 0, 0);
    const uint8 white[4] = {255, 255, 255, 255};
    MakeQuad(-1, -1, 1, 1, white);
    zadRHIShader* program = m_shaders->FindShader("progs/uniformSetters");
    ASSERT_FALSE(program->m_bError);
    program->Bind();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float v2[2] = {0, 0.25f};
    const float v3[3] = {0, 0, 0.25f};
    const float v4[4] = {0, 0, 0, 0.25f};
    const float floats[2] = {0, 0.5f};
    program->SetUniformMatrix4("uMatrix", identity, false);
    program->SetUniformFloat("uFloat", 0.25f);
    program->SetUniformFloatArray("uFloats", floats, 2);
    program->SetUniformVec2("uVec2", v2);
    program->SetUniformVec3("uVec3", v3);
    program->SetUniformVec4("uVec4", v4);
    program->SetUniformInt("uInt", 2);
    program->SetUniformInt("uNotThere", 7); // no such uniform: nothing happens
    const zadRHIVertexAttribute position[1] = {{0, RVF_FLOAT3, 0, 0}};
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, m_vertices.RefType(), m_indices.RefType(), position, 1, 0, 0);
    const std::string pixel = Pixel(ReadBack(), 32, 32);
    EXPECT_TRUE(pixel == "191,128,128,255" || pixel == "191,127,127,255") << pixel;
}

TEST_F(OpenGLBackend, InstancedDrawsAndOrphaningMapsGiveTheRightPixels)
{
    ClearTo(0, 0, 0);
    // Quad 0..0.5 in both axes, drawn twice: once in place and once moved left and down by 1.
    zadRefCountPtr<zadRHIBuffer> vertices(m_state->CreateVertexBuffer(nullptr, 4, sizeof(Vertex), RBOU_DYNAMIC));
    auto* v = static_cast<Vertex*>(vertices.RefType()->Map(RBOA_WRITE, true, 0, 0));
    ASSERT_NE(v, nullptr);
    const Vertex quad[4] = {{0, 0, 0, 0, 0, {255, 255, 0, 255}},
                            {0.5f, 0, 0, 0, 0, {255, 255, 0, 255}},
                            {0, 0.5f, 0, 0, 0, {255, 255, 0, 255}},
                            {0.5f, 0.5f, 0, 0, 0, {255, 255, 0, 255}}};
    std::memcpy(v, quad, sizeof(quad));
    vertices.RefType()->Unmap();
    EXPECT_EQ(vertices.RefType()->Map(3, false, 0, 0), nullptr) << "an unknown access maps nothing";
    const float offsets[4] = {0, 0, -1, -1};
    zadRefCountPtr<zadRHIBuffer> instances(m_state->CreateVertexBuffer(offsets, 2, 8, RBOU_STATIC));
    const uint16 indices[6] = {0, 1, 2, 2, 1, 3};
    zadRefCountPtr<zadRHIBuffer> index(m_state->CreateIndexBuffer(indices, 6, 2, RBOU_STATIC));
    zadRHIBuffer* vb = vertices.RefType();
    zadRHIBuffer* ib = instances.RefType();
    const zadRHIVertexAttribute perVertex[2] = {{0, RVF_FLOAT3, 0, 0}, {2, RVF_UBYTE4N, 20, 0}};
    const zadRHIVertexAttribute perInstance[1] = {{3, RVF_FLOAT2, 0, 1}};
    const zadRHIVertexLayout layouts[2] = {{perVertex, &vb, 2}, {perInstance, &ib, 1}};
    m_shaders->FindShader("progs/vertexColor")->Bind();
    m_state->DrawInstancedGeometry(RPT_TRIANGLES, layouts, 2, index.RefType(), 2, 0, 0, 0);
    const std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 40, 40), "255,255,0,255"); // in place (bottom-left origin)
    EXPECT_EQ(Pixel(p, 8, 8), "255,255,0,255");   // the second instance
    EXPECT_EQ(Pixel(p, 8, 40), "0,0,0,255");
    // A draw with the same single layout and index buffer as the one before binds nothing.
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb, index.RefType(), perVertex, 2, 0, 0);
    const uint32 binds = uint32(std::atoi(Stat(m_state, "Buffer Binds").c_str()));
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb, index.RefType(), perVertex, 2, 0, 0);
    EXPECT_EQ(uint32(std::atoi(Stat(m_state, "Buffer Binds").c_str())), binds);
    // Slot 3 (the per-instance offset) was switched off when the layout stopped using it.
    EXPECT_FALSE(m_state->m_vertexAttributes[3]);
}

// A discarding map of a range behind the start maps only that range: its bytes read zero, the rest
// of the buffer keeps its contents, and draws queued from earlier ranges still see their own vertices when a
// later range is written behind them or the first range is written again for a new frame.
TEST_F(OpenGLBackend, DiscardingRangeMapsKeepTheRestOfTheBufferAndEarlierDraws)
{
    using namespace zadGL;
    std::vector<uint8> pattern(256, 0xAB);
    zadRefCountPtr<zadRHIBuffer> bytes(m_state->CreateVertexBuffer(pattern.data(), 16, 16, RBOU_DYNAMIC));
    auto* base = static_cast<uint8*>(bytes.RefType()->Map(RBOA_READ, false, 0, 0));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base[255], 0xAB);
    bytes.RefType()->Unmap();
    auto* range = static_cast<uint8*>(bytes.RefType()->Map(RBOA_WRITE, true, 64, 128));
    ASSERT_NE(range, nullptr);
    range[0] = 1;
    bytes.RefType()->Unmap();
    std::vector<uint8> read(256, 0);
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(bytes.RefType()->m_handle));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 256, read.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_state->m_boundVertexBuffer = 0;
    for (int i = 0; i < 256; ++i) {
        const uint8 expected = i == 128 ? 1 : (i > 128 && i < 192 ? 0 : 0xAB);
        ASSERT_EQ(read[size_t(i)], expected) << "byte " << i;
    }
    EXPECT_EQ(bytes.RefType()->Map(RBOA_WRITE, true, 64, 224), nullptr) << "a range past the end maps nothing";

    // Two quads appended one behind the other in one buffer, each drawn at once.
    ClearTo(0, 0, 0);
    zadRefCountPtr<zadRHIBuffer> vertices(m_state->CreateVertexBuffer(nullptr, 8, sizeof(Vertex), RBOU_DYNAMIC));
    const uint16 indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    zadRefCountPtr<zadRHIBuffer> index(m_state->CreateIndexBuffer(indices, 12, 2, RBOU_STATIC));
    auto writeQuad = [&](int slot, float x0, float x1, uint8 r, uint8 g, uint8 b) {
        const uint32 size = 4 * sizeof(Vertex);
        auto* v = static_cast<Vertex*>(vertices.RefType()->Map(RBOA_WRITE, true, size, uint32(slot) * size));
        ASSERT_NE(v, nullptr);
        const Vertex quad[4] = {{x0, -1, 0, 0, 0, {r, g, b, 255}},
                                {x1, -1, 0, 0, 0, {r, g, b, 255}},
                                {x0, 1, 0, 0, 0, {r, g, b, 255}},
                                {x1, 1, 0, 0, 0, {r, g, b, 255}}};
        std::memcpy(v, quad, sizeof(quad));
        vertices.RefType()->Unmap();
        m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices.RefType(), index.RefType(), kBatchLayout, 3, 6,
                                         slot * 6);
    };
    m_shaders->FindShader("progs/vertexColor")->Bind();
    writeQuad(0, -1.0f, 0.0f, 255, 0, 0);
    writeQuad(1, 0.0f, 1.0f, 0, 255, 0);
    std::vector<uint8> p = ReadBack();
    EXPECT_EQ(Pixel(p, 16, 32), "255,0,0,255");
    EXPECT_EQ(Pixel(p, 48, 32), "0,255,0,255");
    // The next frame starts again at the front while the first quad's draw may still be queued:
    // the discarding write at offset 0 gives the buffer new storage, and the range appended behind
    // it lands in that storage too.
    writeQuad(0, -1.0f, 0.0f, 0, 0, 255);
    p = ReadBack();
    EXPECT_EQ(Pixel(p, 16, 32), "0,0,255,255");
    EXPECT_EQ(Pixel(p, 48, 32), "0,255,0,255");
    writeQuad(1, 0.0f, 1.0f, 255, 255, 0);
    p = ReadBack();
    EXPECT_EQ(Pixel(p, 16, 32), "0,0,255,255");
    EXPECT_EQ(Pixel(p, 48, 32), "255,255,0,255");
    // Both of this frame's ranges are the ones drawn again.
    ClearTo(0, 0, 0);
    m_state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vertices.RefType(), index.RefType(), kBatchLayout, 3, 12, 0);
    p = ReadBack();
    EXPECT_EQ(Pixel(p, 16, 32), "0,0,255,255");
    EXPECT_EQ(Pixel(p, 48, 32), "255,255,0,255");
}

TEST_F(OpenGLBackend, UpdatingOneBlockNeverWritesAnother)
{
    zadSharedPtr<zadRHIUniformBuffer> other;
    m_state->CreateUniformBuffer(other, "Other", 16, RBOU_DYNAMIC, &AddOtherMembers);
    auto* view = static_cast<zadRHIUniformBufferGL*>(m_view.Get());
    auto* second = static_cast<zadRHIUniformBufferGL*>(other.Get());
    EXPECT_NE(view->m_bindId, second->m_bindId);
    const float marker[4] = {7, 7, 7, 7};
    other->Update(marker, 0, 16);
    float matrix[16] = {};
    matrix[0] = 2;
    m_view->Update(matrix, 0, 64);
    // Read both device buffers back.
    float read[4] = {};
    zadGL::glBindBuffer(GL_UNIFORM_BUFFER, second->GetBufferName());
    zadGL::glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 16, read);
    EXPECT_EQ(read[0], 7.0f);
    zadGL::glBindBuffer(GL_UNIFORM_BUFFER, view->GetBufferName());
    zadGL::glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 16, read);
    EXPECT_EQ(read[0], 2.0f);
    zadGL::glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Without "progs/default" the back end refuses to start and the registry falls back.
TEST_F(OpenGLBackend, AMissingDefaultProgramMakesTheRegistryFallBack)
{
    const fs::path source = sRoot / "base/progs/default.shader";
    const fs::path aside = sRoot / "default.shader.aside";
    fs::rename(source, aside);
    static bool sFallbackMade = false;
    static zadRHIContext sContext;
    static zadRHIState sState;
    static zadRHIShaderManager sShaders;
    sFallbackMade = false;
    const zadRHIBackendEntry list[] = {{"opengl", &RHIGL_CreateBackend}, {"vulkan", [] {
                                                                              sFallbackMade = true;
                                                                              zadRHI::cCtx = &sContext;
                                                                              zadRHI::cState = &sState;
                                                                              zadRHI::cShaders = &sShaders;
                                                                          }}};
    zadRHIRegistry registry(list, 2);
    zadRHI::SetRegistry(&registry);
    zadRHI::cShaders->Shutdown();
    zadRHI::Initialize();
    EXPECT_TRUE(sFallbackMade);
    EXPECT_STREQ(r_rhirenderfamily.GetString(), "vulkan");
    fs::rename(aside, source);
    zadRHI::SetRegistry(nullptr);
    r_rhirenderfamily.Set("opengl");
    zadPlatform::cApp->DestroyWindow();
    zadPlatform::cApp->InitVideo();
    zadRHI::cShaders = nullptr;
    Start(true);
}

// Every line printed while a capture is set, with its colour.
std::string sPrinted;
void CapturePrint(const uint8 rgba[4], const char* text)
{
    sPrinted += "[" + std::to_string(rgba[0]) + "," + std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "]";
    sPrinted += text;
}

// "listopenglextensions" lists the driver's extensions (read entry by entry from the core profile)
// under its green heading, one cyan line each.
TEST_F(OpenGLBackend, ListOpenGLExtensionsPrintsTheDriversList)
{
    zadArray<zadStr> extensions;
    GL_GetExtensions(extensions);
    ASSERT_GT(extensions.Length(), 10u) << "llvmpipe names many extensions";
    sPrinted.clear();
    PlatformApp_SetConsolePrint(&CapturePrint);
    Cmd_Execute("listopenglextensions\n");
    PlatformApp_SetConsolePrint(nullptr);
    std::string expected = "[0,255,0]Supported OpenGL extensions:\n"
                           "[0,255,0]------------------------------------------------------\n";
    for (uint32 i = 0; i < extensions.Length(); ++i) {
        expected += std::string("[0,255,255]") + extensions[i].c_str() + "\n";
    }
    EXPECT_EQ(sPrinted, expected);
    EXPECT_NE(sPrinted.find("[0,255,255]GL_ARB_"), std::string::npos);
}

// A mod whose "progs/default.shader" fails to preprocess, compile or link: the back end warns
// naming the mod's package and starts with the base package's copy. The programs come from real
// packages here (developer off), the base package holding the game's own default program.
TEST_F(OpenGLBackend, AModsDefaultProgramThatFailsGivesWayToTheBasePackagesCopy)
{
    std::ifstream in(fs::path(ZAD_SOURCE_DIR) / "data/progs/default.shader", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"preprocessing", "#error the mod broke this program\n" + good},
        {"compiling", good + "\n#ifndef HLSL\nthis does not compile;\n#endif\n"},
        {"linking", "#ifdef SHADER_VERTEX\n#define main notTheEntryPoint\n#endif\n" + good},
    };
    zadTest::BaseAndModPackages packages((sWindow.Root() / "packages").string());
    const std::string mod = packages.ModPackage();
    developer.Set("0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        packages.Mount({{"progs/default.shader", good}}, {{"progs/default.shader", c.text}});
        zadRHI::cShaders->Shutdown();
        sPrinted.clear();
        PlatformApp_SetConsolePrint(&CapturePrint);
        EXPECT_NO_THROW(zadRHI::cShaders->Init());
        PlatformApp_SetConsolePrint(nullptr);
        ASSERT_NE(zadRHI::cShaders->GetDefaultShader(), nullptr);
        EXPECT_FALSE(zadRHI::cShaders->GetDefaultShader()->m_bError);
        EXPECT_NE(sPrinted.find("zadRHIShaderManagerGL: the default program progs/default.shader from the mod "
                                "package " +
                                mod + " cannot be built; building the base package's copy instead"),
                  std::string::npos)
            << sPrinted;
    }
    // Back to the window's loose programs.
    zad::cPakFile->Shutdown();
    developer.Set("1");
    sWindow.RemountPrograms();
    Start(true);
}

// A context whose vendor test answers NVIDIA on request and whose memory extensions can be
// switched on over the real driver.
class TestContextGL : public zadRHIContextGL {
public:
    bool IsNVIDIA() override { return m_bReportNVIDIA; }
    bool m_bReportNVIDIA = false;
    using zadRHIContextGL::m_bATIMemInfo;
    using zadRHIContextGL::m_bNVXMemoryInfo;
};

// The driver's answers to the memory queries (kilobytes), every other query to the real driver.
PFNGLGETINTEGERVPROC sRealGetIntegerv = nullptr;
void APIENTRY MemoryGetIntegerv(GLenum name, GLint* data)
{
    switch (name) {
    case 0x9047:
        *data = 4194304;
        return; // dedicated: 4 GiB
    case 0x9048:
        *data = 6291456;
        return; // total available: 6 GiB
    case 0x9049:
        *data = 1048576;
        return; // currently available: 1 GiB
    case 0x87FC:
        data[0] = 2097152;
        data[1] = data[2] = data[3] = 7;
        return;
    default:
        sRealGetIntegerv(name, data);
    }
}

TEST_F(OpenGLBackend, VideoMemoryComesFromTheMemoryExtensionsInBytes)
{
    TestContextGL context;
    context.Init();
    zadRHIVideoMemory memory{1, 2, 3};
    context.GetVideoMemory(memory);
    EXPECT_EQ(memory.dedicated, 0u) << "llvmpipe has neither memory extension";
    EXPECT_EQ(memory.total, 0u);
    EXPECT_EQ(memory.available, 0u);

    sRealGetIntegerv = zadGL::glGetIntegerv;
    zadGL::glGetIntegerv = &MemoryGetIntegerv;
    context.m_bNVXMemoryInfo = true;
    context.GetVideoMemory(memory);
    EXPECT_EQ(memory.dedicated, 4294967296u);
    EXPECT_EQ(memory.total, 6442450944u);
    EXPECT_EQ(memory.available, 1073741824u);
    context.m_bNVXMemoryInfo = false;
    context.m_bATIMemInfo = true;
    context.GetVideoMemory(memory);
    EXPECT_EQ(memory.available, 2147483648u);
    EXPECT_EQ(memory.dedicated, 0u) << "no AMD association on Linux";
    EXPECT_EQ(memory.total, 0u);
    zadGL::glGetIntegerv = sRealGetIntegerv;
}

// The largest texture the context tells (the movie player refuses larger pictures) is the
// driver's own.
TEST_F(OpenGLBackend, TheLargestTextureIsTheDriversMaximum)
{
    TestContextGL context;
    context.Init();
    GLint driver = 0;
    zadGL::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver);
    EXPECT_GE(driver, 1024);
    EXPECT_EQ(context.GetMaxTextureSize(), driver);
}

// On the first start (no configuration file) uniform buffers are turned off unless the driver is
// NVIDIA's, and the choice is kept in the archived variable; later starts keep the user's value.
TEST_F(OpenGLBackend, TheFirstStartTurnsUniformBuffersOffExceptOnNVIDIA)
{
    zadStr pref;
    zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    const fs::path config = std::string(pref.c_str()) + ZAD_APP_CONFIG_FILE;
    const fs::path aside = sRoot / "zadengine.cfg.aside";
    struct Case {
        bool firstStart;
        bool nvidia;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {true, false, "1", "0"},
        {true, true, "1", "1"},
        {false, false, "1", "1"},
        {false, true, "0", "0"},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::string(c.firstStart ? "first start" : "later start") + (c.nvidia ? ", NVIDIA" : ", not NVIDIA");
        if (c.firstStart) {
            fs::rename(config, aside);
        }
        r_gl_useUniformBuffers.Set(c.before);
        TestContextGL context;
        context.m_bReportNVIDIA = c.nvidia;
        sPrinted.clear();
        PlatformApp_SetConsolePrint(&CapturePrint);
        context.Init();
        PlatformApp_SetConsolePrint(nullptr);
        if (c.firstStart) {
            fs::rename(aside, config);
        }
        EXPECT_STREQ(r_gl_useUniformBuffers.GetString(), c.after) << label;
        EXPECT_EQ(context.SupportsUniformBuffers(), std::strcmp(c.after, "1") == 0) << label;
        EXPECT_NE(sPrinted.find(std::string("GL_ARB_uniform_buffer_object = ") + c.after + "\n"), std::string::npos)
            << label;
    }
    r_gl_useUniformBuffers.Set("1");
}

TEST(OpenGLContext, VersionsVendorsAndTheFirstStartChoice)
{
    struct Case {
        const char* text;
        int32 major;
        int32 minor;
    };
    for (const Case& c : {Case{"3.1 Mesa", 3, 1}, Case{"4.6.0", 4, 6}, Case{"", 0, 0}, Case{"x", 0, 0}}) {
        int32 major = -1;
        int32 minor = -1;
        GL_ParseVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
    EXPECT_EQ(GL_ParseShadingLanguageVersion("4.60 NVIDIA"), 460);
    EXPECT_EQ(GL_ParseShadingLanguageVersion("1.40"), 140);
    EXPECT_EQ(GL_ParseShadingLanguageVersion("garbage"), 0);
    EXPECT_TRUE(GL_IsIntelVendor("Intel Open Source Technology Center"));
    EXPECT_TRUE(GL_IsIntelVendor("INTEL"));
    EXPECT_TRUE(GL_IsNVIDIAVendor("nvidia corporation"));
    EXPECT_TRUE(GL_IsATIVendor("ATI Technologies Inc."));
    EXPECT_TRUE(GL_IsMesaVendor("Mesa/X.org"));
    EXPECT_TRUE(GL_IsNouveauOrVMwareVendor("VMware, Inc."));
    EXPECT_FALSE(GL_IsNVIDIAVendor("Mesa/X.org"));
}

} // namespace
