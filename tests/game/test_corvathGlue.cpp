// ctest-process: shared
// ctest-labels: threads
// The game glue on recording services: its hooks and the 15 input actions, the intro movies and
// the sign-in request at game start, automatic teams and connect requests on the tic, the level
// in save games, the texture-filtering change and the music tracks of the fixture folder.
#include "support/playLoopFakes.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/delegate.h"
#include "framework/kstring.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "game/menu/translation.h"
#include "platform/thread.h"
#include "renderer/renderCommandList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using zadTest::EventsMatching;
using zadTest::GameEvent;
using zadTest::GameEvents;

namespace {

// Writes to the same event log as the recording services, so one comparison shows the order
// between the glue's calls and those of a later listener.
struct Listener {
    void OnTick() { GameEvent("Listener::OnTick"); }
    void OnFilterChange(bool& nearest) { GameEvent(std::string("Render::OnFilterChange ") + (nearest ? "1" : "0")); }
};

// Records the level's part of a save game.
class SavingLoader : public zadTest::RecordingLevelLoader {
public:
    // Writes nothing to the archive; the map name in the event shows which level was handed over
    // for saving.
    void SaveState(zadCorvathLevel& level, zadArchive& archive) override
    {
        GameEvent(std::string("Level::SaveState ") + level.m_mapName.c_str());
    }
    bool LoadState(zadCorvathLevel& level, zadArchive& archive, int32 saveVersion) override
    {
        GameEvent("Level::LoadState");
        // A name that no test saves, so finding it later proves that the level went through this
        // call.
        level.m_mapName = "restored";
        return true;
    }
};

} // namespace

// Gives each test a fresh game instance on recording services. The hooks belong to a single glue
// object that outlives the tests, so connecting them again in SetUp must not double them.
class CorvathGlueTest : public testing::Test {
protected:
    void SetUp() override
    {
        zadTest::UseBasePath(ZAD_TEST_DATA_DIR);
        // Kept so that TearDown can put the old game back once the instance made here is deleted.
        m_savedLocal = zadGame::cLocal;
        m_game = new zadGameInstance();
        zadGame::cLocal = m_game;
        zadGame::cLevelLoader = &m_loader;
        CorvathGame_ConnectHooks();
        // Comes last, so that a test's log starts with what the test itself sets off.
        GameEvents().clear();
    }
    void TearDown() override
    {
        // The level goes first, while the game instance and the recording services it may call
        // still exist.
        zadCorvathGame::DestroyLevel();
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        // The game-start test points these at a vector of its own, which no longer exists by now.
        m_fakes.base.app.m_argc = 0;
        m_fakes.base.app.m_argv = nullptr;
        // Both variables are changed by tests here and live as long as the process, so they are
        // set back for whichever test follows.
        g_showintromovie.Set("1");
        sv_gamemode.SetInt(1);
        SetBasePathProvider(nullptr);
    }

    zadTest::PlayLoopFakes m_fakes;
    SavingLoader m_loader;
    zadGameInstance* m_game = nullptr;
    zadGameLocal* m_savedLocal = nullptr;
};

