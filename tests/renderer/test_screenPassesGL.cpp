// ctest-process: shared
// The screen-space passes on a real device (Mesa's llvmpipe under a private X server), with the
// game's own programs from data/progs: the brightness quads scale the finished picture; ambient
// occlusion darkens a crease and leaves a plane alone; the bilateral blur keeps depth edges; the
// motion blur smears along the velocity only; the deinterleave rebuilds a static scene exactly.
// The passes run with real and with emulated uniform blocks. test_screenPassesVK.cpp runs the same
// on Vulkan (lavapipe).
#include "core/cvar.h"
#include "core/engine.h"
#include "core/zpf.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderTargetCache.h"
#include "rhi/opengl/rhiContextGL.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiStateGL.h"
#include "support/pictureDevice.h"
#include "support/screenPassFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern zadCvar r_brightness;

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::PictureLeakSuppressions();
}

namespace {

constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;

// Each pass's result is also compared with its golden, the OpenGL picture: a pixel may differ by
// kPictureTolerance in a channel, and at most kPictureFraction of the pixels may differ more.
constexpr int kPictureTolerance = 2;
constexpr double kPictureFraction = 0.01;

testing::AssertionResult MatchesOpenGL(const std::string& name, const std::vector<uint8>& pixels, int32 width,
                                       int32 height)
{
    return zadTest::MatchesOpenGLPicture(name, pixels, width, height, kPictureTolerance, kPictureFraction);
}

// One device for the whole program (SDL keeps its display connection for the life of the
// process), stopped after the last suite.
bool sStarted = false;

class DeviceEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        sStarted = zadTest::SharedPictureDevice().Start(kWidth, kHeight) && zadTest::InstallGamePrograms();
        if (sStarted) {
            Render_GetWhiteTexture()->OnRHIInit();
        }
    }
    void TearDown() override
    {
        if (sStarted) {
            DeinterleaveHistory_Clear();
            RTCache_GetTextureCache().Flush();
            RTCache_GetRenderTargetCache().Flush();
            zadRenderResource::ReleaseAll();
            Render_GetImmediateBatch().OnRestart();
        }
        zadTest::SharedPictureDevice().Stop();
    }
};
const testing::Environment* const sEnvironment = testing::AddGlobalTestEnvironment(new DeviceEnvironment);

class ScreenPassesGL : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << zadTest::SharedPictureDevice().Error();
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        zadRHI::cState->UnbindRenderTarget();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->UnbindAllTextures();
        zadRHI::cState->EnableBlend(false);
        zadRHI::cState->EnableScissorTest(false);
    }
    void TearDown() override
    {
        r_brightness.Set("0");
        m_view.reset();
    }

    // The window's picture, RGBA8, bottom row first.
    std::vector<uint8> ReadWindow()
    {
        std::vector<uint8> pixels(size_t(kWidth) * kHeight * 4);
        void* out = pixels.data();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->ReadPixels(&out);
        return pixels;
    }

    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
};

TEST_F(ScreenPassesGL, BrightnessScalesEveryPixelByOnePlusTheSetting)
{
    const uint8 base[3] = {40, 60, 100};
    const struct {
        const char* value;
        bool silent; // set around the range check, as a damaged configuration could
        float factor;
    } cases[] = {{"0", false, 1.0f}, {"0.5", false, 1.0f + 127.0f / 255.0f},
                 {"1", false, 2.0f}, {"1.5", false, 2.0f * (1.0f + 127.0f / 255.0f)},
                 {"2", false, 4.0f}, {"-1", true, 1.0f},
                 {"3", true, 4.0f}};
    for (const auto& c : cases) {
        if (c.silent) {
            r_brightness.SetSilent(c.value);
        } else {
            r_brightness.Set(c.value);
        }
        zadRHI::cState->UnbindRenderTarget();
        zadRHI::cState->SetClearColor(base[0] / 255.0f, base[1] / 255.0f, base[2] / 255.0f, 1.0f);
        zadRHI::cState->Clear(RCLEAR_ALL);
        zadRHI::cShaders->BindDefaultShader();
        zadRHI::cState->SetActiveTextureUnit(0);
        Render_ApplyBrightness();
        EXPECT_FALSE(zadRHI::cState->m_bScissorTest);
        const std::vector<uint8> pixels = ReadWindow();
        // Corners and centre: the quads cover the whole window.
        const int points[5][2] = {
            {0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}};
        for (const auto& p : points) {
            const uint8* px = &pixels[(size_t(p[1]) * kWidth + p[0]) * 4];
            for (int k = 0; k < 3; ++k) {
                const float expected = std::min(255.0f, float(base[k]) * c.factor);
                EXPECT_NEAR(float(px[k]), expected, 2.0f)
                    << "r_brightness " << c.value << " channel " << k << " at " << p[0] << "," << p[1];
            }
        }
    }
}

