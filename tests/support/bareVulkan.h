// What the benchmarks' bare Vulkan programs (the peers of our back end) share: a check that ends
// the program on any failed call (a peer has no error path to measure), device memory of the first
// type that fits, and a 2-D image with its own memory.
#pragma once

#include "framework/types.h"

#include <vulkan/vulkan.h>

#include <cstdlib>

#define BARE_CHECK(call)            \
    do {                            \
        if ((call) != VK_SUCCESS) { \
            std::abort();           \
        }                           \
    } while (0)

namespace zadTest {

inline VkDeviceMemory BareAllocateMemory(VkDevice device, VkPhysicalDevice physical, const VkMemoryRequirements& req,
                                         VkMemoryPropertyFlags flags)
{
    VkPhysicalDeviceMemoryProperties props;
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    uint32 type = 0;
    while (type < props.memoryTypeCount &&
           (!(req.memoryTypeBits & (1u << type)) || (props.memoryTypes[type].propertyFlags & flags) != flags)) {
        ++type;
    }
    VkMemoryAllocateInfo ai = {};
    ai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    BARE_CHECK(vkAllocateMemory(device, &ai, nullptr, &memory));
    return memory;
}

inline VkImage BareCreateImage(VkDevice device, VkPhysicalDevice physical, uint32 width, uint32 height, VkFormat format,
                               VkImageUsageFlags usage, VkDeviceMemory& memory)
{
    VkImageCreateInfo ii = {};
    ii.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {width, height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    VkImage image = VK_NULL_HANDLE;
    BARE_CHECK(vkCreateImage(device, &ii, nullptr, &image));
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image, &req);
    memory = BareAllocateMemory(device, physical, req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    vkBindImageMemory(device, image, memory, 0);
    return image;
}

} // namespace zadTest
