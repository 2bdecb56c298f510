// zadRHIStateVK: the Vulkan implementation of zadRHIState, with the back end's resources:
// textures (an image with its memory, views and layouts), render targets with their render-pass
// and framebuffer caches, buffers and uniform blocks, the four texture units and the sampler cache.
//
// Frames: BeginFrame opens the back-buffer target's render pass on the current frame command
// buffer; EndFrame sweeps the staging buffers and the deletion queue; Present copies the back
// buffer's colour into the acquired swap-chain image, submits the frame waiting for the image,
// presents it, acquires the next image and starts the next command buffer. An acquisition that
// failed (the window changed) is not presented: the frame is submitted without the semaphores,
// the chain is rebuilt at the window's new size and the next image is acquired.
//
// Render state is recorded by the setters and marked dirty; pipelines are built from it only when
// programs exist, so the pipeline table here is only created and emptied. A bind without a clear
// keeps the target's contents (load), as the other back ends do.
#pragma once

#include "framework/hashTable.h"
#include "framework/sharedPtr.h"
#include "rhi/rhi.h"
#include "rhi/vulkan/rhiVK.h"

class zadRHIRenderTargetVK;

// ---- images and textures ---------------------------------------------------------------------------

enum : uint32 {
    VKSURFACE_USAGE_RENDERTARGET = 1,
    VKSURFACE_USAGE_SWAPCHAINFORMAT = 2,
};

enum : uint32 {
    VKIMAGE_1D = 0,
    VKIMAGE_2D = 1,
    VKIMAGE_3D = 2,
    VKIMAGE_CUBE = 3,
};

// One image with its memory.
class zadVKSurface {
public:
    zadVKSurface(zadVKDevice* device, uint32 width, uint32 height, uint32 depth, uint32 type, int32 rhiFormat,
                 uint32 samples, uint32 mips, VkImageAspectFlags aspect, uint32 usage);
    // Hands the image and its memory to the deletion queue.
    ~zadVKSurface();

    zadVKDevice* m_pDevice;
    VkImage m_cImage = VK_NULL_HANDLE;
    VkFormat m_cFormat = VK_FORMAT_UNDEFINED;
    VkImageTiling m_eTiling = VK_IMAGE_TILING_OPTIMAL;
    uint32 m_dwType;
    VkImageAspectFlags m_dwAspect;
    int32 m_iRHIFormat;
    uint32 m_dwSamples;
    uint32 m_dwMips;
    uint32 m_dwWidth, m_dwHeight, m_dwDepth;
    VmaAllocation m_pAllocation = nullptr;
    uint32 m_dwUsage;
};

struct zadVKImageView {
    VkImageView m_cView = VK_NULL_HANDLE;
    VkImage m_cImage = VK_NULL_HANDLE;
    VkImageLayout m_eLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    uint32 m_dwMip = 0;
};

// The Vulkan part of every texture (reached from zadRHITexture by a cross-cast).
class zadVKTexture {
public:
    zadVKTexture(zadVKDevice* device, uint32 width, uint32 height, uint32 depth, uint32 type, int32 rhiFormat,
                 uint32 samples, uint32 mips, VkImageAspectFlags aspect, uint32 usage, const void* data);
    virtual ~zadVKTexture();

    // Hands the images and views to the deletion queue (the texture object lives on without them).
    void ReleaseImages();
    bool HasImages() const { return m_pSurface != nullptr; }

    // Moves the main (or the resolve) image to its attachment layout on the frame command buffer.
    void TransitionToAttachment(bool resolve);
    void TransitionToShaderRead(bool resolve);
    // Writes width x height x depth pixels at (x, y, z) of mip 0 through a staging buffer.
    void UpdateRegion(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth);
    // Copies mip 0 (the resolve image of a multisampled texture) into *out, bottom row first, in
    // the caller's pixel layout; *out is malloc'ed and the caller frees it. Null on a texture
    // without images.
    void ReadBack(void** out);
    // The RHI's read-back: into the caller's buffer at *out (sized for mip 0 in the caller's
    // layout), as the other back ends read; with *out null, ReadBack's own buffer is handed out.
    void ReadInto(void** out);
    // The bytes of one pixel in the caller's data and in the image.
    uint32 CallerBytes() const;
    uint32 ImageBytes() const;

