// A server and a client over real UDP sockets on 127.0.0.1 in one process: connecting, commands
// both ways, the server's shutdown reaching the client and a dropped client told why; then a
// hostile sender's burst that the server survives while a real client still connects, and senders
// that forge their source (sockets bound to other loopback addresses, which they never read):
// guessing the challenge, keeping blind nodes alive (also by acknowledging the blocks the server
// queues, whose numbers can be guessed), flooding the server with requests, and asking from other
// ports of the real client's own address.
#include "support/networkFakes.h"
#include "support/recordingApp.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace zadTest;

namespace {

class NetworkLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
    }
    void TearDown() override { zadPlatform::cApp = m_pPreviousApp; }

    // Frames until the condition holds (loopback delivers at once; the bound only ends a failure).
    template <typename Condition>
    bool FramesUntil(std::initializer_list<NetworkPeer*> peers, Condition done, int32 limit = 600)
    {
        for (int32 i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            NetworkFrames(peers, 1);
        }
        return done();
    }

    RecordingApp app;

private:
    zadPlatformApp* m_pPreviousApp = nullptr;
};

TEST_F(NetworkLoopback, ConnectExchangeAndShutdown)
{
    NetworkPeer server(*zad::cNetworkUDP);
    NetworkPeer client(*zad::cNetworkUDP);
    server.net.StartServer(0);
    ASSERT_EQ(server.net.GetState(), 4);
    EXPECT_GE(server.net.GetPort(), 5029);
    EXPECT_EQ(server.net.GetSocketPort(), server.net.GetPort());
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    // Connected, and the client's player in the server's game once it echoed its challenge.
    ASSERT_TRUE(
        FramesUntil({&server, &client}, [&] { return client.net.GetState() == 5 && server.game.Saw("AddPlayer 0"); }));
    EXPECT_TRUE(app.Contains("Got new connect, node 1"));
    EXPECT_TRUE(app.Contains("I am node 1"));

    server.Send({1});
    server.Send({2});
    client.Send({3});
    ASSERT_TRUE(FramesUntil({&server, &client},
                            [&] { return client.messages.runs.size() == 2 && server.messages.runs.size() == 1; }));
    EXPECT_EQ(client.messages.runs, (std::vector<std::string>{"0:1", "0:2"}));
    EXPECT_EQ(server.messages.runs, (std::vector<std::string>{"1:3"}));

    server.net.Shutdown(false);
    ASSERT_TRUE(FramesUntil({&client}, [&] { return client.net.GetState() == 0; }));
    EXPECT_TRUE(app.Contains("Server shutdown"));
}

TEST_F(NetworkLoopback, ADroppedClientIsToldWhy)
{
    NetworkPeer server(*zad::cNetworkUDP);
    NetworkPeer client(*zad::cNetworkUDP);
    server.net.StartServer(0);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    ASSERT_TRUE(
        FramesUntil({&server, &client}, [&] { return client.net.GetState() == 5 && server.game.Saw("AddPlayer 0"); }));

    server.net.KickPlayer(0);
    EXPECT_TRUE(app.Contains("Dropped node 1: Kicked from the server"));
    // Told at once, not by its own time-out.
    ASSERT_TRUE(FramesUntil(
        {&client}, [&] { return client.net.GetState() == 0; }, 10));
    EXPECT_TRUE(app.Contains("Disconnected from Server: Kicked from the server"));
    EXPECT_FALSE(app.Contains("Server shutdown"));
    // The notice waits for the title screen the game returns to.
    EXPECT_TRUE(client.menus.notices.empty());
    client.FinishStateChange();
    client.Frame();
    EXPECT_EQ(client.menus.notices, (std::vector<std::string>{"Disconnected from Server|Kicked from the server"}));
    server.net.Shutdown(true);
}

// A connect that cannot begin says why: a name with no address, or no socket to be had (every
// descriptor the process may open is taken).
namespace {
// Runs fn on a thread of its own on which every socket() call fails with EMFILE, as when the
// process has no descriptor left (a filter of the kernel's, for that thread alone: a limit on
// the process's descriptors would also starve the sanitizers, which open pipes to check memory).
template <typename F>
void WithoutSockets(F fn)
{
    std::thread thread([&] {
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog filter{static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
        ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
        ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter), 0);
        fn();
    });
    thread.join();
}
} // namespace

