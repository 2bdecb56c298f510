// Crash and assertion reports on Linux.
//
// The crash filter runs inside a signal handler (on the thread's alternate signal stack) or the
// terminate handler. It reads foreign memory only through process_vm_readv (or a pipe when that
// is refused), formats into fixed buffers, and gathers what needs the C library's heavier
// services (user name, per-user folder, time zone) ahead of time, when the handlers are
// installed. Faults of the unwinder while it walks a broken stack are caught by a jump armed
// around the walk.
#include "platform/crash.h"

#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int32 kLogPathSize = 520;
constexpr int32 kMaxExecutablePath = 518;
constexpr int32 kUserNameSize = 255;
constexpr int32 kOutputBufferSize = 8192;
constexpr int32 kOutputFlushLevel = 7168;
constexpr int32 kPieceSize = 1024;
constexpr uint64 kStackDumpBytes = 24576;
constexpr int32 kMaxFrames = 256;
constexpr int32 kMaxAssertReports = 10000;
constexpr size_t kAltStackSize = 128 * 1024;
constexpr uint64 kOverflowReach = 64 * 1024;

constexpr int32 kEngineVersionMajor = 3;
constexpr int32 kEngineVersionMinor = 6;
constexpr int32 kGameVersionMajor = 1;
constexpr int32 kGameVersionMinor = 4;
constexpr int32 kGameVersionPatch = 1;

struct ExceptionName {
    uint32 code;
    const char* name;
};

const ExceptionName kExceptionNames[] = {
    {CRASH_CODE_CTRL_C, "a Ctrl+C"},
    {CRASH_CODE_CTRL_BREAK, "a Ctrl+Brk"},
    {CRASH_CODE_DATATYPE_MISALIGNMENT, "a Data Type Misalignment"},
    {CRASH_CODE_BREAKPOINT, "a Breakpoint"},
    {CRASH_CODE_ACCESS_VIOLATION, "an Access Violation"},
    {CRASH_CODE_IN_PAGE_ERROR, "an In-Page Error"},
    {CRASH_CODE_NO_MEMORY, "a No Memory"},
    {CRASH_CODE_ILLEGAL_INSTRUCTION, "an Illegal Instruction"},
    {CRASH_CODE_NONCONTINUABLE, "a Non-continuable Exception"},
    {CRASH_CODE_INVALID_DISPOSITION, "an Invalid Disposition"},
    {CRASH_CODE_ARRAY_BOUNDS_EXCEEDED, "an Array Bounds Exceeded"},
    {CRASH_CODE_FLT_DENORMAL_OPERAND, "a Float Denormal Operand"},
    {CRASH_CODE_FLT_DIVIDE_BY_ZERO, "a Float Divide by Zero"},
    {CRASH_CODE_FLT_INEXACT_RESULT, "a Float Inexact Result"},
    {CRASH_CODE_FLT_INVALID_OPERATION, "a Float Invalid Operation"},
    {CRASH_CODE_FLT_OVERFLOW, "a Float Overflow"},
    {CRASH_CODE_FLT_STACK_CHECK, "a Float Stack Check"},
    {CRASH_CODE_FLT_UNDERFLOW, "a Float Underflow"},
    {CRASH_CODE_INT_DIVIDE_BY_ZERO, "an Integer Divide by Zero"},
    {CRASH_CODE_INT_OVERFLOW, "an Integer Overflow"},
    {CRASH_CODE_PRIV_INSTRUCTION, "a Privileged Instruction"},
    {CRASH_CODE_STACK_OVERFLOW, "a Stack Overflow"},
    {CRASH_CODE_DLL_INIT_FAILED, "a DLL Initialization Failure"},
    {CRASH_CODE_CPP_EXCEPTION, "a Microsoft C++"},
};

// ---- process-wide state -------------------------------------------------------------------------

// What the filter needs of the process, gathered ahead of a crash where that needs more than
// system calls.
struct ProcessInfo {
    std::atomic<bool> gathered{false};
    char executablePath[kLogPathSize]; // empty when unknown
    char userName[kUserNameSize + 1];  // empty when unknown
    char prefDirectory[kLogPathSize];  // the per-user folder with a trailing '/'; may be empty
    long utcOffset;                    // seconds east of UTC
};
ProcessInfo sInfo;

