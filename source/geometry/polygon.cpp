/*
 * Builds, measures and cuts convex polygons held as a ring of vertices in m_vertices, the last
 * joined to the first. Split and Clip sort the vertices against a plane through
 * VertexClassification, then walk the ring once, copying vertices and inserting a cut point where
 * an edge changes side. GetPlane derives the facing from the vertex order for Split, IsConvex and
 * ContainsPoint. IntersectSegment and IsWarped instead view the polygon as a fan of triangles
 * around vertex 0.
 */
#include "geometry/polygon.h"

#include "framework/assert.h"

#include <cmath>

namespace {

// The values equal those of EnumPlaneSide, so a side code means the same in both; the int32 base
// matches the side buffers below.
enum VertexSide : int32 { SIDE_FRONT = PSIDE_FRONT, SIDE_BACK = PSIDE_BACK, SIDE_ON = PSIDE_ON };

// Normalised with the library square root; a zero vector is left as it is.
inline zadVec3 Normalized(const zadVec3& v)
{
    const float len = std::sqrt(v.UnitSq());
    return len != 0.0f ? v * (1.0f / len) : v;
}

// The point where the edge between a vertex in front (distance dF) and one behind (dB) meets
// the plane. Always computed from the front vertex, so that both halves get the same point.
inline zadPolygonVertex Crossing(const zadPolygonVertex& front, const zadPolygonVertex& back, float dF, float dB)
{
    // With dF above zero and dB below it, the divisor is the sum of both distances and t lies
    // between 0 and 1: dF = 3 and dB = -1 give 3 / 4 = 0.75, three quarters of the way to the back
    // vertex.
    const float t = dF / (dF - dB);
    zadPolygonVertex v;
    v.point = front.point + (back.point - front.point) * t;
    v.s = front.s + (back.s - front.s) * t;
    v.t = front.t + (back.t - front.t) * t;
    return v;
}

// Distances and sides of every vertex against a plane, the first repeated after the last.
class VertexClassification {
public:
    // Expects an epsilon of zero or more. Distances from -epsilon to epsilon become SIDE_ON and
    // enter neither count, so Front() and Back() are both zero for a polygon in the plane and for
    // an empty one.
    VertexClassification(const zadArray<zadPolygonVertex>& vertices, const zadPlane& plane, float epsilon)
    {
        const uint32 n = vertices.Length();
        // The repeated first entry needs a slot too, so 63 vertices are the most that fit the
        // local buffers; from 64 on the heap arrays are used.
        if (n + 1 > LOCAL) {
            m_heapDist.Init(n + 1);
            m_heapSide.Init(n + 1);
            m_pDist = m_heapDist.Data();
            m_pSide = m_heapSide.Data();
        } else {
            m_pDist = m_localDist;
            m_pSide = m_localSide;
        }
        for (uint32 i = 0; i < n; ++i) {
            const float dist = plane.Distance(vertices[i].point);
            m_pDist[i] = dist;
            if (dist > epsilon) {
                m_pSide[i] = SIDE_FRONT;
                ++m_front;
            } else if (dist < -epsilon) {
                m_pSide[i] = SIDE_BACK;
                ++m_back;
            } else {
                m_pSide[i] = SIDE_ON;
            }
        }
        // Repeating entry 0 at index n lets EdgeCrosses and CrossingPoint read i + 1 for the
        // closing edge without a modulo. An empty polygon gets a neutral entry instead of a read
        // of an unset one.
        m_pDist[n] = n ? m_pDist[0] : 0.0f;
        m_pSide[n] = n ? m_pSide[0] : SIDE_ON;
    }

    float Dist(uint32 i) const { return m_pDist[i]; }
    int32 Side(uint32 i) const { return m_pSide[i]; }
    uint32 Front() const { return m_front; }
    uint32 Back() const { return m_back; }

    // Whether the edge from vertex i to vertex i + 1 crosses from one side to the other.
    bool EdgeCrosses(uint32 i) const
    {
        // An edge that starts or ends on the plane does not cross: its SIDE_ON vertex already is
        // the cut point, and a second one would duplicate it.
        return m_pSide[i] != SIDE_ON && m_pSide[i + 1] != SIDE_ON && m_pSide[i + 1] != m_pSide[i];
    }

