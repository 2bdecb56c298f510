// ctest-process: shared
// The Vulkan back end's choices and rules that need no device: result names, instance
// extensions and layers, queue families, formats, present modes and image counts from synthetic
// properties, viewport and scissor conversion, the due rules of the deletion queue, the staging
// buffers and the framebuffer sweep, cache keys, the old-driver check, the allocator's choice of
// memory type and the memory-statistics reader.
#include "rhi/vulkan/rhiMemoryStatVK.h"
#include "rhi/vulkan/rhiStateVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(VulkanTables, ResultNames)
{
    // Zero, the success code, has no name of its own and reads as UNKNOWN_ERROR, like -12 and
    // other codes outside the table. The sign is part of the lookup: -1000001004 is
    // ERROR_OUT_OF_DATE_KHR, while 1000001004 is unknown.
    const struct {
        int64 value;
        const char* name;
    } kCases[] = {
        {0, "UNKNOWN_ERROR"},
        {1, "NOT_READY"},
        {2, "TIMEOUT"},
        {5, "INCOMPLETE"},
        {1000001003, "SUBOPTIMAL_KHR"},
        {-1, "ERROR_OUT_OF_HOST_MEMORY"},
        {-9, "ERROR_INCOMPATIBLE_DRIVER"},
        {-11, "ERROR_FORMAT_NOT_SUPPORTED"},
        {-12, "UNKNOWN_ERROR"},
        {-1000000001, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
        {-1000001004, "ERROR_OUT_OF_DATE_KHR"},
        {1000001004, "UNKNOWN_ERROR"},
        {-1000011001, "ERROR_VALIDATION_FAILED_EXT"},
        {-1000012000, "ERROR_INVALID_SHADER_NV"},
    };
    for (const auto& c : kCases) {
        EXPECT_STREQ(VK_ResultToString(VkResult(c.value)).c_str(), c.name) << c.value;
    }
}

TEST(VulkanTables, ErrorTextNamesResultFileAndLine)
{
    // The path is cut so that it begins at the "source/" folder: "/work/x/source/rhi/..." becomes
    // "source/rhi/...". This keeps the message the same whatever folder the tree was built in. A
    // path without that folder, as in the last check, comes back whole.
    const zadException e =
        RHIVK_MakeError(VK_ERROR_INCOMPATIBLE_DRIVER, "/work/x/source/rhi/vulkan/rhiContextVK.cpp", 42);
    EXPECT_STREQ(e.GetMessage(), "ERROR_INCOMPATIBLE_DRIVER\nFile: source/rhi/vulkan/rhiContextVK.cpp\nLine: 42");
    EXPECT_STREQ(RHIVK_SourcePath("elsewhere.cpp"), "elsewhere.cpp");
}

TEST(VulkanTables, InstanceExtensionsAndLayers)
{
    // The function appends to the list and must leave what is already there alone. With one entry
    // put in first, the two window extensions make 3, and debugging adds VK_EXT_debug_report as
    // the fourth, after the window's own.
    const char* const window[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    for (bool debugging : {false, true}) {
        zadArray<const char*> out;
        out.Push("earlier");
        RHIVK_AppendInstanceExtensions(window, 2, debugging, out);
        ASSERT_EQ(out.Length(), debugging ? 4u : 3u);
        EXPECT_STREQ(out[0], "earlier");
        EXPECT_STREQ(out[2], "VK_KHR_xlib_surface");
        if (debugging) {
            EXPECT_STREQ(out[3], "VK_EXT_debug_report");
        }
    }
    // A layer is taken only when debugging is on and the loader lists it. The validation layer
    // stands second, so passing a count of 1 hides it and gives the case of a machine without it:
    // the result is an empty list, not a request that vkCreateInstance would refuse.
    VkLayerProperties layers[2] = {};
    std::strcpy(layers[0].layerName, "VK_LAYER_MESA_device_select");
    std::strcpy(layers[1].layerName, "VK_LAYER_KHRONOS_validation");
    zadArray<const char*> on, off, missing;
    RHIVK_SelectInstanceLayers(layers, 2, true, on);
    RHIVK_SelectInstanceLayers(layers, 2, false, off);
    RHIVK_SelectInstanceLayers(layers, 1, true, missing);
    ASSERT_EQ(on.Length(), 1u);
    EXPECT_STREQ(on[0], "VK_LAYER_KHRONOS_validation");
    EXPECT_EQ(off.Length(), 0u);
    EXPECT_EQ(missing.Length(), 0u);
}

TEST(VulkanTables, DeviceExtensionsKeepTheDevicesOrder)
{
    // The result follows the order in which the device lists its extensions, and names the
    // renderer has no use for are left out. Here the middle one of three is dropped, and
    // maintenance1 stays ahead of the swapchain because the device listed it first.
    const char* const names[] = {"VK_KHR_maintenance1", "VK_EXT_other", "VK_KHR_swapchain"};
    VkExtensionProperties available[3] = {};
    for (int i = 0; i < 3; ++i) {
        std::strcpy(available[i].extensionName, names[i]);
    }
    zadArray<const char*> out;
    RHIVK_SelectDeviceExtensions(available, 3, out);
    ASSERT_EQ(out.Length(), 2u);
    EXPECT_STREQ(out[0], "VK_KHR_maintenance1");
    EXPECT_STREQ(out[1], "VK_KHR_swapchain");
}

TEST(VulkanTables, QueueFamilies)
{
    // Each case lists the flags of the families by index, then the index expected for graphics,
    // compute and transfer. A compute family without graphics is preferred, and so is a transfer
    // family that has neither of the others. Where there is none, the graphics family serves. In
    // the third case family 0 can compute and transfer, so it becomes the compute family, while
    // transfer goes to family 1 with graphics.
    const VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
    const struct {
        std::vector<VkQueueFlags> families;
        bool ok;
        uint32 graphics, compute, transfer;
    } kCases[] = {
        {{G | C | T}, true, 0, 0, 0},           // one universal family
        {{G | C | T, C | T, T}, true, 0, 1, 2}, // dedicated compute and transfer
        {{C | T, G | C | T}, true, 1, 0, 1},    // compute-and-transfer is never the transfer family
        {{T, G}, true, 1, 1, 0},                // no compute family: the graphics one
        {{C | T}, false, 0, 0, 0},              // no graphics at all
    };
    for (const auto& c : kCases) {
        std::vector<VkQueueFamilyProperties> props(c.families.size());
        for (size_t i = 0; i < props.size(); ++i) {
            props[i].queueFlags = c.families[i];
            props[i].queueCount = 1;
        }
        // No case has as many as ten families, so 9 is not a valid index, and an output left
        // unwritten on success shows up as a mismatch. After a refusal the outputs are not looked
        // at.
        uint32 g = 9, cq = 9, t = 9;
        EXPECT_EQ(RHIVK_ChooseQueueFamilies(props.data(), uint32(props.size()), g, cq, t), c.ok);
        if (c.ok) {
            EXPECT_EQ(g, c.graphics);
            EXPECT_EQ(cq, c.compute);
            EXPECT_EQ(t, c.transfer);
        }
    }
}

TEST(VulkanTables, SurfaceFormatPresentModeImageCountAndExtent)
{
    // The second entry is the acceptable one, so the choice has to search the list and cannot just
    // take the first. With the count cut to 1 only the R8G8B8A8 entry in the plain sRGB colour
    // space is left, and the function reports failure without falling back to it.
    const VkSurfaceFormatKHR formats[] = {{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                                          {VK_FORMAT_B8G8R8A8_UNORM, VkColorSpaceKHR(1000104002)}};
    VkSurfaceFormatKHR chosen = {};
    ASSERT_TRUE(RHIVK_ChooseSurfaceFormat(formats, 2, chosen));
    EXPECT_EQ(chosen.colorSpace, VkColorSpaceKHR(1000104002));
    EXPECT_FALSE(RHIVK_ChooseSurfaceFormat(formats, 1, chosen));

    // The modes are ordered so that a smaller count takes away the best one. Without vsync the
    // preference is mailbox, then immediate, then FIFO, the one mode Vulkan requires of every
    // surface.
    const VkPresentModeKHR all[] = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR,
                                    VK_PRESENT_MODE_MAILBOX_KHR};
    EXPECT_EQ(RHIVK_ChoosePresentMode(0, all, 3), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(RHIVK_ChoosePresentMode(0, all, 2), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(RHIVK_ChoosePresentMode(0, all, 1), VK_PRESENT_MODE_FIFO_KHR);
    // With vsync on, FIFO wins even though the two faster modes are on offer.
    EXPECT_EQ(RHIVK_ChoosePresentMode(1, all, 3), VK_PRESENT_MODE_FIFO_KHR);
    // Each pair is a setting and its clamped value. The range is 0 to 1, so 5 means plain vsync
    // and -1 means off.
    const int32 vsync[][2] = {{-1, 0}, {0, 0}, {1, 1}, {5, 1}};
    for (const auto& v : vsync) {
        EXPECT_EQ(RHIVK_ClampVsync(v[0]), v[1]);
    }

    // One image more than the surface's minimum is wanted, cut to the maximum. A maxImageCount of
    // 0 means no limit in Vulkan, so 2 + 1 = 3 must stand and not be cut to 0. With both limits at
    // 3, the wanted 4 comes down to 3.
    VkSurfaceCapabilitiesKHR caps = {};
    caps.minImageCount = 2;
    caps.maxImageCount = 0;
    EXPECT_EQ(RHIVK_ChooseImageCount(caps), 3u);
    caps.minImageCount = 3;
    caps.maxImageCount = 3;
    EXPECT_EQ(RHIVK_ChooseImageCount(caps), 3u);

    // An extent of 0xFFFFFFFF is Vulkan's sign that the surface takes its size from the swapchain,
    // so the requested 640 by 480 is used, within the minimum and maximum. Any other value is the
    // surface's real size and wins over the request, as 800 by 600 does below.
    caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    VkExtent2D extent = RHIVK_ChooseExtent(caps, 640, 480);
    EXPECT_EQ(extent.width, 640u);
    EXPECT_EQ(extent.height, 480u);
    caps.currentExtent = {800, 600};
    extent = RHIVK_ChooseExtent(caps, 640, 480);
    EXPECT_EQ(extent.width, 800u);
    EXPECT_EQ(extent.height, 600u);
}

TEST(VulkanTables, FormatChoices)
{
    // The table is indexed by VkFormat and starts zeroed, so a format supports nothing until a
    // line below gives it features. The checks share this table and build on each other, so their
    // order matters.
    std::vector<VkFormatProperties> props(VK_FORMAT_RANGE_SIZE);
    const VkFormatFeatureFlags sampleAndFill = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // Like lavapipe: three-byte formats only as buffers.
    props[VK_FORMAT_R8G8B8_UNORM].bufferFeatures = VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
    props[VK_FORMAT_R8G8B8A8_UNORM].optimalTilingFeatures = sampleAndFill;
    props[VK_FORMAT_D32_SFLOAT_S8_UINT].optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    // RGB8 is tried as R8G8B8, then B8G8R8, then the four-byte R8G8B8A8. Buffer features do not
    // count, so the first two fail here. The lines further down enable B8G8R8 and then R8G8B8, and
    // each takes over from the choice after it.
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_RGB8, props.data()), VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_RGBA8, props.data()), VK_FORMAT_R8G8B8A8_UNORM);
    // D248 asks for D24_UNORM_S8_UINT, which has no features yet, so the 32-bit float depth format
    // with stencil steps in. Once the 24-bit format is enabled further down, the same request gets
    // it.
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_D248, props.data()), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_D32F8, props.data()), VK_FORMAT_D32_SFLOAT_S8_UINT);
    props[VK_FORMAT_B8G8R8_UNORM].optimalTilingFeatures = sampleAndFill;
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_RGB8, props.data()), VK_FORMAT_B8G8R8_UNORM);
    props[VK_FORMAT_R8G8B8_UNORM].optimalTilingFeatures = sampleAndFill;
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_RGB8, props.data()), VK_FORMAT_R8G8B8_UNORM);
    props[VK_FORMAT_D24_UNORM_S8_UINT].optimalTilingFeatures = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_D248, props.data()), VK_FORMAT_D24_UNORM_S8_UINT);
    // With R8G8B8A8 emptied again, RGBA8 falls back to B8G8R8A8. That entry was never given any
    // features, so the last choice is returned without asking for support.
    props[VK_FORMAT_R8G8B8A8_UNORM] = {};
    EXPECT_EQ(RHIVK_ChooseFormat(RPF_RGBA8, props.data()), VK_FORMAT_B8G8R8A8_UNORM);
    // Values outside the pixel format table on either side, here 14 and -1, give
    // VK_FORMAT_UNDEFINED and must not be used to index anything.
    EXPECT_EQ(RHIVK_ChooseFormat(14, props.data()), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(RHIVK_ChooseFormat(-1, props.data()), VK_FORMAT_UNDEFINED);

    // Buffer copies of depth take the aspect's own size, not the RHI table's.
    EXPECT_EQ(RHIVK_CopyBytes(VK_FORMAT_D16_UNORM, VK_IMAGE_ASPECT_DEPTH_BIT), 2u);
    // A combined format is copied one aspect at a time, so its size depends on the aspect: 4 bytes
    // of depth or 1 byte of stencil for each pixel, not their sum.
    EXPECT_EQ(RHIVK_CopyBytes(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT), 4u);
    EXPECT_EQ(RHIVK_CopyBytes(VK_FORMAT_D32_SFLOAT_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT), 1u);
    EXPECT_EQ(RHIVK_CopyBytes(VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_ASPECT_COLOR_BIT), 8u);
    // The RHI table counts 4 bytes for D16 where the Vulkan copy has 2. Sizing a copy from the
    // table would double the row length, which is why the two are checked side by side.
    EXPECT_EQ(zadRHI::g_pixelFormatInfo[RPF_D16].bytesPerPixel, 4);
}

