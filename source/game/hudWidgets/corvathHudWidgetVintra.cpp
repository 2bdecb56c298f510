#include "game/hudWidgets/corvathHudWidgetVintra.h"

#include "framework/assert.h"
#include "game/corvathObject.h"
#include "game/menu/menuManager.h"

zadCorvathHudVintraPlayerBars::zadCorvathHudVintraPlayerBars(zadPlayer* player)
    : m_pFont(HudWidget_GetFont()), m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

zadCorvathHudVintraNitroBar::zadCorvathHudVintraNitroBar(zadPlayer* player)
    : m_pFont(HudWidget_GetFont()), m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

zadCorvathHudVintraWeapons::zadCorvathHudVintraWeapons(zadPlayer* player)
    : zadCorvathHudInterchangeable(zadCorvathHudVintraBarWidget::kStyleMask), m_pPlayer(player),
      m_pFont(HudWidget_GetFont())
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

zadCorvathHudVintraBossBar::zadCorvathHudVintraBossBar(int32 barIndex)
    : m_pFont(HudWidget_GetFont()), m_iBarIndex(barIndex)
{
}

void zadCorvathHudVintraBossBar::SetTarget(zadCorvathObject* enemy)
{
    if (m_target.Get() != enemy) {
        m_target.Assign(enemy);
    }
    m_bActive = true;
    m_fMaximum = enemy != nullptr ? enemy->GetMaxShield() : 0.0f;
    m_fShown = 0.0f;
    m_sName = zadTranslation::GetString("$ENEMY");
}

void zadCorvathHudVintraBossBar::ClearTarget()
{
    m_target.Release();
    m_bActive = false;
}

zadCorvathObject* zadCorvathHudVintraBossBar::GetTarget() const
{
    return static_cast<zadCorvathObject*>(m_target.Get());
}
