// ctest-process: shared 2
// Growable and fixed arrays and the stack.
#include "framework/array.h"
#include "framework/stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// An element that owns heap memory (so a lost or twice-destroyed element shows up under the
// sanitizers) and counts the live instances. Its bytes may be moved, as array elements require.
struct Tracked {
    // Shared by all instances. The three constructors add one and the destructor takes one off;
    // assignment leaves it alone, since it neither creates nor ends an object.
    static int live;
    // Owned by this object, and null once it has been moved from. Deleting null is harmless, but
    // Value() and operator== dereference it, so they need an element that still holds its value.
    int* p;

    Tracked(int v = 0) : p(new int(v)) { ++live; }
    Tracked(const Tracked& o) : p(new int(*o.p)) { ++live; }
    // The emptied source still counts as live until its own destructor runs.
    Tracked(Tracked&& o) noexcept : p(o.p)
    {
        o.p = nullptr;
        ++live;
    }
    Tracked& operator=(const Tracked& o)
    {
        // Without this check a self-assignment would delete the int and then read it through o.p.
        if (this != &o) {
            delete p;
            p = new int(*o.p);
        }
        return *this;
    }
    Tracked& operator=(Tracked&& o) noexcept
    {
        if (this != &o) {
            delete p;
            p = o.p;
            o.p = nullptr;
        }
        return *this;
    }
    ~Tracked()
    {
        delete p;
        --live;
    }
    int Value() const { return *p; }
    bool operator==(const Tracked& o) const { return *p == *o.p; }
};
int Tracked::live = 0;

// This pair of overloads lets Contents() read plain ints and Tracked elements alike.
int ValueOf(int v)
{
    return v;
}
int ValueOf(const Tracked& t)
{
    return t.Value();
}

class ArrayTest : public testing::Test {
protected:
    // Starting from zero keeps a miscount in one test from spreading to the next. TearDown runs
    // after the test body's locals are gone, so any count other than zero means constructions and
    // destructions did not pair up.
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "an element was lost or destroyed twice"; }
};

template <typename T>
std::vector<int> Contents(const zadArray<T>& a)
{
    std::vector<int> out;
    // Stops at Length(), not Size(): the slots between the two are allocated but hold no element.
    for (uint32 i = 0; i < a.Length(); ++i) {
        out.push_back(ValueOf(a[i]));
    }
    return out;
}

// Smallest multiple of g that is at least n: RoundUp(64, 64) is 64, RoundUp(65, 64) is 128 and
// RoundUp(0, g) is 0. g must not be zero.
uint32 RoundUp(uint32 n, uint32 g)
{
    return (n + g - 1) / g * g;
}

} // namespace

TEST_F(ArrayTest, PushGrowsOneGranularityStepAndKeepsAFreeSlot)
{
    zadArray<int> a;
    EXPECT_EQ(a.Granularity(), 64u);
    EXPECT_EQ(a.Size(), 0u);
    a.Push(0);
    EXPECT_EQ(a.Size(), 64u) << "the first push allocates one step";
    for (int i = 1; i < 63; ++i) {
        a.Push(i);
    }
    EXPECT_EQ(a.Length(), 63u);
    EXPECT_EQ(a.Size(), 64u) << "the 63rd element fits without growth";
    // The length is 63 here, and 63 + 1 reaches the size of 64, so the array grows before it
    // stores the element instead of filling the last slot.
    a.Push(63);
    EXPECT_EQ(a.Size(), 128u) << "the 64th push grows first";
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(a[i], i);
    }
}

