#include "core/preprocess.h"

#include "core/cvar.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/array.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
#include <mcpp_lib.h>
}

#if defined(__SANITIZE_ADDRESS__)
#define ZAD_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZAD_LEAK_CHECKER 1
#endif
#endif
#if defined(ZAD_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// mcpp keeps a few small allocations of every run (names of the files it read) that it never
// frees; under the leak checker, what mcpp itself allocates is not counted as a leak.
void IgnoreMcppAllocations(bool ignore)
{
#if defined(ZAD_LEAK_CHECKER)
    if (ignore) {
        __lsan_disable();
    } else {
        __lsan_enable();
    }
#else
    (void)ignore;
#endif
}

} // namespace

// The C library functions mcpp calls, as the linker's --wrap option names them: __real_x is the
// C library's x, and mcpp's calls of x arrive at __wrap_x below.
extern "C" {
FILE* __real_fopen(const char* name, const char* mode);
char* __real_fgets(char* buf, int n, FILE* file);
int __real_ferror(FILE* file);
int __real_fseek(FILE* file, long offset, int whence);
long __real_ftell(FILE* file);
int __real___xstat(int version, const char* path, struct stat* st);
ssize_t __real_readlink(const char* path, char* buf, size_t size);
char* __real_getcwd(char* buf, size_t size);

FILE* __wrap_fopen(const char* name, const char* mode);
char* __wrap_fgets(char* buf, int n, FILE* file);
int __wrap_ferror(FILE* file);
int __wrap_fseek(FILE* file, long offset, int whence);
long __wrap_ftell(FILE* file);
int __wrap___xstat(int version, const char* path, struct stat* st);
ssize_t __wrap_readlink(const char* path, char* buf, size_t size);
char* __wrap_getcwd(char* buf, size_t size);

// mcpp's own functions that one of its objects calls in another, wrapped the same way: its
// allocator (to bound the work of macro replacement), its directive reader and its include (to
// observe what it reads), and its fatal error, with the line it is reading.
char* __real_xmalloc(size_t size);
void __real_directive(void);
int __real_do_include(int next);
char* __wrap_xmalloc(size_t size);
void __wrap_directive(void);
int __wrap_do_include(int next);
void cfatal(const char* format, const char* arg1, long arg2, const char* arg3);
void clear_exp_mac(void);
extern long src_line;
// mcpp's stack of sources being read (files and macro replacements), as an opaque pointer, the
// name of the macro it is replacing and what it is in the middle of.
extern void* infile;
extern char* macro_name;
extern int in_define;
extern int in_directive;
extern int in_getarg;
extern int in_include;
extern int in_if;
}

