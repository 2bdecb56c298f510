// The widget gallery of the menu widgets' window tests (one window size per test program, since a
// process opens one X display): every menu widget in a real window (Mesa's llvmpipe under a
// private X server, LP_NUM_THREADS fixed): one screen built from a control table (header, button,
// check boxes on and off, slider, cycle box, key binding) inside a scroll box, two hot rows, a
// collapse box, an image, a menu box and an asynchronous picture before and after its load,
// compared with the project's own golden pictures; then the same screen and the confirm box in
// each of the five languages (pictures written for a look when ZAD_MENU_SHOTS names a folder).
// The menu pictures come from data/tools/makeMenuArt.sh and makeLoading.sh, the level picture from
// ImageMagick.
#pragma once

#include "core/actions.h"
#include "core/cvar.h"
#include "game/game.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/asyncImageWidget.h"
#include "game/menu/widgets/hotBox.h"
#include "game/menu/widgets/menuBox.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "support/goldenImage.h"
#include "support/screenPassFakes.h"
#include "support/uiDevice.h"
#include "ui/ui.h"
#include "ui/uiCollapseBox.h"
#include "ui/uiImage.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiTextureMap.h"
#include "ui/uiUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The X client libraries keep some allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook itself at run time. Each pattern is matched against the
    // function, source file and module names in a leak's stack, so a leak allocated through one of
    // these libraries goes unreported even when the call began in the tests.
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:swrast_dri.so\n";
}
// mcpp's macro look-up compares a name with memcmp over the length of the longer name.
extern "C" const char* __asan_default_options()
{
    // With this option off, AddressSanitizer checks a memcmp only as far as the first differing
    // byte instead of over the full stated length, so a length that runs past the shorter name is
    // not reported.
    return "strict_memcmp=0";
}

