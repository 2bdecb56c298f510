// BuildControls on the UI layer (recording RHI, fake clock, recording audio): one settings table
// of every row kind, built into a real screen, then driven through the UI input path: the rows'
// widgets and captions, the cvars they show and write, edit mode, and the menu sounds.
#include "support/audioFakes.h"
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/hotBox.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "ui/uiButton.h"
#include "ui/uiCheckbox.h"
#include "ui/uiControlMap.h"
#include "ui/uiCycleBox.h"
#include "ui/uiSliderBar.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

using namespace zadTest;

// Opens one screen from a shared static row table, then checks the widgets, the cvars and the
// recorded sounds against it. The fixture resets the cvars, key bindings and row count before it
// opens the menu, since the screen's Build reads the table at that point. Building also writes
// widget pointers and other results back into the table rows, so the tests reach widgets through
// the table and hot boxes through the navigator. Input goes in as key events or as events posted
// straight to a widget, and the outcome is read back from the cvars and widget state.
ZAD_CVAR_DEFINE(mct_check, "mct_check", "0", "Check help", CVF_BOOL);
ZAD_CVAR_DEFINE_RANGE(mct_float, "mct_float", "0.5", "Float help", CVF_FLOAT, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(mct_cycle, "mct_cycle", "0.2", "Cycle help", CVF_FLOAT, 0.0f, 1.0f);
ZAD_CVAR_DEFINE(mct_text, "mct_text", "b", "Text help", CVF_STRING);

namespace {

// Values and labels pair up by index: a cvar of 0.3 selects index 1, shown as "Mid".
const char* kMenuControlsCycleValues[3] = {"0.2", "0.3", "0.4"};
const char* kMenuControlsCycleLabels[3] = {"Low", "Mid", "High"};
zadUIMenuOptions sMenuControlsCycle{kMenuControlsCycleValues, kMenuControlsCycleLabels, 3};
const char* kMenuControlsTextValues[3] = {"a", "b", "c"};
const char* kMenuControlsTextLabels[3] = {"$word_yes", "$word_no", "C"};
zadUIMenuOptions sMenuControlsText{kMenuControlsTextValues, kMenuControlsTextLabels, 3};
// The 0.05 is the step that the slider test expects a released value to land on.
zadUIMenuStep sMenuControlsStep{false, 1, 0.05f};
// SetUp binds no key to this command, so its row must show the unbound caption.
zadUIMenuBindTarget sMenuControlsNoKeys{-1, "mct_nothing_bound"};
zadUIMenuBindTarget sMenuControlsTwoKeys{-1, "mct_shot"};

// Rows: header, button, check box, slider, cycle box (float), cycle box (text), two key
// bindings, the end, and a row after the end that is never built.
zadUIMenuControl sMenuControlsTable[10] = {
    {UIMC_HEADER, "h0", "$word_yes", nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {UIMC_BUTTON, "b1", "$word_go", "mct_text c", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 0},
    {UIMC_CHECKBOX, "c2", "$word_no", "mct_check", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     0},
    {UIMC_SLIDER, "s3", "$word_no", "mct_float", 1, 0, nullptr, &sMenuControlsStep, nullptr, nullptr, nullptr, nullptr,
     nullptr, 0},
    {UIMC_CYCLE, "y4", "$word_no", "mct_cycle", 1, 0, &sMenuControlsCycle, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 0},
    {UIMC_CYCLE, "y5", "$word_no", "mct_text", 1, 0, &sMenuControlsText, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 1},
    {UIMC_KEYBIND, "k6", "$word_no", nullptr, 1, 0, nullptr, nullptr, nullptr, &sMenuControlsNoKeys, nullptr, nullptr,
     nullptr, 0},
    {UIMC_KEYBIND, "k7", "$word_no", nullptr, 1, 0, nullptr, nullptr, nullptr, &sMenuControlsTwoKeys, nullptr, nullptr,
     nullptr, 0},
    {UIMC_END, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {UIMC_CHECKBOX, "after", "$word_no", "mct_check", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, 0},
};
// A variable rather than a constant so that a test can shorten the table. It has to be set before
// OpenMenu, because Build reads it then.
size_t sMenuControlsCount = 10;

class zadMenuControlsTestScreen : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadMenuControlsTestScreen)
public:
    void Build() override
    {
        BuildControls(AGWIDGET(m_pWindow), sMenuControlsTable, sMenuControlsCount);
        zadUIMenuInstance::Build();
    }
};

} // namespace

// Stands at file scope, between the two unnamed namespace blocks. The class name is also the
// string the tests pass to OpenMenu.
ZAD_IMPLEMENT_CLASS(zadMenuControlsTestScreen, zadUIMenuInstance)

namespace {

class UIMenuControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        // The menu font is served from the in-memory pak, filled with the bytes of an installed
        // DejaVu font. If that file can't be opened, the entry is added with no bytes.
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        // The global input pointer is swapped for the fixture's own object. TearDown must put the
        // old one back, or the global would dangle once the fixture is destroyed.
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        // F8 is bound before F7, and F7 uses the command in capitals. The caption test expects
        // both keys, F7 first, so neither binding order nor letter case may matter.
        Key_Bind(Key_FromName("f8"), "mct_shot");
        Key_Bind(Key_FromName("f7"), "MCT_SHOT");
        mct_check.Set("0");
        // 0.537 lies between two steps of 0.05, so snapping gives a visible change.
        mct_float.Set("0.537");
        // Slightly off 0.3 on purpose: the difference of about 0.0000001 is within the cycle box's
        // tolerance, so index 1 must still match.
        mct_cycle.Set("0.3000001");
        mct_text.Set("b");
        sMenuControlsCount = 10;
        Menu_Manager().OpenMenu("zadMenuControlsTestScreen");
        m_ui.Tick();
    }
    void TearDown() override
    {
        // Menus are closed and ticked while the test's input object is still installed.
        Menu_Manager().CloseAll();
        m_ui.Tick();
        Key_UnbindAll();
        zadPlatform::cInput = m_savedInput;
    }
    // Sends a full press and release of the named key, then ticks the UI once, so the caller can
    // check the result right away.
    void Press(const char* key)
    {
        UI_HandleInputEvent(zadInputEvent{IE_KEYDOWN, Key_FromName(key), 0, 0, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_KEYUP, Key_FromName(key), 0, 0, 0, -1});
        m_ui.Tick();
    }
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    // Column 1 of the navigator holds the rows' hot boxes, whose flags carry the dim and edit
    // bits. There must be an active menu, as Active() is dereferenced unchecked.
    AG_Box* Row(int32 row) { return reinterpret_cast<AG_Box*>(Active()->GetNavigator()->At(1, row)); }
    void Select(int32 row) { Active()->GetNavigator()->SetCursor(1, row); }

    ScopedUI m_ui{1920, 1080};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    zadPlatformInput* m_savedInput = nullptr;
};

