// ctest-process: shared
// ctest-labels: threads
// The texture manager and the built-in textures over a rendering state that keeps a copy of every
// texture's pixels (the "device" read back): find-or-load by upper-cased name, creation from
// images, pixels or nothing, queued creation off the main thread, missing and refused files,
// reloading after a restart without dangling entries, and the tables used from two threads at
// once (run under ThreadSanitizer with the threads label).
#include "renderer/texture.h"

#include "platform/threadGeneric.h"
#include "renderer/image.h"
#include "renderer/renderCommandList.h"
#include "support/imageHelpers.h"
#include "support/renderFakes.h"
#include "support/memoryPak.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A device texture that keeps its pixels (as many bytes as its format's pixels hold: the lookup
// textures that another test made are made again here, in one and two bytes a pixel).
class PixelTexture : public zadRHI2DTexture {
public:
    PixelTexture(zadRHIResourceList& list, const void* data, int32 wrap, int32 filter, int32 format, int32 width,
                 int32 height)
        : zadRHI2DTexture(list, data, wrap, filter, format, 0, width, height, 1, 1)
    {
        const int32 pixelBytes =
            format >= 0 && format < RPF_COUNT ? zadRHI::g_pixelFormatInfo[format].bytesPerPixel : 4;
        const size_t bytes = size_t(width) * size_t(height) * size_t(pixelBytes);
        if (data != nullptr) {
            pixels.assign(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + bytes);
        }
    }
    std::vector<uint8> pixels;
};

class PixelState : public RecordingState {
public:
    using RecordingState::RecordingState;
    zadRHI2DTexture* Create2DTexture(const void* data, int32 wrap, int32 filter, int32 format, uint32 attributes,
                                     int32 width, int32 height, int32 samples, int32 mipLevels) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_creations;
        return new PixelTexture(m_textures, data, wrap, filter, format, width, height);
    }
    int Creations()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_creations;
    }

private:
    std::mutex m_mutex;
    int m_creations = 0;
};

// A 100 x 60 true-colour TGA.
std::string TgaBytes()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 100;
    bytes[14] = 60;
    bytes[16] = 24;
    bytes.append(100 * 60 * 3, '\x40');
    return bytes;
}

PixelTexture* Device(zadTextureRenderResource* texture)
{
    return static_cast<PixelTexture*>(texture->m_pTexture.RefType());
}

class TextureManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        static_cast<zadPlatformThreadGeneric*>(zadPlatform::cThread)->SetMainThread();
        m_ctx.m_bInitialized = true;
        m_pak->Add("gfx/Foo.png", zadTest::FlatPNG(8, 4, 200));
        m_pak->Add("gfx/bar.tga", TgaBytes());
        m_pak->Add("gfx/broken.png", "\x89PNG\r\n\x1a\n-not-a-png");
        m_pak->Add("gfx/loading.png", zadTest::FlatPNG(16, 16, 90));
        zadRenderResource::InitAll();
        for (zadTextureRenderResource* t :
             {Render_GetDefaultTexture(), Render_GetWhiteTexture(), Render_GetBlackTexture(),
              static_cast<zadTextureRenderResource*>(Render_GetLoadingTexture())}) {
            t->OnRHIInit();
        }
    }
    void TearDown() override { zadRenderResource::ReleaseAll(); }

    CallLog m_log;
    RecordingApp m_app;
    TestEngine m_engine;
    RecordingContext m_ctx{m_log};
    PixelState m_state{m_log};
    RecordingShaders m_shaders{m_log};
    ScopedServices m_services{&m_app, &m_engine, &m_ctx, &m_state, &m_shaders};
    zadTest::ScopedMemoryPak m_pak;
    zadTextureManagerLocal& m_manager = *zadRender::cTextureManager;
};

TEST_F(TextureManagerTest, BuiltInTexturesHaveTheirPixelsBeforeAndAfterARestart)
{
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "after a restart" : "at start");
        zadTextureRenderResource* def = Render_GetDefaultTexture();
        ASSERT_NE(Device(def), nullptr);
        EXPECT_EQ(def->m_width, 64);
        EXPECT_EQ(def->m_wrap, RTW_REPEAT);
        EXPECT_EQ(def->m_filter, RTF_NEAREST);
        const std::vector<uint8>& px = Device(def)->pixels;
        ASSERT_EQ(px.size(), 64u * 64u * 4u);
        for (int32 y = 0; y < 64; ++y) {
            for (int32 x = 0; x < 64; ++x) {
                const bool cyan = (y < 32) == (x < 32);
                const uint8* p = &px[(y * 64 + x) * 4];
                ASSERT_EQ(p[0], cyan ? 0 : 255) << x << "," << y;
                ASSERT_EQ(p[1] & p[2] & p[3], 255);
            }
        }
        struct Colour {
            zadTextureRenderResource* texture;
            uint8 rgb;
        };
        for (Colour c : {Colour{Render_GetWhiteTexture(), 255}, Colour{Render_GetBlackTexture(), 0}}) {
            ASSERT_NE(Device(c.texture), nullptr);
            ASSERT_EQ(Device(c.texture)->pixels.size(), 64u);
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(Device(c.texture)->pixels[i * 4], c.rgb);
                EXPECT_EQ(Device(c.texture)->pixels[i * 4 + 3], 255);
            }
        }
        EXPECT_EQ(m_manager.Find("_WhItE"), Render_GetWhiteTexture());
        EXPECT_EQ(m_manager.Find("gfx/LOADING.png"), Render_GetLoadingTexture());
        EXPECT_EQ(Render_GetLoadingTexture()->m_width, 16);
        // The restart: release everything, reload file textures, re-create the device side.
        zadRenderResource::ReleaseAll();
        m_manager.ReloadTextures();
        for (zadTextureRenderResource* t :
             {Render_GetDefaultTexture(), Render_GetWhiteTexture(), Render_GetBlackTexture(),
              static_cast<zadTextureRenderResource*>(Render_GetLoadingTexture())}) {
            t->OnRHIInit();
        }
    }
}

