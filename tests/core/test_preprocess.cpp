// ctest-process: shared 2
// Preprocessing through mcpp: the argument vector, the memory streams, and whole runs over real
// packages, where every file mcpp reads must come through the package file system.
#include "core/preprocess.h"

#include "support/defsHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using defsTest::Members;
using defsTest::PackageFixture;

std::vector<std::string> Words(zadLexer* lexer)
{
    std::vector<std::string> words;
    while (lexer && lexer->ReadToken()) {
        words.push_back(lexer->GetToken());
    }
    return words;
}

// ---- the argument vector --------------------------------------------------------------------

TEST(PreprocessArguments, FixedPartThenOneDefineArgumentPerName)
{
    struct Case {
        const char* defines;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> fixed = {"mcpp.exe", "-P", "defs/a.txt", "-Y", "-e", "utf8"};
    const Case cases[] = {
        {nullptr, {"-D ZAD_WIN32"}},
        {"A B", {"-D A", "-D B", "-D ZAD_WIN32"}},
        {"ONLY", {"-D ONLY", "-D ZAD_WIN32"}},
        // Blanks alone or in runs define nothing (an empty "-D " makes mcpp crash).
        {"", {"-D ZAD_WIN32"}},
        {"  A   B ", {"-D A", "-D B", "-D ZAD_WIN32"}},
    };
    for (const Case& c : cases) {
        const int32 before = zadTaggedMemory::StaticHeap.GetMemoryCounter();
        int32 count = 0;
        char** arguments = Parser_MakePreprocessorArguments("defs/a.txt", c.defines, count);
        std::vector<std::string> expected = fixed;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        ASSERT_EQ(count, static_cast<int32>(expected.size())) << (c.defines ? c.defines : "(none)");
        for (int32 i = 0; i < count; ++i) {
            EXPECT_EQ(arguments[i], expected[static_cast<size_t>(i)]);
        }
        // Every text is a block of the "static" heap, and all of it comes back.
        EXPECT_GT(zadTaggedMemory::StaticHeap.GetMemoryCounter(), before);
        Parser_FreePreprocessorArguments(arguments, count);
        EXPECT_EQ(zadTaggedMemory::StaticHeap.GetMemoryCounter(), before);
    }
    // Asked for line markers, mcpp is not given "-P".
    int32 count = 0;
    char** arguments = Parser_MakePreprocessorArguments("defs/a.txt", nullptr, count, true);
    std::vector<std::string> got(arguments, arguments + count);
    EXPECT_EQ(got, (std::vector<std::string>{"mcpp.exe", "defs/a.txt", "-Y", "-e", "utf8", "-D ZAD_WIN32"}));
    Parser_FreePreprocessorArguments(arguments, count);
}

// ---- memory streams -------------------------------------------------------------------------

std::vector<void*> gFreed;
void RecordFree(void* base)
{
    gFreed.push_back(base);
}

TEST(PreprocessStream, SeekClampsToTheData)
{
    char data[] = "0123456789";
    mcpp_stream* s = mcpp_open_mem_stream(data, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->seek(s, -5, SEEK_SET), 0);
    EXPECT_EQ(s->seek(s, 5, SEEK_END), 10);
    EXPECT_EQ(s->seek(s, -3, SEEK_CUR), 7);
    EXPECT_EQ(s->seek(s, 4, SEEK_SET), 4);
    EXPECT_EQ(s->seek(s, 1, 7), -1);
    EXPECT_EQ(s->current - s->base, 4);
    EXPECT_EQ(s->seek(s, 0x7FFFFFFFFFFFFFFFL, SEEK_CUR), 10);
    EXPECT_EQ(s->error(s), 0);
    s->base = nullptr; // the data is on the stack: nothing to free
    EXPECT_EQ(s->close(s), 0);
}

TEST(PreprocessStream, ReadCountsWholeElementsAndMovesPartialOnes)
{
    char data[] = "abcdefghij";
    mcpp_stream* s = mcpp_open_mem_stream(data, 10);
    char out[16] = {};
    EXPECT_EQ(s->read(s, out, 4, 3), 2u);
    EXPECT_EQ(s->current, s->end);
    EXPECT_EQ(std::string(out, 10), "abcdefghij");
    s->seek(s, 0, SEEK_SET);
    EXPECT_EQ(s->read(s, out, 0, 3), 0u);
    EXPECT_EQ(s->read(s, out, 3, 0), 0u);
    EXPECT_EQ(s->read(s, out, SIZE_MAX / 2, 3), 0u); // the product overflows
    EXPECT_EQ(s->current, s->base);
    s->base = nullptr;
    s->close(s);
}

TEST(PreprocessStream, GetsDropsCarriageReturnsAndEndsWithNull)
{
    char data[] = {'a', 'b', '\r', '\n', 'c', 'd'};
    mcpp_stream* s = mcpp_open_mem_stream(data, sizeof(data));
    char line[16];
    ASSERT_NE(s->gets(line, sizeof(line), s), nullptr);
    EXPECT_STREQ(line, "ab\n");
    ASSERT_NE(s->gets(line, sizeof(line), s), nullptr);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(s->gets(line, sizeof(line), s), nullptr);
    // At most n - 1 characters a call; a carriage return does not count.
    s->seek(s, 0, SEEK_SET);
    ASSERT_NE(s->gets(line, 3, s), nullptr);
    EXPECT_STREQ(line, "ab");
    ASSERT_NE(s->gets(line, 3, s), nullptr);
    EXPECT_STREQ(line, "\n");
    s->base = nullptr;
    s->close(s);
}

TEST(PreprocessStream, WriteStopsAtTheEnd)
{
    char data[8] = {};
    mcpp_stream* s = mcpp_open_mem_stream(data, 7);
    EXPECT_EQ(s->write(s, "abcd", 2, 2), 2u);
    EXPECT_EQ(s->write(s, "wxyz", 2, 2), 1u); // three bytes left: one whole element
    EXPECT_EQ(std::string(data), "abcdwx");
    s->base = nullptr;
    s->close(s);
}

TEST(PreprocessStream, CloseHandsTheDataToTheFreeCallbackOnce)
{
    gFreed.clear();
    mcpp_setfreecallback(RecordFree);
    char data[] = "x";
    mcpp_stream* s = mcpp_open_mem_stream(data, 1);
    s->close(s);
    mcpp_stream* empty = mcpp_open_mem_stream(nullptr, 0);
    empty->close(empty);
    Parser_InstallPreprocessorCallbacks();
    ASSERT_EQ(gFreed.size(), 1u);
    EXPECT_EQ(gFreed[0], static_cast<void*>(data));
}

TEST(PreprocessStream, FileStreamsReadHostFiles)
{
    const std::string path = "/tmp/zadpp-file-" + std::to_string(getpid()) + ".txt";
    defsTest::WriteFile(path, "one\ntwo\n");
    EXPECT_EQ(mcpp_open_file_stream((path + ".missing").c_str(), "r"), nullptr);
    mcpp_stream* s = mcpp_open_file_stream(path.c_str(), "r");
    ASSERT_NE(s, nullptr);
    char line[16];
    ASSERT_NE(s->gets(line, sizeof(line), s), nullptr);
    EXPECT_STREQ(line, "one\n");
    EXPECT_EQ(s->seek(s, 0, SEEK_CUR), 4);
    EXPECT_EQ(s->error(s), 0);
    EXPECT_EQ(s->close(s), 0);
    mcpp_stream* in = mcpp_stdin_stream();
    EXPECT_EQ(in->standard, 1);
    EXPECT_EQ(in->close(in), 0);
    EXPECT_EQ(mcpp_stdin_stream(), in);
    std::remove(path.c_str());
}

// ---- what mcpp is given ---------------------------------------------------------------------

TEST(PreprocessGuard, RefusesWhatMcppMishandlesAndNamesTheLine)
{
    const std::string atLimit(32767, 'a');
    auto many = [](int count) {
        std::string text = "#ifndef X\n";
        for (int i = 0; i < count; ++i) {
            text += "#define M" + std::to_string(i) + " 1\n";
        }
        return text + "#endif\n";
    };
    std::string nested;
    for (int i = 0; i < 256; ++i) {
        nested += "f(";
    }
    struct Case {
        const char* what;
        std::string text;
        const char* refusal; // null: accepted
    } cases[] = {
        {"a line of the limit", "x\n" + atLimit + "\ny\n", nullptr},
        {"a line one byte longer", "x\ny\n" + atLimit + "b\n", "defs/t.txt, line 3: a line longer than 32767 bytes"},
        {"a long line made of spliced ones", "x\n" + atLimit.substr(0, 20000) + "\\\n" + atLimit.substr(0, 20000),
         "line 2: a line longer"},
        {"literal includes", "#include \"a.h\"\n  #  include <b/c.h>\n#include \"d.h\" // note\n", nullptr},
        {"an include by macro", "x\n\n#include __FILE__\n", "defs/t.txt, line 3: only #include"},
        {"an include by a defined name", "#define F \"a.h\"\n#include F\n", "line 2: only #include"},
        {"a comment before the name", "#/**/include/**/__FILE__\n", "line 1: only #include"},
        {"a splice inside the directive", "# inc\\\nlude __FILE__\n", "line 1: only #include"},
        {"the digraph", "%:include __FILE__\n", "only #include"},
        {"include_next", "#include_next NAME\n", "only #include"},
        {"a control character inside the directive name",
         "#in\x19"
         "clude __FILE__\n",
         "line 1: the control character 0x19"},
        {"a tab in a directive", "#\tinclude\t\"a.h\"\n", nullptr},
        {"a control character before the '#'", "x\n\x1b#include __FILE__\n", "line 2: the control character 0x1B"},
        {"a control character in a comment", "/\x1b* x */\n", "line 1: the control character 0x1B"},
        {"include as a word elsewhere", "#define include 1\ninclude x \"#include __FILE__\"\n", nullptr},
        {"a directive inside a comment", "/*\n#include __FILE__\n*/\n", nullptr},
        {"a comment over a line break before the name", "x\n#/*\n*/include __FILE__\n", "line 2: only #include"},
        {"a long comment over many lines", "/*\n" + atLimit + "\n" + atLimit + "\n*/ #include \"a.h\"\n", nullptr},
        {"nesting at the bound", nested + "\n", nullptr},
        {"nesting beyond it", "a\n" + nested + "(\n", "defs/t.txt, line 2: parentheses nested more than 256 deep"},
        {"nesting across lines", std::string(300, '\n') + nested.substr(0, 300) + "\n" + nested.substr(0, 300),
         "line 302: parentheses nested"},
        {"parentheses in strings and comments",
         "\"" + std::string(300, '(') + "\" /* " + std::string(300, '(') + " */ // " + std::string(300, '(') + "\n",
         nullptr},
        // The check reads the normalised text, which is what mcpp reads.
        {"a carriage return inside the directive name", "#inc\rlude __FILE__\n", "line 1: only #include"},
        {"carriage returns around the name", "#\rinclude\r __FILE__\r\n", "line 1: only #include"},
        {"CRLF line ends", "#include \"a.h\"\r\n#define X 1\r\nx\r\n", nullptr},
        {"a spliced CRLF line", "# inc\\\r\nlude __FILE__\r\n", "line 1: only #include"},
        {"a NUL byte", "x\ny\n#inc" + std::string(1, '\0') + "\nlude __FILE__\n", "defs/t.txt, line 3: a NUL byte"},
        {"macros at the bound", many(kMaxPreprocessorMacros), nullptr},
        {"one macro more", many(kMaxPreprocessorMacros + 1), "line 16386: too many macros"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zadStr reason;
        std::string text = c.text;
        text.resize(Parser_NormalisePreprocessorText(text.data(), text.size()));
        const bool accepted = Parser_CheckPreprocessorText("defs/t.txt", text.data(), text.size(), reason);
        if (!c.refusal) {
            EXPECT_TRUE(accepted) << reason.c_str();
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_NE(std::string(reason.c_str()).find(c.refusal), std::string::npos) << reason.c_str();
        }
    }
}

// Unnormalised text (a caller that skips the normalisation) never lets a carriage return hide a
// directive's name: it is refused as a control character.
TEST(PreprocessGuard, ACarriageReturnInADirectiveOfUnnormalisedTextIsRefused)
{
    const std::string text = "#inc\rlude __FILE__\n";
    zadStr reason;
    EXPECT_FALSE(Parser_CheckPreprocessorText("defs/t.txt", text.data(), text.size(), reason));
    EXPECT_STREQ(reason.c_str(), "defs/t.txt, line 1: the control character 0x0D");
    std::string crlf = "a\r\nb\rc\r\r\n";
    crlf.resize(Parser_NormalisePreprocessorText(crlf.data(), crlf.size()));
    EXPECT_EQ(crlf, "a\nbc\n");
}

// ---- whole runs -----------------------------------------------------------------------------

std::vector<std::string> gOpened;
mcpp_stream* RecordOpen(const char* name, const char* mode)
{
    gOpened.push_back(name);
    return Parser_OpenPreprocessorFile(name, mode);
}

class PreprocessTest : public PackageFixture {
protected:
    void SetUp() override
    {
        PackageFixture::SetUp();
        m_parser = zadParser::Alloc();
    }
    void TearDown() override
    {
        zadParser::Free(m_parser);
        Parser_InstallPreprocessorCallbacks();
        PackageFixture::TearDown();
    }
    zadParser* m_parser = nullptr;
};

// Includes resolve across packages (a header of the base package from a file of a later one),
// relative to the including file and with "..", and macros, conditionals and the defines apply.
TEST_F(PreprocessTest, IncludesMacrosAndConditionalsAcrossPackages)
{
    Mount("base.zpf", {{"defs/common.h", "#define HEALTH 100\ncommon 1\n"},
                       {"defs/shared/deep.h", "#include \"../common2.h\"\ndeep HEALTH\n"},
                       {"defs/common2.h", "#ifndef COMMON2\n#define COMMON2\nc2 ok\n#endif\n"}});
    Mount("mod.zpf", {{"defs/main.txt", "#include \"common.h\"\r\n#include \"shared/deep.h\"\n"
                                        "#include \"common2.h\"\n"
                                        "Enemy 3 { health HEALTH }\n"
                                        "#if defined(ZAD_WIN32) && defined(EXTRA)\nextra yes\n#else\nextra no\n#endif\n"
                                        "#ifdef OTHER\nother yes\n#endif\n"}});
    gOpened.clear();
    mcpp_setopencallback(RecordOpen);
    zadLexer* lexer = m_parser->OpenPreprocessed("defs/main.txt", "EXTRA OTHER");
    ASSERT_NE(lexer, nullptr);
    EXPECT_STREQ(lexer->GetFileName(), "defs/main.txt");
    EXPECT_EQ(Words(lexer), (std::vector<std::string>{"common", "1", "c2", "ok", "deep", "100", "Enemy", "3", "{",
                                                      "health", "100", "}", "extra", "yes", "other", "yes"}));
    // Every file mcpp read came through the stream layer's open callback.
    EXPECT_EQ(gOpened, (std::vector<std::string>{"defs/main.txt", "defs/common.h", "defs/shared/deep.h",
                                                 "defs/common2.h", "defs/common2.h"}));
    m_parser->Close();

    lexer = m_parser->OpenPreprocessed("defs/main.txt", nullptr);
    ASSERT_NE(lexer, nullptr);
    const std::vector<std::string> words = Words(lexer);
    EXPECT_EQ(std::vector<std::string>(words.end() - 2, words.end()), (std::vector<std::string>{"extra", "no"}));
    m_parser->Close();
    EXPECT_TRUE(m_app.log.empty()) << m_app.log;
}

// A file next to the process or under the base directory is not a package file: with
// `developer` off mcpp never gets to read it, and the missing include ends the process.
TEST_F(PreprocessTest, HostFilesAreNotReadAndAMissingIncludeIsFatal)
{
    Mount("base.zpf", {{"defs/uses.txt", "before\n#include \"host.h\"\nafter\n"}});
    defsTest::WriteFile(m_dir + "/defs/host.h", "host 1\n");
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/uses.txt", nullptr), ::testing::ExitedWithCode(3),
                "Can't open include file \"host.h\"");
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(PreprocessTest, WarningsEndTheProcessWithMcppsText)
{
    Mount("base.zpf", {{"defs/warn.txt", "#define Q 1\n#define Q 2\nq Q\n"},
                       {"defs/percent.txt", "#define P 1\n#define P %s%s%n\np\n"}});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/warn.txt", nullptr), ::testing::ExitedWithCode(3),
                "The macro is redefined");
    // mcpp's text is the message, never a format.
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/percent.txt", nullptr), ::testing::ExitedWithCode(3), "%s%s%n");
}

TEST_F(PreprocessTest, MissingOrEmptyFilesGiveNothing)
{
    Mount("base.zpf",
          {{"defs/empty.txt", ""}, {"defs/comment.txt", "/* nothing */\n#define X 1\n"}, {"defs/good.txt", "good\n"}});
    struct Case {
        const char* name;
        bool developerOn;
        const char* warning;
    };
    const Case cases[] = {
        {"defs/none.txt", false, ""},
        {"defs/none.txt", true, "mcpp_setopencallback: defs/none.txt not found\n"},
        {"defs/empty.txt", true, ""},
        {"defs/comment.txt", false, ""},
    };
    // Runs that find nothing alternate with good ones: a failed run leaves nothing behind.
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            m_app.log.clear();
            developer.Set(c.developerOn ? "1" : "0");
            EXPECT_EQ(m_parser->OpenPreprocessed(c.name, nullptr), nullptr) << c.name;
            EXPECT_EQ(m_app.log, c.warning) << c.name;
            developer.Set("0");
            zadLexer* lexer = m_parser->OpenPreprocessed("defs/good.txt", nullptr);
            ASSERT_NE(lexer, nullptr);
            EXPECT_EQ(Words(lexer), std::vector<std::string>{"good"});
            m_parser->Close();
        }
    }
    EXPECT_EQ(m_parser->OpenPreprocessed(nullptr, nullptr), nullptr);
    EXPECT_EQ(m_parser->GetLexerCount(), 0);
}

