// The Vulkan device: physical-device properties and format tables, queue families, the logical
// device with its queues and per-device managers, the deferred-deletion queue and the
// "dumpvkmemory" command.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/fileHandle.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiMemoryStatVK.h"
#include "rhi/vulkan/rhiVK.h"

#include <cstring>

namespace {

// Looks up the running device and has the memory allocator describe itself as text, which goes to
// vulkan_memory.txt. Without a device or an allocator it only prints a message, so the command may
// be typed at any time.
void Cmd_DumpVKMemory_f()
{
    zadVKDevice* device = RHIVK_GetDevice();
    if (device == nullptr || device->Allocator() == nullptr) {
        zadPlatform::cApp->Print("dumpvkmemory: The Vulkan back end is not running\n");
        return;
    }
    char* text = nullptr;
    // VK_TRUE asks for the detailed map, with the single allocations as well as the totals. The
    // text belongs to the allocator, so it goes back through vmaFreeStatsString below, whether or
    // not the file could be opened.
    vmaBuildStatsString(device->Allocator(), &text, VK_TRUE);
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite("vulkan_memory.txt", false);
    bool written = false;
    if (file != nullptr) {
        written = file->Write(text, std::strlen(text));
        if (!written) {
            file->Abandon();
        }
        // Commit is called first so that it runs even after a failed write; the result stays false
        // unless both the write and the commit succeeded.
        written = file->Commit() && written;
        delete file;
    }
    vmaFreeStatsString(device->Allocator(), text);
    if (!written) {
        zadPlatform::cApp->Warning("dumpvkmemory: could not write vulkan_memory.txt\n");
    }
}

} // namespace

ZAD_CMD_DEFINE(cmdDumpVKMemory, "dumpvkmemory", Cmd_DumpVKMemory_f);

// Returns null while there is no context, so callers that can run before start-up or after
// shutdown have to test the result.
zadVKDevice* RHIVK_GetDevice()
{
    zadRHIContextVK* context = RHIVK_GetContext();
    return context ? context->GetDevice() : nullptr;
}

// ---- the device ------------------------------------------------------------------------------------

