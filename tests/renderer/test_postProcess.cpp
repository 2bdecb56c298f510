// ctest-process: shared
// The ambient-occlusion, blur, deinterleave and motion-blur passes on the recording RHI: each
// pass's calls (targets, texture units, uniforms, blocks) in order, the skip when a program
// failed, no new targets for a stable view size, the deinterleave history's frame cycle and the
// motion blur's block.
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"

#include "core/cvar.h"
#include "core/engine.h"
#include "framework/delegate.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/renderTargetCache.h"
#include "support/screenPassFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lets a test choose the frame time that the motion blur reads from zad::cEngine; the default is
// one sixtieth of a second.
class FrameEngine final : public zadEngine {
public:
    double GetFrameSeconds() override { return m_seconds; }
    double m_seconds = 1.0 / 60.0;
};

class ScopedEngine {
public:
    // The initialiser saves the old engine before the body replaces it, and the destructor puts it
    // back, so the global never points at a dead FrameEngine.
    explicit ScopedEngine(zadEngine* engine) : m_previous(zad::cEngine) { zad::cEngine = engine; }
    ~ScopedEngine() { zad::cEngine = m_previous; }

private:
    zadEngine* m_previous;
};

// Runs the passes on a recording RHI with a 1280 x 720 window. The passes, console variables,
// caches and deinterleave history are globals that outlive a test, so SetUp and TearDown bring the
// state that matters here to known values.
class PostProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_rhi.state.SetWindowSize(1280, 720);
        Render_ReloadShaders();
        // The uniform blocks are found by name and initialised by hand on this test's RHI; the
        // passes update them and Block() reads them back.
        for (const char* block : {"PostProcess_SAO", "PostProcess_Deinterleave", "PostProcess_MB"}) {
            ASSERT_NE(zadUniformBufferBase::Find(block), nullptr) << block;
            zadUniformBufferBase::Find(block)->OnRHIInit();
        }
        r_ambientOcclusion.Set("1");
        r_motionBlur.Set("1");
        r_motionBlurSamples.Set("32");
        r_motionBlurMaxVelocity.Set("0.04");
        // An earlier test may have left textures in the history or a count of full-size frames.
        // Either would shift the frame at which the deinterleave tests expect a change.
        DeinterleaveHistory_Clear();
        static_cast<zadRenderPostProcessDeinterleaveLocal*>(zadRender::cPostProcessDeinterleave)->m_fullSizeFrames = 0;
    }
    void TearDown() override
    {
        // The history and both caches are emptied while m_rhi still exists, since it is a member
        // and is destroyed after TearDown. A texture kept in a global would otherwise outlive the
        // RHI that made it.
        DeinterleaveHistory_Clear();
        RTCache_GetTextureCache().Flush();
        RTCache_GetRenderTargetCache().Flush();
        zadRenderResource::ReleaseAll();
        Render_GetImmediateBatch().OnRestart();
        r_ambientOcclusion.Set("0");
        r_motionBlur.Set("0");
        r_motionBlurSamples.Set("32");
    }

    // A device-less texture of the state (not cached), held by the test.
    zadRHI2DTexture* Texture(int32 width, int32 height, int32 format = RPF_RGBA8)
    {
        // The recording RHI numbers textures from 1 in order of creation, so the order of these
        // calls in a test fixes the handles it expects (tex1, tex2 and so on). A new Texture call
        // placed before others renumbers the later ones.
        zadRHI2DTexture* texture =
            m_rhi.state.Create2DTexture(nullptr, RTW_CLAMP, RTF_NEAREST, format, 0, width, height, 1, 1);
        // The reference held here keeps the returned raw pointer valid until the fixture is
        // destroyed.
        m_held.emplace_back(texture);
        return texture;
    }

    // The log without the screen quads' depth and cull switches and the batch's buffers.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> out;
        for (const std::string& call : m_rhi.log.Calls()) {
            // rfind with position 0 can match at the start alone, so this is a prefix test. Draw
            // calls are cut to "draw" so that the expected lists need not name buffers or index
            // counts.
            if (call.rfind("state.SetDepthMask", 0) == 0 || call.rfind("state.EnableDepthTest", 0) == 0 ||
                call.rfind("state.EnableCull", 0) == 0 || call.rfind("state.CreateVertexBuffer", 0) == 0 ||
                call.rfind("state.CreateIndexBuffer", 0) == 0) {
                continue;
            }
            out.push_back(call.rfind("state.DrawIndexedVertexBuffer", 0) == 0 ? "draw" : call);
        }
        return out;
    }

    // Tests set m_bError on the returned program to act out a failed compile, and clear it again
    // afterwards.
    zadRHIShader* Program(const char* name) { return zadRHI::cShaders->FindShader(name); }
    // Returns a copy of the block's bytes as last filled, so a test can check values that the
    // log's "uniform.Update" line does not show.
    std::vector<uint8> Block(const char* name)
    {
        const auto* data = static_cast<const uint8*>(zadUniformBufferBase::FindBuffer(name)->GetData());
        return std::vector<uint8>(data, data + zadUniformBufferBase::FindBuffer(name)->m_dwSize);
    }

    // Order matters: members are destroyed in reverse, so the held textures go first, then the
    // engine, window and RHI scopes end, and m_rhi goes last, when nothing points at it.
    zadTest::PassRHI m_rhi;
    zadTest::ScopedRecordingRHI m_scope{m_rhi};
    zadTest::ScopedWindowSize m_window{1280, 720};
    FrameEngine m_engine;
    ScopedEngine m_engineScope{&m_engine};
    std::vector<zadRefCountPtr<zadRHITexture>> m_held;
};

