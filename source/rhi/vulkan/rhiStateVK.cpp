// The Vulkan state: render-state setters, the frame lifecycle, clears, read-back, texture units
// and samplers, and the release of every device object before the device goes.
#include "rhi/vulkan/rhiStateVK.h"

#include "core/cvar.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "rhi/rhiStateDefaults.h"
#include "framework/checksum.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiDescriptorSetsVK.h"
#include "rhi/vulkan/rhiMemoryStatVK.h"

#include <cstdlib>
#include <cstring>

namespace {
// Holds the render state between draws and drives each frame on the frame command buffer. Drawing
// goes into an off-screen back buffer; Present copies it into the acquired swap chain image,
// submits, presents and acquires the image for the next frame. Setters store a value and mark
// pipelines or textures dirty when it changes, and UpdateSamplers turns the dirty texture units
// into cached samplers. Init needs a context that already has a device. ReleaseResources must run
// before that device goes, and it clears the device pointer that the frame functions test.
zadRHIStateVK* sStateVK = nullptr;
} // namespace

zadRHIStateVK* RHIVK_GetState()
{
    return sStateVK;
}

// The hash runs over the raw bytes of the structure, padding included, so a key must be zeroed
// before its fields are filled in, as UpdateSamplers does.
uint64 zadVKSamplerKeyTraits::Hash(const VkSamplerCreateInfo& key)
{
    return Checksum_CRC32(&key, int(sizeof(key)), 0);
}

// Bytewise like the hash, so two keys with equal fields but different padding would count as
// different samplers.
bool zadVKSamplerKeyTraits::Equal(const VkSamplerCreateInfo& a, const VkSamplerCreateInfo& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

zadRHIStateVK::zadRHIStateVK()
{
    sStateVK = this;
}

zadRHIStateVK::~zadRHIStateVK()
{
    m_pBindedRenderTarget.Reset();
    m_pBackBufferRenderTarget.Reset();
    for (TextureUnit& unit : m_units) {
        unit.texture.Reset();
    }
    // A state constructed later has taken over the pointer, and destroying an older one must not
    // clear it.
    if (sStateVK == this) {
        sStateVK = nullptr;
    }
}

// Null before Init and after ReleaseResources, because both leave the state without a device;
// callers test for it.
zadVKCommandBuffer* zadRHIStateVK::FrameCommandBuffer() const
{
    return m_pDevice ? m_pDevice->CommandBuffers()->GetFrameCommandBuffer() : nullptr;
}

zadRHIRenderTargetVK* zadRHIStateVK::BackBuffer() const
{
    return static_cast<zadRHIRenderTargetVK*>(m_pBackBufferRenderTarget.RefType());
}

zadRHIRenderTargetVK* zadRHIStateVK::BoundTarget() const
{
    return static_cast<zadRHIRenderTargetVK*>(m_pBindedRenderTarget.RefType());
}

// ---- start, frames, presentation ---------------------------------------------------------------------

void zadRHIStateVK::ResetVulkanState()
{
    RHI_ResetRenderState(*this);
    m_currentUnit = 0;
    m_clearStencil = 0;
    // SetViewport builds its viewport from this depth range, so Init calls this function before
    // SetViewportToWindow.
    m_depthNear = 0.0f;
    m_depthFar = 1.0f;
    m_lineWidth = 1.0f;
}

void zadRHIStateVK::Init()
{
    zadRHIContextVK* context = RHIVK_GetContext();
    ZAD_ASSERT(context != nullptr && context->GetDevice() != nullptr);
    m_pDevice = context->GetDevice();
    // The three clears come after m_pDevice is set, since samplers and pipelines are handed to its
    // deletion queue. They also come before the counters below are set, so the count of queued
    // objects includes what was queued here.
    ClearSamplers();
    RHIVK_DestroyRenderTargetCaches();
    ClearPipelines();
    m_pFrameSemaphore = nullptr;
    // This value means that no swap chain image is held; Present tests for it.
    m_dwImageIndex = 0xFFFFFFFFu;
    m_dirtyBits = 15;
    m_iLastLayoutCount = -1;
    m_pLastCommandBuffer = nullptr;
    m_iPrimitive = 0;
    m_bResumed = false;
    m_frameCounter = 0;
    m_dwSkippedPresents = 0;
    ResetVulkanState();
    RHIVK_GetPipelinesStat()->Set(0);
    RHIVK_GetRenderPassesStat()->Set(0);
    RHIVK_GetFrameBuffersStat()->Set(0);
    RHIVK_GetDescriptorLayoutsStat()->Set(0);
    RHIVK_GetDescriptorSetsStat()->Set(0);
    RHIVK_GetDescriptorPoolsStat()->Set(0);
    RHIVK_GetQueuedDeletedObjectsStat()->Set(int32(m_pDevice->Deletion()->Count()));

    VkPipelineCacheCreateInfo cacheInfo = {};
    cacheInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    // ClearPipelines has dropped the former cache handle, so this doesn't overwrite a live one.
    // The cache starts empty, as no initial data is given.
    VK_CHECK(vkCreatePipelineCache(m_pDevice->Handle(), &cacheInfo, nullptr, &m_cPipelineCache));

    SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    SetViewportToWindow();
    UnbindAllTextures();
    // The back buffer has to be bound before ResetScissorRect, which takes its size from the bound
    // target.
    CreateBackBufferRenderTarget();
    ResetScissorRect();
    // The first frame's image is fetched here; later ones are fetched at the end of Present.
    AcquireFrameImage();
}

void zadRHIStateVK::CreateBackBufferRenderTarget()
{
    zadVKSwapChain* chain = RHIVK_GetContext()->GetSwapChain();
    // The bound reference is dropped first, so that it doesn't keep the old back buffer alive
    // while the new one is made.
    m_pBindedRenderTarget.Reset();
    m_pBackBufferRenderTarget = CreateRenderTarget(int32(chain->Width()), int32(chain->Height()), 7, 1);
    // The picture is drawn into a texture of its own and not into a swap chain image, so a frame
    // can be drawn and read back even when no image could be acquired.
    zadRHI2DTexture* colour = Create2DTexture(nullptr, RTW_CLAMP, RTF_LINEAR, RPF_RGBA8, 3, int32(chain->Width()),
                                              int32(chain->Height()), 1, 1);
    ZAD_ASSERT(m_pBackBufferRenderTarget.RefType());
    m_pBackBufferRenderTarget.RefType()->AttachColor(0, colour, RPF_RGBA8, 0);
    m_pBindedRenderTarget = m_pBackBufferRenderTarget;
}

void zadRHIStateVK::AcquireFrameImage()
{
    zadVKSwapChain* chain = RHIVK_GetContext()->GetSwapChain();
    VkResult result = chain->AquireNextImage(&m_pFrameSemaphore, &m_dwImageIndex);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        // The window changed size: a chain of the new size, and one more try.
        chain->Recreate();
        result = chain->AquireNextImage(&m_pFrameSemaphore, &m_dwImageIndex);
    }
    // The mark for a missing image makes Present submit the work without semaphores, count a
    // skipped present and rebuild the chain.
    if (result != VK_SUCCESS) {
        m_dwImageIndex = 0xFFFFFFFFu;
    }
}

