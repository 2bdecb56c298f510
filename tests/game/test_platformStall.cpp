// The host of a lobby game over a real corvath-platform that stops answering (SIGSTOP): the game's
// own paths that reach the platform from a tic or a frame (a level start's presence and lobby
// data, a player's join with its player-info and identity messages, the title screen's picture
// of the user, the first play tic's overlay question, the platform's update running the
// listeners of a lobby data update and of a persona change, the host's change of the lobby's
// privacy and the lobby screen's invitation) each take less than five game tics, and what they
// asked for arrives once the service answers again.
#include "support/networkMessagesHelpers.h"
#include "support/platformFakes.h"
#include "support/platformProcess.h"
#include "support/recordingApp.h"

#include "core/cvar.h"
#include "core/networkState.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/networkMessages.h"
#include "game/networkMessagesLocal.h"
#include "game/player/player.h"
#include "network/packetBuffer.h"
#include "social/platform/platformClient.h"
#include "social/platform/platformSDK.h"
#include "social/platform/platformWire.h"
#include "social/socialPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

extern zadCvar lobby_privacy;

namespace {

class PlatformStall_NetState final : public zadNetworkState {
public:
    int32 GetState() override { return state; }
    int32 state = NETSTATE_HOSTING;
};

// Another user of the service: signed in, and in the lobby once it has joined.
struct PlatformStall_Peer final : zadPlatformSDK::ILobbyEnteredListener {
    PlatformStall_Peer(const std::string& address, const char* name)
        : sdk(PlatformSDK_Create(address.c_str(), name, ""))
    {
        sdk->ListenerRegistrar()->Register(zadPlatformSDK::kLobbyEntered, this);
        sdk->Init(zadPlatformSDK::InitOptions());
        sdk->User()->SignIn(0, 0);
    }
    ~PlatformStall_Peer() override { sdk->ListenerRegistrar()->Unregister(zadPlatformSDK::kLobbyEntered, this); }
    void OnLobbyEntered(uint64 id, int32 result) override { entered = result == 0 ? id : 0; }
    bool Join(uint64 lobby)
    {
        sdk->Matchmaking()->JoinLobby(lobby);
        for (int i = 0; i < 400 && entered != lobby; ++i) {
            sdk->ProcessData();
            std::this_thread::sleep_for(5ms);
        }
        return entered == lobby;
    }
    std::unique_ptr<zadPlatformSDK::IPlatform> sdk;
    uint64 entered = 0;
};

// The host, Kite, over a corvath-platform of its own: its state folder, the service, Kite's SDK
// and the game's platform layer on it, all started by Start; the folder goes with it.
struct PlatformStall_Host {
    static constexpr auto kTic = std::chrono::microseconds(19722);
    static constexpr auto kBudget = 5 * kTic;

    ~PlatformStall_Host()
    {
        if (!state.empty()) {
            std::system(("rm -rf '" + state + "'").c_str());
        }
    }
    void Start()
    {
        char folder[] = "/tmp/zadPlatformStallXXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        state = folder;
        service.emplace(ZAD_PLATFORM_EXE, state);
        ASSERT_NE(service->Port(), 0);
        kite.reset(PlatformSDK_Create(service->Address().c_str(), "Kite", ""));
        backend = static_cast<zadPlatformServiceBackend*>(static_cast<zadPlatformClient*>(kite.get())->GetBackend());
        scope.emplace(kite.get());
        ASSERT_TRUE(scope->manager.Init(nullptr));
    }
    // Runs the platform's update until done holds, for ten seconds at the most.
    bool Pump(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && !done(); ++i) {
            zad::cSocial->Update();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    // The service is reached and has answered all that was posted to it.
    bool Answered() const { return !backend->IsOffline() && backend->PostedCount() == 0; }
    // One tic: the game's work, then the platform's update as the social manager runs it; together
    // they take less than five tics.
    void Tic(const char* what, const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        zad::cSocial->Update();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, kBudget) << what << " took "
                                 << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::this_thread::sleep_for(kTic);
    }

    std::string state;
    std::optional<zadTest::PlatformProcess> service;
    std::unique_ptr<zadPlatformSDK::IPlatform> kite;
    zadPlatformServiceBackend* backend = nullptr;
    std::optional<zadTest::PlatformLayerScope> scope;
};

class PlatformStall : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pApp = zadPlatform::cApp;
        m_pNetwork = zad::cNetwork;
        m_pNetState = zad::cNetworkState;
        m_pMessages = zadGame::cNetworkMessages;
        zadPlatform::cApp = &app;
        zad::cNetwork = &wire;
        zad::cNetworkState = &netState;
        zadGame::cNetworkMessages = &messages;
        zadGameInstance& game = GameInstance();
        game.m_gameState = GS_TITLE;
        game.m_pendingGameState = 0;
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            game.m_players[i].m_nId = i;
            game.m_players[i].m_bInGame = false;
            game.m_players[i].m_qwUserID = 0;
        }
        game.m_players[0].m_bInGame = true;
        wire.nodePlayers[1].Push(1);
    }
    void TearDown() override
    {
        zadGameInstance& game = GameInstance();
        for (int32 i = 0; i < MAX_PLAYERS; ++i) {
            game.m_players[i].m_bInGame = false;
            game.m_players[i].m_qwUserID = 0;
            game.m_players[i].m_name = "";
        }
        zadPlatform::cApp = m_pApp;
        zad::cNetwork = m_pNetwork;
        zad::cNetworkState = m_pNetState;
        zadGame::cNetworkMessages = m_pMessages;
    }

    RecordingApp app;
    zadTest::MessageWire wire;
    PlatformStall_NetState netState;
    zadNetworkMessagesLocal& messages = zadGame::NetworkMessages_GetLocal();

