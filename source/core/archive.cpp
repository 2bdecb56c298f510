/*
 * Packs typed values, texts, nested archives and objects into numbered blocks of one flat buffer
 * and reads them back in the order they were written. Writes funnel into AddBlock, which keeps the
 * buffer in an open form with spare table room; LayOut turns that into the compact form (count,
 * offsets, total size, blocks) before a block is looked up or the bytes are handed out. Typed
 * reads advance a cursor through NextBlock, and the first failure sets a flag that stops later
 * ones. Chunk arrays are simpler: an 8-byte header followed by equally sized chunks.
 */
#include "core/archive.h"

#include "framework/assert.h"
#include "framework/bitMask.h"
#include "framework/dict.h"
#include "geometry/boundingBox.h"
#include "math/mathlib.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Header length for count blocks: (count + 2) * 4 rounded up to a multiple of 8.
int64 HeaderLength(int64 count)
{
    // The two extra entries are the block count in front of the offsets and the total size behind
    // them. With 3 blocks that is 5 * 4 = 20 bytes, rounded up to 24; with none it is exactly 8.
    // The arithmetic is 64-bit so that a huge count from a damaged header cannot wrap.
    return ((count + 2) * 4 + 7) & ~int64(7);
}

// Rounds up to the 8-byte grid that blocks sit on: 5 gives 8, while 0 and 8 stay as they are.
int64 RoundUp8(int64 n)
{
    return (n + 7) & ~int64(7);
}

// Goes through memcpy because a caller's buffer may have any alignment, which a cast and
// dereference would not allow for.
int32 LoadInt32(const uint8* p)
{
    int32 value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void StoreInt32(uint8* p, int32 value)
{
    std::memcpy(p, &value, sizeof(value));
}

int32 SwapInt32(int32 value)
{
    return int32(__builtin_bswap32(uint32(value)));
}

// Whether the block holds a NUL-terminated text.
bool IsTerminated(const void* block, int32 length)
{
    return length > 0 && std::memchr(block, 0, size_t(length)) != nullptr;
}

// The owned buffers of archives released on a thread, kept for the next archives created there.
// A save game builds one nested archive per object and record, copies each into its parent and
// drops it; with the buffers kept, a save takes no memory from the heap once one has been made,
// and the large buffers are not handed back to the system (and faulted in again) every time.
struct ArchivePool {
    static constexpr int32 kSlots = 16;
    static constexpr int32 kLargestKept = 4 << 20;
    static constexpr int64 kMostKept = 8 << 20;
    // Slots 0 to count - 1 are in use, in no particular order; later slots may still hold stale
    // pointers. The member bytes is the sum of the used capacities.
    uint8* data[kSlots] = {};
    int32 capacity[kSlots] = {};
    int32 count = 0;
    int64 bytes = 0;

    ArchivePool() = default;
    ArchivePool(const ArchivePool&) = delete;
    ArchivePool& operator=(const ArchivePool&) = delete;
    ~ArchivePool()
    {
        for (int32 i = 0; i < count; ++i) {
            std::free(data[i]);
        }
    }

    // The kept buffer of the largest capacity (the first archive of a save is its largest), or
    // null when none is kept.
    uint8* Take(int32& outCapacity)
    {
        // outCapacity is left untouched here, so on null the caller has to supply its own value.
        if (count == 0) {
            return nullptr;
        }
        const int32 best = Largest();
        outCapacity = capacity[best];
        return Remove(best);
    }

    // Keeps the buffer when there is room, else frees it (or the smallest kept one in its place).
    void Keep(uint8* buffer, int32 size)
    {
        // The buffer must come from malloc, calloc or realloc, since the pool disposes of it with
        // free.
        if (size > kLargestKept || size < 64) {
            std::free(buffer);
            return;
        }
        // With every slot taken, the newcomer has to beat the smallest kept buffer; on a tie the
        // newcomer is freed.
        if (count == kSlots) {
            int32 smallest = 0;
            for (int32 i = 1; i < count; ++i) {
                if (capacity[i] < capacity[smallest]) {
                    smallest = i;
                }
            }
            if (capacity[smallest] >= size) {
                std::free(buffer);
                return;
            }
            std::free(Remove(smallest));
        }
        // Dropping the largest first makes room with few frees. With 4 and 2 MiB kept, a 3 MiB
        // buffer would bring the sum to 9 MiB, so the 4 MiB one goes and 5 MiB are held
        // afterwards. As a newcomer is at most 4 MiB, it fits at the latest when the pool is
        // empty.
        while (count > 0 && bytes + size > kMostKept) {
            std::free(Remove(Largest()));
        }
        data[count] = buffer;
        capacity[count] = size;
        ++count;
        bytes += size;
    }

    // The slot of the largest kept buffer (the pool is not empty).
    int32 Largest() const
    {
        int32 largest = 0;
        for (int32 i = 1; i < count; ++i) {
            if (capacity[i] > capacity[largest]) {
                largest = i;
            }
        }
        return largest;
    }

    // Takes slot i out of the pool (the last slot moves into its place) and returns its buffer.
    uint8* Remove(int32 i)
    {
        uint8* buffer = data[i];
        // The capacity has to leave the sum before the last slot overwrites it. If i is the last
        // slot, the moves below copy it onto itself and the lowered count alone retires it.
        bytes -= capacity[i];
        --count;
        data[i] = data[count];
        capacity[i] = capacity[count];
        return buffer;
    }
};

// One pool per thread needs no locking. A buffer joins the pool of the thread that releases the
// archive, whichever thread created it.
thread_local ArchivePool tArchivePool;

} // namespace

// ---------------------------------------------------------------------------------------------
// zadArchive

zadArchive::zadArchive()
    : m_pData(nullptr), m_iBufferSize(0), m_iCapacity(0), m_iBlocksAt(0), m_iCursor(-1), m_bAllocated(false),
      m_bDamaged(false), m_bFailed(false)
{
}

// Attaches to a buffer without checking its header. The size -1 means unknown, so the header has
// to be valid already or be converted by ByteSwapHeader. The caller keeps ownership and must keep
// the buffer alive.
zadArchive::zadArchive(void* data)
    : m_pData(static_cast<uint8*>(data)), m_iBufferSize(-1), m_iCapacity(0), m_iBlocksAt(0), m_iCursor(-1),
      m_bAllocated(false), m_bDamaged(false), m_bFailed(false)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
}

