// The message layer with real ships in a loaded level: every command (0-26) and the server's
// per-tic update (datagram type 7) against its golden bytes, read back by the other side; a client
// applying the update to the other players' ships only (a group that is not the level's and a
// position that is no number never applied, a cut packet or a player id past the table ending it),
// and a client's input of two local slots in slot order, the killed ship's without a position.
#include "support/networkMessagesHelpers.h"
#include "support/puppetHelpers.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "game/defs/pickupDef.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathPickup.h"
#include "game/networkMessagesLocal.h"
#include "game/particles/particleManager.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "network/packetBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

class NetworkMessagesShips : public zadTest::PuppetTest {
protected:
    void SetUp() override
    {
        PuppetTest::SetUp();
        m_pApp = zadPlatform::cApp;
        m_pNetwork = zad::cNetwork;
        zadPlatform::cApp = &app;
        zad::cNetwork = &wire;
        LoadFlight();
        GameInstance().m_gameState = GS_LEVEL;
        GameInstance().m_pendingGameState = 0;
    }
    void TearDown() override
    {
        GameInstance().m_gameState = 0;
        zad::cNetwork = m_pNetwork;
        zadPlatform::cApp = m_pApp;
        PuppetTest::TearDown();
    }

    // A ship of the player at a place of the test's, facing the identity.
    zadPuppet* ShipAt(int32 id, const zadVec3& origin, int32 group)
    {
        zadPuppet* ship = SpawnShip(id);
        ship->m_origin = origin;
        ship->m_group = group;
        ship->m_orientation = zadQuat(0.0f, 0.0f, 0.0f, 1.0f);
        return ship;
    }

    RecordingApp app;
    zadTest::MessageWire wire;
    zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();

private:
    zadPlatformApp* m_pApp = nullptr;
    zadNetwork* m_pNetwork = nullptr;
};

// The update's bytes are in the table of every command below.
TEST_F(NetworkMessagesShips, TheUpdateMovesOnlyTheOtherPlayersShips)
{
    zadGameInstance& game = GameInstance();
    ShipAt(0, zadVec3(1.0f, 2.0f, 3.0f), 0);
    ShipAt(2, zadVec3(-1.0f, 0.5f, 0.0f), 0);

    // As the client playing player 0: its own ship stays, player 2's moves.
    wire.state = NETSTATE_JOINED;
    const uint32 groups = zadCorvathGame::GetLevel().Get()->GroupCount();
    ASSERT_GE(groups, 2u);
    zadPuppet& own = *Player(0).GetPuppet();
    zadPuppet& other = *Player(2).GetPuppet();
    const auto update = [](const std::vector<std::function<void(zadPacketBuffer&)>>& entries) {
        zadPacketBuffer packet;
        packet.WriteUInt8(7);
        packet.WriteUInt32(9);
        for (const auto& entry : entries) {
            entry(packet);
        }
        packet.Seek(1);
        return packet;
    };
    const auto entry = [](uint8 id, const zadVec3& origin, int32 group) {
        return [=](zadPacketBuffer& out) {
            zadPlayerCmd cmd;
            cmd.m_wActions = 4;
            zadNetworkMessagesLocal::WriteUpdateEntry(out, id, cmd, origin, group, zadQuat(0.0f, 0.0f, 0.0f, 1.0f));
        };
    };
    zadPacketBuffer first = update({entry(0, zadVec3(50.0f, 0.0f, 0.0f), 1), entry(2, zadVec3(5.0f, 6.0f, 7.0f), 1)});
    messages.ReadPlayerUpdates(0, first);
    EXPECT_EQ(own.m_origin.x, 1.0f);
    EXPECT_EQ(own.m_group, 0);
    EXPECT_EQ(other.m_origin.y, 6.0f);
    EXPECT_EQ(other.m_group, 1);
    EXPECT_EQ(Player(2).m_cmd.m_wActions, 4);

    // A group equal to the level's count keeps the old group (the position is taken); a position
    // that is no number is never taken.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    zadPacketBuffer outside = update({entry(2, zadVec3(8.0f, 6.0f, 7.0f), int32(groups))});
    messages.ReadPlayerUpdates(0, outside);
    EXPECT_EQ(other.m_group, 1);
    EXPECT_EQ(other.m_origin.x, 8.0f);
    zadPacketBuffer notANumber = update({entry(2, zadVec3(nan, 0.0f, 0.0f), 0)});
    messages.ReadPlayerUpdates(0, notANumber);
    EXPECT_EQ(other.m_origin.x, 8.0f);
    EXPECT_EQ(other.m_group, 0);

    // A player id past the table ends the packet; so does an entry cut short.
    zadPacketBuffer pastTable =
        update({entry(20, zadVec3(0.0f, 0.0f, 0.0f), 0), entry(2, zadVec3(9.0f, 0.0f, 0.0f), 0)});
    messages.ReadPlayerUpdates(0, pastTable);
    EXPECT_EQ(other.m_origin.x, 8.0f);
    zadPacketBuffer cut = update({entry(2, zadVec3(10.0f, 0.0f, 0.0f), 0), entry(2, zadVec3(11.0f, 0.0f, 0.0f), 0)});
    cut.SetData(cut.Data(), cut.Length() - 3);
    cut.Seek(1);
    messages.ReadPlayerUpdates(0, cut);
    EXPECT_EQ(other.m_origin.x, 10.0f);
    // While a state change is pending nothing is read.
    game.m_pendingGameState = GS_TITLE;
    zadPacketBuffer pending = update({entry(2, zadVec3(12.0f, 0.0f, 0.0f), 0)});
    messages.ReadPlayerUpdates(0, pending);
    EXPECT_EQ(other.m_origin.x, 10.0f);
    game.m_pendingGameState = 0;
    // Only the server's node speaks for the other players.
    zadPacketBuffer notServer = update({entry(2, zadVec3(13.0f, 0.0f, 0.0f), 0)});
    messages.ReadPlayerUpdates(1, notServer);
    EXPECT_EQ(other.m_origin.x, 10.0f);
}

