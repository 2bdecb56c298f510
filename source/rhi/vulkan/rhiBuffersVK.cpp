// Vulkan vertex, index, pixel and uniform buffers. A static buffer has one device-local copy
// filled through a staging buffer; a dynamic buffer has three host-visible copies and moves to the
// next at the first mapping of each frame. Uniform blocks keep a CPU copy that each commit writes
// into the next storage buffer of the frame.
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstdlib>
#include <cstring>

namespace {

// Tells the buffers whether a new frame has begun. Without a state it stays 0, so stamps keep
// matching and no buffer moves to its next copy.
uint64 FrameCounter()
{
    return zadRHI::cState ? zadRHI::cState->GetFrameCounter() : 0;
}

} // namespace

zadVKBuffer::zadVKBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage,
                         VkBufferUsageFlags flags, const void* data, bool persistent)
    : zadRHIBuffer(list, count, elementSize, usage), m_pDevice(RHIVK_GetDevice()), m_bPersistent(persistent),
      m_qwFrameStamp(FrameCounter())
{
    if (m_pDevice == nullptr || m_dwSize == 0) {
        return;
    }
    const bool isStatic = usage == RBOU_STATIC;
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = m_dwSize;
    // A static copy is filled by vkCmdCopyBuffer, so it must also be a legal transfer destination.
    info.usage = flags | (isStatic ? VK_BUFFER_USAGE_TRANSFER_DST_BIT : 0);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo request = {};
    request.usage = isStatic ? VMA_MEMORY_USAGE_GPU_ONLY : VMA_MEMORY_USAGE_CPU_TO_GPU;
    // VMA keeps a persistent copy mapped for its whole life and reports the address in
    // pMappedData, so Map and Unmap make no VMA call for it.
    request.flags = (!isStatic && persistent) ? uint32(VMA_ALLOCATION_CREATE_MAPPED_BIT) : 0u;
    const uint32 copies = isStatic ? 1 : 3;
    for (uint32 i = 0; i < copies; ++i) {
        VK_CHECK(vmaCreateBuffer(m_pDevice->Allocator(), &info, &request, &m_copies[i].buffer, &m_copies[i].allocation,
                                 &m_copies[i].info));
    }
    // Not a Vulkan handle, only a mark that the copies exist; Release sets it back to 0.
    m_handle = 1;
    if (data == nullptr) {
        return;
    }
    if (isStatic) {
        zadVKStagingBuffer* staging =
            m_pDevice->Staging()->Acquire(m_dwSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY);
        std::memcpy(staging->Data(), data, m_dwSize);
        zadVKCommandBufferManager* buffers = m_pDevice->CommandBuffers();
        zadVKCommandBuffer* copy = buffers->GetCopyCommandBuffer(true);
        VkBufferCopy region = {0, 0, m_dwSize};
        vkCmdCopyBuffer(copy->Handle(), staging->m_cBuffer, m_copies[0].buffer, 1, &region);
        // The copy is only recorded at this point, not executed, so the staging buffer is released
        // together with the command buffer that still has to read it.
        m_pDevice->Staging()->Release(copy, staging);
        buffers->SubmitCopyCommands();
        return;
    }
    // All three copies get the data, because the first Map of a later frame moves to another copy,
    // and a partial write there must still find the initial contents around it.
    for (uint32 i = 0; i < copies; ++i) {
        void* mapped = m_copies[i].info.pMappedData;
        if (!persistent) {
            VK_CHECK(vmaMapMemory(m_pDevice->Allocator(), m_copies[i].allocation, &mapped));
        }
        std::memcpy(mapped, data, m_dwSize);
        if (!persistent) {
            vmaUnmapMemory(m_pDevice->Allocator(), m_copies[i].allocation);
        }
    }
}

zadVKBuffer::~zadVKBuffer()
{
    Release();
}

void zadVKBuffer::Release()
{
    for (Copy& copy : m_copies) {
        if (copy.buffer != VK_NULL_HANDLE && m_pDevice) {
            // Only the current copy can be mapped, and only a non-persistent one was mapped
            // through vmaMapMemory, whose calls must be balanced before the allocation is
            // destroyed.
            if (m_bMapped && !m_bPersistent && &copy == &m_copies[m_dwCurrent]) {
                vmaUnmapMemory(m_pDevice->Allocator(), copy.allocation);
            }
            // Queued instead of destroyed at once, since submitted commands may still use the
            // buffer.
            m_pDevice->Deletion()->QueueDelete(copy.allocation ? VKOBJ_BUFFER_MEMORY : VKOBJ_BUFFER,
                                               uint64(copy.buffer), copy.allocation);
        }
        // Forgetting the handles makes a repeated call harmless, such as the destructor's after an
        // explicit Release.
        copy = Copy();
    }
    m_bMapped = false;
    m_handle = 0;
}

