// A writer whose file cannot be put in place: the Linux file service, except that right after a
// replacement of a chosen file name is opened, that file is taken away and a folder (holding one
// file) takes its name. The replacement is written as usual, and only its commit, which renames
// it over the old file, fails for real. The service is zadPlatform::cFile while the object lives.
#pragma once

#include "platform/platformFileLinux.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace zadTest {

class FolderInTheWayFiles : public zadPlatformFileLinux {
public:
    // Blocks the replacements of files called name (the path's last component).
    explicit FolderInTheWayFiles(std::string name) : m_name(std::move(name)), m_saved(zadPlatform::cFile)
    {
        zadPlatform::cFile = this;
    }
    ~FolderInTheWayFiles() override { zadPlatform::cFile = m_saved; }
    FolderInTheWayFiles(const FolderInTheWayFiles&) = delete;
    FolderInTheWayFiles& operator=(const FolderInTheWayFiles&) = delete;

    zadFileHandle* OpenFileWrite(const char* path, bool append) override
    {
        zadFileHandle* file = zadPlatformFileLinux::OpenFileWrite(path, append);
        char os[kPlatformMaxPath];
        if (file != nullptr && !append && Platform_ResolvePath(path, os, sizeof(os)) &&
            std::filesystem::path(os).filename() == m_name) {
            std::error_code ignored;
            std::filesystem::remove(os, ignored);
            std::filesystem::create_directories(std::filesystem::path(os) / "in the way", ignored);
            ++m_blocked;
        }
        return file;
    }

    // The replacements blocked so far.
    int Blocked() const { return m_blocked; }

private:
    std::string m_name;
    zadPlatformFile* m_saved;
    int m_blocked = 0;
};

} // namespace zadTest
