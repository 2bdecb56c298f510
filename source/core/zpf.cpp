#include "core/zpf.h"

#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "framework/assert.h"
#include "framework/bufferStream.h"
#include "framework/hash.h"
#include "framework/hashTable.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

ZAD_CVAR_DEFINE(kf_basepath, "kf_basepath", "", "Base file path to look for files", CVF_STRING);
ZAD_CVAR_DEFINE(sys_zpfram, "sys_zpfram", "0", "Load all ZPF files into RAM", CVF_BOOL | CVF_ARCHIVE);

// One member of a package.
struct zadPakEntry {
    uint32 m_dwNameOffset; // the name as stored (cut to kMaxNameLength bytes), in m_pNames
    uint32 m_dwNameLength;
    uint32 m_dwDirectoryPos; // the central record's position, for Unzip_GoToFilePos
    Unzip_FileInfo m_info;   // the central record
    bool m_bPresent;         // the central record was read
    bool m_bUsable;          // present, named and neither absolute nor leaving the package
    bool m_bVerified;        // a whole read matched the recorded CRC-32; later reads skip the check
    bool m_bUnreadable;      // a read failed (a failed member stays failed)
};

// One slot of a package's lookup table: the normalised name's hash and where to compare it.
// Names are never empty, so a length of 0 marks an empty slot.
// A short name is held in the slot itself, so most lookups touch one cache line per package.
struct alignas(64) zadPakSlot {
    static constexpr uint32 kInlineName = 48;
    uint32 m_dwHash;
    uint32 m_dwLength;
    uint32 m_dwNormOffset; // the normalised name, in m_pLookupNames
    uint32 m_dwEntry;
    char m_inlineName[kInlineName]; // the normalised name when it is at most kInlineName bytes
};
static_assert(sizeof(zadPakSlot) == 64);

namespace {

constexpr const char* kSource = "core/zpf";

zadPakFileLocal sPakFileLocal;

// Set while the mods' packages are passed over (SetModsHidden).
std::atomic<bool> sModsHidden{false};

// Why the last ReadFile on this thread found only copies that cannot be read.
thread_local char tReadFailure[640];

// ---- command line -------------------------------------------------------------------------

int32 sZpfArgc = 0;
const char* const* sZpfArgv = nullptr;
const char* sExecutableDirectory = nullptr;

const char* Arg(int32 index)
{
    return (sZpfArgv && index >= 0 && index < sZpfArgc && sZpfArgv[index]) ? sZpfArgv[index] : "";
}

// Index (from 1) of the first argument equal to name without regard to case; 0 when absent.
int32 ZpfCheckParam(const char* name)
{
    for (int32 i = 1; i < sZpfArgc; ++i) {
        if (!zadStr::ICompare(Arg(i), name)) {
            return i;
        }
    }
    return 0;
}

// The directory of the executable, ending with a separator.
const char* ExecutableDirectory()
{
    if (sExecutableDirectory) {
        return sExecutableDirectory;
    }
    static char directory[kPlatformMaxPath];
    if (directory[0] == '\0') {
        ssize_t n = readlink("/proc/self/exe", directory, sizeof(directory) - 1);
        if (n <= 0) {
            std::strcpy(directory, "./");
        } else {
            directory[n] = '\0';
            char* slash = std::strrchr(directory, '/');
            if (slash) {
                slash[1] = '\0';
            } else {
                std::strcpy(directory, "./");
            }
        }
    }
    return directory;
}

// The base directory: the value of kf_basepath ("." while it is empty).
const char* BaseDirectory()
{
    const char* value = kf_basepath.GetString();
    return (value && value[0]) ? value : ".";
}

// ---- names --------------------------------------------------------------------------------

// Lowers ASCII letters and turns '\\' into '/': member names are matched through this.
struct NormalizeTable {
    uint8 map[256];
    constexpr NormalizeTable() : map()
    {
        for (int c = 0; c < 256; ++c) {
            map[c] = static_cast<uint8>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c == '\\' ? '/' : c);
        }
    }
};
constexpr NormalizeTable kNormalize;

void NormalizeName(const char* src, uint32 length, char* dst)
{
    uint32 i = 0;
#if defined(__SSE2__)
    const __m128i upperLow = _mm_set1_epi8('A' - 1);
    const __m128i upperHigh = _mm_set1_epi8('Z' + 1);
    const __m128i toLower = _mm_set1_epi8('a' - 'A');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i backToSlash = _mm_set1_epi8('\\' ^ '/');
    for (; i + 16 <= length; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, upperLow), _mm_cmplt_epi8(c, upperHigh));
        c = _mm_add_epi8(c, _mm_and_si128(upper, toLower));
        c = _mm_xor_si128(c, _mm_and_si128(_mm_cmpeq_epi8(c, backslash), backToSlash));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
    }
