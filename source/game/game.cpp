// The game instance's lifecycle, its tic, its drawn frame, its input and its save-game part.
#include "game/game.h"

#include "game/controllerPrompt.h"
#include "game/corvathCheats.h"
#include "game/corvathGame.h"
#include "game/gameState/frontEndStates.h"

#include "audio/audio.h"
#include "core/actions.h"
#include "core/archive.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/interpolants.h"
#include "core/networkState.h"
#include "core/stats.h"
#include "core/zpf.h"
#include "framework/checksum.h"
#include "framework/delegate.h"
#include "game/trails/trailManager.h"
#include "game/defs/definitions.h"
#include "game/gameCommands.h"
#include "game/particles/lensFlare.h"
#include "game/particles/particleManagerLocal.h"
#include "game/gameCoreStats.h"
#include "game/gameMode/gameMode.h"
#include "game/gameObjectHelper.h"
#include "game/gameState/gameState.h"
#include "game/hudWidgets/hud.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathMissionInfo.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenu.h"
#include "game/menu/widgets/menuBox.h"
#include "game/model/corvathMX.h"
#include "game/sfx/corvathSFX.h"
#include "game/saveManager.h"
#include "math/matrix.h"
#include "math/scalarMath.h"
#include "network/network.h"
#include "framework/assert.h"
#include "platform/inputEvent.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "script/scriptManager.h"
#include "social/socialManager.h"
#include "ui/ui.h"

#include <cstdlib>
#include <ctime>

namespace {
zadGameInstance sGameInstance;
} // namespace

namespace zadGame {
constinit zadGameLocal* cLocal = &sGameInstance;
} // namespace zadGame

namespace zad {
constinit zadGameLoop* cGame = &sGameInstance;
} // namespace zad

const char* const g_defaultPlayerNames[kNumDefaultPlayerNames] = {
    "Kestrel", "Ironwake", "Vantor", "Sable",   "Quillon", "Marrow", "Tessik", "Brandt",   "Orlo",
    "Fennick", "Wyrda",    "Calder", "Nimbrel", "Ostrava", "Pike",   "Rusk",   "Halloran", "Zephrine",
};

time_t (*zadGameInstance_Now)(time_t*) = &std::time;

zadGameInstance::zadGameInstance() = default;

zadGameInstance::~zadGameInstance()
{
    // New objects must not join a list that is gone.
    zadGameObjectHelperLocal::ForgetObjectList(&m_gameObjects);
}

void zadGameLocal::Error(const char* format, ...)
{
    char text[zadGameMessage::kTextSize];
    va_list args;
    va_start(args, format);
    zadStr::VSNPrintf(text, sizeof(text), format, args);
    va_end(args);
    zad::cEngine->Error("%s", text);
    std::abort(); // the engine's Error throws; a call through its table does not say so
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

namespace {
// What the definition tables ask of the game once they are read.
class zadGameDefinitionHooks final : public zadDefinitionHooks {
public:
    void ResizePickupCounts(uint32 count) override
    {
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            zadPlayer* player = zadGame::cLocal->GetPlayer(id);
            if (!player) {
                continue;
            }
            player->m_pickupCounts.Clear();
            for (uint32 i = 0; i < count; ++i) {
                player->m_pickupCounts.Push(0);
            }
        }
    }
    void PreloadMissionTexts() override { MissionInfo_Cache().PreloadAll(); }
};
zadGameDefinitionHooks sDefinitionHooks;
} // namespace

