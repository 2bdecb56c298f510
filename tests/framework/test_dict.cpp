// ctest-process: shared
#include "framework/dict.h"
#include "platform/platformFile.h"

#include "framework/array.h"
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds the copy from the stored length instead of stopping at a terminator, so a comparison
// covers exactly the characters that zadStr counts.
std::string Text(const zadStr& s)
{
    return std::string(s.c_str(), static_cast<size_t>(s.Length()));
}

// Turns a vector into a container that EXPECT_EQ can compare component by component and print on
// failure. The comparison is exact, so expected values must be ones that float holds exactly, such
// as 1.5.
std::vector<float> V(const zadVec3& v)
{
    return {v.x, v.y, v.z};
}

// Gives a distinct key for each distinct integer, so loops that add Key(i) create duplicates only
// where the index itself repeats.
std::string Key(int i)
{
    return "key" + std::to_string(i);
}

// Every entry as "key=value", bucket by bucket and in chain order.
std::vector<std::string> Layout(const zadDict& dict)
{
    std::vector<std::string> out;
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (const zadDictEntry* e = dict.Bucket(b); e; e = e->next) {
            // The bucket number is part of the text, so two tables with the same chains in
            // different buckets do not compare equal.
            out.push_back(std::to_string(b) + ":" + Text(e->key) + "=" + Text(e->value));
        }
    }
    return out;
}