TEST_F(ArrayTest, PushSlotsAppendsARunThatKeepsWhatWasThereAndAFreeSlot)
{
    zadArray<int> a;
    // The run is already counted in Length() and is filled through the returned pointer. Use the
    // pointer before the next call that can grow the array, as growth may move the storage.
    int* first = a.PushSlots(10);
    for (int i = 0; i < 10; ++i) {
        first[i] = i;
    }
    EXPECT_EQ(a.Length(), 10u);
    EXPECT_EQ(a.Size(), 64u);
    // A run to exactly the size grows: one free slot remains after it.
    int* second = a.PushSlots(54);
    EXPECT_EQ(second, &a[10]);
    EXPECT_EQ(a.Size(), 128u);
    for (int i = 10; i < 64; ++i) {
        second[i - 10] = i;
    }
    // A run past the size at least doubles it, so that many short runs grow rarely.
    a.PushSlots(64)[63] = 127;
    EXPECT_EQ(a.Length(), 128u);
    // One granularity step beyond 128 elements would give 192; 256 shows the doubling.
    EXPECT_EQ(a.Size(), 256u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(a[i], i);
    }
    EXPECT_EQ(a[127], 127);
    // An empty run changes nothing and returns the position one past the last element.
    EXPECT_EQ(a.PushSlots(0), a.Data() + 128);
    EXPECT_EQ(a.Length(), 128u);
}

TEST_F(ArrayTest, CompactShrinksToTheRoundedLengthButAnEmptyArrayKeepsItsStorage)
{
    zadArray<Tracked> a;
    for (int i = 0; i < 100; ++i) {
        a.Push(Tracked(i));
    }
    EXPECT_EQ(a.Size(), 128u);
    while (a.Length() > 10) {
        a.RemoveIndex(0);
    }
    // Compact() has not been called yet: RemoveIndex itself gives back storage once the rounded
    // length drops from 128 to 64.
    EXPECT_EQ(a.Size(), 64u);
    EXPECT_EQ(Contents(a), (std::vector<int>{90, 91, 92, 93, 94, 95, 96, 97, 98, 99}));
    while (a.Length() > 0) {
        a.Pop();
    }
    a.Compact();
    EXPECT_EQ(a.Size(), 64u);
    // The slots are still allocated but hold no constructed elements.
    EXPECT_EQ(Tracked::live, 0);
}

// The storage's single slot used to keep its element: RemoveIndex did nothing when the array
// had only one allocated slot.
TEST_F(ArrayTest, RemoveIndexRemovesTheOnlyElementOfASingleSlotArray)
{
    // The argument is the granularity. With a step of 1 the first push allocates one slot and
    // fills it, leaving no free slot behind it.
    zadArray<Tracked> a(1);
    a.Push(Tracked(7));
    ASSERT_EQ(a.Size(), 1u);
    ASSERT_EQ(a.Length(), 1u);
    a.RemoveIndex(0);
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(Tracked::live, 0);

    a.Push(Tracked(8));
    a.Remove(Tracked(8));
    EXPECT_EQ(a.Length(), 0u);
    a.Push(Tracked(9));
    a.Pop();
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(ArrayTest, ResizeToZeroDestroysEverythingAndResizeToTheSizeDoesNothing)
{
    zadArray<Tracked> a;
    for (int i = 0; i < 5; ++i) {
        a.Push(Tracked(i));
    }
    // The address is compared as well as the length, because a needless reallocation would leave
    // the contents looking the same.
    const Tracked* before = &a[0];
    a.Resize(64);
    EXPECT_EQ(&a[0], before);
    EXPECT_EQ(a.Length(), 5u);
    // Unlike Compact() on an empty array, this releases the storage too.
    a.Resize(0);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(Tracked::live, 0);
}

TEST_F(ArrayTest, ResizeBelowTheLengthDestroysTheCutElementsOnce)
{
    zadArray<Tracked> a(4);
    for (int i = 0; i < 10; ++i) {
        a.Push(Tracked(i));
    }
    // With a step of 4 the size goes 4, 8, 12: the pushes at lengths 0, 3 and 7 grow it, and the
    // tenth element fits in 12.
    EXPECT_EQ(a.Size(), 12u);
    a.Resize(3);
    EXPECT_EQ(a.Size(), 4u);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Tracked::live, 3);
}