TEST_F(TextureManagerTest, LoadTextureFindsByUpperCasedNameAndKeepsTheFirstSettings)
{
    zadTextureRenderResource* foo = m_manager.LoadTexture("gfx/Foo.png", RTW_CLAMP, RTF_LINEAR);
    ASSERT_NE(foo, nullptr);
    zadTextureRef hold(foo);
    EXPECT_STREQ(foo->m_name.c_str(), "GFX/FOO.PNG");
    EXPECT_EQ(m_manager.LoadTexture("GFX/FOO.PNG", RTW_REPEAT, RTF_NEAREST), foo);
    EXPECT_EQ(foo->m_wrap, RTW_CLAMP);
    EXPECT_EQ(foo->m_filter, RTF_LINEAR);
    EXPECT_EQ(foo->m_width, 8);
    EXPECT_EQ(foo->m_format, RPF_RGBA8);
    ASSERT_NE(Device(foo), nullptr);
    EXPECT_EQ(Device(foo)->pixels[0], 200);
    EXPECT_EQ(m_pak->Reads("gfx/foo.png"), 1);

    // Creation from an image under a name that exists: the existing texture, the image ignored.
    zadImage other(2, 2);
    EXPECT_EQ(m_manager.CreateTextureFromImage(other, "gfx/foo.PNG", RTW_REPEAT, RTF_NEAREST), foo);
}

TEST_F(TextureManagerTest, MissingOrRefusedFilesLookLikeTheDefaultAndAreNotRetried)
{
    for (const char* name : {"gfx/missing.png", "gfx/broken.png"}) {
        SCOPED_TRACE(name);
        zadTextureRenderResource* t = m_manager.LoadTexture(name, RTW_CLAMP, RTF_LINEAR);
        ASSERT_NE(t, nullptr);
        zadTextureRef hold(t);
        EXPECT_EQ(t->m_pTexture.RefType(), Render_GetDefaultTexture()->m_pTexture.RefType());
        EXPECT_EQ(t->m_width, 64);
        EXPECT_EQ(t->m_wrap, RTW_REPEAT);
        EXPECT_EQ(m_manager.LoadTexture(name, RTW_CLAMP, RTF_LINEAR), t);
        EXPECT_EQ(m_pak->Reads(name), 1);
    }
    EXPECT_NE(m_app.log.find("gfx/broken.png cannot be read as PNG"), std::string::npos) << m_app.log;
}

TEST_F(TextureManagerTest, FromTheGameThreadCreationIsQueuedAndSizesAreKnownAtOnce)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    commands.m_bThreaded = true;
    zadTextureRenderResource* tga = nullptr;
    zadTextureRenderResource* empty = nullptr;
    const int before = m_state.Creations();
    std::thread game([&] {
        m_engine.SetGameThread(std::this_thread::get_id());
        tga = m_manager.LoadTexture("gfx/bar.tga", RTW_CLAMP, RTF_LINEAR);
        empty = m_manager.CreateEmptyTexture("rt/empty", 32, 16, RPF_RGBA8, RTW_CLAMP, RTF_NEAREST);
        m_engine.ClearGameThread();
    });
    game.join();
    ASSERT_NE(tga, nullptr);
    zadTextureRef hold(tga);
    zadTextureRef holdEmpty(empty);
    EXPECT_EQ(tga->m_pictureWidth, 100);
    EXPECT_EQ(tga->m_pictureHeight, 60);
    EXPECT_EQ(tga->m_width, 128);
    EXPECT_EQ(tga->m_height, 64);
    EXPECT_EQ(tga->m_pTexture.RefType(), nullptr) << "not before the command ran";
    EXPECT_EQ(m_state.Creations(), before);

    commands.ExecuteCommands(commands.m_current.load());
    ASSERT_NE(Device(tga), nullptr);
    EXPECT_EQ(Device(tga)->m_width, 128);
    ASSERT_NE(Device(empty), nullptr);
    EXPECT_EQ(Device(empty)->m_width, 32);
    EXPECT_EQ(empty->m_filter, RTF_NEAREST);
    commands.Shutdown();
}

