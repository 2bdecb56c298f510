// zadImage: storage, the TGA, BMP and PNG readers, captures, the PNG, JPEG and TGA writers,
// blits, rectangle packing and flips.
#include "renderer/image.h"

#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/bufferStream.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"

#include <bit>
#include <cstdarg>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

extern "C" {
#include <jpeglib.h>
}

// Returns the smallest power of two that is at least n: 5 gives 8 and 8 stays 8. Zero and negative
// values give 1, because the first p is already larger. The loop stops below 2^30 so that p never
// overflows; n from 2^30 up comes back unchanged.
int32 NextPowerOfTwo(int32 n)
{
    for (int32 p = 1; p < (1 << 30); p <<= 1) {
        if (p == n || n < p) {
            return p;
        }
    }
    return n;
}

zadImage::zadImage() = default;

// Keeps two sizes: the picture as asked for, and the storage rounded up to powers of two. A 5 x 3
// picture lives in an 8 x 4 buffer, and the extra columns and rows stay at the zeros Allocate
// gives them.
zadImage::zadImage(int32 width, int32 height)
{
    m_pictureWidth = width;
    m_pictureHeight = height;
    m_width = NextPowerOfTwo(width);
    m_height = NextPowerOfTwo(height);
    m_bAlpha = 1;
    Allocate();
}

zadImage::zadImage(const uint8* pixels, int32 width, int32 height) : zadImage(width, height)
{
    // Without usable source pixels the image stays as the delegated constructor made it: allocated
    // and zero-filled.
    if (pixels == nullptr || m_pData == nullptr || width <= 0 || height <= 0) {
        return;
    }
    // With no padding columns the source rows are contiguous in storage too, so one copy does.
    // Rows added by rounding the height come after them and stay zero.
    if (m_width == width) {
        std::memcpy(m_pData, pixels, uint64(width) * uint64(height) * 4);
        return;
    }
    // Source rows are tightly packed while storage rows are m_width pixels apart, so each goes
    // separately. For width 5, 20 bytes are copied to every 32-byte storage row.
    for (int32 row = 0; row < height; ++row) {
        std::memcpy(m_pData + uint64(row) * uint64(m_width) * 4, pixels + uint64(row) * uint64(width) * 4,
                    uint64(width) * 4);
    }
}

zadImage::zadImage(const zadImage& other)
{
    CopyFrom(other);
}

// Takes over both heap blocks and clears the source's pointers and counts, so its destructor frees
// nothing. The source keeps its sizes, but its m_dataLength of 0 marks it as having no pixels.
zadImage::zadImage(zadImage&& other) noexcept
{
    m_pData = other.m_pData;
    m_dataLength = other.m_dataLength;
    m_width = other.m_width;
    m_height = other.m_height;
    m_pictureWidth = other.m_pictureWidth;
    m_pictureHeight = other.m_pictureHeight;
    m_bAlpha = other.m_bAlpha;
    m_pColumnHeights = other.m_pColumnHeights;
    m_columnCount = other.m_columnCount;
    other.m_pData = nullptr;
    other.m_dataLength = 0;
    other.m_pColumnHeights = nullptr;
    other.m_columnCount = 0;
}

zadImage& zadImage::operator=(const zadImage& other)
{
    // CopyFrom frees this image's pixels before it reads the other's, so assigning an image to
    // itself must stop here.
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

zadImage::~zadImage()
{
    FreeData();
    FreeColumns();
}

// Dropping the column heights also resets the packing: with a count of 0, SkylinePlace makes a
// new, all-zero skyline on its next call.
void zadImage::FreeColumns()
{
    std::free(m_pColumnHeights);
    m_pColumnHeights = nullptr;
    m_columnCount = 0;
}

// Pointer and length are cleared together, because other methods take m_dataLength == 0 to mean
// that there are no pixels. The sizes are left as they were.
void zadImage::FreeData()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_dataLength = 0;
}

// Deep copy of pixels, sizes and packing state. The old blocks are freed first, so other must not
// be this image.
void zadImage::CopyFrom(const zadImage& other)
{
    FreeData();
    if (other.m_dataLength != 0) {
        // Blocks are rounded up to 16 bytes, as in Allocate, while m_dataLength keeps the exact
        // size. For 100 bytes the block is 112, and the last 12 are zeroed below.
        uint64 block = (other.m_dataLength + 15) & ~uint64(15);
        m_pData = static_cast<uint8*>(std::malloc(block));
        if (m_pData == nullptr) {
            zadPlatform::cApp->Error("zadImage: failed on allocation of %llu bytes",
                                     static_cast<unsigned long long>(block));
        }
        std::memcpy(m_pData, other.m_pData, other.m_dataLength);
        std::memset(m_pData + other.m_dataLength, 0, block - other.m_dataLength);
        m_dataLength = other.m_dataLength;
    }
    m_width = other.m_width;
    m_height = other.m_height;
    m_pictureWidth = other.m_pictureWidth;
    m_pictureHeight = other.m_pictureHeight;
    m_bAlpha = other.m_bAlpha;
    FreeColumns();
    // The skyline travels with the pixels, so a copy of a partly packed image goes on packing
    // around the rectangles already placed.
    if (other.m_columnCount != 0) {
        m_pColumnHeights = static_cast<int32*>(std::malloc(other.m_columnCount * sizeof(int32)));
        if (m_pColumnHeights == nullptr) {
            zadPlatform::cApp->Error("zadImage: failed on allocation of %llu column heights",
                                     static_cast<unsigned long long>(other.m_columnCount));
        }
        std::memcpy(m_pColumnHeights, other.m_pColumnHeights, other.m_columnCount * sizeof(int32));
        m_columnCount = other.m_columnCount;
    }
}

