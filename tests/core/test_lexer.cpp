// ctest-process: shared
// The lexer: token forms, positions, limits, typed reads and error texts.
#include "support/parserHelpers.h"

#include "framework/dict.h"

#include <clocale>
#include <functional>
#include <string>
#include <vector>

using parserTest::ParserFixture;
using parserTest::Token;

namespace {

// Symbols with no type of their own, such as + or ~, come back as type 0 under this flag. Without
// it, reading one raises "Unknown symbol", as the error tests below show.
constexpr int32 kTyped = zadLexer::kFlagTypelessSymbols;
// A run of blanks and tabs becomes one token of type 24. Only ReadToken hands it out; NextToken
// passes over it.
constexpr int32 kSpaces = zadLexer::kFlagWhitespace;
// A double quote becomes a token of type 7 and the text between two quotes is split into ordinary
// tokens, so "word" gives three tokens instead of one string.
constexpr int32 kQuote = zadLexer::kFlagQuoteAsSymbol;
// A line feed becomes a token of type 25, except where a comment swallows it: "a // c\nb\n" gives
// a, b and only the last line feed.
constexpr int32 kLines = zadLexer::kFlagLineFeeds;

struct TokenCase {
    const char* name;
    std::string text;
    int32 flags;
    std::vector<Token> tokens;
    // The type the lexer reports once the text is used up. It is 26 throughout this table because
    // the texts are pushed with a terminating NUL; a text without one ends with type 0, see
    // TextWithoutTerminatorEndsAtTheSize.
    int endType;
};

// The explicit length keeps NUL bytes inside the text. Built from the pointer alone, "ab\0cd"
// would end up as "ab" and the NUL case would no longer test anything.
std::string Bytes(const char* s, size_t n)
{
    return std::string(s, n);
}

// The table is built on the first call and the same object is returned afterwards, so an index
// handed out by the suite's instantiation still names the same row in the test body.
const std::vector<TokenCase>& TokenCases()
{
    // Numbers go on through minus signs and periods, so "1-2" is one token, but stop at a letter:
    // "0x10" gives the number 0 and the identifier x10. Some literals are split in two, as in
    // "ab\xE9" "cd", because a hex escape takes in all the hex digits that follow and would
    // swallow the c and d.
    static const std::vector<TokenCase> cases = {
        {"lone minus", "-", 0, {{1, "-"}}, 26},
        {"two periods", "..", 0, {{1, ".."}}, 26},
        {"number runs", "1-2 1.2.3 -0.5", 0, {{1, "1-2"}, {1, "1.2.3"}, {1, "-0.5"}}, 26},
        {"no hexadecimal", "0x10", 0, {{1, "0"}, {18, "x10"}}, 26},
        {"no exponent", "1e5", 0, {{1, "1"}, {18, "e5"}}, 26},
        {"identifier with number chars", "foo-bar.baz2 _x", 0, {{18, "foo-bar.baz2"}, {18, "_x"}}, 26},
        {"path", "models/ship", 0, {{18, "models"}, {9, "/"}, {18, "ship"}}, 26},
        {"line comment after identifier", "a//b", 0, {{18, "a"}}, 26},
        {"single slash", "a / b", 0, {{18, "a"}, {9, "/"}, {18, "b"}}, 26},
        {"equals then less", "=<", 0, {{10, "="}, {21, "<"}}, 26},
        {"comparisons", "<= >= > =<=", 0, {{22, "<="}, {20, ">="}, {19, ">"}, {10, "="}, {22, "<="}}, 26},
        {"symbols with types",
         "# : ; ' $ { } ( ) [ ] ,",
         0,
         {{3, "#"},
          {4, ":"},
          {5, ";"},
          {7, "'"},
          {8, "$"},
          {11, "{"},
          {12, "}"},
          {13, "("},
          {14, ")"},
          {15, "["},
          {16, "]"},
          {17, ","}},
         26},
        {"empty string", "\"\"", 0, {{2, ""}}, 26},
        {"backslash does not escape the quote", "\"ab\\\" c", 0, {{2, "ab\\"}, {18, "c"}}, 26},
        {"string between identifiers", "a\"b c\"d", 0, {{18, "a"}, {2, "b c"}, {18, "d"}}, 26},
        {"line feed inside a string", "\"1\n2\"", 0, {{2, "1\n2"}}, 26},
        {"unclosed block comment", "a /* b", 0, {{18, "a"}}, 26},
        {"block comments", "a /* x */ b /* c\n d **/ e", 0, {{18, "a"}, {18, "b"}, {18, "e"}}, 26},
        {"block opener inside line comment",
         "a // b /* c\nd */",
         kTyped,
         {{18, "a"}, {18, "d"}, {0, "*"}, {9, "/"}},
         26},
        {"slash at the end", "x/", 0, {{18, "x"}, {9, "/"}}, 26},
        {"quote as symbol", "\"word\"", kQuote, {{7, "\""}, {18, "word"}, {7, "\""}}, 26},
        {"line feed tokens", "a // c\nb\n", kLines, {{18, "a"}, {18, "b"}, {25, "\n"}}, 26},
        {"line feed in block comment", "a /*\n*/ b", kLines, {{18, "a"}, {18, "b"}}, 26},
        {"carriage return skipped", "a\r\nb", kLines, {{18, "a"}, {25, "\n"}, {18, "b"}}, 26},
        {"whitespace tokens", "a  \tb", kSpaces, {{18, "a"}, {24, "  \t"}, {18, "b"}}, 26},
        {"typeless symbols", "+!~@", kTyped, {{0, "+"}, {0, "!"}, {0, "~"}, {0, "@"}}, 26},
        {"high bytes end tokens",
         "ab\xE9"
         "cd 12\x80"
         "3",
         0,
         {{18, "ab"}, {18, "cd"}, {1, "12"}, {1, "3"}},
         26},
        {"high bytes kept in strings", "\"x\xE9\xFFy\"", 0, {{2, "x\xE9\xFFy"}}, 26},
        {"delete ends tokens",
         "ab\x7f"
         "cd\x7f"
         "1",
         0,
         {{18, "ab"}, {18, "cd"}, {1, "1"}},
         26},
        {"control bytes skipped", "\x01\x02 a \x0b\x0c b", 0, {{18, "a"}, {18, "b"}}, 26},
        {"NUL ends the text", Bytes("ab\0cd", 5), 0, {{18, "ab"}}, 26},
        {"script reader flags",
         "if (a)\n\tb = \"s\";",
         kTyped | kSpaces | kQuote | kLines,
         {{18, "if"},
          {24, " "},
          {13, "("},
          {18, "a"},
          {14, ")"},
          {25, "\n"},
          {24, "\t"},
          {18, "b"},
          {24, " "},
          {10, "="},
          {24, " "},
          {7, "\""},
          {18, "s"},
          {7, "\""},
          {5, ";"}},
         26},
        {"empty text", "", 0, {}, 26},
    };
    return cases;
}

// The parameter is an index into TokenCases(), so the generated test name holds just a number. The
// SCOPED_TRACE in the body adds the row's name to a failure.
class TokenTable : public ParserFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(TokenTable, ReadsTheExpectedTokens)
{
    const TokenCase& c = TokenCases()[GetParam()];
    SCOPED_TRACE(c.name);
    zadLexer* lexer = Push(c.text, c.flags);
    // Reading to the end has to come first: the two checks after it look at the state that the
    // failed last read leaves behind, an end type and an empty token text.
    EXPECT_EQ(ReadAll(lexer), c.tokens);
    EXPECT_EQ(lexer->GetTokenType(), c.endType);
    EXPECT_STREQ(lexer->GetToken(), "");
}

// The range is half open, from 0 to the row count less one, so a row added to the table becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(Lexer, TokenTable, ::testing::Range<size_t>(0, TokenCases().size()));

using LexerTest = ParserFixture;

TEST_F(LexerTest, NextTokenSkipsWhitespaceTokensButReadTokenReturnsThem)
{
    // With this flag ReadToken would return " \t " as a token between a and b. NextToken has to go
    // on to b in a single call.
    zadLexer* lexer = Push("a \t b", kSpaces);
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "a");
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "b");
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenIdentifier);
}

