// Surfaces in memory and the BMP reader.
#include "ui/toolkit/agGui.h"

#include <cstring>

namespace {

// Finds the lowest set bit of the mask as the shift, then counts the unbroken run of ones above
// it. The loss is how many low bits of an 8-bit channel value do not fit: 0xF800 gives shift 11,
// five bits and loss 3. A zero mask gives shift 0 and loss 8, which reduces a channel to nothing.
void MaskInfo(Uint32 mask, Uint8* shift, Uint8* loss)
{
    Uint8 s = 0;
    Uint8 bits = 0;
    if (mask != 0) {
        while (((mask >> s) & 1) == 0) {
            ++s;
        }
        // The bound of 32 ends the run for a mask that reaches the top bit: with 0xFF000000, s is
        // 24 and bits stops at 8, so the mask is not shifted by its full width.
        while (s + bits < 32 && ((mask >> (s + bits)) & 1) != 0) {
            ++bits;
        }
    }
    *shift = s;
    *loss = Uint8(bits >= 8 ? 0 : 8 - bits);
}

// Derives the shifts and losses from the four masks, so the fields agree with each other when
// AG_MapPixelRGBA and AG_GetPixelRGBA use them. The palette stays null, which marks the format as
// a direct-colour one.
AG_PixelFormat MakeFormat(int bpp, Uint32 r, Uint32 g, Uint32 b, Uint32 a)
{
    AG_PixelFormat f;
    std::memset(&f, 0, sizeof(f));
    f.BitsPerPixel = bpp;
    f.BytesPerPixel = (bpp + 7) / 8;
    f.Rmask = r;
    f.Gmask = g;
    f.Bmask = b;
    f.Amask = a;
    MaskInfo(r, &f.Rshift, &f.Rloss);
    MaskInfo(g, &f.Gshift, &f.Gloss);
    MaskInfo(b, &f.Bshift, &f.Bloss);
    MaskInfo(a, &f.Ashift, &f.Aloss);
    if (a == 0) {
        f.Aloss = 8;
    }
    return f;
}

// Red sits in the lowest byte of the 32-bit value and alpha in the highest. AG_TextRenderFont
// writes its pixels byte by byte as red, green, blue, alpha, so a change of these masks has to be
// matched there.
AG_PixelFormat sStdFormat = MakeFormat(32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);

} // namespace

AG_PixelFormat* agSurfaceFmt = &sStdFormat;

