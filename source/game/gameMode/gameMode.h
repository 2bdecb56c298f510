// Game modes as the game framework drives them (the game's network messages, which it sends,
// are declared in game/networkMessages.h, included here for the callers).
//
// A game mode is a runtime class created through the table of mode classes indexed by mode id
// (0 single player ... 6 capture the flag, GameMode_GetClass). The game instance keeps one mode
// object, switches it when the mode id changes and calls the operations below. Each mode has its
// own unit (gameModeSP.cpp, gameModeDM.cpp, ...); the records register in the order zadGameMode,
// Bounty, CTF, DM, FlagChase, SP, TeamBounty, TeamDM, so their type ids follow it. The six
// multiplayer modes share their rules through zadGameModeMatch (gameModeMatch.h).
#pragma once

#include "core/object.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "game/networkMessages.h"

class zadCorvathObject;
class zadCorvathPickup;
class zadGameObject;
class zadPacketBuffer;
class zadParticle;
class zadPlayer;
class zadPuppet;
class zadQuat;
class zadVec3;
template <typename T>
class zadArray;

enum zadGameModeId : int32 {
    GAMEMODE_SINGLEPLAYER = 0,
    GAMEMODE_FREEFORALL = 1,
    GAMEMODE_FLAGCHASE = 2,
    GAMEMODE_BOUNTY = 3,
    GAMEMODE_TEAMBOUNTY = 4,
    GAMEMODE_TEAMDEATHMATCH = 5,
    GAMEMODE_CAPTURETHEFLAG = 6,
    GAMEMODE_COUNT = 7,
};

// Mode flags of zadGameMode::m_flags.
enum zadGameModeFlags : uint8 {
    GMF_PAUSE_IN_MENU = 0x1, // the game pauses while the in-game menu is open
    GMF_CHEATS = 0x2,        // cheats are allowed
};

class zadGameMode : public zadObject {
    ZAD_DECLARE_CLASS(zadGameMode)
public:
    zadGameMode() = default;

    // Once, right after the mode object is created: display name, mode flags and match state.
    virtual void Init() {}
    virtual void NewGame() {}
    virtual void SetupHud() {}
    // The ship made for the player, or null.
    virtual zadPuppet* SpawnPuppet(int32 playerId) { return nullptr; }
    virtual void SpawnPlayer(int32 playerId, int32 startIndex = -1) {}
    virtual void Tick() {}
    // Shared by every mode: while the game is paused (the in-game menu of single player) the HUD
    // still ticks here.
    virtual void TickHud();
    virtual bool IsGameOver() { return false; }
    virtual void Draw() {}
    virtual void ResetPlayer(int32 playerId, int32 flags) {}
    virtual void LevelEnded() {}
    virtual void OnGameLoaded() {}
    // A state's Start or Tick failed; once per player id 0-15.
    virtual void OnStateAborted(int32 playerId) {}
    // True in the four team modes (2, 4, 5, 6).
    virtual bool IsTeamGame() { return false; }
    // Whether particle effects use their network definitions instead of their local ones (false
    // in every mode).
    virtual bool UseNetworkEffectDefs() { return false; }
    // Respawns a dead player's ship at player start startIndex (the multiplayer modes' tic and
    // the respawn message); nothing in the base and in single player.
    virtual void RespawnPlayer(zadPlayer* player, int32 startIndex) {}
    // The player start the player's ship was last put at (the multiplayer modes), -1 for none;
    // the host names it to a joining client, whose own choice of start can differ.
    virtual int32 PlayerStartIndex(int32 playerId) { return -1; }
    // A player's step: the single-player mode lets the player's restart-point tracker look for a
    // restart point near the ship.
    virtual void UpdateRestartPoint(int32 playerId) {}
    // Sets the mode's clock (tics) and starts it; nothing in the base.
    virtual void SetClock(float tics) {}

    // ---- kills and the end of a match ----
    // A player's ship was killed (scoring); killer is the object that did it, or null.
    virtual void OnPlayerKilled(zadPlayer* player, zadCorvathObject* killer) {}
    // Leaves the game (menu, end-of-game message, a team reaching sv_pointlimit).
    virtual void EndGame(int32 playerId) {}

    // ---- the single-player collectibles (the single-player mode counts them) ----
    virtual void AddGoldBar() {}
    // An extra life; silent leaves out the top message (the extra-life pickup).
    virtual void AddExtraLife(bool silent) {}
    // One more crystal taken in this level.
    virtual void AddCrystal() {}

    // GMF_ bits.
    uint8 m_flags = 0;
    // The mode's display name (a static text), set by Init.
    const char* m_name = "";
};

// The four teams' scores of the running multiplayer match, by team 0-3: zeroed by every match
// reset, raised by team kills, the team bounty and flag captures, read by the HUD.
extern int32 teamScores[4];

// Whether team is a team (0-3); any other value (peers send any) is no team.
inline bool GameMode_IsTeam(int32 team)
{
    return team >= 0 && team < 4;
}

// The class record of a mode id; null for an id outside 0-6.
const zadRuntimeClass* GameMode_GetClass(int32 id);
// Installs another class for a mode id (tests install recording modes); returns the previous one.
const zadRuntimeClass* GameMode_ReplaceClass(int32 id, const zadRuntimeClass* cls);
// Whether id is a mode id with a class.
bool GameMode_IsValidId(int32 id);
// Makes the mode records in their fixed order (every mode unit calls it before its own record is
// made); true.
bool GameMode_RegisterClasses();
// The flag modes' tic: the level's goal list assigns goals, glows and places flags.
void GameMode_UpdateGoalTeams();

