// Top messages: up to four short centred lines near the top of a player's screen area, each of
// which grows in (9 tics), holds for its tics and shrinks and fades away (11 tics). The player's
// HUD set-up makes one per local player and keeps a weak reference to it (LockHudTopMsg); game
// code adds messages through it. Messages go round four slots: a fifth message overwrites the
// oldest slot. Slots are drawn in slot order from y 16, spaced by their wrapped height at scale 1.
// Drawn while the player's HUD is dead too.
#pragma once

#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudTopMsg : public zadHudWidget {
public:
    static constexpr uint32 MAXMESSAGES = 4;

    struct Message {
        zadStr text;     // translated; word-wrapped in place when first drawn
        int32 tics = 0;  // holding time left
        int32 state = 0; // 0 free, 1 growing in, 2 holding, 3 fading out
        float scale = 0.0f;
        float fade = 0.0f; // 0-255, the text's alpha
        bool measured = false;
        float height = 0.0f; // of the wrapped text at scale 1
        uint8 colour[4] = {0, 0, 0, 255};
    };

    explicit zadCorvathHudTopMsg(zadPlayer* player);

    // Queues text (translated) in colour for tics of holding time; null or empty text is ignored.
    virtual void AddMessage(const char* text, const uint8 rgba[4], int32 tics);
    // The same without the translation, for texts composed from other texts and players' names
    // (which must never be taken for a key).
    virtual void AddComposedMessage(const char* text, const uint8 rgba[4], int32 tics);
    void Tick() override;
    void Draw() override;

    zadFont* m_pFont;
    zadPlayer* m_pPlayer;
    Message m_messages[MAXMESSAGES];
    uint32 m_dwCurrentMsg = 0;
};

// The widget behind a player's weak reference is reached through LockHudTopMsg (corvathGame.h),
// which holds its strong reference for as long as the caller uses it.