// Line and column count from 1 and the position from 0, all taken just after the last token read.
// In "ab\n  cd" seven bytes are consumed, giving position 7, and four characters of the second
// line, giving column 5.
struct PositionCase {
    std::string text;
    int tokens;
    const char* last;
    int32 line;
    int32 column;
    int64 position;
};

TEST_F(LexerTest, TracksLineColumnAndPosition)
{
    const PositionCase cases[] = {
        {"ab", 1, "ab", 1, 3, 2},
        {"ab\n  cd", 2, "cd", 2, 5, 7},
        {"/* x\ny */ z", 1, "z", 2, 7, 11},
        // A line feed inside a string does not count a line; the column keeps counting.
        {"\"a\nb\" c", 2, "c", 1, 8, 7},
        {"a\r\n\r\nb", 2, "b", 3, 2, 6},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.text);
        zadLexer* lexer = Push(c.text);
        for (int i = 0; i < c.tokens; ++i) {
            lexer->NextToken();
        }
        EXPECT_STREQ(lexer->GetToken(), c.last);
        int32 line = 0, column = 0;
        int64 position = 0;
        lexer->GetPosition(line, column, position);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(position, c.position);
        // The loop pushes a new text for each case, so the current one is closed before the next
        // Push.
        m_parser->Close();
    }
}

