// ctest-process: shared
// Anti-aliasing on the recording RHI: the mode r_antialiasing selects (and the device's sample
// limit), the call sequence of each pass (targets, texture units, programs, uniforms), passes
// skipped for failed programs or a missing viewport, no new targets once the view size is
// stable, and the two SMAA lookup textures and their contents.
#include "renderer/postProcessAA.h"

#include "core/cvar.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderer.h"
#include "renderer/smaaTextures.h"
#include "support/globalTextureScope.h"
#include "support/recordingRHI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A device-less target with a number of its own that really attaches and detaches.
class NumberedTarget final : public zadRHIRenderTarget {
public:
    NumberedTarget(zadRHIResourceList& list, int32 width, int32 height, uint8 flags, int32 samples, int32 number)
        : zadRHIRenderTarget(list, width, height, flags, samples), m_number(number)
    {
    }
    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override
    {
        m_pColorAttachments[index] = texture;
    }
    void DetachColor(int32 index) override { m_pColorAttachments[index].Reset(); }

    int32 m_number;
};

std::string Name(const zadRHIRenderTarget* target)
{
    return target != nullptr ? "T" + std::to_string(static_cast<const NumberedTarget*>(target)->m_number) : "none";
}

// A texture that logs copies into it.
class CopyTexture final : public zadRHI2DTexture {
public:
    CopyTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                int32 width, int32 height, int32 samples, int32 mips, zadTest::RHICallLog& log)
        : zadRHI2DTexture(list, data, wrap, filter, format, attributes, width, height, samples, mips), m_log(log)
    {
    }
    void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) override
    {
        m_log.AddF("texture%u.CopyFromFramebuffer(%s,%d,%d,%d)", m_handle, Name(source).c_str(), attachment, x, y);
    }

private:
    zadTest::RHICallLog& m_log;
};

class AAState final : public zadTest::RecordingState {
public:
    using RecordingState::RecordingState;
    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override
    {
        m_log.AddF("state.CreateRenderTarget(%d,%d,%u,%d)", width, height, flags, samples);
        return new NumberedTarget(m_renderTargets, width, height, uint8(flags), samples, ++m_targets);
    }
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        m_log.AddF("state.Create2DTexture(%d,%d,%d,%u,%d,%d,%d,%d)", wrap, filter, format, attributes, width, height,
                   samples, mipLevels);
        auto* texture = new CopyTexture(m_textures, data, wrap, filter, format, attributes, width, height, samples,
                                        mipLevels, m_log);
        texture->m_handle = ++m_nextTexture;
        return texture;
    }
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override
    {
        m_log.AddF("state.BindRenderTarget(%s,%u)", Name(target).c_str(), attachmentMask);
    }

    int32 m_targets = 0;
};

// A context with a chosen sample limit.
class LimitedContext final : public zadTest::RecordingContext {
public:
    using RecordingContext::RecordingContext;
    int32 GetMaxSampleCount() override { return m_maxSamples; }
    int32 m_maxSamples = 16;
};

