// A 1920x1080 UI window of 200 widgets (rows of boxes with labels, check boxes and combos) laid
// out and drawn each frame on the game thread with render commands queued, then executed by the
// main thread on llvmpipe. Beside it, a bare loop that queues the same primitives straight into
// the immediate batch: the UI frame's driver steps (rectangles, arrows, text blits with their
// textures, blend and clip changes, the frame's set-up and teardown) captured once, then replayed
// every frame as render commands that fill the batch and draw, one command per step, the same
// hand-over.
//
// Counters: uiCpuMs (the game thread's CPU time for layout and drawing, against a 16.7 ms frame),
// executeMs (the main thread running the commands and finishing the frame on llvmpipe), commands
// (render commands queued a frame), draws (draw calls a frame).
#include "core/engine.h"
#include "framework/dict.h"
#include "game/menu/widgets/menuBox.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderer.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/uiDevice.h"
#include "support/gameThreadRunner.h"
#include "support/renderFakes.h"
#include "support/screenPassFakes.h"
#include "ui/toolkit/agGui.h"
#include "ui/ui.h"
#include "ui/uiDriver.h"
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

    zadTest::GameThreadRunner gameThread;
    int32 draws = 0; // draw calls of the last executed frame

    // Ends the game thread, the UI and the device (before the static objects go).
    void Stop()
    {
        gameThread.Stop();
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
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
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
        gameThread.Start(engine);
        ok = true;
        // Two frames first (the first after one without windows draws nothing): the texts are
        // rendered and uploaded once, not in the measured frames.
        for (int i = 0; i < 2; ++i) {
            OnGameThread([] { UI_Draw(); });
            ExecuteMs();
        }
        return true;
    }


    // Runs fn on the game thread and waits for it.
    void OnGameThread(std::function<void()> fn) { gameThread.Run(std::move(fn)); }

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

// The measured work of a frame on each side, kept out of line so that an instruction count can
// select it (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*FrameWork*').
__attribute__((noinline)) int32 UIFrameWork(AG_Window* window)
{
    AG_WindowUpdate(window);
    UI_Draw();
    return PendingCommands();
}

