// ctest-labels: threads
// MX models and componented objects between the game thread and the render side, with threaded
// render commands: a refused COB file or saved state leaves no queued command on a model it
// freed, nor does an object dropped before its models' initialisation ran; frame blending runs on
// the render side; and while the render side reads and re-reads models (device restarts) the game
// thread raises "OnTick" and takes the models' bounds every tick, which only reach it once a read
// has finished. Run under ThreadSanitizer by the test command (AddressSanitizer in the others).
#include "support/corvathObjectHelpers.h"
#include "support/modelHelpers.h"
#include "support/renderFakes.h"

#include "core/archive.h"
#include "framework/delegate.h"
#include "game/model/corvathCOB.h"
#include "game/refCountLookup.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"
#include "tools/modelBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zadTest;

const float kModelThreadsT = kCOBTicksPerSecond;
const uint8 kModelThreadsWhite[4] = {255, 255, 255, 255};

std::string ModelThreadsString(const zadModelBytes& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), size_t(b.Size()));
}

// A box of half size 10 along every axis whose one list has a texture-coordinate animation.
std::string AnimatedBoxBytes()
{
    zadModelBytes b;
    b.Header();
    b.S16(0);
    b.S16(1);
    b.S16(1);
    b.MXList(0, 8);
    for (int32 i = 0; i < 8; ++i) {
        b.MXVertex((i & 1) ? 10.0f : -10.0f, (i & 2) ? 10.0f : -10.0f, (i & 4) ? 10.0f : -10.0f, kModelThreadsWhite, 0,
                   0);
    }
    b.S16(1);
    b.MXTexGroup(0, 2);
    b.MXTriangle(0, 1, 2, 0, 0, 1);
    b.MXTriangle(5, 6, 7, 0, 0, 1);
    b.S16(1);
    b.S16(1); // one sequence of two frames
    b.Zero(4);
    b.U16(2);
    b.U16(11);
    b.U16(12);
    b.U16(1); // the list's one animation
    b.Zero(32);
    b.U16(0);
    b.U16(2); // frames
    b.U16(1); // vertices
    b.U16(3);
    for (float f : {0.1f, 0.2f, 0.3f, 0.4f}) {
        b.F32(f);
    }
    b.U16(0);
    return ModelThreadsString(b);
}

// One component with model 0 of the two named and two frame keys (frames 1 and 2 over a second
// each), so that its blend changes as it animates.
std::string BlendingCOBBytes(const char* model)
{
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str(model);
    b.Str(model);
    b.S16(0);
    b.S16(2);
    b.COBKeyFrame(0, 1);
    b.COBKeyFrame(1, 1);
    b.S16(0);
    b.S16(0);
    return ModelThreadsString(b);
}

// The same file cut in the root's key frames: refused after its model list was read.
std::string CutCOBBytes(const char* model)
{
    zadModelBytes b;
    b.Header();
    b.S16(2);
    b.Str(model);
    b.Str(model);
    b.S16(0);
    b.S16(5);
    b.Zero(3);
    return ModelThreadsString(b);
}

// Records frame blending with the thread it ran on.
class ModelThreadsEffects : public zadModelEffects {
public:
    void SetPolyAnimFrames(zadCorvathMXRenderResource& model, int32 frameA, int32 frameB, float blend) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(Call{model.m_sFileName.c_str(), frameA, frameB, blend, std::this_thread::get_id()});
    }
    struct Call {
        std::string model;
        int32 a, b;
        float blend;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Call> calls;
};

class ModelThreadsTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        m_savedEngine = zad::cEngine;
        zad::cEngine = &m_engine;
        m_pOldEffects = zadGame::cModelEffects;
        zadGame::cModelEffects = &m_effects;
        m_bOldContext = m_rhi.ctx.m_bInitialized;
        m_rhi.ctx.m_bInitialized = true;
        zadPlatform::cThread->SetMainThread();
        m_pak->Add("models/anim.mx", AnimatedBoxBytes());
        m_pak->Add("models/blend.cob", BlendingCOBBytes("anim.mx"));
        Install(TwoRoomsLevel());
        ASSERT_TRUE(LoadMap("levels/tworooms/tworooms"));
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.Init();
        commands.m_bThreadedRequested = true;
        commands.m_bThreaded = true;
    }
    void TearDown() override
    {
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.RunOtherThreadWork();
        for (int32 block = 0; block < 2; ++block) {
            commands.ExecuteCommands(block);
        }
        // Models whose last owner was a command leave the tic as at the game thread's next one.
        Model_DisconnectReleasedTicks();
        for (int32 block = 0; block < 2; ++block) {
            commands.ExecuteCommands(block);
        }
        commands.Shutdown();
        commands.m_flushTimeoutMs = 5000;
        zadGame::cModelEffects = m_pOldEffects;
        zad::cEngine = m_savedEngine;
        LevelObjectTest::TearDown();
        m_rhi.ctx.m_bInitialized = m_bOldContext;
    }

    // Runs work on a thread that is the game thread while it runs.
    void OnGameThread(const std::function<void()>& work)
    {
        std::thread game([&] {
            m_engine.SetGameThread(std::this_thread::get_id());
            work();
            m_engine.ClearGameThread();
        });
        game.join();
    }

    // The main thread's side of a frame: the commands recorded so far.
    void RunRecordedCommands()
    {
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.RunOtherThreadWork();
        commands.ExecuteCommands(commands.m_current.load());
    }

    size_t ReadsOf(const std::string& path)
    {
        size_t n = 0;
        for (const std::string& read : m_pak->ReadOrder()) {
            n += read == path ? 1 : 0;
        }
        return n;
    }

    TestEngine m_engine;
    zadEngine* m_savedEngine = nullptr;
    ModelThreadsEffects m_effects;
    zadModelEffects* m_pOldEffects = nullptr;
    bool m_bOldContext = false;
};

// A COB file refused after its model list was read hands nothing to the render side; one that
// loads and is dropped before the render side initialised its models keeps them alive until then.
TEST_F(ModelThreadsTest, AnObjectDroppedBeforeItsModelsWereReadLeavesNoCommandOnFreedModels)
{
    const std::string cut = CutCOBBytes("anim.mx");
    const std::string good = BlendingCOBBytes("anim.mx");
    // The main thread serves no flush here: the load's wait for its models gives up at once.
    Render_GetCommandList().m_flushTimeoutMs = 1;
    bool refused = false;
    bool loaded = false;
    OnGameThread([&] {
        zadCorvathComponentedObject broken;
        refused = !broken.LoadFromMemory(reinterpret_cast<const uint8*>(cut.data()), cut.size(), zadStr("cut.cob"),
                                         zadStr("models/"), nullptr);
        EXPECT_EQ(broken.m_models.Length(), 0u);
        zadCorvathComponentedObject dropped;
        loaded = dropped.LoadFromMemory(reinterpret_cast<const uint8*>(good.data()), good.size(), zadStr("good.cob"),
                                        zadStr("models/"), nullptr);
        // Nothing is read on the game thread, and nothing was read for it.
        EXPECT_FALSE(dropped.GetModel(0)->IsReady());
    });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(loaded);
    EXPECT_NE(m_app.log.find("Incompatible COB file cut.cob"), std::string::npos) << m_app.log;
    EXPECT_EQ(ReadsOf("models/anim.mx"), 0u);
    // The render side: the two models of the dropped object are read, then destroyed.
    RunRecordedCommands();
    EXPECT_EQ(ReadsOf("models/anim.mx"), 2u);
}

