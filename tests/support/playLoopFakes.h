// Recording stand-ins of the services the play loop, the game commands and the game glue call
// beyond those of gameFakes.h: the game mode's level duties, the menus, music and movies, the
// automap, demos, the sub-view list, the save manager, the sound-effect service, the online
// services' overlay and join listener, and the network's connect requests. Each call is appended
// to the game event log; PlayLoopFakes installs them (with GameFakes) and puts the previous
// services back when it dies.
#pragma once

#include "support/basePath.h"
#include "support/gameFakes.h"

#include "core/interpolants.h"
#include "game/corvathDemo.h"
#include "game/defs/splashDef.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathAutomap.h"
#include "game/menu/menuManager.h"
#include "game/model/worldPass.h"
#include "game/player/player.h"
#include "game/saveManager.h"
#include "game/sfx/corvathSFX.h"
#include "renderer/renderCommandList.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace zadTest {

class RecordingMenus : public zadUIMenuManager {
public:
    void OpenMenu(const char* name) override
    {
        GameEvent(std::string("Menu::OpenMenu ") + name);
        m_open = m_opens;
    }
    bool IsMenuOpen() override { return m_open; }
    void CloseAll() override
    {
        GameEvent("Menu::CloseAll");
        m_open = false;
    }
    void OpenNotifyTitle(const char* title, int32 style, void (*callback)()) override
    {
        GameEvent(std::string("Menu::OpenNotify ") + title + " " + std::to_string(style));
        m_notifyCallback = callback;
    }
    void OpenConfirmFunctions(const char* text, void (*onYes)(), void (*onNo)(), bool defaultYes) override
    {
        GameEvent(std::string("Menu::OpenConfirm ") + text + (defaultYes ? " yes" : " no"));
        m_onYes = onYes;
        m_onNo = onNo;
    }
    bool m_open = false;
    bool m_opens = true; // whether OpenMenu opens a menu
    void (*m_notifyCallback)() = nullptr;
    void (*m_onYes)() = nullptr;
    void (*m_onNo)() = nullptr;
};

class RecordingPlayMusic : public RecordingGameMusic {
public:
    int32 Play(const zadStr& file, bool loop) override
    {
        GameEvent(std::string("Music::Play ") + file.c_str() + (loop ? " loop" : " once"));
        return 0;
    }
    void Pause() override { GameEvent("Music::Pause"); }
    void Resume() override { GameEvent("Music::Resume"); }
};

class RecordingMovies : public zadMoviePlayer {
public:
    void StartVideoStream(const char* name) override { GameEvent(std::string("Movie::Start ") + name); }
};

class RecordingAutomap : public zadCorvathAutomap {
public:
    bool IsOpen() override { return m_open; }
    void SetOpen(bool open) override { GameEvent(std::string("Automap::SetOpen ") + (open ? "1" : "0")); }
    void Tick() override { GameEvent("Automap::Tick"); }
    void Draw() override { GameEvent("Automap::Draw"); }
    bool ProcessInput(const zadInputEvent& event) override
    {
        GameEvent("Automap::ProcessInput");
        return true;
    }
    bool m_open = false;
};

class RecordingDemo : public zadCorvathDemo {
public:
    void RecordOrPlaySeed() override { GameEvent("Demo::RecordOrPlaySeed"); }
    zadSplashInfo* GetPlayingSplash() override { return m_pSplash; }
    // Like the game's service when the demo's file plays: the demo's level is asked for.
    void StartSplashDemo(zadSplashInfo* splash) override
    {
        GameEvent(std::string("Demo::StartSplashDemo ") + splash->demoFile.c_str());
        GameInstance().m_pendingGameState = GS_CHANGELEVEL;
    }
    void StopDemo() override { GameEvent("Demo::StopDemo"); }
    zadSplashInfo* m_pSplash = nullptr;
};

