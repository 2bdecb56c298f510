// The back end's device-memory allocator (see vkAllocator.h).
#include "rhi/vulkan/vkAllocator.h"

#include "framework/array.h"
#include "framework/assert.h"
#include "framework/kstring.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Used when the create info leaves preferredLargeHeapBlockSize at 0. A heap below 512 MiB gets
// smaller blocks, because an eighth of it is less than this.
constexpr VkDeviceSize kDefaultBlockSize = 64ull * 1024 * 1024;

// What an allocation backs. The kind is a label for the detailed statistics text and plays no part
// in placement, since the alignment chosen in Allocate already keeps buffers, linear images and
// optimal images apart.
enum : uint32 {
    kKindBuffer = 1,
    kKindImageLinear = 2,
    kKindImageOptimal = 3,
};

} // namespace

// A device-memory block and its allocations (outside the anonymous namespace: the allocation
// handle's type, which has external linkage, points to it).
struct VmaBlock_T;

// One placed range of a block. Allocate creates it and PlaceInBlock fills in the block, offset and
// size; vmaFreeMemory deletes it, after which the handle dangles. The offset is relative to the
// block's memory object and stays fixed for the allocation's life, because resources are bound to
// it.
struct VmaAllocation_T {
    VmaBlock_T* pBlock;
    VkDeviceSize offset;
    VkDeviceSize size;
    uint32 kind;
    // Outstanding vmaMapMemory calls. The mapping itself belongs to the block, so a count of 0
    // unmaps nothing.
    uint32 mapCount;
};

// One VkDeviceMemory object. The free space is not stored: it is whatever lies between
// neighbouring entries of the allocation list, so placement and statistics both derive it by
// walking that list in offset order.
struct VmaBlock_T {
    VkDeviceMemory memory;
    VkDeviceSize size;
    uint32 memoryType;
    // Start of the whole block's host mapping, null when the memory type is not host visible.
    // Vulkan does not let a memory object be mapped twice at once, so the allocations in a block
    // share this one mapping.
    void* pMapped;
    // True for a block made for a single allocation. Allocate skips it when looking for room, and
    // vmaFreeMemory releases it as soon as it empties.
    bool bDedicated;
    // The block's allocations, ordered by offset.
    zadArray<VmaAllocation_T*> allocations;
};

// State shared by the calls below. No lock guards the block lists, so calls on one allocator must
// not overlap.
struct VmaAllocator_T {
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    // Size of a new shared block, indexed by heap; half of it is also the limit above which a
    // request gets its own block.
    VkDeviceSize blockSize[VK_MAX_MEMORY_HEAPS];
    // The device's bufferImageGranularity, used as the least alignment of an allocation.
    VkDeviceSize granularity;
    VkPhysicalDeviceMemoryProperties memory;
    // Shared and dedicated blocks together, indexed by memory type. NewBlock adds to a list and
    // FreeBlock removes from it.
    zadArray<VmaBlock_T*> blocks[VK_MAX_MEMORY_TYPES];
};

