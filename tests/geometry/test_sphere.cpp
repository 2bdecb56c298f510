// ctest-process: shared
// Spheres, circles and cylinders against points and moving segments.
#include "math/sphere.h"

#include "support/geometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Relative error of the fast square root and inverse square root.
constexpr float FAST = 0.002f;

void ExpectVecNear(const zadVec3& v, float x, float y, float z, float tol)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

} // namespace

TEST(Sphere, PushPointOut)
{
    const zadSphere sphere(2.0f, zadVec3(1, 1, 1));

    zadVec3 inside(1, 1, 2);
    sphere.PushPointOut(inside);
    ExpectVecNear(inside, 1, 1, 3, 2 * FAST);

    zadVec3 offAxis(1.5f, 0.5f, 1.0f);
    sphere.PushPointOut(offAxis);
    EXPECT_NEAR(offAxis.Distance(sphere.center), 2.0f, 4 * FAST);
    EXPECT_NEAR(offAxis.x - 1.0f, -(offAxis.y - 1.0f), 1e-5f); // radially outward

    zadVec3 outside(5, 1, 1);
    sphere.PushPointOut(outside);
    ExpectVecNear(outside, 5, 1, 1, 0.0f);

    // The centre itself has no direction to move in.
    zadVec3 center = sphere.center;
    sphere.PushPointOut(center);
    ExpectVecNear(center, 1, 1, 1, 0.0f);
}

TEST(Sphere, CirclePushPointOut)
{
    const zadCircle circle(3.0f, 10.0f, -2.0f);
    zadVec2 p(11.0f, -2.0f);
    circle.PushPointOut(p);
    EXPECT_NEAR(p.x, 13.0f, 3 * FAST * 3);
    EXPECT_EQ(p.y, -2.0f);

    zadVec2 outside(20.0f, 5.0f);
    circle.PushPointOut(outside);
    EXPECT_TRUE(outside == zadVec2(20.0f, 5.0f));

    zadVec2 center(10.0f, -2.0f);
    circle.PushPointOut(center);
    EXPECT_TRUE(center == zadVec2(10.0f, -2.0f));
}

