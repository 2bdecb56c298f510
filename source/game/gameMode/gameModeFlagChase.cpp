/*
 * Sets up the shared match as a team game around a single flag, with goals updated each tic and no
 * point limit.
 */
#include "game/gameMode/gameModeFlagChase.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeFlagChaseOrdered = GameMode_RegisterClasses();

// Colour -1 draws the marker white, as the flag belongs to no team.
const zadMatchMarker kGameModeFlagChaseMarkers[] = {{"zadCorvathFlagPickup", 0x80000, true, -1}};

// Fields go by position; swapped bools would still compile.
const zadMatchRules kGameModeFlagChaseRules = {
    "Flag Chase",
    "zadGameModeFlagChase",
    true,
    MATCHKILL_OTHER_TEAM,
    false,
    MATCHLIMIT_NONE,
    MATCHTIC_GOALS,
    "FRAGS",
    kGameModeFlagChaseMarkers,
    int32(sizeof(kGameModeFlagChaseMarkers) / sizeof(kGameModeFlagChaseMarkers[0])),
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeFlagChase, zadGameMode)

zadGameModeFlagChase::zadGameModeFlagChase() : zadGameModeMatch(kGameModeFlagChaseRules, nullptr) {}
