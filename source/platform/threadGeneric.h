// The thread service over the C++ standard library's threads, recursive mutexes and condition
// variables, with pthreads for the names the operating system shows.
#pragma once

#include "platform/thread.h"

#include <atomic>

class zadPlatformThreadGeneric : public zadPlatformThread {
public:
    constexpr zadPlatformThreadGeneric() = default;

    void SetMainThread() override;
    bool IsInMainThread() override;
    bool IsCurrentThread(localThread_s* thread) override;
    localThread_s* CreateThread(const char* name, void* data, threadFunction_t function) override;
    const char* GetThreadName(localThread_s* thread) override;
    void WaitThread(localThread_s* thread, int* result) override;
    bool DetachThread(localThread_s* thread) override;

    zadMutexHandle CreateMutex() override;
    int LockMutex(zadMutexHandle mutex, bool tryOnly) override;
    int UnlockMutex(zadMutexHandle mutex) override;
    void DestroyMutex(zadMutexHandle mutex) override;

    zadConditionHandle CreateCondition() override;
    void DestroyCondition(zadConditionHandle condition) override;
    int SignalCondition(zadConditionHandle condition) override;
    int BroadcastCondition(zadConditionHandle condition) override;
    int WaitCondition(zadConditionHandle condition, zadMutexHandle mutex, int timeoutMs, bool forever) override;

    // The engine's id of the calling thread (never 0).
    static int32 CurrentThreadId();
    // The name handed to the operating system: at most 15 characters, which is what
    // pthread_setname_np accepts. out must hold 16 bytes.
    static void OperatingSystemName(const char* name, char out[16]);

private:
    static void ThreadEntry(localThread_s* thread);

    // Written once during static initialisation, before any other thread exists.
    std::atomic<int32> m_nMainThreadId{0};
};
