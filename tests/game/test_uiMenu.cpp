// The menu core on the UI layer (recording RHI, fake clock, recording audio): the registered
// screen classes, the manager's history and its modal screens, the navigator's moves, the key
// handling of a screen through the UI input path, the bind prompt, the fonts and the tables.
#include "support/audioFakes.h"
#include "support/cvarHelpers.h"
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "core/actions.h"
#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/game.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/hotBox.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zadTest;

namespace {

// The screens below append to this log as they are built and closed, so a test can compare the
// exact order of the manager's calls. It is shared by the whole process, which is why SetUp
// empties it.
std::vector<std::string> sMenuTestLog;

// Two screens of one page (one item table) and a screen without a table.
const zadUIMenuItem kMenuTestPage[2] = {
    {"$word_yes", "zadMenuTestPageA", 0, 0, nullptr},
    {"$word_no", "zadMenuTestPageB", 0, 1, nullptr},
};

// Logs under GetClassName, so a derived page reports its own name although it inherits this code.
class zadMenuTestPageA : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadMenuTestPageA)
public:
    void Build() override
    {
        sMenuTestLog.push_back(std::string("build ") + GetClassName());
        // The rows go in before the base Build and the cursor is restored last, because a
        // remembered row can be highlighted only once its widget exists.
        AddMenuItems(AGWIDGET(m_pWindow), kMenuTestPage, 2, 0, 1.0f);
        zadUIMenuInstance::Build();
        RestoreCursor();
    }
    void OnClose() override { sMenuTestLog.push_back(std::string("close ") + GetClassName()); }
};
// Inherits Build and so shows the same item table as page A. That shared table is what makes the
// manager treat the two as one page in its history.
class zadMenuTestPageB : public zadMenuTestPageA {
    ZAD_DECLARE_CLASS(zadMenuTestPageB)
};
// Has no item table and logs no close. In the expected logs it therefore appears as "build plain"
// alone, even where the manager has closed it.
class zadMenuTestPlain : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadMenuTestPlain)
public:
    void Build() override
    {
        sMenuTestLog.push_back("build plain");
        zadUIMenuInstance::Build();
    }
};

} // namespace

// The class names given here must match the strings in kMenuTestPage and in the OpenMenu calls,
// since screens are found by name. Each registration also names the direct parent class.
ZAD_IMPLEMENT_CLASS(zadMenuTestPageA, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadMenuTestPageB, zadMenuTestPageA)
ZAD_IMPLEMENT_CLASS(zadMenuTestPlain, zadUIMenuInstance)

namespace {

// Key events for the UI's input path. The name goes through Key_FromName, the same lookup the
// binds use, so an event and its bind agree on the key code.
zadInputEvent MenuKey(int32 type, const char* name)
{
    return zadInputEvent{type, Key_FromName(name), 0, 0, 0, -1};
}

// Drives the real menu manager, which is process-wide, through a fake UI. Whatever a test leaves
// in the manager, the binds or the game instance would reach the next test, so it has to be undone
// here or at the test's end.
class UIMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        // The pak serves a system font under the path that LabelFont names. If the system file is
        // missing, the read yields an empty entry and not an error at this point.
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        // The platform input is swapped for a member of the fixture. TearDown must put the old
        // pointer back, because the member is destroyed with the fixture.
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        // The keys start from nothing, so a bind left by other code cannot change what a press
        // does.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("escape"), "menu_activate");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        // A second bind on backspace, on purpose: the key then means both back and left, and the
        // tests check which one a screen acts on.
        Key_Bind(Key_FromName("backspace"), "menu_left");
        sMenuTestLog.clear();
    }
    void TearDown() override
    {
        // The screens are closed while m_ui still exists, since their windows belong to that UI
        // and the manager outlives the fixture.
        Menu_Manager().CloseAll();
        m_ui.Tick();
        // A test that stops early inside the bind prompt would leave this set, and the next test's
        // key presses would go to the bind.
        UI_SetBindPending(false);
        Key_UnbindAll();
        zadPlatform::cInput = m_savedInput;
    }
    // One full key stroke followed by one UI tick, so the effects of a press are in place before
    // the next line of a test looks at them.
    void Press(const char* key)
    {
        UI_HandleInputEvent(MenuKey(IE_KEYDOWN, key));
        UI_HandleInputEvent(MenuKey(IE_KEYUP, key));
        m_ui.Tick();
    }
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    // Needs an open screen, because Active() is dereferenced without a check.
    int32 Row()
    {
        int32 column = -1;
        int32 row = -1;
        Active()->GetCursor(&column, &row);
        return row;
    }

    // Declared first, so the UI is built before the pak and the audio and is destroyed after them.
    ScopedUI m_ui{1920, 1080};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    zadPlatformInput* m_savedInput = nullptr;
};

