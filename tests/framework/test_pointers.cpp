// ctest-process: shared
// Shared, weak, counted and unique pointers, and the atomic counter.
#include "framework/atomicInt.h"
#include "framework/refCount.h"
#include "framework/sharedPtr.h"
#include "framework/uniquePtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// The last reference can be dropped on any thread, so destroyed is atomic. The destructor clears
// alive, which lets a thread that locked a weak pointer check that it was not given an object
// already being destroyed.
struct Payload {
    static std::atomic<int> destroyed;
    int value;
    std::atomic<bool> alive{true};
    explicit Payload(int v = 0) : value(v) {}
    virtual ~Payload()
    {
        alive = false;
        ++destroyed;
    }
};
std::atomic<int> Payload::destroyed{0};

// The plain int counter is enough because only single-threaded tests create this type. Skipping
// this destructor would show in the count and also leak extra.
struct DerivedPayload : Payload {
    static int derivedDestroyed;
    std::vector<int> extra = std::vector<int>(16, 1);
    ~DerivedPayload() override { ++derivedDestroyed; }
};
int DerivedPayload::derivedDestroyed = 0;

// A base without a virtual destructor: the control block still destroys the object as what it
// was created.
struct PlainBase {
    int a = 0;
};
struct PlainDerived : PlainBase {
    static int destroyed;
    // Heap storage that would leak if the object were deleted as a PlainBase.
    std::vector<int> owned = std::vector<int>(8, 2);
    ~PlainDerived() { ++destroyed; }
};
int PlainDerived::destroyed = 0;

class PointerTest : public testing::Test {
protected:
    // The counters are static and outlive each test, so they are cleared before every one that
    // uses the fixture.
    void SetUp() override
    {
        Payload::destroyed = 0;
        DerivedPayload::derivedDestroyed = 0;
        PlainDerived::destroyed = 0;
    }
};

} // namespace

TEST_F(PointerTest, CopiesShareOneObjectThatDiesWithTheLastStrongReference)
{
    zadWeakPtr<Payload> weak;
    {
        zadSharedPtr<Payload> a(new Payload(5));
        EXPECT_EQ(a.StrongCount(), 1);
        // The strong references together hold one weak reference on the control block, so the
        // count is 1 before any weak pointer exists. It becomes 2 once weak is assigned, although
        // two strong pointers share the object by then.
        EXPECT_EQ(a.WeakCount(), 1);
        zadSharedPtr<Payload> b(a);
        EXPECT_EQ(a.StrongCount(), 2);
        EXPECT_EQ(b->value, 5);
        weak = a;
        EXPECT_EQ(a.WeakCount(), 2);
        // Only empties a; b still holds the object, so nothing is destroyed.
        a.Reset();
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(Payload::destroyed, 0);
        zadSharedPtr<Payload> locked = weak.Lock();
        ASSERT_TRUE(locked.IsValid());
        EXPECT_EQ(locked->value, 5);
        // The two are b and locked, as a has already let go.
        EXPECT_EQ(b.StrongCount(), 2);
    }
    EXPECT_EQ(Payload::destroyed, 1);
    // The weak pointer keeps the control block alive (the sanitizers check it is freed once,
    // when the weak pointer goes).
    EXPECT_TRUE(weak.Expired());
    EXPECT_FALSE(weak.Lock().IsValid());
}

TEST_F(PointerTest, AssigningTheHeldValueChangesNoCount)
{
    zadSharedPtr<Payload> a(new Payload(1));
    zadSharedPtr<Payload> b(a);
    zadSharedPtr<Payload>& alias = a;
    a = alias;
    EXPECT_EQ(a.StrongCount(), 2);
    // Two different pointers to one object: the assignment must neither add a reference nor drop
    // one for good.
    a = b;
    EXPECT_EQ(a.StrongCount(), 2);
    zadWeakPtr<Payload> w(a);
    zadWeakPtr<Payload>& walias = w;
    w = walias;
    w = a;
    // One for the strong references together and one for w.
    EXPECT_EQ(a.WeakCount(), 2);
    EXPECT_EQ(Payload::destroyed, 0);
}

