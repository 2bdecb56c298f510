// ctest-process: shared 2
// ctest-labels: threads
// The main loop and the game thread, driven pass by pass with a scripted clock.
#include "core/engine.h"

#include "audio/audio.h"
#include "core/actions.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/interpolants.h"
#include "core/stats.h"
#include "framework/exception.h"
#include "game/gameLoop.h"
#include "platform/crash.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/sdl/platformAppSDL.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clock that advances by a scripted step before each time the seconds are read. Sleep(0) only
// counts the yield; a longer sleep really sleeps and moves the millisecond clock on.
class ScriptedTimer final : public zadPlatformTimer {
public:
    double GetSeconds() override
    {
        seconds += step;
        return seconds;
    }
    int64 GetMilliseconds() override { return milliseconds.load(); }
    void Sleep(int ms) override
    {
        if (ms == 0) {
            ++yields;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        milliseconds += ms;
    }

    double seconds = 100.0;
    double step = 1.0 / 64.0;
    std::atomic<int64> milliseconds{1000};
    std::atomic<int32> yields{0};
};

// A game that records what it was asked to do and on which thread.
class RecordingGame final : public zadGameLoop {
public:
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    void Tick() override
    {
        ++ticks;
        ++ticsThisFrame;
        threads.push_back(std::this_thread::get_id());
        if (onTick) {
            onTick(ticks.load());
        }
    }
    void Draw() override
    {
        ++draws;
        ticsPerDraw.push_back(ticsThisFrame);
        ticsThisFrame = 0;
        threads.push_back(std::this_thread::get_id());
        if (onDraw) {
            onDraw();
        }
    }
    bool ProcessInput(const zadInputEvent& event) override
    {
        events.push_back(event.type);
        return true;
    }

    std::atomic<int32> starts{0};
    std::atomic<int32> stops{0};
    std::atomic<int32> ticks{0};
    std::atomic<int32> draws{0};
    int32 ticsThisFrame = 0;
    // Written by the thread that runs the game's pass; read after the pass has ended.
    std::vector<int32> ticsPerDraw;
    std::vector<std::thread::id> threads;
    std::vector<int32> events;
    std::function<void(int32)> onTick;
    std::function<void()> onDraw;
};

class RecordingState final : public zadRHIState {
public:
    RecordingState() { m_viewport = zadRHIViewport{0, 0, 640, 480}; }
    void Present() override { ++presents; }
    void BeginFrame() override
    {
        ++begins;
        executedOnMain = executedOnMain && zadPlatform::cThread->IsInMainThread();
    }
    void EndFrame() override { ++ends; }
    void Clear(uint32 flags) override
    {
        if (flags == 7) {
            ++clears;
        }
    }
    void EnableBlend(bool enable) override { calls += enable ? "blend;" : "noblend;"; }
    void SetBlendFunc(int32 a, int32 b, int32 c, int32 d) override
    {
        calls += "func " + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d) + ";";
    }
    void SetActiveTextureUnit(int32 unit) override { calls += "unit " + std::to_string(unit) + ";"; }
    void BindTexture(zadRHITexture* texture) override { boundTexture = texture; }

    std::atomic<int32> presents{0};
    std::atomic<int32> begins{0};
    std::atomic<int32> ends{0};
    std::atomic<int32> clears{0};
    bool executedOnMain = true;
    std::string calls;
    zadRHITexture* boundTexture = nullptr;
};

class RecordingShaders final : public zadRHIShaderManager {
public:
    void BindDefaultShader() override { ++binds; }
    int32 binds = 0;
};

class RecordingInput final : public zadPlatformInput {
public:
    void PollEvents() override { ++polls; }
    bool IsControllerActive(int32 slot) override { return slot == -1 && controllerActive; }
    int32 polls = 0;
    bool controllerActive = false;
};

