// The Vulkan back end's shared declarations: error reports, the device with its queues, fences,
// command buffers, deferred deletion and staging buffers, the swap chain, the statistics counters
// and the pure choice functions (queue families, formats, present modes, viewports, due rules)
// that the tests check without a device.
//
// Every object here belongs to the thread that owns the graphics device (the main thread); only
// the statistics counters and the record pools are safe to touch from other threads.
//
// GPU completion is tracked by each command buffer's reset count: a use remembers the command
// buffer and its count, and the staging buffers, framebuffers and queued deletions wait until that
// buffer has been recycled past the remembered count by their own margins.
#pragma once

#include "framework/array.h"
#include "framework/exception.h"
#include "framework/kstring.h"
#include "framework/lockFreeList.h"
#include "framework/types.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/vkAllocator.h"

#include <vulkan/vulkan.h>

// The core formats of Vulkan 1.0; the headers no longer define the range.
#ifndef VK_FORMAT_RANGE_SIZE
#define VK_FORMAT_RANGE_SIZE 185
#endif

struct zadCvar;
class zadStatGroup;
class zadStatSimpleCounter;
extern zadCvar vk_enableDebugging;
extern zadCvar vk_waitOnCommandDuringPresentation;

// The array's elements for a Vulkan call: null when it is empty.
template <typename T>
T* RHIVK_Data(zadArray<T>& array)
{
    return array.Length() != 0 ? array.Data() : nullptr;
}
template <typename T>
const T* RHIVK_Data(const zadArray<T>& array)
{
    return array.Length() != 0 ? array.Data() : nullptr;
}

// The number of entries of a hash table.
template <typename Table>
uint32 RHIVK_CountEntries(const Table& table)
{
    uint32 n = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        ++n;
    }
    return n;
}

// ---- result names and error reports ------------------------------------------------------------

// "NOT_READY", "ERROR_OUT_OF_DATE_KHR", ...; "UNKNOWN_ERROR" for VK_SUCCESS and every other value.
zadStr VK_ResultToString(VkResult result);
// The source path from "source/" on (the whole path when it has no such part).
const char* RHIVK_SourcePath(const char* file);
// "%s - %s\nFile: %s\nLine: %i" through zadPlatformApp::Error (never returns).
void RHIVK_ReportError(const char* title, VkResult result, const char* file, int32 line);
// The exception of the failures that make the registry fall back to another back end:
// "%s\nFile: %s\nLine: %i".
zadException RHIVK_MakeError(VkResult result, const char* file, int32 line);

#define VK_ReportError(title, result) RHIVK_ReportError((title), (result), __FILE__, __LINE__)
#define VK_ThrowError(result) throw RHIVK_MakeError((result), __FILE__, __LINE__)
// A call whose failure ends the run.
#define VK_CHECK(call)                          \
    do {                                        \
        const VkResult vkResult_ = (call);      \
        if (vkResult_ != VK_SUCCESS) {          \
            VK_ReportError("Error", vkResult_); \
        }                                       \
    } while (0)
// A call whose failure makes the back end fall back.
#define VK_CHECK_THROW(call)               \
    do {                                   \
        const VkResult vkResult_ = (call); \
        if (vkResult_ != VK_SUCCESS) {     \
            VK_ThrowError(vkResult_);      \
        }                                  \
    } while (0)

// ---- statistics ---------------------------------------------------------------------------------

zadStatGroup* RHIVK_GetStatGroup();
zadStatGroup* RHIVK_GetMemoryStatGroup();
zadStatSimpleCounter* RHIVK_GetCommandsInFlightStat();
zadStatSimpleCounter* RHIVK_GetDescriptorPoolsStat();
zadStatSimpleCounter* RHIVK_GetDescriptorLayoutsStat();
zadStatSimpleCounter* RHIVK_GetDescriptorSetsStat();
zadStatSimpleCounter* RHIVK_GetDrawCallsStat();
zadStatSimpleCounter* RHIVK_GetDescriptorUpdatesStat();
zadStatSimpleCounter* RHIVK_GetRenderPassesStat();
zadStatSimpleCounter* RHIVK_GetFrameBuffersStat();
zadStatSimpleCounter* RHIVK_GetQueuedDeletedObjectsStat();
zadStatSimpleCounter* RHIVK_GetPipelinesStat();
zadStatSimpleCounter* RHIVK_GetImagesStat();
zadStatSimpleCounter* RHIVK_GetImageViewsStat();
zadStatSimpleCounter* RHIVK_GetSamplersStat();

