// Trigger messages: a level trigger's message as one centred, word-wrapped cyan block at y 360 of
// a player's screen area for 480 tics (eight seconds). A new message replaces the current one at
// once; there is no queue and no fading. The level's message code reaches it through the player's
// weak reference.
#pragma once

#include "framework/kstring.h"
#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudTriggerMsg : public zadHudWidget {
public:
    explicit zadCorvathHudTriggerMsg(zadPlayer* player);

    // Shows text (translated by the caller) for 480 tics, wrapped between x 10 and 630 and cut
    // at y 480.
    virtual void SetMessage(const char* text);
    void Tick() override;
    void Draw() override;

    zadPlayer* m_pPlayer;
    zadStr m_sText;
    uint32 m_dwTime = 0;
    zadFont* m_pFont;
};
