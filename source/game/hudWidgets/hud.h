// The HUD as the game framework drives it: its eight per-local-player entries bound to the player
// records, input offered first, one tick per tic, one draw per frame and its widgets cleared at
// level end. The default shows nothing until the HUD subsystem replaces it.
#pragma once

#include "framework/types.h"

struct zadInputEvent;

// A widget of a local player's HUD. Widgets are held by shared pointers; players keep weak
// references to some of theirs.
class zadHudWidget {
public:
    zadHudWidget() = default;
    virtual ~zadHudWidget() = default;
    zadHudWidget(const zadHudWidget&) = delete;
    zadHudWidget& operator=(const zadHudWidget&) = delete;
};

class zadHud {
public:
    constexpr zadHud() = default;
    virtual ~zadHud() = default;
    zadHud(const zadHud&) = delete;
    zadHud& operator=(const zadHud&) = delete;

    // Points each of the eight per-local-player entries at the record of clientPlayerIds[slot].
    virtual void BindPlayers(const uint8 clientPlayerIds[8]) {}
    // True when the HUD consumed the event.
    virtual bool HandleEvent(const zadInputEvent& event) { return false; }
    virtual void Tick() {}
    virtual void Draw() {}
    virtual void ClearWidgets() {}
};

namespace zadGame {
extern zadHud* cHud;
} // namespace zadGame
