// Arrays: the growable zadArray (and zadPtrArray over it), and the fixed-length zadFixedArray
// and zadStaticArray.
//
// zadArray keeps its elements in storage from the runtime allocator and grows it with realloc,
// so elements are relocated bytewise: every element type must be one whose bytes may be moved
// (texts, shared pointers, plain records). Slots beyond the length are raw bytes, never
// constructed. Element access is checked against the allocated size, not against the length;
// callers keep indices below Length().
#pragma once

#include "framework/assert.h"
#include "framework/types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename T>
class zadArray {
public:
    static constexpr uint32 kDefaultGranularity = 64;

    zadArray() = default;
    explicit zadArray(uint32 granularity) : m_dwGranularity(granularity) {}

    zadArray(const zadArray& other) : m_dwGranularity(other.m_dwGranularity)
    {
        Resize(other.m_dwLength);
        CopyConstructFrom(other.m_pData, other.m_dwLength);
        m_dwLength = other.m_dwLength;
    }

    zadArray& operator=(const zadArray& other)
    {
        if (this == &other) {
            return *this;
        }
        DestroyRange(0, m_dwLength);
        m_dwLength = 0;
        m_dwGranularity = other.m_dwGranularity;
        Resize(other.m_dwLength);
        CopyConstructFrom(other.m_pData, other.m_dwLength);
        m_dwLength = other.m_dwLength;
        return *this;
    }

    ~zadArray() { Clear(); }

    // Destroys every element and frees the storage.
    void Clear()
    {
        if (m_pData) {
            ZAD_ASSERT(m_dwSize > 0);
            DestroyRange(0, m_dwLength);
            std::free(m_pData);
        }
        m_pData = nullptr;
        m_dwSize = 0;
        m_dwLength = 0;
    }

    // Destroys every element and keeps the storage for the next ones.
    void Empty()
    {
        DestroyRange(0, m_dwLength);
        m_dwLength = 0;
    }

