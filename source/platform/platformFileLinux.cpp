/*
 * Implements the file service on Linux system calls. An engine path first becomes an OS path
 * through Platform_ResolvePath, mostly by way of the OsPath helper, and its ok flag decides
 * whether the call goes on. A replaced file is written under a temporary name beside its target,
 * and Commit, called directly or by the destructor, moves it into place. Directory reads go
 * through ReadEntries, which sorts, so path matching, the one open listing and the recursive walks
 * see names in the same order. The listing's state belongs to the service object, so OpenDirectory
 * must be paired with CloseDirectory before the next one.
 */
#include "platform/platformFileLinux.h"

#include "framework/assert.h"
#include "framework/hashTable.h"
#include "framework/stack.h"
#include "platform/platformApp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Entries of one directory, sorted by name, and the reading position of the service's listing.
struct zadDirectoryListing {
    zadArray<zadStr> entries;
    // Counts entries handed out, so the current one is entries[read - 1] and 0 means before the
    // first.
    int32 read = 0; // entries read so far
    // Set when a step goes past the last entry or by SeekDirectory(-1). The read count stays as it
    // was until a rewind clears both.
    bool atEnd = false;
    bool error = false;
};

namespace {

// The constexpr constructor lets constinit place this object before any dynamic initialiser runs,
// so static objects elsewhere can already use the service.
constinit zadPlatformFileLinux sLinuxFile;

// ---- paths ------------------------------------------------------------------------------------

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Here a is a whole terminated name, while b is a piece of a longer path and ends after bLength
// characters. "Maps" matches the first 4 characters of "maps/e1"; "mapsold" does not, because the
// final test finds a character where a should end.
bool EqualsIgnoringCase(const char* a, const char* b, size_t bLength)
{
    size_t i = 0;
    for (; i < bLength; ++i) {
        if (a[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return a[i] == '\0';
}

bool PathExists(const char* osPath)
{
    // lstat looks at the link itself, so a dangling link counts as an existing name.
    struct stat st;
    return lstat(osPath, &st) == 0;
}

// The OS path of an engine path, in a buffer of kPlatformMaxPath bytes.
struct OsPath {
    char text[kPlatformMaxPath];
    bool ok;
    // A null path leaves text unwritten, so ok must be tested before text is used.
    explicit OsPath(const char* enginePath) { ok = enginePath && Platform_ResolvePath(enginePath, text, sizeof(text)); }
    const char* c_str() const { return text; }
};

// Joins a directory and a name with one '/' between them.
zadStr Join(const zadStr& dir, const char* name)
{
    zadStr joined(dir);
    // An empty directory adds no separator: the result is the bare name, still relative to the
    // working directory, and not a path from the root.
    if (!joined.IsEmpty()) {
        char last = joined.c_str()[joined.Length() - 1];
        if (last != '/' && last != '\\') {
            joined += '/';
        }
    }
    joined += name;
    return joined;
}

// ---- sorted directory entries ----------------------------------------------------------------

void SiftDown(zadStr* items, uint32 start, uint32 end)
{
    uint32 root = start;
    while (2 * root + 1 < end) {
        uint32 child = 2 * root + 1;
        // Picks the larger of the two children. Swapping it with a smaller root keeps every parent
        // at least as large as its children, which is what puts the largest name at index 0.
        if (child + 1 < end && zadStr::Compare(items[child].c_str(), items[child + 1].c_str()) < 0) {
            ++child;
        }
        if (zadStr::Compare(items[root].c_str(), items[child].c_str()) >= 0) {
            return;
        }
        zadStr held(std::move(items[root]));
        items[root] = std::move(items[child]);
        items[child] = std::move(held);
        root = child;
    }
}

// Sorts by name, byte for byte, so every machine lists a directory in the same order.
void SortNames(zadArray<zadStr>& names)
{
    uint32 count = names.Length();
    if (count < 2) {
        return;
    }
    zadStr* items = names.Data();
    // Builds the heap from the last entry that has a child. With 5 names, start runs over 1 and 0;
    // entries 2 to 4 are leaves and need no work.
    for (uint32 start = count / 2; start-- > 0;) {
        SiftDown(items, start, count);
    }
    // Moves the largest remaining name behind the shrinking heap, then repairs the heap in front
    // of it. The names from end onwards are in their final order.
    for (uint32 end = count - 1; end > 0; --end) {
        zadStr held(std::move(items[0]));
        items[0] = std::move(items[end]);
        items[end] = std::move(held);
        SiftDown(items, 0, end);
    }
}

// Reads every entry name of an OS directory, sorted. False when it cannot be read.
bool ReadEntries(const char* osPath, zadArray<zadStr>& out)
{
    DIR* dir = opendir(osPath[0] ? osPath : ".");
    if (!dir) {
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call is what tells the two apart.
        errno = 0;
        struct dirent* entry = readdir(dir);
        if (!entry) {
            ok = (errno == 0);
            break;
        }
        out.Push(zadStr(entry->d_name));
    }
    closedir(dir);
    // Names read before an error are kept and sorted too, so a caller that accepts a partial
    // listing still gets it in order.
    SortNames(out);
    return ok;
}

bool StatPath(const char* enginePath, struct stat& st)
{
    OsPath os(enginePath);
    // Follows links, unlike PathExists: a link to a directory reports as a directory, and a
    // dangling link fails.
    return os.ok && stat(os.c_str(), &st) == 0;
}

bool IsWritableMode(mode_t mode)
{
    // Any write bit is enough, whoever it belongs to: mode 0464 counts as writable because of its
    // group bit. This is about the mode alone, not about what the current user may do.
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Advanced atomically, so threads that write at the same time get different temporary names; the
// process id in the name separates processes.
uint32 sTempCounter = 0;

} // namespace

namespace zadPlatform {
constinit zadPlatformFile* cFile = &sLinuxFile;
}

// ---- path conversion --------------------------------------------------------------------------

bool Platform_ResolvePath(const char* enginePath, char* out, size_t outSize)
{
    if (!enginePath || !out || outSize == 0) {
        return false;
    }
    size_t length = std::strlen(enginePath);
    if (length >= outSize || length >= kPlatformMaxPath) {
        out[0] = '\0';
        return false;
    }
    for (size_t i = 0; i <= length; ++i) {
        out[i] = enginePath[i] == '\\' ? '/' : enginePath[i];
    }
    // An exact hit ends here without reading a directory. An empty path is passed through as empty
    // and counts as converted.
    if (length == 0 || PathExists(out)) {
        return true;
    }

    // Rebuild the path one component at a time.
    char given[kPlatformMaxPath];
    // The walk reads from this copy because out is rebuilt from its beginning. The rebuilt path is
    // never longer than the given one, since repeated slashes shrink to one and a match has its
    // component's length, so the length check above still covers it.
    std::memcpy(given, out, length + 1);
    size_t at = 0;
    size_t written = 0;
    if (given[0] == '/') {
        out[written++] = '/';
        at = 1;
    }
    // Cleared at the first component without a match. Nothing below a missing directory can exist,
    // so the rest is copied as given without further lookups.
    bool parentExists = true;
    // With "base/maps" on disk, "Base//MAPS/New.map" grows as "base", "base/maps" and
    // "base/maps/New.map": the first two components take the spelling on disk, the double slash
    // becomes one, and the unmatched file name stays as given.
    while (at < length) {
        while (at < length && given[at] == '/') {
            ++at;
        }
        if (at >= length) {
            break;
        }
        size_t end = at;
        while (end < length && given[end] != '/') {
            ++end;
        }
        const char* component = given + at;
        size_t componentLength = end - at;
        if (written > 0 && out[written - 1] != '/') {
            out[written++] = '/';
        }
        size_t componentStart = written;
        std::memcpy(out + written, component, componentLength);
        written += componentLength;
        out[written] = '\0';

        bool special = (componentLength == 1 && component[0] == '.') ||
                       (componentLength == 2 && component[0] == '.' && component[1] == '.');
        if (parentExists && !special && !PathExists(out)) {
            // Look for the component without case in its parent directory.
            out[componentStart] = '\0';
            // out is cut at the component's start at this point, so it holds just the parent. A
            // relative path's first component has no parent text and is searched in the working
            // directory.
            const char* parent = componentStart == 0 ? "." : out;
            char parentPath[kPlatformMaxPath];
            std::memcpy(parentPath, parent, std::strlen(parent) + 1);
            // Only the first character gave way to the terminator, so putting it back restores the
            // whole component.
            out[componentStart] = component[0];

            zadArray<zadStr> names;
            const char* match = nullptr;
            if (ReadEntries(parentPath, names)) {
                for (uint32 i = 0; i < names.Length(); ++i) {
                    if (EqualsIgnoringCase(names[i].c_str(), component, componentLength)) {
                        match = names[i].c_str();
                        break;
                    }
                }
            }
            if (match) {
                // A match has the same length as the component, so only letter case changes and
                // the written count stays right.
                std::memcpy(out + componentStart, match, componentLength);
            } else {
                parentExists = false;
            }
        }
        at = end;
    }
    // The loop drops a trailing slash. It is put back so that a folder path keeps its form.
    if (length > 0 && given[length - 1] == '/' && written > 0 && out[written - 1] != '/') {
        out[written++] = '/';
    }
    out[written] = '\0';
    return true;
}

// ---- file handle ------------------------------------------------------------------------------

zadFileHandleLinux::zadFileHandleLinux(int fd, const char* tempPath, const char* finalPath)
    : m_iFd(fd), m_bFailed(false), m_tempPath(tempPath), m_finalPath(finalPath)
{
}

// Deleting a handle commits it, but the result is lost. A caller that must know whether the file
// arrived calls Commit first, and the call here then finds nothing left to do.
zadFileHandleLinux::~zadFileHandleLinux()
{
    (void)Commit();
}

bool zadFileHandleLinux::Commit()
{
    // Already committed: the stored verdict is returned again, so repeated calls agree and the
    // descriptor is closed just once.
    if (m_iFd < 0) {
        return !m_bFailed;
    }
    const int fd = m_iFd;
    m_iFd = -1;
    if (m_tempPath.IsEmpty()) {
        // Written in place or read: a failed write or close is still reported.
        const bool closed = close(fd) == 0;
        m_bFailed = m_bFailed || !closed;
        return !m_bFailed;
    }
    // A replacement: it takes the old file's place only when every byte reached the disk.
    bool ok = !m_bFailed && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    ok = (close(fd) == 0) && ok;
    // The rename must follow fsync. In the other order, a power loss could leave the final name on
    // a file whose bytes had not reached the disk, with the old content already gone.
    ok = ok && rename(m_tempPath.c_str(), m_finalPath.c_str()) == 0;
    if (!ok) {
        unlink(m_tempPath.c_str());
    }
    m_bFailed = !ok;
    return ok;
}

int64 zadFileHandleLinux::Tell()
{
    ZAD_ASSERT(IsValid());
    off_t position = lseek(m_iFd, 0, SEEK_CUR);
    return position < 0 ? -1 : static_cast<int64>(position);
}

bool zadFileHandleLinux::Seek(int64 offset)
{
    ZAD_ASSERT(IsValid());
    return lseek(m_iFd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool zadFileHandleLinux::SeekFromEnd(int64 offset)
{
    ZAD_ASSERT(IsValid());
    return lseek(m_iFd, static_cast<off_t>(offset), SEEK_END) >= 0;
}

bool zadFileHandleLinux::Read(void* buffer, uint64 size)
{
    ZAD_ASSERT(IsValid());
    uint8* at = static_cast<uint8*>(buffer);
    while (size > 0) {
        size_t step = static_cast<size_t>(size < kMaxTransfer ? size : kMaxTransfer);
        ssize_t got = read(m_iFd, at, step);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A short count is a failure, not a partial success: asking for 10 bytes with 6 left
        // returns false. Callers must first find out how much there is to read.
        if (got < 0 || static_cast<size_t>(got) != step) {
            return false;
        }
        at += step;
        size -= step;
    }
    return true;
}

bool zadFileHandleLinux::Write(const void* buffer, uint64 size)
{
    ZAD_ASSERT(IsValid());
    const uint8* at = static_cast<const uint8*>(buffer);
    while (size > 0) {
        size_t step = static_cast<size_t>(size < kMaxTransfer ? size : kMaxTransfer);
        ssize_t put = write(m_iFd, at, step);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A short write, as on a full disk, counts as failed. The flag stays set, so a later
        // successful write cannot make Commit accept a file with a gap in it.
        if (put < 0 || static_cast<size_t>(put) != step) {
            m_bFailed = true;
            return false;
        }
        at += step;
        size -= step;
    }
    return true;
}

void zadFileHandleLinux::Abandon()
{
    // Only marks the handle. Closing the descriptor and removing the temporary file are left to
    // Commit.
    m_bFailed = true;
}

// ---- attributes -------------------------------------------------------------------------------

bool zadPlatformFileLinux::FileExists(const char* path)
{
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

uint64 zadPlatformFileLinux::GetFileSize(const char* path)
{
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) {
        return 0;
    }
    return static_cast<uint64>(st.st_size);
}

bool zadPlatformFileLinux::DeleteFile(const char* path)
{
    OsPath os(path);
    return os.ok && unlink(os.c_str()) == 0;
}

bool zadPlatformFileLinux::IsReadOnly(const char* path)
{
    struct stat st;
    return StatPath(path, st) && !IsWritableMode(st.st_mode);
}

bool zadPlatformFileLinux::SetReadOnly(const char* path, bool readOnly)
{
    OsPath os(path);
    struct stat st;
    if (!os.ok || stat(os.c_str(), &st) != 0) {
        return false;
    }
    // Keeps the permission bits and drops the file type. Mode 0664 becomes 0444 when made
    // read-only and 0644 when given back, so the group's write permission does not return.
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return chmod(os.c_str(), mode) == 0;
}

zadFileInfo& zadPlatformFileLinux::GetFileInfo(zadFileInfo& out, const char* path)
{
    out.size = 0;
    out.isDirectory = false;
    out.isReadOnly = false;
    struct stat st;
    if (!StatPath(path, st)) {
        return out;
    }
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isReadOnly = !IsWritableMode(st.st_mode);
    if (!out.isDirectory) {
        out.size = static_cast<uint64>(st.st_size);
    }
    return out;
}

// ---- opening files ----------------------------------------------------------------------------

zadFileHandle* zadPlatformFileLinux::OpenFileRead(const char* path, bool shareWrite)
{
    OsPath os(path);
    if (!os.ok) {
        return nullptr;
    }
    int fd = open(os.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    // Opening a directory read-only succeeds on Linux, so it has to be refused here. fstat asks
    // about the opened descriptor, which stays right even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // The empty temporary path tells Commit that there is nothing to rename, only a descriptor to
    // close.
    return new zadFileHandleLinux(fd, "", "");
}

zadFileHandle* zadPlatformFileLinux::OpenFileWrite(const char* path, bool append)
{
    OsPath os(path);
    if (!os.ok || os.text[0] == '\0') {
        return nullptr;
    }
    struct stat st;
    bool exists = stat(os.c_str(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || !IsWritableMode(st.st_mode))) {
        return nullptr;
    }
    if (append) {
        int fd = open(os.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return nullptr;
        }
        // The position is moved to the end once, at opening. Without O_APPEND, a later Seek on the
        // handle also moves where the next write lands.
        if (lseek(fd, 0, SEEK_END) < 0) {
            close(fd);
            return nullptr;
        }
        return new zadFileHandleLinux(fd, "", "");
    }

    // A replacement written beside the target.
    zadStr folder(os.c_str());
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    // For "save/a.cfg" the slash is at 4 and the folder becomes "save/"; without a slash it is
    // empty, which means the working directory.
    int slash = folder.LastIndexOf('/');
    folder.Truncate(slash < 0 ? 0 : static_cast<uint>(slash + 1));
    // Starts as EEXIST so that the loop is entered. Only a name that is already taken leads to
    // another attempt; any other error ends the loop and is judged below.
    int refused = EEXIST;
    for (int attempt = 0; attempt < 100 && refused == EEXIST; ++attempt) {
        uint32 serial = __atomic_add_fetch(&sTempCounter, 1, __ATOMIC_RELAXED);
        zadStr temp = folder + zadStr::Format(".zad-%d-%u.tmp", static_cast<int>(getpid()), serial);
        // O_EXCL makes open fail on an existing name, so a file left by an earlier process with
        // the same id is not overwritten.
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The new file would otherwise get default permissions, and replacing a file would
            // change its mode.
            if (exists) {
                fchmod(fd, st.st_mode & 07777);
            }
            return new zadFileHandleLinux(fd, temp.c_str(), os.c_str());
        }
        refused = errno;
    }
    // Only a folder that refuses new files to this user (a writable file in a folder without
    // write permission) has its file rewritten in place, where a failed write leaves it cut
    // short. Any other refusal (no space or no free inodes, too many open files, a read-only
    // file system) fails: writing in place there would lose the file for nothing.
    if (!exists || (refused != EACCES && refused != EPERM)) {
        return nullptr;
    }
    // There is no O_CREAT, so this succeeds only while the old file is still there. The empty
    // temporary path below makes Commit close it without a rename.
    int fd = open(os.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    zadPlatform::cApp->Print("%s is rewritten in place: its folder takes no new files\n", os.c_str());
    return new zadFileHandleLinux(fd, "", "");
}

// ---- directories ------------------------------------------------------------------------------

bool zadPlatformFileLinux::DirectoryExists(const char* path)
{
    if (path && path[0] == '\0') {
        return true;
    }
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool zadPlatformFileLinux::CreateDirectory(const char* path)
{
    OsPath os(path);
    if (!os.ok || os.text[0] == '\0') {
        return false;
    }
    if (mkdir(os.c_str(), 0777) == 0) {
        return true;
    }
    struct stat st;
    // errno is tested first because the stat call after it may overwrite the value mkdir left.
    return errno == EEXIST && stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool zadPlatformFileLinux::RemoveDirectory(const char* path)
{
    OsPath os(path);
    if (!os.ok) {
        return false;
    }
    // The result is ignored because the answer comes from looking again. A directory that was
    // already missing gives true, one that still holds entries gives false.
    rmdir(os.c_str());
    struct stat st;
    return !(stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool zadPlatformFileLinux::OpenDirectory(const char* path)
{
    ZAD_ASSERT(!m_bDirectoryOpened);
    if (m_bDirectoryOpened) {
        return false;
    }
    struct stat st;
    OsPath os(path);
    if (!os.ok || stat(os.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    zadDirectoryListing* listing = new zadDirectoryListing;
    // A read error does not stop the listing from opening. The names that were read can be stepped
    // through, and RewindDirectory and SeekDirectory report the error.
    listing->error = !ReadEntries(os.c_str(), listing->entries);
    m_pListing = listing;
    m_bDirectoryOpened = true;
    return true;
}

bool zadPlatformFileLinux::NextDirectoryEntry()
{
    ZAD_ASSERT(m_bDirectoryOpened);
    if (!m_bDirectoryOpened || !m_pListing || m_pListing->atEnd) {
        return false;
    }
    if (static_cast<uint32>(m_pListing->read) >= m_pListing->entries.Length()) {
        m_pListing->atEnd = true;
        return false;
    }
    m_pListing->read++;
    return true;
}

bool zadPlatformFileLinux::CloseDirectory()
{
    if (!m_bDirectoryOpened) {
        return false;
    }
    delete m_pListing;
    m_pListing = nullptr;
    m_bDirectoryOpened = false;
    return false;
}

zadStr zadPlatformFileLinux::GetEntryName()
{
    if (!m_bDirectoryOpened || !m_pListing || m_pListing->atEnd || m_pListing->read == 0) {
        return zadStr();
    }
    return m_pListing->entries[static_cast<uint32>(m_pListing->read - 1)];
}

bool zadPlatformFileLinux::RewindDirectory()
{
    if (!m_bDirectoryOpened || !m_pListing) {
        return false;
    }
    // Goes back over the names already held and does not read the disk again, so changes made
    // since OpenDirectory stay unseen until the listing is reopened.
    m_pListing->read = 0;
    m_pListing->atEnd = false;
    return !m_pListing->error;
}

int32 zadPlatformFileLinux::TellDirectory()
{
    if (!m_bDirectoryOpened || !m_pListing || m_pListing->atEnd) {
        return -1;
    }
    return m_pListing->read;
}

bool zadPlatformFileLinux::SeekDirectory(int32 index)
{
    if (!m_bDirectoryOpened || !m_pListing) {
        return false;
    }
    if (index == -1) {
        m_pListing->atEnd = true;
        return true;
    }
    if (index < 0 || !RewindDirectory()) {
        return false;
    }
    // index counts entries read. With 3 entries, 3 succeeds and leaves the last one current, while
    // 4 returns false with the listing at its end.
    while (m_pListing->read < index) {
        if (!NextDirectoryEntry()) {
            return false;
        }
    }
    return true;
}

// ---- walks ------------------------------------------------------------------------------------

void zadPlatformFileLinux::DeleteFilesInDirectory(const char* dir)
{
    OsPath os(dir);
    zadArray<zadStr> names;
    if (!os.ok || !ReadEntries(os.c_str(), names)) {
        return;
    }
    zadStr folder(os.c_str());
    for (uint32 i = 0; i < names.Length(); ++i) {
        zadStr path = Join(folder, names[i].c_str());
        struct stat st;
        // stat follows links, so a link to a directory is left alone, while for a link to a file
        // unlink removes the link and not the file behind it.
        if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            unlink(path.c_str());
        }
    }
}

namespace {
// One directory of the breadth-first walk.
struct zadFindPair {
    zadStr absolute;
    zadStr relative;
};
constexpr uint32 kFindStackStep = 512;

// The directories a walk has entered, by device and inode. Links to directories are followed
// (a modder may link a folder of their work under mods/), but never into a directory the walk
// has already entered: a link to the base directory or to a folder's own parent would
// otherwise list the same files again and again, or without end.
class zadVisitedDirectories {
public:
    // True the first time the directory at osPath is entered; false when it was entered before
    // or cannot be examined.
    bool Enter(const char* osPath)
    {
        struct stat st;
        if (stat(osPath[0] ? osPath : ".", &st) != 0 || !S_ISDIR(st.st_mode)) {
            return false;
        }
        // Inode numbers are unique only within one device, so the key needs both. The colon keeps
        // the two hexadecimal numbers from running together.
        zadStr key = zadStr::Format("%llx:%llx", static_cast<unsigned long long>(st.st_dev),
                                    static_cast<unsigned long long>(st.st_ino));
        if (m_seen.Find(key)) {
            return false;
        }
        m_seen.Add(key, true);
        return true;
    }

private:
    zadHashTable<zadStr, bool> m_seen;
};
} // namespace

void zadPlatformFileLinux::FindFiles(zadArray<zadStr>& out, const char* pattern, const char* root, int mode)
{
    if (!root) {
        return;
    }
    size_t patternLength = pattern ? std::strlen(pattern) : 0;
    zadStack<zadFindPair> work(kFindStackStep);
    zadFindPair* first = work.Push();
    first->absolute = root;
    first->absolute.ReplaceChars("\\", '/');
    first->relative = "";
    zadVisitedDirectories visited;
    // Nothing is popped. The index moves through the stack from the front while new directories
    // are pushed at its end, which turns it into a queue and makes the walk breadth-first.
    for (uint32 next = 0; next < work.CurrentLength(); ++next) {
        // Copies: pushing may move the stack's storage.
        zadStr absolute = work[next].absolute;
        zadStr relative = work[next].relative;
        OsPath os(absolute.c_str());
        zadArray<zadStr> names;
        if (!os.ok || !visited.Enter(os.c_str()) || !ReadEntries(os.c_str(), names)) {
            continue;
        }
        for (uint32 i = 0; i < names.Length(); ++i) {
            const zadStr& name = names[i];
            zadStr full = Join(absolute, name.c_str());
            struct stat st;
            if (!StatPath(full.c_str(), st)) {
                continue; // vanished, or a dangling link
            }
            if (S_ISDIR(st.st_mode)) {
                // This test also drops "." and "..". It concerns directories only: a file whose
                // name starts with a dot is still compared with the pattern.
                if (name.c_str()[0] != '.') {
                    zadFindPair* pair = work.Push();
                    pair->absolute = full + "/";
                    pair->relative = relative + name + "/";
                }
                continue;
            }
            if (patternLength == 0) {
                continue;
            }
            zadStr candidate = relative + name;
            const char* hit = std::strstr(candidate.c_str(), pattern);
            // strstr gives the first occurrence, so a hit at the start of the text means that it
            // begins with the pattern. For "maps/", mode 0 takes both "maps/a.map" and
            // "old/maps/a.map", mode 1 only the first.
            bool accept = (mode == 0 && hit != nullptr) || (mode == 1 && hit == candidate.c_str());
            if (accept) {
                out.Push(std::move(candidate));
            }
        }
    }
}

namespace {
// root stays the same through the recursion while dir grows by one folder and a slash, so each
// result is relative to root. A subdirectory's files are added at its place in the name order,
// between its neighbours. The shared visited set is what ends the recursion when links form a
// loop.
void ListDirectoryInto(zadArray<zadStr>& out, const zadStr& dir, const zadStr& root, zadVisitedDirectories& visited)
{
    zadStr folder = Join(root, dir.c_str());
    OsPath os(folder.c_str());
    zadArray<zadStr> names;
    if (!os.ok || !visited.Enter(os.c_str()) || !ReadEntries(os.c_str(), names)) {
        return;
    }
    for (uint32 i = 0; i < names.Length(); ++i) {
        const zadStr& name = names[i];
        struct stat st;
        OsPath entry(Join(folder, name.c_str()).c_str());
        if (!entry.ok || stat(entry.c_str(), &st) != 0) {
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            out.Push(dir + name);
        } else if (name.c_str()[0] != '.') {
            ListDirectoryInto(out, dir + name + "/", root, visited);
        }
    }
}
} // namespace

void zadPlatformFileLinux::ListDirectory(zadArray<zadStr>& out, const char* dir, const char* root)
{
    zadVisitedDirectories visited;
    // The root and the folders between it and dir count as entered: a link back up to them
    // adds nothing.
    zadStr rootText(root ? root : "");
    zadStr dirText(dir ? dir : "");
    OsPath rootOs(rootText.c_str());
    if (rootOs.ok) {
        visited.Enter(rootOs.c_str());
    }
    // The bound leaves out a slash at the very end, because dir itself must still be new when the
    // listing enters it. For "defs/weapons/" the slash at 4 marks "defs", and the one at 12 is not
    // looked at.
    for (int32 i = 1; i + 1 < dirText.Length(); ++i) {
        if (dirText.c_str()[i] == '/' || dirText.c_str()[i] == '\\') {
            OsPath os(Join(rootText, dirText.Left(static_cast<uint>(i)).c_str()).c_str());
            if (os.ok) {
                visited.Enter(os.c_str());
            }
        }
    }
    ListDirectoryInto(out, dirText, rootText, visited);
}

bool zadPlatformFileLinux::RenameFile(const char* newPath, const char* oldPath)
{
    OsPath from(oldPath);
    OsPath to(newPath);
    if (!from.ok || !to.ok) {
        return false;
    }
    // The kernel checks for an existing target and renames in one step, so a file that appears at
    // newPath at the last moment is not replaced.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Just these two errors mean that the flag or the call is not supported. Others, such as an
    // existing target or a missing source, are final.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // File systems without the no-replace flag.
    if (PathExists(to.c_str())) {
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}
