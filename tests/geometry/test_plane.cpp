// ctest-process: shared
// Planes and 2D lines.
#include "math/line.h"
#include "geometry/plane.h"

#include "support/geometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectPlaneNear(const zadPlane& p, float a, float b, float c, float d, float tol = 1e-5f)
{
    EXPECT_NEAR(p.a, a, tol);
    EXPECT_NEAR(p.b, b, tol);
    EXPECT_NEAR(p.c, c, tol);
    EXPECT_NEAR(p.d, d, tol);
}

} // namespace

TEST(Plane, Construction)
{
    const zadPlane zero;
    EXPECT_EQ(zero.a, 0.0f);
    EXPECT_EQ(zero.b, 0.0f);
    EXPECT_EQ(zero.c, 0.0f);
    EXPECT_EQ(zero.d, 0.0f);

    // Three points: normal (p2 - p1) x (p3 - p2), normalised; d = -normal . p1.
    ExpectPlaneNear(zadPlane(zadVec3(0, 0, 5), zadVec3(2, 0, 5), zadVec3(2, 3, 5)), 0, 0, 1, -5);
    ExpectPlaneNear(zadPlane(zadVec3(0, 0, 5), zadVec3(2, 3, 5), zadVec3(2, 0, 5)), 0, 0, -1, 5);
    ExpectPlaneNear(zadPlane(zadVec3(4, 0, 0), zadVec3(4, 1, 0), zadVec3(4, 1, 1)), 1, 0, 0, -4);

    // Collinear points keep the zero normal and give d = 0.
    const zadPlane line(zadVec3(1, 1, 1), zadVec3(2, 2, 2), zadVec3(3, 3, 3));
    EXPECT_EQ(line.a, 0.0f);
    EXPECT_EQ(line.b, 0.0f);
    EXPECT_EQ(line.c, 0.0f);
    EXPECT_EQ(line.d, 0.0f);

    // Normal and point: the normal is copied as given, not normalised.
    ExpectPlaneNear(zadPlane(zadVec3(0, 2, 0), zadVec3(7, 3, -1)), 0, 2, 0, -6);

    zadVec3 n;
    zadPlane::NormalFromPoints(n, zadVec3(0, 0, 0), zadVec3(0, 5, 0), zadVec3(0, 5, 5));
    EXPECT_NEAR(n.x, 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(n.z, 0.0f, 1e-6f);
    zadPlane::NormalFromPoints(n, zadVec3(1, 0, 0), zadVec3(1, 0, 0), zadVec3(3, 1, 0));
    EXPECT_EQ(n.UnitSq(), 0.0f);
}

TEST(Plane, PointOnSideIsOnOnlyForExactZero)
{
    const zadPlane plane(0, 0, 1, 0);
    EXPECT_EQ(plane.PointOnSide(zadVec3(3, 4, 0)), PSIDE_ON);
    EXPECT_EQ(plane.PointOnSide(zadVec3(3, 4, 1e-7f)), PSIDE_FRONT);
    EXPECT_EQ(plane.PointOnSide(zadVec3(3, 4, -1e-7f)), PSIDE_BACK);
    EXPECT_EQ(plane.PointOnSide(zadVec3(3, 4, -0.0f)), PSIDE_ON);
    EXPECT_FLOAT_EQ(zadPlane(0, 1, 0, -2).Distance(zadVec3(9, 5, 9)), 3.0f);
}

TEST(Plane, ProductsAndNormal)
{
    const zadPlane p(1, 2, 3, 4);
    const zadPlane q(5, 6, 7, 8);
    EXPECT_EQ(p.Dot(zadVec3(1, 1, 1)), 6.0f);
    EXPECT_EQ(p.Dot(q), 5.0f + 12.0f + 21.0f);
    EXPECT_EQ(p.Dot4(q), 5.0f + 12.0f + 21.0f + 32.0f);
    const zadVec3 n = p.Normal();
    EXPECT_EQ(n.x, 1.0f);
    EXPECT_EQ(n.y, 2.0f);
    EXPECT_EQ(n.z, 3.0f);
    EXPECT_NEAR(zadPlane(1, 0, 0, 0).ToYaw(), zadMath::HALF_PI, 1e-6f);
    EXPECT_NEAR(zadPlane(0, -1, 0, 0).ToYaw(), zadMath::PI, 1e-6f);
}

TEST(Plane, IsFacing)
{
    struct Case {
        zadPlane plane;
        float yaw;
        bool facing;
    };
    const Case cases[] = {
        // A wall whose normal points along +Y faces someone looking along -Y (yaw pi).
        {zadPlane(0, 1, 0, 0), 0.0f, false},
        {zadPlane(0, 1, 0, 0), zadMath::PI, true},
        {zadPlane(1, 0, 0, 0), zadMath::HALF_PI, false},
        {zadPlane(1, 0, 0, 0), -zadMath::HALF_PI, true},
        {zadPlane(0.7071f, 0.7071f, 0, 0), -3.0f * zadMath::PI / 4.0f, true},
        {zadPlane(0.7071f, 0.7071f, 0, 0), zadMath::PI / 4.0f, false},
        // Only the horizontal part counts: a floor faces every yaw.
        {zadPlane(0, 0, 1, 0), 1.0f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.plane.IsFacing(c.yaw), c.facing) << c.plane.a << " " << c.plane.b << " yaw " << c.yaw;
    }
}

TEST(Plane, TransformByTranslationAddsNormalDotTranslation)
{
    // The offset grows by n' . T: z = 5 moved up by 2 gives the offset -3.
    zadMatrix m;
    m.m[3][0] = 0.0f;
    m.m[3][1] = 0.0f;
    m.m[3][2] = 2.0f;
    zadPlane plane(0, 0, 1, -5);
    plane.Transform(m);
    ExpectPlaneNear(plane, 0, 0, 1, -3);

    // Transformed leaves the source alone.
    const zadPlane source(0, 0, 1, -5);
    zadPlane out;
    source.Transformed(m, out);
    ExpectPlaneNear(out, 0, 0, 1, -3);
    ExpectPlaneNear(source, 0, 0, 1, -5);
}

TEST(Plane, TransformByAxisSwapKeepsOffset)
{
    // The level loaders' swap of Y and Z.
    zadMatrix swap;
    swap.m[1][1] = 0.0f;
    swap.m[1][2] = 1.0f;
    swap.m[2][1] = 1.0f;
    swap.m[2][2] = 0.0f;
    zadPlane plane(0, 1, 0, -4);
    plane.Transform(swap);
    ExpectPlaneNear(plane, 0, 0, 1, -4);

    zadPlane tilted(0.6f, 0.8f, 0.0f, 2.5f);
    tilted.Transform(swap);
    ExpectPlaneNear(tilted, 0.6f, 0.0f, 0.8f, 2.5f);
}

TEST(Plane, TransformByRotationAndTranslation)
{
    // For a rigid transform the normal turns with the matrix and the offset becomes d + n' . T.
    geotest::Random rng(11);
    for (int32 iter = 0; iter < 200; ++iter) {
        zadMatrix m;
        m.FromAxisAngle(rng.Uniform(-3.0f, 3.0f), rng.Direction());
        const zadVec3 t = rng.Vec(-20.0f, 20.0f);
        m.m[3][0] = t.x;
        m.m[3][1] = t.y;
        m.m[3][2] = t.z;

        const zadVec3 n = rng.Direction();
        const zadPlane plane(n.x, n.y, n.z, rng.Uniform(-30.0f, 30.0f));
        zadPlane out;
        plane.Transformed(m, out);

        const zadVec3 turned(n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                             n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                             n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2]);
        EXPECT_NEAR(out.a, turned.x, 1e-4f);
        EXPECT_NEAR(out.b, turned.y, 1e-4f);
        EXPECT_NEAR(out.c, turned.z, 1e-4f);
        EXPECT_NEAR(out.d, plane.d + out.Normal().Dot(t), 1e-3f);
    }
}

