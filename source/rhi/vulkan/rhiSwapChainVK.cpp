// The window's presentation chain and the semaphores that order acquisition, rendering and
// presentation.
#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/platform/rhiPlatformVK.h"
#include "rhi/vulkan/rhiVK.h"

// Owns the window's surface and the swap chain on it, with one image view and two semaphores for
// each chain image. The constructor picks the surface format once; Build then makes the chain and
// its images, both at start and whenever Recreate replaces them. In a frame, AquireNextImage takes
// an image and hands out the semaphore its arrival signals, and Present gives that image back.
// m_iCurrentImage links the two calls: it is -1 while no image is held, and Present then does
// nothing.
extern zadCvar v_vsync;

// ---- semaphores --------------------------------------------------------------------------------------

zadVKSemaphore::zadVKSemaphore(zadVKDevice* device) : m_pDevice(device)
{
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VK_CHECK(vkCreateSemaphore(device->Handle(), &info, nullptr, &m_cSemaphore));
}

zadVKSemaphore::~zadVKSemaphore()
{
    // The handle is queued for deletion instead of destroyed here, because submitted work may
    // still wait on it or signal it.
    if (m_cSemaphore != VK_NULL_HANDLE) {
        m_pDevice->Deletion()->QueueDelete(VKOBJ_SEMAPHORE, uint64(m_cSemaphore));
    }
}

VkSemaphore zadVKSemaphore::Handle() const
{
    ZAD_ASSERT(m_cSemaphore != VK_NULL_HANDLE);
    return m_cSemaphore;
}

// ---- the chain ---------------------------------------------------------------------------------------

zadVKSwapChain::zadVKSwapChain(zadVKDevice* device, VkInstance instance)
    : m_pDevice(device), m_cInstance(instance), m_aImages(64), m_aViews(64), m_aAcquireSemaphores(64),
      m_aPresentSemaphores(64)
{
    // Made ahead of the try block because the handler below destroys the surface.
    zadVKPlatform::GetInstance()->CreateSurface(&m_cSurface, instance);
    try {
        uint32 count = 0;
        VK_CHECK_THROW(vkGetPhysicalDeviceSurfaceFormatsKHR(device->PhysicalHandle(), m_cSurface, &count, nullptr));
        zadArray<VkSurfaceFormatKHR> formats;
        // The first query gives only the count. The array is filled with blank entries so that the
        // second query has that many elements to write into.
        for (uint32 i = 0; i < count; ++i) {
            formats.Push(VkSurfaceFormatKHR{});
        }
        VK_CHECK_THROW(
            vkGetPhysicalDeviceSurfaceFormatsKHR(device->PhysicalHandle(), m_cSurface, &count, RHIVK_Data(formats)));
        VkSurfaceFormatKHR chosen;
        if (!RHIVK_ChooseSurfaceFormat(RHIVK_Data(formats), count, chosen)) {
            throw zadException(zadStr::Format(
                "zadVKSwapChain::zadVKSwapChain: pixel format '%d' is not supported by this swap chain\n",
                int32(VK_FORMAT_B8G8R8A8_UNORM)));
        }
        m_cFormat = chosen.format;
        m_cColorSpace = chosen.colorSpace;
        // The choice needs the surface, and it is made before Build creates a chain on it.
        device->ChoosePresentQueue(m_cSurface);
        Build(VK_NULL_HANDLE);
    } catch (...) {
        // A constructor that throws does not get its destructor run, so whatever Build had made is
        // released here, the chain before the surface it stands on.
        DestroyChain();
        vkDestroySurfaceKHR(m_cInstance, m_cSurface, nullptr);
        m_cSurface = VK_NULL_HANDLE;
        throw;
    }
}

