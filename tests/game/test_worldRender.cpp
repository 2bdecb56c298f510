// ctest-process: shared
// The view renderer's pass order on recording devices: one gathered sub-view of the world level
// (water surface, a room under water, translucent panels) drawn by DrawSubViews, its calls
// compared with a golden text; and the switches that change the order: mirrors, scene colour,
// the visibility debug view, multisampling, no water, and a video restart between gather and draw.
#include "support/cvarHelpers.h"
#include "support/passLogGolden.h"
#include "support/screenPassFakes.h"
#include "support/worldPassHelpers.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/game.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderTargetCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using namespace zadTest;

const char* const kPrograms[] = {"progs/mxworld", "progs/mxworld_water", "progs/mxworld_coloronly",
                                 "progs/mxworld_basic", "progs/mxworld_nocolor"};

class WorldRender : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
        WorldLevel_SetWater(Level());
        // The level's textures come from the level fixture's device: the passes' own textures are
        // numbered apart from them.
        m_pass.state.m_nextTexture = 100000;
        m_scope = std::make_unique<ScopedRecordingRHI>(m_pass);
        m_block = std::make_unique<ScopedRenderViewBlock>();
        for (const char* name : kPrograms) {
            WorldPass_GetShader(name).OnRHIInit();
        }
        m_clients.log = &m_pass.log;
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        for (const char* name : kPrograms) {
            WorldPass_GetShader(name).OnRHIRelease();
        }
        RTCache_GetRenderTargetCache().Flush();
        RTCache_GetTextureCache().Flush();
        m_block.reset();
        m_scope.reset();
        WorldPassTest::TearDown();
    }

    // One gathered sub-view looking from the hall's south-west corner north-east, with one
    // command in each of the water, commands and late-commands lists (and a null late entry).
    zadCorvathLocalSubView* Gather(int32 kind = zadCorvathLocalSubView::kMainView, bool water = true)
    {
        zadCorvathLocalSubView* view = AddView(0, zadVec3(-150, -150, 0), 45.0f, kind);
        view->m_x = 16;
        view->m_y = 8;
        view->m_fScaleX = 0.5f;
        view->m_fScaleY = 0.5f;
        SubView_GetList().BuildSubViews();
        RHICallLog* log = &m_pass.log;
        if (water) {
            SubView_AddCommand(view->m_water, [log]() { log->Add("command.Water"); });
        }
        SubView_AddCommand(view->m_commands, [log]() { log->Add("command.Trails"); });
        *view->m_lateCommands.Add() = nullptr;
        SubView_AddCommand(view->m_lateCommands, [log]() { log->Add("command.Late"); });
        return view;
    }
    // Sprite records: 0 none, 1 a hard one, 2 a hard one and a soft one (the only kind that
    // reads the linear depth).
    static void AddSprites(zadCorvathLocalSubView& view, int32 sprites)
    {
        for (int32 i = 0; i < sprites; ++i) {
            zadParticleDrawRecord* record = view.m_sprites.Add();
            ASSERT_NE(record, nullptr);
            record->instance.softness = i == 1 ? 1.0f : 0.0f;
        }
    }
    std::vector<std::string> Draw()
    {
        m_pass.log.Clear();
        SubView_GetList().DrawSubViews();
        return m_pass.log.Calls();
    }
    // Draw() with the names of targets and textures numbered in order of appearance.
    std::vector<std::string> NormalisedDraw()
    {
        std::vector<std::string> calls;
        std::istringstream lines(Normalise(Draw()));
        for (std::string line; std::getline(lines, line);) {
            calls.push_back(line);
        }
        return calls;
    }
    // Draws of level surfaces (the level vertex format's four attributes), buffers named by their
    // handles or, normalised, by their order.
    static size_t LevelDraws(const std::vector<std::string>& calls)
    {
        const std::regex draw("state\\.DrawIndexedVertexBuffer\\(0,[a-z0-9]+,[a-z0-9]+,4,.*");
        size_t n = 0;
        for (const std::string& c : calls) {
            n += std::regex_match(c, draw) ? 1 : 0;
        }
        return n;
    }
    static size_t Count(const std::vector<std::string>& calls, const std::string& prefix)
    {
        size_t n = 0;
        for (const std::string& c : calls) {
            n += c.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }

    PassRHI m_pass;
    RecordingPostProcess m_post{m_pass.log};
    std::unique_ptr<ScopedRecordingRHI> m_scope;
    std::unique_ptr<ScopedRenderViewBlock> m_block;
};