namespace {
zadSharedPtr<Payload>* g_holder = nullptr;
int g_valueHeldAtDestruction = -1;
// Records, from inside its own destructor, what the watched holder contains at that moment. The
// result is -1 if the holder is empty, and Get() is called only after IsValid() because it asserts
// on an empty pointer.
struct Watcher : Payload {
    using Payload::Payload;
    ~Watcher() override { g_valueHeldAtDestruction = g_holder->IsValid() ? g_holder->Get()->value : -1; }
};
} // namespace

TEST_F(PointerTest, CopyAssignmentDestroysTheOldObjectAfterTheNewOneIsInPlace)
{
    zadSharedPtr<Payload> holder(new Watcher(1));
    zadSharedPtr<Payload> other(new Payload(2));
    // Has to be set before the assignment, since the Watcher reads it while being destroyed.
    g_holder = &holder;
    holder = other;
    // The holder already contains Payload(2) when the Watcher with value 1 dies. Releasing the old
    // object first would have recorded 1 or -1, and a destructor that reaches back into its holder
    // would meet a dying object.
    EXPECT_EQ(g_valueHeldAtDestruction, 2);
    EXPECT_EQ(Payload::destroyed, 1);
    EXPECT_EQ(other.StrongCount(), 2);
    // The holder is about to leave scope, so the global must not keep its address.
    g_holder = nullptr;
}

