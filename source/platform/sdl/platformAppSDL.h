// The SDL2 application: the game window and its OpenGL context, the video mode, message boxes,
// clipboard, shared libraries and per-user paths. zadPlatformAppSDLLinux adds what comes from the
// operating system: debugger output, the locale, the native window handle and termination.
#pragma once

#include "platform/platformApp.h"

struct zadCvar;

class zadPlatformAppSDL : public zadPlatformApp {
public:
    constexpr zadPlatformAppSDL() = default;

    void DestroyWindow() override;
    void Restart() override;
    void CheckVideoRestart() override;
    void SetSwapInterval(int32 interval) override;
    void GetDisplayModes(zadArray<zadDisplayMode>& out) override;
    const char* GetDisplayName(int32 display) override;
    void Shutdown() override;
    void InitVideo() override;
    void SwapBuffers() override;
    uint32 GetWindowFlags() override;
    const char* GetWindowTitle() override;
    void SetWindowTitle(const char* title) override;
    void SetWindowGrab(bool grab) override;
    const char* GetBasePath() override;
    ZAD_NORETURN void Error(const char* fmt, ...) override ZAD_PRINTF_FMT(2, 3);
    int32 MessageBox(const char* fmt, ...) override ZAD_PRINTF_FMT(2, 3);
    int32 ShowMessageBox(const zadPlatformMessageBox& box) override;
    char* GetClipboardText() override;
    void SetClipboardText(const char* text) override;
    void* LoadLibrary(const char* path) override;
    void* GetLibraryFunction(void* handle, const char* name) override;
    void* GetGLProcAddress(const char* name) override;
    bool IsWindowGLContextCurrent() override;
    void UnloadLibrary(void* handle) override;
    int32 GetCPUCount() override;
    zadStr& GetPrefPath(zadStr& out, const char* organisation, const char* product) override;
    void TerminateProcess() override;
    SDL_Window* GetWindow() override;
    // Sets the window's icon (the SDL class has none to set).
    virtual void SetWindowIcon() {}

protected:
    // First start without a configuration file: the desktop mode of display 0.
    void SetupFirstTimeResolutionSetting();
    // Shows a message box: under ZAD_NONINTERACTIVE prints its title and text to standard error
    // and answers its default button (the Return button, else the Escape button, else -1).
    int32 RunMessageBox(const zadPlatformMessageBox& box, SDL_Window* parent);
};

class zadPlatformAppSDLLinux : public zadPlatformAppSDL {
public:
    constexpr zadPlatformAppSDLLinux() = default;

    // Standard error too when a debugger is attached, then standard output.
    void OutputDebugText(const char* text) override;
    // Raises SIGTRAP when a debugger is attached.
    void DebugBreak() override;
    // "xx-YY" from LC_ALL, else LANG; "en-US" when neither gives one.
    const char* GetLocale() override;
    // The X11 window id of the window.
    void* GetNativeWindowHandle() override;
    // Ends the process at once with the fatal exit code.
    void TerminateProcess() override;
};

// The video-mode cvars.
extern zadCvar v_width;
extern zadCvar v_height;
extern zadCvar v_windowed;
extern zadCvar v_borderless;
extern zadCvar v_refresh;
extern zadCvar v_vsync;
extern zadCvar v_displaymonitor;
extern zadCvar v_displayrestart;

// Builds the display-mode list from a display's modes (largest first, as SDL lists them) and the
// configured mode: ascending, without duplicates, the configured mode included unless it is
// larger than every mode of the display.
void PlatformApp_MergeDisplayModes(const zadDisplayMode* modes, int32 count, const zadDisplayMode& configured,
                                   zadArray<zadDisplayMode>& out);

// The build date shown in the window title: three-letter month, day and four-digit year.
const char* PlatformApp_BuildDate();