TEST_F(WorldRender, MainViewPassOrderMatchesTheGolden)
{
    ScopedCvar ao(r_ambientOcclusion, "1");
    ScopedCvar blur(r_motionBlur, "1");
    ScopedCvar aa(r_antialiasing, "5");
    ScopedCvar interlaced(r_drawinterlaced, "1");
    m_clients.translucentModels = true;
    Gather();
    EXPECT_TRUE(MatchesGoldenText("render_main", Normalise(Draw())));
}

TEST_F(WorldRender, MirrorNeitherFlipsTheParityNorIsDeinterlaced)
{
    ScopedCvar interlaced(r_drawinterlaced, "1");
    Gather(zadCorvathLocalSubView::kExtraView);
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(Count(calls, "deinterleave."), 0u);
    EXPECT_EQ(Count(calls, "command.Late"), 1u);
}

TEST_F(WorldRender, WithoutWaterNoSceneCopyIsMadeBeforeTheParticles)
{
    ScopedCvar blur(r_motionBlur, "0");
    ScopedCvar ao(r_ambientOcclusion, "0");
    Level().m_groups[1].m_waterType = 0;
    Level().m_groups[2].m_waterType = 0;
    Gather(zadCorvathLocalSubView::kMainView, false);
    const std::vector<std::string> calls = Draw();
    const auto particles = std::find(calls.begin(), calls.end(), "clients.RenderParticles");
    ASSERT_NE(particles, calls.end());
    for (auto it = calls.begin(); it != particles; ++it) {
        EXPECT_EQ(it->find("CopyFromFramebuffer"), std::string::npos) << *it;
    }
    EXPECT_EQ(Count(calls, "shader.Bind(progs/mxworld_water)"), 0u);
}

// Nothing reads the velocity without the motion blur, and nothing works on the scene colour
// without a post-process pass: the target then has colour and depth only, and the composite reads
// the colour attachment itself instead of a copy. Either pass brings its attachment or copy back.
TEST_F(WorldRender, VelocityAndTheCompositeCopyOnlyForThePassesThatUseThem)
{
    struct Case {
        const char* blur;
        const char* aa;
        const char* interlaced;
        bool velocity;
        size_t copies;        // of the scene colour
        bool compositeCopied; // the composite reads a copy, not the colour attachment
    };
    const Case cases[] = {
        {"0", "0", "0", false, 1, false}, // the scene copy for the water only
        {"1", "0", "0", true, 2, false},  // and the motion blur's, drawn back into the target
        {"0", "5", "0", false, 2, true},  // and the anti-aliasing's
        {"0", "0", "1", false, 2, true},  // and the interlaced reconstruction's
    };
    for (const Case& c : cases) {
        ScopedCvar blur(r_motionBlur, c.blur);
        ScopedCvar aa(r_antialiasing, c.aa);
        ScopedCvar interlaced(r_drawinterlaced, c.interlaced);
        Gather();
        const std::vector<std::string> calls = NormalisedDraw();
        const std::string label = std::string("blur ") + c.blur + " aa " + c.aa + " interlaced " + c.interlaced;
        EXPECT_EQ(Count(calls, "target1.AttachColor(2,"), c.velocity ? 1u : 0u) << label;
        EXPECT_EQ(Count(calls, "target1.AttachColor(1,"), 1u) << label;
        size_t copies = 0;
        std::string composited;
        for (const std::string& call : calls) {
            copies += call.find("CopyFromFramebuffer") != std::string::npos ? 1 : 0;
            if (call.rfind("state.BindTexture(", 0) == 0) {
                composited = call;
            }
        }
        EXPECT_EQ(copies, c.copies) << label;
        if (c.compositeCopied) {
            EXPECT_NE(composited, "state.BindTexture(texture1)") << label;
        } else {
            EXPECT_EQ(composited, "state.BindTexture(texture1)") << label << ": the colour attachment";
        }
    }
}

