// Fonts: the .zfont reader, the TrueType rasteriser, measuring, wrapping and drawing.
//
// The .zfont format: text run through the preprocessor (comments and #include work), a sequence
// of entries; lexer items that are not identifiers and identifiers that name no entry are skipped.
//   filter linear | nearest     the texture filter (must come before texture to affect it)
//   texture "path"              the glyph texture, loaded through the texture manager (clamp)
//   padwidth <number>           extra advance after every glyph
//   scale <number>              multiplied into every drawing call
//   lineheight <number>         line advance; without it the tallest glyph height plus 1
//   nosdf                       never draw with the distance-field program
//   mapchar { i x y w h yOffset ... }   glyph rectangles in texture pixels from the top row;
//                               i must lie in 0-255
#include "renderer/renderFont.h"

#include "core/engine.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "framework/stack.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Code page 1252's characters of the bytes 0x80-0x9F; the five it leaves undefined keep their
// own number.
constexpr uint16 kCodePage1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A reader's complaint: the file, the line and what was wrong.
struct zadFontError {
    zadStr message;
};

// Parser taken from the pool and given back on every way out.
class ScopedFontParser {
public:
    // The pool may hand out no parser, so users test Get() before they use the arrow operator.
    ScopedFontParser() : m_pParser(zadParser::Alloc()) {}
    ~ScopedFontParser()
    {
        if (m_pParser != nullptr) {
            zadParser::Free(m_pParser);
        }
    }
    // A copy would give the same parser back to the pool twice.
    ScopedFontParser(const ScopedFontParser&) = delete;
    ScopedFontParser& operator=(const ScopedFontParser&) = delete;
    zadParser* operator->() const { return m_pParser; }
    zadParser* Get() const { return m_pParser; }

private:
    zadParser* m_pParser;
};

