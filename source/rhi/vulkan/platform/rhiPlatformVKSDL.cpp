// The window-system side of the Vulkan back end through SDL2's Vulkan functions.
#include "core/cvar.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/platform/rhiPlatformVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <SDL.h>
#include <SDL_vulkan.h>

zadVKPlatform* zadVKPlatform::GetInstance()
{
    static zadVKPlatformSDL sPlatform;
    return &sPlatform;
}

bool zadVKPlatformSDL::GetInstanceExtensions(zadArray<const char*>& out)
{
    SDL_Window* window = zadPlatform::cApp->GetWindow();
    unsigned int count = 0;
    if (window == nullptr || !SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) {
        return false;
    }
    // SDL's names are constants of its own; the array holds count of them.
    static const char* sNames[16];
    if (count > 16) {
        count = 16;
    }
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, sNames)) {
        return false;
    }
    RHIVK_AppendInstanceExtensions(sNames, count, vk_enableDebugging.GetBool(), out);
    return true;
}

void zadVKPlatformSDL::CreateSurface(VkSurfaceKHR* out, VkInstance instance)
{
    SDL_Window* window = zadPlatform::cApp->GetWindow();
    if (window == nullptr || !SDL_Vulkan_CreateSurface(window, instance, out)) {
        // Part of the swap chain's set-up: the registry falls back to another back end.
        throw zadException(zadStr::Format("zadVKPlatformSDL::CreateSurface: %s\nFile: %s\nLine: %i",
                                          window ? SDL_GetError() : "No window", RHIVK_SourcePath(__FILE__), __LINE__));
    }
}

bool zadVKPlatformSDL::GetDrawableSize(int32& width, int32& height)
{
    SDL_Window* window = zadPlatform::cApp->GetWindow();
    if (window == nullptr) {
        return false;
    }
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    width = w;
    height = h;
    return w > 0 && h > 0;
}
