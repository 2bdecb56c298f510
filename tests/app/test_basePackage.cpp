// ctest-process: shared
// The base package the build puts beside the game: it holds the files the engine asks for by
// name, in the forms the engine reads, and its configuration files run without a warning.
#include <algorithm>
#include "core/actions.h"
#include "core/cmd.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/unzip.h"
#include "game/model/corvathCOB.h"
#include "platform/inputEvent.h"
#include "renderer/image.h"
#include "renderer/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the built package CorvathTQ.zpf at two levels. ReadPackage unpacks it into a map from
// member name to contents, and the tests decode headers and names there with LE16, LE32 and BE32.
// Other tests run the engine's own loaders on it, either through the pak service mounted from the
// executable's folder or through a memory pak filled from that map. Those tests put a RecordingApp
// in zadPlatform::cApp before the loaders run and expect its log to stay empty, so printed text
// becomes a failure. This constant is the folder of the game executable, where both the package
// and the loose splash picture are looked up.
const fs::path kBinDir = fs::path(ZAD_CORVATH_EXE).parent_path();

// Every member of the package by name, read with the engine's zip reader.
std::map<std::string, std::string> ReadPackage(const fs::path& path)
{
    std::map<std::string, std::string> members;
    Unzip_Archive* archive = Unzip_Open(path.c_str(), false);
    if (!archive) {
        // ADD_FAILURE is used because the ASSERT macros return without a value, which a function
        // returning a map can't do. The caller gets an empty map, and its own member checks then
        // fail too.
        ADD_FAILURE() << "cannot open " << path;
        return members;
    }
    // Zero is the success code here and in the calls below; any other result ends the walk.
    for (int32 rc = Unzip_GoToFirstFile(archive); rc == 0; rc = Unzip_GoToNextFile(archive)) {
        // Info and name are zeroed for each member, so nothing from the previous one can carry
        // over if the info call fails without filling them.
        Unzip_FileInfo info = {};
        char name[256] = {};
        EXPECT_EQ(Unzip_GetCurrentFileInfo(archive, &info, name, sizeof(name)), 0);
        // The read below takes a plain pointer and a length, so the string must have its full size
        // first. A std::string keeps zero bytes, which lets it hold binary members as well as
        // text.
        std::string data(info.uncompressedSize, '\0');
        EXPECT_EQ(Unzip_OpenCurrentFile(archive), 0) << name;
        // The read returns the number of bytes it delivered, so a short read fails here as well as
        // an error code.
        EXPECT_EQ(Unzip_ReadCurrentFile(archive, data.data(), info.uncompressedSize),
                  static_cast<int32>(info.uncompressedSize))
            << name;
        // The reader checks the CRC when the member is closed.
        EXPECT_EQ(Unzip_CloseCurrentFile(archive), 0) << name;
        // The map holds one entry per name: if a name came up twice, the later contents would
        // replace the earlier ones.
        members[name] = data;
    }
    Unzip_Close(archive);
    return members;
}