void zadGameInstance::Init()
{
    // Every game object made from here on joins this instance's list.
    zadGameObjectHelperLocal::Get().SetObjectList(&m_gameObjects);
    // The game's glue hears the instance's events from here on, before any other listener.
    CorvathGame_ConnectHooks();
    // The game's console commands exist from here on, before any configuration file runs.
    GameCommands_Register();
    FrontEnd_RegisterCommands();
    ControllerPrompt_Register();
    Level_RegisterDebugCommands();
    // The menus' widget classes wait for the UI's start-up, which follows the game's.
    MenuWidgets_Register();
    // The idle state of id 0 exists from here on; its Start never runs.
    ChangeGameState();
    zadSaveManagerLocal::Init();
    // The definition tables read themselves when the game starts; the pickup table sizes every
    // player's pickup counters through the instance.
    zad::cDefinitionHooks = &sDefinitionHooks;
    Defs_RegisterForGameStart();
    SFX_RegisterForGameStart();
    Particles_RegisterForGameStart();
    LensFlares_RegisterForGameStart();
    Translation_RegisterForGameStart();
    Menu_RegisterEvents();
    zadDelegateTable::GetGlobal().Execute("OnGameInit");

    const bool configRan = zadPlatform::cApp->ExecConfigFile(ZAD_APP_CONFIG_FILE);
    // The base package, then the command line's and the mods' packages.
    zad::cPakFile->LoadZipFile("CorvathTQ.zpf", true);
    zad::cPakFile->LoadModPackages();
    if (!configRan) {
        zadPlatform::cApp->ExecConfigFile("default.cfg");
    }
    // The command line wins over both files.
    Cvar_ApplyCommandLine();
    zadPlatform::cApp->ExecConfigFile("autoexec.cfg");
    (void)zad::cAchievements->Load();

    // Local player 0 is player 0.
    m_bNewGame = false;
    m_clientPlayerID[0] = 0;
    m_localPlayers[0] = &m_players[0];
    m_localPlayerID[0] = 0;
    m_players[0].m_state = PLAYERSTATE_PRESENT;
    m_bPaused = false;
}

namespace {
// The standard 24-character calendar text of a local time and a newline:
// "Www Mmm dd hh:mm:ss yyyy\n", in English whatever the locale.
void FormatDateText(const std::tm& t, char (&out)[32])
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int day = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
    const int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
    zadStr::SNPrintf(out, sizeof(out), "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[day], kMonths[month], t.tm_mday,
                     t.tm_hour, t.tm_min, t.tm_sec, 1900 + t.tm_year);
}
} // namespace

uint32 GameInstance_DateSeed(time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    FormatDateText(local, text);
    return Checksum_CRC32(text, int(std::strlen(text)), 0);
}

void zadGameInstance::Start()
{
    // Prints "Archive key built %s"; mounting is refused from here on.
    zad::cPakFile->BuildArchiveKey();
    ChangeGameMode();
    zadDelegateTable::GetGlobal().Execute("OnGameStart");
    for (zadPlayer& player : m_players) {
        player.ClearSlot();
    }
    zad::cPakFile->LoadToRAM();
    zad::cScriptManager->Init();
    zadGame::cHud->BindPlayers(m_clientPlayerID);

    zadMath::SeedRandom(GameInstance_DateSeed(zadGameInstance_Now(nullptr)));
    const int32 offset = zadMath::RandByte();
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        m_players[i].m_nId = i;
        m_players[i].m_name = g_defaultPlayerNames[(i + offset) % kNumDefaultPlayerNames];
    }
    SetupLocalPlayers();
}

void zadGameInstance::Stop()
{
    // A quick save still being written is finished before the game goes.
    zadSaveManagerLocal::FinishPendingSave();
    StopAllSounds();
    zad::cNetwork->Shutdown(false);
    zad::cNetwork->NetObjClearPool();
    // The player's settings survive the run, with the entered cheats in cm_password.
    Cheat_EncodeEntered();
    zadPlatform::cApp->WriteConfigFile(ZAD_APP_CONFIG_FILE);
    if ((m_pGameStateObject.Get() != nullptr)) {
        // As at a state change: what lives on the state's objects (the laser beams hold their
        // firers) lets go of them before the state removes them.
        zadDelegateTable::GetGlobal().Execute("OnGameStateStop");
        m_pGameStateObject->Stop();
    }
    zadDelegateTable::GetGlobal().Execute("OnShutdown");
    // The script manager says "Shutting down scripting system" itself.
    zad::cScriptManager->Shutdown();
    zadGame::cTrails->ClearDefinitionCache();
    // The state and mode objects live in the engine's object heap: released with the service
    // rather than after the engine has gone.
    m_pGameStateObject.Reset();
    m_pGameMode.Reset();
    m_loadBackup = LoadBackup();
}