// Attaches to a caller-owned buffer and checks its header against size. With a damaged header the
// archive stays attached but is flagged, and then reports zero blocks.
zadArchive::zadArchive(void* data, int32 size)
    : m_pData(nullptr), m_iBufferSize(0), m_iCapacity(0), m_iBlocksAt(0), m_iCursor(-1), m_bAllocated(false),
      m_bDamaged(false), m_bFailed(false)
{
    ZAD_ASSERT_MSG(data, "m_pData");
    AttachChecked(data, size, "zadArchive::zadArchive");
}

zadArchive::zadArchive(const zadArchive& other)
    : m_pData(nullptr), m_iBufferSize(0), m_iCapacity(0), m_iBlocksAt(0), m_iCursor(-1), m_bAllocated(false),
      m_bDamaged(false), m_bFailed(false)
{
    CopyFrom(other);
}

zadArchive& zadArchive::operator=(const zadArchive& other)
{
    // Two archives on the same buffer are treated as the same object: releasing this one first
    // could give away the very bytes that are to be copied.
    if (&other == this || (m_pData && other.m_pData == m_pData)) {
        return *this;
    }
    Release();
    CopyFrom(other);
    return *this;
}

zadArchive::~zadArchive()
{
    Release();
}

// Hands an owned buffer to the pool, merely forgets an attached one, and resets the members so
// that the object can be used again at once.
void zadArchive::Release()
{
    if (m_bAllocated && m_pData) {
        tArchivePool.Keep(m_pData, m_iCapacity);
    }
    m_pData = nullptr;
    m_iBufferSize = 0;
    m_iCapacity = 0;
    m_iBlocksAt = 0;
    m_iCursor = -1;
    m_bAllocated = false;
    m_bDamaged = false;
    m_bFailed = false;
}

// Makes an owned, exactly sized copy, including the read cursor. The target has to be released
// beforehand, since its buffer pointer is overwritten without being freed. From an empty or
// damaged source only the failure flag is taken over, and the copy has no buffer.
void zadArchive::CopyFrom(const zadArchive& other)
{
    other.LayOut();
    if (!other.m_pData || other.m_bDamaged) {
        m_bFailed = other.m_bFailed;
        return;
    }
    const int32 total = other.GetTotalSize();
    uint8* data = static_cast<uint8*>(std::malloc(size_t(total)));
    ZAD_ASSERT_MSG(data, "newData");
    if (!data) {
        m_bFailed = true;
        return;
    }
    std::memcpy(data, other.m_pData, size_t(total));
    m_pData = data;
    m_iBufferSize = total;
    m_iCapacity = total;
    m_iCursor = other.m_iCursor;
    m_bAllocated = true;
    m_bFailed = other.m_bFailed;
}

// Returns null for a usable header, else the reason as text for a warning. The checks build on
// each other: the count must be sane before the table length is computed, and the table must lie
// inside the buffer before its entries are loaded. One 8-byte block passes with count 1, offset 16
// and total 24.
const char* zadArchive::CheckHeader(const uint8* data, int64 size)
{
    if (size < 8) {
        return "shorter than an empty archive";
    }
    const int32 count = LoadInt32(data);
    if (count < 0) {
        return "negative block count";
    }
    const int64 header = HeaderLength(count);
    if (header > size) {
        return "header longer than the buffer";
    }
    const int32 total = LoadInt32(data + 4 + 4 * int64(count));
    if (total < header || total > size || total % 8 != 0) {
        return "total size outside the buffer";
    }
    int64 previous = header;
    for (int32 i = 0; i < count; ++i) {
        const int32 offset = LoadInt32(data + 4 + 4 * int64(i));
        // Equal neighbours are allowed and mean an empty block. Rising offsets that end within the
        // total let GetBlock subtract neighbours without getting a negative length.
        if (offset < previous || offset > total || offset % 8 != 0) {
            return "block offsets out of order";
        }
        previous = offset;
    }
    return nullptr;
}

void zadArchive::AttachChecked(void* data, int32 size, const char* caller)
{
    m_pData = static_cast<uint8*>(data);
    // A negative size is stored as 0, because -1 in this member would mean an unknown size.
    m_iBufferSize = size < 0 ? 0 : size;
    m_iCapacity = 0;
    m_iBlocksAt = 0;
    m_iCursor = -1;
    m_bAllocated = false;
    m_bDamaged = false;
    m_bFailed = false;
    if (!m_pData) {
        m_bDamaged = true;
        m_bFailed = true;
        return;
    }
    if (const char* problem = CheckHeader(m_pData, m_iBufferSize)) {
        zadPlatform::cApp->Warning("%s: damaged archive of %d bytes (%s)\n", caller, size, problem);
        // The two flags differ: a damaged archive reports a block count of 0, while one that has
        // merely failed refuses sequential reads but can still be used through SeekBlock.
        m_bDamaged = true;
        m_bFailed = true;
    }
}

void zadArchive::Refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VFail(format, args);
    va_end(args);
}

void zadArchive::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VFail(format, args);
    va_end(args);
}

// Only the first failure is reported. Later ones in the same sequence are silent, so one damaged
// block gives one warning instead of a flood.
void zadArchive::VFail(const char* format, va_list args)
{
    if (m_bFailed) {
        return;
    }
    m_bFailed = true;
    zadPlatform::cApp->VWarning(format, args);
}

void zadArchive::Create()
{
    Release();
    int32 capacity = 8;
    // A pooled buffer comes with its old contents, and only the 8 header bytes are written below.
    // AddBlock and LayOut therefore clear the padding themselves, or stale bytes would end up in
    // saved data.
    m_pData = tArchivePool.Take(capacity);
    if (!m_pData) {
        capacity = 8;
        m_pData = static_cast<uint8*>(std::calloc(1, 8));
    }
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData) {
        return;
    }
    StoreInt32(m_pData, 0);
    StoreInt32(m_pData + 4, 8);
    m_iBufferSize = 8;
    m_iCapacity = capacity;
    m_bAllocated = true;
}

