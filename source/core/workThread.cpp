// The work thread.
#include "core/workThread.h"

#include "platform/crash.h"
#include "platform/platformApp.h"

zadWorkThread::zadWorkThread()
    : m_pThread(nullptr), m_pMutex(nullptr), m_pDone(nullptr), m_pWake(nullptr), m_bStarted(false), m_bCrashed(false),
      m_bQuit(false), m_bWorkPending(false)
{
}

zadWorkThread::~zadWorkThread()
{
    Stop();
    zadPlatform::cThread->WaitThread(m_pThread, nullptr);
    m_pThread = nullptr;
    ReleaseSynchronisation();
    m_name.Clear();
}

void zadWorkThread::ReleaseSynchronisation()
{
    zadPlatform::cThread->DestroyMutex(m_pMutex);
    m_pMutex = nullptr;
    // Each signal clears its state and destroys its condition variable, then its mutex.
    delete m_pDone;
    m_pDone = nullptr;
    delete m_pWake;
    m_pWake = nullptr;
}

bool zadWorkThread::Start(const char* name)
{
    if (m_pMutex != nullptr) {
        zadScopedLock lock(m_pMutex);
        if (m_bStarted) {
            return false;
        }
    }
    // The earlier run has ended: join it and start over with fresh synchronisation objects.
    zadPlatform::cThread->WaitThread(m_pThread, nullptr);
    m_pThread = nullptr;
    ReleaseSynchronisation();

    m_pMutex = zadPlatform::cThread->CreateMutex();
    m_pDone = new zadSignal(true);
    m_pWake = new zadSignal(false);
    m_bCrashed = false;
    m_bWorkPending = false;
    m_bStarted = true;
    m_bQuit = false;

    m_pThread = zadPlatform::cThread->CreateThread(name, this, &zadWorkThread::ThreadFunction);
    if (m_pThread == nullptr) {
        m_bStarted = false;
        zadPlatform::cApp->Warning("Failed to create work thread \"%s\"\n", name != nullptr ? name : "");
        return false;
    }
    m_pDone->Wait(-1);
    return true;
}

int zadWorkThread::ThreadFunction(void* data)
{
    return static_cast<zadWorkThread*>(data)->ThreadLoop();
}

int zadWorkThread::ThreadLoop()
{
    int32 result = 0;
    for (;;) {
        zadPlatform::cThread->LockMutex(m_pMutex, false);
        if (m_bWorkPending) {
            m_bWorkPending = false;
            m_pWake->Clear();
            const bool quit = m_bQuit;
            zadPlatform::cThread->UnlockMutex(m_pMutex);
            if (quit) {
                break;
            }
            if (!RunUnderCrashGuard(result)) {
                zadScopedLock lock(m_pMutex);
                m_bCrashed = true;
                m_bQuit = true;
                m_bWorkPending = false;
                m_pWake->Clear();
                break;
            }
            continue;
        }
        m_pDone->Signal();
        zadPlatform::cThread->UnlockMutex(m_pMutex);
        m_pWake->Wait(-1);
    }

    // End: the owner may find the thread stopped as soon as done is set.
    zadScopedLock lock(m_pMutex);
    m_bStarted = false;
    m_pDone->Signal();
    return result;
}

bool zadWorkThread::RunUnderCrashGuard(int32& result)
{
    // A fault inside Run, or a C++ exception that nothing catches, writes the crash log (once
    // per thread) and comes back here as false.
    return Crash_RunGuarded([](void* self) -> int32 { return static_cast<zadWorkThread*>(self)->Run(); }, this, result);
}

void zadWorkThread::Kick()
{
    if (m_pMutex == nullptr) {
        return;
    }
    zadScopedLock lock(m_pMutex);
    if (!m_bStarted || m_bQuit) {
        // Nobody would take the work or set done again: a later WaitForDone must not hang.
        return;
    }
    m_bWorkPending = true;
    m_pDone->Clear();
    m_pWake->Signal();
}

void zadWorkThread::Stop()
{
    if (m_pMutex == nullptr) {
        return;
    }
    {
        zadScopedLock lock(m_pMutex);
        if (!m_bStarted || m_bQuit) {
            return;
        }
        m_bWorkPending = true;
        m_pDone->Clear();
        m_bQuit = true;
        m_pWake->Signal();
    }
    m_pDone->Wait(-1);
}

bool zadWorkThread::WaitForDone()
{
    if (m_pDone == nullptr) {
        return false;
    }
    return m_pDone->Wait(-1);
}

bool zadWorkThread::IsIdle()
{
    if (m_pDone == nullptr) {
        return false;
    }
    return m_pDone->Wait(0);
}