// Replaces the pixels with a zeroed buffer for the current m_width, m_height and pixel format,
// which must therefore be set before the call. A size that is not positive leaves the image
// without data.
void zadImage::Allocate()
{
    FreeData();
    if (m_width <= 0 || m_height <= 0) {
        return;
    }
    // The factors are widened before multiplying, so the product is not formed in 32 bits.
    uint64 length = uint64(m_width) * uint64(m_height) * uint64(GetBytesPerPixel());
    uint64 block = (length + 15) & ~uint64(15);
    // calloc matters here: padding outside the picture must be zero, and zero alpha is what lets
    // BlitPixel write into a fresh image.
    m_pData = static_cast<uint8*>(std::calloc(1, block));
    if (m_pData == nullptr) {
        zadPlatform::cApp->Error("zadImage::Allocate: failed on allocation of %llu bytes",
                                 static_cast<unsigned long long>(block));
    }
    m_dataLength = length;
}

void zadImage::CaptureScreen()
{
    // A capture stores exactly the window size without rounding to powers of two, so rows have no
    // padding.
    m_pictureWidth = m_width = zadPlatform::cApp->m_width;
    m_pictureHeight = m_height = zadPlatform::cApp->m_height;
    m_bAlpha = 1;
    Allocate();
    if (zadRHI::cState != nullptr && m_pData != nullptr) {
        // ReadPixels gets the address of a local copy, so a change to that pointer would not reach
        // m_pData, which this image must later free.
        void* data = m_pData;
        zadRHI::cState->ReadPixels(&data);
    }
}

void zadImage::SetOpaque()
{
    if (!m_bAlpha) {
        return;
    }
    // Alpha is the fourth byte of each pixel, hence offsets 3, 7, 11 and so on. Padding pixels
    // become opaque too.
    for (uint64 i = 3; i < m_dataLength; i += 4) {
        m_pData[i] = 255;
    }
}

// ---------------------------------------------------------------------------------------------
// PNG

bool zadImage::WritePNG(FILE* file, png_struct_def* png)
{
    // This method takes over png: each path destroys the write structure, so the caller must not
    // use its own pointer to it afterwards. The file is not closed here.
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        zadPlatform::cApp->Error("Failed creating PNG info_ptr");
    }

    // The caller gives the write structure no error callback, so libpng reports a failure (a
    // file that cannot be written, sizes it refuses) by jumping here; the file is abandoned.
    if (setjmp(png_jmpbuf(png))) {
        // Frees the write and info structures together; the jump can come from any libpng call
        // below, after which neither is of further use.
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_init_io(png, file);
    // The file gets the storage size, padding included, so a 5 x 3 picture held in 8 x 4 is
    // written as 8 x 4. WriteTGA, in contrast, writes only the picture part.
    png_set_IHDR(png, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
                 m_bAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    const uint64 rowBytes = uint64(m_width) * uint64(GetBytesPerPixel());
    // PNG stores the top row first, so starting at the last storage row makes storage row 0 the
    // bottom of the written picture. Blit counts its destination rows to match this.
    for (int32 row = m_height - 1; row >= 0; --row) {
        png_write_row(png, m_pData + uint64(row) * rowBytes);
    }

    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace {

// The library's standard error manager with the jump point of the writer that owns it.
struct zadJpegErrorManager {
    // Must stay the first member: the library hands back a pointer to base, and JpegErrorExit
    // casts it to the whole struct to reach jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Library messages go to the warning print.
void JpegOutputMessage(j_common_ptr cinfo)
{
    // format_message writes up to JMSG_LENGTH_MAX characters and is given no length, so the buffer
    // must have this size.
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    zadPlatform::cApp->Warning("%s\n", buffer);
}

// A fatal library error: print it and jump back into the writer.
void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    // The library requires error_exit not to return. Its standard handler ends the process; the
    // jump makes WriteJPEG clean up and return false instead.
    std::longjmp(reinterpret_cast<zadJpegErrorManager*>(cinfo->err)->jump, 1);
}

} // namespace

bool zadImage::WriteJPEG(FILE* file)
{
    // Nothing with a destructor lives in this function: a library error leaves it by longjmp.
    const int32 width = m_width > 0 ? m_width : 0;
    // Allocated before setjmp and never reassigned, so the pointer still holds its value after a
    // jump and can be freed there. The extra byte keeps the request above zero for an empty image.
    JSAMPLE* const rowBuffer = static_cast<JSAMPLE*>(std::malloc(uint64(width) * 3 + 1));
    if (rowBuffer == nullptr) {
        zadPlatform::cApp->Error("zadImage::WriteJPEG: failed on allocation of %llu bytes",
                                 static_cast<unsigned long long>(uint64(width) * 3 + 1));
    }

    jpeg_compress_struct cinfo;
    zadJpegErrorManager error;
    // jpeg_std_error fills in all the standard handlers, so the two replacements have to be set
    // after it. It also has to come before jpeg_create_compress, which may already report errors.
    cinfo.err = jpeg_std_error(&error.base);
    error.base.output_message = JpegOutputMessage;
    error.base.error_exit = JpegErrorExit;
    // The jump point must be set before the first library call that can fail. A later error
    // arrives here with a nonzero value, and the compressor and the row buffer are released.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(rowBuffer);
        return false;
    }

    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);

    // A zero width or height is passed on as it is: the library refuses an empty image through
    // error_exit, which ends in a false result.
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(m_height > 0 ? m_height : 0);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so in_color_space must be set first;
    // jpeg_set_quality then replaces the default quantisation tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);

    jpeg_start_compress(&cinfo, TRUE);

    // Storage may hold three or four bytes per pixel but the compressor is told three, so each row
    // is repacked and any alpha dropped.
    const int32 stride = GetBytesPerPixel();
    const uint64 rowBytes = uint64(width) * uint64(stride);
    // Last storage row first, the same orientation as WritePNG.
    for (int32 row = m_height - 1; row >= 0; --row) {
        const uint8* src = m_pData + uint64(row) * rowBytes;
        JSAMPLE* dst = rowBuffer;
        for (int32 x = 0; x < width; ++x, src += stride, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        JSAMPROW rows[1] = {rowBuffer};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }

    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(rowBuffer);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Builds a little-endian value byte by byte, so it works at any alignment and on any host: bytes
// 0x34, 0x12 give 0x1234. Signed header fields are cast by the readers.
uint32 Read16(const uint8* p)
{
    return uint32(p[0]) | (uint32(p[1]) << 8);
}

uint32 Read32(const uint8* p)
{
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

// The extension after the last '.' of the file name (not of a folder), or "".
const char* Extension(const char* path)
{
    // A separator forgets any dot seen before it, so "maps.old/sky" has no extension, while
    // "maps/sky.TGA" gives "TGA".
    const char* dot = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '.') {
            dot = p;
        } else if (*p == '/' || *p == '\\') {
            dot = nullptr;
        }
    }
    return dot != nullptr ? dot + 1 : "";
}

// Equality without regard to case, for ASCII letters only; other bytes must match exactly.
bool SameText(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char ca = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        char cb = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (ca != cb) {
            return false;
        }
    }
    // The loop ends when either string does, so both must be at their terminator: "png" and "pngx"
    // differ here.
    return *a == *b;
}

} // namespace