namespace {

// Rounds up by division, so the alignment need not be a power of two: 100 at alignment 64 gives
// 163 / 64 * 64 = 128. Alignments 0 and 1 return the value unchanged, which also avoids dividing
// by zero.
VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// Flags a usage needs and flags it prefers.
void UsageFlags(VmaMemoryUsage usage, VkMemoryPropertyFlags& required, VkMemoryPropertyFlags& preferred)
{
    // Coherent memory is demanded along with visible memory, so CPU access through these usages
    // needs no explicit flush or invalidate.
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    switch (usage) {
    // Device-local memory is a preference here, so a device without a matching type still gets an
    // allocation instead of an error. The flags are added to what the caller already put in the
    // request.
    case VMA_MEMORY_USAGE_GPU_ONLY:
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case VMA_MEMORY_USAGE_CPU_ONLY:
        required |= host;
        break;
    case VMA_MEMORY_USAGE_CPU_TO_GPU:
        required |= host;
        preferred |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case VMA_MEMORY_USAGE_GPU_TO_CPU:
        required |= host;
        preferred |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    // Other usages add nothing; the caller's own required and preferred flags decide alone.
    default:
        break;
    }
}

// Clears the lowest set bit on each pass, so the loop runs once per set bit: 0b1010 becomes
// 0b1000, then 0, giving 2.
int32 CountBits(uint32 v)
{
    int32 n = 0;
    for (; v; v &= v - 1) {
        ++n;
    }
    return n;
}

// Allocates device memory, maps it if the type is host visible, and registers the block in its
// type's list. On failure it returns null with the Vulkan error in result and leaves nothing
// allocated or registered.
VmaBlock_T* NewBlock(VmaAllocator allocator, uint32 type, VkDeviceSize size, bool dedicated, VkResult& result)
{
    VkMemoryAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    result = vkAllocateMemory(allocator->device, &info, nullptr, &memory);
    if (result != VK_SUCCESS) {
        return nullptr;
    }
    // Mapped once here and kept mapped until FreeBlock, so vmaMapMemory and vmaGetAllocationInfo
    // merely add an offset to this pointer.
    void* mapped = nullptr;
    if (allocator->memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
        result = vkMapMemory(allocator->device, memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        if (result != VK_SUCCESS) {
            // The block is not registered yet, so nothing else would release this memory.
            vkFreeMemory(allocator->device, memory, nullptr);
            return nullptr;
        }
    }
    VmaBlock_T* block = new VmaBlock_T{memory, size, type, mapped, dedicated, zadArray<VmaAllocation_T*>(64)};
    allocator->blocks[type].Push(block);
    return block;
}

// Releases the memory and the block record, but not the allocation records in it; callers come
// here with an empty list or after deleting the entries.
void FreeBlock(VmaAllocator allocator, VmaBlock_T* block)
{
    if (block->pMapped) {
        vkUnmapMemory(allocator->device, block->memory);
    }
    vkFreeMemory(allocator->device, block->memory, nullptr);
    // Must precede the delete, as the list is found through the block's own memoryType.
    allocator->blocks[block->memoryType].Remove(block);
    delete block;
}

// Places size bytes at alignment in the block; false when no gap is large enough.
bool PlaceInBlock(VmaBlock_T* block, VkDeviceSize size, VkDeviceSize alignment, VmaAllocation_T* allocation)
{
    // First fit over the gaps. Pass i looks at the gap before allocation i, and pass n at the tail
    // up to the block's end, so an empty block is one gap. With a 100-byte allocation at 0, the
    // next at 1024 and alignment 256, the second pass has start 100, offset 256 and 768 bytes of
    // room.
    VkDeviceSize start = 0;
    const uint32 n = block->allocations.Length();
    for (uint32 i = 0; i <= n; ++i) {
        const VkDeviceSize end = i < n ? block->allocations[i]->offset : block->size;
        const VkDeviceSize offset = AlignUp(start, alignment);
        // The first test guards the unsigned subtraction: aligning can push offset beyond end, and
        // end - offset would then wrap to a huge size.
        if (offset <= end && end - offset >= size) {
            allocation->pBlock = block;
            allocation->offset = offset;
            allocation->size = size;
            // Grows the list by one slot, then shifts the entries from i on towards the end, so
            // the new allocation lands at i and the offset order holds.
            block->allocations.Push(nullptr);
            for (uint32 j = n; j > i; --j) {
                block->allocations[j] = block->allocations[j - 1];
            }
            block->allocations[i] = allocation;
            return true;
        }
        if (i < n) {
            start = block->allocations[i]->offset + block->allocations[i]->size;
        }
    }
    return false;
}

// The path shared by buffers and images: pick a memory type, try the shared blocks of that type,
// and otherwise create a block. On success the caller owns the allocation; on failure *pAllocation
// is left untouched, which is why the create functions null it beforehand.
VkResult Allocate(VmaAllocator allocator, const VkMemoryRequirements& requirements,
                  const VmaAllocationCreateInfo& request, uint32 kind, VmaAllocation* pAllocation,
                  VmaAllocationInfo* pInfo)
{
    VmaAllocationCreateInfo wanted = request;
    // A request mask of 0 means no restriction. Otherwise both masks must agree, and an empty
    // intersection ends in the error below.
    wanted.memoryTypeBits =
        request.memoryTypeBits ? (request.memoryTypeBits & requirements.memoryTypeBits) : requirements.memoryTypeBits;
    const uint32 type = VMA_FindMemoryType(allocator->memory, wanted.memoryTypeBits, wanted);
    if (type == UINT32_MAX) {
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }
    const uint32 heap = allocator->memory.memoryTypes[type].heapIndex;
    const VkDeviceSize blockSize = allocator->blockSize[heap];
    // Starting every allocation on a granularity boundary means the one before it ends in an
    // earlier page, so linear and optimal resources can be neighbours in a block without a check
    // of their kinds. The price is padding after small allocations.
    const VkDeviceSize alignment =
        requirements.alignment > allocator->granularity ? requirements.alignment : allocator->granularity;
    VmaAllocation_T* allocation = new VmaAllocation_T{nullptr, 0, 0, kind, 0};

    bool placed = false;
    // Large requests get their own block, as they would leave much of a shared one hard to fill.
    // With 64 MiB blocks, 40 MiB is dedicated while exactly 32 MiB is still shared.
    const bool dedicated =
        (request.flags & VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT) != 0 || requirements.size > blockSize / 2;
    if (!dedicated) {
        zadArray<VmaBlock_T*>& blocks = allocator->blocks[type];
        // Blocks are tried in list order and the first with a fitting gap wins.
        for (uint32 i = 0; i < blocks.Length() && !placed; ++i) {
            placed = !blocks[i]->bDedicated && PlaceInBlock(blocks[i], requirements.size, alignment, allocation);
        }
    }
    if (!placed) {
        VkResult result = VK_SUCCESS;
        // A dedicated block is exactly the size of the request; a shared one takes the heap's
        // block size and leaves the rest for later allocations.
        VmaBlock_T* block = NewBlock(allocator, type, dedicated ? requirements.size : blockSize, dedicated, result);
        if (block == nullptr) {
            // The record was not put in a block, so it has to be deleted here.
            delete allocation;
            return result;
        }
        // Cannot fail: offset 0 of a new block suits any alignment, and the request is either the
        // block's whole size or at most half of it.
        placed = PlaceInBlock(block, requirements.size, alignment, allocation);
        ZAD_ASSERT(placed);
    }
    *pAllocation = allocation;
    if (pInfo) {
        vmaGetAllocationInfo(allocator, allocation, pInfo);
        // Host-visible blocks are mapped regardless, but the pointer is reported here only to
        // callers that asked for a mapped allocation. Others obtain it through vmaMapMemory.
        if (!(request.flags & VMA_ALLOCATION_CREATE_MAPPED_BIT)) {
            pInfo->pMappedData = nullptr;
        }
    }
    return VK_SUCCESS;
}

// Adds one block's figures to a running total, so stat must start zeroed. Alignment padding counts
// as unused: 100 bytes at 0 followed by an allocation at 256 leaves an unused range of 156 bytes.
void AddStat(VmaStatInfo& stat, const VmaBlock_T* block)
{
    stat.blockCount += 1;
    VkDeviceSize used = 0;
    for (uint32 i = 0; i < block->allocations.Length(); ++i) {
        used += block->allocations[i]->size;
    }
    stat.allocationCount += block->allocations.Length();
    stat.usedBytes += used;
    stat.unusedBytes += block->size - used;
    // Gaps between allocations, and before the first and after the last.
    VkDeviceSize start = 0;
    // Runs one step past the last allocation to take in the tail; a block with no allocations
    // counts as one unused range.
    for (uint32 i = 0; i <= block->allocations.Length(); ++i) {
        const VkDeviceSize end = i < block->allocations.Length() ? block->allocations[i]->offset : block->size;
        if (end > start) {
            stat.unusedRangeCount += 1;
        }
        if (i < block->allocations.Length()) {
            start = block->allocations[i]->offset + block->allocations[i]->size;
        }
    }
}

// Writes one JSON object with no trailing comma or newline; the caller supplies the separators.
void AppendStat(zadStr& out, const VmaStatInfo& stat)
{
    out += zadStr::Format("{\"Blocks\": %u, \"Allocations\": %u, \"UnusedRanges\": %u, \"UsedBytes\": %" PRIu64
                          ", \"UnusedBytes\": %" PRIu64 "}",
                          stat.blockCount, stat.allocationCount, stat.unusedRangeCount, uint64(stat.usedBytes),
                          uint64(stat.unusedBytes));
}

// Writes the known flags as a JSON array of names, "[]" when none is set. Bits outside the table
// are left out.
void AppendFlags(zadStr& out, VkMemoryPropertyFlags flags)
{
    static const struct {
        VkMemoryPropertyFlags bit;
        const char* name;
    } kNames[] = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "DEVICE_LOCAL"},
                  {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, "HOST_VISIBLE"},
                  {VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, "HOST_COHERENT"},
                  {VK_MEMORY_PROPERTY_HOST_CACHED_BIT, "HOST_CACHED"},
                  {VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, "LAZILY_ALLOCATED"}};
    out += "[";
    bool first = true;
    for (const auto& name : kNames) {
        if (flags & name.bit) {
            out += first ? "\"" : ", \"";
            out += name.name;
            out += "\"";
            first = false;
        }
    }
    out += "]";
}

