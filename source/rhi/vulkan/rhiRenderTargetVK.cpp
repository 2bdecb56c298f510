// Vulkan render targets, the render-pass and framebuffer caches, and the copy of the back buffer
// into the swap chain's image.
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/checksum.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiContextVK.h"
#include "rhi/vulkan/rhiStateVK.h"

#include <cstring>

namespace {

// Turns a render target's attached textures into Vulkan render passes and framebuffers, which live
// in two process-wide tables and are looked up by content. PrepareRenderPass builds a pass key
// from the attachments and finds or creates the pass; GetFramebuffer works from the pass, bits and
// key it leaves behind, so it must come second. Framebuffers are stamped with the frame's command
// buffer, which lets a later sweep tell the stale ones. Destroyed objects hand their handles to
// the device's deletion queue. CopyToSwapChainImage records the flipped copy of colour slot 0 into
// the window's image.
typedef zadHashTable<zadVKRenderPassKey, zadVKRenderPass*, zadVKRenderPassKeyTraits> RenderPassTable;
typedef zadHashTable<zadVKFramebufferKey, zadVKFramebuffer*, zadVKFramebufferKeyTraits> FramebufferTable;

// The table is made on first use and is itself never deleted, so no static destructor touches
// Vulkan objects at exit. Its contents have to be emptied through RHIVK_DestroyRenderTargetCaches
// while the device still exists.
RenderPassTable& RenderPasses()
{
    static RenderPassTable* table = new RenderPassTable();
    return *table;
}

FramebufferTable& Framebuffers()
{
    static FramebufferTable* table = new FramebufferTable();
    return *table;
}

// The part of a render-pass key that describes the pass (everything before the clear values).
constexpr size_t kRenderPassKeyBytes = offsetof(zadVKRenderPassKey, clearValues);

zadVKCommandBuffer* FrameCommandBuffer()
{
    zadRHIStateVK* state = RHIVK_GetState();
    return state ? state->FrameCommandBuffer() : nullptr;
}

} // namespace

// The hash runs over raw bytes, padding included, so a key must be zeroed before it is filled or
// equal passes would hash apart. Clear values lie outside the range: two binds that differ just in
// clear colour share one pass.
uint64 zadVKRenderPassKeyTraits::Hash(const zadVKRenderPassKey& key)
{
    return Checksum_CRC32(&key, int(kRenderPassKeyBytes), 0);
}

bool zadVKRenderPassKeyTraits::Equal(const zadVKRenderPassKey& a, const zadVKRenderPassKey& b)
{
    return std::memcmp(&a, &b, kRenderPassKeyBytes) == 0;
}

// The CRC is chained field by field, and of the views just the first attachmentCount are fed in,
// so whatever sits in the unused slots has no influence.
uint64 zadVKFramebufferKeyTraits::Hash(const zadVKFramebufferKey& key)
{
    uint32 crc = Checksum_CRC32(&key.renderPass, int(sizeof(key.renderPass)), 0);
    crc = Checksum_CRC32(&key.attachmentCount, 4, crc);
    crc = Checksum_CRC32(&key.width, 4, crc);
    crc = Checksum_CRC32(&key.height, 4, crc);
    return Checksum_CRC32(key.views, int(sizeof(VkImageView) * key.attachmentCount), crc);
}

// The counts are compared before the views, so by the time memcmp runs a.attachmentCount is the
// right length for both arrays.
bool zadVKFramebufferKeyTraits::Equal(const zadVKFramebufferKey& a, const zadVKFramebufferKey& b)
{
    return a.renderPass == b.renderPass && a.attachmentCount == b.attachmentCount && a.width == b.width &&
           a.height == b.height && std::memcmp(a.views, b.views, sizeof(VkImageView) * a.attachmentCount) == 0;
}

// ---- cached objects -----------------------------------------------------------------------------------------

zadVKRenderPass::zadVKRenderPass(zadVKDevice* device, const VkRenderPassCreateInfo& info) : m_pDevice(device)
{
    RHIVK_GetRenderPassesStat()->Add(1);
    VK_CHECK(vkCreateRenderPass(device->Handle(), &info, nullptr, &m_cRenderPass));
}