// ---- the post-processing passes ------------------------------------------------------------------------

class FrameEngine final : public zadEngine {
public:
    double GetFrameSeconds() override { return 1.0 / 60.0; }
};

// The passes with real (true) or emulated (false) uniform blocks.
class PostProcessGL : public ScreenPassesGL, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << zadTest::SharedPictureDevice().Error();
        if (!zadTest::kPicturesOnVulkan && zadRHI::cCtx->SupportsUniformBuffers() != GetParam()) {
            r_gl_useUniformBuffers.Set(GetParam() ? "1" : "0");
            zadRHI::cCtx->Init();
            zadRHI::cShaders->Shutdown();
            zadRHI::cShaders->Init();
        }
        ASSERT_EQ(zadRHI::cCtx->SupportsUniformBuffers(), GetParam());
        Render_ReloadShaders();
        for (const char* name :
             {"progs/copyDepthMip", "progs/sao", "progs/bilateralBlur", "progs/deinterleave", "progs/motionBlur"}) {
            zadRHIShader* program = zadRHI::cShaders->FindShader(name);
            ASSERT_TRUE(program != nullptr && !program->m_bError) << name;
        }
        for (const char* block : {"PostProcess_SAO", "PostProcess_Deinterleave", "PostProcess_MB"}) {
            zadUniformBufferBase::Find(block)->OnRHIInit();
        }
        ScreenPassesGL::SetUp();
        m_previousEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        r_ambientOcclusion.Set("1");
        r_motionBlur.Set("1");
        r_motionBlurSamples.Set("32");
        r_motionBlurMaxVelocity.Set("0.5");
        DeinterleaveHistory_Clear();
    }
    void TearDown() override
    {
        zad::cEngine = m_previousEngine;
        r_ambientOcclusion.Set("0");
        r_motionBlur.Set("0");
        r_motionBlurMaxVelocity.Set("0.04");
        DeinterleaveHistory_Clear();
        m_textures.clear();
        ScreenPassesGL::TearDown();
        EXPECT_EQ(zadTest::SharedPictureDevice().DeviceErrors(), 0);
    }

    // A device texture of the given pixels (row 0 first), held by the test.
    zadRHI2DTexture* Texture(int32 width, int32 height, int32 format, const void* pixels)
    {
        zadRHI2DTexture* texture =
            zadRHI::cState->Create2DTexture(pixels, RTW_CLAMP, RTF_NEAREST, format, 0, width, height, 1, 1);
        m_textures.emplace_back(texture);
        return texture;
    }
    static std::vector<uint8> Read(zadRHITexture* texture)
    {
        const zadRHI2DTexture* t = texture->Get2DTexture();
        std::vector<uint8> pixels(size_t(t->m_width) * t->m_height * 4);
        void* out = pixels.data();
        texture->ReadPixels(&out);
        return pixels;
    }
    static int At(const std::vector<uint8>& pixels, int32 width, int x, int y, int channel = 0)
    {
        return pixels[(size_t(y) * width + x) * 4 + channel];
    }

    FrameEngine m_engine;
    zadEngine* m_previousEngine = nullptr;
    std::vector<zadRefCountPtr<zadRHITexture>> m_textures;
};

// Linear depth of a plane n.P = d seen through pixel (x, y) of a width x height picture with the
// focal tangents (tx, ty): the ray (ndc.x tx, ndc.y ty, 1) times the depth meets the plane.
float PlaneDepth(int x, int y, int width, int height, float tx, float ty, const float n[3], float d)
{
    const float nx = (float(x) + 0.5f) / float(width) * 2.0f - 1.0f;
    const float ny = (float(y) + 0.5f) / float(height) * 2.0f - 1.0f;
    const float denominator = n[0] * nx * tx + n[1] * ny * ty + n[2];
    return denominator > 0.0f ? d / denominator : 1.0e6f;
}

