// ctest-process: shared
// The game instance on recording services: start-up, start and stop orders, the tic with its
// two-phase state switch, failures of states, messages, local players, settings, save games,
// input, and the level record with the level-file axes.
#include "support/gameFakes.h"
#include "support/cvarHelpers.h"

#include "core/archive.h"
#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/checksum.h"
#include "framework/delegate.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathIncomingBeep.h"
#include "game/level/corvathLevel.h"
#include "game/model/renderView.h"
#include "math/matrix.h"
#include "math/scalarMath.h"

#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using zadTest::GameEvent;
using zadTest::GameEvents;

// ---------------------------------------------------------------------------------------------
// Recording states and modes

struct StateScript {
    // The switches and the tick count live outside the state objects because the game creates
    // those objects itself from their class. A test sets them before the tic and reads them after
    // it.
    bool throwOnStart = false;
    bool throwOnTick = false;
    int ticks = 0;
};

// Takes the place of the title state through GameState_ReplaceClass in the fixture. Its methods
// write to the shared event log, so their order can be compared with that of the service calls.
class TestTitle : public zadGameState {
    ZAD_DECLARE_CLASS(TestTitle)
public:
    static StateScript script;
    void Init() override { GameEvent("Title::Init"); }
    void Start() override
    {
        GameEvent("Title::Start");
        if (script.throwOnStart) {
            throw zadException("title start failed");
        }
    }
    void Stop() override { GameEvent("Title::Stop"); }
    void Tick() override
    {
        // Counts before the throw, so a tick that fails is counted as well.
        ++script.ticks;
        if (script.throwOnTick) {
            throw zadException("title tick failed");
        }
    }
};
// Static storage outlives a test; SetUp assigns a fresh StateScript so that no switch or count
// carries over into the next one.
StateScript TestTitle::script;
ZAD_IMPLEMENT_CLASS(TestTitle, zadGameState)

class TestPlayLoop : public zadGameState {
    ZAD_DECLARE_CLASS(TestPlayLoop)
public:
    static StateScript script;
    void Start() override
    {
        GameEvent("PlayLoop::Start");
        if (script.throwOnStart) {
            throw zadException("play loop start failed");
        }
    }
    void Stop() override { GameEvent("PlayLoop::Stop"); }
    void Tick() override
    {
        ++script.ticks;
        if (script.throwOnTick) {
            // Reports through the game's own Error instead of throwing, which exercises the path
            // that halts a running level. The title's Tick throws directly and covers failures
            // that do not go through Error.
            GameInstance().Error("level broke: %s", "boom");
        }
    }
};
StateScript TestPlayLoop::script;
ZAD_IMPLEMENT_CLASS(TestPlayLoop, zadGameState)

class TestMode : public zadGameMode {
    // Replaces the single-player mode. The aborted-state call is logged with its id, so a test can
    // count the calls.
    ZAD_DECLARE_CLASS(TestMode)
public:
    void Init() override { GameEvent("Mode::Init"); }
    void OnStateAborted(int32 id) override { GameEvent("Mode::OnStateAborted " + std::to_string(id)); }
    // The one value that Save and Load carry. The save test writes 99 and expects it back in
    // another instance's mode; the mode test uses 42 to mark an object that has to survive.
    int32 m_data = 0;
    void Save(zadArchive& a) override { a << m_data; }
    void Load(zadArchive& a) override { a >> m_data; }
};
ZAD_IMPLEMENT_CLASS(TestMode, zadGameMode)

// Records the game's named events.
struct EventRecorder {
    // These handlers write to the same log as the recording services, so one list shows where an
    // event falls between service calls.
    void OnGameInit() { GameEvent("Event::OnGameInit"); }
    void OnGameStart() { GameEvent("Event::OnGameStart"); }
    void OnShutdown() { GameEvent("Event::OnShutdown"); }
    void OnGameStateStop() { GameEvent("Event::OnGameStateStop"); }
    void OnStateChange() { GameEvent("Event::OnStateChange"); }
    void OnStopSounds() { GameEvent("Event::OnStopSounds"); }
};

// The entry contains the value at the time of the callback, which shows both that the command line
// was applied and at which point of the start-up.
void OnMarker(zadCvar* cvar)
{
    GameEvent(std::string("Cvar::+marker ") + cvar->GetString());
}
ZAD_CVAR_DEFINE_CALLBACK(test_game_marker, "test_game_marker", "", "marker for the command line", CVF_STRING, OnMarker);

// Has the signature of std::time so that it can stand in zadGameInstance_Now. It returns the same
// second on each call, which lets a test compute the expected seed on its own.
time_t FixedNow(time_t* out)
{
    const time_t t = 1700000000;
    if (out) {
        *out = t;
    }
    return t;
}

// Returns the logged events that begin with the prefix, in log order. Events with arguments, such
// as "Level::Load levels/alpha/alpha", can so be picked by their name alone.
std::vector<std::string> Matching(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& e : GameEvents()) {
        // With position 0, rfind can match just at the start of the string, so this is a
        // starts-with test that does not scan the rest of the text.
        if (e.rfind(prefix, 0) == 0) {
            out.push_back(e);
        }
    }
    return out;
}

class GameInstanceTest : public testing::Test {
protected:
    // Swaps the process-wide pieces for test versions and keeps the old values for TearDown. The
    // classes are replaced before the game instance exists, so no state or mode of it can come
    // from the original entries.
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zad_game_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The path ends with a slash. With it, the start-up test finds the save folder directly
        // inside m_dir.
        m_fakes.app.m_prefPath = m_dir.string() + "/";
        // The replace functions return the class that was registered before; TearDown puts it back
        // by the same call.
        m_savedTitle = GameState_ReplaceClass(GS_TITLE, &TestTitle::StaticClass());
        m_savedLevel = GameState_ReplaceClass(GS_LEVEL, &TestPlayLoop::StaticClass());
        m_savedMode = GameMode_ReplaceClass(GAMEMODE_SINGLEPLAYER, &TestMode::StaticClass());
        TestTitle::script = StateScript{};
        TestPlayLoop::script = StateScript{};
        m_savedLocal = zadGame::cLocal;
        m_savedGame = zad::cGame;
        // Both globals must point at the new instance, since states and commands reach the game
        // through them and not through the fixture.
        m_game = new zadGameInstance();
        zadGame::cLocal = m_game;
        zad::cGame = m_game;
        zadDelegateTable& events = zadDelegateTable::GetGlobal();
        // Registered before Init is called, because OnGameInit is the first event that Init is
        // expected to send.
        events.Add("OnGameInit", &m_recorder, &EventRecorder::OnGameInit);
        events.Add("OnGameStart", &m_recorder, &EventRecorder::OnGameStart);
        events.Add("OnShutdown", &m_recorder, &EventRecorder::OnShutdown);
        events.Add("OnGameStateStop", &m_recorder, &EventRecorder::OnGameStateStop);
        events.Add("OnStateChange", &m_recorder, &EventRecorder::OnStateChange);
        events.Add("OnStopSounds", &m_recorder, &EventRecorder::OnStopSounds);
        zadGameInstance_Now = &FixedNow;
        // Settings are process-wide and several tests change this one, so it is set here and again
        // in TearDown.
        g_desiredlocalplayers.Set("1");
        // The level record is static and not owned by the game instance, so a level from an
        // earlier test has to be dropped explicitly.
        zadCorvathGame::DestroyLevel();
    }

    void TearDown() override
    {
        zadDelegateTable& events = zadDelegateTable::GetGlobal();
        // The delegate table is global while m_recorder ends with the fixture. An entry left
        // behind would call into a destroyed object. The names must match those added in SetUp.
        for (const char* name :
             {"OnGameInit", "OnGameStart", "OnShutdown", "OnGameStateStop", "OnStateChange", "OnStopSounds"}) {
            events.Remove(name, &m_recorder);
        }
        zadGameInstance_Now = &std::time;
        // The instance is deleted while the globals still point at it and the test classes are
        // still registered; the old values return afterwards.
        delete m_game;
        zadGame::cLocal = m_savedLocal;
        zad::cGame = m_savedGame;
        GameState_ReplaceClass(GS_TITLE, m_savedTitle);
        GameState_ReplaceClass(GS_LEVEL, m_savedLevel);
        GameMode_ReplaceClass(GAMEMODE_SINGLEPLAYER, m_savedMode);
        zadCorvathGame::DestroyLevel();
        // Drops the argument list that the start-up test installed, so a later Init does not apply
        // its marker setting again.
        Cvar_SetCommandLine(0, nullptr);
        g_desiredlocalplayers.Set("1");
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // TearDown.
        fs::remove_all(m_dir, ec);
    }

    // Init and Start, then the title screen current.
    void StartToTitle()
    {
        m_game->Init();
        m_game->Start();
        // The switch is a request followed by a tic: the pending id is set here and Tick makes it
        // the current state. That tic does not run the state's Tick, so the title's tick count is
        // still 0 when the test begins.
        m_game->m_pendingGameState = GS_TITLE;
        m_game->Tick();
        // A fatal assertion in a helper leaves the helper alone; the calling test goes on after
        // it.
        ASSERT_EQ(m_game->m_gameState, GS_TITLE);
        // Start-up events are dropped here, so a test that compares the full log sees what its own
        // steps caused.
        GameEvents().clear();
    }

    fs::path m_dir;
    // Holds the recording services for the length of one test. Tests steer them through their
    // fields and read the application's log from them.
    zadTest::GameFakes m_fakes;
    zadGameInstance* m_game = nullptr;
    // Its address is the key under which the handlers are added and removed, so it has to stay in
    // place until TearDown has run.
    EventRecorder m_recorder;
    const zadRuntimeClass* m_savedTitle = nullptr;
    const zadRuntimeClass* m_savedLevel = nullptr;
    const zadRuntimeClass* m_savedMode = nullptr;
    zadGameLocal* m_savedLocal = nullptr;
    zadGameLoop* m_savedGame = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Lifecycle

