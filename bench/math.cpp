// Math helpers beside their library peers, each pair over the same inputs: the fast inverse
// square root against 1 / std::sqrt, the table arc cosine against std::acos, the twister
// against std::mt19937, the engine generator against std::minstd_rand, quaternion slerp with
// the fast polynomials against a slerp written with std::acos / std::sin, and the matrix
// product.
#include "math/mathlib.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The fixed seed makes equal ranges give equal values, so both halves of a pair work on identical
// inputs. Values lie in [lo, hi).
std::vector<float> Inputs(float lo, float hi)
{
    std::vector<float> values(4096);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (float& v : values) {
        v = dist(rng);
    }
    return values;
}

void InvSqrt_Zad(benchmark::State& state)
{
    // The lower bound stays above zero, where the reciprocal square root has no finite value.
    const std::vector<float> in = Inputs(0.01f, 1000.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : in) {
            // Summing makes each result count towards the value kept below, so no call can be
            // dropped as unused. The addition is timed too, equally in both halves of the pair.
            sum += zadMath::InvSqrt(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(InvSqrt_Zad);

void InvSqrt_Std(benchmark::State& state)
{
    const std::vector<float> in = Inputs(0.01f, 1000.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : in) {
            sum += 1.0f / std::sqrt(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(InvSqrt_Std);

void ACos_Zad(benchmark::State& state)
{
    // The whole domain of the arc cosine; outside it std::acos returns NaN, which would spread
    // through the sum.
    const std::vector<float> in = Inputs(-1.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : in) {
            sum += zadMath::ACos(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(ACos_Zad);

void ACos_Std(benchmark::State& state)
{
    const std::vector<float> in = Inputs(-1.0f, 1.0f);
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : in) {
            sum += std::acos(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}
BENCHMARK(ACos_Std);

void MT19937_Zad(benchmark::State& state)
{
    zadMersenneTwister twister(1u);
    for (auto _ : state) {
        uint32 x = 0;
        for (int i = 0; i < 4096; ++i) {
            x ^= twister.Next();
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(MT19937_Zad);

void MT19937_Std(benchmark::State& state)
{
    // Seeded once, outside the loop, so the sequence runs on across iterations. The state holds
    // 624 words, so 4096 draws spread the cost of about 6.6 refills over each iteration.
    std::mt19937 twister(1u);
    for (auto _ : state) {
        uint32 x = 0;
        for (int i = 0; i < 4096; ++i) {
            x ^= twister();
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(MT19937_Std);

void EngineRand_Zad(benchmark::State& state)
{
    // The generator's state is a global; setting it here gives the same start whichever benchmark
    // ran before.
    zadMath::randomSeed = 1;
    for (auto _ : state) {
        int32 x = 0;
        for (int i = 0; i < 4096; ++i) {
            x ^= zadMath::Rand();
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(EngineRand_Zad);

void EngineRand_StdMinstd(benchmark::State& state)
{
    std::minstd_rand lcg(1u);
    for (auto _ : state) {
        uint32 x = 0;
        for (int i = 0; i < 4096; ++i) {
            // Keeps the low 15 bits: the first draw from seed 1, 48271, becomes 15503.
            x ^= (uint32)lcg() & 0x7FFF;
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(EngineRand_StdMinstd);

// Four normal deviates scaled to length 1 give rotations spread evenly over all directions. The
// order in which the four n(rng) arguments are evaluated is up to the compiler, so the values may
// differ between builds, but not between the two slerp benchmarks of one build.
std::vector<zadQuat> Quats()
{
    std::mt19937 rng(5);
    std::normal_distribution<float> n(0.0f, 1.0f);
    std::vector<zadQuat> q(1024);
    for (zadQuat& v : q) {
        v = zadQuat::FromComponents(n(rng), n(rng), n(rng), n(rng));
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
        v = v * (1.0f / l);
    }
    return q;
}

void Slerp_Zad(benchmark::State& state)
{
    const std::vector<zadQuat> q = Quats();
    for (auto _ : state) {
        float sum = 0.0f;
        // Neighbours form the pairs, so 1024 quaternions give 1023 slerps, the number reported as
        // items.
        for (size_t i = 0; i + 1 < q.size(); ++i) {
            sum += q[i].Slerp(q[i + 1], 0.3f).w;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(q.size() - 1));
}
BENCHMARK(Slerp_Zad);

// Expects unit quaternions, since the dot product is taken as the cosine of the angle between
// them. The target is passed by value because it may be negated.
zadQuat LibrarySlerp(const zadQuat& from, zadQuat to, float t)
{
    float d = from.x * to.x + from.y * to.y + from.z * to.z + from.w * to.w;
    // q and -q are the same rotation; flipping the target when the dot product is negative takes
    // the shorter arc.
    if (d < 0.0f) {
        to = -to;
        d = -d;
    }
    // Below about 0.032 radians the sine used as divisor nears zero, so a normalised linear blend
    // stands in. This also keeps a dot product rounded above 1 away from std::acos.
    if (d > 0.9995f) {
        zadQuat r = from + (to - from) * t;
        const float l = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
        return r * (1.0f / l);
    }
    const float angle = std::acos(d);
    const float s = std::sin(angle);
    // With d = 0.5 and t = 0.3 the angle is 1.047 and s is 0.866, giving weights of about 0.773
    // and 0.357.
    return from * (std::sin((1.0f - t) * angle) / s) + to * (std::sin(t * angle) / s);
}

void Slerp_Std(benchmark::State& state)
{
    const std::vector<zadQuat> q = Quats();
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i + 1 < q.size(); ++i) {
            sum += LibrarySlerp(q[i], q[i + 1], 0.3f).w;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(q.size() - 1));
}
BENCHMARK(Slerp_Std);

void MatrixMultiply_Zad(benchmark::State& state)
{
    zadMatrix a;
    a.FromEuler(0.1f, 0.2f, 0.3f);
    zadMatrix b;
    b.FromEuler(0.4f, -0.2f, 0.7f);
    for (auto _ : state) {
        // Each product is an input of the next, so the multiplications form a chain and cannot be
        // moved out of the loop as a constant.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MatrixMultiply_Zad);

} // namespace

BENCHMARK_MAIN();