// The blur's calls for a W x H image whose stage targets are tFirst and tFirst + 1 with the next
// two texture handles.
std::vector<std::string> BlurCalls(int w, int h, int tFirst, unsigned texFirst, unsigned image, unsigned depth)
{
    const std::string size = std::to_string(w) + "," + std::to_string(h);
    // The first weight plus twice the sum of the others is 0.15317 + 2 * 0.423414, which is 1
    // within rounding, as a kernel symmetric about its first weight needs to keep brightness.
    std::vector<std::string> out = {
        "shader.Bind(progs/bilateralBlur)", "shader.SetUniformFloat(uStrides,1)",
        "shader.SetUniformFloatArray(uGaussWeights,0.15317,0.144893,0.122649,0.092902,0.06297,0)",
        "state.EnableBlend(0)", "state.SetBlendFunc(4,5,0,0)"};
    // Each stage draws into a target of its own, as a texture cannot be read while it is drawn to.
    // Stage 0 reads the image and stage 1 reads stage 0's result, texFirst. Depth is on unit 1 for
    // both.
    for (int stage = 0; stage < 2; ++stage) {
        const int t = tFirst + stage;
        const unsigned tex = texFirst + unsigned(stage);
        const std::string ts = "t" + std::to_string(t);
        out.push_back("state.CreateRenderTarget(" + size + ",1,1)");
        out.push_back("state.Create2DTexture(1,2," + size + ",1,1)");
        out.push_back(ts + ".AttachColor(0,tex" + std::to_string(tex) + ",1,0)");
        out.push_back("state.BindRenderTarget(" + ts + ",15)");
        out.push_back("state.SetClearColor(0,0,0,0)");
        out.push_back("state.Clear(1)");
        out.push_back("state.SetActiveTextureUnit(1)");
        out.push_back("state.BindTexture(" + std::to_string(depth) + ")");
        // Unit 0 is selected last, which leaves it active after the pass.
        out.push_back("state.SetActiveTextureUnit(0)");
        out.push_back("state.BindTexture(" + std::to_string(stage == 0 ? image : texFirst) + ")");
        out.push_back("shader.SetUniformInt(uStage," + std::to_string(stage) + ")");
        out.push_back("shader.SetUniformVec2(uTextureSize," + size + ")");
        out.push_back("state.SetViewport(0,0," + size + ")");
        out.push_back("draw");
    }
    out.push_back("state.UnbindRenderTarget");
    out.push_back("state.SetViewportToWindow");
    // The caller's image gets the final result by a copy from stage 1's target, so the caller goes
    // on using the same texture.
    out.push_back("tex" + std::to_string(image) + ".CopyFromFramebuffer(t" + std::to_string(tFirst + 1) + ",0,0,0)");
    return out;
}

