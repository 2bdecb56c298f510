// ctest-process: shared
#include "framework/kstring.h"

#include "framework/array.h"
#include "framework/dict.h"

#include "platform/platformApp.h"

#include "support/folderInTheWay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies by Length() and not up to the first NUL, so a length that disagrees with the characters,
// or a zero inside the text, makes a comparison fail.
std::string Text(const zadStr& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.Length()));
}

// Copies up to the first NUL, so that EXPECT_EQ compares characters; on two plain char pointers it
// would compare addresses.
std::string Bytes(const char* s)
{
    return std::string(s);
}

// Every byte of the buffer after the text is zero.
bool TailIsZero(const zadStr& s)
{
    // Starts at the terminator itself. Capacity counts the whole buffer including the terminator,
    // so the loop ends on its last byte, and for an empty string it checks every byte.
    for (int32 i = s.Length(); i < s.Capacity(); ++i) {
        if (s.c_str()[i] != '\0') {
            return false;
        }
    }
    return true;
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Capacity rules

TEST(StrCapacity, NewStringsStartWith32ZeroedBytes)
{
    zadStr a;
    zadStr b("");
    // The cast selects the const char* constructor; a null pointer must give the same empty string
    // as the default constructor and "".
    zadStr c(static_cast<const char*>(nullptr));
    for (const zadStr* s : {&a, &b, &c}) {
        EXPECT_EQ(s->Length(), 0);
        EXPECT_EQ(s->Capacity(), 32);
        EXPECT_TRUE(TailIsZero(*s));
    }
}

TEST(StrCapacity, GrowthRoundsToMultiplesOf32)
{
    struct Case {
        int chars;
        int capacity;
    };
    // The terminator counts towards the capacity: 31 characters need 32 bytes and fit, 32
    // characters need 33 and round up to 64, and 100 need 101 and round up to 128.
    const Case cases[] = {{0, 32}, {1, 32}, {31, 32}, {32, 64}, {63, 64}, {64, 96}, {100, 128}};
    for (const Case& c : cases) {
        std::string text(static_cast<size_t>(c.chars), 'x');
        zadStr s(text.c_str());
        EXPECT_EQ(s.Capacity(), c.capacity) << c.chars;
        EXPECT_EQ(Text(s), text);
        zadStr copy(s);
        EXPECT_EQ(copy.Capacity(), c.capacity) << c.chars;
    }
}

TEST(StrCapacity, AppendingOneCharToA31CharStringGrowsTo64AndKeepsText)
{
    std::string text(31, 'q');
    zadStr s(text.c_str());
    ASSERT_EQ(s.Capacity(), 32);
    // 31 characters, the new one and the terminator make 33 bytes, one more than the buffer holds.
    s += 'z';
    EXPECT_EQ(s.Capacity(), 64);
    EXPECT_EQ(Text(s), text + "z");
    EXPECT_TRUE(TailIsZero(s));
}

TEST(StrCapacity, CapacityNeverShrinksOnShorterAssignment)
{
    zadStr s(std::string(100, 'a').c_str());
    // The 100 characters took 128 bytes. Neither the shorter assignment nor Clear() gives any
    // back, and after Clear() all 128 bytes must be zero.
    s = "b";
    EXPECT_EQ(s.Capacity(), 128);
    EXPECT_EQ(Text(s), "b");
    s.Clear();
    EXPECT_EQ(s.Capacity(), 128);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(TailIsZero(s));
}

TEST(StrCapacity, ResizeKeepAndDrop)
{
    zadStr s(std::string(40, 'r').c_str());
    // 16 rounds up to 32 bytes, so the 40 characters are cut to 31 and the last byte stays free
    // for the terminator.
    s.Resize(16, true);
    EXPECT_EQ(s.Capacity(), 32);
    EXPECT_EQ(Text(s), std::string(31, 'r'));

    zadStr t("hello");
    // Without the keep flag the text is dropped, and 33 rounds up to 64.
    t.Resize(33, false);
    EXPECT_EQ(t.Capacity(), 64);
    EXPECT_EQ(t.Length(), 0);
    EXPECT_TRUE(TailIsZero(t));

    zadStr u("keep");
    // Zero and negative sizes are ignored altogether, so even the call that does not ask to keep
    // the text leaves it in place.
    u.Resize(0, false);
    u.Resize(-5, true);
    EXPECT_EQ(Text(u), "keep");
    EXPECT_EQ(u.Capacity(), 32);

    zadStr v("abc");
    // EnsureCapacity only grows: 20 is already covered by the 32 bytes present, while 70 rounds up
    // to 96.
    v.EnsureCapacity(20, true);
    EXPECT_EQ(v.Capacity(), 32);
    v.EnsureCapacity(70, true);
    EXPECT_EQ(v.Capacity(), 96);
    EXPECT_EQ(Text(v), "abc");
}

TEST(StrCapacity, CapacityConstructorAndLeftRightUseExactSizes)
{
    // The unsigned literal selects the constructor that takes a capacity, which is used as given
    // and not rounded to a multiple of 32.
    zadStr exact(10u);
    EXPECT_EQ(exact.Capacity(), 10);
    EXPECT_EQ(exact.Length(), 0);

    zadStr s("abcdef");
    zadStr left = s.Left(3);
    EXPECT_EQ(Text(left), "abc");
    EXPECT_EQ(left.Capacity(), 4);
    zadStr right = s.Right(2);
    EXPECT_EQ(Text(right), "ef");
    EXPECT_EQ(right.Capacity(), 3);
    // The capacity follows the requested count and not the characters found: Left(50) of six
    // characters has 51 bytes, and Left(0) has one byte for the terminator.
    zadStr wide = s.Left(50);
    EXPECT_EQ(Text(wide), "abcdef");
    EXPECT_EQ(wide.Capacity(), 51);
    EXPECT_EQ(Text(s.Right(50)), "abcdef");
    EXPECT_EQ(Text(s.Left(0)), "");
    EXPECT_EQ(s.Left(0).Capacity(), 1);
}

TEST(StrCapacity, MovedFromStringIsEmptyAndUsableAgain)
{
    zadStr a("moving text");
    // Remembered to show that a move hands over the buffer itself. The source is left with a null
    // c_str() and capacity 0, unlike a new string with its 32 bytes, and a later assignment must
    // allocate again.
    const char* storage = a.c_str();
    zadStr b(std::move(a));
    EXPECT_EQ(b.c_str(), storage);
    EXPECT_EQ(a.c_str(), nullptr);
    EXPECT_EQ(a.Length(), 0);
    EXPECT_EQ(a.Capacity(), 0);

    a = "again";
    EXPECT_EQ(Text(a), "again");
    EXPECT_EQ(a.Capacity(), 32);

    zadStr c;
    c = std::move(b);
    EXPECT_EQ(c.c_str(), storage);
    EXPECT_EQ(b.c_str(), nullptr);
    b = c; // copy into a moved-from string
    EXPECT_EQ(Text(b), "moving text");

    // The reference makes source and target of the move the same object, which has to keep its
    // text and not release it.
    zadStr& same = c;
    c = std::move(same); // same buffer: nothing happens
    EXPECT_EQ(Text(c), "moving text");
}

// ----------------------------------------------------------------------------------------------
// Construction and conversion

TEST(StrConstruct, SubstringConstructor)
{
    struct Case {
        int start;
        int count;
        const char* expected;
    };
    const zadStr source("abcdef");
    // A negative count means the rest of the text and too large a count is clipped, so 4,10 gives
    // "ef". A start that is negative, at the end or past it gives an empty string.
    const Case cases[] = {
        {0, -1, "abcdef"}, {2, -1, "cdef"}, {2, 2, "cd"}, {4, 10, "ef"},
        {6, -1, ""},       {7, -1, ""},     {-1, 2, ""},  {1, -7, "bcdef"},
    };
    for (const Case& c : cases) {
        zadStr s(source, c.start, c.count);
        EXPECT_EQ(Text(s), c.expected) << c.start << "," << c.count;
        EXPECT_EQ(s.Capacity(), 32);
    }
}

TEST(StrConstruct, NumbersAndFlags)
{
    EXPECT_EQ(Text(zadStr::FromInt(0)), "0");
    EXPECT_EQ(Text(zadStr::FromInt(-42)), "-42");
    EXPECT_EQ(Text(zadStr::FromInt(INT_MAX)), "2147483647");
    // The magnitude of INT_MIN does not fit in an int, so a conversion that simply negated the
    // value would overflow here.
    EXPECT_EQ(Text(zadStr::FromInt(INT_MIN)), "-2147483648");
    EXPECT_EQ(Text(zadStr::FromUnsigned(4294967295u)), "4294967295");
    EXPECT_EQ(Text(zadStr::FromFloat(1.5f)), "1.500000");
    EXPECT_EQ(Text(zadStr::FromFloat(-0.25f)), "-0.250000");
    EXPECT_EQ(Text(zadStr::FromDouble(3.0)), "3.000000");
    // 1e300 has 301 digits before the point; the point and six decimals bring the text to 308
    // characters.
    EXPECT_EQ(zadStr::FromDouble(1e300).Length(), 308);
    EXPECT_EQ(Text(zadStr::FromBool(true)), "1");
    EXPECT_EQ(Text(zadStr::FromBool(false)), "0");

    zadStr b;
    // Assigning or appending a bool writes the word, whereas FromBool above gives "1" or "0".
    b = true;
    EXPECT_EQ(Text(b), "true");
    b += false;
    EXPECT_EQ(Text(b), "truefalse");
    EXPECT_EQ(Text(zadStr("x") + true), "xtrue");
    EXPECT_EQ(Text(zadStr("n=") + -7), "n=-7");
    EXPECT_EQ(Text(zadStr("f=") + 0.5f), "f=0.500000");
    EXPECT_EQ(zadStr("12abc").Atoi(), 12);
    EXPECT_FLOAT_EQ(zadStr("2.5e1").Atof(), 25.0f);
}

TEST(StrConstruct, AssignFromOwnTextIsSafe)
{
    zadStr s("hello world");
    // The source lies inside the string's own buffer, so the characters must be moved in a way
    // that allows source and target to overlap.
    s.Assign(s.c_str() + 6, 5);
    EXPECT_EQ(Text(s), "world");

    // Growth while appending the string to itself must not read the freed buffer.
    zadStr t(std::string(20, 'a').c_str());
    t.Append(t.c_str(), t.Length());
    EXPECT_EQ(Text(t), std::string(40, 'a'));
    // 80 characters and the terminator need 81 bytes, more than the 64 in use, so this append also
    // has to grow while both operands are the same object.
    t += t;
    EXPECT_EQ(Text(t), std::string(80, 'a'));

    zadStr u("abc");
    // A null source and a negative count both leave an empty string, whatever the other argument
    // is.
    u.Assign(nullptr, 3);
    EXPECT_EQ(Text(u), "");
    u.Assign("xyz", -4);
    EXPECT_EQ(Text(u), "");
}

TEST(StrConstruct, ConcatenationKeepsOperandsAndUsesFirstFittingStep)
{
    zadStr a(std::string(20, 'a').c_str());
    zadStr b(std::string(20, 'b').c_str());
    zadStr ab = a + b;
    EXPECT_EQ(Text(ab), std::string(20, 'a') + std::string(20, 'b'));
    // 40 characters and the terminator need 41 bytes, which rounds up to 64.
    EXPECT_EQ(ab.Capacity(), 64);
    EXPECT_EQ(Text(a), std::string(20, 'a'));
    EXPECT_EQ(Text(b), std::string(20, 'b'));

    zadStr empty = zadStr() + zadStr();
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_EQ(empty.Capacity(), 32);

    EXPECT_EQ(Text("pre" + zadStr("fix")), "prefix");
    EXPECT_EQ(Text(zadStr("suf") + "fix"), "suffix");
    // 31 + 1 characters and the terminator need 33 bytes, so 64 are used; the next case needs
    // exactly 32 and stays at 32.
    zadStr j = zadStr(std::string(31, 'x').c_str()) + "y";
    EXPECT_EQ(j.Capacity(), 64);
    zadStr k = zadStr(std::string(30, 'x').c_str()) + "y";
    EXPECT_EQ(k.Capacity(), 32);
}

// ----------------------------------------------------------------------------------------------
// Access

TEST(StrAccess, AtReadsAndWritesWithinTheText)
{
    zadStr s("abc");
    EXPECT_EQ(s.At(0), 'a');
    // At() on a non-const string returns a reference into the text, so assigning to it changes the
    // string.
    s.At(2) = 'z';
    EXPECT_EQ(Text(s), "abz");
    const zadStr& cs = s;
    EXPECT_EQ(cs.At(1), 'b');

    // Duplicate() returns an array that belongs to the caller, who must release it with delete[].
    char* dup = s.Duplicate();
    EXPECT_STREQ(dup, "abz");
    delete[] dup;
}

// The valid range ends before the terminator, so index 3 of "abc" is refused although that byte
// exists. EXPECT_EXIT runs the statement in a child process and matches both the exit code and the
// printed condition.
TEST(StrAccessDeathTest, AtOutsideTheTextAsserts)
{
    zadStr s("abc");
    EXPECT_EXIT(s.At(3), testing::ExitedWithCode(3), "index >= 0 && index < length");
    EXPECT_EXIT(s.At(-1), testing::ExitedWithCode(3), "index >= 0 && index < length");
}

TEST(StrAccess, TruncateAndClearZeroTheFreedBytes)
{
    zadStr s("abcdef");
    // A length beyond the text leaves it alone; Truncate never extends a string.
    s.Truncate(10);
    EXPECT_EQ(Text(s), "abcdef");
    s.Truncate(2);
    EXPECT_EQ(Text(s), "ab");
    EXPECT_TRUE(TailIsZero(s));
}

// ----------------------------------------------------------------------------------------------
// Searching

TEST(StrSearch, IndexOfText)
{
    const zadStr hello("hello");
    EXPECT_EQ(hello.IndexOf("lo"), 3);
    EXPECT_EQ(hello.IndexOf("l"), 2);
    // Searching for an empty text finds nothing here, while Contains() and StartsWith() accept an
    // empty text.
    EXPECT_EQ(hello.IndexOf(""), -1);
    EXPECT_EQ(hello.IndexOf("hello!"), -1);
    EXPECT_EQ(hello.IndexOf(zadStr("ell")), 1);
    EXPECT_EQ(zadStr().IndexOf("a"), -1);
    EXPECT_EQ(zadStr::IndexOfChars("abcabc", "ca"), 2);
    // The match attempt at index 0 fails on its second character, and the search must then go on
    // from index 1, not from behind the characters already compared.
    EXPECT_EQ(zadStr::IndexOfChars("aab", "ab"), 1);

    // The second argument is the first index tried, itself included: from 3 the second 'l' of
    // "hello" is still found, from 4 it is not. A start that is negative or past the end gives -1.
    EXPECT_EQ(hello.IndexOf("x", 10), -1);
    EXPECT_EQ(hello.IndexOf("l", 3), 3);
    EXPECT_EQ(hello.IndexOf("l", 4), -1);
    EXPECT_EQ(hello.IndexOf("l", 5), -1);
    EXPECT_EQ(hello.IndexOf("h", -3), -1);
    EXPECT_EQ(hello.IndexOf(zadStr("o"), 1), 4);
}

TEST(StrSearch, CharactersAndSets)
{
    // The separators sit at 1 ('/'), 3 ('\\') and 5 ('/') and the dot at 7, which gives the
    // indexes expected below.
    const zadStr path("a/b\\c/d.txt");
    EXPECT_EQ(path.IndexOf('/'), 1);
    EXPECT_EQ(path.IndexOf('#'), -1);
    EXPECT_EQ(path.LastIndexOf('/'), 5);
    EXPECT_EQ(zadStr().LastIndexOf('a'), -1);
    EXPECT_EQ(path.IndexOfAny("\\."), 3);
    EXPECT_EQ(path.LastIndexOfAny("\\/"), 5);
    EXPECT_EQ(zadStr("name").LastIndexOfAny("\\/"), -1);
    EXPECT_EQ(zadStr("aabz").IndexNotOf("ab"), 3);
    EXPECT_EQ(zadStr("abab").IndexNotOf("ab"), -1);
    EXPECT_EQ(zadStr().IndexNotOf("ab"), -1);
    // 0xE9 is negative where char is signed, so the set lookup must treat bytes as unsigned for
    // characters above 127 to be found.
    EXPECT_EQ(zadStr("\xE9t\xE9").IndexOfAny("\xE9"), 0);
    EXPECT_EQ(zadStr("\xE9t\xE9").IndexNotOf("\xE9"), 1);

    EXPECT_TRUE(path.Contains("c/d"));
    EXPECT_FALSE(path.Contains("c/e"));
    EXPECT_TRUE(path.Contains(zadStr("")));
    EXPECT_TRUE(zadStr::Contains("haystack", "st"));
    EXPECT_TRUE(zadStr("prefix").StartsWith(zadStr("pre")));
    EXPECT_TRUE(zadStr("prefix").StartsWith(zadStr("")));
    EXPECT_FALSE(zadStr("prefix").StartsWith(zadStr("fix")));
    EXPECT_FALSE(zadStr("pre").StartsWith(zadStr("prefix")));
}

// ----------------------------------------------------------------------------------------------
// Comparison

TEST(StrCompare, DifferenceAndOrder)
{
    // Differs and ICompare answer true when the texts are not equal, so a match is the false
    // result. Compare and ICompareOrder return an ordering instead, with 0 for equal.
    EXPECT_FALSE(zadStr::Differs("abc", "abc"));
    EXPECT_TRUE(zadStr::Differs("abc", "abC"));
    EXPECT_TRUE(zadStr::Differs("abc", "ab"));
    EXPECT_FALSE(zadStr("x").Differs(zadStr("x")));
    EXPECT_TRUE(zadStr("x").Differs("y"));

    EXPECT_FALSE(zadStr::ICompare("Hello", "hELLO"));
    EXPECT_TRUE(zadStr::ICompare("Hello", "hELL"));
    EXPECT_TRUE(zadStr::ICompare("\xC9", "\xE9")); // only ASCII letters fold
    EXPECT_FALSE(zadStr("Path").ICompare(zadStr("PATH")));

    EXPECT_EQ(zadStr::Compare("abc", "abc"), 0);
    EXPECT_EQ(zadStr::Compare("abc", "abd"), -1);
    EXPECT_EQ(zadStr::Compare("abd", "abc"), 1);
    EXPECT_EQ(zadStr::Compare("ab", "abc"), -1);
    EXPECT_EQ(zadStr::Compare("\xE9", "z"), 1); // bytes compare unsigned
    EXPECT_TRUE(zadStr("z") < zadStr("\xE9"));
    EXPECT_FALSE(zadStr("b") < zadStr("a"));
    EXPECT_FALSE(zadStr("a") < zadStr("a"));

    EXPECT_EQ(zadStr::ICompareOrder("abc", "ABC"), 0);
    EXPECT_LT(zadStr::ICompareOrder("abc", "ABD"), 0);
    EXPECT_GT(zadStr("b").ICompareOrder("A"), 0);
    // Only the first five characters, "Defs/", are compared, so the different sixth does not
    // count; the next check includes it.
    EXPECT_EQ(zadStr("Defs/x").ICompareN(zadStr("DEFS/y"), 5), 0);
    EXPECT_NE(zadStr::ICompareN("defs/x", "defs/y", 6), 0);
}

// ----------------------------------------------------------------------------------------------
// Editing in place

TEST(StrEdit, CaseChangesTouchOnlyAsciiLetters)
{
    zadStr s("MiXeD 123 \xC9\xE9");
    s.ToLower();
    EXPECT_EQ(Text(s), "mixed 123 \xC9\xE9");
    s.ToUpper();
    EXPECT_EQ(Text(s), "MIXED 123 \xC9\xE9");
}

TEST(StrEdit, InsertAndErase)
{
    struct InsertCase {
        const char* text;
        int pos;
        const char* expected;
    };
    // Position 3, the length, appends. A position outside 0 to 3 or a null text leaves the string
    // as it was.
    const InsertCase inserts[] = {
        {"XY", 0, "XYabc"}, {"XY", 2, "abXYc"}, {"XY", 3, "abcXY"},
        {"XY", 4, "abc"},   {"XY", -1, "abc"},  {nullptr, 1, "abc"},
    };
    for (const InsertCase& c : inserts) {
        zadStr s("abc");
        s.Insert(c.text, c.pos);
        EXPECT_EQ(Text(s), c.expected) << c.pos;
    }
    zadStr self("abcd");
    // The text to insert is the buffer whose tail has to move, so it must not be read after the
    // move has overwritten it: "ab" + "abcd" + "cd".
    self.Insert(self.c_str(), 2);
    EXPECT_EQ(Text(self), "ababcdcd");

    struct EraseCase {
        uint pos;
        uint count;
        const char* expected;
    };
    // The largest unsigned count means the rest of the text. Position and count cannot simply be
    // added for the range check: in 32 bits 3 + 0xFFFFFFFE wraps to 1, yet everything from index 3
    // must go.
    const EraseCase erases[] = {
        {2, static_cast<uint>(-1), "ab"},
        {1, 2, "adef"},
        {4, 10, "abcd"},
        {0, 6, ""},
        {6, 1, "abcdef"},
        {9, 1, "abcdef"},
        {2, 0, "abcdef"},
        {3, 0xFFFFFFFEu, "abc"},
    };
    for (const EraseCase& c : erases) {
        zadStr s("abcdef");
        s.Erase(c.pos, c.count);
        EXPECT_EQ(Text(s), c.expected) << c.pos << "," << c.count;
        EXPECT_TRUE(TailIsZero(s));
    }
}

TEST(StrEdit, ReplaceCharsCountsReplacements)
{
    zadStr s("a-b_c d");
    EXPECT_EQ(s.ReplaceChars("-_ ", '.'), 3);
    EXPECT_EQ(Text(s), "a.b.c.d");
    zadStr t("ab12cd");
    EXPECT_EQ(t.ReplaceCharsNotIn("abcd", '#'), 2);
    EXPECT_EQ(Text(t), "ab##cd");
    zadStr u("xyz");
    // An empty set contains no character, so ReplaceChars changes nothing and ReplaceCharsNotIn
    // changes all three.
    EXPECT_EQ(u.ReplaceChars("", '?'), 0);
    EXPECT_EQ(u.ReplaceCharsNotIn("", '?'), 3);
    EXPECT_EQ(Text(u), "???");
}

// Each thread has its own membership tables: tables built by another thread at the same time
// never change which characters one thread replaces.
TEST(StrEdit, ReplaceCharsTablesArePerThread)
{
    const std::string as(200, 'a');
    const std::string bs(200, 'b');
    std::atomic<int> wrong{0};
    // Each thread's texts consist of the one letter in its own sets, so the first call must
    // replace all 200 characters and the second none. An entry taken from the other thread's table
    // would change one of these counts.
    auto worker = [&](const std::string& text, const char* set, const char* notIn) {
        for (int i = 0; i < 3000; ++i) {
            zadStr s(text.c_str());
            if (s.ReplaceChars(set, '.') != 200) {
                ++wrong;
            }
            zadStr t(text.c_str());
            if (t.ReplaceCharsNotIn(notIn, '.') != 0) {
                ++wrong;
            }
        }
    };
    std::thread t1(worker, as, "a", "a");
    std::thread t2(worker, bs, "b", "b");
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(StrEdit, Paths)
{
    struct Case {
        const char* input;
        const char* normalized;
        const char* stripPath;
        const char* stripExtension;
        const char* stripFile;
    };
    // StripPath cuts behind the last slash of either kind, StripExtension at the last dot.
    // StripFile drops the last part from "dir/name.txt" but leaves "dir/name" and "a.b.c" whole.
    // NormalizePath turns slashes into backslashes, merges runs and drops trailing ones.
    const Case cases[] = {
        {"a\\b/c.txt", "a\\b\\c.txt", "c.txt", "a\\b/c", "a\\b"},
        {"dir/name", "dir\\name", "name", "dir/name", "dir/name"},
        {"dir/name.txt", "dir\\name.txt", "name.txt", "dir/name", "dir"},
        {"a.b.c", "a.b.c", "a.b.c", "a.b", "a.b.c"},
        {"//x///y//", "\\x\\y", "", "//x///y//", "//x///y//"},
        {"", "", "", "", ""},
        {"C:\\dir\\\\", "C:\\dir", "", "C:\\dir\\\\", "C:\\dir\\\\"},
    };
    for (const Case& c : cases) {
        // The strip and normalize calls edit the string in place, so each one gets a fresh copy of
        // the input.
        EXPECT_EQ(Text(zadStr(c.input).NormalizePath()), c.normalized) << c.input;
        EXPECT_EQ(Text(zadStr(c.input).StripPath()), c.stripPath) << c.input;
        EXPECT_EQ(Text(zadStr(c.input).StripExtension()), c.stripExtension) << c.input;
        EXPECT_EQ(Text(zadStr(c.input).StripFile()), c.stripFile) << c.input;
    }
    zadStr n("a/b/c");
    n.NormalizeSlashes();
    EXPECT_EQ(Text(n), "a\\b\\c");
    zadStr p("//x///y//");
    p.NormalizePath();
    // Nine characters shrink to the four of "\\x\\y", and the bytes given up behind them must be
    // zeroed.
    EXPECT_EQ(p.Length(), 4);
    EXPECT_TRUE(TailIsZero(p));
}

// ----------------------------------------------------------------------------------------------
// Parts of a string

TEST(StrParts, MidAndSubstr)
{
    const zadStr s("abcdef");
    struct MidCase {
        int pos;
        int count;
        const char* expected;
    };
    // Mid clips a count that runs past the end, but a negative position or count gives an empty
    // string and does not mean the rest of the text.
    const MidCase mids[] = {{0, 3, "abc"}, {4, 10, "ef"}, {6, 1, ""}, {2, 0, ""}, {-1, 2, ""}, {1, -2, ""}};
    for (const MidCase& c : mids) {
        EXPECT_EQ(Text(s.Mid(c.pos, c.count)), c.expected) << c.pos << "," << c.count;
    }
    EXPECT_EQ(Text(zadStr().Mid(0, 1)), "");

    struct SubCase {
        uint start;
        uint count;
        const char* expected;
    };
    // Substr takes unsigned arguments, and here the largest value does mean the rest of the text,
    // unlike a negative count in Mid.
    const SubCase subs[] = {
        {0, static_cast<uint>(-1), "abcdef"}, {2, 3, "cde"}, {5, 9, "f"}, {6, 2, ""}, {7, 1, ""},
    };
    for (const SubCase& c : subs) {
        EXPECT_EQ(Text(s.Substr(c.start, c.count)), c.expected) << c.start << "," << c.count;
    }
    EXPECT_EQ(Text(s), "abcdef");
}

TEST(StrParts, Replace)
{
    struct Case {
        const char* text;
        const char* search;
        const char* with;
        const char* expected;
    };
    // Matches are taken from the left and do not overlap: in "aaa" the first "aa" becomes "b" and
    // the search resumes at the third letter, giving "ba". An empty search text changes nothing.
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},
        {"hello world", "o", "0", "hell0 w0rld"},
        {"abcabc", "abc", "", ""},
        {"abc", "", "x", "abc"},
        {"abc", "b", "b", "abc"},
        {"xyz", "q", "r", "xyz"},
        {"{name} and {name}", "{name}", "Kara", "Kara and Kara"},
        {"end", "end", "finish", "finish"},
    };
    for (const Case& c : cases) {
        zadStr s(c.text);
        EXPECT_EQ(Text(s.Replace(zadStr(c.search), zadStr(c.with))), c.expected) << c.text;
        // Replace returns a new string and must leave its source untouched.
        EXPECT_EQ(Text(s), c.text);
    }
}

