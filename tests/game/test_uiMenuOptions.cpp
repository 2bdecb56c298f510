// The option screens on the UI layer (recording RHI, fake clock): the frame shared by the option
// categories, the categories' rows, the key-binding reset with real configuration files in a
// temporary base path, the video lists from a recording platform, the language chooser, the change
// log and the bike computer voice chooser.
#include "support/audioFakes.h"
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/dict.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/definitions.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/menu/localization.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenuOptionScreens.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "rhi/rhi.h"
#include "ui/uiButton.h"
#include "ui/uiControlMap.h"
#include "ui/uiCycleBox.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zadTest;

namespace {

// The platform: two displays (the second without a name), three modes, restarts counted, and the
// per-user configuration folder in the test's own directory.
class OptionsApp : public RecordingApp {
public:
    void GetDisplayModes(zadArray<zadDisplayMode>& out) override
    {
        out.Clear();
        for (const zadDisplayMode& mode : modes) {
            out.Push(mode);
        }
    }
    // Display 1 answers null, so the video screen has to supply its own text for it, which the
    // video test looks for as "No Name".
    const char* GetDisplayName(int32 display) override { return display == 0 ? "Main Display" : nullptr; }
    void Restart() override { ++restarts; }
    // Both string arguments are ignored; every caller gets the folder that SetUp stored, closing
    // slash included.
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = prefPath.c_str();
        return out;
    }
    // The order matters: the tests use a mode's place in this list as the value of
    // menu_videoResolution and as the index of the resolution box, so index 2 means 1920x1080 at
    // 75 Hz. A new mode should go at the end, or those numbers change.
    std::vector<zadDisplayMode> modes{{800, 600, 60, 0.0f}, {1280, 720, 60, 0.0f}, {1920, 1080, 75, 0.0f}};
    int32 restarts = 0;
    std::string prefPath;
};

// Stands in for the bike computer and keeps each spoken line as text, channel first: "hello" on
// channel 0 is stored as "0 hello".
class OptionsBikeComp : public zadCorvathBikeComp {
public:
    void Say(int32 channel, const char* line) override { said.push_back(std::to_string(channel) + " " + line); }
    std::vector<std::string> said;
};

// The bike computer's voice name, for a build whose bike computer does not declare it.
zadCvar sOptionsTestVoiceName;

// Looks the variable up before registering it, so a second call finds the one registered by the
// first. The fallback object is at namespace scope because the registered variable must outlive
// the test that asked for it.
zadCvar& OptionsVoiceName()
{
    if (zadCvar* found = Cvar_Find("g_bikecompname")) {
        return *found;
    }
    Cvar_Register(&sOptionsTestVoiceName, "g_bikecompname", "BRE", "Name of bike computer to use", CVF_ARCHIVE);
    return sOptionsTestVoiceName;
}

// Keeps cvars' texts and puts them back at the end of the scope.
class OptionsCvarGuard {
public:
    // A name with no variable at this moment is skipped, and nothing is put back for it.
    explicit OptionsCvarGuard(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (zadCvar* cvar = Cvar_Find(name)) {
                m_saved.emplace_back(cvar, cvar->GetString());
            }
        }
    }
    ~OptionsCvarGuard()
    {
        for (auto& [cvar, text] : m_saved) {
            // Restoring runs in the order of the names, often with the menu variable last. Set on
            // menu_videoMode rewrites v_windowed and v_borderless, so using it here would undo the
            // values just put back; SetSilent keeps the texts independent of each other.
            cvar->SetSilent(text.c_str());
        }
    }
    OptionsCvarGuard(const OptionsCvarGuard&) = delete;
    OptionsCvarGuard& operator=(const OptionsCvarGuard&) = delete;

private:
    // The text is a copy, since the variable's own string changes as soon as a test sets it.
    std::vector<std::pair<zadCvar*, std::string>> m_saved;
};

// The labels of a window, with those that buttons and cycle boxes keep outside the widget tree.
void OptionsCollectLabels(AG_Widget* w, void* arg)
{
    // The walk passes one untyped argument to every widget, here the caller's vector, which keeps
    // growing across the calls.
    auto* out = static_cast<std::vector<ag_zad_label*>*>(arg);
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        // A label can turn up twice, once in the tree and once in a cycle box's item list. The
        // search keeps it from being listed again, which matters to tests that count labels.
        if (std::find(out->begin(), out->end(), reinterpret_cast<ag_zad_label*>(w)) == out->end()) {
            out->push_back(reinterpret_cast<ag_zad_label*>(w));
        }
    } else if (AGOBJECT(w)->cls == AGCLASS(&agZadButtonClass)) {
        if (ag_zad_label* label = reinterpret_cast<ag_zad_button*>(w)->lbl) {
            out->push_back(label);
        }
    } else if (AGOBJECT(w)->cls == AGCLASS(&agZadCycleBoxClass)) {
        const zadArray<ag_zad_label*>* items = reinterpret_cast<ag_zad_cycleBox*>(w)->items;
        // All options of a box are collected, not just the one on show, so a text found this way
        // may belong to an option that is not selected. A box without a list adds nothing.
        for (uint32 i = 0; items != nullptr && i < items->Length(); ++i) {
            if (std::find(out->begin(), out->end(), (*items)[i]) == out->end()) {
                out->push_back((*items)[i]);
            }
        }
    }
}

