// The trigger-message widget: the level's messages (zadCorvathLevel::ShowLevelMessage) reach each
// local player in play through the player's m_hudTriggerMsg reference and SetMessage. The
// widget's drawing comes with the HUD; until then SetMessage keeps nothing.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadPlayer;

class zadCorvathHudTriggerMsg : public zadHudWidget {
public:
    explicit zadCorvathHudTriggerMsg(zadPlayer* player) : m_pPlayer(player) {}

    // Shows the text (translated, key names filled in) for 480 tics, replacing the current one.
    virtual void SetMessage(const char* text) {}

    zadPlayer* m_pPlayer;
};
