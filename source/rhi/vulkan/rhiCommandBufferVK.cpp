// Fences, command buffers, command pools, queues and the command-buffer manager.
#include "core/cvar.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiVK.h"

// Tracks each command buffer from recording to reuse. A buffer goes READY, STARTED, INPASS and
// back to STARTED, ENDED, SUBMITTED, and returns to READY only after its fence has signaled. The
// pools own the buffers and recycle them while looking for a free one, the queue ties each
// submission to the buffer's fence, and the manager keeps one buffer recording for the frame and
// at most one for copies. The reset count, raised at every recycle, lets other code tell whether
// the work it recorded has finished.
ZAD_CVAR_DEFINE(vk_waitOnCommandDuringPresentation, "vk_waitOnCommandDuringPresentation", "0",
                "Always wait on all command buffers during swap chain presentation (debugging)",
                CVF_BOOL | CVF_ARCHIVE);

namespace {
// Longest wait before a GPU that does not finish ends the run.
constexpr float kFatalWaitSeconds = 60.0f;
} // namespace

// ---- fences -------------------------------------------------------------------------------------------

zadVKFence* zadVKFenceManager::AllocateFence(bool signaled)
{
    // The wrapper comes from m_pool, but the Vulkan fence inside it is created anew each time.
    // m_iState mirrors the fence on the CPU side and must agree with the creation flag.
    zadVKFence* fence = m_pool.Alloc();
    fence->m_pDevice = m_pDevice;
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    info.flags = signaled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    VK_CHECK(vkCreateFence(m_pDevice->Handle(), &info, nullptr, &fence->m_cFence));
    fence->m_iState = signaled ? zadVKFence::STATE_SIGNALED : zadVKFence::STATE_NOTSIGNALED;
    return fence;
}

// Returns false on a timeout and on an error alike; only the error is reported. The fence must not
// be known as signaled yet, so callers test IsSignaled first, as WaitForCommandBuffer does.
bool zadVKFenceManager::WaitForFence(zadVKFence* fence, uint64 timeoutNs)
{
    ZAD_ASSERT(fence->State() == zadVKFence::STATE_NOTSIGNALED);
    const VkResult result = vkWaitForFences(m_pDevice->Handle(), 1, &fence->m_cFence, VK_TRUE, timeoutNs);
    if (result == VK_SUCCESS) {
        fence->m_iState = zadVKFence::STATE_SIGNALED;
        return true;
    }
    if (result != VK_TIMEOUT) {
        VK_ReportError("Error", result);
    }
    return false;
}

// Asks without blocking. The cached state changes only when this call or WaitForFence sees
// success, so a fence the GPU has already signaled still counts as unsignaled until somebody asks.
bool zadVKFenceManager::GetFenceStatus(zadVKFence* fence)
{
    ZAD_ASSERT(fence->State() == zadVKFence::STATE_NOTSIGNALED);
    const VkResult result = vkGetFenceStatus(m_pDevice->Handle(), fence->m_cFence);
    if (result == VK_SUCCESS) {
        fence->m_iState = zadVKFence::STATE_SIGNALED;
        return true;
    }
    if (result != VK_NOT_READY) {
        VK_ReportError("zadVKFenceManager::GetFenceStatus", result);
    }
    return false;
}

void zadVKFenceManager::ResetFence(zadVKFence* fence)
{
    // A fence not known to be signaled is left alone, which saves the Vulkan call.
    if (fence->IsSignaled()) {
        VK_CHECK(vkResetFences(m_pDevice->Handle(), 1, &fence->m_cFence));
        fence->m_iState = zadVKFence::STATE_NOTSIGNALED;
    }
}

// Takes the pointer by reference and nulls it, so a second call with the same variable does
// nothing.
void zadVKFenceManager::FreeFence(zadVKFence*& fence)
{
    if (fence == nullptr) {
        return;
    }
    // The handle is destroyed before the wrapper returns to the pool, because AllocateFence
    // overwrites m_cFence with a new one.
    vkDestroyFence(m_pDevice->Handle(), fence->m_cFence, nullptr);
    fence->m_cFence = VK_NULL_HANDLE;
    m_pool.Free(fence);
    fence = nullptr;
}

// ---- command buffers ----------------------------------------------------------------------------------

zadVKCommandBuffer::zadVKCommandBuffer(zadVKDevice* device, zadVKCommandPool* pool) : m_pDevice(device), m_pPool(pool)
{
    VkCommandBufferAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool->Handle();
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VK_CHECK(vkAllocateCommandBuffers(device->Handle(), &info, &m_cCommandBuffer));
    m_pFence = device->Fences()->AllocateFence();
}