class PostProcessAATest : public testing::Test {
protected:
    void SetUp() override
    {
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        zadRHI::cState = &m_state;
        zadRHI::cCtx = &m_ctx;
        m_state.SetWindowSize(64, 48);
        // The programs and the lookup textures, as the renderer's start-up makes them.
        for (zadShader* shader : Shaders()) {
            shader->OnRHIInit();
        }
        Render_CreateGlobalTextures();
        ASSERT_NE(Render_GetSMAAAreaTexture(), nullptr) << "the global-texture list has no lookup textures";
        ASSERT_NE(Render_GetSMAASearchTexture(), nullptr) << "the global-texture list has no lookup textures";
        m_colour = m_state.Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, RTA_RENDERTARGET, 64, 48, 1, 1);
        r_antialiasing.Set("0");
        m_rhi.log.Clear();
    }
    void TearDown() override
    {
        for (zadShader* shader : Shaders()) {
            if (shader->m_pShader != nullptr) {
                shader->m_pShader->m_bError = false;
            }
        }
        r_antialiasing.Set("0");
        zadRender::cPostProcessAA->GetMultisampleCount();
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
    }

    static std::vector<zadShader*> Shaders()
    {
        return {&Render_GetFXAAShader(false), &Render_GetFXAAShader(true), &Render_GetSMAAEdgeDetectionShader(),
                &Render_GetSMAABlendWeightsShader(), &Render_GetSMAANeighborhoodBlendingShader()};
    }

    // The calls that make up a pass: targets, clears, viewport and scissor, units and textures,
    // programs and their uniforms, draws (as "draw") and copies.
    std::vector<std::string> Script() const
    {
        static const char* const kKept[] = {"state.EnableBlend",
                                            "state.BindRenderTarget",
                                            "state.UnbindRenderTarget",
                                            "state.SetClearColor",
                                            "state.Clear",
                                            "state.SetViewport",
                                            "state.SetScissorRect",
                                            "state.EnableScissorTest",
                                            "state.SetActiveTextureUnit",
                                            "state.BindTexture",
                                            "shader.",
                                            "texture"};
        std::vector<std::string> out;
        for (const std::string& call : m_rhi.log.Calls()) {
            if (call.compare(0, 10, "state.Draw") == 0) {
                out.push_back("draw");
                continue;
            }
            for (const char* prefix : kKept) {
                if (call.compare(0, std::strlen(prefix), prefix) == 0) {
                    out.push_back(call);
                    break;
                }
            }
        }
        return out;
    }
    int32 Count(const char* prefix) const { return int32(m_rhi.log.Matching(prefix).size()); }
    std::string Texture(uint32 handle) const { return "state.BindTexture(" + std::to_string(handle) + ")"; }
    uint32 Attachment(int32 target) const
    {
        uint32 handle = 0;
        RTCache_GetRenderTargetCache().ForEach([&](const zadRenderTargetCache::Entry& entry) {
            if (static_cast<NumberedTarget*>(entry.key.Object())->m_number == target &&
                entry.key.Object()->GetColorAttachment(0) != nullptr) {
                handle = entry.key.Object()->GetColorAttachment(0)->m_handle;
            }
        });
        return handle;
    }

    zadTest::RecordingRHI m_rhi;
    AAState m_state{m_rhi.log};
    LimitedContext m_ctx{m_rhi.log};
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    // The lookup textures SetUp makes go with the test.
    zadTest::GlobalTextureScope m_globalTextures;
    zadRefCountPtr<zadRHI2DTexture> m_colour;
};

// The sample counts of every mode and what Apply runs for it.
TEST_F(PostProcessAATest, TheModeChoosesTheSampleCountOrOnePostProcess)
{
    struct Case {
        const char* mode;
        int32 maxSamples;
        int32 samples;
        const char* program; // bound by Apply, or null
    };
    const Case cases[] = {
        {"0", 16, 0, nullptr},
        {"1", 16, 2, nullptr},
        {"2", 16, 4, nullptr},
        {"3", 16, 8, nullptr},
        {"4", 16, 16, nullptr},
        // Never more samples than the device has.
        {"4", 8, 8, nullptr},
        {"3", 4, 4, nullptr},
        {"2", 1, 0, nullptr},
        {"5", 16, 0, "shader.Bind(progs/fxaa)"},
        {"6", 16, 0, "shader.Bind(progs/fxaa_fast)"},
        {"7", 16, 0, "shader.Bind(progs/SMAA/SMAA_edgeDetection)"},
        {"8", 16, 0, nullptr},
        {"-1", 16, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("r_antialiasing ") + c.mode + ", limit " + std::to_string(c.maxSamples));
        m_ctx.m_maxSamples = c.maxSamples;
        r_antialiasing.Set(c.mode);
        EXPECT_EQ(zadRender::cPostProcessAA->GetMultisampleCount(), c.samples);
        EXPECT_EQ(zadRender::cPostProcessAA->IsMultisampled(), c.samples != 0);
        m_rhi.log.Clear();
        zadRender::cPostProcessAA->Apply(m_colour.RefType());
        const std::vector<std::string> binds = m_rhi.log.Matching("shader.Bind");
        if (c.program == nullptr) {
            EXPECT_TRUE(m_rhi.log.Calls().empty());
        } else {
            ASSERT_FALSE(binds.empty());
            EXPECT_EQ(binds[0], c.program);
        }
    }
}

