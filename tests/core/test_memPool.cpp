// ctest-process: shared
#include "core/memPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Distance from a block's header to its data bytes, and the amount every block costs on top of its
// size. InitMakesOneFreeBlock ties it to sizeof(zadMemoryPoolBlock). Being a multiple of 16, it
// keeps data 16-byte aligned whenever the header is.
constexpr size_t kHeader = 48;

// Steps back from a pointer handed out by the pool to its header. The result is meaningful only
// for the exact address Malloc returned, since nothing is checked here.
const zadMemoryPoolBlock* HeaderOf(const void* ptr)
{
    return reinterpret_cast<const zadMemoryPoolBlock*>(static_cast<const uint8*>(ptr) - kHeader);
}

// Checks every invariant of the two lists and returns the number of free blocks.
size_t CheckPool(const zadMemoryPool& pool)
{
    // Sums data bytes plus headers over both lists. The total equals the region size only if no
    // block is lost, listed twice or given a wrong size.
    uint64 covered = 0;
    size_t freeCount = 0;
    const zadMemoryPoolBlock* prev = nullptr;
    for (const zadMemoryPoolBlock* b = pool.FirstFreeBlock(); b != nullptr; b = b->m_pNext) {
        EXPECT_EQ(b->m_pPrev, prev);
        EXPECT_EQ(b->m_dwMagic, 0u) << "free blocks carry no magic";
        EXPECT_EQ(b->m_pData, reinterpret_cast<const uint8*>(b) + kHeader);
        if (prev != nullptr) {
            EXPECT_LT(prev, b) << "free list must be in address order";
            // The end of the previous block's data is where the next header would start if the two
            // were adjacent, so equality means a missed merge.
            EXPECT_NE(static_cast<const uint8*>(prev->m_pData) + prev->m_qwSize, reinterpret_cast<const uint8*>(b))
                << "touching free blocks must have merged";
        }
        covered += b->m_qwSize + kHeader;
        prev = b;
        ++freeCount;
    }
    // After the walk prev is the last node visited, or null for an empty list, so this also covers
    // the tail pointer.
    EXPECT_EQ(pool.LastFreeBlock(), prev);
    prev = nullptr;
    // Address order is not checked here, because new blocks go to the front of the used list
    // whatever their address.
    for (const zadMemoryPoolBlock* b = pool.FirstUsedBlock(); b != nullptr; b = b->m_pNext) {
        EXPECT_EQ(b->m_pPrev, prev);
        EXPECT_EQ(b->m_dwMagic, zadMemoryPoolBlock::kMagic);
        EXPECT_EQ(b->m_qwSize % 16, 0u);
        covered += b->m_qwSize + kHeader;
        prev = b;
    }
    EXPECT_EQ(covered, pool.RegionSize()) << "blocks must tile the region";
    return freeCount;
}

class MemoryPoolTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test instead of continuing from
    // a bare fork, so the child does not inherit a half-copied state of other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MemoryPoolTest, InitMakesOneFreeBlock)
{
    zadMemoryPool pool(1024);
    ASSERT_NE(pool.RegionStart(), nullptr);
    EXPECT_EQ(pool.RegionEnd(), pool.RegionStart() + 1024);
    EXPECT_EQ(pool.RegionSize(), 1024u);
    const zadMemoryPoolBlock* first = pool.FirstFreeBlock();
    EXPECT_EQ(reinterpret_cast<const uint8*>(first), pool.RegionStart());
    EXPECT_EQ(pool.LastFreeBlock(), first);
    EXPECT_EQ(first->m_qwSize, 1024u - 48);
    EXPECT_EQ(first->m_pPrev, nullptr);
    EXPECT_EQ(first->m_pNext, nullptr);
    EXPECT_EQ(pool.FirstUsedBlock(), nullptr);
    EXPECT_EQ(pool.UsedBytes(), 0);
    EXPECT_EQ(sizeof(zadMemoryPoolBlock), 48u);
    EXPECT_EQ(zadMemoryPoolBlock::kMagic, 0x03151983u);
}