void BM_UIFrame(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    RunFrames(state, world, [&] { return UIFrameWork(world.window); });
}
BENCHMARK(BM_UIFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

struct Color4 {
    uint8 c[4];
};

struct BlendPair {
    int32 src, dst;
};

// One step of the UI frame as its driver took it: what the bare loop replays.
struct Step {
    enum Kind { Begin, End, Rect, Triangle, Textured, Blend, NoBlend, Scissor, NoScissor } kind;
    float v[6]; // Rect, Textured: x0, y0, x1, y1; Triangle: three points
    AG_TexCoord tc;
    Color4 color;
    int32 a, b, c, d; // Blend: the factors; Scissor: the rectangle
    zadTextureRef texture;
};

struct Capture {
    AG_DriverClass original;
    zadArray<Step> steps{1024};
    zadArray<BlendPair> blends{16};
    zadArray<AG_Rect> clips{16};
};
Capture* sCapture = nullptr;

void CaptureBlend()
{
    Step step{};
    if (sCapture->blends.Length() > 0) {
        step.kind = Step::Blend;
        step.a = sCapture->blends.Last().src;
        step.b = sCapture->blends.Last().dst;
    } else {
        step.kind = Step::NoBlend;
    }
    sCapture->steps.Push(step);
}

void CaptureClip()
{
    Step step{};
    if (sCapture->clips.Length() > 0) {
        const AG_Rect r = sCapture->clips.Last();
        step.kind = Step::Scissor;
        step.a = r.x;
        step.b = r.y;
        step.c = r.x + r.w;
        step.d = r.y + r.h;
    } else {
        step.kind = Step::NoScissor;
    }
    sCapture->steps.Push(step);
}

// Runs one UI frame (inline, on this thread) with the driver's drawing operations wrapped, and
// returns its steps.
zadArray<Step> CaptureFrame()
{
    Capture capture;
    sCapture = &capture;
    AG_DriverClass& dc = agDriverZadRHI._inherit;
    capture.original = dc;
    dc.beginRendering = [](void* drv) {
        sCapture->steps.Push(Step{Step::Begin, {}, {}, {}, 0, 0, 0, 0, {}});
        sCapture->original.beginRendering(drv);
    };
    dc.endRendering = [](void* drv) {
        sCapture->steps.Push(Step{Step::End, {}, {}, {}, 0, 0, 0, 0, {}});
        sCapture->original.endRendering(drv);
    };
    dc.drawRectFilled = [](void* drv, AG_Rect r, AG_Color c) {
        sCapture->steps.Push(Step{Step::Rect,
                                  {float(r.x), float(r.y), float(r.x + r.w - 1), float(r.y + r.h - 1)},
                                  {},
                                  {{c.r, c.g, c.b, c.a}},
                                  0,
                                  0,
                                  0,
                                  0,
                                  {}});
        sCapture->original.drawRectFilled(drv, r, c);
    };
    dc.drawArrowDown = [](void* drv, int x0, int y0, int h, AG_Color c[2]) {
        const float k = float(h / 2);
        const float x = float(x0);
        const float y = float(y0);
        sCapture->steps.Push(Step{Step::Triangle,
                                  {x - k, y - k, x + k, y - k, x, y + k},
                                  {},
                                  {{c[0].r, c[0].g, c[0].b, c[0].a}},
                                  0,
                                  0,
                                  0,
                                  0,
                                  {}});
        sCapture->original.drawArrowDown(drv, x0, y0, h, c);
    };
    dc.blitSurfaceFrom = [](void* drv, AG_Widget* wid, AG_Widget* src, int s, AG_Rect* r, int x, int y) {
        sCapture->original.blitSurfaceFrom(drv, wid, src, s, r, x, y);
        zadTextureRenderResource* texture = s >= 0 && Uint(s) < src->nSurfaces && src->surfaces[s] != nullptr
                                                ? UI_GetTextureMap().Find(src->textures[s])
                                                : nullptr;
        if (texture == nullptr || r != nullptr) {
            return; // drew nothing (the bench's widgets blit whole surfaces)
        }
        const AG_Surface* su = src->surfaces[s];
        sCapture->blends.Push(BlendPair{UI_BlendFactor(AG_ALPHA_SRC), UI_BlendFactor(AG_ALPHA_ONE_MINUS_SRC)});
        CaptureBlend();
        sCapture->steps.Push(Step{Step::Textured,
                                  {float(x), float(y), float(x + su->w), float(y + su->h)},
                                  src->texcoords[s],
                                  {{255, 255, 255, 255}},
                                  0,
                                  0,
                                  0,
                                  0,
                                  zadTextureRef(texture)});
        sCapture->blends.Pop();
        CaptureBlend();
    };
    dc.pushBlendingMode = [](void* drv, int fnSrc, int fnDst) {
        sCapture->blends.Push(BlendPair{UI_BlendFactor(fnSrc), UI_BlendFactor(fnDst)});
        CaptureBlend();
        sCapture->original.pushBlendingMode(drv, fnSrc, fnDst);
    };
    dc.popBlendingMode = [](void* drv) {
        if (sCapture->blends.Length() > 0) {
            sCapture->blends.Pop();
        }
        CaptureBlend();
        sCapture->original.popBlendingMode(drv);
    };
    dc.pushClipRect = [](void* drv, AG_Rect r) {
        sCapture->clips.Push(r);
        CaptureClip();
        sCapture->original.pushClipRect(drv, r);
    };
    dc.popClipRect = [](void* drv) {
        if (sCapture->clips.Length() > 0) {
            sCapture->clips.Pop();
        }
        CaptureClip();
        sCapture->original.popClipRect(drv);
    };
    UI_Draw();
    dc = capture.original;
    sCapture = nullptr;
    return capture.steps;
}

void BatchQuad(float x0, float y0, float x1, float y1, const AG_TexCoord& tc, const Color4& color)
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    batch.AddVertex(x0, y0, 0.0f, tc.x, tc.y, color.c);
    batch.AddVertex(x1, y0, 0.0f, tc.w, tc.y, color.c);
    batch.AddVertex(x1, y1, 0.0f, tc.w, tc.h, color.c);
    batch.AddVertex(x0, y1, 0.0f, tc.x, tc.h, color.c);
    batch.AddTriangle(0, 1, 2);
    batch.AddTriangle(0, 2, 3);
    batch.DrawTriangles();
}

