// ctest-process: shared
// Sprite sheets read from sheet files in a memory package, with their textures made by the
// texture manager over a rendering state that keeps each texture's sizes: texture coordinates
// against the device (power-of-two) sizes, file order, the cache and its file names, sprites
// before any texture, malformed entries, and the cache emptied when the renderer shuts down.
#include "renderer/sprite.h"

#include "core/parser.h"
#include "framework/delegate.h"
#include "framework/exception.h"
#include "platform/threadGeneric.h"
#include "renderer/texture.h"
#include "support/memoryPak.h"
#include "support/renderFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Installed as the parser's game-thread query for the length of a test, so the test's own thread
// counts as the game thread.
bool AlwaysGameThread()
{
    return true;
}

// An uncompressed true-colour TGA of width x height.
std::string TgaBytes(int width, int height)
{
    // The header is 18 bytes, and whatever is not set below stays zero. Sizes are stored low byte
    // first: a width of 200 becomes 200, 0.
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    // Three bytes a pixel, matching the 24 bits declared above; 200 x 100 gives 60000 bytes. The
    // cast comes first so that the whole product is computed as size_t.
    bytes.append(size_t(width) * height * 3, '\x40');
    return bytes;
}

// One sprite as it should come out of the sheet. The order is s0, s1, t0, t1: both horizontal
// limits, then both vertical ones.
struct Expected {
    int32 number;
    float s0, s1, t0, t1;
};

// Checks the sprites by position, not by number, so file order counts. The length is asserted
// before the loop, which keeps the index in range; a failed assertion leaves this helper only, and
// the calling test goes on.
void ExpectSprites(const sprite_s* sheet, const std::vector<Expected>& expected)
{
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->m_sprites.Length(), expected.size());
    for (uint32 i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("position " + std::to_string(i));
        const spriteInfo_s& sprite = sheet->m_sprites[i];
        EXPECT_EQ(sprite.number, expected[i].number);
        EXPECT_FLOAT_EQ(sprite.s0, expected[i].s0);
        EXPECT_FLOAT_EQ(sprite.s1, expected[i].s1);
        EXPECT_FLOAT_EQ(sprite.t0, expected[i].t0);
        EXPECT_FLOAT_EQ(sprite.t1, expected[i].t1);
    }
}

class SpriteSheets : public testing::Test {
protected:
    void SetUp() override
    {
        // The calling thread is made the main thread before any resource is created.
        static_cast<zadPlatformThreadGeneric*>(zadPlatform::cThread)->SetMainThread();
        zadParser::SetGameThreadQuery(&AlwaysGameThread);
        zadRenderResource::InitAll();
        // Gives the default texture its device side. The missing-file case below relies on its 64
        // x 64 size.
        Render_GetDefaultTexture()->OnRHIInit();
        m_pak->Add("gfx/wide.tga", TgaBytes(200, 100)); // stored 256 x 128
        m_pak->Add("gfx/square.tga", TgaBytes(64, 64));
        // The sheet cache is global and outlives the fixture, so a sheet of the same name from an
        // earlier test would otherwise be returned without a read.
        Sprite_ClearSheets();
    }
    void TearDown() override
    {
        // Sheets hold references to their textures, so they are dropped first, while the render
        // resources and the fake services still exist.
        Sprite_ClearSheets();
        zadRenderResource::ReleaseAll();
        zadParser::SetGameThreadQuery(nullptr);
    }

    // The order of these members matters: the log precedes the fakes that write to it, and the
    // services follow the fakes they point to. Destruction runs in reverse, so the services go
    // before their targets.
    CallLog m_log;
    RecordingApp m_app;
    TestEngine m_engine;
    RecordingContext m_ctx{m_log};
    RecordingState m_state{m_log};
    RecordingShaders m_shaders{m_log};
    ScopedServices m_services{&m_app, &m_engine, &m_ctx, &m_state, &m_shaders};
    zadTest::ScopedMemoryPak m_pak;
};

