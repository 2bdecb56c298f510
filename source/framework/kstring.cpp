/*
 * Implements an owned, zero-terminated character string together with the text, UTF-8, path and
 * random-id helpers around it. A string is a buffer, a length without the terminator and a
 * capacity that counts it; CopyChars, Append and Resize grow the buffer in whole capacity steps. A
 * moved-from string has a null buffer and zero length and capacity, and assigning text gives it a
 * buffer again. Formatting uses per-thread rings, while the base path provider and the random
 * generator are shared by the whole program.
 */
#include "framework/kstring.h"

#include "framework/array.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "framework/fileHandle.h"
#include "framework/hooks.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/random.h>

namespace {

inline const char* KStringOrEmpty(const char* text)
{
    return text ? text : "";
}

// Builds a 256-entry membership table from the bytes of set.
inline void BuildMembership(uint8 (&table)[256], const char* set)
{
    std::memset(table, 0, sizeof(table));
    // Bytes are read as unsigned so that 0x80 and above index the upper half of the table. The
    // loop stops at the terminator, so entry 0 stays clear and a null or empty set matches
    // nothing.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(KStringOrEmpty(set)); *p; ++p) {
        table[*p] = 1;
    }
}

// Replacement tables of ReplaceChars and ReplaceCharsNotIn, one per thread.
thread_local uint8 tReplaceTable[256];
thread_local uint8 tReplaceNotInTable[256];

// The rings of Format and VFormat, one per thread.
thread_local char tFormatRing[zadStr::kFormatRingSize][zadStr::kFormatBufferSize];
thread_local int32 tFormatIndex = 0;
thread_local char tVFormatRing[zadStr::kFormatRingSize][zadStr::kFormatBufferSize];
thread_local int32 tVFormatIndex = 0;

const char* FormatIntoRing(char (&ring)[zadStr::kFormatRingSize][zadStr::kFormatBufferSize], int32& index,
                           const char* format, va_list args)
{
    char* out = ring[index];
    // The slot is claimed before formatting, so each call moves on even if it fails. A returned
    // text stays intact until the same thread has made kFormatRingSize more calls on this ring;
    // callers that need it longer must copy it.
    index = (index + 1) % zadStr::kFormatRingSize;
    int n = std::vsnprintf(out, zadStr::kFormatBufferSize, KStringOrEmpty(format), args);
    // Output that is too long is kept, cut to the buffer; a formatting error yields an empty text
    // instead.
    if (n < 0 || n >= zadStr::kFormatBufferSize) {
        out[zadStr::kFormatBufferSize - 1] = '\0';
        if (n < 0) {
            out[0] = '\0';
        }
    }
    return out;
}

// Windows-1252 bytes 0x80..0x9F and the code points they stand for (0 where the byte is unused).
constexpr uint32 kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte a code point takes in the engine's single-byte text.
char CodePointToByte(uint32 cp)
{
    // These code points have the same value as their byte. 0 and 128 to 159 are left out and end
    // as '?'.
    if ((cp >= 1 && cp <= 127) || (cp >= 160 && cp <= 255)) {
        return static_cast<char>(cp);
    }
    // The bounds are the smallest and largest code points in the table, so the search is skipped
    // for everything else and the zero entries can never match. For example, 0x2122 is found at i
    // = 25 and becomes byte 0x99.
    if (cp >= 0x0152 && cp <= 0x2122) {
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == cp) {
                return static_cast<char>(0x80 + i);
            }
        }
    }
    return '?';
}

// Length of the sequence that starts at text, or 0 when the terminator cuts it short, or -1
// when the lead byte cannot start a sequence. Never reads beyond the terminator.
int CompleteSequenceLength(const char* text)
{
    int len = zadStr::UTF8SequenceLength(static_cast<uint8>(text[0]));
    if (len <= 0) {
        return -1;
    }
    // Looks ahead one byte at a time, so a three-byte lead followed by a single byte and the
    // terminator returns 0 before anything past the terminator is read.
    for (int i = 1; i < len; ++i) {
        if (text[i] == '\0') {
            return 0;
        }
    }
    return len;
}

// Base directory of MakeBasePath.
const char* DefaultBasePath()
{
    return ".";
}
// Never null: SetBasePathProvider puts DefaultBasePath back when it is given null, so MakeBasePath
// calls it unchecked.
zadBasePathProvider sBasePathProvider = DefaultBasePath;

} // namespace

// ----------------------------------------------------------------------------------------------
// Construction and assignment