// The value of a number item read whole in the C locale; false when the item is not one.
bool ParseNumber(const char* text, double& out)
{
    const char* end = text + std::strlen(text);
    const std::from_chars_result result = std::from_chars(text, end, out);
    // The end test refuses trailing characters, so "12px" is not a number, and isfinite refuses
    // "inf" and "nan", which from_chars accepts.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// The TrueType face and library of one rasterisation, released on every way out.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace()
    {
        // The face goes first: FT_Done_FreeType also destroys the faces of its library, which
        // would leave this handle dangling.
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

// The top row of a FreeType bitmap: with a negative pitch (rows flowing up) the buffer starts
// at the bottom row.
const uint8* TopRow(const FT_Bitmap& bitmap)
{
    if (bitmap.pitch >= 0) {
        return bitmap.buffer;
    }
    // With a pitch of -4 and 3 rows this is buffer + 8, and adding the pitch per row then visits
    // 8, 4 and 0. The bitmap must have at least one row, since rows is unsigned and rows - 1 would
    // wrap.
    return bitmap.buffer + int64(-bitmap.pitch) * int64(bitmap.rows - 1);
}

// Coverage (0-255) of pixel x of a bitmap row in any of FreeType's pixel modes; 0 for modes that
// carry no single coverage (the sub-pixel modes).
uint8 Coverage(const FT_Bitmap& bitmap, const uint8* row, uint32 x)
{
    switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
        // Eight pixels share a byte with the leftmost in the highest bit: x = 10 reads byte 1 with
        // mask 0x20.
        return (row[x >> 3] & (0x80u >> (x & 7))) != 0 ? 255 : 0;
    case FT_PIXEL_MODE_GRAY2:
        // Four pixels share a byte, leftmost highest: x = 5 reads byte 1 shifted by 4. The factor
        // 85 stretches 0-3 to 0-255.
        return uint8(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
    case FT_PIXEL_MODE_GRAY4:
        // Two pixels share a byte, the left one in the high half; 15 * 17 gives the full 255.
        return uint8(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17);
    case FT_PIXEL_MODE_GRAY: {
        const uint32 grays = bitmap.num_grays;
        if (grays <= 1 || grays == 256) {
            return row[x];
        }
        // Bitmaps with fewer grey levels are stretched to 0-255. With 5 levels the value 2 becomes
        // 2 * 255 / 4 = 127; values beyond the last level are held to it so the result cannot
        // overflow a byte.
        const uint32 v = row[x] >= grays ? grays - 1 : row[x];
        return uint8(v * 255 / (grays - 1));
    }
    case FT_PIXEL_MODE_BGRA:
        // The fourth byte of a BGRA pixel is its alpha, which serves as coverage; the glyph's own
        // colours are dropped.
        return row[x * 4 + 3];
    default:
        return 0;
    }
}

} // namespace

//--------------------------------------------------------------------------------------------
// The table
//--------------------------------------------------------------------------------------------

zadFontResources& Render_GetFontResources()
{
    // Made on first use and never destroyed: fonts are handed out as plain pointers for the life
    // of the process.
    static zadFontResources* resources = new zadGlobalRenderResource<zadFontResources>();
    return *resources;
}

zadShader& Render_GetDistanceFieldShader()
{
    // A static inside the function is built on the first call, so initialisers elsewhere can ask
    // for the shader whatever order they run in.
    static zadGlobalRenderResource<zadShader> shader("progs/distanceField");
    return shader;
}

namespace {
// The program is a global resource from the start, so the renderer's start-up looks it up.
[[maybe_unused]] const zadShader& sDistanceFieldAtStart = Render_GetDistanceFieldShader();
} // namespace

zadFont* zadFontResources::Find(const char* name)
{
    // A null name is looked up as the empty name, the same as in Add.
    Table::Node* node = m_fonts.Find(zadStr(name != nullptr ? name : ""));
    return node != nullptr ? node->value : nullptr;
}

// The table takes the font over. If the name is already taken by a different font, the one passed
// in is deleted, so callers must go on with the returned pointer and not with their own.
zadFont* zadFontResources::Add(const char* name, zadFont* font)
{
    if (zadFont* present = Find(name)) {
        if (present != font) {
            delete font;
        }
        return present;
    }
    m_fonts.Add(zadStr(name != nullptr ? name : ""), font);
    return font;
}

// Rasterises every TrueType font again into its existing object, so font pointers handed out
// earlier stay valid. The fonts are collected first and loaded after the table has been walked.
void zadFontResources::OnRHIInit()
{
    zadStack<zadFont*> trueType(128);
    for (Table::Node& node : m_fonts) {
        if (node.value != nullptr && node.value->m_bTrueType) {
            *trueType.Push() = node.value;
        }
    }
    for (uint32 i = 0; i < trueType.CurrentLength(); ++i) {
        zadFont* font = trueType[i];
        // Copies are needed because LoadTrueTypeFont assigns m_path and m_name, and its arguments
        // would otherwise point into the very strings being changed.
        const zadStr path = font->m_path;
        const zadStr name = font->m_name;
        font->LoadTrueTypeFont(path.c_str(), name.c_str(), font->m_size, !font->m_bNoDistanceField, font->m_filter);
    }
}

//--------------------------------------------------------------------------------------------
// Finding
//--------------------------------------------------------------------------------------------

zadStr zadFont::TrueTypeKey(const char* path, float size)
{
    zadStr key(path != nullptr ? path : "");
    key.StripExtension();
    // The size is written with six decimals, so "fonts/a.ttf" at 12 becomes "fonts/a_12.000000".
    key += zadStr::Format("_%f", double(size));
    return key;
}

// Returns a font even if its file cannot be loaded. The unloaded font stays in the table, so later
// requests get it without reading the file again, and CanDraw refuses to draw with it.
zadFont* zadFont::GetZFont(const char* name)
{
    zadFontResources& resources = Render_GetFontResources();
    if (zadFont* font = resources.Find(name)) {
        return font;
    }
    zadFont* font = new zadFont();
    font->m_name = name != nullptr ? name : "";
    font = resources.Add(name, font);
    font->LoadZFont(zadStr::Format("fonts/%s.zfont", name != nullptr ? name : ""));
    return font;
}

// The key holds only path and size, so when a font is already present its own distance-field and
// filter settings stay in force and those passed here are ignored.
zadFont* zadFont::GetTrueTypeFont(const char* path, float size, bool distanceField, int32 filter)
{
    zadFontResources& resources = Render_GetFontResources();
    const zadStr key = TrueTypeKey(path, size);
    if (zadFont* font = resources.Find(key.c_str())) {
        return font;
    }
    zadFont* font = zadRender::cRenderer->LoadTrueTypeFont(path, size, distanceField, filter);
    if (font == nullptr) {
        // If the renderer delivers no font, an empty one is entered under the key, so the caller
        // still gets a usable pointer and the load is not repeated.
        font = new zadFont();
        font->m_name = key;
    }
    return resources.Add(key.c_str(), font);
}

// A font already known by this name is returned unchanged and the other arguments are ignored. No
// glyph rectangles are set here.
zadFont* zadFont::CreateFromTexture(const char* name, zadTextureRenderResource* texture, float padWidth, float scale)
{
    zadFontResources& resources = Render_GetFontResources();
    if (zadFont* font = resources.Find(name)) {
        return font;
    }
    zadFont* font = new zadFont();
    font->m_name = name != nullptr ? name : "";
    font->m_texture.Assign(texture);
    if (texture != nullptr && texture->m_pTexture.RefType() != nullptr) {
        // BindProgram chooses its program by m_filter, so the font has to follow the filter its
        // texture really has.
        font->m_filter = texture->m_pTexture.RefType()->m_filter;
    }
    font->m_padWidth = padWidth;
    font->m_scale = scale;
    font->m_bLoaded = true;
    return resources.Add(name, font);
}

// The load's result is not passed on: a failed font comes back with m_bLoaded false. It is not
// entered in the font table here, so it belongs to the caller until it is added.
zadFont* zadRenderer::LoadTrueTypeFont(const char* path, float size, bool flag, int filter)
{
    zadFont* font = new zadFont();
    const zadStr key = zadFont::TrueTypeKey(path, size);
    font->LoadTrueTypeFont(path, key.c_str(), double(size), flag, filter);
    return font;
}

uint32 zadFont::CodePoint(uint8 c)
{
    // Only the FreeType lookup uses the mapped number; the glyph tables stay indexed by the byte.
    // Byte 0x85, for example, takes entry 5 and asks the face for 0x2026.
    if (c >= 0x80 && c <= 0x9F) {
        return kCodePage1252High[c - 0x80];
    }
    return c;
}

//--------------------------------------------------------------------------------------------
// The .zfont reader
//--------------------------------------------------------------------------------------------

void zadFont::ResetForLoad()
{
    m_scale = 1.0f;
    m_padWidth = 0.0f;
    m_texture.Reset();
    // Stays false until a load succeeds, which keeps CanDraw from using a half-loaded font.
    m_bLoaded = false;
}

bool zadFont::LoadZFont(const char* path)
{
    ResetForLoad();
    // Nearest is the default, so a font whose file sets no filter is drawn with the default shader
    // and not with the distance-field program.
    m_filter = RTF_NEAREST;
    ScopedFontParser parser;
    if (parser.Get() == nullptr) {
        return false;
    }
    zadStr diagnostics;
    zadLexer* lexer = nullptr;
    try {
        lexer = parser->OpenPreprocessed(path, nullptr, &diagnostics);
    } catch (const zadException& e) {
        zadPlatform::cApp->Warning("zadFont::LoadZFont: %s: %s\n", path, e.GetMessage());
        return false;
    }
    if (lexer == nullptr) {
        // Without a lexer, collected diagnostics are reported as they are; if there are none, the
        // file is taken to be missing.
        if (!diagnostics.IsEmpty()) {
            zadPlatform::cApp->Warning("zadFont::LoadZFont: %s: %s\n", path, diagnostics.c_str());
        } else {
            zadPlatform::cApp->Warning("zadFont::LoadZFont: %s not found\n", path);
        }
        return false;
    }
    return ParseEntries(lexer, path);
}

bool zadFont::ParseZFont(const char* fileName, const char* text, size_t length)
{
    ResetForLoad();
    m_filter = RTF_NEAREST;
    ScopedFontParser parser;
    if (parser.Get() == nullptr || text == nullptr) {
        return false;
    }
    // The text need not be terminated: the copy gets its own zero byte, which is not counted in
    // the length handed to PushFile.
    char* buffer = static_cast<char*>(ZAD_MALLOC(length + 1, zadTaggedMemory::StaticHeap));
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    zadLexer* lexer = parser->PushFile(fileName, buffer, int64(length));
    if (lexer == nullptr) {
        return false;
    }
    return ParseEntries(lexer, fileName);
}

bool zadFont::ParseEntries(zadLexer* lexer, const char* fileName)
{
    // Where the lexer stands, as the modder wrote the file.
    auto where = [&]() {
        const char* file = fileName;
        int32 line = lexer->GetLine();
        lexer->GetSourcePosition(lexer->GetLine(), file, line);
        return zadStr::Format("%s, line %i", file != nullptr ? file : fileName, line);
    };
    // Only builds the error with its position; the call sites throw it, and the handler below
    // turns it into a warning.
    auto fail = [&](const char* what) -> zadFontError { return zadFontError{zadStr(where()) + ": " + what}; };
    auto nextNumber = [&](const char* complaint) {
        lexer->ReadToken();
        double value = 0.0;
        if (lexer->GetTokenType() != zadLexer::kTokenNumber || !ParseNumber(lexer->GetToken(), value)) {
            throw fail(zadStr::Format(complaint, lexer->GetToken()));
        }
        return value;
    };
    // A glyph value as the file's number converted to float and back to int.
    auto nextGlyphValue = [&]() {
        const double value = nextNumber("%s is not a number");
        const float f = float(value);
        // Converting a float outside the int32 range is undefined, so it is refused first. Inside
        // the range the fraction is cut off: 12.7 becomes 12.
        if (!(f > -2147483648.0f && f < 2147483648.0f)) {
            throw fail(zadStr::Format("%s is out of range", lexer->GetToken()));
        }
        return int32(f);
    };

    try {
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() == zadLexer::kTokenEnd) {
                break;
            }
            if (lexer->GetTokenType() != zadLexer::kTokenIdentifier) {
                continue;
            }
            const zadStr entry(lexer->GetToken());
            if (!entry.Differs("filter")) {
                lexer->ReadToken();
                if (std::strcmp(lexer->GetToken(), "linear") == 0) {
                    m_filter = RTF_LINEAR;
                } else if (std::strcmp(lexer->GetToken(), "nearest") == 0) {
                    m_filter = RTF_NEAREST;
                } else {
                    throw fail(zadStr::Format("unknown token for filter type: %s", lexer->GetToken()));
                }
            } else if (!entry.Differs("texture")) {
                lexer->ReadToken();
                if (lexer->GetTokenType() != zadLexer::kTokenString) {
                    throw fail(zadStr::Format("Expected %s, but found: %s", "a string", lexer->GetToken()));
                }
                const zadStr texturePath(lexer->GetStringValue());
                // Without a texture manager the entry is read but no texture is set. Parsing still
                // succeeds, which leaves a font that can measure text but not draw it.
                if (zadRender::cTextureManager != nullptr) {
                    m_texture.Assign(zadRender::cTextureManager->LoadTexture(texturePath, RTW_CLAMP, m_filter));
                }
            } else if (!entry.Differs("padwidth")) {
                m_padWidth = float(nextNumber("%s is not a float"));
            } else if (!entry.Differs("scale")) {
                m_scale = float(nextNumber("%s is not a float"));
            } else if (!entry.Differs("lineheight")) {
                m_lineHeight = float(nextNumber("%s is not a float"));
            } else if (!entry.Differs("nosdf")) {
                m_bNoDistanceField = true;
            } else if (!entry.Differs("mapchar")) {
                lexer->ReadToken();
                if (lexer->GetTokenType() != zadLexer::kTokenLeftBrace) {
                    throw fail(zadStr::Format("Expected %s, but found: %s", "{", lexer->GetToken()));
                }
                for (;;) {
                    lexer->ReadToken();
                    if (lexer->GetTokenType() == zadLexer::kTokenRightBrace) {
                        break;
                    }
                    double index = 0.0;
                    if (lexer->GetTokenType() != zadLexer::kTokenNumber || !ParseNumber(lexer->GetToken(), index)) {
                        throw fail(zadStr::Format("%s is not a number", lexer->GetToken()));
                    }
                    // The value indexes m_glyphs directly, so fractions are refused as well as
                    // numbers out of range: 65 passes, while 65.5 and 256 fail.
                    if (index < 0.0 || index > 255.0 || index != std::floor(index)) {
                        throw fail(zadStr::Format("mapchar index %s is outside 0-255", lexer->GetToken()));
                    }
                    Glyph glyph;
                    glyph.x = nextGlyphValue();
                    glyph.y = nextGlyphValue();
                    glyph.width = nextGlyphValue();
                    glyph.height = nextGlyphValue();
                    glyph.yOffset = nextGlyphValue();
                    // Stored only once all five values have been read. A repeated index replaces
                    // the earlier rectangle.
                    m_glyphs[int32(index)] = glyph;
                }
            }
        }
    } catch (const zadFontError& error) {
        zadPlatform::cApp->Warning("zadFont::LoadZFont: %s\n", error.message.c_str());
        // Glyphs read before the error remain in the table, but without a texture and with
        // m_bLoaded still false nothing is drawn from them.
        m_texture.Reset();
        return false;
    } catch (const zadException& e) {
        // The lexer's own complaints (an unclosed string ...) on the game thread.
        zadPlatform::cApp->Warning("zadFont::LoadZFont: %s\n", e.GetMessage());
        m_texture.Reset();
        return false;
    }
    m_bLoaded = true;
    // Done after all entries, since mapchar and lineheight may come in either order. While the
    // field is 0, LineHeight measures the glyphs, so a tallest glyph of 15 stores 16 and spares
    // later calls the scan.
    if (m_lineHeight == 0.0f) {
        m_lineHeight = LineHeight(1.0f);
    }
    return true;
}

