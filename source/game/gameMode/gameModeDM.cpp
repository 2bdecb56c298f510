#include "game/gameMode/gameModeDM.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeDMOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeDM, zadGameMode)

void zadGameModeDM::Init()
{
    m_flags = 0;
    m_name = "Free For All";
}
