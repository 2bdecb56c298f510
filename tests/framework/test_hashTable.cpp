// ctest-process: shared
// The chained hash table: growth, newest-first lookup, key kinds and table order.
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Ascending order matters: NextBucketCount takes the first entry above the current count. The
// first value is the count a new table has, and the growth test compares the counts it saw with
// this whole list.
constexpr uint64 kPrimes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};

// Checks the table's structure: every node sits in the bucket its stored hash picks, its link
// points at the pointer that points at it, iteration visits exactly the chains in bucket order,
// and the counts agree.
template <typename Table>
void ExpectConsistent(const Table& table)
{
    // The ASSERT macros return from this helper only, which is why it returns void; the calling
    // test carries on with the failure recorded.
    uint64 nodes = 0;
    std::vector<const typename Table::Node*> walked;
    for (uint64 b = 0; b < table.BucketCount(); ++b) {
        // Stays null for the first node of a chain, whose link is not compared because the loop
        // takes only the node from Bucket(). Each later node must point at the next field of the
        // node before it.
        const typename Table::Node* const* link = nullptr;
        for (const typename Table::Node* n = table.Bucket(b); n; n = n->next) {
            ASSERT_EQ(n->hash % table.BucketCount(), b);
            if (link) {
                ASSERT_EQ(n->link, link);
            }
            link = &n->next;
            walked.push_back(n);
            ++nodes;
        }
    }
    ASSERT_EQ(nodes, table.Count());
    size_t i = 0;
    for (const auto& n : table) {
        // Guards the index below in case iteration yields more nodes than the chains hold; the
        // check after the loop catches iteration that ends early.
        ASSERT_LT(i, walked.size());
        ASSERT_EQ(&n, walked[i++]);
    }
    ASSERT_EQ(i, walked.size());
    ASSERT_FLOAT_EQ(table.LoadFactor(), float(table.Count()) / float(table.BucketCount()));
}

// Predicts the bucket count an Add leaves behind. It takes the entry count from before that Add,
// so callers must ask first and add afterwards. With 53 buckets, 39 entries give 0.736 and stay,
// while 40 give 0.755 and move to 97.
uint64 NextBucketCount(uint64 buckets, uint64 entries)
{
    if (!(float(entries) / float(buckets) > 0.75f) || buckets > 98316) {
        return buckets;
    }
    for (uint64 p : kPrimes) {
        if (p > buckets) {
            return p;
        }
    }
    return buckets;
}

} // namespace

TEST(HashTableTest, GrowsThroughThePrimesWhenTheLoadIsAboveThreeQuarters)
{
    zadHashTable<uint32, uint32> table;
    EXPECT_EQ(table.BucketCount(), 53u);
    EXPECT_EQ(table.LoadFactor(), 0.0f);
    // The 40th Add sees 39 entries, a load of 0.736, so it does not grow the table even though the
    // load afterwards is 0.755. The next Add sees 40 entries and grows before it inserts.
    for (uint32 i = 0; i < 40; ++i) {
        table.Add(i, i);
    }
    EXPECT_EQ(table.BucketCount(), 53u);
    EXPECT_FLOAT_EQ(table.LoadFactor(), 40.0f / 53.0f);
    table.Add(40, 40);
    EXPECT_EQ(table.BucketCount(), 97u) << "the 41st Add grows first";

    std::vector<uint64> seen = {53, 97};
    uint64 expected = table.BucketCount();
    // 80000 entries are enough for every step: 49157 buckets are left once 36868 entries are
    // present, and the final load on 98317 buckets is about 0.81.
    for (uint32 i = 41; i < 80000; ++i) {
        expected = NextBucketCount(expected, table.Count());
        // Multiplication by an odd number modulo 2^32 maps different i to different keys, so the
        // lookups at the end must return exactly the entry stored for that i.
        table.Add(i * 2654435761u, i);
        ASSERT_EQ(table.BucketCount(), expected) << "entry " << i;
        if (seen.back() != expected) {
            seen.push_back(expected);
        }
    }
    EXPECT_EQ(seen, std::vector<uint64>(std::begin(kPrimes), std::end(kPrimes)));
    EXPECT_GT(table.LoadFactor(), 0.75f) << "the largest table keeps its size however full";
    EXPECT_EQ(table.BucketCount(), 98317u);
    ExpectConsistent(table);
    for (uint32 i = 41; i < 80000; i += 997) {
        const auto* node = table.Find(i * 2654435761u);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, i);
    }
}

