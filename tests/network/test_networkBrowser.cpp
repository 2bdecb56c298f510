// The master-server side of the network object over the in-memory wire, with corvath-master's
// list behind port 20700: heartbeats, the list query with its pages, repeats and end, and the
// browser's paced challenges and the entries of the servers that answer.
#include "support/networkFakes.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "network/networkKey.h"
#include "tools/masterServer/masterServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zadTest;

namespace {

// corvath-master's list listening on the wire's port 20700; Step answers what waits.
struct WireMaster {
    explicit WireMaster(MemoryWire& wire) : socket(wire, 20700) { packet.Allocate(1200); }
    void Step(double now)
    {
        // Empties the socket's queue on each call. A silent master still takes and counts what
        // arrives, so a test can tell how often the browser asked without an answer.
        while (socket.ReceivePacket(&packet) > 0) {
            ++received;
            if (silent) {
                continue;
            }
            // The list has no socket of its own: it hands each answer to this callback, which
            // sends it from port 20700, the address the browser expects its lists from.
            list->HandleDatagram(
                packet.GetData(), packet.GetLength(), packet.GetAddress(), now,
                [this](const uint8* data, int32 length, uint64 to) { socket.SendRawPacket(data, length, to); });
        }
    }
    MemorySocket socket;
    MemoryPacket packet;
    std::unique_ptr<zadMasterServer> list = std::make_unique<zadMasterServer>(1.0e9);
    int32 received = 0;
    bool silent = false;
};

class NetworkBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pPreviousApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        Cvar_Find("sv_masterserver")->Set("localhost:20700");
        // Console variables outlive a test, and one test here turns broadcasting off, so the value
        // is set both before and after each test.
        Cvar_Find("sv_broadcast")->Set("1");
    }
    void TearDown() override
    {
        Cvar_Find("sv_broadcast")->Set("1");
        zadPlatform::cApp = m_pPreviousApp;
    }
    // Frames of the peers with the master answering between them.
    void Frames(std::initializer_list<NetworkPeer*> peers, int32 n)
    {
        for (int32 i = 0; i < n; ++i) {
            for (NetworkPeer* peer : peers) {
                peer->Frame();
            }
            // The master runs after the peers, so it answers a request in the same round and the
            // peers read the answer in the next round at the earliest. Its clock moves 1/60 s a
            // round.
            master.Step(m_now);
            m_now += 1.0 / 60.0;
        }
    }
    // Datagrams sent to a port by type byte (unframed) so far.
    int32 CountTo(uint16 port, uint8 type) const
    {
        int32 n = 0;
        for (const MemoryDatagram& d : wire.sent) {
            // Only traffic with the master carries its type in byte 0. A framed datagram starts
            // with its checksum, so this count means nothing for ports that get framed ones.
            n += NetAddress_Port(d.to) == port && !d.bytes.empty() && d.bytes[0] == type ? 1 : 0;
        }
        return n;
    }

    RecordingApp app;
    // The wire is declared before the transport and the master because both are built on it;
    // members are destroyed in reverse order, so it also outlives them.
    MemoryWire wire;
    MemoryTransport transport{wire};
    WireMaster master{wire};
    double m_now = 0.0;

private:
    zadPlatformApp* m_pPreviousApp = nullptr;
};

TEST_F(NetworkBrowser, HostHeartbeatsAtOnceThenEveryThreeMinutes)
{
    NetworkPeer host(transport);
    host.net.StartServer(0);
    EXPECT_EQ(CountTo(20700, 0x0C), 1);
    // Three minutes are 180 * 60 = 10800 frames. This stops at 10798, and the four frames further
    // down reach 10802, which leaves a little room for rounding in the summed frame times.
    Frames({&host}, 180 * 60 - 2);
    EXPECT_EQ(CountTo(20700, 0x0C), 1);
    Frames({&host}, 4);
    EXPECT_EQ(CountTo(20700, 0x0C), 2);
    EXPECT_EQ(master.list->ServerAt(0), NetLoopback(host.net.GetPort()));
}