// The crash state.
struct CrashState {
    zadCrashRecord record;
    zadCrashContext context;
    int logFile = -1;
    char logPath[kLogPathSize];
    char executableName[kLogPathSize]; // without extension
    char output[kOutputBufferSize];
    int32 pending = 0;
};
CrashState sCrash;

// Serialises the filter between threads; the thread flag keeps a thread from taking it twice.
std::atomic<bool> sFilterBusy{false};
std::mutex sAssertMutex;
std::once_flag sInstallOnce;
int sProbePipe[2] = {-1, -1};

// ---- per-thread state -------------------------------------------------------------------------

struct ThreadGuard {
    sigjmp_buf jump;
    ThreadGuard* previous;
};

// This thread has entered the filter.
thread_local bool tEnteredFilter = false;
// The innermost guarded work of this thread; null outside guarded work.
thread_local ThreadGuard* tGuard = nullptr;
// Armed while the filter lets the unwinder walk the stack: a fault jumps back.
thread_local sigjmp_buf* tProbe = nullptr;
thread_local uintptr_t tStackLow = 0;
thread_local uintptr_t tStackHigh = 0;
thread_local bool tPrepared = false;

// The thread's alternate signal stack, released when the thread ends.
struct AltStack {
    void* base = nullptr;
    ~AltStack()
    {
        if (!base) {
            return;
        }
        // Only a stack still in place is released here: whoever replaced it (a sanitizer's
        // thread teardown, for one) has taken care of it, and unmapping twice could hit memory
        // mapped since.
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == base && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off;
            std::memset(&off, 0, sizeof(off));
            off.ss_flags = SS_DISABLE;
            if (sigaltstack(&off, nullptr) == 0) {
                munmap(base, kAltStackSize);
            }
        }
        base = nullptr;
    }
};
thread_local AltStack tAltStack;

// ---- helpers safe inside a signal handler --------------------------------------------------------

void CopyText(char* out, size_t size, const char* text)
{
    size_t n = 0;
    if (text) {
        while (text[n] && n + 1 < size) {
            out[n] = text[n];
            ++n;
        }
    }
    out[n] = '\0';
}

const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Copies memory that may not be readable; false (and nothing touched) when it is not.
bool SafeRead(void* out, uintptr_t address, size_t size)
{
    if (size == 0) {
        return true;
    }
    struct iovec local = {out, size};
    struct iovec remote = {reinterpret_cast<void*>(address), size};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size)) {
        return true;
    }
    if (n >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return false;
    }
    // The kernel refused the direct read: a pipe copies the bytes, or fails with EFAULT.
    if (sProbePipe[0] < 0 || size > 4096) {
        return false;
    }
    ssize_t written = write(sProbePipe[1], reinterpret_cast<const void*>(address), size);
    if (written <= 0) {
        return false;
    }
    char* dst = static_cast<char*>(out);
    ssize_t got = 0;
    while (got < written) {
        ssize_t r = read(sProbePipe[0], dst + got, static_cast<size_t>(written - got));
        if (r <= 0) {
            return false;
        }
        got += r;
    }
    return written == static_cast<ssize_t>(size);
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void FlushOutput()
{
    if (sCrash.pending > 0 && sCrash.logFile >= 0) {
        WriteAll(sCrash.logFile, sCrash.output, static_cast<size_t>(sCrash.pending));
    }
    sCrash.pending = 0;
}

// Appends one formatted piece (at most 1024 characters) to the output buffer.
void Out(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);
void Out(const char* fmt, ...)
{
    char piece[kPieceSize + 1];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(piece, sizeof(piece), fmt, args);
    va_end(args);
    if (n <= 0) {
        return;
    }
    if (n > kPieceSize) {
        n = kPieceSize;
    }
    if (sCrash.pending > kOutputFlushLevel) {
        FlushOutput();
    }
    int32 room = kOutputBufferSize - sCrash.pending;
    if (n > room) {
        n = room;
    }
    std::memcpy(sCrash.output + sCrash.pending, piece, static_cast<size_t>(n));
    sCrash.pending += n;
}

void ReadExecutablePath(char* out)
{
    ssize_t n = readlink("/proc/self/exe", out, kMaxExecutablePath);
    if (n <= 0) {
        out[0] = '\0';
        return;
    }
    out[n] = '\0';
}

