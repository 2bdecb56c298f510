// zadGameModeTeamBounty: the multiplayer mode "Team Bounty": bounty played by teams: the kill of another team's carrier
// and the carrier's 10 seconds score for the pilot and the team. The match itself is zadGameModeMatch's
// (gameModeMatch.h); this unit holds the mode's rules and its class record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeTeamBounty final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeTeamBounty)
public:
    zadGameModeTeamBounty();

    // Seconds the current holder has held the bounty since his last point; this mode's own, kept
    // from match to match and cleared only by a tic without a holder.
    static float s_fBountyHoldTime;
};