// ---- pure choices (tested without a device) ---------------------------------------------------

// Graphics: the first family with graphics; compute: the first with compute and without graphics;
// transfer: the first with transfer and neither graphics nor compute. A compute or transfer
// choice that finds none takes the graphics family. False when no family has graphics.
bool RHIVK_ChooseQueueFamilies(const VkQueueFamilyProperties* families, uint32 count, uint32& graphics, uint32& compute,
                               uint32& transfer);
// The first B8G8R8A8_UNORM entry; false when there is none.
bool RHIVK_ChooseSurfaceFormat(const VkSurfaceFormatKHR* formats, uint32 count, VkSurfaceFormatKHR& out);
// v_vsync for this back end: below 0 is 0, above 1 is 1.
int32 RHIVK_ClampVsync(int32 value);
// FIFO with vsync; otherwise MAILBOX when offered, else IMMEDIATE when offered, else FIFO.
VkPresentModeKHR RHIVK_ChoosePresentMode(int32 vsync, const VkPresentModeKHR* modes, uint32 count);
// minImageCount + 1, no more than a non-zero maxImageCount.
uint32 RHIVK_ChooseImageCount(const VkSurfaceCapabilitiesKHR& caps);
// The current extent; 0xFFFFFFFF takes the window's size, and the result stays inside the limits.
VkExtent2D RHIVK_ChooseExtent(const VkSurfaceCapabilitiesKHR& caps, int32 windowWidth, int32 windowHeight);
// The wanted device extensions the device has, in the device's order.
void RHIVK_SelectDeviceExtensions(const VkExtensionProperties* available, uint32 count, zadArray<const char*>& out);
// The window system's extensions (appended as given) and, when debugging, "VK_EXT_debug_report".
void RHIVK_AppendInstanceExtensions(const char* const* windowExtensions, uint32 count, bool debugging,
                                    zadArray<const char*>& out);
// "VK_LAYER_KHRONOS_validation" when debugging and the loader has it.
void RHIVK_SelectInstanceLayers(const VkLayerProperties* layers, uint32 count, bool debugging,
                                zadArray<const char*>& out);
// "ATI Technologies", "NVIDIA Corporation", "Mesa/Generic", "Intel Corporation", "Unknown".
const char* RHIVK_VendorName(uint32 vendorID);
// "%d.%d.%d" from bits 22-31, 12-21 and 0-11.
zadStr RHIVK_DriverVersionString(uint32 driverVersion);
// An NVIDIA driver older than 398.
bool RHIVK_IsOldDriver(uint32 vendorID, uint32 driverVersion);
// Window pixels to a Vulkan viewport. Images keep the RHI's row order (row 0 is the bottom row, as
// in the other back ends), so the viewport is upright and only the copy into the swap chain's
// image turns the picture over.
VkViewport RHIVK_ConvertViewport(int32 x, int32 y, int32 width, int32 height, float minDepth, float maxDepth);
// A rectangle clamped to a limits.width x limits.height target.
VkRect2D RHIVK_ConvertScissor(int32 x, int32 y, int32 width, int32 height, uint32 limitWidth, uint32 limitHeight);
// The sample counts a multisampled render target can have: those that colour, depth and stencil
// attachments all support (a scene target has a colour and a depth-stencil attachment).
VkSampleCountFlags RHIVK_TargetSampleCounts(const VkPhysicalDeviceLimits& limits);
// The largest of those counts (1 when there is none above it).
int32 RHIVK_MaxSampleCount(const VkPhysicalDeviceLimits& limits);
// The count an image asked for `asked` samples gets: the smallest supported count not below it (as
// OpenGL gives at least the samples asked for), else the largest supported one; 1 for 0 or 1.
uint32 RHIVK_ChooseSampleCount(uint32 asked, VkSampleCountFlags supported);
// The copy regions that turn a width x height colour image over (row y to row height - 1 - y),
// one region a row, into out.
void RHIVK_FlipRowCopies(uint32 width, uint32 height, zadArray<VkImageCopy>& out);
// Whether a use remembered at savedResetCount of a command buffer now at currentResetCount is
// past margin recycles (current - saved > margin).
inline bool RHIVK_RecycledPast(uint64 currentResetCount, uint64 savedResetCount, uint64 margin)
{
    return currentResetCount - savedResetCount > margin;
}

