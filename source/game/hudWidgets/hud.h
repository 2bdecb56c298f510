// The HUD: the widgets (hudWidget.h) of up to eight local players, ticked once per game tic,
// drawn once per frame inside each player's split-screen viewport and offered the input events
// of their player before the game state sees them.
//
// The game framework reaches the HUD through zadGame::cHud (bind the players at game start,
// input, tick, draw, clear at level end); the HUD set-ups add widgets to the one zadHudLocal
// (Hud_GetLocal) and keep the weak references AddWidget returns. The manager holds the only
// strong references, so ClearWidgets destroys every widget.
//
// Draw, per active local player in order: the player's view set-up (viewport, 640 x 480 virtual
// screen, default program), the widgets in list order (those with m_bDrawOnTop after the others),
// and at the end the window viewport again. A dead player's entry draws only its widgets with
// m_bShowWhileDead, and nothing at all (not even the view set-up) when it has none. The render
// side steps go through the same hand-over as the widgets' records, so they run in order.
//
// Cvars: hud_show (off: nothing is drawn or queued), hud_opacity (0-255), hud_spectatetext.
#pragma once

#include "framework/array.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

struct zadInputEvent;
struct zadCvar;
class zadHudWidget;
class zadPlayer;

extern zadCvar hud_show;
extern zadCvar hud_opacity;
extern zadCvar hud_spectatetext;

class zadHud {
public:
    constexpr zadHud() = default;
    virtual ~zadHud() = default;
    zadHud(const zadHud&) = delete;
    zadHud& operator=(const zadHud&) = delete;

    // Points each of the eight per-local-player entries at the record of clientPlayerIds[slot].
    virtual void BindPlayers(const uint8 clientPlayerIds[8]) {}
    virtual void Draw() {}
    virtual void ClearWidgets() {}
    // Points entry localPlayer at the game's local player of that number.
    virtual void SetPlayer(int32 localPlayer) {}
    virtual void Tick() {}
    // True when the HUD consumed the event.
    virtual bool HandleEvent(const zadInputEvent& event) { return false; }
};

// One local player's part of the HUD.
struct zadHudPlayerEntry {
    zadPlayer* m_pPlayer = nullptr;
    // In the order added: the order of ticks, draws and input.
    zadArray<zadSharedPtr<zadHudWidget>> m_aWidgets{64};
    // While set only widgets with m_bShowWhileDead are drawn.
    bool m_bDead = false;
};

class zadHudLocal final : public zadHud {
public:
    static constexpr int32 kMaxLocalPlayers = 8;

    zadHudLocal() = default;

    void BindPlayers(const uint8 clientPlayerIds[8]) override;
    void Draw() override;
    void ClearWidgets() override;
    void SetPlayer(int32 localPlayer) override;
    void Tick() override;
    bool HandleEvent(const zadInputEvent& event) override;

    // Appends the widget to the local player's list, calls its OnAdded and returns a weak
    // reference to it. A number outside 0-7 is refused with a warning (an empty reference).
    zadWeakPtr<zadHudWidget> AddWidget(int32 localPlayer, const zadSharedPtr<zadHudWidget>& widget);
    // Numbers outside 0-7 are ignored (IsPlayerDead: false).
    void SetPlayerDead(int32 localPlayer, bool dead);
    bool IsPlayerDead(int32 localPlayer) const;
    // The two render-side steps of Draw, handed over like a widget's records: the viewport of a
    // player's rectangle {x, y, width, height} (window pixels, origin top left) with the 640 x 480
    // virtual screen and the default program; and the whole window's viewport.
    void SetPlayerView(const int32 rect[4]);
    void RestoreWindowViewport();

    const zadHudPlayerEntry& GetEntry(int32 localPlayer) const { return m_entries[localPlayer]; }
    uint8 GetOpacity() const { return m_opacity; }
    int32 GetTickCount() const { return m_iTickCount; }

private:
    zadHudPlayerEntry m_entries[kMaxLocalPlayers];
    uint8 m_opacity = 255;
    int32 m_iTickCount = 0;
};

// The one HUD manager, made on first use; zadGame::cHud hands its calls to it unless a test
// swaps the pointer.
zadHudLocal& Hud_GetLocal();

namespace zadGame {
extern zadHud* cHud;
} // namespace zadGame
