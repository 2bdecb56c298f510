// Demos on the first level "alpha" (imported from data/maps) with the real game instance and play
// loop, no window, the base folder in a temporary folder: a recorded run plays back tic for tic,
// damaged files are refused before anything changes, version-1 and version-2 records, the end of
// the data, recording while playing, splash demos, the commands' refusals, and a played demo that
// leaves the player's profile and achievements alone.
#include "support/folderInTheWay.h"
#include "support/gameFakes.h"
#include "support/importedLevels.h"
#include "support/recordingRHI.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/splashDef.h"
#include "game/game.h"
#include "game/gameMode/spLevelStats.h"
#include "game/menu/menuManager.h"
#include "game/menu/uiMenuScreens.h"
#include "game/level/corvathLevel.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "math/scalarMath.h"
#include "social/socialManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string DemoReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DemoU16(uint16 v)
{
    return std::string{char(v & 0xff), char(v >> 8)};
}

std::string DemoU32(uint32 v)
{
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

std::string DemoHeader(int32 version, const std::string& map)
{
    return "ZDMO" + DemoU32(uint32(version)) + map + std::string(1, '\0');
}

// A record of the given version: the mask, the counters 1, 2, 3 ... and the input words 100 on.
std::string DemoRecord(int32 version, uint16 mask, uint32 counters)
{
    std::string out = DemoU16(mask);
    if (version == 2) {
        out += DemoU32(counters);
    } else {
        counters = 14;
    }
    for (uint32 i = 0; i < counters; ++i) {
        out += DemoU16(uint16(i + 1));
    }
    for (uint32 i = 0; i < 12; ++i) {
        out += DemoU32(100 + i);
    }
    return out;
}

// Forwards to the game's demo service and keeps every command a ship received after it, in the
// file's record format.
class DemoTap : public zadCorvathDemo {
public:
    void StartRecording(const char* map) override { Demo_GetLocal().StartRecording(map); }
    void StartPlayback(const char* path) override { Demo_GetLocal().StartPlayback(path); }
    void StartSplashDemo(zadSplashInfo* splash) override { Demo_GetLocal().StartSplashDemo(splash); }
    bool IsPlaying() override { return Demo_GetLocal().IsPlaying(); }
    bool IsRecording() override { return Demo_GetLocal().IsRecording(); }
    void RecordOrPlayCommand(zadPlayerCmd& cmd) override
    {
        Demo_GetLocal().RecordOrPlayCommand(cmd);
        uint8 record[kDemoRecordBytes];
        zadCorvathDemoLocal::EncodeCommand(cmd, record);
        received.append(reinterpret_cast<const char*>(record), kDemoRecordBytes);
    }
    void RecordOrPlaySeed() override { Demo_GetLocal().RecordOrPlaySeed(); }
    void StopDemo() override { Demo_GetLocal().StopDemo(); }
    void StopDemoForLevelEnd() override { Demo_GetLocal().StopDemoForLevelEnd(); }
    bool IsPlayingSplashDemo() override { return Demo_GetLocal().IsPlayingSplashDemo(); }
    zadSplashInfo* GetSplashInfo() override { return Demo_GetLocal().GetSplashInfo(); }
    std::string received;
};

// The pilot's ship as it flies.
std::string DemoShipState(zadGameInstance& game)
{
    std::ostringstream out;
    out.precision(9);
    const zadPuppet* ship = game.GetLocalPlayer(0) != nullptr ? game.GetLocalPlayer(0)->GetPuppet() : nullptr;
    if (ship == nullptr) {
        return "no ship";
    }
    out << ship->m_origin.x << " " << ship->m_origin.y << " " << ship->m_origin.z << " | " << ship->m_velocity.x << " "
        << ship->m_velocity.y << " " << ship->m_velocity.z << " | " << ship->m_orientation.x << " "
        << ship->m_orientation.y << " " << ship->m_orientation.z << " " << ship->m_orientation.w << " | "
        << ship->m_group << " " << ship->m_shield << " " << ship->m_fSpeed;
    return out.str();
}

// Keys bound to actions and pressed or released as the script says.
class DemoKeys {
public:
    DemoKeys()
    {
        for (const Binding& b : kBindings) {
            Key_Bind(Key_FromName(b.key), b.action);
        }
    }
    ~DemoKeys()
    {
        Set(0);
        for (const Binding& b : kBindings) {
            Key_Unbind(Key_FromName(b.key), b.action);
        }
    }
    // Bit i holds the i-th binding's key.
    void Set(uint32 held)
    {
        for (uint32 i = 0; i < std::size(kBindings); ++i) {
            const bool down = (held & (1u << i)) != 0;
            if (down != ((m_held & (1u << i)) != 0)) {
                Key_HandleEvent(Key_FromName(kBindings[i].key), !down, down ? IE_KEYDOWN : IE_KEYUP, 0);
            }
        }
        m_held = held;
    }

private:
    struct Binding {
        const char* key;
        const char* action;
    };
    static constexpr Binding kBindings[] = {
        {"w", "forward"}, {"a", "strafeleft"}, {"r", "moveup"}, {"q", "rollleft"}, {"s", "backward"}};
    uint32 m_held = 0;
};

class DemoTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_levels = new zadTest::ImportedLevels();
        // The demo the game records ("output.demo" in the base path) goes beside the imported files.
        zadTest::UseBasePath(s_levels->Base());
    }
    static void TearDownTestSuite()
    {
        SetBasePathProvider(nullptr);
        delete s_levels;
        s_levels = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_levels->Imported());
        m_savedApp = zadPlatform::cApp;
        m_app.m_prefPath = s_levels->Base() + "/"; // the game's start makes "saves" there
        zadPlatform::cApp = &m_app;
        m_savedDemo = zadGame::cDemo;
        zadGame::cDemo = &m_tap;
        m_savedAudio = zad::cAudio;
        zad::cAudio = &m_audio;
        m_rhiScope = std::make_unique<zadTest::ScopedRecordingRHI>(m_rhi);
        m_game = std::make_unique<zadTest::GameScope>();
        Game().Init();
        Game().Start();
    }
    void TearDown() override
    {
        Demo_GetLocal().StopDemo();
        m_game.reset();
        m_rhiScope.reset();
        zadGame::cDemo = m_savedDemo;
        zad::cAudio = m_savedAudio;
        zadPlatform::cApp = m_savedApp;
        std::filesystem::remove(s_levels->Base() + "/output.demo");
    }

    zadGameInstance& Game() { return **m_game; }
    zadCorvathDemoLocal& Demo() { return Demo_GetLocal(); }
    std::string OutputPath() { return s_levels->Base() + "/output.demo"; }
    // Ticks until the level runs (the level change, then the play loop's begin).
    bool EnterLevel()
    {
        for (int32 i = 0; i < 4 && !(Game().m_gameState == GS_LEVEL && Game().m_pendingGameState == 0); ++i) {
            Game().Tick();
        }
        return Game().m_gameState == GS_LEVEL && Game().GetLocalPlayer(0) != nullptr &&
               Game().GetLocalPlayer(0)->GetPuppet() != nullptr;
    }

    static zadTest::ImportedLevels* s_levels;

    zadTest::RecordingGameApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    DemoTap m_tap;
    zadCorvathDemo* m_savedDemo = nullptr;
    zadTest::RecordingGameAudio m_audio;
    zadAudio* m_savedAudio = nullptr;
    zadTest::RecordingRHI m_rhi;
    std::unique_ptr<zadTest::ScopedRecordingRHI> m_rhiScope;
    std::unique_ptr<zadTest::GameScope> m_game;
};

