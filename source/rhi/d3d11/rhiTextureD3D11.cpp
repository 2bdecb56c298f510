// Direct3D 11 textures (1-D and 2-D), their formats, views, updates, read-back and copies from
// render targets; the texture units.
#include "rhi/d3d11/rhiD3D11.h"

#include "core/cvar.h"
#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cfloat>
#include <cstring>

namespace {

// Bit pattern of a float, so float fields can go through the integer hash: 1.0f gives 0x3F800000.
// The memcpy avoids the undefined behaviour of reading a float through an integer pointer.
inline uint32 TextureBits(float f)
{
    uint32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The range test comes first because the format indexes g_pixelFormatInfo; a value outside the
// table counts as a colour format.
bool IsDepthFormat(int32 format)
{
    return format >= 0 && format < RPF_COUNT && zadRHI::g_pixelFormatInfo[format].bDepth;
}

// An out-of-range format becomes RPF_RGBA8, which matches the default case of D3D11_TextureFormat,
// so the byte size and the device format still agree for an unknown value.
int32 SafeFormat(int32 format)
{
    return (format >= 0 && format < RPF_COUNT) ? format : RPF_RGBA8;
}

// Bytes per pixel of the data callers hand in for a format. RGB8 data is 3 bytes a pixel while
// its texture has 4: such data is expanded before it reaches the device.
uint32 UploadBytesPerPixel(int32 format)
{
    // The result is used as the source row pitch once ExpandRGB8 has run, so RGB8 reports 4: a
    // 10-pixel row is then 40 bytes, not 30.
    return format == RPF_RGB8 ? 4u : uint32(zadRHI::g_pixelFormatInfo[SafeFormat(format)].bytesPerPixel);
}

// RGB8 rows expanded to RGBA8 (alpha 255).
zadArray<uint8> ExpandRGB8(const void* data, uint32 pixels)
{
    // Reads exactly pixels * 3 bytes, with no padding between rows, so callers must pass tightly
    // packed data. Two pixels take 6 bytes in and give 8 bytes out.
    zadArray<uint8> out;
    out.Resize(pixels * 4 + 1);
    const uint8* src = static_cast<const uint8*>(data);
    for (uint32 i = 0; i < pixels; ++i) {
        out.Push(src[i * 3 + 0]);
        out.Push(src[i * 3 + 1]);
        out.Push(src[i * 3 + 2]);
        out.Push(uint8(255));
    }
    return out;
}

} // namespace

// Every field of the descriptor is hashed on its own and the results are XORed, so the position of
// a value does not count: U clamp with V wrap hashes the same as U wrap with V clamp. An equal
// hash therefore does not prove equal descriptors; Equal has to decide.
uint64 zadD3D11SamplerKey::Hash(const D3D11_SAMPLER_DESC& d)
{
    auto h = [](uint32 x) { return uint64(zadHash_UInt32(x)); };
    return h(d.Filter) ^ h(d.AddressU) ^ h(d.AddressV) ^ h(d.AddressW) ^ h(TextureBits(d.MipLODBias)) ^
           h(d.MaxAnisotropy) ^ h(d.ComparisonFunc) ^ h(TextureBits(d.BorderColor[0])) ^
           h(TextureBits(d.BorderColor[1])) ^ h(TextureBits(d.BorderColor[2])) ^ h(TextureBits(d.BorderColor[3])) ^
           h(TextureBits(d.MinLOD)) ^ h(TextureBits(d.MaxLOD));
}

// Compares the same fields that Hash mixes. A field used in only one of the two would break the
// rule that equal keys have equal hashes, so change them together.
bool zadD3D11SamplerKey::Equal(const D3D11_SAMPLER_DESC& a, const D3D11_SAMPLER_DESC& b)
{
    return a.Filter == b.Filter && a.AddressU == b.AddressU && a.AddressV == b.AddressV && a.AddressW == b.AddressW &&
           a.MipLODBias == b.MipLODBias && a.MaxAnisotropy == b.MaxAnisotropy && a.ComparisonFunc == b.ComparisonFunc &&
           a.BorderColor[0] == b.BorderColor[0] && a.BorderColor[1] == b.BorderColor[1] &&
           a.BorderColor[2] == b.BorderColor[2] && a.BorderColor[3] == b.BorderColor[3] && a.MinLOD == b.MinLOD &&
           a.MaxLOD == b.MaxLOD;
}

// ---- formats -------------------------------------------------------------------------------------------

DXGI_FORMAT D3D11_TextureFormat(int32 pixelFormat)
{
    // Depth formats map to typeless ones, because a typed depth format cannot be read through a
    // shader resource view; D3D11_ViewFormat supplies the typed format for that view. RPF_RGB8
    // falls to the default, since DXGI has no 24-bit RGB format, and its data is widened by
    // ExpandRGB8.
    switch (pixelFormat) {
    case RPF_R8:
        return DXGI_FORMAT_R8_UNORM;
    case RPF_RG8:
        return DXGI_FORMAT_R8G8_UNORM;
    case RPF_RGBA16F:
        return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case RPF_R16F:
        return DXGI_FORMAT_R16_FLOAT;
    case RPF_RG16F:
        return DXGI_FORMAT_R16G16_FLOAT;
    case RPF_RGBA32F:
        return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case RPF_R32F:
        return DXGI_FORMAT_R32_FLOAT;
    case RPF_RG32F:
        return DXGI_FORMAT_R32G32_FLOAT;
    case RPF_D16:
        return DXGI_FORMAT_R16_TYPELESS;
    case RPF_D32F:
        return DXGI_FORMAT_R32_TYPELESS;
    case RPF_D248:
        return DXGI_FORMAT_R24G8_TYPELESS;
    case RPF_D32F8:
        return DXGI_FORMAT_R32G8X24_TYPELESS;
    default:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    }
}

DXGI_FORMAT D3D11_ViewFormat(int32 pixelFormat)
{
    // A shader view needs a concrete format within the texture's typeless family. For the depth
    // formats these views expose the depth part alone; the stencil bits are the X8 part and cannot
    // be read through them. Colour formats are viewed as they were created.
    switch (pixelFormat) {
    case RPF_D16:
        return DXGI_FORMAT_R16_UNORM;
    case RPF_D32F:
        return DXGI_FORMAT_R32_FLOAT;
    case RPF_D248:
        return DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    case RPF_D32F8:
        return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    default:
        return D3D11_TextureFormat(pixelFormat);
    }
}

DXGI_FORMAT D3D11_ResolveFormat(DXGI_FORMAT format)
{
    // ResolveSubresource takes a typed format, so the two typeless 8-bit colour families are
    // turned into their UNORM members. All other formats pass through unchanged.
    if (format == DXGI_FORMAT_R8G8B8A8_TYPELESS) {
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    }
    if (format == DXGI_FORMAT_B8G8R8A8_TYPELESS) {
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    return format;
}

uint32 D3D11_FormatBytesPerPixel(DXGI_FORMAT format)
{
    // Covers more formats than D3D11_TextureFormat can return, because it is applied to the format
    // of an actual device texture, which for a back buffer is set by the swap chain.
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        return 16;
    // The 64-bit depth-stencil formats take 8 bytes a texel in a copy.
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
        return 8;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return 4;
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
        return 2;
    case DXGI_FORMAT_R8_TYPELESS:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
    case DXGI_FORMAT_R8_SNORM:
    case DXGI_FORMAT_R8_SINT:
        return 1;
    default:
        // Zero means the size is unknown. ReadPixels relies on this value to copy nothing rather
        // than guess a row length.
        return 0;
    }
}

// ---- 1-D textures ----------------------------------------------------------------------------------------

zadRHI1DTextureD3D11::zadRHI1DTextureD3D11(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter,
                                           int32 format, uint32 attributes, int32 width)
    : zadRHI1DTexture(list, data, wrap, filter, format, attributes, width)
{
    // A 1-D texture can only be a shader input here: no render target view is made, and the single
    // mip level and the bind flags below are fixed.
    ZAD_ASSERT(!(attributes & RTA_RENDERTARGET));
    ZAD_ASSERT(!(attributes & RTA_BACKBUFFERTARGET));
    D3D11_TEXTURE1D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Width = UINT(width);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = D3D11_TextureFormat(format);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Declared at this scope because data is redirected into it: the bytes must stay alive until
    // CreateTexture1D has read them.
    zadArray<uint8> expanded;
    if (data != nullptr && format == RPF_RGB8) {
        expanded = ExpandRGB8(data, uint32(width));
        data = expanded.Data();
    }
    const D3D11_SUBRESOURCE_DATA initial{data, UINT(width) * UploadBytesPerPixel(format), 0};
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateTexture1D(&desc, data != nullptr ? &initial : nullptr, &m_pTexture),
                    "CreateTexture1D");
    // When creation gave no texture, the view is skipped too and the object lives on without
    // device resources.
    if (!(attributes & RTA_BACKBUFFERTARGET) && m_pTexture != nullptr) {
        D3D11_SHADER_RESOURCE_VIEW_DESC view;
        std::memset(&view, 0, sizeof(view));
        view.Format = D3D11_ViewFormat(format);
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
        view.Texture1D.MostDetailedMip = 0;
        view.Texture1D.MipLevels = 1;
        ZAD_D3D11_CHECK(RHID3D11_Device()->CreateShaderResourceView(m_pTexture, &view, &m_pView),
                        "CreateShaderResourceView");
    }
    // The serial identifies the texture to the state tracker, and the handle is its low 32 bits.
    // BindTexture stores the handle per unit, where 0 is also the value written for an empty unit;
    // a texture made while no state exists gets 0.
    zadRHIStateD3D11* state = RHID3D11_GetState();
    m_serial = state != nullptr ? state->NextTextureSerial() : 0;
    m_handle = uint32(m_serial);
}