//--------------------------------------------------------------------------------------------
// The TrueType rasteriser
//--------------------------------------------------------------------------------------------

bool zadFont::LoadTrueTypeFont(const char* path, const char* name, double size, bool distanceField, int32 filter)
{
    ResetForLoad();
    // These fields are what OnRHIInit reads to load the font again, so they are set before
    // anything can fail.
    m_bTrueType = true;
    m_filter = filter;
    m_bNoDistanceField = !distanceField;
    m_path = path != nullptr ? path : "";
    m_name = name != nullptr ? name : "";

    void* data = nullptr;
    const int64 length = zad::cPakFile->ReadFile(m_path.c_str(), &data, &zadTaggedMemory::StaticHeap, kPakFileMaxData);
    if (data == nullptr || length <= 0) {
        if (data != nullptr) {
            ZAD_FREE(data);
        }
        zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: Unable to load %s\n", m_path.c_str());
        return false;
    }
    // FreeType reads from this memory for as long as the face is open and makes no copy. The face
    // is closed when RasterizeTrueType returns, so the data may be freed only after that.
    const bool ok = RasterizeTrueType(static_cast<const uint8*>(data), size_t(length), size, nullptr, true);
    ZAD_FREE(data);
    return ok;
}

bool zadFont::RasterizeTrueType(const uint8* data, size_t length, double size, zadImage* atlasOut, bool createTexture)
{
    const char* path = m_path.c_str();
    // Everything from an earlier load is cleared first, so a reload that fails leaves no old
    // glyphs beside a missing texture.
    m_bLoaded = false;
    m_texture.Reset();
    for (Glyph& glyph : m_glyphs) {
        glyph = Glyph();
    }
    for (TrueTypeGlyph& glyph : m_trueTypeGlyphs) {
        glyph = TrueTypeGlyph();
    }

    FreeTypeFace ft;
    FT_Error error = FT_Init_FreeType(&ft.library);
    if (error != 0) {
        zadPlatform::cApp->Error("zadFont::AllocTrueType: FreeType error (0x%x)", unsigned(error));
    }
    error = FT_New_Memory_Face(ft.library, data, FT_Long(length), 0, &ft.face);
    if (error != 0) {
        zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s: FreeType error (0x%x)\n", path, unsigned(error));
        // Keeps the destructor from releasing a face that was never opened; the library is still
        // released.
        ft.face = nullptr;
        return false;
    }
    FT_Face face = ft.face;

    // Sizes beyond this could never fit the largest atlas; refusing them early spares
    // rasterising 256 huge glyphs.
    constexpr double kMaxSize = 1024.0;
    m_size = size;
    if (FT_IS_SCALABLE(face)) {
        // Written as a negated range so that a NaN size is refused too.
        if (!(size > 0.0 && size <= kMaxSize)) {
            zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s: size %g is outside 0-%g\n", path, size,
                                       kMaxSize);
            return false;
        }
        // FreeType takes sizes in 64ths of a point, so 12.5 is passed as 800. A width of 0 means
        // the same as the height, and a resolution of 0 means 72 dpi, where a point is a pixel.
        error = FT_Set_Char_Size(face, 0, FT_F26Dot6(size * 64.0), 0, 0);
        if (error != 0) {
            zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s: FreeType error (0x%x)\n", path, unsigned(error));
            return false;
        }
        const FT_Fixed yScale = face->size->metrics.y_scale;
        // Both edges of the face's bounding box are scaled to 64ths of a pixel and rounded up to
        // whole pixels. A scaled top of 700 becomes 704 / 64 = 11 and a bottom of -200 becomes
        // -192 / 64 = -3, so the height is 11 + 3 + 1 = 15.
        const FT_Long ascent = ((FT_MulFix(face->bbox.yMax, yScale) + 63) & ~FT_Long(63)) / 64;
        const FT_Long descent = ((FT_MulFix(face->bbox.yMin, yScale) + 63) & ~FT_Long(63)) / 64;
        m_height = int32(ascent - descent + 1);
        const FT_Long thickness = FT_MulFix(face->underline_thickness, yScale) >> 6;
        m_underlineThickness = thickness < 1 ? 1 : int32(thickness);
    } else {
        if (face->num_fixed_sizes <= 0 || face->available_sizes == nullptr) {
            zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s has neither outlines nor strikes\n", path);
            return false;
        }
        // For a face with only bitmap strikes the size is the index of a strike, not a measure.
        // With 2 strikes a size of 3 selects index 1 and m_size becomes 1; a negative, NaN or huge
        // size selects 0.
        int32 strike = size >= 0.0 && size < 2147483647.0 ? int32(size) : 0;
        if (strike >= face->num_fixed_sizes) {
            strike = face->num_fixed_sizes - 1;
            m_size = strike;
        }
        const FT_Bitmap_Size& bitmapSize = face->available_sizes[strike];
        error = FT_Set_Pixel_Sizes(face, FT_UInt(bitmapSize.width), FT_UInt(bitmapSize.height));
        if (error != 0) {
            zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s: FreeType error (0x%x)\n", path, unsigned(error));
            return false;
        }
        m_height = bitmapSize.height;
        const int32 thickness = int32(face->underline_thickness) >> 6;
        m_underlineThickness = thickness < 1 ? 1 : thickness;
    }

    // The atlas: square, twice the smallest power of two whose square holds every glyph's area,
    // and at least as wide as the widest glyph and as high as the tallest. A glyph larger than
    // the largest atlas is left out.
    constexpr uint64 kMaxArea = uint64(kMaxAtlasSide / 2) * uint64(kMaxAtlasSide / 2);
    // zadImage::PackRect keeps this many pixels between rectangles.
    constexpr int32 kPackPadding = 4;
    uint64 sum = 0;
    int32 widest = 0;
    // A first pass that only measures. It stops as soon as the area exceeds the limit, so a
    // hopeless size does not render all the remaining glyphs.
    for (int32 i = 0; i < 256 && sum <= kMaxArea; ++i) {
        if (FT_Load_Char(face, CodePoint(uint8(i)), FT_LOAD_RENDER) == 0) {
            const uint64 width = face->glyph->bitmap.width;
            const uint64 rows = face->glyph->bitmap.rows;
            // Skipped before the sum, so one oversized glyph neither enlarges the atlas nor makes
            // the whole font fail.
            if (width > uint64(kMaxAtlasSide - kPackPadding) || rows > uint64(kMaxAtlasSide - kPackPadding)) {
                continue;
            }
            sum += width * rows;
            widest = std::max(widest, int32(std::max(width, rows)) + kPackPadding);
        }
    }
    if (sum == 0) {
        zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s has no glyph with pixels at size %g\n", path, size);
        return false;
    }
    if (sum > kMaxArea) {
        zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: the glyphs of %s at size %g need an atlas larger "
                                   "than %i x %i\n",
                                   path, size, kMaxAtlasSide, kMaxAtlasSide);
        return false;
    }
    int32 p = 2;
    // An area of 5000 pixels stops at p = 128, because 64 * 64 is only 4096, and gives a side of
    // 256. If the widest glyph needs 304 with its padding, the next loop doubles the side to 512.
    while (uint64(p) * uint64(p) < sum) {
        p *= 2;
    }
    int32 side = 2 * p;
    while (side < widest) {
        side *= 2;
    }

    // A glyph that finds no place grows the atlas (within its bound) and the glyphs are packed
    // again; one that no atlas holds is left out.
    zadImage atlas;
    int32 leftOut = 0;
    uint8* block = nullptr;
    uint64 blockSize = 0;
    // Each round starts with an empty atlas and writes the glyph entries anew, so positions from
    // an abandoned round do not survive. Every repeat doubles the side, and at the largest side a
    // glyph is left out instead, so the loop ends.
    for (bool grow = true; grow;) {
        grow = false;
        leftOut = 0;
        atlas = zadImage(side, side);
        for (int32 i = 0; i < 256 && !grow; ++i) {
            if (FT_Load_Char(face, CodePoint(uint8(i)), FT_LOAD_RENDER) != 0) {
                continue;
            }
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            const int32 width = int32(bitmap.width);
            const int32 rows = int32(bitmap.rows);
            // Stored before the pixel test, so a character without pixels, such as a space, still
            // has its advance. The bearings are cut to whole pixels, while the advance stays in
            // 64ths until CharAdvance shifts it.
            m_trueTypeGlyphs[i] =
                TrueTypeGlyph{rows, int32(slot->metrics.horiBearingX >> 6), int32(slot->metrics.horiBearingY >> 6),
                              int32(slot->metrics.horiAdvance)};
            m_glyphs[i].width = width;
            m_glyphs[i].height = rows;
            if (width <= 0 || rows <= 0 || bitmap.buffer == nullptr) {
                continue;
            }
            if (width > kMaxAtlasSide - kPackPadding || rows > kMaxAtlasSide - kPackPadding) {
                // Drawn as nothing (its advance stays), never as a quad beyond the atlas.
                m_glyphs[i].width = 0;
                m_glyphs[i].height = 0;
                ++leftOut;
                continue;
            }
            const uint64 bytes = uint64(width) * uint64(rows) * 4;
            // One scratch buffer serves all glyphs and is replaced only when a larger one is
            // needed, so it can be bigger than the current glyph.
            if (bytes > blockSize) {
                if (block != nullptr) {
                    ZAD_FREE(block);
                }
                block = static_cast<uint8*>(ZAD_MALLOC(bytes, zadTaggedMemory::StaticHeap));
                blockSize = bytes;
            }
            const uint8* row = TopRow(bitmap);
            uint8* out = block;
            for (int32 r = 0; r < rows; ++r, row += bitmap.pitch) {
                for (int32 x = 0; x < width; ++x, out += 4) {
                    const uint8 coverage = Coverage(bitmap, row, uint32(x));
                    // Any covered pixel is full white and the coverage goes into alpha alone, so
                    // soft edges come from blending and not from darker colour.
                    const uint8 colour = coverage != 0 ? 255 : 0;
                    out[0] = colour;
                    out[1] = colour;
                    out[2] = colour;
                    out[3] = coverage;
                }
            }
            int32 x = 0;
            int32 y = 0;
            if (atlas.PackRect(width, rows, x, y)) {
                m_glyphs[i].x = x;
                m_glyphs[i].y = y;
                atlas.BlitPixels(block, x, y, width, rows);
            } else if (side < kMaxAtlasSide) {
                // Doubling the side ends this pass through the grow flag, and packing starts over
                // with the first glyph.
                side *= 2;
                grow = true;
            } else {
                m_glyphs[i].width = 0;
                m_glyphs[i].height = 0;
                ++leftOut;
            }
        }
    }
    if (block != nullptr) {
        ZAD_FREE(block);
    }
    if (leftOut > 0) {
        zadPlatform::cApp->Warning("zadFont::LoadTrueTypeFont: %s: %i glyph(s) at size %g do not fit a %i x %i "
                                   "atlas and are left out\n",
                                   path, leftOut, size, side, side);
    }
    // Flipped once, after the last glyph is copied. The glyph entries keep the positions PackRect
    // gave them, and atlasOut receives the flipped image.
    atlas.FlipVertical();

    if (createTexture && zadRender::cTextureManager != nullptr) {
        m_texture.Assign(zadRender::cTextureManager->CreateTextureFromImage(atlas, m_name, RTW_CLAMP, m_filter));
    }
    // Set even when no texture was made: the metrics are complete, so measuring works, while
    // CanDraw still refuses for lack of a texture.
    m_bLoaded = true;
    if (atlasOut != nullptr) {
        *atlasOut = atlas;
    }
    return true;
}

