// The game instance: the game's side of the engine's frame.
//
// One static zadGameInstance exists; the engine reaches it as zad::cGame (its zadGameLoop side)
// and game code as zadGame::cLocal (GameInstance()). The engine calls Init during its start-up,
// Start once on the main thread before the game thread runs and Stop at shutdown; the game
// thread calls Tick once per game tic, Draw once per frame and ProcessInput for every input event
// that the console and the key bindings did not take.
//
// The instance owns the current game state object and the current game-mode object, the list of
// live game objects, the 16 player records with the 8 local-player slots, and the on-screen
// message stack. A state change is two-phase: a request stores the id in m_pendingGameState; the
// start of the next tic makes the change in one place and does nothing else in that tic.
//
// Game code reports through the instance: Warning and PrintColored print a console warning and
// push an on-screen message for 200 tics; Error before a level is the engine's fatal error, inside
// a level it halts the level, shows the text in red for 600 tics and throws zadException, which
// the instance catches around a state's Start and Tick by returning to the title screen.
#pragma once

#include "framework/exception.h"
#include "framework/kstring.h"
#include "framework/linkList.h"
#include "framework/stack.h"
#include "framework/types.h"
#include "framework/uniquePtr.h"
#include "game/gameLoop.h"
#include "game/objectList.h"
#include "game/player/player.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

class zadArchive;
class zadGameObject;
class zadGameMode;
class zadGameState;
struct zadInputEvent;
struct zadRenderView;

constexpr int32 MAX_PLAYERS = 16;
constexpr int32 MAX_LOCALPLAYERS = 8;

// Cheat bit: cheating happened in this game.
constexpr uint32 kCheatFlagCheated = 0x40000000u;

// One on-screen message.
struct zadGameMessage {
    static constexpr int32 kTextSize = 1024;
    char text[kTextSize] = {};
    uint8 rgba[4] = {0, 0, 0, 255};
    int16 tics = 0;
};

// The game service interface. Every operation has a harmless default.
class zadGameLocal : public zadGameLoop {
public:
    constexpr zadGameLocal() = default;

    virtual bool SaveGame(zadArchive& archive) { return false; }
    virtual bool LoadGame(zadArchive& archive) { return false; }
    virtual void PrintColored(const uint8 rgba[4], const char* format, ...) ZAD_PRINTF_FMT(3, 4) {}
    virtual void Warning(const char* format, ...) ZAD_PRINTF_FMT(2, 3) {}
    ZAD_NORETURN virtual void Error(const char* format, ...) ZAD_PRINTF_FMT(2, 3);
    virtual void StopAllSounds() {}
    virtual void TickObjects() {}
    virtual void RemoveGameObject(zadGameObject* object) {}
    virtual void RemoveAllGameObjects() {}
    virtual void StartLoadGame(int32 slot) {}
    virtual void StartSinglePlayerGame() {}
    virtual void ReturnToTitle() {}
    virtual bool IsHalted() { return false; }
    virtual bool AreObjectsFrozen() { return false; }
    virtual int32 GetPendingLoadSlot() { return -1; }
    virtual zadPlayer* SetClientPlayerID(int32 localnum, int32 id) { return nullptr; }
    virtual void SetLocalPlayerID(int32 localnum, int32 id) {}
    virtual void SetLocalPlayerActive(int32 localnum, bool active) {}
    virtual bool IsLocalPlayerActive(int32 localnum) { return false; }
    virtual int32 NumLocalPlayersInWorld() { return 0; }
    virtual zadPlayer* FindPlayerByView(const zadRenderView* view) { return nullptr; }
    virtual int32 GetLocalPlayerNum(const zadPlayer* player) { return -1; }
    virtual void SetupLocalPlayers() {}
    virtual zadPlayer* GetLocalPlayer(int32 localnum) { return nullptr; }
    virtual int32 GetClientPlayerID(int32 localnum) { return 0; }
    virtual bool IsLocalPlayer(const zadPlayer* player) { return false; }
    virtual bool IsLocalPuppet(const zadPuppet* ship) { return false; }
    virtual bool IsLocalPlayerID(int32 id) { return false; }
    virtual bool HasFreePlayerSlots(int32 count) { return false; }
    virtual zadPlayer* GetPlayer(int32 id) { return nullptr; }
    virtual void SetPlayerActiveInGame(int32 id) {}
    virtual zadPuppet* GetNearestLocalPlayer(const zadVec3& point, zadVec3& outPosition)
    {
        outPosition = point;
        return nullptr;
    }
    virtual bool PrepareForNetGame(bool leaveGame) { return false; }
    virtual bool IsInLevelOrTitle() { return false; }
    virtual int32 AddPlayer(uint64 onlineUserId) { return -1; }
    // Adds the player on record id (it must be free); the id, or -1 when it is not free.
    virtual int32 AddPlayerAt(int32 id, uint64 onlineUserId) { return -1; }
    // Whether record id holds no player in the game.
    virtual bool IsPlayerRecordFree(int32 id) { return false; }
    virtual void RemovePlayer(int32 id, const char* reason) {}
    virtual int32 NumPlayersInGame() { return 0; }

