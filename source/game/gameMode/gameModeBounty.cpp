#include "game/gameMode/gameModeBounty.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeBountyOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeBounty, zadGameMode)

void zadGameModeBounty::Init()
{
    m_flags = 0;
    m_name = "Bounty";
}
