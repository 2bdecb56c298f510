#include "platform/memoryPages.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zadPlatform {

void* AllocateZeroedPages(uint64 bytes)
{
    if (bytes == 0) {
        return nullptr;
    }
#if defined(__linux__)
    void* block = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
#else
    return std::calloc(1, size_t(bytes));
#endif
}

void FreeZeroedPages(void* block, uint64 bytes)
{
    if (block == nullptr) {
        return;
    }
#if defined(__linux__)
    munmap(block, size_t(bytes));
#else
    (void)bytes;
    std::free(block);
#endif
}

void KeepFreedHeapMemory()
{
#if defined(__GLIBC__)
    // Setting it also fixes the size from which blocks come straight from the system (128 KiB),
    // so large blocks still go back when freed.
    mallopt(M_TRIM_THRESHOLD, int(kKeptHeapBytes));
#endif
}

} // namespace zadPlatform