namespace {

mcpp_open_callback_t sOpenCallback = nullptr;
mcpp_free_callback_t sFreeCallback = nullptr;

// ---- memory streams ---------------------------------------------------------------------------

long MemSeek(mcpp_stream* stream, long offset, int whence)
{
    const long size = static_cast<long>(stream->end - stream->base);
    long origin;
    switch (whence) {
    case SEEK_SET:
        origin = 0;
        break;
    case SEEK_CUR:
        origin = static_cast<long>(stream->current - stream->base);
        break;
    case SEEK_END:
        origin = size;
        break;
    default:
        return -1;
    }
    long target;
    if (__builtin_add_overflow(origin, offset, &target)) {
        target = offset < 0 ? 0 : size;
    }
    if (target < 0) {
        target = 0;
    } else if (target > size) {
        target = size;
    }
    stream->current = stream->base + target;
    return target;
}

size_t MemRead(mcpp_stream* stream, void* dst, size_t elementSize, size_t count)
{
    size_t total;
    if (elementSize == 0 || count == 0 || __builtin_mul_overflow(elementSize, count, &total)) {
        return 0;
    }
    const size_t left = static_cast<size_t>(stream->end - stream->current);
    const size_t n = total < left ? total : left;
    if (n > 0) {
        std::memcpy(dst, stream->current, n);
        stream->current += n;
    }
    return n / elementSize;
}

char* MemGets(char* buf, int n, mcpp_stream* stream)
{
    if (!buf || n <= 0) {
        return nullptr;
    }
    int stored = 0;
    while (stored < n - 1) {
        char c;
        if (stream->read(stream, &c, 1, 1) != 1) {
            break;
        }
        if (c == '\r') {
            continue;
        }
        buf[stored++] = c;
        if (c == '\n') {
            break;
        }
    }
    if (stored == 0 && stream->current >= stream->end) {
        return nullptr;
    }
    buf[stored] = '\0';
    return buf;
}

size_t MemWrite(mcpp_stream* stream, const void* src, size_t elementSize, size_t count)
{
    if (elementSize == 0) {
        return 0;
    }
    const size_t left = static_cast<size_t>(stream->end - stream->current);
    size_t total;
    if (__builtin_mul_overflow(elementSize, count, &total) || total > left) {
        count = left / elementSize;
        total = elementSize * count;
    }
    if (total > 0) {
        std::memcpy(stream->current, src, total);
        stream->current += total;
    }
    return count;
}

int MemClose(mcpp_stream* stream)
{
    if (sFreeCallback && stream->base) {
        sFreeCallback(stream->base);
    }
    std::free(stream);
    return 0;
}

int MemError(mcpp_stream*)
{
    return 0;
}

// ---- file streams -----------------------------------------------------------------------------

long FileSeek(mcpp_stream* stream, long offset, int whence)
{
    if (std::fseek(stream->file, offset, whence) != 0) {
        return -1;
    }
    return std::ftell(stream->file);
}

size_t FileRead(mcpp_stream* stream, void* dst, size_t elementSize, size_t count)
{
    return std::fread(dst, elementSize, count, stream->file);
}

char* FileGets(char* buf, int n, mcpp_stream* stream)
{
    return std::fgets(buf, n, stream->file);
}

size_t FileWrite(mcpp_stream* stream, const void* src, size_t elementSize, size_t count)
{
    return std::fwrite(src, elementSize, count, stream->file);
}

int FileClose(mcpp_stream* stream)
{
    if (stream->standard) {
        return 0;
    }
    const int result = std::fclose(stream->file);
    std::free(stream);
    return result;
}

int FileError(mcpp_stream* stream)
{
    return std::ferror(stream->file);
}

void SetFileOperations(mcpp_stream* stream)
{
    stream->seek = FileSeek;
    stream->read = FileRead;
    stream->gets = FileGets;
    stream->write = FileWrite;
    stream->close = FileClose;
    stream->error = FileError;
}

// ---- the run ----------------------------------------------------------------------------------

// Longest path mcpp may hand over, terminator included.
constexpr size_t kMaxPath = 1024;
// Components a path may have.
constexpr int32 kMaxComponents = 256;

// One file mcpp holds open: the C library handle it was given and the stream behind it.
struct OpenFile {
    FILE* handle;
    mcpp_stream* stream;
    OpenFile* next;
    // The package path; the list runs from the file mcpp reads now to the one that included it,
    // and so on to the main file.
    char name[kMaxPath];
};

// The state of the run under way. Only the thread running mcpp touches it, under the parser
// mutex.
struct RunState {
    // The main file, opened before mcpp starts and handed to mcpp's first open of that name.
    char mainName[kMaxPath];
    mcpp_stream* main;
    bool mainOpened;
    // The file found by mcpp's last look at a name, kept for its open of that name.
    char preparedName[kMaxPath];
    mcpp_stream* prepared;
    OpenFile* files;
    // Large work buffers mcpp asked for (one per macro replacement), and the reason the run was
    // stopped at its bound.
    int32 nExpansions;
    char bound[kMaxPath + 64];
    // The guard's count of the run's macros.
    zadPreprocessorView view;
};
RunState sRun;
Parser_DirectiveObserver sDirectiveObserver = nullptr;
int32 sMaxExpansions = kMaxPreprocessorExpansions;

// Whether this thread is inside mcpp: only then are the C library calls redirected.
thread_local bool tInsideMcpp = false;

// Leaves mcpp for engine code (the callbacks, the package file system), whose own file calls
// must reach the C library; restores the previous state on the way back.
class EngineCall {
public:
    EngineCall() : m_bPrevious(tInsideMcpp)
    {
        tInsideMcpp = false;
        if (m_bPrevious) {
            IgnoreMcppAllocations(false);
        }
    }
    ~EngineCall()
    {
        if (m_bPrevious) {
            IgnoreMcppAllocations(true);
        }
        tInsideMcpp = m_bPrevious;
    }
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

private:
    bool m_bPrevious;
};

void CloseStream(mcpp_stream*& stream)
{
    if (stream) {
        EngineCall call;
        stream->close(stream);
        stream = nullptr;
    }
}

// The package path of a path mcpp built: mcpp sees an empty working directory, so it puts a
// '/' in front of every name; that and repeated separators go, and "." and ".." components are
// resolved. A ".." that would climb above the top stays (the package file system refuses it).
// False when the result is empty or too long.
bool MapName(const char* path, char* out)
{
    if (!path) {
        return false;
    }
    size_t length = 0;
    size_t starts[kMaxComponents];
    bool climbs[kMaxComponents];
    int32 depth = 0;
    const char* p = path;
    while (*p) {
        while (*p == '/') {
            ++p;
        }
        if (!*p) {
            break;
        }
        const char* component = p;
        while (*p && *p != '/') {
            ++p;
        }
        const size_t n = static_cast<size_t>(p - component);
        if (n == 1 && component[0] == '.') {
            continue;
        }
        const bool up = n == 2 && component[0] == '.' && component[1] == '.';
        if (up && depth > 0 && !climbs[depth - 1]) {
            length = starts[--depth];
            continue;
        }
        const size_t start = length;
        if (depth >= kMaxComponents || start + (start ? 1 : 0) + n + 1 > kMaxPath) {
            return false;
        }
        if (start) {
            out[length++] = '/';
        }
        std::memcpy(out + length, component, n);
        length += n;
        starts[depth] = start;
        climbs[depth] = up;
        ++depth;
    }
    out[length] = '\0';
    return length > 0;
}

OpenFile* FindOpenFile(FILE* handle)
{
    for (OpenFile* file = sRun.files; file; file = file->next) {
        if (file->handle == handle) {
            return file;
        }
    }
    return nullptr;
}

void Unlink(OpenFile* target)
{
    for (OpenFile** link = &sRun.files; *link; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            return;
        }
    }
}

// The C library handle reads through the stream as well, should anything read it directly.
ssize_t CookieRead(void* cookie, char* buf, size_t size)
{
    mcpp_stream* stream = static_cast<OpenFile*>(cookie)->stream;
    return static_cast<ssize_t>(stream->read(stream, buf, 1, size));
}

int CookieSeek(void* cookie, off64_t* offset, int whence)
{
    mcpp_stream* stream = static_cast<OpenFile*>(cookie)->stream;
    const long position = stream->seek(stream, static_cast<long>(*offset), whence);
    if (position < 0) {
        return -1;
    }
    *offset = position;
    return 0;
}

int CookieClose(void* cookie)
{
    OpenFile* file = static_cast<OpenFile*>(cookie);
    Unlink(file);
    int result;
    {
        EngineCall call;
        result = file->stream->close(file->stream);
    }
    std::free(file);
    return result;
}

void FillStat(const mcpp_stream* stream, struct stat* st)
{
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = stream->base ? static_cast<off_t>(stream->end - stream->base) : 0;
}

// mcpp asks whether a file is there before it opens it. Before the main file is open it only
// looks at the main file and its system directories, which do not exist here; afterwards every
// name it tries is looked up through the open callback, and a file found is kept for the open.
int StatForMcpp(const char* path, struct stat* st)
{
    char name[kMaxPath];
    if (!st || !MapName(path, name)) {
        errno = ENOENT;
        return -1;
    }
    if (sRun.main && std::strcmp(name, sRun.mainName) == 0) {
        FillStat(sRun.main, st);
        return 0;
    }
    if (!sRun.mainOpened) {
        errno = ENOENT;
        return -1;
    }
    if (!sRun.prepared || std::strcmp(name, sRun.preparedName) != 0) {
        CloseStream(sRun.prepared);
        {
            EngineCall call;
            sRun.prepared = mcpp_fopen(name, "r");
        }
        if (!sRun.prepared) {
            errno = ENOENT;
            return -1;
        }
        std::memcpy(sRun.preparedName, name, std::strlen(name) + 1);
    }
    FillStat(sRun.prepared, st);
    return 0;
}