const char* KindName(uint32 kind)
{
    switch (kind) {
    case kKindBuffer:
        return "BUFFER";
    case kKindImageLinear:
        return "IMAGE_LINEAR";
    case kKindImageOptimal:
        return "IMAGE_OPTIMAL";
    default:
        return "UNKNOWN";
    }
}

} // namespace

// Among the types that typeBits permits and that have every required flag, picks the one with the
// most preferred flags. UINT32_MAX means no type qualifies.
uint32 VMA_FindMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32 typeBits,
                          const VmaAllocationCreateInfo& request)
{
    VkMemoryPropertyFlags required = request.requiredFlags;
    VkMemoryPropertyFlags preferred = request.preferredFlags;
    UsageFlags(request.usage, required, preferred);
    uint32 best = UINT32_MAX;
    // Starts below 0 so that a type with none of the preferred flags can still be chosen.
    int32 bestScore = -1;
    for (uint32 i = 0; i < properties.memoryTypeCount; ++i) {
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if (!(typeBits & (1u << i)) || (flags & required) != required) {
            continue;
        }
        const int32 score = CountBits(flags & preferred);
        // The strict comparison lets the lowest index win a tie, which keeps the order in which
        // the device lists its types.
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// Reads the memory layout and limits once and allocates no device memory; blocks appear with the
// first allocations. The device must outlive the allocator, which keeps the handle for its later
// calls.
VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* pCreateInfo, VmaAllocator* pAllocator)
{
    VmaAllocator allocator = new VmaAllocator_T();
    allocator->physicalDevice = pCreateInfo->physicalDevice;
    allocator->device = pCreateInfo->device;
    vkGetPhysicalDeviceMemoryProperties(allocator->physicalDevice, &allocator->memory);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(allocator->physicalDevice, &properties);
    allocator->granularity = properties.limits.bufferImageGranularity;
    for (uint32 h = 0; h < allocator->memory.memoryHeapCount; ++h) {
        const VkDeviceSize preferred =
            pCreateInfo->preferredLargeHeapBlockSize ? pCreateInfo->preferredLargeHeapBlockSize : kDefaultBlockSize;
        // Small heaps take blocks of an eighth of their size.
        const VkDeviceSize heapSize = allocator->memory.memoryHeaps[h].size;
        // With 64 MiB preferred, a 256 MiB heap gets 32 MiB blocks, while an 8 GiB heap, whose
        // eighth is 1 GiB, stays at 64 MiB. The eighth is rounded up to a multiple of 4096.
        allocator->blockSize[h] = heapSize / 8 < preferred ? AlignUp(heapSize / 8, 4096) : preferred;
    }
    *pAllocator = allocator;
    return VK_SUCCESS;
}

// Expects the buffers and images to be destroyed already. Records still present are deleted with
// their blocks, so handles to them become invalid. A null allocator is ignored.
void vmaDestroyAllocator(VmaAllocator allocator)
{
    if (allocator == nullptr) {
        return;
    }
    for (uint32 t = 0; t < VK_MAX_MEMORY_TYPES; ++t) {
        // FreeBlock takes the block out of this list, so index 0 is a new block on each pass and
        // the loop ends when the list is empty.
        while (allocator->blocks[t].Length() != 0) {
            VmaBlock_T* block = allocator->blocks[t][0];
            ZAD_ASSERT_MSG(block->allocations.Length() == 0, "vmaDestroyAllocator: allocations left");
            for (uint32 i = 0; i < block->allocations.Length(); ++i) {
                delete block->allocations[i];
            }
            FreeBlock(allocator, block);
        }
    }
    delete allocator;
}

// Creates the buffer, finds memory for it and binds the two. Either all three steps succeed, or
// the error is returned with both handles null.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* pBufferCreateInfo,
                         const VmaAllocationCreateInfo* pAllocationCreateInfo, VkBuffer* pBuffer,
                         VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo)
{
    *pBuffer = VK_NULL_HANDLE;
    *pAllocation = nullptr;
    VkResult result = vkCreateBuffer(allocator->device, pBufferCreateInfo, nullptr, pBuffer);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(allocator->device, *pBuffer, &requirements);
    result = Allocate(allocator, requirements, *pAllocationCreateInfo, kKindBuffer, pAllocation, pAllocationInfo);
    if (result == VK_SUCCESS) {
        // The offset meets the buffer's alignment, because Allocate uses at least the one in its
        // requirements.
        result =
            vkBindBufferMemory(allocator->device, *pBuffer, (*pAllocation)->pBlock->memory, (*pAllocation)->offset);
    }
    if (result != VK_SUCCESS) {
        // Serves both a failed allocation and a failed bind: after the former *pAllocation is
        // still null, which vmaFreeMemory ignores.
        vmaDestroyBuffer(allocator, *pBuffer, *pAllocation);
        *pBuffer = VK_NULL_HANDLE;
        *pAllocation = nullptr;
    }
    return result;
}