void zadVKDevice::Create()
{
    // Create fills a device object once. The steps below depend on each other: format tables
    // before GetFormat, queue families before the logical device, the logical device before the
    // queues and managers.
    ZAD_ASSERT(m_cDevice == VK_NULL_HANDLE);
    vkGetPhysicalDeviceProperties(m_cPhysicalDevice, &m_cProperties);
    vkGetPhysicalDeviceFeatures(m_cPhysicalDevice, &m_cFeatures);
    vkGetPhysicalDeviceMemoryProperties(m_cPhysicalDevice, &m_cMemoryProperties);
    for (uint32 f = 0; f < VK_FORMAT_RANGE_SIZE; ++f) {
        m_aFormatProperties[f] = VkFormatProperties{};
        // GetFormat, IsFormatSupported and GetFormatProperties answer from this table, so it has
        // to be complete before any of them is called, including the GetFormat call further down.
        vkGetPhysicalDeviceFormatProperties(m_cPhysicalDevice, VkFormat(f), &m_aFormatProperties[f]);
    }
    for (int32 i = 0; i < RPF_COUNT; ++i) {
        VkComponentMapping& m = m_aComponentMappings[i];
        m = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
        if (i == RPF_RGB8) {
            // VK_COMPONENT_SWIZZLE_IDENTITY selects the component's own channel. A channel the
            // Vulkan format lacks then reads as Vulkan defines it: 0 for green and blue, 1 for
            // alpha.
            m.a = VK_COMPONENT_SWIZZLE_IDENTITY;
        } else if (i == RPF_RG8 || i == RPF_RG16F || i == RPF_RG32F) {
            m.b = m.a = VK_COMPONENT_SWIZZLE_IDENTITY;
        } else if (i == RPF_R8 || i == RPF_R16F || i == RPF_R32F || i >= RPF_D16) {
            m.g = m.b = m.a = VK_COMPONENT_SWIZZLE_IDENTITY;
        }
    }
    // RGB8 kept as RGBA8 shows its missing alpha as opaque.
    if (GetFormat(RPF_RGB8) == VK_FORMAT_R8G8B8A8_UNORM) {
        // A real RGBA8 image has a stored alpha channel, so the rule for absent channels does not
        // apply and the constant one has to be asked for.
        m_aComponentMappings[RPF_RGB8].a = VK_COMPONENT_SWIZZLE_ONE;
    }

    uint32 familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(m_cPhysicalDevice, &familyCount, nullptr);
    m_aQueueFamilies.Clear();
    // The array is grown to its full length first, because the second query writes straight into
    // its storage.
    for (uint32 i = 0; i < familyCount; ++i) {
        m_aQueueFamilies.Push(VkQueueFamilyProperties{});
    }
    vkGetPhysicalDeviceQueueFamilyProperties(m_cPhysicalDevice, &familyCount, RHIVK_Data(m_aQueueFamilies));
    uint32 graphics = 0, compute = 0, transfer = 0;
    if (!RHIVK_ChooseQueueFamilies(RHIVK_Data(m_aQueueFamilies), familyCount, graphics, compute, transfer)) {
        // Thrown before vkCreateDevice, so m_cDevice is still null and the destructor skips its
        // whole teardown block.
        throw zadException("zadVKDevice::Create: The device has no graphics queue\n");
    }

    // Every queue of every family, all at priority 1.
    uint32 totalQueues = 0;
    // The priorities are counted and stored before any address into them is taken, since a later
    // Push could move the storage that the queue infos point to.
    for (uint32 i = 0; i < familyCount; ++i) {
        totalQueues += m_aQueueFamilies[i].queueCount;
    }
    zadArray<float> priorities;
    for (uint32 i = 0; i < totalQueues; ++i) {
        priorities.Push(1.0f);
    }
    zadArray<VkDeviceQueueCreateInfo> queues;
    uint32 first = 0;
    for (uint32 i = 0; i < familyCount; ++i) {
        VkDeviceQueueCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueFamilyIndex = i;
        info.queueCount = m_aQueueFamilies[i].queueCount;
        // Each family gets its own slice of the priority array. With families of 16, 2 and 1
        // queues there are 19 priorities, and the slices start at 0, 16 and 18.
        info.pQueuePriorities = RHIVK_Data(priorities) + first;
        first += info.queueCount;
        // Vulkan requires a queue count above zero in each create info, so an empty family is left
        // out.
        if (info.queueCount != 0) {
            queues.Push(info);
        }
    }

    zadArray<const char*> extensions(64);
    zadArray<const char*> layers(64);
    GetDeviceExtensions(extensions);
    GetDeviceLayers(layers);

    VkDeviceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = queues.Length();
    info.pQueueCreateInfos = RHIVK_Data(queues);
    info.enabledLayerCount = layers.Length();
    info.ppEnabledLayerNames = RHIVK_Data(layers);
    info.enabledExtensionCount = extensions.Length();
    info.ppEnabledExtensionNames = RHIVK_Data(extensions);
    // Passing back the queried structure turns on every core feature the physical device reports,
    // line and point polygon modes among them.
    info.pEnabledFeatures = &m_cFeatures;
    VK_CHECK(vkCreateDevice(m_cPhysicalDevice, &info, nullptr, &m_cDevice));

    m_pGraphicsQueue = new zadVKQueue(this, graphics);
    m_pComputeQueue = new zadVKQueue(this, compute);
    m_pTransferQueue = new zadVKQueue(this, transfer);
    m_pFences = new zadVKFenceManager(this);
    // The deletion queue exists before anything can be handed to it.
    m_pDeletion = new zadVKDeletionQueue(this);
    m_pCommandBuffers = new zadVKCommandBufferManager(this);

    VmaAllocatorCreateInfo allocatorInfo = {};
    allocatorInfo.physicalDevice = m_cPhysicalDevice;
    allocatorInfo.device = m_cDevice;
    VK_CHECK(vmaCreateAllocator(&allocatorInfo, &m_pAllocator));
    m_pStaging = new zadVKStagingBufferManager(this);
    m_pMemoryStats = new zadVKMemoryStats(this);
}

