// Reference-counted ownership: zadSharedPtr with zadWeakPtr over a control block.
//
// The control block (zadSharedPtrInternals::zadReferenceController<1>) holds a strong and a weak
// count, both starting at 1; the weak count holds one reference for all strong owners together.
// The object lives while the strong count is above 0, the control block while the weak count
// is. Counts change only with locked atomic instructions, so pointers may be copied and released
// on different threads (each pointer object itself belongs to one thread at a time).
#pragma once

#include "framework/assert.h"
#include "framework/types.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

namespace zadSharedPtrInternals {

// Byte buffers are owned as arrays (new[]); everything else as a single object.
template <typename T>
inline constexpr bool kIsByteBuffer =
    std::is_same_v<std::remove_cv_t<T>, char> || std::is_same_v<std::remove_cv_t<T>, signed char> ||
    std::is_same_v<std::remove_cv_t<T>, unsigned char> || std::is_same_v<std::remove_cv_t<T>, std::byte>;

template <int N>
class zadReferenceController {
public:
    zadReferenceController() : m_strongCount(1), m_weakCount(1) {}
    zadReferenceController(const zadReferenceController&) = delete;
    zadReferenceController& operator=(const zadReferenceController&) = delete;

    // Destroys the owned object.
    virtual void DestroyObject() = 0;
    virtual ~zadReferenceController() = default;

    void AddStrong() { m_strongCount.fetch_add(1, std::memory_order_seq_cst); }
    void AddWeak() { m_weakCount.fetch_add(1, std::memory_order_seq_cst); }

    // Drops one strong reference: the last one destroys the object and then drops the strong
    // owners' weak reference.
    void ReleaseStrong()
    {
        if (m_strongCount.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            DestroyObject();
            ReleaseWeak();
        }
    }

    // Drops one weak reference: the last one deletes the control block.
    void ReleaseWeak()
    {
        if (m_weakCount.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            delete this;
        }
    }

    // Takes a strong reference unless the strong count already reached 0.
    bool TryAddStrong()
    {
        int32 n = m_strongCount.load(std::memory_order_seq_cst);
        while (n != 0) {
            if (m_strongCount.compare_exchange_weak(n, n + 1, std::memory_order_seq_cst)) {
                return true;
            }
        }
        return false;
    }

    int32 StrongCount() const { return m_strongCount.load(); }
    int32 WeakCount() const { return m_weakCount.load(); }

private:
    std::atomic<int32> m_strongCount;
    std::atomic<int32> m_weakCount;
};

template <typename T, int N>
class zadReferenceControllerImpl final : public zadReferenceController<N> {
public:
    explicit zadReferenceControllerImpl(T* object) : m_pObject(object) {}

    void DestroyObject() override
    {
        if constexpr (kIsByteBuffer<T>) {
            delete[] m_pObject;
        } else {
            // Polymorphic objects go through their virtual deleting destructor.
            delete m_pObject;
        }
        m_pObject = nullptr;
    }

private:
    T* m_pObject;
};

} // namespace zadSharedPtrInternals

using zadReferenceController = zadSharedPtrInternals::zadReferenceController<1>;

template <typename T>
class zadWeakPtr;

template <typename T>
class zadSharedPtr {
public:
    zadSharedPtr() = default;
    zadSharedPtr(std::nullptr_t) {}

    // Takes ownership of a new object (byte buffers come from new[]). The control block is made
    // for the object's own type, so it is destroyed as what it is.
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    explicit zadSharedPtr(U* object)
    {
        if (object) {
            m_pObject = object;
            m_pController = new zadSharedPtrInternals::zadReferenceControllerImpl<U, 1>(object);
        }
    }

