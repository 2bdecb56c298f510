// ctest-process: shared
// zadImage: storage rules, screen capture and the PNG and JPEG writers. The written files are
// decoded by an independent decoder (Python's PIL) and the JPEG stream's markers are read back
// from the file bytes.
#include "renderer/image.h"

#include "rhi/rhi.h"
#include "support/decodedImage.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Decoded = zadTest::DecodedImage;

std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    // A file that cannot be opened yields an empty vector instead of an error; ParseJpeg then
    // leaves soi false, so the failure shows up in the checks on the header.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own temporary directory and puts a RecordingApp in zadPlatform::cApp, so
// that what the image writers report can be read from m_app.log. The application found at the
// start is put back in TearDown, because m_app dies with the fixture.
class ImageFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/zad_image_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override
    {
        zadPlatform::cApp = m_saved;
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // Writes the image with WritePNG the way the engine's callers do.
    fs::path WritePng(zadImage& image, const char* name)
    {
        fs::path path = m_dir / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        png_structp png = png_create_write_struct("1.6.12", nullptr, nullptr, nullptr);
        EXPECT_NE(png, nullptr);
        // The expected result follows from the storage size, so the same helper serves images that
        // must be written and empty ones that must be refused. The stream remains the caller's to
        // close.
        EXPECT_EQ(image.WritePNG(file, png), image.m_width > 0 && image.m_height > 0);
        // Closing flushes the stdio buffer. It must happen before the path is returned, since the
        // readers open the file again by name.
        std::fclose(file);
        return path;
    }

    fs::path WriteJpeg(zadImage& image, const char* name)
    {
        fs::path path = m_dir / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        // As in WritePng, an image without pixels must make the writer return false;
        // JpegLibraryErrorsWarnAndReturn relies on this when it passes an empty image.
        EXPECT_EQ(image.WriteJPEG(file), image.m_width > 0 && image.m_height > 0);
        std::fclose(file);
        return path;
    }

    Decoded Decode(const fs::path& path) { return zadTest::DecodeImage(path, m_dir); }

    RecordingApp m_app;
    zadPlatformApp* m_saved = nullptr;
    fs::path m_dir;
};

// Storage of exactly width x height, every pixel set by pixel(x, y, p, hasAlpha); p[3] is there
// only when hasAlpha.
template <typename Pixel>
void Fill(zadImage& image, int32 width, int32 height, int32 alpha, Pixel pixel)
{
    // The sizes are set directly because the sizing constructor rounds storage up to powers of
    // two: 37 x 23 would become 64 x 32. Sizes and alpha flag must be in place before Allocate,
    // which derives the byte count from them.
    image.m_width = image.m_pictureWidth = width;
    image.m_height = image.m_pictureHeight = height;
    image.m_bAlpha = alpha;
    image.Allocate();
    const int32 bpp = image.GetBytesPerPixel();
    for (int32 y = 0; y < height; ++y) {
        for (int32 x = 0; x < width; ++x) {
            // Rows are packed without padding, so pixel (x, y) starts at (y * width + x) * bpp.
            // The last argument tells the callback whether p[3] belongs to this pixel; in RGB
            // storage it would be the next pixel's red, or lie past the end.
            pixel(x, y, image.m_pData + (y * width + x) * bpp, bpp == 4);
        }
    }
}

// Every pixel distinct by row and column.
void FillPattern(zadImage& image, int32 width, int32 height, int32 alpha)
{
    // At the 37 x 23 used by the tests no channel wraps: red ends at 36 * 6 + 1 = 217, green at 22
    // * 10 + 3 = 223, blue at 218, and alpha goes down to 175. A shifted column or a swapped row
    // therefore changes the bytes.
    Fill(image, width, height, alpha, [](int32 x, int32 y, uint8* p, bool hasAlpha) {
        p[0] = uint8(x * 6 + 1);
        p[1] = uint8(y * 10 + 3);
        p[2] = uint8(x * 3 + y * 5);
        if (hasAlpha) {
            p[3] = uint8(255 - x - y * 2);
        }
    });
}

