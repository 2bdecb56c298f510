// The Direct3D 11 layer: the engine's own declarations of the Direct3D 11, DXGI and HLSL compiler
// calls that the Direct3D 11 back end makes, with their real numeric values, and the reference
// implementation behind them.
//
// Linux has no Direct3D 11. This layer stands in for it so the back end builds and runs unchanged:
// - D3D11CreateDevice with D3D_DRIVER_TYPE_REFERENCE gives the reference device: resources keep
//   their bytes in memory (map, update, copy, resolve and clears are byte-exact), state objects are
//   kept by description, draws are recorded and nothing is rasterised. Every other driver type
//   answers DXGI_ERROR_UNSUPPORTED: there is no Direct3D 11 adapter on this system.
// - The reference device checks arguments as the debug layer does and reports misuse through
//   zadD3D11Reference::Messages (and as warnings).
// - D3DCompile checks HLSL with glslang's HLSL front end and returns a byte-code blob that carries
//   the program's reflection; D3DReflect reads it back.
//
// Only what the back end uses is declared. Structures keep the member order and meaning of the
// platform's, so code written against them reads the same; interface methods have harmless
// defaults (E_NOTIMPL or nothing), the reference objects override what they support.
//
// zadD3D11Reference (at the end) is the test side: failure injection, call counts, the recorded
// draws, the query answers, the adapter the device reports and direct access to resource bytes.
// Everything here is used from one thread, like the single-threaded device it models.
#pragma once

#include "framework/types.h"

#include <cstdarg>
#include <cstddef>
#include <functional>

// ---- Basic types -------------------------------------------------------------------------------