    // Appends a copy of value and returns the new element. Storage grows one granularity step
    // at a time and at least one free slot always remains after a push. The value may be an
    // element of this array.
    T* Push(const T& value)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            // Plain values are taken first, before growth may move the storage they live in;
            // the copy stays in registers.
            const T copy = value;
            if (m_dwLength + 1 >= m_dwSize) [[unlikely]] {
                Grow();
            }
            return Place(copy);
        } else {
            if (m_dwLength + 1 >= m_dwSize) [[unlikely]] {
                if (IsOwnElement(value)) {
                    T copy(value);
                    Grow();
                    return Place(std::move(copy));
                }
                Grow();
            }
            return Place(value);
        }
    }

    T* Push(T&& value)
    {
        if constexpr (std::is_trivially_copyable_v<T>) {
            return Push(static_cast<const T&>(value));
        } else {
            if (m_dwLength + 1 >= m_dwSize) [[unlikely]] {
                if (IsOwnElement(value)) {
                    T moved(std::move(value));
                    Grow();
                    return Place(std::move(moved));
                }
                Grow();
            }
            return Place(std::move(value));
        }
    }

    // Appends count elements whose bytes are left as they are and returns the first, for plain
    // element types that a reader fills in a run (the caller writes every one of them). Storage
    // grows to the run's end (at least doubling storage that exists), and one free slot remains
    // after the run.
    T* PushSlots(uint32 count)
    {
        static_assert(std::is_trivially_copyable_v<T>, "PushSlots leaves the elements unconstructed");
        const uint32 length = m_dwLength;
        ZAD_ASSERT(count < 0x7FFFFFFFu - length);
        if (length + count >= m_dwSize) {
            const uint32 needed = length + count + 1;
            const uint64 doubled = 2ull * m_dwSize;
            Resize(m_dwSize != 0 && needed < doubled && doubled < 0x80000000ull ? uint32(doubled) : needed);
        }
        m_dwLength = length + count;
        return m_pData + length;
    }

    // Sets the allocated size to newSize rounded up to the granularity. A size of 0 destroys
    // every element and frees the storage; a size below the length destroys the elements from
    // newSize on and shortens the length to newSize.
    void Resize(uint32 newSize)
    {
        if (newSize == m_dwSize) {
            return;
        }
        if (newSize == 0) {
            Clear();
            return;
        }
        const uint32 rounded = RoundToGranularity(newSize);
        if (m_dwSize == 0) {
            ZAD_ASSERT_MSG(rounded != 0, "newSize != 0");
            m_pData = static_cast<T*>(std::malloc(size_t(rounded) * sizeof(T)));
        } else {
            // The cut comes first: a size that rounds to the allocated one still shortens.
            if (newSize < m_dwLength) {
                DestroyRange(newSize, m_dwLength);
                m_dwLength = newSize;
            }
            if (rounded == m_dwSize) {
                return;
            }
            m_pData = static_cast<T*>(std::realloc(m_pData, size_t(rounded) * sizeof(T)));
        }
        m_dwSize = rounded;
    }

    // n rounded up to a multiple of the granularity (n itself when it is one).
    uint32 RoundToGranularity(uint32 n) const
    {
        ZAD_ASSERT(m_dwGranularity > 0);
        const uint32 rest = n % m_dwGranularity;
        return rest == 0 ? n : n + (m_dwGranularity - rest);
    }

    // Shrinks the storage to the length rounded up to the granularity. An empty array keeps its
    // storage.
    void Compact()
    {
        if (m_dwLength != 0 && RoundToGranularity(m_dwLength) != m_dwSize) {
            Resize(m_dwLength);
        }
    }

    // Removes the element at index; the following elements move down one place, and the
    // storage is compacted.
    void RemoveIndex(uint32 index)
    {
        const uint32 nCount = 1;
        if (m_dwLength == 0) {
            return;
        }
        ZAD_ASSERT(index < m_dwSize);
        ZAD_ASSERT(m_dwGranularity > 0);
        ZAD_ASSERT(index + nCount <= m_dwLength);
        if (index + nCount > m_dwLength) {
            return;
        }
        const uint32 moved = m_dwLength - (index + nCount);
        if (moved > 0) {
            ZAD_ASSERT(index + nCount < m_dwLength);
            if constexpr (std::is_trivially_copyable_v<T>) {
                std::memmove(static_cast<void*>(m_pData + index), m_pData + index + nCount, size_t(moved) * sizeof(T));
            } else {
                for (uint32 i = index; i < index + moved; ++i) {
                    m_pData[i] = std::move(m_pData[i + nCount]);
                }
            }
        }
        const uint32 dwTrimStart = index + moved;
        ZAD_ASSERT(dwTrimStart < m_dwLength);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            m_pData[dwTrimStart].~T();
        }
        m_dwLength -= nCount;
        Compact();
    }

    // Removes the last element.
    void Pop()
    {
        if (m_pData && m_dwLength != 0) {
            RemoveIndex(m_dwLength - 1);
        }
    }

    // Removes the first element equal to value; nothing when there is none.
    void Remove(const T& value)
    {
        const uint32 index = Find(value);
        if (index != kNotFound) {
            RemoveIndex(index);
        }
    }

    // Index of the first element equal to value, or 0xFFFFFFFF.
    uint32 Find(const T& value) const
    {
        for (uint32 i = 0; i < m_dwLength; ++i) {
            if (m_pData[i] == value) {
                return i;
            }
        }
        return kNotFound;
    }

    bool Contains(const T& value) const { return Find(value) != kNotFound; }

    // Appends copies of arr's elements.
    void Append(const zadArray& arr)
    {
        ZAD_ASSERT(&arr != this);
        if (&arr == this || arr.m_dwLength == 0) {
            return;
        }
        Resize(m_dwLength + arr.m_dwLength);
        for (uint32 i = 0; i < arr.m_dwLength; ++i) {
            new (m_pData + m_dwLength + i) T(arr.m_pData[i]);
        }
        m_dwLength += arr.m_dwLength;
    }

    // The length never exceeds the allocated size, so an index below the length needs no
    // further check; testing that first lets a loop that runs to Length() drop the check.
    T& operator[](uint32 index)
    {
        if (index >= m_dwLength) [[unlikely]] {
            ZAD_ASSERT(index < m_dwSize);
        }
        return m_pData[index];
    }
    const T& operator[](uint32 index) const
    {
        if (index >= m_dwLength) [[unlikely]] {
            ZAD_ASSERT(index < m_dwSize);
        }
        return m_pData[index];
    }

    T& First()
    {
        ZAD_ASSERT(m_dwLength != 0);
        return m_pData[0];
    }
    const T& First() const
    {
        ZAD_ASSERT(m_dwLength != 0);
        return m_pData[0];
    }
    T& Last()
    {
        ZAD_ASSERT(m_dwLength != 0);
        return m_pData[m_dwLength - 1];
    }
    const T& Last() const
    {
        ZAD_ASSERT(m_dwLength > 0);
        return m_pData[m_dwLength - 1];
    }

    T* Data()
    {
        ZAD_ASSERT(m_dwSize > 0);
        return m_pData;
    }
    const T* Data() const
    {
        ZAD_ASSERT(m_dwSize > 0);
        return m_pData;
    }

    uint32 Length() const { return m_dwLength; }
    // Allocated slots.
    uint32 Size() const { return m_dwSize; }
    uint32 Granularity() const { return m_dwGranularity; }

    static constexpr uint32 kNotFound = 0xFFFFFFFFu;

