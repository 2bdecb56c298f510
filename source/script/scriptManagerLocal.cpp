/*
 * Runs AngelScript for the game: Init creates the engine, registers the native types, builds the
 * core module and runs its main. Script files pass through ProcessScript, which expands '$'
 * directives, and then through AddScriptSection and BuildModule, which reads what MessageCallback
 * gathered. Core and console calls share the main context m_pCtx, while a map script call gets a
 * context of its own and waits in a linked list that TickDelayedMapScripts advances. A script's
 * delay() suspends its context until the tick resumes it. Time budgets, checked in LineCallback,
 * stop scripts that run too long. Shutdown drops calls, contexts and engine in that order.
 */
#include "script/scriptManagerLocal.h"

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/parser.h"
#include "core/signal.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "framework/fileHandle.h"
#include "framework/hooks.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "renderer/renderer.h"
#include "script/scriptBindings.h"
#include "script/scriptGame.h"

#include <angelscript.h>
#include <angelscript/scriptarray.h>

#include <algorithm>
#include <string_view>
#include <cmath>
#include <cstdlib>
#include <cstring>

// What gets written is the expanded source text, before the build, so a level script that fails to
// build is dumped as well.
ZAD_CVAR_DEFINE_RANGE(g_dumpmapscripts, "g_dumpmapscripts", "0", "Dumps compiled level scripts to disk",
                      CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);

namespace {

// The script engine's memory comes from the "script" tagged heap.
void* ScriptAlloc(size_t size)
{
    // A request for 0 bytes takes 1 byte, so the heap is not asked for an empty block.
    return zadTaggedMemory::Malloc(size != 0 ? size : 1, zadTaggedMemory::ScriptHeap, __FILE__, __LINE__);
}
void ScriptFree(void* ptr)
{
    if (ptr != nullptr) {
        zadTaggedMemory::Free(ptr, __FILE__, __LINE__);
    }
}

// The engine is given this variable's address for GAME_DELTA_TIME and scripts read it in place, so
// it has to live as long as the engine.
const float kScriptGameDeltaTime = zadScriptManagerLocal::kGameDeltaTime;

void ScriptDelay(float seconds)
{
    ScriptManager_GetLocal().DelayCurrentScript(seconds);
}

// A delay that never expires (not a number, infinite) or a negative one counts as 0.
float ScriptSaneDelay(float seconds, const char* what)
{
    // Not-a-number needs the isfinite test, since it is not below 0 either. Left in, it would stay
    // not-a-number after each tick's subtraction, never compare as 0 or less, and the call would
    // wait for ever.
    if (!std::isfinite(seconds) || seconds < 0.0f) {
        zadPlatform::cApp->Warning("%s: the delay %g is not a time in seconds; 0 is used\n", what, double(seconds));
        return 0.0f;
    }
    return seconds;
}

// The name of the module or section of a file: no folder, no extension.
zadStr ScriptSectionName(const char* file)
{
    zadStr name(file);
    name.NormalizeSlashes();
    name.StripExtension();
    name.StripPath();
    return name;
}

// Skips the text of a string literal that began with quote (already emitted), appending it to
// text, up to and including the closing quote; a string ends early at a line break or the end.
void ScriptCopyStringLiteral(zadLexer* lexer, char quote, zadStr& text)
{
    for (;;) {
        if (lexer->GetPos() >= lexer->GetSize()) {
            return;
        }
        const char c = lexer->ReadChar();
        // The line break is put back so that the caller's loop reads it as a token of its own and
        // the line structure of the text is kept.
        if (c == '\0' || c == '\n') {
            lexer->UnreadChar();
            return;
        }
        text += c;
        // The character after a backslash is copied without a look at what it is, so an escaped
        // quote does not close the literal: in "a\"b" the copying goes on to the quote after b.
        if (c == '\\') {
            if (lexer->GetPos() >= lexer->GetSize()) {
                return;
            }
            const char escaped = lexer->ReadChar();
            if (escaped == '\0' || escaped == '\n') {
                lexer->UnreadChar();
                return;
            }
            text += escaped;
            continue;
        }
        if (c == quote) {
            return;
        }
    }
}

// Walks script text as the script compiler's tokenizer would, comments and string literals left
// out: each name (letters, digits, '_' and bytes of 0x80 and over, not starting with a digit) is
// given as (start, length, true), every other character that is not white space as
// (start, 1, false).
template <typename Token>
void ScriptForEachToken(const char* text, size_t length, Token token)
{
    size_t i = 0;
    auto isStart = [](char c) {
        // char may be signed, in which case bytes of 0x80 and over are negative; the cast makes
        // the comparison hold either way.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || uint8(c) >= 0x80;
    };
    auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
    while (i < length) {
        const char c = text[i];
        if (c == '/' && i + 1 < length && text[i + 1] == '/') {
            while (i < length && text[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < length && text[i + 1] == '*') {
            i += 2;
            while (i + 1 < length && !(text[i] == '*' && text[i + 1] == '/')) {
                ++i;
            }
            // In a comment that is not closed this moves i past length, which ends the outer loop;
            // the index is not used for reading again.
            i += 2;
        } else if (c == '"' || c == '\'') {
            ++i;
            while (i < length && text[i] != c && text[i] != '\n') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal. This may carry i past length, which the loop tests catch.
                i += text[i] == '\\' ? 2 : 1;
            }
            ++i;
        } else if (isStart(c)) {
            const size_t start = i;
            while (i < length && isPart(text[i])) {
                ++i;
            }
            token(start, i - start, true);
        } else {
            // Digits outside a name come here one by one: 12 is given as two tokens of one
            // character, and 2ab as the character 2 followed by the name ab.
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                token(i, size_t(1), false);
            }
            ++i;
        }
    }
}

// The length of the longest name in script text, comments and string literals left out. The
// distribution's script library checks its type names against 100 characters with an assertion
// that ends the process, so longer names are refused before a build.
int32 ScriptLongestName(const char* text, size_t length)
{
    int32 longest = 0;
    ScriptForEachToken(text, length, [&](size_t, size_t size, bool name) {
        if (name) {
            longest = std::max(longest, int32(size));
        }
    });
    return longest;
}

// The distribution's script library takes "class shared : Base" (the class named with one of the
// words it keeps for class modifiers, then a base list) as a class without a name and ends the
// process with an assertion while it builds; such text is refused before a build. Returns the
// word, or null when the text has no such class.
const char* ScriptClassNamedLikeAModifier(const char* text, size_t length)
{
    static const char* const kModifiers[] = {"shared", "final", "abstract", "external"};
    const char* found = nullptr;
    const char* word = nullptr;
    int32 step = 0; // 1: after "class"; 2: after "class" and a modifier word
    ScriptForEachToken(text, length, [&](size_t start, size_t size, bool name) {
        // The walk cannot be stopped from here, so the tokens after a hit are passed over and the
        // first hit is kept.
        if (found != nullptr) {
            return;
        }
        const std::string_view token(text + start, size);
        // The step is cleared before the token is judged, so a token that does not continue the
        // pattern breaks it. In "class shared : Base" the word class sets 1, shared sets 2 and the
        // colon reports shared; in "class shared {" the brace leaves step at 0 and nothing is
        // reported.
        const int32 last = step;
        step = 0;
        if (last == 2 && !name && token == ":") {
            found = word;
        } else if (last == 1 && name) {
            for (const char* modifier : kModifiers) {
                if (token == modifier) {
                    word = modifier;
                    step = 2;
                }
            }
        }
        // Tested after the pattern, so that a "class" which did not continue it can start a new
        // one.
        if (step == 0 && name && token == "class") {
            step = 1;
        }
    });
    return found;
}

// Refuses null, an empty path, a leading slash or backslash, a colon in second place as in "c:",
// and ".." anywhere, even inside a name such as "a..b". "scripts/test.txt" passes.
bool ScriptPathIsSafe(const char* path)
{
    if (path == nullptr || path[0] == '\0' || path[0] == '/' || path[0] == '\\' || (path[1] == ':')) {
        return false;
    }
    return !zadStr::Contains(path, "..");
}

void Script_Call_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("Usage: call <\"function name\">\n");
        return;
    }
    // The lookup goes by full declaration: "call foo" searches for "void foo(void)", so functions
    // with parameters or a result are not found this way.
    const zadStr decl = zadStr::Format("void %s(void)", Cmd_Argv(1));
    zad::cScriptManager->CallFunction(decl.c_str());
}

