// The single-player, in-game and multiplayer screens on the UI layer (recording RHI, fake clock):
// eight single-player levels and two multiplayer levels in the definitions, their mission texts in
// a memory package, and recording stand-ins for the profile, the network, the demos, the music,
// the game messages and the engine.
#include "support/audioFakes.h"
#include "support/memoryPak.h"
#include "support/platformFakes.h"
#include "support/uiHelpers.h"

#include "audio/audio.h"
#include "core/actions.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/networkState.h"
#include "game/corvathCheats.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameMode/spLevelStats.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "game/networkMessages.h"
#include "game/player/player.h"
#include "geometry/color.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "social/socialManager.h"
#include "ui/uiCheckbox.h"
#include "ui/uiControlMap.h"
#include "ui/uiCycleBox.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern zadCvar lobby_privacy;

using namespace zadTest;

namespace {

std::vector<std::string> sScreensLog;

void ScreensLog(const std::string& text)
{
    sScreensLog.push_back(text);
}

// Compares whole lines, so arguments are part of the match: "refresh 3" is not found by "refresh".
// Neither the order nor the number of calls is checked.
bool ScreensLogged(const std::string& text)
{
    return std::find(sScreensLog.begin(), sScreensLog.end(), text) != sScreensLog.end();
}

// A profile whose unlocked and played levels the test sets.
class ScreensProfile : public zadCorvathProfile {
public:
    // Tests fill this by position, so the field order matters: time first, then a found and total
    // pair each for gold, crystals and secrets. Swapping two fields would still compile and change
    // the results.
    struct Played {
        int32 h, m, s;
        int32 gold, totalGold, crystals, totalCrystals, secrets, totalSecrets;
    };
    // A level is open if its definition says so or if its index is a key in the unlocked map. A
    // null level counts as locked. The mapped value is not read, so storing 0 for a key would
    // unlock the level too.
    bool IsLevelUnlocked(const zadMapInfo* level) override
    {
        return level != nullptr && (level->bUnlocked || unlocked.count(level->index) != 0);
    }
    bool IsLevelPlayed(uint32 level) override { return played.count(int32(level)) != 0; }
    // The outputs are zeroed before the lookup, so an unplayed level returns false with 0:0:0
    // instead of leaving the caller's old values in place.
    bool GetLevelPlayTime(uint32 level, int32& h, int32& m, int32& s) override
    {
        h = m = s = 0;
        auto it = played.find(int32(level));
        if (it == played.end()) {
            return false;
        }
        h = it->second.h;
        m = it->second.m;
        s = it->second.s;
        return true;
    }
    // There is no return value to report an unplayed level: it gives six zeros, just like a played
    // level whose totals are 0. IsLevelPlayed is what tells the two apart.
    void GetLevelStatus(uint32 level, int32& gold, int32& totalGold, int32& crystals, int32& totalCrystals,
                        int32& secrets, int32& totalSecrets) override
    {
        gold = totalGold = crystals = totalCrystals = secrets = totalSecrets = 0;
        auto it = played.find(int32(level));
        if (it != played.end()) {
            gold = it->second.gold;
            totalGold = it->second.totalGold;
            crystals = it->second.crystals;
            totalCrystals = it->second.totalCrystals;
            secrets = it->second.secrets;
            totalSecrets = it->second.totalSecrets;
        }
    }
    std::map<int32, int32> unlocked;
    std::map<int32, Played> played;
};

class ScreensNetwork : public zadNetwork {
public:
    int32 GetState() override { return state; }
    void JoinLobby(uint64 id) override { ScreensLog("JoinLobby " + std::to_string(id)); }
    bool JoinCurrentLobby() override
    {
        ScreensLog("JoinCurrentLobby");
        return true;
    }
    // The return value is 0 whether hosting works or not; success shows in the state, which
    // becomes 4 with hostWorks set and 0 without it. As hostWorks starts false, a test that needs
    // a running server has to set it first.
    int32 StartServer(int32 transport) override
    {
        ScreensLog("StartServer " + std::to_string(transport));
        state = hostWorks ? 4 : 0;
        return 0;
    }
    void KickPlayer(int32 id) override { ScreensLog("KickPlayer " + std::to_string(id)); }
    // Besides logging, this drops the state to 0, so the session reads as ended right after the
    // call. The log keeps the quiet and the loud form apart because the tests expect one or the
    // other.
    void Shutdown(bool quiet) override
    {
        ScreensLog(std::string("Shutdown ") + (quiet ? "quiet" : "loud"));
        state = 0;
    }
    // Read directly by ScreensNetworkState as well. The tests use 0 for no session, 4 for a
    // hosting server and 5 for a client.
    int32 state = 0;
    bool hostWorks = false;
};

// Holds the lobby state as plain fields that a test writes. Calling leave or cleanUp only logs and
// does not change the state, so a test that needs the lobby to move on must set the new state
// itself.
class ScreensLobby : public zadSocialLobby {
public:
    int32 GetState() override { return state; }
    int32 GetPrivacy() override { return privacy; }
    void SetPrivacy(int32 code) override
    {
        privacy = code;
        ScreensLog("SetPrivacy " + std::to_string(code));
    }
    void invite() override { ScreensLog("invite"); }
    void leave() override { ScreensLog("leave"); }
    void cleanUp() override { ScreensLog("cleanUp"); }
    bool userIsOwner() override { return owner; }
    bool owner = false;
    int32 state = 0;
    int32 privacy = 0;
};

// A refresh brings no answer by itself: the test fills the lobbies and then sets m_iStatus or
// m_bUpdated to let the browser see them. That makes the moment of the answer exact.
class ScreensLobbyMgr : public zadSocialLobbyMgr {
public:
    void refresh(bool, uint32 gameMode) override { ScreensLog("refresh " + std::to_string(gameMode)); }
    int32 GetNumLobbies() override { return int32(lobbies.size()); }
    // The index is not checked, so it must be below GetNumLobbies. The reference points into the
    // vector and ends when a test resizes the list or adds to it.
    const zadSocialLobbyEntry& GetLobby(uint32 index) override { return lobbies[index]; }
    std::vector<zadSocialLobbyEntry> lobbies;
};

class ScreensNetworkState : public zadNetworkState {
public:
    explicit ScreensNetworkState(ScreensNetwork& network) : m_network(network) {}
    int32 GetState() override { return m_network.state; }

private:
    ScreensNetwork& m_network;
};

class ScreensMessages : public zadNetworkMessages {
public:
    void RequestTeamChange(int32 playerId, int32 team) override
    {
        ScreensLog("RequestTeamChange " + std::to_string(playerId) + " " + std::to_string(team));
    }
};

class ScreensDemo : public zadCorvathDemo {
public:
    // The splash is dereferenced without a check, so the caller must have found it first. An
    // unknown splash name must therefore end before this call.
    void StartSplashDemo(zadSplashInfo* splash) override
    {
        ScreensLog("StartSplashDemo " + std::string(splash->name.c_str()));
    }
};

class ScreensMusic : public zadMusic {
public:
    void Resume() override { ScreensLog("Music::Resume"); }
};

class ScreensEngine : public zadEngine {
public:
    void Quit() override { ScreensLog("Engine::Quit"); }
};

class ScreensApp : public RecordingApp {
public:
    // Text longer than 1023 characters is cut by vsnprintf, and the colour is dropped. A newline
    // at the end of the message stays in the log line, so an expected text has to include it.
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buffer[1024];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        ScreensLog(std::string("PrintColor ") + buffer);
    }
};

// Callback for AG_WidgetForEach; arg must point to a vector of strings. The class test has to come
// before the cast, since the walk also meets widgets that are no labels. The text is copied, so
// the result stays valid after the window closes.
void ScreensCollectLabels(AG_Widget* w, void* arg)
{
    if (AG_OfClass(w, "AG_Widget:AG_ZadLabel")) {
        static_cast<std::vector<std::string>*>(arg)->push_back(reinterpret_cast<ag_zad_label*>(w)->text.c_str());
    }
}

template <typename T>
T* ScreensSwap(T*& slot, T* value)
{
    T* old = slot;
    slot = value;
    return old;
}

// Levels 0, 1 and 3 are open by definition. Levels 1 to 4 each require the one before, which gives
// level 1 a successor, level 2, that only the profile can unlock, while nothing requires level 5.
// Splash_Missing is left undefined on purpose, for the test of an unknown splash. Changing an
// entry shifts the row counts and the continue cases below.
const char* const kScreensSPLevels =
    "SP_Level 0 { filename l0 bUnlocked 1 }\n"
    "SP_Level 1 { filename l1 bUnlocked 1 requiredMapCompletion 0 }\n"
    "SP_Level 2 { filename l2 requiredMapCompletion 1 }\n"
    "SP_Level 3 { filename l3 bUnlocked 1 requiredMapCompletion 2 endSplashDemo Splash_End }\n"
    "SP_Level 4 { filename l4 requiredMapCompletion 3 endSplashDemo Splash_Missing }\n"
    "SP_Level 5 { filename l5 }\n"
    "SP_Level 6 { filename l6 }\n"
    "SP_Level 7 { filename l7 }\n";
// Neither level is marked unlocked, yet the multiplayer list is expected to show both. Their
// numbers lie well apart from the single-player indices 0 to 7.
const char* const kScreensMPLevels = "MP_Level 200 { filename m200 }\nMP_Level 201 { filename m201 }\n";

class UIMenuScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_ui.Started());
        // A system font stands in under the game font's name. If it is not installed, the stream
        // yields no characters and an empty entry is added instead.
        std::ifstream font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        m_pak->Add("fonts/Infinium Guardian.ttf",
                   std::string((std::istreambuf_iterator<char>(font)), std::istreambuf_iterator<char>()));
        for (int i = 0; i < 8; ++i) {
            const std::string name = "l" + std::to_string(i);
            // The first line of a mission text is the title and the rest is the briefing. For
            // level 2 the screens show "Level 2" and "The briefing of level 2." as two separate
            // labels.
            m_pak->Add("levels/" + name + "/" + name + ".mis",
                       "Level " + std::to_string(i) + "\nThe briefing of level " + std::to_string(i) + ".");
        }
        m_pak->Add("levels/m200/m200.mis", "Arena Two Hundred\nFight.");
        // Level 201 has no mission text and no preview.
        MissionInfo_Cache().Clear();
        // The definitions are one shared instance, so they are emptied before the blocks are read.
        // ApplyBlocks comes last because it works on the blocks that both reads have collected.
        zadMapInfoDefinition& defs = zadMapInfoDefinition::Instance();
        defs.Clear();
        Defs_ReadBlocksFromText(defs.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", kScreensSPLevels);
        Defs_ReadBlocksFromText(defs.GetMPLevelBlocks(), "MP_Level", "defs/levels.txt", kScreensMPLevels);
        defs.ApplyBlocks();
        zadDefFile splashes;
        Defs_ParseText("defs/splashInfo.txt", "Splash_End { demoFile end.demo }\n", splashes);
        zadSplashInfoDefinition::Instance().ReadDefinitions(splashes);

        // From here on the globals point at members of this fixture. Each replaced pointer is
        // kept, as TearDown must restore it before the members are destroyed.
        m_savedInput = ScreensSwap(zadPlatform::cInput, &m_input);
        m_savedProfile = ScreensSwap(zadGame::cProfile, static_cast<zadCorvathProfile*>(&m_profile));
        m_savedNetwork = ScreensSwap(zad::cNetwork, static_cast<zadNetwork*>(&m_network));
        m_savedNetState = ScreensSwap(zad::cNetworkState, static_cast<zadNetworkState*>(&m_netState));
        m_savedMessages = ScreensSwap(zadGame::cNetworkMessages, static_cast<zadNetworkMessages*>(&m_messages));
        m_savedDemo = ScreensSwap(zadGame::cDemo, static_cast<zadCorvathDemo*>(&m_demo));
        m_savedMusic = ScreensSwap(zad::cMusic, static_cast<zadMusic*>(&m_music));
        m_savedEngine = ScreensSwap(zad::cEngine, static_cast<zadEngine*>(&m_engine));
        m_savedLobby = ScreensSwap(zad::cLobby, static_cast<zadSocialLobby*>(&m_lobby));
        m_savedLobbyMgr = ScreensSwap(zad::cLobbyMgr, static_cast<zadSocialLobbyMgr*>(&m_lobbyMgr));
        // The recording app takes over the UI app's size, so code that asks the global app sees
        // the same 1280 by 720 screen. The old app pointer needs no saved member: TearDown points
        // the global back at m_ui.app.
        m_app.m_width = m_ui.app.m_width;
        m_app.m_height = m_ui.app.m_height;
        zadPlatform::cApp = &m_app;

        // Press finds its effect through these bindings alone, so a key that is not bound here
        // does nothing useful in a test. Old bindings are dropped first to keep another test's
        // keys out.
        Key_UnbindAll();
        Key_Bind(Key_FromName("enter"), "*menu_select");
        Key_Bind(Key_FromName("backspace"), "*menu_back");
        Key_Bind(Key_FromName("escape"), "menu_activate");
        Key_Bind(Key_FromName("down"), "menu_down");
        Key_Bind(Key_FromName("up"), "menu_up");
        Key_Bind(Key_FromName("left"), "menu_left");
        Key_Bind(Key_FromName("right"), "menu_right");
        sScreensLog.clear();
        // The game instance is global and keeps what an earlier test left in it. A left-over cheat
        // flag of 0x400, for example, would make the level select list 8 levels instead of 3.
        zadGameInstance& game = GameInstance();
        game.m_cheatFlags = 0;
        game.m_gameMode = GAMEMODE_SINGLEPLAYER;
        game.m_pendingGameState = 0;
        game.m_bPaused = false;
        zad::cSocial->SetCheatsUsed(false);
        // 0x3ffff has the low 18 bits set, one for each cheat from 0 to 17, so no cheat counts as
        // entered when a test starts.
        Cheat_ClearEnteredMask(0x3ffff);
        SPLevelStats().Reset();
        // These statics are meant to survive the closing of the level select. Without clearing
        // them, the list would open at the scroll position of an earlier test.
        zadUILevelSelectInstance::s_lastCount = 0;
        zadUILevelSelectInstance::s_savedScroll = 0.0f;
    }
    void TearDown() override
    {
        Menu_Manager().CloseAll();
        m_ui.Tick();
        Key_UnbindAll();
        zadCorvathGame::DestroyLevel();
        GameInstance().m_pGameMode.Reset(nullptr);
        GameInstance().m_cheatFlags = 0;
        GameInstance().m_pendingGameState = 0;
        zad::cSocial->SetCheatsUsed(false);
        zadPlatform::cApp = &m_ui.app;
        zadPlatform::cInput = m_savedInput;
        zadGame::cProfile = m_savedProfile;
        zad::cNetwork = m_savedNetwork;
        zad::cNetworkState = m_savedNetState;
        zadGame::cNetworkMessages = m_savedMessages;
        zadGame::cDemo = m_savedDemo;
        zad::cMusic = m_savedMusic;
        zad::cEngine = m_savedEngine;
        zad::cLobby = m_savedLobby;
        zad::cLobbyMgr = m_savedLobbyMgr;
        // The player slots belong to the global game instance. Names and in-game flags are cleared
        // here, but teams and actors are not, so a test that changes those puts them back itself.
        for (zadPlayer& player : GameInstance().m_players) {
            player.m_bInGame = false;
            player.m_name = "";
        }
        zadMapInfoDefinition::Instance().Clear();
        MissionInfo_Cache().Clear();
    }
    // Sends the key down and up and then runs one UI tick, so the effect can be checked as soon as
    // this returns. One call moves the cursor one step at most, which lets tests count presses as
    // rows.
    void Press(const char* key)
    {
        UI_HandleInputEvent(zadInputEvent{IE_KEYDOWN, Key_FromName(key), 0, 0, 0, -1});
        UI_HandleInputEvent(zadInputEvent{IE_KEYUP, Key_FromName(key), 0, 0, 0, -1});
        m_ui.Tick();
    }
    // Null when no menu is open, which ActiveName turns into "(none)". Row, Labels and HasCell use
    // the pointer without a check, so they need an open menu.
    zadUIMenuInstance* Active() { return Menu_Manager().GetActiveMenu(); }
    std::string ActiveName() { return Active() != nullptr ? Active()->GetClassName() : "(none)"; }
    int32 Row()
    {
        int32 column = -1;
        int32 row = -1;
        Active()->GetCursor(&column, &row);
        return row;
    }
    // A snapshot of the label texts in the active window at the time of the call. After a screen
    // changes it has to be taken again.
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        AG_WidgetForEach(Active()->GetWindow(), ScreensCollectLabels, &labels);
        return labels;
    }
    int Count(const std::vector<std::string>& labels, const std::string& text)
    {
        return int(std::count(labels.begin(), labels.end(), text));
    }
    // Looks in column 0 only. A row that a screen leaves out keeps its number free instead of
    // moving the later rows up, so a test can name a row by the same number in every mode.
    bool HasCell(int32 row) { return Active()->GetNavigator()->At(0, row) != nullptr; }
    // Closes the open menus first, so the new one has no parent and Back from it cannot lead to an
    // earlier screen. A test that needs a parent calls OpenMenu on top of this. The ASSERT only
    // returns from this helper; the calling test carries on after a failure.
    void Open(const char* name)
    {
        Menu_Manager().CloseAll();
        Menu_Manager().OpenMenu(name);
        m_ui.Tick(); // the new window takes the keyboard focus
        ASSERT_EQ(ActiveName(), name);
    }
    // A first local player with a ship in the given death state.
    void GiveShip(zadPuppet& ship, int32 deathState)
    {
        // The ship is borrowed, not owned: the caller must clear m_pActor before the ship goes out
        // of scope, or the global player slot would point at a dead object. Seat 0 is tied to
        // player 0 so that the ship belongs to the local player.
        zadGameInstance& game = GameInstance();
        game.m_clientPlayerID[0] = 0;
        ship.m_link.Remove(); // owned by the test, not by the object list
        ship.m_iDeathState = deathState;
        game.m_players[0].m_pActor = &ship;
    }

    ScopedUI m_ui{1280, 720};
    ScopedMemoryPak m_pak;
    ScopedRecordingAudio m_audio;
    zadPlatformInput m_input;
    ScreensProfile m_profile;
    ScreensNetwork m_network;
    // Binds a reference to m_network, which therefore has to stay declared before it; members are
    // constructed in the order of declaration.
    ScreensNetworkState m_netState{m_network};
    ScreensMessages m_messages;
    ScreensDemo m_demo;
    ScreensMusic m_music;
    ScreensEngine m_engine;
    ScreensApp m_app;
    ScreensLobby m_lobby;
    zadSocialLobby* m_savedLobby = nullptr;
    ScreensLobbyMgr m_lobbyMgr;
    zadSocialLobbyMgr* m_savedLobbyMgr = nullptr;
    zadPlatformInput* m_savedInput = nullptr;
    zadCorvathProfile* m_savedProfile = nullptr;
    zadNetwork* m_savedNetwork = nullptr;
    zadNetworkState* m_savedNetState = nullptr;
    zadNetworkMessages* m_savedMessages = nullptr;
    zadCorvathDemo* m_savedDemo = nullptr;
    zadMusic* m_savedMusic = nullptr;
    zadEngine* m_savedEngine = nullptr;
};

