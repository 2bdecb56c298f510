#include "game/gameMode/gameModeTeamDM.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeTeamDMOrdered = GameMode_RegisterClasses();

const zadMatchRules kGameModeTeamDMRules = {
    "Team Deathmatch",
    "zadGameModeTeamDM",
    true,
    MATCHKILL_OTHER_TEAM,
    true,
    MATCHLIMIT_TEAM,
    MATCHTIC_NONE,
    "FRAGS",
    nullptr,
    0,
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeTeamDM, zadGameMode)

zadGameModeTeamDM::zadGameModeTeamDM() : zadGameModeMatch(kGameModeTeamDMRules, nullptr) {}
