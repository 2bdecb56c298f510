/*
 * Implements tagged heaps on top of the C runtime allocator by placing a header before the
 * caller's bytes and linking that header into a heap's list. Allocation runs through Malloc and
 * LinkBlock; release runs through GetBlock, which checks the magic, then UnlinkBlock and the
 * runtime's free. Purge skips the unlinking and empties a whole list in one walk. The list links,
 * serials and counters change only under one recursive mutex, which is created on first use
 * because the built-in heaps already work during static initialisation.
 */
#include "core/taggedMemory.h"

#include "framework/assert.h"
#include "framework/hooks.h"
#include "platform/platformApp.h"
#include "platform/thread.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
// Source names passed along by the helpers that have no caller's file of their own.
constexpr const char* kThisFile = "core/taggedMemory.cpp";
constexpr const char* kEngineFile = "core/engine.cpp";

// The one allocator mutex, created on first use. The spin flag guards its creation.
std::atomic<int32> sLockSpin{0};
std::atomic<zadMutexHandle> sAllocatorMutex{nullptr};

std::atomic<bool> sAppShuttingDown{false};

zadMutexHandle AllocatorMutex()
{
    // Once the mutex exists, this load is the whole cost. Its acquire pairs with the release store
    // below, so a thread that sees the handle also sees the finished mutex.
    zadMutexHandle mutex = sAllocatorMutex.load(std::memory_order_acquire);
    if (mutex != nullptr) {
        return mutex;
    }
    int32 expected = 0;
    while (!sLockSpin.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange writes the value it found into expected. Without this reset the next
        // attempt would compare against 1 and succeed while another thread holds the flag.
        expected = 0;
        std::this_thread::yield();
    }
    // Another thread may have created the mutex while this one was spinning, so look again before
    // creating a second. Relaxed is enough here, since taking the flag already ordered the earlier
    // store.
    mutex = sAllocatorMutex.load(std::memory_order_relaxed);
    if (mutex == nullptr) {
        mutex = zadPlatform::cThread->CreateMutex();
        sAllocatorMutex.store(mutex, std::memory_order_release);
    }
    expected = 1;
    sLockSpin.compare_exchange_strong(expected, 0, std::memory_order_release);
    return mutex;
}

zadTaggedBlockHeader* HeaderOf(void* ptr)
{
    // Pure arithmetic with no check: for a caller pointer of 0x1040 the header is at 0x1000.
    // GetBlock does the checking.
    return reinterpret_cast<zadTaggedBlockHeader*>(static_cast<uint8*>(ptr) - zadTaggedMemory::kHeaderSize);
}

void* TaggedBytesOf(zadTaggedBlockHeader* block)
{
    return reinterpret_cast<uint8*>(block) + zadTaggedMemory::kHeaderSize;
}

// True when adding the 64-byte header would wrap size_t. A size of SIZE_MAX - 10 would wrap to a
// request of 53 bytes, less than the header itself.
bool WouldOverflow(size_t size)
{
    return size > SIZE_MAX - zadTaggedMemory::kHeaderSize;
}
} // namespace

// The seven heaps, constant-initialised in tag order as one ring: the first heap's previous
// link is the last heap, the last heap's next link is null.
constinit zadTaggedHeap zadTaggedMemory::SoundHeap{"sound", 0, &zadTaggedMemory::UIHeap, &zadTaggedMemory::StaticHeap};
constinit zadTaggedHeap zadTaggedMemory::StaticHeap{"static", 1, &zadTaggedMemory::SoundHeap,
                                                    &zadTaggedMemory::AutoHeap};
constinit zadTaggedHeap zadTaggedMemory::AutoHeap{"auto", 2, &zadTaggedMemory::StaticHeap, &zadTaggedMemory::FileHeap};
constinit zadTaggedHeap zadTaggedMemory::FileHeap{"file", 3, &zadTaggedMemory::AutoHeap, &zadTaggedMemory::ObjectHeap};
constinit zadTaggedHeap zadTaggedMemory::ObjectHeap{"object", 4, &zadTaggedMemory::FileHeap,
                                                    &zadTaggedMemory::ScriptHeap};
constinit zadTaggedHeap zadTaggedMemory::ScriptHeap{"script", 5, &zadTaggedMemory::ObjectHeap,
                                                    &zadTaggedMemory::UIHeap};