// Teardown runs against the order of creation where objects depend on each other: the GPU is made
// idle, the users of memory go first, then the deletion queue, the allocator and at last the
// device handle.
zadVKDevice::~zadVKDevice()
{
    if (m_cDevice != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(m_cDevice);
        delete m_pMemoryStats;
        m_pMemoryStats = nullptr;
        if (m_pCommandBuffers) {
            m_pCommandBuffers->RecycleFinished();
        }
        // Every staging buffer goes, whatever its command buffer did since.
        delete m_pStaging;
        m_pStaging = nullptr;
        // With the device idle nothing can still be read by the GPU, so the entries are destroyed
        // whatever their reset counts say.
        m_pDeletion->Process(true);
        delete m_pCommandBuffers;
        m_pCommandBuffers = nullptr;
        // Command buffers may have queued nothing more, but the queue is emptied again.
        m_pDeletion->Process(true);
        // The queue's destructor processes once more and needs both the allocator and the device
        // handle, so it has to go before vmaDestroyAllocator and vkDestroyDevice.
        delete m_pDeletion;
        m_pDeletion = nullptr;
        delete m_pFences;
        m_pFences = nullptr;
        vmaDestroyAllocator(m_pAllocator);
        m_pAllocator = nullptr;
        vkDestroyDevice(m_cDevice, nullptr);
        m_cDevice = VK_NULL_HANDLE;
    }
    // The pointers that the block above set to null pass through these deletes without effect; the
    // three queue objects are released only here.
    delete m_pMemoryStats;
    delete m_pStaging;
    delete m_pDeletion;
    delete m_pCommandBuffers;
    delete m_pFences;
    delete m_pGraphicsQueue;
    delete m_pComputeQueue;
    delete m_pTransferQueue;
}

void zadVKDevice::GetDeviceExtensions(zadArray<const char*>& out)
{
    zadArray<VkExtensionProperties> available;
    VkResult result;
    // The number of extensions can change between the two calls. VK_INCOMPLETE means the array was
    // too short, so counting starts again; if fewer came back than were counted, the surplus empty
    // entries are popped.
    do {
        uint32 count = 0;
        vkEnumerateDeviceExtensionProperties(m_cPhysicalDevice, nullptr, &count, nullptr);
        available.Clear();
        for (uint32 i = 0; i < count; ++i) {
            available.Push(VkExtensionProperties{});
        }
        result = vkEnumerateDeviceExtensionProperties(m_cPhysicalDevice, nullptr, &count, RHIVK_Data(available));
        while (available.Length() > count) {
            available.Pop();
        }
    } while (result == VK_INCOMPLETE);
    for (uint32 i = 0; i < available.Length(); ++i) {
        zadPlatform::cApp->DevPrint("zadVKDevice::GetDeviceExtensions: Found device extension %s\n",
                                    available[i].extensionName);
    }
    RHIVK_SelectDeviceExtensions(RHIVK_Data(available), available.Length(), out);
}

// Leaves the list untouched when vk_enableDebugging is off, so the device is then created without
// layers.
void zadVKDevice::GetDeviceLayers(zadArray<const char*>& out)
{
    if (!vk_enableDebugging.GetBool()) {
        return;
    }
    uint32 count = 0;
    VK_CHECK(vkEnumerateDeviceLayerProperties(m_cPhysicalDevice, &count, nullptr));
    zadArray<VkLayerProperties> layers;
    for (uint32 i = 0; i < count; ++i) {
        layers.Push(VkLayerProperties{});
    }
    VK_CHECK(vkEnumerateDeviceLayerProperties(m_cPhysicalDevice, &count, RHIVK_Data(layers)));
    for (uint32 i = 0; i < count; ++i) {
        zadPlatform::cApp->DevPrint("zadVKDevice::GetDeviceLayers: Found device layer %s\n", layers[i].layerName);
    }
    RHIVK_SelectInstanceLayers(RHIVK_Data(layers), count, true, out);
}

bool zadVKDevice::CheckIfQueueSupportsPresent(VkSurfaceKHR surface, zadVKQueue* queue)
{
    VkBool32 supported = VK_FALSE;
    VK_CHECK(vkGetPhysicalDeviceSurfaceSupportKHR(m_cPhysicalDevice, queue->Family(), surface, &supported));
    if (supported) {
        zadPlatform::cApp->DevPrint("zadVKDevice::CheckIfQueueSupportsPresent: Queue (%i) supports present\n",
                                    int32(queue->Family()));
    }
    return supported == VK_TRUE;
}