// Creates every missing directory of path (which ends with '/').
void CreateDirectories(const char* path)
{
    char partial[kLogPathSize];
    CopyText(partial, sizeof(partial), path);
    for (char* p = partial + 1; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            mkdir(partial, 0755);
            *p = '/';
        }
    }
}

// The processor type as the system information reports it: the architecture's number.
int32 ProcessorType()
{
    struct utsname u;
    if (uname(&u) != 0) {
        return 0;
    }
    if (std::strcmp(u.machine, "x86_64") == 0) {
        return 8664;
    }
    if (std::strcmp(u.machine, "i386") == 0) {
        return 386;
    }
    if (std::strcmp(u.machine, "i486") == 0) {
        return 486;
    }
    if (std::strcmp(u.machine, "i586") == 0 || std::strcmp(u.machine, "i686") == 0) {
        return 586;
    }
    return 0;
}

// Reads a "Name: value kB" field of /proc/meminfo in bytes; false when absent.
bool ReadMemInfoField(const char* name, uint64& bytes)
{
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[4096];
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    const char* at = std::strstr(text, name);
    if (!at) {
        return false;
    }
    at += std::strlen(name);
    while (*at == ' ' || *at == ':') {
        ++at;
    }
    uint64 value = 0;
    bool any = false;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + static_cast<uint64>(*at - '0');
        ++at;
        any = true;
    }
    bytes = value * 1024;
    return any;
}

// Pages of the process's address space in use (first field of /proc/self/statm).
uint64 AddressSpaceInUse()
{
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char text[128];
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    text[n] = '\0';
    uint64 pages = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        pages = pages * 10 + static_cast<uint64>(*p - '0');
    }
    return pages * static_cast<uint64>(sysconf(_SC_PAGESIZE));
}

uint64 ToMiB(uint64 bytes)
{
    return (bytes + 0xFFFFF) >> 20;
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64 days, int32& year, int32& month, int32& day)
{
    days += 719468;
    const int64 era = (days >= 0 ? days : days - 146096) / 146097;
    const int64 doe = days - era * 146097;
    const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64 mp = (5 * doy + 2) / 153;
    day = static_cast<int32>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int32>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int32>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The present local time in the two-second steps of a DOS date and time; false outside the
// years a DOS date can hold.
bool DosTimeText(char* out, size_t size)
{
    const int64 local = static_cast<int64>(time(nullptr)) + sInfo.utcOffset;
    int64 days = local / 86400;
    int64 seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int32 year, month, day;
    CivilFromDays(days, year, month, day);
    if (year < 1980 || year > 2107) {
        return false;
    }
    const int32 hour = static_cast<int32>(seconds / 3600);
    const int32 minute = static_cast<int32>((seconds / 60) % 60);
    const int32 second = static_cast<int32>(seconds % 60) & ~1;
    std::snprintf(out, size, "%d/%d/%d %02d:%02d:%02d", month, day, year, hour, minute, second);
    return true;
}

// Gathers the process information; inSignal keeps to what system calls can give.
void GatherProcessInfo(bool inSignal)
{
    if (sInfo.gathered.load(std::memory_order_acquire)) {
        return;
    }
    ReadExecutablePath(sInfo.executablePath);
    if (inSignal) {
        return;
    }
    sInfo.userName[0] = '\0';
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        static char buffer[16384];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found && found->pw_name) {
            CopyText(sInfo.userName, sizeof(sInfo.userName), found->pw_name);
        }
    }
    {
        zadStr pref;
        zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        char resolved[kPlatformMaxPath];
        if (Platform_ResolvePath(pref.c_str(), resolved, sizeof(resolved))) {
            CopyText(sInfo.prefDirectory, sizeof(sInfo.prefDirectory), resolved);
            size_t n = std::strlen(sInfo.prefDirectory);
            if (n > 0 && n + 1 < sizeof(sInfo.prefDirectory) && sInfo.prefDirectory[n - 1] != '/') {
                sInfo.prefDirectory[n] = '/';
                sInfo.prefDirectory[n + 1] = '\0';
            }
        }
    }
    {
        time_t now = time(nullptr);
        struct tm local;
        sInfo.utcOffset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
    }
    // Loads the unwinder now rather than inside a signal handler.
    void* frames[4];
    backtrace(frames, 4);
    sInfo.gathered.store(true, std::memory_order_release);
}