// Returns the caption of a row whose widget is a button, or an empty string when the widget or its
// label is missing. The cast isn't checked, so pass only button or key binding rows.
std::string MenuControlsCaption(const zadUIMenuControl& control)
{
    const ag_zad_button* button = reinterpret_cast<const ag_zad_button*>(control.widget);
    return button != nullptr && button->lbl != nullptr ? button->lbl->text.c_str() : "";
}

TEST_F(UIMenuControlsTest, EveryRowKindIsBuiltAndShowsItsCvar)
{
    ASSERT_NE(Active(), nullptr);
    EXPECT_EQ(Active()->GetNavigator()->Count(), 8u) << "the end row stops the table";
    // Runs to 8 inclusive: the end row is numbered too, though it adds nothing to the navigator.
    for (int32 i = 0; i < 9; ++i) {
        EXPECT_EQ(sMenuControlsTable[i].row, i);
    }
    for (int32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Row(i), nullptr);
        EXPECT_EQ((Row(i)->flags & kHotBoxDim) != 0, (i & 1) != 0) << "odd rows are dim";
        EXPECT_NE(sMenuControlsTable[i].labelWidget, nullptr);
    }
    // A header has a caption but no control widget. Zero in the third colour component, blue, is
    // what the yellow check rests on.
    EXPECT_EQ(sMenuControlsTable[0].widget, nullptr);
    EXPECT_EQ(sMenuControlsTable[0].labelWidget->colour[2], 0) << "a header's caption is yellow";
    // The control map names each control widget with its kind.
    struct Kind {
        const char* id;
        bool (*is)(const zadUIControlMap::UIRTTIBase*);
    };
    const Kind kinds[] = {
        {"b1", UI_ControlIs<ag_zad_button>},      {"c2", UI_ControlIs<ag_zad_checkbox>},
        {"s3", UI_ControlIs<ag_zad_sliderbar>},   {"y4", UI_ControlIs<ag_zad_cycleBox>},
        {"k6", UI_ControlIs<ag_zad_button>},
    };
    for (const Kind& kind : kinds) {
        // FindControl returns the widget and hands back its type tag through the second argument,
        // which the kind's predicate then tests.
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        EXPECT_NE(Active()->GetControlMap()->FindControl(kind.id, &tag), nullptr) << kind.id;
        EXPECT_TRUE(kind.is(tag)) << kind.id;
        zadUIControlMap::UIRTTIBase* none = nullptr;
        EXPECT_EQ(Active()->GetControlMap()->FindControl("after", &none), nullptr);
    }
    // The table gives no description for this row; building takes it from the cvar's help text.
    EXPECT_STREQ(sMenuControlsTable[2].description, "Check help");
    // A float cycle box shows the option within 0.00001 of the cvar; a text one the equal text.
    EXPECT_EQ(reinterpret_cast<ag_zad_cycleBox*>(sMenuControlsTable[4].widget)->index, 1);
    EXPECT_EQ(reinterpret_cast<ag_zad_cycleBox*>(sMenuControlsTable[5].widget)->index, 1);
    // Key bindings: none bound, or the names in key-code order joined by " + ", in capitals.
    EXPECT_EQ(MenuControlsCaption(sMenuControlsTable[6]), "UNBOUND");
    std::string f7 = Key_GetDisplayName(Key_FromName("f7"));
    std::string f8 = Key_GetDisplayName(Key_FromName("f8"));
    for (std::string* name : {&f7, &f8}) {
        for (char& c : *name) {
            // The cast to unsigned char is needed because toupper is undefined for negative char
            // values.
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    EXPECT_EQ(MenuControlsCaption(sMenuControlsTable[7]), f7 + " + " + f8);
}

TEST_F(UIMenuControlsTest, ASliderReleasedSnapsTheCvarToItsStep)
{
    zadUIMenuControl& slider = sMenuControlsTable[3];
    ASSERT_NE(slider.widget, nullptr);
    ASSERT_NE(slider.range, nullptr);
    EXPECT_TRUE(slider.range->isFloat);
    EXPECT_FLOAT_EQ(slider.range->floatValue, 0.537f);
    // Posting the event directly stands in for a mouse drag. 0.537 / 0.05 is 10.74, which rounds
    // to 11 steps, or 0.55, and both the cvar and the slider's bound value must take it.
    AG_PostEvent(nullptr, slider.widget, "slider-drag-end", nullptr);
    EXPECT_STREQ(mct_float.GetString(), "0.550000");
    EXPECT_FLOAT_EQ(slider.range->floatValue, 0.55f);
    // A change writes the bound value, clamped to the cvar's range.
    slider.range->floatValue = 1.5f;
    AG_PostEvent(nullptr, slider.widget, "slider-changed", nullptr);
    EXPECT_STREQ(mct_float.GetString(), "1.000000");
    struct Row {
        float v, step, rounded;
    };
    // A step of zero drops the fraction, so 2.7 gives 2. A half step rounds up: 0.125 / 0.25 is
    // 0.5, giving 0.25. Negative values go to the nearest step as well: -0.3 / 0.5 is -0.6, giving
    // -0.5.
    const Row rows[] = {{0.537f, 0.05f, 0.55f}, {2.7f, 0.0f, 2.0f}, {0.125f, 0.25f, 0.25f}, {-0.3f, 0.5f, -0.5f}};
    for (const Row& row : rows) {
        EXPECT_FLOAT_EQ(Menu_RoundToStep(row.v, row.step), row.rounded) << row.v << " " << row.step;
    }
}

TEST_F(UIMenuControlsTest, RowKeysChooseEditAndLeaveEditMode)
{
    // One scenario: the row to select, the keys to press separated by spaces, and the expected
    // cvar text, edit state and exact sound list. A null cvar skips the value check.
    struct Case {
        const char* name;
        int32 row;
        const char* keys;
        const char* cvar;
        const char* value;
        bool editing;
        std::vector<std::string> sounds;
    };
    const std::string confirm = "sounds/generic/compsel.wav";
    const std::string move = "sounds/generic/select.wav";
    const Case rows[] = {
        {"a header only confirms", 0, "enter", nullptr, nullptr, false, {confirm}},
        {"a button runs its command", 1, "enter", "mct_text", "c", false, {confirm}},
        {"a check box flips its cvar", 2, "enter", "mct_check", "1", false, {confirm}},
        {"a cycle box edits, steps (no wrap) and ends", 4, "enter right right enter", "mct_cycle", "0.4", false,
         {confirm, move}},
        {"a muted row makes no sound", 5, "enter left", "mct_text", "a", true, {}},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(row.name);
        // Each case gets a freshly opened screen and reset cvars. The calls stay paired, because
        // the last SetUp is matched by the TearDown that the test framework runs itself.
        TearDown();
        SetUp();
        Select(row.row);
        // Drops anything recorded while the menu was opening, so only the case's own keys count.
        m_audio->starts.clear();
        std::string keys = row.keys;
        size_t start = 0;
        // Splits the key list at spaces. For "enter left" the first pass presses "enter" and moves
        // start to 6; the second finds no space, presses "left" and ends the loop.
        while (start < keys.size()) {
            const size_t end = keys.find(' ', start);
            Press(keys.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
            start = end == std::string::npos ? keys.size() : end + 1;
        }
        ASSERT_NE(Active(), nullptr);
        if (row.cvar != nullptr) {
            EXPECT_STREQ(Cvar_Find(row.cvar)->GetString(), row.value);
        }
        EXPECT_EQ((Row(row.row)->flags & kUIHotBoxEdit) != 0, row.editing);
        std::vector<std::string> sounds;
        for (const auto& s : m_audio->starts) {
            sounds.push_back(s.path);
        }
        // Compares order and number as well as paths. In the cycle case the first enter confirms
        // and the first right moves from 0.3 to 0.4; the second right, already at the last option,
        // and the closing enter add no sound.
        EXPECT_EQ(sounds, row.sounds);
    }
    // In edit mode the highlight does not move.
    Select(4);
    Press("enter");
    Press("down");
    int32 column = 0;
    int32 current = 0;
    Active()->GetCursor(&column, &current);
    EXPECT_EQ(current, 4);
    // "*menu_back" ends edit mode, and the screen then goes back as for any other row.
    Press("backspace");
    EXPECT_EQ(Active(), nullptr);
}

TEST_F(UIMenuControlsTest, EmptyTablesBuildNothing)
{
    // Covers both ways to have no rows: a count of zero, and a table whose first row is the end
    // marker.
    for (size_t count : {size_t(0), size_t(1)}) {
        Menu_Manager().CloseAll();
        m_ui.Tick();
        sMenuControlsCount = count;
        // The table is shared by the tests, so row 0 is copied before its type is changed and
        // restored once the count is checked.
        zadUIMenuControl saved = sMenuControlsTable[0];
        if (count == 1) {
            sMenuControlsTable[0].type = UIMC_END;
        }
        Menu_Manager().OpenMenu("zadMenuControlsTestScreen");
        ASSERT_NE(Active(), nullptr);
        EXPECT_EQ(Active()->GetNavigator()->Count(), 0u) << count;
        sMenuControlsTable[0] = saved;
    }
}

} // namespace
