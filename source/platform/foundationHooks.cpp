#include "platform/foundationHooks.h"

#include "framework/assert.h"
#include "framework/hooks.h"
#include "framework/kstring.h"
#include "platform/crash.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Set while this thread reports an assertion: a check that fails inside the report ends the
// process instead of reporting again.
thread_local bool tReporting = false;

[[noreturn]] void EndAfterAssertion()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(zadPlatformApp::kFatalExitCode);
}

void Print(const char* text)
{
    zadPlatform::cApp->Print("%s", text);
}

void Warning(const char* text)
{
    zadPlatform::cApp->Warning("%s", text);
}

zadFileHandle* OpenFileRead(const char* path)
{
    return zadPlatform::cFile->OpenFileRead(path, false);
}

zadFileHandle* OpenFileWrite(const char* path)
{
    return zadPlatform::cFile->OpenFileWrite(path, false);
}

bool FileExists(const char* path)
{
    return zadPlatform::cFile->FileExists(path);
}

bool DirectoryExists(const char* path)
{
    return zadPlatform::cFile->DirectoryExists(path);
}
} // namespace

void Platform_InstallFoundationHooks()
{
    static_assert(zadPlatformApp::kFatalExitCode == kAssertExitCode);
    Assert_SetHandler(Platform_AssertionFailed);
    Foundation_SetOutput({Print, Warning});
    Foundation_SetFiles({OpenFileRead, OpenFileWrite, FileExists, DirectoryExists, Platform_ResolvePath});
}

void Platform_AssertionFailed(const char* condition, const char* file, int32 line)
{
    zadStr message(zadStr::Format("Assertion failed.\n\nCondition: %s\nFile: %s\nLine: %d\n",
                                  condition ? condition : "", file ? file : "", static_cast<int>(line)));
    // Standard error always gets the text, also when no box can be shown.
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    if (tReporting) {
        EndAfterAssertion();
    }
    tReporting = true;

    Crash_WriteAssertReport(message.c_str());

    static const zadPlatformMessageBoxButton kButtons[2] = {
        {PLATFORM_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | PLATFORM_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Exit"},
        {0, 1, "Continue"},
    };
    const zadPlatformMessageBox box = {PLATFORM_MESSAGEBOX_ERROR, "Zad Assertion Failure", message.c_str(), 2,
                                       kButtons};
    const int32 answer = zadPlatform::cApp->ShowMessageBox(box);
    tReporting = false;
    if (answer == 1) {
        return;
    }
    // Exit, a closed box or no box at all: the report is written; the run ends here, on the
    // failing thread, without an orderly shutdown that could meet the broken state again.
    EndAfterAssertion();
}