TEST_F(SpriteSheets, CoordinatesAreTakenAgainstTheStoredTextureSizeInFileOrder)
{
    // Comments and preprocessor lines are allowed; stray tokens between entries are passed over.
    m_pak->Add("sprites/digits_sprite.txt", "// a 200 x 100 picture, stored 256 x 128\n"
                                            "#define HALF 50\n"
                                            "texture \"gfx/wide.tga\" ;\n"
                                            "sprite 5 0 0 100 HALF\n"
                                            "unknown 1 2 3\n"
                                            "sprite 2 100 50 100 50\n"
                                            "sprite 9 -8 0 8 128\n");
    const sprite_s* sheet = Sprite_LoadSheet("sprites/digits");
    ExpectSprites(sheet, {{5, 0.0f, 0.390625f, 0.0f, 0.390625f},
                          {2, 0.390625f, 0.78125f, 0.390625f, 0.78125f},
                          {9, -0.03125f, 0.0f, 0.0f, 1.0f}});
    // The texture remembers both sizes, the picture's 200 and the stored 256; dividing by the
    // picture's would give 0.5 for sprite 5.
    EXPECT_EQ(sheet->m_texture->m_pictureWidth, 200);
    EXPECT_EQ(sheet->m_texture->m_width, 256);
    // The rectangle in pixels is kept as written in the file, next to the coordinates derived from
    // it.
    const spriteInfo_s& second = sheet->m_sprites[1];
    EXPECT_EQ(second.x, 100);
    EXPECT_EQ(second.y, 50);
    EXPECT_EQ(second.width, 100);
    EXPECT_EQ(second.height, 50);
    // The stray "unknown 1 2 3" is passed over without a warning.
    EXPECT_EQ(m_app.log, "");
}

TEST_F(SpriteSheets, EachSpriteTakesTheTextureOfItsMoment)
{
    // A later texture entry replaces the sheet texture; a missing texture file stands in with
    // the default texture's 64 x 64.
    m_pak->Add("sprites/mixed_sprite.txt", "texture \"gfx/wide.tga\"\n"
                                           "sprite 0 0 0 128 64\n"
                                           "texture \"gfx/square.tga\"\n"
                                           "sprite 1 0 0 32 16\n"
                                           "texture \"gfx/missing.tga\"\n"
                                           "sprite 2 16 16 16 32\n");
    const sprite_s* sheet = Sprite_LoadSheet("sprites/mixed");
    ExpectSprites(sheet, {{0, 0.0f, 0.5f, 0.0f, 0.5f}, {1, 0.0f, 0.5f, 0.0f, 0.25f}, {2, 0.25f, 0.5f, 0.25f, 0.75f}});
    // The sheet ends with the last texture named, which keeps its own upper-cased name even though
    // its file is missing.
    EXPECT_STREQ(sheet->m_texture->m_name.c_str(), "GFX/MISSING.TGA");
}

TEST_F(SpriteSheets, SheetsAreCachedByNameAndReadOnce)
{
    m_pak->Add("sprites/NUM2_sprite.txt", "texture \"gfx/square.tga\"\nsprite 0 0 0 16 4\n");
    m_pak->Add("sprites/other_sprite.txt", "texture \"gfx/square.tga\"\nsprite 0 0 0 8 8\nsprite 1 8 8 8 8\n");

    sprite_s* first = Sprite_LoadSheet("sprites/NUM2");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Sprite_LoadSheet("sprites/NUM2"), first);
    // The second load came from the cache, so the file was opened once.
    EXPECT_EQ(m_pak->Reads("sprites/NUM2_sprite.txt"), 1);

    // A name that already holds "_sprite." is the file name; it is a sheet of its own name.
    sprite_s* byFile = Sprite_LoadSheet("sprites/other_sprite.txt");
    ASSERT_NE(byFile, nullptr);
    EXPECT_EQ(byFile->m_sprites.Length(), 2u);
    EXPECT_NE(byFile, first);
    // Names are compared as given: another spelling is another sheet.
    EXPECT_EQ(Sprite_LoadSheet("SPRITES/NUM2")->m_sprites.Length(), 1u);
    // The pack finds the file in either spelling, so both sheets have the same content but are
    // separate cache entries.
    EXPECT_NE(Sprite_LoadSheet("SPRITES/NUM2"), first);
}

