// The game's message layer on a wire fake without a level: the join snapshot on the title screen,
// the server's side of the per-tic input and the update entry's bytes, the hostile cases (short
// commands, bad ids, modes, states, level paths, taken net ids) and the network object pool. Every
// command's golden bytes and the acceptance table of every side are in
// test_networkMessagesShips.cpp, whose fixture has a level.
#include "support/networkMessagesHelpers.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObject.h"
#include "game/gameNetworkObjectPool.h"
#include "game/gameState/gameState.h"
#include "game/networkMessagesLocal.h"
#include "game/player/player.h"
#include "game/player/playerCmd.h"
#include "network/network.h"
#include "network/packetBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

class NetworkMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pApp = zadPlatform::cApp;
        m_pNetwork = zad::cNetwork;
        m_pMessages = zadGame::cNetworkMessages;
        zadPlatform::cApp = &app;
        zad::cNetwork = &wire;
        zadGame::cNetworkMessages = &messages;
        zadGameInstance& game = GameInstance();
        game.m_gameState = GS_TITLE;
        game.m_pendingGameState = 0;
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            game.m_players[i].m_nId = i;
            game.m_players[i].m_name = "";
            game.m_players[i].m_nScore = 0;
            game.m_players[i].m_nTeam = -1;
        }
        wire.nodePlayers[1].Push(1);
        wire.nodePlayers[2].Push(2);
    }
    void TearDown() override
    {
        GameInstance().m_pendingGameState = 0;
        zadPlatform::cApp = m_pApp;
        zad::cNetwork = m_pNetwork;
        zadGame::cNetworkMessages = m_pMessages;
    }

    // Runs a block as the client (from the server, node 0) or as the server (from node).
    void Receive(const std::string& hex, int32 state, int32 node = 0)
    {
        wire.state = state;
        zadPacketBuffer block = zadTest::MessageFromHex(hex);
        messages.DoCommand(node, block);
    }

    RecordingApp app;
    zadTest::MessageWire wire;
    zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();

private:
    zadPlatformApp* m_pApp = nullptr;
    zadNetwork* m_pNetwork = nullptr;
    zadNetworkMessages* m_pMessages = nullptr;
};

// A message longer than a block is not sent cut: nothing goes, and a warning names its code.
TEST_F(NetworkMessages, AMessageThatDoesNotFitIsNotSent)
{
    const std::string value(1300, 'x');
    messages.SendCvar("sv_gamemode", value.c_str());
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_TRUE(app.Contains("command 0 does not fit in a message; not sent")) << app.log;
}

TEST_F(NetworkMessages, LocalGameAndConnectingSendNothing)
{
    for (const int32 state : {NETSTATE_NONE, NETSTATE_CONNECTING}) {
        wire.state = state;
        messages.SendCvar("sv_gamemode", "2");
        messages.SendPlayerInfo(0);
        messages.SendPlayerTeam(0);
        messages.SendClock(3.0f);
        messages.SendChangeLevel();
        messages.SendEndGame();
        messages.SendRespawnPlayer(&GameInstance().m_players[0], 1);
        messages.SendUpdatePosition(16, zadVec3(0.0f, 0.0f, 0.0f), 0);
    }
    EXPECT_TRUE(wire.sent.empty());
}

// A reader that runs past its block stops the block once; the client leaves, the server drops.
TEST_F(NetworkMessages, TruncatedCommandsStopAtTheFirstReadError)
{
    const char* truncated[] = {"00 05 61", "01 02 03 41", "04 03 00", "06 04 FF FF",       "08 3F 80", "09 05 61",
                               "0C 01",    "0D 00 10 00", "0E 00",    "11 00 10 00 00 00", "16 00 01", "17 00 10 3F"};
    for (const char* block : truncated) {
        SCOPED_TRACE(block);
        wire.events.clear();
        app.log.clear();
        Receive(block, NETSTATE_JOINED);
        EXPECT_EQ(wire.events, (std::vector<std::string>{"shutdown"}));
        const std::string code = std::to_string(std::stoul(std::string(block).substr(0, 2), nullptr, 16));
        EXPECT_NE(app.log.find("bad command " + code + " from 0 (truncated command)"), std::string::npos) << app.log;
    }
    wire.events.clear();
    Receive("03 01 03 41", NETSTATE_HOSTING, 1);
    ASSERT_EQ(wire.events.size(), 1u);
    EXPECT_EQ(wire.events[0].rfind("drop 1 ", 0), 0u);
}

