// ctest-process: shared
// ctest-labels: threads
// The UI's render-side rule: with render commands threaded, UI_Draw on the game thread queues
// every device step, and the main thread's replay gives the same RHI calls as the inline run.
#include "core/engine.h"
#include "renderer/renderCommandList.h"
#include "support/renderFakes.h"
#include "support/uiHelpers.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using zadTest::ScopedUI;

class ScopedEngine {
public:
    ScopedEngine() : m_pOld(zad::cEngine) { zad::cEngine = &engine; }
    ~ScopedEngine() { zad::cEngine = m_pOld; }
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
    TestEngine engine;

private:
    zadEngine* m_pOld;
};

TEST(UIThreads, GameThreadDrawsAreQueuedAndReplayLikeTheInlineRun)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    ScopedEngine scopedEngine;
    zadRenderCommandList& list = Render_GetCommandList();
    list.Init();
    ASSERT_TRUE(list.m_bThreaded);

    AG_Window* win = AG_WindowNew(0);
    AG_Box* box = AG_BoxNewVert(win, AG_BOX_EXPAND);
    AG_LabelNewS(box, 0, "label");
    AG_CheckboxNew(box, AG_CHECKBOX_SET, "check");
    AG_Combo* combo = AG_ComboNew(box, AG_COMBO_HFILL, nullptr);
    AG_TlistAdd(combo->list, "one", nullptr);
    AG_WindowSetGeometry(win, 10, 10, 300, 200);
    AG_WindowShow(win);
    ui.Tick();
    UI_Draw(); // the first frame with a window draws nothing
    ui.rhi.state.Present();
    UI_Draw(); // makes the batch's device buffers
    ui.rhi.state.Present();

    ui.rhi.log.Clear();
    UI_Draw();
    const std::vector<std::string> inlineCalls = ui.rhi.log.Calls();
    ui.rhi.state.Present();
    ASSERT_GT(inlineCalls.size(), 10u);

    ui.rhi.log.Clear();
    int32 pending = 0;
    std::thread game([&] {
        scopedEngine.engine.SetGameThread(std::this_thread::get_id());
        UI_Draw();
        pending = list.m_pending[list.m_current.load()].load();
        scopedEngine.engine.ClearGameThread();
    });
    game.join();
    EXPECT_TRUE(ui.rhi.log.Calls().empty()) << "every device step was queued";
    EXPECT_GT(pending, 5);
    list.SwapFrameData();
    list.ExecuteFrame();
    EXPECT_EQ(ui.rhi.log.Calls(), inlineCalls);

    list.Shutdown();
}

} // namespace
