// ctest-process: shared
#include "core/cmd.h"
#include "core/cvar.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "platform/platformFile.h"

#include "support/cvarFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using cvartest::kCyan;
using cvartest::kGreen;

namespace {
// Shared by the records that name CountChange as their callback, here and inside single tests.
// SetUp sets it back to zero, so a test can compare it with an absolute count.
int gCallbackCount = 0;
void CountChange(zadCvar*)
{
    ++gCallbackCount;
}

// Backing text of t_virtual, which reaches it through VirtualGet and VirtualSet. The getter hands
// out a pointer into this string, so that pointer is good until the string next changes.
std::string gVirtualText = "7";
int gVirtualReads = 0;
const char* VirtualGet(zadCvar*)
{
    ++gVirtualReads;
    return gVirtualText.c_str();
}
void VirtualSet(zadCvar*, const char* text)
{
    gVirtualText = text;
}

} // namespace

// Declared ahead of its definition so that EarlyReader can name the record while standing above it
// in the file.
extern zadCvar t_bool;

namespace {
// Runs before the records below are registered: the records are constant data already.
struct EarlyReader {
    // Copies rather than pointers: the test that checks them runs much later, when t_bool may have
    // been set many times, and it needs the text as it was during static initialisation.
    std::string name, value;
    EarlyReader() : name(t_bool.name), value(t_bool.value) {}
};
// Dynamic initialisers in one source file run from top to bottom, so this object has to stay above
// the record definitions. Moved below them, it would no longer show that name and value can be
// read before registration.
const EarlyReader sEarlyReader;
} // namespace

// Test records, registered in this order.
ZAD_CVAR_DEFINE(t_bool, "t_bool", "0", "a test bool", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_RANGE(t_volume, "t_volume", "0.8", "a test volume", CVF_FLOAT | CVF_ARCHIVE, 0.0f, 1.0f);
ZAD_CVAR_DEFINE_RANGE(t_engineFPS, "t_engineFPS", "60", "tic rate", CVF_INT, 10.0f, 1920.0f);
ZAD_CVAR_DEFINE(t_int, "t_int", "0", "an int", CVF_INT);
ZAD_CVAR_DEFINE(t_string, "t_string", "hello", "a text", CVF_STRING | CVF_ARCHIVE);
// The declared range is 5 to 6, yet a by-name set of 99 is stored as 99: with no kind bits there
// is no number format to normalise to.
ZAD_CVAR_DEFINE_RANGE(t_kindless, "t_kindless", "5", "no kind bits", 0, 5.0f, 6.0f);
ZAD_CVAR_DEFINE(t_hidden, "t_hidden", "secret", "hidden", CVF_STRING | CVF_ARCHIVE | CVF_HIDDEN);
ZAD_CVAR_DEFINE_RANGE(t_norange, "t_norange", "0", "no range", CVF_INT | CVF_NORANGE, 0.0f, 1.0f);
// Both bounds are 1, so a by-name set of "0" is first read as a bool and then clamped back to "1".
ZAD_CVAR_DEFINE_RANGE(t_boolRange, "t_boolRange", "1", "bool kept at 1", CVF_BOOL, 1.0f, 1.0f);
// Ten billion is beyond the int32 limit of 2147483647, so an integer read can't reach either bound
// and has to saturate, while a float read can return 4294967296 unchanged.
ZAD_CVAR_DEFINE_RANGE(t_bigRange, "t_bigRange", "0", "bounds outside int32", CVF_INT, -1e10f, 1e10f);
// With the bounds reversed the result depends on the clamping order. The tests expect 3 to become
// 1: it is raised to the minimum 5 first, then cut to the maximum 1. The other order would give 5.
ZAD_CVAR_DEFINE_RANGE(t_invRange, "t_invRange", "0", "min above max", CVF_FLOAT, 5.0f, 1.0f);
ZAD_CVAR_DEFINE(t_netlocked, "t_netlocked", "0", "locked", CVF_INT | CVF_NETLOCKED);
ZAD_CVAR_DEFINE(t_server, "t_server", "0", "server", CVF_INT | CVF_SERVER);
ZAD_CVAR_DEFINE_CALLBACK(t_callback, "t_callback", "0", "callback", CVF_INT, CountChange);
ZAD_CVAR_DEFINE_RANGE_CALLBACK(t_rangeCb, "t_rangeCb", "0", "ranged with callback", CVF_FLOAT, 0.0f, 2.0f, CountChange);
// The macro takes no default text, so this record is left out of kAllTestCvars; the fixture resets
// gVirtualText instead.
ZAD_CVAR_DEFINE_VIRTUAL(t_virtual, "t_virtual", VirtualGet, VirtualSet);
ZAD_CVAR_DEFINE(tc_engineFPS, "tc_engineFPS", "60", "fps", CVF_INT);
ZAD_CVAR_DEFINE(tc_engineHZ, "tc_engineHZ", "60", "hz", CVF_INT);
ZAD_CVAR_DEFINE(tc_other, "tc_other", "0", "other", CVF_INT);
// Shares the tc_engine prefix and is registered between two visible matches, so completion has to
// step over it without ending the list or leaving a gap.
ZAD_CVAR_DEFINE(tc_engineHidden, "tc_engineHidden", "0", "hidden", CVF_INT | CVF_HIDDEN);
ZAD_CVAR_DEFINE(tc_engineNoSleep, "tc_engineNoSleep", "0", "no sleep", CVF_BOOL);
// 0.1f is slightly above the double 0.1 and 0.9f slightly below the double 0.9. A comparison in
// double would therefore put both "0.1" and "0.9" outside the range.
ZAD_CVAR_DEFINE_RANGE(t_fraction, "t_fraction", "0.5", "bounds no double holds", CVF_FLOAT, 0.1f, 0.9f);

namespace {

// Records that the fixture puts back to their default text around each test. A new non-virtual
// test record belongs here too, or a value set by one test is still there in the next.
zadCvar* const kAllTestCvars[] = {&t_bool,       &t_volume,    &t_engineFPS, &t_int,           &t_string,
                                  &t_kindless,   &t_hidden,    &t_norange,   &t_boolRange,     &t_bigRange,
                                  &t_invRange,   &t_netlocked, &t_server,    &t_callback,      &t_rangeCb,
                                  &tc_engineFPS, &tc_engineHZ, &tc_other,    &tc_engineHidden, &tc_engineNoSleep,
                                  &developer,    &t_fraction};

class CvarTest : public cvartest::ServicesFixture {
protected:
    // The base fixture goes first because the code below already uses its app object. The log is
    // cleared last, so whatever the resets print doesn't count against a test that expects an
    // empty log.
    void SetUp() override
    {
        ServicesFixture::SetUp();
        for (zadCvar* cvar : kAllTestCvars) {
            // The silent form leaves callbacks out. It also stores the default text as written, so
            // t_volume starts as "0.8" and not as "0.800000".
            cvar->SetSilent(cvar->defaultValue);
        }
        gVirtualText = "7";
        gVirtualReads = 0;
        gCallbackCount = 0;
        // Forgets the arguments an earlier test handed over, which Cvar_Init or
        // Cvar_ApplyCommandLine would otherwise apply again.
        Cvar_SetCommandLine(0, nullptr);
        app.Clear();
    }
    void TearDown() override
    {
        Cvar_SetCommandLine(0, nullptr);
        // Has to come before the loop: while hosting or joined, t_netlocked refuses even silent
        // sets, so a test that ends in such a state would leave it unreset.
        net.state = NETSTATE_NONE;
        for (zadCvar* cvar : kAllTestCvars) {
            cvar->SetSilent(cvar->defaultValue);
        }
        ServicesFixture::TearDown();
    }
};

// Follows the next links from head, so the result is in list order and its size can be held
// against the list's own count.
std::vector<std::string> ListNames()
{
    std::vector<std::string> names;
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        names.push_back(cvar->name);
    }
    return names;
}

// Gives the largest size_t when the name is absent. That value would pass a "greater or equal"
// check, so callers compare against it before they use the index as a position.
size_t IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return i;
        }
    }
    return static_cast<size_t>(-1);
}

