// ctest-process: shared
// The render view without a device: projection and view rows, ProjectPoint, the frustum's
// sign rules, the frustum points, the title-view unprojection, and the "RenderView" block byte for
// byte against a golden block laid out here from the block's table, as the recording RHI
// receives it; the scoped matrices restore exactly what the block held.
#include "renderer/renderView.h"
#include "renderer/renderer.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

class RenderView : public testing::Test {
protected:
    void SetUp() override
    {
        m_app.m_width = 200;
        m_app.m_height = 200;
    }

    // A view at origin with rotation q, 90 degrees, near 1, far 100, 200 x 200.
    zadRenderView MakeView(const zadVec3& origin = zadVec3(), const zadQuat& q = zadQuat())
    {
        zadRenderView view;
        view.m_origin = origin;
        view.m_rotation = q;
        view.SetViewport(200, 200);
        view.SetFov(90.0f);
        view.m_zNear = 1.0f;
        view.m_zFar = 100.0f;
        view.SetupMatrices();
        view.UpdateFrustum();
        return view;
    }

    RecordingApp m_app;
    zadTest::RecordingRHI m_rhi;
    ScopedServices m_services{&m_app, nullptr, &m_rhi.ctx, &m_rhi.state, &m_rhi.shaders};
};

void ExpectRow(const zadMatrix& m, int32 row, float a, float b, float c, float d)
{
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_NEAR(m.m[row][0], a, 1e-6f);
    EXPECT_NEAR(m.m[row][1], b, 1e-6f);
    EXPECT_NEAR(m.m[row][2], c, 1e-6f);
    EXPECT_NEAR(m.m[row][3], d, 1e-6f);
}

TEST_F(RenderView, ProjectionAndViewRows)
{
    zadRenderView view;
    view.SetViewport(100, 100);
    view.SetFov(90.0f);
    view.m_zNear = 1.0f;
    view.m_zFar = 3.0f;
    view.m_origin = zadVec3(1.0f, 2.0f, 3.0f);
    view.SetupMatrices();
    ExpectRow(view.m_matrices.projection, 0, 1, 0, 0, 0);
    ExpectRow(view.m_matrices.projection, 1, 0, 1, 0, 0);
    ExpectRow(view.m_matrices.projection, 2, 0, 0, -2, -1);
    ExpectRow(view.m_matrices.projection, 3, 0, 0, -3, 0);
    EXPECT_NEAR(view.m_tanHalfFovY, 1.0f, 1e-6f);
    EXPECT_EQ(view.m_fovTangent, view.m_tanHalfFovY);

    // The axis change (x, y, z) -> (x, z, -y) and the translation -origin through it.
    ExpectRow(view.m_matrices.view, 0, 1, 0, 0, 0);
    ExpectRow(view.m_matrices.view, 1, 0, 0, -1, 0);
    ExpectRow(view.m_matrices.view, 2, 0, 1, 0, 0);
    ExpectRow(view.m_matrices.view, 3, -1, -3, 2, 1);
    ExpectRow(view.m_matrices.rotation, 3, 0, 0, 0, 1);
    // Heading straight along +y: the yaw matrix is a half turn about z; the eye frame too.
    ExpectRow(view.m_matrices.yaw, 0, -1, 0, 0, 0);
    ExpectRow(view.m_matrices.eye, 0, -1, 0, 0, 0);
    ExpectRow(view.m_matrices.eye, 2, 0, 0, 1, 0);

    // A turn of the view turns what it looks at: the rotated +y axis lands in the centre.
    const zadRenderView turned = MakeView(zadVec3(5.0f, 0.0f, 0.0f), zadQuat(0.7f, 0.3f, 0.2f, 0.9f));
    zadMatrix r;
    r.FromQuat(turned.m_rotation);
    const zadVec3 forward(r.m[1][0], r.m[1][1], r.m[1][2]);
    const zadVec3 up(r.m[2][0], r.m[2][1], r.m[2][2]);
    float out[3];
    turned.ProjectPoint(out, turned.m_origin + forward * 10.0f);
    EXPECT_NEAR(out[0], 100.0f, 1e-3f);
    EXPECT_NEAR(out[1], 100.0f, 1e-3f);
    turned.ProjectPoint(out, turned.m_origin + forward * 10.0f + up * 5.0f);
    EXPECT_NEAR(out[0], 100.0f, 1e-3f);
    EXPECT_NEAR(out[1], 50.0f, 1e-3f);
}