class RecordingRenderer final : public zadRenderer {
public:
    void SetOrtho(float left, float top, float right, float bottom) override { ortho = {left, top, right, bottom}; }
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]) override
    {
        quad = {x, y, z, width, height, s0, t0, s1, t1};
        colour = rgba[0] + rgba[1] + rgba[2] + rgba[3];
        pending += 6;
    }
    int32 GetPendingVertexCount() override { return pending; }
    void DrawTriangles() override
    {
        ++drawn;
        pending = 0;
    }

    std::vector<float> ortho;
    std::vector<float> quad;
    int32 colour = 0;
    int32 pending = 0;
    int32 drawn = 0;
};

// A device-less texture of a given size, in a list of its own.
class TestTexture final : public zadRHI2DTexture {
public:
    TestTexture(zadRHIResourceList& list, int32 width, int32 height)
        : zadRHI2DTexture(list, nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, width, height, 1, 1)
    {
    }
};

zadInputEvent MakeEvent(int32 type, int32 data1)
{
    return zadInputEvent{type, data1, 0, 0, 0, -1};
}

// The main loop's services replaced by recording ones, the engine's frame state reset, and the
// game thread started as zadEngine::Run starts it.
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        zadPlatform::cThread->SetMainThread();
        mSavedTimer = zadPlatform::cTimer;
        mSavedGame = zad::cGame;
        mSavedState = zadRHI::cState;
        mSavedShaders = zadRHI::cShaders;
        mSavedInput = zadPlatform::cInput;
        mSavedRenderer = zadRender::cRenderer;
        zadPlatform::cTimer = &mTimer;
        zad::cGame = &mGame;
        zadRHI::cState = &mState;
        zadRHI::cShaders = &mShaders;
        zadPlatform::cInput = &mInput;
        zadRender::cRenderer = &mRenderer;

        cl_engineFPS.Set("32");
        cl_engineHZ.Set("32");
        cl_maxlatetics.Set("16");
        cl_engineNoSleep.Set("0");

        zadEngineLocal& engine = EngineLocal();
        engine.m_fps = 0;
        engine.m_elapsedMS = 0;
        engine.m_frameTime = 0.0;
        engine.m_ticCount = 0;
        engine.m_drawCount = 0;
        engine.m_bLimitNextTics = false;
        engine.m_bShowCursor = false;
        engine.m_ticAccumulator = 0.0;
        engine.m_frameAccumulator = 0.0;
        engine.m_previousTime = mTimer.seconds;
        engine.m_gameThread.m_bException = false;
        engine.m_gameThread.m_exceptionText.Clear();
        engine.m_gameThread.m_ticsToRun = 1;
    }

    void TearDown() override
    {
        EngineLocal().m_gameThread.Stop();
        Render_GetCommandList().Shutdown();
        zadPlatform::cTimer = mSavedTimer;
        zad::cGame = mSavedGame;
        zadRHI::cState = mSavedState;
        zadRHI::cShaders = mSavedShaders;
        zadPlatform::cInput = mSavedInput;
        zadRender::cRenderer = mSavedRenderer;
    }

    // Render commands threaded (recorded on the game thread) or inline, and the game thread
    // started.
    void StartLoop(bool threaded)
    {
        r_gameThreadRenderCommands.Set(threaded ? "1" : "0");
        zadRenderCommandList& commands = Render_GetCommandList();
        commands.Init();
        commands.m_bThreaded = threaded;
        ASSERT_TRUE(EngineLocal().m_gameThread.Start("game_thread"));
    }

    // A fresh loop inside one test: the services' records emptied and the clock's step set.
    void Restart(double step)
    {
        TearDown();
        mGame.ticks = 0;
        mGame.draws = 0;
        mGame.ticsPerDraw.clear();
        mGame.threads.clear();
        mState.presents = 0;
        mState.begins = 0;
        mState.ends = 0;
        mState.clears = 0;
        mTimer.yields = 0;
        mInput.polls = 0;
        mTimer.step = step;
        SetUp();
    }

    void RunPasses(int32 passes)
    {
        for (int32 i = 0; i < passes; ++i) {
            EngineLocal().RunPass();
        }
    }

    ScriptedTimer mTimer;
    RecordingGame mGame;
    RecordingState mState;
    RecordingShaders mShaders;
    RecordingInput mInput;
    RecordingRenderer mRenderer;