// Low byte first: the bytes E0 01 give 0xE0 | (0x01 << 8) = 480. The cast to uint8_t must come
// before the widening, because char may be signed and 0xE0 would then spread its sign bit over the
// upper bytes. The caller makes sure that at + 1 is inside the string.
uint32_t LE16(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8);
}
// The low half comes first: the bytes 0E 01 00 00 give 270 | (0 << 16) = 270. LE16 already returns
// an unsigned 32-bit value, so the shift by 16 loses nothing.
uint32_t LE32(const std::string& s, size_t at)
{
    return LE16(s, at) | (LE16(s, at + 2) << 16);
}
// High byte first, the order PNG and TrueType use: the bytes 00 00 00 A0 give 160. Each byte is
// widened to uint32_t before its shift, since shifting a promoted int by 24 could reach the sign
// bit.
uint32_t BE32(const std::string& s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// Binary mode keeps line ends and zero bytes as they are on disk. A file that can't be opened
// gives an empty string, so the comparison in the caller fails instead of this function.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BasePackage, HoldsTheFilesTheEngineAsksForInTheirForms)
{
    const std::map<std::string, std::string> members = ReadPackage(kBinDir / "CorvathTQ.zpf");
    std::vector<std::string> names;
    for (const auto& [name, data] : members) {
        names.push_back(name);
    }
    // Sorted by name, no folder entries.
    // Sorted by name, no folder entries, and every file the engine asks for by name is there
    // (content issues add more files; they are checked by their own tests).
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const std::string& name : names) {
        // A folder entry in a zip is a member whose name ends in a slash, so the last character is
        // enough to tell.
        EXPECT_NE(name.back(), '/') << name;
    }
    // These are looked up as map keys, so case, spaces and folder must match exactly.
    const std::vector<std::string> required = {"default.cfg",
                                               "defaultBinds.cfg",
                                               "fonts/FreeUniversal-Regular.ttf",
                                               "gameControllerDB.txt",
                                               "gfx/cursor.png",
                                               "gpu_high.cfg",
                                               "gpu_low.cfg",
                                               "gpu_safemode.cfg",
                                               "progs/default.shader",
                                               "splash/splash.bmp",
                                               "defs/levels.txt",
                                               "defs/playerSkins.txt",
                                               "gfx/loading.png",
                                               "gfx/zad/zad_disconnect.png",
                                               "gfx/brightnessSetting.png",
                                               "sprites/NUM2_sprite.txt",
                                               "sprites/NUM2.tga",
                                               "sprites/thermo_sprite.txt",
                                               "sprites/thermo.tga",
                                               "progs/bilateralBlur.shader",
                                               "progs/copyDepthMip.shader",
                                               "progs/deinterleave.shader",
                                               "progs/motionBlur.shader",
                                               "progs/sao.shader",
                                               "progs/fxaa.shader",
                                               "progs/fxaa_fast.shader",
                                               "progs/SMAA/SMAA_edgeDetection.shader",
                                               "progs/SMAA/SMAA_blendWeights.shader",
                                               "progs/SMAA/SMAA_neighborhoodBlending.shader",
                                               "progs/distanceField.shader",
                                               "fonts/Infinium Guardian.ttf",
                                               "fonts/hinted-ArgentumSans-ExtraBold.ttf",
                                               "fonts/Vera.ttf",
                                               "fonts/DejaVu-LICENSE.txt",
                                               "fonts/hudfont.zfont",
                                               "fonts/hudfont.png",
                                               "fonts/smallnum.zfont",
                                               "fonts/smallnum.png",
                                               "fonts/vintranums.zfont",
                                               "fonts/vintranums.png"};
    // The loop reports each missing name before the test gives up, so one run shows the whole
    // list.
    bool complete = true;
    for (const std::string& name : required) {
        if (members.count(name) == 0) {
            ADD_FAILURE() << "the base package lacks " << name;
            complete = false;
        }
    }
    // The lookups with at() for the splash, cursor, font and controller file rely on this return:
    // at() throws for a missing key, and those four names are in the list above.
    if (!complete) {
        return;
    }

    // The splash picture: an uncompressed 24-bit BMP of 480x270, also beside the executable,
    // where the splash window looks before any package is mounted.
    const std::string& splash = members.at("splash/splash.bmp");
    // 54 bytes are the 14-byte BMP file header and the 40-byte info header after it. The fields
    // read below all lie inside them, so this has to be an ASSERT.
    ASSERT_GE(splash.size(), 54u);
    EXPECT_EQ(splash.substr(0, 2), "BM");
    // Offset 2 holds the file size the header claims; comparing it with the real size catches a
    // truncated or padded picture.
    EXPECT_EQ(LE32(splash, 2), splash.size());
    EXPECT_EQ(LE32(splash, 18), 480u);
    // BMP height is signed, and a negative one means rows stored top down. Such a picture of 270
    // rows would read here as 4294967026 and fail, so the row order is checked along with the
    // size.
    EXPECT_EQ(LE32(splash, 22), 270u);
    EXPECT_EQ(LE16(splash, 28), 24u);
    EXPECT_EQ(LE32(splash, 30), 0u); // no compression
    // The loose copy must match byte for byte, so a change to one of the two pictures without the
    // other fails here.
    EXPECT_EQ(ReadFile(kBinDir / "splash" / "splash.bmp"), splash);

    // The cursor: a 32x32 8-bit RGBA PNG.
    const std::string& cursor = members.at("gfx/cursor.png");
    // 33 bytes are the 8-byte PNG signature and the complete IHDR chunk: 4 for the length, 4 for
    // the type, 13 of data and 4 for the CRC.
    ASSERT_GE(cursor.size(), 33u);
    EXPECT_EQ(cursor.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The chunk length takes offsets 8 to 11, so the type starts at 12 and the data at 16: width,
    // height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ(cursor.substr(12, 4), "IHDR");
    EXPECT_EQ(BE32(cursor, 16), 32u);
    EXPECT_EQ(BE32(cursor, 20), 32u);
    EXPECT_EQ(uint8_t(cursor[24]), 8u); // bit depth
    EXPECT_EQ(uint8_t(cursor[25]), 6u); // RGBA

    // The menus' pictures: the check mark and the thirteen controller glyphs, 64x64 RGBA PNGs;
    // the menu background, an uncompressed BMP.
    for (const char* name : {"check", "xboxone/xb1btn-a", "xboxone/xb1btn-b", "xboxone/xb1btn-x",
                             "xboxone/xb1btn-y", "xboxone/xb1btn-view", "xboxone/xb1btn-menu",
                             "xboxone/xb1btn-lstick", "xboxone/xb1btn-rstick", "xboxone/xb1btn-lb",
                             "xboxone/xb1btn-rb", "xboxone/xb1btn-dpad", "xboxone/xb1btn-lt", "xboxone/xb1btn-rt"}) {
        const std::string member = std::string("gfx/") + name + ".png";
        // These pictures aren't in the required list, so each needs its own check before at().
        ASSERT_EQ(members.count(member), 1u) << member;
        const std::string& png = members.at(member);
        // The last byte read below is the colour type at offset 25, hence at least 26 bytes.
        ASSERT_GE(png.size(), 26u) << member;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << member;
        EXPECT_EQ(BE32(png, 16), 64u) << member;
        EXPECT_EQ(BE32(png, 20), 64u) << member;
        EXPECT_EQ(uint8_t(png[25]), 6u) << member;
    }
    // The background isn't in the required list either, and its dimensions are left open: the
    // checks cover the signature and the compression field.
    ASSERT_EQ(members.count("gfx/menuback.bmp"), 1u);
    const std::string& menuBack = members.at("gfx/menuback.bmp");
    ASSERT_GE(menuBack.size(), 54u);
    EXPECT_EQ(menuBack.substr(0, 2), "BM");
    EXPECT_EQ(LE32(menuBack, 30), 0u); // no compression

    // The pilot portraits: the blank one and the picture of each skin, 128x160 RGBA PNGs.
    for (const char* name : {"skin_blank", "skin_dadidured", "skin_vessa"}) {
        const std::string member = std::string("textures/chars/") + name + ".png";
        ASSERT_EQ(members.count(member), 1u) << member;
        const std::string& png = members.at(member);
        ASSERT_GE(png.size(), 26u) << member;
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << member;
        EXPECT_EQ(BE32(png, 16), 128u) << member;
        EXPECT_EQ(BE32(png, 20), 160u) << member;
        EXPECT_EQ(uint8_t(png[25]), 6u) << member;
    }

    // The console font: a TrueType file.
    const std::string& font = members.at("fonts/FreeUniversal-Regular.ttf");
    ASSERT_GE(font.size(), 4u);
    // This is the version number at the start of a font file with TrueType outlines; an OpenType
    // font with CFF outlines starts with the letters OTTO instead and would fail.
    EXPECT_EQ(BE32(font, 0), 0x00010000u);

    // The controller mappings: the virtual test pad's line.
    EXPECT_NE(members.at("gameControllerDB.txt").find("ff0050e4445a00000100000000007600,Zad Test Pad,"),
              std::string::npos);
}

TEST(BasePackage, DefaultConfigurationRunsWithoutWarningsAndBindsTheScreenshotKeys)
{
    // The package mounted as the game mounts it, from the executable's folder.
    const std::string base = kBinDir.string();
    // The folder string is a named local so that the pointer from c_str() stays valid for the
    // whole test. The first entry stands for the program name, as in a real command line.
    const char* argv[] = {"test_basePackage", "-basepath", base.c_str()};
    PakFile_SetCommandLine(3, argv);
    RecordingApp app;
    // The platform app is a global pointer, so the previous one is kept and put back at the end;
    // the recording app lives on this test's stack.
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zad::cPakFile->Init();
    zad::cPakFile->LoadZipFile(zadPakFileLocal::kBasePackageName, true);

    // Run from a folder without loose configuration files, so only the package is read.
    const fs::path cwd = fs::current_path();
    // A writable array, because mkdtemp replaces the six X characters in place. Afterwards it
    // holds the real folder name, which the calls below use.
    char pattern[] = "/tmp/corvath_pkg_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::current_path(pattern);
    // Clearing after the mount leaves just what the configuration file itself prints.
    app.log.clear();
    // The result is kept in a variable so that the working folder is restored and the temporary
    // one removed before anything is judged. The process must leave the folder before it is
    // deleted, and the old working folder matters to later tests in the same process.
    const bool ran = app.ExecConfigFile("default.cfg");
    fs::current_path(cwd);
    fs::remove_all(pattern);

    EXPECT_TRUE(ran);
    EXPECT_EQ(app.log, "") << "default.cfg printed:\n" << app.log;
    // The bindings are read from the engine's key table after the run, so this shows that the bind
    // commands took effect, not merely that they were parsed quietly.
    EXPECT_TRUE(Key_IsBoundTo(K_F12, "screenshot"));
    EXPECT_TRUE(Key_IsBoundTo(K_PRINTSCREEN, "screenshot"));

    // The service shuts down while the recording app is still installed; the old pointer then goes
    // back before the local app is destroyed.
    zad::cPakFile->Shutdown();
    zadPlatform::cApp = saved;
}

// The HUD's two sprite sheets read from the package: every sprite in its list order, inside its
// texture, and drawn there (some coverage inside each rectangle, nothing outside them).
TEST(BasePackage, HudSpriteSheetsReadWithTheirTextures)
{
    const std::string base = kBinDir.string();
    const char* argv[] = {"test_basePackage", "-basepath", base.c_str()};
    PakFile_SetCommandLine(3, argv);
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zad::cPakFile->Init();
    zad::cPakFile->LoadZipFile(zadPakFileLocal::kBasePackageName, true);
    // Messages from mounting the package are dropped, so the empty log expected at the end speaks
    // for the sheets and pictures alone.
    app.log.clear();

    // What one sheet must contain: the name given to the sheet loader, the picture file read
    // separately for its pixels, the number of sprites and the texture's size in pixels.
    struct Sheet {
        const char* name;
        const char* texture;
        uint32_t sprites;
        int32 width;
        int32 height;
    };
    const Sheet sheets[] = {{"sprites/NUM2", "sprites/NUM2.tga", 8, 64, 32},
                            {"sprites/thermo", "sprites/thermo.tga", 11, 128, 128},
                            {"sprites/glow", "sprites/glow.tga", 1, 32, 32},
                            {"sprites/smoke", "sprites/smoke.tga", 1, 32, 32},
                            {"sprites/fireball", "sprites/fireball.tga", 8, 128, 64},
                            {"sprites/laser", "sprites/laser.tga", 8, 128, 64},
                            {"sprites/flare", "sprites/flare.tga", 4, 128, 32}};
    for (const Sheet& expected : sheets) {
        SCOPED_TRACE(expected.name);
        sprite_s* sheet = Sprite_LoadSheet(expected.name);
        // ASSERT, because the lines below dereference the sheet and then its texture.
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->m_texture);
        EXPECT_EQ(sheet->m_texture->m_width, expected.width);
        EXPECT_EQ(sheet->m_texture->m_height, expected.height);
        ASSERT_EQ(sheet->m_sprites.Length(), expected.sprites);

        // The picture is read a second time, straight from its file, because the checks need
        // pixels in memory; the sheet's own texture serves for the size checks.
        zadImage picture;
        ASSERT_TRUE(picture.LoadFromFile(expected.texture));
        // One flag per pixel of the picture, row by row with m_width as the row length.
        // Overlapping sprites simply set the same flag again.
        std::vector<bool> covered(size_t(picture.m_width) * picture.m_height, false);
        for (uint32_t i = 0; i < sheet->m_sprites.Length(); ++i) {
            const spriteInfo_s& sprite = sheet->m_sprites[i];
            // A sprite's number must equal its place in the list.
            EXPECT_EQ(sprite.number, int32(i));
            ASSERT_GE(sprite.x, 0);
            ASSERT_GE(sprite.y, 0);
            // The right and bottom edges are exclusive, so they may equal the picture's size. The
            // limits use m_pictureWidth and m_pictureHeight, while the pixel rows are stepped by
            // m_width.
            ASSERT_LE(sprite.x + sprite.width, picture.m_pictureWidth);
            ASSERT_LE(sprite.y + sprite.height, picture.m_pictureHeight);
            // s1 and t1 are the right and bottom edges as fractions of the texture. A sprite at x
            // 32 with width 16 on a 64 pixel wide sheet must have s1 = 48 / 64 = 0.75.
            EXPECT_FLOAT_EQ(sprite.s1, float(sprite.x + sprite.width) / float(expected.width));
            EXPECT_FLOAT_EQ(sprite.t1, float(sprite.y + sprite.height) / float(expected.height));
            int alphaSum = 0;
            for (int32 y = sprite.y; y < sprite.y + sprite.height; ++y) {
                for (int32 x = sprite.x; x < sprite.x + sprite.width; ++x) {
                    // Pixels take four bytes with alpha last. For x 5 and y 2 in a 128 pixel wide
                    // picture the index is (2 * 128 + 5) * 4 + 3 = 1047.
                    alphaSum += picture.m_pData[(size_t(y) * picture.m_width + x) * 4 + 3];
                    covered[size_t(y) * picture.m_width + x] = true;
                }
            }
            // One pixel with nonzero alpha is enough; the sum shows that the rectangle isn't fully
            // transparent, not that it holds the right drawing.
            EXPECT_GT(alphaSum, 0) << "sprite " << i << " is blank";
        }
        for (int32 y = 0; y < picture.m_height; ++y) {
            for (int32 x = 0; x < picture.m_width; ++x) {
                if (!covered[size_t(y) * picture.m_width + x]) {
                    // ASSERT stops at the first stray pixel, since a misplaced drawing would
                    // otherwise report a failure for each of its pixels.
                    ASSERT_EQ(picture.m_pData[(size_t(y) * picture.m_width + x) * 4 + 3], 0)
                        << "drawn outside every sprite at " << x << ", " << y;
                }
            }
        }
    }
    EXPECT_EQ(app.log, "");

    // Sheets are cleared first, while the pak service and the recording app are both still in
    // place.
    Sprite_ClearSheets();
    zad::cPakFile->Shutdown();
    zadPlatform::cApp = saved;
}

