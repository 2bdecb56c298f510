// Arbitrary text as a script module: the script engine's compiler over every registered engine
// type and function (a real engine, started once per process). Nothing is run. A compile error
// is collected as a message; a fatal error would be a fault, so the application traps on one.
#include "scriptTarget.h"

#include <angelscript.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    zadScriptManagerLocal& manager = fuzzScript::Start();
    asIScriptModule* module = manager.GetEngine()->GetModule("fuzz", asGM_ALWAYS_CREATE);
    // As the manager adds a script file's text (terminated, checked) and builds it.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (manager.AddScriptSection(module, "fuzz", text.c_str(), text.size())) {
        manager.BuildModule(module);
    }
    module->Discard();
    return 0;
}