// A package member that exists but cannot be read (its compression method is unknown) is said to
// be unreadable, with the package's reason, whatever `developer` says; it is never "not found".
TEST_F(PreprocessTest, AMemberThatCannotBeReadIsNotReportedMissing)
{
    const std::string path = m_dir + "/damaged.zpf";
    defsTest::MakePackage(path, {{"defs/broken.txt", "broken 1\n"}, {"defs/good.txt", "good\n"}});
    // The method field of both headers of defs/broken.txt becomes 99.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    int patched = 0;
    for (size_t at = bytes.find("defs/broken.txt"); at != std::string::npos;
         at = bytes.find("defs/broken.txt", at + 1)) {
        if (at >= 30 && bytes.compare(at - 30, 4, "PK\x03\x04") == 0) {
            bytes[at - 30 + 8] = 99;
            ++patched;
        } else if (at >= 46 && bytes.compare(at - 46, 4, "PK\x01\x02") == 0) {
            bytes[at - 46 + 10] = 99;
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    std::ofstream(path, std::ios::binary) << bytes;
    zad::cPakFile->LoadZipFile(path.c_str(), false);
    for (const char* developerOn : {"0", "1"}) {
        SCOPED_TRACE(developerOn);
        developer.Set(developerOn);
        m_app.log.clear();
        EXPECT_EQ(m_parser->OpenPreprocessed("defs/broken.txt", nullptr), nullptr);
        EXPECT_NE(
            m_app.log.find("mcpp_setopencallback: defs/broken.txt cannot be read: defs/broken.txt in " + path + ": "),
            std::string::npos)
            << m_app.log;
        EXPECT_EQ(m_app.log.find("not found"), std::string::npos) << m_app.log;
    }
    developer.Set("0");
    zadLexer* lexer = m_parser->OpenPreprocessed("defs/good.txt", nullptr);
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(Words(lexer), std::vector<std::string>{"good"});
    m_parser->Close();
}

// Every include is read whole into a block of its own that its stream frees once; the output is
// a copy the lexer owns. Nothing is freed twice or read after it was freed (the sanitizer build
// checks that), and all the memory comes back.
TEST_F(PreprocessTest, BuffersAreOwnedOnceAndAllComeBack)
{
    Mount("base.zpf",
          {{"defs/twice.txt", "#include \"h.h\"\n#include \"h.h\"\n#include \"h.h\"\n"}, {"defs/h.h", "h\n"}});
    // A first run lets the package service set up what it keeps (its inflate buffer).
    ASSERT_NE(m_parser->OpenPreprocessed("defs/h.h", nullptr), nullptr);
    m_parser->Close();
    const int32 before = StaticBytes();
    for (int i = 0; i < 3; ++i) {
        zadLexer* lexer = m_parser->OpenPreprocessed("defs/twice.txt", nullptr);
        ASSERT_NE(lexer, nullptr);
        EXPECT_EQ(Words(lexer), (std::vector<std::string>{"h", "h", "h"}));
    }
    m_parser->CloseAll();
    EXPECT_EQ(StaticBytes(), before);
}

// An include that includes itself ends in mcpp's nesting limit: a fatal diagnostic, not a
// crash or a hang; host files opened by others meanwhile are untouched.
TEST_F(PreprocessTest, SelfIncludeIsAFatalDiagnostic)
{
    Mount("base.zpf", {{"defs/loop.txt", "x\n#include \"loop.txt\"\n"}});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/loop.txt", nullptr), ::testing::ExitedWithCode(3), "nest");
}

// mcpp runs over the longest accepted line; a longer one, an include by macro and deep
// nesting end the run with a message naming the file and line before mcpp sees them.
TEST_F(PreprocessTest, RefusedTextNeverReachesMcpp)
{
    std::string deep;
    for (int i = 0; i < 20000; ++i) {
        deep += "f(";
    }
    std::string longest; // words, since mcpp warns about identifiers that long
    while (longest.size() + 2 <= 32767) {
        longest += "b ";
    }
    longest += "b";
    ASSERT_EQ(longest.size(), 32767u);
    Mount("base.zpf", {{"defs/long.txt", "a\n" + longest + "\nc\n"},
                       {"defs/longer.txt", "a\n" + std::string(70000, 'b') + "\n"},
                       {"defs/file.txt", "x\n#include __FILE__\n"},
                       {"defs/includes.txt", "x\n#include \"file.txt\"\n"},
                       {"defs/deep.txt", "#define f(x) x\n" + deep + "\n"}});
    zadLexer* lexer = m_parser->OpenPreprocessed("defs/long.txt", nullptr);
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(Words(lexer).size(), 2u + 16384u);
    m_parser->Close();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/longer.txt", nullptr), ::testing::ExitedWithCode(3),
                "zadParser::OpenPreprocessed: Refused defs/longer.txt, line 2: a line longer than 32767 bytes");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/file.txt", nullptr), ::testing::ExitedWithCode(3),
                "Refused defs/file.txt, line 2: only #include");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/includes.txt", nullptr), ::testing::ExitedWithCode(3),
                "Refused defs/file.txt, line 2: only #include");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/deep.txt", nullptr), ::testing::ExitedWithCode(3),
                "Refused defs/deep.txt, line 2: parentheses nested more than 256 deep");
}