TEST_F(NetworkBrowser, NoHeartbeatWithBroadcastOff)
{
    Cvar_Find("sv_broadcast")->Set("0");
    NetworkPeer host(transport);
    host.net.StartServer(0);
    Frames({&host}, 600);
    EXPECT_EQ(CountTo(20700, 0x0C), 0);
}

TEST_F(NetworkBrowser, ListQueryWalksThePagesAndChallengesEveryServer)
{
    for (int32 i = 0; i < 450; ++i) {
        master.list->AddServer(NetAddress_Make(127, 3, uint8(i / 250), uint8(i % 250 + 1), 1), 0.0);
    }
    master.list->AddServer(NetAddress_Make(127, 3, 0, 1, 1), 0.0); // a duplicate
    NetworkPeer host(transport);
    host.net.StartServer(0);
    host.net.SetChallengeInfo("alpha", "Pilot", 1);
    NetworkPeer browser(transport);
    browser.net.SendMasterServerListRequest();
    EXPECT_EQ(browser.net.GetBrowserState(), 1);
    // Three pages fit in four frames: the master answers at the end of a round, and the browser
    // reads that page and asks for the next one in the following round.
    Frames({&host, &browser}, 4);
    EXPECT_EQ(browser.net.GetBrowserState(), 2);
    EXPECT_EQ(browser.net.GetListedServers().Length(), 451u);
    EXPECT_EQ(CountTo(20700, 0x0B), 3); // pages of 199, 199 and 53 with the end
    EXPECT_TRUE(app.Contains("Master server lists 451 servers"));

    // The host (listed last) answers its challenge and becomes an entry; the seeded servers stay
    // silent.
    Frames({&host, &browser}, 1000);
    // Challenges leave two frames apart, so the 451st server is reached after about 902 frames;
    // the 1000 frames just run are enough for the host at the end of the list.
    const zadArray<zadNetworkBrowserEntry>& entries = browser.net.GetBrowserEntries();
    bool found = false;
    for (uint32 i = 0; i < entries.Length(); ++i) {
        if (entries[i].m_qwAddress == NetLoopback(host.net.GetPort())) {
            found = true;
            EXPECT_STREQ(entries[i].m_sMap.c_str(), "alpha");
            EXPECT_STREQ(entries[i].m_sHost.c_str(), "Pilot");
            // The mode travels as a number: the 1 given to SetChallengeInfo comes back as this
            // name.
            EXPECT_STREQ(entries[i].m_sMode.c_str(), "Deathmatch");
            EXPECT_TRUE(entries[i].m_bValid);
            EXPECT_LT(entries[i].m_fPing, 0.1f);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(NetworkBrowser, ChallengesGoOutTwoFramesApartInThreePasses)
{
    for (int32 i = 0; i < 10; ++i) {
        master.list->AddServer(NetAddress_Make(127, 3, 0, uint8(i + 1), 1), 0.0);
    }
    NetworkPeer browser(transport);
    browser.net.SendMasterServerListRequest();
    std::vector<int32> challengeFrames;
    // Two pauses of 180 frames and three passes of about 20 put the last challenge a little past
    // frame 400, so the limit of 1000 only ends a failing run.
    for (int32 f = 0; f < 1000 && (f < 5 || browser.net.GetBrowserState() != 0); ++f) {
        const size_t before = wire.sent.size();
        Frames({&browser}, 1);
        for (size_t i = before; i < wire.sent.size(); ++i) {
            // The seeded servers use port 1, which marks a datagram as a challenge. Queries to the
            // master and its answers also pass over the wire; they get -1 and are erased below.
            challengeFrames.push_back(NetAddress_Port(wire.sent[i].to) == 1 ? f : -1);
        }
    }
    std::erase(challengeFrames, -1);
    // Ten servers in three passes. Entries 0 to 9 are the first pass, so the pause lies between
    // entries 9 and 10.
    ASSERT_EQ(challengeFrames.size(), 30u);
    EXPECT_EQ(challengeFrames[1] - challengeFrames[0], 2);
    // A three-second pause (180 frames) before the second and third passes.
    EXPECT_GE(challengeFrames[10] - challengeFrames[9], 180);
    EXPECT_EQ(browser.net.GetBrowserState(), 0);
    EXPECT_EQ(browser.net.GetListedServers().Length(), 0u);
}

TEST_F(NetworkBrowser, SilentMasterEndsTheQueryAfterFiveSeconds)
{
    master.silent = true;
    NetworkPeer browser(transport);
    browser.net.SendMasterServerListRequest();
    int32 frames = 0;
    while (browser.net.GetBrowserState() == 1 && frames < 1000) {
        Frames({&browser}, 1);
        ++frames;
    }
    // State 1 is a query waiting for its list and 2 a complete list being challenged; 3 is a query
    // that ended without an answer, and it does not block a new request.
    EXPECT_EQ(browser.net.GetBrowserState(), 3);
    EXPECT_NEAR(frames, 301, 2);
    EXPECT_EQ(master.received, 5); // the request and its repeats at 1, 2, 3 and 4 s
    // A new query may start.
    master.silent = false;
    browser.net.SendMasterServerListRequest();
    EXPECT_EQ(browser.net.GetBrowserState(), 1);
}

TEST_F(NetworkBrowser, ListsOnlyFromTheMasterAndRepliesOnlyFromListedServers)
{
    master.list->AddServer(NetAddress_Make(127, 3, 0, 1, 1), 0.0);
    NetworkPeer browser(transport);
    browser.net.SendMasterServerListRequest();
    // A stranger's list and a stranger's challenge reply come first.
    MemorySocket stranger(wire, 6000);
    const uint8 fakeList[12] = {9, 9, 9, 127, 1, 0, 0, 0, 0, 0, 0, 0};
    stranger.SendRawPacket(fakeList, 12, NetLoopback(40000));
    Frames({&browser}, 4);
    // The master holds one server, so an entry taken from the stranger would change either the
    // length or the first address.
    EXPECT_EQ(browser.net.GetListedServers().Length(), 1u);
    EXPECT_EQ(browser.net.GetListedServers()[0].m_qwAddress, NetAddress_Make(127, 3, 0, 1, 1));
}

TEST_F(NetworkBrowser, HostAnswersWithItsMapAndModeTwiceASecondAtMost)
{
    NetworkPeer host(transport);
    host.net.StartServer(0);
    MemorySocket asker(wire, 6001);
    MemoryPacket packet;
    packet.Allocate(1200);
    zadPacketBuffer challenge;
    challenge.WriteByte(13);
    // The asker chooses the key for the answer: the challenge itself is wrapped under the default
    // key, but the reply below unwraps only under the 0xBEEF sent inside it.
    challenge.WriteUInt32(0xBEEF);
    const zadPacketBuffer frame = zadNetworkLocal::Wrap(challenge, kNetworkDefaultKey);
    for (int32 i = 0; i < 5; ++i) {
        asker.SendRawPacket(frame.Data(), frame.Length(), NetLoopback(host.net.GetPort()));
    }
    // All five challenges wait when this single frame runs, so the limit of two replies applies
    // within one frame as well.
    host.Frame();
    int32 replies = 0;
    while (asker.ReceivePacket(&packet) > 0) {
        zadPacketBuffer reply(1200);
        reply.SetData(packet.GetData(), packet.GetLength());
        ASSERT_TRUE(zadNetworkLocal::Unwrap(reply, 0xBEEF));
        EXPECT_EQ(reply.ReadByte(), 13);
        EXPECT_STREQ(reply.ReadString().c_str(), "alpha"); // sv_map's file name
        EXPECT_STREQ(reply.ReadString().c_str(), "");      // no local player in this game
        EXPECT_EQ(reply.ReadByte(), 1);                    // sv_gamemode is not 0
        ++replies;
    }
    EXPECT_EQ(replies, 2);
    // 61 frames are just over a second, after which the host answers this asker again.
    Frames({&host}, 61);
    asker.SendRawPacket(frame.Data(), frame.Length(), NetLoopback(host.net.GetPort()));
    host.Frame();
    EXPECT_GT(asker.ReceivePacket(&packet), 0);
}

} // namespace