// Keeps the name for the readers' messages. A null path becomes an empty string and a long one is
// cut to fit m_path.
void zadImage::SetPath(const char* path)
{
    std::snprintf(m_path, sizeof(m_path), "%s", path != nullptr ? path : "");
}

// Common failure exit of the readers: prints the message, frees any pixels, partly filled ones
// included, and returns false so that a reader can return the call directly.
bool zadImage::Refuse(const char* fmt, ...)
{
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    const size_t length = std::strlen(message);
    // Some callers end their format with a newline and others do not, so one is added only when it
    // is missing. The finished text is printed through "%s", so a percent sign in a path is not
    // taken as a format.
    zadPlatform::cApp->Warning(length > 0 && message[length - 1] == '\n' ? "%s" : "%s\n", message);
    FreeData();
    return false;
}

// Sets up RGBA storage for the readers that round to powers of two. The pixel limit applies to the
// rounded size: 1025 x 1025 counts as 2048 x 2048. The sign and side checks come first, so only
// positive, bounded sides are rounded and multiplied.
bool zadImage::AllocatePicture(int32 width, int32 height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        uint64(NextPowerOfTwo(width)) * uint64(NextPowerOfTwo(height)) > kMaxPixels) {
        return Refuse("%s has a picture size that cannot be used (%i x %i)", m_path, width, height);
    }
    m_pictureWidth = width;
    m_pictureHeight = height;
    m_width = NextPowerOfTwo(width);
    m_height = NextPowerOfTwo(height);
    m_bAlpha = 1;
    Allocate();
    return true;
}

// Reads the whole file into a temporary block and picks a reader by extension, not by content. A
// file that cannot be read leaves earlier pixels in place, while an unknown extension or a refused
// file frees them, so callers should go by the result.
bool zadImage::LoadFromFile(const char* path)
{
    SetPath(path);
    if (path == nullptr || zad::cPakFile == nullptr) {
        return false;
    }
    void* file = nullptr;
    const int64 size = zad::cPakFile->ReadFile(path, &file, &zadTaggedMemory::StaticHeap, kPakFileMaxImage);
    if (file == nullptr || size <= 0) {
        // A block may come back even with a size that is not usable, and it still has to be freed.
        if (file != nullptr) {
            ZAD_FREE(file);
        }
        return false;
    }
    const uint8* bytes = static_cast<const uint8*>(file);
    const char* extension = Extension(path);
    bool ok = false;
    if (SameText(extension, "tga")) {
        ok = ReadTGA(bytes, uint64(size));
    } else if (SameText(extension, "bmp")) {
        ok = ReadBMP(bytes, uint64(size));
    } else if (SameText(extension, "png")) {
        ok = ReadPNG(bytes, uint64(size));
    } else {
        FreeData();
        zadPlatform::cApp->Warning("zadImage::LoadFromFile(%s) - Unknown file format\n", m_path);
    }
    // The readers copy what they need into the image and keep no pointer into the file, so the
    // block can go whatever the result.
    ZAD_FREE(file);
    return ok;
}

// ---- rows of the uncompressed readers ------------------------------------------------------

namespace {

// count file pixels B, G, R, A to R, G, B, A. One pixel at a time as a 32-bit word (red and blue
// trade places), which the compiler turns into vector code.
void RowFromBGRA(uint8* dst, const uint8* src, int64 count)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (int64 j = 0; j < count; ++j) {
            uint32 v;
            // memcpy instead of a cast, because pixel data may start at any byte offset in the
            // file.
            std::memcpy(&v, src + j * 4, 4);
            // Green and alpha stay while red and blue swap. File bytes 11 22 33 44 load as
            // 0x44332211 and become 0x44112233, stored as 33 22 11 44.
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(dst + j * 4, &v, 4);
        }
    } else {
        for (int64 j = 0; j < count; ++j, dst += 4, src += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
    }
}