typedef int32 HRESULT;
typedef uint32 UINT;
typedef int32 INT;
typedef int32 BOOL;
typedef int32 LONG;
typedef uint32 DWORD;
typedef float FLOAT;
typedef uint8 UINT8;
typedef uint8 BYTE;
typedef uint64 UINT64;
typedef size_t SIZE_T;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef char16_t WCHAR;
typedef void* HWND;
typedef uint32 ULONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct GUID {
    uint32 Data1;
    uint16 Data2;
    uint16 Data3;
    uint8 Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT D3D11_RECT;

// ---- Result codes ------------------------------------------------------------------------------

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = HRESULT(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = HRESULT(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = HRESULT(0x887A0007u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = HRESULT(0x887A000Au);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = HRESULT(0x887A0020u);

// The system's error text for a result code (FORMAT_MESSAGE_FROM_SYSTEM only): writes the text
// (one sentence, no line break) into buffer (cut to size - 1 characters, NUL-terminated) and returns its length,
// or 0 for a code it has no text for.
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_NEUTRAL = 0x00;
constexpr DWORD SUBLANG_DEFAULT = 0x01;
#define MAKELANGID(p, s) ((((DWORD)(s)) << 10) | (DWORD)(p))
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     va_list* arguments);

// ---- Enumerations ------------------------------------------------------------------------------

enum DXGI_FORMAT : uint32 {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R16G16B16A16_UINT = 12,
    DXGI_FORMAT_R16G16B16A16_SINT = 14,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R32G8X24_TYPELESS = 19,
    DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
    DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R11G11B10_FLOAT = 26,
    DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R16G16_UNORM = 35,
    DXGI_FORMAT_R16G16_UINT = 36,
    DXGI_FORMAT_R16G16_SNORM = 37,
    DXGI_FORMAT_R16G16_SINT = 38,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R32_SINT = 43,
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R16_TYPELESS = 53,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_D16_UNORM = 55,
    DXGI_FORMAT_R16_UNORM = 56,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R8_TYPELESS = 60,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_R8_UINT = 62,
    DXGI_FORMAT_R8_SNORM = 63,
    DXGI_FORMAT_R8_SINT = 64,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
    DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91,
};

enum D3D_DRIVER_TYPE : uint32 {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
    D3D_DRIVER_TYPE_REFERENCE = 2,
    D3D_DRIVER_TYPE_NULL = 3,
    D3D_DRIVER_TYPE_SOFTWARE = 4,
    D3D_DRIVER_TYPE_WARP = 5,
};

enum D3D_FEATURE_LEVEL : uint32 {
    D3D_FEATURE_LEVEL_10_0 = 0xa000,
    D3D_FEATURE_LEVEL_10_1 = 0xa100,
    D3D_FEATURE_LEVEL_11_0 = 0xb000,
    D3D_FEATURE_LEVEL_11_1 = 0xb100,
};

constexpr UINT D3D11_SDK_VERSION = 7;
constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr UINT D3D11_CREATE_DEVICE_DEBUG = 0x2;

enum D3D11_USAGE : uint32 {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

enum D3D11_BIND_FLAG : uint32 {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
};

enum D3D11_CPU_ACCESS_FLAG : uint32 {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

enum D3D11_MAP : uint32 {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
constexpr UINT D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

enum D3D11_CLEAR_FLAG : uint32 {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

enum D3D11_FILL_MODE : uint32 {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

enum D3D11_CULL_MODE : uint32 {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

enum D3D11_COMPARISON_FUNC : uint32 {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

enum D3D11_DEPTH_WRITE_MASK : uint32 {
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

enum D3D11_STENCIL_OP : uint32 {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};

enum D3D11_BLEND : uint32 {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
};

enum D3D11_BLEND_OP : uint32 {
    D3D11_BLEND_OP_ADD = 1,
};

constexpr UINT8 D3D11_COLOR_WRITE_ENABLE_ALL = 0xF;

enum D3D11_FILTER : uint32 {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
};

enum D3D11_TEXTURE_ADDRESS_MODE : uint32 {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
};

constexpr UINT D3D11_MAX_MAXANISOTROPY = 16;
constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;

enum D3D11_PRIMITIVE_TOPOLOGY : uint32 {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

enum D3D11_INPUT_CLASSIFICATION : uint32 {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
constexpr UINT D3D11_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT = 32;
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
constexpr UINT D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16;
constexpr UINT D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT = 4096;
constexpr UINT D3D11_REQ_TEXTURE1D_U_DIMENSION = 16384;
constexpr UINT D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION = 16384;

enum D3D11_QUERY : uint32 {
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
    D3D11_QUERY_TIMESTAMP = 2,
    D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
};
constexpr UINT D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1;

enum D3D11_SRV_DIMENSION : uint32 {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_TEXTURE1D = 2,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
};

enum D3D11_RTV_DIMENSION : uint32 {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
};

enum D3D11_DSV_DIMENSION : uint32 {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};

enum D3D11_RESOURCE_DIMENSION : uint32 {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};

enum DXGI_SWAP_EFFECT : uint32 {
    DXGI_SWAP_EFFECT_DISCARD = 0,
};
enum DXGI_MODE_SCANLINE_ORDER : uint32 {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
};
enum DXGI_MODE_SCALING : uint32 {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
};
typedef UINT DXGI_USAGE;
constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

// ---- Structures --------------------------------------------------------------------------------

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
};

struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};

struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};

struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
};

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_TEXTURE1D_DESC {
    UINT Width;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};

struct D3D11_BOX {
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};

struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

struct D3D11_QUERY_DESC {
    D3D11_QUERY Query;
    UINT MiscFlags;
};

struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT {
    UINT64 Frequency;
    BOOL Disjoint;
};

struct D3D11_TEX1D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D11_TEX2DMS_SRV {
    UINT UnusedField_NothingToDefine;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_TEX1D_SRV Texture1D;
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2DMS_SRV Texture2DMS;
    };
};

struct D3D11_TEX2D_RTV {
    UINT MipSlice;
};
struct D3D11_TEX2DMS_RTV {
    UINT UnusedField_NothingToDefine;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2DMS_RTV Texture2DMS;
    };
};

struct D3D11_TEX2D_DSV {
    UINT MipSlice;
};
struct D3D11_TEX2DMS_DSV {
    UINT UnusedField_NothingToDefine;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2DMS_DSV Texture2DMS;
    };
};

// ---- Interface identifiers ---------------------------------------------------------------------

extern const IID IID_IUnknown;
extern const IID IID_ID3D11Device;
extern const IID IID_ID3D11DeviceContext;
extern const IID IID_ID3D11Resource;
extern const IID IID_ID3D11Buffer;
extern const IID IID_ID3D11Texture1D;
extern const IID IID_ID3D11Texture2D;
extern const IID IID_IDXGIObject;
extern const IID IID_IDXGIDevice;
extern const IID IID_IDXGIAdapter;
extern const IID IID_IDXGIFactory;
extern const IID IID_IDXGISwapChain;
extern const IID IID_ID3DBlob;
extern const IID IID_ID3D11ShaderReflection;

// ---- Interfaces --------------------------------------------------------------------------------

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID riid, void** object) { return E_NOINTERFACE; }
    virtual ULONG AddRef() { return 0; }
    virtual ULONG Release() { return 0; }

protected:
    ~IUnknown() = default;
};

class ID3D11Device;

class ID3D11DeviceChild : public IUnknown {
protected:
    ~ID3D11DeviceChild() = default;
};

class ID3D11Resource : public ID3D11DeviceChild {
public:
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) {}

protected:
    ~ID3D11Resource() = default;
};

class ID3D11Buffer : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) {}

protected:
    ~ID3D11Buffer() = default;
};

class ID3D11Texture1D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) {}