// 511 characters is the longest token accepted. The next test shows that 512 raises an error, so
// the two tests together fix the limit from both sides.
TEST_F(LexerTest, LongestTokensFitTheirArrays)
{
    const std::string word(511, 'w');
    const std::string number(511, '7');
    const std::string str(511, 's');
    // The 511 spaces follow the closing quote directly and so form a single whitespace token. The
    // single spaces before them are tokens too under this flag, but the NextToken calls skip
    // those.
    zadLexer* lexer = Push(word + " " + number + " \"" + str + "\"" + std::string(511, ' ') + "x", kSpaces);
    ASSERT_TRUE(lexer->ReadToken());
    EXPECT_EQ(lexer->GetTokenLength(), 511);
    EXPECT_EQ(lexer->GetToken(), word);
    lexer->NextToken();
    EXPECT_EQ(lexer->GetToken(), number);
    lexer->NextToken();
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenString);
    EXPECT_EQ(lexer->GetToken(), str);
    EXPECT_EQ(lexer->GetStringValue(), str);
    // This has to be ReadToken, since NextToken would pass over the whitespace run that is being
    // measured.
    ASSERT_TRUE(lexer->ReadToken());
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenWhitespace);
    EXPECT_EQ(lexer->GetTokenLength(), 511);
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "x");
}

struct ErrorCase {
    const char* name;
    std::string text;
    int32 flags;
    // The full message, with the line and column the lexer had reached when it gave up, not those
    // where the token began.
    std::string expected;
};

