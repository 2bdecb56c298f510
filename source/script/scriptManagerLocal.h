// zadScriptManagerLocal: the script system on AngelScript 2.35 (with its script array add-on).
//
// It owns the script engine, its main context and the core module built from
// "scripts/main.txt"; routes compiler messages and script exceptions into the console; serves
// the console commands call, callfile, scriptmem, statscripts and puke; and runs the level
// script: module "levelScript", the numbered map scripts ("mapscript_N_root", taking the actor
// that set them off) and the list of pending map-script calls, each in a pooled context of its
// own, that the play loop advances one game tic at a time and that a script pauses with
// "void delay(const float)".
//
// Script files are read through ProcessScript: the preprocessor first, then the directives
// "$script N" (the head of map script N) and "$restart;" (queue the current map script again).
//
// Scripts are outside input. Only the core build at start-up ends the run on a compile error; a
// level script or a callfile script that does not build is a warning and its module is dropped.
// A script exception is fatal only in the core script's main at start-up, a warning everywhere
// else. Every call runs on a time budget (aborted with a warning naming the function) and a
// bounded call stack.
//
// Threads: Init on the main thread before the game thread runs; everything else on the game
// thread, except PrintGCStatistics, which reads figures the game thread handed over.
#pragma once

#include "framework/kstring.h"
#include "script/scriptManager.h"

#include <atomic>
#include <chrono>

// The script library's names (namespace AngelScript, see angelscript.h with AS_DEBIAN_LIB).
namespace AngelScript {
class asIScriptContext;
class asIScriptEngine;
class asIScriptModule;
struct asSMessageInfo;
} // namespace AngelScript
using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptModule;
using AngelScript::asSMessageInfo;
struct zadScriptActor;

// The time a script call may run before it is aborted.
struct zadScriptBudget {
    std::chrono::steady_clock::time_point m_deadline;
    uint32 m_nLines = 0;
    bool m_bExpired = false;
};

// One pending map-script call.
struct zadMapScriptCall {
    zadStr functionName;
    zadScriptActor* instigator = nullptr; // a weak reference to the actor (counted zActor)
    float delay = 0.0f;
    bool finished = false;
    asIScriptContext* context = nullptr;
    zadScriptBudget budget;
    zadMapScriptCall* next = nullptr;
    zadMapScriptCall* prev = nullptr;
};

class zadScriptManagerLocal final : public zadScriptManager {
public:
    static constexpr float kGameDeltaTime = 0.016666668f;
    // Time budgets of one call: the core script's main, and every other call.
    static constexpr double kMainBudgetSeconds = 5.0;
    static constexpr double kCallBudgetSeconds = 0.5;
    // Nested script calls at most.
    static constexpr uint32 kMaxCallStackSize = 2000;
    // Names in scripts are shorter than this.
    static constexpr int32 kMaxNameLength = 100;
    // Bytes of script stack one context may use at most.
    static constexpr uint32 kMaxStackBytes = 1024 * 1024;

    zadScriptManagerLocal() = default;
    ~zadScriptManagerLocal() override;

    void Init() override;
    void Shutdown() override;
    void CallFunctionInFile(const char* file, const char* decl) override;
    void CallFunction(const char* decl) override;
    void PrintGCStatistics() override;
    int32 PushContextState() override;
    void PopContextState() override;
    bool PrepareFunction(asIScriptFunction* func) override;
    bool PrepareFunctionByDecl(const char* decl) override;
    bool Execute() override;
    int32 RegisterObjectMethod(const char* type, const char* decl, const asSFuncPtr& method) override;

    bool LoadLevelScript(const char* path) override;
    void RunMapScript(int32 number, zadActor* instigator) override;
    void DelayMapScript(int32 number, zadActor* instigator, float delay) override;
    void CallDelayedMapScript(const char* function, zadActor* instigator, float delay) override;
    void CancelMapScript(int32 number) override;
    void TickDelayedMapScripts() override;
    void UnloadLevelScript() override;

