// The four deferred-decal textures for tests and benchmarks that draw decals: each one dark red
// (255, 60, 60) on every pixel of an 8 x 8 picture, so that a decal multiplies the surfaces under
// it by that colour wherever its box holds them.
#pragma once

#include "support/imageHelpers.h"
#include "support/memoryPak.h"

#include "game/model/deferredDecals.h"
#include "renderer/texture.h"

#include <string>

namespace zadTest {

// The bytes of the dark red picture as a PNG file.
inline std::string DarkRedDecalPNG()
{
    zadImage image;
    image.m_width = image.m_pictureWidth = 8;
    image.m_height = image.m_pictureHeight = 8;
    image.Allocate();
    const size_t bytes = size_t(image.GetDataLength());
    const size_t step = bytes / 64; // the bytes of a pixel
    uint8* data = static_cast<uint8*>(image.m_pData);
    for (size_t i = 0; i < bytes; i += step) {
        for (size_t c = 0; c < step; ++c) {
            data[i + c] = c == 0 || c == 3 ? 255 : 60;
        }
    }
    return PNGBytes(image);
}

// Adds the picture to the package under each decal texture's path and makes the textures on the
// device; false when the engine has no texture at an index.
inline bool InstallDarkRedDecalTextures(MemoryPak& pak)
{
    const std::string png = DarkRedDecalPNG();
    for (int32 i = 0; i < kDeferredDecalTextures; ++i) {
        zadGlobalTexture* texture = DeferredDecal_GetTexture(i);
        if (texture == nullptr) {
            return false;
        }
        pak.Add(texture->GetPath(), png);
        texture->OnRHIInit();
    }
    return true;
}

} // namespace zadTest
