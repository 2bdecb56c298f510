// An event object over a platform mutex and condition variable.
//
// Manual reset: stays signalled until cleared and wakes every waiter. Auto reset: wakes one
// waiter, or, with nobody waiting, stays signalled for the next wait, which consumes it.
// A wake-up of the condition variable that no Signal caused never makes Wait succeed.
#pragma once

#include "framework/types.h"
#include "platform/thread.h"

class zadSignal {
public:
    explicit zadSignal(bool manualReset);
    ~zadSignal();

    zadSignal(const zadSignal&) = delete;
    zadSignal& operator=(const zadSignal&) = delete;

    void Signal();
    void Clear();
    // -1 waits without limit, 0 only tests. True when signalled, false on time-out.
    bool Wait(int32 timeoutMs);

    zadMutexHandle m_pMutex;
    zadConditionHandle m_pCondition;
    // Threads currently inside the condition wait.
    int32 m_nWaiting;
    bool m_bManualReset;
    bool m_bSignalled;

private:
    // Auto reset: wake-ups handed to waiters and not yet taken; a waiter returns true only
    // when it takes one.
    int32 m_nWakeups;
    // Manual reset: counts Signal calls, so that a waiter notices a signal even when a Clear
    // followed before it woke.
    uint32 m_nGeneration;
};
