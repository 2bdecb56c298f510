// The splash window: the picture "splash/splash.bmp" shown in a borderless, centred window of
// its own size while the engine starts.
#pragma once

#include "framework/types.h"

struct SDL_Window;
struct SDL_Surface;

class zadPlatformSplash {
public:
    // The picture's name in the game's files.
    static constexpr const char* kPictureName = "splash/splash.bmp";
    // The largest side of a picture, as for every image the engine reads (zadImage::kMaxSide).
    static constexpr int32 kMaxPictureSide = 16384;

    // Whether a BMP file of size bytes at data may be handed to a picture loader, by the rules
    // the engine's own BMP reader applies: a whole file header and information header ("BM", an
    // information header of at least 40 bytes inside the file), a width and height of 1 to
    // kMaxPictureSide, 1 to 32 bits a pixel, and uncompressed pixel rows the file holds whole (so
    // a header alone never makes the loader allocate a large picture). False with the reason.
    static bool CheckPicture(const uint8* data, uint64 size, const char*& reason);

    constexpr zadPlatformSplash() = default;
    zadPlatformSplash(const zadPlatformSplash&) = delete;
    zadPlatformSplash& operator=(const zadPlatformSplash&) = delete;

    virtual void Show() {}
    virtual void Hide() {}
    virtual bool IsShown() { return true; }

protected:
    // No virtual destructor: the service is a static object that lives until process exit.
    ~zadPlatformSplash() = default;
};

class zadPlatformSplashSDL final : public zadPlatformSplash {
public:
    constexpr zadPlatformSplashSDL() = default;

    // Reads the picture (from the mounted packages, else from the executable's directory) and
    // shows it; nothing when it is missing or unreadable, and a warning naming it when it breaks
    // the rules of CheckPicture.
    void Show() override;
    // Frees the picture and destroys the window.
    void Hide() override;
    // Whether the splash window exists.
    bool IsShown() override;

    SDL_Window* GetWindow() const { return m_window; }

private:
    SDL_Window* m_window = nullptr;
    SDL_Surface* m_windowSurface = nullptr;
    SDL_Surface* m_picture = nullptr; // converted to the window surface's format
};

namespace zadPlatform {
// The splash service. Constant-initialised.
extern zadPlatformSplash* cSplash;
} // namespace zadPlatform
