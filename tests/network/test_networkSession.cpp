// A server and its clients in one process over the in-memory wire: the handshake and its
// rejects, reliable ordered delivery under loss, duplication and reordering, resends, pings,
// time-outs, dropping, kicking and the shutdown. A raw peer speaks the protocol by hand where a
// test needs datagrams the game would never send.
#include "support/networkFakes.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "framework/delegate.h"
#include "game/networkMessages.h"
#include "network/networkKey.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// A peer that speaks the protocol by hand from its own port of the wire.
struct RawPeer {
    RawPeer(MemoryWire& wire, uint16 port) : socket(wire, port), packet() { packet.Allocate(1200); }

    void Send(const zadPacketBuffer& payload, uint32 frameKey, uint64 to)
    {
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, frameKey);
        socket.SendRawPacket(frame.Data(), frame.Length(), to);
    }
    // The next datagram that unwraps under frameKey (decompressed); false when none waits.
    bool Receive(zadPacketBuffer& payload, uint32 frameKey)
    {
        while (socket.ReceivePacket(&packet) > 0) {
            payload.Resize(1200);
            payload.SetData(packet.GetData(), packet.GetLength());
            if (!zadNetworkLocal::Unwrap(payload, frameKey)) {
                continue;
            }
            if (payload.PeekByte() == 0x0A) {
                payload.ReadByte();
                if (!payload.Decompress()) {
                    continue;
                }
            }
            return true;
        }
        return false;
    }
    uint64 Address() const { return NetLoopback(port()); }
    uint16 port() const { return const_cast<MemorySocket&>(socket).GetLocalPort(); }

    MemorySocket socket;
    MemoryPacket packet;
};

struct RequestFields {
    const char* hash = "";
    const char* build = "Pelmor";
    uint8 engineMinor = 6;
    uint8 thirdVersion = 1;
    int32 localPlayers = 1; // negative: the byte is missing
    bool extraByte = false;
};

zadPacketBuffer ConnectRequest(uint32 key, const RequestFields& f)
{
    zadPacketBuffer out;
    out.WriteByte(1);
    out.WriteUInt32(key);
    out.WriteString(zadStr(f.hash));
    out.WriteString(zadStr("Zad Engine"));
    out.WriteString(zadStr(f.build));
    out.WriteByte(3);
    out.WriteByte(f.engineMinor);
    out.WriteString(zadStr("Corvath TQ"));
    out.WriteByte(1);
    out.WriteByte(4);
    out.WriteByte(f.thirdVersion);
    if (f.localPlayers >= 0) {
        out.WriteByte(uint8(f.localPlayers));
    }
    if (f.extraByte) {
        out.WriteByte(0);
    }
    return out;
}

zadPacketBuffer Payload(std::initializer_list<uint8> bytes)
{
    zadPacketBuffer out;
    for (const uint8 b : bytes) {
        out.WriteByte(b);
    }
    return out;
}

// A connect request from an address whose replies nobody reads, put on the wire directly.
void ForgeRequest(MemoryWire& wire, uint64 from, uint64 to, uint32 key)
{
    const zadPacketBuffer frame = zadNetworkLocal::Wrap(ConnectRequest(key, RequestFields()), kNetworkDefaultKey);
    MemoryDatagram datagram;
    datagram.from = from;
    datagram.to = to;
    datagram.bytes.assign(frame.Data(), frame.Data() + frame.Length());
    wire.Send(datagram);
}

// Ten thousand requests a second (167 a frame) from forged addresses 127.1.x.y, which read
// nothing; the wire's record of what it carried is let go.
void FloodFrame(MemoryWire& wire, uint64 to, uint32& forged)
{
    for (int32 r = 0; r < 167; ++r, ++forged) {
        const uint64 from =
            NetAddress_Make(127, 1, uint8(forged >> 8), uint8(forged), uint16(50000 + (forged >> 16) % 8));
        ForgeRequest(wire, from, to, 0x60000000u + forged);
    }
    wire.sent.clear();
}

// Whether a datagram is to a forged address (127.1.x.y).
bool ToForged(const MemoryDatagram& d)
{
    return NetAddress_Octet(d.to, 1) != 0;
}

// A command-data payload of (sequence, bytes) entries.
zadPacketBuffer CommandData(const std::vector<std::pair<int32, std::vector<uint8>>>& entries)
{
    zadPacketBuffer out;
    out.WriteByte(4);
    for (const auto& [sequence, bytes] : entries) {
        out.WriteUInt32(uint32(sequence));
        out.WriteVarInt(bytes.size());
        out.WriteBytes(bytes.data(), int32(bytes.size()));
    }
    return out;
}

// The sequences of every command-data entry in a payload.
std::vector<int32> Sequences(zadPacketBuffer& payload)
{
    std::vector<int32> out;
    payload.Seek(0);
    if (payload.ReadByte() != 4) {
        return out;
    }
    while (payload.Remaining() > 0 && !payload.Error()) {
        out.push_back(int32(payload.ReadUInt32()));
        payload.Skip(int32(payload.ReadVarInt()));
    }
    return out;
}

class NetworkSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
    }
    void TearDown() override { zadPlatform::cApp = m_pPreviousApp; }

    // The server hosting and one client connected to it.
    void Connect(NetworkPeer& server, NetworkPeer& client)
    {
        server.net.StartServer(0);
        ASSERT_EQ(server.net.GetState(), 4);
        ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
        for (int32 i = 0; i < 10 && client.net.GetState() != 5; ++i) {
            NetworkFrames({&server, &client}, 1);
        }
        ASSERT_EQ(client.net.GetState(), 5);
        // The client echoes the challenge that came with the accept; the server reads it next.
        const int32 node = client.net.GetOwnNodeIndex();
        for (int32 i = 0; i < 10 && !server.net.GetNode(node).m_bVerified; ++i) {
            NetworkFrames({&server, &client}, 1);
        }
        ASSERT_TRUE(server.net.GetNode(node).m_bVerified);
    }
    // A raw peer connected to the server under key.
    void ConnectRaw(NetworkPeer& server, RawPeer& raw, uint32 key)
    {
        raw.Send(ConnectRequest(key, RequestFields()), kNetworkDefaultKey, NetLoopback(server.net.GetPort()));
        server.Frame();
        zadPacketBuffer reply;
        ASSERT_TRUE(raw.Receive(reply, key));
        ASSERT_EQ(reply.ReadByte(), 1);
        // The pings after the accept are the challenge: their echoes show the server the address
        // is really the peer's.
        const std::vector<uint8> challenge = ChallengeBytes(raw, key);
        ASSERT_FALSE(challenge.empty());
        for (const uint8 byte : challenge) {
            raw.Send(Payload({3, byte}), key, NetLoopback(server.net.GetPort()));
        }
        server.Frame();
        const int32 node = server.net.FindNodeByAddress(raw.Address());
        ASSERT_GE(node, 1);
        ASSERT_TRUE(server.net.GetNode(node).m_bVerified);
    }
    // The sequence bytes of the pings waiting for the raw peer under key (other datagrams are
    // read and dropped).
    static std::vector<uint8> ChallengeBytes(RawPeer& raw, uint32 key)
    {
        std::vector<uint8> bytes;
        zadPacketBuffer reply;
        while (raw.Receive(reply, key)) {
            if (reply.ReadByte() == 3) {
                bytes.push_back(reply.ReadByte());
            }
        }
        return bytes;
    }

    // The client is accepted, player record 0 offered to it, while its echoes have not been read;
    // the host's game then takes that record for itself.
    static void AcceptThenTakeTheOfferedRecord(NetworkPeer& server, NetworkPeer& client)
    {
        for (int32 i = 0; i < 10 && client.net.GetState() != 5; ++i) {
            NetworkFrames({&client, &server}, 1);
        }
        ASSERT_EQ(client.net.GetState(), 5);
        ASSERT_NE(client.net.GetNodePlayers(client.net.GetOwnNodeIndex()), nullptr);
        ASSERT_EQ((*client.net.GetNodePlayers(client.net.GetOwnNodeIndex()))[0], 0);
        server.game.used[0] = true;
    }
    // The client, at clientAddress, has joined: the server knows its node by that address, the
    // node holds player 1 alone, and the server's commands run on the client.
    static void ExpectJoinedAsPlayerOne(NetworkPeer& server, NetworkPeer& client, uint64 clientAddress)
    {
        ASSERT_EQ(client.net.GetState(), 5);
        const int32 own = client.net.GetOwnNodeIndex();
        EXPECT_EQ(server.net.FindNodeByAddress(clientAddress), own);
        ASSERT_NE(client.net.GetNodePlayers(own), nullptr);
        ASSERT_EQ(client.net.GetNodePlayers(own)->Length(), 1u);
        EXPECT_EQ((*client.net.GetNodePlayers(own))[0], 1);
        server.Send({10});
        NetworkFrames({&server, &client}, 3);
        EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:10"}));
    }

    RecordingApp app;
    MemoryWire wire;
    MemoryTransport transport{wire};

