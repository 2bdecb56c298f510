// ctest-process: shared
// ctest-labels: threads
// The world pass with threaded render commands: a game thread adds and gathers each frame's
// sub-views into the current frame block and queues their drawing, while the main thread draws the
// previous frame's; video restarts between a gather and its draw destroy the pending sub-views.
// Run under ThreadSanitizer by the test command.
#include "support/renderFakes.h"
#include "support/worldPassHelpers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace zadTest;

class WorldPassThreads : public WorldPassTest {
protected:
    void SetUp() override
    {
        WorldPassTest::SetUp();
        LoadWorld();
        m_savedEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        Render_GetCommandList().m_bThreadedRequested = true;
        Render_GetCommandList().m_bThreaded = true;
    }
    void TearDown() override
    {
        zad::cEngine = m_savedEngine;
        Render_GetCommandList().m_bThreadedRequested = true;
        WorldPassTest::TearDown();
    }

    TestEngine m_engine;
    zadEngine* m_savedEngine = nullptr;
};

TEST_F(WorldPassThreads, GatherRestartAndDrawOverlapAsTheEngineRunsThem)
{
    constexpr int kFrames = 24;
    std::mutex mutex;
    std::condition_variable wake;
    int requested = 0; // frames the game thread was asked to build
    int built = 0;     // frames it finished
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        for (int frame = 1; frame <= kFrames; ++frame) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return requested >= frame; });
            }
            AddView(0, zadVec3(-150, -150, 0), 45.0f + float(frame));
            AddView(0, zadVec3(300, 300, 0), float(frame) * 15.0f, zadCorvathLocalSubView::kExtraView);
            Level().m_groups[2].m_texGroupList[0].m_polyAnims[0].m_iCurrentFrame = frame & 1;
            SubView_GetList().BuildSubViews();
            SubView_GetList().QueueDrawSubViews();
            std::lock_guard<std::mutex> lock(mutex);
            built = frame;
            wake.notify_all();
        }
        m_engine.ClearGameThread();
    });

    zadRenderCommandList& commands = Render_GetCommandList();
    int drawnFrames = 0;
    for (int frame = 1; frame <= kFrames + 1; ++frame) {
        commands.SwapFrameData();
        if (frame <= kFrames) {
            std::lock_guard<std::mutex> lock(mutex);
            requested = frame;
            wake.notify_all();
        }
        // The previous frame's commands (its sub-views' drawing) run while the game thread gathers.
        const size_t before = m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size();
        commands.ExecuteFrame();
        drawnFrames += m_rhi.log.Matching("state.DrawIndexedVertexBuffer").size() > before ? 1 : 0;
        if (frame <= kFrames) {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return built >= frame; });
        }
        // Every fourth frame a video restart comes between that frame's gather and its draw.
        if (frame % 4 == 0) {
            zadDelegateTable::GetRender().Execute("OnRestart");
        }
    }
    game.join();
    // Frames 4, 8, ... were destroyed undrawn; every other frame was drawn once.
    EXPECT_EQ(drawnFrames, kFrames - kFrames / 4);
    EXPECT_EQ(SubView_GetList().List(0).Count() + SubView_GetList().List(1).Count(), 0);
}

} // namespace
