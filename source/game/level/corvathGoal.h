// Team goals: the goal zones of a level made for the flag games (the GOL file, the level's
// m_goals) and what the flag-chase and capture-the-flag modes do with them every tic.
//
// In modes 2 and 6 every team with players gets one goal (the first team a random one, later
// teams the free goal farthest from the goals already held); a goal glows in its team's colour
// while its team has players; a ship carrying a flag into its own team's goal scores
// (zadPuppet::CheckGoals asks TestSegment); in capture the flag each team's flag pickup is put in
// play at its goal and taken out of play while the team has no players. The goal choice, the
// flags and message 22 (the teams' goals to the clients) are the authority's: network mode none
// or hosting. Game thread only.
#pragma once

#include "framework/array.h"
#include "framework/types.h"
#include "game/level/corvathTrigger.h"
#include "math/vector.h"

class zadCorvathLevel;

// One goal zone: a box (kind 0) or a convex plane volume.
class zadCorvathGoal {
public:
    // Ten glow steps of 0.05 each: a particle of effect type id 116 whenever the timer runs out
    // (then 0.1), in the given colour, at a random point of the glow box turned to the goal's
    // facing.
    void SpawnGlow(const uint8 colour[4]);
    // Whether p lies in the box, faces included.
    bool InBox(const zadVec3& p) const;

    int32 m_index = 0;
    int32 m_active = 0;
    int32 m_kind = 0;
    int32 m_team = -1;
    int32 m_group = 0;
    zadVec3 m_position;
    zadVec3 m_direction;
    zadVec3 m_up;
    zadVec3 m_boundsMin{1e30f, 1e30f, 1e30f};
    zadVec3 m_boundsMax{-1e30f, -1e30f, -1e30f};
    float m_glowSpread[3] = {0.0f, 0.0f, 0.0f}; // file axes
    zadCorvathPlaneVolume m_planes;             // world axes; empty for a box goal
    float m_fGlowTimer = 0.0f;
};

// A team's goal: the goal (into the list) or null, and a flag this code only ever clears.
struct zadCorvathTeamGoal {
    class zadCorvathGoal* m_pGoal = nullptr;
    bool m_bFlag = false;
};

class zadCorvathGoalList {
public:
    // The glow's effect type id and the team constants.
    static constexpr int32 kGlowEffect = 116;

    zadCorvathGoalList() = default;
    virtual ~zadCorvathGoalList() = default;
    zadCorvathGoalList(const zadCorvathGoalList&) = delete;
    zadCorvathGoalList& operator=(const zadCorvathGoalList&) = delete;

    // 1 when the move from start to end reaches (or stays in) an active goal of team in group,
    // -1 when it enters an active goal of another team there, 0 otherwise.
    virtual int32 TestSegment(const zadVec3& start, const zadVec3& end, int32 group, int32 team);
    // Puts team's flag pickup at one of its goals (authority only); whether one was made.
    virtual bool SpawnTeamFlag(int32 team);

    // Once per tic of modes 2 and 6: counts the teams, hands out goals, glows, and in capture
    // the flag puts flags in and out of play.
    void UpdateTeams();
    // The goal for team: its own when it has one; the first team's at random; else the free goal
    // farthest from the held ones; null when every goal is taken.
    zadCorvathGoal* PickGoal(int32 team);
    // Gives each team the goal of its m_teamGoals entry, updates the active marks and (authority)
    // sends message 22. Also the end of message 22's handling on a client.
    void ApplyTeamGoals();

    uint64 Length() const { return m_goals.Length(); }

    zadFixedArray<zadCorvathGoal> m_goals;
};

// The per-team player counts that UpdateTeams keeps (process-wide; cleared by LoadGoals).
int32* Goal_TeamPlayerCounts();
// The carried-flag bit and the glow colour of team 0-3.
uint32 Goal_TeamFlagBit(int32 team);
const uint8* Goal_TeamColour(int32 team);
// The flag pickup class of team 0-3 ("zadCorvathFlagRedPickup", ...).
const char* Goal_TeamFlagClass(int32 team);
// Whether the game-object list holds a live pickup of the type of className's pickup definition
// (false when no definition has that class).
bool IsPickupClassInWorld(const char* className);