void Script_CallFile_f()
{
    if (Cmd_Argc() < 3) {
        zadPlatform::cApp->Print("Usage: callfile <\"file name\"> <\"function name\">\n");
        return;
    }
    const zadStr decl = zadStr::Format("void %s(void)", Cmd_Argv(2));
    zad::cScriptManager->CallFunctionInFile(Cmd_Argv(1), decl.c_str());
}

void Script_ScriptMem_f()
{
    static const uint8 kCyan[4] = {0, 255, 255, 255};
    static const uint8 kYellow[4] = {255, 255, 0, 255};
    zadPlatform::cApp->PrintColor(kCyan, "Script Memory Usage:\n");
    // The shift divides by 1024 and drops the rest: 5000 is printed as 4kb.
    zadPlatform::cApp->PrintColor(kYellow, "%ikb\n", int32(zadTaggedMemory::GetScriptMemoryUsage() >> 10));
}

void Script_StatScripts_f()
{
    ScriptManager_GetLocal().ToggleGCStatistics();
}

void Script_Puke_f()
{
    const int32 argc = Cmd_Argc();
    // Both entries are filled even when an argument is absent, so Puke gets no null text; argc
    // still carries the real count, which Puke checks.
    const char* argv[2] = {argc > 0 ? Cmd_Argv(0) : "", argc > 1 ? Cmd_Argv(1) : ""};
    ScriptManager_GetLocal().Puke(argc, argv);
}

} // namespace

ZAD_CMD_DEFINE(cmdScriptCall, "call", Script_Call_f);
ZAD_CMD_DEFINE(cmdScriptCallFile, "callfile", Script_CallFile_f);
ZAD_CMD_DEFINE(cmdScriptMem, "scriptmem", Script_ScriptMem_f);
ZAD_CMD_DEFINE(cmdScriptStats, "statscripts", Script_StatScripts_f);
ZAD_CMD_DEFINE(cmdScriptPuke, "puke", Script_Puke_f);

zadScriptManagerLocal::~zadScriptManagerLocal() = default;

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