// ---------------------------------------------------------------------------------------------
// State and mode switches

void zadGameInstance::ChangeGameState()
{
    const zadRuntimeClass* cls = GameState_GetClass(m_pendingGameState);
    ZAD_ASSERT_MSG(cls != nullptr, "gameStateObjects[m_pendingGameState]");
    if (cls == nullptr) {
        return;
    }
    zadGameState* state = zadObject::Cast<zadGameState>(cls->Create());
    ZAD_ASSERT_MSG(state != nullptr, "gameStateObjects[m_pendingGameState]");
    if (state == nullptr) {
        return;
    }
    m_pGameStateObject.Reset(state);
    static_cast<zadGameLoop*>(state)->Init();
}

void zadGameInstance::ChangeGameMode()
{
    const zadRuntimeClass* cls = GameMode_GetClass(m_gameMode);
    ZAD_ASSERT_MSG(cls != nullptr, "gameModeObjects[m_gameMode]");
    if (cls == nullptr) {
        return;
    }
    if ((m_pGameMode.Get() != nullptr)) {
        const zadRuntimeClass* found = zadRuntimeClass::Find(cls->GetName());
        if (found != nullptr && m_pGameMode->IsA(found)) {
            return;
        }
    }
    zadGameMode* mode = zadObject::Cast<zadGameMode>(cls->Create());
    ZAD_ASSERT_MSG(mode != nullptr, "gameModeObjects[m_gameMode]");
    if (mode == nullptr) {
        return;
    }
    m_pGameMode.Reset(mode);
    mode->Init();
}

bool zadGameInstance::RequestGameState(int32 id, const char* caller)
{
    if (!GameState_IsRequestable(id)) {
        zadPlatform::cApp->Warning("%s: %i is not a game state; request refused\n", caller, id);
        return false;
    }
    m_pendingGameState = id;
    return true;
}

bool zadGameInstance::SetGameMode(int32 id, const char* caller)
{
    if (!GameMode_IsValidId(id)) {
        zadPlatform::cApp->Warning("%s: %i is not a game mode (0-%i); refused\n", caller, id, GAMEMODE_COUNT - 1);
        return false;
    }
    m_gameMode = id;
    return true;
}

void zadGameInstance::OnStateStartFailed(const char* message)
{
    m_pendingGameState = GS_TITLE;
    if ((m_pGameMode.Get() != nullptr)) {
        for (int32 id = 0; id < MAX_PLAYERS; ++id) {
            m_pGameMode->OnStateAborted(id);
        }
    }
    CountStateFailure(message);
}

void zadGameInstance::CountStateFailure(const char* message)
{
    if (m_failedState == m_gameState) {
        ++m_stateFailures;
    } else {
        m_failedState = m_gameState;
        m_stateFailures = 1;
    }
    if (m_stateFailures >= kMaxRepeatedStateFailures) {
        const zadRuntimeClass* cls = GameState_GetClass(m_gameState);
        zadPlatform::cApp->Error("Game state %s failed %i times in a row: %s", cls ? cls->GetName() : "?",
                                 m_stateFailures, message != nullptr ? message : "");
    }
}

void zadGameInstance::StartNewState()
{
    try {
        m_pGameStateObject->Start();
        zadDelegateTable::GetGlobal().Execute("OnStateChange");
    } catch (const zadException& e) {
        OnStateStartFailed(e.GetMessage());
    }
}

// ---------------------------------------------------------------------------------------------
// The tic

