// Object trackers: HUD widgets that find game objects in front of their player's camera and mark
// them on the screen. zadCorvathHudNames (one per local player, from the player's HUD set-up)
// marks the other players' ships with a name and shield/hull tag. The search over the visible
// groups and the markers are not built yet: a tracker keeps its flags and draws nothing.
#pragma once

#include "game/hudWidgets/hudWidget.h"

class zadCorvathHudObjectTracker : public zadHudWidget {
public:
    explicit zadCorvathHudObjectTracker(zadPlayer* player);

    zadPlayer* m_pPlayer;
    bool m_bInactive = false;       // while set, Draw does nothing
    bool m_bTrackPlayers = false;   // candidates are the other players' ships
    bool m_bDrawAll = false;        // every accepted candidate is drawn, not only the best one
    bool m_bTraceWorldOnly = false; // the line of sight ignores game objects
};

// The level's object to defend, with a shield bar at it (single-player HUD); its line of sight
// ignores game objects.
class zadCorvathHudDefendObjTracker final : public zadCorvathHudObjectTracker {
public:
    explicit zadCorvathHudDefendObjTracker(zadPlayer* player);
};

// The other players' names over their ships.
class zadCorvathHudNames final : public zadCorvathHudObjectTracker {
public:
    explicit zadCorvathHudNames(zadPlayer* player);

    zadFont* m_pFont;
};