// A smooth picture (JPEG keeps it within a few levels).
void FillSmooth(zadImage& image, int32 width, int32 height, int32 alpha)
{
    // At 37 x 23 the colours stay inside 0 to 255 (red 20 to 200, green 30 to 206, blue 54 to
    // 192), so there is no wrap-around edge for JPEG to blur. Alpha jumps by 37 from pixel to
    // pixel, so mixing it into a colour would break the error limits.
    Fill(image, width, height, alpha, [](int32 x, int32 y, uint8* p, bool hasAlpha) {
        p[0] = uint8(20 + x * 5);
        p[1] = uint8(30 + y * 8);
        p[2] = uint8(120 + x * 2 - y * 3);
        if (hasAlpha) {
            p[3] = uint8((x * 37 + y * 11) & 0xFF); // must not leak into the colours
        }
    });
}

// ---------------------------------------------------------------------------------------------

TEST(ImageStorage, NextPowerOfTwo)
{
    // Inputs below 1 give 1 and exact powers map to themselves. Rounding up ends at 1 << 29: a
    // larger value comes back unchanged, even when it is no power of two, as (1 << 29) + 1 and
    // 0x7FFFFFFF show.
    struct Case {
        int32 in, out;
    };
    const Case cases[] = {
        {-7, 1},
        {0, 1},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {37, 64},
        {63, 64},
        {64, 64},
        {65, 128},
        {1 << 28, 1 << 28},
        {(1 << 28) + 1, 1 << 29},
        {1 << 29, 1 << 29},
        {(1 << 29) + 1, (1 << 29) + 1},
        {1 << 30, 1 << 30},
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextPowerOfTwo(c.in), c.out) << c.in;
    }
}

TEST(ImageStorage, ConstructionAndAllocate)
{
    zadImage empty;
    EXPECT_EQ(empty.m_pData, nullptr);
    EXPECT_EQ(empty.GetDataLength(), 0u);
    EXPECT_EQ(empty.m_width, 0);
    EXPECT_EQ(empty.m_height, 0);
    EXPECT_EQ(empty.m_pictureWidth, 0);
    EXPECT_EQ(empty.m_pictureHeight, 0);
    EXPECT_EQ(empty.m_bAlpha, 1);

    // The picture size keeps what was asked for while the storage size is rounded up, 100 to 128
    // and 60 to 64. The data length follows the storage, not the picture.
    zadImage sized(100, 60);
    EXPECT_EQ(sized.m_pictureWidth, 100);
    EXPECT_EQ(sized.m_pictureHeight, 60);
    EXPECT_EQ(sized.m_width, 128);
    EXPECT_EQ(sized.m_height, 64);
    EXPECT_EQ(sized.m_bAlpha, 1);
    ASSERT_EQ(sized.GetDataLength(), 128u * 64u * 4u);
    for (uint64 i = 0; i < sized.GetDataLength(); ++i) {
        ASSERT_EQ(sized.m_pData[i], 0) << i;
    }

    // Reallocation as RGB: new zeroed storage of three bytes a pixel.
    std::memset(sized.m_pData, 0xAB, sized.GetDataLength());
    sized.m_bAlpha = 0;
    // Allocate applies the new flag: 128 * 64 * 3 = 24576 bytes instead of 32768. The 0xAB fill
    // beforehand makes sure that the zeros checked below come from this call and not from the
    // first allocation.
    sized.Allocate();
    ASSERT_EQ(sized.GetDataLength(), 128u * 64u * 3u);
    for (uint64 i = 0; i < sized.GetDataLength(); ++i) {
        ASSERT_EQ(sized.m_pData[i], 0) << i;
    }

    // Each zero side is rounded up to 1, so this image owns one RGBA pixel of four bytes, unlike a
    // default-constructed one, which has no storage.
    zadImage zero(0, 0);
    EXPECT_EQ(zero.m_width, 1);
    EXPECT_EQ(zero.m_height, 1);
    EXPECT_EQ(zero.GetDataLength(), 4u);
}