// ---------------------------------------------------------------------------------------------
// Registration and lookup

TEST_F(CvarTest, StaticRecordsAreConstantDataAndRegisterInDeclarationOrder)
{
    EXPECT_EQ(sEarlyReader.name, "t_bool");
    EXPECT_EQ(sEarlyReader.value, "0");

    const std::vector<std::string> names = ListNames();
    const char* const order[] = {"t_bool",     "t_volume", "t_engineFPS", "t_int",        "t_string",
                                 "t_kindless", "t_hidden", "t_norange",   "tc_engineFPS", "tc_engineNoSleep"};
    size_t last = 0;
    for (const char* name : order) {
        const size_t at = IndexOf(names, name);
        ASSERT_NE(at, static_cast<size_t>(-1)) << name;
        // Other records may lie between the listed names; what matters is that the position
        // doesn't go back. Starting from 0 lets t_bool be the very first record of the list.
        EXPECT_GE(at, last) << name;
        last = at;
    }
    // These records are not defined in this source file. The order of static initialisation across
    // source files isn't fixed, so their presence is checked and not their position.
    for (const char* engine : {"developer", "con_alwaysShowConsole", "con_showfps", "con_stickySpeed"}) {
        EXPECT_NE(IndexOf(names, engine), static_cast<size_t>(-1)) << engine;
    }
    // The stored count and tail are kept apart from the links themselves, so both are compared
    // with what the walk over the list found.
    EXPECT_EQ(Cvar_GetList()->count, names.size());
    EXPECT_EQ(Cvar_GetList()->tail->next, nullptr);
}

TEST_F(CvarTest, RegistrationFillsTheRecord)
{
    EXPECT_STREQ(t_volume.defaultValue, "0.8");
    EXPECT_TRUE(t_volume.hasRange);
    EXPECT_FLOAT_EQ(t_volume.max, 1.0f);
    EXPECT_FALSE(t_int.hasRange);
    // A record declared without a range still carries the bounds 0 and 1. Code that reads min or
    // max must look at hasRange first, or it would limit t_int to 0..1.
    EXPECT_FLOAT_EQ(t_int.min, 0.0f);
    EXPECT_FLOAT_EQ(t_int.max, 1.0f);
    EXPECT_FALSE(t_norange.hasRange) << "CVF_NORANGE clears the declared range";
    EXPECT_EQ(t_callback.onChange, &CountChange);
    // Registration as virtual adds the hidden flag by itself, which is what keeps such records out
    // of listing and completion.
    EXPECT_EQ(t_virtual.flags, CVF_VIRTUAL | CVF_HIDDEN);
    EXPECT_STREQ(t_virtual.description, "");
    EXPECT_FLOAT_EQ(t_virtual.max, 0.0f);
    EXPECT_FALSE(t_virtual.hasRange);

    // The name hash: h = tolower(c) + h * 65599 in 32 bits.
    uint32 h = 0;
    // After "t" the hash is 116, and after "t_" it is 95 + 116 * 65599 = 7609579; later steps wrap
    // modulo 2^32. Lowering each character makes the hash the same for any spelling in upper or
    // lower case. The unsigned char cast keeps tolower away from negative arguments.
    for (const char* p = "t_engineFPS"; *p; ++p) {
        h = static_cast<uint32>(std::tolower(static_cast<unsigned char>(*p))) + h * 65599u;
    }
    EXPECT_EQ(static_cast<uint32>(t_engineFPS.hash), h);
}

TEST_F(CvarTest, FindIgnoresCase)
{
    EXPECT_EQ(Cvar_Find("DEVELOPER"), &developer);
    EXPECT_EQ(Cvar_Find("developer"), &developer);
    EXPECT_EQ(Cvar_Find("T_EngineFps"), &t_engineFPS);
    // One character more than a real name: a lookup needs the whole name, not a matching
    // beginning.
    EXPECT_EQ(Cvar_Find("t_engineFPSx"), nullptr);
    EXPECT_EQ(Cvar_Find(""), nullptr);
    EXPECT_EQ(Cvar_Find(nullptr), nullptr);
    zadCvarList* list = Cvar_GetList();
    ASSERT_NE(list->buckets, nullptr);
    EXPECT_GE(list->bucketCount, 1u);
}