// The choice is made once: after the first surface has been accepted, later calls return at once
// without testing theirs. Only the graphics queue is considered, and a surface it cannot present
// to ends in an exception.
void zadVKDevice::ChoosePresentQueue(VkSurfaceKHR surface)
{
    if (m_pPresentQueue != nullptr) {
        return;
    }
    if (!CheckIfQueueSupportsPresent(surface, m_pGraphicsQueue)) {
        throw zadException("zadVKDevice::ChoosePresentQueue: Graphics queue does not support swapchain presentation\n");
    }
    m_pPresentQueue = m_pGraphicsQueue;
}

VkFormat zadVKDevice::GetFormat(int32 rhiFormat) const
{
    return RHIVK_ChooseFormat(rhiFormat, m_aFormatProperties);
}

// A format counts as supported when any use of it is possible, be it linear images, optimal images
// or buffers. A caller that needs one particular use has to look at GetFormatProperties itself.
bool zadVKDevice::IsFormatSupported(VkFormat format) const
{
    const VkFormatProperties& p = GetFormatProperties(format);
    return p.linearTilingFeatures != 0 || p.optimalTilingFeatures != 0 || p.bufferFeatures != 0;
}

const VkFormatProperties& zadVKDevice::GetFormatProperties(VkFormat format) const
{
    ZAD_ASSERT(format >= 0 && format < VK_FORMAT_RANGE_SIZE);
    // The table covers only the core formats numbered below VK_FORMAT_RANGE_SIZE. Extension
    // formats have far larger numbers, so where the assertion does not stop the program they get
    // entry 0, VK_FORMAT_UNDEFINED.
    return m_aFormatProperties[(format >= 0 && format < VK_FORMAT_RANGE_SIZE) ? format : 0];
}

const VkComponentMapping& zadVKDevice::GetComponentMapping(int32 rhiFormat) const
{
    ZAD_ASSERT(rhiFormat >= 0 && rhiFormat < RPF_COUNT);
    return m_aComponentMappings[(rhiFormat >= 0 && rhiFormat < RPF_COUNT) ? rhiFormat : RPF_RGBA8];
}