TEST(ImageStorage, CopyMoveAssign)
{
    // The 5 x 3 picture gets 8 x 4 storage, which is 96 bytes once it is RGB. Copies must carry
    // over the storage size, the picture size and the alpha flag, so all three differ from the
    // defaults here.
    zadImage a(5, 3);
    a.m_bAlpha = 0;
    a.Allocate();
    for (uint64 i = 0; i < a.GetDataLength(); ++i) {
        a.m_pData[i] = uint8(i * 7);
    }

    zadImage copy(a);
    ASSERT_NE(copy.m_pData, a.m_pData);
    ASSERT_EQ(copy.GetDataLength(), a.GetDataLength());
    EXPECT_EQ(std::memcmp(copy.m_pData, a.m_pData, a.GetDataLength()), 0);
    EXPECT_EQ(copy.m_width, 8);
    EXPECT_EQ(copy.m_height, 4);
    EXPECT_EQ(copy.m_pictureWidth, 5);
    EXPECT_EQ(copy.m_pictureHeight, 3);
    EXPECT_EQ(copy.m_bAlpha, 0);
    copy.m_pData[0] = 99;
    EXPECT_EQ(a.m_pData[0], 0); // deep

    // The target already owns 64 x 64 RGBA storage, so the assignment has to replace 16384 bytes
    // with 96 and also take over the flag and the sizes.
    zadImage assigned(64, 64);
    assigned = a;
    EXPECT_EQ(assigned.GetDataLength(), a.GetDataLength());
    EXPECT_EQ(std::memcmp(assigned.m_pData, a.m_pData, a.GetDataLength()), 0);
    EXPECT_EQ(assigned.m_bAlpha, 0);
    EXPECT_EQ(assigned.m_pictureWidth, 5);

    // Going through a reference avoids the compiler warning for a plain self-assignment. An
    // operator that released its own storage before copying would lose the pixels here.
    zadImage& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetDataLength(), a.GetDataLength());
    EXPECT_EQ(std::memcmp(assigned.m_pData, a.m_pData, a.GetDataLength()), 0);

    zadImage emptySource;
    assigned = emptySource;
    EXPECT_EQ(assigned.m_pData, nullptr);
    EXPECT_EQ(assigned.GetDataLength(), 0u);
    EXPECT_EQ(assigned.m_width, 0);

    // The address is noted before the move to show that the buffer itself changes hands without a
    // copy. The source must end up with a null pointer and length 0, or two images would claim the
    // same storage.
    const uint8* pixels = a.m_pData;
    zadImage moved(std::move(a));
    EXPECT_EQ(moved.m_pData, pixels);
    EXPECT_EQ(moved.GetDataLength(), 8u * 4u * 3u);
    EXPECT_EQ(moved.m_width, 8);
    EXPECT_EQ(moved.m_bAlpha, 0);
    EXPECT_EQ(a.m_pData, nullptr);
    EXPECT_EQ(a.GetDataLength(), 0u);
}

TEST(ImageStorage, SetOpaque)
{
    // A 3 x 2 picture has 4 x 2 storage, so 32 bytes are checked, including the padding column.
    // Bytes 3, 7, 11 and so on up to 31 must become 255 and the others keep their index as value.
    zadImage rgba(3, 2);
    for (uint64 i = 0; i < rgba.GetDataLength(); ++i) {
        rgba.m_pData[i] = uint8(i);
    }
    rgba.SetOpaque();
    for (uint64 i = 0; i < rgba.GetDataLength(); ++i) {
        EXPECT_EQ(rgba.m_pData[i], i % 4 == 3 ? 255 : uint8(i)) << i;
    }

    // RGB storage has no alpha byte, so the call must leave it alone. Setting every fourth byte
    // regardless would put 255 into colour channels, which the zeroed storage makes visible.
    zadImage rgb(3, 2);
    rgb.m_bAlpha = 0;
    rgb.Allocate();
    rgb.SetOpaque();
    for (uint64 i = 0; i < rgb.GetDataLength(); ++i) {
        EXPECT_EQ(rgb.m_pData[i], 0) << i;
    }
}

// A rendering state whose viewport is a fixed pattern of the window's size.
class PatternState : public zadRHIState {
public:
    void ReadPixels(void** out) override
    {
        // The caller owns the buffer behind *out and must provide width * height * 4 bytes, rows
        // packed without padding.
        uint8* p = static_cast<uint8*>(*out);
        for (int32 i = 0; i < width * height * 4; ++i) {
            // Counting from 1 makes the first byte differ from zeroed storage. For 7 x 5 the
            // values run from 1 to 140 without wrapping, so each byte identifies its own position.
            p[i] = uint8(i + 1);
        }
        ++calls;
    }
    int32 width = 0;
    int32 height = 0;
    int calls = 0;
};

