// zadGameModeMatch: the rules the six multiplayer modes share, written once.
//
// Each multiplayer mode (gameModeDM.h ... gameModeCTF.h) is a C++ subclass of this class with a
// run-time record whose parent is zadGameMode's, so no mode IsA another. A mode differs from the
// others only by its zadMatchRules: its name, whether a kill counts, whether a counted kill raises
// the team score, which score a kill tests against sv_pointlimit, its own tic rule (the bounty
// holder or the goal update), its HUD (objective markers, points label, team score lines) and
// whether it is a team game.
//
// A match: SpawnPuppet and SpawnPlayer put every player id into the level, NewGame (when asked)
// resets the players, SetupHud builds the HUD of every active local player and resets the match
// (clock from sv_timelimit, team scores 0). Each tic the players tick, dead ships respawn at the
// start ChooseSpawnPoint picks, the clock runs and the mode's tic rule runs. Only the
// authoritative side (a local game or the host) scores, respawns and ends the match, and sends
// the results through zadGame::cNetworkMessages; a client applies what the host sends.
//
// Bad input: a team outside 0-3 (it comes from peers) counts as no team and never indexes
// teamScores; a start index outside the level's starts counts as -1; sv_timelimit and
// sv_pointlimit of any size run in floating point; a level without player starts is refused for
// multiplayer (a message naming it, then the title screen). Game thread only.
#pragma once

#include "game/gameMode/gameMode.h"

class zadCorvathGoalList;

// How a kill counts in a mode.
enum zadMatchKillRule : int32 {
    MATCHKILL_ALWAYS = 0,            // every kill of another pilot
    MATCHKILL_BOUNTY = 1,            // only of the bounty carrier
    MATCHKILL_BOUNTY_OTHER_TEAM = 2, // of the bounty carrier of another team
    MATCHKILL_OTHER_TEAM = 3,        // of a pilot of another team
};

// Which score a counted kill or bounty point tests against sv_pointlimit.
enum zadMatchLimit : int32 {
    MATCHLIMIT_NONE = 0,
    MATCHLIMIT_PLAYER = 1,
    MATCHLIMIT_TEAM = 2,
};

// The mode's own step after the clock.
enum zadMatchTicRule : int32 {
    MATCHTIC_NONE = 0,
    MATCHTIC_BOUNTY = 1, // the bounty holder scores every 10 seconds
    MATCHTIC_GOALS = 2,  // the level's goals follow the teams
};

// One objective marker of a mode's HUD.
struct zadMatchMarker {
    const char* pickupClass;
    uint32 carryMask;
    bool trackHome;
    int32 teamColour; // -1: white, else the colour of that team
};

struct zadMatchRules {
    const char* name;      // display name
    const char* className; // in NewGame's line
    bool teamGame;
    zadMatchKillRule kill;
    bool teamScoreOnKill;
    zadMatchLimit limit;
    zadMatchTicRule tic;
    const char* pointsLabel; // label of the points counter
    const zadMatchMarker* markers;
    int32 markerCount;
};

class zadGameModeMatch : public zadGameMode {
public:
    static constexpr float kTicSeconds = 1.0f / 60.0f;
    static constexpr float kClockSendSeconds = 5.0f;
    static constexpr float kBountySeconds = 10.0f;

    // bountyHoldTime: the mode's own holding time (bounty modes), else null.
    zadGameModeMatch(const zadMatchRules& rules, float* bountyHoldTime);

    void Init() override;
    void Tick() override;
    void NewGame() override;
    void SetupHud() override;
    zadPuppet* SpawnPuppet(int32 playerId) override;
    void EndGame(int32 playerId) override;
    void OnPlayerKilled(zadPlayer* victim, zadCorvathObject* killer) override;
    void SpawnPlayer(int32 playerId, int32 startIndex) override;
    void ResetPlayer(int32 playerId, int32 flags) override;
    void RespawnPlayer(zadPlayer* player, int32 startIndex) override;
    int32 PlayerStartIndex(int32 playerId) override;
    bool IsGameOver() override { return m_bGameOver; }
    bool IsTeamGame() override { return m_rules.teamGame; }
    void SetClock(float tics) override;

    // The player start for self: one nobody else sees (and no mine near), else one nobody is
    // near (and no mine near), else the one farthest from every other live ship; see the source.
    // -1 without a level or starts.
    int32 ChooseSpawnPoint(zadPlayer* self);
    // The match reset at the end of SetupHud: clock, game over, cheats, team scores, clock start.
    void ResetMatch();
    // The HUD of every active local player (the mode's markers and the five or six widgets).
    void BuildHud();

    // Whether this side scores, respawns and ends the match (a local game or the host).
    static bool IsAuthoritative();
    // The ship taken out of play: no shield or hull, killed and damage-proof, hidden.
    static void TakeOutOfPlay(zadPuppet* ship);

    const zadMatchRules& m_rules;
    float* m_pBountyHoldTime;
    float m_fClock = 0.0f;
    float m_fClockSendTime = 0.0f;
    bool m_bClockRunning = false;
    bool m_bGameOver = false;

private:
    // The start each player's ship was last put at, -1 for none (one per player id).
    static constexpr int32 kPlayerSlots = 16;
    int32 m_aPlayerStart[kPlayerSlots];

    void TickBounty();
    // Adds a point to the scorer (and its team when the rule says so) and tests the limit.
    void Score(zadPlayer& scorer, bool teamPoint);
    // Puts the player's ship at start index and remembers the start as the player's.
    void PlaceAtStart(zadPlayer& player, int32 index);
    // The level's player starts; 0 without a level.
    static int32 StartCount();
};
