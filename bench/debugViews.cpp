// The debug views and the world pass's GPU timer on llvmpipe under Xvfb at 1280 x 720
// (LP_NUM_THREADS fixed), in whole game frames of "alpha" as the main loop makes them (the frame's
// begin and clear, one tic, the game's drawing, the frame's end, present and glFinish), the
// pilot's ship at its start in the hall with the enemies frozen. Side by side in one run:
//   - "Overlays/15": the frame with the portal, bounds, trigger-zone and light-grid cell views on
//     (and each view alone: /1 portals, /2 bounds, /4 trigger zones, /8 cells),
//     against the budget of 16.7 ms; each measured run of 8 frames is followed by an untimed run
//     with the views off, timed apart ("views_off_ms"), so both are measured in the same moments
//     of a busy machine; the time of one frame is "frame_ms". "added_frame_data_bytes" is what the views add to the frame's data (the gather's
//     render commands), a regression check;
//   - "GPUTimer": the frame with the world pass's timer query against the same frame with the
//     query skipped (the global timer resource holds no query), paired the same way; the target
//     is within 2 % ("added_share"; with the medians and the fastest runs of the pairs, which a
//     busy machine disturbs less: "median_added_share", "min_added_share"; the overlay runs report
//     them too).
#include "../tests/support/alphaLevel.h"
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/parallelJobsHelpers.h"
#include "../tests/support/recordingApp.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/model/debugCommands.h"
#include "game/model/worldPass.h"
#include "game/model/worldSettings.h"
#include "renderer/renderCommandList.h"
#include "rhi/opengl/glFuncs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace zadTest;
using Clock = std::chrono::steady_clock;

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;
constexpr uint32 kClearAll = 7;              // colour, depth and stencil, as the main loop clears
constexpr uint32 kFreezeEnemies = 0x8000;    // the freezeEnemies cheat

struct DebugViewsWorld {
    std::unique_ptr<ScopedMemoryPak> pak;
    RecordingApp app;
    bool ok = false;
};