void zadGameInstance::Tick()
{
    zad::cNetwork->RunReceivedCommands();
    // The end of a quick save written off the game thread (its failure is reported).
    zadSaveManagerLocal::PollPendingSave();
    GameCore_CurrentGameState().Set(m_gameState);
    // Models whose last owner went with a render command leave "OnTick" here, on this thread.
    Model_DisconnectReleasedTicks();
    zadDelegateTable::GetGlobal().Execute("OnTick");

    if (m_pendingGameState != 0) {
        // A state change is the whole tic.
        zadDelegateTable::GetGlobal().Execute("OnGameStateStop");
        if ((m_pGameStateObject.Get() != nullptr)) {
            m_pGameStateObject->Stop();
            m_pGameStateObject.Reset();
        }
        if (zad::cAudio != nullptr) {
            zad::cAudio->SetReverb(nullptr);
        }
        zad::cEngine->LimitCatchUpTics();
        ChangeGameMode();
        ChangeGameState();
        m_gameState = m_pendingGameState;
        m_pendingGameState = 0;
        m_bHalted = false;
        // The platform's clock (a test's or benchmark's stands in for it), not the bare one: a run
        // whose clocks follow the game seeds alike however long the load before took.
        zadMath::SeedRandom(uint32(zadPlatform::cTimer->GetMilliseconds() >> 4));
        if ((m_pGameStateObject.Get() != nullptr)) {
            StartNewState();
        }
        return;
    }

    GameCore_ActivePlayers().Set(0);
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        if (!m_localPlayerActive[i]) {
            continue;
        }
        zadPlayerCmd& cmd = PlayerCmd_GetLocal(i);
        cmd.Sample(i, uint32(m_tickCount));
        if (m_localPlayers[i] != nullptr) {
            m_localPlayers[i]->m_cmd.CopyInput(cmd);
        }
        GameCore_ActivePlayers().Add(1);
    }

    const int32 net = zad::cNetworkState->GetState();
    if (net == NETSTATE_JOINED) {
        if (m_pendingGameState != 0) {
            zadGame::cNetworkMessages->SetClientInputFull();
        } else {
            zadGame::cNetworkMessages->SendClientInput();
        }
    } else if (net == NETSTATE_HOSTING) {
        zadGame::cNetworkMessages->SendPlayerInputs();
    }

    if (!m_bPaused) {
        zad::cInterpolantManager->StorePreviousValues();
        ZAD_ASSERT((m_pGameStateObject.Get() != nullptr));
        if ((m_pGameStateObject.Get() != nullptr)) {
            try {
                m_pGameStateObject->Tick();
                // The state got through a tic: earlier failures were not a loop.
                m_stateFailures = 0;
                m_failedState = -1;
            } catch (const zadException& e) {
                OnStateStartFailed(e.GetMessage());
            }
        }
    }

    for (zadPlayer& player : m_players) {
        player.m_oldCmd.CopyInput(player.m_cmd);
    }
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        PlayerCmd_GetLocal(i).ClearTicInput();
    }
    for (uint32& bits : m_menuCommands) {
        bits = 0;
    }
    OnSoundUpdate();
    ++m_tickCount;
    GameCore_Ticks().Set(m_tickCount);
    AgeMessages();
}

void zadGameInstance::OnSoundUpdate()
{
    if (zad::cAudio != nullptr) {
        zad::cAudio->m_listener.SetIdentity();
    }
    zadDelegateTable::GetGlobal().Execute("OnSoundUpdate");
    if (GameCore_GetStatGroup().IsShown() && zad::cAudio != nullptr) {
        int32 playing = 0;
        const int32 sources = zad::cAudio->GetNumSources();
        for (int32 i = 0; i < sources; ++i) {
            playing += zad::cAudio->IsPlaying(i) ? 1 : 0;
        }
        GameCore_ActiveSounds().Set(playing);
    }
}

