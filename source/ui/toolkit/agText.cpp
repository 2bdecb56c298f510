// Fonts loaded from memory through FreeType, their cache, and text measuring and rendering.
#include "ui/toolkit/agGui.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

// Opens TrueType fonts held in memory through FreeType, shares them by reference count, and
// measures and draws UTF-8 text with them. Measuring and drawing walk the glyphs in the same way,
// so a rendered surface gets its size from the measurement of the same text. The FreeType library
// must be started before a font can be opened, and a face must be closed before its data is
// released. Widths of short texts are kept in a table keyed by font pointer, which is why
// destroying a font also clears its entries.
AG_Font* agDefaultFont = nullptr;
AG_Color agTextColor = {255, 255, 255, 255};

namespace {

FT_Library sLibrary = nullptr;

void ForgetFontSizes(const AG_Font* font);

// The order matters. The cached widths go first, because a later font could be allocated at the
// same address and match them. The face is closed before the data is released, since FreeType
// reads a memory face from the caller's buffer for as long as it is open.
void FontDestroy(void* p)
{
    AG_Font* font = static_cast<AG_Font*>(p);
    ForgetFontSizes(font);
    // Lets a holder of font-dependent results notice that a font has gone, by comparing a saved
    // value with the current one.
    ++agFontEpoch;
    if (font->ttf != nullptr) {
        FT_Done_Face(static_cast<FT_Face>(font->ttf));
        font->ttf = nullptr;
    }
    if (font->freeData != nullptr && font->pData != nullptr) {
        font->freeData(const_cast<Uint8*>(font->pData));
    }
    font->pData = nullptr;
}

AG_ObjectClass sFontClass = AG_ClassRecord("AG_Font", sizeof(AG_Font), nullptr, FontDestroy);

// The array is built on the first call, so it does not depend on the order in which static objects
// are constructed.
zadArray<AG_Font*>& Cache()
{
    static zadArray<AG_Font*> cache(16);
    return cache;
}

// Decodes one UTF-8 sequence (bad bytes read as themselves).
Uint32 NextChar(const char*& p)
{
    const Uint8 c = Uint8(*p++);
    // The lead byte gives the number of continuation bytes: E2 82 AC has two, and the bits 2, 02
    // and 2C join to 0x20AC. A stray continuation byte falls below 0xC0 and is returned as it is.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    Uint32 ch = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    for (; extra > 0; --extra) {
        // A terminator is not a continuation byte either, so a sequence cut off by the end of the
        // text never moves p past it.
        if ((Uint8(*p) & 0xC0) != 0x80) {
            return c;
        }
        ch = (ch << 6) | (Uint8(*p++) & 0x3F);
    }
    return ch;
}

// Walks the text's glyphs: fn(glyph slot, pen x) per character, the glyph loaded with flags.
template <typename F>
void WalkText(AG_Font* font, const char* text, FT_Int32 loadFlags, F fn)
{
    FT_Face face = static_cast<FT_Face>(font->ttf);
    int pen = 0;
    FT_UInt previous = 0;
    for (const char* p = text; *p != '\0';) {
        const Uint32 ch = NextChar(p);
        const FT_UInt index = FT_Get_Char_Index(face, ch);
        // Kerning needs two real glyphs; index 0 is FreeType's missing glyph.
        if (previous != 0 && index != 0 && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kern) == 0) {
                // FreeType gives distances in 1/64 pixel, so the shift by 6 leaves whole pixels.
                pen += int(kern.x >> 6);
            }
        }
        // A glyph that fails to load takes no room, and the next one is kerned against the last
        // that did load.
        if (FT_Load_Glyph(face, index, loadFlags) != 0) {
            continue;
        }
        // Called before the advance, so fn gets the glyph's own starting position. The slot is
        // reused by the next load, so fn must not keep it.
        fn(face->glyph, pen);
        pen += int(face->glyph->advance.x >> 6);
        previous = index;
    }
}

} // namespace

// Repeated calls succeed without doing anything once the library is running.
int AG_TextInit()
{
    if (sLibrary != nullptr) {
        return 0;
    }
    if (AG_RegisterClass(&sFontClass) != 0) {
        return -1;
    }
    if (FT_Init_FreeType(&sLibrary) != 0) {
        // The pointer doubles as the started flag for the other functions, so it must be null
        // after a failure.
        sLibrary = nullptr;
        AG_SetError("FreeType failed to start");
        return -1;
    }
    return 0;
}