//--------------------------------------------------------------------------------------------
// Measuring
//--------------------------------------------------------------------------------------------

float zadFont::CharAdvance(uint8 c)
{
    // TrueType advances are in 64ths of a pixel, so 650 gives 10. Other fonts add m_padWidth to
    // the glyph's width, which the TrueType branch does not use.
    if (m_bTrueType) {
        return float(m_trueTypeGlyphs[c].advance >> 6);
    }
    return float(m_glyphs[c].width) + m_padWidth;
}

float zadFont::LineHeight(float s)
{
    // A TrueType font never looks at m_lineHeight. For the others a value of 0 means none was
    // given, and the glyphs are searched at each call.
    if (m_bTrueType) {
        return float(m_height + m_underlineThickness) * s;
    }
    if (m_lineHeight != 0.0f) {
        return m_lineHeight * s;
    }
    int32 tallest = 0;
    for (const Glyph& glyph : m_glyphs) {
        if (glyph.height > tallest) {
            tallest = glyph.height;
        }
    }
    return float(tallest + 1) * s;
}

float zadFont::StringWidth(const char* text, float s, int32 count)
{
    if (text == nullptr) {
        return 0.0f;
    }
    size_t n = std::strlen(text);
    // A count of 0 or less measures the whole text, and one beyond the end is held to the text's
    // length.
    if (count > 0 && size_t(count) < n) {
        n = size_t(count);
    }
    float widest = 0.0f;
    float line = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const uint8 c = uint8(text[i]);
        if (c == '\r') {
            continue;
        }
        // A newline's own advance is added to the line it ends, whereas LineWidth stops before the
        // newline.
        line += CharAdvance(c) * s;
        if (c == '\n') {
            if (line > widest) {
                widest = line;
            }
            line = 0.0f;
        }
    }
    return line > widest ? line : widest;
}