// Finds the stack bounds of this thread and gives it an alternate signal stack.
void PrepareThread()
{
    if (tPrepared) {
        return;
    }
    tPrepared = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &address, &size) == 0 && address) {
            tStackLow = reinterpret_cast<uintptr_t>(address);
            tStackHigh = tStackLow + size;
        }
        pthread_attr_destroy(&attr);
    }
    void* base = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return;
    }
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = base;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(base, kAltStackSize);
        return;
    }
    tAltStack.base = base;
}

// ---- contexts and records ------------------------------------------------------------------------

#if defined(__x86_64__)
uint16 ReadSs()
{
    uint16 ss;
    __asm__ volatile("mov %%ss, %0" : "=r"(ss));
    return ss;
}
uint16 ReadCs()
{
    uint16 cs;
    __asm__ volatile("mov %%cs, %0" : "=r"(cs));
    return cs;
}
uint64 ReadFlags()
{
    uint64 flags;
    __asm__ volatile("pushfq; popq %0" : "=r"(flags));
    return flags;
}
#endif

void ContextFromUcontext(const ucontext_t* uc, zadCrashContext& c)
{
    std::memset(&c, 0, sizeof(c));
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    c.contextFlags = static_cast<uint32>(uc->uc_flags);
    c.mxCsr = uc->uc_mcontext.fpregs ? uc->uc_mcontext.fpregs->mxcsr : 0;
    c.eFlags = static_cast<uint32>(g[REG_EFL]);
    const uint64 segments = static_cast<uint64>(g[REG_CSGSFS]);
    c.segCs = static_cast<uint16>(segments & 0xFFFF);
    // The kernel saves SS in the top of the segment word when it says so (UC_SIGCONTEXT_SS).
    c.segSs = (uc->uc_flags & 0x2) ? static_cast<uint16>(segments >> 48) : ReadSs();
    c.rax = static_cast<uint64>(g[REG_RAX]);
    c.rcx = static_cast<uint64>(g[REG_RCX]);
    c.rdx = static_cast<uint64>(g[REG_RDX]);
    c.rbx = static_cast<uint64>(g[REG_RBX]);
    c.rsp = static_cast<uint64>(g[REG_RSP]);
    c.rbp = static_cast<uint64>(g[REG_RBP]);
    c.rsi = static_cast<uint64>(g[REG_RSI]);
    c.rdi = static_cast<uint64>(g[REG_RDI]);
    c.r8 = static_cast<uint64>(g[REG_R8]);
    c.r9 = static_cast<uint64>(g[REG_R9]);
    c.r10 = static_cast<uint64>(g[REG_R10]);
    c.r11 = static_cast<uint64>(g[REG_R11]);
    c.r12 = static_cast<uint64>(g[REG_R12]);
    c.r13 = static_cast<uint64>(g[REG_R13]);
    c.r14 = static_cast<uint64>(g[REG_R14]);
    c.r15 = static_cast<uint64>(g[REG_R15]);
    c.rip = static_cast<uint64>(g[REG_RIP]);
#endif
}

// The calling thread's registers at this point.
__attribute__((noinline)) void CaptureContext(zadCrashContext& c)
{
    ucontext_t uc;
    std::memset(&uc, 0, sizeof(uc));
    getcontext(&uc);
    ContextFromUcontext(&uc, c);
#if defined(__x86_64__)
    c.segCs = ReadCs();
    c.segSs = ReadSs();
    c.eFlags = static_cast<uint32>(ReadFlags());
#endif
}

bool IsStackOverflow(uint64 address, uint64 sp)
{
    if (tStackLow != 0) {
        const uint64 page = static_cast<uint64>(sysconf(_SC_PAGESIZE));
        return address < tStackLow + page && address + kOverflowReach >= tStackLow;
    }
    return address + kOverflowReach >= sp && address <= sp + kOverflowReach;
}