void zadRHIStateVK::BeginFrame()
{
    RHIVK_GetDrawCallsStat()->Set(0);
    RHIVK_GetDescriptorUpdatesStat()->Set(0);
    if (m_pDevice == nullptr) {
        return;
    }
    // Query indices are reset for the frame before its pass begins.
    EndRenderPass();
    // Vulkan allows query pools to be reset only outside a render pass, and a command can be
    // recorded only once the buffer has been started.
    if (zadVKCommandBuffer* commandBuffer = FrameCommandBuffer(); commandBuffer && commandBuffer->IsStarted()) {
        RHIVK_ResetPendingQueries(commandBuffer->Handle());
    }
    // The pass is begun without a clear; whoever wants an empty picture calls Clear.
    BeginRenderTarget(BackBuffer(), 15, false);
    m_pBindedRenderTarget = m_pBackBufferRenderTarget;
}

void zadRHIStateVK::EndFrame()
{
    if (m_pDevice == nullptr) {
        return;
    }
    // The sweep runs first because it adds idle staging buffers to the deletion queue, which the
    // next line then processes.
    m_pDevice->Staging()->Sweep(false);
    m_pDevice->Deletion()->Process(false);
    // True for one frame in 64 (0, 64, 128 and so on), which keeps the cost of the memory
    // statistics low.
    if ((m_frameCounter & 63) == 0) {
        m_pDevice->MemoryStats()->Update();
    }
}

