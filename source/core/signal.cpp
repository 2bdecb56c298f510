// The event object.
#include "core/signal.h"

#include "framework/assert.h"

#include <chrono>

zadSignal::zadSignal(bool manualReset)
    : m_pMutex(nullptr), m_pCondition(nullptr), m_nWaiting(0), m_bManualReset(manualReset), m_bSignalled(false),
      m_nWakeups(0), m_nGeneration(0)
{
    m_pCondition = zadPlatform::cThread->CreateCondition();
    m_pMutex = zadPlatform::cThread->CreateMutex();
}

zadSignal::~zadSignal()
{
    zadPlatform::cThread->DestroyCondition(m_pCondition);
    zadPlatform::cThread->DestroyMutex(m_pMutex);
    m_pCondition = nullptr;
    m_pMutex = nullptr;
    m_nWaiting = 0;
    m_bSignalled = false;
    m_nWakeups = 0;
}

void zadSignal::Signal()
{
    ZAD_ASSERT(m_pMutex);
    zadScopedLock lock(m_pMutex);
    if (m_bManualReset) {
        m_bSignalled = true;
        m_nGeneration++;
        zadPlatform::cThread->BroadcastCondition(m_pCondition);
    } else if (m_nWaiting - m_nWakeups <= 0) {
        // Nobody waits for a wake-up: the next Wait takes this one.
        m_bSignalled = true;
    } else {
        m_nWakeups++;
        zadPlatform::cThread->SignalCondition(m_pCondition);
    }
}

void zadSignal::Clear()
{
    ZAD_ASSERT(m_pMutex);
    zadScopedLock lock(m_pMutex);
    m_bSignalled = false;
}

bool zadSignal::Wait(int32 timeoutMs)
{
    ZAD_ASSERT(m_pMutex);
    zadScopedLock lock(m_pMutex);
    if (m_bSignalled) {
        if (!m_bManualReset) {
            m_bSignalled = false;
        }
        return true;
    }
    if (timeoutMs == 0) {
        return false;
    }

    const bool forever = timeoutMs == -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    const uint32 generation = m_nGeneration;
    bool signalled = false;
    m_nWaiting++;
    for (;;) {
        int waitMs = -1;
        if (!forever) {
            // Whole milliseconds left, rounded up so the wait never ends early.
            const auto left = deadline - std::chrono::steady_clock::now();
            const int64 leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            waitMs = leftMs > 0 ? int(leftMs) : 0;
        }
        const int result =
            waitMs == 0 ? 1 : zadPlatform::cThread->WaitCondition(m_pCondition, m_pMutex, waitMs, forever);

        // Whatever ended the wait, a wake-up handed over meanwhile belongs to us.
        if (m_bManualReset ? (m_nGeneration != generation || m_bSignalled) : m_nWakeups > 0) {
            if (!m_bManualReset) {
                m_nWakeups--;
            }
            signalled = true;
            break;
        }
        if (result != 0) {
            break; // timed out (or the wait failed)
        }
        // Woken without a wake-up for us: wait again for the rest of the time.
    }
    m_nWaiting--;
    return signalled;
}