    // Call it only when EdgeCrosses(i) is true, with a and b being vertices i and i + 1. It swaps
    // them when the edge runs from back to front, as Crossing needs the front vertex first.
    zadPolygonVertex CrossingPoint(const zadPolygonVertex& a, const zadPolygonVertex& b, uint32 i) const
    {
        if (m_pSide[i] == SIDE_FRONT) {
            return Crossing(a, b, m_pDist[i], m_pDist[i + 1]);
        }
        return Crossing(b, a, m_pDist[i + 1], m_pDist[i]);
    }

private:
    static constexpr uint32 LOCAL = 64;
    float m_localDist[LOCAL];
    int32 m_localSide[LOCAL];
    zadFixedArray<float> m_heapDist;
    zadFixedArray<int32> m_heapSide;
    // These point at either the local or the heap buffers, so the readers above need not know
    // which pair is in use.
    float* m_pDist = nullptr;
    int32* m_pSide = nullptr;
    uint32 m_front = 0;
    uint32 m_back = 0;
};

} // namespace

zadPolygon::zadPolygon() : m_vertices(GRANULARITY) {}

zadPolygon::zadPolygon(uint32 count) : m_vertices(GRANULARITY)
{
    SetNumPoints(count);
}

zadPolygon::zadPolygon(const zadArray<zadVec3>& points) : m_vertices(GRANULARITY)
{
    for (uint32 i = 0; i < points.Length(); ++i) {
        AddVertex(zadPolygonVertex{points[i], 0.0f, 0.0f});
    }
}

zadPolygon::zadPolygon(const zadVec3* points, uint32 count) : m_vertices(GRANULARITY)
{
    FromPoints(points, count);
}

zadPolygon::zadPolygon(const zadArray<zadPolygonVertex>& vertices) : m_vertices(GRANULARITY)
{
    for (uint32 i = 0; i < vertices.Length(); ++i) {
        AddVertex(vertices[i]);
    }
}

zadPolygon::zadPolygon(const zadPlane& plane) : m_vertices(GRANULARITY)
{
    FromPlane(plane, PLANE_SIZE);
}

// distance becomes the plane's d, not the height along the normal: normal (0, 0, 1) with distance
// 5 gives a square at z = -5.
zadPolygon::zadPolygon(const zadVec3& normal, float distance) : m_vertices(GRANULARITY)
{
    FromPlane(zadPlane(normal.x, normal.y, normal.z, distance), PLANE_SIZE);
}

zadPolygon::zadPolygon(const zadPolygon& other) : m_vertices(other.m_vertices) {}

zadPolygon& zadPolygon::operator=(const zadPolygon& other)
{
    if (this != &other) {
        m_vertices = other.m_vertices;
    }
    return *this;
}

zadPolygonVertex& zadPolygon::operator[](uint32 index)
{
    ZAD_ASSERT(index < NumPoints());
    return m_vertices[index];
}

const zadPolygonVertex& zadPolygon::operator[](uint32 index) const
{
    ZAD_ASSERT(index < NumPoints());
    return m_vertices[index];
}

void zadPolygon::FromPoints(const zadVec3* points, uint32 count)
{
    m_vertices.Clear();
    for (uint32 i = 0; i < count; ++i) {
        AddVertex(zadPolygonVertex{points[i], 0.0f, 0.0f});
    }
}

zadPolygonVertex& zadPolygon::AddVertex(const zadPolygonVertex& vertex)
{
    return *m_vertices.Push(vertex);
}

// Handles only the empty polygon itself; how an index past the end is treated is left to
// RemoveIndex. Callers that loop while removing compare NumPoints() before and after.
void zadPolygon::RemoveVertex(uint32 index)
{
    if (NumPoints() == 0) {
        return;
    }
    m_vertices.RemoveIndex(index);
}

// At most one of the two loops runs, so vertices below count keep their values whether the polygon
// shrinks or grows.
void zadPolygon::SetNumPoints(uint32 count)
{
    while (NumPoints() > count) {
        m_vertices.Pop();
    }
    const zadPolygonVertex zero{zadVec3(), 0.0f, 0.0f};
    while (NumPoints() < count) {
        m_vertices.Push(zero);
    }
}

