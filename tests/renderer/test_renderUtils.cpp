// ctest-process: shared
// The screen quads and render-target utilities on the recording RHI: the 2-D matrices in the
// RenderView block, fitted and zero-sized quads, the texture-row flip, fades, scissor conversion,
// the persistent full-screen quad, the copy into a texture and the brightness quads.
#include "renderer/renderUtils.h"

#include "core/cvar.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderTargetCache.h"
#include "renderer/renderer.h"
#include "support/screenPassFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Draws through the render utilities on fake devices and checks the results in three places: the
// vertices left in the immediate batch, the matrices in the RenderView block and the calls in the
// shared log. The fixture puts its fake context, state and shader manager behind the zadRHI
// globals, so the utilities reach them with no real device. Where a test compares logged calls, it
// first does its setup, then clears the log, then calls the utility. The batch outlives a single
// draw, so quads are read back from its end or from a vertex count taken beforehand.
extern zadCvar r_brightness;

namespace {

// The origin is a plain flag that a test may flip between draws, so one context serves both
// texture-row orders.
class BottomLeftContext final : public zadTest::RecordingContext {
public:
    using RecordingContext::RecordingContext;
    bool HasBottomLeftOrigin() override { return m_bBottomLeft; }
    bool m_bBottomLeft = false;
};

// Counts maps of the buffers it hands out.
class MapCountingBuffer final : public zadRHIBuffer {
public:
    // The constructor copies count * size bytes out of data, so data must not be null. The map
    // counter is borrowed from the state that makes the buffer and must outlive every Map call.
    MapCountingBuffer(zadRHIResourceList& list, uint32 count, uint32 size, int32 usage, const void* data, int* maps)
        : zadRHIBuffer(list, count, size, usage), m_bytes(count * size), m_pMaps(maps)
    {
        m_handle = 1;
        std::memcpy(m_bytes.data(), data, m_bytes.size());
    }
    // The access, discard, length and offset arguments are ignored: the pointer is always the
    // start of m_bytes. What a caller writes through it therefore stays readable by the test.
    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override
    {
        ++*m_pMaps;
        return m_bytes.data();
    }
    std::vector<uint8> m_bytes;
    int* m_pMaps;
};

// Picks out the full-screen quad's vertex buffer by its stride alone and keeps a pointer to it.
// Another buffer of the same stride would replace m_pQuad, so a test must read the quad before
// making one.
class QuadState final : public zadTest::PassState {
public:
    using PassState::PassState;
    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override
    {
        if (stride != 28) {
            return PassState::CreateVertexBuffer(data, count, stride, usage);
        }
        // The base version is bypassed on this path, so the creation is logged here; the
        // full-screen quad test looks for exactly this text.
        m_log.AddF("state.CreateVertexBuffer(%d,%d,%d)", count, stride, usage);
        auto* buffer = new MapCountingBuffer(m_vertexBuffers, uint32(count), uint32(stride), usage, data, &m_maps);
        m_pQuad = buffer;
        return buffer;
    }
    // Counts over all the buffers this state makes, so making the quad anew does not reset it. It
    // starts at 0 in each test because the fixture is built afresh.
    int m_maps = 0;
    // Not an owning pointer: the object belongs to whoever asked for the buffer, and the pointer
    // must not be read after that owner has released it.
    MapCountingBuffer* m_pQuad = nullptr;
};

// Member order matters here. The log comes first because the fakes write to it, and m_install
// comes after the fakes so that it is destroyed before them and the globals never point at a dead
// object.
class RenderUtilsTest : public testing::Test {
protected:
    // The size given to the fake state matches m_window, so code that asks either one sees 1280 x
    // 720.
    void SetUp() override
    {
        m_state.SetWindowSize(1280, 720);
        r_brightness.Set("0");
    }
    void TearDown() override
    {
        r_brightness.Set("0");
        // No resource keeps a buffer of these fakes (the full-screen quad's among them): the next
        // test that draws the quad makes it again on its own device.
        zadRenderResource::ReleaseAll();
    }

