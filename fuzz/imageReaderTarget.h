// The body of the image-reader fuzz targets: one reader of zadImage over arbitrary bytes.
// Whatever the file says about its sizes, offsets and palette, the reader never reads outside
// the bytes, never ends the process, and either refuses the file with no pixels left or gives a
// picture whose storage matches its sizes.
#pragma once

#include "platform/platformApp.h"
#include "renderer/image.h"
#include "targetSetup.h"

#include <cstdint>

namespace fuzzImage {

inline int Run(const uint8_t* data, size_t size, const char* path, bool (zadImage::*read)(const uint8*, uint64))
{
    // Refusals are expected; they are not printed.
    static fuzzSetup::QuietApp sQuiet;
    if (size > (1 << 22)) {
        return 0;
    }
    zadPlatform::cApp = &sQuiet;
    zadImage image;
    image.SetPath(path);
    if ((image.*read)(data, size)) {
        if (image.m_pData == nullptr || image.m_bAlpha != 1 || image.m_pictureWidth <= 0 ||
            image.m_pictureHeight <= 0 || image.m_pictureWidth > image.m_width ||
            image.m_pictureHeight > image.m_height ||
            image.GetDataLength() != uint64(image.m_width) * uint64(image.m_height) * 4) {
            __builtin_trap();
        }
        // Touch the whole storage.
        volatile uint8 sum = 0;
        for (uint64 i = 0; i < image.GetDataLength(); i += 61) {
            sum = uint8(sum + image.m_pData[i]);
        }
    } else if (image.m_pData != nullptr) {
        __builtin_trap();
    }
    return 0;
}

} // namespace fuzzImage