void zadPolygon::Reverse()
{
    const uint32 n = NumPoints();
    // Stops at the middle so that no pair is swapped back. With five vertices, 0 and 4, then 1 and
    // 3 change places and vertex 2 stays.
    for (uint32 i = 0; i < n / 2; ++i) {
        const zadPolygonVertex tmp = m_vertices[i];
        m_vertices[i] = m_vertices[n - 1 - i];
        m_vertices[n - 1 - i] = tmp;
    }
}

void zadPolygon::FromPlane(const zadPlane& plane, float size)
{
    const zadVec3 normal = plane.Normal();
    // The point of the plane nearest the world origin; this holds only for a unit normal.
    const zadVec3 origin = normal * -plane.d;

    zadVec3 right(1.0f, 0.0f, 0.0f);
    const float horizontalSq = plane.a * plane.a + plane.b * plane.b;
    // A normal along z has no horizontal part to turn by 90 degrees, so right keeps the x axis and
    // the inverse root is never taken of zero.
    if (horizontalSq != 0.0f) {
        right = zadVec3(-plane.b, plane.a, 0.0f) * zadMath::InvSqrt(horizontalSq);
    }
    // Must come before the scaling by size, or up would be scaled twice.
    zadVec3 up = right.Cross(normal);
    right *= size;
    up *= size;

    m_vertices.Clear();
    // The first edge runs along up and the second along right, and up x right is the plane's
    // normal, so this order makes the square face that way. Swapping two corners would flip or
    // fold it.
    AddVertex(zadPolygonVertex{origin - up - right, 0.0f, 0.0f});
    AddVertex(zadPolygonVertex{origin + up - right, 1.0f, 0.0f});
    AddVertex(zadPolygonVertex{origin + up + right, 1.0f, 1.0f});
    AddVertex(zadPolygonVertex{origin - up + right, 0.0f, 1.0f});
}

// Crosses the arms from the average point to vertices 0 and 1, so a collinear run at the start of
// the ring does not spoil the normal. For the square (0,0), (2,0), (2,2), (0,2) the arms (-1,-1)
// and (1,-1) give +z. If both arms line up, the normal is zero.
zadPlane zadPolygon::GetPlane() const
{
    const uint32 n = NumPoints();
    if (n < 3) {
        return zadPlane();
    }
    zadVec3 center;
    for (uint32 i = 0; i < n; ++i) {
        center += m_vertices[i].point;
    }
    center = center / (float)n;
    const zadVec3 normal = Normalized((m_vertices[0].point - center).Cross(m_vertices[1].point - center));
    return zadPlane(normal.x, normal.y, normal.z, -normal.Dot(m_vertices[1].point));
}

zadBBox zadPolygon::GetBounds() const
{
    zadBBox box;
    // Has to precede AddPoint, so that the first vertex starts from an empty box. A polygon
    // without vertices returns the box as Clear leaves it.
    box.Clear();
    for (uint32 i = 0; i < NumPoints(); ++i) {
        box.AddPoint(m_vertices[i].point);
    }
    return box;
}

zadVec3 zadPolygon::Center() const
{
    const uint32 n = NumPoints();
    ZAD_ASSERT(n > 0);
    zadVec3 sum;
    for (uint32 i = 0; i < n; ++i) {
        sum += m_vertices[i].point;
    }
    return sum / (float)n;
}

// Stops at the first vertex that contradicts an earlier one. Vertices within epsilon set neither
// flag, so an empty polygon reports PSIDE_ON.
int32 zadPolygon::PlaneSide(const zadPlane& plane, float epsilon) const
{
    bool front = false;
    bool back = false;
    for (uint32 i = 0; i < NumPoints(); ++i) {
        const float dist = plane.Distance(m_vertices[i].point);
        if (dist < -epsilon) {
            if (front) {
                return PSIDE_CROSS;
            }
            back = true;
        } else if (dist > epsilon) {
            if (back) {
                return PSIDE_CROSS;
            }
            front = true;
        }
    }
    if (back) {
        return PSIDE_BACK;
    }
    if (front) {
        return PSIDE_FRONT;
    }
    return PSIDE_ON;
}