// Destroys the cached fonts whatever their reference counts, so pointers to them are invalid
// afterwards. This has to precede FT_Done_FreeType, which releases remaining faces itself and
// would leave FontDestroy closing dead ones.
void AG_TextDestroy()
{
    while (Cache().Length() > 0) {
        AG_Font* font = Cache().Last();
        Cache().Pop();
        AG_ObjectDestroy(font);
    }
    agDefaultFont = nullptr;
    if (sLibrary != nullptr) {
        FT_Done_FreeType(sLibrary);
        sLibrary = nullptr;
    }
}

bool AG_TextIsInitialised()
{
    return sLibrary != nullptr;
}

// A hit adds a reference, which the caller gives back with AG_FontRelease. Name, size and flags
// must all match.
AG_Font* AG_FontCacheFind(const char* name, int size, Uint flags)
{
    for (uint32 i = 0; i < Cache().Length(); ++i) {
        AG_Font* font = Cache()[i];
        if (font->spec_size == size && font->flags == flags && std::strcmp(AGOBJECT(font)->name, name) == 0) {
            font->nRefs++;
            return font;
        }
    }
    return nullptr;
}

AG_Font* AG_FontFromMemory(const char* name, int size, Uint flags, const void* data, size_t bytes,
                           void (*freeData)(void* data))
{
    // The data is taken over even when the call fails: here it is released directly, further down
    // through FontDestroy. The caller must not release it again.
    if (sLibrary == nullptr) {
        AG_SetError("Text engine not started");
        if (freeData != nullptr && data != nullptr) {
            freeData(const_cast<void*>(data));
        }
        return nullptr;
    }
    AG_Font* font = static_cast<AG_Font*>(AG_ObjectNew(nullptr, name, &sFontClass));
    font->spec_size = size;
    font->flags = flags;
    // The data fields are filled in before the face is opened, so that destroying the font on an
    // error path also releases the data.
    font->pData = static_cast<const Uint8*>(data);
    font->dataSize = bytes;
    font->freeData = freeData;
    FT_Face face = nullptr;
    if (data == nullptr || bytes == 0 || bytes > 0x7fffffff ||
        FT_New_Memory_Face(sLibrary, static_cast<const FT_Byte*>(data), FT_Long(bytes), 0, &face) != 0) {
        AG_SetError("Font %s: the TrueType data is not readable", name);
        AG_ObjectDestroy(font);
        return nullptr;
    }
    font->ttf = face;
    if (size <= 0 || size > 1000 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) {
        AG_SetError("Font %s: size %d refused", name, size);
        AG_ObjectDestroy(font);
        return nullptr;
    }
    font->ascent = int(face->size->metrics.ascender >> 6);
    font->descent = int(face->size->metrics.descender >> 6);
    // The descent is negative below the baseline: an ascent of 15 and a descent of -4 make a
    // height of 19.
    font->height = font->ascent - font->descent;
    font->lineskip = int(face->size->metrics.height >> 6);
    if (font->height <= 0) {
        font->height = size;
    }
    font->nRefs = 1;
    // Reached after every check has passed, so the cache holds usable fonts alone. No search for
    // an existing match is made here; that is AG_FontCacheFind's part.
    Cache().Push(font);
    return font;
}

// Drops one reference and destroys the font with the last one. It leaves the cache and the default
// slot first, so neither keeps a dangling pointer.
void AG_FontRelease(AG_Font* font)
{
    if (font == nullptr || --font->nRefs > 0) {
        return;
    }
    Cache().Remove(font);
    if (agDefaultFont == font) {
        agDefaultFont = nullptr;
    }
    AG_ObjectDestroy(font);
}

// Takes no reference, so the font must be kept alive by another holder.
void AG_SetDefaultFont(AG_Font* font)
{
    agDefaultFont = font;
}

namespace {

// Measured widths of short texts by font and text (layout measures the same texts every frame):
// 256 sets of 4 entries, so that a few texts hashing alike do not evict each other every frame.
struct SizeCacheEntry {
    // Null marks a free entry; lookups are made with a real font and cannot match it.
    const AG_Font* font;
    char text[48];
    int width;
};
constexpr uint32 kSizeCacheWays = 4;
constexpr uint32 kSizeCacheSets = 256;
SizeCacheEntry sSizeCache[kSizeCacheSets][kSizeCacheWays];
uint8 sSizeCacheNext[kSizeCacheSets]; // the way a set's next new entry takes

// The text's set; length is strlen(text).
uint32 SizeCacheSet(const AG_Font* font, const char* text, size_t* length)
{
    // The lowest address bits hardly differ between aligned allocations, so they are dropped.
    uint32 h = uint32(reinterpret_cast<uintptr_t>(font) >> 4);
    const char* p = text;
    for (; *p != '\0'; ++p) {
        h = h * 65599u + uint8(*p);
    }
    *length = size_t(p - text);
    // The modulus looks at the low eight bits alone, so the upper half is folded into them first.
    return (h ^ (h >> 16)) % kSizeCacheSets;
}

// Scans the whole table, because a font's entries are spread over the sets by their text.
void ForgetFontSizes(const AG_Font* font)
{
    for (auto& set : sSizeCache) {
        for (SizeCacheEntry& e : set) {
            if (e.font == font) {
                e.font = nullptr;
            }
        }
    }
}

} // namespace

