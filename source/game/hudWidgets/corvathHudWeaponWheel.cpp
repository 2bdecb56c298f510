#include "game/hudWidgets/corvathHudWeaponWheel.h"

#include "framework/assert.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/player/player.h"

#include <algorithm>

namespace {

// The highest weapon id among the definitions + 1 (0 without definitions).
template <typename Definitions>
uint32 SlotCount()
{
    zadArray<zadStr> names;
    Definitions::GetWeaponNames(names);
    int32 highest = -1;
    for (uint32 i = 0; i < names.Length(); ++i) {
        if (const auto* info = Definitions::Find(names[i].c_str())) {
            highest = std::max(highest, info->weaponID);
        }
    }
    return uint32(highest + 1);
}

} // namespace

zadHudQuickSelectWidget::zadHudQuickSelectWidget(zadPlayer* player) : m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadHudQuickSelectWidget::Init()
{
    m_nSelected = -1;
    m_fFade = 0.0f;
    m_bOpen = false;
    m_pFont = HudWidget_GetFont();
    LoadIcons();
    m_items.Clear();
    for (uint32 i = 0; i < m_nSlots; ++i) {
        m_items.Push(0);
    }
}

void zadHudQuickSelectWidget::SetOpen(bool open)
{
    if (open == m_bOpen) {
        return;
    }
    m_bOpen = open;
    for (uint32 i = 0; i < m_items.Length(); ++i) {
        m_items[i] = -1;
    }
    RebuildItems();
}

void zadHudQuickSelectWidget::MarkSelectable(int32 weaponId)
{
    if (weaponId >= 0 && uint32(weaponId) < m_items.Length()) {
        m_items[uint32(weaponId)] = weaponId;
    }
}

void zadHudQuickSelectWidget::Tick()
{
    if (m_bOpen) {
        m_fFade = std::min(m_fFade + 1.0f / 30.0f, 1.0f);
    } else if (m_fFade > 0.0f) {
        m_fFade = std::max(m_fFade - 1.0f / 30.0f, 0.0f);
    }
    if (!m_bOpen && m_nSelected != -1) {
        m_nSelected = -1;
    }
}

// ---- primary -----------------------------------------------------------------------------------

zadHudQuickSelectPrimaryWidget::zadHudQuickSelectPrimaryWidget(zadPlayer* player) : zadHudQuickSelectWidget(player)
{
    Init();
}

void zadHudQuickSelectPrimaryWidget::LoadIcons()
{
    m_nSlots = SlotCount<zadPrimaryWeaponDefinition>();
}

void zadHudQuickSelectPrimaryWidget::RebuildItems()
{
    const zadArray<zadCorvathPrimaryWeapon>& weapons = m_pPlayer->m_primaryWeapons;
    // The player's slots are in select-slot order; the wheel's entries are by weapon id.
    for (uint32 i = 0; i < weapons.Length(); ++i) {
        const zadCorvathPrimaryWeapon& weapon = weapons[i];
        if (weapon.m_pDefinition == nullptr) {
            continue;
        }
        const int32 id = weapon.m_pDefinition->weaponID;
        if ((weapon.m_bOwned && weapon.GetAmmo() >= 1) || weapon.m_pDefinition->bDefault) {
            MarkSelectable(id);
        }
    }
}

const char* zadHudQuickSelectPrimaryWidget::GetSelectedName() const
{
    const zadPrimaryWeaponInfo* info =
        m_nSelected == -1 ? nullptr : zadPrimaryWeaponDefinition::FindByWeaponID(m_nSelected);
    return info != nullptr ? info->name.c_str() : nullptr;
}

// ---- secondary ---------------------------------------------------------------------------------

zadHudQuickSelectSecondaryWidget::zadHudQuickSelectSecondaryWidget(zadPlayer* player) : zadHudQuickSelectWidget(player)
{
    Init();
}

void zadHudQuickSelectSecondaryWidget::LoadIcons()
{
    m_nSlots = SlotCount<zadSecondaryWeaponDefinition>();
}

void zadHudQuickSelectSecondaryWidget::RebuildItems()
{
    const zadArray<zadCorvathSecondaryWeapon>& weapons = m_pPlayer->m_secondaryWeapons;
    for (uint32 i = 0; i < weapons.Length(); ++i) {
        if (weapons[i].m_pDefinition != nullptr && weapons[i].m_bOwned && weapons[i].GetAmmo() > 0) {
            MarkSelectable(weapons[i].m_pDefinition->weaponID);
        }
    }
}

const char* zadHudQuickSelectSecondaryWidget::GetSelectedName() const
{
    const zadSecondaryWeaponInfo* info =
        m_nSelected == -1 ? nullptr : zadSecondaryWeaponDefinition::FindByWeaponID(m_nSelected);
    return info != nullptr ? info->name.c_str() : nullptr;
}
