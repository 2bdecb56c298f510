/*
 * Scans one text buffer character by character and hands out a single current token at a time,
 * plus typed reads built on top of it. ReadToken skips comments and blanks, picks a reader from
 * the class of the first character, and that reader fills the shared token text, length and type.
 * NextToken wraps it, and the typed reads call NextToken, check the type and convert the text.
 * Reads and unreads move one shared position, so a reader that looks one character too far must
 * give it back before it returns. A mismatch goes to the parser's Error, and the code after such a
 * call relies on it not returning. A separate line map translates lines of a joined text back to
 * their source files.
 */
#include "core/lexer.h"

#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/dict.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Numbers are read in the C locale whatever the process's locale is.
locale_t CLocale()
{
    // Created on the first call and then kept, so GetFloat does not build a locale for each
    // number.
    static const locale_t sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sLocale;
}

// How CheckTokenType names an expected token type; null for types it has no words for.
const char* ExpectedWording(int type)
{
    // Types without a case, such as identifiers, give null, and CheckTokenType then falls back to
    // its general message.
    switch (type) {
    case zadLexer::kTokenNumber:
        return "a number";
    case zadLexer::kTokenString:
        return "a string";
    case zadLexer::kTokenPound:
        return "a pound sign";
    case zadLexer::kTokenColon:
        return "a colon";
    case zadLexer::kTokenSemicolon:
        return "a semicolon";
    case zadLexer::kTokenDollar:
        return "a dollarsign";
    case zadLexer::kTokenLeftBrace:
        return "{";
    case zadLexer::kTokenRightBrace:
        return "}";
    case zadLexer::kTokenLeftParen:
        return "(";
    case zadLexer::kTokenRightParen:
        return ")";
    case zadLexer::kTokenLeftBracket:
        return "[";
    case zadLexer::kTokenRightBracket:
        return "]";
    case zadLexer::kTokenComma:
        return "a comma";
    case zadLexer::kTokenGreater:
        return ">";
    case zadLexer::kTokenGreaterEqual:
        return ">=";
    case zadLexer::kTokenLess:
        return "<";
    case zadLexer::kTokenLessEqual:
        return "<=";
    default:
        return nullptr;
    }
}

// Clears one flag for the length of a scope and puts the previous flags back on every way out.
class zadScopedFlagClear {
public:
    // The whole flag word is saved before the flag is cleared, so the destructor also undoes
    // changes made to other flags inside the scope.
    zadScopedFlagClear(int32& flags, int32 flag) : m_rFlags(flags), m_iSaved(flags) { flags &= ~flag; }
    ~zadScopedFlagClear() { m_rFlags = m_iSaved; }
    zadScopedFlagClear(const zadScopedFlagClear&) = delete;
    zadScopedFlagClear& operator=(const zadScopedFlagClear&) = delete;

private:
    int32& m_rFlags;
    int32 m_iSaved;
};

} // namespace

// The parser must not be null: its class table is borrowed here, not copied, and has to outlive
// the lexer. With a null buffer both limits stay 0, so the first read reports the end of the text.
zadLexer::zadLexer(zadParser* parser, const char* fileName, char* buffer, int64 size)
    : m_iFlags(0), m_pBuffer(buffer), m_iLine(1), m_iColumn(1), m_llPosition(0), m_llSize(0), m_llReadable(0),
      m_iTokenType(kTokenNone), m_iTokenLength(0), m_szFileName(fileName), m_pParser(parser),
      m_pCharClasses(parser->m_charClasses), m_pLineMap(nullptr)
{
    std::memset(m_szToken, 0, sizeof(m_szToken));
    std::memset(m_szStringValue, 0, sizeof(m_szStringValue));
    if (!buffer) {
        return;
    }
    // The text never reaches past its block, whatever size the caller claims, and the byte after
    // the text is read only when the block holds it and it is the terminator.
    const int64 blockSize = static_cast<int64>(zadTaggedMemory::GetBlock(buffer, __FILE__, __LINE__)->m_qwSize);
    if (size < 0) {
        size = 0;
    }
    if (size > blockSize) {
        size = blockSize;
    }
    // With a 10-byte block and a claimed size of 9, a NUL in byte 9 gives size 9 and readable 10,
    // so the end is seen as a NUL byte. With size 10 both limits are 10 and the end is seen by
    // size alone.
    m_llSize = size;
    m_llReadable = (size < blockSize && buffer[size] == '\0') ? size + 1 : size;
}

