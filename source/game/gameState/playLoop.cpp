/*
 * Runs a level from its first tic to its teardown. Start spawns the ships and notifies the actors,
 * then BeginLevel, which a loaded game also goes through, gives the local players their views and
 * HUD and sets the screen black. Tick advances the world and, through TickFade, clears the black
 * or asks for the next state in m_pendingGameState. Draw queues the views, the HUD and the fades
 * as render commands. The views in m_pViews belong to this state and are swapped only through
 * ReplaceView. Stop takes the level down in an order that matters.
 */
#include "game/gameState/playLoop.h"

#include "audio/audio.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/interpolants.h"
#include "core/networkState.h"
#include "core/stats.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "framework/filePath.h"
#include "game/trails/trailManager.h"
#include "game/actor.h"
#include "game/corvathDemo.h"
#include "game/corvathGame.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/splashDef.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/hudWidgets/hud.h"
#include "game/hudWidgets/hudWidget.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/model/worldPass.h"
#include "game/saveManager.h"
#include "game/sfx/corvathSFX.h"
#include "network/network.h"
#include "platform/input.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderUtils.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "script/scriptManager.h"
#include "social/socialManager.h"
#include "ui/ui.h"

#include <cmath>

ZAD_IMPLEMENT_CLASS(zadPlayLoop, zadGameState)

ZAD_CVAR_DEFINE_RANGE(g_showRearViewMirror, "g_showRearViewMirror", "1", "Displays the rear view mirror",
                      CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);

namespace {
// The half-angle tangent of the extra views' 74-degree field of view.
constexpr float kExtraViewHalfAngle = 0.6457718f;

// The matrices each mirror was last drawn with, by local slot. Sub-views are added anew for each
// frame, so this history has to be kept outside them. The splash view uses slot 0.
zadViewMatrices sMirrorMatrices[MAX_LOCALPLAYERS];

bool IsNetGame()
{
    const int32 net = zad::cNetworkState->GetState();
    return net == NETSTATE_HOSTING || net == NETSTATE_JOINED;
}

// ORs the command words together, so a bit set by one player counts for the whole game: 0x80 and
// 0x200 give 0x280.
uint32 AllMenuCommands(const zadGameInstance& game)
{
    uint32 bits = 0;
    for (uint32 word : game.m_menuCommands) {
        bits |= word;
    }
    return bits;
}

// Every actor of the game-object list, in list order.
template <typename F>
void ForEachActor(zadGameInstance& game, const F& function)
{
    zadLinkList<zadGameObject>& head = game.m_gameObjects.GetHead();
    for (zadLinkList<zadGameObject>* node = head.Next(); node != &head;) {
        // Read before the call, so the function may remove the actor it is given. It must not
        // delete the following object, whose node is visited next.
        zadLinkList<zadGameObject>* next = node->Next();
        if (zadActor* actor = zadObject::Cast<zadActor>(node->Owner())) {
            function(*actor);
        }
        node = next;
    }
}

// A full-window black quad of that opacity, drawn where render commands run.
void QueueScreenFade(float opacity)
{
    // The window's size is taken when the fade is queued and travels with the command, as the
    // opacity does.
    const float width = float(zadPlatform::cApp->m_width);
    const float height = float(zadPlatform::cApp->m_height);
    Render_GetCommandList().Record([opacity, width, height] {
        if (zadRHI::cState == nullptr) {
            return; // no graphics device
        }
        Render_SetOrtho(0.0f, 0.0f, width, height);
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA);
        Render_DrawScreenFade(opacity);
    });
}

// value moved by step toward target, not past it. Sixty steps of 1/60 add up to a little less
// than 1 in floats: a value within a ten-thousandth of the target takes the target, so the fades
// take their whole number of tics.
float FadeToward(float value, float target, float step)
{
    const float moved = value < target ? value + step : value - step;
    // The second test catches a step past the target: 0.99 toward 1 by 1/60 gives about 1.007,
    // which is no longer below 1, so 1 is returned. A value already at the target steps below it,
    // fails the same test and stays where it is.
    if (std::fabs(moved - target) < 1e-4f || (value < target) != (moved < target)) {
        return target;
    }
    return moved;
}

