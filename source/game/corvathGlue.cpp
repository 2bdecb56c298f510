// The game's glue: its hooks into the engine's named events, the input actions, the intro movies,
// the lobby and direct-connect requests, the save-game events, texture filtering and music.
#include "audio/audio.h"
#include "core/actions.h"
#include "core/archive.h"
#include "core/cvar.h"
#include "core/networkState.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/menu/translation.h"
#include "network/network.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "renderer/renderCommandList.h"
#include "social/socialManager.h"

#include <cstring>

// Ties the game to the engine through named events. CorvathGame_ConnectHooks adds the handlers to
// the global delegate table and, for saving and loading, to a table of their own; from then on the
// events drive the code. Start-up registers the input actions named here and asks for the sign-in
// state, the tick handler gives out teams and turns connect requests and invitations into menu
// prompts, and the answers return through small callbacks. The filtering and music functions stand
// apart from that flow.
const char* const g_gameInputActions[kNumGameInputActions] = {
    "fireprimary", "firesecondary", "forward",       "backward",        "strafeleft",
    "straferight", "moveup",        "movedown",      "nitro",           "rollleft",
    "rollright",   "headlights",    "primaryselect", "secondaryselect", "rearview",
};

zadCorvathGame& zadCorvathGame::Get()
{
    static zadCorvathGame game;
    return game;
}

zadDelegateTable& zadCorvathGame::GetSaveDelegates()
{
    static zadDelegateTable table;
    return table;
}

void CorvathGame_ConnectHooks()
{
    // Handlers are added once per process; without the flag a second call would add them all
    // again.
    static bool connected = false;
    if (connected) {
        return;
    }
    connected = true;
    zadCorvathGame& game = zadCorvathGame::Get();
    zadDelegateTable& global = zadDelegateTable::GetGlobal();
    global.Add("OnGameStart", &game, &zadCorvathGame::OnGameStart);
    global.Add("OnGameInit", &game, &zadCorvathGame::OnGameInit);
    global.Add("OnShutdown", &game, &zadCorvathGame::OnShutdown);
    global.Add("OnShutdown", &Profile_GetLocal(), &zadCorvathProfileLocal::OnShutdown);
    global.Add("OnTick", &game, &zadCorvathGame::OnTick);
    global.Add("OnGameInit", &Automap_GetLocal(), &zadCorvathAutomapLocal::LoadArrowModel);
    global.Add("OnShutdown", &Automap_GetLocal(), &zadCorvathAutomapLocal::ReleaseArrowModel);
    zadDelegateTable& saves = zadCorvathGame::GetSaveDelegates();
    saves.Add("OnSave", &game, &zadCorvathGame::OnSave);
    saves.Add("OnLoad", &game, &zadCorvathGame::OnLoad);
}

void zadCorvathGame::OnGameInit()
{
    // The position in the table becomes the action's id, so reordering the names changes ids:
    // "nitro" stands ninth and gets 8. The id is narrowed to eight bits, which limits the table to
    // 256 names.
    for (int32 id = 0; id < kNumGameInputActions; ++id) {
        // A second start-up in one process (tests) finds them registered.
        if (Action_FindId(g_gameInputActions[id]) < 0) {
            Action_Register(uint8(id), g_gameInputActions[id]);
        }
    }
}

void zadCorvathGame::OnGameStart()
{
    // A start that is already bound for a session shows no movies; the sign-in state is asked for
    // either way.
    const bool skip = zadPlatform::cApp->CheckParam("+connect_lobby") != 0 ||
                      zadPlatform::cApp->CheckParam("-connect") != 0 || zad::cLobbyJoinListener->IsPending();
    zad::cLobbyJoinListener->SetEnabled(true);
    if (!skip && g_showintromovie.GetBool()) {
        zad::cMoviePlayer->StartVideoStream("movies/Oxbeam.avi");
        zad::cMoviePlayer->StartVideoStream("movies/intro.avi");
    }
    GameInstance().m_pendingGameState = GS_SIGNIN;
}

