// The platform application: the process's application object. Every line the engine prints
// and every fatal error goes through it. The interface gives each operation a harmless
// default; the platform implementation overrides them.
#pragma once

#include "framework/types.h"

#include <cstdarg>

class zadPlatformApp {
public:
    // Exit code of a fatal error, a crash and an assertion that ends the run.
    static constexpr int kFatalExitCode = 3;

    constexpr zadPlatformApp() = default;
    virtual ~zadPlatformApp() = default;

    // Writes finished text to the debugger output and standard output.
    virtual void OutputDebugText(const char* text);
    // Takes finished text (never formats it again) and writes it to the log outputs.
    virtual void LogOutput(const char* text);

    virtual void Print(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    virtual void PrintColor(const uint8 rgba[4], const char* fmt, ...) ZAD_PRINTF_FMT(3, 4);
    virtual void Warning(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    virtual void VWarning(const char* fmt, va_list args);
    virtual void DevPrint(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
    // Fatal error: reports the text and ends the process with kFatalExitCode. Never returns.
    ZAD_NORETURN virtual void Error(const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);

    // Colours of the print family.
    static const uint8 kColorWhite[4];
    static const uint8 kColorYellow[4];
    static const uint8 kColorLightGrey[4];

protected:
    // Shows coloured text on the console; the default has no console.
    virtual void ConsoleOutput(const uint8 rgba[4], const char* text);
    // Whether developer prints are shown; the default shows none.
    virtual bool DeveloperEnabled() const;
};

namespace zadPlatform {
// The application service. Constant-initialised, so it is usable from static initialisers.
extern zadPlatformApp* cApp;
} // namespace zadPlatform

// Whether the process runs without a user (tests and CI set ZAD_NONINTERACTIVE): message boxes
// print their title and text to standard error and take their default answer at once.
bool Platform_IsNonInteractive();
