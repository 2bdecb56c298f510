// A level script through the script manager's LoadLevelScript: the preprocessor, the directives
// "$script" and "$restart" (ProcessScript), the optional dump and the module build, on a real
// script engine started once per process. The input is a loose file under a temporary base
// directory (developer on: loose files are read first); nothing outside it is read or written.
// A level script that does not load or build is a warning; a fatal error would be a fault, so
// the application traps on one.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp):
// AddressSanitizer's strict memcmp check is off for this target.
#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "script/scriptManagerLocal.h"
#include "targetSetup.h"

#include <angelscript.h>

#include <cstdarg>
#include <sys/stat.h>

extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace {

class ScriptLevelApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    [[noreturn]] void Error(const char*, ...) override { __builtin_trap(); }
};
ScriptLevelApp sScriptLevelApp;

void ScriptLevelSetup()
{
    static bool sReady = false;
    if (sReady) {
        return;
    }
    sReady = true;
    zadPlatform::cApp = &sScriptLevelApp;
    fuzzSetup::ParseOnGameThread();
    const std::string& base = fuzzSetup::MountTemporaryBase();
    developer.Set("1");
    mkdir((base + "/scripts").c_str(), 0700);
    mkdir((base + "/levels").c_str(), 0700);
    mkdir((base + "/levels/fuzz").c_str(), 0700);
    static const char kCore[] = "void main(void) {}\n";
    fuzzSetup::WriteLoose("scripts/main.txt", reinterpret_cast<const uint8_t*>(kCore), sizeof(kCore) - 1);
    static const char kHeader[] = "#define GREETING \"hello\"\n";
    fuzzSetup::WriteLoose("levels/fuzz/common.h", reinterpret_cast<const uint8_t*>(kHeader), sizeof(kHeader) - 1);
    ScriptManager_GetLocal().Init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    ScriptLevelSetup();
    fuzzSetup::WriteLoose("levels/fuzz/fuzz.script", data, size);
    zadScriptManagerLocal& manager = ScriptManager_GetLocal();
    manager.LoadLevelScript("levels/fuzz/fuzz.script");
    manager.UnloadLevelScript();
    return 0;
}
