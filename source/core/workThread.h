// A named thread that sleeps until it is given work, runs Run once per hand-over and reports
// back through its done signal. The game thread and the job workers derive from it.
//
// A derived class must call Stop in its own destructor when its Run can still be running,
// since the base destructor runs after the derived part is gone.
#pragma once

#include "core/signal.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "platform/thread.h"

class zadWorkThread {
public:
    zadWorkThread();
    virtual ~zadWorkThread();

    zadWorkThread(const zadWorkThread&) = delete;
    zadWorkThread& operator=(const zadWorkThread&) = delete;

    // One unit of work, run on the thread once per hand-over.
    virtual int32 Run() { return 0; }

    // Starts the thread and returns once it is idle. False when it already runs (nothing
    // changes) or when the thread cannot be created.
    bool Start(const char* name);
    // Hands over a stop and waits until the thread has ended; the thread is not joined.
    // Nothing happens when the thread does not run or is already stopping.
    void Stop();
    // Hands over one unit of work without waiting; nothing when the thread does not run or
    // is stopping.
    void Kick();
    // Waits without limit until the thread is idle.
    bool WaitForDone();
    bool IsIdle();
    bool HasCrashed() const { return m_bCrashed; }

    // Empty; the thread's name is the one given to Start.
    zadStr m_name;
    // Null until started; kept after the thread ends until joined.
    zadPlatformThread::localThread_s* m_pThread;
    // Guards the four flags below and the hand-over. Taken before either signal's mutex.
    zadMutexHandle m_pMutex;
    // Manual reset: set while the thread is idle, cleared by a hand-over. Null before Start.
    zadSignal* m_pDone;
    // Auto reset: given when work or a stop is handed over. Null before Start.
    zadSignal* m_pWake;
    bool m_bStarted;
    // A crash ended Run.
    bool m_bCrashed;
    // A stop was requested, or the thread crashed.
    bool m_bQuit;
    // Work (or the stop) has been handed over and not yet taken.
    bool m_bWorkPending;

private:
    static int ThreadFunction(void* data);
    int ThreadLoop();
    // Runs Run under the crash guard. Returns false when the guard caught a crash; the result
    // of Run is stored in result otherwise.
    bool RunUnderCrashGuard(int32& result);
    void ReleaseSynchronisation();
};
