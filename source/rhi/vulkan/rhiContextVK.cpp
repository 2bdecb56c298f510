// The Vulkan context: instance, debug report, devices, swap chain, and the back end's factory.
#include "rhi/vulkan/rhiContextVK.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/platform/rhiPlatformVK.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

// Brings the Vulkan back end up and takes it down around one context object. Init works in a fixed
// order: leftovers, instance, debug callback, physical devices, the first device opened, swap
// chain, then the strings and limits read from its properties. Shutdown releases what depends on
// the device before the device, and the instance last, and it resets what it releases so that it
// can also follow a start that stopped halfway. Validation messages arrive through a callback that
// shares an atomic counter with RHIVK_GetValidationMessageCount.
ZAD_CVAR_DEFINE(vk_enableDebugging, "vk_enableDebugging", "0",
                "Enables layer validation and debug outputs (requires a restart)", CVF_BOOL | CVF_ARCHIVE);

namespace {

PFN_vkCreateDebugReportCallbackEXT sCreateDebugReportCallback = nullptr;
PFN_vkDestroyDebugReportCallbackEXT sDestroyDebugReportCallback = nullptr;
// Atomic because the callback runs on whichever thread made the Vulkan call that triggered the
// message.
std::atomic<int32> sValidationMessages{0};
// Set by Init and cleared by Shutdown; RHIVK_GetContext returns it, so callers must expect null
// outside that span.
zadRHIContextVK* sActiveContext = nullptr;

// These two belong to an extension and have to be looked up through the instance, so this runs
// again for every new instance. A pointer can come back null when the extension is not there,
// hence the checks before use.
void VK_LoadInstanceFunctions(VkInstance instance)
{
    sCreateDebugReportCallback = reinterpret_cast<PFN_vkCreateDebugReportCallbackEXT>(
        vkGetInstanceProcAddr(instance, "vkCreateDebugReportCallbackEXT"));
    sDestroyDebugReportCallback = reinterpret_cast<PFN_vkDestroyDebugReportCallbackEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugReportCallbackEXT"));
}

// Builds a prefix from every bit set in flags, counts errors and both kinds of warning, then
// prints by severity, with errors in red. Two bits set at once simply join their texts: error and
// performance give "VK ErrorVK Perf".
VKAPI_ATTR VkBool32 VKAPI_CALL VK_DebugReportCallback(VkDebugReportFlagsEXT flags, VkDebugReportObjectTypeEXT, uint64_t,
                                                      size_t, int32_t code, const char* layerPrefix,
                                                      const char* message, void*)
{
    zadStr prefix;
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) {
        prefix += "VK Error";
    }
    if (flags & VK_DEBUG_REPORT_WARNING_BIT_EXT) {
        prefix += "VK Warning";
    }
    if (flags & VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT) {
        prefix += "VK Perf";
    }
    if (flags & VK_DEBUG_REPORT_INFORMATION_BIT_EXT) {
        prefix += "VK Info";
    }
    if (flags & VK_DEBUG_REPORT_DEBUG_BIT_EXT) {
        prefix += "VK Debug";
    }
    // Null strings are replaced here, since both are formatted with %s and the text is searched
    // with strstr below.
    const char* layer = layerPrefix ? layerPrefix : "";
    const char* text = message ? message : "";
    if (flags & (VK_DEBUG_REPORT_ERROR_BIT_EXT | VK_DEBUG_REPORT_WARNING_BIT_EXT |
                 VK_DEBUG_REPORT_PERFORMANCE_WARNING_BIT_EXT)) {
        sValidationMessages.fetch_add(1);
    }
    if (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) {
        static const uint8 kRed[4] = {0xFF, 0x00, 0x00, 0xFF};
        zadPlatform::cApp->PrintColor(kRed, "%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, code, text);
    } else if (flags & VK_DEBUG_REPORT_WARNING_BIT_EXT) {
        zadPlatform::cApp->Warning("%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, code, text);
    } else {
        zadPlatform::cApp->Print("%s: [%s] Code: %d : %s\n", prefix.c_str(), layer, code, text);
    }
    std::fflush(stderr);
    std::fflush(stdout);
    // VK_TRUE asks the layer to abort the call that raised the message. Only errors do so, and not
    // those whose text names this overlay library.
    return (flags & VK_DEBUG_REPORT_ERROR_BIT_EXT) && std::strstr(text, "SteamOverlayVulkanLayer.dll") == nullptr
               ? VK_TRUE
               : VK_FALSE;
}

// Runs Vulkan's two-call enumeration: fetch is called with null to get the count, then again to
// fill the array. The list can change in between, so VK_INCOMPLETE starts the whole round again.
template <typename T, typename F>
void Enumerate(zadArray<T>& out, F fetch)
{
    VkResult result;
    do {
        uint32 count = 0;
        fetch(&count, static_cast<T*>(nullptr));
        out.Clear();
        for (uint32 i = 0; i < count; ++i) {
            out.Push(T{});
        }
        result = fetch(&count, RHIVK_Data(out));
        // The second call writes back how many entries it filled. If 5 were announced and 4 came,
        // the spare default entry is dropped.
        while (out.Length() > count) {
            out.Pop();
        }
    } while (result == VK_INCOMPLETE);
}

} // namespace

int32 RHIVK_GetValidationMessageCount()
{
    return sValidationMessages.load();
}

zadRHIContextVK* RHIVK_GetContext()
{
    return sActiveContext;
}

zadRHIContextVK::~zadRHIContextVK()
{
    delete m_pSwapChain;
    m_pSwapChain = nullptr;
    DestroyDevices();
}

// Logs the instance extensions and layers found, then leaves the choice to
// RHIVK_SelectInstanceLayers, which gets the layer list and the debugging setting and receives out
// for its result.
void zadRHIContextVK::GetInstanceLayers(zadArray<const char*>& out)
{
    zadArray<VkExtensionProperties> extensions;
    Enumerate(extensions, [](uint32* n, VkExtensionProperties* p) {
        // A null layer name asks for the extensions of the Vulkan implementation itself and of
        // implicitly enabled layers.
        return vkEnumerateInstanceExtensionProperties(nullptr, n, p);
    });
    for (uint32 i = 0; i < extensions.Length(); ++i) {
        zadPlatform::cApp->DevPrint("zadRHIContextVK::GetInstanceLayers: Found instance layer extension %s\n",
                                    extensions[i].extensionName);
    }
    zadArray<VkLayerProperties> layers;
    Enumerate(layers, [](uint32* n, VkLayerProperties* p) { return vkEnumerateInstanceLayerProperties(n, p); });
    for (uint32 i = 0; i < layers.Length(); ++i) {
        zadPlatform::cApp->DevPrint("zadRHIContextVK::GetInstanceLayers: Found global layer extension %s\n",
                                    layers[i].layerName);
    }
    RHIVK_SelectInstanceLayers(RHIVK_Data(layers), layers.Length(), vk_enableDebugging.GetBool(), out);
}

void zadRHIContextVK::CreateInstance()
{
    zadArray<const char*> extensions(64);
    zadArray<const char*> layers(64);
    // A false result ends the start with an exception, before any Vulkan object exists.
    if (!zadVKPlatform::GetInstance()->GetInstanceExtensions(extensions)) {
        throw zadException("zadRHIContextVK::CreateInstance: The window is not a Vulkan window\n");
    }
    GetInstanceLayers(layers);

    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Corvath TQ";
    app.applicationVersion = 0;
    app.pEngineName = "Zad Engine";
    app.engineVersion = 0;
    app.apiVersion = VK_MAKE_VERSION(1, 0, 0);

    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledLayerCount = layers.Length();
    info.ppEnabledLayerNames = RHIVK_Data(layers);
    info.enabledExtensionCount = extensions.Length();
    info.ppEnabledExtensionNames = RHIVK_Data(extensions);
    VK_CHECK_THROW(vkCreateInstance(&info, nullptr, &m_cInstance));
    // Checked only after the instance exists. If this throws, m_cInstance is already set, and the
    // Shutdown at the start of the next Init destroys it.
    if (!zadVKPlatform::GetInstance()->HasEntryPoints()) {
        throw zadException("zadRHIContextVK::CreateInstance: Failed to find all required Vulkan entry points\n");
    }
}

void zadRHIContextVK::Init()
{
    // What an earlier run left (after a failed start) goes first.
    Shutdown();
    // Has to follow Shutdown, which clears this pointer when it refers to the same context.
    sActiveContext = this;
    CreateInstance();
    VK_LoadInstanceFunctions(m_cInstance);

    // The setting is read only at this point, so changing it takes effect at the next Init.
    if (vk_enableDebugging.GetBool() && sCreateDebugReportCallback) {
        VkDebugReportCallbackCreateInfoEXT info = {};
        info.sType = VK_STRUCTURE_TYPE_DEBUG_REPORT_CALLBACK_CREATE_INFO_EXT;
        info.flags = VK_DEBUG_REPORT_ERROR_BIT_EXT | VK_DEBUG_REPORT_WARNING_BIT_EXT | VK_DEBUG_REPORT_DEBUG_BIT_EXT;
        info.pfnCallback = VK_DebugReportCallback;
        VK_CHECK(sCreateDebugReportCallback(m_cInstance, &info, nullptr, &m_cDebugCallback));
    }

    uint32 gpuCount = 0;
    VK_CHECK_THROW(vkEnumeratePhysicalDevices(m_cInstance, &gpuCount, nullptr));
    if (gpuCount < 1) {
        throw zadException("zadRHIContextVK::Init: No Vulkan device was found\n");
    }
    zadArray<VkPhysicalDevice> handles;
    // The array is filled to the announced count first, because Vulkan writes the handles straight
    // into its storage.
    for (uint32 i = 0; i < gpuCount; ++i) {
        handles.Push(VK_NULL_HANDLE);
    }
    VK_CHECK_THROW(vkEnumeratePhysicalDevices(m_cInstance, &gpuCount, RHIVK_Data(handles)));
    for (uint32 i = 0; i < gpuCount; ++i) {
        // Each physical device gets a wrapper, which m_aDevices owns. Only the first is opened
        // below; m_pDevice is a second pointer to it and is never deleted by itself.
        m_aDevices.Push(new zadVKDevice(handles[i]));
    }
    m_pDevice = m_aDevices[0];
    m_pDevice->Create();
    m_pSwapChain = new zadVKSwapChain(m_pDevice, m_cInstance);

    const VkPhysicalDeviceProperties& props = m_pDevice->Properties();
    m_vendor = RHIVK_VendorName(props.vendorID);
    m_renderer = props.deviceName;
    m_version = RHIVK_DriverVersionString(props.driverVersion);
    zadPlatform::cApp->Print("Device Name: %s\n", props.deviceName);
    zadPlatform::cApp->Print("Device Type: %d\n", int32(props.deviceType));
    zadPlatform::cApp->Print("Driver Version: %s\n", m_version.c_str());
    zadPlatform::cApp->Print("Vender: %s\n", m_vendor.c_str());
    m_maxAnisotropy = props.limits.maxSamplerAnisotropy;

    if (RHIVK_IsOldDriver(props.vendorID, props.driverVersion)) {
        const zadStr text = zadStr::Format(
            "Your drivers are out of date and may experience erratic crashes. Please update your drivers to the "
            "latest version\nCurrent version: %s\nRequired version: %d.%d.%d",
            m_version.c_str(), 398, 144, 0);
        const zadPlatformMessageBoxButton button = {0x20, 0, "OK"};
        const zadPlatformMessageBox box = {1, "Out of date drivers detected!", text.c_str(), 1, &button};
        zadPlatform::cApp->ShowMessageBox(box);
    }
    zadPlatform::cApp->Print("Vulkan Initialized\n");
    const char* title = zadPlatform::cApp->GetWindowTitle();
    zadStr newTitle = title ? title : "";
    newTitle += " (Vulkan)";
    zadPlatform::cApp->SetWindowTitle(newTitle.c_str());
    // Set last, so an exception anywhere above leaves the context marked as not initialized.
    m_bInitialized = true;
}

// Deletes every wrapper and nulls m_pDevice too, since it points into the same array.
void zadRHIContextVK::DestroyDevices()
{
    for (uint32 i = 0; i < m_aDevices.Length(); ++i) {
        delete m_aDevices[i];
    }
    m_aDevices.Clear();
    m_pDevice = nullptr;
}

int32 zadRHIContextVK::GetMaxSampleCount()
{
    return m_pDevice != nullptr ? RHIVK_MaxSampleCount(m_pDevice->Properties().limits) : 1;
}

int32 zadRHIContextVK::GetMaxTextureSize()
{
    if (m_pDevice == nullptr) {
        return 0;
    }
    const uint32 largest = m_pDevice->Properties().limits.maxImageDimension2D;
    // The limit is unsigned and the result signed. A device reporting 4294967295 gives 2147483647
    // here instead of a negative size.
    return largest > uint32(std::numeric_limits<int32>::max()) ? std::numeric_limits<int32>::max() : int32(largest);
}

// Can be called with nothing created, as Init does on a first start: null pointers and handles are
// skipped or harmless to delete.
void zadRHIContextVK::Shutdown()
{
    zadRHIStateVK* state = RHIVK_GetState();
    // A start that failed before the device was opened has no device work to wait for, so this
    // whole part is skipped.
    if (m_pDevice != nullptr && m_pDevice->IsCreated()) {
        // Pending work is flushed only when the Vulkan state is the one the RHI currently uses.
        if (state != nullptr && zadRHI::cState == state) {
            state->Flush();
        }
        // The GPU may still be using programs and state resources, so nothing is released before
        // the device is idle.
        m_pDevice->WaitIdle();
        // Programs hold modules, layouts and uniform blocks of this device.
        if (zadRHIShaderManagerVK* shaders = RHIVK_GetShaderManager()) {
            shaders->Shutdown();
        }
        if (state != nullptr) {
            state->ReleaseResources();
        }
    }
    // The swap chain was built on the device, so it goes first.
    delete m_pSwapChain;
    m_pSwapChain = nullptr;
    DestroyDevices();
    // The callback is a child of the instance and must be destroyed before it.
    if (m_cDebugCallback != VK_NULL_HANDLE && sDestroyDebugReportCallback) {
        sDestroyDebugReportCallback(m_cInstance, m_cDebugCallback, nullptr);
    }
    m_cDebugCallback = VK_NULL_HANDLE;
    if (m_cInstance != VK_NULL_HANDLE) {
        vkDestroyInstance(m_cInstance, nullptr);
        m_cInstance = VK_NULL_HANDLE;
    }
    m_bInitialized = false;
    // Another context may have become active meanwhile; its pointer is left alone.
    if (sActiveContext == this) {
        sActiveContext = nullptr;
    }
}

void RHIVK_CreateServices()
{
    // Made once and kept until the process ends, as the other back ends do: render resources that
    // are static objects elsewhere may still ask the services about the device at exit.
    static zadRHIContextVK* const sContext = new zadRHIContextVK();
    static zadRHIShaderManagerVK* const sShaders = new zadRHIShaderManagerVK();
    static zadRHIStateVK* const sState = new zadRHIStateVK();
    // The services are made on the first call only, but the pointers are set on every call, so
    // calling this again makes Vulkan the current back end once more.
    zadRHI::cCtx = sContext;
    zadRHI::cShaders = sShaders;
    zadRHI::cState = sState;
}
