// Tagged heaps: named heaps over the runtime allocator.
//
// Every block is an ordinary malloc'ed allocation with a 64-byte header in front of the
// caller's bytes; the header links the block into its heap's list. A whole heap can thus be
// released at once, a pointer variable can be registered with its block so that releasing the
// block sets the variable to null, and each heap keeps a live count of its bytes in use.
//
// All operations may be called from any thread: one process-wide recursive mutex serialises
// them. Every failure is fatal and names the caller's source file and line.
#pragma once

#include "framework/types.h"

#include <atomic>
#include <cstddef>

class zadTaggedHeap;

// Header in front of every tagged block.
struct zadTaggedBlockHeader {
    uint32 m_dwMagic;              // kMagic; a pointer whose header lacks it is not a tagged block
    int32 m_iTag;                  // the heap's tag
    uint64 m_qwSerial;             // the heap's last serial plus one at allocation
    uint64 m_qwSize;               // the caller's size in bytes
    zadTaggedHeap* m_pHeap;        // the owning heap
    void** m_ppOwner;              // a pointer variable that holds this block, or null
    zadTaggedBlockHeader* m_pPrev; // next newer block of the heap; null at the head
    zadTaggedBlockHeader* m_pNext; // next older block of the heap
    uint64 m_qwReserved;           // pads the header to 64 bytes (keeps 16-byte alignment)

    static constexpr uint32 kMagic = 0x03151983u;
};

static_assert(sizeof(zadTaggedBlockHeader) == 64, "tagged block header must be 64 bytes");
static_assert(offsetof(zadTaggedBlockHeader, m_iTag) == 4);
static_assert(offsetof(zadTaggedBlockHeader, m_qwSerial) == 8);
static_assert(offsetof(zadTaggedBlockHeader, m_qwSize) == 16);
static_assert(offsetof(zadTaggedBlockHeader, m_pHeap) == 24);
static_assert(offsetof(zadTaggedBlockHeader, m_ppOwner) == 32);
static_assert(offsetof(zadTaggedBlockHeader, m_pPrev) == 40);
static_assert(offsetof(zadTaggedBlockHeader, m_pNext) == 48);

// One named heap. Heaps live from static initialisation to process exit and are never
// destroyed; every heap is linked into the global heap list in construction order.
class zadTaggedHeap {
public:
    // Takes the next tag and appends the heap to the heap list.
    explicit zadTaggedHeap(const char* name);

    zadTaggedHeap(const zadTaggedHeap&) = delete;
    zadTaggedHeap& operator=(const zadTaggedHeap&) = delete;

    const char* GetName() const { return m_szName; }
    int32 GetTag() const { return m_iTag; }
    // Serial of the last block allocated from the heap; never reset.
    uint64 GetLastSerial() const { return m_qwLastSerial; }
    // Allocations into the heap (Malloc and Realloc); never decreased.
    int32 GetAllocationCount() const { return m_iAllocationCount; }
    // Bytes in use. Read without the lock (the statistics overlay does so).
    int32 GetMemoryCounter() const { return m_iMemoryCounter.load(std::memory_order_relaxed); }
    // The most recently allocated block still held; walk it under the lock.
    const zadTaggedBlockHeader* GetFirstBlock() const { return m_pFirstBlock; }
    zadTaggedHeap* GetPrev() const { return m_pPrev; }
    zadTaggedHeap* GetNext() const { return m_pNext; }

private:
    friend class zadTaggedMemory;

    // The built-in heaps are constant-initialised with their tags and links already in place,
    // so they work from the first static initialiser on.
    constexpr zadTaggedHeap(const char* name, int32 tag, zadTaggedHeap* prev, zadTaggedHeap* next)
        : m_szName(name), m_pFirstBlock(nullptr), m_iTag(tag), m_qwLastSerial(0), m_iAllocationCount(0),
          m_iMemoryCounter(0), m_pPrev(prev), m_pNext(next)
    {
    }

    const char* m_szName;
    zadTaggedBlockHeader* m_pFirstBlock;
    int32 m_iTag;
    uint64 m_qwLastSerial;
    int32 m_iAllocationCount;
    std::atomic<int32> m_iMemoryCounter;
    zadTaggedHeap* m_pPrev; // the first heap's previous link is the last heap
    zadTaggedHeap* m_pNext; // null on the last heap
};

class zadTaggedMemory {
public:
    static constexpr size_t kHeaderSize = sizeof(zadTaggedBlockHeader);
    static constexpr int32 kBuiltinHeapCount = 7;

