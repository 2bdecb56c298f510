/*
 * Holds the game's trail manager, constant-initialised so cTrails and TrailManagerLocal() already
 * reach it during dynamic initialisation.
 */
#include "game/trails/trail.h"

namespace {
constinit zadTrailManagerLocal sTrails;
} // namespace

namespace zadGame {
constinit zadTrailManager* cTrails = &sTrails;
} // namespace zadGame

zadTrailManagerLocal& TrailManagerLocal()
{
    return sTrails;
}
