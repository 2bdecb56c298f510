// First-fit allocator inside one fixed region.
//
// The pool takes one region from the runtime allocator when it is initialised and never grows.
// Every block, free or handed out, starts with a 48-byte header inside the region; the caller's
// bytes follow the header and keep the region's 16-byte alignment. Free blocks form a list in
// address order so that neighbours merge on release; handed-out blocks form a list with the
// newest first. A pool has no lock: one thread at a time may use it.
#pragma once

#include "framework/types.h"

#include <cstddef>

// Header of one pool block, directly in front of the caller's bytes.
struct zadMemoryPoolBlock {
    uint32 m_dwMagic; // kMagic while the block is handed out, 0 otherwise
    uint32 m_dwReserved;
    zadMemoryPoolBlock* m_pPrev; // previous block in its list
    zadMemoryPoolBlock* m_pNext; // next block in its list
    void* m_pData;               // the caller's bytes (header + 48)
    uint64 m_qwSize;             // size of the caller's bytes
    uint64 m_qwReserved;

    static constexpr uint32 kMagic = 0x03151983u;
};

static_assert(sizeof(zadMemoryPoolBlock) == 48, "pool block header must be 48 bytes");
static_assert(offsetof(zadMemoryPoolBlock, m_pPrev) == 8);
static_assert(offsetof(zadMemoryPoolBlock, m_pNext) == 16);
static_assert(offsetof(zadMemoryPoolBlock, m_pData) == 24);
static_assert(offsetof(zadMemoryPoolBlock, m_qwSize) == 32);

class zadMemoryPool {
public:
    static constexpr size_t kHeaderSize = sizeof(zadMemoryPoolBlock);

    explicit zadMemoryPool(size_t size);
    ~zadMemoryPool();

    zadMemoryPool(const zadMemoryPool&) = delete;
    zadMemoryPool& operator=(const zadMemoryPool&) = delete;

    // Takes a region of size bytes (header of the first block included). False when the region
    // cannot be allocated or cannot hold one block header. A region held before is released.
    bool Init(size_t size);

    // First fit of size bytes rounded up to a multiple of 16. Size 0 asserts and gives null; a
    // request that does not fit is fatal.
    void* Malloc(size_t size, const char* file, int line);
    // Returns a block to the free list and merges it with free neighbours. Null asserts; a
    // pointer that is not a handed-out block of this pool is fatal.
    void Free(void* ptr, const char* file, int line);
    // Releases every handed-out block, newest first.
    void FreeAll(const char* file, int line);

    // Sum of the sizes of the handed-out blocks.
    int64 UsedBytes() const;

    static size_t AlignSize(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

    // Inspection of the lists (tests and debugging).
    const zadMemoryPoolBlock* FirstFreeBlock() const { return m_pFirstFree; }
    const zadMemoryPoolBlock* LastFreeBlock() const { return m_pLastFree; }
    const zadMemoryPoolBlock* FirstUsedBlock() const { return m_pFirstUsed; }
    const uint8* RegionStart() const { return m_pRegionStart; }
    const uint8* RegionEnd() const { return m_pRegionEnd; }
    uint64 RegionSize() const { return m_qwRegionSize; }

private:
    void Release();

    zadMemoryPoolBlock* m_pFirstFree;
    zadMemoryPoolBlock* m_pLastFree;
    zadMemoryPoolBlock* m_pFirstUsed;
    uint8* m_pRegionStart;
    uint8* m_pRegionEnd;
    uint64 m_qwRegionSize;
};

#define ZAD_POOL_MALLOC(pool, size) (pool).Malloc((size), __FILE__, __LINE__)
#define ZAD_POOL_FREE(pool, ptr) (pool).Free((ptr), __FILE__, __LINE__)