zadRHI1DTextureD3D11::~zadRHI1DTextureD3D11()
{
    D3D11_SafeRelease(m_pView);
    D3D11_SafeRelease(m_pTexture);
}

void zadRHI1DTextureD3D11::SetSampling(int32 wrap, int32 filter)
{
    // Only stored here. The device object has no wrap or filter of its own; BuildSamplerDesc reads
    // both fields when it describes a sampler for this texture, so nothing has to be recreated.
    m_wrap = wrap;
    m_filter = filter;
}

// ---- 2-D textures ----------------------------------------------------------------------------------------

zadRHI2DTextureD3D11::zadRHI2DTextureD3D11(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter,
                                           int32 format, uint32 attributes, int32 width, int32 height, int32 samples,
                                           int32 mipLevels)
    : zadRHI2DTexture(list, data, wrap, filter, format, attributes, width, height, samples, mipLevels)
{
    ID3D11Device* device = RHID3D11_Device();
    const bool depth = IsDepthFormat(format);
    D3D11_TEXTURE2D_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = UINT(m_mipLevels);
    desc.ArraySize = 1;
    desc.Format = D3D11_TextureFormat(format);
    // Sample counts above 8 are lowered to 8, so a request for 16 creates an 8-sample texture,
    // while m_samples keeps its own value.
    desc.SampleDesc.Count = UINT(m_samples < 8 ? m_samples : 8);
    desc.SampleDesc.Quality = 0;
    if (desc.SampleDesc.Count > 1) {
        UINT levels = 0;
        // The call returns how many quality levels exist, and valid indices run from 0 to one
        // less: 4 levels select quality 3. Zero levels means the format and count pair is not
        // supported; quality then stays 0, as the unsigned subtraction would wrap.
        device->CheckMultisampleQualityLevels(desc.Format, desc.SampleDesc.Count, &levels);
        desc.SampleDesc.Quality = levels > 0 ? levels - 1 : 0;
    }
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // Depth formats never get the render target flag, even when the attribute asks for it, because
    // Direct3D cannot create a render target view on them. Here they serve as shader inputs and
    // copy destinations.
    const bool renderTarget = (attributes & RTA_RENDERTARGET) && !depth;
    if (renderTarget) {
        desc.BindFlags |= D3D11_BIND_RENDER_TARGET;
    }

    // A back buffer texture is not created but taken from the swap chain, so the descriptor filled
    // above and any caller data go unused. It gets a render target view but no shader view.
    if (attributes & RTA_BACKBUFFERTARGET) {
        ZAD_ASSERT((attributes & RTA_RENDERTARGET) != 0);
        zadRHIContextD3D11* ctx = RHID3D11_GetContext();
        IDXGISwapChain* swapChain = ctx != nullptr ? ctx->SwapChain() : nullptr;
        ZAD_ASSERT_MSG(swapChain != nullptr, "0");
        if (swapChain != nullptr) {
            // GetBuffer adds a reference to the buffer, which the destructor releases. The swap
            // chain cannot resize its buffers while such references are outstanding.
            ZAD_D3D11_CHECK(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&m_pTexture)),
                            "Error");
        }
        if (m_pTexture != nullptr) {
            // A null description makes the view take its format and dimension from the buffer
            // itself. Push appends the empty slot that the call then fills.
            ZAD_D3D11_CHECK(device->CreateRenderTargetView(m_pTexture, nullptr, m_renderTargetViews.Push(nullptr)),
                            "CreateRenderTargetView");
        }
    } else {
        // Level i of the caller's data starts right after level i - 1.
        D3D11_SUBRESOURCE_DATA levels[32];
        zadArray<uint8> expanded;
        const uint8* bytes = static_cast<const uint8*>(data);
        const uint32 levelCount = uint32(m_mipLevels) < 32 ? uint32(m_mipLevels) : 32;
        if (data != nullptr) {
            if (format == RPF_RGB8) {
                // The pixels of all levels are summed first so that the whole chain is expanded in
                // one go. An 8 x 2 texture with 4 levels has 16 + 4 + 2 + 1 = 23 pixels, so 69
                // bytes are read and 92 produced.
                uint32 pixels = 0;
                for (uint32 i = 0; i < levelCount; ++i) {
                    // Each level halves the size, rounding down, but never goes below 1; without
                    // that floor the smaller side of a non-square texture would reach 0 before the
                    // last level.
                    const uint32 w = uint32(width) >> i ? uint32(width) >> i : 1;
                    const uint32 h = uint32(height) >> i ? uint32(height) >> i : 1;
                    pixels += w * h;
                }
                expanded = ExpandRGB8(data, pixels);
                bytes = expanded.Data();
            }
            const uint32 bpp = UploadBytesPerPixel(format);
            // Runs through the packed chain in 64 bits, since a large level can pass 4 GB: 16384 x
            // 16384 at 16 bytes a pixel is exactly 2^32. For a 4 x 4 RGBA8 texture the levels
            // start at 0, 64 and 80, with row pitches of 16, 8 and 4.
            uint64 offset = 0;
            for (uint32 i = 0; i < levelCount; ++i) {
                const uint32 w = uint32(width) >> i ? uint32(width) >> i : 1;
                const uint32 h = uint32(height) >> i ? uint32(height) >> i : 1;
                levels[i] = D3D11_SUBRESOURCE_DATA{bytes + offset, bpp * w, 0};
                offset += uint64(bpp) * w * h;
            }
        }
        // Without caller data the texture starts with undefined contents, so it has to be rendered
        // to, updated or copied into before it is sampled.
        ZAD_D3D11_CHECK(device->CreateTexture2D(&desc, data != nullptr ? levels : nullptr, &m_pTexture),
                        "CreateTexture2D");
        if (m_pTexture != nullptr) {
            D3D11_SHADER_RESOURCE_VIEW_DESC view;
            std::memset(&view, 0, sizeof(view));
            view.Format = D3D11_ViewFormat(format);
            // Multisampled views have their own dimension and no mip fields, as such textures have
            // a single level. Other views cover the full mip chain.
            if (m_samples > 1) {
                view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
            } else {
                view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                view.Texture2D.MostDetailedMip = 0;
                view.Texture2D.MipLevels = UINT(m_mipLevels);
            }
            ZAD_D3D11_CHECK(device->CreateShaderResourceView(m_pTexture, &view, &m_pView), "CreateShaderResourceView");
            if (renderTarget) {
                // One view per mip level, pushed in order, so the index in m_renderTargetViews is
                // the level that GetRenderTargetView takes.
                for (int32 i = 0; i < m_mipLevels; ++i) {
                    D3D11_RENDER_TARGET_VIEW_DESC rtv;
                    std::memset(&rtv, 0, sizeof(rtv));
                    // UNKNOWN makes the view use the format the texture was created with. That
                    // works because render targets here are colour textures with typed formats.
                    rtv.Format = DXGI_FORMAT_UNKNOWN;
                    if (m_samples > 1) {
                        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
                    } else {
                        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                        rtv.Texture2D.MipSlice = UINT(i);
                    }
                    ZAD_D3D11_CHECK(device->CreateRenderTargetView(m_pTexture, &rtv, m_renderTargetViews.Push(nullptr)),
                                    "CreateRenderTargetView");
                }
            }
        }
    }
    zadRHIStateD3D11* state = RHID3D11_GetState();
    m_serial = state != nullptr ? state->NextTextureSerial() : 0;
    m_handle = uint32(m_serial);
}