TEST_P(PostProcessGL, OcclusionDarkensACreaseAndLeavesPlanesAlone)
{
    constexpr int32 kW = 128;
    constexpr int32 kH = 96;
    const float focal[2] = {0.6f, 0.45f};
    m_view->Write(focal, zadTest::RenderViewStandIn::kInvFocalCoordsOffset, 8);

    const float facing[3] = {0.0f, 0.0f, 1.0f};
    const float tilted[3] = {0.4f, 0.3f, 1.0f};
    const float rightWall[3] = {1.0f, 0.0f, 1.0f}; // x + z = 5: nearer to the right
    const float leftWall[3] = {-1.0f, 0.0f, 1.0f}; // -x + z = 5: nearer to the left
    enum Scene { kFacing, kTilted, kCrease };
    for (Scene scene : {kFacing, kTilted, kCrease}) {
        std::vector<float> depth(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                float z = 0.0f;
                if (scene == kFacing) {
                    z = PlaneDepth(x, y, kW, kH, focal[0], focal[1], facing, 5.0f);
                } else if (scene == kTilted) {
                    z = PlaneDepth(x, y, kW, kH, focal[0], focal[1], tilted, 5.0f);
                } else {
                    z = std::min(PlaneDepth(x, y, kW, kH, focal[0], focal[1], rightWall, 5.0f),
                                 PlaneDepth(x, y, kW, kH, focal[0], focal[1], leftWall, 5.0f));
                }
                depth[size_t(y) * kW + x] = z;
            }
        }
        zadRHI2DTexture* depthTexture = Texture(kW, kH, RPF_R32F, depth.data());
        std::vector<uint8> grey(size_t(kW / 2) * (kH / 2) * 4, 77);
        zadRHI2DTexture* occlusion = Texture(kW / 2, kH / 2, RPF_RGBA8, grey.data());
        zadRender::cPostProcessAO->Apply(occlusion, depthTexture);
        const std::vector<uint8> ao = Read(occlusion);
        const int32 w = kW / 2;
        if (scene != kCrease) {
            int lowest = 255;
            for (size_t i = 0; i < ao.size(); i += 4) {
                lowest = std::min<int>(lowest, ao[i]);
            }
            EXPECT_EQ(lowest, 255) << (scene == kFacing ? "facing plane" : "tilted plane");
        } else {
            // The crease runs down the middle column; the walls far from it see nothing above them.
            const int y = kH / 4;
            EXPECT_LT(At(ao, w, w / 2, y), 200);
            EXPECT_LT(At(ao, w, w / 2 - 1, y), 200);
            EXPECT_EQ(At(ao, w, 2, y), 255);
            EXPECT_EQ(At(ao, w, w - 3, y), 255);
            // Darker towards the crease.
            EXPECT_LE(At(ao, w, w / 2 + 1, y), At(ao, w, w / 2 + 8, y));
            EXPECT_TRUE(MatchesOpenGL("aoCrease", ao, w, kH / 2));
        }
        // The pass leaves no target bound, the window's viewport, blending off and unit 0.
        EXPECT_FALSE(zadRHI::cState->m_bBlend);
        EXPECT_EQ(zadRHI::cState->m_currentUnit, 0);
        EXPECT_EQ(zadRHI::cState->GetViewport()->width, kWidth);
    }
}

TEST_P(PostProcessGL, TheBilateralBlurKeepsDepthEdgesAndBlursElsewhere)
{
    constexpr int32 kW = 64;
    constexpr int32 kH = 32;
    for (bool vertical : {false, true}) {
        for (bool depthEdge : {true, false}) {
            std::vector<uint8> image(size_t(kW) * kH * 4);
            std::vector<float> depth(size_t(kW) * kH);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const bool first = vertical ? y < kH / 2 : x < kW / 2;
                    for (int c = 0; c < 4; ++c) {
                        image[(size_t(y) * kW + x) * 4 + c] = first ? 255 : 0;
                    }
                    depth[size_t(y) * kW + x] = depthEdge && !first ? 10.0f : 1.0f;
                }
            }
            zadRHI2DTexture* target = Texture(kW, kH, RPF_RGBA8, image.data());
            zadRHI2DTexture* depthTexture = Texture(kW, kH, RPF_R32F, depth.data());
            zadRender::cPostProcessBlur->Apply(target, depthTexture, 1.0f);
            const std::vector<uint8> out = Read(target);
            // The two pixels on either side of the edge.
            const int inside = vertical ? At(out, kW, kW / 2, kH / 2 - 1) : At(out, kW, kW / 2 - 1, kH / 2);
            const int outside = vertical ? At(out, kW, kW / 2, kH / 2) : At(out, kW, kW / 2, kH / 2);
            const std::string what = std::string(vertical ? "horizontal edge" : "vertical edge") +
                                     (depthEdge ? " on a depth edge" : " on one depth");
            if (depthEdge) {
                EXPECT_EQ(inside, 255) << what;
                EXPECT_EQ(outside, 0) << what;
            } else {
                EXPECT_LT(inside, 230) << what;
                EXPECT_GT(outside, 25) << what;
                EXPECT_NEAR(inside + outside, 255, 3) << what;
            }
            // Far from the edge nothing changes.
            EXPECT_EQ(At(out, kW, 0, 0), vertical ? 255 : 255) << what;
            EXPECT_EQ(At(out, kW, kW - 1, kH - 1), 0) << what;
            EXPECT_TRUE(MatchesOpenGL(std::string("blur") + (vertical ? "Horizontal" : "Vertical") +
                                          (depthEdge ? "DepthEdge" : "OneDepth"),
                                      out, kW, kH));
        }
    }
}

