// What the foundation (framework, math, geometry) asks of the layers above it: where its
// messages go, where its handed-out memory comes from, and how it reaches files. The
// foundation calls nothing above it; the layers that own these services install them here
// when the program starts (the platform layer its output and file access, the core its tagged
// heap, see source/start/). The assertion handler is installed the same way (framework/assert.h).
//
// Every hook has a harmless default that needs nothing above the foundation: output goes to
// standard output and standard error, memory comes from calloc, files cannot be opened and
// do not exist, and a path is resolved by turning every '\\' into '/'.
#pragma once

#include "framework/types.h"

class zadFileHandle;

// Longest operating-system path the foundation resolves, terminator included.
constexpr size_t kFoundationMaxPath = 4096;

// The output the foundation prints through (finished text, never formatted again).
struct zadFoundationOutput {
    void (*print)(const char* text);
    void (*warning)(const char* text);
};

// The allocator of blocks the foundation hands out or keeps. allocate returns zero-filled
// memory of at least one byte; release takes null.
struct zadFoundationAllocator {
    void* (*allocate)(size_t size);
    void (*release)(void* block);
};

// The file access of the foundation. Paths are engine paths ('\\' or '/' separators).
struct zadFoundationFiles {
    // An existing file for reading; null when it cannot be opened.
    zadFileHandle* (*openFileRead)(const char* path);
    // A file created or replaced (never appended to); null when it cannot be opened.
    zadFileHandle* (*openFileWrite)(const char* path);
    bool (*fileExists)(const char* path);
    bool (*directoryExists)(const char* path);
    // The operating system's path for an engine path; false when it does not fit outSize bytes.
    bool (*resolvePath)(const char* enginePath, char* out, size_t outSize);
};

// Install a set of hooks (every null member takes its default) and return the previous set.
// Installed at start, before any thread but the main one runs.
zadFoundationOutput Foundation_SetOutput(const zadFoundationOutput& output);
zadFoundationAllocator Foundation_SetAllocator(const zadFoundationAllocator& allocator);
zadFoundationFiles Foundation_SetFiles(const zadFoundationFiles& files);

// The installed hooks.
const zadFoundationFiles& Foundation_Files();

void Foundation_Print(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);
void Foundation_Warning(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);
void* Foundation_Allocate(size_t size);
void Foundation_Release(void* block);
