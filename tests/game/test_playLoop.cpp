// ctest-process: shared
// The play loop on recording services: Start and BeginLevel in order, the tic with its five-tic
// hold, quick save and quick load, the automap, the fades in single player and multiplayer,
// splash demos, the in-game menu's pause, the sub-views Draw adds, the respawn press, Stop in
// order, and its console commands.
#include "support/playLoopFakes.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/parser.h"
#include "framework/delegate.h"
#include "framework/kstring.h"
#include "game/actor.h"
#include "game/corvathGame.h"
#include "game/defs/definitions.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/gameState/playLoop.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/objectList.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "renderer/resolutionScale.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Drives one real zadPlayLoop inside a fresh zadGameInstance while fakes around it write each call
// they get into one shared event log. The fixture swaps the instance and the recording game modes
// into the game's globals, walks to the title state, and puts it all back afterwards. A test
// enters a level, clears the log, sets menu commands, fake states or the mode's script, calls
// Tick, Draw, ProcessInput or Stop, then compares the filtered log and the loop's own values.
// Clearing the log just before the step under test matters, because entering a level writes events
// of its own.
extern zadCvar r_resolutionscale;
extern zadCvar r_resolutionscale_fixedscale;

namespace fs = std::filesystem;
using zadTest::EventsMatching;
using zadTest::GameEvent;
using zadTest::GameEvents;

namespace {

// What the recording mode does; reset by every test.
struct ModeScript {
    // Copied into the mode object by Init, so a later change here does not reach a mode that
    // already exists. The other two fields are read at each call and can be changed in the middle
    // of a level.
    uint8 flags = GMF_PAUSE_IN_MENU | GMF_CHEATS;
    bool gameOver = false;
    bool spawnShips = true; // player 0 (and 1 when two local players play) get ships
};
ModeScript sMode;

// Only the events of players 0 and 1 are logged, so the sequences stay short.
bool Logged(int32 id)
{
    return id < 2;
}

class RecordingShip : public zadPuppet {
    ZAD_DECLARE_CLASS(RecordingShip)
};
ZAD_IMPLEMENT_CLASS(RecordingShip, zadPuppet)

class RecordingMode : public zadGameMode {
    ZAD_DECLARE_CLASS(RecordingMode)
public:
    // The flags are taken over once, at Init. The in-game menu test therefore also writes m_flags
    // on the live mode object.
    void Init() override { m_flags = sMode.flags; }
    void NewGame() override { GameEvent("Mode::NewGame"); }
    void SetupHud() override { GameEvent("Mode::SetupHud"); }
    // Logs the request before deciding on it, so the log also names a player who gets no ship.
    // With one local player, "Mode::SpawnPuppet 1" appears although the result is null.
    zadPuppet* SpawnPuppet(int32 id) override
    {
        if (Logged(id)) {
            GameEvent("Mode::SpawnPuppet " + std::to_string(id));
        }
        zadGameInstance& game = GameInstance();
        if (!sMode.spawnShips || !game.IsLocalPlayerID(id)) {
            return nullptr;
        }
        RecordingShip* ship = new RecordingShip();
        ship->m_group = 0;
        // The ship is tied to its player here, which is what lets SpawnPlayer and the tests find
        // it through GetPuppet. Group 0 is the first of the rooms that EnterLevel makes.
        ship->AttachToPlayer(id);
        return ship;
    }
    void SpawnPlayer(int32 id, int32 start) override
    {
        if (Logged(id)) {
            GameEvent("Mode::SpawnPlayer " + std::to_string(id) + " " + std::to_string(start));
        }
        zadPlayer& player = GameInstance().m_players[id];
        // Only a player who has a ship becomes active and in the game. The others are logged and
        // otherwise left as they were.
        if (player.GetPuppet() != nullptr) {
            player.m_bInGame = true;
            player.m_state = PLAYERSTATE_ACTIVE;
        }
    }
    void Tick() override { GameEvent("Mode::Tick"); }
    void TickHud() override { GameEvent("Mode::TickHud"); }
    // Read from the script at each call, so a test ends the game between two tics just by setting
    // sMode.gameOver.
    bool IsGameOver() override { return sMode.gameOver; }
    void Draw() override { GameEvent("Mode::Draw"); }
    void ResetPlayer(int32 id, int32 flags) override
    {
        if (Logged(id)) {
            GameEvent("Mode::ResetPlayer " + std::to_string(id));
        }
    }
    void LevelEnded() override { GameEvent("Mode::LevelEnded"); }
};
ZAD_IMPLEMENT_CLASS(RecordingMode, zadGameMode)

class RecordingActor : public zadActor {
    ZAD_DECLARE_CLASS(RecordingActor)
public:
    // OnPostBeginLevel is not an override like its two neighbours: it is reached by name through
    // the actor's event table. Without this registration the step would be absent from the start
    // sequence.
    RecordingActor() { m_events.Add("OnPostBeginLevel", this, &RecordingActor::OnPostBeginLevel); }
    // Logging from the destructor puts the moment of deletion into the same ordered list as the
    // other steps, so the Stop test can tell that the actor goes after the level script is
    // unloaded.
    ~RecordingActor() override { GameEvent("Actor::Deleted"); }
    void OnBeginLevel() override { GameEvent("Actor::OnBeginLevel"); }
    void OnEndLevel() override { GameEvent("Actor::OnEndLevel"); }
    void OnPostBeginLevel() { GameEvent("Actor::OnPostBeginLevel"); }
};
ZAD_IMPLEMENT_CLASS(RecordingActor, zadActor)

class RecordingCamera : public zadCorvathCamera {
public:
    void QueueView() override { GameEvent("Camera::QueueView"); }
};

// Listens on the global delegate table, which outlives the test. The fixture owns the recorder, so
// TearDown has to take it off the table before the fixture is destroyed.
class StopSoundsRecorder {
public:
    void OnStopSounds() { GameEvent("Event::OnStopSounds"); }
};

// Installed as the parser's thread query for the length of a test, so that text parsed from the
// test body counts as parsed on the game thread. TearDown sets the query back to null.
bool AlwaysGameThread()
{
    return true;
}

// Builds an input event with a fixed key in data1. The slot goes into data5, where the respawn
// test puts the number that a joystick button press is judged by; key and mouse presses use the
// default of -1.
zadInputEvent Event(int32 type, int32 slot = -1)
{
    zadInputEvent e{};
    e.type = type;
    e.data1 = 'a';
    e.data5 = slot;
    return e;
}

} // namespace

