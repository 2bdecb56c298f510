// The dedicated console on Linux.
#include "platform/platformConsole.h"

#include "platform/platformApp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
constinit zadPlatformConsoleLinux sConsole;

// The typed line and the line handed back by ReadInput, shared by the process.
char sInputLine[zadPlatformConsole::kLineSize];
int32 sInputLength = 0;
char sResultLine[zadPlatformConsole::kLineSize];

// The most bytes one ReadInput takes from standard input.
constexpr int32 kMaxBytesPerCall = 4 * zadPlatformConsole::kLineSize;

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool IsBackspace(char c)
{
    // A terminal in raw mode sends DEL for the backspace key.
    return c == '\b' || c == 0x7f;
}

// Whether the terminal on standard input shows typed keys itself.
bool InputTerminalEchoes()
{
    struct termios mode;
    return isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
}

// One byte from standard input when one is waiting; never waits.
bool ReadWaitingByte(char& out)
{
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    int ready;
    do {
        ready = poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) {
        return false;
    }
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &out, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}
} // namespace

namespace zadPlatform {
constinit zadPlatformConsole* cConsole = &sConsole;
}

void zadPlatformConsoleLinux::Init()
{
    if (zadPlatform::cApp->CheckParam("-stdout") == 0) {
        m_open = false;
        m_failed = false;
        return;
    }
    m_outputFd = STDOUT_FILENO;
    m_usesInheritedOutput = false;

    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0) {
        // A disk file is no console; a terminal, a pipe, a socket or a device is used as it is.
        if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode)) {
            m_open = true;
            m_usesInheritedOutput = true;
            // The log writes its lines straight to the stream: each goes out as it ends, as it
            // does into "stdout.txt", not when a buffer of a pipe's size happens to fill.
            std::setvbuf(stdout, nullptr, _IOLBF, 0);
        }
    } else {
        // No standard output: write to the controlling terminal when there is one.
        if (m_ownsOutputFd && m_outputFd >= 0) {
            close(m_outputFd);
        }
        m_ownsOutputFd = false;
        int tty = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (tty < 0) {
            m_outputFd = -1;
            m_failed = true;
            return;
        }
        m_outputFd = tty;
        m_ownsOutputFd = true;
        m_open = true;
        static const char kTitle[] = "\033]0;Corvath TQ\007";
        Write(kTitle, sizeof(kTitle) - 1);
    }

    if (m_open) {
        zadPlatform::cApp->Print("Dedicated console initialized\n");
    } else {
        m_failed = true;
    }
}

bool zadPlatformConsoleLinux::EnsureOpen()
{
    if (m_open) {
        return true;
    }
    if (m_failed) {
        return false;
    }
    Init();
    return m_open;
}

bool zadPlatformConsoleLinux::IsActive()
{
    return m_open && !m_failed;
}

bool zadPlatformConsoleLinux::UsesInheritedOutput()
{
    return m_usesInheritedOutput;
}

void zadPlatformConsoleLinux::Write(const char* data, size_t length)
{
    if (!IsActive() || !data) {
        return;
    }
    if (m_usesInheritedOutput) {
        std::fwrite(data, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
    while (length > 0) {
        ssize_t n = write(m_outputFd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void zadPlatformConsoleLinux::Echo(char c)
{
    Write(&c, 1);
}

zadStr zadPlatformConsoleLinux::ReadInput()
{
    if (!IsActive()) {
        return zadStr();
    }
    // Keys typed on a terminal that shows them itself are not shown a second time.
    const bool echo = !InputTerminalEchoes();
    constexpr int32 kMaxChars = kLineSize - 1;
    bool fullLineEnded = false;

    // Take the waiting keys up to the end of one line, so that lines arriving together are
    // handed out one per call. A call takes at most kMaxBytesPerCall of them: a writer that
    // streams without line ends cannot hold the caller, and the rest waits for the next call.
    int32 taken = 0;
    while (sInputLength == 0 || !IsLineEnd(sInputLine[sInputLength - 1])) {
        char c;
        if (taken == kMaxBytesPerCall || !ReadWaitingByte(c)) {
            break;
        }
        ++taken;
        if (IsBackspace(c) && sInputLength > 0) {
            sInputLine[--sInputLength] = '\0';
            if (echo) {
                Echo('\b');
                Echo(' ');
            }
        } else if (sInputLength < kMaxChars) {
            sInputLine[sInputLength++] = c;
            sInputLine[sInputLength] = '\0';
        } else if (IsLineEnd(c)) {
            // A full line ends here: it is handed out whole.
            fullLineEnded = true;
        } else {
            // The line is full: further keys other than the line end are dropped.
            continue;
        }
        if (echo) {
            Echo(c);
        }
        if (fullLineEnded) {
            break;
        }
    }

    if (!fullLineEnded && (sInputLength == 0 || !IsLineEnd(sInputLine[sInputLength - 1]))) {
        return zadStr();
    }
    if (echo) {
        Echo('\n');
    }
    const int32 keep = fullLineEnded ? sInputLength : sInputLength - 1;
    std::memcpy(sResultLine, sInputLine, static_cast<size_t>(keep));
    sResultLine[keep] = '\0';
    sInputLength = 0;
    sInputLine[0] = '\0';
    return zadStr(sResultLine);
}

void zadPlatformConsoleLinux::Reset()
{
    if (m_ownsOutputFd && m_outputFd >= 0) {
        close(m_outputFd);
    }
    m_ownsOutputFd = false;
    m_outputFd = -1;
    m_open = false;
    m_failed = false;
    m_usesInheritedOutput = false;
    sInputLength = 0;
    sInputLine[0] = '\0';
}