// Doubles from 1 until v is reached: 5 gives 8, 8 stays 8, and zero or a negative value gives 1.
// The second condition stops at 1 << 30, since another doubling would overflow a signed int, so
// larger inputs give 1 << 30.
int AG_PowOf2i(int v)
{
    int p = 1;
    while (p < v && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

// Returns a zero-filled surface that the caller releases with AG_SurfaceFree, or null with the
// error set. A width or height of zero is accepted.
AG_Surface* AG_SurfaceNew(const AG_PixelFormat* fmt, int w, int h, Uint flags)
{
    if (w < 0 || h < 0) {
        AG_SetError("Bad surface size %dx%d", w, h);
        return nullptr;
    }
    // Rows are rounded up to whole bytes and not padded further: 10 pixels at 1 bit take 2 bytes.
    // The arithmetic is 64-bit so that the size test below sees the true product, not one wrapped
    // to 32 bits.
    const uint64 pitch = (uint64(w) * uint64(fmt->BitsPerPixel) + 7) / 8;
    const uint64 bytes = pitch * uint64(h);
    if (bytes > AG_SURFACE_MAX_BYTES || pitch > 0x7fffffffu) {
        AG_SetError("Surface of %dx%d is too large", w, h);
        return nullptr;
    }
    AG_Surface* su = static_cast<AG_Surface*>(AG_Malloc(sizeof(AG_Surface)));
    std::memset(su, 0, sizeof(*su));
    su->flags = flags;
    su->format = *fmt;
    // The palette is copied in depth, because the struct assignment above copied just the pointer.
    // The surface then owns its colours, and the format passed in may be a local one, as in
    // AG_SurfaceIndexed.
    if (fmt->palette != nullptr) {
        AG_Palette* pal = static_cast<AG_Palette*>(AG_Malloc(sizeof(AG_Palette)));
        pal->nColors = fmt->palette->nColors;
        pal->colors = static_cast<AG_Color*>(AG_Malloc(sizeof(AG_Color) * (pal->nColors ? pal->nColors : 1)));
        std::memcpy(pal->colors, fmt->palette->colors, sizeof(AG_Color) * pal->nColors);
        su->format.palette = pal;
    }
    su->w = w;
    su->h = h;
    su->pitch = int(pitch);
    // An empty surface still gets one byte, so pixels points to a real block whatever the size.
    su->pixels = static_cast<Uint8*>(AG_Malloc(bytes != 0 ? size_t(bytes) : 1));
    std::memset(su->pixels, 0, bytes != 0 ? size_t(bytes) : 1);
    su->clipRect = AG_Rect{0, 0, w, h};
    return su;
}

AG_Surface* AG_SurfaceStdRGBA(int w, int h)
{
    return AG_SurfaceNew(agSurfaceFmt, w, h, AG_SRCALPHA);
}

// The colours start zeroed and are meant to be filled in through the surface's own palette.
// bitsPerPixel must not exceed 8, as the temporary table has 256 entries.
AG_Surface* AG_SurfaceIndexed(int w, int h, int bitsPerPixel)
{
    AG_PixelFormat f;
    std::memset(&f, 0, sizeof(f));
    f.BitsPerPixel = bitsPerPixel;
    f.BytesPerPixel = (bitsPerPixel + 7) / 8;
    AG_Palette pal;
    AG_Color colors[256];
    std::memset(colors, 0, sizeof(colors));
    pal.colors = colors;
    pal.nColors = Uint(1) << bitsPerPixel;
    f.palette = &pal;
    return AG_SurfaceNew(&f, w, h, 0);
}

// Releases the palette copy made by AG_SurfaceNew along with the pixels. Null is accepted and does
// nothing.
void AG_SurfaceFree(AG_Surface* su)
{
    if (su == nullptr) {
        return;
    }
    if (su->format.palette != nullptr) {
        AG_Free(su->format.palette->colors);
        AG_Free(su->format.palette);
    }
    AG_Free(su->pixels);
    AG_Free(su);
}

// Turns a colour into the pixel value of the format. In a direct format each channel drops its low
// bits and moves into place: red 200 with loss 3 and shift 11 becomes 25 << 11, or 51200. Alpha is
// ignored for a palette and for a format without an alpha mask.
Uint32 AG_MapPixelRGBA(const AG_PixelFormat* f, Uint8 r, Uint8 g, Uint8 b, Uint8 a)
{
    if (f->palette != nullptr) {
        // Nearest palette entry.
        Uint best = 0;
        // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first
        // entry always replaces it. The strict comparison below lets the lowest index win a tie,
        // and an empty palette yields index 0.
        int bestD = 1 << 30;
        for (Uint i = 0; i < f->palette->nColors; ++i) {
            const AG_Color& c = f->palette->colors[i];
            const int d = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return best;
    }
    return (Uint32(r >> f->Rloss) << f->Rshift) | (Uint32(g >> f->Gloss) << f->Gshift) |
           (Uint32(b >> f->Bloss) << f->Bshift) | (f->Amask ? (Uint32(a >> f->Aloss) << f->Ashift) & f->Amask : 0);
}

// The reverse of AG_MapPixelRGBA. Palette entries read as opaque whatever alpha they store, an
// index past the palette reads as opaque black, and a format without an alpha mask gives alpha
// 255.
void AG_GetPixelRGBA(Uint32 px, const AG_PixelFormat* f, Uint8* r, Uint8* g, Uint8* b, Uint8* a)
{
    if (f->palette != nullptr) {
        if (px < f->palette->nColors) {
            const AG_Color& c = f->palette->colors[px];
            *r = c.r;
            *g = c.g;
            *b = c.b;
            *a = 255;
        } else {
            *r = *g = *b = 0;
            *a = 255;
        }
        return;
    }
    auto channel = [px](Uint32 mask, Uint8 shift, Uint8 loss) -> Uint8 {
        const Uint32 v = (px & mask) >> shift;
        // Bits lost when the pixel was mapped come back as zeros: a five-bit 31 with loss 3 reads
        // as 248.
        return Uint8(v << loss);
    };
    *r = channel(f->Rmask, f->Rshift, f->Rloss);
    *g = channel(f->Gmask, f->Gshift, f->Gloss);
    *b = channel(f->Bmask, f->Bshift, f->Bloss);
    *a = f->Amask ? channel(f->Amask, f->Ashift, f->Aloss) : 255;
}

// Makes no range check, so x and y must lie inside the surface. The result is a raw value in the
// surface's format, a palette index for an indexed one, and needs AG_GetPixelRGBA to become a
// colour.
Uint32 AG_GetPixel(const AG_Surface* su, int x, int y)
{
    const Uint8* p = su->pixels + size_t(y) * size_t(su->pitch);
    switch (su->format.BitsPerPixel) {
    case 1:
        // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1, shifted right by
        // 5.
        return (p[x / 8] >> (7 - x % 8)) & 1;
    case 4:
        // Even columns use the high half of the byte and odd columns the low half.
        return (p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8:
        return p[x];
    case 16:
        return Uint32(p[2 * x]) | (Uint32(p[2 * x + 1]) << 8);
    case 24:
        return Uint32(p[3 * x]) | (Uint32(p[3 * x + 1]) << 8) | (Uint32(p[3 * x + 2]) << 16);
    default: {
        Uint32 v;
        // Copied in the machine's byte order, the same way AG_PutPixel stores it, so the value
        // survives the round trip without needing an aligned address.
        std::memcpy(&v, p + 4 * size_t(x), 4);
        return v;
    }
    }
}

void AG_PutPixel(AG_Surface* su, int x, int y, Uint32 px)
{
    // Writes outside the surface are dropped, and AG_FillRect relies on this to clip its
    // rectangle.
    if (x < 0 || y < 0 || x >= su->w || y >= su->h) {
        return;
    }
    Uint8* p = su->pixels + size_t(y) * size_t(su->pitch);
    switch (su->format.BitsPerPixel) {
    case 8:
        p[x] = Uint8(px);
        break;
    case 24:
        p[3 * x] = Uint8(px);
        p[3 * x + 1] = Uint8(px >> 8);
        p[3 * x + 2] = Uint8(px >> 16);
        break;
    case 32:
        std::memcpy(p + 4 * size_t(x), &px, 4);
        break;
    default:
        break;
    }
}

// A null rectangle means the whole surface. The colour is mapped once for the fill and replaces
// the old pixels, alpha included, without blending.
void AG_FillRect(AG_Surface* su, const AG_Rect* r, AG_Color c)
{
    const AG_Rect all{0, 0, su->w, su->h};
    const AG_Rect rr = r ? *r : all;
    const Uint32 px = AG_MapPixelRGBA(&su->format, c.r, c.g, c.b, c.a);
    for (int y = rr.y; y < rr.y + rr.h; ++y) {
        for (int x = rr.x; x < rr.x + rr.w; ++x) {
            AG_PutPixel(su, x, y, px);
        }
    }
}

// Copies the overlap of the two surfaces from their top left corners. Going through RGBA for each
// pixel lets the formats differ; source alpha is stored, not blended.
void AG_SurfaceCopy(AG_Surface* dst, const AG_Surface* src)
{
    const int w = src->w < dst->w ? src->w : dst->w;
    const int h = src->h < dst->h ? src->h : dst->h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Uint8 r, g, b, a;
            AG_GetPixelRGBA(AG_GetPixel(src, x, y), &src->format, &r, &g, &b, &a);
            AG_PutPixel(dst, x, y, AG_MapPixelRGBA(&dst->format, r, g, b, a));
        }
    }
}

AG_Surface* AG_SurfaceDup(const AG_Surface* src)
{
    AG_Surface* su = AG_SurfaceNew(&src->format, src->w, src->h, src->flags);
    if (su != nullptr) {
        // One block copy is enough because AG_SurfaceNew derives the same pitch from the same
        // format and width.
        std::memcpy(su->pixels, src->pixels, size_t(src->pitch) * size_t(src->h));
    }
    return su;
}

// ---- BMP --------------------------------------------------------------------------------------

namespace {

Uint32 Le32(const Uint8* p)
{
    return Uint32(p[0]) | (Uint32(p[1]) << 8) | (Uint32(p[2]) << 16) | (Uint32(p[3]) << 24);
}
Uint16 Le16(const Uint8* p)
{
    return Uint16(p[0] | (p[1] << 8));
}

} // namespace

// Reads one picture from the source's current position and returns a new standard RGBA surface, or
// null with the error set. On success the position is left just behind the pixel data; on failure
// it stays wherever reading stopped.
AG_Surface* AG_ReadSurfaceFromBMP(AG_DataSource* ds)
{
    // The pixel offset in the file header counts from the start of the picture, which need not be
    // the start of the source.
    const size_t start = ds->pos;
    Uint8 fileHeader[14];
    if (AG_Read(ds, fileHeader, sizeof(fileHeader)) != 0 || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
        AG_SetError("Not a BMP file");
        return nullptr;
    }
    const Uint32 pixelOffset = Le32(fileHeader + 10);
    Uint8 infoSize[4];
    if (AG_Read(ds, infoSize, 4) != 0) {
        AG_SetError("Truncated BMP header");
        return nullptr;
    }
    const Uint32 headerSize = Le32(infoSize);
    Uint8 info[124];
    std::memset(info, 0, sizeof(info));
    int32 width;
    int32 height;
    Uint16 bpp;
    Uint32 compression = 0;
    Uint32 colorsUsed = 0;
    if (headerSize == 12) {
        // The four size bytes are already consumed, so the rest is read to info + 4 and the
        // indexes below equal the offsets within the header.
        if (AG_Read(ds, info + 4, 8) != 0) {
            AG_SetError("Truncated BMP header");
            return nullptr;
        }
        width = Le16(info + 4);
        height = int16(Le16(info + 6));
        bpp = Le16(info + 10);
    } else if (headerSize >= 40 && headerSize <= 124) {
        if (AG_Read(ds, info + 4, headerSize - 4) != 0) {
            AG_SetError("Truncated BMP header");
            return nullptr;
        }
        width = int32(Le32(info + 4));
        height = int32(Le32(info + 8));
        bpp = Le16(info + 14);
        compression = Le32(info + 16);
        colorsUsed = Le32(info + 32);
    } else {
        AG_SetError("Unknown BMP header size %u", headerSize);
        return nullptr;
    }
    // Uncompressed pictures only: run-length and bit-field (compression 3) ones are refused,
    // whatever masks the latter carry.
    if (compression != 0) {
        AG_SetError("BMP compression unimplemented");
        return nullptr;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        AG_SetError("BMP depth %u unsupported", bpp);
        return nullptr;
    }
    const bool topDown = height < 0;
    // Widened before negating, since the lowest 32-bit height has no positive 32-bit counterpart.
    // A negative height marks rows stored from top to bottom.
    const int64 h64 = topDown ? -int64(height) : int64(height);
    if (width <= 0 || h64 <= 0 || width > 65536 || h64 > 65536) {
        AG_SetError("Bad BMP size %dx%lld", width, static_cast<long long>(h64));
        return nullptr;
    }
    const int h = int(h64);
    // File rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, which become 12 bytes.
    const uint64 rowBytes = ((uint64(width) * bpp + 31) / 32) * 4;
    const uint64 need = rowBytes * uint64(h);
    // Tests the size of the 32-bit result, not of the file: a 1-bit picture grows to 32 times its
    // pixel data.
    if (uint64(width) * uint64(h) * 4 > AG_SURFACE_MAX_BYTES) {
        AG_SetError("BMP of %dx%d is too large", width, h);
        return nullptr;
    }

    // The palette follows the header.
    AG_Color palette[256];
    std::memset(palette, 0, sizeof(palette));
    if (bpp <= 8) {
        const Uint maxColors = 1u << bpp;
        // A count of zero stands for the full palette, and a larger one is cut to what the depth
        // can index, so the loop stays within the 256 entries.
        const Uint n = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        // Palette entries after the 12-byte header have three bytes, the others four. Both begin
        // with blue, green, red, hence the reversed indexes below.
        const size_t entry = headerSize == 12 ? 3 : 4;
        for (Uint i = 0; i < n; ++i) {
            Uint8 e[4];
            if (AG_Read(ds, e, entry) != 0) {
                AG_SetError("Truncated BMP palette");
                return nullptr;
            }
            palette[i] = AG_Color{e[2], e[1], e[0], 255};
        }
    }
    // The seek has to come before the size comparison, which counts the bytes left from the new
    // position. After it, the row loop can read ds->data directly.
    if (pixelOffset < 14 || AG_Seek(ds, start + pixelOffset) != 0 || ds->size - ds->pos < need) {
        AG_SetError("Truncated BMP pixel data");
        return nullptr;
    }
    AG_Surface* su = AG_SurfaceStdRGBA(width, h);
    if (su == nullptr) {
        return nullptr;
    }
    // An uncompressed 32-bit pixel is blue, green, red and an unused byte.
    const AG_PixelFormat src32 = MakeFormat(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    const Uint8* pixels = ds->data + ds->pos;
    for (int y = 0; y < h; ++y) {
        // Bottom-up files store the last row first: with h = 4, output row 0 comes from stored row
        // 3.
        const Uint8* row = pixels + size_t(rowBytes) * size_t(topDown ? y : h - 1 - y);
        for (int x = 0; x < width; ++x) {
            AG_Color c{0, 0, 0, 255};
            switch (bpp) {
            case 1:
                c = palette[(row[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                c = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
                break;
            case 8:
                c = palette[row[x]];
                break;
            case 24:
                c = AG_Color{row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
                break;
            default:
                AG_GetPixelRGBA(Le32(row + 4 * size_t(x)), &src32, &c.r, &c.g, &c.b, &c.a);
                break;
            }
            AG_PutPixel(su, x, y, AG_MapPixelRGBA(agSurfaceFmt, c.r, c.g, c.b, c.a));
        }
    }
    ds->pos += size_t(need);
    return su;
}