TEST_F(CorvathGlueTest, TheHooksAreConnectedOnceAndTheActionsRegisteredInOrder)
{
    CorvathGame_ConnectHooks(); // a second call connects nothing more
    zadDelegateTable& global = zadDelegateTable::GetGlobal();
    // Each of the six events has the glue's callback exactly once.
    const auto gluesOf = [](const zadDelegateTable& table, const char* name) {
        // Walks the chain of callbacks under one event name and counts those owned by the glue, so
        // callbacks of other owners do not disturb the result.
        int count = 0;
        for (const zadDelegateCallbackBase* cb = table.Find(name); cb != nullptr;
             cb = cb->m_pNext.IsValid() ? cb->m_pNext.Get() : nullptr) {
            count += cb->GetOwner() == static_cast<void*>(&zadCorvathGame::Get()) ? 1 : 0;
        }
        return count;
    };
    for (const char* name : {"OnGameStart", "OnGameInit", "OnShutdown", "OnTick"}) {
        EXPECT_EQ(gluesOf(global, name), 1) << name;
    }
    for (const char* name : {"OnSave", "OnLoad"}) {
        EXPECT_EQ(gluesOf(zadCorvathGame::GetSaveDelegates(), name), 1) << name;
    }
    // The glue hears an event before the listeners that come later.
    Listener listener;
    global.Add("OnTick", &listener, &Listener::OnTick);
    // A state in which the tic handles connect requests; that call is the sign that the glue's
    // callback has run.
    m_game->m_gameState = GS_TITLE;
    global.Execute("OnTick");
    EXPECT_EQ(EventsMatching({"Net::ProcessConnectRequests", "Listener::"}),
              (std::vector<std::string>{"Net::ProcessConnectRequests", "Listener::OnTick"}));
    // The listener is a local variable and the table is global, so it must be taken out before the
    // test ends.
    global.Remove("OnTick", &listener);

    // "OnGameInit" registers the 15 actions with their ids, once however often it is raised.
    global.Execute("OnGameInit");
    global.Execute("OnGameInit");
    const char* const names[] = {"fireprimary", "firesecondary", "forward",       "backward",        "strafeleft",
                                 "straferight", "moveup",        "movedown",      "nitro",           "rollleft",
                                 "rollright",   "headlights",    "primaryselect", "secondaryselect", "rearview"};
    // The position in the list is the id: "fireprimary" must be 0 and "rearview" 14, even after
    // the event was raised twice. Changing the order of the actions breaks this check.
    for (int32 id = 0; id < 15; ++id) {
        SCOPED_TRACE(names[id]);
        EXPECT_EQ(Action_FindId(names[id]), id);
        EXPECT_STREQ(g_gameInputActions[id], names[id]);
    }
}

// Tells apart the two results of a game start: the sign-in request comes in all cases, the movies
// only when no connection was asked for and they are switched on.
TEST_F(CorvathGlueTest, GameStartPlaysTheMoviesUnlessAConnectWasAskedFor)
{
    struct Case {
        std::vector<const char*> args;
        bool joinPending;
        const char* showMovies;
        bool movies;
    };
    // A connect request may come from "+connect_lobby", from "-connect" in either case, or from a
    // pending join. The last row shows that the word without its leading "+" does not count.
    const Case cases[] = {
        {{"corvath"}, false, "1", true},
        {{"corvath", "+connect_lobby", "1234"}, false, "1", false},
        {{"corvath", "-connect", "10.0.0.1"}, false, "1", false},
        {{"corvath", "-CONNECT", "10.0.0.1"}, false, "1", false},
        {{"corvath"}, true, "1", false},
        {{"corvath"}, false, "0", false},
        {{"corvath", "connect_lobby"}, false, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " " << c.joinPending << " " << c.showMovies);
        std::vector<char*> argv;
        for (const char* a : c.args) {
            argv.push_back(const_cast<char*>(a));
        }
        m_fakes.base.app.m_argc = int32(argv.size());
        // The application gets a pointer into the vector of this pass, so it has to be set again
        // for each case.
        m_fakes.base.app.m_argv = argv.data();
        m_fakes.join.m_pending = c.joinPending;
        g_showintromovie.Set(c.showMovies);
        // Cleared each time, so the sign-in state found below comes from this start and not from
        // the case before.
        m_game->m_pendingGameState = 0;
        GameEvents().clear();
        zadDelegateTable::GetGlobal().Execute("OnGameStart");
        // Joining is enabled before any movie starts, and this happens even when the movies are
        // left out.
        std::vector<std::string> expected = {"Join::SetEnabled 1"};
        if (c.movies) {
            expected.push_back("Movie::Start movies/Oxbeam.avi");
            expected.push_back("Movie::Start movies/intro.avi");
        }
        EXPECT_EQ(EventsMatching({"Join::", "Movie::"}), expected);
        EXPECT_EQ(m_game->m_pendingGameState, GS_SIGNIN);
    }
}