// Expected texts go through the same translation lookup as the game instead of being spelled out,
// so the tests do not depend on the wording of the string table.
std::string OptionsText(const char* text)
{
    return zadTranslation::GetString(text);
}

// Runs each test against a live UI whose platform, input, bike computer and base path are replaced
// by the fixture's own. SetUp saves the globals and redirects them, then resets state that
// outlives a menu: key bindings, the last category and the scroll positions. The tests open
// screens with Open, drive them with Press and Choose, and read results back through Texts,
// Control and Descriptor. TearDown closes the menus first and then puts the globals back.
class UIMenuOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        // The game's font name is served from memory with a system font's bytes. If the system
        // font cannot be opened, the iterators yield nothing and the entry is added empty.
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        // The process id and the test's name keep test processes running side by side out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path() /
                ("uiMenuOptions_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name can remain from a run that ended before its TearDown, so it is
        // emptied before use.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "user");
        m_app.prefPath = (m_dir / "user").string() + "/";
        // The replacement application takes over the size of the one the UI started with, so that
        // screens are laid out for the same 1280x720 window.
        m_app.m_width = m_ui.app.m_width;
        m_app.m_height = m_ui.app.m_height;
        m_app.m_displayCount = 2;
        zadPlatform::cApp = &m_app;
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        m_savedBikeComp = zadGame::cBikeComp;
        zadGame::cBikeComp = &m_bikeComp;
        // Copied before the next line replaces the text; TearDown restores from this copy.
        m_savedBasePath = kf_basepath.GetString();
        // From here on defaultBinds.cfg and changelog.txt are looked for in the test's folder,
        // which starts without either. A test that needs one writes it with WriteBase.
        kf_basepath.SetSilent(m_dir.string().c_str());

        // The game's input actions, as the game registers them at start-up.
        for (int32 id = 0; id < kNumGameInputActions; ++id) {
            // Registered actions stay for the life of the process, so from the second test on the
            // names are already there and must not be registered again. The index in the table is
            // also the action's id.
            if (Action_FindId(g_gameInputActions[id]) < 0) {
                Action_Register(uint8(id), g_gameInputActions[id]);
            }
        }
        BindMenuKeys();
        // The options page outlives the menus. An empty name makes the options open on the input
        // category; otherwise the category left by an earlier test would decide.
        Menu_OptionsPage().lastMenu = "";
        // These positions are static, so a place scrolled to in one test would still apply in the
        // next.
        for (float* position :
             {&zadUIOptionInputMenuInstance::s_scrollPosition, &zadUIOptionBindingMenuInstance::s_scrollPosition,
              &zadUIOptionAudioMenuInstance::s_scrollPosition, &zadUIOptionVideoMenuInstance::s_scrollPosition,
              &zadUIOptionGraphicsMenuInstance::s_scrollPosition,
              &zadUIOptionGameplayMenuInstance::s_scrollPosition}) {
            *position = 0.0f;
        }
    }
    void TearDown() override
    {
        // The menus are closed, and one more tick is run, while the fixture's application, input
        // and bike computer are still installed. Those are members of the fixture and cease to
        // exist soon after this function.
        Menu_Manager().CloseAll();
        m_ui.Tick();
        Key_UnbindAll();
        kf_basepath.SetSilent(m_savedBasePath.c_str());
        zadGame::cBikeComp = m_savedBikeComp;
        zadPlatform::cInput = m_savedInput;
        // Has to point back at the UI's own application here: m_app is destroyed before m_ui,
        // which would otherwise shut down with a pointer to a dead object.
        zadPlatform::cApp = &m_ui.app;
        std::filesystem::remove_all(m_dir);
    }
    static void BindMenuKeys()
    {
        // Starting from no bindings lets a test call this again between cases to drop whatever the
        // previous case bound.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("escape"), "menu_activate");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        Key_Bind(Key_FromName("delete"), "menu_delete");
    }
    void Press(const char* key)
    {
        // One full key stroke: down, up, then a single tick, so the result can be checked as soon
        // as this returns.
        UI_HandleInputEvent(zadInputEvent{IE_KEYDOWN, Key_FromName(key), 0, 0, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_KEYUP, Key_FromName(key), 0, 0, 0, -1});
        m_ui.Tick();
    }
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    // The cast is unchecked. Use it while an option category is the active menu, and not for the
    // prompts, the confirmation or the language chooser.
    zadUIOptionMenuInstance* Options() { return static_cast<zadUIOptionMenuInstance*>(Active()); }
    std::string ActiveName() { return Active() != nullptr ? Active()->GetClassName() : "(none)"; }
    // Opens a screen over the multiplayer menu (a screen the options can return to).
    void Open(const char* name)
    {
        // Closing everything first means each call builds a new screen from the variables' present
        // values, which the tests with case tables rely on. The assertion at the end leaves just
        // this helper when it fails; the calling test goes on.
        Menu_Manager().CloseAll();
        Menu_Manager().OpenMenu("zadUIMultiplayerInstance");
        Menu_Manager().OpenMenu(name);
        m_ui.Tick(); // the new window takes the keyboard focus
        ASSERT_EQ(ActiveName(), name);
    }
    // Highlights a cell and chooses it with the select key.
    void Choose(int32 column, int32 row)
    {
        // In the option categories column 0 is the side list and column 1 holds the rows. The cell
        // is set directly, so no arrow keys are spent on getting there.
        Active()->GetNavigator()->SetCursor(column, row);
        Press("enter");
    }
    std::vector<ag_zad_label*> LabelsIn(AG_Widget* root)
    {
        std::vector<ag_zad_label*> labels;
        AG_WidgetForEach(root, OptionsCollectLabels, &labels);
        return labels;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (ag_zad_label* label : LabelsIn(AGWIDGET(Active()->GetWindow()))) {
            texts.emplace_back(label->text.c_str());
        }
        return texts;
    }
    bool HasText(const std::string& text)
    {
        const std::vector<std::string> texts = Texts();
        // The whole text has to match, so "I" is not found in "I + W".
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Finds a control of the active menu by its id. The tag filled in by the lookup tells the real
    // widget type, and a control of another type gives null instead of a wrongly cast pointer.
    template <typename T>
    T* Control(const char* id)
    {
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        AG_Widget* widget = Active()->GetControlMap()->FindControl(id, &tag);
        return UI_ControlIs<T>(tag) ? reinterpret_cast<T*>(widget) : nullptr;
    }
    std::string Descriptor() { return Options()->FindDescriptor()->text.c_str(); }
    // Builds the caption straight from the key table, joined and upper-cased like the rows show it
    // ("I + W"), so a binding can be checked without reading the screen.
    std::string Caption(const char* command)
    {
        zadArray<zadStr> names(4);
        Key_GetBoundKeyNames(names, command, true);
        std::string text;
        for (uint32 i = 0; i < names.Length(); ++i) {
            text += (i > 0 ? " + " : "") + std::string(names[i].c_str());
        }
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
        return text;
    }
    void WriteBase(const char* name, const std::string& text)
    {
        // Binary mode keeps "\r\n" as written. The temporary stream closes at the end of the
        // statement, so the file is complete when the function returns, and an earlier file of
        // that name is replaced.
        std::ofstream(m_dir / name, std::ios::binary) << text;
    }

    // Declared first and so destroyed last, after the pak, the audio and the application that are
    // set up on top of it. The size is the one the layout numbers in the tests are worked out
    // from.
    ScopedUI m_ui{1280, 720};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    OptionsApp m_app;
    OptionsBikeComp m_bikeComp;
    std::filesystem::path m_dir;
    std::string m_savedBasePath;
    zadPlatformInput* m_savedInput = nullptr;
    zadCorvathBikeComp* m_savedBikeComp = nullptr;
};