// Field of view 74 degrees and the aspect of the view's own viewport; projection, view matrix
// and frustum rebuilt.
void SetupExtraView(zadRenderView& view, int32 width, int32 height)
{
    view.SetViewport(width, height);
    view.SetFov(zadPlayLoop::kExtraViewFov);
    // The constant goes through tan, so it is the half angle in radians: 37 degrees, whose tangent
    // is about 0.754. The field of view and this tangent must describe the same angle, and both
    // must be set before the projection is built.
    view.m_fovTangent = std::tan(kExtraViewHalfAngle);
    view.SetupProjection();
    view.SetupViewMatrix();
    view.UpdateFrustum();
}

// "showrearmirror": the mirror on or off.
void PlayLoop_ShowRearMirror_f()
{
    g_showRearViewMirror.SetInt(g_showRearViewMirror.GetBool() ? 0 : 1);
}

// "returntotitle": the title screen, from any state.
void PlayLoop_ReturnToTitle_f()
{
    GameInstance().m_pendingGameState = GS_TITLE;
}
} // namespace

ZAD_CMD_DEFINE(cmdShowRearMirror, "showrearmirror", PlayLoop_ShowRearMirror_f);
ZAD_CMD_DEFINE(cmdReturnToTitle, "returntotitle", PlayLoop_ReturnToTitle_f);

// A slot out of range gets the matrices of slot 0, so the reference is valid for any argument.
zadViewMatrices& PlayLoop_GetMirrorMatrices(int32 localPlayer)
{
    return sMirrorMatrices[localPlayer >= 0 && localPlayer < MAX_LOCALPLAYERS ? localPlayer : 0];
}

// Built on first use. The timer below reaches its group through this function, so the group exists
// before the timer that points to it.
zadStatGroup& PlayLoop_GetStatGroup()
{
    static zadStatGroup group("corvath", "Corvath Playloop");
    return group;
}

zadStatPerformanceTimer& PlayLoop_GetGameObjectTimeStat()
{
    static zadStatPerformanceTimer timer("Game Object Time", &PlayLoop_GetStatGroup());
    return timer;
}

// Frees the views through ReplaceView, which also clears the pointers that player records still
// hold to them.
zadPlayLoop::~zadPlayLoop()
{
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        ReplaceView(id, nullptr);
    }
}

// Takes ownership of the new view and deletes the old one. The player's m_pView follows only if it
// pointed at the old view; otherwise the caller sets it, as BeginLevel does. The view passed in
// must not be the one already held, since that one is deleted.
void zadPlayLoop::ReplaceView(int32 playerId, zadRenderView* view)
{
    // A player record never keeps a view this state has freed.
    zadGameInstance& game = GameInstance();
    zadPlayer& player = game.m_players[playerId];
    if (m_pViews[playerId] != nullptr && player.m_pView == m_pViews[playerId]) {
        player.m_pView = view;
    }
    delete m_pViews[playerId];
    m_pViews[playerId] = view;
}

// ---------------------------------------------------------------------------------------------
// Start and the level's beginning

void zadPlayLoop::Start()
{
    // The order of the steps counts: ships exist before the actors hear OnBeginLevel, players are
    // spawned after it, and OnPostBeginLevel comes when both the spawning and the new-game setup
    // are done.
    zadGameInstance& game = GameInstance();
    zadGameMode* mode = game.GetGameModeObject();
    m_tickCount = 0;
    m_tickTotal = 0.0f;
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        if (mode != nullptr && mode->SpawnPuppet(id) != nullptr) {
            // The ship's network id is its player id, so the ship of player 3 gets object id 3.
            zad::cNetwork->NetObjAssignIDForce(game.m_players[id].GetPuppet(), id);
        }
    }
    ForEachActor(game, [](zadActor& actor) { actor.OnBeginLevel(); });
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        const zadPuppet* ship = game.m_players[id].GetPuppet();
        // A ship restored from a saved game keeps its state and is not spawned again; a player
        // with no ship at all still goes to the game mode.
        if ((ship == nullptr || (ship->m_actorFlags & zadActor::kFlagRestored) == 0) && mode != nullptr) {
            mode->SpawnPlayer(id, 0);
        }
    }
    if (game.m_bNewGame) {
        if (mode != nullptr) {
            mode->NewGame();
        }
        // Cleared so that NewGame runs once for each request; zadChangeCorvathLevel::Start sets it
        // again.
        game.m_bNewGame = false;
    }
    // A second pass over the list, so actors added by the spawning above are reached too.
    ForEachActor(game, [](zadActor& actor) { actor.m_events.Execute("OnPostBeginLevel"); });
    if (mode != nullptr) {
        mode->SetupHud();
    }
    BeginLevel();
    zadGame::cDemo->RecordOrPlaySeed();
    zadCorvathGame::UpdatePresence();
}

