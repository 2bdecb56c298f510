#include "platform/assert.h"

#include "platform/platformApp.h"

#include <cstdio>
#include <cstdlib>

// Until the crash reporter is in place an assertion prints its report and ends the process
// with the fatal-error exit code.
void AssertionFailed(const char* condition, const char* file, int32 line)
{
    std::fprintf(stderr, "Assertion failed.\n\nCondition: %s\nFile: %s\nLine: %d\n",
                 condition ? condition : "", file ? file : "", (int)line);
    std::fflush(stderr);
    std::fflush(stdout);
    std::_Exit(zadPlatformApp::kFatalExitCode);
}