// A componented object made on the game thread, while the main thread serves flushes as it does
// waiting for the game thread's frame: its models are read before its load returns, so the game
// reads their bounds from the object's first tic on, as where commands are not queued, however
// the main thread's frames fall.
TEST_F(ModelThreadsTest, AnObjectMadeOnTheGameThreadHasItsModelsReadBeforeItsLoadReturns)
{
    const std::string good = BlendingCOBBytes("anim.mx");
    std::atomic<bool> done{false};
    bool loaded = false;
    bool ready[2] = {false, false};
    zadBBox bounds;
    bounds.Clear();
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        {
            zadCorvathComponentedObject object;
            loaded = object.LoadFromMemory(reinterpret_cast<const uint8*>(good.data()), good.size(), zadStr("good.cob"),
                                           zadStr("models/"), nullptr);
            if (loaded) {
                ready[0] = object.GetModel(0)->IsReady();
                ready[1] = object.GetModel(1)->IsReady();
                bounds = object.GetModel(0)->GetBounds();
            }
        }
        m_engine.ClearGameThread();
        done.store(true);
    });
    zadRenderCommandList& commands = Render_GetCommandList();
    while (!done.load()) {
        commands.ServiceFlushRequest();
        std::this_thread::yield();
    }
    game.join();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(ready[0]);
    EXPECT_TRUE(ready[1]);
    EXPECT_EQ(bounds.min.x, -10.0f);
    EXPECT_EQ(bounds.max.z, 10.0f);
    // Each model read its file (an animated file is not shared), and no wait gave up.
    EXPECT_EQ(ReadsOf("models/anim.mx"), 2u);
    EXPECT_EQ(m_app.log.find("Hanged"), std::string::npos) << m_app.log;
}

// A saved state refused after its models were created (a component names a model outside the
// list) while the main thread did not serve the flush: the queued initialisations still run on
// live models.
TEST_F(ModelThreadsTest, ARefusedSavedStateLeavesNoCommandOnFreedModels)
{
    zadCorvathComponentedObject source;
    Render_GetCommandList().m_bThreaded = false;
    ASSERT_TRUE(source.LoadFromFile(zadStr("models/blend.cob"), zadStr("models/"), nullptr));
    Render_GetCommandList().m_bThreaded = true;
    ASSERT_TRUE(source.GetModel(0)->IsReady());
    source.m_root.m_modelIndex = 7;
    zadArchive saved;
    saved.Create();
    source.SaveState(saved);
    const size_t readsBefore = ReadsOf("models/anim.mx");

    Render_GetCommandList().m_flushTimeoutMs = 20;
    bool refused = false;
    OnGameThread([&] {
        zadCorvathComponentedObject loaded;
        zadArchive reading(saved);
        refused = !loaded.LoadState(reading);
    });
    zadRefCountLookupBase::DiscardAllPending();
    EXPECT_TRUE(refused);
    EXPECT_NE(m_app.log.find("the models of models/blend.cob are damaged"), std::string::npos) << m_app.log;
    RunRecordedCommands();
    EXPECT_EQ(ReadsOf("models/anim.mx"), readsBefore + 2);
}

// Frame blending maps device buffers: from the game thread it is recorded, and runs on the main
// thread with the model kept alive, even when the object has gone by then.
TEST_F(ModelThreadsTest, FrameBlendingRunsOnTheRenderSide)
{
    std::unique_ptr<zadCorvathComponentedObject> cob = std::make_unique<zadCorvathComponentedObject>();
    Render_GetCommandList().m_bThreaded = false;
    ComponentedOwner* owner = Make<ComponentedOwner>(zadVec3(0, 0, 0), 0);
    owner->cob = cob.get();
    ASSERT_TRUE(cob->LoadFromFile(zadStr("models/blend.cob"), zadStr("models/"), owner));
    Render_GetCommandList().m_bThreaded = true;
    m_effects.calls.clear();
    OnGameThread([&] {
        cob->Animate(owner->m_origin, 0.5f * kModelThreadsT, owner->m_group, zadVec3());
        EXPECT_TRUE(m_effects.calls.empty());
        owner->cob = nullptr;
        cob.reset();
    });
    EXPECT_TRUE(m_effects.calls.empty());
    RunRecordedCommands();
    ASSERT_EQ(m_effects.calls.size(), 1u);
    EXPECT_EQ(m_effects.calls[0].model, "models/anim.mx");
    EXPECT_EQ(m_effects.calls[0].a, 0);
    EXPECT_EQ(m_effects.calls[0].b, 1);
    EXPECT_FLOAT_EQ(m_effects.calls[0].blend, 0.5f);
    EXPECT_EQ(m_effects.calls[0].thread, std::this_thread::get_id());
}

