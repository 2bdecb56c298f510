// ctest-process: shared
// ctest-labels: threads
#include "core/signal.h"
#include "core/workThread.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <mutex>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads a signal's waiter count under its mutex.
int32 Waiting(zadSignal& signal)
{
    zadScopedLock lock(signal.m_pMutex);
    return signal.m_nWaiting;
}

// Blocks until `count` threads are inside the signal's wait.
void AwaitWaiters(zadSignal& signal, int32 count)
{
    while (Waiting(signal) < count) {
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// Wakes every waiter of the signal's condition variable without signalling: a spurious wake-up
// as far as the signal is concerned.
void WakeSpuriously(zadSignal& signal)
{
    zadScopedLock lock(signal.m_pMutex);
    zadPlatform::cThread->BroadcastCondition(signal.m_pCondition);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// zadSignal

TEST(Signal, StartsUnsignalledAndZeroWaitOnlyTests)
{
    for (bool manual : {false, true}) {
        zadSignal signal(manual);
        ASSERT_NE(signal.m_pMutex, nullptr);
        ASSERT_NE(signal.m_pCondition, nullptr);
        EXPECT_EQ(signal.m_nWaiting, 0);
        EXPECT_EQ(signal.m_bManualReset, manual);
        EXPECT_FALSE(signal.m_bSignalled);
        const auto start = Clock::now();
        EXPECT_FALSE(signal.Wait(0));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(signal.m_nWaiting, 0);
    }
}

TEST(Signal, SequencesWithoutWaiters)
{
    // 'S' Signal, 'C' Clear, '1' Wait(0) expecting true, '0' Wait(0) expecting false.
    struct Case {
        bool manual;
        const char* steps;
    };
    const Case cases[] = {
        {false, "S10"},                         // auto: one signal, one success
        {false, "SS10"},                        // auto: signals do not add up
        {false, "SC0"},                         // auto: cleared before anyone waited
        {false, "S1S10"},    {true, "S1111C0"}, // manual: every wait succeeds until cleared
        {true, "C0S1C0S11"}, {true, "SS11C00"},
    };
    for (const Case& c : cases) {
        zadSignal signal(c.manual);
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'S':
                signal.Signal();
                break;
            case 'C':
                signal.Clear();
                break;
            case '1':
                EXPECT_TRUE(signal.Wait(0)) << c.steps << " at " << (step - c.steps);
                break;
            case '0':
                EXPECT_FALSE(signal.Wait(0)) << c.steps << " at " << (step - c.steps);
                break;
            }
        }
    }
}

TEST(Signal, TimedWaitTimesOutNotBeforeItsTime)
{
    for (bool manual : {false, true}) {
        for (int32 timeoutMs : {1, 25, 80}) {
            zadSignal signal(manual);
            const auto start = Clock::now();
            EXPECT_FALSE(signal.Wait(timeoutMs));
            EXPECT_GE(Clock::now() - start, milliseconds(timeoutMs));
            EXPECT_EQ(signal.m_nWaiting, 0);
        }
    }
}

TEST(Signal, SpuriousWakeUpsDoNotCountAsSignal)
{
    for (bool manual : {false, true}) {
        zadSignal signal(manual);
        // A timed waiter that only ever sees spurious wake-ups times out after its full time.
        std::atomic<int> timedResult{-1};
        std::atomic<bool> timedDone{false};
        Clock::duration timedElapsed{};
        std::thread timed([&] {
            const auto start = Clock::now();
            timedResult = signal.Wait(150) ? 1 : 0;
            timedElapsed = Clock::now() - start;
            timedDone = true;
        });
        // And an unlimited waiter that must stay until a real signal.
        std::atomic<int> foreverResult{-1};
        std::thread forever([&] { foreverResult = signal.Wait(-1) ? 1 : 0; });
        // On a loaded machine the timed waiter can be done before the other one starts waiting,
        // so its end also ends this wait.
        while (Waiting(signal) < 2 && !timedDone.load()) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        while (!timedDone.load()) {
            WakeSpuriously(signal);
            std::this_thread::sleep_for(milliseconds(1));
        }
        timed.join();
        EXPECT_EQ(timedResult.load(), 0) << manual;
        EXPECT_GE(timedElapsed, milliseconds(150));
        AwaitWaiters(signal, 1);
        for (int i = 0; i < 50; ++i) {
            WakeSpuriously(signal);
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_EQ(foreverResult.load(), -1) << manual;
        signal.Signal();
        forever.join();
        EXPECT_EQ(foreverResult.load(), 1);
        EXPECT_EQ(signal.m_nWaiting, 0);
    }
}

TEST(Signal, AutoResetWakesOneWaiterPerSignal)
{
    zadSignal signal(false);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (signal.Wait(-1)) {
                ++woken;
            }
        });
    }
    AwaitWaiters(signal, 3);
    for (int expected = 1; expected <= 3; ++expected) {
        signal.Signal();
        while (woken.load() < expected) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        // Nobody else got through on the same signal (the waiters' spurious wake-ups included).
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(woken.load(), expected);
        // The signal went to a waiter and is not left over.
        zadScopedLock lock(signal.m_pMutex);
        EXPECT_FALSE(signal.m_bSignalled);
    }
    for (auto& w : waiters) {
        w.join();
    }
}