// count file pixels B, G, R to R, G, B, 255.
void RowFromBGR(uint8* dst, const uint8* src, int64 count)
{
    for (int64 j = 0; j < count; ++j, dst += 4, src += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
}

// count true-colour file pixels of 32 bits (B, G, R, A) or 24 bits (B, G, R) to R, G, B, A.
void RowFromTrueColor(uint8* dst, const uint8* src, int64 count, uint32 bits)
{
    if (bits == 32) {
        RowFromBGRA(dst, src, count);
    } else {
        RowFromBGR(dst, src, count);
    }
}

// The picture row that the k-th stored row of a file fills: files store rows from the bottom
// unless topDown.
uint8* PictureRow(uint8* picture, int32 width, int64 height, int64 k, bool topDown)
{
    // For height 3 in a bottom-first file, k = 0 fills row 2, so storage row 0 always gets the
    // picture's top row. The caller passes the storage width but the picture height: in an 8 x 4
    // buffer row 2 starts at byte 64, and padding lies to the right and below.
    const int64 row = topDown ? k : height - 1 - k;
    return picture + uint64(row) * uint64(width) * 4;
}

} // namespace

// ---- TGA ------------------------------------------------------------------------------------

bool zadImage::ReadTGA(const uint8* data, uint64 size)
{
    // 18 bytes is the fixed TGA header; with this checked, the header fields below can be read
    // without further tests.
    if (data == nullptr || size < 18) {
        return Refuse("%s is too short for a TGA header", m_path);
    }
    const uint32 idLength = data[0];
    const uint32 colorMapType = data[1];
    const uint32 imageType = data[2];
    // Read as signed, like the width and height below, so values from 0x8000 up turn negative and
    // are refused as not positive where they matter.
    const int32 colorMapLength = int16(Read16(data + 5));
    const uint32 colorMapBits = data[7];
    const int32 width = int16(Read16(data + 12));
    const int32 height = int16(Read16(data + 14));
    const uint32 depth = data[16];
    // Bit 5 of the descriptor: rows stored from the top.
    const bool topDown = (data[17] & 0x20) != 0;

    // Only uncompressed colour-mapped (1) and true-colour (2) files go further. After this switch
    // depth is 8 for type 1 and 24 or 32 for type 2, which the size arithmetic and the row copies
    // depend on.
    switch (imageType) {
    case 1:
        if (depth == 24) {
            return Refuse("24 bits (indexed) is not supported for %s", m_path);
        }
        if (depth == 32) {
            return Refuse("32 bits (indexed) is not supported for %s", m_path);
        }
        if (depth != 8) {
            return Refuse("unknown pixel bit for %s", m_path);
        }
        if (colorMapBits != 24 && colorMapBits != 32) {
            return Refuse("%i-bit color map not supported for %s", int32(colorMapBits), m_path);
        }
        break;
    case 2:
        if (depth != 24 && depth != 32) {
            return Refuse("unknown pixel bit for %s", m_path);
        }
        break;
    case 3:
        return Refuse("grayscale images is not supported for %s", m_path);
    case 9:
        return Refuse("RLE indexed images is not supported for %s", m_path);
    case 10:
        return Refuse("RLE images is not supported for %s", m_path);
    case 11:
        return Refuse("RLE grayscale images is not supported for %s", m_path);
    default:
        return Refuse("%s has unknown tga type", m_path);
    }

    uint64 offset = 18 + uint64(idLength);
    const uint8* palette = nullptr;
    int32 paletteEntryBytes = 0;
    if (imageType == 1) {
        if (colorMapLength <= 0) {
            return Refuse("%s has an empty color map", m_path);
        }
        paletteEntryBytes = int32(colorMapBits / 8);
        const uint64 paletteBytes = uint64(colorMapLength) * uint64(paletteEntryBytes);
        // The offset is compared with size before the subtraction, because the unsigned difference
        // would wrap to a huge number.
        if (offset > size || size - offset < paletteBytes) {
            return Refuse("%s is shorter than its color map", m_path);
        }
        palette = data + offset;
        offset += paletteBytes;
    } else if (colorMapType == 1 && colorMapLength > 0) {
        // A true-colour file may carry a colour map it does not use; the pixels follow it.
        offset += uint64(colorMapLength) * ((uint64(colorMapBits) + 7) / 8);
    }

    // Must come before rowBytes: a negative width would become a huge unsigned value, and a zero
    // one would divide by zero below.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return Refuse("%s has a picture size that cannot be used (%i x %i)", m_path, width, height);
    }
    const uint64 pixelBytes = depth / 8;
    const uint64 rowBytes = uint64(width) * pixelBytes;
    // Dividing avoids an overflowing product. A 4 x 3 picture of 24 bits has 12-byte rows: 40
    // remaining bytes hold 3 rows and pass, 35 hold only 2 and are refused.
    if (offset > size || (size - offset) / rowBytes < uint64(height)) {
        return Refuse("%s is shorter than its pixels (%i x %i, %u bits)", m_path, width, height, depth);
    }
    // Storage is taken only after the file proved long enough, so a short file with a large header
    // size costs no allocation.
    if (!AllocatePicture(width, height)) {
        return false;
    }

    const uint8* src = data + offset;
    for (int32 k = 0; k < height; ++k, src += rowBytes) {
        uint8* dst = PictureRow(m_pData, m_width, height, k, topDown);
        if (imageType != 1) {
            RowFromTrueColor(dst, src, width, depth);
            continue;
        }
        for (int32 j = 0; j < width; ++j, dst += 4) {
            const int32 index = src[j];
            // Each index is checked because it comes from the file and addresses the palette
            // directly. A refusal here drops the rows already filled.
            if (index >= colorMapLength) {
                return Refuse("%s has a color index (%i) outside its color map (%i entries)", m_path, index,
                              colorMapLength);
            }
            // Entries are stored B, G, R and, at 32 bits, A. Entries of 24 bits have no alpha and
            // give opaque pixels.
            const uint8* entry = palette + index * paletteEntryBytes;
            dst[0] = entry[2];
            dst[1] = entry[1];
            dst[2] = entry[0];
            dst[3] = paletteEntryBytes == 4 ? entry[3] : 255;
        }
    }
    return true;
}

