// ctest-process: shared
// The "RenderView" block on a real OpenGL device (Mesa's llvmpipe under a private X server), read
// by a program with real uniform buffers and with emulated ones (r_gl_useUniformBuffers on and
// off): a small quad around a world point lands on the pixel that zadRenderView::ProjectPoint
// gives, which pins the matrix convention, and its colour comes from members at the block's tail.
// test_renderViewVK.cpp reads the block the same way on Vulkan.
#include "renderer/renderView.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiStateGL.h"
#include "support/pictureDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

extern zadCvar r_gl_useUniformBuffers;

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::PictureLeakSuppressions();
}

namespace {

constexpr int32 kSize = 64;

zadTest::PictureDevice& Device()
{
    return zadTest::SharedPictureDevice();
}

class RenderViewOpenGL : public testing::TestWithParam<bool> {
public:
    static void SetUpTestSuite()
    {
        sStarted = Device().Start(kSize, kSize);
        if (sStarted) {
            std::filesystem::copy_file(std::filesystem::path(ZAD_TEST_DATA_DIR) / "progs/renderViewProbe.shader",
                                       Device().BasePath() / "progs/renderViewProbe.shader");
        }
    }
    static void TearDownTestSuite()
    {
        Render_GetRenderViewResource().OnRHIRelease();
        Device().Stop();
    }

protected:
    // The back end again, in the uniform-buffer mode of the parameter.
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
        Render_GetRenderViewResource().OnRHIRelease();
        if (!zadTest::kPicturesOnVulkan) {
            zadRHI::cShaders->Shutdown();
            zadRHI::cCtx->Shutdown();
            r_gl_useUniformBuffers.Set(GetParam() ? "1" : "0");
            RHIGL_CreateBackend();
            zadRHI::cCtx->Init();
            zadRHI::cState->Init();
            zadRHI::cShaders->Init();
        }
        ASSERT_EQ(zadRHI::cCtx->SupportsUniformBuffers(), GetParam());
        Render_GetRenderViewResource().OnRHIInit();
        ASSERT_NE(Render_GetRenderViewBuffer(), nullptr);
    }

    static bool sStarted;
};

bool RenderViewOpenGL::sStarted = false;

TEST_P(RenderViewOpenGL, AQuadAroundAWorldPointLandsWhereProjectPointSays)
{
    zadRenderView view;
    view.m_origin = zadVec3(2.0f, -3.0f, 1.0f);
    view.m_rotation = zadQuat(0.3f, 0.0f, 0.0f, 1.0f); // turned a little to the left
    view.SetViewport(kSize, kSize);
    view.SetFov(90.0f);
    view.m_zNear = 1.0f;
    view.m_zFar = 100.0f;
    view.SetupMatrices();
    view.UpdateFrustum();
    view.UploadUniforms();

    // A point up and to the left of the view's axis.
    zadMatrix r;
    r.FromQuat(view.m_rotation);
    const zadVec3 forward(r.m[1][0], r.m[1][1], r.m[1][2]);
    const zadVec3 right(r.m[0][0], r.m[0][1], r.m[0][2]);
    const zadVec3 up(r.m[2][0], r.m[2][1], r.m[2][2]);
    const zadVec3 p = view.m_origin + forward * 10.0f - right * 4.0f + up * 2.5f;
    float expected[3];
    view.ProjectPoint(expected, p);
    ASSERT_LT(expected[0], 24.0f);
    ASSERT_LT(expected[1], 28.0f);

    // A quad of half a unit around it, facing the view: about 1.6 pixels across at distance 10,
    // so it covers the pixel whose centre is nearest the point and few others.
    const float h = 0.25f;
    const zadVec3 corners[4] = {p - right * h - up * h, p + right * h - up * h, p - right * h + up * h,
                                p + right * h + up * h};
    float vertices[12];
    for (int32 i = 0; i < 4; ++i) {
        vertices[i * 3 + 0] = corners[i].x;
        vertices[i * 3 + 1] = corners[i].y;
        vertices[i * 3 + 2] = corners[i].z;
    }
    const uint16 indices[6] = {0, 1, 2, 2, 1, 3};
    zadRHIState* state = zadRHI::cState;
    zadRefCountPtr<zadRHIBuffer> vb(state->CreateVertexBuffer(vertices, 4, 12, RBOU_STATIC));
    zadRefCountPtr<zadRHIBuffer> ib(state->CreateIndexBuffer(indices, 6, 2, RBOU_STATIC));
    static const zadRHIVertexAttribute kLayout[1] = {{0, RVF_FLOAT3, 0, 0}};

    state->SetViewportToWindow();
    state->SetClearColor(0, 0, 0, 1);
    state->Clear(RCLEAR_ALL);
    state->EnableCull(false);
    state->EnableDepthTest(false);
    state->EnableBlend(false);
    zadRHIShader* program = zadRHI::cShaders->FindShader("progs/renderViewProbe");
    ASSERT_NE(program, nullptr);
    ASSERT_FALSE(program->m_bError);
    program->Bind();
    state->DrawIndexedVertexBuffer(RPT_TRIANGLES, vb.RefType(), ib.RefType(), kLayout, 1, 6, 0);

    std::vector<uint8> pixels(kSize * kSize * 4, 0);
    void* out = pixels.data();
    state->ReadPixels(&out);
    // Rows come bottom first; ProjectPoint counts from the top.
    const int32 x = int32(expected[0]);
    const int32 row = kSize - 1 - int32(expected[1]);
    const uint8* c = &pixels[size_t(row * kSize + x) * 4];
    EXPECT_EQ(int(c[0]), kSize) << "uViewWidth";
    EXPECT_EQ(int(c[1]), 100) << "uZFar";
    EXPECT_EQ(int(c[2]), 200) << "uInvFocalCoords.y + uFrustumCorners[3].w";
    // Nothing else was drawn.
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        lit += pixels[i] != 0;
    }
    EXPECT_GE(lit, 1);
    EXPECT_LE(lit, 9);
    EXPECT_EQ(Device().DeviceErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(UniformBuffers, RenderViewOpenGL,
                         testing::ValuesIn(zadTest::PictureDevice::UniformBlockModes()),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Real" : "Emulated"; });

} // namespace
