// Executing a 200-line configuration file from the per-user folder, as "exec" and the start-up
// do: reading it, then running every line (195 "seta" lines and 5 that execute a one-line file).
// The engine refuses a file already being executed and bounds the files one exec runs; the peer
// is the same executor with those checks switched off, which is what ran before them.
#include "core/cvar.h"
#include "platform/platformApp.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

ZAD_CVAR_DEFINE(bench_cfg_a, "bench_cfg_a", "0", "benchmark setting", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(bench_cfg_b, "bench_cfg_b", "0.5", "benchmark setting", CVF_FLOAT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(bench_cfg_c, "bench_cfg_c", "text", "benchmark setting", CVF_STRING | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(bench_cfg_d, "bench_cfg_d", "1", "benchmark setting", CVF_BOOL | CVF_ARCHIVE);

namespace {

namespace fs = std::filesystem;

// A per-user folder of its own holding the two files; removed when the program ends.
struct ConfigFolder {
    ConfigFolder()
    {
        root = fs::temp_directory_path() / ("zad_bench_exec_" + std::to_string(getpid()));
        fs::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        zadStr pref;
        zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        fs::create_directories(pref.c_str());
        std::ofstream(fs::path(pref.c_str()) / "bench_inner.cfg") << "seta bench_cfg_d 0\n";
        std::ofstream outer(fs::path(pref.c_str()) / "bench_outer.cfg");
        const char* names[] = {"bench_cfg_a", "bench_cfg_b", "bench_cfg_c"};
        for (int line = 0; line < 200; ++line) {
            if (line % 40 == 39) {
                outer << "exec bench_inner.cfg\n";
            } else {
                outer << "seta " << names[line % 3] << " \"" << line * 7 << "\"\n";
            }
        }
    }
    ~ConfigFolder() { fs::remove_all(root); }
    fs::path root;
};

void Run(benchmark::State& state, bool checks)
{
    static ConfigFolder folder;
    PlatformApp_SetExecRepeatChecks(checks);
    for (auto _ : state) {
        benchmark::DoNotOptimize(zadPlatform::cApp->ExecConfigFile("bench_outer.cfg"));
    }
    PlatformApp_SetExecRepeatChecks(true);
    state.SetItemsProcessed(state.iterations() * 200);
}

void ExecConfig_Engine(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(ExecConfig_Engine);

void ExecConfig_WithoutRepeatChecks(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(ExecConfig_WithoutRepeatChecks);

} // namespace

BENCHMARK_MAIN();