TEST(StrParts, ReplaceDictAppliesEntriesInTableOrder)
{
    zadDict dict;
    dict.Add("{player}", "Kara");
    dict.Add("{count}", "3");
    zadStr text("{player} found {count} crystals, {player}!");
    EXPECT_EQ(Text(text.ReplaceDict(dict)), "Kara found 3 crystals, Kara!");
    EXPECT_EQ(Text(text), "{player} found {count} crystals, {player}!");
    EXPECT_EQ(Text(text.ReplaceDict(zadDict())), Text(text));

    // Each replacement works on the result of the previous one, in bucket order: "b" sits in a
    // lower bucket than "c" (hash mod 53), so "c" -> "b" applied second is not replaced again.
    ASSERT_LT(zadStr::Hash("b") % 53, zadStr::Hash("c") % 53);
    // The entry for "c" is added first but applied second: "bc" becomes "ac" and then "ab".
    // Applied in the order of insertion, it would become "bb" and then "aa".
    zadDict chain;
    chain.Add("c", "b");
    chain.Add("b", "a");
    EXPECT_EQ(Text(zadStr("bc").ReplaceDict(chain)), "ab");
}

// ----------------------------------------------------------------------------------------------
// Splitting

namespace {
std::vector<std::string> Pieces(const zadArray<zadStr>& arr)
{
    std::vector<std::string> out;
    for (uint32 i = 0; i < arr.Length(); ++i) {
        out.push_back(Text(arr[i]));
    }
    return out;
}
} // namespace

