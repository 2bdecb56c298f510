// ctest-process: shared
// The sprite conversion tool: packing frames into the sheet (cells, gaps, offsets inside a cell,
// frames placed twice, a full sheet), alpha from brightness, the offset-file reader's refusals,
// and the command over packaged offset files with a BMP drawn by ImageMagick.
#include "support/fileHelpers.h"
#include "support/folderInTheWay.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "support/renderFakes.h"

#include "core/cmd.h"
#include "core/parser.h"
#include "platform/threadGeneric.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"
#include "renderer/image.h"
#include "tools/offText.h"
#include "tools/spriteTool.h"
#include "tools/toolCommands.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace zadTest;

namespace {

struct SpriteToolFrame {
    float u, v;
    int16_t width, height;
};

void SpriteToolPut16(std::string& out, int v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void SpriteToolPutF(std::string& out, float f)
{
    char bytes[4];
    std::memcpy(bytes, &f, 4);
    out.append(bytes, 4);
}

// An offset file: texture name, frames, a table of tableCount records, placements of frames.
std::string OffBytes(const std::string& texture, const std::vector<SpriteToolFrame>& frames,
                     const std::vector<int>& placements, int tableCount = 1)
{
    std::string out = "\x01\x02";
    out += texture;
    out += '\0';
    SpriteToolPut16(out, int(frames.size()));
    for (const SpriteToolFrame& f : frames) {
        out.append(4, '\x7f');
        SpriteToolPutF(out, f.u);
        SpriteToolPutF(out, f.v);
        out.append(8, '\x7f');
        SpriteToolPut16(out, f.width);
        SpriteToolPut16(out, f.height);
    }
    SpriteToolPut16(out, tableCount);
    out.append(size_t(tableCount) * 4, '\x33');
    SpriteToolPut16(out, int(placements.size()));
    for (int p : placements) {
        SpriteToolPut16(out, 7);
        SpriteToolPut16(out, 9);
        SpriteToolPut16(out, 0x4400 | p); // only the low byte names the frame
    }
    return out;
}

zadOffFile ReadOff(const std::string& bytes)
{
    zadOffFile off;
    zadStr error;
    EXPECT_TRUE(OffFile_Read(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), off, error)) << error.c_str();
    return off;
}

// A 64 x 64 RGBA texture whose pixel (x, y) is (x, y, 77, 255).
zadImage GradientTexture()
{
    zadImage image(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8* p = image.m_pData + (uint64(y) * 64 + uint64(x)) * 4;
            p[0] = uint8(x);
            p[1] = uint8(y);
            p[2] = 77;
            p[3] = 255;
        }
    }
    return image;
}

// Pixel (x, y) of the picture WritePNG writes, y from its top (the last storage row).
const uint8* SheetPixel(const zadImage& sheet, int x, int y)
{
    return sheet.m_pData + (uint64(sheet.m_height - 1 - y) * uint64(sheet.m_width) + uint64(x)) * 4;
}
// Pixel (x, y) of an image read from a PNG (row 0 is the file's top row).
const uint8* PNGPixel(const zadImage& image, int x, int y)
{
    return image.m_pData + (uint64(y) * uint64(image.m_width) + uint64(x)) * 4;
}

class SpriteToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedApp = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
    }
    void TearDown() override { zadPlatform::cApp = m_savedApp; }

    std::string Pack(const std::string& bytes, zadImage& sheet)
    {
        const zadOffFile off = ReadOff(bytes);
        const zadImage texture = GradientTexture();
        zadStr list;
        Sprite_PackSheet("t.off", off, texture, sheet, list);
        return list.c_str();
    }

    RecordingApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
};