private:
    zadPlatformApp* m_pApp = nullptr;
    zadNetwork* m_pNetwork = nullptr;
    zadNetworkState* m_pNetState = nullptr;
    zadNetworkMessages* m_pMessages = nullptr;
};

TEST_F(PlatformStall, AHostsTicsAndFramesNeverWaitForAStoppedServiceAndItsAnswersArriveLater)
{
    PlatformStall_Host host;
    ASSERT_NO_FATAL_FAILURE(host.Start());
    zadTest::PlatformProcess& service = *host.service;
    const std::unique_ptr<zadPlatformSDK::IPlatform>& kite = host.kite;
    ASSERT_TRUE(kite->User()->SignedIn());

    // Kite hosts; Pat joins and says it is ready. Sam is never in the lobby.
    zad::cLobby->CreateNew(0);
    ASSERT_TRUE(host.Pump([] { return zad::cLobby->GetState() == zadSocialLobby::kStateEntered; }));
    const uint64 lobby = zad::cLobby->GetLobbyID();
    PlatformStall_Peer pat(service.Address(), "Pat");
    PlatformStall_Peer sam(service.Address(), "Sam");
    const uint64 patId = pat.sdk->User()->GetUserID();
    const uint64 samId = sam.sdk->User()->GetUserID();
    ASSERT_TRUE(pat.Join(lobby));
    ASSERT_TRUE(host.Pump([&] { return zad::cLobby->isMember(patId); }));
    pat.sdk->Matchmaking()->SetLobbyMemberData(lobby, "ready", "1");
    for (int i = 0; i < 400 && static_cast<zadPlatformClient*>(pat.sdk.get())->GetBackend()->PostedCount() > 0; ++i) {
        pat.sdk->ProcessData();
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(50ms); // the update's push reaches Kite

    // Each path meets a service that has just stopped, having answered everything before.
    const auto stall = [&] {
        service.Signal(SIGCONT);
        EXPECT_TRUE(host.Pump([&] { return host.Answered(); }));
        service.Signal(SIGSTOP);
    };
    zadGameInstance& game = GameInstance();
    service.Signal(SIGSTOP);
    host.Tic("the lobby data update's listeners", [] {});
    stall();
    host.Tic("the level start", [] { zadCorvathGame::UpdatePresence(); });
    stall();
    host.Tic("Pat's join", [&] { EXPECT_EQ(game.AddPlayerAt(1, patId), 1); });
    stall();
    host.Tic("Pat's identity message", [&] {
        zadPacketBuffer block(zadPacketBuffer::kPacketSize);
        block.WriteUInt8(NETCMD_PLAYERIDENTITY);
        block.WriteUInt8(1);
        block.WriteString(zadStr("Pat's own"));
        block.WriteString(zadStr("Skin_Dadidured"));
        block.Seek(0);
        messages.DoCommand(1, block);
    });
    stall();
    host.Tic("Sam's join", [&] { EXPECT_EQ(game.AddPlayerAt(2, samId), 2); });
    stall();
    host.Tic("a player-info message", [&] {
        zadPacketBuffer block(zadPacketBuffer::kPacketSize);
        block.WriteUInt8(NETCMD_PLAYERINFO);
        block.WriteUInt8(1);
        block.WriteString(zadStr("Pat's own"));
        block.WriteUInt64(patId);
        block.Seek(0);
        wire.state = NETSTATE_JOINED;
        messages.DoCommand(0, block);
        wire.state = NETSTATE_HOSTING;
    });
    stall();
    host.Tic("a persona change", [&] {
        zadPacketBuffer push(64);
        push.WriteByte(zadPlatformWire::kWireMagic);
        push.WriteByte(zadPlatformWire::kWirePush);
        push.WriteByte(zadPlatformSDK::kPersonaDataChanged);
        push.WriteUInt64(patId);
        push.WriteUInt32(1);
        EXPECT_TRUE(static_cast<zadPlatformClient*>(kite.get())->HandlePush(push));
    });
    bool pictured = true;
    stall();
    host.Tic("the title screen's picture", [&] {
        zadArray<uint8> rgba;
        int32 w = 0;
        int32 h = 0;
        pictured = zad::cSocialSignIn->GetUserAvatar(rgba, w, h);
    });
    stall();
    host.Tic("the first play tic", [] { (void)zad::cSocial->InOverlay(); });
    for (int i = 0; i < 10; ++i) {
        host.Tic("a later tic", [] {
            zadCorvathGame::UpdatePresence();
            (void)zad::cSocial->InOverlay();
        });
    }
    // What the client knew answers; what it did not is asked for meanwhile.
    EXPECT_STREQ(game.m_players[1].m_name.c_str(), "Pat");
    EXPECT_FALSE(pictured);

    // The service answers again: the lobby holds the host's data, and the name and the picture
    // that were asked for have come.
    service.Signal(SIGCONT);
    ASSERT_TRUE(host.Pump([&] { return std::string(zadPlatformUser::GetRemoteUserName(samId)) == "Sam"; }));
    ASSERT_TRUE(host.Pump([&] {
        zadArray<uint8> rgba;
        int32 w = 0;
        int32 h = 0;
        return zad::cSocialSignIn->GetUserAvatar(rgba, w, h) && w == 32 && h == 32;
    }));
    pat.sdk->Matchmaking()->RequestLobbyData(lobby);
    char text[256] = {};
    for (int i = 0; i < 400; ++i) {
        pat.sdk->ProcessData();
        zad::cSocial->Update();
        if (pat.sdk->Matchmaking()->GetLobbyDataCopy(lobby, "zMaxPlayers", text, sizeof(text))) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_STREQ(text, "16");
    EXPECT_EQ(zad::cLobby->getOwner(), kite->User()->GetUserID());
    zad::cLobby->leave();
}

// Kite hosts a public lobby that Pat, a client, is in. With the service just stopped, the host
// makes the lobby invitation-only with "lobby_privacy" (as the lobby's settings screen and the
// console do), opens the invitation of the lobby screen's empty row, and asks for the type of a
// lobby that does not exist: each takes less than five game tics. The answers come once the
// service runs again: Pat's list no longer shows the lobby, and the refusal is logged then, not
// before.
TEST_F(PlatformStall, AHostsPrivacyChangeAndInvitationNeverWaitForAStoppedServiceAndTheirAnswersArriveLater)
{
    PlatformStall_Host host;
    ASSERT_NO_FATAL_FAILURE(host.Start());
    zadTest::PlatformProcess& service = *host.service;
    const std::unique_ptr<zadPlatformSDK::IPlatform>& kite = host.kite;
    const auto answered = [&] { return host.Answered(); };

    zad::cLobby->CreateNew(0);
    ASSERT_TRUE(host.Pump([] { return zad::cLobby->GetState() == zadSocialLobby::kStateEntered; }));
    const uint64 lobby = zad::cLobby->GetLobbyID();
    PlatformStall_Peer pat(service.Address(), "Pat");
    const uint64 patId = pat.sdk->User()->GetUserID();
    ASSERT_TRUE(pat.Join(lobby));
    ASSERT_TRUE(host.Pump([&] { return zad::cLobby->isMember(patId); }));
    ASSERT_TRUE(zad::cLobby->userIsOwner());
    // The first lobby of Pat's list (the service keeps the list it made for the request).
    const auto listedToPat = [&] {
        pat.sdk->Matchmaking()->RequestLobbyList(false);
        pat.sdk->ProcessData();
        return pat.sdk->Matchmaking()->GetLobbyByIndex(0);
    };
    ASSERT_EQ(listedToPat(), lobby);
    ASSERT_TRUE(host.Pump(answered));

    // Each step meets a service that has just stopped; its answer comes once it runs again.
    const auto answer = [&] {
        service.Signal(SIGCONT);
        EXPECT_TRUE(host.Pump(answered));
    };
    service.Signal(SIGSTOP);
    host.Tic("the privacy change", [] { lobby_privacy.SetInt(0); });
    EXPECT_EQ(zad::cLobby->GetPrivacy(), 3);
    answer();
    service.Signal(SIGSTOP);
    host.Tic("the invitation", [] { zad::cLobby->invite(); });
    answer();
    service.Signal(SIGSTOP);
    host.Tic("a refused lobby type", [&] { kite->Matchmaking()->SetLobbyType(lobby + 1000, 2); });
    for (int i = 0; i < 10; ++i) {
        host.Tic("a later tic", [] {});
    }
    EXPECT_FALSE(app.Contains("was refused"));
    answer();

    EXPECT_TRUE(app.Contains("Online platform: SetLobbyType was refused: not found"));
    EXPECT_FALSE(app.Contains("ShowOverlayInviteDialog was refused"));
    EXPECT_FALSE(app.Contains("exception caught"));
    // Pat's list is asked for again until it follows the change: Pat's own request may reach the
    // service before the change it answered is in the lists it makes.
    EXPECT_TRUE(host.Pump([&] { return listedToPat() == 0u; })) << "Pat's list still shows the lobby";
    EXPECT_EQ(zad::cLobby->getOwner(), kite->User()->GetUserID());
    zad::cLobby->leave();
    lobby_privacy.SetSilent("0");
}

} // namespace
