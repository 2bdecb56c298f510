// Engine assertions. A failed assertion reports its condition, source file and line through
// AssertionFailed, which hands them to the installed assertion handler and returns only when
// the handler does (the user chose to continue).
//
// The handler belongs to the layer that can show and record the failure: the platform layer
// installs its report (message box, assertion report file) when the program starts. Until a
// handler is installed, and after Assert_SetHandler(nullptr), Assert_DefaultHandler prints the
// failure to standard error and ends the run with kAssertExitCode.
#pragma once

#include "framework/types.h"

// Exit code of a run ended by a failed assertion (the platform's fatal exit code).
constexpr int kAssertExitCode = 3;

typedef void (*zadAssertHandler)(const char* condition, const char* file, int32 line);

void AssertionFailed(const char* condition, const char* file, int32 line);

// Installs the handler of failed assertions (null: the default one); returns the previous one.
zadAssertHandler Assert_SetHandler(zadAssertHandler handler);

// Prints "Assertion failed.\n\nCondition: ...\nFile: ...\nLine: ...\n" to standard error (the text
// every handler reports) and ends the process with kAssertExitCode.
ZAD_NORETURN void Assert_DefaultHandler(const char* condition, const char* file, int32 line);

#define ZAD_ASSERT(cond)                                  \
    do {                                                  \
        if (!(cond)) {                                    \
            ::AssertionFailed(#cond, __FILE__, __LINE__); \
        }                                                 \
    } while (0)

// Assertion with an explicit condition text (for call sites whose condition text differs
// from the expression that is tested).
#define ZAD_ASSERT_MSG(cond, text)                       \
    do {                                                 \
        if (!(cond)) {                                   \
            ::AssertionFailed(text, __FILE__, __LINE__); \
        }                                                \
    } while (0)
