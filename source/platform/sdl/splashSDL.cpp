// The SDL splash window.
#include "platform/splash.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"

#include <SDL.h>

namespace {
constinit zadPlatformSplashSDL sSplash;

// Whether the package file system can be asked: the engine's own service only once packages
// are mounted (during start-up the splash comes before the file system is set up).
bool PackagesReady()
{
    const zadPakFileLocal* local = dynamic_cast<const zadPakFileLocal*>(zad::cPakFile);
    return local ? local->GetPackages() != nullptr : zad::cPakFile != nullptr;
}

// The picture from the package file system.
SDL_Surface* LoadFromPackages()
{
    if (!PackagesReady()) {
        return nullptr;
    }
    void* data = nullptr;
    int64 length = zad::cPakFile->ReadFile(zadPlatformSplash::kPictureName, &data, &zadTaggedMemory::FileHeap);
    if (length <= 0 || !data || length > 0x7fffffff) {
        if (data) {
            ZAD_FREE(data);
        }
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(length));
    SDL_Surface* picture = stream ? SDL_LoadBMP_RW(stream, 1) : nullptr;
    ZAD_FREE(data);
    return picture;
}

// The picture beside the executable.
SDL_Surface* LoadFromExecutableDirectory()
{
    char* directory = SDL_GetBasePath();
    if (!directory) {
        return nullptr;
    }
    const char* path = zadStr::Format("%s%s", directory, zadPlatformSplash::kPictureName);
    SDL_RWops* stream = SDL_RWFromFile(path, "rb");
    SDL_Surface* picture = stream ? SDL_LoadBMP_RW(stream, 1) : nullptr;
    SDL_free(directory);
    return picture;
}
} // namespace

namespace zadPlatform {
constinit zadPlatformSplash* cSplash = &sSplash;
}

void zadPlatformSplashSDL::Show()
{
    if (m_window) {
        return;
    }
    SDL_Surface* bitmap = LoadFromPackages();
    if (!bitmap) {
        bitmap = LoadFromExecutableDirectory();
    }
    if (!bitmap) {
        return;
    }
    m_window = SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, bitmap->w, bitmap->h,
                                SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    m_windowSurface = m_window ? SDL_GetWindowSurface(m_window) : nullptr;
    if (m_window && m_windowSurface) {
        m_picture = SDL_ConvertSurface(bitmap, m_windowSurface->format, 0);
        if (m_picture) {
            SDL_BlitScaled(m_picture, nullptr, m_windowSurface, nullptr);
        }
        SDL_UpdateWindowSurface(m_window);
    }
    SDL_FreeSurface(bitmap);
}

void zadPlatformSplashSDL::Hide()
{
    if (!m_window) {
        return;
    }
    if (m_picture) {
        SDL_FreeSurface(m_picture);
        m_picture = nullptr;
    }
    // SDL draws the window's surface through a GL context of its own and, when the window goes,
    // leaves no context current on this thread: the game's context is made current again.
    SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext glContext = SDL_GL_GetCurrentContext();
    SDL_DestroyWindow(m_window);
    if (glContext != nullptr && glWindow != nullptr && glWindow != m_window) {
        SDL_GL_MakeCurrent(glWindow, glContext);
    }
    m_window = nullptr;
    m_windowSurface = nullptr;
}

bool zadPlatformSplashSDL::IsShown()
{
    return m_window != nullptr;
}
