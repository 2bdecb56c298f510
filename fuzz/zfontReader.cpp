// The ".zfont" bitmap font reader over arbitrary text: whatever the definition says (glyph
// indices, numbers, unclosed strings, stray symbols), the reader never writes outside the glyph
// table and never ends the process; a refused definition leaves the font unloaded. The texture
// manager is left out (no texture is looked up), so nothing outside the process is touched.
#include "renderer/renderFont.h"
#include "renderer/texture.h"
#include "targetSetup.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    // Refusals are expected; the lexer's own complaints become exceptions, as they are on the
    // game thread, where fonts load.
    fuzzSetup::QuietParsing();
    zadRender::cTextureManager = nullptr;

    zadFont font;
    const bool loaded = font.ParseZFont("fonts/fuzz.zfont", reinterpret_cast<const char*>(data), size);
    if (loaded != font.m_bLoaded) {
        __builtin_trap();
    }
    // Measure every byte value once.
    char text[257];
    for (int i = 0; i < 256; ++i) {
        text[i] = char(i == 0 ? ' ' : i);
    }
    text[256] = '\0';
    volatile float width = font.StringWidth(text, 1.0f, 0) + font.StringHeight(text, 1.0f);
    (void)width;
    zadStr wrapped("one two three four five six");
    font.WrapString(wrapped, 0.0f, 0.0f, 40.0f, 30.0f, 1.0f);
    return 0;
}
