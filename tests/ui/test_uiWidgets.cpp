// ctest-process: shared
// The engine's menu widgets on the UI layer (recording RHI, fake clock): the button's presses by
// mouse and key with its bindings and repeat timers, the check box's keys, the cycle box's steps
// and arrows, the slider's limits, keys and text, the scroll box's layout and scrolling, the
// image's size, the collapse box's fold, the colour picker's clicks and colour, and each widget's
// draws.
#include "core/actions.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "renderer/texture.h"
#include "support/fontTableScope.h"
#include "support/memoryPak.h"
#include "support/screenPassFakes.h"
#include "support/uiHelpers.h"
#include "ui/uiButton.h"
#include "ui/uiCheckbox.h"
#include "ui/uiColorPicker.h"
#include "ui/uiCollapseBox.h"
#include "ui/uiCycleBox.h"
#include "ui/uiImage.h"
#include "ui/uiScrollBox.h"
#include "ui/uiSliderBar.h"
#include "ui/uiViewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Builds a raw input event with the last field set to -1. Where the numbers go depends on the
// type: a key event has its key in d1, a mouse button event has button, x, y in d1 to d3, and a
// motion event has x and y in d3 and d4, so motion callers pass two zeros first.
zadInputEvent WidgetEvent(int32 type, int32 d1 = 0, int32 d2 = 0, int32 d3 = 0, int32 d4 = 0)
{
    return zadInputEvent{type, d1, d2, d3, d4, -1};
}

// Records the int argument of every event of one name raised on a widget.
struct WidgetEvents {
    // Values in the order the events arrived; -1 marks an event that carried no argument of its
    // own.
    std::vector<int> values;
    // Argument 0 is the widget itself and argument 1 the pointer bound by Watch, so the widget's
    // first own argument is number 2 and is there only when argc is above 2.
    static void Record(AG_Event* event)
    {
        WidgetEvents* self = static_cast<WidgetEvents*>(AG_PTR(1));
        self->values.push_back(event->argc > 2 ? AG_INT(2) : -1);
    }
    // Binds this object's address into the handler, so the recorder must stay where it is and
    // outlive the last event the widget can raise. AG_SetEvent replaces an earlier handler of the
    // same name, so a widget has one recorder per event name.
    void Watch(void* widget, const char* name) { AG_SetEvent(widget, name, Record, "%p", this); }
};

// Gives a test a started UI with one focused window, a known set of key bindings and a clock that
// moves only by At. Input goes in through UI_HandleInputEvent like real events, and results are
// read from widget fields, from WidgetEvents and from the RHI log.
class UIWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        // The platform input is a global pointer. The old one is kept so that TearDown can put it
        // back before m_input dies with the fixture; tests sharing the process would otherwise
        // follow a dangling pointer.
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        // Start from no bindings, so that these three are the whole set. Several tests rely on
        // space being left unbound.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        m_pWindow = AG_WindowNew(0);
        AG_WindowSetGeometry(m_pWindow, 100, 100, 600, 400);
        AG_WindowShow(m_pWindow);
        AG_WindowFocus(m_pWindow);
        m_ui.Tick();
    }
    void TearDown() override
    {
        // The window, with the widgets still attached to it, goes while the bindings and the
        // fixture's input object are still in place; the globals are restored last.
        AG_ObjectDestroy(m_pWindow);
        m_ui.Tick();
        Key_UnbindAll();
        zadPlatform::cInput = m_savedInput;
    }
    // Lays the window out again (after widgets were added).
    void Layout()
    {
        AG_WindowUpdate(m_pWindow);
        m_ui.Tick();
    }
    // The pointer moves there first, as a real one does (widgets that read the driver's pointer
    // position see it).
    void Down(int x, int y, int button = 1)
    {
        Motion(x, y);
        UI_HandleInputEvent(WidgetEvent(IE_MOUSEDOWN, button, x, y));
    }
    // Unlike Down, this sends no motion first, so a release outside a widget can be tested apart
    // from the pointer moving outside it.
    void Up(int x, int y, int button = 1) { UI_HandleInputEvent(WidgetEvent(IE_MOUSEUP, button, x, y)); }
    void Motion(int x, int y) { UI_HandleInputEvent(WidgetEvent(IE_MOUSEMOTION, 0, 0, x, y)); }
    void Key(int32 type, const char* name) { UI_HandleInputEvent(WidgetEvent(type, Key_FromName(name))); }
    // Sets the clock to an absolute time, not a step forward, and runs one tick there. Tests with
    // timers therefore call it once for each deadline they want to pass.
    void At(int64 ms)
    {
        m_ui.clock.timer.m_now = ms;
        m_ui.Tick();
    }
    // rView holds window-system coordinates, the same as the input events use. It is filled by the
    // layout, so call Layout before asking for a centre.
    static int CentreX(void* w) { return AGWIDGET(w)->rView.x1 + AGWIDGET(w)->w / 2; }
    static int CentreY(void* w) { return AGWIDGET(w)->rView.y1 + AGWIDGET(w)->h / 2; }
    // The draw calls of the widget drawn alone.
    std::vector<std::string> DrawsOf(void* w)
    {
        // Emptying the log first leaves just this widget's calls in it. They stay there after the
        // return, so a caller can search the log again for something narrower, as the cycle box
        // test does.
        m_ui.rhi.log.Clear();
        AG_WidgetDraw(w);
        return m_ui.rhi.log.Matching("state.Draw");
    }

    // The labels' fonts (entered without a file: the package is empty) leave the table with the
    // test, so that a later test reads its own.
    FontTableScope m_fontTable;
    // The height of 1080 enters the bottom-up rectangles that the viewport and colour picker tests
    // expect. Members die in reverse order, so the UI goes before the font table scope above it.
    ScopedUI m_ui{1920, 1080};
    ScopedMemoryPak m_pak;
    zadPlatformInput m_input;
    zadPlatformInput* m_savedInput = nullptr;
    AG_Window* m_pWindow = nullptr;
};

