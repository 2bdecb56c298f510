// Two platform clients against a real corvath-platform on 127.0.0.1 (started by the test on a
// port the system chooses, with its state in a temporary folder): lobbies, the filtered list,
// member data, the relay's size limit, statistics and achievements across a restart, what is
// posted while the service is silent and the shut-down after it fell silent, and the service's
// refusal of requests without their session's token or from another address.
#include "social/platform/platformClient.h"
#include "social/platform/platformWire.h"
#include "social/socialPlatform.h"

#include "framework/dict.h"
#include "network/packetBuffer.h"
#include "support/platformFakes.h"
#include "support/platformProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using namespace zadPlatformSDK;
using namespace zadPlatformWire;

namespace {

// The service of every test here.
class PlatformProcess : public zadTest::PlatformProcess {
public:
    explicit PlatformProcess(const std::string& stateDir) : zadTest::PlatformProcess(ZAD_PLATFORM_EXE, stateDir) {}
};

struct Listeners final : ILobbyCreatedListener, ILobbyEnteredListener, ILobbyListListener, IAchievementChangeListener {
    void OnLobbyCreated(uint64 id, int32 result) override { created = result == 0 ? id : 0; }
    void OnLobbyEntered(uint64 id, int32 result) override { entered = result == 0 ? id : 0; }
    void OnLobbyList(uint32 count, bool failure) override { listed = int(count); }
    void OnAchievementUnlocked(const char* id) override { unlocked = id; }
    uint64 created = 0;
    uint64 entered = 0;
    int listed = -1;
    std::string unlocked;
};

struct Client {
    Client(const std::string& address, const char* name)
        : sdk(PlatformSDK_Create(address.c_str(), name, ""))
    {
        IListenerRegistrar* r = sdk->ListenerRegistrar();
        r->Register(kLobbyCreated, static_cast<ILobbyCreatedListener*>(&listeners));
        r->Register(kLobbyEntered, static_cast<ILobbyEnteredListener*>(&listeners));
        r->Register(kLobbyList, static_cast<ILobbyListListener*>(&listeners));
        r->Register(kAchievementChange, static_cast<IAchievementChangeListener*>(&listeners));
        sdk->Init(InitOptions());
        sdk->User()->SignIn(0, 0);
    }
    // Pumps until the condition holds (a loopback round trip takes well under a second).
    template <typename F>
    bool Until(F done)
    {
        for (int i = 0; i < 200 && !done(); ++i) {
            sdk->ProcessData();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::unique_ptr<IPlatform> sdk;
    Listeners listeners;
};

std::string MakeStateDir()
{
    char folder[] = "/tmp/zadPlatformStateXXXXXX";
    return mkdtemp(folder) != nullptr ? folder : "";
}

TEST(PlatformServiceProcess, TwoUsersMeetInALobbyAndRelayPackets)
{
    const std::string state = MakeStateDir();
    PlatformProcess service(state);
    ASSERT_NE(service.Port(), 0);
    Client kite(service.Address(), "Kite");
    Client pat(service.Address(), "Pat");
    ASSERT_TRUE(kite.sdk->User()->SignedIn());
    ASSERT_TRUE(pat.sdk->User()->SignedIn());
    const uint64 kiteId = kite.sdk->User()->GetUserID();
    const uint64 patId = pat.sdk->User()->GetUserID();
    ASSERT_NE(kiteId, patId);

    kite.sdk->Matchmaking()->CreateLobby(2, 16, true, 2);
    ASSERT_TRUE(kite.Until([&] { return kite.listeners.created != 0; }));
    const uint64 lobby = kite.listeners.created;
    kite.sdk->Matchmaking()->SetLobbyData(lobby, "name", "Kite's lobby");
    kite.sdk->Matchmaking()->SetLobbyData(lobby, "zGamemode", "3");

    IMatchmaking* mm = pat.sdk->Matchmaking();
    mm->AddRequestLobbyListNumericalFilter("zGamemode", 1, 0);
    mm->RequestLobbyList(false);
    ASSERT_TRUE(pat.Until([&] { return pat.listeners.listed >= 0; }));
    EXPECT_EQ(pat.listeners.listed, 0);
    pat.listeners.listed = -1;
    mm->AddRequestLobbyListNumericalFilter("zGamemode", 3, 0);
    mm->RequestLobbyList(false);
    ASSERT_TRUE(pat.Until([&] { return pat.listeners.listed >= 0; }));
    ASSERT_EQ(pat.listeners.listed, 1);
    EXPECT_EQ(mm->GetLobbyByIndex(0), lobby);
    char text[256];
    ASSERT_TRUE(mm->GetLobbyDataCopy(lobby, "name", text, sizeof(text)));
    EXPECT_STREQ(text, "Kite's lobby");

    mm->JoinLobby(lobby);
    ASSERT_TRUE(pat.Until([&] { return pat.listeners.entered == lobby; }));
    mm->SetLobbyMemberData(lobby, "ready", "1");
    ASSERT_TRUE(kite.sdk->Matchmaking()->GetLobbyMemberDataCopy(lobby, patId, "ready", text, sizeof(text)));
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(mm->GetLobbyOwner(lobby), kiteId);
    EXPECT_EQ(mm->GetNumLobbyMembers(lobby), 2u);
    // Only the owner writes the lobby's data: another member's change is refused (and logged,
    // the write being posted).
    EXPECT_NO_THROW(mm->SetLobbyData(lobby, "name", "Pat's now"));
    for (int i = 0; i < 20; ++i) {
        pat.sdk->ProcessData();
        kite.sdk->ProcessData();
        std::this_thread::sleep_for(5ms);
    }
    mm->RequestLobbyData(lobby);
    ASSERT_TRUE(pat.Until(
        [&] { return mm->GetLobbyDataCopy(lobby, "name", text, sizeof(text)) && std::string(text) != "Pat's now"; }));
    EXPECT_STREQ(text, "Kite's lobby");

    // The relay: 1201 bytes are dropped, 1200 arrive, stamped with the sender's id.
    std::vector<uint8> big(1201, 0x5A);
    EXPECT_TRUE(kite.sdk->Networking()->SendP2PPacket(patId, big.data(), 1201, 2, 0));
    EXPECT_TRUE(kite.sdk->Networking()->SendP2PPacket(patId, big.data(), 1200, 2, 0));
    uint32 size = 0;
    ASSERT_TRUE(pat.Until([&] { return pat.sdk->Networking()->IsP2PPacketAvailable(size, 0); }));
    EXPECT_EQ(size, 1200u);
    uint32 length = 0;
    uint64 sender = 0;
    ASSERT_TRUE(pat.sdk->Networking()->ReadP2PPacket(big.data(), 1200, length, sender, 0));
    EXPECT_EQ(sender, kiteId);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pat.sdk->Networking()->IsP2PPacketAvailable(size, 0));
    std::system(("rm -rf '" + state + "'").c_str());
}

TEST(PlatformServiceProcess, StatisticsAndAchievementsSurviveARestart)
{
    const std::string state = MakeStateDir();
    {
        PlatformProcess service(state);
        Client kite(service.Address(), "Kite");
        IStats* stats = kite.sdk->Stats();
        stats->SetStatInt("EnemyKills", 42);
        EXPECT_FALSE(stats->GetAchievement("corvath_exo"));
        stats->SetAchievement("corvath_exo");
        stats->StoreStatsAndAchievements();
        ASSERT_TRUE(kite.Until([&] { return kite.listeners.unlocked == "corvath_exo"; }));
        // A change does not wait for the service: its refusal is logged when the answer comes.
        PlatformLog_SetFolder(state.c_str());
        stats->SetAchievement("not_ours");
        auto* backend = static_cast<zadPlatformServiceBackend*>(static_cast<zadPlatformClient*>(kite.sdk.get())->GetBackend());
        ASSERT_TRUE(kite.Until([&] { return backend->PostedCount() == 0; }));
        PlatformLog_Close();
        std::ifstream file(state + "/zadPlatform.log");
        const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("Warning: Online platform: SetAchievement was refused: not found"), std::string::npos) << log;
        PlatformLog_SetFolder("");
        EXPECT_STREQ(stats->GetAchievementDisplayName("corvath_exo"), "Exoskeleton Cracked");
    }
    PlatformProcess again(state);
    Client kite(again.Address(), "Kite");
    EXPECT_EQ(kite.sdk->Stats()->GetStatInt("EnemyKills"), 42);
    EXPECT_TRUE(kite.sdk->Stats()->GetAchievement("corvath_exo"));
    std::system(("rm -rf '" + state + "'").c_str());
}

// A service that falls silent (stopped with SIGSTOP) costs the game no waiting: the overlay
// question a game asks every tic is answered from what the platform last said, the probes notice
// the silence within the request time-out and the layer says once that it is offline, after which
// requests fail at once; once the service answers again, so do the requests.
TEST(PlatformServiceProcess, ASilentServiceIsOfflineWithoutStallingUntilItAnswersAgain)
{
    const std::string state = MakeStateDir();
    PlatformLog_SetFolder(state.c_str());
    PlatformProcess service(state);
    ASSERT_NE(service.Port(), 0);
    Client kite(service.Address(), "Kite");
    ASSERT_TRUE(kite.sdk->User()->SignedIn());
    auto* client = static_cast<zadPlatformClient*>(kite.sdk.get());
    auto* backend = static_cast<zadPlatformServiceBackend*>(client->GetBackend());
    IUtils* utils = kite.sdk->Utils();
    // Both are asked without waiting: the answers come from the updates.
    EXPECT_TRUE(kite.Until([&] { return utils->GetOverlayState() == 4; }));
    EXPECT_FALSE(utils->IsOverlayVisible());

    // The service's picture of the user: a framed 32 x 32 square.
    std::vector<uint8> pixels(254 * 254 * 4);
    uint32 width = 0;
    uint32 height = 0;
    ASSERT_TRUE(kite.Until([&] {
        return kite.sdk->Friends()->GetAvatarRGBA(kite.sdk->User()->GetUserID(), pixels.data(), uint32(pixels.size()),
                                                  width, height);
    }));
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 32u);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_FALSE(kite.sdk->Friends()->GetAvatarRGBA(kite.sdk->User()->GetUserID(), pixels.data(), 100, width, height));