private:
    zadPlatformApp* m_pPreviousApp = nullptr;
};

TEST_F(NetworkSession, ClientConnectsAndBothSidesKnowTheNode)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    EXPECT_TRUE(app.Contains("Server spawned on port 5029"));
    EXPECT_TRUE(app.Contains("Got new connect, node 1"));
    EXPECT_TRUE(app.Contains("Connected!"));
    EXPECT_TRUE(app.Contains("I am node 1"));
    EXPECT_EQ(client.net.GetOwnNodeIndex(), 1);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 0"}));
    EXPECT_EQ(server.messages.joins, (std::vector<std::string>{"1:1"}));
    EXPECT_TRUE(server.net.IsNodeActive(1));
    EXPECT_EQ(server.net.GetNode(1).m_dwKey, client.net.GetConnectionKey());
    ASSERT_NE(client.net.GetNodePlayers(1), nullptr);
    EXPECT_EQ((*client.net.GetNodePlayers(1))[0], 0);

    // Commands both ways arrive, in order.
    server.Send({10});
    server.Send({11});
    client.Send({20});
    NetworkFrames({&server, &client}, 3);
    EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:10", "0:11"}));
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:20"}));
}

// Two clients whose requests both wait for their echoes are offered different node records and
// player ids, and both join.
TEST_F(NetworkSession, TwoClientsWaitingAtOnceBothJoin)
{
    NetworkPeer server(transport);
    NetworkPeer first(transport);
    NetworkPeer second(transport);
    server.net.StartServer(0);
    ASSERT_TRUE(first.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    ASSERT_TRUE(second.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    // The first client's echoes are held back until the second has asked.
    bool holding = true;
    wire.script = [&](const MemoryDatagram& d) {
        return holding && NetAddress_Port(d.from) == 40000 && d.bytes.size() == 6 ? MemoryWire::kHold
                                                                                  : MemoryWire::kDeliver;
    };
    for (int32 i = 0; i < 90 && second.net.GetState() != 5; ++i) {
        NetworkFrames({&first, &second, &server}, 1);
    }
    ASSERT_EQ(first.net.GetState(), 5);
    ASSERT_EQ(second.net.GetState(), 5);
    EXPECT_NE(first.net.GetOwnNodeIndex(), second.net.GetOwnNodeIndex());
    holding = false;
    wire.ReleaseHeld();
    for (int32 i = 0; i < 10 && server.game.events.size() < 2; ++i) {
        NetworkFrames({&first, &second, &server}, 1);
    }
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1", "AddPlayer 0"}));
    EXPECT_EQ(server.messages.joins.size(), 2u);
    EXPECT_FALSE(app.Contains("its offer is taken"));
}

// A client whose offer was taken before its echoes came (here the player record, by the game) is
// offered what is free when they come, told by a new accept, and joins with it.
TEST_F(NetworkSession, AClientWhoseOfferWasTakenJoinsWithWhatIsFree)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    server.net.StartServer(0);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    bool holding = true;
    wire.script = [&](const MemoryDatagram& d) {
        return holding && NetAddress_Port(d.from) == 40000 && d.bytes.size() == 6 ? MemoryWire::kHold
                                                                                  : MemoryWire::kDeliver;
    };
    ASSERT_NO_FATAL_FAILURE(AcceptThenTakeTheOfferedRecord(server, client));
    holding = false;
    wire.ReleaseHeld();
    NetworkFrames({&server, &client}, 3);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
    EXPECT_TRUE(app.Contains("answered its challenge, but its offer was taken: it is node 1"));
    ExpectJoinedAsPlayerOne(server, client, NetLoopback(40000));
}

TEST_F(NetworkSession, SecondServerTakesTheNextPort)
{
    NetworkPeer first(transport);
    NetworkPeer second(transport);
    first.net.StartServer(0);
    second.net.StartServer(0);
    EXPECT_EQ(first.net.GetPort(), 5029);
    EXPECT_EQ(second.net.GetPort(), 5030);
    EXPECT_TRUE(app.Contains("Server spawned on port 5030"));
}

TEST_F(NetworkSession, RejectsInTheirOrder)
{
    struct RejectCase {
        const char* name;
        RequestFields fields;
        int32 freeRecords;
        bool banned;
        const char* reason;
        const char* detailStart;
    };
    RequestFields pelmorPlus;
    pelmorPlus.build = "Pelmorx";
    RequestFields thirdVersion;
    thirdVersion.thirdVersion = 2;
    RequestFields extra;
    extra.extraByte = true;
    RequestFields noCount;
    noCount.localPlayers = -1;
    RequestFields zero;
    zero.localPlayers = 0;
    RequestFields nine;
    nine.localPlayers = 9;
    RequestFields three;
    three.localPlayers = 3;
    RequestFields hash;
    hash.hash = "0123abcd";
    const std::vector<RejectCase> cases = {
        {"build name plus a character", pelmorPlus, 16, false, "Build mismatch",
         "Server Zad Engine (Pelmor) 3.6 Corvath TQ 1.4.1\nClient Zad Engine (Pelmorx) 3.6 Corvath TQ 1.4.1"},
        {"third version byte", thirdVersion, 16, false, "Build mismatch", "Server Zad Engine (Pelmor) 3.6"},
        {"one extra byte", extra, 16, false, "Bad header", "Client is incompatible, out of date or malformed"},
        {"no player count", noCount, 16, false, "Bad header", "Client is incompatible"},
        {"0 local players", zero, 16, false, "Bad header", "Client is incompatible"},
        {"9 local players, one more than a client has", nine, 16, false, "Bad header", "Client is incompatible"},
        {"3 against 2 free records", three, 2, false, "Server full", "Not enough slots for all players"},
        {"banned", RequestFields(), 16, true, "Banned", "You are banned from this server"},
        {"hash mismatch", hash, 16, false, "Game files mismatch!", "Server ZPF hash: \nNo additional mods"},
    };
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWire caseWire;
        MemoryTransport caseTransport(caseWire);
        NetworkPeer server(caseTransport);
        server.game.totalRecords = c.freeRecords;
        server.net.StartServer(0);
        if (c.banned) {
            server.net.BanAddress("127.0.0.1");
        }
        RawPeer raw(caseWire, 41000);
        raw.Send(ConnectRequest(0x1234, c.fields), kNetworkDefaultKey, NetLoopback(server.net.GetPort()));
        server.Frame();
        zadPacketBuffer reply;
        ASSERT_TRUE(raw.Receive(reply, 0x1234));
        EXPECT_EQ(reply.ReadByte(), 2);
        EXPECT_STREQ(reply.ReadString().c_str(), c.reason);
        const zadStr detail = reply.ReadString();
        EXPECT_EQ(std::string(detail.c_str()).rfind(c.detailStart, 0), 0u) << detail.c_str();
        EXPECT_FALSE(server.net.IsNodeActive(1));
        EXPECT_TRUE(server.game.events.empty());
    }
}

TEST_F(NetworkSession, NoNodeSlotLeft)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    std::vector<std::unique_ptr<RawPeer>> raws;
    for (int32 i = 0; i < 16; ++i) {
        raws.push_back(std::make_unique<RawPeer>(wire, uint16(41000 + i)));
        ConnectRaw(server, *raws.back(), 0x100 + i);
        // One new node a second from one address.
        for (int32 f = 0; f < 61; ++f) {
            server.Frame();
        }
        ASSERT_TRUE(server.net.IsNodeActive(i + 1)) << i;
    }
    // Every record is taken, but the game still has room: the node test refuses.
    server.game.totalRecords = 16;
    for (bool& used : server.game.used) {
        used = false;
    }
    RawPeer last(wire, 41100);
    last.Send(ConnectRequest(0x999, RequestFields()), kNetworkDefaultKey, NetLoopback(server.net.GetPort()));
    server.Frame();
    zadPacketBuffer reply;
    ASSERT_TRUE(last.Receive(reply, 0x999));
    EXPECT_EQ(reply.ReadByte(), 2);
    EXPECT_STREQ(reply.ReadString().c_str(), "Server full");
    EXPECT_STREQ(reply.ReadString().c_str(), "No node slots free");
    EXPECT_TRUE(app.Contains("Got new connect but no nodes free"));
}