TEST_F(GameInstanceTest, InitRunsTheStartUpDutiesInOrder)
{
    // The first entry is the program name. The pair "+test_game_marker" and "first" sets the
    // variable, whose callback then logs "Cvar::+marker first".
    static const char* argv[] = {"corvath", "+test_game_marker", "first"};
    // Runs Init twice on the same instance, with and without an existing configuration. The second
    // pass sets the marker to the text it already has and still expects the log entry.
    for (bool configExists : {true, false}) {
        SCOPED_TRACE(configExists);
        GameEvents().clear();
        m_fakes.app.m_configExists = configExists;
        Cvar_SetCommandLine(3, argv);
        m_game->Init();

        std::vector<std::string> expected = {"Event::OnGameInit", "App::ExecConfigFile zadengine.cfg",
                                             "Pak::LoadZipFile CorvathTQ.zpf base", "Pak::LoadModPackages"};
        if (!configExists) {
            // Defaults are executed just when no configuration exists, and before the command
            // line, so an argument wins over a default.
            expected.push_back("App::ExecConfigFile default.cfg");
        }
        // The command line follows the configuration files and the packages but comes before
        // autoexec.cfg, so a setting in autoexec.cfg has the last word.
        expected.push_back("Cvar::+marker first");
        expected.push_back("App::ExecConfigFile autoexec.cfg");
        expected.push_back("Achievements::Init");
        EXPECT_EQ(GameEvents(), expected);
        EXPECT_TRUE(fs::is_directory(m_dir / "saves"));
        // The idle state exists; local player 0 is player 0.
        ASSERT_NE(m_game->GetGameStateObject(), nullptr);
        // Compares class addresses, so a derived state would fail here. The idle state is the
        // plain base class.
        EXPECT_EQ(m_game->GetGameStateObject()->GetClass(), &zadGameState::StaticClass());
        EXPECT_EQ(m_game->m_localPlayers[0], &m_game->m_players[0]);
        EXPECT_EQ(m_game->m_players[0].m_state, PLAYERSTATE_PRESENT);
    }
}

TEST_F(GameInstanceTest, AnUncreatableSaveFolderOnlyCostsTheSaves)
{
    // Two folders above the save folder do not exist. Init is expected to warn and carry on, not
    // to build the whole chain.
    m_fakes.app.m_prefPath = (m_dir / "missing" / "deeper").string() + "/";
    m_game->Init();
    EXPECT_TRUE(m_fakes.app.Contains("warning: Couldn't create ")) << m_fakes.app.log;
    EXPECT_TRUE(m_fakes.app.Contains("No save games will be stored."));
    // Achievements::Init is the last entry of the start-up sequence, so finding it shows that Init
    // ran to its end after the warning.
    EXPECT_FALSE(Matching("Achievements::Init").empty());
}

TEST_F(GameInstanceTest, StartAndStopRunInOrder)
{
    m_game->Init();
    GameEvents().clear();
    m_game->Start();
    // The mode is initialised before OnGameStart is sent, and the scripts after the packages are
    // in memory. The comparison covers the whole log, so an additional call fails it as well as a
    // changed order.
    EXPECT_EQ(GameEvents(),
              (std::vector<std::string>{"Pak::BuildArchiveKey", "Mode::Init", "Event::OnGameStart", "Pak::LoadToRAM",
                                        "Script::Init", "Hud::BindPlayers 0 0 0 0 0 0 0 0"}));
    GameEvents().clear();
    m_game->Stop();
    // Stopped from the idle state, so no test state appears in the list. Sounds end before the
    // network goes down, and the configuration is written before the listeners hear OnShutdown.
    EXPECT_EQ(GameEvents(),
              (std::vector<std::string>{"Event::OnStopSounds", "Audio::StopSound 0", "Audio::StopSound 1",
                                        "Audio::StopSound 2", "Net::Shutdown loud", "Net::NetObjClearPool",
                                        "App::WriteConfigFile zadengine.cfg", "Event::OnGameStateStop",
                                        "Event::OnShutdown", "Script::Shutdown", "Trails::ClearDefinitionCache"}));
}

// Stopped in a state, the game tells the state's listeners first, as a state change does: a laser
// beam that holds its firer lets go of it before the state removes the objects.
TEST_F(GameInstanceTest, StopInAStateRunsTheStateStopEventBeforeTheStatesStop)
{
    StartToTitle();
    GameEvents().clear();
    m_game->Stop();
    const std::vector<std::string> events = GameEvents();
    // Gives the end iterator for a name that is not in the log.
    const auto at = [&](const std::string& name) { return std::find(events.begin(), events.end(), name); };
    // The presence checks come first because a missing name yields end(), which compares as later
    // than any real entry and could let an order check pass.
    ASSERT_NE(at("Event::OnGameStateStop"), events.end()) << ::testing::PrintToString(events);
    ASSERT_NE(at("Title::Stop"), events.end()) << ::testing::PrintToString(events);
    EXPECT_LT(at("Event::OnGameStateStop"), at("Title::Stop"));
    EXPECT_LT(at("Title::Stop"), at("Event::OnShutdown"));
}

