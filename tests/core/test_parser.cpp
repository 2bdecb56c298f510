// ctest-process: shared
// The parser: its pool, the lexer and file-name stacks and their limits, error reports on and off
// the game thread, and opening texts from the host file system and the package file system.
#include "support/parserHelpers.h"

#include "core/cvar.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "support/zipWriter.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using parserTest::ParserFixture;
using parserTest::TaggedCopy;
using parserTest::Token;

namespace {

// An application that keeps every warning and prints nothing.
class WarningApp : public zadPlatformApp {
public:
    void OutputDebugText(const char*) override {}
    void LogOutput(const char*) override {}
    // Formats into a fixed buffer, so one warning is kept up to 2047 characters. Warnings are
    // appended with nothing between them, which lets a test compare the whole string and so catch
    // unexpected ones as well.
    void VWarning(const char* fmt, va_list args) override
    {
        char text[2048];
        std::vsnprintf(text, sizeof(text), fmt, args);
        warnings += text;
    }
    std::string warnings;
};

// Puts a WarningApp in place of the application for the length of a scope.
class ScopedWarningApp {
public:
    // The old pointer is read before the body overwrites it. The destructor puts it back before
    // app is destroyed, so the global never points at a dead object.
    ScopedWarningApp() : m_previous(zadPlatform::cApp) { zadPlatform::cApp = &app; }
    ~ScopedWarningApp() { zadPlatform::cApp = m_previous; }
    WarningApp app;

private:
    zadPlatformApp* m_previous;
};

// A fresh directory under the host's temporary directory, removed with all its contents when the
// object goes.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of our
        // own. If it fails, the path stays empty and the expectation below records it.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/zadparser-XXXXXX";
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
        EXPECT_FALSE(m_path.empty());
    }
    ~TempDir()
    {
        // The overload with an error code reports failure without throwing a filesystem error out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Creates the parent directories first, so a nested name such as loose/defs/two.txt works on an
// empty directory. Binary mode keeps newlines as single bytes, which the size check in
// OpenFromDisk relies on.
void WriteBytes(const std::string& path, const std::string& data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A zip archive of stored (uncompressed) members.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& members)
{
    zadTest::ZipWriter zip;
    for (const auto& [name, data] : members) {
        zip.AddStored(name, data);
    }
    return zip.Bytes();
}

// Reads to the end of the text and copies each token, since the lexer moves on to the next one.
// The lexer is used up afterwards. Token types are lost: a quoted "s" comes back as a plain s.
std::vector<std::string> Words(zadLexer* lexer)
{
    std::vector<std::string> words;
    while (lexer->ReadToken()) {
        words.emplace_back(lexer->GetToken());
    }
    return words;
}

// Only differences of this counter matter. A test reads it before and after some work, and equal
// values mean that every buffer taken from the static heap in between was returned.
int32 StaticBytes()
{
    return zadTaggedMemory::StaticHeap.GetMemoryCounter();
}

using ParserTest = ParserFixture;

// Checks the class of all 256 byte values. The order of the branches matters: '-', '.', '_' and
// the double quote also lie in 33 to 126, so they must be matched before that range. What no
// branch takes keeps 4, namely the other control characters and 128 to 255.
TEST_F(ParserTest, CharacterClasses)
{
    // The counter is an int because a uint8 would wrap from 255 to 0 and the loop would never end.
    for (int c = 0; c < 256; ++c) {
        int expected = 4;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            expected = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            expected = 1;
        } else if (c == '"') {
            expected = 3;
        } else if (c >= 33 && c <= 126) {
            expected = 2;
        } else if (c == 13) {
            expected = 5;
        } else if (c == 10) {
            expected = 6;
        } else if (c == 32) {
            expected = 7;
        } else if (c == 9) {
            expected = 8;
        } else if (c == 127) {
            expected = 9;
        }
        EXPECT_EQ(m_parser->GetCharClass(static_cast<uint8>(c)), expected) << c;
    }
}