int32 zadStr::RoundToStep(int32 n)
{
    // Integer division after adding step - 1 rounds up. If the step were 32, 33 would give 64 and
    // 32 would stay 32.
    return (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
}

void zadStr::AllocZeroed(int32 size)
{
    // The trailing parentheses zero the memory, so the buffer already holds a valid empty text.
    // Size 0 still allocates one byte for the terminator but records capacity 0, which makes the
    // first write move to a larger buffer.
    buffer = new char[size > 0 ? size : 1]();
    capacity = size;
    length = 0;
}

zadStr::zadStr()
{
    AllocZeroed(kCapacityStep);
}

zadStr::zadStr(const char* text)
{
    AllocZeroed(kCapacityStep);
    if (text) {
        CopyChars(text, static_cast<int>(std::strlen(text)));
    }
}

zadStr::zadStr(const zadStr& other)
{
    AllocZeroed(kCapacityStep);
    // A moved-from source has no buffer; the new string then simply stays empty.
    if (other.buffer) {
        CopyChars(other.buffer, other.length);
    }
}

zadStr::zadStr(const zadStr& other, int start, int count)
{
    AllocZeroed(kCapacityStep);
    // A start equal to the length is allowed and gives an empty string, as does a start out of
    // range. A negative count means everything up to the end: "abc" with start 1 and count -1
    // gives "bc".
    if (other.buffer && start >= 0 && other.length >= start) {
        int avail = other.length - start;
        int n = (count < 0 || count > avail) ? avail : count;
        CopyChars(other.buffer + start, n);
    }
}

// Takes over the buffer and leaves the source with capacity 0, so its destructor deletes null and
// its next CopyChars allocates afresh.
zadStr::zadStr(zadStr&& other) noexcept : buffer(other.buffer), length(other.length), capacity(other.capacity)
{
    other.buffer = nullptr;
    other.length = 0;
    other.capacity = 0;
}

zadStr::zadStr(uint size)
{
    // The argument is a capacity in bytes, terminator included, and is not rounded to a step; the
    // string itself starts empty.
    AllocZeroed(static_cast<int32>(size));
}

zadStr::~zadStr()
{
    delete[] buffer;
    buffer = nullptr;
    length = 0;
    capacity = 0;
}

zadStr zadStr::FromInt(int value)
{
    char digits[16];
    // Negating in unsigned arithmetic also works for the smallest int, whose magnitude 2147483648
    // does not fit an int.
    uint magnitude = value < 0 ? 0u - static_cast<uint>(value) : static_cast<uint>(value);
    int pos = sizeof(digits) - 1;
    digits[pos] = '\0';
    // Digits come out lowest first, so they are written backwards from the end of the array. The
    // body runs at least once, which makes 0 print as "0". Ten digits, a sign and the terminator
    // need 12 of the 16 bytes.
    do {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        digits[--pos] = '-';
    }
    return zadStr(digits + pos);
}

zadStr zadStr::FromUnsigned(uint value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return zadStr(text);
}

zadStr zadStr::FromFloat(float value)
{
    return FromDouble(value);
}

zadStr zadStr::FromDouble(double value)
{
    char text[512]; // "%f" of the largest double needs 316 bytes
    std::snprintf(text, sizeof(text), "%f", value);
    return zadStr(text);
}

zadStr zadStr::FromBool(bool value)
{
    // Gives "1" or "0", whereas assigning, appending or adding a bool writes "true" or "false".
    return zadStr(value ? "1" : "0");
}

// Central copy behind construction and assignment: stores len bytes of src, replacing the old
// text, and returns the buffer. A null source or a negative length stores an empty text. The
// source may be a part of this very string.
char* zadStr::CopyChars(const char* src, int len)
{
    if (len < 0 || !src) {
        src = "";
        len = 0;
    }
    if (capacity < len + 1) {
        // The source may lie in the old buffer: copy before the old one goes.
        char* old = buffer;
        int32 size = RoundToStep(len + 1);
        buffer = new char[size]();
        capacity = size;
        std::memcpy(buffer, src, static_cast<size_t>(len));
        delete[] old;
    } else {
        // The source may overlap the destination when it lies in this buffer, which memcpy does
        // not permit.
        std::memmove(buffer, src, static_cast<size_t>(len));
    }
    buffer[len] = '\0';
    length = len;
    return buffer;
}

zadStr& zadStr::Assign(const char* src, int len)
{
    CopyChars(src, len);
    return *this;
}

zadStr& zadStr::operator=(const zadStr& other)
{
    // Equal buffers mean self-assignment or two moved-from strings, and neither needs work. A
    // moved-from source passes null to CopyChars, which empties this string.
    if (buffer != other.buffer) {
        CopyChars(other.buffer, other.length);
    }
    return *this;
}

zadStr& zadStr::operator=(zadStr&& other) noexcept
{
    // On self-assignment the delete below would free the very buffer that is about to be taken
    // over.
    if (buffer != other.buffer) {
        delete[] buffer;
        buffer = other.buffer;
        length = other.length;
        capacity = other.capacity;
        other.buffer = nullptr;
        other.length = 0;
        other.capacity = 0;
    }
    return *this;
}

zadStr& zadStr::operator=(const char* text)
{
    text = KStringOrEmpty(text);
    CopyChars(text, static_cast<int>(std::strlen(text)));
    return *this;
}

zadStr& zadStr::operator=(bool value)
{
    return *this = value ? "true" : "false";
}

// ----------------------------------------------------------------------------------------------
// Appending and concatenation

zadStr& zadStr::Append(const char* src, int len)
{
    if (!src || len <= 0) {
        return *this;
    }
    // One byte more than the joined text, for the terminator; capacity is compared with the
    // terminator counted everywhere in this class.
    int needed = length + len + 1;
    if (capacity < needed) {
        // Appending a part of this string: find the source again in the new buffer.
        bool inside = buffer && src >= buffer && src < buffer + capacity;
        ptrdiff_t offset = inside ? src - buffer : 0;
        Resize(needed, true);
        if (inside) {
            src = buffer + offset;
        }
    }
    // The byte count is fixed beforehand, so overwriting this string's own terminator cannot make
    // an append of itself run on.
    std::memmove(buffer + length, src, static_cast<size_t>(len));
    length += len;
    buffer[length] = '\0';
    return *this;
}

zadStr& zadStr::operator+=(const char* text)
{
    text = KStringOrEmpty(text);
    return Append(text, static_cast<int>(std::strlen(text)));
}

zadStr& zadStr::operator+=(const zadStr& other)
{
    if (!other.buffer) {
        return *this;
    }
    return Append(other.buffer, static_cast<int>(std::strlen(other.buffer)));
}

zadStr& zadStr::operator+=(bool value)
{
    return *this += value ? "true" : "false";
}

zadStr& zadStr::operator+=(char c)
{
    // Room is needed for the new character and the terminator. Resize rounds up to a capacity
    // step, so a character loop reallocates once per step and not for each character.
    if (capacity < length + 2) {
        Resize(length + 2, true);
    }
    buffer[length++] = c;
    buffer[length] = '\0';
    return *this;
}

namespace {
// Joins two texts into a new string whose capacity is the first step that holds both.
zadStr Join(const char* a, int32 lenA, const char* b, int32 lenB)
{
    zadStr result;
    // Reserving the full size first means the two appends below do not reallocate. There is
    // nothing to keep, as the result is still empty.
    result.EnsureCapacity(lenA + lenB + 1, false);
    result.Append(a, lenA);
    result.Append(b, lenB);
    return result;
}
} // namespace

zadStr operator+(const zadStr& a, const zadStr& b)
{
    return Join(a.c_str(), a.Length(), b.c_str(), b.Length());
}

zadStr operator+(const zadStr& a, const char* b)
{
    b = KStringOrEmpty(b);
    return Join(a.c_str(), a.Length(), b, static_cast<int32>(std::strlen(b)));
}

zadStr operator+(const char* a, const zadStr& b)
{
    a = KStringOrEmpty(a);
    return Join(a, static_cast<int32>(std::strlen(a)), b.c_str(), b.Length());
}

zadStr operator+(const zadStr& a, bool b)
{
    return a + (b ? "true" : "false");
}

zadStr operator+(const zadStr& a, int b)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%i", b);
    return a + static_cast<const char*>(text);
}