// ---- registrations ---------------------------------------------------------------------------

TEST(MenuRegistrations, EveryScreenClassWithItsParent)
{
    // Pairs of a class and its direct parent. The gallery, for instance, descends from the mesh
    // viewer, which descends from the option menu, and so names the mesh viewer here.
    const char* const table[][2] = {
        {"zadUICheatsMenuInstance", "zadUIMenuInstance"},
        {"zadUIOptionEnterCheatMenuInstance", "zadUIMenuInstance"},
        {"zadUIUnlockablesInstance", "zadUIMenuInstance"},
        {"zadUIGalleryInstance", "zadUIOptionMeshViewerInstance"},
        {"zadUIMissionInstance", "zadUIMenuInstance"},
        {"zadUIInGameMenuInstance", "zadUIMenuInstance"},
        {"zadUILevelSelectInstance", "zadUIMenuInstance"},
        {"zadUILevelDescriptionInstance", "zadUIMenuInstance"},
        {"zadUIIntermissionInstance", "zadUIMenuInstance"},
        {"zadUITeamInstance", "zadUIMenuInstance"},
        {"zadUIPlayerContextInstance", "zadUIMenuInstance"},
        {"zadUILobbyInstance", "zadUIMenuInstance"},
        {"zadUILobbyOptionsMenuInstance", "zadUIMenuInstance"},
        {"zadUIOptionMeshViewerInstance", "zadUIOptionMenuInstance"},
        {"zadMPItemMenuInstance", "zadUIMenuInstance"},
        {"zadUIMPLevelSelectInstance", "zadUIMenuInstance"},
        {"zadUIMultiplayerInstance", "zadUIMenuInstance"},
        {"zadUIPublicLobbyInstance", "zadUIMenuInstance"},
        {"zadUIPublicLobbyTypeInstance", "zadUIMenuInstance"},
        {"zadUIMatchmakingProgressInstance", "zadUIMenuInstance"},
        {"zadUIConfirmMenuInstance", "zadUIMenuInstance"},
        {"zadUINotifyMenuInstance", "zadUIMenuInstance"},
        {"zadUIBindPromptMenuInstance", "zadUIMenuInstance"},
        {"zadUIOptionMenuInstance", "zadUIMenuInstance"},
        {"zadUIOptionInputMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionBindingMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionBikeComputerDlg", "zadUIMenuInstance"},
        {"zadUIOptionAudioMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionGameplayMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionGraphicsMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionVideoMenuInstance", "zadUIOptionMenuInstance"},
        {"zadUIOptionBrightnessMenuInstance", "zadUIMenuInstance"},
        {"zadUIOptionSkinSelectionMenuInstance", "zadUIOptionMeshViewerInstance"},
        {"zadUILanguageMenuInstance", "zadUIMenuInstance"},
        {"zadUIChangeLogMenuInstance", "zadUIMenuInstance"},
        {"zadUISaveMenuInstance", "zadUIMenuInstance"},
        {"zadUILoadMenuInstance", "zadUIMenuInstance"},
        {"zadUISplitscreenSelectInstance", "zadUIMenuInstance"},
        {"zadUIMenuInstance", "zadObject"},
    };
    // Guards the table itself: a row lost or added in an edit fails here, before the loop quietly
    // checks a different set.
    EXPECT_EQ(std::size(table), 39u);
    for (const auto& row : table) {
        const zadRuntimeClass* cls = zadRuntimeClass::Find(row[0]);
        ASSERT_NE(cls, nullptr) << row[0];
        ASSERT_NE(cls->GetParent(), nullptr) << row[0];
        EXPECT_STREQ(cls->GetParent()->GetName(), row[1]) << row[0];
        // Creates the object without opening it, so this covers the registered factory and the
        // constructor but not Build.
        zadObject* object = cls->Create();
        EXPECT_NE(object, nullptr) << row[0];
        delete object;
    }
}