protected:
    ~ID3D11Texture1D() = default;
};

class ID3D11Texture2D : public ID3D11Resource {
public:
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) {}

protected:
    ~ID3D11Texture2D() = default;
};

class ID3D11View : public ID3D11DeviceChild {
public:
    // The viewed resource, with one reference for the caller.
    virtual void GetResource(ID3D11Resource** resource) {}

protected:
    ~ID3D11View() = default;
};

class ID3D11ShaderResourceView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {}

protected:
    ~ID3D11ShaderResourceView() = default;
};

class ID3D11RenderTargetView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) {}

protected:
    ~ID3D11RenderTargetView() = default;
};

class ID3D11DepthStencilView : public ID3D11View {
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) {}

protected:
    ~ID3D11DepthStencilView() = default;
};

class ID3D11InputLayout : public ID3D11DeviceChild {
protected:
    ~ID3D11InputLayout() = default;
};

class ID3D11VertexShader : public ID3D11DeviceChild {
protected:
    ~ID3D11VertexShader() = default;
};

class ID3D11PixelShader : public ID3D11DeviceChild {
protected:
    ~ID3D11PixelShader() = default;
};

// Shader stages the back end only ever clears (set to none).
class ID3D11GeometryShader : public ID3D11DeviceChild {
protected:
    ~ID3D11GeometryShader() = default;
};
class ID3D11DomainShader : public ID3D11DeviceChild {
protected:
    ~ID3D11DomainShader() = default;
};
class ID3D11ComputeShader : public ID3D11DeviceChild {
protected:
    ~ID3D11ComputeShader() = default;
};
class ID3D11ClassLinkage : public ID3D11DeviceChild {
protected:
    ~ID3D11ClassLinkage() = default;
};
class ID3D11ClassInstance : public ID3D11DeviceChild {
protected:
    ~ID3D11ClassInstance() = default;
};

class ID3D11RasterizerState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) {}

protected:
    ~ID3D11RasterizerState() = default;
};

class ID3D11DepthStencilState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) {}

protected:
    ~ID3D11DepthStencilState() = default;
};

class ID3D11BlendState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_BLEND_DESC* desc) {}

protected:
    ~ID3D11BlendState() = default;
};

class ID3D11SamplerState : public ID3D11DeviceChild {
public:
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) {}

protected:
    ~ID3D11SamplerState() = default;
};

class ID3D11Asynchronous : public ID3D11DeviceChild {
public:
    // Bytes GetData writes for this query.
    virtual UINT GetDataSize() { return 0; }

protected:
    ~ID3D11Asynchronous() = default;
};

class ID3D11Query : public ID3D11Asynchronous {
public:
    virtual void GetDesc(D3D11_QUERY_DESC* desc) {}

protected:
    ~ID3D11Query() = default;
};