FILE* OpenForMcpp(const char* path, const char* mode)
{
    // mcpp only reads: the wrapper hands every other mode to the C library.
    char name[kMaxPath];
    if (!MapName(path, name)) {
        errno = ENOENT;
        return nullptr;
    }
    mcpp_stream* stream = nullptr;
    if (sRun.main && std::strcmp(name, sRun.mainName) == 0) {
        stream = sRun.main;
        sRun.main = nullptr;
        sRun.mainOpened = true;
    } else if (sRun.prepared && std::strcmp(name, sRun.preparedName) == 0) {
        stream = sRun.prepared;
        sRun.prepared = nullptr;
    } else {
        EngineCall call;
        stream = mcpp_fopen(name, mode);
    }
    if (!stream) {
        errno = ENOENT;
        return nullptr;
    }
    OpenFile* file = static_cast<OpenFile*>(std::malloc(sizeof(OpenFile)));
    if (!file) {
        CloseStream(stream);
        errno = ENOMEM;
        return nullptr;
    }
    file->stream = stream;
    cookie_io_functions_t functions = {CookieRead, nullptr, CookieSeek, CookieClose};
    FILE* handle = fopencookie(file, "r", functions);
    if (!handle) {
        CloseStream(stream);
        std::free(file);
        errno = ENOMEM;
        return nullptr;
    }
    file->handle = handle;
    std::memcpy(file->name, name, std::strlen(name) + 1);
    file->next = sRun.files;
    sRun.files = file;
    return handle;
}

// ---- mcpp's output ----------------------------------------------------------------------------

// Largest output text of one run; a run that writes more fails.
constexpr uint32 kMaxOutput = 1u << 30;

// Where mcpp's writes of the run under way go. mcpp prints each of its line markers
// ("#line <n> \"<file>\"" and a line feed) through its formatted-output function, starting with
// "#line " and the number in one call, and everything else of its text (a "#line" written in the
// source and produced by a macro included) through the others. With a line map the markers are
// asked for and taken out of the text into the map, so the text is exactly that of a run without
// markers.
struct OutputState {
    zadArray<char>* text;
    zadArray<char>* errors;
    zadLineMap* map;
    bool overflow;
    // The text's line being written (from 1), and whether nothing of it is written yet.
    int32 line;
    bool lineStart;
    // A marker being read, up to its line feed.
    bool inMarker;
    zadStr marker;
    // The file of the last marker that named one.
    zadStr markerFile;
};
OutputState sOutput;

void AppendBytes(zadArray<char>& to, const char* bytes, size_t n)
{
    if (n == 0) {
        return;
    }
    if (n > kMaxOutput - to.Length()) {
        sOutput.overflow = true;
        return;
    }
    const uint32 needed = to.Length() + static_cast<uint32>(n) + 1;
    if (needed > to.Size()) {
        const uint32 doubled = to.Size() < kMaxOutput / 2 ? to.Size() * 2 : kMaxOutput + 1;
        to.Resize(doubled > needed ? doubled : needed);
    }
    for (size_t i = 0; i < n; ++i) {
        to.Push(bytes[i]);
    }
}

bool IsMarkerStart(const char* text, size_t n)
{
    return n > 6 && std::strncmp(text, "#line ", 6) == 0 && text[6] >= '0' && text[6] <= '9';
}

// The package path of the file a marker names. mcpp names the main file by its full path and an
// include as the #include wrote it (relative to the including file, or to the top); the marker
// is written while mcpp reads that file, which is then the newest file it holds open. A name
// that is not that file's comes from a #line directive and is kept as written.
zadStr MarkerFileName(const char* written)
{
    char name[kMaxPath];
    const OpenFile* current = sRun.files;
    if (current) {
        if (MapName(written, name) && std::strcmp(name, current->name) == 0) {
            return zadStr(current->name);
        }
        if (current->next) {
            const char* includer = current->next->name;
            const char* slash = std::strrchr(includer, '/');
            zadStr joined;
            if (slash) {
                joined.Append(includer, static_cast<int>(slash - includer));
                joined += "/";
            }
            joined += written;
            if (joined.c_str() && MapName(joined.c_str(), name) && std::strcmp(name, current->name) == 0) {
                return zadStr(current->name);
            }
        }
    }
    return zadStr(written);
}

// A whole marker: from the text's current line on, the lines are those of its file from its
// number on.
void EndMarker()
{
    const char* p = sOutput.marker.c_str() + 6;
    int64 number = 0;
    while (*p >= '0' && *p <= '9') {
        if (number < 0x7FFFFFFF) {
            number = number * 10 + (*p - '0');
        }
        ++p;
    }
    if (number > 0x7FFFFFFF) {
        number = 0x7FFFFFFF;
    }
    while (*p == ' ') {
        ++p;
    }
    if (*p == '"') {
        const char* first = p + 1;
        const char* last = std::strrchr(first, '"');
        if (last) {
            zadStr written;
            written.Append(first, static_cast<int>(last - first));
            sOutput.markerFile = MarkerFileName(written.c_str() ? written.c_str() : "");
        }
    }
    sOutput.map->Add(sOutput.line, sOutput.markerFile.c_str(), static_cast<int32>(number));
    sOutput.marker.Clear();
    sOutput.inMarker = false;
}

void WriteOutput(const char* text, size_t n, bool formatted)
{
    if (sOutput.map) {
        if (!sOutput.inMarker && formatted && sOutput.lineStart && IsMarkerStart(text, n)) {
            sOutput.inMarker = true;
        }
        if (sOutput.inMarker) {
            const char* feed = static_cast<const char*>(std::memchr(text, '\n', n));
            const size_t taken = feed ? static_cast<size_t>(feed - text) + 1 : n;
            sOutput.marker.Append(text, static_cast<int>(taken));
            if (feed) {
                EndMarker();
            }
            text += taken;
            n -= taken;
        }
    }
    if (n == 0) {
        return;
    }
    AppendBytes(*sOutput.text, text, n);
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n' && sOutput.line < 0x7FFFFFFF) {
            ++sOutput.line;
        }
    }
    sOutput.lineStart = text[n - 1] == '\n';
}