void zadScriptManagerLocal::Init()
{
    // Has to come before the engine is created: what the library allocates with one pair of
    // functions must be freed with the same pair.
    asSetGlobalMemoryFunctions(ScriptAlloc, ScriptFree);
    m_pEngine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (m_pEngine == nullptr) {
        zadPlatform::cApp->Error("zadScriptManager::Init: Unable to register script engine\n");
    }
    zadScriptRegistry r;
    r.m_pEngine = m_pEngine;
    // The value 2 makes AngelScript treat warnings as errors, so a script that merely draws a
    // warning fails to build.
    r.Check(m_pEngine->SetEngineProperty(asEP_COMPILER_WARNINGS, 2), "asEP_COMPILER_WARNINGS");
    // These two limits turn endless recursion into a script exception instead of letting the
    // script stack grow on.
    r.Check(m_pEngine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, kMaxCallStackSize), "asEP_MAX_CALL_STACK_SIZE");
    r.Check(m_pEngine->SetEngineProperty(asEP_MAX_STACK_SIZE, kMaxStackBytes), "asEP_MAX_STACK_SIZE");
    // Set before the registrations below, so that the engine's own message about a refused
    // declaration reaches MessageCallback.
    r.Check(m_pEngine->SetMessageCallback(asFUNCTION(MessageCallback), this, asCALL_CDECL), "message callback");
    m_pCtx = m_pEngine->CreateContext();
    ZAD_ASSERT(m_pCtx);
    m_pCtx->SetExceptionCallback(asFUNCTION(ExceptionCallback), this, asCALL_CDECL);
    // The cast only satisfies the engine's untyped pointer parameter; the declaration is const, so
    // scripts cannot assign to the value.
    r.Check(m_pEngine->RegisterGlobalProperty("const float GAME_DELTA_TIME", const_cast<float*>(&kScriptGameDeltaTime)),
            "const float GAME_DELTA_TIME");
    r.Check(m_pEngine->RegisterGlobalFunction("void delay(const float)", asFUNCTION(ScriptDelay), asCALL_CDECL),
            "void delay(const float)");
    // The argument true makes this the default array type, which lets scripts write int[] for an
    // array of int.
    RegisterScriptArray(m_pEngine, true);
    ScriptObjHandle_Register(r);
    ScriptBindings_RegisterString(r);
    ScriptBindings_RegisterApp(r);
    ScriptMath_Register(r);
    ScriptBindings_RegisterDicts(r);
    ScriptBindings_RegisterDefManager(r);
    ScriptBindings_RegisterSelectionLists(r);
    ScriptGame_Register(r);
    if (r.Failed()) {
        zadPlatform::cApp->Error("zadScriptManager::Init: the script engine refused \"%s\" (%i)\n", r.m_szFailed,
                                 r.m_iFailCode);
    }
    {
        // The script system's own signal table: nothing connects to it.
        static zadDelegateTable* sScriptSignals = new zadDelegateTable();
        sScriptSignals->Execute("OnScriptObjectInit");
    }
    // False means that the user declined another build and the application is being shut down, so
    // main must not run.
    if (!BuildCoreModule()) {
        return;
    }
    ZAD_ASSERT(m_pModule);
    // A core script without main gives a null function here; PrepareFunction answers false and
    // start-up goes on without running anything.
    if (PrepareFunction(m_pModule->GetFunctionByDecl("void main(void)"))) {
        // While this is set, ExecuteMain uses m_fMainBudget as the time limit and Execute reports
        // an exception through Error instead of Warning.
        m_bRunningMain = true;
        Execute();
        m_bRunningMain = false;
    }
    UpdateGCFigures();
    zadPlatform::cApp->Print("Script System Initialized\n");
}

void zadScriptManagerLocal::Shutdown()
{
    zadPlatform::cApp->Print("Shutting down scripting system\n");
    // First, while the engine still lives: removing the pending calls hands their contexts back to
    // it.
    UnloadLevelScript();
    if (m_pCtx != nullptr) {
        m_pCtx->Release();
        m_pCtx = nullptr;
    }
    if (m_pEngine != nullptr) {
        // The engine takes its modules down with it, so the module pointers below are merely
        // cleared.
        m_pEngine->ShutDownAndRelease();
        m_pEngine = nullptr;
    }
    ScriptObjHandle_SetEngine(nullptr);
    m_pModule = nullptr;
    m_pLevelModule = nullptr;
    // Last, because the engine, its contexts and its modules had their memory in this heap;
    // purging earlier would pull it away from under their release.
    zadTaggedMemory::Purge(zadTaggedMemory::ScriptHeap, __FILE__, __LINE__);
}

// Flag and messages are cleared first, so what callers print belongs to this build.
// MessageCallback fills them while Build runs, and an error message fails the build even if the
// result is not negative.
bool zadScriptManagerLocal::BuildModule(asIScriptModule* module)
{
    m_bCompileError = false;
    m_compileMessages.Clear();
    const int32 result = module->Build();
    return result >= 0 && !m_bCompileError;
}

// Repeats reading and building until the script builds or the user gives up, so that a script can
// be corrected while the prompt is open. Returns true with m_pModule set, or false with it null.
bool zadScriptManagerLocal::BuildCoreModule()
{
    m_bBuilding = true;
    for (;;) {
        m_pModule = m_pEngine->GetModule("core", asGM_CREATE_IF_NOT_EXISTS);
        m_scriptText.Clear();
        ProcessScript("scripts/main.txt", m_pModule);
        if (BuildModule(m_pModule)) {
            m_bBuilding = false;
            return true;
        }
        zadStr prompt = m_compileMessages + "\n\nRecompile?";
        if (m_pCtx->GetState() == asEXECUTION_EXCEPTION && m_pCtx->GetExceptionString() != nullptr) {
            prompt += m_pCtx->GetExceptionString();
        }
        if (!developer.GetBool()) {
            // The flag is cleared before Error is called, because control may not come back from
            // it.
            m_bBuilding = false;
            zadPlatform::cApp->Error("%s", m_compileMessages.c_str());
        }
        if (Platform_IsNonInteractive()) {
            // Nobody can edit the file: the same build would fail for ever.
            m_bBuilding = false;
            zadPlatform::cApp->Error("%s", prompt.c_str());
        }
        static const zadPlatformMessageBoxButton kButtons[2] = {
            {PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, "Yes"},
            {0, 1, "No"},
        };
        zadPlatformMessageBox box{PLATFORM_MESSAGEBOX_INFORMATION, "Info", prompt.c_str(), 2, kButtons};
        // Button 0 is "Yes": the module is discarded and the loop reads main.txt again, which
        // picks up edits made in the meantime. Another answer ends start-up below.
        if (zadPlatform::cApp->ShowMessageBox(box) == 0) {
            m_pModule->Discard();
            m_pModule = nullptr;
            continue;
        }
        m_bCompileError = false;
        m_bBuilding = false;
        m_pModule->Discard();
        m_pModule = nullptr;
        zadPlatform::cApp->Shutdown();
        return false;
    }
}

