// The render view's frustum tests and box rectangles over 10^6 boxes around a view, each beside a
// plain version written here with the same maths: the box test trying all eight corners against
// each plane, the sphere test as a loop over the planes, and the box rectangle built face by face
// with growable point lists.
#include "platform/platformApp.h"
#include "renderer/renderView.h"
#include "renderer/screenRect.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Agree reads the first 20000 boxes by index, so this count must not drop below 20000.
constexpr int kBoxes = 1000000;

// A 90-degree view along +y from (0, 0, 0) at the window's 1280 x 720.
const zadRenderView& View()
{
    // Built on the first call, then shared by all benchmarks through a const reference. Nothing
    // deletes it, so it lasts until the process ends.
    static const zadRenderView* view = [] {
        // PlainBoxRect takes its window limits from these two fields, so they must match the size
        // given to SetViewport.
        zadPlatform::cApp->m_width = 1280;
        zadPlatform::cApp->m_height = 720;
        auto* v = new zadRenderView();
        v->SetViewport(1280, 720);
        v->SetFov(90.0f);
        v->m_zNear = 1.0f;
        v->m_zFar = 1000.0f;
        v->m_rotation = zadQuat(0.2f, 0.1f, 0.0f, 1.0f);
        v->SetupMatrices();
        v->UpdateFrustum();
        return v;
    }();
    return *view;
}

// Boxes all around the eye: some inside, some outside, some across planes.
const std::vector<zadBBox>& Boxes()
{
    static const std::vector<zadBBox> boxes = [] {
        std::vector<zadBBox> out(kBoxes);
        // The fixed seed gives the same boxes on each run with the same standard library, so
        // timings can be compared between runs.
        std::mt19937 rng(15);
        std::uniform_real_distribution<float> position(-200.0f, 200.0f);
        std::uniform_real_distribution<float> size(0.5f, 20.0f);
        for (zadBBox& box : out) {
            // Sizes start at 0.5, so max is above min on each axis. The order in which the
            // arguments draw their numbers is up to the compiler, which is harmless because both
            // versions read the same boxes.
            const zadVec3 min(position(rng), position(rng), position(rng));
            box = zadBBox(min, min + zadVec3(size(rng), size(rng), size(rng)));
        }
        return out;
    }();
    return boxes;
}

// ---- the plain versions ---------------------------------------------------------------------------------

int PlainTestBox(const zadFrustum& f, const zadBBox& b)
{
    // A box is rejected only when one single plane has all eight corners outside. A box beyond the
    // frustum that no one plane separates still gives 1.
    for (const zadPlane& p : f.m_planes) {
        int outside = 0;
        for (int i = 0; i < 8; ++i) {
            // The bits of i choose the corner: i = 5 (binary 101) takes max.x, min.y and max.z.
            const float x = (i & 1) ? b.max.x : b.min.x;
            const float y = (i & 2) ? b.max.y : b.min.y;
            const float z = (i & 4) ? b.max.z : b.min.z;
            // The sign bit also counts -0.0 as outside, which a test for less than zero would not.
            if (std::signbit(p.a * x + p.b * y + p.c * z + p.d)) {
                ++outside;
            }
        }
        if (outside == 8) {
            return 0;
        }
    }
    return 1;
}

bool PlainTestSphere(const zadFrustum& f, const zadVec3& centre, float radius)
{
    for (const zadPlane& p : f.m_planes) {
        // A sphere that just touches a plane from outside is rejected: with radius 5, a distance
        // of -5 fails and -4.9 passes.
        if (p.a * centre.x + p.b * centre.y + p.c * centre.z + p.d <= -radius) {
            return false;
        }
    }
    return true;
}

struct PlainRect {
    float minX, minY, maxX, maxY;
};