zadStr operator+(const zadStr& a, float b)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(b));
    return a + static_cast<const char*>(text);
}

// ----------------------------------------------------------------------------------------------
// Capacity and access

void zadStr::Resize(int size, bool keep)
{
    // A size below one is ignored and leaves both text and buffer as they were.
    if (size < 1) {
        return;
    }
    size = RoundToStep(size);
    char* fresh = new char[size]();
    if (keep && buffer) {
        // One byte is held back for the terminator, so shrinking below the text keeps its first
        // size - 1 characters.
        int32 n = length < size - 1 ? length : size - 1;
        std::memcpy(fresh, buffer, static_cast<size_t>(n));
        fresh[size - 1] = '\0';
    }
    delete[] buffer;
    buffer = fresh;
    capacity = size;
    // Measured again after the copy, which may have cut the text; the zero-filled buffer
    // guarantees that strlen finds an end. Without keep the old text is gone and the string is
    // empty.
    length = keep ? static_cast<int32>(std::strlen(buffer)) : 0;
}

void zadStr::EnsureCapacity(int size, bool keep)
{
    // Only ever grows; a request below the present capacity changes nothing.
    if (capacity < size) {
        Resize(size, keep);
    }
}

void zadStr::Clear()
{
    if (buffer) {
        // Wipes the whole capacity but keeps the buffer for reuse. A string with capacity 0 still
        // owns the single byte from AllocZeroed, hence the 1.
        std::memset(buffer, 0, static_cast<size_t>(capacity > 0 ? capacity : 1));
        length = 0;
    }
}

void zadStr::Truncate(uint n)
{
    // Can only shorten. The comparison is unsigned, so a negative value converted to uint is very
    // large and leaves the text alone. Zeroing the removed tail also places the new terminator.
    if (n < static_cast<uint>(length)) {
        std::memset(buffer + n, 0, static_cast<size_t>(length) - n);
        length = static_cast<int32>(n);
    }
}

char zadStr::At(int index) const
{
    // The terminator at index length counts as out of range here, so an empty string has no valid
    // index.
    ZAD_ASSERT_MSG(index >= 0 && index < length, "index >= 0 && index < length");
    return buffer[index];
}

char& zadStr::At(int index)
{
    ZAD_ASSERT_MSG(index >= 0 && index < length, "index >= 0 && index < length");
    return buffer[index];
}

char* zadStr::Duplicate() const
{
    // The caller owns the copy and must free it with delete[]. It is sized to the text, not to the
    // capacity.
    char* copy = new char[length + 1];
    std::memcpy(copy, buffer, static_cast<size_t>(length));
    copy[length] = '\0';
    return copy;
}

// ----------------------------------------------------------------------------------------------
// Searching

int zadStr::IndexOfChars(const char* in, const char* text)
{
    if (!in || !text || !*in) {
        return -1;
    }
    // Every start position in turn, compared character by character; an empty text is never
    // found because the comparison of its terminator with the text fails.
    for (int i = 0; in[i]; ++i) {
        // Stays within both texts: the terminator of in differs from the remaining character of
        // text and ends the loop. Searching "ab" in "aab" fails at i = 0 on the second character
        // and returns 1.
        for (int j = 0; in[i + j] == text[j]; ++j) {
            if (text[j + 1] == '\0') {
                return i;
            }
        }
    }
    return -1;
}

int zadStr::IndexOf(const char* text) const
{
    if (length == 0) {
        return -1;
    }
    return IndexOfChars(buffer, text);
}

int zadStr::IndexOf(const zadStr& text) const
{
    return IndexOf(text.c_str());
}

int zadStr::IndexOf(const char* text, int start) const
{
    if (start < 0 || start >= length || !text) {
        return -1;
    }
    // The result counts from the beginning of the string, not from start. Because strstr matches
    // an empty text at once, this overload returns start for it, where the one without a start
    // returns -1.
    const char* found = std::strstr(buffer + start, text);
    return found ? static_cast<int>(found - buffer) : -1;
}

int zadStr::IndexOf(const zadStr& text, int start) const
{
    return IndexOf(text.c_str(), start);
}

int zadStr::IndexOf(char c) const
{
    for (int32 i = 0; i < length; ++i) {
        if (buffer[i] == c) {
            return i;
        }
    }
    return -1;
}

