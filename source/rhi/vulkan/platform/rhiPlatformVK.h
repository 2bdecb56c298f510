// zadVKPlatform: what the Vulkan back end needs of the window system: the instance extensions
// that a window surface needs, and the surface of the game's window. zadVKPlatform::GetInstance
// is the one implementation, zadVKPlatformSDL, which asks SDL (the window carries
// SDL_WINDOW_VULKAN when "vulkan" is the chosen back end). The back end uses the loader it is
// linked with, so loading a library is not needed.
#pragma once

#include "framework/array.h"
#include "framework/nonCopyable.h"

#include <vulkan/vulkan.h>

class zadVKPlatform : public zadNonCopyable {
public:
    virtual ~zadVKPlatform() = default;

    virtual bool LoadLibrary() { return false; }
    virtual bool HasEntryPoints() { return false; }
    virtual void UnloadLibrary() {}
    // Appends the window system's instance extensions and, with vk_enableDebugging,
    // "VK_EXT_debug_report". False (nothing appended) when there is no Vulkan window.
    virtual bool GetInstanceExtensions(zadArray<const char*>& out) { return false; }
    // Creates the window surface; throws zadException when the window system refuses.
    virtual void CreateSurface(VkSurfaceKHR* out, VkInstance instance) {}
    // The window's present size in pixels; false without a window.
    virtual bool GetDrawableSize(int32& width, int32& height) { return false; }

    static zadVKPlatform* GetInstance();
};

class zadVKPlatformSDL final : public zadVKPlatform {
public:
    bool LoadLibrary() override { return true; }
    bool HasEntryPoints() override { return true; }
    void UnloadLibrary() override {}
    bool GetInstanceExtensions(zadArray<const char*>& out) override;
    void CreateSurface(VkSurfaceKHR* out, VkInstance instance) override;
    bool GetDrawableSize(int32& width, int32& height) override;
};