private:
    zadPlatformTimer* mSavedTimer = nullptr;
    zadGameLoop* mSavedGame = nullptr;
    zadRHIState* mSavedState = nullptr;
    zadRHIShaderManager* mSavedShaders = nullptr;
    zadPlatformInput* mSavedInput = nullptr;
    zadRenderer* mSavedRenderer = nullptr;
};

// ---- tics per frame ------------------------------------------------------------------------------

TEST(ComputeTics, FrameTimesGiveTicsAtTheGameRate)
{
    const struct {
        const char* name;
        const char* hz;
        const char* maxLate;
        std::vector<double> frameTimes;
        std::vector<int32> tics;
    } cases[] = {
        {"30 fps at 60 Hz",
         "60",
         "16",
         {1 / 30.0, 1 / 30.0, 1 / 30.0, 1 / 30.0, 1 / 30.0, 1 / 30.0},
         {2, 2, 2, 2, 2, 2}},
        {"120 fps at 60 Hz",
         "60",
         "16",
         {1 / 120.0, 1 / 120.0, 1 / 120.0, 1 / 120.0, 1 / 120.0, 1 / 120.0},
         {0, 1, 0, 1, 0, 1}},
        {"a clamped stall drops the late tics for good", "60", "16", {1.0, 1 / 60.0, 1 / 60.0}, {16, 1, 1}},
        {"the whole stall when the limit allows it", "60", "60", {1.0}, {60}},
        {"cl_maxlatetics 4", "60", "4", {1.0, 0.1, 1 / 60.0}, {4, 4, 1}},
        {"the remainder is carried", "10", "16", {0.25, 0.05, 0.05}, {2, 1, 0}},
    };
    zadEngineLocal& engine = EngineLocal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cl_engineHZ.Set(c.hz);
        cl_maxlatetics.Set(c.maxLate);
        engine.m_ticAccumulator = 0.0;
        std::vector<int32> tics;
        for (double frameTime : c.frameTimes) {
            engine.m_frameTime = frameTime;
            tics.push_back(engine.ComputeTics());
        }
        EXPECT_EQ(tics, c.tics);
    }
    cl_engineHZ.Set("60");
    cl_maxlatetics.Set("16");
}

TEST(ComputeTics, SetsTheInterpolantTicRateInSinglePrecision)
{
    zadEngineLocal& engine = EngineLocal();
    for (const char* hz : {"60", "30", "45"}) {
        cl_engineHZ.Set(hz);
        engine.m_frameTime = 0.0;
        engine.ComputeTics();
        const float expected = static_cast<float>(std::atoi(hz)) * 100.0f / 100000.0f;
        EXPECT_EQ(InterpolantManagerLocal().m_ticsPerMs, expected) << hz;
        EXPECT_EQ(engine.GetTicMilliseconds(), 1000.0 / std::atoi(hz)) << hz;
    }
    cl_engineHZ.Set("60");
    cl_engineFPS.Set("144");
    EXPECT_EQ(engine.GetFrameSeconds(), 1.0 / 144.0f);
    cl_engineFPS.Set("60");
}

// ---- whole passes --------------------------------------------------------------------------------

struct LoopCase {
    const char* name;
    const char* fps;
    const char* hz;
    double step;
    int32 passes;
    int32 frames;
    int32 tics;
    int32 yields;
    int32 fps_;
    int32 elapsedMS;
};

const LoopCase kLoopCases[] = {
    // 31.25 ms frames: every second pass, one tic each.
    {"32 fps at 32 Hz", "32", "32", 1 / 64.0, 40, 20, 20, 20, 32, 20 * 31},
    // 62.5 ms frames: every fourth pass, two tics each.
    {"16 fps at 32 Hz", "16", "32", 1 / 64.0, 40, 10, 20, 30, 16, 10 * 62},
    // 15.625 ms frames: every pass, a tic every second frame.
    {"64 fps at 32 Hz", "64", "32", 1 / 64.0, 40, 40, 20, 0, 64, 40 * 15},
};

