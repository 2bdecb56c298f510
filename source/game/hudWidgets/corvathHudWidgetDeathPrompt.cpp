/*
 * Picks what to show from the death state of the player's ship, anew on each draw: the press-a-key
 * line, the two game-over lines, or nothing.
 */
#include "game/hudWidgets/corvathHudWidgetDeathPrompt.h"

#include "framework/assert.h"
#include "framework/dict.h"
#include "game/menu/menuManager.h"
#include "game/player/player.h"
#include "platform/input.h"

zadCorvathHudDeathPrompt::zadCorvathHudDeathPrompt(zadPlayer* player) : m_pPlayer(player), m_pFont(nullptr)
{
    ZAD_ASSERT_MSG(m_pPlayer != nullptr, "m_pPlayer");
    m_pFont = HudWidget_GetFont();
    // The ship is dead whenever there is something to show here, so the prompt has to be drawn
    // while the HUD is dead.
    SetShowWhileDead();
}

void zadCorvathHudDeathPrompt::Draw()
{
    static const uint8 kCyan[4] = {0, 255, 255, 255};
    static const uint8 kGreen[4] = {0, 255, 0, 255};
    // Without an actor there is no death state to read.
    if (m_pPlayer->m_pActor == nullptr) {
        return;
    }
    const int32 state = m_pPlayer->m_pActor->m_iDeathState;
    if (state == DEATHSTATE_WAITING) {
        // The word for key or button is translated first and then put in place of $key$, so each
        // language decides where it stands in the sentence.
        const char* word =
            zadTranslation::GetString(zadPlatform::cInput->IsControllerActive(-1) ? "$word_button" : "$word_key");
        zadDict args;
        args.Add("$key$", word);
        zadStr line;
        zadGame::cTranslation->TranslateWithDict(line, "$PRESS_ANY_KEY2", args);
        HudWidget_DrawText(m_pFont, zadStr::FromUTF8(line.c_str()), 320.0f, 360.0f, 1.0f, true, kCyan);
    } else if (state == DEATHSTATE_GAMEOVER) {
        HudWidget_DrawText(m_pFont, zadTranslation::Translate("$phrase_gameover"), 320.0f, 240.0f, 1.0f, true, kGreen);
        HudWidget_DrawText(m_pFont, zadTranslation::Translate("$NO_LIVES_LEFT"), 320.0f, 360.0f, 1.0f, true, kCyan);
    }
}