// Requests that never answer the pings after their accept: the host's player and a request for
// 8 and then one for 7 would take every record, but they hold neither a node record nor a player
// record, and a real client that asks next is offered what the fewest requests wait for and
// joins when it answers. The request for 8 that answers late finds its offer taken.
TEST_F(NetworkSession, RequestsThatDoNotAnswerTheirChallengeTakeNoPlayerRecords)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    server.game.used[0] = true; // the host's own player
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    RawPeer eight(wire, 41000);
    RawPeer seven(wire, 41001);
    RequestFields eightPlayers;
    eightPlayers.localPlayers = 8;
    RequestFields sevenPlayers;
    sevenPlayers.localPlayers = 7;
    eight.Send(ConnectRequest(0x8888, eightPlayers), kNetworkDefaultKey, to);
    server.Frame();
    NetworkFrames({&server}, 61);
    seven.Send(ConnectRequest(0x7777, sevenPlayers), kNetworkDefaultKey, to);
    NetworkFrames({&server}, 61);

    // Both were accepted, each with its challenge, and nothing was taken.
    zadPacketBuffer reply;
    ASSERT_TRUE(eight.Receive(reply, 0x8888));
    ASSERT_EQ(reply.ReadByte(), 1);
    EXPECT_EQ(reply.ReadByte(), 1);
    ASSERT_EQ(reply.ReadByte(), 8);
    EXPECT_EQ(reply.ReadByte(), 1);
    const std::vector<uint8> challenge = ChallengeBytes(eight, 0x8888);
    ASSERT_GE(challenge.size(), 4u);
    ASSERT_TRUE(seven.Receive(reply, 0x7777));
    ASSERT_EQ(reply.ReadByte(), 1);
    EXPECT_EQ(reply.ReadByte(), 2);
    EXPECT_FALSE(server.net.IsNodeActive(1));
    EXPECT_FALSE(server.net.IsNodeActive(2));
    EXPECT_EQ(server.net.CountRequests(), 2);
    EXPECT_TRUE(server.game.events.empty());
    EXPECT_TRUE(server.messages.joins.empty());

    // The real client joins: offered node 3 and record 1 (every free record waits for one
    // request; the lowest then).
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    for (int32 i = 0; i < 10 && !server.game.Saw("AddPlayer"); ++i) {
        NetworkFrames({&server, &client}, 1);
    }
    EXPECT_EQ(client.net.GetState(), 5);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
    EXPECT_EQ(server.messages.joins, (std::vector<std::string>{"3:1"}));
    ASSERT_EQ(client.net.GetOwnNodeIndex(), 3);
    ASSERT_EQ(client.net.GetNodePlayers(3)->Length(), 1u);
    EXPECT_EQ((*client.net.GetNodePlayers(3))[0], 1);
    EXPECT_TRUE(app.Contains("Node 3 answered its challenge: 1 player(s) joined"));

    // The request for 8 answers now: one of its records is taken, and only seven are left (the
    // game took seven more meanwhile), so it is refused and told.
    for (int32 id = 2; id < 9; ++id) {
        server.game.used[id] = true;
    }
    for (int32 i = 0; i < 4; ++i) {
        eight.Send(Payload({3, challenge[size_t(i)]}), 0x8888, to);
    }
    server.Frame();
    EXPECT_FALSE(server.net.IsNodeActive(1));
    EXPECT_TRUE(app.Contains("answered its challenge, but its offer is taken"));
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
    bool told = false;
    while (eight.Receive(reply, 0x8888)) {
        told = told || (reply.ReadByte() == 2 && std::string(reply.ReadString().c_str()) == "Server full");
    }
    EXPECT_TRUE(told);

    // The request for 7 never answers: it is forgotten and takes nobody with it.
    NetworkFrames({&server, &client}, 1300);
    EXPECT_EQ(server.net.CountRequests(), 0);
    EXPECT_FALSE(server.net.IsNodeActive(2));
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
    EXPECT_EQ(server.game.FreeRecords(), 7);
    EXPECT_EQ(client.net.GetState(), 5);
}

// Every challenge byte must come back, each as it was sent (in any order, a repeat does no
// harm); other datagrams under the key do not stand for them, and one wrong byte ends the
// request.
TEST_F(NetworkSession, TheChallengeMustBeEchoedExactly)
{
    struct EchoCase {
        const char* name;
        // Indices of the challenge bytes echoed in turn; -1: a wrong byte.
        std::vector<int32> echoes;
        bool admitted;
        bool stillWaiting;
    };
    const std::vector<EchoCase> cases = {
        {"all four in order", {0, 1, 2, 3}, true, false},
        {"all four in another order", {3, 1, 0, 2}, true, false},
        {"three of four", {0, 1, 2}, false, true},
        {"one byte four times", {0, 0, 0, 0}, false, true},
        {"a repeat before the rest", {0, 0, 1, 2, 3}, true, false},
        {"a wrong byte first", {-1, 0, 1, 2, 3}, false, false},
        {"a wrong byte last", {0, 1, 2, -1, 3}, false, false},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWire caseWire;
        MemoryTransport caseTransport(caseWire);
        NetworkPeer server(caseTransport);
        server.net.StartServer(0);
        const uint64 to = NetLoopback(server.net.GetPort());
        RawPeer raw(caseWire, 41000);
        raw.Send(ConnectRequest(0x4444, RequestFields()), kNetworkDefaultKey, to);
        server.Frame();
        const std::vector<uint8> challenge = ChallengeBytes(raw, 0x4444);
        ASSERT_EQ(challenge.size(), 4u);
        // Other datagrams under the key do not stand for the answer, and their blocks do not run.
        raw.Send(Payload({9, 0, 0, 0, 0}), 0x4444, to);
        raw.Send(CommandData({{1, {5}}}), 0x4444, to);
        raw.Send(Payload({3, challenge[0], 0}), 0x4444, to);
        server.Frame();
        ASSERT_NE(server.net.FindRequest(raw.Address()), nullptr);
        EXPECT_EQ(server.net.FindRequest(raw.Address())->m_echoed, 0);
        // A byte none of the four is (they may repeat, so the first such one).
        uint8 wrong = 0;
        while (std::find(challenge.begin(), challenge.end(), wrong) != challenge.end()) {
            ++wrong;
        }
        for (const int32 i : c.echoes) {
            raw.Send(Payload({3, i < 0 ? wrong : challenge[size_t(i)]}), 0x4444, to);
        }
        server.Frame();
        EXPECT_EQ(server.net.IsNodeActive(1), c.admitted);
        EXPECT_EQ(server.game.events,
                  c.admitted ? std::vector<std::string>{"AddPlayer 0"} : std::vector<std::string>{});
        EXPECT_EQ(server.messages.joins, c.admitted ? std::vector<std::string>{"1:1"} : std::vector<std::string>{});
        EXPECT_EQ(server.net.FindRequest(raw.Address()) != nullptr, c.stillWaiting);
        // A request a wrong byte ended keeps its entry taken (each guess costs an entry) until it
        // may be replaced or has waited its time.
        EXPECT_EQ(server.net.CountRequests(), c.admitted ? 0 : 1);
        NetworkFrames({&server}, 370);
        EXPECT_EQ(server.net.CountRequests(), 0);
        EXPECT_TRUE(server.messages.runs.empty());
    }
}

