// The player profile's reader over any bytes: it ends with a table or an error naming a line, never
// the end of the process; a table it reads is written back by the profile's writer and read again
// to the same statistics (keys and values that cannot be written are left out of both sides).
#include "framework/array.h"
#include "framework/dict.h"
#include "game/corvathProfile.h"
#include "targetSetup.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    fuzzSetup::QuietParsing();
    zadDict stats;
    zadStr error;
    if (!zadCorvathProfileLocal::ParseProfileText(reinterpret_cast<const char*>(data), size, stats, error)) {
        if (std::strncmp(error.c_str(), "line ", 5) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    zadArray<zadStr> skipped;
    const zadStr text = zadCorvathProfileLocal::BuildProfileText(stats, &skipped);
    // Read again from a block of exactly the text (a string keeps spare capacity and a terminator).
    const std::unique_ptr<char[]> exact(new char[size_t(text.Length())]);
    std::memcpy(exact.get(), text.c_str(), size_t(text.Length()));
    zadDict again;
    if (!zadCorvathProfileLocal::ParseProfileText(exact.get(), size_t(text.Length()), again, error)) {
        __builtin_trap();
    }
    zadArray<zadStr> keys;
    stats.GetKeys(keys);
    for (uint32 i = 0; i < keys.Length(); ++i) {
        const zadDictEntry* original = stats.Find(keys[i].c_str());
        const zadDictEntry* read = again.Find(keys[i].c_str());
        bool left = false;
        for (uint32 k = 0; k < skipped.Length(); ++k) {
            left = left || std::strcmp(skipped[k].c_str(), keys[i].c_str()) == 0;
        }
        const bool written = !original->value.IsEmpty() && !left;
        if (written != (read != nullptr) ||
            (read != nullptr && std::strcmp(read->value.c_str(), original->value.c_str()) != 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