zadRHI2DTextureD3D11::~zadRHI2DTextureD3D11()
{
    // Each pushed view holds its own COM reference and must be released before the array is
    // cleared, as clearing an array of raw pointers releases nothing.
    for (uint32 i = 0; i < m_renderTargetViews.Length(); ++i) {
        D3D11_SafeRelease(m_renderTargetViews[i]);
    }
    m_renderTargetViews.Clear();
    D3D11_SafeRelease(m_pView);
    D3D11_SafeRelease(m_pTexture);
}

void zadRHI2DTextureD3D11::SetSampling(int32 wrap, int32 filter)
{
    m_wrap = wrap;
    m_filter = filter;
}

ID3D11RenderTargetView* zadRHI2DTextureD3D11::GetRenderTargetView(int32 level)
{
    // The returned pointer is borrowed: no reference is added, so it must not be released or kept
    // beyond the texture's life. The result is null for a texture without render target views, and
    // a level out of range falls back to level 0 after the assert.
    ZAD_ASSERT(m_renderTargetViews.Length() != 0);
    if (m_renderTargetViews.Length() == 0) {
        return nullptr;
    }
    if (level < 0 || uint32(level) >= m_renderTargetViews.Length()) {
        ZAD_ASSERT(0);
        level = 0;
    }
    return m_renderTargetViews[uint32(level)];
}