    zadVKSurface* m_pSurface = nullptr;
    zadVKImageView m_cView;
    // Of a depth-stencil image: the view with both aspects that framebuffers use (m_cView, for
    // sampling, shows the depth alone).
    zadVKImageView m_cAttachmentView;
    VkImageView AttachmentView() const
    {
        return m_cAttachmentView.m_cView != VK_NULL_HANDLE ? m_cAttachmentView.m_cView : m_cView.m_cView;
    }
    zadVKSurface* m_pMSAASurface = nullptr;
    zadVKImageView m_cMSAAView;
    bool m_bSwapChainFormat = false;
    zadArray<zadVKImageView> m_aMipViews;

protected:
    void UploadFromStaging(zadVKStagingBuffer* staging, const VkBufferImageCopy& region);
    zadVKDevice* m_pDevice;
};

class zadRHI1DTextureVK final : public zadRHI1DTexture, public zadVKTexture {
public:
    zadRHI1DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap, int32 filter,
                      int32 format, uint32 attributes, int32 width);
    void SetSampling(int32 wrap, int32 filter) override;
    void Update(const void* data, int32 x, int32 width) override;
};

class zadRHI2DTextureVK final : public zadRHI2DTexture, public zadVKTexture {
public:
    zadRHI2DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap, int32 filter,
                      int32 format, uint32 attributes, int32 width, int32 height, int32 samples, int32 mips,
                      VkImageAspectFlags aspect);
    void SetSampling(int32 wrap, int32 filter) override;
    void ReadPixels(void** out) override;
    void Update(const void* data, int32 x, int32 y, int32 width, int32 height) override;
    void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) override;
};

class zadRHI3DTextureVK final : public zadRHI3DTexture, public zadVKTexture {
public:
    zadRHI3DTextureVK(zadRHIResourceList& list, zadVKDevice* device, const void* data, int32 wrap, int32 filter,
                      int32 format, int32 width, int32 height, int32 depth);
    void Update(const void* data, int32 x, int32 y, int32 z, int32 width, int32 height, int32 depth) override;
};

zadVKTexture* RHIVK_GetVKTexture(zadRHITexture* texture);

// ---- render passes, framebuffers and targets ----------------------------------------------------------

constexpr uint32 kVKMaxAttachments = 9;

struct zadVKRenderPassKey {
    VkAttachmentReference colour[RHI_MAX_COLORATTACHMENTS];
    VkAttachmentReference resolve[RHI_MAX_COLORATTACHMENTS];
    VkAttachmentReference depth;
    VkAttachmentDescription descriptions[kVKMaxAttachments];
    uint32 attachmentCount;
    uint32 colourCount;
    uint32 hasDepth;
    uint32 hasResolve;
    int32 samples;
    uint32 width, height, layers;
    // Not part of the pass: what a begin with this key clears to.
    VkClearValue clearValues[kVKMaxAttachments];
};

struct zadVKRenderPassKeyTraits {
    // Hash and comparison over everything but the clear values.
    static uint64 Hash(const zadVKRenderPassKey& key);
    static bool Equal(const zadVKRenderPassKey& a, const zadVKRenderPassKey& b);
};

struct zadVKFramebufferKey {
    VkRenderPass renderPass;
    uint32 attachmentCount;
    VkImageView views[kVKMaxAttachments];
    uint32 width, height, layers;
};

struct zadVKFramebufferKeyTraits {
    static uint64 Hash(const zadVKFramebufferKey& key);
    static bool Equal(const zadVKFramebufferKey& a, const zadVKFramebufferKey& b);
};

class zadVKRenderPass {
public:
    zadVKRenderPass(zadVKDevice* device, const VkRenderPassCreateInfo& info);
    ~zadVKRenderPass();
    VkRenderPass m_cRenderPass = VK_NULL_HANDLE;
    zadVKDevice* m_pDevice;
};

class zadVKFramebuffer {
public:
    zadVKFramebuffer(zadVKDevice* device, const VkFramebufferCreateInfo& info, zadVKRenderPass* renderPass);
    ~zadVKFramebuffer();
    VkFramebuffer m_cFramebuffer = VK_NULL_HANDLE;
    zadVKRenderPass* m_pRenderPass;
    zadVKDevice* m_pDevice;
    zadVKCommandBuffer* m_pLastCommandBuffer = nullptr;
    uint64 m_qwLastResetCount = 0;
    zadRefCountPtr<zadRHITexture> m_pDepthTexture;
};