// The part of the beginning that a fresh level and a loaded game share. It builds what belongs to
// the screen and the local players and leaves the spawning and the new-game setup to Start.
void zadPlayLoop::BeginLevel()
{
    zadGameInstance& game = GameInstance();
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        zadPlayer* player = game.IsLocalPlayerActive(local) ? game.GetLocalPlayer(local) : nullptr;
        if (player == nullptr || player->m_nId < 0 || player->m_nId >= MAX_PLAYERS) {
            continue;
        }
        zadRenderView* view = new zadRenderView();
        view->SetViewportToWindow();
        ReplaceView(player->m_nId, view);
        // Needed on the first level, when there was no old view for ReplaceView to match against
        // the player's pointer.
        player->m_pView = view;
    }
    for (int32 id = 0; id < MAX_PLAYERS; ++id) {
        zadPuppet* ship = game.m_players[id].GetPuppet();
        // Only restored ships are tied to their players here; the others went through SpawnPlayer
        // in Start.
        if (ship != nullptr && (ship->m_actorFlags & zadActor::kFlagRestored) != 0) {
            ship->AttachToPlayer(id);
        }
    }
    zadPlatform::cInput->m_bWantMouseCapture = true;
    UI_SetCursorVisible(false);
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        zadPlayer* player = game.IsLocalPlayerActive(local) ? game.GetLocalPlayer(local) : nullptr;
        if (player != nullptr) {
            player->CreateHudWidgets();
        }
    }
    zad::cEngine->LimitCatchUpTics();
    // Fully black. TickFade lowers it once the hold at the start of the level is over.
    m_fade = 1.0f;

    // The level's music: its definition found by the map name, single player first.
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    if (level == nullptr) {
        return;
    }
    const zadStr path = zadStr::Format("levels/%s/%s", level->m_mapName.c_str(), level->m_mapName.c_str());
    const zadStr name = zadFilePath(path.c_str()).FileName();
    const zadMapInfo* info = zadMapInfoDefinition::FindSPLevel(name.c_str());
    if (info == nullptr) {
        info = zadMapInfoDefinition::FindMPLevel(name.c_str());
    }
    // A map found in neither list starts no track.
    if (info != nullptr) {
        zadCorvathGame::PlayMusicTrack(info->musictrack);
    }
}

// Goes through BeginLevel alone, so the restored ships are not spawned anew and NewGame does not
// run over the loaded progress.
void zadPlayLoop::OnGameLoaded()
{
    BeginLevel();
    if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
        level->CheckActorLists();
    }
}

// ---------------------------------------------------------------------------------------------
// The tic

void zadPlayLoop::Tick()
{
    zadGameInstance& game = GameInstance();
    if (game.m_bHalted) {
        return;
    }
    // For the first kHoldTics tics nothing moves and the screen stays black; only the menu and the
    // tic count are served.
    if (m_tickCount >= kHoldTics) {
        const uint32 commands = AllMenuCommands(game);
        if (!IsNetGame()) {
            // When both bits are set in one tic, the save wins and the load is dropped.
            if ((commands & 0x200) != 0) {
                SaveQuickSlot();
            } else if ((commands & 0x400) != 0) {
                LoadQuickSlot();
            }
        }
        // An open automap stops the objects, the game mode, the level, the scripts and the HUD,
        // while the fade below goes on.
        if (zadGame::cAutomap->IsOpen()) {
            zadGame::cAutomap->Tick();
        } else {
            {
                zadScopedStatTimer timer(PlayLoop_GetGameObjectTimeStat());
                game.TickObjects();
                if (zadGameMode* mode = game.GetGameModeObject()) {
                    mode->Tick();
                }
                // Trails belong to moving objects, so they stand still while the objects are
                // frozen.
                if (!game.AreObjectsFrozen()) {
                    zadGame::cTrails->UpdateTrails();
                }
            }
            if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
                zadGame::cLevelLoader->Tick(*level);
            }
            zad::cScriptManager->TickDelayedMapScripts();
            zadGame::cHud->Tick();
        }
        // True means that another state has been asked for. The menu is then not opened over a
        // level that is about to end.
        if (TickFade()) {
            return;
        }
    }
    TickInGameMenu();
    // Only tics that get this far are counted, so halted tics do not use up the hold.
    m_tickTotal += 1.0f;
    m_tickCount = int32(m_tickTotal);
}

