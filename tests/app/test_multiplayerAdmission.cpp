// ctest-processors: 3
// Who a hosting game lets in, against senders that forge their source: two real game processes
// under one Xvfb on loopback UDP (A hosts from its title screen, B joins by typing "connectip"),
// and senders on other loopback addresses (any of 127.0.0.0/8 can be bound) that never read what
// the host sends them. Guessing the challenge takes no player records, nodes whose clients went
// blind are not kept alive by what is sent from their addresses, and neither a flood of requests
// that never answer (which fills no more than a few lines of the host's log) nor requests from
// other ports of B's own address keep a real client out: each time B joins within a few seconds
// of the host's time.
#include "support/corvathMultiplayer.h"
#include "support/gameTics.h"
#include "support/processWatch.h"
#include "support/scriptedPeer.h"
#include "support/xvfb.h"

#include "network/networkKey.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using zadTest::kTicLine;
using zadTest::kTicLogInterval;
using zadTest::kTicsPerSecond;
using zadTest::Scaled;

const testing::Environment* const sAdmissionEnv =
    testing::AddGlobalTestEnvironment(new zadTest::MultiplayerXvfbEnvironment);

using zadTest::MultiplayerGame;

// A connect request of the game's build with the package hash, for the local players.
zadPacketBuffer AdmissionRequest(uint32 key, const std::string& hash, uint8 localPlayers)
{
    zadPacketBuffer out;
    out.WriteByte(zadTest::ScriptedPeer::kConnect);
    out.WriteUInt32(key);
    out.WriteString(hash.c_str(), int32(hash.size()));
    out.WriteString("Zad Engine", 10);
    out.WriteString("Pelmor", 6);
    out.WriteByte(3);
    out.WriteByte(6);
    out.WriteString("Corvath TQ", 10);
    out.WriteByte(1);
    out.WriteByte(4);
    out.WriteByte(1);
    out.WriteByte(localPlayers);
    return out;
}

// A sender on a loopback address of its own that never reads: a socket bound to the address for
// the frames given (each payload framed under its key), closed afterwards.
void AdmissionSendFrom(uint32 loopbackAddress, uint16 gamePort,
                       const std::vector<std::pair<zadPacketBuffer, uint32>>& payloads)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(loopbackAddress);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(gamePort);
        for (const auto& [payload, key] : payloads) {
            const zadPacketBuffer frame = zadNetworkLocal::Wrap(payload, key);
            sendto(fd, frame.Data(), size_t(frame.Length()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
    }
    close(fd);
}

zadPacketBuffer AdmissionBytes(std::initializer_list<uint8> bytes)
{
    zadPacketBuffer out;
    for (const uint8 b : bytes) {
        out.WriteByte(b);
    }
    return out;
}

class MultiplayerAdmission : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(zadTest::sMultiplayerDisplay.empty());
        char pattern[] = "/tmp/corvath_adm_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!HasFailure() && !std::getenv("ZAD_KEEP_RUNS")) {
            fs::remove_all(m_root, ignored);
        } else {
            std::printf("kept the runs' files in %s\n", m_root.c_str());
        }
    }

    // A and B started; A hosts from its title screen. The port A took (0: it did not).
    int StartAndHost(MultiplayerGame& a, MultiplayerGame& b)
    {
        // The host's line for each forged request would fill its reports.
        a.SkipInReports("Got new connect, node");
        b.SkipInReports("Got new connect, node");
        EXPECT_TRUE(a.Start());
        EXPECT_TRUE(b.Start());
        EXPECT_TRUE(a.OpenConsole());
        EXPECT_TRUE(a.Type({"returntotitle", "spawnipserver"}));
        EXPECT_TRUE(a.WaitForLog("Server spawned on port "));
        return a.HostPort();
    }

    // B asks to join the game hosted on the port, from its title screen.
    static testing::AssertionResult Connect(MultiplayerGame& joiner, int port)
    {
        if (testing::AssertionResult open = joiner.OpenConsole(); !open) {
            return open;
        }
        if (testing::AssertionResult title = joiner.Type({"returntotitle"}); !title) {
            return title;
        }
        return joiner.Command("connectip 127.0.0.1 " + std::to_string(port), "Connecting...");
    }

    // The sender runs on a thread of its own, as long as it is told to go on, from a second of
    // A's time before B asks to join the game hosted on the port until B's player has joined; B's
    // is the only player that joined. Whether B's request went out.
    static testing::AssertionResult
    ConnectWhileSending(MultiplayerGame& a, MultiplayerGame& b, int port,
                        const std::function<void(const std::atomic<bool>& goOn)>& sender)
    {
        std::atomic<bool> goOn{true};
        std::thread sending([&] { sender(goOn); });
        EXPECT_TRUE(a.WithinTics(kTicsPerSecond, {}));
        testing::AssertionResult connecting = Connect(b, port);
        ExpectJoined(a, b, 1);
        goOn = false;
        sending.join();
        EXPECT_EQ(a.Count("player(s) joined"), size_t(1)) << a.Report();
        return connecting;
    }

    // B's player joined A's game within a few seconds of A's time (the count-th player to join),
    // and B was never refused.
    static void ExpectJoined(MultiplayerGame& a, MultiplayerGame& b, size_t count, const std::function<void()>& step = {})
    {
        EXPECT_TRUE(a.WithinTics(
            10 * kTicsPerSecond, [&] { return a.Count("answered its challenge: 1 player(s) joined") >= count; }, step))
            << "B's player never joined";
        EXPECT_TRUE(b.WaitForLog("Connected!", 10s));
        EXPECT_EQ(b.Log().find("Server full"), std::string::npos) << b.Report();
        EXPECT_EQ(b.Log().find("Disconnected from Server"), std::string::npos) << b.Report();
    }

    static void QuitBoth(MultiplayerGame& a, MultiplayerGame& b)
    {
        EXPECT_EQ(b.Quit(), 0) << b.Report();
        EXPECT_EQ(a.Quit(), 0) << a.Report();
        for (const MultiplayerGame* game : {&a, &b}) {
            const std::string errors = game->Errors();
            EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        }
    }

    fs::path m_root;
};