void zadRHIStateVK::Present()
{
    ZAD_ASSERT(zadPlatform::cThread->IsInMainThread());
    ZAD_ASSERT(m_pBackBufferRenderTarget.RefType());
    if (m_pDevice == nullptr || !m_pBackBufferRenderTarget.RefType()) {
        return;
    }
    // Leaving another target makes its images readable by shaders and begins a pass on the back
    // buffer, which the next call ends again: the copy to the swap chain image has to be recorded
    // outside a pass.
    if (m_pBindedRenderTarget.RefType() != m_pBackBufferRenderTarget.RefType()) {
        UnbindRenderTarget();
    }
    EndRenderPass();
    zadVKSwapChain* chain = RHIVK_GetContext()->GetSwapChain();
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    zadVKQueue* queue = m_pDevice->PresentQueue();
    // Both the state's own mark and the chain must agree that an image is held before anything is
    // copied or presented.
    const bool acquired = m_dwImageIndex != 0xFFFFFFFFu && chain->CurrentImageIndex() >= 0;
    if (acquired) {
        BackBuffer()->CopyToSwapChainImage();
    }
    commandBuffer->End();
    bool rebuild = false;
    if (acquired) {
        // Signalled by the submission and waited on by the presentation, so the image isn't shown
        // before the copy into it has finished.
        zadVKSemaphore* presentSemaphore = chain->PresentSemaphore(chain->RingIndex());
        // The copy into the image is what waits for the presentation engine to give it back.
        queue->Submit(commandBuffer, m_pFrameSemaphore, presentSemaphore, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkResult result = chain->Present(presentSemaphore, queue);
        // An outdated or suboptimal chain, or a window of another size, is rebuilt only after this
        // frame has been handed over.
        rebuild = result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR || chain->WindowSizeChanged();
    } else {
        // No image was acquired: the frame's work runs, nothing is presented.
        queue->Submit(commandBuffer, nullptr, nullptr, 0);
        ++m_dwSkippedPresents;
        rebuild = true;
    }
    // The semaphore and the image belong to the frame just submitted and must not be used again;
    // AcquireFrameImage below fetches new ones.
    m_pFrameSemaphore = nullptr;
    m_dwImageIndex = 0xFFFFFFFFu;
    ++m_frameCounter;
    // Once the buffer has been submitted it can't take more commands, so recording moves on to the
    // next frame command buffer, optionally after waiting for this one.
    if (!commandBuffer->IsStarted()) {
        if (vk_waitOnCommandDuringPresentation.GetBool() && commandBuffer->IsSubmitted()) {
            m_pDevice->CommandBuffers()->WaitForCommandBuffer(commandBuffer, 1.0f);
        }
        m_pDevice->CommandBuffers()->NextFrameCommandBuffer();
    }
    if (rebuild) {
        // Rebuilding comes before the acquire below, so that the next image is taken from the new
        // chain.
        chain->Recreate();
    }
    AcquireFrameImage();
    zadPlatform::cApp->SwapBuffers();
}

void zadRHIStateVK::Finish()
{
    if (m_pDevice) {
        m_pDevice->WaitIdle();
    }
}

// Submits what has been recorded so far, waits for it and goes on in another command buffer. A
// buffer that was already submitted is only recycled and waited for, and one that is neither
// submitted nor started leaves nothing to do.
void zadRHIStateVK::Flush()
{
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (commandBuffer == nullptr) {
        return;
    }
    zadVKCommandBufferManager* buffers = m_pDevice->CommandBuffers();
    bool reopen = false;
    if (commandBuffer->IsSubmitted()) {
        commandBuffer->Recycle();
        if (!commandBuffer->IsReady()) {
            buffers->WaitForCommandBuffer(commandBuffer, 1.0f);
        }
    } else if (commandBuffer->IsStarted()) {
        // A command buffer can't be ended inside a render pass, so an open pass is closed here and
        // remembered for reopening.
        if (commandBuffer->InRenderPass()) {
            commandBuffer->EndRenderPass();
            reopen = true;
        }
        commandBuffer->End();
        // No semaphores are passed: this work doesn't touch the swap chain image, and the frame
        // semaphore is left for Present.
        m_pDevice->PresentQueue()->Submit(commandBuffer, nullptr, nullptr, 0);
        if (commandBuffer->IsSubmitted()) {
            buffers->WaitForCommandBuffer(commandBuffer, 1.0f);
        }
    } else {
        return;
    }
    buffers->NextFrameCommandBuffer();
    // The pass goes on with what it drew so far: begun again with its attachments loaded.
    if (reopen && BoundTarget() != nullptr) {
        BeginRenderTarget(BoundTarget(), BoundTarget()->m_dwAttachmentBits, false);
    }
}

// Blocks until Resume has been called or the application quits, polling events in between so that
// either can happen from their handling. It then waits until the device is idle.
void zadRHIStateVK::Suspend()
{
    while (!m_bResumed && !zadPlatform::cApp->m_quitting) {
        zadPlatform::cInput->PollEvents();
        if (zadPlatform::cApp->m_quitting) {
            break;
        }
        zadPlatform::cTimer->Sleep(1);
    }
    // The flag is used up here so that the next Suspend blocks again. A Resume that came before
    // Suspend stays noted and lets it return at once.
    m_bResumed = false;
    if (m_pDevice) {
        vkDeviceWaitIdle(m_pDevice->Handle());
    }
}

void zadRHIStateVK::Resume()
{
    m_bResumed = true;
}

// ---- render passes ------------------------------------------------------------------------------------

void zadRHIStateVK::BeginRenderTarget(zadRHIRenderTargetVK* target, uint32 attachmentBits, bool clear)
{
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (target == nullptr || commandBuffer == nullptr) {
        return;
    }
    // Render passes can't be nested, so a pass still open on any target is ended first.
    if (commandBuffer->InRenderPass()) {
        commandBuffer->EndRenderPass();
    }
    // The pass, the framebuffer and the key read below belong to this set of attachments and this
    // choice of clearing, so the target has to be prepared first.
    target->PrepareRenderPass(attachmentBits, clear);
    zadVKFramebuffer* framebuffer = target->GetFramebuffer();
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = target->m_pRenderPass->m_cRenderPass;
    info.framebuffer = framebuffer->m_cFramebuffer;
    info.renderArea.extent = {uint32(target->m_width), uint32(target->m_height)};
    // One clear value is passed for each attachment; Vulkan ignores the values of attachments that
    // are loaded and not cleared.
    info.clearValueCount = target->m_cKey.attachmentCount;
    info.pClearValues = target->m_cKey.clearValues;
    commandBuffer->BeginRenderPass(info);
    // A pipeline is tied to a compatible render pass, so the one in use has to be chosen again.
    m_dirtyBits |= DIRTY_PIPELINE;
}

// Does nothing when no pass is open, so callers needn't test for it.
void zadRHIStateVK::EndRenderPass()
{
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (commandBuffer && commandBuffer->InRenderPass()) {
        commandBuffer->EndRenderPass();
    }
}

// Begins the bound target's pass again with the attachments it last used and without clearing, so
// drawing goes on over what is already there.
void zadRHIStateVK::ResumeRenderPass()
{
    zadRHIRenderTargetVK* target = BoundTarget();
    if (target) {
        BeginRenderTarget(target, target->m_dwAttachmentBits, false);
    }
}

zadRHIRenderTarget* zadRHIStateVK::CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples)
{
    return new zadRHIRenderTargetVK(m_renderTargets, width, height, flags, samples);
}

