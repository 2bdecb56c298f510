// Background-loaded pictures and their menu widgets on the UI layer (recording RHI, real loading
// threads, pictures made by ImageMagick in a memory package): the spinner until the load is
// complete, the picture from the draw after, the size before and after, destruction during a
// load, unreadable files, one texture per path, and at most four loads at once.
// ctest-labels: threads
#include "game/menu/widgets/asyncImage.h"
#include "game/menu/widgets/asyncImageWidget.h"

#include "core/engine.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderCommandList.h"
#include "renderer/texture.h"
#include "support/memoryPak.h"
#include "support/renderFakes.h"
#include "support/uiHelpers.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace zadTest;

namespace {

// A 512 x 256 picture made by ImageMagick.
std::string AsyncImagePicture()
{
    static std::string bytes;
    if (bytes.empty()) {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("asyncImage_" + std::to_string(::getpid()) + ".png");
        const std::string command = "convert -size 512x256 gradient:'#2050c0-#c05020' PNG32:'" + path.string() + "'";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::filesystem::remove(path);
    }
    return bytes;
}

class AsyncImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        const std::string picture = AsyncImagePicture();
        ASSERT_FALSE(picture.empty());
        m_pak->Add("levelshots/a.png", picture);
        m_pak->Add("levelshots/b.png", picture);
        m_pak->Add("levelshots/empty.png", "");
        m_pak->Add("levelshots/damaged.png", picture.substr(0, 60));
        m_pWindow = AG_WindowNew(0);
        AG_WindowSetGeometry(m_pWindow, 0, 0, 1200, 900);
        AG_WindowShow(m_pWindow);
        m_ui.Tick();
    }
    void TearDown() override
    {
        AG_ObjectDestroy(m_pWindow);
        m_ui.Tick();
        AsyncImage_WaitForLoads();
    }
    // The width of the last quad the immediate batch received.
    static float LastQuadWidth()
    {
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        const uint32 n = batch.GetVertexCount();
        if (n < 4) {
            return 0.0f;
        }
        const zadBatchedVertex* v = batch.GetVertices() + n - 4;
        float lo = v[0].x;
        float hi = v[0].x;
        for (int i = 1; i < 4; ++i) {
            lo = std::min(lo, v[i].x);
            hi = std::max(hi, v[i].x);
        }
        return hi - lo;
    }
    static AG_SizeReq Request(void* w)
    {
        AGWIDGET(w)->reqPass = 0;
        AG_SizeReq r{};
        AG_WidgetSizeReqCompute(w, &r);
        return r;
    }

    ScopedUI m_ui{1920, 1080};
    ScopedMemoryPak m_pak;
    AG_Window* m_pWindow = nullptr;
};

TEST_F(AsyncImageTest, SpinnerFirstThenThePictureAndItsSize)
{
    ag_zad_asyncImage* widget = AG_ZadAsyncImageNew(m_pWindow, "levelshots/a.png", 1280, 720, 1.0f);
    AG_SizeReq r = Request(widget);
    EXPECT_EQ(r.w, 1284);
    EXPECT_EQ(r.h, 724);
    AG_WindowUpdate(m_pWindow);
    AG_WidgetDraw(widget);
    EXPECT_FALSE(widget->image->IsLoaded());
    EXPECT_LE(LastQuadWidth(), 64.0f * 1.5f) << "the spinner, 64 pixels turned";
    AsyncImage_WaitForLoads();
    AG_WidgetDraw(widget); // notices the completion: the texture is made, the spinner still shows
    EXPECT_TRUE(widget->image->IsLoaded());
    EXPECT_LE(LastQuadWidth(), 64.0f * 1.5f);
    AG_WidgetDraw(widget); // the picture; the widget asks for a layout of the real size
    EXPECT_TRUE(widget->sizeKnown);
    EXPECT_FLOAT_EQ(LastQuadWidth(), float(AGWIDGET(widget)->w - 4));
    r = Request(widget);
    EXPECT_EQ(r.w, 516);
    EXPECT_EQ(r.h, 260);
    m_ui.app.m_height = 720;
    r = Request(widget);
    EXPECT_EQ(r.w, 345);
    EXPECT_EQ(r.h, 174);
}

