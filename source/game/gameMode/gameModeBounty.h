// zadGameModeBounty: the multiplayer mode "Bounty": only the kill of the bounty carrier scores, and the carrier scores
// a point every 10 seconds. The match itself is zadGameModeMatch's (gameModeMatch.h); this unit holds the mode's rules
// and its class record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeBounty final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeBounty)
public:
    zadGameModeBounty();

    // Seconds the current holder has held the bounty since his last point; this mode's own, kept
    // from match to match and cleared only by a tic without a holder.
    static float s_fBountyHoldTime;
};