// Every entry's link points at the pointer that holds it.
bool LinksAreConsistent(const zadDict& dict)
{
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (zadDictEntry* e = dict.Bucket(b); e; e = e->next) {
            // For the first entry of a chain, link has to address the bucket slot; for a later
            // one, the next field of the entry before it. A stale link after growth or copying
            // shows up here as a mismatch.
            if (*e->link != e) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Table rules

TEST(Dict, NewDictionaryAndHashPlacement)
{
    zadDict dict;
    EXPECT_EQ(dict.BucketCount(), 53u);
    EXPECT_EQ(dict.Count(), 0u);
    EXPECT_EQ(dict.LoadFactor(), 0.0f);

    const char* keys[] = {"a", "Weapon", "caf\xE9", "two words"};
    for (const char* k : keys) {
        zadDictEntry* e = dict.Add(k, "v");
        EXPECT_EQ(e->hash, zadStr::Hash(k)) << k;
        // The new entry must be the head of its chain, not merely somewhere in it. The check
        // therefore holds even if two of these keys share a bucket, because it runs straight after
        // each Add.
        EXPECT_EQ(dict.Bucket(e->hash % 53), e) << k;
    }
    // The signed byte counts: 0xE9 adds -23.
    EXPECT_EQ(dict.Find("caf\xE9")->hash, ((99u * 65599u + 97u) * 65599u + 102u) * 65599u - 23u);
    EXPECT_TRUE(LinksAreConsistent(dict));
}

TEST(Dict, KeysCompareExactly)
{
    zadDict dict("Name", "value");
    EXPECT_TRUE(dict.HasKey("Name"));
    EXPECT_FALSE(dict.HasKey("name"));
    EXPECT_FALSE(dict.HasKey("Name "));
    EXPECT_FALSE(dict.HasKey(""));
    EXPECT_TRUE(dict.HasKey(zadStr("Name")));
    EXPECT_EQ(dict.Find("missing"), nullptr);
}

// Pins the moment of growth. 40 entries in 53 buckets give a load of about 0.755, already above
// 0.75, yet the table is still at 53. The next Add is the one that enlarges it, so the load is
// judged before the new entry is counted.
TEST(Dict, The41stAddGrowsTo97Buckets)
{
    zadDict dict;
    for (int i = 0; i < 40; ++i) {
        dict.Add(Key(i).c_str(), std::to_string(i).c_str());
    }
    EXPECT_EQ(dict.BucketCount(), 53u);
    EXPECT_FLOAT_EQ(dict.LoadFactor(), 40.0f / 53.0f);
    dict.Add(Key(40).c_str(), "40");
    EXPECT_EQ(dict.BucketCount(), 97u);
    EXPECT_EQ(dict.Count(), 41u);
    EXPECT_FLOAT_EQ(dict.LoadFactor(), 41.0f / 97.0f);
    for (int i = 0; i <= 40; ++i) {
        zadDictEntry* e = dict.Find(Key(i).c_str());
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(Text(e->value), std::to_string(i));
        // Checks only that the bucket for the new modulus is occupied, since the entry may sit
        // behind another one in its chain. The Find above is what proves that the entry can be
        // reached.
        EXPECT_EQ(dict.Bucket(e->hash % 97) != nullptr, true);
    }
    EXPECT_TRUE(LinksAreConsistent(dict));
}

// Growth appends every entry at the tail of its new chain, so an older entry of a key never
// overtakes the newer one.
TEST(Dict, GrowthKeepsTheNewestEntryOfAKeyFirst)
{
    zadDict dict;
    dict.Add("dup", "old");
    dict.Add("dup", "new");
    for (int i = 0; i < 200; ++i) {
        dict.Add(Key(i).c_str(), "x");
    }
    // More than 97 buckets means at least two growths, so the "dup" pair has been moved
    // repeatedly. Head insertion during a move would swap the two entries each time.
    ASSERT_GT(dict.BucketCount(), 97u);
    zadStr value;
    EXPECT_TRUE(dict.GetString("dup", value));
    EXPECT_EQ(Text(value), "new");
    zadDictEntry* first = dict.Find("dup");
    // Equal keys have equal hashes and so share a bucket at any table size. The older entry is
    // expected directly behind the newer one, with no other key between them.
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(Text(first->next->key), "dup");
    EXPECT_EQ(Text(first->next->value), "old");
    EXPECT_TRUE(LinksAreConsistent(dict));
}

// Records each new bucket count as it appears, so a skipped or repeated size fails the comparison
// with the list. 80000 entries in 98317 buckets give a load of about 0.81, which is past the point
// where smaller tables grew, and the count must still stay put.
TEST(Dict, GrowthStopsAt98317Buckets)
{
    zadDict dict;
    const uint64 primes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};
    // Starts with the initial size, because the loop records a count only when it differs from the
    // last one seen.
    std::vector<uint64> seen{dict.BucketCount()};
    for (int i = 0; i < 80000; ++i) {
        dict.Add(Key(i).c_str(), "");
        if (dict.BucketCount() != seen.back()) {
            seen.push_back(dict.BucketCount());
        }
    }
    EXPECT_EQ(seen, std::vector<uint64>(std::begin(primes), std::end(primes)));
    EXPECT_EQ(dict.BucketCount(), 98317u);
    EXPECT_GT(dict.LoadFactor(), 0.75f);
    EXPECT_TRUE(dict.HasKey(Key(0).c_str()));
    EXPECT_TRUE(dict.HasKey(Key(79999).c_str()));
}

// ----------------------------------------------------------------------------------------------
// Building and changing

TEST(Dict, DuplicateKeysCoexistUntilEmpty)
{
    zadDict dict;
    // 45 entries push the table beyond its initial 53 buckets, so the later check on Empty can
    // tell a kept size from a reset one.
    for (int i = 0; i < 45; ++i) {
        dict.Add(Key(i).c_str(), "v");
    }
    dict.Add("k", "first");
    dict.Add("k", "second");
    // Both "k" entries count: 45 + 2 = 47. Lookup returns the one added last.
    EXPECT_EQ(dict.Count(), 47u);
    EXPECT_TRUE(dict.HasKey("k"));
    zadStr out;
    dict.GetString("k", out);
    EXPECT_EQ(Text(out), "second");

    const uint64 buckets = dict.BucketCount();
    dict.Empty();
    EXPECT_FALSE(dict.HasKey("k"));
    EXPECT_EQ(dict.Count(), 0u);
    EXPECT_EQ(dict.LoadFactor(), 0.0f);
    // Empty drops the entries but keeps the enlarged bucket array, and the table accepts new
    // entries afterwards.
    EXPECT_EQ(dict.BucketCount(), buckets);
    dict.Add("again", "1");
    EXPECT_TRUE(dict.HasKey("again"));
}

TEST(Dict, SetAndSetValue)
{
    zadDict dict;
    dict.Add("k", "older");
    dict.Add("k", "newer");
    // Set overwrites the newest entry of the key in place. The older duplicate stays behind it
    // untouched, so the count remains 2.
    zadDictEntry* e = dict.Set("k", "replaced");
    EXPECT_EQ(Text(e->value), "replaced");
    EXPECT_EQ(Text(e->next->value), "older");
    EXPECT_EQ(dict.Count(), 2u);

    zadDictEntry* added = dict.Set("fresh", "1");
    EXPECT_EQ(dict.Find("fresh"), added);
    EXPECT_EQ(dict.Count(), 3u);

    // Unlike Set, SetValue changes an existing entry and does nothing for a missing key, so no
    // entry appears and the count stays at 3.
    dict.SetValue("absent", "x");
    EXPECT_FALSE(dict.HasKey("absent"));
    EXPECT_EQ(dict.Count(), 3u);
    dict.SetValue(zadStr("fresh"), zadStr("2"));
    EXPECT_EQ(Text(dict.Find("fresh")->value), "2");
}

TEST(Dict, PairsAndMerge)
{
    // The repeated "a" separates the two ways of loading. The constructor adds each pair and ends
    // with 3 entries, while SetPairs replaces the first "a" and ends with 2. Looking up "a" gives
    // "3" in both.
    const zadDictPair pairs[] = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
    zadDict added(pairs, 3);
    EXPECT_EQ(added.Count(), 3u);
    EXPECT_EQ(Text(added.Find("a")->value), "3");

    zadDict set;
    set.SetPairs(pairs, 3);
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_EQ(Text(set.Find("a")->value), "3");

    zadDict target;
    // A count of 2 leaves out the third pair, so "a" is still "1" when the merge begins.
    target.AddPairs(pairs, 2);
    zadDict other;
    other.Add("b", "20");
    other.Add("c", "30");
    // Merge behaves like Set for each incoming key here: "b" is overwritten with "20", "c" is
    // added and "a" is left alone, giving 3 entries. The source keeps its own two.
    target.Merge(other);
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_EQ(Text(target.Find("a")->value), "1");
    EXPECT_EQ(Text(target.Find("b")->value), "20");
    EXPECT_EQ(Text(target.Find("c")->value), "30");
    EXPECT_EQ(other.Count(), 2u);
}

TEST(Dict, AssignCopiesLayoutAndIsIndependent)
{
    zadDict source;
    for (int i = 0; i < 100; ++i) {
        // The index wraps at 60, so keys 0 to 39 are stored twice and 40 to 59 once. The copy
        // therefore has to reproduce duplicate order as well as a grown table.
        source.Add(Key(i % 60).c_str(), std::to_string(i).c_str());
    }
    ASSERT_EQ(source.BucketCount(), 193u);

    zadDict copy;
    // Gives the target an entry of its own and a smaller table, to show that Assign replaces both
    // instead of merging.
    copy.Add("stale", "gone");
    copy.Assign(source);
    EXPECT_EQ(copy.BucketCount(), source.BucketCount());
    EXPECT_EQ(copy.Count(), source.Count());
    EXPECT_EQ(copy.LoadFactor(), source.LoadFactor());
    EXPECT_EQ(Layout(copy), Layout(source));
    EXPECT_FALSE(copy.HasKey("stale"));
    EXPECT_TRUE(LinksAreConsistent(copy));
    for (uint64 b = 0; b < copy.BucketCount(); ++b) {
        // Walks both chains in step. Equal hashes with different addresses show that the copy owns
        // separate entries; a difference in chain length is caught by the Layout comparison above.
        for (const zadDictEntry *c = copy.Bucket(b), *s = source.Bucket(b); c && s; c = c->next, s = s->next) {
            EXPECT_EQ(c->hash, s->hash);
            EXPECT_NE(c, s);
        }
    }

    // Key 1 was added with "1" and then, at index 61, with "61". Changing the newest entry in the
    // copy must leave the source's value as it was.
    copy.Set(Key(1).c_str(), "changed");
    EXPECT_NE(Text(source.Find(Key(1).c_str())->value), "changed");

    zadDict constructed(source);
    EXPECT_EQ(Layout(constructed), Layout(source));
    zadDict assigned;
    assigned = source;
    EXPECT_EQ(Layout(assigned), Layout(source));
    const zadDict& same = assigned;
    // Self-assignment must keep the contents. An assignment that emptied its target before reading
    // the source would lose them all here.
    assigned = same;
    EXPECT_EQ(Layout(assigned), Layout(source));
}

TEST(Dict, GetKeysInTableOrder)
{
    zadDict dict;
    dict.Add("x", "1");
    dict.Add("y", "2");
    dict.Add("x", "3");
    zadArray<zadStr> keys;
    // GetKeys appends to the array it is given, so this element must survive at the front. The
    // total is 1 + 3 = 4 because "x" is listed once for each of its entries.
    keys.Push(zadStr("already"));
    dict.GetKeys(keys);
    ASSERT_EQ(keys.Length(), 4u);
    std::vector<std::string> expected{"already"};
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (const zadDictEntry* e = dict.Bucket(b); e; e = e->next) {
            expected.push_back(Text(e->key));
        }
    }
    for (uint32 i = 0; i < keys.Length(); ++i) {
        EXPECT_EQ(Text(keys[i]), expected[i]);
    }
}

