// Synchronisation beside its standard-library peers: an uncontended lock and unlock of a
// platform mutex against std::recursive_mutex, a zero wait on a set manual-reset signal and a
// signal/wait pair of an auto-reset signal against the same done with std::mutex and
// std::condition_variable, and one work-thread hand-over (Kick and WaitForDone) against a
// std::thread woken through a condition variable.
#include "core/signal.h"
#include "core/workThread.h"
#include "platform/thread.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

void MutexLockUnlock_Zad(benchmark::State& state)
{
    zadMutexHandle mutex = zadPlatform::cThread->CreateMutex();
    for (auto _ : state) {
        zadPlatform::cThread->LockMutex(mutex, false);
        zadPlatform::cThread->UnlockMutex(mutex);
    }
    zadPlatform::cThread->DestroyMutex(mutex);
}
BENCHMARK(MutexLockUnlock_Zad);

void MutexLockUnlock_Std(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(MutexLockUnlock_Std);

void SignalSetWait_Zad(benchmark::State& state)
{
    zadSignal signal(false);
    for (auto _ : state) {
        signal.Signal();
        benchmark::DoNotOptimize(signal.Wait(0));
    }
}
BENCHMARK(SignalSetWait_Zad);

// The same event done directly with the standard primitives.
struct StdEvent {
    std::mutex mutex;
    std::condition_variable condition;
    int waiting = 0;
    bool signalled = false;
    void Signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting > 0) {
            condition.notify_one();
        }
        signalled = true;
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        condition.wait(lock, [&] { return signalled; });
        --waiting;
        signalled = false;
        return true;
    }
};

void SignalSetWait_Std(benchmark::State& state)
{
    StdEvent event;
    for (auto _ : state) {
        event.Signal();
        benchmark::DoNotOptimize(event.Wait());
    }
}
BENCHMARK(SignalSetWait_Std);

void HandOver_Zad(benchmark::State& state)
{
    zadWorkThread worker;
    worker.Start("bench_worker");
    for (auto _ : state) {
        worker.Kick();
        worker.WaitForDone();
    }
    worker.Stop();
}
BENCHMARK(HandOver_Zad)->UseRealTime();

void HandOver_Std(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    bool pending = false;
    bool quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return pending || quit; });
            if (quit) {
                return;
            }
            pending = false;
            done.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        pending = true;
        wake.notify_one();
        done.wait(lock, [&] { return !pending; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(HandOver_Std)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