    service.Signal(SIGSTOP);
    // The game's tics: the platform's update, then the overlay question. None waits for the
    // silent service.
    const auto tic = [&] {
        const auto start = std::chrono::steady_clock::now();
        kite.sdk->ProcessData();
        (void)utils->GetOverlayState();
        (void)utils->IsOverlayVisible();
        return std::chrono::steady_clock::now() - start;
    };
    const auto waitMs = std::chrono::milliseconds(zadPlatformServiceBackend::kReplyWaitMs);
    std::chrono::steady_clock::duration longest{};
    int tics = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!backend->IsOffline() && std::chrono::steady_clock::now() < end) {
        longest = std::max(longest, tic());
        ++tics;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(backend->IsOffline());
    EXPECT_GT(tics, 1);
    EXPECT_LT(longest, waitMs);
    // Offline, a request fails at once; the tics go on past the next probes.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(kite.sdk->Stats()->GetStatInt("EnemyKills"), IError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, waitMs);
    const auto more = std::chrono::steady_clock::now() + 2500ms;
    while (std::chrono::steady_clock::now() < more) {
        EXPECT_LT(tic(), waitMs);
        std::this_thread::sleep_for(5ms);
    }

    service.Signal(SIGCONT);
    const auto back = std::chrono::steady_clock::now() + 60s;
    while (backend->IsOffline() && std::chrono::steady_clock::now() < back) {
        tic();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(backend->IsOffline());
    EXPECT_NO_THROW(kite.sdk->Stats()->GetStatInt("EnemyKills"));

    PlatformLog_Close();
    std::ifstream file(state + "/zadPlatform.log");
    std::stringstream text;
    text << file.rdbuf();
    const std::string log = text.str();
    const auto count = [&log](const std::string& line) {
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("the platform service does not answer; offline until it answers again"), 1) << log;
    EXPECT_EQ(count("the platform service answers again"), 1) << log;
    PlatformLog_SetFolder("");
    std::system(("rm -rf '" + state + "'").c_str());
}

// Changes posted while the service is silent hold about two requests a statistic however many
// are made, and once it answers again they reach it with the newest value.
TEST(PlatformServiceProcess, ChangesPostedWhileTheServiceIsSilentStayFewAndReachItWithTheNewestValue)
{
    const std::string state = MakeStateDir();
    PlatformProcess service(state);
    ASSERT_NE(service.Port(), 0);
    Client kite(service.Address(), "Kite");
    ASSERT_TRUE(kite.sdk->User()->SignedIn());
    auto* backend = static_cast<zadPlatformServiceBackend*>(static_cast<zadPlatformClient*>(kite.sdk.get())->GetBackend());
    IStats* stats = kite.sdk->Stats();
    service.Signal(SIGSTOP);
    for (int32 value = 1; value <= 500; ++value) {
        stats->SetStatInt("EnemyKills", value);
        stats->SetStatInt("gold", value / 2);
        stats->StoreStatsAndAchievements();
        kite.sdk->ProcessData();
    }
    // Those in flight, and about two of each kind behind them.
    EXPECT_LE(backend->PostedCount(), zadPlatformServiceBackend::kMaxInFlight + 6);
    service.Signal(SIGCONT);
    for (int i = 0; i < 2000 && backend->PostedCount() > 0; ++i) {
        kite.sdk->ProcessData();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(backend->PostedCount(), 0);
    EXPECT_EQ(stats->GetStatInt("EnemyKills"), 500);
    EXPECT_EQ(stats->GetStatInt("gold"), 250);
    std::system(("rm -rf '" + state + "'").c_str());
}

// Values posted again and again while the service is silent (the rich presence and the lobby's
// data of every level start, the host's changes of the lobby's privacy, a statistic's changes
// before its first answer) stay few and reach it once it answers.
TEST(PlatformServiceProcess, PresenceLobbyDataAndStatisticsPostedWhileSilentStayFewAndReachIt)
{
    const std::string state = MakeStateDir();
    std::ofstream(state + "/platform.txt") << "user Kite\nstat EnemyKills 10\n";
    PlatformProcess service(state);
    ASSERT_NE(service.Port(), 0);
    std::unique_ptr<IPlatform> kite(PlatformSDK_Create(service.Address().c_str(), "Kite", ""));
    auto* backend = static_cast<zadPlatformClient*>(kite.get())->GetBackend();
    zadTest::PlatformLayerScope scope(kite.get());
    ASSERT_TRUE(scope.manager.Init(nullptr));
    ASSERT_TRUE(kite->User()->SignedIn());
    zad::cLobby->CreateNew(0);
    for (int i = 0; i < 400 && zad::cLobby->GetState() != zadSocialLobby::STATE_INLOBBY; ++i) {
        zad::cSocial->Update();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_INLOBBY);
    const uint64 lobby = zad::cLobby->GetLobbyID();

    service.Signal(SIGSTOP);
    bool refused = false;
    for (int32 round = 1; round <= 2000; ++round) {
        try {
            kite->Friends()->SetRichPresence("status", ("round " + std::to_string(round)).c_str());
            kite->Friends()->SetRichPresence("connect", "+connect_lobby 1");
            zad::cLobby->setGameStatusInt("zPlayers", round % 16);
            zad::cLobby->setGameStatusInt("zMapIndex", round);
            zad::cLobby->SetPrivacy(round % 2 == 0 ? 3 : 0); // invitation only, public
        } catch (const IError&) {
            refused = true;
        }
        // The first touch of a statistic waits for its value: every change here waits too.
        EXPECT_TRUE(zad::cAchievements->SetStat(0, "EnemyKills", 1, true));
        if (round % 500 == 0) {
            EXPECT_TRUE(zad::cAchievements->SetStat(0, "EnemyKills", 100, false));
        }
        zad::cSocial->Update();
    }
    EXPECT_FALSE(refused);
    // Those in flight, and about two of each value behind them.
    EXPECT_LE(backend->PostedCount(), zadPlatformServiceBackend::kMaxInFlight + 10);
    const auto* stat = scope.achievements.FindStat("EnemyKills");
    ASSERT_NE(stat, nullptr);
    EXPECT_FALSE(stat->known);
    EXPECT_LE(stat->pending.Length(), 2u);

    service.Signal(SIGCONT);
    Client pat(service.Address(), "Pat");
    char text[256];
    pat.sdk->Matchmaking()->RequestLobbyData(lobby);
    ASSERT_TRUE(pat.Until([&] {
        zad::cSocial->Update();
        pat.sdk->Matchmaking()->RequestLobbyData(lobby);
        return pat.sdk->Matchmaking()->GetLobbyDataCopy(lobby, "zMapIndex", text, sizeof(text)) &&
               std::string(text) == "2000" && backend->PostedCount() == 0;
    }));
    // 10, then the floors of 100 and the 2000 raises by one: 10 + 2000 beats every floor set.
    EXPECT_EQ(kite->Stats()->GetStatInt("EnemyKills"), 2010);
    ASSERT_TRUE(pat.sdk->Matchmaking()->GetLobbyDataCopy(lobby, "zPlayers", text, sizeof(text)));
    EXPECT_STREQ(text, "0");
    // The last privacy is invitation only: the public list leaves the lobby out.
    pat.sdk->Matchmaking()->RequestLobbyList(false);
    EXPECT_EQ(pat.sdk->Matchmaking()->GetLobbyByIndex(0), 0u);

    std::system(("rm -rf '" + state + "'").c_str());
}

// The shut-down delivers what was posted just before it while the service answers, and gives up
// at once on a service that has left what was sent to it unanswered (it stopped just before).
TEST(PlatformServiceProcess, TheShutDownWaitsOnlyForAServiceThatAnswers)
{
    const std::string state = MakeStateDir();
    PlatformProcess service(state);
    ASSERT_NE(service.Port(), 0);
    struct Case {
        const char* what;
        bool silent;
    };
    for (const Case& c : {Case{"answering", false}, Case{"silent", true}}) {
        SCOPED_TRACE(c.what);
        Client kite(service.Address(), "Kite");
        ASSERT_TRUE(kite.sdk->User()->SignedIn());
        const int32 value = c.silent ? 70 : 40;
        if (c.silent) {
            service.Signal(SIGSTOP);
            kite.sdk->Stats()->SetStatInt("gold", value);
            // Well within the time after which the client calls the service offline.
            for (int i = 0; i < 60; ++i) {
                kite.sdk->ProcessData();
                std::this_thread::sleep_for(10ms);
            }
        } else {
            kite.sdk->Stats()->SetStatInt("gold", value);
        }
        const auto start = std::chrono::steady_clock::now();
        kite.sdk->Shutdown();
        const auto took = std::chrono::steady_clock::now() - start;
        service.Signal(SIGCONT);
        if (c.silent) {
            EXPECT_LT(took, 100ms);
        } else {
            Client check(service.Address(), "Kite");
            EXPECT_EQ(check.sdk->Stats()->GetStatInt("gold"), value);
        }
    }
    std::system(("rm -rf '" + state + "'").c_str());
}

// A raw datagram exchange with the service.
std::vector<uint8> PlatformRaw(int fd, int port, const zadPacketBuffer& out)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16(port));
    sendto(fd, out.Data(), size_t(out.Length()), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The reply; pushes the session gets meanwhile are skipped.
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        std::vector<uint8> in(kWireMax);
        if (poll(&wait, 1, 2000) <= 0) {
            return {};
        }
        const ssize_t got = recv(fd, in.data(), in.size(), 0);
        in.resize(got > 0 ? size_t(got) : 0);
        if (in.size() >= 2 && in[1] == kWireReply) {
            return in;
        }
    }
}

