// Result names, error reports, layout barriers and the back end's pure choice functions.
#include "rhi/vulkan/rhiVK.h"

#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cstring>

// Turns Vulkan results, device facts and image layouts into names, error texts and settings for a
// renderer. Most functions work only on their arguments, so the caller does the Vulkan queries
// first and passes the answers in. Many share one pattern: take the best match on offer, else a
// fallback, while a few report failure or return an undefined format. Both error functions name
// the result and shorten the source path in the same way. The transition at the end is the one
// function that records a command, and it builds its barrier from two lookups by layout that have
// to agree.
zadStr VK_ResultToString(VkResult result)
{
    switch (static_cast<int64>(result)) {
    case 1:
        return "NOT_READY";
    case 2:
        return "TIMEOUT";
    case 3:
        return "EVENT_SET";
    case 4:
        return "EVENT_RESET";
    case 5:
        return "INCOMPLETE";
    case 1000001003:
        return "SUBOPTIMAL_KHR";
    case -1:
        return "ERROR_OUT_OF_HOST_MEMORY";
    case -2:
        return "ERROR_OUT_OF_DEVICE_MEMORY";
    case -3:
        return "ERROR_INITIALIZATION_FAILED";
    case -4:
        return "ERROR_DEVICE_LOST";
    case -5:
        return "ERROR_MEMORY_MAP_FAILED";
    case -6:
        return "ERROR_LAYER_NOT_PRESENT";
    case -7:
        return "ERROR_EXTENSION_NOT_PRESENT";
    case -8:
        return "ERROR_FEATURE_NOT_PRESENT";
    case -9:
        return "ERROR_INCOMPATIBLE_DRIVER";
    case -10:
        return "ERROR_TOO_MANY_OBJECTS";
    case -11:
        return "ERROR_FORMAT_NOT_SUPPORTED";
    case -1000000000:
        return "ERROR_SURFACE_LOST_KHR";
    case -1000000001:
        return "ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case -1000001004:
        return "ERROR_OUT_OF_DATE_KHR";
    case -1000003001:
        return "ERROR_INCOMPATIBLE_DISPLAY_KHR";
    case -1000011001:
        return "ERROR_VALIDATION_FAILED_EXT";
    case -1000012000:
        return "ERROR_INVALID_SHADER_NV";
    default:
        return "UNKNOWN_ERROR";
    }
}

// Returns a pointer into the given string, starting at the last "source/", so the result lives
// only as long as the input. "/home/source/game/source/rhi/a.cpp" gives "source/rhi/a.cpp". A path
// without that text comes back whole, and null gives an empty string that is fit for "%s".
const char* RHIVK_SourcePath(const char* file)
{
    if (file == nullptr) {
        return "";
    }
    const char* found = nullptr;
    // Restarting one character past each hit finds the next one, and the last hit wins.
    for (const char* p = std::strstr(file, "source/"); p; p = std::strstr(p + 1, "source/")) {
        found = p;
    }
    return found ? found : file;
}

void RHIVK_ReportError(const char* title, VkResult result, const char* file, int32 line)
{
    // The string is held in a local so that the pointer from c_str() stays valid during the call
    // below.
    const zadStr name = zadStr::FromUTF8(VK_ResultToString(result).c_str());
    zadPlatform::cApp->Error("%s - %s\nFile: %s\nLine: %i", title, name.c_str(), RHIVK_SourcePath(file), line);
}

// Builds the error for the caller to throw; nothing is thrown or shown here.
zadException RHIVK_MakeError(VkResult result, const char* file, int32 line)
{
    char text[zadException::kMaxMessageLength + 1];
    // snprintf cuts a long text to kMaxMessageLength characters and still ends it with a zero. The
    // temporary name string lives until the call is done.
    std::snprintf(text, sizeof(text), "%s\nFile: %s\nLine: %i", VK_ResultToString(result).c_str(),
                  RHIVK_SourcePath(file), line);
    return zadException(text);
}

// ---- choices --------------------------------------------------------------------------------------