TEST(VulkanTables, VendorDriverVersionAndOldDriverCheck)
{
    // An id that the lookup does not know gives "Unknown", so callers get a string they can print
    // in each case.
    EXPECT_STREQ(RHIVK_VendorName(0x10DE), "NVIDIA Corporation");
    EXPECT_STREQ(RHIVK_VendorName(0x1414), "Mesa/Generic");
    EXPECT_STREQ(RHIVK_VendorName(0x10005), "Unknown");
    // The version is unpacked as Vulkan packs it: the major number from bit 22 up, the minor in
    // the ten bits from bit 12, the patch in the low twelve. So 398, 144 and 7 come back as
    // "398.144.7".
    EXPECT_STREQ(RHIVK_DriverVersionString((398u << 22) | (144u << 12) | 7u).c_str(), "398.144.7");
    // The check is a boundary on the major version: 397 is old and 398 is not. It applies to
    // NVIDIA's vendor id, and the two other vendors pass even with major version 1, as their
    // numbering has nothing to do with that limit.
    EXPECT_TRUE(RHIVK_IsOldDriver(0x10DE, 397u << 22));
    EXPECT_FALSE(RHIVK_IsOldDriver(0x10DE, 398u << 22));
    EXPECT_FALSE(RHIVK_IsOldDriver(0x8086, 1u << 22));
    EXPECT_FALSE(RHIVK_IsOldDriver(0x1002, 1u << 22));
}

