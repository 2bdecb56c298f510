/*
 * Draws three small HUD elements: a label with a number, the name of the current weapon with its
 * ammunition, and a gauge that can flash. Each reads its value anew when drawn, so the widgets
 * keep no copy of the game state. The first two draw through HudWidget_DrawText, while the bar
 * hands over small records for its frame, fill and label. These records carry their own positions,
 * sizes and colours, so drawing them does not read the widget again. The bar also needs its Tick,
 * which advances the phase of the flash.
 */
#include "game/hudWidgets/corvathCommonHudWidgets.h"

#include "framework/assert.h"
#include "game/menu/menuManager.h"
#include "renderer/renderFont.h"
#include "renderer/renderScreen.h"
#include "renderer/texture.h"

#include <cmath>
#include <utility>

namespace {

const uint8 kGreen[4] = {0, 255, 0, 255};
const uint8 kHudRed[4] = {255, 0, 0, 255};

// The bar's frame: the white texture tinted dark and translucent.
struct zadHudBarFrameRecord {
    float x;
    float y;
    float width;
    void Draw() const
    {
        static const uint8 kFrame[4] = {0, 12, 0, 127};
        zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), x, y, kFrame, width, 12.0f);
    }
};

// The fill is 8 units high in a frame of 12 and is placed 2 units in from the frame's corner,
// which leaves a border of 2 all round.
struct zadHudBarFillRecord {
    float x;
    float y;
    uint8 colour[4];
    float width;
    void Draw() const { zadRender::cScreen->DrawTexture(Render_GetWhiteTexture(), x, y, colour, width, 8.0f); }
};

// The label, 8 units clear of the frame on the left (side 0) or 4 on the right (side 1); its width
// is measured as it is drawn, at the font's own scale.
struct zadHudBarLabelRecord {
    zadFont* font;
    zadStr text;
    float x;
    float y;
    float width;
    int32 side;
    void Draw() const
    {
        if (font == nullptr) {
            return;
        }
        float labelX = 0.0f;
        if (side == 0) {
            // Subtracting the measured width makes the label end 8 units before the frame whatever
            // its length: with x = 100 and a text 40 wide it starts at 52.
            labelX = x - (font->StringWidth(text.c_str(), font->m_scale, 0) + 8.0f);
        } else if (side == 1) {
            labelX = x + width + 4.0f;
        }
        font->DrawString(text.c_str(), labelX, y - 2.0f, 1.0f, false, kGreen, kGreen);
    }
};

} // namespace

// ---- label and value -------------------------------------------------------------------------

template <typename T>
zadCorvathHudSimpleStatus<T>::zadCorvathHudSimpleStatus(zadPlayer* player, const char* label, float x, float y,
                                                        float valueOffset, T* value, uint32 styleMask)
    : zadCorvathHudInterchangeable(styleMask), m_pFont(nullptr), m_fX(x), m_fY(y), m_fValueOffset(valueOffset),
      m_pPlayer(player), m_pValue(value), m_sLabel(label != nullptr ? label : "")
{
    // Only the player is checked. The value pointer is dereferenced in every Draw without a test,
    // so it must be valid for as long as the widget is drawn.
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_pFont = HudWidget_GetFont();
}

template <typename T>
void zadCorvathHudSimpleStatus<T>::Draw()
{
    // int and uint8 widen to int; an unsigned value goes to "%d" as its bit pattern.
    zadStr value(zadStr::Format("%d", int32(*m_pValue)));
    // The label is stored untranslated and looked up at each draw.
    HudWidget_DrawText(m_pFont, zadTranslation::Translate(m_sLabel.c_str()), m_fX, m_fY, 1.0f, false, kGreen);
    // The offset counts from the label's left edge, not from its end, so it must leave room for
    // the translated text. With m_fX = 10 and an offset of 60 the number starts at 74.
    HudWidget_DrawText(m_pFont, std::move(value), m_fX + m_fValueOffset + 4.0f, m_fY, 1.0f, false, kHudRed);
}

// The member functions are defined in this source file, so a further value type needs an
// instantiation here and the matching extern declaration in the header.
template class zadCorvathHudSimpleStatus<int32>;
template class zadCorvathHudSimpleStatus<uint32>;
template class zadCorvathHudSimpleStatus<uint8>;

// ---- weapon display ----------------------------------------------------------------------------

template <typename Weapon, Weapon* (zadPlayer::*Current)() const>
zadCorvathWeaponDisplay<Weapon, Current>::zadCorvathWeaponDisplay(zadPlayer* player, float x, float y, bool showCount,
                                                                  float countOffset, bool centred, uint32 styleMask)
    : zadCorvathHudInterchangeable(styleMask), m_pFont(nullptr), m_fX(x), m_fY(y), m_pPlayer(player),
      m_bShowCount(showCount), m_fCountOffset(countOffset), m_bCentred(centred)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_pFont = HudWidget_GetFont();
}

