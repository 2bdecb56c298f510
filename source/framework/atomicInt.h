// zadAtomicInt: a 32-bit counter changed only with locked (sequentially consistent) instructions.
#pragma once

#include "framework/types.h"

#include <atomic>

class zadAtomicInt {
public:
    zadAtomicInt() : m_value(0) {}
    explicit zadAtomicInt(int32 value) : m_value(value) {}
    zadAtomicInt(const zadAtomicInt&) = delete;
    zadAtomicInt& operator=(const zadAtomicInt&) = delete;

    // An atomic read, done as a compare-and-swap of 0 with 0.
    int32 Get() const
    {
        int32 expected = 0;
        m_value.compare_exchange_strong(expected, 0, std::memory_order_seq_cst);
        return expected;
    }
    void Set(int32 value) { m_value.exchange(value, std::memory_order_seq_cst); }
    // Both return the new value.
    int32 Increment() { return m_value.fetch_add(1, std::memory_order_seq_cst) + 1; }
    int32 Decrement() { return m_value.fetch_sub(1, std::memory_order_seq_cst) - 1; }

private:
    mutable std::atomic<int32> m_value;
};