// Add does not overwrite an equal key, and Remove takes out one node, the newest. Adding 1 and
// then 2 therefore finds 2, then 1 after one Remove, then nothing.
TEST(HashTableTest, EqualKeysCoexistAndTheNewestIsFoundFirst)
{
    zadHashTable<zadStr, int> table;
    table.Add(zadStr("key"), 1);
    table.Add(zadStr("key"), 2);
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Find(zadStr("key"))->value, 2);
    table.Remove(zadStr("key"));
    EXPECT_EQ(table.Find(zadStr("key"))->value, 1);
    table.Remove(zadStr("key"));
    EXPECT_EQ(table.Find(zadStr("key")), nullptr);
    // Removing an absent key must change nothing; the count stays at 0 instead of wrapping below
    // it.
    table.Remove(zadStr("key"));
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.LoadFactor(), 0.0f);
}

TEST(HashTableTest, IntegerAndPointerKeysUseTheirMixes)
{
    // Shifts, xors and multiplications all leave zero at zero, so this is a fixed point of the
    // mix.
    EXPECT_EQ(zadHash_UInt32(0), 0u);
    // Written out: x = ((x >> 16) ^ x) * 0x45D9F3B twice, then (x >> 16) ^ x.
    uint32 x = 0x12345678u;
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = (x >> 16) ^ x;
    EXPECT_EQ(zadHash_UInt32(0x12345678u), x);
    EXPECT_EQ(zadHashKey<uint32>::Hash(0x12345678u), x);
    // Narrow signed keys hash as their sign-extended 32-bit value.
    EXPECT_EQ(zadHashKey<int8>::Hash(int8(-1)), zadHash_UInt32(0xFFFFFFFFu));
    EXPECT_EQ(zadHashKey<int32>::Hash(-5), zadHash_UInt32(uint32(-5)));

    // The 64-bit mix ignores the low four bits and keeps all 64 bits of its result.
    EXPECT_EQ(zadHash_UInt64(0x1000), zadHash_UInt64(0x100F));
    EXPECT_NE(zadHash_UInt64(0x1000), zadHash_UInt64(0x1010));
    // Only the addresses serve as keys; the ints are never read.
    int objects[64];
    zadHashTable<int*, int> byPointer;
    zadHashTable<uint64, int> by64;
    bool wide = false;
    for (int i = 0; i < 64; ++i) {
        byPointer.Add(&objects[i], i);
        // These keys differ only in bits 36 to 41, so a hash built from the low 32 bits alone
        // would give the same value for all 64.
        by64.Add(uint64(i) << 36, i);
        wide = wide || (zadHash_UInt64(uint64(i) << 36) >> 32) != 0;
    }
    EXPECT_TRUE(wide);
    ExpectConsistent(byPointer);
    ExpectConsistent(by64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(byPointer.Find(&objects[i])->value, i);
        ASSERT_EQ(by64.Find(uint64(i) << 36)->value, i);
    }
    // 1 and the stored key 0 differ only in the low four bits that the mix drops, so their hashes
    // are equal and only the key comparison can reject this lookup.
    EXPECT_EQ(by64.Find(1), nullptr);
}

TEST(HashTableTest, BucketRemaindersEqualTheDivisionForEveryCountAndHashWidth)
{
    std::mt19937_64 rng(5);
    for (uint64 count : kPrimes) {
        zadHashRemainder remainder;
        remainder.SetCount(count);
        // Values at the edges: both sides of the count, both sides of its largest 64-bit multiple,
        // and a sum just past 32 bits. For 53 the last one is 4294967254 + 52 = 4294967306, whose
        // remainder is 52.
        std::vector<uint64> hashes = {0,           1,           count - 1,          count,      count + 1,
                                      0xFFFFFFFFu, 0x100000000ull, ~uint64(0),      ~uint64(0) - 1,
                                      (~uint64(0) / count) * count, (~uint64(0) / count) * count - 1,
                                      (0xFFFFFFFFull / count) * count + count - 1};
        for (int i = 0; i < 2000; ++i) {
            // Odd rounds use all 64 random bits; even rounds shift the value down so that it fits
            // in 32.
            hashes.push_back(i % 2 ? rng() : rng() >> 32);
        }
        for (uint64 hash : hashes) {
            ASSERT_EQ(remainder.Of(hash), hash % count) << hash << " % " << count;
        }
    }
}