TEST(VulkanTables, ViewportAndScissorConversion)
{
    // Images keep the RHI's bottom-up rows, so the viewport and the scissor stay as given.
    const VkViewport v = RHIVK_ConvertViewport(10, 20, 300, 200, 0.25f, 0.75f);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.y, 20.0f);
    EXPECT_EQ(v.width, 300.0f);
    EXPECT_EQ(v.height, 200.0f);
    EXPECT_EQ(v.minDepth, 0.25f);
    EXPECT_EQ(v.maxDepth, 0.75f);

    // Each case holds the rectangle asked for, then the offset and extent expected on a 640 by 480
    // target. The rectangle is cut at its edges: from (600, 400) a 100 by 100 box ends at (700,
    // 500), is cut at (640, 480) and keeps 40 by 80. Vulkan wants offsets that are not negative
    // and its extents are unsigned, so a box wholly outside must come to 0 and not wrap to a huge
    // size.
    const struct {
        int32 x, y, w, h;
        int32 ox, oy;
        uint32 ew, eh;
    } kCases[] = {
        {0, 0, 640, 480, 0, 0, 640, 480},       // the whole target
        {10, 0, 100, 50, 10, 0, 100, 50},       // bottom rows are the image's first rows
        {0, 430, 640, 50, 0, 430, 640, 50},     // the top edge
        {-20, -20, 2000, 2000, 0, 0, 640, 480}, // clamped to the target
        {600, 400, 100, 100, 600, 400, 40, 80}, // hanging over the corner
        {700, 500, 10, 10, 640, 480, 0, 0},     // wholly outside: empty
    };
    for (const auto& c : kCases) {
        const VkRect2D r = RHIVK_ConvertScissor(c.x, c.y, c.w, c.h, 640, 480);
        EXPECT_EQ(r.offset.x, c.ox) << c.x << "," << c.y;
        EXPECT_EQ(r.offset.y, c.oy) << c.x << "," << c.y;
        EXPECT_EQ(r.extent.width, c.ew) << c.x << "," << c.y;
        EXPECT_EQ(r.extent.height, c.eh) << c.x << "," << c.y;
    }
}

