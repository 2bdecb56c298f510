// zadCorvathGoalList: the goal zones of a level made for the flag games (the level's m_goals).
// A ship that carries a flag into its own team's goal scores (zadPuppet::CheckGoals); in capture
// the flag each team's flag pickup is put into play at its goal.
//
// The goal file, the teams' goal choice and the glow come with the team goals; until then the list
// holds no goals: TestSegment answers 0 and SpawnTeamFlag makes nothing. Game thread only.
#pragma once

#include "framework/types.h"
#include "math/vector.h"

class zadCorvathGoalList {
public:
    zadCorvathGoalList() = default;
    virtual ~zadCorvathGoalList() = default;
    zadCorvathGoalList(const zadCorvathGoalList&) = delete;
    zadCorvathGoalList& operator=(const zadCorvathGoalList&) = delete;

    // 1 when the move from start to end reaches (or stays in) an active goal of team in group,
    // -1 when it enters an active goal of another team there, 0 otherwise.
    virtual int32 TestSegment(const zadVec3& start, const zadVec3& end, int32 group, int32 team) { return 0; }
    // Puts team's flag pickup at one of its goals (authority only); whether one was made.
    virtual bool SpawnTeamFlag(int32 team) { return false; }
};