    int32 GameState() const { return m_gameState; }

    // Tics completed since start; one per tic that is not a state change. Saved.
    int32 m_tickCount = 0;
    // The current state's id (zadGameStateId).
    int32 m_gameState = 0;
    // The requested next state; 0 = no change pending.
    int32 m_pendingGameState = 0;
    // Menu command bits of each local player; cleared at the end of every normal tic.
    uint32 m_menuCommands[MAX_LOCALPLAYERS] = {};
};

class zadGameInstance final : public zadGameLocal, public zadGameObjectListHost {
public:
    // A game state that fails this many times in a row, with no completed tic between, ends the
    // run: the title screen throwing every tic would otherwise restart itself forever.
    static constexpr int32 kMaxRepeatedStateFailures = 3;

    zadGameInstance();
    ~zadGameInstance() override;

    // zadGameLoop
    void Init() override;
    void Start() override;
    void Stop() override;
    void Draw() override;
    void Tick() override;
    void WriteBugReport(FILE* file) override;
    bool ProcessInput(const zadInputEvent& event) override;

    // Save games: one nested archive of 21 blocks. LoadGame is false, with a message, when the
    // archive is damaged or names a state or mode that is not one; nothing is installed then.
    bool SaveGame(zadArchive& archive) override;
    bool LoadGame(zadArchive& archive) override;
    // A whole save being loaded, which may still be refused after LoadGame succeeded: from
    // BeginLoadBackup on, LoadGame keeps what it replaces (the state and mode objects are held,
    // not deleted). EndLoadBackup(true) lets what was kept go; EndLoadBackup(false) puts it all
    // back (tic count, states, menu commands, mode, cheat flags, new-game and halted flags, the
    // first local player's ids, the state and mode objects, and the values of the player records
    // that a player block sets) and deletes what LoadGame installed. The records' ships and
    // weapon slots are the refusal's to clear: removing the save's objects empties them.
    void BeginLoadBackup();
    void EndLoadBackup(bool accepted);

    // Messages and errors.
    void PrintColored(const uint8 rgba[4], const char* format, ...) override ZAD_PRINTF_FMT(3, 4);
    void Warning(const char* format, ...) override ZAD_PRINTF_FMT(2, 3);
    ZAD_NORETURN void Error(const char* format, ...) override ZAD_PRINTF_FMT(2, 3);
    void StopAllSounds() override;

    // The object loop (gameInstanceObjects.cpp): each forwards to m_gameObjects, the one list of
    // live game objects. Init makes that list the one new objects join.
    void TickObjects() override;
    void RemoveGameObject(zadGameObject* object) override;
    void RemoveAllGameObjects() override;
    bool AreObjectsFrozen() override;
    // Objects ticked by the last object loop.
    int32 GetProcessedObjects() const { return m_gameObjects.GetProcessedObjects(); }