TEST_F(CorvathGlueTest, TheTicGivesAutomaticTeamsAndActsOnConnectRequests)
{
    zadPlayer& player = m_game->m_players[3];
    // The message to the other machines names the player by this id, hence the 3 in
    // "Msg::SendPlayerTeam 3 0".
    player.m_nId = 3;
    struct Case {
        const char* name;
        int32 state;
        int32 pending;
        int32 mode;
        int32 net;
        bool inGame;
        int32 team;
        bool teamGiven;
        bool connects;
    };
    // Modes 2, 4, 5 and 6 give teams; 0, 1 and 3 do not. The values -1, 4 and 7 count as no team,
    // while 3 is a valid one and is kept. A client gives none, and a level in progress stops the
    // teams but not the connect requests. A pending change and the credits stop both.
    const Case cases[] = {
        {"flag chase", GS_TITLE, 0, 2, NETSTATE_NONE, true, 4, true, true},
        {"team bounty, server", GS_TITLE, 0, 4, NETSTATE_HOSTING, true, -1, true, true},
        {"team deathmatch", GS_TITLE, 0, 5, NETSTATE_NONE, true, 7, true, true},
        {"capture the flag", GS_TITLE, 0, 6, NETSTATE_NONE, true, 4, true, true},
        {"free for all", GS_TITLE, 0, 1, NETSTATE_NONE, true, 4, false, true},
        {"single player", GS_TITLE, 0, 0, NETSTATE_NONE, true, 4, false, true},
        {"bounty", GS_TITLE, 0, 3, NETSTATE_NONE, true, 4, false, true},
        {"client", GS_TITLE, 0, 2, NETSTATE_JOINED, true, 4, false, true},
        {"not in the game", GS_TITLE, 0, 2, NETSTATE_NONE, false, 4, false, true},
        {"has a team", GS_TITLE, 0, 2, NETSTATE_NONE, true, 3, false, true},
        {"change pending", GS_TITLE, GS_LEVEL, 2, NETSTATE_NONE, true, 4, false, false},
        {"in a level", GS_LEVEL, 0, 2, NETSTATE_NONE, true, 4, false, true},
        {"credits", GS_CREDITS, 0, 2, NETSTATE_NONE, true, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game->m_gameState = c.state;
        m_game->m_pendingGameState = c.pending;
        sv_gamemode.SetInt(c.mode);
        m_fakes.base.netState.m_state = c.net;
        player.m_bInGame = c.inGame;
        player.m_nTeam = c.team;
        // Each case is one tic, so the log must start empty for the counts of messages and connect
        // requests to hold.
        GameEvents().clear();
        zadDelegateTable::GetGlobal().Execute("OnTick");
        // Where a team is given, this player gets team 0; otherwise the old value must stay, even
        // one outside the valid range.
        EXPECT_EQ(player.m_nTeam, c.teamGiven ? 0 : c.team);
        EXPECT_EQ(EventsMatching({"Msg::SendPlayerTeam"}),
                  c.teamGiven ? std::vector<std::string>{"Msg::SendPlayerTeam 3 0"} : std::vector<std::string>{});
        EXPECT_EQ(EventsMatching({"Net::ProcessConnectRequests"}).size(), c.connects ? 1u : 0u);
    }
    // A connection started: the notice, whose button ends the network game.
    m_game->m_gameState = GS_TITLE;
    m_game->m_pendingGameState = 0;
    m_fakes.network.m_connectStarted = true;
    GameEvents().clear();
    zadDelegateTable::GetGlobal().Execute("OnTick");
    EXPECT_EQ(EventsMatching({"Menu::OpenNotify"}),
              (std::vector<std::string>{"Menu::OpenNotify $mp_lobby_connectingelps 2"}));
    // The pointer is called next, so the test has to stop here if no button callback was handed
    // over.
    ASSERT_NE(m_fakes.menus.m_notifyCallback, nullptr);
    m_fakes.menus.m_notifyCallback();
    EXPECT_EQ(EventsMatching({"Net::Shutdown"}), (std::vector<std::string>{"Net::Shutdown loud"}));

    // A platform invitation is a question naming the inviter, asked once; the answer accepts or
    // declines it.
    struct InvitationText : zadTranslation {
        // Answers for one key, which arrives here without its "$", and returns null for the
        // others. The text holds "$name$" so that the inviter's name can be seen in the question.
        const char* Lookup(const char* id) override
        {
            return std::strcmp(id, "mp_lobby_invitation") == 0 ? "Invitation from $name$. Join?" : nullptr;
        }
    } translation;
    zadTranslation* savedTranslation = zadGame::cTranslation;
    zadGame::cTranslation = &translation;
    // Ends the started connection of the part above, so that the tics below deal with the
    // invitation alone.
    m_fakes.network.m_connectStarted = false;
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // The same invitation is set again for the second pass and must be asked about again,
        // since the first one has been answered by then.
        m_fakes.base.lobby.m_invitation = 12345;
        m_fakes.base.lobby.m_inviter = "Kite";
        GameEvents().clear();
        zadDelegateTable::GetGlobal().Execute("OnTick");
        // The second tic finds the question still open and must not ask again: one confirm event
        // is expected for the two.
        zadDelegateTable::GetGlobal().Execute("OnTick");
        EXPECT_EQ(EventsMatching({"Menu::OpenConfirm"}),
                  (std::vector<std::string>{"Menu::OpenConfirm Invitation from Kite. Join? yes"}));
        // Nothing may reach the lobby until the player has answered.
        EXPECT_TRUE(EventsMatching({"Lobby::"}).empty());
        void (*answer)() = yes ? m_fakes.menus.m_onYes : m_fakes.menus.m_onNo;
        EXPECT_NE(answer, nullptr);
        // A plain check instead of an assertion that returns: leaving early would skip the line
        // that restores the translation and leave the global pointer on a local object.
        if (answer != nullptr) {
            answer();
        }
        EXPECT_EQ(EventsMatching({"Lobby::"}),
                  (std::vector<std::string>{yes ? "Lobby::AcceptInvitation" : "Lobby::DeclineInvitation"}));
    }
    zadGame::cTranslation = savedTranslation;
}

