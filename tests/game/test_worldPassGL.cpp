// ctest-process: shared
// The world pass on a real device (Mesa's llvmpipe under a private X server, LP_NUM_THREADS
// fixed) with the game's own programs: the five-room world level drawn from three viewpoints and
// compared with the project's goldens (a pixel differs when a channel is off by more than 24; at
// most 0.5 % of the pixels may differ), the scene-colour view, and pictures of the
// post-processing passes in the world pass's frame, written to the temporary folder to be looked
// at and checked for what each pass must do.
#include "support/gameProgramHelpers.h"
#include "support/goldenImage.h"
#include "support/levelHelpers.h"
#include "support/worldLevels.h"
#include "support/worldPassDevice.h"
#include "support/worldPassHelpers.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "game/model/debugCommands.h"
#include "game/model/worldPass.h"
#include "renderer/batchedVertices.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderView.h"
#include "renderer/resolutionScale.h"
#include "support/cvarHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

extern zadCvar r_resolutionscale;
extern zadCvar r_resolutionscale_fixedscale;

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

using namespace zadTest;

constexpr int32 kWidth = 320;
constexpr int32 kHeight = 180;

const testing::Environment* const sEnvironment =
    testing::AddGlobalTestEnvironment(new WorldPassDeviceEnvironment(kWidth, kHeight));

class WorldPassGL : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WorldPassDeviceEnvironment::Started()) << SharedOpenGLDevice().Error();
        m_savedApp = zadPlatform::cApp;
        m_app.m_width = kWidth;
        m_app.m_height = kHeight;
        zadPlatform::cApp = &m_app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        AddWorldLevelFiles(m_pak.Get(), WorldLevel());
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        ASSERT_TRUE(level.Load("levels/world/world"));
        WorldLevel_SetWater(level);
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        zadPlatform::cApp = m_savedApp;
    }

    zadCorvathLevel& Level() { return *zadCorvathGame::GetLevel().Get(); }

    // Gathers and draws one main view at eye along heading (degrees, 0 = +x) and reads the
    // window back, top row first.
    // divisor: the view is rendered at the window's size / divisor and drawn scaled up.
    std::vector<uint8_t> Frame(const zadVec3& eye, float heading, uint32 start, int32 kind = 0,
                               const zadRenderView* previous = nullptr, int32 divisor = 1)
    {
        zadCorvathLocalSubView* view = SubView_GetList().Add(kind, int32(start));
        SetupWorldView(view->m_view, eye, heading, kWidth / divisor, kHeight / divisor);
        if (previous != nullptr) {
            view->m_view.m_previousMatrices = previous->m_matrices;
        } else {
            view->m_view.m_previousMatrices = view->m_view.m_matrices;
        }
        view->m_width = kWidth / divisor;
        view->m_height = kHeight / divisor;
        view->m_fScaleX = float(divisor);
        view->m_fScaleY = float(divisor);
        SubView_GetList().BuildSubViews();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        zadRHI::cState->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
        SubView_GetList().DrawSubViews();
        return WorldPass_ReadWindow(kWidth, kHeight);
    }

    static void Save(const std::string& name, const std::vector<uint8_t>& pixels)
    {
        WorldPass_SavePicture(name, pixels, kWidth, kHeight);
    }
    // Mean of the channel over the picture.
    static double Mean(const std::vector<uint8_t>& pixels, int channel)
    {
        double sum = 0.0;
        for (size_t i = size_t(channel); i < pixels.size(); i += 4) {
            sum += pixels[i];
        }
        return sum / double(pixels.size() / 4);
    }
    static size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
    {
        return WorldPass_DifferingPixels(a, b, tolerance);
    }

    ScopedMemoryPak m_pak;
    LevelWarningApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    ScopedCvar m_aa{r_antialiasing, "0"};
    ScopedCvar m_ao{r_ambientOcclusion, "0"};
    ScopedCvar m_blur{r_motionBlur, "0"};
    ScopedCvar m_interlaced{r_drawinterlaced, "0"};
};

