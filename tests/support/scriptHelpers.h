// Helpers of the script system's tests: an application that records what is printed, throws on
// a fatal error and answers message boxes from a queue; a package file system in memory holding
// the scripts; and a fixture that starts the real script manager on them and evaluates script
// expressions.
#pragma once

#include "core/cvar.h"
#include "framework/exception.h"
#include "framework/kstring.h"
#include "math/quaternion.h"
#include "math/vector.h"
#include "script/scriptBindings.h"
#include "script/scriptManagerLocal.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>

namespace scriptTest {

// Thrown by the application's fatal Error.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// It is a RecordingApp whose queue and paths a test sets beforehand, and whose records it checks
// after the script has run.
class ScriptApp : public RecordingApp {
public:
    ScriptApp() { m_warningPrefix = "warning: "; }
    // The colour is dropped, so a test can check the text but not the colour it was printed in.
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
    // Throwing is what keeps the no-return promise. The text is stored in errors first, so it can
    // still be checked when something between here and the test catches the exception. Text beyond
    // 8191 characters is cut.
    ZAD_NORETURN void Error(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buffer[8192];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        errors.push_back(buffer);
        throw FatalError(buffer);
    }
    // Title "Quit" with message "Sure?" is kept as "Quit|Sure?". Answers are used in the order
    // they were queued, and -1 is returned once none is left.
    int32 ShowMessageBox(const zadPlatformMessageBox& box) override
    {
        boxes.push_back(std::string(box.title) + "|" + box.message);
        if (answers.empty()) {
            return -1;
        }
        const int32 answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Shutdown() override { ++shutdowns; }
    zadStr& GetPrefPath(zadStr& out, const char*, const char*) override
    {
        out = prefPath.c_str();
        return out;
    }

    std::vector<std::string> errors;
    std::vector<std::string> boxes;
    std::deque<int32> answers;
    int shutdowns = 0;
    std::string prefPath = "/nonexistent";
};

// Does not own the application, which must outlive this object. Nested ones have to end in reverse
// order, or a stale pointer is put back.
class ScopedApp {
public:
    explicit ScopedApp(zadPlatformApp* app) : m_saved(zadPlatform::cApp) { zadPlatform::cApp = app; }
    ~ScopedApp() { zadPlatform::cApp = m_saved; }
    ScopedApp(const ScopedApp&) = delete;
    ScopedApp& operator=(const ScopedApp&) = delete;

private:
    zadPlatformApp* m_saved;
};

// The old value is saved before the body sets the new one. It is kept as a copy of the text, since
// Set may change what GetString pointed to.
class ScopedCvarValue {
public:
    ScopedCvarValue(zadCvar& cvar, const char* value) : m_cvar(cvar), m_saved(cvar.GetString()) { m_cvar.Set(value); }
    ~ScopedCvarValue() { m_cvar.Set(m_saved.c_str()); }
    ScopedCvarValue(const ScopedCvarValue&) = delete;
    ScopedCvarValue& operator=(const ScopedCvarValue&) = delete;

private:
    zadCvar& m_cvar;
    std::string m_saved;
};

constexpr const char* kCoreScript = "void main(void) { App.Print(\"core main ran\"); }\n";

// The real script manager started on a core script in a memory package; stopped at the end.
class ScriptFixture : public ::testing::Test {
protected:
    // Only adds the script and leaves Start to the test, which can add files or set cvars before
    // it. CoreScript is called here and not in a constructor, so a derived fixture's override
    // takes effect.
    void SetUp() override { m_pak->Add("scripts/main.txt", CoreScript()); }
    void TearDown() override
    {
        // The context holds a reference to the engine, so it goes before the manager shuts down.
        ReleaseContext();
        if (m_bStarted) {
            manager().Shutdown();
        }
    }
    virtual std::string CoreScript() const { return kCoreScript; }
    zadScriptManagerLocal& manager() { return ScriptManager_GetLocal(); }
    void Start()
    {
        m_bStarted = true; // stopped also when the start-up fails
        manager().Init();
    }