class MainLoopModes : public MainLoop, public ::testing::WithParamInterface<bool> {};

TEST_P(MainLoopModes, PassesRunFramesTicsAndDrawsAtTheirRates)
{
    const bool threaded = GetParam();
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.name);
        Restart(c.step);
        cl_engineFPS.Set(c.fps);
        cl_engineHZ.Set(c.hz);
        StartLoop(threaded);

        RunPasses(c.passes);
        zadEngineLocal& engine = EngineLocal();
        EXPECT_EQ(mState.presents.load(), c.frames);
        EXPECT_EQ(mGame.draws.load(), c.frames);
        EXPECT_EQ(engine.m_drawCount, c.frames);
        EXPECT_EQ(mGame.ticks.load(), c.tics);
        EXPECT_EQ(engine.m_ticCount, c.tics);
        EXPECT_EQ(mTimer.yields.load(), c.yields);
        EXPECT_EQ(engine.m_fps, c.fps_);
        EXPECT_EQ(engine.m_elapsedMS, c.elapsedMS);
        EXPECT_EQ(engine.m_frameTime, 1.0 / std::atoi(c.fps));

        // Threaded, the last frame's commands wait for the next pass; inline every frame's
        // commands have run in its own pass.
        const int32 executed = threaded ? c.frames - 1 : c.frames;
        EXPECT_EQ(mState.begins.load(), executed);
        EXPECT_EQ(mState.clears.load(), executed);
        EXPECT_EQ(mState.ends.load(), executed);
        EXPECT_TRUE(mState.executedOnMain);

        // All game work on one thread: the game thread, or the main thread when inline.
        ASSERT_FALSE(mGame.threads.empty());
        for (const std::thread::id& id : mGame.threads) {
            if (threaded) {
                EXPECT_NE(id, mainThread);
                EXPECT_EQ(id, mGame.threads[0]);
            } else {
                EXPECT_EQ(id, mainThread);
            }
        }
    }
}

TEST_P(MainLoopModes, ZeroTicFramesStillDrawAndServeInput)
{
    // The window, the console and the signals are served every frame, also by frames without a
    // tic (the game's events reach it in the frame they arrive).
    cl_engineFPS.Set("64");
    StartLoop(GetParam());
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEUP, 1));

    RunPasses(1);
    EXPECT_EQ(mGame.draws.load(), 1);
    EXPECT_EQ(mGame.ticks.load(), 0);
    EXPECT_EQ(mInput.polls, 1);
    EXPECT_EQ(mGame.events, std::vector<int32>({IE_MOUSEUP}));

    RunPasses(1);
    EXPECT_EQ(mGame.draws.load(), 2);
    EXPECT_EQ(mGame.ticks.load(), 1);
    EXPECT_EQ(mInput.polls, 2);

    RunPasses(2);
    EXPECT_EQ(mGame.ticsPerDraw, std::vector<int32>({0, 1, 0, 1}));
    EXPECT_EQ(mInput.polls, 4);
}

// "+cl_engineFPS 0" and the like store their text unclamped; the loop still draws frames at a rate
// inside the cvars' ranges (10 to 1920 frames, 10 to 60 tics a second, 1 to 60 late tics), runs
// tics and serves input every frame.
TEST_P(MainLoopModes, HostileRatesStillGiveFramesTicsAndInput)
{
    const std::string longText(5000, '9');
    const std::string texts[] = {"-1",  "0",    "4294967296", "-4294967296", "1e30",  "nan",
                                 "inf", "-inf", "",           "abc",         longText};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        Restart(1 / 64.0);
        for (zadCvar* cvar : {&cl_engineFPS, &cl_engineHZ, &cl_maxlatetics}) {
            cvar->Set(text.c_str());
        }
        StartLoop(GetParam());
        // 70 passes of 1/64 s: a frame at least every seventh pass (10 a second) with a tic at
        // least, and at most 60 tics a second (66 in 1.09 s).
        RunPasses(70);
        EXPECT_GE(mGame.draws.load(), 10);
        EXPECT_EQ(mInput.polls, mGame.draws.load());
        EXPECT_GE(mGame.ticks.load(), 10);
        EXPECT_LE(mGame.ticks.load(), 66);
    }
}