TEST_F(WorldPassGL, InsideARoom)
{
    // The window has a depth buffer: these pictures are of views drawn straight into it.
    EXPECT_TRUE(zadRHI::cCtx->SupportsDrawingIntoWindow());
    const std::vector<uint8_t> pixels = Frame(zadVec3(-100, 100, 30), 225.0f, 0);
    EXPECT_TRUE(CompareWithGolden("world_inside", pixels, kWidth, kHeight, 24, 0.005));
}

TEST_F(WorldPassGL, ThroughADoorway)
{
    const std::vector<uint8_t> pixels = Frame(zadVec3(-150, 0, 0), 0.0f, 0);
    EXPECT_TRUE(CompareWithGolden("world_doorway", pixels, kWidth, kHeight, 24, 0.005));
}

// A main view drawn at half the window's size (a resolution scale of 0.5) into its target and
// stretched over the window: the same scene as the full-size picture, its edges softened by the
// stretch.
TEST_F(WorldPassGL, ThroughADoorwayAtHalfTheResolution)
{
    const std::vector<uint8_t> full = Frame(zadVec3(-150, 0, 0), 0.0f, 0);
    const std::vector<uint8_t> pixels = Frame(zadVec3(-150, 0, 0), 0.0f, 0, 0, nullptr, 2);
    Save("world_doorway_half", pixels);
    EXPECT_TRUE(CompareWithGolden("world_doorway_half", pixels, kWidth, kHeight, 24, 0.005));
    const size_t changed = Differing(full, pixels, 24);
    EXPECT_GT(changed, 0u) << "drawn at half the size";
    EXPECT_LT(changed, pixels.size() / 4 / 10) << "the same scene";
}

TEST_F(WorldPassGL, AcrossTheWaterIntoTheTranslucentRoom)
{
    const std::vector<uint8_t> pixels = Frame(zadVec3(400, -150, 20), 90.0f, 1);
    EXPECT_TRUE(CompareWithGolden("world_water", pixels, kWidth, kHeight, 24, 0.005));
}

TEST_F(WorldPassGL, SceneColourShowsTheVertexColoursAlone)
{
    ScopedCvar color(r_showSceneColor, "1");
    const std::vector<uint8_t> pixels = Frame(zadVec3(-150, 0, 0), 0.0f, 0);
    Save("world_scenecolor", pixels);
    EXPECT_TRUE(CompareWithGolden("world_scenecolor", pixels, kWidth, kHeight, 24, 0.005));
}

