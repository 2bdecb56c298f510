// ctest-process: shared
// The UI layer's frame and input on the recording RHI: start-up, the window-draw counter and
// modal windows drawn last, the resize check, the key tables both ways with Num Lock, controller
// buttons as clicks or keys, who owns the pointer, the bind prompt, the modal and deny-focus
// rules; the control map and the window-placement utilities.
#include "ui/ui.h"

#include "core/actions.h"
#include "framework/delegate.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "support/memoryPak.h"
#include "support/uiHelpers.h"
#include "ui/uiControlMap.h"
#include "ui/uiUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zadTest::ScopedUI;

// A widget that records the name of its window each time it is drawn.
std::vector<std::string> sDrawn;
// The toolkit treats an instance as an AG_Widget, so the base has to stay the first member.
struct Mark {
    AG_Widget _inherit;
};
void MarkDraw(void* p)
{
    sDrawn.push_back(AGOBJECT(AGWIDGET(p)->window)->name);
}
// The fixed height is relied on by the window-fitting test below, where 40 of these stacked make
// 400 pixels.
void MarkSize(void*, AG_SizeReq* r)
{
    r->w = 10;
    r->h = 10;
}
AG_WidgetClass sMarkClass = {AG_ClassRecord("Agar(Widget):TMark", sizeof(Mark), nullptr, nullptr), MarkDraw, MarkSize,
                             nullptr};
// Added before main; the engine's own classes are not (UI_Init and the game's start-up name them).
[[maybe_unused]] const bool sMarkAdded = (UI_AddWidgetClass(&sMarkClass), true);
// Left out of the registration before main, so that a test can add it while the UI is running. It
// shares the instance layout and the callbacks of the first class.
AG_WidgetClass sLateClass = {AG_ClassRecord("Agar(Widget):TLate", sizeof(Mark), nullptr, nullptr), MarkDraw, MarkSize,
                             nullptr};

// The mark child is what makes a window's drawing visible in sDrawn; a window without one would be
// drawn unrecorded.
AG_Window* ShownWindow(const char* name, Uint flags, AG_Rect r)
{
    AG_Window* win = AG_WindowNewNamed(flags, name);
    AG_ObjectNew(win, "mark", AGCLASS(&sMarkClass));
    AG_WindowSetGeometryRect(win, r, 1);
    AG_WindowShow(win);
    return win;
}

// Unused data fields default to zero. For a mouse button the fields are button, x and y, so
// Event(IE_MOUSEDOWN, 1, 50, 50) presses button 1 at 50,50.
zadInputEvent Event(int32 type, int32 d1 = 0, int32 d2 = 0, int32 d3 = 0, int32 d4 = 0)
{
    return zadInputEvent{type, d1, d2, d3, d4, -1};
}

// ---- frame ------------------------------------------------------------------------------------