bool RHIVK_ChooseQueueFamilies(const VkQueueFamilyProperties* families, uint32 count, uint32& graphics, uint32& compute,
                               uint32& transfer)
{
    const uint32 kNone = UINT32_MAX;
    graphics = compute = transfer = kNone;
    for (uint32 i = 0; i < count; ++i) {
        const VkQueueFlags flags = families[i].queueFlags;
        if (graphics == kNone && (flags & VK_QUEUE_GRAPHICS_BIT)) {
            graphics = i;
        }
        if (compute == kNone && (flags & VK_QUEUE_COMPUTE_BIT) && !(flags & VK_QUEUE_GRAPHICS_BIT)) {
            compute = i;
        }
        if (transfer == kNone && (flags & VK_QUEUE_TRANSFER_BIT) &&
            !(flags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT))) {
            transfer = i;
        }
    }
    if (graphics == kNone) {
        return false;
    }
    if (compute == kNone) {
        compute = graphics;
    }
    // A graphics family can always do transfers in Vulkan, even where it does not report the
    // transfer bit.
    if (transfer == kNone) {
        transfer = graphics;
    }
    return true;
}

// Takes the first B8G8R8A8_UNORM entry with whatever colour space it carries. On false, out is
// left untouched.
bool RHIVK_ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32 count, VkSurfaceFormatKHR& out)
{
    for (uint32 i = 0; i < count; ++i) {
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM) {
            out = formats[i];
            return true;
        }
    }
    return false;
}

int32 RHIVK_ClampVsync(int32 value)
{
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

// Only a vsync of exactly 1 asks for FIFO; other values take the unsynchronised choice. Mailbox
// wins wherever it stands in the list, then immediate.
VkPresentModeKHR RHIVK_ChoosePresentMode(int32 vsync, const VkPresentModeKHR* modes, uint32 count)
{
    if (vsync == 1) {
        return VK_PRESENT_MODE_FIFO_KHR;
    }
    // Vulkan requires FIFO on every surface that can present, so it holds as the fallback even for
    // an empty list.
    VkPresentModeKHR chosen = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32 i = 0; i < count; ++i) {
        if (modes[i] == VK_PRESENT_MODE_MAILBOX_KHR) {
            return VK_PRESENT_MODE_MAILBOX_KHR;
        }
        if (modes[i] == VK_PRESENT_MODE_IMMEDIATE_KHR) {
            chosen = VK_PRESENT_MODE_IMMEDIATE_KHR;
        }
    }
    return chosen;
}

uint32 RHIVK_ChooseImageCount(const VkSurfaceCapabilitiesKHR& caps)
{
    // One image above the minimum leaves one to draw into while the surface holds its own. A
    // minimum of 2 gives 3, or 2 if the maximum is also 2.
    uint32 count = caps.minImageCount + 1;
    // A maximum of 0 means that the surface sets no upper limit.
    if (caps.maxImageCount != 0 && count > caps.maxImageCount) {
        count = caps.maxImageCount;
    }
    return count;
}

VkExtent2D RHIVK_ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, int32 windowWidth, int32 windowHeight)
{
    VkExtent2D extent = caps.currentExtent;
    // This special value means that the swapchain decides the size, so the window size is used,
    // with at least 1 per axis. A window of 5000 by 0 with limits from 1 to 4096 ends as 4096 by
    // 1.
    if (extent.width == 0xFFFFFFFFu) {
        extent.width = windowWidth > 0 ? uint32(windowWidth) : 1u;
    }
    if (extent.height == 0xFFFFFFFFu) {
        extent.height = windowHeight > 0 ? uint32(windowHeight) : 1u;
    }
    // The limits apply to the surface's own size too. The maximum is checked after the minimum,
    // and a maximum of 0 is taken as no limit.
    extent.width = extent.width < caps.minImageExtent.width ? caps.minImageExtent.width : extent.width;
    extent.height = extent.height < caps.minImageExtent.height ? caps.minImageExtent.height : extent.height;
    if (caps.maxImageExtent.width != 0 && extent.width > caps.maxImageExtent.width) {
        extent.width = caps.maxImageExtent.width;
    }
    if (caps.maxImageExtent.height != 0 && extent.height > caps.maxImageExtent.height) {
        extent.height = caps.maxImageExtent.height;
    }
    return extent;
}

// Appends the wanted extensions that the device offers, in the device's order. A missing one is
// left out without any failure, so the result alone shows what can be enabled.
void RHIVK_SelectDeviceExtensions(const VkExtensionProperties* available, uint32 count, zadArray<const char*>& out)
{
    static const char* const kWanted[] = {"VK_KHR_swapchain", "VK_KHR_sampler_mirror_clamp_to_edge",
                                          "VK_KHR_maintenance1"};
    for (uint32 i = 0; i < count; ++i) {
        for (const char* wanted : kWanted) {
            if (std::strcmp(available[i].extensionName, wanted) == 0) {
                // Pushes the static literal and not the entry's own name, so the pointers stay
                // valid after the available array is gone.
                out.Push(wanted);
                break;
            }
        }
    }
}

