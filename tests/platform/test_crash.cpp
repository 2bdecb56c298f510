// ctest-process: shared 2
// Crash and assertion reports.
//
// The crash cases run in child processes: a copy of this test program in a temporary folder,
// started with the child test enabled and told by ZAD_CRASH_CHILD what to do. The copy makes
// "next to the executable" a folder the test owns.
#include "framework/assert.h"
#include "platform/crash.h"

#include "core/workThread.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- faults, kept out of the optimiser's sight ----------------------------------------------------

volatile int gSink = 0;

// The fault helpers are noinline so that the fault happens in a real frame of its own, and the
// undefined-behaviour check is off so that the hardware fault itself arrives instead of a
// sanitizer report. The log tests expect this one as a write violation at address 0.
__attribute__((noinline, no_sanitize("undefined"))) void NullWrite()
{
    // The pointer variable is volatile as well as its target, so the compiler has to load it at
    // run time and cannot use the known null to drop or replace the store.
    volatile int* volatile p = nullptr;
    *p = 42;
}

__attribute__((noinline, no_sanitize("undefined"))) void NullRead()
{
    volatile int* volatile p = nullptr;
    gSink = *p;
}

__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero()
{
    // Both operands are volatile, so the division cannot be folded or rejected while compiling and
    // 7 / 0 is really executed. The parent expects code 0xC0000094 for it.
    volatile int a = 7;
    volatile int b = 0;
    gSink = a / b;
}

// clang's function-type check would read the target before the call and fault there instead.
#if defined(__clang__)
__attribute__((noinline, no_sanitize("function")))
#else
__attribute__((noinline))
#endif
void CallNull()
{
    // The target is loaded from a volatile, so the call really jumps to address 0. The instruction
    // pointer in the log is then 0 too, which leaves no code bytes to show.
    void (*volatile fn)() = nullptr;
    fn();
}

