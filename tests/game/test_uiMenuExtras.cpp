// The save, load and split-screen screens, the cheat screens and the unlockables on the UI layer
// (recording RHI): a recording save manager that answers each check code, a profile whose
// statistics the test sets, and small skin, level and enemy tables.
#include "support/audioFakes.h"
#include "support/memoryPak.h"
#include "support/uiHelpers.h"

#include "audio/audio.h"
#include "core/actions.h"
#include "core/cvar.h"
#include "game/corvathCheats.h"
#include "game/corvathProfile.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuScreens.h"
#include "game/player/playerCmd.h"
#include "game/saveManager.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "ui/uiCheckbox.h"
#include "ui/uiControlMap.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// Drives the menu screens with key events and menu tics, then checks label texts, the active
// screen's name and the calls that reached the fakes. The fixture puts its own save manager,
// profile, music and voice player behind the game's global pointers and takes them out again
// afterwards. The recording fakes share this one log, which outlives a single test, so SetUp
// empties it and tests empty it again just before the step they examine. A key press acts at once,
// while a confirmed overwrite or a failed delete waits for the next menu tic. The pilot rating
// test uses neither fixture nor UI.
std::vector<std::string> sExtrasLog;

// Matches a whole entry, so "StartLoad 3" is not found in "StartLoad 30". Neither order nor
// repeats matter here; tests that care about those compare the entire log with an expected vector.
bool ExtrasLogged(const std::string& text)
{
    return std::find(sExtrasLog.begin(), sExtrasLog.end(), text) != sExtrasLog.end();
}

// Slots whose check code, existence and description the test sets; every call the menus make
// that changes something is logged.
class ExtrasSaveManager : public zadSaveManagerLocal {
public:
    // A slot missing from the map answers SAVECHECK_READ_ERROR, the same as a default Slot, and
    // the first test expects such slots to read "Empty Slot".
    struct Slot {
        int32 code = SAVECHECK_READ_ERROR;
        std::string description;
    };
    // Membership is checked before indexing because operator[] on a map would add the slot it is
    // asked about. Code 1 counts as not existing even when the slot is in the map, so a test can
    // set up an empty slot explicitly.
    int32 SaveExists(int32 slot) override { return slots.count(slot) != 0 && slots[slot].code != 1 ? 1 : 0; }
    int32 CheckSave(int32 slot) override { return slots.count(slot) != 0 ? slots[slot].code : SAVECHECK_READ_ERROR; }
    // Hands out the text exactly as stored, line feed included, and whatever the check code is.
    // Choosing between this text and an error text, and turning the line feed into a blank, is
    // therefore left to the menu under test.
    zadStr GetSlotDescription(int32 slot) override
    {
        return zadStr(slots.count(slot) != 0 ? slots[slot].description.c_str() : "Empty Slot");
    }
    // The call is logged before the result is decided, so a refused save still leaves its
    // "SaveSlot" entry. A test of a refusal has to look at the notice, not at the log.
    bool SaveSlot(int32 slot) override
    {
        sExtrasLog.push_back("SaveSlot " + std::to_string(slot));
        return saveWorks;
    }
    // The slot stays in the map after a delete that reports success. The delete test relies on
    // this: it deletes slot 15 once, then asks for it again with deleteWorks off without setting
    // it up a second time.
    bool DeleteSave(int32 slot) override
    {
        sExtrasLog.push_back("DeleteSave " + std::to_string(slot));
        return deleteWorks;
    }
    // Nothing is loaded here. If the menus are closed after this call, the menu code closed them
    // and not a side effect of loading.
    void StartLoad(int32 slot) override { sExtrasLog.push_back("StartLoad " + std::to_string(slot)); }
    void StartQuickLoad() override { sExtrasLog.push_back("StartQuickLoad"); }

    // Keyed by slot number: the save list uses 0 to 15, and -1 is the quick save.
    std::map<int32, Slot> slots;
    bool saveWorks = true;
    bool deleteWorks = true;
};