// Owns the game instance and every fake for one test. The tests share a process, so whatever SetUp
// changes in globals, console variables, class tables or static definitions has to be undone or
// set afresh, or the next test starts from this one's leftovers.
class PlayLoopTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zad_playloop_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_fakes.base.app.m_prefPath = m_dir.string() + "/";
        // The window size that the view expectations are worked from: the full 1280 by 720
        // viewport, the second player's view starting at y 360, and the scaled sizes such as 640
        // by 360.
        m_fakes.base.app.m_width = 1280;
        m_fakes.base.app.m_height = 720;
        zadTest::UseBasePath(ZAD_TEST_DATA_DIR);
        zadParser::SetGameThreadQuery(&AlwaysGameThread);
        // Reset before the instance is started, because a mode copies its flags from the script
        // when it is initialised.
        sMode = ModeScript{};
        for (int32 mode : {GAMEMODE_SINGLEPLAYER, GAMEMODE_FREEFORALL}) {
            // The mode's number is also the index into m_savedModes, so both listed modes have to
            // be below its size of 2. The class returned is the one replaced, which TearDown hands
            // back.
            m_savedModes[mode] = GameMode_ReplaceClass(mode, &RecordingMode::StaticClass());
        }
        // Both globals are saved before either is overwritten. They then point at the same new
        // instance, which the fixture alone deletes.
        m_savedLocal = zadGame::cLocal;
        m_savedGame = zad::cGame;
        m_game = new zadGameInstance();
        zadGame::cLocal = m_game;
        zad::cGame = m_game;
        zadDelegateTable::GetGlobal().Add("OnStopSounds", &m_stopSounds, &StopSoundsRecorder::OnStopSounds);
        g_desiredlocalplayers.Set("1");
        g_showRearViewMirror.Set("1");
        // Clears away a level left in the static level slot by earlier code in the process, before
        // the new instance starts.
        zadCorvathGame::DestroyLevel();
        ReadLevelDefinitions();

        m_game->Init();
        m_game->Start();
        // A state change is asked for with the pending state and carried out by the instance's
        // next tic. Starting each test from the title makes the later step to GS_LEVEL a real
        // change of state that runs the play loop's Start.
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
        ASSERT_EQ(m_game->m_gameState, GS_TITLE);
    }

    void TearDown() override
    {
        zadDelegateTable::GetGlobal().Remove("OnStopSounds", &m_stopSounds);
        Hud_GetLocal().SetPlayerDead(0, false);
        // The level's players got their widgets in the HUD itself (the play loop's Stop clears the
        // recording stand-in): they point at the instance's players and go before it does.
        Hud_GetLocal().ClearWidgets();
        // The order matters here: the state object goes first, while the instance and its objects
        // still exist, then the objects, then the instance. The globals are set back only after
        // that, so code run by these steps still finds the instance through them.
        m_game->m_pGameStateObject.Reset();
        m_game->RemoveAllGameObjects();
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        zad::cGame = m_savedGame;
        for (int32 mode : {GAMEMODE_SINGLEPLAYER, GAMEMODE_FREEFORALL}) {
            GameMode_ReplaceClass(mode, m_savedModes[mode]);
        }
        zadCorvathGame::DestroyLevel();
        // The frozen flag is static, and the test of the first five tics leaves it on. Without
        // this line the trails would stay off in later tests.
        zadGameObjectList::SetObjectsFrozen(false);
        g_desiredlocalplayers.Set("1");
        g_showRearViewMirror.Set("1");
        zadParser::SetGameThreadQuery(nullptr);
        SetBasePathProvider(nullptr);
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed
        // leaves the test's result alone.
        fs::remove_all(m_dir, ec);
    }

    static void ReadLevelDefinitions()
    {
        // The definitions are a single shared instance, so both block lists are emptied before
        // they are filled; otherwise each test would add its levels once more. The text is given
        // inline, with one single-player map, "alpha", and one multiplayer map, "arena".
        zadMapInfoDefinition& levels = zadMapInfoDefinition::Instance();
        levels.GetSPLevelBlocks().Clear();
        levels.GetMPLevelBlocks().Clear();
        Defs_ReadBlocksFromText(levels.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt",
                                "SP_Level 0 { filename alpha musictrack 5 }\n");
        Defs_ReadBlocksFromText(levels.GetMPLevelBlocks(), "MP_Level", "defs/levels.txt",
                                "MP_Level 200 { filename arena musictrack 123 }\n");
        // Runs after both lists are filled, so that the level blocks of both kinds are applied
        // together.
        levels.ApplyBlocks();
    }

    // A level of that map name, then the play loop current (its Start has run).
    zadPlayLoop& EnterLevel(const char* map = "alpha", int32 gameMode = GAMEMODE_SINGLEPLAYER)
    {
        // The level must exist, with its name and rooms, before the state changes: the play loop's
        // Start works on the current level and looks its music up by the map name. The instance's
        // tic below runs Start but no tic of the loop, so the tic count is still 0 on return.
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        level.m_mapName = map;
        // Four empty rooms for the ships to fly in.
        level.m_groups.Init(4);
        for (uint32 g = 0; g < 4; ++g) {
            level.m_groups[g].m_number = int32(g);
        }
        m_game->m_gameMode = gameMode;
        m_game->m_pendingGameState = GS_LEVEL;
        m_game->Tick();
        return Loop();
    }

    // An unchecked cast, valid only while the play loop is the current state object. It must not
    // be called in the title state or after the state object has been reset.
    zadPlayLoop& Loop() { return *static_cast<zadPlayLoop*>(m_game->GetGameStateObject()); }

    // n tics of the play loop alone (the instance's tic would clear the menu commands).
    void Ticks(zadPlayLoop& loop, int32 n)
    {
        // Since the instance is not ticked, a menu command set by the test stays set through all n
        // tics, and a pending state is recorded but not carried out. The tests can therefore read
        // m_pendingGameState afterwards.
        for (int32 i = 0; i < n; ++i) {
            loop.Tick();
        }
    }

    // Null when the player has no ship, as for a player who is not local or when the script turns
    // ships off.
    zadPuppet* Ship(int32 id = 0) { return m_game->m_players[id].GetPuppet(); }

    fs::path m_dir;
    zadTest::PlayLoopFakes m_fakes;
    zadGameInstance* m_game = nullptr;
    StopSoundsRecorder m_stopSounds;
    const zadRuntimeClass* m_savedModes[2] = {};
    zadGameLocal* m_savedLocal = nullptr;
    zadGameLoop* m_savedGame = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Start and BeginLevel

