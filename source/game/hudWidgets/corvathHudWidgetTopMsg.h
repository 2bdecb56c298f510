// zadCorvathHudTopMsg: a local player's top-message widget, the game's general channel for short
// texts at the top of the player's screen area. Callers reach it through the player's weak
// reference (LockHudTopMsg, corvathGame.h). Until the widget is built it shows nothing.
#pragma once

#include "framework/types.h"
#include "game/hudWidgets/hud.h"

class zadCorvathHudTopMsg : public zadHudWidget {
public:
    zadCorvathHudTopMsg() = default;

    // Queues text in colour rgba (R, G, B, A) for tics game tics; a text that begins with "$" is
    // translated first; a null or empty text is ignored.
    virtual void AddMessage(const char* text, const uint8 rgba[4], int32 tics) {}
    // The same without the translation, for texts composed from other texts and players' names
    // (which must never be taken for a key).
    virtual void AddComposedMessage(const char* text, const uint8 rgba[4], int32 tics) {}
};