// ----------------------------------------------------------------------------------------------
// Typed getters

class DictGetters : public testing::Test {
protected:
    // Runs before each test on a new fixture object, so a change to dict in one test cannot reach
    // another. Each key is loaded once, and its name hints at the conversion it exercises.
    void SetUp() override
    {
        const zadDictPair pairs[] = {
            {"true", "true"},
            {"two", "2"},
            {"zero", "0"},
            {"mixed", "12abc"},
            {"letters", "abc"},
            {"big16", "70000"},
            {"big8", "300"},
            {"neg8", "-5"},
            {"u64", "18446744073709551615"},
            {"float", "2.5"},
            {"vec2", "1 2"},
            {"vec3", "1.5 -2 3"},
            {"color", "0x10 010 255"},
            {"color1", "7"},
            {"vec4", "1 2 3"},
            {"empty", ""},
        };
        dict.AddPairs(pairs, sizeof(pairs) / sizeof(pairs[0]));
    }
    zadDict dict;
};

TEST_F(DictGetters, Numbers)
{
    struct IntCase {
        const char* key;
        bool found;
        int32 value;
    };
    // The result tells whether the key exists, not whether its text is a number. "12abc" yields
    // its leading 12, while "abc" and the empty string yield 0 and still count as found. The
    // default of -9 is used for the absent key alone.
    const IntCase ints[] = {
        {"mixed", true, 12}, {"letters", true, 0}, {"two", true, 2}, {"empty", true, 0}, {"absent", false, -9},
    };
    for (const IntCase& c : ints) {
        // Starts from a value that no case expects, so a getter that failed to write its output
        // would be noticed.
        int32 out = 1234;
        EXPECT_EQ(dict.GetInt(c.key, out, -9), c.found) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
    }
    int32 i = 5;
    EXPECT_FALSE(dict.GetInt(zadStr("absent"), i));
    // With no default given, a missing key sets the output to 0 instead of leaving the 5 in place.
    EXPECT_EQ(i, 0);

    int16 s = 0;
    EXPECT_TRUE(dict.GetInt16("big16", s, 1));
    // Values too large for the type are narrowed, not clamped or rejected: 70000 becomes 70000 -
    // 65536 = 4464, and for the 8-bit getter below 300 becomes 300 - 256 = 44.
    EXPECT_EQ(s, static_cast<int16>(70000));
    EXPECT_FALSE(dict.GetInt16("absent", s, 77));
    EXPECT_EQ(s, 77);
    int8 b = 0;
    EXPECT_TRUE(dict.GetInt8("big8", b, 1));
    EXPECT_EQ(b, static_cast<int8>(300));
    EXPECT_TRUE(dict.GetInt8("neg8", b, 1));
    EXPECT_EQ(b, -5);
    uint64 u = 0;
    EXPECT_TRUE(dict.GetUInt64("u64", u, 1));
    // The largest 64-bit value lies outside the signed range, so it survives only if the text is
    // read as unsigned.
    EXPECT_EQ(u, 18446744073709551615ull);
    EXPECT_FALSE(dict.GetUInt64("absent", u, 42));
    EXPECT_EQ(u, 42u);
    float f = 0;
    EXPECT_TRUE(dict.GetFloat("float", f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_FALSE(dict.GetFloat(zadStr("absent"), f, 0.25f));
    EXPECT_EQ(f, 0.25f);
}

TEST_F(DictGetters, BooleansUseIntegerConversion)
{
    struct Case {
        const char* key;
        bool found;
        bool value;
        bool isTrue;
    };
    // The word "true" converts to the integer 0 and so reads as false, although the key is found.
    // For the absent key GetBool hands back its default of true, while IsTrue, which takes no
    // default, reports false.
    const Case cases[] = {
        {"true", true, false, false},
        {"two", true, true, true},
        {"zero", true, false, false},
        {"absent", false, true, false},
    };
    for (const Case& c : cases) {
        bool out = false;
        EXPECT_EQ(dict.GetBool(c.key, out, true), c.found) << c.key;
        EXPECT_EQ(out, c.value) << c.key;
        EXPECT_EQ(dict.IsTrue(c.key), c.isTrue) << c.key;
    }
}

TEST_F(DictGetters, StringsAndVectors)
{
    zadStr s("untouched");
    EXPECT_FALSE(dict.GetString("absent", s));
    // On a miss this overload of GetString leaves the output alone, whereas the numeric getters
    // overwrite it with their default.
    EXPECT_EQ(Text(s), "untouched");
    EXPECT_TRUE(dict.GetString(zadStr("vec2"), s));
    EXPECT_EQ(Text(s), "1 2");

    // Starts at 9 in each component to show that "1 2" sets z to 0 and does not keep the old
    // value.
    zadVec3 v(9, 9, 9);
    EXPECT_TRUE(dict.GetVector("vec2", v));
    EXPECT_EQ(V(v), V(zadVec3(1, 2, 0)));
    EXPECT_TRUE(dict.GetVector(zadStr("vec3"), v));
    EXPECT_EQ(V(v), V(zadVec3(1.5f, -2, 3)));
    v = zadVec3(9, 9, 9);
    EXPECT_FALSE(dict.GetVector("absent", v));
    EXPECT_EQ(V(v), V(zadVec3(0, 0, 0)));
    EXPECT_TRUE(dict.GetVector("vec2", v, zadVec3(5, 6, 7)));
    // Components missing from the text come from the caller's default: "1 2" with (5, 6, 7) gives
    // (1, 2, 7). Text with no number at all, as in "letters", yields the whole default but still
    // counts as found.
    EXPECT_EQ(V(v), V(zadVec3(1, 2, 7)));
    EXPECT_FALSE(dict.GetVector("absent", v, zadVec3(5, 6, 7)));
    EXPECT_EQ(V(v), V(zadVec3(5, 6, 7)));
    EXPECT_TRUE(dict.GetVector("letters", v, zadVec3(5, 6, 7)));
    EXPECT_EQ(V(v), V(zadVec3(5, 6, 7)));

    zadVec4 q;
    EXPECT_TRUE(dict.GetVector4("vec4", q));
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.z, 3);
    // Without a caller's default, w falls back to 1 while the other components fall back to 0. An
    // explicit default replaces that rule, as the last lookup shows with z and w both 4.
    EXPECT_EQ(q.w, 1);
    EXPECT_FALSE(dict.GetVector4("absent", q));
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.w, 1);
    EXPECT_TRUE(dict.GetVector4("vec2", q, zadVec4(4, 4, 4, 4)));
    EXPECT_EQ(q.y, 2);
    EXPECT_EQ(q.z, 4);
    EXPECT_EQ(q.w, 4);
}