// Only pointers are appended, so the window extension strings must outlive the use of out.
void RHIVK_AppendInstanceExtensions(const char* const* windowExtensions, uint32 count, bool debugging,
                                    zadArray<const char*>& out)
{
    for (uint32 i = 0; i < count; ++i) {
        out.Push(windowExtensions[i]);
    }
    if (debugging) {
        out.Push(VK_EXT_DEBUG_REPORT_EXTENSION_NAME);
    }
}

// Adds the layer only when the loader lists it, since instance creation fails on a layer that is
// absent. With debugging off, out stays as it was.
void RHIVK_SelectInstanceLayers(const VkLayerProperties* layers, uint32 count, bool debugging,
                                zadArray<const char*>& out)
{
    // The Khronos layer, not the older "VK_LAYER_LUNARG_standard_validation" meta-layer: that one
    // left the loader and the SDK years ago, and Debian's validation layers ship only this one.
    static const char* const kValidation = "VK_LAYER_KHRONOS_validation";
    if (!debugging) {
        return;
    }
    for (uint32 i = 0; i < count; ++i) {
        if (std::strcmp(layers[i].layerName, kValidation) == 0) {
            out.Push(kValidation);
            return;
        }
    }
}

const char* RHIVK_VendorName(uint32 vendorID)
{
    switch (vendorID) {
    case 0x1002:
        return "ATI Technologies";
    case 0x10DE:
        return "NVIDIA Corporation";
    case 0x1414:
        return "Mesa/Generic";
    case 0x8086:
        return "Intel Corporation";
    default:
        return "Unknown";
    }
}

// Splits the number as Vulkan packs versions: 10 bits, 10 bits, then 12 bits. 4202499 is (1 << 22)
// + (2 << 12) + 3 and gives "1.2.3".
zadStr RHIVK_DriverVersionString(uint32 v)
{
    return zadStr::Format("%d.%d.%d", int32(v >> 22), int32((v >> 12) & 0x3FF), int32(v & 0xFFF));
}

// Compares only the top ten bits, so 397 with any lower part is old and 398 is not. Other vendors
// are never old here.
bool RHIVK_IsOldDriver(uint32 vendorID, uint32 driverVersion)
{
    return vendorID == 0x10DE && (driverVersion >> 22) < 398;
}

// There is no vertical flip: y passes straight through, and with a positive height Vulkan counts
// it down from the top edge.
VkViewport RHIVK_ConvertViewport(int32 x, int32 y, int32 width, int32 height, float minDepth, float maxDepth)
{
    VkViewport viewport;
    viewport.x = float(x);
    viewport.y = float(y);
    viewport.width = float(width);
    viewport.height = float(height);
    viewport.minDepth = minDepth;
    viewport.maxDepth = maxDepth;
    return viewport;
}

// Vulkan rejects negative scissor offsets, so the corner is clamped first and the size is then cut
// to the room left. With a limit of 640, x = 600 and width 100 give a width of 40, and x = 700
// gives offset 640 and width 0.
VkRect2D RHIVK_ConvertScissor(int32 x, int32 y, int32 width, int32 height, uint32 limitWidth, uint32 limitHeight)
{
    const int32 W = int32(limitWidth);
    const int32 H = int32(limitHeight);
    auto clamp = [](int32 v, int32 lo, int32 hi) { return v < lo ? lo : (v > hi ? hi : v); };
    VkRect2D rect;
    const int32 ox = clamp(x, 0, W);
    const int32 top = clamp(y, 0, H);
    rect.offset.x = ox;
    // Width and height stay inside the target from the clamped corner.
    rect.extent.width = uint32(clamp(width, 0, W - ox));
    rect.extent.height = uint32(clamp(height, 0, H - top));
    rect.offset.y = top;
    return rect;
}

// A count is usable only if colour, depth and stencil all support it, hence the AND. The
// single-sample bit is added so that the mask is never empty.
VkSampleCountFlags RHIVK_TargetSampleCounts(const VkPhysicalDeviceLimits& limits)
{
    return (limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts &
            limits.framebufferStencilSampleCounts) |
           VK_SAMPLE_COUNT_1_BIT;
}

