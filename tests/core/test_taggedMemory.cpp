// ctest-process: shared
#include "core/taggedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Heaps of the tests, constructed by static initialisation like the engine's own heaps.
zadTaggedHeap gHeapA("testA");
// Must stay directly below gHeapA: tags are handed out in construction order, and two tests expect
// gHeapB to be the very next heap after it.
zadTaggedHeap gHeapB("testB");
// Kept apart from the fixture's heaps: Reset doesn't purge it, so the test that uses it purges it
// first.
zadTaggedHeap gHeapThreads("testThreads");

// A static initialiser that allocates before main: the heaps and the lock must already work.
struct EarlyAllocation {
    // Comes from the static heap, which Reset leaves alone, so it is still allocated when
    // HeapsWorkBeforeMain looks at it.
    void* block = nullptr;
    // Comes from gHeapA and is registered as its own owner, so the first Reset turns it back to
    // null.
    void* owned = nullptr;
    int32 tagOfLateHeap = -1;
    EarlyAllocation()
    {
        block = ZAD_MALLOC(40, zadTaggedMemory::StaticHeap);
        std::memset(block, 0x5a, 40);
        owned = ZAD_CALLOC(24, gHeapA);
        // Registers the address of this member. That works because gEarly has static storage, so
        // the address stays valid until a purge writes through it.
        ZAD_SET_OWNER_POINTER(owned);
        tagOfLateHeap = gHeapB.GetTag();
    }
};
// Defined after both test heaps because objects in one source file are initialised in order of
// definition; moved above them, the constructor would use heaps that are not yet built.
EarlyAllocation gEarly;

// Adds up the sizes from the block list itself, giving a figure to hold against the heap's running
// counter. m_qwSize is the requested size without the 64 header bytes. The walk takes no lock, so
// call it only while no other thread changes the heap.
int64 SumOfListedSizes(const zadTaggedHeap& heap)
{
    int64 sum = 0;
    for (const zadTaggedBlockHeader* b = heap.GetFirstBlock(); b != nullptr; b = b->m_pNext) {
        sum += static_cast<int64>(b->m_qwSize);
    }
    return sum;
}

// Returns the headers in list order, newest block first, so a test can compare the exact chain and
// not just its total.
std::vector<const zadTaggedBlockHeader*> ListedBlocks(const zadTaggedHeap& heap)
{
    std::vector<const zadTaggedBlockHeader*> blocks;
    for (const zadTaggedBlockHeader* b = heap.GetFirstBlock(); b != nullptr; b = b->m_pNext) {
        blocks.push_back(b);
    }
    return blocks;
}

// Steps back over the 64-byte header by plain arithmetic. Unlike GetBlock it doesn't check the
// magic number, so pass only pointers to live blocks.
const zadTaggedBlockHeader* Header(const void* ptr)
{
    return reinterpret_cast<const zadTaggedBlockHeader*>(static_cast<const uint8*>(ptr) - 64);
}

class TaggedMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child process of a death test starts the test binary afresh, so static
        // initialisation, gEarly included, runs again there.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Has to come before Reset: while the shutdown flag is set, a purge releases blocks but
        // leaves their registered owner variables unchanged.
        zadTaggedMemory::SetAppShuttingDown(false);
        Reset();
    }
    void TearDown() override
    {
        // Undoes the flag for tests that turn it on, again before the purge that depends on it.
        zadTaggedMemory::SetAppShuttingDown(false);
        Reset();
    }
    // Empties the heaps whose absolute counters the tests check. Serials and allocation counts
    // survive a purge, so tests take a baseline of those and compare differences.
    static void Reset()
    {
        ZAD_PURGE(gHeapA);
        ZAD_PURGE(gHeapB);
        ZAD_PURGE(zadTaggedMemory::AutoHeap);
        ZAD_PURGE(zadTaggedMemory::ScriptHeap);
    }
};