void zadGameInstance::StopAllSounds()
{
    zadDelegateTable::GetGlobal().Execute("OnStopSounds");
    if (zad::cAudio != nullptr) {
        const int32 sources = zad::cAudio->GetNumSources();
        for (int32 i = 0; i < sources; ++i) {
            zad::cAudio->StopSound(i);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

void zadGameInstance::StartSinglePlayerGame()
{
    m_gameMode = GAMEMODE_SINGLEPLAYER;
    g_desiredlocalplayers.SetInt(1);
    SetupLocalPlayers();
    m_bNewGame = true;
}

void zadGameInstance::StartLoadGame(int32 slot)
{
    m_pendingLoadSlot = slot;
    g_desiredlocalplayers.SetInt(1);
    SetupLocalPlayers();
    m_pendingGameState = GS_LOADGAME;
}

void zadGameInstance::ReturnToTitle()
{
    m_bNewGame = true;
    m_gameMode = GAMEMODE_SINGLEPLAYER;
    m_pendingGameState = GS_TITLE;
    const int32 net = zad::cNetworkState->GetState();
    if (net == NETSTATE_HOSTING || net == NETSTATE_JOINED) {
        zad::cNetwork->Shutdown(false);
    }
}

bool zadGameInstance::PrepareForNetGame(bool leaveGame)
{
    if (m_gameState == GS_SIGNIN || m_pendingGameState != 0) {
        return false;
    }
    if (m_gameState == GS_TITLE) {
        return true;
    }
    if (leaveGame) {
        m_bPaused = false;
        ReturnToTitle();
    }
    return false;
}

bool zadGameInstance::IsInLevelOrTitle()
{
    return (m_gameState == GS_TITLE || m_gameState == GS_LEVEL) && m_pendingGameState == 0;
}

// ---------------------------------------------------------------------------------------------
// The drawn frame and input

void zadGameInstance::Draw()
{
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        zadPlayerCmd& cmd = PlayerCmd_GetLocal(i);
        cmd.m_nJoyLookX = cmd.m_nJoyLookY = cmd.m_nJoyMoveForward = cmd.m_nJoyMoveSide = 0;
    }
    if (m_pendingGameState != 0) {
        return;
    }
    zad::cInterpolantManager->Update();
    ZAD_ASSERT_MSG((m_pGameStateObject.Get() != nullptr), "(m_pGameStateObject.Get() != nullptr)");
    if (!(m_pGameStateObject.Get() != nullptr)) {
        return;
    }
    m_pGameStateObject->Draw();
    zadDelegateTable::GetGlobal().Execute("OnDraw");
    DrawOverlays();
}

bool zadGameInstance::ProcessInput(const zadInputEvent& event)
{
    if (zad::cUIRoot->TakesInput()) {
        Action_ClearStates();
        return false;
    }
    ZAD_ASSERT((m_pGameStateObject.Get() != nullptr));
    if (!(m_pGameStateObject.Get() != nullptr)) {
        return false;
    }
    if (zadGame::cHud->HandleEvent(event)) {
        return true;
    }

    // Keyboard and mouse events carry no controller slot (-1): they are local player 0's. A
    // controller's slot above 7 counts as 0; a negative one is refused.
    const int32 slot = PlayerCmd_EventLocalPlayer(event);
    if (slot < 0) {
        zadPlatform::cApp->Warning("zadGameInstance::ProcessInput: controller slot %i refused\n", event.data5);
        return false;
    }

    switch (event.type) {
    case IE_KEYDOWN:
    case IE_MOUSEDOWN:
    case IE_JOYBUTTONDOWN:
        Key_HandleEvent(event.data1, false, event.type, slot);
        break;
    case IE_KEYUP:
    case IE_MOUSEUP:
    case IE_JOYBUTTONUP:
        Key_HandleEvent(event.data1, true, event.type, slot);
        break;
    case IE_MOUSEMOTION: {
        zadPlayerCmd& cmd = PlayerCmd_GetLocal(slot);
        cmd.m_nMouseX = event.data1;
        cmd.m_nMouseY = event.data2;
        break;
    }
    case IE_JOYAXIS:
        PlayerCmd_GetLocal(slot).SetJoystickAxes(event);
        break;
    default:
        break;
    }
    zadInputEvent copy = event;
    zadDelegateTable::GetGlobal().ExecutePtr("OnProcessInput", &copy);
    return m_pGameStateObject->ProcessInput(event);
}

// ---------------------------------------------------------------------------------------------
// Save games

namespace {
constexpr int32 kSaveBlockCount = 21;
} // namespace

bool zadGameInstance::SaveGame(zadArchive& archive)
{
    ZAD_ASSERT((m_pGameStateObject.Get() != nullptr));
    ZAD_ASSERT((m_pGameMode.Get() != nullptr));
    if (!(m_pGameStateObject.Get() != nullptr) || !(m_pGameMode.Get() != nullptr)) {
        return false;
    }
    zadArchive out;
    out.Create();
    out << m_tickCount << m_gameState << m_pendingGameState;
    for (uint32 bits : m_menuCommands) {
        out << bits;
    }
    out << m_gameMode << m_cheatFlags << int32(m_bNewGame ? 1 : 0) << int32(m_bHalted ? 1 : 0);
    out << m_clientPlayerID[0] << m_localPlayerID[0];
    out.WriteObject(m_pGameStateObject.Get());
    out.WriteObject(m_pGameMode.Get());
    out << int32(zadGameObject::GetObjectCounter());
    m_gameObjects.SaveObjects(out);
    ZAD_ASSERT(out.GetBlockCount() == kSaveBlockCount);
    archive << out;
    return true;
}

bool zadGameInstance::LoadGame(zadArchive& archive)
{
    zadArchive in;
    archive >> in;
    int32 tickCount = 0;
    int32 gameState = 0;
    int32 pendingGameState = 0;
    uint32 menuCommands[MAX_LOCALPLAYERS] = {};
    int32 gameMode = 0;
    uint32 cheatFlags = 0;
    int32 newGame = 0;
    int32 halted = 0;
    uint8 clientPlayerID = 0;
    uint8 localPlayerID = 0;
    in >> tickCount >> gameState >> pendingGameState;
    for (uint32& bits : menuCommands) {
        in >> bits;
    }
    in >> gameMode >> cheatFlags >> newGame >> halted >> clientPlayerID >> localPlayerID;

    // The state and mode ids and classes come from a file: each is checked before anything of it
    // is installed.
    const char* failure = nullptr;
    if (in.HasFailed()) {
        failure = "the game's blocks are damaged";
    } else if (!GameState_IsRequestable(gameState)) {
        failure = "the saved game state is not a game state";
    } else if (pendingGameState != 0 && !GameState_IsRequestable(pendingGameState)) {
        failure = "the saved pending game state is not a game state";
    } else if (!GameMode_IsValidId(gameMode)) {
        failure = "the saved game mode is not a game mode";
    } else if (clientPlayerID >= MAX_PLAYERS || localPlayerID >= MAX_PLAYERS) {
        failure = "the saved player ids are out of range";
    }
    zadGameState* state = nullptr;
    zadGameMode* mode = nullptr;
    if (failure == nullptr) {
        in.ReadObject(state);
        in.ReadObject(mode);
        if (state == nullptr || in.HasFailed()) {
            failure = "the saved game state object is not a game state";
        } else if (mode == nullptr) {
            failure = "the saved game mode object is not a game mode";
        } else if (!state->IsA(GameState_GetClass(gameState)) || !mode->IsA(GameMode_GetClass(gameMode))) {
            failure = "the saved state or mode object does not match its id";
        }
    }
    int32 nextObjectId = 0;
    if (failure == nullptr) {
        in >> nextObjectId;
        if (in.HasFailed() || in.GetBlockCount() != kSaveBlockCount) {
            failure = "the game's blocks are damaged";
        } else if (nextObjectId < 0) {
            failure = "the saved next object id is negative";
        }
    }
    // The objects join the list last: a load that fails deletes every object it made, so the
    // list is as it was whenever the game is not loaded.
    if (failure == nullptr && !m_gameObjects.LoadObjects(in, uint32(nextObjectId))) {
        failure = "the saved game objects cannot be restored";
    }
    if (failure != nullptr) {
        delete state;
        delete mode;
        zadPlatform::cApp->Warning("zadGameInstance::LoadGame: %s; the game is not loaded\n", failure);
        return false;
    }

    if (m_loadBackup.active && !m_loadBackup.installed) {
        m_loadBackup.installed = true;
        m_loadBackup.state.Reset(m_pGameStateObject.Release());
        m_loadBackup.mode.Reset(m_pGameMode.Release());
    }
    m_tickCount = tickCount;
    m_gameState = gameState;
    m_pendingGameState = pendingGameState;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        m_menuCommands[i] = menuCommands[i];
    }
    m_gameMode = gameMode;
    m_cheatFlags = cheatFlags;
    m_bNewGame = newGame == 1;
    m_bHalted = halted == 1;
    m_clientPlayerID[0] = clientPlayerID;
    m_localPlayers[0] = &m_players[clientPlayerID];
    m_localPlayerID[0] = localPlayerID;
    m_pGameStateObject.Reset(state);
    m_pGameMode.Reset(mode);
    return true;
}

void zadGameInstance::BeginLoadBackup()
{
    LoadBackup& b = m_loadBackup;
    b.state.Reset();
    b.mode.Reset();
    b.active = true;
    b.installed = false;
    b.tickCount = m_tickCount;
    b.gameState = m_gameState;
    b.pendingGameState = m_pendingGameState;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        b.menuCommands[i] = m_menuCommands[i];
    }
    b.gameMode = m_gameMode;
    b.cheatFlags = m_cheatFlags;
    b.newGame = m_bNewGame;
    b.halted = m_bHalted;
    b.clientPlayerID = m_clientPlayerID[0];
    b.localPlayerID = m_localPlayerID[0];
    b.localPlayer = m_localPlayers[0];
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        const zadPlayer& player = m_players[i];
        LoadBackup::PlayerValues& v = b.players[i];
        v.state = player.m_state;
        v.id = player.m_nId;
        v.name = player.m_name;
        v.skin = player.m_skin;
        v.powerLevel = player.m_byPowerLevel;
        v.pickupCounts = player.m_pickupCounts;
        v.fireLock = player.m_dwFireLock;
        v.nitro = player.m_fNitro;
        v.nitroReserve = player.m_fNitroReserve;
        for (int32 k = 0; k < kMaxOrbitals; ++k) {
            v.savedOrbitalAmmo[k] = player.m_nSavedOrbitalAmmo[k];
        }
        v.savedPowerLevel = player.m_bySavedPowerLevel;
        v.goldenPodTime = player.m_fGoldenPodTime;
        v.inGame = player.m_bInGame;
        v.restartPoints = player.m_restartPoints;
        v.hudStyle = player.m_nHudStyle;
    }
}