// A framebuffer unused for more than this many recycles of its last command buffer is swept.
constexpr uint64 kVKFramebufferRecycleMargin = 10;
// The size of the zero-filled buffer that stands in for a uniform block nobody made: the largest
// block a program may declare.
constexpr uint32 kVKFallbackBlockBytes = 65536;

// Destroys every cached framebuffer and render pass.
void RHIVK_DestroyRenderTargetCaches();
// Destroys the cached framebuffers that view the image view (its image is going away).
void RHIVK_ForgetFramebuffersOf(VkImageView view);
// Sweeps the framebuffers whose last command buffer has been recycled past the margin, except keep.
void RHIVK_SweepFramebuffers(const zadVKFramebuffer* keep);
uint32 RHIVK_CountRenderPasses();
uint32 RHIVK_CountFramebuffers();

class zadRHIRenderTargetVK final : public zadRHIRenderTarget {
public:
    zadRHIRenderTargetVK(zadRHIResourceList& list, int32 width, int32 height, uint32 flags, int32 samples);
    ~zadRHIRenderTargetVK() override;

    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override;
    void DetachColor(int32 index) override;
    void ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer) override;
    void ReadPixels(int32 index, void** data) override;
    void BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags) override;

    void PrepareRenderPass(uint32 attachmentBits, bool clear);
    zadVKFramebuffer* GetFramebuffer();
    void TransitionToAttachment();
    void TransitionToShaderRead();
    // Copies colour attachment 0 into the swap chain's acquired image and leaves that image ready
    // to present.
    void CopyToSwapChainImage();
    void ReleaseDepth();

    zadVKRenderPass* m_pRenderPass = nullptr;
    zadVKTexture* m_pColorSurfaces[RHI_MAX_COLORATTACHMENTS] = {};
    int32 m_levels[RHI_MAX_COLORATTACHMENTS] = {};
    zadVKTexture* m_pDepthSurface = nullptr;
    zadRefCountPtr<zadRHITexture> m_pDepthTexture;
    zadVKRenderPassKey m_cKey = {};
    uint32 m_dwAttachmentBits = 15;
    // The row copies of CopyToSwapChainImage, kept while the size stays.
    zadArray<VkImageCopy> m_aFlipRows;
};

// ---- buffers -----------------------------------------------------------------------------------------

class zadVKBuffer final : public zadRHIBuffer {
public:
    struct Copy {
        VkBuffer buffer = VK_NULL_HANDLE;
        VmaAllocationInfo info = {};
        VmaAllocation allocation = nullptr;
    };

    zadVKBuffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage, VkBufferUsageFlags flags,
                const void* data, bool persistent);
    ~zadVKBuffer() override;

    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override;
    void Unmap() override;
    bool IsMapped() const override { return m_bMapped; }

    // Hands every copy to the deletion queue.
    void Release();
    VkBuffer Handle() const { return m_copies[m_dwCurrent].buffer; }
    uint32 CurrentCopy() const { return m_dwCurrent; }

private:
    zadVKDevice* m_pDevice;
    bool m_bMapped = false;
    bool m_bPersistent;
    Copy m_copies[3];
    uint64 m_qwFrameStamp;
    uint32 m_dwCurrent = 0;
};

// Pixel buffers hold no device memory in this back end.
class zadVKPixelBuffer final : public zadRHIBuffer {
public:
    zadVKPixelBuffer(zadRHIResourceList& list, uint32 size) : zadRHIBuffer(list, size, 1, RBOU_DYNAMIC) {}
};

class zadRHIUniformBufferVK final : public zadRHIUniformBuffer {
public:
    zadRHIUniformBufferVK(zadRHIResourceList& list, const char* structName, uint32 size, int32 usage,
                          GetMemberFunc getMembers);
    ~zadRHIUniformBufferVK() override;

    void* Map() override;
    void Unmap() override;
    void Update(const void* data, uint32 offset, uint32 size) override;
    const void* GetData() const override { return m_pData; }

