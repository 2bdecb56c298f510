// zadStack: a growable stack of slots. Storage comes from the array allocator, is allocated on
// the first push and grows by the stack size the owner chose at construction. Element access is
// checked against the allocated slots, not against the number pushed.
#pragma once

#include "framework/assert.h"
#include "framework/types.h"

#include <memory>
#include <utility>

template <typename T>
class zadStack {
public:
    explicit zadStack(uint32 stackSize) : size(stackSize) {}
    zadStack(const zadStack&) = delete;
    zadStack& operator=(const zadStack&) = delete;

    ~zadStack()
    {
        if (data && length != 0) {
            delete[] data;
            data = nullptr;
            length = 0;
            count = 0;
        }
    }

    // Replaces the storage by stackSize fresh slots (plain elements zero-filled) and empties
    // the stack.
    void Init(uint32 stackSize)
    {
        ZAD_ASSERT(stackSize != 0);
        if (stackSize == 0) {
            return;
        }
        delete[] data;
        data = new T[stackSize]();
        length = stackSize;
        count = 0;
    }

    // Returns the next free slot and counts it as pushed.
    T* Push()
    {
        ZAD_ASSERT(size != 0);
        if (!data) {
            Init(size);
        }
        if (count == length) {
            Grow();
        }
        return &data[count++];
    }

    T* Push(const T& value)
    {
        ZAD_ASSERT(size != 0);
        if (!data) {
            Init(size);
        }
        if (count == length) {
            const T* p = std::addressof(value);
            if (p >= data && p < data + length) {
                // The value lives in the storage that is about to be replaced.
                T copy(value);
                Grow();
                data[count] = std::move(copy);
                return &data[count++];
            }
            Grow();
        }
        data[count] = value;
        return &data[count++];
    }

    T& operator[](uint32 index)
    {
        ZAD_ASSERT(index < length);
        return data[index];
    }
    const T& operator[](uint32 index) const
    {
        ZAD_ASSERT(index < length);
        return data[index];
    }

    uint32 CurrentLength() const { return count; }
    // Removes the top entry; nothing on an empty stack.
    void Pop()
    {
        if (count != 0) {
            --count;
        }
    }
    // Empties the stack; the storage is kept.
    void Reset() { count = 0; }
    // Allocated slots.
    uint32 Length() const { return length; }

private:
    void Grow()
    {
        T* grown = new T[length + size]();
        for (uint32 i = 0; i < count; ++i) {
            grown[i] = std::move(data[i]);
        }
        delete[] data;
        data = grown;
        length += size;
    }

    T* data = nullptr;
    uint32 length = 0; // allocated slots
    uint32 count = 0;  // slots pushed
    uint32 size;       // initial allocation and growth step
};