TEST(ImageStorage, CaptureScreen)
{
    // The capture takes its size from the application and its pixels from the rendering state, so
    // both globals are replaced. 7 x 5 is chosen so that rounding up to 8 x 8 would be noticed.
    RecordingApp app;
    app.m_width = 7;
    app.m_height = 5;
    zadPlatformApp* savedApp = zadPlatform::cApp;
    zadRHIState* savedState = zadRHI::cState;
    zadPlatform::cApp = &app;

    PatternState state;
    state.width = 7;
    state.height = 5;
    zadRHI::cState = &state;

    zadImage image;
    // Starts from the wrong layout on purpose: the capture has to switch to RGBA before it
    // allocates, since ReadPixels delivers four bytes a pixel and RGB storage would be 35 bytes
    // too short.
    image.m_bAlpha = 0;
    image.CaptureScreen();
    EXPECT_EQ(state.calls, 1);
    EXPECT_EQ(image.m_width, 7);
    EXPECT_EQ(image.m_height, 5);
    EXPECT_EQ(image.m_pictureWidth, 7);
    EXPECT_EQ(image.m_pictureHeight, 5);
    EXPECT_EQ(image.m_bAlpha, 1);
    ASSERT_EQ(image.GetDataLength(), 7u * 5u * 4u);
    for (uint64 i = 0; i < image.GetDataLength(); ++i) {
        ASSERT_EQ(image.m_pData[i], uint8(i + 1)) << i;
    }

    // Without a rendering state the storage stays zeroed.
    zadRHI::cState = nullptr;
    zadImage blank;
    blank.CaptureScreen();
    // The size still comes from the window, so the full 140 bytes are allocated even though
    // nothing fills them.
    ASSERT_EQ(blank.GetDataLength(), 7u * 5u * 4u);
    for (uint64 i = 0; i < blank.GetDataLength(); ++i) {
        ASSERT_EQ(blank.m_pData[i], 0) << i;
    }

    // app and state are locals of this test, so the globals must stop pointing at them before it
    // ends.
    zadRHI::cState = savedState;
    zadPlatform::cApp = savedApp;
}

// ---------------------------------------------------------------------------------------------
// PNG

TEST_F(ImageFiles, PngRowsBottomUpWithAndWithoutAlpha)
{
    for (int32 alpha : {1, 0}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        zadImage image;
        FillPattern(image, 37, 23, alpha);
        Decoded png = Decode(WritePng(image, "pattern.png"));
        EXPECT_EQ(png.format, "PNG");
        EXPECT_EQ(png.mode, alpha ? "RGBA" : "RGB");
        ASSERT_EQ(png.width, 37);
        ASSERT_EQ(png.height, 23);
        // A row is 37 * 4 = 148 bytes with alpha and 37 * 3 = 111 without. The decoded rows are
        // packed the same way, so whole rows can be compared byte for byte.
        const size_t row = size_t(37) * image.GetBytesPerPixel();
        ASSERT_EQ(png.pixels.size(), row * 23);
        for (int32 k = 0; k < 23; ++k) {
            // File row k is storage row 22 - k.
            ASSERT_EQ(std::memcmp(png.pixels.data() + k * row, image.m_pData + (22 - k) * row, row), 0)
                << "file row " << k;
        }
    }
}

TEST_F(ImageFiles, PngWritesTheWholeStorage)
{
    // Picture and storage sizes differ here, which tells apart a writer that crops to 37 x 23 from
    // one that writes everything. The two marks sit in opposite corners and in different channels,
    // so a mirrored column or an unflipped row would move them away from the places checked.
    zadImage image(37, 23);                      // storage 64 x 32
    image.m_pData[0] = 200;                      // storage row 0, left pixel
    image.m_pData[(31 * 64 + 63) * 4 + 1] = 100; // storage row 31, right pixel
    Decoded png = Decode(WritePng(image, "storage.png"));
    ASSERT_EQ(png.width, 64);
    ASSERT_EQ(png.height, 32);
    ASSERT_EQ(png.pixels.size(), 64u * 32u * 4u);
    EXPECT_EQ(png.pixels[(31 * 64) * 4], 200); // last file row
    EXPECT_EQ(png.pixels[63 * 4 + 1], 100);    // first file row
}

