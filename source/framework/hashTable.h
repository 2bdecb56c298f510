// zadHashTable: a chained hash table.
//
// A table starts with 53 buckets and, before an insertion, grows through the primes 97 ...
// 98317 whenever its load factor (entries / buckets) is above 0.75; at 98317 buckets it stops
// growing. A new node goes to the head of its bucket, so equal keys may coexist and the newest
// is found first. Every node keeps its key's hash, so growth never hashes again, and growth
// keeps the order of the nodes within a bucket. Iteration runs bucket by bucket from bucket 0,
// each chain from its head.
//
// Keys and their hashes (zadHashKey<K> below; a key type of its own specialises it):
// - const char*: the pointer is stored, not copied, so the caller keeps the text alive;
//   zadStr::Hash (h = h * 65599 + signed byte); byte-exact comparison.
// - zadStr: the text is copied into the node; same hash and comparison.
// - 32-bit and smaller integers: the 32-bit mix below of the value sign-extended to 32 bits.
// - 64-bit integers and pointers: the 64-bit mix below.
#pragma once

#include "framework/assert.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <type_traits>

// The 32-bit integer mix: x = ((x >> 16) ^ x) * 0x45D9F3B, twice, then (x >> 16) ^ x.
inline uint32 zadHash_UInt32(uint32 x)
{
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = ((x >> 16) ^ x) * 0x45D9F3Bu;
    x = (x >> 16) ^ x;
    return x;
}

// The 64-bit mix of 64-bit keys and pointers: one round of a subtract-shift-xor mixer over the
// key without its four low bits (all arithmetic on unsigned 64 bits).
inline uint64 zadHash_UInt64(uint64 key)
{
    const uint64 k = key >> 4;
    uint64 b = (0x9E3779B9ull - k) ^ (k << 8);
    uint64 c = (0 - b - k) ^ (b >> 13);
    uint64 a = (k - b - c) ^ (c >> 12);
    b = (b - a - c) ^ (a << 16);
    c = (c - b - a) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - a - c) ^ (a << 10);
    c = (c - b - a) ^ (b >> 15);
    return c;
}

namespace zadHashInternals {

constexpr uint32 Power(uint32 k)
{
    uint32 p = 1;
    for (uint32 i = 0; i < k; ++i) {
        p *= zadStr::kHashMultiplier;
    }
    return p;
}

inline uint32 SignedByte(uint64 word, int i)
{
    return uint32(int32(int8(uint8(word >> (8 * i)))));
}

inline bool HasZeroByte(uint64 w)
{
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}

#if defined(__SSE2__)
// The weights P^(n-1-i) of byte i of an n-byte block, split so that 16-bit multiply-adds give
// them exactly: P^k = lo + hi * 65536 (mod 2^32) with lo and hi signed 16-bit values, hence
// b * P^k = b * lo + ((b * hi) << 16) (mod 2^32) for a signed byte b.
struct SplitWeights {
    int16 lo[16];
    int16 hi[16];
};

constexpr SplitWeights MakeSplitWeights(uint32 n)
{
    SplitWeights w{};
    for (uint32 i = 0; i < 16; ++i) {
        const uint32 weight = i < n ? Power(n - 1 - i) : 0;
        const int16 lo = int16(uint16(weight & 0xFFFFu));
        const uint32 rest = weight - uint32(int32(lo));
        w.lo[i] = lo;
        w.hi[i] = int16(uint16(rest >> 16));
    }
    return w;
}

alignas(16) inline constexpr SplitWeights kWeights16 = MakeSplitWeights(16);
alignas(16) inline constexpr SplitWeights kWeights8 = MakeSplitWeights(8);

// Sum of the signed bytes of bytes weighted by w, mod 2^32 (bytes beyond the weights' block
// must be zero or carry zero weights).
inline uint32 WeightedSum(__m128i bytes, const SplitWeights& w)
{
    const __m128i sign = _mm_cmpgt_epi8(_mm_setzero_si128(), bytes);
    const __m128i first = _mm_unpacklo_epi8(bytes, sign);
    const __m128i second = _mm_unpackhi_epi8(bytes, sign);
    const __m128i* lo = reinterpret_cast<const __m128i*>(w.lo);
    const __m128i* hi = reinterpret_cast<const __m128i*>(w.hi);
    const __m128i low =
        _mm_add_epi32(_mm_madd_epi16(first, _mm_load_si128(lo)), _mm_madd_epi16(second, _mm_load_si128(lo + 1)));
    const __m128i high =
        _mm_add_epi32(_mm_madd_epi16(first, _mm_load_si128(hi)), _mm_madd_epi16(second, _mm_load_si128(hi + 1)));
    __m128i sum = _mm_add_epi32(low, _mm_slli_epi32(high, 16));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32(_mm_cvtsi128_si32(sum));
}
#endif

} // namespace zadHashInternals