zadVKRenderPass::~zadVKRenderPass()
{
    RHIVK_GetRenderPassesStat()->Add(-1);
    // Vulkan forbids destroying a render pass that a pending command buffer still uses, so the
    // handle is queued for deletion. The device must therefore outlive this object.
    m_pDevice->Deletion()->QueueDelete(VKOBJ_RENDER_PASS, uint64(m_cRenderPass));
}

// The render pass is kept as a plain pointer and is not deleted with the framebuffer; the
// render-pass table owns it.
zadVKFramebuffer::zadVKFramebuffer(zadVKDevice* device, const VkFramebufferCreateInfo& info,
                                   zadVKRenderPass* renderPass)
    : m_pRenderPass(renderPass), m_pDevice(device)
{
    RHIVK_GetFrameBuffersStat()->Add(1);
    VK_CHECK(vkCreateFramebuffer(device->Handle(), &info, nullptr, &m_cFramebuffer));
}

zadVKFramebuffer::~zadVKFramebuffer()
{
    m_pDepthTexture.Reset();
    RHIVK_GetFrameBuffersStat()->Add(-1);
    m_pDevice->Deletion()->QueueDelete(VKOBJ_FRAMEBUFFER, uint64(m_cFramebuffer));
}

// Empties both caches and must run before the device goes, because the destructors reach its
// deletion queue. Framebuffers go first since each points at its render pass. The passes can be
// deleted while walking their table, as their destructor does not touch it.
void RHIVK_DestroyRenderTargetCaches()
{
    // Framebuffers hold depth textures, whose release may ask to forget framebuffers: the table is
    // emptied before the objects go.
    FramebufferTable& framebuffers = Framebuffers();
    zadArray<zadVKFramebuffer*> doomed;
    for (auto& node : framebuffers) {
        doomed.Push(node.value);
    }
    framebuffers.Clear();
    for (uint32 i = 0; i < doomed.Length(); ++i) {
        delete doomed[i];
    }
    for (auto& node : RenderPasses()) {
        delete node.value;
    }
    RenderPasses().Clear();
}

namespace {

// Works in three rounds: collect the matching nodes, unlink them, then delete the objects.
// Unlinking during the walk would pull nodes from under the iterator, and deleting before all are
// unlinked would let a depth texture's release re-enter this function and meet entries that are
// already being destroyed.
template <typename Pred>
void RemoveFramebuffers(Pred doomed)
{
    FramebufferTable& table = Framebuffers();
    zadArray<FramebufferTable::Node*> nodes;
    for (auto& node : table) {
        if (doomed(node)) {
            nodes.Push(&node);
        }
    }
    zadArray<zadVKFramebuffer*> objects;
    for (uint32 i = 0; i < nodes.Length(); ++i) {
        // The object pointer is saved first because the node is gone after RemoveNode.
        objects.Push(nodes[i]->value);
        table.RemoveNode(nodes[i]);
    }
    for (uint32 i = 0; i < objects.Length(); ++i) {
        delete objects[i];
    }
}

} // namespace

// Drops the framebuffers that use this view, in whichever slot. A driver may hand out the same
// handle value again after a view is destroyed, and an entry left behind would then match a new
// key while referring to the old view.
void RHIVK_ForgetFramebuffersOf(VkImageView view)
{
    RemoveFramebuffers([view](const FramebufferTable::Node& node) {
        for (uint32 i = 0; i < node.key.attachmentCount; ++i) {
            if (node.key.views[i] == view) {
                return true;
            }
        }
        return false;
    });
}

// Deletes framebuffers whose command buffer has been reset often enough since their last use,
// judged by the reset count stored in GetFramebuffer against the present one plus a margin. The
// entry given as keep survives whatever its age, and one last used without a command buffer is not
// swept by age.
void RHIVK_SweepFramebuffers(const zadVKFramebuffer* keep)
{
    RemoveFramebuffers([keep](const FramebufferTable::Node& node) {
        const zadVKFramebuffer* fb = node.value;
        return fb != keep && fb->m_pLastCommandBuffer != nullptr &&
               RHIVK_RecycledPast(fb->m_pLastCommandBuffer->ResetCount(), fb->m_qwLastResetCount,
                                  kVKFramebufferRecycleMargin);
    });
}