int32 RHIVK_MaxSampleCount(const VkPhysicalDeviceLimits& limits)
{
    const VkSampleCountFlags counts = RHIVK_TargetSampleCounts(limits);
    int32 maximum = 1;
    // Each sample bit has the value of its own count, so the bit converts directly to a number.
    // The loop rises, so the last match is the largest: a mask of 7 gives 4.
    for (uint32 bit = VK_SAMPLE_COUNT_2_BIT; bit <= VK_SAMPLE_COUNT_64_BIT; bit <<= 1) {
        if (counts & bit) {
            maximum = int32(bit);
        }
    }
    return maximum;
}

// Rounds up to the nearest supported count, or takes the largest one when none is high enough.
// With 1, 2, 4 and 8 supported, asking for 3 gives 4 and asking for 16 gives 8.
uint32 RHIVK_ChooseSampleCount(uint32 asked, VkSampleCountFlags supported)
{
    if (asked <= 1) {
        return 1;
    }
    uint32 largest = 1;
    for (uint32 bit = VK_SAMPLE_COUNT_2_BIT; bit <= VK_SAMPLE_COUNT_64_BIT; bit <<= 1) {
        if (!(supported & bit)) {
            continue;
        }
        if (bit >= asked) {
            return bit;
        }
        largest = bit;
    }
    return largest;
}

// An image copy cannot mirror, so each row becomes its own region. For height 3, rows 0, 1, 2 go
// to 2, 1, 0. Source and destination must be different images, because overlapping regions are
// undefined in Vulkan. Old entries in out are dropped, and a height of 0 leaves it empty.
void RHIVK_FlipRowCopies(uint32 width, uint32 height, zadArray<VkImageCopy>& out)
{
    out.Clear();
    for (uint32 y = 0; y < height; ++y) {
        VkImageCopy row = {};
        row.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        row.dstSubresource = row.srcSubresource;
        row.srcOffset = {0, int32(y), 0};
        row.dstOffset = {0, int32(height - 1 - y), 0};
        row.extent = {width, 1, 1};
        out.Push(row);
    }
}

namespace {

// Both features must be present in optimal tiling. The table is indexed by the VkFormat value
// itself, so it must reach the highest format asked for.
bool CanSampleAndFill(const VkFormatProperties* properties, VkFormat format)
{
    const VkFormatFeatureFlags need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    return (properties[format].optimalTilingFeatures & need) == need;
}

// Any feature at all counts as support; this does not test for a particular use.
bool HasAnyFeature(const VkFormatProperties* properties, VkFormat format)
{
    const VkFormatProperties& p = properties[format];
    return p.linearTilingFeatures != 0 || p.optimalTilingFeatures != 0 || p.bufferFeatures != 0;
}

} // namespace

// Maps an RPF_ value to a format the device can use. The table p must be filled up to
// VK_FORMAT_D32_SFLOAT_S8_UINT, the highest index read here. Formats without an alternative are
// returned unchecked, and an unknown value gives VK_FORMAT_UNDEFINED.
VkFormat RHIVK_ChooseFormat(int32 rhiFormat, const VkFormatProperties* p)
{
    switch (rhiFormat) {
    case RPF_RGB8:
        if (CanSampleAndFill(p, VK_FORMAT_R8G8B8_UNORM)) {
            return VK_FORMAT_R8G8B8_UNORM;
        }
        if (CanSampleAndFill(p, VK_FORMAT_B8G8R8_UNORM)) {
            return VK_FORMAT_B8G8R8_UNORM;
        }
        // Devices often lack three-byte formats, so the fallback has four channels. Pixel size
        // must be taken from the returned format, since it is now 4 bytes and not 3.
        return VK_FORMAT_R8G8B8A8_UNORM;
    case RPF_RGBA8:
        return HasAnyFeature(p, VK_FORMAT_R8G8B8A8_UNORM) ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_B8G8R8A8_UNORM;
    case RPF_R8:
        return VK_FORMAT_R8_UNORM;
    case RPF_RG8:
        return VK_FORMAT_R8G8_UNORM;
    case RPF_RGBA16F:
        return VK_FORMAT_R16G16B16A16_SFLOAT;
    case RPF_R16F:
        return VK_FORMAT_R16_SFLOAT;
    case RPF_RG16F:
        return VK_FORMAT_R16G16_SFLOAT;
    case RPF_RGBA32F:
        return VK_FORMAT_R32G32B32A32_SFLOAT;
    case RPF_R32F:
        return VK_FORMAT_R32_SFLOAT;
    case RPF_RG32F:
        return VK_FORMAT_R32G32_SFLOAT;
    case RPF_D16:
        return VK_FORMAT_D16_UNORM;
    case RPF_D32F:
        return VK_FORMAT_D32_SFLOAT;
    case RPF_D248:
        // Vulkan guarantees depth-stencil attachment support for at least one of these two
        // formats, so each can stand in for the other.
        return HasAnyFeature(p, VK_FORMAT_D24_UNORM_S8_UINT) ? VK_FORMAT_D24_UNORM_S8_UINT
                                                             : VK_FORMAT_D32_SFLOAT_S8_UINT;
    case RPF_D32F8:
        return HasAnyFeature(p, VK_FORMAT_D32_SFLOAT_S8_UINT) ? VK_FORMAT_D32_SFLOAT_S8_UINT
                                                              : VK_FORMAT_D24_UNORM_S8_UINT;
    default:
        return VK_FORMAT_UNDEFINED;
    }
}

