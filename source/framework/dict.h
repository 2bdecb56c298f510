// zadDict: the engine's string-to-string table.
//
// A chained hash table of key/value texts: 53 buckets to start with, growing through the primes
// 97 ... 98317 before an insertion whenever the load factor is above 0.75. Keys compare byte by
// byte and equal keys may coexist; a new entry goes to the head of its bucket and growth keeps the
// order within a bucket, so a lookup finds the entry added last. Typed getters convert the value
// text each time they are asked, with a default for a missing key.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

#include <cstdio>

template <typename T>
class zadArray;
class zadVec3;
class zadVec4;

// One key/value pair.
struct zadDictEntry {
    zadStr key;
    zadStr value;
    zadDictEntry* next;  // next entry of the same bucket
    zadDictEntry** link; // the pointer that points at this entry (bucket head or previous next)
    uint32 hash;         // hash of the key
};

// A key and a value for the constructors and the pair lists.
class zadFileHandle;

struct zadDictPair {
    const char* key;
    const char* value;
};

class zadDict {
public:
    static constexpr uint64 kInitialBuckets = 53;
    static constexpr uint64 kMaxBuckets = 98317;
    static constexpr float kMaxLoadFactor = 0.75f;

    zadDict();
    zadDict(const char* key, const char* value);
    zadDict(const zadDictPair* pairs, uint32 count);
    zadDict(const zadDict& other);
    ~zadDict();

    zadDict& operator=(const zadDict& other);
    void Assign(const zadDict& other);

    // Building and changing.
    void Empty();
    zadDictEntry* Add(const char* key, const char* value);
    zadDictEntry* Add(const zadStr& key, const zadStr& value);
    zadDictEntry* Set(const char* key, const char* value);
    void SetValue(const char* key, const char* value);
    void SetValue(const zadStr& key, const zadStr& value);
    void AddPairs(const zadDictPair* pairs, uint32 count);
    void SetPairs(const zadDictPair* pairs, uint32 count);
    void Merge(const zadDict& other);

    // Looking up.
    zadDictEntry* Find(const char* key) const;
    bool HasKey(const char* key) const;
    bool HasKey(const zadStr& key) const;
    void GetKeys(zadArray<zadStr>& out) const;

    // Typed getters: out gets the default first; true when the key was found.
    bool GetFloat(const char* key, float& out, float defaultValue = 0.0f) const;
    bool GetFloat(const zadStr& key, float& out, float defaultValue = 0.0f) const;
    bool GetInt(const char* key, int32& out, int32 defaultValue = 0) const;
    bool GetInt(const zadStr& key, int32& out, int32 defaultValue = 0) const;
    bool GetInt16(const char* key, int16& out, int16 defaultValue) const;
    bool GetInt8(const char* key, int8& out, int8 defaultValue) const;
    bool GetUInt64(const char* key, uint64& out, uint64 defaultValue) const;
    bool GetBool(const char* key, bool& out, bool defaultValue = false) const;
    bool GetBool(const zadStr& key, bool& out, bool defaultValue = false) const;
    bool IsTrue(const char* key) const;
    // out is left alone when the key is absent.
    bool GetString(const char* key, zadStr& out) const;
    bool GetString(const zadStr& key, zadStr& out) const;
    bool GetVector(const char* key, zadVec3& out) const;
    bool GetVector(const zadStr& key, zadVec3& out) const;
    bool GetVector(const char* key, zadVec3& out, const zadVec3& defaultValue) const;
    bool GetVector4(const char* key, zadVec4& out) const;
    bool GetVector4(const char* key, zadVec4& out, const zadVec4& defaultValue) const;

    // Reads up to count (1 to 4) numbers from text as sscanf's "%f %f ..." does, in the C locale
    // whatever the process's locale; the components the scan does not reach keep their value.
    // Every reader of vectors in text (these getters, the lexer) uses it. Components read.
    static int32 ScanFloats(const char* text, float* out, int32 count);
    // Red, green and blue from the value; alpha is always 255.
    bool GetColor(const char* key, uint8 (&out)[4]) const;

    // Indexed getters: the values of key_1, key_2 ... up to the first absent index, appended to
    // out; true when at least one was found.
    bool GetStringArray(const zadStr& key, zadArray<zadStr>& out) const;
    bool GetIntArray(const char* key, zadArray<int32>& out) const;
    bool GetInt16Array(const char* key, zadArray<int16>& out) const;
    bool GetFloatArray(const char* key, zadArray<float>& out) const;
    bool GetVectorArray(const char* key, zadArray<zadVec3>& out) const;
    bool GetJoinedString(const char* key, zadStr& out, char separator) const;

    // The dictionary as the "profile" block of a definition file; entries with an empty value
    // are left out.
    void WriteProfileBlock(zadFileHandle* file) const;
    void WriteProfileText(zadStr& out) const;

    uint64 Count() const { return m_entryCount; }
    uint64 BucketCount() const { return m_bucketCount; }
    float LoadFactor() const { return m_loadFactor; }
    // The head of bucket b; iteration goes bucket by bucket, each chain from its head.
    zadDictEntry* Bucket(uint64 b) const;

private:
    void Grow();
    void FreeBuckets();
    void UpdateLoadFactor();
    zadDictEntry* Insert(const char* key, int32 keyLength, const char* value, int32 valueLength);
    // Calls visit(value) for key_1, key_2 ... until one is absent; the number found.
    template <typename Visit>
    uint32 VisitIndexed(const char* key, Visit visit) const;

    uint64 m_bucketCount;
    uint64 m_entryCount;
    float m_loadFactor;
    zadDictEntry** m_ppBuckets;
};