TEST_F(CorvathGlueTest, SaveGamesCarryTheLevelAndALoadReplacesIt)
{
    zadCorvathLevel* old = &zadCorvathGame::CreateLevel();
    old->m_mapName = "alpha";
    zadArchive archive;
    // The save event passes the archive as a plain pointer to its listeners. The loader logs the
    // level's name, which proves that the current level was the one saved.
    zadCorvathGame::GetSaveDelegates().ExecutePtr("OnSave", &archive);
    EXPECT_EQ(EventsMatching({"Level::"}), (std::vector<std::string>{"Level::SaveState alpha"}));

    GameEvents().clear();
    zadCorvathGame::GetSaveDelegates().ExecutePtr("OnLoad", &archive);
    EXPECT_EQ(EventsMatching({"Level::"}), (std::vector<std::string>{"Level::LoadState"}));
    // The level is fetched again and not read through "old", because loading may have put another
    // object in its place.
    ASSERT_NE(zadCorvathGame::GetLevel().Get(), nullptr);
    EXPECT_STREQ(zadCorvathGame::GetLevel()->m_mapName.c_str(), "restored");
}

TEST_F(CorvathGlueTest, NearestFilteringRaisesTheRenderEventOncePerChange)
{
    Listener listener;
    zadDelegateTable::GetRender().Add("OnFilterChange", &listener, &Listener::OnFilterChange);
    // Sets a known start value before the log is cleared, so an event from this line cannot be
    // counted.
    r_nearestFiltering.Set("0");
    GameEvents().clear();
    r_nearestFiltering.Set("1");
    EXPECT_TRUE(zadCorvathGame::IsNearestFiltering());
    // Sets the value it already has. Three settings follow the cleared log but just two are
    // changes, so two events are expected.
    r_nearestFiltering.Set("1");
    r_nearestFiltering.Set("0");
    EXPECT_FALSE(zadCorvathGame::IsNearestFiltering());
    EXPECT_EQ(EventsMatching({"Render::"}),
              (std::vector<std::string>{"Render::OnFilterChange 1", "Render::OnFilterChange 0"}));
    zadDelegateTable::GetRender().Remove("OnFilterChange", &listener);
}