TEST_F(TaggedMemoryTest, BuiltInHeapsHaveTheirNamesAndTagsInListOrder)
{
    // The position in this array is also the expected tag, so "sound" is 0 and "ui" is 6.
    const char* const names[] = {"sound", "static", "auto", "file", "object", "script", "ui"};
    zadTaggedHeap* const heaps[] = {&zadTaggedMemory::SoundHeap,  &zadTaggedMemory::StaticHeap,
                                    &zadTaggedMemory::AutoHeap,   &zadTaggedMemory::FileHeap,
                                    &zadTaggedMemory::ObjectHeap, &zadTaggedMemory::ScriptHeap,
                                    &zadTaggedMemory::UIHeap};
    zadTaggedHeap* heap = &zadTaggedMemory::SoundHeap;
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(heap, nullptr);
        EXPECT_EQ(heap, heaps[i]);
        EXPECT_STREQ(heap->GetName(), names[i]);
        EXPECT_EQ(heap->GetTag(), i);
        heap = heap->GetNext();
    }
    // Heaps constructed later follow in construction order with the next tags; the first heap's
    // previous link names the last heap, whose next link is null.
    zadTaggedHeap* last = nullptr;
    // The seven built-in heaps use tags 0 to 6. This file adds three more, so the walk ends with
    // tag at 10 or higher; the check allows for further heaps in the same process.
    int32 tag = 7;
    for (; heap != nullptr; heap = heap->GetNext()) {
        EXPECT_EQ(heap->GetTag(), tag++);
        last = heap;
    }
    EXPECT_GE(tag, 10);
    // Only the backward link wraps around. Going forward, the list ends in null, which is what
    // stops the loop above.
    EXPECT_EQ(zadTaggedMemory::SoundHeap.GetPrev(), last);
    EXPECT_EQ(zadTaggedMemory::StaticHeap.GetPrev(), &zadTaggedMemory::SoundHeap);
    EXPECT_EQ(gHeapB.GetPrev(), &gHeapA);
}

TEST_F(TaggedMemoryTest, HeapsWorkBeforeMain)
{
    ASSERT_NE(gEarly.block, nullptr);
    zadTaggedBlockHeader* block = zadTaggedMemory::GetBlock(gEarly.block, "early", 1);
    EXPECT_EQ(block->m_pHeap, &zadTaggedMemory::StaticHeap);
    EXPECT_EQ(block->m_qwSize, 40u);
    // Index 39 is the last of the 40 bytes filled before main.
    EXPECT_EQ(static_cast<uint8*>(gEarly.block)[39], 0x5a);
    EXPECT_EQ(gEarly.tagOfLateHeap, gHeapA.GetTag() + 1);
    ZAD_FREE(gEarly.block);
    // The free can't clear this variable because it was never registered as an owner, so it is
    // done by hand.
    gEarly.block = nullptr;
    // The fixture's purge of testA released the early block and nulled its registered owner.
    EXPECT_EQ(gEarly.owned, nullptr);
}

TEST_F(TaggedMemoryTest, HeaderLayoutAndConstants)
{
    EXPECT_EQ(zadTaggedMemory::HeaderSize(), 64);
    EXPECT_EQ(zadTaggedBlockHeader::kMagic, 0x03151983u);

    const uint64 serial = gHeapA.GetLastSerial();
    void* p = ZAD_MALLOC(100, gHeapA);
    // The header is 64 bytes, a multiple of 16, so header and payload share the same 16-byte
    // alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);

    // Read the header as raw bytes at its documented offsets.
    const uint8* raw = static_cast<const uint8*>(p) - 64;
    uint32 magic;
    int32 tag;
    uint64 serialNo, size;
    zadTaggedHeap* heap;
    void** owner;
    const void *prev, *next;
    // Copying from fixed offsets tests the memory layout independently of the struct's field
    // names. The 8-byte copies into pointers assume a 64-bit build.
    std::memcpy(&magic, raw + 0, 4);
    std::memcpy(&tag, raw + 4, 4);
    std::memcpy(&serialNo, raw + 8, 8);
    std::memcpy(&size, raw + 16, 8);
    std::memcpy(&heap, raw + 24, 8);
    std::memcpy(&owner, raw + 32, 8);
    std::memcpy(&prev, raw + 40, 8);
    std::memcpy(&next, raw + 48, 8);
    EXPECT_EQ(magic, 0x03151983u);
    EXPECT_EQ(tag, gHeapA.GetTag());
    EXPECT_EQ(serialNo, serial + 1);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(heap, &gHeapA);
    EXPECT_EQ(owner, nullptr);
    // Both links are null because SetUp emptied the heap, which makes this its only block.
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(zadTaggedMemory::GetBlock(p, "f", 1), Header(p));
    ZAD_FREE(p);
}

