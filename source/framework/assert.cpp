// The failed-assertion entry and the default handler. The handler is constant-initialised, so
// assertions work from the first static initialiser on.
#include "framework/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
constinit std::atomic<zadAssertHandler> sHandler{nullptr};
} // namespace

zadAssertHandler Assert_SetHandler(zadAssertHandler handler)
{
    return sHandler.exchange(handler);
}

void Assert_DefaultHandler(const char* condition, const char* file, int32 line)
{
    std::fprintf(stderr, "Assertion failed.\n\nCondition: %s\nFile: %s\nLine: %d\n", condition ? condition : "",
                 file ? file : "", static_cast<int>(line));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kAssertExitCode);
}

void AssertionFailed(const char* condition, const char* file, int32 line)
{
    zadAssertHandler handler = sHandler.load();
    if (handler) {
        handler(condition, file, line);
    } else {
        Assert_DefaultHandler(condition, file, line);
    }
}
