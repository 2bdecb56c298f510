// ctest-process: shared
// ctest-labels: threads
// The UI's render-side rule: with render commands threaded, UI_Draw on the game thread queues
// every device step, and the main thread's replay gives the same RHI calls as the inline run.
#include "core/engine.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "support/renderFakes.h"
#include "support/uiHelpers.h"
#include "ui/ui.h"
#include "ui/uiImage.h"

#include <gtest/gtest.h>

#include <atomic>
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

// An image widget on the game thread whose texture is made by a queued command: while the main
// thread makes it (sizes, then the device texture), the game thread lays the widget out and draws
// it, reading only what the texture published. The widget requests no size and draws nothing
// before the texture is made, and requests the picture's size after.
TEST(UIThreads, AnImageReadsWhatItsTextureCommandPublished)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    ScopedEngine scopedEngine;
    zadRenderCommandList& list = Render_GetCommandList();
    list.Init();
    ASSERT_TRUE(list.m_bThreaded);
    AG_Window* win = AG_WindowNew(0);
    AG_WindowSetGeometry(win, 10, 10, 300, 200);
    AG_WindowShow(win);
    ui.Tick();

    // 1: recorded; 2: the frames swapped; 3: the main thread ran the frame. The last step is told
    // without ordering: as in the game, nothing but the texture's own publishing orders what the
    // game thread reads after the frame against what the command wrote.
    std::atomic<int> stage{0};
    AG_SizeReq before{};
    AG_SizeReq after{};
    std::thread game([&] {
        scopedEngine.engine.SetGameThread(std::this_thread::get_id());
        zadTextureRenderResource* texture = zadRender::cTextureManager->CreateEmptyTexture(
            zadStr("uiThreadsPicture"), 64, 32, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
        ag_zad_image* image = AG_ZadImageNewFromTexture(win, texture, 1.0f, nullptr);
        AG_WidgetSizeReqCompute(image, &before);
        stage.store(1);
        while (stage.load() < 2) {
            std::this_thread::yield();
        }
        // The next frame's layout and drawing while the main thread makes the texture.
        for (int i = 0; i < 8 && stage.load(std::memory_order_relaxed) == 2; ++i) {
            AG_SizeReq r{};
            AG_WidgetSizeReqCompute(image, &r);
            UI_Draw();
            std::this_thread::yield();
        }
        while (stage.load(std::memory_order_relaxed) != 3) {
            AG_SizeReq r{};
            AG_WidgetSizeReqCompute(image, &r);
            std::this_thread::yield();
        }
        AG_WidgetSizeReqCompute(image, &after);
        scopedEngine.engine.ClearGameThread();
    });
    while (stage.load() != 1) {
        std::this_thread::yield();
    }
    list.SwapFrameData();
    stage.store(2);
    list.ExecuteFrame();
    stage.store(3, std::memory_order_relaxed);
    game.join();
    list.SwapFrameData();
    list.ExecuteFrame();

    // Four pixels of padding on the left and top; the picture scaled for a 1920 x 1080 window.
    EXPECT_EQ(before.w, 4);
    EXPECT_EQ(before.h, 4);
    const float s = UI_ImageScaleFactor(1920, 1080, 1.0f);
    EXPECT_EQ(after.w, int(s * 64.0f) + 4);
    EXPECT_EQ(after.h, int(s * 32.0f) + 4);
    AG_ObjectDestroy(win);
    list.SwapFrameData();
    list.ExecuteFrame();
    list.Shutdown();
}

} // namespace
