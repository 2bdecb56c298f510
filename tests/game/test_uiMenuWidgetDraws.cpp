// ctest-labels: threads
// What the menu widgets draw, as golden text of the recording RHI's calls with the vertices of
// every draw (tests/game/data/widgetDraws; ZAD_UPDATE_GOLDEN=1 writes them): the hot box's tints
// and its glow at the pulse's two ends, the menu box clipping its content to itself, and the
// background-loaded picture before and after its load. Each widget drawn on a game thread queues
// every device step, and the main thread's replay gives the same text.
#include "game/menu/widgets/asyncImage.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "game/menu/widgets/menuBox.h"

#include "support/memoryPak.h"
#include "support/uiHelpers.h"
#include "support/widgetDraws.h"
#include "ui/uiLabel.h"
#include "ui/uiUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <unistd.h>

using namespace zadTest;

namespace {

// A 512 x 256 picture made by ImageMagick.
std::string MenuWidgetDrawsPicture()
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("menuWidgetDraws_" + std::to_string(::getpid()) + ".png");
    const std::string command = "convert -size 512x256 gradient:'#2050c0-#c05020' PNG32:'" + path.string() + "'";
    std::string bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path);
    return bytes;
}

class MenuWidgetDrawsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        ASSERT_TRUE(m_content.ok);
        m_pWindow = MakeWindow();
        ASSERT_NE(m_pWindow, nullptr);
        m_ui.Tick();
    }
    void TearDown() override
    {
        AG_ObjectDestroy(m_pWindow);
        if (m_pTwin != nullptr) {
            AG_ObjectDestroy(m_pTwin);
        }
        m_ui.Tick();
        AsyncImage_WaitForLoads();
        HotBox_Phase() = 0.0f;
    }
    // A shown window at (100, 100), 600 x 400, in the menu font of a 1080-pixel-high window.
    static AG_Window* MakeWindow()
    {
        AG_Font* menuFont = UI_GetMenuFont(23);
        if (menuFont == nullptr) {
            return nullptr;
        }
        AG_Window* win = AG_WindowNew(0);
        AG_SetFont(win, menuFont);
        AG_WindowSetGeometry(win, 100, 100, 600, 400);
        AG_WindowShow(win);
        return win;
    }
    void Layout()
    {
        AG_WindowUpdate(m_pWindow);
        if (m_pTwin != nullptr) {
            AG_WindowUpdate(m_pTwin);
        }
        m_ui.Tick();
    }
    // Draws the widget on the main thread and on a game thread (prepare runs before each) and
    // checks both against the golden.
    void Check(const char* name, void* w, const std::function<void()>& prepare = nullptr)
    {
        SCOPED_TRACE(name);
        if (prepare) {
            prepare();
        }
        const std::string inlineText = m_recorder.DrawInline(w);
        EXPECT_NE(inlineText.find("state.Draw"), std::string::npos) << "the widget drew nothing";
        EXPECT_TRUE(MatchesGoldenText(name, inlineText, "widgetDraws"));
        if (prepare) {
            prepare();
        }
        bool queuedOnly = false;
        EXPECT_EQ(m_recorder.DrawQueued(w, queuedOnly), inlineText);
        EXPECT_TRUE(queuedOnly) << "a device step ran on the game thread";
    }

    // The labels' face and the menu font (read when the UI starts): Debian's DejaVu Sans; the
    // pictures.
    struct Content {
        ScopedMemoryPak pak;
        bool ok = false;
        Content()
        {
            std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            const std::string face((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
            pak->Add("fonts/Vera.ttf", face);
            pak->Add("fonts/Infinium Guardian.ttf", face);
            const std::string picture = MenuWidgetDrawsPicture();
            pak->Add("levelshots/inline.png", picture);
            pak->Add("levelshots/queued.png", picture);
            ok = !face.empty() && !picture.empty();
        }
    } m_content;
    ScopedUI m_ui{1920, 1080};
    WidgetDrawRecorder m_recorder{m_ui};
    AG_Window* m_pWindow = nullptr;
    AG_Window* m_pTwin = nullptr; // a second window of the same place and size
};

TEST_F(MenuWidgetDrawsTest, HotBoxTintsAndTheGlowAtBothEndsOfThePulse)
{
    ASSERT_TRUE(m_recorder.Threaded());
    AG_Box* plain = AG_ZadHotBoxNew(m_pWindow, 0, 0x2);
    AG_ZadLabelNewFont(plain, 0, "Plain row", nullptr, 16.0f);
    AG_Box* dimDark = AG_ZadHotBoxNew(m_pWindow, 0, 0x2 | kHotBoxDim | kHotBoxAltTint | kHotBoxFramed);
    AG_ZadLabelNewFont(dimDark, 0, "Dim framed row", nullptr, 16.0f);
    AG_Box* hot = AG_ZadHotBoxNew(m_pWindow, 0, 0x2);
    AG_ZadLabelNewFont(hot, 0, "Hot row", nullptr, 16.0f);
    Layout();
    AG_ZadHotBoxSetHot(hot, true);
    Check("hotbox_plain", plain);
    Check("hotbox_dim_alt_framed", dimDark);
    // The draw advances the shared phase by 0.015 first: t = 0, then t = 1.
    Check("hotbox_hot_t0", hot, [] { HotBox_Phase() = -0.015f; });
    Check("hotbox_hot_t1", hot, [] { HotBox_Phase() = 0.985f; });
}

TEST_F(MenuWidgetDrawsTest, MenuBoxClipsItsContentToItself)
{
    ASSERT_TRUE(m_recorder.Threaded());
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(m_pWindow);
    for (int i = 0; i < 30; ++i) {
        AG_ZadLabelNewFont(box, 0x1, ("Line " + std::to_string(i)).c_str(), nullptr, 16.0f);
    }
    Layout();
    // Every child is given the box's own allocation, at the box's position inside its parent;
    // the scissor is that rectangle (bottom-up, widened by the renderer's one pixel a side) for
    // the whole of the content's draws.
    const AG_Widget* w = AGWIDGET(box);
    const AG_Widget* child = AGWIDGET(AG_ObjectChild(box, 0));
    EXPECT_EQ(child->w, w->w);
    EXPECT_EQ(child->h, w->h);
    m_recorder.DrawInline(box);
    const std::string scissor = "state.SetScissorRect(" + std::to_string(child->rView.x1 - 1) + "," +
                                std::to_string(1080 - child->rView.y2 - 1) + "," + std::to_string(child->w + 2) +
                                "," + std::to_string(child->h + 2) + ")";
    const std::vector<std::string> calls = m_ui.rhi.log.Calls();
    const auto first = std::find(calls.begin(), calls.end(), scissor);
    ASSERT_NE(first, calls.end()) << scissor;
    const auto firstDraw = std::find_if(calls.begin(), calls.end(),
                                        [](const std::string& c) { return c.rfind("state.Draw", 0) == 0; });
    EXPECT_LT(first, firstDraw);
    Check("menubox_clipped", box);
}

TEST_F(MenuWidgetDrawsTest, AsyncImageDrawsTheSpinnerThenThePicture)
{
    ASSERT_TRUE(m_recorder.Threaded());
    // Before the load completes: the spinner (each path's first draw starts its load; the two
    // widgets lie at the same place of two windows).
    m_pTwin = MakeWindow();
    ag_zad_asyncImage* inlineImage = AG_ZadAsyncImageNew(m_pWindow, "levelshots/inline.png", 320, 160, 0.5f);
    ag_zad_asyncImage* queuedImage = AG_ZadAsyncImageNew(m_pTwin, "levelshots/queued.png", 320, 160, 0.5f);
    Layout();
    const std::string spinner = m_recorder.DrawInline(inlineImage);
    EXPECT_TRUE(MatchesGoldenText("asyncimage_spinner", spinner, "widgetDraws"));
    bool queuedOnly = false;
    const std::string queuedSpinner = m_recorder.DrawQueued(queuedImage, queuedOnly);
    EXPECT_TRUE(queuedOnly);
    EXPECT_EQ(queuedSpinner, spinner);
    // Loaded: the draw that notices the completion makes the texture, the next one shows it.
    AsyncImage_WaitForLoads();
    m_recorder.DrawInline(inlineImage);
    m_recorder.DrawInline(queuedImage);
    Layout();
    ASSERT_TRUE(inlineImage->image->IsLoaded());
    Check("asyncimage_loaded", inlineImage);
}

} // namespace
