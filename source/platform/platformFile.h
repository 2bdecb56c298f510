// The platform file service: attributes and existence tests, file handles for reading and
// writing, directory creation and removal, one directory listing at a time, recursive file
// searches, renaming, copying and reading a whole file. Everything above the platform layer
// reaches the disk through it (zadPlatform::cFile).
//
// Paths are UTF-8, absolute or relative to the working directory, and may carry '\\' or '/'
// as separators. Every call that reaches the operating system goes through one conversion
// (Platform_ResolvePath). Everything returns its result; nothing prints.
#pragma once

#include "framework/array.h"
#include "framework/fileHandle.h"
#include "framework/kstring.h"
#include "framework/types.h"

// Longest operating-system path the service handles, terminator included.
constexpr size_t kPlatformMaxPath = 4096;

// Turns an engine path into the operating system's path: every '\\' becomes '/'. A path that
// does not exist under its exact name is then looked up one component at a time, each
// component that is missing under its exact name being matched without regard to ASCII case
// within its directory (the first match in name order). Components without any match are kept
// as given, so a path that is about to be created keeps its spelling. False when the result
// does not fit outSize bytes.
bool Platform_ResolvePath(const char* enginePath, char* out, size_t outSize);

// Attributes of one path; all zero/false when the path cannot be read.
struct zadFileInfo {
    uint64 size; // files only
    bool isDirectory;
    bool isReadOnly;
};

class zadPlatformFile {
public:
    constexpr zadPlatformFile() = default;
    zadPlatformFile(const zadPlatformFile&) = delete;
    zadPlatformFile& operator=(const zadPlatformFile&) = delete;
    virtual ~zadPlatformFile() = default;

    // The attributes can be read and the path is not a directory.
    virtual bool FileExists(const char* path) { return false; }
    // The file's size; 0 when it is missing or a directory.
    virtual uint64 GetFileSize(const char* path) { return 0; }
    virtual bool DeleteFile(const char* path) { return false; }
    // The file has no write permission.
    virtual bool IsReadOnly(const char* path) { return false; }
    // Takes every write permission away, or gives the owner write permission back.
    virtual bool SetReadOnly(const char* path, bool readOnly) { return false; }
    virtual zadFileInfo& GetFileInfo(zadFileInfo& out, const char* path);
    // An existing file (not a directory) for reading; null when it cannot be opened.
    virtual zadFileHandle* OpenFileRead(const char* path, bool shareWrite) { return nullptr; }
    // append: open or create, positioned at the end. Otherwise the file is created or replaced:
    // the bytes go to a temporary file in the same folder that is renamed over the old file when
    // the handle is deleted, so an interrupted write never loses the previous file (after a
    // failed write the old file stays). A read-only file is not opened. When no temporary file
    // can be made, only an existing writable file in a folder that refuses new files is rewritten
    // in place (and the log says so); any other refusal (no space, no free inodes) gives null.
    virtual zadFileHandle* OpenFileWrite(const char* path, bool append) { return nullptr; }
    // An empty path counts as existing.
    virtual bool DirectoryExists(const char* path) { return false; }
    // True when created or already present as a directory; parents are not created.
    virtual bool CreateDirectory(const char* path) { return false; }
    // Removes an empty directory; true when the directory no longer exists afterwards.
    virtual bool RemoveDirectory(const char* path) { return false; }

    // The service's one directory listing. Entries come sorted by name, "." and ".." included.
    // Asserts "!m_bDirectoryOpened"; true when path is an existing directory.
    virtual bool OpenDirectory(const char* path) { return false; }
    // Advances to the next entry (asserts "m_bDirectoryOpened"); false at the end.
    virtual bool NextDirectoryEntry() { return false; }
    // Ends the listing; always false.
    virtual bool CloseDirectory() { return false; }
    // The current entry's name; empty before the first entry.
    virtual zadStr GetEntryName();
    // Restarts before the first entry; true when no error was recorded.
    virtual bool RewindDirectory() { return false; }
    // Entries read so far; -1 once the end has been reached, and without an open listing.
    virtual int32 TellDirectory() { return -1; }
    // -1 ends the listing; otherwise rewinds and reads index entries.
    virtual bool SeekDirectory(int32 index) { return false; }

    // Deletes every file directly inside dir; subdirectories are left.
    virtual void DeleteFilesInDirectory(const char* dir) {}
    // Breadth-first walk below root. Mode 0 takes every file whose path relative to root (with
    // '/' separators) contains pattern, mode 1 only those that start with it, other modes none;
    // an empty pattern matches nothing. Directories whose name starts with '.' are not entered.
    // Links to directories are followed, but never into a directory the walk already entered
    // (so a link to an ancestor or to itself adds nothing); ListDirectory does the same.
    virtual void FindFiles(zadArray<zadStr>& out, const char* pattern, const char* root, int mode) {}
    // Depth-first listing of root + dir: every file as dir + name; directories whose name starts
    // with '.' are skipped. dir normally ends with '/' ("defs/").
    virtual void ListDirectory(zadArray<zadStr>& out, const char* dir, const char* root) {}
    // Moves oldPath to newPath; fails when newPath exists.
    virtual bool RenameFile(const char* newPath, const char* oldPath) { return false; }
    // Copies source to destination (created or replaced) through the open operations; false,
    // with the previous destination kept, when any byte could not be read, written or committed.
    virtual bool CopyFile(const char* destination, const char* source);
    // Creates or replaces path with size bytes through OpenFileWrite and Commit: true once every
    // byte is on the disk under that name; false, with the previous file kept as it was, when it
    // could not be opened, written or committed.
    virtual bool WriteWholeFile(const char* path, const void* data, uint64 size);
    // What ReadFileAlloc returns for a file longer than the longest it was allowed to read.
    static constexpr int64 kFileTooLarge = -2;
    // Reads a whole file into a NUL-terminated malloc'ed buffer (the caller frees it with free).
    // Returns the length, or -1 when the file cannot be opened or read; an empty file gives 0
    // and leaves *out null. A file longer than maxLength bytes (measured on the open file, so a
    // file that is replaced meanwhile is measured as read) is not read: kFileTooLarge, *out null.
    // Files in the user's folder are read with a limit that fits their kind: a huge or sparse
    // file there is refused rather than allocated.
    virtual int64 ReadFileAlloc(const char* path, char** out, int64 maxLength = INT64_MAX);
};

namespace zadPlatform {
// The file service. Constant-initialised, so it is usable from static initialisers.
extern zadPlatformFile* cFile;
} // namespace zadPlatform