TEST_F(RenderView, ProjectPointLandsWhereTheWorkedExamplesSay)
{
    const zadRenderView view = MakeView();
    struct Case {
        zadVec3 p;
        float x, y, depth;
    };
    // depth of a point 10 ahead with near 1, far 100: ((1010 - 200) / 99 / 10 + 1) / 2
    const float d10 = (810.0f / 99.0f / 10.0f + 1.0f) * 0.5f;
    const Case cases[] = {
        {{0, 10, 0}, 100, 100, d10},   // straight ahead: the centre
        {{0, 10, 5}, 100, 50, d10},    // above: smaller y
        {{5, 10, 0}, 150, 100, d10},   // world +x is to the right
        {{-30, 10, -30}, 0, 200, d10}, // beyond the bottom-left corner: clamped
        {{0, 1, 0}, 100, 100, 0.0f},   // on the near plane
        {{0, 200, 0}, 100, 100, 1.0f}, // beyond the far plane: depth clamped
        {{1, -10, 1}, 200, 0, 0.0f},   // behind the eye: divided by 0.1, clamped to the edges
        {{-1, -10, -1}, 0, 200, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.ToString().c_str());
        float out[3];
        view.ProjectPoint(out, c.p);
        EXPECT_NEAR(out[0], c.x, 1e-3f);
        EXPECT_NEAR(out[1], c.y, 1e-3f);
        EXPECT_NEAR(out[2], c.depth, 1e-5f);
    }
}

// The rule the box test must give: all eight corners with their distance's sign bit set.
int32 BoxByEveryCorner(const zadFrustum& f, const zadBBox& b)
{
    for (const zadPlane& p : f.m_planes) {
        bool allOutside = true;
        for (int32 i = 0; i < 8 && allOutside; ++i) {
            const float x = (i & 1) ? b.max.x : b.min.x;
            const float y = (i & 2) ? b.max.y : b.min.y;
            const float z = (i & 4) ? b.max.z : b.min.z;
            allOutside = std::signbit(p.a * x + p.b * y + p.c * z + p.d);
        }
        if (allOutside) {
            return 0;
        }
    }
    return 1;
}

// Five planes that hold everything (distance 1) and plane k as given.
zadFrustum OnePlane(int32 k, const zadPlane& plane)
{
    zadFrustum f;
    for (zadPlane& p : f.m_planes) {
        p = zadPlane(0.0f, 0.0f, 0.0f, 1.0f);
    }
    f.m_planes[k] = plane;
    return f;
}

