// Intrusive reference counting: zadRefCountObject carries the count, zadRefCountPtr holds one
// count of the object it points at. Counts change only with locked atomic instructions.
#pragma once

#include "framework/assert.h"
#include "framework/types.h"

#include <atomic>

class zadRefCountObject {
public:
    zadRefCountObject() : m_refCount(0) {}
    // A copy is a new object: it starts without references.
    zadRefCountObject(const zadRefCountObject&) : m_refCount(0) {}
    zadRefCountObject& operator=(const zadRefCountObject&) { return *this; }

    virtual ~zadRefCountObject() { ZAD_ASSERT(m_refCount == 0); }

    std::atomic<int32> m_refCount;
};

template <typename T>
class zadRefCountPtr {
public:
    zadRefCountPtr() = default;
    explicit zadRefCountPtr(T* object) { Assign(object); }
    zadRefCountPtr(const zadRefCountPtr& other) { AssignPtr(other); }
    ~zadRefCountPtr() { Reset(); }

    zadRefCountPtr& operator=(const zadRefCountPtr& other)
    {
        AssignPtr(other);
        return *this;
    }
    zadRefCountPtr& operator=(T* object)
    {
        Assign(object);
        return *this;
    }

    // Holds object instead of the current one; nothing when it already holds it.
    void Assign(T* object)
    {
        if (object == m_pObject) {
            return;
        }
        // The new count is taken before the old one is dropped, so an object reachable only
        // through the old one survives the exchange.
        if (object) {
            object->m_refCount.fetch_add(1, std::memory_order_seq_cst);
        }
        T* old = m_pObject;
        m_pObject = object;
        Release(old);
    }

    void AssignPtr(const zadRefCountPtr& other) { Assign(other.m_pObject); }

    // Drops the held count; the last one deletes the object.
    void Reset()
    {
        T* old = m_pObject;
        m_pObject = nullptr;
        Release(old);
    }

    T* RefType() const { return m_pObject; }

private:
    static void Release(T* object)
    {
        if (object && object->m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            delete object;
        }
    }

    T* m_pObject = nullptr;
};
