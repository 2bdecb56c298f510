// Definition text through zadParser::OpenPreprocessed: the guard in front of mcpp, mcpp itself
// and the lexer over its output. The input is a loose file under a temporary base directory
// (with `developer` on, the package file system reads loose files first), next to a header it
// may include; nothing outside that directory is read or written. A preprocessing diagnostic
// or a refused file is a fatal error in the game; here the application throws instead, so the
// target goes on.
//
// mcpp's macro lookup compares a name with memcmp over the length of the longer name; it reads
// within its own heap block and changes no result, but AddressSanitizer's strict memcmp check
// reports it. The check is turned off for this target (strict_memcmp=0 below).
#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "platform/platformApp.h"
#include "targetSetup.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}

namespace {

class ThrowingApp : public zadPlatformApp {
public:
    void Print(const char*, ...) override {}
    void Warning(const char*, ...) override {}
    void VWarning(const char*, va_list) override {}
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    [[noreturn]] void Error(const char*, ...) override { throw zadException("fatal"); }
};
ThrowingApp sApp;

std::string sBase;

void Setup()
{
    if (!sBase.empty()) {
        return;
    }
    zadPlatform::cApp = &sApp;
    fuzzSetup::ParseOnGameThread();
    sBase = fuzzSetup::MountTemporaryBase();
    developer.Set("1");
    mkdir((sBase + "/defs").c_str(), 0700);
    static const char kHeader[] =
        "#ifndef COMMON\n#define COMMON\n#define HEALTH 100\n#define PAIR(a, b) a b\n#endif\n";
    fuzzSetup::WriteLoose("defs/common.h", reinterpret_cast<const uint8_t*>(kHeader), sizeof(kHeader) - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 18)) {
        return 0;
    }
    Setup();
    fuzzSetup::WriteLoose("defs/fuzz.txt", data, size);
    zadParser* parser = zadParser::Alloc();
    try {
        if (zadLexer* lexer = parser->OpenPreprocessed("defs/fuzz.txt", "EXTRA")) {
            int32 tokens = 0;
            while (lexer->ReadToken() && ++tokens < 1000000) {
                // Where the token came from, as a message would name it.
                const char* file = nullptr;
                int32 line = 0;
                lexer->GetSourcePosition(lexer->GetLine(), file, line);
                if (!file) {
                    __builtin_trap();
                }
            }
        }
    } catch (const zadException&) {
    }
    zadParser::Free(parser);
    return 0;
}