    // zadGameObjectListHost: the level-end duties of the object list.
    void ClearNetObjectPool() override;
    void ReleasePlayerPuppets() override;

    // Requests.
    void StartLoadGame(int32 slot) override;
    void StartSinglePlayerGame() override;
    void ReturnToTitle() override;
    bool IsHalted() override { return m_bHalted; }
    int32 GetPendingLoadSlot() override { return m_pendingLoadSlot; }
    bool PrepareForNetGame(bool leaveGame) override;
    bool IsInLevelOrTitle() override;

    // Players and local players (gamePlayers.cpp).
    zadPlayer* SetClientPlayerID(int32 localnum, int32 id) override;
    void SetLocalPlayerID(int32 localnum, int32 id) override;
    void SetLocalPlayerActive(int32 localnum, bool active) override;
    bool IsLocalPlayerActive(int32 localnum) override;
    int32 NumLocalPlayersInWorld() override;
    zadPlayer* FindPlayerByView(const zadRenderView* view) override;
    int32 GetLocalPlayerNum(const zadPlayer* player) override;
    void SetupLocalPlayers() override;
    zadPlayer* GetLocalPlayer(int32 localnum) override;
    int32 GetClientPlayerID(int32 localnum) override;
    bool IsLocalPlayer(const zadPlayer* player) override;
    bool IsLocalPuppet(const zadPuppet* ship) override;
    bool IsLocalPlayerID(int32 id) override;
    bool HasFreePlayerSlots(int32 count) override;
    zadPlayer* GetPlayer(int32 id) override;
    void SetPlayerActiveInGame(int32 id) override;
    zadPuppet* GetNearestLocalPlayer(const zadVec3& point, zadVec3& outPosition) override;
    int32 AddPlayer(uint64 onlineUserId) override;
    int32 AddPlayerAt(int32 id, uint64 onlineUserId) override;
    bool IsPlayerRecordFree(int32 id) override;
    void RemovePlayer(int32 id, const char* reason) override;
    int32 NumPlayersInGame() override;

    // A request for a state from outside (the network's set-game-state message, a save game):
    // an id that is not a requestable state is refused with a warning naming caller.
    bool RequestGameState(int32 id, const char* caller);
    // The same for a game-mode id (sv_gamemode, the network).
    bool SetGameMode(int32 id, const char* caller);

    // Makes the object of m_pendingGameState current and runs its Init.
    void ChangeGameState();
    // Keeps the mode object when it is already of m_gameMode's class, else replaces it.
    void ChangeGameMode();
    // After a zadException from a state's Start, an "OnStateChange" listener or a state's Tick.
    void OnStateStartFailed(const char* message);
    void OnSoundUpdate();
    // Binds the default shader, draws the script statistics and the message stack (the newest at
    // the top), at once or as one render command that holds a copy of the messages.
    void DrawOverlays();
    // Top entry's tics down by one; popped at 0.
    void AgeMessages();

    zadGameState* GetGameStateObject() const { return m_pGameStateObject.Get(); }
    zadGameMode* GetGameModeObject() const { return m_pGameMode.Get(); }
    const zadStack<zadGameMessage>& GetMessages() const { return m_messages; }

    zadGameObjectList m_gameObjects{this};
    bool m_bPaused = false;
    int32 m_gameMode = 0;
    bool m_bNewGame = false;
    zadUniquePtr<zadGameMode> m_pGameMode;
    zadUniquePtr<zadGameState> m_pGameStateObject;
    uint32 m_cheatFlags = 0;
    zadPlayer* m_localPlayers[MAX_LOCALPLAYERS] = {};
    zadPlayer m_players[MAX_PLAYERS];
    uint8 m_clientPlayerID[MAX_LOCALPLAYERS] = {};
    uint8 m_localPlayerID[MAX_LOCALPLAYERS] = {};
    bool m_localPlayerActive[MAX_LOCALPLAYERS] = {true, false, false, false, false, false, false, false};
    zadStack<zadGameMessage> m_messages{128};
    int32 m_pendingLoadSlot = -1;
    bool m_bHalted = false;

