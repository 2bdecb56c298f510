// Fuzzes the UTF-8 readers over arbitrary outside text: zadStr::FromUTF8, zadUTF32Buffer::Decode,
// zadStr::UTF8Length and zadStr::UTF8Count must agree with each other and never touch memory
// outside the text and their own buffers.
#include "framework/kstring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The readers take NUL-terminated text: give them an exactly sized copy, so any read past
    // the terminator is caught.
    char* text = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(text, data, size);
    text[size] = '\0';

    uint64 count = 0;
    const int countResult = zadStr::UTF8Count(text, count);
    const int length = zadStr::UTF8Length(text);
    zadUTF32Buffer decoded = zadUTF32Buffer::Decode(text);
    zadStr single = zadStr::FromUTF8(text);

    if (countResult == -1) {
        // A byte that cannot start a sequence rejects the whole text.
        if (decoded.Size() != 0 || decoded.Data() != nullptr || single.Length() != 0) {
            __builtin_trap();
        }
        if (static_cast<uint64>(length) != count) {
            __builtin_trap();
        }
    } else {
        if (countResult != 0 || decoded.Size() != count + 1 || static_cast<uint64>(length) != count) {
            __builtin_trap();
        }
        if (decoded.At(count) != 0) {
            __builtin_trap();
        }
        uint64 marks = 0;
        for (uint64 i = 0; i < count; ++i) {
            const uint32 cp = decoded.At(i);
            if (cp > 0x7FFFFFFFu) {
                __builtin_trap();
            }
            marks += cp == 0xFEFF;
        }
        // One byte per code point, byte-order marks left out; no NUL inside the text.
        if (static_cast<uint64>(single.Length()) != count - marks ||
            std::strlen(single.c_str()) != static_cast<size_t>(single.Length())) {
            __builtin_trap();
        }
    }
    std::free(text);
    return 0;
}
