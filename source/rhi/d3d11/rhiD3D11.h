// The Direct3D 11 back end ("d3d11"): context, rendering state, buffers, textures, render
// targets and queries over the Direct3D 11 layer (rhi/d3d11/layer/d3d11Layer.h).
//
// zadRHIContextD3D11 creates the device, its immediate context and the window's swap chain;
// zadRHIStateD3D11 records the render state its setters are given and turns it, at each draw,
// into rasterizer, depth-stencil and blend state objects found in process-wide caches keyed by
// their whole description. Input layouts and samplers are cached the same way. Everything bound
// to the immediate context is compared with what is bound and set only when it differs; each
// such binding (except vertex and index buffers) counts one "State Changes".
//
// On this system only the layer's reference device exists: the back end asks for a hardware
// device, the layer answers that there is no adapter, Init throws and the registry falls back to
// the next back end. Tests switch the back end to the reference device with
// RHID3D11_SetDriverType(D3D_DRIVER_TYPE_REFERENCE).
//
// A failing device call goes to D3D11_CheckDeviceRemoved (a lost device ends the run with its
// reason) and otherwise to D3D11_ReportError (ends the run with the call's name and the system's
// text); only device and swap-chain creation throw zadException, for the registry's fall-back.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/refCount.h"
#include "framework/sharedPtr.h"
#include "rhi/d3d11/layer/d3d11Layer.h"
#include "rhi/rhi.h"

struct zadCvar;
extern zadCvar r_d3d_compileShaders;

// ---- errors -----------------------------------------------------------------------------------------

// Handles a failed call as a lost device (fatal, with the removal reason); false when the failure
// is not a lost device and the caller reports it.
bool D3D11_CheckDeviceRemoved(HRESULT hr, const char* file, int line);
// Fatal report of a failed call: "<what> - <system text>\nFile: <file>\nLine: <line>".
void D3D11_ReportError(const char* what, HRESULT hr, const char* file, int line);
const char* D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level);
// The removal reason's name in the device-lost message.
const char* D3D11_RemovedReasonName(HRESULT reason);

// The pattern after every failing device call.
#define ZAD_D3D11_CHECK(hr, what)                                        \
    do {                                                                 \
        const HRESULT zadHr_ = (hr);                                     \
        if (FAILED(zadHr_)) {                                            \
            if (!D3D11_CheckDeviceRemoved(zadHr_, __FILE__, __LINE__)) { \
                D3D11_ReportError(what, zadHr_, __FILE__, __LINE__);     \
            }                                                            \
        }                                                                \
    } while (0)

