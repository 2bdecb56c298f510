// A server and a client over real UDP sockets on 127.0.0.1 in one process: connecting, commands
// both ways, the server's shutdown reaching the client and a dropped client told why; then a
// hostile sender's burst that the server survives while a real client still connects.
#include "support/networkFakes.h"
#include "support/recordingApp.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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