// The copy into the window's image turns the picture over one row at a time.
TEST(VulkanTables, FlipRowCopies)
{
    // Row y of the source goes to row height - 1 - y of the target. For a height of 3, rows 0, 1
    // and 2 land on 2, 1 and 0. Each copy is one row high and the full width of 5, because
    // vkCmdCopyImage cannot mirror a region itself.
    zadArray<VkImageCopy> rows;
    RHIVK_FlipRowCopies(5, 3, rows);
    ASSERT_EQ(rows.Length(), 3u);
    for (uint32 y = 0; y < 3; ++y) {
        EXPECT_EQ(rows[y].srcOffset.y, int32(y));
        EXPECT_EQ(rows[y].dstOffset.y, int32(2 - y));
        EXPECT_EQ(rows[y].srcOffset.x, 0);
        EXPECT_EQ(rows[y].dstOffset.x, 0);
        EXPECT_EQ(rows[y].extent.width, 5u);
        EXPECT_EQ(rows[y].extent.height, 1u);
        EXPECT_EQ(rows[y].extent.depth, 1u);
        EXPECT_EQ(rows[y].srcSubresource.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));
        EXPECT_EQ(rows[y].dstSubresource.layerCount, 1u);
    }
    // The same array goes in again, still holding three rows. A height of 0 must leave it empty,
    // so the function replaces the contents and does not append.
    RHIVK_FlipRowCopies(5, 0, rows);
    EXPECT_EQ(rows.Length(), 0u);
}

