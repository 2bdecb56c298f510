// zadGameModeFlagChase: the multiplayer mode "Flag Chase": teams bring the one flag to their goal; kills of other teams
// score for the pilot only, captures for the team. The match itself is zadGameModeMatch's (gameModeMatch.h); this unit
// holds the mode's rules and its class record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeFlagChase final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeFlagChase)
public:
    zadGameModeFlagChase();
};