TEST_F(PostProcessTest, AmbientOcclusionBuildsSixLevelsThenOcclusionThenTheBlur)
{
    zadRHI2DTexture* occlusion = Texture(640, 360);        // tex1
    zadRHI2DTexture* depth = Texture(1280, 720, RPF_R32F); // tex2
    // Cleared after the inputs are made, so their creation is not part of the expected calls.
    m_rhi.log.Clear();
    zadRender::cPostProcessAO->Apply(occlusion, depth);

    std::vector<std::string> expected = {"state.EnableBlend(0)", "state.UnbindAllTextures", "state.ResetScissorRect",
                                         "shader.Bind(progs/copyDepthMip)"};
    // Each level halves the one above, rounding down: 45 gives 22 and 22 gives 11.
    const int sizes[6][2] = {{640, 360}, {320, 180}, {160, 90}, {80, 45}, {40, 22}, {20, 11}};
    // uImageSize is the depth size divided by the level size, so rounding shows in it: 1280 / 40 =
    // 32 but 720 / 22 = 32.7273, and 720 / 11 = 65.4545.
    const char* imageSizes[6] = {"2,2", "4,4", "8,8", "16,16", "32,32.7273", "64,65.4545"};
    for (int i = 0; i < 6; ++i) {
        const std::string size = std::to_string(sizes[i][0]) + "," + std::to_string(sizes[i][1]);
        const std::string t = "t" + std::to_string(i + 1);
        expected.push_back("state.CreateRenderTarget(" + size + ",1,1)");
        // One texture with six levels serves the whole pyramid. It is made after the first target
        // and before the first attach, and each later target attaches another level of it.
        if (i == 0) {
            expected.push_back("state.Create2DTexture(8,2,640,360,1,6)"); // the pyramid, tex3
        }
        expected.push_back(t + ".AttachColor(0,tex3,8," + std::to_string(i) + ")");
        expected.push_back("state.BindRenderTarget(" + t + ",15)");
        expected.push_back("state.SetClearColor(1,1,1,1)");
        expected.push_back("state.Clear(1)");
        expected.push_back("state.EnableBlend(0)");
        expected.push_back("state.SetActiveTextureUnit(0)");
        // The index is that of the level above, so it starts at -1 for the first level. The
        // texture bound below stays the full depth, tex2, for all six levels.
        expected.push_back("shader.SetUniformInt(uMipIndex," + std::to_string(i - 1) + ")");
        expected.push_back(std::string("shader.SetUniformVec2(uImageSize,") + imageSizes[i] + ")");
        expected.push_back("state.BindTexture(2)");
        expected.push_back("state.SetViewport(0,0," + size + ")");
        expected.push_back("draw");
    }
    // The pyramid took t1 to t6, so occlusion draws into t7. It reads the pyramid, tex3, and is
    // copied to the caller's tex1 before the blur starts, because the blur takes tex1 as its
    // input.
    const std::vector<std::string> occlusionPass = {"shader.Bind(progs/sao)",
                                                    "state.CreateRenderTarget(640,360,1,1)",
                                                    "state.Create2DTexture(1,2,640,360,1,1)", // tex4
                                                    "t7.AttachColor(0,tex4,1,0)",
                                                    "state.BindRenderTarget(t7,15)",
                                                    "state.SetClearColor(1,1,1,1)",
                                                    "state.Clear(1)",
                                                    "uniform.Update(PostProcess_SAO,0,0)",
                                                    "state.SetActiveTextureUnit(0)",
                                                    "state.BindTexture(3)",
                                                    "state.EnableStencilTest(0)",
                                                    "state.SetViewport(0,0,640,360)",
                                                    "draw",
                                                    "state.UnbindRenderTarget",
                                                    "state.SetViewportToWindow",
                                                    "tex1.CopyFromFramebuffer(t7,0,0,0)"};
    expected.insert(expected.end(), occlusionPass.begin(), occlusionPass.end());
    // Targets t8 and t9 and textures tex5 and tex6 come next in the numbering; the image is tex1
    // and the depth tex2.
    const std::vector<std::string> blur = BlurCalls(640, 360, 8, 5, 1, 2);
    expected.insert(expected.end(), blur.begin(), blur.end());
    EXPECT_EQ(Calls(), expected);

    // The block holds the six level sizes.
    const std::vector<uint8> block = Block("PostProcess_SAO");
    // 24 floats are six groups of four: width, height and two zeros for each level.
    float values[24];
    std::memcpy(values, block.data(), sizeof(values));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(values[i * 4], float(sizes[i][0]));
        EXPECT_EQ(values[i * 4 + 1], float(sizes[i][1]));
        EXPECT_EQ(values[i * 4 + 2], 0.0f);
        EXPECT_EQ(values[i * 4 + 3], 0.0f);
    }

    // A second frame of the same size allocates nothing.
    m_rhi.log.Clear();
    zadRender::cPostProcessAO->Apply(occlusion, depth);
    EXPECT_EQ(m_rhi.log.Matching("state.Create"), std::vector<std::string>{});
    // The first frame's list without its creation calls. Attaching is expected again, since only
    // "state.Create" lines are dropped. The counts are compared and not the text, so the cache may
    // hand out its targets in another order.
    std::vector<std::string> again;
    for (const std::string& call : expected) {
        if (call.rfind("state.Create", 0) != 0) {
            again.push_back(call);
        }
    }
    EXPECT_EQ(Calls().size(), again.size());
}

