// ctest-process: shared
// ctest-labels: threads
// What each engine widget draws, as golden text of the recording RHI's calls with the vertices of
// every draw (tests/ui/data/widgetDraws; ZAD_UPDATE_GOLDEN=1 writes them): the button, check box,
// collapse box, colour picker, cycle box, image, label, scroll box, slider bar and viewport in the
// states that change their picture. The same widget drawn on a game thread queues every device step
// and the main thread's replay gives the same text.
#include "core/actions.h"
#include "renderer/texture.h"
#include "support/fontTableScope.h"
#include "support/memoryPak.h"
#include "support/screenPassFakes.h"
#include "support/uiHelpers.h"
#include "support/widgetDraws.h"
#include "ui/uiButton.h"
#include "ui/uiCheckbox.h"
#include "ui/uiColorPicker.h"
#include "ui/uiCollapseBox.h"
#include "ui/uiCycleBox.h"
#include "ui/uiImage.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiSliderBar.h"
#include "ui/uiUtils.h"
#include "ui/uiViewport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace zadTest;

namespace {

// The values the sliders are bound to (they outlive every widget of the test).
struct WidgetDrawsValues {
    int sliderValue = 50, sliderMin = 0, sliderMax = 200, sliderInc = 10;
    int emptyValue = 7, emptyMin = 7, emptyMax = 7, emptyInc = 1;
};

class WidgetDrawsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        ASSERT_TRUE(m_fonts.ok);
        Key_UnbindAll();
        m_pWindow = AG_WindowNew(0);
        // The menu font at the size of a menu window at 1920 x 1080, as a menu screen sets it.
        AG_Font* menuFont = UI_GetMenuFont(23);
        ASSERT_NE(menuFont, nullptr);
        AG_SetFont(m_pWindow, menuFont);
        AG_WindowSetGeometry(m_pWindow, 100, 100, 600, 400);
        AG_WindowShow(m_pWindow);
        m_ui.Tick();
        m_texture.CreateFromPixels(nullptr, 256, 128, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
        m_texture.AddRef();
    }
    void TearDown() override
    {
        AG_ObjectDestroy(m_pWindow);
        m_ui.Tick();
    }
    void Layout()
    {
        AG_WindowUpdate(m_pWindow);
        m_ui.Tick();
    }

public:
    // The fonts the labels enter (from the package below, gone with the test) leave the table
    // with the test.
    FontTableScope m_fontTable;
    // The labels' default face and the toolkit's font (read when the UI starts): Debian's DejaVu
    // Sans.
    struct Fonts {
        ScopedMemoryPak pak;
        bool ok = false;
        Fonts()
        {
            std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            const std::string face((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>());
            pak->Add("fonts/Vera.ttf", face);
            pak->Add("fonts/Infinium Guardian.ttf", face);
            ok = !face.empty();
        }
    } m_fonts;
    ScopedUI m_ui{1920, 1080};
    ScopedRenderViewBlock m_viewBlock;
    WidgetDrawRecorder m_recorder{m_ui};
    zadTextureRenderResource m_texture;
    WidgetDrawsValues m_values;
    AG_Window* m_pWindow = nullptr;
};

struct WidgetDrawsCase {
    const char* name;
    // Makes the widget in the window; the second function (may be empty) changes its state once
    // the window is laid out.
    std::function<void*(AG_Window*, WidgetDrawsTest&)> make;
    std::function<void(void*)> after;
};

void WidgetDrawsOwnerDraws(AG_Event*) {}

TEST_F(WidgetDrawsTest, EveryWidgetsDrawsMatchTheGoldensInlineAndFromAGameThread)
{
    ASSERT_TRUE(m_recorder.Threaded());
    const zadUILabelFont font{nullptr, 16.0f};
    const WidgetDrawsCase cases[] = {
        {"button", [](AG_Window* win, WidgetDrawsTest&) { return AG_ZadButtonNewS(win, 0, "Go", nullptr, 14.0f); },
         nullptr},
        {"button_nobackground",
         [](AG_Window* win, WidgetDrawsTest&) {
             return AG_ZadButtonNewS(win, kZadButtonNoBackground, "Go", nullptr, 14.0f);
         },
         nullptr},
        {"checkbox", [](AG_Window* win, WidgetDrawsTest&) { return AG_ZadCheckboxNewS(win, 0, nullptr); }, nullptr},
        {"checkbox_set",
         [](AG_Window* win, WidgetDrawsTest&) { return AG_ZadCheckboxNewS(win, AG_CHECKBOX_SET, nullptr); }, nullptr},
        {"collapsebox_open",
         [](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_collapseBox* box = AG_ZadCollapseBoxNew(win, "Section");
             AG_ZadLabelNewFont(box->content, 0, "Inside", nullptr, 14.0f);
             return box;
         },
         nullptr},
        {"collapsebox_closed",
         [](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_collapseBox* box = AG_ZadCollapseBoxNew(win, "Section");
             AG_ZadLabelNewFont(box->content, 0, "Inside", nullptr, 14.0f);
             return box;
         },
         [](void* w) { static_cast<ag_zad_collapseBox*>(w)->flags &= ~kZadCollapseBoxExpanded; }},
        {"colorpicker",
         [](AG_Window* win, WidgetDrawsTest&) {
             const Uint8 colour[4] = {40, 160, 80, 255};
             return AG_ZadColorPickerNew(win, colour);
         },
         nullptr},
        {"cyclebox",
         [](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_cycleBox* box = AG_ZadCycleBoxNew(win);
             for (const char* text : {"Low", "Medium", "High"}) {
                 AG_ZadCycleBoxAddItem(box, AG_ZadLabelNewFont(box, 0, text, nullptr, 14.0f));
             }
             AG_ZadCycleBoxSetIndex(box, 1);
             return box;
         },
         nullptr},
        {"image",
         [](AG_Window* win, WidgetDrawsTest& test) {
             return AG_ZadImageNewFromTexture(win, &test.m_texture, 1.0f, nullptr);
         },
         nullptr},
        {"label_centred_shadow",
         [&font](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_label* label = AG_ZadLabelNew(win, 0x1, "Hull 100", &font);
             label->justify = 1;
             label->shadow = true;
             return label;
         },
         nullptr},
        {"label_right_two_lines",
         [&font](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_label* label = AG_ZadLabelNew(win, 0x1, "Shield\nHull", &font);
             label->justify = 2;
             return label;
         },
         nullptr},
        {"scrollbox_scrolled",
         [](AG_Window* win, WidgetDrawsTest&) {
             AG_ZadScrollBox* box = AG_ZadScrollBoxNew(win, 0, kZadScrollBoxHFill | kZadScrollBoxVFill);
             for (int i = 0; i < 12; ++i) {
                 AG_ZadLabelNewFont(box, 0x1, ("Row " + std::to_string(i)).c_str(), nullptr, 14.0f);
             }
             return box;
         },
         [](void* w) { static_cast<AG_ZadScrollBox*>(w)->scroll = 30.0f; }},
        {"slider_percent",
         [](AG_Window* win, WidgetDrawsTest& test) {
             WidgetDrawsValues& v = test.m_values;
             return AG_ZadSliderBarNewInt(win, kZadSliderHFill | kZadSliderPercent, &v.sliderValue, &v.sliderMin,
                                          &v.sliderMax, &v.sliderInc, nullptr);
         },
         nullptr},
        {"slider_emptyrange",
         [](AG_Window* win, WidgetDrawsTest& test) {
             WidgetDrawsValues& v = test.m_values;
             return AG_ZadSliderBarNewInt(win, kZadSliderHFill | kZadSliderPercent, &v.emptyValue, &v.emptyMin,
                                          &v.emptyMax, &v.emptyInc, nullptr);
         },
         nullptr},
        {"viewport",
         [](AG_Window* win, WidgetDrawsTest&) {
             ag_zad_viewport* viewport = AG_ZadViewportNew(win);
             viewport->fov = 45.7f;
             AG_SetEvent(viewport, "zad-viewport-draw", WidgetDrawsOwnerDraws, nullptr);
             return viewport;
         },
         nullptr},
    };
    for (const WidgetDrawsCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* w = c.make(m_pWindow, *this);
        Layout();
        if (c.after) {
            c.after(w);
        }
        const std::string inlineText = m_recorder.DrawInline(w);
        EXPECT_NE(inlineText.find("state."), std::string::npos) << "the widget drew nothing";
        EXPECT_TRUE(MatchesGoldenText(c.name, inlineText, "widgetDraws"));
        bool queuedOnly = false;
        const std::string queuedText = m_recorder.DrawQueued(w, queuedOnly);
        EXPECT_TRUE(queuedOnly) << "a device step ran on the game thread";
        EXPECT_EQ(queuedText, inlineText);
        AG_ObjectDetach(w);
        AG_ObjectDestroy(w);
    }
}

} // namespace
