// The back end's device-memory allocator: the small subset of the usual Vulkan memory-allocator
// interface that the Vulkan back end calls, written here because no such library is packaged.
//
// Memory is taken from the device in blocks, one list of blocks per memory type, and handed out
// in aligned sub-ranges (first fit, neighbouring free ranges merged on release). A request larger
// than half a block gets a block of its own. Host-visible blocks are mapped once when they are
// made and stay mapped, so mapping an allocation is an offset into its block. Usages that the CPU
// writes or reads (CPU_ONLY, CPU_TO_GPU, GPU_TO_CPU) always get host-coherent memory; GPU_ONLY
// prefers device-local memory.
//
// vmaBuildStatsString describes every heap, memory type and block as JSON text: "Total", one
// "Heap N" object per heap with its "Stats" and one "Type N" object per memory type, and
// "DefaultPools" with every block and its "Suballocations" ("Offset", "Type", "Size"). Byte
// counts are 64-bit.
//
// Not thread-safe: the back end calls it from the thread that owns the device.
#pragma once

#include "framework/types.h"

#include <vulkan/vulkan.h>

VK_DEFINE_HANDLE(VmaAllocator)
VK_DEFINE_HANDLE(VmaAllocation)

enum VmaMemoryUsage : uint32 {
    VMA_MEMORY_USAGE_UNKNOWN = 0,
    VMA_MEMORY_USAGE_GPU_ONLY = 1,
    VMA_MEMORY_USAGE_CPU_ONLY = 2,
    VMA_MEMORY_USAGE_CPU_TO_GPU = 3,
    VMA_MEMORY_USAGE_GPU_TO_CPU = 4,
};

enum : uint32 {
    VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT = 0x1,
    VMA_ALLOCATION_CREATE_MAPPED_BIT = 0x4,
};

struct VmaAllocatorCreateInfo {
    uint32 flags;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    VkDeviceSize preferredLargeHeapBlockSize; // 0: the default (64 MiB, less on small heaps)
};

struct VmaAllocationCreateInfo {
    uint32 flags;
    VmaMemoryUsage usage;
    VkMemoryPropertyFlags requiredFlags;
    VkMemoryPropertyFlags preferredFlags;
    uint32 memoryTypeBits; // 0: any
};

struct VmaAllocationInfo {
    uint32 memoryType;
    VkDeviceMemory deviceMemory;
    VkDeviceSize offset;
    VkDeviceSize size;
    void* pMappedData; // set for allocations made with the MAPPED flag
    void* pUserData;
};

struct VmaStatInfo {
    uint32 blockCount;
    uint32 allocationCount;
    uint32 unusedRangeCount;
    VkDeviceSize usedBytes;
    VkDeviceSize unusedBytes;
};

struct VmaStats {
    VmaStatInfo memoryType[VK_MAX_MEMORY_TYPES];
    VmaStatInfo memoryHeap[VK_MAX_MEMORY_HEAPS];
    VmaStatInfo total;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator);
// Frees every block; allocations still alive are reported as leaks (assertion) and freed.
void vmaDestroyAllocator(VmaAllocator allocator);

VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo);
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation);
void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation);
void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo);
// Host-visible allocations only (else VK_ERROR_MEMORY_MAP_FAILED).
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);
void vmaGetMemoryTypeProperties(VmaAllocator allocator, uint32 memoryTypeIndex, VkMemoryPropertyFlags* pFlags);

void vmaCalculateStats(VmaAllocator allocator, VmaStats* pStats);
void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap);
void vmaFreeStatsString(VmaAllocator allocator, char* pStatsString);

// Live allocations and blocks (the tests check that a restart leaves none).
uint32 VMA_CountAllocations(VmaAllocator allocator);
uint32 VMA_CountBlocks(VmaAllocator allocator);

// The memory type for a request: the first type of typeBits whose flags hold every required flag
// and, among those, the most preferred flags; UINT32_MAX when none fits. (The usage's own
// required and preferred flags are added to those of the request.)
uint32 VMA_FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32 typeBits,
                          const VmaAllocationCreateInfo& request);
