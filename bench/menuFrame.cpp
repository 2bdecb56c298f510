// The menus on llvmpipe at 1280x720, drawn on a game thread with render commands queued and run
// on the main thread (as the game does):
//  - BM_MenuFrame: a settings screen of 32 rows from BuildControls (8 each of check box, slider,
//    cycle box and key binding) in a scroll box, one row pulsing, under a yes/no box (a second
//    window of two hot rows and a question, drawn last as the confirm box is);
//  - BM_BareUIFrame: the same window size with no menu: clear, UI_Draw, present;
//  - BM_MenuOpen: OpenMenu of the settings screen to its first drawn frame, fonts cached (the
//    cold first open is the counter coldOpenMs), then CloseAll;
//  - textureBytes / textureBytesAfter100: the UI texture map's bytes with the screen open and
//    after 100 open/close cycles, against 1280 x 720 x 4 (counter screenBytes).
// Counters: uiCpuMs (game thread CPU for tic and draw, against 16.7 ms), executeMs (the main
// thread running the commands), draws (draw calls a frame); for the open, openCpuMs (game thread
// CPU for OpenMenu, the tic and the draw) and executeMs (the first frame on the main thread). bench_uiFrame's bare-primitive loop
// is the third figure of the comparison (run it beside this one).
#include "core/actions.h"
#include "core/cvar.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/hotBox.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/menuBenchDevice.h"
#include "ui/ui.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiTextureMap.h"
#include "ui/uiUtils.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}

ZAD_CVAR_DEFINE(bench_menu_flag, "bench_menu_flag", "1", "flag", CVF_BOOL);
ZAD_CVAR_DEFINE_RANGE(bench_menu_level, "bench_menu_level", "0.5", "level", CVF_FLOAT, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(bench_menu_choice, "bench_menu_choice", "b", "choice", CVF_STRING);

namespace {

constexpr int32 kWidth = 1280;
constexpr int32 kHeight = 720;

const char* kBenchMenuValues[3] = {"a", "b", "c"};
const char* kBenchMenuLabels[3] = {"$word_yes", "$word_no", "$word_back"};
zadUIMenuOptions sBenchMenuOptions{kBenchMenuValues, kBenchMenuLabels, 3};
zadUIMenuStep sBenchMenuStep{true, 1, 0.05f};
zadUIMenuBindTarget sBenchMenuBinding{-1, "bench_fire"};
zadUIMenuControl sBenchMenuRows[33];

void BenchMenuFillRows()
{
    const int32 types[4] = {UIMC_CHECKBOX, UIMC_SLIDER, UIMC_CYCLE, UIMC_KEYBIND};
    for (int32 i = 0; i < 32; ++i) {
        zadUIMenuControl& row = sBenchMenuRows[i];
        row = zadUIMenuControl{};
        row.type = types[i % 4];
        row.id = "";
        row.label = "$word_select";
        row.cvar = row.type == UIMC_CHECKBOX ? "bench_menu_flag"
                   : row.type == UIMC_SLIDER ? "bench_menu_level"
                   : row.type == UIMC_CYCLE  ? "bench_menu_choice"
                                             : nullptr;
        row.options = row.type == UIMC_CYCLE ? &sBenchMenuOptions : nullptr;
        row.step = row.type == UIMC_SLIDER ? &sBenchMenuStep : nullptr;
        row.binding = row.type == UIMC_KEYBIND ? &sBenchMenuBinding : nullptr;
        row.flags = 1;
    }
    sBenchMenuRows[32] = zadUIMenuControl{};
    sBenchMenuRows[32].type = UIMC_END;
}

class zadBenchSettingsScreen : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadBenchSettingsScreen)
public:
    void Build() override
    {
        AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(m_pWindow, 0, kZadScrollBoxHFill | kZadScrollBoxVFill);
        BuildControls(AGWIDGET(scroll), sBenchMenuRows, 33);
        if (m_pWindow != nullptr) {
            AG_WindowSetGeometryRect(m_pWindow, UI_CenteredRectFraction(0.9f, 0.9f), 1);
            AG_WindowShow(m_pWindow);
        }
        GetNavigator()->SetCursor(0, 1);
    }
};

} // namespace

ZAD_IMPLEMENT_CLASS(zadBenchSettingsScreen, zadUIMenuInstance)

