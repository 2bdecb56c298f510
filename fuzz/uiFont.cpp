// A font loaded from memory by the UI toolkit (FreeType) from arbitrary bytes: refused, or
// measured and rendered, never a crash.
#include "ui/toolkit/agGui.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void FreeCopy(void* data)
{
    std::free(data);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool sUp = AG_InitCore(nullptr, 0) == 0 && AG_TextInit() == 0;
    if (!sUp || size == 0) {
        return 0;
    }
    // The font keeps its bytes; it gets a copy of its own.
    void* copy = std::malloc(size);
    std::memcpy(copy, data, size);
    AG_Font* font = AG_FontFromMemory("fuzz", 16, 0, copy, size, FreeCopy);
    if (font != nullptr) {
        int w = 0;
        int h = 0;
        AG_TextSizeFont(font, "Ag\xc3\xa9 1", &w, &h);
        AG_Surface* su = AG_TextRenderFont(font, "Ag\xc3\xa9 1", AG_Color{255, 255, 255, 255});
        AG_SurfaceFree(su);
        AG_FontRelease(font);
    }
    return 0;
}