TEST_F(PointerTest, MoveAssignmentTakesTheObjectAndReleasesTheOldOne)
{
    zadSharedPtr<Payload> a(new Payload(1));
    a = zadSharedPtr<Payload>(new Payload(2));
    EXPECT_EQ(Payload::destroyed, 1);
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(a.StrongCount(), 1) << "the temporary's reference went with it";

    zadSharedPtr<Payload> b(new Payload(3));
    a = std::move(b);
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(a->value, 3);
    EXPECT_EQ(Payload::destroyed, 2);
    // The moved-from pointer owns nothing, so resetting it must not take a reference away from a.
    b.Reset();
    EXPECT_EQ(a.StrongCount(), 1);

    zadSharedPtr<Payload> c(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(c.StrongCount(), 1);
}

TEST_F(PointerTest, WeakMoveAssignmentKeepsTheSourcesControlReferenceUntilItGoes)
{
    zadSharedPtr<Payload> a(new Payload(1));
    zadWeakPtr<Payload> target;
    {
        zadWeakPtr<Payload> source(a);
        target = std::move(source);
        // The three are the strong references' share, target and source. Unlike a shared pointer's
        // move, this one leaves the source holding its reference, which goes only when source
        // leaves scope.
        EXPECT_EQ(a.WeakCount(), 3);
    }
    EXPECT_EQ(a.WeakCount(), 2);
    EXPECT_EQ(target.Lock()->value, 1);
}

TEST_F(PointerTest, ObjectsAreDestroyedAsTheTypeTheyWereCreatedAs)
{
    {
        zadSharedPtr<Payload> base(new DerivedPayload());
        zadSharedPtr<DerivedPayload> derived(new DerivedPayload());
        // Shares the object of derived through its base type; no new object is made.
        zadSharedPtr<Payload> converted(derived);
        EXPECT_EQ(converted.StrongCount(), 2);
        zadSharedPtr<PlainBase> plain(new PlainDerived());
        // Byte buffers come from new[] and go back to it.
        zadSharedPtr<uint8> bytes(new uint8[100]);
        // Writes the whole buffer, so a block smaller than 100 bytes would show under a sanitizer.
        std::memset(bytes.Get(), 7, 100);
        zadSharedPtr<Payload> empty(static_cast<Payload*>(nullptr));
        EXPECT_FALSE(empty.IsValid());
        // A null pointer gives an empty shared pointer with a count of 0, not a counted null.
        EXPECT_EQ(empty.StrongCount(), 0);
    }
    // The two are the objects behind base and derived; converted only added a reference to the
    // second.
    EXPECT_EQ(DerivedPayload::derivedDestroyed, 2);
    EXPECT_EQ(Payload::destroyed, 2);
    EXPECT_EQ(PlainDerived::destroyed, 1);
}

// Eight threads copy, release and lock one object at a time; the object dies exactly once and a
// weak lock never hands out a dead object.
TEST_F(PointerTest, SharedAndWeakPointersAcrossEightThreads)
{
    constexpr int kRounds = 300;
    // Every thread must pass the barrier the same number of times per round, three, or the others
    // would wait forever.
    std::barrier sync(kThreads);
    std::vector<zadSharedPtr<Payload>> slots(kThreads);
    zadWeakPtr<Payload> weak;
    std::atomic<int> revived{0};
    std::atomic<int> lockedAlive{0};

    auto worker = [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            // Thread 0 alone fills the slots and the weak pointer while the others wait at the
            // barrier, so these plain assignments do not race. When fresh goes out of scope, the
            // slots hold the only eight strong references.
            if (id == 0) {
                zadSharedPtr<Payload> fresh(new Payload(round));
                for (auto& slot : slots) {
                    slot = fresh;
                }
                weak = fresh;
            }
            sync.arrive_and_wait();
            // Each thread touches only its own slot, and after the reset its reference lives in
            // mine alone.
            zadSharedPtr<Payload> mine = slots[id];
            slots[id].Reset();
            for (int k = 0; k < 40; ++k) {
                zadSharedPtr<Payload> copy(mine);
                zadSharedPtr<Payload> locked = weak.Lock();
                if (locked.IsValid()) {
                    // A successful lock must keep the object alive, so a cleared flag here means
                    // that a dying object was handed out.
                    if (!locked->alive) {
                        ++revived;
                    }
                    ++lockedAlive;
                }
                // Thread 0 lets go at k = 10 and thread 7 at k = 17, which spreads the releases so
                // that the last ones fall among other threads' copies and locks. After its own
                // release a thread copies an empty pointer.
                if (k == 10 + id) {
                    mine.Reset();
                }
            }
            mine.Reset();
            // Keeps locking while slower threads may still hold the object. An empty result is
            // fine here; a dead object is not.
            for (int k = 0; k < 20; ++k) {
                zadSharedPtr<Payload> locked = weak.Lock();
                if (locked.IsValid() && !locked->alive) {
                    ++revived;
                }
            }
            sync.arrive_and_wait();
            if (id == 0) {
                // Past the second barrier every thread's local pointers are gone, so the object
                // must be dead and exactly one has died per round: after round 0 the total is 1.
                EXPECT_FALSE(weak.Lock().IsValid());
                EXPECT_EQ(Payload::destroyed, round + 1);
            }
            sync.arrive_and_wait();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, i);
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(revived, 0);
    // Makes sure that the check on alive was really exercised. Each thread locks successfully at
    // least 11 times a round, at k = 0 to 10, while it still holds mine.
    EXPECT_GT(lockedAlive, 0);
    EXPECT_EQ(Payload::destroyed, kRounds);
}

namespace {
// The count lives in the object itself, in the base class, so there is no separate control block
// and a raw pointer can be assigned again without starting a second count.
struct Counted : zadRefCountObject {
    static std::atomic<int> destroyed;
    ~Counted() override { ++destroyed; }
};
std::atomic<int> Counted::destroyed{0};
} // namespace

TEST(RefCountPtrTest, CountsReferencesAndDeletesWithTheLast)
{
    Counted::destroyed = 0;
    Counted* object = new Counted();
    zadRefCountPtr<Counted> a;
    a.Assign(object);
    // A new object starts unreferenced and the first Assign brings it to 1.
    EXPECT_EQ(object->m_refCount, 1);
    a.Assign(object);
    EXPECT_EQ(object->m_refCount, 1) << "assigning the held object changes nothing";
    zadRefCountPtr<Counted> b;
    b.AssignPtr(a);
    zadRefCountPtr<Counted> c(b);
    EXPECT_EQ(object->m_refCount, 3);
    EXPECT_EQ(c.RefType(), object);
    a.Reset();
    b.Reset();
    EXPECT_EQ(Counted::destroyed, 0);
    // c holds the last reference to the first object, so replacing it deletes that object at once.
    c.Assign(new Counted());
    EXPECT_EQ(Counted::destroyed, 1);
    c.Reset();
    EXPECT_EQ(Counted::destroyed, 2);
    EXPECT_EQ(c.RefType(), nullptr);
}

TEST(RefCountPtrTest, CountsAcrossEightThreads)
{
    Counted::destroyed = 0;
    zadRefCountPtr<Counted> root(new Counted());
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&root] {
            for (int k = 0; k < 20000; ++k) {
                zadRefCountPtr<Counted> local(root);
                zadRefCountPtr<Counted> other;
                // The reference passes from local to other, and other drops it at the end of the
                // pass. With root's own reference the count moves between 1 and 1 + 8 * 2 = 17 and
                // never reaches 0.
                other.AssignPtr(local);
                local.Reset();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Only root is left. A lost update would leave another number here or delete the object early.
    EXPECT_EQ(root.RefType()->m_refCount, 1);
    root.Reset();
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(RefCountPtrDeathTest, DestroyingAReferencedObjectFailsItsAssertion)
{
    // The count is set by hand, so the delete meets an object that still claims a reference. The
    // child process ends in the assertion, so the other tests are unaffected.
    EXPECT_EXIT(
        {
            Counted* object = new Counted();
            object->m_refCount = 1;
            delete object;
        },
        testing::ExitedWithCode(3), "Condition: m_refCount == 0\n");
}

TEST(PointerDeathTest, AnEmptySharedPointerAssertsOnAccess)
{
    // Get() on an empty pointer asserts instead of returning null, so callers have to ask
    // IsValid() first.
    EXPECT_EXIT(
        {
            zadSharedPtr<Payload> empty;
            (void)empty.Get();
        },
        testing::ExitedWithCode(3), "Condition: IsValid\\(\\)\n");
}

TEST_F(PointerTest, UniquePointersDeleteObjectsAndFreeRawBuffers)
{
    {
        zadUniquePtr<Payload> object(new DerivedPayload());
        // This buffer and the next come from malloc, so they have to be released with free and not
        // with delete.
        zadUniquePtr<char> buffer(static_cast<char*>(std::malloc(64)));
        zadUniquePtr<void> raw(std::malloc(16));
        zadUniquePtr<Payload> moved(std::move(object));
        EXPECT_EQ(object.Get(), nullptr);
        EXPECT_NE(moved.Get(), nullptr);
    }
    // The move left object empty, so only moved deletes the payload, and it does so once.
    EXPECT_EQ(DerivedPayload::derivedDestroyed, 1);
    zadUniquePtr<Payload> a(new Payload(1));
    a.Reset(new Payload(2));
    // One is the DerivedPayload from the block above and the other is Payload(1), which Reset
    // deleted on taking the new object.
    EXPECT_EQ(Payload::destroyed, 2);
    // Release hands the object to the caller without deleting it, hence the explicit delete below.
    Payload* released = a.Release();
    EXPECT_EQ(a.Get(), nullptr);
    delete released;
}

TEST(AtomicIntTest, StartsAtZeroAndCountsAcrossEightThreads)
{
    zadAtomicInt counter;
    EXPECT_EQ(counter.Get(), 0);
    // Increment and Decrement return the value after the change, and the counter may go below
    // zero.
    EXPECT_EQ(counter.Increment(), 1);
    EXPECT_EQ(counter.Decrement(), 0);
    EXPECT_EQ(counter.Decrement(), -1);
    counter.Set(41);
    EXPECT_EQ(counter.Get(), 41);
    counter.Set(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&counter, i] {
            for (int k = 0; k < 50000; ++k) {
                // Odd threads add 1 per pass; even ones add 1 + 1 - 1 = 1 by a longer path that
                // mixes in decrements. Either way each thread adds 50000, so eight of them give
                // 400000.
                if (i % 2) {
                    counter.Increment();
                } else {
                    counter.Increment();
                    counter.Increment();
                    counter.Decrement();
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter.Get(), kThreads * 50000);
}