TEST_F(RenderView, FrustumSignRules)
{
    for (int32 k = 0; k < FRUSTUM_PLANES; ++k) {
        SCOPED_TRACE("plane " + std::to_string(k));
        const zadFrustum f = OnePlane(k, zadPlane(1.0f, 0.0f, 0.0f, -2.0f)); // x >= 2 is inside
        EXPECT_EQ(f.TestBox(zadBBox(zadVec3(-1, -1, -1), zadVec3(1.999f, 1, 1))), 0);
        EXPECT_EQ(f.TestBox(zadBBox(zadVec3(-1, -1, -1), zadVec3(2.0f, 1, 1))), 1) << "distance +0 is inside";
        EXPECT_FALSE(f.TestSphere(zadVec3(0, 0, 0), 2.0f)) << "distance -2, radius 2";
        EXPECT_TRUE(f.TestSphere(zadVec3(0, 0, 0), 2.001f));
        EXPECT_EQ(f.SpherePlaneMask(zadVec3(0, 0, 0), 2.0f), 0x3Fu & ~(1u << k));
        EXPECT_EQ(f.SpherePlaneMask(zadVec3(0, 0, 0), 2.001f), 0x3Fu);
        const zadVec3 a(1, 0, 0), b(1.9f, 5, 0), c(0, 0, 7), d(2, 0, 0);
        EXPECT_FALSE(f.TestTriangle(a, b, c));
        EXPECT_TRUE(f.TestTriangle(a, b, d));
        EXPECT_FALSE(f.TestQuad(a, b, c, a));
        EXPECT_TRUE(f.TestQuad(a, b, c, d));
    }
    // -0 counts as outside, +0 as inside: a distance of -0 needs every term -0.
    const zadFrustum negative = OnePlane(FRUSTUM_LEFT, zadPlane(-1.0f, -0.0f, -0.0f, -0.0f));
    const zadVec3 p(0.0f, 1.0f, 1.0f);
    EXPECT_FALSE(negative.TestQuad(p, p, p, p));
    EXPECT_FALSE(negative.TestTriangle(p, p, p));
    EXPECT_EQ(negative.TestBox(zadBBox(p, p)), 0);
    const zadFrustum positive = OnePlane(FRUSTUM_LEFT, zadPlane(-1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(positive.TestQuad(p, p, p, p));
    EXPECT_EQ(positive.TestBox(zadBBox(p, p)), 1);

    // The near-plane tests.
    const zadFrustum nearOnly = OnePlane(FRUSTUM_NEAR, zadPlane(0.0f, 1.0f, 0.0f, -1.0f)); // y >= 1
    EXPECT_TRUE(nearOnly.TestPointNear(zadVec3(0, 1, 0)));
    EXPECT_FALSE(nearOnly.TestPointNear(zadVec3(0, 0.999f, 0)));
    const zadBBox box(zadVec3(0, 2, 0), zadVec3(1, 4, 1)); // centre y = 3: distance 2
    EXPECT_TRUE(nearOnly.TestBoxCentreNear(box, 1.999f));
    EXPECT_FALSE(nearOnly.TestBoxCentreNear(box, 2.0f));
}

// The box test picks one corner per plane; it must agree with testing all eight, also for zero
// coefficients of either sign and corners exactly on a plane.
TEST_F(RenderView, BoxTestAgreesWithEveryCornerOnExactValues)
{
    std::mt19937 random(15);
    std::uniform_int_distribution<int> small(-2, 2);
    auto value = [&] {
        const int v = small(random);
        return v == 0 && (random() & 1) ? -0.0f : float(v);
    };
    for (int i = 0; i < 20000; ++i) {
        zadFrustum f;
        for (zadPlane& p : f.m_planes) {
            p = zadPlane(value(), value(), value(), value());
        }
        zadVec3 a(value(), value(), value()), b(value(), value(), value());
        const zadBBox box(zadVec3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)),
                          zadVec3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)));
        ASSERT_EQ(f.TestBox(box), BoxByEveryCorner(f, box)) << "case " << i;
    }
}

TEST_F(RenderView, ViewFrustumCullsWhatTheProjectionShows)
{
    const zadRenderView view = MakeView();
    // Planes are the clip combinations: a point straight ahead is inside all six.
    for (int32 k = 0; k < FRUSTUM_PLANES; ++k) {
        EXPECT_GT(view.m_planes[k].Distance(zadVec3(0, 10, 0)), 0.0f) << k;
    }
    struct Case {
        zadBBox box;
        int32 expected;
    };
    const Case cases[] = {
        {{{-1, 9, -1}, {1, 11, 1}}, 1},    // ahead
        {{{-1, -11, -1}, {1, -9, 1}}, 0},  // behind the eye
        {{{20, 9, -1}, {22, 11, 1}}, 0},   // beyond the right plane (x > y)
        {{{-1, 200, -1}, {1, 210, 1}}, 0}, // beyond the far plane
        {{{-1, -1, -1}, {1, 2, 1}}, 1},    // around the eye
        {{{9, 9, -1}, {11, 11, 1}}, 1},    // across the right plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view.TestBox(c.box), c.expected) << c.box.min.ToString().c_str();
        EXPECT_EQ(view.TestBox(c.box), BoxByEveryCorner(view, c.box));
        zadVec3 corners[8];
        c.box.GetCorners(corners);
        EXPECT_EQ(view.TestBoxCorners(corners), c.expected == 1) << c.box.min.ToString().c_str();
    }
}

