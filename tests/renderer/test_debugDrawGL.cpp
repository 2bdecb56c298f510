// ctest-process: shared
// Debug drawing on a real device (Mesa's llvmpipe in a window under a private X server): each
// scene is drawn through a perspective camera and compared with a golden picture of the project's
// own. The 3-D and on-screen text use a font that draws a solid block per character, so the
// pictures show where text lands (real glyphs are the fonts' own business).
// test_debugDrawVK.cpp draws the same scenes on Vulkan against the same goldens.
#include "core/zpf.h"
#include "geometry/boundingBox.h"
#include "math/vector.h"
#include "renderer/debugDraw.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "renderer/utilityMeshes.h"
#include "rhi/rhi.h"
#include "support/debugDrawHelpers.h"
#include "support/goldenImage.h"
#include "support/pictureDevice.h"
#include "support/texturedViewProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::PictureLeakSuppressions();
}

namespace {

constexpr int32 kWidth = 400;
constexpr int32 kHeight = 300;

void AddViewMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

zadTest::PictureDevice& Device()
{
    return zadTest::SharedPictureDevice();
}

// A camera at eye looking at target, z up: world to view space (x right, y up, looking down -z).
zadMatrix LookFrom(const zadVec3& eye, const zadVec3& target)
{
    auto normalized = [](zadVec3 v) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return zadVec3(v.x / length, v.y / length, v.z / length);
    };
    const zadVec3 f = normalized(target - eye);
    const zadVec3 s = normalized(f.Cross(zadVec3(0, 0, 1)));
    const zadVec3 u = s.Cross(f);
    zadMatrix m;
    const float columns[3][3] = {{s.x, s.y, s.z}, {u.x, u.y, u.z}, {-f.x, -f.y, -f.z}};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            m.m[r][c] = columns[c][r];
        }
        m.m[3][c] = -(columns[c][0] * eye.x + columns[c][1] * eye.y + columns[c][2] * eye.z);
    }
    return m;
}

// A 60-degree perspective for OpenGL clip space, row-vector convention.
zadMatrix Projection()
{
    const float n = 1.0f, far = 200.0f;
    const float f = 1.0f / std::tan(0.5236f);
    zadMatrix p;
    p.m[0][0] = f * float(kHeight) / float(kWidth);
    p.m[1][1] = f;
    p.m[2][2] = (far + n) / (n - far);
    p.m[2][3] = -1.0f;
    p.m[3][2] = 2.0f * far * n / (n - far);
    p.m[3][3] = 0.0f;
    return p;
}

class DebugDrawGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        sStarted = Device().Start(kWidth, kHeight);
        if (sStarted) {
            std::ofstream(std::string(kf_basepath.GetString()) + "/progs/debugView.shader")
                << zadTest::kTexturedViewShader;
            // One block for the whole run, as the renderer has: a program binds its blocks when it
            // is first bound.
            zadRHI::cState->CreateUniformBuffer(sView, "RenderView", 128, RBOU_DYNAMIC, &AddViewMembers);
        }
    }
    static void TearDownTestSuite()
    {
        sView.Reset();
        Device().Stop();
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
        m_state = zadRHI::cState;
        m_state->UnbindRenderTarget();
        m_state->SetViewportToWindow();
        m_state->UnbindAllTextures();
        m_renderer.m_view = sView;
        ASSERT_TRUE(m_renderer.m_view.IsValid());
        m_program = zadRHI::cShaders->FindShader("progs/debugView");
        ASSERT_NE(m_program, nullptr);
        ASSERT_FALSE(m_program->m_bError);
        Render_GetWhiteTexture()->OnRHIInit();
        Render_GetBoxIndexBuffer().OnRHIInit();
        m_font.m_bDrawBlocks = true;
        Render_SetDebugTextFont(&m_font);
    }
    void TearDown() override
    {
        Render_SetDebugTextFont(nullptr);
        Render_ClearDebugText();
        for (zadRenderResource* resource : std::initializer_list<zadRenderResource*>{
                 &Render_GetBoxIndexBuffer(), &Render_GetBoxMeshes(), &Render_GetBoxLineMeshes(),
                 &Render_GetCylinderLineMeshes(), &Render_GetCylinderMeshes(), &Render_GetSphereLineMeshes(),
                 &Render_GetConeMeshes(), &Render_GetArrowHeadMeshes(), Render_GetWhiteTexture()}) {
            resource->OnRHIRelease();
        }
        Render_GetImmediateBatch().OnRestart();
        m_state->UnbindAllTextures();
        m_renderer.m_view.Reset();
    }

    // Clears to dark grey, draws the scene through the camera with depth test, culling and
    // blending off, and reads the window back top row first.
    std::vector<uint8_t> Draw(const std::function<void()>& scene)
    {
        m_state->Present();
        m_state->SetViewportToWindow();
        m_state->SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        m_state->Clear(RCLEAR_ALL);
        m_state->EnableDepthTest(false);
        m_state->EnableCull(false);
        m_state->EnableBlend(false);
        m_program->Bind();
        m_renderer.SetProjectionMatrix(Projection());
        m_renderer.SetModelViewMatrix(LookFrom(zadVec3(14, -22, 12), zadVec3(0, 0, 1)));
        scene();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        void* out = pixels.data();
        m_state->ReadPixels(&out);
        return zadTest::FlipRows(pixels, kWidth, kHeight);
    }

    static inline bool sStarted = false;
    static inline zadSharedPtr<zadRHIUniformBuffer> sView;
    zadRHIState* m_state = nullptr;
    zadRHIShader* m_program = nullptr;
    zadTest::ViewMatrixRenderer m_renderer;
    zadTest::ScopedRenderer m_scope{m_renderer};
    zadTest::BlockFont m_font;
};