void RecordFromSignal(int sig, const siginfo_t* info, const ucontext_t* uc, const zadCrashContext& context,
                      zadCrashRecord& r)
{
    std::memset(&r, 0, sizeof(r));
    r.address = context.rip;
    const int code = info ? info->si_code : 0;
    const uint64 faultAddress = info ? reinterpret_cast<uint64>(info->si_addr) : 0;
    switch (sig) {
    case SIGSEGV:
        if (IsStackOverflow(faultAddress, context.rsp)) {
            r.code = CRASH_CODE_STACK_OVERFLOW;
            break;
        }
        r.code = CRASH_CODE_ACCESS_VIOLATION;
        r.numParameters = 2;
#if defined(__x86_64__)
        {
            // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            const uint64 error = uc ? static_cast<uint64>(uc->uc_mcontext.gregs[REG_ERR]) : 0;
            r.parameters[0] = (error & 0x10) ? 8 : ((error & 0x2) ? 1 : 0);
        }
#endif
        r.parameters[1] = faultAddress;
        break;
    case SIGBUS:
        r.code = code == BUS_ADRALN ? CRASH_CODE_DATATYPE_MISALIGNMENT : CRASH_CODE_IN_PAGE_ERROR;
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            r.code = CRASH_CODE_INT_DIVIDE_BY_ZERO;
            break;
        case FPE_INTOVF:
            r.code = CRASH_CODE_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            r.code = CRASH_CODE_FLT_DIVIDE_BY_ZERO;
            break;
        case FPE_FLTOVF:
            r.code = CRASH_CODE_FLT_OVERFLOW;
            break;
        case FPE_FLTUND:
            r.code = CRASH_CODE_FLT_UNDERFLOW;
            break;
        case FPE_FLTRES:
            r.code = CRASH_CODE_FLT_INEXACT_RESULT;
            break;
        case FPE_FLTSUB:
            r.code = CRASH_CODE_ARRAY_BOUNDS_EXCEEDED;
            break;
        default:
            r.code = CRASH_CODE_FLT_INVALID_OPERATION;
            break;
        }
        break;
    case SIGILL:
        r.code =
            (code == ILL_PRVOPC || code == ILL_PRVREG) ? CRASH_CODE_PRIV_INSTRUCTION : CRASH_CODE_ILLEGAL_INSTRUCTION;
        break;
    default:
        r.code = CRASH_CODE_FATAL_APP_EXIT;
        break;
    }
}

// ---- what follows a reported crash ---------------------------------------------------------------

[[noreturn]] void FinishCrash(int32 filterResult)
{
    if (filterResult == 1 && tGuard) {
        siglongjmp(tGuard->jump, 1);
    }
    if (filterResult == 1) {
        zadPlatform::cApp->Error("%s", kCrashMainMessage);
    }
    _exit(zadPlatformApp::kFatalExitCode);
}