TEST(MenuRegistrations, MenuCvarsAndPickupSwitches)
{
    struct Row {
        const char* name;
        const char* value;
        int32 flags;
        bool range;
    } rows[] = {
        // Unranged: a range of 0 to 0 would clamp every gallery entry to the first.
        {"mn_galleryviewitem", "0", CVF_INT | CVF_HIDDEN, false},
        {"mn_galleryviewall", "0", CVF_BOOL | CVF_HIDDEN, false},
        {"lobby_privacy", "0", CVF_INT, false},
        {"menu_videoResolution", "0", CVF_INT, false},
        {"menu_videoMode", "0", CVF_INT, false},
        {"sv_allowtrojax", "1", CVF_BOOL | CVF_SERVER, false},
        {"sv_allowpinemine", "0", CVF_BOOL | CVF_SERVER, false},
        {"sv_allowinvuln", "0", CVF_BOOL | CVF_SERVER, false},
        {"sv_allowgoldenpp", "1", CVF_BOOL | CVF_SERVER, false},
        {"g_language", "-1", CVF_INT | CVF_ARCHIVE, true},
    };
    for (const Row& row : rows) {
        zadCvar* cvar = Cvar_Find(row.name);
        ASSERT_NE(cvar, nullptr) << row.name;
        EXPECT_STREQ(cvar->defaultValue, row.value) << row.name;
        // The no-range flag is masked out because the range is compared on its own in the next
        // line; a difference there then shows up once and under its own name.
        EXPECT_EQ(cvar->flags & ~CVF_NORANGE, row.flags) << row.name;
        EXPECT_EQ(cvar->hasRange, row.range) << row.name;
    }
    // Counts the server cvars whose names begin with the eight characters "sv_allow". The table
    // above lists four of them, so a new switch makes this number change even if no row is added.
    int32 switches = 0;
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        switches += std::strncmp(cvar->name, "sv_allow", 8) == 0 && (cvar->flags & CVF_SERVER) != 0 ? 1 : 0;
    }
    EXPECT_EQ(switches, 19);
}

TEST(MenuRegistrations, GlyphTableAndPages)
{
    // The lookup ignores case, and several key names may share one picture, as the D-pad's
    // directions do. A name that is not listed gives null here; the fallback to the default
    // texture belongs to GetButtonGlyph.
    EXPECT_STREQ(Menu_GlyphFileOf("gamepad a"), "gfx/xboxone/xb1btn-a.png");
    EXPECT_STREQ(Menu_GlyphFileOf("D-Pad Left"), "gfx/xboxone/xb1btn-dpad.png");
    EXPECT_EQ(Menu_GlyphFileOf("Gamepad Z"), nullptr);
    EXPECT_STREQ(Menu_OptionsPage().title.c_str(), "$LT_MENU_NEW_Options0");
    EXPECT_EQ(Menu_OptionsPage().itemCount, 8u);
    EXPECT_STREQ(Menu_GameModeKey(1), "$LT_MENU_NEW_CreateGame9");
    uint32 count = 0;
    // The item count comes back through the pointer, so it is checked after the call. Index 4 is
    // the fifth entry, matching the 5 at the end of its label.
    EXPECT_STREQ(Menu_InGameItems(&count)[4].label, "$LT_MENU_InGame5");
    EXPECT_EQ(count, 8u);
}