// The linear depth is made only when a pass of the frame reads it; without a reader the target
// is the colour attachment alone (the surfaces' depth output goes to no draw buffer).
TEST_F(WorldRender, LinearDepthOnlyWhenAPassReadsIt)
{
    struct Case {
        const char* label;
        bool water;
        const char* ao;
        const char* blur;
        int32 sprites; // 0 none, 1 a hard one, 2 a hard and a soft one
        bool linearDepth;
    };
    const Case cases[] = {
        {"no reader", false, "0", "0", 0, false},        {"water objects", true, "0", "0", 0, true},
        {"ambient occlusion", false, "1", "0", 0, true}, {"motion blur", false, "0", "1", 0, true},
        {"hard sprites", false, "0", "0", 1, false},     {"a soft sprite", false, "0", "0", 2, true},
    };
    for (const Case& c : cases) {
        ScopedCvar ao(r_ambientOcclusion, c.ao);
        ScopedCvar blur(r_motionBlur, c.blur);
        zadCorvathLocalSubView* view = Gather(zadCorvathLocalSubView::kMainView, c.water);
        AddSprites(*view, c.sprites);
        const std::vector<std::string> calls = NormalisedDraw();
        EXPECT_EQ(Count(calls, "target1.AttachColor(0,"), 1u) << c.label;
        EXPECT_EQ(Count(calls, "target1.AttachColor(1,"), c.linearDepth ? 1u : 0u) << c.label;
        EXPECT_EQ(Count(calls, "clients.RenderParticles"), 1u) << c.label;
    }
}

// The decals mask their multiply with a stencil: a frame that gathered decals draws into a target
// with float depth and a stencil (flags 15), every other frame into one with float depth alone
// (flags 3). The two are cached apart.
TEST_F(WorldRender, TheTargetHasAStencilOnlyWhenDecalsAreDrawn)
{
    struct Case {
        bool decals;
        size_t madePlain;   // targets made with flags 3
        size_t madeStencil; // and with flags 15
    };
    // The third frame takes the first's target from the cache.
    const Case cases[] = {{false, 1, 0}, {true, 0, 1}, {false, 0, 0}};
    for (const Case& c : cases) {
        zadCorvathLocalSubView* view = Gather(zadCorvathLocalSubView::kMainView, false);
        if (c.decals) {
            ASSERT_NE(view->m_decals.Add(), nullptr);
        }
        const std::vector<std::string> calls = Draw();
        size_t plain = 0;
        size_t stencil = 0;
        for (const std::string& call : calls) {
            if (call.rfind("state.CreateRenderTarget(", 0) == 0) {
                plain += call.find(",3,1)") != std::string::npos ? 1 : 0;
                stencil += call.find(",15,1)") != std::string::npos ? 1 : 0;
            }
        }
        EXPECT_EQ(plain, c.madePlain) << c.decals;
        EXPECT_EQ(stencil, c.madeStencil) << c.decals;
        EXPECT_EQ(Count(calls, "clients.DrawDeferredDecals"), 1u) << c.decals;
    }
}