TEST_F(PostProcessTest, AmbientOcclusionIsSkippedWhenOffOrItsProgramFailed)
{
    zadRHI2DTexture* occlusion = Texture(64, 32);
    zadRHI2DTexture* depth = Texture(128, 64, RPF_R32F);
    EXPECT_TRUE(zadRender::cPostProcessAO->IsEnabled());
    // IsEnabled tests for exactly 1, so a value of 2 turns it off too.
    r_ambientOcclusion.SetSilent("2"); // not 1: the world renderer would not call it, Apply still runs
    EXPECT_FALSE(zadRender::cPostProcessAO->IsEnabled());
    r_ambientOcclusion.Set("0");
    m_rhi.log.Clear();
    zadRender::cPostProcessAO->Apply(occlusion, depth);
    EXPECT_TRUE(m_rhi.log.Calls().empty());

    r_ambientOcclusion.Set("1");
    // The log is still empty from the step before, so this checks that a failed program stops the
    // pass before its first call: no target is made and no state is changed.
    Program("progs/sao")->m_bError = true;
    zadRender::cPostProcessAO->Apply(occlusion, depth);
    EXPECT_TRUE(m_rhi.log.Calls().empty());
    Program("progs/sao")->m_bError = false;

    r_visualizeAO.Set("1");
    EXPECT_TRUE(zadRender::cPostProcessAO->IsVisualized());
    // Put back here because TearDown does not touch this variable.
    r_visualizeAO.Set("0");
}

TEST_F(PostProcessTest, SmallViewsNeverAskForEmptyPyramidLevels)
{
    // A 40 x 6 view: occlusion 20 x 3, so levels below the second would be 0 pixels high.
    zadRHI2DTexture* occlusion = Texture(20, 3);
    zadRHI2DTexture* depth = Texture(40, 6, RPF_R32F);
    m_rhi.log.Clear();
    zadRender::cPostProcessAO->Apply(occlusion, depth);
    // Sides are halved and held at 1 or more: 20, 10, 5, 2, 1, 1 wide and 3, 1, 1, 1, 1, 1 high.
    // The last three targets are the occlusion pass and the two blur stages, at full occlusion
    // size.
    EXPECT_EQ(m_rhi.log.Matching("state.CreateRenderTarget"),
              (std::vector<std::string>{"state.CreateRenderTarget(20,3,1,1)", "state.CreateRenderTarget(10,1,1,1)",
                                        "state.CreateRenderTarget(5,1,1,1)", "state.CreateRenderTarget(2,1,1,1)",
                                        "state.CreateRenderTarget(1,1,1,1)", "state.CreateRenderTarget(1,1,1,1)",
                                        "state.CreateRenderTarget(20,3,1,1)", "state.CreateRenderTarget(20,3,1,1)",
                                        "state.CreateRenderTarget(20,3,1,1)"}));
    // The bracket in the pattern leaves out SetViewportToWindow. A height of 0 would end the call
    // in ",0)".
    for (const std::string& call : m_rhi.log.Matching("state.SetViewport(")) {
        EXPECT_EQ(call.find(",0)"), std::string::npos) << call;
        EXPECT_EQ(call.find(",0,"), call.find("(0,0,") + 2) << call;
    }
}