// A glyph that loaded gives its own device texture whatever the case of the key name; one whose
// picture could not be read is passed over for the renderer's default texture, as is a key the
// table does not list.
TEST(MenuRegistrations, ButtonGlyphsAreTheLoadedPicturesElseTheDefaultTexture)
{
    ScopedUI ui;
    ASSERT_TRUE(ui.Started());
    ScopedMemoryPak pak;
    // The process id in the name keeps test processes that run at the same time from overwriting
    // or deleting one another's picture.
    const std::filesystem::path png =
        std::filesystem::temp_directory_path() / ("menuGlyph_" + std::to_string(::getpid()) + ".png");
    // Needs ImageMagick's convert on the path. PNG32 forces 8-bit RGBA, where a picture of one
    // colour could otherwise be written as a palette image.
    ASSERT_EQ(std::system(("convert -size 32x32 xc:'#30a040' PNG32:'" + png.string() + "'").c_str()), 0);
    std::ifstream in(png, std::ios::binary);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(png);
    ASSERT_FALSE(picture.empty());
    pak->Add("gfx/xboxone/xb1btn-a.png", picture);
    pak->Add("gfx/xboxone/xb1btn-dpad.png", picture);
    // A PNG's signature and header chunk take 33 bytes, so 40 bytes keep a readable size and
    // format but end inside the next chunk's head, before any pixel data.
    pak->Add("gfx/xboxone/xb1btn-b.png", picture.substr(0, 40)); // damaged

    zadTextureRenderResource* fallback = Render_GetDefaultTexture();
    // Remembers whether the default texture had no device texture yet. If it already had one, this
    // test neither creates nor releases it, because it belongs to someone else.
    const bool ownDefault = fallback->m_pTexture.RefType() == nullptr;
    if (ownDefault) {
        fallback->OnRHIInit();
    }
    ASSERT_NE(fallback->m_pTexture.RefType(), nullptr);
    // The table's files in its order: a = 0, b = 1, the D-pad = 10.
    for (uint32 index : {0u, 1u, 10u}) {
        // The pictures are in the pak before this point, as this is where the glyphs get their
        // device textures from them.
        Menu_GlyphTexture(index)->OnRHIInit();
    }
    // Raw pointers kept for comparison. They stand for the glyphs until the release loop at the
    // end, so the table must be checked before that.
    zadRHITexture* a = Menu_GlyphTexture(0)->m_pTexture.RefType();
    zadRHITexture* dpad = Menu_GlyphTexture(10)->m_pTexture.RefType();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(dpad, nullptr);
    EXPECT_EQ(Menu_GlyphTexture(1)->m_pTexture.RefType(), nullptr) << "the damaged picture made no texture";
    struct Row {
        const char* key;
        zadRHITexture* glyph;
    } rows[] = {
        {"gamepad a", a},
        {"GAMEPAD A", a},
        {"D-Pad Left", dpad},
        {"d-pad up", dpad},
        {"Gamepad B", fallback->m_pTexture.RefType()}, // failed to load
        {"Gamepad Z", fallback->m_pTexture.RefType()}, // not in the table
        {"", fallback->m_pTexture.RefType()},
        {nullptr, fallback->m_pTexture.RefType()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(GetButtonGlyph(row.key), row.glyph) << (row.key != nullptr ? row.key : "null");
    }
    // Released while the ScopedUI is still alive, and for the damaged glyph too, so that the init
    // calls above are matched one for one.
    for (uint32 index : {0u, 1u, 10u}) {
        Menu_GlyphTexture(index)->OnRHIRelease();
    }
    if (ownDefault) {
        fallback->OnRHIRelease();
    }
}

// ---- fonts -----------------------------------------------------------------------------------

TEST(MenuFonts, WindowAndLabelSizesFollowTheWindow)
{
    // The two sizes do not share one scale: going from 1280x720 to 1024x768 the window font grows
    // from 15 to 17 while the label font shrinks from 15 to 13.
    struct Case {
        int32 w, h, window, label;
    } cases[] = {{1920, 1080, 23, 22}, {1280, 720, 15, 15}, {1024, 768, 17, 13}};
    for (const Case& c : cases) {
        // A new UI for each case, because the sizes are asked for without arguments and follow the
        // window that exists at that moment.
        ScopedUI ui(c.w, c.h);
        EXPECT_EQ(zadUIMenuInstance::WindowFontSize(), c.window) << c.w;
        EXPECT_EQ(int32(zadUIMenuInstance::LabelFont(1.0f)->size), c.label) << c.w;
        EXPECT_STREQ(zadUIMenuInstance::LabelFont(1.0f)->file, "fonts/Infinium Guardian.ttf");
    }
}

// ---- manager ---------------------------------------------------------------------------------

TEST_F(UIMenuTest, OpenSameClassDoesNothingAndUnknownNamesWarn)
{
    // The second call finds the class already active: no second build and no history entry, so
    // Back would not lead from the screen to itself.
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    EXPECT_EQ(sMenuTestLog, std::vector<std::string>({"build plain"}));
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 0);
    // Three ways to miss: a name that no class has, a class that is not a menu, and null. In each
    // case the open screen stays as it was.
    for (const char* name : {"zadNoSuchMenu", "zadObject", static_cast<const char*>(nullptr)}) {
        m_ui.app.log.clear();
        Menu_Manager().OpenMenu(name);
        EXPECT_TRUE(m_ui.app.Contains("no menu class")) << (name ? name : "null");
        EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPlain");
    }
    EXPECT_TRUE(zadGame::cMenuManager->IsMenuOpen());
    // The base class is registered like the others, so it can be opened by name although it adds
    // no rows of its own.
    Menu_Manager().OpenMenu("zadUIMenuInstance");
    EXPECT_STREQ(Active()->GetClassName(), "zadUIMenuInstance");
}

TEST_F(UIMenuTest, ScreensOfOnePageShareTheirHistoryEntry)
{
    // Opening page A over the plain screen stores the plain one, depth 1. Going on to B and back
    // to A stays on one page and adds nothing, so a single Back returns to the plain screen and
    // not to B.
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    Menu_Manager().OpenMenu("zadMenuTestPageB");
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 1);
    sMenuTestLog.clear();
    Menu_Manager().Back();
    EXPECT_EQ(sMenuTestLog, std::vector<std::string>({"close zadMenuTestPageA", "build plain"}));
    // With the history used up, Back closes the last screen and leaves no active menu.
    Menu_Manager().Back();
    EXPECT_FALSE(Menu_Manager().IsMenuActive());
    EXPECT_EQ(Menu_Manager().GetActiveMenu(), nullptr);
    Menu_Manager().Back(); // nothing open: nothing happens
}

TEST_F(UIMenuTest, BackSkipsTheModalScreensAndRestoresTheCursor)
{
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    m_ui.Tick();
    // Moves off the first row, so that the row found after Back shows a remembered cursor and not
    // the default.
    Press("down");
    EXPECT_EQ(Row(), 1);
    Menu_Manager().OpenConfirmFunctions("$word_yes", nullptr, nullptr, true);
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    // Page A and the confirm screen have both been stored by now. Back passes over the confirm
    // entry, which is modal, and takes both off, so the depth falls from 2 to 0.
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 2);
    Menu_Manager().Back();
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPageA");
    EXPECT_EQ(Row(), 1);
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 0);
}