TEST(StrSplit, SplitBySeparator)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Each separator closes a piece, and text behind the last one counts only if it is not empty:
    // "a," gives one piece and ",," two empty ones. A text without any separator gives no pieces
    // at all, not the text itself.
    const Case cases[] = {
        {"abc", {}},   {",,", {"", ""}},  {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}}, {",a", {"", "a"}}, {"one,two,three", {"one", "two", "three"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        zadArray<zadStr> member;
        zadStr(c.text).Split(member, ',');
        EXPECT_EQ(Pieces(member), c.pieces) << c.text;
        zadArray<zadStr> plain;
        zadStr::SplitChars(c.text, plain, ',');
        EXPECT_EQ(Pieces(plain), c.pieces) << c.text;
    }
    // Results are appended after what the array holds.
    zadArray<zadStr> out;
    // Puts an entry in the array beforehand, so a Split that cleared its output would lose "keep".
    out.Push(zadStr("keep"));
    zadStr("x;y").Split(out, ';');
    EXPECT_EQ(Pieces(out), (std::vector<std::string>{"keep", "x", "y"}));
}

TEST(StrSplit, TokenizeByDelimiters)
{
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> pieces;
    };
    // Runs of delimiters count as one and never produce empty pieces. As with Split, a text that
    // contains no delimiter gives nothing: "ab" yields no piece, while "ab " and " ab" each yield
    // "ab".
    const Case cases[] = {
        {"  a  b ", " ", {"a", "b"}},
        {"ab", " ", {}},
        {"ab ", " ", {"ab"}},
        {" ab", " ", {"ab"}},
        {"x=1;y = 2", "=; ", {"x", "1", "y", "2"}},
        {"   ", " ", {}},
        {"", " ", {}},
    };
    for (const Case& c : cases) {
        zadArray<zadStr> out;
        zadStr(c.text).Tokenize(out, c.delimiters);
        EXPECT_EQ(Pieces(out), c.pieces) << "[" << c.text << "]";
    }
    // Many pieces: the array grows past its first storage without losing texts.
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "piece" + std::to_string(i) + " ";
    }
    zadArray<zadStr> out;
    zadStr(many.c_str()).Tokenize(out, " ");
    ASSERT_EQ(out.Length(), 200u);
    EXPECT_EQ(Text(out[0]), "piece0");
    EXPECT_EQ(Text(out[199]), "piece199");
}

