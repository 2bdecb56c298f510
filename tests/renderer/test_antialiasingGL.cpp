// ctest-process: shared
// The anti-aliasing passes on a real device (Mesa's llvmpipe under a private X server) with the
// game's own programs from data/progs, with uniform blocks and with their emulation: on a hard,
// slightly slanted edge FXAA, fast FXAA and SMAA each turn the staircase into a ramp close to the
// true coverage, and leave every pixel away from the edge exactly as it was. Each result is also
// compared with its golden, the OpenGL picture; test_antialiasingVK.cpp runs the same on Vulkan.
//
// Setting ZAD_TEST_DUMP_DIR writes each input and result there as a PPM picture.
#include "core/cvar.h"
#include "renderer/postProcessAA.h"
#include "renderer/renderTargetCache.h"
#include "rhi/opengl/rhiContextGL.h"
#include "support/globalTextureScope.h"
#include "support/pictureDevice.h"
#include "support/screenPassFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::PictureLeakSuppressions();
}

namespace {

namespace fs = std::filesystem;

constexpr int32 kWidth = 96;
constexpr int32 kHeight = 64;

// Rebuilds every program with uniform blocks on or emulated, and points the passes' programs at
// them.
bool RestartPrograms(bool uniformBuffers)
{
    if (!zadTest::kPicturesOnVulkan) {
        static_cast<zadRHIContextGL*>(zadRHI::cCtx)->m_bUniformBuffers = uniformBuffers;
    }
    if (!zadTest::RestartShaderManager()) {
        return false;
    }
    bool usable = true;
    for (zadShader* shader :
         {&Render_GetFXAAShader(false), &Render_GetFXAAShader(true), &Render_GetSMAAEdgeDetectionShader(),
          &Render_GetSMAABlendWeightsShader(), &Render_GetSMAANeighborhoodBlendingShader()}) {
        shader->OnRHIInit();
        usable = usable && shader->IsUsable();
    }
    return usable;
}

// The edge: white below the line y = slope * x + kOffset (in pixel units, y along the rows of
// the image), black above it. Transposed, the same edge runs nearly vertically.
constexpr float kOffset = 17.0f;

// The exact share of pixel (x, y) below the line.
float Coverage(float slope, int32 x, int32 y)
{
    // The line crosses the pixel's columns at y0 (left side) and y1 (right side); the area below
    // it inside the pixel is the integral of clamp(y + 1 - line, 0, 1) over the pixel's width.
    float sum = 0.0f;
    const int32 samples = 64;
    for (int32 i = 0; i < samples; ++i) {
        const float px = float(x) + (float(i) + 0.5f) / float(samples);
        const float line = slope * px + kOffset;
        sum += std::fmin(std::fmax(float(y) + 1.0f - line, 0.0f), 1.0f);
    }
    return sum / float(samples);
}

struct Picture {
    std::vector<uint8> rgba = std::vector<uint8>(size_t(kWidth) * kHeight * 4);
    uint8 At(int32 x, int32 y) const { return rgba[(size_t(y) * kWidth + x) * 4]; }
};

// The hard edge (each pixel black or white by its centre), nearly horizontal or nearly vertical.
Picture HardEdge(float slope, bool vertical)
{
    Picture p;
    for (int32 y = 0; y < kHeight; ++y) {
        for (int32 x = 0; x < kWidth; ++x) {
            // Nearly vertical: the picture of the horizontal edge mirrored about the diagonal,
            // limited to the picture's height (its columns beyond stay as the edge leaves them).
            const int32 u = vertical ? y : x;
            const int32 v = vertical ? x : y;
            const bool white = float(v) + 0.5f > slope * (float(u) + 0.5f) + kOffset;
            uint8* px = &p.rgba[(size_t(y) * kWidth + x) * 4];
            px[0] = px[1] = px[2] = white ? 255 : 0;
            px[3] = 255;
        }
    }
    return p;
}

void Dump(const Picture& p, const std::string& name)
{
    const char* dir = std::getenv("ZAD_TEST_DUMP_DIR");
    if (dir == nullptr) {
        return;
    }
    std::ofstream out(fs::path(dir) / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (int32 y = 0; y < kHeight; ++y) {
        for (int32 x = 0; x < kWidth; ++x) {
            out.write(reinterpret_cast<const char*>(&p.rgba[(size_t(y) * kWidth + x) * 4]), 3);
        }
    }
}

// How the edge looks along its run: for each line across it (a column of the nearly horizontal
// edge), the summed brightness is where the edge crosses that line. The step is the largest
// change of that position between neighbouring lines (1 pixel for the hard staircase); the
// error is the mean distance from the true position.
struct EdgeProfile {
    float step = 0.0f;
    float error = 0.0f;
};

EdgeProfile Profile(const Picture& p, float slope, bool vertical)
{
    // Lines across the edge inside the picture, away from its borders.
    const int32 first = 4;
    const int32 last = (vertical ? kHeight : kWidth) - 5;
    const int32 across = vertical ? kWidth : kHeight;
    EdgeProfile profile;
    float previous = 0.0f;
    for (int32 u = first; u <= last; ++u) {
        float measured = 0.0f;
        float truth = 0.0f;
        for (int32 v = 0; v < across; ++v) {
            measured += float(vertical ? p.At(v, u) : p.At(u, v)) / 255.0f;
            truth += Coverage(slope, u, v);
        }
        if (u > first) {
            profile.step = std::fmax(profile.step, std::fabs(measured - previous));
        }
        previous = measured;
        profile.error += std::fabs(measured - truth);
    }
    profile.error /= float(last - first + 1);
    return profile;
}

class AntialiasingGL : public testing::TestWithParam<bool> {
public:
    static void SetUpTestSuite()
    {
        sStarted = zadTest::SharedPictureDevice().Start(kWidth, kHeight) && zadTest::InstallGamePrograms();
    }
    static void TearDownTestSuite()
    {
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        zadTest::SharedPictureDevice().Stop();
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << zadTest::SharedPictureDevice().Error();
        ASSERT_TRUE(RestartPrograms(GetParam())) << "a pass program did not build";
        Render_CreateGlobalTextures();
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
    }
    void TearDown() override
    {
        m_view.reset();
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
    }

    // Runs one pass over the picture, as the world renderer does over a resolved view.
    Picture Run(const Picture& input, int32 pass)
    {
        zadRefCountPtr<zadRHI2DTexture> colour(zadRHI::cState->Create2DTexture(
            input.rgba.data(), RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, kWidth, kHeight, 1, 1));
        zadRHI::cState->UnbindRenderTarget();
        zadRHI::cState->SetViewport(0, 0, kWidth, kHeight);
        if (pass == 2) {
            zadRender::cPostProcessAA->ApplySMAA(colour.RefType());
        } else {
            zadRender::cPostProcessAA->ApplyFXAA(colour.RefType(), pass == 1);
        }
        Picture output;
        void* out = output.rgba.data();
        colour.RefType()->ReadPixels(&out);
        return output;
    }

    static bool sStarted;
    // The lookup textures SetUp makes go with the test.
    zadTest::GlobalTextureScope m_globalTextures;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
};

bool AntialiasingGL::sStarted = false;

TEST_P(AntialiasingGL, EachPassSoftensTheStaircaseAndLeavesFlatAreasAlone)
{
    const char* const kPasses[] = {"fxaa", "fxaaFast", "smaa"};
    // Steps of about 3 pixels and of about 12, each nearly horizontal and nearly vertical.
    const struct {
        float slope;
        bool vertical;
        const char* name;
    } edges[] = {{0.3f, false, "Horizontal"},
                 {0.3f, true, "Vertical"},
                 {0.08f, false, "LongHorizontal"},
                 {0.08f, true, "LongVertical"}};
    for (const auto& edge : edges) {
        const float slope = edge.slope;
        const bool vertical = edge.vertical;
        const Picture input = HardEdge(slope, vertical);
        const EdgeProfile hard = Profile(input, slope, vertical);
        ASSERT_NEAR(hard.step, 1.0f, 1e-6f) << "the input is a staircase";
        Dump(input, std::string("input_") + edge.name);
        for (int32 pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(std::string(kPasses[pass]) + ", " + edge.name +
                         (GetParam() ? ", uniform blocks" : ", emulated uniform blocks"));
            const Picture output = Run(input, pass);
            Dump(output, std::string(kPasses[pass]) + "_" + edge.name + (GetParam() ? "" : "_emulated"));
            const EdgeProfile soft = Profile(output, slope, vertical);
            // The steps shrink (for the short steps to about 0.55 pixel for FXAA, 0.37 for fast
            // FXAA and SMAA, where the true edge moves 0.3 a line) and the edge moves towards its
            // true place (the mean error falls from 0.25 to below 0.1).
            EXPECT_LT(soft.step, 0.65f) << "largest step " << soft.step;
            EXPECT_LT(soft.error, hard.error * 0.5f) << "error " << soft.error << " against " << hard.error;
            // Pixels more than three pixels away from the edge keep their exact value.
            int32 changed = 0;
            for (int32 y = 0; y < kHeight; ++y) {
                for (int32 x = 0; x < kWidth; ++x) {
                    const int32 u = vertical ? y : x;
                    const int32 v = vertical ? x : y;
                    if (std::fabs(float(v) + 0.5f - (slope * (float(u) + 0.5f) + kOffset)) > 3.0f) {
                        changed += output.At(x, y) != input.At(x, y) ? 1 : 0;
                    }
                }
            }
            EXPECT_EQ(changed, 0);
            // The OpenGL picture: a pixel may differ by 2 in a channel; 1 % of them by more.
            EXPECT_TRUE(zadTest::MatchesOpenGLPicture(kPasses[pass] + std::string(edge.name), output.rgba, kWidth,
                                                      kHeight, 2, 0.01));
        }
    }
}

// Multisampling never asks for more samples than the device has (llvmpipe and lavapipe have 4).
TEST_P(AntialiasingGL, MultisamplingAsksForAtMostTheDevicesSampleCount)
{
    const int32 maximum = zadRHI::cCtx->GetMaxSampleCount();
    ASSERT_GE(maximum, 2);
    for (const char* mode : {"1", "2", "3", "4"}) {
        r_antialiasing.Set(mode);
        const int32 samples = zadRender::cPostProcessAA->GetMultisampleCount();
        EXPECT_LE(samples, maximum) << mode;
        EXPECT_EQ(samples, std::min(2 << (mode[0] - '1'), maximum)) << mode;
        EXPECT_TRUE(zadRender::cPostProcessAA->IsMultisampled());
        // A scene target of that many samples, with a colour texture of as many, can be made.
        zadRefCountPtr<zadRHIRenderTarget> target(RTCache_GetMultisampleRenderTarget(64, 32, samples));
        ASSERT_NE(target.RefType(), nullptr) << mode;
        zadRHITexture* texture = RTCache_GetTexture(64, 32, samples, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1);
        ASSERT_NE(texture, nullptr) << mode;
        target.RefType()->AttachColor(0, texture, RPF_RGBA8, 0);
        EXPECT_TRUE(target.RefType()->IsComplete()) << mode;
    }
    r_antialiasing.Set("0");
    zadRender::cPostProcessAA->GetMultisampleCount();
}

INSTANTIATE_TEST_SUITE_P(UniformBlocks, AntialiasingGL, testing::ValuesIn(zadTest::PictureDevice::UniformBlockModes()),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Blocks") : std::string("Emulated");
                         });

} // namespace