TEST(Signal, AutoResetSignalBeyondWaitersStaysForNextWait)
{
    zadSignal signal(false);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = signal.Wait(-1) ? 1 : 0; });
    AwaitWaiters(signal, 1);
    signal.Signal(); // the waiter's wake-up
    signal.Signal(); // nobody else waits: kept for the next wait
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(signal.Wait(0));
    EXPECT_FALSE(signal.Wait(0));
}

TEST(Signal, ManualResetWakesEveryWaiterEvenWhenClearedAtOnce)
{
    for (bool clearAtOnce : {false, true}) {
        zadSignal signal(true);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                if (signal.Wait(20000)) {
                    ++woken;
                }
            });
        }
        AwaitWaiters(signal, 3);
        signal.Signal();
        if (clearAtOnce) {
            signal.Clear();
        }
        for (auto& w : waiters) {
            w.join();
        }
        EXPECT_EQ(woken.load(), 3);
        EXPECT_EQ(signal.Wait(0), !clearAtOnce);
    }
}

TEST(SignalDeathTest, OperationsAssertMutex)
{
    auto withoutMutex = [](void (*op)(zadSignal&)) {
        zadSignal signal(false);
        zadPlatform::cThread->DestroyMutex(signal.m_pMutex);
        signal.m_pMutex = nullptr;
        op(signal);
    };
    EXPECT_EXIT(withoutMutex([](zadSignal& s) { s.Signal(); }), testing::ExitedWithCode(3), "Condition: m_pMutex\n");
    EXPECT_EXIT(withoutMutex([](zadSignal& s) { s.Clear(); }), testing::ExitedWithCode(3), "Condition: m_pMutex\n");
    EXPECT_EXIT(withoutMutex([](zadSignal& s) { s.Wait(0); }), testing::ExitedWithCode(3), "Condition: m_pMutex\n");
}

// ---------------------------------------------------------------------------------------------
// zadWorkThread

namespace {

// Counts its passes; with holdPasses set each pass waits at a gate until the test releases it.
class CountingWorker : public zadWorkThread {
public:
    ~CountingWorker() override { Stop(); }

    int32 Run() override
    {
        const int32 pass = ++passes;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        {
            std::lock_guard<std::mutex> lock(nameMutex);
            osName = name;
        }
        if (holdPasses.load()) {
            entered = pass;
            entered.notify_all();
            for (int32 r = released.load(); r < pass; r = released.load()) {
                released.wait(r);
            }
        }
        return pass * 10;
    }

    // Blocks until the given pass is held at the gate.
    void AwaitPass(int32 pass)
    {
        for (int32 e = entered.load(); e < pass; e = entered.load()) {
            entered.wait(e);
        }
    }
    void ReleasePass(int32 pass)
    {
        released = pass;
        released.notify_all();
    }
    std::string OsName()
    {
        std::lock_guard<std::mutex> lock(nameMutex);
        return osName;
    }

    std::atomic<int32> passes{0};
    std::atomic<bool> holdPasses{false};
    std::atomic<int32> entered{0};
    std::atomic<int32> released{0};
    std::mutex nameMutex;
    std::string osName;
};

// The flags are read under the work thread's mutex.
struct Flags {
    bool started, crashed, quit, pending;
};
Flags ReadFlags(zadWorkThread& worker)
{
    zadScopedLock lock(worker.m_pMutex);
    return {worker.m_bStarted, worker.m_bCrashed, worker.m_bQuit, worker.m_bWorkPending};
}

} // namespace

TEST(WorkThread, ConstructedThreadHasNothing)
{
    CountingWorker worker;
    EXPECT_TRUE(worker.m_name.IsEmpty());
    EXPECT_EQ(worker.m_pThread, nullptr);
    EXPECT_EQ(worker.m_pMutex, nullptr);
    EXPECT_FALSE(worker.m_bStarted);
    EXPECT_FALSE(worker.m_bCrashed);
    EXPECT_FALSE(worker.m_bQuit);
    EXPECT_FALSE(worker.m_bWorkPending);
    EXPECT_FALSE(worker.HasCrashed());
    // Nothing runs: these do nothing and do not block.
    worker.Stop();
    worker.Kick();
    EXPECT_FALSE(worker.IsIdle());
    EXPECT_EQ(worker.passes.load(), 0);
}

TEST(WorkThread, StartReturnsIdleAndRefusesSecondStart)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start("kthread_job_3"));
    // Start returns only once the thread has signalled done.
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_TRUE(worker.m_pDone->m_bSignalled);
    Flags flags = ReadFlags(worker);
    EXPECT_TRUE(flags.started);
    EXPECT_FALSE(flags.quit);
    EXPECT_FALSE(flags.pending);
    zadPlatformThread::localThread_s* thread = worker.m_pThread;
    EXPECT_FALSE(worker.Start("other"));
    EXPECT_EQ(worker.m_pThread, thread);
    EXPECT_STREQ(zadPlatform::cThread->GetThreadName(worker.m_pThread), "kthread_job_3");
    EXPECT_EQ(worker.passes.load(), 0);
}

