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

} // namespace zadPlatform
