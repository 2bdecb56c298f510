// Engine assertions. A failed assertion reports its condition, source file and line through
// AssertionFailed, which returns only when the user chose to continue.
#pragma once

#include "framework/types.h"

void AssertionFailed(const char* condition, const char* file, int32 line);

#define ZAD_ASSERT(cond)                                   \
    do {                                                   \
        if (!(cond)) {                                     \
            ::AssertionFailed(#cond, __FILE__, __LINE__);  \
        }                                                  \
    } while (0)

// Assertion with an explicit condition text (for call sites whose condition text differs
// from the expression that is tested).
#define ZAD_ASSERT_MSG(cond, text)                         \
    do {                                                   \
        if (!(cond)) {                                     \
            ::AssertionFailed(text, __FILE__, __LINE__);   \
        }                                                  \
    } while (0)