// Alloc takes a parser from the free list if there is one, otherwise the free count stays 0. Free
// always adds one to it. Starting with 3 free the count goes 2, then 3; starting with 0 it goes 0,
// then 1.
TEST_F(ParserTest, PoolCountsAndReusesParsers)
{
    const int32 used = zadParser::GetUsedCount();
    const int32 free = zadParser::GetFreeCount();
    zadParser* parser = zadParser::Alloc();
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(zadParser::GetUsedCount(), used + 1);
    EXPECT_EQ(zadParser::GetFreeCount(), free > 0 ? free - 1 : 0);
    // Leaves a file open on purpose, so that the checks after the next Alloc would notice any
    // state carried over.
    parser->PushFile("a.txt", TaggedCopy("a"), 1);
    // Free takes the pointer by reference and clears it, which the next line checks.
    zadParser::Free(parser);
    EXPECT_EQ(parser, nullptr);
    EXPECT_EQ(zadParser::GetUsedCount(), used);
    EXPECT_EQ(zadParser::GetFreeCount(), (free > 0 ? free - 1 : 0) + 1);

    // A parser taken again from the pool is constructed again: nothing is open.
    parser = zadParser::Alloc();
    EXPECT_EQ(parser->GetLexer(), nullptr);
    EXPECT_EQ(parser->GetLexerCount(), 0);
    EXPECT_EQ(parser->GetFileNameCount(), 0);
    EXPECT_EQ(parser->GetFileName(), nullptr);
    EXPECT_FALSE(parser->IsFileOpen("a.txt"));
    zadParser::Free(parser);
    // Freeing a null pointer must leave the used count alone. A variable is needed because Free
    // wants a pointer it can write to.
    zadParser* none = nullptr;
    zadParser::Free(none);
    EXPECT_EQ(zadParser::GetUsedCount(), used);
}

TEST_F(ParserTest, FreeClosesEverythingAndReleasesTheBuffers)
{
    const int32 before = StaticBytes();
    zadParser* parser = zadParser::Alloc();
    for (int i = 0; i < 3; ++i) {
        // The same name is pushed three times: a name already open is not refused. Nothing is
        // closed here, so Free alone has to release all three buffers.
        parser->PushFile("f.txt", TaggedCopy(std::string(1000, 'x')), 1000);
    }
    EXPECT_GT(StaticBytes(), before);
    zadParser::Free(parser);
    EXPECT_EQ(StaticBytes(), before);
}

TEST_F(ParserTest, StacksOpenAndCloseTogether)
{
    // On empty stacks every closing call must do nothing, and in particular must not take a count
    // below zero.
    m_parser->Close();
    m_parser->PopLexer();
    m_parser->PopFileName();
    m_parser->CloseAll();
    EXPECT_EQ(m_parser->GetLexerCount(), 0);

    zadLexer* outer = Push("outer", 0, true, "outer.txt");
    zadLexer* inner = Push("inner", 0, true, "inner.txt");
    EXPECT_EQ(m_parser->GetLexer(), inner);
    EXPECT_STREQ(m_parser->GetFileName(), "inner.txt");
    EXPECT_TRUE(m_parser->IsFileOpen("outer.txt"));
    // IsFileOpen compares the whole name and respects case, so neither other capitals nor a
    // missing extension match.
    EXPECT_FALSE(m_parser->IsFileOpen("OUTER.TXT"));
    EXPECT_FALSE(m_parser->IsFileOpen("outer"));
    EXPECT_EQ(inner->GetParser(), m_parser);
    // One Close pops both the lexer and its file name, so the outer pair becomes current again
    // together.
    m_parser->Close();
    EXPECT_EQ(m_parser->GetLexer(), outer);
    EXPECT_STREQ(m_parser->GetFileName(), "outer.txt");
    EXPECT_FALSE(m_parser->IsFileOpen("inner.txt"));
    m_parser->Close();
    EXPECT_EQ(m_parser->GetLexer(), nullptr);
    EXPECT_EQ(m_parser->GetFileName(), nullptr);
    EXPECT_EQ(m_parser->GetLexerCount(), 0);
    EXPECT_EQ(m_parser->GetFileNameCount(), 0);
}

