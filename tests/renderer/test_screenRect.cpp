// ctest-process: shared
// Screen rectangles of boxes in a 90-degree view (near 1, far 100, 200 x 200, looking along +y):
// boxes wholly outside, wholly inside, cut by the near plane and by a side plane, around the eye,
// from eight corners, and the viewport (not the window) as the limit.
#include "renderer/renderView.h"
#include "renderer/screenRect.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ScreenRect : public testing::Test {
protected:
    void SetUp() override
    {
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_app.m_width = 200;
        m_app.m_height = 200;
        m_view.SetViewport(200, 200);
        m_view.SetFov(90.0f);
        m_view.m_zNear = 1.0f;
        m_view.m_zFar = 100.0f;
        m_view.SetupMatrices();
        m_view.UpdateFrustum();
    }
    void TearDown() override { zadPlatform::cApp = m_saved; }

    zadScreenRect Project(const zadBBox& box)
    {
        zadScreenRect out;
        Render_ProjectBoxToScreenRect(out, m_view, box);
        return out;
    }

    RecordingApp m_app;
    zadPlatformApp* m_saved = nullptr;
    zadRenderView m_view;
};

void ExpectRect(const zadScreenRect& r, float minX, float minY, float maxX, float maxY)
{
    EXPECT_NEAR(r.minX, minX, 1e-2f);
    EXPECT_NEAR(r.minY, minY, 1e-2f);
    EXPECT_NEAR(r.maxX, maxX, 1e-2f);
    EXPECT_NEAR(r.maxY, maxY, 1e-2f);
}

TEST_F(ScreenRect, BoxesAgainstTheFrustum)
{
    const float n = 100.0f / 9.0f; // one unit at distance 9
    struct Case {
        const char* what;
        zadBBox box;
        float minX, minY, maxX, maxY;
    };
    const Case cases[] = {
        {"inside: the eight projected corners", {{-1, 9, -1}, {1, 11, 1}}, 100 - n, 100 - n, 100 + n, 100 + n},
        {"off centre, inside", {{2, 9, 1}, {3, 10, 2}}, 120, 100 - 2 * n, 100 + 3 * n, 90},
        // Beyond the right plane (x > y) the face is cut there and reaches the window's edge.
        {"cut by the right plane", {{0, 9, -1}, {30, 11, 1}}, 100, 100 - n, 200, 100 + n},
        {"cut by the top plane", {{-1, 9, 0}, {1, 11, 30}}, 100 - n, 0, 100 + n, 100},
        {"around the eye", {{-5, -5, -5}, {5, 5, 5}}, 0, 0, 200, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRect(Project(c.box), c.minX, c.minY, c.maxX, c.maxY);
    }
}

// Only the part in front of the near plane (y >= 1) counts, and its widest end lies on that plane:
// (80, 80, 120, 120). The cut points lie on the plane to within rounding, and one that projects
// with depth <= 0 makes the face's rectangle the whole window; either way the rectangle holds the
// outline and stays inside the window.
TEST_F(ScreenRect, BoxesCutByTheNearPlaneHoldTheirVisiblePart)
{
    const zadScreenRect r = Project(zadBBox(zadVec3(-0.2f, 0.5f, -0.2f), zadVec3(0.2f, 4, 0.2f)));
    EXPECT_LE(r.minX, 80.01f);
    EXPECT_LE(r.minY, 80.01f);
    EXPECT_GE(r.maxX, 119.99f);
    EXPECT_GE(r.maxY, 119.99f);
    EXPECT_GE(r.minX, 0.0f);
    EXPECT_GE(r.minY, 0.0f);
    EXPECT_LE(r.maxX, 200.0f);
    EXPECT_LE(r.maxY, 200.0f);
    // The near face alone (all its corners behind the near plane) adds nothing: a box wholly
    // behind the near plane is empty.
    EXPECT_TRUE(Project(zadBBox(zadVec3(-0.2f, 0.2f, -0.2f), zadVec3(0.2f, 0.9f, 0.2f))).IsEmpty());
}

TEST_F(ScreenRect, BoxesOutsideOnePlaneLeaveTheRectangleEmpty)
{
    const zadBBox outside[] = {
        {{-1, -11, -1}, {1, -9, 1}},  // behind the eye
        {{20, 9, -1}, {22, 11, 1}},   // right of the right plane
        {{-1, 9, 20}, {1, 11, 22}},   // above the top plane
        {{-1, 150, -1}, {1, 160, 1}}, // beyond the far plane
    };
    for (const zadBBox& box : outside) {
        const zadScreenRect r = Project(box);
        EXPECT_EQ(r.minX, 1e30f);
        EXPECT_EQ(r.minY, 1e30f);
        EXPECT_EQ(r.maxX, -1e30f);
        EXPECT_EQ(r.maxY, -1e30f);
        EXPECT_TRUE(r.IsEmpty());
    }
}

TEST_F(ScreenRect, InsideBoxesGiveTheBoundsOfTheirProjectedCorners)
{
    const zadBBox box(zadVec3(-3, 12, -1), zadVec3(2, 20, 4));
    zadVec3 corners[8];
    box.GetCorners(corners);
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const zadVec3& c : corners) {
        float p[3];
        m_view.ProjectPoint(p, c);
        minX = std::min(minX, p[0]);
        minY = std::min(minY, p[1]);
        maxX = std::max(maxX, p[0]);
        maxY = std::max(maxY, p[1]);
    }
    const zadScreenRect r = Project(box);
    EXPECT_EQ(r.minX, minX);
    EXPECT_EQ(r.minY, minY);
    EXPECT_EQ(r.maxX, maxX);
    EXPECT_EQ(r.maxY, maxY);
    // The same box from its eight corners in any order.
    std::reverse(corners, corners + 8);
    zadScreenRect fromCorners;
    Render_ProjectCornersToScreenRect(fromCorners, m_view, corners);
    EXPECT_EQ(fromCorners.minX, r.minX);
    EXPECT_EQ(fromCorners.maxY, r.maxY);
}