private:
    // The push path's growth step: Resize(m_dwSize + 1), which always allocates or reallocates
    // one granularity step more. It is kept out of line so that a push stays small, and works on
    // copies of the fields so that the array's own fields need not live in memory while a loop
    // pushes.
    void Grow()
    {
        const Storage grown = GrowStorage(m_pData, m_dwSize, m_dwGranularity);
        m_pData = grown.data;
        m_dwSize = grown.size;
    }

    struct Storage {
        T* data;
        uint32 size;
    };

    [[gnu::noinline]] static Storage GrowStorage(T* data, uint32 size, uint32 granularity) noexcept
    {
        ZAD_ASSERT_MSG(granularity > 0, "m_dwGranularity > 0");
        const uint32 newSize = size + 1;
        const uint32 rest = granularity ? newSize % granularity : 0;
        const uint32 rounded = rest == 0 ? newSize : newSize + (granularity - rest);
        const size_t bytes = size_t(rounded) * sizeof(T);
        if (size == 0) {
            return {static_cast<T*>(std::malloc(bytes)), rounded};
        }
        // The block may already hold the new size: a long array's block is doubled at least, so
        // that a long run of pushes reallocates only now and then.
        if (malloc_usable_size(data) >= bytes) {
            return {data, rounded};
        }
        const size_t request = std::max(bytes, size_t(size) * sizeof(T) * 2);
        return {static_cast<T*>(std::realloc(static_cast<void*>(data), request)), rounded};
    }

    // Constructs the element after the last one and counts it. The length is stored after the
    // element: an element's bytes may, for all the compiler knows, overlap the length, and
    // storing the length last lets the next push use it without reading it back.
    template <typename U>
    T* Place(U&& value)
    {
        const uint32 length = m_dwLength;
        T* slot = new (m_pData + length) T(std::forward<U>(value));
        m_dwLength = length + 1;
        return slot;
    }

    bool IsOwnElement(const T& value) const
    {
        const T* p = std::addressof(value);
        return m_pData && !std::less<const T*>()(p, m_pData) && std::less<const T*>()(p, m_pData + m_dwLength);
    }

    void CopyConstructFrom(const T* src, uint32 count)
    {
        for (uint32 i = 0; i < count; ++i) {
            new (m_pData + i) T(src[i]);
        }
    }

    void DestroyRange(uint32 from, uint32 to)
    {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (uint32 i = from; i < to; ++i) {
                m_pData[i].~T();
            }
        }
    }

    T* m_pData = nullptr;
    uint32 m_dwSize = 0;
    uint32 m_dwLength = 0;
    uint32 m_dwGranularity = kDefaultGranularity;
};