    // Writes the CPU copy into the next storage buffer of this frame.
    void Commit();
    void Release();
    uint32 PoolSize() const { return m_aPool.Length(); }

    VkBuffer m_cBindBuffer = VK_NULL_HANDLE;
    VkDeviceSize m_qwBindOffset = 0;
    VkDeviceSize m_qwBindRange = 0;

private:
    void AddStorage();

    zadArray<zadRefCountPtr<zadRHIBuffer>> m_aPool;
    zadRHIResourceList* m_pList;
    int32 m_iUsage;
    uint64 m_qwFrameStamp = 0;
    uint32 m_dwPoolPosition = 0;
    uint8* m_pData;
};

// ---- the state ---------------------------------------------------------------------------------------

// The description of one graphics pipeline: every member is a plain value (no pointers), zeroed
// before it is filled, so the key hashes and compares as bytes over its used prefixes.
struct zadVKPipelineKey {
    // Rasterisation.
    int32 polygonMode;
    int32 cullMode;
    int32 frontFace;
    float lineWidth;
    // Depth and stencil.
    int32 depthTest;
    int32 depthWrite;
    int32 depthCompare;
    int32 stencilTest;
    VkStencilOpState front;
    VkStencilOpState back;
    // Blending of every colour attachment.
    VkPipelineColorBlendAttachmentState blend;
    int32 samples;
    int32 topology;
    uint64 pipelineLayout;
    uint64 renderPass;
    uint32 colourAttachments;
    uint32 stageCount;
    uint32 bindingCount;
    uint32 attributeCount;
    uint64 modules[2];
    VkVertexInputBindingDescription bindings[32];
    VkVertexInputAttributeDescription attributes[32];
};

struct zadVKPipelineKeyTraits {
    static uint64 Hash(const zadVKPipelineKey& key);
    static bool Equal(const zadVKPipelineKey& a, const zadVKPipelineKey& b);
};

uint32 RHIVK_PipelineKeyHash(const zadVKPipelineKey& key);
bool RHIVK_PipelineKeyEquals(const zadVKPipelineKey& a, const zadVKPipelineKey& b);
VkCompareOp RHIVK_CompareOp(int32 func);
VkStencilOp RHIVK_StencilOp(int32 op);
VkBlendFactor RHIVK_SrcBlendFactor(int32 factor);
VkBlendFactor RHIVK_DstBlendFactor(int32 factor);
VkPolygonMode RHIVK_PolygonMode(int32 mode);
VkCullModeFlags RHIVK_CullMode(bool cull, int32 face);
VkPrimitiveTopology RHIVK_PrimitiveTopology(int32 primitive);
VkFormat RHIVK_VertexFormat(uint32 format);

// What the pipeline depends on of one vertex stream: compared between draws (a new buffer with
// another stride or attributes at the same address is a new layout).
struct zadVKLayoutSignature {
    uint32 stride;
    uint32 perInstance;
    uint32 attributeCount;
    zadRHIVertexAttribute attributes[8];
    uint32 overflowHash; // CRC of the attributes past the eighth
};

struct zadVKSamplerKeyTraits {
    static uint64 Hash(const VkSamplerCreateInfo& key);
    static bool Equal(const VkSamplerCreateInfo& a, const VkSamplerCreateInfo& b);
};

class zadRHIStateVK final : public zadRHIState {
public:
    enum : uint8 {
        DIRTY_TEXTURES = 1,
        DIRTY_PROGRAM = 2,
        DIRTY_UNIFORMS = 4,
        DIRTY_PIPELINE = 8,
    };

    struct TextureUnit {
        zadRefCountPtr<zadRHITexture> texture;
        VkImageView view = VK_NULL_HANDLE;
        VkSampler sampler = VK_NULL_HANDLE;
        VkDescriptorImageInfo info = {};
    };

    zadRHIStateVK();
    ~zadRHIStateVK() override;

