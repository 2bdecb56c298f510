// ctest-processors: 4
// Lobby games over the stand-in platform with real processes on loopback: corvath-platform, a
// host in this test program (the engine's platform layer and network object, as the lobby
// screens drive them), and real corvath processes under a private X server. Pat's game, started
// with "+connect_lobby <id>", signs in, joins the lobby and connects to the host over the
// platform's relay; Ann's game hears an invitation sent with the service's control command, asks
// its player and joins only on yes. A real game in a multiplayer level shows the multiplayer
// presence, and a real game hosts from the multiplayer menu for another to join.
#include "support/corvathMultiplayer.h"
#include "support/gameFakes.h"
#include "support/gameTics.h"
#include "support/networkFakes.h"
#include "support/platformFakes.h"
#include "support/processWatch.h"
#include "support/xvfb.h"

#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "game/corvathGame.h"
#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zadTest;

namespace {

// Waits until done holds, running step between looks, for at most the limit scaled by the
// machine's slowness (support/processWatch.h: the games' start-ups measure it, and one measured
// during the wait lengthens it); whether it held.
bool LobbyWaitUntil(std::chrono::milliseconds limit, const std::function<void()>& step,
                    const std::function<bool()>& done)
{
    const auto begun = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - begun > Scaled(limit)) {
            return false;
        }
        step();
    }
    return true;
}

// Whether a wait for a game's window, begun at begun, may go on: until a start-up has measured the
// machine's slowness only the game's life ends it (and kLongestWait), after that a minute scaled
// by the slowness.
bool LobbyWindowWaitGoesOn(std::chrono::steady_clock::time_point begun)
{
    return std::chrono::steady_clock::now() - begun <
           (Slowness::Measured() ? Scaled(std::chrono::seconds(60)) : std::chrono::milliseconds(kLongestWait));
}

// What a game does in its own time (a screen that opens after a camera's flight, an answer that
// must not come by itself) is waited for in its tics (support/gameTics.h; StartGame sets
// cl_logTics), which a loaded machine stretches, not in seconds of the clock.
using zadTest::kTicLogInterval;
using zadTest::kTicsPerSecond;
// A command that changes the game's state (returntotitle) runs its change on the frames after
// it: the next line typed waits this many of the game's tics.
constexpr int kLobbyCommandTics = kTicsPerSecond / 2;

std::string LobbyCtl(int port, const fs::path& state, const std::vector<std::string>& args)
{
    std::string command = std::string(ZAD_PLATFORM_EXE) + " --ctl --port " + std::to_string(port) + " --state '" +
                          state.string() + "'";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

// Runs xdotool on the display; its output when out is given. True when it succeeded.
bool LobbyXdo(const std::string& display, const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::string command = "DISPLAY=" + display + " xdotool";
    for (const std::string& a : args) {
        command += " '" + a + "'";
    }
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        text += buffer;
    }
    if (out != nullptr) {
        *out = text;
    }
    return pclose(pipe) == 0;
}

// The host's package key: the one the real game reports (the host in this process mounts none).
class LobbyPakKey final : public zadPakFile {
public:
    const char* GetArchiveKey() override
    {
        char* text = static_cast<char*>(
            zadTaggedMemory::Malloc(key.size() + 1, zadTaggedMemory::StaticHeap, __FILE__, __LINE__));
        std::memcpy(text, key.c_str(), key.size() + 1);
        return text;
    }
    std::string key;
};