// A thousand forged addresses each ask for 8 or 7 players (with the host's own player, two such
// would take every record) and at once send four guesses of what came back. Nobody joins, and
// B does.
TEST_F(MultiplayerAdmission, GuessingTheChallengeTakesNoRecords)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);
    const std::string hash = a.PackageHash();
    ASSERT_FALSE(hash.empty());

    std::mt19937 random(1225);
    for (uint32 n = 0; n < 1000; ++n) {
        const uint32 key = 0x5C000000u + n;
        std::vector<std::pair<zadPacketBuffer, uint32>> datagrams;
        datagrams.emplace_back(AdmissionRequest(key, hash, uint8(n % 2 == 0 ? 8 : 7)), kNetworkDefaultKey);
        for (int g = 0; g < 4; ++g) {
            datagrams.emplace_back(AdmissionBytes({zadTest::ScriptedPeer::kPing, uint8(random())}), key);
        }
        // 127.5.x.y, one address each.
        AdmissionSendFrom((127u << 24) | (5u << 16) | (n + 1), uint16(port), datagrams);
        // Paced so that the host's socket buffer holds what comes between two of its frames.
        if (n % 20 == 19) {
            std::this_thread::sleep_for(20ms);
        }
    }
    // A second of the host's time reads them all.
    ASSERT_TRUE(a.WithinTics(kTicsPerSecond, {}));
    EXPECT_EQ(a.Count("player(s) joined"), size_t(0)) << a.Report();

    ASSERT_TRUE(Connect(b, port));
    ExpectJoined(a, b, 1);
    EXPECT_EQ(a.Count("player(s) joined"), size_t(1)) << a.Report();
    QuitBoth(a, b);
}

// Fifteen scripted clients on addresses of their own join (with the host's player every record is
// taken) and then read nothing more. Every ten seconds of the host's time each sends command
// data, player updates and an acknowledgment that advances nothing. They time out all the same,
// and B joins. (A guessed echo is left out here: one in 256 would keep a node a while longer; the
// in-process tests send a wrong one.) The network counts its time-out in frames, which a loaded
// machine runs fewer of a tic: the wait is long, and ends as soon as they are gone.
TEST_F(MultiplayerAdmission, BlindNodesAreNotKeptAlive)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);

    std::vector<std::unique_ptr<zadTest::ScriptedPeer>> peers;
    for (uint32 i = 0; i < 15; ++i) {
        peers.push_back(std::make_unique<zadTest::ScriptedPeer>());
        zadTest::ScriptedPeer& peer = *peers.back();
        ASSERT_TRUE(peer.Open(0, (127u << 24) | (6u << 16) | (1 + i)));
        peer.SetGamePort(uint16(port));
        ASSERT_TRUE(peer.Connect(0x6D000000u + i, Scaled(30s))) << a.Report();
        // The rest of the challenge is echoed while the peer reads.
        ASSERT_TRUE(a.WithinTics(
            5 * kTicsPerSecond, [&] { return a.Count("answered its challenge: 1 player(s) joined") >= i + 1; },
            [&] { peer.Drain(50ms); }))
            << "peer " << i;
    }
    for (auto& peer : peers) {
        peer->Drain(200ms);
    }

    // Blind from here on.
    size_t nextForgery = 0;
    const auto forge = [&] {
        if (a.TicMark() < nextForgery) {
            std::this_thread::sleep_for(20ms);
            return;
        }
        nextForgery = a.TicMark() + size_t(10 * kTicsPerSecond / kTicLogInterval);
        for (auto& peer : peers) {
            peer->SendBytes({zadTest::ScriptedPeer::kCommandData});
            peer->SendBytes({zadTest::ScriptedPeer::kUpdates, 0, 0, 0, 1});
            peer->SendAck();
        }
    };
    EXPECT_TRUE(a.WithinTics(
        200 * kTicsPerSecond, [&] { return a.Count("Dropped node") >= 15; }, forge))
        << "the blind nodes were kept";

    ASSERT_TRUE(Connect(b, port));
    ExpectJoined(a, b, 16);
    QuitBoth(a, b);
}

