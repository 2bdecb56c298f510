// Crash and assertion reports.
//
// A failed assertion writes a numbered report "assert_%04d.txt" with a backtrace under the package
// file system's base path. A fault (bad memory access, division by zero, illegal instruction,
// abort, stack overflow, a C++ exception nobody caught) is caught by the crash filter, which
// writes "CRASHLOG.TXT" next to the executable: what happened and where, versions, date, user,
// operating system, processors, memory, the registers, the code bytes at the faulting
// instruction, a backtrace and a dump of the stack. Either place falls back to the per-user
// folder when it is not writable.
//
// On Linux the filter runs from signal handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on an
// alternate signal stack, and from the terminate handler for uncaught C++ exceptions. The
// process entry installs them with Crash_Install; work threads run their work through
// Crash_RunGuarded, which turns a crash into a false result instead of ending the process.
#pragma once

#include "framework/types.h"

// Exception codes named in the crash log.
enum : uint32 {
    CRASH_CODE_CTRL_C = 0x40010005,
    CRASH_CODE_CTRL_BREAK = 0x40010008,
    CRASH_CODE_FATAL_APP_EXIT = 0x40000015, // abort(): not in the name table
    CRASH_CODE_DATATYPE_MISALIGNMENT = 0x80000002,
    CRASH_CODE_BREAKPOINT = 0x80000003,
    CRASH_CODE_ACCESS_VIOLATION = 0xC0000005,
    CRASH_CODE_IN_PAGE_ERROR = 0xC0000006,
    CRASH_CODE_NO_MEMORY = 0xC0000017,
    CRASH_CODE_ILLEGAL_INSTRUCTION = 0xC000001D,
    CRASH_CODE_NONCONTINUABLE = 0xC0000025,
    CRASH_CODE_INVALID_DISPOSITION = 0xC0000026,
    CRASH_CODE_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    CRASH_CODE_FLT_DENORMAL_OPERAND = 0xC000008D,
    CRASH_CODE_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    CRASH_CODE_FLT_INEXACT_RESULT = 0xC000008F,
    CRASH_CODE_FLT_INVALID_OPERATION = 0xC0000090,
    CRASH_CODE_FLT_OVERFLOW = 0xC0000091,
    CRASH_CODE_FLT_STACK_CHECK = 0xC0000092,
    CRASH_CODE_FLT_UNDERFLOW = 0xC0000093,
    CRASH_CODE_INT_DIVIDE_BY_ZERO = 0xC0000094,
    CRASH_CODE_INT_OVERFLOW = 0xC0000095,
    CRASH_CODE_PRIV_INSTRUCTION = 0xC0000096,
    CRASH_CODE_STACK_OVERFLOW = 0xC00000FD,
    CRASH_CODE_DLL_INIT_FAILED = 0xC0000142,
    CRASH_CODE_CPP_EXCEPTION = 0xE06D7363,
};

// What happened: the exception code, the faulting instruction and, for an access violation,
// two parameters (0: non-zero when the access was a write; 1: the address).
struct zadCrashRecord {
    uint32 code;
    uint32 numParameters;
    uint64 parameters[2];
    uint64 address;
};

// The registers of the faulting thread (x86-64).
struct zadCrashContext {
    uint32 contextFlags; // the ucontext flags
    uint32 mxCsr;
    uint32 eFlags;
    uint16 segCs;
    uint16 segSs;
    uint64 rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64 r8, r9, r10, r11, r12, r13, r14, r15;
    uint64 rip;
};

struct zadCrashPointers {
    const zadCrashRecord* record;
    const zadCrashContext* context;
};

// The crash log's file name, and the main thread's message after a crash was reported.
inline constexpr const char* kCrashLogName = "CRASHLOG.TXT";
inline constexpr const char* kCrashMainMessage = "Exception caught in main: see CRASHLOG.TXT for info\n";

// The name of an exception code ("an Access Violation" ...); "an Unknown" for other codes.
const char* Crash_ExceptionName(uint32 code);

// Writes the assertion report of one failed assertion (message: the assertion message).
void Crash_WriteAssertReport(const char* message);

// The crash filter: writes "CRASHLOG.TXT" and returns 1 (handle the crash); 0 when this thread
// has already been through the filter or the log cannot be created.
int32 Crash_HandleException(const zadCrashPointers* pointers);

// Process entry: installs the signal handlers and the terminate handler and prepares the calling
// thread. A crash on a thread that runs no guarded work is reported, then the process ends with
// kCrashMainMessage as a fatal error (exit code 3).
void Crash_Install();

// Runs work(data) under the crash guard of the calling thread. Returns true with work's result;
// false when a crash was reported while it ran (the thread's flag then stays set).
bool Crash_RunGuarded(int32 (*work)(void* data), void* data, int32& result);