TEST_F(PostProcessAATest, APostProcessModeIsIgnoredUntilTheNextSampleCountClearsMultisampling)
{
    r_antialiasing.Set("3");
    EXPECT_EQ(zadRender::cPostProcessAA->GetMultisampleCount(), 8);
    r_antialiasing.Set("5");
    zadRender::cPostProcessAA->Apply(m_colour.RefType());
    EXPECT_TRUE(m_rhi.log.Calls().empty()) << "the flag of the last sample count still holds";
    EXPECT_EQ(zadRender::cPostProcessAA->GetMultisampleCount(), 0);
    zadRender::cPostProcessAA->Apply(m_colour.RefType());
    EXPECT_EQ(Count("shader.Bind(progs/fxaa)"), 1);
}

TEST_F(PostProcessAATest, FXAADrawsTheColourIntoATargetAndCopiesItBack)
{
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "quality");
        m_rhi.log.Clear();
        zadRender::cPostProcessAA->ApplyFXAA(m_colour.RefType(), fast);
        const std::string colour = std::to_string(m_colour.RefType()->m_handle);
        const std::vector<std::string> expected = {
            "state.EnableBlend(0)",
            std::string("shader.Bind(") + (fast ? "progs/fxaa_fast" : "progs/fxaa") + ")",
            "state.BindRenderTarget(T1,15)",
            "state.SetClearColor(0,0,0,0)",
            "state.Clear(1)",
            "state.SetActiveTextureUnit(0)",
            Texture(m_colour.RefType()->m_handle),
            "state.SetViewport(0,0,64,48)",
            "draw",
            "state.UnbindRenderTarget",
            "texture" + colour + ".CopyFromFramebuffer(T1,0,0,0)",
        };
        EXPECT_EQ(Script(), expected);
        EXPECT_EQ(Count("shader.SetUniform"), 0) << "FXAA sets no uniform";
    }
}

