// zadStr, the engine's text type, and the static text helpers that work on plain byte strings.
//
// Texts are single-byte: ASCII, with Windows-1252 for the bytes above 127. UTF-8 that comes
// from outside is converted on the way in with zadStr::FromUTF8; zadUTF32Buffer::Decode turns
// UTF-8 into 32-bit code points where a caller needs them.
#pragma once

#include "framework/types.h"

#include <cstdarg>

class zadDict;
template <typename T>
class zadArray;

class zadStr {
public:
    // Buffers grow in steps of this many bytes.
    static constexpr int32 kCapacityStep = 32;
    // zadStr::Format and zadStr::VFormat each own a ring of this many buffers of kFormatBufferSize bytes.
    static constexpr int32 kFormatRingSize = 4;
    static constexpr int32 kFormatBufferSize = 1024;
    // Multiplier of the text hashes.
    static constexpr uint32 kHashMultiplier = 65599;

    // Construction, destruction and assignment.
    zadStr();
    zadStr(const char* text);
    zadStr(const zadStr& other);
    zadStr(const zadStr& other, int start, int count = -1);
    zadStr(zadStr&& other) noexcept;
    // A zero-filled buffer of exactly size bytes.
    explicit zadStr(uint size);
    ~zadStr();

    static zadStr FromInt(int value);
    static zadStr FromUnsigned(uint value);
    static zadStr FromFloat(float value);
    static zadStr FromDouble(double value);
    static zadStr FromBool(bool value);
    // Converts UTF-8 to the engine's single-byte text. Invalid input gives the empty string;
    // code points without a single-byte form become '?'.
    static zadStr FromUTF8(const char* utf8);

    char* CopyChars(const char* src, int len);
    zadStr& Assign(const char* src, int len);

    zadStr& operator=(const zadStr& other);
    zadStr& operator=(zadStr&& other) noexcept;
    zadStr& operator=(const char* text);
    zadStr& operator=(bool value);

    // Appending and concatenation.
    zadStr& Append(const char* src, int len);
    zadStr& operator+=(const char* text);
    zadStr& operator+=(const zadStr& other);
    zadStr& operator+=(bool value);
    zadStr& operator+=(char c);

    friend zadStr operator+(const zadStr& a, const zadStr& b);
    friend zadStr operator+(const zadStr& a, const char* b);
    friend zadStr operator+(const char* a, const zadStr& b);
    friend zadStr operator+(const zadStr& a, bool b);
    friend zadStr operator+(const zadStr& a, int b);
    friend zadStr operator+(const zadStr& a, float b);

    // Capacity and access.
    void Resize(int size, bool keep);
    void EnsureCapacity(int size, bool keep);
    void Clear();
    void Truncate(uint n);
    char At(int index) const;
    char& At(int index);
    // A copy of the text in a new array (new[]); the caller deletes it.
    char* Duplicate() const;

    const char* c_str() const { return buffer; }
    char* Data() { return buffer; }
    int32 Length() const { return length; }
    int32 Capacity() const { return capacity; }
    bool IsEmpty() const { return length == 0; }

    // Searching. Indexes are byte offsets; -1 means not found.
    int IndexOf(const char* text) const;
    int IndexOf(const zadStr& text) const;
    int IndexOf(const char* text, int start) const;
    int IndexOf(const zadStr& text, int start) const;
    int IndexOf(char c) const;
    static int IndexOfChars(const char* in, const char* text);
    int LastIndexOf(char c) const;
    int IndexOfAny(const char* set) const;
    int IndexNotOf(const char* set) const;
    int LastIndexOfAny(const char* set) const;
    bool Contains(const char* text) const;
    bool Contains(const zadStr& text) const;
    static bool Contains(const char* in, const char* text);
    bool StartsWith(const zadStr& text) const;

    // Comparison. Differs and ICompare answer true when the texts are not equal.
    static bool Differs(const char* a, const char* b);
    bool Differs(const char* other) const;
    bool Differs(const zadStr& other) const;
    static bool ICompare(const char* a, const char* b);
    bool ICompare(const char* other) const;
    bool ICompare(const zadStr& other) const;
    // -1, 0 or 1 by the first differing byte taken as unsigned.
    static int Compare(const char* a, const char* b);
    // Case-insensitive ordering (negative, 0 or positive).
    static int ICompareOrder(const char* a, const char* b);
    int ICompareOrder(const char* other) const;
    int ICompareOrder(const zadStr& other) const;
    static int ICompareN(const char* a, const char* b, size_t n);
    int ICompareN(const char* other, size_t n) const;
    int ICompareN(const zadStr& other, size_t n) const;
    friend bool operator<(const zadStr& a, const zadStr& b);