TEST(UIFrame, InitRegistersTheWidgetClassesAndSizesTheDriverToTheWindow)
{
    // The UI layer's own widget classes (label, button, check box, collapse box, colour picker,
    // cycle box, image, scroll box, slider, viewport) are registered by the start-up itself; the
    // added ones (the test's own, the menus' four that the game's start-up adds) by every start.
    ScopedUI ui(640, 480);
    ASSERT_TRUE(ui.Started());
    EXPECT_TRUE(UI_IsActive());
    // The short form "Agar(Widget):TMark" in the class record is looked up by its expanded name.
    EXPECT_EQ(AG_LookupClass("AG_Widget:TMark"), AGCLASS(&sMarkClass));
    EXPECT_NE(AG_LookupClass("AG_Widget:AG_Box:AG_ZadHotBox"), nullptr);
    // A subclass of a stock class registers after it.
    EXPECT_EQ(AG_LookupClass("AG_Widget:AG_Checkbox:AG_ZadCheckbox")->super, AG_LookupClass("AG_Widget:AG_Checkbox"));
    for (const char* name : {"AG_Widget:AG_ZadLabel", "AG_Widget:AG_ZadButton", "AG_Widget:AG_ZadCollapseBox",
                             "AG_Widget:AG_ZadColorPicker", "AG_Widget:AG_ZadCycleBox", "AG_Widget:AG_ZadImage",
                             "AG_Widget:AG_ZadScrollBox", "AG_Widget:AG_ZadSliderBar", "AG_Widget:AG_ZadViewport"}) {
        EXPECT_NE(AG_LookupClass(name), nullptr) << name;
    }
    // A class added while the UI runs is registered at once, and once only.
    const uint32 added = UI_AddedWidgetClassCount();
    UI_AddWidgetClass(&sLateClass);
    // The repeat has to be recognised as the same class: the count goes up by one for the two
    // calls.
    UI_AddWidgetClass(&sLateClass);
    EXPECT_EQ(UI_AddedWidgetClassCount(), added + 1);
    EXPECT_EQ(AG_LookupClass("AG_Widget:TLate"), AGCLASS(&sLateClass));
    EXPECT_EQ(AG_LookupClass("AG_Driver:AG_DriverSw:AG_DriverZadRHI")->name, std::string("AG_DriverZadRHI"));
    EXPECT_EQ(agDriverSw->w, 640u);
    EXPECT_EQ(agDriverSw->h, 480u);
    EXPECT_STREQ(AG_GetTimeOps()->name, "zad");

    // The window size reaches the driver at the next tic or input event, and only there.
    ui.app.m_width = 800;
    // Changing the application's size alone does not reach the driver. The tic below picks up the
    // width, and later the mouse event picks up the height.
    EXPECT_EQ(agDriverSw->w, 640u);
    ui.Tick();
    EXPECT_EQ(agDriverSw->w, 800u);
    ui.app.m_height = 600;
    ShownWindow("w", 0, AG_Rect{0, 0, 100, 100});
    UI_HandleInputEvent(Event(IE_MOUSEMOTION, 0, 0, 5, 5));
    EXPECT_EQ(agDriverSw->h, 600u);
}

TEST(UIFrame, EveryStartRegistersTheWidgetClassesAgain)
{
    // The toolkit forgets its classes when it shuts down; the next start has them all again.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Built inside the loop body, so its destructor shuts the toolkit down before the second
        // pass starts it again.
        ScopedUI ui(640, 480);
        ASSERT_TRUE(ui.Started());
        for (const char* name : {"AG_Widget:TMark", "AG_Widget:AG_ZadCollapseBox", "AG_Widget:AG_ZadColorPicker",
                                 "AG_Widget:AG_Box:AG_ZadHotBox", "AG_Widget:AG_ZadMenuBox"}) {
            EXPECT_NE(AG_LookupClass(name), nullptr) << name;
        }
    }
}

