// Named events ("signals") and the callbacks connected to them.
//
// A delegate table maps an event name to a list of callbacks; each callback is an owner object
// and one of its member functions. Raising an event calls the callbacks of its name first to
// last with the event's arguments. One name of a table has one argument list: in builds with
// assertions (NDEBUG not defined) connecting a callback whose argument list differs from those
// already under its name, and raising an event with arguments a callback of its name does not
// take, fail an assertion; without them such a callback is passed over. Connecting twice calls
// twice.
//
// Lists are singly linked through shared pointers: the first callback of a name is the table's
// value for that name and, when others follow it, also keeps the last one (m_pLast) so that
// appending is constant time. While an event is raised every node is held by a shared reference
// as it runs and as its successor is read, so callbacks may disconnect themselves or connect
// others during the raise.
//
// Four process-wide tables (game, render-resource lifecycle, online-service and UI events) are
// created on first use; actors and AI brains own tables of their own. Tables take no locks.
#pragma once

#include "framework/assert.h"
#include "framework/dict.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "framework/types.h"

#include <typeinfo>
#include <utility>

// Whether the tables check that callbacks and raises of one name agree on the argument list.
#ifdef NDEBUG
inline constexpr bool kDelegateChecksArguments = false;
#else
inline constexpr bool kDelegateChecksArguments = true;
#endif

// One node of a callback list.
class zadDelegateCallbackBase {
public:
    zadDelegateCallbackBase() = default;
    zadDelegateCallbackBase(const zadDelegateCallbackBase&) = delete;
    zadDelegateCallbackBase& operator=(const zadDelegateCallbackBase&) = delete;

    // Releases m_pLast, then m_pNext (which may delete the rest of the chain), then the name.
    virtual ~zadDelegateCallbackBase()
    {
        m_pLast.Reset();
        m_pNext.Reset();
    }

    // The object whose member function the callback calls.
    virtual void* GetOwner() const = 0;
    // The argument list the callback takes (the type of its callable interface); void's for a
    // callback that does not say.
    virtual const std::type_info& GetArgumentList() const { return typeid(void); }

    // Called on the first callback of a list: links cb at the end of the list.
    void Append(const zadSharedPtr<zadDelegateCallbackBase>& cb)
    {
        if (m_pNext.IsValid()) {
            ZAD_ASSERT_MSG(m_pLast.IsValid(), "m_pLast.Get()");
            if (!m_pLast.IsValid()) {
                return;
            }
            m_pLast->m_pNext = cb;
        } else {
            m_pNext = cb;
        }
        m_pLast = cb;
    }

    const zadStr& GetName() const { return m_strName; }
    void SetName(const char* name) { m_strName = name; }

    zadStr m_strName;                              // the event name the callback is registered under
    zadSharedPtr<zadDelegateCallbackBase> m_pNext; // next callback of the same name
    zadSharedPtr<zadDelegateCallbackBase> m_pLast; // on a first callback with successors: the last one
};

// The callable side of a callback, one interface per argument list. Used with: no arguments;
// void*; zadDict&; bool&; int32&; uint64& and zadStr&.
template <typename... Args>
class zadDelegateCallableWith {
public:
    virtual ~zadDelegateCallableWith() = default;
    virtual void Invoke(Args... args) = 0;
};

// A callback bound to an owner object and one of its member functions. Created with new and
// handed to a table inside a zadSharedPtr; the last reference deletes it.
template <typename Owner, typename... Args>
class zadDelegateCallback final : public zadDelegateCallbackBase, public zadDelegateCallableWith<Args...> {
public:
    typedef void (Owner::*Function)(Args...);

    zadDelegateCallback(const char* name, Owner* owner, Function function) : m_pOwner(owner), m_pFunction(function)
    {
        SetName(name);
    }

    void* GetOwner() const override { return static_cast<void*>(m_pOwner); }
    const std::type_info& GetArgumentList() const override { return typeid(zadDelegateCallableWith<Args...>); }

    // Virtual member functions dispatch to the owner's override.
    void Invoke(Args... args) override { (m_pOwner->*m_pFunction)(std::forward<Args>(args)...); }

private:
    Owner* m_pOwner;
    Function m_pFunction;
};

// Makes a callback ready for zadDelegateTable::Add.
template <typename Owner, typename... Args>
zadSharedPtr<zadDelegateCallbackBase> zadMakeDelegate(const char* name, Owner* owner, void (Owner::*function)(Args...))
{
    return zadSharedPtr<zadDelegateCallbackBase>(new zadDelegateCallback<Owner, Args...>(name, owner, function));
}

// Event name -> first callback of that name. Names are hashed h = h * 65599 + signed byte and
// compared byte for byte (case matters).
class zadDelegateTable : public zadHashTable<zadStr, zadSharedPtr<zadDelegateCallbackBase>> {
public:
    typedef zadSharedPtr<zadDelegateCallbackBase> CallbackPtr;
    typedef zadHashTable<zadStr, CallbackPtr> Base;

    zadDelegateTable() = default;

    // The process-wide tables, created on first use and destroyed at exit.
    static zadDelegateTable& GetGlobal()
    { // game events
        static zadDelegateTable table;
        return table;
    }
    static zadDelegateTable& GetRender()
    { // render-resource lifecycle events
        static zadDelegateTable table;
        return table;
    }
    static zadDelegateTable& GetSocial()
    { // online-service events
        static zadDelegateTable table;
        return table;
    }
    static zadDelegateTable& GetUI()
    { // UI events
        static zadDelegateTable table;
        return table;
    }

