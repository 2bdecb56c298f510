// zadGameModeCTF: the multiplayer mode "Capture The Flag": teams carry the other teams' flags to their own goal; kills
// of other teams score for the pilot only. The match itself is zadGameModeMatch's (gameModeMatch.h); this unit holds
// the mode's rules and its class record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeCTF final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeCTF)
public:
    zadGameModeCTF();
};