// ---- the frame -----------------------------------------------------------------------------------

TEST_F(UIMenuOptionsTest, OptionsOpenOnInputThenOnTheCategoryShownLast)
{
    Open("zadUIMultiplayerInstance");
    UI_OpenOptionsMenu();
    m_ui.Tick();
    ASSERT_EQ(ActiveName(), "zadUIOptionInputMenuInstance");
    const AG_Widget* window = AGWIDGET(Active()->GetWindow());
    // The products are cut to whole pixels before centring: 1137 by 614, which puts the window at
    // x = 143 / 2 = 71 and y = 106 / 2 = 53.
    EXPECT_EQ(window->w, int(1280 * 0.889f));
    EXPECT_EQ(window->h, int(720 * 0.8533f));
    EXPECT_EQ(window->x, (1280 - int(1280 * 0.889f)) / 2);
    EXPECT_EQ(window->y, (720 - int(720 * 0.8533f)) / 2);
    EXPECT_TRUE(HasText(OptionsText("$options_input_title")));
    EXPECT_TRUE(HasText(OptionsText("$LT_MENU_NEW_Setup0"))); // the side list's pilot entry

    // The side list switches categories without adding to the history: Back returns to the
    // screen that opened the options.
    Choose(0, kOptionSideAudio);
    ASSERT_EQ(ActiveName(), "zadUIOptionAudioMenuInstance");
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 1);
    Press("backspace");
    ASSERT_EQ(ActiveName(), "zadUIMultiplayerInstance");
    // The second opening has no category given; it lands on audio because switching in the side
    // list recorded that as the last one.
    UI_OpenOptionsMenu();
    EXPECT_EQ(ActiveName(), "zadUIOptionAudioMenuInstance");
}