// Writes to mip level 0 only; smaller levels keep their old contents. Data must hold width *
// height pixels with no gap between rows, in the format the texture was made with. Null data and
// empty rectangles are ignored without a message.
void zadRHI2DTextureD3D11::Update(const void* data, int32 x, int32 y, int32 width, int32 height)
{
    if (m_pTexture == nullptr || data == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // A rectangle outside the texture is refused (the device would write past the level).
    if (x < 0 || y < 0 || x + width > m_width || y + height > m_height) {
        zadPlatform::cApp->Warning(
            "zadRHITexture::Update: rectangle (%i, %i, %i x %i) is outside the %i x %i texture\n", x, y, width, height,
            m_width, m_height);
        return;
    }
    zadArray<uint8> expanded;
    // Expansion is sized by the rectangle, not the texture, because the caller's data covers just
    // the rectangle.
    if (m_format == RPF_RGB8) {
        expanded = ExpandRGB8(data, uint32(width) * uint32(height));
        data = expanded.Data();
    }
    // Right and bottom are exclusive, and a 2-D texture needs the depth range 0 to 1: x = 4 with
    // width = 8 covers columns 4 to 11 and gives right = 12.
    const D3D11_BOX box{UINT(x), UINT(y), 0, UINT(x + width), UINT(y + height), 1};
    RHID3D11_Immediate()->UpdateSubresource(m_pTexture, 0, &box, data, UINT(width) * UploadBytesPerPixel(m_format), 0);
}

// Gives the CPU a readable texture, as default-usage textures cannot be mapped. The caller owns
// one reference to the result and must release it, and may get null. On return desc describes the
// returned texture, not necessarily the one passed in.
ID3D11Texture2D* zadRHI2DTextureD3D11::CreateStagingCopy(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC& desc)
{
    texture->GetDesc(&desc);
    if (desc.Usage == D3D11_USAGE_STAGING) {
        // The extra reference lets the caller release the result in the same way whether it is a
        // new copy or the texture itself.
        texture->AddRef();
        return texture;
    }
    D3D11_TEXTURE2D_DESC staging;
    std::memset(&staging, 0, sizeof(staging));
    staging.Width = desc.Width;
    staging.Height = desc.Height;
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.Format = desc.Format;
    staging.SampleDesc.Count = 1;
    // Staging textures may not have bind flags; the memset above left them at 0.
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* copy = nullptr;
    ZAD_D3D11_CHECK(RHID3D11_Device()->CreateTexture2D(&staging, nullptr, &copy), "CreateTexture2D");
    if (copy == nullptr) {
        return nullptr;
    }
    // CopyResource needs both textures to have the same number of levels and samples. The staging
    // copy has one of each, so a texture with a mip chain goes through CopySubresourceRegion for
    // its level 0 instead.
    if (desc.MipLevels == 1 && desc.SampleDesc.Count == 1) {
        RHID3D11_Immediate()->CopyResource(copy, texture);
    } else {
        // Level 0 of a texture with several levels (or a resolved multisampled one).
        if (desc.SampleDesc.Count > 1) {
            ZAD_ASSERT(0);
        } else {
            RHID3D11_Immediate()->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, 0, nullptr);
        }
    }
    // Replaces the source description with that of the copy, whose format ReadPixels uses to work
    // out the row size.
    copy->GetDesc(&desc);
    return copy;
}