class ExtrasProfile : public zadCorvathProfile {
public:
    // An unset statistic reads 0, which stands for nothing unlocked and nothing killed. Using find
    // keeps a mere query from adding keys to the map the test has filled.
    int32 GetStatInt(const char* key) override
    {
        auto it = stats.find(key);
        return it != stats.end() ? it->second : 0;
    }
    // Takes the answer straight from the level table instead of the statistics, so with
    // kExtrasLevels only level 0 is unlocked. A null level counts as locked.
    bool IsLevelUnlocked(const zadMapInfo* level) override { return level != nullptr && level->bUnlocked; }
    // Locked levels get the same results as unlocked ones, which lets the count test show that
    // locked levels are summed too. With three levels the sums are 3 of 6 gold, 6 of 9 crystals
    // and 9 of 12 secrets, three different labels, so a mixed-up pair would be noticed.
    void GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals, int32& totalCrystals,
                        int32& secrets, int32& totalSecrets) override
    {
        // Every level: 1 of 2 gold, 2 of 3 crystals, 3 of 4 secrets.
        gold = 1;
        totalGold = 2;
        crystals = 2;
        totalCrystals = 3;
        secrets = 3;
        totalSecrets = 4;
        (void)level;
    }
    std::map<std::string, int32> stats;
};

// Logging Resume makes the end of a single-player pause visible, because the paused flag alone
// ends up false with either set of game mode flags.
class ExtrasMusic : public zadMusic {
public:
    void Resume() override { sExtrasLog.push_back("Music::Resume"); }
};

// A plain function, as the voice line player is installed as a function pointer and has no object
// to keep state in. That is why it writes to the file-level log, for example "Voice vb 6".
void ExtrasVoice(const char* prefix, int32 line)
{
    sExtrasLog.push_back("Voice " + std::string(prefix) + " " + std::to_string(line));
}

// Called for the widgets of a window by AG_WidgetForEach, with arg pointing to the result vector.
// The class test has to come before the cast, since the walk also meets widgets that are not
// labels. Texts are copied, so the result stays valid after the window is gone.
void ExtrasCollectLabels(AG_Widget* w, void* arg)
{
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<ag_zad_label*>(w)->text.c_str());
    }
}

// Skin_C has statID -1 and so is left out of the pilot count: three skins give a total of 2.
// Skin_B's statID 1 is what the key "stat.skin_1" refers to.
const char* const kExtrasSkins = "Skin_A { statID 0 prettyName \"A\" voicePrefix va }\n"
                                 "Skin_B { statID 1 prettyName \"B\" voicePrefix vb }\n"
                                 "Skin_C { statID -1 prettyName \"C\" voicePrefix vc }\n";
// Levels 1 and 2 leave out bUnlocked and are expected to count as locked, giving 1 of 3.
const char* const kExtrasLevels = "SP_Level 0 { filename l0 bUnlocked 1 }\n"
                                  "SP_Level 1 { filename l1 }\n"
                                  "SP_Level 2 { filename l2 }\n";
// Two enemies share gallery entry 4; one has none; enemy 9 has power level 0.
const char* const kExtrasEnemies = "Enemy 1 { galleryID 4 displayName \"One\" }\n"
                                   "Enemy 2 { galleryID 4 displayName \"Two\" }\n"
                                   "Enemy 3 { galleryID -1 displayName \"Hidden\" }\n"
                                   "Enemy 9 { galleryID 2 displayName \"Nine\" powerLevel 0 }\n";

class UIMenuExtrasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        // The old pointer is kept before each swap so that TearDown can put it back. The fakes are
        // members of the fixture, and a global left pointing at one would dangle once the test
        // object is destroyed.
        m_savedInput = zadPlatform::cInput;
        zadPlatform::cInput = &m_input;
        m_savedSaves = zadGame::cSaveManager;
        zadGame::cSaveManager = &m_saves;
        m_savedProfile = zadGame::cProfile;
        zadGame::cProfile = &m_profile;
        m_savedMusic = zad::cMusic;
        zad::cMusic = &m_music;
        m_savedVoice = CheatMenu_SetVoiceLinePlayer(&ExtrasVoice);

        zadMapInfoDefinition& levels = zadMapInfoDefinition::Instance();
        // The definition tables are singletons shared by the whole test program. Clearing them
        // first keeps entries of another test out of the counts, and ApplyBlocks must follow the
        // reading because it turns the raw blocks into level entries.
        levels.Clear();
        Defs_ReadBlocksFromText(levels.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", kExtrasLevels);
        levels.ApplyBlocks();
        zadDefFile skins;
        Defs_ParseText("defs/playerSkins.txt", kExtrasSkins, skins);
        zadCorvathPlayerSkinDefinition::Instance().Clear();
        zadCorvathPlayerSkinDefinition::Instance().ReadDefinitions(skins);
        zadDefBlockTable enemies;
        Defs_ReadBlocksFromText(enemies, "Enemy", "defs/enemies.txt", kExtrasEnemies);
        zadEnemyInfoDefinition::Instance().Clear();
        zadEnemyInfoDefinition::Instance().ApplyBlocks(enemies);

        // Starting from no bindings means that only the commands named here can move through the
        // menus. Press depends on them: without the "enter" binding, for instance, Choose would
        // highlight a row and never activate it.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("escape"), "*menu_back");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        Key_Bind(Key_FromName("delete"), "menu_delete");
        sExtrasLog.clear();
        // This flag is global and is acted on by a list's tic. Left set by an earlier test, it
        // would raise a delete error notice in a test that deletes nothing.
        g_saveMenuDeleteFailed = false;
        GameInstance().m_bPaused = false;
        // The mask has bits 0 to 17 set, so the entered state of cheats 0 to 17 is cleared. That
        // state is global and would otherwise carry over between tests.
        Cheat_ClearEnteredMask(0x3ffff);
    }
    void TearDown() override
    {
        // The menus are closed, and the UI ticked once to let that take effect, while the fakes
        // are still installed. Doing this after the pointers are restored would let closing menus
        // reach the real save manager or profile.
        Menu_Manager().CloseAll();
        m_ui.Tick();
        Key_UnbindAll();
        Cheat_ClearEnteredMask(0x3ffff);
        // Drops the game mode that the pause test handed over; the other tests set none.
        GameInstance().m_pGameMode.Reset(nullptr);
        GameInstance().m_bPaused = false;
        GameInstance().m_cheatFlags = 0;
        zadPlatform::cInput = m_savedInput;
        zadGame::cSaveManager = m_savedSaves;
        zadGame::cProfile = m_savedProfile;
        zad::cMusic = m_savedMusic;
        CheatMenu_SetVoiceLinePlayer(m_savedVoice);
        zadMapInfoDefinition::Instance().Clear();
        zadCorvathPlayerSkinDefinition::Instance().Clear();
        zadEnemyInfoDefinition::Instance().Clear();
    }
    void Press(const char* key)
    {
        // Down and up are both sent so that the key is not still held at the next press. Only the
        // UI is ticked afterwards, not the menu manager, so work that a menu leaves for its tic is
        // still pending when Press returns.
        UI_HandleInputEvent(zadInputEvent{IE_KEYDOWN, Key_FromName(key), 0, 0, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_KEYUP, Key_FromName(key), 0, 0, 0, -1});
        m_ui.Tick();
    }
    // A game tic of the menus.
    void Tic()
    {
        // The menu tic runs first so that a notice it opens is already part of the UI tick that
        // follows.
        Menu_Manager().OnTick();
        m_ui.Tick();
    }
    // Returns null when no menu is open. ActiveName allows for that, but Labels, Choose and the
    // text helpers below use the pointer directly and need an open menu.
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    std::string ActiveName() { return Active() != nullptr ? Active()->GetClassName() : "(none)"; }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        AG_WidgetForEach(Active()->GetWindow(), ExtrasCollectLabels, &labels);
        return labels;
    }
    // The whole label text has to match; part of a longer label is not enough.
    bool Shows(const std::string& text)
    {
        const std::vector<std::string> labels = Labels();
        return std::find(labels.begin(), labels.end(), text) != labels.end();
    }
    // Opens the screen over another one (so that Back has somewhere to go).
    void Open(const char* name, const char* under = "zadUIInGameMenuInstance")
    {
        // Closing everything first leaves exactly two menus, the one below and the one under test,
        // and makes a new instance, so a list reads the slots as the test has set them by now. A
        // failed ASSERT here leaves only this helper, and the calling test goes on.
        Menu_Manager().CloseAll();
        Menu_Manager().OpenMenu(under);
        Menu_Manager().OpenMenu(name);
        m_ui.Tick();
        ASSERT_EQ(ActiveName(), name);
    }
    // Highlights a row and activates it.
    void Choose(int32 column, int32 row)
    {
        // Only the highlight is set directly. The activation goes through a real key event, so the
        // binding and the menu's input handling are exercised as well.
        Active()->GetNavigator()->SetCursor(column, row);
        Press("enter");
    }
    // The cast is unchecked, so a notice must be the active menu when this is called. The same
    // holds for NotifyText and, with a confirm box, for ConfirmText.
    std::string NotifyTitle() { return static_cast<zadUINotifyMenuInstance*>(Active())->m_sTitle.c_str(); }
    std::string NotifyText() { return static_cast<zadUINotifyMenuInstance*>(Active())->m_sText.c_str(); }
    std::string ConfirmText() { return static_cast<zadUIConfirmMenuInstance*>(Active())->m_sMessage.c_str(); }
    // Answers the open confirm box.
    void Answer(bool yes)
    {
        ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
        // Row 0 is yes and row 1 is no. The name check above matters because on another screen the
        // same key press would activate one of its ordinary rows.
        Choose(0, yes ? 0 : 1);
    }

    // Members are destroyed in reverse order, so the fakes go away before the UI does. TearDown
    // must therefore have closed the menus by then.
    ScopedUI m_ui{1280, 720};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    ExtrasSaveManager m_saves;
    ExtrasProfile m_profile;
    ExtrasMusic m_music;
    zadPlatformInput* m_savedInput = nullptr;
    zadSaveManagerLocal* m_savedSaves = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadMusic* m_savedMusic = nullptr;
    zadMenuVoiceLinePlayer m_savedVoice = nullptr;
};