// A null target stands for the back buffer. An empty attachment mask is refused and leaves the
// former target bound.
void zadRHIStateVK::BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask)
{
    ZAD_ASSERT(attachmentMask != 0);
    zadRHIRenderTargetVK* vkTarget = static_cast<zadRHIRenderTargetVK*>(target ? target : BackBuffer());
    if (vkTarget == nullptr || attachmentMask == 0) {
        return;
    }
    BeginRenderTarget(vkTarget, attachmentMask, false);
    m_pBindedRenderTarget = vkTarget;
}

void zadRHIStateVK::BindRenderTargetAndClear(zadRHIRenderTarget* target, float r, float g, float b, float a,
                                             uint32 attachmentMask)
{
    ZAD_ASSERT(attachmentMask != 0);
    zadRHIRenderTargetVK* vkTarget = static_cast<zadRHIRenderTargetVK*>(target ? target : BackBuffer());
    if (vkTarget == nullptr || attachmentMask == 0) {
        return;
    }
    // The colour is set before the pass that clears with it, and it stays in force for later calls
    // of Clear.
    SetClearColor(r, g, b, a);
    BeginRenderTarget(vkTarget, attachmentMask, true);
    m_pBindedRenderTarget = vkTarget;
}

// Returns at once when the back buffer is already bound, and also when there is neither a back
// buffer nor a bound target.
void zadRHIStateVK::UnbindRenderTarget()
{
    zadRHIRenderTargetVK* bound = BoundTarget();
    if (bound == BackBuffer()) {
        return;
    }
    if (bound != nullptr) {
        // The pass must end before the target's images change their layout for reading in shaders.
        EndRenderPass();
        bound->TransitionToShaderRead();
    }
    BindRenderTarget(BackBuffer(), 15);
}

// The size comes from the bound target, else from the swap chain, and else from the window.
// Scissor rectangles are built against it.
void zadRHIStateVK::TargetLimits(uint32& width, uint32& height) const
{
    const zadRHIRenderTarget* target = m_pBindedRenderTarget.RefType();
    if (target) {
        width = uint32(target->m_width);
        height = uint32(target->m_height);
    } else {
        zadRHIContextVK* context = RHIVK_GetContext();
        zadVKSwapChain* chain = context ? context->GetSwapChain() : nullptr;
        width = chain ? chain->Width() : uint32(zadPlatform::cApp->m_width);
        height = chain ? chain->Height() : uint32(zadPlatform::cApp->m_height);
    }
}

// ---- clears and read-back ------------------------------------------------------------------------------