// Twenty requests from forged addresses that never answer come for each frame of the host, from
// before B asks to join until it has: B joins within a few seconds, nobody else does, and the
// host's log takes few lines of the flood (the rest are counted for its summary).
TEST_F(MultiplayerAdmission, AFloodOfRequestsKeepsNoRealClientOut)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);
    const std::string hash = a.PackageHash();
    ASSERT_FALSE(hash.empty());

    std::atomic<uint32> sent{0};
    const testing::AssertionResult connecting = ConnectWhileSending(a, b, port, [&](const std::atomic<bool>& flooding) {
        // Bounded: at most ten minutes of it.
        for (uint32 n = 0; flooding && n < 36000; ++n) {
            for (uint32 r = 0; r < 20; ++r) {
                const uint32 i = n * 20 + r;
                // 127.7.0.1 on: one address each.
                AdmissionSendFrom((127u << 24) | (7u << 16) | ((i % 0xFFFE) + 1), uint16(port),
                                  {{AdmissionRequest(0x7E000000u + i, hash, 1), kNetworkDefaultKey}});
            }
            sent += 20;
            std::this_thread::sleep_for(16ms);
        }
    });
    ASSERT_TRUE(connecting);
    EXPECT_GT(sent.load(), 1000u);
    // At most twenty lines about requests in each twenty seconds of the host's network time (the
    // flood may span two such periods).
    EXPECT_LE(a.Count("Got new connect"), size_t(40));
    QuitBoth(a, b);
}

// A sender on B's own address, 127.0.0.1, asks to join from a fresh port each time and never
// reads what comes back: two requests a tic of the host's time (the pace follows the host's tic
// lines), from before B asks until it has joined. They cost that sender only: B joins within a
// few seconds of the host's time, and nobody else does.
TEST_F(MultiplayerAdmission, RequestsFromOtherPortsOfTheClientsAddressKeepItNotOut)
{
    MultiplayerGame a(m_root, "a", 0);
    MultiplayerGame b(m_root, "b", 800);
    const int port = StartAndHost(a, b);
    ASSERT_GT(port, 0);
    const std::string hash = a.PackageHash();
    ASSERT_FALSE(hash.empty());

    std::atomic<uint32> sent{0};
    const testing::AssertionResult connecting = ConnectWhileSending(a, b, port, [&](const std::atomic<bool>& sending) {
        // The host's seconds a tic, measured over its last quarter second or more of tic lines.
        double secondsPerTic = 1.0 / double(kTicsPerSecond);
        size_t mark = a.TicMark();
        auto markedAt = std::chrono::steady_clock::now();
        auto lookedAt = markedAt;
        // Bounded: at most ten minutes of it.
        const auto end = markedAt + std::chrono::minutes(10);
        for (uint32 i = 0; sending && std::chrono::steady_clock::now() < end; ++i) {
            AdmissionSendFrom((127u << 24) | 1u, uint16(port),
                              {{AdmissionRequest(0x7F000000u + i, hash, 1), kNetworkDefaultKey}});
            ++sent;
            const auto now = std::chrono::steady_clock::now();
            if (now - lookedAt >= 250ms) {
                lookedAt = now;
                const size_t lines = a.TicMark();
                if (lines > mark && now - markedAt >= 250ms) {
                    secondsPerTic = std::chrono::duration<double>(now - markedAt).count() /
                                    double((lines - mark) * size_t(kTicLogInterval));
                    mark = lines;
                    markedAt = now;
                }
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(secondsPerTic / 2.0));
        }
    });
    ASSERT_TRUE(connecting);
    EXPECT_GT(sent.load(), 100u);
    QuitBoth(a, b);
}

} // namespace