class ID3D11DeviceContext : public ID3D11DeviceChild {
public:
    virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {}
    virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {}
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) {}
    virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {}
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) {}
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {}
    virtual void Draw(UINT vertexCount, UINT startVertex) {}
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                        D3D11_MAPPED_SUBRESOURCE* mapped)
    {
        return E_NOTIMPL;
    }
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) {}
    virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {}
    virtual void IASetInputLayout(ID3D11InputLayout* layout) {}
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                    const UINT* offsets)
    {
    }
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {}
    virtual void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, INT baseVertex,
                                      UINT startInstance)
    {
    }
    virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) {}
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {}
    virtual void Begin(ID3D11Asynchronous* async) {}
    virtual void End(ID3D11Asynchronous* async) {}
    virtual HRESULT GetData(ID3D11Asynchronous* async, void* data, UINT dataSize, UINT flags) { return E_NOTIMPL; }
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {}
    virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) {}
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {}
    virtual void RSSetState(ID3D11RasterizerState* state) {}
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {}
    virtual void RSSetScissorRects(UINT count, const D3D11_RECT* rects) {}
    virtual void CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                       ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox)
    {
    }
    virtual void CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {}
    virtual void UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* dstBox,
                                   const void* srcData, UINT srcRowPitch, UINT srcDepthPitch)
    {
    }
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {}
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT clearFlags, FLOAT depth, UINT8 stencil) {}
    virtual void ResolveSubresource(ID3D11Resource* dst, UINT dstSubresource, ID3D11Resource* src, UINT srcSubresource,
                                    DXGI_FORMAT format)
    {
    }
    virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) {}
    virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances, UINT instanceCount) {}
    // Drops every binding of the pipeline.
    virtual void ClearState() {}
    virtual void Flush() {}

protected:
    ~ID3D11DeviceContext() = default;
};

class ID3D11Device : public IUnknown {
public:
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                 ID3D11Buffer** buffer)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture1D** texture)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture2D** texture)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** view)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byteCode,
                                      SIZE_T byteCodeLength, ID3D11InputLayout** layout)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateVertexShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreatePixelShader(const void* byteCode, SIZE_T byteCodeLength, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) { return E_NOTIMPL; }
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) { return E_NOTIMPL; }
    virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) { return E_NOTIMPL; }
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* qualityLevels)
    {
        return E_NOTIMPL;
    }
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() { return D3D_FEATURE_LEVEL_10_0; }
    virtual HRESULT GetDeviceRemovedReason() { return S_OK; }
    virtual void GetImmediateContext(ID3D11DeviceContext** context) {}

protected:
    ~ID3D11Device() = default;
};

class IDXGIObject : public IUnknown {
public:
    virtual HRESULT GetParent(REFIID riid, void** parent) { return E_NOINTERFACE; }

protected:
    ~IDXGIObject() = default;
};

class IDXGIOutput : public IDXGIObject {
protected:
    ~IDXGIOutput() = default;
};

class IDXGIDevice : public IDXGIObject {
protected:
    ~IDXGIDevice() = default;
};

class IDXGIAdapter : public IDXGIObject {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) { return E_NOTIMPL; }

protected:
    ~IDXGIAdapter() = default;
};

class IDXGISwapChain : public IDXGIObject {
public:
    virtual HRESULT Present(UINT syncInterval, UINT flags) { return E_NOTIMPL; }
    virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) { return E_NOTIMPL; }
    virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) { return E_NOTIMPL; }
    virtual HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) { return E_NOTIMPL; }
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) { return E_NOTIMPL; }

protected:
    ~IDXGISwapChain() = default;
};

class IDXGIFactory : public IDXGIObject {
public:
    virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain)
    {
        return E_NOTIMPL;
    }

protected:
    ~IDXGIFactory() = default;
};

// Creates a device and its immediate context. Only D3D_DRIVER_TYPE_REFERENCE with no adapter
// gives a device (the reference device); every other request answers DXGI_ERROR_UNSUPPORTED, as a
// system without a Direct3D 11 adapter does. The device takes the first level of the list that it
// supports (all four by default, see zadD3D11Reference::SetMaxFeatureLevel).
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* featureLevels, UINT featureLevelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** immediateContext);

// ---- The HLSL compiler and its reflection ------------------------------------------------------

class ID3D10Blob : public IUnknown {
public:
    virtual LPVOID GetBufferPointer() { return nullptr; }
    virtual SIZE_T GetBufferSize() { return 0; }

protected:
    ~ID3D10Blob() = default;
};
typedef ID3D10Blob ID3DBlob;

struct D3D_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

class ID3DInclude {
protected:
    ~ID3DInclude() = default;
};