// "screenshot" takes the first frame recorded after the request, at the end of its drawing (before
// it is presented), and the input after the request waits for it: "screenshot" then "quit" typed
// in one frame still give the picture, and it shows what the commands before it did.
TEST_P(MainLoopModes, AScreenshotTakesTheNextFrameAndLaterInputWaitsForIt)
{
    const bool threaded = GetParam();
    cl_engineFPS.Set("64");
    StartLoop(threaded);
    RunPasses(1);
    EngineLocal().Screenshot();
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEUP, 1));
    // The frame after the request is recorded; threaded, it is drawn in the next pass.
    RunPasses(1);
    EXPECT_EQ(EngineLocal().IsScreenshotPending(), threaded);
    EXPECT_TRUE(mGame.events.empty());
    if (threaded) {
        RunPasses(1);
        EXPECT_FALSE(EngineLocal().IsScreenshotPending());
        EXPECT_TRUE(mGame.events.empty());
    }
    RunPasses(1);
    EXPECT_EQ(mGame.events, std::vector<int32>({IE_MOUSEUP}));
}

INSTANTIATE_TEST_SUITE_P(, MainLoopModes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Inline"; });

TEST_F(MainLoop, NoSleepNeverYields)
{
    cl_engineNoSleep.Set("1");
    StartLoop(true);
    RunPasses(40);
    EXPECT_EQ(mTimer.yields.load(), 0);
    EXPECT_EQ(mGame.draws.load(), 20);
    cl_engineNoSleep.Set("0");
}

TEST_F(MainLoop, ALongStallIsClampedAndItsLateTicsLimited)
{
    cl_engineHZ.Set("60");
    mTimer.step = 1.5;
    StartLoop(true);
    RunPasses(1);
    zadEngineLocal& engine = EngineLocal();
    EXPECT_EQ(engine.m_frameTime, 1.0);
    EXPECT_EQ(engine.m_fps, 1);
    // The unclamped time counts.
    EXPECT_EQ(engine.m_elapsedMS, 1500);
    EXPECT_EQ(mGame.ticks.load(), 16);
    EXPECT_EQ(mGame.draws.load(), 1);
}

TEST_F(MainLoop, LimitNextTicsRunsOneTicAndDropsTheRest)
{
    // 125 ms frames at 25 ms tics: five tics a frame.
    cl_engineFPS.Set("10");
    cl_engineHZ.Set("40");
    mTimer.step = 1 / 8.0;
    StartLoop(true);
    zadEngineLocal& engine = EngineLocal();
    engine.m_bLimitNextTics = true;
    RunPasses(1);
    EXPECT_FALSE(engine.m_bLimitNextTics);
    EXPECT_EQ(mGame.ticks.load(), 1);
    RunPasses(1);
    EXPECT_EQ(mGame.ticks.load(), 6);
    EXPECT_EQ(mGame.ticsPerDraw, std::vector<int32>({1, 5}));
}

TEST_F(MainLoop, EachTicStartsAtTheMillisecondClockInSinglePrecision)
{
    cl_engineHZ.Set("60");
    cl_engineFPS.Set("64");
    StartLoop(true);
    const struct {
        int64 now;
        uint64 next;
        uint64 length;
    } cases[] = {
        {1000, 1016, 16},
        {16777221, 16777236, 15},
        {33554435, 33554452, 17},
    };
    zadInterpolantManagerLocal& interpolants = InterpolantManagerLocal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        mTimer.milliseconds = c.now;
        // Drawing takes 3 ms in the frame that runs the tic.
        mGame.onDraw = [this] {
            if (mGame.ticsPerDraw.back() > 0) {
                mTimer.milliseconds += 3;
            }
        };
        const int32 before = mGame.ticks.load();
        // Enough passes for a frame with a tic.
        while (mGame.ticks.load() == before) {
            RunPasses(1);
        }
        EXPECT_EQ(interpolants.m_lastTicTime, static_cast<uint64>(c.now));
        EXPECT_EQ(interpolants.m_nextTicTime, c.next);
        EXPECT_EQ(interpolants.m_ticLength, c.length);
        EXPECT_EQ(interpolants.m_drawStart, static_cast<uint64>(c.now));
        EXPECT_EQ(interpolants.m_drawTime, 3u);
    }
}