// Covers the two lifetimes a late record can have. A CVF_ALLOCATED one belongs to the list and is
// deleted by Cvar_Shutdown, so heapCvar must not be touched after that call; a static one stays
// registered.
TEST_F(CvarTest, RuntimeRecordsAreFoundAndShutdownDeletesAllocatedOnes)
{
    ASSERT_NE(Cvar_Find("developer"), nullptr); // buckets exist already
    zadCvar* heapCvar = new zadCvar();
    Cvar_Register(heapCvar, "t_runtimeHeap", "3", "heap record", CVF_INT | CVF_ALLOCATED);
    // Static because the list links to the record itself and keeps it after the test has ended; a
    // local would leave a dangling pointer behind.
    static zadCvar staticLate;
    Cvar_Register(&staticLate, "t_runtimeStatic", "4", "late record", CVF_INT, 0.0f, 2.0f);
    EXPECT_TRUE(staticLate.hasRange);
    EXPECT_EQ(Cvar_Find("T_RUNTIMEHEAP"), heapCvar);
    EXPECT_EQ(Cvar_Find("t_runtimestatic"), &staticLate);
    // Gives the record a value of its own in place of its default text, so shutdown deletes a
    // record that has been set.
    heapCvar->Set("12345");

    const uint32 before = Cvar_GetList()->count;
    Cvar_Shutdown();
    EXPECT_NE(app.log.find("Shutting down cvar system\n"), std::string::npos);
    EXPECT_EQ(Cvar_Find("t_runtimeHeap"), nullptr);
    EXPECT_EQ(Cvar_Find("t_runtimeStatic"), &staticLate);
    EXPECT_EQ(Cvar_GetList()->count, before - 1);
    // heapCvar was registered just before staticLate, so removing it has to join its predecessor
    // to staticLate and leave the tail alone.
    EXPECT_EQ(Cvar_GetList()->tail, &staticLate);
    EXPECT_EQ(IndexOf(ListNames(), "t_runtimeHeap"), static_cast<size_t>(-1));
}

// EXPECT_EXIT runs each block in a child process, so the broken records don't enter the list of
// the parent. The expected message is a regular expression, which is why its parentheses and bars
// are escaped.
TEST(CvarDeathTest, VirtualRecordNeedsGetterAndSetter)
{
    EXPECT_EXIT(
        {
            static zadCvar bad;
            Cvar_Register(&bad, "t_badVirtual", VirtualGet, nullptr);
        },
        ::testing::ExitedWithCode(3), "!\\(flags & CVF_VIRTUAL\\) \\|\\| \\(get && set\\)");
    // Registers an ordinary string record and adds the virtual flag by hand. That passes the check
    // at registration and reaches the second one, made when a set finds no setter.
    EXPECT_EXIT(
        {
            static zadCvar lost;
            Cvar_Register(&lost, "t_lostSetter", "0", "", CVF_STRING);
            lost.flags |= CVF_VIRTUAL;
            lost.Set("1");
        },
        ::testing::ExitedWithCode(3), "setValue != nullptr");
}

// ---------------------------------------------------------------------------------------------
// Setting by name: normalisation and clamping

struct SetCase {
    zadCvar* cvar;
    const char* text;
    // The exact text expected afterwards, number format included, so "1.000000" and "1" are
    // different results.
    const char* stored;
};

TEST_F(CvarTest, SetByNameNormalisesAndClamps)
{
    // Bools and ints go by the leading integer: "0.9" gives 0, "12abc" gives 12 and "true" gives
    // 0. A bool becomes "1" for a positive integer and "0" otherwise. Floats are clamped and
    // printed with six decimals, so "1e300" ends at "1.000000". A "nan" becomes the lower bound
    // here, whereas a typed read of a raw "nan" gives the default.
    const SetCase cases[] = {
        {&t_bool, "2", "1"},
        {&t_bool, "true", "0"},
        {&t_bool, "0.9", "0"},
        {&t_bool, "-1", "0"},
        {&t_bool, "", "0"},
        {&t_boolRange, "0", "1"},
        {&t_volume, "1.5", "1.000000"},
        {&t_volume, "0.85", "0.850000"},
        {&t_volume, "-3", "0.000000"},
        {&t_volume, "nan", "0.000000"},
        {&t_volume, "1e300", "1.000000"},
        {&t_engineFPS, "5", "10"},
        {&t_engineFPS, "5000", "1920"},
        {&t_engineFPS, "144.9", "144"},
        {&t_int, "abc", "0"},
        {&t_int, "12abc", "12"},
        {&t_int, "-40", "-40"},
        {&t_norange, "77", "77"},
        {&t_kindless, "99", "99"},
        {&t_string, " a  b ", " a  b "},
        {&t_bigRange, "5", "-2147483648"},
        {&t_invRange, "3", "1.000000"},
    };
    for (const SetCase& c : cases) {
        Cvar_Set(c.cvar->name, c.text);
        EXPECT_STREQ(c.cvar->GetString(), c.stored) << c.cvar->name << " <- " << c.text;
    }
    // t_engineFPS was given 5 and 5000 without a warning, because a by-name set clamps before it
    // stores. The warning belongs to raw text put in by the record's own Set.
    EXPECT_EQ(app.Warnings(), "");

    Cvar_SetFloat("t_volume", 0.25f);
    EXPECT_STREQ(t_volume.value, "0.250000");
    // The typed by-name setters end in the same normalisation as Cvar_Set: 3 is lifted to 10, and
    // 7 becomes "1" in a bool.
    Cvar_SetInt("t_engineFPS", 3);
    EXPECT_STREQ(t_engineFPS.value, "10");
    Cvar_SetInt("T_BOOL", 7);
    EXPECT_STREQ(t_bool.value, "1");
}

TEST_F(CvarTest, SetOfUnknownNameWarns)
{
    Cvar_Set("t_nosuch", "1");
    EXPECT_EQ(app.Warnings(), "Cvar_Set: variable t_nosuch not found\n");
}