constexpr UINT D3DCOMPILE_DEBUG = 1u << 0;
constexpr UINT D3DCOMPILE_SKIP_OPTIMIZATION = 1u << 2;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL0 = 1u << 14;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL1 = 0;
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL2 = (1u << 14) | (1u << 15);
constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 1u << 15;

// The name of the compiler that stands in for the platform's, for the "DX Compiler Version" line.
extern const char* const kD3DCompilerName;

// Compiles one HLSL program (profiles vs_4_0, vs_5_0, ps_4_0, ps_5_0) with glslang's HLSL front
// end. On success *code is a byte-code blob carrying the program's reflection; on failure the
// result is E_FAIL and *errors (when asked for) holds the compiler's messages. Macros and include
// handlers are not supported (E_INVALIDARG): the engine preprocesses its sources itself.
HRESULT D3DCompile(const void* srcData, SIZE_T srcDataSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                   ID3DInclude* include, LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** errors);

enum D3D_CBUFFER_TYPE : uint32 {
    D3D_CT_CBUFFER = 0,
    D3D_CT_TBUFFER = 1,
};

enum D3D_SHADER_INPUT_TYPE : uint32 {
    D3D_SIT_CBUFFER = 0,
    D3D_SIT_TBUFFER = 1,
    D3D_SIT_TEXTURE = 2,
    D3D_SIT_SAMPLER = 3,
};

enum D3D_NAME : uint32 {
    D3D_NAME_UNDEFINED = 0,
    D3D_NAME_POSITION = 1,
    D3D_NAME_VERTEX_ID = 6,
    D3D_NAME_PRIMITIVE_ID = 7,
    D3D_NAME_INSTANCE_ID = 8,
    D3D_NAME_IS_FRONT_FACE = 9,
    D3D_NAME_SAMPLE_INDEX = 10,
    D3D_NAME_TARGET = 64,
    D3D_NAME_DEPTH = 65,
};

enum D3D_REGISTER_COMPONENT_TYPE : uint32 {
    D3D_REGISTER_COMPONENT_UNKNOWN = 0,
    D3D_REGISTER_COMPONENT_UINT32 = 1,
    D3D_REGISTER_COMPONENT_SINT32 = 2,
    D3D_REGISTER_COMPONENT_FLOAT32 = 3,
};

enum D3D_MIN_PRECISION : uint32 {
    D3D_MIN_PRECISION_DEFAULT = 0,
};

enum D3D_SHADER_VARIABLE_FLAGS : uint32 {
    D3D_SVF_USED = 2,
};

// Program kinds of D3D11_SHADER_DESC::Version (bits 16 and up); the profile's major and minor
// version sit in bits 4-7 and 0-3.
enum D3D11_SHADER_VERSION_TYPE : uint32 {
    D3D11_SHVER_PIXEL_SHADER = 0,
    D3D11_SHVER_VERTEX_SHADER = 1,
};

// The leading members of the platform's shader description (the rest are not used).
struct D3D11_SHADER_DESC {
    UINT Version;
    LPCSTR Creator;
    UINT Flags;
    UINT ConstantBuffers;
    UINT BoundResources;
    UINT InputParameters;
    UINT OutputParameters;
};

struct D3D11_SHADER_BUFFER_DESC {
    LPCSTR Name;
    D3D_CBUFFER_TYPE Type;
    UINT Variables;
    UINT Size;
    UINT uFlags;
};

struct D3D11_SHADER_VARIABLE_DESC {
    LPCSTR Name;
    UINT StartOffset;
    UINT Size;
    UINT uFlags;
    LPVOID DefaultValue;
    UINT StartTexture;
    UINT TextureSize;
    UINT StartSampler;
    UINT SamplerSize;
};

struct D3D11_SIGNATURE_PARAMETER_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    D3D_NAME SystemValueType;
    D3D_REGISTER_COMPONENT_TYPE ComponentType;
    BYTE Mask;
    BYTE ReadWriteMask;
    UINT Stream;
    D3D_MIN_PRECISION MinPrecision;
};

// The leading members of the platform's resource binding description.
struct D3D11_SHADER_INPUT_BIND_DESC {
    LPCSTR Name;
    D3D_SHADER_INPUT_TYPE Type;
    UINT BindPoint;
    UINT BindCount;
};

