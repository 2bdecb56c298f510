// The sprite-sheet reader over arbitrary text: whatever the bytes, reading ends, never overruns,
// every sprite it keeps has coordinates computed from a texture with sizes, and a parse error is
// an exception (errors are taken as game-thread errors here) after which the parser has gone
// back to the pool and the sheet and its texture reference are given back cleanly.
//
// The text may name textures: "t.tga" (a 24 x 10 picture, stored 32 x 16) is in the package the
// target installs, every other name is missing and stands in with the default texture.
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/exception.h"
#include "targetSetup.h"
#include "renderer/sprite.h"
#include "renderer/texture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// One texture file, in memory.
class OneTexturePak : public zadPakFile {
public:
    OneTexturePak()
    {
        m_tga.assign(18, '\0');
        m_tga[2] = 2;
        m_tga[12] = 24;
        m_tga[14] = 10;
        m_tga[16] = 24;
        m_tga.append(24 * 10 * 3, '\x7f');
    }
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override
    {
        *outData = nullptr;
        if (path == nullptr || std::strcmp(path, "t.tga") != 0) {
            return -1;
        }
        char* block = static_cast<char*>(zadTaggedMemory::Malloc(m_tga.size() + 1, *heap, __FILE__, __LINE__));
        std::memcpy(block, m_tga.data(), m_tga.size());
        block[m_tga.size()] = '\0';
        *outData = block;
        return int64(m_tga.size());
    }
    bool FileExists(const char* path) override { return path != nullptr && std::strcmp(path, "t.tga") == 0; }

private:
    std::string m_tga;
};
OneTexturePak sPak;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) {
        return 0;
    }
    // Skipped-sprite warnings are expected.
    fuzzSetup::QuietParsing();
    zad::cPakFile = &sPak;
    static bool sDefaultReady = false;
    if (!sDefaultReady) {
        // The default texture's sizes (64 x 64) stand in for missing textures.
        Render_GetDefaultTexture()->OnRHIInit();
        sDefaultReady = true;
    }

    const int32 used = zadParser::GetUsedCount();
    {
        sprite_s sheet;
        zadParser* parser = zadParser::Alloc();
        char* text = static_cast<char*>(ZAD_MALLOC(size + 1, zadTaggedMemory::StaticHeap));
        std::memcpy(text, data, size);
        text[size] = '\0';
        try {
            zadLexer* lexer = parser->PushFile("sprites/fuzz_sprite.txt", text, int64(size));
            Sprite_ReadSheet(sheet, lexer, "sprites/fuzz_sprite.txt");
        } catch (const zadException&) {
        }
        zadParser::Free(parser);
        if (sheet.m_sprites.Length() > size) {
            __builtin_trap();
        }
        if (sheet.m_sprites.Length() != 0 && !sheet.m_texture) {
            __builtin_trap();
        }
        for (uint32 i = 0; i < sheet.m_sprites.Length(); ++i) {
            const spriteInfo_s& s = sheet.m_sprites[i];
            if (std::isnan(s.s0) || std::isnan(s.s1) || std::isnan(s.t0) || std::isnan(s.t1)) {
                __builtin_trap();
            }
        }
    }
    if (zadParser::GetUsedCount() != used) {
        __builtin_trap();
    }
    return 0;
}