// ----------------------------------------------------------------------------------------------
// Hashes

TEST(StrHash, MultiplierAndByteSignedness)
{
    EXPECT_EQ(zadStr::Hash(""), 0u);
    EXPECT_EQ(zadStr::Hash("A"), 65u);
    EXPECT_EQ(zadStr::Hash("ab"), 97u * 65599u + 98u);
    // 0xE9 contributes -23.
    EXPECT_EQ(zadStr::Hash("\xE9"), static_cast<uint32>(-23));
    EXPECT_EQ(zadStr::Hash("a\xE9"), 97u * 65599u - 23u);
    // Recomputes the hash one byte at a time; the unsigned arithmetic wraps modulo 2^32, which a
    // text of this length needs.
    uint32 h = 0;
    for (const char* p = "a longer key to wrap around"; *p; ++p) {
        h = h * 65599u + static_cast<uint32>(*p);
    }
    EXPECT_EQ(zadStr::Hash("a longer key to wrap around"), h);

    // The case-insensitive hash takes bytes unsigned and folds ASCII letters.
    EXPECT_EQ(zadStr::IHash("AB"), 97u * 65599u + 98u);
    EXPECT_EQ(zadStr("Ab").IHash(), zadStr::IHash("aB"));
    // The same byte counts as -23 in Hash above, so the two functions are not interchangeable for
    // text beyond ASCII, even when it has no letters to fold.
    EXPECT_EQ(zadStr::IHash("\xE9"), 233u);
}