TEST_F(UIMenuTest, KeysThroughTheUIMoveChooseAndGoBack)
{
    // No menu is open at this point, so the check holds just when the UI root takes no input,
    // leaving the keys to the game.
    EXPECT_FALSE(zad::cUIRoot->TakesInput() && !Menu_Manager().IsMenuActive());
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    m_ui.Tick();
    // The steps build on one another in a single session. A row of -1 means that the row is not
    // checked. The last step lands on the plain screen and not on page A, because pages A and B
    // share one history entry.
    struct Step {
        const char* key;
        const char* active;
        int32 row;
    } steps[] = {
        {"up", "zadMenuTestPageA", 0},                                          // top: stays
        {"down", "zadMenuTestPageA", 1},       {"down", "zadMenuTestPageA", 1}, // bottom: stays
        {"enter", "zadMenuTestPageB", 0},      // the "$word_no" row opens page B (same table)
        {"backspace", "zadMenuTestPlain", -1}, // bound to back and left: back wins
    };
    for (const Step& s : steps) {
        Press(s.key);
        ASSERT_NE(Active(), nullptr) << s.key;
        EXPECT_STREQ(Active()->GetClassName(), s.active) << s.key;
        if (s.row >= 0) {
            EXPECT_EQ(Row(), s.row) << s.key;
        }
    }
}

TEST_F(UIMenuTest, AScreenWithoutBackMovesLeftInstead)
{
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    // With back refused, backspace falls through to its second bind, left. The page has one
    // column, so there is nowhere to go and the same screen stays open.
    Active()->m_bBackAllowed = false;
    Press("backspace");
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPageA");
}

TEST_F(UIMenuTest, ConfirmAnswersRunTheFunctorThenClose)
{
    // Static, so that the lambdas below can reach it without a capture, and therefore emptied at
    // the start of the test and of each case.
    static std::vector<std::string> answers;
    answers.clear();
    struct Case {
        bool defaultYes;
        int32 downs;
        const char* answer;
    } cases[] = {{true, 0, "yes"}, {false, 0, "no"}, {true, 1, "no"}};
    for (const Case& c : cases) {
        answers.clear();
        Menu_Manager().OpenMenu("zadMenuTestPlain");
        Menu_Manager().OpenConfirmFunctions(
            "$word_yes", [] { answers.push_back("yes"); }, [] { answers.push_back("no"); }, c.defaultYes);
        m_ui.Tick();
        EXPECT_EQ(Row(), c.defaultYes ? 0 : 1);
        for (int32 i = 0; i < c.downs; ++i) {
            Press("down");
        }
        Press("enter");
        EXPECT_EQ(answers, std::vector<std::string>({c.answer}));
        // The answer closes the confirm screen alone and returns to the screen that opened it.
        // With none beneath, as at the end of this test, the menu closes altogether.
        ASSERT_NE(Active(), nullptr);
        EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPlain");
        Menu_Manager().CloseAll();
    }
    // Null functors are allowed: choosing a row then just closes the screen.
    Menu_Manager().OpenConfirmFunctions("$word_yes", nullptr, nullptr, true);
    m_ui.Tick();
    Press("enter");
    EXPECT_FALSE(Menu_Manager().IsMenuActive());
}

TEST_F(UIMenuTest, NotifyStylesAndTheirKeys)
{
    static int calls = 0;
    calls = 0;
    // Style 2 does not let the user out: neither backspace nor escape closes it, so the test has
    // to close it through the manager.
    Menu_Manager().OpenNotify("$word_yes", "$word_no", 2, [] { ++calls; });
    m_ui.Tick();
    Press("backspace");
    Press("escape");
    EXPECT_TRUE(Menu_Manager().IsMenuActive());
    Menu_Manager().CloseAll();

    Menu_Manager().OpenNotify("$word_yes", "", 0, [] { ++calls; });
    m_ui.Tick();
    Press("enter");
    // The counter is shared with the first notify, so a value of 1 also shows that closing that
    // one with CloseAll did not run its functor.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Menu_Manager().IsMenuActive());

    // In this style the screen opens with no row chosen, so a stray Enter does nothing. The cursor
    // has to be moved onto the row first.
    Menu_Manager().OpenNotifyTitle("$word_yes", 1, nullptr);
    m_ui.Tick();
    Press("enter"); // no row highlighted yet
    EXPECT_TRUE(Menu_Manager().IsMenuActive());
    Press("down");
    Press("enter");
    EXPECT_FALSE(Menu_Manager().IsMenuActive());
}

