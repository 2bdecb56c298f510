// ctest-process: shared
// The engine label: its size request from a real TrueType font (one and two lines, paddings),
// where it draws for each justification, the shadow, and the code-page conversion of its text.
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "renderer/renderFont.h"
#include "ui/uiLabel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// A real font (rasterised from DejaVu without a texture) whose drawing calls are recorded.
class LabelRecordingFont : public zadFont {
public:
    // The whole file is read into memory before rasterising. The outcome is kept in ok instead of
    // being asserted here, so that a test can check it with a fatal assertion of its own.
    LabelRecordingFont()
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = RasterizeTrueType(reinterpret_cast<const uint8*>(bytes.data()), bytes.size(), 20.0, nullptr, false);
    }
    // Keeps the alpha of the top colour. Scale and the bottom colour are dropped, as no check
    // reads them.
    void DrawString(const char* text, float x, float y, float scale, bool centre, const uint8 top[4],
                    const uint8 bottom[4]) override
    {
        calls.push_back({text, x, y, centre, false, top[3]});
    }
    // Records the shadow's alpha in place of the text's own, so the alpha check in the shadow case
    // below is about the shadow.
    void DrawStringShadowed(const char* text, float x, float y, float scale, bool centre, float dx, float dy,
                            const uint8 top[4], const uint8 bottom[4], const uint8 shadowTop[4],
                            const uint8 shadowBottom[4]) override
    {
        calls.push_back({text, x, y, centre, true, shadowTop[3]});
    }
    // The text is copied into a std::string, so a recorded call stays valid after the label's text
    // changes.
    struct Call {
        std::string text;
        float x, y;
        bool centre, shadow;
        uint8 alpha;
    };
    std::vector<Call> calls;
    bool ok = false;
};

TEST(UILabel, SizeRequestFollowsTheTextLinesAndPaddings)
{
    ScopedUI ui(1280, 720);
    ScopedMemoryPak pak;
    ASSERT_TRUE(ui.Started());
    LabelRecordingFont font;
    ASSERT_TRUE(font.ok);
    AG_Window* win = AG_WindowNew(0);
    ag_zad_label* one = AG_ZadLabelNew(win, 0, "Hull", nullptr);
    ag_zad_label* two = AG_ZadLabelNew(win, 0, "Hull\nShield", nullptr);
    one->font = &font;
    two->font = &font;
    AG_SizeReq r1{};
    AG_SizeReq r2{};
    AG_WidgetSizeReq(one, &r1);
    AG_WidgetSizeReq(two, &r2);
    // The font measures in floats and the request is in whole pixels, so the expected width is cut
    // down with int().
    EXPECT_EQ(r1.w, int(font.StringWidth("Hull", 1.0f, 0)));
    EXPECT_GT(r1.h, 0);
    EXPECT_EQ(r2.h, 2 * r1.h);
    // The widest line decides the width, here "Shield" and not "Hull", while the height adds up
    // over the lines.
    EXPECT_EQ(r2.w, int(font.StringWidth("Shield", 1.0f, 0)));
    one->lPad = 3;
    one->rPad = 4;
    one->tPad = 5;
    one->bPad = 6;
    // The label was already measured once, so its pass mark is cleared before the size is computed
    // again with the new paddings.
    one->_inherit.reqPass = 0;
    AG_SizeReq padded{};
    AG_WidgetSizeReqCompute(one, &padded);
    // The paddings add to the text's size: 3 + 4 = 7 across and 5 + 6 = 11 down.
    EXPECT_EQ(padded.w, r1.w + 7);
    EXPECT_EQ(padded.h, r1.h + 11);
    AG_ObjectDestroy(win);
}

TEST(UILabel, JustificationShadowAndCodePage)
{
    ScopedUI ui(1280, 720);
    ScopedMemoryPak pak;
    ASSERT_TRUE(ui.Started());
    LabelRecordingFont font;
    AG_Window* win = AG_WindowNew(0);
    // The input is UTF-8. C3 BC is the u with diaeresis and becomes the single byte FC, E2 82 AC
    // is the euro sign and becomes 80, and E4 B8 80 has no place in the code page.
    ag_zad_label* label = AG_ZadLabelNew(win, 0x1, "H\xC3\xBClle \xE2\x82\xAC \xE4\xB8\x80", nullptr);
    EXPECT_STREQ(label->text.c_str(), "H\xFClle \x80 ?"); // Windows-1252, '?' outside it
    AG_ZadLabelSetText(label, "Hull");
    label->font = &font;
    // The view rectangle is set by hand, so no layout pass is needed. It holds position, size and
    // far corner, which must agree: 100 + 200 = 300 and 50 + 30 = 80.
    AGWIDGET(label)->rView = AG_Rect2{100, 50, 200, 30, 300, 80};
    // The expected x per justification: 0 is the left edge, 1 the middle at (100 + 300) / 2 = 200
    // with the font asked to centre, and 2 the right edge less the text's width.
    struct Case {
        int justify;
        bool shadow;
        float x;
        bool centre;
    } cases[] = {
        {0, false, 100.0f, false},
        {1, false, 200.0f, true},
        {2, false, 300.0f - font.StringWidth("Hull", 1.0f, 0), false},
        {0, true, 100.0f, false},
    };
    for (const Case& c : cases) {
        font.calls.clear();
        label->justify = c.justify;
        label->shadow = c.shadow;
        label->colour[3] = 200;
        label->bPad = 2;
        // Calls the class's draw directly, so a single recorded call is the label's own and no
        // window frame is involved.
        agZadLabelClass.draw(label);
        ASSERT_EQ(font.calls.size(), 1u);
        EXPECT_EQ(font.calls[0].text, "Hull");
        EXPECT_FLOAT_EQ(font.calls[0].x, c.x) << c.justify;
        // The bottom padding of 2 lifts the text, giving y = 49.02.
        EXPECT_FLOAT_EQ(font.calls[0].y, 50.0f + 1.02f - 2.0f);
        EXPECT_EQ(font.calls[0].centre, c.centre);
        EXPECT_EQ(font.calls[0].shadow, c.shadow);
        // Both branches expect 200 but read different colours: the text's alpha without a shadow,
        // and the shadow's alpha with one. The shadow thus fades together with its label.
        EXPECT_EQ(font.calls[0].alpha, c.shadow ? 200 : 200);
    }
    // A label without a font has to draw nothing rather than follow the null pointer.
    label->font = nullptr;
    font.calls.clear();
    agZadLabelClass.draw(label);
    EXPECT_TRUE(font.calls.empty());
    AG_ObjectDestroy(win);
}

} // namespace