TEST_F(ArrayTest, ResizeBelowTheLengthWithinTheSameRoundedSizeStillCuts)
{
    zadArray<Tracked> a(4);
    for (int i = 0; i < 7; ++i) {
        a.Push(Tracked(i));
    }
    ASSERT_EQ(a.Size(), 8u);
    a.Resize(5); // rounds to 8, the size it has
    // The size alone cannot show the cut, so the contents and the live count are checked as well.
    EXPECT_EQ(a.Size(), 8u);
    EXPECT_EQ(Contents(a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Tracked::live, 5);
}

TEST_F(ArrayTest, RemovingTheFirstOfThreeOwningElementsKeepsTheOthersInOrder)
{
    zadArray<Tracked> a;
    a.Push(Tracked(1));
    a.Push(Tracked(2));
    a.Push(Tracked(3));
    a.RemoveIndex(0);
    EXPECT_EQ(Contents(a), (std::vector<int>{2, 3}));
    // The temporaries passed to Push die at the end of their statements, so only elements in the
    // array are counted.
    EXPECT_EQ(Tracked::live, 2);
}

TEST_F(ArrayTest, PushOfAnOwnElementSurvivesGrowth)
{
    // A step of 1 grows at each push, while a step of 4 mixes pushes that grow with pushes that do
    // not.
    for (uint32 granularity : {1u, 4u}) {
        zadArray<Tracked> a(granularity);
        a.Push(Tracked(42));
        for (int i = 0; i < 20; ++i) {
            // The argument refers into the array's own storage. If growth released the old block
            // before the value was taken, the reference would dangle.
            a.Push(a[0]);
            a.Push(std::move(a[a.Length() - 1]));
        }
        // Each round copies a[0] to an odd index and then moves that element to the next even one.
        // The odd elements are left with a null pointer, so calling Value() on them would crash;
        // only even indices are read.
        for (uint32 i = 0; i < a.Length(); i += 2) {
            ASSERT_EQ(a[i].Value(), 42) << "granularity " << granularity << " index " << i;
        }
    }
}

TEST_F(ArrayTest, CopiesTakeTheGranularityAndTheRoundedLength)
{
    zadArray<Tracked> a(8);
    for (int i = 0; i < 9; ++i) {
        a.Push(Tracked(i));
    }
    zadArray<Tracked> copy(a);
    EXPECT_EQ(copy.Granularity(), 8u);
    EXPECT_EQ(copy.Size(), 16u);
    EXPECT_EQ(Contents(copy), Contents(a));

    // Starts with the default granularity and an element of its own, so the assignment has to
    // replace both.
    zadArray<Tracked> assigned;
    assigned.Push(Tracked(100));
    assigned = a;
    EXPECT_EQ(assigned.Granularity(), 8u);
    EXPECT_EQ(Contents(assigned), Contents(a));
    // Another name for the same array, which makes the next line a self-assignment. It must not
    // destroy the elements it is about to copy.
    zadArray<Tracked>& self = assigned;
    assigned = self;
    EXPECT_EQ(Contents(assigned), Contents(a));

    zadArray<Tracked> empty;
    assigned = empty;
    EXPECT_EQ(assigned.Length(), 0u);
    // Assigning an empty array leaves no storage, where Compact() would keep it.
    EXPECT_EQ(assigned.Size(), 0u);
}

TEST_F(ArrayTest, AppendFindAndContains)
{
    zadArray<Tracked> a;
    zadArray<Tracked> b(3);
    a.Push(Tracked(1));
    for (int i = 2; i <= 5; ++i) {
        b.Push(Tracked(i));
    }
    b.Push(Tracked(2));
    a.Append(b);
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 2, 3, 4, 5, 2}));
    EXPECT_EQ(a.Find(Tracked(2)), 1u);
    // This value is the "not found" result of Find.
    EXPECT_EQ(a.Find(Tracked(9)), 0xFFFFFFFFu);
    EXPECT_TRUE(a.Contains(Tracked(5)));
    // Only the first match goes; the 2 at the end stays.
    a.Remove(Tracked(2));
    EXPECT_EQ(Contents(a), (std::vector<int>{1, 3, 4, 5, 2}));
    a.Remove(Tracked(9));
    EXPECT_EQ(a.Length(), 5u);
    EXPECT_EQ(a.First().Value(), 1);
    EXPECT_EQ(a.Last().Value(), 2);
}