// Multisampled targets choose among the counts colour, depth and stencil attachments all have; a
// request gets the smallest of them not below it (OpenGL's rule), else the largest.
TEST(VulkanTables, SampleCounts)
{
    // A sample count flag has the value of the count itself, so bits can be read as numbers. With
    // 1 and 4 common to the three limits, the maximum is 4.
    VkPhysicalDeviceLimits limits = {};
    limits.framebufferColorSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT; // lavapipe
    limits.framebufferDepthSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    limits.framebufferStencilSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    EXPECT_EQ(RHIVK_MaxSampleCount(limits), 4);
    // Only counts present in all three masks remain: 0x7F & 0x1F & 0x0F is 0x0F, and its highest
    // bit is 8 samples. Colour alone would allow 64, which a depth or stencil attachment of the
    // same framebuffer could not match.
    limits.framebufferColorSampleCounts = 0x7F;   // 1 to 64
    limits.framebufferDepthSampleCounts = 0x1F;   // 1 to 16
    limits.framebufferStencilSampleCounts = 0x0F; // 1 to 8
    EXPECT_EQ(RHIVK_TargetSampleCounts(limits), VkSampleCountFlags(0x0F));
    EXPECT_EQ(RHIVK_MaxSampleCount(limits), 8);
    // An empty stencil mask empties the intersection, and the result then falls back to single
    // sampling, so that callers have at least one usable count.
    limits.framebufferStencilSampleCounts = 0;
    EXPECT_EQ(RHIVK_TargetSampleCounts(limits), VkSampleCountFlags(VK_SAMPLE_COUNT_1_BIT));
    EXPECT_EQ(RHIVK_MaxSampleCount(limits), 1);

    // The mask 0x05 holds 1 and 4. A request for 2 or 3 is rounded up to 4, and one for 8 or 64
    // has nothing at or above it and takes the largest, again 4. A request for 0 gives 1, and so
    // does an empty mask.
    const struct {
        uint32 asked;
        VkSampleCountFlags supported;
        uint32 chosen;
    } kCases[] = {
        {0, 0x05, 1}, {1, 0x05, 1}, {2, 0x05, 4},  {3, 0x05, 4}, {4, 0x05, 4}, {8, 0x05, 4},   {64, 0x05, 4},
        {2, 0x0F, 2}, {8, 0x0F, 8}, {16, 0x0F, 8}, {4, 0x01, 1}, {4, 0x00, 1}, {32, 0x7F, 32},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(RHIVK_ChooseSampleCount(c.asked, c.supported), c.chosen) << c.asked << " of " << c.supported;
    }
}

