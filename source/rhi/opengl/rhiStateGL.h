// The OpenGL back end's rendering state. Every fixed-function setter remembers the last value,
// skips the OpenGL call when it has not changed and counts each call actually made; the counters
// ("State Changes", "Texture Binds", "Buffer Binds", "Draw Calls") are per frame and zeroed by
// Present. Buffers, uniform buffers and the draws with their cached vertex attribute slots live
// in rhiOpenGLBuffers.cpp and rhiVertexBufferGL.cpp.
//
// Uniform buffers have a fixed binding point each (given at creation, in creation order), and a
// program's blocks are pointed at those points when the program is linked or bound: updating one
// block can never write into another program's block.
#pragma once

#include "framework/array.h"
#include "framework/sharedPtr.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_gl_forcePipelineSync;

class zadRHIUniformBufferGL;

// One of the 16 vertex attribute slots.
struct zadGLVertexAttributeRecord {
    uintptr_t offset;
    int32 format;
    uint32 glType;
    int32 stride;
    uint32 buffer;
    bool normalized;
    uint32 divisor;
};

constexpr int32 kGLVertexAttributeSlots = 16;

class zadRHIStateGL : public zadRHIState {
public:
    zadRHIStateGL();
    ~zadRHIStateGL() override;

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
    void SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA, int32 passA,
                          int32 failB, int32 depthFailB, int32 passB) override;
    void SetViewportToWindow() override;

    void BindTexture(zadRHITexture* texture) override;
    void UnbindTexture(zadRHITexture* texture) override;

    zadRHIBuffer* CreateVertexBuffer(const void* data, int32 count, int32 stride, int32 usage) override;
    zadRHIBuffer* CreateIndexBuffer(const void* data, int32 count, int32 indexSize, int32 usage) override;
    zadRHIBuffer* CreatePixelBuffer(const void* data, int32 width, int32 height, int32 format) override;
    zadSharedPtr<zadRHIUniformBuffer>& CreateUniformBuffer(zadSharedPtr<zadRHIUniformBuffer>& out,
                                                           const char* structName, uint32 size, int32 usage,
                                                           zadRHIUniformBuffer::GetMemberFunc getMembers) override;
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

    void UnbindRenderTarget() override;
    void Flush() override;
    void ReadPixels(void** out) override;
    zadDict* GetStatistics() override;

    virtual void RestoreDefaultFramebuffer();
    virtual void ResetDrawBuffers();
    virtual void SetDrawBuffer(int32 buffer);
    virtual void SetReadBuffer(int32 buffer);

    // User clip plane idx on or off (filtered, not counted).
    void EnableClipPlane(int32 idx, bool enable);
    void AddStateChange() { ++m_stateChanges; }
    void AddBufferBind() { ++m_bufferBinds; }

    // Vertex attribute slots.
    void BindVertexLayouts(const zadRHIVertexLayout* layouts, int32 count, zadRHIBuffer* indexBuffer);
    // The element count, type and offset of an indexed draw.
    struct IndexedDraw {
        int32 count;
        uint32 type; // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT
        const void* offset;
    };
    // What DrawElements and DrawInstancedGeometry share: no draw while draws are skipped, with no
    // program or no usable index buffer; otherwise binds the layouts and index buffer and fills
    // draw (indexCount 0 draws the whole index buffer).
    bool PrepareIndexedDraw(const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer,
                            int32 indexCount, int32 firstIndex, IndexedDraw& draw);
    void SetVertexAttribPointer(uint32 index, int32 format, uintptr_t offset, int32 stride, uint32 buffer,
                                uint32 divisor);
    void EnableVertexAttribute(uint32 index, bool enable);
    void DisableVertexAttributes();

    // Uniform buffers: every one created since Init, in creation order; the position is the
    // buffer's binding point.
    void AddUniformBuffer(const zadSharedPtr<zadRHIUniformBufferGL>& buffer);
    const zadArray<zadSharedPtr<zadRHIUniformBufferGL>>& GetUniformBuffers() const { return m_uniformBuffers; }

    bool m_vertexAttributes[kGLVertexAttributeSlots] = {};
    zadGLVertexAttributeRecord m_attributeRecords[kGLVertexAttributeSlots] = {};
    uint32 m_defaultFramebuffer = 0;
    uint32 m_boundVertexBuffer = 0;
    uint32 m_boundIndexBuffer = 0;
    zadArray<zadSharedPtr<zadRHIUniformBufferGL>> m_uniformBuffers{64};
    uint32 m_boundRenderTarget = 0;
    int32 m_drawBuffer = 0;
    int32 m_readBuffer = 0;
    int32 m_boundAttachmentMask = 0;

    uint32 m_textureBinds = 0;
    uint32 m_stateChanges = 0;
    uint32 m_drawCalls = 0;
    uint32 m_bufferBinds = 0;

    bool m_clipPlanes[MAX_CLIP_PLANES] = {};

    // Textures and timer queries (rhiTextureGL.cpp).
    zadRHI1DTexture* Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width) override;
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override;
    zadRHI3DTexture* Create3DTexture(const void* data, int32 wrap, int32 filter, int32 format, int32 ignored,
                                     int32 width, int32 height, int32 depth) override;
    zadRHICubeMapTexture* CreateCubeMapTexture(const void* const faces[6], int32 wrap, int32 filter, int32 format,
                                               int32 ignored, int32 width, int32 height) override;
    zadRHITimerQuery* CreateTimerQuery() override;
    // Unbinds the texture from every unit whose record holds it (units 3 to 0), then makes the
    // previously active unit active again. Every texture destructor calls it.
    void UnbindTextureEverywhere(zadRHITexture* texture);

    // Render targets and occlusion queries (rhiRenderTargetGL.cpp).
    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override;
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override;
    bool BlitRenderTarget(zadRHIRenderTarget* source, int32 attachment, uint32 flags, int32 srcX0, int32 srcY0,
                          int32 dstX0, int32 dstY0, int32 srcX1, int32 srcY1, int32 dstX1, int32 dstY1) override;
    zadRHIOcclusionQuery* CreateOcclusionQuery() override;
    // The window's depth and stencil into a texture of this back end (rhiTextureGL.cpp); leaves the
    // window bound.
    bool CopyWindowDepthUpsideDown(zadRHITexture* texture) override;
    // When the target is the bound one: its draw buffers back to every attachment holding a
    // texture (not counted).
    void ResetDrawBuffers(zadRHIRenderTarget* target);
    // glDrawBuffers of the attachments of the mask that hold a texture, on the bound framebuffer.
    void ResetDrawBuffers(zadRHIRenderTarget* target, uint32 attachmentMask);
    // True while the last render target asked for was incomplete: draws are skipped.
    bool SkipsDraws() const { return m_bSkipDraws; }

    zadRHIRenderTarget* m_pRequestedTarget = nullptr;
    bool m_bSkipDraws = false;

    zadRHIViewport m_scissor{0, 0, 0, 0};
    int32 m_targetWidth = 0;
    int32 m_targetHeight = 0;
};

// The OpenGL translations of the RHI enumerations.
uint32 GL_CompareFunc(int32 func);
uint32 GL_SourceBlendFactor(int32 factor);
uint32 GL_DestinationBlendFactor(int32 factor);
uint32 GL_StencilOp(int32 op);
uint32 GL_ClearMask(uint32 flags);
uint32 GL_PrimitiveMode(int32 primitive);

// The OpenGL state singleton (null before the factory has run).
zadRHIStateGL* RHIGL_GetState();