#endif
    for (; i < length; ++i) {
        dst[i] = static_cast<char>(kNormalize.map[static_cast<uint8>(src[i])]);
    }
}

// A path that stays inside the directory it is relative to: not empty, not absolute (no leading
// separator, no drive letter) and without any ".." component.
bool IsContainedPath(const char* path)
{
    if (!path || path[0] == '\0' || path[0] == '/' || path[0] == '\\') {
        return false;
    }
    if (((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':') {
        return false;
    }
    const char* component = path;
    for (const char* p = path;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*p == '\0') {
                return true;
            }
            component = p + 1;
        }
    }
}

// The bucket of a name hash: the hash's low bits are poorly spread for names that differ only
// in a few characters, so the bucket is taken from the top bits of a multiplicative mix. The
// shift is at most 31 (a one-slot table masks the result to 0).
constexpr uint32 kBucketMix = 0x9E3779B1u;
inline uint32 BucketOf(uint32 hash, uint32 shift, uint32 mask)
{
    return ((hash * kBucketMix) >> shift) & mask;
}

// The multiplicative inverses of the powers 65599^k, k = 0 ... 15 (mod 2^32): a name hashed with
// k zero bytes appended has the hash h * 65599^k, so its own hash is recovered by multiplying.
struct InversePowers {
    uint32 value[16];
    constexpr InversePowers() : value()
    {
        uint32 power = 1;
        for (int k = 0; k < 16; ++k) {
            uint32 inverse = power; // Newton's iteration; correct to 3 bits for an odd number
            for (int i = 0; i < 5; ++i) {
                inverse *= 2u - power * inverse;
            }
            value[k] = inverse;
            power *= zadStr::kHashMultiplier;
        }
    }
};
constexpr InversePowers kInversePowers;

// Copies a request into out normalised and zero-padded to whole 16-byte blocks (out holds
// padded bytes, 16-byte aligned) and returns the name hash of its first length bytes: the same
// value as zadHash_Text of the normalised name.
uint32 NormalizeAndHash(const char* path, size_t length, size_t padded, char* out)
{
#if defined(__SSE2__)
    using namespace zadHashInternals;
    const __m128i upperLow = _mm_set1_epi8('A' - 1);
    const __m128i upperHigh = _mm_set1_epi8('Z' + 1);
    const __m128i toLower = _mm_set1_epi8('a' - 'A');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i backToSlash = _mm_set1_epi8('\\' ^ '/');
    size_t whole = length & ~static_cast<size_t>(15);
    if (whole < padded) {
        // The last, partial block is gathered first; it is read from out like the others.
        char* tail = out + whole;
        _mm_store_si128(reinterpret_cast<__m128i*>(tail), _mm_setzero_si128());
        size_t i = whole;
        for (; i + 8 <= length; i += 8) {
            uint64 w;
            std::memcpy(&w, path + i, 8);
            std::memcpy(out + i, &w, 8);
        }
        for (; i < length; ++i) {
            out[i] = path[i];
        }
    }
    uint32 h = 0;
    for (size_t i = 0; i < padded; i += 16) {
        __m128i c = i < whole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(path + i))
                              : _mm_load_si128(reinterpret_cast<const __m128i*>(out + i));
        __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, upperLow), _mm_cmplt_epi8(c, upperHigh));
        c = _mm_add_epi8(c, _mm_and_si128(upper, toLower));
        c = _mm_xor_si128(c, _mm_and_si128(_mm_cmpeq_epi8(c, backslash), backToSlash));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), c);
        h = h * Power(16) + WeightedSum(c, kWeights16);
    }
    return h * kInversePowers.value[padded - length];
#else
    std::memset(out, 0, padded);
    NormalizeName(path, static_cast<uint32>(length), out);
    return zadHash_Text(out, length);
#endif
}

// Whether two zero-padded names are equal over padded bytes (a multiple of 16).
inline bool SamePaddedBlocks(const char* a, const char* b, size_t padded)
{
#if defined(__SSE2__)
    for (size_t i = 0; i < padded; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) {
            return false;
        }
    }
    return true;
#else
    return std::memcmp(a, b, padded) == 0;
#endif
}

bool HasZpfExtension(const char* text)
{
    return std::strstr(text, ".zpf") != nullptr || std::strstr(text, ".ZPF") != nullptr;
}

// Stable merge sort of entry indexes by stored name, byte for byte.
void SortByName(uint32* items, uint32* scratch, uint32 count, const char* names, const zadPakEntry* entries)
{
    for (uint32 width = 1; width < count; width *= 2) {
        for (uint32 left = 0; left < count; left += 2 * width) {
            uint32 mid = left + width < count ? left + width : count;
            uint32 right = left + 2 * width < count ? left + 2 * width : count;
            uint32 a = left;
            uint32 b = mid;
            uint32 o = left;
            while (a < mid && b < right) {
                const char* na = names + entries[items[a]].m_dwNameOffset;
                const char* nb = names + entries[items[b]].m_dwNameOffset;
                scratch[o++] = zadStr::Compare(nb, na) < 0 ? items[b++] : items[a++];
            }
            while (a < mid) {
                scratch[o++] = items[a++];
            }
            while (b < right) {
                scratch[o++] = items[b++];
            }
        }
        std::memcpy(items, scratch, sizeof(uint32) * count);
    }
}