void zadRHIStateVK::Clear(uint32 flags)
{
    if (flags == 0) {
        return;
    }
    zadRHIRenderTargetVK* target = BoundTarget();
    ZAD_ASSERT(target != nullptr);
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (target == nullptr || commandBuffer == nullptr) {
        return;
    }
    // vkCmdClearAttachments is valid only inside a render pass.
    if (!commandBuffer->InRenderPass()) {
        ResumeRenderPass();
    }
    // Room for a clear of each colour attachment and one more, since depth and stencil share a
    // single entry.
    VkClearAttachment attachments[RHI_MAX_COLORATTACHMENTS + 1];
    uint32 count = 0;
    if (flags & RCLEAR_COLOR) {
        for (uint32 k = 0; k < target->m_cKey.colourCount; ++k) {
            VkClearAttachment& a = attachments[count++];
            a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            a.colorAttachment = k;
            std::memcpy(a.clearValue.color.float32, m_clearColor, sizeof(m_clearColor));
        }
    }
    if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) && target->m_cKey.hasDepth && target->m_pDepthSurface) {
        // An aspect is cleared only if it was asked for and the surface has it. With both flags on
        // a depth-only surface, just the depth bit is set; a stencil bit there would be invalid.
        const VkImageAspectFlags has = target->m_pDepthSurface->m_pSurface->m_dwAspect;
        VkImageAspectFlags aspect = 0;
        if ((flags & RCLEAR_DEPTH) && (has & VK_IMAGE_ASPECT_DEPTH_BIT)) {
            aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
        }
        if ((flags & RCLEAR_STENCIL) && (has & VK_IMAGE_ASPECT_STENCIL_BIT)) {
            aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        }
        if (aspect != 0) {
            VkClearAttachment& a = attachments[count++];
            a.aspectMask = aspect;
            a.colorAttachment = 0;
            a.clearValue.depthStencil = {m_clearDepth, uint32(m_clearStencil)};
        }
    }
    if (count == 0) {
        return;
    }
    VkClearRect rect = {};
    // The rectangle spans the whole target, so the scissor set by the caller doesn't limit the
    // clear.
    rect.rect.extent = {uint32(target->m_width), uint32(target->m_height)};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vkCmdClearAttachments(commandBuffer->Handle(), count, attachments, 1, &rect);
}

void zadRHIStateVK::ReadPixels(void** out)
{
    if (out == nullptr) {
        return;
    }
    // A caller's buffer is sized for the window (as the other back ends read it); without one the
    // picture is handed out in a buffer of its own (malloc'ed, the caller frees it).
    void* into = *out;
    zadRHIRenderTargetVK* backBuffer = BackBuffer();
    if (backBuffer == nullptr || backBuffer->m_pColorSurfaces[0] == nullptr) {
        return;
    }
    void* picture = nullptr;
    backBuffer->m_pColorSurfaces[0]->ReadBack(&picture);
    if (into == nullptr || picture == nullptr) {
        *out = picture;
        return;
    }
    const int32 width = zadPlatform::cApp->m_width;
    const int32 height = zadPlatform::cApp->m_height;
    // Only the part common to window and back buffer is copied. With a window 800 wide and a back
    // buffer 1024 wide, 800 pixels (3200 bytes) are copied per row, while the source advances 4096
    // bytes and the destination 3200.
    const int32 rowPixels = width < backBuffer->m_width ? width : backBuffer->m_width;
    const int32 rows = height < backBuffer->m_height ? height : backBuffer->m_height;
    for (int32 y = 0; y < rows && rowPixels > 0; ++y) {
        std::memcpy(static_cast<uint8*>(into) + size_t(y) * size_t(width) * 4,
                    static_cast<const uint8*>(picture) + size_t(y) * size_t(backBuffer->m_width) * 4,
                    size_t(rowPixels) * 4);
    }
    std::free(picture);
}

// The dictionary belongs to the state and is refreshed by each call; the caller must not free it.
zadDict* zadRHIStateVK::GetStatistics()
{
    SetResourceStatistics();
    return &m_statistics;
}

// ---- render-state setters --------------------------------------------------------------------------------

#define ZAD_VK_SET(field, value)           \
    do {                                   \
        if ((field) != (value)) {          \
            (field) = (value);             \
            m_dirtyBits |= DIRTY_PIPELINE; \
        }                                  \
    } while (0)

// No pipeline depends on the clear colour, so nothing is marked dirty.
void zadRHIStateVK::SetClearColor(float r, float g, float b, float a)
{
    m_clearColor[0] = r;
    m_clearColor[1] = g;
    m_clearColor[2] = b;
    m_clearColor[3] = a;
}

// Like the setters that follow, this marks the pipeline dirty only if the value differs, so
// setting the same state again costs no new pipeline choice.
void zadRHIStateVK::EnableBlend(bool enable)
{
    ZAD_VK_SET(m_bBlend, enable);
}

void zadRHIStateVK::EnableDepthTest(bool enable)
{
    ZAD_VK_SET(m_bDepthTest, enable);
}

void zadRHIStateVK::SetDepthFunc(int32 func)
{
    ZAD_VK_SET(m_depthFunc, func);
}

// Colour and alpha factors are kept apart; a change in one of the four is enough to mark the
// pipeline dirty.
void zadRHIStateVK::SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha)
{
    ZAD_VK_SET(m_blendSrcColor, srcColor);
    ZAD_VK_SET(m_blendDstColor, dstColor);
    ZAD_VK_SET(m_blendSrcAlpha, srcAlpha);
    ZAD_VK_SET(m_blendDstAlpha, dstAlpha);
}

void zadRHIStateVK::EnableCull(bool enable)
{
    ZAD_VK_SET(m_bCull, enable);
}

void zadRHIStateVK::SetCullFace(int32 face)
{
    ZAD_VK_SET(m_cullFace, face);
}

void zadRHIStateVK::SetPolygonMode(int32 mode)
{
    ZAD_VK_SET(m_polygonMode, mode);
}

