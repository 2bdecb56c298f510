// The main loop and the game thread.
//
// The main thread paces frames by cl_engineFPS and turns the elapsed time into fixed game tics at
// cl_engineHZ. Each frame it presents the frame drawn during the previous pass, swaps the render
// command blocks, feeds the queued input events to the console, the UI and the game, and hands
// the frame's tics to the game thread. While the game thread runs the tics and records the
// frame's drawing into the current command block, the main thread executes the commands of the
// previous block and then polls for the end of the game thread's pass, serving its flush
// requests. With r_gameThreadRenderCommands off the game thread's pass runs inline on the main
// thread and the game thread stays idle.
//
// Every clock read goes through zadPlatform::cTimer (seconds for the frame pacing, milliseconds
// for the interpolant bookkeeping), so that the loop can be driven by any clock.
#include "core/engine.h"

#include "audio/audio.h"
#include "core/actions.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/interpolants.h"
#include "core/stats.h"
#include "core/taggedMemory.h"
#include "framework/exception.h"
#include "game/gameLoop.h"
#include "network/network.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/platformConsole.h"
#include "platform/sdl/platformAppSDL.h"
#include "platform/timer.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "social/socialManager.h"
#include "ui/ui.h"

#include <cmath>
#include <cstdio>

namespace {

// The engine group's frame timers.
zadStatPerformanceTimer sGameThreadTime("Game Thread Time", Stat_GetEngineGroup());
zadStatPerformanceTimer sGameThreadStallTime("Game Thread Stall Time", Stat_GetEngineGroup());
zadStatPerformanceTimer sGameDrawTime("Game Draw Time", Stat_GetEngineGroup());
zadStatPerformanceTimer sGameIdleTime("Game Idle Time", Stat_GetEngineGroup());

constexpr uint8 kCursorColour[4] = {255, 255, 255, 255};
constexpr uint32 kClearAll = 7; // colour, depth and stencil

uint64 Milliseconds()
{
    return static_cast<uint64>(zadPlatform::cTimer->GetMilliseconds());
}

// The music follows snd_musicvolume, checked after every drawn frame.
void UpdateMusicVolume()
{
    const float volume = snd_musicvolume.GetFloat();
    if (volume != zad::cMusic->GetVolume()) {
        zad::cMusic->SetVolume(volume);
    }
}

void UpdateSound()
{
    if (zad::cAudio != nullptr) {
        zad::cAudio->Update();
    }
    UpdateMusicVolume();
}

// The frame's drawing: frame begin, the game, the UI, the overlay, frame end.
void DrawFrame()
{
    Engine_BeginFrameCommand();
    zad::cGame->Draw();
    UI_Draw();
    Engine_DrawOverlayCommand();
    Engine_EndFrameCommand();
}

// The thread's quit flag, read under its mutex (a crash sets it on the game thread).
bool IsQuitting(zadWorkThread& thread)
{
    if (thread.m_pMutex == nullptr) {
        return thread.m_bQuit;
    }
    zadScopedLock lock(thread.m_pMutex);
    return thread.m_bQuit;
}

// Every cl_logTics tics the count goes to the log ("Game tic <n>"): something that follows a run
// from outside (the app tests) can wait for the game's own time rather than the wall clock's.
void LogTic(int32 ticCount)
{
    const int32 every = cl_logTics.GetInt();
    if (every > 0 && ticCount % every == 0) {
        // The log only: the console's lines (and the pictures that show them) stay as they were.
        char text[32];
        std::snprintf(text, sizeof(text), "Game tic %d\n", int(ticCount));
        zadPlatform::cApp->LogOutput(text);
    }
}

bool IsCrashed(zadWorkThread& thread)
{
    if (thread.m_pMutex == nullptr) {
        return thread.m_bCrashed;
    }
    zadScopedLock lock(thread.m_pMutex);
    return thread.m_bCrashed;
}

} // namespace

// ---- the game thread ----------------------------------------------------------------------------

zadGameThread::zadGameThread() : m_ticsToRun(1), m_bException(false) {}

zadGameThread::~zadGameThread()
{
    // Run must not be running once this part of the object is gone.
    Stop();
}

int32 zadGameThread::Run()
{
    zadEngineLocal& engine = EngineLocal();
    zadInterpolantManagerLocal& interpolants = InterpolantManagerLocal();
    try {
        sGameThreadTime.Start();
        const bool hadTics = m_ticsToRun >= 1;
        if (hadTics) {
            zad::cNetwork->Update();
        }
        while (m_ticsToRun >= 1) {
            // Start of a tic: last tic time, next tic time and tic length.
            interpolants.BeginTickAt(Milliseconds());
            if (zad::cConsole->IsOpen()) {
                zad::cConsole->Tick();
            }
            zad::cGame->Tick();
            UI_Tick();
            ++engine.m_ticCount;
            LogTic(engine.m_ticCount);
            --m_ticsToRun;
        }
        if (hadTics) {
            zad::cNetwork->Flush();
        }
        sGameThreadTime.Stop();

        sGameDrawTime.Start();
        interpolants.m_drawStart = Milliseconds();
        DrawFrame();
        ++engine.m_drawCount;
        interpolants.m_drawTime = Milliseconds() - interpolants.m_drawStart;
        sGameDrawTime.Stop();

        UpdateSound();
    } catch (const zadException& exception) {
        // The rest of the pass is skipped; the main thread reports it after its wait.
        m_bException = true;
        m_exceptionText = exception.GetMessage();
    }
    return 0;
}