TEST_F(TaggedMemoryTest, MallocAndFreeKeepListsCountersAndSerials)
{
    // The sizes lie on and around 16 and 64 and go up to a large block; together they make 104194
    // bytes.
    const size_t sizes[] = {1, 16, 17, 64, 4096, 100000};
    const uint64 serial0 = gHeapA.GetLastSerial();
    const int32 count0 = gHeapA.GetAllocationCount();
    std::vector<void*> blocks;
    int64 expected = 0;
    for (size_t size : sizes) {
        void* p = ZAD_MALLOC(size, gHeapA);
        std::memset(p, 0xab, size);
        blocks.push_back(p);
        expected += static_cast<int64>(size);
        EXPECT_EQ(gHeapA.GetMemoryCounter(), expected);
        // The block has already been pushed, so blocks.size() counts it: the first one gets
        // serial0 + 1.
        EXPECT_EQ(Header(p)->m_qwSerial, serial0 + blocks.size());
        EXPECT_EQ(gHeapA.GetFirstBlock(), Header(p)); // newest first
    }
    EXPECT_EQ(gHeapA.GetLastSerial(), serial0 + 6);
    EXPECT_EQ(gHeapA.GetAllocationCount(), count0 + 6);
    EXPECT_EQ(SumOfListedSizes(gHeapA), expected);
    EXPECT_EQ(gHeapB.GetMemoryCounter(), 0);

    // Free from the middle, the head and the tail; links and counter stay right.
    const int order[] = {2, 5, 0, 3, 1, 4};
    // The list starts as 5 4 3 2 1 0. Freeing 2 unlinks from the middle, 5 the head and 0 the
    // tail, leaving 4 3 1; then 3 goes from the middle, 1 from the tail, and 4 is the last block.
    // The first step takes the total from 104194 to 104177.
    for (int idx : order) {
        ZAD_FREE(blocks[idx]);
        expected -= static_cast<int64>(sizes[idx]);
        EXPECT_EQ(gHeapA.GetMemoryCounter(), expected);
        EXPECT_EQ(SumOfListedSizes(gHeapA), expected);
        ZAD_CHECK_BLOCKS();
    }
    EXPECT_EQ(gHeapA.GetFirstBlock(), nullptr);
    // Serials and the allocation count never go back.
    EXPECT_EQ(gHeapA.GetLastSerial(), serial0 + 6);
    EXPECT_EQ(gHeapA.GetAllocationCount(), count0 + 6);
}

TEST_F(TaggedMemoryTest, ZeroFillingHelpers)
{
    // One row per zero-filling call, with the heap and size its header should show. The calls run
    // while the array is being built, and the later deletes pick rows 2 and 3 by position.
    struct Case {
        const char* what;
        void* ptr;
        zadTaggedHeap* heap;
        size_t size;
    };
    // Dirty the runtime allocator's recycled memory first, so zero bytes are not by chance.
    for (int i = 0; i < 8; ++i) {
        void* p = ZAD_MALLOC(256, gHeapB);
        std::memset(p, 0xff, 256);
        ZAD_FREE(p);
    }
    const Case cases[] = {
        {"Calloc", ZAD_CALLOC(200, gHeapB), &gHeapB, 200},
        {"CallocAuto", ZAD_CALLOC_AUTO(130), &zadTaggedMemory::AutoHeap, 130},
        {"NewStatic", zadTaggedMemory::NewStatic(48), &zadTaggedMemory::StaticHeap, 48},
        {"NewInHeap", zadTaggedMemory::NewInHeap(77, gHeapA), &gHeapA, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.ptr, nullptr);
        EXPECT_EQ(Header(c.ptr)->m_pHeap, c.heap);
        EXPECT_EQ(Header(c.ptr)->m_qwSize, c.size);
        const uint8* bytes = static_cast<const uint8*>(c.ptr);
        for (size_t i = 0; i < c.size; ++i) {
            // ASSERT stops at the first nonzero byte instead of reporting every one after it.
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
    // A zero size gives null here, whereas Malloc treats it as fatal.
    EXPECT_EQ(ZAD_CALLOC_AUTO(0), nullptr);

    // Delete and DeleteArray release the block; null is ignored.
    const int32 staticBefore = zadTaggedMemory::StaticHeap.GetMemoryCounter();
    zadTaggedMemory::Delete(cases[2].ptr);
    // Compared with a baseline because Reset never empties the static heap, so it may hold other
    // blocks.
    EXPECT_EQ(zadTaggedMemory::StaticHeap.GetMemoryCounter(), staticBefore - 48);
    zadTaggedMemory::DeleteArray(cases[3].ptr);
    // The 77-byte block was the only one in gHeapA, so the counter returns to exactly 0.
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 0);
    zadTaggedMemory::Delete(nullptr);
    zadTaggedMemory::DeleteArray(nullptr);
}

TEST_F(TaggedMemoryTest, ReallocNullAllocatesAndZeroFrees)
{
    void* p = ZAD_REALLOC(nullptr, 32, gHeapA);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Header(p)->m_pHeap, &gHeapA);
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 32);

    // A second variable is registered so that p still holds the address for the call while owner
    // shows whether it was nulled.
    void* owner = p;
    ZAD_SET_OWNER_POINTER(owner);
    // With size 0 the heap argument has no effect: the bytes come off gHeapA, where the block
    // lives, and gHeapB stays at 0.
    EXPECT_EQ(ZAD_REALLOC(p, 0, gHeapB), nullptr);
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 0);
    EXPECT_EQ(gHeapB.GetMemoryCounter(), 0);
    EXPECT_EQ(gHeapA.GetFirstBlock(), nullptr);
    EXPECT_EQ(owner, nullptr); // freed like Free does
}

