// ctest-process: shared
#include "platform/threadGeneric.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs the thread service behind zadPlatform::cThread on live threads and checks its threads,
// recursive mutexes and condition variables by their return codes and by what a second thread can
// see. A thread test starts a function that stops at a Gate, stores the new record in a probe on
// the test's stack, opens the gate, and then waits for the thread or detaches it. What the
// function saw comes back through the probe, so the probe must outlive the thread's last touch of
// it. Mutex ownership is checked with a try lock from a helper thread, where 0 means taken and 1
// means busy. Condition tests share a fixture whose counter and flag are guarded by its mutex.
zadPlatformThread* Service()
{
    return zadPlatform::cThread;
}

// The service is usable from static initialisers: this mutex is made and locked before main.
zadMutexHandle sStaticMutex = [] {
    // The language does not fix the order of dynamic initialisers between source files, so this
    // works only if cThread can already be used when this initialiser runs.
    zadMutexHandle mutex = zadPlatform::cThread->CreateMutex();
    zadPlatform::cThread->LockMutex(mutex, false);
    zadPlatform::cThread->UnlockMutex(mutex);
    return mutex;
}();

// Runs fn on a plain helper thread and returns its result.
template <typename Fn>
auto OnOtherThread(Fn fn)
{
    // The result type must be default constructible and assignable, because the helper assigns
    // over this value. The join below makes that write visible before the value is returned.
    decltype(fn()) result{};
    std::thread helper([&] { result = fn(); });
    helper.join();
    return result;
}

// Whether a thread of this process carries the given name (as the operating system shows it).
bool ProcessHasThreadNamed(const std::string& name)
{
    // Linux lists one directory per live thread here. The name read from comm holds at most 15
    // characters, so a longer name passed to this function would never match.
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // A thread can end between the directory listing and this open. Reading the line then
        // fails and the entry counts as no match.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            found = true;
        }
    }
    closedir(dir);
    return found;
}

// A one-way gate between the test and a thread function.
struct Gate {
    std::atomic<bool> open{false};
    void Open()
    {
        // The store comes before the notification, so a thread that reaches the wait late sees
        // true and does not block. Whatever the opener wrote before this store, such as a probe's
        // self pointer, is visible to the thread once it has passed.
        open.store(true);
        open.notify_all();
    }
    void Pass()
    {
        // Nothing closes the gate again, so a thread arriving after Open() passes straight
        // through, and a test that repeats its case needs a new probe each time.
        while (!open.load()) {
            open.wait(false);
        }
    }
};

// The interface alone: every operation answers with its harmless default.
struct BareThreadService : zadPlatformThread {};

// Gives CreateThread a real function, so a null result from the bare service cannot be put down to
// a missing one.
int ReturnSeven(void*)
{
    return 7;
}

} // namespace

TEST(PlatformThreadInterface, EveryOperationHasHarmlessDefault)
{
    BareThreadService bare;
    // The three handles are just the address of the service object in other types: non-null, but
    // with no record, mutex or condition behind them. This holds only while the default operations
    // do not look through their arguments.
    auto* record = reinterpret_cast<zadPlatformThread::localThread_s*>(&bare);
    auto* mutex = reinterpret_cast<zadMutexHandle>(&bare);
    auto* condition = reinterpret_cast<zadConditionHandle>(&bare);
    bare.SetMainThread();
    EXPECT_FALSE(bare.IsInMainThread());
    EXPECT_FALSE(bare.IsCurrentThread(record));
    EXPECT_EQ(bare.CreateThread("x", nullptr, &ReturnSeven), nullptr);
    EXPECT_EQ(bare.GetThreadName(record), nullptr);
    EXPECT_EQ(bare.ReservedOperation(), nullptr);
    // Starts at a value that is easy to recognise, so finding 5 again shows that the default
    // WaitThread leaves the result alone.
    int result = 5;
    bare.WaitThread(record, &result);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(bare.DetachThread(record));
    EXPECT_EQ(bare.CreateMutex(), nullptr);
    EXPECT_EQ(bare.LockMutex(mutex, false), -1);
    EXPECT_EQ(bare.UnlockMutex(mutex), -1);
    bare.DestroyMutex(mutex);
    EXPECT_EQ(bare.CreateCondition(), nullptr);
    bare.DestroyCondition(condition);
    EXPECT_EQ(bare.SignalCondition(condition), -1);
    EXPECT_EQ(bare.BroadcastCondition(condition), -1);
    EXPECT_EQ(bare.WaitCondition(condition, mutex, 0, true), -1);
}