class PlatformLobbyApp : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/corvath_lobby_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "service");
        m_display = m_xvfb.Start("640x480x24");
        ASSERT_FALSE(m_display.empty()) << "Xvfb (package xvfb) is needed by these tests";
    }
    void TearDown() override
    {
        m_xvfb.Stop();
        std::error_code ignored;
        if (!HasFailure()) {
            fs::remove_all(m_root, ignored);
        } else {
            std::printf("kept the run's files in %s\n", m_root.c_str());
        }
    }
    // corvath-platform keeping its state in the folder state; port is the one it took (0 when it
    // did not say within 5 s, scaled by the machine's slowness).
    std::unique_ptr<GameChild> StartService(const fs::path& state, int& port)
    {
        auto service = std::make_unique<GameChild>(
            std::vector<std::string>{ZAD_PLATFORM_EXE, "--port", "0", "--state", state.string()},
            std::map<std::string, std::string>{}, state);
        port = 0;
        LobbyWaitUntil(
            std::chrono::seconds(5), [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); },
            [&] { return std::sscanf(service->Out().c_str(), "port %d", &port) == 1 && port != 0; });
        return service;
    }
    // A corvath of its own folders, signed in to the service as user.
    std::unique_ptr<GameChild> StartGame(const std::string& user, int port, std::vector<std::string> extra)
    {
        const fs::path root = m_root / user;
        fs::create_directories(root / "work");
        fs::create_directories(root / "home" / ".local" / "share");
        std::vector<std::string> args = {ZAD_CORVATH_EXE,
                                         "+g_showintromovie",
                                         "0",
                                         "+cl_logTics",
                                         std::to_string(kTicLogInterval),
                                         "+set",
                                         "platform_service",
                                         "127.0.0.1:" + std::to_string(port),
                                         "+set",
                                         "platform_user",
                                         user};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::map<std::string, std::string> env = {
            {"DISPLAY", m_display},
            {"HOME", (root / "home").string()},
            {"XDG_DATA_HOME", (root / "home" / ".local" / "share").string()},
            {"SDL_VIDEODRIVER", "x11"},
            {"ZAD_NONINTERACTIVE", "1"},
        };
        return std::make_unique<GameChild>(args, env, root / "work");
    }

    fs::path m_root;
    Xvfb m_xvfb;
    std::string m_display;
};

