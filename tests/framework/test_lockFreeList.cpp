// ctest-process: shared
// The record pool over the lock-free queue, and the intrusive list it keeps records in.
#include "framework/linkList.h"
#include "framework/lockFreeList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// The type has no constructor or initialisers, so any zero read from a new record was put there by
// the pool.
struct PlainRecord {
    int values[16];
};

// Counts the objects constructed and not yet destroyed in live. The heap-backed payload has four
// elements only after a real construction, and an owner of 0 means that no thread holds the
// record.
struct Tracked {
    static std::atomic<int> live;
    std::atomic<int> owner{0};
    std::vector<int> payload = std::vector<int>(4, 9);
    Tracked() { ++live; }
    ~Tracked() { --live; }
};
std::atomic<int> Tracked::live{0};

// The node is embedded in the record, and its Owner() leads back from the list to the record.
struct Light {
    int index;
    zadLinkList<Light> node;
};

// Collects the indices in list order. The list is a ring through the head, so the walk ends on
// reaching the head's own address again; the head has no record behind it and is never read
// through Owner().
std::vector<int> Walk(zadLinkList<Light>& head)
{
    std::vector<int> out;
    for (zadLinkList<Light>* n = head.Next(); n != &head; n = n->Next()) {
        out.push_back(n->Owner()->index);
    }
    return out;
}

} // namespace

TEST(LockFreeListTest, FreedRecordsAreReusedAndPlainRecordsComeBackZeroed)
{
    zadLockFreeList<PlainRecord> pool;
    PlainRecord* a = pool.Alloc();
    EXPECT_EQ(pool.UsedCount(), 1);
    EXPECT_EQ(pool.FreeCount(), 0);
    for (int& v : a->values) {
        EXPECT_EQ(v, 0);
        // Dirties the record so that the zeros read after the second Alloc prove that it was
        // cleared on reuse, not merely left untouched.
        v = 0x5A5A;
    }
    pool.Free(a);
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.FreeCount(), 1);
    PlainRecord* b = pool.Alloc();
    EXPECT_EQ(b, a) << "the free record is reused";
    EXPECT_EQ(pool.FreeCount(), 0);
    for (int v : b->values) {
        EXPECT_EQ(v, 0);
    }
    // The one free record is in use again as b, so this call has to produce a different one.
    PlainRecord* c = pool.Alloc();
    EXPECT_NE(c, b);
    // Both records go back before the scope ends, because the pool's destructor asserts that
    // nothing is in use.
    pool.Free(b);
    pool.Free(c);
    EXPECT_EQ(pool.FreeCount(), 2);
}

