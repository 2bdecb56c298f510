// Interpolating 10 000 drawing transforms per frame: the manager's Update (batches of
// interpolants per job) beside one job per interpolant and beside a plain loop on one thread.
#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "core/interpolants.h"
#include "support/parallelJobsHelpers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int32 kInterpolants = 10000;

using jobtest::UseWorkers;

// Each interpolant keeps a raw pointer into live, so live gets its full size in the constructor
// and must not grow or be reassigned afterwards. Members are destroyed in reverse order, so the
// interpolants go before the matrices they point to.
struct Transforms {
    std::vector<zadMatrix> live;
    std::vector<std::unique_ptr<zadInterpolant<zadMatrix>>> interpolants;

    Transforms() : live(kInterpolants)
    {
        for (int32 i = 0; i < kInterpolants; ++i) {
            // The angle grows with i, from 0 to 0.9999 for the last element, so the matrices are
            // not all alike.
            live[i].RotateY(i * 0.0001f);
            interpolants.emplace_back(new zadInterpolant<zadMatrix>);
            interpolants.back()->m_pRefValue = &live[i];
            interpolants.back()->m_node.Add(InterpolantManagerLocal().m_interpolants);
        }
        // This call must come before the second rotation: live then no longer holds the values it
        // had here, which leaves a difference to interpolate across.
        InterpolantManagerLocal().StorePreviousValues();
        for (int32 i = 0; i < kInterpolants; ++i) {
            live[i].RotateZ(0.05f);
        }
        InterpolantManagerLocal().SetTickRate(60.0f);
        InterpolantManagerLocal().BeginTick();
    }
};

void Update_Batched(benchmark::State& state)
{
    UseWorkers(static_cast<int32>(state.range(0)));
    Transforms transforms;
    for (auto _ : state) {
        InterpolantManagerLocal().Update();
    }
    state.SetItemsProcessed(state.iterations() * kInterpolants);
}
// Wall-clock time is used because work done on the job threads would not show in the calling
// thread's CPU time.
BENCHMARK(Update_Batched)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Shared by all jobs of a batch: it is written before Submit and not again until Wait has
// returned.
float fraction = 0.5f;

void InterpolateOne(void* data)
{
    static_cast<zadInterpolantBase*>(data)->Interpolate(fraction);
}

void Update_OneJobPerInterpolant(benchmark::State& state)
{
    UseWorkers(static_cast<int32>(state.range(0)));
    Transforms transforms;
    zadParallelJobList* list = ParallelJobManagerLocal().AllocJobList(0, JOB_PRIORITY_MEDIUM, 2147483647, 0);
    zadLinkList<zadInterpolantBase>& head = InterpolantManagerLocal().m_interpolants;
    for (auto _ : state) {
        // The list is circular, so the walk ends on returning to head. Filling the job list is
        // part of the measured time.
        for (zadLinkList<zadInterpolantBase>* node = head.Next(); node != &head; node = node->Next()) {
            list->AddJob(&InterpolateOne, node->Owner());
        }
        fraction = InterpolantManagerLocal().GetFraction();
        list->Submit();
        list->Wait();
    }
    ParallelJobManagerLocal().FreeJobList(list);
    state.SetItemsProcessed(state.iterations() * kInterpolants);
}
BENCHMARK(Update_OneJobPerInterpolant)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void Update_PlainLoop(benchmark::State& state)
{
    // No workers are requested here, as Interpolate is called directly on the benchmark's thread.
    Transforms transforms;
    zadLinkList<zadInterpolantBase>& head = InterpolantManagerLocal().m_interpolants;
    for (auto _ : state) {
        const float f = InterpolantManagerLocal().GetFraction();
        for (zadLinkList<zadInterpolantBase>* node = head.Next(); node != &head; node = node->Next()) {
            node->Owner()->Interpolate(f);
        }
    }
    state.SetItemsProcessed(state.iterations() * kInterpolants);
}
BENCHMARK(Update_PlainLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