// Tracks the lowest and highest signed distance. Wholly in front, the lowest is nearest; wholly
// behind, the highest is, so distances -5 and -2 give -2. Without vertices the starting value 1e30
// is returned.
float zadPolygon::DistanceToPlane(const zadPlane& plane) const
{
    float smallest = 1e30f;
    float largest = -1e30f;
    for (uint32 i = 0; i < NumPoints(); ++i) {
        const float dist = plane.Distance(m_vertices[i].point);
        if (dist < smallest) {
            smallest = dist;
        }
        if (dist > largest) {
            largest = dist;
        }
        // Differing signs mean the polygon spans the plane, and later vertices cannot change that.
        // A vertex at +0 counts as positive, so touching the plane from behind also gives 0.
        if (zadMath::SignBit(smallest) && !zadMath::SignBit(largest)) {
            return 0.0f;
        }
    }
    if (!zadMath::SignBit(smallest)) {
        return smallest;
    }
    if (zadMath::SignBit(largest)) {
        return largest;
    }
    return 0.0f;
}

int32 zadPolygon::Split(const zadPlane& plane, zadPolygonPtr& front, zadPolygonPtr& back, float epsilon) const
{
    const uint32 n = NumPoints();
    const VertexClassification sides(m_vertices, plane, epsilon);

    // The results are released before any return, so a side that receives nothing is left without
    // its former polygon. Neither pointer may be the sole owner of this polygon, as its vertices
    // are still read below.
    front.Reset();
    back.Reset();

    if (sides.Front() == 0 && sides.Back() == 0) {
        // In the plane: the side the polygon faces decides.
        if (GetPlane().Dot(plane) > 0.0f) {
            front = zadPolygonPtr(new zadPolygon(*this));
            return PSIDE_FRONT;
        }
        // Also taken when the dot product is exactly zero, as for a polygon with fewer than three
        // vertices, whose plane is zero.
        back = zadPolygonPtr(new zadPolygon(*this));
        return PSIDE_BACK;
    }
    // Vertices on the plane do not force a cut: with none in front, the whole polygon goes to the
    // back.
    if (sides.Front() == 0) {
        back = zadPolygonPtr(new zadPolygon(*this));
        return PSIDE_BACK;
    }
    if (sides.Back() == 0) {
        front = zadPolygonPtr(new zadPolygon(*this));
        return PSIDE_FRONT;
    }

    front = zadPolygonPtr(new zadPolygon());
    back = zadPolygonPtr(new zadPolygon());
    zadPolygon& frontPoly = *front;
    zadPolygon& backPoly = *back;
    // Each cut point is added right after vertex i, which keeps both halves in the original
    // winding. Cutting the square (0,0), (2,0), (2,2), (0,2) at x = 1 with the front toward +x
    // gives front (1,0), (2,0), (2,2), (1,2) and back (0,0), (1,0), (1,2), (0,2).
    for (uint32 i = 0; i < n; ++i) {
        const zadPolygonVertex& v = m_vertices[i];
        switch (sides.Side(i)) {
        // A vertex on the plane belongs to the border of both halves.
        case SIDE_ON:
            frontPoly.AddVertex(v);
            backPoly.AddVertex(v);
            break;
        case SIDE_FRONT:
            frontPoly.AddVertex(v);
            break;
        default:
            backPoly.AddVertex(v);
            break;
        }
        if (sides.EdgeCrosses(i)) {
            const zadPolygonVertex cross = sides.CrossingPoint(v, m_vertices[(i + 1) % n], i);
            frontPoly.AddVertex(cross);
            backPoly.AddVertex(cross);
        }
    }

    // A convex ring crosses a plane at most twice, so the limit leaves room to spare. A zigzag of
    // ten vertices alternating sides would give each half 5 + 10 = 15, above 14.
    const uint32 maxPts = n + 4;
    zadPolygon* pFront = &frontPoly;
    zadPolygon* pBack = &backPoly;
    ZAD_ASSERT_MSG(pFront->NumPoints() <= maxPts && pBack->NumPoints() <= maxPts,
                   "pFront->NumPoints() <= maxPts && pBack->NumPoints() <= maxPts");
    return PSIDE_CROSS;
}