// On the host, a client's update moves and steers only that client's own players.
TEST_F(NetworkMessagesShips, TheHostTakesFromAClientOnlyItsOwnPlayers)
{
    wire.state = NETSTATE_HOSTING;
    wire.nodePlayers[1].Push(2);
    wire.nodePlayers[2].Push(3);
    zadPuppet& own = *ShipAt(2, zadVec3(1.0f, 0.0f, 0.0f), 0);
    zadPuppet& another = *ShipAt(3, zadVec3(2.0f, 0.0f, 0.0f), 0);
    Player(3).m_cmd.m_wActions = 0;
    zadPacketBuffer packet;
    packet.WriteUInt8(7);
    packet.WriteUInt32(1);
    zadPlayerCmd forged;
    forged.m_wActions = 0x5555;
    const zadQuat identity(0.0f, 0.0f, 0.0f, 1.0f);
    zadNetworkMessagesLocal::WriteUpdateEntry(packet, 3, forged, zadVec3(100000.5f, 0.0f, 0.0f), 0, identity);
    zadNetworkMessagesLocal::WriteUpdateEntry(packet, 2, forged, zadVec3(7.0f, 0.0f, 0.0f), 0, identity);
    packet.Seek(1);
    messages.ReadPlayerUpdates(1, packet);
    EXPECT_EQ(another.m_origin.x, 2.0f);
    EXPECT_EQ(Player(3).m_cmd.m_wActions, 0);
    EXPECT_EQ(own.m_origin.x, 7.0f);
    EXPECT_EQ(Player(2).m_cmd.m_wActions, 0x5555);
    // Not in a network game: nobody's.
    wire.state = NETSTATE_NONE;
    own.m_origin.x = 1.0f;
    packet.Seek(1);
    messages.ReadPlayerUpdates(1, packet);
    EXPECT_EQ(own.m_origin.x, 1.0f);
    wire.nodePlayers[1].Clear();
    wire.nodePlayers[2].Clear();
}

TEST_F(NetworkMessagesShips, TwoLocalSlotsSendInSlotOrderAndAKilledShipNoPosition)
{
    zadGameInstance& game = GameInstance();
    wire.state = NETSTATE_JOINED;
    // Slot 0 plays player 3, whose ship is killed; slot 1 plays player 5, alive.
    zadPuppet* killed = ShipAt(3, zadVec3(1.0f, 0.0f, 0.0f), 0);
    killed->m_dwPuppetFlags |= PSF_KILLED;
    ShipAt(5, zadVec3(0.0f, 2.0f, 0.0f), 1);
    game.m_localPlayerActive[0] = true;
    game.m_localPlayerActive[1] = true;
    game.m_clientPlayerID[0] = 3;
    game.m_clientPlayerID[1] = 5;
    PlayerCmd_GetLocal(0).m_wActions = 1;
    PlayerCmd_GetLocal(1).m_wActions = 2;
    messages.SetClientInputFull();
    messages.SendClientInput();
    ASSERT_EQ(wire.sent.size(), 1u);
    const std::string slot0 = "FE 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
    const std::string slot1 = "FF 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                              "00 00 00 00 40 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00";
    EXPECT_EQ(wire.sent[0], "all 1A " + slot0 + " " + slot1);
    // Nothing changed: the flags alone, the live ship's position still.
    wire.sent.clear();
    messages.SendClientInput();
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].substr(0, 13), "all 1A 00 01 ");
    PlayerCmd_GetLocal(0).m_wActions = 0;
    PlayerCmd_GetLocal(1).m_wActions = 0;
}

