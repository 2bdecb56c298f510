// The generic thread service and the scoped lock.
#include "platform/threadGeneric.h"

#include "framework/assert.h"
#include "framework/kstring.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

// Thread record states; changed only by compare-and-swap.
enum : int32 {
    // A record goes from RUNNING to FINISHED, or from RUNNING through DETACH_REQUESTED to
    // FINISHED_DETACHED. The thread's end and a detach request both swap from RUNNING, so exactly
    // one of them wins, and that decides who frees the record.
    THREAD_RUNNING = 0,
    THREAD_DETACH_REQUESTED = 1,
    THREAD_FINISHED = 2,
    THREAD_FINISHED_DETACHED = 3,
};

struct zadPlatformThread::localThread_s {
    int32 id = 0;
    std::thread* thread = nullptr;
    int32 result = -1;
    std::atomic<int32> state{THREAD_RUNNING};
    zadStr name;
    void* data = nullptr;
    threadFunction_t function = nullptr;
    // Opened once the creating thread has stored the thread object, so the new thread never
    // sees a half-filled record.
    std::atomic<bool> published{false};
};

struct zadPlatformMutex_s {
    std::recursive_mutex mutex;
};

struct zadPlatformCondition_s {
    // The condition waits on the internal mutex and not on the caller's recursive one, which
    // WaitCondition releases and retakes by itself.
    std::condition_variable_any condition;
    std::mutex internal;
};

namespace {

std::atomic<int32> sNextThreadId{1};
thread_local int32 tThreadId = 0;

// The std::thread must be joined, detached or null by now, since destroying a joinable one calls
// std::terminate.
void FreeRecord(zadPlatformThread::localThread_s* thread)
{
    delete thread->thread;
    delete thread;
}

} // namespace

int32 zadPlatformThreadGeneric::CurrentThreadId()
{
    // 0 means no id yet. Threads made by CreateThread get theirs from the record in ThreadEntry;
    // others, such as the main thread, draw one here on first use. Both take from the same
    // counter, so the two kinds do not clash.
    if (tThreadId == 0) {
        tThreadId = sNextThreadId.fetch_add(1, std::memory_order_relaxed);
    }
    return tThreadId;
}

void zadPlatformThreadGeneric::OperatingSystemName(const char* name, char out[16])
{
    size_t length = name != nullptr ? std::strlen(name) : 0;
    // Linux limits a thread name to 16 bytes with its terminator, and pthread_setname_np rejects a
    // longer one instead of cutting it. A 20-character name therefore keeps its first 15
    // characters; null gives an empty string.
    if (length > 15) {
        length = 15;
    }
    if (length > 0) {
        std::memcpy(out, name, length);
    }
    out[length] = '\0';
}

void zadPlatformThreadGeneric::SetMainThread()
{
    m_nMainThreadId.store(CurrentThreadId(), std::memory_order_relaxed);
}

bool zadPlatformThreadGeneric::IsInMainThread()
{
    return CurrentThreadId() == m_nMainThreadId.load(std::memory_order_relaxed);
}

bool zadPlatformThreadGeneric::IsCurrentThread(localThread_s* thread)
{
    ZAD_ASSERT(thread);
    if (thread == nullptr) {
        return false;
    }
    return CurrentThreadId() == thread->id;
}

