// The package file system: every loader reads game data through it.
//
// Packages are zip archives (".zpf"): the base package "CorvathTQ.zpf" under the base directory,
// packages named on the command line and packages found under "mods/". A request for a path is
// answered by the newest package that holds a member of that name; while `developer` is on, a
// loose file under the base directory is seen first. Member names are matched without regard to
// ASCII case and with '\\' and '/' as the same separator. Paths that are absolute or climb out
// with ".." are refused, both as requests and as member names inside a package.
//
// ReadFile hands every caller a buffer of its own, allocated from the heap the caller names; the
// caller releases it (zadTaggedMemory::Free, or by purging that heap) whenever it likes, without
// affecting any other caller.
//
// The archive key is a SHA-1 digest over the metadata of every mounted member (56 bytes per
// member, in mount order and central-directory order), compared by network peers and recorded
// in save games.
//
// Threads: ReadFile may be called from any thread; the package mutex makes each call exclusive.
// Mounting, LoadToRAM and Shutdown run at start-up, game start and shutdown, when no read is in
// flight; the other queries read the package list, which does not change once the game started.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "framework/unzip.h"
#include "platform/thread.h"

class zadTaggedHeap;
struct HashState;
struct zadCvar;

// What ReadFile returns when it delivers no file.
constexpr int64 kPakFileNotFound = -1;
constexpr int64 kPakFileUnreadable = -2;

// The longest file each kind of reader takes (ReadFile's maxLength). Each is many times the
// largest file of its kind in the game's own packages (definition texts of some 20 KB, pictures
// of 400 KB, sounds of 70 KB, fonts of 800 KB), with room for a mod's larger data; a member
// that claims more is refused before anything is allocated for it.
constexpr uint64 kPakFileMaxText = uint64(16) << 20;  // definitions, scripts, configuration, localisation
constexpr uint64 kPakFileMaxImage = uint64(96) << 20; // textures and pictures (4096 x 4096 x 4 bytes fits)
constexpr uint64 kPakFileMaxSound = uint64(64) << 20; // sounds read whole (six minutes of 16-bit stereo)
constexpr uint64 kPakFileMaxData = uint64(64) << 20;  // levels, models, fonts, demos, shader archives
// The most that `sys_zpfram` holds in memory for all packages together.
constexpr uint64 kPakFileMaxInMemory = uint64(1) << 30;

// The interface. Every operation has a harmless default.
class zadPakFile {
public:
    constexpr zadPakFile() = default;
    zadPakFile(const zadPakFile&) = delete;
    zadPakFile& operator=(const zadPakFile&) = delete;

    // Closes every package, purges the "file" heap and leaves no package mounted.
    virtual void Shutdown() {}
    // Mounts the "-file" packages (or every argument containing ".zpf"/".ZPF") and then every
    // package found under "mods/". A package named on the command line that cannot be opened is
    // fatal; one found under "mods/" is left out with a warning that names it and the reason.
    virtual void LoadModPackages() {}
    // Mounts one package; the base directory is put in front of name when underBasePath is set.
    // A package that cannot be opened is a fatal error, after a warning with the reason. A
    // package whose central directory breaks off keeps the members read before the break.
    virtual void LoadZipFile(const char* name, bool underBasePath) {}
    // With `sys_zpfram` on, reopens every package, in mount order, as a copy held in memory, as
    // long as all the copies together stay within kPakFileMaxInMemory; a package that would go
    // over it stays read from its file, with a warning that names it.
    virtual void LoadToRAM() {}
    // Reads the whole file into a new block of heap, followed by one NUL byte that the length
    // does not count. The block belongs to the caller. Returns the length, or with *outData null
    // kPakFileNotFound when no package holds the file (or the path is refused) and
    // kPakFileUnreadable when every copy there is cannot be read. A package's member that cannot
    // be read is passed over with a warning naming the package, the member and the reason; the
    // next older package that holds the name answers instead. So is a copy longer than
    // maxLength bytes (the caller's kPakFileMax... for its kind of file), before anything is
    // allocated for it; it stays readable for a reader that takes more.
    virtual int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength)
    {
        if (outData) {
            *outData = nullptr;
        }
        return -1;
    }
    // ReadFile with the bound of the general data kind (kPakFileMaxData), for a reader that
    // names no kind of its own. Not virtual: it forwards to the bounded ReadFile above, which is
    // what an implementation overrides; a class that overrides it says
    // `using zadPakFile::ReadFile;` so that this form is not hidden by its override.
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap)
    {
        return ReadFile(path, outData, heap, kPakFileMaxData);
    }
    // Why the last ReadFile on this thread returned kPakFileUnreadable: the member, its package
    // and the reason of the newest copy that failed ("" after any other result).
    virtual const char* GetReadFailure() { return ""; }
    virtual bool FileExists(const char* path) { return false; }
    // Where ReadFile takes path from: the path of the package (or of the loose file) into source,
    // and whether that package is a mod's (mounted by LoadModPackages). False when no copy is
    // there that has not already failed to read.
    virtual bool GetFileSource(const char* path, zadStr& source, bool& fromMod) { return false; }
    // While set, every lookup (of any thread) passes over the mods' packages, so the base
    // packages' copies are read: for rebuilding what a mod broke. Set it only while no other
    // reader relies on the mods, as at the start of a back end.
    virtual void SetModsHidden(bool hidden) {}
    // Mode 0: names containing pattern; mode 1: names starting with it (loose files first while
    // `developer` is on, then the packages' members).
    virtual void GetMatchingFiles(zadArray<zadStr>& out, const char* pattern, int mode) {}
    // Base directory, package mutex and archive hash.
    virtual void Init() {}
    // Finishes the archive key; mounting is a fatal error from then on.
    virtual void BuildArchiveKey() {}
    // The key as 40 lowercase hex digits once built, an empty text before: a new text in the
    // "static" heap that the caller releases with zadTaggedMemory::Free.
    virtual const char* GetArchiveKey() { return nullptr; }
    // The mod packages' file names in mount order, separated by separator.
    virtual void GetModList(zadStr& out, char separator) {}
    // Files under dir: the loose ones while `developer` is on, then the packages' members.
    virtual void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) {}