__attribute__((noinline)) int Recurse(int depth)
{
    // At least 512 bytes of stack go with each call, so a stack of 8 MB is used up after at most
    // 16384 calls. Being volatile, the array cannot be optimised away.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    // gSink is 0 when the overflow case starts, so this exit is not taken; but it is volatile, so
    // the compiler cannot prove that the recursion has no end.
    if (gSink < 0) {
        return pad[0];
    }
    // Adding pad[0] after the inner call returns keeps this frame in use. Without it the call
    // could become a tail call, that is a loop that needs no more stack.
    return Recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void ThrowUncaught()
{
    throw std::runtime_error("nobody catches this");
}

// A worker whose job ends in a fault on the worker's own thread, either by a null write or by an
// exception that nothing in Run catches. The "workthread" and "workthrow" cases use it to show
// that such a crash stops the worker and leaves the process running.
class FaultingWorker : public zadWorkThread {
public:
    // Run reads this on the worker thread, so RunChildCase sets it before Start.
    bool throwInstead = false;
    int32 Run() override
    {
        if (throwInstead) {
            ThrowUncaught();
        }
        NullWrite();
        return 1;
    }
};

// The child side: does what ZAD_CRASH_CHILD asks.
void RunChildCase(const std::string& kind)
{
    // Comes before the case is chosen, so that the faults below meet the installed crash handling.
    // This process ends soon after, so nothing is undone.
    Crash_Install();
    if (kind == "nullwrite") {
        NullWrite();
    } else if (kind == "nullread") {
        NullRead();
    } else if (kind == "divzero") {
        DivideByZero();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "throw") {
        ThrowUncaught();
    } else if (kind == "overflow") {
        gSink = Recurse(0);
    } else if (kind == "illegal") {
        // On x86-64 this is an undefined instruction, which arrives as SIGILL and is expected in
        // the log as 0xC000001D.
        __builtin_trap();
    } else if (kind == "badcall") {
        CallNull();
    } else if (kind == "workthread" || kind == "workthrow") {
        FaultingWorker worker;
        worker.throwInstead = kind == "workthrow";
        worker.Start("crash_worker");
        worker.Kick();
        // Has to return although Run did not finish normally. The line printed next shows the
        // state the crash left behind, and the parent compares it with "crashed=1 quit=1 started=0
        // pending=0".
        worker.WaitForDone();
        std::printf("worker crashed=%d quit=%d started=%d pending=%d\n", worker.m_bCrashed, worker.m_bQuit,
                    worker.m_bStarted, worker.m_bWorkPending);
        std::fflush(stdout);
        // _Exit runs no static destructors and does not write out buffered output, hence the
        // fflush before it. Code 0 tells the parent that the process outlived the worker's crash.
        std::_Exit(0);
    } else if (kind == "direct") {
        // A fault whose instruction and stack pointers are unreadable, reported twice.
        zadCrashRecord record = {};
        // A code that has no name, so the log has to say "an Unknown". The rest of the context
        // stays zero, so with rip = 1 the header reads "0000:0000000000000001".
        record.code = 0x12345678;
        record.address = 1;
        zadCrashContext context = {};
        context.rip = 1;
        context.rsp = 8;
        const zadCrashPointers pointers = {&record, &context};
        // The same thread reports twice. The parent expects "results 1 0": the first call does the
        // work, and the second finds that this thread has already been through the filter.
        const int32 first = Crash_HandleException(&pointers);
        const int32 second = Crash_HandleException(&pointers);
        std::printf("results %d %d\n", first, second);
        std::fflush(stdout);
        std::_Exit(0);
    }
    // Reached for an unknown kind, and also if a fault function comes back without having ended
    // the process. Code 99 differs from the 3 of a reported crash and from the 0 of the surviving
    // cases, so the parent's check fails either way.
    std::fprintf(stderr, "unknown child case %s\n", kind.c_str());
    std::_Exit(99);
}

// The DISABLED_ prefix keeps this out of an ordinary run. RunChild reaches it in the copied
// program with a filter and --gtest_also_run_disabled_tests.
TEST(CrashChild, DISABLED_Run)
{
    const char* kind = std::getenv("ZAD_CRASH_CHILD");
    // Someone may run the disabled tests by hand without the variable; then there is nothing to do
    // and the program must not crash.
    if (kind == nullptr) {
        GTEST_SKIP();
    }
    RunChildCase(kind);
}

// ---- the parent side --------------------------------------------------------------------------------

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so a missing log shows up in CheckLog as
    // "log too short". Binary mode keeps the CR-LF pairs for SplitLines to check.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string MakeTempDir()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. On failure the result is the empty string, which the fixtures assert
    // against and RemoveTree ignores.
    char pattern[] = "/tmp/zad_crash_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "";
}

void RemoveTree(const std::string& path)
{
    if (!path.empty()) {
        std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
}

// What is left of a finished child. If it could not be started the defaults stay, so exitCode -1
// with signal 0 means that nothing ran. After a normal exit only exitCode is set, after a fatal
// signal only signal.
struct ChildResult {
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// Splits the log into lines; false when a line does not end with CR-LF.
bool SplitLines(const std::string& text, std::vector<std::string>& lines)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            return false;
        }
        // An empty line still has its CR, so nl is at least at + 1 in a well-formed log. Testing
        // nl == at first also keeps text[nl - 1] from reaching into the line before, or before the
        // start of the text.
        if (nl == at || text[nl - 1] != '\r') {
            return false;
        }
        // For "ab\r\n" at the start, nl is 3, the length is 3 - 1 - 0 = 2, and the next line
        // begins at 4.
        lines.push_back(text.substr(at, nl - 1 - at));
        at = nl + 1;
    }
    return true;
}

int IndexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0)
{
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
        if (lines[i] == line) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Holds one temporary folder and one copy of the program for the whole suite, since copying per
// test would be slow. A test runs a case with RunChild, reads the log the child left beside the
// copy, and has CheckLog compare it section by section. SetUp clears the log, so a test cannot
// pass on the log of the one before.
class CrashLog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = MakeTempDir();
        ASSERT_FALSE(sDir.empty());
        sChild = sDir + "/crash.child";
        // A hard link when the folders share a file system, else a copy.
        char self[4096];
        // readlink does not terminate its result, so one byte is held back for the zero written
        // below.
        ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        ASSERT_GT(n, 0);
        self[n] = '\0';
        if (link(self, sChild.c_str()) != 0) {
            std::ifstream in(self, std::ios::binary);
            std::ofstream out(sChild, std::ios::binary);
            out << in.rdbuf();
            // Closing writes out the rest and gives up the write handle; Linux refuses to execute
            // a file that is still open for writing. The new file has no execute permission, hence
            // the chmod.
            out.close();
            chmod(sChild.c_str(), 0755);
        }
    }

    static void TearDownTestSuite() { RemoveTree(sDir); }

    void SetUp() override
    {
        // The log's place may hold a file from an earlier crash or a directory from the fallback
        // test. unlink removes the one and rmdir the other, and the call that does not apply
        // simply fails.
        unlink(LogPath().c_str());
        rmdir(LogPath().c_str());
    }

    static std::string LogPath() { return sDir + "/CRASHLOG.TXT"; }
    static std::string PrefDir() { return sDir + "/xdg/Oxbeam Studios/Corvath TQ/"; }

    static ChildResult RunChild(const std::string& kind)
    {
        ChildResult result;
        const std::string outPath = sDir + "/child.out";
        const std::string errPath = sDir + "/child.err";
        std::vector<std::string> env;
        // The inherited values of the three variables are left out, because getenv would normally
        // find the first of two entries and miss the one appended below. The lengths 16, 14 and 19
        // include the equals sign, so only the exact names match.
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "ZAD_CRASH_CHILD=", 16) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 &&
                std::strncmp(*e, "ZAD_NONINTERACTIVE=", 19) != 0) {
                env.push_back(*e);
            }
        }
        env.push_back("ZAD_CRASH_CHILD=" + kind);
        env.push_back("ZAD_NONINTERACTIVE=1");
        env.push_back("XDG_DATA_HOME=" + sDir + "/xdg");
        std::vector<char*> envp;
        // envp points into the strings held by env, so env must not change between here and
        // posix_spawn. The list ends with a null pointer, as the call requires.
        for (std::string& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        // googletest would otherwise catch the exception of the "throw" case and report a failed
        // test; with catching off it stays uncaught and reaches the crash handling.
        std::string a0 = sChild, a1 = "--gtest_filter=CrashChild.DISABLED_Run", a2 = "--gtest_also_run_disabled_tests",
                    a3 = "--gtest_catch_exceptions=0";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files and not to pipes, so a child that prints a lot cannot block while
        // the parent sits in waitpid. The files are shared by all runs, and O_TRUNC drops what the
        // previous child wrote.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, sChild.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        return result;
    }

    // Checks every section of a crash log; returns its lines.
    static std::vector<std::string> CheckLog(const std::string& text, const char* name, uint32 code)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE(SplitLines(text, lines)) << "every line ends with CR-LF";
        // This function returns a value, so the ASSERT macros cannot be used in it. It records a
        // failure and returns the short list, and callers check the size before they index into
        // it.
        if (lines.size() < 20) {
            ADD_FAILURE() << "log too short:\n" << text;
            return lines;
        }
        char first[256];
        std::snprintf(first, sizeof(first), "crash caused %s Exception (0x%08x)", name, code);
        EXPECT_EQ(lines[0], first);
        EXPECT_TRUE(std::regex_match(lines[1], std::regex("in module [^ ]+ at [0-9a-f]{4}:[0-9a-f]{16}"))) << lines[1];
        EXPECT_EQ(lines[2], "");
        EXPECT_EQ(lines[3], "Engine version: 3.6");
        EXPECT_EQ(lines[4], "Game version: 1.4.1");
        EXPECT_EQ(lines[5], "");

        std::smatch m;
        EXPECT_TRUE(std::regex_match(
            lines[6], m, std::regex("Error occurred at (\\d+)/(\\d+)/(\\d{4}) (\\d\\d):(\\d\\d):(\\d\\d)\\.")))
            << lines[6];
        // Seven entries are the whole match plus six groups. Only then are the groups known to be
        // digits that stoi accepts. The year may differ by one in case the run crosses New Year.
        if (m.size() == 7) {
            const int month = std::stoi(m[1]), day = std::stoi(m[2]), year = std::stoi(m[3]), second = std::stoi(m[6]);
            time_t now = time(nullptr);
            struct tm local;
            localtime_r(&now, &local);
            EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31);
            EXPECT_NEAR(year, local.tm_year + 1900, 1);
            EXPECT_EQ(second % 2, 0) << "two-second steps";
        }
        struct passwd* pw = getpwuid(getuid());
        EXPECT_EQ(lines[7], sChild + ", run by " + std::string(pw ? pw->pw_name : "Unknown") + ".");
        EXPECT_TRUE(std::regex_match(lines[8], std::regex("Operating system: \\d+\\.\\d+\\.\\d+"))) << lines[8];
        const int cpus = get_nprocs();
        EXPECT_EQ(lines[9], std::to_string(cpus) + (cpus >= 2 ? " processors" : " processor") + ", type 8664.");
        EXPECT_TRUE(std::regex_match(lines[10], std::regex("\\d{1,3}% memory in use\\."))) << lines[10];
        const char* memory[] = {"physical memory",  "physical memory free", "page file",
                                "paging file free", "user address space",   "user address space free"};
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(std::regex_match(lines[11 + i], std::regex(std::string("\\d+ MB ") + memory[i] + "\\.")))
                << lines[11 + i];
        }

        // The memory lines end at index 16. What follows depends on the fault, since an access
        // violation adds a line, so the context block is searched for and the later lines are
        // counted from it.
        const int context = IndexOf(lines, "Context:");
        EXPECT_GE(context, 17);
        if (context < 0 || context + 12 > static_cast<int>(lines.size())) {
            return lines;
        }
        EXPECT_EQ(lines[context - 1], "");
        EXPECT_TRUE(
            std::regex_match(lines[context + 1], std::regex("SegCs:        0x[0-9a-f]{8} SegSs: 0x[0-9a-f]{8}")));
        EXPECT_TRUE(std::regex_match(
            lines[context + 2], std::regex("ContextFlags: 0x[0-9a-f]{8} MxCsr: 0x[0-9a-f]{8} EFlags: 0x[0-9a-f]{8}")));
        const char* regs[] = {"Rax: 0x[0-9a-f]{16} Rcx: 0x[0-9a-f]{16} Rdx: 0x[0-9a-f]{16}",
                              "Rbx: 0x[0-9a-f]{16} Rsp: 0x[0-9a-f]{16} Rbp: 0x[0-9a-f]{16}",
                              "Rsi: 0x[0-9a-f]{16} Rdi: 0x[0-9a-f]{16} R8:  0x[0-9a-f]{16}",
                              "R9:  0x[0-9a-f]{16} R10: 0x[0-9a-f]{16} R11: 0x[0-9a-f]{16}",
                              "R12: 0x[0-9a-f]{16} R13: 0x[0-9a-f]{16} R14: 0x[0-9a-f]{16}",
                              "R15: 0x[0-9a-f]{16} Rip: 0x([0-9a-f]{16})"};
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(std::regex_match(lines[context + 3 + i], std::regex(regs[i]))) << lines[context + 3 + i];
        }
        // Rip is the last value on its line. Rsp is the second on its own: "Rbx: 0x" is 7
        // characters, the digits 16 and " Rsp: 0x" 8, so its digits start at 7 + 16 + 8 = 31.
        const std::string rip = lines[context + 8].substr(lines[context + 8].size() - 16);
        const std::string rsp = lines[context + 4].substr(31, 16);
        EXPECT_EQ(lines[1].substr(lines[1].size() - 16), rip) << "header names the faulting instruction";
        EXPECT_EQ(lines[context + 9], "");
        EXPECT_EQ(lines[context + 10], "Bytes at CS:IP:");
        // The bytes line runs into the blank line before the backtrace.
        EXPECT_TRUE(std::regex_match(lines[context + 11], std::regex("(([0-9a-f]{2}|\\?\\?) ){16}")))
            << lines[context + 11];
        EXPECT_EQ(lines[context + 12], "");
        EXPECT_EQ(lines[context + 13], "Backtrace:");
        int at = context + 14;
        if (rip != "0000000000000000") {
            EXPECT_EQ(lines[at], rip) << "the backtrace begins with the faulting instruction";
        }
        while (at < static_cast<int>(lines.size()) && std::regex_match(lines[at], std::regex("[0-9a-f]{16}"))) {
            ++at;
        }
        // The address list ends in a blank line, or in the message when the walk met unreadable
        // memory. A further blank line separates it from the next section in both cases, and the
        // stack dump below ends in the same way.
        if (lines[at] == "Could not access stack.") {
            ++at;
        } else {
            EXPECT_EQ(lines[at], "");
            ++at;
        }
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], "Stack:");
        at += 2;
        int stackLines = 0;
        // A dump line has an address and one to four 8-byte words, nine spaces for a word that is
        // absent, and a printable character per byte: 8 for one word, 32 for four.
        const std::regex stackLine("0x([0-9a-f]{16}): ([0-9a-f]{16} ){1,4}( {9}){0,3}[ -~]{8,32}");
        while (at < static_cast<int>(lines.size()) && std::regex_match(lines[at], stackLine)) {
            if (stackLines == 0) {
                EXPECT_EQ(lines[at].substr(2, 16), rsp) << "the dump starts at the stack pointer";
            }
            ++stackLines;
            ++at;
        }
        // At 32 bytes a line the dump may have 24576 / 32 = 768 lines, so a deep stack cannot make
        // the log grow without limit.
        EXPECT_LE(stackLines, 24576 / 32);
        if (lines[at] == "Could not access stack.") {
            ++at;
        } else {
            EXPECT_EQ(lines[at], "");
            ++at;
        }
        EXPECT_EQ(lines[at], "");
        EXPECT_EQ(lines[at + 1], "===== [end of CRASHLOG.TXT] =====");
        // The end mark has to be the last line: a second report appended to the same file would
        // fail here.
        EXPECT_EQ(at + 2, static_cast<int>(lines.size()));
        return lines;
    }

    static std::string sDir;
    static std::string sChild;
};

