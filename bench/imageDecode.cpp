// Image decoding beside what a user would pick instead: zadImage::ReadPNG against a bare libpng
// decode of the same file into memory (the same library with no checks or conversions around
// it), and zadImage::ReadTGA / ReadBMP against a plain copy of as many bytes as the file holds
// (the memory-bandwidth floor of an uncompressed format). Each format is measured with and
// without alpha (first argument 1 / 0). An RGB PNG is widened to RGBA by the reader; the bare
// decode is measured keeping its three bytes and with libpng widening them the same way.
#include "framework/bufferStream.h"
#include "platform/platformApp.h"
#include "renderer/image.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32 kSide = 512;

// A picture with some structure, so that PNG compresses it the way it does real art.
zadImage MakePicture(bool alpha)
{
    zadImage image(kSide, kSide);
    image.m_bAlpha = alpha ? 1 : 0;
    image.Allocate();
    const int32 bpp = image.GetBytesPerPixel();
    for (int32 y = 0; y < kSide; ++y) {
        for (int32 x = 0; x < kSide; ++x) {
            uint8* p = image.m_pData + (uint64(y) * kSide + x) * bpp;
            p[0] = uint8(x ^ y);
            p[1] = uint8((x * 3 + y) >> 1);
            p[2] = uint8(((x / 16) + (y / 16)) * 40);
            if (alpha) {
                p[3] = uint8(255 - ((x * y) >> 10));
            }
        }
    }
    return image;
}

std::vector<uint8> MakePng(bool alpha)
{
    zadImage image = MakePicture(alpha);
    char* buffer = nullptr;
    size_t length = 0;
    FILE* file = open_memstream(&buffer, &length);
    image.WritePNG(file, png_create_write_struct("1.6.12", nullptr, nullptr, nullptr));
    std::fclose(file);
    std::vector<uint8> out(buffer, buffer + length);
    std::free(buffer);
    return out;
}

const std::vector<uint8>& PngFile(bool alpha)
{
    static const std::vector<uint8> rgba = MakePng(true);
    static const std::vector<uint8> rgb = MakePng(false);
    return alpha ? rgba : rgb;
}

std::vector<uint8> MakeTga(bool alpha)
{
    zadImage image = MakePicture(alpha);
    std::vector<uint8> out(18 + uint64(kSide) * kSide * image.GetBytesPerPixel());
    zadBufferStreamDirect stream(out.data(), out.size());
    image.WriteTGA(stream);
    return out;
}

const std::vector<uint8>& TgaFile(bool alpha)
{
    static const std::vector<uint8> rgba = MakeTga(true);
    static const std::vector<uint8> rgb = MakeTga(false);
    return alpha ? rgba : rgb;
}

// An uncompressed bottom-up BMP of 24 or 32 bits.
std::vector<uint8> MakeBmp(bool alpha)
{
    const uint32 bytesPerPixel = alpha ? 4 : 3;
    const uint32 pixels = uint32(kSide) * kSide * bytesPerPixel;
    std::vector<uint8> out(54 + pixels);
    auto put32 = [&](size_t at, uint32 v) {
        for (int i = 0; i < 4; ++i) {
            out[at + i] = uint8(v >> (8 * i));
        }
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    out[26] = 1;
    out[28] = uint8(bytesPerPixel * 8);
    for (uint32 i = 0; i < pixels; ++i) {
        out[54 + i] = uint8(i * 7 + (i >> 11));
    }
    return out;
}

const std::vector<uint8>& BmpFile(bool alpha)
{
    static const std::vector<uint8> rgba = MakeBmp(true);
    static const std::vector<uint8> rgb = MakeBmp(false);
    return alpha ? rgba : rgb;
}

struct Cursor {
    const uint8* data;
    size_t size;
    size_t position;
};

void BareRead(png_structp png, png_bytep out, png_size_t length)
{
    Cursor* cursor = static_cast<Cursor*>(png_get_io_ptr(png));
    if (cursor->size - cursor->position < length) {
        png_error(png, "short");
    }
    std::memcpy(out, cursor->data + cursor->position, length);
    cursor->position += length;
}

void Png_ZadImage(benchmark::State& state)
{
    const std::vector<uint8>& file = PngFile(state.range(0) != 0);
    for (auto _ : state) {
        zadImage image;
        if (!image.ReadPNG(file.data(), file.size())) {
            state.SkipWithError("the reader refused the file");
            break;
        }
        benchmark::DoNotOptimize(image.m_pData);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

// Arguments: the file has alpha; libpng widens RGB rows to RGBA (its filler transform, the
// conversion zadImage asks of it for such files).
void Png_BareLibpng(benchmark::State& state)
{
    const std::vector<uint8>& file = PngFile(state.range(0) != 0);
    const bool widen = state.range(1) != 0;
    for (auto _ : state) {
        Cursor cursor{file.data(), file.size(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng failed");
            break;
        }
        png_set_read_fn(png, &cursor, BareRead);
        png_read_info(png, info);
        if (widen) {
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_read_update_info(png, info);
        }
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        uint8* pixels = static_cast<uint8*>(std::malloc(rowBytes * height));
        std::vector<png_bytep> rows(height);
        for (png_uint_32 i = 0; i < height; ++i) {
            rows[i] = pixels + i * rowBytes;
        }
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        benchmark::DoNotOptimize(width);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

void Tga_ZadImage(benchmark::State& state)
{
    const std::vector<uint8>& file = TgaFile(state.range(0) != 0);
    for (auto _ : state) {
        zadImage image;
        if (!image.ReadTGA(file.data(), file.size())) {
            state.SkipWithError("the reader refused the file");
            break;
        }
        benchmark::DoNotOptimize(image.m_pData);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void Bmp_ZadImage(benchmark::State& state)
{
    const std::vector<uint8>& file = BmpFile(state.range(0) != 0);
    for (auto _ : state) {
        zadImage image;
        if (!image.ReadBMP(file.data(), file.size())) {
            state.SkipWithError("the reader refused the file");
            break;
        }
        benchmark::DoNotOptimize(image.m_pData);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The floor: a fresh block of the file's size filled by one copy.
void Copy(benchmark::State& state, const std::vector<uint8>& file)
{
    for (auto _ : state) {
        uint8* block = static_cast<uint8*>(std::malloc(file.size()));
        std::memcpy(block, file.data(), file.size());
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
void Tga_Memcpy(benchmark::State& state)
{
    Copy(state, TgaFile(state.range(0) != 0));
}
void Bmp_Memcpy(benchmark::State& state)
{
    Copy(state, BmpFile(state.range(0) != 0));
}

class QuietApp : public zadPlatformApp {
public:
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
};

} // namespace

BENCHMARK(Png_ZadImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(Png_BareLibpng)->Args({1, 0})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Tga_ZadImage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Tga_Memcpy)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bmp_ZadImage)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bmp_Memcpy)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    static QuietApp app;
    zadPlatform::cApp = &app;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
