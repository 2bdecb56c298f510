// zadImage: storage, screen capture and the PNG and JPEG writers.
#include "renderer/image.h"

#include "platform/platformApp.h"
#include "rhi/rhi.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

extern "C" {
#include <jpeglib.h>
}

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

zadImage::zadImage(int32 width, int32 height)
{
    m_pictureWidth = width;
    m_pictureHeight = height;
    m_width = NextPowerOfTwo(width);
    m_height = NextPowerOfTwo(height);
    m_bAlpha = 1;
    Allocate();
}

zadImage::zadImage(const zadImage& other)
{
    CopyFrom(other);
}

zadImage::zadImage(zadImage&& other) noexcept
{
    m_pData = other.m_pData;
    m_dataLength = other.m_dataLength;
    m_width = other.m_width;
    m_height = other.m_height;
    m_pictureWidth = other.m_pictureWidth;
    m_pictureHeight = other.m_pictureHeight;
    m_bAlpha = other.m_bAlpha;
    other.m_pData = nullptr;
    other.m_dataLength = 0;
}

zadImage& zadImage::operator=(const zadImage& other)
{
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

zadImage::~zadImage()
{
    FreeData();
}

void zadImage::FreeData()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_dataLength = 0;
}

void zadImage::CopyFrom(const zadImage& other)
{
    FreeData();
    if (other.m_dataLength != 0) {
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
}

void zadImage::Allocate()
{
    FreeData();
    if (m_width <= 0 || m_height <= 0) {
        return;
    }
    uint64 length = uint64(m_width) * uint64(m_height) * uint64(GetBytesPerPixel());
    uint64 block = (length + 15) & ~uint64(15);
    m_pData = static_cast<uint8*>(std::calloc(1, block));
    if (m_pData == nullptr) {
        zadPlatform::cApp->Error("zadImage::Allocate: failed on allocation of %llu bytes",
                                 static_cast<unsigned long long>(block));
    }
    m_dataLength = length;
}

void zadImage::CaptureScreen()
{
    m_pictureWidth = m_width = zadPlatform::cApp->m_width;
    m_pictureHeight = m_height = zadPlatform::cApp->m_height;
    m_bAlpha = 1;
    Allocate();
    if (zadRHI::cState != nullptr && m_pData != nullptr) {
        void* data = m_pData;
        zadRHI::cState->ReadPixels(&data);
    }
}

void zadImage::SetOpaque()
{
    if (!m_bAlpha) {
        return;
    }
    for (uint64 i = 3; i < m_dataLength; i += 4) {
        m_pData[i] = 255;
    }
}

// ---------------------------------------------------------------------------------------------
// PNG

bool zadImage::WritePNG(FILE* file, png_struct_def* png)
{
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        zadPlatform::cApp->Error("Failed creating PNG info_ptr");
    }

    // The caller gives the write structure no error callback, so libpng reports a failure (a
    // file that cannot be written, sizes it refuses) by jumping here; the file is abandoned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
                 m_bAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    const uint64 rowBytes = uint64(m_width) * uint64(GetBytesPerPixel());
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
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Library messages go to the warning print.
void JpegOutputMessage(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    zadPlatform::cApp->Warning("%s\n", buffer);
}

// A fatal library error: print it and jump back into the writer.
void JpegErrorExit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<zadJpegErrorManager*>(cinfo->err)->jump, 1);
}

} // namespace

bool zadImage::WriteJPEG(FILE* file)
{
    // Nothing with a destructor lives in this function: a library error leaves it by longjmp.
    const int32 width = m_width > 0 ? m_width : 0;
    JSAMPLE* const rowBuffer = static_cast<JSAMPLE*>(std::malloc(uint64(width) * 3 + 1));
    if (rowBuffer == nullptr) {
        zadPlatform::cApp->Error("zadImage::WriteJPEG: failed on allocation of %llu bytes",
                                 static_cast<unsigned long long>(uint64(width) * 3 + 1));
    }

    jpeg_compress_struct cinfo;
    zadJpegErrorManager error;
    cinfo.err = jpeg_std_error(&error.base);
    error.base.output_message = JpegOutputMessage;
    error.base.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(rowBuffer);
        return false;
    }

    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);

    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(m_height > 0 ? m_height : 0);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);

    jpeg_start_compress(&cinfo, TRUE);

    const int32 stride = GetBytesPerPixel();
    const uint64 rowBytes = uint64(width) * uint64(stride);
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