// Random operation sequences against std::vector, for plain and owning elements and several
// granularities. The allocated size is checked against the growth rule too.
template <typename T>
void RunArrayModel(uint32 seed)
{
    std::mt19937 rng(seed);
    const uint32 granularities[] = {1, 3, 64};
    // Consecutive seeds step through the three granularities, so nine seeds run each of them three
    // times.
    const uint32 g = granularities[seed % 3];
    zadArray<T> a(g);
    std::vector<int> model;
    // The allocated size that the array should report, worked out independently from the growth
    // and shrink rules.
    uint32 size = 0;
    // Each value is pushed once and never reused, so Find has at most one right answer.
    int next = 0;
    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 100);
        if (op < 45) {
            // With g = 3, a size of 3 and a length of 2, 2 + 1 reaches 3 and the size becomes
            // RoundUp(4, 3) = 6.
            if (model.size() + 1 >= size) {
                size = RoundUp(size + 1, g);
            }
            a.Push(T(next));
            model.push_back(next++);
        } else if (op < 70) {
            // RemoveIndex asserts that the index is within the length, and the remainder by zero
            // below would be undefined.
            if (!model.empty()) {
                const uint32 i = rng() % model.size();
                a.RemoveIndex(i);
                model.erase(model.begin() + i);
                // Shrinking goes to the exact rounded length without a spare slot: with g = 3,
                // going from 4 elements to 3 takes the size from 6 to 3. An emptied array keeps
                // its size.
                if (!model.empty() && RoundUp(uint32(model.size()), g) != size) {
                    size = RoundUp(uint32(model.size()), g);
                }
            }
        } else if (op < 78) {
            // Called on an empty array too, where it must do nothing.
            a.Pop();
            if (!model.empty()) {
                model.pop_back();
                if (!model.empty() && RoundUp(uint32(model.size()), g) != size) {
                    size = RoundUp(uint32(model.size()), g);
                }
            }
        } else if (op < 86) {
            // The range includes values removed earlier and next itself, which has not been pushed
            // yet, so misses are tested as well as hits.
            const int v = next == 0 ? 0 : int(rng() % uint32(next + 1));
            const uint32 found = a.Find(T(v));
            auto it = std::find(model.begin(), model.end(), v);
            ASSERT_EQ(found, it == model.end() ? 0xFFFFFFFFu : uint32(it - model.begin()));
            a.Remove(T(v));
            if (it != model.end()) {
                model.erase(it);
                if (!model.empty() && RoundUp(uint32(model.size()), g) != size) {
                    size = RoundUp(uint32(model.size()), g);
                }
            }
        } else if (op < 92) {
            zadArray<T> other(g);
            const int n = int(rng() % 5);
            for (int i = 0; i < n; ++i) {
                other.Push(T(next + i));
            }
            if (n > 0) {
                a.Append(other);
                for (int i = 0; i < n; ++i) {
                    model.push_back(next++);
                }
                // Append sizes to the rounded length and keeps no free slot: with g = 3, going
                // from 5 to 6 elements gives 6, where a sixth Push would give 9.
                const uint32 rounded = RoundUp(uint32(model.size()), g);
                if (rounded != size) {
                    size = rounded;
                }
            }
        } else if (op < 97) {
            zadArray<T> copy(a);
            a = copy;
            // A copy allocates only for its elements, so the round trip drops an empty array's
            // storage to 0, while Compact() below leaves it.
            size = model.empty() ? 0 : RoundUp(uint32(model.size()), g);
        } else {
            a.Compact();
            if (!model.empty()) {
                size = RoundUp(uint32(model.size()), g);
            }
        }
        // A failed ASSERT returns from this function only; the caller goes on with its next run.
        ASSERT_EQ(Contents(a), model) << "step " << step;
        ASSERT_EQ(a.Size(), size) << "step " << step;
        ASSERT_EQ(a.Size() % g, 0u);
    }
}