TEST_F(SpriteToolTest, PlacementsArePackedEdgeToEdgeWithGapsAndSmallerFramesSitInsideTheirCell)
{
    // Frame 0: 32 x 32 from (0, 0); frame 1: 16 x 32 from (32, 16).
    const std::vector<SpriteToolFrame> frames = {{0.0f, 0.0f, 32, 32}, {0.5f, 0.25f, 16, 32}};
    zadImage sheet(256, 256);
    const std::string list = Pack(OffBytes("t.bmp", frames, {0, 1, 0}), sheet);
    EXPECT_EQ(list, "sprite 0 0 0 32 32\n"
                    "sprite 1 36 0 16 32\n"
                    "sprite 2 72 0 32 32\n")
        << "cells of 32 + 4 side by side along the lowest row; a frame placed twice is packed twice";
    // The narrow frame is 4 x 32 / 16 = 8 pixels into its cell, rows from the top.
    EXPECT_EQ(SheetPixel(sheet, 36 + 8, 0)[0], 32);
    EXPECT_EQ(SheetPixel(sheet, 36 + 8, 0)[1], 16);
    EXPECT_EQ(SheetPixel(sheet, 36 + 8 + 15, 31)[0], 47);
    EXPECT_EQ(SheetPixel(sheet, 36 + 8 + 15, 31)[1], 47);
    EXPECT_EQ(SheetPixel(sheet, 36 + 7, 0)[3], 0) << "left of the frame stays empty";
    EXPECT_EQ(SheetPixel(sheet, 72 + 31, 31)[0], 31);
    EXPECT_EQ(m_app.log, "");
}

TEST_F(SpriteToolTest, AFullSheetLeavesTheRestOut)
{
    // 60 x 60 cells take 64 pixels each way: 4 x 4 fit.
    zadImage sheet(256, 256);
    const std::string list = Pack(OffBytes("t.bmp", {{0.0f, 0.0f, 60, 60}}, std::vector<int>(20, 0)), sheet);
    size_t lines = 0;
    for (char c : list) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, 16u);
    EXPECT_NE(list.find("sprite 15 192 192 60 60\n"), std::string::npos) << list;
}

TEST_F(SpriteToolTest, AlphaComesFromBrightness)
{
    const struct {
        uint8 rgb[3];
        uint8 alpha;
    } cases[] = {
        {{255, 255, 255}, 255}, {{0, 0, 0}, 0},     {{255, 0, 0}, 255},
        {{0, 255, 0}, 255},     {{0, 0, 255}, 255}, {{128, 64, 0}, 128},
    };
    zadImage image(8, 1);
    for (int i = 0; i < 6; ++i) {
        std::memcpy(image.m_pData + i * 4, cases[i].rgb, 3);
        image.m_pData[i * 4 + 3] = 17;
    }
    Sprite_AlphaFromBrightness(image);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(image.m_pData[i * 4 + 3], cases[i].alpha) << i;
    }
}