// The failed load leaves an empty sheet in the cache. A caller therefore sees null on the first
// request only, and must afterwards cope with a sheet that has no texture and no sprites.
TEST_F(SpriteSheets, MissingFileGivesNullOnceThenTheEmptySheet)
{
    EXPECT_EQ(Sprite_LoadSheet("sprites/nothing"), nullptr);
    sprite_s* later = Sprite_LoadSheet("sprites/nothing");
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->m_texture);
    EXPECT_EQ(later->m_sprites.Length(), 0u);
    EXPECT_EQ(m_pak->Reads("sprites/nothing_sprite.txt"), 1);
}

TEST_F(SpriteSheets, SpriteBeforeAnyTextureIsSkippedWithAWarningNamingTheFile)
{
    m_pak->Add("sprites/early_sprite.txt", "// no texture yet\n"
                                           "sprite 3 0 0 16 16\n"
                                           "texture \"gfx/square.tga\"\n"
                                           "sprite 4 0 0 16 16\n");
    const sprite_s* sheet = Sprite_LoadSheet("sprites/early");
    ExpectSprites(sheet, {{4, 0.0f, 0.25f, 0.0f, 0.25f}});
    EXPECT_TRUE(m_app.Contains("Sprite_LoadSheet: sprites/early_sprite.txt line 2: sprite 3 comes before any "
                               "texture entry; skipped"))
        << m_app.log;
}

TEST_F(SpriteSheets, MalformedEntriesAreParseErrorsWithFileAndLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // A wrong token, a file that ends too early, a number in quotes (refused although it holds a
    // digit) and a texture name without quotes.
    const Case cases[] = {
        {"texture \"gfx/square.tga\"\nsprite 1 2 x 4 5\n", "x is not a number"},
        {"texture \"gfx/square.tga\"\nsprite 1 2 3\n", "end of file is not a number"},
        {"texture \"gfx/square.tga\"\nsprite 1 2 3 4 \"5\"\n", "5 is not a number"},
        {"texture gfx/square.tga\n", "Expected a string"},
    };
    // Taken before the failing loads, to show that the exception path gives its parser back.
    const int32 parsersInUse = zadParser::GetUsedCount();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a name of its own, since the cache would answer a repeated one without
        // parsing.
        const std::string name = "sprites/bad" + std::to_string(index++);
        m_pak->Add(name + "_sprite.txt", c.text);
        // Stays empty if nothing is thrown, and then the searches below fail.
        std::string what;
        try {
            Sprite_LoadSheet(name.c_str());
        } catch (const zadException& e) {
            what = e.GetMessage();
        }
        EXPECT_NE(what.find(name + "_sprite.txt"), std::string::npos) << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
        EXPECT_NE(what.find("line = "), std::string::npos) << what;
        EXPECT_EQ(zadParser::GetUsedCount(), parsersInUse);
        // The sheet stays cached with what was read before the error; it is not read again.
        EXPECT_NE(Sprite_LoadSheet(name.c_str()), nullptr);
        EXPECT_EQ(m_pak->Reads((name + "_sprite.txt").c_str()), 1);
    }
}

TEST_F(SpriteSheets, RendererShutdownGivesTheSheetsAndTheirTexturesBack)
{
    m_pak->Add("sprites/gone_sprite.txt", "texture \"gfx/square.tga\"\nsprite 0 0 0 8 8\n");
    ASSERT_NE(Sprite_LoadSheet("sprites/gone"), nullptr);
    ASSERT_NE(zadRender::cTextureManager->Find("gfx/square.tga"), nullptr);

    // Shutdown is run through the delegate table instead of clearing the cache directly, so this
    // also proves that the sprite code is registered there.
    zadDelegateTable::GetRender().Execute("OnShutdown");
    // The sheet held the texture's only reference.
    EXPECT_EQ(zadRender::cTextureManager->Find("gfx/square.tga"), nullptr);
    ASSERT_NE(Sprite_LoadSheet("sprites/gone"), nullptr);
    // One read before the shutdown and one after it, because the cache no longer knew the name.
    EXPECT_EQ(m_pak->Reads("sprites/gone_sprite.txt"), 2);
}

} // namespace