// Fades in while the game runs and out once it is over. Returns true only in the tic in which the
// screen is black and the next state has been requested; until then the caller carries on as
// usual.
bool zadPlayLoop::TickFade()
{
    zadGameInstance& game = GameInstance();
    const bool single = game.m_gameMode == GAMEMODE_SINGLEPLAYER;
    const float step = single ? kFadeStepSingle : kFadeStepMulti;
    // Single player clears the screen completely, while the other modes come to rest at
    // kFadeFloorMulti.
    const float floor = single ? 0.0f : kFadeFloorMulti;
    zadGameMode* mode = game.GetGameModeObject();
    if (mode == nullptr || !mode->IsGameOver()) {
        if (m_fade > floor) {
            m_fade = FadeToward(m_fade, floor, kFadeStepSingle);
        }
        return false;
    }
    if (zad::cNetworkState->GetState() == NETSTATE_HOSTING) {
        zadGame::cNetworkMessages->SendEndGame();
    }
    m_fade = FadeToward(m_fade, 1.0f, step);
    if (m_fade < 1.0f) {
        return false;
    }
    if (zadSplashInfo* splash = zadGame::cDemo->GetPlayingSplash()) {
        // The jump to the credits is tested before the next demo, so a splash that has both goes
        // to the credits.
        if (splash->bJumpToCredits) {
            game.m_pendingGameState = GS_CREDITS;
            return true;
        }
        if (!splash->nextSplashDemo.IsEmpty()) {
            // The finished demo is stopped before the next is looked up, so a wrong name leaves no
            // demo running and the title screen follows.
            zadGame::cDemo->StopDemo();
            zadSplashInfo* next = zadSplashInfoDefinition::Find(splash->nextSplashDemo.c_str());
            if (next == nullptr) {
                zadPlatform::cApp->Warning("zadCorvathDemoLocal::StartSplashDemo: No splash info named '%s' exists\n",
                                           splash->nextSplashDemo.c_str());
            } else {
                zadGame::cDemo->StartSplashDemo(next);
            }
            // The next demo asks for its level; one that could not start leaves the title as the
            // way on, so the game does not sit on the black fade.
            if (game.m_pendingGameState != 0) {
                return true;
            }
        }
    }
    if (zad::cNetworkState->GetState() == NETSTATE_HOSTING) {
        zadGame::cNetworkMessages->SendSetGameState();
    }
    game.m_pendingGameState = GS_TITLE;
    return true;
}

// Opens the menu on a player's command or when the social overlay comes up, and pauses only if the
// game mode allows it. While a menu is open it does nothing, so the pause is not set up twice.
void zadPlayLoop::TickInGameMenu()
{
    zadGameInstance& game = GameInstance();
    if (zadGame::cMenuManager->IsMenuOpen()) {
        return;
    }
    const bool asked = (AllMenuCommands(game) & 0x80) != 0 || zad::cSocial->InOverlay();
    if (!asked || !CanOpenInGameMenu()) {
        return;
    }
    zadGame::cMenuManager->OpenMenu("zadUIInGameMenuInstance");
    // Without a menu that opened nothing would end the pause.
    zadGameMode* mode = game.GetGameModeObject();
    if (mode == nullptr || (mode->m_flags & GMF_PAUSE_IN_MENU) == 0 || !zadGame::cMenuManager->IsMenuOpen()) {
        return;
    }
    // Reached only with the menu open. The pause covers sounds and music as well as the game, so
    // whatever ends it has to bring those back too.
    zad::cInterpolantManager->StorePreviousValues();
    game.m_bPaused = true;
    game.StopAllSounds();
    zad::cMusic->Pause();
}

// With more than one local player in the world the menu may always open. A lone player is refused
// in death state 3, where HandleRespawnPress takes a press as the wish to respawn, and while the
// ship's reset flag is set.
bool zadPlayLoop::CanOpenInGameMenu()
{
    zadGameInstance& game = GameInstance();
    if (game.NumLocalPlayersInWorld() > 1) {
        return true;
    }
    const zadPlayer* player = game.GetLocalPlayer(0);
    if (player != nullptr && player->m_bInGame && player->GetPuppet() != nullptr) {
        const zadPuppet* ship = player->GetPuppet();
        if (ship->m_iDeathState == 3 || (ship->m_dwPuppetFlags & PSF_RESET) != 0) {
            return false;
        }
    }
    return true;
}

