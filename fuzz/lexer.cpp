// The lexer over arbitrary text: whatever the bytes, reading never goes past the buffer or the
// token arrays, positions stay inside the text, every read ends, and a parse error is reported
// as an exception (errors are taken as game-thread errors here) that leaves the parser usable.
//
// Input layout: byte 0 holds the lexer flags (low four bits) and whether the text is followed by
// a NUL byte (bit 4); byte 1 seeds the choice of operations; the rest is the text.
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/exception.h"
#include "targetSetup.h"

#include <cstring>

namespace {

void Check(const zadLexer* lexer)
{
    if (lexer->GetPos() < 0 || lexer->GetPos() > lexer->GetSize() || lexer->GetLine() < 1 ||
        lexer->GetTokenLength() < 0 || lexer->GetTokenLength() >= zadLexer::kMaxTokenLength ||
        std::strlen(lexer->GetToken()) > static_cast<size_t>(lexer->GetTokenLength()) ||
        std::strlen(lexer->GetStringValue()) >= static_cast<size_t>(zadLexer::kMaxTokenLength)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 20)) {
        return 0;
    }
    fuzzSetup::ParseOnGameThread();
    const int32 flags = data[0] & 0x0f;
    const bool terminated = (data[0] & 0x10) != 0;
    uint32 choice = data[1] * 2654435761u + 1;
    const size_t textSize = size - 2;

    char* buffer = static_cast<char*>(ZAD_MALLOC(
        textSize + (terminated ? 1 : 0) + (textSize == 0 && !terminated ? 1 : 0), zadTaggedMemory::StaticHeap));
    std::memcpy(buffer, data + 2, textSize);
    if (terminated) {
        buffer[textSize] = '\0';
    }

    zadParser* parser = zadParser::Alloc();
    zadLexer* lexer = parser->PushFile("fuzz.txt", buffer, static_cast<int64>(textSize));
    lexer->m_iFlags = flags;

    // Enough steps to read every byte a few times over, then stop whatever the text is.
    const size_t steps = textSize * 3 + 64;
    for (size_t i = 0; i < steps; ++i) {
        choice = choice * 1103515245u + 12345u;
        try {
            switch ((choice >> 16) % 16) {
            case 0:
                lexer->GetNumber();
                break;
            case 1:
                lexer->GetFloat();
                break;
            case 2:
                lexer->GetString();
                break;
            case 3:
                lexer->GetBracedVec3();
                break;
            case 4:
                lexer->GetRestOfLine();
                break;
            case 5:
                lexer->SkipRestOfLine();
                break;
            case 6:
                lexer->UnreadToken();
                break;
            case 7:
                lexer->GetEscapedString();
                break;
            case 8:
                lexer->ExpectNextToken(static_cast<int>(choice >> 8) % 28);
                break;
            case 9:
                lexer->GetStringVec4();
                break;
            case 10:
                lexer->ReadChar();
                lexer->UnreadChar();
                break;
            case 11:
                lexer->GetIdentifier();
                break;
            default:
                lexer->NextToken();
                break;
            }
        } catch (const zadException& e) {
            if (std::strlen(e.GetMessage()) > static_cast<size_t>(zadException::kMaxMessageLength)) {
                __builtin_trap();
            }
        }
        Check(lexer);
        if (!lexer->HasMore()) {
            break;
        }
    }

    // Then a plain read to the end, as every reader does.
    lexer->Reset();
    lexer->m_iFlags = flags;
    size_t tokens = 0;
    for (;;) {
        try {
            if (!lexer->ReadToken()) {
                break;
            }
        } catch (const zadException&) {
            break;
        }
        Check(lexer);
        if (++tokens > textSize + 1) {
            __builtin_trap(); // every token consumes at least one byte
        }
    }
    zadParser::Free(parser);
    return 0;
}
