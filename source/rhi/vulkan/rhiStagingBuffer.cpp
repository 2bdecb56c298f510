// Staging buffers: persistently mapped host buffers of exact sizes, reused by equal requests and
// destroyed once they stayed idle after their copy completed.
#include "framework/assert.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiVK.h"

// Lends out host-visible staging buffers by exact size and usage and takes them back for reuse.
// Acquire puts a buffer on the in-use list and Release moves it to the free list with a record of
// the command buffer's reset count and the frame. Sweep compares that record with the present
// values and hands buffers that have been idle long enough to the device's deletion queue.
// Invalidate makes what the GPU wrote into a buffer visible to the CPU and has to run before such
// data is read.
void zadVKStagingBuffer::Invalidate(zadVKDevice* device)
{
    VkMemoryPropertyFlags flags = 0;
    vmaGetMemoryTypeProperties(device->Allocator(), m_cInfo.memoryType, &flags);
    // Coherent memory needs no cache maintenance; for other memory types the CPU could read stale
    // cache lines without the call below.
    if (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) {
        return;
    }
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.memory = m_cInfo.deviceMemory;
    // The allocation may be one part of a larger memory block, so the range starts at the
    // allocation's own offset.
    range.offset = m_cInfo.offset;
    range.size = m_cInfo.size;
    VK_CHECK(vkInvalidateMappedMemoryRanges(device->Handle(), 1, &range));
}

zadVKStagingBufferManager::~zadVKStagingBufferManager()
{
    // Buffers still handed out are taken back; then every free buffer goes, whether or not its
    // command buffer has finished (the device is idle when the manager goes).
    while (m_aInUse.Length() != 0) {
        // Release takes the buffer off the in-use list, which is what ends this loop, and gives it
        // a record that the loop below frees.
        zadVKStagingBuffer* buffer = m_aInUse.Last();
        Release(nullptr, buffer);
    }
    for (uint32 i = 0; i < m_aFree.Length(); ++i) {
        zadVKStagingBuffer* buffer = m_aFree[i];
        if (buffer->m_pRelease) {
            m_records.Free(buffer->m_pRelease);
        }
        vmaDestroyBuffer(m_pDevice->Allocator(), buffer->m_cBuffer, buffer->m_pAllocation);
        delete buffer;
    }
    m_aFree.Clear();
}

// The reset count must have risen since the release, which shows that the command buffer was
// recycled after the copy. With all set the idle time is skipped but not that test. A buffer saved
// at frame 100 is still kept at 100 + kIdleFrames and is due one frame later.
bool zadVKStagingBufferManager::IsDue(bool all, uint64 currentResetCount, uint64 savedResetCount, uint64 frame,
                                      uint64 savedFrame)
{
    return currentResetCount > savedResetCount && (all || frame > savedFrame + kIdleFrames);
}

zadVKStagingBuffer* zadVKStagingBufferManager::Acquire(uint64 size, uint32 bufferUsage, uint32 memoryUsage)
{
    for (uint32 i = m_aFree.Length(); i-- > 0;) {
        zadVKStagingBuffer* buffer = m_aFree[i];
        if (buffer->m_qwSize == size && buffer->m_dwBufferUsage == bufferUsage &&
            buffer->m_dwMemoryUsage == memoryUsage) {
            m_aFree.RemoveIndex(i);
            if (buffer->m_pRelease) {
                m_records.Free(buffer->m_pRelease);
                buffer->m_pRelease = nullptr;
            }
            m_aInUse.Push(buffer);
            return buffer;
        }
    }
    zadVKStagingBuffer* buffer = new zadVKStagingBuffer();
    buffer->m_qwSize = size;
    buffer->m_dwBufferUsage = bufferUsage;
    buffer->m_dwMemoryUsage = memoryUsage;
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = bufferUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo request = {};
    // The memory stays mapped for the buffer's whole life, and m_cInfo receives the mapped
    // pointer.
    request.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
    request.usage = VmaMemoryUsage(memoryUsage);
    VK_CHECK(vmaCreateBuffer(m_pDevice->Allocator(), &info, &request, &buffer->m_cBuffer, &buffer->m_pAllocation,
                             &buffer->m_cInfo));
    m_aInUse.Push(buffer);
    return buffer;
}

void zadVKStagingBufferManager::Release(zadVKCommandBuffer* commandBuffer, zadVKStagingBuffer*& buffer)
{
    if (buffer == nullptr) {
        return;
    }
    m_aInUse.Remove(buffer);
    zadVKStagingRelease* record = m_records.Alloc();
    record->pCommandBuffer = commandBuffer;
    record->qwResetCount = commandBuffer ? commandBuffer->ResetCount() : 0;
    record->pBuffer = buffer;
    record->qwFrame = zadRHI::cState ? zadRHI::cState->GetFrameCounter() : 0;
    buffer->m_pRelease = record;
    m_aFree.Push(buffer);
    // The caller's pointer is cleared because the buffer may now be handed to someone else or
    // destroyed by Sweep.
    buffer = nullptr;
}

void zadVKStagingBufferManager::Sweep(bool all)
{
    const uint64 frame = zadRHI::cState ? zadRHI::cState->GetFrameCounter() : 0;
    uint32 kept = 0;
    const uint32 n = m_aFree.Length();
    for (uint32 i = 0; i < n; ++i) {
        zadVKStagingBuffer* buffer = m_aFree[i];
        const zadVKStagingRelease* record = buffer->m_pRelease;
        // A buffer released without a command buffer was never used by the GPU.
        const uint64 current = record && record->pCommandBuffer ? record->pCommandBuffer->ResetCount() : 1;
        // Without a command buffer the pair is 1 and 0, so the reset test in IsDue passes and the
        // idle frames alone decide.
        const uint64 saved = record && record->pCommandBuffer ? record->qwResetCount : 0;
        if (record && IsDue(all, current, saved, frame, record->qwFrame)) {
            m_records.Free(buffer->m_pRelease);
            m_pDevice->Deletion()->QueueDelete(VKOBJ_BUFFER_MEMORY, uint64(buffer->m_cBuffer), buffer->m_pAllocation);
            delete buffer;
        } else {
            // Kept buffers move forward in place: if entries 1 and 3 of five go, 0, 2 and 4 land
            // in slots 0 to 2 and the loop below pops the two left over.
            m_aFree[kept++] = buffer;
        }
    }
    while (m_aFree.Length() > kept) {
        m_aFree.Pop();
    }
}