TEST(BasePackage, HoldsTheImportedLevelAlphaWithItsTextures)
{
    // The import at build time writes every file of the level; the geometry file names its
    // textures, each a PNG under levels/alpha/textures/.
    const std::map<std::string, std::string> members = ReadPackage(kBinDir / "CorvathTQ.zpf");
    for (const char* ext : {"mxv", "bsp", "pbs", "stp", "fx", "rtl", "trg", "txt", "msg", "pic", "bgo", "zon", "nod",
                            "nme", "wat", "gf", "cam"}) {
        const std::string name = std::string("levels/alpha/alpha.") + ext;
        ASSERT_EQ(members.count(name), 1u) << name;
        // The text file holds bare message lines and is compared in full at the end of the test;
        // the other files must start with this four-letter signature.
        if (std::string(ext) != "txt") {
            EXPECT_EQ(members.at(name).substr(0, 4), "TYMO") << name;
        }
    }
    const std::string& mxv = members.at("levels/alpha/alpha.mxv");
    // The texture count sits at offsets 8 and 9 and the names start at 10, so a shorter file
    // couldn't be read below.
    ASSERT_GT(mxv.size(), 10u);
    // The count is a 16-bit number, low byte first: 03 00 means three textures. The uint8 casts
    // keep bytes from 0x80 up from turning negative.
    const size_t textures = uint8(mxv[8]) | (uint8(mxv[9]) << 8);
    EXPECT_GT(textures, 0u);
    size_t at = 10;
    for (size_t i = 0; i < textures; ++i) {
        // Names follow one another, each ended by a zero byte. If the first is a.png, it takes
        // offsets 10 to 14, the zero is found at 15, and the next name starts at 16.
        const size_t end = mxv.find('\0', at);
        // This must stop the test: npos + 1 wraps to 0, and the next search would start again at
        // the file header.
        ASSERT_NE(end, std::string::npos);
        const std::string texture = "levels/alpha/textures/" + mxv.substr(at, end - at);
        ASSERT_EQ(members.count(texture), 1u) << texture;
        // The comparison starts at offset 1 because a PNG's first byte is 0x89, not a letter.
        EXPECT_EQ(members.at(texture).substr(1, 3), "PNG") << texture;
        at = end + 1;
    }
    // Members are unpacked without any text conversion, so the carriage returns count as part of
    // the expected contents.
    EXPECT_EQ(members.at("levels/alpha/alpha.txt"), "The glasshouse door is open.\r\nYou have reached the vault.\r\n"
                                                     "The cistern is full.\r\nThe cistern is drained.\r\n");
}

