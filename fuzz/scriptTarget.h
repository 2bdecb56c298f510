// The set-up the script fuzz targets share: an application that prints nothing and traps on a
// fatal error (a script fault must never end the game), game-thread parsing, a temporary base
// directory with developer on (loose files are read first), a minimal core script and the real
// script manager started once per process. Extra files go under the base before the start.
#pragma once

#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "script/scriptManagerLocal.h"
#include "targetSetup.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace fuzzScript {

class TrappingApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    [[noreturn]] void Error(const char*, ...) override { __builtin_trap(); }
};

// Once per process: the set-up above, with files (path under the base, text) written first;
// their folders are made. Returns the started manager.
inline zadScriptManagerLocal& Start(const std::vector<std::pair<std::string, std::string>>& files = {})
{
    static bool sReady = false;
    if (!sReady) {
        sReady = true;
        static TrappingApp sApp;
        zadPlatform::cApp = &sApp;
        fuzzSetup::ParseOnGameThread();
        const std::string& base = fuzzSetup::MountTemporaryBase();
        developer.Set("1");
        std::vector<std::pair<std::string, std::string>> all = {{"scripts/main.txt", "void main(void) {}\n"}};
        all.insert(all.end(), files.begin(), files.end());
        for (const auto& [path, text] : all) {
            for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                mkdir((base + "/" + path.substr(0, slash)).c_str(), 0700);
            }
            fuzzSetup::WriteLoose(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }
        ScriptManager_GetLocal().Init();
    }
    return ScriptManager_GetLocal();
}

} // namespace fuzzScript