// The server takes a player's identity and team only from the node that owns the player.
TEST_F(NetworkMessages, IllegalPlayerAccess)
{
    zadGameInstance& game = GameInstance();
    game.m_players[2].m_nTeam = 1;
    for (const char* block : {"03 02 03 42 6F 62 00", "04 02 00 00 00 03"}) {
        SCOPED_TRACE(block);
        app.log.clear();
        wire.sent.clear();
        Receive(block, NETSTATE_HOSTING, 1);
        EXPECT_TRUE(app.Contains("Illegal player access from node 1"));
        EXPECT_TRUE(wire.sent.empty());
        EXPECT_TRUE(wire.events.empty());
    }
    EXPECT_EQ(game.m_players[2].m_nTeam, 1);
    EXPECT_STRNE(game.m_players[2].m_name.c_str(), "Bob");
    // Its own player: applied and passed on; a team outside 0-3 is no team.
    wire.sent.clear();
    Receive("04 01 00 00 00 07", NETSTATE_HOSTING, 1);
    EXPECT_EQ(game.m_players[1].m_nTeam, -1);
    EXPECT_EQ(wire.sent, (std::vector<std::string>{"all 04 01 FF FF FF FF"}));
}

TEST_F(NetworkMessages, CvarMessageChangesOnlyServerCvars)
{
    const std::string before = Cvar_Find("developer")->GetString();
    Receive("00 09 64 65 76 65 6C 6F 70 65 72 01 31", NETSTATE_JOINED);
    EXPECT_EQ(std::string(Cvar_Find("developer")->GetString()), before);
    EXPECT_TRUE(wire.events.empty());
}

// Peer values that are not ones refuse the command, and the client leaves.
TEST_F(NetworkMessages, RefusedValuesMakeTheClientLeave)
{
    zadGameInstance& game = GameInstance();
    const int32 mode = game.m_gameMode;
    // A whole snapshot on the title screen whose one local player id is 16.
    std::string snapshot16 = "05 01 10";
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        snapshot16 += " 00 00 00 00 00 00 00 00 00 00 00";
    }
    snapshot16 += " 00 01 01";
    struct Case {
        const char* why;
        const char* block;
    };
    const Case cases[] = {
        {"mode 7", "09 12 6C 65 76 65 6C 73 2F 61 6C 70 68 61 2F 61 6C 70 68 61 07"},
        {"path outside levels/", "09 0A 2E 2E 2F 2E 2E 2F 65 74 63 2F 01"},
        {"name differs", "09 11 6C 65 76 65 6C 73 2F 61 6C 70 68 61 2F 62 65 74 61 01"},
        {"state 2", "0A 02"},
        {"a joining snapshot's player id 16", snapshot16.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wire.events.clear();
        game.m_pendingGameState = 0;
        Receive(c.block, NETSTATE_JOINED);
        EXPECT_EQ(wire.events, (std::vector<std::string>{"shutdown"}));
        EXPECT_EQ(game.m_pendingGameState, 0);
    }
    EXPECT_EQ(game.m_gameMode, mode);
    // Ignored, not refused: a score, player info, a leave and a team for player 16.
    for (const char* block : {"06 10 05", "01 10 00 00 00 00 00 00 00 00 00", "02 10 00", "04 10 00 00 00 01"}) {
        SCOPED_TRACE(block);
        wire.events.clear();
        Receive(block, NETSTATE_JOINED);
        EXPECT_TRUE(wire.events.empty());
    }
}

