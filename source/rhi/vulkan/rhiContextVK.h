// zadRHIContextVK: the Vulkan context. Init creates the instance (with the validation layer and a
// debug-report callback when vk_enableDebugging is on), wraps every physical device, opens the
// first, creates the swap chain, fills the vendor, renderer and version strings and marks the
// window title; Shutdown waits for the device, releases every device object of the state, and
// destroys the swap chain, the devices, the callback and the instance, so a restart starts clean.
//
// RHIVK_CreateServices is the back end's factory: it makes the context, the shader manager and
// the state once per process and points the three service pointers at them.
#pragma once

#include "framework/array.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiVK.h"

class zadRHIContextVK final : public zadRHIContext {
public:
    zadRHIContextVK() = default;
    ~zadRHIContextVK() override;

    void Init() override;
    void Shutdown() override;
    bool SupportsOcclusionQueries() override { return true; }
    bool SupportsFramebufferBlit() override { return true; }
    bool SupportsAnisotropicFiltering() override { return true; }
    bool SupportsUniformBuffers() override { return true; }
    bool DropsOutputsWithoutAttachment() override { return false; }
    // Images keep the RHI's rows bottom row first (only the copy into the swap chain turns the
    // picture over), as OpenGL's do, so full-screen passes take OpenGL's texture rows.
    bool HasBottomLeftOrigin() override { return true; }
    // The largest sample count a multisampled target can have on the device (1 without a device).
    int32 GetMaxSampleCount() override;
    int32 GetMaxTextureSize() override;

    VkInstance GetInstance() const { return m_cInstance; }
    zadVKDevice* GetDevice() const { return m_pDevice; }
    zadVKSwapChain* GetSwapChain() const { return m_pSwapChain; }
    uint32 GetDeviceCount() const { return m_aDevices.Length(); }

private:
    void CreateInstance();
    void GetInstanceLayers(zadArray<const char*>& out);
    void DestroyDevices();

    VkInstance m_cInstance = VK_NULL_HANDLE;
    zadArray<zadVKDevice*> m_aDevices;
    zadVKDevice* m_pDevice = nullptr;
    zadVKSwapChain* m_pSwapChain = nullptr;
    VkDebugReportCallbackEXT m_cDebugCallback = VK_NULL_HANDLE;
};

// The context while the Vulkan back end is the one in use; null otherwise.
zadRHIContextVK* RHIVK_GetContext();
// Creates the three services once and sets zadRHI::cCtx, cShaders and cState.
void RHIVK_CreateServices();

// Messages of the validation layer since start-up: errors, warnings and performance warnings.
int32 RHIVK_GetValidationMessageCount();