// The loose-file and package paths that the base directory leads to.
const char* BasePathProvider()
{
    return BaseDirectory();
}

} // namespace

// ---- command line ---------------------------------------------------------------------------

void PakFile_SetCommandLine(int32 argc, const char* const* argv)
{
    sZpfArgc = argv ? argc : 0;
    sZpfArgv = argv;
}

void PakFile_SetExecutableDirectory(const char* directory)
{
    sExecutableDirectory = directory;
}

namespace zad {
constinit zadPakFile* cPakFile = &sPakFileLocal;
} // namespace zad

// ---- life cycle -----------------------------------------------------------------------------

void zadPakFileLocal::Init()
{
    int32 i = ZpfCheckParam("-basepath");
    const char* base = (i > 0 && i + 1 < sZpfArgc) ? Arg(i + 1) : ExecutableDirectory();
    kf_basepath.Set(base);
    SetBasePathProvider(BasePathProvider);

    if (!m_pMutex) {
        m_pMutex = zadPlatform::cThread->CreateMutex();
    }
    if (!m_pArchiveHash) {
        void* block = ZAD_MALLOC(sizeof(HashState), zadTaggedMemory::StaticHeap);
        m_pArchiveHash = new (block) HashState(HASH_SHA1);
    } else {
        *m_pArchiveHash = HashState(HASH_SHA1);
    }
    m_bKeyBuilt = false;
    zadPlatform::cApp->Print("File System Initialized\n");
}

void zadPakFileLocal::Shutdown()
{
    zadPlatform::cApp->Print("Shutting down file system\n");
    for (zadPakPackage* package = m_pPackages; package; package = package->m_pNext) {
        if (package->m_pArchive) {
            Unzip_Close(package->m_pArchive);
            package->m_pArchive = nullptr;
        }
    }
    ZAD_PURGE(zadTaggedMemory::FileHeap);
    m_pPackages = nullptr;
    m_bModsLoaded = false;
    sModsHidden.store(false, std::memory_order_relaxed);
}

// ---- mounting -------------------------------------------------------------------------------

void zadPakFileLocal::LoadZipFile(const char* name, bool underBasePath)
{
    zadStr reason;
    if (!TryLoadZipFile(name, underBasePath, reason)) {
        zadStr path = PackagePath(name, underBasePath);
        // The reason first, so the player learns what is wrong with the file.
        zadPlatform::cApp->Warning("zadPakFileLocal::LoadZipFile: %s cannot be mounted: %s\n", path.c_str(),
                                   reason.c_str());
        zadPlatform::cApp->Error("zadPakFileLocal::LoadZipFile: Unable to find %s", path.c_str());
    }
}

zadStr zadPakFileLocal::PackagePath(const char* name, bool underBasePath)
{
    return underBasePath ? JoinPath(BaseDirectory(), name) : JoinPath(nullptr, name);
}

