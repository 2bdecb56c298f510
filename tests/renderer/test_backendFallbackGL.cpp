// ctest-process: shared
// The back-end fall-back on the real window (Xvfb, Mesa's llvmpipe) as the game starts: the splash
// window is up while the window is made and the back ends are tried, so SDL's own OpenGL context
// (the one that draws the splash) can be the current one while the game's window has none. A
// back end the registry does not hold, and one that cannot start ("d3d11" here), fall back to
// OpenGL on a window made for it, and the built-in textures read back as they were made.
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/splash.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/globalTextureScope.h"
#include "support/openGLWindow.h"
#include "support/renderFakes.h"
#include "support/zipWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

namespace fs = std::filesystem;

void Put16(std::string& out, uint32 v)
{
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}

void Put32(std::string& out, uint32 v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// A 24-bit BMP of width x height in one colour (width a multiple of 4, so rows need no padding).
std::string SplashPicture(uint32 width, uint32 height)
{
    const uint32 pixelBytes = width * height * 3;
    std::string bmp = "BM";
    Put32(bmp, 54 + pixelBytes);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, width);
    Put32(bmp, height);
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, pixelBytes);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (uint32 i = 0; i < width * height; ++i) {
        bmp += std::string("\x40\x80\xc0", 3);
    }
    return bmp;
}

// The texels of a built-in texture as the device holds them (RGBA, row 0 first).
std::vector<uint8> ReadBack(zadTextureRenderResource* resource, int32 width, int32 height)
{
    std::vector<uint8> texels(size_t(width) * size_t(height) * 4, 0x55);
    zadRHITexture* texture = resource->m_pTexture.RefType();
    if (texture == nullptr || texture->Get2DTexture() == nullptr) {
        return {};
    }
    void* out = texels.data();
    texture->ReadPixels(&out);
    return texels;
}

// The default texture: white, with red 0 over the columns 0..31 of rows 0..31 and 32..63 of the
// rows 32..63.
std::vector<uint8> DefaultTexels()
{
    std::vector<uint8> texels(64 * 64 * 4, 255);
    for (int32 row = 0; row < 64; ++row) {
        const int32 first = row < 32 ? 0 : 32;
        for (int32 x = first; x < first + 32; ++x) {
            texels[size_t(row * 64 + x) * 4] = 0;
        }
    }
    return texels;
}

std::vector<uint8> Solid(uint8 r, uint8 g, uint8 b)
{
    std::vector<uint8> texels;
    for (int32 i = 0; i < 16; ++i) {
        texels.insert(texels.end(), {r, g, b, 255});
    }
    return texels;
}

std::string sPrinted;
void CapturePrint(const uint8*, const char* text)
{
    sPrinted += text;
}

TEST(BackendFallbackGL, UnknownAndFailingBackEndsFallBackToOpenGLWithTheBuiltInTexturesIntact)
{
    setenv("LP_NUM_THREADS", "1", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("ZAD_NONINTERACTIVE", "1", 1);
    zadTest::OpenGLWindow window;
    // The renderer's start-up and shut-down make and delete the global textures.
    zadTest::GlobalTextureScope globalTextures;
    ASSERT_TRUE(window.Open(64, 64, {fs::path(ZAD_SOURCE_DIR) / "data/progs/default.shader"})) << window.Error();
    // The splash picture comes from a package, as in the game.
    zadTest::ZipWriter zip;
    const std::string picture = SplashPicture(200, 120);
    zip.Add(zadPlatformSplash::kPictureName, 0, picture, picture);
    std::ofstream(window.Root() / "base" / "splash.zpf", std::ios::binary) << zip.Bytes();
    zad::cPakFile->LoadZipFile("splash.zpf", true);

    TestEngine engine;
    zadEngine* savedEngine = zad::cEngine;
    zad::cEngine = &engine;
    zadRHI::SetRegistry(nullptr);
    PlatformApp_SetConsolePrint(&CapturePrint);

    struct Case {
        const char* family;
        const char* failure; // what the first try prints
    };
    // Twice an unknown name: the second start follows a first that fell back already.
    const Case cases[] = {
        {"nosuch", "Unsupported graphics driver (nosuch)"},
        {"d3d11", "Failed to initialize d3d11"},
        {"vulkan", "Failed to initialize vulkan - "},
        {"nosuch", "Unsupported graphics driver (nosuch)"},
    };
    bool rendererUp = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        sPrinted.clear();
        if (rendererUp) {
            // What a video restart lets go before the window goes.
            zadRenderResource::ReleaseAll();
            zadRHI::cShaders->Shutdown();
            zadRHI::cCtx->Shutdown();
        }
        zadPlatform::cApp->DestroyWindow();
        r_rhirenderfamily.Set(c.family);
        // The game's start: the splash is up from before the window to after the renderer.
        zadPlatform::cSplash->Show();
        ASSERT_TRUE(zadPlatform::cSplash->IsShown());
        zadPlatform::cApp->InitVideo();
        zadRHI::Initialize();
        if (rendererUp) {
            Render_Restart();
        } else {
            Render_Init();
            rendererUp = true;
        }
        zadPlatform::cSplash->Hide();

        EXPECT_NE(sPrinted.find(c.failure), std::string::npos) << sPrinted;
        EXPECT_NE(sPrinted.find("Falling back to opengl"), std::string::npos) << sPrinted;
        EXPECT_STREQ(r_rhirenderfamily.GetString(), "opengl");
        ASSERT_TRUE(zadRHI::IsContextUp());
        ASSERT_TRUE(zadPlatform::cApp->IsWindowGLContextCurrent());
        EXPECT_EQ(ReadBack(Render_GetDefaultTexture(), 64, 64), DefaultTexels());
        EXPECT_EQ(ReadBack(Render_GetWhiteTexture(), 4, 4), Solid(255, 255, 255));
        EXPECT_EQ(ReadBack(Render_GetBlackTexture(), 4, 4), Solid(0, 0, 0));
    }

    PlatformApp_SetConsolePrint(nullptr);
    Render_Shutdown();
    Render_GetImmediateBatch().OnRestart();
    zadRHI::cShaders->Shutdown();
    zadRHI::cCtx->Shutdown();
    window.Close();
    zad::cEngine = savedEngine;
}

} // namespace
