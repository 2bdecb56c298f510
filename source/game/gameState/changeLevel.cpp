// The level-change state. The console commands "map" and "netmap" that ask for it are among the
// game commands (gameCommands.cpp).
//
// The state sends the change to the peers when this program decides, starts a new
// game, stops the music, clears the network objects, replaces the level by a freshly loaded one
// and asks for the play loop. Everything happens in Start, so the state is current for one tic.
#include "audio/audio.h"
#include "core/networkState.h"
#include "framework/exception.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/level/corvathLevel.h"
#include "network/network.h"
#include "platform/platformApp.h"
#include "script/scriptManager.h"

#include <cstring>

ZAD_IMPLEMENT_CLASS(zadChangeCorvathLevel, zadGameState)

zadStr zadChangeCorvathLevel::s_mapName;

namespace {
constexpr size_t kMaxMapNameLength = 64;

bool IsMapNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

bool zadChangeCorvathLevel::IsValidMapName(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    size_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        if (!IsMapNameChar(*c) || length >= kMaxMapNameLength) {
            return false;
        }
    }
    return true;
}

bool zadChangeCorvathLevel::SetMapName(const char* name, const char* caller)
{
    if (!IsValidMapName(name)) {
        zadPlatform::cApp->Warning("%s: \"%s\" is not a map name (letters, digits, '_' and '-' only)\n", caller,
                                   name != nullptr ? name : "");
        return false;
    }
    s_mapName = zadStr::Format("levels/%s/%s", name, name);
    return true;
}

bool zadChangeCorvathLevel::SetMapPath(const char* path, const char* caller)
{
    const char* prefix = "levels/";
    const size_t prefixLength = std::strlen(prefix);
    if (path != nullptr && std::strncmp(path, prefix, prefixLength) == 0) {
        const char* first = path + prefixLength;
        const char* slash = std::strchr(first, '/');
        if (slash != nullptr) {
            const zadStr name(zadStr(first), 0, int(slash - first));
            if (IsValidMapName(name.c_str()) && std::strcmp(slash + 1, name.c_str()) == 0) {
                s_mapName = path;
                return true;
            }
        }
    }
    zadPlatform::cApp->Warning("%s: \"%s\" is not a map path (levels/<map>/<map>)\n", caller,
                               path != nullptr ? path : "");
    return false;
}

void zadChangeCorvathLevel::Start()
{
    zadGameInstance& game = GameInstance();

    // Offline or hosting, this program decides the level and tells the peers; a client follows.
    const int32 net = zad::cNetworkState->GetState();
    if (net == NETSTATE_NONE || net == NETSTATE_HOSTING) {
        zadGame::cNetworkMessages->SendChangeLevel();
    }
    game.m_bNewGame = true;
    zad::cMusic->Stop();
    zad::cNetwork->NetObjClearPool();

    zadCorvathLevel& level = zadCorvathGame::CreateLevel();
    try {
        level.Load(s_mapName);
    } catch (const zadException&) {
        // A half-loaded level must not outlive its failed load: the title screen that follows
        // sees no level. A demo that asked for the level ends with it, or the next level started
        // would take its random state and commands (or be recorded under its name).
        zadCorvathGame::DestroyLevel();
        zadGame::cDemo->StopDemo();
        throw;
    }
    // The level's script, when it has one (a level without one runs without scripts).
    zad::cScriptManager->LoadLevelScript((s_mapName + ".script").c_str());
    game.m_pendingGameState = GS_LEVEL;
}