// ---- save and load -----------------------------------------------------------------------------------

TEST_F(UIMenuExtrasTest, EveryCheckCodeHasItsSlotTextAndLoadAction)
{
    // Codes -1, 5 and 7 show the slot's own description; the others show a fixed text, which the
    // quick-save row prefixes with "Quicksave - ". Code 42 stands for a value outside the known
    // ones and is expected to give the same message as code 3. A null action means that choosing
    // the row does nothing.
    const struct {
        int32 code;
        const char* slotText;  // on both lists
        const char* quickText; // the load list's quick-save row
        const char* action;    // "load", "confirm", or the error text
    } cases[] = {
        {-1, "Saved at noon", "Saved at noon", "load"},
        {0, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt", "Invalid save slot"},
        {1, "Empty Slot", "Quicksave - Empty Slot", nullptr},
        {2, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt",
         "File is from an older save format"},
        {3, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt",
         "File is not a valid game save file"},
        {4, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt",
         "Save file not compatible with operating system architecture"},
        {5, "Saved at noon", "Saved at noon", "confirm"},
        {6, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt",
         "Save file version not compatible with this version of the game"},
        {7, "Saved at noon", "Saved at noon", "confirm"},
        {42, "Incompatible version or corrupt", "Quicksave - Incompatible version or corrupt",
         "File is not a valid game save file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        m_saves.slots.clear();
        // The description's line feed is shown as a blank.
        m_saves.slots[3] = {c.code, "Saved at\nnoon"};
        // The quick save gets the same code as slot 3, so one pass checks both kinds of row.
        m_saves.slots[-1] = {c.code, "Saved at\nnoon"};
        Open("zadUISaveMenuInstance");
        EXPECT_TRUE(Shows(c.slotText));
        EXPECT_TRUE(Shows("Empty Slot")); // the other slots
        Open("zadUILoadMenuInstance");
        std::vector<std::string> labels = Labels();
        // Where the description is shown, slot 3 and the quick row read alike and the text is
        // counted twice; otherwise the prefix makes them differ and it is counted once. Code 1 is
        // left out because the unset slots read "Empty Slot" too.
        if (c.code != 1) {
            EXPECT_EQ(std::count(labels.begin(), labels.end(), std::string(c.slotText)),
                      std::string(c.slotText) == c.quickText ? 2 : 1);
        }
        EXPECT_TRUE(Shows(c.quickText));

        sExtrasLog.clear();
        Choose(0, 3);
        if (c.action == nullptr) { // an empty slot does nothing
            EXPECT_EQ(ActiveName(), "zadUILoadMenuInstance");
            EXPECT_TRUE(sExtrasLog.empty());
            continue;
        }
        // Built only after the null case has left through continue, since a std::string must not
        // be made from a null pointer.
        const std::string action(c.action);
        if (action == "load") {
            EXPECT_EQ(Active(), nullptr);
            EXPECT_TRUE(ExtrasLogged("StartLoad 3"));
        } else if (action == "confirm") {
            EXPECT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
            EXPECT_NE(ConfirmText().find(c.code == 5 ? "slightly older version" : "ZPF used in save"),
                      std::string::npos);
            EXPECT_TRUE(sExtrasLog.empty());
            // No is answered first to show that the list comes back and nothing starts; the same
            // row is then chosen again and answered with yes.
            Answer(false);
            EXPECT_EQ(ActiveName(), "zadUILoadMenuInstance");
            EXPECT_TRUE(sExtrasLog.empty());
            Choose(0, 3);
            Answer(true);
            EXPECT_EQ(Active(), nullptr);
            EXPECT_TRUE(ExtrasLogged("StartLoad 3"));
        } else {
            ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
            EXPECT_EQ(NotifyTitle(), "Load Game Error");
            EXPECT_EQ(NotifyText(), action);
            EXPECT_TRUE(sExtrasLog.empty());
        }
    }
    // The last row loads the quick save.
    m_saves.slots[-1] = {-1, "Quicksave - noon"};
    Open("zadUILoadMenuInstance");
    sExtrasLog.clear();
    // The quick row has its own call: the log must hold StartQuickLoad alone and not a StartLoad
    // with slot -1.
    Choose(0, kLoadMenuQuickRow);
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"StartQuickLoad"});
}

