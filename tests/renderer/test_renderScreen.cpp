// ctest-process: shared
// The virtual 2-D screen on a recording renderer: the 4:3 margins exactly as the game was laid
// out with them (ox = 80 on 16:9 with a 640-wide screen), the projection SetVirtualScreen sets,
// window -> screen mapping, rectangles fitted into the 4:3 area, and the quads the draw
// operations queue.
#include "renderer/renderScreen.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one AddQuad call received, without its z. The field order matters, because the recorder
// fills it by position.
struct Quad {
    float x, y, width, height, s0, t0, s1, t1;
    uint8 rgba[4];
};

// Stands in for the device renderer: it hands out a viewport the test chooses and keeps the
// projection and quads it is given, so the screen code can be checked by numbers alone.
class ScreenRenderer : public zadRenderer {
public:
    zadViewport GetViewport() override { return viewport; }
    void SetOrtho(float left, float top, float right, float bottom) override { ortho = {left, top, right, bottom}; }
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]) override
    {
        quads.push_back(Quad{x, y, width, height, s0, t0, s1, t1, {rgba[0], rgba[1], rgba[2], rgba[3]}});
        // A quad adds four vertices. They stay pending until DrawTriangles resets the count, so
        // the screen code sees queued geometry as it would with a real renderer.
        pending += 4;
    }
    int32 GetPendingVertexCount() override { return pending; }
    void DrawTriangles() override
    {
        ++draws;
        pending = 0;
    }

    zadViewport viewport{0, 0, 1024, 768};
    // Left, top, right, bottom of the latest SetOrtho call; empty until there has been one.
    std::vector<float> ortho;
    std::vector<Quad> quads;
    int32 pending = 0;
    int draws = 0;
};

// Makes the recorder the global renderer for the length of a test and puts the old one back
// afterwards.
class RenderScreen : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = zadRender::cRenderer;
        zadRender::cRenderer = &m_renderer;
        // The device size, 256 x 128, differs from the picture size, 200 x 100, so a test can tell
        // which of the two an operation uses.
        m_texture.m_width = 256;
        m_texture.m_height = 128;
        m_texture.m_pictureWidth = 200;
        m_texture.m_pictureHeight = 100;
    }
    void TearDown() override { zadRender::cRenderer = m_saved; }

    void Viewport(int32 width, int32 height) { m_renderer.viewport = zadViewport{0, 0, width, height}; }

    ScreenRenderer m_renderer;
    zadRenderer* m_saved = nullptr;
    zadRenderScreenLocal m_screen;
    zadTextureRenderResource m_texture;
};

void ExpectNear4(const std::vector<float>& got, float a, float b, float c, float d)
{
    // Stops this helper before it indexes a vector that was never filled by SetOrtho.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], a, 1e-3f);
    EXPECT_NEAR(got[1], b, 1e-3f);
    EXPECT_NEAR(got[2], c, 1e-3f);
    EXPECT_NEAR(got[3], d, 1e-3f);
}