TEST(PlatformServiceProcess, RequestsNeedTheSessionsTokenAndAddress)
{
    const std::string state = MakeStateDir();
    PlatformProcess service(state);
    const int first = socket(AF_INET, SOCK_DGRAM, 0);
    const int second = socket(AF_INET, SOCK_DGRAM, 0);

    zadPacketBuffer hello(kWireMax);
    hello.WriteByte(kWireMagic);
    hello.WriteByte(kWireHello);
    hello.WriteUInt32(1);
    hello.WriteString(zadStr("Mallory"));
    const std::vector<uint8> answer = PlatformRaw(first, service.Port(), hello);
    ASSERT_EQ(answer.size(), 7u + 16u);
    ASSERT_EQ(answer[6], kOk);
    zadPacketBuffer reply(64);
    reply.SetData(answer.data() + 7, 16);
    const uint64 token = reply.ReadUInt64();

    const auto request = [&](uint64 withToken) {
        zadPacketBuffer r(kWireMax);
        r.WriteByte(kWireMagic);
        r.WriteByte(kWireRequest);
        r.WriteUInt64(withToken);
        r.WriteUInt32(7);
        r.WriteByte(kOpRequestStats);
        return r;
    };
    std::vector<uint8> got = PlatformRaw(first, service.Port(), request(token ^ 1));
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[6], kNotSignedIn);
    // The right token from another address is refused just the same.
    got = PlatformRaw(second, service.Port(), request(token));
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[6], kNotSignedIn);
    got = PlatformRaw(first, service.Port(), request(token));
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[6], kOk);
    // A malformed hello gets an error code, and the service keeps answering.
    zadPacketBuffer bad(kWireMax);
    bad.WriteByte(kWireMagic);
    bad.WriteByte(kWireHello);
    bad.WriteUInt32(2);
    bad.WriteVarInt(100000);
    got = PlatformRaw(first, service.Port(), bad);
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[6], kBadRequest);
    close(first);
    close(second);
    std::system(("rm -rf '" + state + "'").c_str());
}

} // namespace
