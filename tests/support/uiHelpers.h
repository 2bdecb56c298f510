// Helpers of the UI tests: a fatal-error hook that throws (so a test sees the toolkit's fatal
// message), a settable millisecond clock, a toolkit started with a small driver of the test's own
// (no engine), and the UI layer started on the recording RHI with a recording application.
#pragma once

#include "game/menu/widgets/menuBox.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "support/recordingApp.h"
#include "support/recordingRHI.h"
#include "ui/toolkit/agGui.h"
#include "ui/ui.h"

#include <stdexcept>
#include <string>

namespace zadTest {

// The toolkit's fatal errors as exceptions carrying the message, for the scope.
struct UIFatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline void ThrowUIFatal(const char* message)
{
    throw UIFatalError(message);
}
class ScopedUIFatalThrows {
public:
    ScopedUIFatalThrows() { AG_SetFatalCallback(ThrowUIFatal); }
    ~ScopedUIFatalThrows() { AG_SetFatalCallback(nullptr); }
    ScopedUIFatalThrows(const ScopedUIFatalThrows&) = delete;
    ScopedUIFatalThrows& operator=(const ScopedUIFatalThrows&) = delete;
};

// A platform timer whose clock the test sets.
class FakeTimer final : public zadPlatformTimer {
public:
    int64 GetMilliseconds() override { return m_now; }
    int64 m_now = 0;
};
class ScopedFakeTimer {
public:
    ScopedFakeTimer() : m_pOld(zadPlatform::cTimer) { zadPlatform::cTimer = &timer; }
    ~ScopedFakeTimer() { zadPlatform::cTimer = m_pOld; }
    ScopedFakeTimer(const ScopedFakeTimer&) = delete;
    ScopedFakeTimer& operator=(const ScopedFakeTimer&) = delete;
    FakeTimer timer;

private:
    zadPlatformTimer* m_pOld;
};

// The UI layer on the recording RHI, a recording application with a window of the given size
// and a fake clock, started with UI_Init and shut down at the end of the scope.
class ScopedUI {
public:
    explicit ScopedUI(int32 width = 1920, int32 height = 1080) : m_pOldApp(zadPlatform::cApp), m_rhiScope(rhi)
    {
        app.m_width = width;
        app.m_height = height;
        rhi.state.SetWindowSize(width, height);
        zadPlatform::cApp = &app;
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        m_bInit = UI_Init();
        rhi.log.Clear();
    }
    ~ScopedUI()
    {
        UI_ShutdownForTests();
        zadPlatform::cApp = m_pOldApp;
    }
    ScopedUI(const ScopedUI&) = delete;
    ScopedUI& operator=(const ScopedUI&) = delete;

    bool Started() const { return m_bInit; }
    // Runs the toolkit's queued window work as a tic does.
    void Tick() { UI_Tick(); }

    RecordingApp app;
    RecordingRHI rhi;
    ScopedFakeTimer clock;

private:
    zadPlatformApp* m_pOldApp;
    ScopedRecordingRHI m_rhiScope;
    bool m_bInit = false;
};

} // namespace zadTest
