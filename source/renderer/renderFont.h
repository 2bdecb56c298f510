// Fonts of the renderer: single-byte text drawn as textured quads through the immediate vertex
// batch (Render_GetImmediateBatch), and the measuring and word-wrapping the HUD, the menus and the
// console use for layout.
//
// A font comes from one of two sources:
//  - a bitmap font definition "fonts/<name>.zfont" (zadFont::GetZFont): a texture of the package
//    file system and a table of glyph rectangles ("mapchar"), read through the preprocessor;
//  - a TrueType file (zadFont::GetTrueTypeFont): every glyph of code page 1252 rasterised through
//    FreeType into one atlas texture, packed with zadImage::PackRect.
// Every font lives in the one table of the global render resource zadFontResources until the
// process ends; the resource rasterises the TrueType fonts again whenever the renderer starts or
// restarts. Text may be drawn with the global program "progs/distanceField" (a sharpened edge over
// the glyph coverage) or with the default program.
//
// Bad font files (fonts come from packages and mods) never end the run: a file that cannot be
// read, a definition with a syntax error or a glyph index outside 0-255, a TrueType file FreeType
// refuses, a face without pixels or one whose atlas would exceed kMaxAtlasSide each print a
// warning naming the file (and the line, for definitions) and leave the font unloaded; an
// unloaded font draws nothing and measures as if it had no glyphs. The atlas is at least as wide
// as the widest glyph; a glyph that still finds no place in it (one larger than kMaxAtlasSide)
// is left out with one warning naming the font and draws as nothing.
//
// Threads: fonts are requested and loaded on the game thread (or the main thread before the game
// runs) and drawn inside render commands on the thread that owns the device. Neither the table
// nor a font is locked.
//
// DrawString, DrawStringShadowed and StringWidth are virtual so that tests and tools can stand in
// for a font; the other operations are plain.
#pragma once

#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "renderer/renderResource.h"

#include <cstddef>
#include <type_traits>

class zadImage;
class zadLexer;

class zadFont {
public:
    // One glyph's rectangle in texture pixels (y counted from the texture's top row) and the
    // vertical offset of its quad in font pixels.
    struct Glyph {
        int32 x = 0;
        int32 y = 0;
        int32 width = 0;
        int32 height = 0;
        int32 yOffset = 0;
    };
    // TrueType metrics of one glyph: bearings in whole pixels, the advance in 26.6 fixed point.
    struct TrueTypeGlyph {
        int32 rows = 0;
        int32 bearingX = 0;
        int32 bearingY = 0;
        int32 advance = 0;
    };

    // The largest atlas side a TrueType font may use (64 MiB of RGBA): larger requests are
    // refused with a message instead of allocating up to 256 MiB.
    static constexpr int32 kMaxAtlasSide = 4096;

    zadFont() = default;
    virtual ~zadFont() = default;
    // Copies everything; the copy holds its own reference to the texture.
    zadFont(const zadFont&) = default;
    zadFont& operator=(const zadFont&) = default;

    // ---- finding and loading --------------------------------------------------------------------

    // The table's font of that name; otherwise a new entry loaded from "fonts/<name>.zfont". An
    // entry whose file could not be read stays in the table, unloaded.
    static zadFont* GetZFont(const char* name);
    // The table's font keyed TrueTypeKey(path, size); otherwise a new one made by the renderer
    // service (zadRenderer::LoadTrueTypeFont, which rasterises the file). The flag and the filter
    // of the first request for a file and size decide them. Never null.
    static zadFont* GetTrueTypeFont(const char* path, float size, bool distanceField, int32 filter);
    // The table's font of that name, else a new loaded one over the texture (filter copied from
    // its device texture); its glyphs are set with SetGlyph.
    static zadFont* CreateFromTexture(const char* name, zadTextureRenderResource* texture, float padWidth, float scale);
    // The path without its last extension followed by "_%f" of the size.
    static zadStr TrueTypeKey(const char* path, float size);

    // Reads a definition file (see the .zfont format in renderFont.cpp). False, with a warning,
    // when the file is missing or refused; the font is then unloaded.
    bool LoadZFont(const char* path);
    // The same over a text already in memory; fileName names it in messages. The texture entry
    // still loads through the texture manager.
    bool ParseZFont(const char* fileName, const char* text, size_t length);
    // Rasterises a TrueType file of the package file system at size pixels into a new atlas
    // texture named after the font key. False, with a warning, when refused.
    bool LoadTrueTypeFont(const char* path, const char* name, double size, bool distanceField, int32 filter);
    // The same over the file's bytes; the atlas image is kept in *atlas when given (tests and
    // benchmarks read it) and the texture is created unless createTexture is false.
    bool RasterizeTrueType(const uint8* data, size_t length, double size, zadImage* atlas, bool createTexture);