zadPolygon* zadPolygon::Clip(const zadPlane& plane, float epsilon)
{
    const uint32 n = NumPoints();
    const VertexClassification sides(m_vertices, plane, epsilon);
    // Covers a polygon lying in the plane as well: unlike Split, Clip keeps it whichever way it
    // faces.
    if (sides.Back() == 0) {
        return this;
    }
    if (sides.Front() == 0) {
        return nullptr;
    }

    const uint32 maxPts = n + 4;
    // Built aside because the loop still reads the old neighbours, and because giving up halfway
    // must leave m_vertices untouched.
    zadArray<zadPolygonVertex> clipped(GRANULARITY);
    for (uint32 i = 0; i < n; ++i) {
        const zadPolygonVertex& v = m_vertices[i];
        if (sides.Side(i) != SIDE_BACK) {
            clipped.Push(v);
        }
        // The cut point follows its edge's start vertex even when that vertex was dropped, so the
        // ring re-enters the front side in the right order.
        if (sides.EdgeCrosses(i)) {
            clipped.Push(sides.CrossingPoint(v, m_vertices[(i + 1) % n], i));
        }
        if (clipped.Length() > maxPts) {
            // Not convex enough to clip: leave the polygon as it is.
            return this;
        }
    }
    m_vertices = clipped;
    return this;
}

// Compares real edge lengths and stops at the third long one, the fewest a usable triangle needs.
// A sliver with two long edges and one short is tiny, and so is an empty polygon.
bool zadPolygon::IsTiny(float minEdge) const
{
    const uint32 n = NumPoints();
    int32 longEdges = 0;
    for (uint32 i = 0; i < n; ++i) {
        const zadVec3& a = m_vertices[i].point;
        const zadVec3& b = m_vertices[(i + 1) % n].point;
        if (a.Distance(b) > minEdge) {
            if (++longEdges == 3) {
                return false;
            }
        }
    }
    return true;
}

// Checks every vertex against the line of every edge, which costs n squared but also finds dents
// far from the edge in question. A zero normal makes all the dot products zero, so a degenerate
// polygon passes.
bool zadPolygon::IsConvex() const
{
    const uint32 n = NumPoints();
    const zadVec3 normal = GetPlane().Normal();
    for (uint32 i = 0; i < n; ++i) {
        const uint32 next = (i + 1) % n;
        const zadVec3& a = m_vertices[i].point;
        const zadVec3& b = m_vertices[next].point;
        const zadVec3 edgeNormal = Normalized(normal.Cross(a - b));
        // edgeNormal lies in the plane and points outward. The 0.1 lets other vertices stick out
        // slightly: past an edge along y = 0 with the inside above, y = -0.05 passes and y = -0.5
        // fails.
        const float limit = edgeNormal.Dot(b) + 0.1f;
        for (uint32 j = 0; j < n; ++j) {
            if (j == i || j == next) {
                continue;
            }
            if (edgeNormal.Dot(m_vertices[j].point) > limit) {
                return false;
            }
        }
    }
    return true;
}

// Compares the normal of each later fan triangle with that of the first. A triangle is never
// warped, as the loop then has nothing to compare.
bool zadPolygon::IsWarped(float tolerance) const
{
    const uint32 n = NumPoints();
    if (n < 3) {
        return false;
    }
    const zadVec3& v0 = m_vertices[0].point;
    const zadVec3 n0 = Normalized((m_vertices[1].point - v0).Cross(m_vertices[2].point - m_vertices[1].point));
    for (uint32 i = 2; i + 1 < n; ++i) {
        const zadVec3& a = m_vertices[i].point;
        const zadVec3& b = m_vertices[i + 1].point;
        const float dot = Normalized((a - v0).Cross(b - a)).Dot(n0);
        // tolerance is one minus the cosine of the angle between the normals, so 0.01 allows about
        // 8 degrees. The separate sign test rejects a folded triangle even for a tolerance above
        // 1.
        if (dot < 0.0f || 1.0f - dot > tolerance) {
            return true;
        }
    }
    return false;
}

