// zadLockFreeList: a pool of reusable fixed-size records, usable from any number of threads.
//
// Free records wait in a lock-free multi-producer, multi-consumer queue; Alloc takes one from it
// or mallocs a new one, Free puts the record back through the calling thread's producer. Records
// go back to the heap only when the pool is destroyed. The counters of records in use and free
// records are statistics for the destructor's checks; they need not agree with the queue at every
// instant.
//
// A pool whose records must be walked while in use names the record's zadLinkList node as its
// second template argument; Alloc then links each record at the tail of the in-use list and Free
// unlinks it. That list is not protected: it is changed only by the thread that owns the pool's
// records.
#pragma once

#include "framework/assert.h"
#include "framework/atomicInt.h"
#include "framework/linkList.h"
#include "framework/types.h"

#include <concurrentqueue/concurrentqueue.h>

#include <cstddef>
#include <cstdlib>
#include <new>

template <typename T, zadLinkList<T> T::*InUseNode = nullptr>
class zadLockFreeList {
public:
    static constexpr bool kHasInUseList = InUseNode != nullptr;
    static_assert(alignof(T) <= alignof(std::max_align_t), "records come from malloc");

    zadLockFreeList() = default;
    zadLockFreeList(const zadLockFreeList&) = delete;
    zadLockFreeList& operator=(const zadLockFreeList&) = delete;

    ~zadLockFreeList() { Destroy(); }

    // A constructed record (plain records zero-filled).
    T* Alloc()
    {
        m_nUsed.Increment();
        T* record = nullptr;
        void* block;
        if (m_queue.try_dequeue(record)) {
            m_nFree.Decrement();
            block = record;
        } else {
            block = std::malloc(sizeof(T));
        }
        record = new (block) T();
        if constexpr (kHasInUseList) {
            (record->*InUseNode).SetOwner(record);
            (record->*InUseNode).Add(m_inUse);
        }
        return record;
    }

    // Destroys the record and keeps its block for reuse.
    void Free(T* record)
    {
        if (!record) {
            return;
        }
        if constexpr (kHasInUseList) {
            (record->*InUseNode).Remove();
        }
        record->~T();
        m_nUsed.Decrement();
        m_queue.enqueue(record);
        m_nFree.Increment();
    }

    // Returns every record still in use to the pool, then releases every block as the
    // destructor does. Only pools that keep an in-use list know their records in use.
    void ReleaseAllAndDestroy()
    {
        static_assert(kHasInUseList, "only a pool with an in-use list can find its records in use");
        while (!m_inUse.IsEmpty()) {
            Free(m_inUse.Next()->Owner());
        }
        Destroy();
    }

    // The head of the in-use list (pools that keep one).
    zadLinkList<T>& InUse() { return m_inUse; }

    int32 UsedCount() const { return m_nUsed.Get(); }
    int32 FreeCount() const { return m_nFree.Get(); }

private:
    void Destroy()
    {
        ZAD_ASSERT(m_nUsed.Get() == 0);
        T* record = nullptr;
        while (m_queue.try_dequeue(record)) {
            std::free(record);
            m_nFree.Decrement();
        }
        ZAD_ASSERT(m_nFree.Get() == 0);
    }

    moodycamel::ConcurrentQueue<T*> m_queue;
    zadAtomicInt m_nUsed;
    zadAtomicInt m_nFree;
    zadLinkList<T> m_inUse;
};
