// Inside the reference device of the Direct3D 11 layer: the format table, the bookkeeping every
// object shares (reference count, live count, the device it belongs to), the resources with their
// bytes, and the process-wide test settings of zadD3D11Reference.
//
// Only the layer's own sources include this; the back end and the tests use d3d11Layer.h.
#pragma once

#include "rhi/d3d11/layer/d3d11Layer.h"
#include "rhi/d3d11/layer/shaderBlob.h"

#include "framework/array.h"
#include "framework/kstring.h"

// ---- Formats -----------------------------------------------------------------------------------

// How the texels of a format are encoded, for clears and resolves.
enum class zadD3D11Encoding : uint8 {
    None,      // bytes only: copies work, clears and resolves do not
    Unorm8,    // channels of 8-bit unsigned normalised values, in memory order R G B A
    Bgra8,     // 8-bit unsigned normalised, memory order B G R A
    Float16,   // channels of half floats
    Float32,   // channels of floats
    Depth16,   // 16-bit normalised depth
    Depth24S8, // 24-bit normalised depth in the low bits, stencil in the top byte
    Depth32,   // float depth
    Depth32S8, // float depth, stencil byte, 3 unused bytes
};

enum zadD3D11FormatUse : uint8 {
    ZAD_D3D11_USE_RESOURCE = 1, // a resource may be created with it
    ZAD_D3D11_USE_SRV = 2,      // a shader-resource view may use it
    ZAD_D3D11_USE_RTV = 4,      // a render-target view may use it
    ZAD_D3D11_USE_DSV = 8,      // a depth-stencil view may use it
    ZAD_D3D11_USE_VERTEX = 16,  // an input-layout element may use it
    ZAD_D3D11_USE_INDEX = 32,   // an index buffer may use it
};

struct zadD3D11FormatInfo {
    DXGI_FORMAT format;
    const char* name;
    uint32 bytes;    // bytes per texel
    uint32 group;    // formats of one group share their bit layout: copies between them are allowed
    uint32 channels; // encoded channels (for Unorm8, Float16, Float32)
    zadD3D11Encoding encoding;
    uint8 uses; // zadD3D11FormatUse bits
};

// The table entry of a format, or null when the layer does not know it.
const zadD3D11FormatInfo* zadD3D11Format(DXGI_FORMAT format);

uint16 zadD3D11FloatToHalf(float value);
float zadD3D11HalfToFloat(uint16 half);
// Writes one texel of the encoding from RGBA (clears); false when the encoding has no colour.
bool zadD3D11EncodeColor(const zadD3D11FormatInfo& format, const float rgba[4], uint8* out);
// Reads the channels of one texel as floats (resolves); false when the encoding has no colour.
bool zadD3D11DecodeColor(const zadD3D11FormatInfo& format, const uint8* texel, float out[4]);

// ---- Process-wide bookkeeping ------------------------------------------------------------------

