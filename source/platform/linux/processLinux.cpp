// The Linux process service: posix_spawn with an argument vector, the child's output read from
// a pipe until end of file, the child reaped with waitpid; the process list from /proc.
#include "platform/process.h"

#include "platform/platformApp.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const uint8 kChildOutputColor[4] = {0xc0, 0xc0, 0xc0, 0xff};

namespace {
constinit zadPlatformProcessLinux sProcess;

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Writes all bytes to fd; false when the write fails.
bool ProcessLinuxWriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void PrintChildLine(const zadStr& line)
{
    // The child's text is never used as a format.
    zadPlatform::cApp->PrintColor(kChildOutputColor, "%s", line.c_str());
}

// The executable file name of process pid: the target of /proc/<pid>/exe when it can be read,
// else the first word of its command line, else its kernel name. Empty when the process is gone.
zadStr ExecutableName(const char* pid)
{
    char path[64];
    char target[4096];
    std::snprintf(path, sizeof(path), "/proc/%s/exe", pid);
    ssize_t n = readlink(path, target, sizeof(target) - 1);
    if (n > 0) {
        target[n] = '\0';
        static const char kDeleted[] = " (deleted)";
        size_t len = static_cast<size_t>(n);
        if (len > sizeof(kDeleted) - 1 && std::strcmp(target + len - (sizeof(kDeleted) - 1), kDeleted) == 0) {
            target[len - (sizeof(kDeleted) - 1)] = '\0';
        }
        const char* slash = std::strrchr(target, '/');
        return zadStr(slash ? slash + 1 : target);
    }
    std::snprintf(path, sizeof(path), "/proc/%s/cmdline", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, target, sizeof(target) - 1);
        close(fd);
        if (n > 0) {
            target[n] = '\0'; // the first word ends at its NUL
            const char* slash = std::strrchr(target, '/');
            return zadStr(slash ? slash + 1 : target);
        }
    }
    std::snprintf(path, sizeof(path), "/proc/%s/comm", pid);
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, target, sizeof(target) - 1);
        close(fd);
        if (n > 0) {
            if (target[n - 1] == '\n') {
                --n;
            }
            target[n] = '\0';
            return zadStr(target);
        }
    }
    return zadStr();
}

bool IsAllDigits(const char* text)
{
    if (!*text) {
        return false;
    }
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}
} // namespace

namespace zadPlatform {
constinit zadPlatformProcess* cProcess = &sProcess;
}

void zadPlatformProcessLinux::SplitCommandLine(const char* commandLine, zadArray<zadStr>& out)
{
    if (!commandLine) {
        return;
    }
    const char* p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            ++p;
        }
        if (!*p) {
            return;
        }
        zadStr word;
        bool quoted = false;
        for (; *p; ++p) {
            if (*p == '\\' && p[1] == '"') {
                word += '"';
                ++p;
            } else if (*p == '"') {
                quoted = !quoted;
            } else if (!quoted && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
                break;
            } else {
                word += *p;
            }
        }
        out.Push(static_cast<zadStr&&>(word));
    }
}

namespace {

// Starts words[0] (looked up on PATH) with the argument vector words, its standard output and
// error into a pipe whose reading end readEnd receives, its standard input an empty pipe. False
// when it could not be started (with warning when set).
bool Spawn(const zadArray<zadStr>& words, pid_t& pid, int& readEnd, const char* warning)
{
    readEnd = -1;
    if (words.Length() == 0) {
        return false;
    }
    // Output pipe: the child writes, the game reads. Input pipe: the child reads. Every end is
    // close-on-exec; the child receives its two ends through the spawn's dup2 actions only.
    int outPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0) {
        CloseFd(outPipe[0]);
        CloseFd(outPipe[1]);
        if (warning) {
            zadPlatform::cApp->Warning("%s", warning);
        }
        return false;
    }