TEST_F(ArrayTest, RandomOperationsMatchAVectorModel)
{
    for (uint32 seed = 0; seed < 9; ++seed) {
        RunArrayModel<int>(seed);
        RunArrayModel<Tracked>(seed + 100);
        ASSERT_EQ(Tracked::live, 0);
    }
}

TEST_F(ArrayTest, PtrArrayRemoveAndFreeFreesTheBlockAndClosesTheGap)
{
    zadPtrArray<int> a;
    for (int i = 0; i < 3; ++i) {
        // The array holds bare pointers. The test allocates each block and leaves its release to
        // RemoveAndFree.
        int* p = static_cast<int*>(std::malloc(sizeof(int)));
        *p = i;
        a.m_array.Push(p);
    }
    a.RemoveAndFree(1);
    ASSERT_EQ(a.m_array.Length(), 2u);
    EXPECT_EQ(*a.m_array[0], 0);
    EXPECT_EQ(*a.m_array[1], 2);
    // After the first removal the block holding 2 sits at index 1. Going from the back keeps index
    // 0 valid for the last call.
    a.RemoveAndFree(1);
    a.RemoveAndFree(0);
    EXPECT_EQ(a.m_array.Length(), 0u);
}

TEST_F(ArrayTest, FixedArrayConstructsZeroedElementsAndReplacesThemOnInit)
{
    struct Plain {
        int a;
        float b;
        char c[7];
    };
    zadFixedArray<Plain> plain;
    plain.Init(5);
    ASSERT_EQ(plain.Length(), 5u);
    for (uint64 i = 0; i < 5; ++i) {
        EXPECT_EQ(plain[i].a, 0);
        EXPECT_EQ(plain[i].b, 0.0f);
        EXPECT_EQ(plain[i].c[6], 0);
    }

    zadFixedArray<Tracked> owning(3);
    EXPECT_EQ(Tracked::live, 3);
    owning[1] = Tracked(5);
    zadFixedArray<Tracked> copy(owning);
    EXPECT_EQ(copy[1].Value(), 5);
    EXPECT_EQ(Tracked::live, 6);
    owning.Init(2);
    // Three elements in copy plus two new ones in owning. The 5 stored at index 1 is gone, as Init
    // constructs afresh rather than keeping old values.
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_EQ(owning[1].Value(), 0);
    copy = owning;
    EXPECT_EQ(copy.Length(), 2u);
    copy.Clear();
    owning.Clear();
    EXPECT_EQ(copy.Length(), 0u);
    EXPECT_EQ(Tracked::live, 0);
}

TEST(StackTest, GrowsByTheStackSizeAndKeepsItsElements)
{
    zadStack<int> s(4);
    // Length() is the number of allocated slots and CurrentLength() the number in use. The
    // constructor only notes the step; the first Push allocates.
    EXPECT_EQ(s.Length(), 0u);
    for (int i = 0; i < 4; ++i) {
        *s.Push() = i;
    }
    EXPECT_EQ(s.Length(), 4u);
    // The stack fills its last slot before growing, unlike zadArray, so the fifth push is the
    // first to need another 4 slots.
    s.Push(4);
    EXPECT_EQ(s.Length(), 8u);
    EXPECT_EQ(s.CurrentLength(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i], i);
    }
    EXPECT_EQ(s[7], 0) << "new slots of plain elements are zero-filled";
    // Only the count in use returns to zero; the storage stays for the next pushes.
    s.Reset();
    EXPECT_EQ(s.CurrentLength(), 0u);
    EXPECT_EQ(s.Length(), 8u);
    s.Push(9);
    EXPECT_EQ(s[0], 9);
}

