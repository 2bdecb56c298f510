/*
 * Creates the game's SDL window and, for OpenGL, its context, rebuilds both when a video restart
 * was requested, and wraps SDL's message boxes, clipboard, library loading and paths. InitVideo
 * reads the display settings, lets the command line override them, then tries simpler kinds of
 * window until one opens. Restart only raises a flag; CheckVideoRestart acts on it, and InitVideo
 * clears it. The window, the context and the display index are shared state, and several methods
 * do nothing or return an empty result without a window. Error and Shutdown both end the process
 * and don't return.
 */
#include "platform/sdl/platformAppSDL.h"

#include "core/cvar.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "platform/input.h"
#include "platform/memoryPages.h"
#include "rhi/rhi.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kMessageBufferSize = 4096;

// The buffer shared by Error and MessageBox; each thread has its own.
thread_local char tMessageBuffer[kMessageBufferSize];

// Writes into the calling thread's buffer and cuts text longer than 4095 characters. The next call
// on the same thread overwrites the result, so a pointer to the buffer must not be kept or passed
// in as an argument.
void FormatMessage(const char* fmt, va_list args)
{
    int n = std::vsnprintf(tMessageBuffer, kMessageBufferSize, fmt ? fmt : "", args);
    // A negative result is a formatting failure, after which the buffer's contents can't be relied
    // on, so the message becomes empty.
    if (n < 0) {
        tMessageBuffer[0] = '\0';
    }
    tMessageBuffer[kMessageBufferSize - 1] = '\0';
}

// The comparison is exact and case-sensitive. A family that is neither "opengl" nor "vulkan" gets
// a window without either flag.
bool UsesOpenGL()
{
    const char* family = r_rhirenderfamily.GetString();
    return family && std::strcmp(family, "opengl") == 0;
}

bool UsesVulkan()
{
    const char* family = r_rhirenderfamily.GetString();
    return family && std::strcmp(family, "vulkan") == 0;
}

// A window side from a size setting: one no window can have (below 1, or beyond what SDL makes)
// gives way to the setting's default with a warning, instead of a window that cannot be created.
int32 WindowSide(zadCvar& cvar)
{
    constexpr int32 kLargestWindowSide = 16384;
    const int32 side = cvar.GetInt();
    if (side >= 1 && side <= kLargestWindowSide) {
        return side;
    }
    // The setting itself isn't rewritten: a width of 20000 stays in the cvar and the warning
    // returns at the next InitVideo. 640 serves only a cvar that has no default text.
    const int32 fallback = cvar.defaultValue ? std::atoi(cvar.defaultValue) : 640;
    zadPlatform::cApp->Warning("%s: %d is not a window size; %d is used\n", cvar.name, side, fallback);
    return fallback;
}

void SetCvarInt(zadCvar& cvar, int32 value)
{
    // SetInt writes "%i" and clamps when the cvar has a range.
    cvar.SetInt(value);
}

// The aspect is left out on purpose: candidates arrive with 0 there, while stored entries hold a
// computed value, so comparing it would let duplicates through.
bool SameMode(const zadDisplayMode& a, const zadDisplayMode& b)
{
    return a.width == b.width && a.height == b.height && a.refreshRate == b.refreshRate;
}

void AppendUnique(zadArray<zadDisplayMode>& out, const zadDisplayMode& mode)
{
    for (uint32 i = 0; i < out.Length(); ++i) {
        if (SameMode(out[i], mode)) {
            return;
        }
    }
    // The aspect is computed on a copy, as the input is const. 1920x1080 gives about 1.78; a
    // height of 0 gives 0 instead of a division by zero.
    zadDisplayMode entry = mode;
    entry.aspect = entry.height != 0 ? static_cast<float>(entry.width) / static_cast<float>(entry.height) : 0.0f;
    out.Push(entry);
}
} // namespace

const char* PlatformApp_BuildDate()
{
    return __DATE__;
}