TEST_F(TaggedMemoryTest, ReallocAcrossHeapsMovesCounterSerialAndContents)
{
    // Give the heaps different serial positions.
    for (int i = 0; i < 3; ++i) {
        ZAD_FREE(ZAD_MALLOC(8, gHeapB));
    }
    const uint64 serialB = gHeapB.GetLastSerial();
    const int32 countA = gHeapA.GetAllocationCount();
    const int32 countB = gHeapB.GetAllocationCount();

    // The blocks on either side of p put it in the middle of the list, so moving it away has to
    // join two neighbours. Their 10 + 20 bytes are the 30 that must remain in gHeapA.
    uint8* keepA = static_cast<uint8*>(ZAD_MALLOC(10, gHeapA));
    uint8* p = static_cast<uint8*>(ZAD_MALLOC(100, gHeapA));
    uint8* keepA2 = static_cast<uint8*>(ZAD_MALLOC(20, gHeapA));
    for (int i = 0; i < 100; ++i) {
        // The cast wraps at 256, so byte 37 holds 259 - 256 = 3. The check after each Realloc
        // repeats the same formula.
        p[i] = static_cast<uint8>(i * 7);
    }
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 130);

    struct Step {
        size_t size;
        size_t kept;
    };
    // kept is the number of leading bytes that still have the pattern. Growing from 100 to 5000
    // keeps 100, shrinking to 60 cuts the rest off, and growing to 300 can't bring them back.
    const Step steps[] = {{5000, 100}, {60, 60}, {300, 60}};
    for (const Step& step : steps) {
        // Only the first step crosses from gHeapA to gHeapB; the other two resize within gHeapB.
        // The result replaces p because the block may have moved.
        p = static_cast<uint8*>(ZAD_REALLOC(p, step.size, gHeapB));
        SCOPED_TRACE(step.size);
        EXPECT_EQ(Header(p)->m_pHeap, &gHeapB);
        EXPECT_EQ(Header(p)->m_iTag, gHeapB.GetTag());
        EXPECT_EQ(Header(p)->m_qwSize, step.size);
        EXPECT_EQ(gHeapB.GetFirstBlock(), Header(p));
        for (size_t i = 0; i < step.kept; ++i) {
            ASSERT_EQ(p[i], static_cast<uint8>(i * 7));
        }
        EXPECT_EQ(gHeapA.GetMemoryCounter(), 30);
        EXPECT_EQ(gHeapB.GetMemoryCounter(), static_cast<int32>(step.size));
        EXPECT_EQ(SumOfListedSizes(gHeapA), 30);
        EXPECT_EQ(SumOfListedSizes(gHeapB), static_cast<int64>(step.size));
        ZAD_CHECK_BLOCKS();
    }
    // Each Realloc took the new heap's next serial and counted as an allocation there.
    EXPECT_EQ(Header(p)->m_qwSerial, serialB + 3);
    EXPECT_EQ(gHeapB.GetAllocationCount(), countB + 3);
    // Only the three Mallocs count here: a block that moves to another heap doesn't lower the
    // count of the heap it leaves.
    EXPECT_EQ(gHeapA.GetAllocationCount(), countA + 3);
    EXPECT_EQ(ListedBlocks(gHeapA), (std::vector<const zadTaggedBlockHeader*>{Header(keepA2), Header(keepA)}));

    // Realloc back into the same heap works too.
    p = static_cast<uint8*>(ZAD_REALLOC(p, 16, gHeapB));
    EXPECT_EQ(gHeapB.GetMemoryCounter(), 16);
    EXPECT_EQ(Header(p)->m_qwSerial, serialB + 4);
}

TEST_F(TaggedMemoryTest, OwnerPointerIsNulledByFreeAndPurge)
{
    // Free nulls the registered variable.
    void* a = ZAD_MALLOC(8, gHeapA);
    ZAD_SET_OWNER_POINTER(a);
    EXPECT_EQ(zadTaggedMemory::GetOwnerPointer(a, "f", 1), &a);
    ZAD_FREE(a);
    EXPECT_EQ(a, nullptr);

    // Purge nulls every registered variable of the heap, and only those.
    char* owned[4];
    // The loop variable must be a reference, because the address of the array element is what gets
    // registered. With a copy, the purge would have no link to owned.
    for (char*& o : owned) {
        o = static_cast<char*>(ZAD_MALLOC(16, gHeapA));
        ZAD_SET_OWNER_POINTER(o);
    }
    void* unregistered = ZAD_MALLOC(16, gHeapA);
    void* otherHeap = ZAD_MALLOC(16, gHeapB);
    ZAD_SET_OWNER_POINTER(otherHeap);
    EXPECT_EQ(zadTaggedMemory::GetOwnerPointer(unregistered, "f", 1), nullptr);
    ZAD_PURGE(gHeapA);
    for (char* o : owned) {
        EXPECT_EQ(o, nullptr);
    }
    // The block is gone but this variable still holds its old address. It may be compared with
    // null, not dereferenced.
    EXPECT_NE(unregistered, nullptr);
    EXPECT_NE(otherHeap, nullptr);
    EXPECT_EQ(gHeapB.GetMemoryCounter(), 16);
}

