// The platform application: the process's application object. It owns the command line, the
// window and its OpenGL context, the video mode, the per-user folder, the configuration file,
// every line the engine prints, fatal errors and message boxes, and the orderly end of the
// process.
//
// The interface gives each operation a harmless default; the SDL class (platform/sdl/) builds
// the window, and the Linux class on top of it supplies debugger output, the locale, the window
// handle and process termination. The one object, zadPlatform::cApp, is constant-initialised so
// that it exists before any static initialiser runs.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include <cstdarg>
#include <cstdio>

struct SDL_Window;

// One video mode of a display.
struct zadDisplayMode {
    int32 width;
    int32 height;
    int32 refreshRate; // Hz
    float aspect;      // width / height
};

// The broken-down local time of the standard library, plus its asctime text.
struct zadLocalTime {
    int32 second;
    int32 minute;
    int32 hour;
    int32 day;   // day of month
    int32 month; // counted from 0
    int32 year;  // counted from 1900
    zadStr text; // the asctime text
};

// A button of a message box.
struct zadPlatformMessageBoxButton {
    uint32 flags; // 1 = chosen by Return, 2 = chosen by Escape
    int32 id;     // what ShowMessageBox returns when it is pressed
    const char* text;
};

// A message box: flags 0x10 error, 0x40 information.
struct zadPlatformMessageBox {
    uint32 flags;
    const char* title;
    const char* message;
    int32 numButtons;
    const zadPlatformMessageBoxButton* buttons;
};

enum : uint32 {
    PLATFORM_MESSAGEBOX_ERROR = 0x10,
    PLATFORM_MESSAGEBOX_INFORMATION = 0x40,
    PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT = 0x1,
    PLATFORM_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT = 0x2,
};

class zadPlatformApp {
public:
    // Exit code of a fatal error, a crash and an assertion that ends the run.
    static constexpr int kFatalExitCode = 3;

    constexpr zadPlatformApp() = default;
    virtual ~zadPlatformApp() = default;
    zadPlatformApp(const zadPlatformApp&) = delete;
    zadPlatformApp& operator=(const zadPlatformApp&) = delete;

    // Deletes the OpenGL context (if any) and destroys the window.
    virtual void DestroyWindow() {}
    // Requests a video restart; the next CheckVideoRestart performs it.
    virtual void Restart() {}
    // Performs a requested video restart (main thread, once per main-loop pass).
    virtual void CheckVideoRestart() {}
    // -1 adaptive, 0 off, 1 on; a refused interval falls back to 0 and is stored in v_vsync.
    virtual void SetSwapInterval(int32 interval) {}
    // The display's modes, ascending, without duplicates, including the configured mode.
    virtual void GetDisplayModes(zadArray<zadDisplayMode>& out) {}
    // Null when display is out of range.
    virtual const char* GetDisplayName(int32 display) { return nullptr; }
    // Writes the mode chosen in v_displayrestart into v_width, v_height and v_refresh.
    virtual void ApplyDisplayModeCvar();
    // The process's application entry: console, redirected streams, splash, engine, main loop.
    virtual void Main(int32 argc, char** argv);
    // Ends the process after the engine's orderly shutdown (exit code 0). Never returns.
    virtual void Shutdown() {}
    // Creates the window (and the OpenGL context when the OpenGL back end is chosen).
    virtual void InitVideo() {}
    // Whether the OpenGL context InitVideo made for the window is the one current on this thread
    // (false when the window was made for another back end, even if some other context is current).
    virtual bool IsWindowGLContextCurrent() { return false; }
    virtual void SwapBuffers() {}
    // Index (from 1) of the first argument equal to name without regard to case; 0 when absent.
    // An option's value is the next argument.
    virtual int32 CheckParam(const char* name);
    // Configuration files: the per-user folder, then the base path (then the packages).
    virtual bool ConfigFileExists(const char* name);
    // Runs a configuration file's commands now. Refused with a warning naming the file: a name
    // that is absolute or climbs out, a file already being executed (names compared without
    // ASCII case, either separator), nesting deeper than 16 files, and any file past the 256th
    // that one outermost exec runs. A missing file and one that cannot be read are told apart.
    virtual bool ExecConfigFile(const char* name);
    // The text of the configuration file ExecConfigFile would run (same names refused, same
    // search order); false when there is none or it cannot be read.
    bool ReadConfigFile(const char* name, zadStr& out);
    virtual void WriteConfigFile(const char* name);
    virtual const char* GetPlatformName() { return "Standard PC Platform"; }
    virtual uint32 GetWindowFlags() { return 0; }
    virtual const char* GetWindowTitle() { return nullptr; }
    virtual void SetWindowTitle(const char* title) {}
    virtual void SetWindowGrab(bool grab) {}
    // Directory of the executable, ending with a separator.
    virtual const char* GetBasePath() { return nullptr; }

