#include "core/memPool.h"

#include "framework/assert.h"
#include "platform/platformApp.h"

#include <cstdint>
#include <cstdlib>

namespace {
uint8* BytesOf(zadMemoryPoolBlock* block)
{
    return reinterpret_cast<uint8*>(block);
}

uint8* EndOfBytes(zadMemoryPoolBlock* block)
{
    return static_cast<uint8*>(block->m_pData) + block->m_qwSize;
}
} // namespace

zadMemoryPool::zadMemoryPool(size_t size)
    : m_pFirstFree(nullptr), m_pLastFree(nullptr), m_pFirstUsed(nullptr), m_pRegionStart(nullptr),
      m_pRegionEnd(nullptr), m_qwRegionSize(0)
{
    if (!Init(size)) {
        ZAD_ASSERT(0);
    }
}

zadMemoryPool::~zadMemoryPool()
{
    Release();
}

void zadMemoryPool::Release()
{
    std::free(m_pRegionStart);
    m_pFirstFree = nullptr;
    m_pLastFree = nullptr;
    m_pFirstUsed = nullptr;
    m_pRegionStart = nullptr;
    m_pRegionEnd = nullptr;
    m_qwRegionSize = 0;
}

bool zadMemoryPool::Init(size_t size)
{
    Release();
    if (size < kHeaderSize) {
        return false;
    }
    uint8* region = static_cast<uint8*>(std::malloc(size));
    if (region == nullptr) {
        return false;
    }

    zadMemoryPoolBlock* block = reinterpret_cast<zadMemoryPoolBlock*>(region);
    block->m_dwMagic = 0;
    block->m_dwReserved = 0;
    block->m_pPrev = nullptr;
    block->m_pNext = nullptr;
    block->m_pData = region + kHeaderSize;
    block->m_qwSize = size - kHeaderSize;
    block->m_qwReserved = 0;

    m_pFirstFree = block;
    m_pLastFree = block;
    m_pFirstUsed = nullptr;
    m_pRegionStart = region;
    m_pRegionEnd = region + size;
    m_qwRegionSize = size;
    return true;
}

void* zadMemoryPool::Malloc(size_t size, const char* file, int line)
{
    if (size == 0) {
        ZAD_ASSERT(size > 0);
        return nullptr;
    }

    // A request so large that rounding it (or adding the header behind it) wraps around can
    // never fit; it must not turn into a small block.
    const size_t largest = SIZE_MAX - 15 - kHeaderSize;
    const size_t n = AlignSize(size);
    zadMemoryPoolBlock* block = nullptr;
    if (size <= largest) {
        for (block = m_pFirstFree; block != nullptr; block = block->m_pNext) {
            if (block->m_qwSize >= n + kHeaderSize) {
                break;
            }
        }
    }
    if (block == nullptr) {
        zadPlatform::cApp->Error("zadMemoryPool::Malloc: failed on allocation of %u bytes (%s:%d)",
                                 static_cast<unsigned>(n), file, line);
        return nullptr;
    }

    // The bytes behind the n handed-out bytes become a free block that takes the chosen block's
    // place in the free list.
    zadMemoryPoolBlock* rest = reinterpret_cast<zadMemoryPoolBlock*>(static_cast<uint8*>(block->m_pData) + n);
    rest->m_dwMagic = 0;
    rest->m_dwReserved = 0;
    rest->m_pPrev = block->m_pPrev;
    rest->m_pNext = block->m_pNext;
    rest->m_pData = BytesOf(rest) + kHeaderSize;
    rest->m_qwSize = block->m_qwSize - n - kHeaderSize;
    rest->m_qwReserved = 0;
    if (rest->m_pPrev != nullptr) {
        rest->m_pPrev->m_pNext = rest;
    } else {
        m_pFirstFree = rest;
    }
    if (rest->m_pNext != nullptr) {
        rest->m_pNext->m_pPrev = rest;
    } else {
        m_pLastFree = rest;
    }

    block->m_dwMagic = zadMemoryPoolBlock::kMagic;
    block->m_pData = BytesOf(block) + kHeaderSize;
    block->m_qwSize = n;
    block->m_pPrev = nullptr;
    block->m_pNext = m_pFirstUsed;
    if (m_pFirstUsed != nullptr) {
        m_pFirstUsed->m_pPrev = block;
    }
    m_pFirstUsed = block;
    return block->m_pData;
}

