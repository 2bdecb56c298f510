// ctest-process: shared
// zadImage's readers and editing operations. The fixtures are made at test time by PIL and
// ImageMagick (tests/renderer/data/makeImageFixtures.py): every accepted kind must decode to
// the pixels PIL decodes, with the storage rules of its format; every refused kind must give
// its message and leave no pixels. Then the TGA writer's round trip, blits, PackRect on a real
// glyph set, flips and the scissor rectangles.
#include "renderer/image.h"

#include "support/recordingApp.h"
#include "framework/bufferStream.h"
#include "rhi/rhi.h"
#include "support/memoryPak.h"

#include <gtest/gtest.h>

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

// Reads the whole file in binary, so no byte is translated. A file that cannot be opened gives an
// empty string, not an error: the constructor below then finds no manifest lines, and the pixel
// test fails on the size of the expected data.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixtures, made once for the whole program.
class Fixtures {
public:
    // The static is built on the first call and destroyed at program exit, so the script runs once
    // however many tests ask for the fixtures.
    static Fixtures& Get()
    {
        static Fixtures fixtures;
        return fixtures;
    }
    fs::path dir;
    std::vector<std::string> accepted;
    std::vector<std::pair<std::string, std::string>> refused; // name, message

private:
    // An early return leaves both lists empty. SetUp asserts on the accepted list, so a missing
    // interpreter or a failed script shows up there as a failed test.
    Fixtures()
    {
        // mkdtemp writes the unique name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zad_imagefx_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return;
        }
        dir = pattern;
        const std::string command = std::string("/usr/bin/python3 '") + ZAD_TEST_DATA_DIR + "/makeImageFixtures.py' '" +
                                    dir.string() + "' convert";
        if (std::system(command.c_str()) != 0) {
            return;
        }
        // A manifest line is a kind, a file name and, for "refuse", a message up to the end of the
        // line. Lines of another kind are passed over.
        std::istringstream manifest(ReadText(dir / "manifest.txt"));
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream words(line);
            std::string kind, name;
            words >> kind >> name;
            if (kind == "accept") {
                accepted.push_back(name);
            } else if (kind == "refuse") {
                std::string message;
                std::getline(words, message);
                // Reading the name stops at the space after it, so getline yields " some words"
                // and substr(1) drops that space. A refuse line needs something after its name,
                // because substr(1) throws on an empty string.
                refused.emplace_back(name, message.substr(1));
            }
        }
    }
    ~Fixtures()
    {
        // The error goes into ec because a filesystem exception leaving a destructor would end the
        // program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Puts a recording application and an in-memory pak under the loader, so tests compare warnings as
// text and open the fixtures by bare file name.
class ImageReaders : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved ahead of the assertion because TearDown runs even when SetUp fails, and it writes
        // m_saved back.
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        ASSERT_FALSE(Fixtures::Get().accepted.empty()) << "the fixtures were not made";
        for (const auto& entry : fs::directory_iterator(Fixtures::Get().dir)) {
            m_pak->AddFile(entry.path().filename().string(), entry.path());
        }
    }
    void TearDown() override { zadPlatform::cApp = m_saved; }

    RecordingApp m_app;
    zadPlatformApp* m_saved = nullptr;
    zadTest::ScopedMemoryPak m_pak;
};

