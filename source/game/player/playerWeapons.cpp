#include "game/player/playerWeapons.h"

#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"

namespace {
const zadStr sNoName;
} // namespace

const zadStr& zadCorvathPrimaryWeapon::GetName() const
{
    return m_pDefinition != nullptr ? m_pDefinition->name : sNoName;
}

const zadStr& zadCorvathSecondaryWeapon::GetName() const
{
    return m_pDefinition != nullptr ? m_pDefinition->name : sNoName;
}