// The overlap of two rectangles. Disjoint input gives an inverted result, not a special empty
// value: x ranges 0..10 and 20..30 give minX 20 and maxX 10. PlainBoxRect allows for that when it
// joins the faces.
PlainRect Both(const PlainRect& a, const PlainRect& b)
{
    return {std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
}

// The face cut by one plane and projected; false when less than a triangle is left.
bool PlainClip(const zadRenderView& view, int plane, const std::vector<zadVec3>& face, PlainRect& q, float W, float H)
{
    const zadPlane& p = view.m_planes[plane];
    std::vector<float> d;
    for (const zadVec3& c : face) {
        d.push_back(p.Distance(c));
    }
    std::vector<zadVec3> points;
    for (size_t i = 0; i < face.size(); ++i) {
        // A corner exactly on the plane is not kept here, but it returns as a crossing point below
        // if a neighbour lies in front.
        if (d[i] > 0.0f) {
            points.push_back(face[i]);
        }
    }
    // The crossings are added after the kept corners, so the points are not in outline order. That
    // is enough here because only their extents are used.
    for (size_t i = 0; i < face.size(); ++i) {
        const size_t j = (i + 1) % face.size();
        if ((d[i] > 0.0f) != (d[j] > 0.0f)) {
            // One distance is above zero and the other is not, so the divisor cannot be zero.
            // Distances 3 and -1 give 3 / 4, a point three quarters of the way to the next corner.
            points.push_back(face[i] + (face[j] - face[i]) * (d[i] / (d[i] - d[j])));
        }
    }
    // Returning here leaves q as it was, so a face wholly behind the plane does not narrow the
    // caller's rectangle.
    if (points.size() < 3) {
        return false;
    }
    PlainRect r{1e30f, 1e30f, -1e30f, -1e30f};
    bool behind = false;
    for (const zadVec3& point : points) {
        float s[3];
        view.ProjectPoint(s, point);
        if (s[2] <= 0.0f) {
            behind = true;
        }
        r = {std::min(r.minX, s[0]), std::min(r.minY, s[1]), std::max(r.maxX, s[0]), std::max(r.maxY, s[1])};
    }
    // One point with s[2] at or below zero makes the gathered extents meaningless, so the whole
    // window is used instead. Otherwise only minX is limited here, and the next line limits the
    // other three edges.
    r = behind ? PlainRect{0, 0, W, H} : PlainRect{std::max(r.minX, 0.0f), r.minY, r.maxX, r.maxY};
    r = {r.minX, std::max(r.minY, 0.0f), std::min(r.maxX, W), std::min(r.maxY, H)};
    q = Both(q, r);
    return true;
}

PlainRect PlainBoxRect(const zadRenderView& view, const zadBBox& b)
{
    const float W = float(zadPlatform::cApp->m_width), H = float(zadPlatform::cApp->m_height);
    const float x0 = b.min.x, y0 = b.min.y, z0 = b.min.z, x1 = b.max.x, y1 = b.max.y, z1 = b.max.z;
    // Each face lists its corners around its outline, because PlainClip treats neighbours in the
    // list, and last to first, as edges.
    const std::vector<std::vector<zadVec3>> faces = {{{x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}},
                                                     {{x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}},
                                                     {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1}},
                                                     {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
                                                     {{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}},
                                                     {{x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x1, y1, z0}}};
    // Inverted limits, so the first face joined sets all four edges. If no face passes TestQuad,
    // these values are returned unchanged.
    PlainRect out{1e30f, 1e30f, -1e30f, -1e30f};
    const zadMatrix& e = view.m_matrices.eye;
    for (const std::vector<zadVec3>& face : faces) {
        PlainRect result{0, 0, W, H};
        bool allInFront = true;
        for (const zadVec3& c : face) {
            allInFront = allInFront && view.m_planes[FRUSTUM_NEAR].Distance(c) >= 0.0f;
        }
        if (allInFront) {
            // q lives across the corner loop, so each off-screen corner narrows it further. The
            // zeros in acc never count, since corner 0 overwrites them on either path.
            PlainRect acc{0, 0, 0, 0}, q{0, 0, W, H};
            for (size_t i = 0; i < face.size(); ++i) {
                // The radius lets a corner up to almost 0.05 outside a plane still be projected
                // directly instead of clipped.
                if (view.TestSphere(face[i], 0.05f)) {
                    float s[3];
                    view.ProjectPoint(s, face[i]);
                    if (s[2] <= 0.0f) {
                        acc = {0, 0, W, H};
                        break;
                    }
                    acc = i == 0 ? PlainRect{s[0], s[1], s[0], s[1]}
                                 : PlainRect{std::min(acc.minX, s[0]), std::min(acc.minY, s[1]),
                                             std::max(acc.maxX, s[0]), std::max(acc.maxY, s[1])};
                } else {
                    const zadVec3 d = face[i] - view.m_origin;
                    const float ex = d.x * e.m[0][0] + d.y * e.m[0][1] + d.z * e.m[0][2];
                    const float ez = d.x * e.m[2][0] + d.y * e.m[2][1] + d.z * e.m[2][2];
                    // The larger eye-space offset picks the plane, and a tie goes to ex. For
                    // example, ex = -3 and ez = 2 pick plane 0, while ex = 1 and ez = -4 pick
                    // plane 3.
                    const int plane = std::fabs(ex) >= std::fabs(ez) ? (ex >= 0.0f ? 1 : 0) : (ez >= 0.0f ? 2 : 3);
                    PlainClip(view, plane, face, q, W, H);
                    // This drops the extents gathered so far. Later corners only grow acc outwards
                    // from q, so the overlap taken after the loop comes back to q itself.
                    acc = q;
                    result = q;
                }
            }
            result = Both(result, acc);
        } else {
            PlainRect q{0, 0, W, H};
            // Each plane cuts the original face, not what the previous cut left. The results are
            // overlapped in q, so the order of the planes does not matter.
            for (int plane : {5, 2, 0, 1, 3}) {
                PlainClip(view, plane, face, q, W, H);
            }
            result = q;
        }
        result = {std::max(result.minX, 0.0f), std::max(result.minY, 0.0f), std::min(result.maxX, W),
                  std::min(result.maxY, H)};
        if (view.TestQuad(face[0], face[1], face[2], face[3])) {
            // Both ends of each axis go into both min and max because result can be inverted: minX
            // 20 with maxX 10 widens out by 10..20.
            out = {std::min({out.minX, result.minX, result.maxX}), std::min({out.minY, result.minY, result.maxY}),
                   std::max({out.maxX, result.minX, result.maxX}), std::max({out.maxY, result.minY, result.maxY})};
        }
    }
    return out;
}

// Both versions give the same answers (checked once, before the first timing).
bool Agree()
{
    static const bool agree = [] {
        const zadRenderView& view = View();
        int differences = 0;
        for (int i = 0; i < 20000; ++i) {
            const zadBBox& box = Boxes()[size_t(i)];
            zadScreenRect rect;
            Render_ProjectBoxToScreenRect(rect, view, box);
            const PlainRect plain = PlainBoxRect(view, box);
            differences += view.TestBox(box) != PlainTestBox(view, box);
            differences += view.TestSphere(box.min, 5.0f) != PlainTestSphere(view, box.min, 5.0f);
            // The edges are compared exactly, with no tolerance, so a change in rounding in either
            // version counts as a difference, and so does a NaN.
            differences += rect.minX != plain.minX || rect.minY != plain.minY || rect.maxX != plain.maxX ||
                           rect.maxY != plain.maxY;
        }
        return differences == 0;
    }();
    return agree;
}

// ---- the benchmarks ---------------------------------------------------------------------------------------

// Times passes of measure(view, box) over every box, summing what it gives so that no call is left
// out; both versions run the same loop, so the figures differ only by the measured call.
template <typename Sum, typename Measure>
void OverEveryBox(benchmark::State& state, Measure measure)
{
    // The view, the boxes and the check are all made ready before the state loop, so their cost
    // stays out of the timing.
    const zadRenderView& view = View();
    const std::vector<zadBBox>& boxes = Boxes();
    if (!Agree()) {
        state.SkipWithError("the plain and the engine's versions disagree");
        return;
    }
    for (auto _ : state) {
        Sum sum = 0;
        for (const zadBBox& box : boxes) {
            sum += measure(view, box);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts boxes, not passes, so the reported rate is boxes per second.
    state.SetItemsProcessed(state.iterations() * kBoxes);
}

void TestBox_Zad(benchmark::State& state)
{
    OverEveryBox<int>(state, [](const zadRenderView& view, const zadBBox& box) { return view.TestBox(box); });
}
// The time shown is for one pass over all boxes, so 1 ms means 1 ns per box.
BENCHMARK(TestBox_Zad)->Unit(benchmark::kMillisecond);

void TestBox_Plain(benchmark::State& state)
{
    OverEveryBox<int>(state, [](const zadRenderView& view, const zadBBox& box) { return PlainTestBox(view, box); });
}
BENCHMARK(TestBox_Plain)->Unit(benchmark::kMillisecond);

void TestSphere_Zad(benchmark::State& state)
{
    // Only the box's min corner is used, with the same radius of 5 that Agree checks.
    OverEveryBox<int>(
        state, [](const zadRenderView& view, const zadBBox& box) { return view.TestSphere(box.min, 5.0f) ? 1 : 0; });
}
BENCHMARK(TestSphere_Zad)->Unit(benchmark::kMillisecond);

void TestSphere_Plain(benchmark::State& state)
{
    OverEveryBox<int>(state, [](const zadRenderView& view, const zadBBox& box) {
        return PlainTestSphere(view, box.min, 5.0f) ? 1 : 0;
    });
}
BENCHMARK(TestSphere_Plain)->Unit(benchmark::kMillisecond);

void ProjectBoxToScreenRect_Zad(benchmark::State& state)
{
    OverEveryBox<float>(state, [](const zadRenderView& view, const zadBBox& box) {
        zadScreenRect rect;
        Render_ProjectBoxToScreenRect(rect, view, box);
        return rect.maxX;
    });
}
BENCHMARK(ProjectBoxToScreenRect_Zad)->Unit(benchmark::kMillisecond);

void ProjectBoxToScreenRect_Plain(benchmark::State& state)
{
    OverEveryBox<float>(state,
                        [](const zadRenderView& view, const zadBBox& box) { return PlainBoxRect(view, box).maxX; });
}
BENCHMARK(ProjectBoxToScreenRect_Plain)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