int zadStr::LastIndexOf(char c) const
{
    for (int32 i = length - 1; i >= 0; --i) {
        if (buffer[i] == c) {
            return i;
        }
    }
    return -1;
}

int zadStr::IndexOfAny(const char* set) const
{
    // The table is built once, so the scan costs one look-up per character however long the set
    // is.
    uint8 table[256];
    BuildMembership(table, set);
    for (int32 i = 0; i < length; ++i) {
        if (table[static_cast<uint8>(buffer[i])]) {
            return i;
        }
    }
    return -1;
}

int zadStr::IndexNotOf(const char* set) const
{
    uint8 table[256];
    // With a null or empty set no character is a member, so any non-empty string gives 0.
    BuildMembership(table, set);
    for (int32 i = 0; i < length; ++i) {
        if (!table[static_cast<uint8>(buffer[i])]) {
            return i;
        }
    }
    return -1;
}

int zadStr::LastIndexOfAny(const char* set) const
{
    uint8 table[256];
    BuildMembership(table, set);
    for (int32 i = length - 1; i >= 0; --i) {
        if (table[static_cast<uint8>(buffer[i])]) {
            return i;
        }
    }
    return -1;
}

bool zadStr::Contains(const char* in, const char* text)
{
    // An empty text counts as contained in every non-null one, though IndexOfChars never finds it;
    // a null on either side gives false.
    return in && text && std::strstr(in, text) != nullptr;
}

bool zadStr::Contains(const char* text) const
{
    return Contains(buffer, text);
}

bool zadStr::Contains(const zadStr& text) const
{
    return Contains(buffer, text.buffer);
}

bool zadStr::StartsWith(const zadStr& text) const
{
    const char* prefix = KStringOrEmpty(text.buffer);
    // An empty prefix always matches. A prefix longer than this string fails, since the comparison
    // meets this string's terminator first.
    return std::strncmp(buffer, prefix, std::strlen(prefix)) == 0;
}

// ----------------------------------------------------------------------------------------------
// Comparison

bool zadStr::Differs(const char* a, const char* b)
{
    // True means different, as with strcmp, so a plain test of the result reads as "not equal".
    // Null and empty text are equal.
    return std::strcmp(KStringOrEmpty(a), KStringOrEmpty(b)) != 0;
}

bool zadStr::Differs(const char* other) const
{
    return Differs(buffer, other);
}

bool zadStr::Differs(const zadStr& other) const
{
    return Differs(buffer, other.buffer);
}

// Returns true when the texts differ apart from case; it gives no order, for which ICompareOrder
// exists.
bool zadStr::ICompare(const char* a, const char* b)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(KStringOrEmpty(a));
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(KStringOrEmpty(b));
    for (;; ++pa, ++pb) {
        // tolower needs an unsigned byte value, hence the unsigned pointers. It follows the C
        // locale in force, unlike ToLower, which changes only A to Z.
        if (std::tolower(*pa) != std::tolower(*pb)) {
            return true;
        }
        // Both characters are equal here, so one terminator means both texts have ended.
        if (*pa == 0) {
            return false;
        }
    }
}

bool zadStr::ICompare(const char* other) const
{
    return ICompare(buffer, other);
}

bool zadStr::ICompare(const zadStr& other) const
{
    return ICompare(buffer, other.buffer);
}

int zadStr::Compare(const char* a, const char* b)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(KStringOrEmpty(a));
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(KStringOrEmpty(b));
    for (; *pa == *pb; ++pa, ++pb) {
        if (*pa == 0) {
            return 0;
        }
    }
    // Bytes compare as unsigned, so characters from 0x80 up sort after all ASCII. The result is
    // exactly -1, 0 or 1.
    return *pa < *pb ? -1 : 1;
}

int zadStr::ICompareOrder(const char* a, const char* b)
{
    return strcasecmp(KStringOrEmpty(a), KStringOrEmpty(b));
}

int zadStr::ICompareOrder(const char* other) const
{
    return ICompareOrder(buffer, other);
}

int zadStr::ICompareOrder(const zadStr& other) const
{
    return ICompareOrder(buffer, other.buffer);
}

int zadStr::ICompareN(const char* a, const char* b, size_t n)
{
    return strncasecmp(KStringOrEmpty(a), KStringOrEmpty(b), n);
}

int zadStr::ICompareN(const char* other, size_t n) const
{
    return ICompareN(buffer, other, n);
}

int zadStr::ICompareN(const zadStr& other, size_t n) const
{
    return ICompareN(buffer, other.buffer, n);
}

bool operator<(const zadStr& a, const zadStr& b)
{
    // Case-sensitive byte order: "Z" sorts before "a".
    return zadStr::Compare(a.c_str(), b.c_str()) < 0;
}

// ----------------------------------------------------------------------------------------------
// Editing in place

zadStr& zadStr::ToLower()
{
    for (int32 i = 0; i < length; ++i) {
        if (buffer[i] >= 'A' && buffer[i] <= 'Z') {
            buffer[i] = static_cast<char>(buffer[i] - 'A' + 'a');
        }
    }
    return *this;
}

zadStr& zadStr::ToUpper()
{
    for (int32 i = 0; i < length; ++i) {
        if (buffer[i] >= 'a' && buffer[i] <= 'z') {
            buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
        }
    }
    return *this;
}

zadStr& zadStr::Insert(const char* text, int pos)
{
    if (!text || pos < 0 || pos > length) {
        return *this;
    }
    // Built in a separate string, so text may point into this one and is still read unchanged. A
    // pos equal to the length appends.
    zadStr result;
    result.CopyChars(buffer, pos);
    result.Append(text, static_cast<int>(std::strlen(text)));
    result.Append(buffer + pos, length - pos);
    *this = static_cast<zadStr&&>(result);
    return *this;
}

