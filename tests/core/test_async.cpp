// ctest-labels: threads
#include "core/async.h"
#include "framework/kstring.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Forwards to the real thread service, and lets a test hold back CreateThread's return (so
// the new thread finishes before its record is handed over), fail it, and see the claims.
class AsyncThreadsFake : public zadPlatformThread {
public:
    explicit AsyncThreadsFake(zadPlatformThread* real) : m_pReal(real) {}

    void SetMainThread() override { m_pReal->SetMainThread(); }
    bool IsInMainThread() override { return m_pReal->IsInMainThread(); }
    bool IsCurrentThread(localThread_s* thread) override { return m_pReal->IsCurrentThread(thread); }
    // Each call is counted before the failure check, so an attempt that yields no thread still
    // shows in m_nCreated. On the normal path the real service gets a Started envelope and
    // Trampoline instead of the caller's data and function.
    localThread_s* CreateThread(const char* name, void* data, threadFunction_t function) override
    {
        m_nCreated++;
        if (m_bFailCreate) {
            return nullptr;
        }
        // The thread runs through Trampoline, which counts it out once the task is done.
        localThread_s* record = m_pReal->CreateThread(name, new Started{this, data, function}, &Trampoline);
        // With a hold set, the caller gets its record only after the flag turns true, which
        // reverses the usual order: the task ends first and the record arrives later.
        if (m_pHoldUntil) {
            while (!m_pHoldUntil->load()) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            // Let the thread run on into its wait for the record.
            std::this_thread::sleep_for(milliseconds(20));
        }
        return record;
    }
    const char* GetThreadName(localThread_s* thread) override { return m_pReal->GetThreadName(thread); }
    void WaitThread(localThread_s* thread, int* result) override { m_pReal->WaitThread(thread, result); }
    // The order of the two counters matters. Tests spin until m_nClaimCalls is non-zero and then
    // read m_nClaimed, so the result must already be counted when the call count rises.
    bool DetachThread(localThread_s* thread) override
    {
        const bool claimed = m_pReal->DetachThread(thread);
        m_nClaimed += claimed ? 1 : 0;
        m_nClaimCalls++;
        return claimed;
    }
    zadMutexHandle CreateMutex() override { return m_pReal->CreateMutex(); }
    int LockMutex(zadMutexHandle mutex, bool tryOnly) override { return m_pReal->LockMutex(mutex, tryOnly); }
    int UnlockMutex(zadMutexHandle mutex) override { return m_pReal->UnlockMutex(mutex); }
    void DestroyMutex(zadMutexHandle mutex) override { m_pReal->DestroyMutex(mutex); }
    zadConditionHandle CreateCondition() override { return m_pReal->CreateCondition(); }
    void DestroyCondition(zadConditionHandle condition) override { m_pReal->DestroyCondition(condition); }
    int SignalCondition(zadConditionHandle condition) override { return m_pReal->SignalCondition(condition); }
    int BroadcastCondition(zadConditionHandle condition) override { return m_pReal->BroadcastCondition(condition); }
    int WaitCondition(zadConditionHandle condition, zadMutexHandle mutex, int timeoutMs, bool forever) override
    {
        return m_pReal->WaitCondition(condition, mutex, timeoutMs, forever);
    }

    // Carries the caller's own function and data through the single void pointer that a thread
    // start accepts. It is allocated in CreateThread, and Trampoline deletes it on the new thread.
    struct Started {
        AsyncThreadsFake* fake;
        void* data;
        threadFunction_t function;
    };
    static int Trampoline(void* data)
    {
        Started* started = static_cast<Started*>(data);
        const int result = started->function(started->data);
        // Counted after the task function has returned. TearDown compares this with m_nCreated, so
        // raising it earlier would let the next test swap the service under a running task.
        started->fake->m_nFinished++;
        delete started;
        return result;
    }

    zadPlatformThread* m_pReal;
    // Borrowed from the running test, usually a local flag there. Null means that CreateThread
    // returns without delay.
    std::atomic<bool>* m_pHoldUntil = nullptr;
    bool m_bFailCreate = false;
    // The counters are atomic because task threads raise some of them while the test thread polls.
    std::atomic<int> m_nCreated{0};
    std::atomic<int> m_nClaimed{0};
    std::atomic<int> m_nClaimCalls{0};
    std::atomic<int> m_nFinished{0};
};

class AsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static fake below is built with the service found by the first test and keeps it for
        // the whole process. That holds for later tests because TearDown puts the same service
        // back.
        m_pPrevious = zadPlatform::cThread;
        // One fake for the process: a claimed thread may still return through its frames
        // after its test.
        static AsyncThreadsFake sAsyncFake(m_pPrevious);
        m_pFake = &sAsyncFake;
        // The fake outlives each test, so its switches and counts must be cleared here. A stale
        // m_nCreated would make TearDown wait for threads of an earlier test.
        m_pFake->m_pHoldUntil = nullptr;
        m_pFake->m_bFailCreate = false;
        m_pFake->m_nCreated = 0;
        m_pFake->m_nClaimed = 0;
        m_pFake->m_nClaimCalls = 0;
        m_pFake->m_nFinished = 0;
        zadPlatform::cThread = m_pFake;
    }
    // A refused creation raises m_nCreated but never m_nFinished, so with m_bFailCreate set the
    // wait is skipped; otherwise it would loop for ever.
    void TearDown() override
    {
        // Every started task thread has finished its task (and so its last use of the service).
        while (!m_pFake->m_bFailCreate && m_pFake->m_nFinished.load() < m_pFake->m_nCreated.load()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        zadPlatform::cThread = m_pPrevious;
    }

    zadPlatformThread* m_pPrevious = nullptr;
    AsyncThreadsFake* m_pFake = nullptr;
};

std::string AsyncThreadName()
{
    // Sixteen bytes is the Linux limit for a thread name with its terminator. The expected
    // "async_anonymous" has 15 characters and just fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

} // namespace

TEST_F(AsyncTest, ValueSetBeforeGetIsReturnedAtOnceAndAgain)
{
    zadPromise<int> promise;
    zadFuture<int> future = promise.GetFuture();
    EXPECT_FALSE(future.IsReady());
    promise.SetValue(42);
    EXPECT_TRUE(future.IsReady());
    EXPECT_TRUE(promise.IsComplete());
    EXPECT_EQ(future.Get(), 42);
    EXPECT_EQ(future.Get(), 42);
    // The value was set without anybody waiting: no waiter was ever counted.
    EXPECT_EQ(future.m_pState->m_signal.m_nWaiting, 0);
}

TEST_F(AsyncTest, MovingAFutureReleasesTheTargetsStateAndEmptiesTheSource)
{
    zadPromise<int> first;
    zadPromise<int> second;
    zadFuture<int> a = first.GetFuture();
    zadFuture<int> b = second.GetFuture();
    // The promise and its future hold one reference each. The move assignment below drops the
    // future's share of the first state, which leaves 1.
    EXPECT_EQ(first.m_pState.StrongCount(), 2);
    a = std::move(b);
    EXPECT_EQ(first.m_pState.StrongCount(), 1);
    EXPECT_FALSE(b.IsValid());
    second.SetValue(7);
    // The first promise is completed too, although nobody reads it, because destroying an
    // incomplete promise is an assertion. Its 0 differs from 7, so the result shows which state
    // the moved future reads.
    first.SetValue(0);
    EXPECT_EQ(a.Get(), 7);
}