zadLexer::~zadLexer()
{
    if (m_pBuffer) {
        ZAD_FREE(m_pBuffer);
        m_pBuffer = nullptr;
    }
    delete m_pLineMap;
}

void zadLexer::SetLineMap(zadLineMap* map)
{
    // Setting the map that is already held must not delete it, since the lexer would keep a
    // dangling pointer.
    if (map != m_pLineMap) {
        delete m_pLineMap;
        m_pLineMap = map;
    }
}

void zadLexer::GetSourcePosition(int32 line, const char*& fileName, int32& sourceLine) const
{
    // Lines before the first stretch are not in the map, so they fall back to the text's own name
    // and number just as when there is no map.
    if (m_pLineMap && m_pLineMap->Find(line, fileName, sourceLine)) {
        return;
    }
    fileName = m_szFileName ? m_szFileName : "";
    sourceLine = line;
}

// ---- zadLineMap -------------------------------------------------------------------------------

void zadLineMap::Add(int32 line, const char* fileName, int32 sourceLine)
{
    const char* name = fileName ? fileName : "";
    // The most recently added name is tried first, then the others, so each distinct name is
    // stored once and stretches refer to it by index. Returning from an included file to the
    // including one finds the old index again.
    int32 file = static_cast<int32>(m_fileNames.Length()) - 1;
    if (file < 0 || m_fileNames[static_cast<uint32>(file)].Differs(name)) {
        file = -1;
        for (uint32 i = 0; i < m_fileNames.Length(); ++i) {
            if (!m_fileNames[i].Differs(name)) {
                file = static_cast<int32>(i);
                break;
            }
        }
        if (file < 0) {
            m_fileNames.Push(zadStr(name));
            file = static_cast<int32>(m_fileNames.Length()) - 1;
        }
    }
    // A later stretch that starts on the same line replaces the earlier one: the earlier one
    // holds no line.
    const uint32 count = m_stretches.Length();
    // Callers must add stretches in ascending order of line. Replacing an equal start then keeps
    // the starts strictly ascending, which the binary search in Find needs.
    if (count > 0 && m_stretches[count - 1].m_iLine >= line) {
        m_stretches[count - 1] = Stretch{line, sourceLine, file};
        return;
    }
    m_stretches.Push(Stretch{line, sourceLine, file});
}

bool zadLineMap::Find(int32 line, const char*& fileName, int32& sourceLine) const
{
    // The last stretch that starts at or before line.
    uint32 low = 0;
    uint32 high = m_stretches.Length();
    while (low < high) {
        const uint32 middle = low + (high - low) / 2;
        if (m_stretches[middle].m_iLine <= line) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) {
        return false;
    }
    const Stretch& stretch = m_stretches[low - 1];
    const char* name = m_fileNames[static_cast<uint32>(stretch.m_iFile)].c_str();
    fileName = name ? name : "";
    // A #line directive may set any line number: the sum is kept within range.
    const int64 mapped = static_cast<int64>(stretch.m_iSourceLine) + (line - stretch.m_iLine);
    sourceLine = mapped > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32>(mapped);
    return true;
}

char zadLexer::ReadChar()
{
    // Column and position advance even when nothing is left and a NUL is returned. That keeps
    // every ReadChar paired with one UnreadChar, so the token readers need no special case at the
    // end of the text. The line number is left to the callers, so a line feed can be unread
    // without correcting it.
    ++m_iColumn;
    char c = '\0';
    if (m_llPosition >= 0 && m_llPosition < m_llReadable) {
        c = m_pBuffer[m_llPosition];
    }
    ++m_llPosition;
    if (ClassOf(c) == kClassDelete) {
        c = '\0';
    }
    return c;
}