// A state change stops the block; the rest runs from the saved position on a later tic.
TEST_F(NetworkMessages, CommandsAfterAStateChangeWait)
{
    zadGameInstance& game = GameInstance();
    zadPacketBuffer block = zadTest::MessageFromHex("0A 01 06 03 07");
    wire.state = NETSTATE_JOINED;
    messages.DoCommand(0, block);
    EXPECT_EQ(game.m_pendingGameState, GS_TITLE);
    EXPECT_EQ(block.Position(), 2);
    EXPECT_EQ(game.m_players[3].m_nScore, 0);
    messages.DoCommand(0, block);
    EXPECT_EQ(block.Position(), 2);
    game.m_pendingGameState = 0;
    messages.DoCommand(0, block);
    EXPECT_EQ(game.m_players[3].m_nScore, 7);
    EXPECT_EQ(block.Position(), block.Length());
    // At its end already: nothing.
    messages.DoCommand(0, block);
    EXPECT_TRUE(wire.events.empty());
}

// A mode that records the respawns it is asked for.
class NetMsgTest_Mode final : public zadGameMode {
public:
    void RespawnPlayer(zadPlayer* player, int32 startIndex) override
    {
        respawns.push_back(std::to_string(player->m_nId) + " at " + std::to_string(startIndex));
    }
    std::vector<std::string> respawns;
};

// Command 12 puts a ship at a start of the level; outside a level (where a match mode has no
// level to assert) it is passed over, and the client stays.
TEST_F(NetworkMessages, ARespawnOutsideALevelIsPassedOver)
{
    zadGameInstance& game = GameInstance();
    zadGameMode* previous = game.m_pGameMode.Release();
    auto* mode = new NetMsgTest_Mode();
    game.m_pGameMode.Reset(mode);
    for (const int32 state : {GS_TITLE, GS_CHANGELEVEL, GS_LEVEL}) {
        game.m_gameState = state;
        Receive("0C 01 02", NETSTATE_JOINED);
    }
    EXPECT_EQ(mode->respawns, (std::vector<std::string>{"1 at 2"}));
    EXPECT_TRUE(wire.events.empty());
    game.m_gameState = GS_TITLE;
    game.m_pGameMode.Reset(previous);
}

// The snapshot for a joining client of a server on the title screen: snapshot, then cvars only.
TEST_F(NetworkMessages, JoinStateOnTheTitleScreen)
{
    zadGameInstance& game = GameInstance();
    zadArray<int32> ids;
    ids.Push(1);
    EXPECT_TRUE(messages.SendJoinState(1, ids));
    ASSERT_GE(wire.sent.size(), 2u);
    EXPECT_EQ(wire.sent[0].rfind("1 05 01 01 ", 0), 0u);
    for (size_t i = 1; i < wire.sent.size(); ++i) {
        EXPECT_EQ(wire.sent[i].rfind("1 00 ", 0), 0u) << wire.sent[i];
    }
    // The client takes it: its slot 0 plays player 1, and it goes to the title screen.
    const std::string snapshot = wire.sent[0].substr(2);
    wire.sent.clear();
    Receive(snapshot, NETSTATE_JOINED);
    EXPECT_TRUE(wire.events.empty());
    EXPECT_EQ(game.m_pendingGameState, GS_TITLE);
    EXPECT_EQ(game.GetClientPlayerID(0), 1);
    game.m_pendingGameState = 0;
    // While a state change is pending nothing is sent.
    game.m_pendingGameState = GS_LEVEL;
    wire.state = NETSTATE_HOSTING;
    wire.sent.clear();
    EXPECT_FALSE(messages.SendJoinState(1, ids));
    EXPECT_TRUE(wire.sent.empty());
    game.m_pendingGameState = 0;
}

