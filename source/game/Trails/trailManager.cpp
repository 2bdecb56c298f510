/*
 * Supplies the default trail manager and points the game's pointer at it.
 */
#include "game/Trails/trailManager.h"

namespace {
constinit zadTrailManager sTrails;
} // namespace

namespace zadGame {
constinit zadTrailManager* cTrails = &sTrails;
} // namespace zadGame