// ---- level select and description --------------------------------------------------------------

TEST_F(UIMenuScreensTest, LevelSelectListsUnlockedLevelsWithTheProfilesResults)
{
    // Level 1 was played in 1 h 2 min 3 s with 4 of 10 gold, 5 of 6 crystals and 2 of 3 secrets.
    // The numbers are chosen so that each result gives a text of its own.
    m_profile.played[1] = {1, 2, 3, 4, 10, 5, 6, 2, 3};
    Open("zadUILevelSelectInstance");
    auto* select = static_cast<zadUILevelSelectInstance*>(Active());
    ASSERT_EQ(select->GetItems().Length(), 3u);
    const struct {
        int32 level;
        const char* title;
        const char* path;
    } expected[] = {{0, "Level 0", "levels/l0/l0"}, {1, "Level 1", "levels/l1/l1"}, {3, "Level 3", "levels/l3/l3"}};
    // A row number is not a level number: locked level 2 is skipped, so the third row, index 2,
    // holds level 3.
    for (uint32 i = 0; i < 3; ++i) {
        EXPECT_EQ(select->GetItems()[i].level, expected[i].level);
        EXPECT_STREQ(select->GetItems()[i].title.c_str(), expected[i].title);
        EXPECT_STREQ(select->GetItems()[i].path.c_str(), expected[i].path);
        EXPECT_EQ(select->GetItems()[i].header.row, int32(i));
    }
    const std::vector<std::string> labels = Labels();
    // Levels 0 and 3 are unplayed, which gives 2 times "New". Each of them shows "N/A" for time,
    // gold, crystals and secrets, so 2 times 4 makes 8.
    EXPECT_EQ(Count(labels, "New"), 2);
    EXPECT_EQ(Count(labels, "N/A"), 8);
    EXPECT_EQ(Count(labels, "01:02:03"), 1);
    EXPECT_EQ(Count(labels, "3 / 2"), 0); // secrets read as found / total
    EXPECT_EQ(Count(labels, "2 / 3"), 1);
    EXPECT_EQ(Count(labels, "4 / 10"), 1);
    EXPECT_EQ(Count(labels, "5 / 6"), 1);
    EXPECT_EQ(Row(), 0);

    // The all-levels cheat lists every level, locked or not.
    GameInstance().m_cheatFlags = 0x400;
    Open("zadUILevelSelectInstance");
    EXPECT_EQ(static_cast<zadUILevelSelectInstance*>(Active())->GetItems().Length(), 8u);
}

TEST_F(UIMenuScreensTest, LevelSelectRestoresItsScrollAndCursorUnlessTheListShrank)
{
    // The all-levels cheat gives 8 rows, enough for the cursor on row 6 to force the list to
    // scroll. With only the 3 unlocked levels there would be no row 6 to come back to.
    GameInstance().m_cheatFlags = 0x400;
    Open("zadUILevelSelectInstance");
    for (int i = 0; i < 6; ++i) {
        Press("down");
    }
    ASSERT_EQ(Row(), 6);
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    auto* scroll = reinterpret_cast<AG_ZadScrollBox*>(Active()->GetControlMap()->FindControl("scrollBox", &tag));
    ASSERT_NE(scroll, nullptr);
    // The number is kept, not the widget: after Back the scroll box is looked up again, since the
    // pointer from the first visit need not belong to the window now shown.
    const float scrolled = scroll->scroll;
    EXPECT_GT(scrolled, 0.0f);
    Press("enter");
    ASSERT_EQ(ActiveName(), "zadUILevelDescriptionInstance");
    EXPECT_STREQ(zadUISelectedLevel().path.c_str(), "levels/l6/l6");
    EXPECT_EQ(zadUISelectedLevel().level, 6);
    Press("backspace");
    ASSERT_EQ(ActiveName(), "zadUILevelSelectInstance");
    EXPECT_EQ(Row(), 6);
    scroll = reinterpret_cast<AG_ZadScrollBox*>(Active()->GetControlMap()->FindControl("scrollBox", &tag));
    EXPECT_FLOAT_EQ(scroll->scroll, scrolled);

    // Fewer levels than last time: the list starts at the top.
    GameInstance().m_cheatFlags = 0;
    // The list drops from 8 levels to 3, so the remembered row 6 no longer exists. Both the cursor
    // and the saved scroll must go back to 0.
    Open("zadUILevelSelectInstance");
    EXPECT_EQ(Row(), 0);
    scroll = reinterpret_cast<AG_ZadScrollBox*>(Active()->GetControlMap()->FindControl("scrollBox", &tag));
    EXPECT_FLOAT_EQ(scroll->scroll, 0.0f);
    EXPECT_FLOAT_EQ(zadUILevelSelectInstance::s_savedScroll, 0.0f);
}

TEST_F(UIMenuScreensTest, TheDescriptionWrapsTheBriefingAndStartsTheLevel)
{
    const std::string longBody(400, 'x');
    // The only newline in this text is the one after the title, so a newline found in the briefing
    // label was put there by the wrapping. The cache is cleared next, so that a text read before
    // the replacement cannot be shown.
    m_pak->Add("levels/l1/l1.mis", "Level 1\nA briefing " + std::string("that runs on and on ") + longBody);
    MissionInfo_Cache().Clear();
    Open("zadUILevelSelectInstance");
    Press("down");
    Press("enter");
    ASSERT_EQ(ActiveName(), "zadUILevelDescriptionInstance");
    const std::vector<std::string> labels = Labels();
    EXPECT_EQ(Count(labels, "Level 1"), 1);
    // rfind with position 0 can only match at the start, so this is a prefix test. The full text
    // cannot be compared because the wrapping has changed it.
    const auto body = std::find_if(labels.begin(), labels.end(),
                                   [](const std::string& text) { return text.rfind("A briefing", 0) == 0; });
    ASSERT_NE(body, labels.end());
    EXPECT_NE(body->find('\n'), std::string::npos) << *body;

    // Three players and mode 2 are wrong for a single-player start. Setting them first proves that
    // starting the level brings both back, rather than finding them right by chance.
    g_desiredlocalplayers.SetInt(3);
    GameInstance().m_gameMode = 2;
    Press("enter");
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(GameInstance().m_gameMode, GAMEMODE_SINGLEPLAYER);
    EXPECT_EQ(g_desiredlocalplayers.GetInt(), 1);
    EXPECT_STREQ(zadChangeCorvathLevel::s_mapName.c_str(), "levels/l1/l1");
    EXPECT_EQ(GameInstance().m_pendingGameState, int32(GS_CHANGELEVEL));
}

TEST_F(UIMenuScreensTest, StartingWhileCheatsBlockAchievementsAsksFirst)
{
    // Two things are tracked: the cheat flags and the gate that holds achievements back. Yes opens
    // the gate in both cases, but only the blocking flag 0x2 is cleared and announced; 0x10 stays.
    // No keeps the gate and the flags, here 0x2 | 0x10 = 0x12.
    const struct {
        uint32 flags;
        bool yes;
        bool printed;
        uint32 flagsAfter;
    } cases[] = {
        {0x2, true, true, 0x0},           // god: blocking, cleared, said
        {0x10, true, false, 0x10},        // gouraud: cosmetic, kept, nothing said
        {0x2 | 0x10, false, false, 0x12}, // no: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        sScreensLog.clear();
        zadUISelectedLevel().path = "levels/l0/l0";
        GameInstance().m_cheatFlags = c.flags;
        GameInstance().m_pendingGameState = 0;
        // Set for each case, because a Yes in the case before has cleared it and the question
        // would not be asked again.
        zad::cSocial->SetCheatsUsed(true);
        Open("zadUILevelDescriptionInstance");
        Press("enter");
        ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
        EXPECT_EQ(Row(), 1); // "No" is highlighted
        if (c.yes) {
            Press("up");
        }
        Press("enter");
        EXPECT_EQ(Active(), nullptr);
        // The level starts with either answer; the question only decides whether the cheats go
        // first. Start means the pending state here: the test never runs the level change itself.
        EXPECT_EQ(GameInstance().m_pendingGameState, int32(GS_CHANGELEVEL));
        EXPECT_EQ(zad::cSocial->CheatsUsed(), !c.yes);
        EXPECT_EQ(GameInstance().m_cheatFlags, c.flagsAfter);
        EXPECT_EQ(ScreensLogged("PrintColor Cheats turned off; achievements have been re-enabled.\n"), c.printed);
    }
    // With the gate clear the level starts at once.
    zad::cSocial->SetCheatsUsed(false);
    GameInstance().m_pendingGameState = 0;
    Open("zadUILevelDescriptionInstance");
    Press("enter");
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(GameInstance().m_pendingGameState, int32(GS_CHANGELEVEL));
}

