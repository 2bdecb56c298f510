/*
 * Builds the statistics group and its counters as function-local statics, so any accessor can be
 * called first, even during static initialisation. Each counter's constructor takes the group's
 * address from its accessor, which makes sure the group is constructed before the counter that
 * joins it.
 */
#include "game/gameCoreStats.h"

#include "core/stats.h"

zadStatGroup& GameCore_GetStatGroup()
{
    static zadStatGroup group("gamecore", "Game Core");
    return group;
}

zadStatSimpleCounter& GameCore_ActiveSounds()
{
    static zadStatSimpleCounter counter("Active Sounds", &GameCore_GetStatGroup());
    return counter;
}

zadStatSimpleCounter& GameCore_ProcessedObjects()
{
    static zadStatSimpleCounter counter("Processed Objects", &GameCore_GetStatGroup());
    return counter;
}

zadStatSimpleCounter& GameCore_CurrentGameState()
{
    static zadStatSimpleCounter counter("Current Game State", &GameCore_GetStatGroup());
    return counter;
}

zadStatSimpleCounter& GameCore_ActivePlayers()
{
    static zadStatSimpleCounter counter("Active Players", &GameCore_GetStatGroup());
    return counter;
}

zadStatSimpleCounter& GameCore_Ticks()
{
    static zadStatSimpleCounter counter("Ticks", &GameCore_GetStatGroup());
    return counter;
}

namespace {
// The group and its counters exist, in this order, before the engine starts.
[[maybe_unused]] const bool sGameCoreStatsMade = [] {
    // The returned references are dropped; the calls matter only because they construct the
    // statics. The first one also makes the group.
    GameCore_ActiveSounds();
    GameCore_ProcessedObjects();
    GameCore_CurrentGameState();
    GameCore_ActivePlayers();
    GameCore_Ticks();
    return true;
}();
} // namespace
