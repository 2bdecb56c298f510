/*
 * Holds the three hook tables through which the foundation prints, allocates and reaches files,
 * and forwards calls to the installed functions. A setter replaces a whole table and fills its
 * null members from the defaults, so a hook can be called without testing it first. Messages are
 * formatted into a per-thread buffer, but the tables are shared by all threads and read without a
 * lock, so they must be in place before other threads start.
 */
#include "framework/hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void DefaultPrint(const char* text)
{
    std::fputs(text, stdout);
}

void DefaultWarning(const char* text)
{
    std::fputs(text, stderr);
}

void* DefaultAllocate(size_t size)
{
    return std::calloc(size > 0 ? size : 1, 1);
}

void DefaultRelease(void* block)
{
    std::free(block);
}

zadFileHandle* NoFile(const char*)
{
    return nullptr;
}

bool NoPath(const char*)
{
    return false;
}

bool DefaultResolvePath(const char* enginePath, char* out, size_t outSize)
{
    size_t i = 0;
    for (; enginePath[i] != '\0'; ++i) {
        // Keeps one byte for the terminator: with outSize 4, "abc" fits and "abcd" fails at i = 3.
        // On failure out gets no terminator, so its contents must not be used.
        if (i + 1 >= outSize) {
            return false;
        }
        out[i] = enginePath[i] == '\\' ? '/' : enginePath[i];
    }
    // Reached with outSize 0 only for an empty path, because the loop has already refused any
    // other.
    if (outSize == 0) {
        return false;
    }
    out[i] = '\0';
    return true;
}

constexpr zadFoundationOutput kDefaultOutput = {DefaultPrint, DefaultWarning};
constexpr zadFoundationAllocator kDefaultAllocator = {DefaultAllocate, DefaultRelease};
constexpr zadFoundationFiles kDefaultFiles = {NoFile, NoFile, NoPath, NoPath, DefaultResolvePath};

// Constant-initialised: the defaults serve from the first static initialiser on.
constinit zadFoundationOutput sOutput = kDefaultOutput;
constinit zadFoundationAllocator sAllocator = kDefaultAllocator;
constinit zadFoundationFiles sFiles = kDefaultFiles;

template <typename T>
void Fill(T*& hook, T* fallback)
{
    if (!hook) {
        hook = fallback;
    }
}

// Several threads print at once: each formats into its own buffer.
thread_local char tText[4096];

} // namespace

zadFoundationOutput Foundation_SetOutput(const zadFoundationOutput& output)
{
    // Copied before the overwrite, so that passing the result back to this function restores the
    // earlier hooks.
    const zadFoundationOutput previous = sOutput;
    sOutput = output;
    Fill(sOutput.print, kDefaultOutput.print);
    Fill(sOutput.warning, kDefaultOutput.warning);
    return previous;
}

zadFoundationAllocator Foundation_SetAllocator(const zadFoundationAllocator& allocator)
{
    const zadFoundationAllocator previous = sAllocator;
    sAllocator = allocator;
    Fill(sAllocator.allocate, kDefaultAllocator.allocate);
    Fill(sAllocator.release, kDefaultAllocator.release);
    return previous;
}

zadFoundationFiles Foundation_SetFiles(const zadFoundationFiles& files)
{
    const zadFoundationFiles previous = sFiles;
    sFiles = files;
    Fill(sFiles.openFileRead, kDefaultFiles.openFileRead);
    Fill(sFiles.openFileWrite, kDefaultFiles.openFileWrite);
    Fill(sFiles.fileExists, kDefaultFiles.fileExists);
    Fill(sFiles.directoryExists, kDefaultFiles.directoryExists);
    Fill(sFiles.resolvePath, kDefaultFiles.resolvePath);
    return previous;
}

const zadFoundationFiles& Foundation_Files()
{
    return sFiles;
}

namespace {

// Formats into tText; a missing format or a failed one leaves it empty.
void FormatText(const char* fmt, va_list args)
{
    tText[0] = '\0';
    // Text longer than 4095 characters is cut, not dropped: vsnprintf then returns the full
    // length, which is not negative.
    if (fmt != nullptr && std::vsnprintf(tText, sizeof(tText), fmt, args) < 0) {
        tText[0] = '\0';
    }
}

} // namespace

void Foundation_Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatText(fmt, args);
    va_end(args);
    sOutput.print(tText);
}

void Foundation_Warning(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    FormatText(fmt, args);
    va_end(args);
    sOutput.warning(tText);
}

void* Foundation_Allocate(size_t size)
{
    // Raised here as well, so an installed allocator is never asked for zero bytes.
    return sAllocator.allocate(size > 0 ? size : 1);
}

void Foundation_Release(void* block)
{
    if (block) {
        sAllocator.release(block);
    }
}