void Write(const char* text, size_t n, OUTDEST destination, bool formatted)
{
    if (destination == OUT) {
        WriteOutput(text, n, formatted);
    } else if (destination == ERR) {
        AppendBytes(*sOutput.errors, text, n);
    }
    // mcpp's debugging output (DBG) is not kept.
}

int OutputChar(int c, OUTDEST destination)
{
    const char ch = static_cast<char>(c);
    Write(&ch, 1, destination, false);
    return static_cast<unsigned char>(ch);
}

int OutputString(const char* text, OUTDEST destination)
{
    if (text) {
        Write(text, std::strlen(text), destination, false);
    }
    return 0;
}

int OutputFormat(OUTDEST destination, const char* format, ...)
{
    if (!format) {
        return 0;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        Write(small, static_cast<size_t>(n), destination, true);
    } else {
        char* large = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (large) {
            std::vsnprintf(large, static_cast<size_t>(n) + 1, format, again);
            Write(large, static_cast<size_t>(n), destination, true);
            std::free(large);
        }
    }
    va_end(again);
    return n;
}

// One mcpp run over fileName. The main file is opened first: when it is absent nothing runs
// (mcpp itself is never asked to open a file that is not there). The output and error texts
// are appended to output and errors; with a map, the run's arguments must ask for line markers,
// which go into the map.
bool RunPreprocessor(const char* fileName, int32 count, char** arguments, zadArray<char>& output,
                     zadArray<char>& errors, zadLineMap* map, bool& overflow)
{
    overflow = false;
    if (!MapName(fileName, sRun.mainName)) {
        return false;
    }
    sRun.view.nMacros = 0;
    sRun.main = mcpp_fopen(fileName, "r");
    if (!sRun.main) {
        return false;
    }
    sRun.mainOpened = false;
    sRun.prepared = nullptr;
    sRun.files = nullptr;
    sRun.nExpansions = 0;
    sRun.bound[0] = '\0';

    // "-Y" belongs to mcpp builds made for a particular compiler; the compiler-independent build
    // linked here rejects it as an unknown option and does nothing else, so it is not passed on.
    zadArray<char*> passed;
    for (int32 i = 0; i < count; ++i) {
        if (std::strcmp(arguments[i], "-Y") != 0) {
            passed.Push(arguments[i]);
        }
    }

    sOutput.text = &output;
    sOutput.errors = &errors;
    sOutput.map = map;
    sOutput.overflow = false;
    sOutput.line = 1;
    sOutput.lineStart = true;
    sOutput.inMarker = false;
    sOutput.marker.Clear();
    sOutput.markerFile = sRun.mainName;

    mcpp_use_mem_buffers(1);
    mcpp_set_out_func(OutputChar, OutputString, OutputFormat);
    IgnoreMcppAllocations(true);
    tInsideMcpp = true;
    mcpp_lib_main(static_cast<int>(passed.Length()), passed.Data());
    // A run that ended by a fatal error inside a macro replacement leaves mcpp's stack of
    // sources and its list of the macros being replaced naming definitions it has freed; the next
    // run's messages would read them. (What those entries hold is left to the process's end.)
    clear_exp_mac();
    infile = nullptr;
    macro_name = nullptr;
    in_define = in_directive = in_getarg = in_include = in_if = 0;
    tInsideMcpp = false;
    IgnoreMcppAllocations(false);
    mcpp_reset_def_out_func();
    // A marker cut off by the end of the run is dropped, as a run without markers never wrote it.
    overflow = sOutput.overflow;
    sOutput.text = nullptr;
    sOutput.errors = nullptr;
    sOutput.map = nullptr;

    CloseStream(sRun.main);
    CloseStream(sRun.prepared);
    // A run that ended early leaves its files open; mcpp forgets them with the run.
    while (sRun.files) {
        OpenFile* file = sRun.files;
        if (std::fclose(file->handle) != 0 && sRun.files == file) {
            Unlink(file);
        }
    }
    return true;
}

struct CallbackInstaller {
    CallbackInstaller() { Parser_InstallPreprocessorCallbacks(); }
};
CallbackInstaller sCallbackInstaller;

} // namespace

// ---- the stream layer -------------------------------------------------------------------------

mcpp_stream* mcpp_fopen(const char* name, const char* mode)
{
    if (sOpenCallback) {
        return sOpenCallback(name, mode);
    }
    return mcpp_open_file_stream(name, mode);
}

mcpp_stream* mcpp_open_file_stream(const char* name, const char* mode)
{
    mcpp_stream* stream = static_cast<mcpp_stream*>(std::calloc(1, sizeof(mcpp_stream)));
    if (!stream) {
        return nullptr;
    }
    stream->file = (name && mode) ? std::fopen(name, mode) : nullptr;
    if (!stream->file) {
        std::free(stream);
        return nullptr;
    }
    SetFileOperations(stream);
    return stream;
}

mcpp_stream* mcpp_open_mem_stream(char* data, size_t size)
{
    mcpp_stream* stream = static_cast<mcpp_stream*>(std::calloc(1, sizeof(mcpp_stream)));
    if (!stream) {
        return nullptr;
    }
    stream->base = data;
    stream->current = data;
    stream->end = data + (data ? size : 0);
    stream->seek = MemSeek;
    stream->read = MemRead;
    stream->gets = MemGets;
    stream->write = MemWrite;
    stream->close = MemClose;
    stream->error = MemError;
    return stream;
}

mcpp_stream* mcpp_stdin_stream()
{
    static mcpp_stream sStdin = [] {
        mcpp_stream stream{};
        stream.file = stdin;
        stream.standard = 1;
        SetFileOperations(&stream);
        return stream;
    }();
    return &sStdin;
}