TEST_F(UIMenuScreensTest, MissionScreenShowsTheLoadedLevelsBriefingOrNothing)
{
    // With no level loaded the screen still opens but has no briefing to show. Once a level named
    // l2 exists, the screen is opened again to pick it up; TearDown destroys that level.
    Open("zadUIMissionInstance");
    std::vector<std::string> labels = Labels();
    EXPECT_EQ(Count(labels, "Level 2"), 0);
    zadCorvathGame::CreateLevel().m_mapName = "l2";
    Open("zadUIMissionInstance");
    labels = Labels();
    EXPECT_EQ(Count(labels, "Level 2"), 1);
    EXPECT_EQ(Count(labels, "The briefing of level 2."), 1);
    Press("enter");
    EXPECT_EQ(Active(), nullptr);
}

// ---- intermission ------------------------------------------------------------------------------

TEST_F(UIMenuScreensTest, IntermissionRewardsTheFirstCheatNotEnteredInItsOrder)
{
    // One complete category is enough: 3 of 3 gold earns a reward with the others at 0 of 0. A
    // category with a total of 0 does not count, although 0 found equals 0. With 4 already entered
    // the next reward is 11, and in the last row only cheat 8 is left, so there is nothing to give
    // and the result is -1.
    const struct {
        int32 killed, enemies, secrets, totalSecrets, gold, totalGold;
        uint32 entered;
        int32 reward;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0, -1},       // totals of 0 earn nothing
        {5, 6, 1, 2, 2, 3, 0, -1},       // nothing complete
        {0, 0, 0, 0, 3, 3, 0, 4},        // all of 3 gold
        {6, 6, 0, 0, 0, 0, 1u << 4, 11}, // all enemies; 4 already entered
        {0, 0, 2, 2, 0, 0, (1u << 4) | (1u << 11) | (1u << 14), 12},
        // Cheat 8 has no code: the order goes past it to 1.
        {1, 1, 0, 0, 0, 0, 0x3ffffu & ~((1u << 8) | (1u << 1)), 1},
        {1, 1, 0, 0, 0, 0, 0x3ffffu & ~(1u << 8), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reward);
        // Entered marks outlast a call, so each case starts from none and then turns its bit mask
        // into marks: (1 << 4) | (1 << 11) | (1 << 14) marks cheats 4, 11 and 14.
        Cheat_ClearEnteredMask(0x3ffff);
        for (int32 i = 0; i < 18; ++i) {
            if ((c.entered & (1u << i)) != 0) {
                Cheat_MarkEntered(i);
            }
        }
        EXPECT_EQ(Intermission_RewardCheat(c.killed, c.enemies, c.secrets, c.totalSecrets, c.gold, c.totalGold),
                  c.reward);
    }
}

TEST_F(UIMenuScreensTest, IntermissionShowsTheRecordAndCyclesTheUnlockedLevels)
{
    // The four found and total pairs differ from each other, so each text can be expected exactly
    // once. Gold, 3 of 3, is the only complete category and alone earns the reward.
    zadSPLevelStats& stats = SPLevelStats();
    stats.levelName = "Level 1";
    stats.hours = 0;
    stats.minutes = 12;
    stats.seconds = 5;
    stats.enemiesKilled = 7;
    stats.enemiesTotal = 9;
    stats.secretsFound = 1;
    stats.secretsTotal = 4;
    stats.goldFound = 3;
    stats.goldTotal = 3;
    stats.crystalsFound = 2;
    stats.crystalsTotal = 5;
    for (const char* name : {"Level 2", "Level 3", "Level 4"}) {
        stats.unlockedLevels.Push(zadStr(name));
    }
    Open("zadUIIntermissionInstance");
    auto* screen = static_cast<zadUIIntermissionInstance*>(Active());
    const std::vector<std::string> labels = Labels();
    // All gold found: cheat 4, whose code is the first row with bit 4.
    for (const char* text :
         {"$LT_MENU_LevelStats - Level 1", "00:12:05", "7 / 9", "1 / 4", "3 / 3", "2 / 5", "Level 2", "SILVERMAPLE"}) {
        EXPECT_EQ(Count(labels, text), 1) << text;
    }
    ASSERT_NE(screen->m_pUnlockedValue, nullptr);
    ASSERT_NE(screen->m_pCheatValue, nullptr);
    const std::vector<std::string> cycle = {"Level 2", "Level 3", "Level 4", "Level 2"};
    // A name stays for 180 ticks: after 179 the old one still shows, and the next tick changes it.
    // Three rounds, 540 ticks, lead from Level 2 through 3 and 4 back to Level 2. The screen is
    // ticked directly to keep that count exact.
    for (size_t i = 1; i < cycle.size(); ++i) {
        for (int t = 0; t < 179; ++t) {
            screen->Tick();
        }
        EXPECT_STREQ(screen->m_pUnlockedValue->text.c_str(), cycle[i - 1].c_str());
        screen->Tick();
        EXPECT_STREQ(screen->m_pUnlockedValue->text.c_str(), cycle[i].c_str());
    }
    // The reward's colour goes round the hue circle in 128 tics.
    float hue0 = 0.0f, s = 0.0f, v = 0.0f, hue1 = 0.0f;
    Color_RGBToHSV(screen->m_pCheatValue->colour, &hue0, &s, &v);
    screen->Tick();
    Color_RGBToHSV(screen->m_pCheatValue->colour, &hue1, &s, &v);
    EXPECT_NE(hue0, hue1);
}

TEST_F(UIMenuScreensTest, ContinuingAfterALevelGoesToItsSplashTheNextDescriptionOrTheLevelSelect)
{
    m_profile.unlocked[2] = 1;
    // The end splash goes first: level 3 has a follower, level 4, yet its splash starts and no
    // menu opens. Level 4 names an unknown splash, so only a warning appears. Level 1 has no
    // splash and leads to level 2, the level that requires it and that the profile has unlocked
    // above.
    const struct {
        int32 ended;
        const char* menu;
        const char* logged;
        const char* selected;
    } cases[] = {
        {-1, "zadUILevelSelectInstance", nullptr, nullptr},            // never set
        {3, "(none)", "StartSplashDemo Splash_End", nullptr},          // end splash
        {4, "(none)", nullptr, nullptr},                               // unknown splash: warned
        {1, "zadUILevelDescriptionInstance", nullptr, "levels/l2/l2"}, // next level unlocked
        {5, "zadUILevelSelectInstance", nullptr, nullptr},             // nothing follows level 5
        {99, "zadUILevelSelectInstance", nullptr, nullptr},            // no such level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ended);
        sScreensLog.clear();
        // The warning is checked in both directions at the end of each case, so the text printed
        // for level 4 must be gone before level 5 is tried. The selected path is emptied for the
        // same reason.
        m_app.log.clear();
        zadUISelectedLevel().path = "";
        SPLevelStats().endedLevel = c.ended;
        Open("zadUIIntermissionInstance");
        Press("enter");
        EXPECT_EQ(ActiveName(), c.menu);
        if (c.logged != nullptr) {
            EXPECT_TRUE(ScreensLogged(c.logged));
        }
        if (c.selected != nullptr) {
            EXPECT_STREQ(zadUISelectedLevel().path.c_str(), c.selected);
            EXPECT_EQ(Count(Labels(), "Level 2"), 1);
        }
        EXPECT_EQ(m_app.Contains("No splash info named 'Splash_Missing' exists"), c.ended == 4);
    }
    // Level 2 locked: the level select.
    m_profile.unlocked.clear();
    SPLevelStats().endedLevel = 1;
    Open("zadUIIntermissionInstance");
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUILevelSelectInstance");
}

TEST_F(UIMenuScreensTest, TheIntermissionIsNotLeftByTheBackKeysOnlyByContinue)
{
    // Gives Continue a definite target, level 2, so the last checks also show that the ignored
    // keys left the screen working.
    m_profile.unlocked[2] = 1;
    SPLevelStats().endedLevel = 1;
    Open("zadUIIntermissionInstance");
    for (const char* key : {"backspace", "escape"}) {
        SCOPED_TRACE(key);
        Press(key);
        EXPECT_EQ(ActiveName(), "zadUIIntermissionInstance");
    }
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUILevelDescriptionInstance");
    EXPECT_STREQ(zadUISelectedLevel().path.c_str(), "levels/l2/l2");
}

// ---- in-game, team and context menus -----------------------------------------------------------