TEST_F(UIMenuExtrasTest, StartingALoadClosesTheMenusAndEndsASinglePlayerPause)
{
    m_saves.slots[0] = {-1, "zero"};
    // Both runs must end with the paused flag off, but the music may resume only for the mode that
    // pauses in menus.
    for (uint8 flags : {uint8(GMF_PAUSE_IN_MENU), uint8(0)}) {
        SCOPED_TRACE(int(flags));
        zadGameMode* mode = new zadGameMode();
        mode->m_flags = flags;
        // The mode is handed to the game instance here and not deleted by the test; the next Reset
        // replaces it.
        GameInstance().m_pGameMode.Reset(mode);
        GameInstance().m_bPaused = true;
        Open("zadUILoadMenuInstance");
        // Emptied after Open, so that whatever closing and opening menus may have logged is not
        // taken for an effect of the load.
        sExtrasLog.clear();
        Choose(0, 0);
        EXPECT_EQ(Active(), nullptr);
        // Depth 0 shows that the in-game menu below was closed as well, not just the load list.
        EXPECT_EQ(Menu_Manager().HistoryDepth(), 0);
        EXPECT_FALSE(GameInstance().m_bPaused);
        EXPECT_EQ(ExtrasLogged("Music::Resume"), flags != 0);
        EXPECT_TRUE(ExtrasLogged("StartLoad 0"));
        GameInstance().m_bPaused = false;
    }
}

TEST_F(UIMenuExtrasTest, SavingAsksBeforeOverwritingAndReportsARefusal)
{
    // An empty slot saves at once and returns to the menu below.
    Open("zadUISaveMenuInstance");
    Choose(0, 2);
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"SaveSlot 2"});
    EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");

    // A used slot asks first; no keeps it.
    m_saves.slots[5] = {-1, "five"};
    Open("zadUISaveMenuInstance");
    sExtrasLog.clear();
    Choose(0, 5);
    EXPECT_EQ(ConfirmText(), "$saveload_overwrite");
    Answer(false);
    // A confirmed overwrite is carried out by the list's tic, so the log proves nothing until one
    // has run. Here the tic shows that a no leaves nothing pending.
    Tic();
    EXPECT_TRUE(sExtrasLog.empty());
    EXPECT_EQ(ActiveName(), "zadUISaveMenuInstance");
    // Yes writes it.
    Choose(0, 5);
    Answer(true);
    // Yes only returns to the list; the write, and with it the return to the menu below, happens
    // in this tic.
    Tic();
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"SaveSlot 5"});
    EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");

    // A refused save shows the error notice, which returns to the list; so does a refused
    // overwrite.
    m_saves.saveWorks = false;
    Open("zadUISaveMenuInstance");
    Choose(0, 1);
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    EXPECT_EQ(NotifyTitle(), "$saveload_error");
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUISaveMenuInstance");
    // Slot 5 is still in use, so this refusal comes by way of the confirm box and needs the tic,
    // while the empty slot 1 above was refused at once.
    Choose(0, 5);
    Answer(true);
    Tic();
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    EXPECT_EQ(NotifyTitle(), "$saveload_error");
}

// A confirmed overwrite belongs to the save list the confirm box returns to: left before its tic,
// the list takes the answer with it, and the next save list writes nothing without asking (it
// used to overwrite the old slot on its first tic).
TEST_F(UIMenuExtrasTest, AConfirmedOverwriteDiesWithTheListLeftBeforeItsTic)
{
    m_saves.slots[5] = {-1, "five"};
    // Leaving with Back and having all menus closed are separate paths, and the pending answer has
    // to be lost on both.
    for (const bool closeAll : {false, true}) {
        SCOPED_TRACE(closeAll ? "all menus closed" : "back to the menu below");
        Open("zadUISaveMenuInstance");
        sExtrasLog.clear();
        Choose(0, 5);
        Answer(true);
        // Answer does not run a menu tic, so at this point the overwrite is confirmed but not yet
        // written.
        ASSERT_EQ(ActiveName(), "zadUISaveMenuInstance");
        if (closeAll) {
            Menu_Manager().CloseAll();
        } else {
            Press("escape");
            EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");
        }
        Tic();
        Open("zadUISaveMenuInstance");
        // A leftover answer would be acted on in the tic of an open save list, so the new list
        // gets two of them before the log is checked.
        Tic();
        Tic();
        EXPECT_TRUE(sExtrasLog.empty()) << testing::PrintToString(sExtrasLog);
        EXPECT_EQ(ActiveName(), "zadUISaveMenuInstance");
    }
}