// Measures only up to the first newline, so LayOutString can pass a pointer into the middle of a
// text to get the width of the line that starts there.
float zadFont::LineWidth(const char* text, float s)
{
    float width = 0.0f;
    for (const char* p = text; p != nullptr && *p != '\0' && *p != '\n'; ++p) {
        if (*p != '\r') {
            width += CharAdvance(uint8(*p)) * s;
        }
    }
    return width;
}

float zadFont::StringHeight(const char* text, float s)
{
    // Null or empty text still counts as one line, and a trailing newline opens another, so
    // "a\nb\n" has the height of three.
    int32 lines = 1;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\n') {
            ++lines;
        }
    }
    return LineHeight(s) * float(lines);
}

// Wraps in place by turning spaces into newlines, so wrapping leaves the length alone; only the
// second half, which cuts off lines that do not fit, shortens the text.
void zadFont::WrapString(zadStr& text, float x, float y, float right, float bottom, float scale)
{
    const float s = scale * m_scale;
    const float w = StringWidth(text.c_str(), s, 0);
    float h = StringHeight(text.c_str(), s);

    if (!(right >= x + w)) {
        float lineWidth = 0.0f;
        float wordWidth = 0.0f;
        int32 candidate = 0;
        char* chars = text.Data();
        for (int32 i = 0; i < text.Length(); ++i) {
            const uint8 c = uint8(chars[i]);
            if (c == '\r') {
                continue;
            }
            const float advance = CharAdvance(c) * s;
            lineWidth += advance;
            if (c == ' ') {
                // Remembers the latest space as the place to break. Index 0 doubles as "none", so
                // a space that opens the text is never turned into a newline.
                candidate = i;
                wordWidth = 0.0f;
            } else if (c == '\n') {
                lineWidth = 0.0f;
                wordWidth = 0.0f;
                candidate = 0;
            } else {
                wordWidth += advance;
            }
            if (x + lineWidth > right) {
                // With 10 units per character, x = 0 and right = 45, "ab cd ef" reaches 50 at the
                // d. The space at index 2 becomes a newline and the line restarts at 20, the width
                // of "cd". A word with no space before it on its line is left too wide.
                if (candidate > 0) {
                    chars[candidate] = '\n';
                    lineWidth = wordWidth;
                }
                candidate = 0;
            }
        }
        h = StringHeight(text.c_str(), s);
    } else if (bottom >= y + h) {
        // The text fits both ways, so it stays untouched.
        return;
    }

    const float lineAdvance = LineHeight(s);
    // Drops whole lines from the end. Three lines of 20 in a space of 50 measure 60, and one cut
    // brings them to 40. The first line has no newline left to cut at, so it stays even if it is
    // too tall.
    while (y + h > bottom) {
        const int32 cut = text.LastIndexOf('\n');
        if (cut < 0) {
            break;
        }
        text.Truncate(uint(cut));
        h -= lineAdvance;
    }
}