// Drops the end vertex of each short edge, beginning with the closing edge from the last vertex to
// vertex 0. The vertex count has no lower bound here: a polygon smaller than minLength throughout
// ends up empty, so callers need to check NumPoints() afterwards.
void zadPolygon::RemoveShortEdges(float minLength)
{
    const float minSq = minLength * minLength;
    uint32 i = 0;
    while (i < NumPoints()) {
        const uint32 n = NumPoints();
        const zadVec3& prev = m_vertices[i == 0 ? n - 1 : i - 1].point;
        if (prev.DistanceSq(m_vertices[i].point) < minSq) {
            RemoveVertex(i);
            // After a removal the next vertex sits at i and must be tested against the same
            // predecessor, so i stays. If nothing was removed, i advances, which keeps the loop
            // finite.
            if (NumPoints() < n) {
                continue;
            }
        }
        ++i;
    }
}

void zadPolygon::RemoveCollinear(const zadVec3& normal, float tolerance)
{
    if (NumPoints() <= 3) {
        return;
    }
    uint32 i = 0;
    while (i < NumPoints()) {
        const uint32 n = NumPoints();
        const zadVec3& p = m_vertices[i == 0 ? n - 1 : i - 1].point;
        const zadVec3& c = m_vertices[i].point;
        const zadVec3& q = m_vertices[(i + 1) % n].point;
        // Lies in the polygon's plane at right angles to the incoming edge, provided normal is
        // perpendicular to the polygon.
        zadVec3 m = (c - p).Cross(normal);
        m *= zadMath::InvSqrt(m.UnitSq());
        // This is how far q lies from the line through p and c. For p (0,0), c (1,0) and q
        // (2,0.01) it is 0.01, so a tolerance of 0.05 removes c.
        if (std::fabs(m.Dot(q) - m.Dot(c)) <= tolerance) {
            RemoveVertex(i);
            if (NumPoints() < n) {
                continue;
            }
        }
        ++i;
    }
}

