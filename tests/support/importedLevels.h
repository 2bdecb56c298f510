// The game's levels imported for a run with no window: a memory package made the package file
// system, the maps of data/maps imported into it (see alphaLevel.h) through a temporary base
// folder of its own, and the folders of the built content (or of data/) a run needs; with a
// recording device in place of the renderer's while it lives (HeadlessLevels), or with a device
// of each test's own where a suite imports once (ImportedLevels).
//
//     zadTest::HeadlessLevels alpha;                              // alpha, with the device
//     ASSERT_TRUE(alpha.Imported());
//     ASSERT_TRUE(alpha.AddFolders(ZAD_DATA_STAGE_DIR, {"models", "textures"}, zadTest::kTopFilesOnly));
//     zadTest::GameScope game;                                    // then begin "alpha"
#pragma once

#include "support/alphaLevel.h"
#include "support/basePath.h"
#include "support/memoryPak.h"
#include "support/parallelJobsHelpers.h"
#include "support/recordingRHI.h"

#include "framework/kstring.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace zadTest {

// How much of a folder AddFoldersOf takes: the files directly in it, or every file below it (its
// subfolders too).
enum FolderDepth { kTopFilesOnly, kWholeTree };

// Adds the files of the named folders of root (the data build's staged content, or the game's
// data/ in the source tree) to pak under their paths in root ("models/drone.cob"). False when a
// folder cannot be read.
inline bool AddFoldersOf(MemoryPak& pak, const std::filesystem::path& root, std::initializer_list<const char*> folders,
                         FolderDepth depth)
{
    namespace fs = std::filesystem;
    for (const char* folder : folders) {
        const fs::path from = root / folder;
        if (!fs::is_directory(from)) {
            return false;
        }
        std::error_code error;
        if (depth == kTopFilesOnly) {
            for (auto it = fs::directory_iterator(from, error); !error && it != fs::directory_iterator();
                 it.increment(error)) {
                if (it->is_regular_file()) {
                    pak.AddFile(std::string(folder) + "/" + it->path().filename().string(), it->path());
                }
            }
        } else {
            for (auto it = fs::recursive_directory_iterator(from, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                if (it->is_regular_file()) {
                    pak.AddFile(fs::relative(it->path(), root).generic_string(), it->path());
                }
            }
        }
        if (error) {
            return false;
        }
    }
    return true;
}

// Imports the maps (by name, in order) into pak through the folder base: the program's base path
// during the import (the import writes there), with the job manager at two workers (the
// visibility compiler); the program's own base path afterwards. False when an import fails (the
// maps after it are left out).
inline bool ImportMaps(MemoryPak& pak, const std::string& base, std::initializer_list<const char*> maps = {"alpha"})
{
    UseBasePath(base);
    jobtest::UseWorkers(2);
    bool imported = true;
    for (const char* map : maps) {
        imported = imported && AddMapLevel(pak, base, map);
    }
    SetBasePathProvider(nullptr);
    return imported;
}

// The maps (by name, in order) imported by ImportMaps into a memory package made current for the
// object's lifetime, through a temporary base folder of the object's own, removed with it.
class ImportedLevels {
public:
    explicit ImportedLevels(std::initializer_list<const char*> maps = {"alpha"})
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zadlevels-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            m_base = pattern;
            m_bImported = ImportMaps(m_pak.Get(), m_base, maps);
        }
    }
    ~ImportedLevels()
    {
        if (!m_base.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_base, ignored);
        }
    }
    ImportedLevels(const ImportedLevels&) = delete;
    ImportedLevels& operator=(const ImportedLevels&) = delete;

    // Every map imported.
    bool Imported() const { return m_bImported; }
    // The base folder the import wrote to.
    const std::string& Base() const { return m_base; }
    std::string operator/(const std::string& name) const { return m_base + "/" + name; }
    MemoryPak& Pak() { return m_pak.Get(); }
    MemoryPak* operator->() { return &m_pak.Get(); }
    // Adds folders of root to the package (AddFoldersOf).
    bool AddFolders(const std::filesystem::path& root, std::initializer_list<const char*> folders, FolderDepth depth)
    {
        return AddFoldersOf(m_pak.Get(), root, folders, depth);
    }

private:
    std::string m_base;
    bool m_bImported = false;
    ScopedMemoryPak m_pak;
};

// Imported levels with a recording device made current as long as they live.
class HeadlessLevels : public ImportedLevels {
public:
    using ImportedLevels::ImportedLevels;

    RecordingRHI rhi;

private:
    ScopedRecordingRHI m_rhiScope{rhi};
};

} // namespace zadTest
