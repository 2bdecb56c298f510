/*
 * Gives the rest of the game its network interface and defines the console commands that drive it.
 * Callers go through zad::cNetwork to a stateless forwarding object, which passes each call to one
 * zadNetworkLocal built the first time it is needed. Connecting by address, starting a server and
 * shutting down take that same route from the console, while the master list request goes straight
 * to the network object. A connect has to get the game ready for a net game before it may join.
 */
#include "network/network.h"

#include "core/cmd.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "game/menu/menuManager.h"
#include "network/networkKey.h"
#include "network/networkLocal.h"
#include "platform/platformApp.h"

#include <cstdlib>

namespace {

// The network object, made on first use.
zadNetworkLocal& NetworkInstance()
{
    // A function-local static is built by the first call, whichever thread or static initialiser
    // makes it, and C++ guarantees that it is built only once. Code that merely holds the service
    // pointer does not cause it to be built.
    static zadNetworkLocal network;
    return network;
}

// The service pointer is constant-initialised, so it works from the first static initialiser on;
// the object behind it hands every call to the network object. A virtual of zadNetwork left out
// here would silently run the interface's empty default: tests/network/test_networkService.cpp
// checks that every one is handed on.
class zadNetworkService final : public zadNetwork {
public:
    // The constexpr constructor is what lets sNetwork be constinit. A member that needs run-time
    // construction would stop the build there, so state belongs in zadNetworkLocal.
    constexpr zadNetworkService() = default;
    void Update() override { NetworkInstance().Update(); }
    void Flush() override { NetworkInstance().Flush(); }
    void RunReceivedCommands() override { NetworkInstance().RunReceivedCommands(); }
    void Shutdown(bool quiet) override { NetworkInstance().Shutdown(quiet); }
    void NetObjClearPool() override { NetworkInstance().NetObjClearPool(); }
    void NetObjAssignIDForce(zadGameObject* object, int32 id) override
    {
        NetworkInstance().NetObjAssignIDForce(object, id);
    }
    int32 NetObjAssignID(zadGameObject* object) override { return NetworkInstance().NetObjAssignID(object); }
    void NetObjReleaseID(zadGameObject* object) override { NetworkInstance().NetObjReleaseID(object); }
    zadGameObject* NetObjFromID(int32 id) override { return NetworkInstance().NetObjFromID(id); }
    int32 NetObjPoolLength() override { return NetworkInstance().NetObjPoolLength(); }
    bool ProcessConnectRequests() override { return NetworkInstance().ProcessConnectRequests(); }
    int32 GetState() override { return NetworkInstance().GetState(); }
    uint16 GetPort() override { return NetworkInstance().GetPort(); }
    int32 StartServer(int32 transport) override { return NetworkInstance().StartServer(transport); }
    bool JoinByAddress(const char* host, uint16 port) override { return NetworkInstance().JoinByAddress(host, port); }
    void JoinLobby(uint64 lobbyId) override { NetworkInstance().JoinLobby(lobbyId); }
    bool JoinCurrentLobby() override { return NetworkInstance().JoinCurrentLobby(); }
    void SetLobbyMap(const char* value) override { NetworkInstance().SetLobbyMap(value); }
    void SetLobbyDataInt(const char* key, int32 value) override { NetworkInstance().SetLobbyDataInt(key, value); }
    bool HasConnectRequest() override { return NetworkInstance().HasConnectRequest(); }
    void SendCommand(const zadPacketBuffer& message) override { NetworkInstance().SendCommand(message); }
    void SendCommandToNode(int32 node, const zadPacketBuffer& message) override
    {
        NetworkInstance().SendCommandToNode(node, message);
    }
    void BroadcastPacket(const zadPacketBuffer& message) override { NetworkInstance().BroadcastPacket(message); }
    void DisconnectNode(int32 node, const char* reason) override { NetworkInstance().DisconnectNode(node, reason); }
    bool IsNodeActive(int32 node) override { return NetworkInstance().IsNodeActive(node); }
    const zadArray<int32>* GetNodePlayers(int32 node) override { return NetworkInstance().GetNodePlayers(node); }
    uint16 GetPlayerPing(uint32 playerId) override { return NetworkInstance().GetPlayerPing(playerId); }
    void KickPlayer(int32 playerId) override { NetworkInstance().KickPlayer(playerId); }
    void SendCvarChange(const char* name, const char* value) override { NetworkInstance().SendCvarChange(name, value); }
    void BanAddress(const char* ipText) override { NetworkInstance().BanAddress(ipText); }
    void UnbanAddress(const char* ipText) override { NetworkInstance().UnbanAddress(ipText); }
};

constinit zadNetworkService sNetwork;

// Checks its arguments before it touches the game state, so a mistyped command only prints the
// usage line and leaves a running level alone. The join is tried only after PrepareForNetGame
// agrees.
void Net_ConnectIP_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("connectip <hostname/IP> [port = %i]\n", kNetworkDefaultPort);
        return;
    }
    int32 port = kNetworkDefaultPort;
    if (Cmd_Argc() >= 3) {
        char* end = nullptr;
        const long parsed = std::strtol(Cmd_Argv(2), &end, 10);
        // Refuses text without digits, trailing characters and ports outside 1 to 65535: "27x"
        // stops at the x, while "0" and "65536" fail the range test. A number too large for long
        // is clamped by strtol to its limit and fails that test too. The cast to uint16 below
        // therefore loses nothing.
        if (end == Cmd_Argv(2) || *end != '\0' || parsed <= 0 || parsed > 65535) {
            zadPlatform::cApp->Print("connectip <hostname/IP> [port = %i]\n", kNetworkDefaultPort);
            return;
        }
        port = int32(parsed);
    }
    // What the game was doing decides why it refuses; PrepareForNetGame may leave a level.
    const int32 gameState = zadGame::cLocal->m_gameState;
    const bool changing = zadGame::cLocal->m_pendingGameState != 0;
    if (!zadGame::cLocal->PrepareForNetGame(true)) {
        // These tests use the values saved before the call. Sign-in is tested first, so its
        // message wins when a state change is pending as well.
        if (gameState == GS_SIGNIN) {
            zadPlatform::cApp->Print("connectip: not signed in yet; connect from the title screen\n");
        } else if (changing) {
            zadPlatform::cApp->Print("connectip: the game is changing its state; try again\n");
        } else {
            zadPlatform::cApp->Print("connectip: the game returns to the title screen; connect again from there\n");
        }
        return;
    }
    if (zad::cNetwork->JoinByAddress(Cmd_Argv(1), uint16(port))) {
        // The notice opens only when JoinByAddress returns true. Its callback captures nothing, so
        // it can safely run after this command has returned, and it drops the connection through
        // the service pointer.
        zadGame::cMenuManager->OpenNotify("$mp_lobby_connectingelps", "", 2, [] { zad::cNetwork->Shutdown(false); });
    }
}