zadStr& zadStr::Erase(uint pos, uint count)
{
    // The largest uint stands for "to the end"; Truncate then ignores a pos beyond the text by
    // itself.
    if (count == static_cast<uint>(-1)) {
        Truncate(pos);
        return *this;
    }
    if (pos >= static_cast<uint>(length)) {
        return *this;
    }
    // Summed in 64 bits, because pos 2 with count 4294967294 would wrap to 0 in 32 bits. The end
    // is then limited to the length.
    uint64 end = static_cast<uint64>(pos) + count;
    if (end > static_cast<uint64>(length)) {
        end = static_cast<uint64>(length);
    }
    size_t removed = static_cast<size_t>(end - pos);
    // Closes the gap and zeroes what is left over at the end. Erasing 2 characters at 1 from
    // "abcdef" moves "def" to index 1, clears the last two bytes and leaves "adef".
    std::memmove(buffer + pos, buffer + end, static_cast<size_t>(length) - static_cast<size_t>(end));
    std::memset(buffer + length - removed, 0, removed);
    length -= static_cast<int32>(removed);
    return *this;
}

int zadStr::ReplaceChars(const char* set, char with)
{
    BuildMembership(tReplaceTable, set);
    int replaced = 0;
    for (int32 i = 0; i < length; ++i) {
        // Counts every member of the set it meets, including characters that already equal the
        // replacement.
        if (tReplaceTable[static_cast<uint8>(buffer[i])]) {
            buffer[i] = with;
            ++replaced;
        }
    }
    return replaced;
}

int zadStr::ReplaceCharsNotIn(const char* set, char with)
{
    BuildMembership(tReplaceNotInTable, set);
    int replaced = 0;
    for (int32 i = 0; i < length; ++i) {
        if (!tReplaceNotInTable[static_cast<uint8>(buffer[i])]) {
            buffer[i] = with;
            ++replaced;
        }
    }
    return replaced;
}

zadStr& zadStr::NormalizeSlashes()
{
    for (int32 i = 0; i < length; ++i) {
        if (buffer[i] == '/') {
            buffer[i] = '\\';
        }
    }
    return *this;
}

zadStr& zadStr::NormalizePath()
{
    for (int32 i = 0; i < length; ++i) {
        if (buffer[i] == '/') {
            buffer[i] = '\\';
        }
    }
    int32 end = length;
    // Trailing separators go first, so a path made only of separators becomes empty.
    while (end > 0 && buffer[end - 1] == '\\') {
        --end;
    }
    int32 out = 0;
    for (int32 i = 0; i < end; ++i) {
        // Drops a separator that follows one already written, so "a//b/c/" ends as "a\b\c".
        // Writing in place works because out never passes i.
        if (buffer[i] == '\\' && out > 0 && buffer[out - 1] == '\\') {
            continue;
        }
        buffer[out++] = buffer[i];
    }
    std::memset(buffer + out, 0, static_cast<size_t>(length - out));
    length = static_cast<int32>(std::strlen(buffer));
    return *this;
}

zadStr& zadStr::StripPath()
{
    int sep = LastIndexOfAny("\\/");
    // A path that ends in a separator leaves an empty string, since the part then starts at the
    // terminator. The part is built as a new string before it replaces this one.
    if (sep >= 0) {
        *this = zadStr(*this, sep + 1);
    }
    return *this;
}

zadStr& zadStr::StripExtension()
{
    int dot = LastIndexOf('.');
    if (dot >= 0) {
        Truncate(static_cast<uint>(dot));
    }
    return *this;
}

zadStr& zadStr::StripFile()
{
    // A text without a dot is taken to name a directory and stays whole. Otherwise the last
    // separator and all after it go: "dir/file.txt" becomes "dir", while "file.txt" has no
    // separator and is unchanged.
    if (IndexOf('.') < 0) {
        return *this;
    }
    int sep = LastIndexOfAny("\\/");
    if (sep >= 0) {
        Truncate(static_cast<uint>(sep));
    }
    return *this;
}

// ----------------------------------------------------------------------------------------------
// New strings from parts

zadStr zadStr::Mid(int pos, int count) const
{
    zadStr result;
    if (length == 0 || pos < 0 || count < 0 || pos >= length) {
        return result;
    }
    // Compares with what remains instead of adding pos and count, which could overflow. Mid(4, 10)
    // of "abcdef" takes 2 characters, "ef".
    int n = length - pos < count ? length - pos : count;
    result.CopyChars(buffer + pos, n);
    return result;
}

zadStr zadStr::Substr(uint start, uint count) const
{
    zadStr result;
    if (start > static_cast<uint>(length)) {
        return result;
    }
    uint avail = static_cast<uint>(length) - start;
    // Any count beyond the remaining text takes the rest, so the largest uint works as "to the
    // end".
    result.CopyChars(buffer + start, static_cast<int>(count < avail ? count : avail));
    return result;
}

namespace {
// Capacity n + 1 of Left and Right, kept within the string's size range.
int32 PartCapacity(uint n, int32 taken)
{
    // At n = 0x7FFFFFFF the sum n + 1 no longer fits an int32, so the capacity then follows the
    // characters really taken.
    return n < 0x7FFFFFFFu ? static_cast<int32>(n + 1) : taken + 1;
}
} // namespace

zadStr zadStr::Left(uint n) const
{
    int32 taken = n < static_cast<uint>(length) ? static_cast<int32>(n) : length;
    // The capacity follows the requested n, not the text: Left(100) of a three-character string
    // allocates 101 bytes.
    zadStr result(static_cast<uint>(PartCapacity(n, taken)));
    result.CopyChars(buffer, taken);
    return result;
}

