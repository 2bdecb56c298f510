// The sound-shader reader over arbitrary text (after the preprocessor, as the loader hands it
// over): it ends, every error comes back as a message (never the end of the process, on any
// thread), and what it accepts is within the format's limits.
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "game/sfx/soundShader.h"
#include "targetSetup.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) {
        return 0;
    }
    static fuzzSetup::QuietApp sQuiet;
    zadPlatform::cApp = &sQuiet;
    char* buffer = static_cast<char*>(ZAD_MALLOC(size + 1, zadTaggedMemory::StaticHeap));
    if (size > 0) {
        std::memcpy(buffer, data, size);
    }
    buffer[size] = '\0';
    zadParser* parser = zadParser::Alloc();
    zadLexer* lexer = parser->PushFile("sounds/shaders/fuzz.zsnd", buffer, static_cast<int64>(size));
    zadSoundShader shader;
    shader.name = "sounds/shaders/fuzz.zsnd";
    zadStr error;
    const bool ok = SoundShader_Parse(lexer, shader, error);
    zadParser::Free(parser);
    if (ok) {
        if (shader.entries.Length() > uint32(kMaxSoundShaderEntries) || shader.type > kMaxSoundShaderType ||
            (shader.entries.Length() > 0 && shader.type < 0)) {
            __builtin_trap();
        }
    } else if (error.IsEmpty() || shader.entries.Length() != 0 || shader.type != -1) {
        __builtin_trap();
    }
    if (zadParser::GetUsedCount() != 0) {
        __builtin_trap();
    }
    return 0;
}