TEST(PlatformThreadGeneric, NullHandlesGiveErrorResults)
{
    // Real handles are needed so that each WaitCondition call below has exactly one null argument
    // and both checks are reached separately.
    zadMutexHandle mutex = Service()->CreateMutex();
    zadConditionHandle condition = Service()->CreateCondition();
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(condition, nullptr);

    EXPECT_EQ(Service()->LockMutex(nullptr, false), -1);
    EXPECT_EQ(Service()->LockMutex(nullptr, true), -1);
    EXPECT_EQ(Service()->UnlockMutex(nullptr), -1);
    EXPECT_EQ(Service()->SignalCondition(nullptr), -1);
    EXPECT_EQ(Service()->BroadcastCondition(nullptr), -1);
    // These calls ask for a wait without a deadline, so the null handle has to be refused before
    // blocking; otherwise the test would hang instead of failing.
    EXPECT_EQ(Service()->WaitCondition(nullptr, mutex, -1, true), -1);
    EXPECT_EQ(Service()->WaitCondition(condition, nullptr, -1, true), -1);
    EXPECT_EQ(Service()->GetThreadName(nullptr), nullptr);
    EXPECT_FALSE(Service()->DetachThread(nullptr));
    // These three return nothing to compare; the check is that they come back without a crash.
    Service()->WaitThread(nullptr, nullptr);
    Service()->DestroyMutex(nullptr);
    Service()->DestroyCondition(nullptr);
    EXPECT_EQ(Service()->CreateThread("no function", nullptr, nullptr), nullptr);

    Service()->DestroyCondition(condition);
    Service()->DestroyMutex(mutex);
}

TEST(PlatformThreadGeneric, StaticInitialiserCouldUseService)
{
    ASSERT_NE(sStaticMutex, nullptr);
    EXPECT_EQ(Service()->LockMutex(sStaticMutex, true), 0);
    EXPECT_EQ(Service()->UnlockMutex(sStaticMutex), 0);
}

TEST(PlatformThreadGenericDeathTest, IsCurrentThreadAssertsOnNullRecord)
{
    // EXPECT_EXIT runs the call in a child process, so the assertion's exit with code 3 does not
    // end the test program. The text is matched against what the child wrote to stderr. GoogleTest
    // runs suites whose names end in DeathTest ahead of the others, which puts this one before the
    // tests that start threads.
    EXPECT_EXIT(Service()->IsCurrentThread(nullptr), testing::ExitedWithCode(3), "Condition: thread\n");
}

// ---------------------------------------------------------------------------------------------
// Threads

namespace {

// Shared between a test and its thread. The -1 values mean "not recorded yet", which keeps them
// apart from a recorded false (0) or true (1). osName and value are plain members: value is set
// before the thread starts, and osName is read only after WaitThread has returned.
struct ThreadProbe {
    Gate gate;
    std::atomic<bool> returning{false};
    std::atomic<zadPlatformThread::localThread_s*> self{nullptr};
    std::atomic<int> isCurrent{-1};
    std::atomic<int> inMain{-1};
    std::string osName;
    int value = 0;
};

int ProbeThread(void* data)
{
    auto* probe = static_cast<ThreadProbe*>(data);
    // The record pointer exists for the test only once CreateThread has returned, while the thread
    // may already be running. Waiting here gives the test time to store it in self.
    probe->gate.Pass();
    zadPlatformThread::localThread_s* self = probe->self.load();
    // A test that does not publish self leaves it null, and this then records 0 without calling
    // IsCurrentThread, which asserts on a null record.
    probe->isCurrent = self != nullptr && zadPlatform::cThread->IsCurrentThread(self);
    probe->inMain = zadPlatform::cThread->IsInMainThread();
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    probe->osName = name;
    // The return value is copied out first because the probe may be gone as soon as returning is
    // set: a test that detached the thread has no join to keep it alive.
    const int value = probe->value;
    probe->returning = true; // the last touch of the probe
    return value;
}

} // namespace