// ---- where a line came from -----------------------------------------------------------------

// Definition text that exercises everything mcpp does to lines: includes (from another package,
// in a folder, twice, guarded), comments of every length, #define lines, line continuations,
// macro calls over several lines, conditionals, "#line" written in the source and made by a
// macro, pragmas, CRLF line ends and long runs of blank lines.
Members LineTestFiles()
{
    return {
        {"defs/guard.h",
         "#ifndef GUARD\n#define GUARD\n// a header\n#define SPEED 5\n\n\n\n\n\n\n\nguarded 1\n#endif\n"},
        {"defs/sub/inner.h", "/* inner\n   header */\n#define INNER 7\ninner INNER\n"},
        {"defs/sub/outer.h", "#include \"inner.h\"\n\n\n\n\n\n\n\n\n\nouter 2\n#include \"../guard.h\"\n"},
        {"defs/all.txt", "/* one\n two\n three\n four\n five\n six\n seven\n eight\n nine */\n"
                         "#include \"guard.h\"\n#include \"guard.h\"\n"
                         "#define PAIR(a, b) a b\n#define LONG first \\\n  second\n"
                         "Enemy 1 { speed SPEED pair PAIR(1,\n  2) long LONG }\n"
                         "a /* x\n y */ b // tail\n"
                         "#if defined(EXTRA)\nextra\n#else\nplain\n#endif\n"
                         "#include \"sub/outer.h\"\r\n\r\n\"Wave\" { count 3 }\r\n"
                         "#pragma once_more please\n"
                         "#define H #line 1 \"made.txt\"\nH\n"
                         "#line 100 \"elsewhere.txt\"\nafter line\n"
                         "\n\n\n\n\n\n\n\n\n\n\n\nlast __LINE__\n"},
    };
}