TEST_F(UIMenuExtrasTest, TheDeleteKeyAsksForAUsedSlotAndReportsAFailureOnTheNextTic)
{
    m_saves.slots[-1] = {-1, "Quicksave -\nnoon"};
    m_saves.slots[15] = {-1, "fifteen"};
    // The load list's last row is the quick save.
    Open("zadUILoadMenuInstance");
    Active()->GetNavigator()->SetCursor(0, kLoadMenuQuickRow);
    Press("delete");
    ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
    // The line feed after the question belongs to the prompt, while the one inside the stored
    // description has become a blank.
    EXPECT_EQ(ConfirmText(), "$saveload_delete\nQuicksave - noon");
    Answer(true);
    // The delete has already been logged although no tic ran: unlike an overwrite, it is carried
    // out as soon as the box is answered.
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"DeleteSave -1"});
    EXPECT_EQ(ActiveName(), "zadUILoadMenuInstance");

    // The save list's last row is slot 15; an empty slot opens no prompt.
    sExtrasLog.clear();
    Open("zadUISaveMenuInstance");
    Active()->GetNavigator()->SetCursor(0, 15);
    Press("delete");
    Answer(true);
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"DeleteSave 15"});
    Active()->GetNavigator()->SetCursor(0, 4);
    Press("delete");
    EXPECT_EQ(ActiveName(), "zadUISaveMenuInstance");

    // A failed delete: the notice comes with the list's next tic.
    m_saves.deleteWorks = false;
    Active()->GetNavigator()->SetCursor(0, 15);
    Press("delete");
    Answer(true);
    EXPECT_EQ(ActiveName(), "zadUISaveMenuInstance");
    Tic();
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    EXPECT_EQ(NotifyTitle(), "$saveload_deletederr");
    // The list must clear the flag when it shows the notice, or each later tic would raise the
    // notice again.
    EXPECT_FALSE(g_saveMenuDeleteFailed);
}

TEST_F(UIMenuExtrasTest, SplitScreenSelectShowsTheFirstSeatJoined)
{
    Open("zadUISplitscreenSelectInstance");
    auto* select = static_cast<zadUISplitscreenSelectInstance*>(Active());
    EXPECT_TRUE(select->m_aSeats[0].joined);
    EXPECT_STREQ(select->m_aSeats[0].text.c_str(), "Player 1");
    const std::vector<std::string> labels = Labels();
    // Eight seats minus the joined first one leaves seven prompts.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), std::string("Press A to Join")), 7);
    for (int32 i = 1; i < 8; ++i) {
        EXPECT_FALSE(select->m_aSeats[i].joined);
    }
    Choose(0, 0);
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");
}

// ---- cheats ------------------------------------------------------------------------------------------

TEST_F(UIMenuExtrasTest, CheatsListShowsTheEnteredCheatsButNeverTheEighth)
{
    Open("zadUICheatsMenuInstance");
    EXPECT_TRUE(Shows("$cheat_none"));
    // The listed entries are static and outlive the screen object, so they can be read by class
    // name and are expected to be rebuilt at each opening.
    EXPECT_EQ(zadUICheatsMenuInstance::s_nListed, 0u);

    // Entered flags 0, 2 and 8 (as a code unlocking several would set them) list 0 and 2.
    Cheat_MarkEnteredMask(0x1 | 0x4 | 0x100);
    Open("zadUICheatsMenuInstance");
    EXPECT_FALSE(Shows("$cheat_none"));
    EXPECT_TRUE(Shows("$cheat_invincibility"));
    EXPECT_TRUE(Shows("$cheat_infiniteammo"));
    EXPECT_FALSE(Shows("$cheat_altmodels"));
    ASSERT_EQ(zadUICheatsMenuInstance::s_nListed, 2u);
    EXPECT_STREQ(zadUICheatsMenuInstance::s_pListed[0].id, "cb_invn");
    EXPECT_STREQ(zadUICheatsMenuInstance::s_pListed[1].id, "cb_infa");
    // Rows are numbered by position in the list, not by cheat: flag 2 sits in row 1 because flag 1
    // is not entered.
    EXPECT_EQ(zadUICheatsMenuInstance::s_pListed[1].row, 1);
}