void zadPlayLoop::TickHud()
{
    if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
        mode->TickHud();
    }
}

// ---------------------------------------------------------------------------------------------
// Quick save and quick load

void zadPlayLoop::SaveQuickSlot()
{
    if (IsNetGame()) {
        zadPlatform::cApp->Print("You cannot quick save while in a netgame");
        return;
    }
    zadGameInstance& game = GameInstance();
    const zadPlayer* player = game.GetLocalPlayer(0);
    // A save needs a running single-player level and a living ship; death state 0 is the only one
    // accepted. Otherwise the request ends without a message.
    if (game.m_gameMode != GAMEMODE_SINGLEPLAYER || game.m_gameState != GS_LEVEL || player == nullptr ||
        player->GetPuppet() == nullptr || player->GetPuppet()->m_iDeathState != 0) {
        return;
    }
    // Built now, written off the game thread; a failure is reported by the save manager.
    zadGame::cSaveManager->StartQuickSave();
}

void zadPlayLoop::LoadQuickSlot()
{
    if (IsNetGame()) {
        zadPlatform::cApp->Print("You cannot quick load while in a netgame");
        return;
    }
    // Slot -1 is the quick save. Any answer but 1 ends the request silently.
    if (zadGame::cSaveManager->SaveExists(-1) != 1) {
        return;
    }
    // The file is verified first; a damaged one is refused with a message and play goes on.
    zadGame::cSaveManager->StartQuickLoad();
}

// ---------------------------------------------------------------------------------------------
// Drawing

void zadPlayLoop::Draw()
{
    zadGameInstance& game = GameInstance();
    if (game.m_bHalted) {
        return;
    }
    ZAD_ASSERT_MSG(game.GameState() == GS_LEVEL, "zadGame::cLocal->GameState() == GS_LEVEL");
    // Counts players with a ship, not just active slots. It decides on the level camera here and
    // on the mirrors in AddPlayerViews.
    const bool many = game.NumLocalPlayersInWorld() > 1;
    zadSplashInfo* splash = zadGame::cDemo->GetPlayingSplash();
    const bool automap = zadGame::cAutomap->IsOpen();
    if (!automap) {
        if (splash != nullptr) {
            AddSplashView(*splash);
        } else {
            AddPlayerViews(many);
        }
        zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        // The level's camera is shown only to a lone, living player; with a split screen each
        // player keeps an own view.
        if (level != nullptr && level->m_pActiveCamera != nullptr && !many && !Hud_GetLocal().IsPlayerDead(0)) {
            level->m_pActiveCamera->QueueView();
        }
        // The sub-views are built from the views added above, so this must follow them and come
        // before the drawing is queued.
        zadCorvathLocalSubViewList& subViews = SubView_GetList();
        subViews.BuildSubViews();
        subViews.QueueDrawSubViews();
    }
    // What follows is flat and drawn in viewport coordinates, so the projection is changed by a
    // command queued behind the views.
    Render_GetCommandList().Record([] {
        if (zadRHI::cState != nullptr) {
            Render_SetOrthoToViewport();
        }
    });
    if (automap) {
        zadGame::cAutomap->Draw();
    } else if (splash == nullptr) {
        zadGame::cHud->Draw();
    }
    // Queued after the HUD or automap so that it covers them. The menu's dimming is a separate
    // quad on top: a fade of 0.5 with the menu open leaves a quarter of the brightness.
    if (m_fade > 0.0f) {
        QueueScreenFade(m_fade);
    }
    if (zadGame::cMenuManager->IsMenuOpen() || game.m_bPaused) {
        QueueScreenFade(0.5f);
    }
    if (zadGameMode* mode = game.GetGameModeObject()) {
        mode->Draw();
    }
}