TEST(PlatformThreadGeneric, WaitThreadBlocksUntilFunctionReturnedAndHandsOverResult)
{
    // Zero and negative values are included so that a result mistaken for an error code or cut to
    // a narrower type would show.
    for (int value : {0, 42, -1, -123456}) {
        ThreadProbe probe;
        probe.value = value;
        auto* thread = Service()->CreateThread("probe", &probe, &ProbeThread);
        ASSERT_NE(thread, nullptr);
        probe.self = thread;
        probe.gate.Open();
        // 99 is none of the values under test, so a result that was not written cannot pass by
        // chance.
        int result = 99;
        Service()->WaitThread(thread, &result);
        // The flag is set just before the function returns, so finding it true here shows that
        // WaitThread did not come back early.
        EXPECT_TRUE(probe.returning.load());
        EXPECT_EQ(result, value);
    }
}

TEST(PlatformThreadGeneric, WaitThreadWithoutResultPointer)
{
    ThreadProbe probe;
    // Opened before the thread exists, as this test has no record pointer to hand over; the
    // probe's self stays null.
    probe.gate.Open();
    auto* thread = Service()->CreateThread(nullptr, &probe, &ProbeThread);
    ASSERT_NE(thread, nullptr);
    Service()->WaitThread(thread, nullptr);
    EXPECT_TRUE(probe.returning.load());
}

TEST(PlatformThreadGeneric, ThreadKnowsItselfAndIsNotMainThread)
{
    EXPECT_TRUE(Service()->IsInMainThread());
    EXPECT_FALSE(OnOtherThread([] { return zadPlatform::cThread->IsInMainThread(); }));

    ThreadProbe probe;
    auto* thread = Service()->CreateThread("self", &probe, &ProbeThread);
    ASSERT_NE(thread, nullptr);
    probe.self = thread;
    // Asked from the main thread while the new thread is held at the gate, so the record is
    // certainly still in place. The same question asked inside the thread must give 1.
    EXPECT_FALSE(Service()->IsCurrentThread(thread));
    probe.gate.Open();
    Service()->WaitThread(thread, nullptr);
    EXPECT_EQ(probe.isCurrent.load(), 1);
    EXPECT_EQ(probe.inMain.load(), 0);
}

TEST(PlatformThreadGeneric, NamesAreKeptWholeAndHandedToSystemCutTo15Characters)
{
    struct Case {
        const char* name;
        const char* kept;
        const char* system;
    };
    const Case cases[] = {
        {"kthread_movie_audio", "kthread_movie_audio", "kthread_movie_a"},
        {"async_anonymous", "async_anonymous", "async_anonymous"},
        {"game_thread", "game_thread", "game_thread"},
        {"kthread_job_12", "kthread_job_12", "kthread_job_12"},
    };
    // The first name has 19 characters: the record keeps all of them, while the system gets the
    // first 15, "kthread_movie_a". The second has exactly 15 and must pass uncut.
    for (const Case& c : cases) {
        ThreadProbe probe;
        auto* thread = Service()->CreateThread(c.name, &probe, &ProbeThread);
        ASSERT_NE(thread, nullptr);
        // The kept name is read before WaitThread, which releases the record and with it the right
        // to use the pointer. The system's name is the other way round: it is compared after
        // WaitThread, when the thread has finished writing osName.
        EXPECT_STREQ(Service()->GetThreadName(thread), c.kept);
        probe.gate.Open();
        Service()->WaitThread(thread, nullptr);
        EXPECT_EQ(probe.osName, c.system) << c.name;
    }

    ThreadProbe unnamed;
    auto* thread = Service()->CreateThread(nullptr, &unnamed, &ProbeThread);
    ASSERT_NE(thread, nullptr);
    // A thread created without a name answers with an empty string; a null pointer is the answer
    // for a null record.
    EXPECT_STREQ(Service()->GetThreadName(thread), "");
    unnamed.gate.Open();
    Service()->WaitThread(thread, nullptr);
}

