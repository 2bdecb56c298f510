// A 1920x1080 UI window of 200 widgets (rows of boxes with labels, check boxes and combos) laid
// out and drawn each frame on the game thread with render commands queued, then executed by the
// main thread on llvmpipe. Beside it, a bare loop that queues the same number of primitives
// straight into the immediate batch (one command and one draw each), the same hand-over.
//
// Counters: uiCpuMs (the game thread's CPU time for layout and drawing, against a 16.7 ms frame),
// executeMs (the main thread running the commands and finishing the frame on llvmpipe), commands
// (render commands queued a frame), draws (draw calls a frame).
#include "core/engine.h"
#include "framework/dict.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/uiDevice.h"
#include "support/renderFakes.h"
#include "support/screenPassFakes.h"
#include "ui/toolkit/agGui.h"
#include "ui/ui.h"
#include "ui/uiTextureMap.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

namespace {

constexpr int32 kWidth = 1920;
constexpr int32 kHeight = 1080;

double ThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// The device, the UI and a persistent game thread that runs one job at a time.
struct World {
    zadTest::OpenGLDevice device;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> view;
    TestEngine engine;
    zadEngine* oldEngine = nullptr;
    AG_Window* window = nullptr;
    bool ok = false;

    std::thread game;
    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> job;
    bool done = false;
    bool quit = false;
    int32 draws = 0; // draw calls of the last executed frame

    // Ends the game thread, the UI and the device (before the static objects go).
    void Stop()
    {
        if (game.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                quit = true;
            }
            cv.notify_all();
            game.join();
        }
        if (ok) {
            UI_ShutdownForTests();
            Render_GetCommandList().Shutdown();
            zad::cEngine = oldEngine;
            view.reset();
        }
        ok = false;
        device.Stop();
    }

    bool Start()
    {
        if (!zadTest::StartUIDevice(device, kWidth, kHeight)) {
            return false;
        }
        view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        oldEngine = zad::cEngine;
        zad::cEngine = &engine;
        Render_GetCommandList().Init();
        if (!UI_Init()) {
            return false;
        }
        static std::vector<uint8> fontBytes;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        fontBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        AG_Font* font = AG_FontFromMemory("DejaVu", 12, 0, fontBytes.data(), fontBytes.size(), nullptr);
        if (font == nullptr) {
            return false;
        }
        window = AG_WindowNewNamed(AG_WINDOW_PLAIN, "bench");
        AG_SetFont(window, font);
        AG_WindowSetPadding(window, 4, 4, 4, 4);
        AG_WindowSetSpacing(window, 1);
        // 40 rows of a box with a label, a check box, a combo and a second label: 200 widgets.
        for (int row = 0; row < 40; ++row) {
            AG_Box* box = AG_BoxNewHoriz(window, AG_BOX_HFILL);
            AG_BoxSetPadding(box, 1);
            AG_LabelNew(box, 0, "Setting %d", row);
            AG_CheckboxNew(box, (row & 1) ? AG_CHECKBOX_SET : 0, "Enabled");
            AG_Combo* combo = AG_ComboNew(box, AG_COMBO_HFILL, nullptr);
            AG_TlistAdd(combo->list, "Low", nullptr);
            AG_TlistAdd(combo->list, "High", nullptr);
            AG_ComboSelectText(combo, (row % 3) ? "High" : "Low");
            AG_LabelNew(box, 0, "%d%%", row * 5);
        }
        AG_SetFont(window, font);
        AG_WindowSetGeometry(window, 0, 0, kWidth, kHeight);
        AG_WindowShow(window);
        UI_Tick();
        game = std::thread([this] { GameLoop(); });
        ok = true;
        return true;
    }

    void GameLoop()
    {
        engine.SetGameThread(std::this_thread::get_id());
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [this] { return job != nullptr || quit; });
            if (quit) {
                return;
            }
            std::function<void()> work = job;
            lock.unlock();
            work();
            lock.lock();
            job = nullptr;
            done = true;
            cv.notify_all();
        }
    }

    // Runs fn on the game thread and waits for it.
    void OnGameThread(std::function<void()> fn)
    {
        std::unique_lock<std::mutex> lock(mutex);
        done = false;
        job = std::move(fn);
        cv.notify_all();
        cv.wait(lock, [this] { return done; });
    }

    // The main thread's part of a frame: the queued commands, then the device finishes.
    double ExecuteMs()
    {
        const auto start = std::chrono::steady_clock::now();
        zadRHI::cState->Present();
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->Clear(RCLEAR_ALL);
        Render_GetCommandList().SwapFrameData();
        Render_GetCommandList().ExecuteFrame();
        zadRHI::cState->Finish();
        zadRHI::cState->GetStatistics()->GetInt("Draw Calls", draws);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

World& TheWorld()
{
    static World* world = [] {
        World* w = new World();
        w->Start();
        return w;
    }();
    return *world;
}

int32 PendingCommands()
{
    zadRenderCommandList& list = Render_GetCommandList();
    return list.m_pending[list.m_current.load()].load();
}

// Runs frames: work on the game thread (its CPU time measured; it returns the commands it
// queued), then the main thread's execution. The iteration time is the sum of both.
void RunFrames(benchmark::State& state, World& world, const std::function<int32()>& work)
{
    double cpuSum = 0;
    double execSum = 0;
    int32 commands = 0;
    for (auto _ : state) {
        double cpu = 0;
        world.OnGameThread([&] {
            const double t0 = ThreadCpuMs();
            commands = work();
            cpu = ThreadCpuMs() - t0;
        });
        const double exec = world.ExecuteMs();
        state.SetIterationTime((cpu + exec) / 1000.0);
        cpuSum += cpu;
        execSum += exec;
    }
    state.counters["uiCpuMs"] = benchmark::Counter(cpuSum, benchmark::Counter::kAvgIterations);
    state.counters["executeMs"] = benchmark::Counter(execSum, benchmark::Counter::kAvgIterations);
    state.counters["commands"] = commands;
    state.counters["draws"] = world.draws;
}

void BM_UIFrame(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    RunFrames(state, world, [&] {
        AG_WindowUpdate(world.window);
        UI_Draw();
        return PendingCommands();
    });
}
BENCHMARK(BM_UIFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same number of primitives queued straight into the batch, one command and draw each.
void BM_BareBatchFrame(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    // As many primitives as the UI frame queues commands.
    int32 count = 0;
    world.OnGameThread([&] {
        UI_Draw();
        count = PendingCommands();
    });
    world.ExecuteMs();
    RunFrames(state, world, [&] {
        for (int32 i = 0; i < count; ++i) {
            const float x = float((i * 37) % kWidth);
            const float y = float((i * 23) % kHeight);
            const uint8 red = uint8(i);
            Render_GetCommandList().Record([x, y, red] {
                Render_GetWhiteTexture()->Bind();
                const uint8 rgba[4] = {red, 128, 200, 255};
                zadBatchedVertices& batch = Render_GetImmediateBatch();
                batch.AddQuad(x, y, 0.0f, 40.0f, 12.0f, rgba);
                batch.DrawTriangles();
            });
        }
        return PendingCommands();
    });
}
BENCHMARK(BM_BareBatchFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TheWorld().Stop();
    benchmark::Shutdown();
    return 0;
}