void zadPlatformThreadGeneric::ThreadEntry(localThread_s* thread)
{
    // The acquire load pairs with the release store in CreateThread, which makes the thread
    // pointer written there visible here.
    while (!thread->published.load(std::memory_order_acquire)) {
        thread->published.wait(false, std::memory_order_acquire);
    }
    // Set before the thread function runs, so that IsCurrentThread on this record is true inside
    // it.
    tThreadId = thread->id;
    if (!thread->name.IsEmpty()) {
        char osName[16];
        OperatingSystemName(thread->name.c_str(), osName);
        pthread_setname_np(pthread_self(), osName);
    }

    // Stored before the state changes; WaitThread reads it after the join. An exception that
    // leaves the function ends the process through std::terminate.
    thread->result = thread->function(thread->data);

    int32 expected = THREAD_RUNNING;
    if (thread->state.compare_exchange_strong(expected, THREAD_FINISHED)) {
        return; // the record stays for WaitThread
    }
    // A detach was requested while the function ran: nobody waits for this thread, so the
    // record goes with it.
    expected = THREAD_DETACH_REQUESTED;
    thread->state.compare_exchange_strong(expected, THREAD_FINISHED_DETACHED);
    // Nobody will join this thread, so it detaches itself before FreeRecord destroys the
    // std::thread object.
    if (thread->thread != nullptr && thread->thread->joinable()) {
        thread->thread->detach();
    }
    FreeRecord(thread);
}

zadPlatformThread::localThread_s* zadPlatformThreadGeneric::CreateThread(const char* name, void* data,
                                                                         threadFunction_t function)
{
    if (function == nullptr) {
        return nullptr;
    }
    localThread_s* thread = nullptr;
    try {
        thread = new localThread_s;
        thread->name = name != nullptr ? name : "";
        thread->data = data;
        thread->function = function;
        // The id has to be in the record before the std::thread starts, because ThreadEntry copies
        // it.
        thread->id = sNextThreadId.fetch_add(1, std::memory_order_relaxed);
        thread->thread = new std::thread(&zadPlatformThreadGeneric::ThreadEntry, thread);
    } catch (const std::exception&) {
        // Reached when an allocation or the start of the thread failed. No thread is running then,
        // so the record can be freed here.
        if (thread != nullptr) {
            FreeRecord(thread);
        }
        return nullptr;
    }
    thread->published.store(true, std::memory_order_release);
    thread->published.notify_one();
    return thread;
}

const char* zadPlatformThreadGeneric::GetThreadName(localThread_s* thread)
{
    return thread != nullptr ? thread->name.c_str() : nullptr;
}

void zadPlatformThreadGeneric::WaitThread(localThread_s* thread, int* result)
{
    if (thread == nullptr) {
        return;
    }
    if (thread->thread != nullptr && thread->thread->joinable()) {
        if (thread->thread->get_id() == std::this_thread::get_id()) {
            // A thread cannot join itself, and its record must outlive it: refuse.
            return;
        }
        try {
            // After the join the thread no longer touches the record, so reading the result and
            // freeing it below cannot race with ThreadEntry.
            thread->thread->join();
        } catch (const std::exception&) {
            return; // not joined: the thread may still use the record
        }
    }
    if (result != nullptr) {
        *result = thread->result;
    }
    FreeRecord(thread);
}

bool zadPlatformThreadGeneric::DetachThread(localThread_s* thread)
{
    if (thread == nullptr) {
        return false;
    }
    int32 expected = THREAD_RUNNING;
    // Fails once ThreadEntry has stored THREAD_FINISHED, and the caller must then still call
    // WaitThread to free the record. After true the caller must give up the handle, as the thread
    // may free the record at once.
    return thread->state.compare_exchange_strong(expected, THREAD_DETACH_REQUESTED);
}

zadMutexHandle zadPlatformThreadGeneric::CreateMutex()
{
    return new (std::nothrow) zadPlatformMutex_s;
}

