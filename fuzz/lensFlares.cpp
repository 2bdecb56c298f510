// Lens-flare files (".zlf") as the game reads them: a loose file under a temporary base
// directory, through zadParser::OpenPreprocessed (mcpp included, its diagnostics taken as text)
// and the flare reader. The reader ends, every error comes back as a message (never the end of
// the process), and a flare never holds more than 64 elements.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp);
// AddressSanitizer's strict memcmp check is turned off for this target.
#include "core/parser.h"
#include "framework/exception.h"
#include "game/particles/lensFlare.h"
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
        fuzzSetup::MakeLooseFolder("lensflares");
    }
    fuzzSetup::ReadPreprocessedLoose("lensflares/fuzz.zlf", data, size, [](zadLexer* lexer) {
        zadCorvathLensFlare flare;
        zadStr error;
        const bool ok = LensFlare_Read(flare, lexer, error);
        if ((!ok && error.IsEmpty()) || flare.elements.Length() > uint32(kLensFlareMaxElements)) {
            __builtin_trap();
        }
    });
    return 0;
}