void zadRHIStateVK::SetDepthMask(int32 mask)
{
    ZAD_VK_SET(m_depthMask, mask);
}

void zadRHIStateVK::SetColorMask(int32 mask)
{
    ZAD_VK_SET(m_colorMask, mask);
}

void zadRHIStateVK::SetStencilMask(uint32 mask)
{
    ZAD_VK_SET(m_stencilWriteMask, mask);
}

void zadRHIStateVK::SetLineWidth(float width)
{
    ZAD_VK_SET(m_lineWidth, width);
}

void zadRHIStateVK::SetClearDepth(float depth)
{
    ZAD_VK_SET(m_clearDepth, depth);
}

void zadRHIStateVK::EnableStencilTest(bool enable)
{
    ZAD_VK_SET(m_bStencilTest, enable);
}

void zadRHIStateVK::SetClearStencil(int32 value)
{
    ZAD_VK_SET(m_clearStencil, value);
}

void zadRHIStateVK::EnableMultisample(bool enable)
{
    ZAD_VK_SET(m_bMultisample, enable);
}

// Sides A and B have their own functions and operations but share the reference value and the
// mask. Each operation array is ordered stencil fail, depth fail, pass.
void zadRHIStateVK::SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA,
                                     int32 passA, int32 failB, int32 depthFailB, int32 passB)
{
    ZAD_VK_SET(m_stencilFuncA, funcA);
    ZAD_VK_SET(m_stencilFuncB, funcB);
    ZAD_VK_SET(m_stencilRef, ref);
    ZAD_VK_SET(m_stencilMask, mask);
    ZAD_VK_SET(m_stencilOpA[0], failA);
    ZAD_VK_SET(m_stencilOpA[1], depthFailA);
    ZAD_VK_SET(m_stencilOpA[2], passA);
    ZAD_VK_SET(m_stencilOpB[0], failB);
    ZAD_VK_SET(m_stencilOpB[1], depthFailB);
    ZAD_VK_SET(m_stencilOpB[2], passB);
}

#undef ZAD_VK_SET

// The range is stored for later SetViewport calls and also patched into the current viewport,
// which is sent at once if the command buffer is recording.
void zadRHIStateVK::SetDepthRange(float nearValue, float farValue)
{
    m_depthNear = nearValue;
    m_depthFar = farValue;
    m_cViewport.minDepth = nearValue;
    m_cViewport.maxDepth = farValue;
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (commandBuffer && commandBuffer->IsStarted()) {
        vkCmdSetViewport(commandBuffer->Handle(), 0, 1, &m_cViewport);
    }
}

// Only stores the viewport and records no command. m_cViewport holds the converted form with the
// current depth range, m_viewport the caller's own numbers.
void zadRHIStateVK::SetViewport(int32 x, int32 y, int32 width, int32 height)
{
    m_cViewport = RHIVK_ConvertViewport(x, y, width, height, m_depthNear, m_depthFar);
    m_viewport = {x, y, width, height};
}

// Without a swap chain the viewport is set to zero size.
void zadRHIStateVK::SetViewportToWindow()
{
    zadRHIContextVK* context = RHIVK_GetContext();
    zadVKSwapChain* chain = context ? context->GetSwapChain() : nullptr;
    SetViewport(0, 0, chain ? int32(chain->Width()) : 0, chain ? int32(chain->Height()) : 0);
}

void zadRHIStateVK::EnableScissorTest(bool enable)
{
    // Turning the test off restores the full rectangle, so a narrow one set earlier can't go on
    // cutting off draws.
    if (!enable && m_bScissorTest) {
        ResetScissorRect();
    }
    m_bScissorTest = enable;
}

// Ignored while the scissor test is off, so EnableScissorTest(true) has to come first.
void zadRHIStateVK::SetScissorRect(int32 x, int32 y, int32 width, int32 height)
{
    if (!m_bScissorTest) {
        return;
    }
    uint32 w = 0, h = 0;
    TargetLimits(w, h);
    m_cScissor = RHIVK_ConvertScissor(x, y, width, height, w, h);
    // The record keeps the caller's rectangle as given, next to the converted one.
    m_scissorRecord = {x, y, width, height};
}

// Works whether or not the test is on. The size is that of the target bound at the time of the
// call and doesn't follow a later change of target.
void zadRHIStateVK::ResetScissorRect()
{
    uint32 w = 0, h = 0;
    TargetLimits(w, h);
    m_cScissor.offset = {0, 0};
    m_cScissor.extent = {w, h};
    m_scissorRecord = {0, 0, int32(w), int32(h)};
}

// ---- texture units and samplers -------------------------------------------------------------------------

void zadRHIStateVK::SetActiveTextureUnit(int32 unit)
{
    // A bad index is reported and the former unit stays active, so m_units isn't indexed out of
    // range.
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS) {
        zadPlatform::cApp->Warning("zadRHIStateVK::SetActiveTextureUnit: Unit %i does not exist\n", unit);
        return;
    }
    if (unit == m_currentUnit) {
        return;
    }
    m_currentUnit = unit;
    m_dirtyBits |= DIRTY_TEXTURES;
}