TEST_F(TaggedMemoryTest, OwnerPointerIsLeftAloneOnceTheApplicationShutsDown)
{
    void* a = ZAD_MALLOC(8, gHeapA);
    void* b = ZAD_MALLOC(8, gHeapA);
    void* c = ZAD_MALLOC(8, gHeapA);
    ZAD_SET_OWNER_POINTER(a);
    ZAD_SET_OWNER_POINTER(b);
    ZAD_SET_OWNER_POINTER(c);
    // The addresses are saved so the checks can prove that a and b are unchanged after their
    // blocks are released.
    void* const oldA = a;
    void* const oldB = b;

    zadTaggedMemory::SetAppShuttingDown(true);
    ZAD_FREE(a);
    EXPECT_EQ(a, oldA);
    // Realloc clears the variable even now, and drops the registration.
    c = ZAD_REALLOC(c, 64, gHeapA);
    void* const movedC = c;
    EXPECT_EQ(zadTaggedMemory::GetOwnerPointer(c, "f", 1), nullptr);
    // The purge still releases b's block in this mode; only the write to the registered variable
    // is left out.
    ZAD_PURGE(gHeapA);
    EXPECT_EQ(b, oldB);
    EXPECT_EQ(c, movedC); // no longer registered
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 0);
}

TEST_F(TaggedMemoryTest, ReallocAlwaysNullsAndDropsTheOwner)
{
    void* p = ZAD_MALLOC(8, gHeapA);
    void* owner = p;
    ZAD_SET_OWNER_POINTER(owner);
    void* q = ZAD_REALLOC(p, 4000, gHeapA);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(zadTaggedMemory::GetOwnerPointer(q, "f", 1), nullptr);
    owner = q; // the old variable now holds the block again, unregistered
    ZAD_FREE(q);
    // Had the registration moved along with the block, this Free would have set owner to null.
    EXPECT_EQ(owner, q);
}

TEST_F(TaggedMemoryTest, PurgeReleasesEverythingButKeepsSerialsAndCount)
{
    // Purge of an empty heap only sets its counter to 0.
    const uint64 serial0 = gHeapA.GetLastSerial();
    const int32 count0 = gHeapA.GetAllocationCount();
    ZAD_PURGE(gHeapA);
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 0);
    EXPECT_EQ(gHeapA.GetLastSerial(), serial0);
    EXPECT_EQ(gHeapA.GetAllocationCount(), count0);

    void* keepB = ZAD_MALLOC(50, gHeapB);
    for (int i = 0; i < 10; ++i) {
        ZAD_MALLOC(100 + i, gHeapA);
    }
    // Ten blocks of 100 to 109 bytes: 1000 + 45 = 1045.
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 1045);
    ZAD_PURGE(gHeapA);
    EXPECT_EQ(gHeapA.GetFirstBlock(), nullptr);
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 0);
    EXPECT_EQ(gHeapA.GetAllocationCount(), count0 + 10);
    EXPECT_EQ(gHeapB.GetMemoryCounter(), 50);
    EXPECT_EQ(gHeapB.GetFirstBlock(), Header(keepB));

    // Serials are never reused within a heap.
    void* next = ZAD_MALLOC(4, gHeapA);
    // The ten blocks above took serial0 + 1 to serial0 + 10, and the purge didn't rewind the
    // sequence.
    EXPECT_EQ(Header(next)->m_qwSerial, serial0 + 11);
}

TEST_F(TaggedMemoryTest, PurgeAutoHeapEmptiesAutoOnly)
{
    void* frameData = ZAD_CALLOC_AUTO(64);
    ZAD_SET_OWNER_POINTER(frameData);
    // The returned pointer is dropped on purpose, since the purge reclaims the block through the
    // heap's list. It brings the total to 64 + 32 = 96.
    ZAD_MALLOC(32, zadTaggedMemory::AutoHeap);
    void* other = ZAD_MALLOC(8, gHeapA);
    EXPECT_EQ(zadTaggedMemory::AutoHeap.GetMemoryCounter(), 96);
    PurgeAutoHeap();
    EXPECT_EQ(frameData, nullptr);
    EXPECT_EQ(zadTaggedMemory::AutoHeap.GetMemoryCounter(), 0);
    EXPECT_EQ(zadTaggedMemory::AutoHeap.GetFirstBlock(), nullptr);
    EXPECT_EQ(gHeapA.GetFirstBlock(), Header(other));
}