// Shows the level from the fixed camera of a splash demo, over the whole window and without a
// player's ship or a mirror.
void zadPlayLoop::AddSplashView(const zadSplashInfo& splash)
{
    zadGameInstance& game = GameInstance();
    const int32 width = zadPlatform::cApp->m_width;
    const int32 height = zadPlatform::cApp->m_height;
    game.m_players[0].ComputeViewport(0, 1, width, height);
    const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
    // The drawing starts from the group that contains the camera; without a level it is group 0.
    const int32 group = level != nullptr ? int32(level->FindGroupOfPoint(splash.fixedPosition)) : 0;
    zadCorvathLocalSubView* sub = SubView_GetList().Add(zadCorvathLocalSubView::kExtraView, group);
    if (sub == nullptr) {
        return;
    }
    zadRenderView& view = sub->m_view;
    view.m_origin = splash.fixedPosition;
    view.m_rotation = splash.fixedRotation;
    sub->m_x = 0;
    sub->m_y = 0;
    sub->m_width = width;
    sub->m_height = height;
    sub->m_iLocalPlayer = -1;
    view.m_zFar = kSplashFar;
    // Last frame's matrices must be read before SetupExtraView computes new ones, which are then
    // stored for the next frame. Slot 0 is free for this because Draw adds either the splash view
    // or the players' views.
    view.m_previousMatrices = PlayLoop_GetMirrorMatrices(0);
    SetupExtraView(view, width, height);
    PlayLoop_GetMirrorMatrices(0) = view.m_matrices;
    // View 0 receives a copy of the camera, and is created here if no local player has made one.
    if (m_pViews[0] == nullptr) {
        ReplaceView(0, new zadRenderView());
    }
    m_pViews[0]->Assign(view);
}

void zadPlayLoop::AddPlayerViews(bool many)
{
    zadGameInstance& game = GameInstance();
    const int32 windowWidth = zadPlatform::cApp->m_width;
    const int32 windowHeight = zadPlatform::cApp->m_height;
    int32 count = 0;
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        // Every active slot takes its share of the screen, with or without a ship, so three active
        // players keep a three-way split when one has nothing to show.
        count += game.IsLocalPlayerActive(local) ? 1 : 0;
    }
    const int32 hudType = g_hudType.GetInt();
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        zadPlayer* player = game.IsLocalPlayerActive(local) ? game.GetLocalPlayer(local) : nullptr;
        // A player without a ship (or without the view its level began with) has nothing to show.
        if (player == nullptr || player->GetPuppet() == nullptr || player->m_nId < 0 || player->m_nId >= MAX_PLAYERS ||
            m_pViews[player->m_nId] == nullptr) {
            continue;
        }
        const int32 p = player->m_nId;
        zadPuppet* ship = player->GetPuppet();
        player->ComputeViewport(local, count, windowWidth, windowHeight);
        // The event goes out only when the setting differs from the player's stored style, not in
        // every frame.
        if (hudType != player->m_nHudStyle) {
            player->m_nHudStyle = hudType;
            zadDelegateTable::GetGlobal().Execute("OnHudStyleChange", player->m_nHudStyle);
        }
        const int32 group = ship->GetViewGroup();

        zadCorvathLocalSubView* main = SubView_GetList().Add(zadCorvathLocalSubView::kMainView, group);
        if (main == nullptr) {
            continue;
        }
        // The lasting view and the sub-view trade places in a set order: last frame's view is
        // copied in, its matrices become the previous ones, the ship sets up the new view, and the
        // result is copied back. Copying back earlier would lose the history.
        main->m_view.Assign(*m_pViews[p]);
        main->m_view.m_previousMatrices = m_pViews[p]->m_matrices;
        ship->SetupView(main->m_view);
        m_pViews[p]->Assign(main->m_view);
        main->m_x = player->m_nViewX;
        main->m_y = player->m_nViewY;
        main->m_width = int32(main->m_view.m_viewportWidth);
        main->m_height = int32(main->m_view.m_viewportHeight);
        // Stretches the rendered size to the player's part of the window: 960 pixels of window
        // over a viewport 640 wide give 1.5.
        main->m_fScaleX = float(player->m_nViewWidth) / main->m_view.m_viewportWidth;
        main->m_fScaleY = float(player->m_nViewHeight) / main->m_view.m_viewportHeight;
        main->m_iLocalPlayer = p;
        main->m_bSeeAll = (ship->m_dwPuppetFlags & PSF_NOCLIP) != 0;

        if (!g_showRearViewMirror.GetBool() || many || Hud_GetLocal().IsPlayerDead(local)) {
            continue;
        }
        zadCorvathLocalSubView* mirror = SubView_GetList().Add(zadCorvathLocalSubView::kExtraView, group);
        if (mirror == nullptr) {
            continue;
        }
        mirror->m_view.Assign(main->m_view);
        // The mirror runs from 75 to 95 percent of the width, with a 4:3 shape. In a 1600 by 900
        // view x is 1200, y is 120, the width is 1520 - 1200 = 320 and the height is 240.
        mirror->m_x = int32(0.75f * float(player->m_nViewWidth));
        mirror->m_y = int32(0.13333334f * float(player->m_nViewHeight));
        mirror->m_width = int32(0.95f * float(player->m_nViewWidth)) - mirror->m_x;
        mirror->m_height = int32(float(mirror->m_width) / 1.3333334f);
        mirror->m_iLocalPlayer = p;
        // Turned half round about z: r (x) q with r = (0, 0, 1, 0).
        const zadQuat q = main->m_view.m_rotation;
        // For an unturned view (0, 0, 0, 1) this gives (0, 0, 1, 0), the half turn itself.
        mirror->m_view.m_rotation = zadQuat::FromComponents(-q.y, q.x, q.w, -q.z);
        // Read before SetupExtraView and written after it, by local slot, so each mirror is
        // compared with its own last frame.
        mirror->m_view.m_previousMatrices = PlayLoop_GetMirrorMatrices(local);
        SetupExtraView(mirror->m_view, mirror->m_width, mirror->m_height);
        PlayLoop_GetMirrorMatrices(local) = mirror->m_view.m_matrices;
    }
}

