#include "game/gameMode/gameModeFlagChase.h"

namespace {
// Registers the mode records in their fixed order before this unit's own record.
[[maybe_unused]] const bool sGameModeFlagChaseOrdered = GameMode_RegisterClasses();
} // namespace

ZAD_IMPLEMENT_CLASS(zadGameModeFlagChase, zadGameMode)

void zadGameModeFlagChase::Init()
{
    m_flags = 0;
    m_name = "Flag Chase";
}