// The buffer goes before its memory, since freeing the last allocation can release the whole
// block. The GPU must have finished with the buffer; nothing here waits for it.
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation)
{
    if (buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(allocator->device, buffer, nullptr);
    }
    vmaFreeMemory(allocator, allocation);
}

// Follows the same steps and failure rule as vmaCreateBuffer, with the image's tiling deciding the
// recorded kind.
VkResult vmaCreateImage(VmaAllocator allocator, const VkImageCreateInfo* pImageCreateInfo,
                        const VmaAllocationCreateInfo* pAllocationCreateInfo, VkImage* pImage,
                        VmaAllocation* pAllocation, VmaAllocationInfo* pAllocationInfo)
{
    *pImage = VK_NULL_HANDLE;
    *pAllocation = nullptr;
    VkResult result = vkCreateImage(allocator->device, pImageCreateInfo, nullptr, pImage);
    if (result != VK_SUCCESS) {
        return result;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(allocator->device, *pImage, &requirements);
    const uint32 kind = pImageCreateInfo->tiling == VK_IMAGE_TILING_LINEAR ? kKindImageLinear : kKindImageOptimal;
    result = Allocate(allocator, requirements, *pAllocationCreateInfo, kind, pAllocation, pAllocationInfo);
    if (result == VK_SUCCESS) {
        result = vkBindImageMemory(allocator->device, *pImage, (*pAllocation)->pBlock->memory, (*pAllocation)->offset);
    }
    if (result != VK_SUCCESS) {
        vmaDestroyImage(allocator, *pImage, *pAllocation);
        *pImage = VK_NULL_HANDLE;
        *pAllocation = nullptr;
    }
    return result;
}

// Same order and precondition as vmaDestroyBuffer; either handle may be null.
void vmaDestroyImage(VmaAllocator allocator, VkImage image, VmaAllocation allocation)
{
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(allocator->device, image, nullptr);
    }
    vmaFreeMemory(allocator, allocation);
}