// Puts the configured mode in its sorted place among the display's modes. The list is walked from
// its end because SDL reports the largest modes first, so the output runs from small to large.
// With 1920x1080 and 1280x720 reported and 1600x900 configured, the result is 1280x720, 1600x900,
// 1920x1080.
void PlatformApp_MergeDisplayModes(const zadDisplayMode* modes, int32 count, const zadDisplayMode& configured,
                                   zadArray<zadDisplayMode>& out)
{
    bool configuredAdded = false;
    for (int32 i = count - 1; i >= 0; --i) {
        const zadDisplayMode& m = modes[i];
        // True at the first mode that isn't smaller than the configured one. If that mode equals
        // it, the configured entry goes in first and AppendUnique then drops the mode. When every
        // mode is smaller, the configured one isn't added.
        if (!configuredAdded &&
            ((m.width == configured.width && m.height == configured.height &&
              m.refreshRate >= configured.refreshRate) ||
             (m.width >= configured.width && m.height > configured.height) || m.width > configured.width)) {
            AppendUnique(out, configured);
            configuredAdded = true;
        }
        AppendUnique(out, m);
    }
}

// ---------------------------------------------------------------------------------------------
// Window and video mode

void zadPlatformAppSDL::DestroyWindow()
{
    // The context goes before the window it was made for. Both pointers are cleared, so a second
    // call does nothing and the other methods see that there is no window.
    if (m_glContext) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_glContext));
        m_glContext = nullptr;
    }
    if (m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
}

void zadPlatformAppSDL::Restart()
{
    Print("zadPlatformAppSDL::Restart: Requesting video restart...\n");
    // Only the flag is set, so the caller can go on using the window and the device until
    // CheckVideoRestart runs.
    m_restartRequested = true;
}

void zadPlatformAppSDL::CheckVideoRestart()
{
    if (!m_restartRequested) {
        return;
    }
    const zadVideoDeviceHooks& hooks = PlatformApp_GetVideoDeviceHooks();
    // The device is released while its window still exists and recreated only after InitVideo has
    // made the new one. Either hook may be null.
    if (hooks.releaseDevice) {
        hooks.releaseDevice();
    }
    Print("-----------RESTARTING VIDEO-----------\n");
    DestroyWindow();
    InitVideo();
    if (hooks.recreateDevice) {
        hooks.recreateDevice();
    }
}

// Needs a context and does nothing without one. An interval outside -1..1 becomes 0, so a setting
// of 3 turns vsync off and is written back as 0.
void zadPlatformAppSDL::SetSwapInterval(int32 interval)
{
    if (!m_glContext) {
        return;
    }
    bool store = false;
    if (interval < -1 || interval > 1) {
        interval = 0;
        store = true;
    }
    // -1 asks for adaptive vsync, which some drivers refuse. A refused interval falls back to 0,
    // and the setting is corrected to match. A refusal of 0 itself isn't retried.
    if (SDL_GL_SetSwapInterval(interval) == -1 && interval != 0) {
        SDL_GL_SetSwapInterval(0);
        interval = 0;
        store = true;
    }
    if (store) {
        // The change callback comes back here with an interval that is accepted.
        v_vsync.Set(zadStr::Format("%i", interval));
    }
}

void zadPlatformAppSDL::GetDisplayModes(zadArray<zadDisplayMode>& out)
{
    // SDL returns a negative count on failure; the loop then doesn't run, and nothing is added to
    // the output.
    const int count = SDL_GetNumDisplayModes(m_displayIndex);
    zadArray<zadDisplayMode> modes;
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(m_displayIndex, i, &mode) != 0) {
            continue;
        }
        modes.Push(zadDisplayMode{mode.w, mode.h, mode.refresh_rate, 0.0f});
    }
    const zadDisplayMode configured = {v_width.GetInt(), v_height.GetInt(), v_refresh.GetInt(), 0.0f};
    PlatformApp_MergeDisplayModes(modes.Data(), static_cast<int32>(modes.Length()), configured, out);
}

const char* zadPlatformAppSDL::GetDisplayName(int32 display)
{
    if (display < 0 || display >= m_displayCount) {
        return nullptr;
    }
    return SDL_GetDisplayName(display);
}