void SignalHandler(int sig, siginfo_t* info, void* ucontext)
{
    if (tProbe) {
        sigjmp_buf* probe = tProbe;
        tProbe = nullptr;
        siglongjmp(*probe, 1);
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(ucontext);
    zadCrashContext context;
    zadCrashRecord record;
    ContextFromUcontext(uc, context);
    RecordFromSignal(sig, info, uc, context, record);
    const zadCrashPointers pointers = {&record, &context};
    FinishCrash(Crash_HandleException(&pointers));
}

[[noreturn]] void TerminateHandler()
{
    zadCrashContext context;
    CaptureContext(context);
    zadCrashRecord record;
    std::memset(&record, 0, sizeof(record));
    record.code = std::current_exception() ? CRASH_CODE_CPP_EXCEPTION : CRASH_CODE_FATAL_APP_EXIT;
    record.address = context.rip;
    const zadCrashPointers pointers = {&record, &context};
    FinishCrash(Crash_HandleException(&pointers));
}

void InstallProcessHandlers()
{
    GatherProcessInfo(false);
    if (pipe2(sProbePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        sProbePipe[0] = sProbePipe[1] = -1;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = SignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER lets a fault inside the filter reach the handler again, which jumps back to the
    // armed probe (or ends the process) instead of the kernel killing it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int sig : signals) {
        sigaction(sig, &action, nullptr);
    }
    std::set_terminate(TerminateHandler);
}

// ---- the log's sections -----------------------------------------------------------------------------

void WriteHeader()
{
    const zadCrashRecord& r = sCrash.record;
    const zadCrashContext& c = sCrash.context;
    const char* module = "Unknown";
    Dl_info dl;
    if (c.rip != 0 && dladdr(reinterpret_cast<void*>(c.rip), &dl) != 0 && dl.dli_fname && dl.dli_fname[0]) {
        module = LastComponent(dl.dli_fname);
    }
    Out("%s caused %s Exception (0x%08x)\r\nin module %s at %04x:%016llx\r\n\r\n", sCrash.executableName,
        Crash_ExceptionName(r.code), r.code, module, static_cast<unsigned>(c.segCs),
        static_cast<unsigned long long>(c.rip));
    Out("Engine version: %i.%i\r\nGame version: %i.%i.%i\r\n\r\n", kEngineVersionMajor, kEngineVersionMinor,
        kGameVersionMajor, kGameVersionMinor, kGameVersionPatch);
}

void WriteSystem()
{
    char when[64];
    if (!DosTimeText(when, sizeof(when))) {
        when[0] = '\0';
    }
    Out("Error occurred at %s.\r\n", when);
    Out("%s, run by %s.\r\n", sInfo.executablePath[0] ? sInfo.executablePath : "Unknown",
        sInfo.userName[0] ? sInfo.userName : "Unknown");

    struct utsname u;
    unsigned major = 0, minor = 0, build = 0;
    if (uname(&u) == 0 && std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build) >= 2) {
        char version[64];
        std::snprintf(version, sizeof(version), "%u.%u.%u", major, minor, build & 0xFFFF);
        Out("Operating system: %s\r\n", version);
    } else {
        Out("Operating system unknown\r\n");
    }

    const int processors = get_nprocs();
    Out("%d processor%s, type %d.\r\n", processors, processors >= 2 ? "s" : "", ProcessorType());

    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        const uint64 unit = si.mem_unit ? si.mem_unit : 1;
        const uint64 total = static_cast<uint64>(si.totalram) * unit;
        uint64 available = 0;
        if (!ReadMemInfoField("MemAvailable", available)) {
            available = (static_cast<uint64>(si.freeram) + si.bufferram) * unit;
        }
        if (available > total) {
            available = total;
        }
        const uint64 swapTotal = static_cast<uint64>(si.totalswap) * unit;
        const uint64 swapFree = static_cast<uint64>(si.freeswap) * unit;
        // The user address space: the limit of the address space, else what the architecture
        // gives a process (47 bits on x86-64, less its top page).
        uint64 addressSpace = (1ull << 47) - static_cast<uint64>(sysconf(_SC_PAGESIZE));
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < addressSpace) {
            addressSpace = limit.rlim_cur;
        }
        const uint64 inUse = AddressSpaceInUse();
        const uint64 addressFree = inUse < addressSpace ? addressSpace - inUse : 0;
        const int load = total ? static_cast<int>(((total - available) * 100) / total) : 0;
        Out("%d%% memory in use.\r\n", load);
        Out("%llu MB physical memory.\r\n", static_cast<unsigned long long>(ToMiB(total)));
        Out("%llu MB physical memory free.\r\n", static_cast<unsigned long long>(ToMiB(available)));
        Out("%llu MB page file.\r\n", static_cast<unsigned long long>(ToMiB(total + swapTotal)));
        Out("%llu MB paging file free.\r\n", static_cast<unsigned long long>(ToMiB(available + swapFree)));
        Out("%llu MB user address space.\r\n", static_cast<unsigned long long>(ToMiB(addressSpace)));
        Out("%llu MB user address space free.\r\n", static_cast<unsigned long long>(ToMiB(addressFree)));
    }

    const zadCrashRecord& r = sCrash.record;
    if (r.code == CRASH_CODE_ACCESS_VIOLATION && r.numParameters >= 2) {
        Out("Access violation at %016llx. The memory could not be %s.\r\n",
            static_cast<unsigned long long>(r.parameters[1]), r.parameters[0] ? "written" : "read");
    }
}