// Runs both text checks before the engine gets the section, since the faults they look for would
// end the process inside the library instead of giving an error result. Empty text counts as
// added.
bool zadScriptManagerLocal::AddScriptSection(asIScriptModule* module, const char* name, const char* text, size_t length)
{
    // A name of exactly kMaxNameLength characters is refused too; one character less passes.
    if (ScriptLongestName(text, length) >= kMaxNameLength) {
        zadPlatform::cApp->Warning("Script %s holds a name of %i characters or more; it is not built\n", name,
                                   kMaxNameLength);
        return false;
    }
    if (const char* word = ScriptClassNamedLikeAModifier(text, length)) {
        zadPlatform::cApp->Warning("Script %s names a class \"%s\" before its base list; it is not built\n", name,
                                   word);
        return false;
    }
    // A length of 0 would make the engine measure the text itself.
    return length == 0 || module->AddScriptSection(name, text, length, 0) >= 0;
}

// ---------------------------------------------------------------------------------------------
// Callbacks

void zadScriptManagerLocal::MessageCallback(const asSMessageInfo* msg, void* param)
{
    zadScriptManagerLocal* self = static_cast<zadScriptManagerLocal*>(param);
    const zadStr line = zadStr::Format("%s (%d, %d) : %s\n", msg->section != nullptr ? msg->section : "", msg->row,
                                       msg->col, msg->message != nullptr ? msg->message : "");
    switch (msg->type) {
    case asMSGTYPE_ERROR:
        self->m_compileMessages += line;
        self->m_bCompileError = true;
        break;
    case asMSGTYPE_WARNING:
        self->m_compileMessages += line;
        break;
    default:
        zadPlatform::cApp->Print("%s", line.c_str());
        break;
    }
}

// Called for the main context when a script raises an exception, while function, line and section
// can still be asked for. The text is kept in m_exceptionText for the caller of ExecuteMain to
// report; map script contexts do not get this callback, and ResumeMapScriptCall reads their
// exception itself.
void zadScriptManagerLocal::ExceptionCallback(asIScriptContext* ctx, void* param)
{
    zadScriptManagerLocal* self = static_cast<zadScriptManagerLocal*>(param);
    int32 column = 0;
    const char* section = nullptr;
    const int32 line = ctx->GetExceptionLineNumber(&column, &section);
    const asIScriptFunction* func = ctx->GetExceptionFunction();
    self->m_exceptionText = zadStr("Script exception has occured:") +
                            "\nException: " + (ctx->GetExceptionString() != nullptr ? ctx->GetExceptionString() : "") +
                            "\nFunction: " + (func != nullptr ? func->GetName() : "") +
                            "\nLine: " + zadStr::FromInt(line) + "\nColumn: " + zadStr::FromInt(column) +
                            "\nSection: " + (section != nullptr ? section : "");
}

void zadScriptManagerLocal::LineCallback(asIScriptContext* ctx, void* param)
{
    zadScriptBudget* budget = static_cast<zadScriptBudget*>(param);
    // Reading the clock for each line would be costly, so it is read once in 1024 calls: counts 1
    // to 1023 leave here, 1024 has its low ten bits zero and goes on. A script may therefore
    // overrun its deadline by that many lines.
    if ((++budget->m_nLines & 1023u) != 0) {
        return;
    }
    if (std::chrono::steady_clock::now() > budget->m_deadline) {
        // Execute returns asEXECUTION_ABORTED for other aborts as well; this flag tells the
        // callers that the budget was the cause.
        budget->m_bExpired = true;
        ctx->Abort();
    }
}