bool zadPakFileLocal::TryLoadZipFile(const char* name, bool underBasePath, zadStr& reason)
{
    zadStr path = PackagePath(name, underBasePath);
    zadPlatform::cApp->Print("zadPakFileLocal::LoadZipFile: Loading %s\n", path.c_str());

    Unzip_Archive* archive = Unzip_Open(path.c_str(), false);
    if (!archive) {
        reason = Unzip_GetLastErrorText();
        return false;
    }
    Unzip_GlobalInfo global = {};
    Unzip_GetGlobalInfo(archive, &global);
    uint32 count = global.entryCount > 0 ? static_cast<uint32>(global.entryCount) : 0;

    zadTaggedHeap& heap = zadTaggedMemory::FileHeap;
    zadPakPackage* package =
        static_cast<zadPakPackage*>(zadTaggedMemory::Calloc(sizeof(zadPakPackage), heap, kSource, __LINE__));
    package->m_pArchive = archive;
    package->m_szPath = static_cast<char*>(zadTaggedMemory::Calloc(path.Length() + 1, heap, kSource, __LINE__));
    std::memcpy(package->m_szPath, path.c_str(), path.Length());
    package->m_pEntries = static_cast<zadPakEntry*>(
        zadTaggedMemory::Calloc(sizeof(zadPakEntry) * (count > 0 ? count : 1), heap, kSource, __LINE__));

    // The central directory, in order, as far as it is sound: the zip reader checks every record
    // against the directory's bounds, and a damaged one ends the walk.
    uint64 namesSize = 0;
    uint64 namesCapacity = 4096;
    char* names = static_cast<char*>(zadTaggedMemory::Malloc(namesCapacity, heap, kSource, __LINE__));
    char nameBuffer[kMaxNameLength + 1];
    uint32 read = 0;
    zadStr breakReason;
    bool walking = count > 0 && Unzip_GoToFirstFile(archive) == kUnzipOk;
    if (count > 0 && !walking) {
        breakReason = Unzip_GetLastErrorText();
    }
    for (uint32 i = 0; walking && i < count; ++i) {
        zadPakEntry& entry = package->m_pEntries[i];
        uint32 position = 0;
        if (Unzip_GetFilePos(archive, &position) != kUnzipOk ||
            Unzip_GetCurrentFileInfo(archive, &entry.m_info, nameBuffer, kMaxNameLength) != kUnzipOk) {
            breakReason = Unzip_GetLastErrorText();
            break;
        }
        uint32 cut = static_cast<uint32>(entry.m_info.nameLength) < kMaxNameLength
                         ? static_cast<uint32>(entry.m_info.nameLength)
                         : kMaxNameLength;
        nameBuffer[cut] = '\0';
        uint32 length = static_cast<uint32>(std::strlen(nameBuffer));
        if (namesSize + length + 1 > namesCapacity) {
            while (namesSize + length + 1 > namesCapacity) {
                namesCapacity *= 2;
            }
            names = static_cast<char*>(zadTaggedMemory::Realloc(names, namesCapacity, heap, kSource, __LINE__));
        }
        entry.m_dwNameOffset = static_cast<uint32>(namesSize);
        std::memcpy(names + namesSize, nameBuffer, length + 1);
        namesSize += length + 1;
        entry.m_dwNameLength = length;
        entry.m_dwDirectoryPos = position;
        entry.m_bPresent = true;
        entry.m_bUsable = IsContainedPath(nameBuffer);
        if (!entry.m_bUsable) {
            zadPlatform::cApp->Warning("zadPakFileLocal::LoadZipFile: Ignoring member \"%s\" of %s: the name is "
                                       "empty, absolute or leaves the package\n",
                                       nameBuffer, path.c_str());
        }
        AddArchiveHash(entry);
        ++read;
        if (read < count && Unzip_GoToNextFile(archive) != kUnzipOk) {
            breakReason = Unzip_GetLastErrorText();
            walking = false;
        }
    }
    if (read < count) {
        if (breakReason.Length() == 0) {
            breakReason = "a central record cannot be read";
        }
        if (read == 0) {
            // Nothing of it can be used (and nothing entered the archive key).
            reason = zadStr("damaged central directory: ") + breakReason;
            ZAD_FREE(names);
            ZAD_FREE(package->m_pEntries);
            ZAD_FREE(package->m_szPath);
            ZAD_FREE(package);
            Unzip_Close(archive);
            return false;
        }
        zadPlatform::cApp->Warning("zadPakFileLocal::LoadZipFile: The central directory of %s breaks off after %u of "
                                   "%u entries (%s); keeping the members read so far\n",
                                   path.c_str(), read, count, breakReason.c_str());
        count = read;
    }
    package->m_dwEntryCount = count;
    package->m_pNames = names;
    package->m_pNext = m_pPackages;
    m_pPackages = package;

    // The lookup table: open addressing with linear probing, at most three quarters full (one
    // slot at least stays empty, which ends every probe). Entries go in in directory order, so of
    // two members with the same name the first is met first.
    uint32 usable = 0;
    uint64 lookupSize = 0;
    for (uint32 i = 0; i < count; ++i) {
        const zadPakEntry& entry = package->m_pEntries[i];
        if (entry.m_bUsable) {
            ++usable;
            lookupSize += entry.m_dwNameLength + 1;
        }
    }
    uint32 tableSize = 1;
    uint32 shift = 32; // 31 for a one-slot table, whose mask is 0
    while (usable > 0 && tableSize <= usable + usable / 3) {
        tableSize *= 2;
        --shift;
    }
    shift = shift > 31 ? 31 : shift;
    package->m_dwBucketCount = tableSize;
    package->m_dwBucketShift = shift;
    package->m_pSlots =
        static_cast<zadPakSlot*>(zadTaggedMemory::Calloc(sizeof(zadPakSlot) * tableSize, heap, kSource, __LINE__));
    package->m_pLookupNames =
        static_cast<char*>(zadTaggedMemory::Malloc(lookupSize > 0 ? lookupSize : 1, heap, kSource, __LINE__));
    uint32 spare = usable > 0 ? usable : 1;
    uint32* sorted = static_cast<uint32*>(zadTaggedMemory::Malloc(sizeof(uint32) * 2 * spare, heap, kSource, __LINE__));
    uint32 listed = 0;
    uint32 offset = 0;
    for (uint32 i = 0; i < count; ++i) {
        const zadPakEntry& entry = package->m_pEntries[i];
        if (!entry.m_bUsable) {
            continue;
        }
        char* normal = package->m_pLookupNames + offset;
        NormalizeName(names + entry.m_dwNameOffset, entry.m_dwNameLength + 1, normal);
        uint32 hash = zadHash_Text(normal, entry.m_dwNameLength);
        uint32 at = BucketOf(hash, shift, tableSize - 1);
        while (package->m_pSlots[at].m_dwLength != 0) {
            at = (at + 1) & (tableSize - 1);
        }
        zadPakSlot& slot = package->m_pSlots[at];
        slot.m_dwHash = hash;
        slot.m_dwLength = entry.m_dwNameLength;
        slot.m_dwNormOffset = offset;
        if (entry.m_dwNameLength <= zadPakSlot::kInlineName) {
            std::memcpy(slot.m_inlineName, normal, entry.m_dwNameLength);
        }
        slot.m_dwEntry = i;
        offset += entry.m_dwNameLength + 1;
        sorted[listed++] = i;
    }

    // The listing order.
    SortByName(sorted, sorted + spare, listed, names, package->m_pEntries);
    package->m_pSorted = static_cast<uint32*>(
        zadTaggedMemory::Malloc(sizeof(uint32) * (listed > 0 ? listed : 1), heap, kSource, __LINE__));
    std::memcpy(package->m_pSorted, sorted, sizeof(uint32) * listed);
    package->m_dwSortedCount = listed;
    ZAD_FREE(sorted);
    return true;
}