TEST(LockFreeListTest, RecordsAreConstructedOnAllocAndDestroyedOnFree)
{
    // The counter is static and shared with the eight-thread test, so each of them starts it from
    // zero.
    Tracked::live = 0;
    {
        zadLockFreeList<Tracked> pool;
        Tracked* a = pool.Alloc();
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(a->payload.size(), 4u);
        pool.Free(a);
        // Free runs the destructor at once, while the pool itself still exists and keeps the
        // memory for reuse.
        EXPECT_EQ(Tracked::live, 0);
        a = pool.Alloc();
        EXPECT_EQ(a->payload.size(), 4u);
        pool.Free(a);
    }
    // A freed record is already destroyed, so the pool's destructor may release only its memory.
    // Destroying it a second time would leave -1 here.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(LockFreeListTest, TheInUseListFollowsAllocAndFree)
{
    // The second template argument names the member node through which the pool links its records
    // in use.
    zadLockFreeList<Light, &Light::node> pool;
    std::vector<Light*> lights;
    for (int i = 0; i < 5; ++i) {
        lights.push_back(pool.Alloc());
        // Light gives index no initial value, so this zero comes from the pool.
        EXPECT_EQ(lights.back()->index, 0);
        lights.back()->index = i;
    }
    EXPECT_EQ(Walk(pool.InUse()), (std::vector<int>{0, 1, 2, 3, 4}));
    // Takes one record from the middle and one from the front; the others keep their order.
    pool.Free(lights[2]);
    pool.Free(lights[0]);
    EXPECT_EQ(Walk(pool.InUse()), (std::vector<int>{1, 3, 4}));
    Light* again = pool.Alloc();
    again->index = 7;
    // A new allocation joins at the tail, whichever memory it received, and does not return to an
    // earlier place in the list.
    EXPECT_EQ(Walk(pool.InUse()), (std::vector<int>{1, 3, 4, 7}));
    // Takes back the four records still in use and drops the free ones too, so both counts reach
    // 0. The pointers in lights and again must not be used after this.
    pool.ReleaseAllAndDestroy();
    EXPECT_TRUE(pool.InUse().IsEmpty());
    EXPECT_EQ(pool.UsedCount(), 0);
    EXPECT_EQ(pool.FreeCount(), 0);
    // The pool stays usable, and its destructor runs once more at the end of the scope.
    Light* later = pool.Alloc();
    pool.Free(later);
}

// Eight threads take and return records, handing some to each other so that records go back
// through other threads' producers. No record is ever held by two threads at once.
TEST(LockFreeListTest, EightThreadsShareOnePool)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    Tracked::live = 0;
    std::atomic<int> duplicates{0};
    {
        zadLockFreeList<Tracked> pool;
        std::mutex exchangeLock;
        std::vector<Tracked*> exchange;
        std::vector<std::thread> threads;
        // Ids start at 1 because 0 in owner stands for no holder.
        for (int id = 1; id <= kThreads; ++id) {
            // The id is captured by value since the loop goes on changing it. The rest is shared
            // by reference, which holds because the threads are joined before those objects leave
            // scope.
            threads.emplace_back([&, id] {
                std::mt19937 rng(id);
                std::vector<Tracked*> held;
                for (int round = 0; round < kRounds; ++round) {
                    // A thread holds at most eight records. With eight held it must give one up,
                    // and with none held a failed draw does nothing.
                    if (held.size() < 8 && rng() % 2) {
                        Tracked* r = pool.Alloc();
                        // A freshly constructed record has owner 0. Any other old value means that
                        // another thread was given the same record.
                        if (r->owner.exchange(id) != 0) {
                            ++duplicates;
                        }
                        held.push_back(r);
                    } else if (!held.empty()) {
                        Tracked* r = held.back();
                        held.pop_back();
                        if (r->owner.load() != id) {
                            ++duplicates;
                        }
                        if (rng() % 3 == 0) {
                            // The owner is cleared before the record is published. Once the lock
                            // is released another thread may free it, so it is not touched again
                            // here.
                            r->owner = 0;
                            std::lock_guard<std::mutex> lock(exchangeLock);
                            exchange.push_back(r);
                        } else {
                            pool.Free(r);
                        }
                    }
                    if (rng() % 4 == 0) {
                        Tracked* other = nullptr;
                        {
                            std::lock_guard<std::mutex> lock(exchangeLock);
                            if (!exchange.empty()) {
                                other = exchange.back();
                                exchange.pop_back();
                            }
                        }
                        if (other) {
                            // The record was popped under the lock but is freed outside it, so
                            // calls to Free can overlap instead of being serialised by the mutex.
                            pool.Free(other);
                        }
                    }
                }
                for (Tracked* r : held) {
                    pool.Free(r);
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        // All threads have been joined, so the leftovers can be read without the lock.
        for (Tracked* r : exchange) {
            pool.Free(r);
        }
        EXPECT_EQ(pool.UsedCount(), 0);
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_GT(pool.FreeCount(), 0);
        // The limit is 8 * 4000 / 4 = 8000 records. A little under half of the 32000 rounds
        // allocate, so a pool that never reused a record would end well above it.
        EXPECT_LE(pool.FreeCount(), kThreads * kRounds / 4) << "records are reused";
    }
    EXPECT_EQ(duplicates, 0);
}

TEST(LockFreeListDeathTest, DestroyingAPoolWithARecordInUseFailsItsAssertion)
{
    // The block runs in a child process, where the pool is destroyed with its record still out.
    // The parentheses are escaped because the expected text is a regular expression.
    EXPECT_EXIT(
        {
            zadLockFreeList<PlainRecord> pool;
            pool.Alloc();
        },
        testing::ExitedWithCode(3), "Condition: m_nUsed.Get\\(\\) == 0\n");
}

TEST(LinkListTest, AddAppendsAtTheTailAndRemoveRelinksTheNeighbours)
{
    zadLinkList<Light> head;
    EXPECT_TRUE(head.IsEmpty());
    EXPECT_EQ(head.Owner(), nullptr);
    Light lights[4];
    for (int i = 0; i < 4; ++i) {
        lights[i].index = i;
        lights[i].node.SetOwner(&lights[i]);
        lights[i].node.Add(head);
    }
    EXPECT_EQ(Walk(head), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(head.Prev()->Owner()->index, 3);
    lights[1].node.Remove();
    // A removed node counts as an empty list of its own.
    EXPECT_TRUE(lights[1].node.IsEmpty());
    EXPECT_EQ(Walk(head), (std::vector<int>{0, 2, 3}));
    // The node is still linked when it is added again, so Add has to unlink it first: 0, 2, 3
    // becomes 2, 3, 0.
    lights[0].node.Add(head);
    EXPECT_EQ(Walk(head), (std::vector<int>{2, 3, 0})) << "a linked node moves to the tail";
    // lights[1] was removed earlier, so this also calls Remove on a node that is in no list.
    for (Light& l : lights) {
        l.node.Remove();
    }
    EXPECT_TRUE(head.IsEmpty());
}

TEST(LinkListTest, RandomOperationsMatchAListModel)
{
    // The fixed seed makes the step number in a failure message repeatable.
    std::mt19937 rng(7);
    constexpr int kNodes = 32;
    // With two heads, Add also has to move a node straight from one list to the other.
    zadLinkList<Light> heads[2];
    Light lights[kNodes];
    std::list<int> model[2];
    for (int i = 0; i < kNodes; ++i) {
        lights[i].index = i;
        lights[i].node.SetOwner(&lights[i]);
    }
    for (int step = 0; step < 5000; ++step) {
        const int i = int(rng() % kNodes);
        const int list = int(rng() % 2);
        // A node can be in only one list, so the model drops it from both before any append;
        // removing an absent value does nothing.
        model[0].remove(i);
        model[1].remove(i);
        if (rng() % 3) {
            lights[i].node.Add(heads[list]);
            model[list].push_back(i);
        } else {
            lights[i].node.Remove();
        }
        for (int l = 0; l < 2; ++l) {
            // Stops at the first mismatch, since later steps would only build on the broken list.
            ASSERT_EQ(Walk(heads[l]), std::vector<int>(model[l].begin(), model[l].end())) << "step " << step;
        }
    }
}
