// The stored-value store on Linux. The Vulkan SDK's location is found where Linux keeps it
// ($VULKAN_SDK, else the directory above the "bin" folder that holds glslangValidator on PATH);
// all other values live in "registry.txt" in the per-user folder, one value a line:
// key path, tab, value name, tab, value; backslash, tab, line feed and carriage return are
// written as \\, \t, \n and \r. Key paths and value names match without regard to ASCII case.
#include "platform/process.h"

#include "framework/array.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kStoreFileName = "registry.txt";
constexpr const char* kCompilerName = "glslangValidator";
// The longest store read: many times what the game's few stored values take.
constexpr int64 kStoreMaxSize = int64(1) << 20;

// Serialises the read-modify-write of the store file within the process.
constinit std::mutex sStoreMutex;

struct StoredEntry {
    zadStr key;
    zadStr name;
    zadStr value;
};

bool IsExecutableFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The Vulkan SDK directory: $VULKAN_SDK when its bin folder holds the compiler, else the
// directory above the first "bin" folder on PATH that holds it.
bool FindVulkanSdk(zadStr& out)
{
    const char* sdk = std::getenv("VULKAN_SDK");
    if (sdk && sdk[0]) {
        zadStr compiler(sdk);
        compiler += "/bin/";
        compiler += kCompilerName;
        if (IsExecutableFile(compiler.c_str())) {
            out = sdk;
            return true;
        }
    }
    const char* path = std::getenv("PATH");
    if (!path) {
        return false;
    }
    while (*path) {
        const char* end = std::strchr(path, ':');
        int len = end ? static_cast<int>(end - path) : static_cast<int>(std::strlen(path));
        zadStr dir;
        dir.Assign(path, len);
        while (dir.Length() > 1 && dir.c_str()[dir.Length() - 1] == '/') {
            dir.Truncate(static_cast<uint>(dir.Length() - 1));
        }
        const int32 dirLength = dir.Length();
        const bool isBin = dirLength >= 4 && std::strcmp(dir.c_str() + dirLength - 4, "/bin") == 0;
        if (isBin) {
            zadStr compiler(dir);
            compiler += "/";
            compiler += kCompilerName;
            if (IsExecutableFile(compiler.c_str())) {
                // "/bin" itself has the root above it.
                out = dirLength == 4 ? zadStr("/") : zadStr(dir, 0, dirLength - 4);
                return true;
            }
        }
        if (!end) {
            break;
        }
        path = end + 1;
    }
    return false;
}

bool IsVulkanSdkValue(const zadStr& key, const zadStr& name)
{
    return strcasecmp(key.c_str(), "Software\\LunarG\\VulkanSDK") == 0 && strcasecmp(name.c_str(), "VK_SDK_PATHs") == 0;
}

void Escape(zadStr& out, const zadStr& text)
{
    for (int32 i = 0; i < text.Length(); ++i) {
        char c = text.c_str()[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
            break;
        }
    }
}

zadStr Unescape(const char* text, int len)
{
    zadStr out;
    for (int i = 0; i < len; ++i) {
        char c = text[i];
        if (c == '\\' && i + 1 < len) {
            char next = text[++i];
            c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        out += c;
    }
    return out;
}

// Reads every well-formed line of the store; a missing file is an empty store. A store that
// cannot be read whole (longer than kStoreMaxSize, or a read that fails part-way or cannot even
// begin) is not read: false, after a warning that names it (a caller then leaves the file as it
// is rather than replace it with what it would add to nothing).
bool ReadStore(const zadStr& path, zadArray<StoredEntry>& out)
{
    char* text = nullptr;
    const int64 length = zadPlatform::cFile->ReadFileAlloc(path.c_str(), &text, kStoreMaxSize);
    if (length == zadPlatformFile::kFileTooLarge) {
        zadPlatform::cApp->Warning("Warning: %s is not read: the stored values may take at most %lld bytes\n",
                                   path.c_str(), static_cast<long long>(kStoreMaxSize));
        return false;
    }
    if (length < 0) {
        std::free(text);
        // Nothing there is an empty store; anything else there is a store that could not be read.
        if (!zadPlatform::cFile->FileExists(path.c_str()) && !zadPlatform::cFile->DirectoryExists(path.c_str())) {
            return true;
        }
        zadPlatform::cApp->Warning("Warning: %s is not read: it could not be read whole\n", path.c_str());
        return false;
    }
    if (length == 0 || !text) {
        std::free(text);
        return true;
    }

    const char* p = text;
    const char* end = p + length;
    while (p && p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd) {
            lineEnd = end;
        }
        const char* tab1 = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(lineEnd - p)));
        const char* tab2 =
            tab1 ? static_cast<const char*>(std::memchr(tab1 + 1, '\t', static_cast<size_t>(lineEnd - tab1 - 1)))
                 : nullptr;
        if (tab1 && tab2) {
            StoredEntry entry;
            entry.key = Unescape(p, static_cast<int>(tab1 - p));
            entry.name = Unescape(tab1 + 1, static_cast<int>(tab2 - tab1 - 1));
            entry.value = Unescape(tab2 + 1, static_cast<int>(lineEnd - tab2 - 1));
            out.Push(static_cast<StoredEntry&&>(entry));
        }
        p = lineEnd + 1;
    }
    std::free(text);
    return true;
}