TEST_F(SpriteToolTest, DamagedFilesAreRefusedAndBadFramesSkippedWithAWarning)
{
    const std::string good = OffBytes("t.bmp", {{0.0f, 0.0f, 8, 8}}, {0});
    zadOffFile off;
    zadStr error;
    // Counts beyond the data: every cut of the file, and counts raised past it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_FALSE(OffFile_Read(reinterpret_cast<const uint8*>(good.data()), cut, off, error)) << cut;
    }
    std::string bigFrames = good;
    bigFrames[2 + 6] = 0x40; // the frame count's high byte
    EXPECT_FALSE(OffFile_Read(reinterpret_cast<const uint8*>(bigFrames.data()), bigFrames.size(), off, error));
    EXPECT_TRUE(OffFile_Read(reinterpret_cast<const uint8*>(good.data()), good.size(), off, error));

    // A placement of a frame that does not exist, a frame of width 0, a frame outside the
    // texture: skipped with a warning, the good frame still packed.
    const std::vector<SpriteToolFrame> frames = {{0.0f, 0.0f, 8, 8}, {0.0f, 0.0f, 0, 8}, {0.9f, 0.0f, 16, 8}};
    zadImage sheet(256, 256);
    const std::string list = Pack(OffBytes("t.bmp", frames, {5, 1, 2, 0}), sheet);
    EXPECT_EQ(list, "sprite 0 0 0 8 8\n");
    EXPECT_NE(m_app.log.find("placement 0 names frame 5 of 3"), std::string::npos) << m_app.log;
    EXPECT_NE(m_app.log.find("frame 1 has no size"), std::string::npos) << m_app.log;
    EXPECT_NE(m_app.log.find("frame 2 has no size or lies outside"), std::string::npos) << m_app.log;

    // Texture names: the extension becomes ".BMP"; climbing out or absolute names are refused.
    const struct {
        const char* name;
        const char* path; // null: refused
    } names[] = {
        {"fire.bmp", "working/textures/fire.BMP"},
        {"sub/fire", "working/textures/sub/fire.BMP"},
        {"a.b.tga", "working/textures/a.b.BMP"},
        {"../secret.bmp", nullptr},
        {"/etc/passwd", nullptr},
        {"C:\\x.bmp", nullptr},
    };
    for (const auto& n : names) {
        zadStr path;
        const bool ok = OffFile_TexturePath(zadStr(n.name), path);
        EXPECT_EQ(ok, n.path != nullptr) << n.name;
        if (ok) {
            EXPECT_STREQ(path.c_str(), n.path);
        }
    }
}

// Lists the memory package's names for the tools, as the package file system does.
class SpriteToolListingPak : public MemoryPak {
public:
    void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) override { GetMatchingFiles(out, dir, 1); }
};