TEST_F(UIMenuExtrasTest, TheLetterGridTypesChecksAndRefusesCodes)
{
    Open("zadUIOptionEnterCheatMenuInstance", "zadUIUnlockablesInstance");
    auto* entry = static_cast<zadUIOptionEnterCheatMenuInstance*>(Active());
    int32 column = -1;
    int32 row = -1;
    // Grid letters: "A" then "B" through the items.
    Choose(0, 0);
    // Column 1 of the first row is "B". The entry keeps the bare text, while the label adds a
    // trailing underscore, hence "AB" and "AB_".
    Choose(1, 0);
    EXPECT_STREQ(entry->m_sEntered.c_str(), "AB");
    EXPECT_STREQ(entry->m_pEntry->text.c_str(), "AB_");
    // "Back" removes one.
    Choose(5, 3);
    EXPECT_STREQ(entry->m_sEntered.c_str(), "A");

    // A typed letter moves the highlight to "Enter".
    Press("k");
    // Because typing puts the highlight on "Enter", at column 6 and row 3, the key presses of
    // "enter" further down submit the code instead of picking a letter.
    Active()->GetCursor(&column, &row);
    EXPECT_EQ(column, 6);
    EXPECT_EQ(row, 3);
    EXPECT_STREQ(entry->m_sEntered.c_str(), "AK");

    // Refused: line 6 of the pilot, the failure message, the text kept; the next letter clears the
    // message.
    sExtrasLog.clear();
    // The voice prefix comes from the chosen skin's entry, so with Skin_B the refusal is logged
    // with "vb".
    g_playerSkin.Set("Skin_B", false, false);
    Press("enter");
    EXPECT_EQ(sExtrasLog, std::vector<std::string>{"Voice vb 6"});
    EXPECT_STREQ(entry->m_pMessage->text.c_str(), "$cheat_failed");
    EXPECT_STREQ(entry->m_sEntered.c_str(), "AK");
    Press("b");
    EXPECT_STREQ(entry->m_pMessage->text.c_str(), "");
    // The refused "AK" was kept and "b" was added to it, so three letters have to be removed.
    Press("backspace");
    Press("backspace");
    Press("backspace");
    EXPECT_STREQ(entry->m_sEntered.c_str(), "");

    // Letters beyond the longest code are ignored.
    for (int32 i = 0; i < Cheat_MaxCodeLength() + 3; ++i) {
        Press("x");
    }
    EXPECT_EQ(entry->m_sEntered.Length(), Cheat_MaxCodeLength());
    // In this screen the delete key removes a letter just as backspace does, although it is bound
    // to menu_delete.
    for (int32 i = 0; i < Cheat_MaxCodeLength(); ++i) {
        Press("delete");
    }

    // Accepted (any case): the entry empties and the confirmation stays; the cheat is entered.
    for (const char* key : {"o", "a", "k", "t", "r", "i", "p"}) {
        Press(key);
    }
    sExtrasLog.clear();
    Press("enter");
    // An accepted code speaks no refusal line, so the voice log stays empty.
    EXPECT_TRUE(sExtrasLog.empty());
    EXPECT_STREQ(entry->m_sEntered.c_str(), "");
    EXPECT_STREQ(entry->m_pEntry->text.c_str(), "_");
    EXPECT_STREQ(entry->m_pMessage->text.c_str(), "$cheat_entered_1");
    EXPECT_TRUE(Cheat_IsEntered(0));
    // The skin variable is global; later tests should not start with this test's Skin_B.
    g_playerSkin.Set("Skin_Dadidured", false, false);
}

// ---- unlockables -------------------------------------------------------------------------------------