    posix_spawn_file_actions_t actions;
    bool actionsOk = posix_spawn_file_actions_init(&actions) == 0;
    if (actionsOk) {
        actionsOk = posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO) == 0 &&
                    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO) == 0 &&
                    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDERR_FILENO) == 0;
        if (!actionsOk) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
    if (!actionsOk) {
        CloseFd(outPipe[0]);
        CloseFd(outPipe[1]);
        CloseFd(inPipe[0]);
        CloseFd(inPipe[1]);
        if (warning) {
            zadPlatform::cApp->Warning("%s", warning);
        }
        return false;
    }

    // The argument vector, never a shell.
    const int32 count = static_cast<int32>(words.Length());
    char** argv = new char*[static_cast<size_t>(count) + 1];
    for (int32 i = 0; i < count; ++i) {
        static char sEmpty[1] = {0};
        argv[i] = words[i].c_str() ? const_cast<char*>(words[i].c_str()) : sEmpty;
    }
    argv[count] = nullptr;

    const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    delete[] argv;

    // The child's ends belong to the child alone: while the game holds copies of them, the
    // output pipe never reaches end of file. The game never writes to the child, so its input
    // end is closed as well and a child that reads its input sees end of file at once.
    CloseFd(outPipe[1]);
    CloseFd(inPipe[0]);
    CloseFd(inPipe[1]);
    if (spawnError != 0) {
        CloseFd(outPipe[0]);
        return false;
    }
    readEnd = outPipe[0];
    return true;
}

// Waits for the child; its wait status.
int WaitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

bool zadPlatformProcessLinux::CreateChildProcess(const char* commandLine)
{
    zadArray<zadStr> words;
    SplitCommandLine(commandLine, words);
    pid_t pid = -1;
    int readEnd = -1;
    if (!Spawn(words, pid, readEnd,
               "zadPlatformProcessWindows::CreateChildProcess: Failed to create pipe and handle\n")) {
        return false;
    }
    int outPipe[2] = {readEnd, -1};

    // Read to end of file. Every chunk is echoed raw to standard output; every completed line
    // (carriage returns shown as blanks) is printed at once. A last piece without a line end is
    // printed only when a line end came before it.
    zadStr pending;
    bool seenLineEnd = false;
    bool echo = true;
    char chunk[kReadChunkSize + 1];
    for (;;) {
        ssize_t n = read(outPipe[0], chunk, kReadChunkSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        chunk[n] = '\0';
        if (echo && !ProcessLinuxWriteAll(STDOUT_FILENO, chunk, static_cast<size_t>(n))) {
            // Reading goes on, so that the child is never left blocked on a full pipe.
            echo = false;
        }
        const char* start = chunk;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\r') {
                chunk[i] = ' ';
            } else if (chunk[i] == '\n') {
                pending.Append(start, static_cast<int>(chunk + i - start));
                PrintChildLine(pending);
                pending.Clear();
                seenLineEnd = true;
                start = chunk + i + 1;
            }
        }
        if (start < chunk + n) {
            pending.Append(start, static_cast<int>(chunk + n - start));
        }
    }
    if (seenLineEnd && !pending.IsEmpty()) {
        PrintChildLine(pending);
    }
    CloseFd(outPipe[0]);
    WaitFor(pid);
    return true;
}

int32 zadPlatformProcessLinux::RunCapture(const zadArray<zadStr>& arguments, zadStr& output)
{
    output.Clear();
    pid_t pid = -1;
    int readEnd = -1;
    if (!Spawn(arguments, pid, readEnd, nullptr)) {
        return -1;
    }
    char chunk[kReadChunkSize];
    for (;;) {
        const ssize_t n = read(readEnd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.Append(chunk, static_cast<int>(n));
    }
    CloseFd(readEnd);
    const int status = WaitFor(pid);
    if (WIFSIGNALED(status)) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool zadPlatformProcessLinux::IsProcessRunning(const char* name)
{
    if (!name) {
        return false;
    }
    // Programs here have no ".exe": a name ending in it also matches the file name without it.
    zadStr full(name);
    zadStr bare(name);
    static const char kExe[] = ".exe";
    const int32 exeLength = static_cast<int32>(sizeof(kExe) - 1);
    const bool hasExe = full.Length() > exeLength && std::strcmp(full.c_str() + full.Length() - exeLength, kExe) == 0;
    if (hasExe) {
        bare.Truncate(static_cast<uint>(full.Length() - exeLength));
    }

    DIR* dir = opendir("/proc");
    if (!dir) {
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (!IsAllDigits(entry->d_name)) {
            continue;
        }
        zadStr exe = ExecutableName(entry->d_name);
        if (exe.IsEmpty()) {
            continue;
        }
        if (std::strcmp(exe.c_str(), full.c_str()) == 0 || (hasExe && std::strcmp(exe.c_str(), bare.c_str()) == 0)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

uint32 zadPlatformProcessLinux::GetProcessId()
{
    return static_cast<uint32>(getpid());
}
