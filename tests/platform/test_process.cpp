// ctest-process: shared
// The process service: children started from an argument vector, their output printed as it
// comes, the call back once the child has ended; the process list and id from /proc.
#include "platform/process.h"

#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// One recorded PrintColor call. The time stamp lets a test measure the gap between two lines, and
// so tell output that was passed on at once from output held back until the child ended.
struct PrintedLine {
    uint8 rgba[4];
    std::string text;
    Clock::time_point when;
};

// Records coloured prints and warnings instead of writing them out.
class RecordingApp : public zadPlatformApp {
public:
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        // vsnprintf cuts a longer message to 4095 characters and its NUL, so an overlong print is
        // recorded shortened rather than overrunning the buffer.
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        // RunChild makes the call on another thread, so recording and reading go through this
        // mutex. The text is formatted before the lock is taken to keep the locked part short.
        std::lock_guard<std::mutex> lock(mutex);
        PrintedLine line;
        std::memcpy(line.rgba, rgba, 4);
        line.text = buffer;
        line.when = Clock::now();
        lines.push_back(line);
    }
    void VWarning(const char* fmt, va_list args) override
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(buffer);
    }
    // Copies the texts out under the lock, so the caller compares a snapshot that a later print
    // cannot change.
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const PrintedLine& l : lines) {
            out.push_back(l.text);
        }
        return out;
    }

    std::mutex mutex;
    std::vector<PrintedLine> lines;
    std::vector<std::string> warnings;
};

// Runs the call on a thread of its own so that a hang shows as a failure instead of a stuck
// suite; the raw bytes the child writes to standard output are captured in a file.
struct ChildRun {
    bool started = false;
    bool finished = false;
    std::string stdoutBytes;
    double seconds = 0;
};

// Points descriptor 1 at a temporary file, starts the call on a detached thread and waits up to
// limit for its answer. On a timeout finished and started both stay false and the thread runs on,
// so a test must check finished before it reads anything else. Since descriptor 1 belongs to the
// whole process, whatever else writes to it meanwhile also lands in stdoutBytes.
ChildRun RunChild(const std::string& commandLine, std::chrono::seconds limit = std::chrono::seconds(30))
{
    ChildRun run;
    // Text still waiting in stdio's buffer would otherwise be flushed after the dup2 below and end
    // up among the child's captured bytes.
    std::fflush(stdout);
    char capturePath[] = "/tmp/zad_child_stdout_XXXXXX";
    int capture = mkstemp(capturePath);
    int savedStdout = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);

    // The promise is shared and the command line captured by value because the detached thread may
    // outlive this function after a timeout; it must not refer to locals that are gone by then.
    auto result = std::make_shared<std::promise<bool>>();
    std::future<bool> future = result->get_future();
    const Clock::time_point start = Clock::now();
    std::thread([result, commandLine] {
        result->set_value(zadPlatform::cProcess->CreateChildProcess(commandLine.c_str()));
    }).detach();
    if (future.wait_for(limit) == std::future_status::ready) {
        run.finished = true;
        run.started = future.get();
    }
    // Measured before the clean-up: the length of the call, or about the limit if it did not
    // return.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Standard output has to be back before any expectation runs, or the test's own failure
    // messages would go to the capture file.
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    // Opened anew by path, so reading starts at byte 0; the descriptor from mkstemp shares its
    // offset with descriptor 1 and stands behind the bytes just written.
    std::ifstream in(capturePath, std::ios::binary);
    run.stdoutBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    close(capture);
    unlink(capturePath);
    return run;
}

class ProcessTest : public ::testing::Test {
protected:
    // Puts the recording app in the global slot so that prints and warnings reach m_app. The
    // process id in the folder name keeps test programs that run at the same time apart.
    void SetUp() override
    {
        m_saved = zadPlatform::cApp;
        zadPlatform::cApp = &m_app;
        m_dir = std::filesystem::temp_directory_path() / ("zad_process_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
    }
    // The old app goes back first, because m_app is destroyed with the fixture and the global
    // pointer must not be left pointing at it.
    void TearDown() override
    {
        zadPlatform::cApp = m_saved;
        std::filesystem::remove_all(m_dir);
    }

    RecordingApp m_app;
    zadPlatformApp* m_saved = nullptr;
    std::filesystem::path m_dir;
};

// waitpid gives 0 while a child still runs and a process id for one that ended unreaped; ECHILD is
// the answer that means no child of either kind exists. A zombie found here is reaped by the check
// itself, so a second call could answer differently.
bool NoChildLeft()
{
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}
} // namespace