// ---- BMP ------------------------------------------------------------------------------------

bool zadImage::ReadBMP(const uint8* data, uint64 size)
{
    // 54 bytes is the 14-byte file header plus the smallest information header accepted, 40 bytes;
    // every field read below lies within them.
    if (data == nullptr || size < 54) {
        return Refuse("bitmap (%s) is too short for a header\n", m_path);
    }
    if (data[0] != 'B' || data[1] != 'M') {
        return Refuse("bitmap (%s) has unknown header ID ('BM' only supported\n", m_path);
    }
    const uint32 dataOffset = Read32(data + 10);
    const uint32 infoSize = Read32(data + 14);
    // Widened to 64 bits because the sign is removed later, and -2^31 has no positive 32-bit
    // counterpart.
    const int64 storedWidth = int32(Read32(data + 18));
    const int64 storedHeight = int32(Read32(data + 22));
    const uint32 bits = Read16(data + 28);
    const uint32 compression = Read32(data + 30);
    uint32 colorsUsed = Read32(data + 46);
    if (compression != 0) {
        return Refuse("compression not supported for bitmap (%s)\n", m_path);
    }
    if (bits < 8) {
        return Refuse("monochrome and 4-bit pixels not supported for bitmap (%s)\n", m_path);
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return Refuse("bitmap (%s) has unknown pixel format (%i)\n", m_path, int32(bits));
    }
    // The sum is formed in 64 bits so that a huge header size cannot wrap. After this test
    // paletteEnd is at most size, which the subtractions below rely on.
    if (infoSize < 40 || uint64(infoSize) + 14 > size) {
        return Refuse("bitmap (%s) has an information header of %u bytes\n", m_path, infoSize);
    }

    // The palette follows the information header; the pixels are at the data offset.
    uint8 palette[256][4] = {};
    uint64 paletteEnd = 14 + uint64(infoSize);
    if (bits == 8) {
        // A count of zero means the full 256 entries in this format.
        if (colorsUsed == 0) {
            colorsUsed = 256;
        }
        // Keeps the copy below within the local table; colorsUsed is also the limit for pixel
        // indices later.
        if (colorsUsed > 256) {
            return Refuse("bitmap (%s) declares %u palette colors (256 at most)\n", m_path, colorsUsed);
        }
        if (size - paletteEnd < uint64(colorsUsed) * 4) {
            return Refuse("bitmap (%s) is shorter than its palette\n", m_path);
        }
        std::memcpy(palette, data + paletteEnd, uint64(colorsUsed) * 4);
        paletteEnd += uint64(colorsUsed) * 4;
    }
    uint64 pixelOffset = paletteEnd;
    if (dataOffset != 0) {
        // The pixels may not overlap the headers or palette, nor start past the end. When the
        // offset is zero they are taken to follow the palette directly.
        if (dataOffset < paletteEnd || dataOffset > size) {
            return Refuse("bitmap (%s) has a bad pixel data offset (%u)\n", m_path, dataOffset);
        }
        pixelOffset = dataOffset;
    }

    const int64 width = storedWidth < 0 ? -storedWidth : storedWidth;
    const int64 height = storedHeight < 0 ? -storedHeight : storedHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return Refuse("bitmap (%s) has a picture size that cannot be used (%lld x %lld)\n", m_path,
                      static_cast<long long>(width), static_cast<long long>(height));
    }
    // Rows are padded to a multiple of 4 bytes.
    const uint64 rowBytes = (uint64(width) * bits + 31) / 32 * 4;
    // Uses the padded row size: 5 pixels of 24 bits need 15 bytes but take (120 + 31) / 32 * 4 =
    // 16. Neither the difference nor the divisor can go wrong here, as pixelOffset is at most size
    // and width at least 1.
    if ((size - pixelOffset) / rowBytes < uint64(height)) {
        return Refuse("bitmap (%s) is shorter than its pixels\n", m_path);
    }
    if (!AllocatePicture(int32(width), int32(height))) {
        return false;
    }

    // A negative height marks rows stored from the top.
    const bool topDown = storedHeight < 0;
    for (int64 k = 0; k < height; ++k) {
        const uint8* src = data + pixelOffset + uint64(k) * rowBytes;
        uint8* dst = PictureRow(m_pData, m_width, height, k, topDown);
        if (bits == 24 || bits == 32) {
            RowFromTrueColor(dst, src, width, bits);
            continue;
        }
        for (int64 j = 0; j < width; ++j, dst += 4) {
            switch (bits) {
            case 8: {
                const uint32 index = *src++;
                if (index >= colorsUsed) {
                    return Refuse("bitmap (%s) has a color index (%u) outside its palette (%u colors)\n", m_path, index,
                                  colorsUsed);
                }
                dst[0] = palette[index][2];
                dst[1] = palette[index][1];
                dst[2] = palette[index][0];
                dst[3] = 255;
                break;
            }
            case 16: {
                const uint32 v = Read16(src);
                src += 2;
                // Five bits per channel, red highest, with the top bit ignored. Each value moves
                // to the upper five bits of its byte and the low three stay zero, so 0x7FFF
                // becomes 248, 248, 248.
                dst[0] = uint8((v >> 7) & 0xF8);
                dst[1] = uint8((v >> 2) & 0xF8);
                dst[2] = uint8((v << 3) & 0xFF);
                dst[3] = 255;
                break;
            }
            default:
                break;
            }
        }
    }
    return true;
}

// ---- PNG ------------------------------------------------------------------------------------