TEST_F(PlayLoopTest, StartRunsItsTenStepsAndBeginsTheLevel)
{
    // No pointer is kept: the actor joins the game's objects when it is made, gets the level's
    // calls from there, and is deleted with them.
    new RecordingActor();
    GameEvents().clear();
    // Start uses the flag up: the sequence below holds "Mode::NewGame", and the flag must be false
    // afterwards.
    m_game->m_bNewGame = true;
    zadPlayLoop& loop = EnterLevel();

    // One list over several kinds of event checks their order against each other, not just within
    // a kind. Player 0 gets a network id right after the ship is made; player 1 is asked for too
    // but has no ship, so no id follows.
    EXPECT_EQ(EventsMatching({"Mode::", "Net::NetObjAssignIDForce", "Actor::", "Ship::", "Music::Play", "Demo::"}),
              (std::vector<std::string>{"Mode::SpawnPuppet 0", "Net::NetObjAssignIDForce 0", "Mode::SpawnPuppet 1",
                                        "Actor::OnBeginLevel", "Mode::SpawnPlayer 0 0", "Mode::SpawnPlayer 1 0",
                                        "Mode::NewGame", "Actor::OnPostBeginLevel", "Mode::SetupHud",
                                        "Music::Play music/OGG/05_a.ogg loop", "Demo::RecordOrPlaySeed"}));
    EXPECT_FALSE(m_game->m_bNewGame);
    EXPECT_EQ(loop.GetTickCount(), 0);
    // BeginLevel: one view for the local player, the whole window; black; mouse captured.
    ASSERT_NE(loop.GetView(0), nullptr);
    EXPECT_EQ(m_game->m_players[0].m_pView, loop.GetView(0));
    EXPECT_EQ(loop.GetView(0)->m_viewportWidth, 1280.0f);
    EXPECT_EQ(loop.GetView(0)->m_viewportHeight, 720.0f);
    EXPECT_NEAR(loop.GetView(0)->m_aspect, 1280.0f / 720.0f, 1e-6f);
    EXPECT_EQ(loop.GetView(1), nullptr);
    // A fade of 1 is full black and 0 is a clear picture, so a level begins black.
    EXPECT_EQ(loop.GetFade(), 1.0f);
    EXPECT_TRUE(zadPlatform::cInput->m_bWantMouseCapture);
    EXPECT_FALSE(UI_GetCursorVisible());
}

TEST_F(PlayLoopTest, ARestoredShipIsAttachedAndNotSpawnedAgain)
{
    // The steps of EnterLevel are done by hand, because the restored ship has to be in place
    // between creating the level and changing the state.
    zadCorvathGame::CreateLevel().m_mapName = "alpha";
    RecordingShip* ship = new RecordingShip();
    ship->m_actorFlags |= zadActor::kFlagRestored;
    // Only the player's side of the link is set. The ship's m_pOwner is left for Start to fill in,
    // which the last check looks at.
    m_game->m_players[0].m_pActor = ship;
    // With the script's ships off the mode cannot supply a replacement, so the only ship player 0
    // can end up with is the restored one.
    sMode.spawnShips = false;
    GameEvents().clear();
    m_game->m_pendingGameState = GS_LEVEL;
    m_game->Tick();
    // Player 1 is spawned; the restored ship of player 0 is only linked to its player again.
    EXPECT_EQ(EventsMatching({"Mode::SpawnPlayer"}), (std::vector<std::string>{"Mode::SpawnPlayer 1 0"}));
    EXPECT_EQ(ship->m_pOwner, &m_game->m_players[0]);
}

TEST_F(PlayLoopTest, TheLevelMusicComesFromTheDefinitionsByMapName)
{
    struct Case {
        const char* map;
        std::vector<std::string> music;
    };
    // All three maps are entered in single-player mode, yet "arena" is defined only among the
    // multiplayer levels, so the lookup goes by name over both lists. The track number is padded
    // to two digits: 5 gives "05" and 123 stays as it is. An unknown map plays nothing.
    for (const Case& c : {Case{"alpha", {"Music::Play music/OGG/05_a.ogg loop"}},
                          Case{"arena", {"Music::Play music/OGG/123_c.ogg loop"}}, Case{"nowhere", {}}}) {
        SCOPED_TRACE(c.map);
        EnterLevel(c.map);
        GameEvents().clear();
        // BeginLevel is called a second time on a cleared log, so the music counted is what this
        // call alone starts.
        Loop().BeginLevel();
        EXPECT_EQ(EventsMatching({"Music::Play"}), c.music);
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
    }
}

// ---------------------------------------------------------------------------------------------
// The tic

TEST_F(PlayLoopTest, TheFirstFiveTicsHoldTheWorld)
{
    zadPlayLoop& loop = EnterLevel();
    GameEvents().clear();
    // The quick-save bit is set through the whole hold and must have no effect until the sixth
    // tic. Slot 2 is used here, slot 1 in the quick-save test and slot 0 in the menu test, so
    // commands count from each of these slots.
    m_game->m_menuCommands[2] = 0x200;
    Ticks(loop, 5);
    EXPECT_EQ(EventsMatching({"Mode::Tick", "Level::Tick", "Hud::Tick", "Trails::", "Save::"}),
              std::vector<std::string>{});
    EXPECT_EQ(loop.GetTickCount(), 5);
    EXPECT_EQ(loop.GetFade(), 1.0f);

    Ticks(loop, 1);
    EXPECT_EQ(EventsMatching({"Mode::Tick", "Level::Tick", "Hud::Tick", "Trails::", "Save::"}),
              (std::vector<std::string>{"Save::Save saves/quicksave.sav", "Mode::Tick", "Trails::UpdateTrails",
                                        "Level::Tick", "Hud::Tick"}));
    // The first tic after the hold takes one sixtieth off the black: 1 - 1/60 is about 0.983.
    EXPECT_NEAR(loop.GetFade(), 1.0f - 1.0f / 60.0f, 1e-6f);

    // Frozen objects: no trails. The automap open: only the automap.
    GameEvents().clear();
    m_game->m_menuCommands[2] = 0;
    zadGameObjectList::SetObjectsFrozen(true);
    Ticks(loop, 1);
    EXPECT_EQ(EventsMatching({"Mode::Tick", "Trails::"}), (std::vector<std::string>{"Mode::Tick"}));
    GameEvents().clear();
    m_fakes.automap.m_open = true;
    Ticks(loop, 1);
    EXPECT_EQ(EventsMatching({"Mode::Tick", "Level::Tick", "Hud::Tick", "Automap::"}),
              (std::vector<std::string>{"Automap::Tick"}));
}