TEST_F(MainLoop, AFlushRequestFromTheGameThreadIsServedWhileTheMainThreadWaits)
{
    StartLoop(true);
    std::atomic<int32> executed{0};
    std::atomic<bool> executedOnMain{false};
    int32 seenAfterFlush = -1;
    mGame.onDraw = [&] {
        Render_GetCommandList().Record([&] {
            ++executed;
            executedOnMain = zadPlatform::cThread->IsInMainThread();
        });
        Render_GetCommandList().FlushCommands();
        seenAfterFlush = executed.load();
    };
    RunPasses(2);
    ASSERT_EQ(mGame.draws.load(), 1);
    EXPECT_EQ(seenAfterFlush, 1);
    EXPECT_TRUE(executedOnMain.load());
    // The flush ran the frame-begin command recorded before it as well.
    EXPECT_EQ(mState.begins.load(), 1);
}

TEST_F(MainLoop, InputGoesToTheConsoleFirstAndTheGameGetsWhatIsLeft)
{
    StartLoop(false);
    zadConsole& console = *zad::cConsole;
    const int32 savedState = console.m_state;
    console.m_state = 1;
    console.ClearInput();
    // The toggle key opens the console and is taken by it; the character it types is refused
    // until another kind of event reaches the console. A released mouse button must not be that
    // event: it goes past the console to the game, and so does the refused character.
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYDOWN, '`'));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEUP, 1));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_CHAR, 'x'));
    // An open console takes the keys.
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYDOWN, 'a'));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEMOTION, 0));
    Engine_DispatchInputEvents();

    EXPECT_TRUE(console.IsOpen());
    EXPECT_STREQ(console.m_inputLine.c_str(), "a");
    EXPECT_EQ(mGame.events, std::vector<int32>({IE_MOUSEUP, IE_CHAR, IE_MOUSEMOTION}));
    zadInputEvent rest;
    EXPECT_FALSE(zadPlatform::cInput->TakeEvent(rest));

    console.ClearInput();
    console.m_state = savedState;
}

// A UI root that takes the input until it is asked about an event with closeOnQuery set: it
// stands for a menu that the key it is handed closes (Escape in the in-game menu, a key that is
// also bound to the command that opens the menu).
class MainLoopClosingUIRoot final : public zadUIRoot {
public:
    bool TakesInput() override
    {
        const bool taken = open;
        if (closeOnQuery) {
            open = false;
        }
        return taken;
    }

    bool open = true;
    bool closeOnQuery = false;
};

TEST_F(MainLoop, AnEventTheUITakesNeverReachesTheGameEvenWhenItClosesTheUI)
{
    StartLoop(false);
    MainLoopClosingUIRoot root;
    zadUIRoot* const savedRoot = zad::cUIRoot;
    zad::cUIRoot = &root;
    const int escape = Key_FromName("escape");

    // While the menu is open every event is the UI's.
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYDOWN, 'a'));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYUP, 'a'));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEMOTION, 0));
    Engine_DispatchInputEvents();
    EXPECT_TRUE(mGame.events.empty());

    // The press that closes it is the UI's too; what comes after it (its release, the next
    // press) is the game's again.
    root.closeOnQuery = true;
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYDOWN, escape));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYUP, escape));
    zadPlatform::cInput->PushEvent(MakeEvent(IE_KEYDOWN, escape));
    Engine_DispatchInputEvents();
    EXPECT_FALSE(root.open);
    EXPECT_EQ(mGame.events, std::vector<int32>({IE_KEYUP, IE_KEYDOWN}));

    zad::cUIRoot = savedRoot;
}