    // The four vertices of the last quad added to the batch.
    std::vector<zadBatchedVertex> LastQuad()
    {
        // At least four vertices must be in the batch, or the pointer would start before its
        // array. The quad is copied, so later draws may grow or move the batch without spoiling
        // the result.
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        const zadBatchedVertex* v = batch.GetVertices() + batch.GetVertexCount() - 4;
        return std::vector<zadBatchedVertex>(v, v + 4);
    }
    // The pointer to member lets one function serve x, y or another float field. The search starts
    // from q[0], so the vector must not be empty.
    static float MinOf(const std::vector<zadBatchedVertex>& q, float zadBatchedVertex::*field)
    {
        float out = q[0].*field;
        for (const zadBatchedVertex& v : q) {
            out = std::fmin(out, v.*field);
        }
        return out;
    }
    static float MaxOf(const std::vector<zadBatchedVertex>& q, float zadBatchedVertex::*field)
    {
        float out = q[0].*field;
        for (const zadBatchedVertex& v : q) {
            out = std::fmax(out, v.*field);
        }
        return out;
    }
    // t of the quad's vertices at its smallest window y.
    static float TopT(const std::vector<zadBatchedVertex>& q)
    {
        // Comparing floats exactly works because top is a copy of one of these y values. The first
        // match is returned, which supposes that both top vertices share one t; -1 results only if
        // no y equals itself, as with NaN.
        const float top = MinOf(q, &zadBatchedVertex::y);
        for (const zadBatchedVertex& v : q) {
            if (v.y == top) {
                return v.t;
            }
        }
        return -1.0f;
    }