// Returns the first type that the resource allows and that has all wanted flags; more flags than
// wanted are fine. With typeBits 0b1010 and wanted 6, a type 1 with flags 1 fails (1 & 6 is 0) and
// a type 3 with flags 14 matches (14 & 6 is 6), so the result is 3.
uint32 zadVKDevice::GetMemoryTypeIndex(uint32 typeBits, VkMemoryPropertyFlags wanted) const
{
    for (uint32 i = 0; i < m_cMemoryProperties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) && (m_cMemoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    ZAD_ASSERT_MSG(0, "zadVKDevice::GetMemoryTypeIndex: Unable to find suitable memory type");
    return 0;
}

void zadVKDevice::WaitIdle()
{
    VK_CHECK(vkDeviceWaitIdle(m_cDevice));
    // Once the device is idle the submitted command buffers have finished, so this is the moment
    // to collect them.
    m_pCommandBuffers->RecycleFinished();
}

// ---- deferred deletion --------------------------------------------------------------------------------

zadVKDeletionQueue::~zadVKDeletionQueue()
{
    Process(true);
}

// An entry is due when everything is being flushed, when no frame command buffer existed as it was
// queued, or when that command buffer has since been recycled far enough past the saved count. The
// pointer alone would not do, because command buffers are reused.
bool zadVKDeletionQueue::IsDue(bool all, const zadVKCommandBuffer* commandBuffer, uint64 savedResetCount)
{
    return all || commandBuffer == nullptr ||
           RHIVK_RecycledPast(commandBuffer->ResetCount(), savedResetCount, kRecycleMargin);
}

void zadVKDeletionQueue::QueueDelete(uint32 kind, uint64 handle, VmaAllocation allocation)
{
    ZAD_ASSERT(kind <= VKOBJ_BUFFER_MEMORY);
    zadVKCommandBufferManager* buffers = m_pDevice->CommandBuffers();
    zadVKCommandBuffer* current = buffers ? buffers->GetFrameCommandBuffer() : nullptr;
    const Entry entry{current, current ? current->ResetCount() : 0, handle, allocation, kind};
    // The array never shrinks; m_nEntries says how much of it is live. If Process leaves 2 of 5
    // entries, the next three objects reuse slots 2, 3 and 4, and only the one after them is
    // pushed.
    if (m_nEntries < m_aEntries.Length()) {
        m_aEntries[m_nEntries] = entry;
    } else {
        m_aEntries.Push(entry);
    }
    ++m_nEntries;
    RHIVK_GetQueuedDeletedObjectsStat()->Add(1);
}

void zadVKDeletionQueue::Process(bool all)
{
    // One pass: due entries are destroyed, the others move up in their order.
    uint32 kept = 0;
    const uint32 n = m_nEntries;
    for (uint32 i = 0; i < n; ++i) {
        // The entry is copied out because slots are overwritten as later ones move up. Destroy
        // queues nothing itself, and the loop depends on that: an entry added during the pass
        // would lie beyond n and be lost when m_nEntries is set to kept.
        const Entry entry = m_aEntries[i];
        if (IsDue(all, entry.pCommandBuffer, entry.qwResetCount)) {
            Destroy(entry);
        } else {
            m_aEntries[kept++] = entry;
        }
    }
    m_nEntries = kept;
    if (kept != n) {
        // The difference is unsigned, so it is made signed before it is negated.
        RHIVK_GetQueuedDeletedObjectsStat()->Add(-int32(n - kept));
    }
}

// Turns the stored 64-bit value back into the handle type named by the kind. Kind and handle
// therefore have to match when they are queued, as nothing here can check them.
void zadVKDeletionQueue::Destroy(const Entry& entry)
{
    const VkDevice device = m_pDevice->Handle();
    const uint64 h = entry.qwHandle;
    switch (entry.dwKind) {
    case VKOBJ_IMAGE:
        vkDestroyImage(device, VkImage(h), nullptr);
        break;
    case VKOBJ_IMAGE_VIEW:
        vkDestroyImageView(device, VkImageView(h), nullptr);
        break;
    case VKOBJ_PIPELINE:
        vkDestroyPipeline(device, VkPipeline(h), nullptr);
        break;
    case VKOBJ_PIPELINE_LAYOUT:
        vkDestroyPipelineLayout(device, VkPipelineLayout(h), nullptr);
        break;
    case VKOBJ_PIPELINE_CACHE:
        vkDestroyPipelineCache(device, VkPipelineCache(h), nullptr);
        break;
    case VKOBJ_SAMPLER:
        vkDestroySampler(device, VkSampler(h), nullptr);
        break;
    case VKOBJ_BUFFER:
        vkDestroyBuffer(device, VkBuffer(h), nullptr);
        break;
    case VKOBJ_BUFFER_VIEW:
        vkDestroyBufferView(device, VkBufferView(h), nullptr);
        break;
    case VKOBJ_RENDER_PASS:
        vkDestroyRenderPass(device, VkRenderPass(h), nullptr);
        break;
    case VKOBJ_FRAMEBUFFER:
        vkDestroyFramebuffer(device, VkFramebuffer(h), nullptr);
        break;
    case VKOBJ_SEMAPHORE:
        vkDestroySemaphore(device, VkSemaphore(h), nullptr);
        break;
    case VKOBJ_SHADER_MODULE:
        vkDestroyShaderModule(device, VkShaderModule(h), nullptr);
        break;
    case VKOBJ_EVENT:
        vkDestroyEvent(device, VkEvent(h), nullptr);
        break;
    case VKOBJ_IMAGE_MEMORY:
        // The two memory kinds free the object together with its allocation. VKOBJ_IMAGE and
        // VKOBJ_BUFFER destroy only the handle and ignore pAllocation.
        vmaDestroyImage(m_pDevice->Allocator(), VkImage(h), entry.pAllocation);
        break;
    case VKOBJ_BUFFER_MEMORY:
        vmaDestroyBuffer(m_pDevice->Allocator(), VkBuffer(h), entry.pAllocation);
        break;
    default:
        ZAD_ASSERT(0);
        break;
    }
}