// A mode that records what the message readers ask of it.
class NetShipsTest_Mode final : public zadGameMode {
public:
    void SpawnPlayer(int32 playerId, int32 startIndex) override
    {
        calls.push_back("spawn " + std::to_string(playerId));
    }
    void RespawnPlayer(zadPlayer* player, int32 startIndex) override
    {
        calls.push_back("respawn " + std::to_string(player->m_nId) + " at " + std::to_string(startIndex));
    }
    void SetClock(float tics) override { calls.push_back("clock " + std::to_string(tics)); }
    void EndGame(int32 playerId) override { calls.push_back("end " + std::to_string(playerId)); }
    std::vector<std::string> calls;
};

// A particle manager that records the spawns a client is sent.
class NetShipsTest_Particles final : public zadParticleManager {
public:
    zadParticle* SpawnFromNetwork(int32 netID, int32 typeID, int32 definitionIndex, zadGameObject* owner,
                                  const zadVec3& velocity, const zadVec3& position, const zadQuat& orientation,
                                  int32 group, zadParticle* parent, int32 alignment, uint32 flags,
                                  const uint8 colour[4], float charge) override
    {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "%d %d/%d owner %d v %g %g %g at %g %g %g q %g group %d parent %s %d %x %d %g", netID, typeID,
                      definitionIndex, owner != nullptr ? owner->m_netID : -1, double(velocity.x), double(velocity.y),
                      double(velocity.z), double(position.x), double(position.y), double(position.z),
                      double(orientation.w), group, parent != nullptr ? "yes" : "none", alignment, flags,
                      int(colour[0]) + colour[1] + colour[2] + colour[3], double(charge));
        spawns.push_back(text);
        return nullptr;
    }
    std::vector<std::string> spawns;
};