TEST_F(RenderScreen, MarginsAndProjectionOfTheFourByThreeTest)
{
    struct Case {
        int32 width, height;
        bool stretch;
        float W, H;
        int32 ratio;
        float left, top, right, bottom;
    };
    // The ratio is width / height in 16.16 fixed point, rounded down: 1920 / 1080 * 65536 =
    // 116508.4 gives 116508. On a wider viewport ox = W * (1 - k) / 2, so 640 * 0.249997 / 2 =
    // 79.999; the lost fraction is why it is not exactly 80.
    const Case cases[] = {
        {1024, 768, false, 640, 480, 87381, 0, 0, 640, 480},               // exactly 4:3
        {1920, 1080, false, 640, 480, 116508, -79.999f, 0, 719.999f, 480}, // ox = 80, not 106.67
        {1280, 1024, false, 640, 480, 81920, 0, -48, 640, 528},            // oy = 48, not 16
        {1024, 1024, false, 640, 480, 65536, 0, 0, 640, 480},              // square: m = 480
        {1024, 770, false, 640, 480, 87154, 0, -59.530f, 640, 539.530f},   // just below 4:3: k = 1 / a
        {1920, 1080, false, 1280, 960, 116508, -159.998f, 0, 1439.998f, 960},
        {1920, 1080, true, 640, 480, 116508, 0, 0, 640, 480}, // stretched: no margins
        {0, 0, false, 640, 480, 87381, 0, 0, 640, 480},       // no viewport: none either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.stretch ? " stretch" : ""));
        Viewport(c.width, c.height);
        EXPECT_EQ(Render_ComputeScreenMargins(c.width, c.height, c.W, c.H).ratio, c.ratio);
        m_screen.SetVirtualScreen(c.stretch, c.W, c.H);
        ExpectNear4(m_renderer.ortho, c.left, c.top, c.right, c.bottom);
    }
    const zadScreenMargins wide = Render_ComputeScreenMargins(1920, 1080, 640, 480);
    EXPECT_NEAR(wide.k, 0.750003f, 1e-6f);
    EXPECT_NEAR(wide.ox, 79.999f, 1e-3f);
    const zadScreenMargins narrow = Render_ComputeScreenMargins(1280, 1024, 640, 480);
    // 1280 / 1024 is 1.25, so k = 1 / 1.25 = 0.8 and oy = 480 * (1 - 0.8) / 2 = 48.
    EXPECT_FLOAT_EQ(narrow.k, 0.8f);
    EXPECT_FLOAT_EQ(narrow.oy, 48.0f);
}

TEST_F(RenderScreen, WindowToScreenIsTheInverseOfTheProjection)
{
    Viewport(1920, 1080);
    m_screen.SetVirtualScreen(false, 640, 480);
    struct Case {
        float px, py;
        bool aspect;
        float x, y;
    };
    // With aspect the window maps to the projected area including its margins, so the window's
    // centre gives 320, 240. Without it the window maps to the plain 640 x 480: 480 / 1920 * 640 =
    // 160.
    const Case cases[] = {
        {0, 0, true, -79.999f, 0}, {1920, 1080, true, 719.999f, 480}, {960, 540, true, 320, 240},
        {0, 0, false, 0, 0},       {1920, 1080, false, 640, 480},     {480, 270, false, 160, 120},
    };
    for (const Case& c : cases) {
        float x = c.px, y = c.py;
        m_screen.WindowToScreen(&x, &y, c.aspect);
        EXPECT_NEAR(x, c.x, 1e-3f) << c.px << "," << c.py << " aspect " << c.aspect;
        EXPECT_NEAR(y, c.y, 1e-3f) << c.px << "," << c.py << " aspect " << c.aspect;
    }
    // Narrower: the top margin.
    Viewport(1280, 1024);
    // SetVirtualScreen is not called again after the viewport changed, so the mapping must take
    // its margins from the current viewport and not from stored ones.
    float x = 640, y = 0;
    m_screen.WindowToScreen(&x, &y, true);
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(y, -48.0f);
    // Without a viewport the point is left alone.
    Viewport(0, 0);
    x = 5, y = 6;
    m_screen.WindowToScreen(&x, &y, true);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 6.0f);
}