TEST(VulkanTables, DueRules)
{
    // Deletion: more than 30 recycles of the command buffer current at the release.
    EXPECT_TRUE(zadVKDeletionQueue::IsDue(false, nullptr, 0));
    // The margin itself is not enough: 130 - 100 is exactly 30 and the object must wait, while at
    // 131 the difference is 31 and it may go. Freeing too early could destroy something a command
    // buffer still in flight uses.
    EXPECT_FALSE(RHIVK_RecycledPast(130, 100, zadVKDeletionQueue::kRecycleMargin));
    EXPECT_TRUE(RHIVK_RecycledPast(131, 100, zadVKDeletionQueue::kRecycleMargin));
    // Framebuffers: more than 10.
    EXPECT_FALSE(RHIVK_RecycledPast(10, 0, kVKFramebufferRecycleMargin));
    // The framebuffer sweep uses the same strict comparison with its own margin, so 10 recycles
    // keep the entry and the eleventh releases it.
    EXPECT_TRUE(RHIVK_RecycledPast(11, 0, kVKFramebufferRecycleMargin));
    // Staging: the copy finished and more than 15 idle frames (or a sweep of all).
    const struct {
        // In each row reset is compared with savedReset, and frame with savedFrame. The first pair
        // decides whether the buffer may go at all. The second pair, which counts idle frames, is
        // passed over when all is set.
        bool all;
        uint64 reset, savedReset, frame, savedFrame;
        bool due;
    } kStaging[] = {
        {false, 5, 5, 100, 0, false}, // not recycled since: never, whatever the frames
        {true, 5, 5, 100, 0, false},  // ... even with all
        {true, 6, 5, 1, 0, true},     // recycled: all takes it at once
        {false, 6, 5, 15, 0, false},  // 15 frames are not enough
        {false, 6, 5, 16, 0, true},   // 16 are
    };
    for (const auto& c : kStaging) {
        EXPECT_EQ(zadVKStagingBufferManager::IsDue(c.all, c.reset, c.savedReset, c.frame, c.savedFrame), c.due);
    }
}

