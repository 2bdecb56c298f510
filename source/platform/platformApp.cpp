#include "platform/platformApp.h"

#include "core/actions.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/engine.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/containedName.h"
#include "framework/exception.h"
#include "platform/platformConsole.h"
#include "platform/platformFile.h"
#include "platform/splash.h"
#include "platform/sdl/platformAppSDL.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <thread>
#include <unistd.h>

const uint8 zadPlatformApp::kColorWhite[4] = {0xff, 0xff, 0xff, 0xff};
const uint8 zadPlatformApp::kColorYellow[4] = {0xff, 0xff, 0x00, 0xff};
const uint8 zadPlatformApp::kColorLightGrey[4] = {0xe0, 0xe0, 0xe0, 0xff};

namespace {
constexpr int kPrintBufferSize = 4096;
constexpr int kLogBufferSize = 3584;

// The print buffers are reached from several threads: each thread has its own.
thread_local char tPrintBuffer[kPrintBufferSize];
thread_local char tErrorBuffer[kPrintBufferSize];

void FormatInto(char* buffer, const char* fmt, va_list args)
{
    int n = std::vsnprintf(buffer, kPrintBufferSize, fmt ? fmt : "", args);
    if (n < 0) {
        buffer[0] = '\0';
    }
    buffer[kPrintBufferSize - 1] = '\0';
}

// The redirected log file: its path, the bytes the log wrote to it and the session's first lines,
// which begin each new file when the log is moved aside. Lines come from several threads.
struct LogFileState {
    std::mutex mutex;
    char path[4096] = "stdout.txt";
    char olderPath[4096] = "stdout.1.txt";
    uint64 written = 0;
    char head[zadPlatformApp::kLogHeadBytes] = {};
    size_t headLength = 0;
    bool headClosed = false;
    // No new file could be begun: nothing more is written to it.
    bool stopped = false;
};
constinit LogFileState sLogFile;

void LogFileLocalStamp(char* out, size_t size)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::snprintf(out, size, "%02d:%02d:%02d: ", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

zadPlatformConsolePrintFn sConsolePrint = nullptr;
zadVideoDeviceHooks sVideoHooks = {};

// The single application object: the Linux flavour of the SDL application.
constinit zadPlatformAppSDLLinux sApp;

void OnVsyncChanged(zadCvar* cvar)
{
    zadPlatform::cApp->SetSwapInterval(cvar->GetInt());
}

// The package file system's base directory ("." while it has none).
zadStr PackageBasePath()
{
    const char* base = kf_basepath.GetString();
    return zadStr((base && base[0]) ? base : ".");
}

// The per-user path of a configuration file name.
zadStr UserConfigPath(const char* name)
{
    zadStr pref;
    zadPlatform::cApp->GetPrefPath(pref, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    return JoinPath(pref.c_str(), name);
}

// The base-path name of a configuration file.
zadStr BaseConfigPath(const char* name)
{
    return JoinPath(PackageBasePath().c_str(), name);
}

// The longest configuration file read from a folder: many times what every binding and every
// archived setting take.
constexpr int64 kMaxConfigFileSize = int64(1) << 20;

// A configuration file of one folder read whole (see ReadFileAlloc). A file longer than
// kMaxConfigFileSize is refused with a warning naming it and counts as missing, so the search
// goes on as if it were not there.
int64 ReadFolderConfigFile(const zadStr& path, char** text)
{
    const int64 length = zadPlatform::cFile->ReadFileAlloc(path.c_str(), text, kMaxConfigFileSize);
    if (length == zadPlatformFile::kFileTooLarge) {
        zadPlatform::cApp->Warning("Warning: %s is not read: a configuration file may hold at most %lld bytes\n",
                                   path.c_str(), static_cast<long long>(kMaxConfigFileSize));
        return -1;
    }
    return length;
}
} // namespace

namespace zadPlatform {
constinit zadPlatformApp* cApp = &sApp;
}

// The video-mode cvars.
ZAD_CVAR_DEFINE(v_width, "v_width", "1024", "Video resoultion width", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(v_height, "v_height", "768", "Video resolution height", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(v_windowed, "v_windowed", "0", "Set either windowed or fullscreen mode", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(v_borderless, "v_borderless", "0", "Hide window border for non-fullscreen mode",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(v_refresh, "v_refresh", "60", "Video refresh rate (fullscreen only)", CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE_CALLBACK(v_vsync, "v_vsync", "1", "Vertical sync (0 = off, 1 = on, -1 = adaptive)",
                         CVF_INT | CVF_ARCHIVE, OnVsyncChanged);
ZAD_CVAR_DEFINE(v_displaymonitor, "v_displaymonitor", "0", "Set index for which monitor to display",
                CVF_INT | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(v_displayrestart, "v_displayrestart", "-1", "Internal use only - do not modify", CVF_INT);

// ---------------------------------------------------------------------------------------------
// Console commands

namespace {
void Cmd_Exec_f()
{
    if (Cmd_Argc() < 2) {
        zadPlatform::cApp->Print("exec <file.cfg>\n");
        return;
    }
    zadPlatform::cApp->ExecConfigFile(Cmd_Argv(1));
}

void Cmd_Restart_f()
{
    zadPlatform::cApp->Restart();
}

void Cmd_TestError_f()
{
    if (Cmd_Argc() >= 2) {
        zadPlatform::cApp->Error("%s", Cmd_Argv(1));
    }
    zadPlatform::cApp->Error("%s", "Test error");
}

void Cmd_WriteUserConfig_f()
{
    zadPlatform::cApp->WriteConfigFile(ZAD_APP_CONFIG_FILE);
}

void Cmd_ListResolutions_f()
{
    static const uint8 kCyan[4] = {0x00, 0xff, 0xff, 0xff};
    static const uint8 kGreen[4] = {0x00, 0xff, 0x00, 0xff};
    zadArray<zadDisplayMode> modes;
    zadPlatform::cApp->GetDisplayModes(modes);
    zadPlatform::cApp->PrintColor(kCyan, "\nAvailable Resolutions:\n");
    for (uint32 i = 0; i < modes.Length(); ++i) {
        zadPlatform::cApp->PrintColor(kGreen, "%ix%i (%i)\n", modes[i].width, modes[i].height, modes[i].refreshRate);
    }
}
} // namespace

ZAD_CMD_DEFINE(cmdExec, "exec", Cmd_Exec_f);
ZAD_CMD_DEFINE(cmdRestart, "restart", Cmd_Restart_f);
ZAD_CMD_DEFINE(cmdTestError, "testerror", Cmd_TestError_f);
ZAD_CMD_DEFINE(cmdWriteUserConfig, "writeuserconfig", Cmd_WriteUserConfig_f);
ZAD_CMD_DEFINE(cmdListResolutions, "listresolutions", Cmd_ListResolutions_f);

// ---------------------------------------------------------------------------------------------
// Hooks of the services above the platform layer

void PlatformApp_SetConsolePrint(zadPlatformConsolePrintFn fn)
{
    sConsolePrint = fn;
}

void PlatformApp_SetVideoDeviceHooks(const zadVideoDeviceHooks& hooks)
{
    sVideoHooks = hooks;
}

const zadVideoDeviceHooks& PlatformApp_GetVideoDeviceHooks()
{
    return sVideoHooks;
}

// ---------------------------------------------------------------------------------------------
// The interface's defaults

void zadPlatformApp::ApplyDisplayModeCvar()
{
    const int32 index = v_displayrestart.GetInt();
    if (index < 0) {
        return;
    }
    zadArray<zadDisplayMode> modes;
    GetDisplayModes(modes);
    if (index >= static_cast<int32>(modes.Length())) {
        return;
    }
    const zadDisplayMode& mode = modes[index];
    v_width.SetInt(mode.width);
    v_height.SetInt(mode.height);
    v_refresh.SetInt(mode.refreshRate);
}

void zadPlatformApp::Main(int32 argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    m_stdoutFile = nullptr;
    // The services that read the command line before the engine starts.
    Cvar_SetCommandLine(argc, argv);
    PakFile_SetCommandLine(argc, argv);

    try {
        zadPlatform::cConsole->Init();
        if (!UsesInheritedOutput()) {
            RedirectStdout();
        }
        RedirectStderr();
        zadPlatform::cSplash->Show();
        zad::cEngine->Init();
        zadPlatform::cSplash->Hide();
        Print("Running game session\n");
        zad::cEngine->Run();
    } catch (const std::exception& e) {
        const char* what = e.what();
        Error("Standard exception caught in zadPlatformApp::Main: %s\n",
              (what && what[0]) ? what : "Unknown exception");
    } catch (const zadException& e) {
        Error("Game-specific exception caught in zadPlatformApp::Main: %s\n", e.GetMessage());
    } catch (...) {
        Error("Unknown C++ exception caught in zadPlatformApp::Main\n");
    }
}

int32 zadPlatformApp::CheckParam(const char* name)
{
    if (!name || !m_argv) {
        return 0;
    }
    for (int32 i = 1; i < m_argc; ++i) {
        if (m_argv[i] && strcasecmp(m_argv[i], name) == 0) {
            return i;
        }
    }
    return 0;
}

bool zadPlatformApp::ConfigFileExists(const char* name)
{
    if (!name) {
        return false;
    }
    if (zadPlatform::cFile->FileExists(UserConfigPath(name).c_str())) {
        return true;
    }
    return zadPlatform::cFile->FileExists(BaseConfigPath(name).c_str());
}

namespace {
// Configuration files executed inside one another on this thread. A file that executes itself
// (or two that execute each other) would otherwise recurse until the stack runs out, and files
// that execute one another several times would run exponentially many files.
constexpr int32 kMaxExecDepth = 16;
// Files one exec typed or run by the program may run, itself and every file it executes.
constexpr int32 kMaxExecFiles = 256;
thread_local int32 tExecDepth = 0;
// The names of the files being executed, outermost first (normalised by ExecKey).
thread_local const char* tExecNames[kMaxExecDepth];
// Files run since the outermost exec began, and whether its budget ran out.
thread_local int32 tExecFilesRun = 0;
thread_local bool tExecBudgetWarned = false;
bool sExecRepeatChecks = true;

// The name as the lookups see it: ASCII case and the separator kind do not matter, and "."
// segments and doubled separators are left out.
zadStr ExecKey(const char* name)
{
    zadStr key;
    for (const char* p = name; *p;) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\') {
            ++end;
        }
        const bool skip = end == p || (end - p == 1 && p[0] == '.');
        if (!skip) {
            if (!key.IsEmpty()) {
                key += '/';
            }
            for (const char* c = p; c < end; ++c) {
                key += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
            }
        }
        p = *end ? end + 1 : end;
    }
    return key;
}

bool IsBeingExecuted(const char* key)
{
    for (int32 i = 0; i < tExecDepth; ++i) {
        if (std::strcmp(tExecNames[i], key) == 0) {
            return true;
        }
    }
    return false;
}

struct ExecDepthScope {
    explicit ExecDepthScope(const char* key)
    {
        tExecNames[tExecDepth] = key;
        ++tExecDepth;
    }
    ~ExecDepthScope() { --tExecDepth; }
    ExecDepthScope(const ExecDepthScope&) = delete;
    ExecDepthScope& operator=(const ExecDepthScope&) = delete;
};
} // namespace

void PlatformApp_SetExecRepeatChecks(bool on)
{
    sExecRepeatChecks = on;
}

bool zadPlatformApp::ExecConfigFile(const char* name)
{
    // A configuration name stays inside the folder it is looked up in.
    if (!Path_IsContainedName(name)) {
        Warning("Warning: refusing to execute \"%s\": configuration names must be relative and must not "
                "contain \"..\"\n",
                name ? name : "");
        return false;
    }
    const zadStr key = ExecKey(name);
    if (tExecDepth == 0) {
        tExecFilesRun = 0;
        tExecBudgetWarned = false;
    }
    if (sExecRepeatChecks && IsBeingExecuted(key.c_str())) {
        Warning("Warning: refusing to execute \"%s\": it is already being executed (does a file execute "
                "itself?)\n",
                name);
        return false;
    }
    if (tExecDepth >= kMaxExecDepth) {
        Warning("Warning: refusing to execute \"%s\": configuration files are nested more than %d deep (does a "
                "file execute itself?)\n",
                name, kMaxExecDepth);
        return false;
    }
    if (sExecRepeatChecks && tExecFilesRun >= kMaxExecFiles) {
        // One warning per outermost exec: the files that still ask would repeat it many times.
        if (!tExecBudgetWarned) {
            tExecBudgetWarned = true;
            Warning("Warning: refusing to execute \"%s\" and any further file: one exec has already run %d "
                    "configuration files\n",
                    name, kMaxExecFiles);
        }
        return false;
    }
    ++tExecFilesRun;
    ExecDepthScope depth(key.c_str());
    const zadStr paths[2] = {UserConfigPath(name), BaseConfigPath(name)};
    for (const zadStr& path : paths) {
        char* text = nullptr;
        const int64 length = ReadFolderConfigFile(path, &text);
        if (length < 0) {
            continue;
        }
        // The file could be opened: the search ends here.
        bool executed = false;
        if (length > 0 && text && text[0]) {
            Cmd_Execute(text, 0);
            executed = true;
        }
        std::free(text);
        return executed;
    }
    void* data = nullptr;
    const int64 length = zad::cPakFile->ReadFile(name, &data, &zadTaggedMemory::AutoHeap, kPakFileMaxText);
    if (length > 0 && data) {
        // The "auto" heap is purged at the end of the frame.
        Cmd_Execute(static_cast<const char*>(data), 0);
        return true;
    }
    if (length == kPakFileUnreadable) {
        Warning("Warning: %s cannot be read: %s\n", name, zad::cPakFile->GetReadFailure());
    } else if (length < 0) {
        Warning("Warning: %s not found\n", name);
    }
    return false;
}

bool zadPlatformApp::ReadConfigFile(const char* name, zadStr& out)
{
    if (!Path_IsContainedName(name)) {
        return false;
    }
    const zadStr paths[2] = {UserConfigPath(name), BaseConfigPath(name)};
    for (const zadStr& path : paths) {
        char* text = nullptr;
        const int64 length = ReadFolderConfigFile(path, &text);
        if (length < 0) {
            continue;
        }
        out = zadStr(text != nullptr ? text : "");
        std::free(text);
        return true;
    }
    void* data = nullptr;
    const int64 length = zad::cPakFile->ReadFile(name, &data, &zadTaggedMemory::AutoHeap, kPakFileMaxText);
    if (length < 0 || data == nullptr) {
        return false;
    }
    out.Assign(static_cast<const char*>(data), int(length));
    return true;
}

void zadPlatformApp::WriteConfigFile(const char* name)
{
    if (!name) {
        return;
    }
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(UserConfigPath(name).c_str(), false);
    if (!file) {
        file = zadPlatform::cFile->OpenFileWrite(BaseConfigPath(name).c_str(), false);
    }
    if (!file) {
        Warning("zadPlatformApp::WriteConfigFile - Unable to write configuration file\n");
        return;
    }
    Key_WriteBindings(file);
    Cvar_WriteArchived(file);
    // The finished file is renamed over the old one; when that fails the old one stays.
    const bool written = file->Commit();
    delete file;
    if (!written) {
        Warning("zadPlatformApp::WriteConfigFile - Unable to write configuration file\n");
    }
}

void zadPlatformApp::OutputDebugText(const char* text)
{
    std::fputs(text, stdout);
}

void zadPlatformApp::LogOutput(const char* text)
{
    if (!text) {
        return;
    }
    if (UsesInheritedOutput()) {
        OutputDebugText(text);
        return;
    }
    char local[kLogBufferSize];
    std::strncpy(local, text, kLogBufferSize - 1);
    local[kLogBufferSize - 1] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const zadStr line = zadStr::Format("%02d:%02d:%02d: %s", tm.tm_hour, tm.tm_min, tm.tm_sec, local);
    if (m_stdoutFile == nullptr) {
        OutputDebugText(line.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(sLogFile.mutex);
    const size_t length = size_t(line.Length());
    if (!sLogFile.stopped && sLogFile.written > 0 && sLogFile.written + length > m_qwLogFileLimit) {
        StartNewLogFile();
    }
    if (sLogFile.stopped) {
        return;
    }
    if (!sLogFile.headClosed) {
        // Whole lines only, and no more than a quarter of the file.
        const size_t room =
            m_qwLogFileLimit / 4 < sizeof(sLogFile.head) ? size_t(m_qwLogFileLimit / 4) : sizeof(sLogFile.head);
        if (sLogFile.headLength + length <= room) {
            std::memcpy(sLogFile.head + sLogFile.headLength, line.c_str(), length);
            sLogFile.headLength += length;
        } else {
            sLogFile.headClosed = true;
        }
    }
    sLogFile.written += length;
    OutputDebugText(line.c_str());
}

void zadPlatformApp::StartNewLogFile()
{
    // (The caller holds the log's lock.) What other code wrote to the stream goes with it. The
    // new file takes the stream's descriptor, so the stream itself stays valid whatever happens.
    std::fflush(stdout);
    const bool moved = std::rename(sLogFile.path, sLogFile.olderPath) == 0;
    const int fd = open(sLogFile.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    char stamp[16];
    LogFileLocalStamp(stamp, sizeof(stamp));
    if (fd < 0 || dup2(fd, fileno(stdout)) < 0) {
        if (fd >= 0) {
            close(fd);
        }
        std::fprintf(stdout, "%sThe log stops here: no new log file could be begun\n", stamp);
        std::fflush(stdout);
        sLogFile.stopped = true;
        return;
    }
    close(fd);
    std::fwrite(sLogFile.head, 1, sLogFile.headLength, stdout);
    char note[256];
    const int n =
        moved ? std::snprintf(note, sizeof(note), "%sThe log reached %llu bytes: the lines before this one are in %s\n",
                              stamp, static_cast<unsigned long long>(m_qwLogFileLimit), kLogOlderCopy)
              : std::snprintf(note, sizeof(note),
                              "%sThe log reached %llu bytes: the lines before this one are lost (it could "
                              "not be moved aside)\n",
                              stamp, static_cast<unsigned long long>(m_qwLogFileLimit));
    std::fputs(note, stdout);
    std::fflush(stdout);
    sLogFile.written = uint64(sLogFile.headLength) + uint64(n > 0 ? n : 0);
}

void zadPlatformApp::ConsoleOutput(const uint8 rgba[4], const char* text)
{
    if (sConsolePrint) {
        sConsolePrint(rgba, text);
    }
}

bool zadPlatformApp::DeveloperEnabled() const
{
    return developer.GetBool();
}

bool zadPlatformApp::UsesInheritedOutput() const
{
    return zadPlatform::cConsole->UsesInheritedOutput();
}

void zadPlatformApp::Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(kColorWhite, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::PrintColor(const uint8 rgba[4], const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(rgba, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VWarning(fmt, args);
    va_end(args);
}

void zadPlatformApp::VWarning(const char* fmt, va_list args)
{
    FormatInto(tPrintBuffer, fmt, args);
    ConsoleOutput(kColorYellow, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::DevPrint(const char* fmt, ...)
{
    if (!DeveloperEnabled()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    FormatInto(tPrintBuffer, fmt, args);
    va_end(args);
    ConsoleOutput(kColorLightGrey, tPrintBuffer);
    LogOutput(tPrintBuffer);
}

void zadPlatformApp::Error(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatInto(tErrorBuffer, fmt, args);
    va_end(args);
    std::fprintf(stderr, "Error - %s\n", tErrorBuffer);
    std::fflush(stderr);
    LogOutput(tErrorBuffer);
    std::fflush(stdout);
    std::_Exit(kFatalExitCode);
}

int32 zadPlatformApp::MessageBox(const char* fmt, ...)
{
    return -1;
}

void zadPlatformApp::GetLocalTime(zadLocalTime& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    out.second = tm.tm_sec;
    out.minute = tm.tm_min;
    out.hour = tm.tm_hour;
    out.day = tm.tm_mday;
    out.month = tm.tm_mon;
    out.year = tm.tm_year;
    char text[64];
    if (!asctime_r(&tm, text)) {
        text[0] = '\0';
    }
    out.text = text;
}

int32 zadPlatformApp::GetCPUCount()
{
    return static_cast<int32>(std::thread::hardware_concurrency());
}

zadStr& zadPlatformApp::GetPrefPath(zadStr& out, const char* organisation, const char* product)
{
    out = "./";
    return out;
}

void zadPlatformApp::RaiseException(uint32 code)
{
    *static_cast<volatile uint32*>(nullptr) = code;
}

void zadPlatformApp::RedirectStdout()
{
    // Text mode ("wt") is the only mode on this system. The log is written line by line, so a
    // run that hangs or is killed still leaves every line printed before.
    std::lock_guard<std::mutex> lock(sLogFile.mutex);
    // The files are named by full path: moving the log aside must not depend on the working
    // directory of the moment.
    char directory[sizeof(sLogFile.path) - 32];
    if (getcwd(directory, sizeof(directory)) != nullptr) {
        std::snprintf(sLogFile.path, sizeof(sLogFile.path), "%s/stdout.txt", directory);
        std::snprintf(sLogFile.olderPath, sizeof(sLogFile.olderPath), "%s/%s", directory, kLogOlderCopy);
    } else {
        std::snprintf(sLogFile.path, sizeof(sLogFile.path), "stdout.txt");
        std::snprintf(sLogFile.olderPath, sizeof(sLogFile.olderPath), "%s", kLogOlderCopy);
    }
    sLogFile.written = 0;
    sLogFile.headLength = 0;
    sLogFile.headClosed = false;
    sLogFile.stopped = false;
    m_stdoutFile = std::freopen(sLogFile.path, "w", stdout);
    if (m_stdoutFile != nullptr) {
        std::setvbuf(m_stdoutFile, nullptr, _IOLBF, 0);
    }
}

void zadPlatformApp::RedirectStderr()
{
    m_stderrFile = std::freopen("stderr.txt", "w", stderr);
}

bool Platform_IsNonInteractive()
{
    const char* v = std::getenv("ZAD_NONINTERACTIVE");
    return v != nullptr && v[0] != '\0';
}

int32 App_VideoWidth()
{
    return zadPlatform::cApp->m_width;
}

int32 App_VideoHeight()
{
    return zadPlatform::cApp->m_height;
}