void zadPakFileLocal::AddArchiveHash(const zadPakEntry& entry)
{
    ZAD_ASSERT_MSG(m_pArchiveHash, "archiveHash");
    if (m_bKeyBuilt) {
        zadPlatform::cApp->Error("zadPakFileLocal::AddArchiveHash: Archive loading was already finished.");
    }
    // The 16-bit fields enter sign-extended.
    auto wide16 = [](int32 value) { return static_cast<uint32>(static_cast<int32>(static_cast<int16>(value))); };
    const Unzip_FileInfo& info = entry.m_info;
    uint8 buffer[1024];
    zadBufferStreamDirect stream(buffer, sizeof(buffer));
    stream.WriteUInt32(info.compressedSize);
    stream.WriteUInt32(wide16(info.compressionMethod));
    stream.WriteUInt32(info.crc);
    stream.WriteUInt32(wide16(info.diskNumberStart));
    stream.WriteUInt32(info.dosDate);
    stream.WriteUInt32(info.externalAttributes);
    stream.WriteUInt32(wide16(info.flags));
    stream.WriteUInt32(wide16(info.internalAttributes));
    stream.WriteUInt32(wide16(info.nameLength));
    stream.WriteUInt32(wide16(info.commentLength));
    stream.WriteUInt32(wide16(info.extraLength));
    stream.WriteUInt32(info.uncompressedSize);
    stream.WriteUInt32(wide16(info.versionMadeBy));
    stream.WriteUInt32(wide16(info.versionNeeded));
    m_pArchiveHash->Update(buffer, kArchiveHashRecordSize);
}

void zadPakFileLocal::LoadModPackages()
{
    const zadPakPackage* before = m_pPackages;
    int32 fileIndex = ZpfCheckParam("-file");
    if (fileIndex > 0) {
        for (int32 i = fileIndex + 1; i < sZpfArgc && Arg(i)[0] != '-'; ++i) {
            LoadZipFile(Arg(i), true);
            m_bModsLoaded = true;
        }
    } else {
        for (int32 i = 1; i < sZpfArgc; ++i) {
            if (HasZpfExtension(Arg(i))) {
                LoadZipFile(Arg(i), false);
                m_bModsLoaded = true;
            }
        }
    }
    // A package found under mods/ that cannot be used is left out: one damaged download must not
    // keep the game from starting.
    zadArray<zadStr> found;
    zadPlatform::cFile->FindFiles(found, "mods/", BaseDirectory(), 0);
    for (uint32 i = 0; i < found.Length(); ++i) {
        if (HasZpfExtension(found[i].c_str())) {
            zadStr reason;
            if (TryLoadZipFile(found[i].c_str(), true, reason)) {
                m_bModsLoaded = true;
            } else {
                zadPlatform::cApp->Warning("zadPakFileLocal::LoadModPackages: Leaving out %s: %s\n",
                                           PackagePath(found[i].c_str(), true).c_str(), reason.c_str());
            }
        }
    }
    // Packages are mounted in front of the list: every one in front of the earlier head is a mod's.
    for (zadPakPackage* package = m_pPackages; package && package != before; package = package->m_pNext) {
        package->m_bMod = true;
    }
}