TEST_F(TextureManagerTest, CreationFromPixelsAndTheLastReferenceFreesTheName)
{
    // An empty name (a sheet file's texture "", say) is a name like any other: a texture left
    // in the table under it after its end would be handed out again.
    for (const char* name : {"ui/icon", ""}) {
        SCOPED_TRACE(name);
        zadPixelBuffer pixels(new uint8[4 * 2 * 4]);
        std::memset(pixels.Get(), 7, 32);
        zadTextureRenderResource* t =
            m_manager.CreateTextureFromPixels(pixels, name, 4, 2, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
        {
            zadTextureRef hold(t);
            ASSERT_NE(Device(t), nullptr);
            EXPECT_EQ(Device(t)->pixels[5], 7);
            EXPECT_EQ(m_manager.Find(name), t);
        }
        EXPECT_EQ(m_manager.Find(name), nullptr);
    }
}

TEST_F(TextureManagerTest, ReloadAfterARestartLeavesNoDanglingEntry)
{
    const uint64 files = m_manager.CountFileTextures();
    zadTextureRef first(m_manager.LoadTexture("gfx/Foo.png", RTW_CLAMP, RTF_LINEAR));
    EXPECT_EQ(m_manager.CountFileTextures(), files + 1);

    zadRenderResource::ReleaseAll();
    const int before = m_pak->Reads("gfx/foo.png");
    m_manager.ReloadTextures();
    EXPECT_EQ(m_pak->Reads("gfx/foo.png"), before + 1) << "reloaded once";
    ASSERT_NE(Device(first.Get()), nullptr);
    Render_GetDefaultTexture()->OnRHIInit();

    // The main table was emptied: a second load makes a second texture of the same name.
    zadTextureRef second(m_manager.LoadTexture("gfx/Foo.png", RTW_CLAMP, RTF_LINEAR));
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(m_manager.CountFileTextures(), files + 2);
    // The first goes: only its own entry leaves the file list, the second keeps its.
    first.Reset();
    EXPECT_EQ(m_manager.CountFileTextures(), files + 1);
    EXPECT_EQ(m_manager.Find("GFX/FOO.PNG"), second.Get());
    m_manager.ReloadTextures(); // would touch freed memory with a dangling entry
    ASSERT_NE(Device(second.Get()), nullptr);
    second.Reset();
    EXPECT_EQ(m_manager.CountFileTextures(), files);
}

TEST_F(TextureManagerTest, OffTheMainThreadWithoutQueuingTheTextureIsMadeAtOnceAndStays)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    commands.m_bThreaded = false;
    zadTextureRenderResource* foo = nullptr;
    std::thread worker([&] { foo = m_manager.LoadTexture("gfx/Foo.png", RTW_CLAMP, RTF_LINEAR); });
    worker.join();
    ASSERT_EQ(m_manager.Find("GFX/FOO.PNG"), foo) << "the texture must outlive its creation";
    zadTextureRef hold(foo);
    ASSERT_NE(Device(foo), nullptr);
    EXPECT_EQ(Device(foo)->m_width, 8);
    commands.Shutdown();
}

TEST_F(TextureManagerTest, TablesAreSharedSafelyByTheGameAndMainThreads)
{
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    commands.m_bThreaded = false; // creations run where they are asked for
    std::vector<zadTextureRenderResource*> fromGame(40), fromMain(40);
    std::thread game([&] {
        for (int i = 0; i < 40; ++i) {
            fromGame[i] = m_manager.LoadTexture(i % 2 ? "gfx/Foo.png" : "gfx/bar.tga", RTW_CLAMP, RTF_LINEAR);
            m_manager.CreateEmptyTexture(zadStr::Format("game/%d", i), 4, 4, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
        }
    });
    for (int i = 0; i < 40; ++i) {
        fromMain[i] = m_manager.LoadTexture(i % 2 ? "GFX/FOO.PNG" : "GFX/BAR.TGA", RTW_CLAMP, RTF_LINEAR);
        m_manager.Find(zadStr::Format("game/%d", i));
    }
    game.join();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(fromGame[i], fromMain[i % 2 ? 1 : 0]);
        EXPECT_EQ(fromMain[i], fromMain[i % 2]);
        EXPECT_NE(m_manager.Find(zadStr::Format("game/%d", i)), nullptr);
    }
    EXPECT_EQ(m_pak->Reads("gfx/foo.png"), 1);
    EXPECT_EQ(m_pak->Reads("gfx/bar.tga"), 1);
    // The manager keeps textures nobody holds for the life of the process; held and let go as
    // the game does, each goes with its last reference.
    for (int i = 0; i < 40; ++i) {
        zadTextureRef release(m_manager.Find(zadStr::Format("game/%d", i)));
    }
    for (zadTextureRenderResource* file : {fromMain[0], fromMain[1]}) {
        zadTextureRef release(file);
    }
    EXPECT_EQ(m_manager.CountFileTextures(), 0u);
    commands.Shutdown();
}

} // namespace