void zadGameThread::RunTics(int32 tics)
{
    if (IsQuitting(*this)) {
        return;
    }
    // The previous pass has ended.
    WaitForDone();
    m_ticsToRun = tics;
    if (Render_GetCommandList().m_bThreaded) {
        // Work pending, done cleared and wake signalled, under the thread's mutex.
        Kick();
    } else {
        Run();
    }
}

void zadGameThread::WaitForFrame()
{
    sGameThreadStallTime.Start();
    zadRenderCommandList& commands = Render_GetCommandList();
    // A busy wait: the game thread's flush requests are served on the first check after they
    // are made.
    while (!IsQuitting(*this)) {
        if (m_pDone == nullptr || m_pDone->Wait(0)) {
            break;
        }
        if (commands.m_bThreaded) {
            commands.ServiceFlushRequest();
        }
    }
    sGameThreadStallTime.Stop();
}

// ---- the main loop ------------------------------------------------------------------------------

void zadEngineLocal::Run()
{
    SetCursorTexture(GetDefaultCursorTexture(), m_cursorHotspotX, m_cursorHotspotY);
    m_bShowCursor = true;
    InitFrameRateFromDisplay();
    zad::cGame->Start();

    m_frameAccumulator = 0.0;
    m_previousTime = zadPlatform::cTimer->GetSeconds();
    m_gameThread.Start("game_thread");

    for (;;) {
        RunPass();
    }
}

void zadEngineLocal::RunPass()
{
    zad::cSocial->Update();
    zadPlatform::cApp->CheckVideoRestart();

    const double now = zadPlatform::cTimer->GetSeconds();
    m_frameAccumulator += now - m_previousTime;
    if (m_frameAccumulator < 1.0 / cl_engineFPS.GetFloat()) {
        if (!cl_engineNoSleep.GetBool()) {
            zadPlatform::cTimer->Sleep(0);
        }
        m_previousTime = now;
        return;
    }

    // A frame.
    m_frameTime = m_frameAccumulator;
    if (m_frameTime < 0.0) {
        m_frameTime = 0.0;
    } else if (m_frameTime > 1.0) {
        m_frameTime = 1.0;
    }
    m_fps = static_cast<int32>(std::ceil(1000.0f / static_cast<float>(m_frameTime * 1000.0)));
    m_elapsedMS += static_cast<int32>(m_frameAccumulator * 1000.0);

    int32 tics = ComputeTics();
    if (m_bLimitNextTics) {
        m_bLimitNextTics = false;
        if (tics > 1) {
            tics = 1;
        }
    }

    zadRHI::cState->Present();
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.SwapFrameData();
    Render_PostFrame();

    sGameIdleTime.Start();
    // Every frame serves the window, the console and the signals, whether or not a tic runs.
    zadPlatform::cInput->PollEvents();
    Engine_DispatchInputEvents();
    m_gameThread.RunTics(tics);
    sGameIdleTime.Stop();

    commands.ExecuteFrame();
    m_gameThread.WaitForFrame();

    if (IsCrashed(m_gameThread)) {
        zadPlatform::cApp->Error("Game thread crashed, exiting. See CRASHLOG.TXT for information.\n");
    }
    if (m_gameThread.m_bException) {
        m_gameThread.Stop();
        zadPlatform::cApp->Error("Game thread exception - %s\n", m_gameThread.m_exceptionText.c_str());
    }

    PurgeAutoHeap();

    m_frameAccumulator = 0.0;
    m_previousTime = now;
}

int32 zadEngineLocal::ComputeTics()
{
    // The cvar reads within its range (a positive rate), and a frame lasts at most a second: a
    // frame holds a bounded number of tics.
    const int32 hz = cl_engineHZ.GetInt();
    const double ticLength = 1000.0 / hz;
    m_ticAccumulator += m_frameTime * 1000.0;
    int32 tics = 0;
    while (m_ticAccumulator >= ticLength) {
        m_ticAccumulator -= ticLength;
        ++tics;
    }
    // Late tics beyond the limit are dropped; their time stays consumed.
    const int32 maxLate = cl_maxlatetics.GetInt();
    if (tics > maxLate) {
        tics = maxLate;
    }
    if (tics < 0) {
        tics = 0;
    }
    InterpolantManagerLocal().SetTickRate(static_cast<float>(hz));
    return tics;
}