constinit zadTaggedHeap zadTaggedMemory::UIHeap{"ui", 6, &zadTaggedMemory::ScriptHeap, nullptr};

// Tags 0 to 6 belong to the built-in heaps, so the first heap constructed at run time gets 7.
constinit int32 zadTaggedMemory::s_iNextTag = zadTaggedMemory::kBuiltinHeapCount;

zadTaggedHeap::zadTaggedHeap(const char* name)
    : m_szName(name), m_pFirstBlock(nullptr), m_iTag(0), m_qwLastSerial(0), m_iAllocationCount(0), m_iMemoryCounter(0),
      m_pPrev(nullptr), m_pNext(nullptr)
{
    // Under the lock, so that a walk of the heap list never meets a half-linked heap.
    zadScopedLock lock(AllocatorMutex());
    m_iTag = zadTaggedMemory::s_iNextTag++;
    zadTaggedHeap* first = &zadTaggedMemory::SoundHeap;
    // The first heap's previous link gives the tail without a walk. For the first added heap the
    // tail is "ui", whose next link then points here. The new heap's own next link stays null,
    // which is what ends a walk of the list.
    zadTaggedHeap* last = first->m_pPrev;
    last->m_pNext = this;
    m_pPrev = last;
    first->m_pPrev = this;
}

// Fills a fresh header for heap and links the block at the head of the heap's list.
// Runs under the allocator lock.
void zadTaggedMemory::LinkBlock(zadTaggedBlockHeader* block, size_t size, zadTaggedHeap& heap)
{
    block->m_dwMagic = zadTaggedBlockHeader::kMagic;
    block->m_iTag = heap.m_iTag;
    // Incremented before use, so a heap's first block has serial 1.
    block->m_qwSerial = ++heap.m_qwLastSerial;
    block->m_qwSize = size;
    block->m_pHeap = &heap;
    block->m_ppOwner = nullptr;
    block->m_pPrev = nullptr;
    block->m_pNext = heap.m_pFirstBlock;
    block->m_qwReserved = 0;
    if (heap.m_pFirstBlock != nullptr) {
        heap.m_pFirstBlock->m_pPrev = block;
    }
    heap.m_pFirstBlock = block;
    heap.m_iMemoryCounter.fetch_add(static_cast<int32>(size), std::memory_order_relaxed);
    ++heap.m_iAllocationCount;
}

// Takes the block out of its heap's list and its size off the heap's counter. Runs under the
// allocator lock.
void zadTaggedMemory::UnlinkBlock(zadTaggedBlockHeader* block)
{
    zadTaggedHeap* heap = block->m_pHeap;
    heap->m_iMemoryCounter.fetch_sub(static_cast<int32>(block->m_qwSize), std::memory_order_relaxed);
    if (block->m_pPrev != nullptr) {
        block->m_pPrev->m_pNext = block->m_pNext;
    } else {
        // A block without a newer neighbour is the head, so the heap must now start at the next
        // older one.
        heap->m_pFirstBlock = block->m_pNext;
    }
    if (block->m_pNext != nullptr) {
        block->m_pNext->m_pPrev = block->m_pPrev;
    }
}

void* zadTaggedMemory::Malloc(size_t size, zadTaggedHeap& heap, const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    ZAD_ASSERT(size > 0);

    zadTaggedBlockHeader* block =
        WouldOverflow(size) ? nullptr : static_cast<zadTaggedBlockHeader*>(std::malloc(size + kHeaderSize));
    // The lines after this depend on Error not returning, because LinkBlock writes through the
    // pointer.
    if (block == nullptr) {
        zadPlatform::cApp->Error("zadTaggedMemory::Malloc: failed on allocation of %u bytes (%s:%d)",
                                 static_cast<unsigned>(size), file, line);
    }
    LinkBlock(block, size, heap);
    return TaggedBytesOf(block);
}

void* zadTaggedMemory::Calloc(size_t size, zadTaggedHeap& heap, const char* file, int line)
{
    void* ptr = Malloc(size, heap, file, line);
    std::memset(ptr, 0, size);
    return ptr;
}

void* zadTaggedMemory::CallocAuto(size_t size, const char* file, int line)
{
    // Malloc asserts on size 0, so an empty request is answered here before it gets that far.
    if (size == 0) {
        return nullptr;
    }
    return Calloc(size, AutoHeap, file, line);
}