TEST(HashTableTest, TextKeysHashWithTheStringHashAndIterateInBucketOrder)
{
    // opengl, vulkan and d3d11 fall in buckets 28, 40 and 47 of 53.
    zadHashTable<zadStr, int> table;
    // Insertion order differs from bucket order on purpose of the check below: a table that
    // iterated in insertion order would give d3d11 first.
    table.Add(zadStr("d3d11"), 3);
    table.Add(zadStr("opengl"), 1);
    table.Add(zadStr("vulkan"), 2);
    std::vector<std::string> order;
    for (const auto& node : table) {
        order.push_back(node.key.c_str());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"opengl", "vulkan", "d3d11"}));
    EXPECT_EQ(table.Find(zadStr("opengl"))->hash, zadStr::Hash("opengl"));
    EXPECT_NE(table.Bucket(28), nullptr);
    EXPECT_NE(table.Bucket(40), nullptr);
    EXPECT_NE(table.Bucket(47), nullptr);
    EXPECT_EQ(table.Find(zadStr("OpenGL")), nullptr) << "keys compare byte-exact";
}

TEST(HashTableTest, TextPointerKeysAreStoredAndZadStrKeysCopied)
{
    // The table keeps this pointer and not the text, so the array has to outlive the table; it is
    // declared first and destroyed last.
    char text[] = "alpha";
    zadHashTable<const char*, int> byPointer;
    auto* node = byPointer.Add(text, 1);
    EXPECT_EQ(node->key, text) << "the pointer is stored";
    const std::string same = "alpha";
    EXPECT_EQ(byPointer.Find(same.c_str()), node) << "lookups compare the text";

    zadStr key("beta");
    zadHashTable<zadStr, int> byText;
    byText.Add(key, 2);
    key = "gamma";
    EXPECT_NE(byText.Find(zadStr("beta")), nullptr) << "the key was copied";
    EXPECT_EQ(byText.Find(key), nullptr);
}

// Text keys are hashed a block at a time; the result must be zadStr::Hash's for any text,
// including bytes above 127 and a NUL before the end.
TEST(HashTableTest, BlockwiseTextHashAndCompareMatchTheBytewiseForms)
{
    std::mt19937 rng(5);
    std::vector<char> buffer(200);
    std::vector<char> other(200);
    for (int trial = 0; trial < 20000; ++trial) {
        const size_t length = rng() % 70;
        // Kind 0 gives lower-case letters, kind 1 any byte but zero, kinds 2 and 3 any byte at
        // all. A zero inside the text must end the block hash where zadStr::Hash stops, although
        // the full length is passed.
        const int kind = trial % 4;
        for (size_t i = 0; i < length; ++i) {
            const uint32 r = rng();
            buffer[i] = char(kind == 0 ? 'a' + r % 26 : kind == 1 ? 1 + r % 255 : r % 256);
        }
        buffer[length] = 0;
        ASSERT_EQ(zadHash_Text(buffer.data(), length), zadStr::Hash(buffer.data()))
            << "trial " << trial << " length " << length;
        other = buffer;
        ASSERT_TRUE(zadHash_SameBytes(buffer.data(), other.data(), length));
        if (length > 0) {
            // Xor with a value from 1 to 255 always changes the byte, so the buffers must compare
            // unequal, even when the change lies behind a NUL.
            other[rng() % length] ^= char(1 + rng() % 255);
            ASSERT_FALSE(zadHash_SameBytes(buffer.data(), other.data(), length));
        }
    }
    EXPECT_EQ(zadHash_Text("A", 1), 65u);
    EXPECT_EQ(zadHash_Text("ab", 2), 97u * 65599u + 98u);
    EXPECT_EQ(zadHash_Text("\xE9", 1), uint32(-23));
    zadStr withNul("abcdefghijklmnopqrstuvwxyz");
    // Replaces 'u', the 21st letter, so the hash may cover only the 20 letters before it.
    withNul.Data()[20] = 0;
    EXPECT_EQ(zadHashKey<zadStr>::Hash(withNul), zadStr::Hash("abcdefghijklmnopqrst"));
}

