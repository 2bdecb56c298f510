// The object classes of the reference device: buffers, textures, views, state objects, queries,
// shaders and input layouts. Shared by the device (which makes them) and the immediate context
// (which binds and uses them).
#pragma once

#include "rhi/d3d11/layer/referenceDevice.h"

// Answers QueryInterface for the listed identifiers, each with its interface.
#define ZAD_D3D11_QUERY_BEGIN()                                 \
    HRESULT QueryInterface(REFIID riid, void** object) override \
    {                                                           \
        if (!object) {                                          \
            return E_POINTER;                                   \
        }                                                       \
        if (zadD3D11Offer(riid, IID_IUnknown, static_cast<IUnknown*>(this), object)
// Adds one more test to the condition opened by ZAD_D3D11_QUERY_BEGIN; || stops at the first
// match. The cast matters because the result leaves as void*: with several base classes the
// address must be that of the interface asked for.
#define ZAD_D3D11_QUERY_OFFER(iid, I) || zadD3D11Offer(riid, iid, static_cast<I*>(this), object)
// Closes the condition and the method, so it must follow ZAD_D3D11_QUERY_BEGIN in the same class.
// An identifier that matches nothing gets a null pointer with E_NOINTERFACE.
#define ZAD_D3D11_QUERY_END() \
        )                     \
    {                         \
        return S_OK;          \
    }                         \
    *object = nullptr;        \
    return E_NOINTERFACE;     \
    }

// Joins the COM interface to the device's resource base. The description is fixed at construction
// and returned as it was given.
class zadD3D11RefBuffer final : public ID3D11Buffer, public zadD3D11RefResource {
public:
    zadD3D11RefBuffer(zadD3D11RefDevice* device, const D3D11_BUFFER_DESC& desc)
        : zadD3D11RefResource(device, D3D11_RESOURCE_DIMENSION_BUFFER), m_desc(desc)
    {
    }

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_OFFER(IID_ID3D11Resource, ID3D11Resource)
    ZAD_D3D11_QUERY_OFFER(IID_ID3D11Buffer, ID3D11Buffer)
    ZAD_D3D11_QUERY_END()
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = D3D11_RESOURCE_DIMENSION_BUFFER; }
    // Writes through the pointer without a test, like the other void getters here, so the caller
    // must pass a valid one.
    void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = m_desc; }
    // Leads from the zadD3D11RefResource base to the COM interface of the same object. The views
    // need it to count references on a resource whose class they do not know.
    ID3D11Resource* AsResource() override { return this; }

    D3D11_BUFFER_DESC m_desc;
};

// A 1-D or 2-D texture: its interface, description and dimension are the template's arguments.
template <class I, class Desc, D3D11_RESOURCE_DIMENSION kDimension, const IID& kIid>
class zadD3D11RefTexture final : public I, public zadD3D11RefResource {
public:
    // Takes no description: m_desc starts zeroed, and whoever makes the texture must fill it
    // before handing the texture out, or GetDesc reports zeros.
    explicit zadD3D11RefTexture(zadD3D11RefDevice* device) : zadD3D11RefResource(device, kDimension) {}

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_OFFER(IID_ID3D11Resource, ID3D11Resource)
    ZAD_D3D11_QUERY_OFFER(kIid, I)
    ZAD_D3D11_QUERY_END()
    void GetType(D3D11_RESOURCE_DIMENSION* dimension) override { *dimension = kDimension; }
    void GetDesc(Desc* desc) override { *desc = m_desc; }
    ID3D11Resource* AsResource() override { return this; }

    Desc m_desc{};
};
// The identifier is a template argument taken by reference, so it has to be an object with static
// storage and not a temporary.
typedef zadD3D11RefTexture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D,
                           IID_ID3D11Texture1D>
    zadD3D11RefTexture1D;
typedef zadD3D11RefTexture<ID3D11Texture2D, D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D,
                           IID_ID3D11Texture2D>
    zadD3D11RefTexture2D;

// What the three view kinds share: the viewed resource (one reference), the view's format and
// the mip levels it covers.
class zadD3D11RefView : public zadD3D11RefChild {
public:
    zadD3D11RefView(zadD3D11RefDevice* device, zadD3D11RefResource* resource, const zadD3D11FormatInfo* format,
                    uint32 firstMip, uint32 mipCount)
        : zadD3D11RefChild(device), m_pResource(resource), m_pFormat(format), m_dwFirstMip(firstMip),
          m_dwMipCount(mipCount)
    {
        // This reference keeps the resource alive while the view exists, even after the
        // application has released its own. The destructor gives it back, so m_pResource must not
        // be replaced without moving the reference too.
        m_pResource->AsResource()->AddRef();
    }
    ~zadD3D11RefView() override { m_pResource->AsResource()->Release(); }

    zadD3D11RefResource* m_pResource;
    // The format given for the view, which need not be the resource's own: a typeless depth
    // texture can be read through a typed view. The pointer is not owned.
    const zadD3D11FormatInfo* m_pFormat;
    uint32 m_dwFirstMip;
    uint32 m_dwMipCount;
};

