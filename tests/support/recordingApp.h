// A platform application for tests that records every printed line and warning instead of
// printing it.
#pragma once

#include "platform/platformApp.h"

#include <cstdarg>
#include <cstdio>
#include <string>

class RecordingApp : public zadPlatformApp {
public:
    void Print(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        Record(fmt, args);
        va_end(args);
    }
    void Warning(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        Record(fmt, args);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override { Record(fmt, args); }

    bool Contains(const std::string& text) const { return log.find(text) != std::string::npos; }
    std::string log;

private:
    void Record(const char* fmt, va_list args)
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        log += buffer;
    }
};