TEST_F(AsyncTest, EveryWaiterWakes)
{
    constexpr int kWaiters = 8;
    zadPromise<int> promise;
    zadFuture<int> future = promise.GetFuture();
    // Waiters share the state itself through copies of this pointer, so the threads need no future
    // of their own.
    zadSharedPtr<zadFutureState<int>> state = future.m_pState;
    std::atomic<int> sum{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; i++) {
        waiters.emplace_back([state, &sum] { sum += *state->Wait(); });
    }
    // Let them block in the signal before the value comes.
    for (;;) {
        // The waiter count is read under the signal's own mutex. Leaving the loop also ends the
        // scope of the lock, so the value is set without it being held.
        zadScopedLock lock(state->m_signal.m_pMutex);
        if (state->m_signal.m_nWaiting == kWaiters) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    promise.SetValue(5);
    for (std::thread& t : waiters) {
        t.join();
    }
    EXPECT_EQ(sum.load(), 5 * kWaiters);
}

TEST_F(AsyncTest, RunsTheCallableOnItsOwnNamedThreadThatClaimsItself)
{
    std::thread::id caller = std::this_thread::get_id();
    zadStr name("movies/intro.ogv");
    // The callable captures copies, since it runs on another thread. It folds its checks into one
    // bool because that is what travels back through the future.
    zadFuture<bool> result = zadAsync([name, caller] {
        return AsyncThreadName() == "async_anonymous" && std::this_thread::get_id() != caller &&
               std::string(name.c_str()) == "movies/intro.ogv";
    });
    EXPECT_TRUE(result.Get());
    EXPECT_TRUE(result.Get());
    // Get can return before the thread has reached its claim, as the value is delivered first. The
    // test therefore waits for the claim call before it looks at the count.
    while (m_pFake->m_nClaimCalls.load() == 0) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(m_pFake->m_nClaimed.load(), 1);
}

TEST_F(AsyncTest, ATaskEndingBeforeItsRecordIsStoredWaitsThenClaimsIt)
{
    std::atomic<bool> done{false};
    // From here CreateThread is held back until the callable sets the flag. The flag is a local,
    // but the hold is over once zadAsync returns.
    m_pFake->m_pHoldUntil = &done;
    zadFuture<int> result = zadAsync([&done] {
        done = true;
        return 3;
    });
    // CreateThread returned only after the callable had ended: the thread was waiting for its
    // record, and only now can claim it.
    EXPECT_EQ(result.Get(), 3);
    while (m_pFake->m_nClaimCalls.load() == 0) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(m_pFake->m_nClaimed.load(), 1);
}

TEST_F(AsyncTest, NoThreadGivesTheFallbackResultAtOnce)
{
    m_pFake->m_bFailCreate = true;
    bool ran = false;
    // The callable would return false through the comma operator, while the fallback is true.
    // Getting true and an untouched ran proves that the callable was not used.
    zadFuture<bool> result = zadAsync([&ran] { return ran = true, false; }, true);
    ASSERT_TRUE(result.IsReady());
    EXPECT_TRUE(result.Get());
    EXPECT_FALSE(ran);
    EXPECT_EQ(m_pFake->m_nCreated.load(), 1);
}

TEST_F(AsyncTest, ManyTasksAllDeliver)
{
    std::vector<zadFuture<int>> futures;
    for (int i = 0; i < 16; i++) {
        // The index is captured by value, so each task squares its own number even when it starts
        // after the loop has moved on.
        futures.push_back(zadAsync([i] { return i * i; }));
    }
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(futures[i].Get(), i * i);
    }
}

TEST(AsyncDeathTest, MisuseIsAnAssertion)
{
    // The threadsafe style runs the death test in a freshly executed process, not in a bare fork,
    // which matters where other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            zadPromise<int> promise;
            zadFuture<int> a = promise.GetFuture();
            zadFuture<int> b = promise.GetFuture();
        },
        "Condition: !m_bFutureRetrieved");
    EXPECT_DEATH(
        {
            zadPromise<int> promise;
            promise.SetValue(1);
            promise.SetValue(2);
        },
        "Condition: !IsComplete\\(\\)");
    // The promise is destroyed at the end of the block without a value, and that alone trips the
    // assertion.
    EXPECT_DEATH({ zadPromise<int> promise; }, "Condition: m_pState->IsComplete\\(\\)");
    EXPECT_DEATH(
        {
            zadFuture<int> empty;
            empty.Get();
        },
        "Condition: m_pState.IsValid\\(\\)");
}

namespace {

// An assertion handler that returns (the user chose to continue): the empty future's Get goes on
// past its assertion without touching a state it does not have.
int sAsyncContinuedAssertions = 0;
void AsyncContinueAfterAssertion(const char*, const char*, int32)
{
    ++sAsyncContinuedAssertions;
}

} // namespace

TEST(AsyncAssertionTest, AnEmptyFutureGivesAValueInitialisedResultWhenTheRunGoesOn)
{
    sAsyncContinuedAssertions = 0;
    // The handler is put back before the expectations run, so it covers just the two Get calls.
    // Each of them asserts once, which gives the count of 2 below.
    const zadAssertHandler previous = Assert_SetHandler(AsyncContinueAfterAssertion);
    zadFuture<int> empty;
    const int value = empty.Get();
    zadFuture<zadStr> emptyText;
    const zadStr text = emptyText.Get();
    Assert_SetHandler(previous);
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(sAsyncContinuedAssertions, 2);
}