// Makes a chain and appends its views and semaphores to the arrays, so DestroyImages must have
// emptied them first. It throws on failure and leaves what it had made in the members for the
// caller to release. oldSwapChain is handed to Vulkan but not destroyed here.
void zadVKSwapChain::Build(VkSwapchainKHR oldSwapChain)
{
    const VkPhysicalDevice physical = m_pDevice->PhysicalHandle();
    uint32 count = 0;
    VK_CHECK_THROW(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, m_cSurface, &count, nullptr));
    zadArray<VkPresentModeKHR> modes;
    for (uint32 i = 0; i < count; ++i) {
        modes.Push(VK_PRESENT_MODE_FIFO_KHR);
    }
    VK_CHECK_THROW(vkGetPhysicalDeviceSurfacePresentModesKHR(physical, m_cSurface, &count, RHIVK_Data(modes)));

    const int32 asked = v_vsync.GetInt();
    const int32 vsync = RHIVK_ClampVsync(asked);
    // The clamped value is written back so that the variable shows the setting in use.
    if (vsync != asked) {
        v_vsync.SetInt(vsync);
    }
    m_cPresentMode = RHIVK_ChoosePresentMode(vsync, RHIVK_Data(modes), count);

    VkSurfaceCapabilitiesKHR caps;
    VK_CHECK_THROW(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, m_cSurface, &caps));

    VkSwapchainCreateInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = m_cSurface;
    info.minImageCount = RHIVK_ChooseImageCount(caps);
    info.imageFormat = m_cFormat;
    info.imageColorSpace = m_cColorSpace;
    info.imageExtent = RHIVK_ChooseExtent(caps, zadPlatform::cApp->m_width, zadPlatform::cApp->m_height);
    info.imageArrayLayers = 1;
    info.imageUsage =
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    const VkFormatProperties& props = m_pDevice->GetFormatProperties(m_cFormat);
    // Reading from the chain's images is optional, so the usage is asked for only when the format
    // can be a copy or blit source.
    if (props.optimalTilingFeatures & (VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT)) {
        info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    }
    // Drops the usages the surface does not offer; the transfer destination bit stays in whatever
    // the surface reports.
    info.imageUsage &= caps.supportedUsageFlags | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    // Without identity support the surface's current transform is used.
    if (!(caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)) {
        info.preTransform = caps.currentTransform;
    }
    info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                              ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    info.presentMode = m_cPresentMode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = oldSwapChain;
    VK_CHECK_THROW(vkCreateSwapchainKHR(m_pDevice->Handle(), &info, nullptr, &m_cSwapChain));
    // Kept for WindowSizeChanged, which compares the window with the size the chain was made for.
    m_cExtent = info.imageExtent;

    uint32 imageCount = 0;
    // The driver may make more images than minImageCount asked for, say 4 for 3, so the arrays
    // follow this count and not the request.
    VK_CHECK_THROW(vkGetSwapchainImagesKHR(m_pDevice->Handle(), m_cSwapChain, &imageCount, nullptr));
    m_aImages.Clear();
    for (uint32 i = 0; i < imageCount; ++i) {
        m_aImages.Push(VK_NULL_HANDLE);
    }
    VK_CHECK_THROW(vkGetSwapchainImagesKHR(m_pDevice->Handle(), m_cSwapChain, &imageCount, RHIVK_Data(m_aImages)));
    for (uint32 i = 0; i < imageCount; ++i) {
        m_aAcquireSemaphores.Push(new zadVKSemaphore(m_pDevice));
        m_aPresentSemaphores.Push(new zadVKSemaphore(m_pDevice));
        VkImageViewCreateInfo view = {};
        view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        view.image = m_aImages[i];
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = m_cFormat;
        view.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B,
                           VK_COMPONENT_SWIZZLE_A};
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView handle = VK_NULL_HANDLE;
        VK_CHECK_THROW(vkCreateImageView(m_pDevice->Handle(), &view, nullptr, &handle));
        // Stored as soon as it exists, so a failure at a later image leaves no view that
        // DestroyImages cannot find.
        m_aViews.Push(handle);
    }
    m_iCurrentImage = -1;
    // AquireNextImage steps the ring before using it, so with 3 semaphores the order is 1, 2, 0,
    // 1.
    m_dwRingIndex = 0;
    m_dwAcquireCount = 0;
    m_dwPresentCount = 0;
}

// Views are destroyed at once, so the GPU must be done with them; the semaphores' destructors
// queue their handles. The images belong to the chain and are merely forgotten.
void zadVKSwapChain::DestroyImages()
{
    for (uint32 i = 0; i < m_aAcquireSemaphores.Length(); ++i) {
        delete m_aAcquireSemaphores[i];
    }
    for (uint32 i = 0; i < m_aPresentSemaphores.Length(); ++i) {
        delete m_aPresentSemaphores[i];
    }
    m_aAcquireSemaphores.Clear();
    m_aPresentSemaphores.Clear();
    for (uint32 i = 0; i < m_aViews.Length(); ++i) {
        vkDestroyImageView(m_pDevice->Handle(), m_aViews[i], nullptr);
    }
    m_aViews.Clear();
    m_aImages.Clear();
}