TEST(PlatformThreadGeneric, OperatingSystemNameCutsTo15Characters)
{
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, ""},
        {"", ""},
        {"abc", "abc"},
        {"123456789012345", "123456789012345"},
        {"1234567890123456", "123456789012345"},
        {"a very long thread name indeed", "a very long thr"},
    };
    for (const auto& [name, expected] : cases) {
        char out[16];
        // Filling the 16 bytes with 'x' means the terminator must come from the function itself.
        // For "1234567890123456" it has to write 15 characters and put the zero in the last byte.
        std::memset(out, 'x', sizeof(out));
        zadPlatformThreadGeneric::OperatingSystemName(name, out);
        EXPECT_STREQ(out, expected);
    }
}

TEST(PlatformThreadGeneric, DetachWhileRunningLetsRecordFreeItself)
{
    ThreadProbe probe;
    auto* thread = Service()->CreateThread("detach_running", &probe, &ProbeThread);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(Service()->DetachThread(thread));
    // Already detached: the second request is refused.
    EXPECT_FALSE(Service()->DetachThread(thread));
    probe.gate.Open();
    // The thread frees its own record (the leak checker would report it otherwise); wait for
    // the thread to be gone before the probe goes out of scope.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Both conditions are needed. A missing name alone could mean that the thread has not taken
    // its name yet, and returning alone only says that the function is about to end. The deadline
    // turns a thread that stays into a failure instead of a hang.
    while ((!probe.returning.load() || ProcessHasThreadNamed("detach_running")) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ProcessHasThreadNamed("detach_running"));
}

TEST(PlatformThreadGeneric, DetachAfterFunctionReturnedIsRefusedAndWaitReleases)
{
    ThreadProbe probe;
    probe.value = 17;
    probe.gate.Open();
    auto* thread = Service()->CreateThread("detach_late", &probe, &ProbeThread);
    ASSERT_NE(thread, nullptr);
    // Wait until the thread has ended for the operating system: its end follows the record's
    // move to the finished state.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((!probe.returning.load() || ProcessHasThreadNamed("detach_late")) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(ProcessHasThreadNamed("detach_late"));
    // The function has already returned, so the record can no longer be left to free itself. The
    // refusal tells the caller that it still owns the record and must call WaitThread, which also
    // still delivers the 17.
    EXPECT_FALSE(Service()->DetachThread(thread));
    int result = 0;
    Service()->WaitThread(thread, &result);
    EXPECT_EQ(result, 17);
}

namespace {

struct SelfWaitProbe {
    std::atomic<zadPlatformThread::localThread_s*> self{nullptr};
    Gate gate;
};

// Waits on its own record. A real wait could never end, since the thread cannot finish while it is
// waiting for itself, so the call has to return at once.
int WaitsForItself(void* data)
{
    auto* probe = static_cast<SelfWaitProbe*>(data);
    probe->gate.Pass();
    // Refused: the record must stay for the owner's WaitThread.
    zadPlatform::cThread->WaitThread(probe->self.load(), nullptr);
    return 5;
}

} // namespace

TEST(PlatformThreadGeneric, ThreadWaitingForItselfIsRefusedAndRecordStays)
{
    SelfWaitProbe probe;
    auto* thread = Service()->CreateThread("self_wait", &probe, &WaitsForItself);
    ASSERT_NE(thread, nullptr);
    probe.self = thread;
    probe.gate.Open();
    int result = 0;
    Service()->WaitThread(thread, &result);
    // Getting 5 shows both that the thread ran on after the refused call and that its record was
    // still there to carry the result.
    EXPECT_EQ(result, 5);
}

namespace {

// detached is -1 until the thread has made its attempt, then 1 if DetachThread accepted and 0 if
// it refused.
struct SelfDetachProbe : SelfWaitProbe {
    std::atomic<int> detached{-1};
};

int DetachesItself(void* data)
{
    auto* probe = static_cast<SelfDetachProbe*>(data);
    probe->gate.Pass();
    const bool detached = zadPlatform::cThread->DetachThread(probe->self.load());
    probe->detached = detached ? 1 : 0; // the last touch of the probe
    return 0;
}

} // namespace

