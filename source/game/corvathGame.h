// The game's glue that every part of the game reaches statically: the one current level, the
// axis conversion of the level files, and the rules the game shares (corvathGameRules.cpp):
// blast damage, the player-start and mine tests of the multiplayer spawns, the per-tic update of
// the players, top messages, obituaries, teams and difficulty.
//
// Blast damage trusts nothing of the particle definitions it comes from: a radius or damage that
// is not finite, or a reach (radius + 75) of 0 or less, damages nothing. The difficulty is
// clamped to 0-3 wherever it is read. Obituaries put players' names into their texts last, in one
// pass, and show the composed text untranslated, so a name never turns into a key or another
// text. Game thread only.
//
// Level files store positions and directions with y and z exchanged; every reader turns points
// with GetLevelAxisMatrix (p x matrix = (x, z, y)) and directions with LevelVectorToWorld.
//
// The glue (corvathGlue.cpp) ties the game to the engine's named events: CorvathGame_ConnectHooks
// connects, once and in this order, "OnGameStart", "OnGameInit", "OnShutdown" and "OnTick" on the
// global table and "OnSave" and "OnLoad" on the save-game table. OnGameInit registers the 15 input
// actions; OnGameStart plays the intro movies (unless a lobby or a direct connect was asked for)
// and asks for the sign-in state; OnTick gives players automatic teams on the title screen and
// acts on connect requests; OnLoad replaces the level by the one restored from the save.
// PlayMusicTrack plays the first file under "music/OGG/", by name order, whose name begins with
// the track number as "%02d_".
#pragma once

#include "framework/sharedPtr.h"
#include "framework/types.h"
#include "framework/uniquePtr.h"

class zadArchive;
class zadCorvathHudTopMsg;
class zadDelegateTable;
struct zadCvar;
class zadCorvathLevel;
// The level's holder deletes it where the level's type is known (corvathGame.cpp): this header
// only declares it, and every file that sees the holder shares that one deletion.
template <>
void zadUniquePtr<zadCorvathLevel>::Destroy(zadCorvathLevel* pointer);
class zadCorvathObject;
class zadHudWidget;
class zadPlayer;
class zadMatrix;
class zadVec3;

class zadCorvathGame {
public:
    // The holder of the current level; empty when no level is loaded. A plain read of a
    // constant-initialised object: every part of the game asks for it many times a tic.
    static zadUniquePtr<zadCorvathLevel>& GetLevel() { return s_levelSlot.m_level; }
    // Destroys the held level (the holder is emptied first, so code run by the destruction sees
    // no level), then holds a freshly constructed one and returns it.
    static zadCorvathLevel& CreateLevel();
    // Destroys the held level, if any; the holder is empty first.
    static void DestroyLevel();

    // Rows (1 0 0 0), (0 0 1 0), (0 1 0 0), (0 0 0 1).
    static const zadMatrix& GetLevelAxisMatrix();
    // v = v x the rotation of pi/2 about x, then y negated: (x, z, y) up to float rounding.
    static void LevelVectorToWorld(zadVec3& v);

    // Teams and difficulty.
    static constexpr int32 kMaxTeams = 4;
    static constexpr int32 kNumDifficulties = 4;

    // Damages and pushes the objects of the groups group sees directly that are within radius + 75
    // of origin, in the same room (group distance 0) and in line of sight; see the source.
    static void ApplyBlastDamage(const zadVec3& origin, float radius, zadCorvathObject* instigator, float damage,
                                 int32 group, int32 unused, bool skipInstigator, bool noFalloff);
    // The kill notice for every local player in the game (red, 300 tics); a null killer is a
    // suicide.
    static void Obituary(zadPlayer* killer, zadPlayer* victim);
    // The translation key and the colour (R, G, B, A) of team 0-3.
    static const char* GetTeamName(int32 team);
    static const uint8* GetTeamColor(int32 team);
    // g_difficulty clamped to 0-3, and the factors of that row.
    static int32 GetDifficulty();
    static float GetEnemyShieldScale();
    static float GetEnemyAvoidScale();
    static float GetPlayerDamageScale();

