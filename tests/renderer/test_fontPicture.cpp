// ctest-process: shared
// A line of text on a real OpenGL device (Xvfb, Mesa's llvmpipe with LP_NUM_THREADS fixed): the
// console font's atlas made by the TrueType rasteriser, drawn by DrawString through the immediate
// batch with the default program and with "progs/distanceField" (both from the game data), with
// real and with emulated uniform buffers, compared with the project's golden pictures within a
// small tolerance. test_fontPictureVK.cpp draws the same lines on Vulkan (lavapipe) against the
// same goldens.
//
// ZAD_UPDATE_GOLDEN=1 writes the pictures of this run as the new goldens (look at them first).
#include "core/cvar.h"
#include "core/zpf.h"
#include "math/matrix.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderFont.h"
#include "renderer/renderView.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"
#include "support/pictureDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions()
{
    return zadTest::PictureLeakSuppressions();
}

namespace {

constexpr int32 kWidth = 256;
constexpr int32 kHeight = 64;
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

#if ZAD_PICTURES_ON_VULKAN
zadTest::VulkanWindow sWindow;
#else
zadTest::OpenGLWindow sWindow;
#endif

const fs::path kData = fs::path(ZAD_TEST_DATA_DIR);
const fs::path kGameData = kData / ".." / ".." / ".." / "data";

void AddRenderViewMembers(zadArray<zadRHIUniformMember>& members)
{
    members.Push(zadRHIUniformMember{"uProjectionMatrix", 3, 16, 4, 4, 1});
    members.Push(zadRHIUniformMember{"uModelViewMatrix", 3, 16, 4, 4, 1});
}

class GLEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "1", 1);
        const std::initializer_list<fs::path> programs = {kGameData / "progs" / "default.shader",
                                                          kGameData / "progs" / "distanceField.shader"};
#if ZAD_PICTURES_ON_VULKAN
        const bool open = sWindow.OpenWithPrograms(kWidth, kHeight, programs);
#else
        const bool open = sWindow.Open(kWidth, kHeight, programs);
#endif
        ASSERT_TRUE(open) << sWindow.Error();
    }
    void TearDown() override
    {
        sWindow.Close();
    }
};

const ::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

struct Program {
    const char* golden;
    bool distanceField;
    int32 filter;
    float scale;
};

class FontPicture : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
        if (zadTest::kPicturesOnVulkan) {
            // The window's back end stays up; its programs start again.
            zadRHI::cShaders->Init();
        } else {
            r_gl_useUniformBuffers.Set(GetParam() ? "1" : "0");
            zadRHI::SetRegistry(nullptr);
            zadRHI::Initialize();
        }
        ASSERT_TRUE(zadRHI::IsContextUp());
        Render_GetImmediateBatch().OnRestart();
        Render_GetDistanceFieldShader().Refresh();

        // Window pixels, y down: projection identity, model-view the orthographic mapping. The
        // block is as large as the renderer's (the programs declare all of it).
        zadRHI::cState->CreateUniformBuffer(m_view, "RenderView", uint32(sizeof(cUniformBufferRenderView)),
                                            RBOU_DYNAMIC, &AddRenderViewMembers);
        zadMatrix identity;
        zadMatrix ortho;
        ortho.Ortho(0.0f, float(kWidth), float(kHeight), 0.0f, -1.0f, 1.0f);
        m_view->Update(&identity.m[0][0], 0, 64);
        m_view->Update(&ortho.m[0][0], 64, 64);
        zadRHI::cState->SetViewportToWindow();
    }
    void TearDown() override
    {
        Render_GetImmediateBatch().OnRestart();
        Render_GetDistanceFieldShader().m_pShader = nullptr;
        m_view = nullptr;
        if (zadRHI::cShaders != nullptr) {
            zadRHI::cShaders->Shutdown();
        }
    }

    // The console font's line drawn as the console draws it, the window read back top row first.
    std::vector<uint8> Draw(const Program& program)
    {
        std::ifstream in(kDejaVuSans, std::ios::binary);
        const std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_FALSE(bytes.empty()) << kDejaVuSans << " (package fonts-dejavu-core)";
        zadFont font;
        font.m_bTrueType = true;
        font.m_bNoDistanceField = !program.distanceField;
        font.m_filter = program.filter;
        font.m_path = "fonts/FreeUniversal-Regular.ttf";
        font.m_name = zadStr::Format("fonts/picture_%s_%d", program.golden, int(GetParam()));
        EXPECT_TRUE(font.RasterizeTrueType(bytes.data(), bytes.size(), 16.0, nullptr, true));

        zadRHIState* state = zadRHI::cState;
        state->SetClearColor(0.05f, 0.08f, 0.2f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
        const uint8 white[4] = {255, 255, 255, 255};
        const uint8 yellow[4] = {255, 220, 0, 255};
        font.DrawString("> map alpha_", 4.0f, 6.0f, program.scale, false, white, white);
        font.DrawString("Corvath TQ 1.4.1", 4.0f, 32.0f, program.scale, false, yellow, white);

        std::vector<uint8> bottomUp(size_t(kWidth) * kHeight * 4, 0);
        void* out = bottomUp.data();
        state->ReadPixels(&out);
        font.m_texture.Reset();
        return zadTest::FlipRows(bottomUp, kWidth, kHeight);
    }

    zadSharedPtr<zadRHIUniformBuffer> m_view;
};

std::vector<uint8> ReadGolden(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zadImage image;
    image.SetPath(path.c_str());
    if (bytes.empty() || !image.ReadPNG(bytes.data(), bytes.size()) || image.m_width != kWidth ||
        image.m_height != kHeight) {
        return {};
    }
    return std::vector<uint8>(image.m_pData, image.m_pData + size_t(kWidth) * kHeight * 4);
}

TEST_P(FontPicture, ALineOfTextMatchesTheGoldenPictures)
{
    const Program programs[] = {
        {"fontDefault", false, RTF_NEAREST, 1.0f},
        {"fontDistanceField", true, RTF_LINEAR, 1.25f},
    };
    for (const Program& program : programs) {
        const std::vector<uint8> pixels = Draw(program);
        // The picture got, to be looked at: <temporary folder>/<golden>.<opengl|vulkan>.png.
        zadTest::WriteRGBAPng((fs::temp_directory_path() / (zadTest::PictureName(program.golden) + ".png")).string(),
                              pixels, kWidth, kHeight);
        const fs::path golden = kData / "fonts" / (std::string(program.golden) + ".png");
        if (std::getenv("ZAD_UPDATE_GOLDEN") != nullptr) {
            fs::create_directories(golden.parent_path());
            ASSERT_TRUE(zadTest::WriteRGBAPng(golden.string(), pixels, kWidth, kHeight)) << golden;
        }
        const std::vector<uint8> expected = ReadGolden(golden);
        ASSERT_EQ(expected.size(), pixels.size()) << golden;
        // Text was drawn: many pixels are far from the background.
        int32 lit = 0;
        int32 differing = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] > 128 && pixels[i + 1] > 128) {
                ++lit;
            }
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(int(pixels[i + c]) - int(expected[i + c])) > 24) {
                    ++differing;
                    break;
                }
            }
        }
        EXPECT_GT(lit, 300) << program.golden;
        EXPECT_LE(differing, kWidth * kHeight / 200) << program.golden << ": " << differing << " pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(UniformBuffers, FontPicture, ::testing::ValuesIn(zadTest::PictureDevice::UniformBlockModes()));

} // namespace