namespace {

// The reader's state that libpng's callbacks reach: the file's bytes and a cursor, the row
// pointers, and the jump back into the reader with the library's message.
struct zadPngReadState {
    const uint8* data;
    uint64 size;
    uint64 position;
    uint8** rows;
    char message[256];
};

// Serves libpng from memory in place of a file. It must deliver exactly length bytes or not
// return, so a request past the end becomes a PNG error.
void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    zadPngReadState* state = static_cast<zadPngReadState*>(png_get_io_ptr(png));
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (state->position > state->size || state->size - state->position < length) {
        png_error(png, "the file ends early");
    }
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

void PngError(png_structp png, png_const_charp message)
{
    // The text is stored in the reader's own state, since ReadPNG destroys the libpng structures
    // before it prints the message.
    zadPngReadState* state = static_cast<zadPngReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

// libpng's own allocations: its row buffers and whole chunks. A damaged chunk length must not
// make it allocate gigabytes before it finds the file too short; a refused allocation is an
// error that jumps back like any other.
constexpr png_alloc_size_t kMaxPngAllocation = png_alloc_size_t(64) << 20;

// The limit of 64 MiB applies to libpng's own blocks only. The pixels come from Allocate and the
// row pointers from calloc, so they do not pass through here.
png_voidp PngAllocate(png_structp, png_alloc_size_t size)
{
    return size > kMaxPngAllocation ? nullptr : std::malloc(size);
}

void PngRelease(png_structp, png_voidp block)
{
    std::free(block);
}

// Warnings are dropped and reading goes on; with no handler given, libpng would use its own, which
// prints to the console.
void PngWarning(png_structp, png_const_charp) {}

} // namespace

// Decodes straight into the image. libpng reports errors by jumping, so everything to be cleaned
// up is held in png, info or the heap state, where the jump target can reach it.
bool zadImage::ReadPNG(const uint8* data, uint64 size)
{
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        return Refuse("%s is not a PNG file", m_path);
    }
    // Owned by the reader; not modified between setjmp and a jump back.
    zadPngReadState* const state = static_cast<zadPngReadState*>(std::calloc(1, sizeof(zadPngReadState)));
    if (state == nullptr) {
        zadPlatform::cApp->Error("zadImage::ReadPNG: failed on allocation");
    }
    // The state was zero-filled, so rows is null until it is allocated and freeing it after an
    // early error does nothing.
    state->data = data;
    state->size = size;

    // libpng compares this version string with its own and returns null when the two do not fit
    // together.
    png_structp png = png_create_read_struct_2("1.6.12", state, PngError, PngWarning, nullptr, PngAllocate, PngRelease);
    if (png == nullptr) {
        std::free(state);
        return Refuse("Failed to create png read struct");
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::free(state);
        return Refuse("Failed to create png info struct");
    }
    // From here on each png_error lands in this block, whether raised by libpng, by PngRead or by
    // the checks further down. Refuse then also frees pixels that were partly decoded.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(state->rows);
        char message[sizeof(state->message)];
        // Copied to the stack because state is freed before Refuse formats the message.
        std::memcpy(message, state->message, sizeof(message));
        std::free(state);
        return Refuse("%s cannot be read as PNG: %s", m_path, message);
    }

    // The limits must be set before png_read_info, which reads the header and checks the size
    // against them.
    png_set_user_limits(png, kMaxSide, kMaxSide);
    // Ancillary chunks (text, profiles) are held whole: bound their size and their number.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 256);
    png_set_read_fn(png, state, PngRead);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // Both sides can be within kMaxSide while their product is still too large, so the area is
    // checked as well, in 64 bits and before anything is allocated for it.
    if (uint64(width) * uint64(height) > kMaxPixels) {
        png_error(png, "the picture is too large");
    }

    // Every kind becomes 8-bit RGBA: palettes and grey below 8 bits expand, a transparency chunk
    // becomes alpha, 16-bit channels keep their high byte, grey becomes RGB, and pictures
    // without alpha get an opaque one.
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Only pictures without alpha or transparency data get the filler; the others gain their alpha
    // through the expansion or already have it.
    if (!hasAlpha) {
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Lets png_read_image run all the passes of an interlaced picture and join them in the same
    // rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below are spaced width * 4 bytes apart, so decoding would run past the rows
    // if the converted format were any wider.
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != uint64(width) * 4) {
        png_error(png, "the picture does not convert to 8-bit RGBA");
    }

    // Storage is exactly the picture size, unlike the TGA and BMP readers: a 5 x 3 PNG stays 5 x
    // 3.
    m_pictureWidth = m_width = int32(width);
    m_pictureHeight = m_height = int32(height);
    m_bAlpha = 1;
    Allocate();
    state->rows = static_cast<uint8**>(std::calloc(height, sizeof(uint8*)));
    if (state->rows == nullptr) {
        png_error(png, "out of memory for the row pointers");
    }
    // Pointer 0 is storage row 0, so the picture's top row comes first, as in the other readers.
    for (png_uint_32 i = 0; i < height; ++i) {
        state->rows[i] = m_pData + uint64(i) * uint64(width) * 4;
    }
    png_read_image(png, state->rows);
    // Reads the chunks after the pixels too, so an error in the file's tail makes the whole load
    // fail.
    png_read_end(png, nullptr);

    png_destroy_read_struct(&png, &info, nullptr);
    std::free(state->rows);
    std::free(state);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Capture, TGA writing, blits, packing and flips

void zadImage::CaptureRenderTarget(zadRHIRenderTarget* target, int32 attachment)
{
    // A null target leaves the image and its sizes untouched.
    if (target == nullptr) {
        return;
    }
    m_pictureWidth = m_width = target->m_width;
    m_pictureHeight = m_height = target->m_height;
    m_bAlpha = 1;
    Allocate();
    if (m_pData != nullptr) {
        void* data = m_pData;
        target->ReadPixels(attachment, &data);
    }
}