TEST_F(PlayLoopTest, QuickSaveAndQuickLoadBits)
{
    zadPlayLoop& loop = EnterLevel();
    // Uses up the five-tic hold, during which the commands would be ignored, so each case needs
    // just one tic.
    Ticks(loop, 5);
    struct Case {
        uint32 bits;
        int32 net;
        bool shipAlive;
        bool quickSaveExists;
        std::vector<std::string> saves;
        int32 pending;
    };
    const Case cases[] = {
        {0x200, NETSTATE_NONE, true, false, {"Save::Save saves/quicksave.sav"}, 0},
        {0x600, NETSTATE_NONE, true, true, {"Save::Save saves/quicksave.sav"}, 0}, // save wins
        {0x200, NETSTATE_NONE, false, false, {}, 0},                               // dead: silent
        {0x400, NETSTATE_NONE, true, true, {}, GS_LOADGAME},
        {0x400, NETSTATE_NONE, true, false, {}, 0}, // no quick save: silent
        {0x600, NETSTATE_HOSTING, true, true, {}, 0},
        {0x600, NETSTATE_JOINED, true, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " net " << c.net);
        GameEvents().clear();
        m_fakes.base.app.log.clear();
        m_game->m_pendingGameState = 0;
        // The 5 is a marker. An accepted quick load replaces it with -1, and in every other case
        // it must still be there after the tic.
        m_game->m_pendingLoadSlot = 5;
        m_fakes.base.netState.m_state = c.net;
        Ship()->m_iDeathState = c.shipAlive ? 0 : 3;
        m_fakes.saves.m_quickSaveExists = c.quickSaveExists;
        // Bit 0x200 asks for a save and 0x400 for a load, so 0x600 asks for both. With a living
        // ship and no network game the save is done and the load dropped; in a network game
        // neither happens.
        m_game->m_menuCommands[1] = c.bits;
        Ticks(loop, 1);
        EXPECT_EQ(EventsMatching({"Save::"}), c.saves);
        EXPECT_EQ(m_game->m_pendingGameState, c.pending);
        EXPECT_EQ(m_game->m_pendingLoadSlot, c.pending == int32(GS_LOADGAME) ? -1 : 5);
    }
    // Asked directly in a network game, both refuse with their messages.
    m_fakes.base.app.log.clear();
    m_fakes.base.netState.m_state = NETSTATE_HOSTING;
    // The direct calls do not pass through the tic's handling of the command bits, so the refusal
    // and its message come from the two methods themselves.
    loop.SaveQuickSlot();
    loop.LoadQuickSlot();
    EXPECT_TRUE(m_fakes.base.app.Contains("You cannot quick save while in a netgame")) << m_fakes.base.app.log;
    EXPECT_TRUE(m_fakes.base.app.Contains("You cannot quick load while in a netgame")) << m_fakes.base.app.log;
}

// ---------------------------------------------------------------------------------------------
// Fades

TEST_F(PlayLoopTest, SinglePlayerFadesInOverSixtyTicsAndOutOverSixtyAtGameOver)
{
    zadPlayLoop& loop = EnterLevel();
    // Five tics of hold, then 59 steps of 1/60, leave about 0.017. The 60th step reaches zero only
    // within float rounding, hence the tolerance; further tics settle on exactly 0 because the
    // value is clamped.
    Ticks(loop, 5 + 59);
    EXPECT_GT(loop.GetFade(), 0.0f);
    Ticks(loop, 1);
    EXPECT_NEAR(loop.GetFade(), 0.0f, 1e-5f);
    Ticks(loop, 10);
    EXPECT_EQ(loop.GetFade(), 0.0f); // the floor

    sMode.gameOver = true;
    m_fakes.base.netState.m_state = NETSTATE_NONE;
    GameEvents().clear();
    // From 0 the fade climbs by 1/60 a tic: 59 tics give about 0.983 and no change of state, and
    // the 60th reaches 1 and asks for the title.
    Ticks(loop, 59);
    EXPECT_EQ(m_game->m_pendingGameState, 0);
    Ticks(loop, 1);
    EXPECT_EQ(loop.GetFade(), 1.0f);
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    EXPECT_EQ(EventsMatching({"Msg::"}), std::vector<std::string>{}); // not hosting: nothing sent
}

TEST_F(PlayLoopTest, MultiplayerShowsTheLastPictureFor480TicsAndIsBlackAfter720)
{
    m_fakes.base.netState.m_state = NETSTATE_HOSTING;
    zadPlayLoop& loop = EnterLevel("arena", GAMEMODE_FREEFORALL);
    Ticks(loop, 5 + 60);
    EXPECT_NEAR(loop.GetFade(), 0.0f, 1e-4f); // clear after 60 tics
    Ticks(loop, 120);
    // In multiplayer the fade goes on below zero at the same 1/60 a tic: 120 tics from 0 give -2,
    // which is the floor. The stretch below zero is what later keeps the picture clear for a while
    // after the game ends.
    EXPECT_NEAR(loop.GetFade(), -2.0f, 1e-4f);
    Ticks(loop, 10);
    EXPECT_EQ(loop.GetFade(), -2.0f);

    sMode.gameOver = true;
    GameEvents().clear();
    // From -2 the fade rises by 1/240 a tic. After 479 tics it is about -0.004 and the picture is
    // still clear; after 481 it is about 0.004; after 719 about 0.996; and the 720th tic reaches
    // 1.
    Ticks(loop, 479);
    EXPECT_LE(loop.GetFade(), 0.0f); // still the last picture
    Ticks(loop, 2);
    EXPECT_GT(loop.GetFade(), 0.0f);
    Ticks(loop, 720 - 481 - 1);
    EXPECT_LT(loop.GetFade(), 1.0f);
    EXPECT_EQ(m_game->m_pendingGameState, 0);
    Ticks(loop, 1);
    EXPECT_EQ(loop.GetFade(), 1.0f);
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    const std::vector<std::string> sent = EventsMatching({"Msg::"});
    // The count fits one message for each of the 720 tics after the game's end, plus the change of
    // state sent at the close.
    ASSERT_EQ(sent.size(), 721u);
    EXPECT_EQ(sent.front(), "Msg::SendEndGame");
    EXPECT_EQ(sent.back(), "Msg::SendSetGameState 1");
}

