// RGBA pictures written as PNG files (libpng's simplified writer), for tests and benchmarks that
// keep what they drew for a look or as a golden. Pixels are handed over top row first: a read-back
// of a device whose origin is bottom left is turned over with FlipRows first.
//
//     WriteRGBAPng(path, FlipRows(readBack, width, height), width, height);
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zadTest {

// The rows of a width x height RGBA picture in the opposite order (the last row first).
inline std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& pixels, int width, int height)
{
    std::vector<uint8_t> out(pixels.size());
    const size_t row = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(&out[size_t(y) * row], &pixels[size_t(height - 1 - y) * row], row);
    }
    return out;
}

// Writes a width x height RGBA picture, top row first, as an 8-bit RGBA PNG file; false when the
// file could not be written.
inline bool WriteRGBAPng(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

} // namespace zadTest
