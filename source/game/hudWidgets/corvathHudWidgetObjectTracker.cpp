#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"

#include "framework/assert.h"

zadCorvathHudObjectTracker::zadCorvathHudObjectTracker(zadPlayer* player) : m_pPlayer(player)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

zadCorvathHudNames::zadCorvathHudNames(zadPlayer* player)
    : zadCorvathHudObjectTracker(player), m_pFont(HudWidget_GetFont())
{
    m_bTrackPlayers = true;
    m_bDrawAll = true;
}

zadCorvathHudDefendObjTracker::zadCorvathHudDefendObjTracker(zadPlayer* player) : zadCorvathHudObjectTracker(player)
{
    m_bTraceWorldOnly = true;
}