// Drawn 1:1 with nothing to resolve or work on, the composite is the device's framebuffer blit
// onto the view's window rectangle (rows counted the device's way) and draws no quad; a scaled
// view, a post pass, multisampling or a device without the blit composites with the quad.
TEST_F(WorldRender, CompositeBlitsWhenDrawnOneToOne)
{
    struct Case {
        const char* label;
        float scale;
        const char* aa;
        const char* interlaced;
        int32 samples;
        bool deviceBlit;
        bool bottomLeft;
        const char* blit; // the expected blit, or null for the quad
    };
    const Case cases[] = {
        {"1:1", 1.0f, "0", "0", 0, true, false, "state.BlitRenderTarget(target1,0,1,0,0,16,8,640,360,656,368)"},
        {"1:1, rows from the bottom", 1.0f, "0", "0", 0, true, true,
         "state.BlitRenderTarget(target1,0,1,0,0,16,-8,640,360,656,352)"},
        {"no blit on the device", 1.0f, "0", "0", 0, false, false, nullptr},
        {"scaled", 0.5f, "0", "0", 0, true, false, nullptr},
        {"FXAA", 1.0f, "5", "0", 0, true, false, nullptr},
        {"interlaced", 1.0f, "0", "1", 0, true, false, nullptr},
        {"multisampled", 1.0f, "0", "0", 4, true, false, nullptr},
    };
    for (const Case& c : cases) {
        ScopedCvar aa(r_antialiasing, c.aa);
        ScopedCvar interlaced(r_drawinterlaced, c.interlaced);
        ScopedCvar blur(r_motionBlur, "0");
        m_post.aa.samples = c.samples;
        m_pass.state.m_bBlit = c.deviceBlit;
        m_pass.ctx.m_bBottomLeftOrigin = c.bottomLeft;
        zadCorvathLocalSubView* view = Gather();
        view->m_fScaleX = c.scale;
        view->m_fScaleY = c.scale;
        const std::vector<std::string> calls = NormalisedDraw();
        m_pass.state.m_bBlit = false;
        m_pass.ctx.m_bBottomLeftOrigin = false;
        m_post.aa.samples = 0;
        RTCache_GetRenderTargetCache().Flush();
        RTCache_GetTextureCache().Flush();
        const auto blit = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("state.BlitRenderTarget(", 0) == 0;
        });
        // The composite's quad is the last draw of the frame, after the water and the late commands.
        const auto lastDraw = std::find_if(calls.rbegin(), calls.rend(),
                                           [](const std::string& call) { return call.rfind("state.Draw", 0) == 0; });
        const auto late = std::find(calls.begin(), calls.end(), "command.Late");
        ASSERT_NE(late, calls.end()) << c.label;
        if (c.blit != nullptr) {
            ASSERT_NE(blit, calls.end()) << c.label;
            EXPECT_EQ(*blit, c.blit) << c.label;
            EXPECT_TRUE(lastDraw == calls.rend() || lastDraw.base() <= late) << c.label << ": " << *lastDraw;
        } else {
            EXPECT_EQ(blit, calls.end()) << c.label;
            EXPECT_TRUE(lastDraw != calls.rend() && lastDraw.base() > late) << c.label << ": no composite quad";
        }
    }
}

