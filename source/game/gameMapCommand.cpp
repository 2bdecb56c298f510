// The console command "map": starts a single-player game on a map by name. The map name becomes
// the path "levels/<name>/<name>", so only names of letters, digits, '_' and '-' are accepted.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "platform/platformApp.h"

namespace {
void Cmd_Map_f()
{
    if (Cmd_Argc() != 2 && Cmd_Argc() != 3) {
        zadPlatform::cApp->Print("map <filename> <difficulty (optional)>\n");
        return;
    }
    const int32 net = zad::cNetworkState->GetState();
    if (net == NETSTATE_HOSTING || net == NETSTATE_JOINED) {
        zadPlatform::cApp->Print("Shutdown the network first before changing map\n");
        return;
    }
    const char* name = Cmd_Argv(1);
    if (!zadChangeCorvathLevel::IsValidMapName(name)) {
        zadPlatform::cApp->Warning("map: \"%s\" is not a map name (letters, digits, '_' and '-' only)\n", name);
        return;
    }
    zadGameInstance& game = GameInstance();
    game.m_gameMode = GAMEMODE_SINGLEPLAYER;
    g_desiredlocalplayers.SetInt(1);
    game.SetupLocalPlayers();
    zadChangeCorvathLevel::SetMapName(name, "map");
    game.m_pendingGameState = GS_CHANGELEVEL;
}
} // namespace

ZAD_CMD_DEFINE(cmdMap, "map", Cmd_Map_f);