zadTest::ImportedLevels* DemoTest::s_levels = nullptr;

// 600 tics of scripted keys recorded, then played back: the ship is where it was at every tic, the
// commands the ship received equal the file's records byte for byte, and past the data the level
// is flagged completed and the ship drifts. With render commands run on the game thread and not.
TEST_F(DemoTest, ARecordedRunPlaysBackTicForTic)
{
    for (const char* threaded : {"0", "1"}) {
        SCOPED_TRACE(threaded);
        Cvar_Set("r_gameThreadRenderCommands", threaded);
        m_tap.received.clear();
        m_app.log.clear();
        zadMath::randomSeed = 0x1234567890abcdefull;
        Cmd_Execute("recordsplashdemo alpha");
        ASSERT_TRUE(Demo().IsRecording()) << m_app.log;
        ASSERT_TRUE(EnterLevel()) << m_app.log;
        std::vector<std::string> recorded;
        {
            DemoKeys keys;
            const uint32 script[] = {0x1, 0x3, 0x5, 0x9, 0x10, 0x0};
            for (int32 tic = 0; tic < 600; ++tic) {
                keys.Set(script[tic / 100]);
                Game().Tick();
                recorded.push_back(DemoShipState(Game()));
            }
        }
        const std::string recordedCommands = m_tap.received;
        // One record per tic of the ship (it waits a few tics of the level's first ones).
        ASSERT_EQ(recordedCommands.size() % kDemoRecordBytes, 0u);
        ASSERT_GE(recordedCommands.size(), 590u * kDemoRecordBytes);
        // Going back to the title ends the level and with it the recording.
        Cmd_Execute("returntotitle");
        Game().Tick();
        EXPECT_FALSE(Demo().IsRecording());
        EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StopDemo: Wrote output.demo")) << m_app.log;
        const std::string file = DemoReadFile(OutputPath());
        const std::string header = DemoHeader(2, "alpha");
        ASSERT_EQ(file.size(), header.size() + kDemoSeedBytes + recordedCommands.size());
        EXPECT_EQ(file.substr(0, header.size()), header);
        EXPECT_EQ(file.substr(header.size() + kDemoSeedBytes), recordedCommands);

        // Played back: the same level, the same random state, the same flight.
        s_levels->Pak().Add("output.demo", file);
        m_tap.received.clear();
        zadMath::randomSeed = 99;
        Cmd_Execute("playbackdemo output.demo");
        ASSERT_TRUE(Demo().IsPlaying()) << m_app.log;
        ASSERT_TRUE(EnterLevel()) << m_app.log;
        for (int32 tic = 0; tic < 600; ++tic) {
            Game().Tick();
            ASSERT_EQ(DemoShipState(Game()), recorded[size_t(tic)]) << "tic " << tic;
        }
        EXPECT_EQ(m_tap.received, recordedCommands);
        EXPECT_FALSE(Demo().HasEnded());
        const zadPlayer& pilot = *Game().GetLocalPlayer(0);
        Game().Tick();
        EXPECT_TRUE(Demo().HasEnded());
        EXPECT_EQ(zadCorvathGame::GetLevel()->m_levelCompleted, 1);
        EXPECT_EQ(pilot.m_cmd.m_wActions, 0);
        EXPECT_EQ(pilot.m_cmd.m_fMoveForward, 0.0f);
        Cmd_Execute("returntotitle");
        Game().Tick();
        EXPECT_FALSE(Demo().IsPlaying());
    }
    Cvar_Set("r_gameThreadRenderCommands", "1");
}