uint32 RHIVK_CountRenderPasses()
{
    return RHIVK_CountEntries(RenderPasses());
}

uint32 RHIVK_CountFramebuffers()
{
    return RHIVK_CountEntries(Framebuffers());
}

// ---- targets ---------------------------------------------------------------------------------------------

zadRHIRenderTargetVK::zadRHIRenderTargetVK(zadRHIResourceList& list, int32 width, int32 height, uint32 flags,
                                           int32 samples)
    : zadRHIRenderTarget(list, width, height, uint8(flags), samples)
{
    zadRHIStateVK* state = RHIVK_GetState();
    // Without a state or device no depth texture is made and both depth members stay null; the
    // other methods test m_pDepthSurface for that. Asking for stencil alone still produces an
    // image with both the depth and stencil aspects.
    if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) && state && state->GetDevice()) {
        const int32 format = GetDepthFormat();
        const VkImageAspectFlags aspect = (flags & RCLEAR_STENCIL)
                                              ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                              : VK_IMAGE_ASPECT_DEPTH_BIT;
        zadRHI2DTextureVK* depth =
            new zadRHI2DTextureVK(state->m_textures, state->GetDevice(), nullptr, RTW_CLAMP, RTF_LINEAR, format,
                                  RTA_RENDERTARGET, width, height, samples, 1, aspect);
        // Both members name the same texture: m_pDepthTexture holds the reference that keeps it
        // alive, and m_pDepthSurface gives direct access to its Vulkan side.
        m_pDepthTexture = depth;
        m_pDepthSurface = depth;
    }
}

zadRHIRenderTargetVK::~zadRHIRenderTargetVK()
{
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        DetachColor(i);
    }
    ReleaseDepth();
}

void zadRHIRenderTargetVK::ReleaseDepth()
{
    // The plain pointer is cleared before the reference is dropped, so nothing run by the release
    // can reach the dying texture through this target.
    m_pDepthSurface = nullptr;
    m_pDepthTexture.Reset();
}

// A bad index, a null texture or one that is not 2D asserts and leaves the slot unchanged. The
// level is stored as given; GetFramebuffer checks it against the texture's mip views when it picks
// one.
void zadRHIRenderTargetVK::AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level)
{
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS || texture == nullptr || texture->Get2DTexture() == nullptr) {
        ZAD_ASSERT(index >= 0 && index < RHI_MAX_COLORATTACHMENTS && texture && texture->Get2DTexture());
        return;
    }
    m_pColorAttachments[index] = texture;
    m_pColorSurfaces[index] = RHIVK_GetVKTexture(texture);
    m_levels[index] = level;
}

void zadRHIRenderTargetVK::DetachColor(int32 index)
{
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    m_pColorSurfaces[index] = nullptr;
    m_levels[index] = 0;
    m_pColorAttachments[index].Reset();
}

