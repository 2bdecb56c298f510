// The vertex-normal tool's reading of level geometry over arbitrary bytes: counts past the data,
// indices outside a cell's vertices and values that are not finite are refused; what reads gets
// its normals and VNL bytes. Nothing is written anywhere.
#include "targetSetup.h"
#include "tools/vnlTool.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    zadVNLLevel level;
    zadStr error;
    if (VNL_ReadGeometry(data, size, level, error)) {
        VNL_ComputeNormals(level, false);
        zadArray<uint8> bytes;
        VNL_Write(level, bytes);
    }
    return 0;
}
