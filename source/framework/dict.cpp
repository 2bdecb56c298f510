/*
 * Stores string pairs in a chained hash table and parses the text into numbers, vectors and
 * colours when a caller asks. A new entry goes to the head of its bucket's chain, so among equal
 * keys the newest is found first; growing and copying keep that order. Each entry's link holds the
 * address of the pointer that leads to it, a bucket head or the previous entry's next, and changes
 * to a chain must keep it so. The bucket array is absent after FreeBuckets, which is why lookups
 * and walks test m_ppBuckets first.
 */
#include "framework/dict.h"

#include "framework/array.h"
#include "framework/fileHandle.h"
#include "math/vector.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Must stay ascending, because Grow takes the first value above the current count: 53 buckets
// become 97, while a table of 98317 keeps its size and its chains lengthen.
constexpr uint64 kBucketPrimes[] = {53, 97, 193, 389, 769, 1543, 3079, 6151, 12289, 24593, 49157, 98317};

inline const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// ----------------------------------------------------------------------------------------------
// Construction and assignment

zadDict::zadDict()
    : m_bucketCount(kInitialBuckets), m_entryCount(0), m_loadFactor(0.0f),
      m_ppBuckets(new zadDictEntry*[kInitialBuckets]())
{
}

zadDict::zadDict(const char* key, const char* value) : zadDict()
{
    Add(key, value);
}

zadDict::zadDict(const zadDictPair* pairs, uint32 count) : zadDict()
{
    AddPairs(pairs, count);
}

zadDict::zadDict(const zadDict& other) : zadDict()
{
    Assign(other);
}

zadDict::~zadDict()
{
    FreeBuckets();
}

zadDict& zadDict::operator=(const zadDict& other)
{
    Assign(other);
    return *this;
}

// m_bucketCount keeps its old value here, so it means nothing until Assign or Insert allocates a
// new array and sets the count with it.
void zadDict::FreeBuckets()
{
    Empty();
    delete[] m_ppBuckets;
    m_ppBuckets = nullptr;
}

void zadDict::Assign(const zadDict& other)
{
    // Equal pointers mean self-assignment, where freeing the buckets would destroy the entries
    // about to be copied, or two dictionaries without an array.
    if (m_ppBuckets == other.m_ppBuckets) {
        return;
    }
    FreeBuckets();
    m_bucketCount = other.m_ppBuckets ? other.m_bucketCount : kInitialBuckets;
    m_ppBuckets = new zadDictEntry*[m_bucketCount]();
    // A source without an array still leaves this dictionary with a usable empty table.
    if (!other.m_ppBuckets) {
        UpdateLoadFactor();
        return;
    }
    for (uint64 b = 0; b < m_bucketCount; ++b) {
        // tail is the address of the pointer to fill next. Appending there copies the chain in
        // source order; inserting at the head would reverse it and change which of several equal
        // keys is found.
        zadDictEntry** tail = &m_ppBuckets[b];
        for (const zadDictEntry* src = other.m_ppBuckets[b]; src; src = src->next) {
            // The bucket counts are equal, so the copied hash puts the entry in the same bucket b
            // without hashing the key again.
            zadDictEntry* entry = new zadDictEntry{src->key, src->value, nullptr, tail, src->hash};
            *tail = entry;
            tail = &entry->next;
        }
    }
    m_entryCount = other.m_entryCount;
    m_loadFactor = other.m_loadFactor;
}

// ----------------------------------------------------------------------------------------------
// Building and changing

void zadDict::Empty()
{
    // The array keeps its size: a dictionary that had grown stays at the larger bucket count after
    // being emptied.
    if (m_ppBuckets) {
        for (uint64 b = 0; b < m_bucketCount; ++b) {
            zadDictEntry* entry = m_ppBuckets[b];
            m_ppBuckets[b] = nullptr;
            while (entry) {
                zadDictEntry* next = entry->next;
                delete entry;
                entry = next;
            }
        }
    }
    m_entryCount = 0;
    m_loadFactor = 0.0f;
}

void zadDict::UpdateLoadFactor()
{
    m_loadFactor = static_cast<float>(m_entryCount) / static_cast<float>(m_bucketCount);
}

