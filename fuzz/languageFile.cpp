// Language files as the game reads them: a loose file under a temporary base directory, through
// zadParser::OpenPreprocessed (mcpp included) and the localisation reader. The reader ends, a
// malformed entry is a warning (never the end of the process), and every identifier it keeps
// names a text of the list or nothing.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp);
// AddressSanitizer's strict memcmp check is turned off for this target.
#include "core/cvar.h"
#include "game/menu/localization.h"
#include "targetSetup.h"

#include <string>
#include <sys/stat.h>

extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    static bool sReady = false;
    static zadTranslationLocal* sLocal = nullptr;
    if (!sReady) {
        sReady = true;
        fuzzSetup::QuietParsing();
        const std::string& base = fuzzSetup::MountTemporaryBase();
        developer.Set("1");
        std::string dir = base + "/localization";
        mkdir(dir.c_str(), 0700);
        sLocal = new zadTranslationLocal();
        g_language.Set("0");
    }
    fuzzSetup::QuietParsing();
    fuzzSetup::WriteLoose("localization/fuzz.txt", data, size);
    sLocal->LoadLanguage(0, "localization/fuzz.txt");
    // Every text is reachable by number; a look-up never answers past the list.
    const uint32 count = sLocal->StringCount(0);
    for (uint32 i = 0; i < count; ++i) {
        if (sLocal->GetString(int32(i)) == nullptr) {
            __builtin_trap();
        }
    }
    if (sLocal->GetString(int32(count)) != nullptr || sLocal->TranslateKey("$str_") == nullptr) {
        __builtin_trap();
    }
    return 0;
}