// Texts from mods may carry tokens too long for the token arrays, or a string that never closes:
// each is a parse error that names the file, line and column, and nothing is written or read
// past the arrays and the buffer.
TEST_F(LexerTest, OverlongAndUnclosedTokensAreParseErrors)
{
    // The columns follow from where reading stops. For 512 letters the error comes after the last
    // one, at column 513, and a token of 100000 letters stops at the same place. A string also has
    // its opening quote, which makes it 514. In the NUL case the text ends after three characters,
    // at column 4, and the quote behind the NUL is not reached.
    const ErrorCase cases[] = {
        {"identifier", std::string(512, 'a'), 0, "test.txt : token is too long\n(line = 1, pos = 513)"},
        {"number", "x\n" + std::string(600, '1'), 0, "test.txt : token is too long\n(line = 2, pos = 513)"},
        {"whitespace", std::string(512, ' ') + "a", kSpaces, "test.txt : token is too long\n(line = 1, pos = 513)"},
        {"huge identifier", std::string(100000, 'q'), 0, "test.txt : token is too long\n(line = 1, pos = 513)"},
        {"string", "\"" + std::string(512, 's') + "\"", 0, "test.txt : string is too long\n(line = 1, pos = 514)"},
        {"unclosed string", "\"abc", 0, "test.txt : string is not closed\n(line = 1, pos = 5)"},
        {"string closed by NUL", Bytes("\"ab\0\"", 5), 0, "test.txt : string is not closed\n(line = 1, pos = 4)"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The message must be the same whether the text ends in a NUL or simply at its size, so
        // both endings are run for each case.
        for (bool terminated : {true, false}) {
            zadLexer* lexer = Push(c.text, c.flags, terminated);
            // Reads until something is raised. If nothing were, ReadToken would return false at
            // the end, the loop would stop and ErrorOf would give "<no error>", which fails the
            // comparison.
            EXPECT_EQ(ErrorOf([&] {
                          while (lexer->ReadToken()) {
                          }
                      }),
                      c.expected);
            m_parser->Close();
        }
    }
}

TEST_F(LexerTest, ErrorTexts)
{
    // The read function runs on a fresh lexer, so it starts at the first token. The reported
    // position lies after the offending token: "abc" is reported at column 4.
    struct Case {
        std::string text;
        std::function<void(zadLexer*)> read;
        std::string expected;
    };
    // The pair in brackets is the type found, then the type wanted: (1 : 2) is a number where a
    // string was expected. In "{ 1 2 " the third component meets the end of the text, so the token
    // in the message is empty and two blanks stand side by side.
    const Case cases[] = {
        {"abc", [](zadLexer* l) { l->GetNumber(); }, "test.txt : abc is not a number\n(line = 1, pos = 4)"},
        {"abc", [](zadLexer* l) { l->GetUnsigned(); }, "test.txt : abc is not a number\n(line = 1, pos = 4)"},
        {"{", [](zadLexer* l) { l->GetFloat(); }, "test.txt : { is not a float\n(line = 1, pos = 2)"},
        {"12", [](zadLexer* l) { l->GetIdentifier(); }, "test.txt : 12 is not a identifier\n(line = 1, pos = 3)"},
        {"5", [](zadLexer* l) { l->GetString(); },
         "test.txt : Expected a string, but found: 5 (1 : 2)\n(line = 1, pos = 2)"},
        {"abc", [](zadLexer* l) { l->ExpectNextToken(zadLexer::kTokenLeftBrace); },
         "test.txt : Expected {, but found: abc (18 : 11)\n(line = 1, pos = 4)"},
        {"12", [](zadLexer* l) { l->ExpectNextToken(zadLexer::kTokenIdentifier); },
         "test.txt : Invalid token: 12\n(line = 1, pos = 3)"},
        {"x\n  +",
         [](zadLexer* l) {
             l->NextToken();
             l->NextToken();
         },
         "test.txt : Unknown symbol: +\n(line = 2, pos = 4)"},
        {"{ 1 2 ", [](zadLexer* l) { l->GetBracedVec3(); }, "test.txt :  is not a float\n(line = 1, pos = 7)"},
        {"{ 1 2 ]", [](zadLexer* l) { l->GetBracedVec2(); },
         "test.txt : Expected }, but found: ] (16 : 12)\n(line = 1, pos = 8)"},
        {"+1", [](zadLexer* l) { l->GetNumber(); }, "test.txt : Unknown symbol: +\n(line = 1, pos = 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        zadLexer* lexer = Push(c.text);
        EXPECT_EQ(ErrorOf([&] { c.read(lexer); }), c.expected);
        m_parser->Close();
    }
}

TEST_F(LexerTest, CheckTokenTypeWordings)
{
    // These types have a wording of their own in the message. Other types fall back to "Invalid
    // token", which the second loop checks.
    const std::pair<int, const char*> worded[] = {
        {1, "a number"}, {2, "a string"}, {3, "a pound sign"}, {4, "a colon"}, {5, "a semicolon"}, {8, "a dollarsign"},
        {11, "{"},       {12, "}"},       {13, "("},           {14, ")"},      {15, "["},          {16, "]"},
        {17, "a comma"}, {19, ">"},       {20, ">="},          {21, "<"},      {22, "<="},
    };
    // One token serves the whole test: CheckTokenType looks at the current token without reading
    // on, and a failed check leaves it in place, so the position stays at column 4.
    zadLexer* lexer = Push("abc");
    lexer->NextToken();
    for (const auto& entry : worded) {
        // Plain variables, because the lambda below captures the type and a structured binding
        // cannot be captured before C++20.
        const int type = entry.first;
        const char* wording = entry.second;
        EXPECT_EQ(ErrorOf([&] { lexer->CheckTokenType(type); }), std::string("test.txt : Expected ") + wording +
                                                                     ", but found: abc (18 : " + std::to_string(type) +
                                                                     ")\n(line = 1, pos = 4)");
    }
    // Type 18 is missing from both lists because it is the type of abc itself and passes, as the
    // last check shows. 99 stands for a value outside the known types.
    for (int type : {0, 6, 7, 9, 10, 23, 24, 25, 26, 99}) {
        EXPECT_EQ(ErrorOf([&] { lexer->CheckTokenType(type); }), "test.txt : Invalid token: abc\n(line = 1, pos = 4)")
            << type;
    }
    EXPECT_EQ(ErrorOf([&] { lexer->CheckTokenType(zadLexer::kTokenIdentifier); }), "<no error>");
}

TEST_F(LexerTest, TypedReads)
{
    // Conversion uses the leading part of a token that makes sense as a number: a lone "-" reads
    // as 0, "1-2" as 1 and "1.2.3" as 1.2. "1e5" is already two tokens, so the float read gives 1
    // and leaves e5 for the identifier read after it.
    zadLexer* lexer = Push("42 - 1-2 4000000000 1.2.3 -0.5 .5 1e5 name");
    EXPECT_EQ(lexer->GetNumber(), 42);
    EXPECT_EQ(lexer->GetNumber(), 0);
    EXPECT_EQ(lexer->GetNumber(), 1);
    // 4000000000 is above the largest int32, 2147483647, so this value needs the unsigned read.
    EXPECT_EQ(lexer->GetUnsigned(), 4000000000u);
    EXPECT_EQ(lexer->GetFloat(), 1.2f);
    EXPECT_EQ(lexer->GetFloat(), -0.5f);
    EXPECT_EQ(lexer->GetFloat(), 0.5f);
    EXPECT_EQ(lexer->GetFloat(), 1.0f);
    EXPECT_STREQ(lexer->GetIdentifier().GetToken(), "e5");
    // GetIdentifier reads the next token and returns the lexer itself, which is why GetToken can
    // be chained to it above. This call also moves on from e5 to name.
    EXPECT_EQ(&lexer->GetIdentifier(), lexer);
    EXPECT_STREQ(lexer->GetToken(), "name");
}

TEST_F(LexerTest, BracedAndStringVectors)
{
    // Braced vectors are read token by token and need their closing brace; string vectors take one
    // string token and split it themselves. There, components that are missing or cannot be read
    // are 0: "1 2" read as three gives 1 2 0, and "7 x 8" stops at the x and gives 7 0 0.
    zadLexer* lexer = Push("{1 2} { 1 2.5 -3 } {1 2 3 4} \"1 2\" \"0.5 -1\t2 3\" \"abc\" \"7 x 8\"");
    const zadVec2 v2 = lexer->GetBracedVec2();
    EXPECT_EQ(v2.x, 1.0f);
    EXPECT_EQ(v2.y, 2.0f);
    const zadVec3 v3 = lexer->GetBracedVec3();
    EXPECT_EQ(v3.x, 1.0f);
    EXPECT_EQ(v3.y, 2.5f);
    EXPECT_EQ(v3.z, -3.0f);
    const zadVec4 v4 = lexer->GetBracedVec4();
    EXPECT_EQ(v4.w, 4.0f);
    const zadVec3 s3 = lexer->GetStringVec3();
    EXPECT_EQ(s3.x, 1.0f);
    EXPECT_EQ(s3.y, 2.0f);
    EXPECT_EQ(s3.z, 0.0f);
    const zadVec4 s4 = lexer->GetStringVec4();
    EXPECT_EQ(s4.x, 0.5f);
    EXPECT_EQ(s4.y, -1.0f);
    EXPECT_EQ(s4.z, 2.0f);
    EXPECT_EQ(s4.w, 3.0f);
    const zadVec2 s2 = lexer->GetStringVec2();
    EXPECT_EQ(s2.x, 0.0f);
    EXPECT_EQ(s2.y, 0.0f);
    const zadVec3 partial = lexer->GetStringVec3();
    EXPECT_EQ(partial.x, 7.0f);
    EXPECT_EQ(partial.y, 0.0f);
    EXPECT_EQ(partial.z, 0.0f);
}

// A vector in a string reads the same through the lexer as through the dictionary: sscanf's
// "%f %f %f" (which takes "1e" as 1 and goes on at the blank).
TEST_F(LexerTest, StringVectorsReadLikeTheDictionary)
{
    // Inside a string the number rules differ from those for tokens. "0x10" is 16 here, while
    // unquoted it splits into 0 and x10, and "-1.5e2" is -150, while an unquoted number has no
    // exponent.
    struct Case {
        const char* text;
        float x, y, z;
    } cases[] = {
        {"1e 7 8", 1, 7, 8},    {"1 2 3", 1, 2, 3}, {" -1.5e2\t.5 4x", -150, 0.5f, 4},
        {"0x10 1 2", 16, 1, 2}, {"7 x 8", 7, 0, 0}, {"abc", 0, 0, 0},
        {"1.5", 1.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zadLexer* lexer = Push((std::string("\"") + c.text + "\"").c_str());
        const zadVec3 fromLexer = lexer->GetStringVec3();
        zadDict dict;
        dict.Add(zadStr("v"), zadStr(c.text));
        zadVec3 fromDict;
        // The result is true even for "abc", which yields 0 0 0, so it does not tell whether the
        // text held any numbers.
        EXPECT_TRUE(dict.GetVector("v", fromDict));
        EXPECT_EQ(fromLexer.x, c.x);
        EXPECT_EQ(fromLexer.y, c.y);
        EXPECT_EQ(fromLexer.z, c.z);
        EXPECT_EQ(fromDict.x, fromLexer.x);
        EXPECT_EQ(fromDict.y, fromLexer.y);
        EXPECT_EQ(fromDict.z, fromLexer.z);
    }
}

TEST_F(LexerTest, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because a later setlocale call may overwrite the string that the query
    // returned.
    const std::string saved = previous ? previous : "C";
    // Both locales write a decimal comma, and the second is tried only if the first is not
    // installed. Under either, a conversion that followed the locale would stop at the period and
    // read 2.5 as 2.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    zadLexer* lexer = Push("2.5 \"1.5 0.25\"");
    const float f = lexer->GetFloat();
    const zadVec2 v = lexer->GetStringVec2();
    // The locale belongs to the whole process, so it is put back right after the reads and before
    // anything is checked or printed.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 0.25f);
}

TEST_F(LexerTest, StringReadsClearTheQuoteFlagOnlyForTheirRead)
{
    // With the quote flag set, a plain read would return the opening quote as a token of its own.
    // GetString and ExpectNextToken for a string must turn the flag off for their read and then
    // restore it, which the m_iFlags checks confirm.
    zadLexer* lexer = Push("\"hi\" \"there\" \"x\"", kQuote);
    lexer->GetString();
    EXPECT_STREQ(lexer->GetToken(), "hi");
    EXPECT_STREQ(lexer->GetStringValue(), "hi");
    EXPECT_EQ(lexer->m_iFlags, kQuote);
    lexer->ExpectNextToken(zadLexer::kTokenString);
    EXPECT_STREQ(lexer->GetStringValue(), "there");
    EXPECT_EQ(lexer->m_iFlags, kQuote);
    // A plain read leaves the flag alone, so the third string starts with a quote token instead of
    // being read whole.
    lexer->NextToken();
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenQuote);
    // The string value survives the tokens that follow until the next string.
    EXPECT_STREQ(lexer->GetStringValue(), "there");
}

TEST_F(LexerTest, EscapedStrings)
{
    // An escape with no special meaning gives the character itself, so \q becomes q. A backslash
    // does not protect the closing quote: the text "x\" is a complete string holding x and a
    // backslash, and that last backslash, with nothing after it, is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"\"a\\qb\"", "aqb"}, {"\"a\\\\\"", "a\\"},   {"\"\\n\\r\\t.\"", "\n\r\t."},
        {"\"x\\\"", "x"},     {"\"plain\"", "plain"},
    };
    for (const auto& [text, expected] : cases) {
        zadLexer* lexer = Push(text);
        lexer->GetString();
        EXPECT_EQ(std::string(lexer->GetEscapedString().c_str()), expected) << text;
        m_parser->Close();
    }
}

TEST_F(LexerTest, UnreadTokenReadsTheSameTokenAgain)
{
    zadLexer* lexer = Push("abc \"x y\" def");
    lexer->NextToken();
    // The string is the harder case: its token text has 3 characters but it takes 5 bytes with its
    // quotes, from 4 to 9. Going back by the text length alone would land at 6, inside the string.
    for (const char* expected : {"x y", "def"}) {
        lexer->NextToken();
        int32 line, column;
        int64 position;
        lexer->GetPosition(line, column, position);
        lexer->UnreadToken();
        lexer->NextToken();
        EXPECT_STREQ(lexer->GetToken(), expected);
        int32 line2, column2;
        int64 position2;
        lexer->GetPosition(line2, column2, position2);
        EXPECT_EQ(column2, column);
        EXPECT_EQ(position2, position);
    }
    // Giving back with no token read does not move.
    m_parser->Close();
    lexer = Push("q");
    lexer->UnreadToken();
    EXPECT_EQ(lexer->GetPos(), 0);
    EXPECT_EQ(lexer->GetColumn(), 1);
}

TEST_F(LexerTest, GetRestOfLine)
{
    struct Case {
        std::string text;
        int32 flags;
        int reads;   // tokens read before
        bool unread; // the last one given back
        const char* rest;
        const char* next; // the token after
    };
    // The rest is put together from tokens, so blanks vanish unless they are tokens themselves:
    // "my material" becomes "mymaterial", while kSpaces keeps "  a b". Strings lose their quotes.
    // A name that was given back is left out of the rest, whereas a string given back is part of
    // it, as in "s tu".
    const Case cases[] = {
        {"name my material\nnext", 0, 1, false, "mymaterial", "next"},
        {"name my material\nnext", 0, 1, true, "mymaterial", "next"},
        {"key  a b\nnext", kSpaces, 1, false, "  a b", "next"},
        {"k \"s t\" u\nv", 0, 2, true, "s tu", "v"},
        {"k a b", 0, 1, false, "ab", ""},
        // An empty token text always matches, so the first token is dropped.
        {"a b c\nd", 0, 0, false, "bc", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zadLexer* lexer = Push(c.text, c.flags);
        for (int i = 0; i < c.reads; ++i) {
            lexer->NextToken();
        }
        if (c.unread) {
            lexer->UnreadToken();
        }
        EXPECT_STREQ(lexer->GetRestOfLine().c_str(), c.rest);
        // The line feed is consumed with the rest, so the next read starts on the following line.
        // Where the text has no further line it gives an empty token.
        lexer->NextToken();
        EXPECT_STREQ(lexer->GetToken(), c.next);
        m_parser->Close();
    }
}

TEST_F(LexerTest, SkipRestOfLine)
{
    // The literal is split after the DEL because the f that follows is a hex digit and would
    // become part of the escape.
    zadLexer* lexer = Push("a b c\nd e\x7f"
                           "f\ng");
    lexer->NextToken();
    lexer->SkipRestOfLine();
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "d");
    EXPECT_EQ(lexer->GetLine(), 2);
    // A DEL also ends the skip.
    lexer->SkipRestOfLine();
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "f");
    m_parser->Close();

    lexer = Push("a b");
    lexer->NextToken();
    lexer->SkipRestOfLine();
    EXPECT_EQ(lexer->GetPos(), 3);
    // The line count goes up even though the text ends without a line feed.
    EXPECT_EQ(lexer->GetLine(), 2);
    EXPECT_FALSE(lexer->HasMore());
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenEnd);
}