TEST(UIFrame, TheFirstFrameWithWindowsDrawsNothingAndModalWindowsDrawLast)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    sDrawn.clear();
    // A frame without windows leaves the draw counter at 0, which is the state the skipped first
    // frame below depends on.
    UI_Draw();
    EXPECT_EQ(UI_GetWindowDrawCounter(), 0);
    EXPECT_TRUE(sDrawn.empty());
    EXPECT_EQ(ui.rhi.log.Calls().back(), "state.SetCullFace(2)") << "rendering ends even without windows";

    // The modal window is attached first but drawn after the others.
    ShownWindow("modal", AG_WINDOW_MODAL, AG_Rect{100, 100, 50, 50});
    ShownWindow("plain", 0, AG_Rect{0, 0, 50, 50});
    ui.Tick();
    // The counter was still 0 before this frame, so it passes without drawing the two windows. The
    // frame after it draws them.
    UI_Draw();
    EXPECT_TRUE(sDrawn.empty()) << "the first frame after one without windows";
    UI_Draw();
    EXPECT_EQ(sDrawn, (std::vector<std::string>{"plain", "modal"}));
    // A second window opened now is drawn on the very next frame.
    ShownWindow("second", 0, AG_Rect{60, 0, 50, 50});
    // Windows were already on screen, so the counter is past its start and the new window does not
    // cost another skipped frame.
    ui.Tick();
    sDrawn.clear();
    UI_Draw();
    EXPECT_EQ(sDrawn, (std::vector<std::string>{"plain", "second", "modal"}));
    // Hidden windows keep their dirty flag; drawn ones end clean.
    AG_Window* plain = AG_DriverWindow(AGDRIVER(agDriverSw), 1);
    // Index 1 is "plain", because the modal window was attached first and holds index 0.
    // Attachment order and drawing order differ.
    AG_WindowHide(plain);
    ui.Tick();
    // Set after the tic, so that the draw below is the one step that could clear it.
    plain->dirty = true;
    UI_Draw();
    EXPECT_TRUE(plain->dirty);
    EXPECT_FALSE(AG_DriverWindow(AGDRIVER(agDriverSw), 2)->dirty);

    // The counter saturates instead of overflowing.
    UI_SetWindowDrawCounter(INT_MAX - 1);
    // The first draw takes the counter from INT_MAX - 1 to INT_MAX and the second has to leave it
    // there, as a further signed increment would be undefined behaviour.
    UI_Draw();
    UI_Draw();
    EXPECT_EQ(UI_GetWindowDrawCounter(), INT_MAX);
}

TEST(UIFrame, WithoutInitEveryEntryPointDoesNothing)
{
    zadTest::RecordingRHI rhi;
    zadTest::ScopedRecordingRHI scope(rhi);
    EXPECT_FALSE(UI_IsActive());
    UI_Tick();
    UI_Draw();
    // Drawing still sets the viewport and binds the default shader when the UI has not been
    // started. These two calls come from UI_Draw before it gives up.
    EXPECT_EQ(rhi.log.Calls(), (std::vector<std::string>{"state.SetViewportToWindow", "shaders.BindDefaultShader"}));
    // The event is reported as not consumed, so the game still gets it.
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, 5, 5)));
}

TEST(UIFrame, TimersFireOnlyInTheTick)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    AG_Window* win = ShownWindow("w", 0, AG_Rect{0, 0, 100, 100});
    // Static because the timer callback is a lambda without captures, as a plain function pointer
    // requires. It is set to zero separately so that a repeated run in the same process starts
    // clean.
    static int sFired = 0;
    sFired = 0;
    AG_Timer timer;
    AG_InitTimer(&timer, "t", 0);
    // The clock is set before the timer is added, so the timer falls due at 1000 + 250 = 1250.
    ui.clock.timer.m_now = 1000;
    AG_AddTimer(
        win, &timer, 250,
        [](AG_Timer*, AG_Event*) -> Uint32 {
            ++sFired;
            // Returning 0 tells the toolkit not to arm the timer again.
            return 0;
        },
        nullptr);
    // The timer is now long overdue, yet drawing and input must not run it. The tic fires it once,
    // although 1000 units hold four of its intervals.
    ui.clock.timer.m_now = 2000;
    UI_Draw();
    UI_HandleInputEvent(Event(IE_MOUSEMOTION, 0, 0, 1, 1));
    EXPECT_EQ(sFired, 0);
    ui.Tick();
    EXPECT_EQ(sFired, 1);
}

// ---- input tables -----------------------------------------------------------------------------

class NumLockInput final : public zadPlatformInput {
public:
    bool IsNumLockOff() override { return m_bOff; }
    bool m_bOff = false;
};

class ScopedInput {
public:
    // The initialiser saves the old input before the body replaces it. The destructor puts it
    // back, and copying is deleted because a copy would restore the pointer a second time.
    ScopedInput() : m_pOld(zadPlatform::cInput) { zadPlatform::cInput = &input; }
    ~ScopedInput() { zadPlatform::cInput = m_pOld; }
    ScopedInput(const ScopedInput&) = delete;
    ScopedInput& operator=(const ScopedInput&) = delete;
    NumLockInput input;

private:
    zadPlatformInput* m_pOld;
};

