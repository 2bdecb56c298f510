// The declaration check of the units that declare cvars: a table row per cvar (the variable, its
// name, default, flags, range and help text), checked against what the cvar system registered.
#pragma once

#include "core/cvar.h"

#include <gtest/gtest.h>

namespace zadTest {

struct CvarDeclaration {
    zadCvar* cvar;
    const char* name;
    const char* value;
    int32 flags;
    bool hasRange;
    float min, max;
    const char* help;
};

// The cvar is registered under its name and declared as the row says; failures name the cvar.
inline void ExpectDeclared(const CvarDeclaration& row)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Cvar_Find(row.name), row.cvar);
    EXPECT_STREQ(row.cvar->defaultValue, row.value);
    EXPECT_EQ(row.cvar->flags, row.flags);
    EXPECT_EQ(row.cvar->hasRange, row.hasRange);
    if (row.hasRange) {
        EXPECT_EQ(row.cvar->min, row.min);
        EXPECT_EQ(row.cvar->max, row.max);
    }
    EXPECT_STREQ(row.cvar->description, row.help);
}

} // namespace zadTest