void zadRHI2DTextureD3D11::ReadPixels(void** out)
{
    // The caller supplies the buffer through *out, and it must have room for width * height pixels
    // of the device format. An RPF_RGB8 texture therefore reads back as 4 bytes a pixel, not 3.
    // Rows are written without padding, top row first.
    if (out == nullptr || *out == nullptr || m_pTexture == nullptr) {
        return;
    }
    D3D11_TEXTURE2D_DESC desc;
    ID3D11Texture2D* staging = CreateStagingCopy(m_pTexture, desc);
    if (staging == nullptr) {
        return;
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping right after the copy makes the CPU wait until the GPU has finished it, so this is a
    // slow call to make during a frame.
    ZAD_D3D11_CHECK(RHID3D11_Immediate()->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), "Error");
    const uint32 rowBytes = D3D11_FormatBytesPerPixel(desc.Format) * uint32(m_width);
    const uint8* src = static_cast<const uint8*>(mapped.pData);
    uint8* dst = static_cast<uint8*>(*out);
    // Copied row by row because the driver may pad rows: 100 RGBA8 pixels take 400 bytes, while
    // RowPitch can be larger. The source moves on by the pitch and the destination by the packed
    // size. A null mapping or an unknown format copies nothing.
    for (int32 row = 0; src != nullptr && rowBytes != 0 && row < m_height; ++row) {
        std::memcpy(dst, src, rowBytes);
        src += mapped.RowPitch;
        dst += rowBytes;
    }
    RHID3D11_Immediate()->Unmap(staging, 0);
    staging->Release();
}