TEST_F(RenderView, FrustumPointsWidenTheHalfAngle)
{
    zadRenderView view = MakeView();
    view.SetViewport(200, 100); // aspect 2
    view.ComputeFrustumPoints(zadVec3(1, 0, 0), zadVec3(0, 1, 0), 10.0f);
    const float g = std::tan((90.0f * 0.017453292f + 0.2f) * 0.5f);
    // right = forward x up = +x, up = +z: bottom-left, top-left, top-right, bottom-right.
    const float expected[8][3] = {
        {1 - 2 * g, 1, -g},        {1 - 2 * g, 1, g},        {1 + 2 * g, 1, g},        {1 + 2 * g, 1, -g},
        {1 - 20 * g, 10, -10 * g}, {1 - 20 * g, 10, 10 * g}, {1 + 20 * g, 10, 10 * g}, {1 + 20 * g, 10, -10 * g},
    };
    // The axes come from the fast normalisation: lengths within 0.4% of 1.
    for (int32 i = 0; i < 8; ++i) {
        EXPECT_NEAR(view.m_frustumPoints[i].x, expected[i][0], 4e-3f * std::fabs(expected[i][0] - 1.0f) + 1e-4f) << i;
        EXPECT_NEAR(view.m_frustumPoints[i].y, expected[i][1], 1e-4f) << i;
        EXPECT_NEAR(view.m_frustumPoints[i].z, expected[i][2], 4e-3f * std::fabs(expected[i][2]) + 1e-4f) << i;
    }
    view.ComputeFrustumPoints(zadVec3(), zadVec3(0, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(view.m_frustumPoints[4].y, 1e30f) << "far <= 0 means 1e30";
}

TEST_F(RenderView, BadFieldsOfViewAndViewportsKeepTheMatricesFinite)
{
    zadRenderView view = MakeView();
    for (float bad : {0.0f, -5.0f, 180.0f, std::nanf(""), INFINITY}) {
        view.SetFov(bad);
        EXPECT_EQ(view.m_fov, 90.0f);
    }
    EXPECT_TRUE(m_app.Contains("zadRenderView::SetFov"));
    view.SetViewport(0, -3);
    EXPECT_EQ(view.m_viewportWidth, 1.0f);
    EXPECT_EQ(view.m_aspect, 1.0f);
    view.SetupMatrices();
    view.UpdateFrustum();
    for (const auto& row : view.m_matrices.clip.m) {
        for (float v : row) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
}

TEST_F(RenderView, TitleViewUnprojectsThroughRotationAndProjection)
{
    zadRenderView& title = Render_GetTitleView();
    const zadRenderView saved = title;
    title = MakeView(zadVec3(50, 50, 50));
    zadVec3 out;
    // The centre of the picture on the near plane: one unit ahead in world orientation. The
    // inverse keeps only the 3x3 part and row 3, so the point comes out as that matrix gives it.
    Render_UnprojectTitleView(out, zadVec3(100, 100, 0));
    const zadMatrix m = zadMatrix::Multiply(title.m_matrices.rotation, title.m_matrices.projection).Invert();
    EXPECT_FLOAT_EQ(out.x, -m.m[2][0] + m.m[3][0]);
    EXPECT_FLOAT_EQ(out.y, -m.m[2][1] + m.m[3][1]);
    EXPECT_FLOAT_EQ(out.z, -m.m[2][2] + m.m[3][2]);
    // The window's left edge lies to the left of its centre (world -x with this view).
    zadVec3 left;
    Render_UnprojectTitleView(left, zadVec3(0, 100, 0));
    EXPECT_LT(left.x, out.x);
    title = saved;
}

// ---- the uniform block ----------------------------------------------------------------------------------

// Writes a value at a byte offset of the golden block.
template <typename T>
void Put(std::vector<uint8>& golden, size_t offset, const T& value)
{
    ASSERT_LE(offset + sizeof(T), golden.size());
    std::memcpy(golden.data() + offset, &value, sizeof(T));
}

zadMatrix Transposed3(zadMatrix m)
{
    for (int32 r = 0; r < 3; ++r) {
        for (int32 c = r + 1; c < 3; ++c) {
            std::swap(m.m[r][c], m.m[c][r]);
        }
    }
    return m;
}

class RenderViewBlock : public RenderView {
protected:
    void SetUp() override
    {
        RenderView::SetUp();
        Render_GetRenderViewResource().OnRHIInit();
        ASSERT_NE(Render_GetRenderViewBuffer(), nullptr);
    }
    void TearDown() override { Render_GetRenderViewResource().OnRHIRelease(); }

    const uint8* Bytes() const { return static_cast<const uint8*>(Render_GetRenderViewBuffer()->GetData()); }
};

TEST_F(RenderViewBlock, TheUploadedBlockMatchesTheGoldenLayout)
{
    EXPECT_EQ(m_rhi.log.Matching("state.CreateUniformBuffer"),
              std::vector<std::string>{"state.CreateUniformBuffer(RenderView,944,1)"});
    zadRenderView view = MakeView(zadVec3(3, -4, 5), zadQuat(0.4f, 0.2f, 0.1f, 0.95f));
    zadRenderView previous = MakeView(zadVec3(1, 1, 1));
    view.m_previousMatrices = previous.m_matrices;
    view.UploadUniforms();
    EXPECT_EQ(m_rhi.log.Matching("uniform.Update"), std::vector<std::string>{"uniform.Update(RenderView,0,0)"});

    // The golden block, laid out from the table of offsets.
    const zadViewMatrices& now = view.m_matrices;
    std::vector<uint8> golden(944, 0);
    Put(golden, 0, now.projection);
    Put(golden, 64, now.view);
    Put(golden, 128, now.projection.Invert());
    Put(golden, 192, previous.m_matrices.projection);
    Put(golden, 256, now.view.Invert());
    Put(golden, 320, previous.m_matrices.view);
    Put(golden, 384, now.rotation);
    Put(golden, 448, now.rotation.Invert());
    Put(golden, 512, Transposed3(now.rotation));
    Put(golden, 576, now.clip);
    Put(golden, 640, now.clip.Invert());
    Put(golden, 704, previous.m_matrices.clip);
    Put(golden, 768, zadMatrix::Multiply(Transposed3(now.view).Invert(), Transposed3(now.rotation)));
    Put(golden, 832, view.m_origin);
    Put(golden, 844, view.m_viewportWidth);
    Put(golden, 848, view.m_viewportHeight);
    Put(golden, 852, view.m_zNear);
    Put(golden, 856, view.m_zFar);
    Put(golden, 864, view.m_tanHalfFovX);
    Put(golden, 868, view.m_tanHalfFovY);
    zadMatrix r;
    r.FromQuat(view.m_rotation);
    const float th = view.m_tanHalfFovX, tv = view.m_tanHalfFovY;
    const float rays[4][2] = {{-th, tv}, {th, tv}, {-th, -tv}, {th, -tv}};
    for (int32 i = 0; i < 4; ++i) {
        zadVec4 ray(rays[i][0], 1.0f, rays[i][1], 0.0f);
        ray *= r;
        ray.w = 1.0f;
        Put(golden, 880 + 16 * size_t(i), ray);
        EXPECT_EQ(std::memcmp(&view.m_cornerRays[i], &ray, 16), 0) << "the view keeps ray " << i;
    }
    EXPECT_EQ(std::memcmp(Bytes(), golden.data(), 944), 0);
    for (size_t i = 0; i < 944; ++i) {
        if (Bytes()[i] != golden[i]) {
            ADD_FAILURE() << "first differing byte " << i;
            break;
        }
    }
    // The block's projection inverse is the library's 3x3-and-translation inverse, not the true one.
    EXPECT_EQ(now.projection.Invert().m[2][3], 0.0f);
}

TEST_F(RenderViewBlock, MembersAreDescribedInBlockOrder)
{
    const zadRHIUniformBuffer* buffer = Render_GetRenderViewBuffer();
    ASSERT_EQ(buffer->m_members.Length(), 20u);
    std::string names;
    for (uint32 i = 0; i < 20; ++i) {
        const zadRHIUniformMember& m = buffer->m_members[i];
        names += std::string(m.name.c_str()) + " ";
        const int32 expected[5][5] = {
            {3, 16, 4, 4, 1}, {3, 16, 3, 1, 1}, {3, 4, 1, 1, 1}, {3, 8, 2, 1, 1}, {3, 16, 4, 1, 4}};
        const int32 kind = i < 13 ? 0 : i == 13 ? 1 : i < 18 ? 2 : i == 18 ? 3 : 4;
        EXPECT_EQ((std::vector<int32>{m.baseType, m.bytesPerVector, m.componentsPerVector, m.vectorsPerElement,
                                      m.arrayLength}),
                  (std::vector<int32>(expected[kind], expected[kind] + 5)))
            << m.name.c_str();
    }
    EXPECT_EQ(names, "uProjectionMatrix uModelViewMatrix uInverseProjectionMatrix uPrevProjection "
                     "uInverseModelViewMatrix uPrevModelView uRotationMatrix uInverseRotationMatrix "
                     "uTransposedRotationMatrix uClipMatrix uInverseClipMatrix uPrevClipMatrix uNormalMatrix "
                     "uViewOrigin uViewWidth uViewHeight uZNear uZFar uInvFocalCoords uFrustumCorners ");
}

TEST_F(RenderViewBlock, ScopedMatricesRestoreTheBlockInReverseOrder)
{
    MakeView(zadVec3(7, 8, 9)).UploadUniforms();
    const std::vector<uint8> before(Bytes(), Bytes() + 944);
    zadMatrix a, b, c;
    a.m[3][0] = 11.0f;
    b.m[3][1] = 22.0f;
    c.m[0][0] = 33.0f;
    {
        zadScopedModelViewMatrix first(a);
        EXPECT_EQ(std::memcmp(Bytes() + 64, &a, 64), 0);
        {
            zadScopedModelViewMatrix second(b);
            zadScopedProjectionMatrix projection(c);
            EXPECT_EQ(std::memcmp(Bytes() + 64, &b, 64), 0);
            EXPECT_EQ(std::memcmp(Bytes(), &c, 64), 0);
            EXPECT_EQ(zadRender::cRenderer->GetModelViewMatrix().m[3][1], 22.0f);
        }
        EXPECT_EQ(std::memcmp(Bytes() + 64, &a, 64), 0);
    }
    EXPECT_EQ(std::vector<uint8>(Bytes(), Bytes() + 944), before);
    // Without the block the matrices read as identities and writes go nowhere.
    Render_GetRenderViewResource().OnRHIRelease();
    EXPECT_EQ(Render_GetRenderViewBuffer(), nullptr);
    zadScopedProjectionMatrix none(c);
    EXPECT_EQ(zadRender::cRenderer->GetProjectionMatrix().m[0][0], 1.0f);
}

} // namespace