void zadLexer::UnreadChar()
{
    --m_iColumn;
    if (m_llPosition > 0) {
        --m_llPosition;
    }
}

void zadLexer::StoreChar(char c)
{
    // At most 511 characters are stored. The last byte keeps the zero that ReadToken wrote, so the
    // token text is always terminated.
    if (m_iTokenLength >= kMaxTokenLength - 1) {
        m_pParser->Error("token is too long");
    }
    m_szToken[m_iTokenLength++] = c;
}

bool zadLexer::ReadToken()
{
    // Clearing the whole array is what terminates the token: the readers below store characters
    // without adding a NUL.
    std::memset(m_szToken, 0, sizeof(m_szToken));
    m_iTokenType = kTokenNone;
    m_iTokenLength = 0;

    enum { kNoComment, kLineComment, kBlockComment } comment = kNoComment;
    for (;;) {
        // Tested before the size because a readable terminator sits exactly at the size: such a
        // text ends with kTokenEnd, while one without a terminator ends with kTokenNone.
        if (AtNulByte()) {
            m_iTokenType = kTokenEnd;
            return false;
        }
        if (m_llPosition >= m_llSize) {
            return false;
        }
        const char c = ReadChar();

        if (comment == kNoComment) {
            if (c == '/') {
                // One character of lookahead separates a comment from a lone slash. It is given
                // back if no comment starts, so a line feed right after the slash is still
                // counted, and the slash itself goes on to the class switch.
                const char next = ReadChar();
                if (next == '/') {
                    comment = kLineComment;
                    continue;
                }
                if (next == '*') {
                    comment = kBlockComment;
                    continue;
                }
                UnreadChar();
            }
            switch (ClassOf(c)) {
            case kClassNumber:
                ReadNumber(c);
                return true;
            case kClassIdentifier:
                ReadIdentifier(c);
                return true;
            case kClassSymbol:
                ReadSymbol(c);
                return true;
            case kClassQuote:
                // Only the quote is consumed here; the characters after it are then read as
                // ordinary tokens.
                if (m_iFlags & kFlagQuoteAsSymbol) {
                    m_szToken[0] = c;
                    m_iTokenLength = 1;
                    m_iTokenType = kTokenQuote;
                } else {
                    ReadString();
                }
                return true;
            case kClassSpace:
            case kClassTab:
                if (m_iFlags & kFlagWhitespace) {
                    ReadWhitespace(c);
                    return true;
                }
                break;
            default:
                break;
            }
        } else if (comment == kBlockComment && c == '*') {
            const char next = ReadChar();
            if (next == '/') {
                comment = kNoComment;
                continue;
            }
            UnreadChar();
        }

        if (c == '\n') {
            // Taken before a line comment is closed, so the line feed that ends the comment yields
            // no token under kFlagLineFeeds. The line is still counted in either case.
            const bool inComment = comment != kNoComment;
            ++m_iLine;
            m_iColumn = 1;
            if (comment == kLineComment) {
                comment = kNoComment;
            }
            if (!inComment && (m_iFlags & kFlagLineFeeds)) {
                m_szToken[0] = '\n';
                m_iTokenLength = 1;
                m_iTokenType = kTokenLineFeed;
                return true;
            }
        }
    }
}

void zadLexer::ReadNumber(char c)
{
    m_iTokenType = kTokenNumber;
    StoreChar(c);
    for (;;) {
        c = ReadChar();
        if (ClassOf(c) != kClassNumber) {
            // The character that ended the number belongs to the next token.
            UnreadChar();
            return;
        }
        StoreChar(c);
    }
}

void zadLexer::ReadIdentifier(char c)
{
    m_iTokenType = kTokenIdentifier;
    StoreChar(c);
    for (;;) {
        c = ReadChar();
        const uint8 cls = ClassOf(c);
        // Digits may continue an identifier but not begin one, because ReadToken sends a leading
        // number character to ReadNumber.
        if (cls != kClassNumber && cls != kClassIdentifier) {
            UnreadChar();
            return;
        }
        StoreChar(c);
    }
}