TEST_F(RenderScreen, AdjustRectForAspectFitsTheStretchedRectIntoTheCentre)
{
    m_screen.SetVirtualScreen(false, 640, 480);
    struct Case {
        int32 width, height;
        float in[4], out[4];
    };
    // On a wide viewport x becomes x * k + ox and the width is scaled by k: 320 * 0.75 + 80 = 320
    // and 100 * 0.75 = 75, with y and height untouched. On a narrow one the same happens
    // vertically: 480 * 0.8 = 384, starting at 48.
    const Case cases[] = {
        {1920, 1080, {0, 0, 640, 480}, {79.999f, 0, 480.002f, 480}},
        {1920, 1080, {320, 10, 100, 50}, {320.0f, 10, 75.0003f, 50}},
        {1280, 1024, {0, 0, 640, 480}, {0, 48, 640, 384}},
        {1024, 768, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        Viewport(c.width, c.height);
        // The call changes its arguments in place, so it works on a copy of the case.
        float r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        m_screen.AdjustRectForAspect(&r[0], &r[1], &r[2], &r[3]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(r[i], c.out[i], 1e-3f) << c.width << "x" << c.height << " [" << i << "]";
        }
    }
}

TEST_F(RenderScreen, DrawOperationsQueueOneQuadEach)
{
    Viewport(1920, 1080);
    m_screen.SetVirtualScreen(false, 640, 480);
    const uint8 red[4] = {255, 0, 0, 128};

    m_screen.DrawTexture(&m_texture, 10, 20, red, 0, -1); // device size
    m_screen.DrawTextureWhite(&m_texture, 1, 2, 30, 40);
    m_screen.DrawTextureFullscreen(&m_texture, 0, 0, 640, 480, red);
    m_screen.DrawTextureTiled(&m_texture, 0, 0, 512, 64, red);
    // A null texture is skipped, so five calls leave four quads.
    m_screen.DrawTexture(nullptr, 0, 0, red, 1, 1);
    ASSERT_EQ(m_renderer.quads.size(), 4u);
    EXPECT_EQ(m_renderer.draws, 4) << "each quad is drawn at once";

    const Quad& a = m_renderer.quads[0];
    // The sizes 0 and -1 passed above are both replaced by the texture's device size, 256 x 128.
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.width, a.height, a.s0, a.t0, a.s1, a.t1}),
              (std::vector<float>{10, 20, 256, 128, 0, 0, 1, 1}));
    EXPECT_EQ(a.rgba[3], 128);
    const Quad& b = m_renderer.quads[1];
    EXPECT_EQ((std::vector<float>{b.x, b.y, b.width, b.height}), (std::vector<float>{1, 2, 30, 40}));
    // A byte is at most 255, so this sum is only reached when all four are 255: opaque white.
    EXPECT_EQ(b.rgba[0] + b.rgba[1] + b.rgba[2] + b.rgba[3], 4 * 255);
    const Quad& c = m_renderer.quads[2];
    EXPECT_NEAR(c.x, -79.999f, 1e-3f);
    EXPECT_NEAR(c.width, 799.998f, 1e-3f) << "the whole viewport under the projection";
    EXPECT_EQ(c.height, 480.0f);
    const Quad& d = m_renderer.quads[3];
    // Tiling comes from texture coordinates over the device size: 512 / 256 = 2 repeats across and
    // 64 / 128 = 0.5 down.
    EXPECT_EQ((std::vector<float>{d.s0, d.t0, d.s1, d.t1}), (std::vector<float>{0, 0, 2, 0.5f}));
}

TEST_F(RenderScreen, PointsInTexturesIncludeTheirBounds)
{
    // The picture size (200 x 100) counts, not the device size.
    EXPECT_TRUE(m_screen.IsPointInTexture(&m_texture, 10, 20, 210, 120));
    // Both corners count as inside: 10, 20 itself and 10 + 200, 20 + 100. One step past any edge
    // is outside, while the device width would have reached 266.
    EXPECT_TRUE(m_screen.IsPointInTexture(&m_texture, 10, 20, 10, 20));
    EXPECT_FALSE(m_screen.IsPointInTexture(&m_texture, 10, 20, 211, 120));
    EXPECT_FALSE(m_screen.IsPointInTexture(&m_texture, 10, 20, 210, 121));
    EXPECT_FALSE(m_screen.IsPointInTexture(&m_texture, 10, 20, 9, 50));
    EXPECT_FALSE(m_screen.IsPointInTexture(nullptr, 0, 0, 0, 0));
}

} // namespace