zadStr zadStr::Right(uint n) const
{
    int32 taken = n < static_cast<uint>(length) ? static_cast<int32>(n) : length;
    zadStr result(static_cast<uint>(PartCapacity(n, taken)));
    result.CopyChars(buffer + length - taken, taken);
    return result;
}

zadStr zadStr::Replace(const zadStr& search, const zadStr& with) const
{
    // An empty search text would match at every position without moving forward, so it returns a
    // plain copy. Equal texts would change nothing.
    if (search.length == 0 || !Differs(search.buffer, with.buffer)) {
        return *this;
    }
    zadStr result;
    const char* rest = buffer;
    const char* end = buffer + length;
    const char* found = std::strstr(rest, search.buffer);
    while (found) {
        result.Append(rest, static_cast<int>(found - rest));
        result.Append(with.buffer, with.length);
        // Continues behind the match in the original text, so inserted text is never searched
        // again. Replacing "aa" by "b" in "aaa" gives "ba".
        rest = found + search.length;
        if (rest >= end) {
            break;
        }
        found = std::strstr(rest, search.buffer);
    }
    result.Append(rest, static_cast<int>(end - rest));
    return result;
}

zadStr zadStr::ReplaceDict(const zadDict& dict) const
{
    zadStr result(*this);
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (const zadDictEntry* entry = dict.Bucket(b); entry; entry = entry->next) {
            // Entries are applied one after another to the result so far, so a key can also match
            // text that an earlier entry put in. The outcome may therefore depend on the bucket
            // order of the dictionary.
            result = result.Replace(entry->key, entry->value);
        }
    }
    return result;
}

// ----------------------------------------------------------------------------------------------
// Splitting

void zadStr::SplitChars(const char* text, zadArray<zadStr>& out, char separator)
{
    if (!text) {
        return;
    }
    // A text without any separator adds no piece at all. Pieces are added behind whatever out
    // already holds.
    bool seenSeparator = false;
    const char* pieceStart = text;
    const char* p = text;
    for (; *p; ++p) {
        if (*p != separator) {
            continue;
        }
        // A non-empty piece, or the empty one before a separator that starts the text or
        // follows another separator.
        zadStr piece;
        piece.Assign(pieceStart, static_cast<int>(p - pieceStart));
        out.Push(static_cast<zadStr&&>(piece));
        seenSeparator = true;
        pieceStart = p + 1;
    }
    // The rest after the last separator is added only when it is not empty: "a,,b" gives "a", ""
    // and "b", but "a," gives just "a".
    if (seenSeparator && p > pieceStart) {
        zadStr piece;
        piece.Assign(pieceStart, static_cast<int>(p - pieceStart));
        out.Push(static_cast<zadStr&&>(piece));
    }
}

void zadStr::Split(zadArray<zadStr>& out, char separator) const
{
    SplitChars(buffer, out, separator);
}

void zadStr::Tokenize(zadArray<zadStr>& out, const char* delimiters) const
{
    uint8 table[256];
    BuildMembership(table, delimiters);
    bool seenDelimiter = false;
    int32 pieceStart = 0;
    for (int32 i = 0; i < length; ++i) {
        if (!table[static_cast<uint8>(buffer[i])]) {
            continue;
        }
        seenDelimiter = true;
        // Empty pieces are dropped, unlike in SplitChars: "a,,b" gives "a" and "b". As there, a
        // text without a delimiter adds nothing.
        if (i > pieceStart) {
            zadStr piece;
            piece.Assign(buffer + pieceStart, i - pieceStart);
            out.Push(static_cast<zadStr&&>(piece));
        }
        pieceStart = i + 1;
    }
    if (seenDelimiter && length > pieceStart) {
        zadStr piece;
        piece.Assign(buffer + pieceStart, length - pieceStart);
        out.Push(static_cast<zadStr&&>(piece));
    }
}

// ----------------------------------------------------------------------------------------------
// Conversions

int zadStr::Atoi() const
{
    return std::atoi(KStringOrEmpty(buffer));
}

float zadStr::Atof() const
{
    return static_cast<float>(std::atof(KStringOrEmpty(buffer)));
}

uint32 zadStr::Hash(const char* text)
{
    uint32 h = 0;
    for (const signed char* p = reinterpret_cast<const signed char*>(KStringOrEmpty(text)); *p; ++p) {
        // Characters are taken as signed, so a byte from 0x80 up is sign-extended before it is
        // added: 0xE9 adds 0xFFFFFFE9. The arithmetic wraps modulo 2^32, and any change to it
        // changes the hashes of existing texts.
        h = h * kHashMultiplier + static_cast<uint32>(static_cast<int32>(*p));
    }
    return h;
}

uint32 zadStr::IHash(const char* text)
{
    uint32 h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(KStringOrEmpty(text)); *p; ++p) {
        // Lower-cases with the same tolower as ICompare, so texts that ICompare finds equal share
        // a hash. Bytes are unsigned here, so above 0x7F the values differ from those of Hash.
        h = h * kHashMultiplier + static_cast<uint32>(std::tolower(*p));
    }
    return h;
}

uint32 zadStr::IHash() const
{
    return IHash(buffer);
}

zadStr zadStr::FromUTF8(const char* utf8)
{
    zadStr result;
    zadUTF32Buffer decoded = zadUTF32Buffer::Decode(utf8);
    // Size 0 means null input or a byte that cannot start a sequence; both give an empty string.
    if (decoded.Size() == 0) {
        return result;
    }
    // The last element is the terminating zero that Decode adds, so the loop stops one short of
    // the size.
    for (uint64 i = 0; i + 1 < decoded.Size(); ++i) {
        uint32 cp = decoded.At(i);
        // The byte order mark is dropped wherever it occurs, since it would otherwise turn into
        // '?'.
        if (cp == 0xFEFF) {
            continue;
        }
        result += CodePointToByte(cp);
    }
    return result;
}