TEST_F(MainLoop, TheCursorIsDrawnAtTheMouseLessTheHotspot)
{
    StartLoop(false);
    zadEngineLocal& engine = EngineLocal();
    zadRHIResourceList textures;
    TestTexture* texture = new TestTexture(textures, 32, 16);
    zadRefCountPtr<zadRHITexture> savedTexture(engine.m_cursorTexture);
    const int32 savedX = engine.m_cursorHotspotX;
    const int32 savedY = engine.m_cursorHotspotY;
    engine.m_cursorTexture = texture;
    engine.m_cursorHotspotX = 4;
    engine.m_cursorHotspotY = 2;
    mInput.m_iMouseX = 100;
    mInput.m_iMouseY = 50;

    engine.DrawCursor();
    EXPECT_EQ(mShaders.binds, 1);
    EXPECT_EQ(mState.calls, "blend;func 4500;unit 0;");
    EXPECT_EQ(mState.boundTexture, texture);
    EXPECT_EQ(mRenderer.ortho, std::vector<float>({0, 0, 640, 480}));
    EXPECT_EQ(mRenderer.quad, std::vector<float>({96, 48, 0, 32, 16, 0, 0, 1, 1}));
    EXPECT_EQ(mRenderer.colour, 4 * 255);
    EXPECT_EQ(mRenderer.drawn, 1);

    // A game controller in use hides it.
    mInput.controllerActive = true;
    engine.DrawCursor();
    EXPECT_EQ(mShaders.binds, 1);
    EXPECT_EQ(mRenderer.drawn, 1);

    engine.m_cursorTexture = savedTexture.RefType();
    engine.m_cursorHotspotX = savedX;
    engine.m_cursorHotspotY = savedY;
}

class RecordingAudio final : public zadAudio {
public:
    void Update() override { ++updates; }
    int32 updates = 0;
};

TEST_F(MainLoop, ASingleFrameRunsOneTicAndOneDrawOnTheCallingThread)
{
    StartLoop(true);
    RecordingAudio audio;
    zadAudio* savedAudio = zad::cAudio;
    zad::cAudio = &audio;
    const float savedVolume = zad::cMusic->GetVolume();
    const std::string savedMusic = snd_musicvolume.GetString();
    snd_musicvolume.Set("0.25");
    zadPlatform::cInput->PushEvent(MakeEvent(IE_MOUSEUP, 1));

    EngineLocal().RunSingleFrame();
    zadEngineLocal& engine = EngineLocal();
    EXPECT_EQ(mInput.polls, 1);
    EXPECT_EQ(mGame.events, std::vector<int32>({IE_MOUSEUP}));
    EXPECT_EQ(mGame.ticks.load(), 1);
    EXPECT_EQ(mGame.draws.load(), 1);
    EXPECT_EQ(engine.m_ticCount, 1);
    EXPECT_EQ(engine.m_drawCount, 1);
    ASSERT_EQ(mGame.threads.size(), 2u);
    EXPECT_EQ(mGame.threads[0], std::this_thread::get_id());
    // On the main thread the frame's commands run at once, even with threaded commands.
    EXPECT_EQ(mState.begins.load(), 1);
    EXPECT_EQ(mState.ends.load(), 1);
    // No presenting and no pacing.
    EXPECT_EQ(mState.presents.load(), 0);
    EXPECT_EQ(mTimer.yields.load(), 0);
    EXPECT_EQ(audio.updates, 1);
    EXPECT_EQ(zad::cMusic->GetVolume(), 0.25f);

    zad::cMusic->SetVolume(savedVolume);
    snd_musicvolume.Set(savedMusic.c_str());
    zad::cAudio = savedAudio;
}