TEST_F(PlatformLobbyApp, APlayerJoinsTheHostsLobbyOverTheRelayAndAnInvitationWaits)
{
    const fs::path state = m_root / "service";
    int port = 0;
    const std::unique_ptr<GameChild> service = StartService(state, port);
    ASSERT_NE(port, 0) << service->Out();

    // The host: Kite, in this process.
    GameFakes fakes;
    zadPlatformSDK::IPlatform* kite = PlatformSDK_Create(("127.0.0.1:" + std::to_string(port)).c_str(), "Kite", "");
    std::unique_ptr<zadPlatformSDK::IPlatform> kiteOwner(kite);
    PlatformLayerScope scope(kite);
    ASSERT_TRUE(scope.manager.Init(nullptr));
    zadNetworkUDPPlatform transport(kite);
    NetworkPeer host(transport);
    zadNetworkLocal::Services services = host.net.GetServices();
    services.pLobbyTransport = &transport;
    LobbyPakKey pak;
    services.pPakFile = &pak;
    host.net.SetServices(services);
    const auto pump = [&] {
        zad::cSocial->Update();
        host.Frame();
    };
    host.net.StartServer(1);
    const auto pumpFor = [&](int ms) {
        return [&pump, ms] {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    };
    LobbyWaitUntil(std::chrono::seconds(10), pumpFor(5),
                   [] { return zad::cLobby->GetState() == zadSocialLobby::STATE_INLOBBY; });
    ASSERT_EQ(zad::cLobby->GetState(), zadSocialLobby::STATE_INLOBBY) << fakes.app.log;
    const uint64 lobbyId = zad::cLobby->GetLobbyID();
    EXPECT_STREQ(zad::cLobby->getLobbyName().c_str(), "Kite's lobby");

    // The presence and the lobby data of a mode-3 host.
    zadGameInstance* game = new zadGameInstance();
    zadGameLocal* previousGame = zadGame::cLocal;
    zadGame::cLocal = game;
    game->m_players[0].m_bInGame = true;
    sv_gamemode.Set("3");
    fakes.netState.m_state = NETSTATE_HOSTING;
    zadCorvathGame::UpdatePresence();
    zadGame::cLocal = previousGame;
    delete game;
    sv_gamemode.Set("1");
    const std::string presence = LobbyCtl(port, state, {"print", "Kite"});
    EXPECT_NE(presence.find("presence connect \"+connect_lobby " + std::to_string(lobbyId) + "\""), std::string::npos)
        << presence;
    EXPECT_NE(presence.find("presence maxPartySize \"16\""), std::string::npos) << presence;

    // The browser: with filter 3 the lobby shows with its map and count, with filter 1 it does not.
    for (const uint32 mode : {3u, 1u}) {
        zad::cLobbyMgr->refresh(false, mode);
        LobbyWaitUntil(std::chrono::seconds(5), pumpFor(5), [mode] {
            return (zad::cLobbyMgr->GetStatus() != 2 && zad::cLobbyMgr->m_bUpdated) ||
                   (mode == 1 && zad::cLobbyMgr->GetStatus() == 1);
        });
        if (mode == 3) {
            ASSERT_EQ(zad::cLobbyMgr->GetNumLobbies(), 1);
            EXPECT_STREQ(zad::cLobbyMgr->GetLobby(0).map.c_str(), "alpha");
            EXPECT_STREQ(zad::cLobbyMgr->getPlayerCount(0).c_str(), "1 / 16");
        } else {
            EXPECT_EQ(zad::cLobbyMgr->GetNumLobbies(), 0);
        }
        zad::cLobbyMgr->m_bUpdated = false;
    }

    // Pat joins through "+connect_lobby" once the game is on the title screen (typed into its
    // console, as a player would leave the sign-in screen).
    auto pat = StartGame("Pat", port, {"+connect_lobby", std::to_string(lobbyId)});
    std::string window;
    for (const auto begun = std::chrono::steady_clock::now();
         LobbyWindowWaitGoesOn(begun) && window.empty() && pat->Alive();) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (pat->Out().find("Running game session") != std::string::npos &&
            LobbyXdo(m_display, {"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &window)) {
            window = window.substr(0, window.find('\n'));
        } else {
            window.clear();
        }
    }
    ASSERT_FALSE(window.empty()) << pat->Out();
    const std::string built = "Archive key built ";
    const std::string patStart = pat->Out();
    ASSERT_NE(patStart.find(built), std::string::npos) << patStart;
    pak.key = patStart.substr(patStart.find(built) + built.size(), 40);
    EXPECT_TRUE(LobbyXdo(m_display, {"mousemove", "--window", window, "20", "20", "click", "1"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "grave"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"type", "--delay", "5", "returntotitle"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "Return"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "grave"}));
    const bool connected = LobbyWaitUntil(std::chrono::seconds(120), pumpFor(10), [&] {
        return !pat->Alive() || (fakes.app.log.find("Got new connect, node 1") != std::string::npos &&
                                 pat->Out().find("Connected!") != std::string::npos);
    }) && pat->Alive();
    const std::string patLog = pat->Out();
    EXPECT_TRUE(connected) << patLog << "\n--- host ---\n" << fakes.app.log;
    EXPECT_NE(patLog.find("Successfully signed in as 'Pat'"), std::string::npos);
    EXPECT_NE(patLog.find("Successfully retrieved user stats and achievements"), std::string::npos);
    EXPECT_NE(patLog.find("Fast tracking to lobby " + std::to_string(lobbyId)), std::string::npos);

    // Ann hears an invitation and waits for her player.
    auto ann = StartGame("Ann", port, {});
    const bool signedIn = LobbyWaitUntil(std::chrono::seconds(60), pumpFor(10), [&] {
        return !ann->Alive() || ann->Out().find("Successfully signed in as 'Ann'") != std::string::npos;
    }) && ann->Out().find("Successfully signed in as 'Ann'") != std::string::npos;
    ASSERT_TRUE(signedIn) << ann->Out();
    LobbyCtl(port, state, {"invite", "Kite", "Ann", "+connect_lobby " + std::to_string(lobbyId)});
    const std::string invitation = "Invitation from Kite to lobby " + std::to_string(lobbyId);
    LobbyWaitUntil(std::chrono::seconds(30), pumpFor(10),
                   [&] { return !ann->Alive() || ann->Out().find(invitation) != std::string::npos; });
    EXPECT_NE(ann->Out().find(invitation), std::string::npos) << ann->Out();
    // A second of her game's time later she has not joined by herself.
    EXPECT_TRUE(ann->WaitTics(kTicsPerSecond, pumpFor(10)));
    EXPECT_EQ(ann->Out().find("Joining lobby"), std::string::npos) << ann->Out();

    // On the title screen her game asks her; Return answers yes and she joins over the relay.
    std::string annWindow;
    for (const auto begun = std::chrono::steady_clock::now();
         LobbyWindowWaitGoesOn(begun) && annWindow.empty() && ann->Alive();) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string windows;
        if (ann->Out().find("Running game session") != std::string::npos &&
            LobbyXdo(m_display, {"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &windows)) {
            std::istringstream lines(windows);
            for (std::string line; std::getline(lines, line);) {
                annWindow = line != window && !line.empty() ? line : annWindow;
            }
        }
    }
    ASSERT_FALSE(annWindow.empty()) << ann->Out();
    EXPECT_TRUE(LobbyXdo(m_display, {"mousemove", "--window", annWindow, "20", "20", "click", "1"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", annWindow, "grave"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"type", "--window", annWindow, "--delay", "5", "returntotitle"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", annWindow, "Return"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", annWindow, "grave"}));
    // Two seconds of her game's time on the title: the question is open and not answered.
    EXPECT_TRUE(ann->WaitTics(2 * kTicsPerSecond, pumpFor(10)));
    const std::string asked = (m_root / "invitation.png").string();
    std::system(("DISPLAY=" + m_display + " import -window " + annWindow + " " + asked + " 2>/dev/null").c_str());
    EXPECT_EQ(ann->Out().find("Joining lobby"), std::string::npos) << ann->Out();
    bool joined = false;
    const auto joinEnd = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(120));
    // Answered again every 3 s of her game's time until she is connected.
    constexpr size_t kAnswerLines = 3 * kTicsPerSecond / kTicLogInterval;
    size_t answered = 0;
    for (int i = 0; std::chrono::steady_clock::now() < joinEnd && !joined && ann->Alive(); ++i) {
        if (const size_t lines = ann->TicLines(); i == 0 || lines >= answered + kAnswerLines) {
            answered = lines;
            (void)LobbyXdo(m_display, {"key", "--window", annWindow, "Return"});
        }
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        joined = fakes.app.log.find("Got new connect, node 2") != std::string::npos &&
                 ann->Out().find("Connected!") != std::string::npos;
    }
    EXPECT_TRUE(joined) << ann->Out() << "\n--- host ---\n" << fakes.app.log;
    host.net.Shutdown(true);
}

// A real game signed in as Kite, in a multiplayer level: its presence, read back with the
// service's control command, is the multiplayer one.
TEST_F(PlatformLobbyApp, AGameInAMultiplayerLevelShowsTheMultiplayerPresence)
{
    const fs::path state = m_root / "service";
    int port = 0;
    const std::unique_ptr<GameChild> service = StartService(state, port);
    ASSERT_NE(port, 0) << service->Out();

    auto kite = StartGame("Kite", port, {});
    std::string window;
    for (const auto begun = std::chrono::steady_clock::now();
         LobbyWindowWaitGoesOn(begun) && window.empty() && kite->Alive();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (kite->Out().find("Running game session") != std::string::npos &&
            LobbyXdo(m_display, {"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &window)) {
            window = window.substr(0, window.find('\n'));
        } else {
            window.clear();
        }
    }
    ASSERT_FALSE(window.empty()) << kite->Out();
    EXPECT_TRUE(LobbyXdo(m_display, {"mousemove", "--window", window, "20", "20", "click", "1"}));
    EXPECT_TRUE(LobbyXdo(m_display, {"key", "grave"}));
    for (const char* line : {"returntotitle", "sv_gamemode 3", "netmap duel 1"}) {
        EXPECT_TRUE(LobbyXdo(m_display, {"type", "--delay", "5", line}));
        EXPECT_TRUE(LobbyXdo(m_display, {"key", "Return"}));
        EXPECT_TRUE(kite->WaitTics(kLobbyCommandTics));
    }
    std::string presence;
    bool shown = false;
    for (const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(60));
         std::chrono::steady_clock::now() < end && !shown && kite->Alive();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        presence = LobbyCtl(port, state, {"print", "Kite"});
        shown = presence.find("presence token \"multiplayer\"") != std::string::npos;
    }
    EXPECT_TRUE(shown) << presence << "\n--- game ---\n" << kite->Out();
    EXPECT_NE(presence.find("presence details \"Playing Multiplayer\""), std::string::npos) << presence;
    EXPECT_NE(presence.find("presence state \"Multiplayer\""), std::string::npos) << presence;
    EXPECT_NE(presence.find("presence maxPartySize \"16\""), std::string::npos) << presence;
    EXPECT_NE(presence.find("presence mapFile \"levels/duel/duel\""), std::string::npos) << presence;
    const std::string log = kite->Out();
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

// Two real games: Kite hosts from the multiplayer menu (its "new lobby" row), the lobby's id is
// read from Kite's rich presence with the service's control command, and Pat's game started with
// "+connect_lobby <id>" connects to Kite's over the relay.
TEST_F(PlatformLobbyApp, AGameHostsFromTheMultiplayerMenuAndAnotherJoinsItsLobby)
{
    const fs::path state = m_root / "service";
    int port = 0;
    const std::unique_ptr<GameChild> service = StartService(state, port);
    ASSERT_NE(port, 0) << service->Out();

    // The window of a game that is not one of those already known.
    const auto newWindow = [&](GameChild& game, const std::vector<std::string>& known) {
        std::string found;
        for (const auto begun = std::chrono::steady_clock::now();
             LobbyWindowWaitGoesOn(begun) && found.empty() && game.Alive();) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::string windows;
            if (game.Out().find("Running game session") != std::string::npos &&
                LobbyXdo(m_display, {"search", "--onlyvisible", "--name", "^Corvath TQ - "}, &windows)) {
                std::istringstream lines(windows);
                for (std::string line; std::getline(lines, line);) {
                    if (!line.empty() && std::find(known.begin(), known.end(), line) == known.end()) {
                        found = line;
                    }
                }
            }
        }
        return found;
    };
    const auto console = [&](const GameChild& game, const std::string& window, const std::vector<std::string>& lines) {
        EXPECT_TRUE(LobbyXdo(m_display, {"mousemove", "--window", window, "20", "20", "click", "1"}));
        EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", window, "grave"}));
        for (const std::string& line : lines) {
            EXPECT_TRUE(LobbyXdo(m_display, {"type", "--window", window, "--delay", "5", line}));
            EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", window, "Return"}));
            EXPECT_TRUE(game.WaitTics(kLobbyCommandTics));
        }
        EXPECT_TRUE(LobbyXdo(m_display, {"key", "--window", window, "grave"}));
    };

    auto kite = StartGame("Kite", port, {});
    const std::string kiteWindow = newWindow(*kite, {});
    ASSERT_FALSE(kiteWindow.empty()) << kite->Out();
    // "openmultiplayermenu" does nothing until the title screen runs again: it is typed 5 s of
    // Kite's time after "returntotitle", and again every 20 s of it while no lobby exists.
    console(*kite, kiteWindow, {"returntotitle"});
    EXPECT_TRUE(kite->WaitTics(5 * kTicsPerSecond, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
    console(*kite, kiteWindow, {"openmultiplayermenu"});
    // The menu opens at the end of the camera's flight with its cursor on the new lobby; Return
    // hosts: pressed 2 s of Kite's time after the menu was asked for, then every 4 s of it. The
    // lobby's id is in Kite's rich presence once it exists.
    constexpr size_t kLinesASecond = kTicsPerSecond / kTicLogInterval;
    size_t typed = kite->TicLines();
    size_t nextReturn = typed + 2 * kLinesASecond;
    const std::string connect = "presence connect \"+connect_lobby ";
    std::string presence;
    uint64 lobbyId = 0;
    const auto hostEnd = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(120));
    while (std::chrono::steady_clock::now() < hostEnd && lobbyId == 0 && kite->Alive()) {
        if (kite->TicLines() >= typed + 20 * kLinesASecond) {
            console(*kite, kiteWindow, {"openmultiplayermenu"});
            typed = kite->TicLines();
            nextReturn = typed + 2 * kLinesASecond;
        }
        if (const size_t lines = kite->TicLines(); lines >= nextReturn) {
            (void)LobbyXdo(m_display, {"key", "--window", kiteWindow, "Return"});
            nextReturn = lines + 4 * kLinesASecond;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        presence = LobbyCtl(port, state, {"print", "Kite"});
        const size_t at = presence.find(connect);
        if (at != std::string::npos) {
            lobbyId = std::strtoull(presence.c_str() + at + connect.size(), nullptr, 10);
        }
    }
    ASSERT_NE(lobbyId, 0u) << presence << "\n--- Kite ---\n" << kite->Out();
    const std::string lobbyPicture = (m_root / "kiteLobby.png").string();
    std::system(("DISPLAY=" + m_display + " import -window " + kiteWindow + " " + lobbyPicture + " 2>/dev/null").c_str());

    auto pat = StartGame("Pat", port, {"+connect_lobby", std::to_string(lobbyId)});
    const std::string patWindow = newWindow(*pat, {kiteWindow});
    ASSERT_FALSE(patWindow.empty()) << pat->Out();
    console(*pat, patWindow, {"returntotitle"});
    bool connected = false;
    for (const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(120));
         std::chrono::steady_clock::now() < end && !connected && pat->Alive() && kite->Alive();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connected = kite->Out().find("Got new connect, node 1") != std::string::npos &&
                    pat->Out().find("Connected!") != std::string::npos;
    }
    EXPECT_TRUE(connected) << pat->Out() << "\n--- Kite ---\n" << kite->Out();
    EXPECT_NE(pat->Out().find("Fast tracking to lobby " + std::to_string(lobbyId)), std::string::npos);
    for (const GameChild* game : {kite.get(), pat.get()}) {
        const std::string log = game->Out();
        EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
}

} // namespace
