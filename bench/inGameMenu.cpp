// Escape in "alpha" to the first frame that shows the in-game menu, on llvmpipe under Xvfb at
// 1280 x 720 (LP_NUM_THREADS fixed), with the game's programs, the menus' fonts and the English
// texts. Frames are made as the main loop makes them, with the render commands run at once: the
// frame's begin and clear, the tic, the UI's tic, the game's drawing, the UI's drawing, the frame's
// end, present and glFinish (the device's work is in the frame's time).
//
//   - BM_EscapeToInGameMenu_Alpha: each iteration plays two frames of the level (the ship flying),
//     then sends the Escape key's press as the main loop hands it on (to the UI, which has no window
//     yet, then to the game, whose binding asks for the menu) and makes frames until one draws the
//     menu's window; the time from the key to the end of that frame is the iteration's time. The
//     menus are then closed and the key let go. Counters: "frames" (frames made from the key to the
//     first one that shows the menu, that one included: the tic of the key's frame opens the menu,
//     and the UI draws nothing in the first frame after one without windows), "game_frame_ms" (the
//     two level frames before the key, each), "menu_frame_ms" (the frame that first shows the
//     menu alone), "menu_open_frame_ms" (the frame after it, the menu staying open),
//     "ratio_to_game_frame" (the iteration's time over game_frame_ms), the same in the process's
//     CPU time ("escape_to_menu_cpu_ms", "game_frame_cpu_ms", "cpu_ratio_to_game_frame": all
//     threads, llvmpipe's included), budget_ms (16.7 ms, one frame at 60 Hz).
//   - BM_GameFrameWithUI_Alpha: the same level frame alone, no menu open: the plain game frame.
//
// In the game the render commands a frame records run on the main thread during the next frame, so
// every frame, the plain one as well, reaches the screen one frame later than here.
#include "../tests/support/alphaLevel.h"
#include "../tests/support/gameProgramHelpers.h"
#include "../tests/support/memoryPak.h"
#include "../tests/support/parallelJobsHelpers.h"
#include "core/actions.h"
#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/menu/localization.h"
#include "game/menu/menuManager.h"
#include "game/menu/widgets/menuBox.h"
#include "game/model/worldPass.h"
#include "platform/inputEvent.h"
#include "renderer/renderCommandList.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/rhi.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