void zadRHI2DTextureD3D11::CopyFromFramebuffer(zadRHIRenderTarget* source, int32 attachment, int32 x, int32 y)
{
    ZAD_ASSERT_MSG(m_pTexture != nullptr, "m_pResource.RefType()");
    if (m_pTexture == nullptr) {
        return;
    }
    zadRHIStateD3D11* state = RHID3D11_GetState();
    // A null source stands for the back buffer target held by the state; with neither there is
    // nothing to copy.
    zadRHIRenderTargetD3D11* target = source != nullptr ? static_cast<zadRHIRenderTargetD3D11*>(source)
                                                        : (state ? state->BackBufferTarget() : nullptr);
    if (target == nullptr) {
        return;
    }
    ID3D11Texture2D* sourceTexture = nullptr;
    // This texture's own format chooses the source: a depth texture takes the target's depth
    // texture and ignores attachment, any other takes the colour attachment with that index. An
    // index out of range or a non-2-D attachment leaves the source null, and the copy is dropped.
    if (IsDepthFormat(m_format)) {
        sourceTexture = target->m_pDepthTexture;
        ZAD_ASSERT_MSG(sourceTexture != nullptr, "pSourceTexture2D");
    } else {
        zadRHITexture* colour = (attachment >= 0 && attachment < RHI_MAX_COLORATTACHMENTS)
                                    ? target->m_pColorAttachments[attachment].RefType()
                                    : nullptr;
        zadRHI2DTextureD3D11* colour2D = colour != nullptr && colour->Get2DTexture() != nullptr
                                             ? static_cast<zadRHI2DTextureD3D11*>(colour->Get2DTexture())
                                             : nullptr;
        sourceTexture = colour2D != nullptr ? colour2D->m_pTexture : nullptr;
        ZAD_ASSERT_MSG(sourceTexture != nullptr, "pSourceTexture");
    }
    if (sourceTexture == nullptr) {
        return;
    }
    ID3D11DeviceContext* immediate = RHID3D11_Immediate();
    // Multisampled pixels have to be averaged into single ones, which plain copies cannot do. The
    // resolve handles a whole level, so x and y play no part here.
    if (source != nullptr && source->m_samples > 1) {
        immediate->ResolveSubresource(m_pTexture, 0, sourceTexture, 0,
                                      D3D11_ResolveFormat(D3D11_TextureFormat(m_format)));
    } else if (x == 0 && y == 0) {
        // CopyResource copies the whole resource and requires both textures to match in size, mip
        // count and format family.
        immediate->CopyResource(m_pTexture, sourceTexture);
    } else {
        // The box is as large as this texture and is placed at x, y in the source, while the
        // pixels land at 0, 0 here. With x = 16 and a 64-pixel wide texture, source columns 16 to
        // 79 are copied.
        const D3D11_BOX box{UINT(x), UINT(y), 0, UINT(x + m_width), UINT(y + m_height), 1};
        immediate->CopySubresourceRegion(m_pTexture, 0, 0, 0, 0, sourceTexture, 0, &box);
    }
}