void mcpp_setopencallback(mcpp_open_callback_t callback)
{
    sOpenCallback = callback;
}

void mcpp_setfreecallback(mcpp_free_callback_t callback)
{
    sFreeCallback = callback;
}

// ---- what mcpp is given -----------------------------------------------------------------------

namespace {

// mcpp's diagnostic printer overflows a fixed buffer on a line of 65 535 bytes; no game text
// comes near this.
constexpr size_t kMaxPreprocessorLine = 32767;
// mcpp's time grows with the square of the nesting of macro calls; no game text nests deeply.
constexpr int32 kMaxPreprocessorNesting = 256;

// The reason the last file of this run was refused, for the message after the run.
thread_local zadStr tRefusal;

// The text is normalised: no carriage return is left, and one in a directive is refused.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

bool IsIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

size_t Parser_NormalisePreprocessorText(char* text, size_t length)
{
    if (!text) {
        return 0;
    }
    char* end = text + length;
    char* to = static_cast<char*>(std::memchr(text, '\r', length));
    if (!to) {
        return length;
    }
    for (const char* from = to; from < end; ++from) {
        if (*from != '\r') {
            *to++ = *from;
        }
    }
    return static_cast<size_t>(to - text);
}

bool Parser_CheckPreprocessorText(const char* name, const char* text, size_t length, zadStr& reason,
                                  zadPreprocessorView* view)
{
    if (!text) {
        return true;
    }
    const char* fileName = name ? name : "";
    // mcpp's line reader ends a line at a NUL byte, and mcpp drops other control characters
    // ("\x1b#" is a directive to it, "#in\x19clude" an include, "/\x1b*" a comment): refuse them
    // all but the blanks and the line feed.
    int32 controlLine = 1;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char u = static_cast<unsigned char>(text[i]);
        if (u == '\n') {
            ++controlLine;
        } else if ((u < 0x20 && u != '\t' && u != '\v' && u != '\f') || u == 0x7F) {
            reason = u == 0 ? zadStr::Format("%s, line %d: a NUL byte", fileName, controlLine)
                            : zadStr::Format("%s, line %d: the control character 0x%02X", fileName, controlLine, u);
            return false;
        }
    }
    int32 macros = view ? view->nMacros : 0;
    // Logical lines: a backslash before a line break joins two physical lines, as mcpp reads
    // them; comments count as a blank; string and character literals end at their quote or at
    // the end of the logical line. The line of a message is the physical line a logical one
    // starts on.
    size_t pos = 0;
    int32 physical = 1;
    int32 depth = 0;
    bool inBlockComment = false;
    while (pos < length) {
        const int32 lineNumber = physical;
        size_t lineLength = 0;
        // The line's significant characters up to the directive's name and its first operand.
        char head[1024];
        size_t headLength = 0;
        bool headDone = false;
        char quote = 0;
        bool lineComment = false;
        // Whether a block comment of this logical line has gone past a line break.
        bool joined = false;
        for (; pos < length; ++pos) {
            char c = text[pos];
            if (c == '\\' && pos + 1 < length && text[pos + 1] == '\n') {
                pos += 1;
                ++physical;
                lineLength += 2;
                continue;
            }
            if (c == '\n' && inBlockComment) {
                // A comment is one blank: the logical line goes on after it, as mcpp reads it
                // ("#/*" and "*/include" on the next line are one #include). The comment's own
                // lines are not counted into its length.
                ++physical;
                joined = true;
                continue;
            }
            if (c == '\n') {
                ++physical;
                ++pos;
                break;
            }
            if (!(inBlockComment && joined)) {
                ++lineLength;
            }
            if (lineLength > kMaxPreprocessorLine) {
                reason = zadStr::Format("%s, line %d: a line longer than %u bytes", fileName, lineNumber,
                                        static_cast<unsigned>(kMaxPreprocessorLine));
                return false;
            }
            char significant = 0; // a character outside comments (a blank for a comment)
            if (inBlockComment) {
                if (c == '*' && pos + 1 < length && text[pos + 1] == '/') {
                    inBlockComment = false;
                    ++pos;
                    ++lineLength;
                    significant = ' ';
                }
            } else if (lineComment) {
                // up to the end of the line
            } else if (quote) {
                if (c == '\\' && pos + 1 < length && text[pos + 1] != '\n') {
                    ++pos;
                    ++lineLength;
                } else if (c == quote) {
                    quote = 0;
                }
                significant = c;
            } else if (c == '/' && pos + 1 < length && text[pos + 1] == '*') {
                inBlockComment = true;
                ++pos;
                ++lineLength;
            } else if (c == '/' && pos + 1 < length && text[pos + 1] == '/') {
                lineComment = true;
            } else {
                if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '(') {
                    if (++depth > kMaxPreprocessorNesting) {
                        reason = zadStr::Format("%s, line %d: parentheses nested more than %d deep", fileName,
                                                lineNumber, kMaxPreprocessorNesting);
                        return false;
                    }
                } else if (c == ')' && depth > 0) {
                    --depth;
                }
                significant = c;
            }
            if (significant && !headDone) {
                if (headLength + 1 < sizeof(head)) {
                    head[headLength++] = significant;
                } else {
                    headDone = true;
                }
            }
        }
        head[headLength] = '\0';
        // A directive: '#' (or its digraph "%:" or trigraph "??=") first, then the name.
        const char* p = head;
        while (IsBlank(*p)) {
            ++p;
        }
        bool directive = false;
        if (p[0] == '#') {
            directive = true;
            p += 1;
        } else if (p[0] == '%' && p[1] == ':') {
            directive = true;
            p += 2;
        } else if (p[0] == '?' && p[1] == '?' && p[2] == '=') {
            directive = true;
            p += 3;
        }
        if (directive) {
            while (IsBlank(*p)) {
                ++p;
            }
            const char* nameStart = p;
            while (IsIdentifierChar(*p)) {
                ++p;
            }
            const size_t nameLength = static_cast<size_t>(p - nameStart);
            const bool include = (nameLength == 7 && std::strncmp(nameStart, "include", 7) == 0) ||
                                 (nameLength == 12 && std::strncmp(nameStart, "include_next", 12) == 0) ||
                                 (nameLength == 6 && std::strncmp(nameStart, "import", 6) == 0);
            if (view && view->pDirectives) {
                const bool lineDirective = (nameLength == 4 && std::strncmp(nameStart, "line", 4) == 0) ||
                                           (nameLength > 0 && nameStart[0] >= '0' && nameStart[0] <= '9');
                view->pDirectives->Push(
                    {lineNumber, physical - (pos > 0 && text[pos - 1] == '\n' ? 1 : 0), include, lineDirective});
            }
            if (nameLength == 6 && std::strncmp(nameStart, "define", 6) == 0 && ++macros > kMaxPreprocessorMacros) {
                reason = zadStr::Format("%s, line %d: too many macros (more than %d in one run)", fileName, lineNumber,
                                        kMaxPreprocessorMacros);
                return false;
            }
            if (include) {
                while (IsBlank(*p)) {
                    ++p;
                }
                const char close = *p == '"' ? '"' : *p == '<' ? '>' : 0;
                if (!close || (!headDone && !std::strchr(p + 1, close))) {
                    reason = zadStr::Format("%s, line %d: only #include \"name\" and #include <name> with the name "
                                            "written out are accepted",
                                            fileName, lineNumber);
                    return false;
                }
            }
        }
    }
    if (view) {
        view->nMacros = macros;
    }
    return true;
}

