#include "network/network.h"

#include "core/cmd.h"
#include "game/game.h"
#include "game/menu/menuManager.h"
#include "network/networkKey.h"
#include "network/networkLocal.h"
#include "platform/platformApp.h"

#include <cstdlib>

namespace {
zadNetworkLocal sNetwork;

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
        if (end == Cmd_Argv(2) || *end != '\0' || parsed <= 0 || parsed > 65535) {
            zadPlatform::cApp->Print("connectip <hostname/IP> [port = %i]\n", kNetworkDefaultPort);
            return;
        }
        port = int32(parsed);
    }
    if (!zadGame::cLocal->PrepareForNetGame(true)) {
        return;
    }
    if (zad::cNetwork->JoinByAddress(Cmd_Argv(1), uint16(port))) {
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
    sNetwork.SendMasterServerListRequest();
}

void Net_TestBroadcast_f() {}

ZAD_CMD_DEFINE(sNetCmdConnectIP, "connectip", Net_ConnectIP_f);
ZAD_CMD_DEFINE(sNetCmdSpawnIPServer, "spawnipserver", Net_SpawnIPServer_f);
ZAD_CMD_DEFINE(sNetCmdNetShutdown, "netshutdown", Net_NetShutdown_f);
ZAD_CMD_DEFINE(sNetCmdListMaster, "listmaster", Net_ListMaster_f);
ZAD_CMD_DEFINE(sNetCmdTestBroadcast, "testbroadcast", Net_TestBroadcast_f);
} // namespace

namespace zad {
constinit zadNetwork* cNetwork = &sNetwork;
} // namespace zad