    // Writes the text to the debugger output and standard output.
    virtual void OutputDebugText(const char* text);
    // Takes finished text (never formats it again) and writes it, time-stamped, to the log.
    virtual void LogOutput(const char* text);
    virtual void Print(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    virtual void PrintColor(const uint8 rgba[4], const char* fmt, ...) ZAD_PRINTF_FMT(3, 4);
    virtual void Warning(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    virtual void VWarning(const char* fmt, va_list args);
    virtual void DevPrint(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    // Fatal error: reports the text and ends the process with kFatalExitCode. Never returns.
    ZAD_NORETURN virtual void Error(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    // Information box with Yes (0) and No (1); -1 when closed without a button.
    virtual int32 MessageBox(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    // The pressed button's id; -1 closed without a button; -2 when no box can be shown.
    virtual int32 ShowMessageBox(const zadPlatformMessageBox& box) { return -1; }

    // Clipboard text: the caller frees it with SDL_free (SDL class); null without one.
    virtual char* GetClipboardText() { return nullptr; }
    virtual void SetClipboardText(const char* text) {}
    virtual void* LoadLibrary(const char* path) { return nullptr; }
    virtual void* GetLibraryFunction(void* handle, const char* name) { return nullptr; }
    virtual void* GetGLProcAddress(const char* name) { return nullptr; }
    virtual void UnloadLibrary(void* handle) {}
    virtual void GetLocalTime(zadLocalTime& out);
    virtual void DebugBreak() {}
    virtual int32 GetCPUCount();
    // "xx-YY"; "en-US" by default.
    virtual const char* GetLocale() { return "en-US"; }
    // The native window (an X11 window id on Linux); null without one.
    virtual void* GetNativeWindowHandle() { return nullptr; }
    // The per-user folder of organisation/product, ending with a separator.
    virtual zadStr& GetPrefPath(zadStr& out, const char* organisation, const char* product);
    virtual void TerminateProcess() {}
    virtual void RaiseException(uint32 code);
    virtual SDL_Window* GetWindow() { return nullptr; }
    // Reopen the standard streams on "stdout.txt" / "stderr.txt" in the working directory.
    // The log file is bounded, as a long-running server's is: a line that would take it past
    // m_qwLogFileLimit bytes first moves it to "stdout.1.txt" (replacing the older copy), and
    // the new "stdout.txt" begins with the session's first lines (up to kLogHeadBytes) and a
    // line that says where the lines before it went.
    virtual void RedirectStdout();
    virtual void RedirectStderr();
    static constexpr uint64 kLogFileLimit = uint64(32) << 20;
    static constexpr int32 kLogHeadBytes = 16 << 10;
    static constexpr const char* kLogOlderCopy = "stdout.1.txt";

protected:
    // Moves the full log file aside and begins a new one (LogOutput, holding the log's lock).
    void StartNewLogFile();

public:
    // Colours of the print family.
    static const uint8 kColorWhite[4];
    static const uint8 kColorYellow[4];
    static const uint8 kColorLightGrey[4];

    // The object's state (read by the input layer and the back ends).
    int32 m_width = 0; // client size as created
    int32 m_height = 0;
    int32 m_displayCount = 0; // number of video displays
    int32 m_displayIndex = 0; // display the window is created on
    float m_aspect = 0.0f;    // width / height
    float m_inversePixelCount = 0.0f;
    bool m_windowed = false;      // the window was requested windowed
    bool m_quitting = false;      // set by Shutdown
    FILE* m_stdoutFile = nullptr; // null when not redirected
    uint64 m_qwLogFileLimit = kLogFileLimit;
    FILE* m_stderrFile = nullptr;
    int32 m_argc = 0;
    char** m_argv = nullptr;
    char* m_basePath = nullptr; // cached SDL_GetBasePath
    SDL_Window* m_window = nullptr;
    void* m_glContext = nullptr; // SDL_GLContext, only with the OpenGL back end
    bool m_restartRequested = false;

protected:
    // Shows coloured text on the engine console.
    virtual void ConsoleOutput(const uint8 rgba[4], const char* text);
    // Whether developer prints are shown (cvar developer).
    virtual bool DeveloperEnabled() const;
    // Whether the dedicated console writes to the inherited standard output.
    virtual bool UsesInheritedOutput() const;
};

namespace zadPlatform {
// The application service. Constant-initialised, so it is usable from static initialisers.
extern zadPlatformApp* cApp;
} // namespace zadPlatform

// Whether the process runs without a user (tests and CI set ZAD_NONINTERACTIVE): message boxes
// print their title and text to standard error and take their default answer at once.
bool Platform_IsNonInteractive();

// The window size for scripts ("int VideoWidth(void)", "int VideoHeight(void)").
int32 App_VideoWidth();
int32 App_VideoHeight();

// The folder and file names of the game.
#define ZAD_APP_ORGANISATION "Oxbeam Studios"
#define ZAD_APP_PRODUCT "Corvath TQ"
#define ZAD_APP_CONFIG_FILE "zadengine.cfg"

// Hooks through which the platform application reaches services built above the platform layer.
// Each may be left null; then that step does nothing.
//
// The engine console's output (every line of the print family, in its colour).
typedef void (*zadPlatformConsolePrintFn)(const uint8 rgba[4], const char* text);
void PlatformApp_SetConsolePrint(zadPlatformConsolePrintFn fn);

// Switches the refusal of a configuration file already being executed, and the bound on the
// files one exec may run, on (the default) or off. For benchmarks that compare against the
// executor without them; the nesting depth stays bounded either way.
void PlatformApp_SetExecRepeatChecks(bool on);

// The rendering side of a video restart.
struct zadVideoDeviceHooks {
    // Before the window goes: flush and drop the queued render commands, finish, flush and present
    // the rendering state, release every render resource.
    void (*releaseDevice)();
    // After the new window exists: shut the shader manager and context down, initialise the
    // rendering hardware interface again, restart the renderer.
    void (*recreateDevice)();
};
void PlatformApp_SetVideoDeviceHooks(const zadVideoDeviceHooks& hooks);
const zadVideoDeviceHooks& PlatformApp_GetVideoDeviceHooks();