void zadMemoryPool::Free(void* ptr, const char* file, int line)
{
    if (ptr == nullptr) {
        ZAD_ASSERT_MSG(ptr != nullptr, "addr != NULL");
        return;
    }

    // Only an address inside the region, on a block boundary, can carry a header; anything
    // else is refused before the header is read.
    uint8* bytes = static_cast<uint8*>(ptr);
    if (m_pRegionStart == nullptr || bytes < m_pRegionStart + kHeaderSize || bytes >= m_pRegionEnd ||
        ((bytes - m_pRegionStart) & 15) != 0) {
        zadPlatform::cApp->Error("zadMemoryPool::Free: tried to free a pointer without a tag ID (%s:%d)", file, line);
        return;
    }
    zadMemoryPoolBlock* block = reinterpret_cast<zadMemoryPoolBlock*>(bytes - kHeaderSize);
    if (block->m_dwMagic != zadMemoryPoolBlock::kMagic) {
        zadPlatform::cApp->Error("zadMemoryPool::Free: tried to free a pointer without a tag ID (%s:%d)", file, line);
        return;
    }
    if (block->m_pData != ptr) {
        zadPlatform::cApp->Error("zadMemoryPool::Free: failed (%s:%d)", file, line);
        return;
    }

    // Free blocks carry no magic, so a second release of the same pointer is caught above.
    block->m_dwMagic = 0;

    if (block->m_pPrev != nullptr) {
        block->m_pPrev->m_pNext = block->m_pNext;
    } else {
        m_pFirstUsed = block->m_pNext;
    }
    if (block->m_pNext != nullptr) {
        block->m_pNext->m_pPrev = block->m_pPrev;
    }

    // Insert in address order: before the first free block whose bytes lie above ptr.
    zadMemoryPoolBlock* next = m_pFirstFree;
    while (next != nullptr && static_cast<uint8*>(next->m_pData) <= bytes) {
        next = next->m_pNext;
    }
    zadMemoryPoolBlock* prev = next != nullptr ? next->m_pPrev : m_pLastFree;
    if (next == nullptr) {
        // Every hand-out leaves a free block behind, so the free list is never empty.
        ZAD_ASSERT(prev);
    }
    block->m_pPrev = prev;
    block->m_pNext = next;
    if (prev != nullptr) {
        prev->m_pNext = block;
    } else {
        m_pFirstFree = block;
    }
    if (next != nullptr) {
        next->m_pPrev = block;
    } else {
        m_pLastFree = block;
    }

    // Merge with the free block in front when its bytes end exactly at this header.
    if (prev != nullptr && EndOfBytes(prev) == BytesOf(block)) {
        prev->m_qwSize += block->m_qwSize + kHeaderSize;
        prev->m_pNext = next;
        if (next != nullptr) {
            next->m_pPrev = prev;
        } else {
            m_pLastFree = prev;
        }
        block = prev;
    }

    // Then absorb the free block behind when it starts exactly where these bytes end.
    if (next == nullptr) {
        m_pLastFree = block;
    } else if (EndOfBytes(block) == BytesOf(next)) {
        block->m_qwSize += next->m_qwSize + kHeaderSize;
        block->m_pNext = next->m_pNext;
        if (block->m_pNext != nullptr) {
            block->m_pNext->m_pPrev = block;
        } else {
            m_pLastFree = block;
        }
    }
}

void zadMemoryPool::FreeAll(const char* file, int line)
{
    while (m_pFirstUsed != nullptr) {
        Free(m_pFirstUsed->m_pData, file, line);
    }
}

int64 zadMemoryPool::UsedBytes() const
{
    int64 total = 0;
    for (const zadMemoryPoolBlock* block = m_pFirstUsed; block != nullptr; block = block->m_pNext) {
        total += static_cast<int64>(block->m_qwSize);
    }
    return total;
}