// Writes an uncompressed true-colour file with only the picture part of the storage. Sizes go out
// as 16-bit little-endian values.
void zadImage::WriteTGA(zadBufferStream& stream)
{
    const uint8 header[18] = {
        0,
        0,
        2,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        uint8(m_pictureWidth & 0xFF),
        uint8((m_pictureWidth >> 8) & 0xFF),
        uint8(m_pictureHeight & 0xFF),
        uint8((m_pictureHeight >> 8) & 0xFF),
        uint8(m_bAlpha ? 32 : 24),
        8,
    };
    for (uint8 b : header) {
        stream.WriteByte(b);
    }
    // An image without pixels still produces its header.
    if (m_pData == nullptr) {
        return;
    }
    const int32 bpp = GetBytesPerPixel();
    // The smaller of the two sizes keeps reads inside the storage and leaves out padding: 5 x 3 in
    // an 8 x 4 buffer writes 3 rows of 5 pixels.
    const int32 rows = m_pictureHeight < m_height ? m_pictureHeight : m_height;
    const int32 columns = m_pictureWidth < m_width ? m_pictureWidth : m_width;
    // The descriptor byte has bit 5 clear, which means bottom row first, so storage row 0 is the
    // bottom of the file's picture, just as in WritePNG.
    for (int32 row = 0; row < rows; ++row) {
        const uint8* p = m_pData + uint64(row) * uint64(m_width) * uint64(bpp);
        for (int32 j = 0; j < columns; ++j, p += bpp) {
            stream.WriteByte(p[2]);
            stream.WriteByte(p[1]);
            stream.WriteByte(p[0]);
            if (m_bAlpha) {
                stream.WriteByte(p[3]);
            }
        }
    }
}

namespace {

// One pixel of a blit: only fully transparent destination pixels are written when the
// destination has alpha.
inline void BlitPixel(uint8* dst, bool dstAlpha, const uint8* src, bool srcAlpha)
{
    // The first visible pixel wins: after a blit leaves alpha 128 somewhere, a later one with
    // alpha 255 is skipped there.
    if (dstAlpha && dst[3] != 0) {
        return;
    }
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    // A fully transparent source pixel copies its colour but leaves alpha at 0, so a later blit
    // can still write this spot.
    if (dstAlpha && srcAlpha && src[3] != 0) {
        dst[3] = src[3];
    }
}

} // namespace

// Source rows are counted from storage row 0 and destination rows from the last one, so a picture
// loaded top row first comes out upright in what WritePNG writes. Nothing is clipped: the
// rectangle must lie inside both images.
void zadImage::Blit(const zadImage& src, int32 dstX, int32 dstY, int32 srcX, int32 srcY, int32 width, int32 height)
{
    const int32 dstBpp = GetBytesPerPixel();
    const int32 srcBpp = src.GetBytesPerPixel();
    for (int32 i = 0; i < height; ++i) {
        // With m_height 256 and dstY 10 the first row lands in storage row 245, and the following
        // ones move towards row 0.
        uint8* dst = m_pData + (uint64(m_height - 1 - dstY - i) * uint64(m_width) + uint64(dstX)) * dstBpp;
        const uint8* from = src.m_pData + (uint64(srcY + i) * uint64(src.m_width) + uint64(srcX)) * srcBpp;
        for (int32 j = 0; j < width; ++j, dst += dstBpp, from += srcBpp) {
            BlitPixel(dst, m_bAlpha != 0, from, src.m_bAlpha != 0);
        }
    }
}

// As Blit, but from a tightly packed RGBA block of exactly width x height pixels, whose first row
// is the top one.
void zadImage::BlitPixels(const uint8* rgba, int32 dstX, int32 dstY, int32 width, int32 height)
{
    const int32 dstBpp = GetBytesPerPixel();
    for (int32 i = 0; i < height; ++i) {
        uint8* dst = m_pData + (uint64(m_height - 1 - dstY - i) * uint64(m_width) + uint64(dstX)) * dstBpp;
        const uint8* from = rgba + uint64(i) * uint64(width) * 4;
        for (int32 j = 0; j < width; ++j, dst += dstBpp, from += 4) {
            BlitPixel(dst, m_bAlpha != 0, from, true);
        }
    }
}

// Skyline packing: each column remembers how far it is filled, and a rectangle goes where its
// columns are lowest. x and y are meaningful only when the result is true; on false the skyline is
// unchanged.
bool zadImage::SkylinePlace(int32 width, int32 height, int32& x, int32& y)
{
    x = 0;
    y = 0;
    if (m_dataLength == 0) {
        return false;
    }
    // The heights are made on the first placement, one per storage column, all zero for an empty
    // image.
    if (m_columnCount == 0) {
        if (m_width <= 0) {
            return false;
        }
        m_pColumnHeights = static_cast<int32*>(std::calloc(uint64(m_width), sizeof(int32)));
        if (m_pColumnHeights == nullptr) {
            zadPlatform::cApp->Error("zadImage::PackRect: failed on allocation of %i column heights", m_width);
        }
        m_columnCount = uint64(m_width);
    }
    if (width < 0 || height < 0) {
        return false;
    }
    // Four spare columns to the right and four spare rows after the rectangle keep neighbours
    // apart. They must fit inside the image as well.
    const int64 n = int64(width) + 4;
    const int64 columns = int64(m_columnCount);
    // Starts at the image height, so when no position is found the fit test below sees a top
    // beyond the image and fails.
    int32 best = m_height;
    for (int64 c = 0; c + n <= columns; ++c) {
        int32 top = 0;
        bool below = true;
        for (int64 k = c; k < c + n; ++k) {
            const int32 h = m_pColumnHeights[k];
            // A window is dropped at its first column that is not lower than the best so far.
            // Being strict, the test keeps the leftmost of equally low positions.
            if (h >= best) {
                below = false;
                break;
            }
            if (h > top) {
                top = h;
            }
        }
        if (below) {
            // In an empty 256 x 256 image a 10 x 10 rectangle lands at 0, 0 and raises columns 0
            // to 13 to 14. A second one first finds x = 0 at height 14, then x = 14 at height 0,
            // and takes the latter.
            x = int32(c);
            y = top;
            best = top;
        }
    }
    const int64 top = int64(best) + height + 4;
    if (top > m_height) {
        return false;
    }
    // All covered columns rise to one level, so any gap beneath the rectangle is lost to later
    // placements.
    for (int64 k = x; k < x + n; ++k) {
        m_pColumnHeights[k] = int32(top);
    }
    return true;
}