TEST_F(CorvathGlueTest, MusicTracksArePickedByTheirNumberInNameOrder)
{
    struct Case {
        int32 track;
        std::vector<std::string> played;
    };
    // Track 5 is looked for as "05", while 123 needs no padding. Track 12 must not pick
    // "123_c.ogg" although that name starts with the same digits, and a track without a file plays
    // nothing.
    for (const Case& c : {Case{5, {"Music::Play music/OGG/05_a.ogg loop"}},
                          Case{123, {"Music::Play music/OGG/123_c.ogg loop"}}, Case{12, {}}, Case{7, {}}}) {
        SCOPED_TRACE(c.track);
        GameEvents().clear();
        zadCorvathGame::PlayMusicTrack(c.track);
        EXPECT_EQ(EventsMatching({"Music::"}), c.played);
    }

    // Two files with the prefix: the first by name, whatever the folder's order; the files of
    // sub-folders count by their own names.
    char pattern[] = "/tmp/zad_music_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    zadTest::TestBaseFolder() = pattern;
    // "07_zulu" is created before "07_bravo", so taking the first file made would fail.
    // "07_outside" lies above the OGG folder, and "08_x" is found through its own name and not
    // that of its folder.
    for (const char* name :
         {"music/OGG/07_zulu.ogg", "music/OGG/07_bravo.ogg", "music/OGG/deep/08_x.ogg", "music/07_outside.ogg"}) {
        fs::create_directories((fs::path(pattern) / name).parent_path());
        std::ofstream(fs::path(pattern) / name).put('\0');
    }
    GameEvents().clear();
    zadCorvathGame::PlayMusicTrack(7);
    zadCorvathGame::PlayMusicTrack(8);
    EXPECT_EQ(EventsMatching({"Music::"}), (std::vector<std::string>{"Music::Play music/OGG/07_bravo.ogg loop",
                                                                     "Music::Play music/OGG/deep/08_x.ogg loop"}));
    // With an error code, remove_all reports a failure without throwing, so a leftover folder
    // cannot fail the test.
    std::error_code ec;
    fs::remove_all(pattern, ec);
}

TEST_F(CorvathGlueTest, TheDefaultBindingsBindEveryActionAndMenuCommand)
{
    // The actions have to be registered before the file is run, since its bindings refer to them
    // by name.
    zadDelegateTable::GetGlobal().Execute("OnGameInit");
    // Removes earlier bindings, so each key found below comes from the file.
    Key_UnbindAll();
    std::ifstream file(std::string(ZAD_TEST_DATA_DIR) + "/../../../data/defaultBinds.cfg");
    ASSERT_TRUE(file.good());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Emptied just before the file is run as one command text, so any output left afterwards comes
    // from a line in it.
    m_fakes.base.app.log.clear();
    Cmd_Execute(text.c_str());
    EXPECT_TRUE(m_fakes.base.app.log.empty()) << m_fakes.base.app.log; // every key name is one
    for (int32 id = 0; id < kNumGameInputActions; ++id) {
        zadArray<zadStr> keys(4);
        Key_GetBoundKeyNamesForAction(keys, uint32(id));
        EXPECT_GT(keys.Length(), 0u) << g_gameInputActions[id];
    }
    // The star in front of some names is part of the command as it is bound, so the search needs
    // it too.
    for (const char* command : {"menu_up", "menu_right", "menu_down", "menu_left", "*menu_select", "menu_cancel",
                                "*menu_back", "menu_activate", "menu_quicksave", "menu_quickload", "menu_delete"}) {
        zadArray<zadStr> keys(4);
        Key_GetBoundKeyNames(keys, command, false);
        EXPECT_GT(keys.Length(), 0u) << command;
    }
    Key_UnbindAll();
}

// Set on a thread that is neither the main nor the game thread, the change is handed to the main
// thread's render side: the listeners hear of it there, not on the setting thread.
TEST_F(CorvathGlueTest, AFilteringChangeFromAnotherThreadReachesTheListenersOnTheRenderSide)
{
    // Declares the test's own thread the main thread, which makes the setter thread below neither
    // main nor game thread.
    zadPlatform::cThread->SetMainThread();
    zadRenderCommandList& commands = Render_GetCommandList();
    commands.Init();
    Listener listener;
    zadDelegateTable::GetRender().Add("OnFilterChange", &listener, &Listener::OnFilterChange);
    GameEvents().clear();
    std::thread setter([] { r_nearestFiltering.Set("1"); });
    // Waiting here makes sure the change is complete before the checks. The new value can be read
    // at once, while the event is still queued as one piece of work.
    setter.join();
    EXPECT_TRUE(zadCorvathGame::IsNearestFiltering());
    EXPECT_TRUE(EventsMatching({"Render::"}).empty());
    EXPECT_EQ(commands.GetOtherThreadWorkCount(), 1u);
    // Runs the queued work on this thread, and the listener hears of the change only now.
    commands.RunOtherThreadWork();
    EXPECT_EQ(EventsMatching({"Render::"}), (std::vector<std::string>{"Render::OnFilterChange 1"}));
    // Taken out before the variable goes back to "0", so that last change no longer reaches a
    // local object that is about to go.
    zadDelegateTable::GetRender().Remove("OnFilterChange", &listener);
    commands.Shutdown();
    r_nearestFiltering.Set("0");
}