// ---- the engine's callbacks -----------------------------------------------------------------

void Parser_InstallPreprocessorCallbacks()
{
    mcpp_setopencallback(Parser_OpenPreprocessorFile);
    mcpp_setfreecallback(Parser_FreePreprocessorBuffer);
}

namespace {

// The file name as read through the package file system, normalised, in a "static" block of its
// own (a terminator after size bytes); null when absent or unreadable (result then holds the
// package file system's kPakFileNotFound or kPakFileUnreadable).
char* ReadNormalisedText(const char* name, size_t& size, int64& result)
{
    void* data = nullptr;
    const int64 length =
        name ? zad::cPakFile->ReadFile(name, &data, &zadTaggedMemory::StaticHeap, kPakFileMaxText) : kPakFileNotFound;
    result = length;
    if (length < 0) {
        return nullptr;
    }
    // The block must be this caller's alone: a block someone else keeps track of (one with a
    // registered owner) is copied.
    if (!data || zadTaggedMemory::GetOwnerPointer(data, __FILE__, __LINE__)) {
        char* copy = static_cast<char*>(ZAD_CALLOC(static_cast<size_t>(length) + 1, zadTaggedMemory::StaticHeap));
        if (data) {
            std::memcpy(copy, data, static_cast<size_t>(length));
        }
        data = copy;
    }
    size = Parser_NormalisePreprocessorText(static_cast<char*>(data), static_cast<size_t>(length));
    return static_cast<char*>(data);
}

} // namespace

mcpp_stream* Parser_OpenPreprocessorFile(const char* name, const char* mode)
{
    (void)mode;
    size_t size = 0;
    int64 result = 0;
    char* data = ReadNormalisedText(name, size, result);
    if (!data) {
        // mcpp looks for an include in several folders, so a missing file is routine; a member
        // that exists but cannot be read is a damaged package, said whatever the setting.
        if (result == kPakFileUnreadable) {
            zadPlatform::cApp->Warning("mcpp_setopencallback: %s cannot be read: %s\n", name,
                                       zad::cPakFile->GetReadFailure());
        } else if (developer.GetBool()) {
            zadPlatform::cApp->Warning("mcpp_setopencallback: %s not found\n", name ? name : "");
        }
        return nullptr;
    }
    // The text is normalised once; the check reads it and mcpp is given it, byte for byte. Text
    // that mcpp does not survive is refused before it sees it; the reason is reported when the
    // run is over.
    zadStr refusal;
    if (!Parser_CheckPreprocessorText(name, data, size, refusal, &sRun.view)) {
        if (tRefusal.Length() == 0) {
            tRefusal = refusal;
        }
        ZAD_FREE(data);
        return nullptr;
    }
    // The stream frees its data when it is closed.
    mcpp_stream* stream = mcpp_open_mem_stream(data, size);
    if (!stream) {
        ZAD_FREE(data);
    }
    return stream;
}

void Parser_FreePreprocessorBuffer(void* buffer)
{
    if (buffer) {
        ZAD_FREE(buffer);
    }
}

char** Parser_MakePreprocessorArguments(const char* fileName, const char* defines, int32& count, bool lineMarkers)
{
    zadStr list;
    if (defines) {
        list = defines;
        list += " ";
    }
    list += "ZAD_WIN32 ";
    zadArray<zadStr> split;
    zadStr::SplitChars(list.c_str(), split, ' ');
    // Runs of blanks (an empty define list included) give no empty define: mcpp fails on one.
    zadArray<zadStr> pieces;
    for (uint32 i = 0; i < split.Length(); ++i) {
        if (!split[i].IsEmpty()) {
            pieces.Push(split[i]);
        }
    }

    // Without "-P" mcpp writes line markers.
    const char* const fixed[] = {"mcpp.exe", "-P", fileName ? fileName : "", "-Y", "-e", "utf8"};
    constexpr int32 kFixedCount = 6;
    const int32 fixedCount = lineMarkers ? kFixedCount - 1 : kFixedCount;
    count = fixedCount + static_cast<int32>(pieces.Length());
    char** arguments = new char*[static_cast<size_t>(count)];
    auto copy = [](const char* text) {
        const size_t length = std::strlen(text);
        char* block = static_cast<char*>(ZAD_MALLOC(length + 1, zadTaggedMemory::StaticHeap));
        std::memcpy(block, text, length + 1);
        return block;
    };
    int32 next = 0;
    for (int32 i = 0; i < kFixedCount; ++i) {
        if (!(lineMarkers && i == 1)) {
            arguments[next++] = copy(fixed[i]);
        }
    }
    for (uint32 i = 0; i < pieces.Length(); ++i) {
        arguments[next++] = copy(zadStr::Format("-D %s", pieces[i].c_str()));
    }
    return arguments;
}

