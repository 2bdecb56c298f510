// ctest-process: shared
// The particle pass on a real device (Mesa's llvmpipe under a private X server, LP_NUM_THREADS
// fixed) with the game's own programs: the same few sprites drawn on the pass's two paths (the
// immediate batch taken when the back end's family is "opengl", the instance stream otherwise)
// light the same pixels in the same colours, each sprite where the eye sees its centre.
#include "support/gameProgramHelpers.h"
#include "support/recordingApp.h"
#include "support/worldLevels.h"
#include "support/worldPassDevice.h"

#include "core/cvar.h"
#include "game/model/corvathMX.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleRender.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderView.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The X, D-Bus and OpenGL client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libX11-xcb.so\nleak:libxcb.so\nleak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n";
}

namespace {

using namespace zadTest;

constexpr int32 kParticleGLWidth = 320;
constexpr int32 kParticleGLHeight = 180;

const testing::Environment* const sParticleGLEnvironment =
    testing::AddGlobalTestEnvironment(new WorldPassDeviceEnvironment(kParticleGLWidth, kParticleGLHeight));

struct ParticleGLSprite {
    float x, y, z; // the centre, in the world
    float size;    // half the side
    uint8 colour[4];
};

// Three sprites in front of the eye (at the origin, looking along +y): left red, centre green,
// right blue, fully opaque, on the engine's white texture.
constexpr ParticleGLSprite kParticleGLSprites[3] = {
    {-60.0f, 200.0f, 0.0f, 12.0f, {255, 0, 0, 255}},
    {0.0f, 200.0f, 0.0f, 12.0f, {0, 255, 0, 255}},
    {60.0f, 200.0f, 0.0f, 12.0f, {0, 0, 255, 255}},
};

class ParticleRenderGL : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WorldPassDeviceEnvironment::Started()) << SharedOpenGLDevice().Error();
        m_savedApp = zadPlatform::cApp;
        m_app.m_width = kParticleGLWidth;
        m_app.m_height = kParticleGLHeight;
        zadPlatform::cApp = &m_app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        m_family = r_rhirenderfamily.GetString();
        m_sheet.m_texture.Assign(Render_GetWhiteTexture());
        m_definition.pSpriteSheet = &m_sheet;
        SetupWorldView(m_view, zadVec3(0.0f, 0.0f, 0.0f), 90.0f, kParticleGLWidth, kParticleGLHeight);
    }
    void TearDown() override
    {
        r_rhirenderfamily.Set(m_family.c_str());
        m_sheet.m_texture.Assign(nullptr);
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        zadPlatform::cApp = m_savedApp;
    }

    // One frame of the sprites through the pass on the family's path, read back top row first.
    // fill: the frame's immediate batch is nearly full (used up by nothing drawn) before the pass.
    std::vector<uint8_t> Frame(const char* family, bool fill = false)
    {
        r_rhirenderfamily.Set(family);
        Render_GetCommandList().SwapFrameData();
        zadRHI::cState->BeginFrame();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        zadRHI::cState->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
        if (fill) {
            // The batch's room used up but for one sprite's four corners and two more.
            zadBatchedVertices& batch = Render_GetImmediateBatch();
            batch.CheckNewFrame();
            const uint8 none[4] = {0, 0, 0, 0};
            while (batch.GetVertexCount() + 6 < batch.GetVertexCapacity()) {
                batch.AddVertex(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, none);
            }
            batch.AddTriangle(0, 0, 0);
            batch.DrawTriangles();
        }
        zadParticleSpriteList sprites;
        for (const ParticleGLSprite& s : kParticleGLSprites) {
            zadParticleDrawRecord* r = sprites.Add();
            if (r == nullptr) {
                ADD_FAILURE() << "the frame's data block has no room for the sprites";
                return {};
            }
            std::memset(r, 0, sizeof(*r));
            r->definition = &m_definition;
            r->depthTest = 1;
            zadParticleInstance& in = r->instance;
            std::memcpy(in.colour, s.colour, 4);
            in.texRect[2] = 1.0f;
            in.texRect[3] = 1.0f;
            in.matrix[0] = s.size;
            in.matrix[10] = s.size;
            in.matrix[12] = s.x;
            in.matrix[13] = s.y;
            in.matrix[14] = s.z;
            in.matrix[15] = 1.0f;
            in.additive = 1;
        }
        RenderParticles(m_view, sprites, nullptr);
        std::vector<uint8_t> pixels = WorldPass_ReadWindow(kParticleGLWidth, kParticleGLHeight);
        zadRHI::cState->EndFrame();
        return pixels;
    }

    static size_t Lit(const std::vector<uint8_t>& pixels)
    {
        size_t lit = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1 : 0;
        }
        return lit;
    }

    static const uint8_t* At(const std::vector<uint8_t>& pixels, int32 x, int32 y)
    {
        return &pixels[(size_t(y) * size_t(kParticleGLWidth) + size_t(x)) * 4];
    }

    RecordingApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    std::string m_family;
    sprite_s m_sheet;
    zadParticleDefinition m_definition;
    zadRenderView m_view;
};

