// Particle effect files as the game reads them: a loose file under a temporary base directory,
// through zadParser::OpenPreprocessed (mcpp included, its diagnostics taken as text) and the
// effect reader. The reader ends, every error comes back as a message (never the end of the
// process), and what it accepts is within the format's limits. A type-id conflict is answered
// "Continue", as in developer mode.
//
// mcpp's macro lookup compares names with memcmp over the longer length (see preprocessed.cpp);
// AddressSanitizer's strict memcmp check is turned off for this target.
#include "core/cvar.h"
#include "core/parser.h"
#include "framework/exception.h"
#include "game/particles/particleDefs.h"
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
        fuzzSetup::MakeLooseFolder("particles");
        developer.Set("1");
        ParticleDefs_SetConflictHandler([](int32, const char*, const char*) { return true; });
    }
    fuzzSetup::ReadPreprocessedLoose("particles/fuzz.particle", data, size, [](zadLexer* lexer) {
        zadParticleEffect effect;
        effect.name = "particles/fuzz.particle";
        zadStr error;
        const bool ok = ParticleDefs_Read(effect, lexer, error);
        if (ok != effect.loaded || (!ok && error.IsEmpty())) {
            __builtin_trap();
        }
        if (effect.GetCount() < 0 || effect.GetCount() > kParticleMaxDefinitions ||
            effect.typeID > kParticleMaxTypeID) {
            __builtin_trap();
        }
        for (int32 i = 0; i < effect.GetCount(); ++i) {
            if (effect.GetDefinition(i, false) == nullptr || effect.GetDefinition(i, true) == nullptr) {
                __builtin_trap();
            }
        }
    });
    if (ParticleDefs_GetEffectNames().Length() > uint32(kParticleMaxTypeID) + 1) {
        __builtin_trap();
    }
    return 0;
}