// The Vulkan format of an RHI format given the device's format properties (indexed by VkFormat);
// RGB8 falls back to B8G8R8 and then to R8G8B8A8 (stored with four bytes) when the device cannot
// sample and fill it with optimal tiling.
VkFormat RHIVK_ChooseFormat(int32 rhiFormat, const VkFormatProperties* properties);
// Bytes per pixel of a Vulkan format as stored in an image (the colour and depth formats used).
uint32 RHIVK_FormatBytes(VkFormat format);
// The bytes that one pixel of a depth or stencil aspect takes in a buffer copy.
uint32 RHIVK_CopyBytes(VkFormat format, VkImageAspectFlags aspect);

// ---- queues, fences, command buffers -------------------------------------------------------------

class zadVKDevice;
class zadVKCommandPool;

class zadVKFence {
public:
    enum { STATE_NOTSIGNALED = 0, STATE_SIGNALED = 1 };
    zadVKDevice* m_pDevice = nullptr;
    VkFence m_cFence = VK_NULL_HANDLE;
    int32 m_iState = STATE_NOTSIGNALED;

    int32 State() const { return m_iState; }
    bool IsSignaled() const { return m_iState == STATE_SIGNALED; }
};

class zadVKFenceManager {
public:
    explicit zadVKFenceManager(zadVKDevice* device) : m_pDevice(device) {}

    zadVKFence* AllocateFence(bool signaled = false);
    // True when the fence signalled within the time-out (nanoseconds).
    bool WaitForFence(zadVKFence* fence, uint64 timeoutNs);
    bool GetFenceStatus(zadVKFence* fence);
    bool IsSignaled(zadVKFence* fence) { return fence->IsSignaled() || GetFenceStatus(fence); }
    void ResetFence(zadVKFence* fence);
    void FreeFence(zadVKFence*& fence);
    int32 UsedCount() const { return m_pool.UsedCount(); }

private:
    zadVKDevice* m_pDevice;
    zadLockFreeList<zadVKFence> m_pool;
};

class zadVKCommandBuffer;
// Occlusion queries follow the render passes of a recording (rhiQueryVK.cpp): a query open in a
// pass is ended before the pass ends, an index of its own is reset once it has ended, and the
// query goes on in that index when the next pass begins; its result is the sum of its parts.
void RHIVK_QueriesBeforePassEnd(zadVKCommandBuffer* commandBuffer);
void RHIVK_QueriesAfterPassEnd(zadVKCommandBuffer* commandBuffer);
void RHIVK_QueriesAfterPassBegin(zadVKCommandBuffer* commandBuffer);

class zadVKCommandBuffer {
public:
    enum { STATE_READY = 0, STATE_STARTED = 1, STATE_INPASS = 2, STATE_ENDED = 3, STATE_SUBMITTED = 4 };

    zadVKCommandBuffer(zadVKDevice* device, zadVKCommandPool* pool);
    ~zadVKCommandBuffer();

    void Begin();
    void BeginRenderPass(const VkRenderPassBeginInfo& info);
    void EndRenderPass();
    void End();
    // Back to STATE_READY once the fence has signalled (the reset count grows by one).
    void Recycle();