TEST_F(UIMenuOptionsTest, ScrollPositionIsKeptOnBackButNotWhenSwitchingCategories)
{
    Open("zadUIOptionBindingMenuInstance");
    AG_ZadScrollBox* scroll = Options()->FindScrollBox();
    ASSERT_NE(scroll, nullptr);
    // The scroll positions used below must lie within the range, or a limited value would make the
    // comparisons meaningless.
    ASSERT_GT(AG_ZadScrollBoxRange(scroll), 100); // 32 rows need scrolling at 720 lines
    AG_ZadScrollBoxSetScroll(scroll, 100.0f);
    // Leaving through the side list must forget the place in two respects: the stored position is
    // zero, and the list built on return starts at the top.
    Choose(0, kOptionSideInput);
    ASSERT_EQ(ActiveName(), "zadUIOptionInputMenuInstance");
    EXPECT_EQ(zadUIOptionBindingMenuInstance::s_scrollPosition, 0.0f);
    Choose(0, kOptionSideBindings);
    ASSERT_EQ(ActiveName(), "zadUIOptionBindingMenuInstance");
    EXPECT_EQ(Options()->FindScrollBox()->scroll, 0.0f);

    AG_ZadScrollBoxSetScroll(Options()->FindScrollBox(), 100.0f);
    Press("backspace");
    ASSERT_EQ(ActiveName(), "zadUIMultiplayerInstance");
    EXPECT_EQ(zadUIOptionBindingMenuInstance::s_scrollPosition, 100.0f);
    // Opened through the manager and not with Open, because Open would first close every menu.
    Menu_Manager().OpenMenu("zadUIOptionBindingMenuInstance");
    EXPECT_EQ(Options()->FindScrollBox()->scroll, 100.0f);

    // Rebinding a row far down stores the place before the prompt opens; the rebuilt list
    // returns to it.
    AG_ZadScrollBoxSetScroll(Options()->FindScrollBox(), 140.0f);
    // The screen was reopened without a tick, and a new window takes the keyboard focus on the
    // tick. Without it the select key sent by Choose might not reach the list.
    m_ui.Tick();
    Choose(1, 25);
    ASSERT_EQ(ActiveName(), "zadUIBindPromptMenuInstance");
    EXPECT_EQ(zadUIOptionBindingMenuInstance::s_scrollPosition, 140.0f);
    Menu_Manager().Back();
    ASSERT_EQ(ActiveName(), "zadUIOptionBindingMenuInstance");
    EXPECT_EQ(Options()->FindScrollBox()->scroll, 140.0f);
}

TEST_F(UIMenuOptionsTest, DescriptionLineShowsTheHighlightedVariablesHelpText)
{
    const struct {
        const char* screen;
        int32 column;
        int32 row;
        const char* cvar; // null: the line stays blank
    } cases[] = {
        {"zadUIOptionInputMenuInstance", 1, 0, nullptr},            // header
        {"zadUIOptionInputMenuInstance", 1, 1, "cl_msensitivityx"}, // slider
        {"zadUIOptionInputMenuInstance", 1, 4, "cl_mlookinvert"},   // checkbox
        {"zadUIOptionInputMenuInstance", 0, 3, nullptr},            // side list entry
        {"zadUIOptionBindingMenuInstance", 1, 2, nullptr},          // key binding
        {"zadUIOptionAudioMenuInstance", 1, 8, nullptr},            // command button
        {"zadUIOptionAudioMenuInstance", 1, 3, "g_bikeCompVolume"}, // blank while the variable is missing
        {"zadUIOptionGraphicsMenuInstance", 1, 2, "r_antialiasing"},
        {"zadUIOptionVideoMenuInstance", 1, 9, "menu_videoResolution"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " row " + std::to_string(c.row));
        Open(c.screen);
        // Row 5 is in none of the cases, so the second call is always a real move. Without this
        // step a screen that opens on the wanted row would not show that moving there sets the
        // line.
        Options()->GetNavigator()->SetCursor(c.column, 5);
        Options()->GetNavigator()->SetCursor(c.column, c.row);
        // A variable that is not registered in this build is expected to leave the line blank, the
        // same as a row that has none.
        const zadCvar* cvar = c.cvar != nullptr ? Cvar_Find(c.cvar) : nullptr;
        EXPECT_EQ(Descriptor(), cvar != nullptr ? cvar->description : zadUIOptionMenuInstance::kBlankDescription);
    }
    // A row whose variable is missing keeps its label.
    Open("zadUIOptionGameplayMenuInstance");
    EXPECT_TRUE(HasText(OptionsText("$options_gameplay_bikecompwpn")));
}