void zadLexer::ReadWhitespace(char c)
{
    m_iTokenType = kTokenWhitespace;
    StoreChar(c);
    for (;;) {
        c = ReadChar();
        const uint8 cls = ClassOf(c);
        if (cls != kClassSpace && cls != kClassTab) {
            UnreadChar();
            return;
        }
        StoreChar(c);
    }
}

void zadLexer::ReadSymbol(char c)
{
    int32 type = kTokenNone;
    switch (c) {
    case '#':
        type = kTokenPound;
        break;
    case ':':
        type = kTokenColon;
        break;
    case ';':
        type = kTokenSemicolon;
        break;
    case '\'':
        type = kTokenQuote;
        break;
    case '$':
        type = kTokenDollar;
        break;
    case '/':
        type = kTokenSlash;
        break;
    case '=':
        type = kTokenEquals;
        break;
    case '{':
        type = kTokenLeftBrace;
        break;
    case '}':
        type = kTokenRightBrace;
        break;
    case '(':
        type = kTokenLeftParen;
        break;
    case ')':
        type = kTokenRightParen;
        break;
    case '[':
        type = kTokenLeftBracket;
        break;
    case ']':
        type = kTokenRightBracket;
        break;
    case ',':
        type = kTokenComma;
        break;
    case '>':
    case '<': {
        const bool greater = c == '>';
        m_szToken[0] = c;
        // These two symbols may take a second character, so they set the token themselves and
        // return before the shared single-character ending. For "<5" the 5 is given back and the
        // token is "<".
        if (ReadChar() == '=') {
            m_szToken[1] = '=';
            m_iTokenLength = 2;
            m_iTokenType = greater ? kTokenGreaterEqual : kTokenLessEqual;
        } else {
            UnreadChar();
            m_iTokenLength = 1;
            m_iTokenType = greater ? kTokenGreater : kTokenLess;
        }
        return;
    }
    default:
        // Under the flag the token keeps type kTokenNone, the same type as at the end of a text
        // without a terminator. The length of 1, or ReadToken's true result, tells them apart.
        if (!(m_iFlags & kFlagTypelessSymbols)) {
            m_pParser->Error("Unknown symbol: %c", c);
        }
        break;
    }
    m_szToken[0] = c;
    m_iTokenLength = 1;
    m_iTokenType = type;
}

void zadLexer::ReadString()
{
    m_iTokenType = kTokenString;
    for (;;) {
        // The text may end inside the string: the string is then never closed.
        if (AtNulByte() || m_llPosition >= m_llSize) {
            m_pParser->Error("string is not closed");
        }
        const char c = ReadChar();
        // The opening quote was consumed by ReadToken and neither quote is stored. A backslash has
        // no meaning here, so a quote after one still closes the string; escapes are decoded only
        // by GetEscapedString.
        if (c == '"') {
            break;
        }
        if (m_iTokenLength >= kMaxTokenLength - 1) {
            m_pParser->Error("string is too long");
        }
        m_szToken[m_iTokenLength++] = c;
    }
    // The copy outlives the token: later tokens that are not strings overwrite m_szToken but leave
    // this value alone.
    std::memcpy(m_szStringValue, m_szToken, static_cast<size_t>(m_iTokenLength));
    m_szStringValue[m_iTokenLength] = '\0';
}

void zadLexer::NextToken()
{
    // Stops at the end of the text too, since the type is then kTokenNone or kTokenEnd.
    do {
        ReadToken();
    } while ((m_iFlags & kFlagWhitespace) && m_iTokenType == kTokenWhitespace);
}