//--------------------------------------------------------------------------------------------
// Drawing
//--------------------------------------------------------------------------------------------

void zadFont::BindProgram()
{
    zadShader& distanceField = Render_GetDistanceFieldShader();
    // The distance-field program needs all three: the font allows it, its texture is not filtered
    // with nearest, and the shader is usable. Otherwise the default shader is bound.
    if (!m_bNoDistanceField && m_filter != RTF_NEAREST && distanceField.IsUsable()) {
        distanceField.m_pShader->Bind();
    } else if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
}

void zadFont::FinishDraw()
{
    // Expects a texture, which the drawing methods check before they add quads. It is bound before
    // DrawTriangles because the pending quads are drawn with it.
    m_texture->Bind();
    if (zadRHI::cState != nullptr) {
        zadRHI::cState->EnableBlend(true);
    }
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    if (batch.GetPendingVertexCount() > 0) {
        batch.DrawTriangles();
    }
    if (zadRHI::cShaders != nullptr) {
        // Puts the default shader back, so drawing that follows does not run with the font's
        // program.
        zadRHI::cShaders->BindDefaultShader();
    }
}

bool zadFont::CanDraw(const char* text) const
{
    // The size tests also protect QuadOf, which divides by the texture's width and height.
    return m_bLoaded && m_texture && text != nullptr && text[0] != '\0' && m_texture->m_width > 0 &&
           m_texture->m_height > 0;
}