// Fills the display settings from the desktop, but only while no config file exists, so saved
// choices are kept. InitVideo must call it after counting the displays and before reading the
// settings.
void zadPlatformAppSDL::SetupFirstTimeResolutionSetting()
{
    if (ConfigFileExists(ZAD_APP_CONFIG_FILE)) {
        return;
    }
    SetCvarInt(v_displaymonitor, 0);
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        Warning("zadSystemSDL::SetupFirstTimeResolutionSetting: %s\n", SDL_GetError());
        return;
    }
    SetCvarInt(v_width, desktop.w);
    SetCvarInt(v_height, desktop.h);
    // SDL reports 0 when the display does not tell its rate (virtual X servers); the setting then
    // keeps its value instead of becoming a rate of 0 Hz.
    if (desktop.refresh_rate > 0) {
        SetCvarInt(v_refresh, desktop.refresh_rate);
    }
    // With two or more displays the game starts as a borderless window, which at this point has
    // the desktop's size.
    if (m_displayCount >= 2) {
        SetCvarInt(v_windowed, 1);
        SetCvarInt(v_borderless, 1);
    }
}

void zadPlatformAppSDL::InitVideo()
{
    zadPlatform::KeepFreedHeapMemory();
    // A video restart comes through here again. SDL counts the initialisations of a subsystem, and
    // SDL_Quit in Shutdown ends it whatever the count.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        Error("Failed to initialize SDL Video: %s", SDL_GetError());
    }
    SDL_ShowCursor(0); // the engine draws its own cursor
    Print("SDL Initialized\n");
    m_displayCount = SDL_GetNumVideoDisplays();
    m_restartRequested = false;

    SetupFirstTimeResolutionSetting();

    m_windowed = v_windowed.GetBool();
    m_width = WindowSide(v_width);
    m_height = WindowSide(v_height);
    m_displayIndex = v_displaymonitor.GetInt();
    // Brings the setting into the range of connected displays: with two displays, 5 becomes 1. A
    // count of 0 or a negative error result leads to display 0.
    if (m_displayIndex >= m_displayCount) {
        m_displayIndex = m_displayCount - 1 > 0 ? m_displayCount - 1 : 0;
    }
    if (m_displayIndex < 0) {
        m_displayIndex = 0;
    }

    // The switches change only this run's members and not the cvars. If both are given, fullscreen
    // wins because it is tested last.
    if (CheckParam("-window")) {
        m_windowed = true;
    }
    if (CheckParam("-fullscreen")) {
        m_windowed = false;
    }

    // CheckParam's result is used as the switch's index in m_argv, with 0 meaning absent; the
    // value is the argument after it. Both sides must be given and be nonzero: "-width 1280" alone
    // leaves height at 0, and the settings stay in force.
    const int32 widthArg = CheckParam("-width");
    const int32 heightArg = CheckParam("-height");
    const int32 width = (widthArg && widthArg + 1 < m_argc) ? std::atoi(m_argv[widthArg + 1]) : 0;
    const int32 height = (heightArg && heightArg + 1 < m_argc) ? std::atoi(m_argv[heightArg + 1]) : 0;
    if (width != 0 && height != 0) {
        m_width = width;
        m_height = height;
    }

    const bool openGL = UsesOpenGL();
    // SDL chooses the pixel format when it creates the window, so these attributes must be set
    // before SDL_CreateWindow. They ask for a 3.2 core context.
    if (openGL) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, 32);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }

    uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_MOUSE_FOCUS;
    if (openGL) {
        flags |= SDL_WINDOW_OPENGL;
    }
    if (UsesVulkan()) {
        flags |= SDL_WINDOW_VULKAN;
    }
    if (!m_windowed) {
        flags |= SDL_WINDOW_FULLSCREEN;
    }
    if (v_borderless.GetBool()) {
        flags |= SDL_WINDOW_BORDERLESS;
    }

    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(m_displayIndex, &current) != 0) {
        std::memset(&current, 0, sizeof(current));
    }
    const zadStr title = zadStr::Format("%s - Version Date: %s", ZAD_APP_PRODUCT, PlatformApp_BuildDate());
    const int position = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(m_displayIndex));
    m_window = SDL_CreateWindow(title.c_str(), position, position, m_width, m_height, flags);
    // The order of the retries matters. The Vulkan flag is removed from flags itself, so the
    // windowed attempt below doesn't ask for it again.
    if (!m_window && (flags & SDL_WINDOW_VULKAN)) {
        // No Vulkan driver: a plain window, on which the Vulkan back end fails and falls back.
        Warning("zadPlatformApp::InitVideo: Unable to create a Vulkan window (%s)\n", SDL_GetError());
        flags &= ~uint32(SDL_WINDOW_VULKAN);
        m_window = SDL_CreateWindow(title.c_str(), position, position, m_width, m_height, flags);
    }
    if (!m_window && (flags & SDL_WINDOW_FULLSCREEN)) {
        Warning("zadPlatformApp::InitVideo: Unable to set fullscreen (%s); trying windowed mode...\n", SDL_GetError());
        SetCvarInt(v_windowed, 1);
        // The fallback size comes from the desktop's current height in integer steps: 1080 gives a
        // height of 1016, then 1016 / 3 = 338 and a width of 338 * 4 = 1352.
        m_height = current.h - 64;
        m_width = (m_height / 3) * 4;
        m_window =
            SDL_CreateWindow(title.c_str(), position, position, m_width, m_height, flags & ~SDL_WINDOW_FULLSCREEN);
    }
    // Error ends the process, so the code below can rely on a valid m_window.
    if (!m_window) {
        Error("zadPlatformApp::InitVideo: Failed to create window (%s)", SDL_GetError());
    }

    SetWindowIcon();

    if (!m_windowed) {
        SDL_DisplayMode wanted;
        // Zeroed fields leave the pixel format open, so SDL matches on size and refresh rate.
        std::memset(&wanted, 0, sizeof(wanted));
        wanted.w = m_width;
        wanted.h = m_height;
        wanted.refresh_rate = v_refresh.GetInt();
        SDL_DisplayMode closest;
        // No mode at least as large as the one asked for: keep the display's current mode.
        if (!SDL_GetClosestDisplayMode(m_displayIndex, &wanted, &closest)) {
            closest = current;
        }
        if (SDL_SetWindowDisplayMode(m_window, &closest) < 0) {
            Error("zadPlatformApp::InitVideo: Failed to set display mode (%s)", SDL_GetError());
        }
    }

    Print("Available video displays: %i\n", m_displayCount);
    const char* displayName = SDL_GetDisplayName(m_displayIndex);
    Print("Display monitor: %s\n", displayName ? displayName : "");

    if (openGL) {
        SDL_GLContext context = SDL_GL_CreateContext(m_window);
        if (!context) {
            const char* error = SDL_GetError();
            // This is the Windows text for error code 0. It would tell the user nothing about the
            // failure, so a general message replaces it.
            if (!error || std::strstr(error, "The operation completed successfully")) {
                error = "An unknown error occurred";
            }
            Error("zadPlatformApp::InitVideo: Failed to create opengl context (%s)", error);
        }
        // SetSwapInterval returns early while m_glContext is null, and SDL applies the interval to
        // the current context, so both steps must come before it.
        m_glContext = context;
        SDL_GL_MakeCurrent(m_window, context);
        SetSwapInterval(v_vsync.GetInt());
    }

    SDL_DisableScreenSaver();

    m_aspect = static_cast<float>(m_width) / static_cast<float>(m_height);
    m_inversePixelCount = 1.0f / (static_cast<float>(m_width) * static_cast<float>(m_height));

    // A restart replaces the window, so capture and focus are updated here, once the new one
    // exists.
    zadPlatform::cInput->UpdateMouseCapture();
    zadPlatform::cInput->UpdateFocus();
    Print("Video Initialized\n");
}