// The game thread loads an object, then animates it and raises "OnTick" every tick, while the main
// thread runs the recorded commands, serves the game thread's flushes while it waits for its
// frame (the load's wait for the models' reads) and restarts the device now and then (each model
// read again, its animations made anew). The bounds reach the game thread once a read has
// finished, the models connect to "OnTick" there, and disconnect when the object goes.
TEST_F(ModelThreadsTest, ReadsAndRestartsOnTheRenderSideWhileTheGameThreadTicks)
{
    constexpr int kFrames = 24;
    const std::string bytes = BlendingCOBBytes("anim.mx");
    // The game's own services (the incoming-missile beep) stay connected throughout.
    const uint64 tickCallbacks = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
    std::mutex mutex;
    std::condition_variable wake;
    int requested = 0;
    int built = 0;
    int boundsSeen = 0;
    std::vector<zadCorvathMXRenderResource*> models;
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        ComponentedOwner* owner = nullptr;
        std::unique_ptr<zadCorvathComponentedObject> cob;
        for (int frame = 1; frame <= kFrames; ++frame) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return requested >= frame; });
            }
            if (frame == 1) {
                owner = Make<ComponentedOwner>(zadVec3(0, 0, 0), 0);
                cob = std::make_unique<zadCorvathComponentedObject>();
                owner->cob = cob.get();
                EXPECT_TRUE(cob->LoadFromMemory(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(),
                                                zadStr("blend.cob"), zadStr("models/"), owner));
                // Read on the main thread before the load returned.
                EXPECT_TRUE(cob->GetModel(0)->IsReady());
                EXPECT_EQ(cob->GetModel(0)->GetBounds().max.x, 10.0f);
                std::lock_guard<std::mutex> lock(mutex);
                models = {cob->GetModel(0), cob->GetModel(1)};
            } else if (frame == kFrames) {
                owner->cob = nullptr;
                cob.reset();
                // The last owner let go: both models disconnected on this thread.
                EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), tickCallbacks);
            } else {
                zadDelegateTable::GetGlobal().Execute("OnTick");
                cob->Animate(owner->m_origin, float(frame) * 0.1f * kModelThreadsT, owner->m_group, zadVec3());
                const zadBBox bounds = cob->GetModel(0)->GetBounds();
                if (bounds.max.x >= bounds.min.x) {
                    EXPECT_EQ(bounds.max.x, 10.0f);
                    ++boundsSeen;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            built = frame;
            wake.notify_all();
        }
        m_engine.ClearGameThread();
    });

    zadRenderCommandList& commands = Render_GetCommandList();
    for (int frame = 1; frame <= kFrames + 1; ++frame) {
        commands.SwapFrameData();
        if (frame <= kFrames) {
            std::lock_guard<std::mutex> lock(mutex);
            requested = frame;
            wake.notify_all();
        }
        // The previous frame's commands run while the game thread ticks.
        commands.ExecuteFrame();
        if (frame % 3 == 0 && frame < kFrames) {
            std::vector<zadCorvathMXRenderResource*> restart;
            {
                std::lock_guard<std::mutex> lock(mutex);
                restart = models;
            }
            for (zadCorvathMXRenderResource* model : restart) {
                model->OnRHIRelease();
                model->OnRHIInit();
            }
        }
        // Waiting for the game thread's frame, the main thread serves its flushes.
        for (bool waiting = frame <= kFrames; waiting;) {
            commands.ServiceFlushRequest();
            std::unique_lock<std::mutex> lock(mutex);
            waiting = !wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return built >= frame; });
        }
    }
    game.join();
    commands.ExecuteFrame();
    EXPECT_GT(boundsSeen, 0);
    EXPECT_EQ(zadDelegateTable::GetGlobal().CountCallbacks("OnTick"), tickCallbacks);
    EXPECT_EQ(m_app.log.find("Incompatible"), std::string::npos) << m_app.log;
    EXPECT_EQ(m_app.log.find("Hanged"), std::string::npos) << m_app.log;
}

