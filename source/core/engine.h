// The engine object: starts every engine service in a fixed order, runs the main loop with the
// game thread, quits, and shuts the services down in a fixed order. It also writes screenshots
// and bug reports, saves and loads its small state inside save games, keeps the mouse cursor's
// texture and turns fatal game errors into zadException.
//
// The platform application's Main calls Init and then Run; its Shutdown calls Shutdown. The one
// implementation, zadEngineLocal, is reached through zad::cEngine.
#pragma once

#include "core/workThread.h"
#include "framework/refCount.h"
#include "rhi/rhi.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include <atomic>
#include <mutex>

class zadArchive;
class zadRHITexture;

// The game thread "game_thread": runs the frame's tics and records its drawing.
class zadGameThread : public zadWorkThread {
public:
    zadGameThread();
    ~zadGameThread() override;

    // The game thread's pass: the tics, then the frame's drawing. Always 0.
    int32 Run() override;
    // The hand-over as one call: nothing when the thread's quit flag is set.
    void RunTics(int32 tics);
    // The main thread's wait for the end of the game thread's pass.
    void WaitForFrame();

    // Tics the next pass runs; counts down as they run.
    int32 m_ticsToRun;
    // A zadException ended a pass.
    bool m_bException;
    zadStr m_exceptionText;
};

// The engine interface. Every operation has a harmless default so that tests can run the
// platform application with an engine of their own.
class zadEngine {
public:
    constexpr zadEngine() = default;
    virtual ~zadEngine() = default;
    zadEngine(const zadEngine&) = delete;
    zadEngine& operator=(const zadEngine&) = delete;

    // Starts the engine services; the result is the UI layer's start-up result.
    virtual bool Init() { return false; }
    // Stops the services in order.
    virtual void Shutdown() {}
    // The main loop; it does not return once the engine exists.
    virtual void Run() {}
    // Stops the game thread and the game, then ends the run through the platform application.
    virtual void Quit() {}
    virtual void Screenshot() {}
    virtual void BugIt(const zadStr& title) {}
    virtual void SetCursorTexture(zadRHITexture* texture, int32 hotspotX, int32 hotspotY) {}
    virtual void ResetCursor() {}
    virtual void SaveState(zadArchive& out) {}
    // False (with a warning) when the block is not a valid engine state.
    virtual bool LoadState(zadArchive& in) { return false; }
    // One input pass, one tic and one drawn frame on the calling thread (tools).
    virtual void RunSingleFrame() {}
    virtual bool InGameThread() { return false; }
    virtual zadGameThread* GetGameThread() { return nullptr; }
    // Formats the message and throws it as a zadException.
    ZAD_NORETURN virtual void Error(const char* format, ...) ZAD_PRINTF_FMT(2, 3);
    // The next frame runs at most one tic (after a game-state change).
    virtual void LimitCatchUpTics() {}
    // 1000 / cl_engineHZ.
    virtual double GetTicMilliseconds() { return 0.0; }
    // 1 / cl_engineFPS.
    virtual double GetFrameSeconds() { return 0.0; }
};

// The engine object. Its fields are read (and a few written) directly by game, renderer, UI and
// input code.
class zadEngineLocal final : public zadEngine {
public:
    zadEngineLocal();
    ~zadEngineLocal() override;

    bool Init() override;
    void Shutdown() override;
    void Run() override;
    void Quit() override;
    void Screenshot() override;
    void BugIt(const zadStr& title) override;
    void SetCursorTexture(zadRHITexture* texture, int32 hotspotX, int32 hotspotY) override;
    void ResetCursor() override;
    void SaveState(zadArchive& out) override;
    bool LoadState(zadArchive& in) override;
    void RunSingleFrame() override;
    bool InGameThread() override;
    zadGameThread* GetGameThread() override { return &m_gameThread; }
    void LimitCatchUpTics() override { m_bLimitNextTics = true; }
    double GetTicMilliseconds() override;
    double GetFrameSeconds() override;