// ---- creation and texture units -----------------------------------------------------------------------------

zadRHI1DTexture* zadRHIStateD3D11::Create1DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                   uint32 attributes, int32 width)
{
    return new zadRHI1DTextureD3D11(m_textures, data, wrap, filter, format, attributes, width);
}

zadRHI2DTexture* zadRHIStateD3D11::Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format,
                                                   uint32 attributes, int32 width, int32 height, int32 samples,
                                                   int32 mipLevels)
{
    // The new texture is given m_textures, the state's resource list, as its base class list.
    return new zadRHI2DTextureD3D11(m_textures, data, wrap, filter, format, attributes, width, height, samples,
                                    mipLevels);
}

void zadRHIStateD3D11::SetActiveTextureUnit(int32 unit)
{
    // An invalid unit is ignored without a message and the previous unit stays active, so later
    // BindTexture and UnbindTexture calls still act on that one.
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS || unit == m_currentUnit) {
        return;
    }
    m_currentUnit = unit;
}

void zadRHIStateD3D11::BindTexture(zadRHITexture* texture)
{
    // Binding only records the texture for the current unit; the device is not touched until
    // BindTexturesAndSamplers runs. Several binds to one unit before a draw therefore cost a
    // single device call at most for the view, and the last one wins.
    ZAD_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
    ZAD_ASSERT_MSG(texture != nullptr, "pTexture");
    if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS || texture == nullptr) {
        return;
    }
    m_unitSerials[m_currentUnit] = int32(texture->m_handle);
    m_boundTextures[m_currentUnit] = texture->m_handle;
    if (m_unitTextures[m_currentUnit].RefType() != texture) {
        m_unitTextures[m_currentUnit] = texture;
    }
}

void zadRHIStateD3D11::UnbindTexture(zadRHITexture* texture)
{
    // Clears whatever the current unit holds; the texture argument is not looked at. Unlike
    // BindTexture this reaches the device at once, so the old view no longer counts as a shader
    // input, which matters if its texture is to be rendered to next.
    ZAD_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
    if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
        return;
    }
    const int32 unit = m_currentUnit;
    if (m_pBoundViews[unit] != nullptr) {
        // The device call takes an array of views, so clearing a slot means passing the address of
        // a null pointer.
        ID3D11ShaderResourceView* none = nullptr;
        RHID3D11_Immediate()->PSSetShaderResources(UINT(unit), 1, &none);
        D3D11_SafeRelease(m_pBoundViews[unit]);
    }
    m_unitSerials[unit] = 0;
    m_boundTextures[unit] = 0;
    m_unitTextures[unit] = nullptr;
}

void zadRHIStateD3D11::UnbindAllTextures()
{
    // Leaves unit 0 active, whichever unit was current before.
    SetActiveTextureUnit(0);
    for (int32 unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
        // The device call is skipped when there is no immediate context, but the held view
        // references and the records are still cleared.
        if (m_pBoundViews[unit] != nullptr && RHID3D11_Immediate() != nullptr) {
            ID3D11ShaderResourceView* none = nullptr;
            RHID3D11_Immediate()->PSSetShaderResources(UINT(unit), 1, &none);
        }
        D3D11_SafeRelease(m_pBoundViews[unit]);
        m_unitSerials[unit] = 0;
        m_boundTextures[unit] = 0;
        m_unitTextures[unit] = nullptr;
    }
}