float zadFont::GlyphLeft(float pen, uint8 c) const
{
    return m_bTrueType ? pen + float(m_trueTypeGlyphs[c].bearingX) : pen;
}

float zadFont::GlyphTop(float y, float s, uint8 c) const
{
    float gy = y;
    if (m_bTrueType) {
        // Lowers the glyph by the gap between line height and bearing, then lifts it by 30% of the
        // height. With y = 100, height 20, bearing 10 and s = 1 the top is 100 + 10 - 6 = 104.
        gy = y + float(m_height - m_trueTypeGlyphs[c].bearingY) * s - float(m_height) * s * 0.3f;
    }
    return gy + float(m_glyphs[c].yOffset) * s;
}

zadFont::GlyphQuad zadFont::QuadOf(uint8 c, float gx, float gy, float s) const
{
    const Glyph& glyph = m_glyphs[c];
    const float texWidth = float(m_texture->m_width);
    const float texHeight = float(m_texture->m_height);
    GlyphQuad quad;
    quad.left = gx;
    quad.top = gy;
    quad.right = gx + float(glyph.width) * s;
    quad.bottom = gy + float(glyph.height) * s;
    // Texture coordinates are fractions of the texture and do not depend on s: x = 64 and width 16
    // in a texture 256 wide give 0.25 to 0.3125.
    quad.s0 = float(glyph.x) / texWidth;
    quad.t0 = float(glyph.y) / texHeight;
    quad.s1 = quad.s0 + float(glyph.width) / texWidth;
    quad.t1 = quad.t0 + float(glyph.height) / texHeight;
    return quad;
}