// The engine is shut down while the window and SDL are still there. The base path is SDL's memory
// and is returned with SDL_free before SDL_Quit.
void zadPlatformAppSDL::Shutdown()
{
    m_quitting = true;
    zad::cEngine->Shutdown();
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    if (m_basePath) {
        SDL_free(m_basePath);
        m_basePath = nullptr;
    }
    DestroyWindow();
    Print("Shutting down SDL\n");
    SDL_Quit();
    // _Exit need not write out buffered stdio data, so the streams are flushed and the redirected
    // files closed first; otherwise the last log lines could be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    if (m_stdoutFile) {
        std::fclose(m_stdoutFile);
        m_stdoutFile = nullptr;
    }
    if (m_stderrFile) {
        std::fclose(m_stderrFile);
        m_stderrFile = nullptr;
    }
    // No static destructors run.
    std::_Exit(0);
}

void zadPlatformAppSDL::SwapBuffers()
{
    // Under Vulkan there is no GL context, and the call does nothing.
    if (m_glContext) {
        SDL_GL_SwapWindow(m_window);
    }
}

uint32 zadPlatformAppSDL::GetWindowFlags()
{
    return m_window ? SDL_GetWindowFlags(m_window) : 0;
}

const char* zadPlatformAppSDL::GetWindowTitle()
{
    return m_window ? SDL_GetWindowTitle(m_window) : nullptr;
}

