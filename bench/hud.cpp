// The HUD of eight local players with every widget of the standard styles busy (status lines,
// weapon displays, bars, reserve list, power-ups, clock, flash, thermometer, top and trigger
// messages) on the recording RHI, with a font that draws each glyph as a quad of the batch:
//  - BM_HudFrame_Immediate: render commands not threaded; the HUD's draw runs its records at
//    once (game side and render side in one);
//  - BM_HudFrame_QueuedGameSide: threaded, on a thread playing the game thread: the time to
//    build the records into the frame block (counter: frame-block bytes per frame);
//  - BM_HudFrame_QueuedRenderSide: the main thread executing that frame block;
//  - BM_BareBatchLoop: what a user would write instead on the render side: the same glyphs,
//    textured quads and batch geometry, in the same order, drawn straight through the batch.
// The time is per frame (the budget of a 60 Hz frame is 16.7 ms); "block_bytes" counts the
// frame-block bytes one frame's records take.
#include "core/engine.h"
#include "renderer/renderCommandList.h"
#include "support/hudHelpers.h"
#include "support/renderFakes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32 kPlayers = 8;

// One drawing step of a frame, as the render side met it.
struct Step {
    enum Kind { Text, Texture, Batch } kind = Text;
    zadFont* font = nullptr;
    std::string text;
    float x = 0, y = 0, w = 0, h = 0, scale = 1;
    bool centre = false;
    uint8 colour[4] = {};
    zadTextureRenderResource* texture = nullptr;
    std::vector<zadBatchedVertex> vertices;
};

std::vector<Step>* sCapture = nullptr;
// Set while a glyph or texture step draws: its batch draws are part of that step.
bool sInsideStep = false;

// Draws a 6 x 10 block per character through the batch, as a bitmap font draws its glyph quads.
class GlyphFont : public zadFont {
public:
    GlyphFont()
    {
        m_bLoaded = true;
        m_lineHeight = 10.0f;
        for (int32 c = 32; c < 256; ++c) {
            m_glyphs[c].width = 8;
            m_glyphs[c].height = 9;
        }
    }
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        if (sCapture != nullptr) {
            Step step;
            step.kind = Step::Text;
            step.font = this;
            step.text = text;
            step.x = x;
            step.y = y;
            step.scale = scale;
            step.centre = centre;
            std::memcpy(step.colour, top, 4);
            sCapture->push_back(step);
        }
        sInsideStep = true;
        Render_GetWhiteTexture()->Bind();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        float pen = centre ? x - StringWidth(text, scale, 0) * 0.5f : x;
        for (const char* c = text; *c != '\0'; ++c) {
            if (*c != ' ') {
                batch.AddQuad(pen, y, 0.0f, 6.0f * scale, 10.0f * scale, top);
            }
            pen += 8.0f * scale;
        }
        if (batch.GetPendingVertexCount() > 0) {
            batch.DrawTriangles();
        }
        sInsideStep = false;
    }
    void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                            const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                            const uint8 shadowBottom[4]) override
    {
        DrawString(text, x + dx, y + dy, scale, centre, shadowTop, shadowBottom);
        DrawString(text, x, y, scale, centre, top, bottom);
    }
};

// The real virtual screen, capturing its textured quads.
class CapturingScreen : public zadRenderScreen {
public:
    void SetVirtualScreen(bool stretch, float width, float height) override
    {
        m_screen.SetVirtualScreen(stretch, width, height);
    }
    void DrawTexture(zadTextureRenderResource* texture, float x, float y, const uint8 rgba[4], float width,
                     float height) override
    {
        if (sCapture != nullptr) {
            Step step;
            step.kind = Step::Texture;
            step.texture = texture;
            step.x = x;
            step.y = y;
            step.w = width;
            step.h = height;
            std::memcpy(step.colour, rgba, 4);
            sCapture->push_back(step);
        }
        sInsideStep = true;
        m_screen.DrawTexture(texture, x, y, rgba, width, height);
        sInsideStep = false;
    }

private:
    zadRenderScreenLocal m_screen;
};

// A recording state that captures the vertices of the batch draws of the clock, the flash and the
// thermometer (those that are not part of a glyph or texture step).
class CapturingState : public zadTest::RecordingState {
public:
    using RecordingState::RecordingState;
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override
    {
        if (sCapture != nullptr && !sInsideStep) {
            Step step;
            step.kind = Step::Batch;
            auto* vb = static_cast<zadTest::RecordingBuffer*>(vertexBuffer);
            auto* ib = static_cast<zadTest::RecordingBuffer*>(indexBuffer);
            for (int32 i = firstIndex; i < firstIndex + indexCount; ++i) {
                uint32 index = 0;
                std::memcpy(&index, ib->m_bytes.data() + size_t(i) * 4, 4);
                zadBatchedVertex v{};
                std::memcpy(&v, vb->m_bytes.data() + size_t(index) * sizeof(v), sizeof(v));
                step.vertices.push_back(v);
            }
            sCapture->push_back(step);
        }
        RecordingState::DrawIndexedVertexBuffer(primitive, vertexBuffer, indexBuffer, attributes, attributeCount,
                                                indexCount, firstIndex);
    }
};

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
            Render_GetFontResources().Add("hudfont", new GlyphFont);
            Render_GetFontResources().Add("smallnum", new GlyphFont);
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
    CapturingScreen m_screen;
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
    std::vector<Step> steps;
    sCapture = &steps;
    Hud_GetLocal().Draw();
    sCapture = nullptr;
    frame.EndFrame();
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (auto _ : state) {
        for (const Step& step : steps) {
            if (step.kind == Step::Text) {
                step.font->DrawString(step.text.c_str(), step.x, step.y, step.scale, step.centre, step.colour,
                                      step.colour);
            } else if (step.kind == Step::Texture) {
                zadRender::cScreen->DrawTexture(step.texture, step.x, step.y, step.colour, step.w, step.h);
            } else {
                int32 n = 0;
                for (const zadBatchedVertex& v : step.vertices) {
                    batch.AddVertexRGBA(v.x, v.y, v.z, v.s, v.t, v.r, v.g, v.b, v.a);
                    if (++n % 3 == 0) {
                        batch.AddTriangle(n - 3, n - 2, n - 1);
                    }
                }
                batch.DrawTriangles();
            }
        }
        frame.EndFrame();
    }
}
BENCHMARK(BM_BareBatchLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
