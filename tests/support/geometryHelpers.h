// Helpers shared by the geometry tests: a seeded random source, exact reference computations
// in double precision, and random convex polygons.
#pragma once

#include "geometry/polygon.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace geotest {

class Random {
public:
    explicit Random(uint32 seed) : m_engine(seed) {}

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_engine); }
    int32 Int(int32 lo, int32 hi) { return std::uniform_int_distribution<int32>(lo, hi)(m_engine); }
    zadVec3 Vec(float lo, float hi) { return zadVec3(Uniform(lo, hi), Uniform(lo, hi), Uniform(lo, hi)); }

    // A unit vector, normalised exactly.
    zadVec3 Direction()
    {
        for (;;) {
            const zadVec3 v = Vec(-1.0f, 1.0f);
            const double len = std::sqrt((double)v.x * v.x + (double)v.y * v.y + (double)v.z * v.z);
            if (len > 0.1 && len <= 1.0) {
                return zadVec3((float)(v.x / len), (float)(v.y / len), (float)(v.z / len));
            }
        }
    }

    std::mt19937& Engine() { return m_engine; }

private:
    std::mt19937 m_engine;
};

// Cross product in double precision.
struct DVec {
    double x, y, z;
};

inline DVec ToD(const zadVec3& v)
{
    return DVec{v.x, v.y, v.z};
}

inline DVec Sub(const DVec& a, const DVec& b)
{
    return DVec{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline DVec Cross(const DVec& a, const DVec& b)
{
    return DVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double Dot(const DVec& a, const DVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Area of a planar polygon (the length of the summed cross products, halved).
inline double PolygonArea(const zadPolygon& poly)
{
    const uint32 n = poly.NumPoints();
    if (n < 3) {
        return 0.0;
    }
    DVec sum{0, 0, 0};
    const DVec origin = ToD(poly[0].point);
    for (uint32 i = 1; i + 1 < n; ++i) {
        const DVec c = Cross(Sub(ToD(poly[i].point), origin), Sub(ToD(poly[i + 1].point), origin));
        sum.x += c.x;
        sum.y += c.y;
        sum.z += c.z;
    }
    return 0.5 * std::sqrt(Dot(sum, sum));
}

inline double Perimeter(const zadPolygon& poly)
{
    double sum = 0.0;
    for (uint32 i = 0; i < poly.NumPoints(); ++i) {
        const DVec e = Sub(ToD(poly[(i + 1) % poly.NumPoints()].point), ToD(poly[i].point));
        sum += std::sqrt(Dot(e, e));
    }
    return sum;
}

// A random convex polygon: points on an ellipse in a random plane, wound counter-clockwise
// about `normal` (so GetPlane points along it).
inline zadPolygon RandomConvexPolygon(Random& rng, int32 minPoints, int32 maxPoints, zadVec3* outNormal = nullptr)
{
    const zadVec3 normal = rng.Direction();
    // Two axes in the plane.
    zadVec3 helper = std::fabs(normal.x) < 0.9f ? zadVec3(1, 0, 0) : zadVec3(0, 1, 0);
    DVec u = Cross(ToD(helper), ToD(normal));
    double ul = std::sqrt(Dot(u, u));
    u = DVec{u.x / ul, u.y / ul, u.z / ul};
    const DVec v = Cross(ToD(normal), u);

    const zadVec3 center = rng.Vec(-50.0f, 50.0f);
    const double ra = rng.Uniform(1.0f, 40.0f);
    const double rb = rng.Uniform(1.0f, 40.0f);
    const int32 count = rng.Int(minPoints, maxPoints);

    std::vector<double> angles;
    for (int32 i = 0; i < count; ++i) {
        angles.push_back(rng.Uniform(0.0f, 6.2831853f));
    }
    std::sort(angles.begin(), angles.end());

    zadPolygon poly;
    for (double a : angles) {
        const double cu = std::cos(a) * ra;
        const double cv = std::sin(a) * rb;
        zadPolygonVertex vert;
        vert.point = zadVec3((float)(center.x + u.x * cu + v.x * cv), (float)(center.y + u.y * cu + v.y * cv),
                             (float)(center.z + u.z * cu + v.z * cv));
        vert.s = (float)std::cos(a);
        vert.t = (float)std::sin(a);
        poly.AddVertex(vert);
    }
    if (outNormal) {
        *outNormal = normal;
    }
    return poly;
}

// A plane through a random point near the polygon's centre.
inline zadPlane RandomPlaneThrough(Random& rng, const zadVec3& near, float spread)
{
    const zadVec3 n = rng.Direction();
    const zadVec3 p = near + rng.Vec(-spread, spread);
    return zadPlane(n, p);
}

} // namespace geotest