// The sub-view records of the frame being filled (the real list's current buffer): the draw
// side draws the other buffer while render commands are threaded, so these stay to be looked at.
inline zadFrameDataList<zadCorvathLocalSubView>& PlaySubViews()
{
    return SubView_GetList().List(zadCorvathLocalSubViewList::CurrentBuffer());
}
inline int32 PlaySubViewCount()
{
    int32 n = 0;
    for (auto* node = PlaySubViews().Head(); node != nullptr; node = node->pNext) {
        ++n;
    }
    return n;
}
// The index-th record of the current frame, or null.
inline zadCorvathLocalSubView* PlaySubView(int32 index)
{
    for (auto* node = PlaySubViews().Head(); node != nullptr; node = node->pNext, --index) {
        if (index == 0) {
            return &node->payload;
        }
    }
    return nullptr;
}
// Destroys the records of both buffers.
inline void DestroyPlaySubViews()
{
    SubView_GetList().DestroyBuffer(0);
    SubView_GetList().DestroyBuffer(1);
}

// The world pass's neighbours as the play loop reaches them: the gather of a frame's sub-views
// (once per BuildSubViews, with the number of records it gathers) and the decals' clearing.
class RecordingPlayWorldPass : public zadWorldPassClients {
public:
    void TickDeferredDecals() override { GameEvent("SubViews::Build " + std::to_string(PlaySubViewCount())); }
    void ClearDeferredDecals() override { GameEvent("WorldPass::ClearDeferredDecals"); }
};

class RecordingSaves : public zadSaveManagerLocal {
public:
    bool Save(const char* path) override
    {
        GameEvent(std::string("Save::Save ") + path);
        return true;
    }
    bool QuickSave() override { return Save(MakeSavePath(-1).c_str()); }
    // Recorded as the save it starts (the real one writes it off the game thread).
    bool StartQuickSave() override { return QuickSave(); }
    int32 SaveExists(int32 slot) override { return m_quickSaveExists && slot == -1 ? 1 : 0; }
    // The request without the file's verification (the fake has no file).
    void StartQuickLoad() override { RequestLoad(-1); }
    bool m_quickSaveExists = false;
};

class RecordingGameSFX : public zadCorvathSFX {
public:
    void StopAllSounds() override { GameEvent("SFX::StopAll"); }
};

class RecordingSocial : public zadSocialManager {
public:
    bool InOverlay() override { return m_overlay; }
    bool m_overlay = false;
};

class RecordingJoinListener : public zadSocialLobbyJoinListener {
public:
    void SetEnabled(bool enabled) override { GameEvent(std::string("Join::SetEnabled ") + (enabled ? "1" : "0")); }
    bool IsPending() override { return m_pending; }
    bool m_pending = false;
};

class RecordingPlayNetwork : public RecordingGameNetwork {
public:
    void NetObjAssignIDForce(zadGameObject* object, int32 id) override
    {
        GameEvent("Net::NetObjAssignIDForce " + std::to_string(id));
    }
    bool ProcessConnectRequests() override
    {
        GameEvent("Net::ProcessConnectRequests");
        return m_connectStarted;
    }
    bool m_connectStarted = false;
};

class RecordingPlayMessages : public RecordingNetworkMessages {
public:
    void SendEndGame() override { GameEvent("Msg::SendEndGame"); }
    void SendSetGameState() override { GameEvent("Msg::SendSetGameState 1"); }
    void SendPlayerTeam(zadPlayer* player) override
    {
        GameEvent("Msg::SendPlayerTeam " + std::to_string(player->m_nId) + " " + std::to_string(player->m_nTeam));
    }
};

class RecordingPlayHud : public RecordingHud {
public:
    void Tick() override { GameEvent("Hud::Tick"); }
    void Draw() override { GameEvent("Hud::Draw"); }
    void ClearWidgets() override { GameEvent("Hud::ClearWidgets"); }
};

class RecordingPlayScript : public RecordingScript {
public:
    void UnloadLevelScript() override { GameEvent("Script::UnloadLevelScript"); }
};

