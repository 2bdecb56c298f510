// Process entry of the game executable: starts the online services and hands the arguments to
// the platform application, whose Main runs the engine's start-up and the main loop. The whole
// run is guarded: a fault writes CRASHLOG.TXT and ends the run with a message.
#include "framework/types.h"
#include "platform/crash.h"
#include "platform/platformApp.h"
#include "social/socialManager.h"
#include "social/socialPlatform.h"
#include "tools/toolCommands.h"

#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#define ZAD_MAIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAD_MAIN_ASAN 1
#endif
#endif
#if defined(ZAD_MAIN_ASAN)
// mcpp's macro look-up compares a name with memcmp over the length of the longer name: it reads
// within its own heap block and changes no result, but AddressSanitizer's strict memcmp check
// reports it for long identifiers (the language files have many). Sanitizer builds only.
extern "C" const char* __asan_default_options()
{
    return "strict_memcmp=0";
}
#endif

namespace {
struct MainArguments {
    int argc;
    char** argv;
};

int32 RunMain(void* data)
{
    MainArguments* args = static_cast<MainArguments*>(data);
    try {
        // The result does not matter: the game runs without the online services.
        SocialPlatform_Install();
        (void)zad::cSocial->Init(args->argv);
        zadPlatform::cApp->Main(args->argc, args->argv);
    } catch (const std::exception& e) {
        const char* what = e.what();
        zadPlatform::cApp->Error("Caught standard C++ exception in main: %s\n", what ? what : "");
    } catch (...) {
        zadPlatform::cApp->Error("Unknown exception caught in main\n");
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Tools_RegisterCommands();
    Crash_Install();
    MainArguments args{argc, argv};
    int32 result = 0;
    if (!Crash_RunGuarded(&RunMain, &args, result)) {
        // The crash filter has written the crash log.
        zadPlatform::cApp->Error("%s", kCrashMainMessage);
    }
    return 0;
}
