// The UI toolkit's BMP reader over arbitrary bytes: a surface or null, never a crash, and a
// surface's pixels lie within what it allocated.
#include "ui/toolkit/agGui.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AG_DataSource* ds = AG_OpenConstCore(data, size);
    AG_Surface* su = AG_ReadSurfaceFromBMP(ds);
    AG_CloseDataSource(ds);
    if (su != nullptr) {
        // Touch the last pixel: the surface is as large as it says.
        volatile Uint32 last = AG_GetPixel(su, su->w - 1, su->h - 1);
        (void)last;
        AG_SurfaceFree(su);
    }
    return 0;
}
