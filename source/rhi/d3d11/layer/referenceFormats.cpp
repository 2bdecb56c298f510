// The formats the reference device knows, and the texel encodings its clears and resolves use.
#include "rhi/d3d11/layer/referenceDevice.h"

#include <cmath>
#include <cstring>

namespace {

// Formats in one group have the same texel size and component layout and differ in how the bits
// are read. BGRA8 is kept apart from RGBA8 although both take 4 bytes, because the channel order
// differs.
enum : uint32 {
    kGroupRGBA32,
    kGroupRGB32,
    kGroupRGBA16,
    kGroupRG32,
    kGroupR32G8X24,
    kGroupR10G10B10A2,
    kGroupR11G11B10,
    kGroupRGBA8,
    kGroupRG16,
    kGroupR32,
    kGroupR24G8,
    kGroupRG8,
    kGroupR16,
    kGroupR8,
    kGroupBGRA8,
};

// One-letter names for the use bits, joined with | in the last column of the table. D32_FLOAT has
// R | D and so no shader-view bit, while R32_FLOAT in the same group has S.
constexpr uint8 R = ZAD_D3D11_USE_RESOURCE;
constexpr uint8 S = ZAD_D3D11_USE_SRV;
constexpr uint8 T = ZAD_D3D11_USE_RTV;
constexpr uint8 D = ZAD_D3D11_USE_DSV;
constexpr uint8 V = ZAD_D3D11_USE_VERTEX;
constexpr uint8 I = ZAD_D3D11_USE_INDEX;

// Fills two columns from one word: ZAD_FORMAT(R8_UNORM) becomes DXGI_FORMAT_R8_UNORM, "R8_UNORM",
// so the value and its name cannot drift apart.
#define ZAD_FORMAT(f) DXGI_FORMAT_##f, #f
// After the format and its name come bytes per texel, group, colour channels, encoding and uses.
// Depth formats have 0 channels. A row with T needs the encoding Unorm8, Bgra8, Float16 or
// Float32, since zadD3D11EncodeColor returns false for the rest; a row with D has one of the depth
// encodings.
const zadD3D11FormatInfo kFormats[] = {
    {ZAD_FORMAT(R32G32B32A32_FLOAT), 16, kGroupRGBA32, 4, zadD3D11Encoding::Float32, R | S | T | V},
    {ZAD_FORMAT(R32G32B32_FLOAT), 12, kGroupRGB32, 3, zadD3D11Encoding::Float32, V},
    {ZAD_FORMAT(R16G16B16A16_FLOAT), 8, kGroupRGBA16, 4, zadD3D11Encoding::Float16, R | S | T | V},
    {ZAD_FORMAT(R16G16B16A16_UNORM), 8, kGroupRGBA16, 4, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16B16A16_UINT), 8, kGroupRGBA16, 4, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16B16A16_SINT), 8, kGroupRGBA16, 4, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R32G32_FLOAT), 8, kGroupRG32, 2, zadD3D11Encoding::Float32, R | S | T | V},
    {ZAD_FORMAT(R32G8X24_TYPELESS), 8, kGroupR32G8X24, 0, zadD3D11Encoding::Depth32S8, R},
    {ZAD_FORMAT(D32_FLOAT_S8X24_UINT), 8, kGroupR32G8X24, 0, zadD3D11Encoding::Depth32S8, R | D},
    {ZAD_FORMAT(R32_FLOAT_X8X24_TYPELESS), 8, kGroupR32G8X24, 0, zadD3D11Encoding::Depth32S8, S},
    {ZAD_FORMAT(R10G10B10A2_UNORM), 4, kGroupR10G10B10A2, 4, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R11G11B10_FLOAT), 4, kGroupR11G11B10, 3, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R8G8B8A8_TYPELESS), 4, kGroupRGBA8, 4, zadD3D11Encoding::Unorm8, R},
    {ZAD_FORMAT(R8G8B8A8_UNORM), 4, kGroupRGBA8, 4, zadD3D11Encoding::Unorm8, R | S | T | V},
    {ZAD_FORMAT(R8G8B8A8_UNORM_SRGB), 4, kGroupRGBA8, 4, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R8G8B8A8_UINT), 4, kGroupRGBA8, 4, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16_FLOAT), 4, kGroupRG16, 2, zadD3D11Encoding::Float16, R | S | T | V},
    {ZAD_FORMAT(R16G16_UNORM), 4, kGroupRG16, 2, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16_UINT), 4, kGroupRG16, 2, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16_SNORM), 4, kGroupRG16, 2, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R16G16_SINT), 4, kGroupRG16, 2, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R32_TYPELESS), 4, kGroupR32, 0, zadD3D11Encoding::Depth32, R},
    {ZAD_FORMAT(D32_FLOAT), 4, kGroupR32, 0, zadD3D11Encoding::Depth32, R | D},
    {ZAD_FORMAT(R32_FLOAT), 4, kGroupR32, 1, zadD3D11Encoding::Float32, R | S | T | V},
    {ZAD_FORMAT(R32_UINT), 4, kGroupR32, 1, zadD3D11Encoding::None, R | S | V | I},
    {ZAD_FORMAT(R32_SINT), 4, kGroupR32, 1, zadD3D11Encoding::None, R | S | V},
    {ZAD_FORMAT(R24G8_TYPELESS), 4, kGroupR24G8, 0, zadD3D11Encoding::Depth24S8, R},
    {ZAD_FORMAT(D24_UNORM_S8_UINT), 4, kGroupR24G8, 0, zadD3D11Encoding::Depth24S8, R | D},
    {ZAD_FORMAT(R24_UNORM_X8_TYPELESS), 4, kGroupR24G8, 0, zadD3D11Encoding::Depth24S8, S},
    {ZAD_FORMAT(R8G8_UNORM), 2, kGroupRG8, 2, zadD3D11Encoding::Unorm8, R | S | T},
    {ZAD_FORMAT(R16_TYPELESS), 2, kGroupR16, 0, zadD3D11Encoding::Depth16, R},
    {ZAD_FORMAT(R16_FLOAT), 2, kGroupR16, 1, zadD3D11Encoding::Float16, R | S | T},
    {ZAD_FORMAT(D16_UNORM), 2, kGroupR16, 0, zadD3D11Encoding::Depth16, R | D},
    {ZAD_FORMAT(R16_UNORM), 2, kGroupR16, 1, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R16_UINT), 2, kGroupR16, 1, zadD3D11Encoding::None, R | S | I},
    {ZAD_FORMAT(R8_TYPELESS), 1, kGroupR8, 0, zadD3D11Encoding::Unorm8, R},
    {ZAD_FORMAT(R8_UNORM), 1, kGroupR8, 1, zadD3D11Encoding::Unorm8, R | S | T},
    {ZAD_FORMAT(R8_UINT), 1, kGroupR8, 1, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R8_SNORM), 1, kGroupR8, 1, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(R8_SINT), 1, kGroupR8, 1, zadD3D11Encoding::None, R | S},
    {ZAD_FORMAT(B8G8R8A8_UNORM), 4, kGroupBGRA8, 4, zadD3D11Encoding::Bgra8, R | S | T},
    {ZAD_FORMAT(B8G8R8A8_TYPELESS), 4, kGroupBGRA8, 4, zadD3D11Encoding::Bgra8, R},
    {ZAD_FORMAT(B8G8R8A8_UNORM_SRGB), 4, kGroupBGRA8, 4, zadD3D11Encoding::None, R | S},
};
#undef ZAD_FORMAT