    // Reads file through the preprocessor and the directives and adds it to module as one
    // section (none when it holds nothing but directives, blanks and comments). Whether it
    // added a section (false also when the file cannot be read). With outsideInput a directive or preprocessor error
    // throws zadException (the caller warns); otherwise it is a parse error of the calling thread.
    bool ProcessScript(const char* file, asIScriptModule* module, bool outsideInput = false);
    // Queues function with a zActor the caller holds (a reference is added); the script side of
    // CallDelayedMapScript.
    void QueueMapScriptCall(const char* function, zadScriptActor* instigator, float delay);
    // The "void delay(const float)" of scripts.
    void DelayCurrentScript(float seconds);
    // The console command puke.
    void Puke(int32 argc, const char* const* argv);
    void ToggleGCStatistics() { m_bShowGCStats.store(!m_bShowGCStats.load()); }
    bool IsShowingGCStatistics() const { return m_bShowGCStats.load(); }
    // The five collector figures as the game thread last read them.
    void GetGCFigures(uint32 out[5]) const;
    // Reads the collector figures (game thread) for PrintGCStatistics.
    void UpdateGCFigures();
    // Time budget of the calls after this one (tests, benchmarks); 0 or less turns it off.
    void SetCallBudget(double seconds) { m_fCallBudget = seconds; }
    void SetMainBudget(double seconds) { m_fMainBudget = seconds; }

    asIScriptEngine* GetEngine() const { return m_pEngine; }
    asIScriptContext* GetContext() const { return m_pCtx; }
    asIScriptModule* GetModule() const { return m_pModule; }
    asIScriptModule* GetLevelModule() const { return m_pLevelModule; }
    const zadStr& GetScriptText() const { return m_scriptText; }
    const zadStr& GetCompileMessages() const { return m_compileMessages; }
    int32 GetPendingCallCount() const;
    const zadMapScriptCall* GetFirstPendingCall() const { return m_pFirstCall; }
    bool IsRunningMain() const { return m_bRunningMain; }

    static void MessageCallback(const asSMessageInfo* msg, void* param);
    static void ExceptionCallback(asIScriptContext* ctx, void* param);
    static void LineCallback(asIScriptContext* ctx, void* param);

    // Adds text as a section of module; false, with a warning, for text the engine must not
    // build (a name of kMaxNameLength characters or more).
    bool AddScriptSection(asIScriptModule* module, const char* name, const char* text, size_t length);
    // Builds module; false (with the compiler's messages kept) when the compiler reported an
    // error.
    bool BuildModule(asIScriptModule* module);

private:
    bool BuildCoreModule();
    void InvokeMapScriptCall(zadMapScriptCall* call);
    void ResumeMapScriptCall(zadMapScriptCall* call);
    void RemoveMapScriptCall(zadMapScriptCall* call);
    void StartBudget(zadScriptBudget& budget, double seconds);
    // Runs the prepared main context under the call budget; the result of Execute.
    int32 ExecuteMain(const char* what);
    void WriteScriptOut() const;

    std::atomic<bool> m_bShowGCStats{false};
    asIScriptEngine* m_pEngine = nullptr;
    asIScriptContext* m_pCtx = nullptr;
    asIScriptModule* m_pModule = nullptr;
    zadMapScriptCall* m_pFirstCall = nullptr;
    zadStr m_scriptText;
    asIScriptModule* m_pLevelModule = nullptr;
    int32 m_nMapScript = 0;
    int32 m_ctxState = 0;
    bool m_bCompileError = false;
    bool m_bBuilding = false;
    bool m_bRunningMain = false;
    zadStr m_compileMessages;
    zadStr m_exceptionText;
    zadScriptBudget m_mainBudget;
    double m_fCallBudget = kCallBudgetSeconds;
    double m_fMainBudget = kMainBudgetSeconds;
    std::atomic<uint32> m_gcFigures[5] = {};
};

// The script manager behind zad::cScriptManager.
zadScriptManagerLocal& ScriptManager_GetLocal();