TEST_F(UIMenuScreensTest, InGameRowsFollowTheModeAndTheShip)
{
    // Row 2 needs a living ship, death state 0, in single player. The other modes keep rows 0, 4,
    // 6 and 7 even with a living ship. The numbers have gaps because a row left out does not move
    // the others.
    const struct {
        int32 mode;
        int32 ship; // -1 none, else its death state
        std::vector<int32> rows;
    } cases[] = {
        {GAMEMODE_SINGLEPLAYER, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {GAMEMODE_SINGLEPLAYER, 2, {0, 1, 3, 4, 5, 6, 7}},
        {GAMEMODE_SINGLEPLAYER, -1, {0, 1, 3, 4, 5, 6, 7}},
        {1, 0, {0, 4, 6, 7}},
        {6, 0, {0, 4, 6, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.ship);
        zadPuppet ship;
        GameInstance().m_players[0].m_pActor = nullptr;
        if (c.ship >= 0) {
            GiveShip(ship, c.ship);
        }
        GameInstance().m_gameMode = c.mode;
        Open("zadUIInGameMenuInstance");
        std::vector<int32> rows;
        for (int32 r = 0; r < 8; ++r) {
            if (HasCell(r)) {
                rows.push_back(r);
            }
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(Row(), 0);
        // The menu is closed before the actor is cleared and the ship leaves scope, so no open
        // screen can look at a ship that is gone.
        Menu_Manager().CloseAll();
        GameInstance().m_players[0].m_pActor = nullptr;
    }
}

TEST_F(UIMenuScreensTest, ClosingTheInGameMenuResumesOnlyAPausingMode)
{
    for (uint8 flags : {uint8(GMF_PAUSE_IN_MENU | GMF_CHEATS), uint8(0)}) {
        SCOPED_TRACE(int(flags));
        sScreensLog.clear();
        // Handed over to the game instance by Reset and not deleted here; the next Reset replaces
        // it, and TearDown drops the last one.
        zadGameMode* mode = new zadGameMode();
        mode->m_flags = flags;
        GameInstance().m_pGameMode.Reset(mode);
        Open("zadUIInGameMenuInstance");
        // Cleared a second time so that only what closing logs is counted, not anything logged
        // while opening. OnClose is then called by itself, without the menu manager, to see its
        // own effect.
        sScreensLog.clear();
        GameInstance().m_bPaused = true;
        Active()->OnClose();
        EXPECT_EQ(GameInstance().m_bPaused, flags == 0);
        EXPECT_EQ(ScreensLogged("Music::Resume"), flags != 0);
        GameInstance().m_bPaused = false;
    }
    // Resume (row 0) closes the menus and ends the pause.
    GameInstance().m_pGameMode->m_flags = GMF_PAUSE_IN_MENU;
    Open("zadUIInGameMenuInstance");
    // Set after opening, so the check below shows that leaving by Resume ended the pause. The mode
    // is the one left from the loop's last case, now given the pausing flag.
    GameInstance().m_bPaused = true;
    Press("enter");
    EXPECT_EQ(Active(), nullptr);
    EXPECT_FALSE(GameInstance().m_bPaused);
}

TEST_F(UIMenuScreensTest, QuittingAsksAndShutsDownOnlyANetworkGame)
{
    // Covers no session, a server and a client answering Yes, and a server answering No. The log
    // must hold the loud shutdown in just the two cases with a session and a Yes.
    const struct {
        int32 net;
        bool yes;
        bool shutdown;
    } cases[] = {{0, true, false}, {4, true, true}, {5, true, true}, {4, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.net * 10 + c.yes);
        sScreensLog.clear();
        m_network.state = c.net;
        GameInstance().m_pendingGameState = 0;
        GameInstance().m_gameMode = c.net != 0 ? 1 : 0;
        Open("zadUIInGameMenuInstance");
        // Walks to the row instead of counting presses, because the number depends on the rows
        // present. Without a ship, single player has rows 0, 1, 3, 4, 5 and 6 on the way, five
        // presses; mode 1 has 0, 4 and 6, two presses.
        while (Row() != 6) {
            Press("down");
        }
        Press("enter");
        ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
        EXPECT_EQ(Row(), 1);
        if (c.yes) {
            Press("up");
        }
        Press("enter");
        if (c.yes) {
            EXPECT_EQ(Active(), nullptr);
            EXPECT_EQ(GameInstance().m_pendingGameState, int32(GS_TITLE));
            EXPECT_EQ(GameInstance().m_gameMode, GAMEMODE_SINGLEPLAYER);
        } else {
            EXPECT_EQ(ActiveName(), "zadUIInGameMenuInstance");
            EXPECT_EQ(GameInstance().m_pendingGameState, 0);
        }
        EXPECT_EQ(ScreensLogged("Shutdown loud"), c.shutdown);
    }
    // Quit the game.
    m_network.state = 0;
    Open("zadUIInGameMenuInstance");
    while (Row() != 7) {
        Press("down");
    }
    Press("enter");
    Press("up");
    Press("enter");
    EXPECT_TRUE(ScreensLogged("Engine::Quit"));
    EXPECT_EQ(Active(), nullptr);
}

TEST_F(UIMenuScreensTest, ContextMenuOffersTeamAndSetupToALocalPlayerAndTheKickToOthers)
{
    zadGameInstance& game = GameInstance();
    // Seat 0 is given player 2 so that a mix-up of seat and player number would show. Player 5 has
    // a name but belongs to no local seat.
    game.m_clientPlayerID[0] = 2;
    game.m_localPlayerActive[0] = true;
    game.m_players[2].m_name = "Local Pilot";
    game.m_players[5].m_name = "Far Pilot";

    g_menuContextPlayer = 2;
    Open("zadUIPlayerContextInstance");
    EXPECT_TRUE(HasCell(0));
    EXPECT_TRUE(HasCell(1));
    EXPECT_FALSE(HasCell(4));
    EXPECT_EQ(Count(Labels(), "Local Pilot"), 1);
    Press("enter");
    ASSERT_EQ(ActiveName(), "zadUITeamInstance");
    EXPECT_EQ(g_menuTeamPlayer, 2);
    // Two steps down from row 0 reach the row for team 2. The logged "2 2" is the player followed
    // by the team.
    Press("down");
    Press("down");
    Press("enter");
    EXPECT_TRUE(ScreensLogged("RequestTeamChange 2 2"));
    EXPECT_EQ(ActiveName(), "zadUIPlayerContextInstance");

    g_menuContextPlayer = 5;
    Open("zadUIPlayerContextInstance");
    EXPECT_FALSE(HasCell(0));
    EXPECT_FALSE(HasCell(1));
    EXPECT_TRUE(HasCell(4));
    // With rows 0 and 1 absent, the cursor starts on the kick row, so Enter alone reaches it.
    EXPECT_EQ(Row(), 4);
    Press("enter");
    EXPECT_TRUE(ScreensLogged("KickPlayer 5"));
    EXPECT_EQ(Active(), nullptr);
}

// With two local players, the team chosen for the second one is hers, through the game's own
// messages object: the first player keeps his team.
TEST_F(UIMenuScreensTest, TheTeamChosenForTheSecondLocalPlayerChangesHersOnly)
{
    zadGameInstance& game = GameInstance();
    zadGame::cNetworkMessages = m_savedMessages;
    // TearDown does not restore the seats or their player numbers, so the old values are kept here
    // and written back at the end.
    const bool wasActive[2] = {game.m_localPlayerActive[0], game.m_localPlayerActive[1]};
    const uint8 wasId[2] = {game.m_clientPlayerID[0], game.m_clientPlayerID[1]};
    const struct {
        int32 seat;
        int32 downs;
        int32 team;
    } cases[] = {{1, 3, 3}, {0, 1, 1}};
    game.m_clientPlayerID[0] = 0;
    game.m_clientPlayerID[1] = 1;
    game.m_localPlayerActive[0] = true;
    game.m_localPlayerActive[1] = true;
    game.m_players[0].m_name = "First";
    game.m_players[1].m_name = "Second";
    game.m_players[0].m_nTeam = 0;
    game.m_players[1].m_nTeam = 0;
    // Carries the teams over from case to case: after the second player picks team 3 it is {0, 3},
    // and after the first picks team 1 it is {1, 3}. Checking both players each time shows that
    // the other one was left alone.
    int32 expected[2] = {0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seat);
        g_menuContextPlayer = game.m_clientPlayerID[c.seat];
        Open("zadUIPlayerContextInstance");
        Press("enter");
        ASSERT_EQ(ActiveName(), "zadUITeamInstance");
        for (int32 i = 0; i < c.downs; ++i) {
            Press("down");
        }
        Press("enter");
        expected[c.seat] = c.team;
        EXPECT_EQ(game.m_players[0].m_nTeam, expected[0]);
        EXPECT_EQ(game.m_players[1].m_nTeam, expected[1]);
        Menu_Manager().CloseAll();
        m_ui.Tick();
    }
    for (int32 seat = 0; seat < 2; ++seat) {
        game.m_localPlayerActive[seat] = wasActive[seat];
        game.m_clientPlayerID[seat] = wasId[seat];
    }
    game.m_players[0].m_nTeam = -1;
    game.m_players[1].m_nTeam = -1;
}

// ---- multiplayer ---------------------------------------------------------------------------------

TEST_F(UIMenuScreensTest, NewLobbyHostsOrSaysItCouldNotAndStays)
{
    // The cursor starts on row 4, which creates the lobby. As hostWorks is still false,
    // StartServer leaves the state at 0 and the screen has to report the failure.
    Open("zadUIMultiplayerInstance");
    EXPECT_EQ(Row(), 4);
    EXPECT_TRUE(HasCell(2));
    Press("enter");
    EXPECT_TRUE(ScreensLogged("StartServer 1"));
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    EXPECT_EQ(Count(Labels(), kMenuLobbyFailedKey), 1);
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");

    // The server starts but the platform refuses the lobby at once (offline): the server is shut
    // down again, the lobby forgotten, and the same notice shows.
    m_network.hostWorks = true;
    m_lobby.state = zadSocialLobby::STATE_CREATEFAILED;
    Press("enter");
    EXPECT_TRUE(ScreensLogged("Shutdown quiet"));
    EXPECT_TRUE(ScreensLogged("cleanUp"));
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    EXPECT_EQ(Count(Labels(), kMenuLobbyFailedKey), 1);
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");

    // The server already works from the step before; with the lobby no longer refused, the same
    // key now opens the lobby screen.
    m_lobby.state = zadSocialLobby::STATE_UNINITED;
    Press("enter");
    EXPECT_EQ(ActiveName(), "zadUILobbyInstance");
    // Leaving the lobby asks first, then ends the session and returns to the multiplayer menu.
    Press("backspace");
    Press("up");
    Press("enter");
    // The Yes only records the decision; the lobby screen carries it out on its next tick, so this
    // tick is needed before the checks.
    Active()->Tick();
    EXPECT_TRUE(ScreensLogged("Shutdown loud"));
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");
}

TEST_F(UIMenuScreensTest, MultiplayerLevelSelectWritesTheMapAndBackKeepsIt)
{
    // A path that matches neither listed level, so a Back that wrote any selection would be
    // noticed.
    sv_map.Set("levels/keep/keep");
    Open("zadUIMultiplayerInstance");
    // Opened on top of the multiplayer menu and not through Open, which would close it; Back and a
    // choice must both return there.
    Menu_Manager().OpenMenu("zadUIMPLevelSelectInstance");
    m_ui.Tick();
    auto* select = static_cast<zadUIMPLevelSelectInstance*>(Active());
    ASSERT_EQ(select->GetItems().Length(), 2u);
    EXPECT_EQ(select->GetItems()[0].level, 200);
    EXPECT_STREQ(select->GetItems()[0].title.c_str(), "Arena Two Hundred");
    EXPECT_STREQ(select->GetItems()[1].path.c_str(), "levels/m201/m201");
    Press("backspace");
    EXPECT_STREQ(sv_map.GetString(), "levels/keep/keep");
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");
    Menu_Manager().OpenMenu("zadUIMPLevelSelectInstance");
    m_ui.Tick();
    Press("down");
    Press("enter");
    EXPECT_STREQ(sv_map.GetString(), "levels/m201/m201");
    EXPECT_EQ(ActiveName(), "zadUIMultiplayerInstance");
}

TEST_F(UIMenuScreensTest, PickupMenuChecksItsSwitchesAndKeepsItsScroll)
{
    Open("zadMPItemMenuInstance");
    const char* const unchecked[] = {"cbD", "cbF"};
    int checked = 0;
    // The ids run from 1 to 9 and then from A to J, 19 boxes in all. With cbD and cbF off, 17 must
    // be checked.
    for (const char* id : {"cb1", "cb2", "cb3", "cb4", "cb5", "cb6", "cb7", "cb8", "cb9", "cbA", "cbB", "cbC", "cbD",
                           "cbE", "cbF", "cbG", "cbH", "cbI", "cbJ"}) {
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        auto* box = reinterpret_cast<ag_zad_checkbox*>(Active()->GetControlMap()->FindControl(id, &tag));
        ASSERT_NE(box, nullptr) << id;
        const bool off = std::find_if(std::begin(unchecked), std::end(unchecked),
                                      [&](const char* u) { return std::string(u) == id; }) != std::end(unchecked);
        EXPECT_EQ(box->_inherit.state != 0, !off) << id;
        checked += box->_inherit.state != 0 ? 1 : 0;
    }
    EXPECT_EQ(checked, 17);
    EXPECT_EQ(Row(), 0);
    for (int i = 0; i < 15; ++i) {
        Press("down");
    }
    zadUIControlMap::UIRTTIBase* tag = nullptr;
    auto* scroll = reinterpret_cast<AG_ZadScrollBox*>(Active()->GetControlMap()->FindControl("scrollBox", &tag));
    const float scrolled = scroll->scroll;
    EXPECT_GT(scrolled, 0.0f);
    Press("backspace");
    // Open closes the menus and builds the screen anew, so the scroll position can only come from
    // what the screen stored outside itself.
    Open("zadMPItemMenuInstance");
    scroll = reinterpret_cast<AG_ZadScrollBox*>(Active()->GetControlMap()->FindControl("scrollBox", &tag));
    EXPECT_FLOAT_EQ(scroll->scroll, scrolled);
    // SetUp does not clear this static, so it is put back here to let a later test start at the
    // top.
    zadMPItemMenuInstance::s_savedScroll = 0.0f;
}

// ---- public lobby browser and matchmaking ------------------------------------------------------------

zadSocialLobbyEntry ScreensListed(uint64 id, const char* name, int32 mapIndex, const char* map, int32 mode,
                                  const char* modeText)
{
    // Player counts are fixed at 2 of 8, which the browser shows as "2 / 8". A test varies only
    // the map, given by index or by text, and the mode, given by number or by text.
    zadSocialLobbyEntry entry;
    entry.id = id;
    entry.name = name;
    entry.players = 2;
    entry.maxPlayers = 8;
    entry.mapIndex = mapIndex;
    entry.map = map;
    entry.gameMode = mode;
    entry.gameModeName = modeText;
    return entry;
}

TEST_F(UIMenuScreensTest, LobbyTypeSetsTheFilterAndTheBrowserWaitsWithoutBlocking)
{
    for (int32 filter : {0, 3}) {
        SCOPED_TRACE(filter);
        sScreensLog.clear();
        // While the status is 2 the browser must show no rows; 1 means that the answer is there.
        // The loop presses Down as often as the filter number, so filter 3 must reach refresh as
        // 3.
        m_lobbyMgr.m_iStatus = 2; // a request runs
        Open("zadUIPublicLobbyTypeInstance");
        for (int32 i = 0; i < filter; ++i) {
            Press("down");
        }
        Press("enter");
        ASSERT_EQ(ActiveName(), "zadUIPublicLobbyInstance");
        EXPECT_EQ(g_publicLobbyFilter, filter);
        EXPECT_TRUE(ScreensLogged("refresh " + std::to_string(filter)));
    }
    // The answer has not come: no rows; it comes: the rows follow the list.
    auto* browser = static_cast<zadUIPublicLobbyInstance*>(Active());
    // The three entries take different paths. Map index 200 is shown as m200 from the definitions,
    // while index 0 falls back to the map text. Mode 2 has a key, mode 7 without a text shows
    // nothing, and "Custom Mode" is shown although the entry also has mode number 3.
    m_lobbyMgr.lobbies = {ScreensListed(7, "Alpha Fans", 200, "", 2, ""),
                          ScreensListed(8, "<b>Odd</b> $LT_MENU_NEW_CreateGame9", 0, "", 7, ""),
                          ScreensListed(9, "Third", 0, "levels/x/x", 3, "Custom Mode")};
    browser->Tick();
    EXPECT_FALSE(HasCell(0));
    m_lobbyMgr.m_iStatus = 1;
    browser->Tick();
    ASSERT_EQ(browser->m_aEntries.Length(), 3u);
    const struct {
        const char* name;
        const char* map;
        const char* mode;
    } expected[] = {{"Alpha Fans", "m200", "$LT_MENU_NEW_CreateGame12"},
                    {"<b>Odd</b> $LT_MENU_NEW_CreateGame9", "", ""},
                    {"Third", "levels/x/x", "Custom Mode"}};
    for (uint32 i = 0; i < 3; ++i) {
        const zadUIPublicLobbyEntry& entry = *browser->m_aEntries[i];
        EXPECT_STREQ(entry.name.c_str(), expected[i].name);
        EXPECT_STREQ(entry.map.c_str(), expected[i].map);
        EXPECT_STREQ(entry.mode.c_str(), expected[i].mode);
        ASSERT_NE(entry.nameLabel, nullptr);
        EXPECT_STREQ(entry.nameLabel->text.c_str(), expected[i].name); // shown as text, untranslated
        EXPECT_TRUE(HasCell(int32(i)));
    }
    EXPECT_STREQ(browser->m_aEntries[0]->playersLabel->text.c_str(), "2 / 8");
    // Only this program's mode keys are translated; a host's mode text is shown as it came.
    EXPECT_TRUE(browser->m_aEntries[0]->modeIsKey);
    EXPECT_FALSE(browser->m_aEntries[2]->modeIsKey);
    EXPECT_STREQ(browser->m_aEntries[2]->modeLabel->text.c_str(), "Custom Mode");

    // The list shrinks to one and grows again.
    m_lobbyMgr.lobbies.resize(1);
    // Once the first answer is in, later changes are announced by this flag. The browser clears it
    // when it has rebuilt its rows, so the test sets it again for the next change.
    m_lobbyMgr.m_bUpdated = true;
    browser->Tick();
    EXPECT_TRUE(HasCell(0));
    EXPECT_FALSE(HasCell(1));
    EXPECT_FALSE(HasCell(2));
    EXPECT_FALSE(m_lobbyMgr.m_bUpdated);
    m_lobbyMgr.lobbies.push_back(ScreensListed(10, "Back Again", 0, "", 1, ""));
    m_lobbyMgr.lobbies.push_back(ScreensListed(11, "And Again", 0, "", 1, ""));
    m_lobbyMgr.m_bUpdated = true;
    browser->Tick();
    EXPECT_TRUE(HasCell(1));
    EXPECT_TRUE(HasCell(2));
    EXPECT_STREQ(browser->m_aEntries[2]->nameLabel->text.c_str(), "And Again");

    // Joining shows the connecting notice, which Back does not close.
    Press("down");
    Press("enter");
    EXPECT_TRUE(ScreensLogged("JoinLobby 10"));
    ASSERT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    Press("backspace");
    Press("escape");
    EXPECT_EQ(ActiveName(), "zadUINotifyMenuInstance");
}

// The lobby browser and the matchmaking screen over the platform layer and the game's own network
// object (its service pointer, not a fake): Kite's lobby is listed, choosing it makes the network
// object join it through the lobby, and its frames enter the lobby and send their connect
// requests to Kite; in the lobby, the matchmaking screen makes it join the owner's game.
TEST_F(UIMenuScreensTest, AJoinFromTheLobbyBrowserReachesTheGamesNetworkObject)
{
    // Two users share one fake platform: Pat is the local player behind the platform layer, and
    // Kite is the remote host whose client the test drives by hand.
    FakePlatform platform;
    zadPlatformClient* kite = platform.AddUser("Kite");
    zadPlatformClient* pat = platform.AddUser("Pat");
    PlatformLayerScope scope(pat);
    ASSERT_TRUE(scope.manager.Init(nullptr));
    zad::cSocial->Update();
    kite->SignIn(0, 0);
    kite->CreateLobby(2, 16, true, 2);
    // A request is answered only when the client processes its data, so each of Kite's requests is
    // followed by this call. Without the second one the lobby could not be read by its index
    // below.
    kite->ProcessData();
    kite->RequestLobbyList(true);
    kite->ProcessData();
    const uint64 lobbyId = kite->GetLobbyByIndex(0);
    ASSERT_NE(lobbyId, 0u);
    kite->SetLobbyData(lobbyId, "name", "Kite's lobby");
    zad::cNetwork = m_savedNetwork;
    zad::cNetworkState = m_savedNetState;
    ASSERT_EQ(zad::cNetwork->GetState(), 0);
    // The order of these three lines matters: the join listener is off until HasConnectRequest is
    // called for the first time, and that call turns it on.
    EXPECT_FALSE(zad::cLobbyJoinListener->IsEnabled());
    EXPECT_FALSE(zad::cNetwork->HasConnectRequest());
    EXPECT_TRUE(zad::cLobbyJoinListener->IsEnabled());

    Open("zadUIPublicLobbyTypeInstance");
    Press("enter");
    ASSERT_EQ(ActiveName(), "zadUIPublicLobbyInstance");
    auto* browser = static_cast<zadUIPublicLobbyInstance*>(Active());
    // The list arrives over several rounds. The limit of 50 keeps a list that never comes from
    // hanging the test; the ASSERT after the loop then reports it.
    for (int32 i = 0; i < 50 && browser->m_aEntries.Length() == 0; ++i) {
        browser->Tick();
        m_ui.Tick();
    }
    ASSERT_EQ(browser->m_aEntries.Length(), 1u);
    EXPECT_EQ(browser->m_aEntries[0]->lobbyId, lobbyId);
    Press("enter");
    EXPECT_EQ(zad::cNetwork->GetState(), 3);
    EXPECT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    // State 3 lasts while the lobby is being entered. Each round updates the platform layer first
    // and then the network, and the loop ends when the state moves on, to 2 if the join worked.
    for (int32 i = 0; i < 200 && zad::cNetwork->GetState() == 3; ++i) {
        zad::cSocial->Update();
        zad::cNetwork->Update();
        zad::cNetwork->Flush();
    }
    EXPECT_EQ(zad::cNetwork->GetState(), 2);
    EXPECT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_INLOBBY);
    EXPECT_EQ(kite->GetNumLobbyMembers(lobbyId), 2u);
    // Keeps the network running until it prints that it is connecting. By then a request has been
    // sent, which Kite's client must be able to see as a waiting packet.
    for (int32 i = 0; i < 120 && !m_app.Contains("Connecting..."); ++i) {
        zad::cSocial->Update();
        zad::cNetwork->Update();
        zad::cNetwork->Flush();
    }
    uint32 size = 0;
    EXPECT_TRUE(kite->IsP2PPacketAvailable(size, 0));
    // Ends the first session so that the second half starts from state 0. Otherwise the state 2
    // expected there could be left over from the browser's join.
    zad::cNetwork->Shutdown(true);
    EXPECT_EQ(zad::cNetwork->GetState(), 0);
    Menu_Manager().CloseAll();
    m_ui.Tick();

    // Matchmaking into the same lobby: once in it, the screen joins its owner's game.
    zad::cLobby->JoinNew(lobbyId);
    for (int32 i = 0; i < 50 && zad::cLobby->GetState() != zadSocialLobby::STATE_INLOBBY; ++i) {
        zad::cSocial->Update();
    }
    ASSERT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_INLOBBY);
    Open("zadUIMatchmakingProgressInstance");
    Active()->Tick();
    EXPECT_EQ(zad::cNetwork->GetState(), 2);
    EXPECT_EQ(ActiveName(), "zadUINotifyMenuInstance");
    zad::cNetwork->Shutdown(true);
    EXPECT_EQ(zad::cNetwork->GetState(), 0);
    Menu_Manager().CloseAll();
    m_ui.Tick();
}