// Differs from AllocateRect only in treating an image without pixels as a programming error;
// AllocateRect simply returns false for it.
bool zadImage::PackRect(int32 width, int32 height, int32& x, int32& y)
{
    ZAD_ASSERT(m_dataLength != 0);
    return SkylinePlace(width, height, x, y);
}

bool zadImage::AllocateRect(int32 width, int32 height, int32& x, int32& y)
{
    return SkylinePlace(width, height, x, y);
}

void zadImage::CopyRect(const zadImage& src, int32 dstX, int32 dstY, int32 srcX, int32 srcY, int32 width,
                        int32 height)
{
    // Row dstY from the top of the picture WritePNG writes (it writes the last storage row first)
    // is storage row m_height - 1 - dstY: the same rows as Blit's.
    Blit(src, dstX, dstY, srcX, srcY, width, height);
}

// Mirrors the storage width, not the picture width: a 5-pixel picture in 8 columns ends up in
// columns 3 to 7. With an odd width the middle column stays.
void zadImage::FlipHorizontal()
{
    if (m_dataLength == 0) {
        return;
    }
    const int32 bpp = GetBytesPerPixel();
    for (int32 row = 0; row < m_height; ++row) {
        uint8* line = m_pData + uint64(row) * uint64(m_width) * bpp;
        for (int32 j = 0; j < m_width / 2; ++j) {
            uint8* a = line + uint64(j) * bpp;
            uint8* b = line + uint64(m_width - 1 - j) * bpp;
            for (int32 c = 0; c < bpp; ++c) {
                const uint8 t = a[c];
                a[c] = b[c];
                b[c] = t;
            }
        }
    }
}

// Swaps whole storage rows from both ends through one spare row. Padding rows move as well: 3
// picture rows in a buffer of 4 end up in rows 1 to 3.
void zadImage::FlipVertical()
{
    if (m_dataLength == 0) {
        return;
    }
    const uint64 rowBytes = uint64(m_width) * uint64(GetBytesPerPixel());
    uint8* swap = static_cast<uint8*>(std::malloc(rowBytes));
    if (swap == nullptr) {
        zadPlatform::cApp->Error("zadImage::FlipVertical: failed on allocation of %llu bytes",
                                 static_cast<unsigned long long>(rowBytes));
    }
    for (int32 i = 0; i < m_height / 2; ++i) {
        uint8* a = m_pData + uint64(i) * rowBytes;
        uint8* b = m_pData + uint64(m_height - 1 - i) * rowBytes;
        std::memcpy(swap, a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, swap, rowBytes);
    }
    std::free(swap);
}

// ---------------------------------------------------------------------------------------------
// Scissor rectangles

void Render_SetScissorRect(int32 left, int32 top, int32 right, int32 bottom)
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    const zadRHIViewport* v = zadRHI::cState->GetViewport();
    const int32 viewportTop = v != nullptr ? v->y + v->height : 0;
    // The rectangle is in window pixels; the RHI's counts rows from the bottom of the target.
    int32 x = left - 1;
    // The box grows by one pixel on each side. With a 600-pixel-high viewport at 0, left 10, top
    // 20, right 110, bottom 70 gives x 9, y 529, width 102, height 52.
    int32 y = viewportTop - bottom - 1;
    int32 width = right - left + 2;
    int32 height = bottom - top + 2;
    // A rectangle reaching past the left or bottom edge keeps its other edge: what lies before 0
    // is cut off its size rather than moved inside.
    if (x < 0) {
        // For left -10 and right 50, x is -11 and the width 62; cutting gives x 0 and width 51, so
        // the right edge stays at 51.
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    // A rectangle that is inverted or wholly past an edge has a negative size by now and becomes
    // an empty one.
    zadRHI::cState->SetScissorRect(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void Render_SetViewportScissor(const float rect[4])
{
    if (zadRHI::cState == nullptr) {
        return;
    }
    const zadRHIViewport* v = zadRHI::cState->GetViewport();
    // The rectangle is relative to the viewport's corner, so without a viewport it cannot be
    // placed and the scissor stays as it was.
    if (v == nullptr) {
        return;
    }
    // A record's rectangle may still be the empty one (minimum +1e30, maximum -1e30) or far off
    // the window: each edge is held within 2^24 pixels before it becomes an integer (outside that an
    // integer conversion is undefined), which keeps an empty rectangle empty and a huge one
    // covering the viewport; a NaN edge counts as 0.
    const auto pixel = [](float edge) {
        constexpr float kLimit = 16777216.0f;
        // Only NaN differs from itself. It would fail both limit comparisons below and reach the
        // integer conversion.
        if (edge != edge) {
            return int32(0);
        }
        // The limit also keeps the later sums in range: an empty rectangle gives a width of
        // -33554432 + 2, which fits an int32 and is then set to 0.
        return int32(edge < -kLimit ? -kLimit : (edge > kLimit ? kLimit : edge));
    };
    Render_SetScissorRect(pixel(rect[0] + float(v->x)), pixel(rect[1] + float(v->y)), pixel(rect[2] + float(v->x)),
                          pixel(rect[3] + float(v->y)));
}