// A main view covering the window 1:1 whose picture nothing reads afterwards is drawn straight
// into the window where the device can: no target is bound, the window is cleared once and no
// composite follows the late commands; the screen state is left as the composite leaves it. Any
// reader of the picture or its attachments, any other size or kind of view, or a device that
// cannot keeps the target and the composite. The decals and soft sprites read only the depth:
// where the device copies the window's, they go into the window too, the soft sprites with the
// window's depth copied before they are drawn and the programs told the planes that unpack it.
TEST_F(WorldRender, DrawsStraightIntoTheWindowOnlyWhenNothingReadsThePicture)
{
    const int32 mainKind = zadCorvathLocalSubView::kMainView;
    const int32 mirrorKind = zadCorvathLocalSubView::kExtraView;
    struct Case {
        const char* label;
        bool device;
        int32 kind;
        int32 x;
        int32 width;
        float scale;
        const char* aa;
        int32 samples;
        const char* interlaced;
        const char* ao;
        const char* blur;
        bool water;
        int32 sprites; // as in LinearDepthOnlyWhenAPassReadsIt
        bool intoWindow;
        bool depthCopy = false; // the device copies the window's depth
        bool decals = false;
    };
    const Case cases[] = {
        // label; the device can; kind; x; width; scale; r_antialiasing; samples; r_drawinterlaced;
        // r_ambientOcclusion; r_motionBlur; water objects; sprites; drawn into the window; the
        // window's depth copied; decals
        {"whole window 1:1, nothing reads it", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, true},
        {"the device cannot", false, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, false},
        {"a mirror", true, mirrorKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, false},
        {"moved in the window", true, mainKind, 16, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, false},
        {"part of the window", true, mainKind, 0, 320, 1.0f, "0", 0, "0", "0", "0", false, 0, false},
        {"half size, scaled up", true, mainKind, 0, 320, 2.0f, "0", 0, "0", "0", "0", false, 0, false},
        {"FXAA", true, mainKind, 0, 640, 1.0f, "5", 0, "0", "0", "0", false, 0, false},
        {"SMAA", true, mainKind, 0, 640, 1.0f, "7", 0, "0", "0", "0", false, 0, false},
        {"multisampled", true, mainKind, 0, 640, 1.0f, "1", 2, "0", "0", "0", false, 0, false},
        {"interlaced", true, mainKind, 0, 640, 1.0f, "0", 0, "1", "0", "0", false, 0, false},
        {"ambient occlusion", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "1", "0", false, 0, false},
        {"motion blur", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "1", false, 0, false},
        {"water objects", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", true, 0, false},
        {"hard sprites", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 1, true},
        {"a soft sprite", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 2, false},
        {"decals", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, false, false, true},
        {"a soft sprite, depth copied", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 2, true, true},
        {"decals, depth copied", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", false, 0, true, true, true},
        {"water, depth copied", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "0", true, 2, false, true},
        {"ambient occlusion, depth copied", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "1", "0", false, 0, false, true},
        {"motion blur, depth copied", true, mainKind, 0, 640, 1.0f, "0", 0, "0", "0", "1", false, 2, false, true},
    };
    for (const Case& c : cases) {
        ScopedCvar aa(r_antialiasing, c.aa);
        ScopedCvar interlaced(r_drawinterlaced, c.interlaced);
        ScopedCvar ao(r_ambientOcclusion, c.ao);
        ScopedCvar blur(r_motionBlur, c.blur);
        m_pass.ctx.m_bDrawIntoWindow = c.device;
        m_pass.ctx.m_bWindowDepthCopy = c.depthCopy;
        m_post.aa.samples = c.samples;
        zadCorvathLocalSubView* view = Gather(c.kind, c.water);
        view->m_x = c.x;
        view->m_y = 0;
        view->m_width = c.width;
        view->m_height = c.width * 360 / 640;
        view->m_fScaleX = c.scale;
        view->m_fScaleY = c.scale;
        AddSprites(*view, c.sprites);
        if (c.decals) {
            ASSERT_NE(view->m_decals.Add(), nullptr);
        }
        const std::vector<std::string> calls = NormalisedDraw();
        float unpack[2] = {-1.0f, -1.0f};
        view->GetSceneDepthUnpack(unpack);
        m_pass.ctx.m_bDrawIntoWindow = false;
        m_pass.ctx.m_bWindowDepthCopy = false;
        m_post.aa.samples = 0;
        RTCache_GetRenderTargetCache().Flush();
        RTCache_GetTextureCache().Flush();

        const auto late = std::find(calls.begin(), calls.end(), "command.Late");
        ASSERT_NE(late, calls.end()) << c.label;
        EXPECT_GT(LevelDraws(calls), 0u) << c.label;
        const auto lastDraw = std::find_if(calls.rbegin(), calls.rend(),
                                           [](const std::string& call) { return call.rfind("state.Draw", 0) == 0; });
        const bool composited = lastDraw != calls.rend() && lastDraw.base() > late;
        if (c.intoWindow) {
            EXPECT_EQ(Count(calls, "state.BindRenderTarget("), 0u) << c.label;
            EXPECT_EQ(Count(calls, "state.UnbindRenderTarget"), 1u) << c.label << ": the window, bound first";
            EXPECT_EQ(Count(calls, "state.Clear(7)"), 1u) << c.label << ": colour, depth and stencil, once";
            EXPECT_EQ(Count(calls, "aa.GetMultisampleCount"), 1u) << c.label;
            EXPECT_FALSE(composited) << c.label << ": " << *lastDraw;
            const auto lastDepthTest = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
                return call.rfind("state.EnableDepthTest(", 0) == 0;
            });
            ASSERT_NE(lastDepthTest, calls.rend()) << c.label;
            EXPECT_EQ(*lastDepthTest, "state.EnableDepthTest(0)") << c.label << ": the screen state after the pass";
            // The soft sprites' copy, after the last surfaces and models and before the particles.
            const auto copy = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("state.CopyWindowDepthUpsideDown(", 0) == 0;
            });
            const auto particles = std::find(calls.begin(), calls.end(), "clients.RenderParticles");
            EXPECT_EQ(Count(calls, "state.CopyWindowDepthUpsideDown("), c.sprites == 2 ? 1u : 0u) << c.label;
            if (c.sprites == 2) {
                const auto models = std::find(calls.begin(), calls.end(), "clients.DrawModels opaque");
                EXPECT_TRUE(models < copy && copy < particles) << c.label;
            }
            EXPECT_EQ(unpack[0], view->m_view.m_zNear) << c.label;
            EXPECT_EQ(unpack[1], view->m_view.m_zFar) << c.label;
        } else {
            EXPECT_GT(Count(calls, "state.BindRenderTarget(target1,"), 0u) << c.label;
            EXPECT_TRUE(composited) << c.label << ": no composite quad";
            EXPECT_EQ(Count(calls, "state.CopyWindowDepthUpsideDown("), 0u) << c.label;
            EXPECT_EQ(unpack[0], 0.0f) << c.label << ": the linear depth";
            EXPECT_EQ(unpack[1], 0.0f) << c.label;
        }
    }
}

