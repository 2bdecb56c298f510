// The Vulkan back end on lavapipe under a private Xvfb, side by side in one run with a bare Vulkan
// program of our own doing the same work in a window of its own:
// - a frame at 640x480 and 1920x1080: ours clears its back-buffer target, copies it into the
//   acquired image and presents; the bare program clears an off-screen image, copies it into the
//   acquired image and presents; "Direct" is the bare program clearing the swap-chain image itself
//   (the cost of the copy);
// - a 256x256 RGBA8 texture upload: ours through Update, the bare program through a staging
//   buffer, one copy and a wait;
// - deferred deletion of 1 000 to 100 000 objects in one frame (per-object time should stay flat),
//   beside destroying the same objects directly.
// Both sides present without vertical sync and without validation.

#include "../tests/support/bareVulkan.h"
#include "../tests/support/vulkanWindow.h"

#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern zadCvar v_vsync;

namespace {

zadTest::VulkanWindow sWindow;
bool sReady = false;

// Brings our back end up at the size (a restart with the window resized when it changes).
bool OurBackend(int32 width, int32 height)
{
    static int32 sWidth = 0, sHeight = 0;
    if (!sReady) {
        v_vsync.Set("0");
        sReady = sWindow.Open(width, height);
        vk_enableDebugging.Set("0");
        if (sReady) {
            sWindow.Restart(); // without the validation layer
        }
        sWidth = width;
        sHeight = height;
    }
    if (sReady && (width != sWidth || height != sHeight)) {
        zadRHI::cCtx->Shutdown();
        SDL_SetWindowSize(zadPlatform::cApp->GetWindow(), width, height);
        SDL_PumpEvents();
        zadRHI::Initialize();
        sWidth = width;
        sHeight = height;
    }
    return sReady;
}

// ---- the bare program -------------------------------------------------------------------------------

class BareVulkan {
public:
    static constexpr uint32 kFrames = 2;

