// Zeroed memory straight from the system, for large blocks that may stay untouched for a long
// time: the pages cost nothing until they are first written, whatever the runtime allocator's
// thresholds are at the moment.
#pragma once

#include "framework/types.h"

namespace zadPlatform {

// A block of bytes bytes, every one zero, aligned at least to 16; null when bytes is 0 or the
// system has no room. Give it back with FreeZeroedPages and the same size.
void* AllocateZeroedPages(uint64 bytes);
void FreeZeroedPages(void* block, uint64 bytes);

// Lets the runtime allocator keep up to kKeptHeapBytes of freed memory at the top of its heap
// instead of giving it back to the system at once. The software rasterisers the game runs on
// (llvmpipe, lavapipe) free and allocate their frame data anew every frame; with the allocator's
// default the heap shrinks after each frame and the next one takes a page fault for every page of
// that data again, which costs more than the drawing itself. Call once, before the video starts.
constexpr uint64 kKeptHeapBytes = 64ull * 1024 * 1024;
void KeepFreedHeapMemory();

} // namespace zadPlatform