TEST_F(ParserTest, LexerKeepsTheParsersCopyOfItsFileName)
{
    std::string name = "defs/a.txt";
    zadLexer* lexer = m_parser->PushFile(name.c_str(), TaggedCopy("x"), 1);
    // Overwrites the caller's string with a longer one. A lexer that had kept the caller's pointer
    // would now see freed or changed memory.
    name.assign(600, 'Z');
    EXPECT_STREQ(lexer->GetFileName(), "defs/a.txt");
    EXPECT_TRUE(m_parser->IsFileOpen("defs/a.txt"));
}

// Nested opens stop at 128 with a parse error; the refused buffer is released, and the
// stacks stay as they were.
TEST_F(ParserTest, NestingPastTheLimitIsAParseError)
{
    for (int i = 0; i < zadParser::kMaxLexers; ++i) {
        Push("a", 0, true, ("f" + std::to_string(i)).c_str());
    }
    // Measured after the stacks are full, so the comparison below covers just the refused buffer.
    const int32 before = StaticBytes();
    EXPECT_EQ(ErrorOf([&] { Push("b", 0, true, "extra"); }),
              "f127 : Reached max number of nested lexers (128)\n(line = 1, pos = 1)");
    EXPECT_EQ(StaticBytes(), before);
    EXPECT_EQ(m_parser->GetLexerCount(), 128);
    EXPECT_EQ(m_parser->GetFileNameCount(), 128);
    EXPECT_STREQ(m_parser->GetFileName(), "f127");
    EXPECT_FALSE(m_parser->IsFileOpen("extra"));

    // PushLexer on its own is refused the same way.
    EXPECT_EQ(ErrorOf([&] { m_parser->PushLexer("x", TaggedCopy("c"), 1); }),
              "f127 : Reached max number of nested lexers (128)\n(line = 1, pos = 1)");
    EXPECT_EQ(StaticBytes(), before);

    m_parser->Close();
    EXPECT_STREQ(m_parser->GetFileName(), "f126");
    EXPECT_EQ(m_parser->GetLexerCount(), 127);
}

// File names come from mod texts too: one that does not fit its slot, or one more name than
// there are slots, is a parse error, not a write past the slots.
TEST_F(ParserTest, FileNameLimitsAreParseErrors)
{
    Push("abc", 0, true, "test.txt");
    // The limit of 512 includes the terminating zero, so 511 characters is the longest name that
    // fits.
    const std::string longest(zadParser::kMaxFileNameLength - 1, 'n');
    Push("x", 0, true, longest.c_str());
    EXPECT_EQ(m_parser->GetFileName(), longest);
    m_parser->Close();

    const int32 before = StaticBytes();
    const std::string tooLong(zadParser::kMaxFileNameLength, 'n');
    const std::string message = ErrorOf([&] { Push("x", 0, true, tooLong.c_str()); });
    // rfind with position 0 is a test for a prefix. The end of the report is looked for
    // separately, so the test does not depend on how much of the long name is printed.
    EXPECT_EQ(message.rfind("test.txt : file name is too long (512 characters): nnnn", 0), 0u) << message;
    EXPECT_NE(message.find("\n(line = 1, pos = 1)"), std::string::npos) << message;
    EXPECT_EQ(StaticBytes(), before);
    EXPECT_EQ(m_parser->GetLexerCount(), 1);
    EXPECT_EQ(m_parser->GetFileNameCount(), 1);

    EXPECT_EQ(ErrorOf([&] { m_parser->PushFileName(tooLong.c_str()); }).rfind("test.txt : file name is too long", 0),
              0u);
    // Starts at 1 because test.txt already holds a slot: 127 more names fill all 128.
    for (int i = 1; i < zadParser::kMaxLexers; ++i) {
        m_parser->PushFileName("name");
    }
    // Only one lexer is open here, yet the message is the one about nested lexers: the name stack
    // has the same limit and reports it with the same text.
    EXPECT_EQ(ErrorOf([&] { m_parser->PushFileName("one more"); }),
              "name : Reached max number of nested lexers (128)\n(line = 1, pos = 1)");
    EXPECT_EQ(m_parser->GetFileNameCount(), 128);
    // Takes off the 127 bare names, which have no lexer of their own, so that both stacks hold one
    // entry again.
    for (int i = 1; i < zadParser::kMaxLexers; ++i) {
        m_parser->PopFileName();
    }
    EXPECT_STREQ(m_parser->GetFileName(), "test.txt");
}