TEST(VulkanTables, RenderPassKeysIgnoreClearValuesAndFramebufferKeysTheirUnusedViews)
{
    // The memset clears unused array entries and padding as well, so the copy b differs from a
    // only in what the lines below change.
    zadVKRenderPassKey a;
    std::memset(&a, 0, sizeof(a));
    a.attachmentCount = 1;
    a.colourCount = 1;
    a.descriptions[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    a.descriptions[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    zadVKRenderPassKey b = a;
    // Clear values are given when a render pass begins and are no part of the VkRenderPass object.
    // If they counted in the key, each new clear colour would create another pass.
    b.clearValues[0].color.float32[0] = 0.5f;
    EXPECT_EQ(zadVKRenderPassKeyTraits::Hash(a), zadVKRenderPassKeyTraits::Hash(b));
    EXPECT_TRUE(zadVKRenderPassKeyTraits::Equal(a, b));
    // The load operation is part of the render pass itself, so changing it from CLEAR to LOAD must
    // give a different key.
    b.descriptions[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    EXPECT_FALSE(zadVKRenderPassKeyTraits::Equal(a, b));

    zadVKFramebufferKey f;
    std::memset(&f, 0, sizeof(f));
    f.attachmentCount = 1;
    // The handles are made-up numbers that are only compared, so no device is needed.
    f.views[0] = reinterpret_cast<VkImageView>(uintptr_t(0x10));
    f.width = 64;
    f.height = 32;
    zadVKFramebufferKey g = f;
    g.views[3] = reinterpret_cast<VkImageView>(uintptr_t(0x40)); // beyond the count
    // Neither the view past attachmentCount nor the layers field counts in the key: hash and
    // equality both ignore them. The two have to agree, as equal keys with different hashes would
    // miss each other in the cache. Changing view 0, which is within the count, does separate the
    // keys.
    g.layers = 7;
    EXPECT_EQ(zadVKFramebufferKeyTraits::Hash(f), zadVKFramebufferKeyTraits::Hash(g));
    EXPECT_TRUE(zadVKFramebufferKeyTraits::Equal(f, g));
    g.views[0] = reinterpret_cast<VkImageView>(uintptr_t(0x20));
    EXPECT_FALSE(zadVKFramebufferKeyTraits::Equal(f, g));
}

TEST(VulkanTables, AllocatorMemoryTypes)
{
    // Three types are set up: 0 is device memory, 1 is host-visible without being coherent, and 2
    // is host-visible, coherent and cached. The second argument is the mask of allowed types, one
    // bit for each, so 0x7 allows all three.
    VkPhysicalDeviceMemoryProperties props = {};
    props.memoryTypeCount = 3;
    props.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    props.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    props.memoryTypes[2].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    VmaAllocationCreateInfo request = {};
    request.usage = VMA_MEMORY_USAGE_GPU_ONLY;
    EXPECT_EQ(VMA_FindMemoryType(props, 0x7, request), 0u);
    request.usage = VMA_MEMORY_USAGE_CPU_ONLY;
    EXPECT_EQ(VMA_FindMemoryType(props, 0x7, request), 2u); // coherent memory for the CPU's usages
    // The mask 0x3 rules out type 2. Type 1 can be mapped but is not coherent, so it is refused
    // and the answer is UINT32_MAX, which callers must test for before using it as an index.
    EXPECT_EQ(VMA_FindMemoryType(props, 0x3, request), UINT32_MAX);
    request.usage = VMA_MEMORY_USAGE_GPU_TO_CPU;
    EXPECT_EQ(VMA_FindMemoryType(props, 0x7, request), 2u);
}

// A statistics text in the allocator's shape: two blocks of type 1 and one of type 0.
const char* const kStats = R"({
"Total": {"Blocks": 3, "Allocations": 3, "UnusedRanges": 2, "UsedBytes": 3000000000, "UnusedBytes": 10},
"Heap 0": {"Size": 100, "Flags": ["DEVICE_LOCAL"],
 "Stats": {"Blocks": 3, "UsedBytes": 3000000000},
 "Type 0": {"Flags": ["DEVICE_LOCAL"], "Stats": {"Blocks": 1, "UsedBytes": 1000}},
 "Type 1": {"Flags": ["DEVICE_LOCAL", "HOST_VISIBLE"], "Stats": {"Blocks": 2, "UsedBytes": 2999999000}}
},
"Heap 1": {"Size": 5, "Flags": []},
"DefaultPools": {
 "Type 0": {"Blocks": [{"TotalBytes": 4096, "Suballocations": [{"Offset": 0, "Type": "BUFFER", "Size": 1000},
                                                               {"Offset": 1000, "Type": "FREE", "Size": 3096}]}]},
 "Type 1": {"PreferredBlockSize": 64, "Blocks": [
   {"TotalBytes": 8192, "Suballocations": [{"Offset": 0, "Type": "IMAGE_OPTIMAL", "Size": 10},
                                           {"Offset": 10, "Size": 20}, {"Offset": 30, "Type": "UNKNOWN", "Size": 1}]},
   {"TotalBytes": 16384, "Suballocations": []}]}
}
})";

TEST(VulkanTables, MemoryStatisticsReader)
{
    zadVKMemorySnapshot s;
    zadStr error;
    ASSERT_TRUE(RHIVK_ParseMemoryStats(kStats, s, error)) << error.c_str();
    EXPECT_EQ(s.totalBlocks, 3);
    // The value 3000000000 is above 2147483647, the largest signed 32-bit number, so a reader that
    // went through int would return something else.
    EXPECT_EQ(s.totalUsedBytes, 3000000000ll); // 64-bit
    EXPECT_TRUE(s.heaps[0].bPresent);
    // Heap 1 stands in the text with a size but without a "Stats" object, and it counts as not
    // present.
    EXPECT_FALSE(s.heaps[1].bPresent);
    // Type 1 is listed inside "Heap 0", and typeHeap keeps that link from a type to its heap.
    EXPECT_EQ(s.typeHeap[1], 0);
    EXPECT_EQ(s.types[1].blocks, 2);
    // The blocks of all types go into one flat list in the order of the text, each with its type:
    // index 0 belongs to type 0, indices 1 and 2 to type 1. The last has no suballocations and is
    // kept all the same.
    ASSERT_EQ(s.blocks.Length(), 3u);
    EXPECT_EQ(s.blocks[0].type, 0u);
    EXPECT_EQ(s.blocks[1].type, 1u);
    EXPECT_EQ(s.blocks[2].totalBytes, 16384);
    ASSERT_EQ(s.blocks[1].suballocations.Length(), 3u);
    EXPECT_EQ(s.blocks[1].suballocations[0].colour, 0xFF008080u);
    EXPECT_EQ(s.blocks[1].suballocations[1].colour, 0xFF000000u); // no "Type"
    EXPECT_EQ(s.blocks[1].suballocations[2].colour, 0xFF808080u); // a name not in the table
    EXPECT_EQ(s.blocks[0].suballocations[0].colour, 0xFF808000u);
    EXPECT_EQ(s.blocks[0].suballocations[1].offset, 1000);
}

TEST(VulkanTables, MalformedMemoryStatisticsAreRefused)
{
    // Besides broken syntax, the list has well-formed text with impossible contents: a heap 16 or
    // a type 32, one past Vulkan's limits of 16 heaps and 32 types and so past the arrays indexed
    // by them, one block listed where the total says 0, and a number too large for 64 bits. Text
    // after the closing brace is refused too.
    const char* const kBad[] = {
        "",
        "{",
        "{\"Total\": {\"Blocks\": }}",
        "{\"Total\" {\"Blocks\": 1}}",
        "{\"Heap 16\": {}}",
        "{\"Heap 0\": {\"Type 32\": {}}}",
        "{\"DefaultPools\": {\"Type 40\": {}}}",
        "{\"Total\": {\"Blocks\": 0}, \"DefaultPools\": {\"Type 0\": {\"Blocks\": [{\"TotalBytes\": 1}]}}}",
        "{\"Total\": {\"Blocks\": 99999999999999999999999}}",
        "{\"Total\": {}} trailing",
        "{\"a\": \"unterminated}",
    };
    // Each text gets a fresh snapshot and error string, so nothing carries over between cases, and
    // a refusal has to come with a message.
    for (const char* text : kBad) {
        zadVKMemorySnapshot s;
        zadStr error;
        EXPECT_FALSE(RHIVK_ParseMemoryStats(text, s, error)) << text;
        EXPECT_GT(error.Length(), 0) << text;
    }
    // Two hundred nested arrays under an unknown key must end in an ordinary refusal. A reader
    // that recurses on each bracket would otherwise use stack in proportion to its input.
    std::string deep(200, '[');
    zadVKMemorySnapshot s;
    zadStr error;
    EXPECT_FALSE(RHIVK_ParseMemoryStats(("{\"x\": " + deep).c_str(), s, error));
}

} // namespace