TEST(UIInput, TheKeyTablesInvertEachOther)
{
    ScopedInput scoped;
    for (bool off : {false, true}) {
        scoped.input.m_bOff = off;
        int mapped = 0;
        for (int32 key = 0; key < 400; ++key) {
            int sym;
            uint32 unicode;
            UI_EngineKeyToAgarKey(key, &sym, &unicode);
            // A symbol of 0 means that the key has no counterpart, and then it must not carry a
            // character either.
            if (sym == 0) {
                EXPECT_EQ(unicode, 0u) << key;
                continue;
            }
            ++mapped;
            // With Num Lock off a keypad key becomes its character, which maps back to that
            // character's own key.
            const bool keypad = key >= 283 && key <= 298;
            // For example key 292 gives symbol 261 with Num Lock on, which maps back to 292. With
            // it off the key gives 53, the character '5', which maps back to 53.
            EXPECT_EQ(UI_AgarKeyToEngineKey(sym), off && keypad ? sym : key) << key;
        }
        // 118 keys in both Num Lock states: the lock changes what a keypad key becomes, not
        // whether it is mapped. Without this count, a key dropped from the table would go
        // unnoticed by the loop.
        EXPECT_EQ(mapped, 4 + 33 + 32 + 49) << off;
    }
    scoped.input.m_bOff = false;
    for (int sym = 0; sym < 512; ++sym) {
        const int32 key = UI_AgarKeyToEngineKey(sym);
        // Symbols 369 to 385 stand for controller buttons and map one way: 369 gives key 316, but
        // key 316 gives no symbol, so a round trip cannot succeed.
        if (key == 0 || (sym >= 369 && sym <= 385)) {
            continue;
        }
        int back;
        uint32 unicode;
        UI_EngineKeyToAgarKey(key, &back, &unicode);
        EXPECT_EQ(back, sym) << sym;
    }
    // Fixed pairs, because two tables could invert each other and still both be wrong. Key 292
    // appears once for each lock state, and 65, the upper-case 'A', has no symbol while 97, the
    // lower-case one, does.
    struct Case {
        int32 key;
        bool numLockOff;
        int sym;
        uint32 unicode;
    } cases[] = {{97, false, 97, 97},  {292, true, 53, 53},    {292, false, 261, 0}, {269, false, 355, 0},
                 {271, false, 19, 19}, {275, false, 127, 127}, {65, false, 0, 0},    {305, false, 0, 0},
                 {316, false, 0, 0},   {297, false, 256, 0},   {297, true, 48, 48}};
    for (const Case& c : cases) {
        scoped.input.m_bOff = c.numLockOff;
        int sym;
        uint32 unicode;
        UI_EngineKeyToAgarKey(c.key, &sym, &unicode);
        EXPECT_EQ(sym, c.sym) << c.key;
        EXPECT_EQ(unicode, c.unicode) << c.key;
    }
    EXPECT_EQ(UI_AgarKeyToEngineKey(261), 292);
    // Symbol 53 is shared by the digit key and keypad key 292 with the lock off. The digit key
    // wins.
    EXPECT_EQ(UI_AgarKeyToEngineKey(53), 53);
    EXPECT_EQ(UI_AgarKeyToEngineKey(355), 269);
    EXPECT_EQ(UI_AgarKeyToEngineKey(316), 0);
    EXPECT_EQ(UI_AgarKeyToEngineKey(272), 0);
    // The ends of the controller range, both 53 apart from their keys, and then the first symbol
    // past it.
    EXPECT_EQ(UI_AgarKeyToEngineKey(369), 316);
    EXPECT_EQ(UI_AgarKeyToEngineKey(385), 332);
    EXPECT_EQ(UI_AgarKeyToEngineKey(386), 0);
}