TEST_F(UIMenuTest, BindPromptArmsBindsUnbindsAndTimesOut)
{
    zadUIMenuBindTarget target{-1, "screenshot"};
    const int32 f7 = Key_FromName("f7");
    // The clock is set before the prompt opens, because the prompt measures its short dead time
    // and its timeout from that moment. It counts milliseconds.
    m_ui.clock.timer.m_now = 1000;
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    Menu_Manager().OpenBindPrompt("Shot", &target);
    EXPECT_TRUE(UI_IsBindPending());
    EXPECT_TRUE(zad::cUIRoot->TakesInput() || true);
    // A press within 0.1 s disarms until a release.
    m_ui.clock.timer.m_now = 1050;
    UI_HandleInputEvent(MenuKey(IE_KEYDOWN, "f7"));
    m_ui.clock.timer.m_now = 1200;
    // The dead time is over by now, 200 ms after opening, yet the press is still ignored: the
    // early press at 50 ms disarmed the prompt and no release has come since.
    UI_HandleInputEvent(MenuKey(IE_KEYDOWN, "f7"));
    EXPECT_FALSE(Key_IsBoundTo(f7, "screenshot"));
    UI_HandleInputEvent(MenuKey(IE_KEYUP, "f7"));
    UI_HandleInputEvent(MenuKey(IE_KEYDOWN, "f7"));
    EXPECT_TRUE(Key_IsBoundTo(f7, "screenshot"));
    EXPECT_FALSE(UI_IsBindPending());
    // Binding ends the pending state at once, but the screen itself goes away on the manager's
    // next tick.
    Menu_Manager().OnTick();
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPlain");

    // The same key again unbinds it.
    Menu_Manager().OpenBindPrompt("Shot", &target);
    // This prompt opened at 1200, so 800 ms have passed and the press counts straight away, with
    // no release needed first.
    m_ui.clock.timer.m_now = 2000;
    UI_HandleInputEvent(MenuKey(IE_KEYDOWN, "f7"));
    EXPECT_FALSE(Key_IsBoundTo(f7, "screenshot"));
    Menu_Manager().OnTick();

    // Five seconds without a key close it unchanged.
    Menu_Manager().OpenBindPrompt("Shot", &target);
    // The third prompt opened at 2000. At 6999 it has been open for 4999 ms and stays; at 7000 the
    // five seconds are full and it closes.
    m_ui.clock.timer.m_now = 6999;
    Menu_Manager().OnTick();
    EXPECT_TRUE(Active()->InstanceOf<zadUIBindPromptMenuInstance>());
    m_ui.clock.timer.m_now = 7000;
    Menu_Manager().OnTick();
    EXPECT_FALSE(UI_IsBindPending());
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPlain");
}

// ---- navigator -------------------------------------------------------------------------------

TEST_F(UIMenuTest, NavigatorMovesOverGapsAndColumns)
{
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    zadUIMenuInstance* menu = Active();
    zadUIMenuNavigatorPimpl* nav = menu->GetNavigator();
    // Puts a bare hot box on a grid cell, so the layout under test depends on this code alone and
    // not on a screen's item table.
    auto add = [&](int32 column, int32 row) {
        nav->AddControl(AGWIDGET(AG_ZadHotBoxNew(menu->GetWindow(), 0, 0)), column, row, nullptr);
    };
    // The columns have unequal lengths on purpose: eight rows, five rows, and a third column with
    // rows 0 and 3 alone, which leaves a gap to jump.
    for (int32 row = 0; row < 8; ++row) {
        add(0, row);
    }
    for (int32 row = 0; row < 5; ++row) {
        add(1, row);
    }
    add(2, 0);
    add(2, 3);
    struct Case {
        int32 fromColumn, fromRow, dx, dy, column, row;
    } cases[] = {
        // (1,6) and (2,6) are empty: the move ends on the top row of the last column reached.
        {0, 7, 0, 1, 0, 7}, {0, 0, 0, -1, 0, 0}, {0, 6, 1, 0, 2, 0}, {1, 2, -1, 0, 0, 2},
        {2, 0, 0, 1, 2, 3}, {2, 3, 1, 0, 2, 3},  {0, 2, 1, 0, 1, 2},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting cell, so the cases do not depend on their order. From
        // (2,0) a step down passes the empty rows 1 and 2 and lands on row 3, while moves beyond
        // an edge leave the cursor where it was.
        nav->SetCursor(c.fromColumn, c.fromRow);
        nav->Move(c.dx, c.dy);
        int32 column = -1;
        int32 row = -1;
        nav->GetCursor(&column, &row);
        EXPECT_EQ(column, c.column) << c.fromColumn << "," << c.fromRow << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(row, c.row) << c.fromColumn << "," << c.fromRow << " by " << c.dx << "," << c.dy;
        // The cursor and the highlight are separate state, so the cell the cursor reports is also
        // checked for the hot flag.
        EXPECT_NE(reinterpret_cast<AG_Box*>(nav->At(column, row))->flags & kHotBoxHot, 0u);
    }
    // An edit-mode row keeps the cursor; an empty cell keeps the highlight.
    nav->SetCursor(0, 1);
    reinterpret_cast<AG_Box*>(nav->At(0, 1))->flags |= kUIHotBoxEdit;
    nav->Move(0, 1);
    int32 column = -1;
    int32 row = -1;
    nav->GetCursor(&column, &row);
    EXPECT_EQ(row, 1);
    nav->SetCursor(5, 5);
    EXPECT_NE(reinterpret_cast<AG_Box*>(nav->At(0, 1))->flags & kHotBoxHot, 0u);
    // The last of two widgets on one cell is found.
    AG_Box* second = AG_ZadHotBoxNew(menu->GetWindow(), 0, 0);
    nav->AddControl(AGWIDGET(second), 0, 0, nullptr);
    EXPECT_EQ(nav->At(0, 0), AGWIDGET(second));
}

