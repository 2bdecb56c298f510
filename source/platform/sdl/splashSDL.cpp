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

uint32 Read16(const uint8* p)
{
    return uint32(p[0]) | uint32(p[1]) << 8;
}

uint32 Read32(const uint8* p)
{
    return Read16(p) | Read16(p + 2) << 16;
}

// The picture in size bytes at data, given to SDL's loader only when it keeps the engine's rules.
SDL_Surface* LoadChecked(const uint8* data, uint64 size, const char* name)
{
    const char* reason = nullptr;
    if (!zadPlatformSplash::CheckPicture(data, size, reason)) {
        zadPlatform::cApp->Warning("zadPlatformSplashSDL::Show: %s %s\n", name, reason);
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
    return stream ? SDL_LoadBMP_RW(stream, 1) : nullptr;
}

// The picture from the package file system.
SDL_Surface* LoadFromPackages()
{
    if (!PackagesReady()) {
        return nullptr;
    }
    void* data = nullptr;
    int64 length =
        zad::cPakFile->ReadFile(zadPlatformSplash::kPictureName, &data, &zadTaggedMemory::FileHeap, kPakFileMaxImage);
    if (length <= 0 || !data || length > 0x7fffffff) {
        if (data) {
            ZAD_FREE(data);
        }
        return nullptr;
    }
    SDL_Surface* picture =
        LoadChecked(static_cast<const uint8*>(data), uint64(length), zadPlatformSplash::kPictureName);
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
    const zadStr path = zadStr::Format("%s%s", directory, zadPlatformSplash::kPictureName);
    SDL_free(directory);
    size_t size = 0;
    void* data = SDL_LoadFile(path.c_str(), &size);
    if (!data) {
        return nullptr;
    }
    SDL_Surface* picture = LoadChecked(static_cast<const uint8*>(data), uint64(size), path.c_str());
    SDL_free(data);
    return picture;
}
} // namespace

namespace zadPlatform {
constinit zadPlatformSplash* cSplash = &sSplash;
}

bool zadPlatformSplash::CheckPicture(const uint8* data, uint64 size, const char*& reason)
{
    if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') {
        reason = "is not a bitmap";
        return false;
    }
    const uint32 dataOffset = Read32(data + 10);
    const uint32 infoSize = Read32(data + 14);
    const int64 storedWidth = int32(Read32(data + 18));
    const int64 storedHeight = int32(Read32(data + 22));
    const uint32 bits = Read16(data + 28);
    const uint32 compression = Read32(data + 30);
    if (infoSize < 40 || uint64(infoSize) + 14 > size) {
        reason = "has an information header that does not fit the file";
        return false;
    }
    const int64 width = storedWidth < 0 ? -storedWidth : storedWidth;
    const int64 height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        reason = "has a picture size that cannot be used";
        return false;
    }
    if (bits == 0 || bits > 32 || compression != 0) {
        reason = "has a pixel format that cannot be used";
        return false;
    }
    // Rows are padded to a multiple of 4 bytes.
    const uint64 rowBytes = (uint64(width) * bits + 31) / 32 * 4;
    if (dataOffset < 14 + uint64(infoSize) || dataOffset > size || (size - dataOffset) / rowBytes < uint64(height)) {
        reason = "is shorter than its pixels";
        return false;
    }
    return true;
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