TEST(UIInput, ControllerButtonsClickWhenBoundToMenuSelectElseBecomeKeys)
{
    ScopedUI ui;
    ScopedInput scoped;
    ASSERT_TRUE(ui.Started());
    // A controller event has no pointer position, so the click takes the one the platform input
    // reports.
    scoped.input.m_iMouseX = 33;
    scoped.input.m_iMouseY = 44;
    Key_Bind(316, "*menu_select");
    AG_DriverEvent dev{};
    UI_SetControllerClick(true);
    UI_TranslateInputEvent(Event(IE_JOYBUTTONDOWN, 0), &dev);
    EXPECT_EQ(dev.type, AG_DRIVER_MOUSE_BUTTON_DOWN);
    EXPECT_EQ((std::vector<int>{dev.data.button.which, dev.data.button.x, dev.data.button.y}),
              (std::vector<int>{1, 33, 44}));
    // The binding stays in place, so it is the switch alone that turns the same button into a key
    // press.
    UI_SetControllerClick(false);
    dev = AG_DriverEvent{};
    UI_TranslateInputEvent(Event(IE_JOYBUTTONDOWN, 0), &dev);
    EXPECT_EQ(dev.type, AG_DRIVER_KEY_DOWN);
    EXPECT_EQ(dev.data.key.ks, 369);
    // The symbol has to lead back to the bound key 316, or a menu could not tell which button was
    // pressed.
    EXPECT_EQ(UI_AgarKeyToEngineKey(dev.data.key.ks), 316);
    EXPECT_EQ(AGDRIVER(agDriverSw)->kbd->keyState[369], 1);
    // The binding is not part of ScopedUI, so it is removed here and does not reach later tests in
    // the same process.
    Key_Unbind(316, "*menu_select");
    // Mouse buttons outside 1..7 and kind 5 mean nothing to the UI.
    dev = AG_DriverEvent{};
    // The type was zeroed just before, so it still being 0 shows that the event was not
    // translated.
    UI_TranslateInputEvent(Event(IE_MOUSEDOWN, 8, 1, 1), &dev);
    EXPECT_EQ(dev.type, 0);
    UI_TranslateInputEvent(Event(IE_JOYAXIS, 1, 1, 1, 1), &dev);
    EXPECT_EQ(dev.type, 0);
}

// ---- pointer ownership and routing ------------------------------------------------------------

struct Prompt {
    // The delegate passes the event as a void pointer, so the type is copied out at once and the
    // pointer is not kept.
    void OnBind(void* event) { kinds.push_back(static_cast<zadInputEvent*>(event)->type); }
    std::vector<int> kinds;
};

TEST(UIInput, ThePointerFollowsWindowsAndTheBindPromptTakesEverything)
{
    ScopedUI ui;
    ScopedInput scoped;
    ASSERT_TRUE(ui.Started());
    // With no window open the press is left to the game, and handling it also puts the platform
    // input into game mode: mouse captured, motion not reported, cursor hidden.
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, 5, 5)));
    EXPECT_TRUE(scoped.input.m_bWantMouseCapture);
    EXPECT_FALSE(scoped.input.m_bReportMouseMotion);
    EXPECT_FALSE(UI_GetCursorVisible());

    ShownWindow("w", 0, AG_Rect{0, 0, 100, 100});
    ui.Tick();
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, 50, 50)));
    EXPECT_FALSE(scoped.input.m_bWantMouseCapture);
    EXPECT_TRUE(scoped.input.m_bReportMouseMotion);
    EXPECT_TRUE(UI_GetCursorVisible());
    // The press asked for a focus change, which the next tic makes: until then a release counts.
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_MOUSEUP, 1, 50, 50)));
    ui.Tick();
    // The focus change is done by now, so a release on its own is no longer consumed.
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEUP, 1, 50, 50)));
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEMOTION, 0, 0, 60, 60))) << "motion is offered to the game too";
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, 500, 500))) << "outside every window";
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_CHAR, 'a')));

    Prompt prompt;
    zadDelegateTable::GetUI().Add("OnBind", &prompt, &Prompt::OnBind);
    UI_SetBindPending(true);
    // Motion and characters were both passed on to the game above. While a bind is pending they
    // are consumed and go to the prompt instead.
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_MOUSEMOTION, 0, 0, 1, 1)));
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_CHAR, 'a')));
    UI_SetBindPending(false);
    // The table outlives this test while prompt is a local object, so the delegate has to be
    // removed before it goes out of scope.
    zadDelegateTable::GetUI().Remove("OnBind", &prompt);
    EXPECT_EQ(prompt.kinds, (std::vector<int>{IE_MOUSEMOTION, IE_CHAR}));
}