// Of the record's own setters, SetInt and SetFloat clamp, while their silent forms and the plain
// text Set don't. Stored text can therefore lie outside the range, and it is left to the typed
// getters to bring it back in.
TEST_F(CvarTest, RecordSettersClampOnlyWhereSpecified)
{
    t_engineFPS.SetInt(5);
    EXPECT_STREQ(t_engineFPS.value, "10");
    t_engineFPS.SetIntSilent(5);
    EXPECT_STREQ(t_engineFPS.value, "5");
    t_volume.SetFloat(2.0f);
    EXPECT_STREQ(t_volume.value, "1.000000");
    t_volume.SetFloatSilent(2.0f);
    EXPECT_STREQ(t_volume.value, "2.000000");
    t_engineFPS.Set("5");
    EXPECT_STREQ(t_engineFPS.value, "5") << "Set stores the text as given";
    EXPECT_TRUE(t_engineFPS.valueAllocated);
}

// The running count is 2 after two equal sets, since an unchanged value still counts as a set. It
// stays 2 through the silent forms, reaches 6 after SetInt, SetFloat, SetFromServer and Cvar_Set,
// and 7 after the console line "t_callback 8".
TEST_F(CvarTest, CallbacksFireOnEverySetButNotOnSilentOnes)
{
    t_callback.Set("1");
    t_callback.Set("1");
    EXPECT_EQ(gCallbackCount, 2);
    t_callback.SetSilent("2");
    t_callback.SetIntSilent(3);
    t_rangeCb.SetFloatSilent(9.0f);
    EXPECT_EQ(gCallbackCount, 2);
    t_callback.SetInt(4);
    t_rangeCb.SetFloat(9.0f);
    t_callback.SetFromServer("5", true);
    Cvar_Set("t_rangeCb", "1");
    EXPECT_EQ(gCallbackCount, 6);
    EXPECT_STREQ(t_rangeCb.value, "1.000000");
    Cmd_Execute("t_callback 8", 0);
    EXPECT_EQ(gCallbackCount, 7);
}

// ---------------------------------------------------------------------------------------------
// Typed getters

TEST_F(CvarTest, TypedGettersParseAndCache)
{
    struct GetCase {
        const char* text;
        bool b;
        int32 i;
        uint32 u;
        float f;
    };
    // The integer getters stop at the first character that isn't part of an integer, so "1e60"
    // reads as 1 while the float getter overflows to infinity. "-1" wraps to 0xffffffff when read
    // unsigned, and it is false as a bool because a bool needs an integer above zero.
    const GetCase cases[] = {
        {"0.9", false, 0, 0u, 0.9f}, {"-1", false, -1, 0xffffffffu, -1.0f}, {"2", true, 2, 2u, 2.0f},
        {"abc", false, 0, 0u, 0.0f}, {"3.75xyz", true, 3, 3u, 3.75f},       {"1e60", true, 1, 1u, HUGE_VALF},
    };
    for (const GetCase& c : cases) {
        t_string.SetSilent(c.text);
        EXPECT_EQ(t_string.GetBool(), c.b) << c.text;
        EXPECT_EQ(t_string.GetInt(), c.i) << c.text;
        EXPECT_EQ(t_string.GetUInt(), c.u) << c.text;
        EXPECT_EQ(t_string.GetFloat(), c.f) << c.text;
        // The float read came last, and the record has a single cache slot, so that slot now holds
        // the float.
        EXPECT_EQ(t_string.GetCachedKind(), CVAR_CACHE_FLOAT);
    }
}

// A ranged number keeps the text it was given ("+name value" stores it unclamped), but every
// typed read gives a value inside the range: the nearest bound for a number outside it, the
// default for a text that is no number. Setting such a text warns once.
TEST_F(CvarTest, RangedNumbersReadWithinTheirRangeWhateverTheirText)
{
    // Far more digits than any integer type holds, used both for overflow while parsing and for
    // the length of the warning.
    const std::string longText(5000, '7');
    struct RangeCase {
        zadCvar* cvar;
        std::string text;
        int32 i;
        uint32 u;
        float f;
        bool warns;
    };
    // Integer and float reads parse the text separately and can end at opposite bounds. For "inf"
    // the integer parse finds no digits, gives 0 and is lifted to 10, while the float is infinite
    // and is cut to 1920. A default is converted as well: t_volume with "nan" reads 0.8 as a float
    // but 0 as an integer.
    const RangeCase cases[] = {
        {&t_engineFPS, "144", 144, 144u, 144.0f, false},
        {&t_engineFPS, "-1", 10, 10u, 10.0f, true},
        {&t_engineFPS, "0", 10, 10u, 10.0f, true},
        {&t_engineFPS, "4294967296", 1920, 1920u, 1920.0f, true},
        {&t_engineFPS, "-99999999999", 10, 10u, 10.0f, true},
        {&t_engineFPS, "1e30", 10, 10u, 1920.0f, true}, // atoi reads 1, then the lower bound
        {&t_engineFPS, "abc", 60, 60u, 60.0f, true},
        {&t_engineFPS, "", 60, 60u, 60.0f, true},
        {&t_engineFPS, "nan", 60, 60u, 60.0f, true},
        {&t_engineFPS, "inf", 10, 10u, 1920.0f, true},
        {&t_engineFPS, "-inf", 10, 10u, 10.0f, true},
        {&t_engineFPS, longText, 1920, 1920u, 1920.0f, true},
        {&t_volume, "0.5", 0, 0u, 0.5f, false},
        {&t_volume, "-3", 0, 0u, 0.0f, true},
        {&t_volume, "nan", 0, 0u, 0.8f, true},
        {&t_volume, "1e300", 1, 1u, 1.0f, true},
        {&t_bigRange, "4294967296", INT32_MAX, uint32(INT32_MAX), 4294967296.0f, false},
        {&t_invRange, "3", 1, 1u, 1.0f, true},
        // Without a range the reads are atoi's and strtod's, saturated to 32 bits.
        {&t_int, "4294967296", INT32_MAX, UINT32_MAX, 4294967296.0f, false},
        {&t_int, "-4294967296", INT32_MIN, 0u, -4294967296.0f, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.cvar->name) + " " + c.text.substr(0, 20));
        app.Clear();
        c.cvar->Set(c.text.c_str());
        EXPECT_EQ(std::string(c.cvar->GetString()), c.text) << "stored as given";
        EXPECT_EQ(c.cvar->GetInt(), c.i);
        EXPECT_EQ(c.cvar->GetUInt(), c.u);
        EXPECT_EQ(c.cvar->GetFloat(), c.f);
        // Taken after the three typed reads, so the single line counted below also shows that
        // reading doesn't repeat the warning.
        const std::string warnings = app.Warnings();
        if (c.warns) {
            EXPECT_NE(warnings.find(c.cvar->name), std::string::npos) << warnings;
            EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
            EXPECT_LT(warnings.size(), 200u) << "a long text is shown by its beginning";
        } else {
            EXPECT_EQ(warnings, "");
        }
    }
    // The warning says what is used.
    app.Clear();
    // Two wordings are pinned: a number outside the range is shown bare with the range and the
    // bound used, and a text that is no number is shown in quotes with the default used.
    t_engineFPS.Set("-1");
    EXPECT_NE(app.Warnings().find("t_engineFPS: -1 is outside its range 10 to 1920; 10 is used"), std::string::npos)
        << app.Warnings();
    app.Clear();
    t_engineFPS.Set("fast");
    EXPECT_NE(app.Warnings().find("t_engineFPS: \"fast\" is not a number; 60 is used"), std::string::npos)
        << app.Warnings();
}