// Returns a range to its block and may release the block itself. The remaining entries must keep
// their offset order, because PlaceInBlock reads the gaps from neighbours.
void vmaFreeMemory(VmaAllocator allocator, VmaAllocation allocation)
{
    if (allocation == nullptr) {
        return;
    }
    VmaBlock_T* block = allocation->pBlock;
    block->allocations.Remove(allocation);
    delete allocation;
    // A dedicated block goes with its allocation; shared blocks stay for reuse while another
    // block of the type remains empty, so one empty block is kept per type at most.
    if (block->allocations.Length() == 0) {
        // Looks for a second empty shared block of the same type. Keeping one spare avoids
        // allocating device memory anew when a lone resource is repeatedly freed and created.
        bool otherEmpty = false;
        const zadArray<VmaBlock_T*>& blocks = allocator->blocks[block->memoryType];
        for (uint32 i = 0; i < blocks.Length(); ++i) {
            otherEmpty |= blocks[i] != block && !blocks[i]->bDedicated && blocks[i]->allocations.Length() == 0;
        }
        if (block->bDedicated || otherEmpty) {
            FreeBlock(allocator, block);
        }
    }
}

// Gives the mapped pointer whenever the block has one, whether or not the allocation asked for
// mapping. The allocation must not be null.
void vmaGetAllocationInfo(VmaAllocator allocator, VmaAllocation allocation, VmaAllocationInfo* pAllocationInfo)
{
    const VmaBlock_T* block = allocation->pBlock;
    pAllocationInfo->memoryType = block->memoryType;
    pAllocationInfo->deviceMemory = block->memory;
    pAllocationInfo->offset = allocation->offset;
    pAllocationInfo->size = allocation->size;
    pAllocationInfo->pMappedData = block->pMapped ? static_cast<uint8*>(block->pMapped) + allocation->offset : nullptr;
    pAllocationInfo->pUserData = nullptr;
}