protected:
    // No virtual destructor: the service is a static object that lives until process exit.
    ~zadPakFile() = default;
};

struct zadPakEntry;
struct zadPakSlot;

// One mounted package, allocated zero-filled from the "file" heap.
struct zadPakPackage {
    Unzip_Archive* m_pArchive; // file-backed, or memory-backed after LoadToRAM
    uint32 m_dwEntryCount;     // the entries read from its central directory
    char* m_szPath;            // the path it was opened from, with '/' separators
    zadPakEntry* m_pEntries;   // m_dwEntryCount records in central-directory order
    char* m_pNames;            // every entry's name as stored
    char* m_pLookupNames;      // the listed entries' names lowered, with '/' for '\\'
    zadPakSlot* m_pSlots;      // the lookup table, m_dwBucketCount slots
    uint32* m_pSorted;         // the listed entries' indexes, sorted by name
    uint32 m_dwSortedCount;
    uint32 m_dwBucketCount; // a power of two above 4/3 of the listed entries (1 when none)
    uint32 m_dwBucketShift; // 32 - log2(m_dwBucketCount), at most 31
    bool m_bMod;            // mounted by LoadModPackages
    zadPakPackage* m_pNext; // the package mounted before this one
};

class zadPakFileLocal final : public zadPakFile {
public:
    static constexpr const char* kBasePackageName = "CorvathTQ.zpf";
    // Stored member names are cut to this many bytes.
    static constexpr uint32 kMaxNameLength = 511;
    // Bytes each member adds to the archive key.
    static constexpr uint32 kArchiveHashRecordSize = 56;
    // A mod list longer than this becomes kModListTooLarge.
    static constexpr int32 kMaxModListLength = 100;
    static constexpr const char* kModListTooLarge = "[MODLIST TOO LARGE]";

    constexpr zadPakFileLocal() = default;

    void Shutdown() override;
    void LoadModPackages() override;
    void LoadZipFile(const char* name, bool underBasePath) override;
    void LoadToRAM() override;
    using zadPakFile::ReadFile;
    int64 ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength) override;
    const char* GetReadFailure() override;
    bool FileExists(const char* path) override;
    bool GetFileSource(const char* path, zadStr& source, bool& fromMod) override;
    void SetModsHidden(bool hidden) override;
    void GetMatchingFiles(zadArray<zadStr>& out, const char* pattern, int mode) override;
    void Init() override;
    void BuildArchiveKey() override;
    const char* GetArchiveKey() override;
    void GetModList(zadStr& out, char separator) override;
    void GetDirectoryFiles(zadArray<zadStr>& out, const char* dir) override;

    // Package entries only: mode 0 names containing pattern, mode 1 names starting with it.
    // Within a package the names come sorted; packages come newest first.
    void GetFileList(zadArray<zadStr>& out, const char* pattern, int mode);

    // Whether any package was mounted by LoadModPackages (the online achievements stay locked
    // while it is set).
    bool ModsLoaded() const { return m_bModsLoaded; }
    bool ArchiveKeyBuilt() const { return m_bKeyBuilt; }
    const zadPakPackage* GetPackages() const { return m_pPackages; }

private:
    // The path a package is opened from.
    static zadStr PackagePath(const char* name, bool underBasePath);
    // Mounts one package. False, with the reason, when it cannot be opened or not one record of
    // its central directory can be read; nothing of it is mounted then.
    bool TryLoadZipFile(const char* name, bool underBasePath, zadStr& reason);
    void AddArchiveHash(const zadPakEntry& entry);
    // The entry for path of the newest package from `from` on (all packages when from is null);
    // null when none holds it.
    const zadPakEntry* FindEntry(const char* path, const zadPakPackage** package,
                                 const zadPakPackage* from = nullptr) const;
    int64 ReadLooseFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength);
    int64 ReadMember(const zadPakPackage& package, const zadPakEntry& entry, const char* path, void** outData,
                     zadTaggedHeap* heap, uint64 maxLength);

    zadPakPackage* m_pPackages = nullptr;
    HashState* m_pArchiveHash = nullptr;
    bool m_bKeyBuilt = false;
    bool m_bModsLoaded = false;
    zadMutexHandle m_pMutex = nullptr;
};

// The command line and the executable's directory as the package file system reads them. The
// process entry hands them over (argv is kept, not copied) until the platform application keeps
// them itself; without them no option is present and the executable's directory is the one of
// /proc/self/exe.
void PakFile_SetCommandLine(int32 argc, const char* const* argv);
void PakFile_SetExecutableDirectory(const char* directory);

// The package cvars.
extern zadCvar kf_basepath; // "Base file path to look for files"
extern zadCvar sys_zpfram;  // "Load all ZPF files into RAM"

namespace zad {
// The package file service. Constant-initialised, usable from static initialisers.
extern zadPakFile* cPakFile;
} // namespace zad