    // State failures in a row (see kMaxRepeatedStateFailures) and the state they came from.
    int32 m_failedState = -1;
    int32 m_stateFailures = 0;

private:
    // What LoadGame replaces, kept from BeginLoadBackup to EndLoadBackup.
    struct LoadBackup {
        bool active = false;
        // LoadGame installed the save's state and mode objects; the ones it replaced are held.
        bool installed = false;
        int32 tickCount = 0;
        int32 gameState = 0;
        int32 pendingGameState = 0;
        uint32 menuCommands[MAX_LOCALPLAYERS] = {};
        int32 gameMode = 0;
        uint32 cheatFlags = 0;
        bool newGame = false;
        bool halted = false;
        uint8 clientPlayerID = 0;
        uint8 localPlayerID = 0;
        zadPlayer* localPlayer = nullptr;
        zadUniquePtr<zadGameState> state;
        zadUniquePtr<zadGameMode> mode;
        // What a player block sets in a record, besides its ship and weapon slots.
        struct PlayerValues {
            int32 state = 0;
            int32 id = 0;
            zadStr name;
            zadStr skin;
            uint8 powerLevel = 0;
            zadArray<int32> pickupCounts;
            uint32 fireLock = 0;
            float nitro = 0.0f;
            float nitroReserve = 0.0f;
            int32 savedOrbitalAmmo[kMaxOrbitals] = {};
            uint8 savedPowerLevel = 0;
            float goldenPodTime = 0.0f;
            bool inGame = false;
            zadCorvathRestartPointTracker restartPoints;
            int32 hudStyle = -1;
        };
        PlayerValues players[MAX_PLAYERS];
    };
    LoadBackup m_loadBackup;

    // Pushes a message formatted from format and args (cut to 1023 characters).
    zadGameMessage* PushMessage(const uint8 rgba[4], int16 tics, const char* format, va_list args);
    // Runs the new state's Start and "OnStateChange", sending a zadException to OnStateStartFailed.
    void StartNewState();
    // Counts a failure of the current state; ends the run after too many in a row.
    void CountStateFailure(const char* message);
};

namespace zadGame {
// The game service.
extern zadGameLocal* cLocal;
} // namespace zadGame

// The game instance behind zadGame::cLocal.
inline zadGameInstance& GameInstance()
{
    return *static_cast<zadGameInstance*>(zadGame::cLocal);
}

// The date seed of Start: the CRC-32 of the local time now as "Www Mmm dd hh:mm:ss yyyy\n".
uint32 GameInstance_DateSeed(time_t now);
// The clock Start reads (tests set a fixed one).
extern time_t (*zadGameInstance_Now)(time_t*);

// The 18 default player names given out at game start.
constexpr int32 kNumDefaultPlayerNames = 18;
extern const char* const g_defaultPlayerNames[kNumDefaultPlayerNames];

struct zadCvar;
extern zadCvar g_showintromovie;
extern zadCvar g_difficulty;
extern zadCvar g_voicevolume;
extern zadCvar g_alwaysShowItemText;
extern zadCvar sv_gamemode;
extern zadCvar sv_keepPowerupDropTimers;
extern zadCvar sv_randomizePickups;
extern zadCvar sv_canDropGoldenPowerPods;
extern zadCvar sv_map;
extern zadCvar sv_pointlimit;
extern zadCvar sv_timelimit;
extern zadCvar sv_needflagathome;
extern zadCvar r_nearestFiltering;
extern zadCvar g_desiredlocalplayers;