TEST_F(ParserTest, ErrorWithoutAFileName)
{
    // PushLexer opens a lexer without pushing a file name. The report then says "(no file)" and
    // does not fall back on the name given to the lexer. Position 4 is the one just after the
    // three letters read.
    m_parser->PushLexer("unnamed", TaggedCopy("abc"), 3);
    zadLexer* lexer = m_parser->GetLexer();
    EXPECT_EQ(ErrorOf([&] { lexer->GetNumber(); }), "(no file) : abc is not a number\n(line = 1, pos = 4)");
    m_parser->PopLexer();
    EXPECT_EQ(m_parser->GetLexer(), nullptr);
}

// The full text would be 500 characters of name, 26 of fixed text and 511 of word, 1037 in all,
// before any line and position. The cut at 1023 therefore falls inside the word, and the position
// is lost.
TEST_F(ParserTest, ErrorReportIsCutAt1023Characters)
{
    const std::string name(500, 'f');
    const std::string word(511, 'w');
    zadLexer* lexer = Push(word, 0, true, name.c_str());
    // Makes the long word the current token, which CheckTokenType then compares and prints.
    lexer->NextToken();
    const std::string message = ErrorOf([&] { lexer->CheckTokenType(zadLexer::kTokenLeftBrace); });
    EXPECT_EQ(message.size(), 1023u);
    EXPECT_EQ(message, (name + " : Expected {, but found: " + word).substr(0, 1023));
}

TEST_F(ParserTest, ParseErrorOffTheGameThreadEndsTheProcess)
{
    // With no query set, an error ends the process even on the thread that runs the test.
    // EXPECT_EXIT runs the statement in a child process, so the test run itself survives.
    zadParser::SetGameThreadQuery(nullptr);
    zadLexer* lexer = Push("abc");
    EXPECT_EXIT(lexer->GetNumber(), ::testing::ExitedWithCode(zadPlatformApp::kFatalExitCode),
                "Error - test\\.txt : abc is not a number\n\\(line = 1, pos = 4\\)");
}

// Atomic because one thread stores the id while the query may read it from whichever thread hits
// an error.
std::atomic<std::thread::id> sGameThread;
bool IsGameThread()
{
    return std::this_thread::get_id() == sGameThread.load();
}

TEST_F(ParserTest, OnlyTheGameThreadThrows)
{
    zadParser::SetGameThreadQuery(&IsGameThread);
    std::string caught;
    std::thread game([&] {
        // Must come before the parsing, or the error would find this thread unmarked and end the
        // process instead of throwing.
        sGameThread.store(std::this_thread::get_id());
        zadParser* parser = zadParser::Alloc();
        try {
            parser->PushFile("defs/game.txt", TaggedCopy("{ 1 oops }"), 10);
            parser->GetLexer()->GetBracedVec2();
        } catch (const zadException& e) {
            caught = e.GetMessage();
        }
        // Runs after a throw too, with the file still open; Free closes it and releases the
        // buffer.
        zadParser::Free(parser);
    });
    // Joining first makes it valid to read the caught text here. Position 9 follows from the text:
    // oops fills columns 5 to 8 of "{ 1 oops }".
    game.join();
    EXPECT_EQ(caught, "defs/game.txt : oops is not a float\n(line = 1, pos = 9)");

    // The same text on this thread, whose id is not the stored one, must end the process.
    zadLexer* lexer = Push("{ 1 oops }");
    EXPECT_EXIT(lexer->GetBracedVec2(), ::testing::ExitedWithCode(zadPlatformApp::kFatalExitCode),
                "oops is not a float");
    // A default id belongs to no running thread, so nothing counts as the game thread through this
    // query any more.
    sGameThread.store(std::thread::id());
}

