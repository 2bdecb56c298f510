// ctest-process: shared
// Axis-aligned and oriented boxes.
#include "geometry/boundingBox.h"

#include "support/geometryHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void ExpectVecNear(const zadVec3& v, const zadVec3& expected, float tol)
{
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

void ExpectVecEq(const zadVec3& v, const zadVec3& expected)
{
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_EQ(v.z, expected.z);
}

zadVec3 TransformPoint(const zadVec3& p, const zadMatrix& m)
{
    return zadVec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

zadMatrix RandomAffine(geotest::Random& rng)
{
    zadMatrix m;
    m.FromAxisAngle(rng.Uniform(-3.0f, 3.0f), rng.Direction());
    for (int32 r = 0; r < 3; ++r) {
        const float scale = rng.Uniform(0.2f, 3.0f);
        for (int32 c = 0; c < 3; ++c) {
            m.m[r][c] *= scale;
        }
    }
    m.m[3][0] = rng.Uniform(-50, 50);
    m.m[3][1] = rng.Uniform(-50, 50);
    m.m[3][2] = rng.Uniform(-50, 50);
    return m;
}

zadBBox RandomBox(geotest::Random& rng)
{
    zadBBox box;
    box.Clear();
    box.AddPoint(rng.Vec(-20, 20));
    box.AddPoint(rng.Vec(-20, 20));
    return box;
}

// Exact segment-box clipping in double precision: the entry and exit fractions of the line,
// false when the line misses the box.
bool ClipLine(const zadBBox& box, const zadVec3& start, const zadVec3& end, double& tEnter, double& tExit)
{
    tEnter = -1e300;
    tExit = 1e300;
    for (int32 i = 0; i < 3; ++i) {
        const double s = start[i], d = (double)end[i] - start[i];
        if (d == 0.0) {
            if (s < box.min[i] || s > box.max[i]) {
                return false;
            }
            continue;
        }
        double t0 = (box.min[i] - s) / d, t1 = (box.max[i] - s) / d;
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        tEnter = std::max(tEnter, t0);
        tExit = std::min(tExit, t1);
    }
    return tEnter <= tExit;
}

} // namespace

TEST(BBox, ClearAndAddPoint)
{
    zadBBox box;
    box.Clear();
    ExpectVecEq(box.min, zadVec3(1e30f, 1e30f, 1e30f));
    ExpectVecEq(box.max, zadVec3(-1e30f, -1e30f, -1e30f));
    box.AddPoint(zadVec3(1, -2, 3));
    ExpectVecEq(box.min, zadVec3(1, -2, 3));
    ExpectVecEq(box.max, zadVec3(1, -2, 3));
    box.AddPoint(zadVec3(-1, 5, 3));
    box.AddPoint(zadVec3(0, 0, 7));
    ExpectVecEq(box.min, zadVec3(-1, -2, 3));
    ExpectVecEq(box.max, zadVec3(1, 5, 7));
}

TEST(BBox, Radius)
{
    const zadBBox box(zadVec3(-3, 0, 0), zadVec3(1, 2, 0));
    EXPECT_NEAR(box.Radius(), std::sqrt(13.0f), std::sqrt(13.0f) * 0.002f);
    const zadBBox far(zadVec3(-1, -6, 2), zadVec3(4, 3, 2));
    EXPECT_NEAR(far.Radius(), std::sqrt(16.0f + 36.0f + 4.0f), 0.02f);
}

TEST(BBox, ResizeAndMove)
{
    const zadBBox box(zadVec3(0, 1, 2), zadVec3(3, 4, 5));
    const zadVec3 v(1, -1, 2);

    zadBBox b = box;
    b.Expand(1.0f);
    ExpectVecEq(b.min, zadVec3(-1, 0, 1));
    ExpectVecEq(b.max, zadVec3(4, 5, 6));
    ExpectVecEq(box.Expanded(1.0f).max, b.max);

    b = box;
    b.Shrink(0.5f);
    ExpectVecEq(b.min, zadVec3(0.5f, 1.5f, 2.5f));
    ExpectVecEq(b.max, zadVec3(2.5f, 3.5f, 4.5f));
    ExpectVecEq(box.Shrunk(0.5f).min, b.min);

    b = box;
    b.Translate(v);
    ExpectVecEq(b.min, zadVec3(1, 0, 4));
    ExpectVecEq(b.max, zadVec3(4, 3, 7));
    ExpectVecEq(box.Translated(v).max, b.max);
    b.TranslateNegative(v);
    ExpectVecEq(b.min, box.min);
    ExpectVecEq(box.TranslatedNegative(v).min, zadVec3(-1, 2, 0));

    // The source of the copying forms is untouched.
    ExpectVecEq(box.min, zadVec3(0, 1, 2));
    ExpectVecEq(box.max, zadVec3(3, 4, 5));
}

TEST(BBox, ExtendByVelocity)
{
    const zadBBox box(zadVec3(0, 0, 0), zadVec3(1, 1, 1));
    zadBBox b = box;
    b.ExtendByVelocity(zadVec3(2, -3, 0));
    ExpectVecEq(b.min, zadVec3(0, -4, 0));
    // A zero component still adds the margin of 1 to max.
    ExpectVecEq(b.max, zadVec3(4, 1, 2));
    const zadBBox e = box.ExtendedByVelocity(zadVec3(2, -3, 0));
    ExpectVecEq(e.min, b.min);
    ExpectVecEq(e.max, b.max);
}

TEST(BBox, TransformGivesExactBoundsOfTheCorners)
{
    geotest::Random rng(7);
    for (int32 iter = 0; iter < 300; ++iter) {
        const zadBBox box = RandomBox(rng);
        const zadMatrix m = RandomAffine(rng);

        zadBBox expected;
        expected.Clear();
        zadVec3 corners[8];
        box.GetCorners(corners);
        for (const zadVec3& c : corners) {
            expected.AddPoint(TransformPoint(c, m));
        }

        const zadBBox moved = box.Transformed(m);
        ExpectVecNear(moved.min, expected.min, 1e-3f);
        ExpectVecNear(moved.max, expected.max, 1e-3f);
        zadBBox inPlace = box;
        inPlace.Transform(m);
        ExpectVecEq(inPlace.min, moved.min);
        ExpectVecEq(inPlace.max, moved.max);

        // The centre-and-extent form bounds the same corners.
        const zadBBox byExtent = box.TransformedByExtent(m);
        ExpectVecNear(byExtent.min, expected.min, 1e-3f);
        ExpectVecNear(byExtent.max, expected.max, 1e-3f);
        inPlace = box;
        inPlace.TransformByExtent(m);
        ExpectVecEq(inPlace.min, byExtent.min);
    }
}

TEST(BBox, TransformByExtentOfATranslation)
{
    zadMatrix m;
    m.m[3][0] = 5.0f;
    m.m[3][1] = -2.0f;
    m.m[3][2] = 0.5f;
    const zadBBox box(zadVec3(-1, 0, 2), zadVec3(3, 4, 6));
    const zadBBox moved = box.TransformedByExtent(m);
    ExpectVecEq(moved.min, zadVec3(4, -2, 2.5f));
    ExpectVecEq(moved.max, zadVec3(8, 2, 6.5f));
}

TEST(BBox, CornersAndPlanes)
{
    const zadBBox box(zadVec3(0, 1, 2), zadVec3(3, 4, 5));
    zadVec3 c[8];
    box.GetCorners(c);
    ExpectVecEq(c[0], zadVec3(3, 1, 2));
    ExpectVecEq(c[1], zadVec3(3, 1, 5));
    ExpectVecEq(c[2], zadVec3(0, 1, 5));
    ExpectVecEq(c[3], zadVec3(0, 1, 2));
    ExpectVecEq(c[4], zadVec3(3, 4, 2));
    ExpectVecEq(c[5], zadVec3(3, 4, 5));
    ExpectVecEq(c[6], zadVec3(0, 4, 5));
    ExpectVecEq(c[7], zadVec3(0, 4, 2));

    zadPlane p[6];
    box.ToPlanes(p);
    const float expected[6][4] = {{0, 0, 1, -5}, {0, 0, -1, 2}, {0, 1, 0, -4},
                                  {0, -1, 0, 1}, {1, 0, 0, -3}, {-1, 0, 0, 0}};
    for (int32 i = 0; i < 6; ++i) {
        EXPECT_EQ(p[i].a, expected[i][0]);
        EXPECT_EQ(p[i].b, expected[i][1]);
        EXPECT_EQ(p[i].c, expected[i][2]);
        EXPECT_EQ(p[i].d, expected[i][3]);
        // Outward: the centre lies behind every face.
        EXPECT_LT(p[i].Distance(zadVec3(1.5f, 2.5f, 3.5f)), 0.0f);
    }
}

TEST(BBox, IntersectSegmentCases)
{
    const zadBBox unit(zadVec3(0, 0, 0), zadVec3(1, 1, 1));
    struct Case {
        const char* name;
        zadVec3 start, end;
        bool hit;
        float fraction;
    };
    const Case cases[] = {
        // Moving away from the box: the X slab is tested first and only t < 1 is required.
        {"moving away reports a negative fraction", zadVec3(0.5f, 1.2f, 0.5f), zadVec3(2.5f, 3, 0.5f), true, -0.25f},
        {"start on the surface", zadVec3(1, 0.5f, 0.5f), zadVec3(3, 0.5f, 0.5f), true, 0.0f},
        {"start inside", zadVec3(0.5f, 0.5f, 0.5f), zadVec3(9, 9, 9), true, 0.0f},
        {"entering along +x", zadVec3(-1, 0.5f, 0.5f), zadVec3(1, 0.5f, 0.5f), true, 0.5f},
        {"entering along -x", zadVec3(2, 0.5f, 0.5f), zadVec3(0, 0.5f, 0.5f), true, 0.5f},
        {"entering along -z", zadVec3(0.5f, 0.5f, 3), zadVec3(0.5f, 0.5f, -1), true, 0.5f},
        {"entering through y", zadVec3(0.5f, -1, 0.5f), zadVec3(0.5f, 3, 0.5f), true, 0.25f},
        // A miss keeps the last fraction computed.
        {"passing above", zadVec3(-1, 2, 0.5f), zadVec3(2, 2, 0.5f), false, 1.0f / 3.0f},
        {"stopping short", zadVec3(-2, 0.5f, 0.5f), zadVec3(-1, 0.5f, 0.5f), false, 2.0f},
        {"zero length outside", zadVec3(-2, 0.5f, 0.5f), zadVec3(-2, 0.5f, 0.5f), false, 1.0f},
    };
    for (const Case& c : cases) {
        float fraction = 42.0f;
        EXPECT_EQ(unit.IntersectSegment(c.start, c.end, &fraction), c.hit) << c.name;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.name;
    }
}

TEST(BBox, IntersectSegmentFindsEveryEntry)
{
    // Segments that start outside: a true entry within the segment is always found at its
    // fraction; a reported hit with a fraction in [0, 1] is always a true entry; a negative
    // fraction only ever comes from a segment that does not enter the box.
    geotest::Random rng(8);
    int32 entries = 0, negatives = 0;
    for (int32 iter = 0; iter < 20000; ++iter) {
        const zadBBox box = RandomBox(rng);
        const zadVec3 start = rng.Vec(-40, 40);
        const zadVec3 end = rng.Vec(-40, 40);
        double tEnter, tExit;
        const bool lineHits = ClipLine(box, start, end, tEnter, tExit);
        if (lineHits && tEnter <= 0.0 && tExit >= 0.0) {
            continue; // starts inside
        }
        // Stay clear of grazing lines and ends near a face.
        if (lineHits && (tExit - tEnter < 1e-3 || std::fabs(tEnter - 1.0) < 1e-3 || std::fabs(tEnter) < 1e-3)) {
            continue;
        }
        const bool enters = lineHits && tEnter > 0.0 && tEnter < 1.0;

        float fraction;
        const bool hit = box.IntersectSegment(start, end, &fraction);
        if (enters) {
            ++entries;
            ASSERT_TRUE(hit) << iter;
            EXPECT_NEAR(fraction, tEnter, 1e-4) << iter;
        } else if (hit) {
            ASSERT_LT(fraction, 0.0f) << iter;
            ++negatives;
        }
    }
    EXPECT_GT(entries, 500);
    EXPECT_GT(negatives, 50);
}

// The slab loop IntersectSegment was written as before it was unrolled: the unrolled test must
// give the same answer and the same fraction bits.
bool LoopedIntersectSegment(const zadBBox& box, const zadVec3& start, const zadVec3& end, float* fraction)
{
    *fraction = 1.0f;
    if (start.x >= box.min.x && start.x <= box.max.x && start.y >= box.min.y && start.y <= box.max.y &&
        start.z >= box.min.z && start.z <= box.max.z) {
        *fraction = 0.0f;
        return true;
    }
    for (int32 axis = 0; axis < 3; ++axis) {
        const float s = start[axis];
        const float e = end[axis];
        if (s == e) {
            continue;
        }
        const float t = s < e ? (box.min[axis] - s) / (e - s) : (s - box.max[axis]) / (s - e);
        *fraction = t;
        if (t < 1.0f) {
            const int32 u = (axis + 1) % 3;
            const int32 v = (axis + 2) % 3;
            const float pu = start[u] + (end[u] - start[u]) * t;
            const float pv = start[v] + (end[v] - start[v]) * t;
            if (pu >= box.min[u] && pu <= box.max[u] && pv >= box.min[v] && pv <= box.max[v]) {
                return true;
            }
        }
    }
    return false;
}

uint32 FloatBits(float f)
{
    uint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST(BBox, IntersectSegmentMatchesTheSlabLoopBitForBit)
{
    // Ends on a coarse grid around a small box, so that starts on faces, edges and corners, axes
    // without movement, grazing lines and crossings behind the start all come up often; then
    // random ends, and ends that are not finite numbers.
    const zadBBox box(zadVec3(-1.0f, 0.5f, 2.0f), zadVec3(1.0f, 1.5f, 2.5f));
    const float grid[] = {-3.0f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 4.0f};
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1e-38f};
    geotest::Random rng(12);
    auto pick = [&](int32 kind) -> float {
        if (kind == 0) {
            return grid[rng.Int(0, 9)];
        }
        if (kind == 1) {
            return rng.Uniform(-4.0f, 4.0f);
        }
        return rng.Int(0, 3) == 0 ? odd[rng.Int(0, 5)] : grid[rng.Int(0, 9)];
    };
    int32 hits = 0, behind = 0, misses = 0;
    for (int32 iter = 0; iter < 60000; ++iter) {
        const int32 kind = iter < 40000 ? 0 : iter < 55000 ? 1 : 2;
        const zadVec3 start(pick(kind), pick(kind), pick(kind));
        const zadVec3 end(pick(kind), pick(kind), pick(kind));
        float expected = 42.0f, got = 42.0f;
        const bool expectedHit = LoopedIntersectSegment(box, start, end, &expected);
        ASSERT_EQ(box.IntersectSegment(start, end, &got), expectedHit) << iter;
        ASSERT_EQ(FloatBits(got), FloatBits(expected)) << iter;
        hits += expectedHit ? 1 : 0;
        behind += expectedHit && expected < 0.0f ? 1 : 0;
        misses += expectedHit ? 0 : 1;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(behind, 200);
    EXPECT_GT(misses, 1000);
}

// The cheap miss passes over a box only where the slab test misses it too: a segment that ends
// before the box on an axis it moves along. Crossings behind the start, axes without movement and
// steps whose rounding could carry a crossing past the end are left to the slab test.
TEST(BBox, IsPastSegmentEndOnlyWhereTheSlabTestMisses)
{
    const zadBBox box(zadVec3(-1.0f, 0.5f, 2.0f), zadVec3(1.0f, 1.5f, 2.5f));
    struct Case {
        const char* what;
        zadVec3 start, end;
        bool past;
        bool slabHit;
    };
    const Case cases[] = {
        {"ends before the box, moving up x", {-5, 1, 2.2f}, {-2, 1, 2.2f}, true, false},
        {"ends before the box, moving down z", {0, 1, 9}, {0, 1, 3}, true, false},
        {"ends on the near face: left to the slab test", {-5, 1, 2.2f}, {-1, 1, 2.2f}, false, false},
        {"crosses the box", {-5, 1, 2.2f}, {5, 1, 2.2f}, false, true},
        {"moves away: crossed only behind the start", {2, 1, 2.2f}, {4, 1, 2.2f}, false, true},
        {"moves away, off the box on another axis", {2, 9, 2.2f}, {4, 9, 2.2f}, false, false},
        {"no movement along the axis the box lies beyond", {-5, 1, 2.2f}, {-5, 1.2f, 2.3f}, false, false},
        {"ends before the box on y though it passes it on x", {-5, -3, 2.2f}, {5, 0, 2.2f}, true, false},
        {"starts inside", {0, 1, 2.2f}, {0, 1, 2.4f}, false, true},
        {"not a number", {std::nanf(""), 1, 2.2f}, {-2, 1, 2.2f}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float fraction = 1.0f;
        EXPECT_EQ(box.IsPastSegmentEnd(c.start, c.end), c.past);
        EXPECT_EQ(box.IntersectSegment(c.start, c.end, &fraction), c.slabHit);
    }
    // A far start whose step rounds up: start + (end - start) lands past the end, on the box's
    // face side, so the box is not passed over although the end lies before it.
    {
        const zadBBox slab(zadVec3(1.75f, -1.0f, -1.0f), zadVec3(3.0f, 1.0f, 1.0f));
        const zadVec3 start(-16777216.0f, 0.0f, 0.0f), end(1.5f, 0.0f, 0.0f);
        ASSERT_GT(start.x + (end.x - start.x), slab.min.x);
        EXPECT_FALSE(slab.IsPastSegmentEnd(start, end));
    }

    // Segments around a small box (a grid, random ends, far starts of every size, values that
    // are not finite numbers): never passed over where the slab test hits.
    const float grid[] = {-3.0f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 4.0f};
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 1e-38f};
    geotest::Random rng(21);
    auto pick = [&](int32 kind) -> float {
        switch (kind) {
        case 0:
            return grid[rng.Int(0, 9)];
        case 1:
            return rng.Uniform(-4.0f, 4.0f);
        case 2:
            return std::ldexp(rng.Uniform(-1.0f, 1.0f), rng.Int(-30, 40));
        default:
            return rng.Int(0, 3) == 0 ? odd[rng.Int(0, 5)] : grid[rng.Int(0, 9)];
        }
    };
    int32 passed = 0, slabMisses = 0;
    for (int32 iter = 0; iter < 80000; ++iter) {
        const int32 kind = iter < 30000 ? 0 : iter < 50000 ? 1 : iter < 70000 ? 2 : 3;
        const zadVec3 start(pick(kind), pick(kind), pick(kind));
        const zadVec3 end(kind == 2 ? pick(1) : pick(kind), kind == 2 ? pick(1) : pick(kind),
                          kind == 2 ? pick(1) : pick(kind));
        float fraction = 1.0f;
        const bool hit = box.IntersectSegment(start, end, &fraction);
        if (box.IsPastSegmentEnd(start, end)) {
            ASSERT_FALSE(hit) << iter;
            ++passed;
        }
        slabMisses += hit ? 0 : 1;
    }
    // Most of the slab test's misses here lie past the segment's end.
    EXPECT_GT(passed, slabMisses / 4);
}

TEST(BBox, SegmentOverlapsAgreesWithClipping)
{
    geotest::Random rng(9);
    int32 overlaps = 0, misses = 0;
    for (int32 iter = 0; iter < 20000; ++iter) {
        const zadBBox box = RandomBox(rng);
        const zadVec3 start = rng.Vec(-40, 40);
        const zadVec3 end = rng.Vec(-40, 40);
        double tEnter, tExit;
        const bool lineHits = ClipLine(box, start, end, tEnter, tExit);
        const double lo = std::max(tEnter, 0.0), hi = std::min(tExit, 1.0);
        // Skip cases within a hair of touching.
        if (lineHits && std::fabs(hi - lo) < 1e-3) {
            continue;
        }
        const bool exact = lineHits && lo <= hi;
        if (!lineHits) {
            // Make sure a missed line does not almost touch: nudge test with an expanded box.
            double e0, e1;
            if (ClipLine(box.Expanded(0.01f), start, end, e0, e1) && std::max(e0, 0.0) <= std::min(e1, 1.0)) {
                continue;
            }
        }
        ASSERT_EQ(box.SegmentOverlaps(start, end), exact) << iter;
        (exact ? overlaps : misses)++;
    }
    EXPECT_GT(overlaps, 1000);
    EXPECT_GT(misses, 1000);
}

TEST(BBox, SignedDistance)
{
    const zadBBox box(zadVec3(1, 1, 1), zadVec3(3, 3, 3));
    EXPECT_FLOAT_EQ(box.SignedDistance(zadVec3(1, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(box.SignedDistance(zadVec3(-1, 0, 0)), -1.0f);
    EXPECT_FLOAT_EQ(box.SignedDistance(zadVec3(0, 0.6f, 0.8f)), 0.6f * 2 + 0.8f * 2 - (0.6f + 0.8f));
    const zadBBox straddling(zadVec3(-1, -1, -1), zadVec3(2, 2, 2));
    EXPECT_EQ(straddling.SignedDistance(zadVec3(1, 0, 0)), 0.0f);
    EXPECT_EQ(straddling.SignedDistance(zadVec3(0, -1, 0)), 0.0f);
}

TEST(BBox, IsBehindPlaneReadsTheOffsetWithTheOppositeSign)
{
    // Plane (1, 0, 0, d): the test reads k.x - d, so d = 5 puts the plane at x = 5.
    const zadBBox box(zadVec3(-2, -1, -1), zadVec3(4, 1, 1));
    EXPECT_TRUE(box.IsBehindPlane(zadPlane(1, 0, 0, 5)));
    EXPECT_FALSE(box.IsBehindPlane(zadPlane(1, 0, 0, 3)));
    EXPECT_FALSE(box.IsBehindPlane(zadPlane(1, 0, 0, -5)));
    EXPECT_TRUE(box.IsBehindPlane(zadPlane(-1, 0, 0, 3)));

    // A corner at -0 counts as behind, one at +0 does not. (The box lies at negative y and z so
    // that the zero terms 0 * y and 0 * z are -0 as well.)
    EXPECT_TRUE(zadBBox(zadVec3(-2, -2, -2), zadVec3(-0.0f, -1, -1)).IsBehindPlane(zadPlane(1, 0, 0, 0.0f)));
    EXPECT_FALSE(zadBBox(zadVec3(-2, -2, -2), zadVec3(0.0f, -1, -1)).IsBehindPlane(zadPlane(1, 0, 0, 0.0f)));
}

TEST(BBox, NearestFaceDistance)
{
    const zadBBox box(zadVec3(0, 0, 0), zadVec3(10, 10, 10));
    EXPECT_EQ(box.NearestFaceDistance(zadVec3(5, 5, 5)), 0.0f);
    EXPECT_EQ(box.NearestFaceDistance(zadVec3(12, 5, 5)), 2.0f);
    EXPECT_EQ(box.NearestFaceDistance(zadVec3(13, 14, 5)), 3.0f);
    EXPECT_EQ(box.NearestFaceDistance(zadVec3(5, 5, -7)), 7.0f);
    EXPECT_EQ(box.NearestFaceDistance(zadVec3(10, 5, 5)), 0.0f);
}

// ---------------------------------------------------------------------------------------------

TEST(TriangleCrossing, MarginRules)
{
    const zadVec3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0), n(0, 0, 1);
    struct Case {
        const char* name;
        zadVec3 h;
        float margin;
        bool accepted;
    };
    const Case cases[] = {
        {"inside", zadVec3(1, 1, 0), 0.0f, true},
        {"on an edge", zadVec3(2, 0, 0), 0.0f, true},
        {"outside without margin", zadVec3(3, 3, 0), 0.0f, false},
        // With a margin: beside an edge as far as the edge's length from it,
        {"beside the long edge", zadVec3(3, 3, 0), 0.1f, true},
        {"beside the bottom edge", zadVec3(2, -3.9f, 0), 0.1f, true},
        {"too far beside the bottom edge", zadVec3(2, -4.1f, 0), 0.1f, false},
        // and around a corner only within the margin.
        {"just past a corner", zadVec3(4.05f, -0.05f, 0), 0.1f, true},
        {"well past a corner", zadVec3(4.5f, -0.5f, 0), 0.1f, false},
        {"past the corner along the edge", zadVec3(-0.05f, -0.05f, 0), 0.1f, true},
        {"well past the first corner", zadVec3(-0.5f, -0.5f, 0), 0.1f, false},
    };
    for (const Case& cs : cases) {
        EXPECT_EQ(TriangleCrossingTest(cs.h, a, b, c, n, cs.margin), cs.accepted) << cs.name;
    }
}

TEST(OrientedBox, FacesPointOutward)
{
    const zadBBox box(zadVec3(0, 1, 2), zadVec3(3, 4, 5));
    const zadOrientedBox obox(box);
    zadVec3 corners[8];
    box.GetCorners(corners);
    for (int32 i = 0; i < 8; ++i) {
        ExpectVecEq(obox.corners[i], corners[i]);
    }
    const zadVec3 normals[6] = {zadVec3(0, 0, 1), zadVec3(0, 0, -1), zadVec3(0, -1, 0),
                                zadVec3(0, 1, 0), zadVec3(1, 0, 0),  zadVec3(-1, 0, 0)};
    const float offsets[6] = {-5, 2, 1, -4, -3, 0};
    for (int32 face = 0; face < 6; ++face) {
        const zadPlane p = obox.GetFacePlane(face);
        ExpectVecNear(p.Normal(), normals[face], 1e-6f);
        EXPECT_NEAR(p.d, offsets[face], 1e-5f) << face;
    }
}

TEST(OrientedBox, CopiesLinkTheirOwnCorners)
{
    const zadOrientedBox original(zadBBox(zadVec3(0, 0, 0), zadVec3(1, 1, 1)));
    zadOrientedBox copy(original);
    EXPECT_EQ(&copy.FaceCorner(0, 0), &copy.corners[6]);
    EXPECT_EQ(&copy.FaceCorner(5, 3), &copy.corners[3]);

    copy.Translate(zadVec3(0, 0, 10));
    EXPECT_NEAR(original.GetFacePlane(0).d, -1.0f, 1e-6f);
    EXPECT_NEAR(copy.GetFacePlane(0).d, -11.0f, 1e-6f);

    zadOrientedBox assigned;
    assigned = copy;
    EXPECT_EQ(&assigned.FaceCorner(4, 1), &assigned.corners[5]);
    assigned.Expand(1.0f);
    EXPECT_NEAR(copy.GetFacePlane(4).d, -1.0f, 1e-6f);
    EXPECT_NEAR(assigned.GetFacePlane(4).d, -2.0f, 1e-6f);
}

TEST(OrientedBox, ContainsPoint)
{
    const zadOrientedBox box(zadBBox(zadVec3(0, 0, 0), zadVec3(2, 2, 2)));
    EXPECT_TRUE(box.ContainsPoint(zadVec3(1, 1, 1), 0.0f));
    // A point exactly on a face is not contained with margin 0.
    EXPECT_FALSE(box.ContainsPoint(zadVec3(2, 1, 1), 0.0f));
    EXPECT_TRUE(box.ContainsPoint(zadVec3(2, 1, 1), 0.01f));
    EXPECT_TRUE(box.ContainsPoint(zadVec3(2.4f, 1, 1), 0.5f));
    EXPECT_FALSE(box.ContainsPoint(zadVec3(2.6f, 1, 1), 0.5f));
    // A negative margin demands the point lie deeper inside.
    EXPECT_FALSE(box.ContainsPoint(zadVec3(1.8f, 1, 1), -0.5f));

    // The side test ignores top and bottom.
    EXPECT_FALSE(box.ContainsPoint(zadVec3(1, 1, 9), 0.0f));
    EXPECT_TRUE(box.ContainsPointSides(zadVec3(1, 1, 9), 0.0f));
    EXPECT_TRUE(box.ContainsPointSides(zadVec3(1, 1, -9), 0.0f));
    EXPECT_FALSE(box.ContainsPointSides(zadVec3(3, 1, 1), 0.0f));
    EXPECT_FALSE(box.ContainsPointSides(zadVec3(1, -1, 1), 0.0f));

    EXPECT_TRUE(box.IsBehindFace(0, zadVec3(1, 1, 1)));
    EXPECT_FALSE(box.IsBehindFace(0, zadVec3(1, 1, 2)));
    EXPECT_TRUE(box.CrossesFace(0, zadVec3(1, 1, 1), zadVec3(1, 1, 3)));
    EXPECT_FALSE(box.CrossesFace(0, zadVec3(1, 1, 1), zadVec3(5, 5, 0)));
}

TEST(OrientedBox, ContainsPointAfterARotation)
{
    // Turn a box, and check containment against the untouched box with the point turned back.
    geotest::Random rng(12);
    for (int32 iter = 0; iter < 50; ++iter) {
        const zadBBox box = RandomBox(rng);
        zadMatrix rot;
        rot.FromAxisAngle(rng.Uniform(-3, 3), rng.Direction());
        rot.m[3][0] = rng.Uniform(-10, 10);
        const zadOrientedBox turned = zadOrientedBox(box).Transformed(rot);
        const zadMatrix back = rot.Invert();
        for (int32 k = 0; k < 100; ++k) {
            const zadVec3 p = rng.Vec(-40, 40);
            const zadVec3 local = TransformPoint(p, back);
            auto strictlyInside = [&local](const zadBBox& b) {
                return local.x > b.min.x && local.x < b.max.x && local.y > b.min.y && local.y < b.max.y &&
                       local.z > b.min.z && local.z < b.max.z;
            };
            const bool inside = strictlyInside(box);
            if (strictlyInside(box.Expanded(0.01f)) && !strictlyInside(box.Shrunk(0.01f))) {
                continue; // too near a face to judge
            }
            EXPECT_EQ(turned.ContainsPoint(p, 0.0f), inside) << iter << " " << k;
        }
    }
}

TEST(OrientedBox, PointOverFace)
{
    const zadOrientedBox box(zadBBox(zadVec3(0, 0, 0), zadVec3(2, 2, 2)));
    EXPECT_TRUE(box.PointOverFace(0, zadVec3(1, 1, 7)));
    EXPECT_TRUE(box.PointOverFace(0, zadVec3(0.1f, 1.9f, -3)));
    EXPECT_TRUE(box.PointOverFace(0, zadVec3(2, 1, 5))); // on the face's edge
    EXPECT_FALSE(box.PointOverFace(0, zadVec3(2.1f, 1, 5)));
    EXPECT_TRUE(box.PointOverFace(4, zadVec3(9, 0.5f, 1.5f)));
    EXPECT_FALSE(box.PointOverFace(4, zadVec3(9, 0.5f, 2.5f)));
    for (int32 face = 0; face < 6; ++face) {
        EXPECT_TRUE(box.PointOverFace(face, zadVec3(1, 1, 1))) << face;
    }
}

TEST(OrientedBox, SegmentCrossesFace)
{
    const zadOrientedBox box(zadBBox(zadVec3(0, 0, 0), zadVec3(2, 2, 2)));
    float fraction = 1.0f;
    // Down through the top face.
    EXPECT_TRUE(box.SegmentCrossesFace(0, zadVec3(1, 1, 4), zadVec3(1, 1, 0), &fraction, 0.0f));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // A nearer hit is kept.
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(1, 1, 4), zadVec3(1, 1, 0), &fraction, 0.0f));
    fraction = 1.0f;
    // Moving along or away from the face.
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(1, 1, 1), zadVec3(1, 1, 4), &fraction, 0.0f));
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(0, 1, 3), zadVec3(2, 1, 3), &fraction, 0.0f));
    // Through the top plane beside the face: refused without a margin,
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(2.5f, 1, 4), zadVec3(2.5f, 1, 0), &fraction, 0.0f));
    EXPECT_FLOAT_EQ(fraction, 1.0f);
    // accepted with one, up to the edge's length beside it, and the plane is shifted out.
    EXPECT_TRUE(box.SegmentCrossesFace(0, zadVec3(2.5f, 1, 4), zadVec3(2.5f, 1, 0), &fraction, 0.1f));
    EXPECT_NEAR(fraction, (4.0f - 2.1f) / 4.0f, 1e-6f);
    fraction = 1.0f;
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(4.5f, 1, 4), zadVec3(4.5f, 1, 0), &fraction, 0.1f));
    // Past a corner: the hit point lies on the plane shifted out by the margin, so it is always
    // more than the margin away from the corner and the corner allowance does not apply.
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(2.05f, 2.05f, 4), zadVec3(2.05f, 2.05f, 0), &fraction, 0.1f));
    EXPECT_FALSE(box.SegmentCrossesFace(0, zadVec3(2.5f, 2.5f, 4), zadVec3(2.5f, 2.5f, 0), &fraction, 0.1f));
    // Exactly above the corner it is accepted.
    EXPECT_TRUE(box.SegmentCrossesFace(0, zadVec3(2, 2, 4), zadVec3(2, 2, 0), &fraction, 0.1f));
}

