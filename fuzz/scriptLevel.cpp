// A level script through the script manager's LoadLevelScript: the preprocessor, the directives
// "$script" and "$restart" (ProcessScript), the optional dump and the module build, on a real
// script engine started once per process. The input is a loose file under a temporary base
// directory (developer on: loose files are read first); nothing outside it is read or written.
// A level script that does not load or build is a warning; a fatal error would be a fault, so
// the application traps on one.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp):
// AddressSanitizer's strict memcmp check is off for this target.
#include "scriptTarget.h"

extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    zadScriptManagerLocal& manager = fuzzScript::Start({{"levels/fuzz/common.h", "#define GREETING \"hello\"\n"}});
    fuzzSetup::WriteLoose("levels/fuzz/fuzz.script", data, size);
    manager.LoadLevelScript("levels/fuzz/fuzz.script");
    manager.UnloadLevelScript();
    return 0;
}