TEST_F(TaggedMemoryTest, ScriptMemoryUsageSumsTheScriptHeap)
{
    EXPECT_EQ(zadTaggedMemory::GetScriptMemoryUsage(), 0);
    void* a = ZAD_MALLOC(1000, zadTaggedMemory::ScriptHeap);
    ZAD_MALLOC(24, zadTaggedMemory::ScriptHeap);
    ZAD_MALLOC(500, gHeapA);
    // 1000 + 24; the 500 bytes in gHeapA must not be included.
    EXPECT_EQ(zadTaggedMemory::GetScriptMemoryUsage(), 1024);
    ZAD_FREE(a);
    EXPECT_EQ(zadTaggedMemory::GetScriptMemoryUsage(), 24);
}

TEST_F(TaggedMemoryTest, GetHeapAnswersForEveryStartingHeap)
{
    zadTaggedHeap* const sound = &zadTaggedMemory::SoundHeap;
    // index is the number of steps forward from first, not a tag: 2 from the static heap (tag 1)
    // is the file heap (tag 3). A negative index acts like 0, and a null start or a walk past the
    // end gives null. The first row comes again at the end, after other starting heaps have been
    // asked for.
    struct Case {
        zadTaggedHeap* first;
        int index;
        zadTaggedHeap* expected;
    };
    // The same index from different starting heaps must give different answers.
    const Case cases[] = {
        {sound, 2, &zadTaggedMemory::AutoHeap},
        {&zadTaggedMemory::StaticHeap, 2, &zadTaggedMemory::FileHeap},
        {&zadTaggedMemory::ScriptHeap, 2, zadTaggedMemory::UIHeap.GetNext()},
        {sound, 0, sound},
        {&zadTaggedMemory::FileHeap, 0, &zadTaggedMemory::FileHeap},
        {&zadTaggedMemory::FileHeap, -5, &zadTaggedMemory::FileHeap},
        {sound, 6, &zadTaggedMemory::UIHeap},
        {sound, 1000, nullptr},
        {&gHeapA, 1, &gHeapB},
        {nullptr, 0, nullptr},
        {nullptr, 3, nullptr},
        {sound, 2, &zadTaggedMemory::AutoHeap},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zadTaggedMemory::GetHeap(c.first, c.index), c.expected)
            << (c.first ? c.first->GetName() : "null") << " + " << c.index;
    }
}

