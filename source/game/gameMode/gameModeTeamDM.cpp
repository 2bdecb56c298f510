#include "game/gameMode/gameModeTeamDM.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeTeamDMOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeTeamDM, zadGameMode)

void zadGameModeTeamDM::Init()
{
    m_flags = 0;
    m_name = "Team Deathmatch";
}
