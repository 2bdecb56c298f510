// The job system beside OpenMP: empty-job throughput, and a parallel loop of 10 000 jobs of
// about 10 us each, on 2, 4 and 8 workers against "#pragma omp parallel for" over the same work
// on the same number of threads.
#include "core/cvar.h"
#include "core/parallelJobs.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <vector>

// Each benchmark in the zad/OpenMP pairs does the same 10000 calls per timed iteration, either
// through a job list that is filled, submitted and waited on, or through an OpenMP loop. The zad
// side first calls UseWorkers, which may tear the manager down, and only then allocates its list.
// The loop benchmarks also store the calibrated iteration count in jobIterations before any job
// runs, because the workers read that global.
extern zadCvar jobs_concurrentThreads;

namespace {

constexpr int32 kJobs = 10000;

// Restarts the job manager with the given number of active workers.
void UseWorkers(int32 workers)
{
    // A manager already running with this count is kept. Otherwise its lists are freed from index
    // 0 until none remain, so a list pointer obtained before a restart must not be used
    // afterwards.
    zadParallelJobManagerLocal& manager = ParallelJobManagerLocal();
    if (manager.IsInit() && manager.GetNumThreads() == workers) {
        return;
    }
    if (manager.IsInit()) {
        while (manager.GetNumJobLists() > 0) {
            manager.FreeJobList(manager.GetJobList(0));
        }
        manager.Shutdown();
    }
    jobs_concurrentThreads.SetInt(workers);
    manager.Init();
}

// About 10 us of arithmetic; the iteration count is calibrated once.
uint32 workIterations = 0;

// An xorshift chain: each step needs the previous value, so the iterations cannot be run side by
// side. The low bit is forced on because a zero state would stay zero; seeds 2 and 3 therefore
// both start from 3.
uint64_t Work(uint64_t seed, uint32 iterations)
{
    uint64_t x = seed | 1;
    for (uint32 i = 0; i < iterations; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// Doubles the count until one call, averaged over 100, takes more than 2 us, then scales it to 10
// us. If 4000 iterations take 4 us, the result is 4000 * 10 / 4 = 10000. The result is kept, so
// later benchmarks in the process use the same job size.
uint32 Calibrate()
{
    if (workIterations != 0) {
        return workIterations;
    }
    uint32 iterations = 1000;
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t sink = 0;
        for (int32 i = 0; i < 100; ++i) {
            sink += Work(i, iterations);
        }
        // Keeps the compiler from dropping the timed calls as unused.
        benchmark::DoNotOptimize(sink);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 100.0;
        if (us > 2.0) {
            workIterations = static_cast<uint32>(iterations * 10.0 / us);
            return workIterations;
        }
        iterations *= 2;
    }
}

struct WorkItem {
    uint64_t seed;
    uint64_t result;
};

uint32 jobIterations = 0;

void WorkJob(void* data)
{
    WorkItem* item = static_cast<WorkItem*>(data);
    item->result = Work(item->seed, jobIterations);
}

void EmptyJob(void*) {}

void EmptyJobs_Zad(benchmark::State& state)
{
    UseWorkers(static_cast<int32>(state.range(0)));
    // Allocated outside the timed loop and refilled after each Wait, so the figure covers adding,
    // submitting and waiting only.
    zadParallelJobList* list = ParallelJobManagerLocal().AllocJobList(0, JOB_PRIORITY_MEDIUM, kJobs, 0);
    for (auto _ : state) {
        for (int32 i = 0; i < kJobs; ++i) {
            list->AddJob(&EmptyJob, nullptr);
        }
        list->Submit();
        list->Wait();
    }
    ParallelJobManagerLocal().FreeJobList(list);
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(EmptyJobs_Zad)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void EmptyJobs_OpenMP(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    // The volatile pointer is reloaded for each call, so the empty function cannot be inlined and
    // the loop removed.
    volatile jobRun_t function = &EmptyJob;
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads)
        for (int32 i = 0; i < kJobs; ++i) {
            function(nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(EmptyJobs_OpenMP)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void ParallelLoop_Zad(benchmark::State& state)
{
    jobIterations = Calibrate();
    UseWorkers(static_cast<int32>(state.range(0)));
    std::vector<WorkItem> items(kJobs);
    for (int32 i = 0; i < kJobs; ++i) {
        items[i].seed = static_cast<uint64_t>(i);
    }
    zadParallelJobList* list = ParallelJobManagerLocal().AllocJobList(0, JOB_PRIORITY_MEDIUM, kJobs, 0);
    for (auto _ : state) {
        for (int32 i = 0; i < kJobs; ++i) {
            // Workers write through these pointers, so items must not be resized or destroyed
            // before Wait returns.
            list->AddJob(&WorkJob, &items[i]);
        }
        list->Submit();
        list->Wait();
    }
    ParallelJobManagerLocal().FreeJobList(list);
    benchmark::DoNotOptimize(items[kJobs - 1].result);
    state.SetItemsProcessed(state.iterations() * kJobs);
}
// Wall time, since the work is spread over several threads. At 10 us a job the total is 100 ms, so
// 4 workers could at best reach 25 ms.
BENCHMARK(ParallelLoop_Zad)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void ParallelLoop_OpenMP(benchmark::State& state)
{
    jobIterations = Calibrate();
    const int threads = static_cast<int>(state.range(0));
    std::vector<WorkItem> items(kJobs);
    for (int32 i = 0; i < kJobs; ++i) {
        items[i].seed = static_cast<uint64_t>(i);
    }
    // The parallel loop ends in an implicit barrier, the counterpart of Wait.
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads)
        for (int32 i = 0; i < kJobs; ++i) {
            WorkJob(&items[i]);
        }
    }
    benchmark::DoNotOptimize(items[kJobs - 1].result);
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(ParallelLoop_OpenMP)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// One job alone on one thread, for the size of the work.
void SingleJobWork(benchmark::State& state)
{
    jobIterations = Calibrate();
    WorkItem item{7, 0};
    for (auto _ : state) {
        WorkJob(&item);
        benchmark::DoNotOptimize(item.result);
    }
}
BENCHMARK(SingleJobWork)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
