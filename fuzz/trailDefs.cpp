// Trail definition files as the game reads them: a loose file under a temporary base directory,
// through zadParser::OpenPreprocessed (mcpp included, its diagnostics taken as text) and the
// trail reader. The reader ends, every error comes back as a message (never the end of the
// process), and the profile it accepts stays within its cap of 64 lines.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp);
// AddressSanitizer's strict memcmp check is turned off for this target.
#include "core/parser.h"
#include "framework/exception.h"
#include "game/trails/trail.h"
#include "targetSetup.h"

#include <string>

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
    if (!sReady) {
        sReady = true;
        fuzzSetup::QuietParsing();
        fuzzSetup::MakeLooseFolder("trails");
    }
    fuzzSetup::ReadPreprocessedLoose("trails/fuzz.trail", data, size, [](zadLexer* lexer) {
        zadTrailDef def;
        def.name = "trails/fuzz.trail";
        zadStr error;
        const bool ok = TrailDef_Read(def, lexer, error);
        if (ok != def.loaded || (!ok && error.IsEmpty())) {
            __builtin_trap();
        }
        if (def.edges.Length() > uint32(kTrailMaxProfileLines)) {
            __builtin_trap();
        }
    });
    return 0;
}
