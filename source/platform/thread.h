// The platform thread service: the only source of threads, mutexes and condition variables.
// Engine code reaches it through zadPlatform::cThread and never creates these primitives any
// other way. Handles are opaque pointers owned by the caller from the creating call to the
// matching destroy (or wait) call.
//
// Results follow the engine's thread convention: -1 for a null handle or an error, 0 for
// success, 1 for busy or timed out.
#pragma once

#include "framework/types.h"

// Opaque primitives behind the handles. Every mutex is recursive: the thread that holds it
// may lock it again, and each lock needs its unlock.
struct zadPlatformMutex_s;
struct zadPlatformCondition_s;

typedef zadPlatformMutex_s* zadMutexHandle;
typedef zadPlatformCondition_s* zadConditionHandle;

class zadPlatformThread {
public:
    // Thread record made by CreateThread. It ends either in WaitThread (joined by another
    // thread) or, after a successful DetachThread, when its thread function returns.
    struct localThread_s;

    typedef int (*threadFunction_t)(void* data);

    constexpr zadPlatformThread() = default;

    // Records the calling thread as the main thread.
    virtual void SetMainThread() {}
    virtual bool IsInMainThread() { return false; }
    // Whether the calling thread is the record's thread. Asserts "thread".
    virtual bool IsCurrentThread(localThread_s* thread) { return false; }
    // Starts a thread that runs function(data). The name (may be null) is kept in the record
    // and handed to the operating system. Returns null when the thread cannot be created.
    virtual localThread_s* CreateThread(const char* name, void* data, threadFunction_t function) { return nullptr; }
    // The name given at creation; null for a null record.
    virtual const char* GetThreadName(localThread_s* thread) { return nullptr; }
    // Reserved slot without behaviour; always null.
    virtual void* ReservedOperation() { return nullptr; }
    // Joins the thread, stores its result (when result is not null) and frees the record.
    // Called by a thread on its own record it does nothing: the record stays for its owner.
    virtual void WaitThread(localThread_s* thread, int* result) {}
    // Detach request: true when this call turned the running thread into a detached one,
    // whose record then frees itself when the thread function returns. False for null, for a
    // thread whose function has already returned (release it with WaitThread) and for a
    // thread that was already detached.
    virtual bool DetachThread(localThread_s* thread) { return false; }

    virtual zadMutexHandle CreateMutex() { return nullptr; }
    // tryOnly false: blocks until acquired, 0. tryOnly true: 0 when acquired, 1 when another
    // thread holds it. -1 for null or when the mutex reports an error.
    virtual int LockMutex(zadMutexHandle mutex, bool tryOnly) { return -1; }
    virtual int UnlockMutex(zadMutexHandle mutex) { return -1; }
    virtual void DestroyMutex(zadMutexHandle mutex) {}

    virtual zadConditionHandle CreateCondition() { return nullptr; }
    virtual void DestroyCondition(zadConditionHandle condition) {}
    // Wakes one waiter / every waiter: 0, or -1 for null.
    virtual int SignalCondition(zadConditionHandle condition) { return -1; }
    virtual int BroadcastCondition(zadConditionHandle condition) { return -1; }
    // The caller holds mutex (locked once). The mutex is released during the wait and held
    // again on return, whatever the result. forever or a timeoutMs of -1 waits without a
    // deadline; a timeoutMs of 0 returns 1 at once. Returns 0 when woken (wake-ups may be
    // spurious: re-test your own condition), 1 when the time ran out, -1 for a null handle
    // or a failed wait.
    virtual int WaitCondition(zadConditionHandle condition, zadMutexHandle mutex, int timeoutMs, bool forever)
    {
        return -1;
    }

protected:
    // Trivial on purpose: the service is a static object that threads still running at exit
    // may reach, so its virtual table must never be torn down.
    ~zadPlatformThread() = default;
};

namespace zadPlatform {
// The thread service. Constant-initialised, so it is usable from static initialisers.
extern zadPlatformThread* cThread;
} // namespace zadPlatform

// Holds a platform mutex for the rest of the scope (exceptions included), through
// zadPlatform::cThread. The lock and unlock results are not looked at.
class zadScopedLock {
public:
    explicit zadScopedLock(zadMutexHandle mutex);
    ~zadScopedLock();

    zadScopedLock(const zadScopedLock&) = delete;
    zadScopedLock& operator=(const zadScopedLock&) = delete;

private:
    zadPlatformThread* m_pService;
    zadMutexHandle m_pMutex;
};