uint32 RHIVK_FormatBytes(VkFormat format)
{
    switch (format) {
    case VK_FORMAT_R8_UNORM:
        return 1;
    case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R16_SFLOAT:
    case VK_FORMAT_D16_UNORM:
        return 2;
    case VK_FORMAT_R8G8B8_UNORM:
    case VK_FORMAT_B8G8R8_UNORM:
        return 3;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
        return 4;
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        // Four bytes of depth plus one of stencil. Copies move the two aspects separately, so use
        // RHIVK_CopyBytes to size them.
        return 5;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
        return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT:
        return 16;
    default:
        return 4;
    }
}

// Gives bytes per texel in a buffer for one aspect, since a buffer copy handles depth and stencil
// apart. D32_SFLOAT_S8_UINT takes 4 for depth and 1 for stencil, never 5.
uint32 RHIVK_CopyBytes(VkFormat format, VkImageAspectFlags aspect)
{
    if (aspect == VK_IMAGE_ASPECT_STENCIL_BIT) {
        return 1;
    }
    switch (format) {
    case VK_FORMAT_D16_UNORM:
        return 2;
    case VK_FORMAT_D32_SFLOAT:
    // The 24-bit depth still fills a whole 32-bit word per texel in the buffer.
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
        return 4;
    default:
        return RHIVK_FormatBytes(format);
    }
}

// ---- barriers -------------------------------------------------------------------------------------

VkAccessFlags RHIVK_LayoutAccessMask(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
        // Leaving this layout discards the contents, so there are no earlier writes to make
        // available.
        return 0;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_ACCESS_SHADER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return VK_ACCESS_TRANSFER_READ_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_ACCESS_TRANSFER_WRITE_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
        // Presentation is ordered by semaphores, not by access masks.
        return 0;
    default:
        ZAD_ASSERT(0);
        return 0;
    }
}

VkPipelineStageFlags RHIVK_LayoutPipelineStage(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
        return VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
        // Depth and stencil can be read or written before or after the fragment shader, so both
        // test stages are needed.
        return VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return VK_PIPELINE_STAGE_TRANSFER_BIT;
    case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR:
        return VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    default:
        ZAD_ASSERT(0);
        // If the assert does not stop the program, the widest stage is used, which waits on more
        // than needed.
        return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    }
}

// Records one barrier, so the command buffer must be in the recording state. oldLayout must be the
// image's real layout, or UNDEFINED if its contents may be lost; newLayout must not be UNDEFINED.
// Going from UNDEFINED to TRANSFER_DST waits on nothing and makes the image ready for transfer
// writes.
void RHIVK_TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout,
                                 VkImageLayout newLayout, const VkImageSubresourceRange& range)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = RHIVK_LayoutAccessMask(oldLayout);
    barrier.dstAccessMask = RHIVK_LayoutAccessMask(newLayout);
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // Both are ignored because the image stays with its queue family; moving it to another would
    // need real indices here.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(commandBuffer, RHIVK_LayoutPipelineStage(oldLayout), RHIVK_LayoutPipelineStage(newLayout), 0,
                         0, nullptr, 0, nullptr, 1, &barrier);
}