TEST_F(MemoryPoolTest, AlignSize)
{
    // Sizes round up to the next multiple of 16. Exact multiples, including 0, stay as they are,
    // while 17 becomes 32.
    const std::pair<size_t, size_t> cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {4095, 4096}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(zadMemoryPool::AlignSize(in), out) << in;
    }
}

TEST_F(MemoryPoolTest, SmallRequestsTakeSixteenBytesAndAHeader)
{
    zadMemoryPool pool(1024);
    void* a = ZAD_POOL_MALLOC(pool, 1);
    void* b = ZAD_POOL_MALLOC(pool, 16);
    EXPECT_EQ(static_cast<uint8*>(a), pool.RegionStart() + 48);
    // The first block takes its header and 16 bytes from the front of the free block, so the
    // second header starts at offset 64 and its data at 112.
    EXPECT_EQ(static_cast<uint8*>(b), pool.RegionStart() + 48 + 16 + 48);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(HeaderOf(a)->m_qwSize, 16u);
    EXPECT_EQ(HeaderOf(b)->m_qwSize, 16u);
    EXPECT_EQ(HeaderOf(a)->m_dwMagic, 0x03151983u);
    EXPECT_EQ(pool.UsedBytes(), 32);
    EXPECT_EQ(pool.FirstUsedBlock(), HeaderOf(b)); // newest first
    // Each request costs 64 bytes and the remaining free block keeps a header of its own: 1024 -
    // 48 - 128 = 848.
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 1024u - 48 - 2 * (16 + 48));
    EXPECT_EQ(CheckPool(pool), 1u);
}

TEST_F(MemoryPoolTest, ExactFitLeavesAnEmptyFreeBlock)
{
    // The 20-byte request rounds to 32. The initial free block holds 80 bytes, exactly the 32 plus
    // a header for the remainder, which is left with size 0 but stays in the list.
    zadMemoryPool pool(48 + 32 + 48);
    void* a = ZAD_POOL_MALLOC(pool, 20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 0u);
    EXPECT_EQ(CheckPool(pool), 1u);
    ZAD_POOL_FREE(pool, a);
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 32u + 48);
    EXPECT_EQ(CheckPool(pool), 1u);
}

// Freeing in any order merges every neighbour back into one block covering the region.
TEST_F(MemoryPoolTest, FreeInAnyOrderMergesBackToOneBlock)
{
    const size_t sizes[] = {16, 100, 1, 64};
    // Must start sorted: next_permutation stops after the last ordering, so only a sorted start
    // visits all 24.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        zadMemoryPool pool(2048);
        std::vector<void*> blocks;
        for (size_t s : sizes) {
            blocks.push_back(ZAD_POOL_MALLOC(pool, s));
            // Writes only the requested bytes, so a block placed too close to the next header
            // would damage it and show up in CheckPool.
            std::memset(blocks.back(), 0xee, s);
        }
        for (int idx : order) {
            ZAD_POOL_FREE(pool, blocks[idx]);
            CheckPool(pool);
        }
        EXPECT_EQ(pool.UsedBytes(), 0);
        ASSERT_EQ(CheckPool(pool), 1u) << "order " << order[0] << order[1] << order[2] << order[3];
        EXPECT_EQ(reinterpret_cast<const uint8*>(pool.FirstFreeBlock()), pool.RegionStart());
        EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 2048u - 48);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(MemoryPoolTest, FirstFitReusesHoles)
{
    zadMemoryPool pool(4096);
    void* a = ZAD_POOL_MALLOC(pool, 256);
    void* b = ZAD_POOL_MALLOC(pool, 64);
    void* c = ZAD_POOL_MALLOC(pool, 32);
    ZAD_POOL_FREE(pool, a);
    // The hole left by a and the tail stay separate because b and c lie between them.
    EXPECT_EQ(CheckPool(pool), 2u);
    EXPECT_EQ(pool.FirstFreeBlock(), HeaderOf(a));
    // 256 bytes of hole: a request needs its size plus a header to fit there.
    void* tooBig = ZAD_POOL_MALLOC(pool, 224);
    // 224 + 48 = 272 exceeds the 256-byte hole, so the search moves on to the free block behind c.
    EXPECT_GT(tooBig, c);
    // 200 rounds to 208, and 208 + 48 is exactly 256, so the request lands in the hole and leaves
    // an empty free block in front of b.
    void* fits = ZAD_POOL_MALLOC(pool, 200);
    EXPECT_EQ(fits, a);
    EXPECT_EQ(pool.UsedBytes(), 64 + 32 + 224 + 208);
    CheckPool(pool);
    ZAD_POOL_FREE(pool, b);
    ZAD_POOL_FREE(pool, fits);
    ZAD_POOL_FREE(pool, c);
    ZAD_POOL_FREE(pool, tooBig);
    EXPECT_EQ(CheckPool(pool), 1u);
}