    // Editing in place.
    zadStr& ToLower();
    zadStr& ToUpper();
    zadStr& Insert(const char* text, int pos);
    zadStr& Erase(uint pos, uint count = static_cast<uint>(-1));
    int ReplaceChars(const char* set, char with);
    int ReplaceCharsNotIn(const char* set, char with);
    zadStr& NormalizeSlashes();
    zadStr& NormalizePath();
    zadStr& StripPath();
    zadStr& StripExtension();
    zadStr& StripFile();

    // New strings from parts of this one.
    zadStr Mid(int pos, int count) const;
    zadStr Substr(uint start, uint count = static_cast<uint>(-1)) const;
    zadStr Left(uint n) const;
    zadStr Right(uint n) const;
    zadStr Replace(const zadStr& search, const zadStr& with) const;
    zadStr ReplaceDict(const zadDict& dict) const;

    // Splitting; the pieces are appended to out.
    void Split(zadArray<zadStr>& out, char separator) const;
    static void SplitChars(const char* text, zadArray<zadStr>& out, char separator);
    void Tokenize(zadArray<zadStr>& out, const char* delimiters) const;

    // Conversions.
    int Atoi() const;
    float Atof() const;
    static uint32 Hash(const char* text);
    uint32 IHash() const;
    static uint32 IHash(const char* text);

    // Formatting into rotating per-thread buffers: a result stays valid until four more calls
    // of the same function on the same thread. Format and VFormat have separate rings.
    static const char* Format(const char* format, ...) ZAD_PRINTF_FMT(1, 2);
    static const char* VFormat(const char* format, va_list args);
    static int SNPrintf(char* buffer, size_t size, const char* format, ...) ZAD_PRINTF_FMT(3, 4);
    static int VSNPrintf(char* buffer, size_t size, const char* format, va_list args);
    static void Copy(char* dest, const char* src, int size);

    // UTF-8 helpers.
    static int UTF8SequenceLength(uint8 lead);
    static int UTF8Length(const char* text);
    static int UTF8Count(const char* text, uint64& count);

    // Creates or replaces MakeBasePath(relativePath) with the text: true once all of it took the
    // previous file's place; false, with a message and the previous file kept, otherwise.
    bool WriteToFile(const char* relativePath) const;

private:
    void AllocZeroed(int32 size);
    static int32 RoundToStep(int32 n);

    char* buffer;   // always NUL-terminated at index length (null only after a move)
    int32 length;   // characters before the terminator
    int32 capacity; // bytes in buffer
};

// Code points decoded from UTF-8; the last one is 0.
class zadUTF32Buffer {
public:
    zadUTF32Buffer() = default;
    zadUTF32Buffer(const zadUTF32Buffer& other);
    zadUTF32Buffer(zadUTF32Buffer&& other) noexcept;
    ~zadUTF32Buffer();
    zadUTF32Buffer& operator=(const zadUTF32Buffer& other);
    zadUTF32Buffer& operator=(zadUTF32Buffer&& other) noexcept;

    // Decodes utf8; a byte that cannot start a sequence gives an empty buffer.
    static zadUTF32Buffer Decode(const char* utf8);

    uint32 At(uint64 idx) const;
    uint64 Size() const { return m_size; }
    const uint32* Data() const { return m_pBuffer; }

private:
    void Release();

    uint32* m_pBuffer = nullptr;
    uint64 m_size = 0; // code points including the closing 0
};

// directory and name joined as a path a Linux user reads: every '\\' becomes '/', and a run of
// separators (the one that joins them included) is written as one '/'. An empty directory gives
// name alone; an empty name gives the directory with one separator at its end.
zadStr JoinPath(const char* directory, const char* name);

// JoinPath(base directory, name).
zadStr MakeBasePath(const char* name);

// Source of the base directory used by MakeBasePath; "." until one is installed.
typedef const char* (*zadBasePathProvider)();
void SetBasePathProvider(zadBasePathProvider provider);

// A 128-bit random identifier: the next two outputs of the process-wide generator.
struct zadRandomId128 {
    uint64 words[2];
};
zadRandomId128 RandomId128();

// The published 64-bit Mersenne Twister (MT19937-64).
class zadMersenneTwister64 {
public:
    explicit zadMersenneTwister64(uint64 seed);
    uint64 Next();

private:
    static constexpr int kStateSize = 312;
    uint64 m_state[kStateSize];
    int m_index;
};
