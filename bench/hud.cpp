// The HUD of eight local players with every widget of the standard styles busy (status lines,
// weapon displays, bars, reserve list, power-ups, clock, flash, thermometer, top and trigger
// messages) on the recording RHI, with a font that draws each glyph as a quad of the batch:
//  - BM_HudFrame_Immediate: render commands not threaded; the HUD's draw runs its records at
//    once (game side and render side in one);
//  - BM_HudFrame_QueuedGameSide: threaded, on a thread playing the game thread: the time to
//    build the records into the frame block (counter: frame-block bytes per frame);
//  - BM_HudFrame_QueuedRenderSide: the main thread executing that frame block;
//  - BM_BareBatchLoop: what a user would write instead on the render side: the same glyphs,
//    textured quads and batch geometry, in the same order and player cells, drawn straight
//    through the batch.
//  - BM_HudFrame_WheelsClosed / BM_HudFrame_WheelsOpen: the immediate frame with both weapon
//    quick-select wheels of every player added (the weapon tables of the weapon tests), closed
//    and then both fully open with a selection; "rhi_calls" counts the recording RHI's calls a
//    frame, "records" the wheels' draw records a frame (ring, icons, pointer, name).
// The time is per frame (the budget of a 60 Hz frame is 16.7 ms); "block_bytes" counts the
// frame-block bytes one frame's records take.
#include "core/engine.h"
#include "renderer/renderCommandList.h"
#include "support/hudFrameCapture.h"
#include "support/hudHelpers.h"
#include "support/renderFakes.h"
#include "support/weaponHelpers.h"
#include "game/hudWidgets/corvathHudWeaponWheel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32 kPlayers = 8;

// The recording state, passing what it draws to the capture.
using CapturingState = zadTest::HudCapturingState<zadTest::RecordingState>;

struct Services {
    zadTest::RHICallLog log;
    zadTest::RecordingContext ctx{log};
    CapturingState state{log};
    zadTest::RecordingShaders shaders{log};
};

// Eight players' HUDs on the recording stand-ins, drawing through the glyph font, the real
// virtual screen and renderer, and the capturing state.
class Frame {
public:
    Frame()
    {
        static bool sFonts = [] {
            Render_GetFontResources().Add("hudfont", new zadTest::HudGlyphFont);
            Render_GetFontResources().Add("smallnum", new zadTest::HudGlyphFont);
            return true;
        }();
        (void)sFonts;
        m_world = new zadTest::HudWorld;
        zadRender::cScreen = &m_screen;
        zadRender::cRenderer = m_savedRenderer;
        m_rhi = new zadTest::ScopedRecordingRHI(m_services);
        m_services.state.SetWindowSize(1280, 960);
        m_world->SetPlayers(kPlayers);
        m_world->UseTemperature();
        m_world->m_clock = 90.0f;
        for (int32 i = 0; i < kPlayers; ++i) {
            m_world->BuildHud(i);
        }
        for (int32 i = 0; i < kPlayers; ++i) {
            m_world->StartEverything(i, 12);
        }
        m_savedEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        Render_GetCommandList().Init();
    }
    ~Frame()
    {
        Render_GetCommandList().Shutdown();
        zad::cEngine = m_savedEngine;
        delete m_rhi;
        delete m_world;
    }
    // The end of a frame: a new batch frame and an empty log.
    void EndFrame()
    {
        m_services.state.Present();
        m_services.log.Clear();
    }
    void SetThreaded(bool threaded)
    {
        zadRenderCommandList& list = Render_GetCommandList();
        list.m_bThreadedRequested = threaded;
        list.m_bThreaded = threaded;
    }

    Services m_services;
    zadTest::HudCapturingScreen m_screen;
    TestEngine m_engine;

private:
    zadRenderer* m_savedRenderer = zadRender::cRenderer;
    zadEngine* m_savedEngine = nullptr;
    zadTest::HudWorld* m_world = nullptr;
    zadTest::ScopedRecordingRHI* m_rhi = nullptr;
};

void BM_HudFrame_Immediate(benchmark::State& state)
{
    Frame frame;
    frame.SetThreaded(false);
    for (auto _ : state) {
        Hud_GetLocal().Draw();
        frame.EndFrame();
    }
}
BENCHMARK(BM_HudFrame_Immediate)->Unit(benchmark::kMicrosecond);