TEST(WorkThread, EachKickRunsOnePass)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start("game_thread"));
    for (int32 i = 1; i <= 20; ++i) {
        worker.Kick();
        EXPECT_TRUE(worker.WaitForDone());
        EXPECT_EQ(worker.passes.load(), i);
        EXPECT_TRUE(worker.IsIdle());
    }
    EXPECT_EQ(worker.OsName(), "game_thread");
}

TEST(WorkThread, BusyThreadIsNotIdleUntilPassEnds)
{
    CountingWorker worker;
    worker.holdPasses = true;
    ASSERT_TRUE(worker.Start("kthread_job_0"));
    worker.Kick();
    worker.AwaitPass(1);
    EXPECT_FALSE(worker.IsIdle());
    worker.ReleasePass(1);
    EXPECT_TRUE(worker.WaitForDone());
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_EQ(worker.passes.load(), 1);
}

TEST(WorkThread, StopDuringPassWaitsForItAndRunsNoFurtherPass)
{
    CountingWorker worker;
    worker.holdPasses = true;
    ASSERT_TRUE(worker.Start("kthread_job_1"));
    worker.Kick();
    worker.AwaitPass(1);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        worker.Stop();
        stopped = true;
    });
    // Stop hands over while the pass runs ...
    while (!ReadFlags(worker).quit) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    std::this_thread::sleep_for(milliseconds(50));
    // ... and cannot return before the pass ends.
    EXPECT_FALSE(stopped.load());
    worker.ReleasePass(1);
    stopper.join();

    EXPECT_EQ(worker.passes.load(), 1);
    Flags flags = ReadFlags(worker);
    EXPECT_FALSE(flags.started);
    EXPECT_TRUE(flags.quit);
    EXPECT_FALSE(flags.crashed);
    EXPECT_TRUE(worker.IsIdle());
    // The record stays until joined; the thread returns the last pass's result.
    ASSERT_NE(worker.m_pThread, nullptr);
    int result = 0;
    zadPlatform::cThread->WaitThread(worker.m_pThread, &result);
    worker.m_pThread = nullptr;
    EXPECT_EQ(result, 10);
}

TEST(WorkThread, StoppedThreadIgnoresStopAndKick)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start("kthread_job_2"));
    worker.Stop();
    EXPECT_FALSE(ReadFlags(worker).started);
    worker.Stop();
    worker.Kick();
    // Nothing will run again, and waiting for done must not hang.
    EXPECT_TRUE(worker.WaitForDone());
    EXPECT_EQ(worker.passes.load(), 0);
}

TEST(WorkThread, ThreadWithoutPassReturnsZero)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start("idle_only"));
    worker.Stop();
    int result = -5;
    zadPlatform::cThread->WaitThread(worker.m_pThread, &result);
    worker.m_pThread = nullptr;
    EXPECT_EQ(result, 0);
}

TEST(WorkThread, StartAgainAfterStopJoinsOldThreadAndRuns)
{
    CountingWorker worker;
    ASSERT_TRUE(worker.Start("first_run"));
    worker.Kick();
    worker.WaitForDone();
    worker.Stop();
    ASSERT_TRUE(worker.Start("a_rather_long_second_name"));
    Flags flags = ReadFlags(worker);
    EXPECT_TRUE(flags.started);
    EXPECT_FALSE(flags.quit);
    worker.Kick();
    EXPECT_TRUE(worker.WaitForDone());
    EXPECT_EQ(worker.passes.load(), 2);
    EXPECT_EQ(worker.OsName(), "a_rather_long_s");
    EXPECT_STREQ(zadPlatform::cThread->GetThreadName(worker.m_pThread), "a_rather_long_second_name");
}

TEST(WorkThread, DestructionStopsAndJoinsRunningThread)
{
    for (int i = 0; i < 10; ++i) {
        auto* worker = new CountingWorker;
        ASSERT_TRUE(worker->Start("short_lived"));
        worker->Kick();
        delete worker; // no WaitForDone: the pass is either pending or running
    }
    // A base work thread (Run returns 0) started and destroyed without Stop.
    zadWorkThread plain;
    EXPECT_TRUE(plain.Start("plain"));
    plain.Kick();
    EXPECT_TRUE(plain.WaitForDone());
}

TEST(WorkThread, KicksWhileBusyAreTakenByOneFurtherPass)
{
    CountingWorker worker;
    worker.holdPasses = true;
    ASSERT_TRUE(worker.Start("coalesce"));
    worker.Kick();
    worker.AwaitPass(1);
    worker.Kick();
    worker.Kick();
    worker.ReleasePass(1);
    worker.AwaitPass(2);
    worker.ReleasePass(2);
    EXPECT_TRUE(worker.WaitForDone());
    EXPECT_EQ(worker.passes.load(), 2);
}