TEST(MainLoopStats, TheFrameTimersBelongToTheEngineGroup)
{
    std::vector<std::string> names;
    const zadArray<zadStatBase*>& stats = Stat_GetEngineGroup()->GetStats();
    for (uint32 i = 0; i < stats.Length(); ++i) {
        names.push_back(stats[i]->GetName().c_str());
    }
    for (const char* name : {"Game Thread Time", "Game Thread Stall Time", "Game Draw Time", "Game Idle Time"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

// ---- failures end the process -------------------------------------------------------------------

class MainLoopDeath : public MainLoopModes {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        MainLoopModes::SetUp();
    }
};

TEST_P(MainLoopDeath, AnExceptionInATicEndsThePassAndTheProcess)
{
    // Four tics a frame (125 ms); the third throws.
    cl_engineFPS.Set("10");
    mTimer.step = 1 / 8.0;
    EXPECT_EXIT(
        {
            StartLoop(GetParam());
            mGame.onTick = [](int32 tic) {
                std::fprintf(stderr, "tic %d\n", tic);
                if (tic == 3) {
                    throw zadException("tic 3 failed");
                }
            };
            mGame.onDraw = [] { std::fprintf(stderr, "drawn\n"); };
            RunPasses(1);
            std::fprintf(stderr, "the pass went on\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "^tic 1\ntic 2\ntic 3\nError - Game thread exception - tic 3 failed\n");
}

INSTANTIATE_TEST_SUITE_P(, MainLoopDeath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Inline"; });

__attribute__((noinline, no_sanitize("undefined"))) void NullWrite()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

TEST_F(MainLoop, ACrashOnTheGameThreadEndsTheProcess)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the crash guard's jump out of its signal handler";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "ThreadSanitizer cannot follow the crash guard's jump out of its signal handler";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Crash_Install();
            StartLoop(true);
            mGame.onTick = [](int32) { NullWrite(); };
            RunPasses(2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), "Game thread crashed, exiting. See CRASHLOG.TXT for information.\n");
    // The crash log lands next to the executable.
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string log(self);
    log = log.substr(0, log.rfind('/') + 1) + "CRASHLOG.TXT";
    EXPECT_EQ(access(log.c_str(), F_OK), 0) << log;
    unlink(log.c_str());
}

// ---- the whole loop -----------------------------------------------------------------------------

// Ends the process from the shutdown path with what the game saw.
class QuitApp final : public zadPlatformApp {
public:
    bool ConfigFileExists(const char* name) override { return configExists; }
    void Shutdown() override
    {
        std::fprintf(stderr, "shutdown ticks=%d draws=%d fps=%s cursor=%d\n", game->ticks.load(), game->draws.load(),
                     cl_engineFPS.GetString(), EngineLocal().m_bShowCursor ? 1 : 0);
        std::_Exit(0);
    }
    RecordingGame* game = nullptr;
    bool configExists = false;
};

TEST_F(MainLoop, RunStartsTheGameAndLoopsUntilTheGameQuits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static QuitApp app;
            app.game = &mGame;
            zadPlatform::cApp = &app;
            v_refresh.Set("32");
            r_gameThreadRenderCommands.Set("0");
            Render_GetCommandList().Init();
            mGame.onTick = [this](int32 tic) {
                if (tic == 1) {
                    std::fprintf(stderr, "started=%d\n", mGame.starts.load());
                }
                if (tic == 5) {
                    EngineLocal().Quit();
                }
            };
            EngineLocal().Run();
        },
        ::testing::ExitedWithCode(0), "started=1\nshutdown ticks=5 draws=4 fps=32 cursor=1\n");
}

TEST_F(MainLoop, TheFrameRateFollowsTheDisplayOnlyOnTheFirstRun)
{
    const struct {
        bool configExists;
        const char* refresh;
        const char* fps;
    } cases[] = {
        {false, "144", "144"},
        {false, "5", "10"},
        {false, "5000", "1920"},
        {true, "144", "32"},
    };
    QuitApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    const std::string savedRefresh = v_refresh.GetString();
    for (const auto& c : cases) {
        cl_engineFPS.Set("32");
        app.configExists = c.configExists;
        v_refresh.Set(c.refresh);
        EngineLocal().InitFrameRateFromDisplay();
        EXPECT_STREQ(cl_engineFPS.GetString(), c.fps) << c.refresh;
    }
    v_refresh.Set(savedRefresh.c_str());
    zadPlatform::cApp = saved;
}

} // namespace