// A snapshot of 16 players with the longest names fits; longer names are cut to 30 bytes at a
// character boundary.
TEST_F(NetworkMessages, LongNamesAreCutAndTheSnapshotFits)
{
    zadGameInstance& game = GameInstance();
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        game.m_players[i].m_name = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
                                   "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
        game.m_players[i].m_skin = "Skin_Dadidured";
    }
    zadArray<int32> ids;
    ids.Push(1);
    messages.SendJoinState(1, ids);
    ASSERT_FALSE(wire.sent.empty());
    EXPECT_LT(wire.sent[0].size() / 3, size_t(zadPacketBuffer::kPacketSize));
    wire.sent.clear();
    messages.SendPlayerInfo(0);
    ASSERT_EQ(wire.sent.size(), 1u);
    // 30 bytes is 15 two-byte characters.
    EXPECT_EQ(wire.sent[0].substr(0, 13), "all 01 00 1E ");
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        game.m_players[i].m_name = "";
    }
}

// Command 26 on the server (its bytes are in the table of every command): what it read is queued
// on the node's player, at most 64 at a time; an entry short drops the node.
TEST_F(NetworkMessages, ClientInput)
{
    zadGameInstance& game = GameInstance();
    game.m_gameState = GS_LEVEL;
    // The server queues what it read on the node's player.
    game.m_players[1].m_cmdBuffers.Clear();
    Receive("1A 02 05", NETSTATE_HOSTING, 1);
    ASSERT_EQ(game.m_players[1].m_cmdBuffers.Length(), 1u);
    EXPECT_EQ(game.m_players[1].m_cmdBuffers.Head().m_wActions, 5);
    // At most 64 wait per player: a node that sends faster than its player plays loses the rest,
    // with one warning for the node.
    game.m_players[2].m_cmdBuffers.Clear();
    app.log.clear();
    for (int32 i = 0; i < 70; ++i) {
        Receive("1A 02 05", NETSTATE_HOSTING, 2);
    }
    EXPECT_EQ(game.m_players[2].m_cmdBuffers.Length(), 64u);
    size_t warnings = 0;
    for (size_t at = app.log.find("node 2 sends faster than it plays"); at != std::string::npos;
         at = app.log.find("node 2 sends faster than it plays", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << app.log;
    EXPECT_TRUE(wire.events.empty());
    game.m_players[2].m_cmdBuffers.Clear();
    // Two players on the node and one entry.
    wire.nodePlayers[1].Push(3);
    Receive("1A 00", NETSTATE_HOSTING, 1);
    EXPECT_EQ(wire.events, (std::vector<std::string>{"drop 1 Illegal input length"}));
    game.m_players[1].m_cmdBuffers.Clear();
    game.m_gameState = GS_TITLE;
}

// A plain object for the pool.
class NetMsgTest_Object final : public zadGameObject {
public:
    void Tick() override {}
};

// The per-tic update's entry behind one bounds test writes and reads the bytes of the fields one
// by one: with room to spare, with room for the entry only (the fields one by one), with varints
// of every length, and cut anywhere (the buffer's error, as field by field); a varint longer than a
// run reserves is read field by field as before.
TEST(NetworkUpdateEntry, TheRunIsTheFieldsOneByOne)
{
    struct Entry {
        uint8 id;
        uint16 actions;
        float look[2];
        float move[2];
        zadVec3 origin;
        int32 group;
        zadQuat orientation;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Entry entries[] = {
        {0, 0, {0.0f, 0.0f}, {0.0f, 0.0f}, zadVec3(0.0f, 0.0f, 0.0f), 0, zadQuat(0.0f, 0.0f, 0.0f, 1.0f)},
        {15,
         0xFFFF,
         {0.25f, -3.5f},
         {1.0f, -1.0f},
         zadVec3(100.0f, -40.0f, 12.25f),
         300,
         zadQuat(0.0f, 0.0f, 0.7071f, 0.7071f)},
        {7, 0x80, {nan, 1e31f}, {5.0f, -7.0f}, zadVec3(-1e6f, 2.0f, 3.0f), -1, zadQuat(1.0f, 2.0f, 3.0f, 4.0f)},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(int(e.id));
        zadPlayerCmd cmd;
        cmd.m_wActions = e.actions;
        cmd.m_fLookX = e.look[0];
        cmd.m_fLookY = e.look[1];
        cmd.m_fMoveForward = e.move[0];
        cmd.m_fMoveSide = e.move[1];
        zadPacketBuffer fields;
        fields.WriteUInt8(e.id);
        cmd.WriteNet(fields);
        fields.WriteVec3(e.origin);
        fields.WriteVarInt(uint64(int64(e.group)));
        fields.WriteQuat(e.orientation);
        ASSERT_FALSE(fields.Error());
        const std::string expected = zadTest::MessageHex(fields);

        // Room to spare (after a byte already there), and room for exactly this entry.
        for (const int32 capacity : {zadPacketBuffer::kPacketSize, fields.Length() + 1}) {
            zadPacketBuffer run(capacity);
            run.WriteUInt8(0xAB);
            zadNetworkMessagesLocal::WriteUpdateEntry(run, e.id, cmd, e.origin, e.group, e.orientation);
            ASSERT_FALSE(run.Error());
            EXPECT_EQ(zadTest::MessageHex(run), "AB " + expected);
            EXPECT_EQ(run.Position(), run.Length());
        }
        // One byte short of room: nothing fits, as a field that does not fit.
        zadPacketBuffer full(fields.Length() - 1);
        zadNetworkMessagesLocal::WriteUpdateEntry(full, e.id, cmd, e.origin, e.group, e.orientation);
        EXPECT_TRUE(full.Error());

        // Read back with more entries' bytes after it (one bounds test) and cut at every length
        // (near the end: field by field), against the fields read one by one.
        std::vector<uint8> padded(fields.Data(), fields.Data() + fields.Length());
        padded.resize(padded.size() + 80, 0x11);
        for (int32 length = int32(padded.size()); length >= 0; --length) {
            SCOPED_TRACE(length);
            zadPacketBuffer a(zadPacketBuffer::kPacketSize);
            a.SetData(padded.data(), length);
            zadPacketBuffer b = a;
            int32 id = -1;
            zadPlayerCmd read;
            zadVec3 origin;
            uint64 group = 0;
            zadQuat orientation;
            const bool ok = zadNetworkMessagesLocal::ReadUpdateEntry(a, id, read, origin, group, orientation);
            const int32 byField = b.ReadUInt8();
            zadPlayerCmd readByField;
            readByField.ReadNet(b);
            const zadVec3 originByField = b.ReadVec3();
            const uint64 groupByField = b.ReadVarInt();
            const zadQuat orientationByField = b.ReadQuat();
            EXPECT_EQ(ok, !b.Error());
            EXPECT_EQ(a.Error(), b.Error());
            if (!ok) {
                continue;
            }
            EXPECT_EQ(a.Position(), b.Position());
            EXPECT_EQ(id, byField);
            EXPECT_EQ(read.m_wActions, readByField.m_wActions);
            EXPECT_EQ(read.m_fLookX, readByField.m_fLookX);
            EXPECT_EQ(read.m_fLookY, readByField.m_fLookY);
            EXPECT_EQ(read.m_fMoveForward, readByField.m_fMoveForward);
            EXPECT_EQ(read.m_fMoveSide, readByField.m_fMoveSide);
            EXPECT_EQ(std::memcmp(&origin, &originByField, sizeof(origin)), 0);
            EXPECT_EQ(group, groupByField);
            EXPECT_EQ(orientation.x, orientationByField.x);
            EXPECT_EQ(orientation.w, orientationByField.w);
        }
        // The read values are cleaned as outside input.
        zadPacketBuffer again(zadPacketBuffer::kPacketSize);
        again.SetData(fields.Data(), fields.Length());
        int32 id = -1;
        zadPlayerCmd read;
        zadVec3 origin;
        uint64 group = 0;
        zadQuat orientation;
        ASSERT_TRUE(zadNetworkMessagesLocal::ReadUpdateEntry(again, id, read, origin, group, orientation));
        EXPECT_TRUE(std::isfinite(read.m_fLookX));
        EXPECT_LE(read.m_fMoveForward, 1.0f);
        EXPECT_GE(read.m_fMoveSide, -1.0f);
        EXPECT_EQ(group, uint64(int64(e.group)));
    }

    // An action varint of twelve bytes: longer than a run reserves; read field by field, the same.
    zadPacketBuffer longVarint;
    longVarint.WriteUInt8(3);
    for (int32 i = 0; i < 11; ++i) {
        longVarint.WriteUInt8(0x81);
    }
    longVarint.WriteUInt8(0x01);
    for (int32 f = 0; f < 4 + 3; ++f) {
        longVarint.WriteFloat(0.5f);
    }
    longVarint.WriteUInt8(9);
    for (int32 f = 0; f < 4; ++f) {
        longVarint.WriteFloat(0.5f);
    }
    for (int32 pad = 0; pad < 64; ++pad) {
        longVarint.WriteUInt8(0);
    }
    longVarint.Seek(0);
    int32 id = -1;
    zadPlayerCmd read;
    zadVec3 origin;
    uint64 group = 0;
    zadQuat orientation;
    ASSERT_TRUE(zadNetworkMessagesLocal::ReadUpdateEntry(longVarint, id, read, origin, group, orientation));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(read.m_fLookX, 0.5f);
    EXPECT_EQ(origin.z, 0.5f);
    EXPECT_EQ(group, 9u);
    EXPECT_EQ(longVarint.Position(), 1 + 12 + 28 + 1 + 16);
}

TEST(NetworkObjectPool, IdsAreHandedOutAndTakenBack)
{
    zadNetworkObjectPool pool;
    NetMsgTest_Object a;
    NetMsgTest_Object b;
    NetMsgTest_Object ship;
    // The first free id is 16 and the pool then has 17 entries.
    EXPECT_EQ(pool.AssignID(&a, true), 16);
    EXPECT_EQ(pool.Length(), 17u);
    EXPECT_EQ(pool.AssignID(&a, true), 16);
    EXPECT_EQ(pool.AssignIDForce(&ship, 3), 3);
    EXPECT_EQ(ship.m_netID, 3);
    EXPECT_EQ(pool.FromID(3), &ship);
    // The server reuses the last released id first; a second release is harmless.
    pool.ReleaseID(&a, true);
    pool.ReleaseID(&a, true);
    EXPECT_EQ(a.m_netID, -1);
    EXPECT_EQ(pool.FreeCount(), 1u);
    EXPECT_EQ(pool.AssignID(&b, true), 16);
    // A ship's id is never handed out to another object.
    pool.ReleaseID(&ship, true);
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_EQ(pool.AssignIDForce(&ship, 3), 3);
    // A client never reuses.
    pool.ReleaseID(&b, false);
    EXPECT_EQ(pool.AssignID(&b, false), 17);
    // A taken id refuses another object when not fatal; lookups outside give null.
    EXPECT_EQ(pool.AssignIDForce(&a, 17, false), -1);
    EXPECT_EQ(pool.FromID(-1), nullptr);
    EXPECT_EQ(pool.FromID(5000), nullptr);
    EXPECT_EQ(pool.AssignIDForce(&a, 32768, false), -1);
    // After a clear every object reads -1.
    pool.Clear();
    EXPECT_EQ(b.m_netID, -1);
    EXPECT_EQ(ship.m_netID, -1);
    EXPECT_EQ(pool.FromID(3), nullptr);
    EXPECT_EQ(pool.Length(), 0u);
}

TEST(NetworkObjectPool, NoIdPast32767)
{
    RecordingApp app;
    zadPlatformApp* previous = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    zadNetworkObjectPool pool;
    NetMsgTest_Object last;
    NetMsgTest_Object extra;
    NetMsgTest_Object more;
    EXPECT_EQ(pool.AssignIDForce(&last, 32767), 32767);
    EXPECT_EQ(pool.AssignID(&extra, false), -1);
    EXPECT_EQ(pool.AssignID(&more, false), -1);
    EXPECT_EQ(extra.m_netID, -1);
    EXPECT_TRUE(app.Contains("no network id left"));
    pool.Clear();
    zadPlatform::cApp = previous;
}

} // namespace