// Eight threads share the pool, each with a parser of its own. A tenth of the rounds fail: 160 of
// 1600. The other 1440 add 1 + 2 + 3 each, so the sum must be 8640.
TEST_F(ParserTest, ReadersOnManyThreads)
{
    const int32 used = zadParser::GetUsedCount();
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> errors{0};
    std::atomic<int> sums{0};
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<zadMutexHandle> mutexes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, since the loop changes it while the threads are running.
        threads.emplace_back([&, t] {
            mutexes[t] = zadParser::GetMutex();
            for (int r = 0; r < kRounds; ++r) {
                zadParser* parser = zadParser::Alloc();
                try {
                    // Each thread fails on a different round in ten: thread 3 fails on rounds 3,
                    // 13, 23 and so on, 20 times in 200.
                    const bool bad = (r % 10) == t % 10;
                    const std::string text = bad ? "block { 1 2 x }" : "block { 1 2 3 } \"s\"";
                    parser->PushFile("defs/t.txt", TaggedCopy(text), static_cast<int64>(text.size()));
                    zadLexer* lexer = parser->GetLexer();
                    lexer->GetIdentifier();
                    const zadVec3 v = lexer->GetBracedVec3();
                    lexer->GetString();
                    // Added only after the whole text was read. In a bad round the x makes
                    // GetBracedVec3 throw first, so that round counts as an error and adds
                    // nothing.
                    sums += static_cast<int>(v.x + v.y + v.z);
                } catch (const zadException&) {
                    ++errors;
                }
                zadParser::Free(parser);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(errors.load(), kThreads * kRounds / 10);
    EXPECT_EQ(sums.load(), 6 * (kThreads * kRounds - errors.load()));
    // Each Alloc is matched by a Free on both the good and the throwing path, so the count returns
    // to its start.
    EXPECT_EQ(zadParser::GetUsedCount(), used);
    // All threads must get the same handle, since a mutex guards shared state only if there is
    // just one.
    for (zadMutexHandle m : mutexes) {
        EXPECT_EQ(m, mutexes[0]);
        EXPECT_NE(m, nullptr);
    }
}

TEST_F(ParserTest, OpenFromDisk)
{
    TempDir dir;
    WriteBytes(dir / "text.txt", "alpha 12\n\"s\"");
    WriteBytes(dir / "empty.txt", "");
    ScopedWarningApp capture;

    zadLexer* lexer = m_parser->OpenFromDisk((dir / "text.txt").c_str());
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(lexer->GetFileName(), dir / "text.txt");
    // Five letters, a space, two digits, a newline and three characters for the quoted s make 12
    // bytes.
    EXPECT_EQ(lexer->GetSize(), 12);
    EXPECT_EQ(Words(lexer), (std::vector<std::string>{"alpha", "12", "s"}));
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenEnd);
    m_parser->Close();

    // A missing file, an empty file and a directory all give null. No lexer is left behind, and,
    // as the last check shows, no warning is logged.
    for (const std::string& path : {dir / "missing.txt", dir / "empty.txt", dir.Path()}) {
        EXPECT_EQ(m_parser->OpenFromDisk(path.c_str()), nullptr) << path;
    }
    EXPECT_EQ(m_parser->GetLexerCount(), 0);
    EXPECT_EQ(capture.app.warnings, "");
}

// Mounts one package for the whole suite. The tests share it and only read from it, while each
// test works with the parser of its own fixture.
class PackageTest : public ParserFixture {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        WriteBytes(*s_dir / "test.zpf",
                   StoredZip({{"defs/one.txt", "entity ship { health 100 }\n"}, {"defs/include.txt", "shared"}}));
        // This file exists only on disk and not in the archive, so a test that can open it has
        // proved where the text came from.
        WriteBytes(*s_dir / "loose/defs/two.txt", "loose text");
        zad::cPakFile->Init();
        zad::cPakFile->LoadZipFile((*s_dir / "test.zpf").c_str(), false);
    }
    static void TearDownTestSuite()
    {
        // The package leaves the file system with the suite: a later test lists the "defs"
        // files of what is mounted then.
        zad::cPakFile->Shutdown();
        // The directory goes after the shutdown, so the archive is not deleted while it is still
        // mounted.
        delete s_dir;
        s_dir = nullptr;
    }
    // A pointer, so that the directory is made in the suite's setup and removed in its teardown,
    // not with the program's static objects.
    static TempDir* s_dir;
};
TempDir* PackageTest::s_dir = nullptr;

TEST_F(PackageTest, OpenReadsThroughThePackageFileSystem)
{
    ScopedWarningApp capture;
    zadLexer* lexer = m_parser->Open("defs/one.txt");
    ASSERT_NE(lexer, nullptr);
    EXPECT_STREQ(lexer->GetFileName(), "defs/one.txt");
    EXPECT_EQ(Words(lexer), (std::vector<std::string>{"entity", "ship", "{", "health", "100", "}"}));
    EXPECT_EQ(lexer->GetTokenType(), zadLexer::kTokenEnd);
    m_parser->Close();

    // Names in the package are found whatever their case, unlike the names compared by IsFileOpen.
    lexer = m_parser->Open("DEFS/ONE.TXT");
    ASSERT_NE(lexer, nullptr);
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "entity");
    m_parser->Close();

    EXPECT_EQ(m_parser->Open("defs/missing.txt"), nullptr);
    // Unlike OpenFromDisk, a missing file is reported here. The exact match also shows that the
    // two successful opens logged nothing.
    EXPECT_EQ(capture.app.warnings, "zadParser::Open: defs/missing.txt not found\n");
    EXPECT_EQ(m_parser->GetLexerCount(), 0);
}