TEST_F(GameInstanceTest, StartSeedsFromTheDateTextAndNamesThePlayers)
{
    m_game->Init();
    m_game->Start();

    // The date text as the C library's calendar form gives it.
    const time_t now = FixedNow(nullptr);
    // The text depends on the local time zone, so it is built here instead of being written out.
    // In UTC the fixed second gives "Tue Nov 14 22:13:20 2023" and a newline.
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // %e pads a one-digit day with a space, so the length does not depend on the date: 24
    // characters and the newline make the 25 checked below.
    std::strftime(text, sizeof(text), "%a %b %e %H:%M:%S %Y\n", &local);
    ASSERT_EQ(std::strlen(text), 25u);
    // The checksum covers the newline but not the terminating zero.
    const uint32 crc = Checksum_CRC32(text, int(std::strlen(text)), 0);
    EXPECT_EQ(GameInstance_DateSeed(now), crc);

    // Replays the draw that Start makes: the same seed followed by one random byte gives the
    // offset into the name table. Another draw between seeding and this byte would shift the
    // names.
    zadMath::SeedRandom(crc);
    const int32 offset = zadMath::RandByte();
    // The local players then take their sign-in names ("Player" offline).
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        EXPECT_EQ(m_game->m_players[i].m_nId, i);
        // With one local player set, the sign-in name applies to that player's record; records
        // without a local slot give -1 and keep a table name.
        const int32 local = m_game->GetLocalPlayerNum(&m_game->m_players[i]);
        const zadStr signIn = local >= 0 ? zad::cSocialSignIn->GetUserName(local) : zadStr();
        // The offset rotates the table. With offset 20, player 3 gets entry 23 % 18 = 5 and player
        // 15 gets 35 % 18 = 17, so consecutive players get different names.
        EXPECT_STREQ(m_game->m_players[i].m_name.c_str(),
                     local >= 0 ? signIn.c_str() : g_defaultPlayerNames[(i + offset) % 18])
            << i;
    }
    // The game's own 18 names, all different.
    std::vector<std::string> names(g_defaultPlayerNames, g_defaultPlayerNames + kNumDefaultPlayerNames);
    // std::unique finds neighbouring duplicates alone, so the names have to be sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        EXPECT_FALSE(name.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The tic and the state switch

TEST_F(GameInstanceTest, MapReachesTheLevelOneTicAfterTheLevelChange)
{
    StartToTitle();
    // Baseline for the count. The two switching tics leave it as it is, and the first real tic of
    // the play loop raises it by one.
    const int32 ticks = m_game->m_tickCount;
    // The command turns the plain name into the path "levels/alpha/alpha" and requests the
    // level-change state. Nothing is loaded until the next tic.
    Cmd_Execute("map alpha");
    EXPECT_EQ(m_game->m_pendingGameState, GS_CHANGELEVEL);
    EXPECT_STREQ(zadChangeCorvathLevel::s_mapName.c_str(), "levels/alpha/alpha");

    m_game->Tick(); // the change to the level-change state, whose Start loads the level
    EXPECT_EQ(m_game->m_gameState, GS_CHANGELEVEL);
    // The level-change state requests the play loop from its own Start, so the test does not set a
    // second request.
    EXPECT_EQ(m_game->m_pendingGameState, GS_LEVEL);
    EXPECT_EQ(m_game->m_tickCount, ticks);
    ASSERT_TRUE(zadCorvathGame::GetLevel().Get() != nullptr);
    EXPECT_STREQ(zadCorvathGame::GetLevel()->m_mapName.c_str(), "alpha");
    EXPECT_EQ(Matching("Level::Load"), (std::vector<std::string>{"Level::Load levels/alpha/alpha"}));
    // The music stops and the network objects are cleared before the level loads.
    const auto& events = GameEvents();
    const auto music = std::find(events.begin(), events.end(), "Music::Stop");
    const auto load = std::find(events.begin(), events.end(), "Level::Load levels/alpha/alpha");
    // A missing Music::Stop would give end(), which is not before the load, so this comparison
    // fails in that case too.
    EXPECT_LT(music, load);
    EXPECT_EQ(Matching("Msg::SendChangeLevel"),
              (std::vector<std::string>{"Msg::SendChangeLevel levels/alpha/alpha sp"}));

    m_game->Tick(); // the play loop
    EXPECT_EQ(m_game->m_gameState, GS_LEVEL);
    EXPECT_EQ(m_game->m_tickCount, ticks);
    m_game->Tick(); // its first tic
    EXPECT_EQ(TestPlayLoop::script.ticks, 1);
    EXPECT_EQ(m_game->m_tickCount, ticks + 1);
}

