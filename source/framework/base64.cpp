/*
 * Turns bytes into base64 text and back, three bytes to four characters of six bits each. Encoding
 * gathers characters in a small stack buffer and appends them to the result in runs. Decoding
 * first settles whether the whole text is acceptable, then looks characters up in a table built at
 * compile time, so its loop needs no failure path.
 */
#include "framework/base64.h"

#include <climits>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character values over '+'..'z'; characters of that range outside the alphabet map to 0.
constexpr int kDecodeFirst = '+';
constexpr int kDecodeLast = 'z';
constexpr uint32 kOutsideValue = 48;

struct DecodeTable {
    uint8 value[kDecodeLast - kDecodeFirst + 1];
};

constexpr DecodeTable BuildDecodeTable()
{
    // Zero-filling matters here: '=' lies inside the table's range and must read as 0, so that
    // padding adds no bits to a group. '+' lands at index 0 with value 62, 'z' at index 79 with
    // value 51.
    DecodeTable t{};
    for (int i = 0; i < 64; ++i) {
        t.value[kAlphabet[i] - kDecodeFirst] = static_cast<uint8>(i);
    }
    return t;
}

constexpr DecodeTable kDecode = BuildDecodeTable();

inline uint32 DecodeChar(char ch)
{
    const int c = static_cast<unsigned char>(ch);
    if (c < kDecodeFirst || c > kDecodeLast) {
        return kOutsideValue;
    }
    return kDecode.value[c - kDecodeFirst];
}

} // namespace

zadStr Base64_Encode(const uint8* data, size_t length)
{
    zadStr out;
    if (data == nullptr || length == 0) {
        return out;
    }
    // A zadStr holds at most INT_MAX - 1 characters.
    if (length > static_cast<size_t>(INT_MAX - 4) / 4 * 3) {
        return out;
    }
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    const int textLength = static_cast<int>((length + 2) / 3 * 4);
    out.EnsureCapacity(textLength + 1, false);

    char chunk[256];
    int used = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32 v = (uint32(data[i]) << 16) | (uint32(data[i + 1]) << 8) | data[i + 2];
        chunk[used++] = kAlphabet[(v >> 18) & 63];
        chunk[used++] = kAlphabet[(v >> 12) & 63];
        chunk[used++] = kAlphabet[(v >> 6) & 63];
        chunk[used++] = kAlphabet[v & 63];
        // The buffer size is a multiple of 4, so it fills exactly at the end of a group, and after
        // the loop there is still room for the four characters of the last group.
        if (used == sizeof(chunk)) {
            out.Append(chunk, used);
            used = 0;
        }
    }
    const size_t rest = length - i;
    if (rest > 0) {
        uint32 v = uint32(data[i]) << 16;
        if (rest == 2) {
            v |= uint32(data[i + 1]) << 8;
        }
        chunk[used++] = kAlphabet[(v >> 18) & 63];
        chunk[used++] = kAlphabet[(v >> 12) & 63];
        chunk[used++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        chunk[used++] = '=';
    }
    if (used > 0) {
        out.Append(chunk, used);
    }
    return out;
}

uint8* Base64_Decode(const zadStr& text, size_t& outLength)
{
    outLength = 0;
    const char* s = text.c_str();
    const int length = text.Length();
    if (s == nullptr) {
        return nullptr;
    }

    // Only one or two closing '=' may stand outside the alphabet.
    const int bad = text.IndexNotOf(kAlphabet);
    // The first character outside the alphabet decides for the rest: it must be the final '=' or
    // the first of a final pair, so "ab=c" is refused.
    if (bad >= 0) {
        if (s[bad] != '=') {
            return nullptr;
        }
        const bool isLast = bad == length - 1;
        const bool isSecondLast = bad == length - 2 && s[length - 1] == '=';
        if (!isLast && !isSecondLast) {
            return nullptr;
        }
    }
    if (length < 4) {
        return nullptr;
    }

    // Four characters yield at most three bytes, so length bytes are enough.
    uint8* out = new uint8[static_cast<size_t>(length)];
    size_t n = 0;
    const int groups = length / 4;
    for (int g = 0; g < groups; ++g) {
        const char* q = s + 4 * g;
        const uint32 v =
            (DecodeChar(q[0]) << 18) | (DecodeChar(q[1]) << 12) | (DecodeChar(q[2]) << 6) | DecodeChar(q[3]);
        out[n++] = static_cast<uint8>(v >> 16);
        if (g == groups - 1 && q[2] == '=') {
            break;
        }
        out[n++] = static_cast<uint8>(v >> 8);
        // With "TWE=" as the last group, v is 0x4D6100: 0x4D and 0x61 are stored, and the '=' in
        // q[3] stops the loop before a third byte.
        if (g == groups - 1 && q[3] == '=') {
            break;
        }
        out[n++] = static_cast<uint8>(v);
    }
    outLength = n;
    return out;
}
