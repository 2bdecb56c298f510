// The option screens on llvmpipe at 1280x720, drawn on a game thread with render commands queued
// and run on the main thread (as bench_menuFrame does):
//  - BM_BindingsFrame: the key-binding category (32 rows, the side list, title, description line
//    and three prompts), against 16.7 ms; BM_BareUIFrame: clear, UI_Draw without windows, present;
//  - BM_BindingsOpen: opening it to its first drawn frame; BM_BindingsRebuild: the key-binding
//    prompt opened over it and closed, which builds the list again, to its first frame;
//  - BM_SideListSwitch: Input -> Audio -> Video through OpenMenu (as the side list does), each to
//    its first frame (Video generating its display, mode and rate lists); the time per switch;
//  - BM_ChangeLogBuild/N and BM_ChangeLogFrame/N: the change-log viewer with N lines (20 and 1000):
//    its Build, and a frame of it (the lines outside the scroll box are clipped);
//  - BM_PilotFrame: the pilot selection with its viewport (the pad, the turning ring and the
//    Dadidured bike, a componented object of three models), against 16.7 ms; BM_PilotFrameNoViewport:
//    the same screen with the viewport's draw handler taken off.
// Counters: uiCpuMs (game thread CPU for tic and draw), executeMs (the main thread running the
// commands), budgetMs 16.7, drawCalls (the device's draws of the last frame).
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/definitions.h"
#include "game/defs/playerSkinDef.h"
#include "game/menu/uiMenu.h"
#include "game/menu/uiMenuMeshViewer.h"
#include "game/menu/uiMenuOptionScreens.h"
#include "game/model/worldPass.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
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
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

namespace fs = std::filesystem;

