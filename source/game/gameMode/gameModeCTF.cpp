/*
 * Sets up the shared match as a team game with one flag marker per team and no point limit, so no
 * score ends it.
 */
#include "game/gameMode/gameModeCTF.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeCTFOrdered = GameMode_RegisterClasses();

// Each carryMask is 0x100000 shifted left by the team: team 2 gives 0x400000.
const zadMatchMarker kGameModeCTFMarkers[] = {
    {"zadCorvathFlagRedPickup", 0x100000, true, 0},
    {"zadCorvathFlagGreenPickup", 0x200000, true, 1},
    {"zadCorvathFlagBluePickup", 0x400000, true, 2},
    {"zadCorvathFlagYellowPickup", 0x800000, true, 3},
};

// The false after the kill rule keeps kills out of teamScores.
const zadMatchRules kGameModeCTFRules = {
    "Capture The Flag",
    "zadGameModeCTF",
    true,
    MATCHKILL_OTHER_TEAM,
    false,
    MATCHLIMIT_NONE,
    MATCHTIC_GOALS,
    "FRAGS",
    kGameModeCTFMarkers,
    int32(sizeof(kGameModeCTFMarkers) / sizeof(kGameModeCTFMarkers[0])),
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeCTF, zadGameMode)

zadGameModeCTF::zadGameModeCTF() : zadGameModeMatch(kGameModeCTFRules, nullptr) {}