std::string TextOf(const zadArray<char>& text)
{
    return std::string(text.Data() ? text.Data() : "", text.Length());
}

// Asking mcpp for its line markers changes nothing of the text the lexer reads: the markers are
// taken out whole, a "#line" of the source's own stays. Checked over the test files and the
// game's own definition set.
TEST_F(PreprocessTest, LineMarkersLeaveTheTextUnchanged)
{
    Members members = LineTestFiles();
    const defsTest::fs::path dir =
        defsTest::fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data" / "defs";
    std::vector<std::string> names = {"defs/all.txt", "defs/sub/outer.h", "defs/guard.h"};
    for (const auto& entry : defsTest::fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".txt") {
            std::ifstream in(entry.path(), std::ios::binary);
            members.push_back({"defs/game/" + entry.path().filename().string(),
                               std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
            names.push_back(members.back().first);
        }
    }
    ASSERT_GE(names.size(), 10u);
    Mount("base.zpf", members);
    for (const std::string& name : names) {
        for (const char* defines : {static_cast<const char*>(nullptr), "EXTRA"}) {
            SCOPED_TRACE(name + (defines ? " EXTRA" : ""));
            zadArray<char> plain;
            zadArray<char> stripped;
            zadLineMap lines;
            ASSERT_TRUE(Parser_PreprocessText(name.c_str(), defines, plain, nullptr));
            ASSERT_TRUE(Parser_PreprocessText(name.c_str(), defines, stripped, &lines));
            EXPECT_EQ(TextOf(stripped), TextOf(plain));
            EXPECT_GT(lines.GetCount(), 0);

            // The lexer over the run gives the same tokens, on the same lines, as one over the
            // text of a run without markers.
            zadLexer* mapped = m_parser->OpenPreprocessed(name.c_str(), defines);
            ASSERT_NE(mapped, nullptr);
            std::vector<std::string> got;
            mapped->m_iFlags = zadLexer::kFlagLineFeeds | zadLexer::kFlagTypelessSymbols;
            while (mapped->ReadToken()) {
                got.push_back(std::to_string(mapped->GetLine()) + ":" + mapped->GetToken());
            }
            m_parser->Close();
            const std::string text = TextOf(plain);
            char* copy = static_cast<char*>(ZAD_MALLOC(text.size() + 1, zadTaggedMemory::StaticHeap));
            std::memcpy(copy, text.c_str(), text.size() + 1);
            zadLexer* bare = m_parser->PushFile(name.c_str(), copy, static_cast<int64>(text.size()));
            std::vector<std::string> expected;
            bare->m_iFlags = zadLexer::kFlagLineFeeds | zadLexer::kFlagTypelessSymbols;
            while (bare->ReadToken()) {
                expected.push_back(std::to_string(bare->GetLine()) + ":" + bare->GetToken());
            }
            m_parser->Close();
            EXPECT_EQ(got, expected);
        }
    }
    EXPECT_TRUE(m_app.log.empty()) << m_app.log;
}

// The report of a parse error at the word "oops" of a preprocessed file.
std::string ErrorAtOops(zadParser* parser, const char* name)
{
    zadLexer* lexer = parser->OpenPreprocessed(name, nullptr);
    if (!lexer) {
        return "(no text)";
    }
    std::string report = "(no oops)";
    while (lexer->ReadToken()) {
        if (std::strcmp(lexer->GetToken(), "oops") == 0) {
            try {
                lexer->CheckTokenType(zadLexer::kTokenNumber);
            } catch (const zadException& e) {
                report = e.GetMessage();
            }
            break;
        }
    }
    parser->CloseAll();
    return report;
}

// Parse errors name the file and line the modder wrote, whatever mcpp dropped or joined above.
TEST_F(PreprocessTest, ParseErrorsNameTheSourceFileAndLine)
{
    struct Case {
        const char* what;
        const char* text;
        const char* file; // null: the case's own file
        int line;
    };
    const Case cases[] = {
        {"after a short comment", "/* one\n   two */\nEnemy 1 {\n  oops\n}\n", nullptr, 4},
        {"after a long comment", "/* 1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11 */\nEnemy 1 {\n  oops\n}\n", nullptr, 13},
        {"after an included file", "#include \"ten.h\"\nEnemy 1 {\n\n oops }\n", nullptr, 4},
        {"inside an included file", "first 1\n#include \"sub/bad.h\"\nafter 2\n", "defs/sub/bad.h", 6},
        {"two includes deep", "\n\n#include \"sub/wraps.h\"\n", "defs/sub/bad.h", 6},
        {"after nested includes", "#include \"sub/ok.h\"\n\n\n\n\n\n\n\n\n\n\n\noops\n", nullptr, 13},
        {"in a file included by a path with ..", "#include \"sub/../sub/up.h\"\n", "defs/fault.h", 12},
        {"after a #line directive", "a\n#line 40 \"named.txt\"\n\noops\n", "named.txt", 41},
        {"after #define lines", "#define A 1\n#define B 2\n\n#define C(x) x\nEnemy A { speed C(B) }\noops\n", nullptr,
         6},
        {"after a continued line", "#define LONG a \\\n  b \\\n  c\nLONG\n\noops\n", nullptr, 6},
        {"after a macro call over lines", "#define F(a, b) a b\nF(1,\n\n\n  2)\noops\n", nullptr, 6},
        {"CRLF line ends", "// c\r\n#define X 1\r\n\r\nX\r\noops\r\n", nullptr, 5},
    };
    const std::string tenLines = "// 1\n// 2\n// 3\n// 4\n// 5\n// 6\n// 7\n// 8\n// 9\n// 10\n";
    Members members = {
        {"defs/ten.h", tenLines + "#define TEN 10\nten TEN\n"},
        {"defs/fault.h", tenLines + "#define TEN 10\nten oops\n"},
        {"defs/sub/bad.h", "// header with a fault\n#define Q 1\n\n/* the\n   fault: */\n  value Q oops\n"},
        {"defs/sub/wraps.h", "#include \"bad.h\"\n"},
        {"defs/sub/ok.h", "#include \"../ten.h\"\nok 1\n"},
        {"defs/sub/up.h", "#include \"../fault.h\"\n"}};
    for (const Case& c : cases) {
        members.push_back({"defs/t" + std::to_string(&c - cases) + ".txt", c.text});
    }
    Mount("base.zpf", members);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "defs/t" + std::to_string(&c - cases) + ".txt";
        const std::string report = ErrorAtOops(m_parser, name.c_str());
        const std::string file = c.file ? c.file : name;
        EXPECT_EQ(report.substr(0, file.size() + 3), file + " : ") << report;
        EXPECT_NE(report.find("\n(line = " + std::to_string(c.line) + ","), std::string::npos) << report;
    }
    // A text that is not preprocessed keeps its own name and line.
    char* copy = static_cast<char*>(ZAD_MALLOC(16, zadTaggedMemory::StaticHeap));
    std::memcpy(copy, "\n/* x */\noops\n", 15);
    zadLexer* lexer = m_parser->PushFile("defs/raw.txt", copy, 14);
    const char* file = nullptr;
    int32 line = 0;
    lexer->GetSourcePosition(3, file, line);
    EXPECT_STREQ(file, "defs/raw.txt");
    EXPECT_EQ(line, 3);
    m_parser->CloseAll();
}