std::string CrashLog::sDir;
std::string CrashLog::sChild;

// One row of the fault table: kind goes to the child, name and code are what CheckLog expects in
// the first line.
struct CrashCase {
    const char* kind;
    const char* name;
    uint32 code;
    const char* violation; // the access-violation line, or null when there is none
    const char* module;    // expected module, or null when it is the C library's or varies
};

TEST_F(CrashLog, EachFaultWritesTheLogAndEndsWithCodeThree)
{
    const CrashCase cases[] = {
        {"nullwrite", "an Access Violation", 0xC0000005,
         "Access violation at 0000000000000000. The memory could not be written.", "crash.child"},
        {"nullread", "an Access Violation", 0xC0000005,
         "Access violation at 0000000000000000. The memory could not be read.", "crash.child"},
        {"divzero", "an Integer Divide by Zero", 0xC0000094, nullptr, "crash.child"},
        {"illegal", "an Illegal Instruction", 0xC000001D, nullptr, "crash.child"},
        {"abort", "an Unknown", 0x40000015, nullptr, nullptr},
        {"throw", "a Microsoft C++", 0xE06D7363, nullptr, nullptr},
        {"overflow", "a Stack Overflow", 0xC00000FD, nullptr, "crash.child"},
    };
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.kind);
        unlink(LogPath().c_str());
        ChildResult r = RunChild(c.kind);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_NE(r.err.find("Exception caught in main: see CRASHLOG.TXT for info"), std::string::npos) << r.err;
        ASSERT_TRUE(Exists(LogPath())) << r.err;
        std::vector<std::string> lines = CheckLog(ReadFile(LogPath()), c.name, c.code);
        // CheckLog gave up early, so the indexes used below may not exist. The remaining cases
        // still run.
        if (lines.size() < 20) {
            continue;
        }
        if (c.module) {
            // The prefix "in module " has 10 characters and " at " has 4, so for "crash.child" the
            // first 10 + 11 + 4 = 25 characters are compared.
            EXPECT_EQ(lines[1].substr(0, 10 + std::strlen(c.module) + 4),
                      std::string("in module ") + c.module + " at ");
        }
        const bool hasViolation = IndexOf(lines, "Context:") > 0 && lines[17].rfind("Access violation", 0) == 0;
        if (c.violation) {
            EXPECT_EQ(lines[17], c.violation);
        } else {
            EXPECT_FALSE(hasViolation) << lines[17];
        }
    }
}