    zadTest::RHICallLog m_log;
    BottomLeftContext m_ctx{m_log};
    QuadState m_state{m_log};
    zadTest::PassShaders m_shaders{m_log};
    struct Install {
        zadRHIContext* ctx;
        zadRHIState* state;
        zadRHIShaderManager* shaders;
        // The initialiser list saves the old globals before the body overwrites them; the
        // destructor puts those same three back.
        Install(zadRHIContext* c, zadRHIState* s, zadRHIShaderManager* m)
            : ctx(zadRHI::cCtx), state(zadRHI::cState), shaders(zadRHI::cShaders)
        {
            zadRHI::cCtx = c;
            zadRHI::cState = s;
            zadRHI::cShaders = m;
        }
        ~Install()
        {
            zadRHI::cCtx = ctx;
            zadRHI::cState = state;
            zadRHI::cShaders = shaders;
        }
    } m_install{&m_ctx, &m_state, &m_shaders};
    // Built after m_install and destroyed before it, so the fake device is in place for the whole
    // life of this object and of m_view.
    zadTest::ScopedWindowSize m_window{1280, 720};
    zadTest::ScopedRenderViewBlock m_view;
};

// (x, y) as a row vector through the model-view then the projection matrix of the block.
void ToClip(const float* block, float x, float y, float out[2])
{
    // The block starts with the 16 floats of the projection, followed by the 16 of the model-view;
    // element (row, column) lies at row * 4 + column.
    const float* p = block;
    const float* mv = block + 16;
    float v[4];
    for (int j = 0; j < 4; ++j) {
        // The point has z 0 and w 1, so row 2 drops out and row 3, the translation, is added
        // whole.
        v[j] = x * mv[0 * 4 + j] + y * mv[1 * 4 + j] + mv[3 * 4 + j];
    }
    // Nothing is divided by w, so the result is a clip corner only for matrices that leave w at 1,
    // as the orthographic ones here do.
    for (int j = 0; j < 2; ++j) {
        out[j] = v[0] * p[0 * 4 + j] + v[1] * p[1 * 4 + j] + v[2] * p[2 * 4 + j] + v[3] * p[3 * 4 + j];
    }
}

TEST_F(RenderUtilsTest, OrthoMapsTheWindowCornersToClipCornersWithAnIdentityProjection)
{
    // Without this the identity check below could pass on a projection left from before; now it
    // shows that Render_SetOrtho writes the projection itself.
    Render_LoadProjectionMatrix(Render_OrthoMatrix(0, 0, 2, 2)); // not the identity
    Render_SetOrtho(0.0f, 0.0f, 800.0f, 600.0f);
    const float* block = m_view.Floats();
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
        EXPECT_EQ(block[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    }
    float clip[2];
    ToClip(block, 0.0f, 0.0f, clip);
    EXPECT_FLOAT_EQ(clip[0], -1.0f);
    EXPECT_FLOAT_EQ(clip[1], 1.0f);
    ToClip(block, 800.0f, 600.0f, clip);
    EXPECT_FLOAT_EQ(clip[0], 1.0f);
    EXPECT_FLOAT_EQ(clip[1], -1.0f);
    EXPECT_EQ(block[16 + 10], -1.0f); // z negated

    // The viewport form takes the RHI viewport's size and stays after the call.
    m_state.SetViewport(0, 0, 320, 200);
    // The viewport is now smaller than the 1280 x 720 window, so (320, 200) lands on the far clip
    // corner only if the size came from the viewport.
    Render_SetOrthoToViewport();
    ToClip(m_view.Floats(), 320.0f, 200.0f, clip);
    EXPECT_FLOAT_EQ(clip[0], 1.0f);
    EXPECT_FLOAT_EQ(clip[1], -1.0f);
}

TEST(RenderUtilsFit, FittedRectanglesAreTheLargestCentredOnesOfTheAspect)
{
    struct Case {
        float windowWidth, windowHeight, aspectWidth, aspectHeight;
        zadFittedRect expected;
    };
    // The smaller of the two scales wins and the rest is split evenly. For 1280 x 1024 at 16:9 the
    // scales are 1280 / 16 = 80 and 1024 / 9, about 113.8; 80 gives 1280 x 720, and (1024 - 720) /
    // 2 = 152 is the top bar. For 2560 x 1080 the height decides: 1080 / 9 = 120 gives a width of
    // 1920 and side bars of 320.
    const Case cases[] = {
        {1280, 1024, 16, 9, {0, 152, 1280, 720}},  // letterbox
        {2560, 1080, 16, 9, {320, 0, 1920, 1080}}, // pillarbox
        {1280, 720, 16, 9, {0, 0, 1280, 720}},     // same aspect: the window
        {800, 600, 1, 1, {100, 0, 600, 600}},      // square picture
        {600, 800, 4, 3, {0, 175, 600, 450}},      // portrait window
    };
    for (const Case& c : cases) {
        const zadFittedRect r = Render_FitRect(c.windowWidth, c.windowHeight, c.aspectWidth, c.aspectHeight);
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(r.width, c.expected.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_FLOAT_EQ(r.height, c.expected.height) << c.windowWidth << "x" << c.windowHeight;
    }
}

TEST_F(RenderUtilsTest, TheFittedQuadIsDrawnUnflippedInTheWindow)
{
    // Overrides the fixture's window size for this test only; the picture then spans y from 152 to
    // 152 + 720 = 872.
    zadTest::ScopedWindowSize window(1280, 1024);
    m_state.SetViewport(0, 0, 1280, 1024);
    m_log.Clear();
    Render_DrawFittedQuad(16.0f, 9.0f);
    const std::vector<zadBatchedVertex> q = LastQuad();
    EXPECT_EQ(MinOf(q, &zadBatchedVertex::y), 152.0f);
    EXPECT_EQ(MaxOf(q, &zadBatchedVertex::y), 872.0f);
    EXPECT_EQ(MaxOf(q, &zadBatchedVertex::x), 1280.0f);
    EXPECT_EQ(TopT(q), 0.0f);
    EXPECT_EQ(m_log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
    EXPECT_TRUE(m_log.Matching("state.Enable").empty()); // no render-state change
}

TEST_F(RenderUtilsTest, ScreenQuadsTakeTheWindowSizeForZeroAndLeaveTheirStateBehind)
{
    const uint8 colour[4] = {1, 2, 3, 4};
    Render_LoadModelViewMatrix(Render_OrthoMatrix(0, 0, 10, 10));
    // All 32 floats are kept, so the later comparison covers the projection as well as the
    // model-view.
    const std::vector<float> before(m_view.Floats(), m_view.Floats() + 32);
    m_log.Clear();
    // A zero width or height means the window's, while the offset still applies: x runs from 10 to
    // 10 + 1280 = 1290 and y from 20 to 20 + 720 = 740, past the window's edges.
    Render_DrawScreenQuad(10.0f, 20.0f, 0.0f, 0.0f, colour);
    const std::vector<zadBatchedVertex> q = LastQuad();
    EXPECT_EQ(MinOf(q, &zadBatchedVertex::x), 10.0f);
    EXPECT_EQ(MinOf(q, &zadBatchedVertex::y), 20.0f);
    EXPECT_EQ(MaxOf(q, &zadBatchedVertex::x), 1290.0f);
    EXPECT_EQ(MaxOf(q, &zadBatchedVertex::y), 740.0f);
    EXPECT_EQ(q[0].a, 4);
    // The caller's matrices are back.
    EXPECT_EQ(std::vector<float>(m_view.Floats(), m_view.Floats() + 32), before);
    const std::vector<std::string> expected = {"state.EnableScissorTest(0)", "state.ResetScissorRect",
                                               "state.SetViewportToWindow",  "state.EnableDepthTest(0)",
                                               "state.SetDepthMask(0)",      "state.EnableCull(0)"};
    std::vector<std::string> calls;
    // Buffer creations and the draw itself are left out, so that only the state changes around the
    // quad are compared.
    for (const std::string& call : m_log.Calls()) {
        if (call.rfind("state.", 0) == 0 && call.rfind("state.Create", 0) != 0 &&
            call != "state.DrawIndexedVertexBuffer") {
            calls.push_back(call);
        }
    }
    // Asserted rather than expected, because the range of six below would otherwise run past the
    // end. The extra one is the call after them that turns depth writes back on.
    ASSERT_GE(calls.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), expected);
    EXPECT_EQ(calls.back(), "state.SetDepthMask(1)");
}

TEST_F(RenderUtilsTest, QuadTextureRowsFollowTheDeviceOriginAndViewportQuadsLeaveDepthWritesOff)
{
    for (bool bottomLeft : {true, false}) {
        m_ctx.m_bBottomLeft = bottomLeft;
        m_state.SetViewport(0, 0, 640, 360);
        m_log.Clear();
        Render_DrawViewportQuad();
        const std::vector<zadBatchedVertex> q = LastQuad();
        // Window y grows downwards, so the smallest y is the top edge. With a bottom-left origin
        // the top row of the texture is at t = 1, otherwise at t = 0.
        EXPECT_EQ(TopT(q), bottomLeft ? 1.0f : 0.0f);
        EXPECT_EQ(MaxOf(q, &zadBatchedVertex::x), 640.0f);
        EXPECT_EQ(MaxOf(q, &zadBatchedVertex::y), 360.0f);
        EXPECT_EQ(m_log.Matching("state.SetDepthMask").back(), "state.SetDepthMask(0)");

        const uint8 white[4] = {255, 255, 255, 255};
        Render_DrawScreenQuad(0, 0, 0, 0, white);
        EXPECT_EQ(TopT(LastQuad()), bottomLeft ? 1.0f : 0.0f);
    }
}

// The product is truncated, not rounded: 0.5 * 255 = 127.5 gives 127. 1.5 gives 382.5 and is held
// at 255. NaN must end as 0, since converting it to an integer has no defined result in C++.
TEST_F(RenderUtilsTest, FadeAlphaIsTheOpacityTimes255Clamped)
{
    const struct {
        float opacity;
        int alpha;
    } cases[] = {{0.5f, 127}, {1.0f, 255}, {1.5f, 255}, {-0.2f, 0}, {0.0f, 0}, {NAN, 0}};
    for (const auto& c : cases) {
        Render_DrawScreenFade(c.opacity);
        const std::vector<zadBatchedVertex> q = LastQuad();
        EXPECT_EQ(q[0].a, c.alpha) << c.opacity;
        EXPECT_EQ(q[0].r + q[0].g + q[0].b, 0);
    }
}

TEST_F(RenderUtilsTest, ScissorRectanglesGrowByOnePixelAndTurnBottomUp)
{
    m_state.SetViewport(0, 0, 1280, 720);
    m_log.Clear();
    // Each edge moves out by one pixel: x is 10 - 1 = 9, the width 100 + 2 = 102 and the height
    // 200 + 2 = 202. Measured from the bottom, y is 720 - 220 - 1 = 499.
    Render_SetScissorRect(10, 20, 110, 220);
    Render_SetScissorRect(0, 0, 1280, 720); // the window: cut at 0, one pixel over its far edges
    // The far edges lie before the near ones, so width and height are held at 0 rather than going
    // negative; the position is still worked out, as 50 - 1 = 49 and 720 - 10 - 1 = 709.
    Render_SetScissorRect(50, 40, 20, 10);  // reversed: empty
    EXPECT_EQ(m_log.Matching("state.SetScissorRect"),
              (std::vector<std::string>{"state.SetScissorRect(9,499,102,202)", "state.SetScissorRect(0,0,1281,721)",
                                        "state.SetScissorRect(49,709,0,0)"}));

    // Viewport-relative: the origin is added and the sums truncated.
    m_state.SetViewport(100, 50, 640, 480);
    m_log.Clear();
    // 100 + 20.9 is cut to 120, hence the width 120 - 110 + 2 = 12. The viewport's far edge is 50
    // + 480 = 530, so y is 530 - 80 - 1 = 449.
    const float rect[4] = {10.0f, 10.0f, 20.9f, 30.0f};
    Render_SetViewportScissor(rect);
    // Render_SetScissorRect (110, 60, 120, 80): x 109, width 12, height 22, y over the viewport's top.
    EXPECT_EQ(m_log.Matching("state.SetScissorRect"), std::vector<std::string>{"state.SetScissorRect(109,449,12,22)"});

    // Edges beyond any integer (a record's rectangle still empty, or one around everything) are
    // held at 2^24 pixels: the empty one stays empty, the huge one starts at the origin and still
    // covers the viewport.
    m_log.Clear();
    // With the edges held at 16777216, x is 16777216 - 1 and y is 530 + 16777216 - 1 = 16777745.
    // For the huge rectangle x and y are cut at 0, so its height is the flipped top edge, 530 +
    // 16777216 + 1 = 16777747.
    const float empty[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    const float huge[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    Render_SetViewportScissor(empty);
    Render_SetViewportScissor(huge);
    EXPECT_EQ(m_log.Matching("state.SetScissorRect"),
              (std::vector<std::string>{"state.SetScissorRect(16777215,16777745,0,0)",
                                        "state.SetScissorRect(0,0,16777217,16777747)"}));
}

TEST_F(RenderUtilsTest, TheFullscreenQuadIsMadeOnceAndRewrittenOnlyOnce)
{
    m_ctx.m_bBottomLeft = true;
    m_log.Clear();
    Render_DrawFullscreenQuad();
    EXPECT_EQ(m_log.Matching("state.CreateVertexBuffer"), std::vector<std::string>{"state.CreateVertexBuffer(4,28,1)"});
    EXPECT_EQ(m_log.Matching("state.CreateIndexBuffer"), std::vector<std::string>{"state.CreateIndexBuffer(6,2,0)"});
    ASSERT_NE(m_state.m_pQuad, nullptr);
    // The first draw hands its vertices over at creation, so no map is needed yet.
    EXPECT_EQ(m_state.m_maps, 0);
    const std::vector<std::string> draws = m_log.Matching("state.DrawIndexedVertexBuffer");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find(",4,0,0)"), std::string::npos) << draws[0]; // 4 attributes, whole buffer
    EXPECT_EQ(m_log.Matching("state.SetDepthMask").back(), "state.SetDepthMask(1)");

    // The vertices: corners in window pixels, t flipped for the bottom-left origin, corner index.
    zadFullscreenQuadVertex v[4];
    // The raw bytes are read as vertices, which needs zadFullscreenQuadVertex to have the same
    // 28-byte size as the buffer's stride.
    std::memcpy(v, m_state.m_pQuad->m_bytes.data(), sizeof(v));
    EXPECT_EQ(v[3].x, 1280.0f);
    EXPECT_EQ(v[3].y, 720.0f);
    EXPECT_EQ(v[0].t, 1.0f);
    EXPECT_EQ(v[2].t, 0.0f);
    EXPECT_EQ(v[1].s, 1.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].corner, i);
        EXPECT_EQ(v[i].a, 255);
    }

    // The process rewrites the vertices once, at its second draw of the quad (which an earlier
    // test may have made), and never again, however often the quad is made anew.
    m_log.Clear();
    Render_DrawFullscreenQuad();
    const int rewrites = m_state.m_maps;
    // Either 0 or 1 is right, depending on whether an earlier test has used up the single rewrite.
    // The draws below must then leave the count where it is.
    EXPECT_LE(rewrites, 1);
    Render_DrawFullscreenQuad();
    Render_DrawFullscreenQuad();
    EXPECT_TRUE(m_log.Matching("state.Create").empty());
    EXPECT_EQ(m_state.m_maps, rewrites);
    zadFullscreenQuadVertex rewritten[4];
    std::memcpy(rewritten, m_state.m_pQuad->m_bytes.data(), sizeof(rewritten));
    EXPECT_EQ(std::memcmp(rewritten, v, sizeof(v)), 0) << "the vertices were rewritten with others";
}

TEST_F(RenderUtilsTest, RenderTargetsAreBoundClearedAndCoveredByViewportAndScissor)
{
    // Fetched before the log is cleared, because the whole log is compared below and one extra
    // call, such as the target's creation, would fail the test.
    zadRHIRenderTarget* target = RTCache_GetRenderTarget(200, 100, RCLEAR_COLOR);
    m_log.Clear();
    Render_SetRenderTarget(target, 0.25f, 0.5f, 0.75f, 1.0f);
    const std::vector<std::string> calls = m_log.Calls();
    // The target is bound before it is cleared, and the clear takes the flags the target was made
    // with, here colour only. The scissor is the exact 200 x 100, without the one-pixel growth of
    // Render_SetScissorRect.
    const std::vector<std::string> expected = {
        "state.BindRenderTarget(t1,15)",  "state.SetClearColor(0.25,0.5,0.75,1)", "state.Clear(1)",
        "state.SetViewport(0,0,200,100)", "state.EnableScissorTest(1)",           "state.SetScissorRect(0,0,200,100)"};
    EXPECT_EQ(calls, expected);
}

TEST_F(RenderUtilsTest, CopyingATargetDrawsItsColourIntoTheTextureThroughACachedTarget)
{
    zadRHIRenderTarget* source = RTCache_GetRenderTarget(64, 32, RCLEAR_COLOR);
    // A held entry counts as in use, so the cache cannot hand the source out again during the
    // copy; dest is held for the same reason.
    zadRefCountPtr<zadRHIRenderTarget> holdSource(source);
    zadRHITexture* colour = RTCache_GetTexture(64, 32, 1, RPF_RGBA8, RTF_NEAREST, RTW_CLAMP, 1);
    source->AttachColor(0, colour, RPF_RGBA8, 0);
    zadRefCountPtr<zadRHITexture> dest(RTCache_GetTexture(32, 16, 1, RPF_RGBA8, RTF_LINEAR, RTW_CLAMP, 1));
    m_log.Clear();
    Render_CopyRenderTargetToTexture(source, dest.RefType()->Get2DTexture());
    const std::vector<std::string> calls = m_log.Calls();
    // Gives the index of the first equal call, or -1. Since bindDefault must be at least 0 and
    // each later index greater than the one before, the chain proves that the calls are present as
    // well as in order.
    auto at = [&](const std::string& call) {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == call) {
                return int(i);
            }
        }
        return -1;
    };
    const int bindDefault = at("shaders.BindDefaultShader");
    const int attach = at("t2.AttachColor(0,tex2,1,0)");
    const int bind = at("state.BindRenderTarget(t2,15)");
    const int texture = at("state.BindTexture(1)");
    const int viewport = at("state.SetViewport(0,0,32,16)");
    const int unbind = at("state.UnbindRenderTarget");
    EXPECT_GE(bindDefault, 0);
    EXPECT_GT(attach, bindDefault);
    EXPECT_GT(bind, attach);
    EXPECT_GT(viewport, bind);
    EXPECT_GT(texture, viewport);
    EXPECT_GT(unbind, texture);
    EXPECT_EQ(m_log.Matching("state.DrawIndexedVertexBuffer").size(), 1u);
    // Only the presence of these two calls is checked, not their place in the sequence.
    EXPECT_EQ(at("state.EnableBlend(0)") >= 0 && at("state.EnableMultisample(0)") >= 0, true);
    // The cache keeps the target; nobody else holds it.
    EXPECT_EQ(m_state.m_renderTargets.Next()->Owner()->m_refCount.load() >= 1, true);
}

