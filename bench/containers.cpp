// Containers against their standard-library peers, side by side: hash table lookups of present
// and absent text keys against std::unordered_map<std::string, ...>, and array append and
// iteration against std::vector. Each pair shares its arguments, so the ratio of the "Zad" and
// "Std" lines of one size is the comparison.
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names of the kind the engine keys its tables by (definitions, resources, cvars).
std::vector<std::string> MakeNames(int count, const char* prefix, uint32 seed)
{
    static const char* const kStems[] = {"weapons/", "textures/levels/", "defs/enemy_", "sound/bike_",
                                         "cl_",      "models/"};
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    names.reserve(size_t(count));
    char buffer[96];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%s%s%d_%u", kStems[rng() % 6], prefix, i, unsigned(rng() % 1000));
        names.emplace_back(buffer);
    }
    return names;
}

// Lookup order: the keys shuffled, so that lookups do not walk the table in insertion order.
// The keys are made in lookup order, so that either side reads its keys front to back.
template <typename Key>
std::vector<Key> ShuffledKeys(std::vector<std::string> names)
{
    std::shuffle(names.begin(), names.end(), std::mt19937(99));
    std::vector<Key> keys;
    keys.reserve(names.size());
    for (const std::string& n : names) {
        keys.emplace_back(n.c_str());
    }
    return keys;
}

void BM_HashFindPresent_Zad(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = MakeNames(n, "", 1);
    zadHashTable<zadStr, int> table;
    for (int i = 0; i < n; ++i) {
        table.Add(zadStr(names[size_t(i)].c_str()), i);
    }
    const auto keys = ShuffledKeys<zadStr>(names);
    size_t i = 0;
    for (auto _ : state) {
        const auto* node = table.Find(keys[i]);
        benchmark::DoNotOptimize(node->value);
        if (++i == keys.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HashFindPresent_Std(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = MakeNames(n, "", 1);
    std::unordered_map<std::string, int> table;
    for (int i = 0; i < n; ++i) {
        table.emplace(names[size_t(i)], i);
    }
    const auto keys = ShuffledKeys<std::string>(names);
    size_t i = 0;
    for (auto _ : state) {
        auto it = table.find(keys[i]);
        benchmark::DoNotOptimize(it->second);
        if (++i == keys.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HashFindAbsent_Zad(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = MakeNames(n, "", 1);
    zadHashTable<zadStr, int> table;
    for (int i = 0; i < n; ++i) {
        table.Add(zadStr(names[size_t(i)].c_str()), i);
    }
    const auto keys = ShuffledKeys<zadStr>(MakeNames(std::max(n, 1000), "absent_", 2));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Find(keys[i]));
        if (++i == keys.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HashFindAbsent_Std(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto names = MakeNames(n, "", 1);
    std::unordered_map<std::string, int> table;
    for (int i = 0; i < n; ++i) {
        table.emplace(names[size_t(i)], i);
    }
    const auto keys = ShuffledKeys<std::string>(MakeNames(std::max(n, 1000), "absent_", 2));
    size_t i = 0;
    for (auto _ : state) {
        auto it = table.find(keys[i]);
        benchmark::DoNotOptimize(it == table.end());
        if (++i == keys.size()) {
            i = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// A record of plain fields, as arrays of vertices and draw items hold.
struct Record {
    float position[3];
    uint32 colour;
    bool operator==(const Record&) const = default;
};

template <typename T>
T MakeElement(int i)
{
    if constexpr (std::is_same_v<T, Record>) {
        return Record{{float(i), 1.0f, 2.0f}, uint32(i)};
    } else {
        return T(i);
    }
}

// The work of either side sits in a function of its own that gets the container by reference,
// as code that fills or walks a container it does not own sees it.
template <typename T>
[[gnu::noinline]] void Fill(zadArray<T>& a, int n)
{
    for (int i = 0; i < n; ++i) {
        a.Push(MakeElement<T>(i));
    }
}

template <typename T>
[[gnu::noinline]] void Fill(std::vector<T>& v, int n)
{
    for (int i = 0; i < n; ++i) {
        v.push_back(MakeElement<T>(i));
    }
}

[[gnu::noinline]] int64 Sum(const zadArray<int>& a)
{
    int64 sum = 0;
    for (uint32 i = 0; i < a.Length(); ++i) {
        sum += a[i];
    }
    return sum;
}

[[gnu::noinline]] int64 Sum(const std::vector<int>& v)
{
    int64 sum = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        sum += v[i];
    }
    return sum;
}

template <typename T>
void BM_ArrayAppend_Zad(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        zadArray<T> a;
        Fill(a, n);
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <typename T>
void BM_ArrayAppend_Std(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<T> v;
        Fill(v, n);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ArrayIterate_Zad(benchmark::State& state)
{
    const int n = int(state.range(0));
    zadArray<int> a;
    Fill(a, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sum(a));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ArrayIterate_Std(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<int> v;
    Fill(v, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sum(v));
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_HashFindPresent_Zad)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindPresent_Std)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindAbsent_Zad)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashFindAbsent_Std)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_ArrayAppend_Zad, int)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_ArrayAppend_Std, int)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_ArrayAppend_Zad, Record)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_ArrayAppend_Std, Record)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ArrayIterate_Zad)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ArrayIterate_Std)->Arg(10)->Arg(1000)->Arg(100000);

int main(int argc, char** argv)
{
    // A fixed mmap threshold: the allocator otherwise moves it as large blocks come and go, which
    // makes the large appends of either side depend on the order the benchmarks run in.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