int sPresses = 0;
void CountPress(AG_Event*)
{
    ++sPresses;
}

TEST(UIInput, AModalWindowKeepsPressesFromOtherWindowsUnlessItDeniesFocus)
{
    ScopedUI ui;
    ScopedInput scoped;
    ASSERT_TRUE(ui.Started());
    AG_Window* under = ShownWindow("under", 0, AG_Rect{0, 0, 200, 200});
    AG_Checkbox* cb = AG_CheckboxNew(under, 0, "c");
    // The check box was added after the window was shown, so the window is laid out again to give
    // it the view rectangle used for the presses below.
    AG_WindowUpdate(under);
    AG_AddEvent(cb, "mouse-button-down", CountPress, nullptr);
    AG_Window* modal = ShownWindow("modal", AG_WINDOW_MODAL, AG_Rect{300, 300, 100, 100});
    ui.Tick();
    sPresses = 0;
    const AG_Rect2& r = AGWIDGET(cb)->rView;
    // The press hits the check box, but the modal window blocks it. It is reported as not consumed
    // and the handler is not called.
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, r.x1 + 2, r.y1 + 2)));
    EXPECT_EQ(sPresses, 0);
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, 350, 350)));
    // A modal window that denies focus no longer blocks the others, so the same press now reaches
    // the check box and ticks it.
    modal->flags |= AG_WINDOW_DENYFOCUS;
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_MOUSEDOWN, 1, r.x1 + 2, r.y1 + 2)));
    EXPECT_EQ(sPresses, 1);
    EXPECT_EQ(AG_CheckboxGetState(cb), 1);
    // Keys go to the focused widget and are still offered to the game.
    EXPECT_FALSE(UI_HandleInputEvent(Event(IE_KEYDOWN, ' ')));
    // The space key toggles the box that the press above had ticked, so its state goes back to 0.
    EXPECT_EQ(AG_CheckboxGetState(cb), 0);
}

TEST(UIInput, AGlobalKeyIsConsumed)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    ShownWindow("w", 0, AG_Rect{0, 0, 100, 100});
    ui.Tick();
    static int sHits = 0;
    AG_BindGlobalKey(AG_KEY_F1, AG_KEYMOD_NONE, [] { ++sHits; });
    // The binding is made with the toolkit's symbol and the event carries the engine's key, so
    // this also depends on 257 translating to F1.
    EXPECT_TRUE(UI_HandleInputEvent(Event(IE_KEYDOWN, 257)));
    EXPECT_EQ(sHits, 1);
}

// ---- control map ------------------------------------------------------------------------------

struct WidgetA {};
// The two empty structs serve purely as distinct types for the tags to tell apart.
struct WidgetB {};
int sTagsAlive = 0;
template <typename T>
class CountedTag final : public zadUIControlMap::UIRTTIBase {
public:
    CountedTag() { ++sTagsAlive; }
    ~CountedTag() override { --sTagsAlive; }
    // A clone goes through the counting constructor, so copies show up in sTagsAlive and a leaked
    // one would be noticed.
    UIRTTIBase* Clone() const override { return new CountedTag<T>(); }
};