// Releases a layer object and clears the pointer.
template <class T>
inline void D3D11_SafeRelease(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Replaces a held reference by another (taking one on the new object).
template <class T>
inline void D3D11_Replace(T*& slot, T* object)
{
    if (object != nullptr) {
        object->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = object;
}

// ---- formats -------------------------------------------------------------------------------------

DXGI_FORMAT D3D11_TextureFormat(int32 pixelFormat);
DXGI_FORMAT D3D11_ViewFormat(int32 pixelFormat);
DXGI_FORMAT D3D11_ResolveFormat(DXGI_FORMAT format);
// Bytes per pixel of a DXGI format for read-back (every format a texture of this back end can
// have; 0 for formats no texture is created with).
uint32 D3D11_FormatBytesPerPixel(DXGI_FORMAT format);
DXGI_FORMAT D3D11_VertexFormat(uint32 format);
uint32 D3D11_VertexComponentCount(uint32 format);

// ---- the context ---------------------------------------------------------------------------------

class zadRHIContextD3D11 : public zadRHIContext {
public:
    void Init() override;
    void Shutdown() override;
    bool SupportsOcclusionQueries() override { return true; }
    bool SupportsFramebufferBlit() override { return true; }
    bool SupportsAnisotropicFiltering() override { return true; }
    bool SupportsUniformBuffers() override { return true; }
    bool HasBottomLeftOrigin() override { return false; }
    bool IsATI() override { return m_bATI; }
    bool IsNVIDIA() override { return m_bNVIDIA; }
    bool IsIntel() override { return m_bIntel; }
    void SetWindowInactive(bool inactive) override;
    bool IsMesa() override { return false; }
    bool IsNouveauOrVMware() override { return false; }
    // The largest of 16, 8, 4 and 2 samples that the device supports for RGBA8 colour targets.
    int32 GetMaxSampleCount() override;

    ID3D11Device* Device() const { return m_pDevice; }
    ID3D11DeviceContext* Immediate() const { return m_pContext; }
    IDXGISwapChain* SwapChain() const { return m_pSwapChain; }
    D3D_FEATURE_LEVEL FeatureLevel() const { return m_featureLevel; }

    ID3D11Device* m_pDevice = nullptr;
    ID3D11DeviceContext* m_pContext = nullptr;
    D3D_FEATURE_LEVEL m_featureLevel = D3D_FEATURE_LEVEL_10_0;
    IDXGISwapChain* m_pSwapChain = nullptr;
    bool m_bATI = false;
    bool m_bIntel = false;
    bool m_bNVIDIA = false;
    // Archive programs made through the job system: cleared by Init and never set.
    bool m_bJobLoading = false;
};

// The frame's timestamp-disjoint data, written by EndFrame and read by the timer queries.
extern D3D11_QUERY_DATA_TIMESTAMP_DISJOINT g_d3d11FrameTiming;

// ---- buffers ---------------------------------------------------------------------------------------

class zadD3D11Buffer : public zadRHIBuffer {
public:
    zadD3D11Buffer(zadRHIResourceList& list, uint32 count, uint32 elementSize, int32 usage, uint32 bindKind,
                   const void* data);
    ~zadD3D11Buffer() override;

    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override;
    void Unmap() override;
    bool IsMapped() const override { return false; }

    ID3D11Buffer* Buffer() const { return m_pBuffer; }

    ID3D11Buffer* m_pBuffer = nullptr;
    uint32 m_bindKind;
    D3D11_MAPPED_SUBRESOURCE m_mapped{};
};

// A CPU-readable copy of a render-target attachment (a staging texture).
class zadD3D11PixelBuffer : public zadRHIBuffer {
public:
    zadD3D11PixelBuffer(zadRHIResourceList& list, uint32 byteSize, int32 width, int32 height, int32 format,
                        const void* data);
    ~zadD3D11PixelBuffer() override;

    void* Map(int32 access, bool discard, uint32 length, uint32 offset) override { return nullptr; }
    void Unmap() override;
    // Maps the copy; rows lie m_dwElementSize (the row pitch) apart.
    void* MapPixels(int32 access, bool discard);

    ID3D11Texture2D* m_pTexture = nullptr;
    D3D11_MAPPED_SUBRESOURCE m_mapped{};
};

class zadRHIUniformBufferD3D11 : public zadRHIUniformBuffer {
public:
    zadRHIUniformBufferD3D11(zadRHIResourceList& list, const char* structName, uint32 size, int32 usage,
                             GetMemberFunc getMembers);
    ~zadRHIUniformBufferD3D11() override;

    void* Map() override;
    void Unmap() override;
    void Update(const void* data, uint32 offset, uint32 size) override;
    const void* GetData() const override { return m_pData; }

    D3D11_MAPPED_SUBRESOURCE m_mapped{};
    ID3D11Buffer* m_pDeviceBuffer = nullptr; // borrowed from m_pBuffer
    uint8* m_pData = nullptr;
};

// ---- textures ----------------------------------------------------------------------------------------

class zadRHI1DTextureD3D11 : public zadRHI1DTexture {
public:
    zadRHI1DTextureD3D11(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                         uint32 attributes, int32 width);
    ~zadRHI1DTextureD3D11() override;
    void SetSampling(int32 wrap, int32 filter) override;
    void ReadPixels(void** out) override {}
    void Update(const void* data, int32 x, int32 width) override {}

    ID3D11Texture1D* m_pTexture = nullptr;
    ID3D11ShaderResourceView* m_pView = nullptr;
    int32 m_serial = 0;
};

class zadRHI2DTextureD3D11 : public zadRHI2DTexture {
public:
    zadRHI2DTextureD3D11(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format,
                         uint32 attributes, int32 width, int32 height, int32 samples, int32 mipLevels);
    ~zadRHI2DTextureD3D11() override;
    void SetSampling(int32 wrap, int32 filter) override;
    void ReadPixels(void** out) override;
    void Update(const void* data, int32 x, int32 y, int32 width, int32 height) override;
    void CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y) override;

    ID3D11RenderTargetView* GetRenderTargetView(int32 level);
    // A CPU-readable texture with the contents of texture (one reference for the caller).
    static ID3D11Texture2D* CreateStagingCopy(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC& desc);

    ID3D11Texture2D* m_pTexture = nullptr;
    ID3D11ShaderResourceView* m_pView = nullptr;
    zadArray<ID3D11RenderTargetView*> m_renderTargetViews;
    int32 m_serial = 0;
};

// ---- render targets and queries -----------------------------------------------------------------------

class zadRHIRenderTargetD3D11 : public zadRHIRenderTarget {
public:
    zadRHIRenderTargetD3D11(zadRHIResourceList& list, int32 width, int32 height, uint8 flags, int32 samples);
    ~zadRHIRenderTargetD3D11() override;

    void AttachColor(int32 index, zadRHITexture* texture, int32 format, int32 level) override;
    void DetachColor(int32 index) override;
    void ReadToPixelBuffer(int32 index, zadRHIBuffer* pixelBuffer) override;
    void ReadPixels(int32 index, void** data) override;
    void BlitTo(zadRHIRenderTarget* source, int32 sourceIndex, int32 destinationIndex, uint32 flags) override;

    ID3D11DepthStencilView* m_pDepthView = nullptr;
    ID3D11Texture2D* m_pDepthTexture = nullptr;
    ID3D11RenderTargetView* m_pViews[RHI_MAX_COLORATTACHMENTS] = {};
};

class zadRHIOcclusionQueryD3D11 : public zadRHIOcclusionQuery {
public:
    explicit zadRHIOcclusionQueryD3D11(zadRHIResourceList& list);
    ~zadRHIOcclusionQueryD3D11() override;
    void BeginQuery() override;
    void EndQuery() override;
    bool CheckOccluded(uint64 threshold, bool wait) override;
    bool IsSupported() override { return true; }
    void Reset() override;

    ID3D11Query* m_pQuery = nullptr;
    bool m_bResultAvailable = false;
    bool m_bEnded = false;
    bool m_bBegun = false;
};

class zadRHITimerQueryD3D11 : public zadRHITimerQuery {
public:
    explicit zadRHITimerQueryD3D11(zadRHIResourceList& list);
    ~zadRHITimerQueryD3D11() override;
    void BeginQuery() override;
    void EndQuery() override;
    double GetElapsedTime() override;
    bool IsResultPending() override { return m_bPending; }

    bool m_bNotIssued = true;
    bool m_bCreated = false;
    bool m_bPending = false;
    ID3D11Query* m_pQuery[2] = {};
    double m_lastTime = 0.0;
};

// ---- the state -----------------------------------------------------------------------------------------

// The input-layout key: the consumed attributes of a draw's layouts.
struct zadD3D11InputElement {
    uint32 format; // DXGI
    zadRHIVertexAttribute attribute;
    uint32 components;
    bool bFloat;
    bool bNormalized;
    uint32 inputSlot;
    uint32 attributeNumber;
    uint32 divisor;
};

struct zadD3D11InputLayoutKey {
    static constexpr uint32 kMaxElements = 128;
    static constexpr uint32 kMaxLayouts = 32;

    uint32 elementCount = 0;
    uint32 layoutCount = 0;
    const zadRHIVertexAttribute* layouts[kMaxLayouts] = {};
    zadD3D11InputElement elements[kMaxElements];
};

// Key traits of the state-object caches: the hash of the description and member-wise equality.
struct zadD3D11RasterizerKey {
    static uint64 Hash(const D3D11_RASTERIZER_DESC& d);
    static bool Equal(const D3D11_RASTERIZER_DESC& a, const D3D11_RASTERIZER_DESC& b);
};
struct zadD3D11DepthStencilKey {
    static uint64 Hash(const D3D11_DEPTH_STENCIL_DESC& d);
    static bool Equal(const D3D11_DEPTH_STENCIL_DESC& a, const D3D11_DEPTH_STENCIL_DESC& b);
};
struct zadD3D11BlendKey {
    static uint64 Hash(const D3D11_BLEND_DESC& d);
    static bool Equal(const D3D11_BLEND_DESC& a, const D3D11_BLEND_DESC& b);
};
struct zadD3D11SamplerKey {
    static uint64 Hash(const D3D11_SAMPLER_DESC& d);
    static bool Equal(const D3D11_SAMPLER_DESC& a, const D3D11_SAMPLER_DESC& b);
};
struct zadD3D11InputLayoutKeyTraits {
    static uint64 Hash(const zadD3D11InputLayoutKey& k);
    static bool Equal(const zadD3D11InputLayoutKey& a, const zadD3D11InputLayoutKey& b);
};

class zadRHIStateD3D11 : public zadRHIState {
public:
    zadRHIStateD3D11();
    ~zadRHIStateD3D11() override;

    void Init() override;
    void Present() override;
    void Clear(uint32 flags) override;
    void Finish() override {}
    void SetClearColor(float r, float g, float b, float a) override;
    void UnbindAllTextures() override;
    void EnableBlend(bool enable) override { m_bBlend = enable; }
    void EnableDepthTest(bool enable) override { m_bDepthTest = enable; }
    void SetDepthFunc(int32 func) override { m_depthFunc = func; }
    void SetBlendFunc(int32 srcColor, int32 dstColor, int32 srcAlpha, int32 dstAlpha) override;
    void EnableCull(bool enable) override { m_bCull = enable; }
    void SetCullFace(int32 face) override { m_cullFace = face; }
    void SetPolygonMode(int32 mode) override { m_polygonMode = mode; }
    void SetDepthMask(int32 mask) override { m_depthMask = mask; }
    void SetColorMask(int32 mask) override { m_colorMask = mask; }
    void SetStencilMask(uint32 mask) override { m_stencilWriteMask = mask; }
    void SetLineWidth(float width) override {}
    void SetDepthRange(float nearValue, float farValue) override;
    void SetClearDepth(float depth) override { m_clearDepth = depth; }
    void SetActiveTextureUnit(int32 unit) override;
    void SetViewport(int32 x, int32 y, int32 width, int32 height) override;
    void EnableScissorTest(bool enable) override;
    void SetScissorRect(int32 x, int32 y, int32 width, int32 height) override;
    void ResetScissorRect() override;
    void EnableStencilTest(bool enable) override { m_bStencilTest = enable; }
    void SetClearStencil(int32 value) override { m_clearStencil = uint8(value); }
    void EnableMultisample(bool enable) override { m_bMultisample = enable; }
    void BeginFrame() override;
    void EndFrame() override;
    void SetStencilFuncOp(int32 funcA, int32 funcB, int32 ref, uint32 mask, int32 failA, int32 depthFailA, int32 passA,
                          int32 failB, int32 depthFailB, int32 passB) override;
    void SetViewportToWindow() override;

    zadRHI1DTexture* Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width) override;
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override;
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

    zadRHIRenderTarget* CreateRenderTarget(int32 width, int32 height, uint32 flags, int32 samples) override;
    void BindRenderTarget(zadRHIRenderTarget* target, uint32 attachmentMask) override;
    void UnbindRenderTarget() override;
    void Flush() override;
    void ReadPixels(void** out) override;
    zadDict* GetStatistics() override;
    zadRHIOcclusionQuery* CreateOcclusionQuery() override;
    zadRHITimerQuery* CreateTimerQuery() override;

    // Draw preparation and its pieces.
    bool PrepareDraw(int32 primitive, const zadRHIVertexLayout* layouts, int32 layoutCount, zadRHIBuffer* indexBuffer);
    void BindInputLayout(const zadRHIVertexLayout* layouts, int32 layoutCount);
    void SetVertexBuffer(int32 slot, ID3D11Buffer* buffer, uint32 stride);
    void SetIndexBuffer(ID3D11Buffer* buffer, uint32 indexSize);
    void SetInputLayout(ID3D11InputLayout* layout);
    void SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);

    ID3D11RasterizerState* GetRasterizerState();
    ID3D11DepthStencilState* GetDepthStencilState();
    ID3D11BlendState* GetBlendState();
    // The state object of a description: from its cache, or made by the device's create call
    // (counted in created, and held as bypassed object kind while the caches are bypassed).
    template <typename State, typename Desc, typename Cache>
    State* FindOrCreateState(Cache& cache, const Desc& desc, HRESULT (ID3D11Device::*create)(const Desc*, State**),
                             const char* call, int32& created, int32 kind);
    void SetRasterizerState(ID3D11RasterizerState* state);
    void SetDepthStencilState(ID3D11DepthStencilState* state, uint32 stencilRef);
    void SetBlendState(ID3D11BlendState* state);

    // The descriptions built from the recorded state.
    D3D11_RASTERIZER_DESC BuildRasterizerDesc() const;
    D3D11_DEPTH_STENCIL_DESC BuildDepthStencilDesc() const;
    D3D11_BLEND_DESC BuildBlendDesc() const;
    D3D11_SAMPLER_DESC BuildSamplerDesc(const zadRHITexture* texture) const;

    void BindTexturesAndSamplers();
    ID3D11SamplerState* GetSamplerState(const zadRHITexture* texture);
    void SetShaderResource(ID3D11ShaderResourceView* view, int32 unit);
    void SetSampler(ID3D11SamplerState* sampler, int32 unit);

    void CreateBackBufferTarget();
    // Drops every binding record and empties the five caches.
    void ReleaseDeviceState();

    // The uniform buffer registered under a struct name, or null.
    zadRHIUniformBuffer* FindUniformBuffer(const char* name) const;
    // Height and width of the bound render target, or of the window.
    int32 TargetHeight() const;
    int32 TargetWidth() const;
    zadRHIRenderTargetD3D11* BackBufferTarget() const { return m_pBackBufferRenderTarget.RefType(); }
    zadRHIRenderTargetD3D11* CurrentTarget() const { return m_pCurrentRenderTarget.RefType(); }
    int32 NextTextureSerial() { return m_textureSerial++; }
    void AddStateChange() { ++m_stateChanges; }

    // Caches bypassed (every lookup creates anew); for the benchmark of what the caches save.
    void SetCachesBypassed(bool bypass) { m_bBypassCaches = bypass; }
    // With the caches bypassed, the object made last of each kind (0 rasterizer, 1 depth-stencil,
    // 2 blend, 3 input layout, 4 sampler) is held here until the next one replaces it.
    void KeepBypassed(int32 kind, IUnknown* object)
    {
        D3D11_SafeRelease(m_pBypassed[kind]);
        m_pBypassed[kind] = object;
    }

    // Recorded state not held by the base.
    uint8 m_clearStencil = 0;
    float m_clearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_depthNear = 0.0f;
    float m_depthFar = 1.0f;
    zadRHIViewport m_scissor{0, 0, 0, 0};
    D3D11_VIEWPORT m_deviceViewport{};

    // Bound on the device.
    ID3D11InputLayout* m_pBoundLayout = nullptr;
    ID3D11RasterizerState* m_pBoundRasterizer = nullptr;
    ID3D11DepthStencilState* m_pBoundDepthStencil = nullptr;
    uint32 m_boundStencilRef = 0;
    ID3D11BlendState* m_pBoundBlend = nullptr;
    int32 m_boundTopology = -1;
    struct VertexBinding {
        ID3D11Buffer* buffer;
        uint32 stride;
        uint32 offset;
    };
    VertexBinding m_vertexBindings[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    VertexBinding m_indexBinding{nullptr, 0, 0};
    ID3D11SamplerState* m_pBoundSamplers[MAX_TEXTURE_UNITS] = {};
    ID3D11ShaderResourceView* m_pBoundViews[MAX_TEXTURE_UNITS] = {};

    // Texture units.
    zadRefCountPtr<zadRHITexture> m_unitTextures[MAX_TEXTURE_UNITS];
    int32 m_unitSerials[MAX_TEXTURE_UNITS] = {};

    // Render targets.
    zadRefCountPtr<zadRHIRenderTargetD3D11> m_pBackBufferRenderTarget;
    zadRefCountPtr<zadRHIRenderTargetD3D11> m_pCurrentRenderTarget;
    int32 m_currentAttachmentMask = 0;

    ID3D11Query* m_pFrameQuery = nullptr;

    // Counters.
    int32 m_drawCalls = 0;
    int32 m_immediateDrawCalls = 0;
    int32 m_stateChanges = 0;
    int32 m_rasterStatesCreated = 0;
    int32 m_blendStatesCreated = 0;
    int32 m_depthStencilStatesCreated = 0;
    int32 m_samplersCreated = 0;
    int32 m_textureSerial = 0;

    zadHashTable<zadStr, zadSharedPtr<zadRHIUniformBuffer>> m_uniformBuffers;
    bool m_bBypassCaches = false;
    IUnknown* m_pBypassed[5] = {};
};

// The Direct3D 11 services (null before the factory has run).
zadRHIContextD3D11* RHID3D11_GetContext();
zadRHIStateD3D11* RHID3D11_GetState();
ID3D11Device* RHID3D11_Device();
ID3D11DeviceContext* RHID3D11_Immediate();

// The device kind Init asks the layer for: D3D_DRIVER_TYPE_HARDWARE (the product; there is no
// such adapter here) or D3D_DRIVER_TYPE_REFERENCE (tests).
void RHID3D11_SetDriverType(D3D_DRIVER_TYPE type);
D3D_DRIVER_TYPE RHID3D11_GetDriverType();

// The "d3d11" back end's factory (rhi/rhiBackends.cpp).
void RHID3D11_CreateBackend();

// The number of entries in the five process-wide caches (input layouts, samplers, rasterizer,
// depth-stencil and blend states), for tests.
uint32 RHID3D11_CachedInputLayouts();
void D3D11_EmptyInputLayoutCache();
uint32 RHID3D11_CachedSamplers();
