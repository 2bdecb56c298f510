// zadGameModeDM: the multiplayer mode "Free For All": every pilot against every other; every kill of another pilot
// scores. The match itself is zadGameModeMatch's (gameModeMatch.h); this unit holds the mode's rules and its class
// record.
#pragma once

#include "game/gameMode/gameModeMatch.h"

class zadGameModeDM final : public zadGameModeMatch {
    ZAD_DECLARE_CLASS(zadGameModeDM)
public:
    zadGameModeDM();
};