void* zadTaggedMemory::NewStatic(size_t size)
{
    return Calloc(size, StaticHeap, kThisFile, __LINE__);
}

void* zadTaggedMemory::NewInHeap(size_t size, zadTaggedHeap& heap)
{
    return Calloc(size, heap, kThisFile, __LINE__);
}

zadTaggedBlockHeader* zadTaggedMemory::GetBlock(void* ptr, const char* file, int line)
{
    // Null is tested first because the magic is read from the 64 bytes before ptr. Callers that go
    // on to change the block hold the allocator lock around this call.
    if (ptr == nullptr || HeaderOf(ptr)->m_dwMagic != zadTaggedBlockHeader::kMagic) {
        zadPlatform::cApp->Error("zadTaggedMemory::GetBlock: found a pointer without heap tag (%s:%d)", file, line);
    }
    return HeaderOf(ptr);
}

void zadTaggedMemory::Free(void* ptr, const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    zadTaggedBlockHeader* block = GetBlock(ptr, file, line);
    // The variable's address is stored in the header, so it must be cleared before the block is
    // freed. A registered variable therefore has to stay valid for as long as its registration, or
    // until shutdown begins.
    if (block->m_ppOwner != nullptr && !IsAppShuttingDown()) {
        *block->m_ppOwner = nullptr;
    }
    UnlinkBlock(block);
    block->m_pHeap = nullptr;
    std::free(block);
}

void zadTaggedMemory::Delete(void* ptr)
{
    if (ptr != nullptr) {
        Free(ptr, kThisFile, __LINE__);
    }
}

void zadTaggedMemory::DeleteArray(void* ptr)
{
    if (ptr != nullptr) {
        Free(ptr, kThisFile, __LINE__);
    }
}

void* zadTaggedMemory::Realloc(void* ptr, size_t size, zadTaggedHeap& heap, const char* file, int line)
{
    if (ptr == nullptr) {
        return Malloc(size, heap, file, line);
    }
    if (size == 0) {
        Free(ptr, file, line);
        return nullptr;
    }

    zadScopedLock lock(AllocatorMutex());
    zadTaggedBlockHeader* block = GetBlock(ptr, file, line);
    // Neighbours hold the block's old address, so it leaves the list before the runtime may move
    // it. The size comes off the heap that owns it now, which may differ from the heap argument.
    UnlinkBlock(block);
    block->m_pPrev = nullptr;
    block->m_pNext = nullptr;
    // The block may move, so the registered variable would dangle: it is cleared whatever
    // state the application is in, and the registration does not survive.
    if (block->m_ppOwner != nullptr) {
        *block->m_ppOwner = nullptr;
        block->m_ppOwner = nullptr;
    }

    // The header is resized together with the bytes behind it, so the contents keep their 64-byte
    // distance. Bytes beyond the old size are undefined.
    zadTaggedBlockHeader* moved =
        WouldOverflow(size) ? nullptr : static_cast<zadTaggedBlockHeader*>(std::realloc(block, size + kHeaderSize));
    if (moved == nullptr) {
        zadPlatform::cApp->Error("zadTaggedMemory::Realloc: failed on allocation of %u bytes (%s:%d)",
                                 static_cast<unsigned>(size), file, line);
    }
    // Treated as a new allocation even if the address did not change: it gets a new serial and
    // becomes the head. Moving 100 bytes from "script" to "file" as 300 takes 100 off the first
    // counter and adds 300 to the second.
    LinkBlock(moved, size, heap);
    return TaggedBytesOf(moved);
}

void zadTaggedMemory::Purge(zadTaggedHeap& heap, const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    // Read once, so that one purge treats all its owner variables alike.
    const bool clearOwners = !IsAppShuttingDown();
    zadTaggedBlockHeader* block = heap.m_pFirstBlock;
    while (block != nullptr) {
        // Fetched now because the header is gone after the free below.
        zadTaggedBlockHeader* next = block->m_pNext;
        if (block->m_dwMagic != zadTaggedBlockHeader::kMagic) {
            zadPlatform::cApp->Error("zadTaggedMemory::Purge: Purging without heap tag (%s:%d)", file, line);
        }
        if (block->m_ppOwner != nullptr && clearOwners) {
            *block->m_ppOwner = nullptr;
        }
        block->m_pHeap = nullptr;
        std::free(block);
        block = next;
    }
    // Blocks were freed without unlinking, so the list head and the byte counter are reset
    // together here. The last serial and the allocation count carry on.
    heap.m_pFirstBlock = nullptr;
    heap.m_iMemoryCounter.exchange(0);
}