TEST_F(DictGetters, ColorsReadWithBasePrefixes)
{
    uint8 rgba[4] = {1, 1, 1, 1};
    EXPECT_TRUE(dict.GetColor("color", rgba));
    // The prefix selects the base: 0x10 is hexadecimal 16, 010 is octal 8 and 255 is decimal. A
    // leading zero in a stored colour therefore changes its value.
    EXPECT_EQ(rgba[0], 16);
    EXPECT_EQ(rgba[1], 8);
    EXPECT_EQ(rgba[2], 255);
    // Alpha is absent from the text and becomes 255, overwriting the initial 1. The same default
    // applies when the key itself is missing.
    EXPECT_EQ(rgba[3], 255);
    EXPECT_TRUE(dict.GetColor("color1", rgba));
    EXPECT_EQ(rgba[0], 7);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(rgba[2], 0);
    EXPECT_EQ(rgba[3], 255);
    uint8 absent[4] = {9, 9, 9, 9};
    EXPECT_FALSE(dict.GetColor("absent", absent));
    EXPECT_EQ(absent[0], 0);
    EXPECT_EQ(absent[3], 255);
}

// ----------------------------------------------------------------------------------------------
// Indexed getters

TEST(DictIndexed, StopAtTheFirstMissingIndex)
{
    zadDict dict;
    // Elements are stored as name, underscore and an index starting at 1. Reading stops at the
    // first gap, so the missing "a_3" hides "a_4", and "b" yields nothing because it has no "b_1".
    const zadDictPair pairs[] = {
        {"a_1", "x"},   {"a_2", "y"},   {"a_4", "skipped"}, {"n_1", "3"},       {"n_2", "70000"},
        {"f_1", "0.5"}, {"v_1", "1 2"}, {"v_2", "3 4 5"},   {"b_2", "nofirst"},
    };
    dict.AddPairs(pairs, sizeof(pairs) / sizeof(pairs[0]));

    zadArray<zadStr> strings;
    EXPECT_TRUE(dict.GetStringArray(zadStr("a"), strings));
    ASSERT_EQ(strings.Length(), 2u);
    EXPECT_EQ(Text(strings[0]), "x");
    EXPECT_EQ(Text(strings[1]), "y");
    EXPECT_FALSE(dict.GetStringArray(zadStr("b"), strings));
    // A failed array lookup leaves the two strings from the previous call in the array.
    EXPECT_EQ(strings.Length(), 2u);

    zadArray<int32> ints;
    EXPECT_TRUE(dict.GetIntArray("n", ints));
    ASSERT_EQ(ints.Length(), 2u);
    EXPECT_EQ(ints[1], 70000);
    zadArray<int16> shorts;
    EXPECT_TRUE(dict.GetInt16Array("n", shorts));
    EXPECT_EQ(shorts[1], static_cast<int16>(70000));
    zadArray<float> floats;
    EXPECT_TRUE(dict.GetFloatArray("f", floats));
    EXPECT_EQ(floats[0], 0.5f);
    EXPECT_FALSE(dict.GetFloatArray("none", floats));
    zadArray<zadVec3> vectors;
    EXPECT_TRUE(dict.GetVectorArray("v", vectors));
    ASSERT_EQ(vectors.Length(), 2u);
    EXPECT_EQ(V(vectors[0]), V(zadVec3(1, 2, 0)));
    EXPECT_EQ(V(vectors[1]), V(zadVec3(3, 4, 5)));

    zadStr joined("previous");
    EXPECT_TRUE(dict.GetJoinedString("a", joined, ','));
    EXPECT_EQ(Text(joined), "x,y");
    EXPECT_TRUE(dict.GetJoinedString("a", joined, '\0'));
    // A zero separator means that nothing is placed between the parts, so no NUL byte ends up in
    // the result.
    EXPECT_EQ(Text(joined), "xy");
    EXPECT_FALSE(dict.GetJoinedString("b", joined, ','));
    // A failed join clears its output, unlike the failed GetStringArray above, which keeps the old
    // contents.
    EXPECT_EQ(Text(joined), "");
}