// Queues the captured steps: one render command each, straight into the batch and the state.
void ReplaySteps(const zadArray<Step>& steps)
{
    zadRenderCommandList& list = Render_GetCommandList();
    list.Record([] {
        zadRHI::cState->SetViewportToWindow();
        const zadRHIViewport* vp = zadRHI::cState->GetViewport();
        Render_SetOrtho(0.0f, 0.0f, float(vp->width), float(vp->height));
        zadRHI::cShaders->BindDefaultShader();
    });
    for (uint32 i = 0; i < steps.Length(); ++i) {
        const Step& s = steps[i];
        switch (s.kind) {
        case Step::Begin:
            agDriverZadRHI._inherit.beginRendering(agDriverSw);
            break;
        case Step::End:
            agDriverZadRHI._inherit.endRendering(agDriverSw);
            break;
        case Step::Rect:
            list.Record([x0 = s.v[0], y0 = s.v[1], x1 = s.v[2], y1 = s.v[3], color = s.color] {
                Render_GetWhiteTexture()->Bind();
                BatchQuad(x0, y0, x1, y1, AG_TexCoord{0, 0, 0, 0}, color);
            });
            break;
        case Step::Triangle:
            list.Record([v = s, color = s.color] {
                Render_GetWhiteTexture()->Bind();
                zadBatchedVertices& batch = Render_GetImmediateBatch();
                batch.AddVertex(v.v[0], v.v[1], 0.0f, 0.0f, 0.0f, color.c);
                batch.AddVertex(v.v[2], v.v[3], 0.0f, 0.0f, 0.0f, color.c);
                batch.AddVertex(v.v[4], v.v[5], 0.0f, 0.0f, 0.0f, color.c);
                batch.AddTriangle(0, 1, 2);
                batch.DrawTriangles();
            });
            break;
        case Step::Textured:
            list.Record(
                [texture = s.texture, x0 = s.v[0], y0 = s.v[1], x1 = s.v[2], y1 = s.v[3], tc = s.tc, color = s.color] {
                    texture->Bind();
                    BatchQuad(x0, y0, x1, y1, tc, color);
                });
            break;
        case Step::Blend:
            list.Record([src = s.a, dst = s.b] {
                zadRHI::cState->EnableBlend(true);
                zadRHI::cState->SetBlendFunc(src, dst, 0, 0);
            });
            break;
        case Step::NoBlend:
            list.Record([] { zadRHI::cState->EnableBlend(false); });
            break;
        case Step::Scissor:
            list.Record([x0 = s.a, y0 = s.b, x1 = s.c, y1 = s.d] { Render_SetScissorRect(x0, y0, x1, y1); });
            break;
        case Step::NoScissor:
            list.Record([] { zadRHI::cState->ResetScissorRect(); });
            break;
        }
    }
}

__attribute__((noinline)) int32 BareFrameWork(const zadArray<Step>& steps)
{
    ReplaySteps(steps);
    return PendingCommands();
}

// The same primitives and state steps queued straight into the batch, one command each.
void BM_BareBatchFrame(benchmark::State& state)
{
    World& world = TheWorld();
    if (!world.ok) {
        state.SkipWithError(world.device.Error().c_str());
        return;
    }
    zadArray<Step> steps;
    int32 uiCommands = 0;
    world.OnGameThread([&] {
        AG_WindowUpdate(world.window);
        steps = CaptureFrame();
        uiCommands = PendingCommands();
    });
    world.ExecuteMs();
    RunFrames(state, world, [&] { return BareFrameWork(steps); });
    if (state.counters["commands"] != uiCommands) {
        state.SkipWithError("the bare loop queues another number of commands than the UI frame");
    }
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
