// What a widget draws, as text: the recording RHI's calls with the vertices of every draw,
// normalised as the pass goldens are (support/passLogGolden.h), drawn on the main thread or on a
// game thread whose queued steps the main thread then replays. For the widget golden tests.
#pragma once

#include "core/engine.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "support/passLogGolden.h"
#include "support/renderFakes.h"
#include "support/uiHelpers.h"

#include <string>
#include <thread>

namespace zadTest {

class WidgetDrawRecorder {
public:
    // Records what the UI's recording RHI receives; the render command list runs threaded.
    explicit WidgetDrawRecorder(ScopedUI& ui) : m_ui(ui), m_pOldEngine(zad::cEngine)
    {
        zad::cEngine = &m_engine;
        m_ui.rhi.state.m_bLogVertices = true;
        m_list.Init();
    }
    ~WidgetDrawRecorder()
    {
        m_list.Shutdown();
        m_ui.rhi.state.m_bLogVertices = false;
        zad::cEngine = m_pOldEngine;
    }
    WidgetDrawRecorder(const WidgetDrawRecorder&) = delete;
    WidgetDrawRecorder& operator=(const WidgetDrawRecorder&) = delete;

    bool Threaded() const { return m_list.m_bThreaded; }

    // The widget's draw on the main thread; the immediate batch starts each draw empty.
    std::string DrawInline(void* w)
    {
        Begin();
        AG_WidgetDraw(w);
        return Normalise(m_ui.rhi.log.Calls());
    }
    // The widget's draw on a game thread (queuedOnly: nothing reached the device there), then
    // the main thread's replay of the queued steps.
    std::string DrawQueued(void* w, bool& queuedOnly)
    {
        Begin();
        std::thread game([&] {
            m_engine.SetGameThread(std::this_thread::get_id());
            AG_WidgetDraw(w);
            m_engine.ClearGameThread();
        });
        game.join();
        queuedOnly = m_ui.rhi.log.Calls().empty();
        m_list.SwapFrameData();
        m_list.ExecuteFrame();
        return Normalise(m_ui.rhi.log.Calls());
    }

private:
    void Begin()
    {
        m_ui.rhi.state.Present();
        Render_GetImmediateBatch().Reset();
        m_ui.rhi.log.Clear();
    }

    ScopedUI& m_ui;
    TestEngine m_engine;
    zadEngine* m_pOldEngine;
    zadRenderCommandList& m_list = Render_GetCommandList();
};

} // namespace zadTest