TEST_F(UIMenuScreensTest, BrowserGivesUpWaitingAfterTenSeconds)
{
    m_lobbyMgr.m_iStatus = 2;
    Open("zadUIPublicLobbyInstance");
    auto* browser = static_cast<zadUIPublicLobbyInstance*>(Active());
    // Stops one tick short of the limit to test both sides of it: the browser is still waiting
    // here, and the next tick makes it give up and print the message. The status stays at 2, so no
    // answer can end the wait.
    for (int32 t = 0; t < kPublicLobbyWaitTics - 1; ++t) {
        browser->Tick();
    }
    EXPECT_TRUE(browser->m_bWaiting);
    EXPECT_FALSE(m_app.Contains("Timed out while collecting list of lobbies"));
    browser->Tick();
    EXPECT_FALSE(browser->m_bWaiting);
    EXPECT_TRUE(m_app.Contains("Timed out while collecting list of lobbies"));
}

TEST_F(UIMenuScreensTest, MatchmakingFollowsTheLobbysState)
{
    // State 0 closes the screen and 1 keeps waiting. In state 3 the owner starts a server, while
    // anyone else joins the current lobby. States 4 and 5 clean the lobby up and show a notice.
    const struct {
        int32 state;
        bool owner;
        const char* menu;
        std::vector<std::string> logged;
    } cases[] = {
        {0, false, "(none)", {}},
        {1, false, "zadUIMatchmakingProgressInstance", {}},
        {3, true, "zadUILobbyInstance", {"StartServer 1"}},
        {3, false, "zadUINotifyMenuInstance", {"JoinCurrentLobby"}},
        {4, false, "zadUINotifyMenuInstance", {"cleanUp"}},
        {5, false, "zadUINotifyMenuInstance", {"cleanUp"}},
    };
    for (const auto& c : cases) {
        // Makes a distinct number for each case: state 3 gives 31 for the owner and 30 for a
        // member.
        SCOPED_TRACE(c.state * 10 + c.owner);
        sScreensLog.clear();
        m_lobby.state = c.state;
        m_lobby.owner = c.owner;
        Open("zadUIMatchmakingProgressInstance");
        Active()->Tick();
        EXPECT_EQ(ActiveName(), c.menu);
        for (const std::string& text : c.logged) {
            EXPECT_TRUE(ScreensLogged(text)) << text;
        }
    }
    // Back leaves the lobby being made.
    m_lobby.state = 1;
    Open("zadUIMatchmakingProgressInstance");
    Press("backspace");
    EXPECT_TRUE(ScreensLogged("leave"));
    EXPECT_EQ(ActiveName(), "zadUIMatchmakingProgressInstance");
}