// ----------------------------------------------------------------------------------------------
// Writing

namespace {

// Gives each test its own temporary directory and removes it with its contents afterwards, so
// files from one test are not seen by another.
class DictWriteTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zaddictXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string ReadAll(const std::string& path)
    {
        // Binary mode keeps line endings as they are on disk, so the comparison covers the exact
        // bytes written.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir;
};

// Rebuilds the expected block from the table's own bucket and chain order, so the tests do not
// depend on where the hashes place the keys. Entries with an empty value are left out; values are
// quoted and keys are not.
std::string ExpectedProfile(const zadDict& dict)
{
    std::string text = "profile\n{\n";
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (const zadDictEntry* e = dict.Bucket(b); e; e = e->next) {
            if (e->value.Length() > 0) {
                text += "    " + Text(e->key) + " \"" + Text(e->value) + "\"\n";
            }
        }
    }
    return text + "}\n\n";
}

} // namespace

TEST_F(DictWriteTest, ProfileBlockAndTextAgree)
{
    zadDict dict;
    dict.Add("level", "3");
    dict.Add("name", "Kara Voss");
    dict.Add("skipped", "");
    dict.Add("score", "1200");

    // The text form appends to the string, so the prefix has to remain in front of the block.
    zadStr text("prefix:");
    dict.WriteProfileText(text);
    const std::string expected = ExpectedProfile(dict);
    EXPECT_EQ(Text(text), "prefix:" + expected);
    // Checks the helper's result itself; otherwise a mistake shared by the helper and the writer
    // could pass unseen.
    EXPECT_EQ(expected.find("skipped"), std::string::npos);
    EXPECT_NE(expected.find("    name \"Kara Voss\"\n"), std::string::npos);

    // The path is given with a backslash and read back below with a forward slash, so opening must
    // map the separator instead of creating a file with a backslash in its name.
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite((dir + "\\profile.zdict").c_str(), false);
    ASSERT_NE(file, nullptr);
    dict.WriteProfileBlock(file);
    // The test owns the handle and deletes it before reading, so that the comparison sees the
    // finished file.
    delete file;
    EXPECT_EQ(ReadAll(dir + "/profile.zdict"), expected);

    zadDict empty;
    zadStr none;
    empty.WriteProfileText(none);
    EXPECT_EQ(Text(none), "profile\n{\n}\n\n");
}

TEST_F(DictWriteTest, LongLinesAreCutByTheirFormatter)
{
    zadDict dict;
    dict.Add("k", std::string(3000, 'v').c_str());

    // The text form cuts each entry line at 1023 characters, the file form at 2047.
    zadStr text;
    dict.WriteProfileText(text);
    // Indent, key, space and opening quote take 7 characters, so 1016 of the 3000 letters remain.
    // The closing quote and the newline are cut off too, which puts the brace on the same line as
    // the value.
    EXPECT_EQ(Text(text), "profile\n{\n" + ("    k \"" + std::string(3000, 'v')).substr(0, 1023) + "}\n\n");

    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite((dir + "/long.zdict").c_str(), false);
    ASSERT_NE(file, nullptr);
    dict.WriteProfileBlock(file);
    delete file;
    // The longer limit leaves 2047 - 7 = 2040 letters, again without the closing quote and
    // newline.
    EXPECT_EQ(ReadAll(dir + "/long.zdict"),
              "profile\n{\n" + ("    k \"" + std::string(3000, 'v')).substr(0, 2047) + "}\n\n");
}