// Describes the pass in a fixed order: colours, then depth, then resolves. GetFramebuffer lists
// its views in that same order with the same tests, so a change to one must be made in the other.
// Skipped slots leave no gap: bits 5 with slots 0 and 2 filled gives attachments 0 and 1, and
// fragment output 1 then writes slot 2.
void zadRHIRenderTargetVK::PrepareRenderPass(uint32 bits, bool clear)
{
    ZAD_ASSERT(bits != 0);
    zadVKRenderPassKey key;
    // The key is hashed and compared as bytes, so padding and unused array entries must be zero.
    std::memset(&key, 0, sizeof(key));
    zadRHIStateVK* state = RHIVK_GetState();
    // This is a provisional value that stands when the pass ends up with no attachments; otherwise
    // the first attachment's sample count replaces it below.
    key.samples = m_samples;
    // The bits are kept because GetFramebuffer and the two transition methods select the same
    // colour slots by them.
    m_dwAttachmentBits = bits;
    uint32 j = 0, k = 0;
    // The load operation is part of the compared bytes, so a clearing and a keeping bind of the
    // same textures get separate cached passes.
    const VkAttachmentLoadOp load = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    zadVKTexture* drawn[RHI_MAX_COLORATTACHMENTS] = {};
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        zadVKTexture* texture = m_pColorSurfaces[i];
        if (!(bits & (1u << i)) || texture == nullptr || !texture->HasImages()) {
            continue;
        }
        // The pass declares the attachment layout as both its initial and its final layout and so
        // changes nothing itself. The image has to be in that layout before the pass begins.
        texture->TransitionToAttachment(false);
        const zadVKSurface* surface = texture->m_pSurface;
        if (k == 0) {
            key.width = surface->m_dwWidth;
            key.height = surface->m_dwHeight;
            key.layers = 1;
        }
        VkAttachmentDescription& d = key.descriptions[j];
        d.format = surface->m_cFormat;
        d.samples = VkSampleCountFlagBits(surface->m_dwSamples);
        d.loadOp = load;
        d.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        d.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        d.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        d.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        d.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        if (clear && state) {
            // Vulkan indexes clear values by attachment number, hence j here and not the colour
            // count k. The two would part if something other than a colour came first.
            std::memcpy(key.clearValues[j].color.float32, state->GetClearColor(), 4 * sizeof(float));
        }
        key.colour[k] = {j, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        // One multisampled colour is enough to give the pass resolve references. The target's own
        // sample count follows the surface, which may differ from what was requested.
        if (surface->m_dwSamples > 1) {
            m_samples = int32(surface->m_dwSamples);
            key.hasResolve = 1;
        }
        // Remembers the texture behind each compacted colour reference, so the resolve loop need
        // not repeat the slot tests.
        drawn[k] = texture;
        ++j;
        ++k;
    }
    // The target's own flags decide whether depth takes part, not the bits argument, so a bind
    // that names just colour bits still carries the depth attachment.
    if ((m_clearFlags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) && m_pDepthSurface && m_pDepthSurface->HasImages()) {
        m_pDepthSurface->TransitionToAttachment(false);
        const zadVKSurface* surface = m_pDepthSurface->m_pSurface;
        const bool hasStencil = (surface->m_dwAspect & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
        VkAttachmentDescription& d = key.descriptions[j];
        d.format = surface->m_cFormat;
        d.samples = VkSampleCountFlagBits(surface->m_dwSamples);
        d.loadOp = load;
        d.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // A bind without a clear keeps the stencil as well.
        d.stencilLoadOp = hasStencil ? load : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        d.stencilStoreOp = hasStencil ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
        d.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        d.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // Depth clears to 1, the far end of the usual 0 to 1 range, and stencil to 0. Vulkan
        // ignores the value when the load operation is not a clear.
        key.clearValues[j].depthStencil = {1.0f, 0};
        key.depth = {j, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        key.hasDepth = 1;
        ++j;
    }
    // With no colour attachment there is no surface to take the size from, so a depth-only or
    // empty pass uses the target's own.
    if (k == 0) {
        key.width = uint32(m_width);
        key.height = uint32(m_height);
        key.layers = 1;
    }
    // The pass and its pipelines take the count the attachments were made with, which the device
    // may have chosen differently from the target's request.
    if (j != 0) {
        key.samples = int32(key.descriptions[0].samples);
    }
    if (key.hasResolve) {
        // Resolve references go with the colour references in their order; a single-sampled colour
        // attachment resolves nowhere.
        for (uint32 c = 0; c < k; ++c) {
            zadVKTexture* texture = drawn[c];
            if (texture->m_pMSAASurface == nullptr) {
                key.resolve[c] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
                continue;
            }
            texture->TransitionToAttachment(true);
            // The resolve image must match its colour attachment in format, so the description is
            // copied and then set to one sample. Its old contents are not loaded because the
            // resolve overwrites them. With two multisampled colours and depth, the colours are
            // attachments 0 and 1, depth is 2 and the resolves are 3 and 4.
            key.descriptions[j] = key.descriptions[key.colour[c].attachment];
            key.descriptions[j].samples = VK_SAMPLE_COUNT_1_BIT;
            key.descriptions[j].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            key.resolve[c] = {j, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            ++j;
        }
    }
    key.attachmentCount = j;
    key.colourCount = k;
    // Stored before the lookup because a cache hit returns early. GetFramebuffer reads hasDepth
    // and hasResolve from it, and it carries this bind's clear values, which the cached entry's
    // key may not match.
    m_cKey = key;

    RenderPassTable& table = RenderPasses();
    if (auto* node = table.Find(key)) {
        m_pRenderPass = node->value;
        return;
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = k;
    subpass.pColorAttachments = key.colour;
    // The subpass points into the local key, which stays alive until the pass has been created. A
    // null resolve array tells Vulkan that no colour resolves; a non-null one needs an entry for
    // each colour reference.
    subpass.pResolveAttachments = key.hasResolve ? key.resolve : nullptr;
    subpass.pDepthStencilAttachment = key.hasDepth ? &key.depth : nullptr;
    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = j;
    info.pAttachments = key.descriptions;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    m_pRenderPass = new zadVKRenderPass(state->GetDevice(), info);
    table.Add(key, m_pRenderPass);
}

// Finds or creates the framebuffer for the pass that PrepareRenderPass last chose, and needs that
// call first. The result belongs to the cache: callers must not delete it, and a later sweep or a
// forgotten view may.
zadVKFramebuffer* zadRHIRenderTargetVK::GetFramebuffer()
{
    zadVKFramebufferKey key;
    std::memset(&key, 0, sizeof(key));
    key.renderPass = m_pRenderPass->m_cRenderPass;
    uint32 n = 0;
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        zadVKTexture* texture = m_pColorSurfaces[i];
        // This is the same filter as in PrepareRenderPass, so view n belongs to attachment
        // description n.
        if (!(m_dwAttachmentBits & (1u << i)) || texture == nullptr || !texture->HasImages()) {
            continue;
        }
        if (texture->m_aMipViews.Length() == 0) {
            key.views[n++] = texture->m_cView.m_cView;
        } else {
            ZAD_ASSERT(uint32(m_levels[i]) < texture->m_aMipViews.Length());
            // A level beyond the mip views asserts, and where asserts are compiled out it falls
            // back to the first: level 5 of a texture with 4 views uses level 0.
            const uint32 level = uint32(m_levels[i]) < texture->m_aMipViews.Length() ? uint32(m_levels[i]) : 0;
            key.views[n++] = texture->m_aMipViews[level].m_cView;
        }
    }
    if (m_cKey.hasDepth) {
        key.views[n++] = m_pDepthSurface->AttachmentView();
    }
    // Resolve views come last, in colour order. A texture without an m_pMSAASurface adds none
    // here, matching the unused reference it got in PrepareRenderPass.
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS && m_cKey.hasResolve; ++i) {
        zadVKTexture* texture = m_pColorSurfaces[i];
        if ((m_dwAttachmentBits & (1u << i)) && texture && texture->HasImages() && texture->m_pMSAASurface) {
            key.views[n++] = texture->m_cMSAAView.m_cView;
        }
    }
    key.attachmentCount = n;
    key.width = uint32(m_width);
    key.height = uint32(m_height);
    key.layers = 1;

    zadRHIStateVK* state = RHIVK_GetState();
    zadVKCommandBuffer* current = FrameCommandBuffer();
    FramebufferTable& table = Framebuffers();
    zadVKFramebuffer* framebuffer = nullptr;
    if (auto* node = table.Find(key)) {
        framebuffer = node->value;
        // The sweep runs on cache hits in frames whose counter has its low eight bits clear, such
        // as 256 and 512, and once for each hit in such a frame. The framebuffer just found is
        // spared explicitly because its stamp is not renewed until further down.
        if ((state->GetFrameCounter() & 0xFF) == 0) {
            RHIVK_SweepFramebuffers(framebuffer);
        }
    } else {
        VkFramebufferCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = key.renderPass;
        info.attachmentCount = n;
        info.pAttachments = key.views;
        info.width = key.width;
        info.height = key.height;
        info.layers = 1;
        framebuffer = new zadVKFramebuffer(state->GetDevice(), info, m_pRenderPass);
        table.Add(key, framebuffer);
    }
    // The command buffer and its reset count are renewed on each use, new entry or old;
    // RHIVK_SweepFramebuffers measures age from them.
    framebuffer->m_pLastCommandBuffer = current;
    framebuffer->m_qwLastResetCount = current ? current->ResetCount() : 0;
    // Holding a reference keeps the depth texture alive while this entry names it. Colour textures
    // get no such reference, so their entries are dropped through RHIVK_ForgetFramebuffersOf.
    framebuffer->m_pDepthTexture = m_pDepthTexture;
    return framebuffer;
}

// Uses the bits from the last PrepareRenderPass to pick the colour slots, and moves the resolve
// image along with its colour image. Depth is moved whenever it exists, whatever the bits say.
void zadRHIRenderTargetVK::TransitionToAttachment()
{
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        zadVKTexture* texture = m_pColorSurfaces[i];
        if ((m_dwAttachmentBits & (1u << i)) && texture) {
            texture->TransitionToAttachment(false);
            if (texture->m_pMSAASurface) {
                texture->TransitionToAttachment(true);
            }
        }
    }
    if (m_pDepthSurface) {
        m_pDepthSurface->TransitionToAttachment(false);
    }
}

// The counterpart of TransitionToAttachment, over the same slots, for when the target's images are
// to be sampled.
void zadRHIRenderTargetVK::TransitionToShaderRead()
{
    for (int32 i = 0; i < RHI_MAX_COLORATTACHMENTS; ++i) {
        zadVKTexture* texture = m_pColorSurfaces[i];
        if ((m_dwAttachmentBits & (1u << i)) && texture) {
            texture->TransitionToShaderRead(false);
            if (texture->m_pMSAASurface) {
                texture->TransitionToShaderRead(true);
            }
        }
    }
    if (m_pDepthSurface) {
        m_pDepthSurface->TransitionToShaderRead(false);
    }
}

// Records into the frame's command buffer and must be called outside a render pass, where Vulkan
// allows copies and blits. It returns without recording when the colour texture, the chain's image
// or the command buffer is missing.
void zadRHIRenderTargetVK::CopyToSwapChainImage()
{
    zadVKSwapChain* chain = RHIVK_GetContext()->GetSwapChain();
    zadVKTexture* texture = m_pColorSurfaces[0];
    zadVKCommandBuffer* commandBuffer = FrameCommandBuffer();
    if (texture == nullptr || !texture->HasImages() || chain->CurrentImage() == VK_NULL_HANDLE || !commandBuffer) {
        return;
    }
    const VkCommandBuffer cb = commandBuffer->Handle();
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkImage src = texture->m_pSurface->m_cImage;
    const VkImage dst = chain->CurrentImage();
    // The source goes back to this layout at the end. The texture's own record of its layout is
    // not updated here, so leaving the image elsewhere would make its next transition start from
    // the wrong layout.
    const VkImageLayout srcLayout = texture->m_cView.m_eLayout;
    RHIVK_TransitionImageLayout(cb, src, srcLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
    // The image comes from the presentation engine: the barrier waits at the transfer stage, where
    // the frame's submission waits for the acquisition.
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard what the image held, which is acceptable
    // because the copy writes new contents.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = dst;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                         1, &barrier);
    // Copies may not reach outside either image, so the region is the overlap of the two: a
    // 1920x1080 back buffer and a 1280x720 window give 1280x720.
    const uint32 w = chain->Width() < texture->m_pSurface->m_dwWidth ? chain->Width() : texture->m_pSurface->m_dwWidth;
    const uint32 h =
        chain->Height() < texture->m_pSurface->m_dwHeight ? chain->Height() : texture->m_pSurface->m_dwHeight;
    // The back buffer's row 0 is the bottom of the picture, the window's the top: the copy turns the
    // picture over. In the chain's own format it copies row by row (on a software device a blit
    // draws a textured quad, many times the cost of copying the rows); otherwise a blit also
    // converts the channel order.
    if (texture->m_pSurface->m_cFormat == chain->Format() && texture->m_pSurface->m_dwSamples == 1) {
        // The row list is rebuilt when the size changes and reused otherwise. There is one entry
        // for each row, so its length gives the height and the first entry the width; the test for
        // zero height guards the access to that entry.
        if (m_aFlipRows.Length() != h || (h != 0 && m_aFlipRows[0].extent.width != w)) {
            RHIVK_FlipRowCopies(w, h, m_aFlipRows);
        }
        vkCmdCopyImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       m_aFlipRows.Length(), RHIVK_Data(m_aFlipRows));
    } else {
        VkImageBlit blit = {};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.srcOffsets[0] = {0, 0, 0};
        blit.srcOffsets[1] = {int32(w), int32(h), 1};
        // The destination's y offsets are swapped, which mirrors the picture vertically: at height
        // 720, source row 0 lands in row 719. Both regions have the same size, so nearest
        // filtering loses nothing.
        blit.dstOffsets[0] = {0, int32(h), 0};
        blit.dstOffsets[1] = {int32(w), 0, 1};
        vkCmdBlitImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                       &blit, VK_FILTER_NEAREST);
    }
    RHIVK_TransitionImageLayout(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, srcLayout, range);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // No destination access is named because presentation makes the image visible through the
    // semaphore it waits on; the barrier's work here is the layout change.
    barrier.dstAccessMask = 0;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
}