TEST_F(UIMenuOptionsTest, CycleBoxesOpenOnTheVariablesOption)
{
    OptionsCvarGuard guard({"cl_mousesmooth", "r_antialiasing", "snd_voicelanguage", "g_hudType"});
    // The index is the option's place, not its value: smoothing 1 is index 0 and 3 is index 2. A
    // value that no option has, such as smoothing 7 or antialiasing 9, opens the box on index 0.
    const struct {
        const char* screen;
        const char* id;
        const char* cvar;
        const char* value;
        int index;
    } cases[] = {
        {"zadUIOptionInputMenuInstance", "sb3", "cl_mousesmooth", "1", 0},
        {"zadUIOptionInputMenuInstance", "sb3", "cl_mousesmooth", "3", 2},
        {"zadUIOptionInputMenuInstance", "sb3", "cl_mousesmooth", "7", 0},
        {"zadUIOptionGraphicsMenuInstance", "cb1", "r_antialiasing", "7", 3}, // SMAA (1x)
        {"zadUIOptionGraphicsMenuInstance", "cb1", "r_antialiasing", "9", 0},
        {"zadUIOptionAudioMenuInstance", "cb4", "snd_voicelanguage", "1", 1},
        {"zadUIOptionAudioMenuInstance", "cb4", "snd_voicelanguage", "3", 0},
        {"zadUIOptionGameplayMenuInstance", "cb21", "g_hudType", "4", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cvar) + " " + c.value);
        ASSERT_NE(Cvar_Find(c.cvar), nullptr);
        // Must come before Open, since the box picks its index while the screen is being built.
        Cvar_Find(c.cvar)->Set(c.value);
        Open(c.screen);
        ag_zad_cycleBox* box = Control<ag_zad_cycleBox>(c.id);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->index, c.index);
    }
    // The labels as shown: "Off" through the string table, the French voice language with its cedilla.
    Cvar_Find("cl_mousesmooth")->Set("1");
    Open("zadUIOptionInputMenuInstance");
    EXPECT_EQ((*Control<ag_zad_cycleBox>("sb3")->items)[0]->text.c_str(), OptionsText("$LT_ToggleStatusOff"));
    // The name below is split into two literals because a hex escape takes in every hex digit that
    // follows, and the "a" after \xE7 would be read as part of it.
    Open("zadUIOptionAudioMenuInstance");
    // (labels keep their text in the fonts' code page)
    EXPECT_TRUE(HasText("Fran\xE7"
                        "ais"));
    // Cycling writes the option's value.
    Options()->GetNavigator()->SetCursor(1, 7);
    Press("enter");
    Press("right");
    Press("enter");
    EXPECT_STREQ(Cvar_Find("snd_voicelanguage")->GetString(), "1");
}

// ---- key bindings ----------------------------------------------------------------------------------

TEST_F(UIMenuOptionsTest, BindingRowsShowTheBoundKeysAndUnbound)
{
    // W is bound first, yet the caption expected below is "I + W", so the order of binding does
    // not decide the order shown.
    Key_Bind(Key_FromName("w"), "forward");
    Key_Bind(Key_FromName("i"), "forward");
    Open("zadUIOptionBindingMenuInstance");
    ag_zad_button* forward = Control<ag_zad_button>("bc_fw");
    ASSERT_NE(forward, nullptr);
    // The rows show their captions in capitals, so the translated word is raised the same way
    // before comparing.
    const std::string unbound = [] {
        std::string text = OptionsText("unbound");
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
        return text;
    }();
    EXPECT_TRUE(HasText("I + W"));
    EXPECT_TRUE(HasText(unbound)); // the rows with nothing bound
    EXPECT_TRUE(HasText("BACKSPACE"));
    // The third prompt names the reset key.
    const std::string reset = " - " + OptionsText("$LT_MENU_NEW_Controls5");
    const std::vector<std::string> texts = Texts();
    // Counts texts that end in the reset label and have something in front of it, the key's name.
    // Exactly one prompt may match.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string& t) {
                                return t.size() > reset.size() && t.compare(t.size() - reset.size(), reset.size(),
                                                                            reset) == 0;
                            }),
              1);
}

TEST_F(UIMenuOptionsTest, ResetToDefaultsOnlyAfterYes)
{
    // The file mixes quoted and bare commands and puts two on one line with a semicolon. It binds
    // select and back, which a reset requires, and leaves out escape on purpose for the check at
    // the end.
    WriteBase("defaultBinds.cfg", "// defaults\nbind i \"forward\"\nbind enter \"*menu_select\"; bind backspace "
                                  "\"*menu_back\"\nbind up menu_up\nbind delete menu_delete\n");
    Key_Bind(Key_FromName("w"), "forward");
    Open("zadUIOptionBindingMenuInstance");
    Press("delete");
    ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
    Press("enter"); // the highlight starts on "no"
    ASSERT_EQ(ActiveName(), "zadUIOptionBindingMenuInstance");
    EXPECT_EQ(Caption("forward"), "W");

    Press("delete");
    ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
    // Moves the highlight from "no" to "yes".
    Press("up");
    Press("enter");
    ASSERT_EQ(ActiveName(), "zadUIOptionBindingMenuInstance");
    EXPECT_EQ(Caption("forward"), "I");
    // Escape was bound before and is not in the file, so its absence shows that a reset replaces
    // the bindings instead of adding to them.
    EXPECT_FALSE(Key_IsBoundTo(Key_FromName("escape"), "menu_activate"));
    EXPECT_TRUE(HasText("I")); // the rebuilt rows show the new keys
}