// Writes the store through the file service: a replacement forced to the disk before it takes the
// old store's place (the old store stays when it cannot); errno tells why it failed.
bool WriteStore(const zadStr& path, const zadArray<StoredEntry>& entries)
{
    zadStr text;
    for (uint32 i = 0; i < entries.Length(); ++i) {
        Escape(text, entries[i].key);
        text += '\t';
        Escape(text, entries[i].name);
        text += '\t';
        Escape(text, entries[i].value);
        text += '\n';
    }
    return zadPlatform::cFile->WriteWholeFile(path.c_str(), text.c_str(), uint64(text.Length()));
}

int32 FindEntry(const zadArray<StoredEntry>& entries, const zadStr& key, const zadStr& name)
{
    for (uint32 i = 0; i < entries.Length(); ++i) {
        if (strcasecmp(entries[i].key.c_str(), key.c_str()) == 0 &&
            strcasecmp(entries[i].name.c_str(), name.c_str()) == 0) {
            return static_cast<int32>(i);
        }
    }
    return -1;
}

// The value as the reader hands it out: the text up to its first NUL and one more NUL that is
// counted in the length.
void SetOutput(zadStr& out, const zadStr& value)
{
    zadStr result;
    result.Assign(value.c_str() ? value.c_str() : "",
                  static_cast<int>(std::strlen(value.c_str() ? value.c_str() : "")));
    result.Append("", 1);
    out = static_cast<zadStr&&>(result);
}
} // namespace

zadStr zadWindowsRegistry::KeyPath(const zadStr& organisation, const zadStr& product)
{
    zadStr path("Software");
    path += "/";
    path += organisation;
    path += "/";
    path += product;
    path.ReplaceChars("/", '\\');
    return path;
}

zadStr zadWindowsRegistry::StoreFilePath()
{
    zadStr folder;
    zadPlatform::cApp->GetPrefPath(folder, ZAD_APP_ORGANISATION, ZAD_APP_PRODUCT);
    folder += kStoreFileName;
    return folder;
}

bool zadWindowsRegistry::GetStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product,
                                        const zadStr& name, zadStr& value)
{
    // Like the machine tree, whatever root is given.
    const zadStr key = KeyPath(organisation, product);
    if (IsVulkanSdkValue(key, name)) {
        zadStr sdk;
        if (FindVulkanSdk(sdk)) {
            SetOutput(value, sdk);
            return true;
        }
    }
    std::lock_guard<std::mutex> lock(sStoreMutex);
    zadArray<StoredEntry> entries;
    ReadStore(StoreFilePath(), entries);
    int32 index = FindEntry(entries, key, name);
    if (index < 0) {
        return false;
    }
    SetOutput(value, entries[static_cast<uint32>(index)].value);
    return true;
}

bool zadWindowsRegistry::SetStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product,
                                        const zadStr& name, const zadStr& value)
{
    const zadStr key = KeyPath(organisation, product);
    std::lock_guard<std::mutex> lock(sStoreMutex);
    const zadStr path = StoreFilePath();
    zadArray<StoredEntry> entries;
    if (!ReadStore(path, entries)) {
        return false;
    }
    int32 index = FindEntry(entries, key, name);
    // The stored text ends at its first NUL, as a registry string does.
    zadStr text(value.c_str() ? value.c_str() : "");
    if (index >= 0) {
        entries[static_cast<uint32>(index)].value = text;
    } else {
        StoredEntry entry;
        entry.key = key;
        entry.name = name;
        entry.value = text;
        entries.Push(static_cast<StoredEntry&&>(entry));
    }
    if (!WriteStore(path, entries)) {
        const int code = errno;
        char message[1024];
        std::snprintf(message, sizeof(message), "%s", std::strerror(code));
        zadPlatform::cApp->Warning(
            "zadWindowsRegistry::SetStoredValue: Could not store value for '%s' - Error code %u: %s\n",
            name.c_str() ? name.c_str() : "", static_cast<unsigned>(code), message);
        return false;
    }
    return true;
}

bool zadWindowsRegistry::DeleteStoredValue(zadRegistryRoot root, const zadStr& organisation, const zadStr& product,
                                           const zadStr& name)
{
    const zadStr key = KeyPath(organisation, product);
    std::lock_guard<std::mutex> lock(sStoreMutex);
    const zadStr path = StoreFilePath();
    zadArray<StoredEntry> entries;
    if (!ReadStore(path, entries)) {
        return false;
    }
    int32 index = FindEntry(entries, key, name);
    if (index < 0) {
        return false;
    }
    // A key lives only as long as it holds values, so removing its last value removes the key.
    zadArray<StoredEntry> kept;
    for (uint32 i = 0; i < entries.Length(); ++i) {
        if (static_cast<int32>(i) != index) {
            kept.Push(entries[i]);
        }
    }
    return WriteStore(path, kept);
}
