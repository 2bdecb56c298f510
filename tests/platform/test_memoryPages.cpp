// ctest-process: shared
// Zeroed blocks from the system: every size gives a zero, writable, aligned block (none for 0).
#include "platform/memoryPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(MemoryPages, BlocksAreZeroWritableAndAligned)
{
    const uint64 sizes[] = {1, 12, 4096, 4097, uint64(3) << 20};
    for (const uint64 size : sizes) {
        SCOPED_TRACE(size);
        auto* block = static_cast<uint8*>(zadPlatform::AllocateZeroedPages(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        uint64 nonZero = 0;
        for (uint64 i = 0; i < size; ++i) {
            nonZero += block[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(nonZero, 0u);
        std::memset(block, 0xAB, size_t(size));
        EXPECT_EQ(block[size - 1], 0xAB);
        zadPlatform::FreeZeroedPages(block, size);
    }
    EXPECT_EQ(zadPlatform::AllocateZeroedPages(0), nullptr);
    zadPlatform::FreeZeroedPages(nullptr, 0); // nothing to give back
}
