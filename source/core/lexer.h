// zadLexer: turns one text into tokens on demand.
//
// A lexer reads its buffer in place: it never builds a token list, allocates nothing per token,
// and every token it reads overwrites the previous one. Lexers are created and destroyed only by
// their parser (zadParser::PushLexer / PopLexer), which also reports their errors; an error never
// returns to the lexer (see zadParser::Error).
//
// The buffer is a tagged-memory block that the lexer owns and frees when it is destroyed. The
// text is the first size bytes; a NUL byte ends it early. A buffer without a NUL after its size
// (a loose file read as it is) ends at the size: the lexer reads no byte past the end of the
// block.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "math/vector.h"

class zadParser;

// Where the lines of a preprocessed text came from. The preprocessor joins included files into
// one text and drops directive and comment lines; the map keeps, for each stretch of the text,
// the file and the first line it was read from, so that messages can name the line a modder sees
// in their editor.
class zadLineMap {
public:
    // From the text's line line on, the lines are those of fileName from sourceLine on.
    void Add(int32 line, const char* fileName, int32 sourceLine);
    // The file and line of the source that the text's line line came from. False (and nothing
    // set) before the first stretch.
    bool Find(int32 line, const char*& fileName, int32& sourceLine) const;
    int32 GetCount() const { return static_cast<int32>(m_stretches.Length()); }

private:
    struct Stretch {
        int32 m_iLine;
        int32 m_iSourceLine;
        int32 m_iFile;
    };
    zadArray<Stretch> m_stretches;
    zadArray<zadStr> m_fileNames;
};

class zadLexer {
public:
    // Token types. The numbers are part of the interface: readers compare GetTokenType() with them.
    static constexpr int32 kTokenNone = 0; // also a typeless symbol under kFlagTypelessSymbols
    static constexpr int32 kTokenNumber = 1;
    static constexpr int32 kTokenString = 2;
    static constexpr int32 kTokenPound = 3;
    static constexpr int32 kTokenColon = 4;
    static constexpr int32 kTokenSemicolon = 5;
    static constexpr int32 kTokenPeriod = 6; // never made: the period is a number character
    static constexpr int32 kTokenQuote = 7;
    static constexpr int32 kTokenDollar = 8;
    static constexpr int32 kTokenSlash = 9;
    static constexpr int32 kTokenEquals = 10;
    static constexpr int32 kTokenLeftBrace = 11;
    static constexpr int32 kTokenRightBrace = 12;
    static constexpr int32 kTokenLeftParen = 13;
    static constexpr int32 kTokenRightParen = 14;
    static constexpr int32 kTokenLeftBracket = 15;
    static constexpr int32 kTokenRightBracket = 16;
    static constexpr int32 kTokenComma = 17;
    static constexpr int32 kTokenIdentifier = 18;
    static constexpr int32 kTokenGreater = 19;
    static constexpr int32 kTokenGreaterEqual = 20;
    static constexpr int32 kTokenLess = 21;
    static constexpr int32 kTokenLessEqual = 22;
    static constexpr int32 kTokenWhitespace = 24;
    static constexpr int32 kTokenLineFeed = 25;
    static constexpr int32 kTokenEnd = 26;

    // Reading options, set and cleared directly in m_iFlags by the readers.
    static constexpr int32 kFlagTypelessSymbols = 1; // unknown symbols are type-0 tokens, not errors
    static constexpr int32 kFlagWhitespace = 2;      // runs of spaces and tabs are type-24 tokens
    static constexpr int32 kFlagQuoteAsSymbol = 4;   // a double quote is a type-7 token, no string
    static constexpr int32 kFlagLineFeeds = 8;       // line feeds outside comments are type-25 tokens

    // Size of the token text and of the string value, terminator included.
    static constexpr int32 kMaxTokenLength = 512;

    // Character classes (see zadParser's class table).
    static constexpr uint8 kClassNumber = 0;
    static constexpr uint8 kClassIdentifier = 1;
    static constexpr uint8 kClassSymbol = 2;
    static constexpr uint8 kClassQuote = 3;
    static constexpr uint8 kClassSkip = 4;
    static constexpr uint8 kClassCarriageReturn = 5;
    static constexpr uint8 kClassLineFeed = 6;
    static constexpr uint8 kClassSpace = 7;
    static constexpr uint8 kClassTab = 8;
    static constexpr uint8 kClassDelete = 9;

