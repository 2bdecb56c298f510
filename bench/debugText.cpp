// The on-screen debug text: a frame of label/value lines pushed and drawn (glyph blocks into the
// immediate vertex batch, drawn on the recording RHI), against what a user would write instead:
// the lines kept as std::string pairs formatted with snprintf and drawn by the same loop.
// Counter: lines per millisecond.
#include "../tests/support/debugDrawHelpers.h"
#include "../tests/support/recordingRHI.h"
#include "renderer/renderer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kLinesPerFrame = 64;

// The recording services, a matrix-keeping renderer and a block font, installed for one run.
struct Setup {
    Setup()
    {
        rhi.state.SetWindowSize(1280, 720);
        font.m_bDrawBlocks = true;
        Render_SetDebugTextFont(&font);
    }
    ~Setup() { Render_SetDebugTextFont(nullptr); }
    // Drops what the recording services and the font kept of the last frame.
    void EndFrame()
    {
        rhi.state.Present();
        rhi.log.Clear();
        font.m_calls.clear();
    }

    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI scope{rhi};
    zadTest::ViewMatrixRenderer renderer;
    zadTest::ScopedRenderer rendererScope{renderer};
    zadTest::BlockFont font;
};

void BM_DebugTextStack(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        Render_ClearDebugText();
        for (int i = 0; i < kLinesPerFrame; ++i) {
            Render_PrintDebugText("Draw Calls", "%d", i * 7);
        }
        Render_DrawDebugText();
        setup.EndFrame();
    }
    state.counters["lines/ms"] =
        benchmark::Counter(double(kLinesPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DebugTextStack);

// The same frame with the lines in a std::vector of std::string pairs and the same layout.
void BM_PlainStringPairs(benchmark::State& state)
{
    Setup setup;
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    static const uint8 kYellow[4] = {255, 255, 0, 255};
    std::vector<std::pair<std::string, std::string>> lines;
    for (auto _ : state) {
        lines.clear();
        for (int i = 0; i < kLinesPerFrame; ++i) {
            char value[1024];
            std::snprintf(value, sizeof(value), "%d", i * 7);
            lines.emplace_back("Draw Calls", value);
        }
        zadScopedProjectionMatrix projection{zadMatrix()};
        zadMatrix ortho;
        ortho.m[0][0] = 2.0f / 1280.0f;
        ortho.m[1][1] = -2.0f / 720.0f;
        ortho.m[2][2] = -1.0f;
        ortho.m[3][0] = -1.0f;
        ortho.m[3][1] = 1.0f;
        zadScopedModelViewMatrix modelView{ortho};
        float y = 32.0f;
        for (const auto& line : lines) {
            if (!line.first.empty()) {
                setup.font.DrawString(line.first.c_str(), 32.0f, y, 1.0f, false, kGreen, kGreen);
            }
            if (!line.second.empty()) {
                float x = 192.0f;
                if (line.first.size() >= 16) {
                    while (10.0f * float(line.first.size()) > x) {
                        x += 160.0f;
                    }
                }
                setup.font.DrawString(line.second.c_str(), x, y, 1.0f, false, kYellow, kYellow);
            }
            y += 16.0f;
        }
        setup.EndFrame();
    }
    state.counters["lines/ms"] =
        benchmark::Counter(double(kLinesPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainStringPairs);

// The stack alone: pushing and clearing, without drawing.
void BM_DebugTextPushOnly(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        Render_ClearDebugText();
        for (int i = 0; i < kLinesPerFrame; ++i) {
            Render_PrintDebugText("Draw Calls", "%d", i * 7);
        }
        benchmark::ClobberMemory();
    }
    state.counters["lines/ms"] =
        benchmark::Counter(double(kLinesPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DebugTextPushOnly);

void BM_PlainStringPairsPushOnly(benchmark::State& state)
{
    std::vector<std::pair<std::string, std::string>> lines;
    for (auto _ : state) {
        lines.clear();
        for (int i = 0; i < kLinesPerFrame; ++i) {
            char value[1024];
            std::snprintf(value, sizeof(value), "%d", i * 7);
            lines.emplace_back("Draw Calls", value);
        }
        benchmark::ClobberMemory();
    }
    state.counters["lines/ms"] =
        benchmark::Counter(double(kLinesPerFrame) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainStringPairsPushOnly);

} // namespace

BENCHMARK_MAIN();