void zadFont::AddGlyphQuad(const GlyphQuad& quad, const uint8 top[4], const uint8 bottom[4])
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    // A quad only goes in whole: the triangles must not name vertices the batch refused. When the
    // frame's room is used up, a refused quad tells the batch to grow for the next frame.
    if (uint64(batch.GetVertexCount()) + 4 >= batch.GetVertexCapacity() ||
        uint64(batch.GetIndexCount()) + 6 >= batch.GetIndexCapacity()) {
        batch.AddQuad(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, top);
        return;
    }
    // The indices count from the batch's first pending vertex, not from its start: with 100
    // vertices, 92 of them already drawn, the new quad begins at 8.
    const int n = int(batch.GetVertexCount() - batch.GetFirstPendingVertex());
    batch.AddVertex(quad.left, quad.top, 0.0f, quad.s0, quad.t0, top);
    batch.AddVertex(quad.right, quad.top, 0.0f, quad.s1, quad.t0, top);
    batch.AddVertex(quad.left, quad.bottom, 0.0f, quad.s0, quad.t1, bottom);
    batch.AddVertex(quad.right, quad.bottom, 0.0f, quad.s1, quad.t1, bottom);
    // The vertices went in as top left, top right, bottom left, bottom right. The two triangles
    // share the diagonal and wind the same way.
    batch.AddTriangle(n, n + 2, n + 1);
    batch.AddTriangle(n + 1, n + 2, n + 3);
}

bool zadFont::LayOutString(const char* text, float x, float y, float scale, bool centre,
                           void (*emit)(void* context, const GlyphQuad& quad), void* context)
{
    if (!CanDraw(text)) {
        return false;
    }
    // A scale of 0.01 or less, including 0 and negative values, stands for 1.
    const float s = (scale <= 0.01f ? 1.0f : scale) * m_scale;
    const float callerX = x;
    if (centre) {
        // TrueType text is centred by its first line alone, other text by its widest line.
        const float w = m_bTrueType ? LineWidth(text, s) : StringWidth(text, s, 0);
        x = std::floor(x - w * 0.5f);
    }
    float pen = x;
    for (const char* p = text; *p != '\0'; ++p) {
        const uint8 c = uint8(*p);
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            y += LineHeight(1.0f) * s;
            // Each later line is centred on the caller's x by its own width. For x = 100 and a
            // width of 33, 83.5 is rounded down to 83, which keeps the line's start on a whole
            // pixel.
            pen = centre ? std::floor(callerX - LineWidth(p + 1, s) * 0.5f) : callerX;
            continue;
        }
        emit(context, QuadOf(c, GlyphLeft(pen, c), GlyphTop(y, s, c), s));
        pen += CharAdvance(c) * s;
    }
    return true;
}

void zadFont::DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                         const uint8 bottom[4])
{
    if (!CanDraw(text)) {
        return;
    }
    // The program is bound and the batch checked for a new frame before any quad is added;
    // FinishDraw then draws what was collected.
    BindProgram();
    Render_GetImmediateBatch().CheckNewFrame();
    LayOutString(text, x, y, scale, centre,
                 [this, top, bottom](const GlyphQuad& quad) { AddGlyphQuad(quad, top, bottom); });
    FinishDraw();
}

void zadFont::DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                                 const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                                 const uint8 shadowBottom[4])
{
    if (!m_texture || text == nullptr || text[0] == '\0' || m_texture->m_width <= 0 || m_texture->m_height <= 0) {
        return;
    }
    const float s = (scale <= 0.01f ? 1.0f : scale) * m_scale;
    if (centre) {
        const float length = float(std::strlen(text));
        // The shadow's share of the width is its total offset, truncated and halved. Five
        // characters with dx = 1.5 add 7 * 0.5 = 3.5, so a text 60 wide at x = 200 starts at
        // floor(200 - 31.75) = 168.
        x = std::floor(x - (StringWidth(text, s, 0) + std::trunc(length * dx) * 0.5f) * 0.5f);
    }
    BindProgram();
    Render_GetImmediateBatch().CheckNewFrame();

    const float startX = x;
    float pen = x;
    for (const char* p = text; *p != '\0'; ++p) {
        const uint8 c = uint8(*p);
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            y += LineHeight(1.0f) * s;
            // Later lines return to the start of the first and are not centred one by one as in
            // LayOutString.
            pen = startX;
            continue;
        }
        const float gx = GlyphLeft(pen, c);
        const float gy = GlyphTop(y, s, c);
        // The shadow is added first, because quads are drawn in the order they were added and the
        // glyph has to cover it.
        AddGlyphQuad(QuadOf(c, gx + dx, gy + dy, s), shadowTop, shadowBottom);
        AddGlyphQuad(QuadOf(c, gx, gy, s), top, bottom);
        // The offset dx also widens the step to the next character: an advance of 8 with dx = 1
        // and s = 2 moves the pen by 18.
        pen += (CharAdvance(c) + dx) * s;
    }
    FinishDraw();
}

void zadFont::DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                                 const uint8 top[4], const uint8 bottom[4])
{
    if (!m_bLoaded) {
        return;
    }
    // Black with the alpha of the text's top colour, so the shadow fades together with the text.
    const uint8 shadow[4] = {0, 0, 0, top[3]};
    DrawStringShadowed(text, x, y, scale, centre, dx, dy, top, bottom, shadow, shadow);
}
