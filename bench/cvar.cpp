// Typed cvar reads from one and from four threads at once. The engine's getters read a cached
// value without a lock and take the cvar mutex only to parse; the peer is the same read done
// with the cvar mutex held around every call, which serialises the threads. items_per_second
// is the total over all threads (wall time).
#include "core/cvar.h"
#include "platform/thread.h"

#include <benchmark/benchmark.h>

ZAD_CVAR_DEFINE(bench_int, "bench_int", "60", "benchmark int", CVF_INT);
ZAD_CVAR_DEFINE(bench_float, "bench_float", "0.75", "benchmark float", CVF_FLOAT);
ZAD_CVAR_DEFINE(bench_bool, "bench_bool", "1", "benchmark bool", CVF_BOOL);

namespace {

constexpr int kReadsPerIteration = 3;

void CvarRead_Engine(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench_int.GetInt());
        benchmark::DoNotOptimize(bench_float.GetFloat());
        benchmark::DoNotOptimize(bench_bool.GetBool());
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerIteration);
}
BENCHMARK(CvarRead_Engine)->Threads(1)->Threads(4)->UseRealTime();

void CvarRead_LockEveryRead(benchmark::State& state)
{
    zadMutexHandle mutex = Cvar_GetMutex();
    for (auto _ : state) {
        {
            zadScopedLock lock(mutex);
            benchmark::DoNotOptimize(bench_int.GetInt());
        }
        {
            zadScopedLock lock(mutex);
            benchmark::DoNotOptimize(bench_float.GetFloat());
        }
        {
            zadScopedLock lock(mutex);
            benchmark::DoNotOptimize(bench_bool.GetBool());
        }
    }
    state.SetItemsProcessed(state.iterations() * kReadsPerIteration);
}
BENCHMARK(CvarRead_LockEveryRead)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
