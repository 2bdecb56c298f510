// Child processes and the stored-value store.
//
// zadPlatform::cProcess starts a helper program (the shader compiler, for instance) with its
// output piped back into the game's console, tells whether a program is running and gives the
// game's own process id.
//
// zadWindowsRegistry reads, writes and deletes text values under Software/organisation/product.
// On Linux there is no registry: the one reader that matters, the Vulkan SDK's location, comes
// from $VULKAN_SDK or from the shader compiler glslangValidator found on PATH; every other value
// lives in a small key/value file in the per-user folder, which the writers maintain.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

class zadPlatformProcess {
public:
    constexpr zadPlatformProcess() = default;
    zadPlatformProcess(const zadPlatformProcess&) = delete;
    zadPlatformProcess& operator=(const zadPlatformProcess&) = delete;

    // Starts the program named by the command line's first word with the remaining words as
    // its arguments, prints its output and returns once it has ended. False when it could not
    // be started.
    virtual bool CreateChildProcess(const char* commandLine) { return false; }
    // Whether a running process's executable file name equals name (a trailing ".exe" of name
    // may be left off on this system's programs).
    virtual bool IsProcessRunning(const char* name) { return false; }
    // Runs the program named by arguments[0] (looked up on PATH) with the argument vector
    // arguments (never a shell), gathers its standard output and error into output and returns
    // its exit code once it has ended; -1 when it could not be started, and -2 when it ended by a
    // signal (a crash).
    virtual int32 RunCapture(const zadArray<zadStr>& arguments, zadStr& output) { return -1; }
    virtual uint32 GetProcessId() { return 0; }

protected:
    // No virtual destructor: the service is a static object that lives until process exit.
    ~zadPlatformProcess() = default;
};

class zadPlatformProcessLinux final : public zadPlatformProcess {
public:
    // Chunk size of the reads from the child's output.
    static constexpr int32 kReadChunkSize = 4096;

    constexpr zadPlatformProcessLinux() = default;

    bool CreateChildProcess(const char* commandLine) override;
    bool IsProcessRunning(const char* name) override;
    int32 RunCapture(const zadArray<zadStr>& arguments, zadStr& output) override;
    uint32 GetProcessId() override;

    // Splits a command line into its argument vector: words are separated by blanks, double
    // quotes group blanks into a word and are removed, and a backslash before a double quote
    // makes it literal. Nothing is interpreted as a shell would.
    static void SplitCommandLine(const char* commandLine, zadArray<zadStr>& out);
};

// Colour of the lines a child process prints.
extern const uint8 kChildOutputColor[4];

namespace zadPlatform {
// The process service. Constant-initialised, usable from static initialisers.
extern zadPlatformProcess* cProcess;
} // namespace zadPlatform

// Which registry tree a value belongs to. The reader always reads the machine-wide tree.
enum class zadRegistryRoot : uint32 {
    LocalMachine,
    CurrentUser,
};

namespace zadWindowsRegistry {
// The key path "Software\organisation\product" (every '/' turned into a backslash).
zadStr KeyPath(const zadStr& organisation, const zadStr& product);

// Reads a value. On success value receives the text followed by one NUL character that is
// counted in its length; a missing value leaves it untouched and answers false.
bool GetStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product, const zadStr& name,
                    zadStr& value);
// Stores a value; false with a warning when it cannot be stored.
bool SetStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product, const zadStr& name,
                    const zadStr& value);
// Removes a value; true when the value existed and was removed.
bool DeleteStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product, const zadStr& name);

// The file the values are kept in: "registry.txt" in the per-user folder.
zadStr StoreFilePath();
} // namespace zadWindowsRegistry