// A float cvar's bounds are floats (0.1f is not the double 0.1): a text is in range when the float
// it reads as is, so a value set to its own bound, by its text or by the clamped text a by-name set
// stores, does not warn.
TEST_F(CvarTest, FloatBoundsAreComparedAsFloats)
{
    struct BoundCase {
        const char* text;
        bool byName; // Cvar_Set (clamps and prints "%f") instead of zadCvar::Set
        const char* stored;
        float f;
        bool warns;
    };
    // Floats near 0.1 are about 7e-9 apart. "0.1000000001" therefore rounds to 0.1f and is in
    // range, while "0.0999999" is a smaller float and warns. Near 0.9 the step is about 6e-8, so
    // "0.9000001" is a float above the upper bound.
    const BoundCase cases[] = {
        {"0.1", false, "0.1", 0.1f, false},
        {"0.100000", false, "0.100000", 0.1f, false},
        {"0.9", false, "0.9", 0.9f, false},
        {"0.900000", false, "0.900000", 0.9f, false},
        {"0.1000000001", false, "0.1000000001", 0.1f, false}, // reads as 0.1f
        {"-7.5", true, "0.100000", 0.1f, false},
        {"7.5", true, "0.900000", 0.9f, false},
        {"0.1", true, "0.100000", 0.1f, false},
        {"0.0999999", false, "0.0999999", 0.1f, true},
        {"0.9000001", false, "0.9000001", 0.9f, true},
        {"-7.5", false, "-7.5", 0.1f, true},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.byName ? " by name" : ""));
        app.Clear();
        if (c.byName) {
            Cvar_Set("t_fraction", c.text);
        } else {
            t_fraction.Set(c.text);
        }
        EXPECT_STREQ(t_fraction.GetString(), c.stored);
        EXPECT_EQ(t_fraction.GetFloat(), c.f);
        if (c.warns) {
            EXPECT_NE(app.Warnings().find("t_fraction: "), std::string::npos) << app.Warnings();
        } else {
            EXPECT_EQ(app.Warnings(), "");
        }
    }
}

// The slot remembers which kind was read last, and a set uses that to decide whether to parse at
// once. The reads between the sets are therefore part of the test, and changing their order
// changes the expected kinds.
TEST_F(CvarTest, SetRefreshesTheCacheOfTheLastKind)
{
    t_int.SetSilent("5");
    EXPECT_EQ(t_int.GetInt(), 5);
    EXPECT_EQ(t_int.GetCachedKind(), CVAR_CACHE_INT);
    t_int.Set("6");
    EXPECT_EQ(t_int.GetCachedKind(), CVAR_CACHE_INT) << "bool, int and float re-parse at once";
    EXPECT_EQ(t_int.GetInt(), 6);
    // The result is dropped on purpose; the call is there to turn the slot from int to bool.
    t_int.GetBool();
    EXPECT_EQ(t_int.GetCachedKind(), CVAR_CACHE_BOOL) << "one slot serves all kinds";
    t_int.Set("0");
    EXPECT_EQ(t_int.GetCachedKind(), CVAR_CACHE_BOOL);
    EXPECT_FALSE(t_int.GetBool());
    EXPECT_EQ(t_int.GetUInt(), 0u);
    t_int.Set("9");
    EXPECT_EQ(t_int.GetCachedKind(), CVAR_CACHE_NONE) << "unsigned re-parses on the next read";
    EXPECT_EQ(t_int.GetUInt(), 9u);
}

TEST_F(CvarTest, VirtualRecordsReadAndWriteElsewhere)
{
    EXPECT_STREQ(t_virtual.GetString(), "7");
    EXPECT_EQ(t_virtual.GetInt(), 7);
    EXPECT_EQ(t_virtual.GetInt(), 7);
    // The text can change behind the record's back, as gVirtualText does here, so a cached number
    // could go stale.
    EXPECT_EQ(t_virtual.GetCachedKind(), CVAR_CACHE_NONE);
    EXPECT_GE(gVirtualReads, 3) << "virtual reads call the getter every time";
    t_virtual.Set("12");
    EXPECT_EQ(gVirtualText, "12");
    EXPECT_FALSE(t_virtual.valueAllocated);
    EXPECT_EQ(t_virtual.GetFloat(), 12.0f);
    // Registration gave this record the virtual and hidden flags alone, so a by-name set finds no
    // number format and passes "abc" on to the setter.
    Cvar_Set("t_virtual", "abc");
    EXPECT_EQ(gVirtualText, "abc") << "no kind bits: stored unchanged";
}