TEST_F(MemoryPoolTest, FreeAllReleasesEverything)
{
    zadMemoryPool pool(4096);
    for (int i = 1; i <= 10; ++i) {
        ZAD_POOL_MALLOC(pool, i * 10);
    }
    EXPECT_GT(pool.UsedBytes(), 0);
    pool.FreeAll(__FILE__, __LINE__);
    EXPECT_EQ(pool.FirstUsedBlock(), nullptr);
    EXPECT_EQ(pool.UsedBytes(), 0);
    EXPECT_EQ(CheckPool(pool), 1u);
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 4096u - 48);
    // The pool is as good as new.
    EXPECT_EQ(static_cast<uint8*>(ZAD_POOL_MALLOC(pool, 8)), pool.RegionStart() + 48);
}

TEST_F(MemoryPoolTest, RandomUseKeepsTheRegionTiled)
{
    zadMemoryPool pool(64 * 1024);
    // The fixed seed makes each run repeat the same sequence, so a failure can be reproduced.
    std::mt19937 rng(99);
    struct Held {
        uint8* ptr;
        size_t size;
        uint8 fill;
    };
    std::vector<Held> held;
    int64 used = 0;
    for (int i = 0; i < 3000; ++i) {
        // Allocates about two times in three while under 40 KiB of rounded data. The rest of the
        // 64 KiB is headroom for headers and fragmentation, as a request that does not fit ends
        // the process.
        if (held.empty() || (rng() % 3 != 0 && used < 40 * 1024)) {
            const size_t size = 1 + rng() % 700;
            Held h{static_cast<uint8*>(ZAD_POOL_MALLOC(pool, size)), size, static_cast<uint8>(rng())};
            std::memset(h.ptr, h.fill, size);
            held.push_back(h);
            // UsedBytes counts rounded sizes without headers, so the running total has to do the
            // same.
            used += static_cast<int64>(zadMemoryPool::AlignSize(size));
        } else {
            const size_t idx = rng() % held.size();
            const Held h = held[idx];
            // Each block carries its own fill byte, so a write from a neighbour or from list
            // handling shows up before the block is released.
            for (size_t k = 0; k < h.size; ++k) {
                ASSERT_EQ(h.ptr[k], h.fill) << "block overwritten";
            }
            ZAD_POOL_FREE(pool, h.ptr);
            used -= static_cast<int64>(zadMemoryPool::AlignSize(h.size));
            // Removes the entry by moving the last one into its place. Order does not matter
            // because victims are picked at random.
            held[idx] = held.back();
            held.pop_back();
        }
        ASSERT_EQ(pool.UsedBytes(), used);
        if (i % 50 == 0) {
            CheckPool(pool);
        }
    }
    pool.FreeAll(__FILE__, __LINE__);
    EXPECT_EQ(CheckPool(pool), 1u);
}