TEST_F(UIMenuOptionsTest, ResetIsRefusedWhenTheDefaultsWouldLeaveNoMenuKeys)
{
    // The refused cases are, in order: no file, no back command, a back command inside a comment,
    // and a back command on a key that does not exist. The last one shows that the command's
    // presence in the text is not enough.
    const struct {
        const char* text; // null: no file
        bool reset;
    } cases[] = {
        {nullptr, false},
        {"bind i forward\nbind enter \"*menu_select\"\n", false},
        {"bind i forward\n// bind backspace \"*menu_back\"\nbind enter *menu_select\n", false},
        {"bind i forward\nbind nosuchkey \"*menu_back\"\nbind enter *menu_select\n", false},
        {"bind i forward\nbind backspace \"*menu_back\"\nbind enter *menu_select\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(no file)");
        std::filesystem::remove(m_dir / "defaultBinds.cfg");
        if (c.text != nullptr) {
            WriteBase("defaultBinds.cfg", c.text);
        }
        BindMenuKeys();
        Key_Bind(Key_FromName("w"), "forward");
        // The log is emptied so that the check for the file's name sees this case's messages
        // alone.
        m_app.log.clear();
        EXPECT_EQ(OptionBindings_ResetToDefaults(), c.reset);
        // A refusal has to leave the old bindings untouched: forward stays on W, and on a reset it
        // moves to I.
        EXPECT_EQ(Caption("forward"), c.reset ? "I" : "W");
        EXPECT_EQ(m_app.Contains("defaultBinds.cfg"), !c.reset);
        EXPECT_TRUE(Key_IsBoundTo(Key_FromName("enter"), "*menu_select"));
    }
}

// ---- graphics and video ------------------------------------------------------------------------------

TEST_F(UIMenuOptionsTest, DeviceLineNamesTheMemoryFiguresItHas)
{
    const std::string of = OptionsText("$word_of");
    const std::string available = OptionsText("$options_gfx_memoryavailable");
    // The third figure is the available memory and the first the total. 8 GB in the second does
    // not appear in the line, and a missing total drops the "of" part. Bytes are cut to whole
    // megabytes: 2 GB plus one byte reads 2048MB.
    const struct {
        zadRHIVideoMemory memory;
        std::string line;
    } cases[] = {
        {{0, 0, 0}, "GPU: llvmpipe"},
        {{0, 8ull << 30, 512ull << 20}, "GPU: llvmpipe    (512MB " + available + ")"},
        {{(2ull << 30) + 1, 0, 1536ull << 20}, "GPU: llvmpipe    (1536MB " + of + " 2048MB " + available + ")"},
        {{1, 0, 0}, "GPU: llvmpipe"}, // under a megabyte counts as none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OptionGraphics_DeviceLine("llvmpipe", c.memory).c_str(), c.line);
    }
    Open("zadUIOptionGraphicsMenuInstance");
    const std::vector<std::string> texts = Texts();
    // rfind with position 0 tests for the prefix at the start of the text without searching
    // further.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("GPU: ", 0) == 0; }),
              1);
}

TEST_F(UIMenuOptionsTest, FrameRateListTakesInTheRefreshRate)
{
    // A new rate is put in at its sorted place: 75 goes between 60 and 120, and 10 goes first. 60
    // is already listed and is not repeated, and 2000 lies above the last entry and is left out.
    const struct {
        int32 refresh;
        std::vector<std::string> rates;
    } cases[] = {
        {75, {"30", "60", "75", "120", "144", "240", "1920"}},
        {60, {"30", "60", "120", "144", "240", "1920"}},
        {10, {"10", "30", "60", "120", "144", "240", "1920"}},
        {2000, {"30", "60", "120", "144", "240", "1920"}},
    };
    for (const auto& c : cases) {
        zadArray<zadStr> out(8);
        OptionVideo_FrameRates(c.refresh, out);
        std::vector<std::string> rates;
        for (uint32 i = 0; i < out.Length(); ++i) {
            rates.emplace_back(out[i].c_str());
        }
        EXPECT_EQ(rates, c.rates) << c.refresh;
    }
}