// Every command's bytes (and the update's), checked by hand against the wire format, then read by
// the other side: what a server writes by a client (from node 0), the client's input (26) by the
// server (from node 1), the update (type 7) by a client playing player 0. A row with no bytes is a
// writer that must send nothing. Each read leaves no refusal and the block read to its end.
TEST_F(NetworkMessagesShips, EveryCommandIsItsGoldenBytesAndReadsBack)
{
    zadGameInstance& game = GameInstance();
    zadPuppet* ship0 = ShipAt(0, zadVec3(1.0f, 2.0f, 3.0f), 0);
    zadPuppet* ship2 = ShipAt(2, zadVec3(-1.0f, 0.5f, 0.0f), 0);
    // A ship's net id is its player's.
    ASSERT_EQ(wire.pool.AssignIDForce(ship0, 0), 0);
    ASSERT_EQ(wire.pool.AssignIDForce(ship2, 2), 2);
    ASSERT_GE(zadCorvathGame::GetLevel().Get()->GroupCount(), 2u);
    zadPickupInfo info;
    info.type = 5;
    auto* pickup = static_cast<zadCorvathPickup*>(zadRuntimeClass::Find("zadCorvathShieldPickup")->Create());
    ASSERT_NE(pickup, nullptr);
    pickup->m_netID = 40;
    pickup->m_pPickupInfo = &info;
    zadGameMode* previousMode = game.m_pGameMode.Release();
    auto* mode = new NetShipsTest_Mode();
    game.m_pGameMode.Reset(mode);
    NetShipsTest_Particles particles;
    zadParticleManager* previousParticles = zadGame::cParticles;
    zadGame::cParticles = &particles;
    wire.nodePlayers[1].Push(1);
    const auto called = [mode](const std::string& call) {
        const bool found = std::find(mode->calls.begin(), mode->calls.end(), call) != mode->calls.end();
        mode->calls.clear();
        return found;
    };

    // The join state's 16 player entries: in game, name, skin "Sk", online user id.
    std::string entries;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        entries += id == 0 || id == 2 ? " 01" : " 00";
        entries += id == 3 ? " 03 41 6E 6E" : " 00";
        entries += " 02 53 6B";
        entries += id == 3 ? " 01 02 03 04 05 06 07 08" : " 00 00 00 00 00 00 00 00";
    }
    const std::string joinState = "1 05 01 01" + entries + " 06 66 6C 69 67 68 74 01 02";

    struct Row {
        const char* name;
        int32 writer; // the writing side's network state
        std::function<void()> write;
        std::string golden;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"cvar", NETSTATE_HOSTING, [&] { messages.SendCvar("sv_gamemode", "3"); },
         "all 00 0B 73 76 5F 67 61 6D 65 6D 6F 64 65 01 33",
         [&] { EXPECT_STREQ(Cvar_Find("sv_gamemode")->GetString(), "3"); }},
        {"player info (a player new to the game is spawned)", NETSTATE_HOSTING,
         [&] {
             Player(4).m_name = "Ann";
             Player(4).m_qwUserID = 0x0102030405060708ull;
             messages.SendPlayerInfo(4);
             Player(4).m_name = "";
             Player(4).m_qwUserID = 0;
         },
         "all 01 04 03 41 6E 6E 01 02 03 04 05 06 07 08",
         [&] {
             EXPECT_STREQ(Player(4).m_name.c_str(), "Ann");
             EXPECT_EQ(Player(4).m_qwUserID, 0x0102030405060708ull);
             EXPECT_TRUE(Player(4).m_bInGame);
             EXPECT_TRUE(called("spawn 4"));
             Player(4).m_bInGame = false;
         }},
        {"player left", NETSTATE_HOSTING,
         [&] {
             messages.SendPlayerLeft(6, "Left the game");
             Player(6).m_bInGame = true;
         },
         "all 02 06 0D 4C 65 66 74 20 74 68 65 20 67 61 6D 65", [&] { EXPECT_FALSE(Player(6).m_bInGame); }},
        {"player identity (an unknown skin reads as the default)", NETSTATE_HOSTING,
         [&] {
             Player(3).m_name = "Ann";
             Player(3).m_skin = "Sk";
             messages.SendPlayerIdentity(3);
             Player(3).m_name = "";
         },
         "all 03 03 03 41 6E 6E 02 53 6B",
         [&] {
             EXPECT_STREQ(Player(3).m_name.c_str(), "Ann");
             EXPECT_STRNE(Player(3).m_skin.c_str(), "Sk");
             Player(3).m_name = "";
         }},
        {"player team", NETSTATE_HOSTING,
         [&] {
             Player(3).m_nTeam = 2;
             messages.SendPlayerTeam(&Player(3));
             Player(3).m_nTeam = -1;
         },
         "all 04 03 00 00 00 02", [&] { EXPECT_EQ(Player(3).m_nTeam, 2); }},
        {"score -1 takes ten varint bytes", NETSTATE_HOSTING,
         [&] {
             Player(4).m_nScore = -1;
             messages.SendPlayerScore(&Player(4));
             Player(4).m_nScore = 0;
         },
         "all 06 04 FF FF FF FF FF FF FF FF FF 01", [&] { EXPECT_EQ(Player(4).m_nScore, -1); }},
        {"team scores", NETSTATE_HOSTING,
         [&] {
             const int32 scores[4] = {1, 0, -1, 300};
             std::copy(scores, scores + 4, teamScores);
             messages.SendTeamScores();
             std::fill(teamScores, teamScores + 4, 0);
         },
         "all 07 01 00 FF FF FF FF FF FF FF FF FF 01 AC 02",
         [&] {
             EXPECT_EQ(teamScores[0], 1);
             EXPECT_EQ(teamScores[2], -1);
             EXPECT_EQ(teamScores[3], 300);
             std::fill(teamScores, teamScores + 4, 0);
         }},
        {"clock", NETSTATE_HOSTING, [&] { messages.SendClock(1.0f); }, "all 08 3F 80 00 00",
         [&] { EXPECT_TRUE(called("clock 1.000000")); }},
        {"change level", NETSTATE_HOSTING,
         [&] {
             zadChangeCorvathLevel::s_mapName = "levels/flight/flight";
             game.m_gameMode = 1;
             messages.SendChangeLevel();
             game.m_gameMode = 0;
         },
         "all 09 14 6C 65 76 65 6C 73 2F 66 6C 69 67 68 74 2F 66 6C 69 67 68 74 01",
         [&] {
             EXPECT_EQ(game.m_pendingGameState, GS_CHANGELEVEL);
             EXPECT_EQ(game.m_gameMode, 1);
             game.m_gameMode = 0;
         }},
        {"set game state", NETSTATE_HOSTING, [&] { messages.SendSetGameState(); }, "all 0A 01",
         [&] { EXPECT_EQ(game.m_pendingGameState, GS_TITLE); }},
        {"puppet damage", NETSTATE_HOSTING,
         [&] {
             messages.SendPuppetDamage(&Player(2), ship0, 25.0f, 50.0f, 75.0f, zadVec3(0.0f, 0.0f, 1.0f), 2.0f);
             // Past its spawn's protection.
             ship2->m_dwPuppetFlags &= ~uint32(PSF_INVULNERABLE);
             ship2->m_objectFlags &= ~SHIPFLAG_INVULNERABLE;
             ship2->m_shield = 100.0f;
             ship2->m_hull = 100.0f;
         },
         "all 0B 02 00 00 41 C8 00 00 42 48 00 00 42 96 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 40 00 00 00",
         [&] {
             EXPECT_EQ(ship2->m_shield, 50.0f);
             EXPECT_EQ(ship2->m_hull, 75.0f);
         }},
        {"respawn", NETSTATE_HOSTING, [&] { messages.SendRespawnPlayer(&Player(5), 300); }, "all 0C 05 AC 02",
         [&] { EXPECT_TRUE(called("respawn 5 at 300")); }},
        // The pickups' readers against real pickups are the pickup tests'; here no pickup 40 is
        // pooled on the reading side, so each passes over it.
        {"create pickup", NETSTATE_HOSTING,
         [&] {
             messages.SendCreatePickup(pickup, zadVec3(0.0f, 2.0f, 0.0f), 1, zadVec3(1.0f, 0.0f, 0.0f), 4.0f, true,
                                       -1.0f);
         },
         "all 0D 00 28 00 00 00 05 00 00 00 00 40 00 00 00 00 00 00 00 01 3F 80 00 00 00 00 00 00 00 00 00 00 "
         "40 80 00 00 01 BF 80 00 00",
         [] {}},
        {"pickup collected", NETSTATE_HOSTING, [&] { messages.SendPickupCollected(pickup, &Player(2)); },
         "all 0E 00 28 02", [] {}},
        {"pickup vanish", NETSTATE_HOSTING, [&] { messages.SendPickupVanish(pickup); }, "all 0F 00 28", [] {}},
        {"pickup vanish without a net id sends nothing", NETSTATE_HOSTING,
         [&] {
             pickup->m_netID = -1;
             messages.SendPickupVanish(pickup);
             pickup->m_netID = 40;
         },
         "", [] {}},
        {"pickup remove", NETSTATE_HOSTING, [&] { messages.SendPickupRemove(pickup); }, "all 10 00 28", [] {}},
        {"spawn particle", NETSTATE_HOSTING,
         [&] {
             messages.SendSpawnParticle(20, 3, 1, ship0, zadVec3(1.0f, 0.0f, 0.0f), zadVec3(0.0f, 2.0f, 0.0f),
                                        zadQuat(0.0f, 0.0f, 0.0f, 1.0f), 1, nullptr, 2, 0x11234, 0.5f);
         },
         "all 11 00 14 00 00 00 03 01 00 00 3F 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 01 FF FF 02 12 34 FF FF FF FF 3F 00 00 00",
         [&] {
             EXPECT_EQ(
                 particles.spawns,
                 (std::vector<std::string>{"20 3/1 owner 0 v 1 0 0 at 0 2 0 q 1 group 1 parent none 2 1234 1020 0.5"}));
             particles.spawns.clear();
         }},
        {"kill particle (none pooled: passed over)", NETSTATE_HOSTING, [&] { messages.SendKillParticle(17); },
         "all 12 00 11", [] {}},
        {"remove particle (none pooled: passed over)", NETSTATE_HOSTING, [&] { messages.SendRemoveParticle(300); },
         "all 13 01 2C", [] {}},
        {"remove primary weapon (not owned: passed over)", NETSTATE_HOSTING,
         [&] { messages.SendRemovePrimaryWeapon(1, 7); }, "all 14 01 07", [] {}},
        {"remove secondary weapon (not owned: passed over)", NETSTATE_HOSTING,
         [&] { messages.SendRemoveSecondaryWeapon(1, 130); }, "all 15 01 82 01", [] {}},
        {"team goals (the level has none)", NETSTATE_HOSTING, [&] { messages.SendTeamGoals(); },
         "all 16 FF FF FF FF FF FF FF FF", [] {}},
        {"update position", NETSTATE_HOSTING,
         [&] {
             messages.SendUpdatePosition(2, zadVec3(1.0f, 2.0f, -1.0f), 1);
             ship2->m_origin = zadVec3(-1.0f, 0.5f, 0.0f);
         },
         "all 17 00 02 3F 80 00 00 40 00 00 00 BF 80 00 00 01",
         [&] {
             EXPECT_EQ(ship2->m_origin.x, 1.0f);
             EXPECT_EQ(ship2->m_origin.z, -1.0f);
             EXPECT_EQ(ship2->m_group, 1);
             ship2->m_origin = zadVec3(-1.0f, 0.5f, 0.0f);
             ship2->SetGroup(0);
         }},
        {"scatter", NETSTATE_HOSTING, [&] { messages.SendScatter(ship2); }, "all 18 00 02", [] {}},
        {"end game", NETSTATE_HOSTING, [&] { messages.SendEndGame(); }, "all 19",
         [&] { EXPECT_TRUE(called("end 0")); }},
        {"client input: the first carries every field (player 1 has no ship)", NETSTATE_JOINED,
         [&] {
             game.m_clientPlayerID[0] = 1;
             PlayerCmd_GetLocal(0).m_wActions = PCMD_FORWARD;
             messages.SetClientInputFull();
             messages.SendClientInput();
         },
         "all 1A FE 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         [&] {
             ASSERT_EQ(Player(1).m_cmdBuffers.Length(), 1u);
             EXPECT_EQ(Player(1).m_cmdBuffers.Head().m_wActions, PCMD_FORWARD);
         }},
        {"client input: nothing changed (what it leaves out keeps its value)", NETSTATE_JOINED,
         [&] { messages.SendClientInput(); }, "all 1A 00",
         [&] {
             ASSERT_EQ(Player(1).m_cmdBuffers.Length(), 2u);
             EXPECT_EQ(Player(1).m_cmdBuffers[1].m_wActions, PCMD_FORWARD);
             Player(1).m_cmdBuffers.Clear();
             game.m_clientPlayerID[0] = 0;
             PlayerCmd_GetLocal(0).m_wActions = 0;
         }},
        // Type 7, the tic, then per active player: id, actions (varint), look x and y, move forward
        // and side, position, group (varint), orientation.
        {"update (type 7): the client moves player 2's ship, not its own", NETSTATE_HOSTING,
         [&] {
             Player(2).m_cmd.m_wActions = 0x81;
             Player(2).m_cmd.m_fMoveForward = 1.0f;
             game.m_tickCount = 0x01020304;
             messages.SendPlayerInputs();
             ship0->m_origin = zadVec3(7.0f, 7.0f, 7.0f);
             ship2->m_origin = zadVec3(9.0f, 9.0f, 9.0f);
             Player(2).m_cmd = zadPlayerCmd();
         },
         "dgram 07 01 02 03 04 "
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
         "3F 80 00 00 40 00 00 00 40 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 "
         "02 81 01 00 00 00 00 00 00 00 00 3F 80 00 00 00 00 00 00 "
         "BF 80 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00",
         [&] {
             EXPECT_EQ(ship0->m_origin.x, 7.0f);
             EXPECT_EQ(ship2->m_origin.x, -1.0f);
             EXPECT_EQ(ship2->m_origin.y, 0.5f);
             EXPECT_EQ(Player(2).m_cmd.m_wActions, 0x81);
             EXPECT_EQ(Player(2).m_cmd.m_fMoveForward, 1.0f);
         }},
        // The snapshot to the joining node (the cvars and the level's state after it are the join
        // order's test): the client's slot 0 plays player 1, and it follows into the level.
        {"join state", NETSTATE_HOSTING,
         [&] {
             for (int32 id = 0; id < MAX_PLAYERS; ++id) {
                 Player(id).m_bInGame = id == 0 || id == 2;
                 Player(id).m_name = id == 3 ? "Ann" : "";
                 Player(id).m_skin = "Sk";
                 Player(id).m_qwUserID = id == 3 ? 0x0102030405060708ull : 0;
             }
             zadChangeCorvathLevel::s_mapName = "levels/flight/flight";
             game.m_gameMode = 1;
             zadArray<int32> ids;
             ids.Push(1);
             ASSERT_TRUE(messages.SendJoinState(1, ids));
             ASSERT_FALSE(wire.sent.empty());
             wire.sent.resize(1);
             game.m_gameMode = 0;
             Player(3).m_name = "";
         },
         joinState,
         [&] {
             EXPECT_STREQ(Player(3).m_name.c_str(), "Ann");
             EXPECT_STRNE(Player(3).m_skin.c_str(), "Sk");
             EXPECT_TRUE(Player(1).m_bInGame);
             EXPECT_EQ(game.GetClientPlayerID(0), 1);
             EXPECT_EQ(game.m_gameMode, 1);
             EXPECT_EQ(game.m_pendingGameState, GS_CHANGELEVEL);
         }},
    };

    std::set<int32> codes;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wire.state = row.writer;
        wire.sent.clear();
        wire.events.clear();
        app.log.clear();
        game.m_pendingGameState = 0;
        row.write();
        if (row.golden.empty()) {
            EXPECT_TRUE(wire.sent.empty());
            continue;
        }
        ASSERT_EQ(wire.sent.size(), 1u);
        EXPECT_EQ(wire.sent[0], row.golden);
        const size_t space = wire.sent[0].find(' ');
        zadPacketBuffer block = zadTest::MessageFromHex(wire.sent[0].substr(space + 1));
        if (wire.sent[0].rfind("dgram ", 0) == 0) {
            wire.state = NETSTATE_JOINED;
            block.Seek(1);
            messages.ReadPlayerUpdates(0, block);
        } else {
            codes.insert(block.Data()[0]);
            const bool toServer = row.writer == NETSTATE_JOINED;
            wire.state = toServer ? NETSTATE_HOSTING : NETSTATE_JOINED;
            messages.DoCommand(toServer ? 1 : 0, block);
        }
        EXPECT_TRUE(wire.events.empty()) << wire.events[0];
        EXPECT_FALSE(block.Error());
        EXPECT_EQ(block.Position(), block.Length());
        row.check();
    }
    std::set<int32> every;
    for (int32 code = 0; code < NETCMD_COUNT; ++code) {
        every.insert(code);
    }
    EXPECT_EQ(codes, every) << "a command without its row";

    game.m_pendingGameState = 0;
    game.m_gameMode = 0;
    Cvar_Find("sv_gamemode")->Set("1", false, true);
    zadGame::cParticles = previousParticles;
    game.m_pGameMode.Reset(previousMode);
    pickup->m_pPickupInfo = nullptr;
    pickup->m_netID = -1;
    pickup->Remove();
}