TEST_F(CvarTest, SettingWhileOtherThreadsReadIsConsistent)
{
    // Readers see either the old or the new value of every set, never a torn or released one.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Reading as int and then as float makes the readers keep switching the one cache
                // slot between kinds while the main thread replaces the text.
                const int32 v = t_int.GetInt();
                const float f = t_int.GetFloat();
                // The writer stores 0 to 1000, so a value outside that span can't come from any
                // set. An old value inside the span passes, since a reader may lag behind the
                // writer.
                if (v < 0 || v > 1000 || f < 0.0f || f > 1000.0f) {
                    ++bad;
                }
            }
        });
    }
    for (int i = 0; i <= 1000; ++i) {
        t_int.SetIntSilent(i);
    }
    // The readers loop until they see this, so it has to come before the joins. No fatal assertion
    // may stand between starting and joining the threads, because destroying a joinable
    // std::thread ends the program.
    stop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(t_int.GetInt(), 1000);
}

// ---------------------------------------------------------------------------------------------
// Network locks

struct NetCase {
    // One row per network state. The three flags say whether t_netlocked can change, whether a
    // local set of t_server applies, and whether that set is also sent out.
    int32 state;
    bool netlockedChanges;
    bool serverLocalChanges;
    bool serverLocalSends;
};

// The two flags follow different rules. CVF_NETLOCKED refuses every source of change while hosting
// or joined. CVF_SERVER refuses local changes while connecting or joined, and when hosting it
// applies them and sends them on.
TEST_F(CvarTest, NetworkStateLocksCvars)
{
    const NetCase cases[] = {
        {NETSTATE_NONE, true, true, false},
        {NETSTATE_CONNECTING, true, false, false},
        {NETSTATE_CONNECTING_LOBBY, true, false, false},
        {NETSTATE_HOSTING, false, true, true},
        {NETSTATE_JOINED, false, false, false},
    };
    for (const NetCase& c : cases) {
        SCOPED_TRACE(c.state);
        // The state is opened first so that the resets aren't refused by the previous row's lock.
        // The new state comes next, and the records of sent values and messages are emptied last.
        net.state = NETSTATE_NONE;
        t_netlocked.SetSilent("0");
        t_server.SetFromServer("0", true);
        net.state = c.state;
        net.sent.clear();
        app.Clear();

        // Every form of set, silent and server-originated ones included.
        t_netlocked.Set("1");
        t_netlocked.SetSilent("2");
        t_netlocked.SetFromServer("3", true);
        Cvar_Set("t_netlocked", "4");
        if (c.netlockedChanges) {
            // "4" is the text of the last of the four sets, made by name.
            EXPECT_STREQ(t_netlocked.value, "4");
            EXPECT_EQ(app.log, "");
        } else {
            EXPECT_STREQ(t_netlocked.value, "0");
            // The messages carry no line end, so four refusals run together into one text, one for
            // each form of set.
            EXPECT_EQ(app.log, "Cannot change cvar t_netlocked, locked in network games"
                               "Cannot change cvar t_netlocked, locked in network games"
                               "Cannot change cvar t_netlocked, locked in network games"
                               "Cannot change cvar t_netlocked, locked in network games");
        }

        app.Clear();
        t_server.Set("7");
        if (c.serverLocalChanges) {
            EXPECT_STREQ(t_server.value, "7");
            EXPECT_EQ(app.log, "");
        } else {
            EXPECT_STREQ(t_server.value, "0");
            EXPECT_EQ(app.log, "Cannot change cvar t_server, locked by server");
        }
        if (c.serverLocalSends) {
            // Stops the test when nothing was sent, before the element is read.
            ASSERT_EQ(net.sent.size(), 1u);
            EXPECT_EQ(net.sent[0].first, "t_server");
            EXPECT_EQ(net.sent[0].second, "7");
        } else {
            EXPECT_TRUE(net.sent.empty());
        }

        // A change that comes from the server always applies, without a message.
        net.sent.clear();
        app.Clear();
        t_server.SetFromServer("9", true);
        EXPECT_STREQ(t_server.value, "9");
        EXPECT_TRUE(net.sent.empty());
        EXPECT_EQ(app.log, "");
    }
}

TEST_F(CvarTest, RefusedSetDoesNotCallTheCallback)
{
    static zadCvar locked;
    static bool registered = false;
    // The record is static and stays in the list, so when the test is repeated within one process
    // it must not be registered a second time.
    if (!registered) {
        Cvar_Register(&locked, "t_lockedCb", "0", "", CVF_INT | CVF_NETLOCKED, CountChange);
        registered = true;
    }
    // TearDown returns the state to NETSTATE_NONE, so the lock doesn't reach the next test.
    net.state = NETSTATE_JOINED;
    locked.Set("1");
    EXPECT_EQ(gCallbackCount, 0);
    EXPECT_STREQ(locked.value, "0");
}

// ---------------------------------------------------------------------------------------------
// Command line

TEST_F(CvarTest, SetvarPairsAreNormalisedAndStopAtTheNextOption)
{
    // "-window" begins with '-' where a name is expected and so ends the pairs; "t_string no"
    // after it is left alone. The names are matched without regard to case, and 5 is clamped to 10
    // as in a by-name set.
    const char* argv[] = {"game", "-setvar", "t_engineFPS", "5", "T_INT", "7", "-window", "t_string", "no"};
    Cvar_SetCommandLine(9, argv);
    Cvar_Init();
    EXPECT_STREQ(t_engineFPS.value, "10");
    EXPECT_STREQ(t_int.value, "7");
    EXPECT_STREQ(t_string.value, "hello");
    EXPECT_EQ(app.log, "Cvar System Initialized\n");
}