    void Init() override;
    void Present() override;
    void Clear(uint32 flags) override;
    void Finish() override;
    void SetClearColor(float r, float g, float b, float a) override;
    void UnbindAllTextures() override;
    void EnableBlend(bool enable) override;
    void EnableDepthTest(bool enable) override;
    void SetDepthFunc(int32 func) override;
    void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) override;
    void EnableCull(bool enable) override;
    void SetCullFace(int32 face) override;
    void SetPolygonMode(int32 mode) override;
    void SetDepthMask(int32 mask) override;
    void SetColorMask(int32 mask) override;
    void SetStencilMask(uint32 mask) override;
    void SetLineWidth(float width) override;
    void SetDepthRange(float nearValue, float farValue) override;
    void SetClearDepth(float depth) override;
    void SetActiveTextureUnit(int32 unit) override;
    void SetViewport(int32 x, int32 y, int32 width, int32 height) override;
    void EnableScissorTest(bool enable) override;
    void SetScissorRect(int32 x, int32 y, int32 width, int32 height) override;
    void ResetScissorRect() override;
    void EnableStencilTest(bool enable) override;
    void SetClearStencil(int32 value) override;
    void EnableMultisample(bool enable) override;
    void BeginFrame() override;
    void EndFrame() override;
    void Suspend() override;
    void Resume() override;
    void SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA, int32 passA,
                          int32 failB, int32 depthFailB, int32 passB) override;
    void SetViewportToWindow() override;

    zadRHI1DTexture* Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width) override;
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override;
    zadRHI3DTexture* Create3DTexture(const void* data, int32 wrap, int32 filter, int32 format, int32 ignored,
                                     int32 width, int32 height, int32 depth) override;
    void BindTexture(zadRHITexture* texture) override;
    void UnbindTexture(zadRHITexture* texture) override;

    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override;
    zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage) override;
    zadRHIBuffer* CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format) override;
    zadSharedPtr<zadRHIUniformBuffer>& CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                           const char* structName, uint32 size, int32 usage,
                                                           zadRHIUniformBuffer::GetMemberFunc getMembers) override;

    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override;
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override;
    void BindRenderTargetAndClear(zadRHIRenderTarget* target, float r, float g, float b, float a,
                                  uint32 attachmentMask) override;
    void UnbindRenderTarget() override;
    void Flush() override;
    void ReadPixels(void** out) override;
    zadDict* GetStatistics() override;
    const zadRHIViewport* GetViewport() override { return &m_viewport; }

    void DrawArrays(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, int32 vertexCount,
                    int32 firstVertex) override;
    void DrawElements(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer,
                      int32 indexCount, int32 firstIndex) override;
    void DrawIndexedVertexBuffer(int32 primitive, zadRHIBuffer* vertexBuffer, zadRHIBuffer* indexBuffer,
                                 const zadRHIVertexAttribute* attributes, int32 attributeCount, int32 indexCount,
                                 int32 firstIndex) override;
    void DrawInstancedGeometry(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount,
                               zadRHIBuffer* indexBuffer, int32 instanceCount, int32 indexCount, int32 firstIndex,
                               int32 instanceOffset) override;

    zadRHIOcclusionQuery* CreateOcclusionQuery() override;
    zadRHITimerQuery* CreateTimerQuery() override;

    // Back-end operations.
    // Everything a draw needs recorded before it; false when nothing may be drawn.
    bool PrepareDraw(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer);
    // The pipeline of the recorded state, the bound program and target and these layouts.
    VkPipeline GetPipeline(const zadRHIVertexLayout* layouts, int32 layoutCount);
    // Builds the key GetPipeline looks up.
    void BuildPipelineKey(zadVKPipelineKey& key, const zadRHIVertexLayout* layouts, int32 layoutCount) const;
    uint32 CountPipelines() const;
    // The descriptor information of a texture unit (a black texture stands in for an empty unit).
    VkDescriptorImageInfo UnitImageInfo(uint32 unit);
    // The uniform block of that struct name, or null.
    zadRHIUniformBufferVK* FindUniformBlock(const char* name);
    // What a program's binding of a block the state has none of reads: a zero-filled buffer (as
    // large as a block may be, kVKFallbackBlockBytes or the device's limit), with a warning the
    // first time each block name is met. Null info when the buffer cannot be made.
    VkDescriptorBufferInfo FallbackUniformBlock(const char* blockName);
    void ReleaseResources();
    void UpdateSamplers();
    void ClearSamplers();
    void ClearPipelines();
    // Begins the target's render pass on the frame command buffer (ending an open one).
    void BeginRenderTarget(zadRHIRenderTargetVK* target, uint32 attachmentBits, bool clear);
    // Ends the open render pass and begins it again (contents kept).
    void EndRenderPass();
    void ResumeRenderPass();

    zadVKDevice* GetDevice() const { return m_pDevice; }
    zadVKCommandBuffer* FrameCommandBuffer() const;
    zadRHIRenderTargetVK* BackBuffer() const;
    zadRHIRenderTargetVK* BoundTarget() const;
    uint8 DirtyBits() const { return m_dirtyBits; }
    void SetDirty(uint8 bits) { m_dirtyBits |= bits; }
    void ClearDirty() { m_dirtyBits = 0; }
    const TextureUnit& GetUnit(int32 i) const { return m_units[i]; }
    const VkRect2D& GetScissor() const { return m_cScissor; }
    const VkViewport& GetVulkanViewport() const { return m_cViewport; }
    uint32 GetImageIndex() const { return m_dwImageIndex; }
    uint32 CountSamplers() const;
    const float* GetClearColor() const { return m_clearColor; }
    uint32 UniformBlockCount() const;
    // Frames whose acquisition failed, so that nothing was presented.
    uint32 SkippedPresents() const { return m_dwSkippedPresents; }

