// zadImage: the renderer's CPU-side picture, a block of 8-bit RGB or RGBA pixels with its sizes.
// It is read from TGA, BMP and PNG files of the package file system (LoadFromFile), built from
// RGBA pixels, captured from the screen or a render target, and written out as PNG, JPEG (the
// screenshot and bug-report commands) or TGA. Textures are made from images, the TrueType font
// loader packs its glyphs into one (PackRect, BlitPixels), and the content tools build sheets
// with Blit.
//
// Storage: TGA and BMP pictures and images built from a size or from pixels get power-of-two
// storage with the picture in the top-left corner (row 0 is the picture's top row) and zeros
// elsewhere; PNG pictures and captures keep their own sizes.
//
// Images come from packages and mods: the readers check every size, offset and palette index
// against the file before reading, bound the picture's size before allocating, and refuse what
// they cannot read with a warning naming the file; a refused image holds no pixels (the texture
// manager then uses "_default"), and the run goes on.
#pragma once

#include "framework/types.h"

#include <cstdio>

struct png_struct_def;
class zadBufferStream;
class zadRHIRenderTarget;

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
    // RGBA pixels (four bytes each, rows of width pixels) copied into the top-left corner of
    // power-of-two storage.
    zadImage(const uint8* pixels, int32 width, int32 height);
    ~zadImage();

    // Frees the old pixels and makes zeroed storage of m_width x m_height x (4 or 3) bytes.
    void Allocate();
    // Picture and storage sizes = the window's, RGBA, then the current viewport read through the
    // rendering state.
    void CaptureScreen();
    // Picture and storage sizes = the render target's, RGBA, then the attachment read back.
    void CaptureRenderTarget(zadRHIRenderTarget* target, int32 attachment);
    // The fourth byte of every storage pixel becomes 255 (RGBA images).
    void SetOpaque();

    // Reads the file through the package file system and decodes it by its extension (.tga,
    // .bmp, .png in any case). A missing or empty file leaves the image as it was and gives
    // false without a message. An unknown extension or a file the reader refuses empties the
    // pixel array, prints a warning with the reason, and gives false. True when a picture was
    // read.
    bool LoadFromFile(const char* path);
    // The readers over a file's bytes (m_path names the file in their messages). True when a
    // picture was read; otherwise the pixel array is empty and a warning says why.
    bool ReadTGA(const uint8* data, uint64 size);
    bool ReadBMP(const uint8* data, uint64 size);
    // Every PNG kind (grey, grey + alpha, paletted, RGB, RGBA, 16-bit channels, interlaced)
    // becomes 8-bit RGBA of the PNG's own size.
    bool ReadPNG(const uint8* data, uint64 size);
    // Sets m_path (cut at 511 bytes).
    void SetPath(const char* path);
    const char* GetPath() const { return m_path; }

    // Writes the storage as an 8-bit PNG (RGBA or RGB), last storage row first. The caller made
    // the libpng write structure (which this call destroys) and closes the file. False when the
    // library refused the image or the file could not be written (the file is then abandoned).
    bool WritePNG(FILE* file, png_struct_def* png);
    // Writes the storage as a baseline RGB JPEG at quality 90, last storage row first; alpha is
    // dropped. A library error is printed as a warning, abandons the file and gives false.
    bool WriteJPEG(FILE* file);
    // Writes the picture (the top-left m_pictureWidth x m_pictureHeight of the storage) as an
    // uncompressed true-colour TGA, 32 bits with alpha, else 24, storage row 0 first (descriptor
    // 8: the file is read back bottom-up, so the picture comes out upside down).
    void WriteTGA(zadBufferStream& stream);

    // Copies a width x height rectangle of src (from column srcX, storage row srcY down) to
    // column dstX, storage row m_height - 1 - dstY up (dstY counts rows from the bottom). With
    // alpha, only destination pixels whose alpha is 0 are written. Callers keep both rectangles
    // inside the storage.
    void Blit(const zadImage& src, int32 dstX, int32 dstY, int32 srcX, int32 srcY, int32 width, int32 height);
    // The same from width x height tightly packed RGBA pixels.
    void BlitPixels(const uint8* rgba, int32 dstX, int32 dstY, int32 width, int32 height);
    // Places a width x height rectangle with a 4-pixel margin right of and above it by a skyline
    // search over the storage columns; x and y (from the bottom of the storage) of the lowest,
    // then leftmost place. False when it does not fit.
    bool PackRect(int32 width, int32 height, int32& x, int32& y);
    // The same skyline search (the two share the column heights) with y counted from the top of
    // the written picture, for CopyRect: the leftmost of the lowest places, 4 pixels of gap right
    // of and below the rectangle. False when it does not fit.
    bool AllocateRect(int32 width, int32 height, int32& x, int32& y);
    // Copies a width x height rectangle of src (from column srcX, storage row srcY on) to column
    // dstX, row dstY counted from the top of the picture that WritePNG writes (which writes the
    // last storage row first: storage row m_height - 1 - dstY, the rows of Blit). With alpha,
    // destination pixels whose alpha is not 0 are kept, and alpha is written only where the
    // source's is not 0. Callers keep both rectangles inside the storage.
    void CopyRect(const zadImage& src, int32 dstX, int32 dstY, int32 srcX, int32 srcY, int32 width, int32 height);
    // Mirror the storage left to right or top to bottom.
    void FlipHorizontal();
    void FlipVertical();

    uint8* GetData() { return m_pData; }
    const uint8* GetData() const { return m_pData; }
    uint64 GetDataLength() const { return m_dataLength; }
    // Bytes per storage pixel: 4 with alpha, else 3.
    int32 GetBytesPerPixel() const { return m_bAlpha ? 4 : 3; }

    // The pixels, row after row (m_width pixels a row, m_height rows); null with length 0 when
    // the image holds no picture. The heap block is rounded up to 16 bytes.
    uint8* m_pData = nullptr;
    uint64 m_dataLength = 0;
    int32 m_width = 0; // storage sizes
    int32 m_height = 0;
    int32 m_pictureWidth = 0; // the picture as given, in the top-left corner of the storage
    int32 m_pictureHeight = 0;
    int32 m_bAlpha = 1; // 1: R, G, B, A; 0: R, G, B
    // The path last given to LoadFromFile, for the readers' messages.
    char m_path[512] = {};
    // PackRect's filled height of every storage column; empty until the first packing.
    int32* m_pColumnHeights = nullptr;
    uint64 m_columnCount = 0;

    // The largest picture side and pixel count the readers accept.
    static constexpr int32 kMaxSide = 16384;
    static constexpr uint64 kMaxPixels = uint64(1) << 26;

private:
    void FreeData();
    void FreeColumns();
    // The skyline search of PackRect and AllocateRect: x and the skyline height y of the place.
    bool SkylinePlace(int32 width, int32 height, int32& x, int32& y);
    void CopyFrom(const zadImage& other);
    // Prints the reason a file was refused (formatted, naming m_path) and empties the pixels.
    bool Refuse(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    // Sets the picture sizes and power-of-two storage of an RGBA picture and allocates it;
    // false (with a warning) when the picture is empty or too large.
    bool AllocatePicture(int32 width, int32 height);
};

// Scissor to a rectangle {left, top, right, bottom} given relative to the current viewport
// (window pixels, y down): Render_SetScissorRect of it offset by the viewport's origin; nothing
// without a current viewport. Does not switch the scissor test on.
void Render_SetViewportScissor(const float rect[4]);
// Sets the RHI scissor rectangle from a window-pixel rectangle (y down), grown by one pixel on
// each side and turned bottom-up; negative values become 0.
void Render_SetScissorRect(int32 left, int32 top, int32 right, int32 bottom);

// The first power of two p with p == n or n < p; values from 2^29 + 1 up come back unchanged.
int32 NextPowerOfTwo(int32 n);