// ---- lobby -----------------------------------------------------------------------------------------

class UIMenuLobbyTest : public UIMenuScreensTest {
protected:
    void SetUp() override
    {
        UIMenuScreensTest::SetUp();
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            game.m_players[i].m_nId = i;
            game.m_players[i].m_bInGame = false;
            game.m_players[i].m_nTeam = i % 4;
        }
        for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
            game.m_localPlayerActive[i] = i == 0;
        }
        m_lobby.state = zadSocialLobby::kStateEntered;
        m_network.state = 4;
        sv_gamemode.SetInt(1);
        sv_map.Set("levels/m200/m200");
    }
    // Changes only the player slot. An open lobby screen shows the player after it has been
    // ticked.
    void Join(int32 id, const char* name)
    {
        GameInstance().m_players[id].m_bInGame = true;
        GameInstance().m_players[id].m_name = name;
    }
    void Tick() { Active()->Tick(); }
    // The rows are global and are filled by the lobby screen, so this and NameColour are meant for
    // use while that screen is open.
    std::string Name(int32 row) { return g_lobbyRows[row].nameLabel->text.c_str(); }
    std::vector<int> NameColour(int32 row)
    {
        const uint8* c = g_lobbyRows[row].nameLabel->colour;
        return {c[0], c[1], c[2], c[3]};
    }
};