// Entry 0 is the block count, entries 1 to count are the block offsets and entry count + 1 is the
// end of the last block. In the open form offsets and end are counted from the first block, in the
// compact form from the start of the buffer.
int32 zadArchive::Field(int32 index) const
{
    return LoadInt32(m_pData + 4 * int64(index));
}

void zadArchive::SetField(int32 index, int32 value)
{
    StoreInt32(m_pData + 4 * int64(index), value);
}

int32 zadArchive::GetBlockCount() const
{
    if (!m_pData || m_bDamaged) {
        return 0;
    }
    return Field(0);
}

// Gives the compact size even while the archive is open, without moving anything. One 5-byte block
// takes 8 bytes behind a 16-byte header, which makes 24.
int32 zadArchive::GetTotalSize() const
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData || m_bDamaged) {
        return 0;
    }
    const int32 count = Field(0);
    if (m_iBlocksAt != 0) {
        // Open: the table's last entry is the blocks' length.
        return int32(HeaderLength(count)) + Field(1 + count);
    }
    return Field(1 + count);
}

void zadArchive::SetTotalSize(int32 size)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData || m_bDamaged) {
        return;
    }
    // The last entry is the total size only after LayOut; in the open form it is the length of the
    // blocks. Just this entry changes, neither the buffer nor its capacity.
    LayOut();
    SetField(1 + Field(0), size);
}

// The pointer leads into the archive's own buffer, so it must not be used after the next append,
// assignment or release.
void zadArchive::GetData(const void** ptr, int32* size) const
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    ZAD_ASSERT(ptr);
    ZAD_ASSERT(size);
    if (!ptr || !size) {
        return;
    }
    LayOut();
    *ptr = m_pData;
    *size = m_pData ? GetTotalSize() : 0;
}

// Lays the archive out first, since only then do offsets count from the buffer start. The size is
// the distance to the next offset and so includes padding: a block written with 5 bytes reports 8.
// A bad index gives -1 and size 0.
int32 zadArchive::GetBlock(int block, int32* size) const
{
    LayOut();
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    ZAD_ASSERT(block >= 0);
    ZAD_ASSERT(block < GetBlockCount());
    if (!m_pData || block < 0 || block >= GetBlockCount()) {
        if (size) {
            *size = 0;
        }
        return -1;
    }
    const int32 count = Field(0);
    const int32 offset = Field(1 + block);
    if (size) {
        // The next block's offset, or the total size after the last block.
        *size = (block + 1 < count ? Field(2 + block) : Field(1 + count)) - offset;
    }
    return offset;
}

// Applies the block's offset to a base the caller supplies, which has to hold the same compact
// bytes as this archive.
const void* zadArchive::GetBlock(const void* base, int block) const
{
    const int32 offset = GetBlock(block);
    if (offset < 0 || !base) {
        return nullptr;
    }
    return static_cast<const uint8*>(base) + offset;
}

// Random access that also moves the cursor: a following NextBlock returns block + 1. It ignores
// the failure flag, and a bad index neither sets that flag nor moves the cursor.
const void* zadArchive::SeekBlock(int block, int32* size)
{
    const int32 offset = GetBlock(block, size);
    if (offset < 0) {
        return nullptr;
    }
    m_iCursor = block;
    return m_pData + offset;
}

// The sequential step behind the typed reads. The cursor starts at -1, so the first call returns
// block 0. Once the failure flag is set it returns null without moving, so a chain of reads needs
// just one check at its end.
const void* zadArchive::NextBlock(int32* size)
{
    if (size) {
        *size = 0;
    }
    if (m_bFailed) {
        return nullptr;
    }
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData) {
        m_bFailed = true;
        return nullptr;
    }
    const int32 block = m_iCursor + 1;
    const int32 count = GetBlockCount();
    if (block >= count) {
        Fail("zadArchive::NextBlock: no block %d, the archive has %d\n", block, count);
        return nullptr;
    }
    m_iCursor = block;
    int32 length = 0;
    const int32 offset = GetBlock(block, &length);
    if (size) {
        *size = length;
    }
    return m_pData + offset;
}

// Adds a minimum width to NextBlock. The length compared is the padded one, so a block written
// with 4 bytes counts as 8. A block that is too short has already been stepped over when the
// failure is set.
const uint8* zadArchive::NextBlockOf(int32 width, int32* size)
{
    int32 length = 0;
    const uint8* block = static_cast<const uint8*>(NextBlock(&length));
    if (!block) {
        return nullptr;
    }
    if (length < width) {
        Fail("zadArchive::NextBlock: block %d holds %d bytes, %d expected\n", m_iCursor, length, width);
        return nullptr;
    }
    if (size) {
        *size = length;
    }
    return block;
}

// The target is zeroed on failure, so a caller gets no uninitialised or half-read value.
void zadArchive::ReadFixed(void* value, int32 width)
{
    if (const uint8* block = NextBlockOf(width)) {
        std::memcpy(value, block, size_t(width));
    } else {
        std::memset(value, 0, size_t(width));
    }
}

// A va_list can be walked only once. That holds here because the name is formatted just for the
// first bad number and the function returns straight after. Names beyond 255 characters are cut.
bool zadArchive::VCheckFinite(const float* numbers, int32 count, const char* nameFormat, va_list args)
{
    for (int32 i = 0; i < count; ++i) {
        if (!std::isfinite(numbers[i])) {
            char name[256];
            std::vsnprintf(name, sizeof(name), nameFormat, args);
            Refuse("%s is not a finite number\n", name);
            return false;
        }
    }
    return true;
}

bool zadArchive::CheckFinite(const float* numbers, int32 count, const char* nameFormat, ...)
{
    va_list args;
    va_start(args, nameFormat);
    const bool finite = VCheckFinite(numbers, count, nameFormat, args);
    va_end(args);
    return finite;
}