TEST_F(ImageFiles, PngWriteFailureAbandonsTheFile)
{
    // A stream open for reading only: every write fails and libpng gives up; the call returns
    // and frees the structures (the sanitizer build checks for leaks).
    std::ofstream(m_dir / "readonly.png") << "x";
    // The temporary ofstream has already closed the file at the end of its statement, so it exists
    // and can be opened for reading.
    FILE* file = std::fopen((m_dir / "readonly.png").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct("1.6.12", nullptr, nullptr, nullptr);
    ASSERT_NE(png, nullptr);
    zadImage image;
    FillPattern(image, 37, 23, 1);
    EXPECT_FALSE(image.WritePNG(file, png));
    std::fclose(file);

    // So does a size that libpng refuses.
    zadImage empty;
    FILE* out = std::fopen((m_dir / "empty.png").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // The failed call above has freed the first structure, so a second one is created for this
    // case.
    png = png_create_write_struct("1.6.12", nullptr, nullptr, nullptr);
    // An empty image has width and height 0, which libpng rejects when the header is set, before
    // any row is written.
    EXPECT_FALSE(empty.WritePNG(out, png));
    std::fclose(out);
}

// A write structure whose allocator serves only the structure itself.
int g_pngAllocations = 0;
png_voidp FailingMalloc(png_structp, png_alloc_size_t size)
{
    // The first request is served and all later ones get null, so creating the write structure
    // succeeds and the info structure is the first to fail. The counter is global and is not
    // reset, so this works once per process.
    return ++g_pngAllocations == 1 ? std::malloc(size) : nullptr;
}
void PlainFree(png_structp, png_voidp p)
{
    std::free(p);
}

TEST(ImageFilesDeathTest, PngInfoStructureFailureIsFatal)
{
    // The threadsafe style runs the test program again for the child instead of continuing from a
    // plain fork, so g_pngAllocations starts at zero there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the outcomes apart: 1 means that the write structure itself could not be
    // made, 0 that WritePNG came back, and the expected 3 comes from the fatal error inside it.
    auto child = [] {
        setenv("ZAD_NONINTERACTIVE", "1", 1);
        png_structp png =
            png_create_write_struct_2("1.6.12", nullptr, nullptr, nullptr, nullptr, FailingMalloc, PlainFree);
        if (png == nullptr) {
            std::exit(1);
        }
        FILE* file = std::fopen("/dev/null", "wb");
        zadImage image(4, 4);
        image.WritePNG(file, png);
        std::exit(0);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(3), "Error - Failed creating PNG info_ptr");
}

// ---------------------------------------------------------------------------------------------
// JPEG

// The JPEG standard's example quantisation tables (Annex K), in natural order.
const int kLuminanceQuant[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
};
const int kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};
// Natural position of the k-th coefficient in zig-zag order (the order of a DQT segment).
const int kZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The table scaled to quality 90 (20 percent), in zig-zag order as stored in the file.
std::vector<uint8_t> Quality90(const int* table)
{
    std::vector<uint8_t> out(64);
    for (int k = 0; k < 64; ++k) {
        // Quality 90 means a scale of 200 - 2 * 90 = 20 percent, and adding 50 rounds to the
        // nearest integer. For k = 2 the natural position is 8, so the luminance entry 12 gives
        // (240 + 50) / 100 = 2. The clamp keeps entries within one byte and above zero, as a
        // baseline table requires.
        int v = (table[kZigZag[k]] * 20 + 50) / 100;
        out[k] = uint8_t(std::min(255, std::max(1, v)));
    }
    return out;
}

// The markers before the scan data.
struct JpegHeader {
    bool soi = false;
    bool jfif = false;
    int sofMarker = 0;
    int sofCount = 0;
    int precision = 0;
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> components; // {id, sampling, table}
    std::vector<uint8_t> quant[4];
    // -1 means that no table with this number was seen; 0 stands for 8-bit entries and 1 for
    // 16-bit ones.
    int quantPrecision[4] = {-1, -1, -1, -1};
    bool scan = false;
    // Set when a segment is malformed or runs past the end of its data. A file that simply stops
    // between segments leaves this false and scan false as well, so callers need to check both.
    bool truncated = false;
};

// Walks the segments from the start marker to the first scan and records what it meets on the way.
// Without a start marker the loop is not entered and the defaults are returned.
JpegHeader ParseJpeg(const std::vector<uint8_t>& b)
{
    JpegHeader h;
    h.soi = b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8;
    size_t pos = 2;
    while (h.soi && pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) {
            h.truncated = true;
            break;
        }
        int marker = b[pos + 1];
        size_t length = (size_t(b[pos + 2]) << 8) | b[pos + 3];
        size_t seg = pos + 4;
        // The big-endian length counts its own two bytes but not the two marker bytes. A segment
        // at pos 2 with length 16 therefore ends at 20, where the next marker begins.
        size_t end = pos + 2 + length;
        // A length below 2 could not cover even its own field. Keeping end within the buffer is
        // also what lets the table loop below use end as its limit.
        if (length < 2 || end > b.size()) {
            h.truncated = true;
            break;
        }
        if (marker == 0xE0 && length >= 7 && std::memcmp(&b[seg], "JFIF\0", 5) == 0) {
            h.jfif = true;
        } else if (marker == 0xDB) {
            // One segment may hold several tables, each a byte with precision and table number
            // followed by 64 entries of one or two bytes. The loop therefore runs to the end of
            // the segment instead of reading a single table.
            for (size_t p = seg; p < end;) {
                int pq = b[p] >> 4, tq = b[p] & 15;
                size_t n = pq ? 128 : 64;
                // Table numbers above 3 would index past the four-element arrays, and a table that
                // crosses the segment end would copy foreign bytes. The break leaves this inner
                // loop only; the outer one goes on with the next segment.
                if (tq > 3 || p + 1 + n > end) {
                    h.truncated = true;
                    break;
                }
                h.quantPrecision[tq] = pq;
                h.quant[tq].assign(b.begin() + p + 1, b.begin() + p + 1 + n);
                p += 1 + n;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // The codes C0 to CF name frame headers except for the three excluded above: C4 holds
            // Huffman tables, C8 is reserved and CC sets arithmetic coding conditions. Counting
            // the frames lets the test insist on exactly one.
            h.sofMarker = marker;
            ++h.sofCount;
            h.precision = b[seg];
            // The frame header stores the height before the width, both big-endian.
            h.height = (b[seg + 1] << 8) | b[seg + 2];
            h.width = (b[seg + 3] << 8) | b[seg + 4];
            int n = b[seg + 5];
            for (int i = 0; i < n && seg + 6 + i * 3 + 3 <= end; ++i) {
                h.components.push_back({b[seg + 6 + i * 3], b[seg + 7 + i * 3], b[seg + 8 + i * 3]});
            }
        } else if (marker == 0xDA) {
            // Entropy-coded data follows the scan header and carries no segment lengths, so the
            // walk cannot go on past this point.
            h.scan = true;
            break;
        }
        pos = end;
    }
    return h;
}

TEST_F(ImageFiles, JpegBaselineQuality90RowsBottomUp)
{
    const std::vector<uint8_t> luma = Quality90(kLuminanceQuant);
    const std::vector<uint8_t> chroma = Quality90(kChrominanceQuant);
    // Spot checks of the scaling itself: 16 -> 3, 11 -> 2, 99 -> 20, 121 -> 24.
    EXPECT_EQ(luma[0], 3);
    EXPECT_EQ(luma[1], 2);
    EXPECT_EQ(chroma[63], 20);

    for (int32 alpha : {1, 0}) {
        SCOPED_TRACE(alpha ? "RGBA" : "RGB");
        zadImage image;
        FillSmooth(image, 37, 23, alpha);
        fs::path path = WriteJpeg(image, "smooth.jpg");
        // The log collects across both passes of the loop, so a warning from either layout fails
        // this check.
        EXPECT_EQ(m_app.log, "");

        const JpegHeader h = ParseJpeg(ReadBytes(path));
        EXPECT_TRUE(h.soi);
        EXPECT_FALSE(h.truncated);
        EXPECT_TRUE(h.scan);
        EXPECT_TRUE(h.jfif);
        EXPECT_EQ(h.sofMarker, 0xC0); // baseline
        EXPECT_EQ(h.sofCount, 1);
        EXPECT_EQ(h.precision, 8);
        EXPECT_EQ(h.width, 37);
        EXPECT_EQ(h.height, 23);
        ASSERT_EQ(h.components.size(), 3u);
        // Y sampled 2 x 2 with table 0; Cb and Cr 1 x 1 with table 1 (4:2:0).
        EXPECT_EQ(h.components[0][1], 0x22);
        EXPECT_EQ(h.components[0][2], 0);
        EXPECT_EQ(h.components[1][1], 0x11);
        EXPECT_EQ(h.components[1][2], 1);
        EXPECT_EQ(h.components[2][1], 0x11);
        EXPECT_EQ(h.components[2][2], 1);
        EXPECT_EQ(h.quantPrecision[0], 0);
        EXPECT_EQ(h.quantPrecision[1], 0);
        // The tables are compared exactly because the decoded pixels alone would not reveal the
        // quality setting: a slightly different one could still stay within the error limits
        // below.
        EXPECT_EQ(h.quant[0], luma);
        EXPECT_EQ(h.quant[1], chroma);

        Decoded jpg = Decode(path);
        EXPECT_EQ(jpg.format, "JPEG");
        // JPEG has no alpha channel, so the RGBA source must also come out as plain RGB.
        EXPECT_EQ(jpg.mode, "RGB");
        ASSERT_EQ(jpg.width, 37);
        ASSERT_EQ(jpg.height, 23);
        ASSERT_EQ(jpg.pixels.size(), 37u * 23u * 3u);
        const int32 bpp = image.GetBytesPerPixel();
        int worst = 0;
        long total = 0;
        for (int32 k = 0; k < 23; ++k) {
            for (int32 x = 0; x < 37; ++x) {
                // File row k is compared with storage row 22 - k. The source steps by its own 4 or
                // 3 bytes a pixel while the decoded side has 3, and only the three colours are
                // compared.
                const uint8* want = image.m_pData + ((22 - k) * 37 + x) * bpp;
                const uint8_t* got = jpg.pixels.data() + (k * 37 + x) * 3;
                for (int c = 0; c < 3; ++c) {
                    int d = std::abs(int(got[c]) - int(want[c]));
                    worst = std::max(worst, d);
                    total += d;
                }
            }
        }
        // Two limits for a lossy format: no sample may be off by more than 8, and the mean over
        // all 37 * 23 * 3 = 2553 samples must stay below 2, which catches a small shift spread
        // over the whole picture.
        EXPECT_LE(worst, 8);
        EXPECT_LT(double(total) / (37 * 23 * 3), 2.0);
    }
}

TEST_F(ImageFiles, JpegLibraryErrorsWarnAndReturn)
{
    // An empty image: the library refuses to start and the writer abandons the file.
    zadImage empty;
    fs::path path = WriteJpeg(empty, "empty.jpg");
    EXPECT_TRUE(m_app.Contains("Empty JPEG image")) << m_app.log;
    EXPECT_EQ(m_app.log.back(), '\n');

    // A stream that cannot be written (opened for reading only).
    m_app.log.clear();
    std::ofstream(m_dir / "readonly.jpg") << "x";
    FILE* file = std::fopen((m_dir / "readonly.jpg").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    zadImage image;
    FillSmooth(image, 37, 23, 1);
    // The failure has to reach the caller both ways, as a false result and as a message in the
    // application's log.
    EXPECT_FALSE(image.WriteJPEG(file));
    std::fclose(file);
    EXPECT_TRUE(m_app.Contains("write error")) << m_app.log;

    // The writer still works afterwards.
    m_app.log.clear();
    // Writes the same image that failed a moment ago, so neither the image nor any state of the
    // writer may have been spoiled by the error. The log was cleared first, so the check below
    // covers this write alone.
    Decoded jpg = Decode(WriteJpeg(image, "after.jpg"));
    EXPECT_EQ(m_app.log, "");
    EXPECT_EQ(jpg.width, 37);
    EXPECT_EQ(jpg.height, 23);
}

} // namespace
