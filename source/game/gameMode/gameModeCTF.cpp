#include "game/gameMode/gameModeCTF.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeCTFOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeCTF, zadGameMode)

void zadGameModeCTF::Init()
{
    m_flags = 0;
    m_name = "Capture The Flag";
}