// Reads into a local array so that a single infinity or NaN turns the whole value into zeros
// instead of leaving it partly set. A failed read already yields zeros, which pass the finite
// check and cause no second report.
void zadArchive::ReadFiniteFloats(void* value, int32 count, const char* nameFormat, va_list args)
{
    float numbers[16] = {};
    ZAD_ASSERT(count > 0 && count <= 16);
    ReadFixed(numbers, count * int32(sizeof(float)));
    if (!VCheckFinite(numbers, count, nameFormat, args)) {
        std::memset(numbers, 0, sizeof(numbers));
    }
    std::memcpy(value, numbers, size_t(count) * sizeof(float));
}

// Appending keeps the buffer open (see archive.h): the offset table has room for more entries
// ahead of the blocks and the buffer has spare capacity, both grown by doubling, so a block is
// copied once and the blocks written so far move only when the table outgrows its room. LayOut
// closes the gap once, when the archive is read or handed out.
int32 zadArchive::AddBlock(const void* chunk, int32 size)
{
    // Returns the index of the new block, or -1 when nothing was added. Attached archives are
    // refused, since their buffer is not theirs to resize. A size of 0 is accepted and gives an
    // empty block, but chunk must still not be null.
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    ZAD_ASSERT(size >= 0);
    ZAD_ASSERT(chunk);
    ZAD_ASSERT(m_bAllocated);
    if (!m_pData || size < 0 || !chunk || !m_bAllocated || m_bDamaged) {
        return -1;
    }
    const int32 count = Field(0);
    const int64 padded = RoundUp8(size);
    // What the laid-out archive will take with the new block.
    const int64 blockBytes = m_iBlocksAt != 0 ? Field(1 + count) : Field(1 + count) - HeaderLength(count);
    // Tested against the compact size, because that is what the 32-bit total in the header has to
    // hold.
    if (HeaderLength(int64(count) + 1) + blockBytes + padded > INT32_MAX) {
        ZAD_ASSERT_MSG(false, "newData");
        return -1;
    }

    // A chunk from this archive's own buffer (a block of its own, or the whole archive) is
    // copied out first: the buffer may move or change below.
    void* own = nullptr;
    const uint8* bytes = static_cast<const uint8*>(chunk);
    const uintptr_t first = reinterpret_cast<uintptr_t>(bytes);
    const uintptr_t buffer = reinterpret_cast<uintptr_t>(m_pData);
    // The test spans the whole capacity, not just the used part. The one extra byte keeps malloc
    // from being asked for 0 bytes, for which it may return null.
    if (first < buffer + uintptr_t(m_iCapacity) && first + uintptr_t(size) > buffer) {
        own = std::malloc(size_t(size) + 1);
        ZAD_ASSERT(own);
        if (!own) {
            return -1;
        }
        std::memcpy(own, chunk, size_t(size));
        bytes = static_cast<const uint8*>(own);
    }

    // Table room for the new block's offset and the end after it: entries 1 ... count + 2.
    const int64 entries = int64(count) + 3;
    // In a fresh archive entries is 3, so Open is asked for 6 entries, 24 bytes, which it raises
    // to its minimum of 64. That table lasts for 14 blocks; the 15th needs 17 entries, 68 bytes,
    // and leads to a new table of 34 entries.
    const bool opened = m_iBlocksAt == 0 || 4 * entries > m_iBlocksAt
                            ? Open(2 * entries, padded)
                            : Reserve(int64(m_iBlocksAt) + blockBytes + padded);
    if (!opened) {
        std::free(own);
        return -1;
    }
    // The address is formed only now because Open and Reserve may have moved the buffer.
    uint8* at = m_pData + m_iBlocksAt + blockBytes;
    std::memcpy(at, bytes, size_t(size));
    std::memset(at + size, 0, size_t(padded - size));
    // The old end is where the new block starts.
    SetField(2 + count, int32(blockBytes + padded));
    SetField(0, count + 1);
    std::free(own);
    return count;
}

// Moves the blocks up to make room for a larger table, starting from either the compact or the
// open form, and ensures that extra bytes fit behind them. On false the archive is unchanged and
// still usable.
bool zadArchive::Open(int64 entries, int64 extra)
{
    const int32 count = Field(0);
    const bool open = m_iBlocksAt != 0;
    const int64 from = open ? m_iBlocksAt : HeaderLength(count);
    const int64 blockBytes = open ? Field(1 + count) : Field(1 + count) - from;
    int64 blocksAt = RoundUp8(4 * entries);
    if (blocksAt < 64) {
        blocksAt = 64;
    }
    // Blocks move up or stay, but not down, so the move below cannot overwrite the table.
    if (blocksAt < from) {
        blocksAt = from;
    }
    if (blocksAt + blockBytes + extra > INT32_MAX) {
        // Near the size limit the table gets only the room it needs now.
        blocksAt = RoundUp8(4 * (int64(count) + 3));
        if (blocksAt < from) {
            blocksAt = from;
        }
    }
    if (!Reserve(blocksAt + blockBytes + extra)) {
        return false;
    }
    std::memmove(m_pData + blocksAt, m_pData + from, size_t(blockBytes));
    if (!open) {
        // Offsets from the buffer start become offsets from the first block.
        for (int32 i = 1; i <= count + 1; ++i) {
            // With one 8-byte block behind a 16-byte header, offset 16 becomes 0 and the end 24
            // becomes 8.
            SetField(i, Field(i) - int32(from));
        }
    }
    m_iBlocksAt = int32(blocksAt);
    return true;
}

// Grows to twice the capacity or to the requested bytes, whichever is more, capped at INT32_MAX. A
// fresh 8-byte buffer asked for 72 gets 72, and a later request for 80 gets 144. When realloc
// fails the old buffer stays valid, so the members change only after success.
bool zadArchive::Reserve(int64 bytes)
{
    if (bytes <= m_iCapacity) {
        return true;
    }
    int64 capacity = 2 * int64(m_iCapacity);
    if (capacity < bytes) {
        capacity = bytes;
    }
    if (capacity > INT32_MAX) {
        capacity = INT32_MAX;
    }
    if (capacity < bytes) {
        return false;
    }
    uint8* newData = static_cast<uint8*>(std::realloc(m_pData, size_t(capacity)));
    ZAD_ASSERT(newData);
    if (!newData) {
        return false;
    }
    m_pData = newData;
    m_iCapacity = int32(capacity);
    return true;
}