    bool Open(int32 width, int32 height)
    {
        m_window = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        if (!m_window) {
            return false;
        }
        unsigned int count = 0;
        SDL_Vulkan_GetInstanceExtensions(m_window, &count, nullptr);
        std::vector<const char*> extensions(count);
        SDL_Vulkan_GetInstanceExtensions(m_window, &count, extensions.data());
        VkApplicationInfo app = {};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_MAKE_VERSION(1, 0, 0);
        VkInstanceCreateInfo ii = {};
        ii.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        ii.pApplicationInfo = &app;
        ii.enabledExtensionCount = count;
        ii.ppEnabledExtensionNames = extensions.data();
        BARE_CHECK(vkCreateInstance(&ii, nullptr, &m_instance));
        uint32 gpus = 1;
        vkEnumeratePhysicalDevices(m_instance, &gpus, &m_physical);
        SDL_Vulkan_CreateSurface(m_window, m_instance, &m_surface);
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo qi = {};
        qi.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        qi.queueFamilyIndex = 0;
        qi.queueCount = 1;
        qi.pQueuePriorities = &priority;
        const char* swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        VkDeviceCreateInfo di = {};
        di.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        di.queueCreateInfoCount = 1;
        di.pQueueCreateInfos = &qi;
        di.enabledExtensionCount = 1;
        di.ppEnabledExtensionNames = &swapchain;
        BARE_CHECK(vkCreateDevice(m_physical, &di, nullptr, &m_device));
        vkGetDeviceQueue(m_device, 0, 0, &m_queue);

        VkSurfaceCapabilitiesKHR caps;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_physical, m_surface, &caps);
        m_extent = caps.currentExtent;
        uint32 modeCount = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical, m_surface, &modeCount, nullptr);
        std::vector<VkPresentModeKHR> modes(modeCount);
        vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical, m_surface, &modeCount, modes.data());
        VkSwapchainCreateInfoKHR si = {};
        si.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        si.surface = m_surface;
        si.minImageCount = RHIVK_ChooseImageCount(caps);
        si.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
        si.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        si.imageExtent = m_extent;
        si.imageArrayLayers = 1;
        si.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        si.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
        si.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        si.presentMode = RHIVK_ChoosePresentMode(0, modes.data(), modeCount);
        si.clipped = VK_TRUE;
        BARE_CHECK(vkCreateSwapchainKHR(m_device, &si, nullptr, &m_swapchain));
        uint32 images = 0;
        vkGetSwapchainImagesKHR(m_device, m_swapchain, &images, nullptr);
        m_images.resize(images);
        vkGetSwapchainImagesKHR(m_device, m_swapchain, &images, m_images.data());

        VkCommandPoolCreateInfo pi = {};

        pi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        BARE_CHECK(vkCreateCommandPool(m_device, &pi, nullptr, &m_pool));
        VkCommandBufferAllocateInfo ai = {};
        ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        ai.commandPool = m_pool;
        ai.commandBufferCount = kFrames;
        BARE_CHECK(vkAllocateCommandBuffers(m_device, &ai, m_commands));
        for (uint32 i = 0; i < kFrames; ++i) {
            VkFenceCreateInfo fi = {};
            fi.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            BARE_CHECK(vkCreateFence(m_device, &fi, nullptr, &m_fences[i]));
            VkSemaphoreCreateInfo ssi = {};
            ssi.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            BARE_CHECK(vkCreateSemaphore(m_device, &ssi, nullptr, &m_acquired[i]));
            BARE_CHECK(vkCreateSemaphore(m_device, &ssi, nullptr, &m_rendered[i]));
        }
        m_offscreen = CreateImage(m_extent.width, m_extent.height, VK_FORMAT_R8G8B8A8_UNORM,
                                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, m_offscreenMemory);
        m_texture = CreateImage(256, 256, VK_FORMAT_R8G8B8A8_UNORM,
                                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, m_textureMemory);
        VkBufferCreateInfo bi = {};
        bi.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bi.size = 256 * 256 * 4;
        bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        BARE_CHECK(vkCreateBuffer(m_device, &bi, nullptr, &m_staging));
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(m_device, m_staging, &req);
        m_stagingMemory =
            AllocateMemory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkBindBufferMemory(m_device, m_staging, m_stagingMemory, 0);
        vkMapMemory(m_device, m_stagingMemory, 0, VK_WHOLE_SIZE, 0, &m_stagingData);
        return true;
    }

    void Close()
    {
        if (!m_device) {
            return;
        }
        vkDeviceWaitIdle(m_device);
        vkDestroyBuffer(m_device, m_staging, nullptr);
        vkFreeMemory(m_device, m_stagingMemory, nullptr);
        vkDestroyImage(m_device, m_texture, nullptr);
        vkFreeMemory(m_device, m_textureMemory, nullptr);
        vkDestroyImage(m_device, m_offscreen, nullptr);
        vkFreeMemory(m_device, m_offscreenMemory, nullptr);
        for (uint32 i = 0; i < kFrames; ++i) {
            vkDestroyFence(m_device, m_fences[i], nullptr);
            vkDestroySemaphore(m_device, m_acquired[i], nullptr);
            vkDestroySemaphore(m_device, m_rendered[i], nullptr);
        }
        vkDestroyCommandPool(m_device, m_pool, nullptr);
        vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
        vkDestroyDevice(m_device, nullptr);
        vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
        vkDestroyInstance(m_instance, nullptr);
        SDL_DestroyWindow(m_window);
        m_device = VK_NULL_HANDLE;
    }

    // One frame: clear (the off-screen image, or the swap-chain image when direct), copy, present.
    void Frame(bool direct)
    {
        const uint32 f = m_frame++ % kFrames;
        vkWaitForFences(m_device, 1, &m_fences[f], VK_TRUE, UINT64_MAX);
        vkResetFences(m_device, 1, &m_fences[f]);
        uint32 index = 0;
        vkAcquireNextImageKHR(m_device, m_swapchain, UINT64_MAX, m_acquired[f], VK_NULL_HANDLE, &index);
        VkCommandBuffer cb = m_commands[f];
        Begin(cb);
        const VkClearColorValue colour = {{0.25f, 0.5f, 0.75f, 1.0f}};
        const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        Barrier(cb, m_images[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        if (direct) {
            vkCmdClearColorImage(cb, m_images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
        } else {
            Barrier(cb, m_offscreen, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            vkCmdClearColorImage(cb, m_offscreen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
            Barrier(cb, m_offscreen, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
            VkImageCopy region = {};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.dstSubresource = region.srcSubresource;
            region.extent = {m_extent.width, m_extent.height, 1};
            vkCmdCopyImage(cb, m_offscreen, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_images[index],
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        }
        Barrier(cb, m_images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        vkEndCommandBuffer(cb);
        const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        VkSubmitInfo si = {};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &m_acquired[f];
        si.pWaitDstStageMask = &stage;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &m_rendered[f];
        vkQueueSubmit(m_queue, 1, &si, m_fences[f]);
        VkPresentInfoKHR pi = {};
        pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &m_rendered[f];
        pi.swapchainCount = 1;
        pi.pSwapchains = &m_swapchain;
        pi.pImageIndices = &index;
        vkQueuePresentKHR(m_queue, &pi);
    }

    // A 256x256 RGBA8 upload through the staging buffer, waited for.
    void Upload(const void* pixels)
    {
        std::memcpy(m_stagingData, pixels, 256 * 256 * 4);
        const uint32 f = m_frame++ % kFrames;
        vkWaitForFences(m_device, 1, &m_fences[f], VK_TRUE, UINT64_MAX);
        vkResetFences(m_device, 1, &m_fences[f]);
        VkCommandBuffer cb = m_commands[f];
        Begin(cb);
        Barrier(cb, m_texture, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy region = {};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {256, 256, 1};
        vkCmdCopyBufferToImage(cb, m_staging, m_texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        Barrier(cb, m_texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vkEndCommandBuffer(cb);
        VkSubmitInfo si = {};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        vkQueueSubmit(m_queue, 1, &si, m_fences[f]);
        vkWaitForFences(m_device, 1, &m_fences[f], VK_TRUE, UINT64_MAX);
    }

private:
    void Begin(VkCommandBuffer cb)
    {
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo bi = {};
        bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
    }

    static void Barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to)
    {
        RHIVK_TransitionImageLayout(cb, image, from, to, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
    }

    VkDeviceMemory AllocateMemory(const VkMemoryRequirements& req, VkMemoryPropertyFlags flags)
    {
        return zadTest::BareAllocateMemory(m_device, m_physical, req, flags);
    }

    VkImage CreateImage(uint32 width, uint32 height, VkFormat format, VkImageUsageFlags usage, VkDeviceMemory& memory)
    {
        return zadTest::BareCreateImage(m_device, m_physical, width, height, format, usage, memory);
    }

    SDL_Window* m_window = nullptr;
    VkInstance m_instance = VK_NULL_HANDLE;
    VkPhysicalDevice m_physical = VK_NULL_HANDLE;
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    VkExtent2D m_extent = {};
    std::vector<VkImage> m_images;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commands[kFrames] = {};
    VkFence m_fences[kFrames] = {};
    VkSemaphore m_acquired[kFrames] = {};
    VkSemaphore m_rendered[kFrames] = {};
    VkImage m_offscreen = VK_NULL_HANDLE;
    VkDeviceMemory m_offscreenMemory = VK_NULL_HANDLE;
    VkImage m_texture = VK_NULL_HANDLE;
    VkDeviceMemory m_textureMemory = VK_NULL_HANDLE;
    VkBuffer m_staging = VK_NULL_HANDLE;
    VkDeviceMemory m_stagingMemory = VK_NULL_HANDLE;
    void* m_stagingData = nullptr;
    uint32 m_frame = 0;
};

// ---- frames -----------------------------------------------------------------------------------------

void BM_ClearPresent_Ours(benchmark::State& state)
{
    if (!OurBackend(int32(state.range(0)), int32(state.range(1)))) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    zadRHIState* rhi = zadRHI::cState;
    for (auto _ : state) {
        rhi->BeginFrame();
        rhi->SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        rhi->Clear(RCLEAR_COLOR);
        rhi->EndFrame();
        rhi->Present();
    }
    rhi->Finish();
}

void BareFrames(benchmark::State& state, bool direct)
{
    if (!OurBackend(640, 480)) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    BareVulkan bare;
    if (!bare.Open(int32(state.range(0)), int32(state.range(1)))) {
        state.SkipWithError("no bare window");
        return;
    }
    for (auto _ : state) {
        bare.Frame(direct);
    }
    bare.Close();
}

void BM_ClearPresent_Bare(benchmark::State& state)
{
    BareFrames(state, false);
}

void BM_ClearPresent_BareDirect(benchmark::State& state)
{
    BareFrames(state, true);
}

BENCHMARK(BM_ClearPresent_Ours)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearPresent_Bare)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearPresent_BareDirect)->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearPresent_Ours)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearPresent_Bare)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearPresent_BareDirect)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// ---- texture upload ----------------------------------------------------------------------------------

std::vector<uint8> Pixels()
{
    std::vector<uint8> pixels(256 * 256 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8(i * 13);
    }
    return pixels;
}

void BM_TextureUpload_Ours(benchmark::State& state)
{
    if (!OurBackend(640, 480)) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    const std::vector<uint8> pixels = Pixels();
    zadRefCountPtr<zadRHITexture> texture(
        zadRHI::cState->Create2DTexture(pixels.data(), RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 0, 256, 256, 1, 1));
    zadRHI2DTexture* t = texture.RefType()->Get2DTexture();
    for (auto _ : state) {
        t->Update(pixels.data(), 0, 0, 256, 256);
    }
}

void BM_TextureUpload_Bare(benchmark::State& state)
{
    if (!OurBackend(640, 480)) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    BareVulkan bare;
    if (!bare.Open(64, 64)) {
        state.SkipWithError("no bare window");
        return;
    }
    const std::vector<uint8> pixels = Pixels();
    for (auto _ : state) {
        bare.Upload(pixels.data());
    }
    bare.Close();
}

BENCHMARK(BM_TextureUpload_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextureUpload_Bare)->Unit(benchmark::kMicrosecond);

// ---- deferred deletion ---------------------------------------------------------------------------------

// N events created (not timed), then destroyed: ours queues them in one frame and destroys them in
// one pass of the deletion queue; the bare loop destroys them directly (the driver's own cost).
void DeletionRounds(benchmark::State& state, bool queued)
{
    if (!OurBackend(640, 480)) {
        state.SkipWithError("no Vulkan window");
        return;
    }
    zadVKDevice* device = RHIVK_GetDevice();
    const int64 n = state.range(0);
    std::vector<VkEvent> events(static_cast<size_t>(n), VK_NULL_HANDLE);
    for (auto _ : state) {
        state.PauseTiming();
        VkEventCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        for (VkEvent& e : events) {
            vkCreateEvent(device->Handle(), &info, nullptr, &e);
        }
        state.ResumeTiming();
        if (queued) {
            for (VkEvent e : events) {
                device->Deletion()->QueueDelete(VKOBJ_EVENT, uint64(e));
            }
            device->Deletion()->Process(true);
        } else {
            for (VkEvent e : events) {
                vkDestroyEvent(device->Handle(), e, nullptr);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_DeferredDeletion(benchmark::State& state)
{
    DeletionRounds(state, true);
}

void BM_DeferredDeletion_Bare(benchmark::State& state)
{
    DeletionRounds(state, false);
}

BENCHMARK(BM_DeferredDeletion)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeferredDeletion_Bare)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