    // The seven heaps, in tag order; SoundHeap is the head of the heap list.
    static zadTaggedHeap SoundHeap;  // "sound": sound files, released at sound shutdown
    static zadTaggedHeap StaticHeap; // "static": long-lived engine data, released at engine shutdown
    static zadTaggedHeap AutoHeap;   // "auto": released at the end of every frame
    static zadTaggedHeap FileHeap;   // "file": package archives and buffers
    static zadTaggedHeap ObjectHeap; // "object": runtime-class objects, zero-filled
    static zadTaggedHeap ScriptHeap; // "script": the script engine
    static zadTaggedHeap UIHeap;     // "ui": the UI toolkit; never released as a whole

    // A new block of size bytes (contents undefined). Size 0 asserts; out of memory is fatal.
    static void* Malloc(size_t size, zadTaggedHeap& heap, const char* file, int line);
    // Malloc, then the bytes are set to zero.
    static void* Calloc(size_t size, zadTaggedHeap& heap, const char* file, int line);
    // Null for size 0, else a zero-filled block from "auto".
    static void* CallocAuto(size_t size, const char* file, int line);
    // Zero-filled block from "static" / from the given heap.
    static void* NewStatic(size_t size);
    static void* NewInHeap(size_t size, zadTaggedHeap& heap);
    // Resizes the block and moves it into heap (null ptr: Malloc; size 0: Free and null). The
    // contents up to the smaller size are kept; a registered owner variable is set to null and
    // the registration dropped.
    static void* Realloc(void* ptr, size_t size, zadTaggedHeap& heap, const char* file, int line);
    // Releases one block (ptr must not be null) and nulls its registered owner variable.
    static void Free(void* ptr, const char* file, int line);
    // Free unless ptr is null.
    static void Delete(void* ptr);
    static void DeleteArray(void* ptr);
    // Releases every block of the heap, nulling registered owner variables.
    static void Purge(zadTaggedHeap& heap, const char* file, int line);
    // The header of a tagged block (fatal when ptr is not one). Takes no lock.
    static zadTaggedBlockHeader* GetBlock(void* ptr, const char* file, int line);
    // Registers *variable's address as the owner slot of the block *variable points at.
    static void SetOwnerPointer(void** variable, const char* file, int line);
    static void** GetOwnerPointer(void* ptr, const char* file, int line);
    // Verifies the magic and the back links of every heap's blocks; a fault is fatal.
    static void CheckBlocks(const char* file, int line);
    // Sum of the sizes of the blocks held by "script".
    static int64 GetScriptMemoryUsage();
    // The heap index steps along the heap list from first (0 or less: first); null past the end.
    static zadTaggedHeap* GetHeap(zadTaggedHeap* first, int index);
    static int HeaderSize() { return static_cast<int>(kHeaderSize); }

    // Whether the platform application has begun shutting down: from then on Free and Purge
    // leave registered owner variables alone, since their holders may already be gone.
    static void SetAppShuttingDown(bool shuttingDown);
    static bool IsAppShuttingDown();

private:
    friend class zadTaggedHeap;

    static void LinkBlock(zadTaggedBlockHeader* block, size_t size, zadTaggedHeap& heap);
    static void UnlinkBlock(zadTaggedBlockHeader* block);

    static int32 s_iNextTag;
};

// Purges "auto" under the allocator lock; the main loop calls it at the end of every frame.
void PurgeAutoHeap();

// Makes the "static" heap the allocator of the foundation (framework/hooks.h); installed when the
// program starts (source/start/).
void TaggedMemory_InstallFoundationHooks();

#define ZAD_MALLOC(size, heap) zadTaggedMemory::Malloc((size), (heap), __FILE__, __LINE__)
#define ZAD_CALLOC(size, heap) zadTaggedMemory::Calloc((size), (heap), __FILE__, __LINE__)
#define ZAD_CALLOC_AUTO(size) zadTaggedMemory::CallocAuto((size), __FILE__, __LINE__)
#define ZAD_REALLOC(ptr, size, heap) zadTaggedMemory::Realloc((ptr), (size), (heap), __FILE__, __LINE__)
#define ZAD_FREE(ptr) zadTaggedMemory::Free((ptr), __FILE__, __LINE__)
#define ZAD_PURGE(heap) zadTaggedMemory::Purge((heap), __FILE__, __LINE__)
#define ZAD_SET_OWNER_POINTER(variable) \
    zadTaggedMemory::SetOwnerPointer(reinterpret_cast<void**>(&(variable)), __FILE__, __LINE__)
#define ZAD_CHECK_BLOCKS() zadTaggedMemory::CheckBlocks(__FILE__, __LINE__)