    // The picture a screenshot request asks for: the window's frame is read and written to the
    // next free "shotNNN" under the base path (the request's own work, done by the frame's end).
    void WriteScreenshot();
    // The picture of a bug report: the window's frame read and written as JPEG to path.
    void WriteBugPicture(const zadStr& path);
    // Whether a requested screenshot or bug-report picture waits for its frame; input events wait
    // with it, so that the commands typed after "screenshot" or "bugit" act after the picture is
    // taken.
    bool IsScreenshotPending() const { return m_bScreenshotPending.load(std::memory_order_acquire); }
    // At the end of drawing a frame (before it is presented): takes the pending pictures when
    // the frame was recorded after their request (recordedAfterRequest).
    void TakeDueScreenshot(bool recordedAfterRequest);

    // Tics for this frame from m_frameTime, limited to cl_maxlatetics.
    int32 ComputeTics();
    // One pass of the main loop (Run repeats it); now is the frame clock in seconds.
    void RunPass();
    // cl_engineFPS from v_refresh when no configuration file exists yet.
    void InitFrameRateFromDisplay();
    // Draws the mouse cursor (overlay pass).
    void DrawCursor();
    // While m_bShowRHIStats is on, prints the rendering state's statistics table and the video
    // memory into the on-screen debug text.
    void PrintRHIStats();
    // The default cursor texture (the renderer's global texture "gfx/cursor.png"): a counted
    // reference for the caller, or null while none exists.
    zadRHITexture* GetDefaultCursorTexture();

    int32 m_fps = 0;
    int32 m_elapsedMS = 0;
    int32 m_reserved0 = 0;
    double m_frameTime = 0.0;
    int32 m_ticCount = 0;
    bool m_bShowCursor = false;
    bool m_bLimitNextTics = false;
    int32 m_cursorHotspotX = 0;
    int32 m_cursorHotspotY = 0;
    int32 m_reserved1 = 0;
    int32 m_reserved2 = 0;
    int32 m_drawCount = 0;
    bool m_bShowRHIStats = false;
    zadRefCountPtr<zadRHITexture> m_cursorTexture; // null when there is no cursor
    zadGameThread m_gameThread;

    // Main-loop state between passes (seconds) and the tic accumulator (milliseconds).
    double m_previousTime = 0.0;
    double m_frameAccumulator = 0.0;
    double m_ticAccumulator = 0.0;

private:
    void OnRenderRestart();
    // Asks the next drawn frame for a screenshot (bugPicture null) or for a bug report's picture
    // written to *bugPicture.
    void RequestPicture(const zadStr* bugPicture);

    // A picture was requested and is not taken yet (set on the main thread, cleared where the
    // frame is drawn, read by the game thread as it records a frame).
    std::atomic<bool> m_bScreenshotPending{false};
    // What the pending request asks for, under m_pictureMutex.
    std::mutex m_pictureMutex;
    bool m_bShotRequested = false;
    zadArray<zadStr> m_aBugPictures{4};

    void OnRenderPostRestart();
};

// The engine object.
zadEngineLocal& EngineLocal();

// Drains the platform input's event queue: console, then UI, then game; then runs a command line
// typed into the dedicated console, when one has ended.
void Engine_DispatchInputEvents();
// The frame's render commands.
void Engine_BeginFrameCommand();
void Engine_DrawOverlayCommand();
void Engine_EndFrameCommand();

struct zadCvar;
extern zadCvar cl_engineFPS;
extern zadCvar cl_engineHZ;
extern zadCvar cl_maxlatetics;
extern zadCvar cl_logTics;
extern zadCvar cl_engineNoSleep;
extern zadCvar cl_saveScreenshotsAsJPEG;

namespace zad {
// The engine service. Constant-initialised, so it is usable from static initialisers: it answers
// with the interface's harmless defaults until the engine object has been constructed, and from
// then on is the engine object (EngineLocal()).
extern zadEngine* cEngine;
} // namespace zad

// The process-wide empty string.
extern const zadStr zadEmptyStr;
