// The base of every HUD widget: created by the game modes and the player's HUD set-up, owned by the
// HUD through a shared pointer, ticked once per game tic, drawn once per frame and offered input.
// Players keep weak references to the widgets they feed. Every operation's default does nothing.
#pragma once

#include "framework/types.h"

struct zadInputEvent;

class zadHudWidget {
public:
    zadHudWidget() = default;
    virtual ~zadHudWidget() = default;
    zadHudWidget(const zadHudWidget&) = delete;
    zadHudWidget& operator=(const zadHudWidget&) = delete;

    virtual void Tick() {}
    virtual void Draw() {}
    // True when the widget consumed the event.
    virtual bool HandleEvent(const zadInputEvent& event) { return false; }
    virtual void OnAdded() {}

    void SetShowWhileDead() { m_bShowWhileDead = true; }
    void SetDrawOnTop() { m_bDrawOnTop = true; }
    bool IsHidden() const { return m_bHidden; }

    bool m_bShowWhileDead = false;
    bool m_bDrawOnTop = false;
    bool m_bHidden = false;
};