    // Builds "T f() { return <expression>; }" (with helper text before it) in a module of its
    // own and runs it on a context of the test.
    asIScriptContext* Run(const std::string& type, const std::string& expression, const std::string& helpers = "")
    {
        asIScriptEngine* engine = manager().GetEngine();
        // Replaces the module of the previous run, so helpers and globals do not carry over from
        // one expression to the next.
        asIScriptModule* module = engine->GetModule("eval", asGM_ALWAYS_CREATE);
        // Type "int64" and expression "1 + 2" give "int64 f() { return 1 + 2; }" after the
        // helpers.
        const std::string text = helpers + "\n" + type + " f() { return " + expression + "; }\n";
        module->AddScriptSection("eval", text.c_str(), text.size());
        // On this path m_iResult keeps the value of the run before, which is why the Eval methods
        // test the context for null first.
        if (module->Build() < 0) {
            ADD_FAILURE() << "does not build: " << text << "\n" << manager().GetCompileMessages().c_str();
            return nullptr;
        }
        // One context serves all runs. Preparing it again frees the last returned object, so
        // results must be copied out before the next Run.
        if (m_pCtx == nullptr) {
            m_pCtx = engine->CreateContext();
        }
        m_pCtx->Prepare(module->GetFunctionByDecl((type + " f()").c_str()));
        m_iResult = m_pCtx->Execute();
        return m_pCtx;
    }
    float EvalFloat(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("float", e, helpers);
        // The odd number marks a run that did not finish, so a comparison with the expected value
        // fails.
        return ctx != nullptr && m_iResult == asEXECUTION_FINISHED ? ctx->GetReturnFloat() : -12345.0f;
    }
    int64 EvalInt(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("int64", e, helpers);
        // The engine returns the 64 bits unsigned, and the cast brings back the sign.
        return ctx != nullptr && m_iResult == asEXECUTION_FINISHED ? int64(ctx->GetReturnQWord()) : -12345;
    }
    bool EvalBool(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("bool", e, helpers);
        // False also stands for a run that failed.
        return ctx != nullptr && m_iResult == asEXECUTION_FINISHED && ctx->GetReturnByte() != 0;
    }
    std::string EvalStr(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("zStr", e, helpers);
        if (ctx == nullptr || m_iResult != asEXECUTION_FINISHED) {
            return "<not finished>";
        }
        // Copied into a std::string because the context owns the returned object.
        return ScriptStr(ctx->GetReturnObject()).c_str();
    }
    zadVec3 EvalVec(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("zVec3", e, helpers);
        return ctx != nullptr && m_iResult == asEXECUTION_FINISHED
                   ? *static_cast<const zadVec3*>(ctx->GetReturnObject())
                   : zadVec3(-1, -1, -1);
    }
    zadQuat EvalQuat(const std::string& e, const std::string& helpers = "")
    {
        asIScriptContext* ctx = Run("zQuat", e, helpers);
        // Four components of -1 have length 2, so no unit quaternion equals this mark of a failed
        // run.
        return ctx != nullptr && m_iResult == asEXECUTION_FINISHED
                   ? *static_cast<const zadQuat*>(ctx->GetReturnObject())
                   : zadQuat::FromComponents(-1, -1, -1, -1);
    }
    // The exception text of the last run (empty when it finished).
    std::string ExceptionText() const
    {
        // m_iResult starts at 0, which is asEXECUTION_FINISHED, so the context is not touched
        // before the first run.
        return m_iResult == asEXECUTION_EXCEPTION && m_pCtx->GetExceptionString() != nullptr
                   ? m_pCtx->GetExceptionString()
                   : "";
    }
    void ReleaseContext()
    {
        if (m_pCtx != nullptr) {
            m_pCtx->Release();
            m_pCtx = nullptr;
        }
    }

    // Declared before m_scopedApp and so destroyed after it: the global pointer is restored while
    // this object still exists.
    ScriptApp m_app;
    ScopedApp m_scopedApp{&m_app};
    zadTest::ScopedMemoryPak m_pak;
    bool m_bStarted = false;
    asIScriptContext* m_pCtx = nullptr;
    int32 m_iResult = 0;
};

} // namespace scriptTest