void zadDict::Grow()
{
    // Insert calls this before it counts its new entry, so the load tested is that of the entries
    // already stored.
    if (!(m_loadFactor > kMaxLoadFactor) || m_bucketCount > kMaxBuckets - 1) {
        return;
    }
    uint64 newCount = 0;
    for (uint64 prime : kBucketPrimes) {
        if (prime > m_bucketCount) {
            newCount = prime;
            break;
        }
    }
    if (newCount == 0) {
        return;
    }
    zadDictEntry** newBuckets = new zadDictEntry*[newCount]();
    // One append position per new bucket, needed only while the entries move over.
    zadDictEntry*** tails = new zadDictEntry**[newCount];
    for (uint64 b = 0; b < newCount; ++b) {
        tails[b] = &newBuckets[b];
    }
    // Old bucket by old bucket, each chain from its head, appended at the tail of the new chain:
    // entries that meet in one bucket keep their order. Stored hashes are reused.
    for (uint64 b = 0; b < m_bucketCount; ++b) {
        zadDictEntry* entry = m_ppBuckets[b];
        while (entry) {
            zadDictEntry* next = entry->next;
            // A reference into tails, so that moving tail on below also advances the position kept
            // for this bucket.
            zadDictEntry**& tail = tails[entry->hash % newCount];
            *tail = entry;
            entry->link = tail;
            // The old next may lead to an entry that lands in another bucket, so it is cut here;
            // the following entry of this chain, if there is one, sets it again.
            entry->next = nullptr;
            tail = &entry->next;
            entry = next;
        }
    }
    delete[] m_ppBuckets;
    delete[] tails;
    m_ppBuckets = newBuckets;
    m_bucketCount = newCount;
    UpdateLoadFactor();
}

// Makes a new entry without looking for the key; callers that want one entry per key go through
// Set.
zadDictEntry* zadDict::Insert(const char* key, int32 keyLength, const char* value, int32 valueLength)
{
    if (!m_ppBuckets) {
        m_bucketCount = kInitialBuckets;
        m_ppBuckets = new zadDictEntry*[m_bucketCount]();
    }
    // Has to come before the bucket is chosen, since growing replaces the array and changes the
    // modulus.
    Grow();
    zadDictEntry* entry = new zadDictEntry{zadStr(), zadStr(), nullptr, nullptr, zadStr::Hash(key)};
    entry->key.Assign(key, keyLength);
    entry->value.Assign(value, valueLength);
    zadDictEntry** head = &m_ppBuckets[entry->hash % m_bucketCount];
    entry->next = *head;
    if (entry->next) {
        // The former head is now reached through the new entry's next instead of the bucket, so
        // its link moves there.
        entry->next->link = &entry->next;
    }
    entry->link = head;
    *head = entry;
    ++m_entryCount;
    UpdateLoadFactor();
    return entry;
}

// Adding a key that is already present hides the older entry from Find but does not remove it:
// after a=1 and a=2, Find gives 2 and GetKeys lists a twice. Null counts as empty text for both
// arguments.
zadDictEntry* zadDict::Add(const char* key, const char* value)
{
    key = OrEmpty(key);
    value = OrEmpty(value);
    return Insert(key, static_cast<int32>(std::strlen(key)), value, static_cast<int32>(std::strlen(value)));
}

zadDictEntry* zadDict::Add(const zadStr& key, const zadStr& value)
{
    return Add(key.c_str(), value.c_str());
}

// Overwrites the entry Find returns, the newest of equal keys; older ones keep their values. A
// missing key is added.
zadDictEntry* zadDict::Set(const char* key, const char* value)
{
    zadDictEntry* entry = Find(key);
    if (entry) {
        entry->value = OrEmpty(value);
        return entry;
    }
    return Add(key, value);
}

// Unlike Set, does nothing when the key is missing.
void zadDict::SetValue(const char* key, const char* value)
{
    zadDictEntry* entry = Find(key);
    if (entry) {
        entry->value = OrEmpty(value);
    }
}