// Requests from a flood of other addresses that never answer hold no record and push no real
// client out: one that answers half a second later, through twenty a frame, joins as node 1 (and
// the flood, two seconds of it, takes nothing).
TEST_F(NetworkSession, AFloodOfUnansweredRequestsPushesNoRealClientOut)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    RawPeer real(wire, 41000);
    real.Send(ConnectRequest(0x999, RequestFields()), kNetworkDefaultKey, to);
    server.Frame();
    const std::vector<uint8> challenge = ChallengeBytes(real, 0x999);
    ASSERT_FALSE(challenge.empty());
    uint32 forged = 0;
    for (int32 f = 0; f < 120; ++f) {
        for (int32 r = 0; r < 20; ++r, ++forged) {
            // 127.1.x.y, one address each, whose replies nobody reads.
            const uint64 from = NetAddress_Make(127, 1, uint8(forged >> 8), uint8(forged), uint16(50000 + forged % 8));
            const zadPacketBuffer frame =
                zadNetworkLocal::Wrap(ConnectRequest(0x5000 + forged, RequestFields()), kNetworkDefaultKey);
            MemoryDatagram datagram;
            datagram.from = from;
            datagram.to = to;
            datagram.bytes.assign(frame.Data(), frame.Data() + frame.Length());
            wire.Send(datagram);
        }
        if (f == 30) {
            for (const uint8 byte : challenge) {
                real.Send(Payload({3, byte}), 0x999, to);
            }
        }
        server.Frame();
        for (int32 n = f >= 30 ? 2 : 1; n < zadNetworkLocal::kNodeCount; ++n) {
            ASSERT_FALSE(server.net.IsNodeActive(n)) << "frame " << f;
        }
    }
    EXPECT_FALSE(app.Contains("Got new connect but no nodes free"));
    EXPECT_GT(server.net.CountRequests(), 2000);
    EXPECT_EQ(server.net.FindNodeByAddress(real.Address()), 1);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 0"}));
    EXPECT_EQ(server.messages.joins, (std::vector<std::string>{"1:1"}));
}

// A minute of forged requests, four a frame from addresses of their own, every other one followed
// by a wrong guess of its challenge and one a frame malformed: the server's log takes a few of
// their lines and a summary every twenty seconds, whose counts add up to what came.
TEST_F(NetworkSession, AFloodOfRequestsIsSummedUpInAFewLines)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    const auto forge = [&](uint64 from, const zadPacketBuffer& payload, uint32 key) {
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
        MemoryDatagram datagram;
        datagram.from = from;
        datagram.to = to;
        datagram.bytes.assign(frame.Data(), frame.Data() + frame.Length());
        wire.Send(datagram);
    };
    const auto address = [](uint32 n) {
        return NetAddress_Make(127, uint8(1 + (n >> 16)), uint8(n >> 8), uint8(n), 50000);
    };
    RequestFields malformed;
    malformed.localPlayers = 0;
    // What the server sends them is never read.
    wire.script = [](const MemoryDatagram& d) {
        return NetAddress_Port(d.to) == 50000 ? MemoryWire::kDrop : MemoryWire::kDeliver;
    };
    uint32 forged = 0;
    int32 requests = 0;
    int32 malformedRequests = 0;
    for (int32 f = 0; f < 3610; ++f) {
        if (f < 3590) {
            // The guesses of the last frame's requests, which the server has answered.
            for (uint32 n = forged - (f > 0 ? 4 : 0); n < forged; n += 2) {
                forge(address(n), Payload({3, uint8(n * 37)}), 0x6000 + n);
            }
            for (int32 r = 0; r < 4; ++r, ++forged, ++requests) {
                forge(address(forged), ConnectRequest(0x6000 + forged, RequestFields()), kNetworkDefaultKey);
            }
            forge(NetAddress_Make(127, 9, uint8(f >> 8), uint8(f), 50000), ConnectRequest(0x9000 + f, malformed),
                  kNetworkDefaultKey);
            ++requests;
            ++malformedRequests;
        }
        server.Frame();
    }

    std::vector<std::string> lines;
    std::vector<std::vector<int32>> summaries;
    for (size_t at = 0; at < app.log.size();) {
        const size_t end = std::min(app.log.find('\n', at), app.log.size());
        lines.push_back(app.log.substr(at, end - at));
        std::vector<int32> c(6, -1);
        if (std::sscanf(lines.back().c_str(),
                        "Connect requests in the last 20 s: %d received, %d offered a node, %d refused, %d answered "
                        "wrongly, %d unanswered (%d lines about them left out)",
                        &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) == 6) {
            summaries.push_back(c);
        }
        at = end + 1;
    }
    ASSERT_EQ(summaries.size(), 3u) << app.log.substr(0, 4000);
    // "Server spawned", at most twenty lines about requests a summary, and the summaries.
    EXPECT_LE(lines.size(), 1u + 3u * 21u) << app.log.substr(0, 4000);
    std::vector<int32> total(6, 0);
    for (const std::vector<int32>& c : summaries) {
        for (size_t i = 0; i < c.size(); ++i) {
            total[i] += c[i];
        }
    }
    EXPECT_EQ(total[0], requests);
    EXPECT_GT(total[1], 0);
    EXPECT_EQ(total[2], malformedRequests);
    EXPECT_GT(total[3], 1000);
    EXPECT_GT(total[4], 1000);
    EXPECT_GT(total[5], 5000);
    EXPECT_FALSE(server.game.Saw("AddPlayer"));
}

// Under a flood that keeps the request table full, a request one of whose challenge bytes came
// back keeps its entry for its lifetime: its other pings go out again each second, and when
// their echoes come, three seconds on, it joins. One that answered nothing loses its entry once
// its second is up.
TEST_F(NetworkSession, AnEntryWhoseBytesBeganToComeBackKeepsItsPlace)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    wire.script = [](const MemoryDatagram& d) { return ToForged(d) ? MemoryWire::kDrop : MemoryWire::kDeliver; };
    RawPeer answering(wire, 41000);
    RawPeer silent(wire, 41001);
    answering.Send(ConnectRequest(0xA1, RequestFields()), kNetworkDefaultKey, to);
    silent.Send(ConnectRequest(0xB1, RequestFields()), kNetworkDefaultKey, to);
    server.Frame();
    const std::vector<uint8> challenge = ChallengeBytes(answering, 0xA1);
    ASSERT_EQ(challenge.size(), 4u);
    // One echo gets through; the other three are lost.
    answering.Send(Payload({3, challenge[0]}), 0xA1, to);
    uint32 forged = 0;
    for (int32 f = 0; f < 180; ++f) {
        FloodFrame(wire, to, forged);
        server.Frame();
    }
    EXPECT_GT(server.net.CountRequests(), 7000);
    EXPECT_EQ(server.net.FindRequest(silent.Address()), nullptr);
    ASSERT_NE(server.net.FindRequest(answering.Address()), nullptr);
    // The pings sent again are the three that did not come back.
    const std::vector<uint8> again = ChallengeBytes(answering, 0xA1);
    for (size_t i = 1; i < challenge.size(); ++i) {
        EXPECT_NE(std::find(again.begin(), again.end(), challenge[i]), again.end()) << i;
        answering.Send(Payload({3, challenge[i]}), 0xA1, to);
    }
    FloodFrame(wire, to, forged);
    server.Frame();
    EXPECT_GE(server.net.FindNodeByAddress(answering.Address()), 1);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 0"}));
}

// Ten thousand requests a second from forged addresses keep the request table full while twelve
// clients join over a link that loses one datagram in ten each way: a lost accept, ping or echo
// costs a client a second or two, not its place, and every one joins (nothing else does).
TEST_F(NetworkSession, ClientsOnALossyLinkJoinThroughAFlood)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    std::mt19937 loss(1226);
    wire.script = [&](const MemoryDatagram& d) {
        if (ToForged(d)) {
            return MemoryWire::kDrop;
        }
        if (NetAddress_Octet(d.from, 1) != 0) {
            return MemoryWire::kDeliver;
        }
        return loss() % 10 == 0 ? MemoryWire::kDrop : MemoryWire::kDeliver;
    };
    uint32 forged = 0;
    for (int32 f = 0; f < 120; ++f) {
        FloodFrame(wire, to, forged);
        server.Frame();
    }
    EXPECT_GT(server.net.CountRequests(), 7000);
    constexpr int32 kClients = 12;
    std::vector<std::unique_ptr<NetworkPeer>> clients;
    for (int32 i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<NetworkPeer>(transport));
        ASSERT_TRUE(clients.back()->net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    }
    const auto joined = [&] {
        int32 n = 0;
        for (const auto& client : clients) {
            const int32 node = server.net.FindNodeByAddress(NetLoopback(client->net.GetSocketPort()));
            n += client->net.GetState() == 5 && node >= 1 && node == client->net.GetOwnNodeIndex() &&
                         server.net.GetNode(node).m_bVerified
                     ? 1
                     : 0;
        }
        return n;
    };
    int32 frames = 0;
    for (; frames < 1500 && joined() < kClients; ++frames) {
        FloodFrame(wire, to, forged);
        server.Frame();
        for (const auto& client : clients) {
            client->Frame();
        }
    }
    EXPECT_EQ(joined(), kClients) << "after " << frames << " frames";
    EXPECT_LT(frames, 1200);
    EXPECT_EQ(server.game.FreeRecords(), 16 - kClients);
    EXPECT_FALSE(app.Contains("Server timed out"));
}