    bool IsReady() const { return m_eState == STATE_READY; }
    bool IsStarted() const { return m_eState == STATE_STARTED || m_eState == STATE_INPASS; }
    bool StartedBeforePass() const { return m_eState == STATE_STARTED; }
    bool InRenderPass() const { return m_eState == STATE_INPASS; }
    bool Ended() const { return m_eState == STATE_ENDED; }
    bool IsSubmitted() const { return m_eState == STATE_SUBMITTED; }
    VkCommandBuffer Handle() const { return m_cCommandBuffer; }
    uint64 ResetCount() const { return m_qwResetCount; }
    zadVKCommandPool* Pool() const { return m_pPool; }
    zadVKFence* Fence() const { return m_pFence; }
    const VkRenderPassBeginInfo& GetRenderPassBeginInfo() const { return m_cRenderPassBegin; }

    int32 m_eState = STATE_READY;

private:
    friend class zadVKQueue;
    void FinishRecycle();

    zadVKDevice* m_pDevice;
    VkCommandBuffer m_cCommandBuffer = VK_NULL_HANDLE;
    zadVKCommandPool* m_pPool;
    zadVKFence* m_pFence = nullptr;
    uint64 m_qwResetCount = 0;
    VkRenderPassBeginInfo m_cRenderPassBegin = {};
};

class zadVKCommandPool {
public:
    explicit zadVKCommandPool(zadVKDevice* device) : m_pDevicePtr(device), m_aBuffers(64) {}
    ~zadVKCommandPool();

    void Create(uint32 queueFamily);
    zadVKCommandBuffer* AllocateCommandBuffer();
    // Every submitted buffer whose fence has signalled goes back to STATE_READY.
    void RecycleFinished();
    // The first ready buffer (after a recycle attempt) or a new one.
    zadVKCommandBuffer* FindReady();
    VkCommandPool Handle() const { return m_cCommandPool; }
    uint32 Count() const { return m_aBuffers.Length(); }
    zadVKCommandBuffer* Get(uint32 i) const { return m_aBuffers[i]; }

private:
    zadVKDevice* m_pDevicePtr;
    VkCommandPool m_cCommandPool = VK_NULL_HANDLE;
    zadArray<zadVKCommandBuffer*> m_aBuffers;
};

class zadVKSemaphore;

class zadVKQueue {
public:
    zadVKQueue(zadVKDevice* device, uint32 family);

    void Submit(zadVKCommandBuffer* commandBuffer, zadVKSemaphore* wait, zadVKSemaphore* signal,
                VkPipelineStageFlags waitStage);
    uint32 Family() const { return m_dwFamily; }
    VkQueue Handle() const { return m_cQueue; }

private:
    [[maybe_unused]] zadVKDevice* m_pDevice;
    uint32 m_dwFamily;
    VkQueue m_cQueue = VK_NULL_HANDLE;
    zadVKCommandBuffer* m_pLastSubmitted = nullptr;
    uint64 m_qwLastResetCount = 0;
};

class zadVKCommandBufferManager {
public:
    explicit zadVKCommandBufferManager(zadVKDevice* device);
    ~zadVKCommandBufferManager();

    zadVKCommandBuffer* NextFrameCommandBuffer();
    zadVKCommandBuffer* GetCopyCommandBuffer(bool fromCopyPool);
    // Ends, submits and waits for the active copy buffer.
    void SubmitCopyCommands();
    // Waits for a submitted buffer: warns after each further second, fatal after 60 s.
    void WaitForCommandBuffer(zadVKCommandBuffer* commandBuffer, float seconds);
    void RecycleFinished();