// ---- button -------------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, ButtonMousePressesByFlags)
{
    // The "Out" steps lie 40 pixels right of the button's right edge at the same height; the
    // others hit its centre.
    enum Step { kDownIn, kUpIn, kUpOut, kMoveOut, kRightDownIn };
    struct Row {
        const char* name;
        Uint flags;
        std::vector<Step> steps;
        std::vector<int> pushed;
        int finalState;
    };
    // A plain button raises its event on the release, with the new state 0, and nothing on the
    // press. A sticky one raises on the press and ignores releases: three presses give 1, 0, 1,
    // and moving out afterwards leaves the state at 1.
    const Row rows[] = {
        {"plain click inside", 0, {kDownIn, kUpIn}, {0}, 0},
        {"released outside stays pressed", 0, {kDownIn, kUpOut}, {}, 1},
        {"motion outside clears it silently", 0, {kDownIn, kUpOut, kMoveOut}, {}, 0},
        {"sticky toggles on each press",
         kZadButtonSticky,
         {kDownIn, kUpIn, kDownIn, kUpIn, kDownIn, kMoveOut},
         {1, 0, 1},
         1},
        {"right button only focuses", 0, {kRightDownIn}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new button for each row, so no pressed state carries over. The layout must come before
        // the centre is read.
        ag_zad_button* button = AG_ZadButtonNewS(m_pWindow, row.flags, "Go", nullptr, 14.0f);
        Layout();
        WidgetEvents pushed;
        pushed.Watch(button, "button-pushed");
        const int x = CentreX(button);
        const int y = CentreY(button);
        for (Step step : row.steps) {
            switch (step) {
            case kDownIn:
                Down(x, y);
                break;
            case kUpIn:
                Up(x, y);
                break;
            case kUpOut:
                Up(AGWIDGET(button)->rView.x2 + 40, y);
                break;
            case kMoveOut:
                Motion(AGWIDGET(button)->rView.x2 + 40, y);
                break;
            case kRightDownIn:
                Down(x, y, 3);
                break;
            }
        }
        EXPECT_EQ(pushed.values, row.pushed);
        EXPECT_EQ(AG_ZadButtonGetState(button), row.finalState);
        // Looks at the first step, so a row needs at least one. The focus is checked after a tick,
        // as elsewhere in these tests.
        if (row.steps[0] == kRightDownIn) {
            m_ui.Tick();
            EXPECT_TRUE(AG_WidgetIsFocused(button));
        }
        // Detached before it is destroyed, so the window keeps no pointer to it and the next row's
        // button is laid out without it.
        AG_ObjectDetach(button);
        AG_ObjectDestroy(button);
    }
}

// Keys are judged by their binding at the moment they arrive, not by a fixed key code.
TEST_F(UIWidgetsTest, ButtonKeysCountOnlyWhenBoundToSelect)
{
    ag_zad_button* button = AG_ZadButtonNewS(m_pWindow, 0, "Go", nullptr, 14.0f);
    Layout();
    AG_WidgetFocus(button);
    m_ui.Tick();
    WidgetEvents pushed;
    pushed.Watch(button, "button-pushed");
    Key(IE_KEYDOWN, "enter");
    EXPECT_EQ(AG_ZadButtonGetState(button), 1);
    Key(IE_KEYUP, "enter");
    // A key raises on both edges, 1 for down and 0 for up, whereas a mouse click on the same kind
    // of button raises once, on the release.
    EXPECT_EQ(pushed.values, (std::vector<int>{1, 0}));
    // Space is not bound to "*menu_select" here, and Return stops counting once unbound.
    Key(IE_KEYDOWN, "space");
    Key(IE_KEYUP, "space");
    // The button already exists and keeps the focus; removing the binding alone is enough to make
    // it ignore the key.
    Key_Unbind(Key_FromName("enter"), "*menu_select");
    Key(IE_KEYDOWN, "enter");
    Key(IE_KEYUP, "enter");
    EXPECT_EQ(pushed.values, (std::vector<int>{1, 0}));
}

TEST_F(UIWidgetsTest, ButtonBoundToAFlagMask)
{
    struct Row {
        Uint value;
        Uint flags;
        int shown;
    };
    // The mask is 0x4. The plain state is the masked value itself, so 0x4 shows as 4 and not as 1,
    // while 0x3 has no bit in the mask and shows 0. The inverted state is a plain 0 or 1.
    const Row rows[] = {{0x4, 0, 0x4}, {0x3, 0, 0}, {0x4, kZadButtonInvState, 0}, {0x3, kZadButtonInvState, 1}};
    for (const Row& row : rows) {
        Uint value = row.value;
        ag_zad_button* button = AG_ZadButtonNewFlag(m_pWindow, row.flags, "F", &value, 0x4, nullptr, 14.0f);
        // No layout is needed here: the state is read through the bound pointer, not from anything
        // drawn.
        EXPECT_EQ(AG_ZadButtonGetState(button), row.shown) << row.value << " " << row.flags;
        AG_ObjectDetach(button);
        AG_ObjectDestroy(button);
    }
    // A click through the binding sets the bits, its release clears them; other bits stay.
    Uint8 byte = 0x81;
    // 0x81 has bits outside the mask 0x10 on both sides of it, so a write of the whole byte would
    // show: pressing must give 0x81 | 0x10 = 0x91 and releasing must give 0x81 back.
    ag_zad_button* button = AG_ZadButtonNewFlag8(m_pWindow, 0, "F", &byte, 0x10, nullptr, 14.0f);
    Layout();
    Down(CentreX(button), CentreY(button));
    EXPECT_EQ(byte, 0x91);
    Up(CentreX(button), CentreY(button));
    EXPECT_EQ(byte, 0x81);
}

// The end of the delay raises nothing itself; it starts the interval, and the first repeat comes
// one interval later. For the mouse row that means events at 10000, 10300, 10350 and 10400; for
// the key row at 10000, 10285, 10320 and 10355.
TEST_F(UIWidgetsTest, ButtonRepeatsWhileHeld)
{
    struct Row {
        const char* name;
        bool byKey;
        int64 delay, interval;
    };
    const Row rows[] = {{"mouse", false, 250, 50}, {"key", true, 250, 35}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the clock back to the same start for each row, since the row before left it at
        // 20000.
        At(10000);
        ag_zad_button* button = AG_ZadButtonNewS(m_pWindow, kZadButtonRepeat, "+", nullptr, 14.0f);
        Layout();
        AG_WidgetFocus(button);
        m_ui.Tick();
        WidgetEvents pushed;
        pushed.Watch(button, "button-pushed");
        if (row.byKey) {
            Key(IE_KEYDOWN, "enter");
        } else {
            Down(CentreX(button), CentreY(button));
        }
        // With the repeat flag the press raises at once, also by mouse, where a plain button waits
        // for the release.
        EXPECT_EQ(pushed.values.size(), 1u);
        // One millisecond early, then exactly on time; the count after both shows that neither
        // tick raised.
        At(10000 + row.delay - 1);
        At(10000 + row.delay);
        EXPECT_EQ(pushed.values.size(), 1u) << "the delay ends, the repeat starts";
        At(10000 + row.delay + row.interval - 1);
        EXPECT_EQ(pushed.values.size(), 1u);
        At(10000 + row.delay + row.interval);
        EXPECT_EQ(pushed.values.size(), 2u);
        // The next two deadlines are ticked one by one, adding one event each to the two already
        // counted.
        At(10000 + row.delay + 2 * row.interval);
        At(10000 + row.delay + 3 * row.interval);
        EXPECT_EQ(pushed.values.size(), 4u);
        if (row.byKey) {
            Key(IE_KEYUP, "enter");
        } else {
            Up(CentreX(button), CentreY(button));
        }
        // Counted after the release, because the release may raise an event of its own; what
        // matters is that the count then stands still for the long jump to 20000.
        const size_t released = pushed.values.size();
        At(20000);
        EXPECT_EQ(pushed.values.size(), released) << "no repeat after the release";
        AG_ObjectDetach(button);
        AG_ObjectDestroy(button);
    }
}

TEST_F(UIWidgetsTest, ButtonDrawsItsBoxUnlessAskedNotTo)
{
    ag_zad_button* plain = AG_ZadButtonNewS(m_pWindow, 0, "Go", nullptr, 14.0f);
    ag_zad_button* bare = AG_ZadButtonNewS(m_pWindow, kZadButtonNoBackground, "Go", nullptr, 14.0f);
    Layout();
    // Both buttons draw the same label, so the difference in draw calls comes from the box.
    EXPECT_GT(DrawsOf(plain).size(), DrawsOf(bare).size());
    // Too small to lay out.
    AG_SizeAlloc tiny{0, 0, 1, 20};
    // One pixel of width is refused even though the height of 20 would do; the -1 is the widget's
    // own answer handed back.
    EXPECT_EQ(AG_WidgetSizeAlloc(plain, &tiny), -1);
}

// ---- check box ------------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, CheckboxTogglesOnlyForSelectKeys)
{
    ag_zad_checkbox* box = AG_ZadCheckboxNewS(m_pWindow, 0, nullptr);
    Layout();
    WidgetEvents changed;
    changed.Watch(box, "checkbox-changed");
    AG_WidgetFocus(box);
    m_ui.Tick();
    // Down and up together toggle once, and the event carries the new state.
    Key(IE_KEYDOWN, "enter");
    Key(IE_KEYUP, "enter");
    EXPECT_EQ(changed.values, (std::vector<int>{1}));
    Key_Unbind(Key_FromName("enter"), "*menu_select");
    Key(IE_KEYDOWN, "enter");
    Key(IE_KEYDOWN, "space");
    EXPECT_EQ(changed.values, (std::vector<int>{1})) << "an unbound Return or Space does nothing";
    // The toggle comes with the press; no release is sent here.
    Down(CentreX(box), CentreY(box));
    EXPECT_EQ(changed.values, (std::vector<int>{1, 0})) << "a left click toggles";
    // A state written directly shows at the next draw, without an event.
    const size_t unchecked = DrawsOf(box).size();
    // Writes the field of the toolkit's check box that this widget inherits, going past the setter
    // and its event. The extra draw shows that the state is read when drawing, not cached from the
    // last event.
    box->_inherit.state = 1;
    EXPECT_GT(DrawsOf(box).size(), unchecked);
    EXPECT_EQ(changed.values.size(), 2u);
    ag_zad_checkbox* set = AG_ZadCheckboxNewS(m_pWindow, AG_CHECKBOX_SET, nullptr);
    EXPECT_EQ(AG_CheckboxGetState(&set->_inherit), 1);
}

// ---- cycle box ------------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, CycleBoxStepsWithoutWrapping)
{
    ag_zad_cycleBox* empty = AG_ZadCycleBoxNew(m_pWindow);
    // With no items there is nothing to move to, so cycling reports false and, below, the draw is
    // empty.
    EXPECT_FALSE(AG_ZadCycleBoxCycle(empty, true));
    EXPECT_TRUE(DrawsOf(empty).empty());
    AG_ObjectDetach(empty);
    AG_ObjectDestroy(empty); // an empty box is destroyed like any other

    ag_zad_cycleBox* box = AG_ZadCycleBoxNew(m_pWindow);
    for (const char* text : {"Low", "Medium", "High"}) {
        AG_ZadCycleBoxAddItem(box, AG_ZadLabelNewFont(box, 0, text, nullptr, 14.0f));
    }
    Layout();
    WidgetEvents cycled;
    cycled.Watch(box, "zad-cycleBox-cycle");
    struct Row {
        int index;
        bool forwardMoves, backMoves;
        size_t arrowVertices;
    };
    // An arrow is one triangle of three vertices and is drawn only on a side that can still move:
    // both at index 1 make 6, the first and last items have 3.
    const Row rows[] = {{0, true, false, 3}, {1, true, true, 6}, {2, false, true, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        AG_ZadCycleBoxSetIndex(box, Uint(row.index));
        EXPECT_EQ(box->index, row.index);
        // Called for the log it fills; its result is not used. The next line picks out the indexed
        // draws, of which the arrows are the last.
        DrawsOf(box);
        const std::vector<std::string> draws = m_ui.rhi.log.Matching("state.DrawIndexedVertexBuffer");
        ASSERT_FALSE(draws.empty());
        // The commas on both sides keep a 3 from matching inside a larger number such as 36.
        EXPECT_NE(draws.back().find("," + std::to_string(row.arrowVertices) + ","), std::string::npos) << draws.back();
        cycled.values.clear();
        EXPECT_EQ(AG_ZadCycleBoxCycle(box, true), row.forwardMoves);
        // The forward step may have moved the index, so it is set again before stepping back.
        // SetIndex raises nothing, so the recorder holds just the results of the two Cycle calls.
        AG_ZadCycleBoxSetIndex(box, Uint(row.index));
        EXPECT_EQ(AG_ZadCycleBoxCycle(box, false), row.backMoves);
        // A forward move raises 1 and a backward move 0; a refused move raises nothing. Index 0
        // gives {1}, index 1 gives {1, 0} and index 2 gives {0}.
        std::vector<int> expected;
        if (row.forwardMoves) {
            expected.push_back(1);
        }
        if (row.backMoves) {
            expected.push_back(0);
        }
        EXPECT_EQ(cycled.values, expected);
    }
    cycled.values.clear();
    AG_ZadCycleBoxSetIndex(box, 1);
    // Three items make 0 to 2 the valid indices, so 3 is the first one out of range.
    AG_ZadCycleBoxSetIndex(box, 3);
    EXPECT_EQ(box->index, 1) << "an index at the count changes nothing";
    EXPECT_TRUE(cycled.values.empty()) << "SetIndex raises no event";
    // The current pointer must follow the index, and a refused index must leave both alone.
    EXPECT_EQ(*box->current, (*box->items)[1]);

    // A click on the right arrow's square moves forward once. (The box asks for no size of its
    // own: the menus' rows give it theirs.)
    AG_ZadCycleBoxSetIndex(box, 0);
    const AG_Widget* w = AGWIDGET(box);
    AG_SizeAlloc a{w->x, w->y, 300, 30};
    AG_WidgetSizeAlloc(box, &a);
    // The allocation changed the size but not the absolute rectangle; coordinates are worked out
    // again from the window down so that rView below is up to date.
    AG_WidgetUpdateCoords(m_pWindow, AGWIDGET(m_pWindow)->x, AGWIDGET(m_pWindow)->y);
    // The right arrow's square is the last 12 pixels. Two pixels into it is x = 300 - 12 + 2 = 290
    // from the left edge.
    Down(w->rView.x1 + w->w - 12 + 2, CentreY(box));
    EXPECT_EQ(cycled.values, (std::vector<int>{1}));
    EXPECT_EQ(box->index, 1);
}

// ---- slider -------------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, SliderTextAndLimits)
{
    struct Row {
        Uint flags;
        int value, min, max;
        const char* text;
    };
    // The percentage is the value's place between the limits: 50 in 0 to 200 is 25%. Without the
    // flag the number is shown as it is.
    const Row rows[] = {
        {kZadSliderPercent, 50, 0, 200, "25%"},
        {kZadSliderPercent, 250, 0, 200, "100%"}, // drawn clamped
        {kZadSliderPercent, 7, 7, 7, "7"},        // no range: the value itself, no division
        {0, 42, 0, 100, "42"},
    };
    for (const Row& row : rows) {
        int value = row.value;
        int min = row.min;
        int max = row.max;
        int inc = 1;
        // The bar keeps the addresses of value, min, max and inc, so they have to live until it is
        // destroyed at the end of the row.
        ag_zad_sliderbar* bar = AG_ZadSliderBarNewInt(m_pWindow, row.flags, &value, &min, &max, &inc, nullptr);
        char text[32];
        AG_ZadSliderBarText(bar, text, sizeof(text));
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(value, row.value) << "drawing never rewrites the value";
        AG_ObjectDetach(bar);
        AG_ObjectDestroy(bar);
    }
    float fv = 0.5f;
    float fmin = 0.0f;
    float fmax = 1.0f;
    float finc = 0.1f;
    ag_zad_sliderbar* floatBar = AG_ZadSliderBarNewFloat(m_pWindow, 0, &fv, &fmin, &fmax, &finc, nullptr);
    char text[32];
    AG_ZadSliderBarText(floatBar, text, sizeof(text));
    // Floats are shown with two decimals.
    EXPECT_STREQ(text, "0.50");
}

TEST_F(UIWidgetsTest, SliderDragsClampAndAnEmptyRangeIgnoresClicks)
{
    int value = 50;
    int min = 0;
    int max = 100;
    int inc = 1;
    ag_zad_sliderbar* bar = AG_ZadSliderBarNewInt(m_pWindow, 0, &value, &min, &max, &inc, nullptr);
    Layout();
    WidgetEvents begun;
    begun.Watch(bar, "slider-drag-begin");
    WidgetEvents ended;
    ended.Watch(bar, "slider-drag-end");
    const AG_Widget* w = AGWIDGET(bar);
    // A press jumps the value to the pointer: a quarter along 0 to 100 is 25.
    Down(w->rView.x1 + w->w / 4, CentreY(bar));
    EXPECT_EQ(value, 25);
    // The drag goes on while the pointer is outside the bar, and the value is held at the nearer
    // limit.
    Motion(w->rView.x1 - 50, CentreY(bar));
    EXPECT_EQ(value, 0);
    Motion(w->rView.x2 + 50, CentreY(bar));
    EXPECT_EQ(value, 100);
    Up(w->rView.x2 + 50, CentreY(bar));
    // The press, both motions and the release outside count as one drag: one begin and one end.
    EXPECT_EQ(begun.values.size(), 1u);
    EXPECT_EQ(ended.values.size(), 1u);

    const size_t drawsWithRange = DrawsOf(bar).size();
    // The limits are read through the bound pointers, so changing these ints changes the existing
    // bar without telling it. The draw count for comparison had to be taken before this.
    min = max = 100;
    WidgetEvents changed;
    // Watched from here on, so the changes made by the drag above are not in the list.
    changed.Watch(bar, "slider-changed");
    Down(CentreX(bar), CentreY(bar));
    Up(CentreX(bar), CentreY(bar));
    EXPECT_TRUE(changed.values.empty()) << "min = max: a click does nothing";
    EXPECT_EQ(begun.values.size(), 1u);
    EXPECT_LT(DrawsOf(bar).size(), drawsWithRange) << "no fill bar without a range";
}

// Here the step comes at the end of the delay itself, unlike the button, which waits one interval
// more. From 7 with step 2: 9 at 5000, 10 at 5250 (11 held at the limit), then 10 again at 5285
// and 5320, which makes four events.
TEST_F(UIWidgetsTest, SliderHeldKeyStopsAtMaxYetRaises)
{
    At(5000);
    int value = 7;
    int min = 0;
    int max = 10;
    int inc = 2;
    ag_zad_sliderbar* bar = AG_ZadSliderBarNewInt(m_pWindow, 0, &value, &min, &max, &inc, nullptr);
    Layout();
    AG_WidgetFocus(bar);
    m_ui.Tick();
    WidgetEvents changed;
    changed.Watch(bar, "slider-changed");
    Key(IE_KEYDOWN, "right");
    EXPECT_EQ(value, 9);
    At(5249);
    EXPECT_EQ(changed.values.size(), 1u);
    At(5250);
    EXPECT_EQ(value, 10);
    At(5250 + 35);
    At(5250 + 70);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(changed.values.size(), 4u) << "every step raises, also at the limit";
    Key(IE_KEYUP, "right");
    // Long after the release: the count must still be four, so the key's timer has stopped.
    At(6000);
    EXPECT_EQ(changed.values.size(), 4u);
    Key(IE_KEYDOWN, "left");
    Key(IE_KEYUP, "left");
    // One step down from the limit, 10 - 2; the quick release leaves no time for a repeat.
    EXPECT_EQ(value, 8);
}

TEST_F(UIWidgetsTest, SliderStepsAndDragsHoldAtTheIntLimits)
{
    // value ± inc and max - min are worked out wider than int: a step near a limit is held there
    // instead of wrapping round, and a drag over the whole int range lands inside it.
    struct Row {
        // Both results start from the same value; the loop puts it back between the two calls.
        int value, min, max, inc;
        int increased, decreased;
    };
    // The first two rows overstep one limit by a few units, e.g. INT_MAX - 1 + 5 is held at
    // INT_MAX. The last two use a step as large as INT_MAX over the whole int range: INT_MAX -
    // INT_MAX is 0 and INT_MIN + INT_MAX is -1, both exact.
    const Row rows[] = {
        {INT_MAX - 1, 0, INT_MAX, 5, INT_MAX, INT_MAX - 6},
        {INT_MIN + 1, INT_MIN, 0, 5, INT_MIN + 6, INT_MIN},
        {INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MAX, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1, INT_MIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        int value = row.value;
        int min = row.min;
        int max = row.max;
        int inc = row.inc;
        ag_zad_sliderbar* bar = AG_ZadSliderBarNewInt(m_pWindow, 0, &value, &min, &max, &inc, nullptr);
        AG_ZadSliderBarIncrease(bar);
        EXPECT_EQ(value, row.increased);
        value = row.value;
        AG_ZadSliderBarDecrease(bar);
        EXPECT_EQ(value, row.decreased);
        AG_ObjectDetach(bar);
        AG_ObjectDestroy(bar);
    }

    int value = 0;
    // The range is 4,000,000,000, which no int can hold, while each limit on its own fits.
    int min = -2000000000;
    int max = 2000000000;
    int inc = 1;
    ag_zad_sliderbar* bar = AG_ZadSliderBarNewInt(m_pWindow, 0, &value, &min, &max, &inc, nullptr);
    Layout();
    const AG_Widget* w = AGWIDGET(bar);
    Down(w->rView.x1 + w->w / 4, CentreY(bar));
    Up(w->rView.x1 + w->w / 4, CentreY(bar));
    // A quarter of the way along: about -1e9 (within a pixel's worth of the range).
    EXPECT_NEAR(double(value), -1.0e9, 2.0 * 4.0e9 / double(w->w));
}

// ---- scroll box -----------------------------------------------------------------------------------

class UIScrollBoxTest : public UIWidgetsTest {
protected:
    // A scroll box of the given height holding n rows of 40 pixels.
    AG_ZadScrollBox* Make(int height, int rows)
    {
        // Kept out of the window, so that only the test lays it out.
        AG_ZadScrollBox* box = AG_ZadScrollBoxNew(nullptr, 0, kZadScrollBoxHFill);
        // With no parent, nothing else would free the box; TearDown goes through this list.
        m_boxes.push_back(box);
        for (int i = 0; i < rows; ++i) {
            ag_zad_label* label = AG_ZadLabelNewFont(box, 0x1, "Row", nullptr, 14.0f);
            // The top padding fills the label up to 40 pixels whatever the font's height, so the
            // expected positions do not depend on the font. It assumes the text is no taller than
            // 40.
            label->tPad = 40 - AG_ZadLabelTextHeight(label);
        }
        Relayout(box, height);
        return box;
    }
    // Does by hand what a window would do for its children. The order matters: the size request
    // comes first, then the allocation that sets position and size, then the absolute coordinates
    // derived from those. The width is fixed at 300.
    static void Relayout(AG_ZadScrollBox* box, int height)
    {
        AG_SizeReq r{};
        AGWIDGET(box)->reqPass = 0;
        AG_WidgetSizeReqCompute(box, &r);
        AG_SizeAlloc a{0, 0, 300, height};
        AG_WidgetSizeAlloc(box, &a);
        AG_WidgetUpdateCoords(box, 0, 0);
    }
    // The boxes go before the base class takes the window and bindings down, while the UI they
    // were made in is still running.
    void TearDown() override
    {
        for (AG_ZadScrollBox* box : m_boxes) {
            AG_ObjectDestroy(box);
        }
        UIWidgetsTest::TearDown();
    }
    std::vector<AG_ZadScrollBox*> m_boxes;
};

TEST_F(UIScrollBoxTest, ContentThatFitsHasNoBarAndTheWheelStopsAtTheEnds)
{
    AG_ZadScrollBox* fits = Make(300, 3);
    // Three rows of 40 with a gap of 2 between neighbours: 120 + 4 = 124, well under the height of
    // 300.
    EXPECT_EQ(fits->contentSize, 3 * 40 + 2 * 2);
    EXPECT_EQ(AG_ZadScrollBoxStepDown(fits), 0);
    // Nothing is drawn but the rows until it is scrolled: then the up arrow shows.
    const size_t unscrolled = DrawsOf(fits).size();
    fits->scroll = 10.0f;
    // Exactly one more call: the up arrow alone, although the content fits and has no bar.
    EXPECT_EQ(DrawsOf(fits).size(), unscrolled + 1);
    fits->scroll = 0.0f;

    AG_ZadScrollBox* tall = Make(100, 10);
    const int range = AG_ZadScrollBoxRange(tall);
    // By the same sum ten rows take 10 * 40 + 9 * 2 = 418 pixels, which leaves a range of 318 and
    // a wheel limit of 324.
    EXPECT_EQ(range, tall->contentSize - 100);
    EXPECT_GT(AG_ZadScrollBoxStepDown(tall), 0);
    // Wheel down many times: stops at range + 6; wheel up: stops at 0.
    for (int i = 0; i < 40; ++i) {
        // Buttons 5 and 4 are the wheel down and up. The event is posted straight to the box,
        // since it is in no window that could pass input on; the layout after it is done by hand
        // for the same reason.
        AG_PostEvent(nullptr, tall, "mouse-button-down", "%i,%i,%i", 5, 10, 10);
        Relayout(tall, 100);
    }
    EXPECT_GT(DrawsOf(tall).size(), DrawsOf(fits).size()) << "track, thumb and arrows";
    EXPECT_LE(tall->scroll, float(range + 6));
    for (int i = 0; i < 40; ++i) {
        AG_PostEvent(nullptr, tall, "mouse-button-down", "%i,%i,%i", 4, 10, 10);
        Relayout(tall, 100);
    }
    EXPECT_EQ(tall->scroll, 0.0f);
    // The navigator's update moving down is not held at the end.
    tall->scroll = float(range + 6);
    AG_PostEvent(nullptr, tall, "zad-scrollbox-update", "%p,%i", nullptr, 1);
    EXPECT_GT(tall->scroll, float(range + 6));
}

TEST_F(UIScrollBoxTest, ChildrenCutAtTheBottomAndTheThumbFollowsTheRatio)
{
    AG_ZadScrollBox* box = Make(100, 10);
    // Rows at y = 4, 46, 88: the third crosses the bottom edge and is cut to it.
    AG_Widget* third = AGWIDGET(AG_ObjectChild(box, 2));
    // 4 pixels at the top, then two rows with their gaps: 4 + 2 * (40 + 2) = 88. That leaves 12 of
    // the box's 100 pixels for a row that wants 40.
    EXPECT_EQ(third->y, 88);
    EXPECT_EQ(third->h, 100 - 88);
    // A long track: the thumb moves one pixel per scrolled pixel.
    AG_ZadScrollBox* shortContent = Make(300, 8);
    float ratio = 0.0f;
    AG_ZadScrollBoxThumb(shortContent, &ratio);
    // Eight rows take 334 pixels, so the range is 34 and (300 - 76) / 34 is about 6.6; the ratio
    // is held at 1.
    EXPECT_EQ(ratio, 1.0f);
    // A short track: the drag scrolls by the motion divided by the ratio.
    AG_ZadScrollBoxThumb(box, &ratio);
    EXPECT_LT(ratio, 1.0f);
    EXPECT_GT(ratio, 0.0f);
    // Set directly, so the test need not hit the thumb with a press. The motion arguments are x, y
    // and the change in x and y.
    box->dragging = true;
    AG_PostEvent(nullptr, box, "mouse-motion", "%i,%i,%i,%i", 0, 10, 0, 0);
    // Read after a motion of zero, so the difference below comes from the second motion alone.
    const float before = box->scroll;
    AG_PostEvent(nullptr, box, "mouse-motion", "%i,%i,%i,%i", 0, 20, 0, 10);
    // The ratio is (100 - 76) / 318, about 0.075, so 10 pixels of drag scroll about 132. That is
    // below the limit of 324, so clamping does not disturb the comparison.
    EXPECT_NEAR(box->scroll - before, 10.0f / ratio, 0.01f);
}

TEST_F(UIScrollBoxTest, BoxesOf76PixelsOrLessDragForwardsWithoutDividingByZero)
{
    // (height - 76) / range is 0 at 76 pixels and negative below: the ratio is held above 0, so a
    // dragged thumb scrolls forwards and stays within the scroll limits.
    for (int height : {76, 60, 40}) {
        // The three heights give (height - 76) as 0, -16 and -36: the zero case and two negative
        // ones.
        SCOPED_TRACE(height);
        AG_ZadScrollBox* box = Make(height, 10);
        const int range = AG_ZadScrollBoxRange(box);
        // A precondition for the rest: without something to scroll the ratio would mean nothing.
        ASSERT_GT(range, 0);
        float ratio = 0.0f;
        const AG_Rect thumb = AG_ZadScrollBoxThumb(box, &ratio);
        EXPECT_GT(ratio, 0.0f);
        EXPECT_TRUE(std::isfinite(1.0f / ratio));
        EXPECT_GE(thumb.y, AGWIDGET(box)->rView.y1 + 22) << "the thumb never rises above the track";
        box->dragging = true;
        AG_PostEvent(nullptr, box, "mouse-motion", "%i,%i,%i,%i", 0, 10, 0, 0);
        // Back to the top after the first motion, so that the single pixel of the next one
        // accounts for all the scrolling checked below.
        box->scroll = 0.0f;
        AG_PostEvent(nullptr, box, "mouse-motion", "%i,%i,%i,%i", 0, 11, 0, 1);
        EXPECT_TRUE(std::isfinite(box->scroll));
        EXPECT_GT(box->scroll, 0.0f) << "dragging down scrolls down";
        // The held ratio can be tiny and one pixel of drag then asks for a long way; the scroll
        // limit still applies.
        EXPECT_LE(box->scroll, float(range + 6));
        box->dragging = false;
    }
}

// ---- image --------------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, ImageRequestsFollowTheWindowAndAZeroSideDrawsNothing)
{
    zadTextureRenderResource texture;
    texture.CreateFromPixels(nullptr, 256, 128, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
    // The texture is a local object. The test's own reference keeps the count from reaching 0 when
    // the images release theirs.
    texture.AddRef();
    struct Row {
        int32 w, h;
        int reqW, reqH;
    };
    // The picture is scaled with the window and 4 pixels of padding are added: at 1920 x 1080 the
    // factor is 1.125, so 256 gives 288 + 4 = 292 and 128 gives 144 + 4 = 148. At 1024 x 768 it is
    // about 0.8, giving 204 + 4 and 102 + 4.
    const Row rows[] = {{1920, 1080, 292, 148}, {1024, 768, 208, 106}};
    for (const Row& row : rows) {
        // Changing the fake application's size is enough; the image is made and measured
        // afterwards with the UI still running.
        m_ui.app.m_width = row.w;
        m_ui.app.m_height = row.h;
        ag_zad_image* image = AG_ZadImageNewFromTexture(m_pWindow, &texture, 1.0f, nullptr);
        AG_SizeReq r{};
        AG_WidgetSizeReqCompute(image, &r);
        EXPECT_EQ(r.w, row.reqW) << row.w;
        EXPECT_EQ(r.h, row.reqH) << row.w;
        AG_ObjectDetach(image);
        AG_ObjectDestroy(image);
    }
    EXPECT_EQ(texture.GetRefCount(), 1) << "each image released its reference";
    zadTextureRenderResource flat;
    // A width but a height of 0: one empty side is enough for the image to skip drawing.
    flat.CreateFromPixels(nullptr, 64, 0, RPF_RGBA8, RTW_CLAMP, RTF_LINEAR);
    flat.AddRef();
    ag_zad_image* image = AG_ZadImageNewFromTexture(m_pWindow, &flat, 1.0f, nullptr);
    Layout();
    EXPECT_TRUE(DrawsOf(image).empty());
    AG_ObjectDetach(image);
    AG_ObjectDestroy(image);
}

// ---- collapse box -----------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, CollapseBoxFoldsOnATitleClick)
{
    ag_zad_collapseBox* box = AG_ZadCollapseBoxNew(m_pWindow, "Section");
    AG_ZadLabelNewFont(box->content, 0, "Inside", nullptr, 14.0f);
    Layout();
    // A new box starts open.
    EXPECT_NE(box->flags & kZadCollapseBoxExpanded, 0u);
    AG_SizeReq open{};
    AG_WidgetSizeReqCompute(box, &open);
    EXPECT_GT(open.h, 25);
    const AG_Widget* w = AGWIDGET(box);
    // 40 across and 10 down lies inside the title, which is 25 pixels high. The same point is used
    // for the clicks that fold and unfold.
    Down(w->rView.x1 + 40, w->rView.y1 + 10, 3);
    EXPECT_NE(box->flags & kZadCollapseBoxExpanded, 0u) << "the right button does not fold";
    Down(w->rView.x1 + 40, w->rView.y1 + 10);
    EXPECT_EQ(box->flags & kZadCollapseBoxExpanded, 0u);
    // Folding also disables the content, so hidden widgets do not count as enabled; unfolding must
    // enable it again.
    EXPECT_FALSE(AG_WidgetEnabled(box->content));
    AG_SizeReq closed{};
    AGWIDGET(box)->reqPass = 0;
    AG_WidgetSizeReqCompute(box, &closed);
    // Folded, the box asks for its title row and nothing more.
    EXPECT_EQ(closed.h, 25);
    Down(w->rView.x1 + 40, w->rView.y1 + 10);
    EXPECT_NE(box->flags & kZadCollapseBoxExpanded, 0u);
    EXPECT_TRUE(AG_WidgetEnabled(box->content));
}

// ---- viewport -------------------------------------------------------------------------------------

RHICallLog* sViewportLog = nullptr;

TEST_F(UIWidgetsTest, ViewportPreparesItsCameraScissorsItsContentAndRestores2D)
{
    ScopedRenderViewBlock block;
    ag_zad_viewport* viewport = AG_ZadViewportNew(m_pWindow);
    viewport->fov = 45.7f;
    // Zero alpha turns the background clear off, which the last check of the test depends on.
    viewport->background[3] = 0;
    Layout();
    AG_SizeAlloc a{20, 30, 400, 300};
    AG_WidgetSizeAlloc(viewport, &a);
    // Started from the window, so that the viewport's new position of 20, 30 becomes an absolute
    // rectangle.
    AG_WidgetUpdateCoords(m_pWindow, AGWIDGET(m_pWindow)->x, AGWIDGET(m_pWindow)->y);
    // The draw handler is a plain function pointer, so its lambda can capture nothing; it reaches
    // the log through this pointer instead.
    sViewportLog = &m_ui.rhi.log;
    AG_SetEvent(
        viewport, "zad-viewport-draw", [](AG_Event*) { sViewportLog->Add("owner draws"); }, nullptr);
    m_ui.rhi.log.Clear();
    AG_WidgetDraw(viewport);
    const zadRenderView& view = viewport->view;
    EXPECT_NEAR(view.m_aspect, 4.0f / 3.0f, 1e-5f);
    // The field of view is the full vertical angle in degrees. Half of it in radians is fov * pi /
    // 360, whose tangent is about 0.421; times the aspect of 4 / 3 the horizontal one is about
    // 0.562.
    const float tangent = std::tan(45.7f * 3.14159265f / 360.0f);
    EXPECT_NEAR(view.m_tanHalfFovY, tangent, 1e-5f);
    EXPECT_NEAR(view.m_tanHalfFovX, tangent * 4.0f / 3.0f, 1e-5f);
    const AG_Widget* w = AGWIDGET(viewport);
    // Device rectangles count from the bottom of the window while rView counts from the top, so
    // the lower edge y2 becomes 1080 - y2: a y2 of 500 would give 580.
    const std::string rect = std::to_string(w->rView.x1) + "," + std::to_string(1080 - w->rView.y2) + ",400,300)";
    const std::vector<std::string> calls = m_ui.rhi.log.Calls();
    // Gives the index of the first exact match, or the number of calls if there is none. A missing
    // call thus sorts last, and the chain of comparisons below also proves that the earlier calls
    // were made.
    auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    const auto viewportAt = at("state.SetViewport(" + rect);
    const auto scissorAt = at("state.SetScissorRect(" + rect);
    const auto ownerAt = at("owner draws");
    const auto offAt = at("state.EnableScissorTest(0)");
    ASSERT_LT(ownerAt, long(calls.size()));
    EXPECT_LT(viewportAt, scissorAt);
    EXPECT_LT(scissorAt, ownerAt);
    EXPECT_LT(ownerAt, offAt) << "the scissor goes after the owner drew";
    EXPECT_LT(offAt, long(calls.size()));
    EXPECT_TRUE(m_ui.rhi.log.Matching("state.Draw").empty()) << "background alpha 0: no clear";
    // Cleared before the test ends, as the log belongs to this fixture.
    sViewportLog = nullptr;
}

// ---- colour picker --------------------------------------------------------------------------------

TEST_F(UIWidgetsTest, ColorPickerChoosesSaturationAndValueByClicksAndDrawsInsideItself)
{
    // Pure red is the corner case of the conversion: hue 0, full saturation, no darkness. The
    // alpha of 200 differs from 255 so that a default would be noticed.
    const Uint8 red[4] = {255, 0, 0, 200};
    ag_zad_colorpicker* picker = AG_ZadColorPickerNew(m_pWindow, red);
    EXPECT_EQ(picker->hue, 0.0f);
    EXPECT_EQ(picker->saturation, 1.0f);
    EXPECT_EQ(picker->darkness, 0.0f);
    EXPECT_NE(AGWIDGET(picker)->flags & (AG_WIDGET_HFILL | AG_WIDGET_VFILL), 0u);
    Layout();
    const AG_Widget* w = AGWIDGET(picker);
    // A widget squeezed to almost nothing would bring the four clicks together and make the
    // fractions meaningless, so stop here.
    ASSERT_GE(w->w, 100);
    ASSERT_GE(w->h, 100);
    const int W = w->w;
    const int H = w->h;
    // Widget-relative clicks: the top left (white, or nearly, for every hue), low on the left edge
    // (nearly black), the middle and high on the right (nearly red).
    const std::array<int, 2> clicks[] = {{1, 1}, {1, H * 7 / 8}, {W / 2, H / 2}, {W * 7 / 8, 1}};
    for (const auto& [x, y] : clicks) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // A copy, since the picker's own array is what the draw below changes.
        const Uint8 before[4] = {picker->colour[0], picker->colour[1], picker->colour[2], picker->colour[3]};
        Down(w->rView.x1 + x, w->rView.y1 + y, 3); // any button
        Up(w->rView.x1 + x, w->rView.y1 + y, 3);
        // Saturation runs from the left edge to the right and darkness from the top down, both as
        // a fraction of the widget's size.
        const float saturation = float(x) / float(W);
        const float darkness = float(y) / float(H);
        EXPECT_NEAR(picker->saturation, saturation, 1e-6f);
        EXPECT_NEAR(picker->darkness, darkness, 1e-6f);
        EXPECT_TRUE(std::equal(before, before + 4, picker->colour)) << "the colour changes at the next draw";
        // The new colour is worked out during the draw, so this must come before the colour is
        // compared.
        AG_WidgetDraw(picker);
        // Hue 0: red at full value, green and blue (1 - saturation) of it.
        const float value = 1.0f - darkness;
        // In the middle both fractions are 0.5: red is 255 * 0.5, rounded to 128, and green and
        // blue are 255 * 0.25, rounded to 64. The comparison allows 1 either way for rounding.
        const int expected[3] = {int(255.0f * value + 0.5f), int(255.0f * value * (1.0f - saturation) + 0.5f),
                                 int(255.0f * value * (1.0f - saturation) + 0.5f)};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(int(picker->colour[i]), expected[i], 1) << i;
        }
        EXPECT_EQ(picker->colour[3], 200); // the alpha is the constructor's
    }

    // The device steps keep to the widget: its rectangle (bottom-up) is the viewport of every
    // draw, and the whole window comes back only after them.
    m_ui.rhi.log.Clear();
    AG_WidgetDraw(picker);
    const std::vector<std::string> calls = m_ui.rhi.log.Calls();
    const std::string rect = "state.SetViewport(" + std::to_string(w->rView.x1) + "," +
                             std::to_string(1080 - w->rView.y2) + "," + std::to_string(W) + "," + std::to_string(H) +
                             ")";
    const auto first = std::find(calls.begin(), calls.end(), rect);
    ASSERT_NE(first, calls.end());
    // Searched from the first use of the widget's rectangle, so an earlier return to the whole
    // window is not taken for the closing one.
    const auto back = std::find(first, calls.end(), "state.SetViewportToWindow");
    ASSERT_NE(back, calls.end());
    size_t draws = 0;
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        // rfind with position 0 tests for a prefix, so this takes in the indexed draws too.
        if (it->rfind("state.Draw", 0) == 0) {
            ++draws;
            EXPECT_TRUE(it > first && it < back) << *it << " outside the widget's viewport";
        }
        // The prefix also fits SetViewportToWindow, so a return to the whole window between two
        // draws would fail here as well; the closing one is excluded by it < back.
        if (it->rfind("state.SetViewport", 0) == 0 && it > first && it < back) {
            EXPECT_EQ(*it, rect) << "another viewport during the draw";
        }
    }
    EXPECT_GE(draws, 2u); // the backing (and the field, with its program) and the marker
}

} // namespace