void zadScriptManagerLocal::StartBudget(zadScriptBudget& budget, double seconds)
{
    budget.m_nLines = 0;
    budget.m_bExpired = false;
    // Zero or less means no limit: the deadline becomes the clock's largest value, which
    // LineCallback will not find passed.
    if (seconds <= 0.0) {
        budget.m_deadline = std::chrono::steady_clock::time_point::max();
        return;
    }
    budget.m_deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------------------------------------
// The main context

int32 zadScriptManagerLocal::PushContextState()
{
    m_ctxState = m_pCtx->GetState();
    if (m_ctxState == asEXECUTION_ACTIVE) {
        return m_pCtx->PushState();
    }
    return m_ctxState;
}

void zadScriptManagerLocal::PopContextState()
{
    if (m_ctxState == asEXECUTION_ACTIVE) {
        m_pCtx->PopState();
    }
}

// After true the pushed state stays in place until Execute pops it, so a successful prepare has to
// be followed by Execute. After false nothing is left pushed.
bool zadScriptManagerLocal::PrepareFunction(asIScriptFunction* func)
{
    if (func == nullptr || m_pCtx == nullptr || m_pCtx->GetState() == asEXECUTION_SUSPENDED) {
        return false;
    }
    PushContextState();
    if (m_pCtx->Prepare(func) < 0) {
        PopContextState();
        return false;
    }
    return true;
}

bool zadScriptManagerLocal::PrepareFunctionByDecl(const char* decl)
{
    if (m_pModule == nullptr) {
        return false;
    }
    // An unknown declaration gives a null function, which PrepareFunction answers with false.
    return PrepareFunction(m_pModule->GetFunctionByDecl(decl));
}

// Runs what has been prepared on the main context under a time budget and returns the engine's
// result. It neither pushes nor pops state; that is up to the caller. The name in what is used for
// the time-out warning alone.
int32 zadScriptManagerLocal::ExecuteMain(const char* what)
{
    StartBudget(m_mainBudget, m_bRunningMain ? m_fMainBudget : m_fCallBudget);
    m_pCtx->SetLineCallback(asFUNCTION(LineCallback), &m_mainBudget, asCALL_CDECL);
    // Cleared before the run, so that text found afterwards comes from this run and not from an
    // earlier exception.
    m_exceptionText.Clear();
    const int32 result = m_pCtx->Execute();
    m_pCtx->ClearLineCallback();
    if (result == asEXECUTION_ABORTED && m_mainBudget.m_bExpired) {
        zadPlatform::cApp->Warning("Script function %s ran longer than its time budget and was stopped\n", what);
    }
    return result;
}

bool zadScriptManagerLocal::Execute()
{
    const asIScriptFunction* func = m_pCtx->GetFunction();
    const int32 result = ExecuteMain(func != nullptr ? func->GetDeclaration() : "");
    // Popped before the exception is reported; m_exceptionText is the manager's own copy and
    // survives the pop.
    PopContextState();
    if (result == asEXECUTION_EXCEPTION) {
        const zadStr text = m_exceptionText.IsEmpty() ? zadStr(m_pCtx->GetExceptionString()) : m_exceptionText;
        if (m_bRunningMain) {
            zadPlatform::cApp->Error("%s", text.c_str());
        }
        zadPlatform::cApp->Warning("%s\n", text.c_str());
        return false;
    }
    // False is kept for exceptions: a call stopped by its time budget has been warned about in
    // ExecuteMain and still returns true here.
    return true;
}

// Prepares, runs and pops in one go. A missing module, an unknown function or a suspended context
// makes it return without a word; an exception is a warning and does not reach the caller.
void zadScriptManagerLocal::CallFunction(const char* decl)
{
    if (m_pModule == nullptr || decl == nullptr) {
        return;
    }
    asIScriptFunction* func = m_pModule->GetFunctionByDecl(decl);
    if (func == nullptr || m_pCtx->GetState() == asEXECUTION_SUSPENDED) {
        return;
    }
    PushContextState();
    if (m_pCtx->Prepare(func) >= 0) {
        const int32 result = ExecuteMain(func->GetDeclaration());
        if (result == asEXECUTION_EXCEPTION) {
            const zadStr text = m_exceptionText.IsEmpty() ? zadStr(m_pCtx->GetExceptionString()) : m_exceptionText;
            zadPlatform::cApp->Warning("%s\n", text.c_str());
        }
    }
    PopContextState();
    UpdateGCFigures();
}

void zadScriptManagerLocal::CallFunctionInFile(const char* file, const char* decl)
{
    if (m_pEngine == nullptr || file == nullptr || decl == nullptr) {
        return;
    }
    // Only a file below the base path runs: no absolute path and no way up out of it.
    if (!ScriptPathIsSafe(file)) {
        zadPlatform::cApp->Warning("callfile: \"%s\" is not a relative path below the base path\n", file);
        return;
    }
    char* buffer = nullptr;
    const int64 length = zadPlatform::cFile->ReadFileAlloc(MakeBasePath(file).c_str(), &buffer);
    // The buffer belongs to this function from here on, so each way out below has to free it. A
    // missing file and an empty one get the same answer.
    if (length <= 0 || buffer == nullptr) {
        std::free(buffer);
        zadPlatform::cApp->Warning("No file named %s\n", file);
        return;
    }
    const zadStr moduleName = ScriptSectionName(file);
    asIScriptModule* module = m_pEngine->GetModule(moduleName.c_str(), asGM_CREATE_IF_NOT_EXISTS);
    // A module that already has functions is run as it stands. A run that finishes discards its
    // module at the end, so the next callfile builds from the file as it is then.
    if (module->GetFunctionCount() == 0) {
        if (!AddScriptSection(module, "externalSection", buffer, size_t(length)) || !BuildModule(module)) {
            zadPlatform::cApp->Warning("%s did not build:\n%s", file, m_compileMessages.c_str());
            module->Discard();
            std::free(buffer);
            return;
        }
    }
    std::free(buffer);
    asIScriptFunction* func = module->GetFunctionByDecl(decl);
    if (func == nullptr) {
        zadPlatform::cApp->Warning("No function declared as %s\n", decl);
        return;
    }
    // Unlike CallFunction this does not push the state of a running script: it wants the main
    // context idle and gives up otherwise.
    if (m_pCtx->GetState() == asEXECUTION_ACTIVE || m_pCtx->GetState() == asEXECUTION_SUSPENDED ||
        m_pCtx->Prepare(func) < 0) {
        zadPlatform::cApp->Warning("Execution of %s did not finish\n", decl);
        return;
    }
    const int32 result = ExecuteMain(decl);
    if (result == asEXECUTION_EXCEPTION) {
        const zadStr text = m_exceptionText.IsEmpty() ? zadStr(m_pCtx->GetExceptionString()) : m_exceptionText;
        zadPlatform::cApp->Warning("%s\n", text.c_str());
    }
    if (result != asEXECUTION_FINISHED) {
        zadPlatform::cApp->Warning("Execution of %s did not finish\n", decl);
    } else {
        // The context lets go of the function before the module that owns it is discarded.
        m_pCtx->Unprepare();
        module->Discard();
    }
    UpdateGCFigures();
}

// The method is called on the native object itself (asCALL_THISCALL). Before Init and after
// Shutdown there is no engine and the answer is asERROR.
int32 zadScriptManagerLocal::RegisterObjectMethod(const char* type, const char* decl, const asSFuncPtr& method)
{
    if (m_pEngine == nullptr) {
        return asERROR;
    }
    return m_pEngine->RegisterObjectMethod(type, decl, method, asCALL_THISCALL);
}

// ---------------------------------------------------------------------------------------------
// Collector figures

void zadScriptManagerLocal::UpdateGCFigures()
{
    if (m_pEngine == nullptr) {
        return;
    }
    asUINT figures[5] = {};
    m_pEngine->GetGCStatistics(&figures[0], &figures[1], &figures[2], &figures[3], &figures[4]);
    for (int32 i = 0; i < 5; ++i) {
        m_gcFigures[i].store(figures[i], std::memory_order_relaxed);
    }
}

void zadScriptManagerLocal::GetGCFigures(uint32 out[5]) const
{
    for (int32 i = 0; i < 5; ++i) {
        out[i] = m_gcFigures[i].load(std::memory_order_relaxed);
    }
}

void zadScriptManagerLocal::PrintGCStatistics()
{
    if (!m_bShowGCStats.load()) {
        return;
    }
    uint32 figures[5];
    GetGCFigures(figures);
    // The labels follow the order in which GetGCStatistics fills its five arguments; the two have
    // to be changed together.
    static const char* const kLabels[5] = {
        "CurrentSize:", "Total Destroyed:", "Total Detected:", "New Objects:", "Total New Destroyed:"};
    for (int32 i = 0; i < 5; ++i) {
        Render_PrintDebugText(kLabels[i], ": %i", int32(figures[i]));
    }
    Render_PrintDebugBlankLine();
}

// ---------------------------------------------------------------------------------------------
// Script files and directives

bool zadScriptManagerLocal::ProcessScript(const char* file, asIScriptModule* module, bool outsideInput)
{
    zadScopedParser parser;
    if (parser.Get() == nullptr) {
        return false;
    }
    parser->SetThrowErrors(outsideInput);
    zadLexer* lexer = nullptr;
    if (outsideInput) {
        zadStr diagnostics;
        lexer = parser->OpenPreprocessed(file, nullptr, &diagnostics);
        if (lexer == nullptr) {
            // Diagnostics tell a file that failed in preprocessing, which is thrown, from one that
            // did not open for another reason, which is plain false.
            if (!diagnostics.IsEmpty()) {
                throw zadException(diagnostics.c_str());
            }
            return false;
        }
    } else {
        lexer = parser->OpenPreprocessed(file, nullptr);
        if (lexer == nullptr) {
            return false;
        }
    }
    // White space, line breaks and quote marks have to arrive as tokens: tokens are emitted as
    // they are read, so the text keeps its layout, and a lone quote starts the copying of a
    // literal below.
    lexer->m_iFlags |= zadLexer::kFlagTypelessSymbols | zadLexer::kFlagWhitespace | zadLexer::kFlagQuoteAsSymbol |
                       zadLexer::kFlagLineFeeds;
    zadStr text;
    bool hasContent = false;
    // Adds to two texts: text becomes the section of this module, m_scriptText is what
    // WriteScriptOut dumps.
    auto emit = [&](const char* piece) {
        text += piece;
        m_scriptText += piece;
    };
    while (lexer->ReadToken()) {
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenDollar) {
            lexer->NextToken();
            if (lexer->Matches("script")) {
                lexer->NextToken();
                if (lexer->GetTokenType() != zadLexer::kTokenNumber) {
                    parser->Error("%s is not a number", lexer->GetToken());
                }
                // Kept for a later $restart. "$script 5" becomes "void mapscript_5_root(zActor
                // @instigator)", and the body that follows in the file is emitted as it stands.
                m_nMapScript = std::atoi(lexer->GetToken());
                emit(zadStr::Format("void mapscript_%i_root(zActor @instigator)", m_nMapScript));
            } else if (lexer->Matches("restart")) {
                lexer->NextToken();
                if (lexer->GetTokenType() != zadLexer::kTokenSemicolon) {
                    parser->Error("Expected %s, but found: %s (%i : %i)", "a semicolon", lexer->GetToken(),
                                  lexer->GetTokenType(), zadLexer::kTokenSemicolon);
                }
                // Inside script 5, "$restart;" becomes
                // Game.CallDelayedMapScript("mapscript_5_root", instigator, 0); with the semicolon
                // that was just read written again at the end. It uses the parameter name that
                // $script emits, so it compiles where instigator is in scope. The restart is
                // queued as a new call and the current one runs on.
                emit("Game.CallDelayedMapScript(");
                emit(zadStr::Format("\"mapscript_%i_root\", instigator, 0);", m_nMapScript));
            } else {
                parser->Error("zadScriptManagerLocal::ProcessScript: unknown script directive: %s\n",
                              lexer->GetToken());
            }
            continue;
        }
        const char* token = lexer->GetToken();
        emit(token);
        if (type == zadLexer::kTokenQuote || (token[0] == '\'' && token[1] == '\0')) {
            // A string literal is text: a '$' inside it is no directive.
            zadStr literal;
            ScriptCopyStringLiteral(lexer, token[0], literal);
            emit(literal.c_str());
            hasContent = true;
            continue;
        }
        // A string literal or a token of this range counts as content; white space alone does not,
        // and such a file adds no section. The test depends on the order of the lexer's token
        // constants.
        if (type >= zadLexer::kTokenNumber && type <= zadLexer::kTokenLessEqual) {
            hasContent = true;
        }
    }
    if (!hasContent) {
        return false;
    }
    if (module != nullptr) {
        const zadStr section = ScriptSectionName(file);
        if (!AddScriptSection(module, section.c_str(), text.c_str(), size_t(text.Length()))) {
            if (outsideInput) {
                throw zadException("a name is too long");
            }
            zadPlatform::cApp->Error("%s: a name is %i characters or longer\n", file, kMaxNameLength);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Level scripts

void zadScriptManagerLocal::WriteScriptOut() const
{
    const zadStr path = MakeBasePath("scriptout.txt");
    if (zadPlatform::cFile->WriteWholeFile(path.c_str(), m_scriptText.c_str(), uint64(m_scriptText.Length()))) {
        return;
    }
    // The base path may not be writable: the per-user folder then.
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    const zadStr userPath = JoinPath(folder.c_str(), "scriptout.txt");
    if (zadPlatform::cFile->WriteWholeFile(userPath.c_str(), m_scriptText.c_str(), uint64(m_scriptText.Length()))) {
        return;
    }
    zadPlatform::cApp->Warning("Could not write scriptout.txt\n");
}

// Reads, expands and builds the script of a level. On failure m_pLevelModule is left null, which
// the map script functions below test before they do anything, so the level runs on without
// scripts.
bool zadScriptManagerLocal::LoadLevelScript(const char* path)
{
    if (m_pEngine == nullptr || path == nullptr || path[0] == '\0' || !zad::cPakFile->FileExists(path)) {
        return false;
    }
    m_scriptText.Clear();
    // Numbering starts afresh, so a $restart cannot pick up a number from the previous level's
    // script.
    m_nMapScript = 0;
    // This replaces a module of the same name but leaves the list of pending calls alone; emptying
    // that is the work of UnloadLevelScript.
    m_pLevelModule = m_pEngine->GetModule("levelScript", asGM_ALWAYS_CREATE);
    try {
        ProcessScript(path, m_pLevelModule, true);
    } catch (const zadException& error) {
        zadPlatform::cApp->Warning("The level script %s was not loaded: %s\n", path, error.GetMessage());
        m_pLevelModule->Discard();
        m_pLevelModule = nullptr;
        return false;
    }
    if (g_dumpmapscripts.GetBool() && !m_scriptText.IsEmpty()) {
        WriteScriptOut();
    }
    if (!BuildModule(m_pLevelModule)) {
        zadPlatform::cApp->Warning("The level script %s did not build; the level runs without it:\n%s", path,
                                   m_compileMessages.c_str());
        m_pLevelModule->Discard();
        m_pLevelModule = nullptr;
        return false;
    }
    return true;
}

// Puts a call at the head of the list without running it. A delay of 0 means the next tick that
// reaches it, unless the caller invokes it itself.
void zadScriptManagerLocal::QueueMapScriptCall(const char* function, zadScriptActor* instigator, float delay)
{
    if (m_pLevelModule == nullptr || function == nullptr) {
        return;
    }
    zadMapScriptCall* call = new zadMapScriptCall();
    call->functionName = function;
    call->instigator = instigator;
    if (instigator != nullptr) {
        // The list holds its own reference, given back in RemoveMapScriptCall, so the caller may
        // release its own right after this returns.
        ScriptGame_AddRefActor(instigator);
    }
    call->delay = ScriptSaneDelay(delay, function);
    // A context per call lets one map script sleep in delay() while others run. Without one the
    // call is still listed, and InvokeMapScriptCall marks it finished.
    call->context = m_pEngine->RequestContext();
    if (call->context != nullptr) {
        // Leads from the running context back to its call, which is how DelayCurrentScript knows
        // whose delay to set.
        call->context->SetUserData(call, 0);
    }
    // New calls go in front. RunMapScript relies on this to find the call it has just queued, and
    // a tick in progress, which walks away from the head, does not meet calls queued during it.
    call->next = m_pFirstCall;
    if (m_pFirstCall != nullptr) {
        m_pFirstCall->prev = call;
    }
    m_pFirstCall = call;
}

void zadScriptManagerLocal::CallDelayedMapScript(const char* function, zadActor* instigator, float delay)
{
    if (m_pLevelModule == nullptr) {
        return;
    }
    // The new object starts with one reference, the queue makes it two and the release below
    // brings it back to one. If the queue refuses the call, that release deletes the object.
    zadScriptActor* ref = ScriptGame_NewActor(instigator);
    QueueMapScriptCall(function, ref, delay);
    if (ref != nullptr) {
        ScriptGame_ReleaseActor(ref);
    }
}

void zadScriptManagerLocal::RunMapScript(int32 number, zadActor* instigator)
{
    if (m_pLevelModule == nullptr) {
        return;
    }
    CallDelayedMapScript(zadStr::Format("mapscript_%i_root", number), instigator, 0.0f);
    // The head is the call queued on the line above. It runs right here until it ends or delays;
    // its entry stays in the list until a later tick removes it.
    InvokeMapScriptCall(m_pFirstCall);
}

void zadScriptManagerLocal::DelayMapScript(int32 number, zadActor* instigator, float delay)
{
    if (m_pLevelModule == nullptr) {
        return;
    }
    CallDelayedMapScript(zadStr::Format("mapscript_%i_root", number), instigator, delay);
    if (number == 0) {
        InvokeMapScriptCall(m_pFirstCall);
    }
}

void zadScriptManagerLocal::CancelMapScript(int32 number)
{
    // The closing underscore keeps numbers apart: "mapscript_1_" is found in "mapscript_1_root"
    // but not in "mapscript_12_root".
    const zadStr pattern = zadStr::Format("mapscript_%i_", number);
    for (zadMapScriptCall* call = m_pFirstCall; call != nullptr; call = call->next) {
        if (call->functionName.Contains(pattern)) {
            // Marked instead of removed, because the cancelling script may be the one running.
            // Such a script goes on until it ends or delays, and the next tick removes it without
            // resuming it.
            call->finished = true;
        }
    }
}

void zadScriptManagerLocal::TickDelayedMapScripts()
{
    if (m_pLevelModule == nullptr) {
        return;
    }
    zadMapScriptCall* call = m_pFirstCall;
    while (call != nullptr) {
        // Read before the call is handled, since RemoveMapScriptCall deletes it.
        zadMapScriptCall* next = call->next;
        if (call->finished) {
            RemoveMapScriptCall(call);
        } else {
            // The tick's length is taken off before the test, so a delay of 0 is due at once and a
            // longer one after as many ticks as it takes to reach 0 or less.
            call->delay -= kGameDeltaTime;
            if (call->delay <= 0.0f) {
                InvokeMapScriptCall(call);
            }
        }
        call = next;
    }
    UpdateGCFigures();
}

void zadScriptManagerLocal::UnloadLevelScript()
{
    if (m_pLevelModule == nullptr) {
        return;
    }
    // Each removal moves m_pFirstCall on to the next entry. The calls go before the module, as
    // their contexts may still be in the middle of its functions.
    while (m_pFirstCall != nullptr) {
        RemoveMapScriptCall(m_pFirstCall);
    }
    m_pLevelModule->Discard();
    m_pLevelModule = nullptr;
}

// Counts list entries, so finished or cancelled calls are included until a tick removes them.
int32 zadScriptManagerLocal::GetPendingCallCount() const
{
    int32 n = 0;
    for (const zadMapScriptCall* call = m_pFirstCall; call != nullptr; call = call->next) {
        ++n;
    }
    return n;
}

// Starts a call, or continues it if its context was suspended by delay(). It does not delete the
// call: whatever goes wrong sets finished, and TickDelayedMapScripts or UnloadLevelScript removes
// it.
void zadScriptManagerLocal::InvokeMapScriptCall(zadMapScriptCall* call)
{
    if (call == nullptr) {
        zadPlatform::cApp->Warning("Tried to invoke null map script\n");
        return;
    }
    if (call->context == nullptr) {
        call->finished = true;
        return;
    }
    asIScriptContext* ctx = call->context;
    if (ctx->GetState() == asEXECUTION_SUSPENDED) {
        ResumeMapScriptCall(call);
        return;
    }
    // The context is active when the script that runs in it has led back to its own call; its
    // state is pushed so that the context can be prepared again, and popped at the end.
    const bool pushed = ctx->GetState() == asEXECUTION_ACTIVE && ctx->PushState() >= 0;
    // For script 5 this gives "void mapscript_5_root(zActor@)", the signature that ProcessScript
    // emits. Other functions queued by name need the same single parameter.
    const zadStr decl = zadStr("void ") + call->functionName + "(zActor@)";
    asIScriptFunction* func = m_pLevelModule != nullptr ? m_pLevelModule->GetFunctionByDecl(decl.c_str()) : nullptr;
    if (func == nullptr || ctx->Prepare(func) < 0) {
        call->finished = true;
    } else {
        // The engine adds a reference for the handle argument, so the call keeps its own. A null
        // instigator arrives in the script as a null handle.
        ctx->SetArgObject(0, call->instigator);
        ResumeMapScriptCall(call);
    }
    if (pushed) {
        ctx->PopState();
    }
}

// Runs the context until it ends, fails or suspends. A suspended call alone stays unfinished, with
// the delay set by DelayCurrentScript telling the tick when to come back.
void zadScriptManagerLocal::ResumeMapScriptCall(zadMapScriptCall* call)
{
    asIScriptContext* ctx = call->context;
    // The budget starts anew at each resume, so the time spent sleeping and the work done before a
    // delay() do not count against it.
    StartBudget(call->budget, m_fCallBudget);
    ctx->SetLineCallback(asFUNCTION(LineCallback), &call->budget, asCALL_CDECL);
    const int32 result = ctx->Execute();
    if (result == asEXECUTION_FINISHED) {
        call->finished = true;
    } else if (result == asEXECUTION_EXCEPTION) {
        int32 column = 0;
        const char* section = nullptr;
        const int32 line = ctx->GetExceptionLineNumber(&column, &section);
        zadPlatform::cApp->Warning("%s (%s, %i, %i): %s\n", call->functionName.c_str(),
                                   section != nullptr ? section : "", line, column,
                                   ctx->GetExceptionString() != nullptr ? ctx->GetExceptionString() : "");
        call->finished = true;
    } else if (result == asEXECUTION_ABORTED) {
        // The other aborts end the call without a message.
        if (call->budget.m_bExpired) {
            zadPlatform::cApp->Warning("Script function %s ran longer than its time budget and was stopped\n",
                                       call->functionName.c_str());
        }
        call->finished = true;
    } else if (result != asEXECUTION_SUSPENDED) {
        call->finished = true;
    }
}

// Unlinks and deletes a call, whatever its state. The caller must not use the pointer afterwards,
// and must have read next beforehand if it is walking the list.
void zadScriptManagerLocal::RemoveMapScriptCall(zadMapScriptCall* call)
{
    if (call->context != nullptr) {
        // AngelScript does not unprepare a suspended context, so it is aborted before it goes back
        // to the engine.
        if (call->context->GetState() == asEXECUTION_SUSPENDED) {
            call->context->Abort();
        }
        // Line callback and user data both point into the call deleted below, and the engine may
        // hand this context out again, so they are cleared first.
        call->context->ClearLineCallback();
        call->context->SetUserData(nullptr, 0);
        m_pEngine->ReturnContext(call->context);
        call->context = nullptr;
    }
    // A call without prev is the head of the list, so the head itself has to move on.
    if (call->prev != nullptr) {
        call->prev->next = call->next;
    } else {
        m_pFirstCall = call->next;
    }
    if (call->next != nullptr) {
        call->next->prev = call->prev;
    }
    if (call->instigator != nullptr) {
        ScriptGame_ReleaseActor(call->instigator);
    }
    delete call;
}

void zadScriptManagerLocal::DelayCurrentScript(float seconds)
{
    asIScriptContext* ctx = asGetActiveContext();
    // Outside a script there is nothing to suspend, and nothing would resume the main context, so
    // delay() has no effect in core and console functions.
    if (ctx == nullptr || ctx == m_pCtx) {
        return;
    }
    zadMapScriptCall* call = static_cast<zadMapScriptCall*>(ctx->GetUserData(0));
    if (call == nullptr) {
        return;
    }
    // This is a request: the script stops after the native function has returned, so the delay set
    // below is in place before Execute reports the suspension.
    ctx->Suspend();
    call->delay = ScriptSaneDelay(seconds, call->functionName.c_str());
}

void zadScriptManagerLocal::Puke(int32 argc, const char* const* argv)
{
    if (zadGame::cLocal->GameState() != GS_LEVEL) {
        return;
    }
    // The count includes the command word, so "puke 5" has two arguments and runs mapscript_5_root
    // without an instigator.
    if (argc != 2) {
        zadPlatform::cApp->Print("puke <script number>\n");
        return;
    }
    if (m_pLevelModule == nullptr) {
        return;
    }
    // atoi gives 0 for text that does not begin with a number, so such an argument asks for script
    // 0.
    RunMapScript(std::atoi(argv[1]), nullptr);
}
