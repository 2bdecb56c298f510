// ctest-process: shared
// Polygons: construction, classification, splitting and clipping, and the compiler's tests.
#include "geometry/polygon.h"

#include "support/geometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A tolerance of 0.0f, which many calls below pass, turns each EXPECT_NEAR into an exact
// comparison, so those results must come out without rounding. Zero and minus zero still match.
void ExpectVecNear(const zadVec3& v, const zadVec3& expected, float tol)
{
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

// The order of the points sets the winding: counterclockwise seen from above gives a plane facing
// +Z, as (0, 0) (4, 0) (0, 4) does below, and clockwise gives -Z. Texture coordinates are left at
// zero.
zadPolygon FromXY(std::initializer_list<std::pair<float, float>> points, float z = 0.0f)
{
    zadPolygon poly;
    for (const auto& p : points) {
        poly.AddVertex(zadPolygonVertex{zadVec3(p.first, p.second, z), 0.0f, 0.0f});
    }
    return poly;
}

// The unit-ish square from FromPlane on z = 0 with half-size 1 (wound to face +Z).
zadPolygon Square()
{
    zadPolygon poly;
    poly.FromPlane(zadPlane(0, 0, 1, 0), 1.0f);
    return poly;
}

// Compares index by index with exact float equality, texture coordinates included. Two polygons
// with the same outline but a different first vertex therefore count as different, which lets the
// tests prove that a copy is unchanged and in the same order.
bool SameVertices(const zadPolygon& a, const zadPolygon& b)
{
    if (a.NumPoints() != b.NumPoints()) {
        return false;
    }
    for (uint32 i = 0; i < a.NumPoints(); ++i) {
        if (a[i].point.x != b[i].point.x || a[i].point.y != b[i].point.y || a[i].point.z != b[i].point.z ||
            a[i].s != b[i].s || a[i].t != b[i].t) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(Polygon, Construction)
{
    EXPECT_EQ(zadPolygon().NumPoints(), 0u);

    const zadPolygon zeroed(5);
    // ASSERT stops the test on a wrong count, so the loop below cannot index past the end.
    ASSERT_EQ(zeroed.NumPoints(), 5u);
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(zeroed[i].point.UnitSq(), 0.0f);
        EXPECT_EQ(zeroed[i].s, 0.0f);
        EXPECT_EQ(zeroed[i].t, 0.0f);
    }

    const zadVec3 pts[3] = {zadVec3(1, 2, 3), zadVec3(4, 5, 6), zadVec3(7, 8, 9)};
    const zadPolygon fromPointer(pts, 3);
    zadArray<zadVec3> ptArray;
    for (const zadVec3& p : pts) {
        ptArray.Push(p);
    }
    const zadPolygon fromArray(ptArray);
    ASSERT_EQ(fromPointer.NumPoints(), 3u);
    EXPECT_TRUE(SameVertices(fromPointer, fromArray));
    EXPECT_EQ(fromPointer[2].point.z, 9.0f);
    // Points given without texture coordinates get zero for them.
    EXPECT_EQ(fromPointer[2].s, 0.0f);

    // The argument 1 adds no element: two pushes still give exactly two vertices below.
    zadArray<zadPolygonVertex> vertArray(1);
    vertArray.Push(zadPolygonVertex{zadVec3(1, 1, 1), 0.5f, 0.25f});
    vertArray.Push(zadPolygonVertex{zadVec3(2, 2, 2), 0.75f, 1.0f});
    const zadPolygon fromVerts(vertArray);
    ASSERT_EQ(fromVerts.NumPoints(), 2u);
    EXPECT_EQ(fromVerts[1].t, 1.0f);

    // A whole plane: a square of half-size 100000 on it.
    const zadPolygon big(zadPlane(0, 0, 1, -5));
    ASSERT_EQ(big.NumPoints(), 4u);
    // The plane equation z - 5 = 0 puts the square at z = 5. The sign of d is thus opposite to the
    // height.
    EXPECT_EQ(big[0].point.z, 5.0f);
    EXPECT_EQ(std::fabs(big[0].point.x), 100000.0f);
    const zadPolygon big2(zadVec3(0, 0, 1), -5.0f);
    EXPECT_TRUE(SameVertices(big, big2));

    zadPolygon copy(fromPointer);
    EXPECT_TRUE(SameVertices(copy, fromPointer));
    copy = big;
    EXPECT_TRUE(SameVertices(copy, big));
    // Going through a reference makes the next line a self-assignment. An assignment that released
    // its own storage before copying would lose the vertices here.
    zadPolygon& self = copy;
    copy = self;
    EXPECT_TRUE(SameVertices(copy, big));
}

TEST(Polygon, EditingVertices)
{
    zadPolygon poly;
    poly.RemoveVertex(0); // nothing to remove
    EXPECT_EQ(poly.NumPoints(), 0u);

    for (int32 i = 0; i < 100; ++i) {
        // AddVertex returns a reference to the stored vertex, so writing v.s must show up in
        // poly[99].s below. The reference is used before the next AddVertex and is not kept across
        // it.
        zadPolygonVertex& v = poly.AddVertex(zadPolygonVertex{zadVec3((float)i, 0, 0), 0, 0});
        v.s = (float)i;
    }
    ASSERT_EQ(poly.NumPoints(), 100u);
    EXPECT_EQ(poly[99].s, 99.0f);

    poly.RemoveVertex(10);
    ASSERT_EQ(poly.NumPoints(), 99u);
    // Removal closes the gap and keeps the order: what was vertex 11 is now at index 10.
    EXPECT_EQ(poly[10].point.x, 11.0f);

    poly.SetNumPoints(3);
    ASSERT_EQ(poly.NumPoints(), 3u);
    EXPECT_EQ(poly[2].point.x, 2.0f);
    // Growing again must not bring back what was cut off. Index 4 held x = 4 before the shrink to
    // three, yet it has to read as zero now.
    poly.SetNumPoints(5);
    ASSERT_EQ(poly.NumPoints(), 5u);
    EXPECT_EQ(poly[4].point.x, 0.0f);
    EXPECT_EQ(poly[4].s, 0.0f);

    // The x values 0, 1, 2, 0, 0 become 0, 0, 2, 1, 0. With an odd count the middle vertex stays
    // where it is.
    poly.Reverse();
    EXPECT_EQ(poly[4].point.x, 0.0f);
    EXPECT_EQ(poly[3].point.x, 1.0f);
    EXPECT_EQ(poly[2].point.x, 2.0f);

    zadPolygon square = Square();
    const zadPlane before = square.GetPlane();
    // Reversing the winding flips the normal, so c goes from 1 to -1.
    square.Reverse();
    EXPECT_NEAR(square.GetPlane().c, -before.c, 1e-6f);
}

TEST(Polygon, FromPlaneWindsAlongTheNormal)
{
    const zadPolygon square = Square();
    ASSERT_EQ(square.NumPoints(), 4u);
    // A horizontal plane uses R = (1, 0, 0), so U = (0, -1, 0).
    ExpectVecNear(square[0].point, zadVec3(-1, 1, 0), 0.0f);
    ExpectVecNear(square[1].point, zadVec3(-1, -1, 0), 0.0f);
    ExpectVecNear(square[2].point, zadVec3(1, -1, 0), 0.0f);
    ExpectVecNear(square[3].point, zadVec3(1, 1, 0), 0.0f);
    // With these axes s runs along U and t along R: s = (1 - y) / 2 and t = (x + 1) / 2. The
    // second vertex (-1, -1) gets s = 1 and t = 0.
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32 i = 0; i < 4; ++i) {
        EXPECT_EQ(square[i].s, st[i][0]);
        EXPECT_EQ(square[i].t, st[i][1]);
    }

    geotest::Random rng(31);
    for (int32 iter = 0; iter < 200; ++iter) {
        const zadVec3 n = rng.Direction();
        const zadPlane plane(n.x, n.y, n.z, rng.Uniform(-100, 100));
        zadPolygon poly;
        poly.FromPlane(plane, 50.0f);
        const zadPlane back = poly.GetPlane();
        // Dot uses the three normal components, so for unit normals it is near 1 only if the round
        // trip kept the direction. A square wound the wrong way would give -1.
        EXPECT_NEAR(back.Dot(plane), 1.0f, 1e-4f);
        EXPECT_NEAR(back.d, plane.d, 0.05f);
        for (uint32 i = 0; i < 4; ++i) {
            EXPECT_NEAR(plane.Distance(poly[i].point), 0.0f, 0.05f);
        }
        EXPECT_TRUE(poly.IsConvex());
    }
}

TEST(Polygon, PlaneBoundsAndCenter)
{
    // Dot4 with all ones adds up the four plane coefficients, and for two vertices that sum is
    // zero.
    EXPECT_EQ(FromXY({{0, 0}, {1, 0}}).GetPlane().Dot4(zadPlane(1, 1, 1, 1)), 0.0f);
    const zadPlane collinear = FromXY({{0, 0}, {1, 0}, {2, 0}}, 3.0f).GetPlane();
    // Three vertices on one line span no plane, so the normal stays zero and callers cannot rely
    // on getting a unit normal back.
    EXPECT_EQ(collinear.Normal().UnitSq(), 0.0f);

    const zadPolygon tri = FromXY({{0, 0}, {4, 0}, {0, 4}}, 2.0f);
    const zadPlane plane = tri.GetPlane();
    EXPECT_NEAR(plane.c, 1.0f, 1e-6f);
    // d is minus the normal times a vertex: -(1 * 2) = -2.
    EXPECT_NEAR(plane.d, -2.0f, 1e-6f);

    const zadBBox bounds = tri.GetBounds();
    ExpectVecNear(bounds.min, zadVec3(0, 0, 2), 0.0f);
    ExpectVecNear(bounds.max, zadVec3(4, 4, 2), 0.0f);
    // The center is the mean of the vertices, (0 + 4 + 0) / 3 = 4/3 in x and y, and not the middle
    // of the bounding box, which would be 2.
    ExpectVecNear(tri.Center(), zadVec3(4.0f / 3.0f, 4.0f / 3.0f, 2), 1e-6f);

    // Without vertices the box stays inverted, with min far above max. It is not a box at the
    // origin, so code that reads bounds must be ready for it.
    const zadBBox empty = zadPolygon().GetBounds();
    EXPECT_EQ(empty.min.x, 1e30f);
    EXPECT_EQ(empty.max.x, -1e30f);
}

TEST(PolygonDeathTest, CenterOfAnEmptyPolygon)
{
    // The mean of no vertices does not exist, so the call has to stop the program. EXPECT_EXIT
    // runs it in a child process and demands both the exit code 3 and the message on stderr.
    EXPECT_EXIT(zadPolygon().Center(), ::testing::ExitedWithCode(3), "Assertion failed");
}

TEST(Polygon, PlaneSideAndDistance)
{
    const zadPlane plane(0, 0, 1, 0);
    EXPECT_EQ(zadPolygon().PlaneSide(plane, 0.1f), PSIDE_ON);
    // With no vertices there is no nearest one, and the result is the huge start value instead of
    // 0, which would mean touching the plane.
    EXPECT_EQ(zadPolygon().DistanceToPlane(plane), 1e30f);

    struct Case {
        float z0, z1, z2;
        int32 side;
        float distance;
    };
    // On the plane z = 0 the signed distance of a vertex is its z. PlaneSide gets the tolerance
    // 0.1, while DistanceToPlane takes none, so the two can disagree: -0.5, 0.05, -2 is
    // PSIDE_BACK, but its distance is 0 because the signs differ. When all signs agree the
    // distance is that of the nearest vertex, keeping its sign: 0.5, 0.05, 2 gives 0.05.
    const Case cases[] = {
        {0.05f, -0.05f, 0.0f, PSIDE_ON, 0.0f},
        {0.5f, 0.05f, 2.0f, PSIDE_FRONT, 0.05f},
        {-0.5f, -0.05f, -2.0f, PSIDE_BACK, -0.05f},
        {-0.5f, 0.05f, -2.0f, PSIDE_BACK, 0.0f}, // within epsilon the front vertex counts as on
        {-0.5f, 0.5f, 0.0f, PSIDE_CROSS, 0.0f},
        {0.0f, 1.0f, 2.0f, PSIDE_FRONT, 0.0f},
    };
    for (const Case& c : cases) {
        zadPolygon poly;
        poly.AddVertex(zadPolygonVertex{zadVec3(0, 0, c.z0), 0, 0});
        poly.AddVertex(zadPolygonVertex{zadVec3(1, 0, c.z1), 0, 0});
        poly.AddVertex(zadPolygonVertex{zadVec3(0, 1, c.z2), 0, 0});
        EXPECT_EQ(poly.PlaneSide(plane, 0.1f), c.side) << c.z0 << " " << c.z1 << " " << c.z2;
        EXPECT_FLOAT_EQ(poly.DistanceToPlane(plane), c.distance) << c.z0 << " " << c.z1 << " " << c.z2;
    }
}

TEST(Polygon, ClassificationAgreesWithItsVertices)
{
    geotest::Random rng(41);
    for (int32 iter = 0; iter < 2000; ++iter) {
        const zadPolygon poly = geotest::RandomConvexPolygon(rng, 3, 12);
        const zadPlane plane = geotest::RandomPlaneThrough(rng, poly.Center(), 40.0f);
        const float eps = rng.Uniform(0.0f, 2.0f);
        bool front = false, back = false;
        float lo = 1e30f, hi = -1e30f;
        for (uint32 i = 0; i < poly.NumPoints(); ++i) {
            // The expected side and distance are rebuilt straight from the vertex distances. The
            // comparisons are strict, so a vertex at exactly eps counts as on the plane.
            const float d = plane.Distance(poly[i].point);
            front = front || d > eps;
            back = back || d < -eps;
            lo = std::fmin(lo, d);
            hi = std::fmax(hi, d);
        }
        // Crossing has to be tested first, since a crossing polygon has both flags set and would
        // otherwise pass as back.
        const int32 expected = front && back ? PSIDE_CROSS : back ? PSIDE_BACK : front ? PSIDE_FRONT : PSIDE_ON;
        ASSERT_EQ(poly.PlaneSide(plane, eps), expected) << iter;
        // All vertices at or in front give the smallest distance, all strictly behind give the one
        // closest to zero, and anything else touches or straddles the plane and gives 0. The
        // comparison is exact, so the polygon must return the very distance of one of its
        // vertices.
        const float expectedDist = lo >= 0.0f ? lo : hi < 0.0f ? hi : 0.0f;
        ASSERT_EQ(poly.DistanceToPlane(plane), expectedDist) << iter;
    }
}

TEST(Polygon, SplitInThePlane)
{
    const zadPolygon square = Square();
    // Both pointers start out holding polygons, so an invalid back pointer after the call proves
    // that Split resets the side that gets nothing. The same pair is then reused for the calls
    // below.
    zadPolygonPtr front(new zadPolygon(5)), back(new zadPolygon(5));
    EXPECT_EQ(square.Split(zadPlane(0, 0, 1, 0), front, back, 0.01f), PSIDE_FRONT);
    ASSERT_TRUE(front.IsValid());
    EXPECT_FALSE(back.IsValid());
    EXPECT_TRUE(SameVertices(*front, square));

    // For a polygon lying in the plane the normals decide: the square faces +Z and the plane -Z,
    // so it goes to the back. PSIDE_ON is not returned.
    EXPECT_EQ(square.Split(zadPlane(0, 0, -1, 0), front, back, 0.01f), PSIDE_BACK);
    EXPECT_FALSE(front.IsValid());
    ASSERT_TRUE(back.IsValid());
    EXPECT_TRUE(SameVertices(*back, square));

    // Wholly on one side: a copy on that side.
    EXPECT_EQ(square.Split(zadPlane(0, 0, 1, 1), front, back, 0.01f), PSIDE_FRONT);
    EXPECT_TRUE(front.IsValid() && !back.IsValid());
    // The vertices at x = 1 are 0.005 behind the plane, within the tolerance of 0.01, and those at
    // x = -1 are 2.005 behind. Nothing is in front, so the whole square goes to the back.
    EXPECT_EQ(square.Split(zadPlane(1, 0, 0, -1.005f), front, back, 0.01f), PSIDE_BACK);
    EXPECT_TRUE(!front.IsValid() && back.IsValid());
}

TEST(Polygon, SplitThroughTheCentre)
{
    // Vertices of the square: (-1, 1) (-1, -1) (1, -1) (1, 1), cut along x = 0.
    const zadPolygon square = Square();
    zadPolygonPtr front, back;
    ASSERT_EQ(square.Split(zadPlane(1, 0, 0, 0), front, back, 0.01f), PSIDE_CROSS);
    ASSERT_EQ(front->NumPoints(), 4u);
    ASSERT_EQ(back->NumPoints(), 4u);

    const zadPolygon& f = *front;
    // The front half begins with a crossing point because the square's first two vertices are
    // behind. The edge from (-1, -1) to (1, -1) yields (0, -1), then the two front vertices
    // follow, and the closing edge yields (0, 1).
    ExpectVecNear(f[0].point, zadVec3(0, -1, 0), 0.0f);
    ExpectVecNear(f[1].point, zadVec3(1, -1, 0), 0.0f);
    ExpectVecNear(f[2].point, zadVec3(1, 1, 0), 0.0f);
    ExpectVecNear(f[3].point, zadVec3(0, 1, 0), 0.0f);
    // Texture coordinates interpolated: halfway along the cut edges.
    EXPECT_EQ(f[0].s, 1.0f);
    EXPECT_EQ(f[0].t, 0.5f);
    EXPECT_EQ(f[3].s, 0.0f);
    EXPECT_EQ(f[3].t, 0.5f);

    const zadPolygon& b = *back;
    ExpectVecNear(b[0].point, zadVec3(-1, 1, 0), 0.0f);
    ExpectVecNear(b[1].point, zadVec3(-1, -1, 0), 0.0f);
    // The halves must share the cut points exactly, without any tolerance, or a crack could open
    // between them.
    EXPECT_EQ(b[2].point.x, f[0].point.x);
    EXPECT_EQ(b[2].point.y, f[0].point.y);
    EXPECT_EQ(b[3].t, f[3].t);

    // Both halves keep the square's winding.
    EXPECT_GT(f.GetPlane().c, 0.99f);
    EXPECT_GT(b.GetPlane().c, 0.99f);
}

TEST(Polygon, SplitThroughVertices)
{
    // The diagonal through (-1, 1) and (1, -1): each goes into both halves once, and no
    // crossing point is added beside them.
    const zadPolygon square = Square();
    zadPolygonPtr front, back;
    // This is 1 / sqrt(2), which makes the normal unit length so that distances can be compared
    // with the tolerance. In vertex order they are 0, -1.414, 0 and 1.414.
    const float k = 0.70710677f;
    ASSERT_EQ(square.Split(zadPlane(k, k, 0, 0), front, back, 0.01f), PSIDE_CROSS);
    ASSERT_EQ(front->NumPoints(), 3u);
    ASSERT_EQ(back->NumPoints(), 3u);
    ExpectVecNear((*front)[0].point, zadVec3(-1, 1, 0), 0.0f);
    ExpectVecNear((*front)[1].point, zadVec3(1, -1, 0), 0.0f);
    ExpectVecNear((*front)[2].point, zadVec3(1, 1, 0), 0.0f);
    ExpectVecNear((*back)[0].point, zadVec3(-1, 1, 0), 0.0f);
    ExpectVecNear((*back)[1].point, zadVec3(-1, -1, 0), 0.0f);
    ExpectVecNear((*back)[2].point, zadVec3(1, -1, 0), 0.0f);
}

TEST(Polygon, SplitConservesAreaAndClipKeepsTheFront)
{
    geotest::Random rng(51);
    int32 crossings = 0;
    for (int32 iter = 0; iter < 5000; ++iter) {
        zadVec3 normal;
        const zadPolygon poly = geotest::RandomConvexPolygon(rng, 3, 16, &normal);
        const zadPlane plane = geotest::RandomPlaneThrough(rng, poly.Center(), 30.0f);
        // Vertices within epsilon of the plane go into both halves, so the halves overlap by a
        // sliver no wider than epsilon; half of the runs use no epsilon at all.
        const float eps = (iter & 1) ? rng.Uniform(0.0f, 0.5f) : 0.0f;

        zadPolygonPtr front, back;
        const int32 side = poly.Split(plane, front, back, eps);
        // Clip works in place, so it gets a copy and poly stays intact for the comparisons. It
        // returns the polygon itself, or null when nothing is left in front.
        zadPolygon clipped(poly);
        zadPolygon* kept = clipped.Clip(plane, eps);

        // Without a crossing the result is front or back, and the whole polygon must arrive
        // unchanged on that side while the other pointer is null.
        if (side != PSIDE_CROSS) {
            ASSERT_TRUE(side == PSIDE_FRONT || side == PSIDE_BACK);
            const zadPolygonPtr& whole = side == PSIDE_FRONT ? front : back;
            ASSERT_TRUE(whole.IsValid());
            ASSERT_FALSE((side == PSIDE_FRONT ? back : front).IsValid());
            EXPECT_TRUE(SameVertices(*whole, poly));
            if (side == PSIDE_FRONT) {
                EXPECT_EQ(kept, &clipped);
                EXPECT_TRUE(SameVertices(clipped, poly));
            } else {
                // This match between Split and Clip does not extend to a polygon lying in the
                // plane and facing the other way: Split sends it to the back, while Clip keeps it,
                // as ClipCases shows.
                EXPECT_EQ(kept, nullptr);
            }
            continue;
        }
        ++crossings;

        const double area = geotest::PolygonArea(poly);
        const double sum = geotest::PolygonArea(*front) + geotest::PolygonArea(*back);
        // The allowance has a relative part, an absolute part for small polygons, and the overlap
        // sliver, bounded by the perimeter times eps. The last part vanishes when eps is 0.
        ASSERT_NEAR(sum, area, area * 1e-4 + 1e-3 + geotest::Perimeter(poly) * eps) << iter;
        if (eps == 0.0f) {
            ASSERT_NEAR(sum, area, area * 1e-4 + 1e-3) << iter;
        }

        // Each half may have at most four vertices more than the source. Split asserts this limit,
        // and Clip gives up beyond it.
        ASSERT_LE(front->NumPoints(), poly.NumPoints() + 4);
        ASSERT_LE(back->NumPoints(), poly.NumPoints() + 4);
        for (uint32 i = 0; i < front->NumPoints(); ++i) {
            // Vertices up to eps behind the plane also go into the front half, so it may reach
            // that far back. The extra 1e-3 covers rounding of the computed crossing points.
            EXPECT_GE(plane.Distance((*front)[i].point), -eps - 1e-3f) << iter;
        }
        for (uint32 i = 0; i < back->NumPoints(); ++i) {
            EXPECT_LE(plane.Distance((*back)[i].point), eps + 1e-3f) << iter;
        }
        // The halves stay convex and keep the winding.
        EXPECT_TRUE(front->IsConvex()) << iter;
        EXPECT_TRUE(back->IsConvex()) << iter;
        // A very small or thin half has no reliable normal, so the winding is checked only above
        // an area of 1.
        if (geotest::PolygonArea(*front) > 1.0) {
            EXPECT_GT(front->GetPlane().Normal().Dot(normal), 0.99f) << iter;
        }
        if (geotest::PolygonArea(*back) > 1.0) {
            EXPECT_GT(back->GetPlane().Normal().Dot(normal), 0.99f) << iter;
        }

        // Clip keeps exactly the front half, in place.
        ASSERT_EQ(kept, &clipped);
        EXPECT_TRUE(SameVertices(clipped, *front)) << iter;
    }
    // Guards against a generator whose planes rarely cut the polygon, which would leave the checks
    // above almost unused.
    EXPECT_GT(crossings, 1500);
}

TEST(Polygon, ClipCases)
{
    zadPolygon square = Square();
    EXPECT_EQ(square.Clip(zadPlane(0, 0, 1, 5), 0.01f), &square);
    EXPECT_EQ(square.NumPoints(), 4u);
    // The square is 5 behind this plane, so null comes back. The calls below go on using it, and
    // it still has its four vertices.
    EXPECT_EQ(square.Clip(zadPlane(0, 0, 1, -5), 0.01f), nullptr);
    // All on the plane: nothing behind, so unchanged.
    EXPECT_EQ(square.Clip(zadPlane(0, 0, -1, 0), 0.01f), &square);
    EXPECT_EQ(square.NumPoints(), 4u);

    // Keeping y >= 0 replaces the two lower corners by the crossing points (-1, 0) and (1, 0), so
    // the count stays at four.
    EXPECT_EQ(square.Clip(zadPlane(0, 1, 0, 0), 0.01f), &square);
    ASSERT_EQ(square.NumPoints(), 4u);
    for (uint32 i = 0; i < 4; ++i) {
        EXPECT_GE(square[i].point.y, 0.0f);
    }
}

namespace {

// A comb: the vertices alternate between y = 1 and y = -1, so the plane y = 0 cuts every edge
// and the front part would need more than n + 4 vertices.
zadPolygon Comb(int32 n)
{
    zadPolygon poly;
    for (int32 i = 0; i < n; ++i) {
        poly.AddVertex(zadPolygonVertex{zadVec3((float)i, (i & 1) ? -1.0f : 1.0f, 0), 0, 0});
    }
    return poly;
}

} // namespace

TEST(Polygon, ClipAbandonsAnOverlongResult)
{
    // With 12 vertices the plane cuts all 12 edges, the closing one included. The front part would
    // need 6 + 12 = 18 vertices, over the limit of 12 + 4 = 16.
    zadPolygon comb = Comb(12);
    const zadPolygon before = comb;
    // The return value does not tell this case from a successful clip: the polygon comes back
    // whole, with vertices still behind the plane.
    EXPECT_EQ(comb.Clip(zadPlane(0, 1, 0, 0), 0.01f), &comb);
    EXPECT_TRUE(SameVertices(comb, before));
}

TEST(PolygonDeathTest, SplitChecksTheVertexCount)
{
    const zadPolygon comb = Comb(12);
    zadPolygonPtr front, back;
    // Each half would need 18 vertices against a limit of 16, and where Clip leaves the polygon
    // alone, Split asserts. The message is matched as a regular expression, so the parentheses are
    // escaped.
    EXPECT_EXIT(comb.Split(zadPlane(0, 1, 0, 0), front, back, 0.01f), ::testing::ExitedWithCode(3),
                "pFront->NumPoints\\(\\) <= maxPts && pBack->NumPoints\\(\\) <= maxPts");
}

TEST(Polygon, IsTiny)
{
    // This height makes both slanted sides exactly 5 long, since 0.25 squared is 0.0625. The edges
    // are 0.5, 5 and 5, so two exceed 1.0, which is tiny, and three exceed 0.4, which is not.
    const float h = std::sqrt(25.0f - 0.0625f);
    EXPECT_TRUE(FromXY({{0, 0}, {0.5f, 0}, {0.25f, h}}).IsTiny(1.0f));
    EXPECT_FALSE(FromXY({{0, 0}, {0.5f, 0}, {0.25f, h}}).IsTiny(0.4f));
    EXPECT_FALSE(FromXY({{0, 0}, {2, 0}, {2, 2}, {0, 2}}).IsTiny(1.0f));
    // Two vertices give two edges, there and back. Both are long, but fewer than three long edges
    // still means tiny.
    EXPECT_TRUE(FromXY({{0, 0}, {5, 0}}).IsTiny(1.0f));
    EXPECT_TRUE(zadPolygon().IsTiny(0.0f));
}

TEST(Polygon, IsConvex)
{
    EXPECT_TRUE(zadPolygon().IsConvex());
    EXPECT_TRUE(Square().IsConvex());
    // A dent of 0.04 leaves the next vertex about 0.08 beyond the edge line: still convex.
    EXPECT_TRUE(FromXY({{0, 0}, {4, 0}, {4, 4}, {2, 3.96f}, {0, 4}}).IsConvex());
    // The edge from (4, 4) to (2, 3.9) reaches y = 3.8 at x = 0, so the vertex (0, 4) lies about
    // 0.2 beyond it. The accepted deviation is therefore somewhere between 0.08 and 0.2.
    EXPECT_FALSE(FromXY({{0, 0}, {4, 0}, {4, 4}, {2, 3.9f}, {0, 4}}).IsConvex());
    // Either winding.
    EXPECT_TRUE(FromXY({{0, 4}, {2, 3.96f}, {4, 4}, {4, 0}, {0, 0}}).IsConvex());
    EXPECT_FALSE(FromXY({{0, 0}, {4, 0}, {1, 1}, {0, 4}}).IsConvex());
}

TEST(Polygon, IsWarped)
{
    // Fewer than three vertices cannot be warped, even with a tolerance of zero.
    EXPECT_FALSE(FromXY({{0, 0}, {1, 0}}).IsWarped(0.0f));
    const zadPolygon flat = FromXY({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    EXPECT_FALSE(flat.IsWarped(1e-6f));
    zadPolygon bent = flat;
    // Lifting one corner tilts the second fan triangle: its normal becomes about (0.24, -0.24,
    // 0.94) against (0, 0, 1) for the first. That is too much for 0.01 but passes at 0.5.
    bent[3].point.z = 1.0f;
    EXPECT_TRUE(bent.IsWarped(0.01f));
    EXPECT_FALSE(bent.IsWarped(0.5f));
    // A fan triangle facing the other way is always warped.
    EXPECT_TRUE(FromXY({{0, 0}, {4, 0}, {4, 4}, {6, -2}}).IsWarped(5.0f));
}

TEST(Polygon, RemoveShortEdges)
{
    zadPolygon poly = FromXY({{0, 0}, {4, 0}, {4.01f, 0}, {4, 4}, {0, 4}, {0.005f, 0}});
    poly.RemoveShortEdges(0.1f);
    // (4.01, 0) follows (4, 0) closely; (0, 0) follows (0.005, 0) (the last) closely.
    ASSERT_EQ(poly.NumPoints(), 4u);
    // Of two close vertices the later one in the walk goes, and the walk wraps round. The old
    // first vertex is dropped in favour of the last, so the polygon now starts at (4, 0).
    ExpectVecNear(poly[0].point, zadVec3(4, 0, 0), 0.0f);
    ExpectVecNear(poly[3].point, zadVec3(0.005f, 0, 0), 0.0f);

    zadPolygon single = FromXY({{1, 1}});
    single.RemoveShortEdges(0.1f);
    // A lone vertex is its own predecessor at distance 0, so it is removed as well.
    EXPECT_EQ(single.NumPoints(), 0u);
}

TEST(Polygon, RemoveCollinear)
{
    zadPolygon poly = FromXY({{0, 0}, {2, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 2}});
    poly.RemoveCollinear(zadVec3(0, 0, 1), 0.01f);
    // The four points in the middle of the sides go, and the corners keep their order and starting
    // point.
    ASSERT_EQ(poly.NumPoints(), 4u);
    ExpectVecNear(poly[0].point, zadVec3(0, 0, 0), 0.0f);
    ExpectVecNear(poly[1].point, zadVec3(4, 0, 0), 0.0f);
    ExpectVecNear(poly[2].point, zadVec3(4, 4, 0), 0.0f);
    ExpectVecNear(poly[3].point, zadVec3(0, 4, 0), 0.0f);

    // Three vertices are never touched.
    zadPolygon line = FromXY({{0, 0}, {1, 0}, {2, 0}});
    line.RemoveCollinear(zadVec3(0, 0, 1), 0.01f);
    EXPECT_EQ(line.NumPoints(), 3u);

    // The count is not checked during the walk: a degenerate polygon can vanish.
    zadPolygon flat = FromXY({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    flat.RemoveCollinear(zadVec3(0, 0, 1), 0.01f);
    // Callers have to check the vertex count afterwards, as fewer than three may remain.
    EXPECT_LT(flat.NumPoints(), 3u);
}

TEST(Polygon, Merge)
{
    // Two squares sharing the edge x = 1, wound clockwise about the merge normal +Z.
    const zadPolygon a = FromXY({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    const zadPolygon b = FromXY({{1, 0}, {1, 1}, {2, 1}, {2, 0}});
    const zadVec3 up(0, 0, 1);

    // Merge returns a new polygon that the caller owns, or null. These squares are wound the
    // opposite way to Square(), so their own GetPlane would face -Z while the normal passed in is
    // +Z.
    std::unique_ptr<zadPolygon> kept(a.Merge(b, up, true));
    ASSERT_TRUE(kept);
    // The result walks the first polygon from the end of the shared edge, (1, 0), round to (0, 1),
    // then continues with the second from (1, 1). With true both shared corners stay, although
    // they lie on straight sides.
    const float all[6][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 0}};
    ASSERT_EQ(kept->NumPoints(), 6u);
    for (uint32 i = 0; i < 6; ++i) {
        ExpectVecNear((*kept)[i].point, zadVec3(all[i][0], all[i][1], 0), 0.0f);
    }

    std::unique_ptr<zadPolygon> joined(a.Merge(b, up, false));
    ASSERT_TRUE(joined);
    // With false the shared corners (1, 0) and (1, 1) are dropped because the sides run straight
    // through them, leaving a plain rectangle.
    const float corners[4][2] = {{0, 0}, {0, 1}, {2, 1}, {2, 0}};
    ASSERT_EQ(joined->NumPoints(), 4u);
    for (uint32 i = 0; i < 4; ++i) {
        ExpectVecNear((*joined)[i].point, zadVec3(corners[i][0], corners[i][1], 0), 0.0f);
    }

    // Shared corners within 0.1 still match.
    const zadPolygon nearly = FromXY({{1.05f, 0}, {1.05f, 1.05f}, {2, 1}, {2, 0}});
    std::unique_ptr<zadPolygon> close(a.Merge(nearly, up, false));
    EXPECT_TRUE(close);
    // These corners are 0.2 away from those of the first square, too far to match, so no shared
    // edge is found.
    const zadPolygon apart = FromXY({{1.2f, 0}, {1.2f, 1}, {2, 1}, {2, 0}});
    EXPECT_EQ(a.Merge(apart, up, false), nullptr);

    // The result would not be convex.
    const zadPolygon spike = FromXY({{1, 0}, {1, 1}, {2, 2}, {2, 0}});
    // The joined top edge would run (0, 1), (1, 1), (2, 2) and bend upwards at the shared corner,
    // which makes a dent.
    EXPECT_EQ(a.Merge(spike, up, true), nullptr);
    // The same edge in the same direction is no shared edge.
    EXPECT_EQ(a.Merge(a, up, true), nullptr);
    EXPECT_EQ(a.Merge(zadPolygon(), up, true), nullptr);
}

TEST(Polygon, IntersectSegment)
{
    // The square faces +Z.
    const zadPolygon square = Square();
    struct Case {
        const char* name;
        zadVec3 start, end;
        float fractionIn;
        float margin;
        bool hit;
        float fraction;
    };
    // The fraction goes in as the nearest hit so far and is overwritten only by a strictly nearer
    // one; on a miss it keeps its value. From z = 2 to -2 the plane is met at 2 / 4 = 0.5, and
    // with the margin of 0.1 at (2 - 0.1) / 4 = 0.475. The margin is no plain distance at the
    // edges: x = 1.5 is 0.5 outside the square and still hits.
    const Case cases[] = {
        {"straight down", zadVec3(0.5f, 0.5f, 2), zadVec3(0.5f, 0.5f, -2), 1.0f, 0.0f, true, 0.5f},
        {"from behind", zadVec3(0.5f, 0.5f, -2), zadVec3(0.5f, 0.5f, 2), 1.0f, 0.0f, false, 1.0f},
        {"beside the polygon", zadVec3(1.5f, 0.5f, 2), zadVec3(1.5f, 0.5f, -2), 1.0f, 0.0f, false, 1.0f},
        {"stopping short", zadVec3(0.5f, 0.5f, 2), zadVec3(0.5f, 0.5f, 1), 1.0f, 0.0f, false, 1.0f},
        {"nearer hit known", zadVec3(0.5f, 0.5f, 2), zadVec3(0.5f, 0.5f, -2), 0.3f, 0.0f, false, 0.3f},
        {"equal to the known hit", zadVec3(0.5f, 0.5f, 2), zadVec3(0.5f, 0.5f, -2), 0.5f, 0.0f, false, 0.5f},
        // The margin shifts the plane out and widens the edges.
        {"with a margin", zadVec3(0.5f, 0.5f, 2), zadVec3(0.5f, 0.5f, -2), 1.0f, 0.1f, true, 0.475f},
        {"beside, within the margin rule", zadVec3(1.5f, 0.5f, 2), zadVec3(1.5f, 0.5f, -2), 1.0f, 0.1f, true, 0.475f},
    };
    for (const Case& c : cases) {
        float fraction = c.fractionIn;
        EXPECT_EQ(square.IntersectSegment(c.start, c.end, &fraction, c.margin), c.hit) << c.name;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.name;
    }
    float fraction = 1.0f;
    EXPECT_FALSE(FromXY({{0, 0}, {1, 0}}).IntersectSegment(zadVec3(0, 0, 1), zadVec3(0, 0, -1), &fraction, 0.0f));
}

TEST(Polygon, IntersectSegmentAgreesWithContainsPoint)
{
    geotest::Random rng(61);
    int32 hits = 0;
    for (int32 iter = 0; iter < 3000; ++iter) {
        zadVec3 normal;
        const zadPolygon poly = geotest::RandomConvexPolygon(rng, 3, 10, &normal);
        const zadPlane plane = poly.GetPlane();
        const zadVec3 target = poly.Center() + rng.Vec(-30, 30);
        // Moves the target along the normal onto the polygon's plane. The segment is then built
        // through this point, starting in front because a hit from behind is ignored.
        const zadVec3 onPlane = target - plane.Normal() * plane.Distance(target);
        const float height = rng.Uniform(1.0f, 20.0f);
        const zadVec3 start = onPlane + plane.Normal() * height;
        const zadVec3 end = onPlane - plane.Normal() * rng.Uniform(1.0f, 20.0f);

        // Skip points near an edge.
        bool nearEdge = false;
        for (uint32 i = 0; i < poly.NumPoints() && !nearEdge; ++i) {
            const zadVec3& a = poly[i].point;
            const zadVec3& b = poly[(i + 1) % poly.NumPoints()].point;
            const zadVec3 ab = b - a;
            // Finds the point of the edge closest to onPlane by clamping t to the segment. A
            // squared distance below 0.01 means within 0.1, where rounding could make the two
            // tests disagree.
            float t = (onPlane - a).Dot(ab) / ab.UnitSq();
            t = std::fmin(1.0f, std::fmax(0.0f, t));
            nearEdge = (a + ab * t).DistanceSq(onPlane) < 0.01f;
        }
        if (nearEdge) {
            continue;
        }
        const bool inside = poly.ContainsPoint(onPlane);
        float fraction = 1.0f;
        ASSERT_EQ(poly.IntersectSegment(start, end, &fraction, 0.0f), inside) << iter;
        if (inside) {
            ++hits;
            // The segment runs along the normal, so the part before the plane is the start height
            // divided by the whole length.
            EXPECT_NEAR(fraction, height / start.Distance(end), 0.01f);
        }
    }
    EXPECT_GT(hits, 300);
}

TEST(Polygon, ContainsPoint)
{
    const zadPolygon square = Square();
    // The height above the plane does not matter: the point is judged as seen along the normal.
    EXPECT_TRUE(square.ContainsPoint(zadVec3(0.5f, 0.5f, 3)));
    EXPECT_TRUE(square.ContainsPoint(zadVec3(1, 0, -2))); // on an edge
    EXPECT_FALSE(square.ContainsPoint(zadVec3(1.1f, 0, 0)));
    EXPECT_FALSE(FromXY({{0, 0}, {1, 0}}).ContainsPoint(zadVec3(0.5f, 0, 0)));
}

namespace {

// The rules the level compilers' files depend on, in one table: side codes with a tolerance,
// where a polygon lying in the splitting plane goes, and the tiny-polygon test at 0.5.
TEST(Polygon, RulesTheLevelCompilersRelyOn)
{
    const zadPlane floor(0, 0, 1, 0); // z = 0, facing +z
    const zadPolygon flat = FromXY({{0, 0}, {8, 0}, {8, 8}});
    const zadPolygon flatDown = FromXY({{0, 0}, {8, 8}, {8, 0}});
    // The value 0.125 is exact in binary, so the row at the tolerance really tests equality: a
    // vertex must be strictly beyond epsilon to count as off the plane.
    const struct {
        const char* what;
        zadPolygon polygon;
        float epsilon;
        int32 side;
    } sides[] = {
        {"above by more than the tolerance", FromXY({{0, 0}, {8, 0}, {8, 8}}, 0.2f), 0.125f, PSIDE_FRONT},
        {"above within the tolerance", FromXY({{0, 0}, {8, 0}, {8, 8}}, 0.1f), 0.125f, PSIDE_ON},
        {"exactly at the tolerance", FromXY({{0, 0}, {8, 0}, {8, 8}}, 0.125f), 0.125f, PSIDE_ON},
        {"below", FromXY({{0, 0}, {8, 0}, {8, 8}}, -0.2f), 0.125f, PSIDE_BACK},
        {"in the plane, either facing", flatDown, 0.125f, PSIDE_ON},
        {"no vertices", zadPolygon(), 0.125f, PSIDE_ON},
    };
    for (const auto& c : sides) {
        EXPECT_EQ(c.polygon.PlaneSide(floor, c.epsilon), c.side) << c.what;
    }
    // Crossing the plane: vertices on both sides beyond the tolerance.
    zadPolygon standing;
    standing.AddVertex(zadPolygonVertex{zadVec3(0, 0, -1), 0, 0});
    standing.AddVertex(zadPolygonVertex{zadVec3(8, 0, -1), 0, 0});
    standing.AddVertex(zadPolygonVertex{zadVec3(8, 0, 1), 0, 0});
    EXPECT_EQ(standing.PlaneSide(floor, 0.125f), PSIDE_CROSS);
    // The vertices are at z = -1 and 1, exactly at the tolerance of 1.0, so the same polygon that
    // crosses at 0.125 now counts as on the plane.
    EXPECT_EQ(standing.PlaneSide(floor, 1.0f), PSIDE_ON);

    // In the plane: to the front when it faces the plane's way, else to the back.
    for (const auto& [polygon, front] : {std::pair{&flat, true}, std::pair{&flatDown, false}}) {
        zadPolygonPtr f, b;
        // The tolerance is the same 0.125 as in the table. The returned side is not needed, since
        // the pointers show where the polygon went.
        polygon->Split(floor, f, b, 0.125f);
        EXPECT_EQ(f.IsValid(), front);
        EXPECT_EQ(b.IsValid(), !front);
    }

    // Tiny: fewer than three edges longer than 0.5.
    const struct {
        float edge;
        bool tiny;
    } sizes[] = {{0.5f, true}, {0.49f, true}, {0.51f, false}};
    // The squares have four equal edges, so they change over together: at 0.5 none is strictly
    // longer than the limit, at 0.51 all four are.
    for (const auto& c : sizes) {
        EXPECT_EQ(FromXY({{0, 0}, {c.edge, 0}, {c.edge, c.edge}, {0, c.edge}}).IsTiny(0.5f), c.tiny) << c.edge;
    }
    EXPECT_TRUE(FromXY({{0, 0}, {10, 0}, {10, 0.5f}, {0, 0.5f}}).IsTiny(0.5f)); // two long edges
}

} // namespace