TEST_F(LexerTest, CharactersTokensAndReset)
{
    zadLexer* lexer = Push("\x7fxY");
    EXPECT_TRUE(lexer->HasMore());
    // A DEL comes back as a NUL character but still uses up its byte, so two reads bring the
    // position to 2. A NUL from ReadChar is therefore not proof that the text has ended.
    EXPECT_EQ(lexer->ReadChar(), '\0');
    EXPECT_EQ(lexer->ReadChar(), 'x');
    EXPECT_EQ(lexer->GetPos(), 2);
    EXPECT_EQ(lexer->GetColumn(), 3);
    lexer->UnreadChar();
    EXPECT_EQ(lexer->GetPos(), 1);
    // Starts at position 1, where UnreadChar left the lexer, so the token is the whole of xY and
    // not just Y.
    lexer->NextToken();
    EXPECT_TRUE(lexer->Matches("xY"));
    EXPECT_FALSE(lexer->Matches("xy"));
    EXPECT_FALSE(lexer->HasMore());
    lexer->ClearToken();
    EXPECT_EQ(lexer->GetTokenType(), 0);
    EXPECT_EQ(lexer->GetTokenLength(), 0);
    EXPECT_STREQ(lexer->GetToken(), "");
    // Puts the position, line and column back to the start. The next read meets the DEL again,
    // skips it and returns the same token.
    lexer->Reset();
    EXPECT_EQ(lexer->GetPos(), 0);
    EXPECT_EQ(lexer->GetLine(), 1);
    EXPECT_EQ(lexer->GetColumn(), 1);
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "xY");
}