void zadRHIRenderTargetVK::ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer)
{
    ZAD_ASSERT(pixelBuffer);
    ZAD_ASSERT(index >= 0 && index < RHI_MAX_COLORATTACHMENTS);
    // Pixel buffers hold no device memory here: there is nothing to copy into.
}

// Passes the caller's data pointer on to the attached texture. With a null pointer, a bad index or
// an empty slot it returns and leaves the caller's data as it was.
void zadRHIRenderTargetVK::ReadPixels(int32 index, void** data)
{
    if (data == nullptr) {
        return;
    }
    ZAD_ASSERT(index >= 0 && index < RHI_MAX_COLORATTACHMENTS);
    if (index < 0 || index >= RHI_MAX_COLORATTACHMENTS || m_pColorSurfaces[index] == nullptr) {
        return;
    }
    m_pColorSurfaces[index]->ReadInto(data);
}

// This target is the destination and source is the one read from; a null source means the state's
// back buffer. The copy goes through the destination texture's CopyFromFramebuffer at offset 0, 0,
// and nothing happens if either slot is empty.
void zadRHIRenderTargetVK::BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags)
{
    ZAD_ASSERT(sourceIndex >= 0 && sourceIndex < RHI_MAX_COLORATTACHMENTS);
    ZAD_ASSERT(destinationIndex >= 0 && destinationIndex < RHI_MAX_COLORATTACHMENTS);
    if (sourceIndex < 0 || sourceIndex >= RHI_MAX_COLORATTACHMENTS || destinationIndex < 0 ||
        destinationIndex >= RHI_MAX_COLORATTACHMENTS) {
        return;
    }
    zadRHIStateVK* state = RHIVK_GetState();
    zadRHIRenderTarget* from = source ? source : (state ? state->BackBuffer() : nullptr);
    if (from == nullptr || m_pColorAttachments[destinationIndex].RefType() == nullptr ||
        from->m_pColorAttachments[sourceIndex].RefType() == nullptr) {
        return;
    }
    zadRHI2DTexture* texture = m_pColorAttachments[destinationIndex].RefType()->Get2DTexture();
    ZAD_ASSERT(texture);
    if (texture) {
        texture->CopyFromFramebuffer(from, sourceIndex, 0, 0);
    }
}