// Gives the width of one line and the font's height; w and h may each be null. Without a font both
// are zero.
void AG_TextSizeFont(AG_Font* font, const char* text, int* w, int* h)
{
    size_t length = 0;
    const uint32 set = font != nullptr && text != nullptr ? SizeCacheSet(font, text, &length) : 0;
    // The strict comparison leaves room for the terminator: at most 47 characters fit in the 48
    // bytes.
    const bool cacheable = font != nullptr && text != nullptr && length < sizeof(SizeCacheEntry::text);
    if (cacheable) {
        for (const SizeCacheEntry& e : sSizeCache[set]) {
            // Comparing the terminator too keeps "ab" from matching a stored "abc".
            if (e.font == font && std::memcmp(e.text, text, length + 1) == 0) {
                if (w != nullptr) {
                    *w = e.width;
                }
                if (h != nullptr) {
                    *h = font->height;
                }
                return;
            }
        }
    }
    int width = 0;
    if (font != nullptr && font->ttf != nullptr && text != nullptr) {
        // Measuring needs the advances only: the outlines are not rendered.
        WalkText(font, text, FT_LOAD_DEFAULT, [&](FT_GlyphSlot slot, int pen) {
            // Keeps the furthest right edge, not the last one, as kerning can move the pen back.
            const int right = pen + int(slot->advance.x >> 6);
            if (right > width) {
                width = right;
            }
        });
    }
    if (cacheable) {
        SizeCacheEntry& e = sSizeCache[set][sSizeCacheNext[set]];
        // The ways of a set are replaced in turn, 0 to 3 and round again.
        sSizeCacheNext[set] = uint8((sSizeCacheNext[set] + 1) % kSizeCacheWays);
        e.font = font;
        std::memcpy(e.text, text, length + 1);
        e.width = width;
    }
    if (w != nullptr) {
        *w = width;
    }
    if (h != nullptr) {
        *h = font != nullptr ? font->height : 0;
    }
}

// The caller owns the result. Empty text or a missing font still gives a surface of at least 1x1,
// left transparent.
AG_Surface* AG_TextRenderFont(AG_Font* font, const char* text, AG_Color color)
{
    int w = 0;
    int h = 0;
    AG_TextSizeFont(font, text, &w, &h);
    AG_Surface* su = AG_SurfaceStdRGBA(w > 0 ? w : 1, h > 0 ? h : 1);
    if (su == nullptr || font == nullptr || font->ttf == nullptr || text == nullptr) {
        return su;
    }
    WalkText(font, text, FT_LOAD_RENDER, [&](FT_GlyphSlot slot, int pen) {
        const FT_Bitmap& bm = slot->bitmap;
        const int x0 = pen + slot->bitmap_left;
        // Places the glyph relative to the baseline: an ascent of 15 and a bitmap top of 10 start
        // it at row 5.
        const int y0 = font->ascent - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            for (unsigned col = 0; col < bm.width; ++col) {
                Uint8 coverage;
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                    coverage = ((bm.buffer[row * bm.pitch + col / 8] >> (7 - col % 8)) & 1) ? 255 : 0;
                } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    coverage = bm.buffer[row * bm.pitch + col];
                } else {
                    continue;
                }
                const int x = x0 + int(col);
                const int y = y0 + int(row);
                // Glyphs can reach left of the pen or past their advance, while the surface was
                // sized from advances, so overhanging pixels are cut.
                if (x < 0 || y < 0 || x >= su->w || y >= su->h || coverage == 0) {
                    continue;
                }
                Uint8* px = su->pixels + size_t(y) * size_t(su->pitch) + size_t(x) * 4;
                const Uint8 a = Uint8((coverage * color.a) / 255);
                // Where glyphs overlap the stronger alpha stays, so joins do not become darker.
                // The colour's own alpha scales the coverage: 128 with alpha 200 gives 100.
                if (a > px[3]) {
                    px[0] = color.r;
                    px[1] = color.g;
                    px[2] = color.b;
                    px[3] = a;
                }
            }
        }
    });
    return su;
}

void AG_TextSize(const char* text, int* w, int* h)
{
    AG_TextSizeFont(agDefaultFont, text, w, h);
}

AG_Surface* AG_TextRender(const char* text)
{
    return AG_TextRenderFont(agDefaultFont, text, agTextColor);
}

Uint agFontEpoch = 0;