TEST_F(CrashLog, AJumpToNullShowsUnreadableCodeBytes)
{
    ChildResult r = RunChild("badcall");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    std::vector<std::string> lines = CheckLog(ReadFile(LogPath()), "an Access Violation", 0xC0000005);
    ASSERT_GT(lines.size(), 20u);
    // No module covers address 0, hence "Unknown". 0033 is the code segment selector of 64-bit
    // user programs on x86-64 Linux.
    EXPECT_EQ(lines[1], "in module Unknown at 0033:0000000000000000");
    const int bytes = IndexOf(lines, "Bytes at CS:IP:");
    ASSERT_GT(bytes, 0);
    std::string unreadable;
    for (int i = 0; i < 16; ++i) {
        unreadable += "?? ";
    }
    EXPECT_EQ(lines[bytes + 1], unreadable);
}

TEST_F(CrashLog, AThreadGoesThroughTheFilterOnceAndUnreadableMemoryIsReported)
{
    ChildResult r = RunChild("direct");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("results 1 0"), std::string::npos) << r.out;
    std::vector<std::string> lines = CheckLog(ReadFile(LogPath()), "an Unknown", 0x12345678);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(lines[1], "in module Unknown at 0000:0000000000000001");
    const int stack = IndexOf(lines, "Stack:");
    ASSERT_GT(stack, 0);
    // With the stack pointer at 8 not even one word can be read, so the message follows the
    // heading directly.
    EXPECT_EQ(lines[stack + 1], "Could not access stack.");
}