namespace {

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;

const char* const kBenchOptionsBinds =
    "bind enter *menu_select; bind backspace *menu_back; bind escape menu_activate; bind up menu_up; "
    "bind down menu_down; bind left menu_left; bind right menu_right; bind delete menu_delete; "
    "bind w forward; bind s backward; bind a strafeleft; bind d straferight; bind mouse_left fireprimary";

double BenchOptionsThreadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

template <typename Table>
void BenchOptionsReadDefs(const char* name)
{
    std::ifstream in(fs::path(ZAD_DATA_STAGE_DIR) / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zadDefFile file;
    Defs_ParseText(name, text.c_str(), file);
    Table::Instance().Clear();
    Table::Instance().ReadDefinitions(file);
}

struct BenchOptionsWorld {
    zadTest::OpenGLDevice device;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> view;
    TestEngine engine;
    zadEngine* oldEngine = nullptr;
    bool ok = false;

    zadTest::GameThreadRunner gameThread;
    int32 draws = 0;

    bool Start()
    {
        if (!zadTest::StartUIDevice(device, kWidth, kHeight)) {
            return false;
        }
        const fs::path base = device.BasePath();
        fs::create_directories(base / "fonts");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", base / "fonts" / "Infinium Guardian.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", base / "fonts" / "Vera.ttf",
                      fs::copy_options::overwrite_existing);
        view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        oldEngine = zad::cEngine;
        zad::cEngine = &engine;
        Render_GetCommandList().Init();
        if (!UI_Init()) {
            return false;
        }
        kf_basepath.SetSilent(base.string().c_str());
        // The pilot selection's models, their textures, the model program and the skin tables.
        for (const char* folder : {"models", "textures"}) {
            fs::copy(fs::path(ZAD_DATA_STAGE_DIR) / folder, base / folder,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
        fs::copy_file(fs::path(ZAD_SOURCE_DIR) / "data/progs/mxworld.shader", base / "progs" / "mxworld.shader",
                      fs::copy_options::overwrite_existing);
        WorldPass_GetShader("progs/mxworld").OnRHIInit();
        BenchOptionsReadDefs<zadBikeModDefinition>("defs/bikeMods.txt");
        BenchOptionsReadDefs<zadCorvathPlayerSkinDefinition>("defs/playerSkins.txt");
        for (int32 id = 0; id < kNumGameInputActions; ++id) {
            if (Action_FindId(g_gameInputActions[id]) < 0) {
                Action_Register(uint8(id), g_gameInputActions[id]);
            }
        }
        Key_UnbindAll();
        Cmd_Execute(kBenchOptionsBinds);
        gameThread.Start(engine);
        ok = true;
        // The cold first open: fonts and glyphs made, the texts uploaded.
        OpenAndDraw("zadUIOptionBindingMenuInstance");
        OnGameThread([] {
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
        });
        return true;
    }

    void Stop()
    {
        gameThread.Stop();
        if (ok) {
            Menu_Manager().CloseAll();
            UI_Tick();
            UI_ShutdownForTests();
            Render_GetCommandList().Shutdown();
            zad::cEngine = oldEngine;
            view.reset();
        }
        ok = false;
        device.Stop();
    }


    void OnGameThread(std::function<void()> fn) { gameThread.Run(std::move(fn)); }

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

    // Opens the screen (over whatever is open) to its first drawn frame; the time it took.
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
    // A change log of the given number of lines beside the executable's stand-in.
    void WriteChangeLog(int lines)
    {
        std::ofstream out(device.BasePath() / "changelog.txt", std::ios::binary | std::ios::trunc);
        for (int i = 0; i < lines; ++i) {
            out << (i % 8 == 0 ? "Version " : "* a change to the game, line ") << i << "\n";
        }
    }
};

BenchOptionsWorld& TheWorld()
{
    static BenchOptionsWorld* world = [] {
        auto* w = new BenchOptionsWorld();
        w->Start();
        return w;
    }();
    return *world;
}

void RunFrames(benchmark::State& state, BenchOptionsWorld& world)
{
    double cpuSum = 0;
    double execSum = 0;
    for (auto _ : state) {
        double cpu = 0;
        world.OnGameThread([&] {
            const double t0 = BenchOptionsThreadCpuMs();
            UI_Tick();
            UI_Draw();
            cpu = BenchOptionsThreadCpuMs() - t0;
        });
        const double exec = world.ExecuteMs();
        state.SetIterationTime((cpu + exec) / 1000.0);
        cpuSum += cpu;
        execSum += exec;
    }
    state.counters["uiCpuMs"] = benchmark::Counter(cpuSum, benchmark::Counter::kAvgIterations);
    state.counters["executeMs"] = benchmark::Counter(execSum, benchmark::Counter::kAvgIterations);
    state.counters["budgetMs"] = 16.7;
    state.counters["drawCalls"] = world.draws;
}

#define BENCH_OPTIONS_WORLD(world)                            \
    BenchOptionsWorld& world = TheWorld();                    \
    if (!world.ok) {                                          \
        state.SkipWithError(world.device.Error().c_str());    \
        return;                                               \
    }

void BM_BindingsFrame(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    world.OpenAndDraw("zadUIOptionBindingMenuInstance");
    RunFrames(state, world);
    world.CloseAll();
}
BENCHMARK(BM_BindingsFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareUIFrame(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    RunFrames(state, world);
}
BENCHMARK(BM_BareUIFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_BindingsOpen(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    for (auto _ : state) {
        state.SetIterationTime(world.OpenAndDraw("zadUIOptionBindingMenuInstance") / 1000.0);
        world.CloseAll();
    }
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_BindingsOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

zadUIMenuBindTarget sBenchOptionsTarget{2, "forward"};

void BM_BindingsRebuild(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    world.OpenAndDraw("zadUIOptionBindingMenuInstance");
    for (auto _ : state) {
        world.OnGameThread([] { zadGame::cMenuManager->OpenBindPrompt("forward", &sBenchOptionsTarget); });
        const auto start = std::chrono::steady_clock::now();
        world.OnGameThread([] {
            zadGame::cMenuManager->Back();
            UI_Tick();
            UI_Draw();
        });
        world.ExecuteMs();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    world.CloseAll();
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_BindingsRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SideListSwitch(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    const char* const order[3] = {"zadUIOptionInputMenuInstance", "zadUIOptionAudioMenuInstance",
                                  "zadUIOptionVideoMenuInstance"};
    double worst = 0;
    for (auto _ : state) {
        double total = 0;
        for (const char* name : order) {
            const double ms = world.OpenAndDraw(name);
            worst = ms > worst ? ms : worst;
            total += ms;
        }
        state.SetIterationTime(total / 3.0 / 1000.0);
        world.CloseAll();
    }
    state.counters["worstSwitchMs"] = worst;
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_SideListSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ChangeLogBuild(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    world.WriteChangeLog(int(state.range(0)));
    for (auto _ : state) {
        double ms = 0;
        world.OnGameThread([&ms] {
            const auto start = std::chrono::steady_clock::now();
            zadGame::cMenuManager->OpenMenu("zadUIChangeLogMenuInstance");
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
        state.SetIterationTime(ms / 1000.0);
        world.CloseAll();
    }
}
BENCHMARK(BM_ChangeLogBuild)->Arg(20)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ChangeLogFrame(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    world.WriteChangeLog(int(state.range(0)));
    world.OpenAndDraw("zadUIChangeLogMenuInstance");
    RunFrames(state, world);
    world.CloseAll();
}
BENCHMARK(BM_ChangeLogFrame)->Arg(20)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PilotFrame(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    Cvar_Find("g_playerSkin")->Set("Skin_Dadidured");
    // The viewer's models are read by the render side: the main thread, which here waits for the
    // game thread's job instead of serving its flush requests, runs them at the next frame.
    zadRenderCommandList& commands = Render_GetCommandList();
    const int64 flushTimeout = commands.m_flushTimeoutMs;
    commands.m_flushTimeoutMs = 0;
    world.OpenAndDraw("zadUIOptionSkinSelectionMenuInstance");
    if (state.range(0) == 0) {
        world.OnGameThread([] {
            auto* pilot = static_cast<zadUIOptionMeshViewerInstance*>(zadGame::cMenuManager->GetActiveMenu());
            AG_DelEvent(pilot->GetViewport(), "zad-viewport-draw");
        });
    }
    // The first tic shows the pilot and loads the bike; its models are read before the timing.
    for (int i = 0; i < 3; ++i) {
        world.OnGameThread([] {
            zadGame::cMenuManager->GetActiveMenu()->Tick();
            UI_Tick();
            UI_Draw();
        });
        world.ExecuteMs();
    }
    commands.m_flushTimeoutMs = flushTimeout;
    RunFrames(state, world);
    world.CloseAll();
}
BENCHMARK(BM_PilotFrame)
    ->ArgName("viewport")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TheWorld().Stop();
    benchmark::Shutdown();
    return 0;
}