// ----------------------------------------------------------------------------------------------
// Formatting

TEST(StrFormat, RingOfFourBuffers)
{
    // The returned pointer refers to one of four buffers used in turn. It stays valid through the
    // next three calls on the thread, and the fourth one after it writes to the same buffer.
    const char* first = zadStr::Format("%d", 1);
    const char* second = zadStr::Format("%d", 2);
    zadStr::Format("%d", 3);
    zadStr::Format("%d", 4);
    EXPECT_STREQ(first, "1");
    EXPECT_STREQ(second, "2");
    const char* fifth = zadStr::Format("%s-%d", "five", 5);
    EXPECT_EQ(fifth, first);
    EXPECT_STREQ(first, "five-5");
    EXPECT_NE(second, first);
}

namespace {
// Wraps its arguments in a va_list, the form VFormat takes. The result can be returned after
// va_end because it points into VFormat's own ring and not into the arguments.
const char* CallVFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const char* out = zadStr::VFormat(fmt, args);
    va_end(args);
    return out;
}
} // namespace

TEST(StrFormat, VFormatHasItsOwnRing)
{
    const char* v = CallVFormat("v%d", 1);
    // Eight calls go round Format's four buffers twice, so v would be overwritten if VFormat
    // shared them.
    for (int i = 0; i < 8; ++i) {
        zadStr::Format("f%d", i);
    }
    EXPECT_STREQ(v, "v1");
    const char* v2 = CallVFormat("v%d", 2);
    CallVFormat("v%d", 3);
    CallVFormat("v%d", 4);
    // The fifth VFormat call comes back to the buffer of the first, which v still points at.
    EXPECT_EQ(CallVFormat("v%d", 5), v);
    EXPECT_NE(v2, v);
}