// Variables and constant buffers of a reflection are owned by it (no reference counting, as on
// the platform); an index out of range gives an object whose GetDesc answers E_FAIL.
class ID3D11ShaderReflectionVariable {
public:
    virtual HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* desc) { return E_FAIL; }

protected:
    ~ID3D11ShaderReflectionVariable() = default;
};

class ID3D11ShaderReflectionConstantBuffer {
public:
    virtual HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc) { return E_FAIL; }
    virtual ID3D11ShaderReflectionVariable* GetVariableByIndex(UINT index) { return nullptr; }

protected:
    ~ID3D11ShaderReflectionConstantBuffer() = default;
};

class ID3D11ShaderReflection : public IUnknown {
public:
    virtual HRESULT GetDesc(D3D11_SHADER_DESC* desc) { return E_NOTIMPL; }
    virtual ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) { return nullptr; }
    virtual HRESULT GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc) { return E_NOTIMPL; }
    virtual HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) { return E_NOTIMPL; }
    virtual HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc) { return E_NOTIMPL; }
    virtual UINT GetNumInterfaceSlots() { return 0; }

protected:
    ~ID3D11ShaderReflection() = default;
};

// Reads the reflection of a byte-code blob made by D3DCompile (riid IID_ID3D11ShaderReflection).
// A blob that is not one, or is damaged, answers E_INVALIDARG.
HRESULT D3DReflect(const void* srcData, SIZE_T srcDataSize, REFIID riid, void** reflector);

// ---- The test side of the reference device -----------------------------------------------------

// The calls of the layer, for call counts and failure injection.
enum class zadD3D11Call : uint32 {
    // Calls that return a result and can be made to fail.
    CreateDevice,
    CreateSwapChain,
    CreateBuffer,
    CreateTexture1D,
    CreateTexture2D,
    CreateShaderResourceView,
    CreateRenderTargetView,
    CreateDepthStencilView,
    CreateInputLayout,
    CreateVertexShader,
    CreatePixelShader,
    CreateRasterizerState,
    CreateDepthStencilState,
    CreateBlendState,
    CreateSamplerState,
    CreateQuery,
    QueryInterface,
    GetParent,
    GetAdapterDesc,
    GetBuffer,
    Present,
    SetFullscreenState,
    Map,
    GetData,
    // Calls that return nothing: counted only.
    Unmap,
    UpdateSubresource,
    CopyResource,
    CopySubresourceRegion,
    ResolveSubresource,
    ClearRenderTargetView,
    ClearDepthStencilView,
    IASetInputLayout,
    IASetVertexBuffers,
    IASetIndexBuffer,
    IASetPrimitiveTopology,
    VSSetShader,
    PSSetShader,
    GSSetShader,
    DSSetShader,
    CSSetShader,
    VSSetConstantBuffers,
    PSSetConstantBuffers,
    PSSetShaderResources,
    PSSetSamplers,
    RSSetState,
    RSSetViewports,
    RSSetScissorRects,
    OMSetRenderTargets,
    OMSetDepthStencilState,
    OMSetBlendState,
    Draw,
    DrawIndexed,
    DrawIndexedInstanced,
    Begin,
    End,
    Flush,
    Count
};

// One recorded draw: the call, its counts and what was bound (object identities only; the
// objects may be gone by the time the record is read).
struct zadD3D11DrawRecord {
    static constexpr UINT kShaderResourceSlots = 16;

    zadD3D11Call call;
    D3D11_PRIMITIVE_TOPOLOGY topology;
    UINT vertexCount;   // Draw
    UINT indexCount;    // DrawIndexed, DrawIndexedInstanced (per instance)
    UINT instanceCount; // 1 except for DrawIndexedInstanced
    UINT startVertex;
    UINT startIndex;
    INT baseVertex;
    UINT startInstance;
    ID3D11InputLayout* inputLayout;
    ID3D11VertexShader* vertexShader;
    ID3D11PixelShader* pixelShader;
    ID3D11Buffer* vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    ID3D11Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    UINT indexOffset;
    ID3D11Buffer* vsConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    ID3D11Buffer* psConstantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
    ID3D11ShaderResourceView* psResources[kShaderResourceSlots];
    ID3D11SamplerState* psSamplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    ID3D11RasterizerState* rasterizerState;
    ID3D11DepthStencilState* depthStencilState;
    UINT stencilRef;
    ID3D11BlendState* blendState;
    ID3D11RenderTargetView* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    UINT renderTargetCount;
    ID3D11DepthStencilView* depthStencil;
    D3D11_VIEWPORT viewport; // viewport 0 (zero when none is set)
    D3D11_RECT scissor;      // scissor rectangle 0 (zero when none is set)
};