TEST_F(AsyncImageTest, UnreadableFilesKeepTheDefaultSizeAndDrawNothing)
{
    for (const char* file : {"levelshots/missing.png", "levelshots/empty.png", "levelshots/damaged.png"}) {
        SCOPED_TRACE(file);
        m_ui.app.log.clear();
        ag_zad_asyncImage* widget = AG_ZadAsyncImageNew(m_pWindow, file, 200, 100, 1.0f);
        AG_WindowUpdate(m_pWindow);
        AG_WidgetDraw(widget);
        AsyncImage_WaitForLoads();
        AG_WidgetDraw(widget);
        EXPECT_TRUE(widget->image->IsLoaded()) << "ready, with the texture of an empty image";
        const uint32 before = Render_GetImmediateBatch().GetVertexCount();
        m_ui.rhi.log.Clear();
        AG_WidgetDraw(widget);
        EXPECT_TRUE(m_ui.rhi.log.Matching("state.Draw").empty());
        EXPECT_EQ(Render_GetImmediateBatch().GetVertexCount(), before);
        const AG_SizeReq r = Request(widget);
        EXPECT_EQ(r.w, 204);
        EXPECT_EQ(r.h, 104);
        size_t warnings = 0;
        for (size_t at = m_ui.app.log.find(file); at != std::string::npos; at = m_ui.app.log.find(file, at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(warnings, 1u) << m_ui.app.log;
        AG_ObjectDetach(widget);
        AG_ObjectDestroy(widget);
    }
}

TEST_F(AsyncImageTest, OnePathOneTextureAndDestroyingDuringALoadWaits)
{
    zadSharedPtr<zadAsyncFileImage> first;
    zadSharedPtr<zadAsyncFileImage> second;
    zadAsyncFileImage::Create("levelshots/b.png", first);
    zadAsyncFileImage::Create("levelshots/b.png", second);
    const uint8 white[4] = {255, 255, 255, 255};
    for (int i = 0; i < 2; ++i) {
        first->Draw(0, 0, 100, 50, white);
        second->Draw(0, 0, 100, 50, white);
        AsyncImage_WaitForLoads();
    }
    ASSERT_NE(first->GetTexture(), nullptr);
    EXPECT_EQ(first->GetTexture(), second->GetTexture());

    // Destroyed right after the load started: the destructor waits for the file to be read.
    for (int i = 0; i < 8; ++i) {
        zadSharedPtr<zadAsyncFileImage> image;
        zadAsyncFileImage::Create("levelshots/a.png", image);
        image->Draw(0, 0, 100, 50, white);
        EXPECT_TRUE(image->IsStarted());
    }
    AsyncImage_WaitForLoads();
    EXPECT_EQ(AsyncImage_PendingLoads(), 0u);
}

TEST_F(AsyncImageTest, AtMostFourLoadsRunAtOnce)
{
    std::vector<zadSharedPtr<zadAsyncFileImage>> images(12);
    const uint8 white[4] = {255, 255, 255, 255};
    for (auto& image : images) {
        zadAsyncFileImage::Create("levelshots/a.png", image);
        image->Draw(0, 0, 100, 50, white);
    }
    AsyncImage_WaitForLoads();
    EXPECT_LE(AsyncImage_PeakRunning(), 4u);
    EXPECT_GE(AsyncImage_PeakRunning(), 1u);
    for (auto& image : images) {
        image->Draw(0, 0, 100, 50, white);
        EXPECT_TRUE(image->IsLoaded());
    }
}

// The title's avatar and a menu file image on the game thread, their textures made by queued
// commands: while the main thread makes them (sizes, then the device textures), the game thread
// lays the widgets out and draws them, reading only what the textures published. Before the
// textures are made the widgets keep their default sizes; after, they ask for the pictures'.
TEST_F(AsyncImageTest, TheAvatarAndAFileImageReadWhatTheirTextureCommandsPublished)
{
    struct Engine {
        Engine() : old(zad::cEngine) { zad::cEngine = &engine; }
        ~Engine() { zad::cEngine = old; }
        zadEngine* old;
        TestEngine engine;
    } scoped;
    zadRenderCommandList& list = Render_GetCommandList();
    list.Init();
    ASSERT_TRUE(list.m_bThreaded);
    ag_zad_asyncImage* file = AG_ZadAsyncImageNew(m_pWindow, "levelshots/a.png", 1280, 720, 1.0f);
    ag_zad_asyncImage* avatar = AG_ZadSocialProfileImageNew(m_pWindow, 1.0f);
    std::vector<uint8> pixels(32 * 32 * 4, 200);
    ASSERT_TRUE(static_cast<zadAsyncSocialProfileImage*>(avatar->image.Get())->SetPixels(pixels.data(), 32, 32, 0));
    AG_WindowUpdate(m_pWindow);

    std::atomic<int> stage{0}; // 1: both creations recorded; 2: the frames swapped; 3: the main thread ran the frame
    AG_SizeReq fileBefore{};
    AG_SizeReq avatarBefore{};
    AG_SizeReq fileAfter{};
    AG_SizeReq avatarAfter{};
    std::thread game([&] {
        scoped.engine.SetGameThread(std::this_thread::get_id());
        AG_WidgetDraw(file);   // starts the load
        AG_WidgetDraw(avatar); // records the avatar's texture
        AsyncImage_WaitForLoads();
        AG_WidgetDraw(file); // records the file's texture
        fileBefore = Request(file);
        avatarBefore = Request(avatar);
        stage.store(1);
        while (stage.load() < 2) {
            std::this_thread::yield();
        }
        // The next frames' layout and drawing while the main thread makes the textures.
        for (int i = 0; i < 8 && stage.load() == 2; ++i) {
            (void)Request(file);
            (void)Request(avatar);
            UI_Draw();
            std::this_thread::yield();
        }
        while (stage.load() != 3) {
            (void)Request(file);
            (void)Request(avatar);
            std::this_thread::yield();
        }
        AG_WidgetDraw(file);
        fileAfter = Request(file);
        avatarAfter = Request(avatar);
        scoped.engine.ClearGameThread();
    });
    while (stage.load() != 1) {
        std::this_thread::yield();
    }
    list.SwapFrameData();
    stage.store(2);
    list.ExecuteFrame();
    stage.store(3);
    game.join();
    list.SwapFrameData();
    list.ExecuteFrame();

    // Four pixels of padding on the left and top, in a window 1080 high at scale 1.
    EXPECT_EQ(fileBefore.w, 1284);
    EXPECT_EQ(fileBefore.h, 724);
    EXPECT_EQ(avatarBefore.w, 68);
    EXPECT_EQ(avatarBefore.h, 68);
    EXPECT_EQ(fileAfter.w, 516);
    EXPECT_EQ(fileAfter.h, 260);
    EXPECT_EQ(avatarAfter.w, 36);
    EXPECT_EQ(avatarAfter.h, 36);
    EXPECT_TRUE(file->sizeKnown);
    AG_ObjectDetach(file);
    AG_ObjectDestroy(file);
    AG_ObjectDetach(avatar);
    AG_ObjectDestroy(avatar);
    list.SwapFrameData();
    list.ExecuteFrame();
    list.Shutdown();
}

} // namespace