// The variables behind the gallery's controls, which find them by these names. Their defaults
// decide what the golden pictures show, so changing one means making the pictures again.
ZAD_CVAR_DEFINE(mgw_on, "mgw_on", "1", "On", CVF_BOOL);
ZAD_CVAR_DEFINE(mgw_off, "mgw_off", "0", "Off", CVF_BOOL);
ZAD_CVAR_DEFINE_RANGE(mgw_volume, "mgw_volume", "0.75", "Volume", CVF_FLOAT, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(mgw_choice, "mgw_choice", "b", "Choice", CVF_STRING);

namespace fs = std::filesystem;

namespace {

// Values and labels pair up by index, and the 3 below counts both arrays. The default "b" of
// mgw_choice is entry 1, labelled "$word_no".
const char* kGalleryValues[3] = {"a", "b", "c"};
const char* kGalleryLabels[3] = {"$word_yes", "$word_no", "$word_back"};
zadUIMenuOptions sGalleryOptions{kGalleryValues, kGalleryLabels, 3};
zadUIMenuStep sGalleryStep{true, 1, 0.05f};
zadUIMenuBindTarget sGalleryBinding{-1, "mgw_fire"};

// The position of a row matters: Build() addresses the navigator by the same numbers, counting the
// header as 0, so the check box that is on is 2 and the slider 4. Inserting a row above them
// shifts both.
zadUIMenuControl sGalleryControls[] = {
    {UIMC_HEADER, "h", "$word_select", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {UIMC_BUTTON, "b", "$word_continue", "echo", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     1},
    {UIMC_CHECKBOX, "c1", "$word_yes", "mgw_on", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1},
    {UIMC_CHECKBOX, "c2", "$word_no", "mgw_off", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     1},
    {UIMC_SLIDER, "s", "$word_key", "mgw_volume", 0, 0, nullptr, &sGalleryStep, nullptr, nullptr, nullptr, nullptr,
     nullptr, 1},
    {UIMC_CYCLE, "y", "$word_button", "mgw_choice", 0, 0, &sGalleryOptions, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 1},
    {UIMC_KEYBIND, "k", "$word_keys", nullptr, 0, 0, nullptr, nullptr, nullptr, &sGalleryBinding, nullptr, nullptr,
     nullptr, 1},
    {UIMC_END, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Set by Build() each time the screen opens and not cleared when it closes, so use it only between
// OpenMenu() and CloseAll().
ag_zad_asyncImage* sGalleryPicture = nullptr;

class zadWidgetGalleryScreen : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadWidgetGalleryScreen)
public:
    void Build() override
    {
        AG_Box* columns = AG_BoxNewHoriz(m_pWindow, AG_BOX_EXPAND);
        AG_Box* left = AG_BoxNewVert(columns, AG_BOX_EXPAND);
        AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(left, 0, kZadScrollBoxHFill | kZadScrollBoxVFill);
        // The count passed is 8: the seven controls and the UIMC_END row.
        BuildControls(AGWIDGET(scroll), sGalleryControls, sizeof(sGalleryControls) / sizeof(sGalleryControls[0]));
        AG_Box* right = AG_BoxNewVert(columns, AG_BOX_VFILL);
        ag_zad_collapseBox* section = AG_ZadCollapseBoxNew(right, zadTranslation::GetString("$word_lobby"));
        AddLabel(AGWIDGET(section->content), zadTranslation::GetString("$word_continue"), 0.6f, 0);
        ag_zad_image* glyph = AG_ZadImageNew(right, "gfx/xboxone/xb1btn-a.png", 0.5f);
        (void)glyph;
        ag_zad_menuBox* menuBox = AG_ZadMenuBoxNew(right);
        AddLabel(AGWIDGET(menuBox), zadTranslation::GetString("$word_exit"), 0.6f, 1);
        sGalleryPicture = AG_ZadAsyncImageNew(right, "levelshots/gallery.png", 320, 160, 0.5f);
        AddBackPrompt(AGWIDGET(left), "$word_back", 0.6f);
        if (m_pWindow != nullptr) {
            AG_WindowSetGeometryRect(m_pWindow, UI_CenteredRectFraction(0.9f, 0.8f), 1);
            AG_WindowShow(m_pWindow);
            AG_WindowFocus(m_pWindow);
        }
        // Two hot rows: the check box that is on and the slider.
        GetNavigator()->SetCursor(0, 2);
        // The cursor marks only one row, so the second is made hot by setting the flag on its box
        // directly. The cast holds only while the navigator's entry for the slider is a widget
        // that starts with an AG_Box.
        reinterpret_cast<AG_Box*>(GetNavigator()->At(0, 4))->flags |= kHotBoxHot;
    }
};

} // namespace

// The tests open the screen by this class name as a string, so a rename has to reach their
// OpenMenu() calls too.
ZAD_IMPLEMENT_CLASS(zadWidgetGalleryScreen, zadUIMenuInstance)

namespace {

// The index is the language number: Language() uses it both to pick the file and as the value of
// g_language. Entry 0 is the one the golden pictures are made in.
const char* const kGalleryLanguages[5] = {"english", "french", "german", "italian", "spanish"};

// The device and the files are set up once for the suite, while the UI, bindings and translations
// are built and taken down around each test. The static members exist separately for each W x H.
template <int32 W, int32 H>
class UIWidgetsWindowGL : public testing::Test {
public:
    static zadTest::OpenGLDevice& Device()
    {
        static zadTest::OpenGLDevice device;
        return device;
    }
    static void SetUpTestSuite()
    {
        // A failure here or in the picture tools below is kept in sStarted, so that SetUp() fails
        // the tests instead of letting them draw without a device or their art.
        sStarted = zadTest::StartUIDevice(Device(), W, H);
        if (!sStarted) {
            return;
        }
        const fs::path base = Device().BasePath();
        // Climbs three levels from the test data folder to the project root: "/p/x/y/z" gives
        // "/p". Moving the data folder to another depth breaks the paths built from it.
        const fs::path root = fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path();
        fs::create_directories(base / "fonts");
        fs::create_directories(base / "localization");
        fs::create_directories(base / "levelshots");
        // This overload throws if the source is missing, so the DejaVu fonts must be installed at
        // these paths. Overwriting lets a base folder that already holds the files be used again.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", base / "fonts" / "Infinium Guardian.ttf",
                      fs::copy_options::overwrite_existing);
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", base / "fonts" / "Vera.ttf",
                      fs::copy_options::overwrite_existing);
        for (const char* language : kGalleryLanguages) {
            const std::string file = std::string("loc_") + language + ".txt";
            fs::copy_file(root / "data/localization" / file, base / "localization" / file,
                          fs::copy_options::overwrite_existing);
        }
        const std::string art = "bash '" + (root / "data/tools/makeMenuArt.sh").string() +
                                "' convert /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" +
                                (root / "data/tools/menuGlyphs.txt").string() + "' '" + base.string() + "'";
        // The circle is given by its centre and a point on its edge, so its radius is 128 - 40 =
        // 88. The 512 x 256 picture has the same 2:1 shape as the 320 x 160 asked for in Build().
        const std::string picture = "convert -size 512x256 gradient:'#1d4f91-#d9822b' -fill '#f0f0f0' -draw "
                                    "'circle 256,128 256,40' PNG32:'" +
                                    (base / "levelshots" / "gallery.png").string() + "'";
        const std::string loading = "bash '" + (root / "data/tools/makeLoading.sh").string() +
                                    "' convert /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf '" +
                                    (base / "gfx" / "loading.png").string() + "'";
        sStarted = std::system(art.c_str()) == 0 && std::system(picture.c_str()) == 0 &&
                   std::system(loading.c_str()) == 0;
    }
    static void TearDownTestSuite() { Device().Stop(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sStarted) << Device().Error();
        m_view = std::make_unique<zadTest::ScopedRenderViewBlock>();
        Render_GetWhiteTexture()->OnRHIInit();
        Render_GetDefaultTexture()->OnRHIInit();
        Render_GetLoadingTexture()->OnRHIInit();
        // The menus' widget classes, added as the game's start-up adds them before the UI's.
        MenuWidgets_Register();
        ASSERT_TRUE(UI_Init());
        zadPlatform::cInput->DeactivateMouse();
        // Starts from no bindings, so the key binding row can show only what is bound here: two
        // keys, f and mouse1, for mgw_fire.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("f"), "mgw_fire");
        Key_Bind(Key_FromName("mouse1"), "mgw_fire");
        HotBox_Phase() = 0.0f;
    }
    void TearDown() override
    {
        // A failed assertion leaves a test early, with its menu open and perhaps a picture still
        // loading. Both are therefore finished here, before the UI and its textures go.
        Menu_Manager().CloseAll();
        UI_Tick();
        AsyncImage_WaitForLoads();
        Key_UnbindAll();
        Translation_Local().Clear();
        UI_ShutdownForTests();
        UI_GetTextureMap().OnRHIRelease();
        Render_GetWhiteTexture()->OnRHIRelease();
        Render_GetImmediateBatch().OnRestart();
        zadRHI::cState->UnbindAllTextures();
        m_view.reset();
    }
    // Must run before the menu is opened, because Build() looks its strings up once. A failed
    // assertion returns only from this helper, and g_language then keeps its earlier value.
    void Language(int32 language)
    {
        Translation_Local().Clear();
        const std::string file = std::string("localization/loc_") + kGalleryLanguages[language] + ".txt";
        ASSERT_TRUE(Translation_Local().LoadLanguage(language, file.c_str()));
        g_language.Set(std::to_string(language).c_str());
    }
    std::vector<uint8_t> Frame()
    {
        UI_Tick();
        zadRHIState* state = zadRHI::cState;
        // Presenting comes first, so the frame drawn below is still in the back buffer when
        // ReadPixels() fetches it.
        state->Present();
        state->SetViewportToWindow();
        state->SetClearColor(0.05f, 0.05f, 0.1f, 1.0f);
        state->Clear(RCLEAR_ALL);
        state->EnableDepthTest(false);
        state->EnableBlend(false);
        // The hot rows' pulse stands still, so that pictures compare.
        HotBox_Phase() = 0.0f;
        UI_Draw();
        std::vector<uint8_t> pixels(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
        void* out = pixels.data();
        state->ReadPixels(&out);
        // OpenGL hands rows over from the bottom up, while the golden pictures and PNG files start
        // at the top.
        return zadTest::FlipRows(pixels, W, H);
    }
    void Shot(const std::string& name, const std::vector<uint8_t>& pixels)
    {
        if (const char* folder = std::getenv("ZAD_MENU_SHOTS")) {
            zadTest::WriteRGBAPng(std::string(folder) + "/" + name + ".png", pixels, W, H);
        }
    }
    // Part of the picture names, such as "widgetGallery_640x360", so each window size has its own
    // golden pictures.
    std::string Size() const { return std::to_string(W) + "x" + std::to_string(H); }

    void GalleryBeforeAndAfterLoading()
    {
        Language(0);
        Menu_Manager().OpenMenu("zadWidgetGalleryScreen");
        ASSERT_TRUE(Menu_Manager().IsMenuActive());
        Frame();
        // Before the load completes: the spinner (stopped at the first tic's angle).
        const int32 tick = GameInstance().m_tickCount;
        const std::vector<uint8_t> loading = Frame();
        // Checked after the frame was drawn: if the picture is still not loaded now, it was not
        // loaded while that frame was drawn either.
        ASSERT_FALSE(sGalleryPicture->image->IsLoaded());
        EXPECT_TRUE(zadTest::CompareWithGolden("widgetGalleryLoading_" + Size(), loading, W, H));
        Shot("widgetGalleryLoading_" + Size(), loading);
        AsyncImage_WaitForLoads();
        Frame();
        Frame();
        const std::vector<uint8_t> loaded = Frame();
        ASSERT_TRUE(sGalleryPicture->image->IsLoaded());
        // The spinner's angle follows the tick count, so this confirms that no game tick ran
        // between the two pictures.
        EXPECT_EQ(GameInstance().m_tickCount, tick);
        EXPECT_TRUE(zadTest::CompareWithGolden("widgetGallery_" + Size(), loaded, W, H));
        Shot("widgetGallery_" + Size(), loaded);
        Menu_Manager().CloseAll();
        UI_Tick();
    }
    // Compares nothing with golden pictures: it checks that each language file loads and that the
    // confirm box covers the middle of the window. The rest is for the eye, through Shot().
    void EveryLanguage()
    {
        for (int32 language = 0; language < 5; ++language) {
            SCOPED_TRACE(kGalleryLanguages[language]);
            Language(language);
            Menu_Manager().OpenMenu("zadWidgetGalleryScreen");
            AsyncImage_WaitForLoads();
            Frame();
            Frame();
            Shot(std::string("widgetGallery_") + kGalleryLanguages[language] + "_" + Size(), Frame());
            Menu_Manager().CloseAll();
            UI_Tick();
            Menu_Manager().OpenConfirmFunctions("$saveload_overwrite", nullptr, nullptr, true);
            Frame();
            const std::vector<uint8_t> confirm = Frame();
            Shot(std::string("confirm_") + kGalleryLanguages[language] + "_" + Size(), confirm);
            // The box is drawn: its middle differs from the cleared background.
            const size_t middle = (size_t(H / 2) * W + W / 2) * 4;
            // The sum is Frame()'s clear colour in bytes: 0.05 * 255 rounds to 13 for red and
            // green, 0.1 * 255 to 26 for blue. Change the two together.
            EXPECT_NE(int(confirm[middle]) + confirm[middle + 1] + confirm[middle + 2], 13 + 13 + 26);
            Menu_Manager().CloseAll();
            UI_Tick();
        }
    }

    static inline bool sStarted = false;
    std::unique_ptr<zadTest::ScopedRenderViewBlock> m_view;
};

} // namespace
