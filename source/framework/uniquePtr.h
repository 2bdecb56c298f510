// zadUniquePtr: single ownership. Objects are deleted (polymorphic ones through their virtual
// deleting destructor); raw buffers (void, char and byte types: whole-file contents) come from
// malloc and are released with free.
#pragma once

#include "framework/types.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

template <typename T>
class zadUniquePtr {
public:
    zadUniquePtr() = default;
    explicit zadUniquePtr(T* pointer) : m_pPtr(pointer) {}
    zadUniquePtr(const zadUniquePtr&) = delete;
    zadUniquePtr& operator=(const zadUniquePtr&) = delete;
    zadUniquePtr(zadUniquePtr&& other) noexcept : m_pPtr(other.m_pPtr) { other.m_pPtr = nullptr; }
    zadUniquePtr& operator=(zadUniquePtr&& other) noexcept
    {
        if (&other != this) {
            Reset(other.m_pPtr);
            other.m_pPtr = nullptr;
        }
        return *this;
    }
    ~zadUniquePtr() { Destroy(m_pPtr); }

    T* Get() const { return m_pPtr; }
    T* operator->() const { return m_pPtr; }
    // Gives up ownership without destroying.
    T* Release()
    {
        T* pointer = m_pPtr;
        m_pPtr = nullptr;
        return pointer;
    }
    // Destroys the held object and holds pointer instead.
    void Reset(T* pointer = nullptr)
    {
        T* old = m_pPtr;
        m_pPtr = pointer;
        if (old != pointer) {
            Destroy(old);
        }
    }

private:
    static constexpr bool kIsRawBuffer = std::is_void_v<T> || std::is_same_v<std::remove_cv_t<T>, char> ||
                                         std::is_same_v<std::remove_cv_t<T>, signed char> ||
                                         std::is_same_v<std::remove_cv_t<T>, unsigned char> ||
                                         std::is_same_v<std::remove_cv_t<T>, std::byte>;

    static void Destroy(T* pointer)
    {
        if (!pointer) {
            return;
        }
        if constexpr (kIsRawBuffer) {
            std::free(const_cast<std::remove_cv_t<T>*>(pointer));
        } else {
            delete pointer;
        }
    }

    T* m_pPtr = nullptr;
};
