// The per-tic packets with real ships in a loaded level: the server's update (datagram type 7)
// against its golden bytes, a client applying it to the other players' ships only (a group that
// is not the level's and a position that is no number never applied, a cut packet or a player id
// past the table ending it), and a client's input of two local slots in slot order, the killed
// ship's without a position.
#include "support/networkMessagesHelpers.h"
#include "support/puppetHelpers.h"
#include "support/recordingApp.h"

#include "core/networkState.h"
#include "game/defs/pickupDef.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathPickup.h"
#include "game/networkMessagesLocal.h"
#include "game/player/playerCmd.h"
#include "game/playerPuppet/puppet.h"
#include "network/network.h"
#include "network/packetBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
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

TEST_F(NetworkMessagesShips, TheUpdateIsItsGoldenBytesAndMovesOnlyTheOtherPlayersShips)
{
    zadGameInstance& game = GameInstance();
    ShipAt(0, zadVec3(1.0f, 2.0f, 3.0f), 0);
    ShipAt(2, zadVec3(-1.0f, 0.5f, 0.0f), 0);
    Player(2).m_cmd.m_wActions = 0x81;
    Player(2).m_cmd.m_fMoveForward = 1.0f;
    game.m_tickCount = 0x01020304;
    messages.SendPlayerInputs();
    ASSERT_EQ(wire.sent.size(), 1u);
    // Type 7, the tic, then per active player: id, actions (varint), look x and y, move forward
    // and side, position, group (varint), orientation.
    EXPECT_EQ(wire.sent[0], "dgram 07 01 02 03 04 "
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                            "3F 80 00 00 40 00 00 00 40 40 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 "
                            "02 81 01 00 00 00 00 00 00 00 00 3F 80 00 00 00 00 00 00 "
                            "BF 80 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00");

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

// The world messages that name ships and objects: each writer's bytes, checked by hand against the
// wire format.
TEST_F(NetworkMessagesShips, TheWorldMessagesAreTheirGoldenBytes)
{
    zadPuppet* ship0 = ShipAt(0, zadVec3(1.0f, 0.0f, 0.0f), 0);
    zadPuppet* ship2 = ShipAt(2, zadVec3(0.0f, 1.0f, 0.0f), 0);
    ship0->m_netID = 0;
    ship2->m_netID = 2;
    zadPickupInfo info;
    info.type = 5;
    auto* pickup = static_cast<zadCorvathPickup*>(zadRuntimeClass::Find("zadCorvathShieldPickup")->Create());
    ASSERT_NE(pickup, nullptr);
    pickup->m_netID = 40;
    pickup->m_pPickupInfo = &info;
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* golden;
    };
    const std::vector<Case> cases = {
        {"puppet damage",
         [&] { messages.SendPuppetDamage(&Player(2), ship0, 25.0f, 50.0f, 75.0f, zadVec3(0.0f, 0.0f, 1.0f), 2.0f); },
         "0B 02 00 00 41 C8 00 00 42 48 00 00 42 96 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 40 00 00 00"},
        {"create pickup",
         [&] {
             messages.SendCreatePickup(pickup, zadVec3(0.0f, 2.0f, 0.0f), 1, zadVec3(1.0f, 0.0f, 0.0f), 4.0f, true,
                                       -1.0f);
         },
         "0D 00 28 00 00 00 05 00 00 00 00 40 00 00 00 00 00 00 00 01 3F 80 00 00 00 00 00 00 00 00 00 00 "
         "40 80 00 00 01 BF 80 00 00"},
        {"pickup collected", [&] { messages.SendPickupCollected(pickup, &Player(2)); }, "0E 00 28 02"},
        {"pickup vanish", [&] { messages.SendPickupVanish(pickup); }, "0F 00 28"},
        {"pickup remove", [&] { messages.SendPickupRemove(pickup); }, "10 00 28"},
        {"spawn particle",
         [&] {
             messages.SendSpawnParticle(20, 3, 1, ship0, zadVec3(1.0f, 0.0f, 0.0f), zadVec3(0.0f, 2.0f, 0.0f),
                                        zadQuat(0.0f, 0.0f, 0.0f, 1.0f), 1, nullptr, 2, 0x11234, 0.5f);
         },
         "11 00 14 00 00 00 03 01 00 00 3F 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 00 00 00 00 00 00 3F 80 00 00 01 FF FF 02 12 34 FF FF FF FF 3F 00 00 00"},
        {"team goals (the level has none)", [&] { messages.SendTeamGoals(); }, "16 FF FF FF FF FF FF FF FF"},
        {"scatter", [&] { messages.SendScatter(ship2); }, "18 00 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wire.sent.clear();
        c.write();
        ASSERT_EQ(wire.sent.size(), 1u);
        EXPECT_EQ(wire.sent[0], std::string("all ") + c.golden);
    }
    pickup->m_pPickupInfo = nullptr;
    pickup->m_netID = -1;
    pickup->Remove();
}

} // namespace