// A client whose echoes are all lost for seven seconds outlives its request on the server (which
// waits six for them). Hearing nothing more after the accept, it asks again each second; once
// its echoes get through it joins with what the new accept offers: here another player record,
// the first having been taken meanwhile.
TEST_F(NetworkSession, AWaitingClientThatHearsNothingAsksAgain)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    server.net.StartServer(0);
    const uint16 serverPort = server.net.GetPort();
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", serverPort));
    bool blind = true;
    // An echo is a frame of six bytes (the CRC, type 3 and the byte).
    wire.script = [&](const MemoryDatagram& d) {
        return blind && NetAddress_Port(d.to) == serverPort && d.bytes.size() == 6 ? MemoryWire::kDrop
                                                                                   : MemoryWire::kDeliver;
    };
    ASSERT_NO_FATAL_FAILURE(AcceptThenTakeTheOfferedRecord(server, client));
    NetworkFrames({&client, &server}, 420);
    EXPECT_EQ(client.net.GetState(), 5);
    EXPECT_FALSE(server.game.Saw("AddPlayer"));
    blind = false;
    int32 frames = 0;
    for (; frames < 300 && !server.game.Saw("AddPlayer"); ++frames) {
        NetworkFrames({&client, &server}, 1);
    }
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
    EXPECT_LE(frames, 120);
    ExpectJoinedAsPlayerOne(server, client, NetLoopback(client.net.GetSocketPort()));
}

// Requests from many ports of one address are each answered, but the address holds at most
// kRequestsPerAddress entries of the table: each new one takes the place of the address's own
// oldest that has not begun to answer. One that has keeps its place and joins; another address's
// entry is not touched.
TEST_F(NetworkSession, AnAddressHoldsABoundedShareOfTheTable)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    const int32 bound = zadNetworkLocal::kRequestsPerAddress;
    const uint64 other = NetAddress_Make(127, 0, 0, 2, 43000);
    ForgeRequest(wire, other, to, 0x22220000);
    RawPeer answering(wire, 41000);
    answering.Send(ConnectRequest(0x11110000, RequestFields()), kNetworkDefaultKey, to);
    server.Frame();
    const std::vector<uint8> challenge = ChallengeBytes(answering, 0x11110000);
    ASSERT_EQ(challenge.size(), 4u);
    answering.Send(Payload({3, challenge[0]}), 0x11110000, to);
    server.Frame();

    std::vector<std::unique_ptr<RawPeer>> ports;
    for (int32 i = 0; i < 3 * bound; ++i) {
        ports.push_back(std::make_unique<RawPeer>(wire, uint16(42000 + i)));
        ports.back()->Send(ConnectRequest(0x30000000u + uint32(i), RequestFields()), kNetworkDefaultKey, to);
    }
    server.Frame();
    for (int32 i = 0; i < 3 * bound; ++i) {
        zadPacketBuffer reply;
        ASSERT_TRUE(ports[size_t(i)]->Receive(reply, 0x30000000u + uint32(i))) << i;
        EXPECT_EQ(reply.ReadByte(), 1) << i;
        EXPECT_EQ(server.net.FindRequest(ports[size_t(i)]->Address()) != nullptr, i >= 2 * bound + 1) << i;
    }
    EXPECT_EQ(server.net.CountRequests(), bound + 1);
    EXPECT_NE(server.net.FindRequest(other), nullptr);
    ASSERT_NE(server.net.FindRequest(answering.Address()), nullptr);

    for (size_t i = 1; i < challenge.size(); ++i) {
        answering.Send(Payload({3, challenge[i]}), 0x11110000, to);
    }
    server.Frame();
    EXPECT_GE(server.net.FindNodeByAddress(answering.Address()), 1);
    // (127.0.0.2 asked first: it was offered player record 0.)
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 1"}));
}

TEST_F(NetworkSession, LostAcceptIsSentAgainWithoutASecondNode)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    server.net.StartServer(0);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    const uint16 clientPort = 40000;
    int32 fromServer = 0;
    wire.script = [&](const MemoryDatagram& d) {
        const bool toClient = NetAddress_Port(d.to) == clientPort;
        return toClient && fromServer++ == 0 ? MemoryWire::kDrop : MemoryWire::kDeliver;
    };
    for (int32 i = 0; i < 70 && !server.game.Saw("AddPlayer"); ++i) {
        NetworkFrames({&server, &client}, 1);
    }
    EXPECT_EQ(client.net.GetState(), 5);
    // Two requests and the echoes of the four challenge bytes.
    EXPECT_EQ(wire.CountSent(clientPort, server.net.GetPort()), 6);
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 0"}));
    EXPECT_FALSE(server.net.IsNodeActive(2));
}

TEST_F(NetworkSession, SilentServerGetsTwentyRequests)
{
    NetworkPeer client(transport);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", 5029));
    int32 frames = 0;
    while (client.net.GetState() == 2 && frames < 2000) {
        client.Frame();
        ++frames;
    }
    EXPECT_EQ(client.net.GetState(), 0);
    EXPECT_EQ(wire.CountSent(40000, 5029), 20);
    EXPECT_GE(frames, 1200);
    EXPECT_LE(frames, 1201);
    EXPECT_TRUE(app.Contains("Failed to connect (Timeout at 20 seconds)"));
    EXPECT_EQ(client.menus.notices,
              (std::vector<std::string>{"CloseAll", "Failed to connect|No response from server"}));
}

TEST_F(NetworkSession, RejectEndsTheAttemptWithThePeerTextCleaned)
{
    NetworkPeer client(transport);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", 5029));
    client.Frame();
    RawPeer fakeServer(wire, 5029);
    zadPacketBuffer request;
    ASSERT_TRUE(fakeServer.Receive(request, kNetworkDefaultKey));
    request.ReadByte();
    const uint32 key = request.ReadUInt32();
    zadPacketBuffer reject;
    reject.WriteByte(2);
    reject.WriteString(zadStr("Bad %s\x1b[2J"));
    reject.WriteString(zadStr("line one\nline two"));
    fakeServer.Send(reject, key, NetLoopback(40000));
    client.Frame();
    EXPECT_EQ(client.net.GetState(), 0);
    EXPECT_TRUE(app.Contains("Failed to connect: Bad %s?[2J : line one\nline two")) << app.log;
}

TEST_F(NetworkSession, ClientTakesDatagramsOnlyFromItsServer)
{
    NetworkPeer client(transport);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", 5029));
    client.Frame();
    RawPeer fakeServer(wire, 5029);
    zadPacketBuffer request;
    ASSERT_TRUE(fakeServer.Receive(request, kNetworkDefaultKey));
    request.ReadByte();
    const uint32 key = request.ReadUInt32();
    // An accept with the right key from another port is not taken.
    RawPeer stranger(wire, 6000);
    stranger.Send(Payload({1, 1, 1, 0}), key, NetLoopback(40000));
    client.Frame();
    EXPECT_EQ(client.net.GetState(), 2);
    // Accepts with fields out of range are refused.
    for (const zadPacketBuffer& bad :
         {Payload({1, 0, 1, 0}), Payload({1, 17, 1, 0}), Payload({1, 1, 9}), Payload({1, 1, 1, 16})}) {
        fakeServer.Send(bad, key, NetLoopback(40000));
        client.Frame();
        EXPECT_EQ(client.net.GetState(), 2);
    }
    // An accept cut short gives 0 for the missing ids.
    fakeServer.Send(Payload({1, 3, 2, 7}), key, NetLoopback(40000));
    client.Frame();
    ASSERT_EQ(client.net.GetState(), 5);
    const zadArray<int32>& own = *client.net.GetNodePlayers(3);
    ASSERT_EQ(own.Length(), 2u);
    EXPECT_EQ(own[0], 7);
    EXPECT_EQ(own[1], 0);
}

