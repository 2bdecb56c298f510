// A platform application for tests that records every printed line and warning instead of
// printing it. Recording applications of their own derive from it: they may mark warnings in the
// log with a prefix, log more kinds of text through LogText, and see each logged text in OnText.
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
        LogText(fmt, args, "");
        va_end(args);
    }
    void Warning(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, m_warningPrefix);
        va_end(args);
    }
    void VWarning(const char* fmt, va_list args) override { LogText(fmt, args, m_warningPrefix); }

    bool Contains(const std::string& text) const { return log.find(text) != std::string::npos; }
    std::string log;

protected:
    // Adds the formatted text to the log after prefix and hands the whole to OnText.
    void LogText(const char* fmt, va_list args, const char* prefix)
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        const std::string text = std::string(prefix) + buffer;
        log += text;
        OnText(text);
    }
    virtual void OnText(const std::string& text) {}

    // Put in front of every warning in the log.
    const char* m_warningPrefix = "";
};