void Parser_FreePreprocessorArguments(char** arguments, int32 count)
{
    if (!arguments) {
        return;
    }
    for (int32 i = 0; i < count; ++i) {
        zadTaggedMemory::Free(arguments[i], __FILE__, __LINE__);
    }
    delete[] arguments;
}

// ---- the preprocessed open ------------------------------------------------------------------

bool Parser_PreprocessText(const char* fileName, const char* defines, zadArray<char>& text, zadLineMap* lines,
                           zadStr* diagnostics)
{
    text.Clear();
    if (!fileName) {
        return false;
    }
    zadArray<char> errors;
    bool overflow = false;
    char bound[sizeof(sRun.bound)];
    {
        // One mcpp run at a time in the process: mcpp keeps its state in globals.
        zadScopedLock lock(zadParser::GetMutex());
        int32 count = 0;
        char** arguments = Parser_MakePreprocessorArguments(fileName, defines, count, lines != nullptr);
        tRefusal.Clear();
        RunPreprocessor(fileName, count, arguments, text, errors, lines, overflow);
        std::memcpy(bound, sRun.bound, sizeof(bound));
        Parser_FreePreprocessorArguments(arguments, count);
    }

    // A refused file (the one named or an include) and a run stopped at its bound end the run
    // like a diagnostic.
    zadStr refusal;
    if (tRefusal.Length() > 0) {
        refusal = zadStr::Format("zadParser::OpenPreprocessed: Refused %s", tRefusal.c_str());
        tRefusal.Clear();
    } else if (bound[0] != '\0') {
        refusal = zadStr::Format("zadParser::OpenPreprocessed: Refused %s", bound);
    } else if (overflow) {
        refusal =
            zadStr::Format("zadParser::OpenPreprocessed: %s gives more than %u bytes of text", fileName, kMaxOutput);
    }
    if (refusal.Length() > 0) {
        text.Clear();
        if (diagnostics != nullptr) {
            *diagnostics = refusal + "\n";
            return false;
        }
        zadPlatform::cApp->Error("%s", refusal.c_str());
        std::_Exit(zadPlatformApp::kFatalExitCode);
    }
    // mcpp names the file of each diagnostic; its text holds for a run that wrote nothing too (an
    // unclosed #if, a cut-off definition).
    const bool diagnosed = errors.Length() > 0 && errors[0u] != '\0';
    if (diagnosed) {
        errors.Push('\0');
        text.Clear();
        // A caller that takes the diagnostics gets them instead of a text.
        if (diagnostics != nullptr) {
            *diagnostics = errors.Data();
            return false;
        }
        // Every diagnostic ends the process, warnings included; the text is the message itself.
        zadPlatform::cApp->Error("%s", errors.Data());
        std::_Exit(zadPlatformApp::kFatalExitCode);
    }
    // No text at all: like a missing file, the caller decides.
    if (text.Length() == 0 || text[0u] == '\0') {
        text.Clear();
        return false;
    }
    return true;
}

zadLexer* zadParser::OpenPreprocessed(const char* fileName, const char* defines)
{
    return OpenPreprocessed(fileName, defines, nullptr);
}

zadLexer* zadParser::OpenPreprocessed(const char* fileName, const char* defines, zadStr* diagnostics)
{
    zadArray<char> text;
    zadLineMap* lines = new zadLineMap();
    zadLexer* lexer = nullptr;
    try {
        if (Parser_PreprocessText(fileName, defines, text, lines, diagnostics)) {
            // The lexer reads up to the first NUL byte, as it did mcpp's terminated buffer.
            const char* end = static_cast<const char*>(std::memchr(text.Data(), '\0', text.Length()));
            const size_t length = end ? static_cast<size_t>(end - text.Data()) : text.Length();
            char* copy = static_cast<char*>(ZAD_MALLOC(length + 1, zadTaggedMemory::StaticHeap));
            std::memcpy(copy, text.Data(), length);
            copy[length] = '\0';
            lexer = PushFile(fileName, copy, static_cast<int64>(length));
        }
    } catch (...) {
        // A parse error thrown on the game thread.
        delete lines;
        throw;
    }
    if (!lexer) {
        delete lines;
        return nullptr;
    }
    lexer->SetLineMap(lines);
    return lexer;
}

// ---- the C library as mcpp sees it ----------------------------------------------------------

extern "C" FILE* __wrap_fopen(const char* name, const char* mode)
{
    // Only mcpp's reads of its input files are served from the engine's files. Every other call
    // goes straight to the C library, also while mcpp runs: mcpp is given no output file, so a
    // call to write comes from elsewhere (a crash handler saving its report, a sanitizer or
    // libFuzzer writing the input that crashed).
    if (!tInsideMcpp || !mode || mode[0] != 'r' || std::strchr(mode, '+')) {
        return __real_fopen(name, mode);
    }
    return OpenForMcpp(name, mode);
}

extern "C" char* __wrap_fgets(char* buf, int n, FILE* handle)
{
    if (tInsideMcpp) {
        if (OpenFile* file = FindOpenFile(handle)) {
            return file->stream->gets(buf, n, file->stream);
        }
    }
    return __real_fgets(buf, n, handle);
}

extern "C" int __wrap_ferror(FILE* handle)
{
    if (tInsideMcpp) {
        if (OpenFile* file = FindOpenFile(handle)) {
            return file->stream->error(file->stream);
        }
    }
    return __real_ferror(handle);
}

extern "C" int __wrap_fseek(FILE* handle, long offset, int whence)
{
    if (tInsideMcpp) {
        if (OpenFile* file = FindOpenFile(handle)) {
            return file->stream->seek(file->stream, offset, whence) < 0 ? -1 : 0;
        }
    }
    return __real_fseek(handle, offset, whence);
}

extern "C" long __wrap_ftell(FILE* handle)
{
    if (tInsideMcpp) {
        if (OpenFile* file = FindOpenFile(handle)) {
            return file->stream->seek(file->stream, 0, SEEK_CUR);
        }
    }
    return __real_ftell(handle);
}

