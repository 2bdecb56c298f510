// The level compilers over generated N x N grids of rooms (N = 2, 4, 8, 16), stage by stage:
// BSP and portals, visibility with the rays on the job threads against the same compile inline
// (jobs_enable 0), and the sound distances from every group. Then the "bsp" and "pbs" writers
// (byte by byte through the file write stream) beside the same bytes handed to the file in one
// write, the floor any writer has.
#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "framework/fileHandle.h"
#include "game/level/corvathBSPCompiler.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "support/parallelJobsHelpers.h"
#include "support/roomPolygons.h"
#include "tools/importGeometry.h"
#include "tools/visCompiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sched.h>
#include <sys/resource.h>
#include <string>

extern zadCvar jobs_enable;

namespace {

// The visibility compiler prints a line per group; the benchmark keeps its output clean.
class QuietApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
};
QuietApp sQuietApp;

// The job manager with the given number of active workers, and no output.
void UseWorkers(int32 workers)
{
    zadPlatform::cApp = &sQuietApp;
    jobtest::UseWorkers(workers);
}

// Workers for "all cores": the cores this process may run on.
int32 AllCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        return CPU_COUNT(&set);
    }
    return 8;
}

// CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

std::unique_ptr<zadCorvathBSPCompiler> CompileBSP(const roomtest::RoomSet& set)
{
    auto compiler = std::make_unique<zadCorvathBSPCompiler>(static_cast<int32>(set.NumGroups()));
    roomtest::AddToBSP(*compiler, set);
    compiler->Compile();
    return compiler;
}

void BSPAndPortals(benchmark::State& state)
{
    UseWorkers(AllCores());
    const uint32 n = static_cast<uint32>(state.range(0));
    const roomtest::RoomSet set = roomtest::Grid(n, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CompileBSP(set));
    }
    state.counters["rooms"] = n * n;
}
BENCHMARK(BSPAndPortals)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void Visibility(benchmark::State& state, bool jobs)
{
    UseWorkers(AllCores());
    const uint32 n = static_cast<uint32>(state.range(0));
    const roomtest::RoomSet set = roomtest::Grid(n, n);
    const auto bsp = CompileBSP(set);
    jobs_enable.SetInt(jobs ? 1 : 0);
    // The CPU time of all threads beside the wall time shows how many cores the compile got.
    const double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        zadVisCompiler vis(set.NumGroups());
        roomtest::AddToVis(vis, set, *bsp);
        vis.Compile();
        benchmark::DoNotOptimize(vis.groups[0].visibleGroups.Length());
    }
    jobs_enable.SetInt(1);
    state.counters["rooms"] = n * n;
    state.counters["workers"] = jobs ? AllCores() : 0;
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
}
void Visibility_Jobs(benchmark::State& state)
{
    Visibility(state, true);
}
void Visibility_Inline(benchmark::State& state)
{
    Visibility(state, false);
}
BENCHMARK(Visibility_Jobs)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Visibility_Inline)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void SoundDistances(benchmark::State& state)
{
    UseWorkers(AllCores());
    const uint32 n = static_cast<uint32>(state.range(0));
    const roomtest::RoomSet set = roomtest::Grid(n, n);
    const auto bsp = CompileBSP(set);
    zadVisCompiler vis(set.NumGroups());
    roomtest::AddToVis(vis, set, *bsp);
    vis.Compile();
    zadArray<zadBBox> boxes;
    for (uint32 g = 0; g < set.NumGroups(); ++g) {
        boxes.Push(bsp->groups[g].cBounds);
    }
    for (auto _ : state) {
        zadArray<float> out;
        for (uint32 s = 0; s < set.NumGroups(); ++s) {
            ComputeSoundDistances(out, s, boxes, *bsp, &vis.groups, set.NumGroups());
        }
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["rooms"] = n * n;
}
BENCHMARK(SoundDistances)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// ---- writing ----------------------------------------------------------------------------------

std::string ReadWhole(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// A temporary folder, removed at exit.
struct Folder {
    Folder()
    {
        char pattern[] = "/tmp/zadbench-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const char* name) const { return path + "/" + name; }
    std::string path;
};

struct Written {
    Folder dir;
    std::unique_ptr<zadCorvathBSPCompiler> bsp;
    std::string bspBytes, pbsBytes;
};

Written& WrittenGrid()
{
    static Written* written = [] {
        static Written w0;
        Written* w = &w0;
        w->bsp = CompileBSP(roomtest::Grid(16, 16));
        w->bsp->WriteBSP((w->dir / "grid.bsp").c_str());
        w->bsp->WritePortals((w->dir / "grid.pbs").c_str());
        w->bspBytes = ReadWhole(w->dir / "grid.bsp");
        w->pbsBytes = ReadWhole(w->dir / "grid.pbs");
        return w;
    }();
    return *written;
}

void WriteFiles_Stream(benchmark::State& state)
{
    Written& w = WrittenGrid();
    const std::string bsp = w.dir / "stream.bsp", pbs = w.dir / "stream.pbs";
    for (auto _ : state) {
        w.bsp->WriteBSP(bsp.c_str());
        w.bsp->WritePortals(pbs.c_str());
    }
    state.SetBytesProcessed(state.iterations() * (w.bspBytes.size() + w.pbsBytes.size()));
}
BENCHMARK(WriteFiles_Stream)->Unit(benchmark::kMicrosecond);

void WriteFiles_OneWrite(benchmark::State& state)
{
    Written& w = WrittenGrid();
    const std::string bsp = w.dir / "whole.bsp", pbs = w.dir / "whole.pbs";
    for (auto _ : state) {
        for (const auto& [path, bytes] : {std::pair{&bsp, &w.bspBytes}, std::pair{&pbs, &w.pbsBytes}}) {
            zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path->c_str(), false);
            file->Write(bytes->data(), bytes->size());
            delete file;
        }
    }
    state.SetBytesProcessed(state.iterations() * (w.bspBytes.size() + w.pbsBytes.size()));
}
BENCHMARK(WriteFiles_OneWrite)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
