/*
 * Supplies what the SDL application needs from Linux itself: debug text, breakpoints, the locale,
 * the X11 window id and the final exit. Debug output and breakpoints both rest on the TracerPid
 * line of /proc/self/status, the first through a cached answer and the second through a fresh
 * read. The window id needs m_window to be set.
 */
#include "platform/sdl/platformAppSDL.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Whether a debugger (a tracer) is attached to the process.
bool DebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return false;
    }
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

// Asked once: a debugger attached later is not noticed.
bool DebuggerAttachedCached()
{
    // -1 means not asked yet. Threads that arrive together may each read the file, and each stores
    // its own 0 or 1.
    static std::atomic<int> state{-1};
    int known = state.load(std::memory_order_relaxed);
    if (known < 0) {
        known = DebuggerAttached() ? 1 : 0;
        state.store(known, std::memory_order_relaxed);
    }
    return known != 0;
}

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
} // namespace

void zadPlatformAppSDLLinux::OutputDebugText(const char* text)
{
    if (!text) {
        return;
    }
    if (DebuggerAttachedCached()) {
        std::fputs(text, stderr);
    }
    std::fputs(text, stdout);
}

void zadPlatformAppSDLLinux::DebugBreak()
{
    // Read afresh because SIGTRAP ends the process by default, so a debugger that has since
    // detached must not count.
    if (DebuggerAttached()) {
        std::raise(SIGTRAP);
    }
}

const char* zadPlatformAppSDLLinux::GetLocale()
{
    // At most five characters, as "xx-YY".
    thread_local char locale[6];
    const char* names[2] = {std::getenv("LC_ALL"), std::getenv("LANG")};
    for (const char* name : names) {
        if (!name || !name[0]) {
            continue;
        }
        // "en_US.UTF-8", "de_DE@euro" ...; "C" and "POSIX" name no language.
        if (IsLower(name[0]) && IsLower(name[1]) && name[2] == '_' && IsUpper(name[3]) && IsUpper(name[4]) &&
            (name[5] == '\0' || name[5] == '.' || name[5] == '@')) {
            locale[0] = name[0];
            locale[1] = name[1];
            locale[2] = '-';
            locale[3] = name[3];
            locale[4] = name[4];
            locale[5] = '\0';
            return locale;
        }
        // The first non-empty variable decides even when it does not fit: LC_ALL "C" with LANG
        // "fr_FR" gives "en-US", not "fr-FR".
        break;
    }
    return "en-US";
}

void* zadPlatformAppSDLLinux::GetNativeWindowHandle()
{
    SDL_SysWMinfo info;
    SDL_zero(info);
    // SDL checks this version to learn which structure layout the caller has, so it is set before
    // the call.
    info.version.major = 2;
    info.version.minor = 0;
    info.version.patch = 4;
    if (!m_window || !SDL_GetWindowWMInfo(m_window, &info)) {
        Error("zadPlatformAppSDL::GetNativeWindowHandle: Unable to obtain window information\n");
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(info.info.x11.window));
    }
#endif
    return nullptr;
}

void zadPlatformAppSDLLinux::TerminateProcess()
{
    // Runs no atexit handlers and no static destructors.
    std::_Exit(kFatalExitCode);
}