zadPolygon* zadPolygon::Merge(const zadPolygon& other, const zadVec3& normal, bool keepCollinear) const
{
    const float EDGE_EPSILON = 0.1f;
    const float CONVEX_EPSILON = 0.005f;
    const uint32 na = NumPoints();
    const uint32 nb = other.NumPoints();

    // Compares each axis separately, so matching corners may differ by up to 0.1 along x, y and z
    // at once.
    auto near = [EDGE_EPSILON](const zadVec3& p, const zadVec3& q) {
        return std::fabs(p.x - q.x) <= EDGE_EPSILON && std::fabs(p.y - q.y) <= EDGE_EPSILON &&
               std::fabs(p.z - q.z) <= EDGE_EPSILON;
    };

    // The shared edge: v_i -> v_i+1 here, w_j+1 -> w_j on the other polygon.
    uint32 i = 0;
    uint32 j = 0;
    bool found = false;
    // Takes the first matching edge pair in ring order; further shared edges are not looked for.
    // An empty polygon on either side finds nothing and gives null.
    for (uint32 ia = 0; ia < na && !found; ++ia) {
        const zadVec3& a1 = m_vertices[ia].point;
        const zadVec3& a2 = m_vertices[(ia + 1) % na].point;
        for (uint32 jb = 0; jb < nb; ++jb) {
            if (near(a1, other.m_vertices[(jb + 1) % nb].point) && near(a2, other.m_vertices[jb].point)) {
                i = ia;
                j = jb;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        return nullptr;
    }

    // Adding na before subtracting keeps the unsigned index from wrapping below zero when i is 0.
    const zadVec3& vPrev = m_vertices[(i + na - 1) % na].point;
    const zadVec3& vI = m_vertices[i].point;
    const zadVec3& vNext = m_vertices[(i + 1) % na].point;
    const zadVec3& vNext2 = m_vertices[(i + 2) % na].point;
    const zadVec3& wNext2 = other.m_vertices[(j + 2) % nb].point;
    const zadVec3& wPrev = other.m_vertices[(j + nb - 1) % nb].point;

    // The joint at v_i: from v_i-1 over v_i on to w_j+2.
    zadVec3 side = normal.Cross(vI - vPrev);
    side.Normalize();
    const float first = side.Dot(wNext2 - vI);
    if (first > CONVEX_EPSILON) {
        return nullptr;
    }
    // The joint at v_i+1: from w_j-1 over v_i+1 on to v_i+2.
    side = normal.Cross(vNext2 - vNext);
    side.Normalize();
    const float second = side.Dot(wPrev - vNext);
    if (second > CONVEX_EPSILON) {
        return nullptr;
    }
    // Larger dots have already returned, so a flag is set for a dot within 0.005 of zero, where
    // the outlines run straight through the joint.
    const bool firstCollinear = !(first < -CONVEX_EPSILON);
    const bool secondCollinear = !(second < -CONVEX_EPSILON);

    zadPolygon* merged = new zadPolygon();
    // Starts at v_i+1 and ends at v_i-1, leaving v_i to come from the other polygon. The joint at
    // v_i+1 comes first, which is why k = 1 goes with secondCollinear.
    for (uint32 k = 1; k < na; ++k) {
        if (k == 1 && !keepCollinear && secondCollinear) {
            continue;
        }
        merged->AddVertex(m_vertices[(i + k) % na]);
    }
    // Starts at w_j+1, which stands in for v_i with the other polygon's position and texture
    // coordinates, and leaves out w_j. Two squares side by side give 4 + 4 - 2 = 6 vertices, or 4
    // when both straight joints are dropped.
    for (uint32 k = 1; k < nb; ++k) {
        if (k == 1 && !keepCollinear && firstCollinear) {
            continue;
        }
        merged->AddVertex(other.m_vertices[(j + k) % nb]);
    }
    return merged;
}

// The caller must set *traceFraction beforehand, for instance to 1 for the whole segment; it is
// both the limit and the result. Each hit lowers it, so later triangles have to be nearer to
// count.
bool zadPolygon::IntersectSegment(const zadVec3& start, const zadVec3& end, float* traceFraction, float margin) const
{
    const uint32 n = NumPoints();
    if (n < 3) {
        return false;
    }
    const zadVec3& v0 = m_vertices[0].point;
    const zadVec3 delta = end - start;
    bool hit = false;
    for (uint32 i = 2; i < n; ++i) {
        const zadVec3& v1 = m_vertices[i - 1].point;
        const zadVec3& v2 = m_vertices[i].point;
        const zadVec3 normal = Normalized((v1 - v0).Cross(v2 - v1));
        // Subtracting margin moves the plane toward its front. A segment from z = 10 to z = -10
        // against a polygon at z = 0 facing up with margin 2 has e = 8 and f = -12, so it meets
        // the plane at t = 0.4, where z = 2.
        const float d = -normal.Dot(v0) - margin;
        const float e = normal.Dot(start) + d;
        const float f = normal.Dot(end) + d;
        // Accepts only segments going from front to back. f < e also keeps the division below from
        // being by zero and skips degenerate triangles, whose zero normal makes e and f equal.
        if (!(f < e && e >= 0.0f && f <= 0.0f)) {
            continue;
        }
        const float t = e / (e - f);
        if (!(t >= 0.0f && t <= 1.0f && t <= *traceFraction)) {
            continue;
        }
        const zadVec3 point = start + delta * t;
        if (!TriangleCrossingTest(point, v0, v1, v2, normal, margin)) {
            continue;
        }
        // A crossing exactly at the current fraction is not reported, so a tie leaves the earlier
        // hit in place.
        if (t < *traceFraction) {
            *traceFraction = t;
            hit = true;
        }
    }
    return hit;
}

bool zadPolygon::ContainsPoint(const zadVec3& p) const
{
    const uint32 n = NumPoints();
    if (n < 3) {
        return false;
    }
    const zadPlane plane = GetPlane();
    const zadVec3 normal = plane.Normal();
    // With a zero normal every edge test below would give zero and accept any point.
    if (normal.UnitSq() == 0.0f) {
        return false;
    }
    const zadVec3 projected = p - normal * plane.Distance(p);
    for (uint32 i = 0; i < n; ++i) {
        const zadVec3& a = m_vertices[i].point;
        const zadVec3& b = m_vertices[(i + 1) % n].point;
        // The cross product points along the normal while the point is on the inner side of the
        // edge, so one negative result is enough to rule it out.
        if ((b - a).Cross(projected - a).Dot(normal) < 0.0f) {
            return false;
        }
    }
    return true;
}