TEST_F(PostProcessTest, TheBlurReadsTheImageThenStageZerosResultAndCopiesStageOnesBack)
{
    zadRHI2DTexture* image = Texture(100, 50);            // tex1
    zadRHI2DTexture* depth = Texture(200, 100, RPF_R32F); // tex2
    m_rhi.log.Clear();
    zadRender::cPostProcessBlur->Apply(image, depth, 1.0f);
    // No target exists yet, so the stages use t1 and t2, and their textures follow the two inputs
    // as tex3 and tex4.
    EXPECT_EQ(Calls(), BlurCalls(100, 50, 1, 3, 1, 2));
    // Later passes rely on what is left behind: unit 0 active and blending off.
    EXPECT_EQ(m_rhi.state.m_currentUnit, 0);
    EXPECT_FALSE(m_rhi.state.m_bBlend);
}

TEST_F(PostProcessTest, MotionBlurFillsItsBlockAndDrawsColourDepthAndVelocity)
{
    zadRHI2DTexture* colour = Texture(320, 200);              // tex1
    zadRHI2DTexture* depth = Texture(320, 200, RPF_R32F);     // tex2
    zadRHI2DTexture* velocity = Texture(320, 200, RPF_RG32F); // tex3
    m_engine.m_seconds = 1.0 / 30.0;
    m_rhi.log.Clear();
    zadRender::cPostProcessMotionBlur->Apply(colour, depth, velocity);
    // The block is filled before the draw that reads it. Velocity, depth and colour go to units 2,
    // 1 and 0 in falling order, so unit 0 ends up active. Colour is an input, so the pass draws
    // into t1 and copies the result back to tex1.
    const std::vector<std::string> expected = {"shader.Bind(progs/motionBlur)",
                                               "uniform.Update(PostProcess_MB,0,0)",
                                               "state.CreateRenderTarget(320,200,1,1)",
                                               "state.Create2DTexture(1,2,320,200,1,1)",
                                               "t1.AttachColor(0,tex4,1,0)",
                                               "state.BindRenderTarget(t1,15)",
                                               "state.SetClearColor(0,0,0,1)",
                                               "state.Clear(1)",
                                               "state.SetActiveTextureUnit(2)",
                                               "state.BindTexture(3)",
                                               "state.SetActiveTextureUnit(1)",
                                               "state.BindTexture(2)",
                                               "state.SetActiveTextureUnit(0)",
                                               "state.BindTexture(1)",
                                               "state.EnableStencilTest(0)",
                                               "state.SetBlendFunc(4,5,0,0)",
                                               "state.EnableBlend(0)",
                                               "state.SetViewport(0,0,320,200)",
                                               "draw",
                                               "state.UnbindRenderTarget",
                                               "state.SetViewportToWindow",
                                               "tex1.CopyFromFramebuffer(t1,0,0,0)"};
    EXPECT_EQ(Calls(), expected);

    cUniformBufferMotionBlurParams params;
    // The vector returned by Block lives until the end of this statement, long enough for the
    // copy.
    std::memcpy(&params, Block("PostProcess_MB").data(), sizeof(params));
    EXPECT_EQ(params.uSamples, 32);
    // uDeltaTime is one sixtieth of a second divided by the frame time: a 1/30 frame gives 0.5 and
    // a 1/120 frame gives 2.
    EXPECT_NEAR(params.uDeltaTime, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(params.uMaxVelocity, 0.04f);
    EXPECT_FLOAT_EQ(params.uTexelSize[0], 1.0f / 320.0f);
    EXPECT_FLOAT_EQ(params.uTexelSize[1], 1.0f / 200.0f);

    // The frame rate scales the smear; the sample count is clamped to what the program takes.
    const struct {
        double seconds;
        const char* samples;
        float delta;
        // The sample count is held between 1 and 64, so 100000 becomes 64 and -5 becomes 1.
        int32 clamped;
    } cases[] = {{1.0 / 120.0, "8", 2.0f, 8}, {1.0 / 60.0, "100000", 1.0f, 64}, {1.0 / 60.0, "-5", 1.0f, 1}};
    for (const auto& c : cases) {
        m_engine.m_seconds = c.seconds;
        r_motionBlurSamples.Set(c.samples);
        zadRender::cPostProcessMotionBlur->Apply(colour, depth, velocity);
        std::memcpy(&params, Block("PostProcess_MB").data(), sizeof(params));
        EXPECT_NEAR(params.uDeltaTime, c.delta, 1e-4f) << c.seconds;
        EXPECT_EQ(params.uSamples, c.clamped) << c.samples;
    }
}

TEST_F(PostProcessTest, MotionBlurIsSkippedWhenOffFailedOrWithoutFrameTime)
{
    zadRHI2DTexture* colour = Texture(32, 32);
    zadRHI2DTexture* depth = Texture(32, 32, RPF_R32F);
    zadRHI2DTexture* velocity = Texture(32, 32, RPF_RG32F);
    // Returns how many calls one Apply makes. Zero means the pass left before binding or
    // allocating anything. Each condition below is undone before the next is set, so each is shown
    // to stop the pass by itself.
    const auto run = [&] {
        m_rhi.log.Clear();
        zadRender::cPostProcessMotionBlur->Apply(colour, depth, velocity);
        return m_rhi.log.Calls().size();
    };
    EXPECT_TRUE(zadRender::cPostProcessMotionBlur->IsEnabled());
    r_motionBlur.Set("0");
    EXPECT_FALSE(zadRender::cPostProcessMotionBlur->IsEnabled());
    EXPECT_EQ(run(), 0u);
    r_motionBlur.Set("1");
    Program("progs/motionBlur")->m_bError = true;
    EXPECT_EQ(run(), 0u);
    Program("progs/motionBlur")->m_bError = false;
    // The smear scale divides by the frame time, so a zero time must skip the pass.
    m_engine.m_seconds = 0.0;
    EXPECT_EQ(run(), 0u);
    m_engine.m_seconds = 1.0 / 60.0;
    // With all conditions restored the pass runs, which shows that the zeros above came from the
    // conditions and not from the setup.
    EXPECT_GT(run(), 0u);
}

class DeinterleaveTest : public PostProcessTest {
protected:
    // One reduced frame: NextFrame, then Apply of a new texture of the size.
    bool Frame(int32 width, int32 height, float outWidth = 1280.0f, float outHeight = 720.0f)
    {
        // NextFrame has to come first: it picks the parity and the slot under which Apply files
        // this frame's texture.
        zadRender::cPostProcessDeinterleave->NextFrame();
        m_colour = Texture(width, height);
        // When it succeeds, Apply replaces the texture in m_colour with the rebuilt image; when it
        // returns false, m_colour still holds the input.
        return zadRender::cPostProcessDeinterleave->Apply(m_colour, outWidth, outHeight);
    }
    zadRefCountPtr<zadRHITexture> m_colour;
};

TEST_F(DeinterleaveTest, NextFrameAlternatesTheParityAndTheSlotIndex)
{
    zadDeinterleaveHistory& history = DeinterleaveHistory_Get();
    // Parity changes on each frame, the index just when parity returns to 1. A slot therefore
    // takes two frames in a row, one of each parity, and the cycle repeats after four.
    const int32 expectedIndex[4] = {1, 1, 0, 0};
    const uint32 expectedParity[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(zadRender::cPostProcessDeinterleave->NextFrame(), expectedIndex[i]) << i;
        EXPECT_EQ(history.parity, expectedParity[i]) << i;
    }
}

TEST_F(DeinterleaveTest, TheFourthReducedFrameIsTheFirstThatRebuildsTheImage)
{
    // The history has two slots of two textures, so after three frames one of the four is still
    // missing.
    EXPECT_FALSE(Frame(640, 720));
    EXPECT_FALSE(Frame(640, 720));
    EXPECT_FALSE(Frame(640, 720));
    // The third Apply failed, so m_colour is still that frame's input.
    zadRHITexture* input = m_colour.RefType();
    zadRender::cPostProcessDeinterleave->NextFrame();
    // The fourth frame is written out and not run through Frame, because its input handle must be
    // read before Apply replaces the texture in current.
    zadRefCountPtr<zadRHITexture> current(Texture(640, 720));
    m_rhi.log.Clear();
    const uint32 currentHandle = current.RefType()->m_handle;
    ASSERT_TRUE(zadRender::cPostProcessDeinterleave->Apply(current, 1280.0f, 720.0f));
    // The result is the target's colour texture at the output size.
    ASSERT_NE(current.RefType(), nullptr);
    EXPECT_EQ(current.RefType()->Get2DTexture()->m_width, 1280);
    EXPECT_EQ(current.RefType()->Get2DTexture()->m_height, 720);
    const unsigned resultHandle = current.RefType()->m_handle;
    // Frames so far: tex1 (parity 1), tex2 (0), input = tex3 (1), current (0). Unit 2 gets the
    // same parity's previous frame (tex2), unit 1 the other parity's newest (tex3), unit 0 the input.
    EXPECT_EQ(input->m_handle, 3u);
    // Scissoring is enabled over the whole output before the draw, so a smaller rectangle left by
    // earlier drawing cannot cut the image. There is no copy at the end, as the target's own
    // texture is handed back.
    const std::vector<std::string> expected = {"state.CreateRenderTarget(1280,720,1,1)",
                                               "state.Create2DTexture(1,2,1280,720,1,1)",
                                               "t1.AttachColor(0,tex" + std::to_string(resultHandle) + ",1,0)",
                                               "state.BindRenderTarget(t1,15)",
                                               "state.SetClearColor(0,0,0,1)",
                                               "state.Clear(1)",
                                               "state.SetViewport(0,0,1280,720)",
                                               "state.EnableScissorTest(1)",
                                               "state.SetScissorRect(0,0,1280,720)",
                                               "shader.Bind(progs/deinterleave)",
                                               "uniform.Update(PostProcess_Deinterleave,0,0)",
                                               "state.SetActiveTextureUnit(2)",
                                               "state.BindTexture(2)",
                                               "state.SetActiveTextureUnit(1)",
                                               "state.BindTexture(3)",
                                               "state.SetActiveTextureUnit(0)",
                                               "state.BindTexture(" + std::to_string(currentHandle) + ")",
                                               "state.EnableBlend(0)",
                                               "draw",
                                               "state.UnbindRenderTarget"};
    EXPECT_EQ(Calls(), expected);
    cUniformBufferDeinterleaveParams params;
    std::memcpy(&params, Block("PostProcess_Deinterleave").data(), sizeof(params));
    // This is the fourth frame, of parity 0. The fractions are input over output size: 640 / 1280
    // = 0.5 and 720 / 720 = 1.
    EXPECT_EQ(params.uEventAtFrameN, 0);
    EXPECT_FLOAT_EQ(params.uWidthFrac, 0.5f);
    EXPECT_FLOAT_EQ(params.uHeightFrac, 1.0f);

    // The next frame is of parity 1; a steady size makes no new target.
    m_rhi.log.Clear();
    EXPECT_TRUE(Frame(640, 720));
    // Only targets are checked, because Frame itself makes a texture for its input.
    EXPECT_TRUE(m_rhi.log.Matching("state.CreateRenderTarget").empty());
    std::memcpy(&params, Block("PostProcess_Deinterleave").data(), sizeof(params));
    EXPECT_EQ(params.uEventAtFrameN, 1);
}

TEST_F(DeinterleaveTest, ASizeChangeFailsTwoFramesAndAFailedProgramDrawsNothing)
{
    for (int i = 0; i < 4; ++i) {
        Frame(640, 720);
    }
    // A rebuild reads the two frames before the current one, so the first two at the new size
    // still meet a 640-wide texture. The third finds both at 320 wide. Starting from an empty
    // history takes one frame more, as the test above shows.
    EXPECT_FALSE(Frame(320, 720));
    EXPECT_FALSE(Frame(320, 720));
    EXPECT_TRUE(Frame(320, 720));

    Program("progs/deinterleave")->m_bError = true;
    m_rhi.log.Clear();
    EXPECT_FALSE(Frame(320, 720));
    EXPECT_TRUE(m_rhi.log.Matching("draw").empty());
    // The one call allowed is the input texture that Frame makes; the pass itself must add
    // nothing.
    EXPECT_TRUE(Calls().empty() || Calls() == std::vector<std::string>{"state.Create2DTexture(1,2,320,720,1,1)"});
    Program("progs/deinterleave")->m_bError = false;
}

TEST_F(DeinterleaveTest, FiftyFullSizeFramesInARowEmptyTheHistoryOnce)
{
    for (int i = 0; i < 4; ++i) {
        Frame(640, 720);
    }
    ASSERT_TRUE(DeinterleaveHistory_IsComplete());
    // A full-size frame is never rebuilt, but the history outlasts 49 of them, so a short spell at
    // full size does not throw it away.
    for (int i = 0; i < 49; ++i) {
        EXPECT_FALSE(Frame(1280, 720));
    }
    EXPECT_TRUE(DeinterleaveHistory_IsComplete());
    EXPECT_FALSE(Frame(1280, 720)); // the 50th
    EXPECT_FALSE(DeinterleaveHistory_IsComplete());
    EXPECT_EQ(DeinterleaveHistory_Get().slots[0].textures[0].RefType(), nullptr);

    // Counting goes on (no second emptying is due); a reduced frame starts the count afresh, and
    // the next run of fifty empties the history again.
    auto* deinterleave = static_cast<zadRenderPostProcessDeinterleaveLocal*>(zadRender::cPostProcessDeinterleave);
    // The counter is not set back by the emptying: 50 + 60 = 110. The history is emptied when the
    // count reaches fifty, not on each full-size frame after that.
    for (int i = 0; i < 60; ++i) {
        Frame(1280, 720);
    }
    EXPECT_EQ(deinterleave->m_fullSizeFrames, 110);
    // Reduced frames set the counter to 0 and put textures into the history again, so the checks
    // below have something to see disappear.
    for (int i = 0; i < 3; ++i) {
        Frame(640, 720);
    }
    EXPECT_EQ(deinterleave->m_fullSizeFrames, 0);
    // 49 frames leave the texture in place; the single frame after the check is the fiftieth and
    // drops it.
    for (int i = 0; i < 49; ++i) {
        Frame(1280, 720);
    }
    EXPECT_NE(DeinterleaveHistory_Get().slots[1].textures[0].RefType(), nullptr);
    Frame(1280, 720);
    EXPECT_EQ(DeinterleaveHistory_Get().slots[1].textures[0].RefType(), nullptr);
}

TEST_F(DeinterleaveTest, ARestartOrResetEmptiesTheHistory)
{
    for (int i = 0; i < 4; ++i) {
        Frame(640, 720);
    }
    ASSERT_TRUE(DeinterleaveHistory_IsComplete());
    // The restart reaches the history through the render delegate table, as in the running
    // program, and not by a direct call.
    zadDelegateTable::GetRender().Execute("OnRestart");
    EXPECT_FALSE(DeinterleaveHistory_IsComplete());
    // IsComplete turns false as soon as one texture is missing, so all four are checked for being
    // released.
    for (const zadDeinterleaveHistory::Slot& slot : DeinterleaveHistory_Get().slots) {
        EXPECT_EQ(slot.textures[0].RefType(), nullptr);
        EXPECT_EQ(slot.textures[1].RefType(), nullptr);
    }
    // After the restart the first three frames rebuild nothing.
    EXPECT_FALSE(Frame(640, 720));
    EXPECT_FALSE(Frame(640, 720));
    EXPECT_FALSE(Frame(640, 720));
    // Four frames in a row are needed again, just as after the start.
    EXPECT_TRUE(Frame(640, 720));
    // Reset empties the history directly, without the delegate.
    zadRender::cPostProcessDeinterleave->Reset();
    EXPECT_FALSE(DeinterleaveHistory_IsComplete());
}

} // namespace