// ---------------------------------------------------------------------------------------------
// Input

bool zadPlayLoop::HandleRespawnPress(const zadInputEvent& event)
{
    const bool press = event.type == IE_KEYDOWN || event.type == IE_MOUSEDOWN || event.type == IE_JOYBUTTONDOWN;
    const int32 local = PlayerCmd_EventLocalPlayer(event);
    if (!press || local < 0 || local >= MAX_LOCALPLAYERS) {
        return false;
    }
    const zadPlayer* player = GameInstance().GetLocalPlayer(local);
    if (player == nullptr || !player->m_bInGame || player->GetPuppet() == nullptr ||
        player->GetPuppet()->m_iDeathState != 3) {
        return false;
    }
    PlayerCmd_GetLocal(local).m_wActions |= 1;
    return true;
}

bool zadPlayLoop::ProcessInput(const zadInputEvent& event)
{
    zadGameInstance& game = GameInstance();
    if (game.m_bHalted || game.m_pendingGameState == GS_CHANGELEVEL) {
        return false;
    }
    // Asked before the automap, so that a dead player's press respawns the ship and is not taken
    // as a map key.
    if (HandleRespawnPress(event)) {
        return true;
    }
    return zadGame::cAutomap->ProcessInput(event);
}

// ---------------------------------------------------------------------------------------------
// The level's end

void zadPlayLoop::Stop()
{
    zadGameInstance& game = GameInstance();
    zadGameMode* mode = game.GetGameModeObject();
    zadGame::cMenuManager->CloseAll();
    zadRenderCommandList& commands = Render_GetCommandList();
    // Commands still queued may refer to the sub-views, the HUD or the level, so they are run
    // before any of these is destroyed.
    if (commands.IsRecording()) {
        commands.FlushCommands();
    }
    SubView_GetList().DestroyBuffer(zadCorvathLocalSubViewList::CurrentBuffer());
    zadGame::cWorldPassClients->ClearDeferredDecals();
    zadGame::cAutomap->SetOpen(false);
    zadGame::cHud->ClearWidgets();
    if (mode != nullptr) {
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            mode->ResetPlayer(id, 0);
        }
    }
    const int32 next = game.m_pendingGameState;
    // Music plays on only toward the level states. The level change and the loading of a game stop
    // it themselves.
    if (next != GS_LEVEL && next != GS_CHANGELEVEL && next != GS_LOADGAME) {
        zad::cMusic->Stop();
    }
    // The actors hear of the end while the level, its script and the other objects still exist.
    ForEachActor(game, [](zadActor& actor) { actor.OnEndLevel(); });
    zadGame::cSFX->StopAllSounds();
    if (mode != nullptr) {
        mode->LevelEnded();
    }
    zad::cScriptManager->UnloadLevelScript();
    // Objects go before the level they stand in, and after the game mode has been told that the
    // level ended.
    game.RemoveAllGameObjects();
    zadGame::cDemo->StopDemoForLevelEnd();
    zadCorvathGame::DestroyLevel();
    zad::cEngine->LimitCatchUpTics();
}