TEST(Sphere, IntersectSegmentCases)
{
    const zadSphere sphere(1.0f, zadVec3(0, 0, 0));
    struct Case {
        const char* name;
        zadVec3 start, end;
        float fractionIn;
        bool allowStartInside;
        bool hit;
        float fraction;
        zadVec3 normal;
    };
    const Case cases[] = {
        {"entry from outside", zadVec3(-3, 0, 0), zadVec3(1, 0, 0), 1.0f, false, true, 0.5f, zadVec3(-1, 0, 0)},
        {"passing by", zadVec3(-3, 2, 0), zadVec3(3, 2, 0), 1.0f, false, false, 1.0f, zadVec3()},
        {"moving away outside", zadVec3(3, 0, 0), zadVec3(5, 0, 0), 1.0f, true, false, 1.0f, zadVec3()},
        {"stopping short", zadVec3(-3, 0, 0), zadVec3(-2, 0, 0), 1.0f, false, false, 1.0f, zadVec3()},
        {"nearer hit known", zadVec3(-3, 0, 0), zadVec3(1, 0, 0), 0.4f, false, false, 0.4f, zadVec3()},
        {"zero length", zadVec3(-3, 0, 0), zadVec3(-3, 0, 0), 1.0f, false, false, 1.0f, zadVec3()},
        // From inside moving outward: only with allowStartInside, then with a negative
        // fraction and the direction of motion as normal.
        {"inside outward allowed", zadVec3(0.5f, 0, 0), zadVec3(2, 0, 0), 1.0f, true, true, -1.0f, zadVec3(1, 0, 0)},
        {"inside outward refused", zadVec3(0.5f, 0, 0), zadVec3(2, 0, 0), 1.0f, false, false, 1.0f, zadVec3()},
        // From inside moving toward the centre the entry behind the start is reported.
        {"inside inward", zadVec3(-0.5f, 0, 0), zadVec3(2, 0, 0), 1.0f, false, true, -0.2f, zadVec3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        float fraction = c.fractionIn;
        zadVec3 normal(9, 9, 9);
        zadVec3 hitPoint(9, 9, 9);
        EXPECT_EQ(sphere.IntersectSegment(c.start, c.end, &fraction, &normal, &hitPoint, c.allowStartInside), c.hit)
            << c.name;
        EXPECT_NEAR(fraction, c.fraction, 0.01f) << c.name;
        if (c.hit) {
            ExpectVecNear(normal, c.normal.x, c.normal.y, c.normal.z, 0.01f);
            const zadVec3 expected = c.start + (c.end - c.start) * fraction;
            ExpectVecNear(hitPoint, expected.x, expected.y, expected.z, 1e-5f);
        } else {
            ExpectVecNear(normal, 9, 9, 9, 0.0f);
        }
    }
    // Normal and hit point are optional.
    float fraction = 1.0f;
    EXPECT_TRUE(sphere.IntersectSegment(zadVec3(0, -4, 0), zadVec3(0, 4, 0), &fraction, nullptr, nullptr, false));
    EXPECT_NEAR(fraction, 3.0f / 8.0f, 0.01f);
}

TEST(Sphere, IntersectSegmentAgreesWithExactRoots)
{
    geotest::Random rng(21);
    int32 hits = 0;
    for (int32 iter = 0; iter < 5000; ++iter) {
        const zadSphere sphere(rng.Uniform(0.5f, 10.0f), rng.Vec(-20, 20));
        const zadVec3 start = rng.Vec(-40, 40);
        // Aimed near the sphere so that about half of the segments hit it.
        const zadVec3 end = sphere.center + rng.Vec(-15, 15);

        // Exact first root of |start + d t - c|^2 = r^2 in double precision.
        const geotest::DVec d = geotest::Sub(geotest::ToD(end), geotest::ToD(start));
        const geotest::DVec m = geotest::Sub(geotest::ToD(start), geotest::ToD(sphere.center));
        const double a = geotest::Dot(d, d);
        const double b = geotest::Dot(m, d);
        const double cc = geotest::Dot(m, m) - (double)sphere.radius * sphere.radius;
        if (cc <= 0.0 || a < 1e-6) {
            continue; // start inside: covered by the table above
        }
        const double disc = b * b - a * cc;
        bool exact = false;
        double t = 0.0;
        if (disc >= 0.0) {
            t = (-b - std::sqrt(disc)) / a;
            exact = t >= 0.0 && t <= 1.0;
        }
        // Stay clear of grazing segments and of ends near the surface.
        if (std::fabs(disc) < 1e-2 * a * sphere.radius * sphere.radius || std::fabs(t - 1.0) < 0.02) {
            continue;
        }

        float fraction = 1.0f;
        zadVec3 normal, hitPoint;
        const bool hit = sphere.IntersectSegment(start, end, &fraction, &normal, &hitPoint, false);
        ASSERT_EQ(hit, exact) << iter;
        if (hit) {
            ++hits;
            EXPECT_NEAR(fraction, t, 0.01);
            EXPECT_NEAR(hitPoint.Distance(sphere.center), sphere.radius, sphere.radius * 0.01f + 0.01f);
            EXPECT_NEAR(normal.UnitSq(), 1.0f, 0.01f);
            EXPECT_LT(normal.Dot(end - start), 0.0f) << "the normal faces the segment's start";
        }
    }
    EXPECT_GT(hits, 300);
}

TEST(SphereDeathTest, IntersectSegmentChecksIncomingFraction)
{
    const zadSphere sphere(1.0f, zadVec3());
    float fraction = 1.5f;
    EXPECT_EXIT(sphere.IntersectSegment(zadVec3(-3, 0, 0), zadVec3(3, 0, 0), &fraction, nullptr, nullptr, false),
                ::testing::ExitedWithCode(3), "fInOutFrac >= -1 && fInOutFrac <= 1");
}

TEST(Sphere, IntersectSegment2D)
{
    // Heights are ignored and the normal stays in the xy plane.
    const zadSphere circle(1.0f, zadVec3(0, 0, 0));
    float fraction = 1.0f;
    zadVec3 normal;
    EXPECT_TRUE(circle.IntersectSegment2D(zadVec3(-3, 0, 5), zadVec3(1, 0, -7), &fraction, &normal, false));
    EXPECT_NEAR(fraction, 0.5f, 0.01f);
    ExpectVecNear(normal, -1, 0, 0, 0.01f);
    EXPECT_EQ(normal.z, 0.0f);

    // A normal that comes back with a z part is flattened and renormalised.
    const zadSphere raised(1.0f, zadVec3(0, 0, 0.3f));
    fraction = 1.0f;
    EXPECT_TRUE(raised.IntersectSegment2D(zadVec3(-3, 0, 0), zadVec3(1, 0, 0), &fraction, &normal, false));
    EXPECT_EQ(normal.z, 0.0f);
    ExpectVecNear(normal, -1, 0, 0, 0.01f);

    // From inside outward.
    fraction = 1.0f;
    EXPECT_TRUE(circle.IntersectSegment2D(zadVec3(0, 0.5f, 3), zadVec3(0, 2, 3), &fraction, &normal, true));
    EXPECT_LT(fraction, 0.0f);
    ExpectVecNear(normal, 0, 1, 0, 0.01f);
    fraction = 1.0f;
    EXPECT_FALSE(circle.IntersectSegment2D(zadVec3(0, 0.5f, 3), zadVec3(0, 2, 3), &fraction, &normal, false));
}

TEST(Sphere, IntersectCylinder)
{
    const zadCylinder cylinder(1.0f, 2.0f);
    const zadVec3 base(0, 0, 0);
    struct Case {
        const char* name;
        zadVec3 start, end;
        float fractionIn;
        bool reset;
        bool hit;
        float fraction;
        zadVec3 normal;
    };
    const Case cases[] = {
        {"rising through the bottom", zadVec3(0.2f, 0, -1), zadVec3(0.2f, 0, 1), 1.0f, true, true, 0.5f,
         zadVec3(0, 0, -1)},
        {"starting on the bottom", zadVec3(0.2f, 0, 0), zadVec3(0.2f, 0, 1), 1.0f, true, true, 0.0f, zadVec3(0, 0, -1)},
        {"falling through the top", zadVec3(0, 0.5f, 3), zadVec3(0, 0.5f, 1), 1.0f, true, true, 0.5f, zadVec3(0, 0, 1)},
        {"starting on the top", zadVec3(0, 0.5f, 2), zadVec3(0, 0.5f, 1), 1.0f, true, true, 0.0f, zadVec3(0, 0, 1)},
        // The cap's rim is excluded; a vertical segment there has no side-wall hit either.
        {"on the rim", zadVec3(1, 0, -1), zadVec3(1, 0, 1), 1.0f, true, false, 1.0f, zadVec3()},
        // Crossing the bottom plane outside the rim, then through the wall.
        {"through the wall", zadVec3(-3, 0, -1), zadVec3(0, 0, 1), 1.0f, true, true, 2.0f / 3.0f, zadVec3(-1, 0, 0)},
        // The wall has no height check.
        {"above the wall", zadVec3(-3, 0, 10), zadVec3(3, 0, 10), 1.0f, true, true, 1.0f / 3.0f, zadVec3(-1, 0, 0)},
        // Without a reset the nearer known hit wins; with it the fraction starts at 1.
        {"nearer known", zadVec3(0.2f, 0, -1), zadVec3(0.2f, 0, 1), 0.3f, false, false, 0.3f, zadVec3()},
        {"reset", zadVec3(0.2f, 0, -1), zadVec3(0.2f, 0, 1), 0.3f, true, true, 0.5f, zadVec3(0, 0, -1)},
        // Falling through the bottom is not a bottom hit.
        {"falling past the bottom", zadVec3(0.2f, 0, 0.5f), zadVec3(0.2f, 0, -1), 1.0f, true, false, 1.0f, zadVec3()},
    };
    for (const Case& c : cases) {
        float fraction = c.fractionIn;
        zadVec3 normal(9, 9, 9);
        EXPECT_EQ(zadSphere::IntersectCylinder(cylinder, base, c.start, c.end, &fraction, &normal, c.reset, false),
                  c.hit)
            << c.name;
        EXPECT_NEAR(fraction, c.fraction, 0.01f) << c.name;
        if (c.hit) {
            ExpectVecNear(normal, c.normal.x, c.normal.y, c.normal.z, 0.01f);
        }
    }

    // A cylinder standing elsewhere.
    float fraction = 1.0f;
    zadVec3 normal;
    EXPECT_TRUE(zadSphere::IntersectCylinder(zadCylinder(2.0f, 1.0f), zadVec3(10, 10, 5), zadVec3(11, 10, 8),
                                             zadVec3(11, 10, 4), &fraction, &normal, true, false));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    ExpectVecNear(normal, 0, 0, 1, 0.0f);
}
