// Arbitrary text as a script module: the script engine's compiler over every registered engine
// type and function (a real engine, started once per process). Nothing is run. A compile error
// is collected as a message; a fatal error would be a fault, so the application traps on one.
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "script/scriptManagerLocal.h"
#include "targetSetup.h"

#include <angelscript.h>

#include <cstdarg>
#include <string>
#include <sys/stat.h>

namespace {

class ScriptBuildApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    [[noreturn]] void Error(const char*, ...) override { __builtin_trap(); }
};
ScriptBuildApp sScriptBuildApp;

void ScriptBuildSetup()
{
    static bool sReady = false;
    if (sReady) {
        return;
    }
    sReady = true;
    zadPlatform::cApp = &sScriptBuildApp;
    fuzzSetup::ParseOnGameThread();
    const std::string& base = fuzzSetup::MountTemporaryBase();
    developer.Set("1");
    mkdir((base + "/scripts").c_str(), 0700);
    static const char kCore[] = "void main(void) {}\n";
    fuzzSetup::WriteLoose("scripts/main.txt", reinterpret_cast<const uint8_t*>(kCore), sizeof(kCore) - 1);
    ScriptManager_GetLocal().Init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    ScriptBuildSetup();
    zadScriptManagerLocal& manager = ScriptManager_GetLocal();
    asIScriptModule* module = manager.GetEngine()->GetModule("fuzz", asGM_ALWAYS_CREATE);
    // As the manager adds a script file's text (terminated, checked) and builds it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (manager.AddScriptSection(module, "fuzz", text.c_str(), text.size())) {
        manager.BuildModule(module);
    }
    module->Discard();
    return 0;
}