void zadTaggedMemory::SetOwnerPointer(void** variable, const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    // A null variable, or one holding null, ends in GetBlock's fatal error. A block has a single
    // owner slot, so a later registration replaces the earlier one.
    zadTaggedBlockHeader* block = GetBlock(variable != nullptr ? *variable : nullptr, file, line);
    block->m_ppOwner = variable;
}

void** zadTaggedMemory::GetOwnerPointer(void* ptr, const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    return GetBlock(ptr, file, line)->m_ppOwner;
}

void zadTaggedMemory::CheckBlocks(const char* file, int line)
{
    zadScopedLock lock(AllocatorMutex());
    for (zadTaggedHeap* heap = &SoundHeap; heap != nullptr; heap = heap->m_pNext) {
        // The newest block must have a null back link; each later one must point back at the block
        // just visited.
        const zadTaggedBlockHeader* previous = nullptr;
        for (const zadTaggedBlockHeader* block = heap->m_pFirstBlock; block != nullptr; block = block->m_pNext) {
            if (block->m_dwMagic != zadTaggedBlockHeader::kMagic) {
                zadPlatform::cApp->Error("zadTaggedMemory::CheckBlocks: found block without heap tag (%s:%d)", file,
                                         line);
            }
            if (block->m_pPrev != previous) {
                zadPlatform::cApp->Error("zadTaggedMemory::CheckBlocks: bad link list found (%s:%d)", file, line);
            }
            previous = block;
        }
    }
}

int64 zadTaggedMemory::GetScriptMemoryUsage()
{
    zadScopedLock lock(AllocatorMutex());
    int64 total = 0;
    // Adds up the sizes in the headers instead of reading the heap's counter, so the cost grows
    // with the number of blocks held.
    for (const zadTaggedBlockHeader* block = ScriptHeap.m_pFirstBlock; block != nullptr; block = block->m_pNext) {
        total += static_cast<int64>(block->m_qwSize);
    }
    return total;
}

// The answer depends on both arguments and the list may grow on another thread, so every
// call walks the list under the lock; the list is a handful of heaps long.
zadTaggedHeap* zadTaggedMemory::GetHeap(zadTaggedHeap* first, int index)
{
    zadScopedLock lock(AllocatorMutex());
    zadTaggedHeap* heap = first;
    // From "sound", index 2 gives "auto". With only the seven built-in heaps, index 7 steps past
    // "ui" and gives null.
    for (int i = 0; i < index && heap != nullptr; ++i) {
        heap = heap->m_pNext;
    }
    return heap;
}

void zadTaggedMemory::SetAppShuttingDown(bool shuttingDown)
{
    sAppShuttingDown.store(shuttingDown, std::memory_order_release);
}

bool zadTaggedMemory::IsAppShuttingDown()
{
    return sAppShuttingDown.load(std::memory_order_acquire);
}

void PurgeAutoHeap()
{
    // Purge locks again inside this lock, which works only because the mutex is recursive.
    // Afterwards any unregistered pointer into "auto" dangles.
    zadScopedLock lock(AllocatorMutex());
    zadTaggedMemory::Purge(zadTaggedMemory::AutoHeap, kEngineFile, __LINE__);
}

namespace {
// Blocks come zero-filled, and size 0 asserts as in Malloc.
void* FoundationAllocate(size_t size)
{
    return zadTaggedMemory::Calloc(size, zadTaggedMemory::StaticHeap, __FILE__, __LINE__);
}

// Goes straight to Free, so a null block is fatal here, unlike in Delete.
void FoundationRelease(void* block)
{
    zadTaggedMemory::Free(block, __FILE__, __LINE__);
}
} // namespace

void TaggedMemory_InstallFoundationHooks()
{
    // Both hooks are set as a pair, because the release hook expects the header that the allocate
    // hook puts in front of each block.
    Foundation_SetAllocator({FoundationAllocate, FoundationRelease});
}