TEST_F(NetworkSession, BlocksRunInOrderOnceEach)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0xABCD);
    const uint64 to = NetLoopback(server.net.GetPort());
    raw.Send(CommandData({{1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}}), 0xABCD, to);
    server.Frame();
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4"}));
    server.messages.runs.clear();

    // Block 6 before 5: nothing runs until 5 is there, then both in one tic.
    raw.Send(CommandData({{6, {6}}}), 0xABCD, to);
    server.Frame();
    EXPECT_TRUE(server.messages.runs.empty());
    raw.Send(CommandData({{5, {5}}}), 0xABCD, to);
    server.net.Update();
    server.net.RunReceivedCommands();
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:5", "1:6"}));
    server.net.Flush();

    // A block received twice runs once.
    raw.Send(CommandData({{7, {7}}}), 0xABCD, to);
    raw.Send(CommandData({{7, {7}}, {6, {6}}}), 0xABCD, to);
    server.Frame();
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:5", "1:6", "1:7"}));

    // The acknowledgments name the last block run.
    zadPacketBuffer reply;
    int32 lastAck = 0;
    while (raw.Receive(reply, 0xABCD)) {
        if (reply.ReadByte() == 9) {
            lastAck = int32(reply.ReadUInt32());
        }
    }
    EXPECT_EQ(lastAck, 7);
}

TEST_F(NetworkSession, HostileCommandDataDropsTheNode)
{
    struct HostileCase {
        const char* name;
        zadPacketBuffer payload;
        const char* reason;
    };
    zadPacketBuffer longLength;
    longLength.WriteByte(4);
    longLength.WriteUInt32(1);
    longLength.WriteVarInt(0xFFFFFFFF00000002ull); // negative or huge as a narrower number
    longLength.WriteByte(1);
    longLength.WriteByte(2);
    zadPacketBuffer cut;
    cut.WriteByte(4);
    cut.WriteUInt32(1);
    cut.WriteVarInt(10);
    cut.WriteByte(1);
    const std::vector<HostileCase> cases = {
        {"length beyond the datagram", longLength, "Malformed packet"},
        {"length past the end", cut, "Malformed packet"},
        {"sequence 1025 blocks ahead", CommandData({{1025, {1}}}), "Node going too fast"},
        {"sequence cut", Payload({4, 0, 0}), "Malformed packet"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWire caseWire;
        MemoryTransport caseTransport(caseWire);
        NetworkPeer server(caseTransport);
        server.net.StartServer(0);
        RawPeer raw(caseWire, 41000);
        ConnectRaw(server, raw, 0x77);
        raw.Send(c.payload, 0x77, NetLoopback(server.net.GetPort()));
        server.Frame();
        EXPECT_FALSE(server.net.IsNodeActive(1));
        EXPECT_TRUE(server.game.Saw(std::string("RemovePlayer 0 ") + c.reason));
        EXPECT_TRUE(server.messages.runs.empty());
        EXPECT_TRUE(app.Contains(std::string("Dropped node 1: ") + c.reason));
        // The peer is told, with the reason, by leave datagrams under its key.
        int32 leaves = 0;
        zadPacketBuffer told;
        while (raw.Receive(told, 0x77)) {
            if (told.ReadByte() == 2) {
                ++leaves;
                EXPECT_EQ(std::string(told.ReadString().c_str()).rfind(c.reason, 0), 0u);
                EXPECT_FALSE(told.Error());
            }
        }
        EXPECT_EQ(leaves, 8);
    }
}

TEST_F(NetworkSession, AcknowledgmentAboveCurrentWarnsOnceASecond)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0x55);
    for (int32 i = 0; i < 30; ++i) {
        raw.Send(Payload({9, 0, 0, 0, 50}), 0x55, NetLoopback(server.net.GetPort()));
        server.Frame();
    }
    int32 warnings = 0;
    for (const std::string& e : server.game.events) {
        warnings += e == "Warning Illegal acknowledgment recieved (recv 50, have 1)\n" ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(server.net.GetNode(1).m_iAcked, 0);
}

TEST_F(NetworkSession, StateChangePausesCommandsUntilItHappened)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0x66);
    raw.Send(CommandData({{1, {1, 0xEE, 2}}, {2, {3}}}), 0x66, NetLoopback(server.net.GetPort()));
    server.Frame();
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:1", "1:state"}));
    EXPECT_EQ(server.net.GetNode(1).m_iReceivedThrough, 0);
    server.Frame(); // still pending: nothing runs
    EXPECT_EQ(server.messages.runs.size(), 2u);
    server.game.m_pendingGameState = 0; // the change happened
    server.Frame();
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:1", "1:state", "1:2", "1:3"}));
    EXPECT_EQ(server.net.GetNode(1).m_iReceivedThrough, 2);
}

TEST_F(NetworkSession, DeliveryUnderLossDuplicationAndReordering)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    int32 n = 0;
    wire.script = [&](const MemoryDatagram&) {
        switch (n++ % 5) {
        case 0:
            return MemoryWire::kDrop;
        case 1:
            return MemoryWire::kDuplicate;
        case 2:
            return MemoryWire::kHold;
        default:
            return MemoryWire::kDeliver;
        }
    };
    std::vector<std::string> expected;
    for (int32 i = 0; i < 40; ++i) {
        server.Send({uint8(i)});
        expected.push_back("0:" + std::to_string(i));
        NetworkFrames({&server, &client}, 1);
        if (i % 3 == 2) {
            wire.ReleaseHeld();
        }
    }
    wire.script = nullptr;
    wire.ReleaseHeld();
    NetworkFrames({&server, &client}, 60);
    EXPECT_EQ(client.messages.runs, expected);
    EXPECT_EQ(server.net.GetNode(1).m_iAcked, server.net.GetNode(1).m_iCurrent - 1);
}

TEST_F(NetworkSession, UnacknowledgedBlocksGoOutEveryTwentyOneFrames)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    const uint32 key = client.net.GetConnectionKey();
    // Nothing reaches the client from now on; watch the server's command data.
    std::vector<int32> frames;
    int32 frame = 0;
    wire.script = [&](const MemoryDatagram& d) {
        if (NetAddress_Port(d.to) == 40000) {
            zadPacketBuffer payload(1200);
            payload.SetData(d.bytes.data(), int32(d.bytes.size()));
            if (zadNetworkLocal::Unwrap(payload, key) && payload.PeekByte() == 4) {
                frames.push_back(frame);
            }
            return MemoryWire::kDrop;
        }
        return MemoryWire::kDeliver;
    };
    server.Send({1});
    for (frame = 0; frame < 100; ++frame) {
        server.Frame();
    }
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0], 0);
    for (size_t i = 2; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i] - frames[i - 1], 21) << i;
    }
}

TEST_F(NetworkSession, ResendQueueBoundsExtraDatagrams)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0x4242);
    std::vector<uint8> big(1180);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = uint8(i * 131 + (i >> 3) * 7); // does not compress
    }
    zadPacketBuffer message;
    // Three blocks, each a full datagram, sent and never acknowledged.
    for (int32 i = 0; i < 3; ++i) {
        message.Clear();
        message.WriteBytes(big.data(), int32(big.size()));
        server.net.SendCommand(message);
        server.Frame();
    }
    zadPacketBuffer reply;
    while (raw.Receive(reply, 0x4242)) {
    }
    // Run to the frame before the next resend of everything, then queue a fourth block.
    std::vector<std::vector<int32>> datagrams;
    for (int32 f = 0; f < 40 && datagrams.size() < 2; ++f) {
        if (server.net.GetNode(1).m_resendTimer + double(zadNetworkLocal::kStep) > 0.35) {
            message.Clear();
            message.WriteBytes(big.data(), 600);
            server.net.SendCommand(message);
            server.Frame();
            while (raw.Receive(reply, 0x4242)) {
                if (reply.PeekByte() == 4) {
                    datagrams.push_back(Sequences(reply));
                }
            }
            break;
        }
        server.Frame();
        while (raw.Receive(reply, 0x4242)) {
        }
    }
    EXPECT_EQ(datagrams, (std::vector<std::vector<int32>>{{1}, {2}, {4}}));
}

TEST_F(NetworkSession, FourEchoesAverageToThePing)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0x31);
    // Echo each ping after 3, 3, 3 and 27 frames of the server's ping timer.
    const int32 delays[] = {3, 3, 3, 27};
    int32 echoes = 0;
    for (int32 f = 0; f < 1000 && echoes < 4; ++f) {
        server.Frame();
        zadPacketBuffer reply;
        while (raw.Receive(reply, 0x31)) {
            if (reply.ReadByte() != 3) {
                continue;
            }
            const uint8 sequence = reply.ReadByte();
            for (int32 w = 0; w < delays[echoes]; ++w) {
                server.Frame();
            }
            raw.Send(Payload({3, sequence}), 0x31, NetLoopback(server.net.GetPort()));
            ++echoes;
        }
    }
    server.Frame();
    ASSERT_EQ(echoes, 4);
    EXPECT_EQ(server.net.GetNode(1).m_ping, 150);
    EXPECT_EQ(server.net.GetPlayerPing(0), 150);
}