void zadGameInstance::EndLoadBackup(bool accepted)
{
    LoadBackup& b = m_loadBackup;
    if (!b.active) {
        return;
    }
    b.active = false;
    if (accepted) {
        // The replaced objects are freed here, the load-game state among them: its Start runs
        // the load and touches nothing of itself afterwards.
        b.installed = false;
        b.state.Reset();
        b.mode.Reset();
        return;
    }
    m_tickCount = b.tickCount;
    m_gameState = b.gameState;
    m_pendingGameState = b.pendingGameState;
    for (int32 i = 0; i < MAX_LOCALPLAYERS; ++i) {
        m_menuCommands[i] = b.menuCommands[i];
    }
    m_gameMode = b.gameMode;
    m_cheatFlags = b.cheatFlags;
    m_bNewGame = b.newGame;
    m_bHalted = b.halted;
    m_clientPlayerID[0] = b.clientPlayerID;
    m_localPlayerID[0] = b.localPlayerID;
    m_localPlayers[0] = b.localPlayer;
    // A player block read before the refusal wrote its record (the name, the pickup counters,
    // the golden pod's bank and so on would show in the next game).
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        zadPlayer& player = m_players[i];
        const LoadBackup::PlayerValues& v = b.players[i];
        player.m_state = v.state;
        player.m_nId = v.id;
        player.m_name = v.name;
        player.m_skin = v.skin;
        player.m_byPowerLevel = v.powerLevel;
        player.m_pickupCounts = v.pickupCounts;
        player.m_dwFireLock = v.fireLock;
        player.m_fNitro = v.nitro;
        player.m_fNitroReserve = v.nitroReserve;
        for (int32 k = 0; k < kMaxOrbitals; ++k) {
            player.m_nSavedOrbitalAmmo[k] = v.savedOrbitalAmmo[k];
        }
        player.m_bySavedPowerLevel = v.savedPowerLevel;
        player.m_fGoldenPodTime = v.goldenPodTime;
        player.m_bInGame = v.inGame;
        player.m_restartPoints = v.restartPoints;
        player.m_nHudStyle = v.hudStyle;
    }
    if (b.installed) {
        // The save's objects are deleted; the ones they replaced come back.
        b.installed = false;
        m_pGameStateObject.Reset(b.state.Release());
        m_pGameMode.Reset(b.mode.Release());
    }
}