// Gives null for a static or unallocated buffer, an offset past the end, or while an earlier
// mapping is open. Contents are not carried along when the copy changes: the new one holds what
// was last written to it, so a caller that needs the whole buffer must write it all. length limits
// only the clearing.
void* zadVKBuffer::Map(int32 access, bool discard, uint32 length, uint32 offset)
{
    ZAD_ASSERT(m_usageType != RBOU_STATIC);
    if (m_usageType == RBOU_STATIC || m_copies[0].buffer == VK_NULL_HANDLE || offset > m_dwSize || m_bMapped) {
        return nullptr;
    }
    const uint64 frame = FrameCounter();
    if (frame != m_qwFrameStamp) {
        // Copies are taken in the order 0, 1, 2, 0, one step per frame that maps the buffer,
        // however many frames passed in between. Further mappings in the same frame get the same
        // copy and see its earlier writes.
        m_dwCurrent = (m_dwCurrent + 1) % 3;
        m_qwFrameStamp = frame;
    }
    Copy& copy = m_copies[m_dwCurrent];
    void* base = copy.info.pMappedData;
    if (!m_bPersistent) {
        VK_CHECK(vmaMapMemory(m_pDevice->Allocator(), copy.allocation, &base));
    }
    m_bMapped = true;
    uint8* pointer = static_cast<uint8*>(base) + offset;
    if (discard) {
        // The cleared range stays inside the buffer.
        uint32 bytes = length == 0 ? m_dwSize - offset : length;
        // With 256 bytes, offset 192 and length 100, only 64 bytes remain and 64 are cleared. The
        // offset test at the top keeps the subtraction from wrapping.
        if (bytes > m_dwSize - offset) {
            bytes = m_dwSize - offset;
        }
        std::memset(pointer, 0, bytes);
    }
    return pointer;
}

void zadVKBuffer::Unmap()
{
    if (!m_bMapped) {
        return;
    }
    if (!m_bPersistent) {
        vmaUnmapMemory(m_pDevice->Allocator(), m_copies[m_dwCurrent].allocation);
    }
    m_bMapped = false;
}

// ---- uniform blocks -----------------------------------------------------------------------------------

zadRHIUniformBufferVK::zadRHIUniformBufferVK(zadRHIResourceList& list, const char* structName, uint32 size, int32 usage,
                                             GetMemberFunc getMembers)
    : zadRHIUniformBuffer(structName, size, getMembers), m_aPool(64), m_pList(&list), m_iUsage(usage),
      m_qwFrameStamp(FrameCounter())
{
    ZAD_ASSERT(m_dwSize > 0);
    // Zeroed, so members that were not written yet reach the shader as zero at the first commit.
    m_pData = static_cast<uint8*>(std::calloc(m_dwSize ? m_dwSize : 1, 1));
    AddStorage();
}

zadRHIUniformBufferVK::~zadRHIUniformBufferVK()
{
    Release();
    std::free(m_pData);
}

// The CPU copy survives until the destructor, so a later Update or Commit can add storage again
// and carry on with the old values.
void zadRHIUniformBufferVK::Release()
{
    m_pBuffer.Reset();
    m_aPool.Clear();
    m_cBindBuffer = VK_NULL_HANDLE;
    m_qwBindOffset = 0;
    m_qwBindRange = 0;
    m_dwPoolPosition = 0;
}

void zadRHIUniformBufferVK::AddStorage()
{
    if (m_dwSize == 0 || RHIVK_GetDevice() == nullptr) {
        return;
    }
    zadVKBuffer* storage =
        new zadVKBuffer(*m_pList, m_dwSize, 1, m_iUsage, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, nullptr, true);
    m_aPool.Push(zadRefCountPtr<zadRHIBuffer>(storage));
    m_pBuffer = storage;
    // The new storage counts as used in this frame. A block created and committed in the same
    // frame therefore gets a second storage at its first commit.
    m_dwPoolPosition = m_aPool.Length();
    m_cBindBuffer = storage->Handle();
    m_qwBindOffset = 0;
    m_qwBindRange = m_dwSize;
}

// Hands out the CPU copy, not GPU memory; what the caller writes reaches a storage buffer only at
// the next Commit.
void* zadRHIUniformBufferVK::Map()
{
    ZAD_ASSERT(m_pBuffer.RefType() && m_pBuffer.RefType()->m_usageType != RBOU_STATIC &&
               m_pBuffer.RefType()->IsAllocated());
    if (zadRHIStateVK* state = RHIVK_GetState()) {
        state->SetDirty(zadRHIStateVK::DIRTY_UNIFORMS);
    }
    return m_pData;
}

void zadRHIUniformBufferVK::Unmap()
{
    ZAD_ASSERT(!m_pBuffer.RefType() || m_pBuffer.RefType()->m_usageType != RBOU_STATIC);
}

