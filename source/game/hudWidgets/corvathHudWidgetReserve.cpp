/*
 * Draw walks the player's weapon arrays anew each time and writes one line of text per owned
 * weapon, so the list closes up or grows as weapons come and go. A single running row position
 * carries through the primaries and both secondary classes.
 */
#include "game/hudWidgets/corvathHudWidgetReserve.h"

#include "framework/assert.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/player/player.h"

zadCorvathHudReserve::zadCorvathHudReserve(zadPlayer* player, float x, float y, float countOffset)
    : zadCorvathHudInterchangeable(6), m_pPlayer(player), m_fX(x), m_fY(y), m_fCountOffset(countOffset),
      m_pFont(HudWidget_GetFont())
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadCorvathHudReserve::Draw()
{
    static const uint8 kYellow[4] = {255, 255, 0, 255};
    // The list's 10-unit rows are less than a line of the HUD font, whose letters then meet.
    const float step = HudWidget_RowStep(m_pFont, 10.0f);
    // With y 100, a step of 10 and two owned primaries, the rows fall at 100 and 110, the gap at
    // 120 and the first secondary at 130.
    float row = m_fY;
    auto addRow = [&](const zadStr& name, int32 count) {
        HudWidget_DrawText(m_pFont, name, m_fX, row, 1.0f, false, kYellow);
        HudWidget_DrawText(m_pFont, zadStr(zadStr::Format("%i", count)), m_fX + m_fCountOffset, row, 1.0f, false,
                           kYellow);
        row += step;
    };
    const zadArray<zadCorvathPrimaryWeapon>& primaries = m_pPlayer->m_primaryWeapons;
    for (uint32 i = 0; i < primaries.Length(); ++i) {
        if (primaries[i].m_bOwned && primaries[i].m_pDefinition != nullptr) {
            addRow(primaries[i].GetName(), primaries[i].GetAmmo());
        }
    }
    // The gap is added even when no primary was listed.
    row += step;
    const zadArray<zadCorvathSecondaryWeapon>& secondaries = m_pPlayer->m_secondaryWeapons;
    // One pass over the array per class groups the rows by class while keeping array order within
    // it.
    for (int32 weaponClass = SECONDARY_CLASS_MISSILE; weaponClass <= SECONDARY_CLASS_MINE; ++weaponClass) {
        for (uint32 i = 0; i < secondaries.Length(); ++i) {
            const zadCorvathSecondaryWeapon& weapon = secondaries[i];
            if (weapon.m_bOwned && weapon.m_pDefinition != nullptr &&
                weapon.m_pDefinition->weaponClass == weaponClass) {
                addRow(weapon.GetName(), weapon.GetAmmo());
            }
        }
        row += step;
    }
}