// Although const, this rearranges the buffer, so two threads must not read the same open archive
// at once. The next AddBlock has to open the buffer again and move the blocks, so alternating
// reads and appends costs such a move each time.
void zadArchive::LayOut() const
{
    if (m_iBlocksAt == 0) {
        return;
    }
    const int32 count = Field(0);
    const int64 header = HeaderLength(count);
    const int32 blockBytes = Field(1 + count);
    // The blocks move down to the end of the compact header, which is not before the end of the
    // table, so the entries are still intact for the loop. With one 8-byte block, offset 0 then
    // becomes 16 and the end 8 becomes 24.
    std::memmove(m_pData + header, m_pData + m_iBlocksAt, size_t(blockBytes));
    for (int32 i = 1; i <= count + 1; ++i) {
        StoreInt32(m_pData + 4 * int64(i), Field(i) + int32(header));
    }
    const int64 tableEnd = 4 * (int64(count) + 2);
    // With an odd block count the table ends 4 bytes before the header does: for one block at 12
    // of 16.
    std::memset(m_pData + tableEnd, 0, size_t(header - tableEnd));
    m_iBufferSize = int32(header + blockBytes);
    m_iBlocksAt = 0;
}

// Copies the block with its padding and leaves the cursor of other on it. other may be this
// archive, as AddBlock sets such a chunk aside first.
int32 zadArchive::AddBlockFrom(zadArchive& other, int block)
{
    int32 size = 0;
    const void* chunk = other.SeekBlock(block, &size);
    if (!chunk) {
        return -1;
    }
    return AddBlock(chunk, size);
}

// Typed writes.

zadArchive& zadArchive::operator<<(bool value)
{
    const uint8 byteValue = value ? 1 : 0;
    AddBlock(&byteValue, 1);
    return *this;
}

// Values are stored as their raw bytes in the machine's own order. ByteSwapHeader does not touch
// them, so data of the other byte order needs each value swapped by its reader.
#define ZAD_ARCHIVE_FIXED(Type)                     \
    zadArchive& zadArchive::operator<<(Type value)  \
    {                                               \
        AddBlock(&value, int32(sizeof(value)));     \
        return *this;                               \
    }                                               \
    zadArchive& zadArchive::operator>>(Type& value) \
    {                                               \
        ReadFixed(&value, int32(sizeof(value)));    \
        return *this;                               \
    }

ZAD_ARCHIVE_FIXED(int8)
ZAD_ARCHIVE_FIXED(uint8)
ZAD_ARCHIVE_FIXED(int16)
ZAD_ARCHIVE_FIXED(uint16)
ZAD_ARCHIVE_FIXED(int32)
ZAD_ARCHIVE_FIXED(uint32)
ZAD_ARCHIVE_FIXED(float)
ZAD_ARCHIVE_FIXED(int64)
ZAD_ARCHIVE_FIXED(uint64)
ZAD_ARCHIVE_FIXED(double)
#undef ZAD_ARCHIVE_FIXED

