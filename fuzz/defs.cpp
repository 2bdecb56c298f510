// The definition readers over arbitrary text held in memory: named blocks through
// zadDefManager::ParseBuffer and numbered blocks through the per-file step of Defs_LoadBlocks.
// Whatever the bytes, reading ends, never overruns, and a parse error is an exception (errors are
// taken as game-thread errors here) after which the parser has gone back to the pool.
//
// Input layout: byte 0 selects whether the text is followed by a NUL byte (bit 0) and the block
// name the numbered reader looks for (bits 1-3); the rest is the text.
#include "core/defManager.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/exception.h"
#include "targetSetup.h"

#include <cstring>

namespace {

char* Copy(const uint8_t* data, size_t size, bool terminated)
{
    // The text and, when asked for, its terminator, and not a byte more.
    char* buffer = static_cast<char*>(
        ZAD_MALLOC(size + (terminated ? 1 : 0) + (size == 0 && !terminated ? 1 : 0), zadTaggedMemory::StaticHeap));
    std::memcpy(buffer, data, size);
    if (terminated) {
        buffer[size] = '\0';
    }
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) {
        return 0;
    }
    // Stray-identifier warnings are expected.
    fuzzSetup::QuietParsing();
    static const char* const kNames[] = {"DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX", "a", "x"};
    const bool terminated = (data[0] & 1) != 0;
    const char* blockName = kNames[(data[0] >> 1) & 7];
    const uint8_t* text = data + 1;
    const size_t textSize = size - 1;

    {
        zadDefManager defs;
        try {
            defs.ParseBuffer(Copy(text, textSize, terminated), static_cast<int64>(textSize));
        } catch (const zadException&) {
        }
        if (defs.EntryCount() > textSize) {
            __builtin_trap();
        }
    }
    {
        zadDefBlockTable table;
        zadParser* parser = zadParser::Alloc();
        try {
            zadLexer* lexer =
                parser->PushFile("defs/fuzz.txt", Copy(text, textSize, terminated), static_cast<int64>(textSize));
            Defs_ReadBlocks(table, blockName, lexer, zadStr("defs/fuzz.txt"));
        } catch (const zadException&) {
        }
        zadParser::Free(parser);
        for (const auto& node : table) {
            for (uint32 i = 0; i < node.value.Length(); ++i) {
                if (!node.value[i].m_dictionary.Get()) {
                    __builtin_trap();
                }
            }
        }
    }
    if (zadParser::GetUsedCount() != 0) {
        __builtin_trap();
    }
    return 0;
}