TEST_F(ScreenRect, TheViewportIsTheLimitWhateverTheWindowSize)
{
    // The viewport is 200 x 200; a window of 100 x 80 (a view scaled beyond the window) or of
    // 400 x 300 (a mirror or an inset in a larger window) changes nothing.
    const float n = 100.0f / 9.0f;
    for (const auto& [width, height] : {std::pair{100, 80}, std::pair{400, 300}}) {
        SCOPED_TRACE(testing::Message() << "window " << width << " x " << height);
        m_app.m_width = width;
        m_app.m_height = height;
        ExpectRect(Project(zadBBox(zadVec3(-5, -5, -5), zadVec3(5, 5, 5))), 0, 0, 200, 200);
        ExpectRect(Project(zadBBox(zadVec3(0, 9, -1), zadVec3(30, 11, 1))), 100, 100 - n, 200, 100 + n);
        ExpectRect(Project(zadBBox(zadVec3(-1, 9, 3), zadVec3(8, 11, 4))), 100 - n, 100 - 4 * n, 100 + 8 * n,
                   100 - 300.0f / 11.0f);
    }
}

TEST_F(ScreenRect, IntersectAndClampToLimits)
{
    zadScreenRect a;
    a.minX = -5;
    a.minY = 10;
    a.maxX = 500;
    a.maxY = 50;
    a.widthLimit = 400;
    a.heightLimit = 30;
    zadScreenRect b = a;
    b.minX = 20;
    b.maxY = 40;
    a.Intersect(b);
    EXPECT_EQ(a.minX, 20.0f);
    EXPECT_EQ(a.maxY, 40.0f);
    a.ClampToLimits();
    EXPECT_EQ(a.maxX, 400.0f);
    EXPECT_EQ(a.maxY, 30.0f);
    EXPECT_EQ(a.minY, 10.0f);
}

} // namespace
