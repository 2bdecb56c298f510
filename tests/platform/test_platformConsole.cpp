// ctest-process: shared
// The dedicated console: "-stdout" with the standard output a terminal, a pipe or a disk file,
// writing, and the line input read without blocking. Each case runs in a child process of its
// own, whose standard streams the case sets up.
#include "platform/platformConsole.h"

#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {
// The command line is "-stdout" or nothing; prints are recorded.
class ConsoleApp : public zadPlatformApp {
public:
    int32 CheckParam(const char* name) override
    {
        ++checkParamCalls;
        return (withStdout && std::strcmp(name, "-stdout") == 0) ? 1 : 0;
    }
    void Print(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        char buffer[1024];
        std::vsnprintf(buffer, sizeof(buffer), fmt, args);
        va_end(args);
        printed += buffer;
    }

    bool withStdout = true;
    int checkParamCalls = 0;
    std::string printed;
};

ConsoleApp& App()
{
    static ConsoleApp app;
    return app;
}

zadPlatformConsoleLinux& Console()
{
    return *static_cast<zadPlatformConsoleLinux*>(zadPlatform::cConsole);
}

// Checks made inside the child are reported to the parent as text.
int gReportFd = -1;
#define CHILD_CHECK(cond)                                                                \
    do {                                                                                 \
        if (!(cond)) {                                                                   \
            char line[512];                                                              \
            int n = std::snprintf(line, sizeof(line), "line %d: %s\n", __LINE__, #cond); \
            if (write(gReportFd, line, static_cast<size_t>(n)) < 0) {                    \
            }                                                                            \
        }                                                                                \
    } while (0)

enum class Output { Pipe, Terminal, File, DevNull, Closed, ClosedWithTerminal };

struct ChildResult {
    int status = -1;
    std::string report; // failed checks
    std::string output; // what reached the standard output (or the terminal)
};

std::string ReadAll(int fd, int timeoutMs)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            break;
        }
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Runs body in a child whose standard output is of the given kind.
ChildResult RunInChild(Output kind, const std::function<void()>& body)
{
    ChildResult result;
    int report[2];
    if (pipe(report) != 0) {
        return result;
    }
    int outRead = -1;
    int outWrite = -1;
    int holdSlave = -1;
    std::string filePath;
    if (kind == Output::Pipe) {
        int p[2];
        if (pipe(p) != 0) {
            return result;
        }
        outRead = p[0];
        outWrite = p[1];
    } else if (kind == Output::Terminal || kind == Output::ClosedWithTerminal) {
        outRead = posix_openpt(O_RDWR | O_NOCTTY);
        if (outRead < 0 || grantpt(outRead) != 0 || unlockpt(outRead) != 0) {
            return result;
        }
        // No echo or line-end translation, so the bytes arrive as written.
        // The parent keeps a slave end open until it has read everything: once every slave end
        // is closed the master side reports an error instead of the data still buffered.
        holdSlave = open(ptsname(outRead), O_RDWR | O_NOCTTY);
        struct termios mode;
        tcgetattr(holdSlave, &mode);
        cfmakeraw(&mode);
        tcsetattr(holdSlave, TCSANOW, &mode);
    } else if (kind == Output::File) {
        char path[] = "/tmp/zad_console_out_XXXXXX";
        outWrite = mkstemp(path);
        filePath = path;
    }

    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        close(report[0]);
        gReportFd = report[1];
        switch (kind) {
        case Output::Pipe:
        case Output::File:
            dup2(outWrite, STDOUT_FILENO);
            break;
        case Output::Terminal: {
            int slave = open(ptsname(outRead), O_RDWR | O_NOCTTY);
            dup2(slave, STDOUT_FILENO);
            break;
        }
        case Output::DevNull:
            dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
            break;
        case Output::Closed:
            setsid(); // no controlling terminal
            close(STDOUT_FILENO);
            break;
        case Output::ClosedWithTerminal: {
            // A new session whose controlling terminal is the pseudo-terminal.
            setsid();
            int slave = open(ptsname(outRead), O_RDWR);
            ioctl(slave, TIOCSCTTY, 0);
            close(slave);
            close(STDOUT_FILENO);
            break;
        }
        }
        if (outWrite >= 0) {
            close(outWrite);
        }
        if (holdSlave >= 0) {
            close(holdSlave);
        }
        zadPlatform::cApp = &App();
        Console().Reset();
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(report[1]);
    if (outWrite >= 0) {
        close(outWrite);
    }
    if (kind == Output::Pipe) {
        result.output = ReadAll(outRead, 20000);
    } else if (kind == Output::Terminal || kind == Output::ClosedWithTerminal) {
        result.output = ReadAll(outRead, 1000);
    }
    result.report = ReadAll(report[0], 20000);
    waitpid(pid, &result.status, 0);
    close(report[0]);
    if (outRead >= 0) {
        close(outRead);
    }
    if (holdSlave >= 0) {
        close(holdSlave);
    }
    if (!filePath.empty()) {
        FILE* f = std::fopen(filePath.c_str(), "rb");
        char buffer[4096];
        size_t n;
        while (f && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
            result.output.append(buffer, n);
        }
        if (f) {
            std::fclose(f);
        }
        unlink(filePath.c_str());
    }
    return result;
}