TEST_F(UIMenuOptionsTest, VideoListsComeFromThePlatformAndApplyRestarts)
{
    OptionsCvarGuard guard({"v_width", "v_height", "v_refresh", "v_windowed", "v_borderless", "v_displayrestart",
                            "menu_videoMode", "menu_videoResolution"});
    // modeRow is the index into the platform's mode list. windowRow follows the two flags:
    // windowed alone is 0, windowed and borderless is 1, neither is 2.
    const struct {
        int32 width, height, refresh, windowed, borderless;
        int modeRow, windowRow;
    } cases[] = {
        {1280, 720, 60, 1, 1, 1, 1},
        {1920, 1080, 75, 1, 0, 2, 0},
        {1024, 768, 60, 0, 0, 0, 2}, // no such mode: the first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Cvar_Find("v_width")->SetInt(c.width);
        Cvar_Find("v_height")->SetInt(c.height);
        Cvar_Find("v_refresh")->SetInt(c.refresh);
        Cvar_Find("v_windowed")->SetInt(c.windowed);
        Cvar_Find("v_borderless")->SetInt(c.borderless);
        Open("zadUIOptionVideoMenuInstance");
        EXPECT_EQ(Control<ag_zad_cycleBox>("db2")->index, c.modeRow);
        EXPECT_EQ(Control<ag_zad_cycleBox>("cb1")->index, c.windowRow);
        // Building the screen does not run the callbacks: the video variables stay as they were.
        EXPECT_EQ(Cvar_Find("v_width")->GetInt(), c.width);
        EXPECT_EQ(Cvar_Find("v_windowed")->GetInt(), c.windowed);
    }
    EXPECT_TRUE(HasText("Main Display"));
    EXPECT_TRUE(HasText("No Name"));
    EXPECT_TRUE(HasText("1920x1080 75Hz"));
    EXPECT_EQ(Control<ag_zad_cycleBox>("sb1")->items->Length(), 6u); // 60 Hz adds no rate
    EXPECT_TRUE(HasText(OptionsText("$video_fps_maxed")));

    // A resolution chosen without apply changes the variables, not the window.
    Cvar_Find("menu_videoResolution")->Set("2");
    // Index 2 is the third mode, 1920x1080 at 75 Hz, replacing the 1024x768 left by the last case.
    EXPECT_EQ(Cvar_Find("v_width")->GetInt(), 1920);
    EXPECT_EQ(Cvar_Find("v_height")->GetInt(), 1080);
    EXPECT_EQ(Cvar_Find("v_refresh")->GetInt(), 75);
    EXPECT_STREQ(Cvar_Find("v_displayrestart")->GetString(), "2");
    Cvar_Find("menu_videoResolution")->Set("7"); // past the list: only the restart index
    EXPECT_EQ(Cvar_Find("v_width")->GetInt(), 1920);
    EXPECT_EQ(m_app.restarts, 0);
    // Row 11 applies the settings, and the count goes from 0 to 1 here. The video screen remains
    // active, so row 10 can be chosen next to open the brightness screen.
    Choose(1, 11);
    EXPECT_EQ(m_app.restarts, 1);
    Choose(1, 10);
    EXPECT_EQ(ActiveName(), "zadUIOptionBrightnessMenuInstance");
    EXPECT_TRUE(HasText(OptionsText("$slider_adjust_image")));
}

TEST_F(UIMenuOptionsTest, WindowModeChoiceSetsTheWindowVariables)
{
    OptionsCvarGuard guard({"v_windowed", "v_borderless", "menu_videoMode"});
    // The order of the cases matters: mode 5 is unknown and changes nothing, so its expected
    // values are those that mode 2 has just set.
    const struct {
        const char* mode;
        int32 windowed, borderless;
    } cases[] = {{"0", 1, 0}, {"1", 1, 1}, {"2", 0, 0}, {"5", 0, 0}}; // 5: left as they were
    for (const auto& c : cases) {
        Cvar_Find("menu_videoMode")->Set(c.mode);
        EXPECT_EQ(Cvar_Find("v_windowed")->GetInt(), c.windowed) << c.mode;
        EXPECT_EQ(Cvar_Find("v_borderless")->GetInt(), c.borderless) << c.mode;
    }
}

// ---- language, change log, bike computer voices ------------------------------------------------------

TEST_F(UIMenuOptionsTest, LanguageChooserSetsTheLanguageAndGoesBack)
{
    OptionsCvarGuard guard({"g_language"});
    g_language.Set("1");
    Open("zadUILanguageMenuInstance");
    // Starting at -1 keeps an output that was never written from passing as a valid row.
    int32 column = -1;
    int32 row = -1;
    Active()->GetCursor(&column, &row);
    EXPECT_EQ(row, 1);
    // The row number is the language's value, so row 2 stores "2". Choosing also closes the
    // screen, which brings back the menu beneath it.
    Choose(0, 2);
    EXPECT_STREQ(g_language.GetString(), "2");
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");
    EXPECT_NE(g_language.flags & CVF_ARCHIVE, 0);
}

TEST_F(UIMenuOptionsTest, ChangeLogShowsEachLineByItsKind)
{
    // One slash is put between folder and name when the folder lacks it, and none when the folder
    // is empty, which would otherwise turn the name into a path from the root.
    const struct {
        const char* base;
        const char* path;
    } paths[] = {{"/opt/game", "/opt/game/changelog.txt"}, {"/opt/game/", "/opt/game/changelog.txt"},
                 {"", "changelog.txt"}};
    for (const auto& p : paths) {
        EXPECT_STREQ(ChangeLog_Path(p.base).c_str(), p.path);
    }

    Open("zadUIChangeLogMenuInstance"); // no file yet
    AG_Widget* window = AGWIDGET(Active()->GetWindow());
    // Keeps labels whose direct parent is a scroll box, leaving out titles and button texts. It
    // refers to the variable window, so window must be set anew after each Open, when the earlier
    // window has been closed.
    auto scrollLabels = [&] {
        std::vector<ag_zad_label*> inScroll;
        for (ag_zad_label* label : LabelsIn(window)) {
            if (AGOBJECT(label)->parent != nullptr &&
                AGOBJECT(label)->parent->cls == AGCLASS(&agZadScrollBoxClass)) {
                inScroll.push_back(label);
            }
        }
        return inScroll;
    };
    EXPECT_TRUE(scrollLabels().empty());

    WriteBase("changelog.txt", "Release one\r\n* a minor fix\nnot * minor\n\nlast");
    Open("zadUIChangeLogMenuInstance");
    window = AGWIDGET(Active()->GetWindow());
    const std::vector<ag_zad_label*> labels = scrollLabels();
    // A carriage return shows as a space, an empty line keeps its own label, and the last line
    // counts without a line end. A star at the very start of a line gives the dimmer colour (green
    // 208); one further in does not.
    const struct {
        const char* text;
        Uint8 green;
    } expected[] = {{"Release one ", 255}, {"* a minor fix", 208}, {"not * minor", 255}, {"", 255}, {"last", 255}};
    ASSERT_EQ(labels.size(), std::size(expected));
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_STREQ(labels[i]->text.c_str(), expected[i].text);
        EXPECT_EQ(labels[i]->colour[1], expected[i].green) << i;
    }

    std::string big;
    for (int i = 0; i < 1000; ++i) {
        // The last line gets no line end, so the text has exactly 1000 lines and the label count
        // can be compared without an extra empty one.
        big += (i % 10 == 0 ? "Version " : "* change ") + std::to_string(i) + (i < 999 ? "\n" : "");
    }
    WriteBase("changelog.txt", big);
    Open("zadUIChangeLogMenuInstance");
    window = AGWIDGET(Active()->GetWindow());
    EXPECT_EQ(scrollLabels().size(), 1000u);
}

