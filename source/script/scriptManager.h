// The script system as the game drives it: started when the game starts, shut down when it stops,
// the level script dropped with its level, and the statistics lines drawn over the game. The
// default does nothing until the script subsystem replaces it.
#pragma once

class zadScriptManager {
public:
    constexpr zadScriptManager() = default;
    virtual ~zadScriptManager() = default;
    zadScriptManager(const zadScriptManager&) = delete;
    zadScriptManager& operator=(const zadScriptManager&) = delete;

    // Creates the script engine and runs the core script.
    virtual void Init() {}
    // Releases the script context and the engine and purges the script heap.
    virtual void Shutdown() {}
    // Drops the pending level-script calls and the level-script module.
    virtual void UnloadLevelScript() {}
    // Draws the script statistics lines while their console command has them on (render side).
    virtual void PrintGCStatistics() {}
};

namespace zad {
extern zadScriptManager* cScriptManager;
} // namespace zad
