// zadGameModeTeamDM: the multiplayer mode "Team Deathmatch": every kill of another team's pilot scores for the pilot
// and the team. The match itself is zadGameModeMatch's (gameModeMatch.h); this unit holds the mode's rules and its
// class record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeTeamDM final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeTeamDM)
public:
    zadGameModeTeamDM();
};