#define ZAD_ARCHIVE_FIXED_REF(Type, width)                              \
    static_assert(sizeof(Type) == (width), #Type " has a fixed width"); \
    zadArchive& zadArchive::operator<<(const Type& value)               \
    {                                                                   \
        AddBlock(&value, int32(sizeof(value)));                         \
        return *this;                                                   \
    }                                                                   \
    zadArchive& zadArchive::operator>>(Type& value)                     \
    {                                                                   \
        ReadFixed(&value, int32(sizeof(value)));                        \
        return *this;                                                   \
    }

ZAD_ARCHIVE_FIXED_REF(zadVec2, 8)
ZAD_ARCHIVE_FIXED_REF(zadVec3, 12)
ZAD_ARCHIVE_FIXED_REF(zadVec4, 16)
ZAD_ARCHIVE_FIXED_REF(zadQuat, 16)
ZAD_ARCHIVE_FIXED_REF(zadBBox, 24)
ZAD_ARCHIVE_FIXED_REF(zadMatrix, 64)
#undef ZAD_ARCHIVE_FIXED_REF

#define ZAD_ARCHIVE_FINITE(Type, numbers)                                                  \
    static_assert(sizeof(Type) == (numbers) * sizeof(float), #Type " is a run of floats"); \
    zadArchive& zadArchive::ReadFinite(Type& value, const char* nameFormat, ...)           \
    {                                                                                      \
        va_list args;                                                                      \
        va_start(args, nameFormat);                                                        \
        ReadFiniteFloats(&value, (numbers), nameFormat, args);                             \
        va_end(args);                                                                      \
        return *this;                                                                      \
    }

ZAD_ARCHIVE_FINITE(float, 1)
ZAD_ARCHIVE_FINITE(zadVec2, 2)
ZAD_ARCHIVE_FINITE(zadVec3, 3)
ZAD_ARCHIVE_FINITE(zadVec4, 4)
ZAD_ARCHIVE_FINITE(zadQuat, 4)
ZAD_ARCHIVE_FINITE(zadBBox, 6)
ZAD_ARCHIVE_FINITE(zadMatrix, 16)
#undef ZAD_ARCHIVE_FINITE

zadArchive& zadArchive::operator<<(const char* text)
{
    // A null text is written as an empty one, so it still takes up a block and the order the
    // reader expects is kept.
    if (!text) {
        text = "";
    }
    // The terminator is stored too, because operator>> rejects a text block without one.
    AddBlock(text, int32(std::strlen(text) + 1));
    return *this;
}

zadArchive& zadArchive::operator<<(const zadStr& text)
{
    const char* chars = text.c_str() ? text.c_str() : "";
    AddBlock(chars, text.c_str() ? text.Length() + 1 : 1);
    return *this;
}

zadArchive& zadArchive::operator<<(const zadArchive& nested)
{
    ZAD_ASSERT_MSG(nested.m_pData && !nested.m_bDamaged, "m_pData");
    if (!nested.m_pData || nested.m_bDamaged) {
        return *this;
    }
    // Laid out before the pointer and size are passed on, so the block holds the compact form that
    // CheckHeader expects when it is read. Writing an archive into itself works as well, since
    // AddBlock copies the chunk aside.
    nested.LayOut();
    AddBlock(nested.m_pData, nested.GetTotalSize());
    return *this;
}

zadArchive& zadArchive::operator<<(const zadChunkArray& chunks)
{
    const void* data = nullptr;
    int32 size = 0;
    chunks.GetData(&data, &size);
    // An array without a buffer adds no block, whereas an empty one adds its 8-byte header.
    if (data) {
        AddBlock(data, size);
    }
    return *this;
}

zadArchive& zadArchive::operator<<(const zadDict& dict)
{
    // Every entry in table order as two one-chunk arrays: the key, then the value.
    zadArchive nested;
    // Collecting the entries in an archive of their own makes the dictionary a single block of the
    // parent, however many entries it has.
    nested.Create();
    for (uint64 b = 0; b < dict.BucketCount(); ++b) {
        for (const zadDictEntry* entry = dict.Bucket(b); entry; entry = entry->next) {
            zadChunkArray key;
            key << entry->key;
            nested << key;
            zadChunkArray value;
            value << entry->value;
            nested << value;
        }
    }
    return *this << nested;
}

zadArchive& zadArchive::operator<<(const zadBitMask& mask)
{
    zadArchive nested;
    nested.Create();
    // An empty mask still writes its nested archive, just without a block in it, and operator>>
    // then leaves its target as it was.
    if (mask.Bytes() && mask.Size() > 0) {
        ZAD_ASSERT(mask.Size() <= uint64(INT32_MAX));
        nested.AddBlock(mask.Bytes(), int32(mask.Size()));
    }
    return *this << nested;
}

// The nested archive holds the class name, the type id and then whatever Save appends; ReadObject
// depends on this order. A null object adds no block.
zadArchive& zadArchive::WriteObject(zadObject* obj)
{
    ZAD_ASSERT(obj);
    if (!obj) {
        return *this;
    }
    const zadRuntimeClass* cls = obj->GetClass();
    zadArchive nested;
    nested.Create();
    nested << cls->GetName();
    nested << int32(cls->GetTypeId());
    obj->Save(nested);
    return *this << nested;
}

// Typed reads.

zadArchive& zadArchive::operator>>(bool& value)
{
    // Read as a byte: any non-zero byte is true.
    uint8 byteValue = 0;
    ReadFixed(&byteValue, 1);
    value = byteValue != 0;
    return *this;
}

// Width 0 accepts a block of any length, so an empty block is caught by the terminator test
// instead. The text ends at the first NUL and the padding behind it is ignored. On failure text is
// cleared.
zadArchive& zadArchive::operator>>(zadStr& text)
{
    int32 length = 0;
    const uint8* block = NextBlockOf(0, &length);
    if (!block) {
        text.Clear();
        return *this;
    }
    if (!IsTerminated(block, length)) {
        Fail("zadArchive::operator>>: the text of block %d is not terminated\n", m_iCursor);
        text.Clear();
        return *this;
    }
    text = reinterpret_cast<const char*>(block);
    return *this;
}

// Steps to the next block and checks that it holds an archive, for both the copying and the
// attaching read. nested is released first, so after a failure it is empty and carries a failure
// flag of its own, which callers can test.
const uint8* zadArchive::NextNestedBlock(zadArchive& nested, const char* caller, int32* length)
{
    nested.Release();
    const uint8* block = NextBlockOf(0, length);
    if (block) {
        if (const char* problem = CheckHeader(block, *length)) {
            Fail("%s: damaged archive in block %d (%s)\n", caller, m_iCursor, problem);
            block = nullptr;
        }
    }
    if (!block) {
        nested.m_bFailed = true;
    }
    return block;
}

// Gives nested a copy of its own that can outlive this archive. The temporary only borrows the
// block, so its destruction frees nothing.
zadArchive& zadArchive::operator>>(zadArchive& nested)
{
    if (&nested == this) {
        return *this;
    }
    int32 length = 0;
    if (const uint8* block = NextNestedBlock(nested, "zadArchive::operator>>", &length)) {
        zadArchive attached(const_cast<uint8*>(block), length);
        nested.CopyFrom(attached);
    }
    return *this;
}

// Reads without copying: nested points into this archive's buffer and must not be used after this
// archive is appended to, assigned to or destroyed. It does not own the bytes, so AddBlock refuses
// it.
zadArchive& zadArchive::ReadAttached(zadArchive& nested)
{
    if (&nested == this) {
        return *this;
    }
    int32 length = 0;
    if (const uint8* block = NextNestedBlock(nested, "zadArchive::ReadAttached", &length)) {
        nested.AttachChecked(const_cast<uint8*>(block), length, "zadArchive::ReadAttached");
    }
    return *this;
}

// The entries are added to those dict already holds, as it is not cleared first. An odd last block
// is ignored: 5 blocks count as 2 pairs.
zadArchive& zadArchive::operator>>(zadDict& dict)
{
    zadArchive nested;
    ReadAttached(nested);
    if (nested.HasFailed()) {
        return *this;
    }
    // Each entry is a key block and a value block, both a chunk array of one text; the chunk
    // headers are skipped. Every entry is checked before any is added.
    const int32 pairs = nested.GetBlockCount() / 2;
    for (int32 i = 0; i < 2 * pairs; ++i) {
        int32 length = 0;
        const uint8* block = static_cast<const uint8*>(nested.SeekBlock(i, &length));
        // A block of exactly 8 bytes passes the first test but fails the second, as nothing is
        // left in which a terminator could be found.
        if (length < 8 || !IsTerminated(block + 8, length - 8)) {
            Fail("zadArchive::operator>>: dictionary entry %d is damaged\n", i / 2);
            return *this;
        }
    }
    for (int32 i = 0; i < pairs; ++i) {
        const char* key = static_cast<const char*>(nested.SeekBlock(2 * i)) + 8;
        const char* value = static_cast<const char*>(nested.SeekBlock(2 * i + 1)) + 8;
        dict.Add(key, value);
    }
    return *this;
}

zadArchive& zadArchive::operator>>(zadBitMask& mask)
{
    zadArchive nested;
    ReadAttached(nested);
    if (nested.HasFailed() || nested.GetBlockCount() < 1) {
        return *this;
    }
    int32 length = 0;
    const void* block = nested.SeekBlock(0, &length);
    if (length <= 0) {
        Fail("zadArchive::operator>>: the bit mask of block %d is empty\n", m_iCursor);
        return *this;
    }
    // The length includes padding, so a mask saved with 5 bytes is set up with 8, the last three
    // being zero.
    mask.Init(uint64(length));
    std::memcpy(mask.Bytes(), block, size_t(length));
    return *this;
}

// out is null on every path except the successful one, so callers can test it alone.
zadArchive& zadArchive::ReadObject(zadObject*& out, const zadRuntimeClass& expected)
{
    out = nullptr;
    zadArchive copy;
    *this >> copy;
    if (copy.HasFailed()) {
        return *this;
    }
    zadStr name;
    copy >> name;
    copy.NextBlock(); // the writer's type id: objects are re-created by name alone
    // copy has reported its own failure already; this archive takes over the flag without a second
    // warning.
    if (copy.HasFailed()) {
        m_bFailed = true;
        return *this;
    }
    const zadRuntimeClass* cls = zadRuntimeClass::Find(name.c_str());
    if (!cls) {
        Fail("zadArchive::ReadObject: unknown class \"%s\"\n", name.c_str());
        return *this;
    }
    // Checked before Create, so that no object of an unexpected class is constructed.
    if (!cls->IsA(&expected)) {
        Fail("zadArchive::ReadObject: class \"%s\" is not a %s\n", name.c_str(), expected.GetName());
        return *this;
    }
    zadObject* obj = cls->Create();
    if (!obj) {
        Fail("zadArchive::ReadObject: could not construct object (\"%s\")\n", name.c_str());
        return *this;
    }
    obj->Load(copy);
    // Failed reads inside Load show up in the flag of copy. A partly loaded object is deleted
    // rather than handed out.
    if (copy.HasFailed()) {
        delete obj;
        m_bFailed = true;
        return *this;
    }
    out = obj;
    return *this;
}

// Converts a header from the opposite byte order to the machine's own. Nested archives and block
// contents are not swapped. An archive that was flagged as damaged when attached, because its
// header was still in the other order, loses the flag here if the swapped header passes the check.
void zadArchive::ByteSwapHeader()
{
    if (!m_pData) {
        return;
    }
    LayOut();
    const bool sizeKnown = m_iBufferSize >= 0;
    if (sizeKnown && m_iBufferSize < 8) {
        m_bDamaged = true;
        m_bFailed = true;
        return;
    }
    // The count is swapped first because it bounds the loop below; a 1 in the other byte order
    // loads as 16777216.
    const int32 count = SwapInt32(Field(0));
    SetField(0, count);
    // Without this test the loop would write past the end of a short buffer. With an unknown size
    // only a negative count can be noticed.
    if (count < 0 || (sizeKnown && HeaderLength(count) > m_iBufferSize)) {
        zadPlatform::cApp->Warning("zadArchive::ByteSwapHeader: damaged archive (%d blocks)\n", count);
        m_bDamaged = true;
        m_bFailed = true;
        return;
    }
    for (int32 i = 1; i <= count + 1; ++i) {
        SetField(i, SwapInt32(Field(i)));
    }
    if (sizeKnown) {
        const char* problem = CheckHeader(m_pData, m_iBufferSize);
        if (problem) {
            zadPlatform::cApp->Warning("zadArchive::ByteSwapHeader: damaged archive (%s)\n", problem);
        }
        m_bDamaged = problem != nullptr;
        m_bFailed = m_bDamaged;
    } else {
        m_bDamaged = false;
        m_bFailed = false;
    }
}

bool zadArchive::WriteToFile(const zadStr& path, bool underBasePath) const
{
    LayOut();
    if (!m_pData || m_bDamaged) {
        return false;
    }
    const zadStr file = underBasePath ? MakeBasePath(path.c_str()) : path;
    return zadPlatform::cFile->WriteWholeFile(file.c_str(), m_pData, uint64(GetTotalSize()));
}

// ---------------------------------------------------------------------------------------------
// zadChunkArray

zadChunkArray::zadChunkArray() : m_pData(nullptr), m_pRead(nullptr), m_dwCapacity(0)
{
    // calloc yields the header of an empty array, chunk size 0 and count 0. A non-zero
    // m_dwCapacity also marks the buffer as owned: Release frees it and AddChunk appends to it
    // only then.
    m_pData = static_cast<uint8*>(std::calloc(1, 8));
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (m_pData) {
        m_pRead = m_pData + 8;
        m_dwCapacity = 8;
    }
}

zadChunkArray::zadChunkArray(NoBuffer) : m_pData(nullptr), m_pRead(nullptr), m_dwCapacity(0) {}

zadChunkArray::zadChunkArray(int32 chunkSize, int32 chunkCount) : m_pData(nullptr), m_pRead(nullptr), m_dwCapacity(0)
{
    ZAD_ASSERT(chunkSize >= 0 && chunkCount >= 0);
    // Computed in 64 bits so that an oversized request is noticed; it leaves the array without a
    // buffer. 10 chunks of 12 bytes take 128. The header counts the chunks from the start, though
    // their bytes are still to be filled in by the caller.
    const int64 bytes = int64(chunkSize) * int64(chunkCount) + 8;
    if (chunkSize < 0 || chunkCount < 0 || bytes > INT32_MAX) {
        return;
    }
    m_pData = static_cast<uint8*>(std::malloc(size_t(bytes)));
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData) {
        return;
    }
    StoreInt32(m_pData, chunkSize);
    StoreInt32(m_pData + 4, chunkCount);
    m_pRead = m_pData + 8;
    m_dwCapacity = uint32(bytes);
}

// Attaches without a size to check against, so the header must be valid. The capacity stays 0,
// which leaves ownership with the caller.
zadChunkArray::zadChunkArray(void* data) : m_pData(static_cast<uint8*>(data)), m_pRead(nullptr), m_dwCapacity(0)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (m_pData) {
        m_pRead = m_pData + 8;
    }
}