zadVKCommandBuffer::~zadVKCommandBuffer()
{
    // Vulkan forbids freeing a command buffer that is still pending, so an unfinished submission
    // is waited for first, for up to 60 seconds.
    if (IsSubmitted() && !m_pFence->IsSignaled()) {
        m_pDevice->Fences()->WaitForFence(m_pFence, uint64(kFatalWaitSeconds * 1e9f));
    }
    // A buffer still in SUBMITTED never went through FinishRecycle, so the 1 that Submit added to
    // the statistic is taken off here.
    if (IsSubmitted()) {
        RHIVK_GetCommandsInFlightStat()->Add(-1);
    }
    m_pDevice->Fences()->FreeFence(m_pFence);
    vkFreeCommandBuffers(m_pDevice->Handle(), m_pPool->Handle(), 1, &m_cCommandBuffer);
}

void zadVKCommandBuffer::Begin()
{
    ZAD_ASSERT(m_eState == STATE_READY);
    VkCommandBufferBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Each recording is submitted once and then reset, which is what this flag promises the
    // driver.
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VK_CHECK(vkBeginCommandBuffer(m_cCommandBuffer, &info));
    m_eState = STATE_STARTED;
}

void zadVKCommandBuffer::BeginRenderPass(const VkRenderPassBeginInfo& info)
{
    ZAD_ASSERT(m_eState == STATE_STARTED);
    vkCmdBeginRenderPass(m_cCommandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
    m_cRenderPassBegin = info;
    m_eState = STATE_INPASS;
    RHIVK_QueriesAfterPassBegin(this);
}

// Vulkan wants a query begun inside a subpass to end in that same subpass, so the first hook runs
// before the pass closes. The last hook runs after the state is back to STARTED and sees a buffer
// outside any pass.
void zadVKCommandBuffer::EndRenderPass()
{
    ZAD_ASSERT(m_eState == STATE_INPASS);
    RHIVK_QueriesBeforePassEnd(this);
    vkCmdEndRenderPass(m_cCommandBuffer);
    m_eState = STATE_STARTED;
    RHIVK_QueriesAfterPassEnd(this);
}

void zadVKCommandBuffer::End()
{
    // An open render pass leaves the state at INPASS and trips this assert; EndRenderPass has to
    // come first.
    ZAD_ASSERT(m_eState == STATE_STARTED);
    VK_CHECK(vkEndCommandBuffer(m_cCommandBuffer));
    m_eState = STATE_ENDED;
}

// Can be called in any state. A buffer that was not submitted stays as it is, a submitted one
// whose fence has not signaled stays too, and only a finished one goes on to FinishRecycle.
// Callers therefore check IsReady afterwards.
void zadVKCommandBuffer::Recycle()
{
    if (m_eState != STATE_SUBMITTED) {
        ZAD_ASSERT(!m_pFence->IsSignaled());
        return;
    }
    if (!m_pDevice->Fences()->IsSignaled(m_pFence)) {
        return;
    }
    FinishRecycle();
}

void zadVKCommandBuffer::FinishRecycle()
{
    m_eState = STATE_READY;
    VK_CHECK(vkResetCommandBuffer(m_cCommandBuffer, VK_COMMAND_BUFFER_RESET_RELEASE_RESOURCES_BIT));
    // vkQueueSubmit needs an unsignaled fence, so it is reset here before the buffer can be used
    // again.
    m_pDevice->Fences()->ResetFence(m_pFence);
    // The count names one use of the buffer. Whoever stored 7 while recording knows that the work
    // is done once it reads 8.
    ++m_qwResetCount;
    RHIVK_GetCommandsInFlightStat()->Add(-1);
}

// ---- pools -------------------------------------------------------------------------------------------

zadVKCommandPool::~zadVKCommandPool()
{
    // The buffers go before the pool, as their destructor frees the command buffer through the
    // pool's handle.
    for (uint32 i = 0; i < m_aBuffers.Length(); ++i) {
        delete m_aBuffers[i];
    }
    m_aBuffers.Clear();
    if (m_cCommandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(m_pDevicePtr->Handle(), m_cCommandPool, nullptr);
    }
}

void zadVKCommandPool::Create(uint32 queueFamily)
{
    ZAD_ASSERT(m_cCommandPool == VK_NULL_HANDLE);
    VkCommandPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag the buffers could not be reset one at a time, as FinishRecycle does.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = queueFamily;
    VK_CHECK(vkCreateCommandPool(m_pDevicePtr->Handle(), &info, nullptr, &m_cCommandPool));
}

// The pool keeps ownership of the new buffer and deletes it in its own destructor; callers must
// not delete it.
zadVKCommandBuffer* zadVKCommandPool::AllocateCommandBuffer()
{
    ZAD_ASSERT(m_pDevicePtr);
    zadVKCommandBuffer* buffer = new zadVKCommandBuffer(m_pDevicePtr, this);
    m_aBuffers.Push(buffer);
    return buffer;
}

void zadVKCommandPool::RecycleFinished()
{
    for (uint32 i = 0; i < m_aBuffers.Length(); ++i) {
        m_aBuffers[i]->Recycle();
    }
}

// Recycles while it searches and stops at the first ready buffer, so later ones are not polled.
// The pool grows when none is free. The result is not begun yet: a second call before Begin can
// return the same buffer.
zadVKCommandBuffer* zadVKCommandPool::FindReady()
{
    for (uint32 i = 0; i < m_aBuffers.Length(); ++i) {
        zadVKCommandBuffer* buffer = m_aBuffers[i];
        buffer->Recycle();
        if (buffer->IsReady()) {
            return buffer;
        }
    }
    return AllocateCommandBuffer();
}

// ---- queues -----------------------------------------------------------------------------------------

zadVKQueue::zadVKQueue(zadVKDevice* device, uint32 family) : m_pDevice(device), m_dwFamily(family)
{
    vkGetDeviceQueue(device->Handle(), family, 0, &m_cQueue);
}

void zadVKQueue::Submit(zadVKCommandBuffer* commandBuffer, zadVKSemaphore* wait, zadVKSemaphore* signal,
                        VkPipelineStageFlags waitStage)
{
    ZAD_ASSERT(commandBuffer->Ended());
    // The same fence marks the end of this submission, so one left signaled would make the buffer
    // look finished at once.
    ZAD_ASSERT(!commandBuffer->Fence()->IsSignaled());
    VkSubmitInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    const VkCommandBuffer handle = commandBuffer->Handle();
    info.commandBufferCount = 1;
    info.pCommandBuffers = &handle;
    // The submit info points at these locals, so they must stay in scope until vkQueueSubmit
    // returns.
    VkSemaphore waitHandle = VK_NULL_HANDLE;
    VkSemaphore signalHandle = VK_NULL_HANDLE;
    if (wait) {
        waitHandle = wait->Handle();
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &waitHandle;
        // The stage mask matters only together with a wait semaphore, which is why callers without
        // one pass 0.
        info.pWaitDstStageMask = &waitStage;
    }
    if (signal) {
        signalHandle = signal->Handle();
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &signalHandle;
    }
    VK_CHECK(vkQueueSubmit(m_cQueue, 1, &info, commandBuffer->Fence()->m_cFence));
    RHIVK_GetCommandsInFlightStat()->Add(1);
    m_pLastSubmitted = commandBuffer;
    // Stored beside the buffer pointer because the buffer is reused: pointer and count together
    // identify this one submission.
    m_qwLastResetCount = commandBuffer->ResetCount();
    // Its fence is asked for when a ready buffer is next looked for (or waited on), not at once: the
    // work has only just been handed over.
    commandBuffer->m_eState = zadVKCommandBuffer::STATE_SUBMITTED;
}

// ---- the manager --------------------------------------------------------------------------------------

zadVKCommandBufferManager::zadVKCommandBufferManager(zadVKDevice* device)
    : m_pDevice(device), m_graphicsPool(device), m_pCopyPool(&m_graphicsPool),
      m_pGraphicsQueue(device->GraphicsQueue()), m_pTransferQueue(device->TransferQueue())
{
    m_graphicsPool.Create(m_pGraphicsQueue->Family());
    // With a single queue family, m_pCopyPool stays an alias of m_graphicsPool. A pool serves one
    // family only, so a different transfer family gets a pool of its own.
    if (m_pTransferQueue->Family() != m_pGraphicsQueue->Family()) {
        m_pCopyPool = new zadVKCommandPool(device);
        m_pCopyPool->Create(m_pTransferQueue->Family());
    }
    // An empty buffer is submitted first, so the graphics queue already has a last submission
    // before the first frame records anything.
    m_pFrameCommandBuffer = m_graphicsPool.AllocateCommandBuffer();
    m_pFrameCommandBuffer->Begin();
    m_pFrameCommandBuffer->End();
    m_pGraphicsQueue->Submit(m_pFrameCommandBuffer, nullptr, nullptr, 0);
    NextFrameCommandBuffer();
}

zadVKCommandBufferManager::~zadVKCommandBufferManager()
{
    // Only a separately made pool may be deleted; otherwise the pointer refers to the member
    // m_graphicsPool.
    if (HasSeparateCopyPool()) {
        delete m_pCopyPool;
    }
    m_pCopyPool = nullptr;
}

zadVKCommandBuffer* zadVKCommandBufferManager::NextFrameCommandBuffer()
{
    for (uint32 i = 0; i < m_graphicsPool.Count(); ++i) {
        zadVKCommandBuffer* buffer = m_graphicsPool.Get(i);
        // The active copy buffer may be in the middle of recording, so it is passed over; the
        // assert below would otherwise stop on it.
        if (buffer == m_pActiveCopyCommandBuffer) {
            continue;
        }
        buffer->Recycle();
        if (buffer->IsReady()) {
            m_pFrameCommandBuffer = buffer;
            buffer->Begin();
            return buffer;
        }
        // The previous frame buffer must have been submitted by now. One left in STARTED or ENDED
        // is caught here.
        ZAD_ASSERT(buffer->IsSubmitted());
    }
    m_pFrameCommandBuffer = m_graphicsPool.AllocateCommandBuffer();
    m_pFrameCommandBuffer->Begin();
    return m_pFrameCommandBuffer;
}

// Returns the copy buffer already recording, if there is one; fromCopyPool counts only when a new
// one has to be chosen. The buffer stays active until SubmitCopyCommands.
zadVKCommandBuffer* zadVKCommandBufferManager::GetCopyCommandBuffer(bool fromCopyPool)
{
    if (m_pActiveCopyCommandBuffer) {
        return m_pActiveCopyCommandBuffer;
    }
    zadVKCommandPool* pool = fromCopyPool ? m_pCopyPool : &m_graphicsPool;
    zadVKCommandBuffer* chosen = nullptr;
    for (uint32 i = 0; i < pool->Count() && chosen == nullptr; ++i) {
        zadVKCommandBuffer* buffer = pool->Get(i);
        // The frame's buffer can share this pool and is still being recorded.
        if (buffer == m_pFrameCommandBuffer) {
            continue;
        }
        buffer->Recycle();
        if (buffer->IsReady()) {
            chosen = buffer;
        }
    }
    if (chosen == nullptr) {
        chosen = pool->AllocateCommandBuffer();
    }
    m_pActiveCopyCommandBuffer = chosen;
    chosen->Begin();
    return chosen;
}

// Ends, submits and waits for the active copy buffer, so the copies are complete when it returns
// and the CPU is blocked meanwhile. Without an active buffer it does nothing.
void zadVKCommandBufferManager::SubmitCopyCommands()
{
    zadVKCommandBuffer* buffer = m_pActiveCopyCommandBuffer;
    if (buffer == nullptr) {
        return;
    }
    ZAD_ASSERT(!buffer->InRenderPass());
    if (buffer->StartedBeforePass()) {
        buffer->End();
        // A command buffer may only go to a queue of the family its pool was made for, so the pool
        // decides the queue.
        zadVKQueue* queue = buffer->Pool() == &m_graphicsPool ? m_pGraphicsQueue : m_pTransferQueue;
        queue->Submit(buffer, nullptr, nullptr, 0);
    }
    if (buffer->IsSubmitted()) {
        WaitForCommandBuffer(buffer, 1.0f);
    }
    m_pActiveCopyCommandBuffer = nullptr;
}

void zadVKCommandBufferManager::WaitForCommandBuffer(zadVKCommandBuffer* commandBuffer, float seconds)
{
    ZAD_ASSERT(commandBuffer->IsSubmitted());
    if (!commandBuffer->IsSubmitted()) {
        return;
    }
    // A slow GPU is warned about after every period and given up on only after 60 seconds.
    float waited = 0.0f;
    const uint64 timeout = uint64(double(seconds) * 1e9);
    // The cached state is tested first because WaitForFence asserts that the fence is unsignaled.
    // With a period of 1 second, the warnings come at 1 to 59 seconds and the error at 60.
    while (!commandBuffer->Fence()->IsSignaled() &&
           !m_pDevice->Fences()->WaitForFence(commandBuffer->Fence(), timeout)) {
        waited += seconds;
        if (waited >= kFatalWaitSeconds) {
            zadPlatform::cApp->Error("zadVKCommandBufferManager::WaitForCommandBuffer: The GPU did not finish a "
                                     "command buffer within %g seconds\n",
                                     double(waited));
        }
        zadPlatform::cApp->Warning("zadVKCommandBufferManager::WaitForCommandBuffer: Still waiting for the GPU after "
                                   "%g seconds\n",
                                   double(waited));
    }
    // The fence has signaled, so this returns the buffer to READY and raises its reset count.
    commandBuffer->Recycle();
}

void zadVKCommandBufferManager::RecycleFinished()
{
    m_graphicsPool.RecycleFinished();
    // An aliased copy pool was already covered by the line above.
    if (HasSeparateCopyPool()) {
        m_pCopyPool->RecycleFinished();
    }
}