TEST(BasePackage, EveryModelLoadsWithoutAWarning)
{
    // The models the definitions name, every MX and COB file of the package read by the game's
    // readers from the package's bytes, and every texture they name.
    const std::map<std::string, std::string> members = ReadPackage(kBinDir / "CorvathTQ.zpf");
    RecordingApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    // The models' textures are read through the package service, serving the package's members.
    zadTest::ScopedMemoryPak pak;
    // The whole package is added before the first model is read. The map is walked in name order,
    // and models/ comes before textures/, so adding members while loading would leave later files
    // out of reach.
    for (const auto& member : members) {
        pak->Add(member.first, member.second);
    }
    for (const char* name : {"dadidured.cob", "vessa.cob", "vessa_alt.cob", "door.cob", "shield.mx", "pulse.mx",
                             "vulcan.mx", "seeker.mx", "proxmine.mx", "ammo.mx", "crystal.mx", "goldbar.mx"}) {
        EXPECT_EQ(members.count(std::string("models/") + name), 1u) << name;
    }
    // The counters run over the whole package and are compared after the loop, so a model that
    // isn't found shows up even though no single file fails.
    int32 models = 0, objects = 0, translucent = 0;
    for (const auto& member : members) {
        const std::string& name = member.first;
        const uint8* bytes = reinterpret_cast<const uint8*>(member.second.data());
        // rfind with position 0 can match at the start only, which makes it a prefix test.
        if (name.rfind("models/", 0) != 0) {
            continue;
        }
        // The size check comes first because name.size() - 3 is unsigned and would wrap for a
        // shorter name.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".mx") == 0) {
            zadRenderResourceRef<zadCorvathMXRenderResource> model(
                new zadCorvathMXRenderResource(zadStr(name.c_str())));
            EXPECT_TRUE(model->ReadFromMemory(bytes, member.second.size())) << name;
            EXPECT_GT(model->m_groups.Length(), 0u) << name;
            // Texture names in a model are full member names, so they are looked up in the map
            // with no folder added.
            for (uint32 t = 0; t < model->m_textureNames.Length(); ++t) {
                EXPECT_EQ(members.count(model->m_textureNames[t].c_str()), 1u)
                    << name << " " << model->m_textureNames[t].c_str();
            }
            for (uint64 g = 0; g < model->m_groups.Length(); ++g) {
                for (uint64 l = 0; l < model->m_groups[g].texGroupList.Length(); ++l) {
                    for (uint64 t = 0; t < model->m_groups[g].texGroupList[l].textureGroup.Length(); ++t) {
                        // The lowest flag bit marks a translucent texture group, so each such
                        // group adds 1 to the total.
                        translucent += int32(model->m_groups[g].texGroupList[l].textureGroup[t].m_dwFlags & 1);
                    }
                }
            }
            // The flags wave: ten frames, the pole (the first eight vertices) still, the banner's
            // far edge moved between frames.
            if (name.rfind("models/flag", 0) == 0 && model->m_groups.Length() != 0) {
                EXPECT_TRUE(model->m_bHasFrameAnimation) << name;
                EXPECT_EQ(model->m_groups[0].m_frames.Length(), 10u) << name;
            }
            if (name.rfind("models/flag", 0) == 0 && model->m_groups.Length() != 0 &&
                model->m_groups[0].m_frames.Length() >= 3) {
                // Frames 0 and 2 are compared, which is why the condition above asks for three
                // frames: a wrong frame count is an EXPECT and doesn't stop the test.
                const auto& first = model->m_groups[0].m_frames[0];
                const auto& third = model->m_groups[0].m_frames[2];
                float pole = 0.0f, banner = 0.0f;
                for (uint32 v = 0; v < first.Length(); ++v) {
                    float moved = 0.0f;
                    for (int32 k = 0; k < 3; ++k) {
                        // The movement is the sum of the absolute differences along the three
                        // axes: a vertex moved by 0, 1.5 and 1 counts as 2.5. The largest value is
                        // kept for the pole and the banner separately.
                        moved += std::fabs(first[v].m_vertex.m_position[k] - third[v].m_vertex.m_position[k]);
                    }
                    (v < 8 ? pole : banner) = std::fmax(v < 8 ? pole : banner, moved);
                }
                // Exact comparison is meant: a still vertex has the same coordinates in both
                // frames, so its difference is exactly zero.
                EXPECT_EQ(pole, 0.0f) << name;
                EXPECT_GT(banner, 2.0f) << name;
            }
            ++models;
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cob") == 0) {
            zadCorvathComponentedObject object;
            EXPECT_TRUE(
                object.LoadFromMemory(bytes, member.second.size(), zadStr(name.c_str()), zadStr("models/"), nullptr))
                << name;
            // The component files named by an object must be members too, so a COB file can't
            // refer to a model left out of the package.
            for (uint32 m = 0; m < object.m_models.Length(); ++m) {
                EXPECT_EQ(members.count(object.GetModel(int32(m))->m_sFileName.c_str()), 1u) << name;
            }
            ++objects;
        }
    }
    // A lower bound, so further MX files may be added freely, whereas the object and translucent
    // counts below are exact and must be changed along with the package's contents.
    EXPECT_GE(models, 16);
    // The two bikes, the alternative skin, the door, the drone, the turret, the hopper, the crawler and
    // the two bosses.
    EXPECT_EQ(objects, 10);
    // The crystal's upper half and the mesh viewer pad's field.
    EXPECT_EQ(translucent, 2);
    // Checked once after the loop, so it covers the messages of all the models and objects read
    // above.
    EXPECT_EQ(app.log, "");
    zadPlatform::cApp = saved;
}

} // namespace