namespace {

uint64 BenchMenuTextureBytes()
{
    // Every texture id the map hands out counts its surface's size.
    zadUITextureMap& map = UI_GetTextureMap();
    uint64 bytes = 0;
    for (uint32 id = 1; id < map.PeekCounter(); ++id) {
        if (const zadUITextureMap::Entry* entry = map.FindEntry(id)) {
            bytes += uint64(entry->width) * uint64(entry->height) * 4;
        }
    }
    return bytes;
}

struct BenchMenuWorld : zadTest::MenuBenchDevice {
    AG_Window* confirm = nullptr;
    double coldOpenMs = 0;

    bool Start()
    {
        if (!MenuBenchDevice::Start(kWidth, kHeight)) {
            return false;
        }
        Key_UnbindAll();
        Key_Bind(Key_FromName("f"), "bench_fire");
        Key_Bind(Key_FromName("g"), "bench_fire");
        BenchMenuFillRows();
        // The cold first open: fonts and glyphs made, the texts uploaded.
        coldOpenMs = OpenAndDraw("zadBenchSettingsScreen");
        CloseAll();
        return true;
    }

    // The settings screen with the yes/no box over it.
    void OpenScreens()
    {
        OnGameThread([this] {
            zadGame::cMenuManager->OpenMenu("zadBenchSettingsScreen");
            confirm = AG_WindowNew(0);
            AG_Box* column = AG_BoxNewVert(confirm, AG_BOX_EXPAND);
            AG_ZadLabelNew(column, 0x1, "Overwrite?", zadUIMenuInstance::LabelFont(1.0f))->justify = 1;
            for (const char* answer : {"$word_yes", "$word_no"}) {
                AG_Box* row = AG_ZadHotBoxNew(column, 0, 0x12);
                AG_ZadLabelNew(row, 0x1, zadTranslation::GetString(answer), zadUIMenuInstance::LabelFont(1.0f))
                    ->justify = 1;
                row->flags |= kHotBoxHot;
            }
            AG_WindowSetGeometryRect(confirm, UI_CenteredRectFraction(0.4f, 0.3f), 1);
            AG_WindowShow(confirm);
            UI_Tick();
            UI_Draw();
        });
        ExecuteMs();
    }
    void CloseScreens()
    {
        OnGameThread([this] {
            if (confirm != nullptr) {
                AG_ObjectDestroy(confirm);
                confirm = nullptr;
            }
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
        });
    }
};

BenchMenuWorld& TheWorld()
{
    static BenchMenuWorld* world = [] {
        BenchMenuWorld* w = new BenchMenuWorld();
        w->Start();
        return w;
    }();
    return *world;
}

void BM_MenuFrame(benchmark::State& state)
{
    BenchMenuWorld& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    world.OpenScreens();
    world.RunFrames(state);
    state.counters["textureBytes"] = double(BenchMenuTextureBytes());
    state.counters["screenBytes"] = double(kWidth) * kHeight * 4;
    world.CloseScreens();
}
BENCHMARK(BM_MenuFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareUIFrame(benchmark::State& state)
{
    BenchMenuWorld& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    world.RunFrames(state);
}
BENCHMARK(BM_BareUIFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MenuOpen(benchmark::State& state)
{
    BenchMenuWorld& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    double openCpuSum = 0;
    double executeSum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double cpu = 0;
        world.OnGameThread([&cpu] {
            const double t0 = zadTest::MenuBenchThreadCpuMs();
            zadGame::cMenuManager->OpenMenu("zadBenchSettingsScreen");
            UI_Tick();
            UI_Draw();
            cpu = zadTest::MenuBenchThreadCpuMs() - t0;
        });
        executeSum += world.ExecuteMs();
        openCpuSum += cpu;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        world.OnGameThread([] {
            zadGame::cMenuManager->CloseAll();
            UI_Tick();
        });
    }
    state.counters["coldOpenMs"] = world.coldOpenMs;
    state.counters["openCpuMs"] = benchmark::Counter(openCpuSum, benchmark::Counter::kAvgIterations);
    state.counters["executeMs"] = benchmark::Counter(executeSum, benchmark::Counter::kAvgIterations);
    state.counters["budgetMs"] = 16.7;
}
BENCHMARK(BM_MenuOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MenuTextureGrowth(benchmark::State& state)
{
    BenchMenuWorld& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    world.OpenScreens();
    const double open = double(BenchMenuTextureBytes());
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            world.CloseScreens();
            world.OpenScreens();
        }
    }
    state.counters["textureBytes"] = open;
    state.counters["textureBytesAfter100"] = double(BenchMenuTextureBytes());
    state.counters["screenBytes"] = double(kWidth) * kHeight * 4;
    world.CloseScreens();
}
BENCHMARK(BM_MenuTextureGrowth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TheWorld().Stop();
    benchmark::Shutdown();
    return 0;
}