    zadSharedPtr(const zadSharedPtr& other) : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        if (m_pController) {
            m_pController->AddStrong();
        }
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadSharedPtr(const zadSharedPtr<U>& other) : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        if (m_pController) {
            m_pController->AddStrong();
        }
    }

    zadSharedPtr(zadSharedPtr&& other) noexcept : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        other.m_pObject = nullptr;
        other.m_pController = nullptr;
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadSharedPtr(zadSharedPtr<U>&& other) noexcept : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        other.m_pObject = nullptr;
        other.m_pController = nullptr;
    }

    ~zadSharedPtr() { ReleaseController(); }

    // The old object, when this pointer held its last reference, is destroyed after the new one
    // is in place; assigning the value already held changes no count.
    zadSharedPtr& operator=(const zadSharedPtr& other) { return CopyAssign(other.m_pObject, other.m_pController); }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadSharedPtr& operator=(const zadSharedPtr<U>& other)
    {
        return CopyAssign(other.m_pObject, other.m_pController);
    }

    // Takes the temporary's object; the temporary keeps its reference to the control block
    // until it is destroyed.
    zadSharedPtr& operator=(zadSharedPtr&& other) noexcept { return MoveAssign(other); }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadSharedPtr& operator=(zadSharedPtr<U>&& other) noexcept
    {
        return MoveAssign(other);
    }

    zadSharedPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    void Reset() { ReleaseController(); }

    T* Get() const
    {
        ZAD_ASSERT(IsValid());
        return m_pObject;
    }
    T* operator->() const
    {
        ZAD_ASSERT(IsValid());
        return m_pObject;
    }
    T& operator*() const
    {
        ZAD_ASSERT(IsValid());
        return *m_pObject;
    }
    bool IsValid() const { return m_pObject != nullptr; }

    // Drops this pointer's strong reference and empties it.
    void ReleaseController()
    {
        zadReferenceController* controller = m_pController;
        m_pObject = nullptr;
        m_pController = nullptr;
        if (controller) {
            controller->ReleaseStrong();
        }
    }

    // Points slot at other's control block: takes a strong reference on other, then drops the
    // one slot held.
    static void AssignController(zadReferenceController*& slot, zadReferenceController* other)
    {
        if (slot == other) {
            return;
        }
        if (other) {
            other->AddStrong();
        }
        zadReferenceController* old = slot;
        slot = other;
        if (old) {
            old->ReleaseStrong();
        }
    }

    // The control block's counts (0 for an empty pointer).
    int32 StrongCount() const { return m_pController ? m_pController->StrongCount() : 0; }
    int32 WeakCount() const { return m_pController ? m_pController->WeakCount() : 0; }

    template <typename U>
    bool operator==(const zadSharedPtr<U>& other) const
    {
        return m_pObject == other.m_pObject;
    }

private:
    template <typename>
    friend class zadSharedPtr;
    template <typename>
    friend class zadWeakPtr;

    template <typename U>
    zadSharedPtr& CopyAssign(U* object, zadReferenceController* controller)
    {
        zadReferenceController* extra = m_pController;
        if (extra) {
            extra->AddStrong();
        }
        AssignController(m_pController, controller);
        m_pObject = object;
        if (extra) {
            extra->ReleaseStrong();
        }
        return *this;
    }

    template <typename U>
    zadSharedPtr& MoveAssign(zadSharedPtr<U>& other)
    {
        if (static_cast<const void*>(&other) == static_cast<const void*>(this)) {
            return *this;
        }
        T* object = other.m_pObject;
        other.m_pObject = nullptr;
        AssignController(m_pController, other.m_pController);
        m_pObject = object;
        return *this;
    }

    T* m_pObject = nullptr;
    zadReferenceController* m_pController = nullptr;
};

template <typename T>
class zadWeakPtr {
public:
    zadWeakPtr() = default;

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadWeakPtr(const zadSharedPtr<U>& shared) : m_pObject(shared.m_pObject), m_pController(shared.m_pController)
    {
        if (m_pController) {
            m_pController->AddWeak();
        }
    }

    zadWeakPtr(const zadWeakPtr& other) : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        if (m_pController) {
            m_pController->AddWeak();
        }
    }

    zadWeakPtr(zadWeakPtr&& other) noexcept : m_pObject(other.m_pObject), m_pController(other.m_pController)
    {
        other.m_pObject = nullptr;
        other.m_pController = nullptr;
    }

    ~zadWeakPtr() { Reset(); }

    zadWeakPtr& operator=(const zadWeakPtr& other)
    {
        Assign(other.m_pObject, other.m_pController);
        return *this;
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    zadWeakPtr& operator=(const zadSharedPtr<U>& shared)
    {
        Assign(shared.m_pObject, shared.m_pController);
        return *this;
    }

    // Takes the temporary's object; the temporary keeps its weak reference to the control block
    // until it is destroyed.
    zadWeakPtr& operator=(zadWeakPtr&& other) noexcept
    {
        if (&other != this) {
            T* object = other.m_pObject;
            other.m_pObject = nullptr;
            Assign(object, other.m_pController);
        }
        return *this;
    }

    void Reset()
    {
        zadReferenceController* controller = m_pController;
        m_pObject = nullptr;
        m_pController = nullptr;
        if (controller) {
            controller->ReleaseWeak();
        }
    }

    // A strong pointer to the object, or an empty one when the object is gone. Never revives an
    // object whose strong count reached 0.
    zadSharedPtr<T> Lock() const
    {
        zadSharedPtr<T> result;
        if (m_pController && m_pController->TryAddStrong()) {
            result.m_pObject = m_pObject;
            result.m_pController = m_pController;
        }
        return result;
    }

    // Whether the object is gone (or there never was one).
    bool Expired() const { return !m_pController || m_pController->StrongCount() == 0; }

private:
    void Assign(T* object, zadReferenceController* controller)
    {
        m_pObject = object;
        if (controller != m_pController) {
            if (controller) {
                controller->AddWeak();
            }
            zadReferenceController* old = m_pController;
            m_pController = controller;
            if (old) {
                old->ReleaseWeak();
            }
        }
    }

    T* m_pObject = nullptr;
    zadReferenceController* m_pController = nullptr;
};
