// The script manager beside what C++ does without it, in one run, on the real engine started
// over a core script in a memory package:
//  - a call of an empty script function through the main context (Prepare + Execute, as the
//    console's "call" does), against a native call through a function pointer;
//  - a loop of zVec3/zQuat/zAngle operations in script, against the same loop in C++, with the
//    runaway guard (the per-call time budget's line callback) on and off;
//  - building and hashing zStr in script (generic calls), against the same in C++;
//  - TickDelayedMapScripts with 100 pending calls, half of them suspended in delay(), against a
//    tick with nothing pending;
//  - Init: the engine, every registration and the core build.
#include "core/cvar.h"
#include "math/angle.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "script/scriptManagerLocal.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <string>

using namespace zadTest;

namespace {

class ScriptBenchApp : public RecordingApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

const char kScriptBenchCore[] = R"(
void main(void) {}
void empty(void) {}
float mathLoop(int n)
{
    zVec3 v(1, 2, 3);
    zVec3 a(0.5f, -0.25f, 0.125f);
    zQuat q(0.01f, 0.02f, 0.03f);
    zAngle ang(0.0f);
    float d = 0;
    for (int i = 0; i < n; ++i) {
        v = v + a * 0.5f;
        v *= q;
        ang += 0.01f;
        d += v.Dot(a) + float(ang);
    }
    return d;
}
uint strLoop(int n)
{
    uint h = 0;
    for (int i = 0; i < n; ++i) {
        zStr s = "item";
        s = s + i;
        h ^= s.Hash();
    }
    return h;
}
)";

// Map scripts 1-50 suspend in a long delay(); 51-100 end at once (they are delayed when started).
std::string ScriptBenchLevel()
{
    std::string text;
    for (int n = 1; n <= 100; ++n) {
        text += "$script " + std::to_string(n) + (n <= 50 ? "\n{\n    delay(1000.0);\n}\n" : "\n{\n}\n");
    }
    return text;
}

struct ScriptBench {
    ScriptBench()
    {
        zadPlatform::cApp = &app;
        zad::cPakFile = &pak;
        pak.Add("scripts/main.txt", kScriptBenchCore);
        pak.Add("levels/bench/bench.script", ScriptBenchLevel());
        manager().Init();
    }
    ~ScriptBench() { manager().Shutdown(); }
    static zadScriptManagerLocal& manager() { return ScriptManager_GetLocal(); }
    ScriptBenchApp app;
    MemoryPak pak;
};

ScriptBench& Scripts()
{
    static ScriptBench bench;
    return bench;
}

void ScriptBenchEmptyNative() {}
void (*volatile sScriptBenchNative)() = &ScriptBenchEmptyNative;

void BM_ScriptCallEmpty(benchmark::State& state)
{
    zadScriptManagerLocal& manager = Scripts().manager();
    asIScriptFunction* fn = manager.GetModule()->GetFunctionByDecl("void empty(void)");
    for (auto _ : state) {
        manager.PrepareFunction(fn);
        benchmark::DoNotOptimize(manager.Execute());
    }
}
BENCHMARK(BM_ScriptCallEmpty);

void BM_NativeCallThroughPointer(benchmark::State& state)
{
    for (auto _ : state) {
        sScriptBenchNative();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NativeCallThroughPointer);

constexpr int kScriptBenchLoop = 10000;

// guard on: the manager's own call (the time budget's line callback on every line, as every
// console call runs); off: the same function executed on the main context without it.
void ScriptMathLoop(benchmark::State& state, bool guard)
{
    zadScriptManagerLocal& manager = Scripts().manager();
    asIScriptFunction* fn = manager.GetModule()->GetFunctionByDecl("float mathLoop(int)");
    asIScriptContext* ctx = manager.GetContext();
    for (auto _ : state) {
        if (guard) {
            manager.PrepareFunction(fn);
            ctx->SetArgDWord(0, kScriptBenchLoop);
            benchmark::DoNotOptimize(manager.Execute());
        } else {
            ctx->Prepare(fn);
            ctx->SetArgDWord(0, kScriptBenchLoop);
            ctx->Execute();
            benchmark::DoNotOptimize(ctx->GetReturnFloat());
        }
    }
    state.SetItemsProcessed(state.iterations() * kScriptBenchLoop);
}

void BM_ScriptMathLoop(benchmark::State& state)
{
    ScriptMathLoop(state, true);
}
BENCHMARK(BM_ScriptMathLoop);

void BM_ScriptMathLoopWithoutGuard(benchmark::State& state)
{
    ScriptMathLoop(state, false);
}
BENCHMARK(BM_ScriptMathLoopWithoutGuard);

void BM_NativeMathLoop(benchmark::State& state)
{
    for (auto _ : state) {
        zadVec3 v(1, 2, 3);
        zadVec3 a(0.5f, -0.25f, 0.125f);
        zadQuat q(0.01f, 0.02f, 0.03f);
        zadAngle ang(0.0f);
        float d = 0;
        for (int i = 0; i < kScriptBenchLoop; ++i) {
            v = v + a * 0.5f;
            v *= q;
            ang += 0.01f;
            d += v.Dot(a) + float(ang);
        }
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations() * kScriptBenchLoop);
}
BENCHMARK(BM_NativeMathLoop);

void BM_ScriptStrLoop(benchmark::State& state)
{
    zadScriptManagerLocal& manager = Scripts().manager();
    asIScriptFunction* fn = manager.GetModule()->GetFunctionByDecl("uint strLoop(int)");
    for (auto _ : state) {
        manager.PrepareFunction(fn);
        manager.GetContext()->SetArgDWord(0, kScriptBenchLoop);
        benchmark::DoNotOptimize(manager.Execute());
    }
    state.SetItemsProcessed(state.iterations() * kScriptBenchLoop);
}
BENCHMARK(BM_ScriptStrLoop);

void BM_NativeStrLoop(benchmark::State& state)
{
    for (auto _ : state) {
        uint32 h = 0;
        for (int i = 0; i < kScriptBenchLoop; ++i) {
            zadStr s("item");
            s = s + i;
            uint32 hash = 0;
            for (int32 c = 0; c < s.Length(); ++c) {
                hash = hash * zadStr::kHashMultiplier + uint32(int32(int8(s.c_str()[c])));
            }
            h ^= hash;
        }
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(state.iterations() * kScriptBenchLoop);
}
BENCHMARK(BM_NativeStrLoop);

// 100 pending calls: 50 map scripts suspended in a long delay() and 50 delayed far ahead (each
// tic counts them down); 0: an empty tick.
void BM_TickDelayedMapScripts(benchmark::State& state)
{
    zadScriptManagerLocal& manager = Scripts().manager();
    const bool loaded = manager.LoadLevelScript("levels/bench/bench.script");
    if (!loaded) {
        state.SkipWithError("the level script did not load");
        return;
    }
    if (state.range(0) > 0) {
        for (int n = 1; n <= 50; ++n) {
            manager.RunMapScript(n, nullptr); // suspends in delay()
            manager.DelayMapScript(50 + n, nullptr, 1.0e6f);
        }
    }
    for (auto _ : state) {
        manager.TickDelayedMapScripts();
    }
    state.counters["pending"] = manager.GetPendingCallCount();
    manager.UnloadLevelScript();
}
BENCHMARK(BM_TickDelayedMapScripts)->Arg(0)->Arg(100);

void BM_ScriptManagerInit(benchmark::State& state)
{
    zadScriptManagerLocal& manager = Scripts().manager();
    for (auto _ : state) {
        manager.Shutdown();
        manager.Init();
    }
}
BENCHMARK(BM_ScriptManagerInit)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