zadChunkArray::zadChunkArray(void* data, uint32 size) : m_pData(nullptr), m_pRead(nullptr), m_dwCapacity(0)
{
    uint8* bytes = static_cast<uint8*>(data);
    if (bytes && size >= 8) {
        const int32 chunkSize = LoadInt32(bytes);
        const int32 chunkCount = LoadInt32(bytes + 4);
        // The product is taken in 64 bits, as two large header values could otherwise wrap and
        // pass. The buffer may be larger than the array, as it is when the array was padded as an
        // archive block.
        if (chunkSize >= 0 && chunkCount >= 0 && int64(chunkSize) * int64(chunkCount) + 8 <= int64(size)) {
            m_pData = bytes;
            m_pRead = bytes + 8;
            return;
        }
    }
    zadPlatform::cApp->Warning("zadChunkArray::zadChunkArray: damaged chunk array of %u bytes\n", size);
}

// Makes an owned copy even of an attached source, sized exactly, so the next AddChunk has to grow
// it.
zadChunkArray& zadChunkArray::operator=(const zadChunkArray& other)
{
    if (&other == this || (m_pData && other.m_pData == m_pData)) {
        return *this;
    }
    Release();
    if (!other.m_pData) {
        return *this;
    }
    const int32 total = other.GetTotalSize();
    m_pData = static_cast<uint8*>(std::malloc(size_t(total)));
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (!m_pData) {
        return *this;
    }
    std::memcpy(m_pData, other.m_pData, size_t(total));
    m_pRead = m_pData + 8;
    m_dwCapacity = uint32(total);
    return *this;
}