// Against the golden: a pixel may differ by 24 in a channel, 0.2 % of the pixels by more (Vulkan
// and OpenGL rasterise a few line pixels differently). The picture got is written as
// <temporary folder>/<name>.<opengl|vulkan>.png.
testing::AssertionResult MatchesGolden(const std::string& name, const std::vector<uint8_t>& picture)
{
    return zadTest::CompareWithGolden(name, picture, kWidth, kHeight, 24, 0.002, zadTest::PictureName(name));
}

const uint8 kRed[4] = {255, 60, 60, 255};
const uint8 kYellow[4] = {255, 220, 0, 255};
const uint8 kCyan[4] = {0, 220, 255, 255};
const uint8 kMagenta[4] = {230, 0, 230, 255};
const uint8 kWhite[4] = {255, 255, 255, 255};
const uint8 kOrange[4] = {255, 140, 0, 255};

TEST_F(DebugDrawGL, ShapesFromTheUnitMeshes)
{
    const std::vector<uint8_t> picture = Draw([] {
        Render_DrawBox(zadBBox(zadVec3(-9, -3, 0), zadVec3(-5, 1, 3)), kRed);
        Render_DrawBoxLines(zadBBox(zadVec3(-9.5f, -3.5f, 0), zadVec3(-4.5f, 1.5f, 5)), kWhite);
        Render_DrawCylinderLines(0, 0, 0, 2.5f, 5, kYellow);
        Render_DrawSphereLines(6, 0, 3, 3, kCyan);
        Render_DrawCone(zadVec3(-2, -8, 0), 0.0f, 0.0f, 2.0f, 4.0f);
        Render_DrawCylinder(zadVec3(4, -9, 1), 0.6f, -1.2f, 2.5f, 5.0f, kMagenta, true);
        Render_DrawArrow(zadVec3(-8, 6, 8), zadVec3(2, 6, 8), 2, kOrange);
    });
    EXPECT_TRUE(MatchesGolden("debugDrawShapes", picture));
}

TEST_F(DebugDrawGL, AxesLinesAndQuads)
{
    const std::vector<uint8_t> picture = Draw([] {
        const float a[2] = {-10, 4};
        const float b[2] = {-2, 8};
        Render_DrawWallQuadUntextured(a, b, 0, 6, kMagenta);
        Render_DrawQuad(zadVec3(0, -6, 0), zadVec3(8, -6, 0), zadVec3(0, 2, 0), zadVec3(8, 2, 0), kCyan);
        zadVec3 corners[8];
        const zadBBox box(zadVec3(-8, -8, 0), zadVec3(-4, -4, 3));
        const float xs[2] = {box.min.x, box.max.x}, ys[2] = {box.min.y, box.max.y}, zs[2] = {box.min.z, box.max.z};
        const int order[8][3] = {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0},
                                 {1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}};
        for (int i = 0; i < 8; ++i) {
            corners[i] = zadVec3(xs[order[i][0]], ys[order[i][1]], zs[order[i][2]]);
        }
        Render_GetWhiteTexture()->Bind();
        Render_DrawQuadBox(corners, kOrange);
        Render_DrawLine(zadVec3(-10, -10, 10), zadVec3(10, 10, 0), kYellow);
        Render_DrawAxes(2, -2, 1, 7);
    });
    EXPECT_TRUE(MatchesGolden("debugDrawLines", picture));
}

TEST_F(DebugDrawGL, WorldTextAndScreenText)
{
    const std::vector<uint8_t> picture = Draw([] {
        zadMatrix facing;
        facing.FromAxisAngle(-0.55f, 2);
        Render_DrawWorldText(facing, 0.25f, zadVec3(4, 0, 8), kYellow, "%s", "LABEL");
        Render_DrawWorldText(zadMatrix(), 0.15f, zadVec3(0, 0, 2), kCyan, "%d", 1234);
        Render_DrawAxes(0, 0, 0, 4);
        Render_PrintDebugText("Draw Calls", "%d", 12);
        Render_PrintDebugBlankLine();
        Render_PrintDebugText("a label longer than sixteen", "%s", "value");
        Render_DrawDebugText();
    });
    EXPECT_TRUE(MatchesGolden("debugDrawText", picture));
}

} // namespace