// Clamps first, so the cast gets a value from 0 to 255 even for infinity or NaN. With the default
// rounding mode ties go to the even number: 0.5 gives 127.5, which becomes 128.
uint8 ToUnorm8(float value)
{
    if (!(value > 0.0f)) { // NaN and negatives
        return 0;
    }
    if (value >= 1.0f) {
        return 255;
    }
    return uint8(std::nearbyint(value * 255.0f));
}

uint32 FloatBits(float value)
{
    uint32 bits;
    // memcpy reads the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

// Returns a pointer into the constant table, valid for the whole run and not to be freed, or null
// for a format without a row.
const zadD3D11FormatInfo* zadD3D11Format(DXGI_FORMAT format)
{
    for (const zadD3D11FormatInfo& info : kFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

// Converts to a 16-bit float, rounding to nearest with ties to even. For 1.0 the exponent field is
// 127, so e is 15 and the result is 0x3C00.
uint16 zadD3D11FloatToHalf(float value)
{
    const uint32 bits = FloatBits(value);
    const uint16 sign = uint16((bits >> 16) & 0x8000);
    const uint32 exponent = (bits >> 23) & 0xFF;
    uint32 mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF) { // infinity or NaN
        // A NaN gets a fixed mantissa bit in place of its own payload. Shifting the payload down
        // could leave zero, which would read as infinity.
        return uint16(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    }
    // Changes the exponent bias from 127 to 15. Normal halves have e from 1 to 30; 65536 gives e =
    // 31 and becomes infinity.
    const int32 e = int32(exponent) - 127 + 15;
    if (e >= 31) {
        return uint16(sign | 0x7C00);
    }
    if (e <= 0) { // subnormal half or zero
        // Below 2^-25 the value is less than half the smallest subnormal half, 2^-24, so it rounds
        // to zero and keeps its sign.
        if (e < -10) {
            return sign;
        }
        // A subnormal has no implied leading one, so it is put into the mantissa before the shift.
        // For 2^-24, e is -9 and the shift 23, which gives 0x0001. The shift stays within 14 to
        // 24.
        mantissa |= 0x800000;
        const uint32 shift = uint32(14 - e);
        uint32 half = mantissa >> shift;
        const uint32 rest = mantissa & ((1u << shift) - 1);
        const uint32 halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) {
            ++half;
        }
        return uint16(sign | half);
    }
    uint32 half = (uint32(e) << 10) | (mantissa >> 13);
    const uint32 rest = mantissa & 0x1FFF;
    // 65520 shows the carry: half is 0x7BFF and rest exactly 0x1000, so the odd value rounds up to
    // 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) {
        ++half; // may carry into the exponent, which rounds up to infinity correctly
    }
    return uint16(sign | half);
}

// Each finite half has an exact float, so nothing is rounded here.
float zadD3D11HalfToFloat(uint16 half)
{
    const uint32 sign = uint32(half & 0x8000) << 16;
    const uint32 exponent = (half >> 10) & 0x1F;
    const uint32 mantissa = half & 0x3FF;
    uint32 bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half is its mantissa times 2^-24, which a float holds as a normal
            // number. ldexp does the scaling, and the sign is applied separately.
            const float value = std::ldexp(float(mantissa), -24);
            return sign ? -value : value;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        // The subtraction may wrap for exponents below 15, but adding 127 brings the unsigned
        // value back. 0x3C00 has exponent 15, which becomes 127, so the result is 1.0.
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Writes one texel, so out needs room for the format's channels at 1, 2 or 4 bytes each. For an
// encoding without a case it returns false and leaves out untouched.
bool zadD3D11EncodeColor(const zadD3D11FormatInfo& format, const float rgba[4], uint8* out)
{
    switch (format.encoding) {
    case zadD3D11Encoding::Unorm8:
        for (uint32 c = 0; c < format.channels; ++c) {
            out[c] = ToUnorm8(rgba[c]);
        }
        return true;
    case zadD3D11Encoding::Bgra8:
        // Blue is stored first, so opaque red {1, 0, 0, 1} becomes the bytes 00 00 FF FF.
        out[0] = ToUnorm8(rgba[2]);
        out[1] = ToUnorm8(rgba[1]);
        out[2] = ToUnorm8(rgba[0]);
        out[3] = ToUnorm8(rgba[3]);
        return true;
    case zadD3D11Encoding::Float16:
        for (uint32 c = 0; c < format.channels; ++c) {
            const uint16 half = zadD3D11FloatToHalf(rgba[c]);
            // The low byte goes first: 1.0 is 0x3C00 and is stored as 00 3C.
            out[2 * c] = uint8(half);
            out[2 * c + 1] = uint8(half >> 8);
        }
        return true;
    case zadD3D11Encoding::Float32:
        for (uint32 c = 0; c < format.channels; ++c) {
            std::memcpy(out + 4 * c, &rgba[c], 4);
        }
        return true;
    default:
        return false;
    }
}

bool zadD3D11DecodeColor(const zadD3D11FormatInfo& format, const uint8* texel, float out[4])
{
    // Channels the format lacks read as 0, alpha included, and a false return leaves four zeros.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    switch (format.encoding) {
    case zadD3D11Encoding::Unorm8:
    case zadD3D11Encoding::Bgra8:
        for (uint32 c = 0; c < format.channels; ++c) {
            out[c] = float(texel[c]) / 255.0f;
        }
        return true;
    case zadD3D11Encoding::Float16:
        for (uint32 c = 0; c < format.channels; ++c) {
            // Joins the bytes in the order the encoder stores them, low byte first.
            out[c] = zadD3D11HalfToFloat(uint16(texel[2 * c] | (texel[2 * c + 1] << 8)));
        }
        return true;
    case zadD3D11Encoding::Float32:
        for (uint32 c = 0; c < format.channels; ++c) {
            std::memcpy(&out[c], texel + 4 * c, 4);
        }
        return true;
    default:
        return false;
    }
}