// The getter is a template argument, so primary and secondary weapons share this code and the
// current weapon is asked for at each draw.
template <typename Weapon, Weapon* (zadPlayer::*Current)() const>
void zadCorvathWeaponDisplay<Weapon, Current>::Draw()
{
    const Weapon* weapon = (m_pPlayer->*Current)();
    // Without a current weapon neither the name nor the count appears.
    if (weapon == nullptr) {
        return;
    }
    HudWidget_DrawText(m_pFont, weapon->GetName(), m_fX, m_fY, 1.0f, m_bCentred, kGreen);
    if (m_bShowCount) {
        // The count is placed from m_fX and is not centred, even when the name is.
        HudWidget_DrawText(m_pFont, zadStr(zadStr::Format("%i", weapon->GetAmmo())), m_fX + m_fCountOffset, m_fY, 1.0f,
                           false, kGreen);
    }
}

template class zadCorvathWeaponDisplay<zadCorvathPrimaryWeapon, &zadPlayer::CurrentPrimary>;
template class zadCorvathWeaponDisplay<zadCorvathSecondaryWeapon, &zadPlayer::CurrentSecondary>;

// ---- bar ---------------------------------------------------------------------------------------

template <typename T>
zadCorvathHudBar<T>::zadCorvathHudBar(const char* label, int32 side, zadHudValueSource<T> value, T maximum,
                                      zadHudValueSource<uint32> flags, uint32 flagMask, float width, float x, float y,
                                      const uint8 colour[4], uint32 styleMask)
    : zadCorvathHudInterchangeable(styleMask), m_pFont(HudWidget_GetFont()), m_iSide(side), m_value(value),
      m_maximum(maximum), m_fWidth(width), m_fX(x), m_fY(y),
      m_sLabel(label != nullptr ? label : ""), m_colour{colour[0], colour[1], colour[2], colour[3]}, m_flags(flags),
      m_dwFlagMask(flagMask)
{
}

template <typename T>
void zadCorvathHudBar<T>::Tick()
{
    // The phase climbs by 1/30 per tic and wraps from just above 1 to just above -1. Draw takes
    // its absolute value, so the brightness rises for about 30 tics and falls for 30 without a
    // jump. It runs on while the bar is not flashing, so a flash can begin at any point of the
    // pulse.
    m_fFlashPhase += 1.0f / 30.0f;
    if (m_fFlashPhase > 1.0f) {
        m_fFlashPhase -= 2.0f;
    }
}

template <typename T>
void zadCorvathHudBar<T>::Draw()
{
    const T* value = m_value.Get();
    // This comes before the flash test, so a bar without a value stays hidden even if its flag is
    // set.
    if (value == nullptr) {
        return;
    }
    const uint32* flags = m_flags.Get();
    // A missing flag word means no flashing; the bar then shows its value as usual.
    const bool flashing = flags != nullptr && (*flags & m_dwFlagMask) != 0;
    const float v = flashing ? float(m_maximum) : float(*value);
    const float maximum = float(m_maximum);
    // A maximum of 0 has no fraction: nothing to draw.
    if (maximum == 0.0f) {
        return;
    }
    const float f = v / maximum;
    // Written as a negated test so that a fraction that is not a number is also turned away.
    if (!(f > 0.0f)) {
        return;
    }
    HudWidget_HandOver(zadHudBarFrameRecord{m_fX, m_fY, m_fWidth});

    zadHudBarFillRecord fill{};
    // On side 0 the unused part is put in front, which holds the right end still. With m_fX = 100,
    // a width of 104 and f = 0.25 the fill starts at 102 + 75 = 177, is 25 wide and ends at 202;
    // on side 1 it starts at 102.
    fill.x = m_iSide != 0 ? m_fX + 2.0f : m_fX + 2.0f + (1.0f - f) * (m_fWidth - 4.0f);
    fill.y = m_fY + 2.0f;
    fill.width = (m_fWidth - 4.0f) * f;
    const float pulse = std::fabs(m_fFlashPhase);
    for (int32 i = 0; i < 4; ++i) {
        fill.colour[i] = m_colour[i];
        if (flashing && i < 3) {
            // Moves each colour channel towards 255 by the pulse and leaves alpha alone: a channel
            // of 55 at pulse 0.5 becomes 55 + 100 = 155.
            fill.colour[i] = uint8(int32(float(m_colour[i]) + float(255 - m_colour[i]) * pulse));
        }
    }
    HudWidget_HandOver(fill);

    HudWidget_HandOver(
        zadHudBarLabelRecord{m_pFont, zadTranslation::Translate(m_sLabel.c_str()), m_fX, m_fY, m_fWidth, m_iSide});
}

// A bar of another value type needs its own line here and in the header.
template class zadCorvathHudBar<float>;