TEST(OrientedBox, SegmentCrosses)
{
    const zadOrientedBox box(zadBBox(zadVec3(0, 0, 0), zadVec3(2, 2, 2)));
    float fraction = 0.1f;
    EXPECT_TRUE(box.SegmentCrosses(zadVec3(-2, 1, 1), zadVec3(2, 1, 1), &fraction, true, 0.0f));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    fraction = 0.1f;
    EXPECT_FALSE(box.SegmentCrosses(zadVec3(-2, 1, 1), zadVec3(2, 1, 1), &fraction, false, 0.0f));
    EXPECT_FLOAT_EQ(fraction, 0.1f);
    // Leaving the box crosses no face from outside.
    fraction = 1.0f;
    EXPECT_FALSE(box.SegmentCrosses(zadVec3(1, 1, 1), zadVec3(5, 1, 1), &fraction, true, 0.0f));
    // The nearest of several faces along a diagonal.
    fraction = 1.0f;
    EXPECT_TRUE(box.SegmentCrosses(zadVec3(-1, -2, 1), zadVec3(3, 6, 1), &fraction, true, 0.0f));
    EXPECT_FLOAT_EQ(fraction, 0.25f);
}

TEST(OrientedBox, ExpandTranslateTransform)
{
    const zadBBox bbox(zadVec3(0, 0, 0), zadVec3(2, 2, 2));
    zadOrientedBox box(bbox);
    box.Expand(0.5f);
    zadVec3 expected[8];
    bbox.Expanded(0.5f).GetCorners(expected);
    for (int32 i = 0; i < 8; ++i) {
        ExpectVecNear(box.corners[i], expected[i], 1e-6f);
    }

    const zadVec3 v(1, 2, 3);
    const zadOrientedBox moved = zadOrientedBox(bbox).Translated(v);
    const zadOrientedBox back = moved.TranslatedNegative(v);
    bbox.Translated(v).GetCorners(expected);
    for (int32 i = 0; i < 8; ++i) {
        ExpectVecEq(moved.corners[i], expected[i]);
        ExpectVecEq(back.corners[i], zadOrientedBox(bbox).corners[i]);
    }
    EXPECT_TRUE(moved.ContainsPoint(zadVec3(2, 3, 4), 0.0f));
    zadOrientedBox inPlace(bbox);
    inPlace.TranslateNegative(v);
    EXPECT_TRUE(inPlace.ContainsPoint(zadVec3(0, -1, -2), 0.0f));

    zadMatrix quarter;
    quarter.FromAxisAngle(zadMath::HALF_PI, 2);
    const zadOrientedBox turned = zadOrientedBox(bbox).Transformed(quarter);
    EXPECT_TRUE(turned.ContainsPoint(zadVec3(-1, 1, 1), 0.0f));
    EXPECT_FALSE(turned.ContainsPoint(zadVec3(1, 1, 1), 0.0f));
    zadOrientedBox turnedInPlace(bbox);
    turnedInPlace.Transform(quarter);
    for (int32 i = 0; i < 8; ++i) {
        ExpectVecEq(turnedInPlace.corners[i], turned.corners[i]);
    }
}