TEST_F(PlayLoopTest, SplashDemosChainIntoEachOtherAndTheCredits)
{
    zadSplashInfoDefinition& splashes = zadSplashInfoDefinition::Instance();
    zadDefFile file;
    Defs_ParseText("defs/splashInfo.txt", "Splash_B { demoFile b.demo }\n", file);
    splashes.ReadDefinitions(file);

    zadPlayLoop& loop = EnterLevel();
    Ticks(loop, 5);
    sMode.gameOver = true;
    struct Case {
        const char* next;
        bool credits;
        int32 pending;
        std::vector<std::string> demo;
        const char* warning;
    };
    const Case cases[] = {
        {"", true, GS_CREDITS, {}, ""},
        {"Splash_B", false, GS_CHANGELEVEL, {"Demo::StopDemo", "Demo::StartSplashDemo b.demo"}, ""},
        // A next demo that does not start and the last demo of a chain go back to the title.
        {"Splash_Nope",
         false,
         GS_TITLE,
         {"Demo::StopDemo"},
         "zadCorvathDemoLocal::StartSplashDemo: No splash info named 'Splash_Nope' exists"},
        {"", false, GS_TITLE, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        zadSplashInfo splash;
        splash.nextSplashDemo = c.next;
        splash.bJumpToCredits = c.credits;
        // The fake keeps a plain pointer to a local object, valid only for this round. The next
        // round points it at a new one, and it is set to null after the loop.
        m_fakes.demo.m_pSplash = &splash;
        m_game->m_pendingGameState = 0;
        // Starts almost black, so that a single tic ends the fade: 0.99 + 1/60 is above 1 and is
        // clamped there. Without this each case would need sixty tics.
        loop.SetFade(0.99f);
        GameEvents().clear();
        m_fakes.base.app.log.clear();
        Ticks(loop, 1);
        EXPECT_EQ(m_game->m_pendingGameState, c.pending);
        EXPECT_EQ(EventsMatching({"Demo::"}), c.demo);
        if (c.warning[0] != '\0') {
            EXPECT_TRUE(m_fakes.base.app.Contains(c.warning)) << m_fakes.base.app.log;
        }
    }
    m_fakes.demo.m_pSplash = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The in-game menu

TEST_F(PlayLoopTest, TheInGameMenuPausesASinglePlayerGameOnlyWhenItOpened)
{
    struct Case {
        const char* name;
        uint32 bits;
        bool overlay;
        bool opens;
        uint8 modeFlags;
        bool deadShip;
        bool opened;
        bool paused;
    };
    const Case cases[] = {
        {"activate", 0x80, false, true, GMF_PAUSE_IN_MENU | GMF_CHEATS, false, true, true},
        {"overlay", 0, true, true, GMF_PAUSE_IN_MENU, false, true, true},
        {"menu stand-in opens nothing", 0x80, false, false, GMF_PAUSE_IN_MENU, false, false, false},
        {"mode without pause", 0x80, false, true, 0, false, true, false},
        {"dead ship", 0x80, false, true, GMF_PAUSE_IN_MENU, true, false, false},
        {"nothing asked", 0, false, true, GMF_PAUSE_IN_MENU, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sMode.flags = c.modeFlags;
        zadPlayLoop& loop = EnterLevel();
        // The script's flags reach a mode only through Init, so they are also written into the
        // live object. The case then holds whether or not entering the level made a new mode.
        m_game->GetGameModeObject()->m_flags = c.modeFlags;
        m_game->m_bPaused = false;
        m_fakes.menus.m_open = false;
        m_fakes.menus.m_opens = c.opens;
        m_fakes.social.m_overlay = c.overlay;
        Ship()->m_iDeathState = c.deadShip ? 3 : 0;
        m_fakes.base.interpolants.stores = 0;
        GameEvents().clear();
        m_game->m_menuCommands[0] = c.bits;
        Ticks(loop, 1); // during the hold: the menu may open all the same
        // The whole "or" is the condition of the conditional operator. One call is expected when
        // the menu opened, and also when the command asked for it but the fake refused to open; a
        // dead ship or no request gives none.
        EXPECT_EQ(EventsMatching({"Menu::OpenMenu"}).size(), c.opened || (!c.opens && c.bits != 0) ? 1u : 0u);
        EXPECT_EQ(m_game->m_bPaused, c.paused);
        if (c.paused) {
            // Pausing stores the interpolated values exactly once, so the counter is set to zero
            // before the tic.
            EXPECT_EQ(m_fakes.base.interpolants.stores, 1);
            EXPECT_EQ(EventsMatching({"Event::OnStopSounds", "Audio::StopSound", "Music::Pause"}),
                      (std::vector<std::string>{"Event::OnStopSounds", "Audio::StopSound 0", "Audio::StopSound 1",
                                                "Audio::StopSound 2", "Music::Pause"}));
        } else {
            EXPECT_EQ(EventsMatching({"Music::Pause", "Audio::StopSound"}), std::vector<std::string>{});
        }
        // The fake overlay stays on until it is switched off, and would ask for the menu again in
        // the next round.
        m_fakes.social.m_overlay = false;
        m_game->m_menuCommands[0] = 0;
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
    }
}

// ---------------------------------------------------------------------------------------------
// Draw

struct DrawnView {
    // The kind decides what is compared: width and height are checked only for kExtraView records,
    // so the sizes written in the other rows are not tested here.
    int32 kind;
    int32 group;
    int32 x, y, width, height;
    int32 localPlayer;
};

TEST_F(PlayLoopTest, DrawAddsTheSubViewsOfThePlayersTheMirrorAndTheCameras)
{
    RecordingCamera camera;
    struct Case {
        const char* name;
        int32 players;
        bool mirrorOn;
        bool dead;
        bool deathCam;
        bool withCamera;
        std::vector<DrawnView> views;
        bool cameraAdded;
    };
    const DrawnView main1{0, 2, 0, 0, 1280, 720, 0};
    const DrawnView mirror1{1, 2, 960, 96, 256, 192, 0};
    const Case cases[] = {
        {"one player", 1, true, false, false, true, {main1, mirror1}, true},
        {"mirror off", 1, false, false, false, false, {main1}, false},
        {"dead player", 1, true, true, false, true, {main1}, false},
        {"death camera",
         1,
         true,
         false,
         true,
         false,
         {{0, 3, 0, 0, 1280, 720, 0}, {1, 3, 960, 96, 256, 192, 0}},
         false},
        {"two players", 2, true, false, false, true, {{0, 2, 0, 0, 1280, 720, 0}, {0, 2, 0, 360, 1280, 720, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of local players has to be settled before the level is entered, because the
        // recording mode makes ships only for local players.
        g_desiredlocalplayers.SetInt(c.players);
        m_game->SetupLocalPlayers();
        g_showRearViewMirror.SetInt(c.mirrorOn ? 1 : 0);
        zadPlayLoop& loop = EnterLevel();
        for (int32 id = 0; id < c.players; ++id) {
            // The ship's room and its camera's room differ on purpose, so the start group shows
            // which one was used: 2 normally, 3 with the death camera.
            Ship(id)->m_group = 2;
            Ship(id)->m_nCameraGroup = 3;
            Ship(id)->m_dwPuppetFlags = c.deathCam ? uint32(PSF_DEATHCAM) : 0u;
        }
        // The level holds a plain pointer to a camera on the test's stack. Each round ends by
        // returning to the title, which takes the level away long before the camera goes out of
        // scope.
        zadCorvathGame::GetLevel()->m_pActiveCamera = c.withCamera ? &camera : nullptr;
        Hud_GetLocal().SetPlayerDead(0, c.dead);
        GameEvents().clear();
        loop.Draw();

        ASSERT_EQ(zadTest::PlaySubViewCount(), int32(c.views.size()));
        for (int32 i = 0; i < zadTest::PlaySubViewCount(); ++i) {
            SCOPED_TRACE(i);
            const zadCorvathLocalSubView& v = *zadTest::PlaySubView(i);
            const DrawnView& e = c.views[size_t(i)];
            EXPECT_EQ(v.m_iKind, e.kind);
            EXPECT_EQ(v.m_iStartGroup, e.group);
            EXPECT_EQ(v.m_x, e.x);
            EXPECT_EQ(v.m_y, e.y);
            if (e.kind == zadCorvathLocalSubView::kExtraView) {
                EXPECT_EQ(v.m_width, e.width);
                EXPECT_EQ(v.m_height, e.height);
            }
            EXPECT_EQ(v.m_iLocalPlayer, e.localPlayer);
        }
        EXPECT_EQ(EventsMatching({"Camera::"}).size(), c.cameraAdded ? 1u : 0u);
        // The world pass, then the HUD and the mode's hook.
        EXPECT_EQ(
            EventsMatching({"SubViews::", "Hud::Draw", "Mode::Draw"}),
            (std::vector<std::string>{"SubViews::Build " + std::to_string(c.views.size()), "Hud::Draw", "Mode::Draw"}));
        // The records stay after Draw so that they can be inspected, and must be destroyed before
        // the next round or they would be counted again.
        zadTest::DestroyPlaySubViews();
        Hud_GetLocal().SetPlayerDead(0, false);
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
    }
}

TEST_F(PlayLoopTest, TheMirrorIsTheMainViewTurnedHalfRoundWithItsOwnMatrices)
{
    zadPlayLoop& loop = EnterLevel();
    // A rotation about no single main axis, so that multiplying in the wrong order gives a
    // different result. It is normalised because only a unit quaternion is a pure rotation.
    zadQuat q = zadQuat(0.7f, 0.2f, 0.3f, 0.9f);
    q.Normalize();
    Ship()->m_orientation = q;
    Ship()->m_origin = zadVec3(10.0f, 20.0f, 30.0f);
    // The ship's camera reads its interpolated pose: at rest, the pose itself.
    Ship()->m_orientationInterp.Reset();
    if (Ship()->m_originInterpolant.m_pRefValue != nullptr) {
        Ship()->m_originInterpolant.Reset();
    }
    loop.Draw();
    ASSERT_EQ(zadTest::PlaySubViewCount(), 2);
    const zadCorvathLocalSubView& main = *zadTest::PlaySubView(0);
    const zadCorvathLocalSubView& mirror = *zadTest::PlaySubView(1);
    // A half turn about the z axis: a quaternion holds half the angle, so the 180 degrees appear
    // as the sine and cosine of pi/2, about 1 and 0.
    const zadQuat r = zadQuat::FromComponents(0.0f, 0.0f, std::sin(1.5707964f), std::cos(1.5707964f));
    const zadQuat expected = q * r; // r (x) q: q first, then the half turn
    EXPECT_NEAR(mirror.m_view.m_rotation.x, expected.x, 1e-6f);
    EXPECT_NEAR(mirror.m_view.m_rotation.y, expected.y, 1e-6f);
    EXPECT_NEAR(mirror.m_view.m_rotation.z, expected.z, 1e-6f);
    EXPECT_NEAR(mirror.m_view.m_rotation.w, expected.w, 1e-6f);
    EXPECT_EQ(mirror.m_view.m_origin.x, 10.0f);
    EXPECT_EQ(mirror.m_view.m_fov, 74.0f);
    EXPECT_NEAR(mirror.m_view.m_aspect, 256.0f / 192.0f, 1e-5f);
    EXPECT_EQ(main.m_fScaleX, 1.0f);
    // The next frame's mirror starts from this one's matrices.
    const zadViewMatrices first = mirror.m_view.m_matrices;
    // Both sets of matrices are copied by value, because main and mirror are references into
    // records that the next line destroys. Neither reference may be used after that.
    const zadViewMatrices firstMain = main.m_view.m_matrices;
    zadTest::DestroyPlaySubViews();
    loop.Draw();
    ASSERT_EQ(zadTest::PlaySubViewCount(), 2);
    // Compared byte for byte: the previous matrices must be the earlier frame's own values carried
    // over, not recomputed ones that are merely close.
    EXPECT_EQ(std::memcmp(&zadTest::PlaySubView(1)->m_view.m_previousMatrices, &first, sizeof(first)), 0);
    EXPECT_EQ(std::memcmp(&zadTest::PlaySubView(0)->m_view.m_previousMatrices, &firstMain, sizeof(firstMain)), 0);
}

// Under resolution scaling the ship's view is drawn into the player's viewport times the width
// and height percentages, in the aspect of the player's viewport, and stretched back over it; the
// mirror keeps its own size. Setting the scaling off gives the whole viewport again.
TEST_F(PlayLoopTest, TheMainViewIsDrawnAtTheResolutionScaleAndStretchedOverThePlayersViewport)
{
    struct Case {
        const char* name;
        const char* mode;
        const char* fixed;
        int slowFrames; // dynamic: 25 ms passes (the 20th lowers the scale to 0.9, each next by 0.1)
        int32 width, height;
    };
    // In the dynamic rows the scale is the mean of the two percentages. At 0.9 the width falls to
    // 0.8 (1024) and the height stays at 1. At 0.6, reached on the 23rd pass, the width is at 0.5
    // (640) and the height takes the rest at 0.7 (504).
    const Case cases[] = {
        {"off", "0", "1.0", 0, 1280, 720},
        {"fixed at half", "1", "0.5", 0, 640, 360},
        {"fixed at a tenth", "1", "0.1", 0, 128, 72},
        {"dynamic at 0.9: the width first", "2", "1.0", 20, 1024, 720},
        {"dynamic at 0.6: then the height", "2", "1.0", 23, 640, 504},
        {"off again", "0", "1.0", 0, 1280, 720},
    };
    zadPlayLoop& loop = EnterLevel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r_resolutionscale.Set(c.mode);
        r_resolutionscale_fixedscale.Set(c.fixed);
        // Drops the dynamic scale and pass count built up by the row before, so that each row's
        // number of slow passes starts from zero.
        ResolutionScale_Reset();
        g_resolutionScaleDrawTime = 25.0;
        // The world pass updates the scale once per drawn pass.
        for (int i = 0; i < std::max(c.slowFrames, 1); ++i) {
            ResolutionScale_Update();
        }
        loop.Draw();
        ASSERT_EQ(zadTest::PlaySubViewCount(), 2);
        const zadCorvathLocalSubView& main = *zadTest::PlaySubView(0);
        EXPECT_EQ(main.m_width, c.width);
        EXPECT_EQ(main.m_height, c.height);
        EXPECT_EQ(main.m_view.m_viewportWidth, float(c.width));
        EXPECT_EQ(main.m_view.m_viewportHeight, float(c.height));
        // The aspect follows the player's viewport, not the drawn size. 1024 by 720 alone would
        // give about 1.42 instead of 1.78, and the picture would look distorted once stretched.
        EXPECT_NEAR(main.m_view.m_aspect, 1280.0f / 720.0f, 1e-6f) << "the player's aspect";
        EXPECT_NEAR(main.m_view.m_tanHalfFovX, main.m_view.m_tanHalfFovY * 1280.0f / 720.0f, 1e-6f);
        // The stretch undoes the scaling: 1024 pixels need a factor of 1.25 to cover 1280, and 504
        // need about 1.43 to cover 720.
        EXPECT_NEAR(float(main.m_width) * main.m_fScaleX, 1280.0f, 1e-3f) << "stretched over the viewport";
        EXPECT_NEAR(float(main.m_height) * main.m_fScaleY, 720.0f, 1e-3f);
        const zadCorvathLocalSubView& mirror = *zadTest::PlaySubView(1);
        EXPECT_EQ(mirror.m_width, 256);
        EXPECT_EQ(mirror.m_height, 192);
        zadTest::DestroyPlaySubViews();
    }
    // These console variables are global and not among those the fixture resets, so the test puts
    // their defaults back itself.
    r_resolutionscale.Set(r_resolutionscale.defaultValue);
    r_resolutionscale_fixedscale.Set(r_resolutionscale_fixedscale.defaultValue);
    ResolutionScale_Reset();
}

TEST_F(PlayLoopTest, DrawShowsTheSplashViewAndSkipsPlayersWithoutShips)
{
    zadPlayLoop& loop = EnterLevel();
    zadSplashInfo splash;
    splash.fixedPosition = zadVec3(1.0f, 2.0f, 3.0f);
    m_fakes.demo.m_pSplash = &splash;
    GameEvents().clear();
    loop.Draw();
    ASSERT_EQ(zadTest::PlaySubViewCount(), 1);
    const zadCorvathLocalSubView& v = *zadTest::PlaySubView(0);
    EXPECT_EQ(v.m_iKind, zadCorvathLocalSubView::kExtraView);
    // The splash view belongs to no player, which is marked by -1. Players' views carry their
    // local number, 0 or 1.
    EXPECT_EQ(v.m_iLocalPlayer, -1);
    EXPECT_EQ(v.m_width, 1280);
    EXPECT_EQ(v.m_height, 720);
    EXPECT_EQ(v.m_view.m_zFar, 50000.0f);
    EXPECT_EQ(v.m_view.m_origin.z, 3.0f);
    EXPECT_EQ(loop.GetView(0)->m_zFar, 50000.0f);
    EXPECT_EQ(EventsMatching({"Hud::Draw"}), std::vector<std::string>{}); // no HUD over a splash demo
    m_fakes.demo.m_pSplash = nullptr;
    zadTest::DestroyPlaySubViews();

    // A local player whose ship is gone: no view, no crash.
    m_game->m_players[0].m_pActor = nullptr;
    loop.Draw();
    EXPECT_EQ(zadTest::PlaySubViewCount(), 0);
    // The automap open: it draws instead of the world and the HUD.
    GameEvents().clear();
    m_fakes.automap.m_open = true;
    loop.Draw();
    EXPECT_EQ(EventsMatching({"SubViews::", "Hud::Draw", "Automap::"}), (std::vector<std::string>{"Automap::Draw"}));
    m_fakes.automap.m_open = false;
}

// ---------------------------------------------------------------------------------------------
// Input

TEST_F(PlayLoopTest, APressRespawnsADeadShip)
{
    zadPlayLoop& loop = EnterLevel();
    PlayerCmd_GetLocal(0).m_wActions = 0;
    GameEvents().clear();
    // Alive: the automap decides.
    EXPECT_TRUE(loop.ProcessInput(Event(IE_KEYDOWN)));
    EXPECT_EQ(EventsMatching({"Automap::"}), (std::vector<std::string>{"Automap::ProcessInput"}));
    EXPECT_EQ(PlayerCmd_GetLocal(0).m_wActions, 0);

    // From here on a press is a respawn request. It does not bring the ship back by itself but
    // sets action bit 1 in the local player's command, which is cleared before each press so that
    // every kind of press has to set it.
    Ship()->m_iDeathState = 3;
    for (int32 type : {IE_KEYDOWN, IE_MOUSEDOWN, IE_JOYBUTTONDOWN}) {
        SCOPED_TRACE(type);
        PlayerCmd_GetLocal(0).m_wActions = 0;
        GameEvents().clear();
        // A joystick press needs a valid slot, so 0 is given; key and mouse presses are accepted
        // with -1. The same joystick press with slot -3 is refused further down.
        EXPECT_TRUE(loop.HandleRespawnPress(Event(type, type == IE_JOYBUTTONDOWN ? 0 : -1)));
        EXPECT_EQ(PlayerCmd_GetLocal(0).m_wActions, 1);
    }
    // Tried with the ship still dead and with slot 0, so it is the event's type alone that turns
    // these down: releases, motion and typed characters do not respawn.
    for (int32 type : {IE_KEYUP, IE_MOUSEUP, IE_MOUSEMOTION, IE_JOYBUTTONUP, IE_CHAR}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(loop.HandleRespawnPress(Event(type, 0)));
    }
    EXPECT_FALSE(loop.HandleRespawnPress(Event(IE_JOYBUTTONDOWN, -3)));
    // Halted, or a level change on its way: nothing.
    m_game->m_bHalted = true;
    EXPECT_FALSE(loop.ProcessInput(Event(IE_KEYDOWN)));
    m_game->m_bHalted = false;
    // A pending change of state blocks input in the same way as the halted flag, although the ship
    // is dead and the press would otherwise count.
    m_game->m_pendingGameState = GS_CHANGELEVEL;
    EXPECT_FALSE(loop.ProcessInput(Event(IE_KEYDOWN)));
    m_game->m_pendingGameState = 0;
}

// ---------------------------------------------------------------------------------------------
// Stop

TEST_F(PlayLoopTest, StopTearsTheLevelDownInOrder)
{
    struct Case {
        int32 next;
        bool musicStops;
    };
    // Music goes on through a step to another level, a level change or a load, and stops only when
    // the title or the credits follow. Stop learns which one it is from the pending state, so that
    // is set before the call.
    for (const Case& c : {Case{GS_TITLE, true}, Case{GS_CREDITS, true}, Case{GS_LEVEL, false},
                          Case{GS_CHANGELEVEL, false}, Case{GS_LOADGAME, false}}) {
        SCOPED_TRACE(c.next);
        EnterLevel();
        // Made after the level has begun, so it sees none of the begin calls and logs only its end
        // and its deletion.
        new RecordingActor();
        GameEvents().clear();
        m_game->m_pendingGameState = c.next;
        // A record of the frame being filled: the level's end destroys it undrawn.
        SubView_GetList().Add(zadCorvathLocalSubView::kMainView, 0);
        Loop().Stop();
        std::vector<std::string> expected = {"Menu::CloseAll",      "WorldPass::ClearDeferredDecals",
                                             "Automap::SetOpen 0",  "Hud::ClearWidgets",
                                             "Mode::ResetPlayer 0", "Mode::ResetPlayer 1"};
        if (c.musicStops) {
            // The music stops between the reset of the players and the actors' end call, so the
            // optional step has to be added here and not at the end of the list.
            expected.push_back("Music::Stop");
        }
        // Actors get OnEndLevel while the level script is still loaded, and are deleted only once
        // it has been unloaded. Moving either step would change what an actor can still reach in
        // its end call.
        for (const char* step : {"Actor::OnEndLevel", "SFX::StopAll", "Mode::LevelEnded", "Script::UnloadLevelScript",
                                 "Actor::Deleted", "Demo::StopDemo"}) {
            expected.push_back(step);
        }
        EXPECT_EQ(EventsMatching({"Menu::", "WorldPass::", "Automap::", "Hud::", "Mode::", "Music::", "Actor::",
                                  "SFX::", "Script::", "Demo::"}),
                  expected);
        EXPECT_EQ(zadTest::PlaySubViewCount(), 0);
        EXPECT_EQ(zadCorvathGame::GetLevel().Get(), nullptr);
        EXPECT_EQ(m_game->m_players[0].GetPuppet(), nullptr);
        // Stop was called directly, so the loop is still the current state object. Dropping it
        // keeps the following change to the title from meeting a loop that is already torn down.
        m_game->m_pGameStateObject.Reset();
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
    }
}

// ---------------------------------------------------------------------------------------------
// Console

TEST_F(PlayLoopTest, ShowRearMirrorTogglesAndReturnToTitleWorksFromEveryState)
{
    g_showRearViewMirror.Set("1");
    Cmd_Execute("showrearmirror");
    EXPECT_FALSE(g_showRearViewMirror.GetBool());
    Cmd_Execute("showrearmirror");
    EXPECT_TRUE(g_showRearViewMirror.GetBool());

    for (int32 state : {GS_NONE, GS_TITLE, GS_LEVEL, GS_CHANGELEVEL, GS_LOADGAME, GS_SIGNIN, GS_CREDITS}) {
        SCOPED_TRACE(state);
        const int32 saved = m_game->m_gameState;
        // Only the state number is overwritten; the title's state object stays in place and no
        // state is entered or left. The saved number is put back each round so that the two agree
        // again.
        m_game->m_gameState = state;
        m_game->m_pendingGameState = 0;
        Cmd_Execute("returntotitle");
        EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
        m_game->m_gameState = saved;
    }
    // The command only asks for the change. Clearing the request leaves no change of state waiting
    // when the test ends.
    m_game->m_pendingGameState = 0;
}
