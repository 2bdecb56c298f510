#include "game/gameMode/gameModeTeamBounty.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeTeamBountyOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeTeamBounty, zadGameMode)

void zadGameModeTeamBounty::Init()
{
    m_flags = 0;
    m_name = "Team Bounty";
}