TEST_P(PostProcessGL, MotionBlurSmearsAlongTheVelocityOnly)
{
    constexpr int32 kS = 64;
    std::vector<uint8> image(size_t(kS) * kS * 4, 0);
    for (int y = 28; y < 36; ++y) {
        for (int x = 28; x < 36; ++x) {
            for (int c = 0; c < 4; ++c) {
                image[(size_t(y) * kS + x) * 4 + c] = 255;
            }
        }
    }
    const std::vector<float> depth(size_t(kS) * kS, 5.0f);
    // 16 pixels per frame along one axis: at 60 frames per second the smear spans 8 on each side.
    for (bool alongX : {true, false}) {
        std::vector<float> velocity(size_t(kS) * kS * 2, 0.0f);
        for (size_t i = 0; i < size_t(kS) * kS; ++i) {
            velocity[i * 2 + (alongX ? 0 : 1)] = 16.0f / float(kS);
        }
        zadRHI2DTexture* colour = Texture(kS, kS, RPF_RGBA8, image.data());
        zadRHI2DTexture* depthTexture = Texture(kS, kS, RPF_R32F, depth.data());
        zadRHI2DTexture* velocityTexture = Texture(kS, kS, RPF_RG32F, velocity.data());
        zadRender::cPostProcessMotionBlur->Apply(colour, depthTexture, velocityTexture);
        const std::vector<uint8> out = Read(colour);
        const auto along = [&](int offset, int across) {
            return alongX ? At(out, kS, offset, across) : At(out, kS, across, offset);
        };
        const std::string what = alongX ? "velocity along x" : "velocity along y";
        EXPECT_GT(along(38, 31), 60) << what; // 3 past the square, in its rows
        EXPECT_GT(along(25, 31), 60) << what; // 3 before it
        EXPECT_EQ(along(46, 31), 0) << what;  // beyond half the smear
        EXPECT_EQ(along(31, 38), 0) << what;  // beside the square, across the velocity
        EXPECT_EQ(along(31, 25), 0) << what;
        EXPECT_LT(along(31, 31), 255) << what; // the square itself is smeared out
        EXPECT_GT(along(31, 31), 60) << what;
        EXPECT_TRUE(MatchesOpenGL(alongX ? "motionBlurAlongX" : "motionBlurAlongY", out, kS, kS));
    }
}

TEST_P(PostProcessGL, DeinterleaveRebuildsAStaticSceneExactlyFromTheFourthFrame)
{
    constexpr int32 kW = 64;
    constexpr int32 kH = 32;
    std::mt19937 random(7);
    std::vector<uint8> scene(size_t(kW) * kH * 4);
    for (uint8& byte : scene) {
        byte = uint8(random() & 0xFF);
    }
    for (int frame = 1; frame <= 6; ++frame) {
        zadRender::cPostProcessDeinterleave->NextFrame();
        const uint32 parity = DeinterleaveHistory_Get().parity;
        // This parity's half: the columns 2i + parity.
        std::vector<uint8> half(size_t(kW / 2) * kH * 4);
        for (int y = 0; y < kH; ++y) {
            for (int i = 0; i < kW / 2; ++i) {
                std::memcpy(&half[(size_t(y) * (kW / 2) + i) * 4], &scene[(size_t(y) * kW + 2 * i + parity) * 4], 4);
            }
        }
        zadRefCountPtr<zadRHITexture> colour(Texture(kW / 2, kH, RPF_RGBA8, half.data()));
        const bool rebuilt = zadRender::cPostProcessDeinterleave->Apply(colour, float(kW), float(kH));
        EXPECT_EQ(rebuilt, frame >= 4) << "frame " << frame;
        if (rebuilt) {
            ASSERT_EQ(colour.RefType()->Get2DTexture()->m_width, kW);
            EXPECT_TRUE(Read(colour.RefType()) == scene) << "frame " << frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(UniformBlocks, PostProcessGL, testing::ValuesIn(zadTest::PictureDevice::UniformBlockModes()),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Real" : "Emulated"; });

} // namespace