TEST_F(SpriteToolTest, TheCommandConvertsEveryOffsetFileOfThePackages)
{
    filetest::TempDir dir;
    // A 64 x 64 24-bit BMP: white left half, black right half, a pure red row at the top.
    const std::string bmp = dir / "fire.bmp";
    const std::string command = "convert -size 64x64 xc:black -fill white -draw 'rectangle 0,0 31,63' -fill red "
                                "-draw 'rectangle 0,0 63,0' -type TrueColor BMP3:" +
                                bmp + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SpriteToolListingPak pak;
    zadPakFile* savedPak = zad::cPakFile;
    zad::cPakFile = &pak;
    pak.AddFile("working/textures/fire.BMP", bmp);
    pak.Add("working/Offsets/fire.off", OffBytes("fire.tga", {{0.0f, 0.0f, 32, 32}, {0.25f, 0.0f, 32, 32}}, {0, 1}));
    pak.Add("working/Offsets/UPPER.OFF", OffBytes("fire", {{0.0f, 0.0f, 16, 16}}, {0}));
    pak.Add("working/Offsets/readme.txt", OffBytes("fire", {{0.0f, 0.0f, 16, 16}}, {0}));
    pak.Add("working/Offsets/evil.off", OffBytes("../../fire.bmp", {{0.0f, 0.0f, 16, 16}}, {0}));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    Tools_RegisterCommands();
    Cmd_Execute("off2sprite");
    EXPECT_EQ(chdir(cwd), 0);
    zad::cPakFile = savedPak;

    EXPECT_EQ(filetest::ReadFile(dir / "fire_sprite.txt"), "texture \"sprites/fire.png\"\n"
                                                           "sprite 0 0 0 32 32\n"
                                                           "sprite 1 36 0 32 32\n");
    EXPECT_EQ(filetest::ReadFile(dir / "upper_sprite.txt"), "texture \"sprites/upper.png\"\n"
                                                            "sprite 0 0 0 16 16\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "readme_sprite.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "evil_sprite.txt"));
    EXPECT_NE(m_app.log.find("evil.off names the texture \"../../fire.bmp\""), std::string::npos) << m_app.log;

    const std::string png = filetest::ReadFile(dir / "fire.png");
    zadImage sheet;
    ASSERT_TRUE(sheet.ReadPNG(reinterpret_cast<const uint8*>(png.data()), png.size()));
    ASSERT_EQ(sheet.m_width, 256);
    // Frame 0 from (0, 0): the red top row, then white; frame 1 from (16, 0): white then black.
    const uint8* red = PNGPixel(sheet, 5, 0);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[3], 255) << "pure red keeps alpha 255";
    EXPECT_EQ(PNGPixel(sheet, 5, 5)[3], 255) << "white";
    EXPECT_EQ(PNGPixel(sheet, 36 + 20, 5)[3], 0) << "black becomes transparent";
    EXPECT_EQ(PNGPixel(sheet, 36 + 10, 5)[0], 255);

    // The sheet as the game reads it: the list and the picture under "sprites/", through the
    // sprite loader and the texture manager.
    static_cast<zadPlatformThreadGeneric*>(zadPlatform::cThread)->SetMainThread();
    zadParser::SetGameThreadQuery([] { return true; });
    {
        CallLog log;
        TestEngine engine;
        ::RecordingContext ctx{log};
        ::RecordingState state{log};
        ::RecordingShaders shaders{log};
        ScopedServices services{&m_app, &engine, &ctx, &state, &shaders};
        zadTest::ScopedMemoryPak game;
        zadRenderResource::InitAll();
        Render_GetDefaultTexture()->OnRHIInit();
        Sprite_ClearSheets();
        game->Add("sprites/fire_sprite.txt", filetest::ReadFile(dir / "fire_sprite.txt"));
        game->Add("sprites/fire.png", png);
        const sprite_s* loaded = Sprite_LoadSheet("sprites/fire");
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->m_sprites.Length(), 2u);
        EXPECT_STREQ(loaded->m_texture->m_name.c_str(), "SPRITES/FIRE.PNG");
        EXPECT_EQ(loaded->m_texture->m_pictureWidth, 256);
        const struct {
            int32 x, y, width, height;
        } cells[] = {{0, 0, 32, 32}, {36, 0, 32, 32}};
        for (uint32 i = 0; i < 2; ++i) {
            const spriteInfo_s& cell = loaded->m_sprites[i];
            EXPECT_EQ(cell.number, int32(i));
            EXPECT_EQ(cell.x, cells[i].x);
            EXPECT_EQ(cell.y, cells[i].y);
            EXPECT_EQ(cell.width, cells[i].width);
            EXPECT_EQ(cell.height, cells[i].height);
            EXPECT_FLOAT_EQ(cell.s0, float(cells[i].x) / 256.0f);
            EXPECT_FLOAT_EQ(cell.s1, float(cells[i].x + cells[i].width) / 256.0f);
            EXPECT_FLOAT_EQ(cell.t0, float(cells[i].y) / 256.0f);
            EXPECT_FLOAT_EQ(cell.t1, float(cells[i].y + cells[i].height) / 256.0f);
        }
        Sprite_ClearSheets();
        zadRenderResource::ReleaseAll();
    }
    zadParser::SetGameThreadQuery(nullptr);
}