class RecordingPlayTrails : public RecordingTrails {
public:
    void UpdateTrails() override { GameEvent("Trails::UpdateTrails"); }
};

class RecordingPlayLoader : public RecordingLevelLoader {
public:
    void Tick(zadCorvathLevel& level) override { GameEvent("Level::Tick"); }
};

// The logged events that start with one of the prefixes, in order.
inline std::vector<std::string> EventsMatching(std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> out;
    for (const std::string& e : GameEvents()) {
        for (const char* prefix : prefixes) {
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

// GameFakes with the play loop's services recorded as well.
class PlayLoopFakes {
public:
    PlayLoopFakes()
    {
        m_savedMenus = zadGame::cMenuManager;
        m_savedMovies = zad::cMoviePlayer;
        m_savedAutomap = zadGame::cAutomap;
        m_savedDemo = zadGame::cDemo;
        m_savedWorldPass = zadGame::cWorldPassClients;
        m_savedThreaded = Render_GetCommandList().m_bThreaded;
        m_savedSaves = zadGame::cSaveManager;
        m_savedSFX = zadGame::cSFX;
        m_savedSocial = zad::cSocial;
        m_savedJoin = zad::cLobbyJoinListener;
        zadGame::cMenuManager = &menus;
        zad::cMoviePlayer = &movies;
        zadGame::cAutomap = &automap;
        zadGame::cDemo = &demo;
        zadGame::cWorldPassClients = &worldPass;
        // The sub-view records live in the render command list's frame blocks; threaded, the
        // draw side draws the buffer the game thread is not filling.
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = true;
        zadGame::cSaveManager = &saves;
        zadGame::cSFX = &sfx;
        zad::cSocial = &social;
        zad::cLobbyJoinListener = &join;
        zad::cMusic = &music;
        zad::cNetwork = &network;
        zadGame::cNetworkMessages = &messages;
        zadGame::cHud = &hud;
        zad::cScriptManager = &script;
        zadGame::cTrails = &trails;
        zadGame::cLevelLoader = &loader;
    }
    ~PlayLoopFakes()
    {
        DestroyPlaySubViews();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = m_savedThreaded;
        zadGame::cMenuManager = m_savedMenus;
        zad::cMoviePlayer = m_savedMovies;
        zadGame::cAutomap = m_savedAutomap;
        zadGame::cDemo = m_savedDemo;
        zadGame::cWorldPassClients = m_savedWorldPass;
        zadGame::cSaveManager = m_savedSaves;
        zadGame::cSFX = m_savedSFX;
        zad::cSocial = m_savedSocial;
        zad::cLobbyJoinListener = m_savedJoin;
    }
    PlayLoopFakes(const PlayLoopFakes&) = delete;
    PlayLoopFakes& operator=(const PlayLoopFakes&) = delete;

    GameFakes base; // restores the services it saved, those replaced below included
    RecordingMenus menus;
    RecordingMovies movies;
    RecordingAutomap automap;
    RecordingDemo demo;
    RecordingPlayWorldPass worldPass;
    RecordingSaves saves;
    RecordingGameSFX sfx;
    RecordingSocial social;
    RecordingJoinListener join;
    RecordingPlayMusic music;
    RecordingPlayNetwork network;
    RecordingPlayMessages messages;
    RecordingPlayHud hud;
    RecordingPlayScript script;
    RecordingPlayTrails trails;
    RecordingPlayLoader loader;

private:
    zadUIMenuManager* m_savedMenus;
    zadMoviePlayer* m_savedMovies;
    zadCorvathAutomap* m_savedAutomap;
    zadCorvathDemo* m_savedDemo;
    zadWorldPassClients* m_savedWorldPass;
    bool m_savedThreaded;
    zadSaveManagerLocal* m_savedSaves;
    zadCorvathSFX* m_savedSFX;
    zadSocialManager* m_savedSocial;
    zadSocialLobbyJoinListener* m_savedJoin;
};

} // namespace zadTest