void zadEngineLocal::RunSingleFrame()
{
    zadPlatform::cInput->PollEvents();
    Engine_DispatchInputEvents();

    if (zad::cConsole->IsOpen()) {
        zad::cConsole->Tick();
    }
    zad::cGame->Tick();
    UI_Tick();
    ++m_ticCount;
    LogTic(m_ticCount);

    DrawFrame();
    ++m_drawCount;

    UpdateSound();
}

void zadEngineLocal::InitFrameRateFromDisplay()
{
    if (zadPlatform::cApp->ConfigFileExists("zadengine.cfg")) {
        return;
    }
    int32 rate = v_refresh.GetInt();
    if (rate < 10) {
        rate = 10;
    } else if (rate > 1920) {
        rate = 1920;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%i", rate);
    cl_engineFPS.Set(text);
}

double zadEngineLocal::GetTicMilliseconds()
{
    return 1000.0 / cl_engineHZ.GetInt();
}

double zadEngineLocal::GetFrameSeconds()
{
    return 1.0 / cl_engineFPS.GetFloat();
}

void zadEngineLocal::DrawCursor()
{
    if (zadPlatform::cInput->IsControllerActive(-1)) {
        return;
    }
    zadRHITexture* texture = m_cursorTexture.RefType();
    if (texture == nullptr || texture->Get2DTexture() == nullptr) {
        // Between a video restart's release and the new cursor there is nothing to draw.
        return;
    }
    const float x = static_cast<float>(zadPlatform::cInput->m_iMouseX - m_cursorHotspotX);
    const float y = static_cast<float>(zadPlatform::cInput->m_iMouseY - m_cursorHotspotY);
    const float width = static_cast<float>(texture->Get2DTexture()->m_width);
    const float height = static_cast<float>(texture->Get2DTexture()->m_height);

    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    Render_SetOrtho(0.0f, 0.0f, static_cast<float>(viewport->width), static_cast<float>(viewport->height));

    zadRHI::cShaders->BindDefaultShader();
    zadRHI::cState->EnableBlend(true);
    zadRHI::cState->SetBlendFunc(4, 5, 0, 0);
    zadRHI::cState->SetActiveTextureUnit(0);
    zadRHI::cState->BindTexture(texture);

    zadRenderer* renderer = zadRender::cRenderer;
    renderer->AddQuad(x, y, 0.0f, width, height, 0.0f, 0.0f, 1.0f, 1.0f, kCursorColour);
    if (renderer->GetPendingVertexCount() > 0) {
        renderer->DrawTriangles();
    }
}

// ---- input and the frame's render commands ------------------------------------------------------

void Engine_DispatchInputEvents()
{
    zadInputEvent event;
    // After a "screenshot" or "bugit" the rest waits for the frame that is captured.
    while (!EngineLocal().IsScreenshotPending() && zadPlatform::cInput->TakeEvent(event)) {
        // The console never sees a released mouse button.
        if (event.type != IE_MOUSEUP && zad::cConsole->ProcessInput(event)) {
            continue;
        }
        // An event that comes while the UI takes the input is the UI's, also when handling it
        // closes the UI: the key that closes the in-game menu is bound to the command that
        // opens it, and must not reach the game's bindings as well. The game's held actions are
        // let go instead, as for every event the UI takes.
        const bool uiTakesInput = zad::cUIRoot->TakesInput();
        if (UI_IsRunning() && UI_HandleInputEvent(event)) {
            continue;
        }
        if (uiTakesInput) {
            Action_ClearStates();
            continue;
        }
        zad::cGame->ProcessInput(event);
    }
    // A command line typed into the dedicated console runs as a line entered in this console
    // does, here between the game thread's passes; one line a frame, and none while a capture
    // holds back the input.
    if (!EngineLocal().IsScreenshotPending()) {
        const zadStr line = zadPlatform::cConsole->ReadInput();
        if (!line.IsEmpty()) {
            Cmd_Execute(line.c_str(), 0);
        }
    }
}

void Engine_BeginFrameCommand()
{
    Render_GetCommandList().Record([] {
        zadRHI::cState->BeginFrame();
        zadRHI::cState->Clear(kClearAll);
        Render_ClearDebugText();
    });
}

void Engine_DrawOverlayCommand()
{
    Render_GetCommandList().Record([] {
        zad::cConsole->Draw();
        Stat_DrawGroups();
        // "statrhi": the device's counters go onto the debug text, drawn at the frame's end.
        EngineLocal().PrintRHIStats();
        Render_ApplyBrightness();
        zadEngineLocal& engine = EngineLocal();
        if (engine.m_bShowCursor) {
            engine.DrawCursor();
        }
    });
}

void Engine_EndFrameCommand()
{
    // Recorded after the request (input waits while one is pending, so the game thread records
    // while the main thread leaves the flag alone): this frame shows what came before it.
    const bool afterRequest = EngineLocal().IsScreenshotPending();
    Render_GetCommandList().Record([afterRequest] {
        Render_DrawDebugText();
        EngineLocal().TakeDueScreenshot(afterRequest);
        zadRHI::cState->EndFrame();
    });
}
