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

    // A sequentially consistent read. It writes nothing, so threads that only read the counter
    // do not take its cache line from each other.
    int32 Get() const { return m_value.load(std::memory_order_seq_cst); }
    void Set(int32 value) { m_value.exchange(value, std::memory_order_seq_cst); }
    // The three return the new value.
    int32 Increment() { return m_value.fetch_add(1, std::memory_order_seq_cst) + 1; }
    int32 Decrement() { return m_value.fetch_sub(1, std::memory_order_seq_cst) - 1; }
    int32 Add(int32 amount) { return m_value.fetch_add(amount, std::memory_order_seq_cst) + amount; }

private:
    std::atomic<int32> m_value;
};