TEST(StackTest, PushOfAnOwnElementSurvivesGrowth)
{
    // With a step of 1 each push has to grow, while s[0] refers into the storage being replaced.
    zadStack<Tracked> s(1);
    s.Push(Tracked(3));
    for (int i = 0; i < 10; ++i) {
        s.Push(s[0]);
    }
    for (uint32 i = 0; i < s.CurrentLength(); ++i) {
        EXPECT_EQ(s[i].Value(), 3);
    }
}

TEST(StackTest, InitReplacesTheStorage)
{
    zadStack<int> s(2);
    s.Push(1);
    s.Init(5);
    // Init allocates at once, where the constructor waits for the first Push.
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(s.CurrentLength(), 0u);
    EXPECT_EQ(s[0], 0);
}

// Every index and precondition is an assertion with the given condition text.
TEST(ArrayDeathTest, AssertionsCarryTheirConditionTexts)
{
    struct Case {
        // Used as a regular expression, so the plus signs and parentheses in the texts below are
        // escaped.
        const char* condition;
        void (*run)();
    };
    const Case cases[] = {
        {"index < m_dwSize",
         [] {
             zadArray<int> a;
             a.Push(1);
             (void)a[63]; // allowed: within the allocated size
             (void)a[64];
         }},
        {"m_dwLength != 0",
         [] {
             zadArray<int> a;
             (void)a.First();
         }},
        {"m_dwLength != 0",
         [] {
             zadArray<int> a;
             (void)a.Last();
         }},
        {"m_dwLength > 0",
         [] {
             // A const array selects the const overload of Last(), whose condition is worded
             // differently.
             const zadArray<int> a;
             (void)a.Last();
         }},
        {"m_dwSize > 0",
         [] {
             zadArray<int> a;
             (void)a.Data();
         }},
        {"&arr != this",
         [] {
             zadArray<int> a;
             a.Push(1);
             a.Append(a);
         }},
        {"m_dwGranularity > 0",
         [] {
             // Constructing with a zero step is accepted; the assertion comes when Push has to
             // grow.
             zadArray<int> a(0);
             a.Push(1);
         }},
        {"index \\+ nCount <= m_dwLength",
         [] {
             zadArray<int> a;
             a.Push(1);
             // One element is removed by default, so index 1 at length 1 checks 1 + 1 <= 1 and
             // fails.
             a.RemoveIndex(1);
         }},
        {"nIndex \\+ nCount <= m_array.Length\\(\\)",
         [] {
             zadPtrArray<int> a;
             a.RemoveAndFree(0);
         }},
        {"index < m_dwLength",
         [] {
             zadFixedArray<int> a(2);
             (void)a[2];
         }},
        {"index < N",
         [] {
             zadStaticArray<int, 3> a;
             (void)a[3];
         }},
        {"index < length",
         [] {
             zadStack<int> s(4);
             // The first push allocates four slots. Index 3 is accepted though only one is in use,
             // and index 4 is refused.
             s.Push(1);
             (void)s[3];
             (void)s[4];
         }},
        {"size != 0",
         [] {
             zadStack<int> s(0);
             s.Push();
         }},
        {"stackSize != 0",
         [] {
             zadStack<int> s(2);
             s.Init(0);
         }},
    };
    for (const Case& c : cases) {
        // Each case runs in a child process, which must exit with code 3 after printing the
        // condition. The closing newline makes the text match to its end, so a longer condition
        // does not pass.
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(3), std::string("Condition: ") + c.condition + "\n")
            << c.condition;
    }
}