TEST(HashTableTest, SharedPointerValuesHoldAReferenceUntilTheirNodeGoes)
{
    struct Payload {
        int* destroyed;
        ~Payload() { ++*destroyed; }
    };
    int destroyed = 0;
    zadSharedPtr<Payload> p(new Payload{&destroyed});
    {
        zadHashTable<uint32, zadSharedPtr<Payload>> table;
        table.Add(1, p);
        table.Add(2, p);
        EXPECT_EQ(p.StrongCount(), 3);
        table.Remove(1);
        EXPECT_EQ(p.StrongCount(), 2);
        table.Clear();
        EXPECT_EQ(p.StrongCount(), 1);
        EXPECT_EQ(table.BucketCount(), 53u);
        EXPECT_EQ(table.LoadFactor(), 0.0f);
        // Leaves a node in the table at the end of the scope, so that the count of 1 afterwards
        // shows the table's destructor releasing its values.
        table.Add(3, p);
    }
    EXPECT_EQ(p.StrongCount(), 1);
    p.Reset();
    EXPECT_EQ(destroyed, 1);
}

// Random sequences of Add, Remove, Find and Clear against a model that keeps every key's values
// oldest first. After each step the table's structure is checked, every key's newest value is
// found, and iteration shows each key's nodes newest first.
TEST(HashTableTest, RandomOperationsMatchAModel)
{
    for (uint32 seed = 0; seed < 6; ++seed) {
        std::mt19937 rng(seed);
        zadHashTable<zadStr, int> table;
        std::map<std::string, std::vector<int>> model;
        uint64 buckets = 53;
        // Odd seeds draw from 40 keys and build long runs of equal keys; even seeds draw from 3000
        // and give mostly short runs.
        const uint32 keyRange = seed % 2 ? 40 : 3000;
        int next = 0;
        for (int step = 0; step < 4000; ++step) {
            const std::string key = "k" + std::to_string(rng() % keyRange);
            const int op = int(rng() % 100);
            if (op < 60) {
                buckets = NextBucketCount(buckets, table.Count());
                table.Add(zadStr(key.c_str()), next);
                model[key].push_back(next++);
                ASSERT_EQ(table.BucketCount(), buckets);
            } else if (op < 85) {
                table.Remove(zadStr(key.c_str()));
                auto it = model.find(key);
                if (it != model.end()) {
                    it->second.pop_back();
                    // A key without values has to leave the model, because iteration over the
                    // table cannot produce an entry for it and the maps would differ.
                    if (it->second.empty()) {
                        model.erase(it);
                    }
                }
            } else if (op < 99) {
                const auto* node = table.Find(zadStr(key.c_str()));
                auto it = model.find(key);
                if (it == model.end()) {
                    ASSERT_EQ(node, nullptr);
                } else {
                    ASSERT_NE(node, nullptr);
                    ASSERT_EQ(node->value, it->second.back());
                }
            } else {
                table.Clear();
                model.clear();
                ASSERT_EQ(table.BucketCount(), buckets) << "Clear keeps the buckets";
            }
            // The full comparison visits every node, so it runs on each 50th step and on the last
            // one.
            if (step % 50 == 0 || step == 3999) {
                ExpectConsistent(table);
                size_t total = 0;
                for (const auto& [k, values] : model) {
                    total += values.size();
                }
                ASSERT_EQ(table.Count(), total);
                std::map<std::string, std::vector<int>> iterated;
                for (const auto& node : table) {
                    // Iteration gives the newest value first, so inserting at the front restores
                    // the oldest-first order of the model.
                    iterated[node.key.c_str()].insert(iterated[node.key.c_str()].begin(), node.value);
                }
                ASSERT_EQ(iterated, model) << "step " << step;
            }
        }
    }
}

TEST(HashTableTest, FreeBucketsEmptiesTheTable)
{
    zadHashTable<uint32, zadStr> table;
    table.Add(7, zadStr("seven"));
    // Lookup and iteration must still work after this call: Find reports nothing and begin()
    // equals end().
    table.FreeBuckets();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(7), nullptr);
    EXPECT_EQ(table.begin(), table.end());
}