void ExpectClean(const ChildResult& r)
{
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "child status " << r.status;
    EXPECT_EQ(r.report, "");
}
} // namespace

TEST(PlatformConsole, InheritedTerminalPipeOrDeviceIsUsedDirectly)
{
    struct Case {
        const char* what;
        Output kind;
    };
    const Case cases[] = {{"terminal", Output::Terminal}, {"pipe", Output::Pipe}, {"null device", Output::DevNull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = RunInChild(c.kind, [] {
            zadPlatform::cConsole->Init();
            CHILD_CHECK(zadPlatform::cConsole->IsActive());
            CHILD_CHECK(zadPlatform::cConsole->UsesInheritedOutput());
            CHILD_CHECK(zadPlatform::cConsole->EnsureOpen());
            CHILD_CHECK(App().printed == "Dedicated console initialized\n");
            // Written through the standard output stream, flushed at once.
            zadPlatform::cConsole->Write("hello console\n", 14);
            zadPlatform::cConsole->Write("cut", 2);
        });
        ExpectClean(r);
        if (c.kind != Output::DevNull) {
            EXPECT_EQ(r.output, "hello console\ncu");
        }
    }
}

TEST(PlatformConsole, DiskFileOutputMakesTheConsoleFail)
{
    ChildResult r = RunInChild(Output::File, [] {
        zadPlatform::cConsole->Init();
        CHILD_CHECK(!zadPlatform::cConsole->IsActive());
        CHILD_CHECK(!zadPlatform::cConsole->UsesInheritedOutput());
        const int calls = App().checkParamCalls;
        CHILD_CHECK(!zadPlatform::cConsole->EnsureOpen());
        CHILD_CHECK(App().checkParamCalls == calls); // a failed console is not tried again
        CHILD_CHECK(App().printed.empty());
        zadPlatform::cConsole->Write("lost", 4);
        CHILD_CHECK(zadPlatform::cConsole->ReadInput().IsEmpty());
    });
    ExpectClean(r);
    EXPECT_EQ(r.output, "");
}

TEST(PlatformConsole, WithoutTheOptionNothingOpensUntilEnsureOpenFindsIt)
{
    ChildResult r = RunInChild(Output::Pipe, [] {
        App().withStdout = false;
        zadPlatform::cConsole->Init();
        CHILD_CHECK(!zadPlatform::cConsole->IsActive());
        CHILD_CHECK(!zadPlatform::cConsole->UsesInheritedOutput());
        CHILD_CHECK(!zadPlatform::cConsole->EnsureOpen());
        zadPlatform::cConsole->Write("lost\n", 5);
        // Untried while the option is absent: EnsureOpen asks again.
        App().withStdout = true;
        CHILD_CHECK(zadPlatform::cConsole->EnsureOpen());
        zadPlatform::cConsole->Write("kept\n", 5);
    });
    ExpectClean(r);
    EXPECT_EQ(r.output, "kept\n");
}

TEST(PlatformConsole, ClosedOutputUsesTheControllingTerminalOrFails)
{
    ChildResult withTerminal = RunInChild(Output::ClosedWithTerminal, [] {
        zadPlatform::cConsole->Init();
        CHILD_CHECK(zadPlatform::cConsole->IsActive());
        CHILD_CHECK(!zadPlatform::cConsole->UsesInheritedOutput());
        CHILD_CHECK(App().printed == "Dedicated console initialized\n");
        zadPlatform::cConsole->Write("on the terminal\n", 16);
    });
    ExpectClean(withTerminal);
    EXPECT_EQ(withTerminal.output, "\033]0;Corvath TQ\007on the terminal\n");

    ChildResult without = RunInChild(Output::Closed, [] {
        zadPlatform::cConsole->Init();
        CHILD_CHECK(!zadPlatform::cConsole->IsActive());
        CHILD_CHECK(!zadPlatform::cConsole->EnsureOpen());
        CHILD_CHECK(App().printed.empty());
    });
    ExpectClean(without);
}

namespace {
// Standard input becomes a pipe the child feeds itself; returns its writing end.
int FeedStandardInput()
{
    int p[2];
    if (pipe(p) != 0) {
        return -1;
    }
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    return p[1];
}

void Feed(int fd, const std::string& text)
{
    if (write(fd, text.data(), text.size()) < 0) {
    }
}

std::string Read()
{
    return zadPlatform::cConsole->ReadInput().c_str();
}
} // namespace

TEST(PlatformConsole, InputLinesAreReadWithoutBlockingAndEchoed)
{
    ChildResult r = RunInChild(Output::Pipe, [] {
        int feed = FeedStandardInput();
        zadPlatform::cConsole->Init();
        std::printf("|"); // marks where the echo begins
        std::fflush(stdout);

        // Nothing waiting, the writer still open: an empty text at once.
        CHILD_CHECK(Read().empty());
        Feed(feed, "sta");
        CHILD_CHECK(Read().empty()); // unfinished line: kept for the next call
        Feed(feed, "tus\n");
        CHILD_CHECK(Read() == "status");
        CHILD_CHECK(Read().empty());

        Feed(feed, "ab\bc\r"); // backspace removes, carriage return ends the line
        CHILD_CHECK(Read() == "ac");
        Feed(feed, "one\ntwo\n"); // lines that arrive together come one per call
        CHILD_CHECK(Read() == "one");
        CHILD_CHECK(Read() == "two");
        Feed(feed, "x\x7f"
                   "y\n"); // DEL from a raw terminal is a backspace too
        CHILD_CHECK(Read() == "y");

        // A line that fills the buffer: further keys are dropped until the line end.
        Feed(feed, std::string(1100, 'k') + "\n");
        CHILD_CHECK(Read() == std::string(1023, 'k'));
        Feed(feed, "after\n");
        CHILD_CHECK(Read() == "after");

        close(feed); // end of input: nothing more, and no wait
        CHILD_CHECK(Read().empty());
    });
    ExpectClean(r);
    const std::string expectedEcho = std::string("|") + "status\n\n" + "ab\b \bc\r\n" + "one\n\n" + "two\n\n" +
                                     "x\b \x7f"
                                     "y\n\n" +
                                     std::string(1023, 'k') + "\n\n" + "after\n\n";
    const size_t mark = r.output.find('|');
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(r.output.substr(mark), expectedEcho);
}

TEST(PlatformConsole, BadInputNeitherHoldsTheCallerNorBreaksLaterLines)
{
    ChildResult r = RunInChild(Output::Pipe, [] {
        int feed = FeedStandardInput();
        zadPlatform::cConsole->Init();

        // A byte zero ends the command where it stands; other bytes are kept as they came.
        Feed(feed, std::string("a\0b\n", 4) + "\x01\xff\n");
        CHILD_CHECK(Read() == "a");
        CHILD_CHECK(Read() == "\x01\xff");

        // A stream without line ends is taken a bounded part a call: the first call returns
        // with most of it still waiting, and the line comes out once its end has been reached.
        Feed(feed, std::string(20000, 'k') + "\nnext\n");
        CHILD_CHECK(Read().empty());
        std::string line;
        int calls = 1;
        for (; calls < 50 && line.empty(); ++calls) {
            line = Read();
        }
        CHILD_CHECK(line == std::string(1023, 'k'));
        CHILD_CHECK(calls > 4);
        CHILD_CHECK(Read() == "next");

        // An unfinished line at the end of input is never handed out, and later calls return
        // at once.
        Feed(feed, "tail");
        close(feed);
        for (int i = 0; i < 1000; ++i) {
            CHILD_CHECK(Read().empty());
        }
    });
    ExpectClean(r);
}

TEST(PlatformConsole, TypedTerminalLinesAreNotEchoedTwice)
{
    // Standard input is a terminal in line mode that echoes by itself.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slaveName = ptsname(master);
    ASSERT_EQ(write(master, "typed\n", 6), 6);

    ChildResult r = RunInChild(Output::Pipe, [&slaveName] {
        int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, STDIN_FILENO);
        zadPlatform::cConsole->Init();
        std::string got;
        for (int i = 0; i < 200 && got.empty(); ++i) {
            got = Read();
            usleep(5000);
        }
        CHILD_CHECK(got == "typed");
    });
    close(master);
    ExpectClean(r);
    EXPECT_EQ(r.output, "");
}

TEST(PlatformConsole, InactiveConsoleReadsAndWritesNothing)
{
    ChildResult r = RunInChild(Output::Pipe, [] {
        int feed = FeedStandardInput();
        App().withStdout = false;
        zadPlatform::cConsole->Init();
        Feed(feed, "ignored\n");
        CHILD_CHECK(Read().empty());
        zadPlatform::cConsole->Write("x", 1);
    });
    ExpectClean(r);
    EXPECT_EQ(r.output, "");
}

TEST(PlatformConsole, BaseAnswersNothing)
{
    struct Base : zadPlatformConsole {
    } base;
    base.Init();
    EXPECT_FALSE(base.EnsureOpen());
    EXPECT_FALSE(base.IsActive());
    EXPECT_FALSE(base.UsesInheritedOutput());
    base.Write("x", 1);
    EXPECT_TRUE(base.ReadInput().IsEmpty());
}