void Net_SpawnIPServer_f()
{
    zad::cNetwork->StartServer(0);
}

void Net_NetShutdown_f()
{
    zad::cNetwork->Shutdown(false);
}

void Net_ListMaster_f()
{
    // The forwarding class has no such call, so this one goes to the network object directly and
    // builds it if nothing has used it yet.
    NetworkInstance().SendMasterServerListRequest();
}

void Net_TestBroadcast_f() {}

ZAD_CMD_DEFINE(sNetCmdConnectIP, "connectip", Net_ConnectIP_f);
ZAD_CMD_DEFINE(sNetCmdSpawnIPServer, "spawnipserver", Net_SpawnIPServer_f);
ZAD_CMD_DEFINE(sNetCmdNetShutdown, "netshutdown", Net_NetShutdown_f);
ZAD_CMD_DEFINE(sNetCmdListMaster, "listmaster", Net_ListMaster_f);
ZAD_CMD_DEFINE(sNetCmdTestBroadcast, "testbroadcast", Net_TestBroadcast_f);
} // namespace

namespace zad {
// sNetwork is local to this source file, so other code reaches it through this pointer. Both are
// constant-initialised, so the order in which source files run their static initialisers does not
// matter.
constinit zadNetwork* cNetwork = &sNetwork;
// Starts out null, so code that can run before it is assigned has to test it first.
constinit zadNetworkUDP* cLobbyTransport = nullptr;
} // namespace zad