// ----------------------------------------------------------------------------------------------
// Formatting and plain texts

const char* zadStr::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* out = FormatIntoRing(tFormatRing, tFormatIndex, format, args);
    va_end(args);
    return out;
}

const char* zadStr::VFormat(const char* format, va_list args)
{
    // Draws on a ring of its own, so calls here never overwrite texts returned by Format.
    return FormatIntoRing(tVFormatRing, tVFormatIndex, format, args);
}

int zadStr::SNPrintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VSNPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int zadStr::VSNPrintf(char* buffer, size_t size, const char* format, va_list args)
{
    if (size == 0 || !buffer) {
        return 0;
    }
    int n = std::vsnprintf(buffer, size, KStringOrEmpty(format), args);
    // Reports the characters actually stored when the output is cut, where vsnprintf would give
    // the full length: ten characters into 8 bytes return 7.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[size - 1] = '\0';
        return static_cast<int>(size - 1);
    }
    return n;
}

void zadStr::Copy(char* dest, const char* src, int size)
{
    ZAD_ASSERT_MSG(dest != nullptr, "sDest");
    ZAD_ASSERT_MSG(src != nullptr, "sSrc");
    if (size <= 0) {
        return;
    }
    // strncpy zero-fills the unused part but writes no terminator when src is too long, so the
    // last byte is set separately. With size 4, "abcdef" is stored as "abc".
    std::strncpy(dest, src, static_cast<size_t>(size - 1));
    dest[size - 1] = '\0';
}

// ----------------------------------------------------------------------------------------------
// UTF-8

int zadStr::UTF8SequenceLength(uint8 lead)
{
    // The leading one bits of the byte give the length: 0xE2 masked with 0xF0 is 0xE0, so three
    // bytes. Five and six byte forms are accepted too; continuation bytes 0x80 to 0xBF, 0xFE and
    // 0xFF return -1.
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    if ((lead & 0xFC) == 0xF8) {
        return 5;
    }
    if ((lead & 0xFE) == 0xFC) {
        return 6;
    }
    return -1;
}

int zadStr::UTF8Length(const char* text)
{
    int count = 0;
    if (!text) {
        return 0;
    }
    while (*text) {
        int len = CompleteSequenceLength(text);
        // Stops at a bad lead byte or a sequence cut off by the terminator and returns the count
        // up to there, without signalling which it was.
        if (len <= 0) {
            break;
        }
        text += len;
        ++count;
    }
    return count;
}

int zadStr::UTF8Count(const char* text, uint64& count)
{
    if (!text) {
        return 0;
    }
    // Adds to count without resetting it, so the caller must set the starting value. On -1 the
    // sequences before the bad byte have already been counted; a cut-off last sequence is left out
    // but is no error.
    while (*text) {
        int len = CompleteSequenceLength(text);
        if (len < 0) {
            return -1;
        }
        if (len == 0) {
            return 0;
        }
        text += len;
        ++count;
    }
    return 0;
}

zadUTF32Buffer::zadUTF32Buffer(const zadUTF32Buffer& other)
{
    *this = other;
}

zadUTF32Buffer::zadUTF32Buffer(zadUTF32Buffer&& other) noexcept : m_pBuffer(other.m_pBuffer), m_size(other.m_size)
{
    other.m_pBuffer = nullptr;
    other.m_size = 0;
}

zadUTF32Buffer::~zadUTF32Buffer()
{
    Release();
}

void zadUTF32Buffer::Release()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_size = 0;
}

zadUTF32Buffer& zadUTF32Buffer::operator=(const zadUTF32Buffer& other)
{
    // Release would otherwise free the data that is about to be copied.
    if (this == &other) {
        return *this;
    }
    Release();
    // An empty source leaves this buffer null with size 0.
    if (other.m_pBuffer && other.m_size != 0) {
        m_pBuffer = new uint32[other.m_size];
        std::memcpy(m_pBuffer, other.m_pBuffer, other.m_size * sizeof(uint32));
        m_size = other.m_size;
    }
    return *this;
}

zadUTF32Buffer& zadUTF32Buffer::operator=(zadUTF32Buffer&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pBuffer = other.m_pBuffer;
        m_size = other.m_size;
        other.m_pBuffer = nullptr;
        other.m_size = 0;
    }
    return *this;
}

uint32 zadUTF32Buffer::At(uint64 idx) const
{
    ZAD_ASSERT_MSG(m_pBuffer != nullptr, "m_pBuffer != nullptr");
    ZAD_ASSERT_MSG(idx < m_size, "idx < m_size");
    return m_pBuffer[idx];
}