D3D11_SAMPLER_DESC zadRHIStateD3D11::BuildSamplerDesc(const zadRHITexture* texture) const
{
    D3D11_SAMPLER_DESC d;
    // Zeroing also gives the border colour a fixed value. The sampler key compares every field, so
    // an unset one would make equal samplers look different.
    std::memset(&d, 0, sizeof(d));
    // Wrapping is the default for each mode other than clamp and mirrored repeat.
    D3D11_TEXTURE_ADDRESS_MODE address = D3D11_TEXTURE_ADDRESS_WRAP;
    if (texture->m_wrap == RTW_CLAMP) {
        address = D3D11_TEXTURE_ADDRESS_CLAMP;
    } else if (texture->m_wrap == RTW_MIRROREDREPEAT) {
        address = D3D11_TEXTURE_ADDRESS_MIRROR;
    }
    d.AddressU = d.AddressV = d.AddressW = address;
    d.MaxAnisotropy = 1;
    const int32 anisotropy = r_rhimaxanisotropic.GetInt();
    if (texture->m_filter == RTF_NEAREST) {
        // Nearest filtering is tested before the anisotropy setting, so the setting cannot blur a
        // texture that asks for point sampling.
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    } else if (texture->m_filter == RTF_ANISOTROPIC && anisotropy >= 1) {
        d.Filter = D3D11_FILTER_ANISOTROPIC;
        zadRHIContextD3D11* ctx = RHID3D11_GetContext();
        const int32 deviceMax = ctx != nullptr ? int32(ctx->GetMaxAnisotropy()) : 16;
        // The setting is limited by the device: 16 on a device that allows 8 gives 8. An
        // anisotropic texture with a setting below 1 does not get here and uses linear filtering
        // instead.
        d.MaxAnisotropy = UINT(anisotropy < deviceMax ? anisotropy : deviceMax);
    } else {
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    }
    d.MipLODBias = 0.0f;
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
    d.MinLOD = 0.0f;
    // No upper limit on the level, so sampling can reach the smallest mip the view contains.
    d.MaxLOD = FLT_MAX;
    return d;
}

void zadRHIStateD3D11::SetShaderResource(ID3D11ShaderResourceView* view, int32 unit)
{
    ZAD_ASSERT_MSG(unit >= 0 && unit < MAX_TEXTURE_UNITS, "slot >= 0 && slot < MAX_TEXTURE_UNITS");
    // m_pBoundViews mirrors what the device has in each slot, and an unchanged view is skipped.
    // Code that sets pixel shader resources without updating this array would make the test skip a
    // needed call.
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS || view == m_pBoundViews[unit]) {
        return;
    }
    RHID3D11_Immediate()->PSSetShaderResources(UINT(unit), 1, &view);
    D3D11_Replace(m_pBoundViews[unit], view);
    // Counts real device changes only, as the early return above leaves redundant calls out.
    ++m_stateChanges;
}

void zadRHIStateD3D11::SetSampler(ID3D11SamplerState* sampler, int32 unit)
{
    ZAD_ASSERT_MSG(unit >= 0 && unit < MAX_TEXTURE_UNITS, "slot >= 0 && slot < MAX_TEXTURE_UNITS");
    // Same scheme as SetShaderResource, with m_pBoundSamplers as the mirror. The unbind methods do
    // not touch this array, so a sampler stays in its slot until another replaces it.
    if (unit < 0 || unit >= MAX_TEXTURE_UNITS || sampler == m_pBoundSamplers[unit]) {
        return;
    }
    RHID3D11_Immediate()->PSSetSamplers(UINT(unit), 1, &sampler);
    D3D11_Replace(m_pBoundSamplers[unit], sampler);
    ++m_stateChanges;
}

void zadRHIStateD3D11::BindTexturesAndSamplers()
{
    // Brings the device in line with the units recorded by BindTexture, so it has to run after the
    // binds and before the draw that uses them. Repeating it without changes makes no view or
    // sampler calls for slots that already match.
    for (int32 unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
        zadRHITexture* texture = m_unitTextures[unit].RefType();
        // Empty units need no work, because the unbind methods have already cleared their views on
        // the device.
        if (texture == nullptr) {
            continue;
        }
        ID3D11SamplerState* sampler = GetSamplerState(texture);
        // The getters find the dimension, and the cast then gives access to the Direct3D view. A
        // texture without a shader view, such as a back buffer one, puts null in the slot.
        if (texture->Get2DTexture() != nullptr) {
            SetShaderResource(static_cast<zadRHI2DTextureD3D11*>(texture->Get2DTexture())->m_pView, unit);
        } else if (texture->Get1DTexture() != nullptr) {
            SetShaderResource(static_cast<zadRHI1DTextureD3D11*>(texture->Get1DTexture())->m_pView, unit);
        } else if (texture->Get3DTexture() != nullptr) {
            ZAD_ASSERT(0);
        }
        SetSampler(sampler, unit);
    }
}