TEST_F(PostProcessAATest, SMAARunsItsThreePassesWithTheirUnitsUniformsAndTargets)
{
    zadRender::cPostProcessAA->ApplySMAA(m_colour.RefType());
    const uint32 colour = m_colour.RefType()->m_handle;
    const uint32 area = Render_GetSMAAAreaTexture()->m_pTexture.RefType()->m_handle;
    const uint32 search = Render_GetSMAASearchTexture()->m_pTexture.RefType()->m_handle;
    // E is T1 and B is T2; N may be any free target: E is free again once the weights are drawn.
    const uint32 edges = Attachment(1);
    const uint32 weights = Attachment(2);
    EXPECT_NE(edges, weights);
    const std::string metrics = "shader.SetUniformVec4(uRTSize,0.015625,0.0208333,64,48)";
    const std::vector<std::string> target = {"state.SetClearColor(0,0,0,0)", "state.Clear(1)",
                                             "state.SetViewport(0,0,64,48)", "state.EnableScissorTest(1)",
                                             "state.SetScissorRect(0,0,64,48)"};
    std::vector<std::string> expected = {"state.EnableBlend(0)", "state.BindRenderTarget(T1,15)"};
    expected.insert(expected.end(), target.begin(), target.end());
    for (const std::string& call : {std::string("shader.Bind(progs/SMAA/SMAA_edgeDetection)"), metrics,
                                    std::string("state.SetActiveTextureUnit(0)"), Texture(colour), std::string("draw"),
                                    std::string("state.BindRenderTarget(T2,15)")}) {
        expected.push_back(call);
    }
    expected.insert(expected.end(), target.begin(), target.end());
    for (const std::string& call : {std::string("shader.Bind(progs/SMAA/SMAA_blendWeights)"),
                                    metrics,
                                    std::string("state.SetActiveTextureUnit(2)"),
                                    Texture(search),
                                    std::string("state.SetActiveTextureUnit(1)"),
                                    Texture(area),
                                    std::string("state.SetActiveTextureUnit(0)"),
                                    Texture(edges),
                                    std::string("draw"),
                                    std::string("shader.Bind(progs/SMAA/SMAA_neighborhoodBlending)"),
                                    metrics,
                                    std::string("state.BindRenderTarget(T1,15)"),
                                    std::string("state.SetClearColor(0,0,0,0)"),
                                    std::string("state.Clear(1)"),
                                    std::string("state.SetActiveTextureUnit(1)"),
                                    Texture(weights),
                                    std::string("state.SetActiveTextureUnit(0)"),
                                    Texture(colour),
                                    std::string("state.SetViewport(0,0,64,48)"),
                                    std::string("draw"),
                                    std::string("state.UnbindRenderTarget"),
                                    "texture" + std::to_string(colour) + ".CopyFromFramebuffer(T1,0,0,0)"}) {
        expected.push_back(call);
    }
    EXPECT_EQ(Script(), expected);
    // The neighbourhood target (E again) never got the weights' texture.
    EXPECT_NE(Attachment(1), weights);
    EXPECT_EQ(m_state.m_currentUnit, 0);
    EXPECT_FALSE(m_state.m_bBlend);
}