void WriteContext()
{
    const zadCrashContext& c = sCrash.context;
    typedef unsigned long long ull;
    Out("\r\nContext:\r\n");
    Out("SegCs:        0x%08x SegSs: 0x%08x\r\n", static_cast<unsigned>(c.segCs), static_cast<unsigned>(c.segSs));
    Out("ContextFlags: 0x%08x MxCsr: 0x%08x EFlags: 0x%08x\r\n", c.contextFlags, c.mxCsr, c.eFlags);
    Out("Rax: 0x%016llx Rcx: 0x%016llx Rdx: 0x%016llx\r\n", ull(c.rax), ull(c.rcx), ull(c.rdx));
    Out("Rbx: 0x%016llx Rsp: 0x%016llx Rbp: 0x%016llx\r\n", ull(c.rbx), ull(c.rsp), ull(c.rbp));
    Out("Rsi: 0x%016llx Rdi: 0x%016llx R8:  0x%016llx\r\n", ull(c.rsi), ull(c.rdi), ull(c.r8));
    Out("R9:  0x%016llx R10: 0x%016llx R11: 0x%016llx\r\n", ull(c.r9), ull(c.r10), ull(c.r11));
    Out("R12: 0x%016llx R13: 0x%016llx R14: 0x%016llx\r\n", ull(c.r12), ull(c.r13), ull(c.r14));
    Out("R15: 0x%016llx Rip: 0x%016llx\r\n", ull(c.r15), ull(c.rip));
    // The debug and last-branch registers are not readable by a Linux process: no lines.

    Out("\r\nBytes at CS:IP:\r\n");
    for (int i = 0; i < 16; ++i) {
        uint8 byte = 0;
        if (SafeRead(&byte, static_cast<uintptr_t>(c.rip + static_cast<uint64>(i)), 1)) {
            Out("%02x ", static_cast<unsigned>(byte));
        } else {
            Out("?? ");
        }
    }
}

void WriteBacktrace()
{
    Out("\r\n\r\nBacktrace:\r\n");
    const uint64 rip = sCrash.context.rip;
    if (rip == 0) {
        Out("\r\n");
        return;
    }
    static void* frames[kMaxFrames];
    int count = 0;
    sigjmp_buf probe;
    if (sigsetjmp(probe, 1) != 0) {
        Out("Could not access stack.\r\n");
        return;
    }
    tProbe = &probe;
    count = backtrace(frames, kMaxFrames);
    tProbe = nullptr;
    // The walk starts in the filter; the faulting frame follows the signal frame. When it cannot
    // be found (a captured context), the frames after the walk's own caller follow the
    // instruction pointer.
    int first = -1;
    for (int i = 0; i < count; ++i) {
        if (reinterpret_cast<uint64>(frames[i]) == rip) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        Out("%016llx\r\n", static_cast<unsigned long long>(rip));
        first = 1;
    }
    for (int i = first; i < count && frames[i]; ++i) {
        Out("%016llx\r\n", static_cast<unsigned long long>(reinterpret_cast<uint64>(frames[i])));
    }
    Out("\r\n");
}

void WriteStack()
{
    Out("\r\nStack:\r\n");
    const uint64 sp = sCrash.context.rsp;
    uint64 end = sp + kStackDumpBytes;
    if (tStackHigh > sp && tStackHigh < end) {
        end = tStackHigh;
    }
    for (uint64 address = sp; address + 8 <= end; address += 32) {
        uint64 count = (end - address) / 8;
        if (count > 4) {
            count = 4;
        }
        uint64 words[4] = {0, 0, 0, 0};
        if (!SafeRead(words, static_cast<uintptr_t>(address), static_cast<size_t>(count * 8))) {
            Out("Could not access stack.\r\n");
            return;
        }
        char line[160];
        int n = std::snprintf(line, sizeof(line), "0x%016llx: ", static_cast<unsigned long long>(address));
        for (uint64 i = 0; i < count; ++i) {
            n += std::snprintf(line + n, sizeof(line) - static_cast<size_t>(n), "%016llx ",
                               static_cast<unsigned long long>(words[i]));
        }
        for (uint64 i = count; i < 4; ++i) {
            n += std::snprintf(line + n, sizeof(line) - static_cast<size_t>(n), "         ");
        }
        for (uint64 i = 0; i < count * 8; ++i) {
            const uint8 byte = static_cast<uint8>(words[i / 8] >> ((i % 8) * 8));
            line[n++] = (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
        }
        line[n] = '\0';
        Out("%s\r\n", line);
    }
    Out("\r\n");
}

// Opens the log at path, replacing an older one; -1 when it cannot be created.
int CreateLog(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
}

void LockFilter()
{
    bool expected = false;
    while (!sFilterBusy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        sched_yield();
    }
}

void UnlockFilter()
{
    sFilterBusy.store(false, std::memory_order_release);
}

// Chooses and opens an assertion report: the first free "assert_%04d.txt" under the package
// file system's base path, or under folder (an engine path ending with a separator) when given.
// Null when it cannot be opened.
FILE* OpenAssertReport(const zadStr* folder)
{
    zadStr path;
    for (int32 i = 0; i < kMaxAssertReports; ++i) {
        const char* name = zadStr::Format("assert_%04d.txt", static_cast<int>(i));
        if (folder) {
            path = JoinPath(folder->c_str(), name);
        } else {
            path = MakeBasePath(name);
        }
        if (!zadPlatform::cFile->FileExists(path.c_str())) {
            break;
        }
    }
    char resolved[kPlatformMaxPath];
    if (!Platform_ResolvePath(path.c_str(), resolved, sizeof(resolved))) {
        return nullptr;
    }
    return std::fopen(resolved, "w");
}

} // namespace