TEST_F(UIMenuExtrasTest, UnlockablesCountTheProfileAndEveryLevelsResults)
{
    // Nothing unlocked or seen: the pilots and enemies with an id are counted, every level's
    // results summed (levels 1 and 2 are locked).
    zadUnlockableCounts counts = Unlockables_Count();
    EXPECT_EQ(counts.pilots, 2u);
    EXPECT_EQ(counts.pilotsUnlocked, 0u);
    EXPECT_EQ(counts.levels, 3u);
    EXPECT_EQ(counts.levelsUnlocked, 1u);
    EXPECT_EQ(counts.gold, 3u);
    EXPECT_EQ(counts.goldTotal, 6u);
    EXPECT_EQ(counts.crystals, 6u);
    EXPECT_EQ(counts.crystalsTotal, 9u);
    EXPECT_EQ(counts.secrets, 9u);
    EXPECT_EQ(counts.secretsTotal, 12u);
    EXPECT_EQ(counts.enemies, 3u); // both enemies of gallery entry 4 and enemy 9
    EXPECT_EQ(counts.enemiesSeen, 0u);

    m_profile.stats["stat.skin_1"] = 1;
    // The key carries the gallery entry, not the enemy number, so both enemies of entry 4 count as
    // seen and the label reads "2 / 3". The value 3 is a kill count and does not make them count
    // more than once.
    m_profile.stats["stat.gallery.enemy_4"] = 3;
    Open("zadUIUnlockablesInstance");
    for (const char* text : {"1 / 2", "1 / 3", "2 / 3", "3 / 6", "6 / 9", "9 / 12"}) {
        EXPECT_TRUE(Shows(text)) << text;
    }
    Press("escape");
    EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");
}

// ---- pilot ratings -------------------------------------------------------------------------------------

TEST(PilotRatings, FactorsOfTheBikeModShowAsPowersOfAHundredWithTheirColours)
{
    // Three bike mods read as the game reads them: every factor 1.0, 1.1 or 0.9.
    zadDefFile file;
    Defs_ParseText("defs/bikeMods.txt",
                   "Mod_One { }\n"
                   "Mod_Up { maxSpeed.move 1.1 acceleration.move 1.1 deacceleration.move 1.1 maxSpeed.turn 1.1 "
                   "acceleration.turn 1.1 deacceleration.turn 1.1 startShield 1.1 startHull 1.1 }\n"
                   "Mod_Down { maxSpeed.move 0.9 acceleration.move 0.9 deacceleration.move 0.9 maxSpeed.turn 0.9 "
                   "acceleration.turn 0.9 deacceleration.turn 0.9 startShield 0.9 startHull 0.9 }\n",
                   file);
    zadBikeModDefinition::Instance().Clear();
    zadBikeModDefinition::Instance().ReadDefinitions(file);
    // The expected numbers fit 100 raised to the square of the factor, cut to a whole number: 1.1
    // gives 100^1.21, about 263.03, shown as 263, and 0.9 gives 100^0.81, about 41.69, shown as
    // 41. A factor of 1.0 gives exactly 100, the grey middle between green and red.
    const struct {
        const char* mod;
        const char* text;
        const uint8* colour;
    } cases[] = {
        {"Mod_One", "100", kMenuExtrasGrey},
        {"Mod_Up", "263", kMenuExtrasGreen},
        {"Mod_Down", "41", kMenuExtrasRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mod);
        float factors[4] = {};
        ASSERT_TRUE(PilotRating_Factors(zadBikeModDefinition::Find(c.mod), factors));
        for (float factor : factors) {
            const int32 value = PilotRating_Value(factor);
            EXPECT_STREQ(PilotRating_Text(value).c_str(), c.text);
            // Compares the pointers, so PilotRating_Colour has to return the shared constant array
            // itself and not a copy of its bytes.
            EXPECT_EQ(PilotRating_Colour(value), c.colour);
        }
    }
    // Values from outside: not finite shows "-", huge stops at the cap; no bike mod gives no factors.
    const struct {
        // By the same square rule 1.5 gives 100^2.25, about 31622.8, still below the cap. For 3.0
        // the result would be 100^9, so the cap applies, and -3.0 ends there too because squaring
        // removes the sign.
        float factor;
        const char* text;
    } bad[] = {{NAN, "-"},       {INFINITY, "-"},  {-INFINITY, "-"}, {3.0f, "99999"},
               {1e30f, "99999"}, {-3.0f, "99999"}, {1.5f, "31622"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.factor);
        EXPECT_STREQ(PilotRating_Text(PilotRating_Value(b.factor)).c_str(), b.text);
    }
    EXPECT_EQ(PilotRating_Colour(PilotRating_Value(NAN)), kMenuExtrasGrey);
    // The sevens would reveal a write: without a bike mod the function must return false and leave
    // the caller's array alone.
    float untouched[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_FALSE(PilotRating_Factors(nullptr, untouched));
    EXPECT_EQ(untouched[0], 7.0f);
    zadBikeModDefinition::Instance().Clear();
}

} // namespace
