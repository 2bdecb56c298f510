#include "game/gameCoreStats.h"

zadStatGroup* GetGameCoreStatGroup()
{
    static zadStatGroup sGroup("gamecore", "Game Core");
    return &sGroup;
}

zadStatSimpleCounter* GetGameCoreActiveSoundsStat()
{
    static zadStatSimpleCounter sCounter("Active Sounds", GetGameCoreStatGroup());
    return &sCounter;
}

zadStatSimpleCounter* GetGameCoreProcessedObjectsStat()
{
    static zadStatSimpleCounter sCounter("Processed Objects", GetGameCoreStatGroup());
    return &sCounter;
}

zadStatSimpleCounter* GetGameCoreCurrentGameStateStat()
{
    static zadStatSimpleCounter sCounter("Current Game State", GetGameCoreStatGroup());
    return &sCounter;
}

zadStatSimpleCounter* GetGameCoreActivePlayersStat()
{
    static zadStatSimpleCounter sCounter("Active Players", GetGameCoreStatGroup());
    return &sCounter;
}

zadStatSimpleCounter* GetGameCoreTicksStat()
{
    static zadStatSimpleCounter sCounter("Ticks", GetGameCoreStatGroup());
    return &sCounter;
}

namespace {
// The group first, then the counters in their display order.
[[maybe_unused]] const bool sGameCoreStatsMade = [] {
    GetGameCoreStatGroup();
    GetGameCoreActiveSoundsStat();
    GetGameCoreProcessedObjectsStat();
    GetGameCoreCurrentGameStateStat();
    GetGameCoreActivePlayersStat();
    GetGameCoreTicksStat();
    return true;
}();
} // namespace
