/*
 * Feeds the shared match two constant tables and a static float, so that only the kill of a
 * carrier counts and both points and the limit go by pilot.
 */
#include "game/gameMode/gameModeBounty.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeBountyOrdered = GameMode_RegisterClasses();

const zadMatchMarker kGameModeBountyMarkers[] = {{"zadCorvathBountyPickup", 0x40000, false, -1}};

const zadMatchRules kGameModeBountyRules = {
    "Bounty",
    "zadGameModeBounty",
    false,
    MATCHKILL_BOUNTY,
    false,
    MATCHLIMIT_PLAYER,
    MATCHTIC_BOUNTY,
    "$POINTS",
    kGameModeBountyMarkers,
    int32(sizeof(kGameModeBountyMarkers) / sizeof(kGameModeBountyMarkers[0])),
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeBounty, zadGameMode)

float zadGameModeBounty::s_fBountyHoldTime = 0.0f;

// The base keeps a reference and a pointer, so table and float need static lifetime.
zadGameModeBounty::zadGameModeBounty() : zadGameModeMatch(kGameModeBountyRules, &s_fBountyHoldTime) {}