void zadDict::SetValue(const zadStr& key, const zadStr& value)
{
    SetValue(key.c_str(), value.c_str());
}

// A key repeated in pairs gets an entry each time, and the last one is found first. A null pairs
// adds nothing.
void zadDict::AddPairs(const zadDictPair* pairs, uint32 count)
{
    for (uint32 i = 0; pairs && i < count; ++i) {
        Add(pairs[i].key, pairs[i].value);
    }
}

// A key repeated in pairs ends with its last value in a single entry, unless the dictionary
// already held duplicates.
void zadDict::SetPairs(const zadDictPair* pairs, uint32 count)
{
    for (uint32 i = 0; pairs && i < count; ++i) {
        Set(pairs[i].key, pairs[i].value);
    }
}

void zadDict::Merge(const zadDict& other)
{
    if (!other.m_ppBuckets) {
        return;
    }
    // Merging a dictionary into itself only sets values: every key is found.
    for (uint64 b = 0; b < other.m_bucketCount; ++b) {
        for (const zadDictEntry* entry = other.m_ppBuckets[b]; entry; entry = entry->next) {
            Set(entry->key.c_str(), entry->value.c_str());
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Looking up

zadDictEntry* zadDict::Find(const char* key) const
{
    if (!m_ppBuckets) {
        return nullptr;
    }
    key = OrEmpty(key);
    const uint32 hash = zadStr::Hash(key);
    for (zadDictEntry* entry = m_ppBuckets[hash % m_bucketCount]; entry; entry = entry->next) {
        // Different keys can share a bucket or even a hash, so the text decides; comparing the
        // hashes first spares most string comparisons.
        if (entry->hash == hash && !zadStr::Differs(entry->key.c_str(), key)) {
            return entry;
        }
    }
    return nullptr;
}

bool zadDict::HasKey(const char* key) const
{
    return Find(key) != nullptr;
}

bool zadDict::HasKey(const zadStr& key) const
{
    return HasKey(key.c_str());
}

// Gives the head of chain b, from which a caller can follow next; null for an empty bucket or an
// index past the end.
zadDictEntry* zadDict::Bucket(uint64 b) const
{
    return (m_ppBuckets && b < m_bucketCount) ? m_ppBuckets[b] : nullptr;
}

// Appends to out without clearing it, in bucket order rather than order of insertion.
void zadDict::GetKeys(zadArray<zadStr>& out) const
{
    if (!m_ppBuckets) {
        return;
    }
    for (uint64 b = 0; b < m_bucketCount; ++b) {
        for (const zadDictEntry* entry = m_ppBuckets[b]; entry; entry = entry->next) {
            out.Push(entry->key);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Typed getters

bool zadDict::GetFloat(const char* key, float& out, float defaultValue) const
{
    // The default covers a missing key only. An entry whose text is not a number gives 0 and true,
    // as atof reports no error; the integer getters below behave alike.
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    out = static_cast<float>(std::atof(entry->value.c_str()));
    return true;
}

bool zadDict::GetFloat(const zadStr& key, float& out, float defaultValue) const
{
    return GetFloat(key.c_str(), out, defaultValue);
}

bool zadDict::GetInt(const char* key, int32& out, int32 defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    out = std::atoi(entry->value.c_str());
    return true;
}

bool zadDict::GetInt(const zadStr& key, int32& out, int32 defaultValue) const
{
    return GetInt(key.c_str(), out, defaultValue);
}

bool zadDict::GetInt16(const char* key, int16& out, int16 defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // The cast keeps the low 16 bits: "70000" gives 4464.
    out = static_cast<int16>(std::atoi(entry->value.c_str()));
    return true;
}

bool zadDict::GetInt8(const char* key, int8& out, int8 defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // The cast keeps the low 8 bits: "200" gives -56.
    out = static_cast<int8>(std::atoi(entry->value.c_str()));
    return true;
}

bool zadDict::GetUInt64(const char* key, uint64& out, uint64 defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // Values too large for the type come back as its maximum; text without leading digits gives 0.
    out = std::strtoull(entry->value.c_str(), nullptr, 10);
    return true;
}

bool zadDict::GetBool(const char* key, bool& out, bool defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // Only a nonzero number counts as true: "2" is true, while the word "true" parses as 0 and
    // gives false.
    out = std::atoi(entry->value.c_str()) != 0;
    return true;
}

bool zadDict::GetBool(const zadStr& key, bool& out, bool defaultValue) const
{
    return GetBool(key.c_str(), out, defaultValue);
}

bool zadDict::IsTrue(const char* key) const
{
    const zadDictEntry* entry = Find(key);
    return entry && std::atoi(entry->value.c_str()) != 0;
}

// Leaves out untouched when the key is missing, where the numeric getters write a default.
bool zadDict::GetString(const char* key, zadStr& out) const
{
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    out = entry->value;
    return true;
}

bool zadDict::GetString(const zadStr& key, zadStr& out) const
{
    return GetString(key.c_str(), out);
}

// Reads up to count numbers, at most 4, and returns how many were read. Elements of out past that
// number keep their values, which is how the vector getters fill missing components from their
// defaults.
int32 zadDict::ScanFloats(const char* text, float* out, int32 count)
{
    if (!text || !out || count < 1) {
        return 0;
    }
    count = count > 4 ? 4 : count;
    // Created on the first call and kept for the rest of the run. Under a locale with a decimal
    // comma, "1.5" would stop at the 1.
    static const locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    float f[4] = {};
    for (int32 i = 0; i < count; ++i) {
        f[i] = out[i];
    }
    static const char* const kFormats[4] = {"%f", "%f %f", "%f %f %f", "%f %f %f %f"};
    // sscanf reads numbers in the thread's locale: the C locale for this call only.
    const locale_t previous = uselocale(sCLocale);
    // All four addresses are passed whatever the format; sscanf ignores the arguments its format
    // does not use.
    const int read = std::sscanf(text, kFormats[count - 1], &f[0], &f[1], &f[2], &f[3]);
    uselocale(previous);
    // sscanf returns -1 when the text ends before a first number, which counts as none read.
    const int32 got = read > 0 ? read : 0;
    for (int32 i = 0; i < got; ++i) {
        out[i] = f[i];
    }
    return got;
}

bool zadDict::GetVector(const char* key, zadVec3& out) const
{
    return GetVector(key, out, zadVec3(0.0f, 0.0f, 0.0f));
}

bool zadDict::GetVector(const zadStr& key, zadVec3& out) const
{
    return GetVector(key.c_str(), out);
}

bool zadDict::GetVector(const char* key, zadVec3& out, const zadVec3& defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // Starts from the default already in out, so "1 2" with a default of (0, 0, 5) gives (1, 2,
    // 5).
    float f[3] = {out.x, out.y, out.z};
    ScanFloats(entry->value.c_str(), f, 3);
    out = zadVec3(f[0], f[1], f[2]);
    return true;
}

bool zadDict::GetVector4(const char* key, zadVec4& out) const
{
    // The default w of 1 also applies to a value with three numbers: "1 2 3" gives (1, 2, 3, 1).
    return GetVector4(key, out, zadVec4(0.0f, 0.0f, 0.0f, 1.0f));
}

bool zadDict::GetVector4(const char* key, zadVec4& out, const zadVec4& defaultValue) const
{
    out = defaultValue;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    float f[4] = {out.x, out.y, out.z, out.w};
    ScanFloats(entry->value.c_str(), f, 4);
    out = zadVec4(f[0], f[1], f[2], f[3]);
    return true;
}

bool zadDict::GetColor(const char* key, uint8 (&out)[4]) const
{
    out[0] = 0;
    out[1] = 0;
    out[2] = 0;
    out[3] = 255;
    const zadDictEntry* entry = Find(key);
    if (!entry) {
        return false;
    }
    // Signed to match %hhi, which also accepts hexadecimal with 0x; the cast below turns a stored
    // -56 back into 200. Channels not read stay 0, and alpha stays 255 because the text is not
    // asked for it.
    signed char rgb[3] = {0, 0, 0};
    std::sscanf(entry->value.c_str(), "%hhi %hhi %hhi", &rgb[0], &rgb[1], &rgb[2]);
    for (int i = 0; i < 3; ++i) {
        out[i] = static_cast<uint8>(rgb[i]);
    }
    return true;
}

// ----------------------------------------------------------------------------------------------
// Indexed getters

template <typename Visit>
uint32 zadDict::VisitIndexed(const char* key, Visit visit) const
{
    // Looks up key_1, key_2 and so on, and stops at the first missing number: with k_1, k_2 and
    // k_4 present, two values are visited and k_4 is not reached.
    uint32 found = 0;
    for (int32 index = 1;; ++index) {
        const zadDictEntry* entry = Find(zadStr::Format("%s_%i", OrEmpty(key), index));
        if (!entry) {
            return found;
        }
        visit(entry->value);
        ++found;
    }
}

// The array getters append to what out already holds and return false when key_1 is missing.
bool zadDict::GetStringArray(const zadStr& key, zadArray<zadStr>& out) const
{
    return VisitIndexed(key.c_str(), [&out](const zadStr& value) { out.Push(value); }) != 0;
}

bool zadDict::GetIntArray(const char* key, zadArray<int32>& out) const
{
    return VisitIndexed(key, [&out](const zadStr& value) { out.Push(std::atoi(value.c_str())); }) != 0;
}

bool zadDict::GetInt16Array(const char* key, zadArray<int16>& out) const
{
    return VisitIndexed(key, [&out](const zadStr& value) { out.Push(static_cast<int16>(std::atoi(value.c_str()))); }) !=
           0;
}

bool zadDict::GetFloatArray(const char* key, zadArray<float>& out) const
{
    return VisitIndexed(key, [&out](const zadStr& value) { out.Push(static_cast<float>(std::atof(value.c_str()))); }) !=
           0;
}

bool zadDict::GetVectorArray(const char* key, zadArray<zadVec3>& out) const
{
    return VisitIndexed(key, [&out](const zadStr& value) {
               zadVec3 v(0.0f, 0.0f, 0.0f);
               // Components that cannot be read stay 0, and the vector is pushed all the same, so
               // the array keeps one element per entry.
               std::sscanf(value.c_str(), "%f %f %f", &v.x, &v.y, &v.z);
               out.Push(v);
           }) != 0;
}

bool zadDict::GetJoinedString(const char* key, zadStr& out, char separator) const
{
    out = "";
    uint32 found = VisitIndexed(key, [&out, separator](const zadStr& value) {
        out += value;
        if (separator != '\0') {
            out += separator;
        }
    });
    // Each value was followed by a separator, so the last one is cut: "a" and "b" with a comma
    // build "a,b," and end as "a,b". With nothing found there is no character to cut.
    if (found != 0 && separator != '\0') {
        out.Truncate(static_cast<uint>(out.Length() - 1));
    }
    return found != 0;
}

// ----------------------------------------------------------------------------------------------
// Writing

void zadDict::WriteProfileBlock(zadFileHandle* file) const
{
    if (!file) {
        return;
    }
    file->Printf("profile");
    file->Printf("\n{\n");
    for (uint64 b = 0; m_ppBuckets && b < m_bucketCount; ++b) {
        for (const zadDictEntry* entry = m_ppBuckets[b]; entry; entry = entry->next) {
            // Entries with an empty value are left out, so the written block does not show that
            // their keys existed.
            if (entry->value.Length() > 0) {
                file->Printf("    %s \"%s\"\n", entry->key.c_str(), entry->value.c_str());
            }
        }
    }
    file->Printf("}\n\n");
}

// Appends to out the same text that WriteProfileBlock prints; a change to the format has to be
// made in both.
void zadDict::WriteProfileText(zadStr& out) const
{
    out += "profile";
    out += "\n{\n";
    for (uint64 b = 0; m_ppBuckets && b < m_bucketCount; ++b) {
        for (const zadDictEntry* entry = m_ppBuckets[b]; entry; entry = entry->next) {
            if (entry->value.Length() > 0) {
                out += zadStr::Format("    %s \"%s\"\n", entry->key.c_str(), entry->value.c_str());
            }
        }
    }
    out += "}\n\n";
}