// Drawn into the window, the decals and the soft sprites read one copy of the window's depth when
// no opaque model is drawn between them (the passes in between write no depth); with models the
// soft sprites get a copy made after them.
TEST_F(WorldRender, OneWindowDepthCopyServesDecalsAndSoftSpritesUntilModelsDrawDepth)
{
    struct Case {
        const char* label;
        bool decals;
        int32 sprites; // as in LinearDepthOnlyWhenAPassReadsIt: 2 has a soft one
        bool models;
        size_t copies;
    };
    const Case cases[] = {
        {"decals and a soft sprite", true, 2, false, 1},
        {"decals, models, a soft sprite", true, 2, true, 2},
        {"decals alone", true, 1, false, 1},
        {"a soft sprite alone, models", false, 2, true, 1},
    };
    ScopedCvar aa(r_antialiasing, "0");
    ScopedCvar interlaced(r_drawinterlaced, "0");
    ScopedCvar ao(r_ambientOcclusion, "0");
    ScopedCvar blur(r_motionBlur, "0");
    m_post.aa.samples = 0;
    m_clients.decalsReadDepth = true;
    for (const Case& c : cases) {
        m_pass.ctx.m_bDrawIntoWindow = true;
        m_pass.ctx.m_bWindowDepthCopy = true;
        zadCorvathLocalSubView* view = Gather(zadCorvathLocalSubView::kMainView, false);
        view->m_x = 0;
        view->m_y = 0;
        view->m_width = 640;
        view->m_height = 360;
        view->m_fScaleX = 1.0f;
        view->m_fScaleY = 1.0f;
        AddSprites(*view, c.sprites);
        if (c.decals) {
            ASSERT_NE(view->m_decals.Add(), nullptr);
        }
        if (c.models) {
            ASSERT_NE(view->m_models.Add(), nullptr);
        }
        m_clients.decalsDepth = nullptr;
        m_clients.particlesDepth = nullptr;
        const std::vector<std::string> calls = NormalisedDraw();
        m_pass.ctx.m_bDrawIntoWindow = false;
        m_pass.ctx.m_bWindowDepthCopy = false;
        EXPECT_EQ(view->m_windowDepthCopy.RefType(), nullptr) << c.label << ": held past the frame";
        RTCache_GetRenderTargetCache().Flush();
        RTCache_GetTextureCache().Flush();

        EXPECT_EQ(Count(calls, "state.CopyWindowDepthUpsideDown("), c.copies) << c.label;
        EXPECT_EQ(c.decals, m_clients.decalsDepth != nullptr) << c.label;
        EXPECT_EQ(c.sprites == 2, m_clients.particlesDepth != nullptr) << c.label;
        if (c.decals && c.sprites == 2 && !c.models) {
            EXPECT_EQ(m_clients.decalsDepth, m_clients.particlesDepth) << c.label;
        }
        if (c.models && c.sprites == 2) {
            // The soft sprites' copy comes after the opaque models.
            std::vector<size_t> copies;
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].rfind("state.CopyWindowDepthUpsideDown(", 0) == 0) {
                    copies.push_back(i);
                }
            }
            const auto models = std::find(calls.begin(), calls.end(), "clients.DrawModels opaque");
            ASSERT_FALSE(copies.empty()) << c.label;
            EXPECT_LT(size_t(models - calls.begin()), copies.back()) << c.label;
        }
    }
    m_clients.decalsReadDepth = false;
}

