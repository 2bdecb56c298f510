// The declaration check of the units that declare cvars: a table row per cvar (the variable, its
// name, default, flags, range and help text), checked against what the cvar system registered.
#pragma once

#include "core/cvar.h"

#include <gtest/gtest.h>

#include <string>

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

namespace zadTest {

// Sets a cvar for its scope and puts the previous text back.
class ScopedCvar {
public:
    ScopedCvar(zadCvar& cvar, const char* value) : m_cvar(cvar), m_saved(cvar.GetString()) { m_cvar.Set(value); }
    ~ScopedCvar() { m_cvar.Set(m_saved.c_str()); }
    ScopedCvar(const ScopedCvar&) = delete;
    ScopedCvar& operator=(const ScopedCvar&) = delete;

private:
    zadCvar& m_cvar;
    std::string m_saved;
};

} // namespace zadTest