    void SetGlyph(uint8 c, const Glyph& glyph) { m_glyphs[c] = glyph; }

    // ---- drawing (the caller's 2-D space, y down; colours are RGBA bytes) ---------------------

    // One glyph's quad: its corners and its rectangle in the texture (0-1).
    struct GlyphQuad {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        float s0 = 0.0f;
        float t0 = 0.0f;
        float s1 = 0.0f;
        float t1 = 0.0f;
    };
    // Lays the text out as DrawString draws it at (x, y), calling emit(quad) for each glyph in
    // order; false, with nothing emitted, when the font draws nothing (not loaded, no texture, no
    // text). Buffers that keep a text's quads (zadTextMesh) and the immediate drawing share it.
    template <class Emit>
    bool LayOutString(const char* text, float x, float y, float scale, bool centre, Emit&& emit)
    {
        return LayOutString(
            text, x, y, scale, centre,
            [](void* context, const GlyphQuad& quad) { (*static_cast<std::remove_reference_t<Emit>*>(context))(quad); },
            &emit);
    }
    bool LayOutString(const char* text, float x, float y, float scale, bool centre,
                      void (*emit)(void* context, const GlyphQuad& quad), void* context);

    virtual void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                            const uint8 bottom[4]);
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 rgba[4])
    {
        DrawString(text, x, y, scale, centre, rgba, rgba);
    }
    virtual void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                                    const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                                    const uint8 shadowBottom[4]);
    // Shadows in black with the top colour's alpha; nothing unless the font is loaded.
    void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                            const uint8 top[4], const uint8 bottom[4]);

    // ---- measuring (s is applied as given) ---------------------------------------------------------

    // Width of the widest line of the first count bytes (all when count <= 0).
    virtual float StringWidth(const char* text, float s, int32 count);
    // Width of the text before its first '\n'.
    float LineWidth(const char* text, float s);
    float StringHeight(const char* text, float s);
    float LineHeight(float s);
    // Unscaled advance of one byte.
    float CharAdvance(uint8 c);
    // Breaks text at spaces so that it fits from x to right, then drops whole last lines until it
    // fits from y to bottom.
    void WrapString(zadStr& text, float x, float y, float right, float bottom, float scale);

    // The glyph of a byte as TrueType looks it up: the code page 1252 code point.
    static uint32 CodePoint(uint8 c);

    Glyph m_glyphs[256];
    bool m_bLoaded = false;
    bool m_bNoDistanceField = false;
    bool m_bTrueType = false;
    float m_padWidth = 0.0f;
    float m_scale = 1.0f;
    float m_lineHeight = 0.0f;
    zadTextureRef m_texture;
    int32 m_filter = RTF_NEAREST;
    int32 m_height = 0;
    int32 m_underlineThickness = 0;
    double m_size = 0.0;
    TrueTypeGlyph m_trueTypeGlyphs[256];
    zadStr m_path;
    zadStr m_name;

private:
    void ResetForLoad();
    bool ParseEntries(zadLexer* lexer, const char* fileName);
    // Binds the distance-field or the default program for drawing.
    void BindProgram();
    void FinishDraw();
    // Whether the text draws anything: a loaded font with a texture and a text that is not empty.
    bool CanDraw(const char* text) const;
    float GlyphLeft(float pen, uint8 c) const;
    float GlyphTop(float y, float s, uint8 c) const;
    // Glyph c's quad with its top left corner at (gx, gy), at scale s.
    GlyphQuad QuadOf(uint8 c, float gx, float gy, float s) const;
    void AddGlyphQuad(const GlyphQuad& quad, const uint8 top[4], const uint8 bottom[4]);
};

// The table of every font, a global render resource made on first use and kept until the process
// ends (fonts are handed out as plain pointers and never removed). OnRHIInit rasterises the
// TrueType fonts again for the new device; definition fonts keep their file textures, which the
// texture manager reloads.
class zadFontResources : public zadRenderResource {
public:
    typedef zadHashTable<zadStr, zadFont*> Table;

    void OnRHIInit() override;

    zadFont* Find(const char* name);
    // Takes ownership of font and enters it under name (a name already present keeps its font;
    // the new one is then deleted and the present one returned).
    zadFont* Add(const char* name, zadFont* font);

    Table m_fonts;
};

// The global font table.
zadFontResources& Render_GetFontResources();
// The distance-field program "progs/distanceField".
zadShader& Render_GetDistanceFieldShader();