bool EndsWith(const std::string& s, const char* tail)
{
    // The length test has to come first: with s shorter than tail, s.size() - n would wrap to a
    // huge unsigned offset and compare would throw.
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

TEST_F(ImageReaders, AcceptedKindsDecodeToTheIndependentDecodersPixels)
{
    for (const std::string& name : Fixtures::Get().accepted) {
        SCOPED_TRACE(name);
        // An .expected file is two 32-bit integers, width and height, then the picture's four-byte
        // pixels row by row without padding. A 33 x 17 picture takes 8 + 33 * 17 * 4 = 2252 bytes.
        const std::string expected = ReadText(Fixtures::Get().dir / (name + ".expected"));
        ASSERT_GE(expected.size(), 8u);
        int32 w = 0, h = 0;
        std::memcpy(&w, expected.data(), 4);
        std::memcpy(&h, expected.data() + 4, 4);
        ASSERT_EQ(expected.size(), 8u + size_t(w) * h * 4);

        zadImage image;
        // Cleared so that the check for 1 below proves loading sets the flag, and cannot pass on a
        // value left by the constructor.
        image.m_bAlpha = 0;
        EXPECT_TRUE(image.LoadFromFile(name.c_str()));
        EXPECT_EQ(m_app.log, "");
        EXPECT_STREQ(image.GetPath(), name.c_str());
        EXPECT_EQ(image.m_bAlpha, 1);
        EXPECT_EQ(image.m_pictureWidth, w);
        EXPECT_EQ(image.m_pictureHeight, h);
        // A PNG keeps its own size. The other kinds are stored at the next powers of two, so a 33
        // x 17 picture gets 64 x 32 storage while the picture sizes stay 33 and 17.
        if (EndsWith(name, ".png")) {
            EXPECT_EQ(image.m_width, w);
            EXPECT_EQ(image.m_height, h);
        } else {
            EXPECT_EQ(image.m_width, NextPowerOfTwo(w));
            EXPECT_EQ(image.m_height, NextPowerOfTwo(h));
        }
        ASSERT_EQ(image.GetDataLength(), uint64(image.m_width) * image.m_height * 4);
        int mismatches = 0;
        for (int32 y = 0; y < image.m_height; ++y) {
            for (int32 x = 0; x < image.m_width; ++x) {
                const uint8* got = image.m_pData + (uint64(y) * image.m_width + x) * 4;
                uint8 want[4] = {0, 0, 0, 0};
                // Outside the picture want stays zero, so the padding must be zero in all four
                // channels. The offsets differ on purpose: got steps by the storage width, the
                // expected bytes by the picture width.
                if (x < w && y < h) {
                    std::memcpy(want, expected.data() + 8 + (uint64(y) * w + x) * 4, 4);
                }
                // memcmp is tested first, so the counter rises for each differing pixel, but a
                // message is printed just for the first five. A wholly wrong image does not flood
                // the output.
                if (std::memcmp(got, want, 4) != 0 && mismatches++ < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got[0]) << " " << int(got[1]) << " "
                                  << int(got[2]) << " " << int(got[3]) << ", expected " << int(want[0]) << " "
                                  << int(want[1]) << " " << int(want[2]) << " " << int(want[3]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(ImageReaders, RefusedKindsWarnAndHoldNoPixels)
{
    ASSERT_FALSE(Fixtures::Get().refused.empty());
    for (const auto& [name, message] : Fixtures::Get().refused) {
        SCOPED_TRACE(name);
        m_app.log.clear();
        zadImage image(8, 8); // earlier pixels are dropped by a refusal
        EXPECT_FALSE(image.LoadFromFile(name.c_str()));
        EXPECT_NE(m_app.log.find(message), std::string::npos) << m_app.log;
        EXPECT_EQ(m_app.log.back(), '\n');
        // The first line break being the last character means the refusal wrote exactly one line.
        EXPECT_EQ(m_app.log.find('\n'), m_app.log.size() - 1) << "one line: " << m_app.log;
        EXPECT_EQ(image.m_pData, nullptr);
        EXPECT_EQ(image.GetDataLength(), 0u);
    }
}

TEST_F(ImageReaders, BitmapOf16BitsWidensEachChannelByShifting)
{
    // Each five-bit channel moves up three bits and its low bits stay zero: 31 << 3 = 0xF8 and 16
    // << 3 = 0x80. Full red is therefore 248 and not 255, while alpha is filled with 255.
    zadImage image;
    ASSERT_TRUE(image.LoadFromFile("rgb555.bmp"));
    // 0x7C10: red 31, blue 16; 0x03FF: green 31, blue 31.
    const uint8 want[8] = {0xF8, 0x00, 0x80, 255, 0x00, 0xF8, 0xF8, 255};
    EXPECT_EQ(std::memcmp(image.m_pData, want, 8), 0);
}

TEST_F(ImageReaders, FormatIsChosenByTheExtension)
{
    // One PNG goes in under names that could mislead: mixed case, a dotted directory, a second
    // extension in the middle. What counts is the text after the file name's last dot, with case
    // ignored. RGB.PNG below is not added here, as SetUp has added the fixture as rgb.png.
    m_pak->AddFile("shots/SHOT.Png", Fixtures::Get().dir / "rgb.png");
    m_pak->AddFile("pictures.tga/picture.png", Fixtures::Get().dir / "rgb.png");
    m_pak->AddFile("name.tga.png", Fixtures::Get().dir / "rgb.png");
    m_pak->AddFile("nothing.jpg", Fixtures::Get().dir / "rgb.png");
    for (const char* path : {"shots/SHOT.Png", "pictures.tga/picture.png", "name.tga.png", "RGB.PNG"}) {
        SCOPED_TRACE(path);
        zadImage image;
        EXPECT_TRUE(image.LoadFromFile(path));
        EXPECT_EQ(image.m_width, 100);
        EXPECT_EQ(image.m_height, 60);
    }
    EXPECT_EQ(m_app.log, "");

    zadImage image(4, 4);
    // The content is a valid PNG, so the refusal comes from the name alone. Since the sizes
    // survive it, a caller must look at the return value or at m_pData to know whether there are
    // pixels.
    EXPECT_FALSE(image.LoadFromFile("nothing.jpg"));
    EXPECT_EQ(m_app.log, "zadImage::LoadFromFile(nothing.jpg) - Unknown file format\n");
    EXPECT_EQ(image.m_pData, nullptr);
    EXPECT_EQ(image.m_width, 4); // sizes stay
}

TEST_F(ImageReaders, MissingOrEmptyFileLeavesTheImageAsItWas)
{
    // A file with nothing to read is not treated as a refusal: loading stops before it drops the
    // earlier pixels or logs a line. The 77 shows that the old buffer's contents are still there.
    m_pak->Add("empty.png", "");
    for (const char* path : {"missing.png", "empty.png"}) {
        zadImage image(4, 4);
        image.m_pData[0] = 77;
        EXPECT_FALSE(image.LoadFromFile(path));
        ASSERT_NE(image.m_pData, nullptr);
        EXPECT_EQ(image.m_pData[0], 77);
        EXPECT_EQ(image.m_pictureWidth, 4);
    }
    EXPECT_EQ(m_app.log, "");
}

TEST_F(ImageReaders, LongPathsAreCut)
{
    const std::string path(700, 'a');
    zadImage image;
    // The kept path is 511 characters, 512 bytes with the terminator, so the extension at the end
    // is lost.
    EXPECT_FALSE(image.LoadFromFile((path + ".png").c_str()));
    EXPECT_EQ(std::strlen(image.GetPath()), 511u);
    EXPECT_EQ(std::string(image.GetPath()), path.substr(0, 511));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ImageReaders, TgaWriterRoundTrips)
{
    for (int32 alpha : {1, 0}) {
        SCOPED_TRACE(alpha);
        zadImage image;
        ASSERT_TRUE(image.LoadFromFile("rgba.png")); // 33 x 17
        // Loaded images have four bytes per pixel, so the three-byte one is built by hand.
        // m_bAlpha is cleared before Allocate, which sizes the pixels by it. rgb ends at the
        // closing brace, so the assignment must leave image with pixels that outlive it.
        if (!alpha) {
            zadImage rgb;
            rgb.m_width = rgb.m_pictureWidth = 33;
            rgb.m_height = rgb.m_pictureHeight = 17;
            rgb.m_bAlpha = 0;
            rgb.Allocate();
            for (int32 i = 0; i < 33 * 17; ++i) {
                std::memcpy(rgb.m_pData + i * 3, image.m_pData + i * 4, 3);
            }
            image = rgb;
        }
        // The 18-byte header and 561 pixels make 2262 bytes with alpha and 1701 without. The spare
        // bytes leave room for a writer that emits slightly too much, which Tell would then show.
        std::vector<uint8> bytes(18 + 33 * 17 * 4 + 16);
        zadBufferStreamDirect stream(bytes.data(), bytes.size());
        image.WriteTGA(stream);
        const uint64 written = stream.Tell();
        ASSERT_EQ(written, 18u + 33u * 17u * (alpha ? 4u : 3u));
        // Type 2 is uncompressed true colour, and the two sizes are little-endian. The last byte
        // is the descriptor: 8 alpha bits, with the origin bit clear for bottom-up rows. It stays
        // 8 for the 24-bit file as well.
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(bytes[12] | (bytes[13] << 8), 33);
        EXPECT_EQ(bytes[14] | (bytes[15] << 8), 17);
        EXPECT_EQ(bytes[16], alpha ? 32 : 24);
        EXPECT_EQ(bytes[17], 8);

        // Read back: the descriptor says bottom-up, so the rows come back mirrored.
        zadImage back;
        back.SetPath("back.tga");
        ASSERT_TRUE(back.ReadTGA(bytes.data(), written));
        back.FlipVertical();
        // The storage (64 x 32) was flipped as a whole: the picture is now in its bottom rows.
        for (int32 y = 0; y < 17; ++y) {
            for (int32 x = 0; x < 33; ++x) {
                // The written image is packed 33 wide at three or four bytes a pixel, the one read
                // back is 64 wide at four. Picture row 0 is at storage row 32 - 17 + 0 = 15, row
                // 16 at row 31.
                const uint8* want = image.m_pData + (y * 33 + x) * image.GetBytesPerPixel();
                const uint8* got = back.m_pData + ((32 - 17 + y) * 64 + x) * 4;
                ASSERT_EQ(std::memcmp(got, want, 3), 0) << x << "," << y;
                ASSERT_EQ(got[3], alpha ? want[3] : 255);
            }
        }
    }
}

TEST(ImageEditing, ConstructFromPixels)
{
    // The bytes run from 1 to 60 and none is zero, so a zero found in the 8 x 4 storage can only
    // be padding.
    std::vector<uint8> pixels(5 * 3 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8(i + 1);
    }
    zadImage image(pixels.data(), 5, 3);
    EXPECT_EQ(image.m_width, 8);
    EXPECT_EQ(image.m_height, 4);
    for (int32 y = 0; y < 4; ++y) {
        for (int32 x = 0; x < 8; ++x) {
            const uint8* got = image.m_pData + (y * 8 + x) * 4;
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(got[c], x < 5 && y < 3 ? pixels[(y * 5 + x) * 4 + c] : 0) << x << "," << y;
            }
        }
    }
    zadImage exact(pixels.data(), 4, 2);
    EXPECT_EQ(std::memcmp(exact.m_pData, pixels.data(), 32), 0);
}

TEST(ImageEditing, BlitCountsDestinationRowsFromTheBottomAndWritesOnlyTransparentPixels)
{
    zadImage dst(4, 4);
    dst.m_pData[(3 * 4 + 1) * 4 + 3] = 9; // storage row 3, column 1: not transparent
    zadImage src(4, 4);
    // Red is 10 + i, so a red value names its source pixel: source (1, 1) is i = 5 and red 15. Odd
    // pixels get alpha 200, even ones 0.
    for (int32 i = 0; i < 16; ++i) {
        src.m_pData[i * 4] = uint8(10 + i);
        src.m_pData[i * 4 + 3] = uint8(i % 2 ? 200 : 0);
    }
    // Source rows 1..2, columns 0..1 to destination column 1, row 0 from the bottom (storage
    // rows 3 and 2).
    dst.Blit(src, 1, 0, 0, 1, 2, 2);
    auto at = [&](int32 x, int32 y) { return dst.m_pData + (y * 4 + x) * 4; };
    // Source row 1 lands in storage row 3 and source row 2 in storage row 2, so the block is
    // mirrored in storage. The destination's alpha decides the write: the 9 keeps red 14 out here,
    // while (1, 2) takes red 18 although its source alpha is 0.
    EXPECT_EQ(at(1, 3)[0], 0); // kept: its alpha was 9
    EXPECT_EQ(at(1, 3)[3], 9);
    EXPECT_EQ(at(2, 3)[0], 15); // source (1, 1)
    EXPECT_EQ(at(2, 3)[3], 200);
    EXPECT_EQ(at(1, 2)[0], 18); // source (0, 2): alpha 0 leaves the destination alpha
    EXPECT_EQ(at(1, 2)[3], 0);
    EXPECT_EQ(at(2, 2)[0], 19);
    EXPECT_EQ(at(0, 3)[0], 0); // outside the rectangle

    zadImage packed(4, 4);
    const uint8 block[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    packed.BlitPixels(block, 2, 1, 2, 1);
    // Row 1 from the bottom of a four-row image is storage row 4 - 1 - 1 = 2.
    EXPECT_EQ(std::memcmp(packed.m_pData + (2 * 4 + 2) * 4, block, 8), 0);
}

TEST(ImageEditing, PackRectSkyline)
{
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;

    // The skyline holds one height per pixel column. A rectangle claims 4 extra pixels in both
    // directions, so 10 x 10 at (0, 0) raises columns 0 to 13 to height 14.
    zadImage atlas(64, 64);
    int32 x = -1, y = -1;
    ASSERT_TRUE(atlas.PackRect(10, 10, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(atlas.m_columnCount, 64u);
    for (int32 c = 0; c < 64; ++c) {
        EXPECT_EQ(atlas.m_pColumnHeights[c], c < 14 ? 14 : 0) << c;
    }
    // Columns from 14 on are still at height 0, so the second rectangle goes beside the first and
    // not beneath it.
    ASSERT_TRUE(atlas.PackRect(10, 10, x, y));
    EXPECT_EQ(x, 14);
    EXPECT_EQ(y, 0);

    zadImage narrow(64, 64);
    // 61 + 4 exceeds the 64 columns, while 60 + 4 just fits and raises them all to 56 + 4 = 60.
    EXPECT_FALSE(narrow.PackRect(61, 10, x, y));
    EXPECT_TRUE(narrow.PackRect(60, 56, x, y));
    EXPECT_FALSE(narrow.PackRect(1, 1, x, y)); // 60 + 1 + 4 > 64 rows

    // Copies keep the skyline.
    zadImage copy(atlas);
    ASSERT_EQ(copy.m_columnCount, 64u);
    EXPECT_EQ(copy.m_pColumnHeights[20], 14);
    // Column 20 lies in the second rectangle's span, 14 to 27. The moved-from image must give up
    // its skyline, or two images would own one array.
    zadImage moved(std::move(copy));
    EXPECT_EQ(copy.m_columnCount, 0u);
    EXPECT_EQ(moved.m_pColumnHeights[20], 14);
    zadPlatform::cApp = saved;
}

// A realistic glyph set: the sizes of 224 glyphs of a proportional font at about 16 pixels.
TEST(ImageEditing, PackRectPacksAGlyphSetWithoutOverlap)
{
    zadImage atlas(256, 256);
    struct Placed {
        int32 x, y, w, h;
    };
    std::vector<Placed> placed;
    // A fixed seed gives the same sizes on each run, with widths 2 to 13 and heights 3 to 16. With
    // spacing they need about 224 * 11.5 * 13.5 = 34776 of the 65536 pixels, so a fair packer has
    // room for them all.
    uint32 seed = 12345;
    int failures = 0;
    for (int i = 0; i < 224; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32 w = 2 + int32((seed >> 16) % 12);
        const int32 h = 3 + int32((seed >> 8) % 14);
        int32 x = 0, y = 0;
        if (!atlas.PackRect(w, h, x, y)) {
            ++failures;
            continue;
        }
        ASSERT_GE(x, 0);
        ASSERT_GE(y, 0);
        ASSERT_LE(x + w + 4, 256);
        ASSERT_LE(y + h + 4, 256);
        for (const Placed& p : placed) {
            // Two rectangles are apart if one ends, spacing included, before the other begins on
            // either axis.
            const bool apart = x + w + 4 <= p.x || p.x + p.w + 4 <= x || y + h + 4 <= p.y || p.y + p.h + 4 <= y;
            ASSERT_TRUE(apart) << "glyph " << i << " overlaps";
        }
        placed.push_back({x, y, w, h});
    }
    EXPECT_EQ(failures, 0);
}

TEST(ImageEditing, Flips)
{
    zadImage image(2, 2);
    image.m_bAlpha = 0;
    // The constructor made four-byte pixels. Allocating again after clearing m_bAlpha gives 2 * 2
    // * 3 = 12 bytes, and the flips must then move whole triples and not single bytes.
    image.Allocate();
    for (int i = 0; i < 12; ++i) {
        image.m_pData[i] = uint8(i);
    }
    image.FlipHorizontal();
    const uint8 h[12] = {3, 4, 5, 0, 1, 2, 9, 10, 11, 6, 7, 8};
    EXPECT_EQ(std::memcmp(image.m_pData, h, 12), 0);
    image.FlipVertical();
    const uint8 v[12] = {9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2};
    EXPECT_EQ(std::memcmp(image.m_pData, v, 12), 0);

    zadImage odd(4, 3); // storage 4 x 4
    odd.m_pData[0] = 1;
    odd.FlipVertical();
    // The flip covers the storage and not the picture: the first pixel goes to storage row 3, 16
    // bytes a row, although the picture ends at row 2.
    EXPECT_EQ(odd.m_pData[3 * 16], 1);

    zadImage empty;
    empty.FlipHorizontal();
    empty.FlipVertical();
    EXPECT_EQ(empty.m_pData, nullptr);
}

// ---------------------------------------------------------------------------------------------

class ScissorState : public zadRHIState {
public:
    void SetScissorRect(int32 x, int32 y, int32 width, int32 height) override
    {
        rect[0] = x;
        rect[1] = y;
        rect[2] = width;
        rect[3] = height;
        ++calls;
    }
    const zadRHIViewport* GetViewport() override { return hasViewport ? &m_viewport : nullptr; }
    void Set(int32 x, int32 y, int32 w, int32 h) { m_viewport = zadRHIViewport{x, y, w, h}; }
    int32 rect[4] = {};
    int calls = 0;
    bool hasViewport = true;
};

TEST(ImageScissor, WindowRectanglesBecomeBottomUpRhiRectangles)
{
    ScissorState state;
    zadRHIState* saved = zadRHI::cState;
    zadRHI::cState = &state;

    state.Set(0, 0, 1280, 720);
    // Arguments are left, top, right and bottom from the window's top. The result is grown by a
    // pixel on each side: x = 10 - 1, y = 720 - 220 - 1 = 499, width 100 + 2, height 200 + 2.
    Render_SetScissorRect(10, 20, 110, 220);
    EXPECT_EQ(std::vector<int32>(state.rect, state.rect + 4), (std::vector<int32>{9, 499, 102, 202}));
    // Below and left of the window: cut at 0, the right and top edges kept (x -1, y -11).
    Render_SetScissorRect(0, 700, 5, 730);
    EXPECT_EQ(std::vector<int32>(state.rect, state.rect + 4), (std::vector<int32>{0, 0, 6, 21}));
    // x is -51 and the width 42, so the right edge is at -9. The width must become 0 here and not
    // go negative.
    Render_SetScissorRect(-50, 700, -10, 730); // wholly left of the window: empty
    EXPECT_EQ(std::vector<int32>(state.rect, state.rect + 4), (std::vector<int32>{0, 0, 0, 21}));

    // Relative to a viewport at (100, 50): offset, then truncated.
    state.Set(100, 50, 640, 480);
    // 100 + 20.9 = 120.9 is truncated to 120, giving width 10 + 2 = 12. y is 530 - 80 - 1 = 449.
    const float rect[4] = {10, 10, 20.9f, 30};
    Render_SetViewportScissor(rect);
    // Render_SetScissorRect(110, 60, 120, 80) with the viewport's top at 530.
    EXPECT_EQ(std::vector<int32>(state.rect, state.rect + 4), (std::vector<int32>{109, 449, 12, 22}));

    // Without a viewport there is nothing to offset by, so the call must leave the scissor
    // rectangle untouched.
    state.hasViewport = false;
    state.calls = 0;
    Render_SetViewportScissor(rect);
    EXPECT_EQ(state.calls, 0);
    zadRHI::cState = saved;
}

} // namespace