// Runs the state's loop on a thread that plays the game thread.
template <typename Body>
void OnGameThread(Frame& frame, Body body)
{
    std::thread thread([&] {
        frame.m_engine.SetGameThread(std::this_thread::get_id());
        body();
        frame.m_engine.ClearGameThread();
    });
    thread.join();
}

void BM_HudFrame_QueuedGameSide(benchmark::State& state)
{
    Frame frame;
    frame.SetThreaded(true);
    zadRenderCommandList& list = Render_GetCommandList();
    double bytes = 0;
    OnGameThread(frame, [&] {
        for (auto _ : state) {
            Hud_GetLocal().Draw();
            state.PauseTiming();
            bytes = double(list.GetOffset(list.m_current.load()));
            list.ExecuteCommands(list.m_current.load());
            list.SwapFrameData();
            list.SwapFrameData();
            frame.EndFrame();
            state.ResumeTiming();
        }
    });
    state.counters["block_bytes"] = bytes;
}
BENCHMARK(BM_HudFrame_QueuedGameSide)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HudFrame_QueuedRenderSide(benchmark::State& state)
{
    Frame frame;
    frame.SetThreaded(true);
    zadRenderCommandList& list = Render_GetCommandList();
    for (auto _ : state) {
        state.PauseTiming();
        OnGameThread(frame, [] { Hud_GetLocal().Draw(); });
        state.ResumeTiming();
        list.ExecuteCommands(list.m_current.load());
        state.PauseTiming();
        list.SwapFrameData();
        list.SwapFrameData();
        frame.EndFrame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HudFrame_QueuedRenderSide)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same frame's drawing, captured once, replayed straight through the batch.
void BM_BareBatchLoop(benchmark::State& state)
{
    Frame frame;
    frame.SetThreaded(false);
    std::vector<zadTest::HudStep> steps;
    zadTest::HudCapture() = &steps;
    Hud_GetLocal().Draw();
    zadTest::HudCapture() = nullptr;
    frame.EndFrame();
    for (auto _ : state) {
        zadTest::HudCapture_Replay(steps);
        frame.EndFrame();
    }
}
BENCHMARK(BM_BareBatchLoop)->Unit(benchmark::kMicrosecond);

// The immediate frame with both wheels of every player, open or closed.
void HudWheelsFrame(benchmark::State& state, bool open)
{
    Frame frame;
    frame.SetThreaded(false);
    zadTest::ReadWeaponDefinitions();
    static const bool sIcons = [] {
        for (const char* name : {"Pulse", "Laser", "Spread", "Charger", "OrbitPulsar", "Missile", "Mine"}) {
            zadRender::cTextureManager
                ->CreateEmptyTexture(zadStr(zadStr::Format("gfx/weapons/%s.png", name)), 64, 64, RPF_RGBA8, RTW_CLAMP,
                                     RTF_LINEAR)
                ->AddRef();
        }
        return true;
    }();
    (void)sIcons;
    double records = 0.0;
    for (int32 i = 0; i < kPlayers; ++i) {
        zadPlayer* player = GameInstance().GetLocalPlayer(i);
        for (int32 kind = 0; kind < 2; ++kind) {
            zadHudQuickSelectWidget* wheel =
                kind == 0 ? static_cast<zadHudQuickSelectWidget*>(new zadHudQuickSelectPrimaryWidget(player))
                          : new zadHudQuickSelectSecondaryWidget(player);
            Hud_GetLocal().AddWidget(i, zadSharedPtr<zadHudWidget>(wheel));
            if (open) {
                wheel->SetOpen(true);
                wheel->m_fFade = 1.0f;
                wheel->m_nSelected = 1;
                // ring, one icon per slot with a definition, pointer, name
                records += 3.0 + (kind == 0 ? 5.0 : 2.0);
            }
        }
    }
    double calls = 0.0;
    for (auto _ : state) {
        Hud_GetLocal().Draw();
        state.PauseTiming();
        calls = double(frame.m_services.log.Calls().size());
        frame.EndFrame();
        state.ResumeTiming();
    }
    state.counters["rhi_calls"] = calls;
    state.counters["records"] = records;
}

void BM_HudFrame_WheelsClosed(benchmark::State& state)
{
    HudWheelsFrame(state, false);
}
BENCHMARK(BM_HudFrame_WheelsClosed)->Unit(benchmark::kMicrosecond);

void BM_HudFrame_WheelsOpen(benchmark::State& state)
{
    HudWheelsFrame(state, true);
}
BENCHMARK(BM_HudFrame_WheelsOpen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