int zadPlatformThreadGeneric::LockMutex(zadMutexHandle mutex, bool tryOnly)
{
    if (mutex == nullptr) {
        return -1;
    }
    try {
        if (tryOnly) {
            // As the mutex is recursive, a try by the thread that already holds it also gives 0
            // and needs its own unlock.
            return mutex->mutex.try_lock() ? 0 : 1;
        }
        mutex->mutex.lock();
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int zadPlatformThreadGeneric::UnlockMutex(zadMutexHandle mutex)
{
    if (mutex == nullptr) {
        return -1;
    }
    // The calling thread must hold the mutex; std::recursive_mutex leaves anything else undefined.
    mutex->mutex.unlock();
    return 0;
}

void zadPlatformThreadGeneric::DestroyMutex(zadMutexHandle mutex)
{
    delete mutex;
}

zadConditionHandle zadPlatformThreadGeneric::CreateCondition()
{
    try {
        return new zadPlatformCondition_s;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void zadPlatformThreadGeneric::DestroyCondition(zadConditionHandle condition)
{
    delete condition;
}

int zadPlatformThreadGeneric::SignalCondition(zadConditionHandle condition)
{
    if (condition == nullptr) {
        return -1;
    }
    // Taking the internal mutex makes the signal wait until a thread inside WaitCondition is
    // really waiting, since that thread holds it from before it releases the caller's mutex until
    // the wait begins.
    std::lock_guard<std::mutex> lock(condition->internal);
    condition->condition.notify_one();
    return 0;
}

int zadPlatformThreadGeneric::BroadcastCondition(zadConditionHandle condition)
{
    if (condition == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(condition->internal);
    condition->condition.notify_all();
    return 0;
}

int zadPlatformThreadGeneric::WaitCondition(zadConditionHandle condition, zadMutexHandle mutex, int timeoutMs,
                                            bool forever)
{
    if (condition == nullptr || mutex == nullptr) {
        return -1;
    }
    if (timeoutMs == -1) {
        forever = true;
    }
    // A poll returns here without releasing the caller's mutex, so no other thread gets a turn at
    // it.
    if (!forever && timeoutMs == 0) {
        return 1;
    }
    // Fixed before the internal mutex is taken, so time spent getting that mutex counts against
    // the timeout. A negative timeout other than -1 gives a deadline already past and ends as
    // timed out unless forever is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    bool failed = false;
    try {
        // The internal mutex is taken before the caller's is released, so a signal sent by
        // someone who takes the caller's mutex after us cannot slip past this waiter.
        std::unique_lock<std::mutex> internal(condition->internal);
        // Gives up one lock level only. If the caller had locked twice, the mutex would stay held
        // during the wait and a signaller needing it would block.
        mutex->mutex.unlock();
        try {
            if (forever) {
                condition->condition.wait(internal);
            } else {
                timedOut = condition->condition.wait_until(internal, deadline) == std::cv_status::timeout;
            }
        } catch (const std::exception&) {
            failed = true;
        }
        // Released before the caller's mutex is retaken. A signaller may hold the caller's mutex
        // while it wants the internal one, so keeping it here could deadlock both.
        internal.unlock();
    } catch (const std::exception&) {
        // The internal mutex could not be taken; the caller's mutex was not released.
        return -1;
    }
    // Taken again whatever happened.
    try {
        mutex->mutex.lock();
    } catch (const std::exception&) {
        return -1;
    }
    if (failed) {
        return -1;
    }
    return timedOut ? 1 : 0;
}

zadScopedLock::zadScopedLock(zadMutexHandle mutex) : m_pService(zadPlatform::cThread), m_pMutex(mutex)
{
    // A null mutex only makes this call return -1, and the scope then runs without a lock.
    m_pService->LockMutex(m_pMutex, false);
}

zadScopedLock::~zadScopedLock()
{
    m_pService->UnlockMutex(m_pMutex);
}

namespace {

constinit zadPlatformThreadGeneric sGenericThread;

// Static initialisation runs on the main thread.
struct MainThreadRecorder {
    // May run during static initialisation because cThread and the service behind it are
    // constant-initialised, and so are ready before any dynamic initialiser.
    MainThreadRecorder() { zadPlatform::cThread->SetMainThread(); }
} sMainThreadRecorder;

} // namespace

namespace zadPlatform {
constinit zadPlatformThread* cThread = &sGenericThread;
} // namespace zadPlatform