namespace zadD3D11Reference {
// Counts the call and answers the injected failure for it, or S_OK.
HRESULT Enter(zadD3D11Call call);
// Reports misuse: "D3D11 ERROR: <call>: <text>" (or WARNING).
void ReportError(const char* call, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
void ReportWarning(const char* call, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
void RecordDraw(const zadD3D11DrawRecord& record);
zadD3D11QuerySource& QuerySource();
const DXGI_ADAPTER_DESC& AdapterDesc();
D3D_FEATURE_LEVEL MaxFeatureLevel();
UINT MultisampleQualityLevels();
void AddLiveObject();
void RemoveLiveObject();
} // namespace zadD3D11Reference

// ---- Objects -----------------------------------------------------------------------------------

class zadD3D11RefDevice;

// What a kind of view asks of its resource.
struct zadD3D11ViewKind {
    bool twoDimensionalOnly; // render-target and depth-stencil views
    UINT bindFlag;
    const char* bindName;
};

// What every object of the layer shares: a reference count that deletes the object when it
// reaches zero, and a place in the live count.
class zadD3D11RefObject {
public:
    zadD3D11RefObject() { zadD3D11Reference::AddLiveObject(); }
    virtual ~zadD3D11RefObject() { zadD3D11Reference::RemoveLiveObject(); }
    zadD3D11RefObject(const zadD3D11RefObject&) = delete;
    zadD3D11RefObject& operator=(const zadD3D11RefObject&) = delete;

    ULONG DoAddRef() { return ++m_ulRefs; }
    ULONG DoRelease()
    {
        const ULONG left = --m_ulRefs;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    ULONG m_ulRefs = 1;
};

// An object made by a device: keeps the device's storage alive while it exists.
class zadD3D11RefChild : public zadD3D11RefObject {
public:
    explicit zadD3D11RefChild(zadD3D11RefDevice* device);
    ~zadD3D11RefChild() override;

    zadD3D11RefDevice* Device() const { return m_pDevice; }

private:
    zadD3D11RefDevice* m_pDevice;
};

// AddRef and Release of a layer object, on its shared reference count.
#define ZAD_D3D11_REFCOUNT() \
    ULONG AddRef() override  \
    {                        \
        return DoAddRef();   \
    }                        \
    ULONG Release() override \
    {                        \
        return DoRelease();  \
    }

// Offers this object as interface I for the identifier iid.
template <class I>
inline bool zadD3D11Offer(REFIID riid, const IID& iid, I* object, void** out)
{
    if (!(riid == iid)) {
        return false;
    }
    object->AddRef();
    *out = object;
    return true;
}

// One subresource of a resource: a mip level (textures) or the whole buffer.
struct zadD3D11Subresource {
    uint32 offset;   // from the start of the resource's bytes
    uint32 width;    // texels (bytes for a buffer)
    uint32 height;   // rows (1 for buffers and 1-D textures)
    uint32 rowPitch; // bytes from one row to the next
    uint32 size;     // rowPitch * height
    bool mapped;
};

// A buffer or texture with its bytes. Texture rows are padded to kRowAlignment bytes; a
// multisampled texel keeps its samples one after another.
class zadD3D11RefResource : public zadD3D11RefChild {
public:
    static constexpr uint32 kRowAlignment = 256;

    zadD3D11RefResource(zadD3D11RefDevice* device, D3D11_RESOURCE_DIMENSION dimension)
        : zadD3D11RefChild(device), m_eDimension(dimension)
    {
    }

    // Lays out the subresources and allocates zeroed bytes.
    void Allocate();
    // The interface pointer of this resource.
    virtual ID3D11Resource* AsResource() = 0;

    D3D11_RESOURCE_DIMENSION m_eDimension;
    const zadD3D11FormatInfo* m_pFormat = nullptr; // null for buffers
    uint32 m_dwWidth = 0;                          // bytes for a buffer
    uint32 m_dwHeight = 1;
    uint32 m_dwMipLevels = 1;
    uint32 m_dwSamples = 1;
    uint32 m_dwSampleQuality = 0;
    D3D11_USAGE m_eUsage = D3D11_USAGE_DEFAULT;
    uint32 m_dwBindFlags = 0;
    uint32 m_dwCPUAccess = 0;
    bool m_bSwapChainBuffer = false;
    zadArray<zadD3D11Subresource> m_subresources;
    zadFixedArray<uint8> m_bytes;

    uint32 TexelBytes() const { return m_pFormat ? m_pFormat->bytes * m_dwSamples : 1; }
    bool AnyMapped() const;
};

// The reference device: creates everything, keeps the immediate context, and can be removed.
// Its storage lives while the application holds the device or the context, or any object made
// by it exists; when the application has released both, the context drops its bindings.
class zadD3D11RefContext;

class zadD3D11RefDevice final : public ID3D11Device {
public:
    explicit zadD3D11RefDevice(D3D_FEATURE_LEVEL level);
    virtual ~zadD3D11RefDevice();

    ULONG AddRef() override { return ++m_ulPublicRefs; }
    ULONG Release() override;
    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                         ID3D11Buffer** buffer) override;
    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture1D** texture) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            ID3D11Texture2D** texture) override;
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** view) override;
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** view) override;
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** view) override;
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                              SIZE_T byteCodeLength, ID3D11InputLayout** layout) override;
    HRESULT CreateVertexShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                               ID3D11VertexShader** shader) override;
    HRESULT CreatePixelShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                              ID3D11PixelShader** shader) override;
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override;
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override;
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_eFeatureLevel; }
    HRESULT GetDeviceRemovedReason() override { return m_hrRemoved; }
    void GetImmediateContext(ID3D11DeviceContext** context) override;

    // Enters a call of this device: counts it, answers an injected failure (removing the device
    // when the failure says so) or DXGI_ERROR_DEVICE_REMOVED once removed.
    HRESULT Enter(zadD3D11Call call, bool failsWhenRemoved = true);
    void Remove(HRESULT reason);
    bool IsRemoved() const { return m_hrRemoved != S_OK; }

    // Children and the context's public references keep the storage alive.
    void AddInternalRef() { ++m_ulInternalRefs; }
    void ReleaseInternalRef();
    void ContextReleased();

    zadD3D11RefContext* Context() const { return m_pContext; }
    // The resource object behind an interface pointer of this layer, or null.
    static zadD3D11RefResource* ResourceOf(ID3D11Resource* resource);

    // The checks every view creation starts with: the call is entered (failures injected), the
    // resource is a texture of this device (a 2-D one for target and depth views) created with
    // the view's bind flag. Anything else is reported under the call's name and refused.
    HRESULT EnterViewCreation(zadD3D11Call call, ID3D11Resource* resource, const zadD3D11ViewKind& kind,
                              zadD3D11RefResource*& out);

    // The swap chain's back buffer: a render-target texture.
    HRESULT CreateSwapChainBuffer(UINT width, UINT height, DXGI_FORMAT format, ID3D11Texture2D** texture);

private:
    HRESULT CreateTexture(D3D11_RESOURCE_DIMENSION dimension, const char* call, UINT width, UINT height, UINT mipLevels,
                          UINT arraySize, DXGI_FORMAT format, DXGI_SAMPLE_DESC samples, D3D11_USAGE usage,
                          UINT bindFlags, UINT cpuAccess, UINT miscFlags, const D3D11_SUBRESOURCE_DATA* initialData,
                          zadD3D11RefResource* resource);
    // CreateTexture1D and CreateTexture2D: a texture object of the description, kept only when
    // the texture is made and asked for.
    template <class Texture, class Interface, class Desc>
    HRESULT CreateDescribedTexture(zadD3D11Call call, const Desc* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                   Interface** texture);
    void DestroyIfUnused();

    ULONG m_ulPublicRefs = 1;
    ULONG m_ulInternalRefs = 0;
    bool m_bTearingDown = false;
    D3D_FEATURE_LEVEL m_eFeatureLevel;
    HRESULT m_hrRemoved = S_OK;
    zadD3D11RefContext* m_pContext = nullptr;
};

// The DXGI view of a device (QueryInterface for IDXGIDevice), with one reference for the caller.
IDXGIDevice* zadD3D11CreateDxgiDevice(zadD3D11RefDevice* device);