// An array of pointers to blocks allocated with malloc.
template <typename T>
class zadPtrArray {
public:
    // Frees the element at nIndex with free and removes its slot.
    void RemoveAndFree(uint32 nIndex)
    {
        const uint32 nCount = 1;
        ZAD_ASSERT(nIndex <= m_array.Length() - 1);
        ZAD_ASSERT(nIndex + nCount <= m_array.Length());
        if (nIndex + nCount > m_array.Length()) {
            return;
        }
        std::free(m_array[nIndex]);
        m_array.RemoveIndex(nIndex);
    }

    zadArray<T*> m_array;
};

// An array whose length is set as a whole. Its storage is one malloc of the element count times
// the element size rounded up to a multiple of 16 bytes, with the elements constructed in place
// (plain records zero-filled). It never grows: a new length destroys the elements and allocates
// again.
template <typename T>
class zadFixedArray {
public:
    zadFixedArray() = default;
    explicit zadFixedArray(uint64 count) { Init(count); }

    zadFixedArray(const zadFixedArray& other) { CopyFrom(other); }
    zadFixedArray& operator=(const zadFixedArray& other)
    {
        if (this != &other) {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }

    ~zadFixedArray() { Clear(); }

    void Init(uint64 count)
    {
        Clear();
        if (count == 0) {
            return;
        }
        m_pData = Allocate(count);
        // Allocate's zero bytes are already the value of a plain element (numbers, pointers and
        // records of them; a member pointer's null is not zero bytes).
        if constexpr (!std::is_trivially_default_constructible_v<T> || std::is_member_pointer_v<T>) {
            for (uint64 i = 0; i < count; ++i) {
                new (m_pData + i) T();
            }
        }
        m_dwLength = count;
    }

    void Clear()
    {
        if (m_pData) {
            if constexpr (!std::is_trivially_destructible_v<T>) {
                for (uint64 i = 0; i < m_dwLength; ++i) {
                    m_pData[i].~T();
                }
            }
            std::free(m_pData);
        }
        m_pData = nullptr;
        m_dwLength = 0;
    }

    T& operator[](uint64 index)
    {
        ZAD_ASSERT(index < m_dwLength);
        return m_pData[index];
    }
    const T& operator[](uint64 index) const
    {
        ZAD_ASSERT(index < m_dwLength);
        return m_pData[index];
    }

    T* Data() { return m_pData; }
    const T* Data() const { return m_pData; }
    uint64 Length() const { return m_dwLength; }

    // Exchanges the elements with other's; no element moves, so pointers to them stay valid.
    void Swap(zadFixedArray& other)
    {
        std::swap(m_pData, other.m_pData);
        std::swap(m_dwLength, other.m_dwLength);
    }

private:
    static T* Allocate(uint64 count)
    {
        const size_t bytes = (size_t(count) * sizeof(T) + 15) & ~size_t(15);
        // Zeroed by the allocator: a large block then comes as the system's zero pages.
        return static_cast<T*>(std::calloc(1, bytes));
    }

    void CopyFrom(const zadFixedArray& other)
    {
        if (other.m_dwLength == 0) {
            return;
        }
        m_pData = Allocate(other.m_dwLength);
        for (uint64 i = 0; i < other.m_dwLength; ++i) {
            new (m_pData + i) T(other.m_pData[i]);
        }
        m_dwLength = other.m_dwLength;
    }

    T* m_pData = nullptr;
    uint64 m_dwLength = 0;
};

// N elements held inside the owner; only the index check differs from a plain array.
template <typename T, uint32 N>
class zadStaticArray {
public:
    T& operator[](uint32 index)
    {
        ZAD_ASSERT(index < N);
        return m_data[index];
    }
    const T& operator[](uint32 index) const
    {
        ZAD_ASSERT(index < N);
        return m_data[index];
    }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    static constexpr uint32 Length() { return N; }

private:
    T m_data[N];
};