// Every open owns its buffer: the same member opened several times, nested and by two parsers
// on two threads, is closed in any order without a buffer freed twice or read after it was freed
// (the sanitizer build checks that), and all the memory comes back.
TEST_F(PackageTest, EveryOpenOwnsItsBuffer)
{
    const int32 before = StaticBytes();
    zadLexer* first = m_parser->Open("defs/include.txt");
    zadLexer* second = m_parser->Open("defs/include.txt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Opens the same member from a second parser while this thread still holds its two lexers.
    std::thread other([] {
        for (int i = 0; i < 50; ++i) {
            zadParser* parser = zadParser::Alloc();
            zadLexer* lexer = parser->Open("defs/include.txt");
            EXPECT_EQ(Words(lexer), std::vector<std::string>{"shared"});
            zadParser::Free(parser);
        }
    });
    EXPECT_EQ(Words(second), std::vector<std::string>{"shared"});
    // Closes the second lexer while the first is still unread. The first must still give its text,
    // which it could not if the two shared a buffer.
    m_parser->Close();
    EXPECT_EQ(Words(first), std::vector<std::string>{"shared"});
    // The other thread allocates from the same heap, so the counter can be compared only after it
    // has finished.
    other.join();
    m_parser->Close();
    EXPECT_EQ(StaticBytes(), before);
}

TEST_F(PackageTest, LooseFilesInDeveloperMode)
{
    // Copied into a string of its own, since setting the variable replaces the value it would
    // point to.
    const std::string base = kf_basepath.GetString();
    kf_basepath.Set((*s_dir / "loose").c_str());
    developer.Set("1");
    zadLexer* lexer = m_parser->Open("defs/two.txt");
    // The settings are put back before the assertion, because a failed ASSERT leaves the function
    // at once and later tests would run with them changed. The lexer can still be read, as its
    // text was loaded by Open.
    developer.Set("0");
    kf_basepath.Set(base.c_str());
    ASSERT_NE(lexer, nullptr);
    EXPECT_EQ(Words(lexer), (std::vector<std::string>{"loose", "text"}));
}

// The member has no directives, so its first token must come through the preprocessor unchanged. A
// null define list is accepted, and a failed open leaves the lexer already open in place, hence
// the count of 1.
TEST_F(PackageTest, PreprocessedOpen)
{
    ScopedWarningApp capture;
    zadLexer* lexer = m_parser->OpenPreprocessed("defs/one.txt", "SOME_DEFINE");
    ASSERT_NE(lexer, nullptr);
    lexer->NextToken();
    EXPECT_STREQ(lexer->GetToken(), "entity");
    EXPECT_EQ(m_parser->OpenPreprocessed("defs/missing.txt", nullptr), nullptr);
    EXPECT_EQ(m_parser->GetLexerCount(), 1);
}

} // namespace
