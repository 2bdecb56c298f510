// The HUD of eight local players with every widget of the standard styles busy (as bench/hud.cpp)
// on a real OpenGL device: Mesa's llvmpipe in a 1280 x 960 window under a private X server, with
// the game's programs, sprite sheets and icons (the fonts draw their glyphs as quads of the white
// texture, as in bench/hud.cpp). Every frame is cleared first and ends with glFinish, so the
// driver's work is part of the figure; the buffer swap is not timed.
//  - BM_HudGL_Immediate: render commands not threaded: the HUD's draw runs its records at once;
//  - BM_HudGL_QueuedGameSide: threaded, on a thread playing the game thread: the time to build
//    the records into the frame block (counter: frame-block bytes per frame);
//  - BM_HudGL_QueuedRenderSide: the main thread executing that frame block;
//  - BM_HudGL_BareBatchLoop: the same glyphs, textured quads and batch geometry, captured once,
//    drawn straight through the batch in the same order and player cells (the program set once;
//    the clock's and thermometer's sheets and blend functions bound as the widgets bind them).
//    Counter differing_pixels: pixels of its frame that differ from the HUD's own (read back).
// Each run draws kWarmUpFrames untimed frames first: llvmpipe compiles a program variant the
// first time a state combination draws, which would otherwise land in whichever run came first.
#include "core/engine.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "rhi/opengl/rhiStateGL.h"
#include "support/hudFrameCapture.h"
#include "support/hudHelpers.h"
#include "support/openGLDevice.h"
#include "support/renderFakes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// llvmpipe allocates a frame's binned scene as it goes and frees it when the frame is done; the
// heap's trim and mmap thresholds are fixed before anything runs, so that whether that memory
// goes back to the kernel (and is faulted in again) does not depend on which arm ran before
// (see bench/openglDraws.cpp).
[[maybe_unused]] const bool sHeapFixed = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    return true;
}();

constexpr int32 kPlayers = 8;
constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 960;
// Frames per run: a frame takes milliseconds of llvmpipe work whatever the part timed.
constexpr int64_t kIterations = 200;
constexpr int32 kWarmUpFrames = 20;

// The back end's state, passing what it draws to the capture.
using CapturingStateGL = zadTest::HudCapturingState<zadRHIStateGL>;

// The device and the renderer, once per process.
struct Device {
    zadTest::OpenGLDevice device;
    TestEngine engine;
    zadTest::HudCapturingScreen screen;
    bool ready = false;

    static Device& Get()
    {
        if (Made() == nullptr) {
            Made() = new Device;
            Made()->ready = Made()->Start();
        }
        return *Made();
    }
    // Closes the window and its X server when the device was made (end of the run).
    static void Stop()
    {
        if (Made() != nullptr) {
            Made()->device.Stop();
        }
    }

private:
    // Made on first use and kept to the end of the process.
    static Device*& Made()
    {
        static Device* made = nullptr;
        return made;
    }
    bool Start()
    {
        zad::cEngine = &engine;
        if (!device.Start(kWidth, kHeight)) {
            return false;
        }
        auto* state = new CapturingStateGL;
        state->Init();
        zadRHI::cState = state;
        const fs::path base = device.BasePath();
        for (const char* program : {"default.shader", "distanceField.shader"}) {
            fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data/progs" / program, base / "progs" / program,
                          fs::copy_options::overwrite_existing);
        }
        for (const char* name :
             {"sprites/NUM2_sprite.txt", "sprites/NUM2.tga", "sprites/thermo_sprite.txt", "sprites/thermo.tga",
              "gfx/p_stealth.png", "gfx/p_gpod.png", "gfx/p_invul.png", "gfx/p_scatter.png"}) {
            fs::create_directories((base / name).parent_path());
            fs::copy_file(fs::path(ZAD_DATA_STAGE_DIR) / name, base / name, fs::copy_options::overwrite_existing);
        }
        Render_GetFontResources().Add("hudfont", new zadTest::HudGlyphFont);
        Render_GetFontResources().Add("smallnum", new zadTest::HudGlyphFont);
        zadRHI::cShaders->ReloadShaders();
        Render_Init();
        zadRender::cScreen = &screen;
        Render_GetCommandList().Init();
        return true;
    }
};