TEST_F(PostProcessAATest, APassWhoseProgramFailedDoesNothing)
{
    struct Case {
        zadShader* shader;
        bool fxaa;
        bool fast;
    };
    const Case cases[] = {
        {&Render_GetFXAAShader(false), true, false},
        {&Render_GetFXAAShader(true), true, true},
        {&Render_GetSMAAEdgeDetectionShader(), false, false},
        {&Render_GetSMAABlendWeightsShader(), false, false},
        {&Render_GetSMAANeighborhoodBlendingShader(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader->m_name);
        ASSERT_NE(c.shader->m_pShader, nullptr);
        c.shader->m_pShader->m_bError = true;
        m_rhi.log.Clear();
        if (c.fxaa) {
            zadRender::cPostProcessAA->ApplyFXAA(m_colour.RefType(), c.fast);
        } else {
            zadRender::cPostProcessAA->ApplySMAA(m_colour.RefType());
        }
        EXPECT_TRUE(m_rhi.log.Calls().empty());
        c.shader->m_pShader->m_bError = false;
    }
}

TEST_F(PostProcessAATest, WithoutAViewportAreaThePassesDoNothing)
{
    m_state.SetWindowSize(0, 0);
    zadRender::cPostProcessAA->ApplyFXAA(m_colour.RefType(), false);
    zadRender::cPostProcessAA->ApplySMAA(m_colour.RefType());
    EXPECT_TRUE(m_rhi.log.Calls().empty());
}

TEST_F(PostProcessAATest, AStableViewSizeAllocatesNothingAfterTheFirstFrame)
{
    for (int32 frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        m_rhi.log.Clear();
        zadRender::cPostProcessAA->ApplySMAA(m_colour.RefType());
        zadRender::cPostProcessAA->ApplyFXAA(m_colour.RefType(), false);
        zadRender::cPostProcessAA->ApplyFXAA(m_colour.RefType(), true);
        RTCache_AgeAll();
        if (frame == 0) {
            // SMAA holds at most two targets at a time.
            EXPECT_EQ(Count("state.CreateRenderTarget"), 2);
            EXPECT_EQ(Count("state.Create2DTexture"), 2);
        } else {
            EXPECT_EQ(Count("state.CreateRenderTarget"), 0);
            EXPECT_EQ(Count("state.Create2DTexture"), 0);
        }
    }
}

TEST_F(PostProcessAATest, TheLookupTexturesAreRegisteredWithTheirSizesAndFormats)
{
    Render_CreateGlobalTextures();
    const std::vector<std::string> created = m_rhi.log.Matching("state.Create2DTexture");
    // Clamp (1), linear (1), RG8 (3) and R8 (2), no attributes, one sample and level.
    EXPECT_NE(std::find(created.begin(), created.end(), "state.Create2DTexture(1,1,3,0,160,560,1,1)"), created.end());
    EXPECT_NE(std::find(created.begin(), created.end(), "state.Create2DTexture(1,1,2,0,64,16,1,1)"), created.end());
    ASSERT_NE(Render_GetSMAAAreaTexture(), nullptr);
    ASSERT_NE(Render_GetSMAASearchTexture(), nullptr);
    EXPECT_EQ(zadRender::cTextureManager->Find("_areaTex"), Render_GetSMAAAreaTexture());
    EXPECT_EQ(zadRender::cTextureManager->Find("_searchTex"), Render_GetSMAASearchTexture());
    EXPECT_STREQ(Render_GetSMAAAreaTexture()->m_name.c_str(), "_AREATEX");
    EXPECT_STREQ(Render_GetSMAASearchTexture()->m_name.c_str(), "_SEARCHTEX");
    EXPECT_EQ(Render_GetSMAASearchTexture()->m_format, int32(RPF_R8));
}

// ---- the lookup textures' contents ----------------------------------------------------------------------

TEST(SMAALookupTextures, TheSearchTextureBeginsWithTheMethodsFirstBytes)
{
    const uint8 first[8] = {0xFE, 0xFE, 0x00, 0x7F, 0x7F, 0x00, 0x00, 0xFE};
    EXPECT_EQ(std::memcmp(SMAA_GetSearchTexels(), first, sizeof(first)), 0);
    EXPECT_EQ(SMAA_GetSearchTexels(), g_smaaLookupTexels + 160 * 560 * 2) << "the area texture comes first";
    // Every texel is a count of pixels: 0, 1 or 2 times 127.
    for (int32 i = 0; i < SMAA_SEARCHTEX_BYTES; ++i) {
        const uint8 v = SMAA_GetSearchTexels()[i];
        ASSERT_TRUE(v == 0 || v == 127 || v == 254) << i;
    }
}

// The area texture's texel of crossing codes (left, right) and distances left = i * i,
// right = j * j in band 0, as red (pixel below the edge line) and green (pixel above).
std::pair<int, int> AreaTexel(int leftCode, int rightCode, int i, int j)
{
    const int x = leftCode * 16 + i;
    const int y = rightCode * 16 + j;
    const uint8* texel = SMAA_GetAreaTexels() + (y * 160 + x) * 2;
    return {texel[0], texel[1]};
}

TEST(SMAALookupTextures, TheAreaTextureHoldsTheCoverageOfTheRebuiltEdge)
{
    // Codes: 0 no crossing edge, 1 above the edge line, 3 below it, 4 on both sides.
    struct Case {
        const char* shape;
        int left, right, i, j;
        int red, green;
    };
    const Case cases[] = {
        // A one-pixel L: the line from half a pixel below (above) to the middle cuts 1/8 pixel.
        {"L below, one pixel", 3, 0, 0, 0, 32, 0},
        {"L above, one pixel", 1, 0, 0, 0, 0, 32},
        {"mirrored L below", 0, 3, 0, 0, 32, 0},
        // L shapes only reach the middle: the far half of a long segment gets nothing.
        {"L below, far half", 3, 0, 3, 1, 0, 0},
        // A Z of three pixels: the middle pixel is cut into two equal triangles of 1/24.
        {"Z through the middle", 3, 1, 1, 1, 11, 11},
        // A two-pixel Z: the pixel nearer the lower crossing is cut below the line, the other above.
        {"Z, pixel at the lower end", 3, 1, 0, 1, 64, 0},
        {"Z, pixel at the upper end", 3, 1, 1, 0, 0, 64},
        {"no crossing edges", 0, 0, 2, 2, 0, 0},
        {"crossings on both sides at one end", 4, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::pair<int, int> texel = AreaTexel(c.left, c.right, c.i, c.j);
        EXPECT_EQ(texel.first, c.red);
        EXPECT_EQ(texel.second, c.green);
    }
}

// The diagonal part's texel of end codes (towards -x, towards +x) and distances i, j in the given
// band, as red (the pixel's part on the near side of the rebuilt line) and green (the part of
// the pixel above it on the far side).
std::pair<int, int> DiagonalAreaTexel(int band, int code1, int code2, int i, int j)
{
    const int x = 80 + code1 * 20 + i;
    const int y = band * 80 + code2 * 20 + j;
    const uint8* texel = SMAA_GetAreaTexels() + (y * 160 + x) * 2;
    return {texel[0], texel[1]};
}

TEST(SMAALookupTextures, TheDiagonalAreasFollowTheLineRebuiltThroughTheStaircase)
{
    // Codes: 0 the edge stops, 1 it goes on as a vertical edge, 2 as a horizontal one, 3 both.
    struct Case {
        const char* shape;
        int band, code1, code2, i, j;
        int red, green;
    };
    const Case cases[] = {
        // The line through the middle of the staircase cuts 1/8 off the pixel and off the pixel
        // above, however long the diagonal; an end going on both ways counts as no end.
        {"plain diagonal", 0, 0, 0, 0, 0, 32, 32},
        {"plain diagonal, long", 0, 0, 0, 7, 12, 32, 32},
        {"ends going on both ways", 0, 3, 3, 4, 5, 32, 32},
        // The subsample bands move the line by -0.25 and +0.25 towards the pixel above:
        // triangles of 0.75^2 / 2 and 0.25^2 / 2.
        {"band 1", 1, 0, 0, 3, 3, 72, 8},
        {"band 2", 2, 0, 0, 3, 3, 8, 72},
        // One pixel between two horizontal runs: the line rises from one corner of the
        // staircase (s = 0) to the other (s = 1) and cuts 1/6 off the pixel; the pixel above is
        // left with nothing.
        {"one-pixel Z", 0, 2, 2, 0, 0, 43, 0},
        // A horizontal run at the -x end only: the line from that corner to the middle, 5/48.
        {"one-pixel L", 0, 2, 0, 0, 0, 27, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const std::pair<int, int> texel = DiagonalAreaTexel(c.band, c.code1, c.code2, c.i, c.j);
        EXPECT_EQ(texel.first, c.red);
        EXPECT_EQ(texel.second, c.green);
    }
}

TEST(SMAALookupTextures, TheDiagonalAreasOfThePixelAreMirroredAcrossTheStaircase)
{
    // Mirrored across the line x = y the staircase keeps its place and its pixel, its two ends
    // change places and a horizontal run becomes a vertical one: the pixel's own part is the
    // same in every band.
    const int mirrored[4] = {0, 2, 1, 3};
    int differing = 0;
    for (int band = 0; band < 7; ++band) {
        for (int code1 = 0; code1 < 4; ++code1) {
            for (int code2 = 0; code2 < 4; ++code2) {
                for (int i = 0; i < 20; ++i) {
                    for (int j = 0; j < 20; ++j) {
                        const int red = DiagonalAreaTexel(band, code1, code2, i, j).first;
                        const int mirror = DiagonalAreaTexel(band, mirrored[code2], mirrored[code1], j, i).first;
                        differing += red != mirror ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