// Makes no Vulkan call: it returns the block's mapping plus the offset and counts the call. Memory
// that is not host visible has no mapping and fails with a null pointer.
VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** ppData)
{
    if (allocation == nullptr || allocation->pBlock->pMapped == nullptr) {
        *ppData = nullptr;
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    allocation->mapCount += 1;
    *ppData = static_cast<uint8*>(allocation->pBlock->pMapped) + allocation->offset;
    return VK_SUCCESS;
}

// Balances one vmaMapMemory call. The block stays mapped, so pointers into it hold until the block
// is freed.
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation)
{
    ZAD_ASSERT(allocation && allocation->mapCount > 0);
    if (allocation && allocation->mapCount > 0) {
        allocation->mapCount -= 1;
    }
}

void vmaGetMemoryTypeProperties(VmaAllocator allocator, uint32 memoryTypeIndex, VkMemoryPropertyFlags* pFlags)
{
    *pFlags = memoryTypeIndex < allocator->memory.memoryTypeCount
                  ? allocator->memory.memoryTypes[memoryTypeIndex].propertyFlags
                  : 0;
}

// Recomputes the figures from the block lists on each call, so the cost grows with the number of
// allocations.
void vmaCalculateStats(VmaAllocator allocator, VmaStats* pStats)
{
    std::memset(pStats, 0, sizeof(*pStats));
    for (uint32 t = 0; t < allocator->memory.memoryTypeCount; ++t) {
        const uint32 heap = allocator->memory.memoryTypes[t].heapIndex;
        for (uint32 i = 0; i < allocator->blocks[t].Length(); ++i) {
            const VmaBlock_T* block = allocator->blocks[t][i];
            // The same block enters three separate sums: its type, that type's heap, and the
            // total.
            AddStat(pStats->memoryType[t], block);
            AddStat(pStats->memoryHeap[heap], block);
            AddStat(pStats->total, block);
        }
    }
}

