// zadImage: the renderer's CPU-side picture, a block of 8-bit RGB or RGBA pixels with its sizes.
// The engine's screenshot and bug-report commands capture the screen into one and write it out
// as PNG or JPEG.
#pragma once

#include "framework/types.h"

#include <cstdio>

struct png_struct_def;

class zadImage {
public:
    // Empty, all sizes 0, RGBA.
    zadImage();
    // Picture sizes as given, storage sizes the next powers of two, RGBA, zeroed storage.
    zadImage(int32 width, int32 height);
    // Deep copy of the pixels and the size and format fields.
    zadImage(const zadImage& other);
    // Takes the pixels and the size and format fields; other is left without pixels.
    zadImage(zadImage&& other) noexcept;
    // Copy assignment; nothing when assigned to itself.
    zadImage& operator=(const zadImage& other);
    ~zadImage();

    // Frees the old pixels and makes zeroed storage of m_width x m_height x (4 or 3) bytes.
    void Allocate();
    // Picture and storage sizes = the window's, RGBA, then the current viewport read through the
    // rendering state.
    void CaptureScreen();
    // The fourth byte of every storage pixel becomes 255 (RGBA images).
    void SetOpaque();

    // Writes the storage as an 8-bit PNG (RGBA or RGB), last storage row first. The caller made
    // the libpng write structure (which this call destroys) and closes the file. False when the
    // library refused the image or the file could not be written (the file is then abandoned).
    bool WritePNG(FILE* file, png_struct_def* png);
    // Writes the storage as a baseline RGB JPEG at quality 90, last storage row first; alpha is
    // dropped. A library error is printed as a warning, abandons the file and gives false.
    bool WriteJPEG(FILE* file);

    uint8* GetData() { return m_pData; }
    const uint8* GetData() const { return m_pData; }
    uint64 GetDataLength() const { return m_dataLength; }
    // Bytes per storage pixel: 4 with alpha, else 3.
    int32 GetBytesPerPixel() const { return m_bAlpha ? 4 : 3; }

    // The pixels, row after row (m_width pixels a row, m_height rows); null with length 0 when
    // the image holds no picture. The heap block is rounded up to 16 bytes.
    uint8* m_pData = nullptr;
    uint64 m_dataLength = 0;
    int32 m_width = 0;          // storage sizes
    int32 m_height = 0;
    int32 m_pictureWidth = 0;   // the picture as given, in the top-left corner of the storage
    int32 m_pictureHeight = 0;
    int32 m_bAlpha = 1;         // 1: R, G, B, A; 0: R, G, B

private:
    void FreeData();
    void CopyFrom(const zadImage& other);
};

// The first power of two p with p == n or n < p; values from 2^29 + 1 up come back unchanged.
int32 NextPowerOfTwo(int32 n);