TEST(StrFormat, LongOutputIsCutAt1023Characters)
{
    std::string big(3000, 'x');
    const char* out = zadStr::Format("%s", big.c_str());
    EXPECT_EQ(std::strlen(out), 1023u);
    // 1022 characters and the '!' come to exactly 1023 and fit. With 1023 characters in front, the
    // '!' is the part that is cut.
    out = CallVFormat("%s!", std::string(1022, 'y').c_str());
    EXPECT_EQ(Bytes(out), std::string(1022, 'y') + "!");
    out = CallVFormat("%s!", std::string(1023, 'y').c_str());
    EXPECT_EQ(Bytes(out), std::string(1023, 'y'));
}

// A result of Format stays intact however many times other threads format in the meantime.
TEST(StrFormat, RingsArePerThread)
{
    const char* mine = zadStr::Format("main %d", 7);
    const char* mineV = CallVFormat("main v%d", 8);
    std::thread other([] {
        // Sixteen calls go round a ring of four buffers four times, enough to overwrite both texts
        // if the threads shared the buffers.
        for (int i = 0; i < 16; ++i) {
            zadStr::Format("other %d", i);
            CallVFormat("other v%d", i);
        }
    });
    other.join();
    EXPECT_STREQ(mine, "main 7");
    EXPECT_STREQ(mineV, "main v8");

    // Several threads formatting at once each read back exactly their own texts.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // Both results are held at once before either is compared, so each thread relies
                // on two buffers of its ring staying untouched by the other threads.
                const char* a = zadStr::Format("%d:%d", t, i);
                const char* b = zadStr::Format("%d:%d", t, i + 1);
                char expectA[32];
                char expectB[32];
                std::snprintf(expectA, sizeof(expectA), "%d:%d", t, i);
                std::snprintf(expectB, sizeof(expectB), "%d:%d", t, i + 1);
                if (std::strcmp(a, expectA) != 0 || std::strcmp(b, expectB) != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(StrFormat, SNPrintfAndCopy)
{
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    // The return value is the number of characters stored, without the terminator: 3 for a buffer
    // of 4. The standard snprintf would return 6, the length of the uncut text.
    EXPECT_EQ(zadStr::SNPrintf(buf, 4, "%s", "abcdef"), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(zadStr::SNPrintf(buf, sizeof(buf), "%d-%s", 12, "ok"), 5);
    EXPECT_STREQ(buf, "12-ok");
    // Five characters and the terminator fill the 6 bytes exactly; one character more is cut and
    // gives the same return value, so 5 alone does not tell the two cases apart.
    EXPECT_EQ(zadStr::SNPrintf(buf, 6, "%s", "12345"), 5);
    EXPECT_EQ(zadStr::SNPrintf(buf, 6, "%s", "123456"), 5);
    EXPECT_STREQ(buf, "12345");
    buf[0] = 'k';
    // With size 0 there is no room even for a terminator, so the buffer must not be written at
    // all.
    EXPECT_EQ(zadStr::SNPrintf(buf, 0, "%s", "x"), 0);
    EXPECT_EQ(buf[0], 'k');

    char dest[8];
    std::memset(dest, '#', sizeof(dest));
    // The size is that of the whole destination. The bytes behind a short text are filled with
    // zeros, and a long text is cut to seven characters so that the terminator fits.
    zadStr::Copy(dest, "ab", 8);
    EXPECT_STREQ(dest, "ab");
    for (int i = 2; i < 8; ++i) {
        EXPECT_EQ(dest[i], '\0') << i;
    }
    zadStr::Copy(dest, "abcdefghijk", 8);
    EXPECT_STREQ(dest, "abcdefg");
}

TEST(StrFormatDeathTest, CopyAssertsOnNullPointers)
{
    char dest[4];
    EXPECT_EXIT(zadStr::Copy(nullptr, "a", 4), testing::ExitedWithCode(3), "sDest");
    EXPECT_EXIT(zadStr::Copy(dest, nullptr, 4), testing::ExitedWithCode(3), "sSrc");
}

// ----------------------------------------------------------------------------------------------
// UTF-8

TEST(StrUtf8, SequenceLengthsByLeadByte)
{
    struct Case {
        uint8 lead;
        int length;
    };
    // The rows sit on both ends of each range of lead bytes. Continuation bytes, 0xFE and 0xFF
    // cannot start a sequence and give -1, while the five- and six-byte leads are accepted.
    const Case cases[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, 2}, {0xDF, 2},  {0xE0, 3},  {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5},  {0xFC, 6},  {0xFD, 6}, {0xFE, -1}, {0xFF, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zadStr::UTF8SequenceLength(c.lead), c.length) << int(c.lead);
    }
}

TEST(StrUtf8, LengthAndCount)
{
    struct Case {
        const char* text;
        int length;
        int countResult;
        uint64 count;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"abc", 3, 0, 3},
        {"caf\xC3\xA9", 4, 0, 4},
        {"\xE2\x82\xAC!", 2, 0, 2},
        {"ab\xE2\x82", 2, 0, 2},            // cut short by the terminator
        {"a\x80z", 1, -1, 1},               // stray continuation byte
        {"\xF8\x88\x80\x80\x80x", 2, 0, 2}, // five-byte lead
        {"\xFE", 0, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zadStr::UTF8Length(c.text), c.length) << c.text;
        // UTF8Count adds to the variable it is given, so it starts at 10 here to tell adding from
        // overwriting. On a bad byte it returns -1, but the characters counted before that byte
        // are still added.
        uint64 count = 10;
        EXPECT_EQ(zadStr::UTF8Count(c.text, count), c.countResult) << c.text;
        EXPECT_EQ(count, 10 + c.count) << c.text;
    }
}

TEST(StrUtf8, DecodeCodePoints)
{
    struct Case {
        const char* text;
        std::vector<uint32> codePoints; // without the closing 0; empty with size 0 when rejected
        bool rejected;
    };
    // Decoding checks the lead byte only. In "\xE2\x41\x42" the lead gives 2 and the low six bits
    // of the others give 1 and 2, so the result is 0x2042.
    const Case cases[] = {
        {"caf\xC3\xA9", {'c', 'a', 'f', 0xE9}, false},
        {"\xE4\xB8\xAD", {0x4E2D}, false},
        {"\xF0\x9F\x98\x80", {0x1F600}, false},
        {"\xF4\x90\x80\x80", {0x110000}, false},                        // beyond Unicode, still decoded
        {"\xF8\x88\x80\x80\x80", {0x200000}, false},                    // five-byte lead
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}, false},              // six-byte lead, largest value
        {"\xC0\x80", {0}, false},                                       // overlong zero
        {"\xC1\x81", {0x41}, false},                                    // overlong 'A'
        {"\xE2\x41\x42", {(0x2u << 12) | (0x01u << 6) | 0x02u}, false}, // continuations unchecked
        {"ok\xF0\x9F\x98", {'o', 'k'}, false},                          // cut short: not decoded
        {"", {}, false},
        {"a\x80", {}, true},
        {"\xFF", {}, true},
    };
    for (const Case& c : cases) {
        zadUTF32Buffer b = zadUTF32Buffer::Decode(c.text);
        // A rejected text gives a buffer with size 0 and null data, and nothing decoded before the
        // bad byte is kept. An accepted empty text differs: it has size 1 and holds the closing 0.
        if (c.rejected) {
            EXPECT_EQ(b.Size(), 0u) << c.text;
            EXPECT_EQ(b.Data(), nullptr) << c.text;
            continue;
        }
        ASSERT_EQ(b.Size(), c.codePoints.size() + 1) << c.text;
        for (size_t i = 0; i < c.codePoints.size(); ++i) {
            EXPECT_EQ(b.At(i), c.codePoints[i]) << c.text << " @" << i;
        }
        EXPECT_EQ(b.At(c.codePoints.size()), 0u);
    }
    EXPECT_EQ(zadUTF32Buffer::Decode(nullptr).Size(), 0u);
}