// ---- interface ----------------------------------------------------------------------------------------

const char* Crash_ExceptionName(uint32 code)
{
    for (const ExceptionName& entry : kExceptionNames) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    return "an Unknown";
}

__attribute__((noinline)) void Crash_WriteAssertReport(const char* message)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);

    std::lock_guard<std::mutex> lock(sAssertMutex);
    FILE* file = OpenAssertReport(nullptr);
    if (!file) {
        // Not writable there: the per-user folder takes it.
        zadStr pref;
        zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
        char resolved[kPlatformMaxPath];
        if (pref.Length() > 0 && Platform_ResolvePath(pref.c_str(), resolved, sizeof(resolved))) {
            CreateDirectories(resolved);
            file = OpenAssertReport(&pref);
        }
    }
    if (!file) {
        return;
    }
    std::fprintf(file, "%s\nBacktrace:\n", message ? message : "");
    for (int i = 0; i < count && frames[i]; ++i) {
        std::fprintf(file, "%016llx\n", static_cast<unsigned long long>(reinterpret_cast<uint64>(frames[i])));
    }
    std::fclose(file);
}

int32 Crash_HandleException(const zadCrashPointers* pointers)
{
    if (tEnteredFilter) {
        return 0;
    }
    if (!pointers || !pointers->record || !pointers->context) {
        return 0;
    }
    LockFilter();
    sCrash.record = *pointers->record;
    sCrash.context = *pointers->context;
    tEnteredFilter = true;
    GatherProcessInfo(true);

    // The log lies next to the executable.
    const char* exe = sInfo.executablePath[0] ? sInfo.executablePath : "Unknown";
    const char* name = LastComponent(exe);
    const size_t directoryLength = static_cast<size_t>(name - exe);
    std::memcpy(sCrash.logPath, exe, directoryLength);
    CopyText(sCrash.logPath + directoryLength, sizeof(sCrash.logPath) - directoryLength, kCrashLogName);
    CopyText(sCrash.executableName, sizeof(sCrash.executableName), name);
    if (char* dot = std::strrchr(sCrash.executableName, '.')) {
        *dot = '\0';
    }

    sCrash.logFile = CreateLog(sCrash.logPath);
    if (sCrash.logFile < 0 && sInfo.prefDirectory[0]) {
        // Not writable there: the per-user folder takes it.
        CreateDirectories(sInfo.prefDirectory);
        const size_t n = std::strlen(sInfo.prefDirectory);
        CopyText(sCrash.logPath, sizeof(sCrash.logPath), sInfo.prefDirectory);
        CopyText(sCrash.logPath + n, sizeof(sCrash.logPath) - n, kCrashLogName);
        sCrash.logFile = CreateLog(sCrash.logPath);
    }
    if (sCrash.logFile < 0) {
        UnlockFilter();
        return 0;
    }

    sCrash.pending = 0;
    WriteHeader();
    WriteSystem();
    WriteContext();
    WriteBacktrace();
    WriteStack();
    Out("\r\n===== [end of %s] =====\r\n", kCrashLogName);
    FlushOutput();
    close(sCrash.logFile);
    sCrash.logFile = -1;
    UnlockFilter();
    return 1;
}

void Crash_Install()
{
    std::call_once(sInstallOnce, InstallProcessHandlers);
    PrepareThread();
}

bool Crash_RunGuarded(int32 (*work)(void* data), void* data, int32& result)
{
    Crash_Install();
    ThreadGuard guard;
    guard.previous = tGuard;
    if (sigsetjmp(guard.jump, 1) != 0) {
        tGuard = guard.previous;
        return false;
    }
    // Restores the outer guard also when a C++ exception leaves the work for a handler above.
    struct Restore {
        ThreadGuard* previous;
        ~Restore() { tGuard = previous; }
    } restore{guard.previous};
    tGuard = &guard;
    result = work ? work(data) : 0;
    return true;
}