void zadPlatformAppSDL::SetWindowTitle(const char* title)
{
    if (m_window) {
        SDL_SetWindowTitle(m_window, title ? title : "");
    }
}

void zadPlatformAppSDL::SetWindowGrab(bool grab)
{
    if (m_window) {
        SDL_SetWindowGrab(m_window, grab ? SDL_TRUE : SDL_FALSE);
    }
}

// The path is fetched on first use and kept until Shutdown frees it, so callers must not free it.
// If SDL returns null, the next call asks again.
const char* zadPlatformAppSDL::GetBasePath()
{
    if (!m_basePath) {
        m_basePath = SDL_GetBasePath();
    }
    return m_basePath;
}

SDL_Window* zadPlatformAppSDL::GetWindow()
{
    return m_window;
}

// ---------------------------------------------------------------------------------------------
// Errors and message boxes

int32 zadPlatformAppSDL::RunMessageBox(const zadPlatformMessageBox& box, SDL_Window* parent)
{
    // Without a user to answer, the text goes to stderr and the Return key's button counts as
    // pressed, then the Escape key's. For MessageBox this means Yes, id 0. If no button has either
    // flag, the result is -1.
    if (Platform_IsNonInteractive()) {
        std::fprintf(stderr, "%s\n%s\n", box.title ? box.title : "", box.message ? box.message : "");
        std::fflush(stderr);
        for (uint32 wanted : {uint32(PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT),
                              uint32(PLATFORM_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT)}) {
            for (int32 i = 0; i < box.numButtons && box.buttons; ++i) {
                if (box.buttons[i].flags & wanted) {
                    return box.buttons[i].id;
                }
            }
        }
        return -1;
    }
    SDL_MessageBoxData data;
    // Zeroing also leaves the colour scheme null, which gives the system's colours.
    std::memset(&data, 0, sizeof(data));
    // Box and button flags are passed on unconverted, so the PLATFORM_MESSAGEBOX values must equal
    // SDL's.
    data.flags = box.flags;
    data.window = parent;
    data.title = box.title ? box.title : "";
    data.message = box.message ? box.message : "";
    const int32 count = (box.numButtons > 0 && box.buttons) ? box.numButtons : 0;
    SDL_MessageBoxButtonData* buttons = nullptr;
    if (count > 0) {
        // SDL's button records are built from the caller's and must live until SDL_ShowMessageBox
        // returns; they are freed right after it.
        buttons = static_cast<SDL_MessageBoxButtonData*>(
            ZAD_MALLOC(sizeof(SDL_MessageBoxButtonData) * count, zadTaggedMemory::StaticHeap));
        for (int32 i = 0; i < count; ++i) {
            buttons[i].flags = box.buttons[i].flags;
            buttons[i].buttonid = box.buttons[i].id;
            buttons[i].text = box.buttons[i].text ? box.buttons[i].text : "";
        }
    }
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        pressed = -1;
    }
    if (buttons) {
        ZAD_FREE(buttons);
    }
    return pressed;
}