// zadStr::Hash of a text whose length is known (h = h * 65599 + signed byte, ending at the first
// NUL), taken a block at a time: the weighted sum of a block's bytes does not depend on the hash
// so far, so only one multiplication per block waits for the previous block.
inline uint32 zadHash_Text(const char* text, size_t length)
{
    using namespace zadHashInternals;
    uint32 h = 0;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) != 0) {
            break; // a NUL inside: the shorter steps below stop at it
        }
        h = h * Power(16) + WeightedSum(bytes, kWeights16);
    }
    if (i + 8 <= length) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + i));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF) == 0) {
            h = h * Power(8) + WeightedSum(bytes, kWeights8);
            i += 8;
        }
    }
#else
    for (; i + 8 <= length; i += 8) {
        uint64 w;
        std::memcpy(&w, text + i, 8);
        if (HasZeroByte(w)) {
            break;
        }
        h = h * Power(8) + SignedByte(w, 0) * Power(7) + SignedByte(w, 1) * Power(6) + SignedByte(w, 2) * Power(5) +
            SignedByte(w, 3) * Power(4) + SignedByte(w, 4) * Power(3) + SignedByte(w, 5) * Power(2) +
            SignedByte(w, 6) * Power(1) + SignedByte(w, 7);
    }
#endif
    if (i + 4 <= length) {
        uint32 w;
        std::memcpy(&w, text + i, 4);
        if (!HasZeroByte(uint64(w) | 0xFFFFFFFF00000000ull)) {
            h = h * Power(4) + SignedByte(w, 0) * Power(3) + SignedByte(w, 1) * Power(2) + SignedByte(w, 2) * Power(1) +
                SignedByte(w, 3);
            i += 4;
        }
    }
    for (; i < length && text[i] != 0; ++i) {
        h = h * Power(1) + uint32(int32(int8(text[i])));
    }
    return h;
}

// Whether two blocks of length bytes are equal, compared a word at a time (the last word of a
// block overlaps the one before it).
inline bool zadHash_SameBytes(const char* a, const char* b, size_t length)
{
    auto word8 = [](const char* p) {
        uint64 w;
        std::memcpy(&w, p, 8);
        return w;
    };
    auto word4 = [](const char* p) {
        uint32 w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (length >= 8) {
        for (size_t i = 0; i + 8 < length; i += 8) {
            if (word8(a + i) != word8(b + i)) {
                return false;
            }
        }
        return word8(a + length - 8) == word8(b + length - 8);
    }
    if (length >= 4) {
        return word4(a) == word4(b) && word4(a + length - 4) == word4(b + length - 4);
    }
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Hash and equality of a key type. Hash gives the value whose remainder by the bucket count
// picks the bucket.
template <typename K, typename Enable = void>
struct zadHashKey;

template <>
struct zadHashKey<const char*> {
    static uint64 Hash(const char* key) { return key ? zadStr::Hash(key) : 0; }
    static bool Equal(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }
};

template <>
struct zadHashKey<zadStr> {
    static uint64 Hash(const zadStr& key) { return key.c_str() ? zadHash_Text(key.c_str(), size_t(key.Length())) : 0; }
    static bool Equal(const zadStr& a, const zadStr& b)
    {
        return a.Length() == b.Length() &&
               (a.Length() == 0 || zadHash_SameBytes(a.c_str(), b.c_str(), size_t(a.Length())));
    }
};

// kPlainEqual: equality is a single comparison of the key itself, so a lookup compares the keys
// and skips the stored hashes (a key type without it compares the hashes first).
template <typename K>
struct zadHashKey<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) <= 4)>> {
    static constexpr bool kPlainEqual = true;
    static uint64 Hash(K key) { return zadHash_UInt32(uint32(int32(key))); }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename K>
struct zadHashKey<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) == 8)>> {
    static constexpr bool kPlainEqual = true;
    static uint64 Hash(K key) { return zadHash_UInt64(uint64(key)); }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename K>
struct zadHashKey<K*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<K>, char>>> {
    static constexpr bool kPlainEqual = true;
    static uint64 Hash(K* key) { return zadHash_UInt64(uint64(reinterpret_cast<uintptr_t>(key))); }
    static bool Equal(K* a, K* b) { return a == b; }
};

// The remainder of a hash by a bucket count, without a division: with the count's reciprocal
// m = floor((2^128 - 1) / count) + 1, the remainder is the high 64 bits of the low 128 bits of
// hash * m times count (exact for every 64-bit hash and every count of at least 2). Hashes of
// 32 bits take the same steps on 64-bit halves.
struct zadHashRemainder {
    __extension__ typedef unsigned __int128 uint128;