    zadVKCommandBuffer* GetFrameCommandBuffer() const { return m_pFrameCommandBuffer; }
    zadVKCommandBuffer* GetActiveCopyCommandBuffer() const { return m_pActiveCopyCommandBuffer; }
    zadVKCommandPool& GraphicsPool() { return m_graphicsPool; }
    bool HasSeparateCopyPool() const { return m_pCopyPool != &m_graphicsPool; }

private:
    zadVKDevice* m_pDevice;
    zadVKCommandPool m_graphicsPool;
    zadVKCommandPool* m_pCopyPool;
    zadVKQueue* m_pGraphicsQueue;
    zadVKQueue* m_pTransferQueue;
    zadVKCommandBuffer* m_pFrameCommandBuffer = nullptr;
    zadVKCommandBuffer* m_pActiveCopyCommandBuffer = nullptr;
};

// ---- deferred deletion ---------------------------------------------------------------------------

enum zadVKObjectKind : uint32 {
    VKOBJ_IMAGE = 0,
    VKOBJ_IMAGE_VIEW = 1,
    VKOBJ_PIPELINE = 2,
    VKOBJ_PIPELINE_LAYOUT = 3,
    VKOBJ_PIPELINE_CACHE = 4,
    VKOBJ_SAMPLER = 5,
    VKOBJ_BUFFER = 6,
    VKOBJ_BUFFER_VIEW = 7,
    VKOBJ_RENDER_PASS = 8,
    VKOBJ_FRAMEBUFFER = 9,
    VKOBJ_SEMAPHORE = 10,
    VKOBJ_SHADER_MODULE = 11,
    VKOBJ_EVENT = 12,
    VKOBJ_IMAGE_MEMORY = 13,
    VKOBJ_BUFFER_MEMORY = 14,
};

class zadVKDeletionQueue {
public:
    // A queued object is destroyed once its command buffer has been recycled more than this often.
    static constexpr uint64 kRecycleMargin = 30;

    struct Entry {
        zadVKCommandBuffer* pCommandBuffer;
        uint64 qwResetCount;
        uint64 qwHandle;
        VmaAllocation pAllocation;
        uint32 dwKind;
    };

    explicit zadVKDeletionQueue(zadVKDevice* device) : m_pDevice(device), m_aEntries(64) {}
    ~zadVKDeletionQueue();

    void QueueDelete(uint32 kind, uint64 handle, VmaAllocation allocation = nullptr);
    // Destroys every due entry (all: every entry) in one pass over the queue.
    void Process(bool all);
    uint32 Count() const { return m_nEntries; }

    static bool IsDue(bool all, const zadVKCommandBuffer* commandBuffer, uint64 savedResetCount);

private:
    void Destroy(const Entry& entry);

    zadVKDevice* m_pDevice;
    // The queued entries are the first m_nEntries; the storage stays at the busiest frame's size,
    // so a frame that queues many objects does not allocate (and touch fresh pages) again.
    zadArray<Entry> m_aEntries;
    uint32 m_nEntries = 0;
};

// ---- staging buffers -------------------------------------------------------------------------------

class zadVKStagingBuffer;

struct zadVKStagingRelease {
    zadVKCommandBuffer* pCommandBuffer;
    uint64 qwResetCount;
    zadVKStagingBuffer* pBuffer;
    uint64 qwFrame;
};

class zadVKStagingBuffer {
public:
    VkBuffer m_cBuffer = VK_NULL_HANDLE;
    uint32 m_dwBufferUsage = 0;
    uint32 m_dwMemoryUsage = 0;
    uint32 m_dwAllocationFlags = VMA_ALLOCATION_CREATE_MAPPED_BIT;
    VmaAllocationInfo m_cInfo = {};
    VmaAllocation m_pAllocation = nullptr;
    VkDeviceSize m_qwSize = 0;
    zadVKStagingRelease* m_pRelease = nullptr;

    void* Data() const { return m_cInfo.pMappedData; }
    // Makes the GPU's writes visible to the CPU (nothing on host-coherent memory).
    void Invalidate(zadVKDevice* device);
};

class zadVKStagingBufferManager {
public:
    // A free buffer is destroyed once its copy has completed and it stayed unused this many frames.
    static constexpr uint64 kIdleFrames = 15;