// The text is written to stderr and the log before the box opens, so it survives even if the box
// can't be shown. It also works before a window exists, with a null parent.
void zadPlatformAppSDL::Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatMessage(fmt, args);
    va_end(args);
    std::fprintf(stderr, "Error - %s\n", tMessageBuffer);
    std::fflush(stderr);
    LogOutput(tMessageBuffer);
    std::fflush(stdout);
    // A grabbed window would hold the mouse and keep the user from reaching the box.
    if (m_window) {
        SDL_SetWindowGrab(m_window, SDL_FALSE);
    }
    static const zadPlatformMessageBoxButton kOk[1] = {{PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "OK"}};
    const zadPlatformMessageBox box = {PLATFORM_MESSAGEBOX_ERROR, "Error", tMessageBuffer, 1, kOk};
    RunMessageBox(box, m_window);
    TerminateProcess();
    std::_Exit(kFatalExitCode);
}

// Returns the pressed button's id: 0 for Yes, 1 for No, and -1 when the box fails or is closed
// without a choice. Testing the result as a truth value therefore reads backwards.
int32 zadPlatformAppSDL::MessageBox(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatMessage(fmt, args);
    va_end(args);
    std::fprintf(stderr, "Info - %s\n", tMessageBuffer);
    std::fflush(stderr);
    LogOutput(tMessageBuffer);
    static const zadPlatformMessageBoxButton kButtons[2] = {{0, 1, "No"},
                                                            {PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"}};
    const zadPlatformMessageBox box = {PLATFORM_MESSAGEBOX_INFORMATION, "Info", tMessageBuffer, 2, kButtons};
    return RunMessageBox(box, nullptr);
}

int32 zadPlatformAppSDL::ShowMessageBox(const zadPlatformMessageBox& box)
{
    // -2 means that the box wasn't attempted, because the window or the stderr file isn't there
    // yet. It differs from the -1 of a box without an answer.
    if (!m_window || !m_stderrFile) {
        return -2;
    }
    const char* message = box.message ? box.message : "";
    std::fprintf(stderr, "ShowMessageBox - %s\n", message);
    std::fflush(stderr);
    LogOutput(message);
    return RunMessageBox(box, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Clipboard, libraries, paths

char* zadPlatformAppSDL::GetClipboardText()
{
    // SDL allocates the text, and the caller must release it with SDL_free.
    return SDL_GetClipboardText();
}

void zadPlatformAppSDL::SetClipboardText(const char* text)
{
    SDL_SetClipboardText(text ? text : "");
}

void* zadPlatformAppSDL::LoadLibrary(const char* path)
{
    return path ? SDL_LoadObject(path) : nullptr;
}

void* zadPlatformAppSDL::GetLibraryFunction(void* handle, const char* name)
{
    return (handle && name) ? SDL_LoadFunction(handle, name) : nullptr;
}

void* zadPlatformAppSDL::GetGLProcAddress(const char* name)
{
    // SDL looks the name up in the loaded GL library, so a window with the OpenGL flag must have
    // been created first.
    return name ? SDL_GL_GetProcAddress(name) : nullptr;
}

bool zadPlatformAppSDL::IsWindowGLContextCurrent()
{
    // The splash window's surface is drawn through a context of SDL's own, which can be the
    // current one while the game's window has none.
    return m_window != nullptr && m_glContext != nullptr && SDL_GL_GetCurrentContext() == m_glContext &&
           SDL_GL_GetCurrentWindow() == m_window;
}

void zadPlatformAppSDL::UnloadLibrary(void* handle)
{
    if (handle) {
        SDL_UnloadObject(handle);
    }
}

int32 zadPlatformAppSDL::GetCPUCount()
{
    return SDL_GetCPUCount();
}

// SDL creates the directory if needed and returns allocated text, which is copied into out and
// freed. On failure the base path is used instead, or an empty string if that is missing too. The
// returned reference is out itself.
zadStr& zadPlatformAppSDL::GetPrefPath(zadStr& out, const char* organisation, const char* product)
{
    char* path = SDL_GetPrefPath(organisation, product);
    if (path) {
        out = path;
        SDL_free(path);
        return out;
    }
    const char* base = GetBasePath();
    out = base ? base : "";
    return out;
}

// Ends the process at once with the fatal exit code, without Shutdown's steps: the engine isn't
// stopped, and exit handlers and static destructors don't run.
void zadPlatformAppSDL::TerminateProcess()
{
    std::_Exit(kFatalExitCode);
}