TEST_F(ProcessTest, OutputLinesArePrintedGreyAndRawBytesReachStandardOutput)
{
    struct Case {
        const char* printfFormat; // handed to the shell's printf
        std::vector<std::string> lines;
        std::string raw;
    };
    // The doubled backslashes reach the shell's printf as \n and \r, which turns them into bytes.
    // Text without a single line break prints no line although its raw bytes arrive, while the b
    // after a break is printed without one of its own. In "a\r\nb" the carriage return becomes the
    // space in "a ".
    const Case cases[] = {
        {"one\\ntwo\\n", {"one", "two"}, "one\ntwo\n"},
        {"no break", {}, "no break"},
        {"a\\r\\nb", {"a ", "b"}, "a\r\nb"},
        {"\\n\\nx\\n", {"", "", "x"}, "\n\nx\n"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printfFormat);
        // The cases share one fixture, so lines left from the previous case would be counted
        // again.
        m_app.lines.clear();
        ChildRun run = RunChild(std::string("/bin/sh -c \"printf '") + c.printfFormat + "'\"");
        ASSERT_TRUE(run.finished);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(m_app.Texts(), c.lines);
        EXPECT_EQ(run.stdoutBytes, c.raw);
        for (const PrintedLine& line : m_app.lines) {
            EXPECT_EQ(std::vector<uint8>(line.rgba, line.rgba + 4), (std::vector<uint8>{0xc0, 0xc0, 0xc0, 0xff}));
        }
        EXPECT_TRUE(NoChildLeft());
    }
    EXPECT_TRUE(m_app.warnings.empty());
}

TEST_F(ProcessTest, LongOutputSplitsIntoLinesAcrossReadChunks)
{
    ChildRun run = RunChild("seq 1 5000");
    ASSERT_TRUE(run.finished);
    ASSERT_TRUE(run.started);
    std::vector<std::string> texts = m_app.Texts();
    ASSERT_EQ(texts.size(), 5000u);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(texts[static_cast<size_t>(i)], std::to_string(i + 1));
    }
    // The output is 23893 bytes: 9 lines of 2 bytes, 90 of 3, 900 of 4 and 4001 of 5. That is
    // above 16384, so many lines must have met the border of a 4096-byte chunk, and the loop above
    // would show one cut in two there.
    EXPECT_GT(run.stdoutBytes.size(), 4096u * 4);
}

TEST_F(ProcessTest, LinesArePrintedAsTheyComeAndTheCallReturnsWhenTheChildEnds)
{
    ChildRun run = RunChild("/bin/sh -c \"echo first; sleep 1; echo second\"");
    ASSERT_TRUE(run.finished) << "the call did not return after the child ended";
    ASSERT_EQ(m_app.Texts(), (std::vector<std::string>{"first", "second"}));
    const double gap = std::chrono::duration<double>(m_app.lines[1].when - m_app.lines[0].when).count();
    // The child sleeps one second between its lines. Lines passed on as they come are about 1.0 s
    // apart, lines held back until the end nearly 0; 0.7 leaves room for a late first line.
    EXPECT_GT(gap, 0.7) << "the first line was held back until the child ended";
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_TRUE(NoChildLeft()) << "the child was not reaped";
}