void zadLexer::UnreadToken()
{
    int64 back = m_iTokenLength;
    if (m_iTokenType == kTokenString) {
        // The quotes are not part of the length: "abc" has length 3 but takes 5 characters of the
        // text. The token's text, type and length stay set, so a second call without a read
        // between would step back again.
        back += 2;
    }
    if (back > m_llPosition) {
        back = m_llPosition;
    }
    m_llPosition -= back;
    m_iColumn -= static_cast<int32>(back);
}

bool zadLexer::HasMore()
{
    if (AtNulByte()) {
        m_iTokenType = kTokenEnd;
        return false;
    }
    // Blanks and comments are not skipped, so true does not promise a token: with only spaces
    // left, the next ReadToken may still return false.
    return m_llPosition < m_llSize;
}

void zadLexer::CheckTokenType(int type)
{
    if (m_iTokenType == type) {
        return;
    }
    const char* wording = ExpectedWording(type);
    if (wording) {
        m_pParser->Error("Expected %s, but found: %s (%i : %i)", wording, m_szToken, m_iTokenType, type);
    }
    m_pParser->Error("Invalid token: %s", m_szToken);
}

void zadLexer::ExpectNextToken(int type)
{
    if (type == kTokenString) {
        // Otherwise a reader that treats quotes as symbols would get a lone quote here instead of
        // the string.
        zadScopedFlagClear clear(m_iFlags, kFlagQuoteAsSymbol);
        NextToken();
    } else {
        NextToken();
    }
    CheckTokenType(type);
}

bool zadLexer::Matches(const char* text) const
{
    return text && std::strcmp(m_szToken, text) == 0;
}

void zadLexer::SkipRestOfLine()
{
    // Works on raw characters, so a quote or a comment opening on the skipped part of the line has
    // no effect on the lines after it.
    for (;;) {
        if (AtNulByte() || m_llPosition >= m_llSize) {
            break;
        }
        const char c = ReadChar();
        // A read NUL here can only be a DEL: a NUL byte ends the loop above.
        if (c == '\n' || c == '\0') {
            break;
        }
    }
    ++m_iLine;
    m_iColumn = 1;
}

zadStr zadLexer::GetRestOfLine()
{
    zadStr result;
    const int32 line = m_iLine;

    // Step over a token that was given back: its text stands at the position again.
    const int64 length = m_iTokenLength;
    if (length == 0 || (m_llPosition >= 0 && m_llPosition + length <= m_llSize &&
                        std::memcmp(m_pBuffer + m_llPosition, m_szToken, static_cast<size_t>(length)) == 0)) {
        ReadToken();
    }

    for (;;) {
        if (AtNulByte()) {
            m_iTokenType = kTokenEnd;
            break;
        }
        if (m_llPosition >= m_llSize) {
            break;
        }
        // ReadToken passes over line feeds by itself, so the end of the line shows only once a
        // token from a later line has been read; that token is given back. Tokens are joined
        // without separators: "a = 1" gives "a=1" unless kFlagWhitespace keeps the spaces as
        // tokens.
        ReadToken();
        if (m_iLine != line) {
            UnreadToken();
            break;
        }
        result += m_szToken;
    }
    return result;
}

void zadLexer::GetPosition(int32& line, int32& column, int64& position) const
{
    line = m_iLine;
    column = m_iColumn;
    position = m_llPosition;
}

void zadLexer::ClearToken()
{
    m_iTokenType = kTokenNone;
    m_iTokenLength = 0;
    std::memset(m_szToken, 0, sizeof(m_szToken));
}

void zadLexer::Reset()
{
    // Only the token and the place in the text are reset. The options, the last string value and
    // the line map stay.
    ClearToken();
    m_iLine = 1;
    m_iColumn = 1;
    m_llPosition = 0;
}

int32 zadLexer::GetNumber()
{
    NextToken();
    if (m_iTokenType != kTokenNumber) {
        m_pParser->Error("%s is not a number", m_szToken);
    }
    // The period is a number character, so "12.7" arrives as one token and the conversion stops at
    // the period, giving 12.
    return static_cast<int32>(std::strtol(m_szToken, nullptr, 10));
}

