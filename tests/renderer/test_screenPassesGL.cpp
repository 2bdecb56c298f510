// The screen-space passes on a real device (Mesa's llvmpipe under a private X server), with the
// game's own programs from data/progs: the brightness quads scale the finished picture.
#include "core/cvar.h"
#include "core/zpf.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiStateGL.h"
#include "support/openGLDevice.h"
#include "support/screenPassFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

extern zadCvar r_brightness;

// The X client libraries keep one D-Bus buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

namespace fs = std::filesystem;

constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;

zadTest::OpenGLDevice& Device()
{
    static zadTest::OpenGLDevice device;
    return device;
}

// The game's programs into the device's base folder, then the shader manager again (the default
// program is now the game's, which draws through the RenderView matrices).
bool InstallGamePrograms()
{
    const fs::path progs = fs::path(kf_basepath.GetString()) / "progs";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(ZAD_SOURCE_DIR) / "data/progs", ec)) {
        if (entry.path().extension() == ".shader") {
            fs::copy_file(entry.path(), progs / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        }
    }
    zadRHI::cShaders->Shutdown();
    try {
        zadRHI::cShaders->Init();
    } catch (...) {
        return false;
    }
    return !ec;
}

class ScreenPassesGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        sStarted = Device().Start(kWidth, kHeight) && InstallGamePrograms();
        if (sStarted) {
            Render_GetWhiteTexture()->OnRHIInit();
        }
    }
    static void TearDownTestSuite()
    {
        if (sStarted) {
            Render_GetWhiteTexture()->OnRHIRelease();
        }
        Device().Stop();
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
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

    static bool sStarted;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
};

bool ScreenPassesGL::sStarted = false;

TEST_F(ScreenPassesGL, BrightnessScalesEveryPixelByOnePlusTheSetting)
{
    const uint8 base[3] = {40, 60, 100};
    const struct {
        const char* value;
        bool silent; // set around the range check, as a damaged configuration could
        float factor;
    } cases[] = {{"0", false, 1.0f},        {"0.5", false, 1.0f + 127.0f / 255.0f},
                 {"1", false, 2.0f},        {"1.5", false, 2.0f * (1.0f + 127.0f / 255.0f)},
                 {"2", false, 4.0f},        {"-1", true, 1.0f},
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
        const int points[5][2] = {{0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1},
                                  {kWidth / 2, kHeight / 2}};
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

} // namespace
