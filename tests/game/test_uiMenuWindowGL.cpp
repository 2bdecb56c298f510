// The confirmation box in a real window (Mesa's llvmpipe under a private X server), driven with
// xdotool as a player would: the yes/no box shows its question and the prompts naming Backspace
// and Enter, Down moves the highlight to "No", hovering "Yes" highlights it, and a click closes
// the box. The pictures are written beside the test for a look (ZAD_MENU_SHOTS names a folder).
#include "core/actions.h"
#include "core/cvar.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/menuBox.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/goldenImage.h"
#include "support/menuWindowFrames.h"
#include "support/screenPassFakes.h"
#include "support/uiDevice.h"
#include "ui/ui.h"
#include "ui/uiLabel.h"
#include "ui/uiTextureMap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The X client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}
// mcpp's macro look-up compares a name with memcmp over the length of the longer name (the
// language file's long identifiers); it reads within its own heap block.
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace fs = std::filesystem;

namespace {

constexpr int32 kMenuWidth = 800;
constexpr int32 kMenuHeight = 600;

zadTest::OpenGLDevice& MenuDevice()
{
    static zadTest::OpenGLDevice device;
    return device;
}

bool MenuXdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

void MenuCollectLabels(AG_Widget* w, void* arg)
{
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<ag_zad_label*>(w)->text.c_str());
    }
}

class UIMenuWindowGL : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        sStarted = zadTest::StartUIDevice(MenuDevice(), kMenuWidth, kMenuHeight);
        if (!sStarted) {
            return;
        }
        const fs::path base = MenuDevice().BasePath();
        const fs::path root = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path();
        fs::create_directories(base / "fonts");
        fs::create_directories(base / "localization");
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", base / "fonts" / "Infinium Guardian.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(root / "data/localization/loc_english.txt", base / "localization" / "loc_english.txt",
                      fs::copy_options::overwrite_existing);
    }
    static void TearDownTestSuite() { MenuDevice().Stop(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << MenuDevice().Error();
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        ASSERT_TRUE(UI_Init());
        // The pointer is free while a menu shows (the window starts with it captured).
        zadPlatform::cInput->DeactivateMouse();
        ASSERT_TRUE(Translation_Local().LoadLanguage(0, "localization/loc_english.txt"));
        g_language.Set("0");
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
    }
    void TearDown() override
    {
        Menu_Manager().CloseAll();
        UI_Tick();
        Key_UnbindAll();
        Translation_Local().Clear();
        UI_ShutdownForTests();
        UI_GetTextureMap().OnRHIRelease();
        Render_GetWhiteTexture()->OnRHIRelease();
        Render_GetImmediateBatch().OnRestart();
        zadRHI::cState->UnbindAllTextures();
        m_view.reset();
    }

    // One frame: the window's events into the UI, a tic, the UI drawn and read back.
    std::vector<uint8_t> Frame()
    {
        return zadTest::MenuWindowFrame(kMenuWidth, kMenuHeight, [] {});
    }
    // Frames until the condition holds (at most about 5 s).
    template <typename Condition>
    bool FramesUntil(Condition condition)
    {
        return zadTest::MenuWindowFramesUntil([this] { Frame(); }, condition, 250);
    }
    void Shot(const char* name) { zadTest::KeepMenuWindowShot(name, Frame(), kMenuWidth, kMenuHeight); }
    int32 Row()
    {
        int32 column = -1;
        int32 row = -1;
        if (zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu()) {
            menu->GetCursor(&column, &row);
            AG_Widget* hot = menu->GetNavigator()->At(0, row);
            if (hot == nullptr || (reinterpret_cast<AG_Box*>(hot)->flags & kUIHotBoxHot) == 0) {
                return -1;
            }
        }
        return row;
    }
    bool Hot(int32 row)
    {
        zadUIMenuInstance* menu = Menu_Manager().GetActiveMenu();
        AG_Widget* w = menu != nullptr ? menu->GetNavigator()->At(0, row) : nullptr;
        return w != nullptr && (reinterpret_cast<AG_Box*>(w)->flags & kUIHotBoxHot) != 0;
    }

    static inline bool sStarted = false;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
};

TEST_F(UIMenuWindowGL, ConfirmBoxAnswersKeysAndThePointer)
{
    static int answers = 0;
    answers = 0;
    Menu_Manager().OpenConfirmFunctions(
        "$saveload_overwrite", [] { ++answers; }, [] { answers += 10; }, true);
    ASSERT_TRUE(FramesUntil([] { return true; }));
    Frame();
    std::vector<std::string> labels;
    AG_WidgetForEach(Menu_Manager().GetActiveMenu()->GetWindow(), MenuCollectLabels, &labels);
    const std::vector<std::string> expected = {"Overwrite this saved game?", "Yes", "No", "Backspace - Back",
                                               "Enter - Select"};
    EXPECT_EQ(labels, expected);
    Shot("confirmYes");
    EXPECT_TRUE(Hot(0));

    // A click on the window's empty corner gives it the keyboard focus and hits no row.
    ASSERT_TRUE(MenuXdotool("search --sync --onlyvisible --name '^Corvath TQ' mousemove --window %1 5 5 click 1"));
    ASSERT_TRUE(MenuXdotool("key Down"));
    EXPECT_TRUE(FramesUntil([&] { return Hot(1) && !Hot(0); }));
    Shot("confirmNo");

    // The pointer over "Yes" highlights it, a click answers it and closes the box.
    AG_Widget* yes = Menu_Manager().GetActiveMenu()->GetNavigator()->At(0, 0);
    const int x = (yes->rView.x1 + yes->rView.x2) / 2;
    const int y = (yes->rView.y1 + yes->rView.y2) / 2;
    ASSERT_TRUE(MenuXdotool("search --onlyvisible --name '^Corvath TQ' mousemove --window %1 " + std::to_string(x) +
                            " " + std::to_string(y)));
    EXPECT_TRUE(FramesUntil([&] { return Hot(0) && !Hot(1); }));
    Shot("confirmHoverYes");
    ASSERT_TRUE(MenuXdotool("click 1"));
    EXPECT_TRUE(FramesUntil([] { return !Menu_Manager().IsMenuActive(); }));
    EXPECT_EQ(answers, 1);
    Shot("confirmClosed");
}

} // namespace