// Runs from several threads are serialised; the C library stays the C library for everyone else.
TEST_F(PreprocessTest, ConcurrentRunsAndHostFileCalls)
{
    Mount("base.zpf", {{"defs/a.txt", "#include \"b.h\"\na B\n"}, {"defs/b.h", "#define B 7\n"}});
    const std::string hostPath = m_dir + "/host.txt";
    defsTest::WriteFile(hostPath, "host line\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                zadParser* parser = zadParser::Alloc();
                zadLexer* lexer = parser->OpenPreprocessed("defs/a.txt", nullptr);
                EXPECT_EQ(Words(lexer), (std::vector<std::string>{"a", "7"}));
                zadParser::Free(parser);
                FILE* host = std::fopen(hostPath.c_str(), "r");
                ASSERT_NE(host, nullptr);
                char line[32];
                ASSERT_NE(std::fgets(line, sizeof(line), host), nullptr);
                EXPECT_STREQ(line, "host line\n");
                EXPECT_EQ(std::ftell(host), 10);
                EXPECT_EQ(std::fseek(host, 0, SEEK_SET), 0);
                EXPECT_EQ(std::ferror(host), 0);
                std::fclose(host);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace

// ---- bounds and diagnostics -----------------------------------------------------------------

std::string DoublingMacros(int count)
{
    std::string text = "#define HB0 x\n";
    for (int i = 1; i <= count; ++i) {
        text += "#define HB" + std::to_string(i) + " HB" + std::to_string(i - 1) + " HB" + std::to_string(i - 1) + "\n";
    }
    return text + "HB" + std::to_string(count) + "\n";
}

std::string ManyMacros(int first, int count, const std::string& tail)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        text += "#define M" + std::to_string(i) + " " + std::to_string(i) + "\n";
    }
    return text + tail;
}

