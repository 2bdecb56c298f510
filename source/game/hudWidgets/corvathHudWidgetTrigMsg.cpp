/*
 * Keeps one message with a countdown: SetMessage stores the text and restarts the count, Tick
 * lowers it, and Draw shows the text until it reaches zero.
 */
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"

#include "framework/assert.h"
#include "renderer/renderFont.h"

zadCorvathHudTriggerMsg::zadCorvathHudTriggerMsg(zadPlayer* player) : m_pPlayer(player), m_pFont(HudWidget_GetFont())
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
}

void zadCorvathHudTriggerMsg::SetMessage(const char* text)
{
    m_sText = text != nullptr ? text : "";
    m_dwTime = 480;
    // Wrapped once here, so Draw can use the text as it is; without a loaded font it stays
    // unwrapped.
    if (m_pFont != nullptr && m_pFont->m_bLoaded) {
        m_pFont->WrapString(m_sText, 10.0f, 360.0f, 630.0f, 480.0f, 1.0f);
    }
}

void zadCorvathHudTriggerMsg::Tick()
{
    if (m_dwTime > 0) {
        --m_dwTime;
    }
}

void zadCorvathHudTriggerMsg::Draw()
{
    static const uint8 kCyan[4] = {0, 255, 255, 255};
    if (m_dwTime == 0) {
        return;
    }
    HudWidget_DrawText(m_pFont, m_sText, 320.0f, 360.0f, 1.0f, true, kCyan);
}
