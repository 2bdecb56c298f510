// Base64_Decode over arbitrary text: malformed input must give null and no out-of-bounds
// access; text that decodes must encode back to text that decodes to the same bytes; and any
// bytes must survive an encode and decode unchanged.

#include "framework/base64.h"

#include <climits>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    zadStr text;
    text.Assign(reinterpret_cast<const char*>(data), static_cast<int>(size));

    size_t length = 12345;
    uint8* bytes = Base64_Decode(text, length);
    if (bytes == nullptr) {
        if (length != 0) {
            __builtin_trap();
        }
    } else {
        if (size < 4 || length > size / 4 * 3) {
            __builtin_trap();
        }
        const zadStr again = Base64_Encode(bytes, length);
        size_t againLength = 0;
        uint8* againBytes = Base64_Decode(again, againLength);
        if (length > 0 &&
            (againBytes == nullptr || againLength != length || std::memcmp(againBytes, bytes, length) != 0)) {
            __builtin_trap();
        }
        delete[] againBytes;
        delete[] bytes;
    }

    // The input as bytes, through a round trip.
    if (size > 0) {
        const zadStr encoded = Base64_Encode(data, size);
        if (encoded.Length() != static_cast<int32>((size + 2) / 3 * 4)) {
            __builtin_trap();
        }
        size_t decodedLength = 0;
        uint8* decoded = Base64_Decode(encoded, decodedLength);
        if (decoded == nullptr || decodedLength != size || std::memcmp(decoded, data, size) != 0) {
            __builtin_trap();
        }
        delete[] decoded;
    }
    return 0;
}