void zadVKSwapChain::DestroyChain()
{
    DestroyImages();
    // The handle is still null when Build failed before creating a chain.
    if (m_cSwapChain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(m_pDevice->Handle(), m_cSwapChain, nullptr);
        m_cSwapChain = VK_NULL_HANDLE;
    }
}

zadVKSwapChain::~zadVKSwapChain()
{
    DestroyChain();
    if (m_cSurface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(m_cInstance, m_cSurface, nullptr);
    }
}

void zadVKSwapChain::Recreate()
{
    // The device is idle, so the old chain's images and semaphores are no longer in use.
    m_pDevice->WaitIdle();
    VkSwapchainKHR old = m_cSwapChain;
    // Cleared so that a Build that throws early does not leave the member naming the chain
    // destroyed below.
    m_cSwapChain = VK_NULL_HANDLE;
    DestroyImages();
    try {
        Build(old);
    } catch (const zadException& e) {
        zadPlatform::cApp->Error("zadVKSwapChain::Recreate: %s", e.GetMessage());
    }
    // The old chain has to outlive Build, which passes it to Vulkan as the one being replaced.
    vkDestroySwapchainKHR(m_pDevice->Handle(), old, nullptr);
}

// Answers false when the platform cannot give a drawable size, so no change is reported then.
bool zadVKSwapChain::WindowSizeChanged() const
{
    int32 width = 0, height = 0;
    return zadVKPlatform::GetInstance()->GetDrawableSize(width, height) &&
           (uint32(width) != m_cExtent.width || uint32(height) != m_cExtent.height);
}

VkResult zadVKSwapChain::AquireNextImage(zadVKSemaphore** outSemaphore, uint32* outImageIndex)
{
    const uint32 previousRing = m_dwRingIndex;
    // The image index is known only after the call, so the semaphore comes from a ring and not
    // from the image's own slot.
    m_dwRingIndex = (m_dwRingIndex + 1) % m_aAcquireSemaphores.Length();
    uint32 index = 0;
    const VkResult result =
        vkAcquireNextImageKHR(m_pDevice->Handle(), m_cSwapChain, UINT64_MAX,
                              m_aAcquireSemaphores[m_dwRingIndex]->Handle(), VK_NULL_HANDLE, &index);
    *outImageIndex = 0xFFFFFFFFu;
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_ERROR_SURFACE_LOST_KHR) {
        // No image was acquired and the semaphore will not be signalled, so the ring steps back to
        // offer the same one next time. outSemaphore is left unset and the index stays 0xFFFFFFFF.
        m_dwRingIndex = previousRing;
        m_iCurrentImage = -1;
        return result;
    }
    ++m_dwAcquireCount;
    *outSemaphore = m_aAcquireSemaphores[m_dwRingIndex];
    if (result == VK_ERROR_VALIDATION_FAILED_EXT) {
        zadPlatform::cApp->Error("zadVKSwapChain::AquireNextImage: Failed with validation error\n");
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        VK_ReportError("zadVKSwapChain::AquireNextImage: Error", result);
    }
    m_iCurrentImage = int32(index);
    *outImageIndex = index;
    return VK_SUCCESS;
}

VkResult zadVKSwapChain::Present(zadVKSemaphore* wait, zadVKQueue* queue)
{
    if (m_iCurrentImage < 0) {
        return VK_SUCCESS;
    }
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    VkSemaphore waitHandle = VK_NULL_HANDLE;
    // Without a semaphore the image is presented with no wait for rendering.
    if (wait) {
        waitHandle = wait->Handle();
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &waitHandle;
    }
    const uint32 index = uint32(m_iCurrentImage);
    info.swapchainCount = 1;
    info.pSwapchains = &m_cSwapChain;
    info.pImageIndices = &index;
    const VkResult result = vkQueuePresentKHR(queue->Handle(), &info);
    ++m_dwPresentCount;
    // The image is given back whatever the result.
    m_iCurrentImage = -1;
    // A suboptimal, outdated or lost surface is not reported as an error; the result goes back to
    // the caller, who can rebuild the chain.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR && result != VK_ERROR_OUT_OF_DATE_KHR &&
        result != VK_ERROR_SURFACE_LOST_KHR) {
        VK_ReportError("zadVKSwapChain::Present: Error", result);
    }
    return result;
}