TEST(PlatformThreadGeneric, ManyThreadsDetachingThemselvesFreeTheirRecords)
{
    // The asynchronous-task pattern: the last action of the task detaches its own record.
    constexpr int kThreads = 16;
    SelfDetachProbe probes[kThreads];
    for (auto& probe : probes) {
        auto* thread = Service()->CreateThread("async_anonymous", &probe, &DetachesItself);
        ASSERT_NE(thread, nullptr);
        // self must be set before the gate opens: DetachThread refuses a null record, and the
        // probe would then report 0.
        probe.self = thread;
        probe.gate.Open();
    }
    // One deadline covers all 16 threads and the wait for their names to vanish, so the whole test
    // gives up after about 60 seconds, not 60 seconds per thread.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (auto& probe : probes) {
        while (probe.detached.load() == -1 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(probe.detached.load(), 1);
    }
    // Every thread has taken its name by now; wait for all of them to be gone.
    while (ProcessHasThreadNamed("async_anonymous") && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ProcessHasThreadNamed("async_anonymous"));
}

// ---------------------------------------------------------------------------------------------
// Mutexes

TEST(PlatformThreadGeneric, MutexIsRecursiveAndTryLockOnOwnMutexSucceeds)
{
    zadMutexHandle mutex = Service()->CreateMutex();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(Service()->LockMutex(mutex, false), 0);
    EXPECT_EQ(Service()->LockMutex(mutex, false), 0);
    EXPECT_EQ(Service()->LockMutex(mutex, true), 0);

    // The attempt has to come from another thread, because the owner of a recursive mutex always
    // succeeds. It gives the mutex back at once if it got it, since only the thread that locked it
    // may unlock it.
    auto tryFromOther = [&] {
        return OnOtherThread([&] {
            int r = zadPlatform::cThread->LockMutex(mutex, true);
            if (r == 0) {
                zadPlatform::cThread->UnlockMutex(mutex);
            }
            return r;
        });
    };
    // Each lock needs its unlock.
    EXPECT_EQ(tryFromOther(), 1);
    // Three locks are held at this point. The other thread must still get 1 after the first and
    // second unlock, and 0 only after the third.
    EXPECT_EQ(Service()->UnlockMutex(mutex), 0);
    EXPECT_EQ(tryFromOther(), 1);
    EXPECT_EQ(Service()->UnlockMutex(mutex), 0);
    EXPECT_EQ(tryFromOther(), 1);
    EXPECT_EQ(Service()->UnlockMutex(mutex), 0);
    EXPECT_EQ(tryFromOther(), 0);
    Service()->DestroyMutex(mutex);
}