TEST_F(ProcessTest, ChildThatReadsItsInputSeesEndOfFileAndEnds)
{
    // cat copies its input until end of file: it ends only when the game holds no writing end.
    ChildRun run = RunChild("cat", std::chrono::seconds(10));
    ASSERT_TRUE(run.finished) << "the call hung on a pipe end the game kept open";
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(m_app.Texts().empty());
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(ProcessTest, ErrorOutputIsPrintedAndAFailingChildStillCountsAsStarted)
{
    ChildRun run = RunChild("/bin/sh -c \"echo oops >&2; exit 7\"");
    ASSERT_TRUE(run.finished);
    // The result tells whether the program was started, not how it ended, so exit code 7 still
    // gives true.
    EXPECT_TRUE(run.started);
    EXPECT_EQ(m_app.Texts(), (std::vector<std::string>{"oops"}));
}

TEST_F(ProcessTest, ArgumentsGoAsAVectorAndNothingIsInterpretedByAShell)
{
    const std::string marker = (m_dir / "created").string();
    // With a shell in between, the semicolon would end the echo and touch would create the marker.
    // Here echo receives the words as they stand and joins them with single spaces; the double
    // space survives because the quotes keep "two  words" one argument.
    ChildRun run = RunChild("/bin/echo a;touch " + marker + " $HOME \"two  words\" \\\"q\\\" `id` |x");
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(m_app.Texts(), (std::vector<std::string>{"a;touch " + marker + " $HOME two  words \"q\" `id` |x"}));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, CommandLineSplitting)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Quotes group but do not end a word, so x"y z"w is the one word "xy zw", and an empty pair
    // still makes an empty word. A backslash escapes a quote but stays as it is before other
    // characters, which keeps C:\path\file whole. An unclosed quote runs to the end of the line.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\tb  ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog x\"y z\"w", {"prog", "xy zw"}},
        {"prog \"\" end", {"prog", "", "end"}},
        {"prog \\\"lit\\\"", {"prog", "\"lit\""}},
        {"prog C:\\path\\file", {"prog", "C:\\path\\file"}},
        {"prog \"unclosed quote", {"prog", "unclosed quote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        zadArray<zadStr> words;
        zadPlatformProcessLinux::SplitCommandLine(c.line, words);
        std::vector<std::string> got;
        for (uint32 i = 0; i < words.Length(); ++i) {
            got.push_back(words[i].c_str());
        }
        EXPECT_EQ(got, c.words);
    }
}

TEST_F(ProcessTest, ProgramsThatCannotStartGiveFalseWithoutAMessage)
{
    const std::string notExecutable = (m_dir / "plain.txt").string();
    // The temporary stream creates the file without execute permission and closes it at the end of
    // the statement, so the file exists but cannot be run.
    std::ofstream(notExecutable) << "text";
    for (const std::string& line : {std::string("/nonexistent/program -x"), std::string("zad-no-such-program"),
                                    notExecutable, std::string(""), std::string("   ")}) {
        SCOPED_TRACE(line);
        ChildRun run = RunChild(line);
        ASSERT_TRUE(run.finished);
        EXPECT_FALSE(run.started);
    }
    // Called directly, since RunChild takes a std::string, which cannot be made from a null
    // pointer.
    EXPECT_FALSE(zadPlatform::cProcess->CreateChildProcess(nullptr));
    EXPECT_TRUE(m_app.lines.empty());
    EXPECT_TRUE(m_app.warnings.empty());
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(ProcessTest, RunningProcessesAreFoundByExecutableFileName)
{
    // A copy of sleep under a name of our own.
    const std::filesystem::path tool = m_dir / "zadtool";
    std::filesystem::copy_file("/bin/sleep", tool);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::string toolPath = tool.string();
    // posix_spawn takes pointers to writable characters, hence the array and data(). The 30
    // seconds also bound how long the tool lives if the test stops before the kill.
    char arg1[] = "30";
    char* argv[] = {toolPath.data(), arg1, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, toolPath.c_str(), nullptr, nullptr, argv, environ), 0);

    struct Case {
        const char* name;
        bool running;
    };
    // The file name must match whole and in the same case, so "zadtoo" and "Zadtool" fail. A
    // trailing ".exe" is ignored, but not ".EXE".
    const Case cases[] = {
        {"zadtool", true},      {"zadtool.exe", true}, {"Zadtool", false}, {"zadtoo", false},
        {"zadtool.EXE", false}, {"", false},           {"/", false},
    };
    // The new process's executable name is visible once exec has happened.
    for (int i = 0; i < 100 && !zadPlatform::cProcess->IsProcessRunning("zadtool"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zadPlatform::cProcess->IsProcessRunning(c.name), c.running);
    }
    EXPECT_FALSE(zadPlatform::cProcess->IsProcessRunning(nullptr));

    kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child removes its /proc entry, so the last check does not depend on how a zombie
    // would be treated.
    waitpid(pid, &status, 0);
    EXPECT_FALSE(zadPlatform::cProcess->IsProcessRunning("zadtool"));
}

TEST_F(ProcessTest, OwnProcessIsRunningAndItsIdComesFromTheSystem)
{
    EXPECT_EQ(zadPlatform::cProcess->GetProcessId(), static_cast<uint32>(getpid()));
    char self[4096];
    // readlink writes no terminating NUL, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    EXPECT_TRUE(zadPlatform::cProcess->IsProcessRunning(std::filesystem::path(self).filename().c_str()));
}

TEST(ProcessDefaults, BaseAnswersNothing)
{
    // An empty subclass shows what the base class answers when nothing is overridden: no start, no
    // process found, id 0.
    struct Base : zadPlatformProcess {
    } base;
    EXPECT_FALSE(base.CreateChildProcess("/bin/true"));
    EXPECT_FALSE(base.IsProcessRunning("init"));
    EXPECT_EQ(base.GetProcessId(), 0u);
}

// A run whose output and ending the caller reads: the exit code, -1 for a program that cannot be
// started, -2 for one that ends by a signal, and everything it wrote to either stream.
TEST(ProcessRunCapture, OutputAndHowTheChildEnded)
{
    const struct {
        std::vector<const char*> words;
        int32 result;
        const char* output;
    } cases[] = {
        {{"true"}, 0, ""},
        {{"printf", "a%sb\\n", "x y"}, 0, "ax yb\n"},
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\nerr\n"},
        {{"zad-no-such-program"}, -1, ""},
        {{"sh", "-c", "kill -SEGV $$"}, -2, ""},
        {{}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        zadArray<zadStr> arguments;
        for (const char* word : c.words) {
            arguments.Push(zadStr(word));
        }
        // The old text must be gone after each case, including those where no program was started
        // and the expected output is empty.
        zadStr output("stale");
        EXPECT_EQ(zadPlatform::cProcess->RunCapture(arguments, output), c.result);
        // c_str() may give null for an empty string, which EXPECT_STREQ would treat as different
        // from "".
        EXPECT_STREQ(output.c_str() ? output.c_str() : "", c.output);
    }
}