// A view of one kind, kept with its description.
template <class I, class Desc>
class zadD3D11RefTypedView final : public I, public zadD3D11RefView {
public:
    zadD3D11RefTypedView(zadD3D11RefDevice* device, zadD3D11RefResource* resource, const zadD3D11FormatInfo* format,
                         const Desc& desc, uint32 firstMip, uint32 mipCount)
        : zadD3D11RefView(device, resource, format, firstMip, mipCount), m_desc(desc)
    {
    }

    // With no offers listed between the two query macros, IUnknown is the only identifier these
    // views answer.
    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_END()
    void GetResource(ID3D11Resource** resource) override
    {
        *resource = m_pResource->AsResource();
        (*resource)->AddRef();
    }
    void GetDesc(Desc* desc) override { *desc = m_desc; }

    Desc m_desc;
};
typedef zadD3D11RefTypedView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> zadD3D11RefShaderResourceView;
// Render-target and depth-stencil views cover one mip level.
typedef zadD3D11RefTypedView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> zadD3D11RefRenderTargetView;
typedef zadD3D11RefTypedView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> zadD3D11RefDepthStencilView;

// A state object kept by its description.
template <class I, class Desc>
class zadD3D11RefState final : public I, public zadD3D11RefChild {
public:
    zadD3D11RefState(zadD3D11RefDevice* device, const Desc& desc) : zadD3D11RefChild(device), m_desc(desc) {}

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_END()
    void GetDesc(Desc* desc) override { *desc = m_desc; }

    Desc m_desc;
};
// The four state types differ only in interface and description, so a change to zadD3D11RefState
// reaches all of them.
typedef zadD3D11RefState<ID3D11RasterizerState, D3D11_RASTERIZER_DESC> zadD3D11RefRasterizerState;
typedef zadD3D11RefState<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC> zadD3D11RefDepthStencilState;
typedef zadD3D11RefState<ID3D11BlendState, D3D11_BLEND_DESC> zadD3D11RefBlendState;
typedef zadD3D11RefState<ID3D11SamplerState, D3D11_SAMPLER_DESC> zadD3D11RefSamplerState;

// A query and the answer it will give, taken from the query source when it is ended.
class zadD3D11RefQuery final : public ID3D11Query, public zadD3D11RefChild {
public:
    zadD3D11RefQuery(zadD3D11RefDevice* device, const D3D11_QUERY_DESC& desc) : zadD3D11RefChild(device), m_desc(desc)
    {
    }

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_END()
    void GetDesc(D3D11_QUERY_DESC* desc) override { *desc = m_desc; }
    // The size follows the kind of query: a BOOL for an event, the frequency and flag structure
    // for a disjoint query, and 8 bytes for the rest, which fits the 64-bit m_uiValue.
    UINT GetDataSize() override
    {
        switch (m_desc.Query) {
        case D3D11_QUERY_EVENT:
            return sizeof(BOOL);
        case D3D11_QUERY_TIMESTAMP_DISJOINT:
            return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
        default:
            return sizeof(UINT64);
        }
    }

    D3D11_QUERY_DESC m_desc;
    // A new query is neither begun nor ended, and its value and pending polls start at zero.
    bool m_bBegun = false;
    bool m_bEnded = false;
    int32 m_iPendingPolls = 0;
    UINT64 m_uiValue = 0; // samples, timestamp or (disjoint query) frequency
    // Goes with m_uiValue for a disjoint query, whose answer has two parts: the frequency and this
    // flag.
    bool m_bDisjoint = false;
};

// A shader object: the reflection read from its byte code.
template <class I>
class zadD3D11RefShader final : public I, public zadD3D11RefChild {
public:
    // Takes the reflection by rvalue and moves it into the object, so the caller should not rely
    // on its info afterwards.
    zadD3D11RefShader(zadD3D11RefDevice* device, zadD3D11ShaderInfo&& info)
        : zadD3D11RefChild(device), m_info(std::move(info))
    {
    }

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_END()

    zadD3D11ShaderInfo m_info;
};
typedef zadD3D11RefShader<ID3D11VertexShader> zadD3D11RefVertexShader;
typedef zadD3D11RefShader<ID3D11PixelShader> zadD3D11RefPixelShader;

// Keeps the vertex elements as a list. The constructor leaves the list empty, so the code that
// makes the layout has to fill m_elements before the layout is used.
class zadD3D11RefInputLayout final : public ID3D11InputLayout, public zadD3D11RefChild {
public:
    // One vertex attribute, with the same seven fields as D3D11_INPUT_ELEMENT_DESC, but with the
    // semantic name held as a zadStr instead of a const char*.
    struct Element {
        zadStr semanticName;
        UINT semanticIndex;
        DXGI_FORMAT format;
        UINT inputSlot;
        UINT offset;
        D3D11_INPUT_CLASSIFICATION slotClass;
        UINT stepRate;
    };

    explicit zadD3D11RefInputLayout(zadD3D11RefDevice* device) : zadD3D11RefChild(device) {}

    ZAD_D3D11_REFCOUNT()
    ZAD_D3D11_QUERY_BEGIN()
    ZAD_D3D11_QUERY_END()

    zadArray<Element> m_elements;
};

// Case-insensitive comparison of semantic names.
bool zadD3D11SameSemantic(const char* a, const char* b);
