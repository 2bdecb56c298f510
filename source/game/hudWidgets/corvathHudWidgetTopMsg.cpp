/*
 * Runs each message slot through a small state machine: AddMessage translates and passes on to
 * AddComposedMessage, which fills the next slot in state 1. Tick then moves scale and fade through
 * growing, holding and fading back to state 0, and Draw shows the slots that are not free.
 * Wrapping and measuring wait until Draw, which does them once per message.
 */
#include "game/hudWidgets/corvathHudWidgetTopMsg.h"

#include "framework/assert.h"
#include "game/menu/menuManager.h"
#include "renderer/renderFont.h"

#include <cmath>

zadCorvathHudTopMsg::zadCorvathHudTopMsg(zadPlayer* player) : m_pFont(HudWidget_GetFont()), m_pPlayer(player)
{
    SetShowWhileDead();
}

void zadCorvathHudTopMsg::AddMessage(const char* text, const uint8 rgba[4], int32 tics)
{
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    const zadStr translated = zadTranslation::Translate(text);
    AddComposedMessage(translated.c_str(), rgba, tics);
}

void zadCorvathHudTopMsg::AddComposedMessage(const char* text, const uint8 rgba[4], int32 tics)
{
    ZAD_ASSERT_MSG(m_dwCurrentMsg < MAXMESSAGES, "m_dwCurrentMsg < MAXMESSAGES");
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    Message& slot = m_messages[m_dwCurrentMsg % MAXMESSAGES];
    slot.text = text;
    // Without this reset the new text would be drawn unwrapped and spaced by the height of the
    // slot's previous message.
    slot.measured = false;
    slot.tics = tics;
    slot.state = 1;
    slot.scale = 1.0f;
    slot.fade = 0.0f;
    for (int32 i = 0; i < 4; ++i) {
        slot.colour[i] = rgba[i];
    }
    m_dwCurrentMsg = (m_dwCurrentMsg + 1) % MAXMESSAGES;
}

void zadCorvathHudTopMsg::Tick()
{
    for (Message& slot : m_messages) {
        switch (slot.state) {
        case 1:
            slot.fade += 31.0f;
            // The last steps are sin(248 x 0.006) = 0.997 and sin(279 x 0.006) = 0.995, so setting
            // 1 in state 2 causes no visible jump.
            slot.scale = std::sin(slot.fade * 0.006f);
            if (slot.fade >= 255.0f) {
                slot.state = 2;
                slot.fade = 255.0f;
            }
            break;
        case 2:
            slot.tics -= 1;
            slot.scale = 1.0f;
            // A count of zero or less still holds for one tic, because the test follows the
            // decrement.
            if (slot.tics <= 0) {
                slot.tics = 0;
                slot.state = 3;
            }
            break;
        case 3:
            // The shrink slows as fade falls: the first tic takes off about 0.041, and from scale
            // 1 the text ends near 0.76.
            slot.scale -= std::sin(slot.fade / 255.0f * 0.1232f) / 3.0f;
            if (slot.scale < 0.02f) {
                slot.scale = 0.02f;
            }
            slot.fade -= 24.0f;
            if (slot.fade <= 0.0f) {
                slot.fade = 0.0f;
                slot.state = 0;
            }
            break;
        default:
            break;
        }
    }
}

void zadCorvathHudTopMsg::Draw()
{
    if (m_pFont == nullptr) {
        return;
    }
    float y = 16.0f;
    for (Message& slot : m_messages) {
        if (slot.state == 0) {
            continue;
        }
        if (!slot.measured) {
            m_pFont->WrapString(slot.text, 10.0f, 16.0f, 630.0f, 480.0f, 1.0f);
            slot.height = m_pFont->StringHeight(slot.text.c_str(), 1.0f);
            slot.measured = true;
        }
        const uint8 colour[4] = {slot.colour[0], slot.colour[1], slot.colour[2], uint8(int32(slot.fade))};
        HudWidget_DrawText(m_pFont, slot.text, 320.0f, y, slot.scale, true, colour);
        y += slot.height;
    }
}
