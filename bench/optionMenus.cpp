// The option screens on llvmpipe at 1280x720, drawn on a game thread with render commands queued
// and run on the main thread (as bench_menuFrame does):
//  - BM_BindingsFrame: the key-binding category (32 rows, the side list, title, description line
//    and three prompts), against 16.7 ms; BM_BareUIFrame: clear, UI_Draw without windows, present;
//  - BM_BindingsOpen: opening it to its first drawn frame; BM_BindingsRebuild: the key-binding
//    prompt opened over it and closed, which builds the list again, to its first frame;
//  - BM_SideListSwitch: Input -> Audio -> Video through OpenMenu (as the side list does), each to
//    its first frame (Video generating its display, mode and rate lists); the time per switch, the
//    mean of each screen, the 95th percentile and the worst of the warm switches and the
//    process's first (cold) pass;
//  - BM_ChangeLogBuild/N and BM_ChangeLogFrame/N: the change-log viewer with N lines (20 and 1000):
//    its Build, and a frame of it (the lines outside the scroll box are clipped);
//  - BM_PilotFrame: the pilot selection with its viewport (the pad, the turning ring and the
//    Dadidured bike, a componented object of three models), against 16.7 ms; BM_PilotFrameNoViewport:
//    the same screen with the viewport's draw handler taken off.
// Counters: uiCpuMs (game thread CPU for tic and draw), executeMs (the main thread running the
// commands), budgetMs 16.7, draws (the device's draw calls in the last frame).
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
#include "support/menuBenchDevice.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

struct BenchOptionsWorld : zadTest::MenuBenchDevice {
    bool Start()
    {
        if (!MenuBenchDevice::Start(kWidth, kHeight)) {
            return false;
        }
        const fs::path base = device.BasePath();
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
        // The cold first open: fonts and glyphs made, the texts uploaded.
        OpenAndDraw("zadUIOptionBindingMenuInstance");
        CloseAll();
        return true;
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
    world.RunFrames(state);
    world.CloseAll();
}
BENCHMARK(BM_BindingsFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareUIFrame(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    world.RunFrames(state);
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

// The first pass of the process is the cold one (the screens' texts, pictures and the driver's
// programs for their draws made for the first time); later passes of the first call and every pass
// of the timed calls are warm.
double sBenchOptionsColdSwitchMs[3] = {-1, -1, -1};

void BM_SideListSwitch(benchmark::State& state)
{
    BENCH_OPTIONS_WORLD(world)
    const char* const order[3] = {"zadUIOptionInputMenuInstance", "zadUIOptionAudioMenuInstance",
                                  "zadUIOptionVideoMenuInstance"};
    std::vector<double> warm;
    double sums[3] = {0, 0, 0};
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < 3; ++i) {
            const double ms = world.OpenAndDraw(order[i]);
            if (sBenchOptionsColdSwitchMs[i] < 0) {
                sBenchOptionsColdSwitchMs[i] = ms;
            } else {
                warm.push_back(ms);
            }
            sums[i] += ms;
            total += ms;
        }
        state.SetIterationTime(total / 3.0 / 1000.0);
        world.CloseAll();
    }
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["inputMs"] = sums[0] / n;
    state.counters["audioMs"] = sums[1] / n;
    state.counters["videoMs"] = sums[2] / n;
    // On a shared machine the worst switch is mostly another process's time slice: the 95th
    // percentile is given beside it.
    std::sort(warm.begin(), warm.end());
    state.counters["warmSwitchP95Ms"] = warm.empty() ? 0.0 : warm[(warm.size() * 95) / 100];
    state.counters["worstWarmSwitchMs"] = warm.empty() ? 0.0 : warm.back();
    state.counters["coldInputMs"] = sBenchOptionsColdSwitchMs[0];
    state.counters["coldAudioMs"] = sBenchOptionsColdSwitchMs[1];
    state.counters["coldVideoMs"] = sBenchOptionsColdSwitchMs[2];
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
    world.RunFrames(state);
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
    world.RunFrames(state);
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
