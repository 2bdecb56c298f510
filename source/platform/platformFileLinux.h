// The file service over the POSIX file functions.
#pragma once

#include "platform/platformFile.h"

// One open file descriptor. A handle made by OpenFileWrite without append writes into a
// temporary file beside the target and renames it over the target when it is committed (or
// deleted).
class zadFileHandleLinux : public zadFileHandle {
public:
    // Takes over fd. With a replacement, tempPath is the file written and finalPath the file
    // it replaces when the handle is committed.
    zadFileHandleLinux(int fd, const char* tempPath, const char* finalPath);
    ~zadFileHandleLinux() override;

    bool IsValid() const { return m_iFd >= 0; }

    int64 Tell() override;
    bool Seek(int64 offset) override;
    bool SeekFromEnd(int64 offset) override;
    bool Read(void* buffer, uint64 size) override;
    bool Write(const void* buffer, uint64 size) override;
    void Abandon() override;
    bool Commit() override;

private:
    int m_iFd;
    bool m_bFailed;    // a write failed or the replacement was abandoned
    zadStr m_tempPath; // empty unless the handle writes a replacement
    zadStr m_finalPath;
};

struct zadDirectoryListing;

class zadPlatformFileLinux : public zadPlatformFile {
public:
    constexpr zadPlatformFileLinux() = default;

    bool FileExists(const char* path) override;
    uint64 GetFileSize(const char* path) override;
    bool DeleteFile(const char* path) override;
    bool IsReadOnly(const char* path) override;
    bool SetReadOnly(const char* path, bool readOnly) override;
    zadFileInfo& GetFileInfo(zadFileInfo& out, const char* path) override;
    zadFileHandle* OpenFileRead(const char* path, bool shareWrite) override;
    zadFileHandle* OpenFileWrite(const char* path, bool append) override;
    bool DirectoryExists(const char* path) override;
    bool CreateDirectory(const char* path) override;
    bool RemoveDirectory(const char* path) override;

    bool OpenDirectory(const char* path) override;
    bool NextDirectoryEntry() override;
    bool CloseDirectory() override;
    zadStr GetEntryName() override;
    bool RewindDirectory() override;
    int32 TellDirectory() override;
    bool SeekDirectory(int32 index) override;

    void DeleteFilesInDirectory(const char* dir) override;
    void FindFiles(zadArray<zadStr>& out, const char* pattern, const char* root, int mode) override;
    void ListDirectory(zadArray<zadStr>& out, const char* dir, const char* root) override;
    bool RenameFile(const char* newPath, const char* oldPath) override;

private:
    zadDirectoryListing* m_pListing = nullptr; // the open listing's entries
    bool m_bDirectoryOpened = false;
};