    uint64 count = 1;
    uint64 multiplier64 = 0;
    uint128 multiplier128 = 0;

    void SetCount(uint64 bucketCount)
    {
        count = bucketCount;
        multiplier64 = ~uint64(0) / bucketCount + 1;
        multiplier128 = ~uint128(0) / bucketCount + 1;
    }

    uint64 Of(uint64 hash) const
    {
        if (hash >> 32) {
            const uint128 low = multiplier128 * hash;
            const uint128 bottom = (uint128(uint64(low)) * count) >> 64;
            const uint128 top = uint128(uint64(low >> 64)) * count;
            return uint64((bottom + top) >> 64);
        }
        const uint64 low = multiplier64 * hash;
        return uint64((uint128(low) * count) >> 64);
    }
};

namespace zadHashInternals {

template <typename Traits, typename = void>
struct PlainEqual : std::false_type {};
template <typename Traits>
struct PlainEqual<Traits, std::void_t<decltype(Traits::kPlainEqual)>> : std::bool_constant<Traits::kPlainEqual> {};

} // namespace zadHashInternals

template <typename K, typename V, typename KeyTraits = zadHashKey<K>>
class zadHashTable {
public:
    // What a lookup reads comes first (a node of a small key and its chain pointer share a
    // cache line).
    struct Node {
        Node* next;  // next node of the bucket
        K key;
        uint64 hash; // the key's hash
        Node** link; // the pointer that points at this node: the bucket head or the previous next
        V value;
    };

    // Bucket counts, in order of growth.
    static constexpr uint64 kPrimes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};
    static constexpr uint64 kInitialBuckets = 53;
    static constexpr uint64 kMaxBuckets = 98317;
    static constexpr float kMaxLoadFactor = 0.75f;

    zadHashTable() { AllocateBuckets(kInitialBuckets); }
    zadHashTable(const zadHashTable&) = delete;
    zadHashTable& operator=(const zadHashTable&) = delete;

    ~zadHashTable()
    {
        Clear();
        FreeBuckets();
    }

    // Adds a node for key (a zadStr key is copied) with a copy of value, even when the key is
    // already there: the newest node of a key is found first.
    Node* Add(const K& key, const V& value)
    {
        ZAD_ASSERT(m_ppBuckets);
        Node* node = new Node{nullptr, key, KeyTraits::Hash(key), nullptr, value};
        Rehash();
        Node** head = &m_ppBuckets[BucketOf(node->hash)];
        node->next = *head;
        if (node->next) {
            node->next->link = &node->next;
        }
        node->link = head;
        *head = node;
        ++m_entryCount;
        UpdateLoadFactor();
        return node;
    }

    // The newest node whose key equals key, or null.
    Node* Find(const K& key) const
    {
        if (!m_ppBuckets) {
            return nullptr;
        }
        const uint64 hash = KeyTraits::Hash(key);
        for (Node* node = m_ppBuckets[BucketOf(hash)]; node; node = node->next) {
            if constexpr (zadHashInternals::PlainEqual<KeyTraits>::value) {
                if (KeyTraits::Equal(node->key, key)) {
                    return node;
                }
            } else if (node->hash == hash && KeyTraits::Equal(node->key, key)) {
                return node;
            }
        }
        return nullptr;
    }

    // Removes the newest node of key; nothing when there is none.
    void Remove(const K& key)
    {
        Node* node = Find(key);
        if (!node) {
            return;
        }
        *node->link = node->next;
        if (node->next) {
            node->next->link = node->link;
        }
        DeleteNode(node);
        --m_entryCount;
        UpdateLoadFactor();
    }

    // Unlinks and destroys one node of the table (one of several with the same key, say).
    void RemoveNode(Node* node)
    {
        *node->link = node->next;
        if (node->next) {
            node->next->link = node->link;
        }
        DeleteNode(node);
        --m_entryCount;
        UpdateLoadFactor();
    }

    // Destroys a node that is no longer linked (its key copy and its value).
    void DeleteNode(Node* node) { delete node; }

    // Deletes every node; the buckets are kept.
    void Clear()
    {
        if (m_ppBuckets) {
            for (uint64 b = 0; b < m_bucketCount; ++b) {
                Node* node = m_ppBuckets[b];
                m_ppBuckets[b] = nullptr;
                while (node) {
                    Node* next = node->next;
                    DeleteNode(node);
                    node = next;
                }
            }
        }
        m_entryCount = 0;
        m_loadFactor = 0.0f;
    }