// Every file that is not a whole demo is refused before the level is asked for, with the file's
// own warning, and no demo plays.
TEST_F(DemoTest, DamagedFilesAreRefusedAndChangeNothing)
{
    const std::string v2 = DemoHeader(2, "alpha") + DemoU32(7) + DemoU32(0);
    const std::string invalid = "Demo file is either invalid or out of date";
    const struct {
        const char* what;
        std::string bytes;
        bool plays;
        const char* warning;
    } cases[] = {
        {"version 2", v2 + DemoRecord(2, 1, 15) + DemoRecord(2, 2, 3), true, ""},
        {"version 1", DemoHeader(1, "alpha") + DemoU32(7) + DemoU32(0) + DemoRecord(1, 1, 14), true, ""},
        {"header only", DemoHeader(2, "alpha"), true, ""},
        {"seed only", v2, true, ""},
        {"empty", "", false, invalid.c_str()},
        {"short magic", "ZDM", false, invalid.c_str()},
        {"wrong magic", "ZDMX" + DemoU32(2) + "alpha" + std::string(1, '\0'), false, invalid.c_str()},
        {"version 3", DemoHeader(3, "alpha"), false, invalid.c_str()},
        {"no version", "ZDMO" + DemoU16(2), false, invalid.c_str()},
        {"name without end", "ZDMO" + DemoU32(2) + "alph", false, invalid.c_str()},
        {"climbing name", DemoHeader(2, "../x"), false, invalid.c_str()},
        {"empty name", DemoHeader(2, ""), false, invalid.c_str()},
        {"partial seed", DemoHeader(2, "alpha") + DemoU32(7), false, invalid.c_str()},
        {"partial record", v2 + DemoRecord(2, 1, 15).substr(0, 50), false, invalid.c_str()},
        {"partial count", v2 + DemoU16(1) + DemoU16(15), false, invalid.c_str()},
        {"16 counters", v2 + DemoRecord(2, 1, 16), false, invalid.c_str()},
        {"huge count", v2 + DemoU16(1) + DemoU32(0xffffffffu), false, invalid.c_str()},
        {"version 1 partial", DemoHeader(1, "alpha") + DemoU32(7) + DemoU32(0) + DemoRecord(1, 1, 14).substr(0, 77),
         false, invalid.c_str()},
        {"unknown level", DemoHeader(2, "nolevel"), false, "Level 'nolevel' does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_levels->Pak().Add("d.demo", c.bytes);
        m_app.log.clear();
        Game().m_pendingGameState = 0;
        Demo().StartPlayback("d.demo");
        EXPECT_EQ(Demo().IsPlaying(), c.plays) << m_app.log;
        EXPECT_EQ(Game().m_pendingGameState, c.plays ? GS_CHANGELEVEL : 0);
        if (c.warning[0] != '\0') {
            EXPECT_TRUE(m_app.Contains(c.warning)) << m_app.log;
        }
        Demo().StopDemo();
    }
    m_app.log.clear();
    Demo().StartPlayback("missing.demo");
    EXPECT_FALSE(Demo().IsPlaying());
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StartPlayback: missing.demo not found")) << m_app.log;
}

// Records of both versions are read into the command; past the last record the command's input
// is cleared (the fifteenth counter of a version-1 record and the other words are left alone).
TEST_F(DemoTest, RecordsOfBothVersionsAndTheEndOfTheData)
{
    for (int32 version : {1, 2}) {
        SCOPED_TRACE(version);
        const std::string bytes = DemoHeader(version, "alpha") + DemoU32(0x89abcdef) + DemoU32(0x01234567) +
                                  DemoRecord(version, 0x5, 15) + DemoRecord(version, 0x6, version == 2 ? 3 : 14);
        s_levels->Pak().Add("d.demo", bytes);
        Demo().StartPlayback("d.demo");
        ASSERT_TRUE(Demo().IsPlaying()) << m_app.log;
        Demo().RecordOrPlaySeed();
        EXPECT_EQ(zadMath::randomSeed, 0x0123456789abcdefull);

        zadPlayerCmd cmd;
        cmd.m_wHoldTics[14] = 77;
        Demo().RecordOrPlayCommand(cmd);
        EXPECT_EQ(cmd.m_wActions, 0x5);
        EXPECT_EQ(cmd.m_wHoldTics[0], 1);
        EXPECT_EQ(cmd.m_wHoldTics[13], 14);
        EXPECT_EQ(cmd.m_wHoldTics[14], version == 2 ? 15 : 77);
        EXPECT_EQ(cmd.m_dwTic, 104u);
        EXPECT_EQ(cmd.m_nJoyMoveSide, 111);
        cmd.m_wHoldTics[3] = 99;
        Demo().RecordOrPlayCommand(cmd);
        EXPECT_EQ(cmd.m_wActions, 0x6);
        // Version 2's second record has three counters: the others stay.
        EXPECT_EQ(cmd.m_wHoldTics[2], 3);
        EXPECT_EQ(cmd.m_wHoldTics[3], version == 2 ? 99 : 4);
        EXPECT_FALSE(Demo().HasEnded());

        Demo().RecordOrPlayCommand(cmd);
        EXPECT_TRUE(Demo().HasEnded());
        EXPECT_EQ(cmd.m_wActions, 0);
        EXPECT_EQ(cmd.m_fLookX, 0.0f);
        EXPECT_EQ(cmd.m_fMoveSide, 0.0f);
        EXPECT_EQ(cmd.m_nMouseY, 0);
        EXPECT_EQ(cmd.m_dwTic, 104u);     // left as it was
        EXPECT_EQ(cmd.m_nJoyLookX, 108);  // left as it was
        EXPECT_EQ(cmd.m_wHoldTics[0], 1); // left as it was
        Demo().StopDemo();
        EXPECT_FALSE(Demo().IsPlaying());
    }
}

// A recording started while a demo plays stops the playback; an earlier output.demo is replaced
// only when the new one is whole; the commands refuse a wrong count, a network game and a name
// that is not a map's.
TEST_F(DemoTest, RecordingCommandsAndRefusals)
{
    s_levels->Pak().Add("d.demo", DemoHeader(2, "alpha"));
    Demo().StartPlayback("d.demo");
    ASSERT_TRUE(Demo().IsPlaying());
    {
        std::ofstream old(OutputPath(), std::ios::binary);
        old << "an older demo";
    }
    Demo().StartRecording("alpha");
    EXPECT_FALSE(Demo().IsPlaying());
    EXPECT_TRUE(Demo().IsRecording());
    EXPECT_EQ(DemoReadFile(OutputPath()), "an older demo"); // replaced when the recording ends
    Demo().StopDemo();
    EXPECT_EQ(DemoReadFile(OutputPath()), DemoHeader(2, "alpha"));

    zadTest::RecordingNetworkState network;
    zadNetworkState* savedNetwork = zad::cNetworkState;
    zad::cNetworkState = &network;
    const struct {
        const char* command;
        int32 net;
        const char* printed;
    } cases[] = {
        {"recordsplashdemo", NETSTATE_NONE, "recordsplashdemo <levelname>"},
        {"playbackdemo a b", NETSTATE_NONE, "playbackdemo <demofile>"},
        {"playbacksplashdemo", NETSTATE_NONE, "playbacksplashdemo <splash info definition name>"},
        {"recordsplashdemo alpha", NETSTATE_HOSTING, "Shutdown the network first before recording demo"},
        {"playbackdemo d.demo", NETSTATE_JOINED, "Shutdown the network first before playing demo"},
        {"playbacksplashdemo Splash_Alpha", NETSTATE_HOSTING, "Shutdown the network first before playing demo"},
        {"recordsplashdemo ../x", NETSTATE_NONE, "is not a map name"},
        {"recordsplashdemo nolevel", NETSTATE_NONE,
         "zadCorvathDemoLocal::StartRecording: Level 'nolevel' does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        network.m_state = c.net;
        m_app.log.clear();
        Game().m_pendingGameState = 0;
        Cmd_Execute(c.command);
        EXPECT_TRUE(m_app.Contains(c.printed)) << m_app.log;
        EXPECT_FALSE(Demo().IsRecording());
        EXPECT_FALSE(Demo().IsPlaying());
        EXPECT_EQ(Game().m_pendingGameState, 0);
    }
    zad::cNetworkState = savedNetwork;

    // The output cannot be created: a folder has its name.
    std::filesystem::remove(OutputPath());
    std::filesystem::create_directory(OutputPath());
    m_app.log.clear();
    Cmd_Execute("recordsplashdemo alpha");
    EXPECT_FALSE(Demo().IsRecording());
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StartRecording: Unable to create demo file")) << m_app.log;
    EXPECT_EQ(Game().m_pendingGameState, 0);
    std::filesystem::remove(OutputPath());
}

// A recording whose file cannot take the older demo's place when it stops (a folder put there once
// it was opened) is reported as not written, never as written.
TEST_F(DemoTest, ARecordingThatCannotBePutInPlaceIsReportedAsNotWritten)
{
    {
        zadTest::FolderInTheWayFiles blocked("output.demo");
        Demo().StartRecording("alpha");
        ASSERT_TRUE(Demo().IsRecording()) << m_app.log;
        m_app.log.clear();
        Demo().StopDemo();
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StopDemo: Could not write " + OutputPath())) << m_app.log;
    EXPECT_FALSE(m_app.Contains("Wrote")) << m_app.log;
    EXPECT_TRUE(std::filesystem::is_directory(OutputPath()));
    std::filesystem::remove_all(OutputPath());
}

// "playbacksplashdemo": an unknown name warns and leaves no definition; a definition whose file is
// missing stays current while nothing plays; one whose file plays is a playing splash demo.
TEST_F(DemoTest, SplashDemosByName)
{
    zadDefFile file;
    Defs_ParseText("defs/splashInfo.txt",
                   "Splash_Good { demoFile good.demo bJumpToCredits 1 }\nSplash_Lost { demoFile lost.demo }\n", file);
    zadSplashInfoDefinition::Instance().ReadDefinitions(file);
    s_levels->Pak().Add("good.demo", DemoHeader(2, "alpha"));

    Cmd_Execute("playbacksplashdemo Splash_Nope");
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StartSplashDemo: No splash info named 'Splash_Nope' exists"));
    EXPECT_EQ(Demo().GetSplashInfo(), nullptr);

    Cmd_Execute("playbacksplashdemo Splash_Lost");
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StartPlayback: lost.demo not found")) << m_app.log;
    ASSERT_NE(Demo().GetSplashInfo(), nullptr);
    EXPECT_STREQ(Demo().GetSplashInfo()->name.c_str(), "Splash_Lost");
    EXPECT_FALSE(Demo().IsPlayingSplashDemo());
    EXPECT_EQ(Demo().GetPlayingSplash(), nullptr);

    Cmd_Execute("playbacksplashdemo Splash_Good");
    EXPECT_TRUE(Demo().IsPlayingSplashDemo()) << m_app.log;
    EXPECT_STREQ(Demo().GetPlayingSplash()->name.c_str(), "Splash_Good");
    EXPECT_EQ(Game().m_pendingGameState, GS_CHANGELEVEL);
    Demo().StopDemo();
    EXPECT_EQ(Demo().GetSplashInfo(), nullptr);
    zadSplashInfoDefinition::Instance().Read();
}

// The last splash demo of a chain, and one whose next demo cannot start, go back to the title when
// their level ends, and their demo stops.
TEST_F(DemoTest, ASplashDemoWithNothingAfterItReturnsToTheTitle)
{
    zadDefFile file;
    Defs_ParseText("defs/splashInfo.txt",
                   "Splash_Last { demoFile short.demo }\n"
                   "Splash_ToLost { demoFile short.demo nextSplashDemo Splash_Lost }\n"
                   "Splash_Lost { demoFile lost.demo }\n",
                   file);
    zadSplashInfoDefinition::Instance().ReadDefinitions(file);
    s_levels->Pak().Add("short.demo", DemoHeader(2, "alpha") + DemoU32(1) + DemoU32(0));
    for (const char* splash : {"Splash_Last", "Splash_ToLost"}) {
        SCOPED_TRACE(splash);
        m_app.log.clear();
        Cmd_Execute((std::string("playbacksplashdemo ") + splash).c_str());
        ASSERT_TRUE(EnterLevel()) << m_app.log;
        ASSERT_TRUE(Demo().IsPlayingSplashDemo());
        for (int32 i = 0; i < 600 && Game().m_gameState != GS_TITLE; ++i) {
            Game().Tick();
        }
        EXPECT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
        EXPECT_FALSE(Demo().IsPlaying());
    }
    EXPECT_TRUE(m_app.Contains("zadCorvathDemoLocal::StartPlayback: lost.demo not found")) << m_app.log;
    zadSplashInfoDefinition::Instance().Read();
}

// A demo whose level fails to load ends there: the level the player starts next is played with
// the player's own commands, and is not recorded under the failed name.
TEST_F(DemoTest, ADemoWhoseLevelFailsToLoadEndsThere)
{
    s_levels->Pak().Add("levels/broken/broken.mxv", "not a level");
    std::string records;
    for (int32 i = 0; i < 40; ++i) {
        records += DemoRecord(2, 0, 15);
    }
    s_levels->Pak().Add("broken.demo", DemoHeader(2, "broken") + DemoU32(5) + DemoU32(0) + records);
    for (const char* command : {"playbackdemo broken.demo", "recordsplashdemo broken"}) {
        SCOPED_TRACE(command);
        m_app.log.clear();
        Cmd_Execute(command);
        ASSERT_TRUE(Demo().IsPlaying() || Demo().IsRecording()) << m_app.log;
        ASSERT_EQ(Game().m_pendingGameState, GS_CHANGELEVEL);
        // The level change fails and the title follows.
        for (int32 i = 0; i < 4 && Game().m_pendingGameState != 0; ++i) {
            Game().Tick();
        }
        ASSERT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
        EXPECT_TRUE(m_app.Contains("levels/broken/broken.mxv")) << m_app.log;
        EXPECT_FALSE(Demo().IsPlaying());
        EXPECT_FALSE(Demo().IsRecording());

        Cmd_Execute("map alpha");
        ASSERT_TRUE(EnterLevel()) << m_app.log;
        {
            DemoKeys keys;
            keys.Set(0x1); // forward
            for (int32 tic = 0; tic < 20; ++tic) {
                Game().Tick();
            }
            EXPECT_NE(Game().GetLocalPlayer(0)->m_cmd.m_wActions, 0);
        }
        Cmd_Execute("returntotitle");
        Game().Tick();
    }
    // The recording ended with its failed level: nothing of alpha's run is in it.
    EXPECT_EQ(DemoReadFile(OutputPath()), DemoHeader(2, "broken"));
}

// The game's level table, as the level's end looks its number up.
void ReadTheGamesLevelTable()
{
    const std::string levels = DemoReadFile(std::string(ZAD_SOURCE_DIR) + "/data/defs/levels.txt");
    zadMapInfoDefinition& maps = zadMapInfoDefinition::Instance();
    Defs_ReadBlocksFromText(maps.GetSPLevelBlocks(), "SP_Level", "defs/levels.txt", levels.c_str());
    maps.ApplyBlocks();
}

// A played demo whose data ends completes its level: the single-player mode's level end fills the
// intermission's record and the title screen flies to the intermission.

class DemoMenus : public zadUIMenuManager {
public:
    void OpenMenu(const char* className) override { opened.push_back(className); }
    std::vector<std::string> opened;
};

TEST_F(DemoTest, TheEndOfALevelInPlayOpensTheIntermission)
{
    DemoMenus menus;
    zadUIMenuManager* savedMenus = zadGame::cMenuManager;
    zadGame::cMenuManager = &menus;
    SPLevelStats().Reset();
    ReadTheGamesLevelTable();
    ASSERT_NE(zadMapInfoDefinition::FindSPLevel("alpha"), nullptr);
    s_levels->Pak().Add("short.demo", DemoHeader(2, "alpha") + DemoU32(1) + DemoU32(0));
    Cmd_Execute("playbackdemo short.demo");
    ASSERT_TRUE(EnterLevel()) << m_app.log;
    for (int32 i = 0; i < 600 && Game().m_gameState != GS_TITLE; ++i) {
        Game().Tick();
    }
    EXPECT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
    EXPECT_TRUE(m_app.Contains("zadGameModeSP::LevelEnded: Level completion time")) << m_app.log;
    EXPECT_STREQ(SPLevelStats().levelName.c_str(), "alpha") << m_app.log;
    EXPECT_GE(SPLevelStats().endedLevel, 0);
    EXPECT_FALSE(SPLevelStats().bShowIntermission); // taken by the title screen
    for (int32 i = 0; i < 600 && menus.opened.empty(); ++i) {
        Game().Tick();
    }
    EXPECT_EQ(menus.opened, std::vector<std::string>{"zadUIIntermissionInstance"});
    zadGame::cMenuManager = savedMenus;
    SPLevelStats().Reset();
}

// The achievements and statistics the game asks for, as "unlock NAME", "stat NAME VALUE" etc.
class DemoAchievements : public zadSocialAchievements {
public:
    bool Unlock(const char* name) override
    {
        calls.push_back(std::string("unlock ") + name);
        return true;
    }
    bool Clear(const char* name) override
    {
        calls.push_back(std::string("clear ") + name);
        return true;
    }
    bool SetProgress(const char* name, int32 current, int32 max) override
    {
        calls.push_back(std::string("progress ") + name);
        return true;
    }
    bool SetStat(int32, const char* name, int32 value, bool add) override
    {
        calls.push_back(std::string("stat ") + name + " " + std::to_string(value));
        return true;
    }
    std::vector<std::string> calls;
};

// A recorded run of alpha played back to the end of its data: the level ends and its results are
// shown as for a run of the player's, but the run is the demo's: the profile file keeps every
// byte, the profile in memory takes nothing of it (not even a change asked for while the demo
// plays) and no achievement or statistic is asked for.
TEST_F(DemoTest, APlayedBackDemoLeavesTheProfileAndTheAchievementsAsTheyWere)
{
    DemoMenus menus;
    zadUIMenuManager* savedMenus = zadGame::cMenuManager;
    zadGame::cMenuManager = &menus;
    SPLevelStats().Reset();
    ReadTheGamesLevelTable();
    const zadMapInfo* alpha = zadMapInfoDefinition::FindSPLevel("alpha");
    ASSERT_NE(alpha, nullptr);

    // The player's profile: 3 lives and 7 gold, alpha never played.
    zadCorvathProfileLocal& profile = Profile_GetLocal();
    const zadStr savedPath = profile.m_pathOverride;
    const std::string path = s_levels->Base() + "/demo_profile.zdict";
    {
        std::ofstream out(path, std::ios::binary);
        out << "profile\n{\n    stat.player.totallives \"3\"\n    stat.player.totalgold \"7\"\n}\n";
    }
    profile.m_pathOverride = path.c_str();
    ASSERT_TRUE(zadGame::cProfile->Load());
    ASSERT_TRUE(zadGame::cProfile->Save());
    const std::string before = DemoReadFile(path);
    ASSERT_NE(before.find("totalgold"), std::string::npos) << before;

    // A short run of the player's, recorded.
    Cmd_Execute("recordsplashdemo alpha");
    ASSERT_TRUE(EnterLevel()) << m_app.log;
    {
        DemoKeys keys;
        keys.Set(0x1);
        for (int32 tic = 0; tic < 60; ++tic) {
            Game().Tick();
        }
    }
    Cmd_Execute("returntotitle");
    Game().Tick();
    ASSERT_FALSE(Demo().IsRecording());
    s_levels->Pak().Add("output.demo", DemoReadFile(OutputPath()));
    ASSERT_EQ(DemoReadFile(path), before);

    DemoAchievements achievements;
    zadSocialAchievements* savedAchievements = zad::cAchievements;
    zad::cAchievements = &achievements;
    m_app.log.clear();
    Cmd_Execute("playbackdemo output.demo");
    ASSERT_TRUE(EnterLevel()) << m_app.log;
    zadGame::cProfile->SetStatInt(zadCorvathProfile::kStatGold, 99);
    EXPECT_EQ(zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatGold), 7);
    for (int32 i = 0; i < 900 && Game().m_gameState != GS_TITLE; ++i) {
        Game().Tick();
    }
    ASSERT_EQ(Game().m_gameState, GS_TITLE) << m_app.log;
    for (int32 i = 0; i < 600 && menus.opened.empty(); ++i) {
        Game().Tick();
    }
    EXPECT_FALSE(Demo().IsPlaying());
    // The level ended and its results were shown.
    EXPECT_TRUE(m_app.Contains("zadGameModeSP::LevelEnded: Level completion time")) << m_app.log;
    EXPECT_STREQ(SPLevelStats().levelName.c_str(), "alpha");
    EXPECT_EQ(menus.opened, std::vector<std::string>{"zadUIIntermissionInstance"});
    // Nothing of it is the player's.
    EXPECT_EQ(DemoReadFile(path), before);
    EXPECT_FALSE(zadGame::cProfile->IsLevelPlayed(uint32(alpha->index)));
    EXPECT_EQ(zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatLives), 3);
    EXPECT_EQ(zadGame::cProfile->GetStatInt(zadCorvathProfile::kStatGold), 7);
    EXPECT_TRUE(achievements.calls.empty()) << achievements.calls[0];

    zad::cAchievements = savedAchievements;
    profile.m_pathOverride = savedPath;
    std::filesystem::remove(path);
    zadGame::cMenuManager = savedMenus;
    SPLevelStats().Reset();
}

// Finishing alpha plays its splash demo (Splash_Alpha, from the game's tables) through the
// intermission's "continue": the game plays it itself, so the cheat state, which gates the
// achievements, is as it was before, and no cheat warning is given. A demo the player asks for
// with "playbackdemo" warns and sets it, as "map" does.
TEST_F(DemoTest, TheSplashDemoAfterALevelLeavesTheCheatStateAsItWas)
{
    DemoMenus menus;
    zadUIMenuManager* savedMenus = zadGame::cMenuManager;
    zadGame::cMenuManager = &menus;
    ReadTheGamesLevelTable();
    zadDefFile splashes;
    Defs_ParseText("defs/splashInfo.txt",
                   DemoReadFile(std::string(ZAD_SOURCE_DIR) + "/data/defs/splashInfo.txt").c_str(), splashes);
    zadSplashInfoDefinition::Instance().ReadDefinitions(splashes);
    const zadMapInfo* alpha = zadMapInfoDefinition::FindSPLevel("alpha");
    ASSERT_NE(alpha, nullptr);
    ASSERT_STREQ(alpha->endSplashDemo.c_str(), "Splash_Alpha");
    const zadSplashInfo* splash = zadSplashInfoDefinition::Find("Splash_Alpha");
    ASSERT_NE(splash, nullptr);
    s_levels->Pak().Add(splash->demoFile.c_str(), DemoHeader(2, "alpha") + DemoU32(1) + DemoU32(0));

    const struct {
        const char* how;
        bool cheatsBefore;
        bool cheatsAfter;
        bool warned;
    } cases[] = {
        {"the end of alpha", false, false, false},
        {"the end of alpha", true, true, false},
        {"playbackdemo", false, true, true},
    };
    for (const auto& c : cases) {
        const std::string row = std::string(c.how) + (c.cheatsBefore ? ", cheats used before" : ", no cheats before");
        zad::cSocial->SetCheatsUsed(c.cheatsBefore);
        m_app.log.clear();
        if (std::strcmp(c.how, "playbackdemo") == 0) {
            Cmd_Execute((std::string("playbackdemo ") + splash->demoFile.c_str()).c_str());
        } else {
            SPLevelStats().Reset();
            SPLevelStats().endedLevel = int32(alpha->index);
            ContinueAfterLevel(nullptr);
            EXPECT_TRUE(Demo().IsPlayingSplashDemo()) << row << m_app.log;
        }
        ASSERT_TRUE(EnterLevel()) << row << m_app.log;
        EXPECT_EQ(zad::cSocial->CheatsUsed(), c.cheatsAfter) << row;
        EXPECT_EQ(m_app.Contains("Cheats have been enabled. All achievements will be disabled."), c.warned)
            << row << m_app.log;
        Demo().StopDemo();
    }

    zad::cSocial->SetCheatsUsed(false);
    SPLevelStats().Reset();
    zadSplashInfoDefinition::Instance().Read();
    zadGame::cMenuManager = savedMenus;
}

} // namespace