TEST_F(WorldRender, SceneColorUsesTheColourOnlyProgramInAllThreePasses)
{
    ScopedCvar color(r_showSceneColor, "1");
    Gather();
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(Count(calls, "shader.Bind(progs/mxworld_coloronly)"), 3u);
    EXPECT_EQ(Count(calls, "shader.Bind(progs/mxworld)"), 0u);
    EXPECT_EQ(Count(calls, "shader.Bind(progs/mxworld_water)"), 0u);
}

TEST_F(WorldRender, DebugVisibilityOrWireframeReplacesTheSurfacePass)
{
    for (int mode = 0; mode < 2; ++mode) {
        ScopedCvar visibility(r_debugVisibility, mode == 0 ? "1" : "0");
        const uint32 savedCheats = GameInstance().m_cheatFlags;
        if (mode == 1) {
            GameInstance().m_cheatFlags |= kCheatFlagWireframe;
        }
        Gather();
        const std::vector<std::string> calls = Draw();
        GameInstance().m_cheatFlags = savedCheats;
        EXPECT_EQ(Count(calls, "clients.DrawVisibilityDebug"), 1u) << mode;
        EXPECT_EQ(LevelDraws(calls), 0u) << mode;
    }
}

TEST_F(WorldRender, MultisamplingResolvesAndSkipsPostProcessAntiAliasing)
{
    ScopedCvar aa(r_antialiasing, "5");
    m_post.aa.samples = 4;
    Gather();
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(Count(calls, "aa.ApplyFXAA"), 0u);
    EXPECT_EQ(Count(calls, "state.EnableMultisample(1)"), 1u);
    EXPECT_EQ(Count(calls, "state.CreateRenderTarget(640,360,7,4)"), 1u) << "the multisampled target";
}

TEST_F(WorldRender, RestartBetweenGatherAndDrawDestroysThePendingSubViews)
{
    zadCorvathLocalSubView* view = Gather();
    ASSERT_GT(view->m_surfaces.Count(), 0);
    zadTextureRenderResource* texture = view->m_surfaces.Head()->payload.m_texture.Get();
    zadCorvathLevelRenderResource* buffers = Level().m_groups[0].m_renderResource.Get();
    const int32 textureRefs = texture->GetRefCount();
    const int32 bufferRefs = buffers->m_refCount.load();
    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_LT(texture->GetRefCount(), textureRefs);
    EXPECT_LT(buffers->m_refCount.load(), bufferRefs);
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(LevelDraws(calls), 0u);
    EXPECT_EQ(Count(calls, "command."), 0u) << "the pending commands were destroyed undrawn";
}

} // namespace