void zadPakFileLocal::LoadToRAM()
{
    if (!sys_zpfram.GetBool()) {
        return;
    }
    zadPlatform::cApp->Print("Caching ZPFs to RAM\n");
    // In mount order, so the base package is held before the mods are: the list runs newest first.
    zadArray<zadPakPackage*> order;
    for (zadPakPackage* package = m_pPackages; package; package = package->m_pNext) {
        order.Push(package);
    }
    uint64 held = 0;
    for (uint32 i = order.Length(); i-- > 0;) {
        zadPakPackage* package = order[i];
        // The size the open package measured; a memory copy is that size again.
        const uint64 size = package->m_pArchive ? package->m_pArchive->stream.size : 0;
        if (package->m_pArchive && size > kPakFileMaxInMemory - held) {
            zadPlatform::cApp->Warning("zadPakFileLocal::LoadToRAM: %s stays on disk: it is %llu bytes, and the "
                                       "packages held in memory may take %llu bytes in all (%llu are taken)\n",
                                       package->m_szPath, static_cast<unsigned long long>(size),
                                       static_cast<unsigned long long>(kPakFileMaxInMemory),
                                       static_cast<unsigned long long>(held));
            continue;
        }
        if (package->m_pArchive) {
            Unzip_Close(package->m_pArchive);
        }
        package->m_pArchive = Unzip_Open(package->m_szPath, true);
        if (!package->m_pArchive) {
            zadPlatform::cApp->Error("zadPakFileLocal::LoadToRAM: Failed to cache %s", package->m_szPath);
        }
        held += package->m_pArchive ? package->m_pArchive->stream.size : 0;
    }
}

// ---- the archive key ------------------------------------------------------------------------

void zadPakFileLocal::BuildArchiveKey()
{
    ZAD_ASSERT_MSG(m_pArchiveHash, "archiveHash");
    if (m_bKeyBuilt) {
        return; // the digest is finished once
    }
    m_pArchiveHash->Final();
    m_bKeyBuilt = true;
    char* hex = Hash_DigestToHex(*m_pArchiveHash);
    zadPlatform::cApp->Print("Archive key built %s\n", hex);
    ZAD_FREE(hex);
}

const char* zadPakFileLocal::GetArchiveKey()
{
    ZAD_ASSERT_MSG(m_pArchiveHash, "archiveHash");
    if (m_bKeyBuilt) {
        return Hash_DigestToHex(*m_pArchiveHash);
    }
    return static_cast<char*>(ZAD_CALLOC(1, zadTaggedMemory::StaticHeap));
}

// ---- lookups --------------------------------------------------------------------------------

const zadPakEntry* zadPakFileLocal::FindEntry(const char* path, const zadPakPackage** found,
                                              const zadPakPackage* from) const
{
    size_t length = std::strlen(path);
    if (length == 0 || length > kMaxNameLength || !m_pPackages) {
        return nullptr; // stored names are never longer
    }
    // The request, normalised and zero-padded to whole 16-byte blocks.
    size_t padded = (length + 15) & ~static_cast<size_t>(15);
    alignas(16) char normal[kMaxNameLength + 1 + 16];
    uint32 hash = NormalizeAndHash(path, length, padded, normal);
    uint32 mixed = hash * kBucketMix;
    const bool modsHidden = sModsHidden.load(std::memory_order_relaxed);
    for (const zadPakPackage* package = from ? from : m_pPackages; package; package = package->m_pNext) {
        if (modsHidden && package->m_bMod) {
            continue;
        }
        uint32 mask = package->m_dwBucketCount - 1;
        for (uint32 at = (mixed >> package->m_dwBucketShift) & mask;; at = (at + 1) & mask) {
            const zadPakSlot& slot = package->m_pSlots[at];
            if (slot.m_dwLength == 0) {
                break; // an empty slot ends the probe
            }
            if (slot.m_dwHash == hash && slot.m_dwLength == length &&
                (length <= zadPakSlot::kInlineName
                     ? SamePaddedBlocks(slot.m_inlineName, normal, padded)
                     : zadHash_SameBytes(package->m_pLookupNames + slot.m_dwNormOffset, normal, length))) {
                if (found) {
                    *found = package;
                }
                return &package->m_pEntries[slot.m_dwEntry];
            }
        }
    }
    return nullptr;
}

bool zadPakFileLocal::FileExists(const char* path)
{
    if (!path) {
        return false;
    }
    if (developer.GetBool() && IsContainedPath(path) && zadPlatform::cFile->FileExists(MakeBasePath(path).c_str())) {
        return true;
    }
    // Members with names that are absolute or climb out are never in the lookup slots, so such a
    // request finds nothing there.
    return FindEntry(path, nullptr) != nullptr;
}