    // Deletes every node and frees the bucket array.
    void FreeBuckets()
    {
        Clear();
        delete[] m_ppBuckets;
        m_ppBuckets = nullptr;
    }

    // Grows to the next bucket count when the load factor is above 0.75 (run before every Add).
    void Rehash()
    {
        if (!(m_loadFactor > kMaxLoadFactor)) {
            return;
        }
        if (m_bucketCount > kMaxBuckets - 1) {
            return;
        }
        uint64 newCount = kInitialBuckets;
        if (m_bucketCount >= kInitialBuckets) {
            newCount = 0;
            for (uint64 prime : kPrimes) {
                if (prime > m_bucketCount) {
                    newCount = prime;
                    break;
                }
            }
            if (newCount == 0) {
                return;
            }
        }
        Node** oldBuckets = m_ppBuckets;
        const uint64 oldCount = m_bucketCount;
        Node** newBuckets = new Node*[newCount]();
        Node*** tails = new Node**[newCount];
        for (uint64 b = 0; b < newCount; ++b) {
            tails[b] = &newBuckets[b];
        }
        m_ppBuckets = newBuckets;
        SetBucketCount(newCount);
        for (uint64 b = 0; b < oldCount; ++b) {
            Node* node = oldBuckets[b];
            while (node) {
                Node* next = node->next;
                Node**& tail = tails[BucketOf(node->hash)];
                *tail = node;
                node->link = tail;
                node->next = nullptr;
                tail = &node->next;
                node = next;
            }
        }
        UpdateLoadFactor();
        delete[] oldBuckets;
        delete[] tails;
    }

    uint64 Count() const { return m_entryCount; }
    uint64 BucketCount() const { return m_bucketCount; }
    float LoadFactor() const { return m_loadFactor; }
    // The head of bucket b.
    Node* Bucket(uint64 b) const
    {
        ZAD_ASSERT(m_ppBuckets && b < m_bucketCount);
        return m_ppBuckets[b];
    }

    // Walks the nodes bucket by bucket, each chain from its head.
    template <typename NodeT>
    class IteratorT {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        using pointer = NodeT*;
        using reference = NodeT&;

        IteratorT() = default;
        NodeT& operator*() const { return *m_pNode; }
        NodeT* operator->() const { return m_pNode; }
        IteratorT& operator++()
        {
            m_pNode = m_pNode->next;
            if (!m_pNode) {
                SkipEmpty(m_bucket + 1);
            }
            return *this;
        }
        IteratorT operator++(int)
        {
            IteratorT old = *this;
            ++*this;
            return old;
        }
        bool operator==(const IteratorT& other) const { return m_pNode == other.m_pNode; }
        bool operator!=(const IteratorT& other) const { return m_pNode != other.m_pNode; }

    private:
        friend class zadHashTable;
        explicit IteratorT(const zadHashTable* table) : m_pTable(table)
        {
            if (table->m_ppBuckets) {
                SkipEmpty(0);
            }
        }
        void SkipEmpty(uint64 bucket)
        {
            for (; bucket < m_pTable->m_bucketCount; ++bucket) {
                if (m_pTable->m_ppBuckets[bucket]) {
                    m_bucket = bucket;
                    m_pNode = m_pTable->m_ppBuckets[bucket];
                    return;
                }
            }
            m_bucket = m_pTable->m_bucketCount;
            m_pNode = nullptr;
        }

        const zadHashTable* m_pTable = nullptr;
        uint64 m_bucket = 0;
        NodeT* m_pNode = nullptr;
    };
    using Iterator = IteratorT<Node>;
    using ConstIterator = IteratorT<const Node>;

    Iterator begin() { return Iterator(this); }
    Iterator end() { return Iterator(); }
    ConstIterator begin() const { return ConstIterator(this); }
    ConstIterator end() const { return ConstIterator(); }

private:
    void AllocateBuckets(uint64 count)
    {
        m_ppBuckets = new Node*[count]();
        SetBucketCount(count);
    }

    void SetBucketCount(uint64 count)
    {
        m_bucketCount = count;
        m_remainder.SetCount(count);
    }

    uint64 BucketOf(uint64 hash) const { return m_remainder.Of(hash); }

    void UpdateLoadFactor() { m_loadFactor = float(m_entryCount) / float(m_bucketCount); }

    uint64 m_bucketCount = 0;
    uint64 m_entryCount = 0;
    float m_loadFactor = 0.0f;
    Node** m_ppBuckets = nullptr;
    zadHashRemainder m_remainder;
};