TEST(StrUtf8, BufferCopyAndMove)
{
    zadUTF32Buffer a = zadUTF32Buffer::Decode("xyz");
    zadUTF32Buffer b;
    b = a;
    // Three code points and the closing 0. The copy must have storage of its own, while the move
    // below leaves its source with size 0 and null data.
    ASSERT_EQ(b.Size(), 4u);
    EXPECT_NE(b.Data(), a.Data());
    EXPECT_EQ(b.At(2), uint32('z'));
    zadUTF32Buffer c;
    c = std::move(a);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(c.At(0), uint32('x'));
    zadUTF32Buffer empty;
    // Assigning an empty buffer over a filled one must also drop the old contents, so that size
    // and pointer agree.
    c = empty;
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_EQ(c.Data(), nullptr);
}

TEST(StrUtf8DeathTest, BufferAtAsserts)
{
    zadUTF32Buffer empty;
    EXPECT_EXIT(empty.At(0), testing::ExitedWithCode(3), "m_pBuffer != nullptr");
    zadUTF32Buffer b = zadUTF32Buffer::Decode("a");
    // "a" decodes to two entries, the letter and the closing 0, so 2 is the first index outside
    // the buffer.
    EXPECT_EXIT(b.At(2), testing::ExitedWithCode(3), "idx < m_size");
}

TEST(StrUtf8, FromUtf8ToSingleByteText)
{
    struct Case {
        const char* utf8;
        const char* expected;
    };
    // A character without a place in the code page becomes '?', but a stray continuation byte
    // rejects the whole text, so "a\x80z" gives "" and not "a". A sequence cut short at the end is
    // dropped and what came before it is kept.
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC", "\x80"},
        {"\xE4\xB8\xAD", "?"},
        {"a\x80z", ""},
        {"\xEF\xBB\xBFhi", "hi"},   // byte-order mark skipped
        {"\xC2\x80\xC2\x9F", "??"}, // C1 controls
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},
        {"\xC5\x92\xE2\x84\xA2", "\x8C\x99"}, // OE ligature, trade mark
        {"\xC0\x80", "?"},                    // an embedded zero never ends the text early
        {"\xF8\x88\x80\x80\x80", "?"},
        {"\xF4\x90\x80\x80", "?"},
        {"ab\xE2\x82", "ab"},
        {"", ""},
    };
    for (const Case& c : cases) {
        zadStr s = zadStr::FromUTF8(c.utf8);
        EXPECT_EQ(Text(s), c.expected) << c.utf8;
    }
    EXPECT_EQ(zadStr::FromUTF8(nullptr).Length(), 0);
    // 40 characters and the terminator need 41 bytes, so the result must have grown past the first
    // 32.
    zadStr grown = zadStr::FromUTF8(std::string(40, 'g').c_str());
    EXPECT_EQ(grown.Capacity(), 64);
}

// Every byte 0x80..0x9F that Windows-1252 defines comes back from its UTF-8 form, checked
// against the C library's own converter; the five unused bytes' neighbours map to '?'.
TEST(StrUtf8, Windows1252HighBytesRoundTrip)
{
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no CP1252 converter";
    }
    int mapped = 0;
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        char in[2] = {static_cast<char>(byte), 0};
        char out[8] = {};
        char* pin = in;
        char* pout = out;
        size_t inLeft = 1;
        // Leaves the last byte of the zeroed output out of reach, so the converted text is always
        // terminated for FromUTF8.
        size_t outLeft = sizeof(out) - 1;
        // A call with null buffers puts the converter back in its initial state, so nothing from
        // the previous byte affects this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1)) {
            continue; // unused in the code page
        }
        ++mapped;
        zadStr s = zadStr::FromUTF8(out);
        ASSERT_EQ(s.Length(), 1) << byte;
        EXPECT_EQ(static_cast<uint8>(s.c_str()[0]), byte) << byte;
    }
    iconv_close(cd);
    // 32 byte values less the five unused ones. Without this count the test would also pass if the
    // converter refused every byte.
    EXPECT_EQ(mapped, 27);
}