bool zadPakFileLocal::GetFileSource(const char* path, zadStr& source, bool& fromMod)
{
    fromMod = false;
    if (!IsContainedPath(path) || !m_pMutex) {
        return false;
    }
    zadScopedLock lock(m_pMutex);
    if (developer.GetBool() && zadPlatform::cFile->FileExists(MakeBasePath(path).c_str())) {
        source = MakeBasePath(path);
        return true;
    }
    const zadPakPackage* package = nullptr;
    for (const zadPakPackage* from = m_pPackages; from; from = package->m_pNext) {
        const zadPakEntry* entry = FindEntry(path, &package, from);
        if (!entry) {
            break;
        }
        if (!entry->m_bUnreadable) {
            source = package->m_szPath;
            fromMod = package->m_bMod;
            return true;
        }
    }
    return false;
}

void zadPakFileLocal::SetModsHidden(bool hidden)
{
    sModsHidden.store(hidden, std::memory_order_relaxed);
}

int64 zadPakFileLocal::ReadFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength)
{
    ZAD_ASSERT_MSG(m_pMutex, "pMutex");
    ZAD_ASSERT(outData && heap);
    zadScopedLock lock(m_pMutex);
    *outData = nullptr;
    tReadFailure[0] = '\0';
    if (!IsContainedPath(path)) {
        zadPlatform::cApp->Warning("zadPakFile::ReadFile: Refused \"%s\": the path is empty, absolute or leaves the "
                                   "base directory\n",
                                   path ? path : "");
        return kPakFileNotFound;
    }
    if (developer.GetBool()) {
        int64 length = ReadLooseFile(path, outData, heap, maxLength);
        if (length != kPakFileNotFound) {
            return length;
        }
    }
    // A member that cannot be read must not hide an older package's good copy of the same name.
    const zadPakPackage* package = nullptr;
    for (const zadPakPackage* from = m_pPackages; from; from = package->m_pNext) {
        const zadPakEntry* entry = FindEntry(path, &package, from);
        if (!entry) {
            break;
        }
        int64 length = ReadMember(*package, *entry, path, outData, heap, maxLength);
        if (length >= 0) {
            tReadFailure[0] = '\0';
            return length;
        }
    }
    return tReadFailure[0] ? kPakFileUnreadable : kPakFileNotFound;
}

const char* zadPakFileLocal::GetReadFailure()
{
    return tReadFailure;
}

// The loose file's length, kPakFileUnreadable when it opened but could not be read or is longer
// than maxLength, kPakFileNotFound when it is not there.
int64 zadPakFileLocal::ReadLooseFile(const char* path, void** outData, zadTaggedHeap* heap, uint64 maxLength)
{
    zadStr full = MakeBasePath(path);
    zadFileHandle* file = zadPlatform::cFile->OpenFileRead(full.c_str(), false);
    if (!file) {
        return kPakFileNotFound;
    }
    int64 length = file->Length();
    if (length > 0 && static_cast<uint64>(length) > maxLength) {
        delete file;
        zadPlatform::cApp->Warning("zadPakFile::ReadFile: Refused %s: it is %lld bytes, more than the %llu bytes a "
                                   "reader of it takes\n",
                                   full.c_str(), static_cast<long long>(length),
                                   static_cast<unsigned long long>(maxLength));
        std::snprintf(tReadFailure, sizeof(tReadFailure),
                      "the loose file %s is %lld bytes, more than the %llu bytes a reader of it takes", full.c_str(),
                      static_cast<long long>(length), static_cast<unsigned long long>(maxLength));
        return kPakFileUnreadable;
    }
    uint8* data = nullptr;
    bool ok = length >= 0;
    if (ok) {
        data = static_cast<uint8*>(ZAD_MALLOC(static_cast<size_t>(length) + 1, *heap));
        ok = length == 0 || file->Read(data, static_cast<uint64>(length));
    }
    delete file;
    if (!ok) {
        if (data) {
            ZAD_FREE(data);
        }
        zadPlatform::cApp->Warning("zadPakFile::ReadFile: Unable to read %s\n", full.c_str());
        std::snprintf(tReadFailure, sizeof(tReadFailure), "the loose file %s cannot be read", full.c_str());
        return kPakFileUnreadable;
    }
    data[length] = 0;
    *outData = data;
    return length;
}

