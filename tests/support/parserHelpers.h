// Helpers shared by the lexer and parser tests.
#pragma once

#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace parserTest {

inline bool AlwaysGameThread()
{
    return true;
}

// A tagged copy of text, as the package file system hands it over: followed by a NUL byte when
// terminated, otherwise exactly size bytes.
inline char* TaggedCopy(const std::string& text, bool terminated = true)
{
    const size_t blockSize = text.size() + (terminated ? 1 : 0);
    char* block = static_cast<char*>(ZAD_MALLOC(blockSize ? blockSize : 1, zadTaggedMemory::StaticHeap));
    std::memcpy(block, text.data(), text.size());
    if (terminated) {
        block[text.size()] = '\0';
    }
    return block;
}

struct Token {
    int type;
    std::string text;
    bool operator==(const Token& o) const { return type == o.type && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Token& t)
{
    return os << "{" << t.type << ", \"" << t.text << "\"}";
}

// A parser from the pool with parse errors thrown (as on the game thread), freed at the end.
class ParserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        zadParser::SetGameThreadQuery(&AlwaysGameThread);
        m_parser = zadParser::Alloc();
        ASSERT_NE(m_parser, nullptr);
    }
    void TearDown() override
    {
        zadParser::Free(m_parser);
        zadParser::SetGameThreadQuery(nullptr);
    }

    zadLexer* Push(const std::string& text, int32 flags = 0, bool terminated = true, const char* name = "test.txt")
    {
        zadLexer* lexer = m_parser->PushFile(name, TaggedCopy(text, terminated), static_cast<int64>(text.size()));
        lexer->m_iFlags = flags;
        return lexer;
    }

    // Every token ReadToken yields until it returns false.
    static std::vector<Token> ReadAll(zadLexer* lexer)
    {
        std::vector<Token> tokens;
        while (lexer->ReadToken()) {
            tokens.push_back({lexer->GetTokenType(), std::string(lexer->GetToken(), lexer->GetTokenLength())});
            if (tokens.size() > 100000) {
                ADD_FAILURE() << "lexer does not end";
                break;
            }
        }
        return tokens;
    }

    // The text of the zadException that fn throws, or a note that it threw none.
    template <typename Fn>
    static std::string ErrorOf(Fn fn)
    {
        try {
            fn();
        } catch (const zadException& e) {
            return e.GetMessage();
        }
        return "<no error>";
    }

    zadParser* m_parser = nullptr;
};

} // namespace parserTest