void zadRHIStateVK::BindTexture(zadRHITexture* texture)
{
    if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
        zadPlatform::cApp->Warning("zadRHIStateVK::BindTexture: No texture unit is active\n");
        return;
    }
    zadVKTexture* vkTexture = RHIVK_GetVKTexture(texture);
    ZAD_ASSERT(texture && vkTexture);
    if (vkTexture == nullptr) {
        return;
    }
    TextureUnit& unit = m_units[m_currentUnit];
    // The view is compared as well as the texture: the same texture object may have got a new
    // image view since it was bound, and the unit would then still hold the old one.
    if (unit.texture.RefType() == texture && unit.view == vkTexture->m_cView.m_cView) {
        return;
    }
    unit.texture = texture;
    unit.view = vkTexture->m_cView.m_cView;
    // The sampler and the descriptor info stay empty until UpdateSamplers fills them in from the
    // texture's filter and wrap mode.
    unit.sampler = VK_NULL_HANDLE;
    unit.info = {};
    m_dirtyBits |= DIRTY_TEXTURES;
}

// Empties the active unit whatever texture it holds; the argument isn't consulted.
void zadRHIStateVK::UnbindTexture(zadRHITexture* texture)
{
    if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
        zadPlatform::cApp->Warning("zadRHIStateVK::UnbindTexture: No texture unit is active\n");
        return;
    }
    TextureUnit& unit = m_units[m_currentUnit];
    unit.texture.Reset();
    unit.view = VK_NULL_HANDLE;
    unit.sampler = VK_NULL_HANDLE;
    unit.info = {};
    m_dirtyBits |= DIRTY_TEXTURES;
}

void zadRHIStateVK::UnbindAllTextures()
{
    for (TextureUnit& unit : m_units) {
        unit.texture.Reset();
        unit.view = VK_NULL_HANDLE;
        unit.sampler = VK_NULL_HANDLE;
        unit.info = {};
    }
    m_currentUnit = 0;
    m_dirtyBits |= DIRTY_TEXTURES;
}