TEST_F(CrashLog, ACrashOnAWorkThreadMarksItCrashedAndTheProcessGoesOn)
{
    for (const char* kind : {"workthread", "workthrow"}) {
        SCOPED_TRACE(kind);
        unlink(LogPath().c_str());
        ChildResult r = RunChild(kind);
        // The same fault on the main thread ends with code 3. Here the child reaches its own
        // _Exit(0), which shows that only the worker was stopped.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("worker crashed=1 quit=1 started=0 pending=0"), std::string::npos) << r.out << r.err;
        const bool thrown = std::strcmp(kind, "workthrow") == 0;
        CheckLog(ReadFile(LogPath()), thrown ? "a Microsoft C++" : "an Access Violation",
                 thrown ? 0xE06D7363 : 0xC0000005);
    }
}

TEST_F(CrashLog, AnUnwritablePlaceFallsBackToThePerUserFolder)
{
    // A directory where the log should be makes that place unwritable, also for root.
    ASSERT_EQ(mkdir(LogPath().c_str(), 0755), 0);
    ChildResult r = RunChild("nullwrite");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::string fallback = PrefDir() + "CRASHLOG.TXT";
    ASSERT_TRUE(Exists(fallback)) << r.err;
    CheckLog(ReadFile(fallback), "an Access Violation", 0xC0000005);
    rmdir(LogPath().c_str());
}

TEST(CrashNames, CodesAreLookedUpExactly)
{
    // The lookup must not settle for a near value: 0xC0000004 lies just beside the access
    // violation and still has no name, and neither has 0.
    const struct {
        uint32 code;
        const char* name;
    } cases[] = {
        {0x40010005, "a Ctrl+C"},
        {0xC0000005, "an Access Violation"},
        {0xC0000094, "an Integer Divide by Zero"},
        {0xC00000FD, "a Stack Overflow"},
        {0xE06D7363, "a Microsoft C++"},
        {0xC0000142, "a DLL Initialization Failure"},
        {0xC0000004, "an Unknown"},
        {0, "an Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Crash_ExceptionName(c.code), c.name) << std::hex << c.code;
    }
}

// ---- assertion reports --------------------------------------------------------------------------------

std::string gBaseDir;
// Reads gBaseDir at each call, so a test can move the base path after SetUp by assigning the
// variable, as the fallback test does. The pointer is good until the next assignment.
const char* TestBasePath()
{
    return gBaseDir.c_str();
}

class AssertReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The death test forks, so the child writes into this fixture's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        mDir = MakeTempDir();
        ASSERT_FALSE(mDir.empty());
        gBaseDir = mDir;
        SetBasePathProvider(TestBasePath);
    }
    void TearDown() override
    {
        // The provider is taken away before the folder, so that no later report is directed to a
        // path that is gone.
        SetBasePathProvider(nullptr);
        RemoveTree(mDir);
    }
    std::string Report(int i) const
    {
        char name[32];
        std::snprintf(name, sizeof(name), "/assert_%04d.txt", i);
        return mDir + name;
    }
    // Creates an empty file and leaves the content of an existing one alone. The descriptor is
    // closed at once, as one test calls this almost ten thousand times.
    static void Touch(const std::string& path) { close(open(path.c_str(), O_WRONLY | O_CREAT, 0644)); }

    // Checks a report's text: the message, then a backtrace of at least minFrames addresses.
    static void CheckReport(const std::string& text, const std::string& message, int minFrames)
    {
        // An ASSERT here ends only this helper and not the test that called it. The text is
        // compared as a prefix because the addresses that follow differ from run to run.
        ASSERT_EQ(text.compare(0, message.size(), message), 0) << text;
        std::string rest = text.substr(message.size());
        ASSERT_EQ(rest.compare(0, 12, "\nBacktrace:\n"), 0) << text;
        std::istringstream frames(rest.substr(12));
        std::string line;
        int count = 0;
        while (std::getline(frames, line)) {
            EXPECT_TRUE(std::regex_match(line, std::regex("[0-9a-f]{16}"))) << line;
            ++count;
        }
        EXPECT_GE(count, minFrames);
    }

    std::string mDir;
};

