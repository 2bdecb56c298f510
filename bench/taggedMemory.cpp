// Tagged-heap allocation against the runtime allocator it sits on: blocks of 16-4096 bytes,
// allocated and released in batches, from 1 and 4 threads. The tagged heap adds one lock
// round trip and a header link/unlink to each call.
#include "core/taggedMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

zadTaggedHeap gBenchHeap("bench");

constexpr int kBatch = 64;

// The fixed seed gives every run and both benchmarks the same sequence of sizes, so their times
// can be compared. The table is a function-local static: the first caller builds it, and other
// threads arriving meanwhile wait until it is complete.
const std::vector<size_t>& Sizes()
{
    static const std::vector<size_t> sizes = [] {
        std::vector<size_t> s(1024);
        std::mt19937 rng(7);
        std::uniform_int_distribution<size_t> dist(16, 4096);
        for (size_t& v : s) {
            v = dist(rng);
        }
        return s;
    }();
    return sizes;
}

void BM_TaggedMallocFree(benchmark::State& state)
{
    const std::vector<size_t>& sizes = Sizes();
    void* held[kBatch];
    // Threads start 97 entries apart (0, 97, 194, 291), so they do not ask for the same sizes in
    // step.
    size_t next = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // The mask wraps the index from 1023 back to 0 and works only while the table holds
            // exactly 1024 entries, a power of two.
            held[i] = zadTaggedMemory::Malloc(sizes[next++ & 1023], gBenchHeap, __FILE__, __LINE__);
            static_cast<char*>(held[i])[0] = 1;
        }
        for (int i = 0; i < kBatch; ++i) {
            zadTaggedMemory::Free(held[i], __FILE__, __LINE__);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PlainMallocFree(benchmark::State& state)
{
    const std::vector<size_t>& sizes = Sizes();
    void* held[kBatch];
    size_t next = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            held[i] = std::malloc(sizes[next++ & 1023]);
            static_cast<char*>(held[i])[0] = 1;
        }
        for (int i = 0; i < kBatch; ++i) {
            std::free(held[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

// Wall-clock time is used so that time a thread spends blocked on a lock counts, which CPU time
// would leave out.
BENCHMARK(BM_TaggedMallocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PlainMallocFree)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