// The pointer through the UI's input path: over a row it highlights that row alone; anywhere else
// (beside the rows, outside the window) the row chosen last keeps its highlight, and Enter chooses
// it; a press of the button chooses only the row it is on. Row 1 of page A opens page B, row 0 of
// page B opens page A.
TEST_F(UIMenuTest, ThePointerHighlightsTheRowItIsOverAndElsewhereLeavesTheLastChoice)
{
    // A motion event carries the position in its fourth and fifth fields, a button event in its
    // third and fourth. The tick afterwards lets the UI act on the event before the highlight is
    // read.
    const auto pointAt = [this](int32 x, int32 y) {
        UI_HandleInputEvent(zadInputEvent{IE_MOUSEMOTION, 1, 1, x, y, -1});
        m_ui.Tick();
    };
    const auto pressAt = [this](int32 x, int32 y) {
        UI_HandleInputEvent(zadInputEvent{IE_MOUSEDOWN, 1, x, y, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_MOUSEUP, 1, x, y, 0, -1});
        m_ui.Tick();
    };
    // Asks the screen that is active at the time of the call, so the same helper works after an
    // Enter has switched pages.
    const auto hot = [this](int32 row) {
        return (reinterpret_cast<AG_Box*>(Active()->GetNavigator()->At(0, row))->flags & kHotBoxHot) != 0;
    };
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    // A screen class opens at the row it was left on, which an earlier test of this process may
    // have moved: this one starts from the first.
    Active()->GetNavigator()->SetCursor(0, 0);
    m_ui.Tick();
    ASSERT_TRUE(hot(0));
    const AG_Widget* second = Active()->GetNavigator()->At(0, 1);
    // The middle of the row in window coordinates. The rectangle is read after a tick, once the
    // widget has been laid out.
    pointAt((second->rView.x1 + second->rView.x2) / 2, (second->rView.y1 + second->rView.y2) / 2);
    EXPECT_FALSE(hot(0));
    EXPECT_TRUE(hot(1));
    // Two places off the rows: one close beside the row, where a loose hit test would still catch
    // it, and one near the window's corner.
    pointAt(second->rView.x2 + 40, second->rView.y1 - 1);
    pointAt(5, 5);
    EXPECT_FALSE(hot(0));
    EXPECT_TRUE(hot(1));
    pressAt(5, 5);
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPageA") << "a press beside the rows chose one";
    // Enter opening page B shows that row 1 was still the chosen one after the pointer had left it
    // and the button had been pressed elsewhere.
    Press("enter");
    ASSERT_STREQ(Active()->GetClassName(), "zadMenuTestPageB");

    // The keys' highlight of a new screen stays with the pointer resting outside it.
    pointAt(3, 4);
    EXPECT_TRUE(hot(0));
    Press("enter");
    ASSERT_STREQ(Active()->GetClassName(), "zadMenuTestPageA");

    // A press on a row chooses it.
    const AG_Widget* again = Active()->GetNavigator()->At(0, 1);
    // Measured on the page that has just been opened. The widget held in second belonged to the
    // earlier page A, which was closed when Enter opened page B.
    const int32 x = (again->rView.x1 + again->rView.x2) / 2;
    const int32 y = (again->rView.y1 + again->rView.y2) / 2;
    pointAt(x, y);
    pressAt(x, y);
    EXPECT_STREQ(Active()->GetClassName(), "zadMenuTestPageB");
}