TEST(UIControlMap, TheFirstControlOfANameWinsAndEveryTagIsDeletedOnce)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    AG_Window* win = AG_WindowNew(0);
    AG_Label* first = AG_LabelNewS(win, 0, "a");
    AG_Label* second = AG_LabelNewS(win, 0, "b");
    sTagsAlive = 0;
    {
        // The inner scope destroys the map before the final count is checked, so the tags it still
        // owns must be gone by then.
        std::unique_ptr<zadUIControlMap> map;
        zadUIControlMap::Create(map);
        map->AddControl(AGWIDGET(first), "scrollBox", new CountedTag<WidgetA>());
        map->AddControl(AGWIDGET(second), "scrollBox", new CountedTag<WidgetA>());
        // Names differ by case, so "ScrollBox" is a control of its own beside "scrollBox". Its tag
        // is not a counted one, which is why the count below is 1 and not 2.
        map->AddControl(AGWIDGET(second), "ScrollBox", new zadUIControlMap::UIRTTI<WidgetB>());
        EXPECT_EQ(sTagsAlive, 1) << "the duplicate's tag was deleted at once";
        EXPECT_STREQ(AGOBJECT(first)->name, "scrollBox");
        EXPECT_STREQ(AGOBJECT(second)->name, "ScrollBox");
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        EXPECT_EQ(map->FindControl("scrollBox", &tag), AGWIDGET(first));
        EXPECT_NE(tag, nullptr);
        tag = nullptr;
        EXPECT_EQ(map->FindControl("ScrollBox", &tag), AGWIDGET(second));
        EXPECT_TRUE(UI_ControlIs<WidgetB>(tag));
        EXPECT_FALSE(UI_ControlIs<WidgetA>(tag));
        // Cleared before the lookup, so that a pointer left over from an earlier one cannot pass
        // for a result.
        tag = nullptr;
        EXPECT_EQ(map->FindControl("missing", &tag), nullptr);
        EXPECT_EQ(tag, nullptr);
        EXPECT_EQ(map->FindControl(nullptr, &tag), nullptr);
    }
    EXPECT_EQ(sTagsAlive, 0);
    AG_WindowDetach(win);
    ui.Tick();
}

// ---- utilities --------------------------------------------------------------------------------

