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
    // shows it; nothing when it is missing or unreadable.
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