uint32 zadLexer::GetUnsigned()
{
    NextToken();
    if (m_iTokenType != kTokenNumber) {
        m_pParser->Error("%s is not a number", m_szToken);
    }
    return static_cast<uint32>(std::strtoul(m_szToken, nullptr, 10));
}

float zadLexer::GetFloat()
{
    NextToken();
    if (m_iTokenType != kTokenNumber) {
        m_pParser->Error("%s is not a float", m_szToken);
    }
    // In a locale with a decimal comma, plain strtod would stop at the period and read "0.5" as 0.
    return static_cast<float>(strtod_l(m_szToken, nullptr, CLocale()));
}

zadLexer& zadLexer::GetIdentifier()
{
    NextToken();
    if (m_iTokenType != kTokenIdentifier) {
        m_pParser->Error("%s is not a identifier", m_szToken);
    }
    // Returning the lexer lets a caller chain the read with GetToken.
    return *this;
}

void zadLexer::GetString()
{
    {
        // Limited to the read, so the caller's options are back before the type is checked. The
        // result is left in m_szStringValue for GetStringValue, GetEscapedString and ScanFloats.
        zadScopedFlagClear clear(m_iFlags, kFlagQuoteAsSymbol);
        NextToken();
    }
    if (m_iTokenType != kTokenString) {
        m_pParser->Error("Expected %s, but found: %s (%i : %i)", "a string", m_szToken, m_iTokenType, kTokenString);
    }
}

zadStr zadLexer::GetEscapedString() const
{
    zadStr result;
    for (const char* p = m_szStringValue; *p; ++p) {
        if (*p != '\\') {
            result += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case '\0':
            // A backslash at the very end is dropped.
            return result;
        case '\\':
            result += '\\';
            break;
        case 'n':
            result += '\n';
            break;
        case 'r':
            result += '\r';
            break;
        case 't':
            result += '\t';
            break;
        default:
            // An unknown escape loses only its backslash: \q becomes q.
            result += *p;
            break;
        }
    }
    return result;
}

zadVec2 zadLexer::GetBracedVec2()
{
    ExpectNextToken(kTokenLeftBrace);
    zadVec2 v;
    // Separate statements fix the order of the reads. The components stand without commas, as in {
    // 1 2 }, because GetFloat reports any token that is not a number.
    v.x = GetFloat();
    v.y = GetFloat();
    ExpectNextToken(kTokenRightBrace);
    return v;
}

zadVec3 zadLexer::GetBracedVec3()
{
    ExpectNextToken(kTokenLeftBrace);
    zadVec3 v;
    v.x = GetFloat();
    v.y = GetFloat();
    v.z = GetFloat();
    ExpectNextToken(kTokenRightBrace);
    return v;
}

zadVec4 zadLexer::GetBracedVec4()
{
    ExpectNextToken(kTokenLeftBrace);
    zadVec4 v;
    v.x = GetFloat();
    v.y = GetFloat();
    v.z = GetFloat();
    v.w = GetFloat();
    ExpectNextToken(kTokenRightBrace);
    return v;
}

// Scans up to count floats from the string value as the dictionary's vector getters do
// ("%f %f ..." in the C locale); the components the scan does not reach keep their value.
void zadLexer::ScanFloats(float* out, int count) const
{
    zadDict::ScanFloats(m_szStringValue, out, count);
}

zadVec2 zadLexer::GetStringVec2()
{
    GetString();
    float f[2] = {0.0f, 0.0f};
    ScanFloats(f, 2);
    return zadVec2(f[0], f[1]);
}

zadVec3 zadLexer::GetStringVec3()
{
    GetString();
    // The zeros are what a short string leaves behind: "1 2" gives (1, 2, 0).
    float f[3] = {0.0f, 0.0f, 0.0f};
    ScanFloats(f, 3);
    return zadVec3(f[0], f[1], f[2]);
}

zadVec4 zadLexer::GetStringVec4()
{
    GetString();
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ScanFloats(f, 4);
    return zadVec4(f[0], f[1], f[2], f[3]);
}