    // ---- the glue (corvathGlue.cpp) ----
    static zadCorvathGame& Get();
    // The hooks' operations.
    void OnGameInit();
    void OnGameStart();
    void OnShutdown() {}
    void OnTick();
    void OnSave(void* archive);
    void OnLoad(void* archive);
    // Change callback of r_nearestFiltering: "OnFilterChange" on the render side, then the field.
    void OnNearestFilteringChange(zadCvar* cvar);
    static bool IsNearestFiltering() { return Get().m_bNearestFiltering; }
    // Button callback of the connecting notice: ends the network game.
    static void CancelLobbyConnect();
    // The answers to a platform invitation's question.
    static void AcceptLobbyInvitation();
    static void DeclineLobbyInvitation();
    // Plays the music track, looping; nothing when no file has its number.
    static void PlayMusicTrack(int32 track);
    // The save-game event table ("OnSave", "OnLoad", raised by the save manager).
    static zadDelegateTable& GetSaveDelegates();
    // The rich-presence dictionary of what the local player does, raised as "SetPresence" on the
    // social table; while hosting with the online lobby entered, also the lobby's data.
    static void UpdatePresence();
    // The kill achievement of an enemy type (none for types not in the table).
    static void UnlockKillAchievement(uint32 enemyType);
    // "ACH_UNLOCKALLCHARS" once every skin with a statID of 0 or more is unlocked in the profile.
    static void CheckAllSkinsAchievement();

    bool m_bNearestFiltering = false;

private:
    // The level's holder, constant-initialised (no initialisation guard, usable from the first
    // static initialiser on) and never destroyed by the runtime: the union's destructor leaves the
    // holder alone. A level still held at exit is destroyed by CreateLevel's reaper, made with the
    // first level, so it goes before the statics made ahead of it (the services its destruction
    // uses), as the function-local holder's did.
    union LevelSlot {
        constexpr LevelSlot() : m_level() {}
        ~LevelSlot() {}
        zadUniquePtr<zadCorvathLevel> m_level;
    };
    static LevelSlot s_levelSlot;
};

class zadDict;
// Calls every "SetPresence" (resp. "OnFilterChange") callback of the table that takes a zadDict&
// (resp. a bool&), first to last.
void RaiseSetPresence(zadDelegateTable& table, zadDict& presence);
void RaiseFilterChange(zadDelegateTable& table, bool& nearest);
// The achievement of an enemy type's kill; null when the type has none.
const char* CorvathGame_KillAchievement(uint32 enemyType);

// Connects the glue's six hooks (once; later calls do nothing). The game instance's Init runs it
// before it raises "OnGameInit".
void CorvathGame_ConnectHooks();

// The input actions 0-14 in id order.
constexpr int32 kNumGameInputActions = 15;
extern const char* const g_gameInputActions[kNumGameInputActions];

// A locked top-message widget: holds the widget's strong reference for as long as it lives.
class zadHudTopMsgLock {
public:
    zadHudTopMsgLock() = default;
    zadHudTopMsgLock(zadSharedPtr<zadHudWidget>&& strong, zadCorvathHudTopMsg* widget);
    zadCorvathHudTopMsg* Get() const { return m_pWidget; }

private:
    zadSharedPtr<zadHudWidget> m_strong;
    zadCorvathHudTopMsg* m_pWidget = nullptr;
};

// The widget behind a player's weak reference, or an empty lock when the reference is empty, the
// widget is gone or is not a top-message widget.
zadHudTopMsgLock LockHudTopMsg(const zadWeakPtr<zadHudWidget>& ref);

// Player starts and mines (multiplayer spawns). index must name a start of the loaded level.
// Visible: a live ship of another player in the game is in a group that sees the start's group.
bool IsPlayerStartVisibleToOthers(const zadPlayer& self, uint32 index);
// Near: such a ship is less than 1536 units from the start.
bool IsPlayerStartNearOthers(const zadPlayer& self, uint32 index);
// An active mine particle is less than 1536 units from point.
bool IsMineNearPoint(const zadVec3& point);
constexpr float kPlayerStartSafeDistance = 1536.0f;
constexpr float kMineSafeDistance = 1536.0f;

// The players' part of a multiplayer tic: the server runs local players once and at most 3
// queued commands of each remote player in play; elsewhere every player ticks (and, on a client,
// its ship).
void TickPlayers();
constexpr int32 kMaxCommandsPerTic = 3;

// Top messages of player id (0-15), and of every player in play (300 tics for the text form).
void ShowPlayerTopMessage(int32 id, const char* text, const uint8 rgba[4], int32 tics);
void ShowPlayerTopMessageId(int32 id, uint32 index, const uint8 rgba[4], int32 tics);
void ShowTopMessageToAll(const char* text, const uint8 rgba[4]);
void ShowTopMessageIdToAll(uint32 index, const uint8 rgba[4], int32 tics);
constexpr int32 kTopMessageTics = 300;