    explicit zadVKStagingBufferManager(zadVKDevice* device) : m_pDevice(device), m_aInUse(64), m_aFree(64) {}
    ~zadVKStagingBufferManager();

    zadVKStagingBuffer* Acquire(uint64 size, uint32 bufferUsage, uint32 memoryUsage);
    void Release(zadVKCommandBuffer* commandBuffer, zadVKStagingBuffer*& buffer);
    void Sweep(bool all);

    uint32 InUseCount() const { return m_aInUse.Length(); }
    uint32 FreeCount() const { return m_aFree.Length(); }
    int32 RecordCount() const { return m_records.UsedCount(); }

    static bool IsDue(bool all, uint64 currentResetCount, uint64 savedResetCount, uint64 frame, uint64 savedFrame);

private:
    zadVKDevice* m_pDevice;
    zadLockFreeList<zadVKStagingRelease> m_records;
    zadArray<zadVKStagingBuffer*> m_aInUse;
    zadArray<zadVKStagingBuffer*> m_aFree; // newest last
};

// ---- the device ------------------------------------------------------------------------------------

class zadVKMemoryStats;

class zadVKDevice {
public:
    explicit zadVKDevice(VkPhysicalDevice physicalDevice) : m_cPhysicalDevice(physicalDevice) {}
    ~zadVKDevice();

    void Create();
    bool IsCreated() const { return m_cDevice != VK_NULL_HANDLE; }

    bool CheckIfQueueSupportsPresent(VkSurfaceKHR surface, zadVKQueue* queue);
    // Throws zadException when the graphics queue cannot present.
    void ChoosePresentQueue(VkSurfaceKHR surface);
    VkFormat GetFormat(int32 rhiFormat) const;
    bool IsFormatSupported(VkFormat format) const;
    const VkFormatProperties& GetFormatProperties(VkFormat format) const;
    const VkComponentMapping& GetComponentMapping(int32 rhiFormat) const;
    uint32 GetMemoryTypeIndex(uint32 typeBits, VkMemoryPropertyFlags wanted) const;
    void WaitIdle();

    VkDevice Handle() const { return m_cDevice; }
    VkPhysicalDevice PhysicalHandle() const { return m_cPhysicalDevice; }
    const VkPhysicalDeviceProperties& Properties() const { return m_cProperties; }
    zadVKQueue* GraphicsQueue() const { return m_pGraphicsQueue; }
    zadVKQueue* ComputeQueue() const { return m_pComputeQueue; }
    zadVKQueue* TransferQueue() const { return m_pTransferQueue; }
    zadVKQueue* PresentQueue() const { return m_pPresentQueue; }
    zadVKCommandBufferManager* CommandBuffers() const { return m_pCommandBuffers; }
    zadVKFenceManager* Fences() const { return m_pFences; }
    zadVKStagingBufferManager* Staging() const { return m_pStaging; }
    zadVKDeletionQueue* Deletion() const { return m_pDeletion; }
    zadVKMemoryStats* MemoryStats() const { return m_pMemoryStats; }
    VmaAllocator Allocator() const { return m_pAllocator; }

private:
    void GetDeviceExtensions(zadArray<const char*>& out);
    void GetDeviceLayers(zadArray<const char*>& out);

    VkDevice m_cDevice = VK_NULL_HANDLE;
    VkPhysicalDevice m_cPhysicalDevice;
    VkPhysicalDeviceProperties m_cProperties = {};
    VkPhysicalDeviceMemoryProperties m_cMemoryProperties = {};
    VkPhysicalDeviceFeatures m_cFeatures = {};
    zadArray<VkQueueFamilyProperties> m_aQueueFamilies;
    zadVKQueue* m_pGraphicsQueue = nullptr;
    zadVKQueue* m_pComputeQueue = nullptr;
    zadVKQueue* m_pTransferQueue = nullptr;
    zadVKQueue* m_pPresentQueue = nullptr;
    zadVKCommandBufferManager* m_pCommandBuffers = nullptr;
    zadVKFenceManager* m_pFences = nullptr;
    zadVKStagingBufferManager* m_pStaging = nullptr;
    zadVKDeletionQueue* m_pDeletion = nullptr;
    zadVKMemoryStats* m_pMemoryStats = nullptr;
    VkFormatProperties m_aFormatProperties[VK_FORMAT_RANGE_SIZE] = {};
    VkComponentMapping m_aComponentMappings[RPF_COUNT] = {};
    VmaAllocator m_pAllocator = nullptr;
};

