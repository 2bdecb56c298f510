// Asynchronous results: one thread hands a single value to others that wait for it.
//
// A zadPromise makes a zadFutureState shared with one zadFuture (GetFuture, once); SetValue
// stores the value once and wakes every waiter; zadFuture::Get waits for it and returns a copy
// (repeatable, the state stays). zadAsync runs a callable on a thread of its own, named
// "async_anonymous", and returns the future of its result. Nobody joins that thread: once its
// result is set it claims its own platform thread record (DetachThread), which then frees itself
// when the thread ends. The launcher hands the record to the thread through a second
// promise, so the claim works whichever of the two threads runs first.
//
// Kept in core rather than the foundation because it is built on zadSignal and the platform's
// threads, which the foundation may not reach.
//
// Misuse (a second GetFuture, a second SetValue, a promise dropped before its value was set,
// reading an empty promise or future) is a programming error caught by assertions.
#pragma once

#include "core/signal.h"
#include "framework/assert.h"
#include "framework/sharedPtr.h"
#include "platform/thread.h"

#include <atomic>
#include <type_traits>
#include <utility>

template <typename T>
class zadFutureState {
public:
    // Manual reset: once signalled it stays so and wakes every waiter.
    zadFutureState() : m_signal(true), m_bComplete(false), m_value() {}

    zadFutureState(const zadFutureState&) = delete;
    zadFutureState& operator=(const zadFutureState&) = delete;

    bool IsComplete() const { return m_bComplete.load(std::memory_order_acquire); }

    // Stores the value, marks the state complete and wakes the waiters. Once only.
    void Complete(const T& value)
    {
        ZAD_ASSERT_MSG(!IsComplete(), "!IsComplete()");
        m_value = value;
        m_bComplete.store(true, std::memory_order_release);
        m_signal.Signal();
    }

    // Blocks until the value is set (at once when it already is) and returns its address.
    T* Wait()
    {
        // The flag is set before the signal, and re-tested after every wake-up.
        while (!IsComplete()) {
            m_signal.Wait(-1);
        }
        return &m_value;
    }

    zadSignal m_signal;
    std::atomic<bool> m_bComplete;
    T m_value;
};

template <typename T>
class zadFuture {
public:
    zadFuture() = default;
    explicit zadFuture(const zadSharedPtr<zadFutureState<T>>& state) : m_pState(state) {}

    zadFuture(const zadFuture&) = delete;
    zadFuture& operator=(const zadFuture&) = delete;

    // Moving releases the target's old state and leaves the source empty.
    zadFuture(zadFuture&& other) noexcept : m_pState(std::move(other.m_pState)) {}
    zadFuture& operator=(zadFuture&& other) noexcept
    {
        if (&other != this) {
            m_pState = std::move(other.m_pState);
            other.m_pState.Reset();
        }
        return *this;
    }

    // Waits for the value and returns a copy of it. An empty future is an assertion; when the
    // handler lets the run go on, it gives a value-initialised T (there is nothing to wait for).
    T Get()
    {
        ZAD_ASSERT_MSG(m_pState.IsValid(), "m_pState.IsValid()");
        if (!m_pState.IsValid()) {
            return T();
        }
        return *m_pState->Wait();
    }

    // Whether the future refers to a state at all.
    bool IsValid() const { return m_pState.IsValid(); }
    // Whether the value has been set (Get then returns at once). False for an empty future.
    bool IsReady() const { return m_pState.IsValid() && m_pState->IsComplete(); }
    // Drops the state (the future becomes empty).
    void Reset() { m_pState.Reset(); }

    zadSharedPtr<zadFutureState<T>> m_pState;
};

template <typename T>
class zadPromise {
public:
    zadPromise() : m_pState(new zadFutureState<T>()), m_bFutureRetrieved(false) {}

    zadPromise(const zadPromise&) = delete;
    zadPromise& operator=(const zadPromise&) = delete;

    zadPromise(zadPromise&& other) noexcept
        : m_pState(std::move(other.m_pState)), m_bFutureRetrieved(other.m_bFutureRetrieved)
    {
    }

    // A promise must not be dropped before its value was set.
    ~zadPromise()
    {
        if (m_pState.IsValid()) {
            ZAD_ASSERT_MSG(m_pState->IsComplete(), "m_pState->IsComplete()");
            m_pState.Reset();
        }
    }

    // The one future of this promise.
    zadFuture<T> GetFuture()
    {
        ZAD_ASSERT_MSG(!m_bFutureRetrieved, "!m_bFutureRetrieved");
        ZAD_ASSERT_MSG(m_pState.IsValid(), "m_pState.IsValid()");
        m_bFutureRetrieved = true;
        return zadFuture<T>(m_pState);
    }

    void SetValue(const T& value)
    {
        ZAD_ASSERT_MSG(m_pState.IsValid(), "m_pState.IsValid()");
        m_pState->Complete(value);
    }

    bool IsComplete() const { return m_pState.IsValid() && m_pState->IsComplete(); }

    zadSharedPtr<zadFutureState<T>> m_pState;
    bool m_bFutureRetrieved;
};

// The record of one zadAsync call, owned by its thread from the start of that thread on.
template <typename F, typename R>
class zadAsyncTask {
public:
    zadAsyncTask(F&& callable, zadPromise<R>&& result, zadFuture<zadPlatformThread::localThread_s*>&& thread)
        : m_callable(std::move(callable)), m_result(std::move(result)), m_thread(std::move(thread))
    {
    }

    // The thread function.
    static int Run(void* data)
    {
        ZAD_ASSERT(data);
        zadAsyncTask* task = static_cast<zadAsyncTask*>(data);
        task->m_result.SetValue(task->m_callable());
        // Waits until the launcher has stored this thread's record, then claims it: the record
        // frees itself when this function returns.
        zadPlatformThread::localThread_s* self = task->m_thread.Get();
        zadPlatform::cThread->DetachThread(self);
        delete task;
        return 0;
    }

    F m_callable;
    zadPromise<R> m_result;
    zadFuture<zadPlatformThread::localThread_s*> m_thread;
};

// Runs callable() on a new thread "async_anonymous" and returns the future of its result. When
// no thread can be started the future holds resultIfNoThread at once.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>&>>
zadFuture<R> zadAsync(F&& callable, const R& resultIfNoThread = R())
{
    using Callable = std::decay_t<F>;
    using Task = zadAsyncTask<Callable, R>;
    zadPromise<R> result;
    zadFuture<R> resultFuture = result.GetFuture();
    zadPromise<zadPlatformThread::localThread_s*> thread;
    zadFuture<zadPlatformThread::localThread_s*> threadFuture = thread.GetFuture();

    Task* task = new Task(Callable(std::forward<F>(callable)), std::move(result), std::move(threadFuture));
    zadPlatformThread::localThread_s* record = zadPlatform::cThread->CreateThread("async_anonymous", task, &Task::Run);
    if (record == nullptr) {
        task->m_result.SetValue(resultIfNoThread);
        thread.SetValue(nullptr);
        delete task;
        return resultFuture;
    }
    thread.SetValue(record);
    return resultFuture;
}