// Hostile text ends its run in bounded time with the file's name and a reason. A caller that
// takes diagnostics gets that text and no lexer (the shader loader then falls back to the
// default program); any other caller ends the process with the same text.
TEST_F(PreprocessTest, HostileTextEndsWithTheFileAndAReason)
{
    Mount("base.zpf", {{"defs/doubling.txt", "a\n" + DoublingMacros(40)},
                       {"defs/calls.txt", "#define F(x) x x\n" + std::string(30, 'F') + "\n" +
                                              [] {
                                                  std::string calls;
                                                  for (int i = 0; i < 30; ++i) {
                                                      calls += "F(";
                                                  }
                                                  return calls + "y" + std::string(30, ')') + "\n";
                                              }()},
                       {"defs/many.txt", ManyMacros(0, 10000, "#include \"more.h\"\nx\n")},
                       {"defs/more.h", ManyMacros(10000, 10000, "")},
                       {"defs/cr.txt", "x\n#inc\rlude __FILE__\n"},
                       {"defs/nul.txt", std::string("#define A 1\n\0#include __FILE__\n", 31)},
                       {"defs/unclosed.txt", "a\n#if 0\nb\n"},
                       {"defs/onlyunclosed.txt", "#if 0\nb\n"},
                       {"defs/half.txt", "#define X(\n"},
                       {"defs/brokenchain.txt",
                        [] {
                            std::string text = DoublingMacros(30);
                            return text.replace(text.find("#define HB17"), 12, "#define >B17");
                        }()},
                       {"defs/baddefine.txt", "#define >B 1\n"}});
    struct Case {
        const char* file;
        const char* diagnostic;
    } cases[] = {
        {"defs/doubling.txt",
         "zadParser::OpenPreprocessed: Refused defs/doubling.txt, line 43: macro expansion too large"},
        {"defs/calls.txt", "Refused defs/calls.txt, line 3: macro expansion too large"},
        {"defs/many.txt", "Refused defs/more.h, line 6385: too many macros (more than 16384 in one run)"},
        {"defs/cr.txt", "Refused defs/cr.txt, line 2: only #include"},
        {"defs/nul.txt", "Refused defs/nul.txt, line 2: a NUL byte"},
        {"defs/unclosed.txt", "/defs/unclosed.txt:3: error: End of input within #if"},
        {"defs/onlyunclosed.txt", "/defs/onlyunclosed.txt:2: error: End of input within #if"},
        {"defs/half.txt", "/defs/half.txt:1: error: Missing \",\" or \")\" in parameter list"},
        // A run stopped inside a macro replacement leaves nothing of it to the next run's messages.
        {"defs/brokenchain.txt", "Refused defs/brokenchain.txt, line 32: macro expansion too large"},
        {"defs/brokenchain.txt", "Refused defs/brokenchain.txt, line 32: macro expansion too large"},
        {"defs/baddefine.txt", "/defs/baddefine.txt:1: error: Not an identifier"},
    };
    // The bound is lowered so that the runs end soon under the sanitizers; the game's own files
    // need no macro replacement buffer at all (see TheGuardAndMcppReadTheSameDirectives).
    Parser_SetPreprocessorExpansionLimit(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        zadStr diagnostics;
        EXPECT_EQ(m_parser->OpenPreprocessed(c.file, nullptr, &diagnostics), nullptr);
        EXPECT_NE(std::string(diagnostics.c_str()).find(c.diagnostic), std::string::npos) << diagnostics.c_str();
        EXPECT_EQ(m_parser->GetLexerCount(), 0);
    }
    // A good file runs after them: nothing of a stopped run is left behind.
    Mount("good.zpf", {{"defs/good.txt", "#define G 1\ngood G\n"}});
    zadLexer* lexer = m_parser->OpenPreprocessed("defs/good.txt", nullptr);
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(Words(lexer), (std::vector<std::string>{"good", "1"}));
    m_parser->Close();

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/doubling.txt", nullptr), ::testing::ExitedWithCode(3),
                "Refused defs/doubling.txt, line 43: macro expansion too large");
    EXPECT_EXIT(m_parser->OpenPreprocessed("defs/onlyunclosed.txt", nullptr), ::testing::ExitedWithCode(3),
                "onlyunclosed.txt:2: error: End of input");
    Parser_SetPreprocessorExpansionLimit(0);
}