// ---- swap chain ----------------------------------------------------------------------------------

class zadVKSemaphore {
public:
    explicit zadVKSemaphore(zadVKDevice* device);
    // Hands the semaphore to the deletion queue.
    ~zadVKSemaphore();
    VkSemaphore Handle() const;

private:
    zadVKDevice* m_pDevice;
    VkSemaphore m_cSemaphore = VK_NULL_HANDLE;
};

class zadVKSwapChain {
public:
    // Creates the surface and the chain; throws zadException on failure.
    zadVKSwapChain(zadVKDevice* device, VkInstance instance);
    ~zadVKSwapChain();

    VkResult AquireNextImage(zadVKSemaphore** outSemaphore, uint32* outImageIndex);
    // Presents the current image; VK_SUCCESS without presenting when none is acquired.
    VkResult Present(zadVKSemaphore* wait, zadVKQueue* queue);
    // Builds a new chain for the window's present size (out of date after a resize).
    void Recreate();
    // Whether the window's present size differs from the chain's (some window systems report
    // no out-of-date result after a resize).
    bool WindowSizeChanged() const;

    VkFormat Format() const { return m_cFormat; }
    uint32 Width() const { return m_cExtent.width; }
    uint32 Height() const { return m_cExtent.height; }
    int32 CurrentImageIndex() const { return m_iCurrentImage; }
    VkImage CurrentImage() const { return m_iCurrentImage >= 0 ? m_aImages[uint32(m_iCurrentImage)] : VK_NULL_HANDLE; }
    uint32 ImageCount() const { return m_aImages.Length(); }
    uint32 RingIndex() const { return m_dwRingIndex; }
    zadVKSemaphore* AcquireSemaphore(uint32 ring) const { return m_aAcquireSemaphores[ring]; }
    zadVKSemaphore* PresentSemaphore(uint32 ring) const { return m_aPresentSemaphores[ring]; }
    VkPresentModeKHR PresentMode() const { return m_cPresentMode; }

private:
    void Build(VkSwapchainKHR oldSwapChain);
    void DestroyImages();
    void DestroyChain();

    VkSwapchainKHR m_cSwapChain = VK_NULL_HANDLE;
    VkSurfaceKHR m_cSurface = VK_NULL_HANDLE;
    VkFormat m_cFormat = VK_FORMAT_B8G8R8A8_UNORM;
    VkColorSpaceKHR m_cColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    VkPresentModeKHR m_cPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    zadVKDevice* m_pDevice;
    VkInstance m_cInstance;
    zadArray<VkImage> m_aImages;
    zadArray<VkImageView> m_aViews;
    int32 m_iCurrentImage = -1;
    uint32 m_dwRingIndex = 0;
    zadArray<zadVKSemaphore*> m_aAcquireSemaphores;
    zadArray<zadVKSemaphore*> m_aPresentSemaphores;
    uint32 m_dwAcquireCount = 0;
    uint32 m_dwPresentCount = 0;
    VkExtent2D m_cExtent = {0, 0};
};

// ---- barriers ------------------------------------------------------------------------------------

VkAccessFlags RHIVK_LayoutAccessMask(VkImageLayout layout);
VkPipelineStageFlags RHIVK_LayoutPipelineStage(VkImageLayout layout);
// One image barrier with the access masks and stages of the two layouts.
void RHIVK_TransitionImageLayout(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout,
                                 VkImageLayout newLayout, const VkImageSubresourceRange& range);

// The device the back end uses (the context's device in use); null while the back end is down.
zadVKDevice* RHIVK_GetDevice();
