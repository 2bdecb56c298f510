// The sprite tool's offset-file reader over arbitrary bytes: counts past the data are refused,
// placements of frames that do not exist and frames of no size or outside the texture are
// skipped with a warning; what reads is packed into a sheet from a fixed texture, never reading
// or writing outside either image. Nothing is written anywhere.
#include "renderer/image.h"
#include "targetSetup.h"
#include "tools/spriteTool.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    static zadImage sTexture(64, 32);
    zadOffFile off;
    zadStr error;
    if (OffFile_Read(data, size, off, error)) {
        zadStr path;
        (void)OffFile_TexturePath(off.texture, path);
        zadImage sheet(256, 256);
        zadStr list;
        Sprite_PackSheet("fuzz.off", off, sTexture, sheet, list);
    }
    return 0;
}
