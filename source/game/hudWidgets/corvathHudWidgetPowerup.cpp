/*
 * Draw reads the timer, turns it into a text of seconds and hands over a record that holds
 * everything needed to draw the row. The record draws later without going back to the widget, so a
 * timer or style that changes meanwhile does not affect it.
 */
#include "game/hudWidgets/corvathHudWidgetPowerup.h"

#include "framework/assert.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"

#include <utility>

namespace {

struct zadHudPowerupRecord {
    zadTextureRef icon;
    zadFont* font;
    float y;
    zadStr text;
    bool leftSide;

    void Draw() const
    {
        static const uint8 kTop[4] = {255, 255, 0, 255};
        static const uint8 kBottom[4] = {128, 128, 0, 255};
        static const uint8 kShadow[4] = {0, 0, 0, 255};
        static const uint8 kWhite[4] = {255, 255, 255, 255};
        const float x = leftSide ? 64.0f : 576.0f;
        if (font != nullptr && font->m_bLoaded) {
            font->DrawStringShadowed(text.c_str(), x, y, 1.0f, false, 1.0f, 1.0f, kTop, kBottom, kShadow, kShadow);
        }
        // The icon stands 32 units left of the text's x, at 32 or 544, and is drawn even while the
        // font is not loaded.
        zadRender::cScreen->DrawTexture(icon.Get(), x - 32.0f, y - 4.0f, kWhite, 16.0f, 16.0f);
    }
};

} // namespace

zadCorvathHudPowerup::zadCorvathHudPowerup(zadPlayer* player, const char* iconPath, float y,
                                           zadHudValueSource<float> timer)
    : zadCorvathHudInterchangeable(0), m_pPlayer(player), m_timer(timer), m_fY(y),
      m_pFont(zadFont::GetZFont("smallnum"))
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_icon.Assign(zadRender::cTextureManager->LoadTexture(zadStr(iconPath), RTW_CLAMP, RTF_LINEAR));
}

void zadCorvathHudPowerup::OnHudStyleChange(int32& style)
{
    m_bLeftSide = style == 1 || style == 2;
}

void zadCorvathHudPowerup::Draw()
{
    const float* timer = m_timer.Get();
    if (timer == nullptr) {
        return;
    }
    const float v = *timer;
    // Written as a negation so that a NaN timer hides the row too.
    if (!(v > 0.0f)) {
        return;
    }
    // At 60 tics a second, a timer of 90 becomes 90 / 60 = 1.5 and is shown as "1.5".
    HudWidget_HandOver(
        zadHudPowerupRecord{m_icon, m_pFont, m_fY, zadStr(zadStr::Format("%0.1lf", double(v / 60.0f))), m_bLeftSide});
}