// Builds JSON text with the totals, then each heap with its memory types nested inside;
// detailedMap adds a listing of every block's ranges. The caller releases the text with
// vmaFreeStatsString.
void vmaBuildStatsString(VmaAllocator allocator, char** ppStatsString, VkBool32 detailedMap)
{
    VmaStats stats;
    vmaCalculateStats(allocator, &stats);
    zadStr out;
    out += "{\n\"Total\": ";
    AppendStat(out, stats.total);
    for (uint32 h = 0; h < allocator->memory.memoryHeapCount; ++h) {
        out += zadStr::Format(",\n\"Heap %u\": {\n \"Size\": %" PRIu64 ",\n \"Flags\": ", h,
                              uint64(allocator->memory.memoryHeaps[h].size));
        out += (allocator->memory.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) ? "[\"DEVICE_LOCAL\"]" : "[]";
        // Heaps and types without blocks omit the "Stats" entry instead of printing zeros.
        if (stats.memoryHeap[h].blockCount > 0) {
            out += ",\n \"Stats\": ";
            AppendStat(out, stats.memoryHeap[h]);
        }
        for (uint32 t = 0; t < allocator->memory.memoryTypeCount; ++t) {
            if (allocator->memory.memoryTypes[t].heapIndex != h) {
                continue;
            }
            out += zadStr::Format(",\n \"Type %u\": {\n  \"Flags\": ", t);
            AppendFlags(out, allocator->memory.memoryTypes[t].propertyFlags);
            if (stats.memoryType[t].blockCount > 0) {
                out += ",\n  \"Stats\": ";
                AppendStat(out, stats.memoryType[t]);
            }
            out += "\n }";
        }
        out += "\n}";
    }
    if (detailedMap) {
        out += ",\n\"DefaultPools\": {";
        bool firstType = true;
        for (uint32 t = 0; t < allocator->memory.memoryTypeCount; ++t) {
            const zadArray<VmaBlock_T*>& blocks = allocator->blocks[t];
            if (blocks.Length() == 0) {
                continue;
            }
            out += zadStr::Format("%s\n \"Type %u\": {\n  \"Blocks\": [", firstType ? "" : ",", t);
            firstType = false;
            for (uint32 b = 0; b < blocks.Length(); ++b) {
                const VmaBlock_T* block = blocks[b];
                VmaStatInfo info = {};
                AddStat(info, block);
                out += zadStr::Format("%s\n   {\"TotalBytes\": %" PRIu64 ", \"UnusedBytes\": %" PRIu64
                                      ", \"Allocations\": %u, \"UnusedRanges\": %u, \"Suballocations\": [",
                                      b ? "," : "", uint64(block->size), uint64(info.unusedBytes), info.allocationCount,
                                      info.unusedRangeCount);
                VkDeviceSize start = 0;
                bool firstRange = true;
                // Walks the gaps as AddStat does, printing a FREE entry for each gap and then the
                // allocation after it, so the entries come out in offset order and cover the block
                // from 0 to its size. The last pass has no allocation and prints just the tail, if
                // there is one.
                for (uint32 i = 0; i <= block->allocations.Length(); ++i) {
                    const VmaAllocation_T* a = i < block->allocations.Length() ? block->allocations[i] : nullptr;
                    const VkDeviceSize end = a ? a->offset : block->size;
                    if (end > start) {
                        out += zadStr::Format("%s\n    {\"Offset\": %" PRIu64 ", \"Type\": \"FREE\", \"Size\": %" PRIu64
                                              "}",
                                              firstRange ? "" : ",", uint64(start), uint64(end - start));
                        firstRange = false;
                    }
                    if (a) {
                        out += zadStr::Format(
                            "%s\n    {\"Offset\": %" PRIu64 ", \"Type\": \"%s\", \"Size\": %" PRIu64 "}",
                            firstRange ? "" : ",", uint64(a->offset), KindName(a->kind), uint64(a->size));
                        firstRange = false;
                        start = a->offset + a->size;
                    }
                }
                out += "\n   ]}";
            }
            out += "\n  ]\n }";
        }
        out += "\n}";
    }
    out += "\n}\n";
    // One byte more than the length, so that the copy carries the terminating zero. It comes from
    // malloc because vmaFreeStatsString releases it with free.
    char* text = static_cast<char*>(std::malloc(size_t(out.Length()) + 1));
    std::memcpy(text, out.c_str(), size_t(out.Length()) + 1);
    *ppStatsString = text;
}

void vmaFreeStatsString(VmaAllocator allocator, char* pStatsString)
{
    std::free(pStatsString);
}

// Live allocations over all memory types, dedicated ones included; 0 is what vmaDestroyAllocator
// expects.
uint32 VMA_CountAllocations(VmaAllocator allocator)
{
    uint32 n = 0;
    for (uint32 t = 0; t < VK_MAX_MEMORY_TYPES; ++t) {
        for (uint32 i = 0; i < allocator->blocks[t].Length(); ++i) {
            n += allocator->blocks[t][i]->allocations.Length();
        }
    }
    return n;
}

// Counts empty blocks kept for reuse too, so it can be above 0 when VMA_CountAllocations returns
// 0.
uint32 VMA_CountBlocks(VmaAllocator allocator)
{
    uint32 n = 0;
    for (uint32 t = 0; t < VK_MAX_MEMORY_TYPES; ++t) {
        n += allocator->blocks[t].Length();
    }
    return n;
}