TEST_F(MemoryPoolTest, InitRefusesRegionsThatCannotHoldABlock)
{
    zadMemoryPool pool(256);
    // One byte less than a header is refused and leaves the pool without a region. 48 is accepted
    // and yields a free block of size 0. Init may be repeated on the same pool.
    EXPECT_FALSE(pool.Init(47));
    EXPECT_EQ(pool.RegionStart(), nullptr);
    EXPECT_TRUE(pool.Init(48));
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 0u);
    EXPECT_TRUE(pool.Init(512));
    EXPECT_EQ(pool.FirstFreeBlock()->m_qwSize, 512u - 48);
}

using MemoryPoolDeathTest = MemoryPoolTest;

// Each statement runs in a child process that must exit with code 3 and print text matching the
// pattern. The message reports the rounded size, so 1001 appears as 1008, along with the caller's
// file and line.
TEST_F(MemoryPoolDeathTest, RequestThatDoesNotFitIsFatalWithTheRoundedSize)
{
    EXPECT_EXIT(
        {
            zadMemoryPool pool(1024);
            pool.Malloc(1001, "caller.cpp", 31);
        },
        ::testing::ExitedWithCode(3),
        "zadMemoryPool::Malloc: failed on allocation of 1008 bytes \\(caller\\.cpp:31\\)");
    EXPECT_EXIT(
        {
            zadMemoryPool pool(1024);
            pool.Malloc(SIZE_MAX - 3, "caller.cpp", 32);
        },
        ::testing::ExitedWithCode(3), "zadMemoryPool::Malloc: failed on allocation of .* bytes \\(caller\\.cpp:32\\)");
    EXPECT_EXIT(
        {
            zadMemoryPool pool(48 + 16 + 48);
            pool.Malloc(16, "caller.cpp", 33);
            pool.Malloc(1, "caller.cpp", 34);
        },
        ::testing::ExitedWithCode(3), "zadMemoryPool::Malloc: failed on allocation of 16 bytes \\(caller\\.cpp:34\\)");
}

TEST_F(MemoryPoolDeathTest, AssertionsOnBadArguments)
{
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            pool.Malloc(0, "caller.cpp", 1);
        },
        ::testing::ExitedWithCode(3), "Condition: size > 0");
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            pool.Free(nullptr, "caller.cpp", 1);
        },
        ::testing::ExitedWithCode(3), "Condition: addr != NULL");
    // Init reports a region that is too small by returning false, whereas the constructor ends the
    // process.
    EXPECT_EXIT({ zadMemoryPool pool(10); }, ::testing::ExitedWithCode(3), "Condition: 0");
}

TEST_F(MemoryPoolDeathTest, ForeignAndDoubleFreesAreFatal)
{
    // The pattern is a regular expression, hence the escaped parentheses and dot. It is shared by
    // the three cases in which no magic is found in front of the pointer.
    const char* const noTag = "zadMemoryPool::Free: tried to free a pointer without a tag ID \\(caller\\.cpp:9\\)";
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            void* p = pool.Malloc(16, "x", 1);
            pool.Free(p, "x", 1);
            pool.Free(p, "caller.cpp", 9);
        },
        ::testing::ExitedWithCode(3), noTag);
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            alignas(16) static uint8 outside[128];
            pool.Free(outside + 64, "caller.cpp", 9);
        },
        ::testing::ExitedWithCode(3), noTag);
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            uint8* p = static_cast<uint8*>(pool.Malloc(64, "x", 1));
            pool.Free(p + 8, "caller.cpp", 9);
        },
        ::testing::ExitedWithCode(3), noTag);
    EXPECT_EXIT(
        {
            zadMemoryPool pool(256);
            void* p = pool.Malloc(16, "x", 1);
            // A header with the magic but another bytes address.
            const_cast<zadMemoryPoolBlock*>(HeaderOf(p))->m_pData = nullptr;
            pool.Free(p, "caller.cpp", 9);
        },
        ::testing::ExitedWithCode(3), "zadMemoryPool::Free: failed \\(caller\\.cpp:9\\)");
}

} // namespace
