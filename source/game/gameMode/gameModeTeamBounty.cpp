/*
 * Describes team bounty to the shared match code as data. The constructor passes the rule table
 * and the address of the static hold time to zadGameModeMatch, so both must outlive every mode
 * object, which their static storage ensures.
 */
#include "game/gameMode/gameModeTeamBounty.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeTeamBountyOrdered = GameMode_RegisterClasses();

const zadMatchMarker kGameModeTeamBountyMarkers[] = {{"zadCorvathBountyPickup", 0x40000, false, -1}};

const zadMatchRules kGameModeTeamBountyRules = {
    "Team Bounty",
    "zadGameModeTeamBounty",
    true,
    MATCHKILL_BOUNTY_OTHER_TEAM,
    true,
    MATCHLIMIT_TEAM,
    MATCHTIC_BOUNTY,
    "$POINTS",
    kGameModeTeamBountyMarkers,
    int32(sizeof(kGameModeTeamBountyMarkers) / sizeof(kGameModeTeamBountyMarkers[0])),
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeTeamBounty, zadGameMode)

float zadGameModeTeamBounty::s_fBountyHoldTime = 0.0f;

zadGameModeTeamBounty::zadGameModeTeamBounty() : zadGameModeMatch(kGameModeTeamBountyRules, &s_fBountyHoldTime) {}