TEST_F(TaggedMemoryTest, GetHeapIsCorrectFromManyThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            zadTaggedHeap* const firsts[] = {&zadTaggedMemory::SoundHeap, &zadTaggedMemory::StaticHeap,
                                             &zadTaggedMemory::AutoHeap};
            for (int i = 0; i < 20000; ++i) {
                // Adding t makes the threads ask from different starting heaps at the same step.
                zadTaggedHeap* first = firsts[(i + t) % 3];
                // The index changes every third step, so 12 steps cover all pairs of 3 heaps and 4
                // indexes. The furthest walk, 3 from the auto heap, ends at the script heap, so
                // expected never becomes null.
                const int index = (i / 3) % 4;
                zadTaggedHeap* expected = first;
                for (int k = 0; k < index; ++k) {
                    expected = expected->GetNext();
                }
                if (zadTaggedMemory::GetHeap(first, index) != expected) {
                    // Mismatches are counted atomically and checked once after the join, which
                    // avoids up to 80000 assertions inside the threads.
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TaggedMemoryTest, ConcurrentAllocationKeepsHeapsConsistent)
{
    ZAD_PURGE(gHeapThreads);
    const int32 count0 = gHeapThreads.GetAllocationCount();
    const uint64 serial0 = gHeapThreads.GetLastSerial();
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<std::thread> threads;
    std::atomic<int> corrupted{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &corrupted] {
            // A fixed seed per thread makes each thread's sequence of sizes and actions
            // repeatable, though not how the threads interleave.
            std::mt19937 rng(1234u + t);
            std::vector<uint8*> held;
            for (int i = 0; i < kRounds; ++i) {
                // Gives 1 to 512 and never 0, since Malloc aborts on 0 and Realloc would free the
                // block.
                const size_t size = 1 + rng() % 512;
                const int action = static_cast<int>(rng() % 4);
                // Half of the draws allocate. An empty held list also forces an allocation, so the
                // modulo by held.size() below never divides by zero.
                if (action < 2 || held.empty()) {
                    uint8* p = static_cast<uint8*>(ZAD_MALLOC(size, gHeapThreads));
                    // Each thread fills its blocks with its own nonzero value, 1 to 4, so bytes
                    // written by another thread or cleared by mistake show up.
                    std::memset(p, t + 1, size);
                    held.push_back(p);
                } else if (action == 2) {
                    const size_t idx = rng() % held.size();
                    uint8* p = held[idx];
                    // Must be read before Realloc, after which the old header may no longer be
                    // used.
                    const size_t oldSize = zadTaggedMemory::GetBlock(p, "t", 1)->m_qwSize;
                    p = static_cast<uint8*>(ZAD_REALLOC(p, size, gHeapThreads));
                    // Checks the first and last byte that must survive. Going from 300 to 120
                    // bytes, the last one is byte 119.
                    if (p[0] != t + 1 || p[std::min(oldSize, size) - 1] != t + 1) {
                        ++corrupted;
                    }
                    std::memset(p, t + 1, size);
                    held[idx] = p;
                } else {
                    const size_t idx = rng() % held.size();
                    if (held[idx][0] != t + 1) {
                        ++corrupted;
                    }
                    ZAD_FREE(held[idx]);
                    // Fills the gap with the last entry instead of shifting the rest; the order of
                    // held doesn't matter.
                    held[idx] = held.back();
                    held.pop_back();
                }
                if (i % 500 == 0) {
                    // Checks the lists six times per thread, at rounds 0 to 2500, while the other
                    // threads are still changing them.
                    ZAD_CHECK_BLOCKS();
                }
            }
            // Every thread releases what it still holds, so the counter and list below must end up
            // empty without a purge.
            for (uint8* p : held) {
                ZAD_FREE(p);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(corrupted.load(), 0);
    EXPECT_EQ(gHeapThreads.GetMemoryCounter(), 0);
    EXPECT_EQ(gHeapThreads.GetFirstBlock(), nullptr);
    // Every Malloc and Realloc was one allocation with its own serial.
    const int32 allocations = gHeapThreads.GetAllocationCount() - count0;
    EXPECT_EQ(gHeapThreads.GetLastSerial() - serial0, static_cast<uint64>(allocations));
    // Three of the four actions allocate, so about 9000 of the 12000 rounds do. The bound of 6000
    // leaves wide room and only shows that the test did real work.
    EXPECT_GT(allocations, kThreads * kRounds / 2);
}

TEST_F(TaggedMemoryTest, CountersReadableWhileOtherThreadsAllocate)
{
    // The counter is only ever changed atomically, so a reader without the lock sees whole
    // values; when every thread is done it matches the listed blocks exactly.
    std::atomic<bool> stop{false};
    std::thread reader([&stop] {
        int64 reads = 0;
        while (!stop.load()) {
            reads += gHeapA.GetMemoryCounter() >= 0 ? 1 : 0;
        }
        (void)reads;
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                void* p = ZAD_MALLOC(64, gHeapA);
                // Odd rounds free their block and even ones keep it, so each writer leaves 1000
                // blocks of 64 bytes, 192000 in all.
                if (i % 2) {
                    ZAD_FREE(p);
                }
            }
        });
    }
    for (std::thread& th : writers) {
        th.join();
    }
    // Set only after the writers have finished, so the reader runs alongside all of them, and
    // before its join, which would otherwise wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(gHeapA.GetMemoryCounter(), 3 * 1000 * 64);
    EXPECT_EQ(SumOfListedSizes(gHeapA), 3 * 1000 * 64);
}

TEST_F(TaggedMemoryTest, LockIsRecursiveForCallersThatHoldIt)
{
    // PurgeAutoHeap holds the lock around Purge; a thread that already holds it may call in.
    std::thread other([] {
        ZAD_CALLOC_AUTO(8);
        PurgeAutoHeap();
    });
    // If taking the lock a second time blocked, the thread would hang and this join would not
    // return.
    other.join();
    EXPECT_EQ(zadTaggedMemory::AutoHeap.GetMemoryCounter(), 0);
}

// Fatal paths: each ends the process with the fatal exit code and a message naming the caller.
using TaggedMemoryDeathTest = TaggedMemoryTest;

// Static storage is zero-filled, so no magic number can be found in it. The pointer used is 64
// bytes in, which keeps the supposed header inside the array.
alignas(16) uint8 gUntagged[256];

// GoogleTest runs suites whose names end in DeathTest before the others, so these run ahead of the
// tests that start threads.
TEST_F(TaggedMemoryDeathTest, PointerWithoutTagIsFatalEverywhere)
{
    void* fake = gUntagged + 64;
    const char* const message = "zadTaggedMemory::GetBlock: found a pointer without heap tag \\(caller\\.cpp:77\\)";
    // EXPECT_EXIT runs its statement in a child process, so the heaps of this process stay as they
    // were. The message is a regular expression, hence the escaped brackets and dots.
    EXPECT_EXIT(zadTaggedMemory::Free(fake, "caller.cpp", 77), ::testing::ExitedWithCode(3), message);
    EXPECT_EXIT(zadTaggedMemory::Realloc(fake, 10, gHeapA, "caller.cpp", 77), ::testing::ExitedWithCode(3), message);
    EXPECT_EXIT(zadTaggedMemory::GetBlock(fake, "caller.cpp", 77), ::testing::ExitedWithCode(3), message);
    EXPECT_EXIT(zadTaggedMemory::GetOwnerPointer(fake, "caller.cpp", 77), ::testing::ExitedWithCode(3), message);
    EXPECT_EXIT(
        {
            void* variable = fake;
            zadTaggedMemory::SetOwnerPointer(&variable, "caller.cpp", 77);
        },
        ::testing::ExitedWithCode(3), message);
    // Free reads the header of whatever it is given, so null is fatal here, while Delete and
    // DeleteArray accept it.
    EXPECT_EXIT(zadTaggedMemory::Free(nullptr, "caller.cpp", 77), ::testing::ExitedWithCode(3), message);
    // A block already released carries no header any more.
    EXPECT_EXIT(
        {
            void* p = ZAD_MALLOC(8, gHeapA);
            zadTaggedMemory::GetBlock(p, "x", 1)->m_dwMagic = 0;
            zadTaggedMemory::Free(p, "caller.cpp", 77);
        },
        ::testing::ExitedWithCode(3), message);
}

TEST_F(TaggedMemoryDeathTest, ZeroSizeAndOversizedRequests)
{
    EXPECT_EXIT(zadTaggedMemory::Malloc(0, gHeapA, "caller.cpp", 5), ::testing::ExitedWithCode(3),
                "Condition: size > 0");
    // Adding the 64-byte header to this size wraps around to 55, a request that would succeed, so
    // the overflow must be caught before allocating. The messages show only the low 32 bits: 2^32
    // - 9 = 4294967287.
    const size_t huge = SIZE_MAX - 8;
    EXPECT_EXIT(zadTaggedMemory::Malloc(huge, gHeapA, "caller.cpp", 6), ::testing::ExitedWithCode(3),
                "zadTaggedMemory::Malloc: failed on allocation of 4294967287 bytes \\(caller\\.cpp:6\\)");
    EXPECT_EXIT(
        {
            void* p = ZAD_MALLOC(8, gHeapA);
            zadTaggedMemory::Realloc(p, huge, gHeapA, "caller.cpp", 7);
        },
        ::testing::ExitedWithCode(3),
        "zadTaggedMemory::Realloc: failed on allocation of 4294967287 bytes \\(caller\\.cpp:7\\)");
}

TEST_F(TaggedMemoryDeathTest, DamagedListsAreFound)
{
    // a is the older block and so second in the list: the head is intact, and the check has to
    // follow the links to find the damage.
    EXPECT_EXIT(
        {
            void* a = ZAD_MALLOC(8, gHeapA);
            ZAD_MALLOC(8, gHeapA);
            zadTaggedMemory::GetBlock(a, "x", 1)->m_dwMagic = 0xdeadbeef;
            zadTaggedMemory::CheckBlocks("checker.cpp", 12);
        },
        ::testing::ExitedWithCode(3),
        "zadTaggedMemory::CheckBlocks: found block without heap tag \\(checker\\.cpp:12\\)");
    // The magic numbers stay valid here. Only the tail's backward link is wrong, as it should
    // point to the newer block in front of it.
    EXPECT_EXIT(
        {
            void* a = ZAD_MALLOC(8, gHeapB);
            ZAD_MALLOC(8, gHeapB);
            zadTaggedMemory::GetBlock(a, "x", 1)->m_pPrev = nullptr;
            zadTaggedMemory::CheckBlocks("checker.cpp", 13);
        },
        ::testing::ExitedWithCode(3), "zadTaggedMemory::CheckBlocks: bad link list found \\(checker\\.cpp:13\\)");
    // Purge has to check the tag of a block before releasing it; here the damaged one sits behind
    // a good head.
    EXPECT_EXIT(
        {
            void* a = ZAD_MALLOC(8, gHeapA);
            ZAD_MALLOC(8, gHeapA);
            zadTaggedMemory::GetBlock(a, "x", 1)->m_dwMagic = 0;
            zadTaggedMemory::Purge(gHeapA, "purger.cpp", 14);
        },
        ::testing::ExitedWithCode(3), "zadTaggedMemory::Purge: Purging without heap tag \\(purger\\.cpp:14\\)");
}

} // namespace