DebugViewsWorld& DebugViewsSetup()
{
    static DebugViewsWorld world;
    static const bool started = [] {
        if (!StartGameProgramDevice(kWidth, kHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", SharedOpenGLDevice().Error().c_str());
            return false;
        }
        world.app.m_width = kWidth;
        world.app.m_height = kHeight;
        zadPlatform::cApp = &world.app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        world.pak = std::make_unique<ScopedMemoryPak>();
        jobtest::UseWorkers(2);
        r_drawinterlaced.Set("0");
        return AddAlphaLevel(world.pak->Get(), kf_basepath.GetString());
    }();
    world.ok = started;
    return world;
}

double DebugViewsMs(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One game frame; its wall time, and the bytes its gather and drawing put into the frame's data.
double DebugViewsFrame(zadGameInstance& game, uint64& frameBytes)
{
    const Clock::time_point start = Clock::now();
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.SwapFrameData();
    const int32 block = commands.m_current.load();
    const uint64 before = commands.GetOffset(block);
    zadRHI::cState->BeginFrame();
    zadRHI::cState->Clear(kClearAll);
    game.Tick();
    game.Draw();
    frameBytes = commands.GetOffset(block) - before;
    zadRHI::cState->EndFrame();
    zadRHI::cState->Present();
    zadGL::glFinish();
    return DebugViewsMs(Clock::now() - start);
}

// The views of the mask (1 portals, 2 bounds, 4 trigger zones, 8 light-grid cells) on or off.
void DebugViewsSetOverlays(int64_t mask, bool on)
{
    r_showportals.Set(on && (mask & 1) != 0 ? "1" : "0");
    r_showbounds.Set(on && (mask & 2) != 0 ? "1" : "0");
    r_showtrigzones.Set(on && (mask & 4) != 0 ? "1" : "0");
    r_showGroupCells.Set(on && (mask & 8) != 0 ? "1" : "0");
}

// The GPU timer's query is there (with) or released (skipped: the world pass then times nothing).
void DebugViewsSetTimer(bool with)
{
    zadGPUTimerQuery& timer = Debug_GetGPUTimerQuery();
    if (with && GetGPUFrameTimerQuery() == nullptr) {
        timer.OnRHIInit();
    } else if (!with) {
        timer.OnRHIRelease();
    }
}

// Frames of the hall in runs of kRun: a run with the measured setting (set(true)) timed by the
// benchmark, then, untimed, a run with set(false) timed apart; the settings change between runs
// only, so neither side pays for the change (a timer query made again, say).
constexpr int kRun = 8;

template <typename Set>
void DebugViewsPairedFrames(benchmark::State& state, Set set, const char* otherName)
{
    if (!DebugViewsSetup().ok) {
        state.SkipWithError("no device or no level");
        return;
    }
    GameScope game;
    if (!BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    game->m_cheatFlags |= kFreezeEnemies;
    uint64 bytes = 0;
    uint64 onBytes = 0;
    uint64 offBytes = 0;
    // The render targets of this size and the views' meshes, made once.
    for (int i = 0; i < 3; ++i) {
        set(false);
        DebugViewsFrame(*game, bytes);
        set(true);
        DebugViewsFrame(*game, bytes);
    }
    double onMs = 0.0;
    double offMs = 0.0;
    // Per pair of runs: the mean frame of each side.
    std::vector<double> onRuns;
    std::vector<double> offRuns;
    for (auto _ : state) {
        double on = 0.0;
        for (int i = 0; i < kRun; ++i) {
            on += DebugViewsFrame(*game, onBytes);
        }
        state.PauseTiming();
        set(false);
        double off = 0.0;
        for (int i = 0; i < kRun; ++i) {
            off += DebugViewsFrame(*game, offBytes);
        }
        set(true);
        onMs += on;
        offMs += off;
        onRuns.push_back(on / kRun);
        offRuns.push_back(off / kRun);
        state.ResumeTiming();
    }
    set(false);
    const double n = double(state.iterations()) * kRun;
    state.SetItemsProcessed(int64_t(n));
    state.counters["frame_ms"] = onMs / n;
    state.counters[otherName] = offMs / n;
    state.counters["added_ms"] = (onMs - offMs) / n;
    state.counters["added_share"] = offMs > 0.0 ? (onMs - offMs) / offMs : 0.0;
    // A busy machine stretches single runs; the median and the fastest run of each side tell the
    // cost apart from that noise.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    };
    const auto fastest = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    };
    const double onMedian = median(onRuns);
    const double offMedian = median(offRuns);
    const double onMin = fastest(onRuns);
    const double offMin = fastest(offRuns);
    state.counters["median_frame_ms"] = onMedian;
    state.counters["median_other_ms"] = offMedian;
    state.counters["median_added_share"] = offMedian > 0.0 ? (onMedian - offMedian) / offMedian : 0.0;
    state.counters["min_frame_ms"] = onMin;
    state.counters["min_other_ms"] = offMin;
    state.counters["min_added_share"] = offMin > 0.0 ? (onMin - offMin) / offMin : 0.0;
    state.counters["frame_data_bytes"] = double(onBytes);
    state.counters["added_frame_data_bytes"] = double(onBytes) - double(offBytes);
}

// state.range(0): the views' mask (15: all four).
void BM_DebugViews_Overlays(benchmark::State& state)
{
    const int64_t mask = state.range(0);
    DebugViewsPairedFrames(state, [mask](bool on) { DebugViewsSetOverlays(mask, on); }, "views_off_ms");
    state.counters["budget_ms"] = 16.7;
}

void BM_DebugViews_GPUTimer(benchmark::State& state)
{
    DebugViewsPairedFrames(state, DebugViewsSetTimer, "timer_skipped_ms");
    DebugViewsSetTimer(true);
}

BENCHMARK(BM_DebugViews_Overlays)->Arg(15)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Many short pairs: the timer's cost is a small share of a frame whose time varies by more.
BENCHMARK(BM_DebugViews_GPUTimer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace

BENCHMARK_MAIN();