// Pixels near the colour (each channel within 24).
size_t ParticleGLCount(const std::vector<uint8_t>& pixels, const uint8 colour[4])
{
    size_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        n += std::abs(int(pixels[i]) - colour[0]) <= 24 && std::abs(int(pixels[i + 1]) - colour[1]) <= 24 &&
                     std::abs(int(pixels[i + 2]) - colour[2]) <= 24
                 ? 1
                 : 0;
    }
    return n;
}

// The mean column of the pixels near the colour.
double ParticleGLColumn(const std::vector<uint8_t>& pixels, const uint8 colour[4])
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (std::abs(int(pixels[i]) - colour[0]) <= 24 && std::abs(int(pixels[i + 1]) - colour[1]) <= 24 &&
            std::abs(int(pixels[i + 2]) - colour[2]) <= 24 && (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0) {
            sum += double((i / 4) % size_t(kParticleGLWidth));
            ++n;
        }
    }
    return n != 0 ? sum / double(n) : -1.0;
}

TEST_F(ParticleRenderGL, ImmediateAndInstancedPathsDrawTheSameSprites)
{
    // Several presented frames: the immediate batch empties at every one.
    std::vector<uint8_t> instanced;
    std::vector<uint8_t> immediate;
    for (int frame = 0; frame < 3; ++frame) {
        instanced = Frame("vulkan");
        zadRHI::cState->Present();
        immediate = Frame("opengl");
        zadRHI::cState->Present();
    }
    WorldPass_SavePicture("particleRenderGL_instanced", instanced, kParticleGLWidth, kParticleGLHeight);
    WorldPass_SavePicture("particleRenderGL_immediate", immediate, kParticleGLWidth, kParticleGLHeight);
    // Each sprite is 24 units across at 200 units: about 14 pixels a side at this view.
    EXPECT_GT(Lit(instanced), size_t(3 * 150));
    EXPECT_EQ(Lit(immediate), Lit(instanced));
    EXPECT_LE(WorldPass_DifferingPixels(instanced, immediate, 24), size_t(8));
    // Each sprite whole, in its colour, left to right in the world's order.
    double column = -1.0;
    for (const ParticleGLSprite& s : kParticleGLSprites) {
        EXPECT_GT(ParticleGLCount(immediate, s.colour), size_t(150));
        const double at = ParticleGLColumn(immediate, s.colour);
        EXPECT_GT(at, column);
        column = at;
    }
}

// The frame's batch already nearly full when the pass runs (room for one sprite's corners and a
// half): the sprite that fits is drawn whole and the others are left out, with no triangle over
// corners never written (past the end of the batch's device buffer); the next frame has the room
// to draw all of them.
TEST_F(ParticleRenderGL, ImmediatePathLeavesOutWholeSpritesWhenTheBatchIsFull)
{
    const std::vector<uint8_t> instanced = Frame("vulkan");
    zadRHI::cState->Present();
    const std::vector<uint8_t> full = Frame("opengl", true);
    // Every index drawn names a corner written into the batch (none past the device buffer's end).
    const zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (uint32 i = 0; i < batch.GetIndexCount(); ++i) {
        ASSERT_LT(batch.GetIndices()[i], batch.GetVertexCount()) << "index " << i;
    }
    zadRHI::cState->Present();
    EXPECT_TRUE(Render_GetImmediateBatch().HasOverflowed() ||
                Render_GetImmediateBatch().GetMaxVertices() > zadBatchedVertices::kInitialMaxVertices);
    const std::vector<uint8_t> next = Frame("opengl");
    zadRHI::cState->Present();
    WorldPass_SavePicture("particleRenderGL_full", full, kParticleGLWidth, kParticleGLHeight);
    WorldPass_SavePicture("particleRenderGL_grown", next, kParticleGLWidth, kParticleGLHeight);
    // Far to near, equal distances in gather order: the red one is drawn first, and only it fits.
    const ParticleGLSprite& red = kParticleGLSprites[0];
    EXPECT_GT(ParticleGLCount(full, red.colour), size_t(150));
    EXPECT_EQ(Lit(full), ParticleGLCount(full, red.colour)) << "pixels lit outside the whole red sprite";
    EXPECT_EQ(ParticleGLCount(full, red.colour), ParticleGLCount(instanced, red.colour));
    // The grown batch has the room for all three.
    EXPECT_EQ(Lit(next), Lit(instanced));
    EXPECT_LE(WorldPass_DifferingPixels(instanced, next, 24), size_t(8));
}

} // namespace