namespace {

using namespace zadTest;
using Clock = std::chrono::steady_clock;

constexpr int32 kMenuBenchWidth = 1280;
constexpr int32 kMenuBenchHeight = 720;
constexpr uint32 kMenuBenchClearAll = 7; // colour, depth and stencil, as the main loop clears
// A frame that has not shown the menu after this many is a fault of the set-up, not slowness.
constexpr int kMenuBenchMostFrames = 10;

double MenuBenchMs(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The CPU time of every thread of this process (the caller's and llvmpipe's rasterisers): what the
// frames cost, which a busy machine stretches less than the wall-clock time.
double MenuBenchProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) * 1e-3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct MenuBenchWorld {
    std::unique_ptr<ScopedMemoryPak> pak; // after the device: the device reads its programs from disk
    bool ok = false;
};

MenuBenchWorld& MenuBenchSetup()
{
    static MenuBenchWorld world;
    static const bool started = [] {
        if (!StartGameProgramDevice(kMenuBenchWidth, kMenuBenchHeight)) {
            std::fprintf(stderr, "no OpenGL device: %s\n", SharedOpenGLDevice().Error().c_str());
            return false;
        }
        namespace fs = std::filesystem;
        const fs::path base(kf_basepath.GetString());
        const fs::path source(ZAD_SOURCE_DIR);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreadedRequested = false;
        Render_GetCommandList().m_bThreaded = false;
        world.pak = std::make_unique<ScopedMemoryPak>();
        jobtest::UseWorkers(2);
        if (!AddAlphaLevel(world.pak->Get(), base)) {
            std::fprintf(stderr, "alpha did not import\n");
            return false;
        }
        // The menus' fonts under the game's names and the English texts.
        world.pak->Get().AddFile("fonts/Infinium Guardian.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        world.pak->Get().AddFile("fonts/Vera.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        world.pak->Get().AddFile("localization/loc_english.txt", source / "data/localization/loc_english.txt");
        r_drawinterlaced.Set("0");
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        if (!UI_Init()) {
            std::fprintf(stderr, "the UI did not start\n");
            return false;
        }
        if (!Translation_Local().LoadLanguage(0, "localization/loc_english.txt")) {
            std::fprintf(stderr, "the English texts did not load\n");
            return false;
        }
        g_language.Set("0");
        Key_Bind(Key_FromName("escape"), "menu_activate");
        return true;
    }();
    world.ok = started;
    return world;
}

// One frame as the main loop makes it (commands run at once); true when the UI drew something.
bool MenuBenchFrame(zadGameInstance& game)
{
    Render_GetCommandList().SwapFrameData();
    zadRHI::cState->BeginFrame();
    zadRHI::cState->Clear(kMenuBenchClearAll);
    game.Tick();
    UI_Tick();
    game.Draw();
    int32 before = 0;
    zadRHI::cState->GetStatistics()->GetInt("Draw Calls", before);
    UI_Draw();
    int32 after = 0;
    zadRHI::cState->GetStatistics()->GetInt("Draw Calls", after);
    zadRHI::cState->EndFrame();
    zadRHI::cState->Present();
    zadGL::glFinish();
    return after > before;
}

// The key as Engine_DispatchInputEvents hands it on: the UI first, then the game.
void MenuBenchKey(int key, bool down)
{
    const zadInputEvent event{down ? IE_KEYDOWN : IE_KEYUP, key, 0, 0, 0, -1};
    if (UI_IsRunning() && UI_HandleInputEvent(event)) {
        return;
    }
    zad::cGame->ProcessInput(event);
}

// Runs body with alpha begun in a game of its own (the ship flying), or skips the benchmark.
template <typename Body>
void MenuBenchInAlpha(benchmark::State& state, Body body)
{
    if (!MenuBenchSetup().ok) {
        state.SkipWithError("no device, level or UI");
        return;
    }
    GameScope game;
    if (!BeginAlpha(*game)) {
        state.SkipWithError("the level did not begin");
        return;
    }
    const HoldForward forward(true);
    for (int i = 0; i < 3; ++i) {
        MenuBenchFrame(*game); // the render targets of this size, made once
    }
    body(*game);
    zadGame::cMenuManager->CloseAll();
    UI_Tick();
}

void BM_EscapeToInGameMenu_Alpha(benchmark::State& state)
{
    MenuBenchInAlpha(state, [&](zadGameInstance& game) {
        const int escape = Key_FromName("escape");
        double gameFrames = 0.0, gameCpu = 0.0;
        double menuFrames = 0.0, openFrames = 0.0;
        double frames = 0.0;
        double total = 0.0, totalCpu = 0.0;
        int64_t missed = 0;
        for (auto _ : state) {
            for (int i = 0; i < 2; ++i) {
                const double cpu0 = MenuBenchProcessCpuMs();
                const Clock::time_point t0 = Clock::now();
                MenuBenchFrame(game);
                gameFrames += MenuBenchMs(Clock::now() - t0);
                gameCpu += MenuBenchProcessCpuMs() - cpu0;
            }
            const double cpuPressed = MenuBenchProcessCpuMs();
            const Clock::time_point pressed = Clock::now();
            MenuBenchKey(escape, true);
            int made = 0;
            bool shown = false;
            Clock::time_point frameStart = pressed;
            while (!shown && made < kMenuBenchMostFrames) {
                frameStart = Clock::now();
                shown = MenuBenchFrame(game) && zadGame::cMenuManager->IsMenuOpen();
                ++made;
            }
            const Clock::time_point end = Clock::now();
            state.SetIterationTime(std::chrono::duration<double>(end - pressed).count());
            total += MenuBenchMs(end - pressed);
            totalCpu += MenuBenchProcessCpuMs() - cpuPressed;
            menuFrames += MenuBenchMs(end - frameStart);
            frames += double(made);
            missed += shown ? 0 : 1;
            // One more frame with the menu open, as it stays.
            const Clock::time_point t1 = Clock::now();
            MenuBenchFrame(game);
            openFrames += MenuBenchMs(Clock::now() - t1);
            // Back to the level: the menus close, the key is let go, the pause ends.
            zadGame::cMenuManager->CloseAll();
            MenuBenchKey(escape, false);
            MenuBenchFrame(game);
        }
        const double n = double(state.iterations());
        if (missed > 0) {
            state.SkipWithError("the menu was not drawn within the frame limit");
        }
        state.counters["frames"] = frames / n;
        state.counters["game_frame_ms"] = gameFrames / (2.0 * n);
        state.counters["game_frame_cpu_ms"] = gameCpu / (2.0 * n);
        state.counters["escape_to_menu_cpu_ms"] = totalCpu / n;
        state.counters["menu_frame_ms"] = menuFrames / n;
        state.counters["menu_open_frame_ms"] = openFrames / n;
        state.counters["ratio_to_game_frame"] = gameFrames > 0.0 ? (total / n) / (gameFrames / (2.0 * n)) : 0.0;
        state.counters["cpu_ratio_to_game_frame"] = gameCpu > 0.0 ? (totalCpu / n) / (gameCpu / (2.0 * n)) : 0.0;
        state.counters["budget_ms"] = 16.7;
    });
}

void BM_GameFrameWithUI_Alpha(benchmark::State& state)
{
    MenuBenchInAlpha(state, [&](zadGameInstance& game) {
        for (auto _ : state) {
            const Clock::time_point t0 = Clock::now();
            MenuBenchFrame(game);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        state.counters["budget_ms"] = 16.7;
    });
}

} // namespace

BENCHMARK(BM_EscapeToInGameMenu_Alpha)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GameFrameWithUI_Alpha)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
