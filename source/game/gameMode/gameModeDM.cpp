#include "game/gameMode/gameModeDM.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeDMOrdered = GameMode_RegisterClasses();

const zadMatchRules kGameModeDMRules = {
    "Free For All",    "zadGameModeDM", false,   MATCHKILL_ALWAYS, false,
    MATCHLIMIT_PLAYER, MATCHTIC_NONE,   "FRAGS", nullptr,          0,
};
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeDM, zadGameMode)

zadGameModeDM::zadGameModeDM() : zadGameModeMatch(kGameModeDMRules, nullptr) {}