TEST(Plane, SegmentCross)
{
    struct Case {
        zadVec3 start, end;
        float offset;
        bool hit;
        float fraction;
    };
    const zadPlane plane(0, 0, 1, 0);
    const Case cases[] = {
        {zadVec3(0, 0, 1), zadVec3(0, 0, -3), 0.0f, true, 0.25f},
        {zadVec3(0, 0, 3), zadVec3(0, 0, -1), 1.0f, true, 2.0f / 4.0f},
        // Starting exactly on the plane and going back.
        {zadVec3(0, 0, 0), zadVec3(0, 0, -1), 0.0f, true, 0.0f},
        // Ending exactly on the plane.
        {zadVec3(0, 0, 2), zadVec3(0, 0, 0), 0.0f, true, 1.0f},
        // Entirely in front, entirely behind, from back to front, along the plane.
        {zadVec3(0, 0, 2), zadVec3(0, 0, 1), 0.0f, false, 1.0f},
        {zadVec3(0, 0, -1), zadVec3(0, 0, -2), 0.0f, false, 1.0f},
        {zadVec3(0, 0, -1), zadVec3(0, 0, 1), 0.0f, false, 1.0f},
        {zadVec3(0, 0, 0), zadVec3(5, 0, 0), 0.0f, false, 1.0f},
        // The shifted plane is not reached.
        {zadVec3(0, 0, 0.5f), zadVec3(0, 0, -1), 1.0f, false, 1.0f},
    };
    for (const Case& c : cases) {
        float fraction = -7.0f;
        EXPECT_EQ(plane.SegmentCross(c.start, c.end, &fraction, c.offset), c.hit) << c.start.z << " " << c.end.z;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.start.z << " " << c.end.z;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Line, Construction)
{
    const zadLine line(1, 2, 4, 6);
    EXPECT_EQ(line.start.x, 1.0f);
    EXPECT_EQ(line.start.y, 2.0f);
    EXPECT_EQ(line.end.x, 4.0f);
    EXPECT_EQ(line.end.y, 6.0f);
    EXPECT_EQ(line.dir.x, 3.0f);
    EXPECT_EQ(line.dir.y, 4.0f);
    EXPECT_EQ(line.normal.x, 4.0f);
    EXPECT_EQ(line.normal.y, -3.0f);
    // The fast inverse square root: within 0.2 % of the exact unit normal.
    EXPECT_NEAR(line.unitNormal.x, 0.8f, 0.8f * 0.002f);
    EXPECT_NEAR(line.unitNormal.y, -0.6f, 0.6f * 0.002f);

    const zadLine same(zadVec2(1, 2), zadVec2(4, 6));
    EXPECT_TRUE(same.unitNormal == line.unitNormal);
    EXPECT_TRUE(same.normal == line.normal);
}

TEST(Line, PointSide)
{
    // The normal points to the right of the direction.
    const zadLine line(0, 0, 0, 1);
    EXPECT_EQ(line.PointSide(zadVec2(1, 0.5f)), 1);
    EXPECT_EQ(line.PointSide(zadVec2(-1, 0.5f)), -1);
    EXPECT_EQ(line.PointSide(zadVec2(0, 5)), 0);
}

TEST(Line, IntersectFraction)
{
    const zadLine line(0, 0, 0, 2);
    float t = 99.0f;
    EXPECT_TRUE(line.IntersectFraction(zadLine(-1, 1, 1, 1), &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_TRUE(line.IntersectFraction(zadLine(0, 1, 4, 1), &t));
    EXPECT_FLOAT_EQ(t, 0.0f);
    // The fraction is written even when it falls outside the other segment.
    EXPECT_FALSE(line.IntersectFraction(zadLine(1, 1, 3, 1), &t));
    EXPECT_FLOAT_EQ(t, -0.5f);
    EXPECT_FALSE(line.IntersectFraction(zadLine(-4, 1, -2, 1), &t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    // Parallel lines: false and the fraction untouched.
    t = 99.0f;
    EXPECT_FALSE(line.IntersectFraction(zadLine(1, 0, 1, 5), &t));
    EXPECT_EQ(t, 99.0f);
    // The fraction is optional. The crossing need not lie within this line.
    EXPECT_TRUE(line.IntersectFraction(zadLine(-1, 7, 1, 7), nullptr));
}

TEST(Line, TestCircle)
{
    struct Case {
        zadVec2 p;
        float radius;
        bool twoSided;
        bool touches;
        float distSq;
    };
    // Along +X: the normal (0, -10) makes the -Y side the front.
    const zadLine line(0, 0, 10, 0);
    const Case cases[] = {
        // Before the start and beyond the end: distance to the end points.
        {zadVec2(-3, 4), 5.0f, false, true, 25.0f},
        {zadVec2(-3, 4), 4.9f, false, false, 25.0f},
        {zadVec2(13, 0), 3.0f, true, true, 9.0f},
        {zadVec2(14, 3), 4.0f, true, false, 25.0f},
        // Beside the segment in front.
        {zadVec2(5, -3), 3.0f, false, true, 9.0f},
        {zadVec2(5, -3), 2.9f, false, false, 9.0f},
        // Behind a one-sided line: negated distance, always touching.
        {zadVec2(5, 3), 0.1f, false, true, -9.0f},
        {zadVec2(5, 300), 0.0f, false, true, -90000.0f},
        // Behind a two-sided line: an ordinary distance.
        {zadVec2(5, 3), 2.0f, true, false, 9.0f},
        {zadVec2(5, 3), 3.0f, true, true, 9.0f},
    };
    for (const Case& c : cases) {
        float distSq = 0.0f;
        EXPECT_EQ(line.TestCircle(c.p, c.radius, &distSq, c.twoSided), c.touches) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(distSq, c.distSq, 1e-3f) << c.p.x << "," << c.p.y;
    }
    EXPECT_TRUE(line.TestCircle(zadVec2(5, -1), 2.0f, nullptr, true));
}

TEST(Line, SegmentIntersection2D)
{
    struct Case {
        zadVec2 p, q, r, s;
        bool hit;
        zadVec2 at;
    };
    const Case cases[] = {
        {zadVec2(-1, -1), zadVec2(1, 1), zadVec2(-1, 1), zadVec2(1, -1), true, zadVec2(0, 0)},
        {zadVec2(1, 3), zadVec2(1, -1), zadVec2(0, 0), zadVec2(4, 0), true, zadVec2(1, 0)},
        // P exactly on R S counts with the positive side: with Q also positive there is no crossing,
        {zadVec2(1, 0), zadVec2(1, 1), zadVec2(0, 0), zadVec2(2, 0), false, zadVec2()},
        // with Q negative there is one, at P.
        {zadVec2(1, 0), zadVec2(1, -1), zadVec2(0, 0), zadVec2(2, 0), true, zadVec2(1, 0)},
        // Parallel and collinear segments never cross.
        {zadVec2(0, 1), zadVec2(2, 1), zadVec2(0, 0), zadVec2(2, 0), false, zadVec2()},
        {zadVec2(0, 0), zadVec2(2, 0), zadVec2(1, 0), zadVec2(3, 0), false, zadVec2()},
        // The crossing lies beyond S or before R.
        {zadVec2(3, -1), zadVec2(3, 1), zadVec2(0, 0), zadVec2(2, 0), false, zadVec2()},
        {zadVec2(-1, -1), zadVec2(-1, 1), zadVec2(0, 0), zadVec2(2, 0), false, zadVec2()},
        // Degenerate segments.
        {zadVec2(1, -1), zadVec2(1, 1), zadVec2(2, 2), zadVec2(2, 2), false, zadVec2()},
        {zadVec2(1, 1), zadVec2(1, 1), zadVec2(0, 0), zadVec2(2, 0), false, zadVec2()},
    };
    for (const Case& c : cases) {
        zadVec2 out(-99, -99);
        EXPECT_EQ(zadLine::SegmentIntersection2D(c.p, c.q, c.r, c.s, &out), c.hit)
            << c.p.x << "," << c.p.y << " " << c.q.x << "," << c.q.y;
        if (c.hit) {
            // The point is built along the fast unit direction of R S: within 0.5 % of |S - R|.
            const float tol = 0.005f * std::sqrt((c.s.x - c.r.x) * (c.s.x - c.r.x) + (c.s.y - c.r.y) * (c.s.y - c.r.y));
            EXPECT_NEAR(out.x, c.at.x, tol);
            EXPECT_NEAR(out.y, c.at.y, tol);
            EXPECT_TRUE(zadLine::SegmentIntersection2D(c.p, c.q, c.r, c.s, nullptr));
        }
    }
}

TEST(Line, SegmentIntersection2DAgreesWithExactTest)
{
    // Random segments whose end points stay clear of the other line: the fast test must agree
    // with an exact double-precision one and find the crossing point.
    geotest::Random rng(5);
    int32 hits = 0;
    for (int32 iter = 0; iter < 5000; ++iter) {
        const zadVec2 p(rng.Uniform(-10, 10), rng.Uniform(-10, 10));
        const zadVec2 q(rng.Uniform(-10, 10), rng.Uniform(-10, 10));
        const zadVec2 r(rng.Uniform(-10, 10), rng.Uniform(-10, 10));
        const zadVec2 s(rng.Uniform(-10, 10), rng.Uniform(-10, 10));
        auto orient = [](const zadVec2& a, const zadVec2& b, const zadVec2& c) {
            return ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)b.y - a.y) * ((double)c.x - a.x);
        };
        const double o1 = orient(r, s, p), o2 = orient(r, s, q), o3 = orient(p, q, r), o4 = orient(p, q, s);
        if (std::fabs(o1) < 1.0 || std::fabs(o2) < 1.0 || std::fabs(o3) < 1.0 || std::fabs(o4) < 1.0) {
            continue;
        }
        const bool exact = (o1 > 0) != (o2 > 0) && (o3 > 0) != (o4 > 0);
        zadVec2 out;
        ASSERT_EQ(zadLine::SegmentIntersection2D(p, q, r, s, &out), exact) << iter;
        if (exact) {
            ++hits;
            const double t = o1 / (o1 - o2);
            const double tol = 0.005 * std::sqrt(((double)s.x - r.x) * (s.x - r.x) + ((double)s.y - r.y) * (s.y - r.y));
            EXPECT_NEAR(out.x, p.x + (q.x - p.x) * t, tol);
            EXPECT_NEAR(out.y, p.y + (q.y - p.y) * t, tol);
        }
    }
    EXPECT_GT(hits, 100);
}

TEST(Line, SegmentOverlapsBox2D)
{
    const zadVec2 lo(0, 0), hi(10, 5);
    struct Case {
        zadVec2 a, b;
        bool overlaps;
    };
    const Case cases[] = {
        {zadVec2(-1, 2), zadVec2(-2, 3), false}, // both left
        {zadVec2(11, 2), zadVec2(12, 3), false}, // both right
        {zadVec2(3, -1), zadVec2(4, -2), false}, // both below
        {zadVec2(3, 6), zadVec2(4, 7), false},   // both above
        {zadVec2(-1, 2), zadVec2(11, 2), true},  // straight through
        {zadVec2(2, 2), zadVec2(3, 3), true},    // inside
        {zadVec2(0, 6), zadVec2(0, 5), true},    // touching the top edge
        // Only a quick rejection: a segment passing by the corner still overlaps.
        {zadVec2(-1, 4), zadVec2(2, 8), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zadLine::SegmentOverlapsBox2D(c.a, c.b, lo, hi), c.overlaps) << c.a.x << "," << c.a.y;
    }
}