TEST_F(CvarTest, SetvarEdgeCases)
{
    {
        // The option itself is found in upper case too. t_int takes its value before the loose
        // name at the end is passed over.
        const char* argv[] = {"game", "-SETVAR", "t_int", "3", "t_string"};
        Cvar_SetCommandLine(5, argv);
        Cvar_Init();
        EXPECT_STREQ(t_int.value, "3");
        EXPECT_STREQ(t_string.value, "hello") << "a name without a value is skipped";
    }
    {
        // "-5" stands in the place of a value and is taken as one, so the pairs go on to t_nosuch,
        // which warns like any unknown name.
        const char* argv[] = {"game", "-setvar", "t_int", "-5", "t_nosuch", "1"};
        Cvar_SetCommandLine(6, argv);
        app.Clear();
        Cvar_Init();
        EXPECT_STREQ(t_int.value, "-5") << "only names are tested for a leading '-'";
        EXPECT_EQ(app.Warnings(), "Cvar_Set: variable t_nosuch not found\n");
    }
    {
        const char* argv[] = {"game", "-setvar"};
        Cvar_SetCommandLine(2, argv);
        app.Clear();
        Cvar_Init();
        EXPECT_EQ(app.log, "Cvar System Initialized\n");
    }
}

TEST_F(CvarTest, PlusArgumentsSetUnnormalisedWithCallback)
{
    // Each "+name value" pair acts like the record's own Set: the text is kept as it is and
    // callbacks run. This is how a ranged cvar can come to hold "5" under a lower bound of 10.
    const char* argv[] = {"game",  "+T_ENGINEFPS", "5", "+t_bool", "2",     "+t_hidden",
                          "shown", "+t_callback",  "4", "-window", "+t_int"};
    Cvar_SetCommandLine(11, argv);
    Cvar_ApplyCommandLine();
    EXPECT_STREQ(t_engineFPS.value, "5") << "no clamping";
    EXPECT_STREQ(t_bool.value, "2") << "no normalisation";
    EXPECT_STREQ(t_hidden.value, "secret") << "hidden cvars are not matched";
    EXPECT_STREQ(t_callback.value, "4");
    EXPECT_EQ(gCallbackCount, 1);
    EXPECT_STREQ(t_int.value, "0") << "a name given last has no value";
}

// ---------------------------------------------------------------------------------------------
// Archive writers

TEST_F(CvarTest, ArchivedCvarsAreWrittenAsSetaLinesInRegistrationOrder)
{
    t_string.Set("two words; and more");
    zadStr text("// existing\n");
    Cvar_WriteArchivedToString(text);
    const std::string s = text.c_str();
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a "starts with" test.
    EXPECT_EQ(s.rfind("// existing\n", 0), 0u) << "appended";
    const size_t b = s.find("seta t_bool \"0\"\n");
    const size_t v = s.find("seta t_volume \"0.800000\"\n");
    const size_t str = s.find("seta t_string \"two words; and more\"\n");
    EXPECT_NE(b, std::string::npos);
    EXPECT_NE(v, std::string::npos);
    EXPECT_NE(str, std::string::npos);
    EXPECT_LT(b, v);
    EXPECT_LT(v, str);
    EXPECT_NE(s.find("seta developer \"0\"\n"), std::string::npos);
    EXPECT_NE(s.find("seta con_stickySpeed \"500\"\n"), std::string::npos);
    EXPECT_EQ(s.find("t_hidden"), std::string::npos);
    EXPECT_EQ(s.find("t_int"), std::string::npos) << "not archived";
    EXPECT_EQ(s.find("t_virtual"), std::string::npos);
}

TEST_F(CvarTest, WriteArchivedToAFileUsesCrLfAndRunsBack)
{
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zadcvar-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "zadengine.cfg").string();

    t_string.Set("x y;z");
    t_volume.Set("0.5");
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(path.c_str(), false);
    ASSERT_NE(file, nullptr);
    Cvar_WriteArchived(file);
    // Ends the writing before the same path is opened for reading below.
    delete file;

    // Opened as binary so that the "\r\n" line ends are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string content = ss.str();
    EXPECT_NE(content.find("seta t_string \"x y;z\"\r\n"), std::string::npos);
    EXPECT_NE(content.find("seta t_volume \"0.500000\"\r\n"), std::string::npos);

    // Both values are changed first, so they can come back only by running the written lines.
    t_string.Set("other");
    t_volume.Set("0.1");
    Cmd_Execute(content.c_str(), 0);
    EXPECT_STREQ(t_string.value, "x y;z");
    EXPECT_STREQ(t_volume.value, "0.500000");
    EXPECT_EQ(app.Warnings(), "");
    std::filesystem::remove_all(dir);
}