// A loose file arrives without a NUL after its text: the text ends at the size, ReadToken
// returns false with type 0 there, and no byte past the block is read (the sanitizer build
// checks that).
TEST_F(LexerTest, TextWithoutTerminatorEndsAtTheSize)
{
    zadLexer* lexer = Push("abc 12 x/", 0, false);
    const std::vector<Token> expected = {{18, "abc"}, {1, "12"}, {18, "x"}, {9, "/"}};
    EXPECT_EQ(ReadAll(lexer), expected);
    // Type 0, not 26, marks the end of a text without a terminator, and HasMore does not change
    // it.
    EXPECT_EQ(lexer->GetTokenType(), 0);
    EXPECT_FALSE(lexer->HasMore());
    EXPECT_EQ(lexer->GetTokenType(), 0);
    lexer->SkipRestOfLine();
    EXPECT_EQ(lexer->GetPos(), 9);
    lexer->Reset();
    // The missing abc is the first-token rule from the GetRestOfLine test: at the end of the text
    // the token is empty, and Reset does not bring an earlier one back.
    EXPECT_STREQ(lexer->GetRestOfLine().c_str(), "12x/");
    m_parser->Close();

    // These texts stop where the lexer would want another character: the next digit, the = of <=,
    // the second character of a comment opener, or the end of a comment. The lookahead must stop
    // at the size.
    for (const char* text : {"1", "<", "/", "a /* never closed", "a // to the end", "x\x7f"}) {
        lexer = Push(text, 0, false);
        ReadAll(lexer);
        EXPECT_EQ(lexer->GetTokenType(), 0) << text;
        EXPECT_LE(lexer->GetPos(), lexer->GetSize()) << text;
        m_parser->Close();
    }
}

TEST_F(LexerTest, SizeBeyondTheBlockIsClampedToIt)
{
    char* block = parserTest::TaggedCopy("ab cd", false);
    // The claimed size is 1048576 bytes for a block of 5 with no NUL at its end, so only the clamp
    // to the block's own size can stop the reads in time.
    zadLexer* lexer = m_parser->PushFile("big.txt", block, 1 << 20);
    EXPECT_EQ(lexer->GetSize(), 5);
    const std::vector<Token> expected = {{18, "ab"}, {18, "cd"}};
    EXPECT_EQ(ReadAll(lexer), expected);
}

} // namespace