TEST_F(RenderUtilsTest, BrightnessDrawsOneQuadUpToOneAndTwoAboveWithClampedValues)
{
    // The first quad carries the value up to 1 and the second the part above 1, each times 255 and
    // truncated. For 1.5 that is 255, then 0.5 * 255 = 127.5, cut to 127; at exactly 1 nothing is
    // left over and no second quad is drawn.
    const struct {
        const char* value;
        std::vector<int> quads;
    } cases[] = {{"0", {0}}, {"0.5", {127}}, {"1", {255}}, {"1.5", {255, 127}}, {"2", {255, 255}}};
    for (const auto& c : cases) {
        r_brightness.Set(c.value);
        m_log.Clear();
        Render_ApplyBrightness();
        std::vector<int> drawn;
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        const size_t draws = m_log.Matching("state.DrawIndexedVertexBuffer").size();
        ASSERT_EQ(draws, c.quads.size()) << c.value;
        for (size_t k = 0; k < draws; ++k) {
            // Steps back from the end of the batch to the first vertex of quad k: with two draws
            // the offsets are 8 and then 4.
            const zadBatchedVertex& v = batch.GetVertices()[batch.GetVertexCount() - 4 * (draws - k)];
            drawn.push_back(v.r);
            EXPECT_EQ(v.r, v.b);
            EXPECT_EQ(v.a, 255);
        }
        EXPECT_EQ(drawn, c.quads) << c.value;
        // Two calls are expected in every case, so a second quad adds no blend change of its own.
        EXPECT_EQ(m_log.Matching("state.SetBlendFunc"),
                  (std::vector<std::string>{"state.SetBlendFunc(2,1,0,0)", "state.SetBlendFunc(4,5,0,0)"}));
    }
    // Out-of-range values reach the pass only by a silent set: they act as the bounds.
    const struct {
        const char* value;
        std::vector<int> quads;
    } outside[] = {{"-1", {0}}, {"3", {255, 255}}, {"nan", {0}}};
    for (const auto& c : outside) {
        r_brightness.SetSilent(c.value);
        // Here the quads are counted by the vertices added, four each, so the batch must not be
        // emptied during the call. The same count then locates the first new vertex.
        const uint32 before = Render_GetImmediateBatch().GetVertexCount();
        m_log.Clear();
        Render_ApplyBrightness();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        ASSERT_EQ(batch.GetVertexCount() - before, 4 * c.quads.size()) << c.value;
        for (size_t k = 0; k < c.quads.size(); ++k) {
            EXPECT_EQ(batch.GetVertices()[before + 4 * k].r, c.quads[k]) << c.value;
        }
    }
}

} // namespace
