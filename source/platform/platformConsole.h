// The dedicated console: an optional text console of the process, switched on by the
// command-line option "-stdout". The engine console copies its lines into it, the log output
// drops its time stamps while it writes to the inherited standard output, and it reads a typed
// command line without ever blocking.
//
// On Linux the inherited standard output is used when it is a terminal, a pipe, a socket or a
// character device; a standard output redirected to a disk file makes the console fail. A
// process whose standard output is closed writes to its controlling terminal when it has one.
// Input comes from standard input, polled without waiting.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

#include <cstddef>

class zadPlatformConsole {
public:
    // Size of the input line and of the result line, terminator included.
    static constexpr int32 kLineSize = 1024;

    constexpr zadPlatformConsole() = default;
    zadPlatformConsole(const zadPlatformConsole&) = delete;
    zadPlatformConsole& operator=(const zadPlatformConsole&) = delete;

    virtual void Init() {}
    // True when open; false when failed; otherwise runs Init and answers whether it is open.
    virtual bool EnsureOpen() { return false; }
    // Open and not failed.
    virtual bool IsActive() { return false; }
    virtual bool UsesInheritedOutput() { return false; }
    virtual void Write(const char* data, size_t length) {}
    // A finished command line without its line end, or an empty text. Never blocks; a call
    // takes at most a few kilobytes of waiting input, the rest waits for the next call.
    virtual zadStr ReadInput() { return zadStr(); }

protected:
    // No virtual destructor: the service is a static object that lives until process exit.
    ~zadPlatformConsole() = default;
};

class zadPlatformConsoleLinux final : public zadPlatformConsole {
public:
    constexpr zadPlatformConsoleLinux() = default;

    void Init() override;
    bool EnsureOpen() override;
    bool IsActive() override;
    bool UsesInheritedOutput() override;
    void Write(const char* data, size_t length) override;
    zadStr ReadInput() override;

    // Back to the untried state with an empty input line (tests).
    void Reset();

private:
    void Echo(char c);

    int m_outputFd = -1; // the output handle
    bool m_failed = false;
    bool m_open = false;
    bool m_usesInheritedOutput = false;
    bool m_ownsOutputFd = false; // the controlling terminal was opened for the output
};

namespace zadPlatform {
// The dedicated console service. Constant-initialised.
extern zadPlatformConsole* cConsole;
} // namespace zadPlatform