int64 zadPakFileLocal::ReadMember(const zadPakPackage& package, const zadPakEntry& constEntry, const char* path,
                                  void** outData, zadTaggedHeap* heap, uint64 maxLength)
{
    // Only the verified mark changes, under the package mutex.
    zadPakEntry& entry = const_cast<zadPakEntry&>(constEntry);
    Unzip_Archive* archive = package.m_pArchive;
    const char* failure = nullptr;
    uint8* data = nullptr;
    uint32 size = entry.m_info.uncompressedSize;

    // The zip reader checks the member's headers (and refuses a size its data cannot hold)
    // before the buffer is allocated, then reads the bytes straight into it. The CRC-32 is
    // checked by the first whole read only. A member that passes those checks but is longer than
    // its reader takes is refused before anything is allocated (a few megabytes of deflated data
    // can claim gigabytes); it is not broken, so a reader that takes more may still read it.
    char tooLong[160] = "";
    if (!archive) {
        failure = "the package is not open";
    } else if (Unzip_GoToFilePos(archive, entry.m_dwDirectoryPos) != kUnzipOk ||
               Unzip_OpenCurrentFile(archive) != kUnzipOk) {
        failure = Unzip_GetLastErrorText();
    } else if (size > maxLength) {
        std::snprintf(tooLong, sizeof(tooLong), "the member is %u bytes, more than the %llu bytes a reader of it takes",
                      size, static_cast<unsigned long long>(maxLength));
        Unzip_CloseCurrentFile(archive);
    } else {
        data = static_cast<uint8*>(ZAD_MALLOC(static_cast<size_t>(size) + 1, *heap));
        if (Unzip_ReadCurrentFileWhole(archive, data, size, !entry.m_bVerified) != kUnzipOk) {
            failure = Unzip_GetLastErrorText();
            ZAD_FREE(data);
            data = nullptr;
        } else {
            entry.m_bVerified = true;
            data[size] = 0;
        }
        Unzip_CloseCurrentFile(archive);
    }
    if (tooLong[0]) {
        zadPlatform::cApp->Warning("zadPakFile::ReadFile: Refused %s from %s: %s\n", path, package.m_szPath, tooLong);
        if (tReadFailure[0] == '\0') {
            std::snprintf(tReadFailure, sizeof(tReadFailure), "%s in %s: %s", path, package.m_szPath, tooLong);
        }
        return kPakFileUnreadable;
    }
    if (failure) {
        entry.m_bUnreadable = true;
        const char* reason = failure[0] ? failure : "the member could not be opened";
        zadPlatform::cApp->Warning("zadPakFile::ReadFile: Unable to read %s from %s: %s\n", path, package.m_szPath,
                                   reason);
        // The newest failing copy is the one a reader expected to get.
        if (tReadFailure[0] == '\0') {
            std::snprintf(tReadFailure, sizeof(tReadFailure), "%s in %s: %s", path, package.m_szPath, reason);
        }
        return kPakFileUnreadable;
    }
    *outData = data;
    return static_cast<int64>(size);
}

// ---- listings -------------------------------------------------------------------------------

void zadPakFileLocal::GetFileList(zadArray<zadStr>& out, const char* pattern, int mode)
{
    if (!pattern || (mode != 0 && mode != 1)) {
        return;
    }
    size_t patternLength = std::strlen(pattern);
    bool unique = developer.GetBool();
    // With `developer` on a name already listed (a loose file, or an older package's member)
    // is not listed again.
    zadHashTable<const char*, uint32> seen;
    if (unique) {
        for (uint32 i = 0; i < out.Length(); ++i) {
            seen.Add(out[i].c_str(), i);
        }
    }
    for (const zadPakPackage* package = m_pPackages; package; package = package->m_pNext) {
        for (uint32 k = 0; k < package->m_dwSortedCount; ++k) {
            const zadPakEntry& entry = package->m_pEntries[package->m_pSorted[k]];
            const char* name = package->m_pNames + entry.m_dwNameOffset;
            bool match =
                mode == 0 ? std::strstr(name, pattern) != nullptr : std::strncmp(name, pattern, patternLength) == 0;
            if (!match || name[0] == '.' || !std::strchr(name, '.')) {
                continue;
            }
            if (unique) {
                if (seen.Find(name)) {
                    continue;
                }
                seen.Add(name, out.Length());
            }
            out.Push(zadStr(name));
        }
    }
}

void zadPakFileLocal::GetMatchingFiles(zadArray<zadStr>& out, const char* pattern, int mode)
{
    if (developer.GetBool()) {
        zadPlatform::cFile->FindFiles(out, pattern, BaseDirectory(), mode != 0 ? 1 : 0);
    }
    GetFileList(out, pattern, mode);
}

void zadPakFileLocal::GetDirectoryFiles(zadArray<zadStr>& out, const char* dir)
{
    if (developer.GetBool() && dir && (dir[0] == '\0' || IsContainedPath(dir))) {
        zadPlatform::cFile->ListDirectory(out, dir, BaseDirectory());
    }
    GetFileList(out, dir, 1);
}

void zadPakFileLocal::GetModList(zadStr& out, char separator)
{
    out.Clear();
    bool first = true;
    for (const zadPakPackage* package = m_pPackages; package; package = package->m_pNext) {
        zadStr name(package->m_szPath);
        name.StripPath();
        if (!name.ICompare(kBasePackageName)) {
            continue;
        }
        if (!first) {
            name += separator;
        }
        first = false;
        out = name + out;
        if (out.Length() > kMaxModListLength) {
            out = kModListTooLarge;
            return;
        }
    }
}