namespace {

VkFilter TextureFilter(int32 filter)
{
    switch (filter) {
    case RTF_LINEAR:
    // Anisotropic filtering is linear filtering plus the anisotropy settings that UpdateSamplers
    // adds.
    case RTF_ANISOTROPIC:
        return VK_FILTER_LINEAR;
    case RTF_NEAREST:
    case RTF_NEARESTMIPMAP:
        return VK_FILTER_NEAREST;
    default:
        ZAD_ASSERT(0);
        return VK_FILTER_LINEAR;
    }
}

VkSamplerAddressMode AddressMode(int32 wrap)
{
    switch (wrap) {
    case RTW_CLAMP:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case RTW_REPEAT:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case RTW_MIRROREDREPEAT:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default:
        ZAD_ASSERT(0);
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}

} // namespace

// Gives every unit that has a texture a sampler matching its filter and wrap mode, taken from
// m_samplers or created on first use. It returns at once if no texture state has changed, and it
// leaves the dirty bit set.
void zadRHIStateVK::UpdateSamplers()
{
    if (!(m_dirtyBits & DIRTY_TEXTURES) || m_pDevice == nullptr) {
        return;
    }
    for (TextureUnit& unit : m_units) {
        zadRHITexture* texture = unit.texture.RefType();
        zadVKTexture* vkTexture = RHIVK_GetVKTexture(texture);
        if (vkTexture == nullptr) {
            continue;
        }
        VkSamplerCreateInfo info;
        // Clears the padding too, because the structure is hashed and compared byte by byte; stray
        // bytes would make a new sampler for each lookup.
        std::memset(&info, 0, sizeof(info));
        info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        info.magFilter = info.minFilter = TextureFilter(texture->m_filter);
        info.mipmapMode =
            texture->m_filter == RTF_NEARESTMIPMAP ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
        info.addressModeU = info.addressModeV = info.addressModeW = AddressMode(texture->m_wrap);
        float anisotropy = m_pDevice->Properties().limits.maxSamplerAnisotropy;
        const float asked = float(r_rhimaxanisotropic.GetInt());
        // The setting is held between 1 and the device's limit. With a limit of 16, a setting of 8
        // gives 8, 0 gives 1 and 32 gives 16.
        if (asked < anisotropy) {
            anisotropy = asked < 1.0f ? 1.0f : asked;
        }
        info.maxAnisotropy = anisotropy;
        // Needs a texture that asks for anisotropic filtering and a level above 1. The level is
        // part of the key even when this is off, so a changed setting leads to new samplers while
        // the old ones stay in the table until ClearSamplers.
        info.anisotropyEnable = texture->m_filter == RTF_ANISOTROPIC && anisotropy > 1.0f &&
                                        m_pDevice->Properties().limits.maxSamplerAnisotropy >= 1.0f
                                    ? VK_TRUE
                                    : VK_FALSE;
        info.minLod = 0.0f;
        // About the largest float, so the sampler itself doesn't cap the choice of mip level.
        info.maxLod = 3.402823e38f;
        info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        auto* node = m_samplers.Find(info);
        VkSampler sampler = VK_NULL_HANDLE;
        if (node) {
            sampler = node->value;
        } else {
            VK_CHECK(vkCreateSampler(m_pDevice->Handle(), &info, nullptr, &sampler));
            m_samplers.Add(info, sampler);
            RHIVK_GetSamplersStat()->Add(1);
        }
        unit.sampler = sampler;
        // Sampler, view and image layout together form what a descriptor write needs for this
        // unit.
        unit.info = {sampler, unit.view, vkTexture->m_cView.m_eLayout};
    }
}

void zadRHIStateVK::ClearSamplers()
{
    for (auto& node : m_samplers) {
        if (m_pDevice) {
            // Submitted work may still use the sampler, so it goes to the deletion queue and isn't
            // destroyed on the spot.
            m_pDevice->Deletion()->QueueDelete(VKOBJ_SAMPLER, uint64(node.value));
        }
        RHIVK_GetSamplersStat()->Add(-1);
    }
    m_samplers.Clear();
}

uint32 zadRHIStateVK::CountSamplers() const
{
    return RHIVK_CountEntries(m_samplers);
}

// Empties the pipeline table and gives up the Vulkan pipeline cache as well; Init creates a new
// cache afterwards.
void zadRHIStateVK::ClearPipelines()
{
    for (auto& node : m_pipelines) {
        if (m_pDevice) {
            m_pDevice->Deletion()->QueueDelete(VKOBJ_PIPELINE, uint64(node.value));
        }
    }
    m_pipelines.Clear();
    RHIVK_GetPipelinesStat()->Set(0);
    if (m_cPipelineCache != VK_NULL_HANDLE && m_pDevice) {
        m_pDevice->Deletion()->QueueDelete(VKOBJ_PIPELINE_CACHE, uint64(m_cPipelineCache));
    }
    m_cPipelineCache = VK_NULL_HANDLE;
}

// ---- releasing everything -----------------------------------------------------------------------------------

void zadRHIStateVK::ReleaseResources()
{
    // A second call finds no device and does nothing.
    if (m_pDevice == nullptr) {
        return;
    }
    UnbindAllTextures();
    // The list is a ring with m_textures as its head, so reaching the head again ends the walk.
    // Only the images are released; the texture objects stay, since others may still refer to
    // them.
    for (zadRHIResourceList* node = m_textures.Next(); node != &m_textures; node = node->Next()) {
        zadVKTexture* texture = RHIVK_GetVKTexture(static_cast<zadRHITexture*>(node->Owner()));
        ZAD_ASSERT(texture);
        if (texture) {
            texture->ReleaseImages();
        }
    }
    for (zadRHIResourceList* node = m_renderTargets.Next(); node != &m_renderTargets; node = node->Next()) {
        zadRHIRenderTargetVK* target = static_cast<zadRHIRenderTargetVK*>(node->Owner());
        // Every slot is detached, used or not, so that targets kept alive elsewhere hold no
        // attachment of this device.
        for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
            target->DetachColor(i);
        }
        target->ReleaseDepth();
    }
    zadRHIResourceList* lists[] = {&m_vertexBuffers, &m_indexBuffers, &m_uniformBufferMemory};
    for (zadRHIResourceList* list : lists) {
        for (zadRHIResourceList* node = list->Next(); node != list; node = node->Next()) {
            // These lists hold buffer objects owned elsewhere; they lose their device memory here
            // but are not deleted.
            static_cast<zadVKBuffer*>(node->Owner())->Release();
        }
    }
    for (auto& node : m_uniformBlocks) {
        // Released before the table is cleared, because a block someone else still refers to would
        // otherwise keep its buffer beyond the device.
        static_cast<zadRHIUniformBufferVK*>(node.value.Get())->Release();
    }
    m_uniformBlocks.Clear();
    m_pBindedRenderTarget.Reset();
    m_pBackBufferRenderTarget.Reset();
    m_pBlackTexture.Reset();
    m_pFallbackBlock.Reset();
    m_dwFallbackBlockBytes = 0;
    m_iLastLayoutCount = -1;
    ClearPipelines();
    // Sets and pools go with the device, once it has finished with them.
    vkDeviceWaitIdle(m_pDevice->Handle());
    RHIVK_DestroyDescriptorPools();
    RHIVK_DestroyQueryPools();
    RHIVK_DestroyRenderTargetCaches();
    ClearSamplers();
    m_pFrameSemaphore = nullptr;
    m_dwImageIndex = 0xFFFFFFFFu;
    // Comes last: ClearPipelines and ClearSamplers need the device to queue their objects. From
    // here on BeginFrame, EndFrame, Present and Flush return early.
    m_pDevice = nullptr;
}