// A node that no longer receives the server is not kept by what anyone can send from its
// address: command data, player updates, an acknowledgment that advances nothing and a guessed
// echo every ten seconds. It times out as a silent one does.
TEST_F(NetworkSession, ABlindNodeIsNotKeptAlive)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    const uint64 to = NetLoopback(server.net.GetPort());
    RawPeer raw(wire, 41000);
    ConnectRaw(server, raw, 0x61);
    int32 frames = 0;
    for (; frames < 3600 && server.net.IsNodeActive(1); ++frames) {
        if (frames % 600 == 300) {
            const zadNetworkNode& node = server.net.GetNode(1);
            uint8 guess = 0;
            while (guess == node.m_pingSequence || guess == node.m_previousPingSequence) {
                ++guess;
            }
            raw.Send(Payload({3, guess}), 0x61, to);
            raw.Send(CommandData({{1 + frames / 600, {5}}}), 0x61, to);
            raw.Send(Payload({7, 0, 0, 0, 1}), 0x61, to);
            raw.Send(Payload({9, 0, 0, 0, 0}), 0x61, to);
        }
        server.Frame();
        zadPacketBuffer ignored;
        while (raw.Receive(ignored, 0x61)) {
        }
    }
    EXPECT_FALSE(server.net.IsNodeActive(1));
    EXPECT_TRUE(server.game.Saw("RemovePlayer 0 Ping timeout"));
    EXPECT_NEAR(frames, 1201, 2);
}

// What an echo of a node's ping does to its time-out: only the byte of the latest ping resets it;
// a wrong byte spends that ping, a late echo of the ping before does not.
TEST_F(NetworkSession, OnlyTheLatestPingsByteKeepsANode)
{
    struct EchoCase {
        const char* name;
        std::vector<const char*> echoes; // "latest", "previous" or "wrong"
        bool kept;
    };
    const std::vector<EchoCase> cases = {
        {"the latest byte", {"latest"}, true},
        {"the byte before, then the latest", {"previous", "latest"}, true},
        {"a wrong byte, then the latest", {"wrong", "latest"}, false},
        {"the byte before only", {"previous"}, false},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryWire caseWire;
        MemoryTransport caseTransport(caseWire);
        NetworkPeer server(caseTransport);
        server.net.StartServer(0);
        const uint64 to = NetLoopback(server.net.GetPort());
        RawPeer raw(caseWire, 41000);
        ConnectRaw(server, raw, 0x62);
        // Two pings, each echoed at once; the third is the one the case answers.
        std::vector<uint8> pings;
        for (int32 f = 0; f < 600 && pings.size() < 3; ++f) {
            server.Frame();
            zadPacketBuffer reply;
            while (raw.Receive(reply, 0x62)) {
                if (reply.ReadByte() == 3) {
                    pings.push_back(reply.ReadByte());
                    if (pings.size() < 3) {
                        raw.Send(Payload({3, pings.back()}), 0x62, to);
                    }
                }
            }
        }
        ASSERT_EQ(pings.size(), 3u);
        NetworkFrames({&server}, 60);
        const uint8 latest = pings[2];
        const uint8 previous = pings[1];
        ASSERT_NE(latest, previous);
        uint8 wrong = 0;
        while (wrong == latest || wrong == previous) {
            ++wrong;
        }
        for (const char* echo : c.echoes) {
            const std::string which(echo);
            raw.Send(Payload({3, which == "latest" ? latest : (which == "previous" ? previous : wrong)}), 0x62, to);
        }
        server.Frame();
        EXPECT_EQ(server.net.GetNode(1).m_fTimeout < 0.5f, c.kept) << server.net.GetNode(1).m_fTimeout;
    }
}

// A client whose echo comes while the host's game changes state is held: its node is pinged and
// kept, but its player joins, and the game reaches it, only once the game is in a level again.
TEST_F(NetworkSession, AnAnswerDuringAStateChangeWaitsForTheLevel)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    server.net.StartServer(0);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    client.Frame();
    server.Frame();
    ASSERT_NE(server.net.FindRequest(NetLoopback(40000)), nullptr);
    // The level ends before the client's echo arrives.
    server.game.inLevelOrTitle = false;
    NetworkFrames({&client, &server}, 2);
    ASSERT_EQ(client.net.GetState(), 5);
    ASSERT_TRUE(server.net.IsNodeActive(1));
    EXPECT_FALSE(server.net.GetNode(1).m_bVerified);
    EXPECT_TRUE(app.Contains("Node 1 answered its challenge: its players join when the game allows"));
    server.Send({10});
    // Longer than a node's time-out: the held node answers its pings and stays.
    NetworkFrames({&server, &client}, 1500);
    EXPECT_TRUE(server.net.IsNodeActive(1));
    EXPECT_EQ(client.net.GetState(), 5);
    EXPECT_TRUE(server.game.events.empty());
    EXPECT_TRUE(server.messages.joins.empty());
    EXPECT_TRUE(client.messages.runs.empty());

    server.game.inLevelOrTitle = true;
    server.Frame();
    EXPECT_EQ(server.game.events, (std::vector<std::string>{"AddPlayer 0"}));
    EXPECT_EQ(server.messages.joins, (std::vector<std::string>{"1:1"}));
    server.Send({11});
    NetworkFrames({&server, &client}, 3);
    EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:11"}));
}

TEST_F(NetworkSession, SilentPeersTimeOutOnBothSides)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    wire.script = [](const MemoryDatagram&) { return MemoryWire::kDrop; };
    int32 serverFrames = 0;
    while (server.net.IsNodeActive(1) && serverFrames < 2000) {
        server.Frame();
        ++serverFrames;
    }
    EXPECT_TRUE(server.game.Saw("RemovePlayer 0 Ping timeout"));
    EXPECT_NEAR(serverFrames, 1201, 2);
    int32 clientFrames = 0;
    while (client.net.GetState() == 5 && clientFrames < 2000) {
        client.Frame();
        ++clientFrames;
    }
    EXPECT_TRUE(app.Contains("Server timed out"));
    EXPECT_EQ(client.net.GetState(), 0);
    // The notice is for the screen the game returns to: it opens once the change is done, and
    // leaving the level (which closes the menus) cannot close it.
    EXPECT_EQ(client.menus.notices, (std::vector<std::string>{"CloseAll"}));
    client.Frame();
    EXPECT_EQ(client.menus.notices, (std::vector<std::string>{"CloseAll"}));
    client.FinishStateChange();
    client.Frame();
    client.Frame();
    EXPECT_EQ(client.menus.notices, (std::vector<std::string>{"CloseAll", "Server timed out|"}));
}

TEST_F(NetworkSession, LeavingKickingAndShuttingDown)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    NetworkPeer second(transport);
    Connect(server, client);
    NetworkFrames({&server, &client}, 61);
    ASSERT_TRUE(second.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    NetworkFrames({&server, &client, &second}, 3);
    ASSERT_EQ(second.net.GetState(), 5);

    // Kicking drops the node that has the player, and tells its client why.
    server.net.KickPlayer(1);
    EXPECT_TRUE(server.game.Saw("RemovePlayer 1 Kicked from the server"));
    EXPECT_FALSE(server.net.IsNodeActive(2));
    EXPECT_TRUE(app.Contains("Dropped node 2: Kicked from the server"));
    second.Frame();
    EXPECT_EQ(second.net.GetState(), 0);
    EXPECT_TRUE(app.Contains("Disconnected from Server: Kicked from the server"));
    EXPECT_FALSE(app.Contains("Server shutdown"));
    EXPECT_TRUE(second.menus.notices.empty());
    second.FinishStateChange();
    second.Frame();
    EXPECT_EQ(second.menus.notices, (std::vector<std::string>{"Disconnected from Server|Kicked from the server"}));

    // A client that leaves is removed with "Left the game".
    client.net.Shutdown(false);
    EXPECT_TRUE(app.Contains("zadNetwork::Shutdown(): Network shutdown"));
    server.Frame();
    EXPECT_TRUE(server.game.Saw("RemovePlayer 0 Left the game"));

    // A quiet shutdown of the server: eight leave datagrams, nothing printed, locked cvars back.
    Connect(server, client);
    zadCvar* locked = Cvar_Find("cl_engineHZ");
    ASSERT_NE(locked, nullptr);
    locked->Set("30");
    const size_t before = wire.sent.size();
    app.log.clear();
    server.net.Shutdown(true);
    EXPECT_EQ(wire.sent.size() - before, 8u);
    EXPECT_EQ(app.log, "");
    EXPECT_STREQ(locked->GetString(), "60");
    EXPECT_EQ(server.net.GetState(), 0);
    client.Frame();
    EXPECT_TRUE(app.Contains("Server shutdown"));
    EXPECT_EQ(client.net.GetState(), 0);
}