void zadCorvathGame::OnTick()
{
    zadGameInstance& game = GameInstance();
    // While a state change is waiting, connect requests and invitations stay untouched and are
    // looked at on a later tick.
    if (game.m_pendingGameState != GS_NONE) {
        return;
    }
    if (game.m_gameState == GS_TITLE && zad::cNetworkState->GetState() != NETSTATE_JOINED) {
        const int32 mode = sv_gamemode.GetInt();
        if (mode == GAMEMODE_FLAGCHASE || mode == GAMEMODE_TEAMBOUNTY || mode == GAMEMODE_TEAMDEATHMATCH ||
            mode == GAMEMODE_CAPTURETHEFLAG) {
            for (int32 id = 0; id < MAX_PLAYERS; ++id) {
                zadPlayer& player = game.m_players[id];
                // A team outside 0 to MAX_TEAMS - 1, such as -1, counts as none. Players who
                // already have one are passed over, so a choice is made and sent once, not on each
                // tick.
                if (!player.m_bInGame || (player.m_nTeam >= 0 && player.m_nTeam < MAX_TEAMS)) {
                    continue;
                }
                const int32 team = player.PickAutoTeam();
                // A negative answer leaves the player without a team, to be tried again on the
                // next tick that gets here.
                if (team >= 0) {
                    player.m_nTeam = team;
                    zadGame::cNetworkMessages->SendPlayerTeam(&player);
                }
            }
        }
    }
    if (game.m_gameState == GS_TITLE || game.m_gameState == GS_LEVEL) {
        if (zad::cNetwork->ProcessConnectRequests()) {
            zadGame::cMenuManager->OpenNotifyTitle("$mp_lobby_connectingelps", 2, &zadCorvathGame::CancelLobbyConnect);
        }
        // A platform invitation is only followed when the player says yes.
        zadStr from;
        if (zad::cLobby->TakeInvitation(from) != 0) {
            zadDict names;
            names.Set("$name$", from.c_str());
            const zadStr question = Translation_ReplaceOnce(zadTranslation::GetString("$mp_lobby_invitation"), names);
            zadGame::cMenuManager->OpenConfirmFunctions(question.c_str(), &zadCorvathGame::AcceptLobbyInvitation,
                                                        &zadCorvathGame::DeclineLobbyInvitation, true);
        }
    }
}

void zadCorvathGame::CancelLobbyConnect()
{
    zad::cNetwork->Shutdown(false);
}

void zadCorvathGame::AcceptLobbyInvitation()
{
    zad::cLobby->AcceptInvitation();
}

void zadCorvathGame::DeclineLobbyInvitation()
{
    zad::cLobby->DeclineInvitation();
}

void zadCorvathGame::OnSave(void* archive)
{
    zadCorvathLevel* level = GetLevel().Get();
    if (level != nullptr && archive != nullptr) {
        level->SaveState(*static_cast<zadArchive*>(archive));
    }
}

void zadCorvathGame::OnLoad(void* archive)
{
    // The level must exist before it can read its block, and objects read inside it check their
    // group numbers against the current level.
    zadCorvathLevel& level = CreateLevel();
    // The save's own version decides which blocks it holds; a refused block undoes the load.
    if (archive == nullptr || !level.LoadState(*static_cast<zadArchive*>(archive), zadSaveManager::GetSaveVersion())) {
        DestroyLevel();
        zadSaveManagerLocal::RefuseLoad("the level's block was refused");
    }
}

void zadCorvathGame::OnNearestFilteringChange(zadCvar* cvar)
{
    const bool nearest = cvar != nullptr && cvar->GetBool();
    // Setting the value it has is no change.
    if (nearest == m_bNearestFiltering) {
        return;
    }
    // The listeners own textures: they hear of the change where render commands run.
    Render_GetCommandList().Record([nearest] {
        bool value = nearest;
        RaiseFilterChange(zadDelegateTable::GetRender(), value);
    });
    // Kept at once although the listeners hear later: switching on and straight off again records
    // two commands, the last one off, instead of losing the second.
    m_bNearestFiltering = nearest;
}

void zadCorvathGame::PlayMusicTrack(int32 track)
{
    static const char kMusicDir[] = "music/OGG/";
    zadArray<zadStr> files(64);
    zadPlatform::cFile->ListDirectory(files, kMusicDir, MakeBasePath("/").c_str());
    // At least two digits, then the underscore: track 7 looks for names that start with 07_, track
    // 12 for 12_.
    const zadStr prefix = zadStr::Format("%02d_", track);
    // The first matching name in name order, whatever order the folder lists in.
    const zadStr* chosen = nullptr;
    for (uint32 i = 0; i < files.Length(); ++i) {
        const zadStr& entry = files[i];
        // Entries count only with the folder in front. sizeof includes the closing zero, so one
        // less compares exactly the ten characters of the folder name.
        if (std::strncmp(entry.c_str(), kMusicDir, sizeof(kMusicDir) - 1) != 0 ||
            std::strstr(entry.c_str(), "..") != nullptr) {
            continue;
        }
        zadStr name = entry;
        name.StripPath();
        if (std::strncmp(name.c_str(), prefix.c_str(), size_t(prefix.Length())) != 0) {
            continue;
        }
        // Comparing before the file query spares that query for a name that could not win.
        if (chosen != nullptr && std::strcmp(entry.c_str(), chosen->c_str()) >= 0) {
            continue;
        }
        zadFileInfo info{};
        zadPlatform::cFile->GetFileInfo(info, MakeBasePath(entry.c_str()).c_str());
        if (!info.isDirectory) {
            chosen = &entry;
        }
    }
    // With no match Play is not called and the music stays as it is.
    if (chosen != nullptr) {
        zad::cMusic->Play(chosen->c_str(), true);
    }
}