TEST_F(GameInstanceTest, MapRefusesNamesThatAreNotPlainNames)
{
    StartToTitle();
    // Set beforehand to show that a refused name leaves the stored map path alone, not just the
    // pending state.
    zadChangeCorvathLevel::s_mapName = "levels/keep/keep";
    // Covers a parent path, a slash, a space kept in one argument by quotes, format characters, a
    // dot and an overlong name. Each must leave no request pending, which reads as 0.
    for (const char* line : {"map ../../etc", "map a/b", "map \"a b\"", "map %s%n", "map a.b",
                             "map aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
        SCOPED_TRACE(line);
        m_fakes.app.log.clear();
        Cmd_Execute(line);
        EXPECT_EQ(m_game->m_pendingGameState, 0);
        EXPECT_TRUE(m_fakes.app.Contains("is not a map name")) << m_fakes.app.log;
    }
    EXPECT_STREQ(zadChangeCorvathLevel::s_mapName.c_str(), "levels/keep/keep");
    // Paths from the network and files: only "levels/<name>/<name>".
    struct Case {
        const char* path;
        bool ok;
    };
    // Folder and file must carry the same plain name, in which hyphen, underscore and digits are
    // allowed. "levels/alpha/beta" fails on the differing names, "levels/a/a/a" on the extra part
    // and "levels//" on the empty name.
    for (const Case& c : {Case{"levels/alpha/alpha", true}, Case{"levels/my-map_2/my-map_2", true},
                          Case{"levels/alpha/beta", false}, Case{"levels/../x/../x", false},
                          Case{"levels/a/a/a", false}, Case{"/etc/passwd", false}, Case{"levels//", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(zadChangeCorvathLevel::SetMapPath(c.path, "test"), c.ok);
    }
}

TEST_F(GameInstanceTest, AStartThatThrowsReturnsToTheTitleAtTheNextTic)
{
    StartToTitle();
    // Set before the request, since Start runs inside the switching tic.
    TestPlayLoop::script.throwOnStart = true;
    m_game->m_pendingGameState = GS_LEVEL;
    m_game->Tick();
    EXPECT_EQ(m_game->m_gameState, GS_LEVEL); // current for this one tic
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    // OnStateChange announces a state that has started. After a failed Start it is withheld, and
    // the mode receives the abort calls instead.
    EXPECT_EQ(Matching("Event::OnStateChange").size(), 0u);
    EXPECT_EQ(Matching("Mode::OnStateAborted").size(), 16u);
    m_game->Tick();
    EXPECT_EQ(m_game->m_gameState, GS_TITLE);
    // Stop runs even for a state whose Start threw, so a state's Stop has to cope with a start
    // that was left half done.
    EXPECT_EQ(Matching("PlayLoop::Stop").size(), 1u);
}

TEST_F(GameInstanceTest, AStateChangeTicIsTheWholeTicInAFixedOrder)
{
    StartToTitle();
    const int32 ticks = m_game->m_tickCount;
    // A reference to the live command slot, so the checks below see what the tic itself did to it.
    zadPlayerCmd& cmd = PlayerCmd_GetLocal(0);
    // The mouse value and the menu command are markers: both must outlive the switching tic and be
    // cleared by the ordinary tic that follows.
    cmd.m_nMouseX = 7;
    m_game->m_menuCommands[0] = 5;
    m_game->m_pendingGameState = GS_CREDITS;
    m_game->m_pendingGameState = GS_LEVEL; // the last request wins
    m_game->Tick();
    // The old state is fully stopped before the new one starts: first its listeners, then its
    // Stop, then the reverb reset. The credits state does not appear because its request was
    // overwritten before the tic.
    EXPECT_EQ(GameEvents(),
              (std::vector<std::string>{"Net::RunReceivedCommands", "Event::OnGameStateStop", "Title::Stop",
                                        "Audio::SetReverb none", "PlayLoop::Start", "Event::OnStateChange"}));
    EXPECT_EQ(m_game->m_gameState, GS_LEVEL);
    EXPECT_EQ(m_game->m_tickCount, ticks);
    EXPECT_EQ(TestPlayLoop::script.ticks, 0);
    // Nothing was sampled or cleared in that tic.
    EXPECT_EQ(cmd.m_nMouseX, 7);
    EXPECT_EQ(m_game->m_menuCommands[0], 5u);
    m_game->Tick();
    EXPECT_EQ(cmd.m_nMouseX, 0);
    EXPECT_EQ(m_game->m_menuCommands[0], 0u);
    EXPECT_EQ(m_game->m_tickCount, ticks + 1);
}

TEST_F(GameInstanceTest, PausedTicsSkipTheStateButCountAndAge)
{
    StartToTitle();
    // A warning starts with 200 tics to live, so the 199 expected below shows that messages still
    // age while the game is paused.
    m_game->Warning("one");
    m_game->m_bPaused = true;
    const int32 ticks = m_game->m_tickCount;
    // The store count tells whether the tic saved values for interpolation; a paused tic must not.
    const int stores = m_fakes.interpolants.stores;
    m_game->Tick();
    EXPECT_EQ(TestTitle::script.ticks, 0);
    EXPECT_EQ(m_fakes.interpolants.stores, stores);
    EXPECT_EQ(m_game->m_tickCount, ticks + 1);
    EXPECT_EQ(m_game->GetMessages()[0].tics, 199);
}

TEST_F(GameInstanceTest, AFailedLevelLoadLeavesNoLevelAndReturnsToTheTitle)
{
    StartToTitle();
    // Makes the recording loader fail for this one path, so the other steps of the level change
    // still run as usual.
    m_fakes.loader.m_failMap = "levels/broken/broken";
    Cmd_Execute("map broken");
    m_game->Tick();
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    // The level record is gone in the same tic as the failure, before the title becomes current,
    // so no half-loaded level can be seen in between.
    EXPECT_TRUE(zadCorvathGame::GetLevel().Get() == nullptr);
    m_game->Tick();
    EXPECT_EQ(m_game->m_gameState, GS_TITLE);
}

TEST_F(GameInstanceTest, ATitleThatFailsEveryTicEndsTheRunWithItsMessage)
{
    StartToTitle();
    TestTitle::script.throwOnTick = true;
    int tics = 0;
    std::string message;
    try {
        // The upper limit keeps the test from running on for ever if the game never gives up. The
        // real expectation is fewer than 10 tics.
        for (; tics < 100; ++tics) {
            m_game->Tick();
        }
    } catch (const zadTest::FatalError& e) {
        message = e.what();
    }
    EXPECT_LT(tics, 10);
    EXPECT_NE(message.find("title tick failed"), std::string::npos) << message;
    // The final message names the class of the failing state as well as the text of its exception.
    EXPECT_NE(message.find("TestTitle"), std::string::npos) << message;
}

TEST_F(GameInstanceTest, FailuresWithGoodTicsBetweenDoNotEndTheRun)
{
    StartToTitle();
    for (int round = 0; round < 5; ++round) {
        // Five failures in total, each followed by one good tic. The run must go on, so it is
        // failures without a good tic between them that end it, as in the test above.
        TestTitle::script.throwOnTick = true;
        m_game->Tick(); // fails, title requested
        // The switch still on does no harm in this tic, because a switching tic does not call the
        // state's Tick.
        m_game->Tick(); // the title again
        TestTitle::script.throwOnTick = false;
        m_game->Tick(); // a good tic
    }
    EXPECT_EQ(m_game->m_gameState, GS_TITLE);
}

TEST_F(GameInstanceTest, ChangeGameModeKeepsAnUnchangedMode)
{
    StartToTitle();
    zadGameMode* mode = m_game->GetGameModeObject();
    ASSERT_NE(mode, nullptr);
    // The cast holds because SetUp registered TestMode for the single-player id.
    static_cast<TestMode*>(mode)->m_data = 42;
    m_game->ChangeGameMode();
    // The same address and no second Mode::Init show that the object was kept and not rebuilt with
    // equal contents.
    EXPECT_EQ(m_game->GetGameModeObject(), mode);
    EXPECT_TRUE(Matching("Mode::Init").empty());
    // Setting the id alone does not change the mode object; ChangeGameMode compares and replaces
    // it. The bounty mode was not replaced in SetUp, so the game's own class appears.
    m_game->m_gameMode = GAMEMODE_BOUNTY;
    m_game->ChangeGameMode();
    EXPECT_NE(m_game->GetGameModeObject(), nullptr);
    EXPECT_STREQ(m_game->GetGameModeObject()->GetClassName(), "zadGameModeBounty");
}

TEST_F(GameInstanceTest, RequestsFromOutsideAreRangeChecked)
{
    StartToTitle();
    // 0 stands for no pending request, so it cannot be requested itself. A refused id leaves the
    // pending state at 0 and is reported under the caller's name.
    for (int32 id : {-1, 0, 5, 8, 1000}) {
        SCOPED_TRACE(id);
        m_fakes.app.log.clear();
        EXPECT_FALSE(m_game->RequestGameState(id, "zadNetworkMessages::OnSetGameState"));
        EXPECT_EQ(m_game->m_pendingGameState, 0);
        EXPECT_TRUE(m_fakes.app.Contains("warning: zadNetworkMessages::OnSetGameState: ")) << m_fakes.app.log;
    }
    EXPECT_TRUE(m_game->RequestGameState(GS_CREDITS, "test"));
    EXPECT_EQ(m_game->m_pendingGameState, GS_CREDITS);
    // Valid mode ids run from 0 to 6, the same range that sv_gamemode declares, so 7 is the first
    // one refused above it.
    for (int32 id : {-1, 7, 99}) {
        EXPECT_FALSE(m_game->SetGameMode(id, "sv_gamemode"));
        EXPECT_EQ(m_game->m_gameMode, GAMEMODE_SINGLEPLAYER);
    }
    EXPECT_TRUE(m_game->SetGameMode(6, "sv_gamemode"));
}

TEST_F(GameInstanceTest, PrepareForNetGameLeavesALevelThroughTheTitle)
{
    StartToTitle();
    EXPECT_TRUE(m_game->PrepareForNetGame(true));
    EXPECT_TRUE(m_game->IsInLevelOrTitle());
    m_game->m_pendingGameState = GS_LEVEL;
    // The current state is still the title, but a waiting request is enough to make this false.
    EXPECT_FALSE(m_game->IsInLevelOrTitle());
    m_game->Tick();
    // From inside a level the call returns false and requests the title itself. The caller has to
    // ask again after the next tic, as the last lines do.
    EXPECT_FALSE(m_game->PrepareForNetGame(true));
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    m_game->Tick();
    EXPECT_TRUE(m_game->PrepareForNetGame(true));
}

// ---------------------------------------------------------------------------------------------
// Messages and errors

TEST_F(GameInstanceTest, MessagesAgeTopFirst)
{
    StartToTitle();
    m_game->Warning("first");
    m_game->Warning("second");
    m_game->Warning("third %d%%", 3);
    // A reference to the live stack, so the checks after the loops see its current contents. Index
    // 0 is the oldest message and the last index is the top.
    const zadStack<zadGameMessage>& messages = m_game->GetMessages();
    ASSERT_EQ(messages.CurrentLength(), 3u);
    EXPECT_STREQ(messages[2].text, "third 3%");
    EXPECT_EQ(messages[2].rgba[0], 255);
    EXPECT_EQ(messages[2].rgba[2], 0);
    EXPECT_EQ(messages[2].tics, 200);
    // Just the top message ages. After 199 tics it has 1 left and is still there; the next tic
    // removes it.
    for (int i = 0; i < 199; ++i) {
        m_game->Tick();
    }
    EXPECT_EQ(messages.CurrentLength(), 3u);
    m_game->Tick();
    EXPECT_EQ(messages.CurrentLength(), 2u);
    EXPECT_EQ(messages[0].tics, 200); // the oldest has waited
    // Two messages remain, each with its full 200 tics, so they need 400 tics one after the other.
    // Ageing them together would empty the stack after 200.
    for (int i = 0; i < 400; ++i) {
        m_game->Tick();
    }
    EXPECT_EQ(messages.CurrentLength(), 0u);
}

TEST_F(GameInstanceTest, MessagesAreCutAndPrintedUnchanged)
{
    StartToTitle();
    const std::string longText(2000, 'x');
    m_game->Warning("%s", longText.c_str());
    // The stored text is cut to 1023 characters and ends with a zero.
    EXPECT_EQ(std::strlen(m_game->GetMessages()[0].text), 1023u);
    m_fakes.app.log.clear();
    // Passed as an argument, the percent signs are plain text. If the finished message were used
    // as a format again, %s and %n would be read as conversions.
    const char* percent = "100%s %n done";
    m_game->Warning("%s", percent);
    EXPECT_EQ(m_fakes.app.log, std::string("warning: ") + percent);
    const uint8 blue[4] = {0, 0, 255, 255};
    m_game->PrintColored(blue, "notice");
    // Index 2, because the two warnings above are still on the stack and no tic has run.
    EXPECT_EQ(m_game->GetMessages()[2].rgba[2], 255);
    EXPECT_EQ(m_game->GetMessages()[2].tics, 200);
}

TEST_F(GameInstanceTest, ErrorBeforeALevelIsTheEnginesErrorAndInsideOneHaltsIt)
{
    StartToTitle();
    // Outside a level Error throws to its caller, and it leaves neither a message nor a halt
    // behind.
    EXPECT_THROW(m_game->Error("before %d", 1), zadException);
    EXPECT_EQ(m_game->GetMessages().CurrentLength(), 0u);
    EXPECT_FALSE(m_game->IsHalted());

    m_game->m_pendingGameState = GS_LEVEL;
    m_game->Tick();
    TestPlayLoop::script.throwOnTick = true;
    // The play loop's Tick calls Error in this tic. The game halts, keeps the message and requests
    // the title, and the exception does not reach the test.
    m_game->Tick();
    EXPECT_TRUE(m_game->IsHalted());
    ASSERT_EQ(m_game->GetMessages().CurrentLength(), 1u);
    EXPECT_STREQ(m_game->GetMessages()[0].text, "level broke: boom");
    EXPECT_EQ(m_game->GetMessages()[0].rgba[1], 0);
    // An error starts at 600 tics, three times as long as a warning's 200.
    EXPECT_EQ(m_game->GetMessages()[0].tics, 599); // aged once at the end of the tic
    EXPECT_TRUE(m_fakes.app.Contains("color: level broke: boom"));
    EXPECT_EQ(m_game->m_pendingGameState, GS_TITLE);
    m_game->Tick();
    // The halt ends with the switch to the title, so the game runs again without any further call.
    EXPECT_FALSE(m_game->IsHalted());
    EXPECT_EQ(m_game->m_gameState, GS_TITLE);
}

TEST_F(GameInstanceTest, BugReportLine)
{
    StartToTitle();
    const fs::path path = m_dir / "bug.txt";
    // Opening with "w" empties the file, so each call returns one report. The file is closed
    // before it is read, which flushes the buffered text.
    auto write = [&] {
        FILE* file = std::fopen(path.c_str(), "w");
        m_game->WriteBugReport(file);
        std::fclose(file);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(write(), "Error: player has no body!\n");
    zadPuppet ship;
    ship.m_link.Remove(); // owned by the test, not by the object list
    // These values have exact binary forms, so the six printed decimals come out without rounding.
    ship.m_origin = zadVec3(1.5f, -2.0f, 3.25f);
    ship.m_group = 7;
    ship.m_yaw = 0.5f;
    m_game->m_players[0].m_pActor = &ship;
    // The order is the position, the group, the yaw and two more values that the test leaves at
    // zero.
    EXPECT_EQ(write(), "bugitgo 1.500000 -2.000000 3.250000 7 0.500000 0.000000 0.000000\n");
    // The ship ends with this test body, before TearDown deletes the game, so the player must not
    // keep a pointer to it.
    m_game->m_players[0].m_pActor = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Players and local players

TEST_F(GameInstanceTest, DesiredLocalPlayersClamp)
{
    StartToTitle();
    struct Case {
        const char* value;
        int32 players;
        const char* written;
    };
    // The variable is held between 1 and 8, and the corrected number is written back to it: "12"
    // gives 8 players and the text "8", "-4" gives 1 and "1". Going from 8 down to 1 also shows
    // that surplus slots and their players are released.
    for (const Case& c : {Case{"0", 1, "1"}, Case{"1", 1, "1"}, Case{"3", 3, "3"}, Case{"9", 8, "8"},
                          Case{"12", 8, "8"}, Case{"-4", 1, "1"}}) {
        SCOPED_TRACE(c.value);
        g_desiredlocalplayers.Set(c.value);
        m_game->SetupLocalPlayers();
        int32 active = 0;
        for (int32 k = 0; k < MAX_LOCALPLAYERS; ++k) {
            active += m_game->IsLocalPlayerActive(k) ? 1 : 0;
            if (k < c.players) {
                EXPECT_TRUE(m_game->IsLocalPlayerActive(k));
                // Without a network game, slot k holds player k.
                EXPECT_EQ(m_game->GetClientPlayerID(k), k);
            }
        }
        EXPECT_EQ(active, c.players);
        EXPECT_EQ(m_game->NumPlayersInGame(), c.players);
        EXPECT_STREQ(g_desiredlocalplayers.GetString(), c.written);
    }
    g_desiredlocalplayers.Set("3");
    m_game->SetupLocalPlayers();
    EXPECT_TRUE(m_game->IsLocalPlayerID(2));
    EXPECT_FALSE(m_game->IsLocalPlayerID(3));
    // -1 is the answer for a player who has no active local slot, so callers must test it before
    // using it as an index.
    EXPECT_EQ(m_game->GetLocalPlayerNum(&m_game->m_players[3]), -1);
    EXPECT_EQ(m_game->GetLocalPlayerNum(&m_game->m_players[1]), 1);
}

TEST_F(GameInstanceTest, LocalPlayerNumIsTheFirstActiveSlotOfThePlayer)
{
    struct Case {
        const char* name;
        std::array<uint8, MAX_LOCALPLAYERS> ids;
        std::array<bool, MAX_LOCALPLAYERS> active;
        // Slot numbers, with -1 for a player without an active slot.
        std::array<int32, 4> expected; // for players 0, 5, 15 and 1
    };
    // In the second case player 5 sits in slots 0, 1 and 2, but slot 2 is the first active one, so
    // the answer is 2. In the case with ids beyond the players, 16 and 255 would turn into 0 and
    // 15 if cut to four bits; players 0 and 15 must still get -1.
    const Case cases[] = {
        {"one slot", {0, 0, 0, 0, 0, 0, 0, 0}, {true, false, false, false, false, false, false, false}, {0, -1, -1, -1}},
        {"inactive slots of the player", {5, 5, 5, 0, 0, 0, 0, 15}, {false, false, true, true, false, false, false, true},
         {3, 2, 7, -1}},
        {"two active slots: the first", {1, 15, 1, 15, 0, 5, 0, 5}, {true, true, true, true, true, true, true, true},
         {4, 5, 1, 0}},
        {"every slot, the last", {9, 9, 9, 9, 9, 9, 9, 15}, {true, true, true, true, true, true, true, true},
         {-1, -1, 7, -1}},
        {"ids beyond the players", {16, 255, 128, 5, 0x80, 0x7F, 0, 1}, {true, true, true, true, true, true, false, true},
         {-1, 3, -1, 7}},
        {"none active", {0, 5, 15, 1, 0, 0, 0, 0}, {false, false, false, false, false, false, false, false},
         {-1, -1, -1, -1}},
    };
    const int32 players[4] = {0, 5, 15, 1};
    for (const Case& c : cases) {
        for (int32 k = 0; k < MAX_LOCALPLAYERS; ++k) {
            // The slot tables are written directly, since SetupLocalPlayers could not produce
            // repeated or out-of-range ids.
            m_game->m_clientPlayerID[k] = c.ids[size_t(k)];
            m_game->m_localPlayerActive[k] = c.active[size_t(k)];
        }
        for (int32 p = 0; p < 4; ++p) {
            EXPECT_EQ(m_game->GetLocalPlayerNum(&m_game->m_players[players[p]]), c.expected[size_t(p)])
                << c.name << ", player " << players[p];
        }
        // Only the game's own player records are players of its slots.
        zadPlayer outside;
        EXPECT_EQ(m_game->GetLocalPlayerNum(&outside), -1) << c.name;
        EXPECT_EQ(m_game->GetLocalPlayerNum(nullptr), -1) << c.name;
        // Points 8 bytes into the first record. It lies inside the array but not at the start of a
        // record, so dividing its distance by the record size would wrongly give player 0.
        const char* inside = reinterpret_cast<const char*>(&m_game->m_players[0]) + 8;
        EXPECT_EQ(m_game->GetLocalPlayerNum(reinterpret_cast<const zadPlayer*>(inside)), -1) << c.name;
    }
}

TEST_F(GameInstanceTest, NearestLocalPlayerPicksTheLowestSlotOnTies)
{
    StartToTitle();
    g_desiredlocalplayers.Set("3");
    m_game->SetupLocalPlayers();
    zadPuppet ships[3];
    for (zadPuppet& s : ships) {
        s.m_link.Remove(); // owned by the test, not by the object list
    }
    zadRenderView views[3];
    // Seen from the origin the views are 10, 5 and 5 away. Slots 1 and 2 tie, and slot 1 wins as
    // the lower one.
    views[0].m_origin = zadVec3(10, 0, 0);
    views[1].m_origin = zadVec3(-5, 0, 0);
    views[2].m_origin = zadVec3(0, 5, 0);
    for (int i = 0; i < 3; ++i) {
        m_game->m_players[i].m_pActor = &ships[i];
        m_game->m_players[i].m_pView = &views[i];
    }
    zadVec3 at;
    EXPECT_EQ(m_game->GetNearestLocalPlayer(zadVec3(0, 0, 0), at), &ships[1]);
    // The out parameter receives the origin of the winning view, not that of the ship.
    EXPECT_EQ(at.x, -5.0f);
    // Slot 0 has no view: the point itself and no ship when nobody qualifies.
    m_game->m_players[1].m_pView = nullptr;
    m_game->m_players[2].m_pView = nullptr;
    m_game->m_players[0].m_pView = nullptr;
    // Without a candidate the call returns null and still fills the out parameter, here with the
    // point that was asked about.
    EXPECT_EQ(m_game->GetNearestLocalPlayer(zadVec3(1, 2, 3), at), nullptr);
    EXPECT_EQ(at.z, 3.0f);
    // These two checks still hold with the views gone, because they depend on the players' ships.
    EXPECT_TRUE(m_game->IsLocalPuppet(&ships[2]));
    EXPECT_EQ(m_game->NumLocalPlayersInWorld(), 3);
    for (int i = 0; i < 3; ++i) {
        // The ships are locals of this test, so the game must let go of them before they are
        // destroyed.
        m_game->m_players[i].m_pActor = nullptr;
    }
}

TEST_F(GameInstanceTest, NearestLocalPlayerTie)
{
    StartToTitle();
    g_desiredlocalplayers.Set("2");
    m_game->SetupLocalPlayers();
    zadPuppet ships[2];
    for (zadPuppet& s : ships) {
        s.m_link.Remove(); // owned by the test, not by the object list
    }
    zadRenderView views[2];
    // Both views are 3 away on opposite sides, so this covers a tie that includes slot 0.
    views[0].m_origin = zadVec3(0, 3, 0);
    views[1].m_origin = zadVec3(0, -3, 0);
    for (int i = 0; i < 2; ++i) {
        m_game->m_players[i].m_pActor = &ships[i];
        m_game->m_players[i].m_pView = &views[i];
    }
    zadVec3 at;
    EXPECT_EQ(m_game->GetNearestLocalPlayer(zadVec3(0, 0, 0), at), &ships[0]);
    for (int i = 0; i < 2; ++i) {
        m_game->m_players[i].m_pActor = nullptr;
    }
}

TEST_F(GameInstanceTest, AddAndRemovePlayers)
{
    StartToTitle();
    // Player 0 is already the local player, so the first free record is 1. Without a lobby the
    // name is the placeholder "...".
    EXPECT_EQ(m_game->AddPlayer(0), 1);
    EXPECT_STREQ(m_game->m_players[1].m_name.c_str(), "...");
    // Once the lobby is entered, the name comes from the lobby member with the given id.
    m_fakes.lobby.m_state = zadSocialLobby::kStateEntered;
    EXPECT_EQ(m_game->AddPlayer(77), 2);
    EXPECT_STREQ(m_game->m_players[2].m_name.c_str(), "member77");
    EXPECT_EQ(Matching("Msg::SendPlayerInfo"),
              (std::vector<std::string>{"Msg::SendPlayerInfo 1", "Msg::SendPlayerInfo 2"}));
    for (int i = 3; i < MAX_PLAYERS; ++i) {
        EXPECT_EQ(m_game->AddPlayer(1), i);
    }
    EXPECT_FALSE(m_game->HasFreePlayerSlots(1));
    // A full game is reported by -1 and not by an error.
    EXPECT_EQ(m_game->AddPlayer(1), -1);
    m_game->RemovePlayer(5, "left");
    EXPECT_TRUE(m_game->HasFreePlayerSlots(1));
    m_game->RemovePlayer(5, "again"); // not in game any more: still told on the authoritative side
    EXPECT_EQ(Matching("Msg::SendPlayerLeft"),
              (std::vector<std::string>{"Msg::SendPlayerLeft 5 left", "Msg::SendPlayerLeft 5 again"}));
    // A player on a given record: only a free one, in range.
    EXPECT_TRUE(m_game->IsPlayerRecordFree(5));
    // -1 and MAX_PLAYERS are just outside the range, and 4 is inside it but taken.
    for (const int32 taken : {-1, 4, MAX_PLAYERS}) {
        EXPECT_FALSE(m_game->IsPlayerRecordFree(taken)) << taken;
        EXPECT_EQ(m_game->AddPlayerAt(taken, 9), -1) << taken;
    }
    EXPECT_EQ(m_game->AddPlayerAt(5, 9), 5);
    EXPECT_EQ(m_game->m_players[5].m_qwUserID, 9u);
    EXPECT_EQ(Matching("Msg::SendPlayerInfo").back(), "Msg::SendPlayerInfo 5");
    // A client that has joined someone else's game does not announce departures, so the count
    // stays at the two sent before.
    m_fakes.netState.m_state = NETSTATE_JOINED;
    m_game->RemovePlayer(6, "client");
    EXPECT_EQ(Matching("Msg::SendPlayerLeft").size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Input

TEST_F(GameInstanceTest, InputSlotsAreCheckedBeforeUse)
{
    StartToTitle();
    zadPlayerCmd& slot0 = PlayerCmd_GetLocal(0);
    zadPlayerCmd& slot3 = PlayerCmd_GetLocal(3);
    // Cleared first, because the checks below compare exact values and the slots do not belong to
    // the game instance.
    slot0 = zadPlayerCmd{};
    slot3 = zadPlayerCmd{};
    // Mouse motion belongs to local player 0.
    EXPECT_FALSE(m_game->ProcessInput(zadInputEvent{IE_MOUSEMOTION, 4, 5, 0, 0, -1}));
    EXPECT_EQ(slot0.m_nMouseX, 4);
    // A controller's axes reach its slot; above 7 counts as 0; negative is refused.
    m_game->ProcessInput(zadInputEvent{IE_JOYAXIS, 1, 2, 3, 4, 3});
    EXPECT_EQ(slot3.m_nJoyMoveSide, 4);
    // Slot 42 is above 7 and is treated as slot 0, so its values land there. The following event
    // with slot -2 must leave the 9 in place.
    m_game->ProcessInput(zadInputEvent{IE_JOYAXIS, 9, 9, 9, 9, 42});
    EXPECT_EQ(slot0.m_nJoyLookX, 9);
    m_fakes.app.log.clear();
    m_game->ProcessInput(zadInputEvent{IE_JOYAXIS, 8, 8, 8, 8, -2});
    EXPECT_TRUE(m_fakes.app.Contains("controller slot -2 refused"));
    EXPECT_EQ(slot0.m_nJoyLookX, 9);
    // A UI window that takes input takes all of it.
    m_fakes.uiRoot.m_takesInput = true;
    // The return value is false although the UI took the event. What shows the capture is the
    // mouse value, which stays at 4.
    EXPECT_FALSE(m_game->ProcessInput(zadInputEvent{IE_MOUSEMOTION, 100, 0, 0, 0, -1}));
    EXPECT_EQ(slot0.m_nMouseX, 4);
    // The UI is released first, so that the next event can get as far as the HUD, whose capture is
    // answered with true.
    m_fakes.uiRoot.m_takesInput = false;
    m_fakes.hud.m_takeEvents = true;
    EXPECT_TRUE(m_game->ProcessInput(zadInputEvent{IE_MOUSEMOTION, 100, 0, 0, 0, -1}));
    EXPECT_EQ(slot0.m_nMouseX, 4);
    // Draw clears the joystick axes.
    m_game->Draw();
    EXPECT_EQ(slot3.m_nJoyMoveSide, 0);
}

TEST_F(GameInstanceTest, KeyAndButtonEventsReachTheBindings)
{
    StartToTitle();
    // Static, so that the command's lambda can count without capturing anything.
    static int sRuns = 0;
    Cmd_AddCommand("test_game_bound", [] { ++sRuns; });
    Key_Bind(K_F12, "test_game_bound");
    struct Case {
        int32 type;
        int32 data1;
        int32 data5;
        int runs;
    };
    // Of these events just the key-down of the bound key runs the command. Key-up and character
    // events with the same code do not, nor does a key without a binding.
    for (const Case& c : {Case{IE_KEYDOWN, K_F12, -1, 1}, Case{IE_KEYUP, K_F12, -1, 0}, Case{IE_CHAR, K_F12, -1, 0},
                          Case{IE_KEYDOWN, K_F11, -1, 0}}) {
        SCOPED_TRACE(c.type);
        sRuns = 0;
        // The result is false even when a binding ran, so it does not tell the caller whether a
        // command was executed.
        EXPECT_FALSE(m_game->ProcessInput(zadInputEvent{c.type, c.data1, 0, 0, 0, c.data5}));
        EXPECT_EQ(sRuns, c.runs);
    }
    // Bindings are shared by the whole process, so this one is removed before other tests run.
    Key_Unbind(K_F12, "test_game_bound");
}

// ---------------------------------------------------------------------------------------------
// Save games

TEST_F(GameInstanceTest, SaveAndLoadRoundTripThe21Blocks)
{
    StartToTitle();
    // The values differ from those of a fresh game, so a field that is not restored shows up in
    // the second instance.
    m_game->m_tickCount = 1234;
    m_game->m_pendingGameState = GS_LEVEL;
    m_game->m_menuCommands[3] = 0x55;
    m_game->m_cheatFlags = kCheatFlagCheated;
    m_game->m_bNewGame = true;
    static_cast<TestMode*>(m_game->GetGameModeObject())->m_data = 99;
    zadGameObject::SetObjectCounter(321);

    zadArchive save;
    save.Create();
    ASSERT_TRUE(m_game->SaveGame(save));
    // The whole game is one nested archive inside the outer one; its 21 blocks are counted one
    // level down.
    ASSERT_EQ(save.GetBlockCount(), 1);
    const void* data = nullptr;
    int32 size = 0;
    save.GetData(&data, &size);
    std::vector<uint8> bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
    // Reading moves an archive forward, so the count uses its own reader and LoadGame gets a new
    // one over the same bytes.
    zadArchive look(bytes.data(), int32(bytes.size()));
    zadArchive nested;
    look >> nested;
    EXPECT_EQ(nested.GetBlockCount(), 21);
    zadArchive reread(bytes.data(), int32(bytes.size()));

    zadGameInstance* other = new zadGameInstance();
    // Code that reaches the game through the global must find the instance that is being loaded.
    zadGame::cLocal = other;
    // Moved away from 321, so the final check proves that the counter came from the save.
    zadGameObject::SetObjectCounter(1);
    EXPECT_TRUE(other->LoadGame(reread)) << m_fakes.app.log;
    EXPECT_EQ(other->m_tickCount, 1234);
    EXPECT_EQ(other->m_gameState, GS_TITLE);
    EXPECT_EQ(other->m_pendingGameState, GS_LEVEL);
    EXPECT_EQ(other->m_menuCommands[3], 0x55u);
    EXPECT_EQ(other->m_cheatFlags, kCheatFlagCheated);
    EXPECT_TRUE(other->m_bNewGame);
    EXPECT_FALSE(other->m_bHalted);
    ASSERT_NE(other->GetGameStateObject(), nullptr);
    // The class name shows that the state object was rebuilt as the class registered for the
    // title, not just that its id was read.
    EXPECT_STREQ(other->GetGameStateObject()->GetClassName(), "TestTitle");
    ASSERT_NE(other->GetGameModeObject(), nullptr);
    EXPECT_EQ(static_cast<TestMode*>(other->GetGameModeObject())->m_data, 99);
    EXPECT_EQ(zadGameObject::GetObjectCounter(), 321u);
    // The global is set back before the second instance is deleted, so it does not point at freed
    // memory.
    zadGame::cLocal = m_game;
    delete other;
}

TEST_F(GameInstanceTest, DamagedSavesFailTheLoadWithAMessage)
{
    StartToTitle();
    zadArchive save;
    save.Create();
    ASSERT_TRUE(m_game->SaveGame(save));
    const void* data = nullptr;
    int32 size = 0;
    save.GetData(&data, &size);
    const std::vector<uint8> bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);

    // Builds an archive holding one nested archive of the given blocks.
    auto wrap = [](zadArchive& inner) {
        zadArchive outer;
        outer.Create();
        outer << inner;
        return outer;
    };
    // Builds a save by hand in the block order of SaveGame: 3 numbers, 8 menu commands, the mode
    // id and 5 more values make 17, then 2 objects, a number and a nested archive make 21.
    // Parameters replace the ids and objects, so each case has one wrong part in an otherwise
    // complete save.
    auto blocksWith = [&](int32 state, int32 mode, zadObject* stateObject, zadObject* modeObject) {
        zadArchive in;
        in.Create();
        in << int32(5) << state << int32(0);
        for (int i = 0; i < 8; ++i) {
            in << uint32(0);
        }
        in << mode << uint32(0) << int32(0) << int32(0) << uint8(0) << uint8(0);
        in.WriteObject(stateObject);
        in.WriteObject(modeObject);
        in << int32(1);
        zadArchive objects;
        objects.Create();
        in << objects;
        return wrap(in);
    };
    // A plain base state, not the class registered for the title. That makes it the wrong object
    // in the "object of another state" case, although it is a state.
    zadGameState title;
    TestMode mode;
    struct Case {
        const char* what;
        zadArchive archive;
    };
    std::vector<Case> cases;
    cases.push_back({"state id 5", blocksWith(5, 0, &title, &mode)});
    cases.push_back({"state id 99", blocksWith(99, 0, &title, &mode)});
    cases.push_back({"mode id -1", blocksWith(GS_TITLE, -1, &title, &mode)});
    cases.push_back({"mode in the state's place", blocksWith(GS_TITLE, 0, &mode, &mode)});
    cases.push_back({"state in the mode's place", blocksWith(GS_TITLE, 0, &title, &title)});
    cases.push_back({"object of another state", blocksWith(GS_TITLE, 0, &title, &mode)});
    // The cuts run from the first few bytes to 8 short of the end, so the data runs out at
    // different depths of the nested archive.
    for (int32 cut : {12, 64, int32(bytes.size()) / 2, int32(bytes.size()) - 8}) {
        std::vector<uint8> truncated(bytes.begin(), bytes.begin() + cut);
        Case c{"truncated", zadArchive()};
        c.archive = zadArchive(truncated.data(), int32(truncated.size()));
        cases.push_back(c);
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fakes.app.log.clear();
        // A failed load must leave the running game as it was: the same state object, tick count
        // and state id. The hand-built saves carry the tick count 5, so a load that assigned
        // values before checking the rest would show here.
        zadGameState* before = m_game->GetGameStateObject();
        const int32 ticks = m_game->m_tickCount;
        EXPECT_FALSE(m_game->LoadGame(c.archive));
        EXPECT_TRUE(m_fakes.app.Contains("warning: ")) << m_fakes.app.log;
        EXPECT_EQ(m_game->GetGameStateObject(), before);
        EXPECT_EQ(m_game->m_tickCount, ticks);
        EXPECT_EQ(m_game->m_gameState, GS_TITLE);
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(GameSettings, TheSixteenVariables)
{
    // The rows give the variable, name, default, flags, whether a range applies, its two ends and
    // the description. Where no range applies, the ends are 0.
    const int32 boolArchived = CVF_BOOL | CVF_ARCHIVE;
    const zadTest::CvarDeclaration rows[] = {
        {&g_showintromovie, "g_showintromovie", "1", boolArchived, false, 0, 0, "Play intro movies on startup"},
        {&g_difficulty, "g_difficulty", "1", CVF_INT | CVF_ARCHIVE, true, 0, 3, "Game difficulty"},
        {&g_voicevolume, "g_voicevolume", "1", CVF_FLOAT | CVF_ARCHIVE, true, 0, 1, "Biker voice volume"},
        {&g_alwaysShowItemText, "g_alwaysShowItemText", "1", boolArchived, false, 0, 0,
         "Always display item pickup messages"},
        {&sv_gamemode, "sv_gamemode", "1", CVF_INT | CVF_SERVER, true, 0, 6, "Multiplayer game mode"},
        {&sv_keepPowerupDropTimers, "sv_keepPowerupDropTimers", "1", CVF_BOOL | CVF_SERVER, false, 0, 0,
         "Dropped powerups are worth the amount of time remaining when dropped"},
        {&sv_randomizePickups, "sv_randomizePickups", "0", CVF_BOOL | CVF_SERVER, false, 0, 0,
         "Pickups positions are randomized in multiplayer games"},
        {&sv_canDropGoldenPowerPods, "sv_canDropGoldenPowerPods", "1", CVF_BOOL | CVF_SERVER, false, 0, 0,
         "Players can drop golden power pods in multiplayer games"},
        {&sv_map, "sv_map", "levels/alpha/alpha", CVF_STRING | CVF_SERVER, false, 0, 0,
         "Map used when starting a multiplayer game"},
        {&sv_pointlimit, "sv_pointlimit", "20", CVF_INT | CVF_SERVER, false, 0, 0, "Multiplayer point limit"},
        {&sv_timelimit, "sv_timelimit", "600", CVF_INT | CVF_SERVER, false, 0, 0, "Multiplayer time limit"},
        {&sv_needflagathome, "sv_needflagathome", "1", CVF_BOOL | CVF_SERVER, false, 0, 0,
         "CTF needs team flag at home to score"},
        {&r_nearestFiltering, "r_nearestFiltering", "0", boolArchived, false, 0, 0,
         "Sets texture filtering to nearest"},
        {&g_incomingBeepVolume, "g_incomingBeepVolume", "0.5", CVF_FLOAT | CVF_ARCHIVE, true, 0, 1,
         "Sets the incoming beep volume"},
        {&g_incomingBeepDelay, "g_incomingBeepDelay", "1.5", CVF_FLOAT | CVF_ARCHIVE, true, 1, 4,
         "Sets the delay span for incoming beeps"},
        {&g_desiredlocalplayers, "g_desiredlocalplayers", "1", CVF_INT, true, 1, 8,
         "Set the desired splitscreen player count for the next game"},
    };
    for (const zadTest::CvarDeclaration& r : rows) {
        zadTest::ExpectDeclared(r);
        // Compares two truth values, so it fails both when r_nearestFiltering lacks its callback
        // and when another variable has one.
        EXPECT_EQ(r.cvar->onChange != nullptr, r.cvar == &r_nearestFiltering) << r.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Level record and axes

TEST(LevelRecord, CreatingReplacesTheHeldLevel)
{
    // Clears a level that another test in the same process may have left.
    zadCorvathGame::DestroyLevel();
    EXPECT_TRUE(zadCorvathGame::GetLevel().Get() == nullptr);
    // This reference is good until the next CreateLevel, which replaces the record, so it is not
    // used after that call.
    zadCorvathLevel& first = zadCorvathGame::CreateLevel();
    first.m_mapName = "one";
    zadCorvathLevel& second = zadCorvathGame::CreateLevel();
    // The new record starts with an empty name, so "one" was not carried over.
    EXPECT_TRUE(second.m_mapName.IsEmpty());
    EXPECT_EQ(zadCorvathGame::GetLevel().Get(), &second);
    zadCorvathGame::DestroyLevel();
    EXPECT_TRUE(zadCorvathGame::GetLevel().Get() == nullptr);
}

TEST(LevelAxes, MatrixAndVectorConversion)
{
    const zadMatrix& m = zadCorvathGame::GetLevelAxisMatrix();
    // Swaps y and z and leaves x alone. Applied twice it gives the original vector back.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.m[r][c], expected[r][c]) << r << "," << c;
        }
    }
    struct Case {
        zadVec3 in;
        zadVec3 out;
    };
    // The first case is {1, 2, 3}, which becomes {1, 3, 2}; the unit vectors check each swapped
    // axis on its own.
    for (const Case& c : {Case{{1, 2, 3}, {1, 3, 2}}, Case{{0, 0, 0}, {0, 0, 0}}, Case{{-4, 0.5f, -8}, {-4, -8, 0.5f}},
                          Case{{0, 1, 0}, {0, 0, 1}}, Case{{0, 0, 1}, {0, 1, 0}}}) {
        // The exact matrix: p x M.
        const zadVec3 p = c.in;
        // A row vector times the matrix, so each result sums one column. For {1, 2, 3} the second
        // is 1*0 + 2*0 + 3*1 = 3.
        const zadVec3 exact(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0],
                            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
                            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]);
        // Exact comparison is possible because the factors are 0 and 1, which add no rounding.
        EXPECT_EQ(exact.x, c.out.x);
        EXPECT_EQ(exact.y, c.out.y);
        EXPECT_EQ(exact.z, c.out.z);
        // The rotation: the same within float rounding of cos(pi/2).
        zadVec3 v = c.in;
        // Converts in place, so it works on a copy and leaves the case's input unchanged.
        zadCorvathGame::LevelVectorToWorld(v);
        // In float, cos(pi/2) is about 4.4e-8 away from zero. Times the largest component, 8, that
        // is about 3.5e-7, which stays within the tolerance.
        EXPECT_NEAR(v.x, c.out.x, 1e-6);
        EXPECT_NEAR(v.y, c.out.y, 1e-6);
        EXPECT_NEAR(v.z, c.out.z, 1e-6);
    }
}