TEST(UIUtils, WindowsFitTheirContentAndCentre)
{
    ScopedUI ui(1920, 1080);
    ASSERT_TRUE(ui.Started());
    EXPECT_EQ(UI_ScaledFontSize(0.34133f), 23);
    // Half of what is left of the 1920 by 1080 screen: (1920 - 100) / 2 = 910 and (1080 - 50) / 2
    // = 515.
    const AG_Rect c = UI_CenteredRect(100, 50);
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.w, c.h}), (std::vector<int>{910, 515, 100, 50}));
    // The fractions give 960 by 270, centred at (1920 - 960) / 2 = 480 and (1080 - 270) / 2 = 405.
    const AG_Rect f = UI_CenteredRectFraction(0.5f, 0.25f);
    EXPECT_EQ((std::vector<int>{f.x, f.y, f.w, f.h}), (std::vector<int>{480, 405, 960, 270}));

    // A box whose lowest widget ends at y = 400.
    AG_Window* win = AG_WindowNew(0);
    AG_WindowSetPadding(win, 0, 0, 0, 0);
    AG_Box* box = AG_BoxNewVert(win, 0);
    AG_BoxSetPadding(box, 0);
    AG_BoxSetSpacing(box, 0);
    for (int i = 0; i < 40; ++i) {
        AG_ObjectNew(box, "mark", AGCLASS(&sMarkClass));
    }
    // Half of the screen's width is 960. The height comes from the content, 400 plus 8, and the
    // window is centred at y = (1080 - 408) / 2 = 336.
    UI_FitWindowToContent(win, 0.5f, 0.0f);
    const AG_Widget* w = AGWIDGET(win);
    EXPECT_EQ((std::vector<int>{w->x, w->y, w->w, w->h}), (std::vector<int>{480, 336, 960, 408}));
    // 0.3 of 1920 is 576, which is below the minimum of 700, so the minimum is used.
    UI_FitWindowToContent(win, 0.3f, 700.0f);
    EXPECT_EQ(w->w, 700);

    AG_WindowDetach(win);
    ui.Tick();
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string HostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UIUtils, StylesheetsBitmapsAndTheMenuFontComeFromThePackage)
{
    ScopedUI ui(1920, 1080);
    ASSERT_TRUE(ui.Started());
    zadTest::ScopedMemoryPak pak;
    pak->Add("ui/test.css", "AG_Label { color: #102030; }");
    pak->Add("ui/bad.css", "AG_Label { color }");
    pak->Add("ui/red.bmp", HostFile(std::string(ZAD_TEST_DATA_DIR) + "/rgb24.bmp"));
    pak->Add("ui/rle.bmp", HostFile(std::string(ZAD_TEST_DATA_DIR) + "/rle8.bmp"));
    pak->Add("fonts/Infinium Guardian.ttf", HostFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

    // Nothing to reload at start; a file replaces the default sheet, the next call brings the
    // built-in one back.
    EXPECT_TRUE(UI_DefaultStylesheetIsBuiltIn());
    UI_LoadStylesheet(nullptr, nullptr);
    UI_LoadStylesheet(nullptr, "ui/test.css");
    EXPECT_FALSE(UI_DefaultStylesheetIsBuiltIn());
    EXPECT_STREQ(AG_LookupStyleSheet(&agDefaultCSS, "AG_Label", "color"), "#102030");
    // A sheet that does not parse is reported and leaves the current one in force, so the colour
    // is still the one from test.css. The missing file below is reported in the same way.
    UI_LoadStylesheet(nullptr, "ui/bad.css");
    EXPECT_TRUE(ui.app.Contains("Failed to parse stylesheet 'ui/bad.css'")) << ui.app.log;
    EXPECT_STREQ(AG_LookupStyleSheet(&agDefaultCSS, "AG_Label", "color"), "#102030");
    UI_LoadStylesheet(nullptr, "ui/missing.css");
    EXPECT_TRUE(ui.app.Contains("Could not open stylesheet 'ui/missing.css'")) << ui.app.log;
    UI_LoadStylesheet(nullptr, nullptr);
    EXPECT_TRUE(UI_DefaultStylesheetIsBuiltIn());
    EXPECT_STREQ(AG_LookupStyleSheet(&agDefaultCSS, "AG_Label", "color"), "#ffffff");

    AG_Surface* su = UI_LoadBMPSurface("ui/red.bmp");
    ASSERT_NE(su, nullptr);
    EXPECT_EQ(su->w, 5);
    AG_SurfaceFree(su);
    // A compressed bitmap is refused just like a missing file: the caller gets null and has
    // nothing to free.
    EXPECT_EQ(UI_LoadBMPSurface("ui/rle.bmp"), nullptr);
    EXPECT_EQ(UI_LoadBMPSurface("ui/missing.bmp"), nullptr);

    AG_Font* font = UI_GetMenuFont(-1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->spec_size, 14) << "the configuration's font.size";
    // A size of -1 stands for the configured one, 14 here, so asking for 14 outright returns the
    // same font with a second reference.
    EXPECT_EQ(UI_GetMenuFont(14), font);
    EXPECT_EQ(font->nRefs, 2);
    // The bytes change after size 14 was loaded. Size 30 has not been loaded yet, so it has to
    // read them and fails.
    pak->Add("fonts/Infinium Guardian.ttf", "not a font");
    EXPECT_EQ(UI_GetMenuFont(30), nullptr);

    // Hot-key labels.
    AG_MenuItem item{};
    item.key_equiv = 286;
    // The label does not tell left from right: left Ctrl and right Shift read "Ctrl+Shift", and
    // right Alt below reads "Alt".
    item.key_mod = AG_KEYMOD_LCTRL | AG_KEYMOD_RSHIFT;
    EXPECT_STREQ(UI_HotKeyLabel(&item).c_str(), "Ctrl+Shift+F5");
    item.key_mod = AG_KEYMOD_RALT;
    EXPECT_STREQ(UI_HotKeyLabel(&item).c_str(), "Alt+F5");
}

} // namespace