void zadRHIUniformBufferVK::Update(const void* data, uint32 offset, uint32 size)
{
    if (m_aPool.Length() == 0) {
        AddStorage();
    }
    // Size 0 means the whole block and so fits only at offset 0: for a 64-byte block, offset 16
    // leaves 48 bytes and the call is refused with a warning.
    const uint32 length = size == 0 ? m_dwSize : size;
    if (data == nullptr || offset > m_dwSize || length > m_dwSize - offset) {
        zadPlatform::cApp->Warning("zadRHIUniformBufferVK::Update: %u bytes at %u do not fit block %s (%u bytes)\n",
                                   length, offset, m_szStructName.c_str(), m_dwSize);
        return;
    }
    std::memcpy(m_pData + offset, data, length);
    if (zadRHIStateVK* state = RHIVK_GetState()) {
        state->SetDirty(zadRHIStateVK::DIRTY_UNIFORMS);
    }
}

// Takes a different storage for each commit within a frame, so draws recorded earlier keep the
// values they were bound with. The pool grows to the largest number of commits a frame needed and
// is then reused.
void zadRHIUniformBufferVK::Commit()
{
    const uint64 frame = FrameCounter();
    if (frame != m_qwFrameStamp) {
        m_qwFrameStamp = frame;
        // Starting over at the first storage does not overwrite last frame's values, because each
        // dynamic storage moves to its next copy at its first Map of the new frame.
        m_dwPoolPosition = 0;
    }
    if (m_dwPoolPosition < m_aPool.Length()) {
        m_pBuffer = m_aPool[m_dwPoolPosition++];
    } else {
        AddStorage();
    }
    zadVKBuffer* storage = static_cast<zadVKBuffer*>(m_pBuffer.RefType());
    // Without a device AddStorage creates nothing, and there is nothing to bind.
    if (storage == nullptr) {
        return;
    }
    void* mapped = storage->Map(RBOA_WRITE, false, 0, 0);
    if (mapped) {
        std::memcpy(mapped, m_pData, m_dwSize);
        storage->Unmap();
    }
    // Read after Map, which may just have moved the storage to another copy.
    m_cBindBuffer = storage->Handle();
    m_qwBindOffset = 0;
    m_qwBindRange = m_dwSize;
}

// ---- the state's buffer operations ---------------------------------------------------------------------

zadRHIBuffer* zadRHIStateVK::CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage)
{
    if (m_pDevice == nullptr || count <= 0 || stride <= 0) {
        return nullptr;
    }
    // Every usage other than RBOU_STATIC is treated as dynamic.
    return new zadVKBuffer(m_vertexBuffers, uint32(count), uint32(stride),
                           usage == RBOU_STATIC ? int32(RBOU_STATIC) : int32(RBOU_DYNAMIC),
                           VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, data, false);
}

zadRHIBuffer* zadRHIStateVK::CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage)
{
    if (m_pDevice == nullptr || count <= 0 || indexSize <= 0) {
        return nullptr;
    }
    return new zadVKBuffer(m_indexBuffers, uint32(count), uint32(indexSize),
                           usage == RBOU_STATIC ? int32(RBOU_STATIC) : int32(RBOU_DYNAMIC),
                           VK_BUFFER_USAGE_INDEX_BUFFER_BIT, data, false);
}

zadRHIBuffer* zadRHIStateVK::CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format)
{
    // The format is checked before it indexes the table. A 64 x 32 image at 4 bytes per pixel
    // gives 8192 bytes.
    if (format < 0 || format >= RPF_COUNT || width <= 0 || height <= 0) {
        return nullptr;
    }
    return new zadVKPixelBuffer(m_pixelBuffers, uint32(width) * uint32(height) *
                                                    uint32(zadRHI::g_pixelFormatInfo[format].bytesPerPixel));
}

// Blocks are shared by name: a second request returns the existing block and ignores its own size,
// usage and getMembers. A null name counts as the empty one.
zadSharedPtr<zadRHIUniformBuffer>& zadRHIStateVK::CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                                      const char* structName, uint32 size, int32 usage,
                                                                      zadRHIUniformBuffer::GetMemberFunc getMembers)
{
    const zadStr name = structName ? structName : "";
    if (auto* node = m_uniformBlocks.Find(name)) {
        out = node->value;
        return out;
    }
    if (size == 0 || m_pDevice == nullptr) {
        out = nullptr;
        return out;
    }
    zadSharedPtr<zadRHIUniformBuffer> block(
        new zadRHIUniformBufferVK(m_uniformBufferMemory, name.c_str(), size, usage, getMembers));
    // The state keeps its own reference, so the block outlives the caller's pointer and later
    // requests find it.
    m_uniformBlocks.Add(name, block);
    out = block;
    return out;
}

uint32 zadRHIStateVK::UniformBlockCount() const
{
    return RHIVK_CountEntries(m_uniformBlocks);
}
