#include "game/hudWidgets/corvathHudWidgetNMETracker.h"

zadCorvathHudNMETracker::zadCorvathHudNMETracker(zadPlayer* player) : zadCorvathHudObjectTracker(player) {}