// A picture that cannot be written whole fails the offset file and leaves no truncated file: the
// picture of an earlier run stays as it was beside the new list, and no temporary file is left.
// The writes fail for real: a folder takes the picture's name (before the run, or once the
// picture was opened, so that only putting it in place fails), or the process may write no file
// larger than 100 bytes (the list is smaller; the limit stops root too).
TEST_F(SpriteToolTest, AnOutputThatCannotBeWrittenWholeFailsAndLeavesTheOldFiles)
{
    const struct {
        const char* what;
        bool folderInTheWay;
        bool sizeLimit;
        bool folderAfterOpening;
    } cases[] = {
        {"a folder has the picture's name", true, false, false},
        {"the file size limit", false, true, false},
        {"a folder takes the picture's name once it was opened", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        filetest::TempDir dir;
        const std::string bmp = dir / "fire.bmp";
        const std::string command = "convert -size 64x64 xc:white -type TrueColor BMP3:" + bmp + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        SpriteToolListingPak pak;
        zadPakFile* savedPak = zad::cPakFile;
        zad::cPakFile = &pak;
        pak.AddFile("working/textures/fire.BMP", bmp);
        pak.Add("working/Offsets/fire.off", OffBytes("fire", {{0.0f, 0.0f, 32, 32}}, {0}));
        if (c.folderInTheWay) {
            std::filesystem::create_directory(dir / "fire.png");
        } else {
            std::ofstream(dir / "fire.png") << "an older picture";
        }
        std::ofstream(dir / "fire_sprite.txt") << "an older list";
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        m_app.log.clear();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*savedSignal)(int) = SIG_DFL;
        if (c.sizeLimit) {
            savedSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 100;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        std::optional<zadTest::FolderInTheWayFiles> blocked;
        if (c.folderAfterOpening) {
            blocked.emplace("fire.png");
        }
        const bool converted = Tools_ConvertOffFile("working/Offsets/fire.off");
        blocked.reset();
        if (c.sizeLimit) {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, savedSignal);
        }
        EXPECT_EQ(chdir(cwd), 0);
        zad::cPakFile = savedPak;

        EXPECT_FALSE(converted);
        EXPECT_NE(m_app.log.find("off2sprite: could not write fire.png"), std::string::npos) << m_app.log;
        if (!c.folderInTheWay && !c.folderAfterOpening) {
            EXPECT_EQ(filetest::ReadFile(dir / "fire.png"), "an older picture");
        }
        EXPECT_EQ(filetest::ReadFile(dir / "fire_sprite.txt"), "texture \"sprites/fire.png\"\n"
                                                               "sprite 0 0 0 32 32\n");
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, 3u) << "the texture, the picture and the list only";
    }
}

TEST_F(SpriteToolTest, TheProjectsOffsetTextsWriteFilesTheReaderTakes)
{
    const std::string dir = std::string(ZAD_TEST_DATA_DIR) + "/../../../data/tools/offsets/";
    const struct {
        const char* file;
        const char* texture;
        uint32 frames;
        std::vector<uint8> placements;
    } texts[] = {
        {"fire.txt", "fire.tga", 5, {0, 1, 2, 3, 4, 1}},
        {"SPARK.txt", "spark.bmp", 2, {0, 1}},
    };
    for (const auto& t : texts) {
        const std::string text = filetest::ReadFile(dir + t.file);
        ASSERT_FALSE(text.empty()) << t.file;
        zadArray<uint8> bytes;
        zadStr error;
        ASSERT_TRUE(OffText_Write(text.c_str(), bytes, error)) << t.file << ": " << error.c_str();
        zadOffFile off;
        ASSERT_TRUE(OffFile_Read(&bytes[0], bytes.Length(), off, error)) << t.file;
        EXPECT_STREQ(off.texture.c_str(), t.texture);
        EXPECT_EQ(off.frames.Length(), t.frames);
        EXPECT_EQ(std::vector<uint8>(&off.placements[0], &off.placements[0] + off.placements.Length()), t.placements);
    }
    const struct {
        const char* text;
        const char* message;
    } mistakes[] = {
        {"texture a\nframe 0 0 8 8\nplace 1\n", "placement 0 names frame 1 of 1"},
        {"texture a\nframe 0 0 0 8\n", "line 2"},
        {"texture a\nframe 0,5 0 8 8\n", "line 2"},
        {"frame 0 0 8 8\n", "a texture"},
    };
    for (const auto& m : mistakes) {
        zadArray<uint8> bytes;
        zadStr error;
        EXPECT_FALSE(OffText_Write(m.text, bytes, error)) << m.text;
        EXPECT_NE(std::string(error.c_str()).find(m.message), std::string::npos) << m.text << ": " << error.c_str();
    }
}

} // namespace