TEST_F(NetworkLoopback, AConnectThatCannotBeginSaysWhy)
{
    struct Case {
        const char* name;
        const char* host;
        bool noSockets;
        const char* said;
    };
    const Case cases[] = {
        {"a name that does not resolve", "no-such-host.invalid", false,
         "Failed to connect: cannot resolve \"no-such-host.invalid\": "},
        {"no socket to be had", "127.0.0.1", true, "Failed to connect: cannot open a UDP socket: Too many open files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.log.clear();
        NetworkPeer client(*zad::cNetworkUDP);
        bool started = true;
        if (c.noSockets) {
            WithoutSockets([&] { started = client.net.JoinByAddress(c.host, 5029); });
        } else {
            started = client.net.JoinByAddress(c.host, 5029);
        }
        EXPECT_FALSE(started);
        EXPECT_EQ(client.net.GetState(), 0);
        EXPECT_TRUE(app.Contains(c.said)) << app.log;
    }
}

// A sender on a loopback address of its own (127.a.b.c): a UDP socket bound there, which sends
// framed payloads to the server and reads what comes back only when asked to.
class LoopbackForger {
public:
    LoopbackForger(uint8 a, uint8 b, uint8 c, uint16 port = 0)
        : m_ip((127u << 24) | (uint32(a) << 16) | (uint32(b) << 8) | c)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (m_fd < 0) {
            return;
        }
        const int reuse = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_ip);
        address.sin_port = htons(port);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        socklen_t length = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackForger()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    LoopbackForger(const LoopbackForger&) = delete;
    LoopbackForger& operator=(const LoopbackForger&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    uint16 Port() const { return m_port; }
    uint64 Address() const { return NetAddress_Make(127, uint8(m_ip >> 16), uint8(m_ip >> 8), uint8(m_ip), m_port); }

    void Send(const zadPacketBuffer& payload, uint32 key, uint16 serverPort) const
    {
        const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(serverPort);
        sendto(m_fd, frame.Data(), size_t(frame.Length()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    // The next waiting datagram that unwraps under key; false when none waits.
    bool Receive(zadPacketBuffer& payload, uint32 key) const
    {
        uint8 bytes[1500];
        for (;;) {
            const ssize_t n = recv(m_fd, bytes, sizeof(bytes), MSG_DONTWAIT);
            if (n < 0) {
                return false;
            }
            if (n < 5 || n > zadPacketBuffer::kDatagramSize) {
                continue;
            }
            payload.Resize(zadPacketBuffer::kDatagramSize);
            payload.SetData(bytes, int32(n));
            if (zadNetworkLocal::Unwrap(payload, key)) {
                return true;
            }
        }
    }

private:
    uint32 m_ip = 0;
    uint16 m_port = 0;
    int m_fd = -1;
};

// A connect request of this build, without a package hash, for the local players.
zadPacketBuffer LoopbackConnectRequest(uint32 key, uint8 localPlayers)
{
    zadPacketBuffer out;
    out.WriteByte(1);
    out.WriteUInt32(key);
    out.WriteString(zadStr(""));
    out.WriteString(zadStr("Zad Engine"));
    out.WriteString(zadStr("Pelmor"));
    out.WriteByte(3);
    out.WriteByte(6);
    out.WriteString(zadStr("Corvath TQ"));
    out.WriteByte(1);
    out.WriteByte(4);
    out.WriteByte(1);
    out.WriteByte(localPlayers);
    return out;
}

zadPacketBuffer LoopbackPayload(std::initializer_list<uint8> bytes)
{
    zadPacketBuffer out;
    for (const uint8 b : bytes) {
        out.WriteByte(b);
    }
    return out;
}

// Whether any player of the server's game is not the one the client was given.
bool LoopbackOthersJoined(const NetworkPeer& server, NetworkPeer& client)
{
    const zadArray<int32>* own = client.net.GetNodePlayers(client.net.GetOwnNodeIndex());
    for (const std::string& event : server.game.events) {
        if (event.rfind("AddPlayer ", 0) != 0) {
            continue;
        }
        const int32 id = std::atoi(event.c_str() + 10);
        if (client.net.GetState() != 5 || own == nullptr || !own->Contains(id)) {
            return true;
        }
    }
    return false;
}

// Two thousand forged addresses each ask for 8 or 7 players (with the host's own player, two
// such would take every record) and guess what the server sent back: nobody joins, and a real
// client joins within a few seconds.
TEST_F(NetworkLoopback, GuessedChallengesTakeNoRecords)
{
    NetworkPeer server(*zad::cNetworkUDP);
    NetworkPeer client(*zad::cNetworkUDP);
    server.game.used[0] = true; // the host's own player
    server.net.StartServer(0);
    const uint16 port = server.net.GetPort();
    std::mt19937 random(20261225);
    for (int32 batch = 0; batch < 125; ++batch) {
        std::vector<std::unique_ptr<LoopbackForger>> forgers;
        for (int32 i = 0; i < 16; ++i) {
            const int32 n = batch * 16 + i;
            forgers.push_back(std::make_unique<LoopbackForger>(2, uint8(n >> 8), uint8(n)));
            ASSERT_TRUE(forgers.back()->IsOpen());
            forgers.back()->Send(LoopbackConnectRequest(0x10000u + uint32(n), uint8(n % 2 == 0 ? 8 : 7)),
                                 kNetworkDefaultKey, port);
        }
        server.Frame();
        for (int32 i = 0; i < 16; ++i) {
            for (int32 g = 0; g < 4; ++g) {
                forgers[size_t(i)]->Send(LoopbackPayload({3, uint8(random())}), 0x10000u + uint32(batch * 16 + i),
                                         port);
            }
        }
        server.Frame();
    }
    EXPECT_FALSE(server.game.Saw("AddPlayer"));
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", port));
    EXPECT_TRUE(FramesUntil(
        {&server, &client}, [&] { return client.net.GetState() == 5 && server.game.Saw("AddPlayer"); }, 300));
    EXPECT_FALSE(LoopbackOthersJoined(server, client));
    server.net.Shutdown(true);
}

// Fifteen clients join (with the host's player every record is taken) and then stop reading:
// once every ten seconds a forger on each one's address sends a guessed echo, command data,
// player updates and an acknowledgment that advances nothing. They time out all the same, and a
// real client joins.
TEST_F(NetworkLoopback, BlindNodesAreNotKeptAlive)
{
    NetworkPeer server(*zad::cNetworkUDP);
    server.game.used[0] = true;
    server.net.StartServer(0);
    const uint16 port = server.net.GetPort();
    std::vector<uint64> addresses;
    std::vector<uint16> ports;
    for (int32 i = 0; i < 15; ++i) {
        LoopbackForger joiner(3, 0, uint8(1 + i));
        ASSERT_TRUE(joiner.IsOpen());
        const uint32 key = 0x20000u + uint32(i);
        joiner.Send(LoopbackConnectRequest(key, 1), kNetworkDefaultKey, port);
        // It reads and echoes every ping until its player joins.
        for (int32 f = 0; f < 60 && server.net.FindNodeByAddress(joiner.Address()) < 0; ++f) {
            server.Frame();
            zadPacketBuffer reply;
            while (joiner.Receive(reply, key)) {
                if (reply.ReadByte() == 3) {
                    joiner.Send(LoopbackPayload({3, reply.ReadByte()}), key, port);
                }
            }
        }
        server.Frame();
        const int32 node = server.net.FindNodeByAddress(joiner.Address());
        ASSERT_GE(node, 1) << i;
        ASSERT_TRUE(server.net.GetNode(node).m_bVerified) << i;
        addresses.push_back(joiner.Address());
        ports.push_back(joiner.Port());
    }
    EXPECT_EQ(server.game.FreeRecords(), 0);

    // Blind from here on: what is sent to them is never read.
    int32 frames = 0;
    int32 active = 15;
    for (; frames < 3600 && active > 0; ++frames) {
        if (frames % 600 == 0) {
            for (int32 i = 0; i < 15; ++i) {
                const int32 node = server.net.FindNodeByAddress(addresses[size_t(i)]);
                if (node < 0) {
                    continue;
                }
                LoopbackForger forger(3, 0, uint8(1 + i), ports[size_t(i)]);
                ASSERT_TRUE(forger.IsOpen());
                const uint32 key = 0x20000u + uint32(i);
                forger.Send(LoopbackPayload({3, uint8(server.net.GetNode(node).m_pingSequence ^ 0x80)}), key, port);
                zadPacketBuffer blocks;
                blocks.WriteByte(4);
                blocks.WriteUInt32(uint32(1 + frames / 600));
                blocks.WriteVarInt(1);
                blocks.WriteByte(0);
                forger.Send(blocks, key, port);
                forger.Send(LoopbackPayload({7, 0, 0, 0, 1}), key, port);
                forger.Send(LoopbackPayload({9, 0, 0, 0, 0}), key, port);
            }
        }
        server.Frame();
        active = 0;
        for (const uint64 address : addresses) {
            active += server.net.FindNodeByAddress(address) >= 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(active, 0);
    EXPECT_LE(frames, 1300);
    EXPECT_TRUE(server.game.Saw("RemovePlayer 15 Ping timeout"));

    NetworkPeer client(*zad::cNetworkUDP);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", port));
    EXPECT_TRUE(FramesUntil(
        {&server, &client}, [&] { return client.net.GetState() == 5 && server.game.FreeRecords() == 14; }, 300));
    server.net.Shutdown(true);
}

// A client joins and then stops reading while the host queues a block every five seconds (as a
// timed match's clock does). Block numbers start at 1 and rise by one, so a forger on its address
// acknowledges 1 to 40 every second without reading anything: the blocks are freed, but the node
// times out all the same.
TEST_F(NetworkLoopback, AcknowledgingGuessedBlocksKeepsNoBlindNode)
{
    NetworkPeer server(*zad::cNetworkUDP);
    server.net.StartServer(0);
    const uint16 port = server.net.GetPort();
    LoopbackForger joiner(3, 1, 1);
    ASSERT_TRUE(joiner.IsOpen());
    const uint32 key = 0x21000u;
    joiner.Send(LoopbackConnectRequest(key, 1), kNetworkDefaultKey, port);
    for (int32 f = 0; f < 60 && !server.game.Saw("AddPlayer 0"); ++f) {
        server.Frame();
        zadPacketBuffer reply;
        while (joiner.Receive(reply, key)) {
            if (reply.ReadByte() == 3) {
                joiner.Send(LoopbackPayload({3, reply.ReadByte()}), key, port);
            }
        }
    }
    const int32 node = server.net.FindNodeByAddress(joiner.Address());
    ASSERT_GE(node, 1);
    ASSERT_TRUE(server.net.GetNode(node).m_bVerified);

    // Blind from here on: the joiner's socket is never read again.
    int32 frames = 0;
    int32 acked = 0;
    for (; frames < 3600 && server.net.IsNodeActive(node); ++frames) {
        if (frames % 300 == 0) {
            server.Send({uint8(frames / 300)});
        }
        if (frames % 60 == 30) {
            for (uint8 through = 1; through <= 40; ++through) {
                joiner.Send(LoopbackPayload({9, 0, 0, 0, through}), key, port);
            }
        }
        server.Frame();
        if (server.net.IsNodeActive(node)) {
            acked = server.net.GetNode(node).m_iAcked;
        }
    }
    EXPECT_FALSE(server.net.IsNodeActive(node));
    EXPECT_TRUE(server.game.Saw("RemovePlayer 0 Ping timeout"));
    EXPECT_LE(frames, 1300);
    // The acknowledgments still freed the blocks they named.
    EXPECT_GE(acked, 3);
    server.net.Shutdown(true);
}

// Twenty requests a frame from forged addresses that never answer, before and while a real client
// connects: it joins within a few seconds, and nothing else does.
TEST_F(NetworkLoopback, AFloodOfRequestsDoesNotKeepARealClientOut)
{
    NetworkPeer server(*zad::cNetworkUDP);
    NetworkPeer client(*zad::cNetworkUDP);
    server.net.StartServer(0);
    const uint16 port = server.net.GetPort();
    uint32 forged = 0;
    const auto flood = [&] {
        for (int32 r = 0; r < 20; ++r, ++forged) {
            const LoopbackForger forger(4, uint8(forged >> 8), uint8(forged));
            forger.Send(LoopbackConnectRequest(0x30000u + forged, 1), kNetworkDefaultKey, port);
        }
    };
    for (int32 f = 0; f < 60; ++f) {
        flood();
        server.Frame();
    }
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", port));
    int32 frames = 0;
    for (; frames < 600 && !(client.net.GetState() == 5 && server.game.Saw("AddPlayer")); ++frames) {
        flood();
        server.Frame();
        client.Frame();
    }
    EXPECT_EQ(client.net.GetState(), 5);
    EXPECT_TRUE(server.game.Saw("AddPlayer"));
    EXPECT_LE(frames, 300);
    EXPECT_FALSE(LoopbackOthersJoined(server, client));
    int32 nodes = 0;
    for (int32 n = 1; n < zadNetworkLocal::kNodeCount; ++n) {
        nodes += server.net.IsNodeActive(n) ? 1 : 0;
    }
    EXPECT_EQ(nodes, 1);
    server.net.Shutdown(true);
}

// A sender on the real client's own address, 127.0.0.1, from a fresh port each time, whose
// requests nobody answers: one a second, ten a second, one a frame, from before the client asks.
// They cost only that sender: the client joins at its first request, and nothing else does.
TEST_F(NetworkLoopback, RequestsFromOtherPortsOfTheClientsAddressKeepItNotOut)
{
    struct RateCase {
        const char* name;
        int32 framesApart;
    };
    const RateCase cases[] = {{"one a second", 60}, {"ten a second", 6}, {"one a frame", 1}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPeer server(*zad::cNetworkUDP);
        NetworkPeer client(*zad::cNetworkUDP);
        server.net.StartServer(0);
        const uint16 port = server.net.GetPort();
        int32 frame = 0;
        uint32 forged = 0;
        bool opened = true;
        const auto forge = [&] {
            if (frame++ % c.framesApart == 0) {
                const LoopbackForger forger(0, 0, 1);
                opened = opened && forger.IsOpen();
                forger.Send(LoopbackConnectRequest(0x40000u + forged++, 1), kNetworkDefaultKey, port);
            }
        };
        for (int32 f = 0; f < 90; ++f) {
            forge();
            server.Frame();
        }
        ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", port));
        int32 frames = 0;
        for (; frames < 600 && !server.game.Saw("AddPlayer"); ++frames) {
            forge();
            server.Frame();
            client.Frame();
        }
        EXPECT_TRUE(opened);
        EXPECT_TRUE(server.game.Saw("AddPlayer"));
        EXPECT_LE(frames, 10);
        EXPECT_EQ(client.net.GetState(), 5);
        EXPECT_FALSE(LoopbackOthersJoined(server, client));
        server.net.Shutdown(true);
    }
}

TEST_F(NetworkLoopback, HostileBurstLeavesTheServerAnswering)
{
    NetworkPeer server(*zad::cNetworkUDP);
    server.net.StartServer(0);
    const uint64 to = NetAddress_Make(127, 0, 0, 1, server.net.GetPort());
    zadNetworkSocket* hostile = zad::cNetworkUDP->OpenSocket(0);
    ASSERT_NE(hostile, nullptr);

    // Junk, framed junk under the default key, spoofed-looking requests and acks from nowhere.
    std::vector<uint8> bytes(1300);
    uint32 seed = 12345;
    for (int32 i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32 length = int32(seed >> 21) % 1300;
        for (int32 b = 0; b < length; ++b) {
            bytes[size_t(b)] = uint8((seed >> (b % 24)) + b);
        }
        if (i % 3 == 0 && length > 0 && length <= 1196) {
            zadPacketBuffer payload;
            payload.WriteBytes(bytes.data(), length);
            payload.Data()[0] = uint8(i % 14);
            const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, kNetworkDefaultKey);
            hostile->SendRawPacket(frame.Data(), frame.Length(), to);
        } else {
            hostile->SendRawPacket(bytes.data(), length, to);
        }
        if (i % 500 == 0) {
            server.Frame();
        }
    }
    for (int32 i = 0; i < 10; ++i) {
        server.Frame();
    }
    EXPECT_EQ(server.net.GetState(), 4);
    zad::cNetworkUDP->DestroySocket(hostile);

    // A real client still gets in.
    NetworkPeer client(*zad::cNetworkUDP);
    ASSERT_TRUE(client.net.JoinByAddress("127.0.0.1", server.net.GetPort()));
    // A stranger's node (if the burst got one) may hold the address's one node a second.
    EXPECT_TRUE(FramesUntil(
        {&server, &client}, [&] { return client.net.GetState() == 5; }, 300));
}

} // namespace