    zadLexer(const zadLexer&) = delete;
    zadLexer& operator=(const zadLexer&) = delete;

    // Reads the next token. True when a token was read; false at the end of the text, with type
    // 26 when a NUL byte was reached and type 0 when the position reached the size.
    bool ReadToken();
    // ReadToken; with kFlagWhitespace it repeats while the token read is a whitespace run.
    void NextToken();
    // Gives the current token back (position and column; the line does not change).
    void UnreadToken();
    // False at a NUL byte (type 26) or at the size.
    bool HasMore();
    void CheckTokenType(int type);
    void ExpectNextToken(int type);
    // The token text equals text exactly.
    bool Matches(const char* text) const;
    char ReadChar();
    void UnreadChar();
    void SkipRestOfLine();
    zadStr GetRestOfLine();
    void GetPosition(int32& line, int32& column, int64& position) const;
    void ClearToken();
    void Reset();

    // Typed reads.
    int32 GetNumber();
    uint32 GetUnsigned();
    float GetFloat();
    zadLexer& GetIdentifier();
    void GetString();
    zadStr GetEscapedString() const;
    zadVec2 GetBracedVec2();
    zadVec3 GetBracedVec3();
    zadVec4 GetBracedVec4();
    zadVec2 GetStringVec2();
    zadVec3 GetStringVec3();
    zadVec4 GetStringVec4();

    // The current token.
    const char* GetToken() const { return m_szToken; }
    int32 GetTokenType() const { return m_iTokenType; }
    int32 GetTokenLength() const { return m_iTokenLength; }
    // Text of the most recent string token.
    const char* GetStringValue() const { return m_szStringValue; }
    int32 GetLine() const { return m_iLine; }
    int32 GetColumn() const { return m_iColumn; }
    int64 GetPos() const { return m_llPosition; }
    int64 GetSize() const { return m_llSize; }
    const char* GetFileName() const { return m_szFileName; }
    zadParser* GetParser() const { return m_pParser; }
    // The file and line a modder sees for line line of this text: through the line map of a
    // preprocessed text, otherwise this text's own name and the line itself. The name stays
    // valid while the lexer lives.
    void GetSourcePosition(int32 line, const char*& fileName, int32& sourceLine) const;
    // Takes map over (null for none); the lexer deletes it.
    void SetLineMap(zadLineMap* map);

    // Reading options (kFlag...); 0 for a new lexer.
    int32 m_iFlags;

private:
    friend class zadParser;

    // Only the parser creates lexers; the lexer owns buffer from then on.
    zadLexer(zadParser* parser, const char* fileName, char* buffer, int64 size);
    ~zadLexer();

    uint8 ClassOf(char c) const { return m_pCharClasses[static_cast<uint8>(c)]; }
    // Whether the text ends at the position: a NUL byte (end of text), or the size.
    bool AtNulByte() const { return m_llPosition < m_llReadable && m_pBuffer[m_llPosition] == '\0'; }
    // Appends c to the token text; a token that would not fit is a parse error.
    void StoreChar(char c);
    void ReadNumber(char c);
    void ReadIdentifier(char c);
    void ReadSymbol(char c);
    void ReadString();
    void ReadWhitespace(char c);
    void ScanFloats(float* out, int count) const;

    char m_szToken[kMaxTokenLength];
    char m_szStringValue[kMaxTokenLength];
    char* m_pBuffer;
    int32 m_iLine;
    int32 m_iColumn;
    int64 m_llPosition;
    int64 m_llSize;
    // Bytes that may be read: the size, plus the terminator when the block holds one.
    int64 m_llReadable;
    int32 m_iTokenType;
    int32 m_iTokenLength;
    const char* m_szFileName;
    zadParser* m_pParser;
    const uint8* m_pCharClasses;
    zadLineMap* m_pLineMap;
};