// Where the queries of the reference device take their answers. Every method has the default
// behaviour: results ready at once, every pixel passes, a 1 MHz clock that never moves.
class zadD3D11QuerySource {
public:
    virtual ~zadD3D11QuerySource() = default;
    // How many GetData polls of a query ended just now answer S_FALSE before it is ready; a
    // negative count keeps it pending for ever.
    virtual int32 PendingPolls(D3D11_QUERY kind) { return 0; }
    // The sample count of an occlusion query ended just now.
    virtual UINT64 OcclusionSamples() { return 0; }
    // The clock of the timestamp queries, read when the query is ended, in ticks of Frequency().
    virtual UINT64 Timestamp() { return 0; }
    virtual UINT64 Frequency() { return 1000000; }
    // The disjoint flag of a timestamp-disjoint query ended just now.
    virtual bool Disjoint() { return false; }
    // Called on every GetData poll (after the answer is known), e.g. to move a test clock.
    virtual void OnPoll() {}
};

namespace zadD3D11Reference {

// Restores every setting below to its default and forgets counts, messages and draws.
void Reset();

// The adapter that the next devices report (description, vendor id, memory sizes).
void SetAdapterDesc(const DXGI_ADAPTER_DESC& desc);
DXGI_ADAPTER_DESC DefaultAdapterDesc();
// The highest feature level the reference device supports (11_1 by default).
void SetMaxFeatureLevel(D3D_FEATURE_LEVEL level);
// The multisample quality-level count answered for sample counts 2, 4 and 8 (1 by default).
void SetMultisampleQualityLevels(UINT levels);

// Failure injection: from the nth call of the kind counted from now (1 = the next one) every
// such call answers hr. DXGI_ERROR_DEVICE_REMOVED, HUNG or RESET also removes the device that
// made the call: from then on GetDeviceRemovedReason answers that code and every creation,
// Map and Present answers DXGI_ERROR_DEVICE_REMOVED.
void InjectFailure(zadD3D11Call call, UINT nth, HRESULT hr);
void ClearFailures();

// Calls made since the last Reset/ResetCallCounts, per kind (whatever their outcome).
UINT CallCount(zadD3D11Call call);
void ResetCallCounts();
const char* CallName(zadD3D11Call call);

// Misuse reported by the debug checks, oldest first, each "D3D11 ERROR: <call>: <what>" or
// "D3D11 WARNING: ...". Each is also printed as a warning unless printing is off.
UINT MessageCount();
const char* Message(UINT index);
void ClearMessages();
void SetPrintMessages(bool print);

// Draws recorded by immediate contexts, oldest first. Recording can be switched off (counts
// still grow).
UINT DrawCount();
const zadD3D11DrawRecord& Draw(UINT index);
void ClearDraws();
void SetRecordDraws(bool record);

// The answers of the queries (nullptr: the defaults). The source is not owned.
void SetQuerySource(zadD3D11QuerySource* source);

// The bytes of a subresource of a buffer or texture made by the reference device, without a
// map: a buffer has one subresource; a texture's rows lie rowPitch apart, and a multisampled
// texture keeps its samples one after another within each pixel. Null for other objects.
const uint8* SubresourceBytes(ID3D11Resource* resource, UINT subresource, UINT* rowPitch, UINT* byteSize);

// The image shown by the last Present of a swap chain (its second buffer), rows rowPitch apart,
// R8G8B8A8; null before the first Present.
const uint8* PresentedImage(IDXGISwapChain* swapChain, UINT* rowPitch);
UINT PresentCount(IDXGISwapChain* swapChain);
UINT LastSyncInterval(IDXGISwapChain* swapChain);

// Objects of the layer alive now (devices, contexts, resources, views, states, queries, shaders,
// input layouts, swap chains, DXGI objects, blobs and reflections).
UINT LiveObjectCount();

} // namespace zadD3D11Reference