TEST_F(UIMenuOptionsTest, BikeComputerVoicesOfTheVoiceLanguage)
{
    OptionsCvarGuard guard({"snd_voicelanguage", "g_bikecompname"});
    zadCvar& voiceName = OptionsVoiceName();
    zadDefFile file;
    // Bre is offered for English and German, Annette for French alone, so each language in the
    // table below shows exactly one of the two.
    Defs_ParseText(zadBikeComputerDefinition::kFileName,
                   "Voice_Bre { prefix BRE display \"Bre\" bEnglish 1 bFrench 0 bGerman 1 previewEn hello "
                   "previewDe hallo }\n"
                   "Voice_Ann { prefix ANN display \"Annette\" bEnglish 0 bFrench 1 bGerman 0 previewFr salut }\n",
                   file);
    zadBikeComputerDefinition::Instance().ReadDefinitions(file);
    voiceName.Set("ANN");

    // Language 3 is not one of the three, and the list falls back to the English one.
    const struct {
        const char* language;
        bool bre, ann;
    } cases[] = {{"0", true, false}, {"1", false, true}, {"2", true, false}, {"3", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the command runs, because the dialog's list depends on the language at the
        // time it opens.
        Cvar_Find("snd_voicelanguage")->Set(c.language);
        Menu_Manager().CloseAll();
        Cmd_Execute("mn_chooseBikeComputer");
        ASSERT_EQ(ActiveName(), "zadUIOptionBikeComputerDlg");
        EXPECT_EQ(HasText("Bre"), c.bre);
        EXPECT_EQ(HasText("Annette"), c.ann);
    }
    auto* dialog = static_cast<zadUIOptionBikeComputerDlg*>(Active());
    zadDict args;
    // The current voice is still ANN, which the list on show does not offer. The label names it
    // all the same, by its display name and not by its prefix.
    args.Set("$name$", "Annette");
    EXPECT_STREQ(dialog->GetVoiceLabel()->text.c_str(),
                 Translation_ReplaceOnce(OptionsText("$current_bike_computer").c_str(), args).c_str());

    // English list: choosing Bre sets the prefix, speaks the preview and keeps the dialog open;
    // the label follows on the next tick.
    m_ui.Tick();
    Choose(0, 0);
    EXPECT_STREQ(voiceName.GetString(), "BRE");
    // The whole list is compared, so one choice must speak exactly once. The line is Bre's English
    // preview, on channel 0.
    EXPECT_EQ(m_bikeComp.said, std::vector<std::string>{"0 hello"});
    EXPECT_EQ(ActiveName(), "zadUIOptionBikeComputerDlg");
    dialog->Tick();
    args.Set("$name$", "Bre");
    EXPECT_STREQ(dialog->GetVoiceLabel()->text.c_str(),
                 Translation_ReplaceOnce(OptionsText("$current_bike_computer").c_str(), args).c_str());
}

TEST_F(UIMenuOptionsTest, DefaultsCheckFindsBothMenuKeys)
{
    // The word bind may be in capitals, and quotes, semicolons and "\r\n" make no difference. The
    // commands must match in full: unbind does not count, nor does a longer name such as
    // *menu_select_x. An empty text keeps neither key.
    const struct {
        const char* text;
        bool keeps;
    } cases[] = {
        {"bind enter \"*menu_select\"\nbind backspace \"*menu_back\"", true},
        {"bind enter *menu_select; bind backspace *menu_back", true},
        {"BIND enter \"*menu_select\"\r\nbind backspace \"*menu_back\"\r\n", true},
        {"bind enter \"*menu_select\"", false},
        {"unbind enter \"*menu_select\"\nbind backspace \"*menu_back\"", false},
        {"bind enter \"*menu_select_x\"\nbind backspace \"*menu_back\"", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OptionBindings_DefaultsKeepMenuKeys(c.text), c.keeps) << c.text;
    }
}

} // namespace