TEST_F(NetworkSession, ShutdownWhileConnectingIsSilentAndDrawsANewKey)
{
    NetworkPeer client(transport);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", 5029));
    const uint32 key = client.net.GetConnectionKey();
    app.log.clear();
    client.net.Shutdown(false);
    EXPECT_EQ(app.log, "");
    EXPECT_EQ(client.net.GetState(), 0);
    EXPECT_NE(client.net.GetConnectionKey(), key);
    EXPECT_FALSE(client.net.JoinByAddress("no.such.name", 5029));
    EXPECT_EQ(client.net.GetState(), 0);
}

TEST_F(NetworkSession, OversizedMessageIsRefusedWhenQueued)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    zadPacketBuffer message;
    message.WriteByte(0x42);
    std::vector<uint8> filler(1188, 0);
    message.WriteBytes(filler.data(), int32(filler.size()));
    server.net.SendCommand(message);
    EXPECT_TRUE(app.Contains("message 66 of 1189 bytes is too long to send"));
    NetworkFrames({&server, &client}, 3);
    EXPECT_TRUE(client.messages.runs.empty());
    EXPECT_EQ(server.net.GetState(), 4);

    // 1188 bytes fit in one block; two such messages take two.
    message.Clear();
    message.WriteBytes(filler.data(), 1188);
    server.net.SendCommand(message);
    server.net.SendCommand(message);
    EXPECT_EQ(server.net.GetNode(1).m_iCurrent, server.net.GetNode(1).m_iNextToSend + 1);
}

// A request whose address never answers is sent a few times what it sent, however long the
// game runs on: its accept and challenge, and the challenge again while it waits.
TEST_F(NetworkSession, ARequestGetsLittleBack)
{
    NetworkPeer server(transport);
    server.net.StartServer(0);
    RawPeer spoofed(wire, 41000);
    const zadPacketBuffer request = ConnectRequest(0x99, RequestFields());
    spoofed.Send(request, kNetworkDefaultKey, NetLoopback(server.net.GetPort()));
    server.Frame();
    EXPECT_FALSE(server.net.IsNodeActive(1));
    EXPECT_NE(server.net.FindRequest(spoofed.Address()), nullptr);
    zadPacketBuffer big;
    std::vector<uint8> filler(1000, 7);
    big.WriteBytes(filler.data(), 1000);
    for (int32 i = 0; i < 600; ++i) {
        if (i % 10 == 0) {
            server.net.SendCommand(big);
        }
        server.Frame();
    }
    size_t bytes = 0;
    int32 pings = 0;
    for (const MemoryDatagram& d : wire.sent) {
        bytes += NetAddress_Port(d.to) == 41000 ? d.bytes.size() : 0;
        pings += NetAddress_Port(d.to) == 41000 && d.bytes.size() == 6 ? 1 : 0;
    }
    EXPECT_LE(bytes, size_t(3 * (request.Length() + 4)));
    EXPECT_GT(pings, 4); // the challenge went out more than once
    EXPECT_EQ(server.net.FindRequest(spoofed.Address()), nullptr);
}

TEST_F(NetworkSession, TrafficStatisticsCoverSixtyOneFrames)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    NetworkFrames({&server, &client}, 200);
    // Byte counters are published when the float timer passes 1 s: on the 61st frame.
    const uint32 sentBefore = client.net.GetPublishedSent();
    client.Send({1});
    int32 frames = 0;
    while (client.net.GetPublishedSent() == sentBefore && frames < 200) {
        NetworkFrames({&server, &client}, 1);
        ++frames;
    }
    EXPECT_LE(frames, 61);
    EXPECT_GT(client.net.GetPublishedReceived(), 0u);
}

// Draws nothing but keeps the projection and the quads it is given.
class SessionIconRenderer final : public zadRenderer {
public:
    void SetOrtho(float left, float top, float right, float bottom) override { ortho = {left, top, right, bottom}; }
    void AddQuad(float x, float y, float z, float width, float height, float s0, float t0, float s1, float t1,
                 const uint8 rgba[4]) override
    {
        quads.push_back(
            {x, y, width, height, s0, t0, s1, t1, float(rgba[0]), float(rgba[1]), float(rgba[2]), float(rgba[3])});
        pending += 6;
    }
    int32 GetPendingVertexCount() override { return pending; }
    void DrawTriangles() override { pending = 0; }

    std::vector<float> ortho;
    std::vector<std::vector<float>> quads;
    int32 pending = 0;
};

TEST_F(NetworkSession, DisconnectIconAfterThreeSecondsWithoutAnAck)
{
    SessionIconRenderer renderer;
    zadRenderer* previous = zadRender::cRenderer;
    zadRender::cRenderer = &renderer;
    zadGlobalTexture* icon = Network_GetDisconnectTexture();
    const int32 width = icon->m_width;
    const int32 height = icon->m_height;
    icon->m_width = 64;
    icon->m_height = 48;

    NetworkPeer server(transport);
    NetworkPeer client(transport);
    Connect(server, client);
    // The client hears nothing more: the server's block stays unacknowledged.
    wire.script = [](const MemoryDatagram& d) {
        return NetAddress_Port(d.to) == 40000 ? MemoryWire::kDrop : MemoryWire::kDeliver;
    };
    server.Send({1});
    int32 frames = 0;
    while (server.net.GetUnackedTime() < zadNetworkLocal::kDisconnectIconDelay && frames < 400) {
        server.Frame();
        zadDelegateTable::GetGlobal().Execute("OnDraw");
        if (server.net.GetUnackedTime() < zadNetworkLocal::kDisconnectIconDelay) {
            EXPECT_TRUE(renderer.quads.empty()) << frames;
        }
        ++frames;
    }
    // 3 s of 1/60 s steps, give or take the float sum.
    EXPECT_NEAR(frames, 180, 2);
    renderer.quads.clear();
    zadDelegateTable::GetGlobal().Execute("OnDraw");
    ASSERT_EQ(renderer.quads.size(), 1u);
    EXPECT_EQ(renderer.ortho, (std::vector<float>{0.0f, 0.0f, 1280.0f, 960.0f}));
    EXPECT_EQ(renderer.quads[0],
              (std::vector<float>{0.0f, 96.0f, 64.0f, 48.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, 255}));
    EXPECT_EQ(renderer.pending, 0);

    // An acknowledgment clears it; no icon outside a network game either.
    wire.script = nullptr;
    NetworkFrames({&server, &client}, 30);
    renderer.quads.clear();
    zadDelegateTable::GetGlobal().Execute("OnDraw");
    EXPECT_TRUE(renderer.quads.empty());
    server.net.Shutdown(true);
    zadDelegateTable::GetGlobal().Execute("OnDraw");
    EXPECT_TRUE(renderer.quads.empty());

    icon->m_width = width;
    icon->m_height = height;
    zadRender::cRenderer = previous;
}

// The shared outgoing buffer of the game messages goes to the one node named.
TEST_F(NetworkSession, SendCommandToNodeIndexSendsTheSharedBuffer)
{
    NetworkPeer server(transport);
    NetworkPeer client(transport);
    NetworkPeer other(transport);
    Connect(server, client);
    ASSERT_TRUE(other.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    NetworkFrames({&server, &client, &other}, 70);
    ASSERT_EQ(other.net.GetState(), 5);
    zadPacketBuffer& out = NetworkMessages_GetOutBuffer();
    out.Clear();
    out.WriteByte(42);
    out.WriteByte(7);
    server.net.SendCommandToNodeIndex(client.net.GetOwnNodeIndex());
    NetworkFrames({&server, &client, &other}, 3);
    EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:42", "0:7"}));
    EXPECT_TRUE(other.messages.runs.empty());
}

} // namespace