zadUTF32Buffer zadUTF32Buffer::Decode(const char* utf8)
{
    // A null text returns this empty result with size 0, whereas an empty text yields size 1, just
    // the terminating zero.
    zadUTF32Buffer result;
    if (!utf8) {
        return result;
    }
    // Count the complete sequences; a byte that cannot start one rejects the whole text.
    uint64 count = 0;
    for (const char* p = utf8; *p;) {
        int len = CompleteSequenceLength(p);
        if (len < 0) {
            return result;
        }
        if (len == 0) {
            // A sequence cut off at the end is left out, and the text before it is still decoded.
            break;
        }
        p += len;
        ++count;
    }

    // Indexed by sequence length; each mask keeps the payload bits of the lead byte.
    static constexpr uint8 kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    result.m_pBuffer = new uint32[count + 1]();
    result.m_size = count + 1;
    const uint8* p = reinterpret_cast<const uint8*>(utf8);
    for (uint64 i = 0; i < count; ++i) {
        int len = zadStr::UTF8SequenceLength(p[0]);
        uint32 cp = p[0] & kLeadMask[len];
        for (int k = 1; k < len; ++k) {
            // Every further byte adds six bits. For E2 82 AC the lead gives 0x02, then 0x82, then
            // 0x20AC.
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        result.m_pBuffer[i] = cp;
        p += len;
    }
    return result;
}

// ----------------------------------------------------------------------------------------------
// Files and paths

void SetBasePathProvider(zadBasePathProvider provider)
{
    sBasePathProvider = provider ? provider : DefaultBasePath;
}

zadStr MakeBasePath(const char* name)
{
    // The provider is asked on each call, so a newly installed one takes effect at once.
    return JoinPath(sBasePathProvider(), name);
}

zadStr JoinPath(const char* directory, const char* name)
{
    directory = KStringOrEmpty(directory);
    name = KStringOrEmpty(name);
    zadStr path;
    const auto append = [&path](const char* text) {
        for (const char* p = text; *p; ++p) {
            const bool separator = *p == '/' || *p == '\\';
            // Skips a separator when the path already ends in one, also across the joints: "a\"
            // and "/b" give "a/b". The length test keeps At from being called with index -1.
            if (separator && path.Length() > 0 && path.At(path.Length() - 1) == '/') {
                continue;
            }
            path += separator ? '/' : *p;
        }
    };
    append(directory);
    // With an empty directory no slash is added, as it would turn a relative name into an absolute
    // path.
    if (directory[0] != '\0') {
        append("/");
    }
    append(name);
    return path;
}

bool zadStr::WriteToFile(const char* relativePath) const
{
    zadStr path = MakeBasePath(relativePath);
    zadFileHandle* file = Foundation_Files().openFileWrite(path.c_str());
    if (!file) {
        Foundation_Print("zadStr::WriteToFile: Unable to open %s for writing\n", path.c_str());
        return false;
    }
    // An empty string skips Write and still goes through Commit, so it can succeed without any
    // data.
    bool ok = length <= 0 || file->Write(buffer, static_cast<uint64>(length));
    if (!ok) {
        file->Abandon(); // keep the previous file rather than a partial one
    }
    // Commit stands first so that it also runs after a failed write; the && then keeps that
    // failure in the result. The handle is owned here and deleted only after the commit.
    ok = file->Commit() && ok;
    delete file;
    if (!ok) {
        Foundation_Print("zadStr::WriteToFile: Unable to write %s\n", path.c_str());
    }
    return ok;
}

// ----------------------------------------------------------------------------------------------
// Random identifier

zadMersenneTwister64::zadMersenneTwister64(uint64 seed)
{
    m_state[0] = seed;
    for (int i = 1; i < kStateSize; ++i) {
        m_state[i] = 6364136223846793005ULL * (m_state[i - 1] ^ (m_state[i - 1] >> 62)) + static_cast<uint64>(i);
    }
    // Marks the state as used up, so the first Next refreshes it before drawing. The same seed
    // always yields the same sequence.
    m_index = kStateSize;
}

uint64 zadMersenneTwister64::Next()
{
    constexpr int kShift = 156;
    constexpr uint64 kMatrixA = 0xB5026F5AA96619E9ULL;
    constexpr uint64 kUpper = 0xFFFFFFFF80000000ULL;
    constexpr uint64 kLower = 0x7FFFFFFFULL;

    if (m_index >= kStateSize) {
        for (int i = 0; i < kStateSize; ++i) {
            // Joins the upper 33 bits of one word with the lower 31 bits of the next, wrapping at
            // the end of the state. Words are refreshed in place and in rising order, so wrapped
            // indices read new values; another order would change the sequence.
            uint64 x = (m_state[i] & kUpper) | (m_state[(i + 1) % kStateSize] & kLower);
            m_state[i] = m_state[(i + kShift) % kStateSize] ^ (x >> 1) ^ ((x & 1) ? kMatrixA : 0);
        }
        m_index = 0;
    }
    uint64 x = m_state[m_index++];
    // The shifts and masks work on a copy, so the stored state stays as the next refresh needs it.
    x ^= (x >> 29) & 0x5555555555555555ULL;
    x ^= (x << 17) & 0x71D67FFFEDA60000ULL;
    x ^= (x << 37) & 0xFFF7EEE000000000ULL;
    x ^= x >> 43;
    return x;
}

namespace {
uint32 RandomDeviceSeed()
{
    uint32 seed = 0;
    // An error or a short read falls back to the device file. If that read fails too, the seed is
    // 0.
    if (getrandom(&seed, sizeof(seed), 0) != static_cast<ssize_t>(sizeof(seed))) {
        FILE* f = std::fopen("/dev/urandom", "rb");
        if (f) {
            if (std::fread(&seed, sizeof(seed), 1, f) != 1) {
                seed = 0;
            }
            std::fclose(f);
        }
    }
    return seed;
}
} // namespace

zadRandomId128 RandomId128()
{
    // Created once, on first use; draws are serialised so that two threads never step the
    // generator's state at the same time.
    static zadMersenneTwister64 sGenerator(RandomDeviceSeed());
    static std::mutex sLock;
    std::lock_guard<std::mutex> hold(sLock);
    zadRandomId128 id;
    // Both words are drawn under one lock, so an id is always two consecutive outputs of the
    // generator.
    id.words[0] = sGenerator.Next();
    id.words[1] = sGenerator.Next();
    return id;
}
