// Pictures for the renderer's tests that load images from a package: the bytes of a real PNG file
// written by the engine's own image writer, as the package would hold it.
#pragma once

#include "renderer/image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zadTest {

// The bytes of a PNG file of the image, written by the engine's image writer.
inline std::string PNGBytes(zadImage& image)
{
    char* buffer = nullptr;
    size_t length = 0;
    FILE* file = open_memstream(&buffer, &length);
    image.WritePNG(file, png_create_write_struct("1.6.12", nullptr, nullptr, nullptr));
    std::fclose(file);
    std::string bytes(buffer, length);
    std::free(buffer);
    return bytes;
}

// A PNG file of width x height opaque pixels whose channels all hold value.
inline std::string FlatPNG(int32 width, int32 height, uint8 value)
{
    zadImage image;
    image.m_width = image.m_pictureWidth = width;
    image.m_height = image.m_pictureHeight = height;
    image.Allocate();
    std::memset(image.m_pData, value, image.GetDataLength());
    return PNGBytes(image);
}

} // namespace zadTest