// Which side runs which code (0-28), and what it does with the rest: a client runs 0-25, refuses
// 26 as illegal and 27 on as bad, and leaves the network game; the server runs 3, 4 and 26,
// refuses every other code to 26 as illegal and 27 on as bad, and drops only the sending node;
// any other state reads each byte and drops it. After each command a marker command follows
// (a score on the client, the sender's own team on the server): it runs only behind a command
// that ran and took exactly its bytes; behind a level change, a join state or a game state it
// waits for the change and then runs from where the block stopped.
TEST_F(NetworkMessagesShips, EveryCodeIsRunOrRefusedAsTheSideAcceptsIt)
{
    zadGameInstance& game = GameInstance();
    zadGameMode* previousMode = game.m_pGameMode.Release();
    game.m_pGameMode.Reset(new NetShipsTest_Mode());
    NetShipsTest_Particles particles;
    zadParticleManager* previousParticles = zadGame::cParticles;
    zadGame::cParticles = &particles;
    wire.nodePlayers[1].Push(1);
    std::string joinState = "05 01 00";
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        joinState += " 00 00 00 00 00 00 00 00 00 00 00";
    }
    joinState += " 00 00 01";
    // A command of each code that its reader takes whole (the goldens' bytes, or values that touch
    // nothing the test keeps), then the codes no table has.
    const std::string commands[] = {
        "00 01 78 00",                                                          // cvar "x" (none)
        "01 0F 00 00 00 00 00 00 00 00 00",                                     // player info of 15
        "02 0F 00",                                                             // player 15 left
        "03 01 00 00",                                                          // identity of 1
        "04 01 00 00 00 01",                                                    // team of 1
        joinState,                                                              // to the title screen
        "06 03 07",                                                             // score
        "07 00 00 00 00",                                                       // team scores
        "08 3F 80 00 00",                                                       // clock
        "09 14 6C 65 76 65 6C 73 2F 66 6C 69 67 68 74 2F 66 6C 69 67 68 74 01", // levels/flight/flight
        "0A 01",                                                                // title screen
        "0B 05 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", // no ship
        "0C 05 00",                                                                                        // respawn
        "0D 00 28 00 00 00 05 00 00 00 00 40 00 00 00 00 00 00 00 01 3F 80 00 00 00 00 00 00 00 00 00 00 "
        "40 80 00 00 01 BF 80 00 00", // create pickup
        "0E 00 28 02",
        "0F 00 28",
        "10 00 28", // pickup collected, vanish, remove
        "11 00 14 00 00 00 03 01 00 00 3F 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 01 FF FF 02 12 34 FF FF FF FF 3F 00 00 00", // spawn particle
        "12 00 11",
        "13 01 2C", // kill, remove particle
        "14 01 07",
        "15 01 82 01",                                     // remove weapons
        "16 FF FF FF FF FF FF FF FF",                      // team goals
        "17 00 10 3F 80 00 00 40 00 00 00 BF 80 00 00 03", // update position (id 16: none)
        "18 00 05",                                        // scatter (none)
        "19",                                              // end game
        "1A 00",                                           // input of node 1's one player
        "1B",
        "1C"};
    const std::string clientMarker = "06 04 09";          // player 4's score 9
    const std::string serverMarker = "04 01 00 00 00 03"; // node 1's player 1 on team 3
    enum Cell { kRun, kIllegal, kBad, kDropped };
    const auto clientCell = [](int32 code) { return code <= 25 ? kRun : (code == 26 ? kIllegal : kBad); };
    const auto serverCell = [](int32 code) {
        return code == 3 || code == 4 || code == 26 ? kRun : (code <= 26 ? kIllegal : kBad);
    };
    struct Side {
        const char* name;
        int32 state;
        int32 node;
        std::function<Cell(int32)> cell;
    };
    const Side sides[] = {
        {"client", NETSTATE_JOINED, 0, clientCell},
        {"server", NETSTATE_HOSTING, 1, serverCell},
        {"no network game", NETSTATE_NONE, 0, [](int32) { return kDropped; }},
        {"connecting", NETSTATE_CONNECTING, 0, [](int32) { return kDropped; }},
        {"connecting to a lobby", NETSTATE_CONNECTING_LOBBY, 0, [](int32) { return kDropped; }},
    };
    for (const Side& side : sides) {
        const std::string& marker = side.state == NETSTATE_HOSTING ? serverMarker : clientMarker;
        for (int32 code = 0; code < 29; ++code) {
            SCOPED_TRACE(std::string(side.name) + " code " + std::to_string(code));
            const Cell cell = side.cell(code);
            Player(4).m_nScore = 0;
            Player(1).m_nTeam = -1;
            game.m_pendingGameState = 0;
            game.m_gameMode = 0;
            wire.state = side.state;
            wire.sent.clear();
            wire.events.clear();
            app.log.clear();
            const zadPacketBuffer command = zadTest::MessageFromHex(commands[code]);
            zadPacketBuffer block = zadTest::MessageFromHex(commands[code] + " " + marker);
            messages.DoCommand(side.node, block);
            const bool waits = cell == kRun && game.m_pendingGameState != 0;
            if (waits) {
                // A level change, join state or game state: the rest waits for the change.
                EXPECT_TRUE(code == 5 || code == 9 || code == 10);
                EXPECT_EQ(block.Position(), command.Length());
                game.m_pendingGameState = 0;
                messages.DoCommand(side.node, block);
            }
            EXPECT_EQ(block.Position(), block.Length());
            const bool markerRan = side.state == NETSTATE_HOSTING ? Player(1).m_nTeam == 3 : Player(4).m_nScore == 9;
            EXPECT_EQ(markerRan, cell == kRun);
            const std::string what = cell == kIllegal ? "illegal" : "bad";
            const std::string text = "zadNetworkMessages::DoCommand: " + what + " command " + std::to_string(code) +
                                     " from " + std::to_string(side.node);
            if (cell == kRun || cell == kDropped) {
                EXPECT_TRUE(wire.events.empty()) << wire.events[0];
                EXPECT_EQ(app.log.find("zadNetworkMessages::DoCommand"), std::string::npos) << app.log;
            } else if (side.state == NETSTATE_JOINED) {
                EXPECT_TRUE(app.Contains(text)) << app.log;
                EXPECT_EQ(wire.events, (std::vector<std::string>{"shutdown"}));
            } else {
                EXPECT_TRUE(app.Contains(text)) << app.log;
                EXPECT_EQ(wire.events, (std::vector<std::string>{"drop 1 " + text}));
            }
            if (cell == kDropped) {
                EXPECT_TRUE(wire.sent.empty());
                EXPECT_EQ(game.m_pendingGameState, 0);
            }
        }
    }
    game.m_pendingGameState = 0;
    game.m_gameMode = 0;
    game.m_localPlayerActive[0] = true;
    game.m_clientPlayerID[0] = 0;
    Player(1).m_cmdBuffers.Clear();
    zadGame::cParticles = previousParticles;
    game.m_pGameMode.Reset(previousMode);
}

} // namespace
