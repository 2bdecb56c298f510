#include "platform/platformApp.h"

#include <cstdio>
#include <cstdlib>

const uint8 zadPlatformApp::kColorWhite[4] = {0xff, 0xff, 0xff, 0xff};
const uint8 zadPlatformApp::kColorYellow[4] = {0xff, 0xff, 0x00, 0xff};
const uint8 zadPlatformApp::kColorLightGrey[4] = {0xe0, 0xe0, 0xe0, 0xff};

namespace {
constexpr int kPrintBufferSize = 4096;

// The print buffers are reached from several threads: each thread has its own.
thread_local char tPrintBuffer[kPrintBufferSize];
thread_local char tErrorBuffer[kPrintBufferSize];

void FormatInto(char* buffer, const char* fmt, va_list args)
{
    int n = std::vsnprintf(buffer, kPrintBufferSize, fmt ? fmt : "", args);
    if (n < 0) {
        buffer[0] = '\0';
    }
    buffer[kPrintBufferSize - 1] = '\0';
}

constinit zadPlatformApp sDefaultApp;
} // namespace

namespace zadPlatform {
constinit zadPlatformApp* cApp = &sDefaultApp;
}

void zadPlatformApp::OutputDebugText(const char* text)
{
    std::fputs(text, stdout);
}

void zadPlatformApp::LogOutput(const char* text)
{
    OutputDebugText(text);
}

void zadPlatformApp::ConsoleOutput(const uint8 rgba[4], const char* text)
{
}

bool zadPlatformApp::DeveloperEnabled() const
{
    return false;
}

void zadPlatformApp::Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(kColorWhite, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::PrintColor(const uint8 rgba[4], const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(rgba, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VWarning(fmt, args);
    va_end(args);
}

void zadPlatformApp::VWarning(const char* fmt, va_list args)
{
    FormatInto(tPrintBuffer, fmt, args);
    ConsoleOutput(kColorYellow, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::DevPrint(const char* fmt, ...)
{
    if (!DeveloperEnabled()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(kColorLightGrey, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tErrorBuffer, fmt, args);
    va_end(args);
    std::fprintf(stderr, "Error - %s\n", tErrorBuffer);
    std::fflush(stderr);
    LogOutput(tErrorBuffer);
    std::fflush(stdout);
    std::_Exit(kFatalExitCode);
}

bool Platform_IsNonInteractive()
{
    const char* v = std::getenv("ZAD_NONINTERACTIVE");
    return v != nullptr && v[0] != '\0';
}
