// The menus' benchmarks on a real window (bench/menuFrame.cpp, bench/optionMenus.cpp,
// bench/frontEndFrames.cpp): the UI's OpenGL device on llvmpipe with the menu fonts in its base
// folder, the UI started, and a game thread that ticks and draws the UI while the render commands
// it queues run on the caller's (main) thread, as the game does.
#pragma once

#include "game/game.h"
#include "game/menu/menuManager.h"
#include "game/menu/widgets/asyncImage.h"
#include "game/menu/widgets/menuBox.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/gameThreadRunner.h"
#include "support/renderFakes.h"
#include "support/screenPassFakes.h"
#include "support/uiDevice.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace zadTest {

// CPU time of the calling thread in milliseconds.
inline double MenuBenchThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

class MenuBenchDevice {
public:
    OpenGLDevice device;
    bool ok = false;
    // The device's draw calls in the last executed frame.
    int32 draws = 0;

    // Opens the width x height window, copies the menu fonts (DejaVu under the game's names) and
    // starts the command list, the UI and the game thread; false when the device failed (its
    // Error() says why). prepare(base folder) runs before the UI starts (more content there),
    // ready() after it and before the game thread (the caller's services put in place).
    bool Start(int32 width, int32 height, const std::function<void(const std::filesystem::path&)>& prepare = {},
               const std::function<void()>& ready = {})
    {
        if (!StartUIDevice(device, width, height)) {
            return false;
        }
        namespace fs = std::filesystem;
        const fs::path base = device.BasePath();
        fs::create_directories(base / "fonts");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", base / "fonts" / "Infinium Guardian.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", base / "fonts" / "Vera.ttf",
                      fs::copy_options::overwrite_existing);
        if (prepare) {
            prepare(base);
        }
        m_view = std::make_unique<ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        m_oldEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        Render_GetCommandList().Init();
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        if (!UI_Init()) {
            return false;
        }
        if (ready) {
            ready();
        }
        m_gameThread.Start(m_engine);
        ok = true;
        return true;
    }

    // beforeDeviceStop runs after the UI is shut down (the caller's services taken back).
    void Stop(const std::function<void()>& beforeDeviceStop = {})
    {
        m_gameThread.Stop();
        if (ok) {
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
            AsyncImage_WaitForLoads();
            UI_ShutdownForTests();
            Render_GetCommandList().Shutdown();
            zad::cEngine = m_oldEngine;
            m_view.reset();
        }
        if (beforeDeviceStop) {
            beforeDeviceStop();
        }
        ok = false;
        device.Stop();
    }

    void OnGameThread(std::function<void()> fn) { m_gameThread.Run(std::move(fn)); }

    // One frame on the main thread: present, clear, the queued commands run and the driver's work
    // finished; its wall time in milliseconds.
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

    // Opens the menu class over whatever is open and draws its first frame; the wall time.
    double OpenAndDraw(const char* name)
    {
        const auto start = std::chrono::steady_clock::now();
        OnGameThread([name] {
            zadGame::cMenuManager->OpenMenu(name);
            UI_Tick();
            UI_Draw();
        });
        ExecuteMs();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    void CloseAll()
    {
        OnGameThread([] {
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
        });
    }

    // The benchmark's frames: the UI's tic and draw on the game thread, then the frame on the main
    // thread. Counters uiCpuMs (game thread CPU), executeMs, draws and budgetMs (16.7).
    void RunFrames(benchmark::State& state)
    {
        double cpuSum = 0;
        double execSum = 0;
        for (auto _ : state) {
            double cpu = 0;
            OnGameThread([&cpu] {
                const double t0 = MenuBenchThreadCpuMs();
                UI_Tick();
                UI_Draw();
                cpu = MenuBenchThreadCpuMs() - t0;
            });
            const double exec = ExecuteMs();
            state.SetIterationTime((cpu + exec) / 1000.0);
            cpuSum += cpu;
            execSum += exec;
        }
        state.counters["uiCpuMs"] = benchmark::Counter(cpuSum, benchmark::Counter::kAvgIterations);
        state.counters["executeMs"] = benchmark::Counter(execSum, benchmark::Counter::kAvgIterations);
        state.counters["draws"] = draws;
        state.counters["budgetMs"] = 16.7;
    }

private:
    std::unique_ptr<ScopedRenderViewBlock> m_view;
    TestEngine m_engine;
    zadEngine* m_oldEngine = nullptr;
    GameThreadRunner m_gameThread;
};

} // namespace zadTest