extern "C" int __wrap___xstat(int version, const char* path, struct stat* st)
{
    if (!tInsideMcpp) {
        return __real___xstat(version, path, st);
    }
    return StatForMcpp(path, st);
}

extern "C" ssize_t __wrap_readlink(const char* path, char* buf, size_t size)
{
    if (!tInsideMcpp) {
        return __real_readlink(path, buf, size);
    }
    // No name of the package file system is a link.
    errno = EINVAL;
    return -1;
}

extern "C" char* __wrap_getcwd(char* buf, size_t size)
{
    if (!tInsideMcpp) {
        return __real_getcwd(buf, size);
    }
    // An empty working directory: mcpp's full names are then '/' and the package path.
    if (!buf) {
        buf = static_cast<char*>(std::malloc(size > 0 ? size : 1));
        if (!buf) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (size < 1) {
        errno = ERANGE;
        return nullptr;
    }
    buf[0] = '\0';
    return buf;
}

// ---- mcpp's own functions, bounded and observed -----------------------------------------------

void Parser_SetDirectiveObserver(Parser_DirectiveObserver observer)
{
    sDirectiveObserver = observer;
}

void Parser_SetPreprocessorExpansionLimit(int32 limit)
{
    zadScopedLock lock(zadParser::GetMutex());
    sMaxExpansions = limit > 0 ? limit : kMaxPreprocessorExpansions;
}

namespace {

// mcpp's work buffer for one macro replacement (a little over 256 KiB); its other blocks are
// smaller, the largest being the 64 KiB line buffers it takes for every line it reads (which
// lld's --wrap counts as well, since it also redirects the calls inside mcpp's own object).
constexpr size_t kExpansionBuffer = 256 * 1024;

const char* CurrentFileName()
{
    return sRun.files ? sRun.files->name : sRun.mainName;
}

} // namespace

extern "C" char* __wrap_xmalloc(size_t size)
{
    // Every macro replacement takes a work buffer of a quarter of a megabyte: their count is the
    // run's work. Past the bound the run ends the way mcpp ends it when memory runs out, through
    // its fatal error, which unwinds mcpp and frees what it holds.
    if (tInsideMcpp && size >= kExpansionBuffer && ++sRun.nExpansions > sMaxExpansions) {
        if (sRun.bound[0] == '\0') {
            std::snprintf(sRun.bound, sizeof(sRun.bound), "%s, line %ld: macro expansion too large", CurrentFileName(),
                          src_line);
        }
        cfatal("Macro expansion too large", nullptr, 0, nullptr);
    }
    return __real_xmalloc(size);
}

extern "C" void __wrap_directive(void)
{
    if (tInsideMcpp && sDirectiveObserver) {
        EngineCall call;
        sDirectiveObserver(CurrentFileName(), static_cast<int32>(src_line), false);
    }
    __real_directive();
}

extern "C" int __wrap_do_include(int next)
{
    if (tInsideMcpp && sDirectiveObserver) {
        EngineCall call;
        sDirectiveObserver(CurrentFileName(), static_cast<int32>(src_line), true);
    }
    return __real_do_include(next);
}

// ---- the guard's view against mcpp's ----------------------------------------------------------

namespace {

struct McppDirective {
    int32 line;
    bool include;
};
// The directives mcpp read in the file being compared.
zadArray<McppDirective>* sComparedDirectives = nullptr;
const char* sComparedFile = nullptr;

void RecordMcppDirective(const char* file, int32 line, bool include)
{
    if (!sComparedDirectives || std::strcmp(file, sComparedFile) != 0) {
        return;
    }
    // do_include follows the directive() call of its own line.
    if (include && sComparedDirectives->Length() > 0) {
        McppDirective& last = (*sComparedDirectives)[sComparedDirectives->Length() - 1];
        if (last.line == line && !last.include) {
            last.include = true;
            return;
        }
    }
    sComparedDirectives->Push({line, include});
}

} // namespace

bool Parser_CompareDirectiveViews(const char* fileName, zadStr& difference)
{
    difference.Clear();
    char name[kMaxPath];
    if (!fileName || !MapName(fileName, name)) {
        return true;
    }
    size_t size = 0;
    int64 result = 0;
    char* text = ReadNormalisedText(name, size, result);
    if (!text) {
        return true;
    }
    zadArray<zadPreprocessorDirective> guard;
    zadPreprocessorView view;
    view.pDirectives = &guard;
    zadStr reason;
    const bool accepted = Parser_CheckPreprocessorText(name, text, size, reason, &view);
    ZAD_FREE(text);
    if (!accepted) {
        return true;
    }

    zadArray<McppDirective> mcpp;
    zadArray<char> output;
    zadStr diagnostics;
    {
        zadScopedLock lock(zadParser::GetMutex());
        sComparedDirectives = &mcpp;
        sComparedFile = name;
        sDirectiveObserver = RecordMcppDirective;
    }
    Parser_PreprocessText(name, nullptr, output, nullptr, &diagnostics);
    {
        zadScopedLock lock(zadParser::GetMutex());
        sDirectiveObserver = nullptr;
        sComparedDirectives = nullptr;
        sComparedFile = nullptr;
    }

    // Lines match until a #line renumbers mcpp's count; from then on each include mcpp performs
    // must be one of the guard's includes, in order.
    uint32 next = 0;
    bool renumbered = false;
    for (uint32 i = 0; i < mcpp.Length(); ++i) {
        const McppDirective& seen = mcpp[i];
        if (renumbered && !seen.include) {
            continue;
        }
        uint32 match = next;
        while (match < guard.Length() &&
               (renumbered ? !guard[match].bInclude
                           : seen.line < guard[match].iFirstLine || seen.line > guard[match].iLastLine)) {
            ++match;
        }
        if (match >= guard.Length()) {
            difference = zadStr::Format("mcpp reads a directive on line %d that the guard does not", seen.line);
            return false;
        }
        if (seen.include && !guard[match].bInclude) {
            difference = zadStr::Format("mcpp includes a file on line %d where the guard read no #include", seen.line);
            return false;
        }
        renumbered = renumbered || guard[match].bLine;
        next = match + 1;
    }
    return true;
}