private:
    void AcquireFrameImage();
    void CreateBackBufferRenderTarget();
    void ResetVulkanState();
    void TargetLimits(uint32& width, uint32& height) const;

    zadVKDevice* m_pDevice = nullptr;
    zadVKSemaphore* m_pFrameSemaphore = nullptr;
    uint32 m_dwImageIndex = 0xFFFFFFFFu;
    bool m_bResumed = false;
    uint8 m_dirtyBits = 15;
    VkPipelineCache m_cPipelineCache = VK_NULL_HANDLE;
    zadHashTable<zadVKPipelineKey, VkPipeline, zadVKPipelineKeyTraits> m_pipelines;
    int32 m_iPrimitive = 0;
    zadVKLayoutSignature m_aLastLayouts[32] = {};
    int32 m_iLastLayoutCount = -1;
    const zadVKCommandBuffer* m_pLastCommandBuffer = nullptr;
    uint64 m_qwLastResetCount = 0;
    // What the current recording has bound, so that a draw records only what changed (vertex
    // and index buffers, viewport and scissor stay bound across pipelines and passes).
    bool m_bBindingsKnown = false;
    int32 m_iBoundBufferCount = 0;
    VkBuffer m_aBoundBuffers[32] = {};
    VkBuffer m_cBoundIndexBuffer = VK_NULL_HANDLE;
    VkIndexType m_eBoundIndexType = VK_INDEX_TYPE_UINT16;
    VkViewport m_cBoundViewport = {};
    VkRect2D m_cBoundScissor = {};
    zadRefCountPtr<zadRHITexture> m_pBlackTexture;
    zadRefCountPtr<zadRHIBuffer> m_pFallbackBlock;
    uint32 m_dwFallbackBlockBytes = 0;
    zadHashTable<zadStr, bool> m_warnedBlocks;
    zadHashTable<VkSamplerCreateInfo, VkSampler, zadVKSamplerKeyTraits> m_samplers;
    zadHashTable<zadStr, zadSharedPtr<zadRHIUniformBuffer>> m_uniformBlocks;
    zadRefCountPtr<zadRHIRenderTarget> m_pBackBufferRenderTarget;
    zadRefCountPtr<zadRHIRenderTarget> m_pBindedRenderTarget;
    TextureUnit m_units[MAX_TEXTURE_UNITS];
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32 m_clearStencil = 0;
    float m_depthNear = 0.0f;
    float m_depthFar = 1.0f;
    float m_lineWidth = 1.0f;
    zadRHIViewport m_scissorRecord = {0, 0, 0, 0};
    VkViewport m_cViewport = {};
    VkRect2D m_cScissor = {};
    uint32 m_dwSkippedPresents = 0;
};

// Records the query resets that wait for a frame's start (outside a render pass).
void RHIVK_ResetPendingQueries(VkCommandBuffer commandBuffer);
// Destroys the query pools (the device is idle); queries made before keep no index.
void RHIVK_DestroyQueryPools();

// The Vulkan state (whether or not it is the one in use); null before the back end was made.
zadRHIStateVK* RHIVK_GetState();