TEST(PlatformThreadGeneric, MutexKeepsCountersConsistentUnderContention)
{
    zadMutexHandle mutex = Service()->CreateMutex();
    long counter = 0; // plain on purpose: only the mutex protects it
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::thread workers[kThreads];
    for (auto& worker : workers) {
        worker = std::thread([&] {
            for (int i = 0; i < kRounds; ++i) {
                // The lock lives for one pass of the loop, so the threads compete for the mutex
                // anew on each round. Without exclusion, increments would be lost and the total
                // would fall short of 4 x 20000 = 80000.
                zadScopedLock lock(mutex);
                ++counter;
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    Service()->DestroyMutex(mutex);
}

TEST(PlatformThreadGeneric, ScopedLockHoldsToEndOfScopeAndReleasesOnException)
{
    zadMutexHandle mutex = Service()->CreateMutex();
    // True means the try lock came back busy (1). An error result of -1 would therefore read as
    // "not held".
    auto heldElsewhere = [&] {
        return OnOtherThread([&] {
            int r = zadPlatform::cThread->LockMutex(mutex, true);
            if (r == 0) {
                zadPlatform::cThread->UnlockMutex(mutex);
            }
            return r == 1;
        });
    };
    {
        zadScopedLock lock(mutex);
        EXPECT_TRUE(heldElsewhere());
    }
    EXPECT_FALSE(heldElsewhere());
    try {
        zadScopedLock lock(mutex);
        EXPECT_TRUE(heldElsewhere());
        // Leaving the try block destroys the scoped lock before the handler runs, so the mutex
        // must be free by the check that follows.
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(heldElsewhere());
    // A scoped lock of a null mutex does nothing harmful.
    {
        zadScopedLock nothing(nullptr);
    }
    Service()->DestroyMutex(mutex);
}

// ---------------------------------------------------------------------------------------------
// Condition variables

namespace {

// Gives each test its own mutex and condition, with a flag to wait for and a count of threads that
// have reached the wait. The waiters follow one pattern: lock, count themselves, wait in a loop
// until ready is set, unlock.
class ConditionTest : public testing::Test {
protected:
    void SetUp() override
    {
        mutex = Service()->CreateMutex();
        condition = Service()->CreateCondition();
        ASSERT_NE(mutex, nullptr);
        ASSERT_NE(condition, nullptr);
    }
    void TearDown() override
    {
        Service()->DestroyCondition(condition);
        Service()->DestroyMutex(mutex);
    }
    // Whether another thread finds the mutex taken.
    bool HeldElsewhere()
    {
        return OnOtherThread([&] {
            int r = zadPlatform::cThread->LockMutex(mutex, true);
            if (r == 0) {
                zadPlatform::cThread->UnlockMutex(mutex);
            }
            return r == 1;
        });
    }
    // Blocks until `count` waiters have entered the wait (they count themselves under the
    // mutex before waiting, and the mutex is free only while they are inside the wait).
    void AwaitWaiters(int count)
    {
        for (;;) {
            Service()->LockMutex(mutex, false);
            // Copied under the mutex and compared after the unlock, so the sleep between polls
            // never keeps a waiter from taking the mutex.
            const int now = waiting;
            Service()->UnlockMutex(mutex);
            if (now >= count) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    zadMutexHandle mutex = nullptr;
    zadConditionHandle condition = nullptr;
    int waiting = 0;    // under mutex
    bool ready = false; // under mutex
};

} // namespace

TEST_F(ConditionTest, ZeroTimeoutTimesOutAtOnceWithMutexHeld)
{
    Service()->LockMutex(mutex, false);
    const auto start = Clock::now();
    EXPECT_EQ(Service()->WaitCondition(condition, mutex, 0, false), 1);
    // A loose upper bound: it tells an immediate time-out from a real wait without depending on
    // how busy the machine is.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(HeldElsewhere());
    Service()->UnlockMutex(mutex);
    EXPECT_FALSE(HeldElsewhere());
}

TEST_F(ConditionTest, TimedWaitTimesOutNotBeforeItsTimeAndHoldsMutexAgain)
{
    for (int timeoutMs : {1, 30, 120}) {
        Service()->LockMutex(mutex, false);
        const auto start = Clock::now();
        EXPECT_EQ(Service()->WaitCondition(condition, mutex, timeoutMs, false), 1);
        // Only the lower bound is checked, as a loaded machine may wake the thread late but the
        // wait must not end early.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeoutMs));
        EXPECT_TRUE(HeldElsewhere());
        Service()->UnlockMutex(mutex);
    }
}

TEST_F(ConditionTest, MutexIsFreeDuringWait)
{
    std::thread waiter([&] {
        Service()->LockMutex(mutex, false);
        ++waiting;
        // A condition wait may return without a signal, so the flag decides when to leave, not the
        // wake-up.
        while (!ready) {
            Service()->WaitCondition(condition, mutex, -1, false);
        }
        Service()->UnlockMutex(mutex);
    });
    AwaitWaiters(1);
    // The waiter has locked the mutex and not unlocked it itself, and ready is still false, so the
    // mutex can be free here only because the wait released it.
    EXPECT_FALSE(HeldElsewhere());
    Service()->LockMutex(mutex, false);
    // Set under the mutex so that the waiter cannot test the flag and then miss the signal between
    // its test and its wait.
    ready = true;
    Service()->UnlockMutex(mutex);
    EXPECT_EQ(Service()->SignalCondition(condition), 0);
    waiter.join();
}

TEST_F(ConditionTest, MinusOneAndForeverWaitWithoutDeadline)
{
    struct Case {
        int timeoutMs;
        bool forever;
    };
    // -1 alone means no deadline, and forever overrides the time given: {5, true} must not end
    // after 5 ms, nor {0, true} at once.
    for (Case c : {Case{-1, false}, Case{-1, true}, Case{5, true}, Case{0, true}}) {
        // Both are reset for each case, otherwise the count left at 1 would let AwaitWaiters(1)
        // return before the new waiter had started. No lock is needed, as the previous waiter has
        // been joined.
        waiting = 0;
        ready = false;
        std::atomic<int> timedOut{0};
        // -2 is none of the results checked for in these tests (0, 1 and -1), so a wait that never
        // returned a result would be noticed.
        std::atomic<int> lastResult{-2};
        std::thread waiter([&] {
            Service()->LockMutex(mutex, false);
            ++waiting;
            while (!ready) {
                int r = Service()->WaitCondition(condition, mutex, c.timeoutMs, c.forever);
                lastResult = r;
                if (r != 0) {
                    ++timedOut;
                    break;
                }
            }
            Service()->UnlockMutex(mutex);
        });
        AwaitWaiters(1);
        // Far longer than any deadline the parameters could mean by mistake.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Service()->LockMutex(mutex, false);
        ready = true;
        Service()->UnlockMutex(mutex);
        Service()->SignalCondition(condition);
        waiter.join();
        EXPECT_EQ(timedOut.load(), 0) << c.timeoutMs << " " << c.forever;
        EXPECT_EQ(lastResult.load(), 0);
    }
}

TEST_F(ConditionTest, WaitReleasesOnlyOneLevelOfRecursiveMutex)
{
    // The caller's mutex is locked once for the wait; afterwards it is held as before.
    Service()->LockMutex(mutex, false);
    // The wait takes the lock count from 1 to 0 and back to 1. The try lock and unlock that follow
    // go to 2 and back to 1, so others still find the mutex taken until the final unlock.
    EXPECT_EQ(Service()->WaitCondition(condition, mutex, 10, false), 1);
    EXPECT_EQ(Service()->LockMutex(mutex, true), 0);
    EXPECT_EQ(Service()->UnlockMutex(mutex), 0);
    EXPECT_TRUE(HeldElsewhere());
    Service()->UnlockMutex(mutex);
    EXPECT_FALSE(HeldElsewhere());
}

TEST_F(ConditionTest, BroadcastWakesEveryWaiterAndSignalWakesOne)
{
    constexpr int kWaiters = 3;
    std::thread waiters[kWaiters];
    std::atomic<int> timedOut{0};
    for (auto& w : waiters) {
        w = std::thread([&] {
            Service()->LockMutex(mutex, false);
            ++waiting;
            while (!ready) {
                // A generous deadline: a waiter the broadcast missed shows up as a time-out.
                if (Service()->WaitCondition(condition, mutex, 20000, false) == 1) {
                    ++timedOut;
                    break;
                }
            }
            Service()->UnlockMutex(mutex);
        });
    }
    // All three must be inside the wait before the broadcast, otherwise a late one would see ready
    // already set and leave without having been woken.
    AwaitWaiters(kWaiters);
    Service()->LockMutex(mutex, false);
    ready = true;
    Service()->UnlockMutex(mutex);
    EXPECT_EQ(Service()->BroadcastCondition(condition), 0);
    for (auto& w : waiters) {
        w.join();
    }
    EXPECT_EQ(timedOut.load(), 0);

    // A single waiter woken by SignalCondition.
    waiting = 0;
    ready = false;
    std::thread single([&] {
        Service()->LockMutex(mutex, false);
        ++waiting;
        while (!ready) {
            if (Service()->WaitCondition(condition, mutex, 20000, false) == 1) {
                ++timedOut;
                break;
            }
        }
        Service()->UnlockMutex(mutex);
    });
    AwaitWaiters(1);
    Service()->LockMutex(mutex, false);
    ready = true;
    // Signalled with the mutex still held, unlike the broadcast above. The woken waiter cannot
    // return from its wait until the unlock on the next line lets it take the mutex again.
    EXPECT_EQ(Service()->SignalCondition(condition), 0);
    Service()->UnlockMutex(mutex);
    single.join();
    EXPECT_EQ(timedOut.load(), 0);
}