// The guard and mcpp read the same directives: every directive mcpp reads is one the guard read
// on the same lines, and mcpp includes a file only where the guard saw an #include with its name
// written out. Over tricky texts, the hostile ones above (refused, or run to their end) and the
// game's own definitions and programs.
TEST_F(PreprocessTest, TheGuardAndMcppReadTheSameDirectives)
{
    const char* texts[] = {
        "#define A 1\n#include \"h.h\"\nA\n",
        "# /* c */ define B 2\n  #  include <h.h>\nB\n",
        "/* a\n b */ #define C 3\nC\n",
        "#def\\\nine D 4\n#in\\\r\nclude \"h.h\"\nD\n",
        "#if 0\n#include \"h.h\"\n#else\n#define E 5\n#endif\nE\n",
        "x \"#include\" y\n'#' z\n#pragma once_more\n",
        "%:define F 6\n?\?=define G 7\nF G\n",
        "#define H(x) x\nH(\n#define I 1\n)\n",
        "#\n#line 30\n#undef A\n#include \"h.h\"\n# 7 \"x.txt\"\n#include \"h.h\"\n",
        "#inc\rlude \"h.h\"\r\n#\rdefine J\r\n",
        "#define K \"h.h\"\n#ifdef L\n#include K\n#endif\n",
        ("#in \xd3"
         "1\n#/* a\n b */ZZ\n#/*\n*/include \"h.h\"\na /*\n*/ #define M 1\n"),
    };
    Members members = {{"defs/h.h", "h\n"}};
    std::vector<std::string> names;
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
        names.push_back("defs/view" + std::to_string(i) + ".txt");
        members.push_back({names.back(), texts[i]});
    }
    const defsTest::fs::path data =
        defsTest::fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data";
    for (const char* folder : {"defs", "progs"}) {
        for (const auto& entry : defsTest::fs::recursive_directory_iterator(data / folder)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                names.push_back("game/" + defsTest::fs::relative(entry.path(), data).string());
                members.push_back({names.back(), std::string((std::istreambuf_iterator<char>(in)),
                                                             std::istreambuf_iterator<char>())});
            }
        }
    }
    Mount("base.zpf", members);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        zadStr difference;
        EXPECT_TRUE(Parser_CompareDirectiveViews(name.c_str(), difference)) << difference.c_str();
    }
}