TEST_F(AssertReport, AFailedAssertionTakesTheFirstFreeNumberAndEndsWithCodeThree)
{
    Touch(Report(0));
    Touch(Report(1));
    // The report must name the line of the macro, so this statement has to stay directly above the
    // EXPECT_EXIT.
    const int line = __LINE__ + 1;
    EXPECT_EXIT(ZAD_ASSERT(1 + 1 == 3), ::testing::ExitedWithCode(3), "Condition: 1 \\+ 1 == 3");
    ASSERT_TRUE(Exists(Report(2)));
    EXPECT_FALSE(Exists(Report(3)));
    const std::string message = "Assertion failed.\n\nCondition: 1 + 1 == 3\nFile: " + std::string(__FILE__) +
                                "\nLine: " + std::to_string(line) + "\n";
    CheckReport(ReadFile(Report(2)), message, 3);
}

TEST_F(AssertReport, AnAssertionOnAnotherThreadEndsTheProcessWithoutShutdown)
{
    EXPECT_EXIT(
        {
            std::thread t([] { ZAD_ASSERT_MSG(false, "worker check"); });
            t.join();
        },
        ::testing::ExitedWithCode(3), "Condition: worker check");
    ASSERT_TRUE(Exists(Report(0)));
    EXPECT_NE(ReadFile(Report(0)).find("Condition: worker check\n"), std::string::npos);
}

TEST_F(AssertReport, ReportsAreNumberedAndTheLastNumberIsReused)
{
    Crash_WriteAssertReport("first\n");
    Crash_WriteAssertReport("second\n");
    CheckReport(ReadFile(Report(0)), "first\n", 2);
    CheckReport(ReadFile(Report(1)), "second\n", 2);

    // With 0 and 1 already written, this occupies 2 to 9999 and leaves no free number. The next
    // report then has to replace number 9999, while number 0 keeps its text.
    for (int i = 2; i < 10000; ++i) {
        Touch(Report(i));
    }
    Crash_WriteAssertReport("overwrites the last\n");
    CheckReport(ReadFile(Report(9999)), "overwrites the last\n", 2);
    CheckReport(ReadFile(Report(0)), "first\n", 2);
}

TEST_F(AssertReport, AnUnwritableBasePathFallsBackToThePerUserFolder)
{
    // The base path names a file, so nothing can be created under it.
    const std::string file = mDir + "/not_a_folder";
    Touch(file);
    gBaseDir = file;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because the setenv below may invalidate the pointer that getenv returned. Afterwards
    // old is only compared with null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (mDir + "/xdg").c_str(), 1);
    Crash_WriteAssertReport("fallback\n");
    if (old) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    const std::string expected = mDir + "/xdg/Oxbeam Studios/Corvath TQ/assert_0000.txt";
    ASSERT_TRUE(Exists(expected));
    CheckReport(ReadFile(expected), "fallback\n", 2);
}

} // namespace