zadChunkArray::~zadChunkArray()
{
    Release();
}

void zadChunkArray::Release()
{
    if (m_dwCapacity != 0) {
        std::free(m_pData);
    }
    m_pData = nullptr;
    m_pRead = nullptr;
    m_dwCapacity = 0;
}

int32 zadChunkArray::GetChunkSize() const
{
    return m_pData ? LoadInt32(m_pData) : 0;
}

void zadChunkArray::SetChunkSize(int32 size)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (m_pData) {
        StoreInt32(m_pData, size);
    }
}

int32 zadChunkArray::GetChunkCount() const
{
    return m_pData ? LoadInt32(m_pData + 4) : 0;
}

void zadChunkArray::SetChunkCount(int32 count)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    if (m_pData) {
        StoreInt32(m_pData + 4, count);
    }
}

// Without a buffer this still gives 8, which is why GetData tests the pointer itself.
int32 zadChunkArray::GetTotalSize() const
{
    return GetChunkSize() * GetChunkCount() + 8;
}

void zadChunkArray::GetData(const void** ptr, int32* size) const
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    ZAD_ASSERT(ptr);
    ZAD_ASSERT(size);
    if (!ptr || !size) {
        return;
    }
    *ptr = m_pData;
    *size = m_pData ? GetTotalSize() : 0;
}

void* zadChunkArray::GetChunks(int32& size) const
{
    if (!m_pData) {
        size = 0;
        return nullptr;
    }
    size = GetChunkCount() * GetChunkSize();
    return m_pData + 8;
}

// Returns the index of the new chunk, or -1 when it is refused. The first chunk fixes the size
// that later ones must match; a chunk size set on an empty array is replaced.
int32 zadChunkArray::AddChunk(const void* chunk, int32 size)
{
    ZAD_ASSERT_MSG(m_pData, "m_pData");
    ZAD_ASSERT(size > 0);
    ZAD_ASSERT(chunk);
    ZAD_ASSERT_MSG(m_dwCapacity != 0, "m_bAllocated");
    if (!m_pData || size <= 0 || !chunk || m_dwCapacity == 0) {
        return -1;
    }
    const int32 count = GetChunkCount();
    if (count == 0) {
        SetChunkSize(size);
    } else {
        ZAD_ASSERT(GetChunkSize() == size);
        if (GetChunkSize() != size) {
            return -1;
        }
    }
    const uint64 used = uint64(count) * uint64(size) + 8;
    const uint64 needed = used + uint64(size);
    if (needed > uint64(INT32_MAX)) {
        ZAD_ASSERT_MSG(false, "newData");
        return -1;
    }
    // Takes the larger of double the capacity and the need. With 12-byte chunks a new array goes
    // from 8 to 20 bytes, then to 40 for the second chunk and to 80 for the fourth.
    if (m_dwCapacity < needed) {
        const uint32 doubled = m_dwCapacity * 2;
        const uint32 capacity = doubled > uint32(needed) ? doubled : uint32(needed);
        uint8* newData = static_cast<uint8*>(std::malloc(capacity));
        ZAD_ASSERT(newData);
        if (!newData) {
            return -1;
        }
        std::memcpy(newData, m_pData, size_t(used));
        std::free(m_pData);
        m_pData = newData;
        // Set again because the old pointer leads into the freed buffer.
        m_pRead = m_pData + 8;
        m_dwCapacity = capacity;
    }
    std::memcpy(m_pData + used, chunk, size_t(size));
    SetChunkCount(count + 1);
    return count;
}

// A text is one chunk, terminator included, so a further text is accepted only if it has the same
// length as the first.
zadChunkArray& zadChunkArray::operator<<(const zadStr& text)
{
    const char* chars = text.c_str() ? text.c_str() : "";
    AddChunk(chars, text.c_str() ? text.Length() + 1 : 1);
    return *this;
}

// The chunk size becomes the archive's total size, so further archives must have the same total.
zadChunkArray& zadChunkArray::operator<<(const zadArchive& archive)
{
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    if (data && size > 0) {
        AddChunk(data, size);
    }
    return *this;
}

// Swaps the chunk size and count only. Neither is needed as a bound here, so it works in both
// directions, and a second call restores the first state.
void zadChunkArray::ByteSwapHeader()
{
    if (!m_pData) {
        return;
    }
    StoreInt32(m_pData, SwapInt32(LoadInt32(m_pData)));
    StoreInt32(m_pData + 4, SwapInt32(LoadInt32(m_pData + 4)));
}

// Places the file under the base path in every case, where the archive's version leaves that
// choice to the caller.
bool zadChunkArray::WriteToFile(const zadStr& name) const
{
    if (!m_pData) {
        return false;
    }
    return zadPlatform::cFile->WriteWholeFile(MakeBasePath(name.c_str()).c_str(), m_pData, uint64(GetTotalSize()));
}
