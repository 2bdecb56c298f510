// zadImage::ReadTGA over arbitrary bytes (see imageReaderTarget.h for what is checked).
#include "imageReaderTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzImage::Run(data, size, "fuzz.tga", &zadImage::ReadTGA);
}