    // Registers cb under its own name, after every callback already there.
    void Add(const CallbackPtr& cb)
    {
        if (!cb.IsValid()) {
            return;
        }
        if (Node* node = FindNode(cb->GetName().c_str())) {
            if (kDelegateChecksArguments) {
                ZAD_ASSERT_MSG(SameArgumentList(*node->value, cb->GetArgumentList()),
                               "a callback takes the argument list of the others of its event name");
            }
            node->value->Append(cb);
        } else {
            Base::Add(cb->GetName(), cb);
        }
    }

    // Connects owner's member function under name.
    template <typename Owner, typename... Args>
    void Add(const char* name, Owner* owner, void (Owner::*function)(Args...))
    {
        Add(zadMakeDelegate(name, owner, function));
    }

    // The first callback of name, or null.
    zadDelegateCallbackBase* Find(const char* name) const
    {
        Node* node = FindNode(name);
        return node ? node->value.Get() : nullptr;
    }

    // Raising: every callback of name whose argument list is exactly the raised one is called,
    // first to last.
    void Execute(const char* name) { ExecuteWith<>(name); }
    void ExecutePtr(const char* name, void* argument) { ExecuteWith<void*>(name, argument); }
    void Execute(const char* name, zadDict& argument) { ExecuteWith<zadDict&>(name, argument); }
    void Execute(const char* name, bool& argument) { ExecuteWith<bool&>(name, argument); }
    void Execute(const char* name, int32& argument) { ExecuteWith<int32&>(name, argument); }
    void Execute(const char* name, uint64& first, zadStr& second)
    {
        ExecuteWith<uint64&, zadStr&>(name, first, second);
    }

    template <typename... Args>
    void ExecuteWith(const char* name, Args... args)
    {
        Node* node = FindNode(name);
        if (!node) {
            return;
        }
        // The current node is held while it runs and while its successor is read; the successor
        // is taken before the current one is let go.
        CallbackPtr current = node->value;
        while (current.IsValid()) {
            zadDelegateCallbackBase* base = current.Get();
            if (auto* callable = dynamic_cast<zadDelegateCallableWith<Args...>*>(base)) {
                callable->Invoke(std::forward<Args>(args)...);
            } else if (kDelegateChecksArguments) {
                ZAD_ASSERT_MSG(false, "a callback takes the argument list its event is raised with");
            }
            CallbackPtr next = base->m_pNext;
            current = std::move(next);
        }
    }

    // Disconnects the first callback of name whose owner is owner; nothing when there is none.
    void Remove(const char* name, void* owner)
    {
        Node* node = FindNode(name);
        if (!node) {
            return;
        }
        CallbackPtr first = node->value;
        if (first->GetOwner() == owner) {
            Base::Remove(first->GetName());
            if (first->m_pNext.IsValid()) {
                CallbackPtr second = first->m_pNext;
                if (!(first->m_pLast == second)) {
                    second->m_pLast = first->m_pLast;
                } else {
                    second->m_pLast.Reset();
                }
                first->m_pLast.Reset();
                // The removed callback keeps its m_pNext, so a raise standing on it goes on.
                Base::Add(second->GetName(), second);
            }
            return; // the last reference to first goes here
        }
        CallbackPtr previous = first;
        CallbackPtr current = first->m_pNext;
        while (current.IsValid() && current->GetOwner() != owner) {
            CallbackPtr next = current->m_pNext;
            previous = std::move(current);
            current = std::move(next);
        }
        if (!current.IsValid()) {
            return;
        }
        if (current->m_pNext.IsValid()) {
            previous->m_pNext = current->m_pNext;
        } else if (previous == first) {
            first->m_pNext.Reset();
            first->m_pLast.Reset();
        } else {
            previous->m_pNext.Reset();
            first->m_pLast = previous;
        }
    }

    // The number of callbacks under name.
    uint64 CountCallbacks(const char* name) const
    {
        const Node* node = FindNode(name);
        uint64 n = 0;
        for (CallbackPtr c = node != nullptr ? node->value : CallbackPtr(); c.IsValid(); c = c->m_pNext) {
            ++n;
        }
        return n;
    }

private:
    static bool SameArgumentList(const zadDelegateCallbackBase& cb, const std::type_info& arguments)
    {
        const std::type_info& own = cb.GetArgumentList();
        return own == typeid(void) || arguments == typeid(void) || own == arguments;
    }

    Node* FindNode(const char* name) const
    {
        if (!name) {
            return nullptr;
        }
        return Base::Find(zadStr(name));
    }
};

// A connection that lasts as long as this object: constructing it connects the owner's member
// function under name; destroying it disconnects the owner from name.
class zadDelegateConnection {
public:
    template <typename Owner, typename... Args>
    zadDelegateConnection(zadDelegateTable* table, const char* name, Owner* owner, void (Owner::*function)(Args...))
        : m_pTable(table), m_strName(name), m_pOwner(static_cast<void*>(owner))
    {
        if (m_pTable) {
            m_pTable->Add(name, owner, function);
        }
    }
    zadDelegateConnection(const zadDelegateConnection&) = delete;
    zadDelegateConnection& operator=(const zadDelegateConnection&) = delete;

    ~zadDelegateConnection()
    {
        if (m_pTable) {
            m_pTable->Remove(m_strName.c_str(), m_pOwner);
        }
    }

private:
    zadDelegateTable* m_pTable;
    zadStr m_strName;
    void* m_pOwner;
};