// Eight players' HUDs with everything running.
class Frame {
public:
    Frame()
    {
        m_world.SetPlayers(kPlayers);
        m_world.UseTemperature();
        m_world.m_clock = 90.0f;
        for (int32 i = 0; i < kPlayers; ++i) {
            m_world.BuildHud(i);
        }
        for (int32 i = 0; i < kPlayers; ++i) {
            m_world.StartEverything(i, 12);
        }
    }
    void SetThreaded(bool threaded)
    {
        zadRenderCommandList& list = Render_GetCommandList();
        list.m_bThreadedRequested = threaded;
        list.m_bThreaded = threaded;
    }
    // The frame's start: the window viewport, cleared.
    static void Begin()
    {
        zadRHIState* state = zadRHI::cState;
        state->SetViewportToWindow();
        state->SetClearColor(0.12f, 0.14f, 0.2f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->EnableCull(false);
    }
    // The driver's work done.
    static void Finish() { zadRHI::cState->Finish(); }
    // A new batch frame (the swap, not timed).
    static void End() { zadRHI::cState->Present(); }

private:
    zadTest::HudTestPlayers m_world;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs body on a thread that plays the game thread.
template <typename Body>
void OnGameThread(Body body)
{
    std::thread thread([&] {
        Device::Get().engine.SetGameThread(std::this_thread::get_id());
        body();
        Device::Get().engine.ClearGameThread();
    });
    thread.join();
}

bool Ready(benchmark::State& state)
{
    if (!Device::Get().ready) {
        state.SkipWithError(("no OpenGL device: " + Device::Get().device.Error()).c_str());
        return false;
    }
    return true;
}

// Draws kWarmUpFrames frames untimed, then one frame per iteration; frame() draws a frame and
// returns the seconds it timed.
template <typename DrawFrame>
void Run(benchmark::State& state, DrawFrame frame)
{
    for (int32 i = 0; i < kWarmUpFrames; ++i) {
        frame();
    }
    for (auto _ : state) {
        state.SetIterationTime(frame());
    }
}

// The window's pixels (RGBA) of the frame drawn last (before the swap).
std::vector<uint8> ReadWindow()
{
    std::vector<uint8> pixels(size_t(kWidth) * size_t(kHeight) * 4);
    void* out = pixels.data();
    zadRHI::cState->ReadPixels(&out);
    return pixels;
}

// Pixels whose colour differs by more than 2 in a channel.
int64_t DifferingPixels(const std::vector<uint8>& a, const std::vector<uint8>& b)
{
    int64_t count = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int32(a[i + c]) - int32(b[i + c])) > 2) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void BM_HudGL_Immediate(benchmark::State& state)
{
    if (!Ready(state)) {
        return;
    }
    Frame frame;
    frame.SetThreaded(false);
    Run(state, [] {
        const Clock::time_point start = Clock::now();
        Frame::Begin();
        Hud_GetLocal().Draw();
        Frame::Finish();
        const double seconds = Seconds(start);
        Frame::End();
        return seconds;
    });
}
BENCHMARK(BM_HudGL_Immediate)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kIterations);

void BM_HudGL_QueuedGameSide(benchmark::State& state)
{
    if (!Ready(state)) {
        return;
    }
    Frame frame;
    frame.SetThreaded(true);
    zadRenderCommandList& list = Render_GetCommandList();
    double bytes = 0;
    Run(state, [&] {
        double seconds = 0;
        OnGameThread([&] {
            const Clock::time_point start = Clock::now();
            Hud_GetLocal().Draw();
            seconds = Seconds(start);
        });
        bytes = double(list.GetOffset(list.m_current.load()));
        Frame::Begin();
        list.ExecuteCommands(list.m_current.load());
        Frame::Finish();
        list.SwapFrameData();
        list.SwapFrameData();
        Frame::End();
        return seconds;
    });
    state.counters["block_bytes"] = bytes;
    frame.SetThreaded(false);
}
BENCHMARK(BM_HudGL_QueuedGameSide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kIterations);

void BM_HudGL_QueuedRenderSide(benchmark::State& state)
{
    if (!Ready(state)) {
        return;
    }
    Frame frame;
    frame.SetThreaded(true);
    zadRenderCommandList& list = Render_GetCommandList();
    Run(state, [&] {
        OnGameThread([] { Hud_GetLocal().Draw(); });
        const Clock::time_point start = Clock::now();
        Frame::Begin();
        list.ExecuteCommands(list.m_current.load());
        Frame::Finish();
        const double seconds = Seconds(start);
        list.SwapFrameData();
        list.SwapFrameData();
        Frame::End();
        return seconds;
    });
    frame.SetThreaded(false);
}
BENCHMARK(BM_HudGL_QueuedRenderSide)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kIterations);

void BM_HudGL_BareBatchLoop(benchmark::State& state)
{
    if (!Ready(state)) {
        return;
    }
    Frame frame;
    frame.SetThreaded(false);
    std::vector<zadTest::HudStep> steps;
    Frame::Begin();
    zadTest::HudCapture() = &steps;
    Hud_GetLocal().Draw();
    zadTest::HudCapture() = nullptr;
    Frame::Finish();
    const std::vector<uint8> hud = ReadWindow();
    Frame::End();
    const int32 window[4] = {0, 0, kWidth, kHeight};
    auto bare = [&] {
        Frame::Begin();
        Hud_GetLocal().SetPlayerView(window);
        zadTest::HudCapture_Replay(steps);
        Hud_GetLocal().RestoreWindowViewport();
    };
    bare();
    Frame::Finish();
    state.counters["differing_pixels"] = double(DifferingPixels(hud, ReadWindow()));
    Frame::End();
    Run(state, [&] {
        const Clock::time_point start = Clock::now();
        bare();
        Frame::Finish();
        const double seconds = Seconds(start);
        Frame::End();
        return seconds;
    });
    state.counters["steps"] = double(steps.size());
}
BENCHMARK(BM_HudGL_BareBatchLoop)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kIterations);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The private X server goes with the device (it would outlive the process otherwise).
    Device::Stop();
    return 0;
}