// The post-processing passes on the world pass's frame: each picture is written to the temporary
// folder; the checks say what the pass must change.
TEST_F(WorldPassGL, PostProcessingPassesRunInTheWorldPassFrame)
{
    const zadVec3 eye(-150, 0, 0);
    const std::vector<uint8_t> plain = Frame(eye, 10.0f, 0);
    Save("world_post_none", plain);
    for (const char* aa : {"5", "6", "7"}) {
        ScopedCvar setting(r_antialiasing, aa);
        const std::vector<uint8_t> pixels = Frame(eye, 10.0f, 0);
        Save(std::string("world_post_aa") + aa, pixels);
        const size_t changed = Differing(plain, pixels, 8);
        EXPECT_GT(changed, 0u) << "r_antialiasing " << aa << " smooths the edges";
        EXPECT_LT(changed, pixels.size() / 4 / 5) << "r_antialiasing " << aa << " leaves flat areas alone";
    }
    {
        ScopedCvar setting(r_antialiasing, "1");
        const std::vector<uint8_t> pixels = Frame(eye, 10.0f, 0);
        Save("world_post_msaa2", pixels);
        EXPECT_GT(Differing(plain, pixels, 8), 0u) << "multisampled edges";
        EXPECT_LT(Differing(plain, pixels, 8), pixels.size() / 4 / 5);
    }
    {
        ScopedCvar setting(r_ambientOcclusion, "1");
        const std::vector<uint8_t> pixels = Frame(eye, 10.0f, 0);
        Save("world_post_ao", pixels);
        EXPECT_LE(Mean(pixels, 1), Mean(plain, 1)) << "occlusion only darkens";
        ScopedCvar visualize(r_visualizeAO, "1");
        const std::vector<uint8_t> ao = Frame(eye, 10.0f, 0);
        Save("world_post_ao_visualized", ao);
        EXPECT_GT(Differing(plain, ao, 24), pixels.size() / 4 / 2) << "the occlusion term replaces the picture";
    }
    {
        ScopedCvar setting(r_motionBlur, "1");
        zadRenderView before;
        SetupWorldView(before, eye, 0.0f, kWidth, kHeight);
        const std::vector<uint8_t> still = Frame(eye, 10.0f, 0);
        const std::vector<uint8_t> moving = Frame(eye, 10.0f, 0, 0, &before);
        Save("world_post_motionblur", moving);
        EXPECT_LT(Differing(plain, still, 8), still.size() / 4 / 100) << "no velocity, no blur";
        EXPECT_GT(Differing(plain, moving, 8), Differing(plain, still, 8)) << "the turning camera smears";
    }
    {
        // Half-size views, interlaced: once each field has two frames in the history, the
        // full-size picture is rebuilt from both fields.
        ScopedCvar setting(r_drawinterlaced, "1");
        DeinterleaveHistory_Clear();
        std::vector<uint8_t> pixels;
        for (int frame = 0; frame < 5; ++frame) {
            pixels = Frame(eye, 10.0f, 0, 0, nullptr, 2);
        }
        Save("world_post_interlaced", pixels);
        const std::vector<uint8_t> half = [&] {
            ScopedCvar off(r_drawinterlaced, "0");
            return Frame(eye, 10.0f, 0, 0, nullptr, 2);
        }();
        Save("world_post_halfsize", half);
        EXPECT_GT(Differing(half, pixels, 8), 0u) << "the fields were put together";
        EXPECT_LT(Differing(plain, pixels, 24), Differing(plain, half, 24))
            << "the rebuilt picture is nearer the full-size one than the scaled half-size one";
    }
}

// The world pass times itself on the device with the global timer query: within a few frames the
// result is ready and reaches the resolution scale, a positive time of a few milliseconds at most
// a frame's second (llvmpipe draws these views in well under that).
TEST_F(WorldPassGL, TheGPUTimerFeedsTheResolutionScale)
{
    zadGPUTimerQuery& timer = Debug_GetGPUTimerQuery();
    if (GetGPUFrameTimerQuery() == nullptr) {
        timer.OnRHIInit();
    }
    ASSERT_NE(GetGPUFrameTimerQuery(), nullptr) << "the device makes timer queries";
    g_resolutionScaleDrawTime = -1.0;
    int frames = 0;
    while (g_resolutionScaleDrawTime < 0.0 && frames < 50) {
        Frame(zadVec3(-150, 0, 0), 0.0f, 0);
        ++frames;
    }
    EXPECT_GE(g_resolutionScaleDrawTime, 0.0) << "no time after " << frames << " frames";
    EXPECT_GT(g_resolutionScaleDrawTime, 0.0);
    EXPECT_LT(g_resolutionScaleDrawTime, 1000.0);
    EXPECT_EQ(SubView_GetList().m_gpuTimeMs, g_resolutionScaleDrawTime);
}

// Fixed resolution scaling follows its setting at every drawn pass, also where the device gives
// no timer query (no time is measured), and setting it off gives the whole size back.
TEST_F(WorldPassGL, FixedResolutionScalingNeedsNoTimer)
{
    zadGPUTimerQuery& timer = Debug_GetGPUTimerQuery();
    timer.OnRHIRelease();
    ASSERT_EQ(GetGPUFrameTimerQuery(), nullptr);
    float width = 0.0f;
    float height = 0.0f;
    {
        ScopedCvar mode(r_resolutionscale, "1");
        ScopedCvar fixed(r_resolutionscale_fixedscale, "0.5");
        Frame(zadVec3(-150, 0, 0), 0.0f, 0);
        ResolutionScale_GetPercentages(width, height);
        EXPECT_EQ(width, 0.5f);
        EXPECT_EQ(height, 0.5f);
    }
    Frame(zadVec3(-150, 0, 0), 0.0f, 0);
    ResolutionScale_GetPercentages(width, height);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(height, 1.0f);
    timer.OnRHIInit();
}

} // namespace