// ----------------------------------------------------------------------------------------------
// Files and paths

namespace {

// Kept at namespace scope because the provider is a plain function without a context argument. The
// pointer it returns is valid only until the next assignment to this string.
std::string gBasePath;
const char* TestBasePath()
{
    return gBasePath.c_str();
}

// Collects everything logged, so that tests can compare the exact messages and also check that
// success prints nothing.
class CapturingApp : public zadPlatformApp {
public:
    std::string printed;
    void LogOutput(const char* text) override { printed += text; }
};

class StrFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zadstrXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        gBasePath = dir;
        SetBasePathProvider(TestBasePath);
        previousApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
    }
    void TearDown() override
    {
        // Puts the earlier application back before the fixture, and with it app, is destroyed;
        // otherwise the global pointer would refer to a dead object.
        zadPlatform::cApp = previousApp;
        SetBasePathProvider(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string ReadAll(const std::string& relative)
    {
        // Binary mode keeps every byte as stored, which the comparison of "\r\n" relies on. A file
        // that does not open reads as an empty string, so an expected empty file needs a separate
        // check that it exists.
        std::ifstream in(dir + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
    CapturingApp app;
    zadPlatformApp* previousApp = nullptr;
};

} // namespace

TEST_F(StrFileTest, MakeBasePathUsesSingleForwardSlashes)
{
    struct Case {
        const char* base;
        const char* name;
        const char* path;
    };
    // Base and name are joined by one slash, backslashes become slashes and runs shrink to one. An
    // empty base adds no slash, so the path stays relative, while an empty name leaves the base
    // with a slash at its end.
    const Case cases[] = {
        {"/base/dir", "sub/file.txt", "/base/dir/sub/file.txt"},
        {"/base/dir/", "sub/file.txt", "/base/dir/sub/file.txt"},
        {"/base/dir\\", "sub\\file.txt", "/base/dir/sub/file.txt"},
        {"/base//dir/", "/sub//file.txt", "/base/dir/sub/file.txt"},
        {"\\base\\dir", "x", "/base/dir/x"},
        {"/", "x", "/x"},
        {"/base/dir", "", "/base/dir/"},
        {"", "sub/x", "sub/x"},
    };
    for (const Case& c : cases) {
        gBasePath = c.base;
        EXPECT_EQ(Text(MakeBasePath(c.name)), c.path) << c.base << " + " << c.name;
        EXPECT_EQ(Text(JoinPath(c.base, c.name)), c.path) << c.base << " + " << c.name;
    }
    // Without a provider the base falls back to the current directory.
    SetBasePathProvider(nullptr);
    EXPECT_EQ(Text(MakeBasePath("x")), "./x");
}

TEST_F(StrFileTest, WriteToFileWritesEveryByte)
{
    EXPECT_TRUE(zadStr("abc").WriteToFile("out.txt"));
    EXPECT_EQ(ReadAll("out.txt"), "abc");

    // The folder is made first because WriteToFile does not create missing ones, as the next test
    // shows.
    std::filesystem::create_directory(dir + "/sub");
    zadStr("x").WriteToFile("sub\\one.txt");
    EXPECT_EQ(ReadAll("sub/one.txt"), "x");

    zadStr bytes;
    bytes += "line\r\n";
    bytes += '\xE9';
    bytes.WriteToFile("sub/bytes.bin");
    EXPECT_EQ(ReadAll("sub/bytes.bin"), "line\r\n\xE9");

    zadStr("old text").WriteToFile("out.txt");
    // Writing an empty string is a success: the file stays in place and its old text is gone.
    EXPECT_TRUE(zadStr().WriteToFile("out.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/out.txt"));
    EXPECT_EQ(ReadAll("out.txt"), "");
    EXPECT_EQ(app.printed, "");
}

TEST_F(StrFileTest, WriteToFileReportsAFileThatDoesNotOpen)
{
    EXPECT_FALSE(zadStr("abc").WriteToFile("missing/dir/out.txt"));
    // The message names the full path built from the base, not the relative name passed in.
    zadStr expected = MakeBasePath("missing/dir/out.txt");
    EXPECT_EQ(app.printed, std::string("zadStr::WriteToFile: Unable to open ") + expected.c_str() + " for writing\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

// A text whose file cannot take the old one's place (a folder put there once it was opened) is
// reported, with a message, as not written.
TEST_F(StrFileTest, WriteToFileReportsAFileThatCannotBePutInPlace)
{
    EXPECT_TRUE(zadStr("old").WriteToFile("scriptout.txt"));
    {
        zadTest::FolderInTheWayFiles blocked("scriptout.txt");
        EXPECT_FALSE(zadStr("new text").WriteToFile("scriptout.txt"));
        // Shows that the folder really got in the way once, so the false result above comes from
        // that and not from some other failure.
        EXPECT_EQ(blocked.Blocked(), 1);
    }
    EXPECT_EQ(app.printed,
              std::string("zadStr::WriteToFile: Unable to write ") + MakeBasePath("scriptout.txt").c_str() + "\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/scriptout.txt"));
}

// ----------------------------------------------------------------------------------------------
// Random identifiers

TEST(StrRandomId, GeneratorIsTheStandardMt19937_64)
{
    for (uint64 seed : {5489ull, 0ull, 0xDEADBEEFull}) {
        zadMersenneTwister64 mine(seed);
        std::mt19937_64 reference(seed);
        // The generator's state holds 312 words, so 2000 draws make it renew the state several
        // times and not just read out the seeded values.
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(mine.Next(), reference()) << seed << " draw " << i;
        }
    }
    // The published check value: the 10000th output for the default seed.
    zadMersenneTwister64 check(5489);
    uint64 v = 0;
    for (int i = 0; i < 10000; ++i) {
        v = check.Next();
    }
    EXPECT_EQ(v, 9981545732273789042ull);
}

TEST(StrRandomId, IdsAreDistinctAcrossThreads)
{
    // Sized before the threads start and never resized while they run. Each thread appends only to
    // its own inner vector, so no lock is needed.
    std::vector<std::vector<zadRandomId128>> perThread(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &perThread] {
            for (int i = 0; i < 500; ++i) {
                perThread[t].push_back(RandomId128());
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    // A set drops duplicates, so 4 threads with 500 identifiers each reach 2000 entries only if no
    // pair of words occurs twice.
    std::set<std::pair<uint64, uint64>> seen;
    for (const auto& ids : perThread) {
        for (const zadRandomId128& id : ids) {
            seen.insert({id.words[0], id.words[1]});
        }
    }
    EXPECT_EQ(seen.size(), 2000u);
}