TEST_F(UIMenuLobbyTest, RowsShowThePlayersThenTheInviteHint)
{
    // The local player is number 1, so player 0 is the host without being local. That separates
    // the two colours checked below.
    GameInstance().m_clientPlayerID[0] = 1;
    Join(0, "Host Pilot");
    Join(1, "Me");
    Open("zadUILobbyInstance");
    Tick();
    EXPECT_EQ(Name(0), "Host Pilot");
    EXPECT_EQ(Name(1), "Me");
    EXPECT_EQ(Name(2), "$mp_lobby_inviteplayer");
    EXPECT_EQ(Name(3), "");
    EXPECT_EQ(NameColour(0), (std::vector<int>{255, 255, 0, 255})); // the host's first player, not local
    EXPECT_EQ(NameColour(1), (std::vector<int>{0, 255, 0, 255}));   // local
    EXPECT_EQ(std::string(g_lobbyRows[0].pingLabel->text.c_str()), "(0ms)");
    EXPECT_EQ(std::string(g_lobbyRows[0].teamLabel->text.c_str()), ""); // no team in free for all
    // The row below the last player carries the invite hint, so choosing it sends an invitation,
    // while a row with a player opens that player's menu.
    OnLobbyRowChosen(2);
    EXPECT_TRUE(ScreensLogged("invite"));
    OnLobbyRowChosen(1);
    EXPECT_EQ(ActiveName(), "zadUIPlayerContextInstance");
    EXPECT_EQ(g_menuContextPlayer, 1);

    // Player 1 leaves, player 2 joins: row 1 shows player 2; outside an entered lobby no hint and
    // no invitation.
    Open("zadUILobbyInstance");
    GameInstance().m_players[1].m_bInGame = false;
    Join(2, "Third");
    Tick(); // a row shows its new player from the next tick on
    Tick();
    EXPECT_EQ(Name(1), "Third");
    OnLobbyRowChosen(1);
    EXPECT_EQ(g_menuContextPlayer, 2);
    m_lobby.state = 0;
    sScreensLog.clear();
    Open("zadUILobbyInstance");
    Tick();
    Tick();
    EXPECT_EQ(Name(1), "Third");
    EXPECT_EQ(Name(2), "");
    // Row 5 is empty and 16 is the first row below the players, so neither may open a menu or
    // invite anyone.
    OnLobbyRowChosen(5);
    OnLobbyRowChosen(16);
    EXPECT_FALSE(ScreensLogged("invite"));
    EXPECT_EQ(ActiveName(), "zadUILobbyInstance");
}

TEST_F(UIMenuLobbyTest, MapBlockFollowsTheServersVariables)
{
    // Mode 6 has teams, so the team label is filled, unlike in mode 1. The time limit is in
    // seconds: 90 is shown as 01:30.
    sv_gamemode.SetInt(6);
    sv_timelimit.SetInt(90);
    sv_pointlimit.SetInt(3);
    Join(0, "Host");
    GameInstance().m_players[0].m_nTeam = 1;
    Open("zadUILobbyInstance");
    auto* lobby = static_cast<zadUILobbyInstance*>(Active());
    Tick();
    EXPECT_EQ(std::string(lobby->m_pMapTitle->text.c_str()), "Arena Two Hundred");
    EXPECT_EQ(std::string(lobby->m_pModeLabel->text.c_str()), "$LT_MENU_NEW_CreateGame11");
    EXPECT_EQ(std::string(lobby->m_pTimeLabel->text.c_str()), "$mp_lobby_timelimit: 01:30");
    EXPECT_EQ(std::string(lobby->m_pPointLabel->text.c_str()), "$mp_lobby_pointlimit: 3");
    EXPECT_EQ(std::string(g_lobbyRows[0].teamLabel->text.c_str()),
              zadTranslation::GetString(zadCorvathGame::GetTeamName(1)));
    sv_timelimit.SetInt(0);
    sv_map.Set("levels/m201/m201");
    Tick();
    EXPECT_EQ(std::string(lobby->m_pTimeLabel->text.c_str()), "$mp_lobby_timelimit: 00:00");
    // Level 201 has no preview of its own, yet a picture is expected for it. Only a map text that
    // names no level leaves the picture null.
    EXPECT_NE(lobby->m_pPicture, nullptr);
    // A map text that is no level's path builds no path: no title, no picture.
    sv_map.Set("../../etc/passwd");
    Tick();
    EXPECT_EQ(std::string(lobby->m_pMapTitle->text.c_str()), "");
    EXPECT_EQ(lobby->m_pPicture, nullptr);
    // TearDown does not touch the server's variables, so they are put back here for the tests that
    // follow.
    sv_map.Set("levels/m200/m200");
    sv_gamemode.SetInt(1);
    sv_timelimit.SetInt(600);
    sv_pointlimit.SetInt(20);
}

TEST_F(UIMenuLobbyTest, OwnerRowsStartTheMatchAndAClientHasNone)
{
    Open("zadUILobbyInstance");
    EXPECT_TRUE(HasCell(16));
    EXPECT_TRUE(HasCell(17));
    EXPECT_TRUE(HasCell(18));
    EXPECT_EQ(Row(), 16);
    // Differs from the mode 1 that SetUp chose, so the check shows that the match takes its mode
    // from this variable at the moment it starts.
    sv_gamemode.SetInt(5);
    StartLobbyMatch(Active());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(GameInstance().m_gameMode, 5);
    EXPECT_STREQ(zadChangeCorvathLevel::s_mapName.c_str(), "levels/m200/m200");
    EXPECT_EQ(GameInstance().m_pendingGameState, int32(GS_CHANGELEVEL));
    sv_gamemode.SetInt(1);

    // State 5 makes this player a client, for whom the owner rows are not built. The cursor still
    // reads 16, where no cell exists now, and it is the box of row 0 that carries the hot flag.
    m_network.state = 5;
    Open("zadUILobbyInstance");
    EXPECT_FALSE(HasCell(16));
    EXPECT_FALSE(HasCell(18));
    EXPECT_EQ(Row(), 16);
    EXPECT_NE(reinterpret_cast<AG_Box*>(Active()->GetNavigator()->At(0, 0))->flags & kHotBoxHot, 0u);
}

TEST_F(UIMenuLobbyTest, LeavingAsksAndThenEndsTheSession)
{
    Open("zadUILobbyInstance");
    Press("backspace");
    ASSERT_EQ(ActiveName(), "zadUIConfirmMenuInstance");
    Press("enter"); // No
    ASSERT_EQ(ActiveName(), "zadUILobbyInstance");
    // A tick after No shows that nothing was left pending that would end the session later.
    Tick();
    EXPECT_FALSE(ScreensLogged("Shutdown loud"));
    Press("backspace");
    Press("up");
    Press("enter"); // Yes
    ASSERT_EQ(ActiveName(), "zadUILobbyInstance");
    // After Yes the lobby is still the active screen; the session ends and the menu closes on this
    // tick. There is no parent menu here, so no menu is left open.
    Tick();
    EXPECT_TRUE(ScreensLogged("Shutdown loud"));
    EXPECT_EQ(Active(), nullptr);
}

TEST_F(UIMenuLobbyTest, OptionsSetTheModesPointLimitAndTheLobbysPrivacy)
{
    // On a tick after the mode changes, the screen writes that mode's point limit. No two
    // neighbouring cases have the same mode, so each one is a change. The list ends with mode 1
    // and 20 points, which also puts the shared variables back.
    const struct {
        int32 mode;
        int32 points;
    } cases[] = {{6, 3}, {3, 30}, {4, 30}, {5, 50}, {2, 5}, {1, 20}};
    m_lobby.privacy = 1;
    Open("zadUILobbyOptionsMenuInstance");
    EXPECT_EQ(lobby_privacy.GetInt(), 1); // friends only shows "followers"
    EXPECT_TRUE(HasCell(7));
    EXPECT_TRUE(HasCell(8));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        sv_gamemode.SetInt(c.mode);
        Tick();
        EXPECT_EQ(sv_pointlimit.GetInt(), c.points);
        zadUIControlMap::UIRTTIBase* tag = nullptr;
        auto* box = reinterpret_cast<ag_zad_cycleBox*>(Active()->GetControlMap()->FindControl("sb3", &tag));
        ASSERT_NE(box, nullptr);
        // Checks the text the player sees and not only the variable, so the cycle box must have
        // moved to the item for the new limit.
        EXPECT_EQ(std::string((*box->items)[uint32(box->index)]->text.c_str()), std::to_string(c.points));
    }
    // The option's number and the lobby's privacy code run in different orders: option 2 becomes
    // code 0, while 1 is 1 in both. The change reaches the lobby at once, without a tick.
    lobby_privacy.SetInt(2);
    EXPECT_EQ(m_lobby.privacy, 0);
    EXPECT_TRUE(ScreensLogged("SetPrivacy 0"));
    // Outside an entered lobby the privacy row is not built and a change is ignored.
    m_lobby.state = 0;
    sScreensLog.clear();
    Open("zadUILobbyOptionsMenuInstance");
    EXPECT_FALSE(HasCell(7));
    lobby_privacy.SetInt(1);
    EXPECT_FALSE(ScreensLogged("SetPrivacy 1"));
    // Puts the global option back for later tests. The lobby state is 0 here, so this change is
    // ignored by the lobby as well.
    lobby_privacy.SetInt(0);
}

} // namespace