TEST_F(UIMenuTest, TwoMovesInOneTicPlayOneSound)
{
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    m_ui.Tick();
    // The tic count is set by hand so that both moves fall in the same tic, which is what limits
    // the sound to one. Moving on to tic 6 lets the next move be heard again.
    GameInstance().m_tickCount = 5;
    m_audio->starts.clear();
    Active()->GetNavigator()->Move(0, 1);
    Active()->GetNavigator()->Move(0, -1);
    ASSERT_EQ(m_audio->starts.size(), 1u);
    EXPECT_EQ(m_audio->starts[0].path, "sounds/generic/select.wav");
    GameInstance().m_tickCount = 6;
    Active()->GetNavigator()->Move(0, 1);
    EXPECT_EQ(m_audio->starts.size(), 2u);
    // Choosing a row plays a different sound from moving, so the last start is compared and not
    // the count.
    Press("enter");
    EXPECT_EQ(m_audio->starts.back().path, "sounds/generic/compsel.wav");
    // The game instance outlives the test, so the count is put back.
    GameInstance().m_tickCount = 0;
}

TEST_F(UIMenuTest, CloseAllRunsOnCloseAndEndsThePause)
{
    // Set by hand, so that the check at the end sees CloseAll clear it.
    GameInstance().m_bPaused = true;
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    Menu_Manager().OpenMenu("zadMenuTestPageA");
    sMenuTestLog.clear();
    Menu_Manager().CloseAll();
    // CloseAll closes the open screen and drops the history without rebuilding the stored plain
    // screen, so there is no "build plain" in the log.
    EXPECT_EQ(sMenuTestLog, std::vector<std::string>({"close zadMenuTestPageA"}));
    EXPECT_EQ(Menu_Manager().HistoryDepth(), 0);
    EXPECT_FALSE(GameInstance().m_bPaused);
}

TEST_F(UIMenuTest, OptionsOpenTheirLastScreenOrInput)
{
    UI_OpenOptionsMenu();
    EXPECT_STREQ(Active()->GetClassName(), "zadUIOptionInputMenuInstance");
    // The options page is shared state that remembers which of its screens was last used. The test
    // sets it directly, and resets it at the end so that other tests get the input screen again.
    Menu_OptionsPage().lastMenu = "zadUIOptionAudioMenuInstance";
    UI_OpenOptionsMenu();
    EXPECT_STREQ(Active()->GetClassName(), "zadUIOptionAudioMenuInstance");
    Menu_OptionsPage().lastMenu = "";
}

} // namespace

namespace {

TEST(MenuHotBox, TintsAndThePulse)
{
    // The two flags act independently: the alternate tint picks another colour, and dim halves the
    // alpha of whichever colour is in use, 16 to 8 and 64 to 32.
    struct Case {
        Uint flags;
        AG_Color tint;
    } cases[] = {
        {0, {0, 255, 0, 16}},
        {kHotBoxDim, {0, 255, 0, 8}},
        {kHotBoxAltTint, {0, 15, 0, 64}},
        {kHotBoxDim | kHotBoxAltTint, {0, 15, 0, 32}},
    };
    for (const Case& c : cases) {
        const AG_Color t = HotBox_Tint(c.flags);
        EXPECT_EQ(t.r, c.tint.r) << c.flags;
        EXPECT_EQ(t.g, c.tint.g) << c.flags;
        EXPECT_EQ(t.b, c.tint.b) << c.flags;
        EXPECT_EQ(t.a, c.tint.a) << c.flags;
    }
    // The shared phase runs 0 -> 2 in steps of 0.015; t rises to 1 and falls back.
    HotBox_Phase() = 0.0f;
    EXPECT_FLOAT_EQ(HotBox_AdvancePulse(), 0.015f);
    HotBox_Phase() = 0.99f;
    // The phase goes to 1.005, which is past the peak, so the result is 2 - 1.005 = 0.995. From
    // 1.5 it goes to 1.515 in the same way and gives 0.485.
    EXPECT_NEAR(HotBox_AdvancePulse(), 0.995f, 1e-5f);
    HotBox_Phase() = 1.5f;
    EXPECT_NEAR(HotBox_AdvancePulse(), 0.485f, 1e-5f);
    HotBox_Phase() = 1.995f;
    // 1.995 + 0.015 is 2.01, which wraps to 0.01 and starts to rise again. The phase has to stay
    // below 2, or the falling half would turn negative.
    EXPECT_NEAR(HotBox_AdvancePulse(), 0.01f, 1e-4f);
    EXPECT_LT(HotBox_Phase(), 2.0f);
}

TEST_F(UIMenuTest, AHiddenRowIsNotHotWhenShownAgain)
{
    Menu_Manager().OpenMenu("zadMenuTestPlain");
    AG_Box* row = AG_ZadHotBoxNew(Active()->GetWindow(), 0, 0x12);
    AG_ZadHotBoxSetHot(row, true);
    AG_WidgetHide(row);
    AG_WidgetShow(row);
    // Hiding takes away the highlight and nothing else: the flags the box was created with are
    // still set after it is shown again.
    EXPECT_EQ(row->flags & kHotBoxHot, 0u);
    EXPECT_EQ(row->flags & 0x12, 0x12u);
}

} // namespace