// A model with texture-coordinate animations whose last owner is a render command: the command
// runs on the main thread, which leaves the game event table alone (the game thread raises
// "OnTick" from it meanwhile). The model stays connected, and alive, until the game thread's next
// tic disconnects it there. Once with the game thread waiting for the frame (the model is still
// on "OnTick" when the frame has run), once with it ticking while the frame runs.
TEST_F(ModelThreadsTest, AnAnimatedModelReleasedByARenderCommandLeavesTheTicOnTheGameThread)
{
    const uint64 tickCallbacks = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
    zadRenderCommandList& commands = Render_GetCommandList();
    std::mutex mutex;
    std::condition_variable wake;
    int recorded = 0;
    int executed = 0;
    std::atomic<bool> frameDone{false};
    uint64 whileWaiting = 0;
    uint64 afterWaitingTic = 0;
    uint64 afterTicking = 0;
    bool connected[2] = {false, false};
    const auto tic = [] {
        Model_DisconnectReleasedTicks();
        zadDelegateTable::GetGlobal().Execute("OnTick");
    };
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        for (int round = 1; round <= 2; ++round) {
            {
                zadRenderResourceRef<zadCorvathMXRenderResource> model(
                    new zadCorvathMXRenderResource(zadStr("models/anim.mx")));
                model->BeginInitResource();
                Model_FinishInitForGame();
                model->SyncOnGameThread();
                connected[round - 1] =
                    zadDelegateTable::GetGlobal().CountCallbacks("OnTick") == tickCallbacks + 1 && model->IsReady();
                zadRenderResourceRef<zadCorvathMXRenderResource> held(model.Get());
                commands.Record([held] { EXPECT_TRUE(held->IsReady()); });
            } // the command now holds the model's last owner reference
            frameDone.store(false);
            {
                std::lock_guard<std::mutex> lock(mutex);
                recorded = round;
                wake.notify_all();
            }
            if (round == 1) {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return executed >= 1; });
                whileWaiting = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
                lock.unlock();
                tic();
                afterWaitingTic = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
            } else {
                while (!frameDone.load()) {
                    tic();
                    std::this_thread::yield();
                }
                tic();
                afterTicking = zadDelegateTable::GetGlobal().CountCallbacks("OnTick");
            }
        }
        m_engine.ClearGameThread();
    });
    for (int round = 1; round <= 2; ++round) {
        for (bool waiting = true; waiting;) {
            // The model's read is flushed from the game thread: served here, as the main loop does.
            commands.ServiceFlushRequest();
            std::unique_lock<std::mutex> lock(mutex);
            waiting = !wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return recorded >= round; });
        }
        commands.SwapFrameData();
        commands.ExecuteFrame();
        frameDone.store(true);
        std::lock_guard<std::mutex> lock(mutex);
        executed = round;
        wake.notify_all();
    }
    game.join();
    commands.ExecuteFrame();
    EXPECT_TRUE(connected[0]);
    EXPECT_TRUE(connected[1]);
    EXPECT_EQ(whileWaiting, tickCallbacks + 1) << "still connected after the render command let it go";
    EXPECT_EQ(afterWaitingTic, tickCallbacks) << "disconnected by the game thread's tic";
    EXPECT_EQ(afterTicking, tickCallbacks);
}

} // namespace