TEST_F(CvarTest, WrittenValuesReadBackToTheSameText)
{
    // An untouched float default ("0.8") is written as a by-name set stores it, so executing
    // the written lines and writing again gives the same text.
    zadStr first;
    Cvar_WriteArchivedToString(first);
    EXPECT_NE(std::string(first.c_str()).find("seta t_volume \"0.800000\"\n"), std::string::npos);
    // This replaces the default "0.8" with the stored "0.800000", and the second write has to
    // print that float the same way again.
    Cmd_Execute(first.c_str(), 0);
    zadStr second;
    Cvar_WriteArchivedToString(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

// Counts runs of the t_probe command, which several of the texts below try to smuggle in behind a
// quote, a semicolon or a line break.
int gProbeRuns = 0;
void ProbeCommand()
{
    ++gProbeRuns;
}
ZAD_CMD_DEFINE(cmdCvarProbe, "t_probe", ProbeCommand);

TEST_F(CvarTest, HostileValuesRoundTripOrAreRefused)
{
    const std::string longValue(1200, 'a');
    // The longest value whose "seta t_string ..." command fits: 4 + 8 + n stored < 1024.
    const std::string longestFitting(1023 - 4 - 8, 'b');
    const std::string hostile[] = {
        "x\"; t_probe; seta t_bool \"1",
        "a;b; t_probe",
        "line\nt_probe",
        "cr\rt_probe",
        "tab\there",
        "quote\"",
        "\"",
        "caf\xe9",
        "utf\xc3\xa9",
        "",
        "   ",
        "// not a comment",
        longValue,
        longestFitting,
        longestFitting + "c",
    };
    for (const std::string& value : hostile) {
        SCOPED_TRACE(testing::PrintToString(value.substr(0, 40)));
        t_string.Set(value.c_str());
        zadStr text;
        app.Clear();
        Cvar_WriteArchivedToString(text);
        // Either outcome is accepted for a value, but a refusal must show itself through a warning
        // while writing.
        const bool refused = !app.Warnings().empty();

        // The sentinel tells a line that was left out from one that restored its value; without it
        // the old text would still be there and look like a round trip.
        t_string.Set("sentinel");
        t_bool.Set("0");
        gProbeRuns = 0;
        app.Clear();
        Cmd_Execute(text.c_str(), 0);
        EXPECT_EQ(app.Warnings(), "") << "the written file runs cleanly";
        EXPECT_EQ(gProbeRuns, 0) << "no extra command ran";
        // t_bool is registered before t_string, so its own line runs earlier. A "seta t_bool" that
        // broke out of the string's quotes would run later and leave "1" here.
        EXPECT_STREQ(t_bool.value, "0");
        if (refused) {
            EXPECT_STREQ(t_string.value, "sentinel");
        } else {
            EXPECT_EQ(std::string(t_string.value), value) << "round trip";
        }
    }
    // The safe ones must round-trip, not merely be refused.
    for (const std::string& value :
         {std::string("a;b; t_probe"), std::string(""), std::string("   "), longestFitting}) {
        zadStr line("seta t_string ");
        EXPECT_TRUE(Cmd_QuoteArgument(line, value.c_str())) << value.substr(0, 20);
    }
    zadStr line("seta t_string ");
    EXPECT_FALSE(Cmd_QuoteArgument(line, (longestFitting + "c").c_str()));
    EXPECT_STREQ(line.c_str(), "seta t_string ") << "refusal leaves the line as it was";
}

// The count of 1 depends on archivedCb being the one archived record that uses CountChange, and on
// its "9" being set silently. t_callback and t_rangeCb aren't archived, so the reset passes them
// by.
TEST_F(CvarTest, ResetArchivedRestoresDefaultsWithCallbacks)
{
    static zadCvar archivedCb;
    static bool registered = false;
    if (!registered) {
        Cvar_Register(&archivedCb, "t_archivedCb", "3", "", CVF_INT | CVF_ARCHIVE, CountChange);
        registered = true;
    }
    archivedCb.SetSilent("9");
    t_string.Set("changed");
    t_int.Set("5");
    gVirtualText = "virt";
    Cvar_ResetArchived();
    EXPECT_STREQ(t_string.value, "hello");
    EXPECT_STREQ(archivedCb.value, "3");
    EXPECT_EQ(gCallbackCount, 1);
    EXPECT_STREQ(t_int.value, "5") << "not archived";
    EXPECT_EQ(gVirtualText, "virt");
}

// ---------------------------------------------------------------------------------------------
// Completion and the unit's commands

TEST_F(CvarTest, CompletionListsVisibleMatchesInRegistrationOrder)
{
    for (const char* prefix : {"tc_engine", "TC_ENGINE", "Tc_EnGiNe"}) {
        app.Clear();
        zadArray<zadStr> out;
        Cvar_Complete(prefix, out);
        ASSERT_EQ(out.Length(), 3u) << prefix;
        EXPECT_STREQ(out[0].c_str(), "tc_engineFPS");
        EXPECT_STREQ(out[1].c_str(), "tc_engineHZ");
        EXPECT_STREQ(out[2].c_str(), "tc_engineNoSleep");
        // One heading and three matches, each printed as a separate coloured piece.
        ASSERT_EQ(app.pieces.size(), 4u);
        EXPECT_EQ(app.pieces[0], std::make_pair(kCyan, std::string("\nCvars:")));
        EXPECT_EQ(app.pieces[1], std::make_pair(kGreen, std::string("tc_engineFPS - fps\n")));
        EXPECT_EQ(app.pieces[3], std::make_pair(kGreen, std::string("tc_engineNoSleep - no sleep\n")));
    }
    app.Clear();
    zadArray<zadStr> out;
    // An empty prefix, a prefix without matches and a prefix that fits just a hidden record all
    // add nothing, and none of them prints the heading.
    Cvar_Complete("", out);
    Cvar_Complete("zz_none", out);
    Cvar_Complete("t_virt", out);
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_TRUE(app.pieces.empty());
}

TEST_F(CvarTest, ListvarsPrintsVisibleNames)
{
    Cmd_Execute("listvars", 0);
    ASSERT_FALSE(app.pieces.empty());
    EXPECT_EQ(app.pieces[0], std::make_pair(kGreen, std::string("Available cvars:\n")));
    std::vector<std::string> listed;
    // Piece 0 is the heading, so the names start at 1.
    for (size_t i = 1; i < app.pieces.size(); ++i) {
        EXPECT_EQ(app.pieces[i].first, kCyan);
        listed.push_back(app.pieces[i].second);
    }
    std::vector<std::string> expected;
    // The expected names are built from the live list, because tests that ran earlier in this
    // process may have added records of their own.
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (!(cvar->flags & CVF_HIDDEN)) {
            expected.push_back(std::string(cvar->name) + "\n");
        }
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(IndexOf(listed, "t_hidden\n"), static_cast<size_t>(-1));
    EXPECT_NE(IndexOf(listed, "t_bool\n"), static_cast<size_t>(-1));
}

// A missing value is taken as empty text, which normalises to "0" for an int and stays empty for a
// string. Words after the value are dropped, and "seta" without a name does nothing and prints
// nothing.
TEST_F(CvarTest, SetaSetsByName)
{
    Cmd_Execute("seta t_engineFPS 5", 0);
    EXPECT_STREQ(t_engineFPS.value, "10") << "normalised like Cvar_Set";
    Cmd_Execute("seta t_int", 0);
    EXPECT_STREQ(t_int.value, "0");
    Cmd_Execute("seta t_string", 0);
    EXPECT_STREQ(t_string.value, "");
    Cmd_Execute("seta T_STRING \"a b\" ignored", 0);
    EXPECT_STREQ(t_string.value, "a b");
    app.Clear();
    Cmd_Execute("seta", 0);
    EXPECT_EQ(app.log, "");
    Cmd_Execute("seta t_int 4", 0);
    EXPECT_FALSE(t_int.flags & CVF_ARCHIVE) << "seta does not touch the archive flag";
    Cmd_Execute("seta t_nosuch 1", 0);
    EXPECT_EQ(app.Warnings(), "Cvar_Set: variable t_nosuch not found\n");
}

} // namespace
