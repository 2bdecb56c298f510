// The script system as the game drives it: started when the game starts, shut down when it stops,
// the console's script commands, the level script of the level being played (loaded by the
// level change, ticked once per game tic by the play loop, dropped with its level) and the
// statistics lines drawn over the game.
//
// The one object is zad::cScriptManager, a zadScriptManagerLocal (script/scriptManagerLocal.h)
// running AngelScript. Every operation here has a harmless default, so a fake that overrides a
// few of them (tests) never crashes.
#pragma once

#include "framework/types.h"

// The script library's names (namespace AngelScript, see angelscript.h with AS_DEBIAN_LIB).
namespace AngelScript {
class asIScriptFunction;
struct asSFuncPtr;
} // namespace AngelScript
using AngelScript::asIScriptFunction;
using AngelScript::asSFuncPtr;
class zadActor;

class zadScriptManager {
public:
    constexpr zadScriptManager() = default;
    virtual ~zadScriptManager() = default;
    zadScriptManager(const zadScriptManager&) = delete;
    zadScriptManager& operator=(const zadScriptManager&) = delete;

    // Creates the script engine, registers the engine's script types and builds and runs the
    // core script.
    virtual void Init() {}
    // Releases the script context and the engine and purges the script heap.
    virtual void Shutdown() {}
    // Console command callfile: builds file and runs the function declared as decl in it.
    virtual void CallFunctionInFile(const char* file, const char* decl) {}
    // Console command call: runs the core module's function declared as decl.
    virtual void CallFunction(const char* decl) {}
    // Draws the script statistics lines while their console command has them on (render side).
    virtual void PrintGCStatistics() {}
    // Saves the main context's state (pushing it when it is running) and returns it.
    virtual int32 PushContextState() { return -1; }
    // Pops what PushContextState pushed.
    virtual void PopContextState() {}
    // Prepares the main context for a call of func; false when it cannot.
    virtual bool PrepareFunction(asIScriptFunction* func) { return false; }
    // The same for the core module's function declared as decl.
    virtual bool PrepareFunctionByDecl(const char* decl) { return false; }
    // Runs the prepared call; false when it raised a script exception.
    virtual bool Execute() { return false; }
    // Registers a native member function of a script type; the engine's result.
    virtual int32 RegisterObjectMethod(const char* type, const char* decl, const asSFuncPtr& method) { return -1; }

    // Builds the level script at path (module "levelScript"); false when there is no such file.
    virtual bool LoadLevelScript(const char* path) { return false; }
    // Runs map script number now with the actor that set it off (may be null).
    virtual void RunMapScript(int32 number, zadActor* instigator) {}
    // Runs map script number after delay seconds.
    virtual void DelayMapScript(int32 number, zadActor* instigator, float delay) {}
    // Queues the level script's function (a map script root) to run after delay seconds.
    virtual void CallDelayedMapScript(const char* function, zadActor* instigator, float delay) {}
    // Cancels every pending call of map script number.
    virtual void CancelMapScript(int32 number) {}
    // Advances the pending map-script calls by one game tic (game thread).
    virtual void TickDelayedMapScripts() {}
    // Drops the pending level-script calls and the level-script module.
    virtual void UnloadLevelScript() {}
};

namespace zad {
extern zadScriptManager* cScriptManager;
} // namespace zad
