// The enemy tracker of the single-player HUD: while the player's current secondary weapon is a
// targeting one, a bracket frame around the enemy (zadCorvathEnemy) in the visible groups that is
// nearest the centre of the player's view and in line of sight. Like every tracker it draws
// nothing until the trackers' search is built.
#pragma once

#include "game/hudWidgets/corvathHudWidgetObjectTracker.h"

class zadCorvathHudNMETracker final : public zadCorvathHudObjectTracker {
public:
    explicit zadCorvathHudNMETracker(zadPlayer* player);
};
